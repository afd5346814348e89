#pragma once
// The editor program as its out-of-process tests see it: a session bus of the test's own, the
// build's modules and the program registered in the test's registry, processes of the test's
// own with their output on pipes.
// The runtime's headers first: <fcntl.h> defines names (LOCK_WRITE) they declare.
#include "../automation_client/late_bound.h"
#include "Vlr81470App.h"
#include "registry.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "private_bus.h"
#include "regsvr_runner.h"

namespace automation_test {

using namespace editor_client;
using vlr::testing::bin_dir;
using vlr::testing::module_path;
using vlr::testing::PrivateBus;

inline const QString kBusName = "com.velorin.Automation.C0B7FE4C2B143423DBA450E20FD718D40";
inline const QString kClassPath = "/com/velorin/Automation/Class/0B7FE4C2B143423DBA450E20FD718D40";
inline constexpr int kWaitMs = 60000;

// A process of the test's, with its output (and, when asked, its input) on pipes.
class Process {
 public:
  Process(const std::vector<std::string>& args, bool withInput) {
    int out[2], in[2] = {-1, -1};
    if (pipe(out) != 0 || (withInput && pipe(in) != 0)) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (withInput) {
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
      posix_spawn_file_actions_addclose(&actions, in[1]);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), ::environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
    if (withInput) {
      close(in[0]);
      in_ = in[1];
    }
  }
  ~Process() {
    CloseInput();
    if (out_ >= 0) close(out_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t Pid() const { return pid_; }
  void CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  // The next line it prints; empty when it ends first or stays silent for the time-out.
  std::string ReadLine(int timeoutMs = kWaitMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
      if (const size_t at = buffer_.find('\n'); at != std::string::npos) {
        std::string line = buffer_.substr(0, at);
        buffer_.erase(0, at + 1);
        return line;
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(deadline.remainingTime())) <= 0) return {};
      char chunk[4096];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Every "key value" line up to the one that is exactly `last`, a failure or the end of its output.
  std::map<std::string, std::string> ReadFactsUntil(const std::string& last) {
    std::map<std::string, std::string> facts;
    for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) {
      if (line == last) {
        facts[last] = "";
        break;
      }
      const size_t space = line.find(' ');
      facts[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
      if (line.rfind("failed ", 0) == 0) break;
    }
    return facts;
  }
  // Its exit status, -1 when it did not end in time or was killed.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || !WaitForExit(pid_, kWaitMs) || waitpid(pid_, &status, 0) != pid_) return -1;
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      reaped_ = true;
    }
  }

  // Whether any process (a child of ours or not) ends within the time-out.
  static bool WaitForExit(pid_t pid, int timeoutMs) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;  // gone already
    pollfd p{fd, POLLIN, 0};
    const bool ended = poll(&p, 1, timeoutMs) == 1;
    close(fd);
    return ended;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  bool reaped_ = false;
  std::string buffer_;
};

inline int RunToEnd(const std::vector<std::string>& args) {
  Process p(args, false);
  return p.Wait();
}

class EditorServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.Start()) << "dbus-daemon could not be started (Debian's dbus package)";
    bus_conn_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "automation_test");
    ASSERT_TRUE(bus_conn_.isConnected());
    ASSERT_TRUE(data_.isValid());
    setenv("XDG_DATA_HOME", data_.path().toUtf8().constData(), 1);
    // The build's modules as scripts/setup.sh registers them, then the program itself.
    std::ifstream modules(bin_dir() + "/../modules.txt");
    for (std::string m; std::getline(modules, m);) {
      if (m.empty() || !std::ifstream(m).good()) continue;
      ASSERT_EQ(vlr::testing::regsvr({"-s", m}).status, 0) << m;
    }
    ASSERT_EQ(RunToEnd({VLR_APP_PROGRAM, "/RegServer"}), 0);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override {
    CoUninitialize();
    // An editor a test left running is ended here.
    if (const pid_t pid = EditorPid(); pid > 0) {
      kill(pid, SIGKILL);
      Process::WaitForExit(pid, kWaitMs);
    }
    QDBusConnection::disconnectFromBus("automation_test");
  }

  // The editor serving the class now (0 when none).
  pid_t EditorPid() {
    if (!bus_conn_.interface()->isServiceRegistered(kBusName).value()) return 0;
    return static_cast<pid_t>(bus_conn_.interface()->servicePid(kBusName).value());
  }
  // Waits (bounded) for the class's bus name to be owned or given up, on the bus's own signal.
  bool WaitForName(bool owned) {
    QDBusServiceWatcher watcher(kBusName, bus_conn_);
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged, &loop, [&] {
      if (bus_conn_.interface()->isServiceRegistered(kBusName).value() == owned) loop.quit();
    });
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    if (bus_conn_.interface()->isServiceRegistered(kBusName).value() != owned) loop.exec();
    return bus_conn_.interface()->isServiceRegistered(kBusName).value() == owned;
  }
  CComPtr<IDispatch> Create(HRESULT expected = S_OK) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"vlrWaveformEditor.Application", &clsid), S_OK);
    CComPtr<IDispatch> app;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&app)),
              expected);
    return app;
  }
  LONG Long(IDispatch* object, const char16_t* name) {
    CComVariant v;
    EXPECT_EQ(Call(object, name, DISPATCH_PROPERTYGET, {}, &v), S_OK) << to_utf8(name);
    return v.vt == VT_I4 ? v.lVal : -1;
  }
  std::string CmdLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : all)
      if (c == '\0') c = ' ';
    return all;
  }

  PrivateBus bus_;
  QDBusConnection bus_conn_{""};
  QTemporaryDir data_;
};

}  // namespace automation_test

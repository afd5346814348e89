#pragma once
// Simulated instruments served by the instrument-sim program on loopback ports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testmain/test_env.h"

// After the platform headers: fcntl.h defines names the stream header declares.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The instrument-sim program serving the instruments its arguments name, listed for the I/O
// manager through VLR_IO_RESOURCES.
class SimInstruments {
 public:
  ~SimInstruments() { Stop(); }
  void Start(const std::vector<std::string>& args) {
    const std::string program = vlr::testing::build_bin_dir() + "/instrument-sim";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) ::close(out[0]);
    ASSERT_EQ(spawned, 0);
    std::string text;
    char buf[256];
    while (text.find("ready\n") == std::string::npos) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      const ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    ASSERT_NE(text.find("ready\n"), std::string::npos) << text;
    std::string listed;
    for (size_t at = 0; text.compare(at, 6, "ready\n") != 0;) {
      const size_t end = text.find('\n', at);
      resources.push_back(text.substr(at, end - at));
      listed += resources.back() + ";";
      at = end + 1;
    }
    ::setenv("VLR_IO_RESOURCES", listed.c_str(), 1);
  }
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  std::vector<std::string> resources;

 private:
  pid_t pid_ = -1;
};


// The resource lock, within one process and across two.
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "driver_fixture.h"

extern char** environ;

namespace {

using gpibtest::DriverTest;
using Clock = std::chrono::steady_clock;

class Listener : public vlr::ni488::sim::Instrument {
 public:
  void Write(const std::string&, bool) override {}
  std::string Read(bool& end) override {
    end = true;
    return "0\n";
  }
};

class LockTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ASSERT_TRUE(vlr::ni488::sim::Attach(0, 4, 0, std::make_shared<Listener>()));
  }
  int32_t Write(uint32_t s, uint32_t flags = 0, uint32_t tmo = 0) {
    uint32_t n = 0;
    return ops_.write(s, flags, tmo, "x", 1, &n);
  }
  // Waits (bounded) until `count` threads are inside the lock code of the session's resource.
  bool WaitForWaiters(uint32_t s, int count) {
    kestagpib::Resource* r = kestagpib::SessionResourceForTesting(s);
    for (int i = 0; i < 2000; ++i) {
      if (r->lockSnapshot().waiters >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

TEST_F(LockTest, LevelsAreCountedAndOnlyTheOwnerReleases) {
  uint32_t a = 0, b = 0;
  ASSERT_EQ(Open(4, -1, &a), 0);
  ASSERT_EQ(Open(4, -1, &b), 0);
  EXPECT_EQ(ops_.unlock(a), 12);  // free lock: nothing to release
  ASSERT_EQ(ops_.lock(a, 0, 0), 0);
  ASSERT_EQ(ops_.lock(a, 0, 0), 0);
  kestagpib::Resource* res = kestagpib::SessionResourceForTesting(a);
  EXPECT_EQ(res->lockSnapshot().count, 2);
  EXPECT_EQ(res->lockSnapshot().owner, a);
  EXPECT_EQ(res->lockSnapshot().ownerProcess, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(ops_.lock(b, 0, 0), 11);
  EXPECT_EQ(ops_.unlock(b), 12);
  EXPECT_EQ(Write(a), 0);   // the owner passes its own check
  EXPECT_EQ(Write(b), 11);  // another session of this process does not
  EXPECT_EQ(ops_.unlock(a), 0);
  EXPECT_EQ(ops_.lock(b, 0, 0), 11);
  EXPECT_EQ(ops_.unlock(a), 0);
  EXPECT_EQ(res->lockSnapshot().count, 0);
  EXPECT_EQ(ops_.lock(b, 0, 0), 0);
}

TEST_F(LockTest, CloseReleasesEveryLevel) {
  uint32_t a = 0, b = 0;
  ASSERT_EQ(Open(4, -1, &a), 0);
  ASSERT_EQ(Open(4, -1, &b), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(ops_.lock(a, 0, 0), 0);
  ASSERT_EQ(ops_.close(a), 0);
  EXPECT_EQ(ops_.lock(b, 0, 0), 0);
  EXPECT_EQ(kestagpib::SessionResourceForTesting(b)->lockSnapshot().count, 1);
}

TEST_F(LockTest, ALockedInterfaceHoldsItsDevicesAndSharesItsLockWithCommanders) {
  uint32_t intf = 0, dev = 0, cmdr = 0;
  ASSERT_EQ(Open(-1, -1, &intf), 0);
  ASSERT_EQ(Open(4, -1, &dev), 0);
  ASSERT_EQ(Open(-2, -1, &cmdr), 0);
  ASSERT_EQ(ops_.lock(intf, 0, 0), 0);
  vlr::ni488::sim::ClearCalls();
  int8_t stb = 1;
  EXPECT_EQ(Write(dev), 11);
  EXPECT_EQ(ops_.docmd(cmdr, 0, 0, 14, 0, 0, &stb), 11);
  EXPECT_EQ(ops_.lock(cmdr, 0, 0), 11);
  EXPECT_TRUE(vlr::ni488::sim::CallTexts().empty());  // refused before any bus activity

  const auto start = Clock::now();
  EXPECT_EQ(Write(dev, QUIL_FLAG_WAIT_LOCK, 300), 15);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));

  ASSERT_EQ(ops_.unlock(intf), 0);
  EXPECT_EQ(Write(dev), 0);
}

TEST_F(LockTest, AWaiterIsWokenByTheRelease) {
  uint32_t a = 0, b = 0;
  ASSERT_EQ(Open(4, -1, &a), 0);
  ASSERT_EQ(Open(4, -1, &b), 0);
  ASSERT_EQ(ops_.lock(a, 0, 0), 0);
  int32_t result = -1;
  Clock::time_point acquired;
  std::thread waiter([&] {
    result = ops_.lock(b, QUIL_FLAG_WAIT_LOCK, 20000);
    acquired = Clock::now();
  });
  ASSERT_TRUE(WaitForWaiters(a, 1));
  const auto released = Clock::now();
  ASSERT_EQ(ops_.unlock(a), 0);
  waiter.join();
  EXPECT_EQ(result, 0);
  EXPECT_LT(acquired - released, std::chrono::milliseconds(2000));
}

// One release must reach every waiter, however they interleave with the reset of the event.
TEST_F(LockTest, EveryWaiterSeesTheRelease) {
  constexpr int kWaiters = 4;
  uint32_t owner = 0;
  ASSERT_EQ(Open(4, -1, &owner), 0);
  std::vector<uint32_t> sessions(kWaiters);
  for (auto& s : sessions) ASSERT_EQ(Open(4, -1, &s), 0);
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(ops_.lock(owner, 0, 0), 0);
    std::vector<int32_t> results(kWaiters, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i)
      threads.emplace_back([&, i] { results[i] = Write(sessions[i], QUIL_FLAG_WAIT_LOCK, 15000); });
    ASSERT_TRUE(WaitForWaiters(owner, kWaiters));
    const auto released = Clock::now();
    ASSERT_EQ(ops_.unlock(owner), 0);
    for (auto& t : threads) t.join();
    EXPECT_LT(Clock::now() - released, std::chrono::milliseconds(5000)) << round;
    for (int i = 0; i < kWaiters; ++i) EXPECT_EQ(results[i], 0) << round << " " << i;
  }
}

// ---- two processes. The child is this test program run again with a role.

constexpr char kRoleVar[] = "GPIB_LOCK_CHILD";

struct Child {
  pid_t pid = -1;
  int toChild = -1;
  int fromChild = -1;

  bool Expect(const char* word) {
    pollfd p{fromChild, POLLIN, 0};
    if (poll(&p, 1, 15000) != 1) return false;
    char buf[32] = {};
    const ssize_t n = read(fromChild, buf, sizeof buf - 1);
    return n > 0 && std::string(buf, static_cast<size_t>(n)).find(word) != std::string::npos;
  }
  void Tell(const char* word) { (void)!write(toChild, word, std::strlen(word)); }
  int Wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      Wait();
    }
    if (toChild >= 0) close(toChild);
    if (fromChild >= 0) close(fromChild);
  }
};

// role: "hold" locks and unlocks when told; "die" locks and ends without unlocking.
void StartChild(Child& child, const std::string& role, int lu) {
  int down[2], up[2];
  ASSERT_EQ(pipe(down), 0);
  ASSERT_EQ(pipe(up), 0);
  const std::string spec = role + ":" + std::to_string(lu) + ":" + std::to_string(down[0]) + ":" +
                           std::to_string(up[1]);
  setenv(kRoleVar, spec.c_str(), 1);
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  char* argv[] = {self, nullptr};
  const int rc = posix_spawn(&child.pid, self, nullptr, nullptr, argv, environ);
  unsetenv(kRoleVar);
  close(down[0]);
  close(up[1]);
  child.toChild = down[1];
  child.fromChild = up[0];
  ASSERT_EQ(rc, 0);
}

class CrossProcessLock : public LockTest {
 protected:
  InterfaceInfo Shared() { return Info(0, "1", "1", "500"); }
};

TEST_F(CrossProcessLock, ALiveOwnerKeepsTheLockUntilItReleases) {
  uint32_t s = 0;
  InterfaceInfo info = Shared();
  ASSERT_EQ(Open(-1, -1, &s, &info), 0);
  Child child;
  StartChild(child, "hold", lu_);
  ASSERT_TRUE(child.Expect("locked"));
  EXPECT_EQ(ops_.lock(s, 0, 0), 11);
  const auto start = Clock::now();
  EXPECT_EQ(ops_.lock(s, QUIL_FLAG_WAIT_LOCK, 250), 15);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
  int32_t result = -1;
  std::thread waiter([&] { result = ops_.lock(s, QUIL_FLAG_WAIT_LOCK, 20000); });
  ASSERT_TRUE(WaitForWaiters(s, 1));
  child.Tell("release\n");
  waiter.join();
  EXPECT_EQ(result, 0);
  ASSERT_TRUE(child.Expect("released"));
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(CrossProcessLock, ADeadOwnersLockIsTakenOverOrCleared) {
  for (bool acquire : {true, false}) {
    uint32_t s = 0;
    InterfaceInfo info = Shared();
    ASSERT_EQ(Open(-1, -1, &s, &info), 0);
    Child child;
    StartChild(child, "die", lu_);
    ASSERT_TRUE(child.Expect("locked"));
    child.Wait();
    kestagpib::Resource* r = kestagpib::SessionResourceForTesting(s);
    EXPECT_EQ(r->lockSnapshot().count, 1);  // still held in the record by the ended process
    if (acquire) {
      EXPECT_EQ(ops_.lock(s, 0, 0), 0);
      EXPECT_EQ(r->lockSnapshot().ownerProcess, static_cast<uint32_t>(getpid()));
      EXPECT_EQ(ops_.unlock(s), 0);
    } else {
      uint16_t request = 1;  // bus status does not check; a clear does
      EXPECT_EQ(ops_.docmd(s, 0, 0, 0x2000f, 0, 0, &request), 0);
      EXPECT_EQ(r->lockSnapshot().count, 0);
      EXPECT_EQ(r->lockSnapshot().ownerProcess, 0u);
    }
    ASSERT_EQ(ops_.close(s), 0);
  }
}

// The record names its owner by process id and start time. An id that has since been given to
// another (live) process names a dead owner: its lock is taken over, not waited for.
TEST_F(CrossProcessLock, AnOwnerWhoseIdNowNamesAnotherProcessIsDead) {
  uint32_t s = 0;
  InterfaceInfo info = Shared();
  ASSERT_EQ(Open(-1, -1, &s, &info), 0);
  Child child;
  StartChild(child, "die", lu_);
  ASSERT_TRUE(child.Expect("locked"));
  const auto owner = static_cast<uint32_t>(child.pid);
  child.Wait();
  // The record as every process maps it; the id is made to name our parent, alive and started
  // at another time than the recorded owner.
  const std::string name = std::to_string(lu_) + ",-1,-1__kestagpib_lockShm";
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(kestagpib::LockRecord), name.c_str());
  ASSERT_TRUE(mapping);
  auto* record = static_cast<kestagpib::LockRecord*>(
      MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(kestagpib::LockRecord)));
  ASSERT_NE(record, nullptr);
  kestagpib::Resource* r = kestagpib::SessionResourceForTesting(s);
  ASSERT_EQ(record->ownerProcess, owner);
  ASSERT_EQ(r->lockSnapshot().ownerProcess, owner);
  record->ownerProcess = static_cast<uint32_t>(getppid());
  ASSERT_EQ(r->lockSnapshot().ownerProcess, static_cast<uint32_t>(getppid())) << "the record every process sees";
  EXPECT_EQ(ops_.lock(s, 0, 0), 0);
  EXPECT_EQ(r->lockSnapshot().ownerProcess, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(ops_.unlock(s), 0);
  UnmapViewOfFile(record);
  CloseHandle(mapping);
  ASSERT_EQ(ops_.close(s), 0);
}

TEST_F(CrossProcessLock, AWaiterWakesWhenTheOwnerDies) {
  uint32_t s = 0;
  InterfaceInfo info = Shared();
  ASSERT_EQ(Open(-1, -1, &s, &info), 0);
  Child child;
  StartChild(child, "die-when-told", lu_);
  ASSERT_TRUE(child.Expect("locked"));
  int32_t result = -1;
  std::thread waiter([&] { result = ops_.lock(s, QUIL_FLAG_WAIT_LOCK, 20000); });
  ASSERT_TRUE(WaitForWaiters(s, 1));
  const auto told = Clock::now();
  child.Tell("die\n");
  waiter.join();
  EXPECT_EQ(result, 0);
  EXPECT_LT(Clock::now() - told, std::chrono::milliseconds(5000));
}

// The child's side: when this program is started as the second process it plays its role
// and ends before any test runs.
int RunChildIfAsked() {
  const char* spec = std::getenv(kRoleVar);
  if (!spec) return 0;
  char role[32] = {};
  int lu = 0, in = -1, out = -1;
  if (std::sscanf(spec, "%31[^:]:%d:%d:%d", role, &lu, &in, &out) != 4) _exit(2);
  setenv("VLR_NI488_LIBRARY", "sim", 1);
  kestagpib::DriverAttach();
  InterfaceDriverOps ops{};
  InterfaceDriverInfo info{};
  kestagpib::GetEntry(&ops, &info);
  InterfaceInfo desc{};
  desc.logical_unit = lu;
  std::snprintf(desc.synname, sizeof desc.synname, "GPIB0");
  std::snprintf(desc.cardname, sizeof desc.cardname, "card");
  desc.hwarg[0] = "0";
  desc.hwarg[1] = "1";
  desc.hwarg[2] = "1";
  desc.hwarg[3] = "5000";
  uint32_t s = 0;
  if (ops.open(0, -1, -1, 0, 0, 0, &desc, &s) != 0) _exit(3);
  if (ops.lock(s, QUIL_FLAG_WAIT_LOCK, 5000) != 0) _exit(4);
  (void)!write(out, "locked\n", 7);
  if (std::strcmp(role, "die") == 0) _exit(0);
  char buf[32] = {};
  (void)!read(in, buf, sizeof buf - 1);
  if (std::strcmp(role, "die-when-told") == 0) _exit(0);
  if (ops.unlock(s) != 0) _exit(5);
  (void)!write(out, "released\n", 9);
  kestagpib::DriverDetach();
  _exit(0);
}

[[maybe_unused]] const int g_child = RunChildIfAsked();

}  // namespace

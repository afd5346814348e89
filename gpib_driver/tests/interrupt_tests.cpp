// Service requests and board events reaching sessions on their own threads.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "driver_fixture.h"

namespace {

using gpibtest::DriverTest;
namespace sim = vlr::ni488::sim;
using namespace std::chrono_literals;

class Quiet : public sim::Instrument {
 public:
  void Write(const std::string&, bool) override {}
  std::string Read(bool& end) override {
    end = true;
    return "0\n";
  }
  uint8_t StatusByte() override { return 0x01; }
};

struct Delivery {
  int session;
  bool srq;
  int32_t reason;
  int32_t secval;
  std::thread::id thread;
  bool operator==(const Delivery& o) const {
    return session == o.session && srq == o.srq && reason == o.reason && secval == o.secval;
  }
};

// Collects handler calls from every session thread; tests wait on it with a bound.
struct Recorder {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Delivery> calls;
  bool WaitFor(size_t n, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, limit, [&] { return calls.size() >= n; });
  }
  std::vector<Delivery> Take() {
    std::lock_guard lock(m);
    return std::exchange(calls, {});
  }
  void Add(Delivery d) {
    {
      std::lock_guard lock(m);
      calls.push_back(d);
    }
    cv.notify_all();
  }
};

Recorder g_rec;

struct Tag {
  int session;
};

extern "C" void OnSrq(void* data) {
  g_rec.Add({static_cast<Tag*>(data)->session, true, 0, 0, std::this_thread::get_id()});
}
extern "C" void OnIntr(void* data, int32_t reason, int32_t secval) {
  g_rec.Add({static_cast<Tag*>(data)->session, false, reason, secval, std::this_thread::get_id()});
}

class InterruptTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    g_rec.Take();
  }
  // Waits (bounded) until the board's polling thread has read the status twice since now, so
  // later changes are seen as changes.
  bool WaitForPolls(size_t boards = 1) {
    sim::ClearCalls();
    for (int i = 0; i < 5000; ++i) {
      std::map<std::string, int> polls;  // per board descriptor
      for (const auto& c : sim::CallTexts())
        if (c.rfind("ibwait(", 0) == 0 && c.find(",0)") != std::string::npos) ++polls[c];
      size_t ready = 0;
      for (const auto& [call, n] : polls) ready += n >= 2;
      if (ready >= boards) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // No record must arrive: give the poll a few rounds (5 ms each) to show one if it would.
  void ExpectNothingMore() {
    EXPECT_FALSE(g_rec.WaitFor(1, 150ms));
  }
  Tag tags_[8] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}};
};

TEST_F(InterruptTest, ServiceRequestsReachEverySessionWithAHandlerOnItsOwnThread) {
  auto requester = std::make_shared<Quiet>();
  ASSERT_TRUE(sim::Attach(0, 9, 0, requester));
  ASSERT_TRUE(sim::Attach(0, 10, 0, std::make_shared<Quiet>()));
  uint32_t dev9 = 0, dev10 = 0, quiet = 0, intf = 0;
  ASSERT_EQ(Open(9, -1, &dev9), 0);
  ASSERT_EQ(Open(10, -1, &dev10), 0);
  ASSERT_EQ(Open(10, -1, &quiet), 0);
  ASSERT_EQ(Open(-1, -1, &intf), 0);
  ASSERT_EQ(ops_.installSrq(dev9, OnSrq, &tags_[1]), 0);
  ASSERT_EQ(ops_.installSrq(dev10, OnSrq, &tags_[2]), 0);
  ASSERT_EQ(ops_.installSrq(intf, OnSrq, &tags_[3]), 0);
  EXPECT_EQ(Registrations(), std::vector<int>{1});  // one board wants interrupts: one call

  ASSERT_TRUE(WaitForPolls());
  requester->RequestService(true);
  ASSERT_TRUE(g_rec.WaitFor(3));
  auto calls = g_rec.Take();
  std::set<int> sessions;
  std::set<std::thread::id> threads;
  for (const auto& c : calls) {
    sessions.insert(c.session);
    threads.insert(c.thread);
    EXPECT_TRUE(c.srq);
    EXPECT_NE(c.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(sessions, (std::set<int>{1, 2, 3}));
  EXPECT_EQ(threads.size(), 3u);
  ExpectNothingMore();  // the request stays asserted, but it rose only once

  // A serial poll answers the request; a second instrument still asserting SRQ is reported
  // again after the poll that ignores the bit.
  auto second = std::make_shared<Quiet>();
  ASSERT_TRUE(sim::Attach(0, 11, 0, second));
  second->RequestService(true);
  uint8_t stb = 0;
  ASSERT_EQ(ops_.docmd(dev9, 0, 0, 3, 0, 0, &stb), 0);
  EXPECT_EQ(stb & 0x40, 0x40);
  ASSERT_TRUE(g_rec.WaitFor(3));
  EXPECT_EQ(g_rec.Take().size(), 3u);

  for (uint32_t s : {dev9, dev10, intf}) ASSERT_EQ(ops_.installSrq(s, nullptr, nullptr), 0);
  EXPECT_EQ(Registrations(), (std::vector<int>{1, 0}));
}

TEST_F(InterruptTest, BoardEventsBecomeReasonsInArrivalOrder) {
  uint32_t cmdr = 0, intf = 0;
  ASSERT_EQ(Open(-2, -1, &cmdr), 0);
  ASSERT_EQ(Open(-1, -1, &intf), 0);
  ASSERT_TRUE(sim::SetBoardStatus(0, 0, CIC | REM | LACS | TACS | DTAS | DCAS));
  ASSERT_EQ(ops_.installIntr(cmdr, OnIntr, &tags_[1]), 0);
  ASSERT_EQ(ops_.installIntr(intf, OnIntr, &tags_[2]), 0);
  for (int reason : {5, 18, 20, 21}) ASSERT_EQ(ops_.setIntr(cmdr, reason, 1), 0);
  for (int reason : {1, 2}) ASSERT_EQ(ops_.setIntr(intf, reason, 1), 0);
  ASSERT_TRUE(WaitForPolls());
  struct Case {
    const char* what;
    int set, clear;
    std::vector<Delivery> expected;
  };
  const Case cases[] = {
      {"addressed to listen", LACS, 0, {{1, false, 21, 1, {}}}},
      {"listener to talker in one poll", TACS, LACS, {{1, false, 21, 2, {}}, {1, false, 21, 2, {}}}},
      {"no longer talker", 0, TACS, {{1, false, 21, 0, {}}}},
      {"remote", REM, 0, {{1, false, 18, 1, {}}}},
      {"device trigger", DTAS, 0, {{1, false, 20, 1, {}}}},
      {"device clear", DCAS, 0, {{1, false, 5, 1, {}}}},
      {"became controller", CIC, 0, {{2, false, 1, 0, {}}}},
      {"lost controller", 0, CIC, {{2, false, 2, 0, {}}}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(sim::SetBoardStatus(0, c.set, c.clear));
    ASSERT_TRUE(g_rec.WaitFor(c.expected.size())) << c.what;
    std::this_thread::sleep_for(30ms);  // a stray extra record would show by now
    EXPECT_EQ(g_rec.Take(), c.expected) << c.what;
  }
  // Trigger and clear were acknowledged, so they can rise again.
  ASSERT_TRUE(sim::SetBoardStatus(0, DTAS, 0));
  ASSERT_TRUE(g_rec.WaitFor(1));
  EXPECT_EQ(g_rec.Take(), (std::vector<Delivery>{{1, false, 20, 1, {}}}));
}

TEST_F(InterruptTest, EachBoardIsComparedWithItsOwnLastStatus) {
  ASSERT_TRUE(sim::SetBoardCount(2));
  uint32_t on0 = 0, on1 = 0;
  InterfaceInfo board0 = Info(0);
  ASSERT_EQ(Open(-2, -1, &on0, &board0), 0);
  InterfaceInfo board1 = Info(1, "1", "1", nullptr, "5", 1);
  ASSERT_EQ(Open(-2, -1, &on1, &board1), 0);
  for (int b = 0; b < 2; ++b) ASSERT_TRUE(sim::SetBoardStatus(b, 0, LACS | TACS));
  ASSERT_EQ(ops_.installIntr(on0, OnIntr, &tags_[0]), 0);
  ASSERT_EQ(ops_.installIntr(on1, OnIntr, &tags_[1]), 0);
  ASSERT_EQ(ops_.setIntr(on0, 21, 1), 0);
  ASSERT_EQ(ops_.setIntr(on1, 21, 1), 0);
  ASSERT_TRUE(WaitForPolls(2));
  ASSERT_TRUE(sim::SetBoardStatus(1, LACS, 0));
  ASSERT_TRUE(g_rec.WaitFor(1));
  auto got = g_rec.Take();
  ExpectNothingMore();
  EXPECT_EQ(got, (std::vector<Delivery>{{1, false, 21, 1, {}}}));
  ASSERT_TRUE(sim::SetBoardStatus(0, TACS, 0));
  ASSERT_TRUE(g_rec.WaitFor(1));
  got = g_rec.Take();
  ExpectNothingMore();
  EXPECT_EQ(got, (std::vector<Delivery>{{0, false, 21, 2, {}}}));
}

TEST_F(InterruptTest, HeldDeliveryPilesUpAndComesOutInOrder) {
  uint32_t cmdr = 0;
  ASSERT_EQ(Open(-2, -1, &cmdr), 0);
  ASSERT_TRUE(sim::SetBoardStatus(0, 0, REM | LACS | TACS | DTAS | DCAS));
  ASSERT_EQ(ops_.installIntr(cmdr, OnIntr, &tags_[1]), 0);
  ASSERT_EQ(ops_.setIntr(cmdr, 21, 1), 0);
  ASSERT_EQ(ops_.setIntr(cmdr, 18, 1), 0);
  ASSERT_NE(gpibtest::g_set_intrs, nullptr);
  ASSERT_TRUE(WaitForPolls());
  gpibtest::g_set_intrs(0);
  ASSERT_TRUE(sim::SetBoardStatus(0, LACS, 0));
  ASSERT_TRUE(WaitForPolls());
  ASSERT_TRUE(sim::SetBoardStatus(0, REM, 0));
  ExpectNothingMore();
  gpibtest::g_set_intrs(1);
  ASSERT_TRUE(g_rec.WaitFor(2));
  EXPECT_EQ(g_rec.Take(), (std::vector<Delivery>{{1, false, 21, 1, {}}, {1, false, 18, 1, {}}}));
}

// Two handlers, each installed with its own data while deliveries go on: a delivery reads the
// pair as it was installed, never one's handler with the other's data.
struct PairCheck {
  std::mutex m;
  std::condition_variable cv;
  int calls = 0;
  int mixed = 0;
  void Count(bool own) {
    {
      std::lock_guard lock(m);
      ++calls;
      mixed += !own;
    }
    cv.notify_all();
  }
  bool WaitFor(int n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 5s, [&] { return calls >= n; });
  }
};
PairCheck g_pairs;
Tag g_first{10}, g_second{20};
extern "C" void FirstHandler(void* data, int32_t, int32_t) { g_pairs.Count(data == &g_first); }
extern "C" void SecondHandler(void* data, int32_t, int32_t) { g_pairs.Count(data == &g_second); }

TEST_F(InterruptTest, AHandlerIsCalledWithTheDataInstalledWithIt) {
  uint32_t cmdr = 0;
  ASSERT_EQ(Open(-2, -1, &cmdr), 0);
  ASSERT_TRUE(sim::SetBoardStatus(0, 0, REM | LACS | TACS | DTAS | DCAS));
  ASSERT_EQ(ops_.installIntr(cmdr, FirstHandler, &g_first), 0);
  ASSERT_EQ(ops_.setIntr(cmdr, 18, 1), 0);
  ASSERT_TRUE(WaitForPolls());
  std::atomic<bool> stop{false};
  std::thread flipper([&] {
    for (int i = 0; !stop; ++i) {
      if (i % 2) ops_.installIntr(cmdr, SecondHandler, &g_second);
      else ops_.installIntr(cmdr, FirstHandler, &g_first);
    }
  });
  constexpr int kRounds = 100;
  bool delivered = true;
  for (int i = 0; i < kRounds && delivered; ++i) {
    ASSERT_TRUE(sim::SetBoardStatus(0, REM, 0));
    delivered = g_pairs.WaitFor(i + 1);
    ASSERT_TRUE(sim::SetBoardStatus(0, 0, REM));
    ASSERT_TRUE(WaitForPolls());  // the fall is seen before the next rise
  }
  stop = true;
  flipper.join();
  EXPECT_TRUE(delivered);
  std::lock_guard lock(g_pairs.m);
  EXPECT_GE(g_pairs.calls, kRounds);
  EXPECT_EQ(g_pairs.mixed, 0);
}

// The board's wake-ups are counted by a semaphore that stops at 100: with the dispatch thread
// held, more records than that pile up, and all of them still come out, in order.
TEST_F(InterruptTest, MoreThanAHundredQueuedRecordsAreAllDelivered) {
  uint32_t cmdr = 0;
  ASSERT_EQ(Open(-2, -1, &cmdr), 0);
  ASSERT_TRUE(sim::SetBoardStatus(0, 0, REM | LACS | TACS | DTAS | DCAS));
  ASSERT_EQ(ops_.installIntr(cmdr, OnIntr, &tags_[1]), 0);
  ASSERT_EQ(ops_.setIntr(cmdr, 18, 1), 0);
  ASSERT_EQ(ops_.setIntr(cmdr, 21, 1), 0);
  ASSERT_TRUE(WaitForPolls());
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  kestagpib::SetDispatchGateForTesting([&] {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return open; });
  });
  constexpr int kRecords = 150;
  std::vector<Delivery> expected;
  for (int i = 0; i < kRecords / 2; ++i) {
    // Each rise and fall of "listener" is one record: 21 with 1, then 21 with 0.
    ASSERT_TRUE(sim::SetBoardStatus(0, LACS, 0));
    ASSERT_TRUE(WaitForPolls());
    ASSERT_TRUE(sim::SetBoardStatus(0, 0, LACS));
    ASSERT_TRUE(WaitForPolls());
    expected.push_back({1, false, 21, 1, {}});
    expected.push_back({1, false, 21, 0, {}});
  }
  {
    std::lock_guard lock(m);
    open = true;
  }
  cv.notify_all();
  const bool all = g_rec.WaitFor(kRecords);
  kestagpib::SetDispatchGateForTesting(nullptr);
  EXPECT_TRUE(all);
  EXPECT_EQ(g_rec.Take(), expected);
}

TEST_F(InterruptTest, EnablesAreCheckedAndThreadlessSessionsRefuseHandlers) {
  uint32_t s = 0;
  ASSERT_EQ(Open(-1, -1, &s), 0);
  struct Case {
    int reason;
    int32_t result;
  };
  for (const Case& c : {Case{0, 5}, Case{33, 5}, Case{-1, 5}, Case{32, 0}, Case{1, 0}}) {
    ClearLog();
    EXPECT_EQ(ops_.setIntr(s, c.reason, 1), c.result) << c.reason;
    if (c.result == 5) {
      EXPECT_TRUE(Logged("ERROR, Session::setIntr, reason parameter out of range (" + std::to_string(c.reason) + ")!"));
    }
  }

  kestagpib::SetThreadsAllowedForTesting(false, true);
  uint32_t bare = 0;
  ASSERT_EQ(Open(4, -1, &bare), 0);
  ClearLog();
  EXPECT_EQ(ops_.installSrq(bare, OnSrq, &tags_[1]), 9);
  EXPECT_EQ(ops_.installIntr(bare, OnIntr, &tags_[1]), 9);
  EXPECT_EQ(ops_.setIntr(bare, 1, 1), 9);
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "kestagpib: ERROR, Session::installSrq, interrupt initialization failed, ionsrq disabled!\n",
                       "kestagpib: ERROR, Session::installIntr, interrupt initialization failed, ionintr disabled!\n",
                       "kestagpib: ERROR, Session::setIntr, interrupt initialization failed, isetintr disabled!\n"}));
  int32_t kind = 0;
  EXPECT_EQ(ops_.docmd(bare, 0, 0, 7, 0, 0, &kind), 0);  // I/O still works
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(ops_.close(bare), 0);
}

TEST_F(InterruptTest, ABoardWithoutItsThreadsRefusesInterrupts) {
  kestagpib::SetThreadsAllowedForTesting(true, false);
  uint32_t s = 0;
  ASSERT_EQ(Open(4, -1, &s), 0);
  ClearLog();
  EXPECT_EQ(ops_.installSrq(s, OnSrq, &tags_[1]), 9);
  EXPECT_TRUE(Logged("ERROR, IntfResource::sessionIntrChanged, interrupt functions disabled due to previous error\n"));
}

// A handler that blocks until told, to close its session in the middle of a delivery.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, open = false;
  int calls = 0;
};
Gate g_gate;
extern "C" void BlockingSrq(void*) {
  std::unique_lock lock(g_gate.m);
  ++g_gate.calls;
  g_gate.entered = true;
  g_gate.cv.notify_all();
  g_gate.cv.wait_for(lock, 10s, [] { return g_gate.open; });
}

TEST_F(InterruptTest, ClosingASessionDuringDeliveryLosesNoLaterDelivery) {
  auto requester = std::make_shared<Quiet>();
  ASSERT_TRUE(sim::Attach(0, 9, 0, requester));
  uint32_t closing = 0, staying = 0;
  ASSERT_EQ(Open(9, -1, &closing), 0);
  ASSERT_EQ(Open(9, -1, &staying), 0);
  ASSERT_EQ(ops_.installSrq(closing, BlockingSrq, nullptr), 0);
  ASSERT_EQ(ops_.installSrq(staying, OnSrq, &tags_[2]), 0);
  ASSERT_TRUE(WaitForPolls());
  requester->RequestService(true);
  {
    std::unique_lock lock(g_gate.m);
    ASSERT_TRUE(g_gate.cv.wait_for(lock, 5s, [] { return g_gate.entered; }));
  }
  EXPECT_EQ(ops_.close(closing), 0);  // returns while its handler still runs
  {
    std::lock_guard lock(g_gate.m);
    g_gate.open = true;
  }
  g_gate.cv.notify_all();
  ASSERT_TRUE(g_rec.WaitFor(1));
  g_rec.Take();

  uint8_t stb = 0;
  ASSERT_EQ(ops_.docmd(staying, 0, 0, 3, 0, 0, &stb), 0);  // answer the first request
  ASSERT_TRUE(WaitForPolls());
  requester->RequestService(true);
  ASSERT_TRUE(g_rec.WaitFor(1));
  EXPECT_EQ(g_rec.Take().front().session, 2);
  std::lock_guard lock(g_gate.m);
  EXPECT_EQ(g_gate.calls, 1);
}

// Threads of this process. A sanitizer's own helper thread starts with the first thread made,
// so a baseline is taken after one has come and gone.
int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

int BaselineThreadCount() {
  std::thread([] {}).join();
  return ThreadCount();
}

// A thread that has signalled its end may still be leaving the kernel for a moment.
bool ThreadCountFallsTo(int expected) {
  for (int i = 0; i < 2000; ++i) {
    if (ThreadCount() <= expected) return ThreadCount() == expected;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST_F(InterruptTest, DetachEndsEveryThread) {
  const int before = BaselineThreadCount();
  uint32_t a = 0, b = 0, c = 0;
  ASSERT_EQ(Open(9, -1, &a), 0);
  ASSERT_EQ(Open(-1, -1, &b), 0);
  InterfaceInfo second = Info(0, "1", "1", nullptr, "0", 1);  // polls without pause
  ASSERT_EQ(Open(-2, -1, &c, &second), 0);
  ASSERT_EQ(ops_.installSrq(a, OnSrq, &tags_[1]), 0);
  ASSERT_EQ(ops_.installIntr(c, OnIntr, &tags_[2]), 0);
  ASSERT_EQ(ops_.setIntr(c, 21, 1), 0);
  // A board nobody asked interrupts of: its polling thread still waits for the wish.
  uint32_t idle = 0;
  InterfaceInfo third = Info(0, "1", "1", nullptr, "5", 2);
  ASSERT_EQ(Open(-1, -1, &idle, &third), 0);
  EXPECT_GE(ThreadCount(), before + 10);  // three boards with two threads, four sessions
  ASSERT_EQ(ops_.close(b), 0);
  kestagpib::DriverDetach();
  EXPECT_TRUE(ThreadCountFallsTo(before)) << ThreadCount() << " threads, " << before << " before";
  kestagpib::DriverAttach();
}

}  // namespace

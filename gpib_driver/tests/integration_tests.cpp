// The driver module loaded by the I/O library, reaching an instrument on the simulated bus.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>
#include <algorithm>

#include "ni488.h"
#include "ni488_sim.h"
#include "quil32.h"

namespace {

namespace sim = vlr::ni488::sim;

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
  // The joined thread may still be leaving the kernel: count once it has gone.
  int n = ThreadCount();
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = std::min(n, ThreadCount());
  }
  return n;
}

// A thread that has signalled its end may still be leaving the kernel for a moment.
bool ThreadCountFallsTo(int expected) {
  for (int i = 0; i < 2000; ++i) {
    if (ThreadCount() <= expected) return ThreadCount() == expected;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(LoadedDriver, ReachesAnInstrumentAndEndsItsThreadsWhenUnloaded) {
  setenv("VLR_NI488_LIBRARY", "sim", 1);
  ASSERT_TRUE(sim::Reset());
  auto instrument = std::make_shared<sim::ScriptedListener>(
      std::vector<sim::ScriptedListener::Step>{{"*IDN?", "VELORIN,81470A,0,1.0\n"}, {"*RST", ""}}, 0x10);
  ASSERT_TRUE(sim::Attach(0, 10, 0, instrument));
  const int before = BaselineThreadCount();

  std::string error;
  auto driver = quil::Driver::Load(KESTAGPIB32_PATH, "kestagpib_getentry", &error);
  ASSERT_NE(driver, nullptr) << error;
  EXPECT_EQ(driver->entry_result(), 12);
  EXPECT_STREQ(driver->info().drivername, "kestagpib32");
  EXPECT_EQ(driver->ops().reserved1, nullptr);

  std::unique_ptr<quil::GpibSession> session;
  ASSERT_EQ(quil::GpibSession::Open(*driver, {0, 10, -1}, &session), 0);
  session->SetTimeout(2000);
  uint32_t n = 0, reason = 0;
  ASSERT_EQ(session->Write("*IDN?\n", 6, true, &n), 0);
  EXPECT_EQ(n, 6u);
  char reply[64] = {};
  ASSERT_EQ(session->Read(reply, sizeof reply, uint8_t{'\n'}, &n, &reason), 0);
  EXPECT_EQ(std::string(reply, n), "VELORIN,81470A,0,1.0\n");
  EXPECT_TRUE(reason & QUIL_REASON_TERMCHAR);

  std::mutex m;
  std::condition_variable cv;
  int requests = 0;
  ASSERT_EQ(session->OnServiceRequest([&] {
    std::lock_guard lock(m);
    ++requests;
    cv.notify_all();
  }),
            0);
  EXPECT_TRUE(quil::IntrCallbackRegistered());
  // The request must rise after the board's polling took its first status.
  sim::ClearCalls();
  for (int i = 0; i < 5000 && sim::CallTexts().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  instrument->RequestService(true);
  {
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return requests == 1; }));
  }
  uint8_t stb = 0;
  ASSERT_EQ(session->ReadStatusByte(&stb), 0);
  EXPECT_EQ(stb, 0x50);  // the instrument's byte with the request bit
  ASSERT_EQ(session->Write("*RST\n", 5, true, &n), 0);
  ASSERT_EQ(session->Clear(), 0);
  EXPECT_EQ(instrument->Clears(), 1);
  EXPECT_EQ(instrument->Problems(), "");

  // Log lines of the driver reach the library's log.
  quil::ClearLog();
  EXPECT_EQ(driver->ops().abort(session->handle()), 22);
  const auto lines = quil::LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "kestagpib: ERROR, Session::abort, Not implemented!");

  EXPECT_GT(ThreadCount(), before);
  session.reset();
  driver.reset();
  EXPECT_TRUE(ThreadCountFallsTo(before)) << ThreadCount() << " threads, " << before << " before";
}

// The I/O library's listener search on the board's interface session: each address is
// addressed to listen alone and NDAC read with ATN released; nothing else reaches a device.
TEST(LoadedDriver, ListenerSearchOnlyAddressesTheDevices) {
  setenv("VLR_NI488_LIBRARY", "sim", 1);
  ASSERT_TRUE(sim::Reset());
  ASSERT_TRUE(sim::SetBoardCount(2));
  std::vector<std::shared_ptr<sim::ScriptedListener>> devices;
  struct Place {
    int board, pad, sad;
  };
  for (Place p : {Place{0, 5, 0}, Place{0, 9, 0x63}, Place{1, 2, 0}}) {
    devices.push_back(std::make_shared<sim::ScriptedListener>(std::vector<sim::ScriptedListener::Step>{}));
    ASSERT_TRUE(sim::Attach(p.board, p.pad, p.sad, devices.back()));
  }
  std::string error;
  auto driver = quil::Driver::Load(KESTAGPIB32_PATH, "kestagpib_getentry", &error);
  ASSERT_NE(driver, nullptr) << error;

  auto same = [](const std::vector<quil::GpibAddress>& a, const std::vector<quil::GpibAddress>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const quil::GpibAddress& x, const quil::GpibAddress& y) {
      return x.board == y.board && x.primary == y.primary && x.secondary == y.secondary;
    });
  };
  std::vector<quil::GpibAddress> found;
  ASSERT_EQ(quil::FindListeners(*driver, 0, 2000, &found), 0);
  EXPECT_TRUE(same(found, {{0, 5, -1}, {0, 9, 3}})) << found.size();
  const std::vector<std::string> calls = sim::CallTexts();
  ASSERT_EQ(quil::FindListeners(*driver, 1, 2000, &found), 0);
  EXPECT_TRUE(same(found, {{1, 2, -1}})) << found.size();
  EXPECT_NE(quil::FindListeners(*driver, 3, 2000, &found), 0);
  EXPECT_TRUE(found.empty());

  for (const auto& d : devices) {
    EXPECT_EQ(d->Problems(), "");
    EXPECT_EQ(d->Clears() + d->Triggers(), 0);
  }
  // Address 5: unlisten, the board's talk address, listen 5; ATN released, NDAC read, ATN taken.
  const std::vector<std::string> test5 = {"ibcmd(0,\"?@%\")", "ibgts(0,0)", "iblines(0)", "ibcac(0,0)"};
  EXPECT_NE(std::search(calls.begin(), calls.end(), test5.begin(), test5.end()), calls.end());
  // Secondary 3 of address 9 follows its primary address.
  const std::string test9 = "ibcmd(0,\"?@)c\")";
  EXPECT_NE(std::find(calls.begin(), calls.end(), test9), calls.end());
  EXPECT_EQ(calls.back(), "ibcmd(0,\"?_\")");  // everyone unaddressed at the end
  for (const std::string& c : calls)
    for (const char* never : {"ibwrt", "ibrd", "ibclr", "ibtrg", "ibrsp"}) EXPECT_NE(c.rfind(never, 0), 0u) << c;

  // The search gave the interface's lock back.
  std::unique_ptr<quil::GpibSession> intf;
  ASSERT_EQ(quil::GpibSession::Open(*driver, {0, QUIL_PRIMARY_INTERFACE, QUIL_SECONDARY_NONE}, &intf), 0);
  EXPECT_EQ(intf->Lock(false), 0);
  EXPECT_EQ(intf->Unlock(), 0);
  intf.reset();
  driver.reset();
}

}  // namespace

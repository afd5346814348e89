// A GPIB session through the I/O library, our GPIB driver and the simulated bus, with its
// service requests reaching an event sink.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "codepage.h"
#include "io_manager.h"
#include "io_session.h"
#include "ni488_sim.h"
#include "srq_sink.h"
#include "io_test_helpers.h"

namespace sim = vlr::ni488::sim;

namespace {

using namespace vlr::io_test;

// A request must rise after the board's polling took its first status, else it is taken for
// the state the board found.
void WaitForBoardPolling() {
  sim::ClearCalls();
  for (int i = 0; i < 5000 && sim::CallTexts().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Each test has its own instrument address: the driver locks a bus resource machine-wide, and
// tests run side by side in separate processes.
class GpibBus : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VLR_NI488_LIBRARY", "sim", 1);
    ASSERT_TRUE(sim::Reset());
    CComObject<CVlrIOSession>* p = nullptr;
    ASSERT_EQ(CComObject<CVlrIOSession>::CreateInstance(&p), S_OK);
    io = static_cast<IVlrIOSession*>(p);
  }
  void TearDown() override { io = nullptr; }
  SrqSink sink;  // outlives the session, which may still hold it when a check fails
  CComPtr<IVlrIOSession> io;
};

TEST_F(GpibBus, AQueryAndTheGpibView) {
  auto instrument = std::make_shared<sim::ScriptedListener>(
      std::vector<sim::ScriptedListener::Step>{{"*IDN?", "VELORIN,81470A,0,1.0\n"}, {"*RST;*CLS", ""}});
  ASSERT_TRUE(sim::Attach(0, 26, 0, instrument));
  ASSERT_EQ(io->Open(Var("GPIB0::26")), S_OK) << LastError();
  CComVariant id;
  ASSERT_EQ(io->Query(Var("*IDN?"), &id), S_OK) << LastError();
  EXPECT_EQ(Text(id.bstrVal), "VELORIN,81470A,0,1.0\n");
  ASSERT_EQ(io->Output(Var("*RST;*CLS")), S_OK);
  ASSERT_EQ(io->Clear(), S_OK);
  EXPECT_EQ(instrument->Clears(), 1);
  EXPECT_EQ(instrument->Problems(), "");
  CComBSTR kind, address;
  io->get_InterfaceType(&kind);
  io->get_Address(&address);
  EXPECT_EQ(Text(kind), "GPIB");
  EXPECT_EQ(Text(address), "GPIB0::26::INSTR");
  EXPECT_TRUE(CComPtr<IVlrGpibSession>::from(io.get()));
  EXPECT_FALSE(CComPtr<IVlrSerialSession>::from(io.get()));
}

TEST_F(GpibBus, ServiceRequestsReachTheSinkWithTheStatusByte) {
  auto instrument = std::make_shared<sim::ScriptedListener>(std::vector<sim::ScriptedListener::Step>{}, 0x10);
  ASSERT_TRUE(sim::Attach(0, 27, 0, instrument));
  ASSERT_EQ(io->Open(Var("GPIB0::27::INSTR")), S_OK) << LastError();
  ASSERT_EQ(sink.DispEventAdvise(io), S_OK);
  CComPtr<IVlrGpibSession> gpib = CComPtr<IVlrGpibSession>::from(io.get());
  ASSERT_TRUE(gpib);
  EXPECT_EQ(gpib->put_SRQEnable(1), E_INVALIDARG);
  ASSERT_EQ(gpib->put_SRQEnable(2), S_OK) << LastError();
  WaitForBoardPolling();
  instrument->RequestService(true);
  {
    std::unique_lock lock(sink.m);
    ASSERT_TRUE(sink.cv.wait_for(lock, std::chrono::seconds(5), [&] { return !sink.events.empty(); }));
    EXPECT_EQ(sink.events[0].first, "GPIB0::27::INSTR");
    EXPECT_EQ(sink.events[0].second, 0x50);  // the instrument's byte with the request bit
  }
  ASSERT_EQ(gpib->put_SRQEnable(0), S_OK);
  EXPECT_EQ(sink.DispEventUnadvise(io), S_OK);
}

TEST_F(GpibBus, NoInstrumentOrNoBoardFailsClearly) {
  ASSERT_EQ(io->put_Timeout(200), S_OK);
  struct Case {
    const char* address;
    const char* reason;
  } cases[] = {{"GPIB7::10::INSTR", "no GPIB interface"}};
  for (const Case& c : cases) {
    EXPECT_TRUE(FAILED(io->Open(Var(c.address))));
    std::string e = LastError();
    EXPECT_NE(e.find(c.reason), std::string::npos) << e;
  }
  // Nobody listens at 29: the first query fails, naming the address.
  if (SUCCEEDED(io->Open(Var("GPIB0::29::INSTR")))) {
    CComVariant r;
    EXPECT_TRUE(FAILED(io->Query(Var("*IDN?"), &r)));
    std::string e = LastError();
    EXPECT_NE(e.find("GPIB0::29::INSTR"), std::string::npos) << e;
  }
}

std::vector<std::string> Found(IVlrIOManager* m, const char16_t* pattern) {
  CComPtr<IVlrIOSessions> list;
  EXPECT_EQ(m->Find(CComBSTR(pattern), &list), S_OK) << LastError();
  std::vector<std::string> r;
  LONG n = 0;
  if (list) list->get_Count(&n);
  for (LONG i = 0; i < n; ++i) {
    CComPtr<IVlrIOSession> s;
    EXPECT_EQ(list->get_Item(CComVariant(i), &s), S_OK);
    CComBSTR a;
    if (s) s->get_Address(&a);
    r.push_back(Text(a));
  }
  return r;
}

bool Searched(const std::vector<std::string>& calls, const std::string& board) {
  return std::find(calls.begin(), calls.end(), "ibfind(\"" + board + "\")") != calls.end();
}

TEST_F(GpibBus, FindListsTheListenersOfEveryBoardThePatternSelects) {
  ::unsetenv("VLR_IO_RESOURCES");
  ASSERT_TRUE(sim::SetBoardCount(2));
  using Step = sim::ScriptedListener::Step;
  std::vector<std::shared_ptr<sim::ScriptedListener>> instruments;
  struct Place {
    int board, pad, sad;
  };
  for (Place p : {Place{1, 22, 0}, Place{0, 14, 0}, Place{0, 3, 0x65}, Place{0, 3, 0x62}, Place{0, 30, 0}}) {
    instruments.push_back(std::make_shared<sim::ScriptedListener>(std::vector<Step>{}));
    ASSERT_TRUE(sim::Attach(p.board, p.pad, p.sad, instruments.back()));
  }
  CComObject<CVlrIOManager>* p = nullptr;
  ASSERT_EQ(CComObject<CVlrIOManager>::CreateInstance(&p), S_OK);
  CComPtr<IVlrIOManager> manager = p;

  sim::ClearCalls();
  EXPECT_EQ(Found(manager, u"GPIB*"), (std::vector<std::string>{"GPIB0::3::2::INSTR", "GPIB0::3::5::INSTR",
                                                                 "GPIB0::14::INSTR", "GPIB0::30::INSTR",
                                                                 "GPIB1::22::INSTR"}));
  for (const auto& i : instruments) {
    EXPECT_EQ(i->Problems(), "");  // nothing was sent
    EXPECT_EQ(i->Clears() + i->Triggers(), 0);
  }
  const std::vector<std::string> calls = sim::CallTexts();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("ibwrt", 0) == 0; }), 0);

  sim::ClearCalls();
  EXPECT_EQ(Found(manager, u"gpib1::*"), (std::vector<std::string>{"GPIB1::22::INSTR"}));
  EXPECT_EQ(Found(manager, u"GPIB?::14*"), (std::vector<std::string>{"GPIB0::14::INSTR"}));
  EXPECT_TRUE(Found(manager, u"GPIB4*").empty());  // a board that does not exist

  // Boards are searched only when the pattern can select them.
  sim::ClearCalls();
  Found(manager, u"GPIB1*");
  EXPECT_FALSE(Searched(sim::CallTexts(), "GPIB0"));
  sim::ClearCalls();
  Found(manager, u"TCPIP*");
  EXPECT_TRUE(sim::CallTexts().empty());

  ASSERT_TRUE(sim::SetBoardCount(0));
  EXPECT_TRUE(Found(manager, u"GPIB*").empty());
}

// The sink calls back into the session while the owner turns events off: neither waits for
// the other for ever.
TEST_F(GpibBus, AnEventMayCallTheSessionWhileEventsAreTurnedOff) {
  auto instrument = std::make_shared<sim::ScriptedListener>(std::vector<sim::ScriptedListener::Step>{}, 0x10);
  ASSERT_TRUE(sim::Attach(0, 28, 0, instrument));
  ASSERT_EQ(io->Open(Var("GPIB0::28::INSTR")), S_OK) << LastError();
  ASSERT_EQ(sink.DispEventAdvise(io), S_OK);
  CComPtr<IVlrGpibSession> gpib = CComPtr<IVlrGpibSession>::from(io.get());
  ASSERT_EQ(gpib->put_SRQEnable(2), S_OK);
  std::mutex gate;
  std::condition_variable opened;
  bool turningOff = false;
  std::string seen;
  sink.during = [&] {
    std::unique_lock lock(gate);
    opened.wait_for(lock, std::chrono::seconds(5), [&] { return turningOff; });
    lock.unlock();
    CComBSTR a;
    io->get_Address(&a);
    seen = Text(a);
  };
  WaitForBoardPolling();
  instrument->RequestService(true);
  {
    std::unique_lock lock(sink.m);
    ASSERT_TRUE(sink.cv.wait_for(lock, std::chrono::seconds(5), [&] { return !sink.events.empty(); }));
  }
  {
    std::lock_guard lock(gate);
    turningOff = true;
  }
  opened.notify_all();
  ASSERT_EQ(gpib->put_SRQEnable(0), S_OK);  // returns once the event has ended
  EXPECT_EQ(seen, "GPIB0::28::INSTR");
  EXPECT_EQ(sink.DispEventUnadvise(io), S_OK);
}

// Events come on the driver's thread when switched on away from a window thread. A sink may
// switch them off, close the session or drop the last reference from inside its event; the
// session then delivers nothing more and goes once the driver's thread is done with it.
TEST(GpibInsideEvent, SwitchingOffClosingOrReleasingFromInsideTheEventEndsEvents) {
  ::setenv("VLR_NI488_LIBRARY", "sim", 1);
  ASSERT_TRUE(sim::Reset());
  int pad = 15;
  for (const InsideCase& c : kInsideCases) {
    SCOPED_TRACE(c.what);
    auto instrument = std::make_shared<sim::ScriptedListener>(
        std::vector<sim::ScriptedListener::Step>{{"*IDN?", "VELORIN,81470A,0,1.0\n"}}, 0x10);
    ASSERT_TRUE(sim::Attach(0, pad, 0, instrument));
    auto sink = std::make_unique<SrqSink>();
    CComObject<CVlrIOSession>* object = nullptr;
    ASSERT_EQ(CComObject<CVlrIOSession>::CreateInstance(&object), S_OK);
    CComPtr<IVlrIOSession> io = static_cast<IVlrIOSession*>(object);
    ASSERT_EQ(io->Open(Var("GPIB0::" + std::to_string(pad++) + "::INSTR")), S_OK) << LastError();
    ASSERT_EQ(sink->DispEventAdvise(io), S_OK);
    ASSERT_EQ(CComPtr<IVlrGpibSession>::from(io.get())->put_SRQEnable(2), S_OK) << LastError();
    ArmInside(*sink, c.action, object, io);
    WaitForBoardPolling();
    instrument->RequestService(true);
    if (!CheckInside(*sink, c, io, [&] { instrument->RequestService(true); })) {
      // Stuck on the driver's thread: leave the session and its sink to it.
      (void)io.Detach();
      (void)sink.release();
      continue;
    }
    EXPECT_EQ(sink->Count(), 1u);
    if (c.action == Inside::SwitchOff) {
      CComVariant id;
      EXPECT_EQ(io->Query(Var("*IDN?"), &id), S_OK) << LastError();
      EXPECT_EQ(Text(id.bstrVal), "VELORIN,81470A,0,1.0\n");
    }
    // The line is shared: a request left standing would hide the next case's.
    instrument->RequestService(false);
    sim::Detach(0, pad - 1, 0);
  }
}

}  // namespace

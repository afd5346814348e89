// The instrument wrapper in front of the real generator object (created by its ProgID), talking
// to simulated generators of both models over loopback sockets.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "VlrIOUtils.h"
#include "arb.h"
#include "instrument_env.h"
#include "sim_generator.h"

namespace {

CComBSTR Bstr(const std::string& text) { return CComBSTR(from_utf8(text).c_str()); }

// Writes both kinds of event into one list, so a test can check their order as well as their
// names.
class RecordedEvents : public CArbEvents {
 public:
  void OnConnect(const std::u16string& name) override { seen.push_back("connect:" + to_utf8(name)); }
  void OnDisconnect(const std::u16string& name) override { seen.push_back("disconnect:" + to_utf8(name)); }
  std::vector<std::string> seen;
};

// The current error information: source and description.
std::pair<std::string, std::string> LastError() {
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return {"<none>", "<none>"};
  CComBSTR source, description;
  info->GetSource(&source);
  info->GetDescription(&description);
  return {to_utf8(source.view()), to_utf8(description.view())};
}

// The generator's own text for a call made without an open session; the tests compare against it
// to show that the wrapper passes it on.
constexpr const char* kNotOpen = "Objects have not been initialized properly.";

// Gives every test a fresh wrapper with a recording event sink. The tests that loop over cases
// call NewArb themselves, so that no model or session carries over from one case to the next.
class ArbTest : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    NewArb();
  }
  void TearDown() override {
    // The wrapper holds a pointer to events_, and events_ is declared after arb_ and so destroyed
    // before it. Releasing here ends the wrapper while its sink still exists.
    arb_.Release();
    InstrumentTest::TearDown();
  }
  void NewArb() {
    // The old wrapper goes before the list is cleared, so any event it raises while closing is
    // wiped too. The pointer also has to be empty before Create writes a new object into it.
    arb_.Release();
    events_.seen.clear();
    ASSERT_EQ(CArb::Create(host_, &arb_), S_OK);
    arb_->SetEventSink(&events_);
  }
  HRESULT ConnectTo(const std::string& address) {
    return arb_->Connect(Bstr(address), CComBSTR(u"NONE"), VARIANT_TRUE, VARIANT_FALSE);
  }
  bool Connected(bool verify) { return arb_->IsConnected(verify); }
  std::string Name() {
    CComBSTR name;
    EXPECT_EQ(arb_->get_ConnectionName(&name), S_OK);
    return to_utf8(name.view());
  }
  // What the instrument received since the last call.
  std::vector<std::string> NewMessages(SimInstrument& sim) {
    std::vector<std::string> all = sim.Received();
    // The simulator returns its whole log and seen_ marks how much of it was already read. The
    // minimum keeps the start inside the log when a new simulator has a shorter one: with seen_ at
    // 5 and 2 messages the result is empty instead of out of range. A test that replaces its
    // simulator therefore resets seen_ to 0, or it would miss messages.
    std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return fresh;
  }

  CComPtr<CArb> arb_;
  RecordedEvents events_;
  size_t seen_ = 0;
};

using Messages = std::vector<std::string>;

// A disconnect raised while closing the session of `address`: the generator's name read after
// closing, empty or still that address.
bool IsDisconnectOf(const std::string& event, const std::string& address) {
  return event == "disconnect:" || event == "disconnect:" + address;
}

// Walks through one whole session for each model. The model questions are asked before the
// messages are counted, so the two expected identifications also prove that asking for the model
// sends nothing more.
TEST_F(ArbTest, ConnectingIdentifiesEitherModelOnceAndCloseTellsTheHolder) {
  struct Case {
    const char* model;
    bool is81430A;
    bool is81470A;
  };
  for (const Case& c : {Case{"81430A", true, false}, Case{"81470A", false, true}}) {
    SCOPED_TRACE(c.model);
    NewArb();
    SimInstrument sim(c.model);
    seen_ = 0;
    EXPECT_EQ(ConnectTo(sim.Address()), S_OK);
    EXPECT_TRUE(Connected(false));
    EXPECT_EQ(Name(), sim.Address());
    EXPECT_EQ(arb_->Is81430A(), c.is81430A);
    EXPECT_EQ(arb_->Is81470A(), c.is81470A);
    // The generator identifies on connecting, the wrapper once more; the model is then known.
    EXPECT_EQ(NewMessages(sim), (Messages{"*IDN?", "*IDN?"}));
    EXPECT_EQ(events_.seen, (Messages{"connect:" + sim.Address()}));

    EXPECT_EQ(arb_->Close(), S_OK);
    EXPECT_FALSE(Connected(false));
    EXPECT_FALSE(arb_->Is81430A());
    EXPECT_FALSE(arb_->Is81470A());
    // The event carries the generator's name as it reads after closing.
    EXPECT_EQ(events_.seen, (Messages{"connect:" + sim.Address(), "disconnect:" + Name()}));
    EXPECT_TRUE(NewMessages(sim).empty());
    EXPECT_TRUE(host_.reports.empty());
  }
}

// The order of the checks matters. Before any verification the unverified test says connected for
// every identification; after a failed verification it says no as well, because the wrapper
// remembers the result. The single event shows that a failed verification raises no disconnect.
TEST_F(ArbTest, OnlyAnExactModelFieldCountsAsConnected) {
  struct Case {
    const char* identification;
    int model;  // 0 none, 1 the 81430A, 2 the 81470A
  };
  const Case cases[] = {
      {"VELORIN,81430A,SIM,1.0", 1},
      {"VELORIN,81470A,SIM,1.0", 2},
      {"VELORIN,\"81470A \",SIM,1.0", 0},  // a trailing blank
      {"VELORIN,81470,SIM,1.0", 0},        // the letter missing
      {"velorin,81430a,SIM,1.0", 0},       // another case
      {"VELORIN,X81430A,SIM,1.0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identification);
    NewArb();
    // The second argument replaces the identification the simulator would give for its model, so
    // the reply alone decides the outcome.
    SimInstrument sim("81470A", c.identification);
    EXPECT_EQ(ConnectTo(sim.Address()), S_OK);
    EXPECT_TRUE(Connected(false)) << "the generator object accepts any identification";
    EXPECT_EQ(arb_->Is81430A(), c.model == 1);
    EXPECT_EQ(arb_->Is81470A(), c.model == 2);
    EXPECT_EQ(Connected(true), c.model != 0);
    EXPECT_EQ(Connected(false), c.model != 0);
    EXPECT_EQ(events_.seen.size(), 1u);
  }
}

// Connecting again to the same address raises the connect event a second time but opens nothing
// new: the only message is the one from verifying. Another address closes the old session first,
// which puts the disconnect between the two connects.
TEST_F(ArbTest, TheSameNameKeepsTheSessionAndANewNameClosesFirst) {
  SimInstrument small("81430A");
  SimInstrument large("81470A");
  ASSERT_EQ(ConnectTo(small.Address()), S_OK);
  ASSERT_TRUE(arb_->Is81430A());
  // Empties the log of the first connection, so that the next check sees only what the second one
  // sends.
  NewMessages(small);

  EXPECT_EQ(ConnectTo(small.Address()), S_OK);
  EXPECT_TRUE(Connected(true));
  EXPECT_EQ(NewMessages(small), (Messages{"*IDN?"})) << "only the verification reached the instrument";

  EXPECT_EQ(ConnectTo(large.Address()), S_OK);
  ASSERT_EQ(events_.seen.size(), 4u);
  EXPECT_EQ(events_.seen[0], "connect:" + small.Address());
  EXPECT_EQ(events_.seen[1], "connect:" + small.Address());
  EXPECT_TRUE(IsDisconnectOf(events_.seen[2], small.Address())) << events_.seen[2];
  EXPECT_EQ(events_.seen[3], "connect:" + large.Address());
  EXPECT_EQ(Name(), large.Address());
  // The model of the instrument before is forgotten.
  EXPECT_TRUE(arb_->Is81470A());
  EXPECT_FALSE(arb_->Is81430A());
}

// Connect returns S_OK even when nothing answers, so a caller has to ask IsConnected. The second
// half shows that the old session is already closed by the time the new address fails: the wrapper
// ends up with neither, and the holder hears one disconnect. Neither a report nor a message box
// appears.
TEST_F(ArbTest, AFailedConnectIsSilentAndLeavesTheWrapperNotConnected) {
  EXPECT_EQ(ConnectTo(ClosedLanAddress()), S_OK);
  EXPECT_FALSE(Connected(false));
  EXPECT_TRUE(events_.seen.empty());

  SimInstrument sim("81470A");
  ASSERT_EQ(ConnectTo(sim.Address()), S_OK);
  ASSERT_TRUE(Connected(false));
  EXPECT_EQ(ConnectTo(ClosedLanAddress()), S_OK);
  EXPECT_FALSE(Connected(false));
  ASSERT_EQ(events_.seen.size(), 2u);
  EXPECT_EQ(events_.seen[0], "connect:" + sim.Address());
  EXPECT_TRUE(IsDisconnectOf(events_.seen[1], sim.Address())) << events_.seen[1];
  EXPECT_TRUE(host_.reports.empty());
  EXPECT_TRUE(answerer_->boxes.empty());
}

TEST_F(ArbTest, AnInstrumentThatStopsAnsweringIsFoundOnlyByVerifyingAndCanBeReconnected) {
  SimInstrument sim("81470A");
  ASSERT_EQ(ConnectTo(sim.Address()), S_OK);
  // A short timeout keeps the wait for the missing reply brief.
  ASSERT_EQ(arb_->put_Timeout(200), S_OK);
  vlr::isim::Faults silent;
  silent.no_reply = true;
  sim.Device().SetFaults(silent);
  // Without verification the wrapper answers from what it remembers and still says connected. The
  // verifying call finds the silence, and from then on the plain test and the model test say no
  // too.
  EXPECT_TRUE(Connected(false));
  EXPECT_FALSE(Connected(true));
  EXPECT_FALSE(Connected(false));
  EXPECT_FALSE(arb_->Is81470A());

  // Switched on again: the same address connects anew.
  sim.Device().SetFaults({});
  // The address is unchanged, but the failed verification has ended the old session, so this
  // connects afresh instead of keeping it as it would for a live one.
  EXPECT_EQ(ConnectTo(sim.Address()), S_OK);
  EXPECT_TRUE(Connected(true));
  EXPECT_TRUE(arb_->Is81470A());
}

// Covers a wrapper that was never connected and one that was closed. In the second case the
// simulator is still running, so its empty log proves that not even a verifying test tries to
// reach it.
TEST_F(ArbTest, WithoutAConnectionTheModelTestsSendNothing) {
  EXPECT_FALSE(arb_->Is81430A());
  EXPECT_FALSE(arb_->Is81470A());
  EXPECT_FALSE(Connected(true));
  SimInstrument sim("81430A");
  ASSERT_EQ(ConnectTo(sim.Address()), S_OK);
  ASSERT_EQ(arb_->Close(), S_OK);
  NewMessages(sim);
  EXPECT_FALSE(arb_->Is81430A());
  EXPECT_FALSE(Connected(true));
  EXPECT_TRUE(NewMessages(sim).empty());
}

TEST_F(ArbTest, TheSubsystemsTheApplicationNeverUsesAreRefusedWithoutSending) {
  SimInstrument sim("81470A");
  ASSERT_EQ(ConnectTo(sim.Address()), S_OK);
  NewMessages(sim);
  struct Case {
    const char* member;
    std::function<HRESULT(IVlr81470Server*, IUnknown**)> call;
  };
  std::vector<Case> cases;
// Each entry starts with a pointer that is not null, so the null found afterwards proves that the
// wrapper cleared it. The value 1 is never dereferenced.
#define VLR_REFUSED_CASE(Name, Type)                                            \
  cases.push_back({#Name, [](IVlr81470Server* s, IUnknown** out) {              \
                     Type* p = reinterpret_cast<Type*>(1);                      \
                     HRESULT hr = s->get_##Name(&p);                            \
                     *out = p;                                                  \
                     return hr;                                                 \
                   }});
  VLR_REFUSED_CASE(Display, IVlr81470Display)
  VLR_REFUSED_CASE(FM, IVlr81470FM)
  VLR_REFUSED_CASE(Format, IVlr81470Format)
  VLR_REFUSED_CASE(FSKey, IVlr81470FSKey)
  VLR_REFUSED_CASE(Marker, IVlr81470Marker)
  VLR_REFUSED_CASE(Memory, IVlr81470Memory)
  VLR_REFUSED_CASE(Output, IVlr81470Output)
  VLR_REFUSED_CASE(Phase, IVlr81470Phase)
  VLR_REFUSED_CASE(Pulse, IVlr81470Pulse)
  VLR_REFUSED_CASE(Status, IVlr81470Status)
  VLR_REFUSED_CASE(Sweep, IVlr81470Sweep)
  VLR_REFUSED_CASE(Trigger, IVlr81470Trigger)
  VLR_REFUSED_CASE(Unit, IVlr81470Unit)
#undef VLR_REFUSED_CASE
  cases.push_back({"GetScreenImage", [](IVlr81470Server* s, IUnknown** out) {
                     IPictureDisp* p = reinterpret_cast<IPictureDisp*>(1);
                     HRESULT hr = s->GetScreenImage(&p);
                     *out = p;
                     return hr;
                   }});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    // Cleared for every member, so the texts compared below must come from this call and not from
    // the one before.
    SetErrorInfo(0, nullptr);
    IUnknown* out = nullptr;
    EXPECT_EQ(c.call(arb_.get(), &out), static_cast<HRESULT>(-99));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(LastError(), (std::pair<std::string, std::string>{"ArbApp.CArb", "Not Implemented"}));
  }
  // One check after the loop is enough: a message sent by any of the refused members would still
  // be in the log.
  EXPECT_TRUE(NewMessages(sim).empty());

  // A late-bound client sees the same error.
  CComPtr<IDispatch> dispatch = CComPtr<IDispatch>::from(arb_.get());
  ASSERT_TRUE(dispatch);
  OLECHAR* name = const_cast<OLECHAR*>(u"Sweep");
  DISPID id = 0;
  ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  DISPPARAMS none{};
  CComVariant result;
  EXCEPINFO info{};
  // Through IDispatch the same refusal arrives in another shape: Invoke returns DISP_E_EXCEPTION,
  // and the code and the two texts are in the EXCEPINFO, whose strings the caller has to free.
  EXPECT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, &info, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(info.scode, static_cast<HRESULT>(-99));
  EXPECT_EQ(to_utf8(info.bstrSource ? info.bstrSource : u""), "ArbApp.CArb");
  EXPECT_EQ(to_utf8(info.bstrDescription ? info.bstrDescription : u""), "Not Implemented");
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
}

// Each member is fetched twice and must be the same object both times. After that a few of them
// are used, to show that they act on the connected instrument and are not empty shells.
TEST_F(ArbTest, TheMembersHandedOutAreTheGeneratorsOwnAndDriveTheInstrument) {
  SimInstrument sim("81470A");
  ASSERT_EQ(ConnectTo(sim.Address()), S_OK);
  struct Case {
    const char* member;
    std::function<HRESULT(IVlr81470Server*, IDispatch**)> call;
  };
#define VLR_PASSED_CASE(Name, Type)                                                                     \
  Case {                                                                                                \
    #Name, [](IVlr81470Server* s, IDispatch** out) {                                                    \
      Type* p = nullptr;                                                                                \
      HRESULT hr = s->get_##Name(&p);                                                                   \
      *out = p;                                                                                         \
      return hr;                                                                                        \
    }                                                                                                   \
  }
  const Case cases[] = {VLR_PASSED_CASE(AM, IVlr81470AM),           VLR_PASSED_CASE(Apply, IVlr81470Apply),
                        VLR_PASSED_CASE(BM, IVlr81470BM),           VLR_PASSED_CASE(Burst, IVlr81470Burst),
                        VLR_PASSED_CASE(Calibration, IVlr81470Calibration),
                        VLR_PASSED_CASE(Data, IVlr81470Data),       VLR_PASSED_CASE(Frequency, IVlr81470Frequency),
                        VLR_PASSED_CASE(Function, IVlr81470Function), VLR_PASSED_CASE(IEEE488, IVlr81470IEEE488),
                        VLR_PASSED_CASE(Setup, IVlr81470Setup),     VLR_PASSED_CASE(System, IVlr81470System),
                        VLR_PASSED_CASE(Voltage, IVlr81470Voltage)};
#undef VLR_PASSED_CASE
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    IDispatch* first = nullptr;
    IDispatch* second = nullptr;
    ASSERT_EQ(c.call(arb_.get(), &first), S_OK);
    ASSERT_EQ(c.call(arb_.get(), &second), S_OK);
    EXPECT_NE(first, nullptr);
    // Compared while both references are held; if the first were released earlier, a new object
    // could turn up at the same address and pass for the old one.
    EXPECT_EQ(first, second) << "the subsystem objects live as long as the generator";
    if (first) first->Release();
    if (second) second->Release();
  }

  CComPtr<IVlr81470Frequency> frequency;
  ASSERT_EQ(arb_->get_Frequency(&frequency), S_OK);
  ASSERT_EQ(frequency->put_Frequency(2500.0), S_OK);
  double hz = 0;
  ASSERT_EQ(frequency->get_Frequency(&hz), S_OK);
  EXPECT_DOUBLE_EQ(hz, 2500.0);
  CComPtr<IVlr81470IEEE488> ieee;
  ASSERT_EQ(arb_->get_IEEE488(&ieee), S_OK);
  BYTE opc = 0;
  ASSERT_EQ(ieee->get_OperationComplete(&opc), S_OK);
  EXPECT_EQ(opc, 1);
  CComPtr<IVlrIOSession> io;
  ASSERT_EQ(arb_->get_IO(&io), S_OK);
  CComBSTR address;
  ASSERT_EQ(io->get_Address(&address), S_OK);
  EXPECT_EQ(to_utf8(address.view()), sim.Address());
  LONG country = 0;
  EXPECT_EQ(arb_->get_CountryCode(&country), S_OK);
  EXPECT_EQ(country, 1);
}

TEST_F(ArbTest, TheTimeoutIsTheSessionsAndFailsWithTheGeneratorsTextWhenNothingIsOpen) {
  LONG timeout = 0;
  // Removes any older error information, so the text checked next belongs to the failing call.
  SetErrorInfo(0, nullptr);
  EXPECT_TRUE(FAILED(arb_->get_Timeout(&timeout)));
  EXPECT_EQ(LastError().second, kNotOpen);
  EXPECT_TRUE(FAILED(arb_->put_Timeout(1000)));

  SimInstrument sim("81430A");
  ASSERT_EQ(ConnectTo(sim.Address()), S_OK);
  ASSERT_EQ(arb_->put_Timeout(4321), S_OK);
  ASSERT_EQ(arb_->get_Timeout(&timeout), S_OK);
  EXPECT_EQ(timeout, 4321);
  CComPtr<IVlrIOSession> io;
  ASSERT_EQ(arb_->get_IO(&io), S_OK);
  LONG own = 0;
  // Read from the session itself, which shows that the wrapper set the value there and did not
  // just keep a copy.
  ASSERT_EQ(io->get_Timeout(&own), S_OK);
  EXPECT_EQ(own, 4321);
  EXPECT_TRUE(FAILED(arb_->put_Timeout(-1))) << "the session's refusal reaches the caller";
}

TEST_F(ArbTest, OperationCompleteAsksOnceAndPutsTheTimeoutBack) {
  SimInstrument sim("81470A");
  ASSERT_EQ(ConnectTo(sim.Address()), S_OK);
  // An easily recognised value that must read back unchanged, whatever timeout the query itself
  // runs under.
  ASSERT_EQ(arb_->put_Timeout(1234), S_OK);
  NewMessages(sim);
  arb_->OperationComplete();
  EXPECT_EQ(NewMessages(sim), (Messages{"*OPC?"}));
  LONG timeout = 0;
  ASSERT_EQ(arb_->get_Timeout(&timeout), S_OK);
  EXPECT_EQ(timeout, 1234);
  EXPECT_TRUE(host_.reports.empty());
}

// A lost connection makes the query fail, and the error reading that follows fails as well, yet
// the user gets a single report. The timeout must still be restored on this path, and the session
// can still be asked for it after the connection has gone.
TEST_F(ArbTest, AFailedOperationCompleteShowsWhatWentWrongAndStillPutsTheTimeoutBack) {
  SimInstrument sim("81470A");
  ASSERT_EQ(ConnectTo(sim.Address()), S_OK);
  ASSERT_EQ(arb_->put_Timeout(1234), S_OK);
  vlr::isim::Faults drop;
  drop.drop_after = 0;  // the connection goes with the next message
  sim.Device().SetFaults(drop);
  arb_->OperationComplete();
  // The query failed, and so did the error queue read it led to.
  ASSERT_EQ(host_.reports.size(), 1u);
  EXPECT_EQ(host_.reports[0].location, "CommandError()");
  EXPECT_EQ(host_.reports[0].kind, 3);
  EXPECT_EQ(host_.reports[0].messageId, -1);
  EXPECT_EQ(host_.reports[0].text, "");
  EXPECT_NE(host_.reports[0].errNumber, 0);
  EXPECT_FALSE(host_.reports[0].errDescription.empty());
  LONG timeout = 0;
  ASSERT_EQ(arb_->get_Timeout(&timeout), S_OK);
  EXPECT_EQ(timeout, 1234);

  // Without a session the same report carries the generator's own text.
  host_.reports.clear();
  ASSERT_EQ(arb_->Close(), S_OK);
  arb_->OperationComplete();
  ASSERT_EQ(host_.reports.size(), 1u);
  EXPECT_EQ(host_.reports[0].location, "CommandError()");
  EXPECT_EQ(host_.reports[0].errDescription, kNotOpen);
}

// Every error read is preceded by "*OPC?", and reading goes on until the queue answers that it is
// empty. The show flag decides only whether the host gets a report; the caller's message is filled
// in either way.
TEST_F(ArbTest, CommandErrorDrainsTheQueueIntoOneMessageShownOnlyWhenAsked) {
  struct Case {
    std::vector<int> queued;
    bool show;
  };
  const Case cases[] = {{{}, true}, {{}, false}, {{-113, -222, -102}, true}, {{-113, -222, -102}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.queued.size() << " errors, show " << c.show);
    host_.reports.clear();
    SimInstrument sim("81430A");
    // This case has a new simulator with an empty log, so counting starts over.
    seen_ = 0;
    ASSERT_EQ(ConnectTo(sim.Address()), S_OK);
    NewMessages(sim);
    for (int code : c.queued) sim.Device().PushError(code);
    std::string message = "as the caller passed it";
    // The flag is copied into a local variable because the cases are const and the wrapper is
    // given a variable it can refer to.
    bool show = c.show;
    arb_->CommandError(message, show);

    Messages expected;
    // The loop runs once more than there are errors, for the read that finds the queue empty:
    // three errors make four pairs of messages, and an empty queue still makes one.
    for (size_t i = 0; i <= c.queued.size(); ++i) {
      expected.push_back("*OPC?");
      expected.push_back("SYSTem:ERRor?");
    }
    EXPECT_EQ(NewMessages(sim), expected);
    EXPECT_TRUE(sim.Device().PendingErrors().empty());
    if (c.queued.empty()) {
      // With nothing in the queue the caller's text is left as it was, so a caller cannot take an
      // empty message as the sign of success.
      EXPECT_EQ(message, "as the caller passed it");
      EXPECT_TRUE(host_.reports.empty());
      continue;
    }
    // One heading, then a line for each error in the order they were queued, each ending in a line
    // break.
    EXPECT_EQ(message, "SCPI Error(s)::\n-113,Undefined header\n-222,Data out of range\n-102,Syntax error\n");
    if (!c.show) {
      EXPECT_TRUE(host_.reports.empty());
      continue;
    }
    ASSERT_EQ(host_.reports.size(), 1u);
    EXPECT_EQ(host_.reports[0].location, "SCPI Command Error");
    EXPECT_EQ(host_.reports[0].kind, 5);
    EXPECT_EQ(host_.reports[0].messageId, -1);
    EXPECT_EQ(host_.reports[0].text, message);
  }
}

// The failure to read the queue is reported as a trapped error of kind 3, not as an instrument
// error of kind 5, and the caller's message is not touched.
TEST_F(ArbTest, CommandErrorWithoutASessionReportsTheTrappedFailure) {
  std::string message = "untouched";
  bool show = true;
  arb_->CommandError(message, show);
  EXPECT_EQ(message, "untouched");
  ASSERT_EQ(host_.reports.size(), 1u);
  EXPECT_EQ(host_.reports[0].location, "CommandError()");
  EXPECT_EQ(host_.reports[0].kind, 3);
  EXPECT_EQ(host_.reports[0].errDescription, kNotOpen);
}

// Uses no fixture, so it starts and ends COM itself. Connect and Close still return S_OK, while
// the members that need the generator fail and leave their output null.
TEST(ArbWithoutGenerator, TheWrapperStillExistsAndEveryCallThatNeedsTheGeneratorFails) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  {
    // The host is declared before the wrapper and so outlives it. The enclosing block releases
    // every COM pointer before CoUninitialize runs.
    FakeHost host;
    CComPtr<CArb> arb;
    ASSERT_EQ(CArb::Create(host, &arb), S_OK);
    RecordedEvents events;
    arb->SetEventSink(&events);
    EXPECT_EQ(arb->Connect(CComBSTR(u"GPIB0::10::INSTR"), CComBSTR(u"NONE"), VARIANT_TRUE, VARIANT_FALSE), S_OK);
    bool verify = false;
    EXPECT_FALSE(arb->IsConnected(verify));
    EXPECT_TRUE(events.seen.empty());
    CComBSTR name;
    EXPECT_TRUE(FAILED(arb->get_ConnectionName(&name)));
    CComPtr<IVlr81470Data> data;
    EXPECT_TRUE(FAILED(arb->get_Data(&data)));
    EXPECT_EQ(data.get(), nullptr);
    EXPECT_EQ(arb->Close(), S_OK);
    // Close tells the holder even though nothing was ever connected, and the name in the event is
    // empty because there is no generator to supply one.
    EXPECT_EQ(events.seen, (std::vector<std::string>{"disconnect:"}));
  }
  CoUninitialize();
}

}  // namespace

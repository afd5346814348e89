// The control object: a new instance, persistence, the terminator and time-out rules,
// connecting and disconnecting on the simulated GPIB bus, the session handed in, service
// requests, languages and sizing.
#include <QCoreApplication>

#include <chrono>
#include <thread>

#include "fake_session.h"
#include "io_control_fixture.h"
#include "window.h"

namespace {

// Exercises the control through its COM interfaces, each test on a fresh instance from the
// fixture. Simulated instruments serve where a real connection matters, and fake sessions where
// the exact calls made on the session matter. Two recorders are shared by the tests: events holds
// disconnects and service requests, and changes holds property notifications. Neither resets
// itself, so a test clears the one it needs just before the step it wants to observe.
class ControlTest : public IoControlTest {
 protected:
  // The variant's type is checked because iVal is only meaningful for a 16-bit value; the property
  // returns that type whatever type was put.
  SHORT Terminator() {
    CComVariant v;
    EXPECT_EQ(control->get_ReadWriteTerminator(&v), S_OK);
    EXPECT_EQ(v.vt, VT_I2);
    return v.iVal;
  }
  // The time-out comes back as a 32-bit value, so it is read from lVal.
  LONG Timeout() {
    CComVariant v;
    EXPECT_EQ(control->get_Timeout(&v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    return v.lVal;
  }
  CComPtr<IPersistPropertyBag> Bag() { return CComPtr<IPersistPropertyBag>::from(control.get()); }
  // Uses up the one-time snap to the face. The size passed does not matter, because the first
  // SetExtent on a new instance replaces it.
  HRESULT Snap() {
    SIZEL any{100, 100};
    return CComPtr<IOleObject>::from(control.get())->SetExtent(DVASPECT_CONTENT, &any);
  }
};

// Saving writes only what differs from the defaults. For the sizing flag the default is "already
// sized", so a new instance writes it as false and writes nothing at all once it has snapped.
TEST_F(ControlTest, ANewInstanceHasItsDefaultsAndSavesNothingOnceSized) {
  EXPECT_EQ(Address(), "GPIB0::22");
  EXPECT_EQ(Terminator(), 10);
  EXPECT_EQ(Timeout(), 5000);
  LONG country = 0;
  control->get_CountryCode(&country);
  EXPECT_EQ(country, 1);
  VARIANT_BOOL srq = VARIANT_TRUE;
  control->get_OnSRQEnabled(&srq);
  EXPECT_EQ(srq, VARIANT_FALSE);
  EXPECT_FALSE(Session());
  EXPECT_FALSE(Connected());

  MemoryBag before;
  ASSERT_EQ(Bag()->Save(&before, TRUE, FALSE), S_OK);
  ASSERT_EQ(before.Keys(), std::vector<std::string>{"resized"});
  EXPECT_EQ(before.values[0].second.boolVal, VARIANT_FALSE);
  ASSERT_EQ(Snap(), S_OK);
  MemoryBag after;
  ASSERT_EQ(Bag()->Save(&after, TRUE, FALSE), S_OK);
  EXPECT_TRUE(after.Keys().empty());
}

// The first size asked for, 5000 by 3000, becomes 847 by 847: 32 pixels at 96 per inch are 32 *
// 2540 / 96 = 846.67 HIMETRIC units, rounded up. The next request is taken as it stands.
TEST_F(ControlTest, ItSnapsToItsFaceOnceAndALoadedInstanceNever) {
  SIZEL asked{5000, 3000};
  CComPtr<IOleObject> ole = CComPtr<IOleObject>::from(control.get());
  ASSERT_EQ(ole->SetExtent(DVASPECT_CONTENT, &asked), S_OK);
  SIZEL got{};
  ole->GetExtent(DVASPECT_CONTENT, &got);
  EXPECT_EQ(got.cx, kFaceHiMetric);
  EXPECT_EQ(got.cy, kFaceHiMetric);
  ASSERT_EQ(ole->SetExtent(DVASPECT_CONTENT, &asked), S_OK);  // later sizes are the host's
  ole->GetExtent(DVASPECT_CONTENT, &got);
  EXPECT_EQ(got.cx, 5000);

  CComPtr<_Vlr6261A> loaded = NewControl(nullptr, false);
  // An empty bag has no sizing flag, which reads as already sized, so the loaded control accepts
  // its first size unchanged.
  MemoryBag empty;
  ASSERT_EQ(CComPtr<IPersistPropertyBag>::from(loaded.get())->Load(&empty, nullptr), S_OK);
  CComPtr<IOleObject> loaded_ole = CComPtr<IOleObject>::from(loaded.get());
  ASSERT_EQ(loaded_ole->SetExtent(DVASPECT_CONTENT, &asked), S_OK);
  loaded_ole->GetExtent(DVASPECT_CONTENT, &got);
  EXPECT_EQ(got.cx, 5000);
}

// Saves one configured control in both forms and loads each into a new control, which must show
// the same values yet hold no session.
TEST_F(ControlTest, PropertiesRoundTripThroughABagAndAStreamWithoutConnecting) {
  // Without this object code 33 would fall back to 1, equal the default, and never reach the bag.
  Register("vlr_io_control_fixture.so");
  ASSERT_EQ(control->put_Address(B("GPIB0::5::INSTR")), S_OK);
  ASSERT_EQ(control->put_ReadWriteTerminator(CComVariant(13L)), S_OK);
  ASSERT_EQ(control->put_Timeout(CComVariant(750L)), S_OK);
  ASSERT_EQ(control->put_CountryCode(33), S_OK);
  ASSERT_EQ(control->put_OnSRQEnabled(VARIANT_TRUE), S_OK);
  // Snapping first keeps the sizing flag out of the expected keys.
  ASSERT_EQ(Snap(), S_OK);
  MemoryBag bag;
  ASSERT_EQ(Bag()->Save(&bag, TRUE, FALSE), S_OK);
  const std::vector<std::string> keys = {"Address", "ReadWriteTerminator", "Timeout", "CountryCode", "OnSRQEnabled"};
  EXPECT_EQ(bag.Keys(), keys);

  CComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(CComPtr<IPersistStreamInit>::from(control.get())->Save(stream, TRUE), S_OK);
  LARGE_INTEGER zero{};
  // Saving left the position behind the data, and loading reads from the current position.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);

  for (int from_stream = 0; from_stream < 2; ++from_stream) {
    SCOPED_TRACE(from_stream ? "stream" : "bag");
    CComPtr<_Vlr6261A> copy = NewControl(nullptr, false);
    if (from_stream)
      ASSERT_EQ(CComPtr<IPersistStreamInit>::from(copy.get())->Load(stream), S_OK);
    else
      ASSERT_EQ(CComPtr<IPersistPropertyBag>::from(copy.get())->Load(&bag, nullptr), S_OK);
    CComBSTR a;
    copy->get_Address(&a);
    EXPECT_EQ(Text(a), "GPIB0::5::INSTR");
    CComVariant t, timeout;
    copy->get_ReadWriteTerminator(&t);
    copy->get_Timeout(&timeout);
    EXPECT_EQ(t.iVal, 13);
    EXPECT_EQ(timeout.lVal, 750);
    LONG country = 0;
    copy->get_CountryCode(&country);
    EXPECT_EQ(country, 33);
    VARIANT_BOOL srq = VARIANT_FALSE;
    copy->get_OnSRQEnabled(&srq);
    EXPECT_EQ(srq, VARIANT_TRUE);
    CComPtr<IVlrIOSession> io;
    copy->get_IO(&io);
    // A stored address is not a request to connect; that waits for Connect() or a transfer.
    EXPECT_FALSE(io);
    // The persisted language is loaded: the terminator error speaks French.
    EXPECT_EQ(copy->put_ReadWriteTerminator(CComVariant(300L)), kErrTerminator);
    EXPECT_EQ(TakeError().description, "Le terminateur accepte seulement les codes ASCII (0-255)");
  }
}

// Each case starts again from 10, so a refused value shows up as 10 left in place. Empty input is
// stored as -1, which lies outside the codes 0 to 255, and a half rounds to the even neighbour:
// 10.5 gives 10 and 11.5 gives 12. Text that reads as a number is converted first; other text is
// refused.
TEST_F(ControlTest, TerminatorValuesAreCodesOrRefusedWithoutChange) {
  struct Case {
    const char* what;
    CComVariant value;
    HRESULT hr;
    SHORT stored;  // the code afterwards (the 10 before stays when refused)
  } cases[] = {
      {"empty text", CComVariant(CComBSTR(u"")), S_OK, -1},
      {"empty", CComVariant(), S_OK, -1},
      {"zero", CComVariant(0L), S_OK, 0},
      {"255", CComVariant(255L), S_OK, 255},
      {"256", CComVariant(256L), kErrTerminator, 10},
      {"-2", CComVariant(-2L), kErrTerminator, 10},
      {"text", CComVariant(CComBSTR(u"LF")), kErrTerminator, 10},
      {"10.5 to even", CComVariant(10.5), S_OK, 10},
      {"11.5 to even", CComVariant(11.5), S_OK, 12},
      {"numeric text", CComVariant(CComBSTR(u"13")), S_OK, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(control->put_ReadWriteTerminator(CComVariant(10L)), S_OK);
    // The reset to 10 sends a notification of its own, which must not count for the case under
    // test. For 10.5 the notification is the only sign of acceptance, as the stored value stays
    // 10.
    changes.changed.clear();
    EXPECT_EQ(control->put_ReadWriteTerminator(c.value), c.hr);
    if (FAILED(c.hr)) {
      const Raised e = TakeError();
      EXPECT_EQ(e.source, "VelorinGenericIOLib.Vlr6261A");
      EXPECT_EQ(e.description, "ReadWriteTerminator Property accepts only ASCII character codes (0-255)");
      EXPECT_EQ(e.help_file, "Vlr6261A.hlp");
      EXPECT_EQ(e.context, 750u);
      EXPECT_FALSE(changes.Saw(kDispReadWriteTerminator));
    } else {
      EXPECT_TRUE(changes.Saw(kDispReadWriteTerminator));
    }
    EXPECT_EQ(Terminator(), c.stored);
  }
  // A number beyond 16 bits is the conversion's own overflow.
  EXPECT_EQ(control->put_ReadWriteTerminator(CComVariant(70000L)), DISP_E_OVERFLOW);
}

TEST_F(ControlTest, ConnectingFollowsTheAddressAndPushesTheSettingsToTheSession) {
  Instrument(3, {});
  Instrument(4, {});
  ASSERT_EQ(control->put_Address(B("GPIB0::3::INSTR")), S_OK);  // no session yet: only stored
  EXPECT_FALSE(Session());
  ASSERT_EQ(control->put_ReadWriteTerminator(CComVariant(13L)), S_OK);
  ASSERT_EQ(control->put_Timeout(CComVariant(1234L)), S_OK);
  // A null address means the one already stored in the property.
  ASSERT_EQ(control->Connect(nullptr), S_OK) << TakeError().description;
  ASSERT_TRUE(Connected());
  // Held so that the later comparison can show that the very same session object is still in use.
  CComPtr<IVlrIOSession> io = Session();
  SHORT wt = 0;
  LONG timeout = 0;
  io->get_WriteTerminator(&wt);
  io->get_Timeout(&timeout);
  EXPECT_EQ(wt, 13);
  EXPECT_EQ(timeout, 1234);

  // The same address in other letters changes nothing; another one disconnects first.
  ASSERT_EQ(Connect("gpib0::3::instr"), S_OK);
  EXPECT_EQ(Address(), "GPIB0::3::INSTR");
  EXPECT_EQ(Session().get(), io.get());
  EXPECT_TRUE(events.disconnects.empty());
  std::vector<bool> connected_during;
  // Runs inside the event handler. The single false recorded there proves that the connection is
  // already down when the container hears of it.
  events.during_disconnect = [&] { connected_during.push_back(Connected()); };
  ASSERT_EQ(Connect("GPIB0::4::INSTR"), S_OK) << TakeError().description;
  // The event names the address that was left, not the one being connected.
  EXPECT_EQ(events.disconnects, std::vector<std::string>{"GPIB0::3::INSTR"});
  EXPECT_EQ(connected_during, std::vector<bool>{false});
  EXPECT_EQ(Address(), "GPIB0::4::INSTR");
  EXPECT_TRUE(changes.Saw(kDispAddress));

  // Address put while connected reconnects; an empty one disconnects and is stored.
  ASSERT_EQ(control->put_Address(B("GPIB0::3::INSTR")), S_OK) << TakeError().description;
  EXPECT_TRUE(Connected());
  EXPECT_EQ(events.disconnects.size(), 2u);
  ASSERT_EQ(control->put_Address(B("")), S_OK);
  EXPECT_FALSE(Session());
  EXPECT_EQ(Address(), "");
  // The three events come from moving to instrument 4, moving back to 3, and putting the empty
  // address.
  EXPECT_EQ(events.disconnects.size(), 3u);
}

// Connect() stores a new address only after it succeeds, so the default survives the failure.
// put_Address() without a session stores at once, and the bad address then surfaces at the first
// transfer.
TEST_F(ControlTest, AConnectionThatCannotBeMadeKeepsTheAddressAndHoldsNothing) {
  EXPECT_TRUE(FAILED(Connect("GPIB7::10::INSTR")));  // no such board
  // Taken straight after the failing call, since a later call could replace the error information.
  const Raised e = TakeError();
  EXPECT_NE(e.description.find("GPIB"), std::string::npos) << e.description;
  EXPECT_EQ(e.help_file, "Vlr6261A.hlp");
  EXPECT_EQ(e.context, 750u);
  EXPECT_EQ(Address(), "GPIB0::22");
  EXPECT_FALSE(Session());
  // A transfer connects to the address first and fails with that connection's failure.
  ASSERT_EQ(control->put_Address(B("GPIB7::10::INSTR")), S_OK);
  EXPECT_TRUE(FAILED(control->Output(B("*RST"))));
  // The transfer must report why the connection failed, not a general error of its own.
  EXPECT_EQ(TakeError().description, e.description);
  EXPECT_FALSE(Session());
}

// Compares the two ways of letting a session go. Disconnect() closes it and fires one event;
// putting a null session only releases the reference, so whoever else holds it can go on using it.
TEST_F(ControlTest, DisconnectClosesThenTellsOnceAndDroppingASessionTellsNothing) {
  Instrument(6, {});
  ASSERT_EQ(control->Disconnect(), S_OK);  // nothing held: no event
  EXPECT_TRUE(events.disconnects.empty());
  ASSERT_EQ(Connect("GPIB0::6::INSTR"), S_OK) << TakeError().description;
  // Without this second reference there would be no session left to question after the disconnect.
  CComPtr<IVlrIOSession> io = Session();
  ASSERT_EQ(control->Disconnect(), S_OK);
  EXPECT_EQ(events.disconnects, std::vector<std::string>{"GPIB0::6::INSTR"});
  CComBSTR closed;
  io->get_Address(&closed);
  EXPECT_EQ(Text(closed), "");
  EXPECT_FALSE(Connected());

  ASSERT_EQ(Connect("GPIB0::6::INSTR"), S_OK);
  io = Session();
  ASSERT_EQ(control->putref_IO(nullptr), S_OK);
  EXPECT_FALSE(Connected());
  // Still the one event from the earlier Disconnect().
  EXPECT_EQ(events.disconnects.size(), 1u);
  CComBSTR still;
  io->get_Address(&still);
  EXPECT_EQ(Text(still), "GPIB0::6::INSTR") << "released, not closed";
}

TEST_F(ControlTest, ASessionHandedInLendsItsSettingsAndTakesTheServiceRequestSetting) {
  auto instrument = Instrument(7, {}, 0x81);
  CComPtr<IVlrIOManager> manager;
  ASSERT_EQ(CoCreateInstance(CLSID_VlrIOManager, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlrIOManager),
                             reinterpret_cast<void**>(&manager)),
            S_OK);
  CComPtr<IVlrIOSession> io;
  ASSERT_EQ(manager->Open(B("GPIB0::7::INSTR"), &io), S_OK);
  io->put_WriteTerminator(13);
  // Given a value different from the write terminator so that the test shows which of the two the
  // control takes: the result is 13, not 10.
  io->put_ReadTerminator(10);
  io->put_Timeout(2500);
  // Set while nothing is held, so the setting has to be applied when the session arrives.
  ASSERT_EQ(control->put_OnSRQEnabled(VARIANT_TRUE), S_OK);
  // From here on, notifications can only come from the session being handed in.
  changes.changed.clear();
  ASSERT_EQ(control->putref_IO(io), S_OK) << TakeError().description;
  EXPECT_EQ(Address(), "GPIB0::7::INSTR");
  EXPECT_EQ(Terminator(), 13);
  EXPECT_EQ(Timeout(), 2500);
  EXPECT_TRUE(changes.Saw(kDispReadWriteTerminator));
  EXPECT_TRUE(changes.Saw(kDispTimeout));

  // Service requests are on for this session: the status byte arrives unsigned. The request
  // must rise after the board's polling took its first status.
  sim::ClearCalls();
  // Waits until two bus calls have been logged since the clearing, which is the sign that polling
  // is under way. The loop gives up after about five seconds instead of hanging.
  for (int i = 0; i < 5000 && sim::CallTexts().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  instrument->RequestService(true);
  for (int i = 0; i < 5000 && events.srq.empty(); ++i) {
    // The event is delivered through this thread's queues, so both have to be pumped while
    // waiting; sleeping alone would never let it arrive.
    QCoreApplication::processEvents();
    VlrPumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(events.srq.empty());
  // The request bit is 0x40, so 0x81 becomes 0xC1. Passed as a signed byte it would arrive as -63.
  EXPECT_EQ(events.srq[0], 0xC1);  // 0x81 and the request bit, as 193
  ASSERT_EQ(control->put_OnSRQEnabled(VARIANT_FALSE), S_OK);
}

// Fakes record the exact calls. On a GPIB session the setting ends in an SRQEnable call; on
// another session it is only remembered by the control and still causes no error.
TEST_F(ControlTest, TheServiceRequestSettingReachesGpibSessionsOnly) {
  CFakeGpibSession* gpib = nullptr;
  CComPtr<IVlrIOSession> held = CFakeSession::Make(&gpib);
  gpib->write_terminator = 13;  // its read terminator is something else again
  ASSERT_EQ(control->put_OnSRQEnabled(VARIANT_TRUE), S_OK);
  ASSERT_EQ(control->putref_IO(held), S_OK);
  // On arrival the session's write terminator is also applied to its read side, and service
  // requests are switched on last.
  const std::vector<std::string> taken = {"WriteTerminator 13", "ReadTerminator 13", "SRQEnable 2"};
  EXPECT_EQ(gpib->calls, taken);
  // Changed behind the control's back, to show that the property asks the held session instead of
  // returning a stored copy.
  gpib->write_terminator = 65;
  EXPECT_EQ(Terminator(), 65) << "read back from the session's write terminator";
  gpib->calls.clear();
  changes.changed.clear();
  ASSERT_EQ(control->put_OnSRQEnabled(VARIANT_FALSE), S_OK);
  EXPECT_EQ(gpib->calls, std::vector<std::string>{"SRQEnable 0"});
  EXPECT_TRUE(changes.Saw(kDispOnSRQEnabled));

  CFakeSession* serial = nullptr;
  CComPtr<IVlrIOSession> line = CFakeSession::Make(&serial);
  serial->address = "";  // handed in not yet open: nothing to disconnect
  // Releases the GPIB session first, so nothing done to the next one can reach it.
  ASSERT_EQ(control->putref_IO(nullptr), S_OK);
  ASSERT_EQ(control->putref_IO(line), S_OK);
  EXPECT_EQ(control->put_OnSRQEnabled(VARIANT_TRUE), S_OK);
  VARIANT_BOOL on = VARIANT_FALSE;
  control->get_OnSRQEnabled(&on);
  EXPECT_EQ(on, VARIANT_TRUE);
  // Holding a session is not enough to be connected: this one has an empty address.
  EXPECT_FALSE(Connected());
}

// The cases run in order on one control: a code without resources, one the fixture provides, then
// back to 1. The error text shows which language was really loaded, beyond the number that was
// kept.
TEST_F(ControlTest, LanguagesWithoutResourcesFallBackToUSEnglish) {
  Register("vlr_io_control_fixture.so");
  struct Case {
    LONG asked, kept;
    std::string message;
  } cases[] = {
      {886, 1, "ReadWriteTerminator Property accepts only ASCII character codes (0-255)"},
      {33, 33, "Le terminateur accepte seulement les codes ASCII (0-255)"},
      {1, 1, "ReadWriteTerminator Property accepts only ASCII character codes (0-255)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    changes.changed.clear();
    ASSERT_EQ(control->put_CountryCode(c.asked), S_OK);
    LONG country = 0;
    control->get_CountryCode(&country);
    EXPECT_EQ(country, c.kept);
    // The notification comes even for 886, where the kept code is 1 both before and after.
    EXPECT_TRUE(changes.Saw(kDispCountryCode));
    // The refused value serves only to obtain a message in the current language.
    EXPECT_EQ(control->put_ReadWriteTerminator(CComVariant(-5L)), kErrTerminator);
    EXPECT_EQ(TakeError().description, c.message);
  }
}

}  // namespace

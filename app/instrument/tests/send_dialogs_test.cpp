// The send dialog and the transfer wait window, opened as the application opens them (through
// the Communications object and the modal seam), against a simulated generator: the catalogue,
// the name rules, activation and deletion, and a download under the wait window with its
// estimate and the stored time per point.
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "app_settings.h"
#include "ax_control.h"
#include "window.h"
#include "arb.h"
#include "codepage.h"
#include "communications.h"
#include "frm_send_waveform.h"
#include "frm_waiting.h"
#include "instrument_env.h"
#include "sim_generator.h"

using namespace vlr::forms;

namespace {

using Messages = std::vector<std::string>;

// Application key under which the wait window's times per point are kept. The tests plant values
// here and read them back, so it must match the key the dialogs use.
constexpr const char16_t* kApp = u"Velorin\\Ferrowave\\Arb Application";

// Gives the form behind a modal request as its concrete type. The reference dynamic_cast throws
// std::bad_cast when another form was opened, so a test body does not run on the wrong dialog.
template <class F>
F& FormAs(vlr::win::ModalRequest& r) {
  // EXPECT rather than ASSERT, because the ASSERT macros return void and cannot be used in a
  // function that returns a reference.
  EXPECT_EQ(r.kind, vlr::win::ModalKind::Form);
  return dynamic_cast<F&>(static_cast<FormRequest&>(r).form);
}

// Copies the rows in display order, zero-based, with the "* " mark of built-in entries left in the
// text.
std::vector<std::string> Entries(ListBox& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.ListCount(); ++i) out.push_back(list.List(i));
  return out;
}

CComVariant Longs(const std::vector<LONG>& values) { return FakeHost::Array(values); }

// A part of the discovery control hosted on the connection dialog, found by its name.
template <class T>
T& PartOf(Form& form, const char* name) {
  auto& host = dynamic_cast<AxControl&>(form.Controls()("VlrDiscovery"));
  // The hosted control is reached through its window handle, which is mapped back to a Qt widget
  // so that its children can be searched. Without a widget the search is skipped and the throw
  // below reports the part.
  QWidget* face = VlrWidgetFromWindow(host.Host().ControlWindow());
  T* found = nullptr;
  if (face)
    for (QWidget* w : face->findChildren<QWidget*>(QString::fromUtf8(name)))
      if (auto* t = dynamic_cast<T*>(w)) found = t;
  // A reference cannot stand for "not found", so a missing part, or one of another type, ends the
  // test with its name in the message.
  if (!found) throw std::runtime_error(std::string("no part ") + name);
  return *found;
}

// Identifies the instrument at `address` in the control and connects it with the control's
// own Connect button, as a user does.
void ConnectInControl(Form& form, const std::string& address) {
  auto& list = PartOf<ListBox>(form, "availableAddressList");
  // Sets every row, not just the matching one, so a selection left from before is cleared.
  for (int i = 0; i < list.ListCount(); ++i) list.SetSelected(i, list.List(i) == address);
  PartOf<CommandButton>(form, "identifyInstrumentBtn").click();
  // Read only after Identify was clicked, because the rows wanted here are the ones that click
  // produces. These rows count from 1, unlike the address list above, which counts from 0.
  KeyedItems<ListItem>& rows = PartOf<ListView>(form, "instrListView").ListItems();
  for (long i = 1; i <= rows.Count(); ++i)
    if (rows(i).SubItems(3) == address) rows(i).SetSelected(true);
  PartOf<CommandButton>(form, "connectBtn").click();
}

// Adds a waveform manager, the generator object and the Communications object to the base fixture,
// wired through host_. Tests reach the dialogs through comms_ and prepare the instrument directly
// through arb_.
class SendDialogTest : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    // The module has to be registered before its ProgID can be looked up. The wrapper is needed
    // because a fatal failure inside a helper only leaves that helper, not SetUp.
    ASSERT_NO_FATAL_FAILURE(RegisterModule("VlrWaveformEditor.so"));
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Velorin.WaveformManager", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlrWaveformManager),
                               reinterpret_cast<void**>(&host_.manager)),
              S_OK);
    ASSERT_EQ(CArb::Create(host_, &arb_), S_OK);
    // Published before Communications is created, so that host_.GetArb() already answers with this
    // object.
    host_.arb = arb_.get();
    ASSERT_EQ(CCommunications::Create(host_, &comms_), S_OK);
  }
  // Lets go of every COM object before the base class calls CoUninitialize. The host's plain arb
  // pointer is cleared before the reference behind it is released.
  void TearDown() override {
    comms_.Release();
    host_.arb = nullptr;
    arb_.Release();
    host_.documents.clear();
    host_.active = nullptr;
    host_.manager.Release();
    InstrumentTest::TearDown();
  }
  void Connect(const std::string& address) {
    // ConnectToAddress takes a modifiable string, so the caller's constant address is copied
    // first.
    std::string a = address;
    ASSERT_TRUE(comms_->ConnectToAddress(a));
  }
  // A user waveform stored in the instrument (a socket download has no pauses).
  void Store(const std::string& name) {
    CComPtr<IVlr81470Data> data;
    ASSERT_EQ(arb_->get_Data(&data), S_OK);
    // The codes are downloaded first, since Copy then stores them under the name. They include
    // 2047 and -2047, the values that full scale converts to in the download test below.
    ASSERT_EQ(data->DAC(Longs({0, 100, -100, 2047, -2047, 5, 6, 7})), S_OK);
    ASSERT_EQ(data->Copy(CComBSTR(name)), S_OK);
  }
  // A document of the waveform library with these points, active in the fake application.
  FakeDocument& OpenDocument(const std::vector<LONG>& points) {
    // The fake host makes the new document active, but only while it holds fewer than
    // maxDocuments. The returned reference belongs to host_.documents and dangles once that list
    // is cleared.
    host_.LoadNewDoc("Waveform", false);
    EXPECT_EQ(host_.active->data->put_Points(Longs(points)), S_OK);
    return *host_.active;
  }
  // Opens the send dialog and runs `body` on it, then closes it with Close.
  void WithDialog(const std::function<void(frmSendWaveform&)>& body) {
    // The answer is queued before the dialog is requested, because the request is answered inside
    // ShowSendWaveform. The body therefore runs while the dialog is open and the call has not yet
    // returned.
    answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
      auto& dialog = FormAs<frmSendWaveform>(r);
      body(dialog);
      dialog.cmdClose->Click();
      return 1;
    });
    EXPECT_EQ(comms_->ShowSendWaveform(), S_OK);
    // An answer still waiting would mean the dialog did not open and the body's checks did not
    // run, which would otherwise pass unnoticed.
    EXPECT_EQ(answerer_->pending(), 0u);
  }
  // Reduces each report to "location:message id", such as "Send Waveform:1042", so that a test can
  // compare the whole sequence at once.
  std::vector<std::string> Locations() {
    std::vector<std::string> out;
    for (const Report& r : host_.reports) out.push_back(r.location + ":" + std::to_string(r.messageId));
    return out;
  }

  CComPtr<CArb> arb_;
  CComPtr<CCommunications> comms_;
};

TEST_F(SendDialogTest, TheCatalogueMarksTheBuiltInWaveformsAndCountsTheUserOnes) {
  SimInstrument sim("81470A");
  Connect(sim.Address());
  Store("A1");
  Store("B2");
  WithDialog([&](frmSendWaveform& d) {
    // Six marked entries take indexes 0 to 5, so the stored waveforms start at index 6. Other
    // tests here select rows by these numbers.
    EXPECT_EQ(Entries(*d.lstWaveforms), (std::vector<std::string>{"* SINC", "* NEG_RAMP", "* EXP_RISE", "* EXP_FALL",
                                                                   "* CARDIAC", "* VOLATILE", "A1", "B2"}));
    EXPECT_EQ(d.UserWaveformCount(), 2);
    // The first entry is selected: a built-in can be activated, not deleted.
    EXPECT_EQ(d.lstWaveforms->ListIndex(), 0);
    EXPECT_TRUE(d.cmdActivate->Enabled());
    EXPECT_FALSE(d.cmdDelete->Enabled());
    d.lstWaveforms->SetListIndex(6);
    EXPECT_TRUE(d.cmdDelete->Enabled());
    EXPECT_TRUE(d.IsNameInWaveformList("A1"));
    EXPECT_FALSE(d.IsNameInWaveformList("SINC")) << "built-in entries carry their mark";
    // Loaded with the defaults of no document.
    EXPECT_TRUE(d.optVolatile->Value());
    EXPECT_FALSE(d.txtName->Enabled());
    EXPECT_EQ(d.txtName->Text(), "WF");
    EXPECT_EQ(d.txtSendWaveform[0]->Text(), "1.000");
    EXPECT_EQ(d.txtSendWaveform[1]->Text(), "0.1000");
    EXPECT_EQ(d.txtSendWaveform[2]->Text(), "0.000");
  });
  // One entry means the form was handed over for localization exactly once.
  EXPECT_EQ(host_.localized, std::vector<std::string>{"frmSendWaveform"});
}

// Three stored waveforms leave room for a named one and four do not. The refused choice is undone
// by the dialog and reported once.
TEST_F(SendDialogTest, AMemoryNameNeedsAFreeUserSlot) {
  SimInstrument sim("81470A");
  Connect(sim.Address());
  for (const char* name : {"A1", "A2", "A3"}) Store(name);
  WithDialog([&](frmSendWaveform& d) {
    d.optNonVolatile->SetValue(true);
    EXPECT_TRUE(d.txtName->Enabled());
    EXPECT_TRUE(host_.reports.empty());
    d.optVolatile->SetValue(true);
    EXPECT_FALSE(d.txtName->Enabled());
    Store("A4");
    // Store goes through arb_ and not through the dialog, so the dialog has to read the catalogue
    // again before its count becomes 4.
    d.RefreshWaveformList();
    EXPECT_EQ(d.UserWaveformCount(), 4);
    d.optNonVolatile->SetValue(true);
    EXPECT_TRUE(d.optVolatile->Value()) << "back to volatile memory";
    EXPECT_FALSE(d.txtName->Enabled());
  });
  // A single report shows that only the second choice, made with four waveforms stored, was
  // refused.
  EXPECT_EQ(Locations(), std::vector<std::string>{"Send Waveform:1042"});
}

TEST_F(SendDialogTest, TheNameTakesALetterFirstInCapitalsAndRefusesBuiltInAndUsedNames) {
  SimInstrument sim("81430A");
  Connect(sim.Address());
  Store("A1");
  WithDialog([&](frmSendWaveform& d) {
    d.optNonVolatile->SetValue(true);
    struct Typed {
      const char* keys;
      const char* text;
    };
    // Characters are dropped until a letter comes: "1abc" loses the 1, and "_9zz12345678" loses
    // both "_" and "9". After that the hyphen of "a-b_2" is dropped while "_" and digits stay, and
    // the text stops at eight characters, so the final "78" is lost.
    for (const Typed& t : {Typed{"1abc", "ABC"}, Typed{"a-b_2", "AB_2"}, Typed{"_9zz12345678", "ZZ123456"}}) {
      SCOPED_TRACE(t.keys);
      d.txtName->SetText("");
      // Keys are sent one at a time to the editor because the filter under test works on typing.
      QTest::keyClicks(d.txtName->Editor(), t.keys);
      EXPECT_EQ(d.txtName->Text(), t.text);
    }
    struct Left {
      const char* name;
      bool refused;
      const char* after;
      const char* report;
    };
    // A built-in name gives 1044 and a stored one 1043, and both leave the text as typed. VOLATILE
    // is accepted although it is listed with the built-ins, and an empty box is filled with it.
    for (const Left& l : {Left{"SINC", true, "SINC", "Send Waveform:1044"}, Left{"CARDIAC", true, "CARDIAC", "Send Waveform:1044"},
                          Left{"A1", true, "A1", "Send Waveform:1043"}, Left{"PULSE", false, "PULSE", ""},
                          Left{"VOLATILE", false, "VOLATILE", ""}, Left{"", false, "VOLATILE", ""}}) {
      SCOPED_TRACE(l.name);
      host_.reports.clear();
      d.txtName->SetText(l.name);
      bool cancel = false;
      d.txtName->Validate(cancel);
      EXPECT_EQ(cancel, l.refused);
      EXPECT_EQ(d.txtName->Text(), l.after);
      // An empty report text in the table stands for no report at all.
      EXPECT_EQ(Locations(), *l.report ? std::vector<std::string>{l.report} : std::vector<std::string>{});
    }
    // Close does not trigger validation, so the dialog can be left while the box holds a refused
    // name.
    EXPECT_FALSE(d.cmdClose->CausesValidation());
  });
}

TEST_F(SendDialogTest, ActivateSelectsAnyListedWaveformAndTheActiveOneCannotBeDeleted) {
  SimInstrument sim("81470A");
  Connect(sim.Address());
  Store("A1");
  Store("A10");
  WithDialog([&](frmSendWaveform& d) {
    d.lstWaveforms->SetListIndex(5);  // "* VOLATILE"
    // Received returns the log from its start, so the length before the click marks where the new
    // messages begin. Its argument below is a total count, not an offset.
    const size_t before = sim.Received().size();
    d.cmdActivate->Click();
    Messages sent = sim.Received(before + 2);
    // Comparing up to the end of the log also shows that nothing else was sent: the waveform is
    // chosen first, then the shape is switched to USER.
    EXPECT_EQ(Messages(sent.begin() + static_cast<long>(before), sent.end()),
              (Messages{":SOURce:FUNCtion:USER VOLATILE", ":SOURce:FUNCtion:SHAPe USER"}));

    d.lstWaveforms->SetListIndex(6);  // A1
    d.cmdActivate->Click();
    // A1 is a prefix of A10, so this pair catches a comparison that looks only at the beginning of
    // the name.
    EXPECT_TRUE(d.IsWaveformAtive("A1"));
    EXPECT_FALSE(d.IsWaveformAtive("A10"));
    d.cmdDelete->Click();
    EXPECT_EQ(Locations(), std::vector<std::string>{"Send Waveform:1045"});
    EXPECT_TRUE(answerer_->boxes.empty()) << "no question for the active one";

    // Another one goes after the question, and the list follows.
    d.lstWaveforms->SetListIndex(7);  // A10
    // The reply must be queued before the click, since the question is answered while Click is
    // still running.
    answerer_->ThenButton(IDYES);
    d.cmdDelete->Click();
    ASSERT_EQ(answerer_->boxes.size(), 1u);
    EXPECT_EQ(answerer_->boxes[0].text, host_.strings[1051]);
    // Masked because the style may carry other flags, such as an icon, besides the buttons.
    EXPECT_EQ(answerer_->boxes[0].style & MB_YESNO, MB_YESNO);
    EXPECT_EQ(Entries(*d.lstWaveforms).back(), "A1");
  });
  const Messages all = sim.Received();
  EXPECT_EQ(std::count(all.begin(), all.end(), ":DATA:DELete A10"), 1);
  // Counting by prefix takes in a delete of any waveform, so a total of 1 proves that the refused
  // delete of A1 sent nothing.
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& m) { return m.rfind(":DATA:DEL", 0) == 0; }), 1);
  EXPECT_EQ(GeneratorOf(sim.Device()).Catalog().back(), "A1");
}

TEST_F(SendDialogTest, WithoutADocumentOnlyTheParametersCanBeSentAndTheyGoInKilohertz) {
  SimInstrument sim("81470A");
  Connect(sim.Address());
  WithDialog([&](frmSendWaveform& d) {
    EXPECT_FALSE(d.cmdSend->Enabled());
    d.optParameters->SetValue(true);
    EXPECT_TRUE(d.cmdSend->Enabled());
    // The box holds kilohertz and the instrument gets hertz: 2.5 is sent as "2500.". Amplitude and
    // offset go out unscaled.
    d.txtSendWaveform[0]->SetText("2.5");
    d.txtSendWaveform[1]->SetText("1.2");
    d.txtSendWaveform[2]->SetText("-0.3");
    const size_t before = sim.Received().size();
    d.cmdSend->Click();
    Messages sent = sim.Received(before + 3);
    // Only the first three new messages are compared, so more may follow them.
    EXPECT_EQ(Messages(sent.begin() + static_cast<long>(before), sent.begin() + static_cast<long>(before) + 3),
              (Messages{":SOURce:FREQuency 2500.", ":SOURce:VOLTage 1.2", ":SOURce:VOLTage:OFFSet -0.3"}));
    // Reset from the instrument reads them back.
    d.txtSendWaveform[0]->SetText("9");
    d.optInstrument->SetValue(true);
    d.cmdReset->Click();
    // The 9 typed above is replaced by the instrument's 2500 Hz, shown in kilohertz with seven
    // decimals. The voltages come back with four.
    EXPECT_EQ(d.txtSendWaveform[0]->Text(), "2.5000000");
    EXPECT_EQ(d.txtSendWaveform[1]->Text(), "1.2000");
    EXPECT_EQ(d.txtSendWaveform[2]->Text(), "-0.3000");
    // The number boxes take digits, the separator, and "-" first in the offset only.
    d.txtSendWaveform[1]->SetText("");
    // The amplitude box drops both "-" and "x", which leaves "1.5". The offset box below keeps the
    // leading "-" and drops only the second one.
    QTest::keyClicks(d.txtSendWaveform[1]->Editor(), "-1x.5");
    EXPECT_EQ(d.txtSendWaveform[1]->Text(), "1.5");
    d.txtSendWaveform[2]->SetText("");
    QTest::keyClicks(d.txtSendWaveform[2]->Editor(), "-1-.5");
    EXPECT_EQ(d.txtSendWaveform[2]->Text(), "-1.5");
  });
  EXPECT_TRUE(host_.reports.empty());
}

TEST_F(SendDialogTest, NotConnectedAndTheConnectionDialogClosedWithoutAChoiceTheSendDialogDoesNotOpen) {
  for (const char* module : {"VlrLocale.so", "VlrRS232.so", "VlrDiscovery.so"})
    ASSERT_NO_FATAL_FAILURE(RegisterModule(module));
  ::setenv("VLR_IO_RESOURCES", "", 1);
  // Hides the form without connecting, as a user does who closes it with no choice made.
  answerer_->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& form = static_cast<FormRequest&>(r).form;
    EXPECT_EQ(form.Name(), "frmConnect");
    form.Hide();
    return 1;
  });
  // Giving up in the connection dialog is not an error to the caller: the result is still S_OK,
  // and only the null form shows that no send dialog exists.
  EXPECT_EQ(comms_->ShowSendWaveform(), S_OK);
  EXPECT_EQ(answerer_->kinds.size(), 1u) << "only the connection dialog";
  EXPECT_EQ(comms_->SendWaveformForm(), nullptr);

  // A stored address that no longer answers opens the dialog too; its result is the answer.
  answerer_->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    static_cast<FormRequest&>(r).form.Hide();
    return 1;
  });
  std::string address = ClosedLanAddress();
  EXPECT_FALSE(comms_->ConnectToAddress(address));
  EXPECT_EQ(answerer_->kinds.size(), 2u);
}

TEST_F(SendDialogTest, StartedByAutomationTheConnectionDialogShowsTheProgramAndConnectsToTheChosenAddress) {
  for (const char* module : {"VlrLocale.so", "VlrRS232.so", "VlrDiscovery.so"})
    ASSERT_NO_FATAL_FAILURE(RegisterModule(module));
  SimInstrument sim("81470A");
  ::setenv("VLR_IO_RESOURCES", (sim.Address() + ";").c_str(), 1);
  // Stands for a program started by automation, whose main window is hidden until a dialog needs
  // it.
  host_.visible = false;
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& form = static_cast<FormRequest&>(r).form;
    EXPECT_EQ(form.Name(), "frmConnect");
    EXPECT_TRUE(host_.visible) << "shown for the dialog";
    ConnectInControl(form, sim.Address());
    // In Qt, click() alone does not move the focus, so it is set first, as a real mouse click
    // would do.
    form.Controls()("cmdClose").widget()->setFocus();
    static_cast<CommandButton&>(form.Controls()("cmdClose")).click();
    return 1;
  });
  const DWORD waitedBefore = waited_;
  VARIANT_BOOL connected = VARIANT_FALSE;
  EXPECT_EQ(comms_->ShowConnection(&connected), S_OK);
  EXPECT_EQ(connected, VARIANT_TRUE);
  // The window is shown for the dialog and hidden again afterwards, in exactly two calls.
  EXPECT_EQ(host_.visibility, (std::vector<bool>{true, false}));
  // Each yield adds 10 ms to waited_, so the limit allows fewer than 200 yields.
  EXPECT_LT(waited_ - waitedBefore, 2000u) << "no settling wait on this path";
  LONG timeout = 0;
  ASSERT_EQ(arb_->get_Timeout(&timeout), S_OK);
  EXPECT_EQ(timeout, 12000);
  CComBSTR name;
  ASSERT_EQ(arb_->get_ConnectionName(&name), S_OK);
  EXPECT_EQ(to_utf8(std::u16string_view(name.m_str, name.Length())), sim.Address());
  EXPECT_GE(host_.menuUpdates, 1);
  EXPECT_TRUE(host_.reports.empty());
}

// The wait window under a scripted clock: each reading of the timer takes the next value.
class WaitWindowTest : public SendDialogTest {
 protected:
  // Replaces the fixture's clock with fixed readings. Each reading uses up one value until a
  // single one is left, which then repeats and moves on only by 10 ms per yield. With {1000, 5000}
  // the first reading is 1000 and the next 5000. The list must not be empty, and the base TearDown
  // puts back the original source.
  void Clock(std::deque<DWORD> readings) {
    readings_ = std::move(readings);
    modTime::SetTimerSource({[this] {
                               if (readings_.size() > 1) {
                                 const DWORD now = readings_.front();
                                 readings_.pop_front();
                                 return now;
                               }
                               return readings_.front();
                             },
                             [this] { readings_.front() += 10; }});
  }
  std::deque<DWORD> readings_;
};

TEST_F(WaitWindowTest, TheEstimateFollowsTheStoredTimeOfTheInterfaceKind) {
  struct Case {
    LONG points;
    double msPerPoint;
    const char* text;
  };
  // A time of -1 means none is stored and gives the general text, while 0.0 counts as a real time.
  // Otherwise points times milliseconds is turned into seconds: 3000 × 0.5 is 1500 ms, shown as 2,
  // and 65536 × 0.25 is 16384 ms, shown as 16.
  const Case cases[] = {
      {4000, -1, "Transfer may take a few minutes.  Please wait."},
      {4000, 0.5, "Transfer will take about 2 seconds."},
      {1000, 0.0001, "Transfer will take about <1 seconds."},
      {1000, 0.0, "Transfer will take about <1 seconds."},
      {3000, 0.5, "Transfer will take about 2 seconds."},  // a half rounds up
      {65536, 0.25, "Transfer will take about 16 seconds."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(frmWaiting::EstimateText(host_, c.points, c.msPerPoint), c.text);
  }
  // The number takes the place of "@" in the resource text, so a text without it raises an error
  // instead of showing an estimate with no number.
  host_.strings[1187] = "no place for the number";
  EXPECT_THROW(frmWaiting::EstimateText(host_, 10, 1), ErrorRaised);
}

TEST_F(WaitWindowTest, TheWindowReadsTheKeyOfTheSessionsInterfaceKind) {
  // The two times differ so that the caption tells which key was read. For 4000 points, 0.25 gives
  // 1 second and 0.5 gives 2. The socket session uses the GPIB key.
  SaveSetting(kApp, u"Properties", u"GPIB XFER Time", u"0.25");
  SaveSetting(kApp, u"Properties", u"ASRL XFER Time", u"0.5");
  for (bool serial : {false, true}) {
    SCOPED_TRACE(serial ? "serial" : "socket");
    SimGenerator sim("81430A", serial);
    Connect(sim.Address());
    host_.documents.clear();
    OpenDocument(std::vector<LONG>(4000, 0));
    auto send = NewForm<frmSendWaveform>(host_, *comms_);
    auto waiting = NewForm<frmWaiting>(host_, *comms_, *send);
    // Loading alone fills in the estimate, so the window need not be shown modally.
    waiting->Load();
    EXPECT_EQ(waiting->lblEstimate->Caption(),
              serial ? "Transfer will take about 2 seconds." : "Transfer will take about 1 seconds.");
  }
}

TEST_F(WaitWindowTest, ADownloadUnderTheWindowStoresItsTimePerPointAndKeepsTheParameters) {
  SimInstrument sim("81470A");
  Connect(sim.Address());
  std::vector<LONG> points(8000);
  for (size_t i = 0; i < points.size(); ++i)
    points[i] = static_cast<LONG>(std::lround(2147483647.0 * std::sin(0.01 * static_cast<double>(i))));
  // Both ends of the range are forced in, because the sampled sine need not reach them exactly.
  points[0] = 2147483647;
  points[1] = -2147483647;
  FakeDocument& document = OpenDocument(points);
  document.name = "SHAPE1";
  document.frequency = 5000;
  document.amplitude = 2;
  document.offset = 0.5;
  // The transfer appears to take 4000 ms, which over 8000 points makes the 0.5 ms per point
  // expected below.
  Clock({1000, 5000});

  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& d = FormAs<frmSendWaveform>(r);
    EXPECT_EQ(d.txtName->Text(), "SHAPE1");
    EXPECT_EQ(d.txtSendWaveform[0]->Text(), "5.0000000");
    EXPECT_TRUE(d.cmdSend->Enabled());
    d.optNonVolatile->SetValue(true);
    d.cmdSend->Click();
    EXPECT_EQ(Entries(*d.lstWaveforms).back(), "SHAPE1") << "the new waveform is listed";
    d.cmdClose->Click();
    return 1;
  });
  // Queued second because the wait window opens inside the send dialog's cmdSend click. The first
  // answer is still running when this one is used.
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& w = FormAs<frmWaiting>(r);
    EXPECT_EQ(w.lblEstimate->Caption(), "Transfer may take a few minutes.  Please wait.");
    // The click returns when the transfer is over, so the window must already be hidden and its
    // animation stopped.
    w.cmdOK->Click();
    EXPECT_FALSE(w.Visible());
    EXPECT_FALSE(w.AniWaiting->IsPlaying());
    return 1;
  });
  EXPECT_EQ(comms_->ShowSendWaveform(), S_OK);
  EXPECT_EQ(answerer_->pending(), 0u);

  EXPECT_EQ(to_utf8(GetSetting(kApp, u"Properties", u"GPIB XFER Time", u"none")), "0.5");
  // A socket transfer must leave the serial time untouched.
  EXPECT_EQ(to_utf8(GetSetting(kApp, u"Properties", u"ASRL XFER Time", u"none")), "none");
  std::vector<std::int16_t> codes;
  // Full scale of the 32-bit points maps to 2047, so 2147483647 becomes 2047 and -2147483647
  // becomes -2047. The factor 2047.0 makes the product a double, which keeps it from overflowing a
  // LONG.
  for (LONG p : points) codes.push_back(static_cast<std::int16_t>(std::nearbyint(p * 2047.0 / 2147483648.0)));
  EXPECT_EQ(GeneratorOf(sim.Device()).Waveform("SHAPE1"), codes);
  EXPECT_EQ(document.name, "SHAPE1");
  EXPECT_DOUBLE_EQ(document.frequency, 5000);
  EXPECT_TRUE(host_.reports.empty());
}

TEST_F(WaitWindowTest, ANameInUseSendsNothingAndVolatileMemoryIgnoresTheNameBox) {
  SimInstrument sim("81430A");
  Connect(sim.Address());
  Store("USED");
  FakeDocument& document = OpenDocument(std::vector<LONG>(16, 1 << 20));
  struct Case {
    bool volatileMemory;
    const char* name;
    const char* report;
    const char* stored;
  };
  // The first case is refused because USED is already stored. The second has a free name in the
  // box, but the data must go to VOLATILE.
  for (const Case& c : {Case{false, "USED", "Communications.SendWaveform(dlg):1109", nullptr},
                        Case{true, "OTHER", nullptr, "VOLATILE"}}) {
    SCOPED_TRACE(c.name);
    host_.reports.clear();
    auto send = NewForm<frmSendWaveform>(host_, *comms_);
    send->Load();
    if (!c.volatileMemory) send->optNonVolatile->SetValue(true);
    send->txtName->SetText(c.name);
    // Empties the log so that the checks below see only what this pass sends.
    GeneratorOf(sim.Device()).ClearReceived();
    auto waiting = NewForm<frmWaiting>(host_, *comms_, *send);
    waiting->Load();
    waiting->cmdOK->Click();
    const Messages sent = sim.Received();
    const bool downloaded = std::any_of(sent.begin(), sent.end(), [](const std::string& m) { return m.rfind(":DATA:DAC", 0) == 0; });
    EXPECT_EQ(downloaded, c.stored != nullptr);
    if (c.stored) EXPECT_EQ(GeneratorOf(sim.Device()).Waveform(c.stored).size(), 16u);
    if (c.report)
      EXPECT_EQ(Locations(), std::vector<std::string>{c.report});
    else
      EXPECT_TRUE(host_.reports.empty());
    // Holds for the refused send as well: the document takes over the text even when no points
    // were downloaded.
    EXPECT_EQ(document.name, c.name) << "the document keeps the name box's text";
    // The error queue was read either way.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "SYSTem:ERRor?");
  }
  // The name typed for volatile memory must not have created a waveform of its own.
  EXPECT_FALSE(GeneratorOf(sim.Device()).Waveform("OTHER").size());
}

}  // namespace

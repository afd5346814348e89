// The set-up form and the acquisition driver together, against simulated oscilloscopes over
// loopback: what the form shows, which instruments and modes it refuses, the point lists it
// offers, its OK and Cancel, and what the driver then reads.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsetup.h"
#include "instrument_sim/scope_model.h"
#include "plugin_env.h"
#include "sim_scope.h"
#include "wave_form_module.h"

using namespace vlr::forms;

namespace {

// Anything but an array of VT_I2 gives an empty vector, so a request that delivered nothing shows
// up as a wrong size in the caller's check.
std::vector<SHORT> Codes(const VARIANT& v) {
  std::vector<SHORT> out;
  if (v.vt != (VT_ARRAY | VT_I2)) return out;
  // These bounds make an empty loop if the calls below fail to set them.
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(v.parray, 1, &lo);
  SafeArrayGetUBound(v.parray, 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    SHORT s = 0;
    SafeArrayGetElement(v.parray, &i, &s);
    out.push_back(s);
  }
  return out;
}

std::vector<std::string> Entries(Form& form) {
  auto& list = ControlOf<ComboBox>(form, "cboPoints");
  std::vector<std::string> out;
  for (int i = 0; i < list.ListCount(); ++i) out.push_back(list.List(i));
  return out;
}

// The click is delivered before this returns, so a test can look at the form's reaction on its
// next line.
void Press(Form& form, const std::string& button) { QTest::mouseClick(form.Controls()(button).widget(), Qt::LeftButton); }

// Sends set-up commands to the simulated instrument and forgets them.
void Prepare(SimScope& sim, const std::vector<std::string>& commands) {
  for (const std::string& c : commands) sim.Device().Write(c + "\n", true);
  (void)sim.Device().TakeOutput();
  // Otherwise the set-up commands would stand ahead of the plug-in's own in Received, and checks
  // by position or count would be off.
  sim.Device().ClearReceived();
}

class SetupForm : public PlugInTest {
 protected:
  // Runs a whole request, form and message boxes included, before it returns. The answers
  // therefore have to be queued on answerer_ first, in the order in which the dialogs come up.
  void Run() { MWaveFormModule::RunGetWaveform(&wform, &time); }
  std::string Text(LONG id) { return MLocaleGen::resString(id); }
  // Recognisable starting values: a request that delivers nothing must leave the VT_I4 here and
  // the 0.5 below, which is how the tests tell untouched outputs from written ones.
  CComVariant wform{LONG(7)};
  double time = 0.5;
};

TEST_F(SetupForm, WithNoAddressStoredItOpensOnTheAddressTabAndCancelLeavesEverything) {
  for (const PlugInFamily* family : {&FirstFamily(), &SecondFamily()}) {
    ASSERT_NO_FATAL_FAILURE(UseFamily(*family));
    MGlobal::SetScopeAddress("");
    // The journal grows over the whole test, so the first family's pause would otherwise be
    // counted for the second.
    pauses.clear();
    answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
      Form& form = FormOf(r);
      EXPECT_EQ(form.Caption(), Text(family->setup_caption));
      EXPECT_EQ(ControlOf<TabbedDialog>(form, "SSTab1").Tab(), 1);
      EXPECT_EQ(ControlOf<TabbedDialog>(form, "SSTab1").TabCaption(1), Text(501));
      EXPECT_EQ(ControlOf<TextBox>(form, "txtAddress").Text(), Text(509));
      EXPECT_EQ(ControlOf<TextBox>(form, "txtShowAddr").Text(), Text(509));
      EXPECT_EQ(ControlOf<CommandButton>(form, "cmdOK").Caption(), Text(200));
      Press(form, "cmdCancel");
      // The button pressed decides the outcome, not this value: the result code below is still
      // kResultNotCompleted.
      return IDOK;
    });
    Run();
    // Shows that the form really came up. If it had not, the expectations inside the queued answer
    // would have been skipped without a failure.
    EXPECT_EQ(answerer_->pending(), 0u);
    EXPECT_TRUE(answerer_->boxes.empty());
    EXPECT_EQ(MGlobal::resultCode(), kResultNotCompleted);
    EXPECT_EQ(wform.vt, VT_I4);
    EXPECT_EQ(time, 0.5);
    // Only the first family waits before its mode check, device or not.
    EXPECT_EQ(pauses, family->kind == ScopeFamily::First ? std::vector<int>{1000} : std::vector<int>{});
  }
}

// The list depends on the model and on what is switched on. The 72642A loses its 2000 entry once
// CHAN2 is on view, and the 72685D with DIG0 on stops at 500, while the 72685A given the same
// command keeps all five entries and is not asked about digital channels.
TEST_F(SetupForm, FirstFamilyOffersThePointListOfTheModelAndItsChannels) {
  struct Case {
    const char* model;
    std::vector<std::string> setup;
    // Zero-based position in the list, as kept from an earlier request; chosen_index is the one
    // the form settles on.
    LONG stored_index;
    std::vector<std::string> entries;
    LONG chosen_index;
    int channel_queries;
    bool digital_queried;
  };
  const Case cases[] = {
      {"72642A", {}, 0, {"100", "250", "500", "1000", "2000"}, 0, 4, false},
      {"72642A", {":VIEW CHAN2"}, 3, {"100", "250", "500", "1000"}, 3, 4, false},
      {"72685D", {":DIG0:DISP ON"}, 0, {"100", "250", "500"}, 0, 2, true},
      {"72685A", {":DIG0:DISP ON"}, 4, {"100", "250", "500", "1000", "2000"}, 4, 2, false},
      // A stored index beyond the list selects its last entry.
      {"72655B", {}, 7, {"250", "1000"}, 1, 2, false},
  };
  ASSERT_NO_FATAL_FAILURE(UseFamily(FirstFamily()));
  for (const Case& c : cases) {
    SimScope sim(c.model);
    Prepare(sim, c.setup);
    MGlobal::SetScopeAddress(sim.Address());
    MGlobal::SetScopeChannel(1);
    MGlobal::SetPointsIndex(c.stored_index);
    answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
      Form& form = FormOf(r);
      EXPECT_EQ(ControlOf<TabbedDialog>(form, "SSTab1").Tab(), 0) << c.model;
      EXPECT_EQ(Entries(form), c.entries) << c.model;
      EXPECT_EQ(ControlOf<ComboBox>(form, "cboPoints").ListIndex(), c.chosen_index) << c.model;
      EXPECT_EQ(ControlOf<TextBox>(form, "txtShowAddr").Text(), sim.Address());
      Press(form, "cmdOK");
      return IDOK;
    });
    Run();
    EXPECT_EQ(answerer_->pending(), 0u);
    EXPECT_EQ(MGlobal::resultCode(), kResultSuccess) << c.model;
    // The corrected index is stored back: in the last case 7 goes in and 1 comes out.
    EXPECT_EQ(MGlobal::pointsIndex(), c.chosen_index);
    // Ties the list to the data. In the second case index 3 is the entry "1000", so numPoints must
    // be 1000 and the waveform must hold 1000 codes.
    const LONG points = std::stol(c.entries[static_cast<size_t>(c.chosen_index)]);
    EXPECT_EQ(MGlobal::numPoints(), points);
    EXPECT_EQ(Codes(wform).size(), static_cast<size_t>(points)) << c.model;
    const std::vector<std::string> got = sim.Received(0);
    int channel_queries = 0;
    bool digital = false;
    for (const std::string& m : got) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // The digital query is sent without the leading colon and the channel query with it, so the
      // two prefixes differ in that too.
      if (m.rfind(":STAT? CHAN", 0) == 0) ++channel_queries;
      if (m.rfind("STAT? DIG", 0) == 0) digital = true;
    }
    EXPECT_EQ(channel_queries, c.channel_queries) << c.model;
    EXPECT_EQ(digital, c.digital_queried) << c.model;
    EXPECT_TRUE(answerer_->boxes.empty()) << c.model;
  }
}

TEST_F(SetupForm, FirstFamilyReadsTheChannelAndScalesTheSamplesAroundTheYReference) {
  ASSERT_NO_FATAL_FAILURE(UseFamily(FirstFamily()));
  SimScope sim("72642A");
  MGlobal::SetScopeAddress(sim.Address());
  MGlobal::SetScopeChannel(1);
  // Entry 1 of this model's list is 250, which is where the points command and the 250 codes below
  // come from.
  MGlobal::SetPointsIndex(1);
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& form = FormOf(r);
    // Typed over the stored channel 1, so both the source command and the stored channel must
    // become 2.
    ControlOf<TextBox>(form, "txtChannel").SetText("2");
    // The box adds the ":digitize chan2" command between choosing the source and reading the
    // preamble.
    ControlOf<CheckBox>(form, "chkDigitize").SetValue(vbChecked);
    Press(form, "cmdOK");
    return IDOK;
  });
  Run();
  ASSERT_EQ(MGlobal::resultCode(), kResultSuccess);
  const std::vector<std::string> expected = {
      "*IDN?", ":acq:TYPE?", ":STAT? CHAN1", ":STAT? CHAN2", ":STAT? CHAN3", ":STAT? CHAN4",
      "waveform:points 250", "waveform:source Channel2", ":digitize chan2", "waveform:preamble?",
      "waveform:format byte", "waveform:data?"};
  // The whole conversation is compared, so a command added, dropped or moved in the driver fails
  // here.
  EXPECT_EQ(sim.Received(expected.size()), expected);
  EXPECT_EQ(pauses, (std::vector<int>{1000, 500}));
  EXPECT_EQ(MGlobal::scopeChannel(), 2);
  // The instrument's record, scaled by 32767/127 around its Y reference of 128.
  const auto& scope = dynamic_cast<vlr::isim::ScopeModel&>(sim.Device());
  const std::vector<int> raw = scope.Record();
  const std::vector<SHORT> got = Codes(wform);
  ASSERT_EQ(got.size(), 250u);
  ASSERT_EQ(raw.size(), 250u);
  // Raw 128 gives 0 and raw 255 gives 127 * 32767 / 127 = 32767. Rounding matters: raw 192 gives
  // 16512.504, which must arrive as 16513 where truncation would leave 16512.
  for (size_t i = 0; i < raw.size(); ++i)
    ASSERT_EQ(got[i], static_cast<SHORT>(std::nearbyint((raw[i] - 128) * 32767.0 / 127.0))) << i;
  // Guards the loop above, which a flat record lying on the reference would also pass.
  EXPECT_NE(got[62], 0);  // a sine, a quarter of the range high
  // The time runs from the first sample to the last, so 250 points span 249 increments.
  EXPECT_DOUBLE_EQ(time, 249 * scope.XIncrement());
}

TEST_F(SetupForm, AChannelThatIsNoNumberKeepsTheStoredOne) {
  struct Case {
    const PlugInFamily* family;
    const char* model;
    const char* source;  // the source command the acquisition sends
  };
  const Case cases[] = {
      {&FirstFamily(), "72642A", "waveform:source Channel2"},
      {&SecondFamily(), "72850A", "waveform:source Channel2"},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(UseFamily(*c.family));
    SimScope sim(c.model);
    MGlobal::SetScopeAddress(sim.Address());
    // With 2 stored, a fall-back to channel 0 or 1 would show in both the state and the source
    // command.
    MGlobal::SetScopeChannel(2);
    answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
      Form& form = FormOf(r);
      ControlOf<TextBox>(form, "txtChannel").SetText("two");
      Press(form, "cmdOK");
      return IDOK;
    });
    Run();
    EXPECT_EQ(answerer_->pending(), 0u);
    EXPECT_EQ(MGlobal::resultCode(), kResultSuccess) << c.model;
    EXPECT_EQ(MGlobal::scopeChannel(), 2) << c.model;
    const std::vector<std::string> got = sim.Received(0);
    // Looked for anywhere in the conversation, as the two families send different commands around
    // it.
    EXPECT_NE(std::find(got.begin(), got.end(), c.source), got.end()) << c.model;
  }
}

// The simulated model stays the same and the identification text alone varies. Maker and model
// both count: OTHERCO is refused with a model that is otherwise taken, and VELORIN is refused with
// 81470A. Text without commas is an ordinary refusal in the first family but ends the request in
// the second.
TEST_F(SetupForm, TheIdentificationDecidesWhetherTheInstrumentIsTaken) {
  struct Case {
    const PlugInFamily* family;
    const char* identification;
    bool accepted;
    bool failure_message;  // the second family's unreadable identification ends the request
  };
  const Case cases[] = {
      {&FirstFamily(), "TORVALE-MERIDON,72642A,1,1.0", true, false},
      {&FirstFamily(), "VELORIN,72850A,1,1.0", false, false},
      {&FirstFamily(), "OTHERCO,72642A,1,1.0", false, false},
      {&FirstFamily(), "VELORIN 72642A", false, false},
      {&SecondFamily(), "VELORIN,72642A,1,1.0", true, false},
      {&SecondFamily(), "VELORIN,81470A,1,1.0", false, false},
      {&SecondFamily(), "VELORIN 72850A", false, true},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(UseFamily(*c.family));
    // Boxes pile up over the cases, and the count of exactly one below is meant for each case
    // alone.
    answerer_->boxes.clear();
    SimScope sim("72642A", c.identification);
    MGlobal::SetScopeAddress(sim.Address());
    MGlobal::SetScopeChannel(1);
    // A refusal is told at load, before the form is on show.
    if (!c.accepted) answerer_->ThenButton(IDOK);
    // With an unreadable identification the second family shows no form, so an answer queued for
    // one would be left over and fail the pending check.
    if (!c.failure_message) {
      answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
        Form& form = FormOf(r);
        // An accepted instrument opens the form on tab 0 with its address; a refused one leads to
        // the address tab with text 509 in place of the address.
        EXPECT_EQ(ControlOf<TabbedDialog>(form, "SSTab1").Tab(), c.accepted ? 0 : 1) << c.identification;
        EXPECT_EQ(ControlOf<TextBox>(form, "txtShowAddr").Text(), c.accepted ? sim.Address() : Text(509));
        Press(form, "cmdCancel");
        return IDOK;
      });
    }
    Run();
    std::vector<std::string> boxes = BoxTexts();
    if (c.accepted) {
      EXPECT_TRUE(boxes.empty()) << c.identification;
      EXPECT_EQ(MGlobal::scopeAddress(), sim.Address());
    } else {
      // An assertion, because the lines below index the first box.
      ASSERT_EQ(boxes.size(), 1u) << c.identification;
      // The + binds tighter than the conditional, so the address is appended to text 510 alone and
      // text 508 stands by itself.
      EXPECT_EQ(boxes[0], c.failure_message ? Text(508) : Text(510) + " " + sim.Address()) << c.identification;
      EXPECT_EQ(answerer_->boxes[0].caption, c.family->library);
      EXPECT_EQ(answerer_->boxes[0].style, static_cast<UINT>(MB_OK));
      if (!c.failure_message) {
        // A refusal also replaces the stored address by text 509.
        EXPECT_EQ(MGlobal::scopeAddress(), Text(509));
      }
    }
    EXPECT_EQ(answerer_->pending(), 0u);
    // This holds for accepted instruments as well, since their form is left by Cancel.
    EXPECT_EQ(MGlobal::resultCode(), kResultNotCompleted);
  }
}

// The form closes itself while loading, so a message box is the one dialog to answer. The text
// depends on the model as well as the mode: in the first family averaging gives 511 on the 72662A
// and 512 on the 72642A.
TEST_F(SetupForm, AnInstrumentOutOfNormalAcquisitionClosesTheFormWithItsMessage) {
  struct Case {
    const PlugInFamily* family;
    const char* model;
    LONG text;
  };
  const Case cases[] = {
      {&FirstFamily(), "72662A", 511},
      {&FirstFamily(), "72642A", 512},
      {&SecondFamily(), "72850A", 512},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(UseFamily(*c.family));
    answerer_->boxes.clear();
    SimScope sim(c.model);
    // Puts the instrument into averaging before the plug-in connects, and clears the log so that
    // the identification query is message 0 below.
    Prepare(sim, {":ACQ:TYPE AVER"});
    MGlobal::SetScopeAddress(sim.Address());
    answerer_->ThenButton(IDOK);
    Run();
    EXPECT_EQ(answerer_->pending(), 0u);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{Text(c.text)}) << c.model;
    EXPECT_EQ(MGlobal::resultCode(), kResultNotCompleted);
    EXPECT_EQ(wform.vt, VT_I4);
    const std::vector<std::string> got = sim.Received(2);
    ASSERT_EQ(got.size(), 2u) << c.model;
    // The families ask for the mode with different queries, but both do so straight after the
    // identification.
    EXPECT_EQ(got[1], c.family->kind == ScopeFamily::First ? ":acq:TYPE?" : ":WAV:TYPE?");
  }
}

TEST_F(SetupForm, AnInstrumentThatStopsAnsweringAtTheModeCheckIsTreatedAsRefused) {
  for (const PlugInFamily* family : {&FirstFamily(), &SecondFamily()}) {
    ASSERT_NO_FATAL_FAILURE(UseFamily(*family));
    vlr::isim::Faults faults;
    faults.drop_after = 1;  // the identification is the last message answered
    SimScope sim("72662A", {}, faults);
    MGlobal::SetScopeAddress(sim.Address());
    MGlobal::SetScopeChannel(3);
    // The first family's failed query reads as another mode; the second family's is an error
    // the form takes as a refusal: it stays open on the address tab.
    if (family->kind == ScopeFamily::First) {
      answerer_->ThenButton(IDOK);
    } else {
      answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
        Form& form = FormOf(r);
        EXPECT_EQ(ControlOf<TabbedDialog>(form, "SSTab1").Tab(), 1);
        EXPECT_EQ(ControlOf<TextBox>(form, "txtAddress").Text(), Text(509));
        // The stored channel 3 does not reach the form after this failure.
        EXPECT_EQ(ControlOf<TextBox>(form, "txtChannel").Text(), "0");
        Press(form, "cmdCancel");
        return IDOK;
      });
    }
    // Empties the record of boxes shown; the answers queued above stay queued, as the pending
    // check after the run confirms.
    answerer_->boxes.clear();
    Run();
    EXPECT_EQ(answerer_->pending(), 0u);
    EXPECT_EQ(BoxTexts(), family->kind == ScopeFamily::First ? std::vector<std::string>{Text(511)}
                                                             : std::vector<std::string>{});
    EXPECT_EQ(MGlobal::resultCode(), kResultNotCompleted);
  }
}

// One showing of the form goes through a failed OK and then a good one, which proves that the
// failure leaves the form usable and that the address is read again at each OK.
TEST_F(SetupForm, OkOpensATypedAddressAndStaysOpenWhenNothingAnswersThere) {
  ASSERT_NO_FATAL_FAILURE(UseFamily(FirstFamily()));
  SimScope sim("72642A");
  MGlobal::SetScopeAddress("");
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& form = FormOf(r);
    auto& address = ControlOf<TextBox>(form, "txtAddress");
    address.SetText(ClosedLanAddress());
    Press(form, "cmdOK");
    EXPECT_TRUE(form.Visible()) << "no instrument: the form stays";
    address.SetText(sim.Address());
    Press(form, "cmdOK");
    EXPECT_FALSE(form.Visible());
    return IDOK;
  });
  // Queued after the form's answer although the box comes up while that answer is still running:
  // the form is the first dialog to ask.
  answerer_->ThenButton(IDOK);
  Run();
  EXPECT_EQ(answerer_->pending(), 0u);
  // This message is a fixed text and does not come from the locale's resources.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Unable to communicate with instrument"});
  EXPECT_EQ(MGlobal::resultCode(), kResultSuccess);
  EXPECT_EQ(MGlobal::scopeAddress(), sim.Address());
  // The test sets no points index, and 100 is the first entry of this model's list.
  EXPECT_EQ(Codes(wform).size(), 100u);
  EXPECT_EQ(sim.Received(1).front(), "*IDN?");
}

TEST_F(SetupForm, LeavingTheAddressTabOpensATypedAddressInTheFirstFamilyOnly) {
  for (const PlugInFamily* family : {&FirstFamily(), &SecondFamily()}) {
    ASSERT_NO_FATAL_FAILURE(UseFamily(*family));
    const bool first = family->kind == ScopeFamily::First;
    SimScope sim("72642A");
    MGlobal::SetScopeAddress("");
    answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
      Form& form = FormOf(r);
      auto& tabs = ControlOf<TabbedDialog>(form, "SSTab1");
      EXPECT_EQ(tabs.Tab(), 1);
      ControlOf<TextBox>(form, "txtAddress").SetText(sim.Address());
      // Changing tabs is the whole trigger: in the first family the shown address changes and the
      // point list fills without a button being pressed.
      tabs.SetTab(0);
      EXPECT_EQ(ControlOf<TextBox>(form, "txtShowAddr").Text(), first ? sim.Address() : Text(509));
      if (first) {
        EXPECT_EQ(Entries(form).size(), 5u);
        Press(form, "cmdCancel");
      } else {
        // Without an instrument the second family's OK closes the form and reads nothing.
        Press(form, "cmdOK");
      }
      EXPECT_FALSE(form.Visible());
      return IDOK;
    });
    Run();
    EXPECT_EQ(answerer_->pending(), 0u);
    EXPECT_TRUE(answerer_->boxes.empty());
    // Both families end here, the first through Cancel and the second through an OK that had no
    // instrument.
    EXPECT_EQ(MGlobal::resultCode(), kResultNotCompleted);
    EXPECT_EQ(wform.vt, VT_I4);
    // Cancel does not take back the address opened by the tab change; the second family's typed
    // address was not stored at all.
    EXPECT_EQ(MGlobal::scopeAddress(), first ? sim.Address() : Text(509));
    const std::vector<std::string> got = sim.Received(first ? 1 : 0);
    // An empty log is turned into "" first, because front must not be called on an empty vector.
    EXPECT_EQ(got.empty() ? "" : got.front(), first ? "*IDN?" : "") << family->library;
  }
}

TEST_F(SetupForm, SecondFamilyReadsTheScreensPartOfTheRecord) {
  ASSERT_NO_FATAL_FAILURE(UseFamily(SecondFamily()));
  SimScope sim("72850A");
  MGlobal::SetScopeAddress(sim.Address());
  MGlobal::SetScopeChannel(2);
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& form = FormOf(r);
    EXPECT_EQ(ControlOf<TextBox>(form, "txtChannel").Text(), "2");
    ControlOf<TextBox>(form, "txtChannel").SetText("1");
    Press(form, "cmdOK");
    return IDOK;
  });
  Run();
  ASSERT_EQ(MGlobal::resultCode(), kResultSuccess);
  EXPECT_EQ(MGlobal::scopeChannel(), 1);
  const auto& scope = dynamic_cast<vlr::isim::ScopeModel&>(sim.Device());
  // The instrument runs on its own thread and :run brings no reply, so the plug-in can be finished
  // before the command arrives. Waiting for it makes the next check dependable.
  EXPECT_EQ(sim.WaitFor(":run"), ":run");
  EXPECT_TRUE(scope.Running()) << ":run follows a good read";
  // A 4000-point record over twice the screen: the screen is points 1000 to 3000. The
  // vertical centre is code 0 and half a screen is range / yinc / 2 = 32768 codes.
  const std::vector<int> raw = scope.Record();
  ASSERT_EQ(raw.size(), 4000u);
  const std::vector<SHORT> got = Codes(wform);
  ASSERT_EQ(got.size(), 2001u);
  // Half a screen, 32768 codes, is mapped to 32767, so the extreme code -32768 arrives as -32767.
  // Small codes are unchanged after rounding, while 20000 gives 19999.39 and arrives as 19999.
  const double scale = 32767.0 / 32768.0;
  // The last k is 2000, which reads raw point 3000; both ends of the screen are included, hence
  // 2001 codes.
  for (size_t k = 0; k < got.size(); ++k)
    ASSERT_EQ(got[k], static_cast<SHORT>(std::nearbyint(raw[1000 + k] * scale))) << k;
  // 2001 points span 2000 increments.
  EXPECT_DOUBLE_EQ(time, 2000 * scope.XIncrement());
  const std::vector<std::string> got_commands = sim.Received(0);
  ASSERT_GE(got_commands.size(), 2u);
  EXPECT_EQ(got_commands[0], "*IDN?");
  EXPECT_EQ(got_commands[1], ":WAV:TYPE?");
}

TEST_F(SetupForm, ATimeOutOnTheDataShowsTheFailureMessage) {
  ASSERT_NO_FATAL_FAILURE(UseFamily(FirstFamily()));
  vlr::isim::Faults faults;
  faults.no_reply = true;
  // The fault is named in the short form, while the driver sends the query as waveform:data?.
  // Everything before it is answered, so the form loads and OK gets as far as the read.
  faults.only = ":WAV:DATA?";
  SimScope sim("72642A", {}, faults);
  MGlobal::SetScopeAddress(sim.Address());
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    Press(FormOf(r), "cmdOK");
    return IDOK;
  });
  answerer_->ThenButton(IDOK);
  Run();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{Text(508)});
  EXPECT_EQ(MGlobal::resultCode(), kResultNotCompleted);
  // The preamble was answered before the data failed, yet neither output may change: a request
  // delivers both or nothing.
  EXPECT_EQ(wform.vt, VT_I4);
  EXPECT_EQ(time, 0.5);
}

TEST_F(SetupForm, ALanguageWhoseFontIsMissingEndsTheRequestWithItsOwnMessageOnly) {
  // Must come before openlang(49), which needs the fixture's country to be registered.
  ASSERT_NO_FATAL_FAILURE(RegisterModule("vlr_locale_fixture.so"));
  ASSERT_NO_FATAL_FAILURE(UseFamily(SecondFamily()));
  // The fixture's country 49 asks for a face installed nowhere.
  MGlobal::SetLangCountry(49);
  ASSERT_TRUE(MLocaleGen::openlang(49));
  MGlobal::SetScopeAddress("");
  // One box is the only dialog expected; the form must not come up.
  answerer_->ThenButton(IDOK);
  Run();
  EXPECT_EQ(answerer_->pending(), 0u);
  // The comparison is exact, so the trailing blanks are part of the text.
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"ERROR: could not get correct language component    "});
  EXPECT_EQ(MGlobal::resultCode(), kResultNotCompleted);
}

}  // namespace

// The instrument communications dialog and the console logic behind it: the state display,
// connecting from the address box, command output with its history, replies, device clear and
// the common commands, each failure in its own box.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

#include "answerer.h"
#include "control_errors.h"
#include "fake_session.h"
#include "instrument_comm_mod.h"
#include "io_control_fixture.h"
#include "standard_controls.h"

namespace {

using namespace vlr::forms;
using Step = sim::ScriptedListener::Step;

// The cast is unchecked, so T must be the control's real type under that name.
template <class T>
T& Get(Form& f, const char* name) {
  return static_cast<T&>(f.Controls()(name));
}
// The click handler runs before this returns, so a test can read its effects on the next line.
void Press(Form& f, const char* name) { Get<CommandButton>(f, name).SetValue(true); }
// Copies the entries in list order, which the dialog keeps newest first.
std::vector<std::string> History(Form& f) {
  auto& combo = Get<ComboBox>(f, "CommandCombo");
  std::vector<std::string> h;
  for (int i = 0; i < combo.ListCount(); ++i) h.push_back(combo.List(i));
  return h;
}

// Runs the communications dialog against a simulated instrument or a fake session. A test queues
// its message box answers first and then calls Run(), which puts the dialog's own step ahead of
// them. The drive function works the form while the control's modal call is still open, and the
// boxes it provokes consume the remaining steps. Requests are recorded in the shared answerer, so
// they can still be checked after the dialog has closed.
class CommDialogTest : public IoControlTest {
 protected:
  // Shows the dialog, runs `drive` on it, then closes it with its Close button.
  void Run(std::function<void(Form&)> drive, IVlrIOSession* hand_in = nullptr) {
    // The dialog is the first request; the boxes the test scripted come up inside it.
    answerer->OnForm([&](Form& dlg) {
      drive(dlg);
      // A drive function that has closed the form itself must not press a button on it again.
      if (dlg.Loaded()) Press(dlg, "Command1");
      EXPECT_FALSE(dlg.Loaded());
    });
    // OnForm() appends, but the dialog is requested before the boxes that come up inside it.
    // Rotating the reversed range by one moves the last step to the front: box, box, form becomes
    // form, box, box.
    std::rotate(answerer->steps.rbegin(), answerer->steps.rbegin() + 1, answerer->steps.rend());
    vlr::win::ScopedModalAnswerer scope(answerer);
    // The method takes a pointer to a session pointer, so the argument needs an address of its
    // own. A null outer pointer leaves the dialog with the session the control already holds.
    IVlrIOSession* given = hand_in;
    EXPECT_EQ(control->ShowInstrumentCommDialog(hand_in ? &given : nullptr), S_OK) << TakeError().description;
  }
  // Kept in the fixture so that steps can be queued before Run() and the boxes read after it.
  std::shared_ptr<ScriptedAnswerer> answerer = std::make_shared<ScriptedAnswerer>();
};

TEST_F(CommDialogTest, AConnectedControlShowsTheConnectedStateAndStaysConnected) {
  Instrument(13, {});
  ASSERT_EQ(Connect("GPIB0::13::INSTR"), S_OK);
  Run([&](Form& dlg) {
    EXPECT_EQ(dlg.Caption(), "Instrument Communications");
    EXPECT_EQ(Get<TextBox>(dlg, "txtAddress").Text(), "GPIB0::13::INSTR");
    EXPECT_EQ(Get<Label>(dlg, "CommMessage").Caption(), "Connected");
    EXPECT_TRUE(Get<Shape>(dlg, "ConnectImage").Visible());
    EXPECT_FALSE(Get<Shape>(dlg, "DisconnectImage").Visible());
    EXPECT_TRUE(Get<CommandButton>(dlg, "DisconnectBtn").Enabled());
    EXPECT_FALSE(Get<CommandButton>(dlg, "ConnectBtn").Enabled());
    EXPECT_EQ(Get<Label>(dlg, "Label3").Caption(), "&Address:");
  });
  EXPECT_TRUE(Connected());
  EXPECT_TRUE(events.disconnects.empty());
}

// The first edit finds an open session, closes it and reports the old address. The second finds
// none and only stores its text, so the event count stays at 1 while Address still follows the
// box.
TEST_F(CommDialogTest, EditingTheAddressDisconnectsOnceAndKeepsAddressEqualToTheBox) {
  Instrument(14, {});
  ASSERT_EQ(Connect("GPIB0::14::INSTR"), S_OK);
  Run([&](Form& dlg) {
    auto& box = Get<TextBox>(dlg, "txtAddress");
    box.SetText("GPIB0::14::INSTR1");
    EXPECT_EQ(events.disconnects, std::vector<std::string>{"GPIB0::14::INSTR"});
    EXPECT_EQ(Get<Label>(dlg, "CommMessage").Caption(), "Not Connected");
    EXPECT_TRUE(Get<CommandButton>(dlg, "ConnectBtn").Enabled());
    box.SetText("GPIB0::14::INSTR12");
    EXPECT_EQ(events.disconnects.size(), 1u);
    EXPECT_EQ(Address(), "GPIB0::14::INSTR12");
  });
  EXPECT_FALSE(Connected());
}

TEST_F(CommDialogTest, CommandsEnterTheHistoryOnceAndRepliesAppendAfterALineBreak) {
  // Both spellings of the clear command are in the script because a repeated command is still
  // sent, even though the history leaves it out.
  auto i = Instrument(15, {{"*CLS", ""}, {"*cls", ""}, {"*ESE 1", ""}, {"*IDN?", "VELORIN,X,1,1\n"},
                           {"*RST", ""}, {"*STB?", "+0\n"}, {"SYST:ERR?", "+0,\"No error\"\n"}});
  // With no session held this only stores the address, so the first command that goes out has to
  // make the connection.
  ASSERT_EQ(control->put_Address(B("GPIB0::15::INSTR")), S_OK);
  answerer->OnBox();  // the empty command
  Run([&](Form& dlg) {
    EXPECT_EQ(Get<Label>(dlg, "CommMessage").Caption(), "Not Connected");
    Press(dlg, "OutputBtn");
    // The check must stop the step here, since the next lines index the first box.
    ASSERT_EQ(answerer->boxes.size(), 1u);
    EXPECT_EQ(answerer->boxes[0].caption, "Error");
    EXPECT_EQ(answerer->boxes[0].text, "No message in 'Command' field.");
    EXPECT_TRUE(History(dlg).empty());

    auto& combo = Get<ComboBox>(dlg, "CommandCombo");
    combo.SetText("*CLS");
    Press(dlg, "OutputBtn");
    EXPECT_EQ(combo.Text(), "");
    combo.SetText("*cls");
    // The Enter key in the command box sends like the Output button.
    QWidget* editor = combo.lineEdit() ? static_cast<QWidget*>(combo.lineEdit()) : static_cast<QWidget*>(&combo);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(editor, &press);
    EXPECT_EQ(combo.Text(), "");
    combo.SetText("*ESE 1");
    Press(dlg, "OutputBtn");
    // Three commands were sent but two entries remain: the second spelling matches the first
    // without regard to case, and the entry keeps the spelling typed first. The newest command is
    // on top.
    EXPECT_EQ(History(dlg), (std::vector<std::string>{"*ESE 1", "*CLS"}));

    Press(dlg, "IDNBTN");
    auto& results = Get<TextBox>(dlg, "ResultsBox");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The line break comes even before the first reply, when the box was still empty.
    EXPECT_EQ(results.Text().rfind("\r\nVELORIN,X,1,1", 0), 0u) << results.Text();
    Press(dlg, "RSTBtn");
    Press(dlg, "ReadSTBBtn");
    Press(dlg, "ErrBtn");
    // The buttons for common commands enter the history just as typed commands do.
    EXPECT_EQ(History(dlg), (std::vector<std::string>{"SYST:ERR?", "*STB?", "*RST", "*IDN?", "*ESE 1", "*CLS"}));
    const std::string text = results.Text();
    EXPECT_NE(text.find("VELORIN,X,1,1\r\n+0"), std::string::npos) << text;
    // The caret ends up behind the last reply.
    EXPECT_EQ(results.SelStart(), static_cast<int>(text.size()));
  });
  EXPECT_EQ(i->Problems(), "");
  // The box for the empty command is still the only one, so none of the real commands failed.
  EXPECT_EQ(answerer->boxes.size(), 1u);
}

TEST_F(CommDialogTest, SelfTestReadsUnderALongTimeOutAndPutsTheOldOneBack) {
  auto i = Instrument(16, {{"*TST?", "+0\n"}});
  ASSERT_EQ(Connect("GPIB0::16::INSTR"), S_OK);
  ASSERT_EQ(control->put_Timeout(CComVariant(static_cast<LONG>(300))), S_OK);
  Run([&](Form& dlg) {
    Press(dlg, "TSTBtn");
    EXPECT_NE(Get<TextBox>(dlg, "ResultsBox").Text().find("+0"), std::string::npos);
    // Asks the session itself rather than the control, whose own property would read 300 even if
    // the session had kept the long time-out.
    LONG t = 0;
    Session()->get_Timeout(&t);
    EXPECT_EQ(t, 300);
  });
  EXPECT_EQ(i->Problems(), "");
}

// A session whose reads fail: the self-test's long time-out is undone all the same.
class CSilentSession : public CFakeGpibSession {
 public:
  // The call is noted before it fails, so the test can place the failed read among the other
  // calls.
  HRESULT Enter(VARIANT*, BSTR) override {
    Note("Enter");
    return vlr::ioctl::RaiseError(E_FAIL, u"VlrIOUtils", u"no reply");
  }
};

// The read fails between the two time-out calls, so the final "Timeout 3000" shows that the
// restore does not depend on a reply. The failure then reaches the user as one box carrying the
// session's own error text.
TEST_F(CommDialogTest, AFailedSelfTestReadRestoresTheTimeOutAndShowsItsBox) {
  CSilentSession* silent = nullptr;
  CComPtr<IVlrIOSession> io = CFakeSession::Make(&silent);
  ASSERT_EQ(control->putref_IO(io), S_OK);
  answerer->OnBox();
  // Handing the session in already makes calls on it; these are dropped so that the list holds the
  // self-test's calls alone.
  silent->calls.clear();
  Run([&](Form& dlg) {
    Press(dlg, "TSTBtn");
    // The command was sent before the read failed, so it is in the history although no reply was
    // added.
    EXPECT_EQ(History(dlg), std::vector<std::string>{"*TST?"});
    EXPECT_EQ(Get<TextBox>(dlg, "ResultsBox").Text(), "");
  });
  EXPECT_EQ(silent->calls, (std::vector<std::string>{"Output", "Timeout 20000", "Enter", "Timeout 3000"}));
  ASSERT_EQ(answerer->boxes.size(), 1u);
  EXPECT_EQ(answerer->boxes[0].caption, "I/O Failure");
  EXPECT_EQ(answerer->boxes[0].text, "no reply");
  // Masking ignores the button flags but still tells icons apart: the exclamation icon is 0x30,
  // and the question icon's 0x20 would leave 0x20 and fail.
  EXPECT_EQ(answerer->boxes[0].style & MB_ICONEXCLAMATION, static_cast<UINT>(MB_ICONEXCLAMATION));
  EXPECT_EQ(answerer->boxes[0].help_file, "Vlr6261A.hlp");
  EXPECT_EQ(answerer->boxes[0].help_context, 750u);
}

// Follows one dialog through several connections. The disconnect events add up to three: the edit
// in lower case, the Disconnect button, and the edit to a board that does not exist. The last
// connect fails without adding one, because nothing was open any more.
TEST_F(CommDialogTest, ConnectFromTheBoxAndClearDeviceConnectingFirst) {
  auto i = Instrument(17, {});
  ASSERT_EQ(control->put_Address(B("GPIB0::17::INSTR")), S_OK);
  answerer->OnBox();  // the failed connect
  Run([&](Form& dlg) {
    Press(dlg, "ClearBtn");  // not connected: it connects to Address first
    EXPECT_EQ(i->Clears(), 1);
    EXPECT_TRUE(Connected());
    EXPECT_FALSE(Get<CommandButton>(dlg, "DisconnectBtn").Enabled()) << "only connect and find refresh the state";
    // Even a change of letter case counts as an edit here, unlike Connect(), which treats such an
    // address as the same one.
    Get<TextBox>(dlg, "txtAddress").SetText("gpib0::17::instr");  // disconnects: an edit while connected
    EXPECT_EQ(events.disconnects.size(), 1u);
    Press(dlg, "ConnectBtn");
    EXPECT_TRUE(Connected());
    EXPECT_EQ(Get<Label>(dlg, "CommMessage").Caption(), "Connected");
    // After a connect the box and the property must agree, whatever spelling was typed.
    EXPECT_EQ(Get<TextBox>(dlg, "txtAddress").Text(), Address());
    Press(dlg, "DisconnectBtn");
    EXPECT_FALSE(Connected());
    EXPECT_EQ(Get<Label>(dlg, "CommMessage").Caption(), "Not Connected");
    Press(dlg, "ConnectBtn");
    ASSERT_TRUE(Connected());
    Get<TextBox>(dlg, "txtAddress").SetText("GPIB7::1::INSTR");  // disconnects, stored
    EXPECT_EQ(events.disconnects.size(), 3u);
    EXPECT_EQ(Address(), "GPIB7::1::INSTR");
    Press(dlg, "ConnectBtn");
    EXPECT_FALSE(Connected());
    EXPECT_EQ(Get<Label>(dlg, "CommMessage").Caption(), "Not Connected") << "a failed connect changes no state";
  });
  ASSERT_EQ(answerer->boxes.size(), 1u);
  EXPECT_EQ(answerer->boxes[0].caption, "Failed to Connect");
  EXPECT_EQ(answerer->boxes[0].text, "Couldn't connect to GPIB7::1::INSTR");
}

TEST_F(CommDialogTest, ASessionHandedToTheDialogIsShownAndKeptOpen) {
  // The session held before is let go without closing it and without an event.
  Instrument(22, {});
  ASSERT_EQ(Connect("GPIB0::22::INSTR"), S_OK);
  // This reference keeps the old session alive after the control lets go of it, so its state can
  // be read at the end.
  CComPtr<IVlrIOSession> before = Session();
  CFakeGpibSession* fake = nullptr;
  CComPtr<IVlrIOSession> io = CFakeSession::Make(&fake);
  fake->address = "GPIB0::30::INSTR";
  Run([&](Form& dlg) {
    EXPECT_EQ(Get<TextBox>(dlg, "txtAddress").Text(), "GPIB0::30::INSTR");
    EXPECT_EQ(Get<Label>(dlg, "CommMessage").Caption(), "Connected");
  }, io);
  EXPECT_EQ(Session().get(), io.get());
  EXPECT_TRUE(Connected());
  EXPECT_TRUE(events.disconnects.empty());
  CComBSTR still;
  before->get_Address(&still);
  // A closed session reports an empty address, so the full address shows this one is still open.
  EXPECT_EQ(Text(still), "GPIB0::22::INSTR");
}

TEST_F(CommDialogTest, TheStateDisplayWithoutAResourceUsesItsOwnTexts) {
  Instrument(18, {});
  ASSERT_EQ(Connect("GPIB0::18::INSTR"), S_OK);
  Run([&](Form& dlg) {
    const vlr::ioctl::ScreenControls controls = vlr::ioctl::ScreenControls::OfForm(dlg);
    // Called directly with no resource object, on the real form's controls, because a dialog shown
    // by an initialized control would use the language's texts instead.
    vlr::ioctl::UpdateConnectionState(controls, nullptr, true);
    EXPECT_EQ(Get<Label>(dlg, "CommMessage").Caption(), "Communicating with Address:");
    vlr::ioctl::UpdateConnectionState(controls, nullptr, false);
    EXPECT_EQ(Get<Label>(dlg, "CommMessage").Caption(), "Connect to Address:");
    EXPECT_TRUE(Get<Shape>(dlg, "DisconnectImage").Visible());
  });
}

TEST_F(CommDialogTest, AnotherLanguageLocalizesTheDialog) {
  Register("vlr_io_control_fixture.so");
  ASSERT_EQ(control->put_CountryCode(33), S_OK);
  Run([&](Form& dlg) {
    EXPECT_EQ(dlg.Caption(), "Communications");
    EXPECT_EQ(Get<CommandButton>(dlg, "ConnectBtn").Caption(), "&Connecter");
    EXPECT_EQ(Get<Label>(dlg, "Label3").Caption(), "&Adresse :");
    EXPECT_EQ(Get<Label>(dlg, "CommMessage").Caption(), "Non connecté");
    EXPECT_EQ(Get<CommandButton>(dlg, "OutputBtn").Caption(), "&Output") << "an id the object lacks keeps its text";
  });
}

}  // namespace

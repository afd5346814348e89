// The find-address dialog over the discovery control: every identified instrument counts as
// supported, the control's own connect buttons are hidden, and choosing connects the I/O control.
#include <QApplication>
#include <QMouseEvent>

#include "modal.h"
#include "form.h"
#include "io_control_fixture.h"
#include "common_controls.h"
#include "standard_controls.h"

namespace {

using namespace vlr::forms;

// Searches the whole tree below root by Qt object name. The cast skips widgets that share the name
// but have another class; nullptr means that no match of type T exists.
template <class T>
T* PartOf(QWidget* root, const char* name) {
  for (QWidget* w : root->findChildren<QWidget*>(QString::fromUtf8(name)))
    if (T* t = dynamic_cast<T*>(w)) return t;
  return nullptr;
}

class FindAddressTest : public IoControlTest {
 protected:
  void SetUp() override {
    IoControlTest::SetUp();
    Register("VlrRS232.so");
    Register("VlrDiscovery.so");
    // Board 0, primary address 24: the instrument the tests look for as "GPIB0::24".
    ASSERT_TRUE(sim::Attach(0, 24, 0, std::make_shared<sim::IdnDevice>("OTHERCO,MODEL9,7,1.0")));
  }
  // Drives the dialog; the discovery control's wait windows (its scans) are taken off the screen,
  // and message boxes are kept.
  class Answerer : public vlr::win::ModalAnswerer {
   public:
    // Runs in place of the modal loop, so drive and console act on a live form while the control's
    // own call is still on the stack. Message boxes are answered with OK to let the control go on,
    // and 0 is returned for request kinds not handled here.
    LONG_PTR Answer(vlr::win::ModalRequest& r) override {
      if (r.kind == vlr::win::ModalKind::MessageBox) {
        boxes.push_back(static_cast<vlr::win::MessageBoxRequest&>(r));
        return IDOK;
      }
      if (r.kind != vlr::win::ModalKind::Form) return 0;
      Form& form = static_cast<FormRequest&>(r).form;
      if (form.Name() == "InstrumentConnectDlg") {
        ++dialogs;
        drive(form);
        // A press of Choose or Cancel has already unloaded the form; this closes it only when
        // drive left it open.
        if (form.Loaded()) form.Unload();
      } else if (form.Name() == "InstrumentCommunicationsDlg" && console) {
        console(form);
        if (form.Loaded()) form.Unload();
      } else {
        form.Hide();
      }
      return 1;
    }
    std::function<void(Form&)> drive, console;
    std::vector<vlr::win::MessageBoxRequest> boxes;
    int dialogs = 0;
  };
  // Usable once per test: the dialog count belongs to the fixture's answerer and is not reset, so
  // a second call would find 2 instead of 1.
  void Show(std::function<void(Form&)> drive) {
    answerer->drive = std::move(drive);
    vlr::win::ScopedModalAnswerer scope(answerer);
    EXPECT_EQ(control->ShowConnectDialog(), S_OK) << TakeError().description;
    EXPECT_EQ(answerer->dialogs, 1);
  }
  // Identifies the instrument found at the address and clicks its row.
  static void PickInstrument(QWidget* face, const std::string& address) {
    auto* addresses = PartOf<ListBox>(face, "availableAddressList");
    ASSERT_TRUE(addresses);
    // Matches by prefix and clears the selection of the other rows. "GPIB0::24" selects
    // "GPIB0::24::INSTR", but "GPIB0::2" would select it too, so pass the full primary address.
    for (int i = 0; i < addresses->ListCount(); ++i) addresses->SetSelected(i, addresses->List(i).find(address) == 0);
    PartOf<CommandButton>(face, "identifyInstrumentBtn")->click();
    auto* rows = PartOf<ListView>(face, "instrListView");
    ASSERT_TRUE(rows);
    // One selected address must give one row; the click below relies on it, as it goes to item 1,
    // the first in this 1-based collection.
    ASSERT_EQ(rows->ListItems().Count(), 1);
    EXPECT_TRUE(rows->ListItems()(1).Bold()) << "every make and model is supported";
    face->window()->resize(800, 500);
    const QPoint at = rows->visualItemRect(rows->ListItems()(1).widget()).center();
    // The events go straight to the viewport, because the item rectangle is in viewport
    // coordinates. The press lists the left button as held; the release names it as the cause but
    // lists none as held.
    QMouseEvent press(QEvent::MouseButtonPress, at, rows->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(rows->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, rows->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(rows->viewport(), &release);
  }
  // Shared with the scope that installs it, so the recorded boxes and counts can still be read
  // after the dialog has closed.
  std::shared_ptr<Answerer> answerer = std::make_shared<Answerer>();
};

TEST_F(FindAddressTest, AnyIdentifiedInstrumentCanBeChosenAndTheControlConnectsToIt) {
  ASSERT_EQ(Connect("GPIB0::24::INSTR"), S_OK);  // choosing the same instrument reconnects
  // An ASSERT that fails inside the lambda leaves only the lambda. The flag shows that the steps
  // ran as far as the press of the button.
  bool chose = false;
  Show([&](Form& dlg) {
    EXPECT_EQ(dlg.Caption(), "Find Address");
    auto& choose = static_cast<CommandButton&>(dlg.Controls()("ChooseBtn"));
    EXPECT_EQ(choose.Caption(), "&Set Instrument Address and Close");
    EXPECT_EQ(static_cast<CommandButton&>(dlg.Controls()("CancelBtn")).Caption(), "&Cancel");
    EXPECT_EQ(static_cast<CommandButton&>(dlg.Controls()("HelpBtn")).Caption(), "&Help");
    EXPECT_FALSE(choose.Enabled());
    QWidget* face = dlg.Controls()("IOSetting1").widget();
    auto* connect = PartOf<CommandButton>(face, "connectBtn");
    ASSERT_TRUE(connect);
    EXPECT_TRUE(connect->isHidden());

    PickInstrument(face, "GPIB0::24");
    EXPECT_TRUE(choose.Enabled());
    chose = true;
    // Setting the value to true presses the button, and its handler finishes before the call
    // returns, so the unloading can be checked on the next line.
    choose.SetValue(true);
    EXPECT_FALSE(dlg.Loaded());
  });
  EXPECT_TRUE(chose);
  // The control was connected beforehand, so the choice first ends that connection, with one
  // event, and then opens a new one to the same address.
  EXPECT_EQ(events.disconnects, std::vector<std::string>{"GPIB0::24::INSTR"});
  EXPECT_TRUE(Connected());
  EXPECT_EQ(Address(), "GPIB0::24::INSTR");
}

TEST_F(FindAddressTest, CancelLeavesTheControlAsItWas) {
  ASSERT_EQ(control->put_Address(B("GPIB0::9::INSTR")), S_OK);
  Show([&](Form& dlg) {
    auto& choose = static_cast<CommandButton&>(dlg.Controls()("ChooseBtn"));
    EXPECT_FALSE(choose.Enabled());
    static_cast<CommandButton&>(dlg.Controls()("CancelBtn")).SetValue(true);
    EXPECT_FALSE(dlg.Loaded());
  });
  EXPECT_EQ(Address(), "GPIB0::9::INSTR");
  // Setting an address opens no session, and neither does a cancelled dialog.
  EXPECT_FALSE(Session());
  EXPECT_TRUE(answerer->boxes.empty());
}

TEST_F(FindAddressTest, FindAddressInTheConsoleShowsTheChosenAddressWithoutDisconnectingForIt) {
  ASSERT_EQ(control->put_Address(B("GPIB0::9::INSTR")), S_OK);
  // Set directly and not through Show, since here the find-address dialog is opened from within
  // the console. The two callbacks nest: pressing DiscoverBtn runs drive to its end before the
  // console's checks go on.
  answerer->drive = [&](Form& dlg) {
    PickInstrument(dlg.Controls()("IOSetting1").widget(), "GPIB0::24");
    static_cast<CommandButton&>(dlg.Controls()("ChooseBtn")).SetValue(true);
  };
  answerer->console = [&](Form& console) {
    static_cast<CommandButton&>(console.Controls()("DiscoverBtn")).SetValue(true);
    EXPECT_EQ(static_cast<TextBox&>(console.Controls()("txtAddress")).Text(), "GPIB0::24::INSTR");
    EXPECT_EQ(static_cast<Label&>(console.Controls()("CommMessage")).Caption(), "Connected");
    EXPECT_TRUE(static_cast<CommandButton&>(console.Controls()("DisconnectBtn")).Enabled());
  };
  vlr::win::ScopedModalAnswerer scope(answerer);
  ASSERT_EQ(control->ShowInstrumentCommDialog(nullptr), S_OK) << TakeError().description;
  EXPECT_EQ(answerer->dialogs, 1);
  EXPECT_TRUE(Connected());
  // Address 9 was only set and never connected, so there is no connection to end when 24 takes its
  // place.
  EXPECT_TRUE(events.disconnects.empty());
  EXPECT_TRUE(answerer->boxes.empty());
}

}  // namespace

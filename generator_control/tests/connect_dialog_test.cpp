// ShowSearch and the main page's Discover through the connection dialog: the discovery control
// on it lists simulated instruments served on loopback ports, OK takes the address of the
// supported instrument picked, Cancel leaves everything as it was.
#include <QMouseEvent>
#include <QTest>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "atl_proppage.h"
#include "common_controls.h"
#include "controls.h"
#include "control_fixture.h"
#include "form.h"
#include "sim_instruments.h"
#include "standard_controls.h"

namespace {

// Answers message boxes with OK, hands the connection dialog to the test and lets every other
// form (the discovery control's wait window) take itself off the screen.
class DialogAnswerer : public vlr::win::ModalAnswerer {
 public:
  LONG_PTR Answer(vlr::win::ModalRequest& request) override {
    if (request.kind == vlr::win::ModalKind::MessageBox) {
      boxes.push_back(static_cast<vlr::win::MessageBoxRequest&>(request).text);
      return IDOK;
    }
    if (request.kind == vlr::win::ModalKind::Form) {
      vlr::forms::Form& form = static_cast<vlr::forms::FormRequest&>(request).form;
      if (form.Name() == "DlgConnect" && onDialog) {
        ++shown;
        onDialog(form);
        return 1;
      }
    }
    return 0;
  }
  std::function<void(vlr::forms::Form&)> onDialog;
  std::vector<std::string> boxes;
  int shown = 0;
};

// Connections of this machine in the established state to a loopback port: the instrument-sim
// program is the only other party, so the client ends are ours.
int EstablishedTo(const std::string& resource) {
  const std::size_t host = resource.find("::");
  const std::size_t port_at = resource.find("::", host + 2);
  const int port = std::stoi(resource.substr(port_at + 2));
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  int n = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const std::size_t colon = remote.find(':');
    if (colon != std::string::npos && std::stoi(remote.substr(colon + 1), nullptr, 16) == port && state == "01") ++n;
  }
  return n;
}

template <class T>
T* PartOf(QWidget* root, const char* name) {
  for (QWidget* w : root->findChildren<QWidget*>(QString::fromUtf8(name)))
    if (T* t = dynamic_cast<T*>(w)) return t;
  return nullptr;
}

class ConnectDialogTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    Register({"VlrRS232.so", "VlrDiscovery.so"});
    dialogs_ = std::make_shared<DialogAnswerer>();
    vlr::win::SetModalAnswerer(dialogs_);
    sim_.Start({"--tcp", "81470A", "--tcp", "81430A", "--idn", "Other Maker,Model X,1,1"});
    arb_ = sim_.resources[0];
    other_ = sim_.resources[1];
  }
  void TearDown() override {
    vlr::win::SetModalAnswerer(answerer_);  // the fixture's, which checks nothing is left
    ControlTest::TearDown();
    sim_.Stop();
  }

  // Identifies both instruments on the dialog's discovery control and clicks the row of `address`.
  static void Pick(vlr::forms::Form& dialog, const std::string& address) {
    QWidget* root = dialog.Window();
    auto* addresses = PartOf<vlr::forms::ListBox>(root, "availableAddressList");
    ASSERT_NE(addresses, nullptr);
    for (int i = 0; i < addresses->ListCount(); ++i)
      addresses->SetSelected(i, addresses->List(i).rfind("TCPIP", 0) == 0);
    auto* identify = PartOf<vlr::forms::CommandButton>(root, "identifyInstrumentBtn");
    ASSERT_NE(identify, nullptr);
    identify->click();
    auto* rows = PartOf<vlr::forms::ListView>(root, "instrListView");
    ASSERT_NE(rows, nullptr);
    for (long i = 1; i <= rows->ListItems().Count(); ++i) {
      if (rows->ListItems()(i).SubItems(3) != address) continue;
      const QPoint at = rows->visualItemRect(rows->ListItems()(i).widget()).center();
      QMouseEvent press(QEvent::MouseButtonPress, at, rows->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(rows->viewport(), &press);
      QMouseEvent release(QEvent::MouseButtonRelease, at, rows->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(rows->viewport(), &release);
      return;
    }
    ADD_FAILURE() << "no row for " << address;
  }
  static vlr::forms::CommandButton& Button(vlr::forms::Form& dialog, const char* name) {
    return dynamic_cast<vlr::forms::CommandButton&>(dialog.Controls()(name));
  }

  std::shared_ptr<DialogAnswerer> dialogs_;
  SimInstruments sim_;
  std::string arb_, other_;
};

TEST_F(ConnectDialogTest, ShowSearchTakesThePickedSupportedInstrumentsAddressWithoutConnecting) {
  Create();
  dialogs_->onDialog = [this](vlr::forms::Form& dialog) {
    EXPECT_EQ(dialog.Caption(), "Discover and Connect Dialog");
    EXPECT_EQ(Button(dialog, "cmdOK").Caption(), "&Set Instrument Address and Close");
    EXPECT_FALSE(Button(dialog, "cmdOK").Enabled());
    Pick(dialog, other_);
    EXPECT_FALSE(Button(dialog, "cmdOK").Enabled());  // not a supported model
    Pick(dialog, arb_);
    EXPECT_TRUE(Button(dialog, "cmdOK").Enabled());
    Button(dialog, "cmdOK").click();
  };
  VARIANT_BOOL chosen = VARIANT_FALSE;
  ASSERT_EQ(ctl_->ShowSearch(&chosen), S_OK);
  EXPECT_EQ(dialogs_->shown, 1);
  EXPECT_EQ(chosen, VARIANT_TRUE);
  EXPECT_EQ(Address(), arb_);
  EXPECT_FALSE(Connected());
  EXPECT_EQ(EstablishedTo(arb_), 0);
  EXPECT_TRUE(Changes().empty());  // the new address is not announced
  EXPECT_TRUE(dialogs_->boxes.empty());

  // The dialog keeps its fields between uses: its close box is a cancel, not the earlier OK.
  dialogs_->onDialog = [](vlr::forms::Form& dialog) { dialog.Unload(vlr::forms::vbFormControlMenu); };
  chosen = VARIANT_TRUE;
  ASSERT_EQ(ctl_->ShowSearch(&chosen), S_OK);
  EXPECT_EQ(dialogs_->shown, 2);
  EXPECT_EQ(chosen, VARIANT_FALSE);
}

TEST_F(ConnectDialogTest, CancelLeavesTheAddressAndAnswersFalse) {
  Create();
  dialogs_->onDialog = [](vlr::forms::Form& dialog) { Button(dialog, "cmdCancel").click(); };
  VARIANT_BOOL chosen = VARIANT_TRUE;
  ASSERT_EQ(ctl_->ShowSearch(&chosen), S_OK);
  EXPECT_EQ(dialogs_->shown, 1);
  EXPECT_EQ(chosen, VARIANT_FALSE);
  EXPECT_EQ(Address(), "GPIB0::10::INSTR");
}

TEST_F(ConnectDialogTest, DiscoverOnTheMainPagePutsThePickedAddressIntoThePageOnly) {
  Create();
  VlrRegisterStandardControls();
  HWND parent = CreateWindowExW(0, WC_DIALOG, u"frame", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(parent);
  CFakePageSite site;
  CComPtr<IPropertyPage> page;
  ASSERT_EQ(CoCreateInstance(CLSID_Vlr81470MainPP, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                             reinterpret_cast<void**>(&page)),
            S_OK);
  ASSERT_EQ(page->SetPageSite(&site), S_OK);
  IUnknown* objects[] = {ctl_.get()};
  ASSERT_EQ(page->SetObjects(1, objects), S_OK);
  const RECT rc{0, 0, 500, 300};
  ASSERT_EQ(page->Activate(parent, &rc, TRUE), S_OK);
  HWND window = GetWindow(parent, GW_CHILD);
  auto text = [&] {
    WCHAR buffer[256] = {};
    const UINT n = GetDlgItemTextW(window, 105, buffer, 256);
    return to_utf8(std::u16string_view(buffer, n));
  };

  // Cancelled: the text box keeps its text.
  dialogs_->onDialog = [](vlr::forms::Form& dialog) { Button(dialog, "cmdCancel").click(); };
  SendDlgItemMessageW(window, 106, BM_CLICK, 0, 0);
  EXPECT_EQ(text(), "GPIB0::10::INSTR");
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);

  dialogs_->onDialog = [this](vlr::forms::Form& dialog) {
    Pick(dialog, arb_);
    Button(dialog, "cmdOK").click();
  };
  SendDlgItemMessageW(window, 106, BM_CLICK, 0, 0);
  EXPECT_EQ(dialogs_->shown, 2);
  EXPECT_EQ(text(), arb_);
  // Only the address was wanted: the instrument the dialog opened to read it is let go.
  EXPECT_EQ(EstablishedTo(arb_), 0);
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  EXPECT_EQ(Address(), "GPIB0::10::INSTR");  // the control changes on Apply only
  ASSERT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(Address(), arb_);

  page->Deactivate();
  page->SetObjects(0, nullptr);
  page->SetPageSite(nullptr);
  page.Release();
  DestroyWindow(parent);
}

}  // namespace

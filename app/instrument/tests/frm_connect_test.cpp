// The connection dialog over the real discovery control, against simulated instruments on
// loopback ports, driven through the modal seam: what the control is given, what the user
// chooses there, and what the dialog hands back.
#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>
#include <string>
#include <vector>

#include "VlrDiscovery.h"
#include "ax_control.h"
#include "common_controls.h"
#include "frm_connect.h"
#include "instrument_env.h"
#include "sim_generator.h"
#include "standard_controls.h"
#include "window.h"

using namespace vlr::forms;

namespace {

// Shows the connection dialog modally and plays the user from inside it: an answer queued
// beforehand receives the modal request, finds the form's controls and the discovery control's
// parts by name, and presses them. Simulated instruments have to be published before the dialog
// searches. Once Show returns, the tests ask the dialog whether an instrument was chosen and at
// which address, and compare the reports, message boxes and help calls collected meanwhile. An
// empty answer queue shows that the queued steps really ran.
Form& FormOf(vlr::win::ModalRequest& r) {
  EXPECT_EQ(r.kind, vlr::win::ModalKind::Form);
  return static_cast<FormRequest&>(r).form;
}
template <class C>
C& ControlOf(Form& form, const std::string& name) {
  // Casting to a reference throws when the control is of another type, so a wrong name or class
  // fails the test instead of yielding a null.
  return dynamic_cast<C&>(form.Controls()(name));
}

// A part of the hosted discovery control, found by its name.
template <class T>
T& PartOf(Form& form, const char* name) {
  // The parts belong to the hosted control's own widget tree, not to the form's Controls(), so the
  // search starts from the control's window.
  auto& host = ControlOf<AxControl>(form, "VlrDiscovery");
  QWidget* face = VlrWidgetFromWindow(host.Host().ControlWindow());
  T* found = nullptr;
  if (face)
    for (QWidget* w : face->findChildren<QWidget*>(QString::fromUtf8(name)))
      if (auto* t = dynamic_cast<T*>(w)) found = t;
  // Also reached when the control has no window, as after a failed load; a reference cannot stand
  // for "not found".
  if (!found) throw std::runtime_error(std::string("no part ") + name);
  return *found;
}

// Identifies these addresses with the control's Identify button; the rows by address.
std::vector<ListItem*> IdentifiedRows(Form& form, const std::vector<std::string>& addresses) {
  // Sets the selection of each list entry, so addresses selected earlier but not wanted now are
  // cleared.
  auto& list = PartOf<ListBox>(form, "availableAddressList");
  for (int i = 0; i < list.ListCount(); ++i)
    list.SetSelected(i, std::find(addresses.begin(), addresses.end(), list.List(i)) != addresses.end());
  PartOf<CommandButton>(form, "identifyInstrumentBtn").click();
  KeyedItems<ListItem>& rows = PartOf<ListView>(form, "instrListView").ListItems();
  std::vector<ListItem*> out;
  // The result follows the order of `addresses`, with null for one that got no row. Rows count
  // from 1, unlike the list box entries above, and SubItems(3) holds the address.
  for (const std::string& address : addresses) {
    ListItem* row = nullptr;
    for (long i = 1; i <= rows.Count(); ++i)
      if (rows(i).SubItems(3) == address) row = &rows(i);
    out.push_back(row);
  }
  return out;
}

// Selects the row of `address` and connects it with the control's own Connect button.
void ConnectInControl(Form& form, const std::string& address) {
  std::vector<ListItem*> rows = IdentifiedRows(form, {address});
  // Ends only this helper when the row is missing; the calling test carries on with nothing
  // connected.
  ASSERT_NE(rows[0], nullptr);
  rows[0]->SetSelected(true);
  PartOf<CommandButton>(form, "connectBtn").click();
}

std::string Utf8(BSTR text) { return to_utf8(std::u16string_view(text ? text : u"", SysStringLen(text))); }

class ConnectDialog : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    // Done for each test, because one test below unregisters VlrDiscovery.so.
    for (const char* module : {"VlrLocale.so", "VlrRS232.so", "VlrDiscovery.so"})
      ASSERT_NO_FATAL_FAILURE(RegisterModule(module));
  }
  // Publishes the addresses through an environment variable, each followed by a semicolon,
  // replacing any earlier list. Call it before showing the dialog.
  void Serve(const std::vector<std::string>& addresses) {
    std::string list;
    for (const std::string& a : addresses) list += a + ";";
    ::setenv("VLR_IO_RESOURCES", list.c_str(), 1);
  }
  // Sends a real mouse click to the widget, so the form's own event handling is exercised too.
  void Click(Form& form, const char* name) {
    QTest::mouseClick(form.Controls()(name).widget(), Qt::LeftButton);
  }
};

TEST_F(ConnectDialog, TheControlGetsBothGeneratorModelsAndTheChosenInstrumentsAddressComesBack) {
  SimInstrument small("81430A");
  SimInstrument large("81470A");
  SimInstrument scope("72642A");
  Serve({small.Address(), large.Address(), scope.Address()});
  auto dialog = NewForm<frmConnect>(host_);
  // Runs while Show below is blocked in the modal loop, so the form is loaded and its search has
  // started.
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& form = FormOf(r);
    EXPECT_EQ(form.Name(), "frmConnect");
    EXPECT_EQ(form.Caption(), "Connection Dialog");
    EXPECT_EQ(form.Tag(), "1057");
    EXPECT_EQ(ControlOf<CommandButton>(form, "cmdClose").Tag(), "1003");
    EXPECT_TRUE(ControlOf<CommandButton>(form, "cmdClose").Default());
    EXPECT_EQ(ControlOf<CommandButton>(form, "cmdHelp").Tag(), "1019");
    EXPECT_EQ(host_.localized, std::vector<std::string>{"frmConnect"});
    EXPECT_GE(waited_, 500u) << "the search starts after half a second";

    // What the control was handed.
    CComPtr<IDispatch> object;
    EXPECT_EQ(ControlOf<AxControl>(form, "VlrDiscovery").Object(&object), S_OK);
    CComPtr<_VlrDiscoveryCtl> control = CComPtr<_VlrDiscoveryCtl>::from(object.get());
    EXPECT_TRUE(control);
    // A missing interface has already failed the test; the guard prevents calls through a null
    // pointer.
    if (control) {
      VARIANT_BOOL buttons = VARIANT_FALSE;
      EXPECT_EQ(control->get_ConnectButtonsVisible(&buttons), S_OK);
      EXPECT_EQ(buttons, VARIANT_TRUE);
      CComPtr<_CIOSettings> settings;
      EXPECT_EQ(control->get_IOSettingInfo(&settings), S_OK);
      CComBSTR kind;
      EXPECT_EQ(settings->get_InstrumentClass(&kind), S_OK);
      EXPECT_EQ(Utf8(kind), "Arb");
      CComPtr<_Collection> models;
      EXPECT_EQ(settings->get_SupportedModels(&models), S_OK);
      LONG count = 0;
      EXPECT_EQ(models->Count(&count), S_OK);
      EXPECT_EQ(count, 2);
      for (LONG i = 1; i <= count; ++i) {
        // Each model is fetched by its position, counted from 1, and again by its own text as the
        // key.
        CComVariant at(i), item;
        EXPECT_EQ(models->Item(&at, &item), S_OK);
        EXPECT_EQ(Utf8(item.bstrVal), i == 1 ? "81430A" : "81470A");
        CComVariant key(i == 1 ? u"81430A" : u"81470A"), byKey;
        EXPECT_EQ(models->Item(&key, &byKey), S_OK) << "each model is its own key";
      }
      CComPtr<_Collection> configurations;
      EXPECT_EQ(settings->get_IOConfigurationObjects(&configurations), S_OK);
      // Starts at -1 so that a failed Count is not mistaken for an empty collection.
      LONG none = -1;
      EXPECT_EQ(configurations->Count(&none), S_OK);
      EXPECT_EQ(none, 0);
    }

    std::vector<ListItem*> rows = IdentifiedRows(form, {small.Address(), large.Address(), scope.Address()});
    for (ListItem* row : rows) EXPECT_NE(row, nullptr);
    // Bold marks the rows whose model is in the supported list, so the third instrument is listed
    // but stays plain.
    if (rows[0] && rows[1] && rows[2]) {
      EXPECT_TRUE(rows[0]->Bold());
      EXPECT_TRUE(rows[1]->Bold());
      EXPECT_FALSE(rows[2]->Bold()) << "an oscilloscope is no generator";
    }
    ConnectInControl(form, large.Address());
    // Close must hide the form while this answer is still running; the address is read from the
    // dialog only after Show returns.
    Click(form, "cmdClose");
    EXPECT_FALSE(form.Visible());
    return IDOK;
  });
  dialog->Show(vbModal);
  EXPECT_EQ(answerer_->pending(), 0u);
  std::string address;
  EXPECT_TRUE(dialog->Connected(address));
  EXPECT_EQ(address, large.Address());
  EXPECT_TRUE(answerer_->boxes.empty());
  EXPECT_TRUE(host_.reports.empty());
}

TEST_F(ConnectDialog, WithoutASessionInTheControlOrWithoutCloseNothingIsChosen) {
  SimInstrument sim("81470A");
  Serve({sim.Address()});
  struct Case {
    const char* what;
    bool connectInControl;
    bool useClose;
  };
  // A choice needs both a session in the control and the Close button. Each case leaves out one of
  // the two, and the address must stay empty.
  for (const Case& c : {Case{"close with nothing connected", false, true},
                        Case{"connected there, but the dialog closed otherwise", true, false}}) {
    SCOPED_TRACE(c.what);
    auto dialog = NewForm<frmConnect>(host_);
    answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
      Form& form = FormOf(r);
      if (c.connectInControl) ConnectInControl(form, sim.Address());
      if (c.useClose)
        Click(form, "cmdClose");
      else
        form.Unload();
      return IDOK;
    });
    dialog->Show(vbModal);
    EXPECT_EQ(answerer_->pending(), 0u);
    std::string address;
    EXPECT_FALSE(dialog->Connected(address));
    EXPECT_EQ(address, "");
    EXPECT_TRUE(answerer_->boxes.empty());
  }
}

TEST_F(ConnectDialog, F1AloneAndTheHelpButtonOpenTheTopic) {
  Serve({});
  auto dialog = NewForm<frmConnect>(host_);
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& form = FormOf(r);
    QWidget* button = form.Controls()("cmdClose").widget();
    // Four actions but two help calls: plain F1 and the Help button count, F1 with Shift or Ctrl
    // does not.
    QTest::keyClick(button, Qt::Key_F1);
    QTest::keyClick(button, Qt::Key_F1, Qt::ShiftModifier);
    QTest::keyClick(button, Qt::Key_F1, Qt::ControlModifier);
    Click(form, "cmdHelp");
    EXPECT_EQ(host_.help, (std::vector<LONG>{78, 78}));
    Click(form, "cmdClose");
    return IDOK;
  });
  dialog->Show(vbModal);
  EXPECT_EQ(answerer_->pending(), 0u);
  // Checked again after Show to prove that closing the dialog asked for no further help.
  EXPECT_EQ(host_.help, (std::vector<LONG>{78, 78}));
}

TEST_F(ConnectDialog, WithoutTheDiscoveryControlTheFailuresAreShownAndTheDialogStillCloses) {
  const std::string bin = vlr::testing::build_bin_dir();
  // Undoes the registration made in SetUp, so the form cannot create the control when it loads.
  ASSERT_EQ(std::system((bin + "/regsvr -u -s " + bin + "/VlrDiscovery.so").c_str()), 0);
  auto dialog = NewForm<frmConnect>(host_);
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& form = FormOf(r);
    Click(form, "cmdClose");
    EXPECT_FALSE(form.Visible());
    return IDOK;
  });
  // Queued second, because the message box comes up while the first answer is still handling the
  // click on Close.
  answerer_->ThenButton(IDOK);
  dialog->Show(vbModal);
  EXPECT_EQ(answerer_->pending(), 0u);
  // The two failures take different routes: the one on loading goes to the host as a report, the
  // one on closing appears as a message box.
  ASSERT_EQ(host_.reports.size(), 1u);
  EXPECT_EQ(host_.reports[0].location, "frmConnect.Form_Load()");
  EXPECT_EQ(host_.reports[0].kind, 3);
  EXPECT_NE(host_.reports[0].errNumber, 0);
  ASSERT_EQ(answerer_->boxes.size(), 1u);
  EXPECT_EQ(answerer_->boxes[0].caption, "Connection Close Error");
  EXPECT_EQ(answerer_->boxes[0].style, static_cast<UINT>(MB_OK));
  EXPECT_EQ(answerer_->boxes[0].text, "Failure reaching the discovery control");
  std::string address;
  EXPECT_FALSE(dialog->Connected(address));
}

}  // namespace

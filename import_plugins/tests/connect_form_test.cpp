// The connect form over the discovery control, reached from the set-up form's connect button:
// the family's models marked as supported, and a session connected there becoming the stored
// address that the set-up form then opens.
#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>
#include <string>
#include <vector>

#include "ax_control.h"
#include "common_controls.h"
#include "plugin_env.h"
#include "sim_scope.h"
#include "standard_controls.h"
#include "wave_form_module.h"
#include "window.h"

using namespace vlr::forms;

namespace {

// A part of the hosted discovery control, found by its name.
template <class T>
T& PartOf(Form& form, const char* name) {
  // The parts belong to the hosted control's own widget tree, so they are looked up below its
  // window rather than in the form's control list.
  auto& host = ControlOf<AxControl>(form, "VlrDiscoveryCtl1");
  QWidget* face = VlrWidgetFromWindow(host.Host().ControlWindow());
  T* found = nullptr;
  if (face)
    for (QWidget* w : face->findChildren<QWidget*>(QString::fromUtf8(name)))
      if (auto* t = dynamic_cast<T*>(w)) found = t;
  // Reached when the control has no window, no part has the name, or the part is of another type;
  // throwing lets the function return a reference that is always valid.
  if (!found) throw std::runtime_error(std::string("no part ") + name);
  return *found;
}

// Identifies the address in the control's list and answers its row.
ListItem* IdentifiedRow(Form& form, const std::string& address) {
  // Works on the lists as a user would. The result points at an item the list owns, so it is good
  // only while that list keeps the row; it is null when no row shows the address.
  auto& addresses = PartOf<ListBox>(form, "availableAddressList");
  // Setting every entry, not just the wanted one, also clears any earlier selection, so only this
  // address is identified. List positions start at 0, while the rows read below start at 1.
  for (int i = 0; i < addresses.ListCount(); ++i) addresses.SetSelected(i, addresses.List(i) == address);
  PartOf<CommandButton>(form, "identifyInstrumentBtn").click();
  KeyedItems<ListItem>& rows = PartOf<ListView>(form, "instrListView").ListItems();
  for (long i = 1; i <= rows.Count(); ++i)
    if (rows(i).SubItems(3) == address) return &rows(i);
  return nullptr;
}

// Fixture for the path from the set-up form to the connect form and back. The answers queued on
// answerer_ are taken in order, one for each modal form or message box that Run brings up.
class ConnectForm : public PlugInTest {
 protected:
  void SetUp() override {
    PlugInTest::SetUp();
    // Registered before every test, which also restores the discovery control after the test that
    // unregisters it.
    for (const char* module : {"VlrRS232.so", "VlrDiscovery.so"}) ASSERT_NO_FATAL_FAILURE(RegisterModule(module));
  }
  // Makes the simulator's address the whole list of resources, replacing an earlier value; it must
  // be called before the forms open.
  void Serve(SimScope& sim) { ::setenv("VLR_IO_RESOURCES", (sim.Address() + ";").c_str(), 1); }
  std::string Text(LONG id) { return MLocaleGen::resString(id); }
  void Run() { MWaveFormModule::RunGetWaveform(&wform, &time); }
  CComVariant wform{LONG(7)};
  double time = 0.5;
};

// Three answers are queued: the set-up form, the connect form, and the set-up form again with the
// new address. The lambdas capture locals by reference, which holds because Run uses them before
// the test body ends.
TEST_F(ConnectForm, ConnectingThereStoresTheSessionsAddressForTheSetUpFormToOpen) {
  ASSERT_NO_FATAL_FAILURE(UseFamily(FirstFamily()));
  SimScope sim("72642A");
  Serve(sim);
  MGlobal::SetScopeAddress("");
  // Channel 4 and points index 3 are chosen to differ from the 1 and 0 expected later, so the test
  // shows that taking a new address also puts these two back to their starting choices.
  MGlobal::SetScopeChannel(4);
  MGlobal::SetPointsIndex(3);
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& setup = FormOf(r);
    QTest::mouseClick(setup.Controls()("cmdConnect").widget(), Qt::LeftButton);
    // The set-up form came back with the address the connect form stored, now open.
    return IDOK;
  });
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& connect = FormOf(r);
    EXPECT_EQ(connect.Name(), "FConnect");
    EXPECT_EQ(connect.Caption(), Text(507));
    EXPECT_EQ(ControlOf<CommandButton>(connect, "cmdOK").Caption(), Text(202));
    EXPECT_EQ(ControlOf<CommandButton>(connect, "cmdCancel").Caption(), Text(201));
    ListItem* row = IdentifiedRow(connect, sim.Address());
    EXPECT_NE(row, nullptr);
    // An assertion that returns cannot be used in a lambda with a result, so a missing row is
    // recorded above and then stepped around here.
    if (row) {
      EXPECT_TRUE(row->Bold()) << "a first-family model is supported";
      row->SetSelected(true);
    }
    // The row must be selected before connecting, and the session must be connected before OK is
    // pressed, because OK takes over the session opened here. The form is expected to be unloaded
    // as soon as that click returns.
    PartOf<CommandButton>(connect, "connectBtn").click();
    QTest::mouseClick(connect.Controls()("cmdOK").widget(), Qt::LeftButton);
    EXPECT_FALSE(connect.Loaded());
    return IDOK;
  });
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& setup = FormOf(r);
    EXPECT_EQ(setup.Name(), "Fsetup");
    EXPECT_EQ(ControlOf<TextBox>(setup, "txtAddress").Text(), sim.Address());
    EXPECT_EQ(ControlOf<TextBox>(setup, "txtChannel").Text(), "1");
    EXPECT_EQ(ControlOf<ComboBox>(setup, "cboPoints").ListIndex(), 0);
    QTest::mouseClick(setup.Controls()("cmdCancel").widget(), Qt::LeftButton);
    return IDOK;
  });
  Run();
  EXPECT_EQ(answerer_->pending(), 0u);
  EXPECT_TRUE(answerer_->boxes.empty()) << (answerer_->boxes.empty() ? "" : answerer_->boxes[0].text);
  // Cancelling the second set-up form makes the request end as not completed, yet the address,
  // channel and index stored on connecting stay.
  EXPECT_EQ(MGlobal::scopeAddress(), sim.Address());
  EXPECT_EQ(MGlobal::scopeChannel(), 1);
  EXPECT_EQ(MGlobal::pointsIndex(), 0);
  EXPECT_EQ(MGlobal::resultCode(), kResultNotCompleted);
}

// The same simulated model that is supported in the first family is listed here without bold type.
// Nothing is connected, and the connect form is left by its cancel button.
TEST_F(ConnectForm, TheOtherFamilysModelIsNotSupportedAndCancelStoresNothing) {
  ASSERT_NO_FATAL_FAILURE(UseFamily(SecondFamily()));
  SimScope sim("72642A");
  Serve(sim);
  MGlobal::SetScopeAddress("");
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    QTest::mouseClick(FormOf(r).Controls()("cmdConnect").widget(), Qt::LeftButton);
    return IDOK;
  });
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& connect = FormOf(r);
    ListItem* row = IdentifiedRow(connect, sim.Address());
    EXPECT_NE(row, nullptr);
    if (row) {
      EXPECT_FALSE(row->Bold()) << "a first-family model in the second family list";
    }
    QTest::mouseClick(connect.Controls()("cmdCancel").widget(), Qt::LeftButton);
    return IDOK;
  });
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& setup = FormOf(r);
    // The address began empty and no session was stored, so the form shows text 509 in its place;
    // the check after the run finds that text in the stored address too.
    EXPECT_EQ(ControlOf<TextBox>(setup, "txtAddress").Text(), Text(509));
    QTest::mouseClick(setup.Controls()("cmdCancel").widget(), Qt::LeftButton);
    return IDOK;
  });
  Run();
  EXPECT_EQ(answerer_->pending(), 0u);
  EXPECT_EQ(MGlobal::scopeAddress(), Text(509));
  EXPECT_EQ(MGlobal::resultCode(), kResultNotCompleted);
}

TEST_F(ConnectForm, WithoutTheDiscoveryControlTheFormSaysWhyAndTheSetUpFormComesBack) {
  ASSERT_NO_FATAL_FAILURE(UseFamily(SecondFamily()));
  const std::string bin = vlr::testing::build_bin_dir();
  // Run as a separate process, as an installer would; a result other than 0 stops the test, since
  // the control would still be there.
  ASSERT_EQ(std::system((bin + "/regsvr -u -s " + bin + "/VlrDiscovery.so").c_str()), 0);
  MGlobal::SetScopeAddress("");
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    QTest::mouseClick(FormOf(r).Controls()("cmdConnect").widget(), Qt::LeftButton);
    return IDOK;
  });
  // The second answer is for a message box, not a form: the failure to load the control is
  // reported there, and the set-up form then needs the third answer.
  answerer_->ThenButton(IDOK);
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    QTest::mouseClick(FormOf(r).Controls()("cmdCancel").widget(), Qt::LeftButton);
    return IDOK;
  });
  Run();
  EXPECT_EQ(answerer_->pending(), 0u);
  // Must stop the test when the count differs, because the next line indexes the first box.
  ASSERT_EQ(answerer_->boxes.size(), 1u);
  EXPECT_NE(answerer_->boxes[0].text.find("discovery control"), std::string::npos) << answerer_->boxes[0].text;
  EXPECT_EQ(MGlobal::resultCode(), kResultNotCompleted);
}

}  // namespace

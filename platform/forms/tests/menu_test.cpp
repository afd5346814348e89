#include "menu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeySequence>
#include <QMenuBar>
#include <QTest>
#include <string>
#include <vector>

#include "common_dialogs.h"
#include "runtime.h"

using namespace vlr::forms;

namespace {

// A main window's menus as a form's Design builds them; every Click is written down.
class frmMenus : public Form {
 public:
  frmMenus() : Form("frmMenus") {}
  std::vector<std::string> clicks;

 protected:
  void Design(QWidget*) override {
    SetKeyPreview(false);
    Move(0, 0, 6000, 4500);
    Menu& file = AddMenu("mnuFile", "&File");
    Note(file.Add("mnuFileNew", "&New", "Ctrl+N"));
    Note(file.Add("mnuFileOpen", "&Open ...", "Ctrl+O"));
    Note(file.Add("mnuFileSave", "&Save ...", "Ctrl+S"));
    file.Add("mnuFileBar0", "-");
    Note(file.Add("mnuFilePrint", "&Print", "Ctrl+P"));
    Menu& edit = AddMenu("mnuEdit", "&Edit");
    Note(edit);
    Note(edit.Add("mnuEditUndo", "Undo", "Ctrl+Z"));
    Note(edit.Add("mnuEditRedo", "Redo", "Ctrl+Y"));
    Note(edit.Add("mnuEditCut", "Cut", "Ctrl+X"));
    Note(edit.Add("mnuEditCopy", "Copy", "Ctrl+C"));
    Note(edit.Add("mnuEditPaste", "Paste", "Ctrl+V"));
    Note(edit.Add("mnuEditSelectAll", "Select All", "Ctrl+A"));
    Menu& insert = edit.Add("mnuEditInsertSegment", "Insert Segment");
    Note(insert);
    Note(insert.Add("mnuEditInsertSine", "Sine ..."));
    Menu& view = AddMenu("mnuView", "&View");
    Note(view.Add("mnuViewZoomIn", "Zoom In", "Ctrl+D"));
    Note(view.Add("mnuViewZoomOut", "Zoom Out", "Ctrl+U"));
    Menu& tools = AddMenu("mnuImport", "&Tools");
    Menu& satellite = tools.AddArray("mnuImportSatellite", "Satellite");
    satellite.OnClick([this](int index) { clicks.push_back("mnuImportSatellite(" + std::to_string(index) + ")"); });
    tools.Add("mnuImportAfter", "After");
    Menu& help = AddMenu("mnuHelp", "&Help");
    Note(help.Add("mnuHelpContents", "&Contents And Index ...", "F1"));
  }
  void Note(Menu& m) {
    m.OnClick([this, name = m.Name()] { clicks.push_back(name); });
  }
};

class FormMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { form_.Show(); }
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  QAction* Action(const char* name) { return form_.Window()->findChild<QAction*>(name); }
  std::vector<std::string> ActionNames(QMenu* m) {
    std::vector<std::string> out;
    for (QAction* a : m->actions()) out.push_back(a->objectName().toStdString());
    return out;
  }
  frmMenus form_;
};

TEST_F(FormMenuTest, ChoosingAnEntryByNameRunsItsClickUnlessDisabledOrHidden) {
  ASSERT_NE(Action("mnuFileSave"), nullptr);
  Action("mnuFileSave")->trigger();
  EXPECT_EQ(form_.clicks, (std::vector<std::string>{"mnuFileSave"}));

  Menu& save = form_.Menus("MNUFILESAVE");
  save.SetEnabled(false);
  save.Click();
  Action("mnuFileSave")->trigger();
  save.SetEnabled(true);
  save.SetVisible(false);
  save.Click();
  EXPECT_EQ(form_.clicks.size(), 1u);
  save.SetVisible(true);
  save.Click();
  EXPECT_EQ(form_.clicks.size(), 2u);
  try {
    form_.Menus("mnuFileNothing");
    ADD_FAILURE() << "no error";
  } catch (const ErrorRaised& e) {
    EXPECT_EQ(e.err().Number, vbErrControlNotFound);
  }
}

TEST_F(FormMenuTest, CheckedEnabledVisibleAndACheckThatDoesNotToggleItself) {
  Menu& zoom = form_.Menus("mnuViewZoomIn");
  EXPECT_FALSE(zoom.Checked());
  EXPECT_TRUE(zoom.Enabled());
  EXPECT_TRUE(zoom.Visible());
  zoom.SetChecked(true);
  EXPECT_TRUE(Action("mnuViewZoomIn")->isChecked());
  // Choosing it runs Click; only the form's code changes the check.
  Action("mnuViewZoomIn")->trigger();
  EXPECT_TRUE(zoom.Checked());
  EXPECT_TRUE(Action("mnuViewZoomIn")->isChecked());
  zoom.SetChecked(false);
  Action("mnuViewZoomIn")->trigger();
  EXPECT_FALSE(Action("mnuViewZoomIn")->isChecked());
  zoom.SetEnabled(false);
  EXPECT_FALSE(Action("mnuViewZoomIn")->isEnabled());
  zoom.SetVisible(false);
  EXPECT_FALSE(Action("mnuViewZoomIn")->isVisible());
}

TEST_F(FormMenuTest, CaptionsKeepTheirAccessKeysAndADashIsASeparator) {
  struct Case {
    const char* name;
    const char* caption;
    QKeySequence access;
  };
  const Case cases[] = {
      {"mnuFile", "&File", QKeySequence(Qt::ALT | Qt::Key_F)},
      {"mnuFileSave", "&Save ...", QKeySequence(Qt::ALT | Qt::Key_S)},
      {"mnuHelpContents", "&Contents And Index ...", QKeySequence(Qt::ALT | Qt::Key_C)},
      {"mnuEditCut", "Cut", QKeySequence()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form_.Menus(c.name).Caption(), c.caption);
    EXPECT_EQ(QKeySequence::mnemonic(Action(c.name)->text()), c.access) << c.name;
  }
  EXPECT_TRUE(Action("mnuFileBar0")->isSeparator());
  EXPECT_TRUE(Action("mnuFileBar0")->text().isEmpty());
  EXPECT_EQ(form_.Menus("mnuFileBar0").Caption(), "-");
}

TEST_F(FormMenuTest, ShortcutKeysRunTheirEntries) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* entry;
  };
  const Case cases[] = {
      {Qt::Key_N, Qt::ControlModifier, "mnuFileNew"},   {Qt::Key_O, Qt::ControlModifier, "mnuFileOpen"},
      {Qt::Key_S, Qt::ControlModifier, "mnuFileSave"},  {Qt::Key_P, Qt::ControlModifier, "mnuFilePrint"},
      {Qt::Key_Z, Qt::ControlModifier, "mnuEditUndo"},  {Qt::Key_Y, Qt::ControlModifier, "mnuEditRedo"},
      {Qt::Key_X, Qt::ControlModifier, "mnuEditCut"},   {Qt::Key_C, Qt::ControlModifier, "mnuEditCopy"},
      {Qt::Key_V, Qt::ControlModifier, "mnuEditPaste"}, {Qt::Key_A, Qt::ControlModifier, "mnuEditSelectAll"},
      {Qt::Key_D, Qt::ControlModifier, "mnuViewZoomIn"}, {Qt::Key_U, Qt::ControlModifier, "mnuViewZoomOut"},
      {Qt::Key_F1, Qt::NoModifier, "mnuHelpContents"},
  };
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.Window()));
  for (const auto& c : cases) {
    form_.clicks.clear();
    QTest::keyClick(form_.Window(), c.key, c.mods);
    EXPECT_EQ(form_.clicks, std::vector<std::string>{c.entry}) << c.entry;
  }
  // A disabled entry's shortcut does nothing.
  form_.Menus("mnuEditCut").SetEnabled(false);
  form_.clicks.clear();
  QTest::keyClick(form_.Window(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_TRUE(form_.clicks.empty());
  EXPECT_EQ(form_.Menus("mnuFileSave").Shortcut(), "Ctrl+S");
}

TEST_F(FormMenuTest, OpeningAMenuRunsItsClickFirstSoItCanSetItsEntries) {
  Menu& edit = form_.Menus("mnuEdit");
  edit.OnClick([&] {
    form_.clicks.push_back("mnuEdit");
    form_.Menus("mnuEditPaste").SetEnabled(false);
  });
  edit.menu()->popup(QPoint(10, 10));
  EXPECT_EQ(form_.clicks, std::vector<std::string>{"mnuEdit"});
  EXPECT_FALSE(Action("mnuEditPaste")->isEnabled()) << "set before the menu is on show";
  edit.menu()->hide();
  // A submenu opens the same way.
  form_.Menus("mnuEditInsertSegment").menu()->popup(QPoint(10, 10));
  EXPECT_EQ(form_.clicks.back(), "mnuEditInsertSegment");
  form_.Menus("mnuEditInsertSegment").menu()->hide();
}

TEST_F(FormMenuTest, ArrayEntriesLoadAfterTheLastOneWithTheFirstOnesSettings) {
  Menu& first = form_.Menus("mnuImportSatellite");
  ASSERT_EQ(first.Index(), 0);
  first.SetTag("1234");
  first.SetChecked(true);
  Menu& second = first.Load(1);
  Menu& third = first.Load(2);
  QMenu* tools = form_.Menus("mnuImport").menu();
  EXPECT_EQ(ActionNames(tools), (std::vector<std::string>{"mnuImportSatellite", "mnuImportSatellite",
                                                          "mnuImportSatellite", "mnuImportAfter"}));
  EXPECT_EQ(tools->actions()[2], third.action());
  EXPECT_EQ(second.Caption(), "Satellite");
  EXPECT_EQ(second.Tag(), "1234");
  EXPECT_TRUE(second.Checked());
  EXPECT_FALSE(second.Visible()) << "shown by the form when it is ready";
  EXPECT_EQ(first.Indexes(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(&form_.Menus("mnuImportSatellite", 2), &third);

  third.SetVisible(true);
  third.SetCaption("Oscilloscope");
  third.action()->trigger();
  EXPECT_EQ(form_.clicks, std::vector<std::string>{"mnuImportSatellite(2)"});

  struct Case {
    std::function<void()> act;
    LONG number;
  };
  const Case cases[] = {
      {[&] { first.Load(1); }, vbErrAlreadyLoaded},
      {[&] { first.Unload(); }, vbErrCantUnloadDesignTime},
      {[&] { form_.Menus("mnuImportSatellite", 5); }, vbErrNoSuchArrayElement},
      {[&] { form_.Menus("mnuFileSave").Load(1); }, vbErrNotAnArray},
  };
  for (const auto& c : cases) {
    try {
      c.act();
      ADD_FAILURE() << "no error " << c.number;
    } catch (const ErrorRaised& e) {
      EXPECT_EQ(e.err().Number, c.number);
    }
  }
  second.Unload();
  EXPECT_EQ(first.Indexes(), (std::vector<int>{0, 2}));
  Menu& again = first.Load(1);
  EXPECT_EQ(&again, &form_.Menus("mnuImportSatellite", 1)) << "an unloaded index loads again";
}

TEST_F(FormMenuTest, PopupMenuIsAnsweredThroughTheModalSeam) {
  Menu& edit = form_.Menus("mnuEdit");
  auto answerer = std::make_shared<ScriptedDialogAnswerer>();
  answerer->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    EXPECT_EQ(r.kind, vlr::win::ModalKind::PopupMenu);
    auto& p = static_cast<PopupMenuRequest&>(r);
    EXPECT_EQ(&p.menu, &edit);
    EXPECT_EQ(p.where.x, 20);  // 300 twips
    EXPECT_EQ(form_.clicks, std::vector<std::string>{"mnuEdit"}) << "the menu opened first";
    p.chosen = "mnuEditCopy";
    return IDOK;
  });
  answerer->ThenCancel();
  vlr::win::ScopedModalAnswerer scope(answerer);
  form_.PopupMenu(edit, 300, 300);
  EXPECT_EQ(form_.clicks, (std::vector<std::string>{"mnuEdit", "mnuEditCopy"}));
  form_.PopupMenu(edit);
  EXPECT_EQ(form_.clicks, (std::vector<std::string>{"mnuEdit", "mnuEditCopy", "mnuEdit"})) << "dismissed";
  EXPECT_EQ(answerer->pending(), 0u);
}

TEST_F(FormMenuTest, MenusGoWithTheWindowAndComeBackAtTheNextLoad) {
  QPointer<QAction> old = Action("mnuFileSave");
  form_.Menus("mnuFileSave").SetEnabled(false);
  ASSERT_TRUE(form_.Unload());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(old);
  EXPECT_TRUE(form_.Menus("mnuFileSave").Enabled()) << "as Design made it";
  Action("mnuFileSave")->trigger();
  EXPECT_EQ(form_.clicks, std::vector<std::string>{"mnuFileSave"});
}

}  // namespace

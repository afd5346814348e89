// What the menus and both toolbars offer in each state of the program (UpdateMenuButtons), and
// the Edit object's answers over the same states.
#include <QAction>
#include <QToolButton>

#include "common_controls.h"
#include "edit_command.h"
#include "menu.h"
#include "program_fixture.h"

using namespace program_test;

namespace {

// One row's starting situation, which Run builds in a freshly started program. A selRight of 0
// stands for no selection, and Run uses that to choose which test a row belongs to.
struct State {
  const char* name;
  int documents;        // windows open
  int points;           // points of the active document
  int selLeft, selRight;
  int clipboard;        // points put on the waveform clipboard (0: none)
  bool undo;            // an edit to undo
};

// Some flags answer for several controls: cut also covers Copy and the Edit object's CanCut and
// CanCopy, and selectButton means both enabled and pressed.
struct Expected {
  bool close, save, edit, zoomMode, selectButton, cut, paste, undoButton;
};

struct Case {
  State state;
  Expected expected;
};

// Each row adds one thing to the row before it. The last two rows mark the limit for pasting: 8
// points on the clipboard leave Paste disabled, 9 enable it. The 9-point row stands last, so no
// other row runs after its points were copied.
const Case kCases[] = {
    {{"no document", 0, 0, 0, 0, 0, false}, {false, false, false, false, false, false, false, false}},
    {{"empty document", 1, 0, 0, 0, 0, false}, {true, false, true, true, true, false, false, false}},
    {{"points, no selection", 1, 2000, 0, 0, 0, true}, {true, true, true, true, true, false, false, true}},
    {{"points and a selection", 1, 2000, 100, 199, 0, true}, {true, true, true, true, true, true, false, true}},
    {{"clipboard of 8 points", 1, 2000, 100, 199, 8, true}, {true, true, true, true, true, true, false, true}},
    {{"clipboard of 9 points", 1, 2000, 100, 199, 9, true}, {true, true, true, true, true, true, true, true}},
};

}  // namespace

// The table is split over two tests so that the rows with a selection can be skipped on their own.
class MenuStatesTest : public ProgramTest {
 protected:
  void Run(bool withSelection);
};

TEST_F(MenuStatesTest, WithoutASelection) { Run(false); }

TEST_F(MenuStatesTest, WithASelection) {
  // The view takes a selection only from the version of the wave view that edits.
  Start();
  // A trial call on a running program's document. The skip returns from the test at once;
  // otherwise the program is stopped again, because Run starts its own for each row.
  if (Active().View()->SetSelection(0, 1) == E_NOTIMPL) GTEST_SKIP() << "the wave view does not take a selection yet";
  Stop();
  Run(true);
}

void MenuStatesTest::Run(bool withSelection) {
  for (const Case& c : kCases) {
    if ((c.state.selRight != 0) != withSelection) continue;
    SCOPED_TRACE(c.state.name);
    // Started without documents, so the number of windows is exactly the row's.
    CApplication& app = Start({});
    for (int i = 0; i < c.state.documents; ++i) app.LoadNewDoc("Waveform", false);
    if (c.state.points) app.FileHostBridge().AddSine(c.state.points, 1.0, 0.0, 1, 0.0);
    if (c.state.documents) {
      CComPtr<IVlrWaveData> data = Active().DocumentData();
      // Has to come after AddSine, which leaves an undo step of its own; clearing earlier would
      // not remove it.
      if (!c.state.undo) data->ClearUndoRedo();
      if (c.state.clipboard) {
        // The clipboard gets its points from a copy of the document's first points.
        ASSERT_EQ(data->Copy(0, c.state.clipboard), S_OK);
      }
      // The result is not checked: rows without a selection also pass through here with 0, 0, and
      // they must run on a view that answers E_NOTIMPL.
      Active().View()->SetSelection(c.state.selLeft, c.state.selRight);
    }
    frmMain& main = Main();
    // Both refreshes run before any control is read, since the checks below look at the controls'
    // stored states.
    main.UpdateMenuButtons();
    main.EditRefresh();
    const Expected& e = c.expected;
    EXPECT_EQ(main.Menus("mnuFileClose").Enabled(), e.close);
    // A document without points cannot be saved.
    EXPECT_EQ(main.Menus("mnuFileSave").Enabled(), e.save);
    EXPECT_EQ(main.Menus("mnuEdit").Enabled(), e.edit);
    EXPECT_EQ(main.Menus("mnuViewZoomMode").Enabled(), e.zoomMode);
    EXPECT_TRUE(main.Menus("mnuViewWaveformToolBar").Enabled());
    EXPECT_TRUE(main.Menus("mnuFileNew").Enabled());
    auto& doc = main.DocumentBar()->Buttons();
    auto& standard = main.StandardBar()->Buttons();
    EXPECT_EQ(doc("Select").Enabled(), e.selectButton);
    EXPECT_EQ(doc("Select").Value() == vlr::forms::tbrPressed, e.selectButton);
    EXPECT_FALSE(doc("FreeHand").Value() == vlr::forms::tbrPressed);
    EXPECT_EQ(standard("Cut").Enabled(), e.cut);
    EXPECT_EQ(standard("Copy").Enabled(), e.cut);
    EXPECT_EQ(standard("Paste").Enabled(), e.paste);
    EXPECT_EQ(standard("Undo").Enabled(), e.undoButton);
    EXPECT_TRUE(standard("New").Enabled());
    EXPECT_TRUE(standard("Help").Enabled());
    // With no document open these items are not looked at; the disabled Edit menu above them was
    // checked already.
    if (c.state.documents) {
      EXPECT_EQ(main.Menus("mnuEditCut").Enabled(), e.cut);
      EXPECT_EQ(main.Menus("mnuEditPaste").Enabled(), e.paste);
      EXPECT_EQ(main.Menus("mnuEditUndo").Enabled(), e.undoButton);
      EXPECT_TRUE(main.Menus("mnuEditSelectMode").Checked());
    }
    CEdit& edit = app.EditObject();
    // The Edit object must give the same answers as the buttons, as clients ask it instead of
    // looking at the toolbar.
    EXPECT_EQ(edit.CanCut(), e.cut);
    EXPECT_EQ(edit.CanCopy(), e.cut);
    EXPECT_EQ(edit.CanPaste(), e.paste);
    EXPECT_EQ(edit.CanUndo(), e.undoButton);
    EXPECT_FALSE(edit.CanRedo());
    // Ends the program for this row, so the next Start begins without its windows and undo
    // history.
    Stop();
  }
}

TEST_F(ProgramTest, UndoAndRedoCaptionsNameThePendingAction) {
  CApplication& app = Start();
  app.FileHostBridge().AddSine(2000, 1.0, 0.0, 1, 0.0);
  CEdit& edit = app.EditObject();
  ASSERT_TRUE(edit.CanUndo());
  edit.Undo();
  EXPECT_EQ(Active().WaveformLength(), 0);
  // The sine was the only edit, so after undoing it nothing is pending and the caption is the bare
  // word.
  EXPECT_EQ(Main().Menus("mnuEditUndo").Caption(), "Undo");
  std::string action;
  // The action's name is taken from the document rather than written here, so the test holds for
  // any wording as long as the menu shows the same one.
  ASSERT_TRUE(Active().CanRedo(action));
  EXPECT_FALSE(action.empty());
  EXPECT_EQ(Main().Menus("mnuEditRedo").Caption(), "Redo " + action);
  EXPECT_TRUE(Main().StandardBar()->Buttons()("Redo").Enabled());
  edit.Redo();
  EXPECT_EQ(Active().WaveformLength(), 2000);
}

TEST_F(ProgramTest, TheFreehandButtonPressedTwiceReturnsToSelectMode) {
  Start();
  frmMain& main = Main();
  QToolButton* freehand = main.DocumentBar()->Buttons()("FreeHand").widget();
  ASSERT_NE(freehand, nullptr);
  freehand->click();
  EXPECT_EQ(Active().EditMode(), 2);
  // An empty document gets one point to draw from.
  EXPECT_EQ(Active().WaveformLength(), 1);
  EXPECT_EQ(main.DocumentBar()->Buttons()("FreeHand").Value(), vlr::forms::tbrPressed);
  EXPECT_EQ(main.PanelText(1), "Free Hand Drawing mode");
  freehand->click();
  EXPECT_EQ(Active().EditMode(), 1);
  // Leaving freehand mode does not take back the point that entering it added.
  EXPECT_EQ(Active().WaveformLength(), 1);
  EXPECT_EQ(main.DocumentBar()->Buttons()("Select").Value(), vlr::forms::tbrPressed);
  EXPECT_EQ(main.PanelText(1), "Select mode");
}

TEST_F(ProgramTest, MarkersArePlacedAtTwentyAndEightyPercentAndPinningConfinesThem) {
  CApplication& app = Start();
  Active().SetDisplayPoints(1000);
  app.FileHostBridge().AddSine(1000, 1.0, 0.0, 1, 0.0);
  CEdit& edit = app.EditObject();
  EXPECT_FALSE(edit.CanPinMarkers());
  // With no markers shown the request is ignored, and PinMarkers stays false.
  edit.SetPinMarkers(true);
  EXPECT_FALSE(edit.PinMarkers());

  edit.SetXMarkers(true);
  CComPtr<IVlrWaveViewCtl> view = Active().View();
  LONG left = 0, right = 0;
  view->get_MarkerLeft(&left);
  view->get_MarkerRight(&right);
  // Of 1000 points, 20 percent is 200 and 80 percent is 800.
  EXPECT_EQ(left, 200);
  EXPECT_EQ(right, 800);
  EXPECT_EQ(Active().EditMode(), 5);
  EXPECT_TRUE(edit.CanPinMarkers());

  edit.SetPinMarkers(true);
  EXPECT_TRUE(edit.PinMarkers());
  // Pinning leaves marker mode 5 for select mode 1; unpinning further down goes back to 5.
  EXPECT_EQ(Active().EditMode(), 1);
  VARIANT_BOOL confined = VARIANT_FALSE;
  view->get_ConfineDrawingToMarkers(&confined);
  EXPECT_EQ(confined, VARIANT_TRUE);
  OLE_COLOR colour = 0;
  view->get_MarkerColor(&colour);
  // Full red and full blue without green, which is magenta.
  EXPECT_EQ(colour, 0xFF00FFu);
  Main().UpdateMenuButtons();
  // Pinned markers cannot be switched off from the toolbar; the Pin button stays enabled so that
  // they can be released first.
  EXPECT_FALSE(Main().DocumentBar()->Buttons()("XMarkers").Enabled());
  EXPECT_TRUE(Main().DocumentBar()->Buttons()("Pin").Enabled());

  edit.SetPinMarkers(false);
  EXPECT_EQ(Active().EditMode(), 5);
  edit.SetXMarkers(false);
  EXPECT_EQ(Active().EditMode(), 1);
  edit.SetYMarkers(true);
  double bottom = 0, top = 0;
  view->get_MarkerBottom(&bottom);
  view->get_MarkerTop(&top);
  // Both values are exact in binary, so comparing doubles for equality is sound here.
  EXPECT_EQ(bottom, -0.5);
  EXPECT_EQ(top, 0.5);
}

// The arithmetic dialog through the math commands that open it, as the user works it: the
// clipboard operand of the same, a longer and a shorter length, a standard segment built in the
// segment dialog, the two options, and OK writing exactly the selection as one undo step.
#include "frm_math.h"

#include <cmath>

#include "dialog_driver.h"
#include "math_command.h"
#include "math_fixture.h"

using namespace vlr::forms;

namespace {

// Applies arithmetic between the selected points and an operand, and compares the document with
// results worked out independently in the test. SetUp leaves a ramp with its middle selected; a
// test then fills the clipboard if it needs to, stores a handler for frmMath and calls one of the
// Show members of CMath. The handler picks the operand and options and closes the dialog before
// that call returns. The clipboard has to be filled first, because the dialog offers its clipboard
// button according to what is there when it opens.
class MathDialog : public WithDocument {
 protected:
  // The base goes first, since it provides the host and the document used here.
  void SetUp() override {
    WithDocument::SetUp();
    math = std::make_unique<CMath>(host);
    // 2000 points, 1000 of them (500 ... 1499) selected.
    for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<LONG>(i) * 100000 - 100000000;
    // The ramp climbs from -100000000 to 99900000 in steps of 100000. No two points are equal, so
    // a result written one place off would show.
    Fill(doc, before);
    Select(500, 1499);
  }
  // Works in the reverse order of SetUp, so math is gone before the base takes down the host it
  // was built on.
  void TearDown() override {
    math.reset();
    WithDocument::TearDown();
  }
  // The points go in between Open and Close, after Empty has removed the former contents. A failed
  // ASSERT leaves only this helper, not the calling test.
  void PutOnClipboard(const std::vector<LONG>& points) {
    CComPtr<IVlrClipboard> clip;
    ASSERT_EQ(S_OK, host.GetWaveformManager()->get_Clipboard(&clip));
    ASSERT_EQ(S_OK, clip->Open());
    ASSERT_EQ(S_OK, clip->Empty());
    ASSERT_EQ(S_OK, clip->put_Points(Array(points)));
    ASSERT_EQ(S_OK, clip->Close());
  }
  static bool Shown(Form& f, const char* name) { return f.Controls()(name).Visible(); }
  static void Check(Form& f, const char* name, int value) { Ctl<CheckBox>(f, name).SetValue(value); }

  // Written with an equal sign because braces around 2000 would make a single element of that
  // value.
  std::vector<LONG> before = std::vector<LONG>(2000);
  Driven ui;
  std::unique_ptr<CMath> math;
};

TEST_F(MathDialog, AClipboardOperandOfTheSameLengthAddsScaledToFit) {
  std::vector<LONG> operand(1000);
  for (size_t i = 0; i < operand.size(); ++i) operand[i] = static_cast<LONG>(i % 7) * 1000000;
  PutOnClipboard(operand);
  ui.driver->on["frmMath"] = [](Form& f) {
    EXPECT_EQ(Ctl<Label>(f, "lblSelectedPoints").Caption(), "Selected Points 1000");
    // There is nothing to compute until an operand is chosen, so OK starts disabled.
    EXPECT_FALSE(Ctl<CommandButton>(f, "cmdOK").Enabled());
    EXPECT_TRUE(Ctl<CommandButton>(f, "cmdClipboard").Enabled());
    Press(f, "cmdClipboard");
    // With equal lengths there is nothing to match, so that option stays hidden.
    EXPECT_FALSE(Shown(f, "chkMatchLength"));
    EXPECT_TRUE(Shown(f, "chkScaleToFit"));
    EXPECT_TRUE(Ctl<CommandButton>(f, "cmdOK").Enabled());
    // Entry 0 is addition, preselected by ShowAdd; multiplication is entry 2.
    EXPECT_EQ(Ctl<ComboBox>(f, "cboMathOperation").ListIndex(), 0);
    Press(f, "cmdOK");
  };
  math->ShowAdd();
  std::vector<double> sums(1000);
  double peak = 0;
  // The expected scaling is worked out from the largest absolute sum. Here that is 49300000 +
  // 6000000 = 55300000 at i = 993, so each sum is multiplied by about 38.83 to bring the peak to
  // 2147483647.
  for (size_t i = 0; i < 1000; ++i) {
    sums[i] = static_cast<double>(before[500 + i]) + operand[i];
    peak = std::max(peak, std::abs(sums[i]));
  }
  const std::vector<LONG> after = PointsOf(doc);
  ASSERT_EQ(after.size(), 2000u);
  for (size_t i = 0; i < 2000; ++i) {
    if (i < 500 || i >= 1500)
      ASSERT_EQ(after[i], before[i]) << i;  // outside the selection nothing moves
    else
      ASSERT_NEAR(after[i], std::trunc(sums[i - 500] * 2147483647.0 / peak), 1) << i;
  }
  EXPECT_EQ(UndoName(doc), "Replace");
  // A single undo must bring back every point, which shows that the whole replacement is one step.
  ASSERT_EQ(S_OK, doc->Undo());
  EXPECT_EQ(PointsOf(doc), before);
  EXPECT_EQ(host.menuUpdates, 1);
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(MathDialog, LongerAndShorterClipboardOperands) {
  // The longer operand is used once cut to its first 1000 points and once resampled to 1000. The
  // shorter one is used as it is, and the selected points beyond its 600 have nothing subtracted.
  struct Case {
    size_t operandPoints;
    bool matchLength;
  } cases[] = {{1500, false}, {1500, true}, {600, false}};
  for (const Case& c : cases) {
    std::vector<LONG> operand(c.operandPoints);
    for (size_t i = 0; i < operand.size(); ++i) operand[i] = static_cast<LONG>(i) * 10;
    PutOnClipboard(operand);
    ui.driver->on["frmMath"] = [&](Form& f) {
      Press(f, "cmdClipboard");
      EXPECT_TRUE(Shown(f, "chkMatchLength"));
      // Matching is on when the option appears, so the caption gives the selection's length until
      // the box is cleared.
      EXPECT_EQ(Ctl<Label>(f, "lblOperandPoints").Caption(), "Segment Points  1000");
      // Scaling would stretch the differences to full range; without it they can be compared
      // directly.
      Check(f, "chkScaleToFit", 0);
      if (!c.matchLength) {
        Check(f, "chkMatchLength", 0);
        EXPECT_EQ(Ctl<Label>(f, "lblOperandPoints").Caption(), "Segment Points  " + std::to_string(c.operandPoints));
      }
      Press(f, "cmdOK");
    };
    // The previous case has changed its document, so each case gets a new one. The view must be
    // pointed at it before the selection is made.
    Fill(doc = NewDocument("Test"), before);
    window.view->document = doc;
    Select(500, 1499);
    math->ShowSubtract();
    const std::vector<LONG> after = PointsOf(doc);
    ASSERT_EQ(after.size(), 2000u);
    for (size_t i = 0; i < 1000; ++i) {
      double b = 0;
      if (c.matchLength) {
        // Linear resampling: point i at i x 1499 / 999 of the operand.
        const double at = static_cast<double>(i) * (c.operandPoints - 1) / 999.0;
        const size_t k = static_cast<size_t>(at);
        // For 1500 points, i = 1 falls at 1.5005, between the values 10 and 20, and gives about
        // 15.005. The last point falls exactly on 1499, where no next element exists, so the value
        // is taken without interpolation.
        b = k + 1 < c.operandPoints ? operand[k] + (at - k) * (operand[k + 1] - operand[k]) : operand[k];
      } else if (i < c.operandPoints) {
        b = operand[i];
      }
      const double want = static_cast<double>(before[500 + i]) - b;
      ASSERT_NEAR(after[500 + i], want, 1.0) << c.operandPoints << " " << c.matchLength << " " << i;
    }
    // The neighbours on both sides of the selection show that the write did not run over its ends.
    EXPECT_EQ(after[499], before[499]);
    EXPECT_EQ(after[1500], before[1500]);
  }
  EXPECT_TRUE(host.reports.empty());
}

// The sum of 4294967294 has to stop at 2147483647; wrapping round in 32 bits would give -2.
TEST_F(MathDialog, WithoutScaleToFitTheSumClips) {
  Fill(doc = NewDocument("Test"), std::vector<LONG>(2000, 2147483647));
  window.view->document = doc;
  PutOnClipboard(std::vector<LONG>(1000, 2147483647));
  ui.driver->on["frmMath"] = [](Form& f) {
    Press(f, "cmdClipboard");
    Check(f, "chkScaleToFit", 0);
    Press(f, "cmdOK");
  };
  math->ShowAdd();
  EXPECT_EQ(PointsOf(doc), std::vector<LONG>(2000, 2147483647));
  // The points look the same before and after, so only the undo name proves that the result was
  // written.
  EXPECT_EQ(UndoName(doc), "Replace");
}

TEST_F(MathDialog, AFewPointsOnTheClipboardAreNoOperand) {
  PutOnClipboard(std::vector<LONG>(8, 5));
  ui.driver->on["frmMath"] = [](Form& f) {
    EXPECT_FALSE(Ctl<CommandButton>(f, "cmdClipboard").Enabled());
    Press(f, "cmdCancel");
  };
  math->ShowMultiply();
  EXPECT_EQ(PointsOf(doc), before);
  // An empty undo name shows that cancelling left no step behind, not even one that changes
  // nothing.
  EXPECT_EQ(UndoName(doc), "");
}

// The equal sign is drawn, and stands between the operand and the result, while the operand is
// chosen and once the sum is shown.
TEST_F(MathDialog, AnEqualSignStandsBetweenTheOperandAndTheResult) {
  PutOnClipboard(std::vector<LONG>(1000, 5));
  ui.driver->on["frmMath"] = [](Form& f) {
    auto& sign = Ctl<Image>(f, "imgEqualSign");
    // The first pass looks at the dialog while the operand is still being chosen, the second after
    // the clipboard has been taken. The order matters, since the button press moves the dialog on.
    for (const char* operand : {"fraOperand", "wvfOperand"}) {
      SCOPED_TRACE(operand);
      if (std::string(operand) == "wvfOperand") Press(f, "cmdClipboard");
      EXPECT_TRUE(Shown(f, "imgEqualSign"));
      const QImage shown = sign.grab().toImage();
      int ink = 0;
      for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) ink += qGray(shown.pixel(x, y)) < 64;
      // Counts nearly black pixels, so a picture that is visible but blank fails.
      EXPECT_GT(ink, 20);
      const Control& left = f.Controls()(operand);
      // Edges may touch but not overlap.
      EXPECT_LE(left.Left() + left.Width(), sign.Left());
      EXPECT_LE(sign.Left() + sign.Width(), Ctl<AxControl>(f, "wvfResult").Left());
    }
    Press(f, "cmdCancel");
  };
  math->ShowAdd();
}

TEST_F(MathDialog, AStandardSegmentOperandThroughTheSegmentDialog) {
  int segmentDialogs = 0;
  ui.driver->on["frmAddWaveform"] = [&](Form& f) {
    ++segmentDialogs;
    EXPECT_EQ(Ctl<TextBox>(f, "txtPoints").Text(), "1000");
    EXPECT_FALSE(Ctl<TextBox>(f, "txtPoints").Enabled());
    // The first opening is cancelled and the second accepted, so a single run covers both ways
    // back to the arithmetic dialog.
    Press(f, segmentDialogs == 1 ? "cmdCancel" : "cmdOK");
  };
  ui.driver->on["frmMath"] = [&](Form& f) {
    auto& segments = Ctl<ComboBox>(f, "cboSegments");
    // "None" plus the nine kinds of the segment dialog.
    EXPECT_EQ(segments.ListCount(), 10);
    EXPECT_EQ(segments.Text(), "None");
    // Setting the list index opens the segment dialog and returns once that has closed, so the
    // lines after each call already see its outcome.
    auto choose = [&](const std::string& kind) {
      for (int i = 0; i < segments.ListCount(); ++i)
        if (segments.List(i) == kind) segments.SetListIndex(i);
    };
    choose("DC");
    // Cancelled: still setting up, back on "None".
    EXPECT_EQ(segments.Text(), "None");
    EXPECT_FALSE(Ctl<CommandButton>(f, "cmdOK").Enabled());
    choose("DC");
    EXPECT_TRUE(Ctl<CommandButton>(f, "cmdOK").Enabled());
    EXPECT_FALSE(Shown(f, "chkMatchLength"));
    // Multiply by a DC of offset 0 (the dialog's default): the selection becomes 0.
    auto& op = Ctl<ComboBox>(f, "cboMathOperation");
    // The operation can be changed after opening: the dialog came up for addition and now
    // multiplies.
    op.SetListIndex(2);
    Check(f, "chkScaleToFit", 0);
    Press(f, "cmdOK");
  };
  math->ShowAdd();
  EXPECT_EQ(segmentDialogs, 2);
  const std::vector<LONG> after = PointsOf(doc);
  for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(after[i], i >= 500 && i < 1500 ? 0 : before[i]) << i;

  // A second opening counts the new selection and lists the kinds once.
  Select(0, 99);
  ui.driver->on["frmMath"] = [](Form& f) {
    // Both ends of the selection count, so 0 to 99 makes 100 points.
    EXPECT_EQ(Ctl<Label>(f, "lblSelectedPoints").Caption(), "Selected Points 100");
    EXPECT_EQ(Ctl<ComboBox>(f, "cboSegments").ListCount(), 10);
    Press(f, "cmdCancel");
  };
  math->ShowAdd();
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(MathDialog, RedoGoesBackToChoosingAndHelpOpensItsContext) {
  PutOnClipboard(std::vector<LONG>(1000, 7));
  ui.driver->on["frmMath"] = [](Form& f) {
    Press(f, "cmdClipboard");
    EXPECT_TRUE(Ctl<CommandButton>(f, "cmdOK").Enabled());
    // Drops the chosen operand but keeps the dialog open, so OK is disabled again and the
    // clipboard button returns.
    Press(f, "cmdRedo");
    EXPECT_FALSE(Ctl<CommandButton>(f, "cmdOK").Enabled());
    EXPECT_TRUE(Shown(f, "cmdClipboard"));
    // The key goes to the window that holds the button, so help is reached through the form and
    // not through one control.
    QTest::keyClick(Ctl<CommandButton>(f, "cmdClipboard").window(), Qt::Key_F1);
    Press(f, "cmdHelp");
    Press(f, "cmdCancel");
  };
  math->ShowAdd();
  EXPECT_EQ(PointsOf(doc), before);
  EXPECT_EQ(host.helpContexts, (std::vector<LONG>{37, 37}));
}

}  // namespace

// The math commands on the active document through a view of the tests' own, with the dialogs
// answered through the modal seam: each command one "Replace" that Undo takes back exactly.
#include "math_command.h"

#include <algorithm>
#include <cmath>

#include "dialog_driver.h"
#include "math_fixture.h"

using namespace vlr::forms;

namespace {

// One full cycle over n points, so the value after the last would be the first again. Amplitude 1
// reaches 2147483647, the largest LONG; more than 1 would overflow the cast. With n = 2000 the
// peak is at index 500.
std::vector<LONG> Sine(size_t n, double amplitude = 1.0) {
  std::vector<LONG> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<LONG>(std::lround(amplitude * std::sin(2 * M_PI * static_cast<double>(i) / n) * 2147483647.0));
  return v;
}

// CMath is constructed on the host, so each test builds it after the base set-up and releases it
// before the base tear-down.
class MathCommands : public WithDocument {
 protected:
  void SetUp() override {
    WithDocument::SetUp();
    math = std::make_unique<CMath>(host);
  }
  void TearDown() override {
    math.reset();
    WithDocument::TearDown();
  }
  // Undo brings back exactly what was there before the command.
  void ExpectOneUndoStep(const std::vector<LONG>& before) {
    // Call this right after a single command on a freshly filled document. The empty undo name at
    // the end shows that the command left one step and not several. The document then holds its
    // old points again, which later parts of some tests rely on.
    EXPECT_EQ(UndoName(doc), "Replace");
    ASSERT_EQ(S_OK, doc->Undo());
    EXPECT_EQ(PointsOf(doc), before);
    EXPECT_EQ(UndoName(doc), "");
  }
  // Compared with the whole report list, so it also proves that nothing else was reported before
  // it.
  std::vector<Report> SelectionMessage() { return {{"Math.GetSelectedData()", 1, 1034, 0}}; }

  Driven ui;
  std::unique_ptr<CMath> math;
};

TEST_F(MathCommands, ClipLimitsTheSelectionToTheYMarkers) {
  const std::vector<LONG> before = Sine(2000);
  Fill(doc, before);
  Select(0, 1999);
  window.view->markerTop = 0.5;
  window.view->markerBottom = -0.5;
  // A marker at 0.5 is 0.5 * 2147483647 = 1073741823.5, cut to 1073741823, which is the limit
  // expected on both sides.
  math->Clip();
  const std::vector<LONG> after = PointsOf(doc);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(after[i], std::clamp(before[i], -1073741823, 1073741823)) << i;
  EXPECT_EQ(*std::max_element(after.begin(), after.end()), 1073741823);
  EXPECT_EQ(host.menuUpdates, 1);
  ExpectOneUndoStep(before);

  // Crossed markers: every point becomes the top marker's.
  window.view->markerTop = -0.25;
  window.view->markerBottom = 0.25;
  // The undo above restored the sine. The top marker is now -0.25, or -536870911.75 cut toward
  // zero to -536870911. Point 13 checks that the right end, 12, is the last point touched.
  Select(10, 12);
  math->Clip();
  const std::vector<LONG> crossed = PointsOf(doc);
  for (size_t i = 10; i <= 12; ++i) EXPECT_EQ(crossed[i], -536870911);
  EXPECT_EQ(crossed[13], before[13]);
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(MathCommands, UnaryCommandsWorkOnTheSelectionOnly) {
  const std::vector<LONG> before{5, -6, 7, -8, 9, -10, 11};
  // Selection ends are inclusive: mirroring 1 to 4 turns -6, 7, -8, 9 into 9, -8, 7, -6 and leaves
  // the neighbours in place.
  struct Case {
    void (CMath::*command)();
    LONG left, right;
    std::vector<LONG> after;
  } cases[] = {
      {&CMath::Absolute, 1, 3, {5, 6, 7, 8, 9, -10, 11}},
      {&CMath::Invert, 2, 5, {5, -6, -7, 8, -9, 10, 11}},
      {&CMath::Mirror, 1, 4, {5, 9, -8, 7, -6, -10, 11}},
      {&CMath::Absolute, 5, 5, {5, -6, 7, -8, 9, 10, 11}},  // one point: left = right
  };
  for (const Case& c : cases) {
    // A new document for each case keeps the undo history empty, as the check for a single step
    // requires.
    Fill(doc = NewDocument("Test"), before);
    window.view->document = doc;
    Select(c.left, c.right);
    (math.get()->*c.command)();
    EXPECT_EQ(PointsOf(doc), c.after) << c.left << "-" << c.right;
    ExpectOneUndoStep(before);
  }
  EXPECT_TRUE(host.reports.empty());

  // Both ends 0: the message, and the document stays as it is.
  Select(0, 0);
  math->Invert();
  EXPECT_EQ(PointsOf(doc), before);
  EXPECT_EQ(host.reports, SelectionMessage());
}

TEST_F(MathCommands, WithoutADocumentWindowNothingHappens) {
  host.active = nullptr;
  LONG low = Math_FilterLowPass, window2 = Math_WindowRaisedCosine;
  math->Clip();
  math->Absolute();
  math->Filter(low);
  math->Windowing(window2);
  math->ShowResize();
  EXPECT_FALSE(math->CanDoMath());
  EXPECT_FALSE(math->CanClip());
  // With no active window there is no view to ask, so ExpandToFit answers from the host's setting.
  host.expandToFitSetting = true;
  EXPECT_TRUE(math->ExpandToFit());
  EXPECT_TRUE(host.reports.empty());
  EXPECT_TRUE(ui.driver->shown.empty());
}

TEST_F(MathCommands, CanClipNeedsMathYMarkersAndPinning) {
  Fill(doc, {1, 2, 3});
  Select(0, 2);
  EXPECT_TRUE(math->CanDoMath());
  EXPECT_FALSE(math->CanClip());
  host.yMarkers = true;
  EXPECT_FALSE(math->CanClip());
  host.pinMarkers = true;
  EXPECT_TRUE(math->CanClip());
  // A single point is not enough for CanDoMath, although Absolute does work on one when called
  // directly. Clip stays unavailable too, even with both marker settings on.
  Select(1, 1);
  EXPECT_FALSE(math->CanDoMath());
  EXPECT_FALSE(math->CanClip());
}

TEST_F(MathCommands, SmoothingTakesTheSelectionOfEightPointsOrMore) {
  std::vector<LONG> before(20, 0);
  before[10] = 1200000000;
  Fill(doc, before);
  Select(4, 10);  // 7 points: left alone
  LONG op = Math_FilterSmoothing;
  // Three terms weigh the centre 1/2 and each neighbour 1/4.
  host.smoothing = 3;
  math->Filter(op);
  EXPECT_EQ(PointsOf(doc), before);
  EXPECT_EQ(UndoName(doc), "");

  Select(4, 11);  // 8 points: 1/2 centre, 1/4 each neighbour, the selection's ends repeated
  math->Filter(op);
  std::vector<LONG> expected = before;
  // The spike of 1200000000 gives each neighbour a quarter and keeps half. Point 11 ends the
  // selection, so its missing right neighbour is its own 0, and it still gets 300000000.
  expected[9] = 300000000;
  expected[10] = 600000000;
  expected[11] = 300000000;
  const std::vector<LONG> after = PointsOf(doc);
  ASSERT_EQ(after.size(), 20u);
  // One code of tolerance allows for rounding between LONG codes and fractions of full scale.
  for (size_t i = 0; i < 20; ++i) EXPECT_NEAR(after[i], expected[i], 1) << i;
  ExpectOneUndoStep(before);

  // Without a selection the whole waveform; an even count keeps a constant as it is.
  Fill(doc = NewDocument("Test"), std::vector<LONG>(30, 1000000000));
  window.view->document = doc;
  Select(0, 0);
  host.smoothing = 4;
  math->Filter(op);
  for (LONG v : PointsOf(doc)) EXPECT_NEAR(v, 1000000000, 1);
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(MathCommands, LowPassFiltersTheWholeWaveformThroughItsDialog) {
  std::vector<LONG> before(1001);
  // Five cycles lie well below the cut-off of 50 typed later and 300 well above it, so only the
  // first tone should survive. Amplitudes of 0.6 and 0.3 add to at most 0.9, which keeps the cast
  // in range. Both tones complete whole cycles in 1001 points, so the waveform has no jump where
  // it wraps around.
  for (size_t i = 0; i < before.size(); ++i) {
    const double x = 2 * M_PI * static_cast<double>(i) / 1001;
    before[i] = static_cast<LONG>((0.6 * std::sin(5 * x) + 0.3 * std::sin(300 * x)) * 2147483647.0);
  }
  Fill(doc, before);
  Select(100, 200);  // ignored: the low-pass takes the whole waveform
  ui.driver->on["frmLowPass"] = [](Form& f) {
    TypeInto(f, "txtFcCutOff", "50");
    Press(f, "cmdOK");
  };
  LONG op = Math_FilterLowPass;
  math->Filter(op);
  EXPECT_EQ(ui.driver->shown["frmLowPass"], 1);
  const std::vector<LONG> after = PointsOf(doc);
  ASSERT_EQ(after.size(), 1001u);
  for (size_t i = 0; i < after.size(); ++i)
    ASSERT_NEAR(after[i] / 2147483647.0, 0.6 * std::sin(2 * M_PI * 5 * static_cast<double>(i) / 1001), 0.02) << i;
  ExpectOneUndoStep(before);

  // Cancel writes nothing; fewer than 8 points never open the dialog.
  ui.driver->on["frmLowPass"] = [](Form& f) { Press(f, "cmdCancel"); };
  math->Filter(op);
  EXPECT_EQ(PointsOf(doc), before);
  Fill(doc = NewDocument("Test"), {1, 2, 3, 4, 5, 6, 7});
  window.view->document = doc;
  math->Filter(op);
  // One showing for OK and one for Cancel; the seven-point document added none.
  EXPECT_EQ(ui.driver->shown["frmLowPass"], 2);
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(MathCommands, AnUnknownFilterIsReportedOnce) {
  Fill(doc, std::vector<LONG>(20, 5));
  LONG op = 3;
  math->Filter(op);
  // Stops the test here if nothing was reported, since the next lines index the first report.
  ASSERT_EQ(host.reports.size(), 1u);
  EXPECT_EQ(host.reports[0].location, "Math.Filter()");
  EXPECT_EQ(host.reports[0].kind, 3);
  EXPECT_EQ(PointsOf(doc), std::vector<LONG>(20, 5));
}

TEST_F(MathCommands, AWindowFitsThePeakToFullScale) {
  const std::vector<LONG> half(101, 1073741823);  // amplitude 0.5
  Fill(doc, half);
  LONG op = Math_WindowRaisedCosine;
  math->Windowing(op);
  const std::vector<LONG> after = PointsOf(doc);
  ASSERT_EQ(after.size(), 101u);
  EXPECT_EQ(after.front(), 0);
  EXPECT_EQ(after.back(), 0);
  // The window's weight is 1 at the middle point, giving 0.5, and scaling to the peak doubles it
  // to full scale. Point 25, with weight 1/2, therefore ends at 0.5 of full scale and not at 0.25.
  EXPECT_EQ(after[50], 2147483647);
  EXPECT_EQ(*std::max_element(after.begin(), after.end()), 2147483647);
  // Hann: (1 - cos(2 pi i / 100)) / 2 of the peak.
  for (size_t i : {10u, 25u, 80u}) EXPECT_NEAR(after[i] / 2147483647.0, (1 - std::cos(2 * M_PI * i / 100.0)) / 2, 1e-8) << i;
  ExpectOneUndoStep(half);

  // A zero waveform stays zero: nothing divides by its zero peak.
  Fill(doc = NewDocument("Test"), std::vector<LONG>(50, 0));
  window.view->document = doc;
  for (LONG w : {Math_WindowExtendedCosine, Math_WindowRaisedCosine, Math_WindowHammingCosine}) {
    math->Windowing(w);
    EXPECT_EQ(PointsOf(doc), std::vector<LONG>(50, 0)) << w;
  }
  EXPECT_TRUE(host.reports.empty());

  LONG bad = 4;
  math->Windowing(bad);
  // The list was empty just before, so this one report belongs to the unknown window kind.
  ASSERT_EQ(host.reports.size(), 1u);
  EXPECT_EQ(host.reports[0].location, "Math.Windowing()");
}

TEST_F(MathCommands, ExpandToFitOffShowsTheDisplayLength) {
  Fill(doc, {1, 2, 3});
  window.view->displayPoints = 3;
  host.displayLength = 12000;
  bool on = true;
  math->SetExpandToFit(on);
  EXPECT_TRUE(window.view->docWidth);
  EXPECT_TRUE(math->ExpandToFit());
  // Switching on sets only the view's docWidth; the length of 3 stays. Switching off clears it and
  // gives the view the host's display length, 12000, though the document has just 3 points.
  EXPECT_EQ(window.view->displayPoints, 3);
  on = false;
  math->SetExpandToFit(on);
  EXPECT_FALSE(window.view->docWidth);
  EXPECT_FALSE(math->ExpandToFit());
  EXPECT_EQ(window.view->displayPoints, 12000);
  // One menu update for each of the two calls.
  EXPECT_EQ(host.menuUpdates, 2);
}

}  // namespace

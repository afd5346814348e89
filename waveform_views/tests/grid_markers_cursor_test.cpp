// Grid, markers and cursor: their positions from the coordinate model, their pixels on a memory
// bitmap with the view's mapping, the cursor's XOR line, and the setters' checks.
#include "view_test_support.h"
#include "wave_view_cursor.h"
#include "wave_view_grid.h"
#include "wave_view_markers.h"

namespace {

// Colour expected in every pixel when a disabled grid is asked to draw; the check rests on a new
// TestCanvas starting out black.
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A view of 601 x 301 pixels over the default 200-point display.
class GraphicsTest : public ::testing::Test {
 protected:
  // The order matters: the scales are computed from the device size, the canvas takes its mapping
  // from those scales, and the pixel is measured on the canvas once it is mapped. A failed ASSERT
  // here is fatal, so the test body does not run on graphics that were not initialized.
  void SetUp() override {
    model.Reset(&view);
    model.SetDeviceSize(601, 301);
    model.RecalcScales();
    canvas.Map(model);
    model.MeasurePixel(canvas.dc());
    for (VlrViewGraphic* g : std::initializer_list<VlrViewGraphic*>{&grid, &markers, &cursor})
      ASSERT_EQ(S_OK, g->Initialize(&model, &view));
  }
  // The device column of a logical x and the device row of a logical y on this mapping.
  POINT Device(LONG x, LONG y) {
    POINT p{x, y};
    LPtoDP(canvas.dc(), &p, 1);
    return p;
  }
  // Counts exact colour matches, so a line covering the full height gives 301 and any mixed or
  // shifted pixel lowers the count.
  int CountInColumn(const std::vector<COLORREF>& px, int x, COLORREF c) {
    int n = 0;
    for (int y = 0; y < canvas.height(); ++y) n += canvas.At(px, x, y) == c;
    return n;
  }
  int CountInRow(const std::vector<COLORREF>& px, int y, COLORREF c) {
    int n = 0;
    for (int x = 0; x < canvas.width(); ++x) n += canvas.At(px, x, y) == c;
    return n;
  }
  // Members are built in this order and destroyed in reverse, so the model exists before the view
  // receives its address and outlives the graphics that are initialized with it.
  VlrViewData model;
  TestView view{&model};
  TestCanvas canvas{601, 301};
  VlrWaveViewGrid grid;
  VlrWaveViewMarkers markers;
  VlrWaveViewCursor cursor;
};

TEST_F(GraphicsTest, VerticalGridLinesLieOnRoundIndexes) {
  struct Case {
    LONG zoomLeft, zoomRight, lines;
    std::vector<double> values;
  } cases[] = {
      {0, 199, 10, {0, 20, 40, 60, 80, 100, 120, 140, 160, 180}},
      {0, 15, 10, {0, 2, 4, 6, 8, 10, 12, 14}},
      {5, 150, 4, {36, 72, 108, 144}},
      {-50, 60, 10, {0, 12, 24, 36, 48, 60}},
      {0, 199, 0, {}},
  };
  for (const Case& c : cases) {
    model.ZoomLeft = c.zoomLeft;
    model.ZoomRight = c.zoomRight;
    model.RecalcScales();
    ASSERT_EQ(S_OK, grid.SetNumXGridLines(c.lines));
    ASSERT_EQ(S_OK, grid.Recalc());
    EXPECT_EQ(c.values, grid.XValues) << c.zoomLeft << ".." << c.zoomRight;
    ASSERT_EQ(c.values.size(), grid.XPositions.size());
    for (size_t k = 0; k < c.values.size(); ++k)
      EXPECT_EQ(model.IndexToLogicalX(static_cast<LONG>(c.values[k])), grid.XPositions[k]);
  }
}

// Lines start at a quantization level and the top edge itself may stay without one: a range of 2
// split by 8 gives steps of 0.25 from -1 to 0.75. With 2 bits the levels are 0.5 apart, so a zoom
// of -0.9..0.9 keeps -0.5, 0 and 0.5, while -1 lies outside it. These fractions are exact in
// binary, which is why the vectors can be compared with plain equality.
TEST_F(GraphicsTest, HorizontalGridLinesLieOnQuantizationLevels) {
  const std::vector<double> quarters{-1, -0.75, -0.5, -0.25, 0, 0.25, 0.5, 0.75};
  const std::vector<LONG> rows{0, 256, 512, 768, 1024, 1280, 1536, 1792};
  struct Case {
    BOOL restrict;
    LONG lines, bits;
    double bottom, top;
    std::vector<double> values;
  } cases[] = {
      {TRUE, 8, 12, -1, 1, quarters},
      // Without the restriction the lines still start on levels of the bits: the same eight.
      {FALSE, 8, 12, -1, 1, quarters},
      {TRUE, 0, 12, -1, 1, {}},
      {TRUE, 2, 12, -1, 1, {-1, 0}},
      {TRUE, 4, 2, -0.9, 0.9, {-0.5, 0, 0.5}},
  };
  for (const Case& c : cases) {
    model.RestrictToQuantizationLevels = c.restrict;
    model.NumQuantizationBits = c.bits;
    model.ZoomBottom = c.bottom;
    model.ZoomTop = c.top;
    model.RecalcScales();
    ASSERT_EQ(S_OK, grid.SetNumYGridLines(c.lines));
    ASSERT_EQ(S_OK, grid.Recalc());
    EXPECT_EQ(c.values, grid.YValues) << c.lines << " lines, restrict " << c.restrict;
  }
  // The last case left 2 bits and a narrower zoom behind, so the full range is restored before
  // positions are checked. Logical y runs from 0 at -1 to 2048 at +1, hence 256 units for each
  // quarter.
  model.NumQuantizationBits = 12;
  model.ZoomBottom = -1;
  model.ZoomTop = 1;
  model.RecalcScales();
  ASSERT_EQ(S_OK, grid.SetNumYGridLines(8));
  ASSERT_EQ(S_OK, grid.Recalc());
  EXPECT_EQ(rows, grid.YPositions);
}

// X accepts any count from zero up, while Y also has to be zero or a power of two. A refused count
// must leave both the stored number and the Dirty flag alone; an accepted one marks the grid for
// recalculation.
TEST_F(GraphicsTest, GridLineCountsAreChecked) {
  struct Case {
    bool x;
    LONG n;
    HRESULT hr;
    std::u16string text;
  } cases[] = {
      {true, -1, E_INVALIDARG, u"Number of X grid lines specified [-1] is negative"},
      {false, -1, E_INVALIDARG, u"Number of Y grid lines specified [-1] is negative"},
      {false, 3, E_INVALIDARG, u"Number of Y grid lines specified [3] is not a power of two"},
      {false, 0, S_OK, u""},
      {false, 16, S_OK, u""},
      {true, 7, S_OK, u""},
  };
  for (const Case& c : cases) {
    const LONG before = c.x ? grid.NumXGridLines : grid.NumYGridLines;
    // Cleared before each call, since an earlier accepted count would leave it TRUE and hide a
    // setter that wrongly marks or fails to mark the grid.
    grid.Dirty = FALSE;
    ClearErrorText();
    EXPECT_EQ(c.hr, c.x ? grid.SetNumXGridLines(c.n) : grid.SetNumYGridLines(c.n)) << c.n;
    EXPECT_EQ(c.text, TakeErrorText());
    EXPECT_EQ(SUCCEEDED(c.hr) ? c.n : before, c.x ? grid.NumXGridLines : grid.NumYGridLines);
    EXPECT_EQ(SUCCEEDED(c.hr) ? TRUE : FALSE, grid.Dirty) << c.n;
  }
}

TEST_F(GraphicsTest, GridListsItsValuesAndDevicePositions) {
  ASSERT_EQ(S_OK, grid.Recalc());
  CComVariant values, device;
  ASSERT_EQ(S_OK, grid.GetXGridValues(&values));
  ASSERT_EQ(VT_ARRAY | VT_R8, values.vt);
  {
    // The inner block ends the array view's life before the same variant is passed to
    // GetXGridValues again.
    CVlrPointArrayView v(&values, VT_R8, false);
    ASSERT_EQ(10, v.Count());
    EXPECT_EQ(180.0, v.Doubles()[9]);
  }
  ASSERT_EQ(S_OK, grid.GetYGridDevicePositions(canvas.dc(), &device));
  // Rows of the quarter levels: 300 - L x 300 / 2048 rounded.
  EXPECT_EQ((std::vector<LONG>{300, 263, 225, 188, 150, 113, 75, 38}), TestPointsOf(&device));
  ASSERT_EQ(S_OK, grid.GetXGridDevicePositions(canvas.dc(), &device));
  EXPECT_EQ(60, TestPointsOf(&device)[1]);  // index 20: logical 301, device 301 x 601 / 3000

  // With no lines the getter has to replace the array from the earlier call with an empty variant,
  // so a caller reusing its variant never reads stale values.
  ASSERT_EQ(S_OK, grid.SetNumXGridLines(0));
  ASSERT_EQ(S_OK, grid.Recalc());
  ASSERT_EQ(S_OK, grid.GetXGridValues(&values));
  EXPECT_EQ(VT_EMPTY, values.vt);
  EXPECT_EQ(E_INVALIDARG, grid.GetYGridValues(nullptr));
  EXPECT_EQ(u"Invalid pointer", TakeErrorText());
}

// Recalc comes before Draw because drawing uses the computed positions. The counts tell the two
// directions apart: a column holding a vertical line is grey in all 301 rows, while the column
// beside it is grey just where the 8 horizontal lines cross.
TEST_F(GraphicsTest, GridIsDrawnAcrossTheWholeClientArea) {
  ASSERT_EQ(S_OK, grid.Recalc());
  ASSERT_EQ(S_OK, grid.Draw(canvas.dc()));
  const std::vector<COLORREF> px = canvas.Pixels();
  const COLORREF grey = RGB(127, 127, 127);
  EXPECT_EQ(301, CountInColumn(px, 0, grey));   // index 0, reaching the top row
  EXPECT_EQ(301, CountInColumn(px, 60, grey));  // index 20
  EXPECT_EQ(8, CountInColumn(px, 59, grey));  // only the horizontal lines cross its neighbour
  EXPECT_EQ(601, CountInRow(px, 150, grey));    // the zero line
  EXPECT_EQ(601, CountInRow(px, 300, grey));    // -1, the bottom row
  EXPECT_EQ(10, CountInRow(px, 0, grey));       // no line at +1: only the ten verticals

  // A second canvas is needed because the first already holds the grid. Drawing a disabled grid
  // counts as success and must leave the bitmap untouched.
  TestCanvas other(601, 301);
  other.Map(model);
  grid.SetEnabled(FALSE);
  EXPECT_EQ(S_OK, grid.Draw(other.dc()));
  const std::vector<COLORREF> untouched = other.Pixels();
  EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](COLORREF c) { return c == kBlack; }));
}

// The single setters clamp silently and return S_OK. An edge is held within the display range and
// may not pass its partner: with Right at 100, SetLeft(500) stores 100, and SetLeft(-5) stores 0.
// Right is assigned directly here to set the partner without going through its own check.
TEST_F(GraphicsTest, MarkersSettersLimitAndOrderTheirEdges) {
  markers.Right = 100;
  EXPECT_EQ(S_OK, markers.SetLeft(500));
  EXPECT_EQ(100, markers.Left);
  EXPECT_EQ(S_OK, markers.SetLeft(-5));
  EXPECT_EQ(0, markers.Left);
  EXPECT_EQ(S_OK, markers.SetRight(300));
  EXPECT_EQ(199, markers.Right);
  markers.Top = 0.25;
  EXPECT_EQ(S_OK, markers.SetBottom(0.5));
  EXPECT_EQ(0.25, markers.Bottom);
  EXPECT_EQ(S_OK, markers.SetBottom(-4.0));
  EXPECT_EQ(-1.0, markers.Bottom);
  EXPECT_EQ(S_OK, markers.SetTop(3.0));
  EXPECT_EQ(1.0, markers.Top);
  // SetMarkers stores its four values unchecked, even crossed or out of range, and makes the wave
  // values the source for the next recalculation.
  markers.SetMarkers(500, 10, 2.0, -2.0);
  EXPECT_EQ(500, markers.Left);
  EXPECT_EQ(10, markers.Right);
  EXPECT_EQ(2.0, markers.Bottom);
  EXPECT_EQ(-2.0, markers.Top);
  EXPECT_EQ(VlrWaveViewMarkers::kFromWave, markers.RecalcFrom);
}

// Starting from wave values, Recalc needs no device context, so null is accepted. Index 20 becomes
// logical 301, and the level 0.5 becomes (0.5 + 1) x 1024 = 1536.
TEST_F(GraphicsTest, MarkersSetInDeviceUnitsSettleOnWaveDataPositions) {
  markers.SetXMarkersEnabled(TRUE);
  markers.SetYMarkersEnabled(TRUE);
  markers.SetMarkers(20, 100, -0.5, 0.5);
  ASSERT_EQ(S_OK, markers.Recalc(nullptr));
  EXPECT_EQ((RECT{301, 1536, 1507, 512}), markers.LogicalRect);

  // Device x 37 is logical 185, nearest index 12; the right edge and y stay as they were.
  markers.SetDeviceLeft(37);
  // A device position cannot be converted without a context. The failure keeps LeftFromDevice set,
  // so the pending position survives and the next call with a valid context still applies it.
  EXPECT_EQ(E_INVALIDARG, markers.Recalc(nullptr));
  EXPECT_EQ(u"Invalid device context handle", TakeErrorText());
  EXPECT_EQ(TRUE, markers.LeftFromDevice);
  ASSERT_EQ(S_OK, markers.Recalc(canvas.dc()));
  EXPECT_EQ(12, markers.Left);
  EXPECT_EQ(100, markers.Right);
  EXPECT_DOUBLE_EQ(-0.5, markers.Bottom);
  EXPECT_DOUBLE_EQ(0.5, markers.Top);
  EXPECT_EQ(model.IndexToLogicalX(12), markers.LogicalRect.left);
  EXPECT_EQ(FALSE, markers.LeftFromDevice);
  EXPECT_EQ(FALSE, markers.Dirty);
  LONG d = 0;
  // The getter reports the settled position, not the requested one: index 12 maps back to column
  // 36 although 37 was asked for.
  ASSERT_EQ(S_OK, markers.GetDeviceLeft(canvas.dc(), &d));
  EXPECT_EQ(36, d);
  ASSERT_EQ(S_OK, markers.GetDeviceTop(canvas.dc(), &d));
  EXPECT_EQ(75, d);

  ASSERT_EQ(S_OK, markers.Draw(canvas.dc()));
  const std::vector<COLORREF> px = canvas.Pixels();
  const COLORREF cyan = RGB(0, 255, 255);
  EXPECT_EQ(301, CountInColumn(px, 36, cyan));
  EXPECT_EQ(301, CountInColumn(px, 302, cyan));  // index 100: logical 1507
  EXPECT_EQ(601, CountInRow(px, 75, cyan));      // 0.5
  EXPECT_EQ(601, CountInRow(px, 225, cyan));     // -0.5
  EXPECT_EQ(4, CountInRow(px, 0, cyan) + CountInRow(px, 300, cyan));  // only the two verticals
}

// The index is the nearest one to the device position, while DeviceX keeps the raw request: 37
// stays stored, yet GetDeviceX answers 36 from the snapped logical x.
TEST_F(GraphicsTest, CursorSnapsToTheNearestIndexAndDrawsWithXor) {
  const std::vector<COLORREF> before = canvas.Pixels();
  cursor.SetEnabled(TRUE);
  EXPECT_EQ(TRUE, cursor.Dirty);
  ASSERT_EQ(S_OK, cursor.SetDeviceX(37));
  ASSERT_EQ(S_OK, cursor.Recalc(canvas.dc()));
  EXPECT_EQ(12, cursor.Index);
  EXPECT_EQ(model.IndexToLogicalX(12), cursor.LogicalX);
  EXPECT_EQ(37, cursor.DeviceX);
  LONG x = -1;
  ASSERT_EQ(S_OK, cursor.GetDeviceX(canvas.dc(), &x));
  EXPECT_EQ(36, x);

  ASSERT_EQ(S_OK, cursor.Show(canvas.dc()));
  EXPECT_EQ(TRUE, cursor.Drawn);
  // A second XOR pass would erase the line, so Show has to rely on Drawn and do nothing when the
  // cursor is already visible.
  ASSERT_EQ(S_OK, cursor.Show(canvas.dc()));  // already shown: not drawn again
  std::vector<COLORREF> px = canvas.Pixels();
  EXPECT_EQ(301, CountInColumn(px, 36, RGB(255, 127, 127)));
  // The XOR drawing mode must not leak into later drawing on the same context.
  EXPECT_EQ(R2_COPYPEN, GetROP2(canvas.dc()));
  ASSERT_EQ(S_OK, cursor.Hide(canvas.dc()));
  EXPECT_EQ(FALSE, cursor.Drawn);
  EXPECT_EQ(before, canvas.Pixels());

  // Over a drawn grid the XOR line mixes colours and leaves the grid as it was when removed.
  grid.Recalc();
  grid.Draw(canvas.dc());
  const std::vector<COLORREF> withGrid = canvas.Pixels();
  // Column 60 carries the grid line of index 20, and row 10 holds no horizontal line, so the pixel
  // is grey 127 before the move and (128, 0, 0) after it. The next move has to remove this line
  // before drawing at index 12, or the final comparison with the grid alone would fail.
  ASSERT_EQ(S_OK, cursor.MoveToIndex(canvas.dc(), 20));
  px = canvas.Pixels();
  EXPECT_EQ(RGB(127 ^ 255, 127 ^ 127, 127 ^ 127), canvas.At(px, 60, 10));
  ASSERT_EQ(S_OK, cursor.MoveToDevice(canvas.dc(), 36));
  EXPECT_EQ(12, cursor.Index);
  cursor.Hide(canvas.dc());
  EXPECT_EQ(withGrid, canvas.Pixels());
}

TEST_F(GraphicsTest, CursorRecalculationFailures) {
  // Device coordinates are limited to the largest signed 16-bit value, without an error.
  ASSERT_EQ(S_OK, cursor.SetDeviceX(40000));
  EXPECT_EQ(32767, cursor.DeviceX);
  EXPECT_EQ(E_INVALIDARG, cursor.Recalc(nullptr));
  EXPECT_EQ(u"Invalid device context handle", TakeErrorText());
  // Unlike the markers' pending flag, the cursor's Dirty is cleared even though the recalculation
  // failed. The next Recalc still runs and reports the unknown source, so it does not depend on
  // Dirty.
  EXPECT_EQ(FALSE, cursor.Dirty);
  cursor.m_nRecalcCursorPosFrom = 2;
  EXPECT_EQ(E_UNEXPECTED, cursor.Recalc(canvas.dc()));
  EXPECT_EQ(u"Unrecognized value for m_nRecalcCursorPosFrom [2] - unable to calculate cursor position", TakeErrorText());
  LONG x = 5;
  // The output is set to zero before the failure is returned, so the 5 put there beforehand must
  // be gone.
  EXPECT_EQ(E_INVALIDARG, cursor.GetDeviceX(nullptr, &x));
  EXPECT_EQ(0, x);

  // Initialize refuses a null model and leaves the cursor unbound; its later calls then report
  // E_UNEXPECTED instead of using a missing model.
  VlrWaveViewCursor unbound;
  EXPECT_EQ(E_INVALIDARG, unbound.Initialize(nullptr, &view));
  EXPECT_EQ(E_UNEXPECTED, unbound.Draw(canvas.dc()));
  EXPECT_EQ(E_UNEXPECTED, unbound.SetDeviceX(3));
  VlrWaveViewGrid unboundGrid;
  EXPECT_EQ(E_UNEXPECTED, unboundGrid.Draw(canvas.dc()));
}

// Values with the high bit set name a system colour by index and are resolved when stored, so the
// getters return real colours. Plain RGB values, and 0x7F000000, which is neither form, come back
// unchanged.
TEST_F(GraphicsTest, ColoursAreStoredTranslated) {
  struct Case {
    OLE_COLOR in;
    COLORREF out;
  } cases[] = {{0x80000005, GetSysColor(COLOR_WINDOW)}, {0x80000008, GetSysColor(COLOR_WINDOWTEXT)},
               {RGB(1, 2, 3), RGB(1, 2, 3)}, {0x7F000000, 0x7F000000}};
  for (const Case& c : cases) {
    ASSERT_EQ(S_OK, markers.SetForeColor(c.in));
    EXPECT_EQ(c.out, markers.GetForeColor()) << std::hex << c.in;
    ASSERT_EQ(S_OK, markers.SetBackColor(c.in));
    EXPECT_EQ(c.out, markers.GetBackColor()) << std::hex << c.in;
  }
}

}  // namespace

namespace {

// With no markers enabled there is nothing to convert, so a null context is accepted even with a
// device position pending, and that request is dropped.
TEST_F(GraphicsTest, MarkersRecalculationWithoutMarkersOrWithAnUnknownSource) {
  markers.SetDeviceLeft(37);
  ASSERT_EQ(S_OK, markers.Recalc(nullptr));  // neither kind enabled: only the flags are reset
  EXPECT_EQ(FALSE, markers.LeftFromDevice);
  EXPECT_EQ(FALSE, markers.Dirty);
  markers.SetXMarkersEnabled(TRUE);
  EXPECT_EQ(TRUE, markers.Dirty);
  // An unknown source fails without any error text, where the cursor reports a message for the
  // same condition, and Dirty is still cleared.
  markers.RecalcFrom = 2;
  ClearErrorText();
  EXPECT_EQ(E_UNEXPECTED, markers.Recalc(canvas.dc()));
  EXPECT_EQ(u"", TakeErrorText());
  EXPECT_EQ(FALSE, markers.Dirty);
  VlrWaveViewMarkers unbound;
  EXPECT_EQ(E_UNEXPECTED, unbound.Recalc(canvas.dc()));
  EXPECT_EQ(E_UNEXPECTED, unbound.Draw(canvas.dc()));
}

}  // namespace

// The coordinate and data model: the mapping onto the client area, the conversions both ways,
// quantization, the display and zoom rectangles, and the locked cache of the document's points.
#include "view_test_support.h"

namespace {

// Runs each test against a model reset for a 601 by 301 client area. The expected numbers below
// rest on the defaults this leaves: 200 points with indices 0 to 199, values from -1 to 1, and a
// logical window of 3000 by 2048. The model is declared before the view because the view is built
// with its address, and members are destroyed in reverse order, so the view goes first.
class ViewDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model.Reset(&view);
    model.SetDeviceSize(601, 301);
    // The scales are derived from the zoom rectangle, so they have to be recomputed before a
    // conversion is called. Tests that write the Zoom fields directly must do the same.
    model.RecalcScales();
  }
  VlrViewData model;
  TestView view{&model};
};

TEST_F(ViewDataTest, DefaultConversionsBetweenWaveDataAndLogicalUnits) {
  struct Case {
    LONG index, logicalX;
  } xs[] = {{0, 0}, {199, 2999}, {1, 15}, {100, 1507}, {-1, -15}, {398, 5998}};
  // Logical x = trunc(i x 2999 / 199), the last index landing on 2999 exactly.
  for (const Case& c : xs) EXPECT_EQ(c.logicalX, model.IndexToLogicalX(c.index)) << c.index;
  // The way back rounds instead of truncating, so a truncated logical x still finds its index:
  // 1507 x 199 / 2999 is 99.997, giving 100. The tipping point between indices 0 and 1 lies
  // between 7 (0.46) and 8 (0.53), and -8 mirrors it.
  struct Back {
    LONG logicalX, index;
  } backs[] = {{2999, 199}, {0, 0}, {7, 0}, {8, 1}, {1507, 100}, {-8, -1}};
  // Index = round half away(x x 199 / 2999).
  for (const Back& b : backs) EXPECT_EQ(b.index, model.LogicalXToIndex(b.logicalX)) << b.logicalX;
  // Worked example: 0.5 becomes 2^30 point values, which is 512 logical units, and the zero line
  // at 1024 lifts it to 1536. 1.0 would be 2^31, one more than a LONG holds, so it is limited
  // first and lands on 2047, not 2048. Values outside the display, such as 2.0 and -3.0, end on
  // the edges.
  struct Y {
    double value;
    LONG logicalY;
  } ys[] = {{-1.0, 0}, {1.0, 2047}, {0.0, 1024}, {0.5, 1536}, {-0.5, 512}, {2.0, 2047}, {-3.0, 0}};
  // 2^21 point values per logical unit, full scale limited to 2147483647 first.
  for (const Y& y : ys) EXPECT_EQ(y.logicalY, model.ValueToLogicalY(y.value)) << y.value;
  EXPECT_DOUBLE_EQ(0.0, model.LogicalYToValue(1024, TRUE));
  EXPECT_DOUBLE_EQ(-1.0, model.LogicalYToValue(0, TRUE));
  EXPECT_DOUBLE_EQ(2147483647.0 / 2147483648.0, model.LogicalYToValue(4096, TRUE));
  // Logical 2048 stands for (2048 - 1024) x 2^21 = 2^31, one past the largest LONG, so the result
  // is just under 1.0 even with FALSE.
  EXPECT_DOUBLE_EQ(2147483647.0 / 2147483648.0, model.LogicalYToValue(2048, FALSE));
  // With TRUE the result is held within a LONG. With FALSE the full 1.5 x 2^31 is returned, which
  // needs 64 bits.
  EXPECT_EQ(2147483647, model.ValueToPointValue(1.5, TRUE));
  EXPECT_EQ(3221225472LL, model.ValueToPointValue(1.5, FALSE));
  EXPECT_DOUBLE_EQ(0.25, model.PointValueToValue(int64_t{1} << 29));

  // A logical point on the level above it when quantized (2^20 at 12 bits).
  VlrWavePoint w = model.LogicalPointToWave(1507, 1536, TRUE, FALSE);
  EXPECT_EQ(100, w.index);
  EXPECT_DOUBLE_EQ(0.5, w.value);
  w = model.LogicalPointToWave(1507, 1536, TRUE, TRUE);
  // Logical 1536 is 2^30 point values, already a multiple of 2^20, yet quantizing still moves it
  // up one whole level. That adds 2^20 / 2^31 = 1/2048.
  EXPECT_DOUBLE_EQ(0.5 + 1.0 / 2048, w.value);

  const RECT r = model.WaveRectToLogical(1, 100, -0.5, 0.5);
  // Logical y grows upwards, so top (1536) is greater than bottom (512) in this RECT. Code that
  // expects top < bottom, as in device coordinates, would see it as inverted.
  EXPECT_EQ((RECT{15, 1536, 1507, 512}), r);
  const VlrWaveRect back = model.LogicalRectToWave(r, TRUE);
  EXPECT_EQ(1, back.left);
  EXPECT_EQ(100, back.right);
  EXPECT_DOUBLE_EQ(-0.5, back.bottom);
  EXPECT_DOUBLE_EQ(0.5, back.top);
}

TEST_F(ViewDataTest, DegenerateZoomRectangleConvertsToZero) {
  // Equal edges leave no span to divide by. The scale becomes -1 as a marker, and the conversions
  // answer 0 where 0.5 would normally give 1536.
  model.ZoomRight = model.ZoomLeft;
  model.ZoomTop = model.ZoomBottom;
  model.RecalcScales();
  EXPECT_EQ(-1.0, model.LogicalPerIndex);
  EXPECT_EQ(0, model.IndexToLogicalX(50));
  EXPECT_EQ(0, model.ValueToLogicalY(0.5));
}

TEST_F(ViewDataTest, MappingPutsLogicalOriginOnTheBottomLeftPixel) {
  TestCanvas canvas(4, 4);
  canvas.Map(model);
  // Logical y 2048 covers 300 device units, not 301, so that 0 falls on the last row, 300, and
  // 2048 on row 0. For example, 512 x 300 / 2048 = 75 rows up from 300 gives 225. Horizontally
  // 3000 maps to 601, one past the last pixel column.
  struct Case {
    POINT logical, device;
  } cases[] = {{{0, 0}, {0, 300}}, {{0, 2048}, {0, 0}}, {{3000, 0}, {601, 300}}, {{1000, 512}, {200, 225}}};
  for (const Case& c : cases) {
    POINT p = c.logical;
    ASSERT_TRUE(LPtoDP(canvas.dc(), &p, 1));
    EXPECT_EQ(c.device.x, p.x);
    EXPECT_EQ(c.device.y, p.y);
  }
  EXPECT_EQ((POINT{0, 0}), model.PixelSizeLogical);
  // The pixel size stays zero until it is measured through a DC that already carries the mapping.
  // Here 3000 / 601 is about 4.99 and 2048 / 300 about 6.83, hence 5 by 7.
  model.MeasurePixel(canvas.dc());
  EXPECT_EQ((POINT{5, 7}), model.PixelSizeLogical);

  // Without LargeCoordinates the extents and origin are kept within 16-bit signed range: 40000
  // becomes 32767, and a height of 50000 gives -32768 with the origin at 32767. The window extent
  // does not depend on the device size.
  struct Size {
    BOOL large;
    LONG cx, cy;
    POINT ext, org;
  } sizes[] = {{FALSE, 40000, 301, {32767, -300}, {0, 300}},
               {TRUE, 40000, 301, {40000, -300}, {0, 300}},
               {FALSE, 10, 50000, {10, -32768}, {0, 32767}}};
  for (const Size& s : sizes) {
    model.LargeCoordinates = s.large;
    model.SetDeviceSize(s.cx, s.cy);
    EXPECT_EQ(s.ext, model.ViewportExt) << s.cx << "x" << s.cy;
    EXPECT_EQ(s.org, model.ViewportOrg) << s.cx << "x" << s.cy;
    EXPECT_EQ((POINT{3000, 2048}), model.WindowExt);
  }
}

TEST_F(ViewDataTest, QuantizationMovesValuesOntoLevels) {
  // At 12 bits a level is 2^(32-12) = 1048576 point values. Values already on a level still move
  // to the next, except where that would leave the LONG range: 2147483647 goes to the top level,
  // 2^31 - 2^20. The two functions differ below zero: -1 goes up to 0 in QuantizeUp32 but down to
  // -1048576 in Quantize64.
  struct Case {
    LONG bits;
    int64_t in, up32, q64;
  } cases[] = {
      {12, 0, 1048576, 1048576},
      {12, -1, 0, -1048576},
      {12, 2147483647, 2146435072, 2146435072},
      {12, 1048576, 2097152, 2097152},
      {12, -2147483647 - 1LL, -2146435072, -2147483647 - 1LL},
      {12, 2147483648LL, 0, 2148532224LL},
      {1, 5, 0, 0},
      {32, 12345, 12345, 12345},
      {32, -7, -7, -7},
  };
  for (const Case& c : cases) {
    model.NumQuantizationBits = c.bits;
    // QuantizeUp32 takes a LONG, so 2147483648 goes to Quantize64 alone, and the 0 in its up32
    // column is not compared.
    if (c.in >= INT32_MIN && c.in <= INT32_MAX) {
      EXPECT_EQ(c.up32, model.QuantizeUp32(static_cast<LONG>(c.in))) << c.bits << " " << c.in;
    }
    EXPECT_EQ(c.q64, model.Quantize64(c.in)) << c.bits << " " << c.in;
  }
  model.NumQuantizationBits = 12;
  EXPECT_EQ(1048576, model.QuantStep());
  model.RestrictToQuantizationLevels = FALSE;
  // With the restriction off, the step falls to a single point value.
  EXPECT_EQ(1, model.QuantStep());
  EXPECT_EQ(1048576, model.QuantizeUp32(0));  // the bits apply whatever the flag says
  // Truncation is toward zero, so -25 gives -20 and not -30. A multiple of zero yields 0 instead
  // of a division by zero.
  EXPECT_EQ(-20, VlrViewData::TruncToMultiple(-25, 10));
  EXPECT_EQ(0, VlrViewData::TruncToMultiple(25, 0));
}

TEST_F(ViewDataTest, DisplayChangesRescaleTheZoomRectangle) {
  // The zoom rectangle keeps its share of the display. Going from 200 to 400 points turns 50..149
  // into 100..299, and going to 100 points turns it into 25..74. A request for one point is raised
  // to two, so the display keeps a nonzero width.
  struct Case {
    LONG zoomLeft, zoomRight, n;
    LONG displayRight, newLeft, newRight;
  } cases[] = {{0, 199, 1, 1, 0, 1}, {0, 199, 400, 399, 0, 399}, {50, 149, 400, 399, 100, 299}, {50, 149, 100, 99, 25, 74}};
  for (const Case& c : cases) {
    // Reset restores the 200-point display, so each case scales from the same start and not from
    // the previous result.
    model.Reset(&view);
    model.ZoomLeft = c.zoomLeft;
    model.ZoomRight = c.zoomRight;
    EXPECT_EQ(S_OK, model.SetDisplayNumPoints(c.n));
    EXPECT_EQ(std::max<LONG>(c.n, 2), model.DisplayNumPoints);
    EXPECT_EQ(c.displayRight, model.DisplayRight);
    EXPECT_EQ(c.newLeft, model.ZoomLeft) << c.n;
    EXPECT_EQ(c.newRight, model.ZoomRight) << c.n;
  }
  // The same proportion holds vertically. Raising the minimum from -1 to 0 halves the range, and
  // the zoom bottom, a quarter of the way up, moves from -0.5 to 0.25. A minimum of -3 widens the
  // range to 4, so that quarter falls at -2.
  struct Y {
    bool min;
    double v, bottom, top;
  } ys[] = {{true, 0.0, 0.25, 0.75}, {false, 0.0, -0.75, -0.25}, {true, -3.0, -2.0, 0.0}};
  for (const Y& y : ys) {
    model.Reset(&view);
    model.ZoomBottom = -0.5;
    model.ZoomTop = 0.5;
    EXPECT_EQ(S_OK, y.min ? model.SetDisplayYMin(y.v) : model.SetDisplayYMax(y.v));
    EXPECT_DOUBLE_EQ(y.bottom, model.ZoomBottom) << y.v;
    EXPECT_DOUBLE_EQ(y.top, model.ZoomTop) << y.v;
    EXPECT_EQ(y.v, y.min ? model.DisplayYMin : model.DisplayYMax);
  }
}

TEST_F(ViewDataTest, ZoomRectangleIsOrderedAndItsLimitsReported) {
  EXPECT_EQ(S_OK, model.SetZoomRect(150, 50, 0.5, -0.5));
  EXPECT_EQ(50, model.ZoomLeft);
  EXPECT_EQ(150, model.ZoomRight);
  EXPECT_EQ(-0.5, model.ZoomBottom);
  EXPECT_EQ(0.5, model.ZoomTop);
  // The limits are checked on the arguments as passed, before they are put in order: 5e9 given as
  // bottom is reported as bottom, although sorting would make it the top. In the last case both
  // ends lie within the limits but are 6e9 apart, more than 2^32, and the refusal names the top
  // value.
  struct Case {
    double bottom, top;
    std::u16string text;
  } cases[] = {
      {-5e9, 0.0, u"Visible (zoom) rectangle bottom Y value [-5000000000.000000] is below the minimum allowable value [-4294967296.000000]"},
      {5e9, 0.0, u"Visible (zoom) rectangle bottom Y value [5000000000.000000] is above the maximum allowable value [4294967296.000000]"},
      {0.0, -5e9, u"Visible (zoom) rectangle top Y value [-5000000000.000000] is below the minimum allowable value [-4294967296.000000]"},
      {0.0, 5e9, u"Visible (zoom) rectangle top Y value [5000000000.000000] is above the maximum allowable value [4294967296.000000]"},
      {-3e9, 3e9, u"Visible (zoom) rectangle top Y value [3000000000.000000] is above the maximum allowable value [4294967296.000000]"},
  };
  for (const Case& c : cases) {
    ClearErrorText();
    EXPECT_EQ(E_INVALIDARG, model.SetZoomRect(0, 10, c.bottom, c.top));
    EXPECT_EQ(c.text, TakeErrorText());
    // A refused call changes nothing, so the rectangle set at the start of the test is still in
    // place.
    EXPECT_EQ(50, model.ZoomLeft);
    EXPECT_EQ(-0.5, model.ZoomBottom);
    EXPECT_EQ(0.5, model.ZoomTop);
  }
}

TEST_F(ViewDataTest, PointsOfADocumentAreCachedAndReleased) {
  const std::vector<LONG> points{5, -7, 1 << 30, 0, 42};
  model.Document = MakeArbitraryDocument(points);
  ASSERT_EQ(S_OK, model.ReadPoints());
  ASSERT_EQ(5, model.PointCount);
  // PointsData points straight into the locked array, so it may be read only until ReleasePoints
  // or the next ReadPoints.
  EXPECT_EQ(points, std::vector<LONG>(model.PointsData, model.PointsData + model.PointCount));
  // A second read releases the first lock before it takes the new points.
  ASSERT_EQ(S_OK, model.ReadPoints());
  EXPECT_EQ(5, model.PointCount);
  EXPECT_EQ(S_OK, model.ReleasePoints());
  EXPECT_EQ(nullptr, model.PointsData);
  EXPECT_EQ(nullptr, model.PointsArray);
  EXPECT_EQ(0, model.PointCount);
  EXPECT_EQ(VT_EMPTY, model.PointsVariant.vt);

  // A document without segments is a success with no points, and the data pointer stays null, so
  // callers should go by PointCount.
  model.Document = MakeDocument({});
  ASSERT_EQ(S_OK, model.ReadPoints());
  EXPECT_EQ(0, model.PointCount);
  EXPECT_EQ(nullptr, model.PointsData);

  model.Document.Release();
  EXPECT_EQ(S_OK, model.ReadPoints());  // no document: nothing to read
}

TEST_F(ViewDataTest, SegmentInformationCountsSegmentsFromZero) {
  // The sign gives the kind of segment and the magnitude its length: -20 is an arbitrary segment
  // of 20 points. The bounds are inclusive, so it covers 10 to 29.
  model.Document = MakeDocument({10, -20, 5});
  struct Case {
    LONG segment;
    BOOL arb;
    LONG first, last;
  } cases[] = {{0, FALSE, 0, 9}, {1, TRUE, 10, 29}, {2, FALSE, 30, 34}};
  for (const Case& c : cases) {
    // Starting from 7 and -1 shows that the outputs are really written, and that the flag comes
    // back as exactly TRUE or FALSE.
    BOOL arb = 7;
    LONG first = -1, last = -1;
    ASSERT_EQ(S_OK, model.GetSegmentInfo(c.segment, &arb, &first, &last));
    EXPECT_EQ(c.arb, arb) << c.segment;
    EXPECT_EQ(c.first, first) << c.segment;
    EXPECT_EQ(c.last, last) << c.segment;
  }
  model.Document.Release();
  BOOL arb = 7;
  LONG first = -1, last = -1;
  // Having no document counts as success here too, with the outputs zeroed.
  EXPECT_EQ(S_OK, model.GetSegmentInfo(1, &arb, &first, &last));
  EXPECT_EQ(0, arb);
  EXPECT_EQ(0, first);
  EXPECT_EQ(0, last);
}

// A document whose Points the test chooses, to see how the cache takes what a document gives.
class OddDocument : public CComObjectRootEx<CComSingleThreadModel>, public IDispatchImpl<OddDocument, IVlrWaveData> {
 public:
  BEGIN_COM_MAP(OddDocument)
  COM_INTERFACE_ENTRY(IVlrWaveData)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT get_Segments(IVlrSegments**) override { return E_NOTIMPL; }
  // VariantCopy duplicates the array, so a lock the model holds is on its own copy, and the test
  // can replace points between reads.
  HRESULT get_Points(VARIANT* v) override {
    if (FAILED(pointsResult)) return pointsResult;
    return VariantCopy(v, &points);
  }
  HRESULT put_Points(VARIANT) override { return E_NOTIMPL; }
  HRESULT get_DataPoints(LONG*) override { return E_NOTIMPL; }
  HRESULT put_DataPoints(LONG) override { return E_NOTIMPL; }
  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_PointsInRange(LONG, LONG, VARIANT*) override { return E_NOTIMPL; }
  HRESULT get_Parent(IVlrWaveformManager**) override { return E_NOTIMPL; }
  HRESULT Replace(LONG, LONG, VARIANT) override { return E_NOTIMPL; }
  HRESULT Clone(BSTR, IVlrWaveData**) override { return E_NOTIMPL; }
  HRESULT Cut(LONG, LONG) override { return E_NOTIMPL; }
  HRESULT Copy(LONG, LONG) override { return E_NOTIMPL; }
  HRESULT Paste(LONG, LONG) override { return E_NOTIMPL; }
  HRESULT OffsetToSegmentIndex(LONG, LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT IsInArbSegment(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT ConvertToArb(LONG, LONG) override { return E_NOTIMPL; }
  // Failing here while IsArbSegment can succeed lets the test reach the second error path of
  // GetSegmentInfo.
  HRESULT GetSegmentBounds(LONG, LONG*, LONG*) override { return E_FAIL; }
  HRESULT IsArbSegment(LONG, VARIANT_BOOL* v) override {
    *v = VARIANT_TRUE;
    return isArbResult;
  }
  HRESULT get_CanUndo(BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_CanRedo(BSTR*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Undo() override { return E_NOTIMPL; }
  HRESULT Redo() override { return E_NOTIMPL; }
  HRESULT ClearUndoRedo() override { return E_NOTIMPL; }
  HRESULT CheckPointPush(BSTR) override { return E_NOTIMPL; }
  HRESULT CheckPointPop(LONG) override { return E_NOTIMPL; }
  CComVariant points;
  HRESULT pointsResult = S_OK;
  HRESULT isArbResult = S_OK;
};

TEST_F(ViewDataTest, ReadPointsTakesOnlyArraysOfLongsOfOneOrTwoDimensions) {
  CComObject<OddDocument>* odd = nullptr;
  // CreateInstance returns an object with a reference count of zero. Assigning it to
  // model.Document takes the reference that keeps it alive, so the raw pointer is good only while
  // the model holds it.
  ASSERT_EQ(S_OK, CComObject<OddDocument>::CreateInstance(&odd));
  model.Document = odd;

  // A two-dimensional array: every element counts.
  SAFEARRAYBOUND two[2] = {{3, 0}, {2, 1}};
  odd->points.Clear();
  odd->points.vt = VT_ARRAY | VT_I4;
  odd->points.parray = SafeArrayCreate(VT_I4, 2, two);
  ASSERT_EQ(S_OK, model.ReadPoints());
  EXPECT_EQ(6, model.PointCount);
  EXPECT_NE(nullptr, model.PointsData);

  struct Case {
    VARTYPE vt;
    UINT dims;
    HRESULT pointsResult, expected;
    std::u16string text;
  } cases[] = {
      {VT_ARRAY | VT_R8, 1, S_OK, E_UNEXPECTED, u"Unrecognized waveform data type"},
      {VT_I4, 0, S_OK, E_UNEXPECTED, u"Unrecognized waveform data type"},
      {VT_ARRAY | VT_I4, 3, S_OK, E_UNEXPECTED, u"Too many dimensions [3] in waveform data array"},
      {VT_ARRAY | VT_I4, 1, E_OUTOFMEMORY, E_OUTOFMEMORY, u"Unable to get WaveData points from the waveform document object"},
  };
  for (const Case& c : cases) {
    // Clear frees the old array according to the current vt, so it must run before the type and
    // payload are overwritten.
    odd->points.Clear();
    odd->pointsResult = c.pointsResult;
    if (c.vt & VT_ARRAY) {
      SAFEARRAYBOUND b[3] = {{2, 0}, {2, 0}, {2, 0}};
      // SafeArrayCreate wants the bare element type, so the VT_ARRAY flag is masked off here and
      // comes back with the vt assignment below.
      odd->points.parray = SafeArrayCreate(c.vt & VT_TYPEMASK, c.dims, b);
    } else {
      odd->points.lVal = 4;
    }
    odd->points.vt = c.vt;
    ClearErrorText();
    EXPECT_EQ(c.expected, model.ReadPoints());
    EXPECT_EQ(c.text, TakeErrorText());
    // A failed read leaves the cache empty. In the first case this also shows that the six points
    // read earlier were dropped.
    EXPECT_EQ(nullptr, model.PointsData);
    EXPECT_EQ(0, model.PointCount);
  }

  // GetSegmentInfo asks IsArbSegment first and the bounds second. Failing the first and then
  // letting it pass brings out each message in turn, with the document's own HRESULT returned.
  odd->isArbResult = E_FAIL;
  BOOL arb = 0;
  LONG first = 0, last = 0;
  EXPECT_EQ(E_FAIL, model.GetSegmentInfo(0, &arb, &first, &last));
  EXPECT_EQ(u"Unable to get segment information (IsArbSegment) from waveform document", TakeErrorText());
  odd->isArbResult = S_OK;
  EXPECT_EQ(E_FAIL, model.GetSegmentInfo(0, &arb, &first, &last));
  EXPECT_EQ(u"Unable to get segment information (segment bounds) from waveform document", TakeErrorText());
}

LRESULT PlainWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, msg, wp, lp); }

TEST_F(ViewDataTest, TempDCCarriesTheViewsMappingUntilReleased) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlainWindowProc;
  wc.lpszClassName = u"VlrViewDataTestWindow";
  RegisterClassW(&wc);
  // A popup without a border has a client area as large as the window, so it matches the 601 by
  // 301 the model was set to.
  HWND hwnd = CreateWindowExW(0, u"VlrViewDataTestWindow", u"", WS_POPUP, 0, 0, 601, 301, nullptr, nullptr, nullptr,
                              nullptr);
  ASSERT_TRUE(hwnd);
  {
    // The inner scope makes the destructor give back the DC while the window still exists, before
    // DestroyWindow.
    VlrTempDC temp;
    EXPECT_EQ(nullptr, temp.GetTempDC(nullptr, model));
    HDC dc = temp.GetTempDC(hwnd, model);
    ASSERT_TRUE(dc);
    EXPECT_EQ(dc, temp.Dc());
    EXPECT_EQ(hwnd, temp.Window());
    EXPECT_EQ(MM_ANISOTROPIC, GetMapMode(dc));
    POINT p{0, 0};
    LPtoDP(dc, &p, 1);
    EXPECT_EQ((POINT{0, 300}), p);
    EXPECT_TRUE(SUCCEEDED(temp.ReleaseTempDC()));
    // Releasing twice is harmless: the second call finds no DC and returns 0.
    EXPECT_EQ(0, temp.ReleaseTempDC());  // nothing held
    EXPECT_EQ(nullptr, temp.Dc());
    EXPECT_TRUE(temp.GetTempDC(hwnd, model));  // released by the destructor
  }
  DestroyWindow(hwnd);
}

}  // namespace

// The waveform graph: visible points as a subsampling of the document, runs over the segments,
// drawing, strokes written through the document (one bracket per arbitrary segment, undone in
// one step), line drawing, and the zoom box with its history.
#include "view_test_support.h"
#include "waveform_graph.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr LONG kHalf = 1 << 30;                // 0.5 of full scale
// Point values have 32 bits, so a 12-bit level is 2^32 / 2^12 = 2^20 of them. A stroke at 0.5 is
// stored as 2^30 + 2^20. A written point carries this extra level and an unwritten one keeps its
// plain value, which tells the two apart below.
constexpr LONG kHalfUp = (1 << 30) + (1 << 20);  // 0.5 moved one 12-bit level up
constexpr LONG kZeroUp = 1 << 20;                // 0 moved one level up

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override { model.Reset(&view); }
  void TearDown() override { model.ReleasePoints(); }
  // Shows doc over a display of n points on a client of cx x cy pixels, as the layout pass does.
  void Show(IVlrWaveData* doc, LONG n, LONG cx, LONG cy) {
    // An ASSERT in this helper ends only the helper, not the test that called it.
    model.Document = doc;
    ASSERT_EQ(S_OK, model.SetDisplayNumPoints(n));
    model.SetDeviceSize(cx, cy);
    model.RecalcScales();
    view.client = {cx, cy};
    ASSERT_EQ(S_OK, model.ReadPoints());
    ASSERT_EQ(S_OK, graph.Initialize(&model, &view));
    Relayout();
  }
  // Repeats the layout steps that follow a changed zoom or size. The scales come first because the
  // canvas takes its mapping from the model, the pixel is measured through that mapping, and the
  // visible points are computed last.
  void Relayout() {
    model.RecalcScales();
    canvas.Map(model);
    model.MeasurePixel(canvas.dc());
    ASSERT_EQ(S_OK, graph.RecalcVisiblePoints());
  }
  // On the 3000 x 2049 client a logical point is its own pixel, y flipped.
  LONG X(LONG index) const { return model.IndexToLogicalX(index); }
  // Logical y runs upwards over 0..2047, so 1536, which stands for 1536 / 1024 - 1 = 0.5, lies at
  // device row 512.
  static LONG DeviceY(LONG logicalY) { return 2048 - logicalY; }
  std::pair<std::u16string, VARIANT_BOOL> CanUndo(IVlrWaveData* doc) {
    CComBSTR action;
    VARIANT_BOOL can = 0;
    EXPECT_EQ(S_OK, doc->get_CanUndo(&action, &can));
    return {std::u16string(action.view()), can};
  }

  // Declared before view, which is built with this object's address; members are initialised in
  // the order of their declaration.
  VlrViewData model;
  TestView view{&model};
  CVlrWaveformGraph graph;
  // Far smaller than the clients shown on it: it serves calls that need a device context with the
  // right mapping. Tests that read pixels make a screen of the full client size.
  TestCanvas canvas{64, 64};
};

TEST_F(GraphTest, VisiblePointsSubsampleALongDocument) {
  // Point i lies on logical y i mod 2048, so each visible point tells which point it shows.
  std::vector<LONG> points(100000);
  // One logical unit is 2^32 / 2048 = 2097152 point values. The pattern starts at the lowest LONG
  // for y 0 and climbs one unit per point up to y 2047 before it starts again.
  for (size_t i = 0; i < points.size(); ++i) points[i] = static_cast<LONG>((i % 2048) * 2097152 - 2147483648LL);
  CComPtr<IVlrWaveData> doc = MakeArbitraryDocument(points);
  model.RestrictToQuantizationLevels = FALSE;
  Show(doc, 100000, 601, 301);
  ASSERT_EQ(3000u, graph.VisiblePoints.size());
  EXPECT_EQ(2999, graph.LastValidPoint);
  for (LONG k = 0; k < 3000; ++k) {
    // Indexes spread evenly from the first document point to the last and round up in between: k =
    // 1 gives 33.3, so index 34, and k = 2999 gives exactly 99999, whose y is 99999 mod 2048 =
    // 1695.
    const int64_t index = (int64_t{k} * 99999 + 2998) / 2999;  // ceil(k x 99999 / 2999)
    ASSERT_EQ(k, graph.VisiblePoints[static_cast<size_t>(k)].x) << k;
    ASSERT_EQ(index % 2048, graph.VisiblePoints[static_cast<size_t>(k)].y) << k;
  }
}

TEST_F(GraphTest, ShortDocumentEndsOnTheZeroLineAndIsDrawnOnlyToItsEnd) {
  // A negative count makes an arbitrary segment of that many points holding the second argument, a
  // positive count a generated one. Here the document fills 150 of the 200 display points.
  CComPtr<IVlrWaveData> doc = MakeDocument({-150}, kHalf);
  TestCanvas screen(601, 301);
  Show(doc, 200, 601, 301);
  ASSERT_EQ(200u, graph.VisiblePoints.size());
  EXPECT_EQ(149, graph.LastValidPoint);
  // Positions behind the end still get visible points, at 1024 for the value 0, so LastValidPoint
  // is what separates them from real data.
  for (size_t k = 0; k < 200; ++k) EXPECT_EQ(k < 150 ? 1536 : 1024, graph.VisiblePoints[k].y) << k;
  screen.Map(model);
  ASSERT_EQ(S_OK, graph.Draw(screen.dc()));
  const std::vector<COLORREF> px = screen.Pixels();
  // 0.5 is row 75; point 149 is logical 2245, device 450, the polyline's excluded end.
  int lit = 0, beyond = 0;
  // The first count looks at row 75 alone. The second covers the full height, so a line dropping
  // from 0.5 to the zero line behind the end would be noticed too.
  for (int x = 0; x < 601; ++x) {
    lit += screen.At(px, x, 75) == kWhite;
    for (int y = 0; y < 301; ++y) beyond += x >= 450 && screen.At(px, x, y) == kWhite;
  }
  EXPECT_EQ(450, lit);
  EXPECT_EQ(0, beyond);
}

TEST_F(GraphTest, QuantizedPointsAreDrawnOneLevelUp) {
  struct Case {
    BOOL restrict;
    LONG y;
  } cases[] = {{TRUE, 1536}, {FALSE, 1024}};
  for (const Case& c : cases) {
    CComPtr<IVlrWaveData> doc = MakeDocument({-10}, 0);
    // Reset comes first so that the restriction and the zoom of the previous pass are gone; both
    // are then set before Show computes the visible points.
    model.Reset(&view);
    model.RestrictToQuantizationLevels = c.restrict;
    // 2^11 point values per logical unit: one 12-bit level is 512 logical units.
    ASSERT_EQ(S_OK, model.SetZoomRect(0, 199, -1.0 / 1024, 1.0 / 1024));
    Show(doc, 200, 601, 301);
    ASSERT_FALSE(graph.VisiblePoints.empty());
    EXPECT_EQ(c.y, graph.VisiblePoints[0].y) << c.restrict;
    // The document has 10 points, so this is visible point 10, the first behind the end. It is
    // lifted like a real one: from 1024 by 512 to 1536 with the restriction, not at all without
    // it.
    EXPECT_EQ(c.y, graph.VisiblePoints[static_cast<size_t>(graph.LastValidPoint) + 1].y) << c.restrict;
    // TearDown releases again after the last pass, so two releases in a row have to be harmless.
    model.ReleasePoints();
  }
}

TEST_F(GraphTest, RunsMarkWhatAStrokeMayChange) {
  struct Case {
    std::vector<LONG> shape;
    // The runs join without a gap and end at 79 whatever the document's length. For {40} the tail
    // gets segment 1, one past the only existing segment; for {-40} segment 0 itself is stretched
    // from 39 to 79.
    std::vector<GraphRun> runs;
  } cases[] = {
      {{40, -40}, {{0, FALSE, 0, 39}, {1, TRUE, 40, 79}}},
      {{-40}, {{0, TRUE, 0, 79}}},               // an arbitrary end reaches the right edge
      {{40}, {{0, FALSE, 0, 39}, {1, TRUE, 40, 79}}},  // behind the end can always be drawn
      {{-20, 20}, {{0, TRUE, 0, 19}, {1, FALSE, 20, 39}, {2, TRUE, 40, 79}}},
  };
  for (const Case& c : cases) {
    model.Reset(&view);
    Show(MakeDocument(c.shape), 80, 601, 301);
    ASSERT_EQ(c.runs.size(), graph.Runs.size());
    for (size_t r = 0; r < c.runs.size(); ++r) {
      EXPECT_EQ(c.runs[r].segment, graph.Runs[r].segment);
      EXPECT_EQ(c.runs[r].isArbitrary, graph.Runs[r].isArbitrary);
      EXPECT_EQ(c.runs[r].firstVisible, graph.Runs[r].firstVisible);
      EXPECT_EQ(c.runs[r].lastVisible, graph.Runs[r].lastVisible);
    }
    // There is one flag per visible point, and the expected runs cover 0..79, so the loops below
    // check all 80 of them.
    ASSERT_EQ(80u, graph.EditableFlags.size());
    for (const GraphRun& run : c.runs)
      for (LONG k = run.firstVisible; k <= run.lastVisible; ++k)
        EXPECT_EQ(run.isArbitrary, graph.EditableFlags[static_cast<size_t>(k)]) << k;
    model.ReleasePoints();
  }
}

TEST_F(GraphTest, FreehandStrokeChangesOnlyTheArbitrarySegmentInOneUndoStep) {
  CComPtr<IVlrWaveData> doc = MakeDocument({40, -40}, 0);
  const std::vector<LONG> original = DocumentPoints(doc);
  Show(doc, 80, 3000, 2049);
  // The stroke begins over the generated segment, points 0..39, and ends in the arbitrary one. On
  // this client X(10) can be passed as a device x without conversion.
  ASSERT_EQ(S_OK, graph.FreehandStart(canvas.dc(), X(10), DeviceY(1536)));
  ASSERT_EQ(S_OK, graph.FreehandDraw(canvas.dc(), X(70), DeviceY(1536), FALSE));
  // The stroke's range follows the mouse and includes points that it may not change; the runs
  // decide which of them are written.
  EXPECT_EQ(10, graph.StrokeMin);
  EXPECT_EQ(70, graph.StrokeMax);
  ASSERT_EQ(1u, view.repaints.size());
  // A line joins point 70 to 71, so moving 70 changes the picture up to 71. The repaint is
  // therefore one point wider than the stroke on both sides.
  EXPECT_EQ(std::make_pair(X(9), X(71)), view.repaints[0]);
  EXPECT_EQ(original, DocumentPoints(doc));  // nothing written before the stroke ends

  CComBSTR name(u"Freehand Draw");
  ASSERT_EQ(S_OK, graph.FreehandDrawDone(&name.m_str));
  std::vector<LONG> expected = original;
  for (size_t i = 40; i <= 70; ++i) expected[i] = kHalfUp;
  EXPECT_EQ(expected, DocumentPoints(doc));
  // The write leads to exactly one round of change handling, none of it while the view ignores
  // changes, and the ignore state is lifted again at the end.
  EXPECT_EQ(1, view.changed);
  EXPECT_EQ(0, view.changedWhileIgnoring);
  EXPECT_EQ(FALSE, view.ignoring);
  EXPECT_EQ(std::make_pair(std::u16string(u"Freehand Draw"), VARIANT_TRUE), CanUndo(doc));
  ASSERT_EQ(S_OK, doc->Undo());
  EXPECT_EQ(original, DocumentPoints(doc));
  // Nothing is left after a single Undo, so the nested brackets of the stroke count as one step.
  EXPECT_EQ(VARIANT_FALSE, CanUndo(doc).second);
}

TEST_F(GraphTest, StrokeOverGeneratedSegmentsWritesNothing) {
  CComPtr<IVlrWaveData> doc = MakeDocument({40, -40}, 0);
  const std::vector<LONG> original = DocumentPoints(doc);
  Show(doc, 80, 3000, 2049);
  // Points 5 to 30 all lie in the generated segment, so the stroke collects no run. The calls
  // still succeed, and finishing adds no empty step to the undo list.
  ASSERT_EQ(S_OK, graph.FreehandStart(canvas.dc(), X(5), DeviceY(1536)));
  ASSERT_EQ(S_OK, graph.FreehandDraw(canvas.dc(), X(30), DeviceY(100), FALSE));
  EXPECT_TRUE(graph.StrokeRuns.empty());
  EXPECT_TRUE(view.repaints.empty());
  CComBSTR name(u"Freehand Draw");
  ASSERT_EQ(S_OK, graph.FreehandDrawDone(&name.m_str));
  EXPECT_EQ(original, DocumentPoints(doc));
  EXPECT_EQ(VARIANT_FALSE, CanUndo(doc).second);
}

TEST_F(GraphTest, StrokeBehindTheEndContinuesFromTheLastPointAndGrowsTheDocument) {
  CComPtr<IVlrWaveData> doc = MakeDocument({-40}, 0);
  Show(doc, 80, 3000, 2049);
  // Point 60 lies 21 points behind the last one, 39. The stroke is pulled back to 39 so that the
  // new points join the document without a hole.
  ASSERT_EQ(S_OK, graph.FreehandStart(canvas.dc(), X(60), DeviceY(1536)));
  EXPECT_EQ(39, graph.StrokeMin);  // moved to the last document point
  ASSERT_EQ(S_OK, graph.FreehandDraw(canvas.dc(), X(70), DeviceY(1536), FALSE));
  CComBSTR name(u"Freehand Draw");
  ASSERT_EQ(S_OK, graph.FreehandDrawDone(&name.m_str));
  // Replace(39, 71) on 40 points: the range behind the end becomes new points.
  std::vector<LONG> expected(71, 0);
  // The bridge stays level at 0 instead of rising towards the mouse; the jump to 0.5 comes at 60,
  // where the stroke began. Point 39 is rewritten too and so moves from 0 to one level up.
  for (size_t i = 39; i < 60; ++i) expected[i] = kZeroUp;
  for (size_t i = 60; i <= 70; ++i) expected[i] = kHalfUp;
  EXPECT_EQ(expected, DocumentPoints(doc));
  ASSERT_EQ(S_OK, doc->Undo());
  EXPECT_EQ(std::vector<LONG>(40, 0), DocumentPoints(doc));
}

TEST_F(GraphTest, LineDrawingWritesAStraightLineWithItsUndoName) {
  CComPtr<IVlrWaveData> doc = MakeDocument({-80}, 0);
  Show(doc, 80, 3000, 2049);
  // The first click passes TRUE and fixes the anchor in logical coordinates; the next passes FALSE
  // and ends the line at its own position.
  ASSERT_EQ(S_OK, graph.LineDrawClick(canvas.dc(), X(20), DeviceY(1024), TRUE));
  EXPECT_EQ((POINT{X(20), 1024}), graph.RubberBand.Anchor);
  ASSERT_EQ(S_OK, graph.LineDrawMove(canvas.dc(), X(40), DeviceY(1300)));
  EXPECT_EQ(TRUE, graph.RubberBand.Drawn);
  EXPECT_EQ(X(40), graph.RubberBand.Current.x);
  ASSERT_EQ(S_OK, graph.LineDrawClick(canvas.dc(), X(60), DeviceY(1536), FALSE));
  // An XOR figure can be removed only while the pixels under it are unchanged, so the band has to
  // be gone once the line is fixed.
  EXPECT_EQ(FALSE, graph.RubberBand.Drawn);
  ASSERT_EQ(S_OK, graph.LineDrawDone(canvas.dc()));
  const std::vector<LONG> points = DocumentPoints(doc);
  ASSERT_EQ(80u, points.size());
  // Outside 20..60 the exact 0 shows that a point was not written, since a written 0 would be 1 <<
  // 20. Between the ends the values must sit on levels and not fall; the slope itself is not
  // checked.
  for (size_t i = 0; i < 80; ++i) {
    if (i < 20 || i > 60) {
      EXPECT_EQ(0, points[i]) << i;
    } else {
      EXPECT_EQ(0, points[i] % (1 << 20)) << i;  // on levels
      if (i > 20) {
        EXPECT_GE(points[i], points[i - 1]) << i;
      }
    }
  }
  EXPECT_EQ(kZeroUp, points[20]);
  EXPECT_EQ(kHalfUp, points[60]);
  // The graph supplies this name itself, while FreehandDrawDone gets its name from the caller.
  EXPECT_EQ(std::make_pair(std::u16string(u"Line Draw"), VARIANT_TRUE), CanUndo(doc));
}

TEST_F(GraphTest, DotsShrinkToOnePixelWhenPointsCrowdTheView) {
  struct Case {
    LONG points, width;
    LONG style;
    bool neighboursLit;
  } cases[] = {
      {1000, 500, dtWaveformDrawStyleDots, false},  // 3-pixel dots become 1-pixel diagonals
      {10, 500, dtWaveformDrawStyleDots, true},
      {10, 500, dtWaveformDrawStyleLinesAndDots, true},
      {10, 500, dtWaveformDrawStyleLines, false},
  };
  for (const Case& c : cases) {
    model.Reset(&view);
    Show(MakeDocument({-c.points}, kHalf), c.points, c.width, 301);
    ASSERT_EQ(S_OK, graph.SetWaveformStyle(c.style));
    TestCanvas screen(c.width, 301);
    screen.Map(model);
    ASSERT_EQ(S_OK, graph.Draw(screen.dc()));
    const std::vector<COLORREF> px = screen.Pixels();
    // A flat line one pixel thick lights row 75 alone, while a 3-pixel dot also reaches rows 74
    // and 76. With 1000 points on 500 columns two points share a column and the dots shrink; with
    // 10 points they are some 50 columns apart.
    int row = 0, neighbours = 0;
    for (int x = 0; x < c.width; ++x) {
      row += screen.At(px, x, 75) == kWhite;
      neighbours += (screen.At(px, x, 74) == kWhite) + (screen.At(px, x, 76) == kWhite);
    }
    EXPECT_GT(row, 0) << c.points << " style " << c.style;
    EXPECT_EQ(c.neighboursLit, neighbours > 0) << c.points << " style " << c.style;
    model.ReleasePoints();
  }
}

TEST_F(GraphTest, StyleAndDotSizeAreChecked) {
  // COM error information belongs to the thread, so anything left from earlier calls is dropped
  // before the text is expected to be empty.
  ClearErrorText();
  EXPECT_EQ(E_INVALIDARG, graph.SetNumPixelsPerDot(0));
  EXPECT_EQ(u"", TakeErrorText());  // not bound to a view yet: no error information
  ASSERT_EQ(S_OK, graph.Initialize(&model, &view));
  EXPECT_EQ(E_INVALIDARG, graph.SetNumPixelsPerDot(0));
  EXPECT_EQ(u"Invalid number of pixels per dot [0]", TakeErrorText());
  EXPECT_EQ(3, graph.NumPixelsPerDot);
  EXPECT_EQ(E_INVALIDARG, graph.SetWaveformStyle(3));
  EXPECT_EQ(u"Unrecognized waveform style in CVlrWaveformGraph::SetWaveformStyle", TakeErrorText());
  EXPECT_EQ(E_INVALIDARG, graph.SetWaveformStyle(-1));
  EXPECT_EQ(S_OK, graph.SetWaveformStyle(2));
  EXPECT_EQ(S_OK, graph.SetNumPixelsPerDot(1));

  // Initialize takes IWaveMath from the view's manager, so without a manager it has to fail. A
  // second graph is used because the first is already bound.
  view.manager.Release();
  CVlrWaveformGraph noMath;
  EXPECT_EQ(E_UNEXPECTED, noMath.Initialize(&model, &view));
  EXPECT_EQ(u"Unable to get IWaveMath interface pointer from WaveformManager object", TakeErrorText());
}

TEST_F(GraphTest, ZoomBoxZoomsAndZoomOutStepsBack) {
  std::vector<LONG> points(3000, 0);
  Show(MakeArbitraryDocument(points), 3000, 3000, 2049);
  // A whole drag, followed by the layout that a zoom calls for, so that the next drag is read
  // against the new scales. An ASSERT in here leaves only the lambda.
  auto box = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
    ASSERT_EQ(S_OK, graph.ZoomBoxDown(canvas.dc(), x1, DeviceY(y1)));
    ASSERT_EQ(S_OK, graph.ZoomBoxMove(canvas.dc(), x2, DeviceY(y2)));
    EXPECT_EQ(TRUE, graph.RubberBand.Drawn);
    ASSERT_EQ(S_OK, graph.ZoomBoxDone(canvas.dc()));
    EXPECT_EQ(FALSE, graph.RubberBand.Drawn);
    Relayout();
  };
  // The drag runs from right to left and downwards, yet the zoom receives sorted edges: 1536 /
  // 1024 - 1 = 0.5 at the top and 1024 / 1024 - 1 = 0 at the bottom.
  box(500, 1536, 100, 1024);
  ASSERT_EQ(1u, view.zooms.size());
  EXPECT_EQ(100, view.zooms[0].left);
  EXPECT_EQ(500, view.zooms[0].right);
  EXPECT_DOUBLE_EQ(0.0, view.zooms[0].bottom);
  EXPECT_DOUBLE_EQ(0.5, view.zooms[0].top);
  // Covers the whole current view and still adds an entry: the history then holds 0..2999 and, on
  // top of it, 100..500.
  box(0, 0, 2999, 2047);
  EXPECT_EQ(2u, graph.ZoomHistory.size());

  // Each step takes back one entry: 100..500, then 0..2999. The third call finds the history
  // empty, succeeds and asks for no zoom, so the count stays at 4.
  struct Step {
    LONG option;
    size_t zooms;
    LONG left, right;
  } steps[] = {{0, 3, 100, 500}, {0, 4, 0, 2999}, {0, 4, 0, 2999}};
  for (const Step& s : steps) {
    ASSERT_EQ(S_OK, graph.ZoomOut(s.option));
    ASSERT_EQ(s.zooms, view.zooms.size());
    EXPECT_EQ(s.left, model.ZoomLeft);
    EXPECT_EQ(s.right, model.ZoomRight);
    Relayout();
  }
  EXPECT_DOUBLE_EQ(-1.0, model.ZoomBottom);
  EXPECT_EQ(E_INVALIDARG, graph.ZoomOut(7));
  EXPECT_EQ(u"Unrecognized code [7] for 'ZoomOutTo' parameter of 'ZoomOut' method", TakeErrorText());

  box(500, 1536, 100, 1024);
  // Read in the zoomed view: 200..300 of 3000 logical units inside 100..500 means indexes of about
  // 127 to 140. Two entries are now waiting, and option 1 skips the newer one.
  box(200, 1536, 300, 1024);
  ASSERT_EQ(S_OK, graph.ZoomOut(1));  // to the first rectangle the box left
  EXPECT_EQ(0, model.ZoomLeft);
  EXPECT_EQ(2999, model.ZoomRight);
  EXPECT_TRUE(graph.ZoomHistory.empty());
  // Changed past the graph while its history is empty, so only a return to the display rectangle
  // can bring this edge back to 0.
  model.ZoomLeft = 7;
  ASSERT_EQ(S_OK, graph.ZoomOut(2));  // to the display rectangle
  EXPECT_EQ(0, model.ZoomLeft);
  EXPECT_EQ(2999, model.DisplayRight);
}

TEST_F(GraphTest, ZoomBoxWithoutPointsFailsAndDoesNotZoom) {
  // Having no document is a valid state: reading points and binding the graph succeed and leave no
  // visible points. Each step of the zoom box then fails, so no rectangle reaches the view or the
  // history.
  Show(nullptr, 200, 3000, 2049);
  EXPECT_TRUE(graph.VisiblePoints.empty());
  EXPECT_EQ(E_UNEXPECTED, graph.ZoomBoxDown(canvas.dc(), 10, 10));
  EXPECT_EQ(u"Unable to get logical coordinate", TakeErrorText());
  EXPECT_EQ(E_UNEXPECTED, graph.ZoomBoxMove(canvas.dc(), 20, 20));
  EXPECT_TRUE(FAILED(graph.ZoomBoxDone(canvas.dc())));
  EXPECT_TRUE(view.zooms.empty());
  EXPECT_TRUE(graph.ZoomHistory.empty());
  // Strokes without points do nothing at all.
  EXPECT_EQ(S_OK, graph.FreehandStart(canvas.dc(), 10, 10));
  EXPECT_TRUE(view.repaints.empty());
}

}  // namespace

namespace {

// A real document whose checkpoint and Replace answers the test can turn into failures.
class FailingDocument : public CComObjectRootEx<CComSingleThreadModel>, public IDispatchImpl<FailingDocument, IVlrWaveData> {
 public:
  BEGIN_COM_MAP(FailingDocument)
  COM_INTERFACE_ENTRY(IVlrWaveData)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT get_Segments(IVlrSegments** p) override { return real->get_Segments(p); }
  // Apart from Replace and the two checkpoint methods, calls go straight to the real document, so
  // real must be set before the first of them.
  HRESULT get_Points(VARIANT* v) override { return real->get_Points(v); }
  HRESULT put_Points(VARIANT v) override { return real->put_Points(v); }
  HRESULT get_DataPoints(LONG* n) override { return real->get_DataPoints(n); }
  HRESULT put_DataPoints(LONG n) override { return real->put_DataPoints(n); }
  HRESULT get_Name(BSTR* b) override { return real->get_Name(b); }
  HRESULT get_PointsInRange(LONG f, LONG t, VARIANT* v) override { return real->get_PointsInRange(f, t, v); }
  HRESULT get_Parent(IVlrWaveformManager** p) override { return real->get_Parent(p); }
  // The call is logged before a failure is injected, and an injected failure leaves the real
  // document untouched.
  HRESULT Replace(LONG f, LONG t, VARIANT v) override {
    calls.push_back("Replace");
    return FAILED(replaceResult) ? replaceResult : real->Replace(f, t, v);
  }
  HRESULT Clone(BSTR n, IVlrWaveData** p) override { return real->Clone(n, p); }
  HRESULT Cut(LONG f, LONG t) override { return real->Cut(f, t); }
  HRESULT Copy(LONG f, LONG t) override { return real->Copy(f, t); }
  HRESULT Paste(LONG f, LONG t) override { return real->Paste(f, t); }
  HRESULT OffsetToSegmentIndex(LONG o, LONG* s, LONG* i) override { return real->OffsetToSegmentIndex(o, s, i); }
  HRESULT IsInArbSegment(LONG o, VARIANT_BOOL* v) override { return real->IsInArbSegment(o, v); }
  HRESULT ConvertToArb(LONG f, LONG t) override { return real->ConvertToArb(f, t); }
  HRESULT GetSegmentBounds(LONG s, LONG* l, LONG* r) override { return real->GetSegmentBounds(s, l, r); }
  HRESULT IsArbSegment(LONG s, VARIANT_BOOL* v) override { return real->IsArbSegment(s, v); }
  HRESULT get_CanUndo(BSTR* a, VARIANT_BOOL* v) override { return real->get_CanUndo(a, v); }
  HRESULT get_CanRedo(BSTR* a, VARIANT_BOOL* v) override { return real->get_CanRedo(a, v); }
  HRESULT Undo() override { return real->Undo(); }
  HRESULT Redo() override { return real->Redo(); }
  HRESULT ClearUndoRedo() override { return real->ClearUndoRedo(); }
  // An injected failure opens no bracket in the real document, so no pop is due for it.
  HRESULT CheckPointPush(BSTR op) override {
    calls.push_back("Push");
    return FAILED(pushResult) ? pushResult : real->CheckPointPush(op);
  }
  // The real pop runs even when a failure is to be reported, which keeps the real document's
  // brackets balanced for the next case.
  HRESULT CheckPointPop(LONG result) override {
    calls.push_back("Pop(" + std::to_string(result) + ")");
    const HRESULT hr = real->CheckPointPop(result);
    return FAILED(popResult) ? popResult : hr;
  }
  CComPtr<IVlrWaveData> real;
  HRESULT pushResult = S_OK, replaceResult = S_OK, popResult = S_OK;
  std::vector<std::string> calls;
};

TEST_F(GraphTest, StrokeWritesEveryTouchedSegmentInsideOneOuterBracket) {
  CComObject<FailingDocument>* doc = nullptr;
  ASSERT_EQ(S_OK, CComObject<FailingDocument>::CreateInstance(&doc));
  // CreateInstance returns an object with a reference count of zero; this pointer takes the first
  // reference and keeps doc alive until the test ends.
  CComPtr<IVlrWaveData> keep = doc;
  doc->real = MakeDocument({-20, 20, -40}, 0);
  Show(doc, 80, 3000, 2049);
  CComBSTR name(u"Freehand Draw");
  struct Case {
    HRESULT push, replace, pop;
    // The first Push opens the outer bracket; each segment adds Push, Replace, Pop. A failed
    // Replace ends both brackets with -2147024882, E_OUTOFMEMORY, and the second segment is not
    // tried. After failed pushes the first Replace still runs, but no Pop follows. When the inner
    // Pop fails, the outer one receives its code, -2147467259, E_FAIL.
    std::vector<std::string> calls;
    HRESULT result;
    std::u16string text;
    int changed;
  } cases[] = {
      {S_OK, S_OK, S_OK, {"Push", "Push", "Replace", "Pop(0)", "Push", "Replace", "Pop(0)", "Pop(0)"}, S_OK, u"", 1},
      {S_OK, E_OUTOFMEMORY, S_OK, {"Push", "Push", "Replace", "Pop(-2147024882)", "Pop(-2147024882)"}, E_OUTOFMEMORY,
       u"Unable to replace WaveData points in waveform document object", 0},
      {E_FAIL, S_OK, S_OK, {"Push", "Push", "Replace"}, E_FAIL, u"Unable to push checkpoint (for undo)", 0},
      {S_OK, S_OK, E_FAIL, {"Push", "Push", "Replace", "Pop(0)", "Pop(-2147467259)"}, E_FAIL,
       u"Unable to pop checkpoint (for undo)", 0},
  };
  for (const Case& c : cases) {
    doc->pushResult = c.push;
    doc->replaceResult = c.replace;
    doc->popResult = c.pop;
    doc->calls.clear();
    view.changed = 0;
    ClearErrorText();
    // The previous stroke moved the visible points it passed, so they are computed afresh for each
    // case.
    Relayout();
    // From the first arbitrary segment across the sine into the second one.
    ASSERT_EQ(S_OK, graph.FreehandStart(canvas.dc(), X(5), DeviceY(1536)));
    ASSERT_EQ(S_OK, graph.FreehandDraw(canvas.dc(), X(60), DeviceY(1536), FALSE));
    // The runs are points 5..19 and 40..60; the generated points 20..39 between them form none.
    ASSERT_EQ(2u, graph.StrokeRuns.size());
    EXPECT_EQ(c.result, graph.FreehandDrawDone(&name.m_str));
    EXPECT_EQ(c.calls, doc->calls);
    EXPECT_EQ(c.text, TakeErrorText());
    EXPECT_EQ(c.changed, view.changed);  // a failure skips the view's change handling
    EXPECT_EQ(FALSE, view.ignoring);
  }
}

TEST_F(GraphTest, StrokesStayInsideEnabledMarkers) {
  VlrWaveViewMarkers markers;
  ASSERT_EQ(S_OK, markers.Initialize(&model, &view));
  view.markers = &markers;
  CComPtr<IVlrWaveData> doc = MakeDocument({-80}, 0);
  Show(doc, 80, 3000, 2049);
  // Left 30, right 50, lower -0.5, upper 0.25. Both pairs are switched on, since one limits the
  // points and the other the values.
  markers.SetMarkers(30, 50, -0.5, 0.25);
  markers.SetXMarkersEnabled(TRUE);
  markers.SetYMarkersEnabled(TRUE);
  ASSERT_EQ(S_OK, markers.Recalc(canvas.dc()));
  graph.ConfineDrawingToMarkers = TRUE;
  // A stroke from 10 to 70 at 0.5 is cut to 30..50 at the upper marker, 0.25.
  ASSERT_EQ(S_OK, graph.FreehandStart(canvas.dc(), X(10), DeviceY(1536)));
  ASSERT_EQ(S_OK, graph.FreehandDraw(canvas.dc(), X(70), DeviceY(1536), FALSE));
  CComBSTR name(u"Freehand Draw");
  ASSERT_EQ(S_OK, graph.FreehandDrawDone(&name.m_str));
  std::vector<LONG> expected(80, 0);
  // 0.25 of full scale is 2^29. A value above the upper marker is held at the marker, not dropped,
  // so these points are still written; those outside 30..50 keep the plain 0.
  for (size_t i = 30; i <= 50; ++i) expected[i] = (1 << 29) + (1 << 20);  // 0.25, one level up
  EXPECT_EQ(expected, DocumentPoints(doc));
}

}  // namespace

namespace {

TEST_F(GraphTest, StrokeStepRedrawsTheChangedPointsOnTheScreen) {
  CComPtr<IVlrWaveData> doc = MakeDocument({-80}, 0);
  TestCanvas screen(601, 301);
  Show(doc, 80, 601, 301);
  screen.Map(model);
  // The old line has to be on the screen first, because the stroke step must erase it by itself:
  // no other Draw follows.
  ASSERT_EQ(S_OK, graph.Draw(screen.dc()));
  auto device = [&](POINT p) {
    LPtoDP(screen.dc(), &p, 1);
    return p;
  };
  const POINT p20 = device(graph.VisiblePoints[20]), p60 = device(graph.VisiblePoints[60]);
  ASSERT_EQ(150, p20.y);  // the zero line, one level up
  ASSERT_EQ(S_OK, graph.FreehandStart(screen.dc(), p20.x, 75));
  ASSERT_EQ(S_OK, graph.FreehandDraw(screen.dc(), p60.x, 75, FALSE));
  // Row 75 goes to logical units and back, which may cost a pixel in rounding, so the row is read
  // from the moved visible point.
  const LONG row = device(graph.VisiblePoints[40]).y;
  EXPECT_NEAR(75, row, 1);
  const std::vector<COLORREF> px = screen.Pixels();
  // Both end columns are left out, as the line climbs from row 150 at one and drops back at the
  // other.
  for (LONG x = p20.x + 1; x < p60.x; ++x) {
    EXPECT_EQ(kWhite, screen.At(px, x, row)) << x;         // the new line
    EXPECT_NE(kWhite, screen.At(px, x, 150)) << x;         // the old one erased
  }
  const POINT p17 = device(graph.VisiblePoints[17]);
  for (LONG x = 0; x <= p17.x; ++x) EXPECT_EQ(kWhite, screen.At(px, x, 150)) << x;  // untouched
}

}  // namespace

namespace {

TEST_F(GraphTest, DrawPointsKeepsItsRangeInsideTheVisiblePoints) {
  Show(MakeDocument({-200}, kHalf), 200, 601, 301);
  // Show mapped the canvas for the same 601 x 301 client, so its conversion gives the columns of
  // the screens made below.
  auto column = [&](LONG k) {
    POINT p = graph.VisiblePoints[static_cast<size_t>(k)];
    LPtoDP(canvas.dc(), &p, 1);
    return p.x;
  };
  // The range is cut to 0..199: -5..10 draws 0..10, and 190..500 draws 190..199. A reversed range,
  // one wholly outside and a single point draw nothing, yet they return S_OK.
  struct Case {
    LONG first, last;
    LONG from, to;  // visible points whose span is lit; from == to lights nothing
  } cases[] = {{-5, 10, 0, 10}, {190, 500, 190, 199}, {50, 40, 0, 0}, {-3, -1, 0, 0}, {250, 260, 0, 0}, {10, 10, 0, 0},
               {0, 199, 0, 199}};
  for (const Case& c : cases) {
    TestCanvas screen(601, 301);
    screen.Map(model);
    ASSERT_EQ(S_OK, graph.DrawPoints(screen.dc(), c.first, c.last, RGB(255, 255, 255)));
    const std::vector<COLORREF> px = screen.Pixels();
    int lit = 0;
    for (int x = 0; x < 601; ++x) lit += screen.At(px, x, 75) == kWhite;
    EXPECT_EQ(column(c.to) - column(c.from), lit) << c.first << ".." << c.last;
  }
  // A colour that cannot be translated draws in the view's stock ForeColor as it stands.
  view.fore = RGB(0, 255, 0);
  TestCanvas screen(601, 301);
  screen.Map(model);
  // The call fails but has drawn all the same, so both the result and a pixel are checked.
  EXPECT_TRUE(FAILED(graph.DrawPoints(screen.dc(), 0, 199, 0x8000FFFF)));
  EXPECT_EQ(RGB(0, 255, 0), screen.At(screen.Pixels(), 10, 75));
}

TEST_F(GraphTest, StrokeStepWithoutADeviceContextReportsItsLiteralText) {
  Show(MakeDocument({-80}, 0), 80, 3000, 2049);
  ClearErrorText();
  EXPECT_EQ(E_UNEXPECTED, graph.FreehandDraw(nullptr, 10, 10, TRUE));
  EXPECT_EQ(u"unable to convert device coordinate to logical coordinate in CVlrWaveformGraph::FreehandDraw",
            TakeErrorText());
  // The device context is valid here; it is the missing Initialize that makes both calls fail.
  CVlrWaveformGraph unbound;
  EXPECT_EQ(E_UNEXPECTED, unbound.FreehandStart(canvas.dc(), 1, 1));
  EXPECT_EQ(E_UNEXPECTED, unbound.ZoomOut(0));
  EXPECT_EQ(u"", TakeErrorText());  // no view: no error information
}

}  // namespace

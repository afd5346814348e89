/*
 * Turns the document's samples into logical points, draws them, and writes the user's strokes
 * back. RecalcVisiblePoints has to run before the rest: it fills VisiblePoints and LastValidPoint,
 * from which RebuildRuns derives Runs and EditableFlags. FreehandDraw, which line drawing shares,
 * moves entries of VisiblePoints and widens StrokeMin and StrokeMax; the document stays as it was
 * until FreehandDrawDone hands the touched runs to ApplyRun. The zoom box gestures move RubberBand
 * alone until ZoomBoxDone, which saves the current zoom for ZoomOut before it sets the new one.
 */
#include "waveform_graph.h"

#include <algorithm>
#include <cmath>

#include "column_polyline.h"
#include "point_array.h"
#include "wave_view_markers.h"

HRESULT CVlrWaveformGraph::Initialize(VlrViewData* model, CVlrWaveViewServices* view) {
  HRESULT hr = VlrViewGraphic::Initialize(model, view);
  if (FAILED(hr) || FAILED(hr = RubberBand.Initialize(model, view))) return hr;
  IVlrWaveformManager* manager = view ? view->ViewWaveformManager() : nullptr;
  // Emptied first so that a repeated Initialize drops its old reference: CComPtr's operator& hands
  // out the raw slot and expects it to be null.
  WaveMath.Release();
  if (!manager || FAILED(manager->get_Math(&WaveMath)) || !WaveMath) return Report(IDS_VIEW_GET_MATH, E_UNEXPECTED);
  return S_OK;
}

// Restores drawing options and colours only; the points, runs, stroke state and zoom history stay
// as they are.
void CVlrWaveformGraph::ResetGraph() {
  WaveformStyle = dtWaveformDrawStyleLines;
  ConfineDrawingToMarkers = FALSE;
  Enabled = TRUE;
  NumPixelsPerDot = 3;
  ForeColor = RGB(0, 0, 0);
  BackColor = RGB(0, 0, 0);
  RubberBand.ForeColor = RGB(200, 200, 200);
  RubberBand.Enabled = TRUE;
}

HRESULT CVlrWaveformGraph::Checks() const {
  if (!View) return E_UNEXPECTED;
  if (!Model) return NoModel();
  return S_OK;
}

// Leaves the old points in place while the graph is disabled. Otherwise both vectors are rebuilt,
// so visible indexes kept from before this call no longer apply. With no data, VisiblePoints stays
// empty and LastValidPoint stays -1.
HRESULT CVlrWaveformGraph::RecalcVisiblePoints() {
  if (Enabled != TRUE) return S_OK;
  if (!Model) return NoModel();
  const VlrViewData& m = *Model;
  VisiblePoints.clear();
  LastValidPoint = -1;
  const int64_t n = m.PointCount, d = m.DisplayNumPoints, w = m.WindowExt.x;
  // Taking the maximum with DisplayLeft keeps the upper bound at or above the lower one, which
  // std::clamp requires, even for an empty document.
  const int64_t hiIndex = std::max<int64_t>(m.DisplayLeft, std::max<int64_t>(m.DisplayRight, n - 1));
  const int64_t first = std::clamp<int64_t>(m.ZoomLeft, m.DisplayLeft, hiIndex);
  const int64_t last = std::clamp<int64_t>(m.ZoomRight, m.DisplayLeft, hiIndex);
  const int64_t span = last - first + 1;
  if (m.PointsData && n > 0 && span > 0) {
    // At most one point per logical unit however many indexes are visible: a plain
    // subsampling, every step-th point rounded up.
    const int64_t count = std::min({w, span, std::max(d, n)});
    // Sampling starts inside the document even when the zoom starts left of index 0; b is the last
    // index that still has data to show.
    const int64_t a = std::clamp<int64_t>(m.ZoomLeft, 0, n - 1), b = std::clamp<int64_t>(m.ZoomRight, 0, n - 1);
    // Zoomed in, the step stays at 1 so that no index appears twice. Zoomed out with 2.5 indexes
    // per unit, k = 0, 1, 2, 3 picks a + 0, 3, 5, 8.
    const double step = std::max(m.IndexPerLogical, 1.0);
    // The zero line gets the same quantization as the samples, so the stretch behind the end lies
    // on a level that real points can have.
    LONG zero = static_cast<LONG>(m.ValueToPointValue(0.0, TRUE));
    if (m.RestrictToQuantizationLevels == TRUE) zero = m.QuantizeUp32(zero);
    const LONG baseY = m.PointValueToLogicalY(zero);
    bool behind = false;
    VisiblePoints.reserve(static_cast<size_t>(std::max<int64_t>(count, 0)));
    for (int64_t k = 0; k < count; ++k) {
      const int64_t i = a + static_cast<int64_t>(std::ceil(static_cast<double>(k) * step));
      LONG y;
      if (i > b) {
        // Behind the document's end the zero line is shown.
        y = baseY;
        if (!behind) LastValidPoint = static_cast<LONG>(k - 1);
        behind = true;
      } else {
        LONG v = m.PointsData[i];
        if (m.RestrictToQuantizationLevels == TRUE) v = m.QuantizeUp32(v);
        y = m.PointValueToLogicalY(v);
      }
      VisiblePoints.push_back(POINT{m.IndexToLogicalX(static_cast<LONG>(std::min<int64_t>(i, INT32_MAX))), y});
    }
    if (!behind) LastValidPoint = static_cast<LONG>(count - 1);
  }
  const HRESULT hr = RebuildRuns();
  Dirty = FALSE;
  return hr;
}

// Inverts the sampling of RecalcVisiblePoints. With more indexes than units there is one point per
// unit, so x counts points directly, less the empty stretch before index 0: if that index lies at
// x 40, x 100 gives 60. With fewer, 0.1 indexes per unit turn x 1234 into 123. The result may lie
// outside VisiblePoints, so callers clamp it before indexing.
LONG CVlrWaveformGraph::LogicalXToVisibleIndex(LONG x) const {
  const VlrViewData& m = *Model;
  if (int64_t{m.ZoomRight} - m.ZoomLeft > m.WindowExt.x) return x - (m.ZoomLeft < 0 ? m.IndexToLogicalX(0) : 0);
  if (m.ZoomLeft >= 0) return TruncToLong(RoundHalfAway(x * m.IndexPerLogical));
  return m.LogicalXToIndex(x);
}

// Maps each segment to a range of visible indexes and marks the points that strokes may move.
// Without a document, or when the segments can't be read, all flags stay 0 and nothing is
// editable. If one segment fails, the runs gathered so far still set the flags and the error is
// returned.
HRESULT CVlrWaveformGraph::RebuildRuns() {
  Runs.clear();
  EditableFlags.assign(VisiblePoints.size(), 0);
  if (!Model->Document) return S_OK;
  CComPtr<IVlrSegments> segments;
  if (FAILED(Model->Document->get_Segments(&segments)) || !segments) return Report(IDS_VIEW_GET_SEGMENTS, E_UNEXPECTED);
  LONG count = 0;
  if (FAILED(segments->get_Count(&count))) return Report(IDS_VIEW_SEGMENT_COUNT, E_UNEXPECTED);
  const LONG lastVisible = static_cast<LONG>(VisiblePoints.size()) - 1;
  HRESULT hr = S_OK;
  BOOL lastArbitrary = FALSE;
  for (LONG s = 0; s < count; ++s) {
    BOOL arb = FALSE;
    LONG f = 0, l = 0;
    if (FAILED(hr = Model->GetSegmentInfo(s, &arb, &f, &l))) break;
    GraphRun run{s, arb, IndexToVisibleIndex(f), IndexToVisibleIndex(l)};
    // An arbitrary last segment reaches to the right edge: drawing behind the end grows it.
    if (s == count - 1 && arb == TRUE && LastValidPoint < lastVisible) run.lastVisible = lastVisible;
    Runs.push_back(run);
    lastArbitrary = arb;
  }
  // When the last segment is not arbitrary, or there is none, the space behind the end becomes an
  // editable run of its own, numbered with the segment count. It is empty, first above last, if
  // the document fills the view.
  if (SUCCEEDED(hr) && (count == 0 || lastArbitrary != TRUE)) Runs.push_back(GraphRun{count, TRUE, LastValidPoint + 1, lastVisible});
  if (!Runs.empty())
    for (size_t k = 0; k < EditableFlags.size(); ++k)
      EditableFlags[k] = Runs[RunOf(static_cast<LONG>(k))].isArbitrary == TRUE ? 1 : 0;
  return hr;
}

// Relies on Runs being in ascending order: the first run that ends at or after k wins. An index
// behind all runs falls to the last one; with no runs the result 0 is not a valid position, so
// callers check for that first.
size_t CVlrWaveformGraph::RunOf(LONG k) const {
  for (size_t r = 0; r < Runs.size(); ++r)
    if (Runs[r].lastVisible >= k) return r;
  return Runs.empty() ? 0 : Runs.size() - 1;
}

// Stops at LastValidPoint, so the zero line behind the document's end is kept as points but not
// painted.
HRESULT CVlrWaveformGraph::Draw(HDC hdc) {
  return DrawPoints(hdc, 0, LastValidPoint, View ? View->ViewForeColor() : OLE_COLOR{0});
}

// Accepts ranges that stick out on either side, such as -1 to size, and clips them; FreehandDraw
// relies on this when it asks for neighbours of the outermost points.
HRESULT CVlrWaveformGraph::DrawPoints(HDC hdc, LONG first, LONG last, OLE_COLOR color) {
  if (Enabled != TRUE || VisiblePoints.empty()) return S_OK;
  const LONG end = static_cast<LONG>(VisiblePoints.size()) - 1;
  first = std::max<LONG>(first, 0);
  if (first > end || last < 0) return S_OK;
  last = std::min(last, end);
  if (first > last) return S_OK;
  COLORREF rgb = 0;
  // A colour that can't be translated doesn't stop the drawing: the fore colour stands in, and the
  // failure is returned after the points are painted.
  const HRESULT hr = OleTranslateColor(color, nullptr, &rgb);
  if (FAILED(hr)) rgb = static_cast<COLORREF>(View ? View->ViewForeColor() : 0);
  VlrDrawingTools tools(hdc, rgb, rgb, false);
  const POINT* pts = VisiblePoints.data() + first;
  const size_t n = static_cast<size_t>(last - first + 1);
  if (WaveformStyle == dtWaveformDrawStyleLines || WaveformStyle == dtWaveformDrawStyleLinesAndDots)
    DrawColumnPolyline(hdc, pts, n);
  if (WaveformStyle == dtWaveformDrawStyleDots || WaveformStyle == dtWaveformDrawStyleLinesAndDots) {
    const LONG visible = static_cast<LONG>(VisiblePoints.size());
    // For example, 300 points in a viewport 600 wide leave 2 pixels each, so a dot of 3 is drawn
    // as 2. At 1 a short line replaces the ellipse.
    LONG dot = NumPixelsPerDot;
    // Dots never grow wider than the share of the view that each point has.
    if (int64_t{dot} * visible > Model->ViewportExt.x) dot = std::max<LONG>(1, Model->ViewportExt.x / visible);
    const LONG width = Model->PixelSizeLogical.x * dot, height = Model->PixelSizeLogical.y * dot;
    for (size_t k = 0; k < n; ++k) {
      const POINT p = pts[k];
      if (dot < 2)
        DrawLogicalLine(hdc, p.x, p.y, p.x + width, p.y + height);
      else
        Ellipse(hdc, p.x - width / 2, p.y + height / 2, p.x + width / 2, p.y - height / 2);
    }
  }
  return hr;
}

HRESULT CVlrWaveformGraph::SetWaveformStyle(LONG style) {
  if (style < dtWaveformDrawStyleLines || style > dtWaveformDrawStyleLinesAndDots)
    return ReportObjectError("Unrecognized waveform style in CVlrWaveformGraph::SetWaveformStyle", GUID_NULL,
                             E_INVALIDARG);
  WaveformStyle = style;
  return S_OK;
}

HRESULT CVlrWaveformGraph::SetNumPixelsPerDot(LONG n) {
  if (n < 1) return Report(IDS_VIEW_PIXELS_PER_DOT, E_INVALIDARG, {n});
  NumPixelsPerDot = n;
  return S_OK;
}

// False when there are no points or when the document ends left of the window; a stroke then has
// no point to start from.
bool CVlrWaveformGraph::HasValidPoint() const {
  return LastValidPoint >= 0 && static_cast<size_t>(LastValidPoint) < VisiblePoints.size() &&
         VisiblePoints[static_cast<size_t>(LastValidPoint)].x >= Model->WindowOrg.x;
}

// Goes from logical y to a point value, onto its level, and back, so that a drawn point lands
// where a stored one would be shown.
LONG CVlrWaveformGraph::LogicalYOnLevel(LONG y) const {
  const VlrViewData& m = *Model;
  const int64_t p = TruncClamped(y * m.PointsPerLogicalY + m.ZoomBottomPoints, INT64_MIN / 4, INT64_MAX / 4);
  return m.PointValueToLogicalY(static_cast<double>(m.Quantize64(p)));
}

// Markers may have been dragged past each other, so the bounds are sorted before clamping. Each
// axis is confined only while its own markers are enabled. Both pointers may name the same point,
// since clamping twice changes nothing.
void CVlrWaveformGraph::Confine(POINT* a, POINT* b) const {
  VlrWaveViewMarkers* markers = View ? View->ViewMarkers() : nullptr;
  if (ConfineDrawingToMarkers != TRUE || !markers) return;
  const RECT& r = markers->LogicalRect;
  if (markers->XMarkersEnabled == TRUE)
    for (POINT* p : {a, b}) p->x = std::clamp(p->x, std::min(r.left, r.right), std::max(r.left, r.right));
  if (markers->YMarkersEnabled == TRUE)
    for (POINT* p : {a, b}) p->y = std::clamp(p->y, std::min(r.bottom, r.top), std::max(r.bottom, r.top));
}

// The inverted limits make the first piece set both ends of the stroke range. StrokePrev is kept
// in device units and converted anew for each piece.
HRESULT CVlrWaveformGraph::FreehandStart(HDC hdc, LONG x, LONG y) {
  StrokePrev = {x, y};
  StrokeMin = 2147483647;
  StrokeMax = -2147483647 - 1;
  StrokeRuns.clear();
  return FreehandDraw(hdc, x, y, TRUE);
}

// With LastValidPoint 99 and StrokeMax 120, k = 121 is cut to 120, while 98 stays as it is.
LONG CVlrWaveformGraph::LimitRedraw(LONG k) const {
  // Points behind the document's end and the stroke are left to the next paint.
  return k > LastValidPoint && k > StrokeMax ? StrokeMax : k;
}

// Handles one piece of a stroke, from StrokePrev to (x, y): erase the old graph around it, move
// the points, repaint grid and markers, then draw the graph again. The erasing must come before
// the points move, because it traces the old line in the back colour.
HRESULT CVlrWaveformGraph::FreehandDraw(HDC hdc, LONG x, LONG y, BOOL first) {
  HRESULT hr = Checks();
  if (FAILED(hr)) return hr;
  if (!HasValidPoint()) return S_OK;
  const VlrViewData& m = *Model;
  POINT cur{}, prev{};
  if (FAILED(hr = DeviceToLogical(hdc, x, y, &cur)))
    return ReportObjectError("unable to convert device coordinate to logical coordinate in CVlrWaveformGraph::FreehandDraw",
                             GUID_NULL, hr);
  if (FAILED(hr = DeviceToLogical(hdc, StrokePrev.x, StrokePrev.y, &prev))) return Report(IDS_VIEW_DEVICE_TO_LOGICAL, hr);
  const LONG yLo = m.WindowOrg.y, yHi = m.WindowOrg.y + m.WindowExt.y - 1;
  cur.y = std::clamp(cur.y, yLo, yHi);
  prev.y = std::clamp(prev.y, yLo, yHi);
  Confine(&cur, &prev);
  const POINT lastValid = VisiblePoints[static_cast<size_t>(LastValidPoint)];
  // A stroke that starts behind the document's end continues from its last point.
  if (first == TRUE && cur.x > lastValid.x) cur = prev = lastValid;
  // Mouse moves may go leftwards, but the interpolation runs by rising visible index, so the ends
  // are sorted by x together with their y.
  const POINT left = cur.x <= prev.x ? cur : prev, right = cur.x <= prev.x ? prev : cur;
  const LONG lastIndex = static_cast<LONG>(VisiblePoints.size()) - 1;
  const LONG kL = std::clamp(LogicalXToVisibleIndex(left.x), 0, lastIndex);
  const LONG kR = std::clamp(LogicalXToVisibleIndex(right.x), 0, lastIndex);

  ScratchRuns.clear();
  if (m.Document && !Runs.empty())
    for (size_t r = RunOf(kL), e = RunOf(kR); r <= e; ++r)
      if (Runs[r].isArbitrary == TRUE) ScratchRuns.push_back(Runs[r]);
  if (ScratchRuns.empty()) {
    // The position advances even over fixed segments; otherwise the next piece would reach back to
    // where the mouse last was over an editable one.
    StrokePrev = {x, y};
    return S_OK;
  }
  // Widened before LimitRedraw is called, which reads StrokeMax and would otherwise cut off the
  // part just being drawn.
  StrokeMin = std::min(StrokeMin, kL);
  StrokeMax = std::max(StrokeMax, kR);

  // Moving a point also moves the lines to both its neighbours, so one more point on each side is
  // erased.
  LONG a = LimitRedraw(kL - 1), b = LimitRedraw(kR + 1);
  DrawPoints(hdc, a, b, View->ViewBackColor());
  if (FAILED(hr = FreehandChangeLogicalPts(kL, kR, left.y, right.y))) return hr;
  a = std::clamp(a, 0, lastIndex);
  b = std::clamp(b, 0, lastIndex);
  View->ViewRepaintGridMarkers(hdc, VisiblePoints[static_cast<size_t>(a)].x, m.WindowOrg.y + m.WindowExt.y,
                               VisiblePoints[static_cast<size_t>(b)].x, m.WindowOrg.y);
  // Reaches one point further than the erasing, to mend pixels that the adjoining lines shared
  // with the erased ones.
  DrawPoints(hdc, LimitRedraw(kL - 2), LimitRedraw(kR + 2), View->ViewForeColor());
  // Collects each touched segment once for the whole stroke, however often the mouse crosses it;
  // FreehandDrawDone writes one replacement per entry.
  for (const GraphRun& run : ScratchRuns)
    if (std::none_of(StrokeRuns.begin(), StrokeRuns.end(), [&](const GraphRun& s) { return s.segment == run.segment; }))
      StrokeRuns.push_back(run);
  StrokePrev = {x, y};
  return S_OK;
}

// Lets the math object do the interpolation and accepts the result only if it holds exactly size
// values, since the caller indexes it by position.
HRESULT CVlrWaveformGraph::Interpolate(const std::vector<LONG>& values, LONG size, std::vector<LONG>* out) {
  if (!WaveMath) return Report(IDS_VIEW_INVALID_MATH, E_UNEXPECTED);
  CComVariant in;
  if (FillVariantArray(&in, values.data(), static_cast<LONG>(values.size()), 1, VT_I4) != S_OK)
    return Report(IDS_VIEW_ALLOC_ARRAY, E_UNEXPECTED);
  CComVariant result;
  CComBSTR linear(u"");
  if (FAILED(WaveMath->Interpolate(linear, in, size, &result))) return Report(IDS_VIEW_INTERPOLATION, E_UNEXPECTED);
  CVlrPointArrayView view(&result);
  if (view.Status() != S_OK || view.Count() != size) return Report(IDS_VIEW_INVALID_ARRAY, E_UNEXPECTED);
  // Copied out because the variant that owns the array is destroyed on return.
  out->assign(view.Points(), view.Points() + view.Count());
  return S_OK;
}

// Spreads the values evenly over size points, with the first and last kept in place. For values 0,
// 100, 100 and size 5 the scale is 0.5 and the points are 0, 50, 100, 100, 100 before they go onto
// a level. More values than points works too: source intervals that hold no output point are
// passed over.
HRESULT CVlrWaveformGraph::Resample(const std::vector<LONG>& values, LONG size, LONG* dst) const {
  if (size <= 0) return S_OK;
  if (values.empty()) return Report(IDS_VIEW_INTERPOLATION, E_UNEXPECTED);
  const VlrViewData& m = *Model;
  // The level above each value's, as the graph shows points (VlrViewData::QuantizeUp32), here
  // without branches so that the loop below stays a straight line of arithmetic.
  const int shift = m.RestrictToQuantizationLevels == TRUE ? 32 - m.NumQuantizationBits : 0;
  const uint32_t mask = 0xFFFFFFFFu << shift;
  const uint32_t up = shift == 0 ? 0u : (1u << shift);
  // Linear resampling that rounds (half away from zero): a truncating one falls a hair short
  // between two equal values and so puts scattered points of a flat stroke a level low.
  auto place = [mask, up](double v) {
    const LONG p = static_cast<LONG>(v + std::copysign(0.5, v));
    const uint32_t s = static_cast<uint32_t>(p) + up;
    // In the top level the addition would wrap to a negative value, so the point stays on its own
    // level: 0x7F345678 gives 0x7F000000.
    const bool over = p >= 0 && static_cast<int32_t>(s) < 0;
    return static_cast<LONG>(mask & (over ? static_cast<uint32_t>(p) : s));
  };
  const size_t n = values.size();
  if (size < 2 || n < 2) {
    std::fill(dst, dst + size, place(static_cast<double>(values[0])));
    return S_OK;
  }
  const double scale = static_cast<double>(n - 1) / static_cast<double>(size - 1);
  // Output point i lies at source position i * scale. Between two source values the points lie
  // on their line; between equal ones the line is flat and every point takes the value itself.
  LONG i = 0;
  for (size_t k = 0; k + 1 < n && i < size; ++k) {
    // First output point that belongs to the next interval. The division can be off by one through
    // rounding, so the two loops below settle it with the same product that defines a point's
    // position.
    LONG end = std::min<LONG>(size, static_cast<LONG>(std::ceil(static_cast<double>(k + 1) / scale)));
    while (end > i && static_cast<size_t>(static_cast<double>(end - 1) * scale) > k) --end;
    while (end < size && static_cast<size_t>(static_cast<double>(end) * scale) <= k) ++end;
    const double a = static_cast<double>(values[k]), step = static_cast<double>(values[k + 1]) - a;
    // The line a + step * (i * scale - k), rearranged so that each point needs one multiplication
    // and one addition.
    const double base = a - step * static_cast<double>(k), slope = step * scale;
    if (step == 0.0) {
      std::fill(dst + i, dst + end, place(a));
      i = end;
      continue;
    }
    for (; i < end; ++i) dst[i] = place(base + slope * static_cast<double>(i));
  }
  // The last point lies exactly on the last value, which starts no interval, so the loop above
  // normally leaves it to this one.
  for (; i < size; ++i) dst[i] = place(static_cast<double>(values[n - 1]));
  return S_OK;
}

// Both ends are inclusive visible indexes that the caller has clamped to VisiblePoints. The
// interpolation spans fixed points as well, so the stroke keeps its slope across them.
HRESULT CVlrWaveformGraph::FreehandChangeLogicalPts(LONG kL, LONG kR, LONG yL, LONG yR) {
  if (kL > kR) return Report(IDS_VIEW_LEFT_BEYOND_RIGHT, E_UNEXPECTED);
  std::vector<LONG> ys;
  HRESULT hr = Interpolate({yL, yR}, kR - kL + 1, &ys);
  if (FAILED(hr)) return hr;
  // Only points of arbitrary segments follow the stroke.
  for (LONG k = kL; k <= kR; ++k) {
    if (EditableFlags[static_cast<size_t>(k)] != 1) continue;
    LONG y = ys[static_cast<size_t>(k - kL)];
    if (Model->RestrictToQuantizationLevels == TRUE) y = LogicalYOnLevel(y);
    VisiblePoints[static_cast<size_t>(k)].y = y;
  }
  return S_OK;
}

// Ends a stroke by writing it. Each run is written even if the outer checkpoint could not be
// opened, since ApplyRun opens one of its own; the first failing run stops the rest.
HRESULT CVlrWaveformGraph::FreehandDrawDone(BSTR* undoName) {
  HRESULT hr = Checks();
  if (FAILED(hr)) return hr;
  if (!WaveMath) return Report(IDS_VIEW_INVALID_MATH, E_UNEXPECTED);
  // A stroke is written once: the next release without a new press has nothing to write.
  std::vector<GraphRun> runs;
  runs.swap(StrokeRuns);
  if (runs.empty()) return S_OK;
  // Each write would otherwise make the view re-read the document and rebuild the points that the
  // remaining runs still need. Nothing may return before the flag is cleared below; the view then
  // catches up once.
  View->ViewIgnoreDocumentChanged(TRUE);
  // One outer bracket holds the writes of every touched segment, so one Undo takes back the
  // whole stroke.
  IVlrWaveData* doc = Model->Document;
  const HRESULT pushed = doc ? doc->CheckPointPush(undoName ? *undoName : nullptr) : E_FAIL;
  for (const GraphRun& run : runs)
    if (FAILED(hr = ApplyRun(run, undoName))) break;
  if (doc && SUCCEEDED(pushed)) {
    const HRESULT popped = doc->CheckPointPop(hr);
    if (FAILED(popped) && SUCCEEDED(hr)) hr = Report(IDS_VIEW_POP_CHECKPOINT, popped);
  }
  View->ViewIgnoreDocumentChanged(FALSE);
  if (FAILED(hr)) return hr;
  return View->ViewDocumentChanged();
}

// Writes the part of the stroke that lies in one run. Zoomed out, a visible point stands for
// several document indexes, so the points are resampled to the full index range between the outer
// two.
HRESULT CVlrWaveformGraph::ApplyRun(const GraphRun& run, BSTR* undoName) {
  const VlrViewData& m = *Model;
  const LONG lastIndex = static_cast<LONG>(VisiblePoints.size()) - 1;
  // Cuts the stroke to the run: visible points 150 to 250 against a run of 100 to 199 leave 150 to
  // 199. The inner maximum keeps the bounds ordered for std::clamp.
  const LONG lo = std::clamp(std::clamp(StrokeMin, 0, std::max(lastIndex, 0)), run.firstVisible,
                             std::max(run.firstVisible, run.lastVisible));
  const LONG hi = std::clamp(std::clamp(StrokeMax, 0, std::max(lastIndex, 0)), run.firstVisible,
                             std::max(run.firstVisible, run.lastVisible));
  if (lo < 0 || lo > lastIndex) return Report(IDS_VIEW_STROKE_MIN, E_UNEXPECTED);
  if (hi < 0 || hi > lastIndex) return Report(IDS_VIEW_STROKE_MAX, E_UNEXPECTED);
  const POINT pLo = VisiblePoints[static_cast<size_t>(lo)], pHi = VisiblePoints[static_cast<size_t>(hi)];
  const LONG iLo = m.LogicalXToIndex(pLo.x), iHi = m.LogicalXToIndex(pHi.x);
  std::vector<LONG> values;
  // Drawn values beyond full scale are kept inside the 32-bit range.
  for (LONG k = lo; k <= hi; ++k) values.push_back(m.LogicalYToPointValue(VisiblePoints[static_cast<size_t>(k)].y));
  const LONG size = std::max<LONG>(iHi - iLo + 1, 0);
  if (!m.Document) return S_OK;
  // The points are resampled straight into the array handed to the document.
  CComVariant replacement;
  if (size > 0) {
    if (CreateVariantArray(&replacement, size, VT_I4) != 0 || replacement.vt == VT_EMPTY)
      return Report(IDS_VIEW_ALLOC_ARRAY, E_UNEXPECTED);
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(replacement.parray, &data))) return Report(IDS_VIEW_INVALID_ARRAY, E_UNEXPECTED);
    const HRESULT hr = Resample(values, size, static_cast<LONG*>(data));
    SafeArrayUnaccessData(replacement.parray);
    if (FAILED(hr)) return hr;
  }
  const HRESULT pushed = m.Document->CheckPointPush(undoName ? *undoName : nullptr);
  // The end index is passed as one past the last, matching the size of the replacement.
  const HRESULT replaced = m.Document->Replace(iLo, iHi + 1, replacement);
  // The replacement's own error takes precedence; a checkpoint failure is reported only when the
  // data itself went in.
  HRESULT result = FAILED(replaced) ? Report(IDS_VIEW_REPLACE, replaced) : replaced;
  if (SUCCEEDED(pushed)) {
    const HRESULT popped = m.Document->CheckPointPop(replaced);
    if (FAILED(popped) && SUCCEEDED(replaced)) result = Report(IDS_VIEW_POP_CHECKPOINT, popped);
  } else if (SUCCEEDED(replaced)) {
    result = Report(IDS_VIEW_PUSH_CHECKPOINT, pushed);
  }
  return result;
}

// With limit, the device position is first pulled into the client area; with confine, the logical
// point is held between the markers. The confining comes before the snap, so x ends up on a
// visible point's x, not on the marker's.
HRESULT CVlrWaveformGraph::SnapToVisible(HDC hdc, LONG x, LONG y, bool limit, bool confine, POINT* out) {
  if (limit) {
    const SIZE client = View->ViewClientSize();
    x = std::clamp<LONG>(x, 0, std::max<LONG>(client.cx, 0));
    y = std::clamp<LONG>(y, 0, std::max<LONG>(client.cy - 1, 0));
  }
  POINT p{};
  HRESULT hr = DeviceToLogical(hdc, x, y, &p);
  if (FAILED(hr)) return Report(IDS_VIEW_DEVICE_TO_LOGICAL, hr);
  if (confine) Confine(&p, &p);
  if (VisiblePoints.empty()) return Report(IDS_VIEW_LOGICAL_COORDINATE, E_UNEXPECTED);
  const LONG k = std::clamp(LogicalXToVisibleIndex(p.x), 0, static_cast<LONG>(VisiblePoints.size()) - 1);
  p.x = VisiblePoints[static_cast<size_t>(k)].x;
  if (Model->RestrictToQuantizationLevels == TRUE) p.y = LogicalYOnLevel(p.y);
  *out = p;
  return S_OK;
}

HRESULT CVlrWaveformGraph::LineDrawClick(HDC hdc, LONG x, LONG y, BOOL first) {
  HRESULT hr = Checks();
  if (FAILED(hr)) return hr;
  const SIZE client = View->ViewClientSize();
  x = std::clamp<LONG>(x, 0, std::max<LONG>(client.cx, 0));
  y = std::clamp<LONG>(y, 0, std::max<LONG>(client.cy - 1, 0));
  // The band has to go before the graph is redrawn: XOR removes it only while the pixels beneath
  // are unchanged.
  RubberBand.Hide(hdc);
  if (first == TRUE) {
    RubberBand.SetShape(VlrZoomBox::kLine);
    hr = FreehandStart(hdc, x, y);
  } else {
    // The editable points between the previous click and this one follow a straight line.
    hr = FreehandDraw(hdc, x, y, FALSE);
  }
  if (FAILED(hr)) return hr;
  POINT anchor{};
  // Anchor and current point coincide after a click, so the next LineDrawMove stretches the band
  // from here.
  if (FAILED(hr = SnapToVisible(hdc, x, y, false, true, &anchor))) return hr;
  RubberBand.SetAnchor(anchor.x, anchor.y);
  RubberBand.SetCurrent(anchor.x, anchor.y);
  return S_OK;
}

HRESULT CVlrWaveformGraph::LineDrawMove(HDC hdc, LONG x, LONG y) {
  HRESULT hr = Checks();
  if (FAILED(hr)) return hr;
  if (!HasValidPoint()) return S_OK;
  POINT p{};
  if (FAILED(hr = SnapToVisible(hdc, x, y, true, true, &p))) return hr;
  return RubberBand.MoveTo(hdc, p.x, p.y);
}

HRESULT CVlrWaveformGraph::LineDrawDone(HDC hdc) {
  HRESULT hr = Checks();
  if (FAILED(hr)) return hr;
  RubberBand.Hide(hdc);
  CComBSTR name;
  if (IVlrResource* resource = View->ViewResource()) resource->LoadResString(IDS_VIEW_LINE_DRAW, &name);
  if (!name) name = u"";
  return FreehandDrawDone(&name.m_str);
}

// Markers do not confine the zoom box, unlike strokes, but its first corner is kept inside the
// client area.
HRESULT CVlrWaveformGraph::ZoomBoxDown(HDC hdc, LONG x, LONG y) {
  HRESULT hr = Checks();
  if (FAILED(hr)) return hr;
  POINT p{};
  if (FAILED(hr = SnapToVisible(hdc, x, y, true, false, &p))) return hr;
  RubberBand.Hide(hdc);
  RubberBand.SetShape(VlrZoomBox::kRectangle);
  RubberBand.SetAnchor(p.x, p.y);
  // A release without a move zooms to the anchor alone, not to a rectangle left from before.
  RubberBand.SetCurrent(p.x, p.y);
  return S_OK;
}

// The mouse may leave the client area here: x still snaps to a visible point, and ZoomBoxDone
// clamps y.
HRESULT CVlrWaveformGraph::ZoomBoxMove(HDC hdc, LONG x, LONG y) {
  HRESULT hr = Checks();
  if (FAILED(hr)) return hr;
  POINT p{};
  if (FAILED(hr = SnapToVisible(hdc, x, y, false, false, &p))) return hr;
  return RubberBand.MoveTo(hdc, p.x, p.y);
}

HRESULT CVlrWaveformGraph::ZoomBoxDone(HDC hdc) {
  HRESULT hr = Checks();
  if (FAILED(hr)) return hr;
  RubberBand.Hide(hdc);
  // A rectangle that was never anchored on a visible point zooms nowhere.
  if (VisiblePoints.empty()) return Report(IDS_VIEW_LOGICAL_COORDINATE, E_UNEXPECTED);
  const VlrViewData& m = *Model;
  RECT r = RubberBand.GetNormalizedRect();
  const LONG yLo = m.WindowOrg.y, yHi = m.WindowOrg.y + m.WindowExt.y - 1;
  r.top = std::clamp(r.top, yLo, yHi);
  r.bottom = std::clamp(r.bottom, yLo, yHi);
  const VlrWaveRect w = m.LogicalRectToWave(r, FALSE);
  // A box without width or height (a plain click) would show nothing: it does not zoom.
  if (w.left == w.right || w.bottom == w.top) return S_OK;
  // Saved before ViewSetZoom, which replaces these limits.
  ZoomHistory.push_back(ZoomRecord{m.ZoomLeft, m.ZoomRight, m.ZoomBottom, m.ZoomTop});
  return View->ViewSetZoom(w.left, w.right, w.bottom, w.top);
}

// With A, B, C saved, the previous option returns to C and keeps A and B, while the first option
// returns to A and empties the history. An empty history leaves the zoom alone, except for the
// display option, which doesn't need one.
HRESULT CVlrWaveformGraph::ZoomOut(LONG option) {
  HRESULT hr = Checks();
  if (FAILED(hr)) return hr;
  ZoomRecord record;
  switch (option) {
    case dtZoomOutOptionToPreviousZoomRect:
      if (ZoomHistory.empty()) return S_OK;
      record = ZoomHistory.back();
      ZoomHistory.pop_back();
      break;
    case dtZoomOutOptionToFirstZoomRect:
      if (ZoomHistory.empty()) return S_OK;
      record = ZoomHistory.front();
      ZoomHistory.clear();
      break;
    case dtZoomOutOptionToDisplayRect:
      record = {Model->DisplayLeft, Model->DisplayRight, Model->DisplayYMin, Model->DisplayYMax};
      ZoomHistory.clear();
      break;
    default:
      return Report(IDS_VIEW_ZOOM_OUT_CODE, E_INVALIDARG, {option});
  }
  return View->ViewSetZoom(record.left, record.right, record.bottom, record.top);
}

// Redraw of a million-point document in a 1000-pixel-wide memory DC: the waveform graph (its
// at most 3000 visible points, each pixel column cut to the points that change its pixels) beside
// a plain loop that draws every document point with LineTo, and beside the visible points drawn
// as one plain polyline. And one freehand stroke across the whole width of such a document, from
// the press to the written points and the view's re-read of them, beside a plain loop that writes
// the same points into a vector, with the full redraw that follows the edit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "point_array.h"
#include "view_data.h"
#include "wave_data.h"
#include "wave_math.h"
#include "waveform_graph.h"

namespace {

constexpr LONG kPoints = 1000000;
constexpr int kWidth = 1000, kHeight = 301;

class BenchView : public CVlrWaveViewServices {
 public:
  IVlrResource* ViewResource() override { return nullptr; }
  IVlrWaveformManager* ViewWaveformManager() override { return nullptr; }
  OLE_COLOR ViewForeColor() override { return RGB(255, 255, 255); }
  OLE_COLOR ViewBackColor() override { return RGB(0, 0, 0); }
  SIZE ViewClientSize() override { return {kWidth, kHeight}; }
  VlrWaveViewMarkers* ViewMarkers() override { return nullptr; }
  HRESULT ViewSetZoom(LONG, LONG, double, double) override { return S_OK; }
  void ViewIgnoreDocumentChanged(BOOL) override {}
  HRESULT ViewDocumentChanged() override { return S_OK; }
  HRESULT ViewRepaintGridMarkers(HDC, LONG, LONG, LONG, LONG) override { return S_OK; }
};

// A sine of ten periods with noise: many points per pixel column, each column a tall run.
std::vector<LONG> NoisySine() {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::vector<LONG> v(kPoints);
  for (LONG i = 0; i < kPoints; ++i) v[static_cast<size_t>(i)] = DoubleToPointCode(std::clamp(0.8 * std::sin(i * 6.283185307179586e-5) + noise(rng), -1.0, 1.0));
  return v;
}

// The document shown unzoomed on a 1000 x 301 client, its points cached, a DC with its mapping.
struct Scene {
  Scene() {
    CComObject<CVlrWaveData>* d = nullptr;
    CComObject<CVlrWaveData>::CreateInstance(&d);
    doc = d;
    points = NoisySine();
    CComVariant v;
    FillVariantArray(&v, points.data(), kPoints, 1, VT_I4);
    doc->put_Points(v);
    model.Reset(&view);
    model.Document = doc;
    model.SetDisplayNumPoints(kPoints);
    model.SetDeviceSize(kWidth, kHeight);
    model.RecalcScales();
    model.ReadPoints();
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateBitmap(kWidth, kHeight, 1, 32, nullptr);
    old = SelectObject(dc, bitmap);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetViewportOrgEx(dc, model.ViewportOrg.x, model.ViewportOrg.y, nullptr);
    SetViewportExtEx(dc, model.ViewportExt.x, model.ViewportExt.y, nullptr);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, model.WindowExt.x, model.WindowExt.y, nullptr);
    model.MeasurePixel(dc);
    graph.VlrViewGraphic::Initialize(&model, &view);
    graph.RecalcVisiblePoints();
  }
  ~Scene() {
    model.ReleasePoints();
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  void Clear() const {
    RECT all{0, 0, 3000, 2048};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  BenchView view;
  VlrViewData model;
  CVlrWaveformGraph graph;
  CComPtr<IVlrWaveData> doc;
  std::vector<LONG> points;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// The graph's redraw after a change: visible points rebuilt from the cache, then drawn.
void BM_GraphLayoutAndDraw(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    s.Clear();
    s.graph.RecalcVisiblePoints();
    benchmark::DoNotOptimize(s.graph.Draw(s.dc));
  }
  state.counters["visible"] = static_cast<double>(s.graph.VisiblePoints.size());
}
BENCHMARK(BM_GraphLayoutAndDraw)->Unit(benchmark::kMillisecond);

// The graph's paint alone, as OnDraw does it between layout passes.
void BM_GraphDraw(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    s.Clear();
    benchmark::DoNotOptimize(s.graph.Draw(s.dc));
  }
}
BENCHMARK(BM_GraphDraw)->Unit(benchmark::kMillisecond);

// The same visible points as one plain polyline, without the per-column cut.
void BM_VisiblePointsPlainPolyline(benchmark::State& state) {
  Scene& s = TheScene();
  HPEN pen = CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(s.dc, pen);
  const DWORD n = static_cast<DWORD>(s.graph.VisiblePoints.size());
  for (auto _ : state) {
    s.Clear();
    benchmark::DoNotOptimize(PolyPolyline(s.dc, s.graph.VisiblePoints.data(), &n, 1));
  }
  SelectObject(s.dc, old);
  DeleteObject(pen);
}
BENCHMARK(BM_VisiblePointsPlainPolyline)->Unit(benchmark::kMillisecond);

// What every measurement above includes: clearing the bitmap before each redraw.
void BM_ClearOnly(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) s.Clear();
}
BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMillisecond);

// Baseline: every document point mapped and drawn with LineTo.
void BM_BaselineLineToEveryPoint(benchmark::State& state) {
  Scene& s = TheScene();
  const VlrViewData& m = s.model;
  HPEN pen = CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
  HGDIOBJ old = SelectObject(s.dc, pen);
  for (auto _ : state) {
    s.Clear();
    for (LONG i = 0; i < kPoints; ++i) {
      const LONG x = m.IndexToLogicalX(i);
      const LONG y = m.PointValueToLogicalY(s.points[static_cast<size_t>(i)]);
      if (i == 0)
        MoveToEx(s.dc, x, y, nullptr);
      else
        LineTo(s.dc, x, y);
    }
  }
  SelectObject(s.dc, old);
  DeleteObject(pen);
}
BENCHMARK(BM_BaselineLineToEveryPoint)->Unit(benchmark::kMillisecond);

// Hands out arithmetic, which the stroke's shown points use.
class BenchManager : public CComObjectRootEx<CComSingleThreadModel>,
                     public IDispatchImpl<BenchManager, IVlrWaveformManager> {
 public:
  BEGIN_COM_MAP(BenchManager)
  COM_INTERFACE_ENTRY(IVlrWaveformManager)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT get_SegmentsInfo(IVlrSegmentsInfo**) override { return E_NOTIMPL; }
  HRESULT get_Math(IVlrWaveMath** p) override { return math.CopyTo(p); }
  HRESULT get_Clipboard(IVlrClipboard**) override { return E_NOTIMPL; }
  HRESULT get_WaveDataList(IVlrWaveDataList**) override { return E_NOTIMPL; }
  HRESULT get_ClipboardWaveData(IVlrWaveData**) override { return E_NOTIMPL; }
  HRESULT get_CountryCode(LONG*) override { return E_NOTIMPL; }
  HRESULT put_CountryCode(LONG) override { return E_NOTIMPL; }
  HRESULT get_Resource(IVlrResource**) override { return E_NOTIMPL; }
  CComPtr<IVlrWaveMath> math;
};

// The view as a stroke meets it: after the write it reads the points again and lays the graph
// out, as the wave view's handling of its document's change does.
class StrokeView : public BenchView {
 public:
  IVlrWaveformManager* ViewWaveformManager() override { return manager; }
  HRESULT ViewDocumentChanged() override {
    HRESULT hr = model->ReadPoints();
    if (SUCCEEDED(hr)) hr = graph->RecalcVisiblePoints();
    return hr;
  }
  CComPtr<IVlrWaveformManager> manager;
  VlrViewData* model = nullptr;
  CVlrWaveformGraph* graph = nullptr;
};

constexpr int kStrokeMoves = 100;

// A million-point document of one arbitrary segment, shown whole, undo off (a document without
// its undo record, as the view's own write measures).
struct StrokeScene {
  StrokeScene() {
    CComObject<CVlrWaveData>* d = nullptr;
    CComObject<CVlrWaveData>::CreateInstance(&d);
    doc = d;
    std::vector<LONG> zeros(kPoints, 0);
    CComVariant v;
    FillVariantArray(&v, zeros.data(), kPoints, 1, VT_I4);
    doc->put_Points(v);
    CComObject<BenchManager>* m = nullptr;
    CComObject<BenchManager>::CreateInstance(&m);
    view.manager = m;
    CComObject<CVlrWaveMath>* math = nullptr;
    CComObject<CVlrWaveMath>::CreateInstance(&math);
    m->math = math;
    view.model = &model;
    view.graph = &graph;
    model.Reset(&view);
    model.Document = doc;
    model.SetDisplayNumPoints(kPoints);
    model.SetDeviceSize(kWidth, kHeight);
    model.RecalcScales();
    model.ReadPoints();
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateBitmap(kWidth, kHeight, 1, 32, nullptr);
    old = SelectObject(dc, bitmap);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetViewportOrgEx(dc, model.ViewportOrg.x, model.ViewportOrg.y, nullptr);
    SetViewportExtEx(dc, model.ViewportExt.x, model.ViewportExt.y, nullptr);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, model.WindowExt.x, model.WindowExt.y, nullptr);
    model.MeasurePixel(dc);
    graph.Initialize(&model, &view);
    graph.RecalcVisiblePoints();
  }
  ~StrokeScene() {
    model.ReleasePoints();
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // The pointer's row along the stroke: a slope from a quarter to three quarters of the height.
  static LONG Row(int x) { return kHeight / 4 + (kHeight / 2) * x / kWidth; }
  HRESULT Stroke() {
    HRESULT hr = graph.FreehandStart(dc, 0, Row(0));
    for (int k = 1; k <= kStrokeMoves && SUCCEEDED(hr); ++k) {
      const int x = (kWidth - 1) * k / kStrokeMoves;
      hr = graph.FreehandDraw(dc, x, Row(x), FALSE);
    }
    if (SUCCEEDED(hr)) hr = graph.FreehandDrawDone(&name.m_str);
    return hr;
  }
  StrokeView view;
  VlrViewData model;
  CVlrWaveformGraph graph;
  CComPtr<IVlrWaveData> doc;
  CComBSTR name{u"Freehand Draw"};
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
};

StrokeScene& TheStrokeScene() {
  static StrokeScene scene;
  return scene;
}

// Press, moves across the whole width, release: the shown points follow, the document is
// written once and read back, the graph laid out again.
void BM_FreehandStrokeWholeWidth(benchmark::State& state) {
  StrokeScene& s = TheStrokeScene();
  for (auto _ : state) {
    if (FAILED(s.Stroke())) state.SkipWithError("the stroke failed");
  }
  LONG n = 0;
  s.doc->get_DataPoints(&n);
  state.counters["written"] = static_cast<double>(n);
}
BENCHMARK(BM_FreehandStrokeWholeWidth)->Unit(benchmark::kMillisecond);

// Baseline: the same points the stroke writes, as a plain loop fills them into a vector: each
// document index interpolated linearly between the stroke's two ends, on its level.
void BM_BaselineStrokePointsIntoVector(benchmark::State& state) {
  StrokeScene& s = TheStrokeScene();
  const VlrViewData& m = s.model;
  POINT a{0, StrokeScene::Row(0)}, b{kWidth - 1, StrokeScene::Row(kWidth - 1)};
  DPtoLP(s.dc, &a, 1);
  DPtoLP(s.dc, &b, 1);
  const double first = m.LogicalYToPointValue(a.y), last = m.LogicalYToPointValue(b.y);
  std::vector<LONG> out;
  for (auto _ : state) {
    out.assign(kPoints, 0);
    for (LONG i = 0; i < kPoints; ++i) {
      const double v = first + (last - first) * (static_cast<double>(i) / (kPoints - 1));
      out[static_cast<size_t>(i)] = m.QuantizeUp32(static_cast<LONG>(std::nearbyint(v)));
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BaselineStrokePointsIntoVector)->Unit(benchmark::kMillisecond);

// The full redraw that follows the edit: background, then the edited waveform.
void BM_RedrawAfterStroke(benchmark::State& state) {
  StrokeScene& s = TheStrokeScene();
  if (FAILED(s.Stroke())) state.SkipWithError("the stroke failed");
  for (auto _ : state) {
    RECT all{0, 0, 3000, 2048};
    FillRect(s.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    benchmark::DoNotOptimize(s.graph.Draw(s.dc));
  }
}
BENCHMARK(BM_RedrawAfterStroke)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Redraw of a million-point document in a 1000-pixel-wide memory DC: the waveform graph (its
// at most 3000 visible points, each pixel column cut to the points that change its pixels) beside
// a plain loop that draws every document point with LineTo, and beside the visible points drawn
// as one plain polyline.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "point_array.h"
#include "view_data.h"
#include "wave_data.h"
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

}  // namespace

BENCHMARK_MAIN();

// The Kaiser low-pass filter over a million-point waveform: the filter as the dialog runs it
// (by transforms for the long default filter, summed directly for the short one, a progress
// call per block) beside a plain convolution loop that reaches every tap with a modulo, both
// with the same coefficients. The filter's counters say how far it strays from the plain loop:
// the largest difference, the points whose 32-bit image (clipped, x 2147483647, truncated as
// the arbitrary segment stores it) differs, and the points of the plain result that lie within
// 1e-12 of such a rounding boundary, where a difference that small may move the point.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "low_pass_filter.h"

namespace {

constexpr size_t kPoints = 1000000;
constexpr double kFullScale = 2147483647.0;
constexpr double kTolerance = 1e-12;

const std::vector<double>& Waveform() {
  static const std::vector<double> wave = [] {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<double> v(kPoints);
    for (size_t i = 0; i < kPoints; ++i) v[i] = 0.8 * std::sin(static_cast<double>(i) * 6.283185307179586e-5) + noise(rng);
    return v;
  }();
  return wave;
}

std::vector<double> Coefficients(double cutOff) {
  return KaiserLowPassCoefficients(cutOff, static_cast<LONG>(kPoints) - 1);
}

void PlainCircular(const std::vector<double>& in, const std::vector<double>& c, std::vector<double>& out) {
  const auto len = static_cast<long>(in.size());
  const auto m = static_cast<long>(c.size()) - 1;
  out.assign(in.size(), 0.0);
  for (long i = 0; i < len; ++i) {
    double s = c[0] * in[static_cast<size_t>(i)];
    for (long k = 1; k <= m; ++k)
      s += c[static_cast<size_t>(k)] *
           (in[static_cast<size_t>((i + k + 2 * len) % len)] + in[static_cast<size_t>((i - k + 2 * len) % len)]);
    out[static_cast<size_t>(i)] = s;
  }
}

double Stored(double v) { return std::trunc(std::clamp(v, -1.0, 1.0) * kFullScale); }

// The cut-off as the dialog takes it: 100 (the default, M = 604) and 100000 (M = 33).
void BM_FirFilter(benchmark::State& state) {
  const std::vector<double> c = Coefficients(static_cast<double>(state.range(0)));
  std::vector<double> out, plain;
  PlainCircular(Waveform(), c, plain);
  FirFilter(Waveform(), c, out);
  double largest = 0;
  long moved = 0, nearBoundary = 0;
  for (size_t i = 0; i < kPoints; ++i) {
    largest = std::max(largest, std::abs(out[i] - plain[i]));
    if (Stored(out[i]) != Stored(plain[i])) ++moved;
    const double image = std::clamp(plain[i], -1.0, 1.0) * kFullScale;
    if (std::abs(image - std::round(image)) < kTolerance * kFullScale) ++nearBoundary;
  }
  if (largest > kTolerance) state.SkipWithError("the filter strays more than 1e-12 from the plain loop");
  LONG blocks = 0;
  for (auto _ : state) {
    blocks = 0;
    FirFilter(Waveform(), c, out, [&](LONG) {
      ++blocks;
      return true;
    });
    benchmark::DoNotOptimize(out.data());
  }
  const FilterPlan plan = PlanFilter(static_cast<LONG>(kPoints), static_cast<LONG>(c.size()) - 1);
  state.counters["taps"] = static_cast<double>(c.size() - 1);
  state.counters["transform"] = plan.transform ? plan.fftSize : 0;
  state.counters["progress_calls"] = blocks;
  state.counters["largest_difference"] = largest;
  state.counters["points_moved"] = static_cast<double>(moved);
  state.counters["near_boundary"] = static_cast<double>(nearBoundary);
  state.counters["work"] = plan.work;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPoints));
}
BENCHMARK(BM_FirFilter)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PlainConvolution(benchmark::State& state) {
  const std::vector<double> c = Coefficients(static_cast<double>(state.range(0)));
  std::vector<double> out;
  for (auto _ : state) {
    PlainCircular(Waveform(), c, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["taps"] = static_cast<double>(c.size() - 1);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPoints));
}
BENCHMARK(BM_PlainConvolution)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

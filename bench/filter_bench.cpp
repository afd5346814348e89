// The Kaiser low-pass filter over a million-point waveform: the filter as the dialog runs it
// (wrapped copy, taps summed twenty points at a time, a progress call every 20 points) beside a
// plain convolution loop that reaches every tap with a modulo, both with the same coefficients.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "low_pass_filter.h"

namespace {

constexpr size_t kPoints = 1000000;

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

// The cut-off as the dialog takes it: 100 (the default, M = 604) and 100000 (M = 33).
void BM_FirFilter(benchmark::State& state) {
  const std::vector<double> c = Coefficients(static_cast<double>(state.range(0)));
  std::vector<double> out, plain;
  PlainCircular(Waveform(), c, plain);
  FirFilter(Waveform(), c, out);
  if (out != plain) state.SkipWithError("the filter and the plain loop disagree");
  LONG last = 0;
  for (auto _ : state) {
    FirFilter(Waveform(), c, out, [&](LONG i) {
      last = i;
      return true;
    });
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(last);
  }
  state.counters["taps"] = static_cast<double>(c.size() - 1);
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

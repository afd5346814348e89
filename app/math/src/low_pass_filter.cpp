#include "low_pass_filter.h"

#include <algorithm>
#include <cmath>

#include "fft_convolution.h"
#include "runtime.h"
#include "vb_conv.h"

namespace {

// What a radix-2 butterfly and a point of the spectrum product cost, in taps of the direct sum
// (measured in bench/filter_bench: about 5 ns a butterfly against 0.38 ns a tap).
constexpr double kButterflyWork = 13;
constexpr double kProductWork = 4;

// Nearest integer, halves to the even one.
double RoundEven(double v) { return std::nearbyint(v); }

}  // namespace

LowPassDesign DesignLowPass(double cutOff, LONG n, bool forRun) {
  LowPassDesign d;
  d.fc = cutOff / n;
  d.ripple = std::clamp(d.fc / 2, 0.001, 0.01);
  d.transition = std::max(d.fc / 3, 0.003);
  d.attenuation = -20 * std::log10(d.ripple);
  if (forRun) d.attenuation = RoundEven(d.attenuation);
  d.taps = std::max<LONG>(20, static_cast<LONG>(RoundEven((d.attenuation - 7.95) / (28.72 * d.transition))));
  return d;
}

double BesselI0(double x) {
  const double t = (x / 2) * (x / 2);
  double term = 1.0;
  double sum = 1.0;
  for (int i = 1; i <= 20; ++i) {
    term = term * t / (i * i);
    sum += term;
    if (term / sum < 0.00001) break;
  }
  return sum;
}

std::vector<double> KaiserWindow(double attenuation, LONG m) {
  if (m < 0) return {};
  double beta = 0;
  if (attenuation > 50)
    beta = 0.1102 * (attenuation - 8.7);
  else if (attenuation > 21)
    beta = 0.5842 * std::pow(attenuation - 21, 0.4) + 0.07886 * (attenuation - 21);
  std::vector<double> w(static_cast<size_t>(m) + 1);
  w[0] = 1.0;
  const double denominator = BesselI0(beta);
  for (LONG i = 1; i <= m; ++i) {
    const double r = static_cast<double>(i) / m;
    w[static_cast<size_t>(i)] = BesselI0(beta * std::sqrt(1 - r * r)) / denominator;
  }
  return w;
}

std::vector<double> IdealLowPass(double fc, LONG m) {
  if (m < 0) return {};
  std::vector<double> c(static_cast<size_t>(m) + 1);
  c[0] = 2 * fc;
  for (LONG i = 1; i <= m; ++i)
    c[static_cast<size_t>(i)] = std::sin(2 * fc * i * 3.14159265358979) * 0.318309886183791 / i;
  return c;
}

std::vector<double> KaiserLowPassCoefficients(double cutOff, LONG n) {
  const LowPassDesign d = DesignLowPass(cutOff, n, true);
  // More taps than twice the waveform would wrap onto themselves: the plain ideal filter over
  // the whole period is used instead.
  if (d.taps > 2 * n) return IdealLowPass(d.fc, 2 * n - 1);
  std::vector<double> c = IdealLowPass(d.fc, d.taps);
  const std::vector<double> w = KaiserWindow(d.attenuation, d.taps);
  for (size_t i = 1; i < c.size(); ++i) c[i] *= w[i];
  return c;
}

FilterPlan PlanFilter(LONG length, LONG m) {
  FilterPlan plan;
  plan.work = static_cast<double>(length) * m;
  if (length <= 0 || m <= 0) return plan;
  // Transforms of at least eight times the taps keep three quarters of each block as output,
  // and none longer than what holds the whole wrapped waveform at once.
  const auto pow2 = [](double v) {
    LONG p = 1;
    while (p < v) p *= 2;
    return p;
  };
  const LONG size = std::min(std::max<LONG>(1024, pow2(8.0 * m)), pow2(static_cast<double>(length) + 2.0 * m));
  const LONG block = size - 2 * m;
  if (block <= 0) return plan;
  const double blocks = std::ceil(static_cast<double>(length) / block);
  // Each pair of blocks: a forward and an inverse transform of size / 2 x log2(size)
  // butterflies, and the spectrum product.
  const double pairs = std::ceil(blocks / 2);
  const double butterflies = 2.0 * size / 2 * std::log2(static_cast<double>(size));
  const double work = pairs * (butterflies * kButterflyWork + size * kProductWork);
  if (work < plan.work) {
    plan.transform = true;
    plan.fftSize = size;
    plan.block = block;
    plan.work = work;
  }
  return plan;
}

namespace {

// The waveform with m wrapped points before and after it, so the taps need no modulo.
std::vector<double> Wrapped(const std::vector<double>& in, LONG m) {
  const auto length = static_cast<LONG>(in.size());
  std::vector<double> ext(static_cast<size_t>(length + 2 * m));
  for (LONG j = 0; j < length + 2 * m; ++j) {
    LONG src = (j - m) % length;
    if (src < 0) src += length;
    ext[static_cast<size_t>(j)] = in[static_cast<size_t>(src)];
  }
  return ext;
}

bool DirectFilter(const std::vector<double>& ext, const std::vector<double>& c, std::vector<double>& out,
                  const FilterProgress& progress) {
  const auto length = static_cast<LONG>(out.size());
  const auto m = static_cast<LONG>(c.size()) - 1;
  const double* centre = ext.data() + m;
  // Twenty points at a time, the progress step; per point the sum runs k = 1 ... m in order,
  // as the plain convolution adds it.
  constexpr LONG kBlock = 20;
  double acc[kBlock];
  for (LONG start = 0; start < length; start += kBlock) {
    if (progress && !progress(start)) return false;
    const LONG count = std::min(kBlock, length - start);
    const double* base = centre + start;
    for (LONG j = 0; j < count; ++j) acc[j] = c[0] * base[j];
    for (LONG k = 1; k <= m; ++k) {
      const double ck = c[static_cast<size_t>(k)];
      const double* ahead = base + k;
      const double* behind = base - k;
      for (LONG j = 0; j < count; ++j) acc[j] += ck * (ahead[j] + behind[j]);
    }
    std::copy(acc, acc + count, out.begin() + start);
  }
  return true;
}

// Overlap-save: output block b is points [b V, b V + V) of the wrapped waveform's circular
// convolution over a window of N points starting at b V (V = N - 2m), whose first and last m
// results wrap inside the window and are dropped.
bool TransformFilter(const std::vector<double>& ext, const std::vector<double>& c, std::vector<double>& out,
                     const FilterPlan& plan, const FilterProgress& progress) {
  const auto length = static_cast<LONG>(out.size());
  const auto m = static_cast<LONG>(c.size()) - 1;
  const auto n = static_cast<size_t>(plan.fftSize);
  const LONG v = plan.block;
  const vlr::math::FftPlan fft(n);
  // The filter centred on index 0 of the window: symmetric, so its spectrum is real.
  std::vector<double> gr(n, 0.0), gi(n, 0.0);
  gr[0] = c[0];
  for (LONG k = 1; k <= m; ++k) gr[static_cast<size_t>(k)] = gr[n - static_cast<size_t>(k)] = c[static_cast<size_t>(k)];
  fft.Forward(gr.data(), gi.data());
  const double scale = 1.0 / static_cast<double>(n);
  for (double& g : gr) g *= scale;  // the inverse's 1 / N folded in
  const auto extLength = static_cast<LONG>(ext.size());
  std::vector<double> re(n), im(n);
  // A window of the wrapped waveform, zero past its end.
  auto load = [&](std::vector<double>& to, LONG from) {
    for (size_t t = 0; t < n; ++t) {
      const LONG j = from + static_cast<LONG>(t);
      to[t] = j < extLength ? ext[static_cast<size_t>(j)] : 0.0;
    }
  };
  for (LONG start = 0; start < length; start += 2 * v) {
    if (progress && !progress(start)) return false;
    const LONG second = start + v;
    load(re, start);
    if (second < length)
      load(im, second);
    else
      std::fill(im.begin(), im.end(), 0.0);
    fft.Forward(re.data(), im.data());
    for (size_t k = 0; k < n; ++k) {
      re[k] *= gr[k];
      im[k] *= gr[k];
    }
    fft.Inverse(re.data(), im.data());
    const LONG first = std::min(v, length - start);
    std::copy(re.begin() + m, re.begin() + m + first, out.begin() + start);
    if (second < length) {
      const LONG count = std::min(v, length - second);
      std::copy(im.begin() + m, im.begin() + m + count, out.begin() + second);
    }
  }
  return true;
}

}  // namespace

bool FirFilter(const std::vector<double>& in, const std::vector<double>& c, std::vector<double>& out,
               const FilterProgress& progress) {
  const auto length = static_cast<LONG>(in.size());
  out.assign(in.size(), 0.0);
  if (length == 0 || c.empty()) return true;
  const auto m = static_cast<LONG>(c.size()) - 1;
  const std::vector<double> ext = Wrapped(in, m);
  const FilterPlan plan = PlanFilter(length, m);
  return plan.transform ? TransformFilter(ext, c, out, plan, progress) : DirectFilter(ext, c, out, progress);
}

void SmoothingFilter(const std::vector<double>& in, std::vector<double>& out, LONG terms, bool& cancelled) {
  cancelled = false;
  const LONG h = static_cast<LONG>(std::floor(terms / 2.0));
  // One term divides by zero and none (or fewer) would scale the waveform by a negative
  // weight: the caller keeps its data.
  if (in.empty() || terms < 2) {
    cancelled = true;
    return;
  }
  // The weights sum to 1 for every count: the 2h - 1 inner taps weigh 1 / 2h each and the
  // outermost pair half that. (Dividing by N - 1 instead scaled an even count's result by
  // N / (N - 1).)
  const double inner = 1.0 / (2.0 * h);
  std::vector<double> w(static_cast<size_t>(h) + 1, inner);
  w[static_cast<size_t>(h)] = 0.5 * inner;
  const auto n = static_cast<LONG>(in.size()) - 1;
  std::vector<double> result(in.size());
  for (LONG j = 0; j <= n; ++j) {
    double s = w[0] * in[static_cast<size_t>(j)];
    for (LONG k = 1; k <= h; ++k)
      s += w[static_cast<size_t>(k)] * (in[static_cast<size_t>(std::min(j + k, n))] + in[static_cast<size_t>(std::max(j - k, 0))]);
    result[static_cast<size_t>(j)] = s;
  }
  out = std::move(result);
}

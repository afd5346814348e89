// The Kaiser low-pass design against the closed-form window and sinc, its response at DC and in
// the stop band, the circular convolution against a plain one, and the smoothing filter.
#include "low_pass_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The convolution as written: every tap reaches its point with a modulo.
std::vector<double> PlainCircular(const std::vector<double>& in, const std::vector<double>& c) {
  const auto len = static_cast<long>(in.size());
  const auto m = static_cast<long>(c.size()) - 1;
  std::vector<double> out(in.size());
  for (long i = 0; i < len; ++i) {
    double s = c[0] * in[static_cast<size_t>(i)];
    for (long k = 1; k <= m; ++k)
      s += c[static_cast<size_t>(k)] * (in[static_cast<size_t>((i + k + 2 * len * (1 + m / len)) % len)] +
                                        in[static_cast<size_t>((i - k + 2 * len * (1 + m / len)) % len)]);
    out[static_cast<size_t>(i)] = s;
  }
  return out;
}

// The symmetric filter's gain at f cycles per point.
double Response(const std::vector<double>& c, double f) {
  double h = c[0];
  for (size_t k = 1; k < c.size(); ++k) h += 2 * c[k] * std::cos(2 * M_PI * f * static_cast<double>(k));
  return h;
}

TEST(LowPassDesign, FiguresFromTheCutOff) {
  struct Case {
    double k;
    LONG n;
    bool forRun;
    double ripple, transition, attenuation;
    LONG taps;
  } cases[] = {
      {50, 1000, true, 0.01, 0.05 / 3, 40, 67},          // round(32.05 / 0.478667) = round(66.96)
      {1, 15999, false, 0.001, 0.003, 60, 604},          // round(52.05 / 0.08616) = round(604.1)
      {1000, 1000, true, 0.01, 1.0 / 3, 40, 20},         // round(32.05 / 9.5733) = 3: at least 20
      {4, 1000, false, 0.002, 0.003, 53.9794000867, 534},  // -20 log10(0.002); 46.0294 / 0.08616
      {4, 1000, true, 0.002, 0.003, 54, 534},            // the run rounds A first: 46.05 / 0.08616
  };
  for (const Case& c : cases) {
    const LowPassDesign d = DesignLowPass(c.k, c.n, c.forRun);
    EXPECT_DOUBLE_EQ(d.fc, c.k / c.n);
    EXPECT_NEAR(d.ripple, c.ripple, 1e-15) << c.k;
    EXPECT_NEAR(d.transition, c.transition, 1e-15) << c.k;
    EXPECT_NEAR(d.attenuation, c.attenuation, 1e-9) << c.k;
    EXPECT_EQ(d.taps, c.taps) << c.k << " " << c.n;
  }
}

TEST(LowPassDesign, BesselSeriesMatchesTheFunction) {
  for (double x : {0.0, 0.5, 1.0, 3.3953, 5.6533, 8.0}) EXPECT_NEAR(BesselI0(x) / std::cyl_bessel_i(0.0, x), 1.0, 2e-5) << x;
}

TEST(LowPassDesign, CoefficientsAreTheWindowedSinc) {
  const std::vector<double> c = KaiserLowPassCoefficients(50, 1000);
  ASSERT_EQ(c.size(), 68u);
  const double fc = 0.05;
  const double beta = 0.5842 * std::pow(19.0, 0.4) + 0.07886 * 19;
  EXPECT_DOUBLE_EQ(c[0], 2 * fc);
  for (size_t i = 1; i < c.size(); ++i) {
    const double r = static_cast<double>(i) / 67;
    const double w = std::cyl_bessel_i(0.0, beta * std::sqrt(1 - r * r)) / std::cyl_bessel_i(0.0, beta);
    const double ideal = std::sin(2 * M_PI * fc * static_cast<double>(i)) / (M_PI * static_cast<double>(i));
    EXPECT_NEAR(c[i], ideal * w, 1e-6) << i;
  }
}

TEST(LowPassDesign, PassesDcAndStopsTheStopBand) {
  struct Case {
    double k;
    LONG n;
  } cases[] = {{50, 1000}, {100, 1000}, {20, 1000}, {20, 4000}};
  for (const Case& c : cases) {
    const std::vector<double> coeff = KaiserLowPassCoefficients(c.k, c.n);
    const LowPassDesign d = DesignLowPass(c.k, c.n, true);
    const double ripple = std::pow(10.0, -d.attenuation / 20);
    EXPECT_NEAR(Response(coeff, 0), 1.0, ripple) << c.k;
    for (double f = d.fc + d.transition; f <= 0.5; f += 0.001)
      EXPECT_LT(std::fabs(Response(coeff, f)), 1.2 * ripple) << c.k << " at " << f;
  }
}

TEST(LowPassDesign, TooManyTapsGiveThePlainSincOverTheWholePeriod) {
  // 11 points, cut-off 1: fc = 0.1, M = round(32.05 / 0.95733) = 33 > 2n = 20.
  const std::vector<double> c = KaiserLowPassCoefficients(1, 10);
  ASSERT_EQ(c.size(), 20u);
  EXPECT_DOUBLE_EQ(c[0], 0.2);
  for (size_t i = 1; i < c.size(); ++i)
    EXPECT_NEAR(c[i], std::sin(0.2 * M_PI * static_cast<double>(i)) / (M_PI * static_cast<double>(i)), 1e-12) << i;
}

TEST(FirFilter, MatchesThePlainConvolutionOnRandomData) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1, 1);
  struct Case {
    size_t points;
    size_t taps;
    bool transform;  // long filters run by transforms, within 1e-12 of the plain sum
  } cases[] = {
      {1001, 68, false}, {37, 5, false}, {11, 20, false}, {5, 13, false}, {1, 3, false}, {64, 1, false},
      {30011, 605, true},   // several transform pairs, the last one half empty
      {20000, 129, true},   // the shortest transforms
      {1500, 2000, true},   // taps beyond the waveform: it wraps more than once
  };
  for (const Case& c : cases) {
    std::vector<double> in(c.points), coeff(c.taps);
    for (double& x : in) x = u(gen);
    // Taps of a low-pass's size, so the sums stay within a few times full scale.
    for (double& x : coeff) x = u(gen) / static_cast<double>(c.taps);
    EXPECT_EQ(PlanFilter(static_cast<LONG>(c.points), static_cast<LONG>(c.taps) - 1).transform, c.transform)
        << c.points << " " << c.taps;
    std::vector<double> out;
    EXPECT_TRUE(FirFilter(in, coeff, out));
    const std::vector<double> want = PlainCircular(in, coeff);
    ASSERT_EQ(out.size(), want.size());
    for (size_t i = 0; i < out.size(); ++i) {
      if (c.transform)
        ASSERT_NEAR(out[i], want[i], 1e-12) << c.points << " " << c.taps << " " << i;
      else
        ASSERT_DOUBLE_EQ(out[i], want[i]) << c.points << " " << c.taps << " " << i;
    }
  }
}

TEST(FirFilter, ByTransformsProgressComesOncePerTransform) {
  // 100 000 points, M = 604: transforms of 8192 points carry two blocks of 6984 outputs.
  std::vector<double> in(100000, 0.5), out;
  std::vector<double> c(605, 0.0);
  c[0] = 1.0;
  c[604] = 0.25;
  std::vector<LONG> seen;
  EXPECT_TRUE(FirFilter(in, c, out, [&](LONG i) {
    seen.push_back(i);
    return true;
  }));
  std::vector<LONG> starts;
  for (LONG s = 0; s < 100000; s += 2 * 6984) starts.push_back(s);
  EXPECT_EQ(seen, starts);
  for (double v : out) ASSERT_NEAR(v, 0.75, 1e-15);
  seen.clear();
  EXPECT_FALSE(FirFilter(in, c, out, [&](LONG i) {
    seen.push_back(i);
    return i == 0;
  }));
  EXPECT_EQ(seen, (std::vector<LONG>{0, 13968}));
  EXPECT_NEAR(out[13967], 0.75, 1e-15);
  EXPECT_EQ(out[13968], 0.0);
}

TEST(FirFilter, ThePlanTakesTheCheaperWay) {
  struct Case {
    LONG length, m;
    bool transform;
    LONG fftSize, block;
  } cases[] = {
      {1000000, 604, true, 8192, 6984},   // the default cut-off on a million points
      {1000000, 33, false, 0, 20},        // cut-off 100000: summed directly
      {1001, 67, false, 0, 20},
      {16000, 604, true, 8192, 6984},
      {1500, 1999, true, 8192, 4194},     // one window holds the whole wrapped waveform
  };
  for (const Case& c : cases) {
    const FilterPlan p = PlanFilter(c.length, c.m);
    EXPECT_EQ(p.transform, c.transform) << c.length << " " << c.m;
    if (!c.transform) {
      EXPECT_EQ(p.work, static_cast<double>(c.length) * c.m);
      continue;
    }
    EXPECT_EQ(p.fftSize, c.fftSize) << c.length << " " << c.m;
    EXPECT_EQ(p.block, c.block);
    EXPECT_LT(p.work, static_cast<double>(c.length) * c.m);
  }
}

TEST(FirFilter, TheWaveformWrapsAround) {
  // Only the last point is set: the first outputs see it through the taps behind them.
  std::vector<double> in(50, 0.0);
  in.back() = 1.0;
  const std::vector<double> c{0.5, 0.25, 0.125, 0.0625};
  std::vector<double> out;
  FirFilter(in, c, out);
  EXPECT_EQ(out[0], 0.25);
  EXPECT_EQ(out[1], 0.125);
  EXPECT_EQ(out[2], 0.0625);
  EXPECT_EQ(out[3], 0.0);
  EXPECT_EQ(out[49], 0.5);
  EXPECT_EQ(out[46], 0.0625);
}

TEST(FirFilter, ProgressComesEveryTwentyPointsAndCanStop) {
  std::vector<double> in(95, 1.0), out;
  std::vector<LONG> seen;
  EXPECT_TRUE(FirFilter(in, {1.0}, out, [&](LONG i) {
    seen.push_back(i);
    return true;
  }));
  EXPECT_EQ(seen, (std::vector<LONG>{0, 20, 40, 60, 80}));
  seen.clear();
  EXPECT_FALSE(FirFilter(in, {1.0}, out, [&](LONG i) {
    seen.push_back(i);
    return i < 40;
  }));
  EXPECT_EQ(seen, (std::vector<LONG>{0, 20, 40}));
  EXPECT_EQ(out[39], 1.0);
  EXPECT_EQ(out[40], 0.0);
}

TEST(Smoothing, WeightsAndEnds) {
  std::vector<double> spike(21, 0.0);
  spike[10] = 1.0;
  struct Case {
    const char* what;
    std::vector<double> in;
    LONG terms;
    std::vector<double> out;
  } cases[] = {
      {"7 terms on a spike", spike, 7,
       {0, 0, 0, 0, 0, 0, 0, 1. / 12, 1. / 6, 1. / 6, 1. / 6, 1. / 6, 1. / 6, 1. / 12, 0, 0, 0, 0, 0, 0, 0}},
      // The first point: in(0) / 2 + (in(1) + in(0)) / 4.
      {"3 terms with repeated ends", {4, 8, 0, 12}, 3, {5, 5, 5, 9}},
      // An even count: 1/4 for the centre and the nearest pair, 1/8 for the outermost.
      {"4 terms on a spike", {0, 0, 0, 8, 0, 0, 0}, 4, {0, 1, 2, 2, 2, 1, 0}},
      // Two terms weigh as three: 1/2 and 1/4 each side.
      {"2 terms", {1, 2, 3}, 2, {1.25, 2, 2.75}},
  };
  for (const Case& c : cases) {
    std::vector<double> out;
    bool cancelled = true;
    SmoothingFilter(c.in, out, c.terms, cancelled);
    EXPECT_FALSE(cancelled) << c.what;
    ASSERT_EQ(out.size(), c.out.size()) << c.what;
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.out[i], 1e-15) << c.what << " at " << i;
  }
}

TEST(Smoothing, AConstantStaysConstantForEveryCount) {
  const std::vector<double> in(40, 0.6);
  for (LONG terms = 2; terms <= 30; ++terms) {
    std::vector<double> out;
    bool cancelled = true;
    SmoothingFilter(in, out, terms, cancelled);
    ASSERT_FALSE(cancelled) << terms;
    for (size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], 0.6, 1e-15) << terms << " terms at " << i;
  }
}

TEST(Smoothing, WhatCannotBeComputedLeavesTheOutputAlone) {
  struct Case {
    std::vector<double> in;
    LONG terms;
  } cases[] = {{{1, 2, 3}, 1}, {{1, 2, 3}, 0}, {{1, 2, 3}, -3}, {{}, 7}};
  for (const Case& c : cases) {
    std::vector<double> out{9};
    bool cancelled = false;
    SmoothingFilter(c.in, out, c.terms, cancelled);
    EXPECT_TRUE(cancelled) << c.terms;
    EXPECT_EQ(out, std::vector<double>{9});
  }
}

}  // namespace

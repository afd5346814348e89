#pragma once
// The numerical side of the application's filters: the Kaiser-windowed FIR low-pass design from
// a cut-off given as a multiple of the waveform's repetition frequency, its circular
// convolution, and the moving-average smoothing. frmLowPass (frm_low_pass.h) runs the design
// and the filter behind its dialog.
#include <cstdint>
#include <functional>
#include <vector>

#include "math_host.h"

// The filter's figures for cut-off k on a waveform of n + 1 points (n its upper bound).
struct LowPassDesign {
  double fc = 0;           // cut-off in cycles per point, k / n
  double ripple = 0;       // fc / 2 within 0.001 ... 0.01
  double transition = 0;   // fc / 3, at least 0.003
  double attenuation = 0;  // -20 log10(ripple) dB; rounded to an integer when `forRun`
  LONG taps = 0;           // M, the one-sided filter's upper bound, at least 20
};
LowPassDesign DesignLowPass(double cutOff, LONG n, bool forRun);

// The zeroth-order modified Bessel function by its series, cut at 20 terms or when a term
// falls below 1e-5 of the sum.
double BesselI0(double x);
// Kaiser weights w(0 ... m) for an attenuation in dB; w(0) = 1.
std::vector<double> KaiserWindow(double attenuation, LONG m);
// The ideal low-pass c(0 ... m): 2 fc, then sin(2 pi fc i) / (pi i).
std::vector<double> IdealLowPass(double fc, LONG m);
// The one-sided coefficients c(0 ... M) the dialog's OK designs: windowed ideal low-pass, or
// the unwindowed one with upper bound 2n - 1 when M exceeds 2n.
std::vector<double> KaiserLowPassCoefficients(double cutOff, LONG n);

// How the filter runs over `length` points with taps 0 ... m: summed directly, twenty points a
// block, or, for long filters, by transforms of `fftSize` points, each carrying two blocks of
// `block` outputs. `work` is its cost in taps of the direct sum (length x m directly; for the
// transforms their butterflies and spectrum products weighed by what each costs against a
// tap), which the run-time estimate is reckoned in; the way with less work is chosen.
struct FilterPlan {
  bool transform = false;
  LONG fftSize = 0;
  LONG block = 20;
  double work = 0;
};
FilterPlan PlanFilter(LONG length, LONG m);

// Called before every block of work (twenty points, or one transform) with the index of the
// block's first point; false stops the filter.
using FilterProgress = std::function<bool(LONG index)>;
// out(i) = c(0) in(i) + sum c(k) (in(i + k) + in(i - k)), indices wrapping around the waveform,
// run as PlanFilter says; by transforms every point lies within 1e-12 of the direct sum for
// inputs within full scale. Answers false when progress stopped it (out then holds the points
// done so far).
bool FirFilter(const std::vector<double>& in, const std::vector<double>& c, std::vector<double>& out,
               const FilterProgress& progress = {});

// Symmetric moving average of `terms` terms whose outermost pair weighs half; the ends repeat
// the first and last point. cancelled is true (and out untouched) when it cannot be computed:
// no points, or fewer than two terms.
void SmoothingFilter(const std::vector<double>& in, std::vector<double>& out, LONG terms, bool& cancelled);

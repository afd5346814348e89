#include "mod_windows.h"

#include <cmath>

#include "trap.h"

namespace {

constexpr double kTwoPi = 6.28318530717958;
constexpr double kHammingA = 0.543478261;
constexpr double kHammingB = 0.456521739;

// Dimensions the weights 0 ... n and gives the angle step; n below 0 cannot be dimensioned and
// n = 0 divides by zero. Answers false when nothing more can be computed.
bool Prepare(MathHost& host, const char* location, std::vector<double>& w, LONG n, double& step) {
  if (n < 0) {
    w.clear();
    vlr::math::Trap(host, location, [] { vlr::forms::RaiseError(9); });
    return false;
  }
  w.assign(static_cast<size_t>(n) + 1, 0.0);
  if (n == 0) vlr::math::Trap(host, location, [] { vlr::forms::RaiseError(11); });
  step = kTwoPi / static_cast<double>(n);
  return true;
}

// floor((n - 1) / 2)
LONG HalfBelow(LONG n) { return static_cast<LONG>(std::floor((n - 1) / 2.0)); }

void SymmetricCosine(std::vector<double>& w, LONG n, double step, double edge, double a, double b) {
  const auto at = [&](LONG i) -> double& { return w[static_cast<size_t>(i)]; };
  at(0) = edge;
  at(n) = edge;
  const LONG h = HalfBelow(n);
  for (LONG i = 1; i <= h; ++i) {
    at(i) = a - b * std::cos(i * step);
    at(n - i) = at(i);
  }
  // An odd number of weights has a centre weight that the loop does not reach.
  if (n % 2 == 0) at(h + 1) = 1.0;
}

}  // namespace

void ExtendedCosine(MathHost& host, std::vector<double>& weights, LONG n) {
  double step = 0;
  if (!Prepare(host, "ExtendedCosine", weights, n, step)) return;
  const auto at = [&](LONG i) -> double& { return weights[static_cast<size_t>(i)]; };
  const LONG m = n / 10 - 1;
  at(0) = 0.0;
  at(n) = 0.0;
  for (LONG i = 1; i <= m; ++i) {
    at(i) = (1.0 - std::cos(i * 5 * step)) * 0.5;
    at(n - i) = at(i);
  }
  // Below ten weights the taper is empty and even the ends become 1.
  for (LONG i = m + 1; i <= n - m - 1; ++i) at(i) = 1.0;
}

void RaisedCosine(MathHost& host, std::vector<double>& weights, LONG n) {
  double step = 0;
  if (!Prepare(host, "RaisedCosine", weights, n, step)) return;
  SymmetricCosine(weights, n, step, 0.0, 0.5, 0.5);
}

void HammingCosine(MathHost& host, std::vector<double>& weights, LONG n) {
  double step = 0;
  if (!Prepare(host, "HammingCosine", weights, n, step)) return;
  SymmetricCosine(weights, n, step, kHammingA - kHammingB, kHammingA, kHammingB);
}

/*
 * Builds the tables of a radix-2 complex transform once for a size, then runs it in place on
 * separate real and imaginary arrays. The constructor fills the index permutation and the factors
 * of the later stages; Run reorders the points, joins the first two stages into one pass over
 * groups of four, and walks the rest with the tables. Run only reads the tables, so one plan
 * serves any number of transforms.
 */
#include "fft_convolution.h"

#include <cmath>
#include <utility>

namespace vlr::math {

FftPlan::FftPlan(size_t size) : n_(size), reversed_(size) {
  size_t bits = 0;
  while ((size_t{1} << bits) < n_) ++bits;
  for (size_t i = 0; i < n_; ++i) {
    size_t r = 0;
    for (size_t b = 0; b < bits; ++b)
      if (i & (size_t{1} << b)) r |= size_t{1} << (bits - 1 - b);
    // With 8 points there are 3 bits, so index 1 (001) goes to 4 (100).
    reversed_[i] = r;
  }
  // The factors for 16 points take 4 + 8 = 12 entries.
  for (size_t half = 4; half < n_; half *= 2) {
    const double step = M_PI / static_cast<double>(half);
    for (size_t j = 0; j < half; ++j) {
      cos_.push_back(std::cos(step * static_cast<double>(j)));
      sin_.push_back(-std::sin(step * static_cast<double>(j)));
    }
  }
}

void FftPlan::Run(double* re, double* im, bool inverse) const {
  for (size_t i = 0; i < n_; ++i) {
    const size_t r = reversed_[i];
    // Each pair is swapped once; swapping again from its other end would undo it.
    if (r > i) {
      std::swap(re[i], re[r]);
      std::swap(im[i], im[r]);
    }
  }
  // The first two stages in one pass: their factors are 1 and -i (i for the inverse).
  const double turn = inverse ? -1.0 : 1.0;
  for (size_t i = 0; i + 3 < n_; i += 4) {
    const double a0r = re[i] + re[i + 1], a0i = im[i] + im[i + 1];
    const double a1r = re[i] - re[i + 1], a1i = im[i] - im[i + 1];
    const double b0r = re[i + 2] + re[i + 3], b0i = im[i + 2] + im[i + 3];
    const double b1r = re[i + 2] - re[i + 3], b1i = im[i + 2] - im[i + 3];
    // b1 x -i (forward): (b1i, -b1r).
    const double tr = turn * b1i, ti = -turn * b1r;
    re[i] = a0r + b0r;
    im[i] = a0i + b0i;
    re[i + 2] = a0r - b0r;
    im[i + 2] = a0i - b0i;
    re[i + 1] = a1r + tr;
    im[i + 1] = a1i + ti;
    re[i + 3] = a1r - tr;
    im[i + 3] = a1i - ti;
  }
  const double sign = inverse ? -1.0 : 1.0;
  size_t offset = 0;
  // The offset moves on before the length doubles: 0, 4, 12.
  for (size_t half = 4; half < n_; offset += half, half *= 2) {
    const double* wc = cos_.data() + offset;
    const double* ws = sin_.data() + offset;
    for (size_t start = 0; start < n_; start += 2 * half) {
      double* ar = re + start;
      double* ai = im + start;
      double* br = ar + half;
      double* bi = ai + half;
      for (size_t j = 0; j < half; ++j) {
        const double wr = wc[j];
        const double wi = sign * ws[j];
        const double tr = br[j] * wr - bi[j] * wi;
        const double ti = br[j] * wi + bi[j] * wr;
        br[j] = ar[j] - tr;
        bi[j] = ai[j] - ti;
        ar[j] += tr;
        ai[j] += ti;
      }
    }
  }
}

}  // namespace vlr::math

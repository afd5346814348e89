#pragma once
// Circular convolution of a waveform with a long symmetric filter through the discrete Fourier
// transform: overlap-save blocks of the wrapped waveform, two real blocks carried in one complex
// transform. The radix-2 transform takes its twiddle factors from the sine and cosine of each
// index (no recurrence), so the result stays within a few ulps of the direct sum.
#include <cstddef>
#include <vector>

namespace vlr::math {

class FftPlan {
 public:
  explicit FftPlan(size_t size);  // a power of two
  size_t Size() const { return n_; }
  // In place; inverse without the 1/N scaling.
  void Forward(double* re, double* im) const { Run(re, im, false); }
  void Inverse(double* re, double* im) const { Run(re, im, true); }

 private:
  void Run(double* re, double* im, bool inverse) const;
  size_t n_;
  std::vector<size_t> reversed_;  // bit-reversed index, for the swaps
  // Per stage of half-length h >= 4: e^(-2 pi i j / 2h) for j < h, the stages one after another.
  std::vector<double> cos_, sin_;
};

}  // namespace vlr::math

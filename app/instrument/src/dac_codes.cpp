#include "dac_codes.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mod_methods.h"

namespace {

// Adding and taking away 1.5 * 2^52 leaves a double rounded to an integer in the processor's
// rounding mode, which is to nearest with halves to even (nothing in the program changes it);
// exact for magnitudes below 2^51, far beyond the 32-bit range checked first. (The build never
// allows the compiler to reassociate floating-point sums, so this is not folded away.)
inline double RoundHalfEven(double y) {
  constexpr double kShift = 6755399441055744.0;
  return (y + kShift) - kShift;
}

constexpr double kMaxCode = 2147483647.0;

// The codes of `count` values; false when one of them is no number or its code would leave the
// 32-bit range (then `out` holds nothing of use).
bool Convert(const double* in, LONG* out, ULONG count) {
  ULONG i = 0;
#if defined(__SSE2__)
  // Two values at a time: the range test (a NaN fails it too) and the conversion, which rounds
  // in the processor's mode just as RoundHalfEven does.
  const __m128d scale = _mm_set1_pd(kDacFullScale);
  const __m128d limit = _mm_set1_pd(kMaxCode);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
  __m128d fine = _mm_castsi128_pd(_mm_set1_epi64x(-1));
  for (; i + 2 <= count; i += 2) {
    const __m128d y = _mm_mul_pd(_mm_loadu_pd(in + i), scale);
    fine = _mm_and_pd(fine, _mm_cmple_pd(_mm_and_pd(y, magnitude), limit));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_cvtpd_epi32(y));
  }
  if (_mm_movemask_pd(fine) != 3) return false;
#endif
  for (; i < count; ++i) {
    const double y = in[i] * kDacFullScale;
    if (!(std::fabs(y) <= kMaxCode)) return false;
    out[i] = static_cast<LONG>(RoundHalfEven(y));
  }
  return true;
}

}  // namespace

CComVariant DacCodes12(MathHost& host, const VARIANT& normalized) {
  auto general = [&] {
    LONG bits = kDacBits;
    return DenormalizeWaveformData(host, normalized, bits);
  };
  if (normalized.vt != (VT_ARRAY | VT_R8) || !normalized.parray || SafeArrayGetDim(normalized.parray) != 1)
    return general();
  LONG lower = 0, upper = -1;
  if (FAILED(SafeArrayGetLBound(normalized.parray, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(normalized.parray, 1, &upper)))
    return general();
  const ULONG count = static_cast<ULONG>(upper - lower + 1);
  CComVariant codes;
  codes.vt = VT_ARRAY | VT_I4;
  codes.parray = SafeArrayCreateVector(VT_I4, 0, count);
  if (!codes.parray) return general();
  const double* in = nullptr;
  LONG* out = nullptr;
  if (FAILED(SafeArrayAccessData(normalized.parray, reinterpret_cast<void**>(const_cast<double**>(&in)))))
    return general();
  bool inRange = SUCCEEDED(SafeArrayAccessData(codes.parray, reinterpret_cast<void**>(&out)));
  if (inRange) inRange = Convert(in, out, count);  // else the general routine reports it
  if (out) SafeArrayUnaccessData(codes.parray);
  SafeArrayUnaccessData(normalized.parray);
  if (!inRange) return general();
  return codes;  // moved out, not copied
}

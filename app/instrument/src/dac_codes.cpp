#include "dac_codes.h"

#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "mod_methods.h"
#include "safearray_overwrite.h"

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

// Each vector loop converts the values it can take in whole turns and answers how many: it only
// gathers the range test (a NaN fails it too), clearing `fine` when one failed, and converts,
// which rounds in the processor's mode just as RoundHalfEven does. The rest is the caller's.
#if defined(__SSE2__)
ULONG ConvertSse2(const double* in, LONG* out, ULONG count, bool& fine) {
  const __m128d scale = _mm_set1_pd(kDacFullScale);
  const __m128d limit = _mm_set1_pd(kMaxCode);
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
  __m128d within = _mm_castsi128_pd(_mm_set1_epi64x(-1));
  ULONG i = 0;
  // Four values a turn, so that each store is a whole 16 bytes.
  for (; i + 4 <= count; i += 4) {
    const __m128d y0 = _mm_mul_pd(_mm_loadu_pd(in + i), scale);
    const __m128d y1 = _mm_mul_pd(_mm_loadu_pd(in + i + 2), scale);
    within = _mm_and_pd(within, _mm_and_pd(_mm_cmple_pd(_mm_and_pd(y0, magnitude), limit),
                                           _mm_cmple_pd(_mm_and_pd(y1, magnitude), limit)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi64(_mm_cvtpd_epi32(y0), _mm_cvtpd_epi32(y1)));
  }
  fine = _mm_movemask_pd(within) == 3;
  return i;
}

// Eight values a turn where the processor has AVX2 (chosen when the program runs).
__attribute__((target("avx2"))) ULONG ConvertAvx2(const double* in, LONG* out, ULONG count, bool& fine) {
  const __m256d scale = _mm256_set1_pd(kDacFullScale);
  const __m256d limit = _mm256_set1_pd(kMaxCode);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
  __m256d within = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  ULONG i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256d y0 = _mm256_mul_pd(_mm256_loadu_pd(in + i), scale);
    const __m256d y1 = _mm256_mul_pd(_mm256_loadu_pd(in + i + 4), scale);
    within = _mm256_and_pd(within, _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(y0, magnitude), limit, _CMP_LE_OQ),
                                                 _mm256_cmp_pd(_mm256_and_pd(y1, magnitude), limit, _CMP_LE_OQ)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvtpd_epi32(y0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm256_cvtpd_epi32(y1));
  }
  fine = _mm256_movemask_pd(within) == 15;
  return i;
}
#endif

}  // namespace

bool DacLoopAvailable(DacLoop loop) {
  switch (loop) {
    case DacLoop::kScalar: return true;
#if defined(__SSE2__)
    case DacLoop::kSse2: return true;
    case DacLoop::kAvx2: return __builtin_cpu_supports("avx2");
#else
    default: return false;
#endif
  }
  return false;
}

bool ConvertDacCodes(const double* in, LONG* out, ULONG count, DacLoop loop) {
  ULONG i = 0;
  bool fine = true;
#if defined(__SSE2__)
  if (loop == DacLoop::kAvx2 && DacLoopAvailable(loop)) i = ConvertAvx2(in, out, count, fine);
  if (loop == DacLoop::kSse2) i = ConvertSse2(in, out, count, fine);
#endif
  if (!fine) return false;
  for (; i < count; ++i) {
    const double y = in[i] * kDacFullScale;
    if (!(std::fabs(y) <= kMaxCode)) return false;
    out[i] = static_cast<LONG>(RoundHalfEven(y));
  }
  return true;
}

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
  codes.parray = vlr::com::CreateVectorForOverwrite(VT_I4, 0, count);  // every code is written, or none kept
  if (!codes.parray) return general();
  const double* in = nullptr;
  LONG* out = nullptr;
  if (FAILED(SafeArrayAccessData(normalized.parray, reinterpret_cast<void**>(const_cast<double**>(&in)))))
    return general();
  bool inRange = SUCCEEDED(SafeArrayAccessData(codes.parray, reinterpret_cast<void**>(&out)));
  static const DacLoop widest = DacLoopAvailable(DacLoop::kAvx2)   ? DacLoop::kAvx2
                                : DacLoopAvailable(DacLoop::kSse2) ? DacLoop::kSse2
                                                                   : DacLoop::kScalar;
  if (inRange) inRange = ConvertDacCodes(in, out, count, widest);  // else the general routine reports it
  if (out) SafeArrayUnaccessData(codes.parray);
  SafeArrayUnaccessData(normalized.parray);
  if (!inRange) return general();
  return codes;  // moved out, not copied
}

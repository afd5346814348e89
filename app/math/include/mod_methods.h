#pragma once
// The application's conversions between the number forms waveform data travel in (integer codes
// of a bit width, normalized doubles, 32-bit points) and the point-wise math on point arrays.
// Plain functions without state; every failure goes to the host's error reporter and the
// result is then VT_EMPTY.
#include "math_host.h"

// Bit widths outside 8 ... 32 are clamped, and the clamped width is written back.
inline constexpr LONG kMinBitWidth = 8;
inline constexpr LONG kMaxBitWidth = 32;

// Constant-math operation codes.
enum : LONG {
  kConstAdd = 1,
  kConstSubtract = 2,
  kConstMultiply = 3,
  kConstMinimum = 4,
  kConstMaximum = 5,
};
// Binary-math operation codes.
enum : SHORT {
  kBinaryAdd = 1,
  kBinarySubtract = 2,
  kBinaryMultiply = 3,
};

// Integer codes of `bits` bits (full scale 2^(bits-1) - 1) to 32-bit points: VT_ARRAY|VT_I4,
// lower bound 0, the input's upper bound. A code whose image lies outside the 32-bit range
// becomes +-2147483647 by its sign. `flag` is accepted and has no effect.
CComVariant NormalizeWaveformData(MathHost& host, const VARIANT& data, bool flag, LONG& bits);
// Normalized doubles to integer codes of `bits` bits; an element whose image overflows fails
// the whole call.
CComVariant DenormalizeWaveformData(MathHost& host, const VARIANT& data, LONG& bits);
// Every point combined with one constant: for add, subtract and multiply the constant is in
// point units (a factor for multiply) and results beyond the range become +-2147483647 by the
// input's sign with `overflow` set; for minimum and maximum it is a normalized value.
CComVariant DoConstantMath(MathHost& host, LONG& op, const VARIANT& data, double& constant,
                           VARIANT_BOOL& overflow);
// Two point arrays through the waveform library's math service; options are VlrMathOptions.
CComVariant DoBinaryMath(MathHost& host, SHORT& op, const VARIANT& operand1, const VARIANT& operand2,
                         LONG& options, VARIANT_BOOL& overflow);

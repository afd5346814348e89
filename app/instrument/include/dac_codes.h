#pragma once
// Normalized doubles to the generators' 12-bit DAC codes: each value times 2047, halves to the
// even neighbour, as DenormalizeWaveformData does it with 12 bits. A one-dimensional array of
// doubles goes through a direct loop (the download's hot path); anything else, and a value whose
// code would leave the 32-bit range, goes through DenormalizeWaveformData, which reports it.
#include "atl.h"
#include "math_host.h"

inline constexpr LONG kDacBits = 12;
inline constexpr double kDacFullScale = 2047.0;

// VT_ARRAY | VT_I4 with lower bound 0, or VT_EMPTY after a reported failure.
CComVariant DacCodes12(MathHost& host, const VARIANT& normalized);

// The direct loop, one value at a time or in the processor's vector units; DacCodes12 takes the
// widest this processor has. False when a value is no number or its code leaves the 32-bit range
// (then `out` holds nothing of use).
enum class DacLoop { kScalar, kSse2, kAvx2 };
bool DacLoopAvailable(DacLoop loop);
bool ConvertDacCodes(const double* in, LONG* out, ULONG count, DacLoop loop);

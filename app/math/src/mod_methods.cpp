/*
 * Converts point arrays between amplitude widths and does arithmetic on them, taking arrays inside
 * VARIANTs and giving new ones back. Normalizing, denormalizing and adding, subtracting or
 * multiplying a constant are computed here: the elements are read as doubles, worked on in a loop
 * and stored as 32-bit values. Minimum, maximum and two-operand math go through MathService to the
 * waveform library. The work runs inside Trap, with the result assigned as its last step, so a
 * failure is reported to the host and the caller gets an empty VARIANT, not a partial array.
 */
#include "mod_methods.h"

#include <algorithm>
#include <vector>

#include "number_array.h"
#include "trap.h"
#include "vb_conv.h"

using vlr::math::Trap;


namespace {

constexpr LONG kFullScale = 2147483647;
constexpr LONG kInvalidCodeMessage = 1000;

// Writes through the reference, so the callers' own bits parameter, and with it their caller's
// variable, holds the clamped width afterwards.
void ClampBits(LONG& bits) { bits = std::clamp(bits, kMinBitWidth, kMaxBitWidth); }

// 2^(b-1) - 1, built as the module always built it: doubling 1.0, then one less.
double ScaleOf(LONG bits) {
  double s = 1.0;
  // Doubles bits - 1 times: for 8 bits s reaches 128 and the result is 127, for 16 bits it is
  // 32767.
  for (LONG i = 1; i < bits; ++i) s *= 2.0;
  return s - 1.0;
}

// A point whose rounding overflows takes full scale by the input element's sign.
LONG RoundOrFullScale(double value, double input, bool* overflowed) {
  const auto r = vb::CLng(value);
  if (r.ok()) return r.value;
  // The flag is set here but not reset, so one flag can gather the overflows of a whole loop. Null
  // means that the caller has no use for it.
  if (overflowed) *overflowed = true;
  return input > 0 ? kFullScale : -kFullScale;
}

// Returns a non-null service or raises: 91 for a missing manager or service, else the failed
// call's own HRESULT. It throws, so call it from inside a Trap body.
CComPtr<IVlrWaveMath> MathService(MathHost& host) {
  CComPtr<IVlrWaveformManager> manager = host.GetWaveformManager();
  if (!manager) vlr::forms::RaiseError(91);
  CComPtr<IVlrWaveMath> math;
  const HRESULT hr = manager->get_Math(&math);
  if (FAILED(hr)) vlr::math::RaiseHresult(hr);
  if (!math) vlr::forms::RaiseError(91);
  return math;
}

CComVariant Binary(MathHost& host, const char16_t* opcode, const VARIANT& a, const VARIANT& b, LONG options,
                   VARIANT_BOOL& overflow) {
  CComPtr<IVlrWaveMath> math = MathService(host);
  CComVariant result;
  // The library works on a copy of the flag, so a failed call leaves the caller's overflow as it
  // was.
  VARIANT_BOOL flag = overflow;
  const HRESULT hr = math->Binary(CComBSTR(opcode), a, b, static_cast<VlrMathOptions>(options), &flag, &result);
  if (FAILED(hr)) vlr::math::RaiseHresult(hr);
  overflow = flag;
  return result;
}

}  // namespace

// Multiplies by full scale over the width's largest value. At 16 bits the factor is about 65538,
// so 100 becomes 6553800, while -32768 would pass the 32-bit range and becomes -2147483647. Such
// clipping is not reported. The width is clamped before the trap, so the caller sees it even when
// the data cannot be read.
CComVariant NormalizeWaveformData(MathHost& host, const VARIANT& data, bool /*flag*/, LONG& bits) {
  ClampBits(bits);
  CComVariant result;
  Trap(host, "NormalizeWaveformData", [&] {
    const vlr::math::NumberArray in = vlr::math::ReadNumbers(data);
    const double inv = 1.0 / ScaleOf(bits);
    std::vector<LONG> out(static_cast<size_t>(in.ubound + 1));
    // Indexes start at 0 whatever the lower bound is, so an array that starts at 1 raises error 9
    // on the first read.
    for (LONG i = 0; i <= in.ubound; ++i) {
      const double v = in.at(i);
      out[static_cast<size_t>(i)] = RoundOrFullScale((v * inv) * 2147483647.0, v, nullptr);
    }
    result = vlr::math::MakeArray(out);
  });
  return result;
}

// Expects fractions of full scale, not the large integers NormalizeWaveformData returns: at 16
// bits 0.25 gives 8191.75, stored as 8192.
CComVariant DenormalizeWaveformData(MathHost& host, const VARIANT& data, LONG& bits) {
  ClampBits(bits);
  CComVariant result;
  Trap(host, "DenormalizeWaveformData()", [&] {
    const vlr::math::NumberArray in = vlr::math::ReadNumbers(data);
    const double scale = ScaleOf(bits);
    std::vector<LONG> out(static_cast<size_t>(in.ubound + 1));
    for (LONG i = 0; i <= in.ubound; ++i) {
      const auto r = vb::CLng(in.at(i) * scale);
      // Unlike normalizing, one value outside the 32-bit range abandons the whole conversion and
      // the result stays empty.
      if (!r.ok()) vlr::forms::RaiseError(r.error);
      out[static_cast<size_t>(i)] = r.value;
    }
    result = vlr::math::MakeArray(out);
  });
  return result;
}

CComVariant DoConstantMath(MathHost& host, LONG& op, const VARIANT& data, double& constant, VARIANT_BOOL& overflow) {
  overflow = VARIANT_FALSE;
  CComVariant result;
  bool unknownCode = false;
  Trap(host, "DoConstantMath", [&] {
    // An empty array is let through: the arithmetic codes then return an empty array with the same
    // lower bound, while minimum and maximum raise error 9.
    const vlr::math::NumberArray in = vlr::math::ReadNumbers(data, true);
    const LONG count = in.ubound + 1;
    switch (op) {
      case kConstAdd:
      case kConstSubtract:
      case kConstMultiply: {
        std::vector<LONG> out(in.values.size());
        bool overflowed = false;
        for (LONG i = in.lbound; i < count; ++i) {
          const double v = in.at(i);
          const double exact = op == kConstAdd ? v + constant : op == kConstSubtract ? v - constant : v * constant;
          // The index is shifted because out starts at 0: for an array with bounds 1 to 3, element
          // 1 goes to out[0]. MakeArray then restores the lower bound.
          out[static_cast<size_t>(i - in.lbound)] = RoundOrFullScale(exact, v, &overflowed);
        }
        if (overflowed) overflow = VARIANT_TRUE;
        result = vlr::math::MakeArray(out, in.lbound);
        break;
      }
      case kConstMinimum:
      case kConstMaximum: {
        if (count < 1) vlr::forms::RaiseError(9);
        // The library's arbitrary segment turns the constant into points (clipped to full scale,
        // truncated toward zero), so the comparison sees exactly what a stored segment would.
        CComPtr<IVlrArbitrarySegment> segment;
        HRESULT hr = CoCreateInstance(CLSID_VlrArbitrarySegment, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IVlrArbitrarySegment, reinterpret_cast<void**>(&segment));
        if (FAILED(hr)) vlr::math::RaiseHresult(hr);
        CComVariant constants = vlr::math::MakeArray(std::vector<double>(static_cast<size_t>(count), constant));
        if (FAILED(hr = segment->put_Points(constants))) vlr::math::RaiseHresult(hr);
        CComVariant points;
        if (FAILED(hr = segment->get_Points(&points))) vlr::math::RaiseHresult(hr);
        // The library gets the caller's original array; the doubles read above served only to find
        // the number of constants.
        result = Binary(host, op == kConstMinimum ? u"min" : u"max", data, points, 0, overflow);
        break;
      }
      default:
        // Reported after the trap has ended, as a message of its own kind. If reading the data
        // fails first, this stays false and only the trap's report is made.
        unknownCode = true;
    }
  });
  if (unknownCode) host.HandleError("DoConstantMath", vlr::math::kMessageKind, kInvalidCodeMessage, {});
  return result;
}

CComVariant DoBinaryMath(MathHost& host, SHORT& op, const VARIANT& operand1, const VARIANT& operand2, LONG& options,
                         VARIANT_BOOL& overflow) {
  const char16_t* opcode = op == kBinaryAdd ? u"add" : op == kBinarySubtract ? u"sub" : op == kBinaryMultiply ? u"mult" : nullptr;
  // An unknown code is reported before any operand is touched, and overflow keeps the value the
  // caller passed in. DoConstantMath, in contrast, resets it first.
  if (!opcode) {
    host.HandleError("DoBinaryMath", vlr::math::kMessageKind, kInvalidCodeMessage, {});
    return CComVariant();
  }
  CComVariant result;
  if (!Trap(host, "DoBinaryMath", [&] { result = Binary(host, opcode, operand1, operand2, options, overflow); }))
    result.Clear();
  return result;
}

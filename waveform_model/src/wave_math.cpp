#include "wave_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "point_array.h"

namespace {

enum : LONG {
  IDS_UNKNOWN_UNARY_OPERATOR = 3600,
  IDS_UNKNOWN_BINARY_OPERATOR = 3601,
  IDS_OPCODE_ERROR = 3602,
  IDS_MEMORY_ERROR = 3603,
  IDS_UNABLE_TO_COPY_VARIANT = 3604,
};

constexpr double kFullScale = 2147483647.0;
constexpr double kRadiansPerPoint = 4.656612875245797e-10;
constexpr double kPointToDouble = 4.656612873077393e-10;

// Operation codes compare after lower-casing in the ANSI code page (Windows-1252).
std::u16string LowerCode(BSTR code) {
  std::u16string s = code ? std::u16string(code, SysStringLen(code)) : std::u16string();
  for (char16_t& c : s) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = static_cast<char16_t>(c + 32);
  }
  return s;
}

LONG Truncate(double d) {
  if (d >= 2147483647.0) return 2147483647;
  if (d <= -2147483648.0) return static_cast<LONG>(INT32_MIN);
  return static_cast<LONG>(d);
}

LONG Negate(LONG v) { return v == INT32_MIN ? v : -v; }

// A copy of the argument that owns its data, so an operand passed by reference stays untouched.
struct OwnedCopy {
  VARIANT v;
  OwnedCopy() { VariantInit(&v); }
  ~OwnedCopy() { VariantClear(&v); }
  OwnedCopy(const OwnedCopy&) = delete;
  OwnedCopy& operator=(const OwnedCopy&) = delete;
};

// A reference to a single value: copying would dereference it into a scalar that the read
// view takes, but the view refuses references to scalars, so the arithmetic does too.
bool IsScalarReference(const VARIANT& arg) {
  return (arg.vt & VT_BYREF) && !(arg.vt & VT_ARRAY) && (arg.vt & VT_TYPEMASK) != VT_VARIANT;
}

// Reads a point argument into a vector; false when the read view refuses it.
bool ReadPoints(const VARIANT& arg, std::vector<LONG>* out) {
  if (IsScalarReference(arg)) return false;
  const VARTYPE points = static_cast<VARTYPE>(VT_ARRAY | VT_I4);
  if (arg.vt == points || arg.vt == (points | VT_BYREF)) {
    // The view only reads a point array, so it may look at the caller's own.
    VARIANT shallow = arg;
    CVlrPointArrayView view(&shallow);
    if (view.Status() != S_OK) return false;
    out->assign(view.Points(), view.Points() + view.Count());
    return true;
  }
  OwnedCopy copy;
  if (FAILED(VariantCopyInd(&copy.v, const_cast<VARIANT*>(&arg)))) return false;
  CVlrPointArrayView view(&copy.v);
  if (view.Status() != S_OK) return false;
  out->assign(view.Points(), view.Points() + view.Count());
  return true;
}

// A point operand read in place: a point array is only looked at, anything else is copied first.
struct PointOperand {
  OwnedCopy copy;
  VARIANT shallow;
  std::unique_ptr<CVlrPointArrayView> view;
  const LONG* points = nullptr;
  LONG count = 0;

  bool Read(const VARIANT& arg) {
    if (IsScalarReference(arg)) return false;
    const VARTYPE array = static_cast<VARTYPE>(VT_ARRAY | VT_I4);
    VARIANT* target = nullptr;
    if (arg.vt == array || arg.vt == (array | VT_BYREF)) {
      shallow = arg;
      target = &shallow;
    } else {
      if (FAILED(VariantCopyInd(&copy.v, const_cast<VARIANT*>(&arg)))) return false;
      target = &copy.v;
    }
    view = std::make_unique<CVlrPointArrayView>(target);
    if (view->Status() != S_OK) return false;
    points = view->Points();
    count = view->Count();
    return true;
  }
  void Reset() {
    view.reset();
    VariantClear(&copy.v);
    points = nullptr;
    count = 0;
  }
};

// A point array of the points; VT_EMPTY for none. Non-zero when the array cannot be made.
LONG WritePoints(const std::vector<LONG>& points, VARIANT* out) {
  if (points.size() > 0x7FFFFFFF) return 1;
  return FillVariantArray(out, points.empty() ? nullptr : points.data(), static_cast<LONG>(points.size()), 1, VT_I4);
}

// Resampling of s to n points; s holds at least one point, n at least one.
void Resample(const std::vector<LONG>& s, bool step, std::vector<LONG>* r) {
  const std::size_t n = r->size();
  const LONG last = static_cast<LONG>(s.size()) - 1;
  if (n < 2) {
    (*r)[0] = s[0];
    return;
  }
  const double d = 1.0 / static_cast<double>(n - 1);
  for (std::size_t i = 0; i < n; ++i) {
    double pos = static_cast<double>(last) * (static_cast<double>(i) * d);
    LONG k = static_cast<LONG>(pos);
    double f = pos - k;
    if (k >= last) {
      (*r)[i] = s[static_cast<std::size_t>(last)];
    } else if (step) {
      (*r)[i] = f >= 0.5 ? s[static_cast<std::size_t>(k) + 1] : s[static_cast<std::size_t>(k)];
    } else {
      double v = s[static_cast<std::size_t>(k)] * (1.0 - f) + s[static_cast<std::size_t>(k) + 1] * f;
      (*r)[i] = Truncate(v);
    }
  }
}

}  // namespace

HRESULT CVlrWaveMath::Unary(BSTR opCode, VARIANT varOp, VARIANT* Result) {
  if (!Result) return E_POINTER;
  VariantInit(Result);
  if (IsScalarReference(varOp)) return Error(IDS_ARGUMENT_ERROR);
  OwnedCopy copy;
  if (FAILED(VariantCopyInd(&copy.v, &varOp))) return Error(IDS_ARGUMENT_ERROR);
  const bool scalarDouble = copy.v.vt == VT_R8;
  CVlrPointArrayView view(&copy.v);
  if (view.Status() != S_OK) return Error(IDS_ARGUMENT_ERROR);
  LONG* v = const_cast<LONG*>(view.Points());
  const LONG n = view.Count();
  const std::u16string code = LowerCode(opCode);
  if (code == u"-" || code == u"invert") {
    for (LONG i = 0; i < n; ++i) v[i] = Negate(v[i]);
  } else if (code == u"abs") {
    for (LONG i = 0; i < n; ++i) v[i] = v[i] > 0 ? v[i] : Negate(v[i]);
  } else if (code == u"mirror") {
    std::reverse(v, v + n);
  } else if (code == u"norm") {
    // The peak is taken in 64 bits so that -2147483648 counts as 2147483648.
    std::int64_t peak = 0;
    for (LONG i = 0; i < n; ++i) peak = std::max(peak, std::abs(static_cast<std::int64_t>(v[i])));
    if (peak > 0) {
      for (LONG i = 0; i < n; ++i) v[i] = Truncate(v[i] * kFullScale / static_cast<double>(peak));
    }
  } else if (code == u"sin") {
    for (LONG i = 0; i < n; ++i) v[i] = Truncate(std::sin(v[i] * kRadiansPerPoint) * kFullScale);
  } else if (code == u"cos") {
    for (LONG i = 0; i < n; ++i) v[i] = Truncate(std::cos(v[i] * kRadiansPerPoint) * kFullScale);
  } else {
    return Error(IDS_UNKNOWN_UNARY_OPERATOR);
  }
  if (n == 0) return S_OK;
  if (scalarDouble) {
    // A double operand answers a double: the transformed point as a fraction of full scale.
    Result->vt = VT_R8;
    Result->dblVal = v[0] * kPointToDouble;
    return S_OK;
  }
  // The view keeps the copy's array locked; the result is built from its data.
  if (copy.v.vt == VT_I4) {
    Result->vt = VT_I4;
    Result->lVal = v[0];
    return S_OK;
  }
  std::vector<LONG> points(v, v + n);
  if (WritePoints(points, Result) != 0) return Error(IDS_UNABLE_TO_COPY_VARIANT);
  return S_OK;
}

HRESULT CVlrWaveMath::Binary(BSTR opCode, VARIANT varOp1, VARIANT varOp2, VlrMathOptions MathOption,
                             VARIANT_BOOL* pvbOverFlow, VARIANT* Result) {
  if (!Result) return E_POINTER;
  VariantInit(Result);
  if (!pvbOverFlow) return E_POINTER;
  CComVariant matched;  // outlives the operand that reads it
  PointOperand op1, op2;
  if (!op1.Read(varOp1) || !op2.Read(varOp2)) return Error(IDS_ARGUMENT_ERROR);
  if ((MathOption & dtMathOpLengthMatch) && op1.count != op2.count) {
    if (HRESULT hr = Interpolate(nullptr, varOp2, op1.count, &matched); FAILED(hr)) return hr;
    op2.Reset();
    if (!op2.Read(matched)) return Error(IDS_ARGUMENT_ERROR);
  }
  const std::u16string code = LowerCode(opCode);
  enum class Op { Add, Sub, Mult, Min, Max, Concat } op;
  if (code == u"add" || code == u"+") {
    op = Op::Add;
  } else if (code == u"sub" || code == u"-") {
    op = Op::Sub;
  } else if (code == u"mult" || code == u"*") {
    op = Op::Mult;
  } else if (code == u"min") {
    op = Op::Min;
  } else if (code == u"max") {
    op = Op::Max;
  } else if (code == u"concat") {
    op = Op::Concat;
  } else {
    return Error(IDS_UNKNOWN_BINARY_OPERATOR);
  }
  const std::size_t len1 = static_cast<std::size_t>(op1.count), len2 = static_cast<std::size_t>(op2.count);
  const LONG* p1 = op1.points;
  const LONG* p2 = op2.points;
  const bool concat = op == Op::Concat;
  const std::size_t total = concat ? len1 + len2 : std::max(len1, len2);
  const std::size_t m = concat ? total : std::min(len1, len2);
  if (total > 0x7FFFFFFF) return Error(IDS_MEMORY_ERROR);
  if (CreateVariantArray(Result, static_cast<LONG>(total), VT_I4) != 0) return Error(IDS_MEMORY_ERROR);
  *pvbOverFlow = VARIANT_FALSE;
  if (total == 0) return S_OK;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(Result->parray, &data))) {
    VariantClear(Result);
    return Error(IDS_MEMORY_ERROR);
  }
  LONG* r = static_cast<LONG*>(data);
  const bool fit = (MathOption & dtMathOpAmplitudeFit) != 0;
  bool overflow = false;
  // One loop per operator, so the operator is chosen once and not per point.
  auto run = [&](auto combined) {
    if (fit) {
      double peak = 0;
      for (std::size_t i = 0; i < m; ++i) peak = std::max(peak, std::fabs(combined(i)));
      for (std::size_t i = 0; i < m; ++i) r[i] = peak > 0 ? Truncate(combined(i) * kFullScale / peak) : 0;
      return;
    }
    for (std::size_t i = 0; i < m; ++i) {
      double w = combined(i);
      if (w > 2147483647.0) {
        r[i] = 2147483647;
        overflow = true;
      } else if (w < -2147483648.0) {
        r[i] = INT32_MIN;
        overflow = true;
      } else {
        r[i] = static_cast<LONG>(w);
      }
    }
  };
  switch (op) {
    case Op::Add: run([&](std::size_t i) { return static_cast<double>(p1[i]) + p2[i]; }); break;
    case Op::Sub: run([&](std::size_t i) { return static_cast<double>(p1[i]) - p2[i]; }); break;
    case Op::Mult: run([&](std::size_t i) { return static_cast<double>(p1[i]) * p2[i]; }); break;
    case Op::Min: run([&](std::size_t i) { return static_cast<double>(std::min(p1[i], p2[i])); }); break;
    case Op::Max: run([&](std::size_t i) { return static_cast<double>(std::max(p1[i], p2[i])); }); break;
    case Op::Concat:
      run([&](std::size_t i) { return static_cast<double>(i < len1 ? p1[i] : p2[i - len1]); });
      break;
  }
  if (overflow) *pvbOverFlow = VARIANT_TRUE;
  if (!concat) {
    // The longer operand's tail is copied as it is, without fitting or saturation.
    for (std::size_t i = len2; i < len1; ++i) r[i] = p1[i];
    for (std::size_t i = len1; i < len2; ++i) r[i] = p2[i];
  }
  SafeArrayUnaccessData(Result->parray);
  return S_OK;
}

HRESULT CVlrWaveMath::Interpolate(BSTR opCode, VARIANT varOp, LONG newSize, VARIANT* Result) {
  if (!Result) return E_POINTER;
  VariantInit(Result);
  if (newSize < 0) return Error(IDS_MEMORY_ERROR);
  if (newSize == 0) return Error(IDS_ARGUMENT_ERROR);
  std::vector<LONG> s;
  // An empty source has nothing to resample from.
  if (!ReadPoints(varOp, &s) || s.empty()) return Error(IDS_ARGUMENT_ERROR);
  const std::u16string code = LowerCode(opCode);
  bool step = false;
  if (code == u"step") {
    step = true;
  } else if (!code.empty() && code != u"linear") {
    return Error(IDS_OPCODE_ERROR);
  }
  std::vector<LONG> r;
  try {
    r.resize(static_cast<std::size_t>(newSize));
  } catch (const std::bad_alloc&) {
    return Error(IDS_MEMORY_ERROR);
  }
  Resample(s, step, &r);
  if (WritePoints(r, Result) != 0) return Error(IDS_UNABLE_TO_COPY_VARIANT);
  return S_OK;
}

HRESULT CVlrWaveMath::ConvertToDouble(VARIANT SourceDataPoints, VARIANT* Result) {
  if (!Result) return E_POINTER;
  VariantInit(Result);
  std::vector<LONG> s;
  if (!ReadPoints(SourceDataPoints, &s)) return Error(IDS_ARGUMENT_ERROR);
  if (s.empty()) return S_OK;
  std::vector<double> d(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) d[i] = s[i] * kPointToDouble;
  if (FillVariantArray(Result, d.data(), static_cast<LONG>(d.size()), 1, VT_R8) != 0)
    return Error(IDS_UNABLE_TO_COPY_VARIANT);
  return S_OK;
}

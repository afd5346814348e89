/*
 * Moves numbers between automation arrays and C++ vectors. ReadNumbers checks the VARIANT's shape,
 * locks the array's data and turns the elements into doubles one by one, keeping the original
 * bounds so that NumberArray::at can be called with the array's own indexes. MakeArray goes the
 * other way through the Make template, which copies a vector's bytes into a new array.
 */
#include "number_array.h"

#include <cstring>

#include "runtime.h"

namespace vlr::math {

namespace {

constexpr LONG kErrOutOfMemory = 7;
constexpr LONG kErrSubscript = 9;
constexpr LONG kErrTypeMismatch = 13;

// Reads one element in place by its type. Types not listed, such as VT_BOOL or VT_DATE, raise
// error 13 when they are the array's element type, though a VARIANT element holding one is
// converted.
double ElementAsDouble(VARTYPE vt, const BYTE* p) {
  switch (vt) {
    case VT_I1: return *reinterpret_cast<const CHAR*>(p);
    case VT_UI1: return *p;
    case VT_I2: return *reinterpret_cast<const SHORT*>(p);
    case VT_UI2: return *reinterpret_cast<const USHORT*>(p);
    case VT_I4:
    case VT_INT: return *reinterpret_cast<const LONG*>(p);
    case VT_UI4:
    case VT_UINT: return *reinterpret_cast<const ULONG*>(p);
    case VT_R4: return *reinterpret_cast<const FLOAT*>(p);
    case VT_R8: return *reinterpret_cast<const DOUBLE*>(p);
    case VT_VARIANT: {
      CComVariant d;
      // Converts into a local copy, so the caller's array keeps its element as it was.
      if (FAILED(d.ChangeType(VT_R8, reinterpret_cast<const VARIANT*>(p)))) vlr::forms::RaiseError(kErrTypeMismatch);
      return d.dblVal;
    }
    default: vlr::forms::RaiseError(kErrTypeMismatch);
  }
}

// T must have the exact memory layout of vt, because the values are copied as raw bytes; the two
// MakeArray overloads keep the pairs right.
template <class T>
CComVariant Make(const std::vector<T>& values, LONG lbound, VARTYPE vt) {
  SAFEARRAY* psa = SafeArrayCreateVector(vt, lbound, static_cast<ULONG>(values.size()));
  if (!psa) vlr::forms::RaiseError(kErrOutOfMemory);
  void* data = nullptr;
  if (!values.empty() && SUCCEEDED(SafeArrayAccessData(psa, &data))) {
    std::memcpy(data, values.data(), values.size() * sizeof(T));
    SafeArrayUnaccessData(psa);
  }
  CComVariant out;
  // From here the VARIANT owns the array and destroys it when cleared.
  out.vt = VT_ARRAY | vt;
  out.parray = psa;
  return out;
}

}  // namespace

double NumberArray::at(LONG i) const {
  // An empty array has ubound below lbound, so any index fails here.
  if (i < lbound || i > ubound) vlr::forms::RaiseError(kErrSubscript);
  return values[static_cast<size_t>(i - lbound)];
}

NumberArray ReadNumbers(const VARIANT& v, bool allowEmpty) {
  if (!(v.vt & VT_ARRAY)) vlr::forms::RaiseError(kErrTypeMismatch);
  // A by-reference VARIANT holds a pointer to the array pointer, which needs one more step.
  SAFEARRAY* psa = (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
  if (!psa || SafeArrayGetDim(psa) != 1) vlr::forms::RaiseError(kErrSubscript);
  NumberArray out;
  SafeArrayGetLBound(psa, 1, &out.lbound);
  SafeArrayGetUBound(psa, 1, &out.ubound);
  if (out.ubound < out.lbound) {
    if (!allowEmpty) vlr::forms::RaiseError(kErrSubscript);
    return out;
  }
  VARTYPE vt = VT_EMPTY;
  // If the type cannot be found, vt stays VT_EMPTY and the first element raises error 13.
  SafeArrayGetVartype(psa, &vt);
  const size_t size = SafeArrayGetElemsize(psa);
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(psa, &data))) vlr::forms::RaiseError(kErrSubscript);
  const auto count = static_cast<size_t>(out.ubound - out.lbound + 1);
  try {
    out.values.reserve(count);
    // The step is the array's own element size, so one loop serves bytes and whole VARIANTs alike.
    for (size_t i = 0; i < count; ++i) out.values.push_back(ElementAsDouble(vt, static_cast<const BYTE*>(data) + i * size));
  } catch (...) {
    // The lock must be given back before the error travels on, since a locked array can be neither
    // resized nor destroyed.
    SafeArrayUnaccessData(psa);
    throw;
  }
  SafeArrayUnaccessData(psa);
  return out;
}

CComVariant MakeArray(const std::vector<LONG>& values, LONG lbound) { return Make(values, lbound, VT_I4); }
CComVariant MakeArray(const std::vector<double>& values, LONG lbound) { return Make(values, lbound, VT_R8); }

}  // namespace vlr::math

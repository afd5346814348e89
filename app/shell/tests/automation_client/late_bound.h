#pragma once
// Late-bound calls by member name, as a client script makes them: arguments in the caller's
// order, puts under DISPID_PROPERTYPUT.
#include <cstdint>
#include <string>
#include <vector>

#include "com.h"

namespace editor_client {

inline HRESULT Call(IDispatch* object, const char16_t* name, WORD flags, std::vector<CComVariant> args,
                    VARIANT* result = nullptr) {
  if (!object) return E_POINTER;
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR n = const_cast<LPOLESTR>(name);
  if (HRESULT hr = object->GetIDsOfNames(IID_NULL, &n, 1, 0, &id); FAILED(hr)) return hr;
  std::vector<CComVariant> reversed(args.rbegin(), args.rend());
  DISPID put = DISPID_PROPERTYPUT;
  const bool isPut = (flags & DISPATCH_PROPERTYPUT) != 0;
  DISPPARAMS dp{reversed.empty() ? nullptr : static_cast<VARIANT*>(reversed.data()), isPut ? &put : nullptr,
                static_cast<UINT>(reversed.size()), isPut ? 1u : 0u};
  CComVariant scratch;
  UINT argErr = 0;
  return object->Invoke(id, IID_NULL, 0, flags, &dp, result ? result : &scratch, nullptr, &argErr);
}

// An object a get answers (null on failure).
inline CComPtr<IDispatch> Object(IDispatch* object, const char16_t* name, std::vector<CComVariant> args = {}) {
  CComVariant v;
  CComPtr<IDispatch> out;
  if (SUCCEEDED(Call(object, name, DISPATCH_PROPERTYGET, std::move(args), &v)) && v.vt == VT_DISPATCH) out = v.pdispVal;
  return out;
}

// A one-dimensional array of 32-bit points, lower bound 0.
inline CComVariant Points(const std::vector<LONG>& points) {
  CComVariant v;
  SAFEARRAY* sa = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(points.size()));
  void* data = nullptr;
  if (sa && SUCCEEDED(SafeArrayAccessData(sa, &data))) {
    std::copy(points.begin(), points.end(), static_cast<LONG*>(data));
    SafeArrayUnaccessData(sa);
  }
  v.vt = VT_ARRAY | VT_I4;
  v.parray = sa;
  return v;
}

// The 32-bit points of an array answer; empty when it is none.
inline std::vector<LONG> PointsOf(const VARIANT& v) {
  std::vector<LONG> out;
  if (v.vt != (VT_ARRAY | VT_I4) || !v.parray) return out;
  LONG lb = 0, ub = -1;
  SafeArrayGetLBound(v.parray, 1, &lb);
  SafeArrayGetUBound(v.parray, 1, &ub);
  void* data = nullptr;
  if (ub >= lb && SUCCEEDED(SafeArrayAccessData(v.parray, &data))) {
    out.assign(static_cast<LONG*>(data), static_cast<LONG*>(data) + (ub - lb + 1));
    SafeArrayUnaccessData(v.parray);
  }
  return out;
}

inline std::string Text(const VARIANT& v) {
  if (v.vt != VT_BSTR || !v.bstrVal) return {};
  return to_utf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)));
}

// Points a user's program would put: ramps over most of the 32-bit range.
inline std::vector<LONG> TestPoints(size_t count = 1000) {
  std::vector<LONG> points(count);
  for (size_t i = 0; i < count; ++i)
    points[i] = static_cast<LONG>(static_cast<long long>(i) * 2000003 % 4000000000LL - 2000000000LL);
  return points;
}

}  // namespace editor_client

#include "wire_frames.h"

#include <climits>
#include <cstdint>
#include <vector>

#include "safearray.h"

namespace vlr::com::wire {

namespace {

// The element types whose arrays travel as their bytes.
bool fixed_size(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
    case VT_I8:
    case VT_UI8:
    case VT_CY:
    case VT_R4:
    case VT_R8:
    case VT_DATE: return true;
    default: return false;
  }
}

bool array_element(VARTYPE vt) { return fixed_size(vt) || vt == VT_BOOL || vt == VT_BSTR || vt == VT_VARIANT; }

HRESULT put_array(FrameWriter& w, SAFEARRAY* psa, VARTYPE vt, ObjectSide& side) {
  if (!array_element(vt)) return DISP_E_BADVARTYPE;
  const UINT dims = SafeArrayGetDim(psa);
  if (dims == 0 || dims > 64) return E_INVALIDARG;
  w.u8(uint8_t(dims));
  int64_t total = 1;
  for (UINT d = 1; d <= dims; ++d) {
    const SAFEARRAYBOUND& b = psa->rgsabound[dims - d];  // kept last dimension first
    w.i32(b.lLbound);
    w.i32(int32_t(b.cElements));
    total *= b.cElements;
  }
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(psa, &data))) return E_UNEXPECTED;
  HRESULT hr = S_OK;
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (fixed_size(vt)) {
    w.raw(bytes, size_t(total) * psa->cbElements);
  } else {
    for (int64_t i = 0; i < total && SUCCEEDED(hr); ++i) {
      const unsigned char* at = bytes + i * psa->cbElements;
      if (vt == VT_BOOL) {
        w.u16(*reinterpret_cast<const VARIANT_BOOL*>(at) != VARIANT_FALSE ? uint16_t(VARIANT_TRUE) : 0);
      } else if (vt == VT_BSTR) {
        BSTR b = *reinterpret_cast<const BSTR*>(at);
        w.str(reinterpret_cast<const char16_t*>(b), b ? SysStringLen(b) : 0);
      } else {
        hr = put_variant(w, *reinterpret_cast<const VARIANT*>(at), side);
      }
    }
  }
  SafeArrayUnaccessData(psa);
  return hr;
}

bool get_array(FrameReader& r, VARTYPE vt, VARIANT& out, ObjectSide& side, QString& why, int depth) {
  if (!array_element(vt)) {
    why = "unsupported array element type";
    return false;
  }
  uint8_t dims = 0;
  if (!r.u8(dims) || dims == 0 || dims > 64) {
    why = "an array's dimensions are missing or out of range";
    return false;
  }
  std::vector<SAFEARRAYBOUND> sab(dims);
  int64_t total = 1;
  for (auto& b : sab) {
    int32_t lb = 0, count = 0;
    if (!r.i32(lb) || !r.i32(count)) {
      why = "an array's bounds are cut short";
      return false;
    }
    if (!take_bound(lb, count, total, why)) return false;
    b = {ULONG(count), lb};
  }
  // The smallest an element takes on the wire: a claim the frame cannot hold is refused unallocated.
  const size_t least = fixed_size(vt) ? value_size(vt) : vt == VT_BOOL ? 2 : vt == VT_BSTR ? 4 : 2;
  if (uint64_t(total) * least > r.left()) {
    why = "an array holds fewer elements than its bounds say";
    return false;
  }
  SAFEARRAY* psa = SafeArrayCreate(vt, dims, sab.data());
  if (!psa) {
    why = "the array cannot be allocated";
    return false;
  }
  void* data = nullptr;
  SafeArrayAccessData(psa, &data);
  auto* bytes = static_cast<unsigned char*>(data);
  bool ok = true;
  if (fixed_size(vt)) {
    ok = r.raw(bytes, size_t(total) * psa->cbElements);
  } else {
    for (int64_t i = 0; i < total && ok; ++i) {
      unsigned char* at = bytes + i * psa->cbElements;
      if (vt == VT_BOOL) {
        uint16_t x = 0;
        ok = r.u16(x);
        *reinterpret_cast<VARIANT_BOOL*>(at) = x ? VARIANT_TRUE : VARIANT_FALSE;
      } else if (vt == VT_BSTR) {
        QString s;
        ok = r.str(s);
        if (ok) *reinterpret_cast<BSTR*>(at) = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.utf16()), UINT(s.size()));
      } else {
        ok = get_variant(r, *reinterpret_cast<VARIANT*>(at), side, why, depth + 1);
      }
    }
  }
  SafeArrayUnaccessData(psa);
  if (!ok) {
    if (why.isEmpty()) why = "an array holds fewer elements than its bounds say";
    SafeArrayDestroy(psa);
    return false;
  }
  out.vt = VT_ARRAY | vt;
  out.parray = psa;
  return true;
}

}  // namespace

FrameWriter::FrameWriter(Kind kind, uint32_t serial) : framed_(true) {
  b_.reserve(64);
  u32(0);
  u8(uint8_t(kind));
  u32(serial);
}

void FrameWriter::str(const QString& s) { str(reinterpret_cast<const char16_t*>(s.utf16()), uint32_t(s.size())); }

void FrameWriter::str(const char16_t* s, uint32_t units) {
  u32(units);
  if (units) raw(s, size_t(units) * 2);
}

QByteArray FrameWriter::done() {
  if (framed_) {
    const uint32_t body = uint32_t(b_.size() - 4);
    std::memcpy(b_.data(), &body, 4);
  }
  return std::move(b_);
}

bool FrameReader::str(QString& out) {
  uint32_t units = 0;
  if (!u32(units) || units > left_ / 2) return false;
  out = QString(reinterpret_cast<const QChar*>(p_), qsizetype(units));
  p_ += size_t(units) * 2;
  left_ -= size_t(units) * 2;
  return true;
}

bool take_bound(int64_t lower, int64_t count, int64_t& total, QString& why) {
  if (count < 0 || (total *= count) > kMaxArrayElements) {
    why = "an array claims more elements than are allowed";
    return false;
  }
  if (lower + count - 1 > INT32_MAX) {
    why = "an array's bounds run past the largest index";
    return false;
  }
  return true;
}

size_t value_size(VARTYPE vt) {
  if (vt & VT_ARRAY) return sizeof(SAFEARRAY*);
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY: return 8;
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN: return sizeof(void*);
    default: return 0;
  }
}

namespace {

// The value of v (no reference, its type written already).
HRESULT put_value(FrameWriter& w, const VARIANT& v, ObjectSide& side) {
  if (v.vt & VT_ARRAY) {
    if (!v.parray || (v.vt & ~(VT_ARRAY | VT_TYPEMASK))) return E_INVALIDARG;
    return put_array(w, v.parray, v.vt & VT_TYPEMASK, side);
  }
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL: return S_OK;
    case VT_BOOL: w.u16(v.boolVal != VARIANT_FALSE ? uint16_t(VARIANT_TRUE) : 0); return S_OK;
    case VT_BSTR:
      w.str(reinterpret_cast<const char16_t*>(v.bstrVal), v.bstrVal ? SysStringLen(v.bstrVal) : 0);
      return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      QDBusObjectPath path("/");
      if (v.punkVal)
        if (HRESULT hr = side.put(v.punkVal, path); FAILED(hr)) return hr;
      w.str(v.punkVal ? path.path() : QString());
      return S_OK;
    }
    default:
      if (!fixed_size(v.vt)) return DISP_E_BADVARTYPE;
      w.raw(&v.llVal, value_size(v.vt));
      return S_OK;
  }
}

// A D-Bus object path: "/", or "/" and elements of [A-Za-z0-9_] joined by "/".
bool object_path(const QString& p) {
  if (p.isEmpty() || p[0] != u'/') return false;
  if (p.size() == 1) return true;
  bool element = false;
  for (qsizetype i = 1; i < p.size(); ++i) {
    const char16_t c = p[i].unicode();
    if (c == u'/') {
      if (!element) return false;
      element = false;
    } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_') {
      element = true;
    } else {
      return false;
    }
  }
  return element;
}

}  // namespace

HRESULT put_variant(FrameWriter& w, const VARIANT& given, ObjectSide& side) {
  if (!(given.vt & VT_BYREF)) {
    w.u16(given.vt);
    return put_value(w, given, side);
  }
  CComVariant deref;
  if (FAILED(VariantCopyInd(&deref, &given))) return DISP_E_BADVARTYPE;
  w.u16(deref.vt);
  return put_value(w, deref, side);
}

HRESULT put_argument(FrameWriter& w, const VARIANT& v, ObjectSide& side) {
  if (!(v.vt & VT_BYREF)) return put_variant(w, v, side);
  if (!v.byref) return E_INVALIDARG;
  w.u16(v.vt);
  if ((v.vt & ~VT_BYREF) == VT_VARIANT) return put_variant(w, *v.pvarVal, side);
  CComVariant deref;
  if (FAILED(VariantCopyInd(&deref, &v))) return DISP_E_BADVARTYPE;
  return put_value(w, deref, side);
}

bool get_value(FrameReader& r, VARTYPE vt, VARIANT& out, ObjectSide& side, QString& why, int depth) {
  VariantClear(&out);
  if (depth > kMaxDepth) {
    why = "VARIANTs nested too deep";
    return false;
  }
  if (vt & VT_ARRAY) {
    if (vt & ~(VT_ARRAY | VT_TYPEMASK)) {
      why = "unsupported VARTYPE " + QString::number(vt);
      return false;
    }
    return get_array(r, vt & VT_TYPEMASK, out, side, why, depth);
  }
  VARIANT v;
  VariantInit(&v);
  v.llVal = 0;
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL: break;
    case VT_BOOL: {
      uint16_t x = 0;
      if (!r.u16(x)) return why = "a value is cut short", false;
      v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_BSTR: {
      QString s;
      if (!r.str(s)) return why = "a string is cut short", false;
      v.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.utf16()), UINT(s.size()));
      break;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      QString path;
      if (!r.str(path)) return why = "an object path is cut short", false;
      v.pdispVal = nullptr;
      if (!path.isEmpty() && path != "/") {
        if (!object_path(path)) return why = "not an object path: " + path, false;
        IDispatch* d = nullptr;
        if (FAILED(side.get(QDBusObjectPath(path), &d, why))) return false;
        v.pdispVal = d;  // an IDispatch is an IUnknown, so it serves VT_UNKNOWN too
      }
      break;
    }
    default:
      if (!fixed_size(vt)) return why = "unsupported VARTYPE " + QString::number(vt), false;
      if (!r.raw(&v.llVal, value_size(vt))) return why = "a value is cut short", false;
  }
  v.vt = vt;
  out = v;
  return true;
}

bool get_variant(FrameReader& r, VARIANT& out, ObjectSide& side, QString& why, int depth) {
  uint16_t vt = 0;
  if (!r.u16(vt)) {
    VariantClear(&out);
    why = "a VARIANT is cut short";
    return false;
  }
  return get_value(r, vt, out, side, why, depth);
}

}  // namespace vlr::com::wire

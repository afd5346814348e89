// Property-map persistence in streams and property bags.
#include "atl_persist.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "activation.h"
#include "atl_font.h"
#include "bstr.h"

namespace {

HRESULT writeAll(IStream* pStm, const void* data, ULONG cb) {
  ULONG written = 0;
  HRESULT hr = pStm->Write(data, cb, &written);
  if (FAILED(hr)) return hr;
  return written == cb ? S_OK : STG_E_MEDIUMFULL;
}

// A stream that ends before the value does is a malformed stream, not a short value.
HRESULT readAll(IStream* pStm, void* data, ULONG cb) {
  ULONG read = 0;
  HRESULT hr = pStm->Read(data, cb, &read);
  if (FAILED(hr)) return hr;
  return read == cb ? S_OK : E_FAIL;
}

template <class V>
HRESULT writeLE(IStream* pStm, V v) {
  BYTE b[sizeof(V)];
  for (size_t i = 0; i < sizeof(V); ++i) b[i] = static_cast<BYTE>(static_cast<ULONGLONG>(v) >> (8 * i));
  return writeAll(pStm, b, sizeof b);
}

template <class V>
HRESULT readLE(IStream* pStm, V* v) {
  BYTE b[sizeof(V)];
  HRESULT hr = readAll(pStm, b, sizeof b);
  if (FAILED(hr)) return hr;
  ULONGLONG u = 0;
  for (size_t i = 0; i < sizeof(V); ++i) u |= static_cast<ULONGLONG>(b[i]) << (8 * i);
  *v = static_cast<V>(u);
  return S_OK;
}

// Bytes of a fixed-size value in the stream; 0 for types that are not of fixed size.
ULONG fixedSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_R8: case VT_CY: case VT_DATE: case VT_I8: case VT_UI8: return 8;
    default: return 0;
  }
}

// Objects the runtime creates itself before asking the registry.
HRESULT createPersisted(REFCLSID clsid, IUnknown** ppUnk) {
  if (clsid == CLSID_StdFont) return AtlCreateStdFont(IID_IUnknown, reinterpret_cast<void**>(ppUnk));
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(ppUnk));
}

// An object's stream persistence, through IPersistStream or else IPersistStreamInit.
struct ObjectPersistence {
  CComPtr<IPersistStream> stream;
  CComPtr<IPersistStreamInit> streamInit;
  HRESULT from(IUnknown* obj) {
    if (SUCCEEDED(obj->QueryInterface(&stream)) && stream) return S_OK;
    if (SUCCEEDED(obj->QueryInterface(&streamInit)) && streamInit) return S_OK;
    return E_NOINTERFACE;
  }
  HRESULT classId(CLSID* c) { return stream ? stream->GetClassID(c) : streamInit->GetClassID(c); }
  HRESULT save(IStream* s) { return stream ? stream->Save(s, TRUE) : streamInit->Save(s, TRUE); }
  HRESULT load(IStream* s) { return stream ? stream->Load(s) : streamInit->Load(s); }
};

HRESULT getProperty(IDispatch* pDispatch, DISPID dispid, VARIANT* out) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return pDispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, out, nullptr,
                           nullptr);
}

HRESULT putProperty(IDispatch* pDispatch, DISPID dispid, VARIANT& value) {
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  const bool object = value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH;
  return pDispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT,
                           object ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                           nullptr);
}

// The value as the entry stores it.
HRESULT toEntryType(CComVariant& v, VARTYPE vt) {
  if (vt == VT_EMPTY || vt == VT_VARIANT || v.vt == vt) return S_OK;
  return v.ChangeType(vt);
}

bool isProperty(const ATL_PROPMAP_ENTRY& e) { return e.szDesc != nullptr; }
bool isEnd(const ATL_PROPMAP_ENTRY& e) { return !e.szDesc && !e.pclsidPropPage; }

}  // namespace

HRESULT AtlVariantWriteToStream(const VARIANT& var, IStream* pStm) {
  if (!pStm) return E_POINTER;
  const VARTYPE vt = var.vt;
  if (vt == VT_EMPTY || vt == VT_NULL) return writeLE<USHORT>(pStm, vt);
  if (const ULONG n = fixedSize(vt)) {
    HRESULT hr = writeLE<USHORT>(pStm, vt);
    if (FAILED(hr)) return hr;
    // The union keeps every fixed-size value at its start, little-endian on this machine.
    return writeAll(pStm, &var.llVal, n);
  }
  if (vt == VT_BSTR) {
    const ULONG cb = var.bstrVal ? SysStringByteLen(var.bstrVal) + sizeof(OLECHAR) : 0;
    HRESULT hr = writeLE<USHORT>(pStm, vt);
    if (SUCCEEDED(hr)) hr = writeLE<ULONG>(pStm, cb);
    if (SUCCEEDED(hr) && cb) hr = writeAll(pStm, var.bstrVal, cb);
    return hr;
  }
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    IUnknown* obj = vt == VT_UNKNOWN ? var.punkVal : static_cast<IUnknown*>(var.pdispVal);
    ObjectPersistence persist;
    if (obj && FAILED(persist.from(obj))) return E_NOINTERFACE;
    HRESULT hr = writeLE<USHORT>(pStm, vt);
    if (FAILED(hr)) return hr;
    if (!obj) return WriteClassStm(pStm, CLSID_NULL);
    CLSID clsid{};
    hr = persist.classId(&clsid);
    if (SUCCEEDED(hr)) hr = WriteClassStm(pStm, clsid);
    if (SUCCEEDED(hr)) hr = persist.save(pStm);
    return hr;
  }
  return DISP_E_BADVARTYPE;
}

HRESULT AtlVariantReadFromStream(VARIANT* pVar, IStream* pStm) {
  if (!pVar || !pStm) return E_POINTER;
  VariantClear(pVar);
  USHORT vt = 0;
  HRESULT hr = readLE(pStm, &vt);
  if (FAILED(hr)) return hr;
  if (vt == VT_EMPTY || vt == VT_NULL) {
    pVar->vt = vt;
    return S_OK;
  }
  if (const ULONG n = fixedSize(vt)) {
    VARIANT v;
    VariantInit(&v);
    hr = readAll(pStm, &v.llVal, n);
    if (FAILED(hr)) return hr;
    v.vt = vt;
    *pVar = v;
    return S_OK;
  }
  if (vt == VT_BSTR) {
    ULONG cb = 0;
    hr = readLE(pStm, &cb);
    if (FAILED(hr)) return hr;
    if (cb == 0) {
      pVar->vt = VT_BSTR;
      pVar->bstrVal = nullptr;
      return S_OK;
    }
    if (cb % sizeof(OLECHAR) != 0) return E_FAIL;
    // The stored count is not trusted: the text grows only as the stream delivers it, so a
    // count beyond the stream's end fails without asking for the whole count at once.
    constexpr ULONG kPiece = 64 * 1024;
    std::vector<OLECHAR> chars;
    for (ULONG done = 0; done < cb;) {
      const ULONG n = std::min(kPiece, cb - done);
      chars.resize((done + n) / sizeof(OLECHAR));
      hr = readAll(pStm, reinterpret_cast<BYTE*>(chars.data()) + done, n);
      if (FAILED(hr)) return hr;
      done += n;
    }
    // The count includes the terminating null, which is not part of the text.
    BSTR s = SysAllocStringLen(chars.data(), static_cast<UINT>(chars.size() - 1));
    if (!s) return E_OUTOFMEMORY;
    pVar->vt = VT_BSTR;
    pVar->bstrVal = s;
    return S_OK;
  }
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    CLSID clsid{};
    hr = ReadClassStm(pStm, &clsid);
    if (FAILED(hr)) return hr == STG_E_READFAULT ? E_FAIL : hr;
    CComPtr<IUnknown> obj;
    if (clsid != CLSID_NULL) {
      hr = createPersisted(clsid, &obj);
      if (FAILED(hr)) return hr;
      ObjectPersistence persist;
      if (FAILED(persist.from(obj))) return E_NOINTERFACE;
      hr = persist.load(pStm);
      if (FAILED(hr)) return hr;
    }
    if (vt == VT_DISPATCH) {
      CComPtr<IDispatch> disp;
      if (obj && FAILED(obj->QueryInterface(&disp))) return E_NOINTERFACE;
      pVar->vt = VT_DISPATCH;
      pVar->pdispVal = disp.Detach();
    } else {
      pVar->vt = VT_UNKNOWN;
      pVar->punkVal = obj.Detach();
    }
    return S_OK;
  }
  return DISP_E_BADVARTYPE;
}

HRESULT AtlIPersistStreamInit_Save(IStream* pStm, BOOL, const ATL_PROPMAP_ENTRY* pMap, IDispatch* pDispatch,
                                   const SIZEL& extent) {
  if (!pStm || !pMap || !pDispatch) return E_POINTER;
  HRESULT hr = writeLE<DWORD>(pStm, ATL_PERSIST_VERSION);
  if (SUCCEEDED(hr)) hr = writeLE<ULONG>(pStm, static_cast<ULONG>(extent.cx));
  if (SUCCEEDED(hr)) hr = writeLE<ULONG>(pStm, static_cast<ULONG>(extent.cy));
  for (const ATL_PROPMAP_ENTRY* e = pMap; SUCCEEDED(hr) && !isEnd(*e); ++e) {
    if (!isProperty(*e)) continue;
    CComVariant value;
    hr = getProperty(pDispatch, e->dispid, &value);
    if (SUCCEEDED(hr)) hr = toEntryType(value, e->vt);
    if (SUCCEEDED(hr)) hr = AtlVariantWriteToStream(value, pStm);
  }
  return hr;
}

HRESULT AtlIPersistStreamInit_Load(IStream* pStm, const ATL_PROPMAP_ENTRY* pMap, IDispatch* pDispatch,
                                   SIZEL* extent) {
  if (!pStm || !pMap || !pDispatch || !extent) return E_POINTER;
  DWORD version = 0;
  HRESULT hr = readLE(pStm, &version);
  if (FAILED(hr)) return hr;
  if (version > ATL_PERSIST_VERSION) return E_FAIL;
  ULONG cx = 0, cy = 0;
  if (FAILED(hr = readLE(pStm, &cx)) || FAILED(hr = readLE(pStm, &cy))) return hr;
  extent->cx = static_cast<LONG>(cx);
  extent->cy = static_cast<LONG>(cy);
  for (const ATL_PROPMAP_ENTRY* e = pMap; !isEnd(*e); ++e) {
    if (!isProperty(*e)) continue;
    CComVariant value;
    hr = AtlVariantReadFromStream(&value, pStm);
    if (FAILED(hr)) return hr;
    if (FAILED(toEntryType(value, e->vt))) return E_FAIL;
    if (FAILED(putProperty(pDispatch, e->dispid, value))) return E_FAIL;
  }
  return S_OK;
}

HRESULT AtlIPersistPropertyBag_Save(IPropertyBag* pPropBag, BOOL, BOOL, const ATL_PROPMAP_ENTRY* pMap,
                                    IDispatch* pDispatch, const SIZEL& extent) {
  if (!pPropBag || !pMap || !pDispatch) return E_POINTER;
  CComVariant cx(static_cast<ULONG>(extent.cx)), cy(static_cast<ULONG>(extent.cy));
  HRESULT hr = pPropBag->Write(u"_cx", &cx);
  if (SUCCEEDED(hr)) hr = pPropBag->Write(u"_cy", &cy);
  for (const ATL_PROPMAP_ENTRY* e = pMap; SUCCEEDED(hr) && !isEnd(*e); ++e) {
    if (!isProperty(*e)) continue;
    CComVariant value;
    hr = getProperty(pDispatch, e->dispid, &value);
    if (FAILED(hr)) return E_FAIL;
    hr = pPropBag->Write(e->szDesc, &value);
  }
  return hr;
}

HRESULT AtlIPersistPropertyBag_Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog, const ATL_PROPMAP_ENTRY* pMap,
                                    IDispatch* pDispatch, SIZEL* extent) {
  if (!pPropBag || !pMap || !pDispatch || !extent) return E_POINTER;
  // The extent keeps its value when the bag has none.
  for (auto [name, field] : {std::pair{u"_cx", &extent->cx}, std::pair{u"_cy", &extent->cy}}) {
    CComVariant v;
    v.vt = VT_UI4;
    if (SUCCEEDED(pPropBag->Read(name, &v, pErrorLog)) && v.vt == VT_UI4) *field = static_cast<LONG>(v.ulVal);
  }
  for (const ATL_PROPMAP_ENTRY* e = pMap; !isEnd(*e); ++e) {
    if (!isProperty(*e)) continue;
    // The current value tells the type to ask the bag for.
    CComVariant current;
    if (FAILED(getProperty(pDispatch, e->dispid, &current))) return E_FAIL;
    CComVariant value;
    value.vt = current.vt == VT_EMPTY ? e->vt : current.vt;
    if (FAILED(pPropBag->Read(e->szDesc, &value, pErrorLog))) continue;
    if (FAILED(putProperty(pDispatch, e->dispid, value))) return E_FAIL;
  }
  return S_OK;
}

#pragma once
// A property bag over a map, as a form file's reader gives one to a control.
#include <map>
#include <string>

#include "atl.h"

class CMemoryBag : public IPropertyBag {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IPropertyBag) return E_NOINTERFACE;
    *ppv = static_cast<IPropertyBag*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT Read(LPCOLESTR name, VARIANT* v, IErrorLog*) override {
    auto it = values.find(name);
    if (it == values.end()) return E_INVALIDARG;
    const VARTYPE want = v->vt;
    if (want == VT_EMPTY) return VariantCopy(v, &it->second);
    return VariantChangeType(v, &it->second, 0, want);
  }
  HRESULT Write(LPCOLESTR name, VARIANT* v) override {
    values[name] = CComVariant(*v);
    return S_OK;
  }
  std::map<std::u16string, CComVariant> values;
  ULONG refs = 0;
};

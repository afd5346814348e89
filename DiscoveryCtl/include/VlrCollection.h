#pragma once
// The forms run time's collection as a COM object: items by 1-based index or by a key compared
// without regard to case. The settings object carries its model texts, hosts and configuration
// objects in these; hosts make one with CVlrCollection::Create and fill it with Add.
// Failures answer the run time's errors (5, 9, 13, 457) as 0x800A0000 + number with their text.
#include <new>
#include <string>
#include <vector>

#include "VlrDiscovery_disp.h"
#include "atl.h"
#include "atl_enum.h"
#include "codepage.h"
#include "runtime.h"

class CVlrCollection : public CComObjectRootEx<CComSingleThreadModel>,
                       public IDispatchImpl<CVlrCollection, _Collection> {
 public:
  BEGIN_COM_MAP(CVlrCollection)
  COM_INTERFACE_ENTRY(_Collection)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // A new, empty collection (AddRef'ed into *result).
  static HRESULT Create(_Collection** result) {
    if (!result) return E_POINTER;
    *result = nullptr;
    CComObject<CVlrCollection>* object = nullptr;
    HRESULT hr = CComObject<CVlrCollection>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    return object->QueryInterface(IID__Collection, reinterpret_cast<void**>(result));
  }

  HRESULT Item(VARIANT* Index, VARIANT* pvarRet) override {
    if (!Index || !pvarRet) return E_POINTER;
    VariantInit(pvarRet);
    size_t at = 0;
    if (HRESULT hr = Place(*Index, at); FAILED(hr)) return hr;
    return VariantCopy(pvarRet, &items_[at].value);
  }

  HRESULT Add(VARIANT* Item, VARIANT* Key, VARIANT* Before, VARIANT* After) override {
    try {
      return Insert(Item, Key, Before, After);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT Count(LONG* pi) override {
    if (!pi) return E_POINTER;
    *pi = static_cast<LONG>(items_.size());
    return S_OK;
  }

  HRESULT Remove(VARIANT* Index) override {
    if (!Index) return E_POINTER;
    size_t at = 0;
    if (HRESULT hr = Place(*Index, at); FAILED(hr)) return hr;
    items_.erase(items_.begin() + static_cast<long>(at));
    return S_OK;
  }

  HRESULT _NewEnum(IUnknown** ppunk) override {
    if (!ppunk) return E_POINTER;
    *ppunk = nullptr;
    std::vector<VARIANT> raw;
    raw.reserve(items_.size());
    for (const Entry& e : items_) raw.push_back(e.value);
    CComPtr<IEnumVARIANT> e;
    HRESULT hr = AtlCreateEnum<CComEnumVariant>(raw.data(), raw.data() + raw.size(), nullptr, &e);
    if (FAILED(hr)) return hr;
    return e->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppunk));
  }

 private:
  static constexpr LONG kTypeMismatch = 13;

  HRESULT Insert(VARIANT* Item, VARIANT* Key, VARIANT* Before, VARIANT* After) {
    if (!Item) return E_POINTER;
    const bool before = Given(Before), after = Given(After);
    if (before && after) return Raise(vlr::forms::vbErrInvalidCall);
    Entry entry;
    if (Given(Key)) {
      CComVariant text;
      if (FAILED(VariantChangeType(&text, Key, 0, VT_BSTR))) return Raise(kTypeMismatch);
      entry.key = text.bstrVal ? to_utf8(std::u16string_view(text.bstrVal, SysStringLen(text.bstrVal))) : "";
      if (Find(entry.key) >= 0) return Raise(vlr::forms::vbErrDuplicateKey);
    }
    size_t at = items_.size();
    if (before || after) {
      if (HRESULT hr = Place(before ? *Before : *After, at); FAILED(hr)) return hr;
      if (after) ++at;
    }
    if (HRESULT hr = VariantCopyInd(&entry.value, Item); FAILED(hr)) return hr;
    items_.insert(items_.begin() + static_cast<long>(at), std::move(entry));
    return S_OK;
  }

  struct Entry {
    std::string key;  // "" for an item without a key
    CComVariant value;
  };

  static bool Given(const VARIANT* v) {
    return v && !(v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND) && v->vt != VT_EMPTY;
  }

  static HRESULT Raise(LONG number) {
    const HRESULT hr = static_cast<HRESULT>(0x800A0000u | static_cast<ULONG>(number));
    return AtlReportError(GUID_NULL, vlr::forms::ErrorDescription(number).c_str(), IID__Collection, hr);
  }

  // The run time's own rule for keys: equal without regard to case.
  long Find(const std::string& key) const {
    vlr::forms::CollectionKeys keys;
    for (size_t i = 0; i < items_.size(); ++i) keys.Insert(i, items_[i].key);
    return keys.Find(key);
  }

  // A text is a key; anything else is a 1-based index.
  HRESULT Place(const VARIANT& where, size_t& at) const {
    CComVariant v;
    if (FAILED(VariantCopyInd(&v, &where))) return Raise(kTypeMismatch);
    if (v.vt == VT_BSTR) {
      const long k = Find(v.bstrVal ? to_utf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))) : "");
      if (k < 0) return Raise(vlr::forms::vbErrInvalidCall);
      at = static_cast<size_t>(k);
      return S_OK;
    }
    if (FAILED(v.ChangeType(VT_I4))) return Raise(kTypeMismatch);
    if (v.lVal < 1 || static_cast<size_t>(v.lVal) > items_.size()) return Raise(vlr::forms::vbErrSubscript);
    at = static_cast<size_t>(v.lVal - 1);
    return S_OK;
  }

  std::vector<Entry> items_;
};

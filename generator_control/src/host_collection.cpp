/*
 * Keeps an ordered list of values with optional keys and offers it through COM. Item, Remove and
 * the duplicate check in Add all go through Find, which turns a 1-based index or a key into a
 * 0-based position. Failed lookups and duplicate keys come back as results of the control
 * facility, so no exception is raised for them.
 */
#include "host_collection.h"

#include <algorithm>

#include "atl_enum.h"
#include "runtime.h"

namespace {

// An optional argument can be left out in three ways: a null pointer, an empty variant, or the
// "parameter not found" error value that automation callers pass.
bool Missing(const VARIANT* v) {
  return !v || v->vt == VT_EMPTY || (v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND);
}

// Folds only a to z; accented letters that differ in case remain different keys.
std::u16string Upper(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return s;
}

// Unwraps one level of reference, the form in which a caller's variant variable arrives.
const VARIANT* Deref(const VARIANT* v) {
  return v && v->vt == (VT_BYREF | VT_VARIANT) ? v->pvarVal : v;
}

}  // namespace

// A string is always a key: "2" looks for the key "2", not the second item. Anything else is
// converted to a number, so 2 gives position 1, while 0 or a number past the end gives -1. Items
// without a key are skipped in the key search.
long CHostCollection::Find(const VARIANT* index) const {
  index = Deref(index);
  if (!index) return -1;
  if (index->vt == VT_BSTR) {
    const std::u16string key = Upper(std::u16string(index->bstrVal ? index->bstrVal : u"", SysStringLen(index->bstrVal)));
    for (size_t i = 0; i < items_.size(); ++i)
      if (!items_[i].first.empty() && Upper(items_[i].first) == key) return static_cast<long>(i);
    return -1;
  }
  CComVariant n;
  if (FAILED(VariantChangeType(&n, const_cast<VARIANT*>(index), 0, VT_I4))) return -1;
  return n.lVal >= 1 && n.lVal <= static_cast<LONG>(items_.size()) ? n.lVal - 1 : -1;
}

HRESULT CHostCollection::Item(VARIANT* Index, VARIANT* pvarRet) {
  if (!pvarRet) return E_POINTER;
  VariantInit(pvarRet);
  const long at = Find(Index);
  if (at < 0) return static_cast<HRESULT>(0x800A0000u | static_cast<ULONG>(vlr::forms::vbErrSubscript));
  return VariantCopy(pvarRet, &items_[static_cast<size_t>(at)].second);
}

// The key is checked and the value copied before the list is touched, so a failed call leaves the
// collection unchanged.
HRESULT CHostCollection::Add(VARIANT* Item, VARIANT* Key, VARIANT* Before, VARIANT* After) {
  if (!Item) return E_POINTER;
  if (!Missing(Before) || !Missing(After)) return E_INVALIDARG;
  std::u16string key;
  if (!Missing(Key)) {
    CComVariant text;
    // A numeric key is stored as text: 5 becomes "5" and is later found only by a string index.
    HRESULT hr = VariantChangeType(&text, const_cast<VARIANT*>(Deref(Key)), 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    key.assign(text.bstrVal ? text.bstrVal : u"", SysStringLen(text.bstrVal));
    CComVariant probe(CComBSTR(key.c_str()));
    if (!key.empty() && Find(&probe) >= 0)
      return static_cast<HRESULT>(0x800A0000u | static_cast<ULONG>(vlr::forms::vbErrDuplicateKey));
  }
  CComVariant value;
  HRESULT hr = VariantCopy(&value, const_cast<VARIANT*>(Deref(Item)));
  if (FAILED(hr)) return hr;
  items_.emplace_back(std::move(key), std::move(value));
  return S_OK;
}

HRESULT CHostCollection::Count(LONG* pi) {
  if (!pi) return E_POINTER;
  *pi = static_cast<LONG>(items_.size());
  return S_OK;
}

HRESULT CHostCollection::Remove(VARIANT* Index) {
  const long at = Find(Index);
  if (at < 0) return static_cast<HRESULT>(0x800A0000u | static_cast<ULONG>(vlr::forms::vbErrSubscript));
  // Later items move down by one, so indexes a caller holds beyond this one no longer fit.
  items_.erase(items_.begin() + at);
  return S_OK;
}

HRESULT CHostCollection::_NewEnum(IUnknown** ppunk) {
  if (!ppunk) return E_POINTER;
  *ppunk = nullptr;
  std::vector<VARIANT> values;
  // These are shallow copies; the strings and objects still belong to items_, so they must not be
  // cleared here.
  for (auto& item : items_) values.push_back(item.second);
  CComObject<CComEnumVariant>* e = nullptr;
  HRESULT hr = CComObject<CComEnumVariant>::CreateInstance(&e);
  if (FAILED(hr)) return hr;
  // Holds the new object so that an early return releases it; Detach hands this reference to the
  // caller.
  CComPtr<IUnknown> keep(e->GetUnknown());
  hr = e->Init(values.data(), values.data() + values.size(), GetUnknown());
  if (FAILED(hr)) return hr;
  *ppunk = keep.Detach();
  return S_OK;
}

CComPtr<_Collection> CHostCollection::Create() {
  CComObject<CHostCollection>* c = nullptr;
  if (FAILED(CComObject<CHostCollection>::CreateInstance(&c))) return nullptr;
  CComPtr<IUnknown> keep(c->GetUnknown());
  return CComPtr<_Collection>::from(keep.get());
}

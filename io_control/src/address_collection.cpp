/*
 * Keeps an ordered list of values with optional keys and serves it as a COM collection whose
 * positions count from 1. Two parallel vectors hold it: keys_[i] belongs to items_[i] and is empty
 * for an element without a key, so Add and Remove have to change both at the same place. Add,
 * Remove and Item all find their element through Place, which turns a key or a position into a
 * zero-based index or raises an error.
 */
#include "address_collection.h"

#include "atl_enum.h"
#include "control_errors.h"

namespace {

// The forms run time's errors, as a control raises them.
constexpr HRESULT kErrInvalidCall = static_cast<HRESULT>(0x800A0005);  // 5
constexpr HRESULT kErrSubscript = static_cast<HRESULT>(0x800A0009);    // 9
constexpr HRESULT kErrDuplicateKey = static_cast<HRESULT>(0x800A01C9);  // 457
constexpr const char16_t* kSource = u"VelorinGenericIOLib.Vlr6261A";

// Tells whether an optional argument was passed. An omitted one arrives as null, as empty or as
// the error value DISP_E_PARAMNOTFOUND, possibly behind one by-reference variant.
bool Given(const VARIANT* v) {
  if (!v) return false;
  const VARIANT* d = v->vt == (VT_BYREF | VT_VARIANT) ? v->pvarVal : v;
  return d && d->vt != VT_EMPTY && !(d->vt == VT_ERROR && d->scode == DISP_E_PARAMNOTFOUND);
}

// Folds ASCII letters alone, so keys differing in the case of an accented letter stay distinct.
std::u16string Upper(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

}  // namespace

CComPtr<_VlrAddressCollection> CVlrAddressCollection::Make() {
  CComObject<CVlrAddressCollection>* p = nullptr;
  if (FAILED(CComObject<CVlrAddressCollection>::CreateInstance(&p))) return nullptr;
  return CComPtr<_VlrAddressCollection>(static_cast<_VlrAddressCollection*>(p));
}

// Writes at only on success.
HRESULT CVlrAddressCollection::Place(VARIANT* where, std::size_t& at) {
  CComVariant v;
  HRESULT hr = VariantCopyInd(&v, where);
  if (FAILED(hr)) return hr;
  // A string is taken as a key even if it looks like a number: "2" looks for the key "2", not for
  // the second element.
  if (v.vt == VT_BSTR) {
    const std::u16string key = Upper(std::u16string(v.bstrVal, SysStringLen(v.bstrVal)));
    for (std::size_t i = 0; i < keys_.size(); ++i)
      if (!key.empty() && keys_[i] == key) {
        at = i;
        return S_OK;
      }
    return vlr::ioctl::RaiseError(kErrInvalidCall, kSource, u"Invalid procedure call or argument");
  }
  if (FAILED(VariantChangeType(&v, &v, 0, VT_I4)))
    return vlr::ioctl::RaiseError(DISP_E_TYPEMISMATCH, kSource, u"Type mismatch");
  // With three elements 1 to 3 are valid and 3 gives index 2; 0 and 4 are refused.
  if (v.lVal < 1 || static_cast<std::size_t>(v.lVal) > items_.size())
    return vlr::ioctl::RaiseError(kErrSubscript, kSource, u"Subscript out of range");
  at = static_cast<std::size_t>(v.lVal - 1);
  return S_OK;
}

HRESULT CVlrAddressCollection::Add(VARIANT* Item, VARIANT* Key, VARIANT* Before, VARIANT* After) {
  if (!Item) return E_POINTER;
  if (Given(Before) && Given(After)) return vlr::ioctl::RaiseError(kErrInvalidCall, kSource, u"Invalid procedure call or argument");
  std::u16string key;
  if (Given(Key)) {
    CComVariant k;
    // A numeric key is stored as text, so key 5 is found again by "5", whereas the number 5 means
    // a position.
    if (FAILED(VariantChangeType(&k, Key, 0, VT_BSTR))) return vlr::ioctl::RaiseError(DISP_E_TYPEMISMATCH, kSource, u"Type mismatch");
    key = Upper(std::u16string(k.bstrVal, SysStringLen(k.bstrVal)));
    // An empty key counts as none, so it may be repeated.
    for (const std::u16string& existing : keys_)
      if (!key.empty() && existing == key)
        return vlr::ioctl::RaiseError(kErrDuplicateKey, kSource,
                                      u"This key is already associated with an element of this collection");
  }
  // Without a place the value goes to the end. Before 2 gives index 1; After 2 gives 1 and is then
  // raised to 2.
  std::size_t at = items_.size();
  HRESULT hr = S_OK;
  if (Given(Before) && FAILED(hr = Place(Before, at))) return hr;
  if (Given(After)) {
    if (FAILED(hr = Place(After, at))) return hr;
    ++at;
  }
  CComVariant value;
  // Copied before either vector is touched, so a failure here leaves them in step.
  if (FAILED(hr = VariantCopyInd(&value, Item))) return hr;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), value);
  keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(at), key);
  return S_OK;
}

HRESULT CVlrAddressCollection::Count(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = static_cast<LONG>(items_.size());
  return S_OK;
}

HRESULT CVlrAddressCollection::Remove(VARIANT* Index) {
  if (!Index) return E_POINTER;
  std::size_t at = 0;
  const HRESULT hr = Place(Index, at);
  if (FAILED(hr)) return hr;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(at));
  return S_OK;
}

HRESULT CVlrAddressCollection::Item(VARIANT* Index, VARIANT* pVal) {
  if (!Index || !pVal) return E_POINTER;
  // Initialised, not cleared: whatever pVal held is not released, and a failed lookup leaves it
  // empty.
  VariantInit(pVal);
  std::size_t at = 0;
  const HRESULT hr = Place(Index, at);
  if (FAILED(hr)) return hr;
  return VariantCopy(pVal, &items_[at]);
}

HRESULT CVlrAddressCollection::_NewEnum(IUnknown** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = nullptr;
  using Enum = CComObject<CComEnum<IEnumVARIANT, &IID_IEnumVARIANT, VARIANT, _Copy<VARIANT>>>;
  Enum* e = nullptr;
  HRESULT hr = Enum::CreateInstance(&e);
  if (FAILED(hr)) return hr;
  // Takes the first reference, so the enumerator is released if Init fails; Detach passes that
  // reference to the caller.
  CComPtr<IEnumVARIANT> keep(e);
  std::vector<VARIANT> raw(items_.begin(), items_.end());
  if (FAILED(hr = e->Init(raw.data(), raw.data() + raw.size(), nullptr))) return hr;
  *ppEnum = keep.Detach();
  return S_OK;
}

#pragma once
// Enumerators over a collection, with the platform's Next/Skip/Reset/Clone rules: Next answers
// S_FALSE with the count fetched when fewer items remain, and the count pointer may be null only
// when one item is asked for; Skip past the end stops at the end with S_FALSE.
//
// The items are either copied when the enumerator is made (Init) or shared with their owner
// (InitShared); clones share the items and hold the owner, so it lives as long as they do.
#include <memory>
#include <vector>

#include "atl_base.h"
#include "enum_cursor.h"
#include "interfaces.h"
#include "ocidl_connect.h"

template <class Base, const IID* piid, class T, class Copy>
class CComEnum : public CComObjectRootEx<CComMultiThreadModel>, public Base {
 public:
  using Items = typename vlr::com::EnumCursor<T, Copy>::Items;

  BEGIN_COM_MAP(CComEnum)
  COM_INTERFACE_ENTRY_IID(*piid, Base)
  END_COM_MAP()

  // Copies [first, last) with the copy policy; the enumerator releases its copies.
  HRESULT Init(const T* first, const T* last, IUnknown* owner) {
    const HRESULT hr = m_cursor.init(first, last);
    if (FAILED(hr)) return hr;
    m_owner = owner;
    return S_OK;
  }
  // Enumerates items owned elsewhere; owner (if any) is held while the enumerator lives.
  HRESULT InitShared(Items items, IUnknown* owner) {
    const HRESULT hr = m_cursor.init_shared(std::move(items));
    if (FAILED(hr)) return hr;
    m_owner = owner;
    return S_OK;
  }

  HRESULT Next(ULONG celt, T* rgelt, ULONG* pceltFetched) override {
    ObjectLock lock(*this);
    return m_cursor.next(celt, rgelt, pceltFetched);
  }
  HRESULT Skip(ULONG celt) override {
    ObjectLock lock(*this);
    return m_cursor.skip(celt);
  }
  HRESULT Reset() override {
    ObjectLock lock(*this);
    m_cursor.reset();
    return S_OK;
  }
  HRESULT Clone(Base** ppEnum) override {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    if (!m_cursor.ready()) return E_FAIL;
    CComObject<CComEnum>* copy = nullptr;
    HRESULT hr = CComObject<CComEnum>::CreateInstance(&copy);
    if (FAILED(hr)) return hr;
    CComPtr<Base> keep(copy);
    {
      ObjectLock lock(*this);
      copy->m_cursor = m_cursor;
      copy->m_owner = m_owner;
    }
    *ppEnum = keep.Detach();
    return S_OK;
  }

 private:
  vlr::com::EnumCursor<T, Copy> m_cursor;
  CComPtr<IUnknown> m_owner;
};

// Makes an enumerator over a copy of [first, last).
template <class Enum, class Base, class T>
HRESULT AtlCreateEnum(const T* first, const T* last, IUnknown* owner, Base** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = nullptr;
  CComObject<Enum>* e = nullptr;
  HRESULT hr = CComObject<Enum>::CreateInstance(&e);
  if (FAILED(hr)) return hr;
  CComPtr<Base> keep(e);
  hr = e->Init(first, last, owner);
  if (FAILED(hr)) return hr;
  *ppEnum = keep.Detach();
  return S_OK;
}

using CComEnumUnknown = CComEnum<IEnumUnknown, &IID_IEnumUnknown, IUnknown*, _CopyInterface<IUnknown>>;
using CComEnumConnections = CComEnum<IEnumConnections, &IID_IEnumConnections, CONNECTDATA, _Copy<CONNECTDATA>>;
using CComEnumConnectionPoints =
    CComEnum<IEnumConnectionPoints, &IID_IEnumConnectionPoints, IConnectionPoint*, _CopyInterface<IConnectionPoint>>;

#if __has_include("variant.h")
#include "variant.h"

template <>
struct _Copy<VARIANT> {
  static HRESULT copy(VARIANT* to, const VARIANT* from) {
    VariantInit(to);
    return VariantCopy(to, from);
  }
  static void destroy(VARIANT* p) { VariantClear(p); }
};

using CComEnumVariant = CComEnum<IEnumVARIANT, &IID_IEnumVARIANT, VARIANT, _Copy<VARIANT>>;
#endif

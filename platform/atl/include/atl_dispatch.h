#pragma once
// IDispatch for dual interfaces and for dispinterfaces an object implements, over the tables
// vlr_midl generates; class information; and event sinks that turn a source dispinterface's
// calls into a C++ handler's virtual calls.
#include <atomic>

#include "ocidl_connect.h"
#include "typeinfo.h"

namespace vlr::detail {
// The type information and the names of an IDispatch described by a generated table; objects
// and event sinks alike answer them from it.
template <class Base, const vlr::TypeDesc* Desc>
class TableTypeInfo : public Base {
 public:
  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    if (iTInfo != 0) return DISP_E_BADINDEX;
    return vlr::CreateTypeInfo(*Desc, ppTInfo);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return vlr::DispGetIDsOfNames(*Desc, rgszNames, cNames, rgDispId);
  }

 protected:
  ~TableTypeInfo() = default;
};

// IDispatch answered from a generated table. Derived says which object the table's thunks take
// (its dispatch_target()), the one thing the two kinds of implementation differ in.
template <class Base, const vlr::TypeDesc* Desc, class Derived>
class TableDispatch : public TableTypeInfo<Base, Desc> {
 public:
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return vlr::DispInvoke(*Desc, static_cast<Derived*>(this)->dispatch_target(), dispIdMember, wFlags,
                           pDispParams, pVarResult, pExcepInfo, puArgErr);
  }

 protected:
  ~TableDispatch() = default;
};
}  // namespace vlr::detail

// A class lists IDispatchImpl<CMyClass, IMyDual> among its bases; the interface map answers
// IDispatch with it. The table is the one generated for IMyDual.
template <class T, class I, const vlr::TypeDesc* Desc = vlr::TypeDescOf<I>::value>
class IDispatchImpl : public vlr::detail::TableDispatch<I, Desc, IDispatchImpl<T, I, Desc>> {
 public:
  void* dispatch_target() { return static_cast<void*>(static_cast<I*>(this)); }
};

// A class implementing a dispinterface lists IDispInterfaceImpl<CMyClass, DMyDispImpl> among
// its bases, where DMyDispImpl is the generated <dispinterface>Impl, and overrides its members:
// get_/put_ per property, one per method. The interface map answers the dispinterface and
// IDispatch with it; calls go through the dispinterface's generated table.
template <class T, class Impl, const vlr::TypeDesc* Desc = vlr::TypeDescOf<Impl>::value>
class IDispInterfaceImpl
    : public vlr::detail::TableDispatch<typename Impl::DispInterface, Desc, IDispInterfaceImpl<T, Impl, Desc>>,
      public Impl {
 public:
  // The table's thunks take the handler part of the implementation.
  void* dispatch_target() {
    typename Impl::Handler* h = static_cast<Impl*>(this);
    return static_cast<void*>(h);
  }

 protected:
  ~IDispInterfaceImpl() = default;
};

// IProvideClassInfo2 for the coclass whose generated description is `Coclass`
// (TypeDescOf_<coclass> in the generated tables).
template <const vlr::TypeDesc* Coclass>
class IProvideClassInfo2Impl : public IProvideClassInfo2 {
 public:
  HRESULT GetClassInfo(ITypeInfo** ppTI) override {
    if (!ppTI) return E_POINTER;
    return vlr::CreateTypeInfo(*Coclass, ppTI);
  }
  HRESULT GetGUID(DWORD dwGuidKind, GUID* pGUID) override {
    if (!pGUID) return E_POINTER;
    *pGUID = GUID_NULL;
    if (dwGuidKind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    for (USHORT i = 0; i < Coclass->cImpls; ++i) {
      const vlr::DispImplType& im = Coclass->impls[i];
      if ((im.flags & IMPLTYPEFLAG_FDEFAULT) && (im.flags & IMPLTYPEFLAG_FSOURCE) && im.type->guid) {
        *pGUID = *im.type->guid;
        return S_OK;
      }
    }
    return E_FAIL;  // the class fires no events
  }
};

// The sink side of a source dispinterface. A sink class derives from the generated handler
// (<dispinterface>Handler, which answers every event with S_OK) and from
// IDispEventImpl<CMySink, <dispinterface>Handler>, and overrides the events it wants. The sink
// answers QueryInterface for IUnknown, IDispatch and the dispinterface; its lifetime is its
// owner's, so Release never deletes it.
template <class T, class Handler, const vlr::TypeDesc* Desc = vlr::TypeDescOf<Handler>::value>
class IDispEventImpl : public vlr::detail::TableTypeInfo<IDispatch, Desc> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || (Desc->guid && riid == *Desc->guid)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }
  // References the event source still holds.
  ULONG SinkReferences() const { return refs_; }

  // Connects to the source's point for the dispinterface; one connection per sink.
  HRESULT DispEventAdvise(IUnknown* source) {
    if (!source) return E_POINTER;
    if (cookie_) return CONNECT_E_ADVISELIMIT;
    CComPtr<IConnectionPoint> cp;
    HRESULT hr = findPoint(source, &cp);
    if (FAILED(hr)) return hr;
    DWORD cookie = 0;
    hr = cp->Advise(static_cast<IDispatch*>(this), &cookie);
    if (SUCCEEDED(hr)) cookie_ = cookie;
    return hr;
  }
  // May be called from inside one of the sink's own events.
  HRESULT DispEventUnadvise(IUnknown* source) {
    if (!source) return E_POINTER;
    if (!cookie_) return CONNECT_E_NOCONNECTION;
    CComPtr<IConnectionPoint> cp;
    HRESULT hr = findPoint(source, &cp);
    if (FAILED(hr)) return hr;
    hr = cp->Unadvise(cookie_);
    if (SUCCEEDED(hr)) cookie_ = 0;
    return hr;
  }
  DWORD DispEventCookie() const { return cookie_; }

  // Events the handler's table does not list are ignored, as a sink must.
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!vlr::FindDispMember(*Desc, dispIdMember, INVOKE_FUNC)) return S_OK;
    Handler* h = static_cast<Handler*>(static_cast<T*>(this));
    return vlr::DispInvoke(*Desc, static_cast<void*>(h), dispIdMember, wFlags, pDispParams, pVarResult, pExcepInfo,
                           puArgErr);
  }

 protected:
  ~IDispEventImpl() = default;

 private:
  static HRESULT findPoint(IUnknown* source, IConnectionPoint** cp) {
    CComPtr<IConnectionPointContainer> cpc;
    HRESULT hr = source->QueryInterface(__uuidof(IConnectionPointContainer), reinterpret_cast<void**>(&cpc));
    if (FAILED(hr)) return hr;
    return cpc->FindConnectionPoint(*Desc->guid, cp);
  }
  std::atomic<ULONG> refs_{0};
  DWORD cookie_ = 0;
};

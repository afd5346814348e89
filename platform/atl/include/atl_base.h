#pragma once
// Objects of the class library: reference counting, the interface map, creation and aggregation.
//
// A class derives from CComObjectRootEx<ThreadModel> and its interfaces, lists them between
// BEGIN_COM_MAP and END_COM_MAP, and is instantiated through one of the object templates:
// CComObject (stand-alone), CComAggObject (inner object of an aggregate), CComPolyObject
// (either), CComObjectCached (class factories kept by the module), CComObjectGlobal (the one
// object of a singleton factory).
#include <atomic>
#include <limits>
#include <mutex>
#include <new>
#include <typeinfo>

#include "unknown.h"

#define VLR_ATL_HIDDEN __attribute__((visibility("hidden")))

// The lock count of the module this library is linked into. Every module links its own copy of
// the library, so the count is per module, as the platform's was.
VLR_ATL_HIDDEN LONG AtlModuleLock() noexcept;
VLR_ATL_HIDDEN LONG AtlModuleUnlock() noexcept;
VLR_ATL_HIDDEN LONG AtlModuleGetLockCount() noexcept;

// ---- thread models: counts are atomic in both; they differ in the object's own lock.

class CComFakeCriticalSection {
 public:
  void Lock() noexcept {}
  void Unlock() noexcept {}
};

class CComAutoCriticalSection {
 public:
  void Lock() { m_mutex.lock(); }
  void Unlock() { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

struct CComSingleThreadModel {
  using AutoCriticalSection = CComFakeCriticalSection;
  using ThreadModelNoCS = CComSingleThreadModel;
};

struct CComMultiThreadModelNoCS {
  using AutoCriticalSection = CComFakeCriticalSection;
  using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

struct CComMultiThreadModel {
  using AutoCriticalSection = CComAutoCriticalSection;
  using ThreadModelNoCS = CComMultiThreadModelNoCS;
};

using CComObjectThreadModel = CComSingleThreadModel;
using CComGlobalsThreadModel = CComMultiThreadModel;

// Holds an object's lock for a scope.
template <class T>
class CComCritSecLock {
 public:
  explicit CComCritSecLock(T& cs) : m_cs(cs) { m_cs.Lock(); }
  ~CComCritSecLock() { m_cs.Unlock(); }
  CComCritSecLock(const CComCritSecLock&) = delete;
  CComCritSecLock& operator=(const CComCritSecLock&) = delete;

 private:
  T& m_cs;
};

// ---- the interface map

// One row of a class's interface map. A row with `cast` hands out an interface of the object
// itself; a row with `func` computes the answer (aggregated inner objects, the GUID_NULL entry).
// A row without an IID is blind: it is asked for every IID not answered by an earlier row.
struct _ATL_INTMAP_ENTRY {
  const IID* piid;
  void* (*cast)(void* pThis);
  HRESULT (*func)(void* pThis, REFIID riid, void** ppv, DWORD_PTR dw);
  DWORD_PTR dw;
};

// Walks the map in declared order. IID_IUnknown answers the first row's interface, so that
// interface must be a plain one; it is the object's identity.
HRESULT AtlInternalQueryInterface(void* pThis, const _ATL_INTMAP_ENTRY* entries, REFIID iid, void** ppv);

// The GUID_NULL row answers the implementation object itself, without a reference.
HRESULT AtlGetThisEntry(void* pThis, REFIID riid, void** ppv, DWORD_PTR dw);

// An IID naming one implementation class, made from the class's type name, so the same class
// has the same IID in every module. GUID_NULL says only "some object"; this says which.
IID AtlMakeThisIid(const char* typeName) noexcept;
template <class T>
const IID& AtlThisIid() noexcept {
  static const IID iid = AtlMakeThisIid(typeid(T).name());
  return iid;
}

// Reaches the implementation object behind an interface when, and only when, it is a T: the
// query names the class, so an object of another class with its own GetThis row answers null.
template <class T>
T* AtlGetThis(IUnknown* p) noexcept {
  void* raw = nullptr;
  if (!p || FAILED(p->QueryInterface(AtlThisIid<T>(), &raw))) return nullptr;
  return static_cast<T*>(raw);
}

#define BEGIN_COM_MAP(x)                                                                    \
 public:                                                                                    \
  using _ComMapClass = x;                                                                   \
  HRESULT _InternalQueryInterface(REFIID iid, void** ppv) {                                 \
    return AtlInternalQueryInterface(static_cast<void*>(this), _GetEntries(), iid, ppv);    \
  }                                                                                         \
  IUnknown* GetUnknown() {                                                                  \
    return static_cast<IUnknown*>(_GetEntries()[0].cast(static_cast<void*>(this)));         \
  }                                                                                         \
  /* The outer object when aggregated, else the object's own identity. */                   \
  IUnknown* GetControllingUnknown() {                                                      \
    return this->m_pOuterUnknown ? this->m_pOuterUnknown : GetUnknown();                   \
  }                                                                                         \
  static const _ATL_INTMAP_ENTRY* _GetEntries() {                                           \
    static const _ATL_INTMAP_ENTRY _entries[] = {

#define VLR_ATL_CAST_ROW(iid, expr) \
  {&(iid), [](void* p) -> void* { return static_cast<void*>(expr); }, nullptr, 0},

#define COM_INTERFACE_ENTRY(I) VLR_ATL_CAST_ROW(__uuidof(I), static_cast<I*>(static_cast<_ComMapClass*>(p)))
#define COM_INTERFACE_ENTRY_IID(iid, I) VLR_ATL_CAST_ROW(iid, static_cast<I*>(static_cast<_ComMapClass*>(p)))
// I reached through the base I2, where I is inherited more than once.
#define COM_INTERFACE_ENTRY2(I, I2) \
  VLR_ATL_CAST_ROW(__uuidof(I), static_cast<I*>(static_cast<I2*>(static_cast<_ComMapClass*>(p))))
#define COM_INTERFACE_ENTRY2_IID(iid, I, I2) \
  VLR_ATL_CAST_ROW(iid, static_cast<I*>(static_cast<I2*>(static_cast<_ComMapClass*>(p))))

#define COM_INTERFACE_ENTRY_FUNC(iid, dw, func) {&(iid), nullptr, func, dw},
#define COM_INTERFACE_ENTRY_FUNC_BLIND(dw, func) {nullptr, nullptr, func, dw},

// GUID_NULL and the class's own IID answer the implementation object (see AtlGetThis).
#define COM_INTERFACE_ENTRY_GETTHIS()                          \
  {&GUID_NULL, nullptr, &AtlGetThisEntry, 0},                  \
  {&AtlThisIid<_ComMapClass>(), nullptr, &AtlGetThisEntry, 0},

// iid answered by an aggregated inner object; punk is the member holding its inner unknown.
#define COM_INTERFACE_ENTRY_AGGREGATE(iid, punk)                                       \
  {&(iid), nullptr,                                                                    \
   [](void* p, REFIID riid, void** ppv, DWORD_PTR) -> HRESULT {                        \
     IUnknown* inner = static_cast<_ComMapClass*>(p)->punk;                            \
     return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;                  \
   },                                                                                  \
   0},
#define COM_INTERFACE_ENTRY_AGGREGATE_BLIND(punk)                                      \
  {nullptr, nullptr,                                                                   \
   [](void* p, REFIID riid, void** ppv, DWORD_PTR) -> HRESULT {                        \
     IUnknown* inner = static_cast<_ComMapClass*>(p)->punk;                            \
     return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;                  \
   },                                                                                  \
   0},

// Continues with the map of a base class.
#define COM_INTERFACE_ENTRY_CHAIN(classname)                                                    \
  {nullptr, nullptr,                                                                            \
   [](void* p, REFIID riid, void** ppv, DWORD_PTR) -> HRESULT {                                 \
     return AtlInternalQueryInterface(                                                          \
         static_cast<void*>(static_cast<classname*>(static_cast<_ComMapClass*>(p))),            \
         classname::_GetEntries(), riid, ppv);                                                  \
   },                                                                                           \
   0},

// The object templates below supply IUnknown; the class's own code reaches it through these.
#define END_COM_MAP()                                              \
  {nullptr, nullptr, nullptr, 0}                                   \
  }                                                                \
  ;                                                                \
  return _entries;                                                 \
  }                                                                \
  virtual ULONG AddRef() override = 0;                             \
  virtual ULONG Release() override = 0;                            \
  virtual HRESULT QueryInterface(REFIID, void**) override = 0;     \
  template <class Q>                                               \
  HRESULT QueryInterface(Q** pp) {                                 \
    return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp)); \
  }

// ---- the object root

class CComObjectRootBase {
 public:
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
  void SetVoid(void*) {}
  void InternalFinalConstructAddRef() {}
  void InternalFinalConstructRelease() {}

  ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
  ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
  HRESULT OuterQueryInterface(REFIID iid, void** ppv) { return m_pOuterUnknown->QueryInterface(iid, ppv); }

  std::atomic<LONG> m_dwRef{0};
  IUnknown* m_pOuterUnknown = nullptr;  // set only while the object is aggregated
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
 public:
  using _ThreadModel = ThreadModel;
  using _CritSec = typename ThreadModel::AutoCriticalSection;
  using ObjectLock = CComCritSecLock<CComObjectRootEx>;

  ULONG InternalAddRef() { return static_cast<ULONG>(++m_dwRef); }
  ULONG InternalRelease() { return static_cast<ULONG>(--m_dwRef); }
  void Lock() { m_critsec.Lock(); }
  void Unlock() { m_critsec.Unlock(); }

 private:
  _CritSec m_critsec;
};

using CComObjectRoot = CComObjectRootEx<CComObjectThreadModel>;

// Keeps the object alive while FinalConstruct hands out and releases references to itself.
#define DECLARE_PROTECT_FINAL_CONSTRUCT()                  \
  void InternalFinalConstructAddRef() { InternalAddRef(); } \
  void InternalFinalConstructRelease() { InternalRelease(); }

namespace vlr::atl::detail {
// C++ exceptions never leave object creation.
template <class F>
HRESULT guarded(F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// A count far below zero, so a reference taken and dropped while the object is being destroyed
// never deletes it a second time.
inline constexpr LONG kDestroyingCount = -(std::numeric_limits<LONG>::max() / 2);

// Runs FinalConstruct under the class's protection; deletes the object when it fails.
template <class T>
HRESULT construct(T* p, void* pv) {
  p->SetVoid(pv);
  p->InternalFinalConstructAddRef();
  HRESULT hr = guarded([&] { return p->FinalConstruct(); });
  p->InternalFinalConstructRelease();
  return hr;
}
}  // namespace vlr::atl::detail

// ---- stand-alone object

template <class Base>
class CComObject : public Base {
 public:
  explicit CComObject(void* = nullptr) { AtlModuleLock(); }
  virtual ~CComObject() {
    this->m_dwRef = vlr::atl::detail::kDestroyingCount;
    this->FinalRelease();
    AtlModuleUnlock();
  }
  ULONG AddRef() override { return this->InternalAddRef(); }
  ULONG Release() override {
    const ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return this->_InternalQueryInterface(iid, ppv); }
  using Base::QueryInterface;

  // Creates an object with no references (FinalConstruct has run); the caller takes the first.
  static HRESULT CreateInstance(CComObject** pp) {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    CComObject* p = nullptr;
    HRESULT hr = vlr::atl::detail::guarded([&] {
      p = new CComObject();
      return S_OK;
    });
    if (FAILED(hr)) return hr;
    hr = vlr::atl::detail::construct(p, nullptr);
    if (FAILED(hr)) {
      delete p;
      return hr;
    }
    *pp = p;
    return hr;
  }
};

// An object whose references do not lock the module (objects the module itself keeps).
template <class Base>
class CComObjectNoLock : public Base {
 public:
  explicit CComObjectNoLock(void* = nullptr) {}
  virtual ~CComObjectNoLock() {
    this->m_dwRef = vlr::atl::detail::kDestroyingCount;
    this->FinalRelease();
  }
  ULONG AddRef() override { return this->InternalAddRef(); }
  ULONG Release() override {
    const ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return this->_InternalQueryInterface(iid, ppv); }
  using Base::QueryInterface;
};

// A class factory the module keeps: the module's own reference does not lock it, every other
// reference does.
template <class Base>
class CComObjectCached : public Base {
 public:
  explicit CComObjectCached(void* = nullptr) {}
  virtual ~CComObjectCached() {
    this->m_dwRef = vlr::atl::detail::kDestroyingCount;
    this->FinalRelease();
  }
  ULONG AddRef() override {
    const ULONG l = this->InternalAddRef();
    if (l == 2) AtlModuleLock();
    return l;
  }
  ULONG Release() override {
    const ULONG l = this->InternalRelease();
    if (l == 0)
      delete this;
    else if (l == 1)
      AtlModuleUnlock();
    return l;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return this->_InternalQueryInterface(iid, ppv); }
  using Base::QueryInterface;
};

// An object that lives exactly as long as its owner: references lock the module and never
// destroy it. FinalConstruct runs in the constructor; its result is kept for whoever asks.
template <class Base>
class CComObjectGlobal : public Base {
 public:
  explicit CComObjectGlobal(void* = nullptr) {
    m_hResFinalConstruct = vlr::atl::detail::guarded([&] { return this->FinalConstruct(); });
  }
  virtual ~CComObjectGlobal() { this->FinalRelease(); }
  ULONG AddRef() override { return static_cast<ULONG>(AtlModuleLock()); }
  ULONG Release() override { return static_cast<ULONG>(AtlModuleUnlock()); }
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return this->_InternalQueryInterface(iid, ppv); }
  using Base::QueryInterface;

  HRESULT m_hResFinalConstruct = S_OK;
};

// ---- aggregation

// The class inside an aggregate: its IUnknown is the outer object's.
template <class Base>
class CComContainedObject : public Base {
 public:
  explicit CComContainedObject(void* pv) { this->m_pOuterUnknown = static_cast<IUnknown*>(pv); }
  ULONG AddRef() override { return this->OuterAddRef(); }
  ULONG Release() override { return this->OuterRelease(); }
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return this->OuterQueryInterface(iid, ppv); }
  using Base::QueryInterface;
};

// The inner object of an aggregate. Its own IUnknown (the one handed to the outer object) keeps
// the count; every interface it hands out delegates to the outer object.
template <class contained>
class CComAggObject : public IUnknown,
                      public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS> {
 public:
  explicit CComAggObject(void* pv) : m_contained(pv) { AtlModuleLock(); }
  virtual ~CComAggObject() {
    this->m_dwRef = vlr::atl::detail::kDestroyingCount;
    FinalRelease();
    AtlModuleUnlock();
  }
  HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }
  void FinalRelease() { m_contained.FinalRelease(); }

  ULONG AddRef() override { return this->InternalAddRef(); }
  ULONG Release() override {
    const ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return m_contained._InternalQueryInterface(iid, ppv);
  }

  CComContainedObject<contained> m_contained;
};

// Aggregatable or stand-alone: without an outer object the object is its own outer one.
template <class contained>
class CComPolyObject : public IUnknown,
                       public CComObjectRootEx<typename contained::_ThreadModel::ThreadModelNoCS> {
 public:
  explicit CComPolyObject(void* pv)
      : m_contained(pv ? pv : static_cast<void*>(static_cast<IUnknown*>(this))) {
    AtlModuleLock();
  }
  virtual ~CComPolyObject() {
    this->m_dwRef = vlr::atl::detail::kDestroyingCount;
    FinalRelease();
    AtlModuleUnlock();
  }
  HRESULT FinalConstruct() {
    // A stand-alone object is its own outer one; hold it while the class's FinalConstruct
    // passes references around.
    this->InternalAddRef();
    const HRESULT hr = m_contained.FinalConstruct();
    this->InternalRelease();
    return hr;
  }
  void FinalRelease() { m_contained.FinalRelease(); }

  ULONG AddRef() override { return this->InternalAddRef(); }
  ULONG Release() override {
    const ULONG l = this->InternalRelease();
    if (l == 0) delete this;
    return l;
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return m_contained._InternalQueryInterface(iid, ppv);
  }

  CComContainedObject<contained> m_contained;
};

// ---- creators: how a class factory or a client makes an object

using _ATL_CREATORFUNC = HRESULT (*)(void* pv, REFIID riid, void** ppv);

// Makes a T1 (pv is the outer unknown or null), runs FinalConstruct and asks it for riid.
template <class T1>
class CComCreator {
 public:
  static HRESULT CreateInstance(void* pv, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    T1* p = nullptr;
    HRESULT hr = vlr::atl::detail::guarded([&] {
      p = new T1(pv);
      return S_OK;
    });
    if (FAILED(hr)) return hr;
    hr = vlr::atl::detail::construct(p, pv);
    if (SUCCEEDED(hr)) hr = p->QueryInterface(riid, ppv);
    if (FAILED(hr)) delete p;
    return hr;
  }
};

// T1 stand-alone, T2 when there is an outer object.
template <class T1, class T2>
class CComCreator2 {
 public:
  static HRESULT CreateInstance(void* pv, REFIID riid, void** ppv) {
    return pv == nullptr ? T1::CreateInstance(nullptr, riid, ppv) : T2::CreateInstance(pv, riid, ppv);
  }
};

template <HRESULT hr>
class CComFailCreator {
 public:
  static HRESULT CreateInstance(void*, REFIID, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    return hr;
  }
};

#define DECLARE_AGGREGATABLE(x) \
 public:                        \
  using _CreatorClass = CComCreator2<CComCreator<CComObject<x>>, CComCreator<CComAggObject<x>>>;
#define DECLARE_NOT_AGGREGATABLE(x) \
 public:                            \
  using _CreatorClass = CComCreator2<CComCreator<CComObject<x>>, CComFailCreator<CLASS_E_NOAGGREGATION>>;
#define DECLARE_ONLY_AGGREGATABLE(x) \
 public:                             \
  using _CreatorClass = CComCreator2<CComFailCreator<E_FAIL>, CComCreator<CComAggObject<x>>>;
#define DECLARE_POLY_AGGREGATABLE(x) \
 public:                             \
  using _CreatorClass = CComCreator<CComPolyObject<x>>;

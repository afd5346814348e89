// The test object the local server serves (and the benchmark drives in-process as well).
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "activation.h"
#include "atl_enum.h"
#include "errorinfo.h"
#include "ocidl_connect.h"
#include "test_object.h"
#include "variant.h"

namespace {

std::atomic<int> g_objects{0};
int g_waiting = 0;
QThread* g_main_thread = nullptr;

struct Member {
  const char16_t* name;
  DISPID id;
};
constexpr Member kMembers[] = {
    {u"Echo", kEcho},         {u"Value", kValue},     {u"Fail", kFail},
    {u"Child", kChild},       {u"Sum", kSum},         {u"IsMissing", kIsMissing},
    {u"IsOurs", kIsOurs},     {u"OnMainThread", kOnMainThread}, {u"ObjectCount", kObjectCount},
    {u"Wait", kWait},         {u"Waiting", kWaiting},           {u"Bump", kBump},
    {u"Fire", kFire},         {u"FireLater", kFireLater},       {u"SinkCount", kSinkCount},
};

bool same_name(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    if (up(*a) != up(*b)) return false;
  }
  return *a == *b;
}

class CTestObject;

// One of the test object's connection points: sinks of the interface iid.
class CTestPoint final : public IConnectionPoint {
 public:
  CTestPoint(IConnectionPointContainer* owner, REFIID iid) : owner_(owner), iid_(iid) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
      *ppv = static_cast<IConnectionPoint*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }
  HRESULT GetConnectionInterface(IID* iid) override {
    *iid = iid_;
    return S_OK;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** c) override {
    *c = owner_;
    owner_->AddRef();
    return S_OK;
  }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    CComPtr<IDispatch> events;
    if (!sink || FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&events))))
      return CONNECT_E_CANNOTCONNECT;
    *cookie = next_++;
    sinks_.emplace_back(*cookie, events);
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
      if (it->first == cookie) {
        sinks_.erase(it);
        return S_OK;
      }
    return CONNECT_E_NOCONNECTION;
  }
  HRESULT EnumConnections(IEnumConnections** e) override {
    std::vector<CONNECTDATA> data;
    for (const auto& [cookie, sink] : sinks_) data.push_back(CONNECTDATA{sink.get(), cookie});
    return AtlCreateEnum<CComEnumConnections>(data.data(), data.data() + data.size(), owner_, e);
  }

  // Calls ModeChanged(mode) on every sink; returns how many answered S_OK.
  LONG fire(LONG mode) {
    const auto sinks = sinks_;  // a sink may unadvise while it is called
    LONG took = 0;
    for (const auto& [cookie, sink] : sinks) {
      CComVariant arg(mode);
      DISPPARAMS dp{&arg, nullptr, 1, 0};
      if (sink->Invoke(kModeChanged, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr) == S_OK) ++took;
    }
    return took;
  }
  LONG count() const { return LONG(sinks_.size()); }
  void clear() { sinks_.clear(); }

 private:
  IConnectionPointContainer* owner_;
  IID iid_;
  std::vector<std::pair<DWORD, CComPtr<IDispatch>>> sinks_;
  DWORD next_ = 1;
};

class CTestObject final : public IDispatch, public IConnectionPointContainer {
 public:
  CTestObject() { ++g_objects; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    if (riid == IID_IConnectionPointContainer) {
      *ppv = static_cast<IConnectionPointContainer*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** e) override {
    IConnectionPoint* points[] = {&point_, &notices_};
    return AtlCreateEnum<CComEnumConnectionPoints>(points, points + 2, static_cast<IDispatch*>(this), e);
  }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
    *point = nullptr;
    if (riid == DIID_DispatchTestEvents)
      *point = &point_;
    else if (riid == DIID_DispatchTestNotices)
      *point = &notices_;
    else
      return CONNECT_E_NOCONNECTION;
    (*point)->AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      for (const Member& m : kMembers)
        if (same_name(names[i], m.name)) ids[i] = m.id;
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO* ex,
                 UINT* arg_err) override {
    auto want = [&](UINT n) { return dp->cArgs == n; };
    VARIANT scratch;
    VariantInit(&scratch);
    if (!result) result = &scratch;
    switch (id) {
      case kEcho:
        if (!want(1)) return DISP_E_BADPARAMCOUNT;
        return VariantCopyInd(result, &dp->rgvarg[0]);
      case kValue:
        if (flags & DISPATCH_PROPERTYPUT) {
          if (!want(1)) return DISP_E_BADPARAMCOUNT;
          return VariantCopyInd(&value_, &dp->rgvarg[0]);
        }
        return VariantCopy(result, &value_);
      case kFail: {
        CComPtr<ICreateErrorInfo> create;
        CreateErrorInfo(&create);
        create->SetSource(const_cast<LPOLESTR>(u"DispatchTestServer"));
        create->SetDescription(const_cast<LPOLESTR>(u"The test object was asked to fail"));
        CComPtr<IErrorInfo> info;
        create->QueryInterface(&info);
        SetErrorInfo(0, info);
        if (ex) {
          *ex = EXCEPINFO{};
          ex->wCode = 1001;
          ex->bstrSource = SysAllocString(u"DispatchTestServer");
          ex->bstrDescription = SysAllocString(u"The test object was asked to fail");
          ex->scode = E_INVALIDARG;
        }
        return DISP_E_EXCEPTION;
      }
      case kChild:
        result->vt = VT_DISPATCH;
        result->pdispVal = new CTestObject;
        return S_OK;
      case kSum: {
        if (!want(1)) return DISP_E_BADPARAMCOUNT;
        CComVariant doubles;
        const VARIANT& a = dp->rgvarg[0];
        if (!(a.vt & VT_ARRAY)) {
          if (arg_err) *arg_err = 0;
          return DISP_E_TYPEMISMATCH;
        }
        LONG lb = 0, ub = -1;
        SafeArrayGetLBound(a.parray, 1, &lb);
        SafeArrayGetUBound(a.parray, 1, &ub);
        double sum = 0;
        for (LONG i = lb; i <= ub; ++i) {
          CComVariant e;
          VARTYPE vt = a.vt & VT_TYPEMASK;
          if (vt == VT_VARIANT) {
            SafeArrayGetElement(a.parray, &i, &e);
          } else {
            e.vt = vt;
            SafeArrayGetElement(a.parray, &i, &e.llVal);
          }
          if (FAILED(e.ChangeType(VT_R8))) return DISP_E_TYPEMISMATCH;
          sum += e.dblVal;
        }
        result->vt = VT_R8;
        result->dblVal = sum;
        return S_OK;
      }
      case kIsMissing:
        if (!want(1)) return DISP_E_BADPARAMCOUNT;
        result->vt = VT_BOOL;
        result->boolVal = dp->rgvarg[0].vt == VT_ERROR && dp->rgvarg[0].scode == DISP_E_PARAMNOTFOUND ? VARIANT_TRUE
                                                                                                       : VARIANT_FALSE;
        return S_OK;
      case kIsOurs: {
        if (!want(1)) return DISP_E_BADPARAMCOUNT;
        const VARIANT& a = dp->rgvarg[0];
        const bool ours = a.vt == VT_DISPATCH && a.pdispVal && dynamic_cast<CTestObject*>(a.pdispVal);
        result->vt = VT_BOOL;
        result->boolVal = ours ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      }
      case kOnMainThread:
        result->vt = VT_BOOL;
        result->boolVal = QThread::currentThread() == g_main_thread ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      case kObjectCount:
        result->vt = VT_I4;
        result->lVal = g_objects;
        return S_OK;
      case kWait: {
        if (!want(1)) return DISP_E_BADPARAMCOUNT;
        CComVariant ms;
        if (FAILED(ms.ChangeType(VT_I4, &dp->rgvarg[0]))) return DISP_E_TYPEMISMATCH;
        QEventLoop loop;
        QTimer::singleShot(ms.lVal, &loop, &QEventLoop::quit);
        ++g_waiting;
        loop.exec();
        --g_waiting;
        return S_OK;
      }
      case kBump: {
        // Numbers grow by one, Booleans flip, strings get a "!", arrays of doubles double each
        // element, objects become a new test object, and a VARIANT becomes the string "bumped".
        LONG changed = 0;
        for (UINT i = 0; i < dp->cArgs; ++i) {
          VARIANT& a = dp->rgvarg[i];
          if (!(a.vt & VT_BYREF)) continue;
          ++changed;
          switch (a.vt & ~VT_BYREF) {
            case VT_I2: ++*a.piVal; break;
            case VT_UI1: ++*a.pbVal; break;
            case VT_I4: ++*a.plVal; break;
            case VT_I8: ++*a.pllVal; break;
            case VT_R4: *a.pfltVal += 1; break;
            case VT_R8: *a.pdblVal += 1; break;
            case VT_DATE: *a.pdate += 1; break;
            case VT_CY: a.pcyVal->int64 += 10000; break;
            case VT_BOOL: *a.pboolVal = *a.pboolVal ? VARIANT_FALSE : VARIANT_TRUE; break;
            case VT_BSTR: {
              std::u16string text(*a.pbstrVal, SysStringLen(*a.pbstrVal));
              SysFreeString(*a.pbstrVal);
              *a.pbstrVal = SysAllocStringLen((text + u"!").c_str(), static_cast<UINT>(text.size() + 1));
              break;
            }
            case VT_ARRAY | VT_R8: {
              double* data = nullptr;
              SafeArrayAccessData(*a.pparray, reinterpret_cast<void**>(&data));
              for (ULONG k = 0; k < (*a.pparray)->rgsabound[0].cElements; ++k) data[k] *= 2;
              SafeArrayUnaccessData(*a.pparray);
              break;
            }
            case VT_DISPATCH:
              if (*a.ppdispVal) (*a.ppdispVal)->Release();
              *a.ppdispVal = new CTestObject;
              break;
            case VT_VARIANT:
              VariantClear(a.pvarVal);
              a.pvarVal->vt = VT_BSTR;
              a.pvarVal->bstrVal = SysAllocString(u"bumped");
              break;
            default:
              --changed;
          }
        }
        result->vt = VT_I4;
        result->lVal = changed;
        return S_OK;
      }
      case kFire: {
        if (!want(1)) return DISP_E_BADPARAMCOUNT;
        CComVariant mode;
        if (FAILED(mode.ChangeType(VT_I4, &dp->rgvarg[0]))) return DISP_E_TYPEMISMATCH;
        result->vt = VT_I4;
        result->lVal = point_.fire(mode.lVal);
        return S_OK;
      }
      case kFireLater: {
        if (!want(2)) return DISP_E_BADPARAMCOUNT;
        CComVariant mode, ms;
        if (FAILED(mode.ChangeType(VT_I4, &dp->rgvarg[1])) || FAILED(ms.ChangeType(VT_I4, &dp->rgvarg[0])))
          return DISP_E_TYPEMISMATCH;
        AddRef();  // the timer holds the object until it fires
        QTimer::singleShot(ms.lVal, QCoreApplication::instance(), [this, m = mode.lVal] {
          point_.fire(m);
          Release();
        });
        return S_OK;
      }
      case kSinkCount:
        result->vt = VT_I4;
        result->lVal = point_.count();
        return S_OK;
      case kWaiting:
        result->vt = VT_I4;
        result->lVal = g_waiting;
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  ~CTestObject() { --g_objects; }
  std::atomic<ULONG> refs_{1};
  CComVariant value_;
  CTestPoint point_{this, DIID_DispatchTestEvents};
  CTestPoint notices_{this, DIID_DispatchTestNotices};
};

}  // namespace

IDispatch* NewDispatchTestObject() { return new CTestObject; }
void SetDispatchTestMainThread(QThread* thread) { g_main_thread = thread; }

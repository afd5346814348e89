// The tests' local server: registers one class object and serves it until its last object is
// released. "--exit-at-once" ends before registering, as a broken server would.
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "activation.h"
#include "errorinfo.h"
#include "local_server.h"
#include "test_object.h"
#include "variant.h"

namespace {

std::atomic<int> g_objects{0};
QThread* g_main_thread = nullptr;

struct Member {
  const char16_t* name;
  DISPID id;
};
constexpr Member kMembers[] = {
    {u"Echo", kEcho},         {u"Value", kValue},     {u"Fail", kFail},
    {u"Child", kChild},       {u"Sum", kSum},         {u"IsMissing", kIsMissing},
    {u"IsOurs", kIsOurs},     {u"OnMainThread", kOnMainThread}, {u"ObjectCount", kObjectCount},
};

bool same_name(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
    if (up(*a) != up(*b)) return false;
  }
  return *a == *b;
}

class CTestObject final : public IDispatch {
 public:
  CTestObject() { ++g_objects; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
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
          return value_.Copy(&dp->rgvarg[0]);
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
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  ~CTestObject() {
    // The server's work is done when nobody holds any of its objects.
    if (--g_objects == 0) QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                                    Qt::QueuedConnection);
  }
  std::atomic<ULONG> refs_{1};
  CComVariant value_;
};

class CFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }  // lives as long as main
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    CComPtr<IDispatch> object;
    object.Attach(new CTestObject);
    return object->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  g_main_thread = QThread::currentThread();
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--exit-at-once") == 0) return 3;
  CoInitialize(nullptr);
  CFactory factory;
  DWORD cookie = 0;
  const HRESULT hr = CoRegisterClassObject(CLSID_DispatchTestObject, &factory, CLSCTX_LOCAL_SERVER,
                                           REGCLS_MULTIPLEUSE, &cookie);
  if (FAILED(hr)) {
    std::fprintf(stderr, "vlr_dispatch_server: CoRegisterClassObject failed, 0x%08X\n", static_cast<unsigned>(hr));
    CoUninitialize();
    return 2;
  }
  const int rc = app.exec();
  CoRevokeClassObject(cookie);
  CoUninitialize();
  return rc;
}

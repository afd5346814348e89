// The tests' local server: registers one class object and serves it until no client holds any
// of its objects. "--exit-at-once" ends before registering, as a broken server would.
#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstring>

#include "activation.h"
#include "local_server.h"
#include "test_object.h"

namespace {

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
    object.Attach(NewDispatchTestObject());
    return object->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  SetDispatchTestMainThread(QThread::currentThread());
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--exit-at-once") == 0) return 3;
  CoInitialize(nullptr);
  // The server's work is done when no client holds any of its objects.
  vlr::com::SetServerProcessReleasedHandler(
      [] { QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection); });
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

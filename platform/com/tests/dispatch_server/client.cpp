// A second client of the test server, run by the tests as a separate process: creates an object
// and two children, says "ready <the server's object count>" on stdout, then calls Wait(ms) on
// the first child and ends. The tests kill it in the middle of that call. With "release" it lets go
// of the three objects instead and ends at once.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "activation.h"
#include "test_object.h"
#include "variant.h"

namespace {
HRESULT invoke(IDispatch* d, DISPID id, WORD flags, VARIANT* args, UINT count, VARIANT* result) {
  DISPPARAMS dp{args, nullptr, count, 0};
  return d->Invoke(id, IID_NULL, 0, flags, &dp, result, nullptr, nullptr);
}
}  // namespace

int main(int argc, char** argv) {
  const bool release = argc > 1 && std::string(argv[1]) == "release";
  const long wait_ms = argc > 1 && !release ? std::strtol(argv[1], nullptr, 10) : 30000;
  CoInitialize(nullptr);
  CComPtr<IDispatch> object;
  if (FAILED(CoCreateInstance(CLSID_DispatchTestObject, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&object))))
    return 2;
  CComVariant first, second;
  if (FAILED(invoke(object, kChild, DISPATCH_PROPERTYGET, nullptr, 0, &first)) ||
      FAILED(invoke(object, kChild, DISPATCH_PROPERTYGET, nullptr, 0, &second)))
    return 3;
  CComVariant count;
  invoke(object, kObjectCount, DISPATCH_PROPERTYGET, nullptr, 0, &count);
  std::printf("ready %d\n", int(count.lVal));
  std::fflush(stdout);
  if (release) {
    // Lets go of everything and ends at once, as a script's last lines do.
    VariantClear(&first);
    VariantClear(&second);
    object.Release();
    return 0;
  }
  CComVariant ms(static_cast<LONG>(wait_ms)), result;
  const HRESULT hr = invoke(first.pdispVal, kWait, DISPATCH_METHOD, &ms, 1, &result);
  CoUninitialize();
  if (FAILED(hr)) std::fprintf(stderr, "Wait failed %08X\n", unsigned(hr));
  return SUCCEEDED(hr) ? 0 : 4;
}

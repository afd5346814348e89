// The control's module: its object map, the four entry points, and at its end the release of
// what the threads that hosted its controls still hold.
#include "arb_control.h"
#include "main_page.h"
#include "quest_page.h"
#include "status_page.h"
#include "thread_state.h"

namespace {

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_vlr81470Arb, Cvlr81470Arb)
OBJECT_ENTRY(CLSID_Vlr81470MainPP, CVlr81470MainPP)
OBJECT_ENTRY(CLSID_Vlr81470StatusPP, CVlr81470StatusPP)
OBJECT_ENTRY(CLSID_Vlr81470QuestPP, CVlr81470QuestPP)
END_OBJECT_MAP()

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    _Module.SetTypeLibRegistrar(RegisterTypeLib_Vlr81470Lib);
    return SUCCEEDED(_Module.Init(ObjectMap, instance, &LIBID_Vlr81470Lib, nullptr)) ? TRUE : FALSE;
  }
  if (reason == DLL_PROCESS_DETACH) {
    ReleaseAllThreadStates();
    _Module.Term();
  }
  return TRUE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return _Module.DllCanUnloadNow(); }

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return _Module.GetClassObject(rclsid, riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() { return _Module.RegisterServer(TRUE); }

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return _Module.UnregisterServer(TRUE);
}

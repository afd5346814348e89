// The module: one class object, its registry script, its category entry and the four server
// entry points.
#include "VlrDiscoveryResTW_disp.h"
#include "chinese_traditional_resources.h"
#include "resource_category.h"

namespace {

// Registrar script for the class, run by both registering and unregistering. ForceRemove clears
// the class's own key before writing it, so nothing old lingers below; NoRemove on CLSID keeps the
// root shared by every COM class when this one is taken out. %MODULE% is replaced with the
// module's path.
constexpr const char* kClassScript = R"(
HKCR
{
  VlrDiscoveryResTW.ChineseTraditionalResources.1 = s 'VlrDiscoveryChineseTraditionalResources Class'
  {
    CLSID = s '{FEB93AF0-714B-11D4-98C5-080009C12B46}'
  }
  VlrDiscoveryResTW.ChineseTraditionalResources = s 'VlrDiscoveryChineseTraditionalResources Class'
  {
    CLSID = s '{FEB93AF0-714B-11D4-98C5-080009C12B46}'
    CurVer = s 'VlrDiscoveryResTW.ChineseTraditionalResources.1'
  }
  NoRemove CLSID
  {
    ForceRemove {FEB93AF0-714B-11D4-98C5-080009C12B46} = s 'VlrDiscoveryChineseTraditionalResources Class'
    {
      ProgID = s 'VlrDiscoveryResTW.ChineseTraditionalResources.1'
      VersionIndependentProgID = s 'VlrDiscoveryResTW.ChineseTraditionalResources'
      'Programmable'
      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }
      'TypeLib' = s '{9BE5A32D-7149-11D4-98C5-080009C12B46}'
    }
  }
})";

// The 101 must equal the number in the class's DECLARE_REGISTRY_RESOURCEID, which is how the class
// names its script; the zero entry ends the table.
const _ATL_REGSCRIPT_ENTRY kScripts[] = {{101, kClassScript}, {0, nullptr}};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_VlrDiscoveryChineseTraditionalResources, CVlrDiscoveryChineseTraditionalResources)
END_OBJECT_MAP()

CComPtr<ICatRegister> CategoriesManager() {
  // A failure to create the manager comes back as null, which the category functions turn into
  // SELFREG_E_CLASS, so neither caller checks for it.
  CComPtr<ICatRegister> categories;
  if (FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                              reinterpret_cast<void**>(&categories))))
    return nullptr;
  return categories;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    _Module.SetTypeLibRegistrar(RegisterTypeLib_VLRDISCOVERYRESTWLib);
    // Answering FALSE on attach reports that the module could not start.
    return SUCCEEDED(_Module.Init(ObjectMap, instance, &LIBID_VLRDISCOVERYRESTWLib, kScripts)) ? TRUE : FALSE;
  }
  if (reason == DLL_PROCESS_DETACH) _Module.Term();
  return TRUE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return _Module.DllCanUnloadNow(); }

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return _Module.GetClassObject(rclsid, riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  // TRUE includes the type library. The category entry comes second, so a failure here leaves the
  // category untouched.
  const HRESULT hr = _Module.RegisterServer(TRUE);
  if (FAILED(hr)) return hr;
  // The temporary smart pointer lives until the whole return expression is done, so the raw
  // pointer stays valid during the call.
  return RegisterResourceCategory(CategoriesManager(), CLSID_VlrDiscoveryChineseTraditionalResources);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  // The keys and type library go first; if that fails, the class keeps its category entry.
  const HRESULT hr = _Module.UnregisterServer(TRUE);
  if (FAILED(hr)) return hr;
  return UnregisterResourceCategory(CategoriesManager(), CLSID_VlrDiscoveryChineseTraditionalResources);
}

#include "activation.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "activation_internal.h"
#include "comcat.h"
#include "codepage.h"
#include "module_loader.h"
#include "taskmem.h"

namespace fs = std::filesystem;
using namespace vlr::com;

namespace {

// ---- initialisation count ----

struct ThreadInit {
  ULONG count = 0;
  DWORD model = 0;  // COINIT_APARTMENTTHREADED or COINIT_MULTITHREADED
};
thread_local ThreadInit t_init;

std::mutex g_init_lock;
ULONG g_init_total = 0;
ULONG g_multithreaded_threads = 0;

bool initialised() {
  if (t_init.count > 0) return true;
  std::lock_guard g(g_init_lock);
  return g_multithreaded_threads > 0;  // the implicit multithreaded apartment
}

// ---- modules loaded for their classes ----

using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();

struct Servers {
  std::recursive_mutex lock;
  std::map<std::string, HMODULE> by_path;  // canonical path -> the one reference we hold
};
Servers& servers() {
  static Servers* s = new Servers;  // outlives static destructors that may still free modules
  return *s;
}

void unload_all_servers() {
  Servers& s = servers();
  std::lock_guard g(s.lock);
  auto held = std::move(s.by_path);
  s.by_path.clear();
  for (auto& [path, h] : held) FreeLibrary(h);
}

// The folders a module may be loaded from: where the build put it, and where the runtime itself
// was installed.
}  // namespace

bool vlr::com::path_in_suite_folders(const fs::path& canonical) {
  std::vector<fs::path> roots;
  std::error_code ec;
  auto add = [&](const fs::path& p) {
    if (p.empty()) return;
    const fs::path c = fs::weakly_canonical(p, ec);
    if (!ec) roots.push_back(c);
  };
#ifdef VLR_BUILD_BIN_DIR
  add(VLR_BUILD_BIN_DIR);
#endif
  add(fs::path(VlrModuleFileName(VlrModuleFromAddress(reinterpret_cast<const void*>(&CoInitializeEx))))
          .parent_path());
  for (const fs::path& root : roots) {
    auto [r, c] = std::mismatch(root.begin(), root.end(), canonical.begin(), canonical.end());
    if (r == root.end() && c != canonical.end()) return true;
  }
  return false;
}

namespace {

HRESULT load_server(const std::u16string& registered, HMODULE& out) {
  const fs::path given(to_utf8(registered));
  if (!given.is_absolute()) return CO_E_DLLNOTFOUND;
  std::error_code ec;
  const fs::path path = fs::canonical(given, ec);
  if (ec || !fs::is_regular_file(path, ec)) return CO_E_DLLNOTFOUND;
  if (!path_in_suite_folders(path)) return CO_E_DLLNOTFOUND;

  Servers& s = servers();
  std::lock_guard g(s.lock);
  auto it = s.by_path.find(path.string());
  if (it != s.by_path.end()) {
    if (VlrIsModule(it->second)) {
      out = it->second;
      return S_OK;
    }
    s.by_path.erase(it);  // terminated behind our back; load it afresh
  }
  HMODULE h = LoadLibrary(path.string());
  if (!h) return GetLastError() == static_cast<DWORD>(ERROR_MOD_NOT_FOUND) ? CO_E_DLLNOTFOUND : CO_E_ERRORINDLL;
  s.by_path.emplace(path.string(), h);
  out = h;
  return S_OK;
}

bool names_this_computer(const COSERVERINFO* info) {
  if (!info || !info->pwszName || !info->pwszName[0]) return true;
  std::string name = to_utf8(info->pwszName);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string self = host;
  for (char& c : self) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == self || name == "localhost" || name == "127.0.0.1";
}

HRESULT builtin_class_object(REFCLSID clsid, REFIID riid, void** ppv, bool& served) {
  struct Builtin {
    CLSID clsid;
    HRESULT (*get)(REFIID, void**);
  };
  static const Builtin builtins[] = {
      {CLSID_StdComponentCategoriesMgr, &ComponentCategoriesClassObject},
  };
  for (const Builtin& b : builtins) {
    if (b.clsid == clsid) {
      served = true;
      return b.get(riid, ppv);
    }
  }
  served = false;
  return S_OK;
}

}  // namespace

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  constexpr DWORD known = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
  if (pvReserved || (dwCoInit & ~known)) return E_INVALIDARG;
  const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
  if (t_init.count > 0 && t_init.model != model) return RPC_E_CHANGED_MODE;
  std::lock_guard g(g_init_lock);
  ++g_init_total;
  if (t_init.count++ > 0) return S_FALSE;
  t_init.model = model;
  if (model == COINIT_MULTITHREADED) ++g_multithreaded_threads;
  return S_OK;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (t_init.count == 0) return;
  bool last = false;
  {
    std::lock_guard g(g_init_lock);
    if (--t_init.count == 0 && t_init.model == COINIT_MULTITHREADED) --g_multithreaded_threads;
    last = --g_init_total == 0;
  }
  if (last) unload_all_servers();
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!initialised()) return CO_E_NOTINITIALIZED;
  // There is no remote activation: every other computer answers as an unreachable server does.
  if (!names_this_computer(pServerInfo)) return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);

  if (dwClsContext & CLSCTX_INPROC_SERVER) {
    bool served = false;
    const HRESULT hr = builtin_class_object(rclsid, riid, ppv, served);
    if (served) return hr;
  }

  // A class object this program registered itself is found without the registry.
  if (dwClsContext & CLSCTX_LOCAL_SERVER) {
    HRESULT hr = S_OK;
    if (LocalClassObjectHere(rclsid, riid, ppv, hr)) return hr;
  }

  const std::u16string clsid_key = u"CLSID\\" + guid_key(rclsid);
  switch (key_exists(HKEY_CLASSES_ROOT, clsid_key)) {
    case RegRead::found:
      break;
    case RegRead::missing:
      return REGDB_E_CLASSNOTREG;
    case RegRead::unreadable:
      return REGDB_E_READREGDB;
  }
  // An in-process server is preferred where the context allows both kinds.
  std::u16string module;
  if (dwClsContext & CLSCTX_INPROC_SERVER) {
    if (read_string(HKEY_CLASSES_ROOT, clsid_key + u"\\InprocServer32", nullptr, module) == RegRead::unreadable)
      return REGDB_E_READREGDB;
  }
  if (module.empty()) {
    std::u16string command;
    if (dwClsContext & CLSCTX_LOCAL_SERVER) {
      switch (read_string(HKEY_CLASSES_ROOT, clsid_key + u"\\LocalServer32", nullptr, command)) {
        case RegRead::found:
          if (!command.empty()) return LocalServerClassObject(rclsid, command, riid, ppv);
          break;
        case RegRead::missing:
          break;
        case RegRead::unreadable:
          return REGDB_E_READREGDB;
      }
    }
    return REGDB_E_CLASSNOTREG;
  }

  HMODULE h = nullptr;
  if (HRESULT hr = load_server(module, h); FAILED(hr)) return hr;
  auto get = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(h, "DllGetClassObject"));
  if (!get) return CO_E_ERRORINDLL;
  return get(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  CComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(pUnkOuter, riid, ppv);
}

HRESULT CoCreateInstanceEx(REFCLSID rclsid, IUnknown* punkOuter, DWORD dwClsCtx, COSERVERINFO* pServerInfo,
                           DWORD dwCount, MULTI_QI* pResults) {
  if (dwCount == 0 || !pResults) return E_INVALIDARG;
  for (DWORD i = 0; i < dwCount; ++i) {
    if (!pResults[i].pIID) return E_INVALIDARG;
    pResults[i].pItf = nullptr;
    pResults[i].hr = E_NOINTERFACE;
  }
  HRESULT hr = S_OK;
  CComPtr<IUnknown> object;
  if (!names_this_computer(pServerInfo)) {
    hr = initialised() ? HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) : CO_E_NOTINITIALIZED;
  } else {
    CComPtr<IClassFactory> factory;
    hr = CoGetClassObject(rclsid, dwClsCtx, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr)) hr = factory->CreateInstance(punkOuter, IID_IUnknown, reinterpret_cast<void**>(&object));
  }
  if (FAILED(hr)) {
    for (DWORD i = 0; i < dwCount; ++i) pResults[i].hr = hr;
    return hr;
  }
  DWORD got = 0;
  for (DWORD i = 0; i < dwCount; ++i) {
    pResults[i].hr = object->QueryInterface(*pResults[i].pIID, reinterpret_cast<void**>(&pResults[i].pItf));
    if (SUCCEEDED(pResults[i].hr)) ++got;
  }
  if (got == dwCount) return S_OK;
  return got ? CO_S_NOTALLINTERFACES : E_NOINTERFACE;
}

void CoFreeUnusedLibraries() {
  Servers& s = servers();
  std::lock_guard g(s.lock);
  for (auto it = s.by_path.begin(); it != s.by_path.end();) {
    // A module without DllCanUnloadNow stays until the last CoUninitialize.
    auto can = reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(it->second, "DllCanUnloadNow"));
    if (can && can() == S_OK) {
      const HMODULE h = it->second;
      it = s.by_path.erase(it);
      FreeLibrary(h);
    } else {
      ++it;
    }
  }
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (!lpszProgID || !lpclsid) return E_INVALIDARG;
  const std::u16string progid = lpszProgID;
  // A backslash would reach another key than the ProgID's own.
  if (progid.empty() || progid.find(u'\\') != std::u16string::npos) return CO_E_CLASSSTRING;

  auto clsid_of = [&](const std::u16string& name, CLSID& out) -> HRESULT {
    std::u16string text;
    switch (read_string(HKEY_CLASSES_ROOT, name + u"\\CLSID", nullptr, text)) {
      case RegRead::found:
        return SUCCEEDED(IIDFromString(text.c_str(), &out)) ? S_OK : CO_E_CLASSSTRING;
      case RegRead::missing:
        return CO_E_CLASSSTRING;
      case RegRead::unreadable:
        return REGDB_E_READREGDB;
    }
    return CO_E_CLASSSTRING;
  };

  std::u16string current;
  switch (read_string(HKEY_CLASSES_ROOT, progid + u"\\CurVer", nullptr, current)) {
    case RegRead::found:
      if (!current.empty() && current.find(u'\\') == std::u16string::npos) {
        CLSID found{};
        const HRESULT hr = clsid_of(current, found);
        if (hr == REGDB_E_READREGDB) return hr;
        if (SUCCEEDED(hr)) {
          *lpclsid = found;
          return S_OK;
        }
      }
      break;
    case RegRead::missing:
      break;
    case RegRead::unreadable:
      return REGDB_E_READREGDB;
  }
  CLSID found{};
  const HRESULT hr = clsid_of(progid, found);
  if (SUCCEEDED(hr)) *lpclsid = found;
  return hr;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
  if (!lplpszProgID) return E_INVALIDARG;
  *lplpszProgID = nullptr;
  std::u16string progid;
  switch (read_string(HKEY_CLASSES_ROOT, u"CLSID\\" + guid_key(clsid) + u"\\ProgID", nullptr, progid)) {
    case RegRead::found:
      break;
    case RegRead::missing:
      return REGDB_E_CLASSNOTREG;
    case RegRead::unreadable:
      return REGDB_E_READREGDB;
  }
  if (progid.empty()) return REGDB_E_CLASSNOTREG;
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((progid.size() + 1) * sizeof(OLECHAR)));
  if (!out) return E_OUTOFMEMORY;
  std::memcpy(out, progid.c_str(), (progid.size() + 1) * sizeof(OLECHAR));
  *lplpszProgID = out;
  return S_OK;
}

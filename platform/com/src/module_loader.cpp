#include "module_loader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "codepage.h"
#include "hresult.h"

namespace {

using DllMainFn = BOOL (*)(HINSTANCE, DWORD, LPVOID);

struct Module {
  void* dl = nullptr;     // dlopen handle; the program and linked libraries are never closed
  std::string path;       // absolute
  ULONG refs = 0;
  bool owned = false;     // opened by LoadLibrary, so FreeLibrary may close it
  DllMainFn main = nullptr;
};

struct Table {
  // Recursive: a module's DllMain may itself load or free modules, as the platform allows.
  std::recursive_mutex lock;
  std::map<ULONG, Module> modules;
  std::vector<ULONG> load_order;
  ULONG next_id = 0x100;
};

Table& table() {
  // Never destroyed: modules may still be freed from other static destructors at exit.
  static Table* t = new Table;
  return *t;
}

HMODULE to_handle(ULONG id) { return reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(id)); }
ULONG to_id(HMODULE h) { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(h)); }

Module* find(Table& t, HMODULE h) {
  auto it = t.modules.find(to_id(h));
  return it == t.modules.end() ? nullptr : &it->second;
}

ULONG find_by_dl(Table& t, void* dl) {
  for (auto& [id, m] : t.modules)
    if (m.dl == dl) return id;
  return 0;
}

std::string path_of(void* dl) {
  struct link_map* lm = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &lm) == 0 && lm && lm->l_name && lm->l_name[0]) {
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(lm->l_name, ec);
    return ec ? std::string(lm->l_name) : p.string();
  }
  return {};
}

std::string program_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// Removes the entry and closes the file after the module's detach.
void unload(Table& t, ULONG id, LPVOID reserved) {
  auto it = t.modules.find(id);
  if (it == t.modules.end()) return;
  Module m = it->second;
  t.modules.erase(it);
  std::erase(t.load_order, id);
  if (m.main) m.main(to_handle(id), DLL_PROCESS_DETACH, reserved);
  if (m.owned) dlclose(m.dl);
}

void terminate_at_exit() { VlrTerminateAllModules(); }

HMODULE load(const std::string& path) {
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    std::error_code ec;
    const bool exists = path.find('/') != std::string::npos && std::filesystem::is_regular_file(path, ec);
    SetLastError(exists ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  Table& t = table();
  std::lock_guard g(t.lock);
  if (ULONG id = find_by_dl(t, dl)) {
    Module& m = t.modules[id];
    if (m.owned) {
      dlclose(dl);  // dlopen counted it again; the table keeps one reference per file
      ++m.refs;
    } else {
      // First seen through an address lookup (a linked library, or a module freed while its file
      // stayed mapped): from now on it is counted like any loaded module, and hears its attach.
      m.owned = true;
      m.refs = 1;
      t.load_order.push_back(id);
      m.main = reinterpret_cast<DllMainFn>(dlsym(dl, "DllMain"));
      if (m.main && m.main(to_handle(id), DLL_PROCESS_ATTACH, nullptr) != TRUE) {
        unload(t, id, nullptr);
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
      }
    }
    return to_handle(id);
  }
  const ULONG id = t.next_id++;
  Module m;
  m.dl = dl;
  m.path = path_of(dl);
  if (m.path.empty()) m.path = path;
  m.refs = 1;
  m.owned = true;
  m.main = reinterpret_cast<DllMainFn>(dlsym(dl, "DllMain"));
  t.modules.emplace(id, m);
  t.load_order.push_back(id);
  // Registered after the file's static constructors ran, so at exit it runs before their
  // destructors and every module hears its detach first.
  std::atexit(terminate_at_exit);
  if (m.main && m.main(to_handle(id), DLL_PROCESS_ATTACH, nullptr) != TRUE) {
    unload(t, id, nullptr);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return to_handle(id);
}

bool name_matches(const std::string& path, const std::string& name) {
  if (name.find('/') != std::string::npos) {
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(name, ec), ec);
    return !ec && p.string() == path;
  }
  return std::filesystem::path(path).filename().string() == name;
}

HMODULE handle_by_name(LPCSTR name) {
  Table& t = table();
  std::lock_guard g(t.lock);
  if (!name) {
    for (auto& [id, m] : t.modules)
      if (!m.owned && m.dl == nullptr) return to_handle(id);
    const ULONG id = t.next_id++;
    Module m;
    m.path = program_path();
    t.modules.emplace(id, m);
    return to_handle(id);
  }
  for (ULONG id : t.load_order)
    if (name_matches(t.modules[id].path, name)) return to_handle(id);
  for (auto& [id, m] : t.modules)
    if (name_matches(m.path, name)) return to_handle(id);
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

template <class Char>
DWORD copy_out(const std::basic_string<Char>& s, Char* buffer, DWORD size) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (s.size() < size) {
    std::copy(s.begin(), s.end(), buffer);
    buffer[s.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(s.size());
  }
  std::copy(s.begin(), s.begin() + (size - 1), buffer);
  buffer[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return load(path);
}

HMODULE LoadLibraryW(LPCWSTR path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return load(to_utf8(path));
}

BOOL FreeLibrary(HMODULE module) {
  Table& t = table();
  std::lock_guard g(t.lock);
  Module* m = find(t, module);
  if (!m || !m->owned) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--m->refs == 0) unload(t, to_id(module), nullptr);
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void* dl = RTLD_DEFAULT;
  if (module) {
    Table& t = table();
    std::lock_guard g(t.lock);
    Module* m = find(t, module);
    if (!m) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (m->dl) dl = m->dl;
  }
  void* sym = dlsym(dl, name);
  if (!sym) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

HMODULE GetModuleHandleA(LPCSTR name) { return handle_by_name(name); }

HMODULE GetModuleHandleW(LPCWSTR name) {
  if (!name) return handle_by_name(nullptr);
  const std::string n = to_utf8(name);
  return handle_by_name(n.c_str());
}

std::string VlrModuleFileName(HMODULE module) {
  Table& t = table();
  std::lock_guard g(t.lock);
  Module* m = find(t, module);
  return m ? m->path : std::string();
}

bool VlrIsModule(HMODULE module) {
  Table& t = table();
  std::lock_guard g(t.lock);
  return find(t, module) != nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  if (!module) module = GetModuleHandleA(nullptr);
  if (!VlrIsModule(module)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return copy_out(VlrModuleFileName(module), buffer, size);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  if (!module) module = GetModuleHandleA(nullptr);
  if (!VlrIsModule(module)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return copy_out(from_utf8(VlrModuleFileName(module)), buffer, size);
}

HMODULE VlrModuleFromAddress(const void* address) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return nullptr;
  // The program's own link map entry has an empty name; dladdr gives its path instead.
  void* dl = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  const bool is_program = !dl || path_of(dl).empty() ||
                          std::filesystem::weakly_canonical(info.dli_fname).string() == program_path();
  if (is_program) {
    if (dl) dlclose(dl);
    return GetModuleHandleA(nullptr);
  }
  Table& t = table();
  std::lock_guard g(t.lock);
  if (ULONG id = find_by_dl(t, dl)) {
    dlclose(dl);
    return to_handle(id);
  }
  // A library the program was linked with: known from now on, never closed by the table.
  dlclose(dl);
  const ULONG id = t.next_id++;
  Module m;
  m.dl = dl;
  m.path = path_of(dl);
  m.refs = 1;
  t.modules.emplace(id, m);
  return to_handle(id);
}

void VlrTerminateAllModules() {
  Table& t = table();
  std::lock_guard g(t.lock);
  // Process termination: the detach hears a non-null reserved pointer, as on the platform.
  while (!t.load_order.empty()) unload(t, t.load_order.back(), reinterpret_cast<LPVOID>(1));
}

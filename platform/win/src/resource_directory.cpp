// The process-wide directory of module resources: each module's generated table registers
// here while the module is loaded, and lookups go by the module's handle.
#include <algorithm>
#include <mutex>
#include <vector>

#include "resource_internal.h"

namespace vlr::win {
namespace {

struct Table {
  const ResourceEntry* entries;
  size_t count;
  HMODULE module;  // learnt at the first lookup: during its loading a module has no handle yet
  bool resolved;
};

struct Directory {
  std::mutex lock;
  std::vector<Table> tables;
};

Directory& directory() {
  static Directory* d = new Directory;  // outlives every module's static destructors
  return *d;
}

char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

ResourceKey KeyFromString(std::u16string s) {
  ResourceKey k;
  // "#123" names the id 123.
  if (s.size() > 1 && s[0] == u'#' && s.size() <= 6 &&
      std::all_of(s.begin() + 1, s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
    unsigned v = 0;
    for (size_t i = 1; i < s.size(); ++i) v = v * 10 + (s[i] - u'0');
    if (v <= 0xFFFF) {
      k.id = static_cast<WORD>(v);
      return k;
    }
  }
  k.is_id = false;
  for (auto& c : s) c = UpperAscii(c);
  k.name = std::move(s);
  return k;
}

bool Matches(const char16_t* entry_name, WORD entry_id, const ResourceKey& key) {
  if (key.is_id) return entry_name == nullptr && entry_id == key.id;
  return entry_name != nullptr && key.name == entry_name;
}

// Learns the module of every table not yet placed, and again of every table whose module was
// freed: a file that stays mapped when its module is freed (another reference holds it) keeps
// its table, and loaded again it comes back under a new handle. The module table is asked
// without our lock held: unloading a module takes its lock and then ours (the table's
// destructor).
void ResolveTables() {
  Directory& d = directory();
  std::vector<std::pair<const ResourceEntry*, HMODULE>> known;
  {
    std::lock_guard g(d.lock);
    for (const auto& t : d.tables) known.emplace_back(t.entries, t.resolved ? t.module : nullptr);
  }
  for (const auto& [e, module] : known) {
    if (module && VlrIsModule(module)) continue;
    HMODULE m = VlrModuleFromAddress(e);
    std::lock_guard g(d.lock);
    for (auto& t : d.tables)
      if (t.entries == e && (!t.resolved || t.module == module)) {
        t.module = m;
        t.resolved = true;
      }
  }
}

}  // namespace

ResourceTable::ResourceTable(const ResourceEntry* entries, size_t count) : entries_(entries) {
  Directory& d = directory();
  std::lock_guard g(d.lock);
  d.tables.push_back({entries, count, nullptr, false});
}

ResourceTable::~ResourceTable() {
  Directory& d = directory();
  std::lock_guard g(d.lock);
  d.tables.erase(std::remove_if(d.tables.begin(), d.tables.end(), [&](const Table& t) { return t.entries == entries_; }),
                 d.tables.end());
}

ResourceKey ResourceKeyFrom(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) {
    ResourceKey k;
    k.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    return k;
  }
  return KeyFromString(std::u16string(name));
}

ResourceKey ResourceKeyFrom(LPCSTR name) {
  if (IS_INTRESOURCE(name)) {
    ResourceKey k;
    k.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    return k;
  }
  return KeyFromString(from_ansi(name));
}

const ResourceEntry* FindResourceEntry(HMODULE module, const ResourceKey& type, const ResourceKey& name,
                                       WORD language) {
  if (!module) module = GetModuleHandleA(nullptr);
  if (!VlrIsModule(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ResolveTables();
  Directory& d = directory();
  std::lock_guard g(d.lock);
  bool any = false, type_seen = false;
  const ResourceEntry* fallback = nullptr;
  for (const auto& t : d.tables) {
    if (t.module != module) continue;
    any = any || t.count > 0;
    for (size_t i = 0; i < t.count; ++i) {
      const ResourceEntry& e = t.entries[i];
      if (!Matches(e.type_name, e.type_id, type)) continue;
      type_seen = true;
      if (!Matches(e.name, e.name_id, name)) continue;
      if (language == 0 || e.language == language) return &e;
      if (!fallback) fallback = &e;
    }
  }
  if (fallback) return fallback;
  SetLastError(!any ? ERROR_RESOURCE_DATA_NOT_FOUND
                    : !type_seen ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

}  // namespace vlr::win

using vlr::win::FindResourceEntry;
using vlr::win::ResourceEntry;
using vlr::win::ResourceKeyFrom;

namespace {
HRSRC ToHandle(const ResourceEntry* e) { return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(e)); }
const ResourceEntry* FromHandle(HRSRC h) { return reinterpret_cast<const ResourceEntry*>(h); }
}  // namespace

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  return ToHandle(FindResourceEntry(module, ResourceKeyFrom(type), ResourceKeyFrom(name)));
}
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  return ToHandle(FindResourceEntry(module, ResourceKeyFrom(type), ResourceKeyFrom(name)));
}
HRSRC FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
  return ToHandle(FindResourceEntry(module, ResourceKeyFrom(type), ResourceKeyFrom(name), language));
}
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  return ToHandle(FindResourceEntry(module, ResourceKeyFrom(type), ResourceKeyFrom(name), language));
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<BYTE*>(FromHandle(resource)->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return FromHandle(resource)->size;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

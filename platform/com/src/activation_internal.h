#pragma once
// What activation and the categories manager share inside the runtime.
#include <filesystem>
#include <string>

#include "guid_string.h"
#include "interfaces.h"
#include "registry.h"

namespace vlr::com {

// Whether a module or server program lies in the folders the suite was built or installed into.
bool path_in_suite_folders(const std::filesystem::path& canonical);

// A class object this process registered with CoRegisterClassObject: true (and hr) when there
// is one.
bool LocalClassObjectHere(REFCLSID clsid, REFIID riid, void** ppv, HRESULT& hr);
// Reaches the class object of a class served by the program its LocalServer32 value names,
// starting the program when it is not on the session bus.
HRESULT LocalServerClassObject(REFCLSID clsid, const std::u16string& command, REFIID riid, void** ppv);

// The class object of the runtime's own component categories manager.
HRESULT ComponentCategoriesClassObject(REFIID riid, void** ppv);

// "{XXXXXXXX-...}" as the registry keys name a GUID.
inline std::u16string guid_key(REFGUID g) {
  char16_t buf[40];
  StringFromGUID2(g, buf, 40);
  return buf;
}

enum class RegRead { found, missing, unreadable };

inline RegRead classify(LSTATUS rc) {
  if (rc == ERROR_SUCCESS) return RegRead::found;
  return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND ? RegRead::missing : RegRead::unreadable;
}

// A string value (REG_SZ or REG_EXPAND_SZ, taken as it stands) of root\sub; name null reads the
// default value. A value of another type reads as missing.
inline RegRead read_string(HKEY root, const std::u16string& sub, const char16_t* name, std::u16string& out) {
  HKEY key = nullptr;
  RegRead r = classify(RegOpenKeyEx(root, sub.c_str(), 0, KEY_QUERY_VALUE, &key));
  if (r != RegRead::found) return r;
  DWORD type = 0, bytes = 0;
  r = classify(RegQueryValueEx(key, name, nullptr, &type, nullptr, &bytes));
  if (r == RegRead::found && (type == REG_SZ || type == REG_EXPAND_SZ)) {
    std::u16string buf(bytes / sizeof(char16_t) + 1, u'\0');
    bytes = static_cast<DWORD>(buf.size() * sizeof(char16_t));
    r = classify(RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &bytes));
    if (r == RegRead::found) {
      buf.resize(bytes / sizeof(char16_t));
      while (!buf.empty() && buf.back() == u'\0') buf.pop_back();
      out = buf;
    }
  } else if (r == RegRead::found) {
    r = RegRead::missing;
  }
  RegCloseKey(key);
  return r;
}

inline RegRead key_exists(HKEY root, const std::u16string& sub) {
  HKEY key = nullptr;
  const RegRead r = classify(RegOpenKeyEx(root, sub.c_str(), 0, KEY_READ, &key));
  if (r == RegRead::found) RegCloseKey(key);
  return r;
}

}  // namespace vlr::com

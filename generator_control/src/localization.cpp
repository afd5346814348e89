/*
 * Holds the language choice of each thread and what depends on it: the resource manager, the list
 * of installed languages, the current language and its country code. The manager and the list are
 * made on first use and kept in the thread state. SetLocale switches the language and then copies
 * its help files to the user's folder, and LoadText reads from whichever language is current.
 * GetLocales, FindLocale and CopyHelpFiles report their own failures, while the other calls that
 * reach COM objects throw and need a trap around them.
 */
#include "localization.h"

#include <cstdlib>
#include <filesystem>

#include "codepage.h"
#include "error_handler.h"
#include "locale_us.h"
#include "runtime.h"
#include "thread_state.h"

namespace {

std::string Utf8(const CComBSTR& b) {
  return b.m_str ? to_utf8(std::u16string_view(b.m_str, b.Length())) : std::string();
}

CComPtr<IVlrResource> ItemAt(IVlrResourceCollection* list, LONG index) {
  CComPtr<IVlrResource> item;
  ThrowIfFailed(list->get_Item(CComVariant(index), &item));
  return item;
}

LONG CountOf(IVlrResourceCollection* list) {
  LONG count = 0;
  ThrowIfFailed(list->get_Count(&count));
  return count;
}

}  // namespace

CComPtr<IVlrResource> NewLocaleUS() {
  CComObject<CVlrLocaleUS>* object = nullptr;
  ThrowIfFailed(CComObject<CVlrLocaleUS>::CreateInstance(&object));
  // Takes the first reference to the new object; the returned pointer holds its own before this
  // one is released.
  CComPtr<IUnknown> keep(object->GetUnknown());
  return CComPtr<IVlrResource>::from(keep.get());
}

CComPtr<IVlrResource> GetCurrentResource() { return ThisThreadState().resource; }

LONG CurrentCountryCode() { return ThisThreadState().countryCode; }

// The manager is stored only after it was created, so a failed attempt throws and the next call
// tries again.
CComPtr<IVlrResourceManager> GetLocaleManager() {
  ControlThreadState& state = ThisThreadState();
  if (!state.localeManager) {
    CComPtr<IVlrResourceManager> manager;
    ThrowIfFailed(CoCreateInstance(CLSID_VlrResourceManager, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IVlrResourceManager), reinterpret_cast<void**>(&manager)));
    state.localeManager = manager;
  }
  return state.localeManager;
}

CComPtr<IVlrResourceCollection> GetLocales() {
  ControlThreadState& state = ThisThreadState();
  Trapped("GetLocales()", kDetails, -1, [&] {
    // Leaves only the trapped body; the stored list is still returned below.
    if (state.locales) return;
    CComPtr<IVlrResourceManager> manager = GetLocaleManager();
    CComPtr<IVlrResourceCollection> list;
    ThrowIfFailed(manager->Resources(CComBSTR(kControlResourceCategory), &list));
    // Success without a list is treated as a failure, so that nothing below uses a null pointer.
    if (!list) ThrowIfFailed(E_POINTER);
    // Stored before the built-in language is added: if adding fails, this is reported, but the
    // fetched list is still returned and later calls reuse it.
    state.locales = list;
    CComPtr<IVlrResource> us = NewLocaleUS();
    ThrowIfFailed(list->Add(CComVariant(static_cast<IDispatch*>(us.get()))));
  });
  return state.locales;
}

// Answers the first language with this code. Null means either no match or a failure already
// reported, and the caller cannot tell which.
CComPtr<IVlrResource> FindLocale(LONG countryCode) {
  CComPtr<IVlrResource> found;
  Trapped("FindLocale()", kDetails, -1, [&] {
    CComPtr<IVlrResourceCollection> list = GetLocales();
    if (!list) vlr::forms::RaiseError(91);  // no list to walk
    const LONG count = CountOf(list);
    for (LONG i = 0; i < count; ++i) {
      CComPtr<IVlrResource> item = ItemAt(list, i);
      LONG code = 0;
      ThrowIfFailed(item->get_CountryCode(&code));
      if (code == countryCode) {
        found = item;
        return;
      }
    }
  });
  return found;
}

// Null selects the built-in language. The new resource must be stored before CopyHelpFiles runs,
// since that reads the current one; the country code is kept beside it so that CurrentCountryCode
// needs no COM call.
void SetLocale(IVlrResource* resource) {
  ControlThreadState& state = ThisThreadState();
  state.resource = nullptr;
  state.resource = resource ? CComPtr<IVlrResource>(resource) : NewLocaleUS();
  LONG code = 0;
  ThrowIfFailed(state.resource->get_CountryCode(&code));
  state.countryCode = code;
  CopyHelpFiles();
}

// Drops only the manager and the list. The current language and its code stay, and the next
// GetLocales builds the list anew.
void ReleaseLocalization() {
  ControlThreadState& state = ThisThreadState();
  state.localeManager = nullptr;
  state.locales = nullptr;
}

// Gives the folder of this module, not of the host program: "/opt/x/control.so" yields "/opt/x/".
std::string AppPath() {
  char path[4096] = {};
  const DWORD n = GetModuleFileNameA(_Module.GetModuleInstance(), path, sizeof path);
  std::string folder = std::filesystem::path(std::string(path, n)).parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string UserHelpFolder() {
  std::string base;
  // A relative value is ignored, and HOME is tried next; "/home/u" gives the base
  // "/home/u/.local/share". The temporary folder serves when neither is set.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
    base = data;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/share";
  } else {
    base = std::filesystem::temp_directory_path().string();
  }
  return base + "/velorin/help/";
}

// The name comes from another component's resource object: only its bare file name is used, so
// it cannot reach outside our help folder.
std::string HelpFileNameOnly(const std::string& name) {
  // Both kinds of slash count: "..\x/us.hlp" gives "us.hlp". A name that ends in a slash gives an
  // empty one, and CopyHelpFiles then does nothing.
  const size_t slash = name.find_last_of("/\\");
  std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  return file == "." || file == ".." ? std::string() : file;
}

void CopyHelpFiles() {
  Trapped("CopyHelpFiles", kDetails, -1, [] {
    CComPtr<IVlrResource> current = GetCurrentResource();
    if (!current) vlr::forms::RaiseError(91);
    CComBSTR name;
    ThrowIfFailed(current->get_HelpfileName(&name));
    const std::string file = HelpFileNameOnly(Utf8(name));
    if (file.empty()) return;
    const std::string app = AppPath();
    const std::string source = app + "Help/" + file;
    // Swaps the last three characters for the index file's ending, so "us.hlp" pairs with
    // "us.cnt"; this relies on a three-letter extension.
    const std::string sourceIndex = source.substr(0, source.size() >= 3 ? source.size() - 3 : 0) + "cnt";
    vlr::forms::FileSystemObject fso;
    if (!fso.FileExists(source)) return;
    const std::string folder = UserHelpFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);  // a copy that cannot be made is reported below
    // The copy has the same name for every language, so a switch overwrites the files of the
    // previous one.
    const std::string destination = folder + kControlHelpFile;
    const std::string destinationIndex = destination.substr(0, destination.size() - 3) + "cnt";
    fso.CopyFile(source, destination, true);
    // Copied second, so if the index is missing the failure is reported with the help file already
    // in place.
    fso.CopyFile(sourceIndex, destinationIndex, true);
  });
}

// Throws when there is no current language or the id is unknown, so callers run it inside a
// Trapped body.
std::string LoadText(LONG id) {
  CComPtr<IVlrResource> current = GetCurrentResource();
  if (!current) vlr::forms::RaiseError(91);
  CComBSTR text;
  ThrowIfFailed(current->LoadResString(id, &text));
  return Utf8(text);
}

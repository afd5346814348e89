/*
 * Finds the plug-in libraries in the Tools folder, creates one object from each and keeps it with
 * its menu text and ProgID. The constructor does the whole scan: file names are collected and
 * sorted, each is checked by RefusalOf, and Load creates the object, registering the library first
 * if need be. A library that is refused or fails is reported to the host and takes no slot, so a
 * menu index is a position among the loaded plug-ins, not among the files. The by-name helpers at
 * the top reach properties and methods through IDispatch.
 */
#include "satellite_mgr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "instrument_trap.h"
#include "module_loader.h"
#include "runtime.h"

namespace fs = std::filesystem;
using namespace vlr::forms;
using namespace vlr::instrument;

namespace vlr::instrument {

namespace {

// A DISP_E_EXCEPTION becomes the exception's own code with its texts as the error information.
HRESULT Invoke(IDispatch* object, const char16_t* name, WORD flags, DISPPARAMS& params, VARIANT* result) {
  if (!object) return E_POINTER;
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) return hr;
  EXCEPINFO info{};
  hr = object->Invoke(id, IID_NULL, 0, flags, &params, result, &info, nullptr);
  if (hr == DISP_E_EXCEPTION) {
    // A server may put off filling in the texts; they have to be fetched before they are read
    // below.
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    // The code can be a success value, for example zero when the server set only wCode. E_FAIL
    // keeps the exception from looking like a success to the caller.
    hr = FAILED(info.scode) ? info.scode : E_FAIL;
    CComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
      create->SetSource(info.bstrSource);
      create->SetDescription(info.bstrDescription);
      CComPtr<IErrorInfo> error = CComPtr<IErrorInfo>::from(create.get());
      SetErrorInfo(0, error);
    }
  }
  // The caller of Invoke owns these strings. The structure starts zeroed and SysFreeString ignores
  // null, so they can be freed on every path that gets here.
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  return hr;
}

}  // namespace

HRESULT GetByName(IDispatch* object, const char16_t* name, VARIANT* result) {
  DISPPARAMS none{};
  return Invoke(object, name, DISPATCH_PROPERTYGET, none, result);
}

HRESULT PutByName(IDispatch* object, const char16_t* name, const VARIANT& value) {
  // This is a bitwise copy, made because the argument array is not const. The value still belongs
  // to the caller and must not be cleared here.
  VARIANT arg = value;
  // A property put must pass its new value as a named argument with this id.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &put, 1, 1};
  return Invoke(object, name, DISPATCH_PROPERTYPUT, params, nullptr);
}

// Takes the arguments in the order they are written, so {wform, time} is handed over as {time,
// wform}. The vector holds plain VARIANTs, so whatever they refer to stays with the caller and has
// to outlive the call.
HRESULT CallByName(IDispatch* object, const char16_t* name, std::vector<VARIANT> args, VARIANT* result) {
  std::reverse(args.begin(), args.end());  // the last argument comes first
  DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  return Invoke(object, name, DISPATCH_METHOD, params, result);
}

}  // namespace vlr::instrument

namespace {

// Plug-in libraries are the platform's modules; the name without this is the library's name.
constexpr const char* kLibraryExtension = ".so";

std::string DefaultToolsFolder() { return App().Path + "/Tools"; }

// Runs the library's own registration through the module loader, as the system's
// registration tool would, but in this process and without a command line.
HRESULT RegisterInProcess(const std::string& path) {
  HMODULE module = LoadLibrary(path);
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  using Entry = HRESULT (*)();
  auto entry = reinterpret_cast<Entry>(GetProcAddress(module, "DllRegisterServer"));
  // The last error is read here, before FreeLibrary has a chance to change it.
  const HRESULT hr = entry ? entry() : HRESULT_FROM_WIN32(GetLastError());
  FreeLibrary(module);
  return hr;
}

HRESULT CreateByProgID(const std::string& progId, CComPtr<IDispatch>& out) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(Bstr(progId), &clsid);
  if (FAILED(hr)) return hr;
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&out));
}

}  // namespace

CSatelliteMgr::CSatelliteMgr(InstrumentCommandHost& host, std::string toolsFolder)
    : host_(host), folder_(toolsFolder.empty() ? DefaultToolsFolder() : std::move(toolsFolder)) {
  BuildSatelliteList();
}

CSatelliteMgr::~CSatelliteMgr() { ReleaseSatellites(); }

CComPtr<IDispatch> CSatelliteMgr::GetSatellite(LONG menuIndex) const {
  return menuIndex >= 0 && menuIndex < count_ ? satellites_[static_cast<size_t>(menuIndex)].object : nullptr;
}

std::string CSatelliteMgr::GetSatelliteMenu(LONG menuIndex) const {
  return menuIndex >= 0 && menuIndex < count_ ? satellites_[static_cast<size_t>(menuIndex)].menu : std::string();
}

std::string CSatelliteMgr::GetSatelliteProgID(LONG menuIndex) const {
  return menuIndex >= 0 && menuIndex < count_ ? satellites_[static_cast<size_t>(menuIndex)].progId : std::string();
}

// Returns the reason an entry must not be loaded, or an empty string when it may be. The text
// completes the sentence that BuildSatelliteList reports, so it has neither a capital nor a full
// stop.
std::string CSatelliteMgr::RefusalOf(const std::string& folder, const std::string& entry) {
  std::error_code ec;
  const fs::path home = fs::canonical(folder, ec);
  if (ec) return "the Tools folder cannot be read";
  const fs::path path = fs::path(folder) / entry;
  const fs::path real = fs::canonical(path, ec);
  if (ec) return "it cannot be read";
  // Both paths have their symbolic links resolved. A link Tools/a.so that points to /opt/x/a.so
  // has the parent /opt/x and is refused, while a link to another file directly in the folder
  // passes this test.
  if (real.parent_path() != home) return "it leads outside the Tools folder";
  struct stat facts {};
  if (::stat(real.c_str(), &facts) != 0) return "it cannot be read";
  if (!S_ISREG(facts.st_mode)) return "it is not a regular file";
  // Only files owned by the effective user or by root are accepted.
  if (facts.st_uid != ::geteuid() && facts.st_uid != 0) return "it belongs to another user";
  if (facts.st_mode & (S_IWGRP | S_IWOTH)) return "other users may change it";
  return {};
}

void CSatelliteMgr::BuildSatelliteList() {
  std::vector<std::string> entries;
  std::error_code ec;
  // The error-code forms do not throw for a missing or unreadable folder; the loop just ends and
  // the list stays empty.
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const size_t ext = std::string_view(kLibraryExtension).size();
    // The strict comparison drops a file called just ".so", which would leave no library name for
    // the ProgID.
    if (name.size() > ext && name.compare(name.size() - ext, ext, kLibraryExtension) == 0) entries.push_back(name);
  }
  // The same order on every machine.
  std::sort(entries.begin(), entries.end());

  for (const std::string& entry : entries) {
    if (count_ == kMaxSatellites) {
      host_.HandleError(kLocation, kExtraOnlyKind, kNoMessage,
                        "The Tools menu holds " + std::to_string(kMaxSatellites) + " plug-ins; " + entry +
                            " and the libraries after it were not loaded.");
      break;
    }
    const std::string path = folder_ + "/" + entry;
    if (const std::string why = RefusalOf(folder_, entry); !why.empty()) {
      host_.HandleError(kLocation, kExtraOnlyKind, kNoMessage,
                        "The plug-in library " + path + " was not loaded: " + why + ".");
      continue;
    }
    // The file name decides the ProgID: "Ramp.so" gives "Ramp.CWaveForm".
    const std::string progId = entry.substr(0, entry.size() - std::string_view(kLibraryExtension).size()) + ".CWaveForm";
    // A library that fails is reported and the scan goes on with the next one.
    if (!Load(path, progId)) host_.HandleError(kLocation, kDetailsKind, kNoMessage, {});
  }
}

bool CSatelliteMgr::Load(const std::string& path, const std::string& progId) {
  try {
    CComPtr<IDispatch> object;
    // Creation is tried first, so a class that can already be created is not registered again.
    // Only when that fails is the library registered and the creation repeated, this time with a
    // failure raised.
    HRESULT hr = CreateByProgID(progId, object);
    if (FAILED(hr)) {
      Check(RegisterInProcess(path), ("registering " + path).c_str());
      Check(CreateByProgID(progId, object), ("creating " + progId).c_str());
    }
    if (!object) RaiseHresult(E_NOINTERFACE, ("creating " + progId).c_str());
    // Without a current language (the application object is still being made) this is skipped.
    if (host_.HasCurrentResource()) PutByName(object, u"CountryCode", CComVariant(host_.CountryCode()));
    CComVariant menu;
    Check(GetByName(object, u"ComponentID", &menu), ("reading the menu text of " + progId).c_str());
    // Converting in place makes sure that bstrVal below is the valid member, whatever type the
    // plug-in returned.
    Check(VariantChangeType(&menu, &menu, 0, VT_BSTR), ("reading the menu text of " + progId).c_str());
    satellites_.push_back({progId, Utf8(menu.bstrVal), object});
    // The count follows the vector here and in ReleaseSatellites, because the getters check an
    // index against the count before they use it on the vector.
    count_ = static_cast<LONG>(satellites_.size());
    return true;
  } catch (const ErrorRaised&) {
    return false;
  }
}

void CSatelliteMgr::ReleaseSatellites() {
  // The plug-ins write their settings as they go.
  satellites_.clear();
  count_ = 0;
}

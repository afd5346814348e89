#pragma once
// CSatelliteMgr: the import plug-ins of the program's Tools folder. Creating it scans the folder
// once: each library's ProgID is its file name without the extension followed by
// ".CWaveForm"; a plug-in not yet registered is registered in-process (its own
// DllRegisterServer) and created again. It holds one object per plug-in, with its ProgID and
// its menu text, until it is released.
#include <string>
#include <vector>

#include "atl.h"
#include "instrument_command_host.h"

class CSatelliteMgr {
 public:
  static constexpr LONG kMaxSatellites = 51;
  static constexpr const char* kLocation = "SatelliteMgr.BuildSatelliteList()";

  // `toolsFolder` empty: the "Tools" folder beside the program.
  CSatelliteMgr(InstrumentCommandHost& host, std::string toolsFolder = {});
  ~CSatelliteMgr();
  CSatelliteMgr(const CSatelliteMgr&) = delete;
  CSatelliteMgr& operator=(const CSatelliteMgr&) = delete;

  LONG Count() const { return count_; }
  // Null, or empty texts, outside the loaded indexes.
  CComPtr<IDispatch> GetSatellite(LONG menuIndex) const;
  std::string GetSatelliteMenu(LONG menuIndex) const;
  std::string GetSatelliteProgID(LONG menuIndex) const;
  void BuildSatelliteList();
  void ReleaseSatellites();

  // Why a library may not be loaded as program code, empty when it may: a regular file of
  // this folder (no link out of it), owned by the user or root, writable by nobody else.
  static std::string RefusalOf(const std::string& folder, const std::string& entry);

 private:
  struct Satellite {
    std::string progId;
    std::string menu;
    CComPtr<IDispatch> object;
  };
  bool Load(const std::string& path, const std::string& progId);

  InstrumentCommandHost& host_;
  std::string folder_;
  LONG count_ = 0;
  std::vector<Satellite> satellites_;
};

// Late-bound calls by member name, as the plug-ins are driven.
namespace vlr::instrument {
HRESULT GetByName(IDispatch* object, const char16_t* name, VARIANT* result);
HRESULT PutByName(IDispatch* object, const char16_t* name, const VARIANT& value);
HRESULT CallByName(IDispatch* object, const char16_t* name, std::vector<VARIANT> args, VARIANT* result);
}  // namespace vlr::instrument

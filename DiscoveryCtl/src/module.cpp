// The control's module: its object map, one registry script per creatable class and the four
// entry points. Each class joins the map with its OBJECT_ENTRY line and its header; the control
// declares DECLARE_REGISTRY_RESOURCEID(1), the settings object DECLARE_REGISTRY_RESOURCEID(2).
#include "VlrDiscovery_disp.h"
#include "atl.h"
#include "discovery_ctl.h"
#include "io_settings.h"

namespace {

#define VLR_DISCOVERY_LIBID "5532C9A1-DF5C-4742-8234-5DA3718EBE31"

// The control: apartment-threaded, marked as a control with its toolbox image, its
// miscellaneous status (activate when visible, inside-out, recompose on resize) and the library.
constexpr const char* kControlScript = R"(
HKCR
{
  VlrDiscovery.VlrDiscoveryCtl = s 'VlrDiscovery.VlrDiscoveryCtl' { CLSID = s '{CC2CD0E4-7135-11D4-98C5-080009C12B46}' }
  NoRemove CLSID
  {
    ForceRemove {CC2CD0E4-7135-11D4-98C5-080009C12B46} = s 'VlrDiscovery.VlrDiscoveryCtl'
    {
      ProgID = s 'VlrDiscovery.VlrDiscoveryCtl'
      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }
      'Control'
      'Programmable'
      MiscStatus = s '0' { '1' = s '131473' }
      ToolboxBitmap32 = s '%MODULE%, 30000'
      TypeLib = s '{)" VLR_DISCOVERY_LIBID R"(}'
      Version = s '1.0'
    }
  }
})";

// The settings object: creatable by any client under the library's name and the class name.
constexpr const char* kSettingsScript = R"(
HKCR
{
  VlrDiscovery.CIOSettings = s 'VlrDiscovery.CIOSettings' { CLSID = s '{CC2CD0E0-7135-11D4-98C5-080009C12B46}' }
  NoRemove CLSID
  {
    ForceRemove {CC2CD0E0-7135-11D4-98C5-080009C12B46} = s 'VlrDiscovery.CIOSettings'
    {
      ProgID = s 'VlrDiscovery.CIOSettings'
      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }
      'Programmable'
      TypeLib = s '{)" VLR_DISCOVERY_LIBID R"(}'
      Version = s '1.0'
    }
  }
})";

const _ATL_REGSCRIPT_ENTRY kScripts[] = {{1, kControlScript}, {2, kSettingsScript}, {0, nullptr}};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_VlrDiscoveryCtl, CVlrDiscoveryCtl)
OBJECT_ENTRY(CLSID_CIOSettings, CIOSettings)
END_OBJECT_MAP()

}  // namespace

VLR_ATL_SERVER_EXPORTS(ObjectMap, &LIBID_VlrDiscovery, kScripts, RegisterTypeLib_VlrDiscovery)

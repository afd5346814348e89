// The control's module: its object map, the registry scripts of the control and its two property
// pages, and the four entry points.
#include "instrument_comm_page.h"
#include "session_properties.h"
#include "vlr6261a_ctl.h"

namespace {

// The versioned name points to the class, and the plain name leads to the current version through
// CurVer. NoRemove protects the shared CLSID key when the module is unregistered, while
// ForceRemove clears the class's own key before writing it anew.
constexpr const char* kControlScript = R"(
HKCR
{
  VelorinGenericIOLib.Vlr6261A.1 = s 'Velorin 6261A General Purpose Instrument Control' { CLSID = s '{1C98F162-068A-11D4-98C2-00108301CB39}' }
  VelorinGenericIOLib.Vlr6261A = s 'Velorin 6261A General Purpose Instrument Control'
  {
    CLSID = s '{1C98F162-068A-11D4-98C2-00108301CB39}'
    CurVer = s 'VelorinGenericIOLib.Vlr6261A.1'
  }
  NoRemove CLSID
  {
    ForceRemove {1C98F162-068A-11D4-98C2-00108301CB39} = s 'Velorin 6261A General Purpose Instrument Control'
    {
      ProgID = s 'VelorinGenericIOLib.Vlr6261A.1'
      VersionIndependentProgID = s 'VelorinGenericIOLib.Vlr6261A'
      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }
      'Control'
      'Programmable'
      MiscStatus = s '0' { '1' = s '131473' }
      TypeLib = s '{64068D20-072F-11D4-98C2-00108301CB39}'
      Version = s '1.0'
    }
  }
})";

// A property page is created by its class id, so the script writes no program name. The id must
// agree with CLSID_SessionProperties in the object map.
constexpr const char* kSessionPageScript = R"(
HKCR
{
  NoRemove CLSID
  {
    ForceRemove {1C98F16B-068A-11D4-98C2-00108301CB39} = s 'Connection Properties'
    {
      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }
    }
  }
})";

// The same form as the script above; this id must agree with CLSID_InstrumentCommPage.
constexpr const char* kCommPageScript = R"(
HKCR
{
  NoRemove CLSID
  {
    ForceRemove {1C98F16C-068A-11D4-98C2-00108301CB39} = s 'Instrument Discovery/Communications'
    {
      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }
    }
  }
})";

// The row with 0 and null ends the table, so new scripts go before it.
const _ATL_REGSCRIPT_ENTRY kScripts[] = {{1, kControlScript}, {2, kSessionPageScript}, {3, kCommPageScript}, {0, nullptr}};

// Ties each class id to the class that is created for it.
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_Vlr6261A, CVlr6261A)
OBJECT_ENTRY(CLSID_SessionProperties, CSessionProperties)
OBJECT_ENTRY(CLSID_InstrumentCommPage, CInstrumentCommPage)
END_OBJECT_MAP()

}  // namespace

VLR_ATL_SERVER_EXPORTS(ObjectMap, &LIBID_Vlr6261ALib, kScripts, RegisterTypeLib_Vlr6261ALib)

// The wave72xxx module: the first family's CWaveForm with its registration. The earlier
// interface identifier stays registered and answered as the same interface, for callers bound
// to it.
#include "wave72xxx.h"
#include "wave72xxx_disp.h"
#include "wave_form.h"

namespace {

inline constexpr IID kEarlierWaveFormIID = make_guid("6B0EFE63-8003-11D4-86E1-080009DD8E18");

constexpr const char* kScript = R"(
HKCR
{
  wave72xxx.CWaveForm = s 'wave72xxx.CWaveForm' { CLSID = s '{6B0EFE64-8003-11D4-86E1-080009DD8E18}' }
  NoRemove CLSID
  {
    ForceRemove {6B0EFE64-8003-11D4-86E1-080009DD8E18} = s 'wave72xxx.CWaveForm'
    {
      ProgID = s 'wave72xxx.CWaveForm'
      VersionIndependentProgID = s 'wave72xxx.CWaveForm'
      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }
      'Programmable'
      TypeLib = s '{CA23C9BB-E1B8-40D9-89C2-95BA900077D4}'
      VERSION = s '1.1'
    }
  }
  NoRemove Interface
  {
    ForceRemove {6B0EFE63-8003-11D4-86E1-080009DD8E18} = s '_CWaveForm'
    {
      ProxyStubClsid32 = s '{00020424-0000-0000-C000-000000000046}'
      TypeLib = s '{CA23C9BB-E1B8-40D9-89C2-95BA900077D4}' { val Version = s '1.1' }
    }
  }
})";

using CWaveForm = CWaveFormT<_CWaveForm, &CLSID_CWaveForm, &FirstFamily, &kScript, &kEarlierWaveFormIID>;

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_CWaveForm, CWaveForm)
END_OBJECT_MAP()

}  // namespace

VLR_ATL_SERVER_EXPORTS(ObjectMap, &LIBID_wave72xxx, nullptr, RegisterTypeLib_wave72xxx)

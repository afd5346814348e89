// The WaveSpectrial module: the second family's CWaveForm with its registration.
#include "WaveSpectrial.h"
#include "WaveSpectrial_disp.h"
#include "wave_form.h"

namespace {

// The class identifier here has to match CLSID_CWaveForm, or the registry would point to a class
// the module does not serve. NoRemove keeps the machine's shared CLSID key when the plug-in is
// unregistered.
constexpr const char* kScript = R"(
HKCR
{
  WaveSpectrial.CWaveForm = s 'WaveSpectrial.CWaveForm' { CLSID = s '{D31C1AF9-6D0E-11D6-BAB2-0060B0FBCCAA}' }
  NoRemove CLSID
  {
    ForceRemove {D31C1AF9-6D0E-11D6-BAB2-0060B0FBCCAA} = s 'WaveSpectrial.CWaveForm'
    {
      ProgID = s 'WaveSpectrial.CWaveForm'
      VersionIndependentProgID = s 'WaveSpectrial.CWaveForm'
      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }
      'Programmable'
      TypeLib = s '{ED597B10-3769-4A13-BCA9-7BB2E7FFD861}'
      VERSION = s '1.0'
    }
  }
})";

using CWaveForm = CWaveFormT<_CWaveForm, &CLSID_CWaveForm, &SecondFamily, &kScript>;

// The exports below find their classes through this map; a class left out could be neither created
// nor registered.
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_CWaveForm, CWaveForm)
END_OBJECT_MAP()

}  // namespace

VLR_ATL_SERVER_EXPORTS(ObjectMap, &LIBID_WaveSpectrial, nullptr, RegisterTypeLib_WaveSpectrial)

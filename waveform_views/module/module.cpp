// The library module: its object map, registry scripts and the four server entry points.
#include "arbitrary_segment.h"
#include "generated_segments.h"
#include "resource_us.h"
#include "ruler_ctl.h"
#include "ruler_prop.h"
#include "view_with_rulers_ctl.h"
#include "view_with_rulers_prop2.h"
#include "wave_view_prop.h"
#include "wave_view_ctl.h"
#include "waveform_manager.h"
#include "waveform_module.h"

namespace {

// Every class's script: the ProgID with ".1" and the version-independent one, the class key with
// its module, threading model and type library, and what the class adds.
#define VLR_CLASS_SCRIPT(progid, description, clsid, extra)                                     \
  "HKCR\n{\n"                                                                                 \
  "  " progid ".1 = s '" description "' { CLSID = s '{" clsid "}' }\n"                        \
  "  " progid " = s '" description "' { CLSID = s '{" clsid "}' CurVer = s '" progid ".1' }\n" \
  "  NoRemove CLSID\n  {\n"                                                                   \
  "    ForceRemove {" clsid "} = s '" description "'\n    {\n"                                \
  "      ProgID = s '" progid ".1'\n"                                                         \
  "      VersionIndependentProgID = s '" progid "'\n"                                         \
  "      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }\n"              \
  "      'Programmable'\n"                                                                    \
  "      'TypeLib' = s '{411C4241-DF28-11D3-BB1D-00500464D139}'\n" extra                      \
  "    }\n  }\n}\n"

// A property page: no type library.
#define VLR_PAGE_SCRIPT(progid, description, clsid)                                            \
  "HKCR\n{\n"                                                                                 \
  "  " progid ".1 = s '" description "' { CLSID = s '{" clsid "}' }\n"                        \
  "  " progid " = s '" description "' { CLSID = s '{" clsid "}' CurVer = s '" progid ".1' }\n" \
  "  NoRemove CLSID\n  {\n"                                                                   \
  "    ForceRemove {" clsid "} = s '" description "'\n    {\n"                                \
  "      ProgID = s '" progid ".1'\n"                                                         \
  "      VersionIndependentProgID = s '" progid "'\n"                                         \
  "      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }\n"              \
  "      'Programmable'\n"                                                                    \
  "    }\n  }\n}\n"

// A control: insertable, with its toolbox bitmap (a bitmap resource of the module) and the
// misc status of recompose on resize, cannot link inside, inside-out, activate when visible and
// set client site first.
#define VLR_CONTROL_SCRIPT(progid, description, clsid, bitmap, extra)                            \
  "HKCR\n{\n"                                                                                   \
  "  " progid ".1 = s '" description "' { CLSID = s '{" clsid "}' 'Insertable' }\n"             \
  "  " progid " = s '" description "' { CLSID = s '{" clsid "}' CurVer = s '" progid ".1' }\n"   \
  "  NoRemove CLSID\n  {\n"                                                                     \
  "    ForceRemove {" clsid "} = s '" description "'\n    {\n"                                  \
  "      ProgID = s '" progid ".1'\n"                                                           \
  "      VersionIndependentProgID = s '" progid "'\n"                                           \
  "      ForceRemove 'Programmable'\n"                                                          \
  "      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }\n"                \
  "      ForceRemove 'Control'\n"                                                               \
  "      ForceRemove 'Insertable'\n"                                                            \
  "      ForceRemove 'ToolboxBitmap32' = s '%MODULE%, " bitmap "'\n"                            \
  "      'MiscStatus' = s '0' { '1' = s '131473' }\n"                                            \
  "      'TypeLib' = s '{411C4241-DF28-11D3-BB1D-00500464D139}'\n" extra                        \
  "    }\n  }\n}\n"

// A class script whose extra part lists the category its segment class implements. The pieces are
// joined as adjacent string literals, so each argument must be a literal and not a variable. The
// extra text lands after the TypeLib line, inside the braces of the class key, so it has to be
// complete, balanced script lines ending in a newline.
#define VLR_SEGMENT_SCRIPT(progid, description, clsid) \
  VLR_CLASS_SCRIPT(progid, description, clsid,         \
                   "      'Implemented Categories' { {67F4456E-DF66-11D3-BF49-00500464D140} }\n")

// The wave view: a control, insertable, with its toolbox bitmap and icon.
constexpr const char* kWaveViewScript = R"(
HKCR
{
  VlrWaveformEditor.VlrWaveViewCtl.1 = s 'VlrWaveViewCtl Class'
  {
    CLSID = s '{F1998AFE-DDBE-11D3-BB1B-00500464D139}'
    'Insertable'
  }
  VlrWaveformEditor.VlrWaveViewCtl = s 'VlrWaveViewCtl Class'
  {
    CLSID = s '{F1998AFE-DDBE-11D3-BB1B-00500464D139}'
    CurVer = s 'VlrWaveformEditor.VlrWaveViewCtl.1'
  }
  NoRemove CLSID
  {
    ForceRemove {F1998AFE-DDBE-11D3-BB1B-00500464D139} = s 'VlrWaveViewCtl Class'
    {
      ProgID = s 'VlrWaveformEditor.VlrWaveViewCtl.1'
      VersionIndependentProgID = s 'VlrWaveformEditor.VlrWaveViewCtl'
      ForceRemove 'Programmable'
      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }
      ForceRemove 'Control'
      ForceRemove 'Insertable'
      ForceRemove 'ToolboxBitmap32' = s '%MODULE%, 1'
      ForceRemove 'DefaultIcon' = s '%MODULE%, 201'
      'MiscStatus' = s '0' { '1' = s '131473' }
      'TypeLib' = s '{411C4241-DF28-11D3-BB1D-00500464D139}'
      'Version' = s '1.0'
    }
  }
})";

// Pairs a number with the registry script filed under it. The rows are not in numeric order (344
// stands before 334, and 105 comes near the end), so nothing may assume a sorted table. The row
// with 0 and a null script ends it and must stay last. As an example, the SineSegment row expands
// to the keys Velorin.SineSegment.1 and Velorin.SineSegment, both pointing at the same CLSID, with
// CurVer in the second naming the first, followed by the class key itself.
const _ATL_REGSCRIPT_ENTRY kScripts[] = {
    {106, VLR_PAGE_SCRIPT("VlrWaveformEditor.VlrWaveViewProp", "VlrWaveViewProp Class", "CCE09E78-D16E-4108-AC95-FFAC2CB7E035")},
    {201, VLR_CONTROL_SCRIPT("VlrRuler.VlrRulerCtl", "VlrRulerCtl Class", "376FE0A7-F370-4126-A04A-CC71DEBA48F5", "3", "")},
    {204, VLR_PAGE_SCRIPT("VlrRuler.VlrRulerProp", "VlrRulerProp Class", "F237D700-C158-42E1-8011-16EC6DEF717C")},
    {300, VLR_CLASS_SCRIPT("Velorin.WaveformManager", "WaveformManager Class", "F6F640F2-E0A1-11D3-BF4C-00500464D140", "")},
    {324, VLR_SEGMENT_SCRIPT("Velorin.ArbitrarySegment", "ArbitrarySegment Class", "B9E3E6A5-E4EA-11D3-BF4F-00500464D140")},
    {344, VLR_SEGMENT_SCRIPT("Velorin.SquareSegment", "SquareSegment Class", "63DECE3E-DF64-11D3-BF49-00500464D140")},
    {334, VLR_SEGMENT_SCRIPT("Velorin.TriangleSegment", "TriangleSegment Class", "63DECE3C-DF64-11D3-BF49-00500464D140")},
    {354, VLR_SEGMENT_SCRIPT("Velorin.SineSegment", "SineSegment Class", "CBDD4E74-7844-4546-BC1E-D602DB036ABE")},
    {364, VLR_SEGMENT_SCRIPT("Velorin.SawToothSegment", "SawToothSegment Class", "0A47C05D-6DEF-4F8A-95FA-963486D4EFEF")},
    {374, VLR_SEGMENT_SCRIPT("Velorin.SincSegment", "SincSegment Class", "C0185A57-C672-4BA1-A89A-AE101CF70B2D")},
    {384, VLR_SEGMENT_SCRIPT("Velorin.ExpRiseSegment", "ExpRiseSegment Class", "4739810C-4F29-4812-B23B-387F77B765D4")},
    {394, VLR_SEGMENT_SCRIPT("Velorin.ExpFallSegment", "ExpFallSegment Class", "03300F02-B514-4C3D-A548-7C1BF21E8B3B")},
    {404, VLR_SEGMENT_SCRIPT("Velorin.DCSegment", "DCSegment Class", "6C0B4A72-5826-4BA6-B3E3-93E7522D602E")},
    {414, VLR_SEGMENT_SCRIPT("Velorin.NoiseSegment", "NoiseSegment Class", "1FD09F5B-401A-4B02-89FC-B8ED6A158D5B")},
    {518, VLR_CLASS_SCRIPT("VlrWaveformEditorLocale.us", "VlrResourceUS Class", "69C80B18-F121-4E5E-8008-8D9838F527C3", "")},
    {105, kWaveViewScript},
    {531, VLR_CONTROL_SCRIPT("VlrWaveformEditor.VlrWaveViewWithRulersCtl", "VlrWaveViewWithRulersCtl Class",
                             "3195D85D-507E-4F0C-BD4B-CE9A83C9C6AA", "2", "      'Version' = s '1.0'\n")},
    {537, VLR_PAGE_SCRIPT("VlrWaveformEditor.VlrWaveViewWithRulersProp", "VlrWaveViewWithRulersProp Class",
                          "CF92B242-7F69-49DE-99CD-76EE5EDBB9EE")},
    {542, VLR_PAGE_SCRIPT("VlrWaveformEditor.VlrWaveViewWithRulersProp2", "VlrWaveViewWithRulersProp2 Class",
                          "8E9D2E12-CB0A-40B0-B681-5E05A56C1A6B")},
    {0, nullptr},
};

// Ties each CLSID to the C++ class that implements it. A class listed here also has a script in
// kScripts, and the two tables are ordered differently, so they are not matched by position.
// Adding a class means adding to both, and the GUID spelled out in the script must equal the CLSID
// constant used here; otherwise the registry would point clients at an identifier the module does
// not serve.
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_VlrWaveViewCtl, CVlrWaveViewCtl)
OBJECT_ENTRY(CLSID_VlrWaveViewProp, CVlrWaveViewProp)
OBJECT_ENTRY(CLSID_VlrRulerCtl, CVlrRulerCtl)
OBJECT_ENTRY(CLSID_VlrRulerProp, CVlrRulerProp)
OBJECT_ENTRY(CLSID_VlrWaveformManager, CVlrWaveformManager)
OBJECT_ENTRY(CLSID_VlrArbitrarySegment, CVlrArbitrarySegment)
OBJECT_ENTRY(CLSID_VlrSquareSegment, CVlrSquareSegment)
OBJECT_ENTRY(CLSID_VlrTriangleSegment, CVlrTriangleSegment)
OBJECT_ENTRY(CLSID_VlrSineSegment, CVlrSineSegment)
OBJECT_ENTRY(CLSID_VlrSawToothSegment, CVlrSawToothSegment)
OBJECT_ENTRY(CLSID_VlrSincSegment, CVlrSincSegment)
OBJECT_ENTRY(CLSID_VlrExpRiseSegment, CVlrExpRiseSegment)
OBJECT_ENTRY(CLSID_VlrExpFallSegment, CVlrExpFallSegment)
OBJECT_ENTRY(CLSID_VlrDCSegment, CVlrDCSegment)
OBJECT_ENTRY(CLSID_VlrNoiseSegment, CVlrNoiseSegment)
OBJECT_ENTRY(CLSID_VlrResourceUS, CVlrResourceUS)
OBJECT_ENTRY(CLSID_VlrWaveViewWithRulersCtl, CVlrWaveViewWithRulersCtl)
OBJECT_ENTRY(CLSID_VlrWaveViewWithRulersProp, CVlrWaveViewWithRulersProp)
OBJECT_ENTRY(CLSID_VlrWaveViewWithRulersProp2, CVlrWaveViewWithRulersProp2)
END_OBJECT_MAP()

HRESULT RegisterLibrary() {
  // TRUE asks for the type library to be registered along with the classes. The scripts refer to
  // that library by its GUID, so clients that follow a class's TypeLib entry need it present. An
  // error from this step is returned unchanged.
  HRESULT hr = _Module.RegisterServer(TRUE);
  if (FAILED(hr)) return hr;
  // The category is created before the class is put into it. Failures in this step and the next
  // are both reported as SELFREG_E_CLASS, so the caller does not see the underlying HRESULT.
  if (FAILED(RegisterCategory(CATID_VlrWaveformEditorResources, u"Velorin WaveformEditor Resources")))
    return SELFREG_E_CLASS;
  // Membership is what lets the resource class be found by category instead of by a fixed CLSID.
  // It is written after RegisterServer because the class script rebuilds the class key with
  // ForceRemove, which would wipe anything stored under that key earlier.
  if (FAILED(RegisterClassInCategory(CLSID_VlrResourceUS, CATID_VlrWaveformEditorResources))) return SELFREG_E_CLASS;
  return S_OK;
}

HRESULT UnregisterLibrary() {
  // TRUE again covers the type library, mirroring registration. If this fails, the function
  // returns before touching the category, so the membership entry is left as it was.
  HRESULT hr = _Module.UnregisterServer(TRUE);
  if (FAILED(hr)) return hr;
  // The category stays: other modules may keep resource objects in it.
  if (FAILED(UnregisterClassFromCategory(CLSID_VlrResourceUS, CATID_VlrWaveformEditorResources)))
    return SELFREG_E_CLASS;
  return S_OK;
}

}  // namespace

// Prepares the module object when the library is loaded and shuts it down when it is unloaded; the
// other entry points rely on this having run. Other reasons, such as thread notifications, fall
// through and do nothing. The visibility attribute keeps the entry point exported even when the
// build hides symbols by default, and extern "C" keeps its name unmangled so that a loader can
// look it up.
extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // The generated registration function is handed over at load time, before DllRegisterServer
    // can be called, because RegisterLibrary asks for the type library to be registered.
    _Module.SetTypeLibRegistrar(RegisterTypeLib_VLRWAVEFORMEDITORLib);
    // The object map and the scripts are passed as pointers to tables at namespace scope, so they
    // stay valid for as long as the library is loaded.
    _Module.Init(ObjectMap, instance, &LIBID_VLRWAVEFORMEDITORLib, kScripts);
  } else if (reason == DLL_PROCESS_DETACH) {
    _Module.Term();
  }
  // On attach, a FALSE result would tell the loader that initialization failed.
  return TRUE;
}

// By the COM contract S_OK means the library may be unloaded and S_FALSE that it is still in use.
// The answer comes from the module object, so objects and locks have to be counted there for it to
// be right.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return _Module.DllCanUnloadNow(); }

// COM calls this to get the class factory for a CLSID. The module object is set up with ObjectMap
// in DllMain, so a class missing from that map cannot be created through here even if its registry
// keys exist.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return _Module.GetClassObject(rclsid, riid, ppv);
}

// Called by registration tools. It goes through RegisterLibrary rather than straight to the module
// object, because the resource category and its member have to be written as well as the class
// scripts.
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() { return RegisterLibrary(); }

// Removes the classes and the resource class's membership, but leaves the category itself in
// place, so registering and then unregistering does not bring the registry back exactly to its
// earlier state.
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return UnregisterLibrary(); }

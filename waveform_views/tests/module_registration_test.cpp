// The library's module as a container's toolbox meets it: every class of its object map has a
// factory, the view classes' registry keys are exactly their own, and the pictures the keys
// name are in the module.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <map>
#include <set>
#include <string>

#include "../../platform/atl/tests/registry_snapshot.h"
#include "VlrWaveformEditor_disp.h"
#include "atl.h"
#include "module_loader.h"
#include "win.h"
// Last: the system's file-control header defines names the COM headers use.
#include "regsvr_runner.h"

namespace {

// Decides what the registration test expects of a class: controls get the largest key set, pages
// the basic one, and the remaining classes are checked just for their factory and for their
// removal.
enum class Kind { Control, Page, Other };

// One row of the expected object map. The bitmap is filled in for controls alone and is the
// resource number, as text, that must follow the module path in ToolboxBitmap32.
struct MapClass {
  const char* progid;
  const char* clsid;
  Kind kind;
  const char* bitmap = nullptr;  // the control's toolbox bitmap
};

// The object map, in its order.
const MapClass kObjectMap[] = {
    {"VlrWaveformEditor.VlrWaveViewCtl", "{F1998AFE-DDBE-11D3-BB1B-00500464D139}", Kind::Control, "1"},
    {"VlrWaveformEditor.VlrWaveViewProp", "{CCE09E78-D16E-4108-AC95-FFAC2CB7E035}", Kind::Page},
    {"VlrRuler.VlrRulerCtl", "{376FE0A7-F370-4126-A04A-CC71DEBA48F5}", Kind::Control, "3"},
    {"VlrRuler.VlrRulerProp", "{F237D700-C158-42E1-8011-16EC6DEF717C}", Kind::Page},
    {"Velorin.WaveformManager", "{F6F640F2-E0A1-11D3-BF4C-00500464D140}", Kind::Other},
    {"Velorin.ArbitrarySegment", "{B9E3E6A5-E4EA-11D3-BF4F-00500464D140}", Kind::Other},
    {"Velorin.SquareSegment", "{63DECE3E-DF64-11D3-BF49-00500464D140}", Kind::Other},
    {"Velorin.TriangleSegment", "{63DECE3C-DF64-11D3-BF49-00500464D140}", Kind::Other},
    {"Velorin.SineSegment", "{CBDD4E74-7844-4546-BC1E-D602DB036ABE}", Kind::Other},
    {"Velorin.SawToothSegment", "{0A47C05D-6DEF-4F8A-95FA-963486D4EFEF}", Kind::Other},
    {"Velorin.SincSegment", "{C0185A57-C672-4BA1-A89A-AE101CF70B2D}", Kind::Other},
    {"Velorin.ExpRiseSegment", "{4739810C-4F29-4812-B23B-387F77B765D4}", Kind::Other},
    {"Velorin.ExpFallSegment", "{03300F02-B514-4C3D-A548-7C1BF21E8B3B}", Kind::Other},
    {"Velorin.DCSegment", "{6C0B4A72-5826-4BA6-B3E3-93E7522D602E}", Kind::Other},
    {"Velorin.NoiseSegment", "{1FD09F5B-401A-4B02-89FC-B8ED6A158D5B}", Kind::Other},
    {"VlrWaveformEditorLocale.us", "{69C80B18-F121-4E5E-8008-8D9838F527C3}", Kind::Other},
    {"VlrWaveformEditor.VlrWaveViewWithRulersCtl", "{3195D85D-507E-4F0C-BD4B-CE9A83C9C6AA}", Kind::Control, "2"},
    {"VlrWaveformEditor.VlrWaveViewWithRulersProp", "{CF92B242-7F69-49DE-99CD-76EE5EDBB9EE}", Kind::Page},
    {"VlrWaveformEditor.VlrWaveViewWithRulersProp2", "{8E9D2E12-CB0A-40B0-B681-5E05A56C1A6B}", Kind::Page},
};

class Module : public ::testing::Test {
 protected:
  // Registers the module afresh for each test, because the unregistration test removes the keys
  // again. A failed registration stops the test and shows the tool's output.
  void SetUp() override {
    auto r = vlr::testing::regsvr({"-s", Path()});
    ASSERT_EQ(0, r.status) << r.output;
    CoInitialize(nullptr);
  }
  void TearDown() override { CoUninitialize(); }
  static std::string Path() { return vlr::testing::module_path("VlrWaveformEditor.so"); }
  // Returns the part of each path below the key, nested levels included, so "MiscStatus" and
  // "MiscStatus\1" are separate entries. The length test guards the index that follows it, and the
  // backslash test keeps out siblings that merely begin with the same text. Paths containing '|'
  // are left out of the result.
  static std::set<std::string> KeysUnder(const std::map<std::string, std::string>& snap, const std::string& key) {
    std::set<std::string> out;
    for (const auto& [path, value] : snap)
      if (path.size() > key.size() && path.compare(0, key.size(), key) == 0 && path[key.size()] == '\\' &&
          path.find('|') == std::string::npos)
        out.insert(path.substr(key.size() + 1));
    return out;
  }
};

// Asks the module directly through DllGetClassObject, so the outcome does not depend on what the
// registry says about a class.
TEST_F(Module, EveryClassOfTheObjectMapHasAFactory) {
  HMODULE module = LoadLibraryA(Path().c_str());
  ASSERT_TRUE(module);
  // RTLD_NOLOAD returns a handle only if the library is already loaded, so the symbol comes from
  // the same instance LoadLibraryA opened. It still adds a reference, which the dlclose below
  // gives back.
  void* handle = dlopen(Path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_TRUE(handle);
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(dlsym(handle, "DllGetClassObject"));
  ASSERT_TRUE(get);
  // Pins the size of the table in this test; adding or removing a row means changing this number
  // too.
  EXPECT_EQ(19u, std::size(kObjectMap));
  for (const MapClass& c : kObjectMap) {
    CLSID clsid;
    ASSERT_EQ(S_OK, CLSIDFromString(from_utf8(c.clsid).c_str(), &clsid));
    IClassFactory* factory = nullptr;
    // EXPECT rather than ASSERT, so one class without a factory does not hide the results of those
    // after it. Each factory is released before the library is unloaded, as its code lives there.
    EXPECT_EQ(S_OK, get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) << c.progid;
    if (factory) factory->Release();
  }
  dlclose(handle);
  FreeLibrary(module);
}

// Compares complete sets, so a surplus key fails just as a missing one does. Pages have 4 keys;
// controls add 6, giving 10 for the ruler. Both wave views also have Version, making 11 for the
// one with rulers, and DefaultIcon brings VlrWaveViewCtl to 12.
TEST_F(Module, ControlsAndPagesGetExactlyTheirKeysAndLoseThemAgain) {
  auto snap = atl_test::snapshot();
  const std::u16string module = from_utf8(Path());
  for (const MapClass& c : kObjectMap) {
    if (c.kind == Kind::Other) continue;
    const std::string key = std::string("HKCR\\CLSID\\") + c.clsid;
    std::set<std::string> expected = {"InprocServer32", "ProgID", "Programmable", "VersionIndependentProgID"};
    if (c.kind == Kind::Control) {
      expected.insert({"Control", "Insertable", "ToolboxBitmap32", "MiscStatus", "MiscStatus\\1", "TypeLib"});
      // The match on "WaveView" covers the plain view and the one with rulers, but not the ruler
      // control.
      if (std::string(c.progid).find("WaveView") != std::string::npos) expected.insert("Version");
      if (std::string(c.progid) == "VlrWaveformEditor.VlrWaveViewCtl") expected.insert("DefaultIcon");
    }
    EXPECT_EQ(expected, KeysUnder(snap, key)) << c.progid;
    const std::u16string clsidKey = u"CLSID\\" + from_utf8(c.clsid);
    EXPECT_EQ(u"Apartment", atl_test::stringValue(HKEY_CLASSES_ROOT, (clsidKey + u"\\InprocServer32").c_str(), u"ThreadingModel"));
    // CurVer sits under the version-independent ProgID and must name the same ProgID with ".1"
    // added. The null value name reads the key's default value.
    EXPECT_EQ(from_utf8(c.progid) + u".1",
              atl_test::stringValue(HKEY_CLASSES_ROOT, (from_utf8(c.progid) + u"\\CurVer").c_str(), nullptr));
    if (c.kind == Kind::Control) {
      EXPECT_EQ(module + u", " + from_utf8(c.bitmap),
                atl_test::stringValue(HKEY_CLASSES_ROOT, (clsidKey + u"\\ToolboxBitmap32").c_str(), nullptr));
      EXPECT_EQ(u"131473", atl_test::stringValue(HKEY_CLASSES_ROOT, (clsidKey + u"\\MiscStatus\\1").c_str(), nullptr));
      // Insertable is expected twice: among the control's CLSID keys above, and here under its
      // versioned ProgID.
      EXPECT_TRUE(atl_test::keyExists(HKEY_CLASSES_ROOT, (from_utf8(c.progid) + u".1\\Insertable").c_str()));
    }
  }
  auto r = vlr::testing::regsvr({"-s", "-u", Path()});
  ASSERT_EQ(0, r.status) << r.output;
  // The snapshot is a copy of the registry at one moment, so it has to be taken again after
  // unregistering. This loop does not skip Kind::Other: the CLSID, the ProgID and the versioned
  // ProgID of every row must be gone.
  snap = atl_test::snapshot();
  for (const MapClass& c : kObjectMap) {
    EXPECT_FALSE(snap.count(std::string("HKCR\\CLSID\\") + c.clsid)) << c.progid;
    EXPECT_FALSE(snap.count(std::string("HKCR\\") + c.progid)) << c.progid;
    EXPECT_FALSE(snap.count(std::string("HKCR\\") + c.progid + ".1")) << c.progid;
  }
}

TEST_F(Module, TheToolboxPicturesAndTheIconAreInTheModule) {
  HMODULE module = LoadLibraryA(Path().c_str());
  ASSERT_TRUE(module);
  const HINSTANCE instance = reinterpret_cast<HINSTANCE>(module);
  // The same three numbers the ToolboxBitmap32 values of the controls name. A registered number
  // without a matching resource would leave a control without its picture.
  for (int id : {1, 2, 3}) {
    HBITMAP bitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(id));
    ASSERT_TRUE(bitmap) << id;
    BITMAP info{};
    ASSERT_TRUE(GetObjectW(bitmap, sizeof(info), &info));
    EXPECT_EQ(16, info.bmWidth) << id;
    EXPECT_EQ(15, info.bmHeight) << id;
    // LoadBitmapW hands the bitmap over to the caller, who has to delete it.
    DeleteObject(bitmap);
  }
  // The handles and markers of the ruler, each with its mask.
  const std::map<int, SIZE> handles = {{210, {9, 8}}, {212, {7, 9}}, {214, {8, 9}}, {216, {10, 7}}, {218, {10, 7}}};
  // Each picture is followed by its mask under the next number, so 210 pairs with 211, and both
  // must have the same size. The five entries check ten bitmaps.
  for (const auto& [id, size] : handles)
    for (int part : {0, 1}) {
      HBITMAP bitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(id + part));
      ASSERT_TRUE(bitmap) << id + part;
      BITMAP info{};
      GetObjectW(bitmap, sizeof(info), &info);
      EXPECT_EQ(size.cx, info.bmWidth) << id + part;
      EXPECT_EQ(size.cy, info.bmHeight) << id + part;
      DeleteObject(bitmap);
    }
  // LoadIconW returns a shared icon, which is why nothing destroys it here, unlike the bitmaps.
  EXPECT_TRUE(LoadIconW(instance, MAKEINTRESOURCEW(201)));
  FreeLibrary(module);
}

}  // namespace

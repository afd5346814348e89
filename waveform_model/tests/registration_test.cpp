// The library as clients meet it: registered with regsvr, its classes created by ProgID.
#include <dlfcn.h>

#include <set>

#include "../../platform/atl/tests/registry_snapshot.h"
#include "segment_test_support.h"
// Last: the system's file-control header defines names the COM headers use.
#include "regsvr_runner.h"

namespace {

struct CreatableClass {
  const char* progid;
  const char* clsid;
  bool segment;
  const char* category = nullptr;  // the one category it implements
};

const std::string kSegmentsCategory = "{67F4456E-DF66-11D3-BF49-00500464D140}";
const std::string kResourcesCategory = "{7995601C-59D5-4A90-A7E8-1E8A2534D5FE}";

const CreatableClass kClasses[] = {
    {"Velorin.WaveformManager", "{F6F640F2-E0A1-11D3-BF4C-00500464D140}", false, nullptr},
    {"Velorin.ArbitrarySegment", "{B9E3E6A5-E4EA-11D3-BF4F-00500464D140}", true},
    {"Velorin.SquareSegment", "{63DECE3E-DF64-11D3-BF49-00500464D140}", true},
    {"Velorin.TriangleSegment", "{63DECE3C-DF64-11D3-BF49-00500464D140}", true},
    {"Velorin.SineSegment", "{CBDD4E74-7844-4546-BC1E-D602DB036ABE}", true},
    {"Velorin.SawToothSegment", "{0A47C05D-6DEF-4F8A-95FA-963486D4EFEF}", true},
    {"Velorin.SincSegment", "{C0185A57-C672-4BA1-A89A-AE101CF70B2D}", true},
    {"Velorin.ExpRiseSegment", "{4739810C-4F29-4812-B23B-387F77B765D4}", true},
    {"Velorin.ExpFallSegment", "{03300F02-B514-4C3D-A548-7C1BF21E8B3B}", true},
    {"Velorin.DCSegment", "{6C0B4A72-5826-4BA6-B3E3-93E7522D602E}", true},
    {"Velorin.NoiseSegment", "{1FD09F5B-401A-4B02-89FC-B8ED6A158D5B}", true},
    {"VlrWaveformEditorLocale.us", "{69C80B18-F121-4E5E-8008-8D9838F527C3}", false, kResourcesCategory.c_str()},
};

class Registered : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = vlr::testing::regsvr({"-s", Module()});
    ASSERT_EQ(0, r.status) << r.output;
    CoInitialize(nullptr);
  }
  void TearDown() override { CoUninitialize(); }
  static std::string Module() { return vlr::testing::module_path("VlrWaveformEditor.so"); }

  // The paths below a key, relative to it.
  static std::set<std::string> KeysUnder(const std::map<std::string, std::string>& snap, const std::string& key) {
    std::set<std::string> out;
    for (const auto& [path, value] : snap)
      if (path.size() > key.size() && path.compare(0, key.size(), key) == 0 && path[key.size()] == '\\' &&
          path.find('|') == std::string::npos)
        out.insert(path.substr(key.size() + 1));
    return out;
  }
};

TEST_F(Registered, EachClassGetsExactlyItsKeys) {
  auto snap = atl_test::snapshot();
  for (const CreatableClass& c : kClasses) {
    std::set<std::string> expected = {"InprocServer32", "ProgID", "Programmable", "TypeLib", "VersionIndependentProgID"};
    std::string category = c.segment ? kSegmentsCategory : c.category ? c.category : "";
    if (!category.empty()) {
      expected.insert("Implemented Categories");
      expected.insert("Implemented Categories\\" + category);
    }
    EXPECT_EQ(expected, KeysUnder(snap, std::string("HKCR\\CLSID\\") + c.clsid)) << c.progid;
    EXPECT_EQ((std::set<std::string>{"CLSID"}), KeysUnder(snap, std::string("HKCR\\") + c.progid + ".1")) << c.progid;
    EXPECT_EQ((std::set<std::string>{"CLSID", "CurVer"}), KeysUnder(snap, std::string("HKCR\\") + c.progid)) << c.progid;
    std::u16string clsidKey = u"CLSID\\" + from_utf8(c.clsid);
    EXPECT_EQ(u"Apartment", atl_test::stringValue(HKEY_CLASSES_ROOT, (clsidKey + u"\\InprocServer32").c_str(), u"ThreadingModel"));
    EXPECT_EQ(from_utf8(Module()), atl_test::stringValue(HKEY_CLASSES_ROOT, (clsidKey + u"\\InprocServer32").c_str(), nullptr));
    EXPECT_EQ(from_utf8(c.progid) + u".1", atl_test::stringValue(HKEY_CLASSES_ROOT, (clsidKey + u"\\ProgID").c_str(), nullptr));
    EXPECT_EQ(from_utf8(c.progid) + u".1",
              atl_test::stringValue(HKEY_CLASSES_ROOT, (from_utf8(c.progid) + u"\\CurVer").c_str(), nullptr));
  }
  // Classes made only inside the library leave no trace.
  for (const char* internal : {"{B9E3E6A2-E4EA-11D3-BF4F-00500464D140}", "{F1DA6C94-E55D-11D3-BF50-00500464D140}",
                               "{25DDCA29-E998-4B8F-B5C2-CFEB954BF437}"})
    EXPECT_FALSE(snap.count(std::string("HKCR\\CLSID\\") + internal)) << internal;
  for (const char* progid : {"Velorin.WaveData.1", "Velorin.Segments.1", "Velorin.ClipboardSegment.1"})
    EXPECT_FALSE(snap.count(std::string("HKCR\\") + progid)) << progid;
  EXPECT_EQ(u"Velorin WaveformEditor Resources",
            atl_test::stringValue(HKEY_CLASSES_ROOT, (u"Component Categories\\" + from_utf8(kResourcesCategory)).c_str(), u"409"));
}

TEST_F(Registered, UnregisteringKeepsTheResourcesCategory) {
  auto r = vlr::testing::regsvr({"-s", "-u", Module()});
  ASSERT_EQ(0, r.status) << r.output;
  auto snap = atl_test::snapshot();
  for (const CreatableClass& c : kClasses) {
    EXPECT_FALSE(snap.count(std::string("HKCR\\CLSID\\") + c.clsid)) << c.progid;
    EXPECT_FALSE(snap.count(std::string("HKCR\\") + c.progid)) << c.progid;
  }
  EXPECT_TRUE(snap.count("HKCR\\Component Categories\\" + kResourcesCategory));
}

TEST_F(Registered, EverySegmentKindIsCreatedByProgID) {
  struct Kind {
    const char16_t* progid;
    const char16_t* name;
  } kinds[] = {{u"Velorin.ArbitrarySegment.1", u"Arbitrary"}, {u"Velorin.SquareSegment.1", u"Square"},
               {u"Velorin.TriangleSegment.1", u"Triangle"},   {u"Velorin.SineSegment.1", u"Sine"},
               {u"Velorin.SawToothSegment.1", u"SawTooth"},   {u"Velorin.SincSegment.1", u"Sinc"},
               {u"Velorin.ExpRiseSegment.1", u"Exp Rise"},    {u"Velorin.ExpFallSegment.1", u"Exp Fall"},
               {u"Velorin.DCSegment.1", u"DC"},               {u"Velorin.NoiseSegment.1", u"Noise"}};
  for (const Kind& k : kinds) {
    CLSID clsid;
    ASSERT_EQ(S_OK, CLSIDFromProgID(k.progid, &clsid));
    CComPtr<IVlrInsertableSegment> s;
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrInsertableSegment,
                                     reinterpret_cast<void**>(&s)));
    CComBSTR progid, name;
    EXPECT_EQ(S_OK, s->get_ProgID(&progid));
    EXPECT_EQ(std::u16string(k.progid), std::u16string(progid.m_str, progid.Length()));
    EXPECT_EQ(S_OK, s->get_Name(&name));
    EXPECT_EQ(std::u16string(k.name), std::u16string(name.m_str, name.Length()));
    // Late-bound, as a script calls it.
    CComPtr<IDispatch> disp;
    ASSERT_EQ(S_OK, s->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)));
    LPOLESTR member = const_cast<LPOLESTR>(u"DataPoints");
    DISPID id = 0;
    ASSERT_EQ(S_OK, disp->GetIDsOfNames(IID_NULL, &member, 1, 0, &id));
    EXPECT_EQ(2, id);
  }
}

TEST_F(Registered, ClassesOutsideTheMapHaveNoFactory) {
  CComPtr<IVlrInsertableSegment> s;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VlrSineSegment, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrInsertableSegment,
                                   reinterpret_cast<void**>(&s)));
  void* module = dlopen(Module().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, module);
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(dlsym(module, "DllGetClassObject"));
  ASSERT_NE(nullptr, get);
  const char16_t* absent[] = {
      u"{B9E3E6A2-E4EA-11D3-BF4F-00500464D140}", u"{F1DA6C94-E55D-11D3-BF50-00500464D140}",  // document, segments
      u"{B8254431-0AAE-4C7A-BFAB-29A907167A3F}", u"{D086D778-EEE5-4709-B377-EE6E4D03CF85}"}; // segment markers
  for (const char16_t* text : absent) {
    CLSID clsid;
    ASSERT_EQ(S_OK, CLSIDFromString(text, &clsid));
    void* factory = nullptr;
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, get(clsid, IID_IClassFactory, &factory));
    EXPECT_EQ(nullptr, factory);
  }
  IClassFactory* factory = nullptr;
  ASSERT_EQ(S_OK, get(CLSID_VlrSineSegment, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  factory->Release();
  dlclose(module);
}

TEST_F(Registered, ErrorsOfSegmentsCarryTheManagersTextsAndTheirProgID) {
  CComPtr<IVlrWaveformManager> first, second;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VlrWaveformManager, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrWaveformManager,
                                   reinterpret_cast<void**>(&first)));
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VlrWaveformManager, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrWaveformManager,
                                   reinterpret_cast<void**>(&second)));
  EXPECT_EQ(static_cast<IVlrWaveformManager*>(first), static_cast<IVlrWaveformManager*>(second));
  CLSID clsid;
  ASSERT_EQ(S_OK, CLSIDFromProgID(u"Velorin.SineSegment.1", &clsid));
  CComPtr<IVlrInsertableSegment> sine;
  ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrInsertableSegment,
                                   reinterpret_cast<void**>(&sine)));
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(DISP_E_EXCEPTION, sine->put_Cycles(-1.0));
  CComPtr<IErrorInfo> info;
  ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
  CComBSTR description, source;
  info->GetDescription(&description);
  info->GetSource(&source);
  EXPECT_EQ(std::u16string(u"Must be positive"), std::u16string(description.m_str, description.Length()));
  EXPECT_EQ(std::u16string(u"Velorin.SineSegment.1"), std::u16string(source.m_str, source.Length()));
}

// An outer object that hands out its inner segment's interfaces and counts its own references.
class Outer : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  ULONG refs = 1;
  CComPtr<IUnknown> inner;
};

TEST_F(Registered, GeneratedKindsAggregateAndTheArbitrarySegmentRefuses) {
  for (const CreatableClass& c : kClasses) {
    if (!c.segment) continue;
    CLSID clsid;
    CLSIDFromString(from_utf8(c.clsid).c_str(), &clsid);
    Outer outer;
    HRESULT hr = CoCreateInstance(clsid, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&outer.inner));
    if (clsid == CLSID_VlrArbitrarySegment) {
      EXPECT_EQ(CLASS_E_NOAGGREGATION, hr);
      continue;
    }
    ASSERT_EQ(S_OK, hr) << c.progid;
    IVlrInsertableSegment* segment = nullptr;
    ASSERT_EQ(S_OK, outer.inner->QueryInterface(IID_IVlrInsertableSegment, reinterpret_cast<void**>(&segment)));
    EXPECT_EQ(2u, outer.refs) << "the inner object's interfaces count on the outer object";
    IUnknown* identity = nullptr;
    segment->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
    identity->Release();
    LONG n = 0;
    segment->get_DataPoints(&n);
    EXPECT_EQ(32, n);
    segment->Release();
    EXPECT_EQ(1u, outer.refs);
  }
}

TEST_F(Registered, TheUSResourceObjectServesTheStringTable) {
  CComPtr<IVlrResource> res;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VlrResourceUS, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrResource,
                                   reinterpret_cast<void**>(&res)));
  CComBSTR text;
  ASSERT_EQ(S_OK, res->LoadResString(3501, &text));
  EXPECT_EQ(std::u16string(u"Invalid index"), std::u16string(text.m_str, text.Length()));
  CComBSTR missing;
  ASSERT_EQ(S_OK, res->LoadResString(9999, &missing));
  EXPECT_NE(std::u16string::npos,
            std::u16string(missing.m_str, missing.Length()).find(u"resource name cannot be found"));
  CComBSTR mask;
  EXPECT_EQ(E_NOTIMPL, res->Mask(1, &mask));
  EXPECT_EQ(E_POINTER, res->Mask(1, nullptr));
  LONG country = 0;
  res->get_CountryCode(&country);
  EXPECT_EQ(9, country);
  EXPECT_EQ(E_POINTER, res->get_FontName(nullptr));
}

}  // namespace

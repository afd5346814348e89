#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "activation.h"
#include "codepage.h"
#include "comcat.h"
#include "guid_string.h"
#include "modules/testmod/test_thing.h"
#include "registry.h"
#include "regsvr_runner.h"
#include "taskmem.h"

namespace {

using vlr::testing::module_path;
using vlr::testing::regsvr;

const std::u16string kThingKey = u"CLSID\\{E30F51E7-B908-49B9-8EDD-7D6F4C7171F6}";

void set_string(const std::u16string& sub, const char16_t* name, const std::u16string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

std::u16string wide(const std::string& s) { return from_utf8(s); }

bool loaded(const char* file) { return GetModuleHandle(file) != nullptr; }

// Registers the first test module with the regsvr tool and initialises the runtime.
class Activation : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = regsvr({"-s", module_path("vlr_testmod.so")});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(Activation, CreatesAndCallsThroughTheInterface) {
  CComPtr<IVlrTestThing> thing;
  ASSERT_EQ(CoCreateInstance(CLSID_VlrTestThing, nullptr, CLSCTX_INPROC_SERVER, &thing), S_OK);
  LONG sum = 0;
  EXPECT_EQ(thing->Add(40, 2, &sum), S_OK);
  EXPECT_EQ(sum, 42);

  // The module is loaded once however many objects come from it.
  HMODULE first = GetModuleHandle("vlr_testmod.so");
  CComPtr<IVlrTestThing> second;
  ASSERT_EQ(CoCreateInstance(CLSID_VlrTestThing, nullptr, CLSCTX_ALL, &second), S_OK);
  EXPECT_EQ(GetModuleHandle("vlr_testmod.so"), first);

  // Unused modules stay while objects live, and go once they are released.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(loaded("vlr_testmod.so"));
  thing = nullptr;
  second = nullptr;
  CoFreeUnusedLibraries();
  EXPECT_FALSE(loaded("vlr_testmod.so"));

  // Loaded again on demand, also after someone else freed the module behind activation's back.
  ASSERT_EQ(CoCreateInstance(CLSID_VlrTestThing, nullptr, CLSCTX_ALL, &thing), S_OK);
  thing = nullptr;
  ASSERT_TRUE(FreeLibrary(GetModuleHandle("vlr_testmod.so")));
  EXPECT_FALSE(loaded("vlr_testmod.so"));
  EXPECT_EQ(CoCreateInstance(CLSID_VlrTestThing, nullptr, CLSCTX_ALL, &thing), S_OK);
}

TEST_F(Activation, FailuresAnswerThePlatformsCodes) {
  // A library in the build folder that is not a server, a copy of the module outside the build
  // folder, and paths that cannot be loaded.
  const std::string outside = vlr::testing::registry_dir() + "/copied.so";
  std::filesystem::copy_file(module_path("vlr_testmod.so"), outside);
  const std::u16string ours = wide(std::filesystem::canonical(module_path("vlr_testmod.so")).string());
  struct Case {
    const char* name;
    const char* guid;
    const char16_t* server_key;  // null: no InprocServer32
    std::u16string server;
    DWORD context;
    HRESULT expected;
  } cases[] = {
      {"unknown class", "00000000-1111-2222-3333-444444444444", nullptr, u"", CLSCTX_ALL, REGDB_E_CLASSNOTREG},
      {"no server", "10000000-1111-2222-3333-444444444444", nullptr, u"", CLSCTX_ALL, REGDB_E_CLASSNOTREG},
      {"local server outside the suite's folders", "20000000-1111-2222-3333-444444444444", u"LocalServer32",
       u"/usr/bin/true", CLSCTX_ALL, CO_E_SERVER_EXEC_FAILURE},
      {"a local server asked of an in-process class", "E30F51E7-B908-49B9-8EDD-7D6F4C7171F6", nullptr, u"",
       CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
      {"relative path", "30000000-1111-2222-3333-444444444444", u"InprocServer32", u"vlr_testmod.so", CLSCTX_ALL,
       CO_E_DLLNOTFOUND},
      {"missing file", "40000000-1111-2222-3333-444444444444", u"InprocServer32",
       wide(module_path("no_such_module.so")), CLSCTX_ALL, CO_E_DLLNOTFOUND},
      {"outside the suite's folders", "50000000-1111-2222-3333-444444444444", u"InprocServer32", wide(outside),
       CLSCTX_ALL, CO_E_DLLNOTFOUND},
      {"no DllGetClassObject", "60000000-1111-2222-3333-444444444444", u"InprocServer32",
       wide(module_path("libvlr_com.so")), CLSCTX_ALL, CO_E_ERRORINDLL},
      {"module does not serve the class", "70000000-1111-2222-3333-444444444444", u"InprocServer32", ours,
       CLSCTX_INPROC_SERVER, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    const CLSID clsid = make_guid(c.guid);
    if (std::string(c.name) != "unknown class" && clsid != CLSID_VlrTestThing) {
      const std::u16string key = u"CLSID\\" + from_utf8(std::string("{") + c.guid + "}");
      set_string(key, nullptr, u"test class");
      if (c.server_key) set_string(key + u"\\" + c.server_key, nullptr, c.server);
    }
    CComPtr<IUnknown> obj;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, c.context, IID_IUnknown, reinterpret_cast<void**>(&obj)), c.expected)
        << c.name;
    EXPECT_FALSE(obj) << c.name;
    CComPtr<IClassFactory> factory;
    EXPECT_EQ(CoGetClassObject(clsid, c.context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              c.expected)
        << c.name;
  }
  EXPECT_FALSE(loaded("copied.so"));

  // Null out-pointers, aggregation the class refuses, an interface it lacks.
  EXPECT_EQ(CoCreateInstance(CLSID_VlrTestThing, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(CoGetClassObject(CLSID_VlrTestThing, CLSCTX_ALL, nullptr, IID_IClassFactory, nullptr), E_INVALIDARG);
  CComPtr<IUnknown> outer, inner;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, &outer), S_OK);
  EXPECT_EQ(CoCreateInstance(CLSID_VlrTestThing, outer, CLSCTX_ALL, &inner), CLASS_E_NOAGGREGATION);
  EXPECT_FALSE(inner);
  CComPtr<IClassFactory> not_there;
  EXPECT_EQ(CoCreateInstance(CLSID_VlrTestThing, nullptr, CLSCTX_ALL, &not_there), E_NOINTERFACE);
}

TEST_F(Activation, UnreadableRegistryIsNotAMissingClass) {
  {
    std::ofstream hive(vlr::testing::registry_dir() + "/HKEY_CLASSES_ROOT.hive", std::ios::trunc);
    hive << "\x01\x02 not a hive {{{\n";
  }
  CComPtr<IUnknown> obj;
  EXPECT_EQ(CoCreateInstance(CLSID_VlrTestThing, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&obj)),
            REGDB_E_READREGDB);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"VlrTest.Thing", &clsid), REGDB_E_READREGDB);
  LPOLESTR progid = nullptr;
  EXPECT_EQ(ProgIDFromCLSID(CLSID_VlrTestThing, &progid), REGDB_E_READREGDB);
}

TEST_F(Activation, CreateInstanceExFillsEachRequest) {
  struct Case {
    std::vector<const IID*> iids;
    HRESULT expected;
    std::vector<HRESULT> each;
  } cases[] = {
      {{&IID_IUnknown, &__uuidof(IVlrTestThing)}, S_OK, {S_OK, S_OK}},
      {{&IID_IUnknown, &IID_IClassFactory, &__uuidof(IVlrTestThing)},
       CO_S_NOTALLINTERFACES,
       {S_OK, E_NOINTERFACE, S_OK}},
      {{&IID_IClassFactory, &IID_IErrorInfo}, E_NOINTERFACE, {E_NOINTERFACE, E_NOINTERFACE}},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    std::vector<MULTI_QI> qi;
    for (const IID* iid : c.iids) qi.push_back({iid, reinterpret_cast<IUnknown*>(1), S_FALSE});
    EXPECT_EQ(CoCreateInstanceEx(CLSID_VlrTestThing, nullptr, CLSCTX_INPROC_SERVER, nullptr,
                                 static_cast<DWORD>(qi.size()), qi.data()),
              c.expected)
        << k;
    for (size_t i = 0; i < qi.size(); ++i) {
      EXPECT_EQ(qi[i].hr, c.each[i]) << k << "/" << i;
      EXPECT_EQ(qi[i].pItf != nullptr, SUCCEEDED(c.each[i])) << k << "/" << i;
      if (qi[i].pItf) qi[i].pItf->Release();
    }
  }

  // Another computer cannot be reached (no remote activation); this computer's own name works.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::u16string self = from_utf8(host), other = u"far-away.example";
  struct Server {
    LPWSTR name;
    HRESULT expected;
  } servers[] = {{self.data(), S_OK}, {other.data(), HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)}};
  for (const Server& s : servers) {
    COSERVERINFO info{0, s.name, nullptr, 0};
    MULTI_QI qi{&__uuidof(IVlrTestThing), nullptr, S_OK};
    EXPECT_EQ(CoCreateInstanceEx(CLSID_VlrTestThing, nullptr, CLSCTX_SERVER, &info, 1, &qi), s.expected);
    EXPECT_EQ(qi.hr, s.expected);
    if (qi.pItf) qi.pItf->Release();
    CComPtr<IClassFactory> f;
    EXPECT_EQ(CoGetClassObject(CLSID_VlrTestThing, CLSCTX_SERVER, &info, IID_IClassFactory,
                               reinterpret_cast<void**>(&f)),
              s.expected);
  }
  MULTI_QI one{&IID_IUnknown, nullptr, S_OK};
  EXPECT_EQ(CoCreateInstanceEx(CLSID_VlrTestThing, nullptr, CLSCTX_ALL, nullptr, 0, &one), E_INVALIDARG);
  EXPECT_EQ(CoCreateInstanceEx(CLSID_VlrTestThing, nullptr, CLSCTX_ALL, nullptr, 1, nullptr), E_INVALIDARG);
}

TEST_F(Activation, ProgIdsResolveThroughCurVer) {
  // A second version whose CLSID differs: the version-independent ProgID follows CurVer to it.
  const CLSID v2 = make_guid("A0000000-1111-2222-3333-444444444444");
  set_string(u"VlrTest.Versioned.2\\CLSID", nullptr, u"{A0000000-1111-2222-3333-444444444444}");
  set_string(u"VlrTest.Versioned\\CLSID", nullptr, u"{E30F51E7-B908-49B9-8EDD-7D6F4C7171F6}");
  set_string(u"VlrTest.Versioned\\CurVer", nullptr, u"VlrTest.Versioned.2");
  set_string(u"VlrTest.Broken\\CLSID", nullptr, u"{not-a-guid}");
  set_string(u"VlrTest.NoCurrent\\CLSID", nullptr, u"{E30F51E7-B908-49B9-8EDD-7D6F4C7171F6}");
  set_string(u"VlrTest.NoCurrent\\CurVer", nullptr, u"VlrTest.NoCurrent.9");
  struct Case {
    const char16_t* progid;
    HRESULT expected;
    CLSID clsid;
  } cases[] = {
      {u"VlrTest.Thing", S_OK, CLSID_VlrTestThing},
      {u"VlrTest.Thing.1", S_OK, CLSID_VlrTestThing},
      {u"vlrtest.THING", S_OK, CLSID_VlrTestThing},
      {u"VlrTest.Versioned", S_OK, v2},
      {u"VlrTest.NoCurrent", S_OK, CLSID_VlrTestThing},  // CurVer names nothing: its own CLSID
      {u"VlrTest.Nothing", CO_E_CLASSSTRING, GUID_NULL},
      {u"VlrTest.Broken", CO_E_CLASSSTRING, GUID_NULL},
      {u"", CO_E_CLASSSTRING, GUID_NULL},
      {u"VlrTest.Thing\\CurVer", CO_E_CLASSSTRING, GUID_NULL},
  };
  for (const Case& c : cases) {
    CLSID got = GUID_NULL;
    EXPECT_EQ(CLSIDFromProgID(c.progid, &got), c.expected) << to_utf8(c.progid);
    EXPECT_EQ(got, c.clsid) << to_utf8(c.progid);
  }
  CLSID got{};
  EXPECT_EQ(CLSIDFromProgID(nullptr, &got), E_INVALIDARG);
  EXPECT_EQ(CLSIDFromProgID(u"VlrTest.Thing", nullptr), E_INVALIDARG);

  // CLSIDFromString takes a ProgID too, and rejects malformed GUID text.
  EXPECT_EQ(CLSIDFromString(u"VlrTest.Thing", &got), S_OK);
  EXPECT_EQ(got, CLSID_VlrTestThing);
  for (const char16_t* bad : {u"{E30F51E7-B908-49B9-8EDD}", u"{E30F51E7-B908-49B9-8EDD-7D6F4C7171FG}", u"VlrTest.No"})
    EXPECT_EQ(CLSIDFromString(bad, &got), CO_E_CLASSSTRING) << to_utf8(bad);

  LPOLESTR progid = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_VlrTestThing, &progid), S_OK);
  EXPECT_EQ(std::u16string(progid), u"VlrTest.Thing.1");
  CoTaskMemFree(progid);
  progid = reinterpret_cast<LPOLESTR>(1);
  EXPECT_EQ(ProgIDFromCLSID(v2, &progid), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(progid, nullptr);
  EXPECT_EQ(ProgIDFromCLSID(CLSID_VlrTestThing, nullptr), E_INVALIDARG);
}

TEST_F(Activation, LastUninitializeUnloadsPinnedModules) {
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_VlrTestThing, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory = nullptr;
  CoFreeUnusedLibraries();
  EXPECT_TRUE(loaded("vlr_testmod.so")) << "a locked server stays";

  ASSERT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  EXPECT_TRUE(loaded("vlr_testmod.so")) << "not the last CoUninitialize yet";
  CoUninitialize();
  EXPECT_FALSE(loaded("vlr_testmod.so")) << "the last one unloads whatever DllCanUnloadNow says";
  ASSERT_EQ(CoInitialize(nullptr), S_OK);  // for TearDown
}

TEST(Initialisation, CountsPerThreadAndRefusesBeforehand) {
  CComPtr<ICatInformation> cat;
  EXPECT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, &cat), CO_E_NOTINITIALIZED);
  struct Step {
    LPVOID reserved;
    DWORD flags;
    HRESULT expected;
  } steps[] = {
      {nullptr, COINIT_APARTMENTTHREADED, S_OK},
      {nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE, S_FALSE},
      {nullptr, COINIT_MULTITHREADED, RPC_E_CHANGED_MODE},
      {reinterpret_cast<LPVOID>(8), COINIT_APARTMENTTHREADED, E_INVALIDARG},
      {nullptr, 0x100, E_INVALIDARG},
  };
  int counted = 0;
  for (const Step& s : steps) {
    const HRESULT hr = CoInitializeEx(s.reserved, s.flags);
    EXPECT_EQ(hr, s.expected) << s.flags;
    if (SUCCEEDED(hr)) ++counted;
  }
  EXPECT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, &cat), S_OK);
  cat = nullptr;

  // Another thread is not initialised by this one's apartment.
  HRESULT elsewhere = S_OK;
  std::thread([&] {
    CComPtr<ICatInformation> c;
    elsewhere = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, &c);
  }).join();
  EXPECT_EQ(elsewhere, CO_E_NOTINITIALIZED);
  while (counted--) CoUninitialize();
  EXPECT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, &cat), CO_E_NOTINITIALIZED);
  CoUninitialize();  // one too many does nothing
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

TEST(Initialisation, MultithreadedInitialisationServesEveryThread) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  HRESULT elsewhere = E_FAIL;
  std::thread([&] {
    CComPtr<ICatInformation> c;
    elsewhere = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, &c);
  }).join();
  EXPECT_EQ(elsewhere, S_OK);
  CoUninitialize();
}

}  // namespace

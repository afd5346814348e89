// Self-registration as regsvr runs it: the class's keys, its place in the control's resource
// category, registering twice, and what unregistering leaves.
#include <dlfcn.h>

#include <set>
#include <vector>

#include "registry_snapshot.h"
#include "res_tw_road.h"
#include "resource_category.h"

namespace restw_test {
namespace {

// Builds the class's key path below HKEY_CLASSES_ROOT: with no argument the class key itself, with
// u"ProgID" that key followed by \ProgID.
std::u16string clsidKey(const char16_t* below = nullptr) {
  std::u16string k = std::u16string(u"CLSID\\") + kClsidText;
  if (below) k += std::u16string(u"\\") + below;
  return k;
}

// Reads the category back through the system's own categories manager, so the tests see what other
// clients would. Failures are recorded without stopping the test, and the list then comes back
// empty.
std::vector<CLSID> classesOfCategory() {
  CComPtr<ICatInformation> info;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatInformation,
                                   reinterpret_cast<void**>(&info)));
  std::vector<CLSID> out;
  if (!info) return out;
  CComPtr<IEnumGUID> classes;
  const CATID cat = CATID_VlrDiscoveryResources;
  // One implemented category is asked for; a required count of -1 with a null list tells the
  // manager to ignore required categories altogether.
  EXPECT_EQ(S_OK, info->EnumClassesOfCategories(1, &cat, ULONG(-1), nullptr, &classes));
  CLSID c{};
  ULONG fetched = 0;
  while (classes && classes->Next(1, &c, &fetched) == S_OK && fetched == 1) out.push_back(c);
  return out;
}

// Gives marker texts in place of failing, so a mismatch in the caller's comparison shows whether
// the manager or the description was missing.
std::u16string categoryDescription() {
  CComPtr<ICatInformation> info;
  if (FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatInformation,
                              reinterpret_cast<void**>(&info))))
    return u"<no manager>";
  LPWSTR d = nullptr;
  if (info->GetCategoryDesc(CATID_VlrDiscoveryResources, 1033, &d) != S_OK) return u"<none>";
  std::u16string r(d);
  // The manager hands over a task-allocated string, so it is freed here once the copy is made.
  CoTaskMemFree(d);
  return r;
}

// SetUp has already registered the module, so this only reads the result: every value the script
// writes, the type library's key, the category's description, and then lookups that depend on
// them.
TEST_F(TaiwanResources, TheClassKeysProgIdsAndCategory) {
  using atl_test::stringValue;
  const std::u16string name = u"VlrDiscoveryChineseTraditionalResources Class";
  // A null value name means the key's default value.
  struct Value {
    std::u16string key;
    const char16_t* value;
    std::u16string expected;
  } values[] = {
      {kProgIdVersion, nullptr, name},
      {std::u16string(kProgIdVersion) + u"\\CLSID", nullptr, kClsidText},
      {kProgId, nullptr, name},
      {std::u16string(kProgId) + u"\\CLSID", nullptr, kClsidText},
      {std::u16string(kProgId) + u"\\CurVer", nullptr, kProgIdVersion},
      {clsidKey(), nullptr, name},
      {clsidKey(u"ProgID"), nullptr, kProgIdVersion},
      {clsidKey(u"VersionIndependentProgID"), nullptr, kProgId},
      {clsidKey(u"InprocServer32"), nullptr, from_utf8(modulePath())},
      {clsidKey(u"InprocServer32"), u"ThreadingModel", u"Apartment"},
      {clsidKey(u"TypeLib"), nullptr, kLibidText},
      {std::u16string(u"TypeLib\\") + kLibidText + u"\\1.0", nullptr, u"VlrDiscoveryResTW 1.0 Type Library"},
      {u"Component Categories\\{A83D581A-7464-44C1-84F0-84CC109A7B99}", u"409",
       u"Velorin Instrument Discovery Control Localization Resources"},
  };
  for (const Value& v : values)
    EXPECT_EQ(v.expected, stringValue(HKEY_CLASSES_ROOT, v.key.c_str(), v.value))
        << to_utf8(v.key) << " " << (v.value ? to_utf8(v.value) : "(default)");
  // Programmable is a bare key with no value to compare, so only its presence is checked.
  EXPECT_TRUE(atl_test::keyExists(HKEY_CLASSES_ROOT, clsidKey(u"Programmable").c_str()));
  EXPECT_EQ(std::vector<CLSID>{CLSID_VlrDiscoveryChineseTraditionalResources}, classesOfCategory());

  // Follows the ProgID to its CLSID as a client would, which shows that the stored text also
  // parses.
  CLSID byProgId{};
  ASSERT_EQ(S_OK, CLSIDFromProgID(kProgId, &byProgId));
  EXPECT_EQ(CLSID_VlrDiscoveryChineseTraditionalResources, byProgId);
}

// SetUp did the first registration; the run here is the second. The whole registry snapshot is
// compared, so a stray key or a changed value anywhere in it fails the test.
TEST_F(TaiwanResources, RegisteringAgainChangesNothing) {
  const auto before = atl_test::snapshot();
  std::string out;
  ASSERT_EQ(0, regsvr({"-s", modulePath()}, &out)) << out;
  EXPECT_EQ(before, atl_test::snapshot());
  EXPECT_EQ(1u, classesOfCategory().size());
}

// The category is shared with other languages' objects, so its description must survive while the
// class, both ProgIDs, the type library and the class's category entry go.
TEST_F(TaiwanResources, UnregisteringKeepsTheCategoryWithoutTheClass) {
  std::string out;
  ASSERT_EQ(0, regsvr({"-s", "-u", modulePath()}, &out)) << out;
  for (const std::u16string& key : {clsidKey(), std::u16string(kProgId), std::u16string(kProgIdVersion),
                                    std::u16string(u"TypeLib\\") + kLibidText})
    EXPECT_FALSE(atl_test::keyExists(HKEY_CLASSES_ROOT, key.c_str())) << to_utf8(key);
  EXPECT_EQ(u"Velorin Instrument Discovery Control Localization Resources", categoryDescription());
  EXPECT_TRUE(classesOfCategory().empty());
  CComPtr<IVlrResourceManager> m = manager();
  ASSERT_TRUE(m);
  CComPtr<IVlrResource> found;
  // With the category now empty, the locale manager must report that nothing was found for country
  // 886, and not hand out a stale object.
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, m->Resource(CComBSTR(kCategoryText), 886, &found));
  // The locale manager's own registration is untouched.
  EXPECT_TRUE(atl_test::keyExists(HKEY_CLASSES_ROOT, u"VlrLocale.VlrResourceManager"));
}

// Follows the module's unload answer through its states: a live object, none, a locked class
// object, and none again.
TEST_F(TaiwanResources, TheModuleUnloadsOnlyWithoutObjectsOrLocks) {
  CComPtr<IVlrResource> r = create();
  ASSERT_TRUE(r);
  // RTLD_NOLOAD gives a handle only if the module is already loaded, so the question goes to the
  // very copy that made the object. It also takes a reference, which the dlclose at the end gives
  // back.
  void* module = dlopen(modulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, module);
  auto canUnload = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllCanUnloadNow"));
  ASSERT_NE(nullptr, canUnload);
  EXPECT_EQ(S_FALSE, canUnload());
  // Dropping the only reference destroys the object, and the answer must change at once.
  r = nullptr;
  EXPECT_EQ(S_OK, canUnload());
  // A lock on the class object holds the module as an object does.
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, CoGetClassObject(CLSID_VlrDiscoveryChineseTraditionalResources, CLSCTX_INPROC_SERVER, nullptr,
                                   IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  ASSERT_EQ(S_OK, factory->LockServer(TRUE));
  EXPECT_EQ(S_FALSE, canUnload());
  ASSERT_EQ(S_OK, factory->LockServer(FALSE));
  // Both the lock and the factory pointer are given up before the last question, so nothing from
  // this test still holds the module.
  factory = nullptr;
  EXPECT_EQ(S_OK, canUnload());
  dlclose(module);
}

// A categories manager that records what it was asked and fails where it is told to.
class RecordingCategories final : public ICatRegister {
 public:
  // What each step answers; the default is success, and a test sets only the steps it wants to
  // fail.
  HRESULT fail_category = S_OK, fail_class = S_OK, fail_unregister = S_OK;
  std::vector<CATEGORYINFO> categories;
  // Pairs of class and category, in call order: those added and those taken out.
  std::vector<std::pair<CLSID, CATID>> classes, removed;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = riid == IID_IUnknown || riid == IID_ICatRegister ? static_cast<ICatRegister*>(this) : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  // Fixed counts: the object lives on the test's stack, so releasing it must not delete it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT RegisterCategories(ULONG n, CATEGORYINFO info[]) override {
    // The call is recorded before the failure is returned, so a test can tell a step that failed
    // from one that was not tried.
    categories.insert(categories.end(), info, info + n);
    return fail_category;
  }
  // Neither function under test has a reason to remove a whole category, so such a call gets an
  // error; the required-category members below do the same.
  HRESULT UnRegisterCategories(ULONG, CATID[]) override { return E_UNEXPECTED; }
  HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG n, CATID ids[]) override {
    for (ULONG i = 0; i < n; ++i) classes.emplace_back(clsid, ids[i]);
    return fail_class;
  }
  HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG n, CATID ids[]) override {
    for (ULONG i = 0; i < n; ++i) removed.emplace_back(clsid, ids[i]);
    return fail_unregister;
  }
  HRESULT RegisterClassReqCategories(REFCLSID, ULONG, CATID[]) override { return E_UNEXPECTED; }
  HRESULT UnRegisterClassReqCategories(REFCLSID, ULONG, CATID[]) override { return E_UNEXPECTED; }
};

// Runs the registration against the recorder, which makes each step fail on demand without
// touching the registry.
TEST(TaiwanResourceCategory, EitherStepFailingIsAClassRegistrationFailure) {
  const CLSID& clsid = CLSID_VlrDiscoveryChineseTraditionalResources;
  struct Case {
    HRESULT fail_category, fail_class;
    HRESULT expected;
    size_t class_calls;
  } cases[] = {
      {S_OK, S_OK, S_OK, 1},
      {E_ACCESSDENIED, S_OK, SELFREG_E_CLASS, 0},  // the class is not tried without its category
      {S_OK, E_FAIL, SELFREG_E_CLASS, 1},
      {S_FALSE, S_FALSE, S_OK, 1},  // success codes other than S_OK are success
  };
  // Each case gets a fresh recorder, so the counts start at zero. In the second row the category
  // step fails: one category is recorded, no class, and E_ACCESSDENIED comes out as
  // SELFREG_E_CLASS.
  for (const Case& c : cases) {
    RecordingCategories cats;
    cats.fail_category = c.fail_category;
    cats.fail_class = c.fail_class;
    EXPECT_EQ(c.expected, RegisterResourceCategory(&cats, clsid)) << std::hex << c.fail_category << " " << c.fail_class;
    ASSERT_EQ(1u, cats.categories.size());
    EXPECT_EQ(CATID_VlrDiscoveryResources, cats.categories[0].catid);
    EXPECT_EQ(1033u, cats.categories[0].lcid);
    EXPECT_EQ(std::u16string(u"Velorin Instrument Discovery Control Localization Resources"),
              std::u16string(cats.categories[0].szDescription));
    // Fatal on purpose: the lines below index the first entry, which exists only if the count is
    // right.
    ASSERT_EQ(c.class_calls, cats.classes.size());
    if (c.class_calls) {
      EXPECT_EQ(clsid, cats.classes[0].first);
      EXPECT_EQ(CATID_VlrDiscoveryResources, cats.classes[0].second);
    }
  }
  EXPECT_EQ(SELFREG_E_CLASS, RegisterResourceCategory(nullptr, clsid));
}

// Covers removal with the manager succeeding and failing. In both, exactly one class and category
// pair is asked for.
TEST(TaiwanResourceCategory, RemovingTheClassFailsAsAClassFailureAndKeepsTheCategory) {
  const CLSID& clsid = CLSID_VlrDiscoveryChineseTraditionalResources;
  for (HRESULT fail : {S_OK, E_FAIL}) {
    RecordingCategories cats;
    cats.fail_unregister = fail;
    EXPECT_EQ(fail == S_OK ? S_OK : SELFREG_E_CLASS, UnregisterResourceCategory(&cats, clsid));
    ASSERT_EQ(1u, cats.removed.size());
    EXPECT_EQ(clsid, cats.removed[0].first);
    EXPECT_EQ(CATID_VlrDiscoveryResources, cats.removed[0].second);
    // Only shows that removal does not register the category anew.
    EXPECT_TRUE(cats.categories.empty());
  }
  // A null manager is what the module passes on when it cannot create the real one.
  EXPECT_EQ(SELFREG_E_CLASS, UnregisterResourceCategory(nullptr, clsid));
}

}  // namespace
}  // namespace restw_test

// Reference counting, the interface map and creation of stand-alone objects.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "atl_base.h"
#include "test_interfaces.h"

namespace {

LifeCounts g_life;
HRESULT g_finalConstructResult = S_OK;


class CPlain : public CComObjectRootEx<CComMultiThreadModel>, public IAtlTestAlpha, public IAtlTestBeta {
 public:
  CPlain() { ++g_life.constructed; }
  ~CPlain() { ++g_life.destroyed; }
  HRESULT FinalConstruct() {
    ++g_life.finalConstructed;
    return g_finalConstructResult;
  }
  void FinalRelease() { ++g_life.finalReleased; }

  BEGIN_COM_MAP(CPlain)
  COM_INTERFACE_ENTRY(IAtlTestAlpha)
  COM_INTERFACE_ENTRY(IAtlTestBeta)
  COM_INTERFACE_ENTRY_GETTHIS()
  END_COM_MAP()

  LONG Alpha() override { return 1; }
  LONG Beta() override { return 2; }
  LONG refs() const { return m_dwRef.load(); }
};

// Another class with its own GetThis row: asked for a CPlain, it must not pass for one.
class COtherWithThis : public CComObjectRootEx<CComSingleThreadModel>, public IAtlTestAlpha {
 public:
  BEGIN_COM_MAP(COtherWithThis)
  COM_INTERFACE_ENTRY(IAtlTestAlpha)
  COM_INTERFACE_ENTRY_GETTHIS()
  END_COM_MAP()

  LONG Alpha() override { return 3; }
  LONG refs() const { return m_dwRef.load(); }
};

class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_life = {};
    g_finalConstructResult = S_OK;
    lockAtStart_ = AtlModuleGetLockCount();
  }
  LONG lockAtStart_ = 0;
};

TEST_F(ObjectTest, MapAnswersDeclaredInterfacesAndRefusesOthers) {
  CComObject<CPlain>* obj = nullptr;
  ASSERT_EQ(CComObject<CPlain>::CreateInstance(&obj), S_OK);
  CComPtr<IAtlTestAlpha> keep(obj);

  struct Case {
    const char* name;
    IID iid;
    HRESULT hr;
    void* expected;  // null: the call must leave the out-pointer null
    LONG refsAfter;  // the object's count while the answer is held
  };
  const Case cases[] = {
      {"first row", __uuidof(IAtlTestAlpha), S_OK, static_cast<IAtlTestAlpha*>(obj), 2},
      {"second row", __uuidof(IAtlTestBeta), S_OK, static_cast<IAtlTestBeta*>(obj), 2},
      {"identity is the first row", IID_IUnknown, S_OK, static_cast<IAtlTestAlpha*>(obj), 2},
      {"GUID_NULL gives the object without a reference", GUID_NULL, S_OK, static_cast<CPlain*>(obj), 1},
      {"not in the map", __uuidof(IAtlTestGamma), E_NOINTERFACE, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(obj->QueryInterface(c.iid, &out), c.hr);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(obj->refs(), c.refsAfter);
    if (out && c.refsAfter == 2) static_cast<IUnknown*>(out)->Release();
  }
  EXPECT_EQ(obj->QueryInterface(__uuidof(IAtlTestAlpha), nullptr), E_POINTER);
  EXPECT_EQ(AtlGetThis<CPlain>(static_cast<IAtlTestBeta*>(obj)), static_cast<CPlain*>(obj));
}

TEST_F(ObjectTest, TheImplementationIsHandedOutOnlyToTheQueryNamingItsClass) {
  CComObject<CPlain>* plain = nullptr;
  CComObject<COtherWithThis>* other = nullptr;
  ASSERT_EQ(CComObject<CPlain>::CreateInstance(&plain), S_OK);
  CComPtr<IAtlTestAlpha> keepPlain(plain);
  ASSERT_EQ(CComObject<COtherWithThis>::CreateInstance(&other), S_OK);
  CComPtr<IAtlTestAlpha> keepOther(other);

  EXPECT_EQ(AtlGetThis<COtherWithThis>(keepOther), static_cast<COtherWithThis*>(other));
  EXPECT_EQ(AtlGetThis<CPlain>(keepOther), nullptr);
  EXPECT_EQ(AtlGetThis<COtherWithThis>(keepPlain), nullptr);
  EXPECT_EQ(AtlGetThis<CPlain>(nullptr), nullptr);
  // Both still answer the untyped query, without a reference.
  void* raw = nullptr;
  EXPECT_EQ(keepOther->QueryInterface(GUID_NULL, &raw), S_OK);
  EXPECT_EQ(raw, static_cast<void*>(static_cast<COtherWithThis*>(other)));
  EXPECT_EQ(other->refs(), 1);
  EXPECT_NE(AtlThisIid<CPlain>(), AtlThisIid<COtherWithThis>());
}

TEST_F(ObjectTest, CreationRunsFinalConstructAndLocksTheModuleUntilTheLastRelease) {
  CComObject<CPlain>* obj = nullptr;
  ASSERT_EQ(CComObject<CPlain>::CreateInstance(&obj), S_OK);
  EXPECT_EQ(obj->refs(), 0);  // the caller takes the first reference
  EXPECT_EQ(g_life.finalConstructed, 1);
  EXPECT_EQ(AtlModuleGetLockCount(), lockAtStart_ + 1);
  obj->AddRef();
  CComPtr<IAtlTestBeta> beta;
  ASSERT_EQ(obj->QueryInterface(&beta), S_OK);
  EXPECT_EQ(obj->Release(), 1u);
  EXPECT_EQ(g_life.finalReleased, 0);
  beta = nullptr;
  EXPECT_EQ(g_life.finalReleased, 1);
  EXPECT_EQ(g_life.destroyed, 1);
  EXPECT_EQ(AtlModuleGetLockCount(), lockAtStart_);
}

TEST_F(ObjectTest, FailedFinalConstructIsReturnedAndFreesTheObject) {
  g_finalConstructResult = E_OUTOFMEMORY;
  CComObject<CPlain>* obj = reinterpret_cast<CComObject<CPlain>*>(0x1);
  EXPECT_EQ(CComObject<CPlain>::CreateInstance(&obj), E_OUTOFMEMORY);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(g_life.constructed, 1);
  EXPECT_EQ(g_life.destroyed, 1);
  EXPECT_EQ(AtlModuleGetLockCount(), lockAtStart_);
  EXPECT_EQ(CComObject<CPlain>::CreateInstance(nullptr), E_POINTER);
}

TEST_F(ObjectTest, CountsStayExactUnderConcurrentUse) {
  CComObject<CPlain>* obj = nullptr;
  ASSERT_EQ(CComObject<CPlain>::CreateInstance(&obj), S_OK);
  CComPtr<IAtlTestAlpha> keep(obj);
  constexpr int kThreads = 4, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        IAtlTestBeta* b = nullptr;
        obj->QueryInterface(__uuidof(IAtlTestBeta), reinterpret_cast<void**>(&b));
        b->Release();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(obj->refs(), 1);
  EXPECT_EQ(g_life.destroyed, 0);
  keep = nullptr;
  EXPECT_EQ(g_life.destroyed, 1);
}

// The order of the rows decides: a named row that fails ends the search, a blind row that
// fails lets the later rows answer.
HRESULT refuse(void*, REFIID, void**, DWORD_PTR) { return E_NOINTERFACE; }

class CNamedRefusal : public CComObjectRootEx<CComSingleThreadModel>, public IAtlTestAlpha, public IAtlTestBeta {
 public:
  BEGIN_COM_MAP(CNamedRefusal)
  COM_INTERFACE_ENTRY(IAtlTestAlpha)
  COM_INTERFACE_ENTRY_FUNC(__uuidof(IAtlTestBeta), 0, refuse)
  COM_INTERFACE_ENTRY(IAtlTestBeta)
  END_COM_MAP()
  LONG Alpha() override { return 1; }
  LONG Beta() override { return 2; }
};

class CBlindRefusal : public CComObjectRootEx<CComSingleThreadModel>, public IAtlTestAlpha, public IAtlTestBeta {
 public:
  BEGIN_COM_MAP(CBlindRefusal)
  COM_INTERFACE_ENTRY(IAtlTestAlpha)
  COM_INTERFACE_ENTRY_FUNC_BLIND(0, refuse)
  COM_INTERFACE_ENTRY(IAtlTestBeta)
  END_COM_MAP()
  LONG Alpha() override { return 1; }
  LONG Beta() override { return 2; }
};

template <class T>
HRESULT askBeta() {
  CComObject<T>* obj = nullptr;
  if (FAILED(CComObject<T>::CreateInstance(&obj))) return E_FAIL;
  CComPtr<IAtlTestAlpha> keep(obj);
  CComPtr<IAtlTestBeta> beta;
  return keep->QueryInterface(&beta);
}

TEST_F(ObjectTest, RowsAreWalkedInDeclaredOrder) {
  EXPECT_EQ(askBeta<CNamedRefusal>(), E_NOINTERFACE);
  EXPECT_EQ(askBeta<CBlindRefusal>(), S_OK);
}

}  // namespace

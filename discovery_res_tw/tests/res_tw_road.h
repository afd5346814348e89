#pragma once
// The tests' road to the module: it and the locale manager registered with regsvr into the
// test's own registry, the object made through the registry like any client makes it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "VlrDiscoveryResTW.h"
#include "VlrLocale.h"
#include "atl.h"
// Last: the system's file-control header defines names the COM headers use.
#include "regsvr_runner.h"

namespace restw_test {

// The category as the discovery control writes it.
inline constexpr char16_t kCategoryText[] = u"{A83D581A-7464-44c1-84F0-84CC109A7B99}";
inline constexpr char16_t kClsidText[] = u"{FEB93AF0-714B-11D4-98C5-080009C12B46}";
inline constexpr char16_t kLibidText[] = u"{9BE5A32D-7149-11D4-98C5-080009C12B46}";
inline constexpr char16_t kProgId[] = u"VlrDiscoveryResTW.ChineseTraditionalResources";
inline constexpr char16_t kProgIdVersion[] = u"VlrDiscoveryResTW.ChineseTraditionalResources.1";

inline std::string modulePath() { return vlr::testing::module_path("VlrDiscoveryResTW.so"); }

inline int regsvr(std::initializer_list<std::string> args, std::string* output = nullptr) {
  const vlr::testing::RegsvrResult r = vlr::testing::regsvr(std::vector<std::string>(args));
  if (output) *output = r.output;
  return r.status;
}

// The text a member gave, nullopt for a null BSTR.
inline std::optional<std::u16string> text(BSTR b) {
  if (!b) return std::nullopt;
  return std::u16string(b, SysStringLen(b));
}

class TaiwanResources : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    ASSERT_EQ(0, regsvr({"-s", vlr::testing::module_path("VlrLocale.so")}, &out)) << out;
    ASSERT_EQ(0, regsvr({"-s", modulePath()}, &out)) << out;
    ASSERT_EQ(S_OK, CoInitialize(nullptr));
  }
  void TearDown() override { CoUninitialize(); }

  static CComPtr<IVlrResource> create() {
    CComPtr<IVlrResource> r;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_VlrDiscoveryChineseTraditionalResources, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IVlrResource, reinterpret_cast<void**>(&r)));
    return r;
  }
  static CComPtr<IVlrResourceManager> manager() {
    CComPtr<IVlrResourceManager> m;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_VlrResourceManager, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrResourceManager,
                                     reinterpret_cast<void**>(&m)));
    return m;
  }
};

}  // namespace restw_test

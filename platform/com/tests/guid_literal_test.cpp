#include <gtest/gtest.h>

#include "com.h"
#include "counted_unknown.h"

namespace {

TEST(GuidLiteral, ParsesFieldsWithAndWithoutBraces) {
  constexpr GUID a = make_guid("{00000000-0000-0000-C000-000000000046}");
  constexpr GUID b = make_guid("00000000-0000-0000-c000-000000000046");
  static_assert(a == b);
  EXPECT_EQ(a.Data1, 0u);
  EXPECT_EQ(a.Data4[0], 0xC0);
  EXPECT_EQ(a.Data4[7], 0x46);
  EXPECT_EQ(a, IID_IUnknown);

  constexpr GUID c = make_guid("12345678-9ABC-DEF0-1122-334455667788");
  EXPECT_EQ(c.Data1, 0x12345678u);
  EXPECT_EQ(c.Data2, 0x9ABC);
  EXPECT_EQ(c.Data3, 0xDEF0);
  const BYTE tail[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c.Data4[i], tail[i]) << i;
  EXPECT_FALSE(c == GUID_NULL);
}

using Counted = vlr::testing::CountedUnknown;

TEST(ComPtr, HoldsExactlyOneReference) {
  Counted obj;
  {
    CComPtr<IUnknown> p(&obj);
    EXPECT_EQ(obj.refs, 2u);
    CComPtr<IUnknown> q = p;
    EXPECT_EQ(obj.refs, 3u);
    CComPtr<IUnknown> m = std::move(q);
    EXPECT_EQ(obj.refs, 3u);
    EXPECT_FALSE(q);
    CComPtr<IUnknown> r;
    EXPECT_EQ(p.QueryInterface(&r), S_OK);
    EXPECT_EQ(obj.refs, 4u);
    // Taking the address for an out-argument drops what was held.
    IUnknown** out = &r;
    EXPECT_EQ(*out, nullptr);
    EXPECT_EQ(obj.refs, 3u);
  }
  EXPECT_EQ(obj.refs, 1u);
}

}  // namespace

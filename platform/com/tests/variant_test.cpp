#include <gtest/gtest.h>

#include <string>

#include "com.h"
#include "counted_unknown.h"

namespace {

using Counted = vlr::testing::CountedUnknown;

SAFEARRAY* bstr_vector(std::initializer_list<const char16_t*> items) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size()));
  LONG i = 0;
  for (const char16_t* s : items) {
    BSTR b = SysAllocString(s);
    SafeArrayPutElement(psa, &i, b);
    SysFreeString(b);
    ++i;
  }
  return psa;
}

TEST(VariantInit, MakesAnEmptyVariant) {
  VARIANT v;
  std::memset(&v, 0xCD, sizeof v);
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(VariantClear, ReleasesWhatTheVariantOwns) {
  Counted obj;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = &obj;
  obj.AddRef();
  ASSERT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(obj.refs, 1u);

  // Strings and arrays are freed (the leak checker sees it if they are not).
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"freed");
  ASSERT_EQ(VariantClear(&v), S_OK);
  v.vt = VT_ARRAY | VT_BSTR;
  v.parray = bstr_vector({u"a", u"b"});
  ASSERT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);

  // Null pointers of owning types are fine.
  const VARTYPE empties[] = {VT_BSTR, VT_UNKNOWN, VT_DISPATCH, VT_ARRAY | VT_I4};
  for (VARTYPE t : empties) {
    v.vt = t;
    v.byref = nullptr;
    EXPECT_EQ(VariantClear(&v), S_OK) << t;
  }
}

TEST(VariantClear, LeavesReferencedValuesAlone) {
  BSTR owned = SysAllocString(u"still mine");
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_BSTR;
  v.pbstrVal = &owned;
  ASSERT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(std::u16string(owned), u"still mine");
  SysFreeString(owned);
}

TEST(VariantClear, RefusesLockedArraysAndUnknownTypes) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_I4;
  v.parray = SafeArrayCreateVector(VT_I4, 0, 4);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(v.parray, &data), S_OK);
  EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(v.vt, VT_ARRAY | VT_I4) << "nothing is cleared while the array is locked";
  ASSERT_EQ(SafeArrayUnaccessData(v.parray), S_OK);
  EXPECT_EQ(VariantClear(&v), S_OK);

  const VARTYPE bad[] = {15, VT_VARIANT, VT_VOID, 0x0FFF, VT_VECTOR | VT_I4, VT_ARRAY | VT_NULL};
  for (VARTYPE t : bad) {
    v.vt = t;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << t;
  }
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

TEST(VariantCopy, DuplicatesStringsArraysAndReferences) {
  Counted obj;
  const char16_t with_nul[] = {u'a', 0, u'b'};
  CComVariant text(std::u16string_view(with_nul, 3));
  CComVariant copy;
  ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
  ASSERT_EQ(copy.vt, VT_BSTR);
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_EQ(SysStringLen(copy.bstrVal), 3u) << "the whole length, embedded NUL included";
  EXPECT_TRUE(copy == text);

  // The destination's old value is released.
  CComVariant unk(static_cast<IUnknown*>(&obj));
  EXPECT_EQ(obj.refs, 2u);
  ASSERT_EQ(VariantCopy(&copy, &unk), S_OK);
  EXPECT_EQ(obj.refs, 3u);
  ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
  EXPECT_EQ(obj.refs, 2u);

  VARIANT arr;
  VariantInit(&arr);
  arr.vt = VT_ARRAY | VT_BSTR;
  arr.parray = bstr_vector({u"one", u"two"});
  ASSERT_EQ(VariantCopy(&copy, &arr), S_OK);
  ASSERT_NE(copy.parray, arr.parray);
  BSTR* a = static_cast<BSTR*>(arr.parray->pvData);
  BSTR* b = static_cast<BSTR*>(copy.parray->pvData);
  EXPECT_NE(a[1], b[1]);
  EXPECT_EQ(std::u16string(b[1]), u"two");
  VariantClear(&arr);

  LONG target = 5;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &target;
  ASSERT_EQ(VariantCopy(&copy, &ref), S_OK);
  EXPECT_EQ(copy.vt, VT_BYREF | VT_I4);
  EXPECT_EQ(copy.plVal, &target);

  EXPECT_EQ(VariantCopy(&copy, &copy), S_OK);
  EXPECT_EQ(copy.plVal, &target);
  EXPECT_EQ(VariantCopy(nullptr, &ref), E_INVALIDARG);
  EXPECT_EQ(VariantCopy(&copy, nullptr), E_INVALIDARG);

  VARIANT bad;
  VariantInit(&bad);
  bad.vt = 15;
  CComVariant keep(LONG(9));
  EXPECT_EQ(VariantCopy(&keep, &bad), DISP_E_BADVARTYPE);
  EXPECT_TRUE(keep == CComVariant(LONG(9)));
}

TEST(VariantCopyInd, CopiesWhatAReferencePointsTo) {
  Counted obj;
  LONG l = 42;
  BSTR s = SysAllocString(u"text");
  IUnknown* p = &obj;
  CComVariant inner(2.5);
  struct Case {
    VARTYPE vt;
    void* target;
    CComVariant expected;
  };
  {
    const Case cases[] = {
        {VT_BYREF | VT_I4, &l, CComVariant(LONG(42))},
        {VT_BYREF | VT_BSTR, &s, CComVariant(u"text")},
        {VT_BYREF | VT_UNKNOWN, &p, CComVariant(static_cast<IUnknown*>(&obj))},
        {VT_BYREF | VT_VARIANT, &inner, CComVariant(2.5)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.vt);
      VARIANT ref;
      VariantInit(&ref);
      ref.vt = c.vt;
      ref.byref = c.target;
      CComVariant out;
      ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
      EXPECT_TRUE(out == c.expected);
      if (out.vt == VT_BSTR) {
        EXPECT_NE(out.bstrVal, s);
      }
      // In place the reference becomes the value.
      ASSERT_EQ(VariantCopyInd(&ref, &ref), S_OK);
      EXPECT_TRUE(c.expected == ref);
      VariantClear(&ref);
    }
  }
  EXPECT_EQ(obj.refs, 1u) << "every reference taken was released";
  EXPECT_EQ(std::u16string(s), u"text");
  SysFreeString(s);

  // A reference to a reference to a variant is not allowed.
  VARIANT level1;
  VariantInit(&level1);
  level1.vt = VT_BYREF | VT_VARIANT;
  level1.pvarVal = &inner;
  VARIANT level2;
  VariantInit(&level2);
  level2.vt = VT_BYREF | VT_VARIANT;
  level2.pvarVal = &level1;
  CComVariant out;
  EXPECT_EQ(VariantCopyInd(&out, &level2), E_INVALIDARG);
  EXPECT_EQ(VariantCopyInd(nullptr, &level1), E_INVALIDARG);
}

TEST(CComVariant, ConstructorsPickThePlatformTypes) {
  Counted obj;
  struct Case {
    CComVariant v;
    VARTYPE vt;
    LONGLONG bits;  // the low bytes of the value, as stored
  };
  const Case cases[] = {
      {CComVariant(true), VT_BOOL, 0xFFFF},
      {CComVariant(false), VT_BOOL, 0},
      {CComVariant(LONG(-2)), VT_I4, 0xFFFFFFFE},
      {CComVariant(LONG(5), VT_INT), VT_INT, 5},
      {CComVariant(LONG(E_FAIL), VT_ERROR), VT_ERROR, 0x80004005},
      {CComVariant(SHORT(-1)), VT_I2, 0xFFFF},
      {CComVariant(BYTE(200)), VT_UI1, 200},
      {CComVariant(USHORT(60000)), VT_UI2, 60000},
      {CComVariant(ULONG(7)), VT_UI4, 7},
      {CComVariant(LONGLONG(1) << 40), VT_I8, LONGLONG(1) << 40},
      {CComVariant(CHAR(-3)), VT_I1, 0xFD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vt);
    EXPECT_EQ(c.v.vt, c.vt);
    const std::size_t n = c.vt == VT_I8 ? 8 : c.vt == VT_UI1 || c.vt == VT_I1 ? 1 : c.vt == VT_I2 || c.vt == VT_UI2 || c.vt == VT_BOOL ? 2 : 4;
    LONGLONG bits = 0;
    std::memcpy(&bits, &c.v.llVal, n);
    EXPECT_EQ(bits, c.bits);
  }
  EXPECT_EQ(CComVariant(1.5f).vt, VT_R4);
  EXPECT_EQ(CComVariant(1.5).vt, VT_R8);
  EXPECT_EQ(CComVariant(1.5, VT_DATE).vt, VT_DATE);
  CComVariant s(u"abc");
  ASSERT_EQ(s.vt, VT_BSTR);
  EXPECT_EQ(SysStringLen(s.bstrVal), 3u);
  EXPECT_EQ(CComVariant(CComBSTR(std::string("\xC3\xA9"))).bstrVal[0], u'\u00E9');
  {
    CComVariant u(static_cast<IUnknown*>(&obj));
    EXPECT_EQ(u.vt, VT_UNKNOWN);
    EXPECT_EQ(obj.refs, 2u);
  }
  EXPECT_EQ(obj.refs, 1u);
}

TEST(CComVariant, OwnershipMovesThroughAttachDetachAndCopies) {
  CComVariant a(u"wave");
  CComVariant b = a;
  EXPECT_NE(a.bstrVal, b.bstrVal);
  CComVariant c = std::move(b);
  EXPECT_EQ(b.vt, VT_EMPTY);
  EXPECT_TRUE(c == a);

  VARIANT raw;
  VariantInit(&raw);
  ASSERT_EQ(c.Detach(&raw), S_OK);
  EXPECT_EQ(c.vt, VT_EMPTY);
  EXPECT_EQ(raw.vt, VT_BSTR);
  CComVariant d;
  ASSERT_EQ(d.Attach(&raw), S_OK);
  EXPECT_EQ(raw.vt, VT_EMPTY);
  EXPECT_TRUE(d == a);
  EXPECT_EQ(d.Detach(nullptr), E_POINTER);
  EXPECT_EQ(d.Attach(nullptr), E_INVALIDARG);

  d = CComVariant(LONG(3));
  EXPECT_TRUE(d == CComVariant(LONG(3)));
  EXPECT_FALSE(d == CComVariant(SHORT(3))) << "values of different types are not equal";
  EXPECT_FALSE(d == CComVariant(LONG(4)));
  EXPECT_EQ(d.Clear(), S_OK);
  EXPECT_EQ(d.vt, VT_EMPTY);

  SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 2);
  CComVariant arr(psa);
  EXPECT_EQ(arr.vt, VT_ARRAY | VT_R8);
  EXPECT_NE(arr.parray, psa) << "the variant holds its own copy";
  SafeArrayDestroy(psa);
}

}  // namespace

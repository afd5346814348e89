#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com.h"
#include "counted_unknown.h"

namespace {

CComVariant cy(LONGLONG scaled) {
  CY c;
  c.int64 = scaled;
  return CComVariant(c);
}
CComVariant date(double d) { return CComVariant(d, VT_DATE); }
CComVariant i4(LONG v) { return CComVariant(v); }
CComVariant i2(SHORT v) { return CComVariant(v); }
CComVariant ui1(BYTE v) { return CComVariant(v); }
CComVariant str(const char16_t* s) { return CComVariant(s); }
CComVariant null_value() {
  CComVariant v;
  v.vt = VT_NULL;
  return v;
}

std::string describe(const VARIANT& v) {
  if (v.vt == VT_BSTR) return "BSTR \"" + to_utf8(std::u16string_view(v.bstrVal ? v.bstrVal : u"")) + "\"";
  if (v.vt == VT_R8 || v.vt == VT_DATE) return "vt " + std::to_string(v.vt) + " " + std::to_string(v.dblVal);
  return "vt " + std::to_string(v.vt) + " bits " + std::to_string(v.llVal);
}

struct Case {
  CComVariant in;
  VARTYPE vt;
  USHORT flags;
  HRESULT hr;
  CComVariant out;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.in) + " to vt " + std::to_string(c.vt));
    CComVariant dest(u"untouched");
    EXPECT_EQ(VariantChangeType(&dest, &c.in, c.flags, c.vt), c.hr);
    if (c.hr == S_OK) {
      EXPECT_TRUE(dest == c.out) << describe(dest) << " expected " << describe(c.out);
    } else {
      EXPECT_TRUE(dest == str(u"untouched")) << "a failed conversion leaves the destination alone";
    }
  }
}

TEST(VariantChangeType, FloatingPointToIntegersRoundsHalfToEven) {
  run({
      {CComVariant(2.5), VT_I4, 0, S_OK, i4(2)},
      {CComVariant(3.5), VT_I4, 0, S_OK, i4(4)},
      {CComVariant(-2.5), VT_I4, 0, S_OK, i4(-2)},
      {CComVariant(-3.5), VT_I4, 0, S_OK, i4(-4)},
      {CComVariant(2.4999), VT_I4, 0, S_OK, i4(2)},
      {CComVariant(2.5001), VT_I4, 0, S_OK, i4(3)},
      {CComVariant(0.5f), VT_I2, 0, S_OK, i2(0)},
      {CComVariant(1.5f), VT_I2, 0, S_OK, i2(2)},
      {CComVariant(254.5), VT_UI1, 0, S_OK, ui1(254)},
      {CComVariant(-0.5), VT_UI1, 0, S_OK, ui1(0)},
      {cy(25000), VT_I4, 0, S_OK, i4(2)},   // 2.5
      {cy(35000), VT_I4, 0, S_OK, i4(4)},   // 3.5
      {cy(-15000), VT_I2, 0, S_OK, i2(-2)},  // -1.5
      {date(1.5), VT_I4, 0, S_OK, i4(2)},
  });
}

TEST(VariantChangeType, OutOfRangeOverflows) {
  run({
      {CComVariant(32767.4), VT_I2, 0, S_OK, i2(32767)},
      {CComVariant(32767.5), VT_I2, 0, DISP_E_OVERFLOW, {}},
      {CComVariant(-32768.5), VT_I2, 0, S_OK, i2(-32768)},
      {i4(-32769), VT_I2, 0, DISP_E_OVERFLOW, {}},
      {i4(256), VT_UI1, 0, DISP_E_OVERFLOW, {}},
      {i4(-1), VT_UI1, 0, DISP_E_OVERFLOW, {}},
      {i4(-1), VT_UI4, 0, DISP_E_OVERFLOW, {}},
      {CComVariant(ULONG(0x80000000u)), VT_I4, 0, DISP_E_OVERFLOW, {}},
      {CComVariant(2147483647.5), VT_I4, 0, DISP_E_OVERFLOW, {}},
      {CComVariant(2147483646.5), VT_I4, 0, S_OK, i4(2147483646)},
      {CComVariant(1e300), VT_R4, 0, DISP_E_OVERFLOW, {}},
      {CComVariant(1e300), VT_CY, 0, DISP_E_OVERFLOW, {}},
      {str(u"922337203685477"), VT_CY, 0, S_OK, cy(9223372036854770000LL)},
      {str(u"-922337203685477"), VT_CY, 0, S_OK, cy(-9223372036854770000LL)},
      {str(u"922337203685478"), VT_CY, 0, DISP_E_OVERFLOW, {}},
      {str(u"-922337203685478"), VT_CY, 0, DISP_E_OVERFLOW, {}},
      {str(u"34028236692093846346337460743176822"), VT_CY, 0, DISP_E_OVERFLOW, {}},
      {str(u"-999999999999999999999999999999999999"), VT_CY, 0, DISP_E_OVERFLOW, {}},
      {i4(128), VT_I1, 0, DISP_E_OVERFLOW, {}},
      {str(u"99999999999"), VT_I4, 0, DISP_E_OVERFLOW, {}},
      {str(u"1e400"), VT_R8, 0, DISP_E_OVERFLOW, {}},
      {str(u"9223372036854775807"), VT_I8, 0, S_OK, CComVariant(LONGLONG(9223372036854775807LL))},
      {str(u"9223372036854775808"), VT_I8, 0, DISP_E_OVERFLOW, {}},
      {str(u"9223372036854775808"), VT_UI8, 0, S_OK, CComVariant(ULONGLONG(9223372036854775808ull))},
      {CComVariant(9223372036854775808.0), VT_I8, 0, DISP_E_OVERFLOW, {}},
      {CComVariant(-9223372036854775808.0), VT_I8, 0, S_OK, CComVariant(LONGLONG(-9223372036854775807LL - 1))},
  });
}

TEST(VariantChangeType, StringsParseAsUsEnglishNumbers) {
  run({
      {str(u"42"), VT_I4, 0, S_OK, i4(42)},
      {str(u"  42  "), VT_I4, 0, S_OK, i4(42)},
      {str(u"+12"), VT_I4, 0, S_OK, i4(12)},
      {str(u"-7"), VT_I2, 0, S_OK, i2(-7)},
      {str(u"1e3"), VT_I4, 0, S_OK, i4(1000)},
      {str(u"1.5E-1"), VT_R8, 0, S_OK, CComVariant(0.15)},
      {str(u"&H1F"), VT_I4, 0, S_OK, i4(31)},
      {str(u"&h1f"), VT_I4, 0, S_OK, i4(31)},
      {str(u"&O17"), VT_I4, 0, S_OK, i4(15)},
      {str(u"1,000"), VT_I4, 0, S_OK, i4(1000)},
      {str(u"2.5"), VT_I4, 0, S_OK, i4(2)},
      {str(u"3.5"), VT_I4, 0, S_OK, i4(4)},
      {str(u".5"), VT_R8, 0, S_OK, CComVariant(0.5)},
      {str(u"-0.25"), VT_R4, 0, S_OK, CComVariant(-0.25f)},
      {str(u"1.2345"), VT_CY, 0, S_OK, cy(12345)},
      {str(u"200"), VT_UI1, 0, S_OK, ui1(200)},
      {str(u"300"), VT_UI1, 0, DISP_E_OVERFLOW, {}},
      {str(u"abc"), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
      {str(u""), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
      {str(u"   "), VT_R8, 0, DISP_E_TYPEMISMATCH, {}},
      {str(u"12abc"), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
      {str(u"1.2.3"), VT_R8, 0, DISP_E_TYPEMISMATCH, {}},
      {str(u"1e"), VT_R8, 0, DISP_E_TYPEMISMATCH, {}},
      {str(u"&H"), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
      {str(u"&HZZ"), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
      {str(u"True"), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
      {CComVariant(static_cast<const OLECHAR*>(nullptr)), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
  });
}

TEST(VariantChangeType, NumbersFormatAsText) {
  run({
      {i4(-123), VT_BSTR, 0, S_OK, str(u"-123")},
      {ui1(255), VT_BSTR, 0, S_OK, str(u"255")},
      {CComVariant(ULONG(4294967295u)), VT_BSTR, 0, S_OK, str(u"4294967295")},
      {CComVariant(LONGLONG(-9223372036854775807LL - 1)), VT_BSTR, 0, S_OK, str(u"-9223372036854775808")},
      {CComVariant(1.5), VT_BSTR, 0, S_OK, str(u"1.5")},
      {CComVariant(0.1), VT_BSTR, 0, S_OK, str(u"0.1")},
      {CComVariant(100.0), VT_BSTR, 0, S_OK, str(u"100")},
      {CComVariant(1.0 / 3.0), VT_BSTR, 0, S_OK, str(u"0.333333333333333")},
      {CComVariant(2.0 / 3.0), VT_BSTR, 0, S_OK, str(u"0.666666666666667")},
      {CComVariant(123456789012345.0), VT_BSTR, 0, S_OK, str(u"123456789012345")},
      {CComVariant(1e15), VT_BSTR, 0, S_OK, str(u"1E+15")},
      {CComVariant(-2.5e-10), VT_BSTR, 0, S_OK, str(u"-2.5E-10")},
      {CComVariant(0.1f), VT_BSTR, 0, S_OK, str(u"0.1")},
      {CComVariant(1.0f / 3.0f), VT_BSTR, 0, S_OK, str(u"0.3333333")},
      {cy(12345), VT_BSTR, 0, S_OK, str(u"1.2345")},
      {cy(10000), VT_BSTR, 0, S_OK, str(u"1")},
      {cy(-5000), VT_BSTR, 0, S_OK, str(u"-0.5")},
  });
}

TEST(VariantChangeType, BooleansFollowTheFlags) {
  run({
      {CComVariant(true), VT_BSTR, 0, S_OK, str(u"-1")},
      {CComVariant(false), VT_BSTR, 0, S_OK, str(u"0")},
      {CComVariant(true), VT_BSTR, VARIANT_ALPHABOOL, S_OK, str(u"True")},
      {CComVariant(false), VT_BSTR, VARIANT_ALPHABOOL, S_OK, str(u"False")},
      {CComVariant(true), VT_BSTR, VARIANT_LOCALBOOL, S_OK, str(u"True")},
      {CComVariant(true), VT_I4, 0, S_OK, i4(-1)},
      {CComVariant(true), VT_R8, 0, S_OK, CComVariant(-1.0)},
      {CComVariant(false), VT_I2, 0, S_OK, i2(0)},
      {i4(5), VT_BOOL, 0, S_OK, CComVariant(true)},
      {i4(0), VT_BOOL, 0, S_OK, CComVariant(false)},
      {CComVariant(0.1), VT_BOOL, 0, S_OK, CComVariant(true)},
      {str(u"True"), VT_BOOL, 0, S_OK, CComVariant(true)},
      {str(u" false "), VT_BOOL, 0, S_OK, CComVariant(false)},
      {str(u"0"), VT_BOOL, 0, S_OK, CComVariant(false)},
      {str(u"3"), VT_BOOL, 0, S_OK, CComVariant(true)},
      {str(u"yes"), VT_BOOL, 0, DISP_E_TYPEMISMATCH, {}},
  });
}

TEST(VariantChangeType, DatesAsDaysSince30December1899) {
  run({
      {date(2.0), VT_BSTR, 0, S_OK, str(u"1/1/1900")},
      {date(5.25), VT_BSTR, 0, S_OK, str(u"1/4/1900 6:00:00 AM")},
      {date(5.5), VT_BSTR, 0, S_OK, str(u"1/4/1900 12:00:00 PM")},
      {date(5.875), VT_BSTR, 0, S_OK, str(u"1/4/1900 9:00:00 PM")},
      {date(-1.25), VT_BSTR, 0, S_OK, str(u"12/29/1899 6:00:00 AM")},
      {date(36526.0), VT_BSTR, 0, S_OK, str(u"1/1/2000")},
      {date(0.75), VT_BSTR, 0, S_OK, str(u"6:00:00 PM")},
      {date(0.0), VT_BSTR, 0, S_OK, str(u"12:00:00 AM")},
      {str(u"1/4/1900 6:00 AM"), VT_DATE, 0, S_OK, date(5.25)},
      {str(u"1/4/1900 9:00:00 PM"), VT_DATE, 0, S_OK, date(5.875)},
      {str(u"12/29/1899 6:00:00 AM"), VT_DATE, 0, S_OK, date(-1.25)},
      {str(u"2000-01-01"), VT_DATE, 0, S_OK, date(36526.0)},
      {str(u" 1/1/2000 "), VT_DATE, 0, S_OK, date(36526.0)},
      {str(u"18:00"), VT_DATE, 0, S_OK, date(0.75)},
      {str(u"13/1/2000"), VT_DATE, 0, DISP_E_TYPEMISMATCH, {}},
      {str(u"2/30/2000"), VT_DATE, 0, DISP_E_TYPEMISMATCH, {}},
      {str(u"25:00"), VT_DATE, 0, DISP_E_TYPEMISMATCH, {}},
      {str(u"noon"), VT_DATE, 0, DISP_E_TYPEMISMATCH, {}},
      {date(5.25), VT_R8, 0, S_OK, CComVariant(5.25)},
      {CComVariant(5.25), VT_DATE, 0, S_OK, date(5.25)},
      {i4(2), VT_DATE, 0, S_OK, date(2.0)},
  });
}

TEST(VariantChangeType, EmptyNullAndErrorValues) {
  CComVariant error(LONG(DISP_E_PARAMNOTFOUND), VT_ERROR);
  run({
      {CComVariant(), VT_I4, 0, S_OK, i4(0)},
      {CComVariant(), VT_R8, 0, S_OK, CComVariant(0.0)},
      {CComVariant(), VT_BOOL, 0, S_OK, CComVariant(false)},
      {CComVariant(), VT_BSTR, 0, S_OK, str(u"")},
      {CComVariant(), VT_CY, 0, S_OK, cy(0)},
      {null_value(), VT_NULL, 0, S_OK, null_value()},
      {null_value(), VT_EMPTY, 0, S_OK, CComVariant()},
      {null_value(), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
      {null_value(), VT_BSTR, 0, DISP_E_TYPEMISMATCH, {}},
      {null_value(), VT_BOOL, 0, DISP_E_TYPEMISMATCH, {}},
      {error, VT_ERROR, 0, S_OK, error},
      {i4(3), VT_VARIANT, 0, S_OK, i4(3)},
  });
}

TEST(VariantChangeType, ArraysAndScalarsDoNotMix) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I2, 0, 3);
  ASSERT_NE(psa, nullptr);
  CComVariant shorts(psa);
  SafeArrayDestroy(psa);
  ASSERT_EQ(shorts.vt, VT_ARRAY | VT_I2);

  run({
      {shorts, VT_ARRAY | VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
      {shorts, VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
      {shorts, VT_BSTR, 0, DISP_E_TYPEMISMATCH, {}},
      {i4(7), VT_ARRAY | VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
      {CComVariant(1.5), VT_ARRAY | VT_R8, 0, DISP_E_TYPEMISMATCH, {}},
      {str(u"1"), VT_ARRAY | VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
  });

  // The same array type is a copy of the array.
  CComVariant copy;
  ASSERT_EQ(VariantChangeType(&copy, &shorts, 0, VT_ARRAY | VT_I2), S_OK);
  EXPECT_EQ(copy.vt, VT_ARRAY | VT_I2);
  EXPECT_NE(copy.parray, shorts.parray);
  EXPECT_EQ(copy.parray->rgsabound[0].cElements, 3u);

  // Bytes and strings convert into each other.
  CComVariant text(u"AB");
  CComVariant bytes;
  ASSERT_EQ(VariantChangeType(&bytes, &text, 0, VT_ARRAY | VT_UI1), S_OK);
  ASSERT_EQ(bytes.vt, VT_ARRAY | VT_UI1);
  ASSERT_EQ(bytes.parray->rgsabound[0].cElements, 4u);
  const BYTE expected[] = {'A', 0, 'B', 0};
  EXPECT_EQ(std::memcmp(bytes.parray->pvData, expected, 4), 0);
  CComVariant back;
  ASSERT_EQ(VariantChangeType(&back, &bytes, 0, VT_BSTR), S_OK);
  EXPECT_TRUE(back == text);
}

TEST(VariantChangeType, ReferencesAreReadThrough) {
  LONG value = 7;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &value;
  CComVariant out;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_TRUE(out == str(u"7"));

  CComVariant inner(u"12");
  VARIANT vref;
  VariantInit(&vref);
  vref.vt = VT_BYREF | VT_VARIANT;
  vref.pvarVal = &inner;
  ASSERT_EQ(VariantChangeType(&out, &vref, 0, VT_I2), S_OK);
  EXPECT_TRUE(out == i2(12));

  // In place: the reference is replaced by the converted value; what it pointed to stays.
  ASSERT_EQ(VariantChangeType(&ref, &ref, 0, VT_R8), S_OK);
  EXPECT_EQ(ref.vt, VT_R8);
  EXPECT_EQ(ref.dblVal, 7.0);
  EXPECT_EQ(value, 7);

  // An array by reference reads like the array itself.
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 2);
  VARIANT aref;
  VariantInit(&aref);
  aref.vt = VT_BYREF | VT_ARRAY | VT_I4;
  aref.pparray = &psa;
  ASSERT_EQ(VariantChangeType(&out, &aref, 0, VT_ARRAY | VT_I4), S_OK);
  EXPECT_EQ(out.vt, VT_ARRAY | VT_I4);
  EXPECT_NE(out.parray, psa);
  EXPECT_EQ(SafeArrayGetDim(out.parray), 1u);
  SafeArrayDestroy(psa);

  VARIANT dangling;
  VariantInit(&dangling);
  dangling.vt = VT_BYREF | VT_I4;
  dangling.plVal = nullptr;
  EXPECT_EQ(VariantChangeType(&out, &dangling, 0, VT_I4), E_INVALIDARG);
}

TEST(VariantChangeType, InPlaceConversionFreesTheOldValue) {
  CComVariant v(u"  12  ");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_TRUE(v == i4(12));
  ASSERT_EQ(v.ChangeType(VT_BSTR), S_OK);
  EXPECT_TRUE(v == str(u"12"));
  CComVariant other;
  ASSERT_EQ(other.ChangeType(VT_R8, &v), S_OK);
  EXPECT_TRUE(other == CComVariant(12.0));
}

TEST(VariantChangeType, RejectsBadArgumentsAndTypes) {
  CComVariant v(LONG(1));
  EXPECT_EQ(VariantChangeType(nullptr, &v, 0, VT_I2), E_INVALIDARG);
  EXPECT_EQ(VariantChangeType(&v, nullptr, 0, VT_I2), E_INVALIDARG);
  const VARTYPE bad_targets[] = {15, VT_VOID, VT_LPSTR, VT_TYPEMASK, VT_VECTOR | VT_I4, VT_ARRAY | VT_EMPTY};
  for (VARTYPE t : bad_targets) {
    SCOPED_TRACE(t);
    CComVariant dest;
    EXPECT_EQ(VariantChangeType(&dest, &v, 0, t), DISP_E_BADVARTYPE);
  }
  VARIANT odd;
  VariantInit(&odd);
  odd.vt = 0x0FFF;
  CComVariant dest;
  EXPECT_EQ(VariantChangeType(&dest, &odd, 0, VT_I4), DISP_E_BADVARTYPE);
}

// An object whose default (DISPID_VALUE) property answers a preset value.
class ValueObject : public IDispatch {
 public:
  explicit ValueObject(CComVariant value) : value_(std::move(value)) {}
  ULONG refs = 1;
  int value_reads = 0;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || !params || params->cArgs != 0)
      return DISP_E_MEMBERNOTFOUND;
    ++value_reads;
    return VariantCopy(result, &value_);
  }

 private:
  CComVariant value_;
};

using NotDispatch = vlr::testing::CountedUnknown;

TEST(VariantChangeType, ObjectsConvertThroughTheirValueProperty) {
  ValueObject obj(CComVariant(u"42"));
  {
    CComVariant v(static_cast<IDispatch*>(&obj));
    CComVariant out;
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_I4), S_OK);
    EXPECT_TRUE(out == i4(42));
    EXPECT_EQ(obj.value_reads, 1);

    EXPECT_EQ(VariantChangeType(&out, &v, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(obj.value_reads, 1);

    // Reached through IUnknown the object is asked for IDispatch first.
    CComVariant unk(static_cast<IUnknown*>(&obj));
    ASSERT_EQ(VariantChangeType(&out, &unk, 0, VT_BSTR), S_OK);
    EXPECT_TRUE(out == str(u"42"));

    CComVariant as_unknown;
    ASSERT_EQ(VariantChangeType(&as_unknown, &v, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(as_unknown.vt, VT_UNKNOWN);
    CComVariant as_dispatch;
    ASSERT_EQ(VariantChangeType(&as_dispatch, &unk, 0, VT_DISPATCH), S_OK);
    EXPECT_EQ(as_dispatch.pdispVal, static_cast<IDispatch*>(&obj));

    CComVariant scalar = i4(1);
    EXPECT_EQ(VariantChangeType(&out, &scalar, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&out, &scalar, 0, VT_UNKNOWN), DISP_E_TYPEMISMATCH);
  }
  EXPECT_EQ(obj.refs, 1u) << "every reference taken was released";

  NotDispatch plain;
  {
    CComVariant v(static_cast<IUnknown*>(&plain));
    CComVariant out;
    EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
  }
  EXPECT_EQ(plain.refs, 1u);
}

}  // namespace

namespace {

// Text made of the characters numbers and dates are written with: every conversion either
// succeeds or answers a type mismatch or an overflow, never anything else (or a crash).
TEST(VariantChangeType, ArbitraryTextIsRefusedCleanly) {
  const char16_t alphabet[] = u"0123456789+-.,eE&HhOo$() :/APM";
  const VARTYPE targets[] = {VT_I2, VT_I4, VT_UI1, VT_I8, VT_R4, VT_R8, VT_CY, VT_BOOL, VT_DATE};
  std::uint32_t seed = 777;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 16;
  };
  int converted = 0;
  for (int round = 0; round < 2000; ++round) {
    std::u16string text(next() % 12, u' ');
    for (char16_t& c : text) c = alphabet[next() % (std::size(alphabet) - 1)];
    CComVariant in(text);
    for (VARTYPE t : targets) {
      CComVariant out;
      const HRESULT hr = VariantChangeType(&out, &in, 0, t);
      ASSERT_TRUE(hr == S_OK || hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW)
          << to_utf8(text) << " to " << t << ": " << std::hex << hr;
      if (hr == S_OK) {
        ++converted;
        EXPECT_EQ(out.vt, t);
      }
    }
  }
  EXPECT_GT(converted, 0);
}

}  // namespace

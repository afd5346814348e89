#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com.h"
#include "counted_unknown.h"
#include "safearray_overwrite.h"

namespace {

using Counted = vlr::testing::CountedUnknown;

TEST(SafeArrayCreate, ElementSizesFeaturesAndTypes) {
  struct Case {
    VARTYPE vt;
    ULONG size;
    USHORT feature;  // the element-kind flag the array must carry, if any
  };
  const Case cases[] = {
      {VT_I1, 1, 0},         {VT_UI1, 1, 0},        {VT_I2, 2, 0},
      {VT_UI2, 2, 0},        {VT_BOOL, 2, 0},       {VT_I4, 4, 0},
      {VT_UI4, 4, 0},        {VT_INT, 4, 0},        {VT_UINT, 4, 0},
      {VT_R4, 4, 0},         {VT_ERROR, 4, 0},      {VT_R8, 8, 0},
      {VT_CY, 8, 0},         {VT_DATE, 8, 0},       {VT_I8, 8, 0},
      {VT_UI8, 8, 0},        {VT_BSTR, sizeof(BSTR), FADF_BSTR},
      {VT_UNKNOWN, sizeof(IUnknown*), FADF_UNKNOWN},
      {VT_DISPATCH, sizeof(IDispatch*), FADF_DISPATCH},
      {VT_VARIANT, sizeof(VARIANT), FADF_VARIANT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vt);
    SAFEARRAYBOUND b{3, 0};
    SAFEARRAY* psa = SafeArrayCreate(c.vt, 1, &b);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetElemsize(psa), c.size);
    EXPECT_EQ(psa->cbElements, c.size);
    EXPECT_EQ(psa->cLocks, 0u);
    if (c.feature) {
      EXPECT_TRUE(psa->fFeatures & c.feature);
    }
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, c.vt);
    // New data is zeroed: numbers 0, strings and interfaces null, VARIANTs empty.
    const auto* bytes = static_cast<const unsigned char*>(psa->pvData);
    for (ULONG i = 0; i < 3 * c.size; ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  }

  SAFEARRAYBOUND b{3, 0};
  const VARTYPE refused[] = {VT_EMPTY, VT_NULL, VT_VOID, VT_LPSTR, VT_HRESULT, VT_PTR, 15};
  for (VARTYPE vt : refused) EXPECT_EQ(SafeArrayCreate(vt, 1, &b), nullptr) << vt;
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &b), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
  SAFEARRAYBOUND huge[2] = {{0x10000, 0}, {0x10000, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_R8, 2, huge), nullptr);
}

TEST(SafeArrayBounds, DimensionsCountFromTheFirstAndAreStoredInReverse) {
  SAFEARRAYBOUND b[2] = {{3, 1}, {2, -1}};  // first dimension 1..3, second -1..0
  SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, b);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(SafeArrayGetDim(psa), 2u);
  EXPECT_EQ(psa->rgsabound[0].cElements, 2u) << "rgsabound[0] is the last dimension";
  EXPECT_EQ(psa->rgsabound[0].lLbound, -1);
  struct Case {
    UINT dim;
    HRESULT hr;
    LONG lower, upper;
  };
  const Case cases[] = {{1, S_OK, 1, 3}, {2, S_OK, -1, 0}, {0, DISP_E_BADINDEX, 0, 0}, {3, DISP_E_BADINDEX, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dim);
    LONG lo = 99, hi = 99;
    EXPECT_EQ(SafeArrayGetLBound(psa, c.dim, &lo), c.hr);
    EXPECT_EQ(SafeArrayGetUBound(psa, c.dim, &hi), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(lo, c.lower);
      EXPECT_EQ(hi, c.upper);
    }
  }
  LONG x;
  EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &x), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
  SafeArrayDestroy(psa);

  SAFEARRAY* empty = SafeArrayCreateVector(VT_I4, 5, 0);
  ASSERT_NE(empty, nullptr);
  LONG lo, hi;
  ASSERT_EQ(SafeArrayGetLBound(empty, 1, &lo), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(empty, 1, &hi), S_OK);
  EXPECT_EQ(hi, lo - 1) << "an empty dimension ends one before it starts";
  SafeArrayDestroy(empty);
}

TEST(SafeArrayElements, FirstDimensionVariesFastest) {
  SAFEARRAYBOUND b[2] = {{3, 1}, {2, -1}};
  SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, b);
  ASSERT_NE(psa, nullptr);
  for (LONG j = -1; j <= 0; ++j)
    for (LONG i = 1; i <= 3; ++i) {
      LONG idx[2] = {i, j};
      LONG value = 10 * i + j;
      ASSERT_EQ(SafeArrayPutElement(psa, idx, &value), S_OK);
    }
  LONG* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
  const LONG expected[] = {9, 19, 29, 10, 20, 30};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(data[k], expected[k]) << k;
  SafeArrayUnaccessData(psa);

  LONG idx[2] = {2, 0};
  void* p = nullptr;
  ASSERT_EQ(SafeArrayPtrOfIndex(psa, idx, &p), S_OK);
  EXPECT_EQ(*static_cast<LONG*>(p), 20);
  LONG got = 0;
  ASSERT_EQ(SafeArrayGetElement(psa, idx, &got), S_OK);
  EXPECT_EQ(got, 20);

  const LONG outside[][2] = {{0, 0}, {4, 0}, {1, -2}, {1, 1}};
  for (const auto& o : outside) {
    LONG at[2] = {o[0], o[1]};
    LONG v = 1;
    EXPECT_EQ(SafeArrayPutElement(psa, at, &v), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetElement(psa, at, &v), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayPtrOfIndex(psa, at, &p), DISP_E_BADINDEX);
  }
  EXPECT_EQ(SafeArrayPutElement(psa, idx, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(psa, nullptr, &got), E_INVALIDARG);
  SafeArrayDestroy(psa);
}

TEST(SafeArrayLocks, CountedAndEnforced) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 4);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(data, psa->pvData);
  ASSERT_EQ(SafeArrayLock(psa), S_OK);
  EXPECT_EQ(psa->cLocks, 2u);
  SAFEARRAYBOUND nb{8, 0};
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayDestroyData(psa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayRedim(psa, &nb), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(psa->rgsabound[0].cElements, 4u);
  // Elements can still be written while locked.
  LONG idx = 1, v = 5;
  EXPECT_EQ(SafeArrayPutElement(psa, &idx, &v), S_OK);
  EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
  EXPECT_EQ(psa->cLocks, 0u);
  EXPECT_EQ(SafeArrayAccessData(psa, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
  EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArrayElements, StringsVariantsAndInterfacesAreCopiedIn) {
  SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 2);
  BSTR mine = SysAllocString(u"Sine");
  LONG i = 0;
  ASSERT_EQ(SafeArrayPutElement(strings, &i, mine), S_OK);
  BSTR stored = static_cast<BSTR*>(strings->pvData)[0];
  EXPECT_NE(stored, mine);
  SysFreeString(mine);
  EXPECT_EQ(std::u16string(stored), u"Sine");
  BSTR replacement = SysAllocString(u"Square");
  ASSERT_EQ(SafeArrayPutElement(strings, &i, replacement), S_OK);  // the old copy is freed
  SysFreeString(replacement);
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(strings, &i, &out), S_OK);
  EXPECT_EQ(std::u16string(out), u"Square");
  EXPECT_NE(out, static_cast<BSTR*>(strings->pvData)[0]);
  SysFreeString(out);
  i = 1;
  EXPECT_EQ(SafeArrayPutElement(strings, &i, nullptr), S_OK) << "a null BSTR is a value";
  SafeArrayDestroy(strings);

  Counted obj;
  SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
  i = 0;
  ASSERT_EQ(SafeArrayPutElement(objects, &i, static_cast<IUnknown*>(&obj)), S_OK);
  EXPECT_EQ(obj.refs, 2u);
  IUnknown* got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(objects, &i, &got), S_OK);
  EXPECT_EQ(got, &obj);
  EXPECT_EQ(obj.refs, 3u);
  got->Release();
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(objects, &copy), S_OK);
  EXPECT_EQ(obj.refs, 3u);
  SafeArrayDestroy(copy);
  SafeArrayDestroy(objects);
  EXPECT_EQ(obj.refs, 1u);

  SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 1, 1);
  CComVariant text(u"Ramp");
  i = 1;
  ASSERT_EQ(SafeArrayPutElement(variants, &i, &text), S_OK);
  VARIANT* slot = static_cast<VARIANT*>(variants->pvData);
  ASSERT_EQ(slot->vt, VT_BSTR);
  EXPECT_NE(slot->bstrVal, text.bstrVal);
  VARIANT back;
  ASSERT_EQ(SafeArrayGetElement(variants, &i, &back), S_OK);
  EXPECT_TRUE(text == back);
  VariantClear(&back);
  SafeArrayDestroy(variants);
}

TEST(SafeArrayCopy, IsDeepAndKeepsShapeAndType) {
  SAFEARRAYBOUND b[2] = {{2, 0}, {2, 5}};
  SAFEARRAY* src = SafeArrayCreate(VT_BSTR, 2, b);
  LONG idx[2] = {1, 6};
  BSTR s = SysAllocString(u"corner");
  SafeArrayPutElement(src, idx, s);
  SysFreeString(s);
  SafeArrayLock(src);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(src, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->cLocks, 0u) << "the copy starts unlocked";
  VARTYPE vt;
  ASSERT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
  EXPECT_EQ(vt, VT_BSTR);
  LONG lo;
  ASSERT_EQ(SafeArrayGetLBound(copy, 2, &lo), S_OK);
  EXPECT_EQ(lo, 5);
  BSTR got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(copy, idx, &got), S_OK);
  EXPECT_EQ(std::u16string(got), u"corner");
  SysFreeString(got);
  void* a;
  void* c;
  SafeArrayPtrOfIndex(src, idx, &a);
  SafeArrayPtrOfIndex(copy, idx, &c);
  EXPECT_NE(*static_cast<BSTR*>(a), *static_cast<BSTR*>(c));

  SAFEARRAY* out = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_EQ(SafeArrayCopy(nullptr, &out), S_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(SafeArrayCopy(src, nullptr), E_INVALIDARG);

  // Copying data needs the same shape.
  SAFEARRAY* other = SafeArrayCreate(VT_BSTR, 2, b);
  EXPECT_EQ(SafeArrayCopyData(src, other), S_OK);
  ASSERT_EQ(SafeArrayGetElement(other, idx, &got), S_OK);
  EXPECT_EQ(std::u16string(got), u"corner");
  SysFreeString(got);
  SAFEARRAY* vec = SafeArrayCreateVector(VT_BSTR, 0, 4);
  EXPECT_EQ(SafeArrayCopyData(src, vec), E_INVALIDARG);

  SafeArrayUnlock(src);
  SafeArrayDestroy(vec);
  SafeArrayDestroy(other);
  SafeArrayDestroy(copy);
  SafeArrayDestroy(src);
}

TEST(SafeArrayRedim, ChangesOnlyTheLastDimensionAndKeepsData) {
  SAFEARRAY* v = SafeArrayCreateVector(VT_I4, 0, 3);
  for (LONG i = 0; i < 3; ++i) {
    LONG x = i + 1;
    SafeArrayPutElement(v, &i, &x);
  }
  struct Case {
    ULONG count;
    std::vector<LONG> contents;
  };
  const Case steps[] = {{5, {1, 2, 3, 0, 0}}, {2, {1, 2}}, {0, {}}, {1, {0}}};
  for (const Case& c : steps) {
    SCOPED_TRACE(c.count);
    SAFEARRAYBOUND nb{c.count, 0};
    ASSERT_EQ(SafeArrayRedim(v, &nb), S_OK);
    LONG hi;
    SafeArrayGetUBound(v, 1, &hi);
    EXPECT_EQ(hi, LONG(c.count) - 1);
    const LONG* data = static_cast<const LONG*>(v->pvData);
    for (std::size_t k = 0; k < c.contents.size(); ++k) EXPECT_EQ(data[k], c.contents[k]) << k;
  }
  SafeArrayDestroy(v);

  // Two dimensions: the second (slowest) one grows; elements keep their indices.
  SAFEARRAYBOUND b[2] = {{2, 0}, {2, 0}};
  SAFEARRAY* m = SafeArrayCreate(VT_BSTR, 2, b);
  LONG idx[2] = {1, 1};
  BSTR s = SysAllocString(u"kept");
  SafeArrayPutElement(m, idx, s);
  SysFreeString(s);
  SAFEARRAYBOUND grow{3, 0};
  ASSERT_EQ(SafeArrayRedim(m, &grow), S_OK);
  LONG hi1, hi2;
  SafeArrayGetUBound(m, 1, &hi1);
  SafeArrayGetUBound(m, 2, &hi2);
  EXPECT_EQ(hi1, 1);
  EXPECT_EQ(hi2, 2);
  BSTR got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(m, idx, &got), S_OK);
  EXPECT_EQ(std::u16string(got), u"kept");
  SysFreeString(got);
  SAFEARRAYBOUND shrink{1, 0};
  ASSERT_EQ(SafeArrayRedim(m, &shrink), S_OK);  // the string at (1, 1) is freed
  EXPECT_EQ(SafeArrayGetElement(m, idx, &got), DISP_E_BADINDEX);
  SafeArrayDestroy(m);
  EXPECT_EQ(SafeArrayRedim(nullptr, &shrink), E_INVALIDARG);
}

TEST(SafeArrayDescriptors, AllocatedInTwoSteps) {
  SAFEARRAY* psa = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_R8, 1, &psa), S_OK);
  psa->rgsabound[0] = {4, 0};
  ASSERT_EQ(SafeArrayAllocData(psa), S_OK);
  VARTYPE vt;
  ASSERT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
  EXPECT_EQ(vt, VT_R8);
  EXPECT_EQ(SafeArrayDestroyData(psa), S_OK);
  EXPECT_EQ(psa->pvData, nullptr);
  EXPECT_EQ(SafeArrayDestroyDescriptor(psa), S_OK);

  ASSERT_EQ(SafeArrayAllocDescriptor(2, &psa), S_OK);
  EXPECT_EQ(psa->cDims, 2u);
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), E_INVALIDARG) << "no element type recorded";
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  EXPECT_EQ(SafeArrayAllocDescriptor(0, &psa), E_INVALIDARG);
  EXPECT_EQ(SafeArrayAllocDescriptor(1, nullptr), E_INVALIDARG);
}

TEST(SafeArrayVector, PointsArrayInAVariant) {
  constexpr LONG kPoints = 1000;
  CComVariant points;
  points.vt = VT_ARRAY | VT_I4;
  points.parray = SafeArrayCreateVector(VT_I4, 0, kPoints);
  ASSERT_NE(points.parray, nullptr);
  LONG* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(points.parray, reinterpret_cast<void**>(&data)), S_OK);
  for (LONG i = 0; i < kPoints; ++i) data[i] = i * 3 - 1500;
  ASSERT_EQ(SafeArrayUnaccessData(points.parray), S_OK);

  CComVariant copy = points;
  ASSERT_EQ(copy.vt, VT_ARRAY | VT_I4);
  LONG lo, hi;
  ASSERT_EQ(SafeArrayGetLBound(copy.parray, 1, &lo), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(copy.parray, 1, &hi), S_OK);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, kPoints - 1);
  const LONG* c = static_cast<const LONG*>(copy.parray->pvData);
  for (LONG i = 0; i < kPoints; ++i) ASSERT_EQ(c[i], i * 3 - 1500);
}

// An array for overwriting is shaped and typed as SafeArrayCreateVector's; only plain numbers may
// start unzeroed, since destroying an array of strings, interfaces or VARIANTs reads every element.
TEST(SafeArrayVector, ForOverwriteKeepsTheShapeAndZeroesWhatDestroyingReads) {
  constexpr ULONG kCount = 3000;  // beyond a small-block size, so blocks are reused as they stand
  struct Case {
    VARTYPE vt;
    ULONG size;
    bool zeroed;
  };
  const Case cases[] = {{VT_UI1, 1, false},           {VT_I2, 2, false},
                        {VT_I4, 4, false},            {VT_R8, 8, false},
                        {VT_BSTR, sizeof(BSTR), true}, {VT_UNKNOWN, sizeof(IUnknown*), true},
                        {VT_DISPATCH, sizeof(IDispatch*), true}, {VT_VARIANT, sizeof(VARIANT), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vt);
    // A freed block full of ones is what the allocator is likeliest to hand out next.
    void* dirty = std::malloc(kCount * c.size);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xFF, kCount * c.size);
    std::free(dirty);
    SAFEARRAY* psa = vlr::com::CreateVectorForOverwrite(c.vt, -5, kCount);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), c.size);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, c.vt);
    LONG lo = 0, hi = 0;
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lo), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &hi), S_OK);
    EXPECT_EQ(lo, -5);
    EXPECT_EQ(hi, static_cast<LONG>(kCount) - 6);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    auto* bytes = static_cast<unsigned char*>(data);
    if (c.zeroed) {
      for (ULONG i = 0; i < kCount * c.size; ++i) ASSERT_EQ(bytes[i], 0) << i;
    } else {
      std::memset(bytes, 0x5A, kCount * c.size);  // all of it is the caller's to write
    }
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  }
  SAFEARRAY* empty = vlr::com::CreateVectorForOverwrite(VT_R8, 0, 0);
  ASSERT_NE(empty, nullptr);
  void* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(empty, &data), S_OK);
  EXPECT_NE(data, nullptr) << "an empty array still has data to access";
  SafeArrayUnaccessData(empty);
  SafeArrayDestroy(empty);
  EXPECT_EQ(vlr::com::CreateVectorForOverwrite(VT_EMPTY, 0, 4), nullptr);
  EXPECT_EQ(vlr::com::CreateVectorForOverwrite(VT_R8, 0, 0xFFFFFFFFu), nullptr);
}

}  // namespace

// The scaling both ways with the callers' bit widths and rounding, constant math with its
// clipping, and binary math through the registered waveform library.
#include "mod_methods.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_host.h"

namespace {

// Full scale is symmetric: the negative end is -kMax, one above the lowest LONG.
constexpr LONG kMax = 2147483647;

// T must be the C++ type that belongs to vt, because SafeArrayPutElement copies as many bytes as
// the array's element type has, whatever the pointer refers to.
template <class T>
CComVariant Vector(const std::vector<T>& values, VARTYPE vt) {
  SAFEARRAY* psa = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size()));
  for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i)
    SafeArrayPutElement(psa, &i, const_cast<T*>(&values[static_cast<size_t>(i)]));
  CComVariant v;
  // Setting the fields directly hands the array to v, whose destructor then destroys it.
  v.vt = VT_ARRAY | vt;
  v.parray = psa;
  return v;
}
CComVariant Points(const std::vector<LONG>& p) { return Vector(p, VT_I4); }
CComVariant Doubles(const std::vector<double>& d) { return Vector(d, VT_R8); }

std::vector<LONG> Read(const VARIANT& v) {
  EXPECT_EQ(v.vt, VT_ARRAY | VT_I4);
  // EXPECT does not stop the function, so this return keeps the bounds calls away from a variant
  // that holds no LONG array.
  if (v.vt != (VT_ARRAY | VT_I4)) return {};
  // If the bounds cannot be read, these start values make the loop run zero times and the
  // lower-bound check fail.
  LONG lb = 1, ub = -1;
  SafeArrayGetLBound(v.parray, 1, &lb);
  SafeArrayGetUBound(v.parray, 1, &ub);
  EXPECT_EQ(lb, 0);
  std::vector<LONG> out;
  for (LONG i = lb; i <= ub; ++i) {
    LONG x = 0;
    SafeArrayGetElement(v.parray, &i, &x);
    out.push_back(x);
  }
  return out;
}

// The width is an in-out argument: 40 comes back as 32 and -1 as 8, while widths from 8 to 32 stay
// as given.
TEST(Scaling, BitWidthIsClampedAndWrittenBack) {
  struct Case {
    LONG given, used;
  } cases[] = {{40, 32}, {33, 32}, {4, 8}, {-1, 8}, {12, 12}, {32, 32}, {8, 8}};
  FakeHost host;
  for (const Case& c : cases) {
    // For 12 bits this is 2^11 - 1 = 2047. The shift is done in 64 bits because at width 32 the
    // value 2^31 does not fit an int.
    LONG bits = c.given;
    // Full scale of the width used maps onto full scale of the points and back.
    const double full = static_cast<double>((1LL << (c.used - 1)) - 1);
    EXPECT_EQ(Read(NormalizeWaveformData(host, Doubles({full}), true, bits)), std::vector<LONG>{kMax}) << c.given;
    EXPECT_EQ(bits, c.used);
    // The call above has already written the clamped width back, so the original must be restored
    // to test the second function's own clamping.
    bits = c.given;
    EXPECT_EQ(Read(DenormalizeWaveformData(host, Doubles({1.0}), bits)), std::vector<LONG>{static_cast<LONG>(full)});
    EXPECT_EQ(bits, c.used);
  }
  EXPECT_TRUE(host.reports.empty());
}

// The factor is 2147483647 / (2^(bits-1) - 1). At 12 bits, -2048 would map to about -2148532735,
// which no LONG can hold. At 32 bits the factor is 1 and codes pass through unchanged.
TEST(Scaling, NormalizeTakesCodesToFullScalePoints) {
  struct Case {
    LONG bits;
    CComVariant codes;
    std::vector<LONG> points;
  };
  const Case cases[] = {
      // The exact image of -2048 lies below the range and takes full scale by its sign.
      {12, Points({2047, -2047, -2048, 0}), {kMax, -kMax, -kMax, 0}},
      {12, Points({1}), {1049088}},  // 2147483647 / 2047 = 1049088.2
      {16, Vector<SHORT>({32767, -32767, -32768}, VT_I2), {kMax, -kMax, -kMax}},
      {16, Doubles({16384}), {1073774593}},  // 16384 / 32767 x 2147483647 = 1073774592.50002
      {32, Points({123456789, -5, kMax, -kMax}), {123456789, -5, kMax, -kMax}},
  };
  for (const Case& c : cases) {
    FakeHost host;
    LONG bits = c.bits;
    EXPECT_EQ(Read(NormalizeWaveformData(host, c.codes, true, bits)), c.points) << c.bits;
    EXPECT_TRUE(host.reports.empty());
  }
}

// Values are multiplied by 2^(bits-1) - 1. At 12 bits 0.5 gives 1023.5, which rounds to 1024, and
// 0.25 gives 511.75, which rounds to 512. The 8-bit value 1.5 becomes 190, so results are not
// clipped to the width.
TEST(Scaling, DenormalizeRoundsHalvesToEven) {
  struct Case {
    LONG bits;
    std::vector<double> values;
    std::vector<LONG> codes;
  } cases[] = {
      {12, {1.0, -1.0, 0.5, -0.5, 0.25}, {2047, -2047, 1024, -1024, 512}},
      {16, {1.0, -1.0, 0.5, -0.5, 0.25}, {32767, -32767, 16384, -16384, 8192}},
      {8, {0.5, -0.5, 1.5}, {64, -64, 190}},  // 63.5 and 190.5 to the even neighbour
      {32, {1.0, -1.0}, {kMax, -kMax}},
  };
  for (const Case& c : cases) {
    FakeHost host;
    LONG bits = c.bits;
    EXPECT_EQ(Read(DenormalizeWaveformData(host, Doubles(c.values), bits)), c.codes) << c.bits;
    EXPECT_TRUE(host.reports.empty());
  }
}

// The numbers are the Basic run-time errors: 13 type mismatch, 9 subscript out of range, 6
// overflow. Each failure must give exactly one report and an Empty result.
TEST(Scaling, FailuresAreReportedAndGiveNoData) {
  // A vector of zero elements is still a valid array, with bounds 0 and -1, so it fails
  // differently from a variant that holds no array.
  SAFEARRAY* none = SafeArrayCreateVector(VT_I4, 0, 0);
  CComVariant empty;
  empty.vt = VT_ARRAY | VT_I4;
  empty.parray = none;
  CComVariant text = Vector<VARIANT>({CComVariant(u"high")}, VT_VARIANT);
  struct Case {
    const char* what;
    CComVariant data;
    bool normalize;
    LONG err;
  } cases[] = {
      {"no array", CComVariant(), true, 13},
      {"no elements", empty, true, 9},
      {"an element that is no number", text, true, 13},
      {"no array", CComVariant(), false, 13},
      {"no elements", empty, false, 9},
      {"an image beyond the 32-bit range", Doubles({0.5, 2.0}), false, 6},
  };
  for (const Case& c : cases) {
    FakeHost host;
    // At 32 bits the value 2.0 maps to 4294967294, beyond LONG. The 0.5 before it converts well,
    // yet no partial result is returned.
    LONG bits = 32;
    const CComVariant r = c.normalize ? NormalizeWaveformData(host, c.data, true, bits)
                                      : DenormalizeWaveformData(host, c.data, bits);
    EXPECT_EQ(r.vt, VT_EMPTY) << c.what;
    // Locations are compared as exact text, and only the second one carries parentheses.
    const Report expected{c.normalize ? "NormalizeWaveformData" : "DenormalizeWaveformData()", 3, -1, c.err};
    EXPECT_EQ(host.reports, std::vector<Report>{expected}) << c.what;
  }
}

// Halves go to the even neighbour: 1023.5 and 1024.5 both give 1024, and -2.5 gives -2. One
// clipped element sets the flag for the whole call, while the other elements are still computed:
// kMax - 7 + 10 is clipped, 5 + 10 gives 15.
TEST(ConstantMath, ArithmeticRoundsAndClipsByTheInputsSign) {
  struct Case {
    LONG op;
    double constant;
    std::vector<LONG> in, out;
    bool overflow;
  } cases[] = {
      {kConstAdd, 0.5, {1023, 1024, -3}, {1024, 1024, -2}, false},
      {kConstAdd, 10, {kMax - 7, 5}, {kMax, 15}, true},
      {kConstSubtract, 10, {-kMax, 20}, {-kMax, 10}, true},
      {kConstSubtract, -2.5, {0, 1}, {2, 4}, false},
      {kConstMultiply, 1.5, {2000000000, -2000000000, 10}, {kMax, -kMax, 15}, true},
      {kConstMultiply, 0.5, {3, 5}, {2, 2}, false},
      // -3e9 overflows, but the input element is positive: full scale up.
      {kConstMultiply, -1.5, {2000000000, 4}, {kMax, -6}, true},
  };
  for (const Case& c : cases) {
    FakeHost host;
    LONG op = c.op;
    double constant = c.constant;
    // Starts as true so that a false result proves the function wrote it.
    VARIANT_BOOL overflow = VARIANT_TRUE;
    EXPECT_EQ(Read(DoConstantMath(host, op, Points(c.in), constant, overflow)), c.out) << c.op << " " << c.constant;
    EXPECT_EQ(overflow, c.overflow ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_TRUE(host.reports.empty());
  }
}

TEST(ConstantMath, UnknownCodesAndBadDataAreReported) {
  // Err outlives a single test. The first report expects error number 0, so anything left by an
  // earlier test must go.
  vlr::forms::Err().Clear();
  FakeHost host;
  LONG op = 6;
  double c = 1;
  VARIANT_BOOL overflow = VARIANT_FALSE;
  EXPECT_EQ(DoConstantMath(host, op, Points({1, 2}), c, overflow).vt, VT_EMPTY);
  op = kConstAdd;
  EXPECT_EQ(DoConstantMath(host, op, CComVariant(u"points"), c, overflow).vt, VT_EMPTY);
  SHORT binary = 4;
  LONG options = 0;
  EXPECT_EQ(DoBinaryMath(host, binary, Points({1}), Points({1}), options, overflow).vt, VT_EMPTY);
  // An unknown code is reported as kind 1 with message 1000 and raises no error of its own, so its
  // number is whatever Err holds: 0 at first, then the 13 left by the failed conversion before it.
  // Bad data is reported as kind 3 without a message.
  EXPECT_EQ(host.reports, (std::vector<Report>{{"DoConstantMath", 1, 1000, 0},
                                               {"DoConstantMath", 3, -1, 13},
                                               {"DoBinaryMath", 1, 1000, 13}}));
}

using LibraryMath = WithLibrary;

// kConstMaximum keeps the larger of point and constant, so it sets a floor; kConstMinimum sets a
// ceiling. Unlike the arithmetic operations, they take a constant relative to full scale.
TEST_F(LibraryMath, MinimumAndMaximumTakeNormalizedConstants) {
  // The constants become 0.5 x 2147483647 truncated toward zero, and its negative.
  constexpr LONG kHalf = 1073741823;
  LONG op = kConstMaximum;
  double c = -0.5;
  VARIANT_BOOL overflow = VARIANT_TRUE;
  // The last point lies one below -kHalf and is raised to it. Had the constant been rounded to
  // -1073741824, that point would have stayed as it was.
  CComVariant raised = DoConstantMath(host, op, Points({kMax, -kMax, 0, 1000, -1073741824}), c, overflow);
  EXPECT_EQ(Read(raised), (std::vector<LONG>{kMax, -kHalf, 0, 1000, -kHalf}));
  EXPECT_EQ(overflow, VARIANT_FALSE);
  op = kConstMinimum;
  c = 0.5;
  EXPECT_EQ(Read(DoConstantMath(host, op, raised, c, overflow)), (std::vector<LONG>{kHalf, -kHalf, 0, 1000, -kHalf}));
  // A constant beyond full scale is clipped to it first.
  op = kConstMinimum;
  // Three times full scale would be 6442450941, so after clipping the ceiling is kMax and both
  // points stay unchanged.
  c = 3;
  EXPECT_EQ(Read(DoConstantMath(host, op, Points({kMax, 7}), c, overflow)), (std::vector<LONG>{kMax, 7}));
  EXPECT_TRUE(host.reports.empty());
}

// Without the fit option a sum beyond full scale is clipped and flagged. With it the sums 2000 and
// -500 are scaled by 2147483647 / 2000, so the largest reaches kMax, the other becomes
// -536870911.75 before truncation, and no overflow is flagged.
TEST_F(LibraryMath, BinaryMathCombinesPointByPoint) {
  struct Case {
    SHORT op;
    LONG options;
    std::vector<LONG> a, b, out;
    bool overflow;
  } cases[] = {
      {kBinaryAdd, 0, {1, 2, 3}, {10, 20, 30}, {11, 22, 33}, false},
      {kBinarySubtract, 0, {5, 5}, {7, 1}, {-2, 4}, false},
      {kBinaryMultiply, 0, {3, -4}, {4, 5}, {12, -20}, false},
      {kBinaryAdd, 0, {kMax, 1}, {1, 1}, {kMax, 2}, true},
      // Amplitude fit: x 2147483647 / 2000, truncated toward zero.
      {kBinaryAdd, dtMathOpAmplitudeFit, {1000, -500}, {1000, 0}, {kMax, -536870911}, false},
      // The longer operand's tail is copied unchanged.
      {kBinaryAdd, 0, {1, 2, 3, 4}, {10, 20}, {11, 22, 3, 4}, false},
  };
  for (const Case& c : cases) {
    SHORT op = c.op;
    LONG options = c.options;
    VARIANT_BOOL overflow = VARIANT_TRUE;
    EXPECT_EQ(Read(DoBinaryMath(host, op, Points(c.a), Points(c.b), options, overflow)), c.out) << c.op;
    EXPECT_EQ(overflow, c.overflow ? VARIANT_TRUE : VARIANT_FALSE) << c.op;
  }
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(LibraryMath, ALibraryFailureIsReported) {
  SHORT op = kBinaryAdd;
  LONG options = 0;
  VARIANT_BOOL overflow = VARIANT_FALSE;
  EXPECT_EQ(DoBinaryMath(host, op, CComVariant(u"x"), Points({1}), options, overflow).vt, VT_EMPTY);
  // Must be an ASSERT, since the lines below index the first report.
  ASSERT_EQ(host.reports.size(), 1u);
  EXPECT_EQ(host.reports[0].location, "DoBinaryMath");
  EXPECT_EQ(host.reports[0].kind, 3);
  // A failed HRESULT has its top bit set and so is negative as a LONG, which tells it from the
  // positive run-time error numbers.
  EXPECT_LT(host.reports[0].errNumber, 0);  // the library's HRESULT
}

}  // namespace

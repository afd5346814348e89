// The block formatter through its interface: the bytes it gives, and the overflow that gives none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "block_formatter.h"

namespace {

// Builds a one-dimensional array with lower bound 0 by copying raw memory. T must therefore have
// exactly the size and layout of the element type vt names; nothing here converts or checks it.
template <class T>
CComVariant ArrayOf(VARTYPE vt, const std::vector<T>& values) {
  SAFEARRAY* psa = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size()));
  void* raw = nullptr;
  SafeArrayAccessData(psa, &raw);
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!values.empty()) std::memcpy(raw, values.data(), values.size() * sizeof(T));
  SafeArrayUnaccessData(psa);
  CComVariant v;
  // Setting the fields directly hands the array to the variant, which destroys it when cleared;
  // psa must not be destroyed separately.
  v.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  v.parray = psa;
  return v;
}

std::string BytesOf(const VARIANT& v) {
  EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
  // The check above only records a failure, so this return keeps a variant of another type from
  // being read as a byte array.
  if (v.vt != (VT_ARRAY | VT_UI1)) return {};
  LONG hi = -1;
  SafeArrayGetUBound(v.parray, 1, &hi);
  void* raw = nullptr;
  SafeArrayAccessData(v.parray, &raw);
  // With lower bound 0 the length is the upper bound plus one. An empty array has upper bound -1
  // and gives an empty string.
  std::string s(static_cast<const char*>(raw), static_cast<std::size_t>(hi + 1));
  SafeArrayUnaccessData(v.parray);
  return s;
}

class Formatter : public ::testing::Test {
 public:
  void SetUp() override {
    CComObject<CVlrBlockFormatter>* p = nullptr;
    ASSERT_EQ(CComObject<CVlrBlockFormatter>::CreateInstance(&p), S_OK);
    f = p;
  }
  // Wraps FormatBlock for the tests. A null header is passed as an empty variant, and an output
  // left empty becomes an empty string, so bytes is overwritten whether the call succeeds or
  // fails.
  HRESULT Format(const CComVariant& data, LONG type, LONG order, const char16_t* header, std::string* bytes,
                 LONG* count) {
    CComVariant h = header ? CComVariant(CComBSTR(header)) : CComVariant();
    CComVariant out;
    HRESULT hr = f->FormatBlock(data, type, order, h, &out, count);
    *bytes = out.vt == VT_EMPTY ? std::string() : BytesOf(out);
    return hr;
  }
  CComPtr<IVlrBlockFormatter> f;
};

TEST_F(Formatter, ElementTypesAndByteOrders) {
  using B = std::string;
  struct Case {
    const char* name;
    CComVariant data;
    LONG type, order;
    // Each literal is given with its length because the data holds zero bytes that would otherwise
    // end the string. For three 16-bit values: "#", one digit, "6", then 6 data bytes, 9 in all.
    B bytes;  // after the header
  } cases[] = {
      {"16-bit BE", ArrayOf<int16_t>(VT_I2, {1, -1, 256}), 2, 1, B("#16\x00\x01\xFF\xFF\x01\x00", 9)},
      {"16-bit LE", ArrayOf<int16_t>(VT_I2, {1, -1, 256}), 2, 2, B("#16\x01\x00\xFF\xFF\x00\x01", 9)},
      {"32-bit into 16-bit", ArrayOf<int32_t>(VT_I4, {-2047, 2047}), 2, 1, B("#14\xF8\x01\x07\xFF", 7)},
      {"bytes", ArrayOf<int16_t>(VT_I2, {0, 255, 16}), 1, 1, B("#13\x00\xFF\x10", 6)},
      {"32-bit BE", ArrayOf<int32_t>(VT_I4, {0x01020304}), 3, 1, B("#14\x01\x02\x03\x04", 7)},
      {"32-bit LE", ArrayOf<int32_t>(VT_I4, {0x01020304}), 3, 2, B("#14\x04\x03\x02\x01", 7)},
      {"float BE", ArrayOf<double>(VT_R8, {1.0, -2.0}), 4, 1, B("#18\x3F\x80\x00\x00\xC0\x00\x00\x00", 11)},
      {"double BE", ArrayOf<double>(VT_R8, {1.0}), 5, 1, B("#18\x3F\xF0\x00\x00\x00\x00\x00\x00", 11)},
      {"double LE", ArrayOf<float>(VT_R4, {-2.0f}), 5, 2, B("#18\x00\x00\x00\x00\x00\x00\x00\xC0", 11)},
      // Halves go to the even neighbour, as the platform's conversions round.
      {"rounding", ArrayOf<double>(VT_R8, {2.5, 3.5, 0.5, 1.5}), 1, 1, B("#14\x02\x04\x00\x02", 7)},
      {"own type", ArrayOf<int16_t>(VT_I2, {0x0102}), 0, 1, B("#12\x01\x02", 5)},
      {"empty", ArrayOf<int16_t>(VT_I2, {}), 2, 1, B("#10", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    LONG count = -1;
    ASSERT_EQ(Format(c.data, c.type, c.order, u":DATA:DAC VOLATILE, ", &bytes, &count), S_OK);
    EXPECT_EQ(bytes, ":DATA:DAC VOLATILE, " + c.bytes);
    // The count covers the header text as well as the block: the 20 characters of header and the 9
    // bytes of the first case make 29.
    EXPECT_EQ(count, static_cast<LONG>(bytes.size()));
  }
}

// The digit after "#" says how many digits the byte count has. 499 points of 2 bytes are 998
// bytes, giving "#3998"; 5 points are 10 bytes, giving "#210".
TEST_F(Formatter, TheCountTakesAsManyDigitsAsItNeeds) {
  struct Case {
    std::size_t points;
    const char* prefix;
  } cases[] = {{4, "#18"}, {5, "#210"}, {499, "#3998"}, {65536, "#6131072"}};
  for (const Case& c : cases) {
    std::vector<int16_t> points(c.points, 7);
    std::string bytes;
    LONG count = 0;
    ASSERT_EQ(Format(ArrayOf(VT_I2, points), 2, 1, nullptr, &bytes, &count), S_OK);
    // No header is passed, so the block prefix starts at the first byte.
    EXPECT_EQ(bytes.substr(0, std::strlen(c.prefix)), c.prefix);
    EXPECT_EQ(bytes.size(), std::strlen(c.prefix) + 2 * c.points);
  }
}

TEST_F(Formatter, AnElementThatDoesNotFitFormatsNothing) {
  struct Case {
    const char* name;
    CComVariant data;
    LONG type;
  } cases[] = {
      {"above 16 bits", ArrayOf<int32_t>(VT_I4, {0, 32768}), 2},
      {"below 16 bits", ArrayOf<int32_t>(VT_I4, {-32769}), 2},
      {"negative byte", ArrayOf<int16_t>(VT_I2, {-1}), 1},
      {"byte above 255", ArrayOf<int32_t>(VT_I4, {256}), 1},
      {"double into 32 bits", ArrayOf<double>(VT_R8, {2147483648.0}), 3},
      {"double beyond float", ArrayOf<double>(VT_R8, {1e39}), 4},
      {"NaN into 16 bits", ArrayOf<double>(VT_R8, {std::nan("")}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = "untouched";
    // A nonzero start value shows that the failing call itself resets the count.
    LONG count = 99;
    EXPECT_EQ(Format(c.data, c.type, 1, u"H", &bytes, &count), DISP_E_OVERFLOW);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(count, 0);
    CComPtr<IErrorInfo> info;
    // GetErrorInfo takes the thread's error object and clears it, so each case reads the
    // description of its own failure.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    CComBSTR desc;
    info->GetDescription(&desc);
    EXPECT_NE(desc.to_utf8().find("does not fit"), std::string::npos) << desc.to_utf8();
  }
  // The boundaries themselves fit.
  std::string bytes;
  LONG count = 0;
  EXPECT_EQ(Format(ArrayOf<int32_t>(VT_I4, {-32768, 32767}), 2, 1, nullptr, &bytes, &count), S_OK);
  // -32768 is 80 00 and 32767 is 7F FF, high byte first.
  EXPECT_EQ(bytes, std::string("#14\x80\x00\x7F\xFF", 7));
}

// Integer arrays of every source type into every integer element type, long enough for whole vector
// loops and a remainder, against an encoder written element by element: the same bytes when every
// value fits (the destination's ends included), and when one value anywhere does not, the overflow
// naming the first such element.
template <class Src>
void CheckIntegersAgainstElementWise(Formatter& test, VARTYPE vt, std::mt19937& random) {
  struct Element {
    LONG type;
    long long lo, hi;
    std::size_t size;
  } elements[] = {{1, 0, 255, 1}, {2, -32768, 32767, 2}, {3, INT32_MIN, INT32_MAX, 4}};
  const long long srcLo = std::numeric_limits<Src>::min(), srcHi = std::numeric_limits<Src>::max();
  for (const Element& e : elements) {
    // The values both types can hold: for int8_t into bytes this is 0 to 127, for uint8_t into 16
    // bits it is 0 to 255.
    const long long lo = std::max(srcLo, e.lo), hi = std::min(srcHi, e.hi);
    std::uniform_int_distribution<long long> fits(lo, hi), any(srcLo, srcHi);
    for (LONG order : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "source " << vt << ", element type " << e.type << ", order " << order);
      // 1003 is odd, so it leaves a remainder for any even number of elements per step; steps of
      // 16 leave 11.
      std::vector<Src> values(1003);
      for (Src& v : values) v = static_cast<Src>(fits(random));
      // The limits sit at the start, in the middle and at the very end, so the last one falls in
      // the remainder.
      values[0] = static_cast<Src>(lo);
      values[500] = static_cast<Src>(hi);
      values.back() = static_cast<Src>(lo);
      // The inner to_string writes the byte count and its length gives the digit: 1003 values of 2
      // bytes are 2006 bytes, so the prefix is "#42006".
      std::string expected = "#" + std::to_string(std::to_string(values.size() * e.size).size()) +
                             std::to_string(values.size() * e.size);
      for (Src v : values) {
        // Widening through the signed type extends the sign, so -1 from an 8-bit source gives FF
        // in every byte of a wider element.
        const auto u = static_cast<unsigned long long>(static_cast<long long>(v));
        for (std::size_t b = 0; b < e.size; ++b) {
          // For a 2-byte element, order 1 shifts by 8 and then 0, high byte first; order 2 shifts
          // by 0 and then 8.
          const std::size_t shift = 8 * (order == 1 ? e.size - 1 - b : b);
          expected.push_back(static_cast<char>((u >> shift) & 0xff));
        }
      }
      std::string bytes;
      LONG count = 0;
      ASSERT_EQ(test.Format(ArrayOf(vt, values), e.type, order, nullptr, &bytes, &count), S_OK);
      EXPECT_EQ(bytes, expected);

      // Values that do not fit, when the source type holds any: each one alone, then a second after it.
      std::vector<long long> outside;
      // Random draws that happen to fit are dropped. When the source range lies inside the
      // element's range, the list stays empty and the loop below does not run.
      for (std::size_t i = 0; i < 20; ++i)
        if (long long v = any(random); v < e.lo || v > e.hi) outside.push_back(v);
      // Adds the nearest value below the range and the farthest, such as -32769 and INT32_MIN for
      // 32-bit into 16-bit. The condition guarantees that lo - 1 exists in the source type.
      if (srcLo < e.lo) outside.insert(outside.end(), {e.lo - 1, srcLo});
      if (srcHi > e.hi) outside.insert(outside.end(), {e.hi + 1, srcHi});
      // Stops one short of the last index, so there is always room for a second bad element after
      // the first.
      std::uniform_int_distribution<std::size_t> anywhere(0, values.size() - 2);
      for (long long bad : outside) {
        std::vector<Src> wrong = values;
        const std::size_t at = anywhere(random);
        wrong[at] = static_cast<Src>(bad);
        // The second position falls between at + 1 and the last index. With at = 1001 the
        // remainder is taken by 1, which leaves only 1002; without that gap a zero divisor would
        // be possible.
        wrong[at + 1 + anywhere(random) % (values.size() - at - 1)] = static_cast<Src>(bad);
        bytes = "untouched";
        EXPECT_EQ(test.Format(ArrayOf(vt, wrong), e.type, order, nullptr, &bytes, &count), DISP_E_OVERFLOW) << bad;
        EXPECT_EQ(bytes, "");
        CComPtr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
        CComBSTR desc;
        info->GetDescription(&desc);
        // The whole text is compared, so naming the later bad element instead of the first fails.
        EXPECT_EQ(desc.to_utf8(), "element " + std::to_string(at) + " does not fit the element type") << bad;
      }
    }
  }
}

TEST_F(Formatter, IntegerArraysGiveTheElementWiseBytesOrTheFirstElementThatDoesNotFit) {
  // A fixed seed repeats the same values on each run with the same library. The calls share one
  // generator, so reordering them or adding one changes the data of those that follow.
  std::mt19937 random(1219);
  CheckIntegersAgainstElementWise<uint8_t>(*this, VT_UI1, random);
  CheckIntegersAgainstElementWise<int8_t>(*this, VT_I1, random);
  CheckIntegersAgainstElementWise<int16_t>(*this, VT_I2, random);
  CheckIntegersAgainstElementWise<uint16_t>(*this, VT_UI2, random);
  CheckIntegersAgainstElementWise<int32_t>(*this, VT_I4, random);
  CheckIntegersAgainstElementWise<uint32_t>(*this, VT_UI4, random);
}

TEST_F(Formatter, BadArgumentsAreRefused) {
  std::string bytes;
  LONG count = 0;
  // A single number is refused; the data has to be an array.
  EXPECT_EQ(Format(CComVariant(5L), 2, 1, nullptr, &bytes, &count), E_INVALIDARG);
  // The cases above use element types 0 to 5, and 6 is the first value past them.
  EXPECT_EQ(Format(ArrayOf<int16_t>(VT_I2, {1}), 6, 1, nullptr, &bytes, &count), E_INVALIDARG);
  CComVariant words(CComBSTR(u"x"));
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 1);
  CComVariant strings;
  strings.vt = VT_ARRAY | VT_BSTR;
  strings.parray = psa;
  // Here the argument is an array, but of strings, and that gets a different error from the scalar
  // above.
  EXPECT_EQ(Format(strings, 2, 1, nullptr, &bytes, &count), DISP_E_TYPEMISMATCH);
  CComVariant out;
  // The count pointer is required even though an output variant is supplied.
  EXPECT_EQ(f->FormatBlock(ArrayOf<int16_t>(VT_I2, {1}), 2, 1, CComVariant(), &out, nullptr), E_POINTER);
}

}  // namespace

// The library's formatted printing and scanning from argument blocks, against the C library's
// own printf and scanf given the same values.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quil32_io.h"

namespace {

// A 32-bit caller's argument block.
struct Block {
  std::vector<uint32_t> words;
  Block& Int(int32_t v) { return words.push_back(static_cast<uint32_t>(v)), *this; }
  Block& Wide(uint64_t v) {
    words.push_back(static_cast<uint32_t>(v));
    words.push_back(static_cast<uint32_t>(v >> 32));
    return *this;
  }
  Block& Double(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return Wide(bits);
  }
  Block& Ptr(const void* p) { return Wide(reinterpret_cast<uintptr_t>(p)); }
};

std::string Print(const char* format, const Block& b, size_t capacity = 256) {
  std::vector<char> out(capacity, '\x7f');
  EXPECT_EQ(isprintf_words(out.data(), out.size(), format, b.words.data(), b.words.size()), 0) << format;
  return out.data();
}

template <typename... T>
std::string C(const char* format, T... values) {
  char out[256];
  std::snprintf(out, sizeof out, format, values...);
  return out;
}

TEST(FormattedPrint, ScalarsAsPrintfPrintsThem) {
  const char* text = "volt";
  struct Case {
    const char* format;
    Block block;
    std::string expected;
  } cases[] = {
      {"%d|%5d|%-5d|%+d", Block().Int(-5).Int(42).Int(7).Int(3), C("%d|%5d|%-5d|%+d", -5, 42, 7, 3)},
      {"%x %X %o %#x", Block().Int(255).Int(255).Int(8).Int(255), C("%x %X %o %#x", 255, 255, 8, 255)},
      {"%hd %hu", Block().Int(0x12345).Int(-1), C("%hd %hu", static_cast<short>(0x2345), static_cast<unsigned short>(0xFFFF))},
      {"%u", Block().Int(-1), C("%u", 0xFFFFFFFFu)},
      {"%lld", Block().Wide(0x123456789ull), C("%lld", 0x123456789ll)},
      {"%f %.2e %g %8.3f", Block().Double(2.5).Double(12345.678).Double(0.0001).Double(-3.14159),
       C("%f %.2e %g %8.3f", 2.5, 12345.678, 0.0001, -3.14159)},
      {"%*d|%.*f", Block().Int(6).Int(12).Int(1).Double(2.25), C("%*d|%.*f", 6, 12, 1, 2.25)},
      {"%c%s%%", Block().Int('Z').Ptr(text), C("%c%s%%", 'Z', text)},
      {"%-8s|%.2s", Block().Ptr(text).Ptr(text), C("%-8s|%.2s", text, text)},
  };
  for (const Case& c : cases) EXPECT_EQ(Print(c.format, c.block), c.expected) << c.format;
}

// "%hf" takes a float as its own four bytes in one word.
TEST(FormattedPrint, FloatWordAndArrays) {
  float f = 1.75f;
  int32_t bits;
  std::memcpy(&bits, &f, 4);
  EXPECT_EQ(Print("%hf %d", Block().Int(bits).Int(9)), C("%f %d", 1.75, 9));

  const int16_t shorts[] = {1, -2, 300};
  const int32_t longs[] = {100000, -7};
  const float floats[] = {0.5f, 1.25f};
  const double doubles[] = {1e10, -0.125};
  EXPECT_EQ(Print("%,3hd", Block().Ptr(shorts)), "1,-2,300");
  EXPECT_EQ(Print("%,2ld;%,2d", Block().Ptr(longs).Ptr(longs)), "100000,-7;100000,-7");
  EXPECT_EQ(Print("%,2.2f", Block().Ptr(floats)), C("%.2f,%.2f", 0.5, 1.25));
  EXPECT_EQ(Print("%,2g", Block().Ptr(floats)), C("%g,%g", 0.5, 1.25));
  EXPECT_EQ(Print("%,2lg", Block().Ptr(doubles)), C("%g,%g", 1e10, -0.125));
  EXPECT_EQ(Print("[%,0d]", Block().Ptr(longs)), "[]");
}

TEST(FormattedPrint, TargetCapacityAndBadFormats) {
  EXPECT_EQ(Print("%d-%d", Block().Int(12345).Int(678), 6), "12345");
  char out[8];
  EXPECT_EQ(isprintf_words(out, sizeof out, "%q", nullptr, 0), QUIL_ERR_PARAMETER);
  EXPECT_EQ(igeterrno(), QUIL_ERR_PARAMETER);
  EXPECT_EQ(isprintf_words(out, sizeof out, "%", nullptr, 0), QUIL_ERR_PARAMETER);
  EXPECT_EQ(isprintf_words(out, sizeof out, "%,2d", Block().Ptr(nullptr).words.data(), 2), QUIL_ERR_PARAMETER);
  EXPECT_EQ(isprintf_words(nullptr, 0, "x", nullptr, 0), QUIL_ERR_PARAMETER);
  // Words past the block read as zeros.
  EXPECT_EQ(Print("%d %d", Block().Int(4)), "4 0");
}

// Widths, precisions and counts come from the caller's format or arguments: past 1,048,576, or
// past 16 MiB of output, the call is refused instead of sizing an allocation after them.
TEST(FormattedPrint, SizesAskedForAreBounded) {
  const int32_t longs[] = {1, 2};
  struct Case {
    const char* format;
    Block block;
    bool accepted;
  } cases[] = {
      {"%*d", Block().Int(INT32_MIN).Int(5), false},
      {"%*d", Block().Int(-1048577).Int(5), false},
      {"%*d", Block().Int(1048577).Int(5), false},
      {"%*d", Block().Int(-1048576).Int(5), true},
      {"%1048577d", Block().Int(5), false},
      {"%99999999999999999999d", Block().Int(5), false},
      {"%1048576d", Block().Int(5), true},
      {"%.1048577f", Block().Double(1.0), false},
      {"%.*f", Block().Int(1048577).Double(1.0), false},
      {"%.1048576f", Block().Double(1.0), true},
      {"%,*d", Block().Int(1048577).Ptr(longs), false},
      {"%,1048577d", Block().Ptr(longs), false},
      // Seventeen fields of a mebibyte each pass 16 MiB; sixteen stay within it.
      {"%1048576d%1048576d%1048576d%1048576d%1048576d%1048576d%1048576d%1048576d"
       "%1048576d%1048576d%1048576d%1048576d%1048576d%1048576d%1048576d%1048576d%1048576d",
       Block(), false},
      {"%1048576d%1048576d%1048576d%1048576d%1048576d%1048576d%1048576d%1048576d"
       "%1048576d%1048576d%1048576d%1048576d%1048576d%1048576d%1048576d%1048576d",
       Block(), true},
  };
  std::vector<char> out(64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(isprintf_words(out.data(), out.size(), c.format, c.block.words.data(), c.block.words.size()),
              c.accepted ? QUIL_OK : QUIL_ERR_PARAMETER);
  }
  // A left-justified width from the arguments still pads.
  EXPECT_EQ(Print("[%*d]", Block().Int(-4).Int(7)), C("[%*d]", -4, 7));
}

// Each case scans the same text with the C library and with the block form into the same kinds
// of destinations.
TEST(FormattedScan, AsScanfScansIt) {
  struct Case {
    const char* source;
    const char* format;
  } cases[] = {
      {"  42 -7 0x1f", "%d %d %x"}, {"12abc", "%2d%d"}, {"077 0x10 9", "%i %i %i"},
      {"3.5e2, -1", "%d"},          {"a,b", "%d,%d"},  {"99", "%*d%d"},
  };
  for (const Case& c : cases) {
    int a[3] = {-1, -1, -1}, b[3] = {-1, -1, -1};
    const int expected = std::sscanf(c.source, c.format, &a[0], &a[1], &a[2]);
    const int got = isscanf_words(c.source, c.format, Block().Ptr(&b[0]).Ptr(&b[1]).Ptr(&b[2]).words.data(), 6);
    EXPECT_EQ(got, expected == EOF ? 0 : expected) << c.source << " / " << c.format;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b[i], a[i]) << c.source << " / " << c.format << " " << i;
  }

  double d1 = 0, d2 = 0;
  float f = 0;
  int16_t h = 0;
  char s[16] = {}, set[16] = {}, ch[3] = {};
  int n = -1;
  const char* source = "2.5 -0.75 1.5 -12 word rest!xyQ";
  const int got = isscanf_words(source, "%lf %lf %f %hd %15s %15[a-z]!%2c%n",
                                Block().Ptr(&d1).Ptr(&d2).Ptr(&f).Ptr(&h).Ptr(s).Ptr(set).Ptr(ch).Ptr(&n).words.data(),
                                16);
  double r1 = 0, r2 = 0;
  float rf = 0;
  short rh = 0;
  char rs[16] = {}, rset[16] = {}, rch[3] = {};
  int rn = -1;
  const int expected = std::sscanf(source, "%lf %lf %f %hd %15s %15[a-z]!%2c%n", &r1, &r2, &rf, &rh, rs, rset, rch, &rn);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(d1, r1);
  EXPECT_EQ(d2, r2);
  EXPECT_EQ(f, rf);
  EXPECT_EQ(h, rh);
  EXPECT_STREQ(s, rs);
  EXPECT_STREQ(set, rset);
  EXPECT_EQ(std::string(ch, 2), std::string(rch, 2));
  EXPECT_EQ(n, rn);
}

TEST(FormattedScan, ArraysFromCommaSeparatedValues) {
  int16_t shorts[4] = {9, 9, 9, 9};
  double doubles[2] = {};
  int32_t longs[3] = {7, 7, 7};
  EXPECT_EQ(isscanf_words("1, -2 ,3;0.5,1e-3;4,5", "%,3hd;%,2lf;%,3d",
                          Block().Ptr(shorts).Ptr(doubles).Ptr(longs).words.data(), 6),
            3);  // the third array stops short: it keeps the values found, and scanning ends
  EXPECT_EQ(shorts[0], 1);
  EXPECT_EQ(shorts[1], -2);
  EXPECT_EQ(shorts[2], 3);
  EXPECT_EQ(shorts[3], 9);
  EXPECT_EQ(doubles[0], 0.5);
  EXPECT_EQ(doubles[1], 1e-3);
  EXPECT_EQ(longs[0], 4);
  EXPECT_EQ(longs[1], 5);
  EXPECT_EQ(longs[2], 7);
  EXPECT_EQ(isscanf_words("1", "%1048577d", Block().Ptr(longs).words.data(), 2), -1);
  EXPECT_EQ(isscanf_words("1", "%,1048577d", Block().Ptr(longs).words.data(), 2), -1);
  EXPECT_EQ(isscanf_words("1", "%y", nullptr, 0), -1);
  EXPECT_EQ(igeterrno(), QUIL_ERR_PARAMETER);
}

TEST(FormattedScan, LongArraysAndWidthsWithinTheirField) {
  constexpr int kCount = 65536;
  std::string text;
  for (int i = 0; i < kCount; ++i) text += (i ? "," : "") + std::to_string(i * 3 - 1000);
  std::vector<int32_t> values(kCount, 0);
  const std::string format = "%," + std::to_string(kCount) + "d";
  EXPECT_EQ(isscanf_words(text.c_str(), format.c_str(), Block().Ptr(values.data()).words.data(), 2), 1);
  int wrong = 0;
  for (int i = 0; i < kCount; ++i) wrong += values[static_cast<size_t>(i)] != i * 3 - 1000;
  EXPECT_EQ(wrong, 0);
  // A width still ends the field inside a longer number.
  double d = 0;
  EXPECT_EQ(isscanf_words("3.14159", "%4lf", Block().Ptr(&d).words.data(), 2), 1);
  EXPECT_EQ(d, 3.14);
}

}  // namespace

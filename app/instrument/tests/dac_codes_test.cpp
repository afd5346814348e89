// The download's direct conversion to 12-bit codes against the application's general one
// (DenormalizeWaveformData with 12 bits) on random and edge values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dac_codes.h"
#include "instrument_env.h"
#include "mod_methods.h"

namespace {

// Records where the general routine reported.
class RecordingMath : public FakeMath {
 public:
  RecordingMath() : FakeMath(all) {}
  std::vector<std::string> Locations() const {
    std::vector<std::string> out;
    for (const Report& r : all) out.push_back(r.location);
    return out;
  }
  void Clear() { all.clear(); }

 private:
  std::vector<Report> all;
};

CComVariant Doubles(const std::vector<double>& values) {
  CComVariant v;
  v.vt = VT_ARRAY | VT_R8;
  v.parray = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
  for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) SafeArrayPutElement(v.parray, &i, const_cast<double*>(&values[i]));
  return v;
}

TEST(DacCodes, TheDirectConversionGivesWhatTheGeneralOneGives) {
  std::mt19937 random(20261219);
  std::uniform_real_distribution<double> scale(-1.0, 1.0);
  std::vector<double> values = {1.0, -1.0, 0.0, -0.0, 0.5, -0.5, 1.5 / 2047, -2.5 / 2047, 1e-300, -1e-300};
  for (int k = -2047; k <= 2047; k += 89) values.push_back((k + 0.5) / 2047.0);  // near the halves
  for (int i = 0; i < 20000; ++i) values.push_back(scale(random));
  values.push_back(3.0);  // beyond full scale still has a code
  RecordingMath host;
  const CComVariant input = Doubles(values);
  const CComVariant fast = DacCodes12(host, input);
  LONG bits = 12;
  const CComVariant golden = DenormalizeWaveformData(host, input, bits);
  ASSERT_EQ(fast.vt, VT_ARRAY | VT_I4);
  ASSERT_EQ(golden.vt, VT_ARRAY | VT_I4);
  EXPECT_EQ(FakeHost::Longs(fast), FakeHost::Longs(golden));
  const std::vector<LONG> exact = FakeHost::Longs(DacCodes12(host, Doubles({0.5, -0.5, 1.0, -1.0})));
  EXPECT_EQ(exact, (std::vector<LONG>{1024, -1024, 2047, -2047})) << "1023.5 goes to the even 1024";
  EXPECT_TRUE(host.Locations().empty());

  // Every loop this processor has, on lengths that leave each vector loop a tail to hand on.
  for (DacLoop loop : {DacLoop::kScalar, DacLoop::kSse2, DacLoop::kAvx2}) {
    if (!DacLoopAvailable(loop)) continue;
    SCOPED_TRACE(static_cast<int>(loop));
    const std::vector<LONG> expected = FakeHost::Longs(golden);
    for (size_t count : {values.size(), values.size() - 1, size_t{7}, size_t{3}, size_t{0}}) {
      std::vector<LONG> out(count, 0x55555555);
      ASSERT_TRUE(ConvertDacCodes(values.data(), out.data(), static_cast<ULONG>(count), loop)) << count;
      EXPECT_EQ(out, std::vector<LONG>(expected.begin(), expected.begin() + static_cast<long>(count))) << count;
    }
  }
}

TEST(DacCodes, EveryLoopRefusesAValueOutOfRangeWhereverItIs) {
  const double bads[] = {2e6, -2e6, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
  for (DacLoop loop : {DacLoop::kScalar, DacLoop::kSse2, DacLoop::kAvx2}) {
    if (!DacLoopAvailable(loop)) continue;
    for (double bad : bads) {
      for (size_t at : {0, 1, 4, 7, 8, 13, 16, 18}) {
        std::vector<double> values(19, 0.25);
        values[at] = bad;
        std::vector<LONG> out(values.size());
        EXPECT_FALSE(ConvertDacCodes(values.data(), out.data(), static_cast<ULONG>(values.size()), loop))
            << static_cast<int>(loop) << " " << bad << " at " << at;
      }
    }
  }
}

TEST(DacCodes, WhatTheDirectLoopCannotTakeGoesThroughTheGeneralRoutine) {
  RecordingMath host;
  // A code beyond the 32-bit range, and a value that is no number: reported, no codes.
  for (double bad : {2e6, std::numeric_limits<double>::quiet_NaN()}) {
    host.Clear();
    const CComVariant codes = DacCodes12(host, Doubles({0.1, bad}));
    EXPECT_EQ(codes.vt, VT_EMPTY);
    EXPECT_EQ(host.Locations(), std::vector<std::string>{"DenormalizeWaveformData()"});
  }
  // Another element type gives the same codes as the general routine does.
  CComVariant longs = FakeHost::Array({1, 0, -1});
  LONG bits = 12;
  EXPECT_EQ(FakeHost::Longs(DacCodes12(host, longs)), FakeHost::Longs(DenormalizeWaveformData(host, longs, bits)));
}

}  // namespace

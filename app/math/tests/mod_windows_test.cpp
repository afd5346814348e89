// The three window shapes against their closed forms and the stated small cases.
#include "mod_windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fake_host.h"

namespace {

using WindowFunction = void (*)(MathHost&, std::vector<double>&, LONG);

// The size check must stop the helper, because the loop indexes want by got's length.
void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, double tol, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " at " << i;
}

// n counts steps, so n + 1 weights come back. For the raised cosine with n = 3, the second weight
// is (1 - cos(2 pi / 3)) / 2 = 0.75.
TEST(Windows, SmallCases) {
  struct Case {
    const char* name;
    WindowFunction f;
    LONG n;
    std::vector<double> weights;
  } cases[] = {
      {"raised cosine, odd length", RaisedCosine, 4, {0, 0.5, 1, 0.5, 0}},
      {"raised cosine, even length", RaisedCosine, 3, {0, 0.75, 0.75, 0}},
      {"raised cosine, two points", RaisedCosine, 1, {0, 0}},
      {"Hamming, odd length", HammingCosine, 4, {0.086956522, 0.543478261, 1, 0.543478261, 0.086956522}},
      // 0.543478261 - 0.456521739 cos(2 pi / 3)
      {"Hamming, even length", HammingCosine, 3, {0.086956522, 0.7717391305, 0.7717391305, 0.086956522}},
      {"extended cosine below ten weights", ExtendedCosine, 9, std::vector<double>(10, 1.0)},
      {"extended cosine without taper", ExtendedCosine, 15, [] {
         // With n = 15 only the two ends fall to zero and the 14 weights between stay at one; with
         // n = 9 even the ends are one.
         std::vector<double> w(16, 1.0);
         w.front() = w.back() = 0;
         return w;
       }()},
  };
  for (const Case& c : cases) {
    FakeHost host;
    // The two old values must be gone afterwards: the functions replace the vector's contents and
    // set its length.
    std::vector<double> w{42, 42};
    c.f(host, w, c.n);
    ExpectNear(w, c.weights, 1e-9, c.name);
    EXPECT_TRUE(host.reports.empty()) << c.name;
  }
}

TEST(Windows, ExtendedCosineTapersOverATenth) {
  FakeHost host;
  std::vector<double> w;
  ExtendedCosine(host, w, 100);
  std::vector<double> want(101, 1.0);
  want[0] = want[100] = 0;
  // Both ends are filled as mirror images. Step 5 gives (1 - cos(pi / 2)) / 2 = 0.5, and step 10
  // would already give 1, so the loop stops at 9.
  for (int i = 1; i <= 9; ++i) want[static_cast<size_t>(i)] = want[static_cast<size_t>(100 - i)] = (1 - std::cos(M_PI * i / 10)) / 2;
  ExpectNear(w, want, 1e-12, "N = 100");
  EXPECT_NEAR(w[5], 0.5, 1e-12);
  EXPECT_NEAR(w[1], 0.0245, 5e-5);
}

TEST(Windows, LongWindowsFollowTheirClosedForms) {
  // Even and odd step counts are both covered; only an even one has a weight exactly at the peak.
  for (LONG n : {64L, 101L, 1000L}) {
    FakeHost host;
    std::vector<double> hann, hamming;
    RaisedCosine(host, hann, n);
    HammingCosine(host, hamming, n);
    ASSERT_EQ(hann.size(), static_cast<size_t>(n) + 1);
    ASSERT_EQ(hamming.size(), static_cast<size_t>(n) + 1);
    for (LONG i = 0; i <= n; ++i) {
      // At both ends c is 1, so the raised cosine reaches 0 while Hamming stays at 0.086956522.
      const double c = std::cos(2 * M_PI * i / n);
      EXPECT_NEAR(hann[static_cast<size_t>(i)], (1 - c) / 2, 1e-12) << n << " " << i;
      EXPECT_NEAR(hamming[static_cast<size_t>(i)], 0.543478261 - 0.456521739 * c, 1e-12) << n << " " << i;
    }
    EXPECT_TRUE(host.reports.empty());
  }
}

TEST(Windows, SizesWithoutAStepAreReportedUnderTheirNames) {
  struct Case {
    WindowFunction f;
    const char* location;
  } cases[] = {{ExtendedCosine, "ExtendedCosine"}, {RaisedCosine, "RaisedCosine"}, {HammingCosine, "HammingCosine"}};
  for (const Case& c : cases) {
    for (LONG n : {0L, -1L}) {
      FakeHost host;
      std::vector<double> w;
      c.f(host, w, n);
      ASSERT_EQ(host.reports.size(), 1u) << c.location << " " << n;
      EXPECT_EQ(host.reports[0].location, c.location);
      EXPECT_EQ(host.reports[0].kind, 3);
      EXPECT_EQ(host.reports[0].messageId, -1);
      // These are run-time error numbers: zero steps give 11, division by zero, and a negative
      // count gives 9, subscript out of range.
      EXPECT_EQ(host.reports[0].errNumber, n == 0 ? 11 : 9);
    }
  }
}

}  // namespace

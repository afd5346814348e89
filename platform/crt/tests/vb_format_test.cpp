#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "vb_format.h"

namespace {

const NumberSettings kUs{};
const NumberSettings kGerman{",", ".", "dd.MM.yyyy", "HH:mm:ss"};

TEST(VbFormat, UserDefinedNumericPatterns) {
  struct Case {
    const char* pattern;
    double positive, negative, fraction;  // 5, -5, 0.5 unless a row says otherwise
    const char* p;
    const char* n;
    const char* f;
  };
  const Case cases[] = {
      {"0", 5, -5, 0.5, "5", "-5", "1"},
      {"0.00", 5, -5, 0.5, "5.00", "-5.00", "0.50"},
      {"#,##0", 5, -5, 0.5, "5", "-5", "1"},
      {"#,##0.00", 5, -5, 0.5, "5.00", "-5.00", "0.50"},
      {"$#,##0;($#,##0)", 5, -5, 0.5, "$5", "($5)", "$1"},
      {"$#,##0.00;($#,##0.00)", 5, -5, 0.5, "$5.00", "($5.00)", "$0.50"},
      {"0%", 5, -5, 0.5, "500%", "-500%", "50%"},
      {"0.00%", 5, -5, 0.5, "500.00%", "-500.00%", "50.00%"},
      {"0.00E+00", 5, -5, 0.5, "5.00E+00", "-5.00E+00", "5.00E-01"},
      {"0.00E-00", 5, -5, 0.5, "5.00E00", "-5.00E00", "5.00E-01"},
      {"0.000", 1, -0.5, 0.0005, "1.000", "-0.500", "0.001"},
      {"000", 45, 0, 359, "045", "000", "359"},
      {"     0", 16000, 8, 0, "     16000", "     8", "     0"},
      {"0.0000000", 1, 0.1, 12.34567891, "1.0000000", "0.1000000", "12.3456789"},
      {"#", 0, 5, 0.4, "", "5", ""},
      {"#.##", 0.5, 5, 1.234, ".5", "5.", "1.23"},
      {"0.##", 1.5, 2, 1.005, "1.5", "2.", "1.01"},
      {"#,##0.00", 1234567.891, -1000, 999.999, "1,234,567.89", "-1,000.00", "1,000.00"},
      {"##,##0.00", 5459.4, 334.9, 0, "5,459.40", "334.90", "0.00"},
      {"#,##0,", 1234567, 499, 500, "1,235", "0", "1"},
      {"0.00E+00", 1234.5, 0, 9.999, "1.23E+03", "0.00E+00", "1.00E+01"},
      {"0;(0);\\Z\\e\\r\\o", 3, -3, 0, "3", "(3)", "Zero"},
      {"0 \"V\"", 5, -2, 0, "5 V", "-2 V", "0 V"},
      {"0;;", -5, 5, 0, "-5", "5", "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vb::Format(c.positive, c.pattern, kUs), c.p) << c.pattern << " of " << c.positive;
    EXPECT_EQ(vb::Format(c.negative, c.pattern, kUs), c.n) << c.pattern << " of " << c.negative;
    EXPECT_EQ(vb::Format(c.fraction, c.pattern, kUs), c.f) << c.pattern << " of " << c.fraction;
  }
}

TEST(VbFormat, RoundsHalvesAwayFromZero) {
  struct Case {
    double value;
    const char* pattern;
    const char* expected;
  };
  const Case cases[] = {
      {2.5, "0", "3"},       {-2.5, "0", "-3"},       {3.5, "0", "4"},           {0.125, "0.00", "0.13"},
      {0.0625, "0.000", "0.063"}, {9.995, "0.00", "10.00"}, {1e20, "0", "100000000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(vb::Format(c.value, c.pattern, kUs), c.expected) << c.value;
}

TEST(VbFormat, SeparatorsComeFromTheUsersSettings) {
  EXPECT_EQ(vb::Format(1234567.891, "#,##0.00", kGerman), "1.234.567,89");
  EXPECT_EQ(vb::Format(0.5, "0.000", kGerman), "0,500");
  EXPECT_EQ(vb::Format(1.5, "", kGerman), "1,5");
  EXPECT_EQ(vb::Format(1234.5, "Standard", kGerman), "1.234,50");
  NumberSettings swiss = kUs;
  swiss.thousand = "'";
  EXPECT_EQ(vb::Format(1234567, "#,##0", swiss), "1'234'567");
}

TEST(VbFormat, PercentScalingPastTheLargestDoubleShowsInfinity) {
  struct Case {
    double value;
    const char* pattern;
    const char* expected;
  };
  const Case cases[] = {
      {1e307, "0%", "1.#INF"},
      {-1e307, "0%", "-1.#INF"},
      {1e305, "0%%", "1.#INF"},
      {1e307, "Percent", "1.#INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(vb::Format(c.value, c.pattern, kUs), c.expected) << c.pattern << " of " << c.value;
  // Just below the limit the digits are still written out.
  EXPECT_EQ(vb::Format(1e306, "0%", kUs), "1" + std::string(308, '0') + "%");
}

TEST(VbFormat, NamedPatterns) {
  struct Case {
    double value;
    const char* pattern;
    const char* expected;
  };
  const Case cases[] = {
      {1234.567, "Fixed", "1234.57"},          {0.5, "fixed", "0.50"},
      {1234.567, "Standard", "1,234.57"},      {-1234.567, "Standard", "-1,234.57"},
      {0.4567, "Percent", "45.67%"},           {1234.5, "Scientific", "1.23E+03"},
      {0.000123, "Scientific", "1.23E-04"},    {1234.5, "General Number", "1234.5"},
      {1e15, "General Number", "1E+15"},       {0, "Yes/No", "No"},
      {-3, "Yes/No", "Yes"},                   {1, "True/False", "True"},
      {0, "On/Off", "Off"},                    {0.5, "", "0.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(vb::Format(c.value, c.pattern, kUs), c.expected) << c.pattern;
}

TEST(VbFormat, DateAndTimeForms) {
  const vb::DateTime afternoon{2026, 12, 19, 15, 7, 9};
  const vb::DateTime midnight{2005, 3, 5, 0, 0, 0};
  const vb::DateTime noon{2000, 2, 29, 12, 30, 0};
  EXPECT_EQ(vb::FormatShortDate(afternoon, kUs), "12/19/2026");
  EXPECT_EQ(vb::FormatLongTime(afternoon, kUs), "3:07:09 PM");
  EXPECT_EQ(vb::FormatLongTime(midnight, kUs), "12:00:00 AM");
  EXPECT_EQ(vb::FormatLongTime(noon, kUs), "12:30:00 PM");
  EXPECT_EQ(vb::FormatShortDate(midnight, kGerman), "05.03.2005");
  EXPECT_EQ(vb::FormatLongTime(afternoon, kGerman), "15:07:09");
  struct Case {
    const vb::DateTime* when;
    const char* picture;
    const char* expected;
  };
  const Case cases[] = {
      {&afternoon, "dddd, MMMM d, yyyy", "Saturday, December 19, 2026"},
      {&midnight, "ddd d MMM yy", "Sat 5 Mar 05"},
      {&noon, "dddd", "Tuesday"},
      {&midnight, "M/d/y", "3/5/5"},
      {&afternoon, "hh:mm t", "03:07 P"},
      {&afternoon, "'day' d 'o''clock'", "day 19 o'clock"},
      {&afternoon, "yyyy-MM-dd HH:mm:ss", "2026-12-19 15:07:09"},
  };
  for (const auto& c : cases) EXPECT_EQ(vb::FormatDatePicture(*c.when, c.picture), c.expected) << c.picture;
}

TEST(VbFormat, NowIsTheLocalTimeOfTheSystemClock) {
  // Under UTC the local time is the system clock's civil time.
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  bool same = false;
  for (int attempt = 0; attempt < 3 && !same; ++attempt) {  // a second may tick between the reads
    const vb::DateTime now = vb::Now();
    const auto tp = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto day = std::chrono::floor<std::chrono::days>(tp);
    const std::chrono::year_month_day ymd(day);
    const std::chrono::hh_mm_ss<std::chrono::seconds> hms(tp - day);
    same = now.year == static_cast<int>(ymd.year()) && now.month == static_cast<int>(static_cast<unsigned>(ymd.month())) &&
           now.day == static_cast<int>(static_cast<unsigned>(ymd.day())) && now.hour == hms.hours().count() &&
           now.minute == hms.minutes().count() && now.second == hms.seconds().count();
  }
  if (old_tz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  EXPECT_TRUE(same);
}

}  // namespace

#include "number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <system_error>

namespace vlr::files {

std::string InvariantRealText(double value) { return vb::Str(value); }
std::string LocaleRealText(double value) { return vb::CStr(value); }
std::string IntegerText(std::int64_t value) { return std::to_string(value); }

namespace {

constexpr std::uint64_t kPowersOf5[] = {1ULL,
                                        5ULL,
                                        25ULL,
                                        125ULL,
                                        625ULL,
                                        3125ULL,
                                        15625ULL,
                                        78125ULL,
                                        390625ULL,
                                        1953125ULL,
                                        9765625ULL,
                                        48828125ULL,
                                        244140625ULL,
                                        1220703125ULL,
                                        6103515625ULL,
                                        30517578125ULL,
                                        152587890625ULL,
                                        762939453125ULL,
                                        3814697265625ULL,
                                        19073486328125ULL,
                                        95367431640625ULL,
                                        476837158203125ULL,
                                        2384185791015625ULL,
                                        11920928955078125ULL,
                                        59604644775390625ULL,
                                        298023223876953125ULL,
                                        1490116119384765625ULL,
                                        7450580596923828125ULL};
constexpr std::uint64_t kLow15 = 100000000000000ULL;    // 10^14
constexpr std::uint64_t kHigh15 = 1000000000000000ULL;  // 10^15

// The first 15 significant digits of a positive finite value, rounded half to even on its exact
// binary value (as to_chars gives them), and the decimal exponent of the first. Exact integer
// arithmetic: value = m * 2^e, so value * 10^k = m * 5^k * 2^(e + k). False for values it does
// not reach (below 1e-13 or from 1e14 on), which take to_chars.
bool FifteenDigits(double value, std::uint64_t& digits, int& exponent) {
  int e2 = 0;
  const double fraction = std::frexp(value, &e2);
  const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int e = e2 - 53;
  // value lies in [2^(e2-1), 2^e2): this guess is the exponent or one below it.
  int guess = static_cast<int>(std::floor((e2 - 1) * 0.30102999566398120));
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int k = 14 - guess;
    if (k < 0 || k >= static_cast<int>(std::size(kPowersOf5))) return false;
    const unsigned __int128 n = static_cast<unsigned __int128>(m) * kPowersOf5[k];
    const int shift = -(e + k);
    if (shift <= 0 || shift >= 120) return false;
    const unsigned __int128 whole = n >> shift;
    const unsigned __int128 rest = n - (whole << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (whole >= kHigh15) {
      ++guess;
      continue;
    }
    if (whole < kLow15) {
      --guess;
      continue;
    }
    std::uint64_t d = static_cast<std::uint64_t>(whole);
    if (rest > half || (rest == half && (d & 1))) ++d;
    exponent = guess;
    if (d == kHigh15) {  // rounded up into the next decade
      d = kLow15;
      ++exponent;
    }
    digits = d;
    return true;
  }
  return false;
}

}  // namespace

void AppendInvariantRealText(std::string& out, double value) {
  // The run time's text from the same 15 correctly rounded digits, laid out in place; zero and
  // the values that are not finite keep the run time's own way.
  if (value == 0.0 || !std::isfinite(value)) {
    out += vb::Str(value);
    return;
  }
  char d[16];
  int exp = 0;
  std::uint64_t fifteen = 0;
  if (FifteenDigits(std::fabs(value), fifteen, exp)) {
    std::to_chars(d, d + sizeof d, fifteen);
  } else {
    char digits[32];
    const auto r = std::to_chars(digits, digits + sizeof digits, std::fabs(value), std::chars_format::scientific, 14);
    // "d.dddddddddddddde[+-]xx": the 15 digits without the point, then the exponent.
    d[0] = digits[0];
    std::memcpy(d + 1, digits + 2, 14);
    const char* e = digits + 17;  // the exponent's sign, after "e"
    std::from_chars(e + (*e == '+' ? 1 : 0), r.ptr, exp);
  }
  int n = 15;
  while (n > 1 && d[n - 1] == '0') --n;

  char text[40];
  char* t = text;
  *t++ = value < 0 ? '-' : ' ';
  if (exp < -4 || exp >= 15) {
    *t++ = d[0];
    if (n > 1) {
      *t++ = '.';
      std::memcpy(t, d + 1, static_cast<size_t>(n - 1));
      t += n - 1;
    }
    *t++ = 'E';
    *t++ = exp < 0 ? '-' : '+';
    const unsigned magnitude = static_cast<unsigned>(exp < 0 ? -exp : exp);
    if (magnitude < 10) *t++ = '0';
    t = std::to_chars(t, text + sizeof text, magnitude).ptr;
  } else if (exp < 0) {
    *t++ = '.';
    for (int z = -exp - 1; z > 0; --z) *t++ = '0';
    std::memcpy(t, d, static_cast<size_t>(n));
    t += n;
  } else {
    for (int pos = 0; pos <= exp; ++pos) *t++ = pos < n ? d[pos] : '0';
    if (n > exp + 1) {
      *t++ = '.';
      std::memcpy(t, d + exp + 1, static_cast<size_t>(n - exp - 1));
      t += n - exp - 1;
    }
  }
  out.append(text, t);
}

namespace {

constexpr double kExactPowersOf10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr std::uint64_t kPowersOf10[] = {1ULL,
                                         10ULL,
                                         100ULL,
                                         1000ULL,
                                         10000ULL,
                                         100000ULL,
                                         1000000ULL,
                                         10000000ULL,
                                         100000000ULL,
                                         1000000000ULL,
                                         10000000000ULL,
                                         100000000000ULL,
                                         1000000000000ULL,
                                         10000000000000ULL,
                                         100000000000000ULL,
                                         1000000000000000ULL,
                                         10000000000000000ULL,
                                         100000000000000000ULL,
                                         1000000000000000000ULL,
                                         10000000000000000000ULL};

// The digits at the start of 8 bytes, eight at a time: their value and how many there are.
// A byte counts as a digit only when it is one; one misjudged the other way (after a byte from
// 0xFA up) only ends the run early, and the caller then takes the general way.
std::uint64_t LeadingDigits(const char* p, int& count) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  const std::uint64_t other = ((w & 0xF0F0F0F0F0F0F0F0ULL) ^ 0x3030303030303030ULL) |
                              (((w + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) ^ 0x3030303030303030ULL);
  count = other ? __builtin_ctzll(other) >> 3 : 8;
  if (count == 0) return 0;
  // The digits moved to the top bytes: the bytes below them read as leading zeros. A borrow of
  // the subtraction only runs upwards from the bytes after the digits, which are shifted out.
  std::uint64_t v = (w - 0x3030303030303030ULL) << (8 * (8 - count));
  v = v * 10 + (v >> 8);
  return (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
          (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >> 32;
}

// A run of digits from p (at least 16 readable bytes there): its value (meaningless past 19
// digits) and length.
std::uint64_t DigitRun(const char*& p, const char* last, int& count) {
  int n = 0;
  std::uint64_t value = LeadingDigits(p, n);
  p += n;
  count = n;
  if (n < 8) return value;
  int more = 0;
  const std::uint64_t next = LeadingDigits(p, more);
  value = value * kPowersOf10[more] + next;
  p += more;
  count += more;
  if (more < 8) return value;
  for (; p < last && static_cast<unsigned>(*p - '0') < 10; ++p, ++count) value = value * 10 + static_cast<unsigned>(*p - '0');
  return value;
}

// Sign, digits, point, digits and nothing more: the exports' own numbers. With at most 2^53 as
// the digits' integer and at most 22 digits after the point both are exact doubles, so their
// quotient is the correctly rounded value, as from_chars gives it. Null for any other text.
const char* SimpleDecimal(const char* p, const char* last, double& value) {
  const bool negative = p < last && *p == '-';
  if (negative) ++p;
  std::uint64_t digits = 0;
  int count = 0, fraction = 0;
  if (last - p >= 34) {
    // Far from the end: whole runs of digits at once.
    int whole = 0;
    digits = DigitRun(p, last, whole);
    count = whole;
    if (last - p >= 17 && *p == '.') {
      ++p;
      const std::uint64_t after = DigitRun(p, last, fraction);
      count += fraction;
      if (count > 19) return nullptr;
      digits = digits * kPowersOf10[fraction] + after;
    } else if (p < last && *p == '.') {
      return nullptr;  // the general way reads it
    }
  } else {
    // Past 19 digits the integer wraps (unsigned), and the text is refused below.
    for (; p < last && static_cast<unsigned>(*p - '0') < 10; ++p, ++count)
      digits = digits * 10 + static_cast<unsigned>(*p - '0');
    if (p < last && *p == '.') {
      const char* point = ++p;
      for (; p < last && static_cast<unsigned>(*p - '0') < 10; ++p, ++count)
        digits = digits * 10 + static_cast<unsigned>(*p - '0');
      fraction = static_cast<int>(p - point);
    }
  }
  if (count == 0 || count > 19 || digits > (std::uint64_t{1} << 53) || fraction > 22) return nullptr;
  const double magnitude = static_cast<double>(digits) / kExactPowersOf10[fraction];
  value = negative ? -magnitude : magnitude;
  return p;
}

}  // namespace

size_t PlainNumber(const char* first, const char* last, double& value) {
  const char* start = first;
  while (start < last && *start == ' ') ++start;
  if (const char* end = SimpleDecimal(start, last, value); end && (end == last || *end == ','))
    return static_cast<size_t>(end - first);
  const char* end = start;
  while (end < last) {
    const char c = *end;
    if ((c < '0' || c > '9') && c != '.' && c != '-' && c != 'E' && c != 'e') break;
    ++end;
  }
  if (end == start || (end != last && *end != ',')) return 0;
  const auto [stop, error] = std::from_chars(start, end, value);
  if (error != std::errc() || stop != end) return 0;
  return static_cast<size_t>(end - first);
}

double PeriodParse(std::string_view text) {
  // The files hold numbers in the plain form (leading blanks, sign, digits, point, exponent,
  // then the end or a comma); those are read directly, everything else the general way.
  double value = 0;
  if (PlainNumber(text.data(), text.data() + text.size(), value) != 0) return value;
  return vb::Val(text);
}

vb::VbResult<double> LocaleParse(std::string_view text) { return vb::CDbl(text); }
vb::VbResult<std::int32_t> IntegerParse(std::string_view text) { return vb::CLng(text); }

}  // namespace vlr::files

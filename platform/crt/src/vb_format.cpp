#include "vb_format.h"

#include <cmath>
#include <ctime>
#include <vector>

#include "decimal.h"
#include "vb_conv.h"
#include "vb_detail.h"

namespace vb {
namespace {

enum class Tok { Zero, Hash, Point, Comma, Percent, Exp, Literal };

struct Token {
  Tok kind;
  std::string text;  // Literal: the text; Exp: "E+", "e-" ...
};

bool equals_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (low(a[i]) != low(b[i])) return false;
  }
  return true;
}

std::vector<std::string> split_sections(std::string_view pattern) {
  std::vector<std::string> sections(1);
  bool quoted = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (!quoted && c == '\\' && i + 1 < pattern.size()) {
      sections.back() += c;
      sections.back() += pattern[++i];
    } else if (c == '"') {
      quoted = !quoted;
      sections.back() += c;
    } else if (!quoted && c == ';') {
      sections.emplace_back();
    } else {
      sections.back() += c;
    }
  }
  return sections;
}

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> toks;
  bool seen_point = false, seen_exp = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\' && i + 1 < s.size()) {
      toks.push_back({Tok::Literal, std::string(1, s[++i])});
    } else if (c == '"') {
      const std::size_t close = s.find('"', i + 1);
      const std::size_t end = close == std::string_view::npos ? s.size() : close;
      toks.push_back({Tok::Literal, std::string(s.substr(i + 1, end - i - 1))});
      i = end;
    } else if (c == '0') {
      toks.push_back({Tok::Zero, {}});
    } else if (c == '#') {
      toks.push_back({Tok::Hash, {}});
    } else if (c == '.' && !seen_point && !seen_exp) {
      seen_point = true;
      toks.push_back({Tok::Point, {}});
    } else if (c == ',' && !seen_exp) {
      toks.push_back({Tok::Comma, {}});
    } else if (c == '%') {
      toks.push_back({Tok::Percent, {}});
    } else if ((c == 'E' || c == 'e') && !seen_exp && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      seen_exp = true;
      toks.push_back({Tok::Exp, std::string(s.substr(i, 2))});
      ++i;
    } else {
      toks.push_back({Tok::Literal, std::string(1, c)});
    }
  }
  return toks;
}

bool is_place(const Token& t) { return t.kind == Tok::Zero || t.kind == Tok::Hash; }

std::string format_section(double v, bool minus, const std::vector<Token>& toks, const NumberSettings& s) {
  // The parts: integer tokens [0, point), fraction tokens (point, exp), exponent places after exp.
  std::size_t point = toks.size(), exp = toks.size();
  for (std::size_t i = 0; i < toks.size(); ++i) {
    if (toks[i].kind == Tok::Point && point == toks.size()) point = i;
    if (toks[i].kind == Tok::Exp) exp = i;
  }
  const std::size_t int_end = point < exp ? point : exp;
  // Integer digit places, grouping and scaling commas.
  std::size_t first_place = int_end, last_place = int_end;
  int int_zeros = 0, int_places = 0;
  for (std::size_t i = 0; i < int_end; ++i) {
    if (!is_place(toks[i])) continue;
    if (first_place == int_end) first_place = i;
    last_place = i;
    ++int_places;
    if (toks[i].kind == Tok::Zero) ++int_zeros;
  }
  bool grouping = false;
  int scale_commas = 0;
  std::vector<bool> silent(toks.size(), false);  // commas that mark grouping or scaling
  for (std::size_t i = 0; i < int_end; ++i) {
    if (toks[i].kind != Tok::Comma || first_place == int_end || i < first_place) continue;
    silent[i] = true;
    if (i < last_place) grouping = true;
    else ++scale_commas;
  }
  // Fraction places.
  const std::size_t frac_begin = point < exp ? point + 1 : exp;
  std::vector<Tok> frac_kinds;
  for (std::size_t i = frac_begin; i < exp; ++i) {
    if (is_place(toks[i])) frac_kinds.push_back(toks[i].kind);
  }
  const int frac_places = static_cast<int>(frac_kinds.size());
  for (const Token& t : toks) {
    if (t.kind == Tok::Percent) v *= 100.0;
  }
  for (int i = 0; i < scale_commas; ++i) v /= 1000.0;
  // Percent scaling can carry a finite value past the largest double.
  if (!std::isfinite(v)) return vb_detail::general_text(minus ? -v : v, 15, s.decimal, true);

  crt_detail::Digits x = crt_detail::sig_digits(v, 15);
  std::string int_digits;
  int exponent = 0;
  const bool has_exp = exp < toks.size();
  if (has_exp) {
    const int m = int_places > 0 ? int_places : 1;
    if (!crt_detail::is_zero(x)) {
      crt_detail::round_half_up(x, m + frac_places);
      exponent = x.exp - (m - 1);
      x.exp = m - 1;  // the mantissa's first digit now stands m - 1 places left of the point
    }
  } else {
    crt_detail::round_half_up(x, x.exp + 1 + frac_places);
  }
  if (!crt_detail::is_zero(x)) {
    for (int pos = x.exp; pos >= 0; --pos) int_digits += crt_detail::digit_at(x, pos);
  }
  if (static_cast<int>(int_digits.size()) < int_zeros)
    int_digits.insert(0, static_cast<std::size_t>(int_zeros) - int_digits.size(), '0');

  // The integer part, right to left: each place takes a digit, the leftmost one all the rest.
  std::vector<std::string> rev;
  std::size_t left = int_digits.size();
  std::size_t emitted = 0;
  auto emit_digit = [&](char d) {
    if (grouping && emitted > 0 && emitted % 3 == 0) rev.push_back(s.thousand);
    rev.emplace_back(1, d);
    ++emitted;
  };
  for (std::size_t i = int_end; i-- > 0;) {
    const Token& t = toks[i];
    if (is_place(t)) {
      if (i == first_place) {
        while (left > 0) emit_digit(int_digits[--left]);
      } else if (left > 0) {
        emit_digit(int_digits[--left]);
      } else if (t.kind == Tok::Zero) {
        emit_digit('0');
      }
    } else if (t.kind == Tok::Percent) {
      rev.emplace_back("%");
    } else if (t.kind == Tok::Literal || (t.kind == Tok::Comma && !silent[i])) {
      rev.push_back(t.kind == Tok::Comma ? std::string(",") : t.text);
    }
  }
  std::string out = minus ? "-" : "";
  for (auto it = rev.rbegin(); it != rev.rend(); ++it) out += *it;

  if (point < exp) out += s.decimal;
  // Fraction digits: '#' places drop trailing zeros, '0' places keep them.
  int keep = 0;
  for (int i = 0; i < frac_places; ++i) {
    if (frac_kinds[static_cast<std::size_t>(i)] == Tok::Zero || crt_detail::digit_at(x, -(i + 1)) != '0') keep = i + 1;
  }
  int place = 0;
  for (std::size_t i = frac_begin; i < exp; ++i) {
    const Token& t = toks[i];
    if (is_place(t)) {
      if (place < keep) out += crt_detail::digit_at(x, -(place + 1));
      ++place;
    } else if (t.kind == Tok::Percent) {
      out += '%';
    } else if (t.kind == Tok::Literal || t.kind == Tok::Comma) {
      out += t.kind == Tok::Comma ? std::string(",") : t.text;
    }
  }
  if (has_exp) {
    const Token& e = toks[exp];
    out += e.text[0];
    if (exponent < 0) out += '-';
    else if (e.text[1] == '+') out += '+';
    int min_digits = 0;
    std::size_t i = exp + 1;
    for (; i < toks.size() && is_place(toks[i]); ++i) {
      if (toks[i].kind == Tok::Zero) ++min_digits;
    }
    std::string digits = crt_detail::unsigned_text(static_cast<unsigned>(exponent < 0 ? -exponent : exponent));
    if (static_cast<int>(digits.size()) < min_digits) digits.insert(0, static_cast<std::size_t>(min_digits) - digits.size(), '0');
    out += digits;
    for (; i < toks.size(); ++i) {
      if (toks[i].kind == Tok::Percent) out += '%';
      else if (toks[i].kind == Tok::Literal) out += toks[i].text;
      else if (toks[i].kind == Tok::Comma) out += ',';
      else if (toks[i].kind == Tok::Point) out += s.decimal;
      else if (is_place(toks[i])) out += '0';
    }
  }
  return out;
}

struct Named {
  const char* name;
  const char* pattern;
};
constexpr Named kNamed[] = {
    {"Fixed", "0.00"},
    {"Standard", "#,##0.00"},
    {"Percent", "0.00%"},
    {"Scientific", "0.00E+00"},
};

}  // namespace

std::string Format(double value, std::string_view pattern) { return Format(value, pattern, user_number_settings()); }

std::string Format(double value, std::string_view pattern, const NumberSettings& settings) {
  NumberSettings s = settings;
  if (s.decimal.empty()) s.decimal = ".";
  if (pattern.empty() || equals_ci(pattern, "General Number")) return vb_detail::general_text(value, 15, s.decimal, true);
  if (equals_ci(pattern, "Yes/No")) return value != 0.0 ? "Yes" : "No";
  if (equals_ci(pattern, "True/False")) return value != 0.0 ? "True" : "False";
  if (equals_ci(pattern, "On/Off")) return value != 0.0 ? "On" : "Off";
  for (const Named& n : kNamed) {
    if (equals_ci(pattern, n.name)) return Format(value, n.pattern, s);
  }
  if (!std::isfinite(value)) return vb_detail::general_text(value, 15, s.decimal, true);
  const std::vector<std::string> sections = split_sections(pattern);
  std::string section = sections[0];
  bool minus = std::signbit(value) && value != 0.0;
  double v = std::fabs(value);
  if (minus && sections.size() >= 2 && !sections[1].empty()) {
    section = sections[1];
    minus = false;
  } else if (value == 0.0 && sections.size() >= 3 && !sections[2].empty()) {
    section = sections[2];
  }
  return format_section(v, minus, tokenize(section), s);
}

DateTime Now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  DateTime d;
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  return d;
}

namespace {

// 0 = Sunday, for the proleptic Gregorian calendar.
int weekday(int y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = static_cast<long>(era) * 146097 + doe - 719468;  // days since 1970-01-01, a Thursday
  return static_cast<int>(((days % 7) + 11) % 7);
}

constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

std::string number(int v, int width) {
  std::string s = crt_detail::unsigned_text(static_cast<unsigned>(v < 0 ? -v : v));
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return v < 0 ? "-" + s : s;
}

}  // namespace

std::string FormatDatePicture(const DateTime& w, std::string_view p) {
  std::string out;
  for (std::size_t i = 0; i < p.size();) {
    const char c = p[i];
    if (c == '\'') {
      // Quoted text; two quotes in a row stand for one.
      for (++i; i < p.size(); ++i) {
        if (p[i] == '\'') {
          if (i + 1 < p.size() && p[i + 1] == '\'') {
            out += '\'';
            ++i;
          } else {
            ++i;
            break;
          }
        } else {
          out += p[i];
        }
      }
      continue;
    }
    std::size_t n = 1;
    while (i + n < p.size() && p[i + n] == c) ++n;
    const int count = static_cast<int>(n);
    const int month = w.month >= 1 && w.month <= 12 ? w.month : 1;
    switch (c) {
      case 'd':
        if (count <= 2) out += number(w.day, count);
        else out += std::string(kDays[weekday(w.year, month, w.day)]).substr(0, count == 3 ? 3 : std::string::npos);
        break;
      case 'M':
        if (count <= 2) out += number(w.month, count);
        else out += std::string(kMonths[month - 1]).substr(0, count == 3 ? 3 : std::string::npos);
        break;
      case 'y':
        out += count <= 2 ? number(w.year % 100, count) : number(w.year, 4);
        break;
      case 'h':
        out += number(w.hour % 12 == 0 ? 12 : w.hour % 12, count >= 2 ? 2 : 1);
        break;
      case 'H':
        out += number(w.hour, count >= 2 ? 2 : 1);
        break;
      case 'm':
        out += number(w.minute, count >= 2 ? 2 : 1);
        break;
      case 's':
        out += number(w.second, count >= 2 ? 2 : 1);
        break;
      case 't':
        out += count >= 2 ? (w.hour < 12 ? "AM" : "PM") : (w.hour < 12 ? "A" : "P");
        break;
      default:
        out.append(n, c);
        break;
    }
    i += n;
  }
  return out;
}

std::string FormatShortDate(const DateTime& when) { return FormatShortDate(when, user_number_settings()); }
std::string FormatShortDate(const DateTime& when, const NumberSettings& settings) {
  return FormatDatePicture(when, settings.short_date);
}
std::string FormatLongTime(const DateTime& when) { return FormatLongTime(when, user_number_settings()); }
std::string FormatLongTime(const DateTime& when, const NumberSettings& settings) {
  return FormatDatePicture(when, settings.long_time);
}

}  // namespace vb

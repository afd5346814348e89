// VariantChangeType: the Automation coercions, with the US-English number and date forms.
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "variant.h"
#include "variant_types.h"

using vlr::variant_detail::is_valid_vt;

namespace {

using i128 = __int128;

constexpr i128 kCyScale = 10000;
// The DATE range: 1 January 100 to 31 December 9999.
constexpr double kMinDate = -657434.0;
constexpr double kMaxDateExclusive = 2958466.0;
constexpr int kMaxValueDepth = 8;  // objects whose value is another object

// A number on its way between types. Hex and octal text keeps its bit width so that "&HFFFF"
// reads as -1 into a 16-bit signed type.
struct Num {
  enum Kind { Int, Real, Cy } kind = Int;
  i128 i = 0;
  double d = 0;
  long long cy = 0;
  bool radix = false;
};

struct Holder {
  VARIANT v;
  Holder() { VariantInit(&v); }
  ~Holder() { VariantClear(&v); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
};

double bankers_round(double x) {
  double r = std::floor(x);
  const double diff = x - r;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  return r;
}

// cy / 10000 rounded half to even.
long long cy_to_integer(long long cy) {
  long long q = cy / 10000, rem = cy % 10000;
  const long long sign = cy < 0 ? -1 : 1;
  const long long a = rem < 0 ? -rem : rem;
  if (a > 5000 || (a == 5000 && (q % 2 != 0))) q += sign;
  return q;
}

bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

std::u16string_view trim(std::u16string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

bool iequals(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::u16string_view bstr_view(BSTR b) { return b ? std::u16string_view(b, SysStringLen(b)) : std::u16string_view(); }

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Numbers as the US-English locale writes them: blanks around, a leading or trailing sign or
// parentheses for negative, a dollar sign, thousands commas, a decimal point, an exponent, or
// &H / &O radix forms.
HRESULT parse_number(std::u16string_view text, Num& out) {
  std::u16string_view s = trim(text);
  std::size_t i = 0;
  const auto at = [&](std::size_t k) -> char16_t { return k < s.size() ? s[k] : u'\0'; };
  bool neg = false, sign = false, paren = false;
  if (at(i) == u'(') {
    paren = true;
    ++i;
  }
  if (at(i) == u'+' || at(i) == u'-') {
    neg = at(i) == u'-';
    sign = true;
    ++i;
  }
  if (at(i) == u'$') ++i;

  if (at(i) == u'&') {
    ++i;
    int base = 8;
    if (lower(at(i)) == u'h') {
      base = 16;
      ++i;
    } else if (lower(at(i)) == u'o') {
      ++i;
    }
    i128 v = 0;
    int digits = 0;
    for (;; ++i, ++digits) {
      const char16_t c = lower(at(i));
      int d = -1;
      if (is_digit(c)) d = c - u'0';
      if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
      if (d < 0 || d >= base) break;
      v = v * base + d;
      if (v > i128(~0ull)) return DISP_E_OVERFLOW;
    }
    if (digits == 0) return DISP_E_TYPEMISMATCH;
    if (paren && at(i++) != u')') return DISP_E_TYPEMISMATCH;
    if (i != s.size()) return DISP_E_TYPEMISMATCH;
    out = Num{};
    out.i = neg != paren ? -v : v;
    out.radix = true;
    return S_OK;
  }

  std::string clean;
  int digits = 0;
  bool point = false, exponent = false;
  for (; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (is_digit(c)) {
      clean.push_back(char(c));
      ++digits;
    } else if (c == u',' && digits > 0 && !point) {
      continue;
    } else if (c == u'.' && !point) {
      point = true;
      clean.push_back('.');
    } else {
      break;
    }
  }
  if (digits == 0) return DISP_E_TYPEMISMATCH;
  if (lower(at(i)) == u'e') {
    std::size_t j = i + 1;
    std::string e = "e";
    if (at(j) == u'+' || at(j) == u'-') e.push_back(char(s[j++]));
    const std::size_t first = j;
    while (is_digit(at(j))) e.push_back(char(s[j++]));
    if (j == first) return DISP_E_TYPEMISMATCH;
    clean += e;
    exponent = true;
    i = j;
  }
  if (!sign && (at(i) == u'+' || at(i) == u'-')) {
    neg = at(i) == u'-';
    ++i;
  }
  if (paren) {
    if (at(i) != u')') return DISP_E_TYPEMISMATCH;
    ++i;
    neg = !neg;
  }
  if (i != s.size()) return DISP_E_TYPEMISMATCH;

  out = Num{};
  if (!point && !exponent && clean.size() <= 36) {
    i128 v = 0;
    for (char c : clean) v = v * 10 + (c - '0');
    out.i = neg ? -v : v;
    return S_OK;
  }
  double d = 0;
  const auto res = std::from_chars(clean.data(), clean.data() + clean.size(), d);
  if (res.ec == std::errc::result_out_of_range) {
    // Too small to represent is zero; too large is an overflow.
    const auto e = clean.find('e');
    if (e == std::string::npos || clean[e + 1] != '-') return DISP_E_OVERFLOW;
    d = 0;
  } else if (res.ec != std::errc() || res.ptr != clean.data() + clean.size()) {
    return DISP_E_TYPEMISMATCH;
  }
  out.kind = Num::Real;
  out.d = neg ? -d : d;
  return S_OK;
}

HRESULT to_num(const VARIANT& v, Num& n) {
  n = Num{};
  switch (v.vt) {
    case VT_EMPTY: n.i = 0; return S_OK;
    case VT_I1: n.i = static_cast<signed char>(v.cVal); return S_OK;
    case VT_UI1: n.i = v.bVal; return S_OK;
    case VT_I2: n.i = v.iVal; return S_OK;
    case VT_UI2: n.i = v.uiVal; return S_OK;
    case VT_I4:
    case VT_INT: n.i = v.lVal; return S_OK;
    case VT_UI4:
    case VT_UINT: n.i = v.ulVal; return S_OK;
    case VT_I8: n.i = v.llVal; return S_OK;
    case VT_UI8: n.i = v.ullVal; return S_OK;
    case VT_BOOL: n.i = v.boolVal ? -1 : 0; return S_OK;
    case VT_R4: n.kind = Num::Real; n.d = v.fltVal; return S_OK;
    case VT_R8:
    case VT_DATE: n.kind = Num::Real; n.d = v.dblVal; return S_OK;
    case VT_CY: n.kind = Num::Cy; n.cy = v.cyVal.int64; return S_OK;
    case VT_BSTR: return parse_number(bstr_view(v.bstrVal), n);
    default: return DISP_E_TYPEMISMATCH;
  }
}

// An integer of the given range; bits and is_signed say how radix text wraps.
HRESULT num_to_integer(const Num& n, i128 lo, i128 hi, int bits, bool is_signed, i128& out) {
  i128 v = 0;
  switch (n.kind) {
    case Num::Int:
      v = n.i;
      if (n.radix && is_signed && v > hi && v < (i128(1) << bits)) v -= i128(1) << bits;
      break;
    case Num::Real: {
      if (std::isnan(n.d)) return DISP_E_OVERFLOW;
      const double r = bankers_round(n.d);
      // lo and hi + 1 are powers of two (or small), so both are exact doubles.
      if (r < static_cast<double>(lo) || r >= static_cast<double>(hi + 1)) return DISP_E_OVERFLOW;
      v = static_cast<i128>(r);
      break;
    }
    case Num::Cy:
      v = cy_to_integer(n.cy);
      break;
  }
  if (v < lo || v > hi) return DISP_E_OVERFLOW;
  out = v;
  return S_OK;
}

double num_to_double(const Num& n) {
  switch (n.kind) {
    case Num::Int: return static_cast<double>(n.i);
    case Num::Real: return n.d;
    case Num::Cy: return static_cast<double>(n.cy) / 10000.0;
  }
  return 0;
}

HRESULT num_to_cy(const Num& n, long long& out) {
  constexpr i128 lo = -(i128(1) << 63), hi = (i128(1) << 63) - 1;
  switch (n.kind) {
    case Num::Int: {
      // Checked before scaling: a long decimal text can hold more than the product's width.
      if (n.i < lo / kCyScale || n.i > hi / kCyScale) return DISP_E_OVERFLOW;
      out = static_cast<long long>(n.i * kCyScale);
      return S_OK;
    }
    case Num::Real: {
      if (std::isnan(n.d)) return DISP_E_OVERFLOW;
      const double r = bankers_round(n.d * 10000.0);
      if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return DISP_E_OVERFLOW;
      out = static_cast<long long>(r);
      return S_OK;
    }
    case Num::Cy:
      out = n.cy;
      return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

// Civil date <-> days since 1970-01-01 (proleptic Gregorian).
long long days_from_civil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Day 0 of DATE is 30 December 1899.
constexpr long long kDateEpoch = -25569;

bool valid_civil(long long y, unsigned m, unsigned d) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The US short form: "M/D/YYYY h:mm:ss AM", the date alone at midnight, the time alone on day 0.
HRESULT format_date(DATE date, std::u16string& out) {
  if (std::isnan(date) || date < kMinDate || date >= kMaxDateExclusive) return E_INVALIDARG;
  long long days = static_cast<long long>(std::trunc(date));
  long long secs = std::llround(std::fabs(date - static_cast<double>(days)) * 86400.0);
  if (secs >= 86400) {
    days += date < 0 ? -1 : 1;
    secs = 0;
  }
  std::string s;
  if (days != 0) {
    long long y;
    unsigned m, d;
    civil_from_days(days + kDateEpoch, y, m, d);
    s = std::to_string(m) + "/" + std::to_string(d) + "/" + std::to_string(y);
  }
  if (secs != 0 || days == 0) {
    const long long h = secs / 3600, mi = secs / 60 % 60, se = secs % 60;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld %s", h % 12 == 0 ? 12 : h % 12, mi, se, h < 12 ? "AM" : "PM");
    if (!s.empty()) s += ' ';
    s += buf;
  }
  out = ascii(s);
  return S_OK;
}

// Reads an unsigned decimal field; answers the digit count.
int read_field(std::u16string_view s, std::size_t& i, long long& v) {
  int n = 0;
  v = 0;
  while (i < s.size() && is_digit(s[i]) && n < 9) {
    v = v * 10 + (s[i++] - u'0');
    ++n;
  }
  return n;
}

// "M/D/YYYY" or "M-D-YYYY" (two-digit years 30..99 are 19xx, 00..29 20xx), "YYYY-MM-DD", then
// optionally "h:mm[:ss] [AM|PM]"; or the time alone.
HRESULT parse_date(std::u16string_view text, DATE& out) {
  const std::u16string_view s = trim(text);
  std::size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < s.size() && is_blank(s[i])) ++i;
  };
  long long days = 0;
  bool have_date = false;
  {
    std::size_t j = 0;
    long long a, b, c;
    const int na = read_field(s, j, a);
    const char16_t sep = j < s.size() ? s[j] : u'\0';
    if (na > 0 && (sep == u'/' || sep == u'-')) {
      ++j;
      if (read_field(s, j, b) == 0 || j >= s.size() || s[j] != sep) return DISP_E_TYPEMISMATCH;
      ++j;
      const int nc = read_field(s, j, c);
      if (nc == 0) return DISP_E_TYPEMISMATCH;
      long long y, m, d;
      if (na == 4) {
        y = a, m = b, d = c;
      } else {
        m = a, d = b, y = c;
        if (nc <= 2) y += y < 30 ? 2000 : 1900;
      }
      if (!valid_civil(y, unsigned(m), unsigned(d))) return DISP_E_TYPEMISMATCH;
      days = days_from_civil(y, unsigned(m), unsigned(d)) - kDateEpoch;
      have_date = true;
      i = j;
      skip_blanks();
    }
  }
  long long secs = 0;
  bool have_time = false;
  if (i < s.size()) {
    long long h, m, sec = 0;
    if (read_field(s, i, h) == 0 || i >= s.size() || s[i] != u':') return DISP_E_TYPEMISMATCH;
    ++i;
    if (read_field(s, i, m) == 0) return DISP_E_TYPEMISMATCH;
    if (i < s.size() && s[i] == u':') {
      ++i;
      if (read_field(s, i, sec) == 0) return DISP_E_TYPEMISMATCH;
    }
    skip_blanks();
    const std::u16string_view rest = s.substr(i);
    if (!rest.empty()) {
      const bool am = iequals(rest, u"AM") || iequals(rest, u"A");
      const bool pm = iequals(rest, u"PM") || iequals(rest, u"P");
      if (!(am || pm) || h < 1 || h > 12) return DISP_E_TYPEMISMATCH;
      h = h % 12 + (pm ? 12 : 0);
    }
    if (h > 23 || m > 59 || sec > 59) return DISP_E_TYPEMISMATCH;
    secs = h * 3600 + m * 60 + sec;
    have_time = true;
  }
  if (!have_date && !have_time) return DISP_E_TYPEMISMATCH;
  const double frac = static_cast<double>(secs) / 86400.0;
  // Before day 0 the time still counts forward from midnight, so it is subtracted.
  out = days < 0 ? static_cast<double>(days) - frac : static_cast<double>(days) + frac;
  return S_OK;
}

// Up to `digits` significant digits, exponent form as "1E+15" / "1E-05".
std::u16string format_real(double d, int digits) {
  if (d == 0) return u"0";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, digits);
  std::string s(buf, res.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return ascii(s);
}

std::u16string format_cy(long long cy) {
  const bool neg = cy < 0;
  const unsigned long long a = neg ? 0ull - static_cast<unsigned long long>(cy) : static_cast<unsigned long long>(cy);
  std::string s = (neg ? "-" : "") + std::to_string(a / 10000);
  unsigned frac = static_cast<unsigned>(a % 10000);
  if (frac) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%04u", frac);
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    s += f;
  }
  return ascii(s);
}

std::u16string format_integer(i128 v) {
  const bool neg = v < 0;
  unsigned __int128 a = neg ? static_cast<unsigned __int128>(-v) : static_cast<unsigned __int128>(v);
  std::string s;
  do {
    s.insert(s.begin(), char('0' + int(a % 10)));
    a /= 10;
  } while (a);
  if (neg) s.insert(s.begin(), '-');
  return ascii(s);
}

HRESULT to_bstr(const VARIANT& v, USHORT flags, BSTR& out) {
  std::u16string s;
  switch (v.vt) {
    case VT_EMPTY: break;
    case VT_BOOL:
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
        s = v.boolVal ? u"True" : u"False";
      else
        s = v.boolVal ? u"-1" : u"0";
      break;
    case VT_R4: s = format_real(v.fltVal, 7); break;
    case VT_R8: s = format_real(v.dblVal, 15); break;
    case VT_CY: s = format_cy(v.cyVal.int64); break;
    case VT_DATE: {
      const HRESULT hr = format_date(v.date, s);
      if (FAILED(hr)) return hr;
      break;
    }
    default: {
      Num n;
      const HRESULT hr = to_num(v, n);
      if (FAILED(hr)) return hr;
      s = format_integer(n.i);
      break;
    }
  }
  out = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  return out ? S_OK : E_OUTOFMEMORY;
}

HRESULT to_bool(const VARIANT& v, VARIANT_BOOL& out) {
  if (v.vt == VT_BSTR) {
    const std::u16string_view s = trim(bstr_view(v.bstrVal));
    if (iequals(s, u"True")) {
      out = VARIANT_TRUE;
      return S_OK;
    }
    if (iequals(s, u"False")) {
      out = VARIANT_FALSE;
      return S_OK;
    }
  }
  Num n;
  const HRESULT hr = to_num(v, n);
  if (FAILED(hr)) return hr;
  const bool b = n.kind == Num::Int ? n.i != 0 : n.kind == Num::Cy ? n.cy != 0 : n.d != 0.0;
  out = b ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT to_date(const VARIANT& v, DATE& out) {
  if (v.vt == VT_BSTR) return parse_date(bstr_view(v.bstrVal), out);
  Num n;
  const HRESULT hr = to_num(v, n);
  if (FAILED(hr)) return hr;
  const double d = num_to_double(n);
  if (std::isnan(d) || d < kMinDate || d >= kMaxDateExclusive) return DISP_E_OVERFLOW;
  out = d;
  return S_OK;
}

struct IntTarget {
  VARTYPE vt;
  i128 lo, hi;
  int bits;
  bool is_signed;
};
constexpr IntTarget kIntTargets[] = {
    {VT_I1, -128, 127, 8, true},
    {VT_UI1, 0, 255, 8, false},
    {VT_I2, -32768, 32767, 16, true},
    {VT_UI2, 0, 65535, 16, false},
    {VT_I4, -(i128(1) << 31), (i128(1) << 31) - 1, 32, true},
    {VT_INT, -(i128(1) << 31), (i128(1) << 31) - 1, 32, true},
    {VT_UI4, 0, (i128(1) << 32) - 1, 32, false},
    {VT_UINT, 0, (i128(1) << 32) - 1, 32, false},
    {VT_I8, -(i128(1) << 63), (i128(1) << 63) - 1, 64, true},
    {VT_UI8, 0, (i128(1) << 64) - 1, 64, false},
};

// A plain value (EMPTY, a number, a boolean, a date, a string) into a plain type.
HRESULT convert_value(const VARIANT& s, USHORT flags, VARTYPE vt, VARIANT& out) {
  if (s.vt == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
  switch (vt) {
    case VT_BSTR: {
      BSTR b = nullptr;
      const HRESULT hr = to_bstr(s, flags, b);
      if (SUCCEEDED(hr)) {
        out.vt = VT_BSTR;
        out.bstrVal = b;
      }
      return hr;
    }
    case VT_BOOL: {
      VARIANT_BOOL b = VARIANT_FALSE;
      const HRESULT hr = to_bool(s, b);
      if (SUCCEEDED(hr)) {
        out.vt = VT_BOOL;
        out.boolVal = b;
      }
      return hr;
    }
    case VT_DATE: {
      DATE d = 0;
      const HRESULT hr = s.vt == VT_EMPTY ? S_OK : to_date(s, d);
      if (SUCCEEDED(hr)) {
        out.vt = VT_DATE;
        out.date = d;
      }
      return hr;
    }
    default:
      break;
  }
  Num n;
  HRESULT hr = to_num(s, n);
  if (FAILED(hr)) return hr;
  if (vt == VT_R8 || vt == VT_R4) {
    const double d = num_to_double(n);
    if (vt == VT_R4) {
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      out.fltVal = static_cast<float>(d);
    } else {
      out.dblVal = d;
    }
    out.vt = vt;
    return S_OK;
  }
  if (vt == VT_CY) {
    long long cy = 0;
    hr = num_to_cy(n, cy);
    if (SUCCEEDED(hr)) {
      out.vt = VT_CY;
      out.cyVal.int64 = cy;
    }
    return hr;
  }
  for (const IntTarget& t : kIntTargets) {
    if (t.vt != vt) continue;
    i128 v = 0;
    hr = num_to_integer(n, t.lo, t.hi, t.bits, t.is_signed, v);
    if (FAILED(hr)) return hr;
    out.llVal = 0;
    switch (t.bits) {
      case 8: out.bVal = static_cast<BYTE>(v); break;
      case 16: out.uiVal = static_cast<USHORT>(v); break;
      case 32: out.ulVal = static_cast<ULONG>(v); break;
      default: out.ullVal = static_cast<ULONGLONG>(v); break;
    }
    out.vt = vt;
    return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT convert(const VARIANT& s, LCID lcid, USHORT flags, VARTYPE vt, VARIANT& out, int depth);

// An object becomes a plain value through its value property.
HRESULT convert_object(const VARIANT& s, LCID lcid, USHORT flags, VARTYPE vt, VARIANT& out, int depth) {
  if ((flags & VARIANT_NOVALUEPROP) || depth >= kMaxValueDepth || !s.punkVal) return DISP_E_TYPEMISMATCH;
  CComPtr<IDispatch> disp;
  if (s.vt == VT_DISPATCH)
    disp = s.pdispVal;
  else if (FAILED(s.punkVal->QueryInterface(&disp)) || !disp)
    return DISP_E_TYPEMISMATCH;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Holder value;
  HRESULT hr = disp->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, &value.v, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  if (!is_valid_vt(value.v.vt)) return DISP_E_BADVARTYPE;
  if (value.v.vt & VT_BYREF) {
    hr = VariantCopyInd(&value.v, &value.v);
    if (FAILED(hr)) return hr;
  }
  return convert(value.v, lcid, flags, vt, out, depth + 1);
}

HRESULT bytes_to_bstr(SAFEARRAY* psa, VARIANT& out) {
  if (!psa) return DISP_E_TYPEMISMATCH;
  std::size_t n = 1;
  for (UINT d = 1; d <= SafeArrayGetDim(psa); ++d) {
    LONG lo = 0, hi = 0;
    SafeArrayGetLBound(psa, d, &lo);
    SafeArrayGetUBound(psa, d, &hi);
    n *= static_cast<std::size_t>(static_cast<long long>(hi) - lo + 1);
  }
  void* data = nullptr;
  HRESULT hr = SafeArrayAccessData(psa, &data);
  if (FAILED(hr)) return hr;
  BSTR b = SysAllocStringByteLen(static_cast<LPCSTR>(data), static_cast<UINT>(n));
  SafeArrayUnaccessData(psa);
  if (!b) return E_OUTOFMEMORY;
  out.vt = VT_BSTR;
  out.bstrVal = b;
  return S_OK;
}

HRESULT bstr_to_bytes(BSTR b, VARIANT& out) {
  const UINT n = SysStringByteLen(b);
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, n);
  if (!psa) return E_OUTOFMEMORY;
  if (n) std::memcpy(psa->pvData, b, n);
  out.vt = VT_ARRAY | VT_UI1;
  out.parray = psa;
  return S_OK;
}

// s is by value and valid; out is empty.
HRESULT convert(const VARIANT& s, LCID lcid, USHORT flags, VARTYPE vt, VARIANT& out, int depth) {
  if (vt == VT_VARIANT || s.vt == vt) return VariantCopy(&out, &s);
  if (s.vt == VT_NULL) return vt == VT_EMPTY ? S_OK : DISP_E_TYPEMISMATCH;
  if (vt == VT_EMPTY || vt == VT_NULL || (vt & VT_BYREF)) return DISP_E_TYPEMISMATCH;

  // Arrays convert only between bytes and strings; a scalar never becomes an array.
  if (s.vt & VT_ARRAY)
    return (vt == VT_BSTR && s.vt == (VT_ARRAY | VT_UI1)) ? bytes_to_bstr(s.parray, out) : DISP_E_TYPEMISMATCH;
  if (vt & VT_ARRAY)
    return (vt == (VT_ARRAY | VT_UI1) && s.vt == VT_BSTR) ? bstr_to_bytes(s.bstrVal, out) : DISP_E_TYPEMISMATCH;

  if (s.vt == VT_DISPATCH && vt == VT_UNKNOWN) {
    out.vt = VT_UNKNOWN;
    out.punkVal = s.pdispVal;
    if (out.punkVal) out.punkVal->AddRef();
    return S_OK;
  }
  if (s.vt == VT_UNKNOWN && vt == VT_DISPATCH) {
    IDispatch* d = nullptr;
    if (s.punkVal && (FAILED(s.punkVal->QueryInterface(&d)) || !d)) return DISP_E_TYPEMISMATCH;
    out.vt = VT_DISPATCH;
    out.pdispVal = d;
    return S_OK;
  }
  if (vt == VT_DISPATCH || vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  if (s.vt == VT_DISPATCH || s.vt == VT_UNKNOWN) return convert_object(s, lcid, flags, vt, out, depth);
  return convert_value(s, flags, vt, out);
}

bool valid_target(VARTYPE vt) { return vt == VT_VARIANT || is_valid_vt(vt); }

}  // namespace

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                            VARTYPE vt) {
  if (!pvargDest || !pvarSrc) return E_INVALIDARG;
  if (!is_valid_vt(pvarSrc->vt) || !valid_target(vt)) return DISP_E_BADVARTYPE;
  Holder deref;
  const VARIANT* src = pvarSrc;
  if (src->vt & VT_BYREF) {
    const HRESULT hr = VariantCopyInd(&deref.v, src);
    if (FAILED(hr)) return hr;
    src = &deref.v;
  }
  Holder result;
  HRESULT hr = convert(*src, lcid, wFlags, vt, result.v, 0);
  if (FAILED(hr)) return hr;
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) return hr;
  *pvargDest = result.v;
  VariantInit(&result.v);
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}

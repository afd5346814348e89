#include "number_text.h"

#include <charconv>
#include <system_error>

namespace vlr::files {

std::string InvariantRealText(double value) { return vb::Str(value); }
std::string LocaleRealText(double value) { return vb::CStr(value); }
std::string IntegerText(std::int64_t value) { return std::to_string(value); }

double PeriodParse(std::string_view text) {
  // The files hold numbers in the plain form (leading blanks, sign, digits, point, exponent,
  // then the end or a comma); those are read directly, everything else the general way.
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  size_t end = start;
  while (end < text.size()) {
    const char c = text[end];
    if ((c < '0' || c > '9') && c != '.' && c != '-' && c != 'E' && c != 'e') break;
    ++end;
  }
  if (end > start && (end == text.size() || text[end] == ',')) {
    double value = 0;
    const auto [last, error] = std::from_chars(text.data() + start, text.data() + end, value);
    if (error == std::errc() && last == text.data() + end) return value;
  }
  return vb::Val(text);
}

vb::VbResult<double> LocaleParse(std::string_view text) { return vb::CDbl(text); }
vb::VbResult<std::int32_t> IntegerParse(std::string_view text) { return vb::CLng(text); }

}  // namespace vlr::files

#include "number_text.h"

namespace vlr::files {

std::string InvariantRealText(double value) { return vb::Str(value); }
std::string LocaleRealText(double value) { return vb::CStr(value); }
std::string IntegerText(std::int64_t value) { return std::to_string(value); }

double PeriodParse(std::string_view text) { return vb::Val(text); }
vb::VbResult<double> LocaleParse(std::string_view text) { return vb::CDbl(text); }
vb::VbResult<std::int32_t> IntegerParse(std::string_view text) { return vb::CLng(text); }

}  // namespace vlr::files

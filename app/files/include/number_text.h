#pragma once
// The three ways the waveform files write numbers and the three ways they read them back.
#include <cstdint>
#include <string>
#include <string_view>

#include "vb_conv.h"

namespace vlr::files {

// Locale-independent: a blank for a value that is not negative, a period, at most 15
// significant digits, no zero before the point (" .5", "-.25", " 1000").
std::string InvariantRealText(double value);
// The same text appended to `out`, without a string of its own.
void AppendInvariantRealText(std::string& out, double value);
// The user's number settings: their decimal separator, no sign blank, no grouping.
std::string LocaleRealText(double value);
// Decimal digits with a leading "-" when negative.
std::string IntegerText(std::int64_t value);

// The number at the start of the text whatever the settings; never fails (no number: 0).
double PeriodParse(std::string_view text);
// The plain number PeriodParse reads directly: after leading blanks, digits, point, sign and
// exponent letters up to the end or a comma. Answers the bytes it took (0: not such a number,
// PeriodParse reads it the general way).
size_t PlainNumber(const char* first, const char* last, double& value);
// The whole text must be a number in the user's settings; else error 13.
vb::VbResult<double> LocaleParse(std::string_view text);
// LocaleParse rounded halves to even; error 13, or 6 outside the 32-bit range.
vb::VbResult<std::int32_t> IntegerParse(std::string_view text);

}  // namespace vlr::files

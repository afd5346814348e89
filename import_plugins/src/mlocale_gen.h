#pragma once
// MLocaleGen: the plug-in's language. Its texts and font come from a language resource object
// that the locale manager finds in the plug-ins' resources category; the plug-ins hold no texts
// of their own.
#include <string>

#include "IVlrResource.h"
#include "com_types.h"

namespace MLocaleGen {

// The plug-ins' resources category.
inline constexpr const char16_t* kResourceCategory = u"{289E5740-840D-11d4-86E3-080009DD8E18}";
// Raised by openlang when not even country 1 has an object.
inline constexpr LONG kErrNoLanguage = static_cast<LONG>(0x80040200);

// Selects the object of that country; without one, the country-1 object and false. Raises
// kErrNoLanguage (source "openlang") when country 1 has none either.
bool openlang(LONG code);
void closeLang();
// The text of an id; empty when it cannot be had.
std::string resString(LONG id);
std::string resFontName();
LONG resFontSize();
// The selected object, null when none is.
IVlrResource* langResource();

}  // namespace MLocaleGen

#pragma once
// Our layer's own addition to the SAFEARRAY calls: SafeArrayCreateVector for a caller that writes
// every element before anything reads one (a conversion or a formatter filling a fresh array), so
// a large array of plain numbers is not zeroed only to be overwritten. Its data starts undefined;
// arrays of strings, interfaces, VARIANTs or records start zeroed as ever, since destroying them
// reads the elements. Null where SafeArrayCreateVector would give null.
#include "safearray.h"

namespace vlr::com {
SAFEARRAY* CreateVectorForOverwrite(VARTYPE vt, LONG lLbound, ULONG cElements);
}  // namespace vlr::com

#pragma once
// The numbers of a one-dimensional automation array as doubles, and point arrays built from
// 32-bit values, for the module functions that take and give arrays inside VARIANTs.
#include <vector>

#include "com.h"

namespace vlr::math {

struct NumberArray {
  LONG lbound = 0;
  LONG ubound = -1;
  std::vector<double> values;  // values[0] is element lbound
  double at(LONG i) const;     // error 9 outside the bounds
};

// Raises 13 for a value that is no array (or an element that is no number), 9 for an array
// that was never allocated, or, unless `allowEmpty`, one without elements.
NumberArray ReadNumbers(const VARIANT& v, bool allowEmpty = false);

// VT_ARRAY|VT_I4 (or VT_R8) with the given lower bound; raises 7 when it cannot be made.
CComVariant MakeArray(const std::vector<LONG>& values, LONG lbound = 0);
CComVariant MakeArray(const std::vector<double>& values, LONG lbound = 0);

}  // namespace vlr::math

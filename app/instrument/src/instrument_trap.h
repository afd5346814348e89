#pragma once
// How the instrument side turns a failed COM call into the run time's error in flight, so a
// procedure's handler can pass it to the error reporter with the callee's own description.
#include <string>

#include "atl.h"
#include "runtime.h"

namespace vlr::instrument {

inline constexpr LONG kMessageKind = 1;
inline constexpr LONG kDetailsKind = 3;
inline constexpr LONG kExtraOnlyKind = 5;
inline constexpr LONG kNoMessage = -1;

// Fills Err from the HRESULT and the current error information and raises it; `doing` names
// the step when the callee left no description.
[[noreturn]] void RaiseHresult(HRESULT hr, const char* doing);
inline void Check(HRESULT hr, const char* doing) {
  if (FAILED(hr)) RaiseHresult(hr, doing);
}

// A BSTR's text as UTF-8.
std::string Utf8(const BSTR text);
CComBSTR Bstr(const std::string& text);

}  // namespace vlr::instrument

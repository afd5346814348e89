#pragma once
// How the math module traps a failure: the body raises a run-time error (Err is filled), the
// trap hands it to the host's reporter under the procedure's location.
#include <new>
#include <string>

#include "math_host.h"
#include "runtime.h"

namespace vlr::math {

inline constexpr LONG kDetailsKind = 3;
inline constexpr LONG kMessageKind = 1;
inline constexpr LONG kNoMessage = -1;

// Fills Err from a failed call's HRESULT and its error information, and raises it.
[[noreturn]] void RaiseHresult(HRESULT hr);

// Runs body; a raised error (or memory running out, error 7) is reported as kind 3 with no
// message id under `location`. Answers whether body ran to its end.
template <class Body>
bool Trap(MathHost& host, const std::string& location, Body&& body) {
  try {
    body();
    return true;
  } catch (const vlr::forms::ErrorRaised&) {
  } catch (const std::bad_alloc&) {
    vlr::forms::Err().Clear();
    try {
      vlr::forms::Err().Raise(7);
    } catch (const vlr::forms::ErrorRaised&) {
    }
  }
  host.HandleError(location, kDetailsKind, kNoMessage, {});
  return false;
}

}  // namespace vlr::math

#pragma once
// How the program traps a failure: a body raises a run-time error (Err is filled, as the forms
// run time does), and the trap either hands it to the one error reporter under the procedure's
// location or drops it where the procedure ignores its errors.
#include <new>
#include <string>

#include "com_types.h"
#include "runtime.h"

namespace shell {

inline constexpr LONG kNoMessage = -1;

// Fills Err from a failed call's HRESULT and its error information, and raises it.
[[noreturn]] void RaiseHresult(HRESULT hr);
inline void Check(HRESULT hr) {
  if (FAILED(hr)) RaiseHresult(hr);
}

// Turns whatever the body threw into the error in flight (Err), as trapping it does.
void CatchIntoErr();

// Hands the error in flight to the error reporter.
void Report(const std::string& location, LONG kind, LONG messageId, const std::string& extra = {});

// Runs body; a failure is reported at `location`. Answers whether body ran to its end.
template <class Body>
bool Trap(const std::string& location, LONG kind, LONG messageId, Body&& body) {
  try {
    body();
    return true;
  } catch (...) {
    CatchIntoErr();
  }
  Report(location, kind, messageId);
  return false;
}

// Runs body with its failures ignored. Answers whether body ran to its end.
template <class Body>
bool Quietly(Body&& body) {
  try {
    body();
    return true;
  } catch (...) {
    CatchIntoErr();
  }
  return false;
}

}  // namespace shell

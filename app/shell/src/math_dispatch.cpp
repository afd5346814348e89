/*
 * Forwards automation calls for the math commands to the application's CMath. Commands finds that
 * object at each call, Call runs a piece of code on it inside shell::AutomationCall, and Answer
 * builds on Call for the yes or no queries.
 */
#include "math_dispatch.h"

#include "application.h"
#include "automation_call.h"
#include "math_command.h"
#include "mod_methods.h"

namespace {

constexpr const char* kSource = "Vlr81470App.CMath";

CMath* Commands() {
  CApplication* app = TheApplication();
  return app ? app->MathCommands() : nullptr;
}

template <class Body>
HRESULT Call(Body&& body) {
  return shell::AutomationCall(kSource, Commands(), std::forward<Body>(body));
}

// The answer is false before the call, so it is defined even when the call fails.
HRESULT Answer(VARIANT_BOOL* pVal, bool (CMath::*query)()) {
  if (!pVal) return E_POINTER;
  *pVal = VARIANT_FALSE;
  return Call([&](CMath& math) { *pVal = (math.*query)() ? VARIANT_TRUE : VARIANT_FALSE; });
}

}  // namespace

HRESULT CMathDispatch::get_CanDoMath(VARIANT_BOOL* pVal) { return Answer(pVal, &CMath::CanDoMath); }
HRESULT CMathDispatch::ShowAdd() { return Call([](CMath& math) { math.ShowAdd(); }); }
HRESULT CMathDispatch::ShowSubtract() { return Call([](CMath& math) { math.ShowSubtract(); }); }
HRESULT CMathDispatch::ShowMultiply() { return Call([](CMath& math) { math.ShowMultiply(); }); }
HRESULT CMathDispatch::get_CanClip(VARIANT_BOOL* pVal) { return Answer(pVal, &CMath::CanClip); }
HRESULT CMathDispatch::Clip() { return Call([](CMath& math) { math.Clip(); }); }
HRESULT CMathDispatch::Absolute() { return Call([](CMath& math) { math.Absolute(); }); }

// The code goes through a LONG because that is what CMath::Filter takes. If the command leaves by
// an exception, the client's value stays as it was.
HRESULT CMathDispatch::Filter(mathFilterOperation* Operation) {
  if (!Operation) return E_POINTER;
  return Call([&](CMath& math) {
    LONG op = *Operation;
    math.Filter(op);
    *Operation = static_cast<mathFilterOperation>(op);
  });
}

HRESULT CMathDispatch::Windowing(mathWindowingOperation* Operation) {
  if (!Operation) return E_POINTER;
  return Call([&](CMath& math) {
    LONG op = *Operation;
    math.Windowing(op);
    *Operation = static_cast<mathWindowingOperation>(op);
  });
}

HRESULT CMathDispatch::Invert() { return Call([](CMath& math) { math.Invert(); }); }
HRESULT CMathDispatch::Mirror() { return Call([](CMath& math) { math.Mirror(); }); }
HRESULT CMathDispatch::ShowResize() { return Call([](CMath& math) { math.ShowResize(); }); }

// The client's variable gets back what on holds after the call, in the standard form: an incoming
// 1 returns as -1 if the command leaves it on.
HRESULT CMathDispatch::put_ExpandToFit(VARIANT_BOOL* newVal) {
  if (!newVal) return E_POINTER;
  return Call([&](CMath& math) {
    bool on = *newVal != VARIANT_FALSE;
    math.SetExpandToFit(on);
    *newVal = on ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

HRESULT CMathDispatch::get_ExpandToFit(VARIANT_BOOL* pVal) { return Answer(pVal, &CMath::ExpandToFit); }

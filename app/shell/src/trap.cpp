/*
 * Converts failed HRESULTs and caught exceptions into the one Err object, so that later code finds
 * the failure there whatever its origin.
 */
#include "trap.h"

#include <exception>

#include "codepage.h"
#include "errorinfo.h"
#include "mod_methods.h"

namespace shell {

void RaiseHresult(HRESULT hr) {
  std::string source, description;
  CComPtr<IErrorInfo> info;
  // GetErrorInfo hands over the thread's error object and clears it, so it can be read only once.
  // Without one, both texts stay empty.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    CComBSTR text;
    if (SUCCEEDED(info->GetDescription(&text)) && text.m_str) description = to_utf8(text.view());
    CComBSTR from;
    if (SUCCEEDED(info->GetSource(&from)) && from.m_str) source = to_utf8(from.view());
  }
  vlr::forms::Err().Raise(hr, source, description);
}

void CatchIntoErr() {
  try {
    // Rethrows the exception being handled to sort it by type; outside a catch block this would
    // terminate the program.
    throw;
  } catch (const vlr::forms::ErrorRaised& raised) {
    vlr::forms::Err() = raised.err();
  } catch (const std::bad_alloc&) {
    vlr::forms::Err().Clear();
    vlr::forms::Err().Number = 7;
    vlr::forms::Err().Description = vlr::forms::ErrorDescription(7);
  } catch (const std::exception& e) {
    vlr::forms::Err().Clear();
    vlr::forms::Err().Number = static_cast<LONG>(E_FAIL);
    vlr::forms::Err().Description = e.what();
  } catch (...) {
    vlr::forms::Err().Clear();
    vlr::forms::Err().Number = static_cast<LONG>(E_FAIL);
    vlr::forms::Err().Description = "Automation error";
  }
}

void Report(const std::string& location, LONG kind, LONG messageId, const std::string& extra) {
  // Without a reporter, before its creation or after ReleaseGlobals, the report is dropped.
  if (CErrorHandler* reporter = GetErrorHandler()) reporter->HandleError(location, kind, messageId, extra);
}

}  // namespace shell

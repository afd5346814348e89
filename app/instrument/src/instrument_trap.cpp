/*
 * Turns a failed COM call into the run time's error, preferring the texts the callee left behind,
 * and converts strings between BSTR and UTF-8.
 */
#include "instrument_trap.h"

#include "codepage.h"

namespace vlr::instrument {

void RaiseHresult(HRESULT hr, const char* doing) {
  std::string source, description;
  CComPtr<IErrorInfo> info;
  // GetErrorInfo also clears the thread's error information, so these texts cannot turn up again
  // with a later failure.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    CComBSTR text;
    if (SUCCEEDED(info->GetDescription(&text))) description = Utf8(text);
    CComBSTR from;
    if (SUCCEEDED(info->GetSource(&from))) source = Utf8(from);
  }
  if (description.empty()) description = std::string("Failure ") + doing;
  vlr::forms::Err().Raise(hr, source, description);
}

std::string Utf8(const BSTR text) {
  return text ? to_utf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}

CComBSTR Bstr(const std::string& text) { return CComBSTR(text); }

}  // namespace vlr::instrument

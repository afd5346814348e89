/*
 * Turns a failed HRESULT into a raised run-time error, with the texts of COM's error object when
 * one is set.
 */
#include "trap.h"

#include "codepage.h"

namespace vlr::math {

void RaiseHresult(HRESULT hr) {
  std::string source, description;
  CComPtr<IErrorInfo> info;
  // GetErrorInfo also clears the thread's error object.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    CComBSTR text;
    if (SUCCEEDED(info->GetDescription(&text)) && text.m_str) description = to_utf8(std::u16string_view(text.m_str, text.Length()));
    CComBSTR from;
    if (SUCCEEDED(info->GetSource(&from)) && from.m_str) source = to_utf8(std::u16string_view(from.m_str, from.Length()));
  }
  vlr::forms::Err().Raise(hr, source, description);
}

}  // namespace vlr::math

/*
 * A failure has two parts here: the HRESULT a method returns and the error object left on the
 * calling thread. RaiseError fills that object and hands the number back, so a caller can raise
 * and return in one statement. Trap picks up the object a failed call left, adds the control's
 * help file and context, and raises it again under the same number.
 */
#include "control_errors.h"

#include "declares_and_globals.h"

namespace vlr::ioctl {

HRESULT RaiseError(HRESULT number, const std::u16string& source, const std::u16string& description,
                   const std::u16string& help_file, DWORD help_context) {
  CComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    create->SetSource(const_cast<LPOLESTR>(source.c_str()));
    create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
    create->SetHelpFile(help_file.empty() ? nullptr : const_cast<LPOLESTR>(help_file.c_str()));
    create->SetHelpContext(help_context);
    create->SetGUID(GUID_NULL);
    CComPtr<IErrorInfo> info = CComPtr<IErrorInfo>::from(create.get());
    SetErrorInfo(0, info);
  }
  return number;
}

HRESULT Trap(HRESULT hr) {
  if (SUCCEEDED(hr)) return hr;
  std::u16string source = u"VelorinGenericIOLib.Vlr6261A", description;
  CComPtr<IErrorInfo> info;
  // GetErrorInfo takes the object off the thread, so its source and description are copied out
  // before RaiseError sets a new one.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    CComBSTR s, d;
    info->GetSource(&s);
    info->GetDescription(&d);
    if (s) source.assign(s.m_str, s.Length());
    if (d) description.assign(d.m_str, d.Length());
  }
  if (description.empty()) {
    // Conversions report no error information; the run time named them so.
    struct Known {
      HRESULT hr;
      const char16_t* text;
    };
    static constexpr Known kKnown[] = {{DISP_E_TYPEMISMATCH, u"Type mismatch"}, {DISP_E_OVERFLOW, u"Overflow"},
                                       {E_OUTOFMEMORY, u"Out of memory"}};
    description = u"Automation error";
    for (const Known& k : kKnown)
      if (k.hr == hr) description = k.text;
  }
  return RaiseError(hr, source, description, u"Vlr6261A.hlp", kHelpContext);
}

}  // namespace vlr::ioctl

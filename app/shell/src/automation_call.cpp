/*
 * Turns a failure into what a COM caller reads: an HRESULT plus the thread's error object. The
 * other two helpers end in FailWithErrorInfo, which returns the given code even when no error
 * object could be made.
 */
#include "automation_call.h"

#include "codepage.h"
#include "errorinfo.h"

namespace shell {

HRESULT FailWithErrorInfo(HRESULT hr, const std::string& source, const std::string& description) {
  CComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(&create)) && create) {
    std::u16string from = from_utf8(source), text = from_utf8(description);
    create->SetSource(from.data());
    create->SetDescription(text.data());
    CComPtr<IErrorInfo> info;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) SetErrorInfo(0, info);
  }
  return hr;
}

HRESULT FailWithErr(const vlr::forms::ErrObject& err) {
  HRESULT hr = err.Number;
  // Error 91 becomes 0x800A005B.
  if (err.Number > 0 && err.Number <= 0xFFFF) hr = MAKE_HRESULT(1, FACILITY_CONTROL, static_cast<ULONG>(err.Number));
  // Number 0 or another success code would tell the client the call had worked.
  if (SUCCEEDED(hr)) hr = E_FAIL;
  return FailWithErrorInfo(hr, err.Source, err.Description);
}

HRESULT Disconnected(const std::string& source) {
  return FailWithErrorInfo(RPC_E_DISCONNECTED, source,
                           "The object invoked has disconnected from its clients: the program has ended.");
}

}  // namespace shell

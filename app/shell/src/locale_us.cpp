/*
 * Implements the resource object that is part of the program. LoadResString reads the program's
 * string table, while the picture, data and mask calls empty their output and answer through Fail.
 */
#include "locale_us.h"

#include "codepage.h"
#include "mod_methods.h"
#include "resources.h"

namespace {

// Error 438 of the run time, as the built-in object raises it for what it does not have.
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x800A01B6);

// Leaves the description with the thread's error info, where the caller can fetch it after the
// failed HRESULT. If no error object can be made, the code goes back alone.
HRESULT Fail(const char16_t* description) {
  CComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    create->SetGUID(IID_IVlrResource);
    create->SetSource(const_cast<LPOLESTR>(u"VlrLocaleUS"));
    create->SetDescription(const_cast<LPOLESTR>(description));
    std::u16string help;
    if (CErrorHandler* reporter = GetErrorHandler()) help = from_utf8(reporter->HelpFileName());
    create->SetHelpFile(const_cast<LPOLESTR>(help.c_str()));
    create->SetHelpContext(1);
    CComPtr<IErrorInfo> info = CComPtr<IErrorInfo>::from(create.get());
    SetErrorInfo(0, info);
  }
  return kNotFound;
}

}  // namespace

HRESULT CVlrLocaleUS::LoadResString(LONG id, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  // With a buffer size of 0, LoadStringW points p at the text inside the resource and returns its
  // length. That text need not end in a zero, so the copy has to use n.
  const WCHAR* p = nullptr;
  // The program's own table: the null module is the program.
  const int n = id > 0 ? LoadStringW(nullptr, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&p), 0) : 0;
  if (n <= 0 || !p) return Fail(u"Can't Find Resource String");
  *text = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(p), static_cast<UINT>(n));
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVlrLocaleUS::LoadResPicture(LONG, LONG, IPictureDisp** picture) {
  if (!picture) return E_POINTER;
  *picture = nullptr;
  return Fail(u"LoadResPicture() not implemented!");
}

HRESULT CVlrLocaleUS::LoadResData(LONG, LONG, VARIANT* data) {
  if (!data) return E_POINTER;
  VariantInit(data);
  return Fail(u"LoadResData() not implemented!");
}

HRESULT CVlrLocaleUS::Mask(LONG, BSTR* mask) {
  if (!mask) return E_POINTER;
  *mask = nullptr;
  return Fail(u"Mask() not implemented!");
}

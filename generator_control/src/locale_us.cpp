/*
 * Serves the strings, masks and toolbox picture of one language from the module's own resources.
 * Strings and masks share a single lookup. A resource that cannot be found ends in Fail, which
 * leaves a source and description in the thread's error information, where SetPendingError picks
 * them up for the report.
 */
#include "locale_us.h"

#include "gdi.h"
#include "picture.h"
#include "resources.h"
#include "error_handler.h"

namespace {

// ControlError turns this into the result 0x800A01B6.
constexpr LONG kResourceNotFound = 438;

// If the error object cannot be created, the same result is still returned, only without a new
// description.
HRESULT Fail(const char16_t* source, const char16_t* description) {
  CComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    create->SetSource(const_cast<LPOLESTR>(source));
    create->SetDescription(const_cast<LPOLESTR>(description));
    create->SetHelpFile(const_cast<LPOLESTR>(CVlrLocaleUS::kFacts.help_file));
    create->SetHelpContext(0);
    CComPtr<IErrorInfo> info = CComPtr<IErrorInfo>::from(create.get());
    SetErrorInfo(0, info);
  }
  return ControlError(kResourceNotFound);
}

HRESULT StringOf(LONG id, BSTR* text, const char16_t* source, const char16_t* description) {
  if (!text) return E_POINTER;
  *text = nullptr;
  const WCHAR* p = nullptr;
  // With a buffer size of 0, LoadStringW stores a pointer to the resource text in p and returns
  // its length. That text is not NUL-terminated, so the length must go along to SysAllocStringLen.
  // An id of 0 or less skips the lookup, and an empty string counts as not found.
  const int n = id > 0 ? LoadStringW(_Module.GetModuleInstance(), static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&p), 0) : 0;
  if (n <= 0 || !p) return Fail(source, description);
  *text = SysAllocStringLen(p, static_cast<UINT>(n));
  return *text ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

HRESULT CVlrLocaleUS::LoadResString(LONG id, BSTR* text) {
  return StringOf(id, text, u"VlrLocaleUS::LoadResString()", u"Can't Find Resource String");
}

HRESULT CVlrLocaleUS::Mask(LONG id, BSTR* mask) {
  return StringOf(id, mask, u"VlrLocaleUS::Mask()", u"Can't Find Resource Mask String");
}

HRESULT CVlrLocaleUS::LoadResPicture(LONG id, LONG format, IPictureDisp** picture) {
  if (!picture) return E_POINTER;
  *picture = nullptr;
  // The module holds bitmaps only (format 0, the forms run time's vbResBitmap), and of them only
  // the toolbox picture is a resource of the language object.
  HBITMAP bitmap = id == kToolboxPicture && format == 0
                       ? LoadBitmapW(_Module.GetModuleInstance(), MAKEINTRESOURCEW(static_cast<WORD>(id)))
                       : nullptr;
  if (!bitmap) return Fail(u"VlrLocaleUS::LoadResPicture()", u"Can't find Picture Resource");
  PICTDESC desc{};
  desc.cbSizeofstruct = sizeof desc;
  desc.picType = PICTYPE_BITMAP;
  desc.bmp.hbitmap = bitmap;
  // TRUE makes the picture own the bitmap and delete it later; only when creation fails does the
  // bitmap remain ours to free.
  HRESULT hr = OleCreatePictureIndirect(&desc, IID_IPictureDisp, TRUE, reinterpret_cast<void**>(picture));
  if (FAILED(hr)) DeleteObject(bitmap);
  return hr;
}

// The result is set to empty before the failure, so a caller may clear it in any case.
HRESULT CVlrLocaleUS::LoadResData(LONG, LONG, VARIANT* data) {
  if (!data) return E_POINTER;
  VariantInit(data);
  return Fail(u"VlrLocaleUS", u"LoadResData() not implemented!");
}

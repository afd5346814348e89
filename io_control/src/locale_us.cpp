/*
 * Serves texts from the module's own string table and answers requests for pictures, data and
 * masks with one fixed error number. Output pointers are emptied before a refusal, so a caller
 * finds no stale value.
 */
#include "locale_us.h"

#include "control_errors.h"
#include "resources.h"

namespace {

HRESULT NotHere(const char16_t* what) { return vlr::ioctl::RaiseError(kVlrLocaleUSNotFound, u"VlrLocaleUS", what); }

}  // namespace

CComPtr<IVlrResource> CVlrLocaleUS::Make() {
  CComObject<CVlrLocaleUS>* p = nullptr;
  // The new object starts without a reference; the returned smart pointer takes the first.
  if (FAILED(CComObject<CVlrLocaleUS>::CreateInstance(&p))) return nullptr;
  return CComPtr<IVlrResource>(static_cast<IVlrResource*>(p));
}

HRESULT CVlrLocaleUS::LoadResString(LONG id, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  // A zero-size buffer gives a pointer to the table's own text and its length.
  LPWSTR found = nullptr;
  // A negative id counts as not found, since the cast would turn -1 into 4294967295.
  const int n = id < 0 ? 0 : LoadStringW(_Module.GetModuleInstance(), static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&found), 0);
  if (n <= 0 || !found) return NotHere(u"Can't Find Resource String");
  *text = SysAllocStringLen(found, static_cast<UINT>(n));
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVlrLocaleUS::LoadResPicture(LONG, LONG, IPictureDisp** picture) {
  if (picture) *picture = nullptr;
  return NotHere(u"LoadResPicture() not implemented!");
}

HRESULT CVlrLocaleUS::LoadResData(LONG, LONG, VARIANT* data) {
  if (data) VariantInit(data);
  return NotHere(u"LoadResData() not implemented!");
}

HRESULT CVlrLocaleUS::Mask(LONG, BSTR* mask) {
  if (mask) *mask = nullptr;
  return NotHere(u"Mask() not implemented!");
}

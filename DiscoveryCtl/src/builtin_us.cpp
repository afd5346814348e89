#include "builtin_us.h"

#include <cstring>

#include "win.h"

namespace {

// A resource failure answers E_FAIL alone: no description or source is left behind.
HRESULT Failed() {
  SetErrorInfo(0, nullptr);
  return E_FAIL;
}

HINSTANCE Resources() { return _Module.GetModuleInstance(); }

}  // namespace

HRESULT CVlrResourcesDefault::Create(IVlrResource** result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  CComObject<CVlrResourcesDefault>* object = nullptr;
  HRESULT hr = CComObject<CVlrResourcesDefault>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  return object->QueryInterface(IID_IVlrResource, reinterpret_cast<void**>(result));
}

HRESULT CVlrResourcesDefault::LoadResString(LONG id, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  if (id < 0 || id > 0xFFFF) return Failed();
  // With no room given, LoadStringW hands out the table's own text and its length; 0 means the
  // table has no such string (none of ours is empty).
  LPWSTR found = nullptr;
  const int length = LoadStringW(Resources(), static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&found), 0);
  if (length <= 0 || !found) return Failed();
  *text = SysAllocStringLen(found, static_cast<UINT>(length));
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVlrResourcesDefault::LoadResPicture(LONG id, LONG format, IPictureDisp** picture) {
  if (!picture) return E_POINTER;
  *picture = nullptr;
  if (id < 0 || id > 0xFFFF) return Failed();
  const LPCWSTR name = MAKEINTRESOURCEW(static_cast<WORD>(id));
  PICTDESC desc{};
  desc.cbSizeofstruct = sizeof desc;
  BOOL own = TRUE;
  // The kind is the format taken as a 16-bit picture kind: 0 bitmap, 1 icon, 2 cursor.
  switch (static_cast<SHORT>(format)) {
    case 0:
      desc.picType = PICTYPE_BITMAP;
      desc.bmp.hbitmap = LoadBitmapW(Resources(), name);
      if (!desc.bmp.hbitmap) return Failed();
      break;
    case 1:
    case 2:
      desc.picType = PICTYPE_ICON;
      desc.icon.hicon = static_cast<SHORT>(format) == 1 ? LoadIconW(Resources(), name)
                                                         : static_cast<HICON>(LoadCursorW(Resources(), name));
      if (!desc.icon.hicon) return Failed();
      own = FALSE;  // icons and cursors are the module's shared handles
      break;
    default:
      return Failed();
  }
  HRESULT hr = OleCreatePictureIndirect(&desc, IID_IPictureDisp, own, reinterpret_cast<void**>(picture));
  if (FAILED(hr)) {
    if (desc.picType == PICTYPE_BITMAP) DeleteObject(desc.bmp.hbitmap);
    return Failed();
  }
  return S_OK;
}

HRESULT CVlrResourcesDefault::LoadResData(LONG id, LONG format, VARIANT* data) {
  if (!data) return E_POINTER;
  VariantInit(data);
  if (id < 0 || id > 0xFFFF || format < 0 || format > 0xFFFF) return Failed();
  HRSRC found = FindResourceW(Resources(), MAKEINTRESOURCEW(static_cast<WORD>(id)),
                              MAKEINTRESOURCEW(static_cast<WORD>(format)));
  if (!found) return Failed();
  const DWORD size = SizeofResource(Resources(), found);
  const void* bytes = LockResource(LoadResource(Resources(), found));
  if (!bytes && size > 0) return Failed();
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, size);
  if (!array) return E_OUTOFMEMORY;
  void* into = nullptr;
  if (FAILED(SafeArrayAccessData(array, &into))) {
    SafeArrayDestroy(array);
    return Failed();
  }
  if (size > 0) std::memcpy(into, bytes, size);
  SafeArrayUnaccessData(array);
  data->vt = VT_ARRAY | VT_UI1;
  data->parray = array;
  return S_OK;
}

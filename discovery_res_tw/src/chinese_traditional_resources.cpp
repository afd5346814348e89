#include "chinese_traditional_resources.h"

#include "resources.h"

HRESULT CVlrDiscoveryChineseTraditionalResources::LoadResString(LONG id, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  // String ids are 16-bit; the platform's lookup would wrap a larger one onto another string.
  if (id < 0 || id > 0xFFFF) return S_OK;
  // The table is read in its Unicode form: through the ANSI code page (Windows-1252 here) every
  // Chinese character would be lost. The 512-character buffer keeps the usual limit of 511.
  WCHAR buffer[512];
  const int n = LoadStringW(_Module.GetModuleInstance(), static_cast<UINT>(id), buffer, 512);
  if (n <= 0) return S_OK;
  *text = SysAllocStringLen(buffer, static_cast<UINT>(n));
  return *text ? S_OK : E_OUTOFMEMORY;
}

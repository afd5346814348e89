/*
 * Moves values between a property page's controls and the page's variables, converting numbers to
 * text and wide strings to ANSI on the way. The save flag picks the direction; the number
 * exchanges write the caller's variable only after a successful conversion and otherwise go
 * through Refuse and answer false. The other functions fill lists and captions and show a COM
 * error description.
 */
#include "page_fields.h"

#include <cstring>

#include "controls.h"
#include "dialog.h"
#include "crt_printf.h"
#include "crt_strtod.h"
#include "view_errors.h"

namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

void Refuse(HWND dialog, int id) {
  MessageBeep(static_cast<UINT>(-1));
  SetFocus(GetDlgItem(dialog, id));
}

// The first call measures and the second fills. The length is passed explicitly, so no terminator
// is counted; an empty text gives length 0 and skips the second call.
std::string Ansi(const std::u16string& text) {
  const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

bool VlrParsePageDouble(const char* text, double* out) {
  const char* p = text;
  while (Blank(*p)) ++p;
  if (!*p) return false;
  const char* end = nullptr;
  const double value = crt_strtod(p, &end);
  // Nothing was converted if end did not move. "12.5 " passes this and the blank check below,
  // "12a" stops at the "a"; a refused text leaves *out unchanged.
  if (end == p) return false;
  const char* rest = end;
  while (Blank(*rest)) ++rest;
  if (*rest) return false;
  if (value == 0.0 && *p != '0') return false;
  *out = value;
  return true;
}

std::u16string VlrPageString(UINT id) {
  CComBSTR text;
  if (FAILED(vlr::win::LoadStringText(_Module.GetModuleInstance(), static_cast<LONG>(id), &text)) || !text)
    return {};
  return std::u16string(text.view());
}

bool VlrExchangeDouble(HWND dialog, int id, bool save, double& value) {
  if (!save) {
    // Fifteen digits show 0.1 as "0.1", where seventeen would give 0.10000000000000001. The
    // longest result, such as -1.23456789012345e-100, has 22 characters and fits the 32-byte
    // buffer used for reading back.
    const std::string text = crt_sprintf("%.*g", 15, value);
    if (SetDlgItemTextA(dialog, id, text.c_str())) return true;
    Refuse(dialog, id);
    return false;
  }
  char text[32] = {};
  GetDlgItemTextA(dialog, id, text, sizeof(text));
  double v = 0.0;
  if (!VlrParsePageDouble(text, &v)) {
    Refuse(dialog, id);
    return false;
  }
  value = v;
  return true;
}

bool VlrExchangeInt(HWND dialog, int id, bool save, LONG& value) {
  if (!save) {
    if (SetDlgItemInt(dialog, id, static_cast<UINT>(value), TRUE)) return true;
    Refuse(dialog, id);
    return false;
  }
  BOOL translated = FALSE;
  const LONG v = static_cast<LONG>(GetDlgItemInt(dialog, id, &translated, TRUE));
  // GetDlgItemInt answers 0 for a typed 0 and for a failure alike, so only this flag tells them
  // apart.
  if (!translated) {
    Refuse(dialog, id);
    return false;
  }
  value = v;
  return true;
}

bool VlrExchangeCheck(HWND dialog, int id, bool save, LONG& state) {
  if (save) {
    state = static_cast<LONG>(IsDlgButtonChecked(dialog, id));
    return true;
  }
  CheckDlgButton(dialog, id, state >= 0 && state <= 2 ? static_cast<UINT>(state) : 0);
  return true;
}

bool VlrExchangeListIndex(HWND dialog, int id, bool save, LONG& index) {
  HWND list = GetDlgItem(dialog, id);
  if (save) {
    // CB_GETCURSEL answers CB_ERR, which is -1, when nothing is selected; sending -1 with
    // CB_SETCURSEL clears the selection again.
    index = static_cast<LONG>(SendMessageW(list, CB_GETCURSEL, 0, 0));
    return true;
  }
  const LONG count = static_cast<LONG>(SendMessageW(list, CB_GETCOUNT, 0, 0));
  SendMessageW(list, CB_SETCURSEL, index >= 0 && index < count ? static_cast<WPARAM>(index) : static_cast<WPARAM>(-1), 0);
  return true;
}

HRESULT VlrFillPageList(HWND dialog, int id, const std::vector<std::u16string>& texts) {
  HWND list = GetDlgItem(dialog, id);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (const std::u16string& t : texts) {
    const std::string ansi = Ansi(t);
    SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ansi.c_str()));
  }
  return S_OK;
}

HRESULT VlrLoadPageLabels(HWND dialog, const std::vector<std::pair<LONG, int>>& table) {
  CComPtr<IVlrWaveformManager> manager;
  // COM must already be initialised on the calling thread.
  HRESULT hr = CoCreateInstance(CLSID_VlrWaveformManager, nullptr, CLSCTX_ALL, IID_IVlrWaveformManager,
                                reinterpret_cast<void**>(&manager));
  if (FAILED(hr)) return hr;
  CComPtr<IVlrResource> resource;
  hr = GetResourceObject(manager, CLSID_VlrResourceUS, &resource);
  if (FAILED(hr)) return hr;
  if (!resource) return E_FAIL;
  for (const auto& [stringId, controlId] : table) {
    CComBSTR text;
    if (FAILED(resource->LoadResString(stringId, &text)) || !text) continue;
    SetDlgItemTextA(dialog, controlId, Ansi(std::u16string(text.view())).c_str());
  }
  return S_OK;
}

void VlrShowPageErrorInfo(HWND dialog, IUnknown* object, REFIID iid) {
  CComPtr<ISupportErrorInfo> support = CComPtr<ISupportErrorInfo>::from(object);
  if (!support || support->InterfaceSupportsErrorInfo(iid) != S_OK) return;
  CComPtr<IErrorInfo> info;
  // GetErrorInfo takes the error object away from the thread, so this must run straight after the
  // failed call, and a second run shows nothing.
  if (GetErrorInfo(0, &info) != S_OK || !info) return;
  CComBSTR text;
  info->GetDescription(&text);
  const std::string ansi = Ansi(text ? std::u16string(text.view()) : std::u16string());
  MessageBoxA(dialog, ansi.c_str(), "", MB_OK);
}

/*
 * Turns form measurements in twips into dialog template items, and reaches the properties of a
 * selected object through IDispatch by name. A page first calls PageTemplate for its size and
 * font, then adds PageItem results to the item list. The property helpers raise every failed
 * HRESULT, so a caller at a COM boundary has to catch.
 */
#include "page_common.h"

#include "codepage.h"
#include "error_handler.h"
#include "gdi.h"

namespace vlr::genctl {

namespace {

// Twips to dialog units of the one dialog font: 15 twips to a pixel at 96 dpi.
SHORT HorizontalUnits(int twips) { return static_cast<SHORT>(MulDiv(twips, 4, 15 * VLR_DIALOG_BASE_X)); }
// A vertical dialog unit is an eighth of the font's base height, a horizontal one a quarter of its
// base width, hence 8 here and 4 above. The single MulDiv rounds only once, to the nearest unit.
SHORT VerticalUnits(int twips) { return static_cast<SHORT>(MulDiv(twips, 8, 15 * VLR_DIALOG_BASE_Y)); }

}  // namespace

// A null text becomes an empty title. Frames and labels get no WS_TABSTOP, so the Tab key passes
// over them; extraStyle is added to what the kind itself needs.
VlrDialogItem PageItem(ItemKind kind, DWORD id, int left, int top, int width, int height, const char16_t* text,
                       DWORD extraStyle) {
  VlrDialogItem item;
  item.id = id;
  item.x = HorizontalUnits(left);
  item.y = VerticalUnits(top);
  item.cx = HorizontalUnits(width);
  item.cy = VerticalUnits(height);
  item.title.name = text ? text : u"";
  item.style = WS_CHILD | WS_VISIBLE | extraStyle;
  switch (kind) {
    case ItemKind::CheckBox:
      item.windowClass.ordinal = VLR_DLG_BUTTON;
      item.style |= BS_AUTOCHECKBOX | WS_TABSTOP;
      break;
    case ItemKind::Frame:
      item.windowClass.ordinal = VLR_DLG_BUTTON;
      item.style |= BS_GROUPBOX;
      break;
    case ItemKind::Edit:
      item.windowClass.ordinal = VLR_DLG_EDIT;
      item.style |= WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
      break;
    case ItemKind::Button:
      item.windowClass.ordinal = VLR_DLG_BUTTON;
      item.style |= BS_PUSHBUTTON | WS_TABSTOP;
      break;
    case ItemKind::Label:
      item.windowClass.ordinal = VLR_DLG_STATIC;
      break;
  }
  return item;
}

void PageTemplate(VlrDialogTemplate* out, int width, int height) {
  // DS_SETFONT makes the point size and typeface below count, and DS_CONTROL lets the keyboard
  // move between the page's controls and those of the surrounding frame.
  out->style = DS_SETFONT | DS_CONTROL | WS_CHILD;
  out->cx = HorizontalUnits(width);
  out->cy = VerticalUnits(height);
  out->pointSize = 8;
  out->typeface = u"Arial";
}

CComVariant GetProperty(IUnknown* object, const char16_t* name) {
  CComPtr<IDispatch> dispatch = CComPtr<IDispatch>::from(object);
  if (!dispatch) ThrowIfFailed(E_NOINTERFACE);
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  // The name is looked up on each call, so no DISPID is kept that could belong to another object's
  // class.
  ThrowIfFailed(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
  DISPPARAMS none{};
  CComVariant result;
  ThrowIfFailed(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
  return result;
}

void PutProperty(IUnknown* object, const char16_t* name, const CComVariant& value) {
  CComPtr<IDispatch> dispatch = CComPtr<IDispatch>::from(object);
  if (!dispatch) ThrowIfFailed(E_NOINTERFACE);
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  ThrowIfFailed(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
  CComVariant arg(value);
  // Automation wants the new value of a property put as a named argument with this id; passed as a
  // plain positional one, the put can be refused.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &named, 1, 1};
  ThrowIfFailed(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr));
}

void SetItemText(HWND page, int id, const std::string& utf8) { SetDlgItemTextW(page, id, from_utf8(utf8).c_str()); }

std::string ItemText(HWND page, int id) {
  // Holds 1023 characters and the terminator; longer text is cut there. The returned count gives
  // the length, so an empty item yields an empty string.
  WCHAR buffer[1024] = {};
  const UINT n = GetDlgItemTextW(page, id, buffer, 1024);
  return to_utf8(std::u16string_view(buffer, n));
}

}  // namespace vlr::genctl

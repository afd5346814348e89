#pragma once
// What the three property pages share: their controls laid out in twips as the forms do, and
// the late-bound reads and writes of the first selected control's properties by name.
#include <string>

#include "atl.h"
#include "atl_proppage.h"
#include "controls.h"
#include "dialog.h"

namespace vlr::genctl {

enum class ItemKind { CheckBox, Frame, Edit, Button, Label };

// A template item at a twips position and size (the page's forms geometry).
VlrDialogItem PageItem(ItemKind kind, DWORD id, int left, int top, int width, int height, const char16_t* text,
                       DWORD extraStyle = 0);
// The page's own template, `width` by `height` twips.
void PageTemplate(VlrDialogTemplate* out, int width, int height);

// A property of the object read by name; failures are raised (vlr::forms::ErrorRaised).
CComVariant GetProperty(IUnknown* object, const char16_t* name);
void PutProperty(IUnknown* object, const char16_t* name, const CComVariant& value);

void SetItemText(HWND page, int id, const std::string& utf8);
std::string ItemText(HWND page, int id);

}  // namespace vlr::genctl

#pragma once
// What the library's property pages share: moving kept values in and out of their dialogs'
// fields, the number rule of their text fields, their captions from the resource object, and
// the control's own description of a refused write.
#include <string>
#include <utility>
#include <vector>

#include "VlrWaveformEditor_disp.h"
#include "atl.h"
#include "win.h"

// A text field's number: optional blanks, one decimal number, optional blanks, nothing else.
// Zero counts only when the number's first character is "0" (so "-0", "+0" and ".0" do not).
bool VlrParsePageDouble(const char* text, double* out);

// A text of the library's own string table; empty when it has none.
std::u16string VlrPageString(UINT id);

// Each exchange moves one kept value into its control (save false) or reads it back (save
// true). A text that does not convert beeps, takes the focus to its control and answers false.
bool VlrExchangeDouble(HWND dialog, int id, bool save, double& value);
bool VlrExchangeInt(HWND dialog, int id, bool save, LONG& value);
// Check states: 0 unchecked, 1 checked, 2 indeterminate; any other state shows unchecked.
bool VlrExchangeCheck(HWND dialog, int id, bool save, LONG& state);
// The selected index, -1 for none; an index outside the list shows no selection.
bool VlrExchangeListIndex(HWND dialog, int id, bool save, LONG& index);

inline LONG VlrCheckOf(VARIANT_BOOL b) { return b == VARIANT_TRUE ? 1 : 0; }
inline VARIANT_BOOL VlrBoolOf(LONG check) { return check == 1 ? VARIANT_TRUE : VARIANT_FALSE; }

// Empties the list and adds the texts in order.
HRESULT VlrFillPageList(HWND dialog, int id, const std::vector<std::u16string>& texts);

// Captions from the current resource object (the manager's, else the library's US-English one):
// each (string id, control id) whose text loads; the others keep their template captions.
HRESULT VlrLoadPageLabels(HWND dialog, const std::vector<std::pair<LONG, int>>& table);

// Shows the object's current error description in a box owned by the page, with an empty title
// and an OK button, when the object offers error information for iid.
void VlrShowPageErrorInfo(HWND dialog, IUnknown* object, REFIID iid);

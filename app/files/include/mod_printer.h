#pragma once
// The printer set-up dialog: the print dialog seeded from the forms run time's current printer,
// and the user's choice carried back into it (the chosen printer becomes the current one, with
// its copies, duplex mode, orientation and paper size).
#include "common_dialogs.h"
#include "printer.h"

namespace vlr::forms {
class Form;
}

namespace modPrinter {

// What the print preview asks for: no selection button, the set-up form, an information
// context, no network button.
inline constexpr LONG kPrinterSetupFlags = 2097732;

// Shows the dialog owned by `form` (null: no owner) with `flags`; `cancelled` says whether the
// user cancelled (or the dialog could not be shown). Reports nothing.
void ShowPrinterDialog(vlr::forms::Form* form, LONG flags, bool& cancelled);

// The blocks the dialog is seeded with, filled from `printer`: moveable, zero-filled global
// memory in the comdlg32 ANSI layouts. A device mode of 122 bytes (the device name padded with
// blanks or cut at 32; orientation, paper size, copies and duplex given) and device names of
// 108 bytes (the driver, device and port names each NUL-ended, padded with blanks and cut at
// 100 bytes). Null when the memory cannot be had; the caller frees them.
HGLOBAL MakeDevModeBlock(const vlr::forms::Printer& printer);
HGLOBAL MakeDevNamesBlock(const vlr::forms::Printer& printer);

}  // namespace modPrinter

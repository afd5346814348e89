#include "mod_printer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "form.h"
#include "gdi.h"
#include "global_memory.h"
#include "runtime.h"

namespace modPrinter {
namespace {

constexpr SIZE_T kDevModeBytes = 122;
constexpr SIZE_T kDevNamesBytes = 108;
constexpr SIZE_T kDevNamesHeader = 8;
constexpr SIZE_T kDevNamesText = kDevNamesBytes - kDevNamesHeader;
constexpr DWORD kGivenFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DUPLEX;  // 4355

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// A moveable zero-filled block holding `bytes`; null when it cannot be had.
HGLOBAL BlockOf(const void* bytes, SIZE_T size) {
  HGLOBAL block = GlobalAlloc(GHND, size);
  if (!block) return nullptr;
  void* p = GlobalLock(block);
  if (!p) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(p, bytes, size);
  GlobalUnlock(block);
  return block;
}

// The device mode the dialog handed back; false when it cannot be read.
bool ReadDevMode(HGLOBAL block, DEVMODEA* dm) {
  *dm = DEVMODEA{};
  const SIZE_T size = block ? GlobalSize(block) : 0;
  if (size < offsetof(DEVMODEA, dmFormName)) return false;
  const void* p = GlobalLock(block);
  if (!p) return false;
  std::memcpy(dm, p, std::min<SIZE_T>(size, sizeof *dm));
  GlobalUnlock(block);
  return true;
}

// The device name of the device-names block the dialog handed back, "" when it has none.
std::string ReadDeviceName(HGLOBAL block) {
  const SIZE_T size = block ? GlobalSize(block) : 0;
  if (size <= sizeof(DEVNAMES)) return {};
  const char* p = static_cast<const char*>(GlobalLock(block));
  if (!p) return {};
  DEVNAMES dn;
  std::memcpy(&dn, p, sizeof dn);
  std::string name;
  if (dn.wDeviceOffset < size) name.assign(p + dn.wDeviceOffset, strnlen(p + dn.wDeviceOffset, size - dn.wDeviceOffset));
  GlobalUnlock(block);
  return name;
}

template <class Set>
void Ignoring(Set set) {
  try {
    set();
  } catch (const vlr::forms::ErrorRaised&) {
  }
}

}  // namespace

HGLOBAL MakeDevModeBlock(const vlr::forms::Printer& printer) {
  unsigned char bytes[kDevModeBytes] = {};
  DEVMODEA dm{};
  const std::string device = printer.DeviceName();
  std::memset(dm.dmDeviceName, ' ', CCHDEVICENAME);
  std::memcpy(dm.dmDeviceName, device.data(), std::min<size_t>(device.size(), CCHDEVICENAME));
  dm.dmSize = kDevModeBytes;
  dm.dmFields = kGivenFields;
  dm.dmOrientation = static_cast<SHORT>(printer.Orientation());
  dm.dmPaperSize = static_cast<SHORT>(printer.PaperSize());
  dm.dmCopies = static_cast<SHORT>(printer.Copies());
  dm.dmDuplex = static_cast<SHORT>(printer.Duplex());  // 0 when the printer cannot tell
  // The fields up to the form name are the ANSI layout's; the 20 bytes after it stay zero.
  std::memcpy(bytes, &dm, offsetof(DEVMODEA, dmLogPixels));
  return BlockOf(bytes, sizeof bytes);
}

HGLOBAL MakeDevNamesBlock(const vlr::forms::Printer& printer) {
  const std::string driver = printer.DriverName(), device = printer.DeviceName(), port = printer.Port();
  std::string text = driver + '\0' + device + '\0' + port + '\0';
  text.resize(kDevNamesText, ' ');
  DEVNAMES dn;
  dn.wDriverOffset = kDevNamesHeader;
  dn.wDeviceOffset = static_cast<WORD>(dn.wDriverOffset + driver.size() + 1);
  dn.wOutputOffset = static_cast<WORD>(dn.wDeviceOffset + device.size() + 1);
  dn.wDefault = 0;
  unsigned char bytes[kDevNamesBytes];
  std::memcpy(bytes, &dn, kDevNamesHeader);
  std::memcpy(bytes + kDevNamesHeader, text.data(), kDevNamesText);
  return BlockOf(bytes, sizeof bytes);
}

void ShowPrinterDialog(vlr::forms::Form* form, LONG flags, bool& cancelled) {
  vlr::forms::Printer& printer = vlr::forms::ThePrinter();
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  pd.hwndOwner = form ? form->hWnd() : nullptr;
  pd.hDevMode = MakeDevModeBlock(printer);
  pd.hDevNames = MakeDevNamesBlock(printer);
  pd.Flags = static_cast<DWORD>(flags);

  const BOOL chosen = PrintDlgA(&pd);
  if (pd.hDC) DeleteDC(pd.hDC);  // the information context asked for is not used here
  if (!chosen) {
    cancelled = true;
    if (pd.hDevMode) GlobalFree(pd.hDevMode);
    if (pd.hDevNames) GlobalFree(pd.hDevNames);
    return;
  }
  DEVMODEA dm;
  const bool read = ReadDevMode(pd.hDevMode, &dm);
  // The device mode holds at most 32 characters of the name; the device names hold it whole.
  std::string name = ReadDeviceName(pd.hDevNames);
  if (name.empty() && read)
    name.assign(reinterpret_cast<const char*>(dm.dmDeviceName),
                strnlen(reinterpret_cast<const char*>(dm.dmDeviceName), CCHDEVICENAME));
  if (pd.hDevMode) GlobalFree(pd.hDevMode);
  if (pd.hDevNames) GlobalFree(pd.hDevNames);

  name = Upper(name);
  if (!name.empty() && name != Upper(printer.DeviceName())) {
    // Every match becomes current in turn: the last one stays.
    for (const vlr::forms::PrinterFacts& p : vlr::forms::Printers())
      if (Upper(p.device) == name) printer.SetPrinter(p.device);
  }
  if (read) {
    Ignoring([] { vlr::forms::DoEvents(); });
    Ignoring([&] { printer.SetCopies(dm.dmCopies); });
    Ignoring([&] { printer.SetDuplex(dm.dmDuplex); });
    Ignoring([&] { printer.SetOrientation(dm.dmOrientation); });
    Ignoring([&] { printer.SetPaperSize(dm.dmPaperSize); });
  }
  cancelled = false;
}

}  // namespace modPrinter

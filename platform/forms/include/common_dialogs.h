#pragma once
// The common dialogs: open and save, print, page set-up and colour. Each one is a request of
// the modal seam (modal.h): the default answerer shows a Qt dialog, tests answer it with a
// ScriptedDialogAnswerer. A cancelled dialog answers FALSE with CommDlgExtendedError() 0; a
// failure answers FALSE with the error's code.
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win.h"

// ---- Open and save
inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_SHOWHELP = 0x00000010;
inline constexpr DWORD OFN_NOVALIDATE = 0x00000100;
inline constexpr DWORD OFN_EXTENSIONDIFFERENT = 0x00000400;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
inline constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;
inline constexpr DWORD OFN_LONGNAMES = 0x00200000;

struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs of description and pattern, each NUL-ended, then one more NUL
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1-based; 0 uses the custom filter
  LPSTR lpstrFile;     // the initial name in, the chosen path out
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;  // the chosen name without its folder
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  LPCSTR lpTemplateName;
};
using OPENFILENAME = OPENFILENAMEA;

// ---- Print and page set-up
inline constexpr DWORD PD_ALLPAGES = 0x00000000;
inline constexpr DWORD PD_SELECTION = 0x00000001;
inline constexpr DWORD PD_PAGENUMS = 0x00000002;
inline constexpr DWORD PD_NOSELECTION = 0x00000004;
inline constexpr DWORD PD_NOPAGENUMS = 0x00000008;
inline constexpr DWORD PD_COLLATE = 0x00000010;
inline constexpr DWORD PD_PRINTTOFILE = 0x00000020;
inline constexpr DWORD PD_PRINTSETUP = 0x00000040;
inline constexpr DWORD PD_RETURNDC = 0x00000100;
inline constexpr DWORD PD_RETURNIC = 0x00000200;
inline constexpr DWORD PD_RETURNDEFAULT = 0x00000400;
inline constexpr DWORD PD_USEDEVMODECOPIES = 0x00040000;
inline constexpr DWORD PD_NONETWORKBUTTON = 0x00200000;

inline constexpr int CCHDEVICENAME = 32;
inline constexpr int CCHFORMNAME = 32;
inline constexpr DWORD DM_ORIENTATION = 0x00000001;
inline constexpr DWORD DM_PAPERSIZE = 0x00000002;
inline constexpr DWORD DM_COPIES = 0x00000100;
inline constexpr DWORD DM_DUPLEX = 0x00001000;
inline constexpr SHORT DMORIENT_PORTRAIT = 1;
inline constexpr SHORT DMORIENT_LANDSCAPE = 2;
inline constexpr SHORT DMPAPER_LETTER = 1;
inline constexpr SHORT DMPAPER_LEGAL = 5;
inline constexpr SHORT DMPAPER_A3 = 8;
inline constexpr SHORT DMPAPER_A4 = 9;
inline constexpr SHORT DMPAPER_A5 = 11;
inline constexpr SHORT DMDUP_SIMPLEX = 1;
inline constexpr SHORT DMDUP_VERTICAL = 2;
inline constexpr SHORT DMDUP_HORIZONTAL = 3;

// The printer-device fields of the device mode. A block as small as the fields up to
// dmFormName is read; the dialog writes blocks of sizeof(DEVMODEA).
struct DEVMODEA {
  BYTE dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  SHORT dmOrientation;
  SHORT dmPaperSize;
  SHORT dmPaperLength;
  SHORT dmPaperWidth;
  SHORT dmScale;
  SHORT dmCopies;
  SHORT dmDefaultSource;
  SHORT dmPrintQuality;
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  BYTE dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
};
// Offsets in characters from the start of the block to the NUL-ended names.
struct DEVNAMES {
  WORD wDriverOffset;
  WORD wDeviceOffset;
  WORD wOutputOffset;
  WORD wDefault;
};

struct PRINTDLGA {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;   // in and out: moveable blocks; null in makes the dialog allocate one
  HGLOBAL hDevNames;
  HDC hDC;            // out with PD_RETURNDC or PD_RETURNIC: the caller deletes it
  DWORD Flags;
  WORD nFromPage;
  WORD nToPage;
  WORD nMinPage;
  WORD nMaxPage;
  WORD nCopies;
  HINSTANCE hInstance;
  LPARAM lCustData;
  void* lpfnPrintHook;
  void* lpfnSetupHook;
  LPCSTR lpPrintTemplateName;
  LPCSTR lpSetupTemplateName;
  HGLOBAL hPrintTemplate;
  HGLOBAL hSetupTemplate;
};
using PRINTDLG = PRINTDLGA;

inline constexpr DWORD PSD_DEFAULTMINMARGINS = 0x00000000;
inline constexpr DWORD PSD_MINMARGINS = 0x00000001;
inline constexpr DWORD PSD_MARGINS = 0x00000002;
inline constexpr DWORD PSD_INTHOUSANDTHSOFINCHES = 0x00000004;
inline constexpr DWORD PSD_INHUNDREDTHSOFMILLIMETERS = 0x00000008;
inline constexpr DWORD PSD_DISABLEMARGINS = 0x00000010;
inline constexpr DWORD PSD_RETURNDEFAULT = 0x00000400;

struct PAGESETUPDLGA {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;
  HGLOBAL hDevNames;
  DWORD Flags;
  POINT ptPaperSize;  // out, in the units of the flags (thousandths of inches by default)
  RECT rtMinMargin;
  RECT rtMargin;      // in with PSD_MARGINS, always out
  HINSTANCE hInstance;
  LPARAM lCustData;
  void* lpfnPageSetupHook;
  void* lpfnPagePaintHook;
  LPCSTR lpPageSetupTemplateName;
  HGLOBAL hPageSetupTemplate;
};
using PAGESETUPDLG = PAGESETUPDLGA;

// ---- Colour
inline constexpr DWORD CC_RGBINIT = 0x00000001;
inline constexpr DWORD CC_FULLOPEN = 0x00000002;
inline constexpr DWORD CC_PREVENTFULLOPEN = 0x00000004;
inline constexpr DWORD CC_SHOWHELP = 0x00000008;
inline constexpr DWORD CC_SOLIDCOLOR = 0x00000080;
inline constexpr DWORD CC_ANYCOLOR = 0x00000100;

struct CHOOSECOLORA {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;   // the initial colour with CC_RGBINIT; the chosen one out
  COLORREF* lpCustColors;  // 16 custom colours, in and out
  DWORD Flags;
  LPARAM lCustData;
  void* lpfnHook;
  LPCSTR lpTemplateName;
};
using CHOOSECOLOR = CHOOSECOLORA;

// ---- Extended errors
inline constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF;
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD CDERR_MEMALLOCFAILURE = 0x0009;
inline constexpr DWORD CDERR_MEMLOCKFAILURE = 0x000A;
inline constexpr DWORD PDERR_NODEVICES = 0x1007;
inline constexpr DWORD PDERR_NODEFAULTPRN = 0x1008;
inline constexpr DWORD PDERR_PRINTERNOTFOUND = 0x100B;
inline constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

BOOL GetOpenFileNameA(OPENFILENAMEA* ofn);
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn);
BOOL PrintDlgA(PRINTDLGA* pd);
BOOL PageSetupDlgA(PAGESETUPDLGA* psd);
BOOL ChooseColorA(CHOOSECOLORA* cc);
inline BOOL GetOpenFileName(OPENFILENAMEA* ofn) { return GetOpenFileNameA(ofn); }
inline BOOL GetSaveFileName(OPENFILENAMEA* ofn) { return GetSaveFileNameA(ofn); }
inline BOOL PrintDlg(PRINTDLGA* pd) { return PrintDlgA(pd); }
inline BOOL PageSetupDlg(PAGESETUPDLGA* psd) { return PageSetupDlgA(psd); }
inline BOOL ChooseColor(CHOOSECOLORA* cc) { return ChooseColorA(cc); }
// The last common dialog's error on this thread: 0 after a cancel or a success.
DWORD CommDlgExtendedError();

namespace vlr::forms {

// The common dialogs' kinds of modal request, after the window layer's own.
inline constexpr win::ModalKind kOpenFileDialog = win::ModalKind::FileOpen;
inline constexpr win::ModalKind kSaveFileDialog = win::ModalKind::FileSave;
inline constexpr win::ModalKind kPrintDialog = win::ModalKind::Print;
inline constexpr win::ModalKind kPageSetupDialog = win::ModalKind::PageSetup;
inline constexpr win::ModalKind kColorDialog = win::ModalKind::Color;

// An answer: IDOK with the request's answer fields filled, or IDCANCEL. 0 is no answer at all.
struct FileDialogRequest : win::ModalRequest {
  explicit FileDialogRequest(win::ModalKind k) : ModalRequest(k) {}
  std::string title;  // UTF-8, as everything here
  std::vector<std::pair<std::string, std::string>> filters;  // description, patterns ("*.a;*.b")
  DWORD filter_index = 1;  // 1-based
  std::string initial_file;
  std::string initial_dir;
  std::string default_ext;  // without the dot
  DWORD flags = 0;
  // The answer.
  std::string file;          // the chosen path
  DWORD chosen_filter = 0;   // 0: the filter shown stays
  bool read_only = false;    // the read-only box, shown without OFN_HIDEREADONLY
};

struct PrinterFacts {
  std::string device;  // the printer's name
  std::string driver;
  std::string port;
  SHORT orientation = DMORIENT_PORTRAIT;
  SHORT paper_size = DMPAPER_LETTER;
  SHORT copies = 1;
  SHORT duplex = 0;  // 0 when the printer cannot tell
};

struct PrintDialogRequest : win::ModalRequest {
  explicit PrintDialogRequest(win::ModalKind k = kPrintDialog) : ModalRequest(k) {}
  DWORD flags = 0;
  std::vector<std::string> printers;  // the installed ones, as the dialog lists them
  PrinterFacts printer;               // in: the seed; out: the choice
  WORD from_page = 0, to_page = 0, min_page = 0, max_page = 0;
  // Page set-up only: margins in thousandths of an inch.
  RECT margins{};
};

struct ColorDialogRequest : win::ModalRequest {
  ColorDialogRequest() : ModalRequest(kColorDialog) {}
  DWORD flags = 0;
  COLORREF color = 0;  // in and out
  std::vector<COLORREF> custom;  // 16, in and out
};

// An answerer for tests: every request is kept (file, print and colour requests as copies of
// their records, message boxes in `boxes`) and answered by the next scripted step. A request
// with no step left is a fault of the test: the process stops at once, naming the request.
class ScriptedDialogAnswerer : public win::ModalAnswerer {
 public:
  using Step = std::function<LONG_PTR(win::ModalRequest&)>;
  void Then(Step step) { steps_.push_back(std::move(step)); }
  // Common steps.
  void ThenChooseFile(std::string path, DWORD filter = 0);
  void ThenCancel();
  void ThenButton(int id);  // a message box's button
  LONG_PTR Answer(win::ModalRequest& request) override;
  size_t pending() const { return steps_.size(); }

  std::vector<win::ModalKind> kinds;  // every request, in order
  std::vector<FileDialogRequest> files;
  std::vector<PrintDialogRequest> prints;
  std::vector<ColorDialogRequest> colors;
  std::vector<win::MessageBoxRequest> boxes;

 private:
  std::deque<Step> steps_;
};

// A filter list in the forms' "description|pattern|description|pattern" form, in the dialogs'
// form: each part NUL-ended, one more NUL at the end.
std::string FilterForDialog(std::string_view bars);

// One entry of a filter list as the desktop's file dialog takes it: the description, then the
// patterns in parentheses, which that dialog filters by. A description that already ends with its
// own patterns shows them once.
std::string DesktopNameFilter(const std::string& description, const std::string& patterns);

// The installed printers as the dialogs and the printer object see them; see printer.h.
std::vector<PrinterFacts> InstalledPrinters();

}  // namespace vlr::forms

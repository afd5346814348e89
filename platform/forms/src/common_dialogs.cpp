// The common dialogs over the modal seam.
#include "common_dialogs.h"

#include <unistd.h>

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "forms_internal.h"

namespace fs = std::filesystem;
using vlr::win::ModalKind;
using vlr::win::ModalRequest;

namespace vlr::forms {
namespace {

// Last error of the calling thread. The entry points reset it to 0 first, so FALSE together with 0
// means the dialog was not accepted, while another value names a failure.
thread_local DWORD g_error = 0;

BOOL Fail(DWORD code) {
  g_error = code;
  return FALSE;
}

const char* KindName(ModalKind k) {
  if (k == ModalKind::MessageBox) return "message box";
  if (k == kOpenFileDialog) return "Open";
  if (k == kSaveFileDialog) return "Save As";
  if (k == kPrintDialog) return "Print";
  if (k == kPageSetupDialog) return "Page Setup";
  if (k == kColorDialog) return "Color";
  return "modal";
}

// Ends the process, since going on would mean inventing an answer for the user.
[[noreturn]] void Unanswered(const ModalRequest& r, const char* why) {
  std::fprintf(stderr, "forms: the %s dialog was not answered: %s\n", KindName(r.kind), why);
  std::fflush(stderr);
  std::abort();
}

QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
std::string U(const QString& s) { return s.toUtf8().toStdString(); }

// The desktop's own dialogs.
LONG_PTR ShowWithQt(ModalRequest& r) {
  EnsureQtApplication();
  QWidget* owner = r.owner ? VlrWidgetFromWindow(r.owner) : nullptr;
  // The kind alone decides which class the request is cast to, so a kind must travel in its
  // matching request class.
  if (r.kind == kOpenFileDialog || r.kind == kSaveFileDialog) {
    auto& f = static_cast<FileDialogRequest&>(r);
    QFileDialog d(owner, Q(f.title), Q(f.initial_dir), {});
    QStringList filters;
    for (const auto& [desc, pattern] : f.filters) filters << Q(DesktopNameFilter(desc, pattern));
    d.setNameFilters(filters);
    // filter_index counts from 1: with three filters, 2 picks filters[1]. With 0 or a number past
    // the end, the dialog keeps its own initial choice.
    if (f.filter_index >= 1 && f.filter_index <= static_cast<DWORD>(filters.size()))
      d.selectNameFilter(filters[static_cast<int>(f.filter_index) - 1]);
    d.setAcceptMode(r.kind == kSaveFileDialog ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Existence and overwrite are checked by the caller, as the platform's dialog does it.
    d.setOption(QFileDialog::DontConfirmOverwrite);
    if (!f.initial_file.empty()) d.selectFile(Q(f.initial_file));
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return IDCANCEL;
    f.file = U(d.selectedFiles().front());
    // indexOf gives -1 for an unknown filter, so the result is then 0, which FileDialog takes as
    // no choice.
    f.chosen_filter = static_cast<DWORD>(filters.indexOf(d.selectedNameFilter()) + 1);
    return IDOK;
  }
  if (r.kind == kPrintDialog || r.kind == kPageSetupDialog) {
    auto& p = static_cast<PrintDialogRequest&>(r);
    // The printer object carries the values: they go in from the request, the dialog edits them,
    // and they are copied back only when accepted. After a cancel the request is as before.
    QPrinter printer;
    printer.setPrinterName(Q(p.printer.device));
    printer.setPageOrientation(p.printer.orientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape
                                                                            : QPageLayout::Portrait);
    printer.setCopyCount(p.printer.copies);
    int result;
    if (r.kind == kPrintDialog) {
      QPrintDialog d(&printer, owner);
      result = d.exec();
    } else {
      QPageSetupDialog d(&printer, owner);
      result = d.exec();
    }
    if (result != QDialog::Accepted) return IDCANCEL;
    p.printer.device = U(printer.printerName());
    p.printer.orientation = printer.pageLayout().orientation() == QPageLayout::Landscape
                                ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    p.printer.copies = static_cast<SHORT>(printer.copyCount());
    return IDOK;
  }
  if (r.kind == kColorDialog) {
    auto& c = static_cast<ColorDialogRequest&>(r);
    const QColor chosen = QColorDialog::getColor(
        QColor(GetRValue(c.color), GetGValue(c.color), GetBValue(c.color)), owner);
    // getColor returns an invalid colour when the user cancels.
    if (!chosen.isValid()) return IDCANCEL;
    c.color = RGB(static_cast<BYTE>(chosen.red()), static_cast<BYTE>(chosen.green()),
                  static_cast<BYTE>(chosen.blue()));
    return IDOK;
  }
  // Reached by a kind that has no Qt dialog here. The callers of Ask go on only with IDOK, so they
  // treat 0 like a cancel.
  return 0;
}

// IDOK or IDCANCEL from whoever answers modal requests.
LONG_PTR Ask(ModalRequest& r) {
  auto answerer = win::GetModalAnswerer();
  LONG_PTR answer;
  // An installed answerer takes precedence over the desktop. A 0 from it counts as no answer and
  // stops the program, so it cannot pass for a cancel.
  if (answerer) {
    answer = answerer->Answer(r);
    if (answer == 0) Unanswered(r, "the installed answerer gave no answer");
  } else {
    // Nobody could press a button on an offscreen desktop: stop instead of waiting forever.
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (qpa && std::strcmp(qpa, "offscreen") == 0) Unanswered(r, "no answerer is installed");
    answer = ShowWithQt(r);
  }
  return answer;
}

// Splits the platform's filter block, which is pairs of NUL-terminated strings closed by an empty
// one. Text, NUL, *.txt, NUL, NUL gives the single pair Text and *.txt. The closing empty string
// is the loop's only bound, so the caller must supply it. A null pointer gives an empty list.
std::vector<std::pair<std::string, std::string>> ParseFilter(LPCSTR f) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!f) return out;
  while (*f) {
    std::string desc = f;
    f += desc.size() + 1;
    // Stepping over this empty string could read beyond the end of the block.
    if (!*f) {  // a description without a pattern ends the list
      out.emplace_back(std::move(desc), "");
      break;
    }
    std::string pattern = f;
    f += pattern.size() + 1;
    out.emplace_back(std::move(desc), std::move(pattern));
  }
  return out;
}

std::string Slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// The result matters only for Yes/No boxes; with a lone OK button it is false.
bool Warn(HWND owner, const std::string& text, const std::string& caption, UINT style) {
  return MessageBoxA(owner, text.c_str(), caption.c_str(), style) == IDYES;
}

bool SameText(std::string a, std::string b) {
  auto lower = [](std::string s) {
    // tolower is undefined for negative values other than EOF, hence the cast for bytes above 127.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  return lower(std::move(a)) == lower(std::move(b));
}

// Shared body of the open and save calls. It checks the structure, turns it into a request, asks
// until the answer passes the checks, and only then writes results back, so a cancel leaves the
// caller's structure untouched.
BOOL FileDialog(OPENFILENAMEA* ofn, bool save) {
  g_error = 0;
  if (!ofn) return Fail(CDERR_INITIALIZATION);
  if (ofn->lStructSize != sizeof(OPENFILENAMEA)) return Fail(CDERR_STRUCTSIZE);
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) return Fail(CDERR_INITIALIZATION);
  FileDialogRequest r(save ? kSaveFileDialog : kOpenFileDialog);
  r.owner = ofn->hwndOwner;
  r.title = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
  r.filters = ParseFilter(ofn->lpstrFilter);
  r.filter_index = ofn->nFilterIndex;
  // Bounded by nMaxFile, because the buffer may hold no terminator.
  r.initial_file = std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
  r.initial_dir = ofn->lpstrInitialDir ? Slashes(ofn->lpstrInitialDir) : "";
  r.default_ext = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
  r.flags = ofn->Flags;
  const bool must_exist = (ofn->Flags & OFN_FILEMUSTEXIST) != 0;
  // A file that must exist needs an existing folder too.
  const bool path_must_exist = must_exist || (ofn->Flags & OFN_PATHMUSTEXIST) != 0;

  std::string path;
  // A failed check shows a box and asks again with the same request. The answer fields are cleared
  // so that nothing is left over from the last pass. A scripted answerer needs one more step for
  // each repeat.
  for (;;) {
    r.file.clear();
    r.chosen_filter = 0;
    if (Ask(r) != IDOK) return FALSE;  // cancelled: no error
    path = Slashes(r.file);
    // An empty answer or one ending in a slash names no file, and it ends the call instead of
    // asking again.
    if (path.empty() || path.back() == '/') return Fail(FNERR_INVALIDFILENAME);
    fs::path p(path);
    // With /home/docs as initial folder and txt as default extension, the answer notes becomes
    // /home/docs/notes.txt. Without an initial folder the current one is used. A name that has an
    // extension, such as notes.md, keeps it.
    if (p.is_relative()) p = (r.initial_dir.empty() ? fs::current_path() : fs::path(r.initial_dir)) / p;
    if (!p.has_extension() && !r.default_ext.empty()) p += "." + r.default_ext;
    // Works on the text alone: . and .. are folded without following links on disk.
    path = p.lexically_normal().string();
    const std::string name = p.filename().string();
    std::error_code ec;
    // The error_code overloads do not throw on a file system error; here such an error counts as a
    // missing folder.
    if (path_must_exist && !fs::is_directory(p.parent_path(), ec)) {
      Warn(r.owner, path + "\nPath does not exist.\nCheck the path and try again.", r.title,
           MB_OK | MB_ICONEXCLAMATION);
      continue;
    }
    if (must_exist && !fs::is_regular_file(p, ec)) {
      Warn(r.owner, name + "\nFile not found.\nCheck the file name and try again.", r.title,
           MB_OK | MB_ICONEXCLAMATION);
      continue;
    }
    // Answering No brings the dialog back rather than cancelling the call.
    if (save && (ofn->Flags & OFN_OVERWRITEPROMPT) && fs::exists(p, ec) &&
        !Warn(r.owner, name + " already exists.\nDo you want to replace it?", r.title,
              MB_YESNO | MB_ICONEXCLAMATION))
      continue;
    break;
  }
  if (path.size() + 1 > ofn->nMaxFile) {
    // The size needed goes into the buffer's first two bytes.
    if (ofn->nMaxFile >= 2) {
      // A path of 300 characters needs 301 bytes with its terminator. Sizes above 65535 are capped
      // to fit the WORD.
      const WORD need = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
      std::memcpy(ofn->lpstrFile, &need, sizeof need);
    }
    return Fail(FNERR_BUFFERTOOSMALL);
  }
  std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
  const size_t slash = path.rfind('/');
  const size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  // The dot counts only inside the file name. In /a.b/file the last dot is at 2 and the name
  // starts at 5, so there is no extension.
  const bool has_ext = dot != std::string::npos && dot >= name_at;
  // For /home/docs/notes.txt the name starts at 11 and the extension at 17. Without an extension
  // the second offset points at the terminator.
  ofn->nFileOffset = static_cast<WORD>(name_at);
  ofn->nFileExtension = static_cast<WORD>(has_ext ? dot + 1 : path.size());
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    const std::string title = path.substr(name_at);
    // A long title is cut so that the terminator still fits.
    const size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
    std::memcpy(ofn->lpstrFileTitle, title.data(), n);
    ofn->lpstrFileTitle[n] = '\0';
  }
  if (r.chosen_filter != 0) ofn->nFilterIndex = r.chosen_filter;
  // When the read-only box is hidden, the caller's OFN_READONLY bit is left as it came.
  if (!(ofn->Flags & OFN_HIDEREADONLY)) {
    ofn->Flags = r.read_only ? (ofn->Flags | OFN_READONLY) : (ofn->Flags & ~OFN_READONLY);
  }
  const std::string ext = has_ext ? path.substr(dot + 1) : "";
  // Case is ignored, so TXT matches txt. Without a default extension the flag is cleared.
  if (!r.default_ext.empty() && !SameText(ext, r.default_ext))
    ofn->Flags |= OFN_EXTENSIONDIFFERENT;
  else
    ofn->Flags &= ~OFN_EXTENSIONDIFFERENT;
  // Unless the caller forbids it, the chosen folder becomes the current folder of the whole
  // process, and later relative paths resolve there. A failure to change is ignored and the call
  // still succeeds.
  if (!(ofn->Flags & OFN_NOCHANGEDIR)) {
    std::error_code ec;
    fs::current_path(fs::path(path).parent_path(), ec);
  }
  return TRUE;
}

// ---- Device mode and device names blocks

constexpr size_t kDevModeReadable = offsetof(DEVMODEA, dmLogPixels);

// Writes to f only what the blocks provide. A null or too short block leaves its fields alone,
// which lets Seed tell requested values from unset ones. The names block is read first, so its
// device name wins over the one in the mode block.
void ReadBlocks(HGLOBAL mode, HGLOBAL names, PrinterFacts* f) {
  if (names && GlobalSize(names) > sizeof(DEVNAMES)) {
    const size_t size = GlobalSize(names);
    if (auto* p = static_cast<const char*>(GlobalLock(names))) {
      DEVNAMES dn;
      std::memcpy(&dn, p, sizeof dn);
      // The offsets come from the block itself, so they are checked against its size, and a string
      // without a terminator stops at the block's end.
      auto at = [&](WORD off) { return off < size ? std::string(p + off, strnlen(p + off, size - off)) : ""; };
      f->driver = at(dn.wDriverOffset);
      f->device = at(dn.wDeviceOffset);
      f->port = at(dn.wOutputOffset);
      GlobalUnlock(names);
    }
  }
  // A block shorter than a full DEVMODEA is accepted if it reaches dmLogPixels, since the fields
  // read here lie before that.
  if (mode && GlobalSize(mode) >= kDevModeReadable) {
    if (auto* p = static_cast<const BYTE*>(GlobalLock(mode))) {
      DEVMODEA dm{};
      std::memcpy(&dm, p, std::min(GlobalSize(mode), sizeof dm));
      if (f->device.empty())
        f->device = std::string(reinterpret_cast<const char*>(dm.dmDeviceName),
                                strnlen(reinterpret_cast<const char*>(dm.dmDeviceName), CCHDEVICENAME));
      // dmFields tells which members hold a value; the others must not override anything.
      if (dm.dmFields & DM_ORIENTATION) f->orientation = dm.dmOrientation;
      if (dm.dmFields & DM_PAPERSIZE) f->paper_size = dm.dmPaperSize;
      if (dm.dmFields & DM_COPIES) f->copies = dm.dmCopies;
      if (dm.dmFields & DM_DUPLEX) f->duplex = dm.dmDuplex;
      GlobalUnlock(mode);
    }
  }
}

// Fresh blocks for the facts; the old ones are freed.
bool WriteBlocks(const PrinterFacts& f, HGLOBAL* mode, HGLOBAL* names) {
  DEVMODEA dm{};
  // A long device name is cut to the field. The names block carries it whole, and ReadBlocks
  // prefers that one.
  std::strncpy(reinterpret_cast<char*>(dm.dmDeviceName), f.device.c_str(), CCHDEVICENAME);
  dm.dmSpecVersion = 0x0401;
  dm.dmSize = sizeof(DEVMODEA);
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DUPLEX;
  dm.dmOrientation = f.orientation;
  dm.dmPaperSize = f.paper_size;
  dm.dmCopies = f.copies;
  dm.dmDuplex = f.duplex;
  std::string text = f.driver + '\0' + f.device + '\0' + f.port + '\0';
  DEVNAMES dn;
  // The three strings follow the structure directly, each with its terminator. With a DEVNAMES of
  // 8 bytes, driver drv and device Office, the driver sits at 8, the device at 12 and the port at
  // 19.
  dn.wDriverOffset = sizeof(DEVNAMES);
  dn.wDeviceOffset = static_cast<WORD>(dn.wDriverOffset + f.driver.size() + 1);
  dn.wOutputOffset = static_cast<WORD>(dn.wDeviceOffset + f.device.size() + 1);
  dn.wDefault = 0;
  HGLOBAL m = GlobalAlloc(GHND, sizeof dm);
  HGLOBAL n = GlobalAlloc(GHND, sizeof dn + text.size());
  void* pm = m ? GlobalLock(m) : nullptr;
  void* pn = n ? GlobalLock(n) : nullptr;
  // Both new blocks must be ready before the old ones are freed, so a failure leaves the caller's
  // handles as they were.
  if (!pm || !pn) {
    if (m) GlobalFree(m);
    if (n) GlobalFree(n);
    return false;
  }
  std::memcpy(pm, &dm, sizeof dm);
  std::memcpy(pn, &dn, sizeof dn);
  std::memcpy(static_cast<char*>(pn) + sizeof dn, text.data(), text.size());
  GlobalUnlock(m);
  GlobalUnlock(n);
  if (*mode) GlobalFree(*mode);
  if (*names) GlobalFree(*names);
  *mode = m;
  *names = n;
  return true;
}

// Seeds a print or page set-up request; false with the error set when it cannot.
bool Seed(HGLOBAL mode, HGLOBAL names, PrintDialogRequest* r) {
  const auto installed = InstalledPrinters();
  if (installed.empty()) {
    g_error = PDERR_NODEFAULTPRN;
    return false;
  }
  // The names travel with the request, and the entry points later check the answer against them.
  for (const auto& p : installed) r->printers.push_back(p.device);
  PrinterFacts asked;
  // These values stand for not asked: 0 for the first three and -1 for duplex, matching the tests
  // at the end that decide what replaces the printer's own setting.
  asked.orientation = 0;
  asked.paper_size = 0;
  asked.copies = 0;
  asked.duplex = -1;
  ReadBlocks(mode, names, &asked);
  // With no device named, the first installed printer serves as the default. A named one that is
  // not installed is an error, not a reason to fall back.
  const PrinterFacts* base = &installed.front();
  if (!asked.device.empty()) {
    auto it = std::find_if(installed.begin(), installed.end(),
                           [&](const PrinterFacts& p) { return p.device == asked.device; });
    if (it == installed.end()) {
      g_error = PDERR_PRINTERNOTFOUND;
      return false;
    }
    base = &*it;
  }
  // The printer's own settings come first, then only what was asked for. A mode block that sets
  // landscape alone changes the orientation and keeps paper, copies and duplex.
  r->printer = *base;
  if (asked.orientation) r->printer.orientation = asked.orientation;
  if (asked.paper_size) r->printer.paper_size = asked.paper_size;
  if (asked.copies) r->printer.copies = asked.copies;
  if (asked.duplex >= 0) r->printer.duplex = asked.duplex;
  return true;
}

// Filled in after the answer: the chosen printer's driver and port stay its own.
void CompleteChoice(PrintDialogRequest* r) {
  // An answer may change just the device name, which would leave the driver and port of the seeded
  // printer in place.
  for (const auto& p : InstalledPrinters())
    if (p.device == r->printer.device) {
      r->printer.driver = p.driver;
      r->printer.port = p.port;
    }
}

}  // namespace

// Builds a Qt name filter, where the patterns stand in parentheses at the end, separated by
// spaces: Text with *.txt;*.log becomes Text (*.txt *.log).
std::string DesktopNameFilter(const std::string& description, const std::string& patterns) {
  QString p = Q(patterns);
  p.replace(';', ' ');
  p = p.simplified();
  QString d = Q(description).trimmed();
  const qsizetype open = d.lastIndexOf('(');
  // The description may already show its patterns. If it reads Text (*.txt;*.log) and they are the
  // same ones, that part is replaced instead of being repeated. Separators and spaces are evened
  // out before comparing.
  if (open >= 0 && d.endsWith(')')) {
    QString shown = d.mid(open + 1, d.size() - open - 2);
    shown.replace(';', ' ');
    shown.replace(',', ' ');
    if (shown.simplified() == p) return U(d.left(open) + "(" + p + ")");
  }
  return U(d + " (" + p + ")");
}

// Turns a bar-separated filter into the block ParseFilter reads: Text|*.txt becomes Text, NUL,
// *.txt, NUL, NUL. Empty input gives a single NUL, which reads as no filters. The NULs are part of
// the string, so copying it as a plain C string would lose all after the first.
std::string FilterForDialog(std::string_view bars) {
  std::string out(bars);
  std::replace(out.begin(), out.end(), '|', '\0');
  out += '\0';
  if (!bars.empty()) out += '\0';
  return out;
}

void ScriptedDialogAnswerer::ThenChooseFile(std::string path, DWORD filter) {
  // The step runs later, when the dialog comes up, so it holds its own copy of the path. The kind
  // is checked before the cast, and a dialog out of turn stops the program.
  Then([path = std::move(path), filter](ModalRequest& r) -> LONG_PTR {
    if (r.kind != kOpenFileDialog && r.kind != kSaveFileDialog)
      Unanswered(r, "the script expected an Open or Save As dialog here");
    auto& f = static_cast<FileDialogRequest&>(r);
    f.file = path;
    // A filter of 0 leaves the caller's nFilterIndex unchanged.
    f.chosen_filter = filter;
    return IDOK;
  });
}

void ScriptedDialogAnswerer::ThenCancel() {
  // Accepts a request of whatever kind, so it does not notice a dialog that comes out of turn.
  Then([](ModalRequest&) -> LONG_PTR { return IDCANCEL; });
}

void ScriptedDialogAnswerer::ThenButton(int id) {
  Then([id](ModalRequest& r) -> LONG_PTR {
    if (r.kind != ModalKind::MessageBox) Unanswered(r, "the script expected a message box here");
    return id;
  });
}

LONG_PTR ScriptedDialogAnswerer::Answer(ModalRequest& request) {
  kinds.push_back(request.kind);
  if (steps_.empty()) Unanswered(request, "the test scripted no answer for it");
  // The step leaves the queue before it runs, so a dialog opened from inside it gets the next
  // step.
  Step step = std::move(steps_.front());
  steps_.pop_front();
  const LONG_PTR answer = step(request);
  // Kept after the step, so a record shows what was answered too.
  if (request.kind == kOpenFileDialog || request.kind == kSaveFileDialog)
    files.push_back(static_cast<FileDialogRequest&>(request));
  else if (request.kind == kPrintDialog || request.kind == kPageSetupDialog)
    prints.push_back(static_cast<PrintDialogRequest&>(request));
  else if (request.kind == kColorDialog)
    colors.push_back(static_cast<ColorDialogRequest&>(request));
  else if (request.kind == ModalKind::MessageBox)
    boxes.push_back(static_cast<win::MessageBoxRequest&>(request));
  return answer;
}

}  // namespace vlr::forms

using namespace vlr::forms;

BOOL GetOpenFileNameA(OPENFILENAMEA* ofn) { return FileDialog(ofn, false); }
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn) { return FileDialog(ofn, true); }
// Reading does not reset the code; the next dialog call on this thread does.
DWORD CommDlgExtendedError() { return g_error; }

BOOL PrintDlgA(PRINTDLGA* pd) {
  g_error = 0;
  if (!pd) return Fail(CDERR_INITIALIZATION);
  if (pd->lStructSize != sizeof(PRINTDLGA)) return Fail(CDERR_STRUCTSIZE);
  PrintDialogRequest r;
  r.owner = pd->hwndOwner;
  r.flags = pd->Flags;
  r.from_page = pd->nFromPage;
  r.to_page = pd->nToPage;
  r.min_page = pd->nMinPage;
  r.max_page = pd->nMaxPage;
  if (!Seed(pd->hDevMode, pd->hDevNames, &r)) return FALSE;
  // nCopies counts only when there is no mode block; with one, the value settled by Seed stands.
  if (pd->nCopies > 0 && !pd->hDevMode) r.printer.copies = static_cast<SHORT>(pd->nCopies);
  // With PD_RETURNDEFAULT nobody is asked. The seeded printer goes back as it is, with its driver
  // and port already right.
  if (!(pd->Flags & PD_RETURNDEFAULT)) {
    if (Ask(r) != IDOK) return FALSE;
    // An answer may hold a name that was not offered, so it is checked before CompleteChoice looks
    // it up.
    if (std::find(r.printers.begin(), r.printers.end(), r.printer.device) == r.printers.end())
      return Fail(PDERR_PRINTERNOTFOUND);
    CompleteChoice(&r);
  }
  // On success the old handles have been freed and replaced, so copies of them kept elsewhere are
  // no longer valid.
  if (!WriteBlocks(r.printer, &pd->hDevMode, &pd->hDevNames)) return Fail(CDERR_MEMALLOCFAILURE);
  pd->nCopies = static_cast<WORD>(r.printer.copies);
  pd->nFromPage = r.from_page;
  pd->nToPage = r.to_page;
  if (pd->Flags & (PD_RETURNDC | PD_RETURNIC)) pd->hDC = CreatePrinterDCFor(r.printer);
  return TRUE;
}

BOOL PageSetupDlgA(PAGESETUPDLGA* psd) {
  g_error = 0;
  if (!psd) return Fail(CDERR_INITIALIZATION);
  if (psd->lStructSize != sizeof(PAGESETUPDLGA)) return Fail(CDERR_STRUCTSIZE);
  const bool mm = (psd->Flags & PSD_INHUNDREDTHSOFMILLIMETERS) != 0;
  // Margins travel in thousandths of an inch inside; an inch is the default margin.
  auto in = [&](LONG v) { return mm ? static_cast<LONG>(std::lround(v * 1000.0 / 2540.0)) : v; };
  // 2540 hundredths of a millimetre make 1000 thousandths of an inch, so 1270 comes in as 500 and
  // 500 goes out as 1270. Without the flag the values pass unchanged.
  auto out = [&](LONG v) { return mm ? static_cast<LONG>(std::lround(v * 2540.0 / 1000.0)) : v; };
  PrintDialogRequest r(kPageSetupDialog);
  r.owner = psd->hwndOwner;
  r.flags = psd->Flags;
  if (!Seed(psd->hDevMode, psd->hDevNames, &r)) return FALSE;
  // The defaults are already in the inner unit and skip the conversion; a caller working in
  // millimetres gets 2540 back for them.
  r.margins = (psd->Flags & PSD_MARGINS)
                  ? RECT{in(psd->rtMargin.left), in(psd->rtMargin.top), in(psd->rtMargin.right),
                         in(psd->rtMargin.bottom)}
                  : RECT{1000, 1000, 1000, 1000};
  if (!(psd->Flags & PSD_RETURNDEFAULT)) {
    if (Ask(r) != IDOK) return FALSE;
    if (std::find(r.printers.begin(), r.printers.end(), r.printer.device) == r.printers.end())
      return Fail(PDERR_PRINTERNOTFOUND);
    CompleteChoice(&r);
  }
  if (!WriteBlocks(r.printer, &psd->hDevMode, &psd->hDevNames)) return Fail(CDERR_MEMALLOCFAILURE);
  // The unit is passed along here, so the paper size does not go through the margin conversion.
  const SIZE paper = PaperThousandths(r.printer.paper_size, r.printer.orientation, mm);
  psd->ptPaperSize = POINT{paper.cx, paper.cy};
  psd->rtMargin = RECT{out(r.margins.left), out(r.margins.top), out(r.margins.right),
                       out(r.margins.bottom)};
  return TRUE;
}

BOOL ChooseColorA(CHOOSECOLORA* cc) {
  g_error = 0;
  if (!cc) return Fail(CDERR_INITIALIZATION);
  if (cc->lStructSize != sizeof(CHOOSECOLORA)) return Fail(CDERR_STRUCTSIZE);
  // The caller must supply an array of 16 colours. It is read for the request and written back
  // only after IDOK.
  if (!cc->lpCustColors) return Fail(CDERR_INITIALIZATION);
  ColorDialogRequest r;
  r.owner = cc->hwndOwner;
  r.flags = cc->Flags;
  // Without CC_RGBINIT the dialog starts on black and rgbResult is not read.
  r.color = (cc->Flags & CC_RGBINIT) ? cc->rgbResult : RGB(0, 0, 0);
  r.custom.assign(cc->lpCustColors, cc->lpCustColors + 16);
  if (Ask(r) != IDOK) return FALSE;
  // Keeps the three colour bytes and clears the top one.
  cc->rgbResult = r.color & 0x00FFFFFF;
  // An answerer may have changed the length. Cutting or padding to 16 keeps the copy within the
  // caller's array.
  r.custom.resize(16);
  std::copy(r.custom.begin(), r.custom.end(), cc->lpCustColors);
  return TRUE;
}

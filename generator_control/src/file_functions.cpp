/*
 * Lets the user choose a file to open or save, starting in the folder used last time under the
 * same settings key. The remembered folder is read first, becomes the dialog's start folder or a
 * proposed full path, and the folder of the chosen file is stored back under that key. CommDlg is
 * the one place that fills the dialog structure and calls the system. Each stage traps its own
 * errors, so a failure is reported and the caller still gets a return value, possibly empty.
 */
#include "file_functions.h"

#include <filesystem>

#include "app_settings.h"
#include "codepage.h"
#include "common_dialogs.h"
#include "error_handler.h"
#include "reg_property_bag.h"
#include "runtime.h"

namespace fs = std::filesystem;

namespace {

// Null until SetDialogOwner is called; a dialog shown before that has no owner window.
HWND g_owner = nullptr;

std::string CurrentDirectory() {
  // The error code overload does not throw for a vanished folder; the result is then empty, which
  // makeFilePath turns into "/".
  std::error_code ec;
  std::string dir = fs::current_path(ec).string();
  return dir;
}

std::string Setting(const std::string& key, const std::string& def) {
  return to_utf8(GetSetting(kControlSettingsApp, kControlSettingsSection, from_utf8(key), from_utf8(def)));
}

void StoreSetting(const std::string& key, const std::string& value) {
  SaveSetting(kControlSettingsApp, kControlSettingsSection, from_utf8(key), from_utf8(value));
}

// A file that a plain directory listing shows: hidden (dot) files and folders do not count.
bool PlainFileExists(const std::string& path) {
  // A path that cannot be examined answers false here, so SaveFileAs treats its name as free.
  std::error_code ec;
  const fs::path p(path);
  const std::string name = p.filename().string();
  return !name.empty() && name[0] != '.' && fs::is_regular_file(p, ec);
}

}  // namespace

namespace ComDlg32 {

void SetDialogOwner(HWND owner) { g_owner = owner; }

// Builds the NUL-separated list the dialogs expect: "Text|*.txt" becomes "Text", NUL, "*.txt",
// NUL. The terminator behind c_str() supplies the second NUL that closes the list, so the result
// must be passed on without trimming.
std::string sAPIFilter(const std::string& filter) {
  std::string s = filter;
  for (char& c : s)
    if (c == '|') c = '\0';
  s.push_back('\0');
  return s;
}

std::string TrimAtNul(const std::string& text) {
  const size_t nul = text.find('\0');
  return nul == std::string::npos ? text : text.substr(0, nul);
}

std::string CommDlg(const std::string& filter, const std::string& fileName, const std::string& defaultExt,
                    DWORD flags, bool& cancelled, int kind, const std::string& initialDir) {
  std::string result;
  Trapped("CommDlg", kDetails, -1, [&] {
    const std::string apiFilter = sAPIFilter(filter);  // the string's own terminator ends the list
    // The buffers hold 254 characters and a NUL; the rest is NULs rather than blanks, since the
    // dialog here shows the initial name as it stands.
    std::string file = fileName.substr(0, std::min<size_t>(fileName.size(), 254));
    // The cut to 254 characters guarantees a closing NUL: a name of 300 characters keeps its first
    // 254 and the last byte stays zero.
    file.resize(255, '\0');
    std::string title(255, '\0');
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;  // the structure of this platform, not the 76 bytes of a 32-bit one
    ofn.hwndOwner = g_owner;
    // The structure only borrows these pointers, so the strings behind them must live until the
    // dialog returns.
    ofn.lpstrFilter = apiFilter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = 255;
    ofn.lpstrFileTitle = title.data();
    ofn.nMaxFileTitle = 255;
    ofn.lpstrInitialDir = initialDir.c_str();
    ofn.Flags = flags;
    ofn.lpstrDefExt = defaultExt.c_str();
    BOOL chosen = FALSE;
    if (kind == 1) chosen = GetOpenFileNameA(&ofn);
    else if (kind == 2) chosen = GetSaveFileNameA(&ofn);
    else return;
    if (chosen) {
      // The buffer is always 255 bytes long, so the path has to be cut at its first NUL before it
      // can be joined or compared.
      result = TrimAtNul(file);
      cancelled = false;
    } else {
      cancelled = true;
    }
  });
  return result;
}

std::string ShowOpenDialog(const std::string& filter, const std::string& initialDir, bool& cancelled) {
  return CommDlg(filter, "", "", kOpenFlags, cancelled, 1, initialDir);
}

std::string ShowSaveDialog(const std::string& filter, const std::string& initialFile, const std::string& defaultExt,
                           bool& cancelled) {
  // No start folder is passed, because the proposed name from SaveFileAs already carries its full
  // path.
  return CommDlg(filter, initialFile, defaultExt, kSaveFlags, cancelled, 2, "");
}

// "/home/a/b.txt" gives "/home/a/". The folder is assigned before it is checked, and the error
// raised for a missing one is reported here, so the caller keeps the new value and sees no
// exception.
void isFilePathGood(const std::string& path, std::string& folder) {
  Trapped("isFilePathGood, filepath = " + path, kDetails, -1, [&] {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) folder = path.substr(0, slash + 1);
    std::error_code ec;
    if (!folder.empty() && !fs::is_directory(folder, ec)) vlr::forms::RaiseError(vlr::forms::vbErrPathNotFound);
  });
}

}  // namespace ComDlg32

namespace FileFunctions {

// The folder argument is both input and result: "/tmp" with "a.txt" comes back as "/tmp/a.txt", or
// as "/a.txt" if /tmp is not a directory.
void makeFilePath(const std::string& fileName, std::string& folder) {
  Trapped("makeFilePath FileName = " + fileName, kDetails, -1, [&] {
    std::string dir = folder == "False" || folder.empty() ? CurrentDirectory() : folder;
    if (dir.empty() || dir.back() != '/') dir += '/';
    std::error_code ec;
    folder = fs::is_directory(dir, ec) ? dir + fileName : "/" + fileName;
  });
}

std::string OpenFileName(bool& cancelled, const std::string& filter, const std::string& key, const std::string&) {
  std::string path;
  Trapped("OpenFileName", kDetails, -1, [&] {
    const std::string folder = Setting(key, CurrentDirectory());
    path = ComDlg32::ShowOpenDialog(filter, folder, cancelled);
    if (!cancelled) {
      std::string part;
      ComDlg32::isFilePathGood(path, part);
      StoreSetting(key, part);
    }
  });
  return path;
}

std::string SaveFileAs(bool& cancelled, const std::string& filter, const std::string& key, const std::string& baseName,
                       const std::string& extension) {
  std::string path;
  Trapped("SaveFileAs", kDetails, -1, [&] {
    const std::string folder = Setting(key, CurrentDirectory());
    std::string proposed = folder;
    makeFilePath(baseName + extension, proposed);
    // With report.txt and report1.txt present, the third pass finds report2.txt free and stops.
    // After 99 passes the last name is offered unchecked, and the overwrite prompt in kSaveFlags
    // covers a clash.
    for (int n = 1; n <= 99; ++n) {
      if (!PlainFileExists(proposed)) break;
      // makeFilePath replaced the folder with a full path, so each try must start again from the
      // folder alone.
      proposed = folder;
      makeFilePath(baseName + std::to_string(n) + extension, proposed);
    }
    path = ComDlg32::ShowSaveDialog(filter, proposed, extension, cancelled);
    if (!cancelled) {
      std::string part;
      ComDlg32::isFilePathGood(path, part);
      StoreSetting(key, part);
    }
  });
  return path;
}

}  // namespace FileFunctions

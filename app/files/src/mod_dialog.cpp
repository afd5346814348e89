/*
 * Runs the open and save dialogs and remembers the last folder used under each settings key.
 * OpenFileName and SaveFileAs read that folder, go through CommDlg and store the folder of the
 * path chosen. Trap wraps the work, so a raised error is reported to the host and the caller gets
 * an empty path. CommDlg sets cancelled both when the user backs out and when the dialog fails, so
 * it is tested before the path is used.
 */
#include "mod_dialog.h"

#include "codepage.h"
#include "common_dialogs.h"
#include "runtime.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace modDialog {
namespace {

namespace fs = std::filesystem;

constexpr LONG kDetailsKind = 3;
constexpr LONG kNoMessage = -1;

std::string CurrentFolder() {
  // Reading the working folder can fail, for instance after it has been deleted.
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  return ec ? FallbackFolder() : here.string();
}

bool IsFolder(const std::string& path) {
  // With an error code passed in, a path that cannot be examined counts as no folder instead of
  // throwing.
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

std::string Remembered(const std::string& key) {
  const std::u16string folder = GetSetting(kSettingsApp, kSettingsSection, from_utf8(key));
  return folder.empty() ? CurrentFolder() : to_utf8(folder);
}

void Remember(const std::string& key, const std::string& folder) {
  SaveSetting(kSettingsApp, kSettingsSection, from_utf8(key), from_utf8(folder));
}

// Runs body; a raised error goes to the reporter under location. Answers whether body ran.
template <class Body>
bool Trap(FileHost& host, const std::string& location, Body&& body) {
  try {
    body();
    return true;
  } catch (const vlr::forms::ErrorRaised&) {
  } catch (const std::exception&) {
    try {
      // Passes the standard exception through Err, so that an error is raised there before the
      // host is told.
      vlr::forms::Err().Raise(7);
    } catch (const vlr::forms::ErrorRaised&) {
    }
  }
  host.HandleError(location, kDetailsKind, kNoMessage, {});
  return false;
}

}  // namespace

std::string FallbackFolder() {
  // Tries HOME, then the password database, then XDG_DATA_HOME, and takes the first that is an
  // existing folder.
  if (const char* home = std::getenv("HOME"); home && IsFolder(home)) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && IsFolder(pw->pw_dir)) return pw->pw_dir;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && IsFolder(data)) return data;
  // Nowhere of the user's own: the temporary folder is still writable, unlike "/".
  std::error_code ec;
  return fs::temp_directory_path(ec).string();
}

std::string sAPIFilter(std::string_view filter) {
  std::string out(filter);
  // The dialog wants its entries separated by NUL: "Text|*.txt" becomes "Text", NUL, "*.txt", NUL.
  for (char& c : out)
    if (c == '|') c = '\0';
  out += '\0';
  return out;
}

std::string CommDlg(FileHost& host, const std::string& filter, const std::string& fileName,
                    const std::string& defaultExtension, DWORD flags, bool& cancelled, int kind,
                    const std::string& initialFolder, const std::string& title) {
  if (kind != kOpenDialog && kind != kSaveDialog) return {};
  std::string path;
  const bool ran = Trap(host, "CommDlg", [&] {
    // The structure adds the NUL that ends the list.
    const std::string apiFilter = sAPIFilter(filter) + '\0';
    // One byte more than the longest name copied in, so the text always ends in NUL; a longer name
    // is cut.
    std::vector<char> file(kMaxPath + 1, '\0');
    fileName.copy(file.data(), std::min(fileName.size(), kMaxPath));
    std::vector<char> fileTitle(kMaxPath + 1, '\0');
    // The dialog expects the extension without its point, so ".txt" is passed as "txt".
    const std::string ext = !defaultExtension.empty() && defaultExtension[0] == '.' ? defaultExtension.substr(1)
                                                                                   : defaultExtension;
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = host.MainWindow();
    ofn.lpstrFilter = apiFilter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrFileTitle = fileTitle.data();
    ofn.nMaxFileTitle = static_cast<DWORD>(fileTitle.size());
    ofn.lpstrInitialDir = initialFolder.empty() ? nullptr : initialFolder.c_str();
    ofn.lpstrTitle = title.c_str();
    ofn.Flags = flags;
    ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
    const BOOL chosen = kind == kOpenDialog ? GetOpenFileNameA(&ofn) : GetSaveFileNameA(&ofn);
    if (!chosen) {
      // A false result with error 0 means the user cancelled. Other codes are failures, raised
      // here so that Trap reports them.
      if (const DWORD error = CommDlgExtendedError(); error != 0)
        vlr::forms::Err().Raise(vlr::forms::cdlCancel, {}, "The dialog failed (error " + std::to_string(error) + ")");
      cancelled = true;
      return;
    }
    path.assign(file.data());
    cancelled = false;
  });
  if (!ran) {
    cancelled = true;
    return {};
  }
  return path;
}

std::string OpenFileName(FileHost& host, bool& cancelled, const std::string& filter, const std::string& settingsKey,
                         const std::string& fileName, const std::string& title) {
  std::string path;
  if (!Trap(host, "OpenFileName", [&] {
        path = CommDlg(host, filter, fileName, {}, kOpenFlags, cancelled, kOpenDialog, Remembered(settingsKey), title);
        if (cancelled) return;
        std::string folder;
        // Called for the folder it fills in; the answer itself is not needed.
        IsFilePathGood(host, path, folder);
        Remember(settingsKey, folder);
      }))
    return {};
  return path;
}

std::string SaveFileAs(FileHost& host, bool& cancelled, const std::string& filter, const std::string& settingsKey,
                       const std::string& fileName, const std::string& extension, const std::string& title) {
  std::string path;
  if (!Trap(host, "SaveFileAs", [&] {
        const std::string remembered = Remembered(settingsKey);
        std::string candidate = remembered;
        makeFilePath(host, fileName + extension, candidate);
        // Looks for a name not yet taken: report.txt, report1.txt, report2.txt and so on, with the
        // numbering ending at 99. makeFilePath turns candidate into a full path, so it is set back
        // to the folder before each try.
        for (int n = 1; n <= 99; ++n) {
          std::error_code ec;
          if (!fs::exists(candidate, ec)) break;
          candidate = remembered;
          makeFilePath(host, fileName + std::to_string(n) + extension, candidate);
        }
        path = SaveDialog(host, filter, candidate, extension, cancelled, title);
        if (cancelled) return;
        std::string folder;
        IsFilePathGood(host, path, folder);
        Remember(settingsKey, folder);
      }))
    return {};
  return path;
}

std::string SaveDialog(FileHost& host, const std::string& filter, const std::string& initialPath,
                       const std::string& defaultExtension, bool& cancelled, const std::string& title) {
  return CommDlg(host, filter, initialPath, defaultExtension, kSaveFlags, cancelled, kSaveDialog, {}, title);
}

bool IsFilePathGood(FileHost& host, const std::string& path, std::string& folder) {
  bool good = false;
  Trap(host, "IsFilePathGood, filepath = " + path, [&] {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    // Keeps the closing slash, and is filled in even when the folder turns out not to exist. A
    // path without a slash leaves folder untouched.
    folder = path.substr(0, slash + 1);
    good = IsFolder(folder);
  });
  return good;
}

// folder goes in as a folder and comes out as a full path: "/tmp" with "a.txt" becomes
// "/tmp/a.txt". An empty value or "False" means the current folder, and a folder that does not
// exist gives way to FallbackFolder.
void makeFilePath(FileHost& host, const std::string& fileName, std::string& folder) {
  Trap(host, "makeFilePath FileName = " + fileName, [&] {
    std::string base = folder.empty() || folder == "False" ? CurrentFolder() : folder;
    if (base.empty() || base.back() != '/') base += '/';
    if (!IsFolder(base)) {
      base = FallbackFolder();
      if (base.empty() || base.back() != '/') base += '/';
    }
    folder = base + fileName;
  });
}

}  // namespace modDialog

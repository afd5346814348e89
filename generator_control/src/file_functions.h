#pragma once
// The setup dialog's file choice: a thin wrapper around the system's open and save dialogs
// (ComDlg32) and, over it, a folder remembered in the per-user settings store with a free
// default file name (FileFunctions). Paths use '/'; a folder is kept with its trailing '/'.
#include <string>

#include "win_types.h"

namespace ComDlg32 {

inline constexpr DWORD kOpenFlags = 4108;  // OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR
inline constexpr DWORD kSaveFlags = 14;    // OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR

std::string ShowOpenDialog(const std::string& filter, const std::string& initialDir, bool& cancelled);
std::string ShowSaveDialog(const std::string& filter, const std::string& initialFile, const std::string& defaultExt,
                           bool& cancelled);
// kind 1 opens, kind 2 saves; any other kind answers "" and leaves `cancelled` alone.
std::string CommDlg(const std::string& filter, const std::string& fileName, const std::string& defaultExt,
                    DWORD flags, bool& cancelled, int kind, const std::string& initialDir);
std::string sAPIFilter(const std::string& filter);
std::string TrimAtNul(const std::string& text);
// Sets `folder` to the path up to and including its last '/', unchanged when there is none.
void isFilePathGood(const std::string& path, std::string& folder);

// The window that owns the file dialogs (the setup dialog's).
void SetDialogOwner(HWND owner);

}  // namespace ComDlg32

namespace FileFunctions {

std::string OpenFileName(bool& cancelled, const std::string& filter, const std::string& key,
                         const std::string& baseName);
std::string SaveFileAs(bool& cancelled, const std::string& filter, const std::string& key,
                       const std::string& baseName, const std::string& extension);
// The folder (the current directory for "False" or none) joined with the file name; the root
// folder instead when the folder cannot be listed. The folder argument is left unchanged on failure.
void makeFilePath(const std::string& fileName, std::string& folder);

}  // namespace FileFunctions

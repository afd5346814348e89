#pragma once
// The open and save dialogs of the file commands over the forms layer's common dialogs: the
// "|"-separated filter lists, the folder each kind of dialog remembers in the settings store,
// the free name proposed for a save, and two path helpers.
#include <string>
#include <string_view>

#include "file_host.h"

namespace modDialog {

// Where the remembered folders are kept.
inline constexpr const char16_t* kSettingsApp = u"Velorin\\Ferrowave\\Arb Application";
inline constexpr const char16_t* kSettingsSection = u"Properties";

// The dialog flags: the file must exist, no read-only box, the current folder kept; for a save
// the overwrite question instead of the existence test.
inline constexpr DWORD kOpenFlags = 4108;
inline constexpr DWORD kSaveFlags = 14;
// The longest path the file buffer holds (without its NUL).
inline constexpr size_t kMaxPath = 4095;

inline constexpr int kOpenDialog = 1;
inline constexpr int kSaveDialog = 2;

// "a|b|c|d" as the dialogs take it: each "|" a NUL and one NUL more.
std::string sAPIFilter(std::string_view filter);

// Kind 1 the open dialog, 2 the save dialog; any other kind answers "" and leaves cancelled.
// A cancelled (or failed) dialog answers "" with cancelled true.
std::string CommDlg(FileHost& host, const std::string& filter, const std::string& fileName,
                    const std::string& defaultExtension, DWORD flags, bool& cancelled, int kind,
                    const std::string& initialFolder, const std::string& title);

// The open dialog in the folder remembered under settingsKey; the chosen file's folder is
// remembered there afterwards.
std::string OpenFileName(FileHost& host, bool& cancelled, const std::string& filter,
                         const std::string& settingsKey, const std::string& fileName, const std::string& title);

// The save dialog proposing fileName + extension in the remembered folder, or the first of
// fileName1 .. fileName99 that does not exist yet; the chosen folder is remembered.
std::string SaveFileAs(FileHost& host, bool& cancelled, const std::string& filter, const std::string& settingsKey,
                       const std::string& fileName, const std::string& extension, const std::string& title);

// The save dialog at initialPath, remembering nothing.
std::string SaveDialog(FileHost& host, const std::string& filter, const std::string& initialPath,
                       const std::string& defaultExtension, bool& cancelled, const std::string& title);

// True when path has a folder part (up to and including its last "/") that exists; folder is
// set to that part whenever there is one.
bool IsFilePathGood(FileHost& host, const std::string& path, std::string& folder);

// folder (the current folder when empty or "False") joined with fileName; a folder that does not
// exist gives the user's home folder instead.
void makeFilePath(FileHost& host, const std::string& fileName, std::string& folder);

// The folder a missing or unusable one falls back to: the user's home, or the data folder.
std::string FallbackFolder();

}  // namespace modDialog

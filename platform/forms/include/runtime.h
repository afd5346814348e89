#pragma once
// The rest of the forms run time: App, Err, Collection, the timing and date helpers, the file
// helpers and the shell's document opener. Strings are UTF-8; files hold Windows-1252 text.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app_settings.h"
#include "help.h"
#include "vb_format.h"
#include "win.h"

namespace vlr::forms {

// ---- Err
// Run-time error numbers the layer raises.
inline constexpr LONG vbErrInvalidCall = 5;
inline constexpr LONG vbErrSubscript = 9;
inline constexpr LONG vbErrBadFileName = 52;
inline constexpr LONG vbErrFileNotFound = 53;
inline constexpr LONG vbErrFileExists = 58;
inline constexpr LONG vbErrPastEnd = 62;
inline constexpr LONG vbErrPermissionDenied = 70;
inline constexpr LONG vbErrPathAccess = 75;
inline constexpr LONG vbErrPathNotFound = 76;
inline constexpr LONG vbErrInvalidProperty = 380;
inline constexpr LONG vbErrNoMember = 438;
inline constexpr LONG vbErrDuplicateKey = 457;
inline constexpr LONG vbErrPrinter = 482;
inline constexpr LONG cdlCancel = 32755;
inline constexpr LONG vbObjectError = static_cast<LONG>(0x80040000);

// The run time's own text for an error number ("Application-defined or object-defined error"
// for numbers it has none for).
std::string ErrorDescription(LONG number);

// What the Err object holds; one per thread.
struct ErrObject {
  LONG Number = 0;
  std::string Description;
  std::string Source;
  std::string HelpFile;
  LONG HelpContext = 0;
  DWORD LastDllError = 0;
  // Fills the object (an empty description: the run time's text; an empty source: App.Title)
  // and throws ErrorRaised, as Err.Raise leaves the procedure.
  [[noreturn]] void Raise(LONG number, const std::string& source = {},
                          const std::string& description = {}, const std::string& help_file = {},
                          LONG help_context = 0);
  void Clear();
};
ErrObject& Err();

// The error in flight, as C++ carries it up to the handler.
class ErrorRaised : public std::exception {
 public:
  explicit ErrorRaised(ErrObject e) : err_(std::move(e)) {}
  const char* what() const noexcept override { return err_.Description.c_str(); }
  const ErrObject& err() const { return err_; }

 private:
  ErrObject err_;
};
// Raises `number` with the run time's text, as the run time itself does.
[[noreturn]] void RaiseError(LONG number, const std::string& source = {});

// The handler an error in flight is handed to (the program's error reporter).
using ErrorReporter = std::function<void(const ErrObject&)>;
ErrorReporter SetErrorReporter(ErrorReporter reporter);
// Runs `body`; an error raised inside sets Err, goes to the reporter and answers false.
bool RunReportingErrors(const std::function<void()>& body);

// ---- App
inline constexpr int vbSModeStandalone = 0;
inline constexpr int vbSModeAutomation = 1;

struct AppObject {
  std::string Title;
  std::string HelpFile;
  std::string Path;     // the executable's folder, without a trailing separator
  std::string EXEName;  // the executable's name without its extension
  int Major = 0, Minor = 0, Revision = 0;
  int StartMode = vbSModeStandalone;
  bool PrevInstance = false;
};
// Path and EXEName come from the running executable; the rest is the program's to set.
AppObject& App();

// Claims the title for this user. When another instance holds it, that instance gets an
// "activate" message, App().PrevInstance becomes true and this answers true. Otherwise this
// instance listens under the title: `activate` runs (on the Qt event loop, so from DoEvents or
// the program's loop) whenever a later instance starts.
bool CheckPrevInstance(std::function<void()> activate);
// Stops listening (the end of the program).
void ReleaseInstance();

// ---- Collection: items by 1-based index or by key (compared without regard to case).
class CollectionKeys {
 public:
  // Index of the key (0-based) or -1.
  long Find(const std::string& key) const;
  void Insert(size_t at, std::string key) { keys_.insert(keys_.begin() + static_cast<long>(at), std::move(key)); }
  void Erase(size_t at) { keys_.erase(keys_.begin() + static_cast<long>(at)); }

 private:
  std::vector<std::string> keys_;  // "" for an item without a key
};

template <class T>
class Collection {
 public:
  using Where = std::variant<std::monostate, long, std::string>;  // none, index, key

  // `before` and `after` are exclusive; a missing place is error 9 (index) or 5 (key).
  void Add(T item, const std::string& key = {}, Where before = {}, Where after = {}) {
    if (!std::holds_alternative<std::monostate>(before) && !std::holds_alternative<std::monostate>(after))
      RaiseError(vbErrInvalidCall);
    if (!key.empty() && keys_.Find(key) >= 0) RaiseError(vbErrDuplicateKey);
    size_t at = items_.size();
    if (!std::holds_alternative<std::monostate>(before)) at = Place(before);
    if (!std::holds_alternative<std::monostate>(after)) at = Place(after) + 1;
    items_.insert(items_.begin() + static_cast<long>(at), std::move(item));
    keys_.Insert(at, key);
  }
  T& Item(long index) { return items_[Place(index)]; }
  T& Item(const std::string& key) { return items_[Place(key)]; }
  T& operator()(long index) { return Item(index); }
  T& operator()(const std::string& key) { return Item(key); }
  void Remove(long index) { Erase(Place(index)); }
  void Remove(const std::string& key) { Erase(Place(key)); }
  long Count() const { return static_cast<long>(items_.size()); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }

 private:
  size_t Place(long index) const {
    if (index < 1 || index > Count()) RaiseError(vbErrSubscript);
    return static_cast<size_t>(index - 1);
  }
  size_t Place(const std::string& key) const {
    const long at = keys_.Find(key);
    if (at < 0) RaiseError(vbErrInvalidCall);
    return static_cast<size_t>(at);
  }
  size_t Place(const Where& w) const {
    if (auto* i = std::get_if<long>(&w)) return Place(*i);
    return Place(std::get<std::string>(w));
  }
  void Erase(size_t at) {
    items_.erase(items_.begin() + static_cast<long>(at));
    keys_.Erase(at);
  }
  std::vector<T> items_;
  CollectionKeys keys_;
};

// ---- Timing and dates
// Runs the window layer's and Qt's pending events; answers the number of loaded forms.
int DoEvents();
void Beep();
// Seconds since midnight, local time.
float Timer();
// The user's short date, long time, and both as Now shows them ("12/19/2026 3:07:09 AM").
std::string DateText();
std::string TimeText();
std::string NowText();

// ---- Files. Failures raise the run time's errors (53, 58, 62, 75, 76).
inline constexpr int ForReading = 1;
inline constexpr int ForWriting = 2;
inline constexpr int ForAppending = 8;

class TextStream {
 public:
  ~TextStream();
  // Lines end with CR LF, LF or CR; ReadLine at the end is error 62.
  std::string ReadLine();
  std::string ReadAll();
  bool AtEndOfStream() const;
  void Write(const std::string& text);
  void WriteLine(const std::string& text = {});  // ends the line with CR LF
  void Close();

 private:
  friend class FileSystemObject;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  TextStream();
};

class FileSystemObject {
 public:
  bool FolderExists(const std::string& path) const;
  bool FileExists(const std::string& path) const;
  // Copies one file; an existing destination is replaced only with `overwrite` (else 58).
  void CopyFile(const std::string& source, const std::string& destination, bool overwrite = true) const;
  std::unique_ptr<TextStream> OpenTextFile(const std::string& path, int mode = ForReading,
                                           bool create = false) const;
  std::unique_ptr<TextStream> CreateTextFile(const std::string& path, bool overwrite = true) const;
};

// The first file matching the pattern ("folder/*.wvf"), then the next with an empty pattern;
// "" when there are no more. Names only, in name order.
std::string Dir(const std::string& pattern = {});
LONG FileLen(const std::string& path);
void Kill(const std::string& pattern);
void MkDir(const std::string& path);

}  // namespace vlr::forms

// ---- The shell: documents and web addresses go to the desktop's opener, never through a
// command line. Only "open" (or no verb) is done; the parameters are not passed on.
inline constexpr int SE_ERR_FNF = 2;
inline constexpr int SE_ERR_PNF = 3;
inline constexpr int SE_ERR_ACCESSDENIED = 5;
inline constexpr int SE_ERR_OOM = 8;
inline constexpr int SE_ERR_NOASSOC = 31;
// Above 32 on success; SE_ERR_FNF for a missing document, SE_ERR_NOASSOC for anything but a
// file, http, https or mailto address, and for a verb other than "open".
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT show);
inline HINSTANCE ShellExecute(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                              LPCSTR directory, INT show) {
  return ShellExecuteA(hwnd, operation, file, parameters, directory, show);
}

namespace vlr::forms {
// Where the shell's addresses go (default: QDesktopServices::openUrl); answers whether the
// desktop took it. Tests install one that records.
using UrlOpener = std::function<bool(const std::string& url)>;
UrlOpener SetUrlOpener(UrlOpener opener);

// Starts the program argv[0] (an absolute path) with the arguments after it, without a shell:
// nothing in them is interpreted. Answers whether it started; false for a file that is not an
// executable. The program runs on its own; it is not waited for.
bool RunProgram(const std::vector<std::string>& argv);
// Where RunProgram goes (default: posix_spawn); tests install one that records.
using ProgramRunner = std::function<bool(const std::vector<std::string>& argv)>;
ProgramRunner SetProgramRunner(ProgramRunner runner);
}  // namespace vlr::forms

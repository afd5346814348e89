/*
 * Turns the error held in Err into a message box and, with logging on, into a log block that lists
 * the recorded procedure names from oldest to newest. HandleError copies Err first, writes the log
 * through SaveStackToFile and makeFilePath, and only then chooses what the user sees. Those two
 * report their own failures back through HandleError, so Err must be set by Trap before that call,
 * and writingLog_ ends the recursion.
 */
#include "error_handler.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>

#include "modal.h"
#include "runtime.h"

namespace fs = std::filesystem;
using vlr::forms::Err;
using vlr::forms::ErrObject;

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr LONG kErrOutOfMemory = 7;
constexpr LONG kErrObjectNotSet = 91;

// The error of a failure inside the reporter, as Err would hold it.
ErrObject Caught(std::exception_ptr e) {
  ErrObject err;
  // Rethrowing lets the handlers sort the error by type. bad_alloc must come before
  // std::exception, its base class, or it would lose its own number.
  try {
    std::rethrow_exception(e);
  } catch (const vlr::forms::ErrorRaised& raised) {
    err = raised.err();
  } catch (const std::bad_alloc&) {
    err.Number = kErrOutOfMemory;
    err.Description = vlr::forms::ErrorDescription(kErrOutOfMemory);
  } catch (const std::exception& other) {
    err.Number = static_cast<LONG>(E_FAIL);
    err.Description = other.what();
  } catch (...) {
    err.Number = static_cast<LONG>(E_FAIL);
    err.Description = "Automation error";
  }
  if (err.Source.empty()) err.Source = vlr::forms::App().Title;
  return err;
}

// The error becomes the one in flight, as trapping it does.
void Trap(std::exception_ptr e) { Err() = Caught(e); }

// "" when the current directory cannot be read (it was removed).
std::string CurrentDirectory() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  return ec ? std::string() : p.string();
}

std::string HomeFolder() {
  std::string home;
  // An unset or empty HOME falls back to the password database.
  if (const char* e = std::getenv("HOME"); e && *e) {
    home = e;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  if (!home.empty() && home.back() != '/') home += '/';
  return home;
}

bool IsBareFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

}  // namespace

CErrorHandler::CErrorHandler() : stack_(50) {}

CErrorHandler::~CErrorHandler() {
  // An exception leaving a destructor ends the program, hence the catch-all below.
  if (!saveLog_) return;
  try {
    SaveStackToFile("End of Program");
  } catch (...) {
  }
}

void CErrorHandler::AddToStack(const std::string& procedureName) {
  if (!saveLog_ || stack_.empty()) return;
  // Entry i becomes entry i + 1; the oldest falls off the end.
  for (size_t i = stack_.size() - 1; i > 0; --i) stack_[i] = std::move(stack_[i - 1]);
  // With three slots holding C, B, A, adding D leaves D, C, B.
  stack_[0] = procedureName;
}

void CErrorHandler::SetStackSize(LONG size) {
  if (size < 1) return;  // an array of entries 1 to 0 cannot be made
  try {
    // The newest entry is first, so shrinking drops the oldest; growing adds empty entries, which
    // the log skips.
    stack_.resize(static_cast<size_t>(size));
  } catch (...) {
  }
}

void CErrorHandler::HandleError(const std::string& location, LONG kind, LONG messageId,
                                const std::string& extraText) {
  try {
    // A copy is needed because a failure while logging overwrites Err.
    const ErrObject inFlight = Err();
    std::string details = "Error in " + location + kCrLf + std::to_string(inFlight.Number) + "," +
                          inFlight.Description + kCrLf + "Error Source; " + inFlight.Source;
    if (kind == kDetailsAndExtra) details += kCrLf + extraText;

    // Logging comes before the kind is looked at, so kLogOnly and unknown kinds are logged too,
    // although they show no box.
    if (saveLog_) SaveStackToFile(location + ", " + details);

    std::string localized;
    // A missing text raises here and ends in the fallback box below, after the log has been
    // written.
    if (messageId > 0) localized = LoadResString(messageId) + kCrLf + kCrLf;
    if (messageId == kHelpMessageId) {
      ShowHelpMessage(localized);
      return;
    }
    std::string text;
    switch (kind) {
      case kMessage: text = localized; break;
      case kMessageAndDetails: text = localized + kCrLf + kCrLf + details + kCrLf; break;
      case kDetails:
      case kDetailsAndExtra: text = details; break;
      case kExtraOnly: text = extraText; break;
      default: return;
    }
    vlr::win::MessageBoxWithHelp(nullptr, text, vlr::forms::App().Title, MB_OK | MB_ICONERROR, helpFileName_, 1);
  } catch (...) {
    const ErrObject failure = Caught(std::current_exception());
    // A box without a title shows the program's title, as the run time's boxes do.
    MessageBoxA(nullptr, ("Error Handler failed" + std::string(kCrLf) + failure.Description).c_str(),
                vlr::forms::App().Title.c_str(), MB_OK);
  }
}

std::string CErrorHandler::makeFilePath(const std::string& fileName, const std::string& folder) {
  try {
    // Raised inside the try, so a bad name is reported by the handler below and the caller gets an
    // empty path.
    if (!IsBareFileName(fileName)) vlr::forms::RaiseError(vlr::forms::vbErrBadFileName);
    std::string dir = folder;
    if (dir.empty() || dir == "False") dir = CurrentDirectory();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::error_code ec;
    // dir is still empty when the current directory could not be read, and then the home folder is
    // used as well.
    if (!dir.empty() && fs::is_directory(dir, ec)) return dir + fileName;
    // The folder is gone: the user's own folder takes the log instead.
    const std::string home = HomeFolder();
    if (home.empty()) vlr::forms::RaiseError(vlr::forms::vbErrPathNotFound);
    return home + fileName;
  } catch (...) {
    Trap(std::current_exception());
    HandleError("makeFilePath FileName = " + fileName, kLogOnly, -1);
  }
  return {};
}

void CErrorHandler::SaveStackToFile(const std::string& text) {
  // A failure below calls HandleError, which comes back here; the flag makes that second call
  // return at once.
  if (writingLog_) return;
  writingLog_ = true;
  try {
    const std::string path = makeFilePath(logFileName_, CurrentDirectory());
    if (path.empty()) vlr::forms::RaiseError(vlr::forms::vbErrBadFileName);
    vlr::forms::FileSystemObject fso;
    auto file = fso.OpenTextFile(path, vlr::forms::ForAppending, true);
    file->WriteLine("New stack, Vlr81470App, " + vlr::forms::DateText() + "  " + vlr::forms::TimeText());
    // Counting down to 1 and indexing with i - 1 avoids wrapping the unsigned counter below zero.
    // The printed number is the entry's place, 1 being the newest.
    for (size_t i = stack_.size(); i >= 1; --i) {
      if (stack_[i - 1].size() > 1) file->WriteLine(std::to_string(i) + ": " + stack_[i - 1]);
    }
    file->WriteLine("Error in procedure " + text);
    file->Close();
    // Cleared only after the file is closed, so a failed write keeps the entries for the next
    // attempt.
    ClearStack();
  } catch (...) {
    Trap(std::current_exception());
    HandleError("SaveStackToFile", kLogOnly, -1);
  }
  // Reached after success and after a handled failure, so later errors can be logged again.
  writingLog_ = false;
}

void CErrorHandler::ClearStack() {
  for (std::string& entry : stack_) entry.clear();
}

void CErrorHandler::ShowHelpMessage(const std::string& prompt) {
  MessageBoxA(nullptr, prompt.c_str(), vlr::forms::App().Title.c_str(), MB_OK | MB_ICONERROR | MB_HELP);
}

std::string CErrorHandler::LoadResString(LONG id) const {
  // No language resource is as the run time sees a reference that was never set.
  if (!loader_) Err().Raise(kErrObjectNotSet, {}, "Object variable or With block variable not set");
  return loader_(id);
}

/*
 * Turns failures into one pending error and reports it. ThrowIfFailed and TakeException fill Err
 * from an HRESULT or a caught exception; ReportError then finds or builds the thread's handler,
 * whose HandleError logs the error if logging is on and shows a box chosen by the kind.
 * HandleError only reads Err, so the error has to be stored there first.
 */
#include "error_handler.h"

#include <exception>
#include <filesystem>
#include <new>

#include "codepage.h"
#include "localization.h"
#include "modal.h"
#include "runtime.h"
#include "thread_state.h"

namespace fs = std::filesystem;
using vlr::forms::Err;

namespace {

constexpr const char* kCrLf = "\r\n";

std::string Utf8(const CComBSTR& b) {
  return b.m_str ? to_utf8(std::u16string_view(b.m_str, b.Length())) : std::string();
}

}  // namespace

CErrorHandler::CErrorHandler() : stack_(50) {}

CErrorHandler::~CErrorHandler() {
  if (!saveLog_) return;
  // An exception leaving a destructor would end the program, so a failed last log entry is
  // dropped.
  try {
    SaveStackToFile("End of Program");
  } catch (...) {
  }
}

// Zero or a negative size leaves no slots. Growing adds empty slots, and shrinking drops those
// with the highest numbers.
void CErrorHandler::SetStackSize(LONG Size) { stack_.resize(Size > 0 ? static_cast<size_t>(Size) : 0); }

void CErrorHandler::HandleError(const std::string& procedureName, LONG SendType, LONG MsgTag) {
  // Copied and turned into text before logging starts, because a failed log write replaces Err
  // through TakeException.
  const vlr::forms::ErrObject pending = Err();
  const std::string details = "Error in " + procedureName + kCrLf + std::to_string(pending.Number) + ",  " +
                              pending.Description + kCrLf + "Error Source; " + pending.Source;
  try {
    if (saveLog_) SaveStackToFile(procedureName + ", " + details);
    std::string message;
    // A tag of zero or less, such as the -1 passed below, means no localized text.
    if (MsgTag > 0) message = LoadText(MsgTag) + kCrLf + kCrLf;
    // The help message is shown whatever SendType is, and without the error details.
    if (MsgTag == IDS_HELP_MESSAGE) {
      ShowHelpMessage(message);
      return;
    }
    std::string text;
    switch (SendType) {
      case kMessage: text = message; break;
      case kMessageAndDetails: text = message + kCrLf + kCrLf + details + kCrLf; break;
      case kDetails: text = details; break;
      // Kinds that are not listed, such as kLogOnly, end here without a box.
      default: return;
    }
    vlr::win::MessageBoxWithHelp(nullptr, text, kControlTitle, MB_OK | MB_ICONERROR | MB_HELP, helpFileName_, 1);
  } catch (...) {
    // Last resort when reporting itself fails: the exception is rethrown to recover its text, and
    // an unknown type leaves the reason empty.
    std::string why;
    try {
      std::rethrow_exception(std::current_exception());
    } catch (const vlr::forms::ErrorRaised& e) {
      why = e.err().Description;
    } catch (const std::exception& e) {
      why = e.what();
    } catch (...) {
    }
    MessageBoxA(nullptr, ("Error Handler failed" + std::string(kCrLf) + why).c_str(), kControlTitle, MB_OK);
  }
}

// Joins folder and name with one slash: "/tmp" or "/tmp/" with "a.log" gives "/tmp/a.log". An
// empty folder or the text "False" means the current directory.
std::string CErrorHandler::makeFilePath(const std::string& fileName, const std::string& folder) {
  std::string result = folder;
  try {
    std::string dir = folder;
    if (dir.empty() || dir == "False") dir = fs::current_path().string();
    if (dir.empty() || dir.back() != '/') dir += '/';
    std::error_code ec;
    // A folder that cannot be listed gives the root of the file system instead.
    result = fs::is_directory(dir, ec) ? dir + fileName : "/" + fileName;
  } catch (...) {
    vlr::genctl::detail::TakeException(std::current_exception());
    HandleError("makeFilePath FileName = " + fileName, kLogOnly, -1);
  }
  return result;
}

void CErrorHandler::SaveStackToFile(const std::string& text) {
  // A failed write calls HandleError, which calls this method again while logging is on. The flag
  // makes that inner call return at once instead of recursing.
  if (writingLog_) return;
  writingLog_ = true;
  try {
    const std::string path = makeFilePath(logFileName_, fs::current_path().string());
    vlr::forms::FileSystemObject fso;
    auto file = fso.OpenTextFile(path, vlr::forms::ForAppending, true);
    file->WriteLine("New stack, Vlr81470Control, " + vlr::forms::DateText() + "  " + vlr::forms::TimeText());
    // Runs from the highest slot down. Testing n >= 1 and indexing n - 1 keeps the unsigned
    // counter from wrapping: with 50 slots, index 49 is written first as number 50.
    for (size_t n = stack_.size(); n >= 1; --n) {
      if (stack_[n - 1].size() > 1) file->WriteLine(std::to_string(n) + ": " + stack_[n - 1]);
    }
    file->WriteLine("Error in procedure " + text);
    file->Close();
    // Reached only after the file is written, so a failed write keeps the entries for the next
    // one.
    ClearStack();
  } catch (...) {
    vlr::genctl::detail::TakeException(std::current_exception());
    HandleError("SaveStackToFile", kLogOnly, -1);
  }
  // Must follow the catch block, whose HandleError call would otherwise start another write.
  writingLog_ = false;
}

void CErrorHandler::ClearStack() {
  for (std::string& s : stack_) s.clear();
}

void CErrorHandler::ShowHelpMessage(const std::string& text) {
  MessageBoxA(nullptr, text.c_str(), kControlTitle, MB_OK | MB_ICONERROR | MB_HELP);
}

// The caller shares ownership, so a handler in use outlives a ReleaseErrorHandler call made
// meanwhile.
std::shared_ptr<CErrorHandler> GetErrorHandler() { return ThisThreadState().errorHandler; }

void CreateErrorHandler() { ThisThreadState().errorHandler = std::make_shared<CErrorHandler>(); }

void ReleaseErrorHandler() { ThisThreadState().errorHandler.reset(); }

void ReportError(const std::string& location, LONG kind, LONG msgTag) {
  std::shared_ptr<CErrorHandler> handler = GetErrorHandler();
  // A thread without a handler gets one with logging off; a handler that already exists keeps its
  // settings.
  if (!handler) {
    CreateErrorHandler();
    handler = GetErrorHandler();
    handler->SetSaveLogToFile(false);
    handler->SetLogFileName("Vlr81470.log");
    handler->SetHelpFileName(AppPath() + "Help/Vlr81470Arb.hlp");
  }
  handler->HandleError(location, kind, msgTag);
}

void SetPendingError(HRESULT hr) {
  vlr::forms::ErrObject& e = Err();
  e.Clear();
  const ULONG code = static_cast<ULONG>(hr);
  // Codes of the form 0x800Annnn are reduced to their low word: 0x800A005B becomes 91. Others,
  // such as 0x80004005, stay whole as negative numbers.
  e.Number = (code & 0xFFFF0000u) == 0x800A0000u ? static_cast<LONG>(code & 0xFFFFu) : static_cast<LONG>(hr);
  CComPtr<IErrorInfo> info;
  // GetErrorInfo hands over the thread's error object and clears it, so this has to run before
  // another automation call replaces the details.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    CComBSTR description, source, helpFile;
    info->GetDescription(&description);
    info->GetSource(&source);
    info->GetHelpFile(&helpFile);
    DWORD context = 0;
    info->GetHelpContext(&context);
    e.Description = Utf8(description);
    e.Source = Utf8(source);
    e.HelpFile = Utf8(helpFile);
    e.HelpContext = static_cast<LONG>(context);
  }
  if (e.Description.empty()) e.Description = "Automation error";
  if (e.Source.empty()) e.Source = kControlTitle;
}

void ThrowIfFailed(HRESULT hr) {
  // Every success code passes, S_FALSE included.
  if (SUCCEEDED(hr)) return;
  SetPendingError(hr);
  throw vlr::forms::ErrorRaised(Err());
}

namespace vlr::genctl::detail {

// Stores a caught exception in Err so that HandleError can report it. An ErrorRaised keeps its
// whole error, while other types get a number and this control as source. The bad_alloc handler
// must precede the std::exception one, its base class, or running out of memory would lose its
// number 7.
void TakeException(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const vlr::forms::ErrorRaised& raised) {
    Err() = raised.err();
  } catch (const std::bad_alloc&) {
    Err().Clear();
    Err().Number = 7;
    Err().Description = "Out of memory";
    Err().Source = kControlTitle;
  } catch (const std::exception& other) {
    Err().Clear();
    Err().Number = static_cast<LONG>(E_FAIL);
    Err().Description = other.what();
    Err().Source = kControlTitle;
  } catch (...) {
    Err().Clear();
    Err().Number = static_cast<LONG>(E_FAIL);
    Err().Description = "Automation error";
    Err().Source = kControlTitle;
  }
}

}  // namespace vlr::genctl::detail

#pragma once
// The control's error reporter: turns the pending error (the forms run time's Err) into a message
// box of one of three kinds, optionally headed by a localized message, and can append a record
// of it to a log file. One per thread, created and released by the control.
//
// The calling convention: a procedure traps its failure, hands it over with a location text, a
// kind and a message id (-1 for none), and returns normally.
#include <memory>
#include <string>
#include <vector>

#include "com.h"

// Message ids the control's reports use.
enum : LONG {
  IDS_CANNOT_CONNECT = 113,
  IDS_NOT_CONNECTED = 115,
  IDS_GENERATOR_ERROR = 116,
  IDS_COUNTRY_NOT_FOUND = 132,
  IDS_HELP_MESSAGE = 111,  // shown with a Help button whatever the kind
};

// The kinds of report.
enum : LONG {
  kLogOnly = 0,
  kMessage = 1,
  kMessageAndDetails = 2,
  kDetails = 3,
};

inline constexpr const char* kControlTitle = "Vlr81470Lib";

class CErrorHandler {
 public:
  CErrorHandler();
  ~CErrorHandler();
  CErrorHandler(const CErrorHandler&) = delete;
  CErrorHandler& operator=(const CErrorHandler&) = delete;

  void HandleError(const std::string& procedureName, LONG SendType, LONG MsgTag);

  LONG StackSize() const { return static_cast<LONG>(stack_.size()); }
  void SetStackSize(LONG Size);
  bool SaveLogToFile() const { return saveLog_; }
  void SetSaveLogToFile(bool IsSaved) { saveLog_ = IsSaved; }
  const std::string& LogFileName() const { return logFileName_; }
  void SetLogFileName(const std::string& FileName) { logFileName_ = FileName; }
  const std::string& HelpFileName() const { return helpFileName_; }
  void SetHelpFileName(const std::string& FileName) { helpFileName_ = FileName; }

 private:
  std::string makeFilePath(const std::string& fileName, const std::string& folder);
  void SaveStackToFile(const std::string& text);
  void ClearStack();
  void ShowHelpMessage(const std::string& text);

  std::vector<std::string> stack_;  // slot 1 (the newest) first
  std::string logFileName_ = "VlrError.log";
  bool saveLog_ = true;
  std::string helpFileName_ = "HelpMeQuorla.hlp";
  bool writingLog_ = false;  // a failure while the log is written is not written again
};

// The thread's reporter (null before the first creation and after release).
std::shared_ptr<CErrorHandler> GetErrorHandler();
// A new reporter replaces the one held.
void CreateErrorHandler();
void ReleaseErrorHandler();

// Hands a trapped failure to the thread's reporter; with none held (another instance on the
// thread ended and released it) a new one is made, so a report never fails for lack of one.
void ReportError(const std::string& location, LONG kind, LONG msgTag);

// Makes a failed result the pending error: its number (the low word for the control facility's
// errors, else the result itself), the description and source of the thread's error information.
void SetPendingError(HRESULT hr);
// The same as an error in flight: Err is set and vlr::forms::ErrorRaised thrown.
void ThrowIfFailed(HRESULT hr);

// Runs a trapped procedure body: an error raised inside (or any exception) becomes the pending
// error and is reported at `location`. Answers whether the body ran to its end.
template <class Body>
bool Trapped(const std::string& location, LONG kind, LONG msgTag, Body&& body);

// The result of the control facility for an error number of the forms run time (438, 383...).
constexpr HRESULT ControlError(LONG number) {
  return static_cast<HRESULT>(0x800A0000u | (static_cast<ULONG>(number) & 0xFFFFu));
}

namespace vlr::genctl::detail {
void TakeException(std::exception_ptr e);
}

template <class Body>
bool Trapped(const std::string& location, LONG kind, LONG msgTag, Body&& body) {
  try {
    body();
    return true;
  } catch (...) {
    vlr::genctl::detail::TakeException(std::current_exception());
  }
  ReportError(location, kind, msgTag);
  return false;
}

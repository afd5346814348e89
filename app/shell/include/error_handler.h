#pragma once
// The application's one error reporter. A procedure traps its failure (the forms run time's Err
// holds it) and hands it over with the place it happened, a kind saying what the user sees, a
// message id of the current language resource and an extra text. The reporter builds the texts,
// can append a call-stack log to a file, and shows a critical message box with the
// application's title (App().Title) and help file. It never raises to its caller.
#include <functional>
#include <string>
#include <vector>

#include "com_types.h"

// The kinds of report.
enum : LONG {
  kLogOnly = 0,
  kMessage = 1,
  kMessageAndDetails = 2,
  kDetails = 3,
  kDetailsAndExtra = 4,
  kExtraOnly = 5,
};

// The message id that is shown alone, with a Help button, whatever the kind.
inline constexpr LONG kHelpMessageId = 111;

// The current language resource's text of a message id. It raises (vlr::forms::ErrorRaised)
// when the resource has no such text; with no loader set the resource is missing (error 91).
using ResourceStringLoader = std::function<std::string(LONG id)>;

class CErrorHandler {
 public:
  CErrorHandler();
  // With SaveLogToFile on, writes the log once more ("End of Program").
  ~CErrorHandler();
  CErrorHandler(const CErrorHandler&) = delete;
  CErrorHandler& operator=(const CErrorHandler&) = delete;

  // Records the name as the newest entry of the call stack, only with SaveLogToFile on.
  void AddToStack(const std::string& procedureName);
  void HandleError(const std::string& location, LONG kind, LONG messageId, const std::string& extraText = {});

  LONG StackSize() const { return static_cast<LONG>(stack_.size()); }
  // Keeps the entries that fit; a size that cannot be had leaves the stack as it was.
  void SetStackSize(LONG size);
  bool SaveLogToFile() const { return saveLog_; }
  void SetSaveLogToFile(bool on) { saveLog_ = on; }
  // A bare file name: the folder is the current directory, or the user's home folder when
  // that is gone. A name with a folder in it is refused when the log is written.
  const std::string& LogFileName() const { return logFileName_; }
  void SetLogFileName(const std::string& name) { logFileName_ = name; }
  const std::string& HelpFileName() const { return helpFileName_; }
  void SetHelpFileName(const std::string& name) { helpFileName_ = name; }

  void SetStringLoader(ResourceStringLoader loader) { loader_ = std::move(loader); }

 private:
  // The log's path: fileName in folder (the current directory when folder is empty or
  // "False"), or in the user's home folder when that folder does not exist. "" on failure.
  std::string makeFilePath(const std::string& fileName, const std::string& folder);
  void SaveStackToFile(const std::string& text);
  void ClearStack();
  void ShowHelpMessage(const std::string& prompt);
  std::string LoadResString(LONG id) const;

  std::vector<std::string> stack_;  // entry 1 (the newest) first
  bool saveLog_ = true;
  std::string logFileName_ = "VlrError.log";
  std::string helpFileName_ = "HelpMeQuorla.hlp";
  ResourceStringLoader loader_;
  bool writingLog_ = false;  // a failure while the log is written is not logged again
};

#pragma once
// The oscilloscope's I/O session as the plug-ins talk to it: each call that fails raises the
// forms run time's error with the session's result code and description, so the caller's one
// handler sees every failure.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VlrIOUtils.h"

class ScopeSession {
 public:
  explicit ScopeSession(IVlrIOSession* session) : session_(session) {}

  void Output(const std::string& command);
  // The reply as text, as the session delivers it.
  std::string Query(const std::string& command);
  // One reply in the list format "K" into numbers, element by element; the count is fixed.
  void EnterNumbers(std::vector<double>& values);
  double EnterNumber();
  std::string EnterText();
  // A binary block: "I1" (one element per byte) or "I2BE" (16-bit big-endian).
  std::vector<std::int16_t> EnterBlock(const char* format);
  std::string InterfaceType();
  std::string Address();

 private:
  IVlrIOSession* session_;
};

// Raises the error of a failed call (hr with the thread's error information, if any).
void RaiseFailure(HRESULT hr, const std::string& doing);

// Every pause the plug-ins make goes through here, so tests can see them without waiting.
using PlugInSleeper = std::function<void(int ms)>;
// Installs a sleeper for the thread (null: real sleeping); answers the previous one.
PlugInSleeper SetPlugInSleeper(PlugInSleeper sleeper);
void PlugInSleep(int ms);

// A message of the plug-in: OK button only, no icon, the library's name as the title.
void PlugInMessage(const std::string& text);

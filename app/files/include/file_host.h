#pragma once
// What the waveform files, the File command object and printing need of the application: the
// error reporter, the waveform manager, the document windows (send parameters, data object,
// picture, caption and key, changed state), the segment-insertion commands of the Edit object,
// the main window, localization, and the instrument wrapper for the setup files. The
// application object implements it; tests give a fake holding real documents.
#include <cstdint>
#include <string>
#include <vector>

#include "Vlr81470Server.h"
#include "VlrWaveformEditor.h"
#include "atl.h"
#include "win.h"

namespace vlr::forms {
class Form;
}

// A document window as the formats see it.
class FileDocument {
 public:
  virtual ~FileDocument() = default;
  // The send parameters kept with the document (default "VOLATILE", 1000.0, 0.1, 0.0).
  virtual void GetWaveformParameters(std::string& name, double& frequency, double& amplitude,
                                     double& offset) = 0;
  virtual void SetWaveformParameters(const std::string& name, double frequency, double amplitude,
                                     double offset) = 0;
  // The data object its view control shows (WaveView.Document); null when it cannot be had.
  virtual CComPtr<IVlrWaveData> Document() = 0;
  // Marks the document unchanged since its last save.
  virtual void CleanIt() = 0;
  // A bitmap of the view (also left on the clipboard); the caller owns and deletes it. Null on
  // failure, which the window has already reported.
  virtual HBITMAP GetPicture(bool borders, bool whiteBackground) = 0;

  // The window's own caption, and the caption without the " (Read Only)" suffix.
  virtual std::string Caption() = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual std::string GetCaption() = 0;
  // The document key the window was opened with; a later caption does not change it.
  virtual std::string Tag() = 0;
  // Changed since it was loaded or saved.
  virtual bool IsDirty() = 0;
  // The number of points of its waveform, 0 on any failure.
  virtual LONG WaveformLength() = 0;
  // Gives the window the focus, making it the active document.
  virtual void SetFocus() = 0;
};

class FileHost {
 public:
  virtual ~FileHost() = default;

  // The error reporter: the pending error is the one in vlr::forms::Err().
  virtual void HandleError(const std::string& location, LONG kind, LONG messageId,
                           const std::string& text = {}) = 0;
  // The application's one waveform manager; null when it cannot be had.
  virtual CComPtr<IVlrWaveformManager> GetWaveformManager() = 0;
  // The active document window, null when there is none.
  virtual FileDocument* ActiveDocument() = 0;
  // The main window, owner of message boxes (null: none).
  virtual HWND MainWindow() = 0;

  // ---- Document windows and the program
  // Opens a document window keyed and captioned by the name (made unique), read-only as asked,
  // and makes it the active one; with 15 open it reports 1008 itself and opens nothing. Answers
  // the name it chose, "" when it opened nothing.
  virtual std::string LoadNewDoc(const std::string& name, bool readOnly) = 0;
  virtual LONG DocumentCount() = 0;
  // The loaded document windows in the order of the forms collection.
  virtual std::vector<FileDocument*> Documents() = 0;
  // Closes the window (no question asked) and refreshes the menus.
  virtual void UnloadDoc(FileDocument& document) = 0;
  // Whether the main window is shown (false while started by automation and hidden).
  virtual bool Visible() = 0;
  // The main window as the owner of forms shown over it (null: none).
  virtual vlr::forms::Form* MainForm() = 0;
  // The main window's mouse pointer: 11 the wait cursor, 0 the default.
  virtual void SetMousePointer(int pointer) = 0;
  // The main window takes the focus.
  virtual void FocusMainWindow() = 0;
  // The current language's text of a string id.
  virtual std::string LoadResString(LONG id) = 0;
  // Puts the current language's texts into the form's caption and controls from their tags.
  virtual void LocalizeForm(vlr::forms::Form& form) = 0;
  // Opens the program's help at a context.
  virtual void ContentItem(LONG contextId) = 0;
  // The options dialog, modal over the main window.
  virtual void ShowProperties() = 0;
  // Releases the Application object (which writes the settings) and ends the program.
  virtual void ReleaseApplication() = 0;

  // ---- The instrument, for the setup files
  // The Communications object's IsConnected.
  virtual bool IsConnected() = 0;
  // The instrument wrapper as the generator's root interface (IO, Setup); null when none.
  virtual CComPtr<IVlr81470Server> GetArb() = 0;
  // Reads the instrument's error queue empty; shows what it found when showErrors is true.
  virtual void CommandError(const std::string& prefix, bool showErrors) = 0;
  // Waits without handling window messages.
  virtual void WaitMilliseconds(double milliseconds) = 0;

  // The insertion commands on the active document (no dialog, no view): each appends one
  // segment, shortened to the room left, and reports its own failures.
  virtual void AddSine(LONG points, double amplitude, double offset, LONG cycles, double phase) = 0;
  virtual void AddTriangle(LONG points, double amplitude, double offset, LONG cycles, double phase) = 0;
  virtual void AddRamp(LONG points, double amplitude, double offset, LONG cycles, double phase) = 0;
  virtual void AddSquare(LONG points, double amplitude, double offset, LONG cycles, double phase,
                         double dutyCycle) = 0;
  virtual void AddSinc(LONG points, double amplitude, double offset, LONG cycles, double phase,
                       LONG zeroCrossings) = 0;
  virtual void AddExpRise(LONG points, double amplitude, double offset, LONG cycles, double phase,
                          double dampFactor) = 0;
  virtual void AddExpFall(LONG points, double amplitude, double offset, LONG cycles, double phase,
                          double dampFactor) = 0;
  virtual void AddDC(LONG points, double offset) = 0;
  virtual void AddNoise(LONG points, double amplitude, double offset) = 0;
  // 32-bit point values taken unchanged (NormalizeData false).
  virtual void AddArbitrary(const std::vector<std::int32_t>& points) = 0;
  // Doubles as fractions of full scale, which the arbitrary segment turns into point values.
  virtual void AddArbitraryFractions(const std::vector<double>& fractions) = 0;
};

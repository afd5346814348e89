#pragma once
// What the waveform file formats need of the application: the error reporter, the waveform
// manager, the active document window (its send parameters, its data object, its picture) and
// the segment-insertion commands of the Edit object. The application object implements it;
// tests give a fake holding a real document.
#include <cstdint>
#include <string>
#include <vector>

#include "VlrWaveformEditor.h"
#include "atl.h"
#include "win.h"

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
};

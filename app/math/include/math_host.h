#pragma once
// What the math helpers, the filters and the window functions need of the application: its one
// error reporter, its waveform manager, the owner of modal dialogs, localization and help. The
// application object implements it; tests give a fake.
#include <string>

#include "VlrWaveformEditor.h"
#include "atl.h"

namespace vlr::forms {
class Form;
}

class MathHost {
 public:
  virtual ~MathHost() = default;

  // The error reporter: the pending error is the one in vlr::forms::Err().
  virtual void HandleError(const std::string& location, LONG kind, LONG messageId,
                           const std::string& text = {}) = 0;
  virtual void AddToStack(const std::string& procedureName) = 0;
  // The application's one waveform manager, created on first use; null when it cannot be had.
  virtual CComPtr<IVlrWaveformManager> GetWaveformManager() = 0;
  // The main window, owner of modal dialogs (null: no owner).
  virtual vlr::forms::Form* MainForm() = 0;
  // Puts the current language's texts into the form's caption and controls from their tags.
  virtual void LocalizeForm(vlr::forms::Form& form) = 0;
  // The current language's text of a string id.
  virtual std::string LoadResString(LONG id) = 0;
  // Opens the program's help at a context.
  virtual void ContentItem(LONG contextId) = 0;
};

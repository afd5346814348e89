#pragma once
// What the math module needs of the application: its one error reporter, its waveform manager,
// the owner of modal dialogs, localization and help, the active document window, the settings
// the commands read and the edit object's marker state. The application object implements it;
// tests give a fake.
#include <string>

#include "VlrWaveformEditor.h"
#include "atl.h"

namespace vlr::forms {
class Form;
}
class CInsertSegment;

// The active document window as the math commands and the segment dialog use it.
class MathDocument {
 public:
  virtual ~MathDocument() = default;
  // Its composite view's wave view, reached by member name (SelectionLeft, Document, ...).
  virtual CComPtr<IDispatch> WaveView() = 0;
  // The document's DataPoints, 0 on failure.
  virtual LONG WaveformLength() = 0;
  // The document has points and the selection's two ends differ.
  virtual bool CanDoMath() = 0;
  virtual bool ExpandToFit() = 0;
  // Stores the flag and sets the view's DisplayWidthEqualsDocWidth.
  virtual void SetExpandToFit(bool on) = 0;
  // Selection 0, 0 and no current segment.
  virtual void ClearSelection() = 0;
  // The segment last picked in the view, null when none.
  virtual CComPtr<IVlrInsertableSegment> GetCurrentSegment() = 0;
};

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

  // The active document window, null when there is none.
  virtual MathDocument* ActiveDocument() = 0;
  // Whether the application window is shown, and giving the main window the focus.
  virtual bool Visible() = 0;
  virtual void FocusMainForm() = 0;
  // The settings: default display points of a document (16000), smoothing terms (7) and the
  // expand-to-fit state of new documents (false).
  virtual LONG DisplayLength() = 0;
  virtual LONG Smoothing() = 0;
  virtual bool ExpandToFit() = 0;
  // The edit object's Y markers shown and markers pinned.
  virtual bool YMarkers() = 0;
  virtual bool PinMarkers() = 0;
  // The main window's menus and buttons set again from the command objects' states.
  virtual void UpdateMenuButtons() = 0;
  // False when a document is active and the clipboard's waveform holds more than 8 points,
  // with count set to that number; else true and count untouched.
  virtual bool IsClipboardEmpty(LONG* count = nullptr) = 0;
  // The edit object's segment insertion object.
  virtual CInsertSegment& InsertSegment() = 0;
};

#pragma once
// frmProperties: the options dialog. It edits the Application object's defaults for new document
// windows and the smoothing filter length; the open windows keep what they have.
#include "common_controls.h"
#include "form.h"
#include "standard_controls.h"

inline constexpr long kPropertiesHelpContext = 73;

class frmProperties : public vlr::forms::Form {
 public:
  frmProperties() : Form("frmProperties", Style::Dialog) {}

  // Whether Apply has something to write.
  bool Changed() const { return changed_; }

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;
  void Form_KeyDown(int& KeyCode, int Shift) override;

 private:
  // The controls from the Application object, Apply disabled.
  void Fill();
  void MarkChanged();
  void SetChanged(bool on);
  void ValidatePoints();
  void StepSmoothing(bool up);
  // Writes the controls into the Application object; false when a write failed.
  bool Apply();

  bool changed_ = false;
  vlr::forms::TabbedDialog* tabDefaults_ = nullptr;
  vlr::forms::TextBox* txtPoints_ = nullptr;
  vlr::forms::CheckBox* chkSegmentMarkers_ = nullptr;
  vlr::forms::CheckBox* chkConnectDots_ = nullptr;
  vlr::forms::CheckBox* chkGridOn_ = nullptr;
  vlr::forms::CheckBox* chkExpandToFit_ = nullptr;
  vlr::forms::CheckBox* chkQuantLevels_ = nullptr;
  vlr::forms::TextBox* txtQuantBits_ = nullptr;
  vlr::forms::UpDown* UpDown1_ = nullptr;
  vlr::forms::TextBox* txtSmoothing_ = nullptr;
  vlr::forms::UpDown* updSmoothing_ = nullptr;
  vlr::forms::CommandButton* cmdApply_ = nullptr;
};

// The one options dialog of the program, made at its first use; ShowProperties opens it modally
// over the main window.
frmProperties& PropertiesForm();
void ShowPropertiesForm();
// Unloads it (the Application object's end).
void ReleasePropertiesForm();

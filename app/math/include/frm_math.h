#pragma once
// The arithmetic dialog: adds a second waveform to, subtracts it from or multiplies it into the
// active document's selection, with the document, the operand and the result side by side. The
// operand is the clipboard's waveform or a standard segment built in the segment dialog; OK
// writes the result into the selection as one Replace. Hidden, not unloaded, between uses.
#include "ax_control.h"
#include "form.h"
#include "math_host.h"
#include "standard_controls.h"

inline constexpr LONG kMathHelpContext = 37;

class frmMath : public vlr::forms::Form {
 public:
  explicit frmMath(MathHost& host);

  // Prepares the dialog for operation op (1 add, 2 subtract, 3 multiply) on the active
  // document; the caller then shows it modally.
  void MathOperation(SHORT op);

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;
  void Form_KeyDown(int& KeyCode, int Shift) override;

 private:
  CComPtr<IDispatch> View(vlr::forms::AxControl* control);
  void GotoSetupMode();
  void GotoMathMode();
  void DoMath();
  void cmdClipboard_Click();
  void cboSegments_Click();
  bool PutSegment(const std::string& name, IVlrWaveData* operand);
  void chkScaleToFit_Click();
  void chkMatchLength_Click();
  void cmdOK_Click();
  void cmdRedo_Click();
  void Release();
  // A fresh copy of the source document in the result view, with its display and selection.
  void AttachResult();

  MathHost& host_;
  SHORT operation_ = 1;
  LONG amplitudeFit_ = 1;  // dtMathOpAmplitudeFit or 0
  LONG lengthMatch_ = 2;   // dtMathOpLengthMatch or 0
  LONG selectedPoints_ = 0;
  LONG operandPoints_ = 0;

  vlr::forms::AxControl* wvfOriginal_ = nullptr;
  vlr::forms::AxControl* wvfOperand_ = nullptr;
  vlr::forms::AxControl* wvfResult_ = nullptr;
  vlr::forms::Label* lblSelectedPoints_ = nullptr;
  vlr::forms::Label* lblOperandPoints_ = nullptr;
  vlr::forms::ComboBox* cboMathOperation_ = nullptr;
  vlr::forms::Image* imgEqualSign_ = nullptr;
  vlr::forms::Frame* fraOperand_ = nullptr;
  vlr::forms::CommandButton* cmdClipboard_ = nullptr;
  vlr::forms::ComboBox* cboSegments_ = nullptr;
  vlr::forms::CheckBox* chkScaleToFit_ = nullptr;
  vlr::forms::CheckBox* chkMatchLength_ = nullptr;
  vlr::forms::CommandButton* cmdOK_ = nullptr;
  vlr::forms::CommandButton* cmdRedo_ = nullptr;
};

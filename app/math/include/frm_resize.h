#pragma once
// The resize dialog: the selection's new number of points (at least 8, at most what the active
// document can take) and its new amplitude in percent. It only collects the two numbers.
#include "form.h"
#include "math_host.h"
#include "standard_controls.h"

inline constexpr LONG kResizeHelpContext = 75;

class frmResize : public vlr::forms::Form {
 public:
  explicit frmResize(MathHost& host);

  void InitialValues(LONG x, LONG y);
  // 1 after OK, else 2.
  SHORT ExitValue();
  // The fields as whole numbers (nearest, halves to even); the initial values when unreadable.
  LONG XValue();
  LONG YValue();

 protected:
  void Design(QWidget* client) override;
  void Form_Initialize() override;
  void Form_Load() override;
  void Form_KeyDown(int& KeyCode, int Shift) override;

 private:
  void ValidateX();
  void ValidateY();

  MathHost& host_;
  SHORT exitValue_ = 2;
  LONG initialX_ = 0;
  LONG initialY_ = 100;
  vlr::forms::TextBox* txtXValue_ = nullptr;
  vlr::forms::TextBox* txtYValue_ = nullptr;
};

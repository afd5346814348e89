#pragma once
// The math command object (Math): clip to the Y markers, absolute value, invert, mirror, the
// low-pass and smoothing filters, the windows, resize and the arithmetic dialogs, each on the
// active document window and each one Replace of the document, so one undo step.
#include "frm_low_pass.h"
#include "frm_math.h"
#include "frm_resize.h"
#include "math_enums.h"
#include "math_host.h"

class CMath {
 public:
  explicit CMath(MathHost& host);
  ~CMath();
  CMath(const CMath&) = delete;
  CMath& operator=(const CMath&) = delete;

  bool CanDoMath();
  void ShowAdd();
  void ShowSubtract();
  void ShowMultiply();
  bool CanClip();
  void Clip();
  void Absolute();
  void Filter(LONG& op);
  void Windowing(LONG& op);
  void Invert();
  void Mirror();
  void ShowResize();
  void SetExpandToFit(bool& on);
  bool ExpandToFit();

  // The dialogs, created on first use and kept (hidden) between uses.
  frmLowPass& LowPassDialog();
  frmResize& ResizeDialog();
  frmMath& MathDialog();

 private:
  struct Selection {
    LONG left = 0;
    LONG right = 0;
    CComVariant points;
  };
  // The selected points; false (after the no-selection message) when nothing is selected.
  bool GetSelectedData(IDispatch* view, IVlrWaveData* doc, Selection& s);
  void DoUnaryMath(const char16_t* opcode);
  void BinaryMath(SHORT op);

  MathHost& host_;
  vlr::forms::FormPtr<frmLowPass> lowPass_;
  vlr::forms::FormPtr<frmResize> resize_;
  vlr::forms::FormPtr<frmMath> math_;
};

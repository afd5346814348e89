/*
 * Asks for a new number of points and an amplitude in percent. InitialValues loads the form and
 * fills both fields, and after it has closed the caller reads ExitValue, XValue and YValue. Bad
 * entries are not reported: the field checks replace them with a limit or with the initial value,
 * so the focus is never held back. The initial values are kept in the form as the fallback for
 * each unreadable text.
 */
#include "frm_resize.h"

#include <QApplication>

#include "insert_segment.h"
#include "runtime.h"
#include "trap.h"
#include "vb_conv.h"

using namespace vlr::forms;

namespace {

constexpr LONG kMinPoints = 8;

// Digits and Backspace only; a minus sign or a decimal point cannot be typed.
void DigitsOnly(MathHost& host, const char* location, int& KeyAscii) {
  vlr::math::Trap(host, location, [&] {
    if (KeyAscii != vbKeyBack && (KeyAscii < '0' || KeyAscii > '9')) KeyAscii = 0;
  });
}

// The keyboard focus may lie on the inner editor and not on the box itself, so both are compared.
// Without any focused widget the answer is false.
bool HasFocus(TextBox* box) {
  QWidget* focus = QApplication::focusWidget();
  return focus && (focus == box || focus == box->Editor());
}

}  // namespace

frmResize::frmResize(MathHost& host) : Form("frmResize", Style::Dialog), host_(host) {}

void frmResize::Design(QWidget* client) {
  SetBorderStyle(vbFixedDialog);
  SetStartUpPosition(vbStartUpOwner);
  // Needed for Form_KeyDown to see F1 while one of the text fields has the focus.
  SetKeyPreview(true);
  SetTag("1204");
  SetCaption("Resize Waveform");
  Move(0, 0, 4200, 3000);

  auto* fraXValue = new Frame(client, "fraXValue");
  fraXValue->SetTag("1205");
  fraXValue->SetCaption("X Points");
  fraXValue->Move(120, 120, 3840, 855);
  auto* lblXValue = new Label(fraXValue, "lblXValue");
  lblXValue->SetTag("1206");
  lblXValue->SetCaption("Value:");
  lblXValue->Move(120, 360, 615, 255);
  txtXValue_ = new TextBox(fraXValue, "txtXValue");
  txtXValue_->Move(780, 315, 1095, 315);
  txtXValue_->SetText("0");
  auto* lblXDescription = new Label(fraXValue, "lblXDescription");
  lblXDescription->SetTag("1207");
  lblXDescription->SetCaption("Number of Points");
  lblXDescription->Move(1980, 360, 1755, 255);

  auto* fraYSize = new Frame(client, "fraYSize");
  fraYSize->SetTag("1208");
  fraYSize->SetCaption("Y Amplitude");
  fraYSize->Move(120, 1095, 3840, 855);
  auto* lblValue = new Label(fraYSize, "lblValue");
  lblValue->SetTag("1206");
  lblValue->SetCaption("Value:");
  lblValue->Move(120, 360, 615, 255);
  txtYValue_ = new TextBox(fraYSize, "txtYValue");
  txtYValue_->Move(780, 315, 1095, 315);
  txtYValue_->SetText("100.0");
  auto* lblYDescription = new Label(fraYSize, "lblYDescription");
  lblYDescription->SetTag("1209");
  lblYDescription->SetCaption("% of Original Data");
  lblYDescription->Move(1980, 360, 1755, 255);

  auto* cmdOK = new CommandButton(client, "cmdOK");
  cmdOK->SetTag("1048");
  cmdOK->SetCaption("&OK");
  cmdOK->SetDefault(true);
  cmdOK->Move(120, 2100, 1215, 375);
  cmdOK->Click = [this] {
    // The field with the focus gets its check first, so its limits apply.
    try {
      // Enter presses the default button without moving the focus, so the field's own Validate has
      // not run yet.
      if (HasFocus(txtXValue_)) ValidateX();
      if (HasFocus(txtYValue_)) ValidateY();
    } catch (const ErrorRaised&) {
      Err().Clear();
    }
    // Follows the checks even when one of them raised an error: OK always closes the form.
    exitValue_ = 1;
    Hide();
  };
  auto* cmdCancel = new CommandButton(client, "cmdCancel");
  cmdCancel->SetTag("1047");
  cmdCancel->SetCaption("&Cancel");
  cmdCancel->SetCancel(true);
  // Cancel leaves without running the field checks.
  cmdCancel->SetCausesValidation(false);
  cmdCancel->Move(1440, 2100, 1215, 375);
  cmdCancel->Click = [this] {
    exitValue_ = 2;
    Hide();
  };
  auto* cmdHelp = new CommandButton(client, "cmdHelp");
  cmdHelp->SetTag("1019");
  cmdHelp->SetCaption("&Help");
  cmdHelp->Move(2760, 2100, 1215, 375);
  cmdHelp->Click = [this] { host_.ContentItem(kResizeHelpContext); };

  txtXValue_->KeyPress = [this](int& KeyAscii) { DigitsOnly(host_, "Resize!txtXvalue_KeyPress", KeyAscii); };
  txtYValue_->KeyPress = [this](int& KeyAscii) { DigitsOnly(host_, "Resize!txtYvalue_KeyPress", KeyAscii); };
  // Setting the text runs this handler again, but the number it sets converts, so the second pass
  // ends there.
  txtXValue_->Change = [this] {
    // An empty or unreadable X brings the initial value back at once.
    if (!vb::CLng(txtXValue_->Text()).ok()) txtXValue_->SetText(std::to_string(initialX_));
  };
  // The Cancel argument is left alone: the field is corrected in place and the focus may move on.
  txtXValue_->Validate = [this](bool&) { ValidateX(); };
  txtYValue_->Validate = [this](bool&) { ValidateY(); };
}

void frmResize::Form_Initialize() { exitValue_ = 2; }

void frmResize::Form_Load() {
  vlr::math::Trap(host_, "Resize.Load()", [this] { host_.LocalizeForm(*this); });
}

void frmResize::Form_KeyDown(int& KeyCode, int Shift) {
  if (KeyCode == vbKeyF1 && (Shift & vbShiftMask) == 0) {
    KeyCode = 0;
    host_.ContentItem(kResizeHelpContext);
  }
}

// The lower limit comes first and ends the check: 5 becomes 8 without asking how much room there
// is. Above it the host's limit applies: with 4096 allowed, 5000 becomes 4096.
void frmResize::ValidateX() {
  try {
    const auto x = vb::CLng(txtXValue_->Text());
    if (!x.ok()) RaiseError(x.error);
    if (x.value < kMinPoints) {
      txtXValue_->SetText(std::to_string(kMinPoints));
      return;
    }
    LONG allowed = 0;
    host_.InsertSegment().CanAddWaveform(&allowed);
    if (x.value > allowed) txtXValue_->SetText(std::to_string(allowed));
  } catch (const ErrorRaised&) {
    Err().Clear();
    txtXValue_->SetText(std::to_string(initialX_));
  }
}

// Negative values become 1, while 0 and any larger number stay as typed; there is no upper limit.
void frmResize::ValidateY() {
  const auto y = vb::CLng(txtYValue_->Text());
  if (!y.ok())
    txtYValue_->SetText(std::to_string(initialY_));
  else if (y.value < 0)
    txtYValue_->SetText("1");
}

void frmResize::InitialValues(LONG x, LONG y) {
  Use();
  exitValue_ = 2;  // the close box leaves it so
  // Both fallbacks must be set before the fields are filled, because the Change and Validate
  // handlers read them.
  initialX_ = x;
  initialY_ = y;
  Load();
  txtXValue_->SetText(std::to_string(x));
  txtYValue_->SetText(std::to_string(y));
}

// 1 after OK, 2 after Cancel or when the form was closed in another way.
SHORT frmResize::ExitValue() {
  Use();
  return exitValue_;
}

// Still usable after unloading, when the fields are gone: the answer is then the initial value.
// The limits are not applied here but by ValidateX while the form is open.
LONG frmResize::XValue() {
  Use();
  if (!Loaded()) return initialX_;
  const auto x = vb::CLng(txtXValue_->Text());
  return x.ok() ? x.value : initialX_;
}

// Works as XValue does, falling back on initialY_.
LONG frmResize::YValue() {
  Use();
  if (!Loaded()) return initialY_;
  const auto y = vb::CLng(txtYValue_->Text());
  return y.ok() ? y.value : initialY_;
}

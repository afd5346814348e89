/*
 * Builds the modal options dialog and carries values between its controls and the Application
 * object. Fill copies the options into the controls and Apply writes them back; between the two,
 * edits live only in the controls. Control events run MarkChanged, which sets changed_ and enables
 * the Apply button, and a Fill or a successful Apply clears both. One instance is kept between
 * openings: OK and Cancel only hide it, and ReleasePropertiesForm unloads it.
 */
#include "frm_properties.h"

#include <algorithm>

#include "application.h"
#include "error_handler.h"
#include "frm_main.h"
#include "help_command.h"
#include "mod_methods.h"
#include "runtime.h"
#include "trap.h"
#include "vb_conv.h"

using namespace vlr::forms;

namespace {

// Inclusive limits for the points text, applied by ValidatePoints.
constexpr long kMinPoints = 8, kMaxPoints = 65536;
// Both ends are odd, so steps of two from an odd length stay odd, also when StepSmoothing wraps
// from one end to the other.
constexpr long kMinSmoothing = 3, kMaxSmoothing = 99;

// Returns the pointer by reference, so that PropertiesForm can fill it and ReleasePropertiesForm
// can empty it.
FormPtr<frmProperties>& Instance() {
  static FormPtr<frmProperties> form;
  return form;
}

CApplication& App_() { return *TheApplication(); }

// A text as the number it shows; 0 when it shows none.
long NumberIn(const std::string& text) {
  const auto n = vb::CLng(text);
  return n.ok() ? n.value : 0;
}

}  // namespace

frmProperties& PropertiesForm() {
  if (!Instance()) Instance() = NewForm<frmProperties>();
  return *Instance();
}

void ShowPropertiesForm() {
  CApplication* app = TheApplication();
  // TheMainForm is asked for only once MainFormMade is true; before that the dialog opens without
  // an owner.
  Form* owner = app && app->MainFormMade() ? &app->TheMainForm() : nullptr;
  PropertiesForm().Show(vbModal, owner);
}

void ReleasePropertiesForm() {
  // Testing the pointer here, instead of calling PropertiesForm, avoids making a dialog just to
  // unload it. After the reset, a later PropertiesForm call would make a new one.
  if (Instance()) {
    Instance()->Unload();
    Instance().reset();
  }
}

void frmProperties::Design(QWidget* client) {
  SetBorderStyle(vbFixedDialog);
  SetStartUpPosition(vbStartUpOwner);
  // Lets the form see keys before the focused control does, which Form_KeyDown needs to catch F1
  // from any of them.
  SetKeyPreview(true);
  SetTag("1210");
  SetCaption("Properties");
  Move(0, 0, 5130, 4560);

  tabDefaults_ = new TabbedDialog(client, "tabDefaults");
  tabDefaults_->SetTabs(1);
  tabDefaults_->SetTag("1211");
  tabDefaults_->SetTabCaption(0, "Waveform Defaults");
  tabDefaults_->Move(120, 120, 4875, 2655);
  QWidget* page = tabDefaults_->Page(0);

  auto* lblPoints = new Label(page, "lblPoints");
  lblPoints->SetTag("1213");
  lblPoints->SetCaption("Points:");
  lblPoints->SetFontName("Arial");
  lblPoints->SetFontSize(9.75);
  lblPoints->Move(180, 240, 735, 255);
  lblPoints->SetBackStyle(vbTransparent);
  txtPoints_ = new TextBox(page, "txtPoints");
  txtPoints_->SetMaxLength(6);
  txtPoints_->Move(960, 195, 975, 315);

  auto check = [&](const char* name, const char* tag, const char* caption, long top) {
    auto* box = new CheckBox(page, name);
    box->SetTag(tag);
    box->SetCaption(caption);
    box->Move(180, top, 2175, 300);
    box->Click = [this] { MarkChanged(); };
    return box;
  };
  chkSegmentMarkers_ = check("chkSegmentMarkers", "1214", "Segments Markers", 660);
  chkConnectDots_ = check("chkConnectDots", "1215", "Connect Dots", 1020);
  chkGridOn_ = check("chkGridOn", "1216", "Grid On", 1380);
  chkExpandToFit_ = check("chkExpandToFit", "1217", "Expand To Fit", 1740);

  auto* fraQuant = new Frame(page, "fraQuant");
  fraQuant->SetTag("1219");
  fraQuant->SetCaption("Quantization");
  fraQuant->Move(2520, 120, 2175, 1335);
  auto* lblQuantBits = new Label(fraQuant, "lblQuantBits");
  lblQuantBits->SetTag("1220");
  lblQuantBits->SetCaption("Bits:");
  lblQuantBits->Move(120, 360, 555, 255);
  lblQuantBits->SetBackStyle(vbTransparent);
  txtQuantBits_ = new TextBox(fraQuant, "txtQuantBits");
  // Locked against typing: the number changes only through the arrows or Fill, so Apply normally
  // reads back what one of these wrote.
  txtQuantBits_->SetLocked(true);
  txtQuantBits_->Move(720, 315, 615, 315);
  UpDown1_ = new UpDown(fraQuant, "UpDown1");
  UpDown1_->Move(1335, 315, 255, 315);
  UpDown1_->SetMin(2);
  UpDown1_->SetMax(32);
  UpDown1_->SetIncrement(1);
  UpDown1_->SetValue(2);
  UpDown1_->SetBuddyControl(txtQuantBits_);
  chkQuantLevels_ = new CheckBox(fraQuant, "chkQuantLevels");
  chkQuantLevels_->SetTag("1221");
  chkQuantLevels_->SetCaption("Restrict to Levels");
  chkQuantLevels_->Move(120, 840, 1935, 300);
  chkQuantLevels_->Click = [this] { MarkChanged(); };

  auto* fraMath = new Frame(client, "fraMath");
  fraMath->SetTag("1222");
  fraMath->SetCaption("Math");
  fraMath->Move(120, 2880, 4875, 735);
  auto* lblSmoothing = new Label(fraMath, "lblSmoothing");
  lblSmoothing->SetTag("1223");
  lblSmoothing->SetCaption("Smoothing:");
  lblSmoothing->Move(180, 300, 1095, 255);
  lblSmoothing->SetBackStyle(vbTransparent);
  txtSmoothing_ = new TextBox(fraMath, "txtSmoothing");
  txtSmoothing_->SetLocked(true);
  txtSmoothing_->Move(1320, 255, 615, 315);
  updSmoothing_ = new UpDown(fraMath, "updSmoothing");
  updSmoothing_->Move(1935, 255, 255, 315);
  // No buddy: the clicks step the odd numbers themselves.
  updSmoothing_->SetMin(0);
  // This range does not bound the smoothing length; StepSmoothing works from the text and keeps
  // its own limits.
  updSmoothing_->SetMax(1000);
  updSmoothing_->UpClick = [this] { StepSmoothing(true); };
  updSmoothing_->DownClick = [this] { StepSmoothing(false); };

  auto button = [&](const char* name, const char* tag, const char* caption, long left) {
    auto* b = new CommandButton(client, name);
    b->SetTag(tag);
    b->SetCaption(caption);
    b->Move(left, 3720, 1095, 375);
    return b;
  };
  auto* cmdOK = button("cmdOK", "1048", "&OK", 120);
  cmdOK->SetDefault(true);
  auto* cmdCancel = button("cmdCancel", "1047", "&Cancel", 1335);
  cmdCancel->SetCancel(true);
  // Pressing Cancel while the points box has the focus therefore does not first run ValidatePoints
  // on a text that is about to be dropped.
  cmdCancel->SetCausesValidation(false);
  cmdApply_ = button("cmdApply", "1046", "&Apply", 2550);
  auto* cmdHelp = button("cmdHelp", "1019", "&Help", 3765);

  txtPoints_->KeyPress = [this](int& KeyAscii) {
    // Zeroing KeyAscii drops the key, so a refused character never reaches the text.
    if (!IsDigitChar(static_cast<LONG>(txtPoints_->Text().size()), txtPoints_->SelStart(), static_cast<SHORT>(KeyAscii),
                     false, false))
      KeyAscii = 0;
  };
  txtPoints_->Validate = [this](bool&) { ValidatePoints(); };
  // The Change handlers are attached only now that cmdApply_ exists, since MarkChanged ends in
  // SetChanged, which uses that button.
  txtPoints_->Change = [this] { MarkChanged(); };
  txtQuantBits_->Change = [this] { MarkChanged(); };
  txtSmoothing_->Change = [this] { MarkChanged(); };

  cmdOK->Click = [this] {
    // Called directly so that the range is enforced even if the box's own Validate has not run.
    // The dialog stays open when Apply fails.
    ValidatePoints();
    if (Apply()) Hide();
  };
  cmdCancel->Click = [this] {
    // What was typed goes: the next opening shows the options in force.
    Fill();
    Hide();
  };
  cmdApply_->Click = [this] { Apply(); };
  cmdHelp->Click = [] {
    if (CApplication* app = TheApplication()) app->HelpObject().ContentItem(kPropertiesHelpContext);
  };
}

void frmProperties::Form_Load() {
  shell::Quietly([&] { LocalizeForm(*this); });
  tabDefaults_->SetTab(0);
  Fill();
}

void frmProperties::Form_KeyDown(int& KeyCode, int Shift) {
  // Only a bare F1 opens the help; combined with Shift, Ctrl or Alt it passes on untouched.
  if (KeyCode == vbKeyF1 && (Shift & (vbShiftMask | vbCtrlMask | vbAltMask)) == 0) {
    KeyCode = 0;
    if (CApplication* app = TheApplication()) app->HelpObject().ContentItem(kPropertiesHelpContext);
  }
}

void frmProperties::Fill() {
  CApplication* app = TheApplication();
  if (!app) return;
  shell::Quietly([&] {
    txtPoints_->SetText(std::to_string(app->DisplayLength));
    chkSegmentMarkers_->SetValue(app->SegmentMarks ? vbChecked : vbUnchecked);
    chkConnectDots_->SetValue(app->ConnectDots ? vbChecked : vbUnchecked);
    chkGridOn_->SetValue(app->GridOn ? vbChecked : vbUnchecked);
    chkExpandToFit_->SetValue(app->ExpandToFit ? vbChecked : vbUnchecked);
    chkQuantLevels_->SetValue(app->QuantizationLevel ? vbChecked : vbUnchecked);
    // The arrows start from the bits shown, so the first click moves by one.
    UpDown1_->SetValue(std::clamp<long>(app->QuantizationBits, 2, 32));
    // Written after the arrows are set, so the box ends with the stored number even where the
    // clamp changed it: 40 bits would put the arrows at 32 and still show 40.
    txtQuantBits_->SetText(std::to_string(app->QuantizationBits));
    txtSmoothing_->SetText(std::to_string(app->Smoothing));
  });
  // Must come last: filling the controls can raise the same Change and Click events as the user's
  // edits, and those would leave Apply enabled.
  SetChanged(false);
}

void frmProperties::MarkChanged() { SetChanged(true); }

void frmProperties::SetChanged(bool on) {
  changed_ = on;
  cmdApply_->SetEnabled(on);
}

// Corrects the text in place and never holds the focus: 5 becomes 8, 70000 becomes 65536, and a
// text that is no number goes back to the stored DisplayLength.
void frmProperties::ValidatePoints() {
  const auto n = vb::CLng(txtPoints_->Text());
  if (!n.ok()) {
    if (CApplication* app = TheApplication()) txtPoints_->SetText(std::to_string(app->DisplayLength));
  } else if (n.value > kMaxPoints) {
    txtPoints_->SetText(std::to_string(kMaxPoints));
  } else if (n.value < kMinPoints) {
    txtPoints_->SetText(std::to_string(kMinPoints));
  }
}

// Steps by two and wraps at the ends: 99 up gives 101 and so 3, while 3 down gives 1 and so 99. A
// text without a number counts as 0, so either arrow then leads to 99.
void frmProperties::StepSmoothing(bool up) {
  long value = NumberIn(txtSmoothing_->Text()) + (up ? 2 : -2);
  if (value < kMinSmoothing) value = kMaxSmoothing;
  if (value > kMaxSmoothing) value = kMinSmoothing;
  txtSmoothing_->SetText(std::to_string(value));
}

// Unlike NumberIn, a text that does not convert raises an error here instead of counting as 0.
// Trap then makes the result false, and changed_ stays as it was, so the user can correct the
// entry and apply again.
bool frmProperties::Apply() {
  CApplication* app = TheApplication();
  if (!app) return false;
  const bool done = shell::Trap("Options!Apply", kDetails, shell::kNoMessage, [&] {
    const auto points = vb::CLng(txtPoints_->Text());
    if (!points.ok()) RaiseError(points.error);
    app->DisplayLength = points.value;
    app->SegmentMarks = chkSegmentMarkers_->Value() == vbChecked;
    app->ConnectDots = chkConnectDots_->Value() == vbChecked;
    app->GridOn = chkGridOn_->Value() == vbChecked;
    app->ExpandToFit = chkExpandToFit_->Value() == vbChecked;
    app->QuantizationLevel = chkQuantLevels_->Value() == vbChecked;
    const auto bits = vb::CLng(txtQuantBits_->Text());
    if (!bits.ok()) RaiseError(bits.error);
    app->QuantizationBits = bits.value;
    const auto smoothing = vb::CLng(txtSmoothing_->Text());
    if (!smoothing.ok()) RaiseError(smoothing.error);
    app->Smoothing = smoothing.value;
  });
  if (done) SetChanged(false);
  return done;
}

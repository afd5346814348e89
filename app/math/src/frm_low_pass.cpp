/*
 * Runs the modal low-pass dialog and applies the filter to a waveform held in memory. FilterData
 * copies the input into the form, shows it and waits; the OK handler, running inside that wait,
 * designs the filter, fills output_ and hides the form, which lets FilterData hand the result
 * back. cancelled_ links the two: Cancel, closing or an error sets it, and the running filter
 * looks at it after each round of event handling. Each finished run is timed, and the figure from
 * the largest one is stored to estimate later runs.
 */
#include "frm_low_pass.h"

#include <QLineEdit>
#include <cmath>
#include <string>

#include "app_settings.h"
#include "codepage.h"
#include "mod_time.h"
#include "low_pass_filter.h"
#include "reg_property_bag.h"
#include "runtime.h"
#include "trap.h"
#include "vb_conv.h"

using namespace vlr::forms;

namespace {

// Design and UpdateEstimate share these positions: the estimate is taken away by moving its labels
// far to the left, not by hiding them, and comes back to the same place.
constexpr int kEstimateLabelLeft = 240;
constexpr int kEstimateTimeLeft = 2040;
constexpr int kOutOfSight = -10000;

std::u16string ReadFilterSetting(const char16_t* key, const char16_t* def) {
  return GetSetting(kAppSettingsName, kFilterSection, key, def);
}

// Written with a period whatever the user's settings, as Val reads it back.
std::string NumberText(double value) {
  std::string text = vb::Str(value);
  // Str puts a blank where the sign of a non-negative number would stand; it is dropped before the
  // text is stored.
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  return text;
}

}  // namespace

// pump_ handles waiting events during a run; without it a click on Cancel would not be noticed
// until the filter had finished.
frmLowPass::frmLowPass(MathHost& host) : Form("frmLowPass", Style::Dialog), host_(host), pump_([] { DoEvents(); }) {}

void frmLowPass::Design(QWidget* client) {
  SetBorderStyle(vbFixedDialog);
  SetStartUpPosition(vbStartUpWindowsDefault);
  // The form must see keys before its controls do, or F1 would not reach Form_KeyDown while the
  // text field has the focus.
  SetKeyPreview(true);
  SetTag("1231");
  SetCaption("Low Pass Filter");
  Move(0, 0, 4800, 3375);

  lblCutOff_ = new Label(client, "lblCutOff");
  lblCutOff_->SetTag("1232");
  lblCutOff_->SetCaption("Cut-Off:");
  lblCutOff_->Move(240, 255, 900, 255);
  txtFcCutOff_ = new TextBox(client, "txtFcCutOff");
  txtFcCutOff_->Move(1200, 210, 975, 315);
  if (auto* line = qobject_cast<QLineEdit*>(txtFcCutOff_->Editor())) line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  UpDown1_ = new UpDown(client, "UpDown1");
  UpDown1_->Move(2175, 210, 255, 315);
  UpDown1_->SetBuddyControl(txtFcCutOff_);
  UpDown1_->SetSyncBuddy(true);
  lblCutOffNote_ = new Label(client, "lblCutOffNote");
  lblCutOffNote_->SetTag("1233");
  lblCutOffNote_->SetWordWrap(true);
  lblCutOffNote_->SetCaption(
      "Set Cut-Off as multiple of the window frequency.  A Cut-Off setting of 100 will set the cutoff frequency "
      "to 100 times the function generator frequency.");
  lblCutOffNote_->Move(240, 660, 4215, 810);
  lblEstTime_ = new Label(client, "lblEstTime");
  lblEstTime_->SetTag("1234");
  lblEstTime_->SetCaption("Est. Time:");
  lblEstTime_->Move(kEstimateLabelLeft, 1590, 1695, 255);
  lblTime_ = new Label(client, "lblTime");
  lblTime_->Move(kEstimateTimeLeft, 1590, 2415, 255);
  ProgressBar1_ = new ProgressBar(client, "ProgressBar1");
  ProgressBar1_->Move(240, 1980, 4215, 255);
  ProgressBar1_->SetVisible(false);
  cmdOK_ = new CommandButton(client, "cmdOK");
  cmdOK_->SetTag("1048");
  cmdOK_->SetCaption("&OK");
  cmdOK_->SetDefault(true);
  cmdOK_->Move(240, 2430, 1215, 375);
  cmdOK_->Click = [this] { cmdOK_Click(); };
  cmdCancel_ = new CommandButton(client, "cmdCancel");
  cmdCancel_->SetTag("1047");
  cmdCancel_->SetCaption("&Cancel");
  cmdCancel_->SetCancel(true);
  // Lets Cancel work while the field holds a value that its check would refuse.
  cmdCancel_->SetCausesValidation(false);
  cmdCancel_->Move(1740, 2430, 1215, 375);
  cmdCancel_->Click = [this] { cmdCancel_Click(); };
  cmdHelp_ = new CommandButton(client, "cmdHelp");
  cmdHelp_->SetTag("1019");
  cmdHelp_->SetCaption("&Help");
  cmdHelp_->Move(3240, 2430, 1215, 375);
  cmdHelp_->Click = [this] { host_.ContentItem(kLowPassHelpContext); };

  txtFcCutOff_->KeyPress = [](int& KeyAscii) {
    // Codes up to 31 pass so that Backspace and other control keys keep working; of the printable
    // characters only digits remain.
    if (KeyAscii > 31 && (KeyAscii < '0' || KeyAscii > '9')) KeyAscii = 0;
  };
  txtFcCutOff_->Change = [this] {
    try {
      UpdateEstimate();
    } catch (const ErrorRaised&) {
      lblTime_->SetCaption("");  // no language text: no estimate rather than an error out of the key
    }
  };
  txtFcCutOff_->Validate = [this](bool& Cancel) {
    double value = 0;
    const std::string text = txtFcCutOff_->Text();
    // A text that is no number passes here; OK refuses it.
    if (text.empty() || (vb::CDbl(text).ok() && !CutOffInRange(value))) {
      host_.HandleError("Low Pass Filter", vlr::math::kMessageKind, kInvalidEntryMessage, {});
      Cancel = true;
    }
  };
}

void frmLowPass::Form_Initialize() {
  vlr::math::Trap(host_, "LowPassFilter.Init()", [this] {
    host_.AddToStack("LowPassFilter_Init");
    // Milliseconds per product of one point and one tap. The default serves until a run has been
    // measured; at 0.0053, two million products come to 10,600 ms.
    timePerProduct_ = vb::Val(to_utf8(ReadFilterSetting(kFilterTimeKey, u"0.0053")));
    cancelled_ = false;
  });
}

void frmLowPass::Form_Load() {
  vlr::math::Trap(host_, "LowPassFilter.Load()", [this] { host_.LocalizeForm(*this); });
}

// Closing the window by any route counts as cancelling, so a run in progress stops and FilterData
// reports no result.
void frmLowPass::Form_QueryUnload(int& /*Cancel*/, int /*UnloadMode*/) { cancelled_ = true; }

void frmLowPass::Form_Terminate() { cancelled_ = true; }

void frmLowPass::Form_KeyDown(int& KeyCode, int Shift) {
  // Only the Shift bit is tested, so F1 with Ctrl or Alt opens the help too. Zeroing KeyCode keeps
  // the key from being handled again.
  if (KeyCode == vbKeyF1 && (Shift & vbShiftMask) == 0) {
    KeyCode = 0;
    host_.ContentItem(kLowPassHelpContext);
  }
}

// Half the index of the last point, rounded down: 1000 points give n_ = 999 and a highest cut-off
// of 499.
LONG frmLowPass::SpinMax() const { return static_cast<LONG>(std::floor(n_ * 0.5)); }

// Returns only after the dialog has closed. out is emptied first and filled only by a completed
// run, so a cancelled or failed call leaves it empty.
void frmLowPass::FilterData(const std::vector<double>& in, std::vector<double>& out, bool& cancelled) {
  Use();
  out.clear();
  cancelled_ = false;
  const bool ran = vlr::math::Trap(host_, "FilterData", [&] {
    if (in.empty()) RaiseError(vbErrSubscript);
    Load();
    // The form may still be loaded from an earlier call, so the bar and the input controls are put
    // back to their idle state.
    ProgressBar1_->SetVisible(false);
    EnableInput(true);
    input_ = in;
    output_.clear();
    // n_ is the last index, not the count; code that needs the number of points uses n_ + 1. It
    // must be set before SpinMax and UpdateEstimate are called.
    n_ = static_cast<LONG>(in.size()) - 1;
    UpDown1_->SetMin(1);
    UpDown1_->SetMax(SpinMax());
    if (txtFcCutOff_->Text().empty()) txtFcCutOff_->SetText("100");
    UpdateEstimate();
    Show(vbModal, host_.MainForm());
  });
  // A false from Trap counts as cancelled, so the caller has a single flag to test.
  cancelled = !ran || cancelled_;
  if (!cancelled) out = output_;
  input_.clear();
  output_.clear();
}

// Needs no dialog. The leading :: is required, as the plain name would find this method again
// instead of the free function.
void frmLowPass::SmoothingFilter(const std::vector<double>& in, std::vector<double>& out, LONG terms,
                                 bool& cancelled) {
  Use();
  ::SmoothingFilter(in, out, terms, cancelled);
}

void frmLowPass::EnableInput(bool on) {
  cmdOK_->SetEnabled(on);
  txtFcCutOff_->SetEnabled(on);
  UpDown1_->SetEnabled(on);
}

// Both ends are allowed: with 1000 points 1 and 499 pass and 500 fails. value is written whenever
// the text converts, even out of range, and left alone otherwise.
bool frmLowPass::CutOffInRange(double& value) const {
  const auto k = vb::CDbl(txtFcCutOff_->Text());
  if (!k.ok()) return false;
  value = k.value;
  return value >= 1 && value <= SpinMax();
}

void frmLowPass::cmdOK_Click() {
  double cutOff = 0;
  // Enter presses OK without the field's check, and a text that is no number would design a
  // filter of zeros that wipes the waveform: both are refused as the check refuses them.
  if (!CutOffInRange(cutOff)) {
    host_.HandleError("Low Pass Filter", vlr::math::kMessageKind, kInvalidEntryMessage, {});
    txtFcCutOff_->SetFocus();
    return;
  }
  try {
    // Events are handled during the run, so OK must be disabled or a second press would start
    // another run inside this one. Cancel stays enabled.
    EnableInput(false);
    ProgressBar1_->SetMin(0);
    ProgressBar1_->SetMax(n_);
    ProgressBar1_->SetVisible(true);
    ProgressBar1_->SetValue(ProgressBar1_->Min());
    modTime::StartTiming();
    const std::vector<double> c = KaiserLowPassCoefficients(cutOff, n_);
    ProgressBar1_->SetValue(1);
    FirFilter(input_, c, output_, [this](LONG i) {
      // The bar is moved before the events are handled, because Cancel may unload the form in
      // pump_; after that call no control may be touched.
      ProgressBar1_->SetValue(i);
      pump_();
      return !cancelled_;
    });
    const double elapsed = modTime::ElapsedMilliseconds();
    if (!cancelled_) {
      // The time is kept per tap of the direct sum; a run by transforms counts its work in
      // the same unit, so either kind of run sets a figure the other's estimate can use.
      const auto m = static_cast<LONG>(c.size()) - 1;
      const FilterPlan plan = PlanFilter(n_ + 1, m);
      const double products = plan.transform ? plan.work : static_cast<double>(n_) * static_cast<double>(m);
      RememberTime(elapsed / products, products);
      // Hiding ends the modal Show in FilterData, which then picks up output_.
      Hide();
    }
  } catch (const ErrorRaised&) {
    cancelled_ = true;
  } catch (const std::bad_alloc&) {
    cancelled_ = true;
  }
  // Cancel during the run has unloaded the form and its controls with it.
  if (!Loaded()) return;
  ProgressBar1_->SetVisible(false);
  EnableInput(true);
}

void frmLowPass::cmdCancel_Click() {
  cancelled_ = true;
  // The bar is visible only while the filter runs. The form is then unloaded at once, and
  // cmdOK_Click finds it gone when the filter returns.
  if (ProgressBar1_->Visible()) {
    Unload();
  } else {
    Hide();
    Unload();
  }
}

void frmLowPass::RememberTime(double timePerProduct, double products) {
  // Only the largest run measured so far sets the figure.
  const double stored = vb::Val(to_utf8(ReadFilterSetting(kFilterPointsKey, u"0")));
  // Short runs give a less steady figure. With 1,000,000 products stored, a run of 400,000 changes
  // nothing, and neither does one of equal size.
  if (stored >= products) return;
  // A store that refuses the values keeps its old figures; this run's figure is used all the same.
  SaveSetting(kAppSettingsName, kFilterSection, kFilterTimeKey, from_utf8(NumberText(timePerProduct)));
  SaveSetting(kAppSettingsName, kFilterSection, kFilterPointsKey, from_utf8(NumberText(products)));
  timePerProduct_ = timePerProduct;
}

void frmLowPass::UpdateEstimate() {
  const auto k = vb::CDbl(txtFcCutOff_->Text());
  if (!k.ok()) {
    lblTime_->SetCaption("");
    return;
  }
  LONG m = DesignLowPass(k.value, n_, false).taps;
  // Keeps the tap count near twice the waveform's length: with n_ = 999, a design of 5000 taps is
  // estimated as 1997.
  if (m > 2 * n_) m = 2 * n_ - 1;
  // (n + 1) x M directly, or the transforms' work in the same unit.
  const double t = PlanFilter(n_ + 1, m).work * timePerProduct_ / 1000 + 2;
  if (t > 10) {
    const auto r = static_cast<long long>(std::nearbyint(t));
    const long long minutes = r / 60;
    const long long seconds = r % 60;
    std::string text;
    if (minutes > 0) text = std::to_string(minutes) + host_.LoadResString(1235) + ", ";
    text += std::to_string(seconds) + " " + host_.LoadResString(1236);
    lblTime_->SetCaption(text);
    lblEstTime_->SetLeft(kEstimateLabelLeft);
    lblTime_->SetLeft(kEstimateTimeLeft);
  } else {
    lblEstTime_->SetLeft(kOutOfSight);
    lblTime_->SetLeft(kOutOfSight);
  }
}

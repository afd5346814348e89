/*
 * Sends the active document's waveform to the generator when OK is clicked, and tells the user
 * beforehand how long that may take. The two halves meet in a stored setting: a successful
 * transfer saves its milliseconds per point, and the next time the form loads that rate is
 * multiplied by the length of the document then active. Serial sessions keep their rate apart from
 * other sessions. Errors raised on the way are caught in the form's own procedures and passed to
 * the host for reporting.
 */
#include "frm_waiting.h"

#include "app_settings.h"
#include "arb.h"
#include "codepage.h"
#include "communications.h"
#include "crt_printf.h"
#include "frm_send_waveform.h"
#include "instrument_trap.h"
#include "mod_time.h"
#include "runtime.h"
#include "vb_conv.h"

using namespace vlr::forms;
using namespace vlr::instrument;

namespace {

constexpr LONG kNoEstimateMessage = 1186;
constexpr LONG kEstimateMessage = 1187;
constexpr LONG kNoNameMessage = 1108;
constexpr LONG kNameInUseMessage = 1109;
constexpr LONG kSerialSettle = 2000;
constexpr const char* kTargetLocation = "Communications.SendWaveform(dlg)";

}  // namespace

frmWaiting::frmWaiting(InstrumentCommandHost& host, CCommunications& communications, frmSendWaveform& sendDialog)
    : Form("frmWaiting", Style::Dialog), host_(host), communications_(communications), send_(sendDialog) {}

void frmWaiting::Design(QWidget* client) {
  SetBorderStyle(vbFixedDialog);
  SetStartUpPosition(vbStartUpOwner);
  // With key preview on, the form gets keystrokes before its controls do, so F1 reaches
  // Form_KeyDown whichever control has the focus.
  SetKeyPreview(true);
  SetCaption("Waiting");
  SetTag("1140");
  client->resize(TwipsToPixels(4680), TwipsToPixels(2160));
  lblEstimate = new Label(client, "lblEstimate");
  lblEstimate->SetAutoSize(true);
  lblEstimate->SetCaption("Transfer may take a few minutes.  Please wait.");
  lblEstimate->SetTag("1186");
  lblEstimate->Move(240, 180, 4200, 285);
  AniWaiting = new Animation(client, "AniWaiting");
  AniWaiting->Move(240, 540, 4200, 840);
  AniWaiting->SetVisible(false);
  cmdOK = new CommandButton(client, "cmdOK");
  cmdOK->SetCaption("&OK");
  cmdOK->SetTag("1048");
  cmdOK->SetDefault(true);
  cmdOK->Move(1710, 1560, 1260, 375);
  cmdOK->Click = [this] { cmdOK_Click(); };
}

void frmWaiting::Form_Load() {
  host_.LocalizeForm(*this);
  // Runs after LocalizeForm so that localizing cannot put another caption over the estimate.
  UpdateEstimate();
}

void frmWaiting::Form_KeyDown(int& KeyCode, int Shift) {
  if (KeyCode == vbKeyF1 && Shift == 0) {
    // Zeroing the code consumes the key, so the focused control does not handle it too.
    KeyCode = 0;
    host_.ShowContentAndIndex();
  }
}

// Picks the setting that holds the transfer rate. "ASRL" is the VISA name for a serial interface;
// every other session type, and having no instrument object, uses the GPIB key. Reading and saving
// both go through here, so they agree on the key.
const char16_t* frmWaiting::TimeKey() {
  CArb* arb = host_.GetArb();
  return arb && SessionInterfaceType(*arb) == "ASRL" ? kSerialTimeKey : kGpibTimeKey;
}

// Puts the estimate in seconds in place of the first '@' of the localized text. With 16000 points
// at 0.5 ms each, 16000 * 0.5 / 1000 gives "8". A negative rate means that no transfer has been
// timed yet, and selects the text without a number. A text that lacks the '@' raises an error.
std::string frmWaiting::EstimateText(InstrumentCommandHost& host, LONG points, double msPerPoint) {
  if (msPerPoint < 0) return host.LoadResString(kNoEstimateMessage);
  std::string text = host.LoadResString(kEstimateMessage);
  const size_t at = text.find('@');
  if (at == std::string::npos) RaiseError(vbErrInvalidCall);
  // Under half a second "##" has no digit at all; the user sees "<1" instead of a gap.
  std::string seconds = vb::Format(static_cast<double>(points) * msPerPoint / 1000.0, "##");
  if (seconds.empty()) seconds = "<1";
  return text.replace(at, 1, seconds);
}

void frmWaiting::UpdateEstimate() {
  try {
    InstrumentDocument* document = host_.ActiveDocument();
    const LONG points = document ? document->WaveformLength() : 0;
    CArb* arb = host_.GetArb();
    bool verify = true;
    if (!arb || !arb->IsConnected(verify)) return;
    // The default "-1" parses to a negative rate, which EstimateText takes as "nothing measured
    // yet".
    const std::u16string stored = GetSetting(kSettingsApp, kSettingsSection, TimeKey(), u"-1");
    lblEstimate->SetCaption(EstimateText(host_, points, vb::Val(to_utf8(stored))));
  } catch (const ErrorRaised&) {
    host_.HandleError("UpdateEstimate()", kDetailsKind, kNoMessage, {});
  }
}

void frmWaiting::cmdOK_Click() {
  try {
    double frequency = 0, amplitude = 0, offset = 0;
    std::string name;
    bool volatileMemory = false, paramsOnly = false;
    send_.GetSendParams(frequency, amplitude, offset, name, volatileMemory, paramsOnly);
    InstrumentDocument* document = host_.ActiveDocument();
    const LONG points = document ? document->WaveformLength() : 0;

    AniWaiting->SetVisible(true);
    AniWaiting->Open(App().Path + kClipFile);
    AniWaiting->Play(-1, 0, -1);

    std::string target;
    bool transfer = true;
    if (volatileMemory) {
      target = "VOLATILE";
    } else if (send_.IsNameInWaveformList(name)) {
      host_.HandleError(kTargetLocation, kMessageKind, kNameInUseMessage, {});
      transfer = false;
    } else if (name.empty()) {
      host_.HandleError(kTargetLocation, kMessageKind, kNoNameMessage, {});
      transfer = false;
    } else {
      target = name;
    }

    if (transfer) {
      if (!document) RaiseHresult(E_POINTER, "reaching the active document");
      CComPtr<IVlrWaveData> data = document->Document();
      if (!data) RaiseHresult(E_POINTER, "reaching the active document's waveform");
      CComVariant raw;
      Check(data->get_Points(&raw), "reading the document's points");
      CComPtr<IVlrWaveformManager> manager = host_.GetWaveformManager();
      if (!manager) RaiseHresult(E_POINTER, "reaching the waveform manager");
      CComPtr<IVlrWaveMath> math;
      Check(manager->get_Math(&math), "reaching the waveform math");
      CComVariant normalized;
      Check(math->ConvertToDouble(raw, &normalized), "converting the points");
      // Timing starts only after the points are read and converted, so the saved rate covers the
      // send call alone.
      modTime::StartTiming();
      const bool sent = communications_.SendWaveformData(normalized, target, frequency, amplitude, offset);
      const double elapsed = modTime::ElapsedMilliseconds();
      // A failed send would store a misleading rate, and zero points would divide by zero; in both
      // cases the earlier setting stays. A send of 16000 points in 8000 ms stores 0.5.
      if (sent && points > 0) {
        // Read back with a parser that takes only the period.
        const std::string perPoint = crt_sprintf("%.15g", elapsed / points);
        SaveSetting(kSettingsApp, kSettingsSection, TimeKey(), from_utf8(perPoint));
      }
    }
    if (document) document->SetWaveformParameters(name, frequency, amplitude, offset);
    CArb* arb = host_.GetArb();
    if (arb && SessionInterfaceType(*arb) == "ASRL") modTime::WaitMilliseconds(kSerialSettle);
    AniWaiting->Stop();
    AniWaiting->SetVisible(false);
    if (arb) {
      std::string message;
      bool show = true;
      arb->CommandError(message, show);
    }
    Hide();
  } catch (const ErrorRaised&) {
    // The error is copied before the animation is stopped and put back afterwards, so nothing
    // those calls leave in Err can replace the failure being reported.
    const ErrObject failure = Err();
    AniWaiting->Stop();
    AniWaiting->SetVisible(false);
    Err() = failure;
    host_.HandleError("SendWaveform", kDetailsKind, kNoMessage, {});
    Hide();
  }
}

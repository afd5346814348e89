#pragma once
// frmWaiting: the small modal window under which a download runs. Before the transfer it shows
// an estimate from the time per point the last download over the same kind of interface took;
// OK runs the transfer with an animation, stores the new time per point, keeps the sent
// parameters with the document and shows the instrument's errors.
#include <string>

#include "common_controls.h"
#include "form.h"
#include "instrument_command_host.h"
#include "standard_controls.h"

class CCommunications;
class frmSendWaveform;

class frmWaiting : public vlr::forms::Form {
 public:
  static constexpr const char16_t* kSettingsApp = u"Velorin\\Ferrowave\\Arb Application";
  static constexpr const char16_t* kSettingsSection = u"Properties";
  static constexpr const char16_t* kGpibTimeKey = u"GPIB XFER Time";
  static constexpr const char16_t* kSerialTimeKey = u"ASRL XFER Time";
  static constexpr const char* kClipFile = "\\Res\\FileCopy.avi";

  frmWaiting(InstrumentCommandHost& host, CCommunications& communications, frmSendWaveform& sendDialog);

  // The estimate text for `points` points at `msPerPoint` (negative: no estimate yet).
  static std::string EstimateText(InstrumentCommandHost& host, LONG points, double msPerPoint);

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;
  void Form_KeyDown(int& KeyCode, int Shift) override;

 private:
  void UpdateEstimate();
  void cmdOK_Click();
  // The key of the session's interface kind.
  const char16_t* TimeKey();

  InstrumentCommandHost& host_;
  CCommunications& communications_;
  frmSendWaveform& send_;

 public:
  vlr::forms::Label* lblEstimate = nullptr;
  vlr::forms::Animation* AniWaiting = nullptr;
  vlr::forms::CommandButton* cmdOK = nullptr;
};

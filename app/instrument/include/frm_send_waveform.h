#pragma once
// frmSendWaveform: the modal dialog that sends the active waveform (or only the frequency,
// amplitude and offset) to the connected generator, checks the name a waveform gets in the
// instrument's memory, and manages the instrument's waveform catalogue: the built-in ones
// marked, a user waveform deleted, any listed one made the active user waveform. The download
// itself runs in the transfer wait window.
#include <string>

#include "common_controls.h"
#include "form.h"
#include "instrument_command_host.h"
#include "standard_controls.h"

class CCommunications;

class frmSendWaveform : public vlr::forms::Form {
 public:
  static constexpr LONG kHelpContext = 77;
  static constexpr int kMaxUserWaveforms = 4;
  static constexpr int kCatalogAttempts = 5;

  frmSendWaveform(InstrumentCommandHost& host, CCommunications& communications);

  // The values to send: frequency in Hz (box 0 is kHz), amplitude, offset, the name box, the
  // memory choice and whether only the parameters go. A box that is no number leaves its
  // output as it was.
  void GetSendParams(double& frequency, double& amplitude, double& Offset, std::string& WfName,
                     bool& VolatileMemory, bool& ParamsOnly);
  // A list entry equal to the name; built-in entries carry "* " and never match a bare name.
  bool IsNameInWaveformList(const std::string& name);
  // The built-in names a user waveform may not take.
  static bool IsBuiltInWaveform(const std::string& name);
  // Re-reads the instrument's catalogue into the list.
  void RefreshWaveformList();
  // The name is the instrument's active user waveform.
  bool IsWaveformAtive(const std::string& name);
  // The text without as many characters at its end as it holds control characters.
  static std::string StripControlChars(const std::string& text);

  int UserWaveformCount() const { return userWaveformCount_; }

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;
  void Form_Activate() override;
  void Form_KeyDown(int& KeyCode, int Shift) override;

 private:
  void UpdateSendEnabled();
  void FillFromDocument();
  void lstWaveforms_Click();
  void cmdActivate_Click();
  void cmdDelete_Click();
  void cmdReset_Click();
  void cmdSend_Click();
  void optNonVolatile_Click();
  void txtName_KeyPress(int& KeyAscii);
  void txtName_Validate(bool& Cancel);
  void txtSendWaveform_KeyPress(int Index, int& KeyAscii);
  void GiveFocus();

  InstrumentCommandHost& host_;
  CCommunications& communications_;
  short userWaveformCount_ = 0;
  std::string documentName_;

 public:
  // The controls, by their form names.
  vlr::forms::TabbedDialog* tabSendWaveforms = nullptr;
  vlr::forms::Frame* fraSendParams = nullptr;
  vlr::forms::Label* lblSendWaveform[3] = {};
  vlr::forms::TextBox* txtSendWaveform[3] = {};
  vlr::forms::Frame* frmReset = nullptr;
  vlr::forms::OptionButton* optWaveform = nullptr;
  vlr::forms::OptionButton* optInstrument = nullptr;
  vlr::forms::CommandButton* cmdReset = nullptr;
  vlr::forms::Frame* fraLocation = nullptr;
  vlr::forms::OptionButton* optVolatile = nullptr;
  vlr::forms::OptionButton* optNonVolatile = nullptr;
  vlr::forms::TextBox* txtName = nullptr;
  vlr::forms::Frame* fraSend = nullptr;
  vlr::forms::OptionButton* optSendWave = nullptr;
  vlr::forms::OptionButton* optParameters = nullptr;
  vlr::forms::CommandButton* cmdSend = nullptr;
  vlr::forms::Frame* fraWaveforms = nullptr;
  vlr::forms::ListBox* lstWaveforms = nullptr;
  vlr::forms::CommandButton* cmdDelete = nullptr;
  vlr::forms::CommandButton* cmdActivate = nullptr;
  vlr::forms::Label* lblNotice = nullptr;
  vlr::forms::CommandButton* cmdClose = nullptr;
  vlr::forms::CommandButton* cmdHelp = nullptr;
};

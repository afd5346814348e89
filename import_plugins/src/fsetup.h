#pragma once
// Fsetup: the modal set-up form each getWaveform starts with. It opens and identifies the
// oscilloscope at the stored address, refuses instruments of another family or in the wrong
// acquisition mode, lets the user change the address, the channel and (first family) the
// number of points, and on OK leaves the open session in `device` for the driver. The second
// family's form is a reduced copy; the family comes from the state module.
#include <optional>
#include <string>

#include "VlrIOUtils.h"
#include "common_controls.h"
#include "form.h"
#include "runtime.h"
#include "standard_controls.h"

class Fsetup : public vlr::forms::Form {
 public:
  // Raised (after its own message) when the language's font cannot be had.
  static constexpr LONG kErrLanguage = static_cast<LONG>(0x80040202);

  Fsetup();

  // The open, identified instrument, or null.
  IVlrIOSession* device() const { return device_; }
  // An error the load ended with (the form then unloaded itself); raised again here.
  void RaiseLoadFailure() const;

  void openScope(const std::string& address);
  void setupWidgets();
  bool checkMode();
  bool isNormalMode();
  bool isNormalOrDelayed() { return isNormalMode(); }
  SHORT numbChansOn();
  bool IsDigitalOn();

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;
  void Form_Activate() override;

 private:
  bool First() const;
  void LoadForm();
  void ForgetInstrument();
  void TakeRefusal();
  void cmdOK_Click();
  void cmdCancel_Click();
  void cmdConnect_Click();
  void SSTab1_Click(int previous_tab);

  CComPtr<IVlrIOSession> device_;
  std::string scopeModel_;
  std::string noAddressText_;
  bool addressChanged_ = false;
  std::optional<vlr::forms::ErrObject> load_failure_;

  vlr::forms::TabbedDialog* SSTab1 = nullptr;
  vlr::forms::Label* lblChannel = nullptr;
  vlr::forms::TextBox* txtChannel = nullptr;
  vlr::forms::Label* lblPoints = nullptr;
  vlr::forms::ComboBox* cboPoints = nullptr;
  vlr::forms::CheckBox* chkDigitize = nullptr;
  vlr::forms::Frame* fraAddr = nullptr;
  vlr::forms::TextBox* txtShowAddr = nullptr;
  vlr::forms::Label* lblAddress = nullptr;
  vlr::forms::TextBox* txtAddress = nullptr;
  vlr::forms::CommandButton* cmdConnect = nullptr;
  vlr::forms::CommandButton* cmdOK = nullptr;
  vlr::forms::CommandButton* cmdCancel = nullptr;
};

// The language check of the forms: the family the widget really uses is the one asked for, or
// the locale manager knows an installed face that stands in for it.
bool FontTaken(QWidget* widget, const std::string& name);

#pragma once
// frmConnect: the modal dialog in which the user picks the generator. It hosts the discovery
// control set up for the two generator models; when the user connected there, the session's
// address is what the dialog hands back. The session itself is not kept.
#include <string>

#include "ax_control.h"
#include "form.h"
#include "instrument_host.h"
#include "standard_controls.h"

class frmConnect : public vlr::forms::Form {
 public:
  static constexpr const char* kControlProgID = "VlrDiscovery.VlrDiscoveryCtl";
  static constexpr const char16_t* kSettingsProgID = u"VlrDiscovery.CIOSettings";
  static constexpr LONG kHelpContext = 78;

  explicit frmConnect(InstrumentHost& host);

  // Localizes the dialog and loads the discovery control's own texts for the language.
  void CountryCode(LONG countryCode);
  // True when the dialog closed with a session open in the control; then `address` is its address.
  bool Connected(std::string& address) const;

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;
  void Form_KeyDown(int& KeyCode, int Shift) override;

 private:
  void LoadForm();
  void cmdClose_Click();
  void cmdHelp_Click();

  InstrumentHost& host_;
  bool connected_ = false;
  std::string address_;

  vlr::forms::AxControl* VlrDiscovery = nullptr;
  vlr::forms::CommandButton* cmdClose = nullptr;
  vlr::forms::CommandButton* cmdHelp = nullptr;
};

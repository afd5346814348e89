#pragma once
// The connection dialog: the discovery control restricted to generators of the two supported
// models; it returns the address of the instrument the user picked.
#include <string>

#include "VlrDiscovery.h"
#include "ax_control.h"
#include "form.h"
#include "standard_controls.h"

class DlgConnect : public vlr::forms::Form {
 public:
  DlgConnect() : Form("DlgConnect", Style::Dialog) {}

  // The address Address returns until OK replaces it.
  void SetAddress(const std::string& address) {
    Use();
    m_strAddress = address;
  }
  // True when OK closed the dialog with an instrument opened.
  bool OKClose() const { return m_bOKPressed; }
  // The chosen instrument's address after OK, else the one given to SetAddress.
  std::string Address() const { return m_strAddress; }

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;
  void Form_QueryUnload(int& Cancel, int UnloadMode) override;

 private:
  void OK_Click();
  CComPtr<_VlrDiscoveryCtl> DiscoveryControl();

  // Fields of the form object, not reset when its window loads again.
  bool m_bOKPressed = false;
  std::string m_strAddress;
  CComPtr<_CIOSettings> m_IOSettings;

  vlr::forms::AxControl* Discovery_ = nullptr;
  vlr::forms::CommandButton* cmdOK_ = nullptr;
  vlr::forms::CommandButton* cmdCancel_ = nullptr;
};

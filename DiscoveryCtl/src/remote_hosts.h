#pragma once
// The discovery control's remote hosts: the Advanced dialog, which keeps the list of hosts,
// creates the I/O manager on a host as soon as it is added (so an unreachable host is
// reported at once) and writes the list back to the settings' Hosts when it closes.
//
// Strings are UTF-8. The local computer stands in the host list as the local-host text.
#include <string>

#include "VlrIOUtils.h"
#include "atl.h"
#include "form.h"

struct _CIOSettings;

namespace vlr::forms {
class ComboBox;
class CommandButton;
class Label;
class TabbedDialog;
class TextBox;
}  // namespace vlr::forms

class AdvancedForm : public vlr::forms::Form {
 public:
  AdvancedForm();
  ~AdvancedForm() override;

  // Fills the dialog from the settings (their Hosts, the local-host text when they lack it,
  // their SelectedHost as the combo's text); called before the modal display. A failure to
  // read the settings is returned with error information.
  HRESULT Init(_CIOSettings* IOSetting);

  CComPtr<_CIOSettings> m_ioSetting;
  // The host the dialog last created a manager for; "" until Add or Close created one.
  std::string m_selectedHost;
  CComPtr<IVlrIOManager> m_mgr;

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;

 private:
  void addHostBtn_Click();
  void OkButton_Click();
  HRESULT CreateHostManager(const std::string& host);  // into m_mgr

  vlr::forms::TabbedDialog* SSTab1 = nullptr;
  vlr::forms::Label* Label1 = nullptr;
  vlr::forms::TextBox* hostNameTextBox = nullptr;
  vlr::forms::CommandButton* addHostBtn = nullptr;
  vlr::forms::Label* Label2 = nullptr;
  vlr::forms::ComboBox* hostCombo = nullptr;
  vlr::forms::Label* Label3 = nullptr;
  vlr::forms::CommandButton* OkButton = nullptr;
};

namespace vlr::discovery {

// Creates the I/O manager for a host: on this computer when the host is the local-host text
// (compared in upper case), else by ProgID on the computer of that name. Another computer
// that cannot be reached fails with its HRESULT and error information.
HRESULT CreateHostManager(const std::string& host, IVlrIOManager** manager);

// What the Advanced button needs: the dialog is made, filled from the settings, shown
// modally and unloaded after pending events ran. The choice is the host the dialog last
// created a manager for ("" when it created none) and that manager; the control switches
// when the host differs from the settings' SelectedHost. The dialog reports its own
// failures; a failure returned here (reading the settings) has error information.
struct RemoteHostChoice {
  std::string host;
  CComPtr<IVlrIOManager> manager;
};
HRESULT ChooseRemoteHost(_CIOSettings* settings, RemoteHostChoice* choice);

}  // namespace vlr::discovery

#pragma once
// The "Instrument Communications" dialog: address, find, connect and disconnect, command output
// with its history, replies, device clear and the common commands, over one I/O control.
#include "IVlrResource.h"
#include "Vlr6261A.h"
#include "atl.h"
#include "declares_and_globals.h"
#include "form.h"

namespace vlr::ioctl {

class InstrumentCommunicationsDlg : public vlr::forms::Form {
 public:
  InstrumentCommunicationsDlg() : Form("InstrumentCommunicationsDlg", Style::Dialog) {}
  CComPtr<_Vlr6261A> m_IOControl;
  CComPtr<IVlrResource> m_resources;

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;

 private:
  ScreenControls Screen() { return ScreenControls::OfForm(*this); }
  // Runs an action under the wait cursor.
  void Busy(const std::function<void()>& action);
  void AddressEdited();
  // Puts the control's own address into the box without counting as an edit.
  void ShowControlAddress();
  bool m_Discovering = false;
  bool m_writingAddress = false;
};

}  // namespace vlr::ioctl

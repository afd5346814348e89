#pragma once
// The "Find Address" dialog: the discovery control lists the instruments it finds, every one of
// them counting as supported, and the chosen one's address becomes the I/O control's connection.
#include "IVlrResource.h"
#include "Vlr6261A.h"
#include "VlrDiscovery.h"
#include "atl.h"
#include "form.h"

namespace vlr::forms {
class AxControl;
}

namespace vlr::ioctl {

class InstrumentConnectDlg : public vlr::forms::Form {
 public:
  InstrumentConnectDlg() : Form("InstrumentConnectDlg", Style::Dialog) {}
  CComPtr<_Vlr6261A> m_control;
  CComPtr<IVlrResource> m_resources;

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;
  void Form_Unload(int& Cancel) override;

 private:
  CComPtr<_VlrDiscoveryCtl> Discovery();
  void Choose();
  vlr::forms::AxControl* m_discovery = nullptr;
  CComPtr<_CIOSettings> m_settings;
  CComPtr<IDispatch> m_serial;
};

}  // namespace vlr::ioctl

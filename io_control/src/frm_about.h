#pragma once
// The about box: the control's title, version, description and legal notice in its language.
#include "IVlrResource.h"
#include "atl.h"
#include "form.h"

namespace vlr::ioctl {

class frmAbout : public vlr::forms::Form {
 public:
  frmAbout() : Form("frmAbout", Style::Dialog) {}
  CComPtr<IVlrResource> m_resources;

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;
};

}  // namespace vlr::ioctl

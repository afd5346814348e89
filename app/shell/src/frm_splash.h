#pragma once
// frmSplash: the picture shown while the program starts, centred, without a caption.
#include "form.h"

class frmSplash : public vlr::forms::Form {
 public:
  frmSplash() : Form("frmSplash", Style::Window) {}

 protected:
  void Design(QWidget* client) override;
};

#pragma once
// The window shown while the discovery control scans the interfaces. The scan runs inside its
// activation, so the window is on the screen the whole time; when the scan is over the window
// hides itself, which ends its modal display.
#include <string>

#include "form.h"

namespace vlr::forms {
class Label;
}

// What the wait window calls back when it is activated with callback number 1.
class WaitFormClient {
 public:
  virtual void ScanAllBuses() = 0;

 protected:
  ~WaitFormClient() = default;
};

class WaitForm : public vlr::forms::Form {
 public:
  WaitForm();
  ~WaitForm() override;

  void SetCallbackID(WaitFormClient* ctlCallback, int iCallbackID);

  WaitFormClient* m_Callback = nullptr;

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;
  void Form_Activate() override;

 private:
  int callback_id_ = 0;
  // Set while the callback runs: a message box of the scan that closes reactivates the
  // window, and that activation must not start another scan.
  bool busy_ = false;
  vlr::forms::Label* labelProgress = nullptr;
};

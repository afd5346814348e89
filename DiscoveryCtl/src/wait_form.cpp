#include "wait_form.h"

#include "resources_agent.h"
#include "shared_resources.h"
#include "standard_controls.h"

using namespace vlr::forms;

WaitForm::WaitForm() : Form("WaitForm", Style::Dialog) {}

WaitForm::~WaitForm() = default;

void WaitForm::SetCallbackID(WaitFormClient* ctlCallback, int iCallbackID) {
  Use();
  m_Callback = ctlCallback;
  callback_id_ = iCallbackID;
}

void WaitForm::Design(QWidget* client) {
  (void)client;
  SetTag("353");
  SetCaption("Searching Busses");
  SetBorderStyle(vbFixedDialog);
  SetStartUpPosition(vbStartUpScreen);
  Move(0, 0, 3600, 1200);
  labelProgress = new Label(Client(), "labelProgress");
  labelProgress->SetTag("355");
  labelProgress->SetCaption("Searching...");
  labelProgress->SetAlignment(vbCenter);
  labelProgress->Move(240, 240, 3000, 360);
}

void WaitForm::Form_Load() {
  if (auto agent = ThreadSharedResources().agent) agent->SetResourceValuesForObject(*this);
}

void WaitForm::Form_Activate() {
  if (busy_) return;
  // Show the window as it is before the scan holds the thread.
  if (QWidget* w = Window()) w->repaint();
  busy_ = true;
  // Whatever the scan does, the window must go, or its modal display never ends.
  struct Finish {
    WaitForm* self;
    ~Finish() {
      self->Hide();
      self->callback_id_ = 0;
      self->m_Callback = nullptr;
      self->busy_ = false;
    }
  } finish{this};
  if (callback_id_ == 1 && m_Callback) m_Callback->ScanAllBuses();
}

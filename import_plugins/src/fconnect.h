#pragma once
// FConnect: the modal connect form over the discovery control, set up for oscilloscopes of the
// plug-in's family. A session the user connects there becomes the stored address, with
// channel 1 and the first point count; the set-up form then opens that address itself.
#include "ax_control.h"
#include "form.h"
#include "standard_controls.h"

class FConnect : public vlr::forms::Form {
 public:
  static constexpr const char* kControlProgID = "VlrDiscovery.VlrDiscoveryCtl";
  static constexpr const char16_t* kSettingsProgID = u"VlrDiscovery.CIOSettings";
  static constexpr const char16_t* kSerialProgID = u"VlrRS232.VlrSerialConfiguration";

  FConnect();

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;

 private:
  void LoadForm();
  void cmdOK_Click();
  void cmdCancel_Click();

  vlr::forms::AxControl* VlrDiscoveryCtl1 = nullptr;
  vlr::forms::CommandButton* cmdOK = nullptr;
  vlr::forms::CommandButton* cmdCancel = nullptr;
};

// Shows a new connect form modally and returns when it is gone.
void ShowConnectForm();

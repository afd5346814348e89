#pragma once
// What the control's instances on one thread share: the error reporter and the current language
// with the locale manager and its list. Each thread that hosts a control has its own; the module's
// end releases those still held, since a thread may outlive the module.
#include <memory>

#include "VlrLocale.h"
#include "atl.h"
#include "form.h"

class CErrorHandler;
class DlgConnect;
class DlgSetups;
class FrmAbout;

struct ControlThreadState {
  std::shared_ptr<CErrorHandler> errorHandler;
  CComPtr<IVlrResource> resource;
  LONG countryCode = 0;
  CComPtr<IVlrResourceManager> localeManager;
  CComPtr<IVlrResourceCollection> locales;
  // Control instances alive on the thread: the reporter and the language go with the last.
  int users = 0;
  // The forms' objects: they keep their fields while their windows come and go.
  vlr::forms::FormPtr<FrmAbout> about;
  vlr::forms::FormPtr<DlgSetups> setups;
  vlr::forms::FormPtr<DlgConnect> connect;
  ~ControlThreadState();
};

ControlThreadState& ThisThreadState();
// Drops every thread's state (the module's end, and tests between cases).
void ReleaseAllThreadStates();

// The forms' one object each per thread, made at first use.
FrmAbout& TheAboutBox();
DlgSetups& TheSetupsDialog();
DlgConnect& TheConnectDialog();

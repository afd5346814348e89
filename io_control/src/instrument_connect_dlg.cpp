/*
 * Lets the user pick a discovered instrument and connects the I/O control to it. Form_Load
 * describes what to look for in a settings object and hands that to the hosted discovery control,
 * which scans. An event of that control enables the choose button, and Choose reads the settings
 * back to get the session and its address. Failed COM calls become exceptions through Check;
 * Choose catches them and shows a message.
 */
#include "instrument_connect_dlg.h"

#include "VlrCollection.h"
#include "IVlrSerialConfig.h"
#include "ax_control.h"
#include "declares_and_globals.h"
#include "modal.h"
#include "screens.h"
#include "standard_controls.h"

namespace vlr::ioctl {

using namespace vlr::forms;

namespace {

constexpr DISPID kSupportedModelSelected = 2;

// Turns a failed result into ErrorRaised. GetErrorInfo takes the thread's error object away and
// answers S_OK only if there was one; otherwise the text is "Automation error". E_NOINTERFACE
// without an error object thus arrives as 0x80004002 with that text.
void Check(HRESULT hr) {
  if (SUCCEEDED(hr)) return;
  std::u16string text;
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    CComBSTR d;
    info->GetDescription(&d);
    if (d) text.assign(d.m_str, d.Length());
  }
  vlr::forms::ErrObject e;
  e.Number = hr;
  e.Description = text.empty() ? "Automation error" : to_utf8(text);
  throw vlr::forms::ErrorRaised(e);
}

void Put(_Collection* collection, CComVariant item, const char16_t* key) {
  CComVariant k{CComBSTR(key)};
  // The two null arguments leave out the before and after positions, so the item goes to the end.
  Check(collection->Add(&item, &k, nullptr, nullptr));
}

}  // namespace

void InstrumentConnectDlg::Design(QWidget* client) {
  SetCaption("Find Address");
  SetTag("250");
  SetBorderStyle(vbFixedDialog);
  auto* choose = new CommandButton(client, "ChooseBtn");
  choose->SetCaption("&Set Instrument Address and Close");
  choose->SetTag("251");
  choose->Move(120, 5160, 3240, 375);
  choose->Click = [this] { Choose(); };
  auto* cancel = new CommandButton(client, "CancelBtn");
  cancel->SetCaption("&Cancel");
  cancel->SetTag("101");
  cancel->SetCancel(true);
  cancel->Move(4680, 5160, 1200, 375);
  cancel->Click = [this] { Unload(); };
  auto* help = new CommandButton(client, "HelpBtn");
  help->SetCaption("&Help");
  help->SetTag("102");
  help->Move(6000, 5160, 1200, 375);
  help->Click = [] { ShowHelpTopic(kHelpFile, 203); };
  m_discovery = new AxControl(client, "IOSetting1");
  m_discovery->Move(120, 120, 7080, 4920);
  Check(m_discovery->Create("VlrDiscovery.VlrDiscoveryCtl"));
  // This handler is what enables the choose button after Form_Load has disabled it.
  m_discovery->SetEventHandler(kSupportedModelSelected, [choose](DISPPARAMS* params) {
    if (params && params->cArgs >= 1) {
      CComVariant supported;
      // Event arguments are stored in reverse, so rgvarg[0] is the last one. If it does not
      // convert to a boolean, the button keeps its state.
      if (SUCCEEDED(VariantChangeType(&supported, &params->rgvarg[0], 0, VT_BOOL)))
        choose->SetEnabled(supported.boolVal != VARIANT_FALSE);
    }
  });
  Move(0, 0, 7440, 6060);
}

// Never returns null: a missing host or a missing interface ends in an exception, so callers can
// use the result directly.
CComPtr<_VlrDiscoveryCtl> InstrumentConnectDlg::Discovery() {
  CComPtr<_VlrDiscoveryCtl> d = m_discovery ? CComPtr<_VlrDiscoveryCtl>::from(m_discovery->Unknown()) : nullptr;
  if (!d) Check(E_NOINTERFACE);
  return d;
}

void InstrumentConnectDlg::Form_Load() {
  // Every identified instrument counts as supported; serial instruments get these line settings.
  CComPtr<_CIOSettings> settings;
  Check(CoCreateInstance(CLSID_CIOSettings, nullptr, CLSCTX_INPROC_SERVER, IID__CIOSettings,
                         reinterpret_cast<void**>(&settings)));
  CComPtr<_Collection> models, configurations;
  Check(CVlrCollection::Create(&models));
  Put(models, CComVariant(CComBSTR(u"*")), u"*");
  Check(settings->put_SupportedModels(models));
  CLSID serial_clsid{};
  Check(CLSIDFromProgID(u"VlrRS232.VlrSerialConfiguration", &serial_clsid));
  CComPtr<IVlrSerialConfig> serial;
  Check(CoCreateInstance(serial_clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlrSerialConfig),
                         reinterpret_cast<void**>(&serial)));
  Check(serial->put_BaudRate(9600));
  Check(serial->put_DataBits(8));
  Check(serial->put_Handshake(4));  // DTR/DSR
  Check(serial->put_Parity(1));     // none
  m_serial = CComPtr<IDispatch>::from(serial.get());
  Check(CVlrCollection::Create(&configurations));
  CComVariant object;
  object.vt = VT_DISPATCH;
  object.pdispVal = m_serial;
  // The variant releases its pointer when it is destroyed, but the plain assignment above took no
  // reference. Without this call m_serial would be released once too often.
  m_serial->AddRef();
  Put(configurations, object, u"RS232");
  Check(settings->put_IOConfigurationObjects(configurations));
  m_settings = settings;

  CComPtr<_VlrDiscoveryCtl> discovery = Discovery();
  SetMousePointer(vbHourglass);
  // The result is kept and checked only after the cursor is restored, because Check throws and
  // would otherwise leave the hourglass on.
  const HRESULT scanned = discovery->put_IOSettingInfo(settings);
  SetMousePointer(vbDefault);
  Check(scanned);
  Check(discovery->put_SupportInstrumentsLabelVisible(VARIANT_FALSE));
  Check(discovery->put_ConnectButtonsVisible(VARIANT_FALSE));
  // Comes after the scan, so an event raised during it cannot leave the button enabled.
  static_cast<CommandButton&>(Controls()("ChooseBtn")).SetEnabled(false);
  if (m_resources) {
    LocalizeScreen(*this, m_resources, 250);
    if (CComPtr<VlrResourceClient> client = CComPtr<VlrResourceClient>::from(discovery.get()))
      client->putref_Resources(m_resources);
    SetErrorInfo(0, nullptr);
  }
}

void InstrumentConnectDlg::Choose() {
  CComPtr<_VlrDiscoveryCtl> discovery = Discovery();
  // Gives null when there are no settings, no object in them, or an object that is not a session.
  auto session_of = [&]() -> CComPtr<IVlrIOSession> {
    CComPtr<_CIOSettings> read;
    Check(discovery->get_IOSettingInfo(&read));
    CComPtr<IDispatch> object;
    if (read) Check(read->get_IOObject(&object));
    return object ? CComPtr<IVlrIOSession>::from(object.get()) : nullptr;
  };
  try {
    if (!session_of()) {
      vlr::win::MessageBoxWithHelp(nullptr, "No valid Instrument is selected in the left-hand list",
                                   "No Valid Instrument", MB_OK | MB_ICONEXCLAMATION, kHelpFile,
                                   static_cast<DWORD_PTR>(kHelpContext));
      return;
    }
    CComPtr<IVlrIOSession> chosen = session_of();  // reading opens the instrument once more
    CComBSTR address;
    if (chosen) Check(chosen->get_Address(&address));
    // Gives up this reference to the session before the I/O control opens the same address.
    chosen.Release();
    VARIANT_BOOL connected = VARIANT_FALSE;
    Check(m_control->get_IsConnected(&connected));
    // The old connection is closed before the new one is tried, so a failed Connect does not bring
    // it back.
    if (connected) Check(m_control->Disconnect());
    Check(m_control->Connect(&address.m_str));
  } catch (const vlr::forms::ErrorRaised& e) {
    // The dialog stays usable: the failure is shown and the user may choose again or cancel.
    vlr::win::MessageBoxWithHelp(nullptr, e.err().Description, "Failed to Connect", MB_OK | MB_ICONEXCLAMATION,
                                 kHelpFile, static_cast<DWORD_PTR>(kHelpContext));
    return;
  }
  // Reached only after a successful Connect; the other paths return with the dialog open.
  Unload();
}

void InstrumentConnectDlg::Form_Unload(int&) { m_control = nullptr; }

void RunFindAddressDialog(IVlrResource* resource, _Vlr6261A* control) {
  auto dlg = NewForm<InstrumentConnectDlg>();
  dlg->m_resources = resource;
  // Must be set before Show, as Choose works on it; Form_Unload drops it again.
  dlg->m_control = control;
  dlg->Show(vbModal);
}

}  // namespace vlr::ioctl

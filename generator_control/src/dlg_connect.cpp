/*
 * Runs the modal choice of a generator. Loading fills a settings object with two model numbers,
 * hands it to the discovery control and lets go of it; OK reads the settings back from the
 * control, takes the address of the session in them and drops that session. The outcome stays in
 * fields after the window hides, so the caller tests the OK flag before it uses the address as a
 * new choice. Failing calls throw out of these methods instead of being reported here.
 */
#include "dlg_connect.h"

#include "VlrIOUtils.h"
#include "codepage.h"
#include "error_handler.h"
#include "host_collection.h"
#include "localization.h"

using namespace vlr::forms;

namespace {

constexpr DISPID kSupportedModelSelected = 2;

void AddModel(_Collection* models, const char16_t* model) {
  CComVariant item{CComBSTR(model)}, key{CComBSTR(model)};
  // An optional automation argument is left out by passing VT_ERROR with DISP_E_PARAMNOTFOUND; an
  // empty variant would count as a given value.
  CComVariant missing;
  missing.vt = VT_ERROR;
  missing.scode = DISP_E_PARAMNOTFOUND;
  ThrowIfFailed(models->Add(&item, &key, &missing, &missing));
}

}  // namespace

void DlgConnect::Design(QWidget* client) {
  SetBorderStyle(vbFixedDialog);
  Move(0, 0, 8400, 6300);
  Discovery_ = new AxControl(client, "Discovery");
  Discovery_->Move(0, 0, 8280, 5160);
  cmdOK_ = new CommandButton(client, "cmdOK");
  cmdOK_->Move(2760, 5280, 3255, 375);
  cmdOK_->SetCaption("OK");
  cmdOK_->Click = [this] { OK_Click(); };
  cmdCancel_ = new CommandButton(client, "cmdCancel");
  cmdCancel_->Move(6240, 5280, 1935, 375);
  cmdCancel_->SetCaption("Cancel");
  cmdCancel_->SetCancel(true);
  cmdCancel_->Click = [this] {
    m_bOKPressed = false;
    Hide();
  };
}

// Raises error 91 instead of returning null, so callers use the result unchecked.
CComPtr<_VlrDiscoveryCtl> DlgConnect::DiscoveryControl() {
  CComPtr<_VlrDiscoveryCtl> ctl;
  if (Discovery_ && Discovery_->Unknown())
    Discovery_->Unknown()->QueryInterface(__uuidof(_VlrDiscoveryCtl), reinterpret_cast<void**>(&ctl));
  if (!ctl) RaiseError(91);
  return ctl;
}

// No trap: a failure while loading reaches the caller of the modal display.
void DlgConnect::Form_Load() {
  SetCaption(LoadText(114));
  cmdOK_->SetCaption(LoadText(1004));
  // Stays disabled until the control's event reports a supported model, so OK cannot be clicked
  // before a choice is made.
  cmdOK_->SetEnabled(false);
  cmdCancel_->SetCaption(LoadText(1002));

  CComPtr<_CIOSettings> settings;
  ThrowIfFailed(CoCreateInstance(CLSID_CIOSettings, nullptr, CLSCTX_INPROC_SERVER, __uuidof(_CIOSettings),
                                 reinterpret_cast<void**>(&settings)));
  m_IOSettings = settings;
  ThrowIfFailed(m_IOSettings->put_InstrumentClass(CComBSTR(u"Arb")));
  CComPtr<_Collection> models = CHostCollection::Create();
  if (!models) ThrowIfFailed(E_OUTOFMEMORY);
  ThrowIfFailed(m_IOSettings->put_SupportedModels(models));
  AddModel(models, u"81430A");
  AddModel(models, u"81470A");
  CComPtr<_Collection> configurations = CHostCollection::Create();
  if (!configurations) ThrowIfFailed(E_OUTOFMEMORY);
  ThrowIfFailed(m_IOSettings->put_IOConfigurationObjects(configurations));

  ThrowIfFailed(Discovery_->Create("VlrDiscovery.VlrDiscoveryCtl"));
  Discovery_->SetEventHandler(kSupportedModelSelected, [this](DISPPARAMS* params) {
    CComVariant supported;
    // Automation arguments arrive in reverse order, so index 0 is the last one. Numbers convert
    // too: 1 becomes VARIANT_TRUE. A missing or unconvertible argument leaves the button as it
    // was.
    if (params && params->cArgs >= 1 && SUCCEEDED(VariantChangeType(&supported, &params->rgvarg[0], 0, VT_BOOL)))
      cmdOK_->SetEnabled(supported.boolVal != VARIANT_FALSE);
  });
  CComPtr<_VlrDiscoveryCtl> discovery = DiscoveryControl();
  ThrowIfFailed(discovery->put_SupportInstrumentsLabelVisible(VARIANT_TRUE));
  // With its own connect buttons hidden, reading its settings opens the selected instrument.
  ThrowIfFailed(discovery->put_ConnectButtonsVisible(VARIANT_FALSE));
  // Country 1 applies only when there is no current resource; a failed read of the code throws.
  LONG country = 1;
  if (CComPtr<IVlrResource> current = GetCurrentResource()) ThrowIfFailed(current->get_CountryCode(&country));
  ThrowIfFailed(discovery->VlrResourceClient_LoadResources(country));
  ThrowIfFailed(discovery->put_IOSettingInfo(m_IOSettings));
  m_IOSettings = nullptr;
}

void DlgConnect::OK_Click() {
  CComPtr<_VlrDiscoveryCtl> discovery = DiscoveryControl();
  CComPtr<_CIOSettings> settings;
  ThrowIfFailed(discovery->get_IOSettingInfo(&settings));
  m_IOSettings = settings;
  CComPtr<IDispatch> object;
  if (m_IOSettings) ThrowIfFailed(m_IOSettings->get_IOObject(&object));
  if (!object) {
    // No opened instrument ends like Cancel: the form still hides, and the earlier address is
    // kept.
    m_bOKPressed = false;
  } else {
    CComPtr<IVlrIOSession> session = CComPtr<IVlrIOSession>::from(object.get());
    if (!session) ThrowIfFailed(E_NOINTERFACE);
    CComBSTR address;
    ThrowIfFailed(session->get_Address(&address));
    // A null BSTR means empty text, so an empty literal replaces it before the view is built.
    m_strAddress = to_utf8(std::u16string_view(address.m_str ? address.m_str : u"", address.Length()));
    m_bOKPressed = true;
    // Only the address is kept: the session opened to read it goes now, not when the
    // (hidden, still loaded) dialog does.
    session.Release();
    object.Release();
    // The settings object has its own hold on the session, so releasing the two local pointers
    // alone would not let it go.
    ThrowIfFailed(m_IOSettings->put_IOObject(nullptr));
  }
  m_IOSettings = nullptr;
  Hide();
}

// Closing the window without a button counts as Cancel.
void DlgConnect::Form_QueryUnload(int&, int UnloadMode) {
  // Other unload reasons leave the flag alone, so unloading the hidden form after OK does not turn
  // the result into a cancel.
  if (UnloadMode == vbFormControlMenu) m_bOKPressed = false;
}

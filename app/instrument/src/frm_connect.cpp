/*
 * Runs a dialog around a hosted discovery control and keeps the address of the instrument the user
 * connected in it. Loading creates the control, hands it the supported models and starts its
 * search; closing reads the settings back and takes the address from the session they hold. The
 * result lives in address_ and connected_, which loading resets and Connected hands to the caller.
 * Failed COM calls become run-time errors, which the load and close handlers catch, so neither
 * lets them out.
 */
#include "frm_connect.h"

#include "VlrCollection.h"
#include "VlrDiscovery.h"
#include "VlrIOUtils.h"
#include "codepage.h"
#include "mod_time.h"
#include "modal.h"
#include "runtime.h"

using namespace vlr::forms;

namespace {

constexpr LONG kDetailsKind = 3;
// Passed where HandleError takes a message number, when a raised error is reported instead of a
// chosen message.
constexpr LONG kNoMessage = -1;
// In milliseconds, waited under the hourglass before the search starts.
constexpr LONG kSearchDelay = 500;

// Raises the run time's error for a failure that left no error information.
[[noreturn]] void Fail(HRESULT hr, const char* doing) { Err().Raise(hr, {}, std::string("Failure ") + doing); }

// Raises the run time's error for a failed call, with the callee's description when it left one.
void Check(HRESULT hr, const char* doing) {
  // Only the sign of the HRESULT counts, so S_FALSE passes as success too.
  if (SUCCEEDED(hr)) return;
  std::string source, description;
  CComPtr<IErrorInfo> info;
  // GetErrorInfo also clears the thread's error object, so this is the one chance to read it;
  // S_FALSE means that there is none.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    CComBSTR text;
    if (SUCCEEDED(info->GetDescription(&text))) description = to_utf8(text.view());
    CComBSTR from;
    if (SUCCEEDED(info->GetSource(&from))) source = to_utf8(from.view());
  }
  // Keeps the message from being blank: a failed Create in NewCollection then reads "Failure
  // creating a collection".
  if (description.empty()) description = std::string("Failure ") + doing;
  Err().Raise(hr, source, description);
}

CComPtr<_Collection> NewCollection() {
  CComPtr<_Collection> c;
  Check(CVlrCollection::Create(&c), "creating a collection");
  return c;
}

// Looks the typed interface up anew on each call, so the form holds no pointer into the control
// between events.
CComPtr<_VlrDiscoveryCtl> DiscoveryOf(AxControl& host) {
  CComPtr<IDispatch> object;
  if (HRESULT hr = host.Object(&object); FAILED(hr)) Fail(hr, "reaching the discovery control");
  CComPtr<_VlrDiscoveryCtl> control = CComPtr<_VlrDiscoveryCtl>::from(object.get());
  if (!control) Fail(E_NOINTERFACE, "reaching the discovery control");
  return control;
}

}  // namespace

frmConnect::frmConnect(InstrumentHost& host) : Form("frmConnect", Style::Dialog), host_(host) {}

// Makes only the host window for the control; the control inside it is created by LoadForm. Move
// takes twips as they are, while the Qt client size has to be converted.
void frmConnect::Design(QWidget* client) {
  SetBorderStyle(vbFixedDialog);
  SetKeyPreview(true);
  SetCaption("Connection Dialog");
  SetTag("1057");
  client->resize(TwipsToPixels(10800), TwipsToPixels(5700));
  VlrDiscovery = new AxControl(client, "VlrDiscovery");
  VlrDiscovery->Move(120, 120, 10560, 4800);
  cmdClose = new CommandButton(client, "cmdClose");
  cmdClose->SetCaption("&Close");
  cmdClose->SetTag("1003");
  cmdClose->SetDefault(true);
  cmdClose->Move(8040, 5100, 1260, 375);
  cmdHelp = new CommandButton(client, "cmdHelp");
  cmdHelp->SetCaption("&Help");
  cmdHelp->SetTag("1019");
  cmdHelp->Move(9420, 5100, 1260, 375);
  cmdClose->Click = [this] { cmdClose_Click(); };
  cmdHelp->Click = [this] { cmdHelp_Click(); };
}

// LoadForm sets the hourglass back only at its very end, so the pointer is restored here when an
// error cuts it short.
void frmConnect::Form_Load() {
  try {
    LoadForm();
  } catch (const ErrorRaised&) {
    // The dialog stays usable: closing it then chooses nothing.
    SetMousePointer(vbDefault);
    host_.HandleError("frmConnect.Form_Load()", kDetailsKind, kNoMessage, {});
  }
}

// The order matters: the control must exist before CountryCode reaches into it, and the settings
// must be complete before they are put, since that put runs the search.
void frmConnect::LoadForm() {
  Check(VlrDiscovery->Create(kControlProgID), "creating the discovery control");
  CountryCode(host_.CountryCode());
  address_.clear();
  connected_ = false;

  CLSID clsid{};
  CComPtr<_CIOSettings> settings;
  Check(CLSIDFromProgID(kSettingsProgID, &clsid), "finding the connection settings");
  Check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(_CIOSettings),
                         reinterpret_cast<void**>(&settings)),
        "creating the connection settings");
  Check(settings->put_InstrumentClass(CComBSTR(u"Arb")), "setting the instrument class");
  CComPtr<_Collection> models = NewCollection();
  for (const char16_t* model : {u"81430A", u"81470A"}) {
    CComVariant item(model);
    CComVariant key(model);
    Check(models->Add(&item, &key, nullptr, nullptr), "listing the supported models");
  }
  Check(settings->put_SupportedModels(models), "setting the supported models");
  // Empty: the control's own defaults apply, its serial settings among them.
  CComPtr<_Collection> configurations = NewCollection();
  Check(settings->put_IOConfigurationObjects(configurations), "setting the configuration objects");

  CComPtr<_VlrDiscoveryCtl> control = DiscoveryOf(*VlrDiscovery);
  Check(control->put_ConnectButtonsVisible(VARIANT_TRUE), "showing the connect buttons");
  Check(control->put_SupportInstrumentsLabelVisible(VARIANT_TRUE), "showing the supported-instruments note");

  SetMousePointer(vbHourglass);
  modTime::WaitMilliseconds(kSearchDelay);
  // The control searches the interfaces and identifies what it finds before the put returns.
  Check(control->put_IOSettingInfo(settings), "searching the instruments");
  SetMousePointer(vbDefault);
}

// The form's own texts come from the host; countryCode reaches only the control.
void frmConnect::CountryCode(LONG countryCode) {
  host_.LocalizeForm(*this);
  Check(DiscoveryOf(*VlrDiscovery)->VlrResourceClient_LoadResources(countryCode), "loading the control's texts");
}

// Leaves address untouched when nothing is connected.
bool frmConnect::Connected(std::string& address) const {
  if (connected_) address = address_;
  return connected_;
}

// The choice is read only now, not when it is made. Without settings or an IO object nothing is
// recorded, and after an error the dialog still hides, because Hide stands behind the catch.
void frmConnect::cmdClose_Click() {
  try {
    CComPtr<_CIOSettings> settings;
    Check(DiscoveryOf(*VlrDiscovery)->get_IOSettingInfo(&settings), "reading the connection settings");
    CComPtr<IDispatch> io;
    if (settings) Check(settings->get_IOObject(&io), "reading the connected instrument");
    if (io) {
      CComPtr<IVlrIOSession> session = CComPtr<IVlrIOSession>::from(io.get());
      if (!session) Fail(E_NOINTERFACE, "reading the connected instrument's session");
      CComBSTR address;
      Check(session->get_Address(&address), "reading the connected instrument's address");
      // Connected only with an address to connect to.
      address_ = to_utf8(address.view());
      connected_ = true;
    }
  } catch (const ErrorRaised& e) {
    MessageBox(nullptr, e.err().Description.c_str(), "Connection Close Error", MB_OK);
  }
  Hide();
}

void frmConnect::cmdHelp_Click() { host_.ContentItem(kHelpContext); }

// Zeroing KeyCode uses the key up, so the focused control does not act on it too. F1 with Shift,
// Ctrl or Alt is passed on.
void frmConnect::Form_KeyDown(int& KeyCode, int Shift) {
  if (KeyCode == vbKeyF1 && Shift == 0) {
    KeyCode = 0;
    host_.ContentItem(kHelpContext);
  }
}

/*
 * Hosts a COM discovery control in a dialog, hands it settings that describe the supported
 * oscilloscopes, and takes over the session the user connects in it. LoadForm creates the control,
 * applies fonts and captions, and puts the settings object on the control last. cmdOK_Click reads
 * that object back and writes the outcome to MGlobal, where the caller of ShowConnectForm finds
 * it. Failed COM calls go to RaiseFailure, and the handlers show the errors they catch as a
 * message.
 */
#include "fconnect.h"

#include "IVlrSerialConfig.h"
#include "VlrCollection.h"
#include "VlrIOUtils.h"
#include "codepage.h"
#include "late_call.h"
#include "mglobal.h"
#include "mlocale_gen.h"
#include "runtime.h"
#include "scope_session.h"

using namespace vlr::forms;

namespace {

// Both steps share one hr, so an unknown ProgID and a failed creation give the same text and
// differ only in the code. Only in-process servers are accepted.
template <class I>
CComPtr<I> CreateByProgID(const char16_t* progid, const char* what) {
  CLSID clsid{};
  CComPtr<I> object;
  HRESULT hr = CLSIDFromProgID(progid, &clsid);
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), reinterpret_cast<void**>(&object));
  if (FAILED(hr)) RaiseFailure(hr, std::string("creating the ") + what);
  return object;
}

CComPtr<_Collection> NewCollection() {
  CComPtr<_Collection> c;
  if (HRESULT hr = CVlrCollection::Create(&c); FAILED(hr)) RaiseFailure(hr, "creating a collection");
  return c;
}

void AddItem(_Collection* c, CComVariant item, const std::u16string& key) {
  CComVariant k(key);
  if (HRESULT hr = c->Add(&item, &k, nullptr, nullptr); FAILED(hr)) RaiseFailure(hr, "filling a collection");
}

// Tests with FAILED, so success codes other than S_OK, such as S_FALSE, pass.
void Check(HRESULT hr, const char* doing) {
  if (FAILED(hr)) RaiseFailure(hr, doing);
}

}  // namespace

FConnect::FConnect() : Form("FConnect", Style::Dialog) {}

void FConnect::Design(QWidget* client) {
  SetBorderStyle(vbFixedDialog);
  SetCaption("Connect to Oscilloscope");
  client->resize(TwipsToPixels(10800), TwipsToPixels(5700));
  VlrDiscoveryCtl1 = new AxControl(client, "VlrDiscoveryCtl1");
  VlrDiscoveryCtl1->Move(120, 120, 10560, 4800);
  cmdOK = new CommandButton(client, "cmdOK");
  cmdOK->SetCaption("&Close");
  cmdOK->Move(8040, 5100, 1260, 375);
  cmdCancel = new CommandButton(client, "cmdCancel");
  cmdCancel->SetCaption("C&ancel");
  cmdCancel->SetCancel(true);
  cmdCancel->Move(9420, 5100, 1260, 375);
  cmdOK->Click = [this] { cmdOK_Click(); };
  cmdCancel->Click = [this] { cmdCancel_Click(); };
}

void FConnect::Form_Load() {
  try {
    LoadForm();
  } catch (const ErrorRaised& e) {
    // Without its control the form is of no use: say why and go.
    SetMousePointer(vbDefault);
    PlugInMessage(e.err().Description);
    Unload();
  }
}

void FConnect::LoadForm() {
  // The control has to be created before Object() below can hand out its dispatch interface.
  Check(VlrDiscoveryCtl1->Create(kControlProgID), "creating the discovery control");
  const std::string font = MLocaleGen::resFontName();
  const LONG size = MLocaleGen::resFontSize();
  QFont f = Window()->font();
  f.setFamily(QString::fromStdString(font));
  if (size > 0) f.setPointSizeF(size);
  Window()->setFont(f);
  for (Control* c : Controls()) {
    // Each control has its own try, so one that refuses the font does not keep the later ones from
    // getting it.
    try {
      c->SetFontName(font);
      if (size > 0) c->SetFontSize(size);
    } catch (const ErrorRaised&) {
    }
  }
  cmdOK->SetCaption(MLocaleGen::resString(202));
  cmdCancel->SetCaption(MLocaleGen::resString(201));
  SetCaption(MLocaleGen::resString(507));

  CComPtr<IDispatch> control;
  Check(VlrDiscoveryCtl1->Object(&control), "reaching the discovery control");
  // A language country of 0 is sent as 1; any other value goes through unchanged.
  const LONG country = MGlobal::langCountry() == 0 ? 1 : MGlobal::langCountry();
  CallByName(control, u"VlrResourceClient_LoadResources", DISPATCH_METHOD, {CComVariant(country)});

  CComPtr<IDispatch> settings = CreateByProgID<IDispatch>(kSettingsProgID, "connection settings");
  CallByName(settings, u"InstrumentClass", DISPATCH_PROPERTYPUT, {CComVariant(u"Oscilloscope")});
  CComPtr<_Collection> models = NewCollection();
  // Each model name is both the item and its key.
  for (const char* model : MGlobal::Family().supported_models) AddItem(models, CComVariant(from_utf8(model)), from_utf8(model));
  CallByName(settings, u"SupportedModels", DISPATCH_PROPERTYPUT, {CComVariant(static_cast<IDispatch*>(models.get()))});

  CallByName(control, u"ConnectButtonsVisible", DISPATCH_PROPERTYPUT, {CComVariant(true)});
  CallByName(control, u"SupportInstrumentsLabelVisible", DISPATCH_PROPERTYPUT, {CComVariant(true)});

  // The settings keep the very collection, so the serial settings added after the put count.
  CComPtr<_Collection> configurations = NewCollection();
  CallByName(settings, u"IOConfigurationObjects", DISPATCH_PROPERTYPUT,
             {CComVariant(static_cast<IDispatch*>(configurations.get()))});
  CComPtr<IVlrSerialConfig> serial = CreateByProgID<IVlrSerialConfig>(kSerialProgID, "serial line settings");
  Check(serial->put_BaudRate(9600), "setting the baud rate");
  Check(serial->put_DataBits(8), "setting the data bits");
  Check(serial->put_Handshake(4), "setting the handshake");
  Check(serial->put_Parity(1), "setting the parity");
  AddItem(configurations, CComVariant(static_cast<IDispatch*>(serial.get())), u"RS232");

  // The control lists, identifies and marks the instruments before the put returns.
  SetMousePointer(vbHourglass);
  // This put comes last because the control works with the settings at once, so class, models and
  // serial line must be in place by now. If it raises, the next line is skipped and Form_Load
  // restores the pointer.
  CallByName(control, u"IOSettingInfo", DISPATCH_PROPERTYPUT, {CComVariant(settings.get())});
  SetMousePointer(vbDefault);
}

void FConnect::cmdOK_Click() {
  try {
    CComPtr<IDispatch> control;
    Check(VlrDiscoveryCtl1->Object(&control), "reaching the discovery control");
    const CComVariant settings = CallByName(control, u"IOSettingInfo", DISPATCH_PROPERTYGET);
    // When the settings or their IOObject hold no object, nothing is stored, no message appears
    // and the form still closes.
    if (settings.vt == VT_DISPATCH && settings.pdispVal) {
      const CComVariant io = CallByName(settings.pdispVal, u"IOObject", DISPATCH_PROPERTYGET);
      // IDispatch derives from IUnknown and both pointers share the variant's union, so punkVal
      // can be read for either type.
      if ((io.vt == VT_DISPATCH || io.vt == VT_UNKNOWN) && io.punkVal) {
        CComPtr<IVlrIOSession> session = CComPtr<IVlrIOSession>::from(io.punkVal);
        if (!session) RaiseFailure(E_NOINTERFACE, "the connected instrument has no I/O session");
        // The address is read before anything is stored, so an error from the session leaves the
        // previous address, channel and index as they were.
        MGlobal::SetScopeAddress(ScopeSession(session).Address());
        MGlobal::SetScopeChannel(1);
        MGlobal::SetPointsIndex(0);
      }
    }
  } catch (const ErrorRaised& e) {
    PlugInMessage(e.err().Description);
  }
  Unload();
}

// Stores nothing, so a session connected in the control is not taken over.
void FConnect::cmdCancel_Click() { Unload(); }

void ShowConnectForm() {
  auto form = NewForm<FConnect>();
  form->Show(vbModal);
}

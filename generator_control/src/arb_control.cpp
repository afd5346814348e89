/*
 * Implements an ActiveX control that drives a waveform generator through a server object created
 * in FinalConstruct. Connection settings, event masks and the timeout live in members; they load
 * and save as named properties, and ConnectTo sends them on when a connection opens. Service
 * requests come in through CArbIOEvents and go out as the control's own events. Many methods do
 * their work inside Trapped and then return S_OK whatever happened, while Query and put_Timeout
 * hand a failure back to the caller. Language and error reporter belong to the thread and are
 * released by its last instance.
 */
#include "arb_control.h"

#include "codepage.h"
#include "dlg_setups.h"
#include "error_handler.h"
#include "frm_about.h"
#include "localization.h"
#include "reg_property_bag.h"
#include "resources.h"
#include "runtime.h"
#include "dlg_connect.h"
#include "thread_state.h"

using vlr::forms::Err;

namespace {

// Dispatch ids of the stored properties, for the host's change notifications.
constexpr DISPID Property(LONG n) { return static_cast<DISPID>(0x68030000 + n); }
// Property(0x1E) is 0x6803001E. MapPropertyToCategory switches on the same numbers, so an id
// changed here has to change there too.
constexpr DISPID kDispAddress = Property(0x1E);
constexpr DISPID kDispEnableStandardEvent = Property(0x21);
constexpr DISPID kDispStatusRegisterEnable = Property(0x20);
constexpr DISPID kDispQuestionable = Property(0x22);
constexpr DISPID kDispServiceRequests = Property(0x1F);
// Id 0 is DISPID_VALUE, the default member in COM automation, so it does not go through Property.
constexpr DISPID kDispCountryCode = 0;

// The standard categories of the host's property browser.
constexpr LONG PROPCAT_Misc = -2;
constexpr LONG PROPCAT_Data = -7;

// The bits each mask keeps: the enables the instrument has.
constexpr BYTE kStandardEventBits = 189;
// 124 is binary 1111100, bits 2 to 6: writing 255 stores 124, and writing 3 stores 0.
constexpr BYTE kStatusRegisterBits = 124;
// 945 is 512 + 256 + 128 + 32 + 16 + 1. The sign bit is not among them, so a masked value is never
// negative: -1 becomes 945.
constexpr SHORT kQuestionableBits = 945;

// Raised by get_IO when the container is in design mode.
constexpr LONG kDesignTimeError = 383;

// Tells whether an optional argument was really passed. Automation marks an omitted one as
// VT_ERROR with DISP_E_PARAMNOTFOUND; calls from inside the control pass a null pointer for the
// same purpose.
bool Given(const VARIANT* v) {
  if (!v || v->vt == VT_EMPTY) return false;
  return !(v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND);
}

// Converts into a fresh variant, so the caller's value is left alone despite the const_cast. The
// length comes from the BSTR, which keeps embedded nulls, and a null BSTR becomes empty text. A
// failed conversion throws, so callers need a Trapped block around it.
std::u16string TextOf(const VARIANT& v) {
  CComVariant text;
  ThrowIfFailed(VariantChangeType(&text, const_cast<VARIANT*>(&v), 0, VT_BSTR));
  return text.bstrVal ? std::u16string(text.bstrVal, SysStringLen(text.bstrVal)) : std::u16string();
}

// Throws like TextOf when the value has no boolean form. A number counts as true when it is not
// zero.
bool BoolOf(const VARIANT& v) {
  CComVariant b;
  ThrowIfFailed(VariantChangeType(&b, const_cast<VARIANT*>(&v), 0, VT_BOOL));
  return b.boolVal != VARIANT_FALSE;
}

CComVariant Text(const std::string& s) { return CComVariant(CComBSTR(from_utf8(s).c_str())); }

// The caller owns the string and frees it with SysFreeString. Empty text gives a BSTR of length
// zero, not a null one.
HRESULT NewBstr(const std::u16string& s, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// VARIANT_TRUE is -1, so casting a C++ true, which is 1, would fail a comparison with it such as
// the one in put_ServiceRequestsEnabled.
VARIANT_BOOL Vb(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

// A property read from a bag, or its default when the bag has none or cannot give it.
CComVariant ReadOr(IPropertyBag* bag, const char16_t* name, const CComVariant& def) {
  CComVariant v;
  // The preset type tells the bag which type is wanted. A bag may still answer with another, hence
  // the conversion below. The result has the default's type in every case, so ReadProperties can
  // take boolVal, bVal, iVal or lVal without checking.
  v.vt = def.vt;
  if (FAILED(bag->Read(name, &v, nullptr))) return def;
  CComVariant typed;
  if (FAILED(VariantChangeType(&typed, &v, 0, def.vt))) return def;
  return typed;
}

// The value is taken by copy because IPropertyBag::Write wants a pointer to a variant that is not
// const. A refusal throws, and the trap in WriteProperties catches it.
void Write(IPropertyBag* bag, const char16_t* name, CComVariant value) {
  ThrowIfFailed(bag->Write(name, &value));
}

// The registrar puts the module's path in place of %MODULE%. NoRemove keeps the shared CLSID key
// when the control is unregistered; ForceRemove clears the control's own key before it is written
// again, so no old values remain under it.
constexpr const char* kScript = R"(
HKCR
{
  Vlr81470Lib.vlr81470Arb.1 = s 'Velorin 81470 Arbitrary WFG Control' { CLSID = s '{2301F7B0-F5FC-11D4-8750-080009DD8E18}' }
  Vlr81470Lib.vlr81470Arb = s 'Velorin 81470 Arbitrary WFG Control' { CLSID = s '{2301F7B0-F5FC-11D4-8750-080009DD8E18}' CurVer = s 'Vlr81470Lib.vlr81470Arb.1' }
  NoRemove CLSID
  {
    ForceRemove {2301F7B0-F5FC-11D4-8750-080009DD8E18} = s 'vlr81470Arb'
    {
      ProgID = s 'Vlr81470Lib.vlr81470Arb.1'
      VersionIndependentProgID = s 'Vlr81470Lib.vlr81470Arb'
      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }
      'Control'
      'Programmable'
      MiscStatus = s '0' { '1' = s '131473' }
      'TypeLib' = s '{2301F7AE-F5FC-11D4-8750-080009DD8E18}'
      'Version' = s '1.0'
    }
  }
})";

}  // namespace

// Passes the status byte on and ignores the string. Without an owner the event is dropped.
HRESULT CArbIOEvents::SRQ(BSTR, BYTE StatusByte) {
  if (owner_) owner_->OnSessionSRQ(StatusByte);
  return S_OK;
}

// Moves the event connection from the old session to the new one; null just disconnects. The old
// one is unadvised while session_ still points to it. If advising fails, session_ goes back to
// null, so a later call does not unadvise a connection that was never made.
void CArbIOEvents::Set(IVlrIOSession* session) {
  if (session_) DispEventUnadvise(session_);
  session_ = session;
  if (session_ && FAILED(DispEventAdvise(session_))) session_ = nullptr;
}

// One script serves both directions: TRUE writes its keys and FALSE removes them.
HRESULT Cvlr81470Arb::UpdateRegistry(BOOL bRegister) { return _Module.UpdateRegistryFromScript(kScript, bRegister); }

Cvlr81470Arb::Cvlr81470Arb() : ioEvents_(this), address_(kDefaultAddress), ioProgId_(kDefaultIOProgID) {
  // OLE extents are in hundredths of a millimetre, 2540 to the inch, and a twip is 1/1440 inch:
  // 1440 twips become 2540 and 720 become 1270.
  m_sizeExtent = {MulDiv(kControlWidthTwips, 2540, 1440), MulDiv(kControlHeightTwips, 2540, 1440)};
  m_sizeNatural = m_sizeExtent;
}

Cvlr81470Arb::~Cvlr81470Arb() = default;

// Each step has its own guard and the result is S_OK in every case, so the control can be placed
// on a form even when the generator's server cannot be created. generator_ is then null, and the
// methods that need it raise error 91. The count taken first is given back in FinalRelease.
HRESULT Cvlr81470Arb::FinalConstruct() {
  ++ThisThreadState().users;
  try {
    // The reporter is the thread's: a later instance finds it made.
    if (!GetErrorHandler()) {
      CreateErrorHandler();
      std::shared_ptr<CErrorHandler> handler = GetErrorHandler();
      handler->SetSaveLogToFile(false);
      handler->SetLogFileName("Vlr81470.log");
      handler->SetHelpFileName(AppPath() + "Help/" + kControlHelpFile);
    }
  } catch (...) {
  }
  // The code is stored as text, "1" when there is none, so it is converted to a LONG before the
  // lookup.
  Trapped("Initialize", kDetails, -1, [] {
    const std::u16string stored = GetSetting(kControlSettingsApp, kControlSettingsSection, u"CountryCode", u"1");
    CComVariant code(CComBSTR(stored.c_str()));
    ThrowIfFailed(code.ChangeType(VT_I4));
    SetLocale(FindLocale(code.lVal));
  });
  // Trapped apart from the language step, so that a failure in either one leaves the other's
  // result in place.
  Trapped("Initialize", kDetails, -1, [this] {
    CLSID clsid{};
    ThrowIfFailed(CLSIDFromProgID(u"Vlr.81470", &clsid));
    ThrowIfFailed(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlr81470Server),
                                   reinterpret_cast<void**>(&generator_)));
  });
  connected_ = false;
  return S_OK;
}

// The order matters: the settings are saved while the language is still set, because
// WriteProperties stores the current country code. The connection closes next, then the event sink
// and the generator are let go, and what the thread shares comes last.
void Cvlr81470Arb::FinalRelease() {
  try {
    CComPtr<IPropertyBag> bag = CRegPropertyBag::Create(kControlSettingsApp);
    if (bag) WriteProperties(bag);
  } catch (...) {
  }
  if (connected_) CloseConnection();
  ioEvents_.Set(nullptr);
  generator_ = nullptr;
  // Other instances on the thread keep the language and the reporter they share.
  if (--ThisThreadState().users > 0) return;
  // Reached by the last instance on the thread. With two controls, the first release takes the
  // count from 2 to 1 and returns above.
  try {
    ReleaseErrorHandler();
    SetLocale(nullptr);
    ReleaseLocalization();
  } catch (...) {
  }
}

// ---- Persistence

HRESULT Cvlr81470Arb::InitNew() {
  InitProperties();
  return S_OK;
}

// Gives a new control its defaults. The members are set directly and not through Announce, so a
// fresh control is not marked as changed. The language is left as it is.
void Cvlr81470Arb::InitProperties() {
  Trapped("UserControl_InitProperties", kDetails, -1, [this] {
    address_ = kDefaultAddress;
    resetOnInitialize_ = false;
    idOnInitialize_ = false;
    eseValue_ = 0;
    sreValue_ = 0;
    questionable_ = 0;
    srqEnabled_ = false;
    ioProgId_ = kDefaultIOProgID;
    timeout_ = kDefaultTimeout;
  });
}

void Cvlr81470Arb::ReadProperties(IPropertyBag* bag) {
  // Set before the trap, so the language lookup has a code even if reading stops early.
  LONG countryCode = 1;
  Trapped("ReadProperties Error", kDetails, -1, [&] {
    // The type of each default decides which variant member is valid afterwards: a SHORT is read
    // from iVal, a LONG from lVal. The names must match those in WriteProperties.
    address_ = TextOf(ReadOr(bag, u"Address", CComVariant(CComBSTR(kDefaultAddress))));
    resetOnInitialize_ = ReadOr(bag, u"ResetOnInitialize", CComVariant(false)).boolVal != VARIANT_FALSE;
    idOnInitialize_ = ReadOr(bag, u"IDOnInitialize", CComVariant(false)).boolVal != VARIANT_FALSE;
    // The type is set by hand so that ReadOr returns VT_UI1 and bVal holds the value.
    CComVariant byte;
    byte.vt = VT_UI1;
    byte.bVal = 0;
    eseValue_ = ReadOr(bag, u"EnableStandardEventValue", byte).bVal;
    sreValue_ = ReadOr(bag, u"StatusRegisterEnableValue", byte).bVal;
    srqEnabled_ = ReadOr(bag, u"ServiceRequestsEnabled", CComVariant(false)).boolVal != VARIANT_FALSE;
    questionable_ = ReadOr(bag, u"QuestionableCondition", CComVariant(static_cast<SHORT>(0))).iVal;
    ioProgId_ = TextOf(ReadOr(bag, u"IOProgID", CComVariant(CComBSTR(kDefaultIOProgID))));
    timeout_ = ReadOr(bag, u"Timeout", CComVariant(kDefaultTimeout)).lVal;
    countryCode = ReadOr(bag, u"CountryCode", CComVariant(static_cast<LONG>(1))).lVal;
  });
  // A failed lookup is not reported. The step after it puts the US locale in place if no resource
  // is current by then.
  try {
    CComPtr<IVlrResource> found;
    GetLocaleManager()->Resource(CComBSTR(kControlResourceCategory), countryCode, &found);
    SetLocale(found);
  } catch (...) {
  }
  Trapped("ReadProperties Error", kDetails, -1, [] {
    if (!GetCurrentResource()) SetLocale(NewLocaleUS());
  });
}

// Each property is written under its own trap, so one that the bag refuses does not keep the rest
// from being saved.
void Cvlr81470Arb::WriteProperties(IPropertyBag* bag) {
  auto put = [bag](const char16_t* name, CComVariant value) {
    Trapped("WriteProperties", kDetails, -1, [&] { Write(bag, name, std::move(value)); });
  };
  put(u"Address", CComVariant(CComBSTR(address_.c_str())));
  put(u"ResetOnInitialize", CComVariant(resetOnInitialize_));
  put(u"IDOnInitialize", CComVariant(idOnInitialize_));
  // Taken from the thread's language, not from a member of this control.
  put(u"CountryCode", CComVariant(CurrentCountryCode()));
  CComVariant byte;
  byte.vt = VT_UI1;
  byte.bVal = eseValue_;
  put(u"EnableStandardEventValue", byte);
  // The variant can be used again because put takes its argument by value: the first byte was
  // copied before this line changes it.
  byte.bVal = sreValue_;
  put(u"StatusRegisterEnableValue", byte);
  put(u"ServiceRequestsEnabled", CComVariant(srqEnabled_));
  put(u"QuestionableCondition", CComVariant(questionable_));
  put(u"IOProgID", CComVariant(CComBSTR(ioProgId_.c_str())));
  put(u"Timeout", CComVariant(timeout_));
}

// The property map is not used; ReadProperties knows the names itself.
HRESULT Cvlr81470Arb::IPersistPropertyBag_Load(IPropertyBag* bag, IErrorLog*, const ATL_PROPMAP_ENTRY*) {
  ReadProperties(bag);
  return S_OK;
}

HRESULT Cvlr81470Arb::IPersistPropertyBag_Save(IPropertyBag* bag, BOOL, BOOL, const ATL_PROPMAP_ENTRY*) {
  WriteProperties(bag);
  return S_OK;
}

namespace {

// The stream holds what the bag would: the names and values in the order they are written.
class CStreamBag : public IPropertyBag {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = riid == IID_IUnknown || riid == IID_IPropertyBag ? static_cast<IPropertyBag*>(this) : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  // The bag is a local variable of the two stream methods, so the counts are fixed and Release
  // deletes nothing.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Read(LPCOLESTR name, VARIANT* v, IErrorLog*) override {
    // The first entry with the name wins. The error returned for an unknown name makes ReadOr fall
    // back to its default, so a stream lacking a property still loads.
    for (auto& [key, value] : values)
      if (key == name) return VariantCopy(v, &value);
    return E_INVALIDARG;
  }
  HRESULT Write(LPCOLESTR name, VARIANT* v) override {
    // Appended without looking for the name, which keeps the order of writing for the stream.
    values.emplace_back(name, CComVariant(*v));
    return S_OK;
  }
  std::vector<std::pair<std::u16string, CComVariant>> values;
};

}  // namespace

// The layout is three DWORDs (version, width, height), a count, then name and value in turn as
// variants. With all ten properties written the count is 10 and 20 variants follow.
// IPersistStreamInit_Load reads the same layout, so the two must change together.
HRESULT Cvlr81470Arb::IPersistStreamInit_Save(IStream* stream, BOOL, const ATL_PROPMAP_ENTRY*) {
  CStreamBag bag;
  WriteProperties(&bag);
  DWORD header[3] = {ATL_PERSIST_VERSION, static_cast<DWORD>(m_sizeExtent.cx), static_cast<DWORD>(m_sizeExtent.cy)};
  HRESULT hr = stream->Write(header, sizeof header, nullptr);
  const ULONG count = static_cast<ULONG>(bag.values.size());
  if (SUCCEEDED(hr)) hr = stream->Write(&count, sizeof count, nullptr);
  for (auto& [name, value] : bag.values) {
    // After the first failure nothing more is written, and that error is the one returned.
    if (FAILED(hr)) break;
    hr = AtlVariantWriteToStream(CComVariant(CComBSTR(name.c_str())), stream);
    if (SUCCEEDED(hr)) hr = AtlVariantWriteToStream(value, stream);
  }
  return hr;
}

// Collects the whole stream in a bag first and calls ReadProperties last, so a stream that breaks
// off halfway leaves the control's properties as they were.
HRESULT Cvlr81470Arb::IPersistStreamInit_Load(IStream* stream, const ATL_PROPMAP_ENTRY*) {
  DWORD header[3] = {};
  ULONG read = 0;
  HRESULT hr = stream->Read(header, sizeof header, &read);
  if (FAILED(hr)) return hr;
  // Read can succeed with fewer bytes than asked for, so the count is compared as well. A version
  // above the one this code writes is refused.
  if (read != sizeof header || header[0] > ATL_PERSIST_VERSION) return E_FAIL;
  ULONG count = 0;
  hr = stream->Read(&count, sizeof count, &read);
  // The limit keeps a damaged count from driving the loop; a saved control has no more than ten
  // properties.
  if (FAILED(hr) || read != sizeof count || count > 64) return E_FAIL;
  CStreamBag bag;
  for (ULONG i = 0; i < count; ++i) {
    CComVariant name, value;
    hr = AtlVariantReadFromStream(&name, stream);
    if (SUCCEEDED(hr)) hr = AtlVariantReadFromStream(&value, stream);
    if (FAILED(hr) || name.vt != VT_BSTR) return E_FAIL;
    // A null BSTR stands for an empty string, so it is replaced before a string is built from it.
    bag.Write(name.bstrVal ? name.bstrVal : u"", &value);
  }
  // The width and height in the header are read past but not used, since the control has one fixed
  // size.
  m_sizeExtent = {MulDiv(kControlWidthTwips, 2540, 1440), MulDiv(kControlHeightTwips, 2540, 1440)};
  ReadProperties(&bag);
  return S_OK;
}

// ---- Drawing and size

HRESULT Cvlr81470Arb::OnDraw(ATL_DRAWINFO& di) {
  // Without the bitmap nothing is drawn, and the container is still told that drawing went well.
  HBITMAP face = LoadBitmapW(_Module.GetModuleInstance(), MAKEINTRESOURCEW(kSurfaceBitmap));
  if (!face) return S_OK;
  HDC memory = CreateCompatibleDC(di.hdcDraw);
  HGDIOBJ old = SelectObject(memory, face);
  BITMAP info{};
  GetObjectW(face, sizeof info, &info);
  // Copied pixel for pixel to the top left of the bounds, without stretching.
  BitBlt(di.hdcDraw, di.prcBounds->left, di.prcBounds->top, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
  // The bitmap must be out of the device context before it is deleted, because GDI does not delete
  // an object that is still selected.
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(face);
  return S_OK;
}

HRESULT Cvlr81470Arb::SetExtent(DWORD aspect, SIZEL* psizel) {
  if (!psizel) return E_POINTER;
  // Every resize gives the fixed size back.
  SIZEL fixed{MulDiv(kControlWidthTwips, 2540, 1440), MulDiv(kControlHeightTwips, 2540, 1440)};
  // The size asked for is checked for null and otherwise ignored; only the aspect is passed on.
  return OleSetExtent(aspect, &fixed);
}

HRESULT Cvlr81470Arb::SetObjectRects(LPCRECT pos, LPCRECT clip) {
  if (!pos) return E_POINTER;
  // The container chooses the position and the control keeps its size. These are pixels at 96 to
  // the inch, so 1440 twips become 96. Without a clip rectangle the fixed one serves for both.
  RECT fixed{pos->left, pos->top, pos->left + MulDiv(kControlWidthTwips, 96, 1440),
             pos->top + MulDiv(kControlHeightTwips, 96, 1440)};
  return IPSetObjectRects(&fixed, clip ? clip : &fixed);
}

// ---- Helpers

bool Cvlr81470Arb::UserMode() {
  BOOL user = TRUE;  // no answer from the container means run mode
  GetAmbientUserMode(user);
  return user != FALSE;
}

// Call this after the member has its new value, because a host may read the property back while it
// is being notified.
void Cvlr81470Arb::Announce(DISPID dispid) {
  SetDirty(TRUE);
  FireOnChanged(dispid);
}

void Cvlr81470Arb::ClosingCall() { FireViewChange(); }

// Returns a session that is not null or throws, so callers need no test of their own but must run
// inside a trap.
CComPtr<IVlrIOSession> Cvlr81470Arb::Session() {
  if (!generator_) vlr::forms::RaiseError(91);
  CComPtr<IVlrIOSession> session;
  ThrowIfFailed(generator_->get_IO(&session));
  if (!session) vlr::forms::RaiseError(91);
  return session;
}

// Shared body of the subsystem getters: each passes a label for the error report and the matching
// member function of the server. The object is held in a local pointer until the call has
// succeeded, and Detach then gives its reference to the caller. On failure the caller gets S_OK
// with a null pointer, so the pointer is what to check.
template <class I>
HRESULT Cvlr81470Arb::Forward(const char* location, HRESULT (IVlr81470Server::*getter)(I**), I** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  Trapped(location, kMessageAndDetails, IDS_NOT_CONNECTED, [&] {
    if (!generator_) vlr::forms::RaiseError(91);
    CComPtr<I> object;
    ThrowIfFailed((generator_.get()->*getter)(&object));
    *pVal = object.Detach();
  });
  return S_OK;
}

// ---- Connection

void Cvlr81470Arb::ConnectTo(const VARIANT* name, const VARIANT* progId, const VARIANT* id, const VARIANT* reset) {
  // Arguments that are null or omitted leave the stored settings alone, so four nulls reconnect
  // with what is already there, as ShowSearch does.
  Trapped("Connect", kMessageAndDetails, IDS_NOT_CONNECTED, [&] {
    // Comes before the new name is stored, so OnDisconnect carries the address being left when a
    // caller passes another one.
    if (connected_) CloseConnection();
    if (Given(name)) address_ = TextOf(*name);
    if (Given(progId)) ioProgId_ = TextOf(*progId);
    if (Given(id)) idOnInitialize_ = BoolOf(*id);
    if (Given(reset)) resetOnInitialize_ = BoolOf(*reset);
    if (!generator_) vlr::forms::RaiseError(91);
    ThrowIfFailed(generator_->Connect(CComBSTR(address_.c_str()), CComBSTR(ioProgId_.c_str()), Vb(idOnInitialize_),
                                      Vb(resetOnInitialize_)));
    CComPtr<IVlrIOSession> session = Session();
    // The sink is connected before EnableSRQs runs, so a request raised as soon as the masks are
    // set is heard.
    ioEvents_.Set(session);
    // Must be set before EnableSRQs, which returns at once while the control is not connected.
    connected_ = true;
    ThrowIfFailed(session->put_Timeout(timeout_));
    if (srqEnabled_) EnableSRQs();
  });
}

// S_OK does not mean that the connection was made; get_Connected gives the outcome.
HRESULT Cvlr81470Arb::Connect(VARIANT ConnectionName, VARIANT IOProgID, VARIANT IDDevice, VARIANT ResetDevice) {
  ConnectTo(&ConnectionName, &IOProgID, &IDDevice, &ResetDevice);
  return S_OK;
}

// May be called at any time, as a second call finds nothing to close. A failing Close does not
// stop the control from counting as disconnected.
HRESULT Cvlr81470Arb::CloseConnection() {
  if (!connected_) return S_OK;
  try {
    if (generator_) generator_->Close();
  } catch (...) {
  }
  // Cleared before the event, so a handler that reads Connected gets False and one that closes
  // again returns at once.
  connected_ = false;
  if (!EventsFrozen()) {
    CComBSTR source(address_.c_str());
    Fire_OnDisconnect(FindPoint(DIID___vlr81470Arb), source.m_str);
  }
  return S_OK;
}

HRESULT Cvlr81470Arb::get_Connected(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = Vb(connected_);
  return S_OK;
}

HRESULT Cvlr81470Arb::put_Address(BSTR newVal) {
  // SysStringLen of a null BSTR is 0, so null is taken as an empty address.
  const std::u16string text(newVal ? newVal : u"", SysStringLen(newVal));
  // Setting the same address again neither reconnects nor notifies the host.
  if (text == address_) return S_OK;
  Trapped("Address", kMessageAndDetails, IDS_CANNOT_CONNECT, [&] {
    if (connected_) {
      // Closed while address_ still holds the old address, which OnDisconnect reports. ConnectTo
      // then finds no open connection and goes straight on to the new one.
      CloseConnection();
      CComVariant name(CComBSTR(text.c_str()));
      ConnectTo(&name, nullptr, nullptr, nullptr);
    }
    address_ = text;
    Announce(kDispAddress);
  });
  return S_OK;
}

HRESULT Cvlr81470Arb::get_Address(BSTR* pVal) { return NewBstr(address_, pVal); }
HRESULT Cvlr81470Arb::get_ConnectionName(BSTR* pVal) { return NewBstr(address_, pVal); }

HRESULT Cvlr81470Arb::put_IDOnInitialize(VARIANT_BOOL newVal) {
  // Kept for the next ConnectTo, which passes it to the generator; an open connection is not
  // affected.
  idOnInitialize_ = newVal != VARIANT_FALSE;
  return S_OK;
}
HRESULT Cvlr81470Arb::get_IDOnInitialize(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = Vb(idOnInitialize_);
  return S_OK;
}
HRESULT Cvlr81470Arb::put_ResetOnInitialize(VARIANT_BOOL newVal) {
  resetOnInitialize_ = newVal != VARIANT_FALSE;
  return S_OK;
}
HRESULT Cvlr81470Arb::get_ResetOnInitialize(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = Vb(resetOnInitialize_);
  return S_OK;
}

HRESULT Cvlr81470Arb::put_Timeout(LONG* newVal) {
  if (!newVal) return E_POINTER;
  // Not trapped: without an open session the generator's refusal reaches the caller.
  if (UserMode()) {
    if (!generator_) return E_UNEXPECTED;
    CComPtr<IVlrIOSession> session;
    HRESULT hr = generator_->get_IO(&session);
    if (FAILED(hr)) return hr;
    if (!session) return E_POINTER;
    hr = session->put_Timeout(*newVal);
    if (FAILED(hr)) return hr;
  }
  // In run mode this is reached only after the session has accepted the value, so a refused
  // timeout is not kept. In design mode the value is just stored, and ConnectTo sends it later.
  timeout_ = *newVal;
  return S_OK;
}

HRESULT Cvlr81470Arb::get_Timeout(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = timeout_;
  return S_OK;
}

// ---- Service requests

HRESULT Cvlr81470Arb::put_EnableStandardEventValue(BYTE newVal) {
  Trapped("EnableStandardEventValue(Let)", kDetails, -1, [&] {
    // Bits 1 and 6 are dropped, so 255 is stored as 189. The instrument gets the value when
    // EnableSRQs next runs, not here.
    eseValue_ = static_cast<BYTE>(newVal & kStandardEventBits);
    Announce(kDispEnableStandardEvent);
  });
  return S_OK;
}
HRESULT Cvlr81470Arb::get_EnableStandardEventValue(BYTE* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = eseValue_;
  return S_OK;
}
HRESULT Cvlr81470Arb::put_StatusRegisterEnableValue(BYTE newVal) {
  Trapped("StatusRegisterEnableValue(Let)", kDetails, -1, [&] {
    sreValue_ = static_cast<BYTE>(newVal & kStatusRegisterBits);
    Announce(kDispStatusRegisterEnable);
  });
  return S_OK;
}
HRESULT Cvlr81470Arb::get_StatusRegisterEnableValue(BYTE* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = sreValue_;
  return S_OK;
}
HRESULT Cvlr81470Arb::put_QuestionableCondition(SHORT newVal) {
  Trapped("QuestionableCondition", kDetails, -1, [&] {
    questionable_ = static_cast<SHORT>(newVal & kQuestionableBits);
    Announce(kDispQuestionable);
  });
  return S_OK;
}
HRESULT Cvlr81470Arb::get_QuestionableCondition(SHORT* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = questionable_;
  return S_OK;
}

HRESULT Cvlr81470Arb::put_ServiceRequestsEnabled(VARIANT_BOOL* newVal) {
  if (!newVal) return E_POINTER;
  Trapped("ServiceRequestEnabled", kMessageAndDetails, IDS_NOT_CONNECTED, [&] {
    // Compared with the two exact boolean values, so setting the present state again does nothing.
    // Without a connection the flag is only stored, and ConnectTo enables the requests later.
    if (*newVal == VARIANT_TRUE && !srqEnabled_) {
      srqEnabled_ = true;
      EnableSRQs();
      Announce(kDispServiceRequests);
    } else if (*newVal == VARIANT_FALSE && srqEnabled_) {
      srqEnabled_ = false;
      DisableSRQs();
      Announce(kDispServiceRequests);
    }
  });
  return S_OK;
}
HRESULT Cvlr81470Arb::get_ServiceRequestsEnabled(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = Vb(srqEnabled_);
  return S_OK;
}

void Cvlr81470Arb::EnableSRQs() {
  if (!connected_) return;
  Trapped("EnableSRQs", kMessageAndDetails, IDS_CANNOT_CONNECT, [this] {
    CComPtr<IVlrIOSession> session = Session();
    // The masks go out in one message, for example "*ESE 32;*SRE 32". to_string takes a BYTE as a
    // number, so digits are sent and not a character.
    ThrowIfFailed(session->Output(
        Text("*ESE " + std::to_string(eseValue_) + ";*SRE " + std::to_string(sreValue_))));
    // With a mask of zero the questionable register is not touched.
    if (questionable_ != 0) {
      CComPtr<IVlr81470Status> status;
      ThrowIfFailed(generator_->get_Status(&status));
      ThrowIfFailed(status->put_Questionable_Enable(questionable_));
    }
    CComBSTR type;
    ThrowIfFailed(session->get_InterfaceType(&type));
    // The null test comes first because a string_view must not be built from a null pointer with a
    // length it does not have. Only a GPIB session is asked for the GPIB interface; others are
    // finished here.
    if (type.m_str && std::u16string_view(type.m_str, type.Length()) == u"GPIB") {
      CComPtr<IVlrGpibSession> gpib;
      ThrowIfFailed(session->QueryInterface(__uuidof(IVlrGpibSession), reinterpret_cast<void**>(&gpib)));
      ThrowIfFailed(gpib->put_SRQEnable(2));
    }
  });
}

void Cvlr81470Arb::DisableSRQs() {
  if (!connected_) return;
  Trapped("DisableSRQs", kMessageAndDetails, IDS_CANNOT_CONNECT, [this] {
    CComPtr<IVlrIOSession> session = Session();
    // Clears the masks in the instrument but not in the members, so EnableSRQs can send the same
    // values again.
    ThrowIfFailed(session->Output(Text("*ESE 0;*SRE 0")));
    if (questionable_ != 0) {
      CComPtr<IVlr81470Status> status;
      ThrowIfFailed(generator_->get_Status(&status));
      ThrowIfFailed(status->put_Questionable_Enable(0));
    }
  });
}

// Called by CArbIOEvents::SRQ. While the container has events frozen, a request is dropped and not
// kept for later.
void Cvlr81470Arb::OnSessionSRQ(BYTE status) {
  if (EventsFrozen()) return;
  CComPtr<IUnknown> keep(GetUnknown());  // a handler may let the control go
  Fire_OnSRQ(FindPoint(DIID___vlr81470Arb), status);
}

// ---- Query and the session

HRESULT Cvlr81470Arb::Query(BSTR* Command, BSTR* pVal) {
  if (!Command || !pVal) return E_POINTER;
  *pVal = nullptr;
  if (!connected_) {
    // The error is raised only to have it reported through the trap; the caller then gets an empty
    // string.
    Trapped("Query", kMessageAndDetails, IDS_NOT_CONNECTED, [] { vlr::forms::RaiseError(91); });
    return NewBstr(u"", pVal);
  }
  // Not trapped: a time-out or an I/O failure reaches the caller.
  CComPtr<IVlrIOSession> session;
  // generator_ needs no test here: connected_ becomes true only after ConnectTo has found it set,
  // and FinalRelease is the one place that clears it.
  HRESULT hr = generator_->get_IO(&session);
  if (FAILED(hr)) return hr;
  CComVariant reply;
  hr = session->Query(CComVariant(*Command), &reply);
  if (FAILED(hr)) return hr;
  CComVariant text;
  hr = VariantChangeType(&text, &reply, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  std::u16string s = text.bstrVal ? std::u16string(text.bstrVal, SysStringLen(text.bstrVal)) : std::u16string();
  // One line feed is removed from the end: "1.5\n" becomes "1.5", while a second line feed or a
  // carriage return before it would stay.
  if (!s.empty() && s.back() == u'\n') s.pop_back();
  return NewBstr(s, pVal);
}

HRESULT Cvlr81470Arb::get_IO(IVlrIOSession** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  Trapped("Get IO", kMessage, IDS_NOT_CONNECTED, [&] {
    // In design mode the raised error ends in the trap, so the caller gets a null session together
    // with S_OK.
    if (!UserMode()) {
      Err().Raise(kDesignTimeError, kControlTitle, "Let/Set not supported at Design time.");
    }
    *pVal = Session().Detach();
  });
  return S_OK;
}

// ---- The subsystem objects

HRESULT Cvlr81470Arb::get_AM(IVlr81470AM** p) { return Forward("AM", &IVlr81470Server::get_AM, p); }
HRESULT Cvlr81470Arb::get_Apply(IVlr81470Apply** p) { return Forward("Apply", &IVlr81470Server::get_Apply, p); }
HRESULT Cvlr81470Arb::get_BM(IVlr81470BM** p) { return Forward("BM", &IVlr81470Server::get_BM, p); }
HRESULT Cvlr81470Arb::get_Burst(IVlr81470Burst** p) { return Forward("Burst", &IVlr81470Server::get_Burst, p); }
HRESULT Cvlr81470Arb::get_Calibration(IVlr81470Calibration** p) {
  return Forward("Calibration", &IVlr81470Server::get_Calibration, p);
}
HRESULT Cvlr81470Arb::get_Data(IVlr81470Data** p) { return Forward("Data", &IVlr81470Server::get_Data, p); }
HRESULT Cvlr81470Arb::get_Display(IVlr81470Display** p) {
  return Forward("Display", &IVlr81470Server::get_Display, p);
}
HRESULT Cvlr81470Arb::get_FM(IVlr81470FM** p) { return Forward("FM", &IVlr81470Server::get_FM, p); }
HRESULT Cvlr81470Arb::get_Format(IVlr81470Format** p) { return Forward("Format", &IVlr81470Server::get_Format, p); }
HRESULT Cvlr81470Arb::get_Frequency(IVlr81470Frequency** p) {
  return Forward("Frequency", &IVlr81470Server::get_Frequency, p);
}
HRESULT Cvlr81470Arb::get_FSKey(IVlr81470FSKey** p) { return Forward("FSKey", &IVlr81470Server::get_FSKey, p); }
HRESULT Cvlr81470Arb::get_Function_(IVlr81470Function** p) {
  return Forward("Function", &IVlr81470Server::get_Function, p);
}
HRESULT Cvlr81470Arb::get_IEEE488(IVlr81470IEEE488** p) {
  return Forward("IEEE488", &IVlr81470Server::get_IEEE488, p);
}
HRESULT Cvlr81470Arb::get_Marker(IVlr81470Marker** p) { return Forward("Marker", &IVlr81470Server::get_Marker, p); }
HRESULT Cvlr81470Arb::get_Memory(IVlr81470Memory** p) { return Forward("Memory", &IVlr81470Server::get_Memory, p); }
HRESULT Cvlr81470Arb::get_Output(IVlr81470Output** p) { return Forward("Output", &IVlr81470Server::get_Output, p); }
HRESULT Cvlr81470Arb::get_Phase(IVlr81470Phase** p) { return Forward("Phase", &IVlr81470Server::get_Phase, p); }
HRESULT Cvlr81470Arb::get_Pulse(IVlr81470Pulse** p) { return Forward("Pulse", &IVlr81470Server::get_Pulse, p); }
HRESULT Cvlr81470Arb::get_Setup(IVlr81470Setup** p) { return Forward("Setup", &IVlr81470Server::get_Setup, p); }
HRESULT Cvlr81470Arb::get_Status(IVlr81470Status** p) { return Forward("Status", &IVlr81470Server::get_Status, p); }
HRESULT Cvlr81470Arb::get_Sweep(IVlr81470Sweep** p) { return Forward("Sweep", &IVlr81470Server::get_Sweep, p); }
HRESULT Cvlr81470Arb::get_System(IVlr81470System** p) { return Forward("System", &IVlr81470Server::get_System, p); }
HRESULT Cvlr81470Arb::get_Trigger(IVlr81470Trigger** p) {
  return Forward("Trigger", &IVlr81470Server::get_Trigger, p);
}
HRESULT Cvlr81470Arb::get_Unit(IVlr81470Unit** p) { return Forward("Unit", &IVlr81470Server::get_Unit, p); }
HRESULT Cvlr81470Arb::get_Voltage(IVlr81470Voltage** p) {
  return Forward("Voltage", &IVlr81470Server::get_Voltage, p);
}

// Works as Forward does: the picture's reference passes to the caller on success, and after a
// failure the pointer is null although the result is S_OK.
HRESULT Cvlr81470Arb::GetScreenImage(IPictureDisp** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  Trapped("GetScreenImage", kMessageAndDetails, IDS_NOT_CONNECTED, [&] {
    if (!generator_) vlr::forms::RaiseError(91);
    CComPtr<IPictureDisp> picture;
    ThrowIfFailed(generator_->GetScreenImage(&picture));
    *pVal = picture.Detach();
  });
  return S_OK;
}

// ---- Language

HRESULT Cvlr81470Arb::get_CountryCode(LONG* pVal) {
  // This is the thread's language, so a change made through one control shows in the others on
  // that thread.
  if (!pVal) return E_POINTER;
  *pVal = CurrentCountryCode();
  return S_OK;
}

HRESULT Cvlr81470Arb::put_CountryCode(LONG newVal) {
  bool matched = false;
  try {
    CComPtr<IVlrResource> current = GetCurrentResource();
    LONG currentCode = 0;
    // The code is already in use, so there is no search and no notification.
    if (current && SUCCEEDED(current->get_CountryCode(&currentCode)) && currentCode == newVal) return S_OK;
    CComPtr<IVlrResource> us = NewLocaleUS();
    CComPtr<IVlrResourceManager> manager = GetLocaleManager();
    CComPtr<IVlrResourceCollection> all;
    ThrowIfFailed(manager->Resources(CComBSTR(kControlResourceCategory), &all));
    // Added by hand so that the US code can be matched even if the manager's collection has no
    // such resource.
    ThrowIfFailed(all->Add(CComVariant(static_cast<IDispatch*>(us.get()))));
    LONG count = 0;
    ThrowIfFailed(all->get_Count(&count));
    for (LONG i = 0; i < count && !matched; ++i) {
      CComPtr<IVlrResource> item;
      ThrowIfFailed(all->get_Item(CComVariant(i), &item));
      CComBSTR font;
      ThrowIfFailed(item->get_FontName(&font));
      VARIANT_BOOL usable = VARIANT_FALSE;
      // A language counts only if its font is available; one with the right code but no usable
      // font is passed over and the search goes on.
      ThrowIfFailed(manager->IsFontAvailable(font, &usable));
      LONG code = 0;
      ThrowIfFailed(item->get_CountryCode(&code));
      if (usable != VARIANT_FALSE && code == newVal) {
        // The new language is in place before the host is told, so a host that reads CountryCode
        // back gets the new value.
        SetLocale(item);
        Announce(kDispCountryCode);
        matched = true;
      }
    }
  } catch (...) {
  }
  // Reached with no match, whether the search ended or a step threw, so both cases give the same
  // message.
  if (!matched) {
    Err().Clear();
    ReportError("Let CountryCode", kMessage, IDS_COUNTRY_NOT_FOUND);
  }
  return S_OK;
}

// ---- Dialogs

HRESULT Cvlr81470Arb::ShowAboutBox() {
  Trapped("ShowAboutBox", kDetails, -1, [this] {
    FrmAbout& about = TheAboutBox();
    // The box is shared, so a call made while it is already open does not show it a second time.
    if (!about.Visible()) {
      about.Update();
      about.Show(vlr::forms::vbModal);
      // The flag is read before Unload, while the form still holds what the user did.
      if (about.m_bCountryCodeChanged) Announce(kDispCountryCode);
      about.Unload();
    }
  });
  ClosingCall();
  return S_OK;
}

HRESULT Cvlr81470Arb::ShowSetups() {
  // The dialog belongs to run mode; in design mode the call only refreshes the view.
  if (!UserMode()) {
    ClosingCall();
    return S_OK;
  }
  const bool done = Trapped("ShowSetup", kMessageAndDetails, IDS_NOT_CONNECTED, [this] {
    DlgSetups& dialog = TheSetupsDialog();
    dialog.Show(vlr::forms::vbModal);
    // Set when the dialog was closed with OK; otherwise no file is touched and the dialog is just
    // unloaded.
    if (dialog.m_bOKClose) {
      if (!generator_) vlr::forms::RaiseError(91);
      CComPtr<IVlr81470Setup> setup;
      ThrowIfFailed(generator_->get_Setup(&setup));
      const CComBSTR file(from_utf8(dialog.m_strFileName).c_str());
      if (dialog.m_bSave) {
        // Marks the last argument as omitted, in the same form that Given recognises.
        CComVariant missing;
        missing.vt = VT_ERROR;
        missing.scode = DISP_E_PARAMNOTFOUND;
        ThrowIfFailed(setup->SaveToFile(file, CComBSTR(u"wfg"), CComBSTR(u"1.0.0.0"),
                                        CComBSTR(u"Waveform Generator Setup file"), CComBSTR(u""), CComBSTR(u""),
                                        CComBSTR(u""), missing));
      } else {
        ThrowIfFailed(setup->ReadFromFile(file));
      }
    }
    dialog.Unload();
  });
  // A failure leaves the trapped block before Unload is reached, so the dialog is hidden here
  // instead.
  if (!done) TheSetupsDialog().Hide();
  else ClosingCall();
  return S_OK;
}

HRESULT Cvlr81470Arb::ShowSearch(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = VARIANT_FALSE;
  const bool done = Trapped("ShowSearch", kDetails, -1, [&] {
    DlgConnect& dialog = TheConnectDialog();
    dialog.SetAddress(to_utf8(address_));
    dialog.Show(vlr::forms::vbModal);
    if (dialog.OKClose()) {
      *pVal = VARIANT_TRUE;
      address_ = from_utf8(dialog.Address());
      // The new address is already in address_, so four nulls are enough to reconnect there.
      // Without an open connection it waits for the next Connect.
      if (connected_) ConnectTo(nullptr, nullptr, nullptr, nullptr);
    }
    dialog.Unload();
  });
  if (done) ClosingCall();
  return S_OK;
}

HRESULT Cvlr81470Arb::Action(LONG*, SAFEARRAY**, VARIANT* pResult) {
  // The action does nothing, but the result is made a valid empty variant so that the caller can
  // read and clear it.
  if (pResult) VariantInit(pResult);
  return S_OK;
}

// ---- Property categories

HRESULT Cvlr81470Arb::MapPropertyToCategory(LONG dispid, LONG* ppropcat) {
  if (!ppropcat) return E_POINTER;
  // The switch has to come before the range test below: 0x15 and 0x16 lie within 0x00 to 0x1B but
  // do not belong to Misc. For example, 0x68030022 is Data, 0x6803001E is Misc, and 0x6803001F has
  // no category.
  switch (dispid) {
    case Property(0x16): case 0: case Property(0x21): case Property(0x22): case Property(0x1C): case Property(0x20):
      *ppropcat = PROPCAT_Data;
      return S_OK;
    case Property(0x15): case Property(0x1F): case Property(0x23):
      return E_FAIL;  // no category
    default:
      break;
  }
  // Address, IDOnInitialize, IO and the 25 subsystem objects.
  if (dispid == Property(0x1E) || dispid == Property(0x1D) || (dispid >= Property(0x00) && dispid <= Property(0x1B))) {
    *ppropcat = PROPCAT_Misc;
    return S_OK;
  }
  return E_FAIL;
}

HRESULT Cvlr81470Arb::GetCategoryName(LONG, LONG, BSTR* pbstrName) {
  if (!pbstrName) return E_POINTER;
  *pbstrName = nullptr;
  return E_FAIL;  // only the standard categories, which the host names itself
}

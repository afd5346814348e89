/*
 * Drives the control's face: it lists the addresses a host's manager finds, asks chosen
 * instruments who they are, and opens or drops the session kept in the caller's settings object.
 * Handing over settings picks the host and its manager, refills the address list and, when the
 * settings already hold a session, identifies that instrument at once. Identified instruments
 * become list rows, and a bold row is one that may be connected; the click handlers and the
 * settings getter both rely on that mark. COM failures travel inside as raised errors: interface
 * members turn them back into HRESULTs, while button handlers show them in a message box. Texts
 * come from a resource object held outside the control, which has to be loaded before the first
 * message is built.
 */
#include "discovery_ctl.h"

#include <QEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "codepage.h"
#include "common_controls.h"
#include "remote_hosts.h"
#include "resources_agent.h"
#include "runtime.h"
#include "shared_resources.h"
#include "standard_controls.h"

using namespace vlr::forms;

namespace {

// Stands in the model column when a session opened and took the query but gave no readable reply,
// which is accepted only while all_models_ is set. An instrument that fails altogether gets
// kNoAnswerMaker in both columns instead.
constexpr const char* kNoAnswerModel = "Did Not Respond to *IDN?";
constexpr const char* kNoAnswerMaker = "???";
constexpr LONG vbErrObjectNotSet = 91;

std::string Utf8(BSTR b) { return b ? to_utf8(std::u16string_view(b, SysStringLen(b))) : std::string(); }
CComBSTR Bstr(const std::string& s) { return CComBSTR(from_utf8(s).c_str()); }

// The cast to unsigned char matters: toupper is undefined for negative values, which bytes of
// non-ASCII UTF-8 text are where char is signed.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A row belongs to a key when its address is the key or the key with settings behind "::", so
// that COM1 never takes the row of COM10.
bool AddressMatches(const std::string& address, const std::string& key) {
  // With key "COM1", the address "COM1::9600" matches because "::" stands at position 4, while
  // "COM10::9600" has "0:" there and does not. The test runs one way only: a key that carries
  // settings does not find a row whose address is the bare port.
  const std::string a = Upper(address), k = Upper(key);
  return a == k || (a.size() > k.size() + 1 && a.compare(0, k.size(), k) == 0 && a.compare(k.size(), 2, "::") == 0);
}

// Strips spaces only; tabs and line ends stay. Text made up of nothing but spaces must leave
// early, because substr would throw on a start of npos.
std::string Trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// A failed COM call raised as the run time raises it: its HRESULT as the error number and the
// description of the error information it left.
void Check(HRESULT hr) {
  // Every success code passes, S_FALSE included, so a caller that needs exactly S_OK must look at
  // the result itself. GetErrorInfo also takes the error object off the thread, so a description
  // is used once and cannot turn up again with a later failure.
  if (SUCCEEDED(hr)) return;
  std::string description;
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    CComBSTR d;
    if (SUCCEEDED(info->GetDescription(&d))) description = Utf8(d);
  }
  Err().Raise(hr, {}, description);
}

template <class P>
P& Need(P& p) {
  // Works on a reference, so raw pointers, COM pointers and shared pointers can all be checked in
  // the middle of an expression. A null one raises error 91 before anything is called through it.
  if (!p) RaiseError(vbErrObjectNotSet);
  return p;
}

// An error in flight as the member's HRESULT with error information. Run-time errors that are
// no HRESULT take the run time's own facility.
HRESULT Report(const ErrObject& e) {
  // A negative number is already a failed HRESULT and goes out unchanged. A positive one is put
  // into the run time's range: 91 is 0x5B and leaves as 0x800A005B.
  const HRESULT hr = e.Number < 0 ? static_cast<HRESULT>(e.Number)
                                  : static_cast<HRESULT>(0x800A0000u | (static_cast<ULONG>(e.Number) & 0xFFFFu));
  return AtlReportError(CLSID_VlrDiscoveryCtl, from_utf8(e.Description).c_str(), IID__VlrDiscoveryCtl, hr);
}

// Runs a member's body; nothing it throws crosses the interface.
template <class Body>
HRESULT Boundary(Body body) {
  // Raised errors keep their number and description for the caller. Other exceptions are reduced
  // to a bare code, since an exception must not unwind through a COM call.
  try {
    body();
    return S_OK;
  } catch (const ErrorRaised& e) {
    return Report(e.err());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

std::string VariantText(const VARIANT& v) {
  CComVariant text;
  Check(VariantChangeType(&text, &v, 0, VT_BSTR));
  return Utf8(text.bstrVal);
}

std::string SelectedHostOf(_CIOSettings* settings) {
  CComVariant host;
  Check(Need(settings)->get_SelectedHost(&host));
  return VariantText(host);
}

// The address of the settings' session, "" when there is none.
std::string SessionAddress(_CIOSettings* settings) {
  CComPtr<IDispatch> object;
  // No object at all is a normal state and gives "", but an object that is not a session raises
  // error 91, so callers can tell "not connected" from "wrong kind of object".
  Check(Need(settings)->get_IOObject(&object));
  if (!object) return {};
  CComPtr<IVlrIOSession> session = CComPtr<IVlrIOSession>::from(object.get());
  if (!session) RaiseError(vbErrObjectNotSet);
  CComBSTR address;
  Check(session->get_Address(&address));
  return Utf8(address);
}

// A small icon is either an index or a key. Index 0 means no icon, and a key counts as one. The
// connected row carries index 1, so this is how the handlers recognise it.
bool HasIcon(const ListItem& row) {
  const IndexOrKey icon = row.SmallIcon();
  const long* index = std::get_if<long>(&icon);
  return !index || *index != 0;
}

// The manager of a host: this computer's for the local-host text (in any case), else the one on
// the computer of that name.
CComPtr<IVlrIOManager> CreateManager(const std::string& host) {
  CComPtr<IVlrIOManager> manager;
  if (IsLocalHost(from_utf8(host))) {
    Check(CoCreateInstance(CLSID_VlrIOManager, nullptr, CLSCTX_ALL, IID_IVlrIOManager,
                           reinterpret_cast<void**>(&manager)));
    return manager;
  }
  CLSID clsid{};
  // The ProgID is looked up on this computer, so the class has to be registered here even though
  // the object is made on the other one.
  Check(CLSIDFromProgID(u"VlrIOUtils.VlrIOManager", &clsid));
  std::u16string name = from_utf8(host);
  // The server record only points at the text in name, so name must stay alive until
  // CoCreateInstanceEx returns. With a single interface asked for, that call's own result also
  // covers a refused interface, and Attach then takes over the reference without adding another.
  COSERVERINFO server{};
  server.pwszName = name.data();
  MULTI_QI qi{&IID_IVlrIOManager, nullptr, S_OK};
  Check(CoCreateInstanceEx(clsid, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi));
  manager.Attach(static_cast<IVlrIOManager*>(qi.pItf));
  return manager;
}

// The pointer over every window of the program, for as long as the object lives.
class Hourglass {
 public:
  // The pointer is restored during unwinding too, so an error cannot leave the hourglass behind.
  // It goes back to the default rather than to the earlier pointer, so a nested object would end
  // the outer one's hourglass early.
  Hourglass() { Screen().SetMousePointer(vbHourglass); }
  ~Hourglass() { Screen().SetMousePointer(vbDefault); }
  Hourglass(const Hourglass&) = delete;
  Hourglass& operator=(const Hourglass&) = delete;
};

// The address list tells the control where the pointer moves over it.
class MouseMoveFilter : public QObject {
 public:
  MouseMoveFilter(QObject* parent, std::function<void(int)> moved) : QObject(parent), moved_(std::move(moved)) {}
  // Only watches: the event is passed on to the base class, so the list still handles the movement
  // itself. The height is converted from pixels to twips because the handler counts entries in
  // twips.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseMove) moved_(PixelsToTwips(static_cast<QMouseEvent*>(event)->position().toPoint().y()));
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(int)> moved_;
};

}  // namespace

CVlrDiscoveryCtl::CVlrDiscoveryCtl() = default;

// Here rather than in FinalRelease, so a failed FinalConstruct leaves nothing behind either.
CVlrDiscoveryCtl::~CVlrDiscoveryCtl() {
  wait_.reset();
  delete face_.data();
}

// The face has to exist before the resources are loaded, since loading them writes captions and
// fonts into it. A failure in any step becomes the HRESULT of creation.
HRESULT CVlrDiscoveryCtl::FinalConstruct() {
  return Boundary([&] {
    face_ = new DiscoveryFace;
    DiscoveryFace& f = *face_;
    f.identifyInstrumentBtn->Click = [this] { identifyInstrumentBtn_Click(); };
    f.availableAddressList->DblClick = [this] { identifyInstrumentBtn_Click(); };
    f.connectBtn->Click = [this] { connectBtn_Click(); };
    f.disconnectBtn->Click = [this] { disconnectBtn_Click(); };
    f.advancedBtn->Click = [this] { advancedBtn_Click(); };
    f.instrListView->Click = [this] { instrListView_Click(); };
    f.instrListView->DblClick = [this] { instrListView_DblClick(); };
    QWidget* viewport = f.availableAddressList->viewport();
    // Mouse events of a scrolling list arrive at its viewport, not at the list widget, so the
    // filter is installed there. The viewport is also its parent and deletes it.
    viewport->installEventFilter(new MouseMoveFilter(viewport, [this](int y) { availableAddressList_MouseMove(y); }));
    // Initialize: every new instance, in a designer or at run time.
    LoadDefaultResources();
    all_models_ = false;
    LONG size = 8;
    Check(Need(ThreadSharedResources().resource)->get_FontSize(&size));
    resource_font_size_ = size;
  });
}

void CVlrDiscoveryCtl::FinalRelease() {
  settings_ = nullptr;
  manager_ = nullptr;
}

// ---- Members

HRESULT CVlrDiscoveryCtl::DropHandshake(IDispatch** ioInstrument) {
  vlr::discovery::DropHandshake(ioInstrument ? *ioInstrument : nullptr);
  return S_OK;
}

HRESULT CVlrDiscoveryCtl::put_IOSettingInfo(_CIOSettings* newVal) {
  if (!newVal) return E_POINTER;
  return Boundary([&] { SetIOSettingInfo(newVal); });
}

HRESULT CVlrDiscoveryCtl::get_IOSettingInfo(_CIOSettings** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return Boundary([&] {
    // With the connect buttons hidden, reading this property is what makes the connection. The old
    // session is dropped first, then the selected bold row is opened; without such a row the
    // settings go out with no session. If opening fails, the caller gets the error and a null
    // pointer, and the old session is already gone.
    if (connect_buttons_visible_ == VARIANT_FALSE && settings_) {
      Check(settings_->put_IOObject(nullptr));
      ListItem* row = face_->instrListView->SelectedItem();
      if (row && row->Bold()) {
        // The address as the row shows it: a host reading the settings opens it unchanged.
        CComPtr<IVlrIOSession> session;
        Check(Need(manager_)->Open(Bstr(row->SubItems(3)), &session));
        Check(settings_->put_IOObject(session));
      }
    }
    settings_.CopyTo(pVal);
  });
}

HRESULT CVlrDiscoveryCtl::get_ConnectButtonsVisible(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = connect_buttons_visible_;
  return S_OK;
}

HRESULT CVlrDiscoveryCtl::put_ConnectButtonsVisible(VARIANT_BOOL newVal) {
  return Boundary([&] {
    // Any nonzero value is stored as VARIANT_TRUE, so a host that passes 1 reads back -1. Marking
    // the control dirty tells its container that there is something to save.
    connect_buttons_visible_ = newVal ? VARIANT_TRUE : VARIANT_FALSE;
    SetDirty(TRUE);
    ShowConnectButtons();
  });
}

HRESULT CVlrDiscoveryCtl::get_SupportInstrumentsLabelVisible(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = support_label_visible_;
  return S_OK;
}

HRESULT CVlrDiscoveryCtl::put_SupportInstrumentsLabelVisible(VARIANT_BOOL newVal) {
  return Boundary([&] {
    support_label_visible_ = newVal ? VARIANT_TRUE : VARIANT_FALSE;
    SetDirty(TRUE);
    face_->supportInstrumentsLabel->SetVisible(support_label_visible_ != VARIANT_FALSE);
  });
}

HRESULT CVlrDiscoveryCtl::get_VlrResourceClient_CategoryId(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = SysAllocString(kDiscoveryResourceCategory);
  return *pVal ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVlrDiscoveryCtl::get_VlrResourceClient_CountryCode(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  return Boundary([&] { Check(Need(ThreadSharedResources().resource)->get_CountryCode(pVal)); });
}

HRESULT CVlrDiscoveryCtl::VlrResourceClient_LoadResources(LONG CountryCode) {
  return Boundary([&] {
    auto& shared = ThreadSharedResources();
    CComPtr<IVlrResource> resource;
    Check(Need(shared.agent)->LoadResourcesForObject(kDiscoveryResourceCategory, CountryCode, &resource));
    // Replaced only after the agent has delivered, so a failed load leaves the old texts in use.
    // Res looks the object up at each call, so messages follow the new language at once, while
    // captions already on the face need ApplyResources.
    shared.resource = resource;
    ApplyResources();
    ReloadLocalHost();
  });
}

HRESULT CVlrDiscoveryCtl::putref_VlrResourceClient_Resources(IVlrResource* newVal) {
  return Boundary([&] {
    auto& shared = ThreadSharedResources();
    // The agent checks the object first: one it refuses leaves the current resource in place,
    // where every later message still finds its texts.
    CComPtr<IVlrResource> given = CComPtr<IVlrResource>::from(newVal);
    if (!given) RaiseError(vbErrObjectNotSet);
    Check(Need(shared.agent)->SetResources(given));
    shared.resource = given;
    ApplyResources();
    ReloadLocalHost();
  });
}

HRESULT CVlrDiscoveryCtl::get_VlrResourceClient_Resources(IVlrResource** pVal) {
  if (!pVal) return E_POINTER;
  return ThreadSharedResources().resource.CopyTo(pVal);
}

// ---- Persistence

HRESULT CVlrDiscoveryCtl::InitNew() {
  return Boundary([&] {
    connect_buttons_visible_ = VARIANT_TRUE;
    ShowConnectButtons();
    support_label_visible_ = VARIANT_TRUE;
    face_->supportInstrumentsLabel->SetVisible(true);
  });
}

HRESULT CVlrDiscoveryCtl::Load(IStream* pStm) {
  connect_buttons_visible_ = VARIANT_TRUE;
  support_label_visible_ = VARIANT_TRUE;
  const HRESULT hr = IPersistStreamInitImpl<CVlrDiscoveryCtl>::Load(pStm);
  // Runs after a failed load as well, so the face agrees with whatever the two fields now hold.
  // The load's own error still takes precedence over one met while showing.
  const HRESULT shown = Boundary([&] {
    face_->supportInstrumentsLabel->SetVisible(support_label_visible_ != VARIANT_FALSE);
    ShowConnectButtons();
  });
  return FAILED(hr) ? hr : shown;
}

HRESULT CVlrDiscoveryCtl::Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) {
  // A key the bag lacks reads as True, whatever the control held before.
  connect_buttons_visible_ = VARIANT_TRUE;
  support_label_visible_ = VARIANT_TRUE;
  const HRESULT hr = IPersistPropertyBagImpl<CVlrDiscoveryCtl>::Load(pPropBag, pErrorLog);
  const HRESULT shown = Boundary([&] {
    face_->supportInstrumentsLabel->SetVisible(support_label_visible_ != VARIANT_FALSE);
    ShowConnectButtons();
  });
  return FAILED(hr) ? hr : shown;
}

// ---- The window

HRESULT CVlrDiscoveryCtl::CreateControlWindow(HWND parent, const RECT& pos) {
  HRESULT hr = CComControl<CVlrDiscoveryCtl>::CreateControlWindow(parent, pos);
  if (FAILED(hr)) return hr;
  QWidget* window = VlrWidgetFromWindow(m_hWnd);
  if (!window || !face_) return E_FAIL;
  // The face is made long before any window exists and is only lent to the window here. Qt hides a
  // widget when its parent changes, so show() is needed each time, not just the first.
  face_->setParent(window);
  face_->setGeometry(0, 0, pos.right - pos.left, pos.bottom - pos.top);
  face_->show();
  return Boundary([&] { OnShow(); });
}

// A Qt parent deletes its children, so the face must be taken out before the window goes, or it
// would be lost while the control lives on. Deactivating, closing and WM_DESTROY may each come
// first; a later call finds no parent and does nothing.
void CVlrDiscoveryCtl::DetachFace() {
  if (!face_ || !face_->parentWidget()) return;
  face_->hide();
  face_->setParent(nullptr);
}

HRESULT CVlrDiscoveryCtl::InPlaceDeactivate() {
  DetachFace();
  return CComControl<CVlrDiscoveryCtl>::InPlaceDeactivate();
}

HRESULT CVlrDiscoveryCtl::Close(DWORD dwSaveOption) {
  DetachFace();
  return CComControl<CVlrDiscoveryCtl>::Close(dwSaveOption);
}

BOOL CVlrDiscoveryCtl::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  (void)hWnd, (void)wParam;
  switch (uMsg) {
    case WM_SIZE:
      if (face_) face_->resize(LOWORD(lParam), HIWORD(lParam));
      lResult = 0;
      return TRUE;
    case WM_DESTROY:
      // The host let the window go without deactivating the control first.
      DetachFace();
      return FALSE;
    default:
      return FALSE;
  }
}

// ---- Algorithms

void CVlrDiscoveryCtl::SetIOSettingInfo(_CIOSettings* settings) {
  // Stored first because the serial scan and the model check read settings_ during the refresh
  // below. Errors up to and including RefreshAddressList reach the caller, and then the new
  // settings stay stored even if no manager could be made for them.
  settings_ = settings;
  std::string host = SelectedHostOf(settings);
  // Settings without a host mean this computer. The local-host text is written back, so later
  // comparisons of the selected host see the same text as the caption.
  if (host.empty()) {
    host = to_utf8(LocalHostText());
    Check(settings->put_SelectedHost(CComVariant(Bstr(host))));
  }
  SetHostCaption(host);
  manager_ = CreateManager(host);
  RefreshAddressList();

  // From here on each step goes on whatever the one before it met.
  ListView& lv = *face_->instrListView;
  // The key "*" in the supported models means that every model is accepted; the item stored under
  // it is not looked at. A collection without the key answers with a failure, which Check raises
  // and the catch takes as no.
  bool every_model = false;
  try {
    CComPtr<_Collection> models;
    Check(settings->get_SupportedModels(&models));
    CComVariant key(u"*");
    CComVariant item;
    Check(Need(models)->Item(&key, &item));
    every_model = true;
    all_models_ = true;  // kept until the control goes, whatever later settings say
  } catch (const ErrorRaised&) {
  }
  try {
    // Percentages of the list's width for class, model, maker and address. When every model is
    // accepted the class column shrinks to nothing. A supported-only list 6000 wide gets columns
    // of 2280, 900, 1800 and 1200. LayOut comes first so that the width read is the current one.
    static constexpr float kAllModels[] = {0, 23, 46, 34};
    static constexpr float kSupported[] = {38, 15, 30, 20};
    const float* percent = every_model ? kAllModels : kSupported;
    face_->LayOut();
    const float width = static_cast<float>(lv.Width());
    for (long c = 1; c <= 4; ++c) lv.ColumnHeaders()(c).SetWidth(width * percent[c - 1] / 100.0f);
  } catch (const ErrorRaised&) {
  }
  CComPtr<IDispatch> object;
  if (FAILED(settings->get_IOObject(&object)) || !object) return;
  // Remembered so that pressing Connect on this same address and host keeps the session handed
  // over instead of opening another.
  connected_host_ = host;
  try {
    const std::string address = SessionAddress(settings);
    IdentifyInstrument(address, address, true);
  } catch (const ErrorRaised&) {
  }
  // The host enables its OK button for the session it handed over, answering or not.
  FireSupportedModelSelected(true);
}

void CVlrDiscoveryCtl::SetHostCaption(const std::string& host) {
  try {
    face_->IdentifiedInstrumentsFrame->SetCaption(Res(IDS_DISCOVERY_INSTRUMENTS_ON) + host);
  } catch (const ErrorRaised&) {
  }
  face_->hostLabel->SetCaption(host);
}

// The list is counted only after the modal Show returns, so it has to be filled while the form is
// up; the form therefore gets the control to call back before it is shown. With entries present
// the first is selected, so Identify has something to work on.
void CVlrDiscoveryCtl::RefreshAddressList() {
  ListBox& list = *face_->availableAddressList;
  list.Clear();
  wait_ = NewForm<WaitForm>();
  wait_->Load();
  wait_->SetCallbackID(this, 1);
  wait_->Show(vbModal);
  wait_->Unload();
  wait_.reset();
  if (list.ListCount() == 0) {
    face_->identifyInstrumentBtn->SetEnabled(false);
  } else {
    face_->identifyInstrumentBtn->SetEnabled(true);
    list.SetListIndex(0);
    list.SetSelected(0, true);
  }
}

// The order of the calls is the order of the entries in the list. Each scan handles its own raised
// errors, so a bus that fails costs one message and the others are still searched.
void CVlrDiscoveryCtl::ScanAllBuses() {
  ScanGpibResources();
  ScanSerialResources();
  ScanLanResources();
  ScanUsbResources();
}

template <class Take>
void CVlrDiscoveryCtl::ScanResources(const char* pattern, Take take) {
  CComPtr<IVlrIOSessions> sessions;
  Check(Need(manager_)->Find(Bstr(pattern), &sessions));
  LONG count = 0;
  Check(Need(sessions)->get_Count(&count));
  // Sessions are counted from 0 here, unlike the run time's collections, which start at 1. An
  // error partway ends the scan, but addresses already taken stay in the list.
  for (LONG i = 0; i < count; ++i) {
    CComVariant index(i);
    CComPtr<IVlrIOSession> session;
    Check(sessions->get_Item(index, &session));
    CComBSTR address;
    Check(Need(session)->get_Address(&address));
    take(Utf8(address));
  }
}

void CVlrDiscoveryCtl::ScanGpibResources() {
  try {
    ScanResources("GPIB*", [this](const std::string& a) {
      // Keeps only addresses with a part behind the interface name: "GPIB0::22" is listed, a bare
      // "GPIB0" is not.
      if (a.find("::") != std::string::npos) face_->availableAddressList->AddItem(a);
    });
  } catch (const ErrorRaised& e) {
    ShowError(Res(IDS_DISCOVERY_GPIB_FAILED) + Res(IDS_DISCOVERY_ERROR_DESCRIPTION) + e.err().Description);
  }
}

void CVlrDiscoveryCtl::ScanSerialResources() {
  try {
    // The scan has to be opened before ports are added to it. Bare names such as "COM1" are kept
    // here, unlike on the other buses, because their full address is worked out only when the
    // entry is identified.
    Check(serial_.BeginScan(settings_));
    ScanResources("COM*", [this](const std::string& a) {
      face_->availableAddressList->AddItem(a);
      Check(serial_.AddPort(a));
    });
  } catch (const ErrorRaised& e) {
    ShowError(Res(IDS_DISCOVERY_COM_FAILED) + Res(IDS_DISCOVERY_ERROR_DESCRIPTION) + e.err().Description);
  }
}

void CVlrDiscoveryCtl::ScanLanResources() {
  try {
    ScanResources("TCPIP*", [this](const std::string& a) {
      if (a.find("::") != std::string::npos) face_->availableAddressList->AddItem(a);
    });
  } catch (const ErrorRaised& e) {
    ShowError(Res(IDS_DISCOVERY_ERROR) + "::" + Res(IDS_DISCOVERY_ERROR_DESCRIPTION) + e.err().Description);
  }
}

void CVlrDiscoveryCtl::ScanUsbResources() {
  try {
    ScanResources("USB*", [this](const std::string& a) {
      if (a.find("::") != std::string::npos) face_->availableAddressList->AddItem(a);
    });
  } catch (const ErrorRaised& e) {
    ShowError(Res(IDS_DISCOVERY_ERROR) + "::" + Res(IDS_DISCOVERY_ERROR_DESCRIPTION) + e.err().Description);
  }
}

ListItem* CVlrDiscoveryCtl::FindInstrumentRow(const std::string& key) {
  KeyedItems<ListItem>& rows = face_->instrListView->ListItems();
  for (long i = 1; i <= rows.Count(); ++i)
    if (AddressMatches(rows(i).SubItems(3), key)) return &rows(i);
  return nullptr;
}

bool CVlrDiscoveryCtl::IsSupportedModel(const std::string& model) {
  bool found = false;
  try {
    CComPtr<_Collection> models;
    Check(Need(settings_)->get_SupportedModels(&models));
    LONG count = 0;
    Check(Need(models)->Count(&count));
    for (LONG i = 1; i <= count; ++i) {
      CComVariant index(i);
      CComVariant entry;
      Check(models->Item(&index, &entry));
      // An entry matches when it occurs anywhere in the model, with case respected: "34401"
      // accepts "34401A". An error partway through keeps a match already found.
      if (model.find(VariantText(entry)) != std::string::npos) found = true;
    }
  } catch (const ErrorRaised&) {
  }
  return found;
}

// The key finds an existing row and names the instrument in messages; the address is what gets
// opened and shown. They differ for serial ports, where the key is the list entry and the address
// comes from its configuration, so identifying a port again under other settings reuses its row.
void CVlrDiscoveryCtl::IdentifyInstrument(const std::string& key, const std::string& address, bool connected) {
  DiscoveryFace& f = *face_;
  ListView& lv = *f.instrListView;
  ListItem* row = nullptr;
  CComPtr<IVlrIOSession> session;
  try {
    row = FindInstrumentRow(key);
    Check(Need(manager_)->Open(Bstr(address), &session));
    Check(session->Output(CComVariant(u"*IDN?")));

    std::string model, maker;
    CComVariant reply;
    // The array is made beforehand for Enter to fill, and the variant owns it, so it is freed on
    // each way out.
    reply.vt = VT_ARRAY | VT_BSTR;
    reply.parray = SafeArrayCreateVector(VT_BSTR, 0, 5);
    if (!reply.parray) throw std::bad_alloc();
    const HRESULT read = session->Enter(&reply, CComBSTR(u"K"));
    if (FAILED(read)) {
      // Unless every model is accepted, a missing reply counts as a failed connection and goes to
      // the handler below. Otherwise the error information is cleared, so that a later failure
      // does not pick up this one's description.
      if (!all_models_) Check(read);
      SetErrorInfo(0, nullptr);
      model = kNoAnswerModel;
      maker = kNoAnswerMaker;
    } else {
      // SafeArrayGetElement hands out a copy of the string, which must be freed here. An element
      // that cannot be read gives "". The reply to *IDN? starts with maker and then model, hence
      // fields 0 and 1.
      auto field = [&](LONG i) {
        BSTR text = nullptr;
        if (FAILED(SafeArrayGetElement(reply.parray, &i, &text))) return std::string();
        std::string s = Utf8(text);
        SysFreeString(text);
        return Trim(s);
      };
      model = field(1);
      maker = field(0);
    }

    const bool supported = IsSupportedModel(model);
    auto instrumentClass = [&] {
      CComBSTR text;
      Check(Need(settings_)->get_InstrumentClass(&text));
      return Utf8(text);
    };
    if (!row) {
      row = &lv.AddItem(1, {}, supported ? instrumentClass() : std::string());
    } else if (supported && !row->Bold()) {
      // A row that turns out to be supported is replaced so that it shows the instrument class.
      // The position is read before the row goes, and the pointer is cleared before removal, so an
      // error in between makes the handler add a new row rather than write to a deleted one.
      const long at = row->Index();
      row = nullptr;
      lv.RemoveItem(at);
      row = &lv.AddItem(1, {}, instrumentClass());
    }
    row->SetSubItems(1, model);
    row->SetSubItems(2, maker);
    row->SetSubItems(3, address);
    if (supported || all_models_) {
      row->SetBold(true);
      lv.SetSelectedItem(row);
      f.connectBtn->SetEnabled(true);
      // A reused row may still carry the mark of a live connection, so the buttons and the message
      // follow its icon instead of assuming it is not connected.
      const bool marked = HasIcon(*row);
      ShowConnectionState(marked);
      f.disconnectBtn->SetEnabled(marked);
    }
    if (connected) {
      row->SetSmallIcon(1L);
      f.disconnectBtn->SetEnabled(true);
      ShowConnectionState(true);
    }
  } catch (const ErrorRaised&) {
    // The cause is replaced by one general message naming the key. The instrument still gets a
    // row, with its address and question marks, and an existing row is overwritten the same way.
    ShowError(Res(IDS_DISCOVERY_CONNECT_FAILED) + key + "\r\n\r\n" + Res(IDS_DISCOVERY_CHECK_SETTINGS));
    try {
      if (!row) row = &lv.AddItem(0, {}, std::string());
      row->SetSubItems(1, kNoAnswerMaker);
      row->SetSubItems(2, kNoAnswerMaker);
      row->SetSubItems(3, address);
    } catch (const ErrorRaised&) {
    }
    vlr::discovery::DropHandshake(session);
  }
}

void CVlrDiscoveryCtl::identifyInstrumentBtn_Click() {
  try {
    Hourglass busy;
    ListBox& list = *face_->availableAddressList;
    // One object spans the whole loop, so all serial entries selected in one click share it.
    vlr::discovery::SerialIdentifyClick serial(serial_);
    for (int i = 0; i < list.ListCount(); ++i) {
      if (!list.Selected(i)) continue;
      const std::string entry = list.List(i);
      if (vlr::discovery::IsSerialEntry(entry)) {
        std::string address;
        const HRESULT hr = serial.Configure(entry, &address);
        Check(hr);
        // A success code other than S_OK passes Check but gives no address to use, so the entry is
        // skipped without a message. A failure ends the loop, and the remaining entries are not
        // tried.
        if (hr == S_OK) IdentifyInstrument(entry, address, false);
      } else {
        IdentifyInstrument(entry, entry, false);
      }
    }
    ListView& lv = *face_->instrListView;
    if (lv.ListItems().Count() >= 1)
      if (ListItem* row = lv.SelectedItem()) FireSupportedModelSelected(row->Bold());
  } catch (const ErrorRaised& e) {
    ShowError(e.err().Description);
  }
}

void CVlrDiscoveryCtl::connectBtn_Click() {
  // Declared outside the try so that the message can name the address; it is still empty when the
  // failure came before the row was read.
  std::string address;
  try {
    DiscoveryFace& f = *face_;
    ListItem* row = f.instrListView->SelectedItem();
    if (!row) RaiseError(vbErrObjectNotSet);
    const std::string current = Upper(SessionAddress(settings_));
    address = Upper(row->SubItems(3));
    const std::string host = SelectedHostOf(settings_);
    // Both addresses are in upper case, so spelling alone does not reopen a session. The host is
    // compared as well, because the same address on another computer is a different instrument.
    // connected_host_ changes only once the settings have taken the new session.
    if (address != current || host != connected_host_) {
      CComPtr<IVlrIOSession> session;
      Check(Need(manager_)->Open(Bstr(address), &session));
      Check(settings_->put_IOObject(session));
      connected_host_ = host;
    }
    KeyedItems<ListItem>& rows = f.instrListView->ListItems();
    // All marks are cleared before the chosen row gets its own, so no more than one row shows as
    // connected.
    for (long i = 1; i <= rows.Count(); ++i) rows(i).SetSmallIcon(0L);
    f.disconnectBtn->SetEnabled(true);
    ShowConnectionState(true);
    row->SetSmallIcon(1L);
    // Changing the text makes the list draw the row again with its new mark.
    const std::string text = row->Text();
    row->SetText("xxxx");
    row->SetText(text);
  } catch (const ErrorRaised&) {
    ShowError(Res(IDS_DISCOVERY_CONNECT_FAILED) + address);
  }
}

void CVlrDiscoveryCtl::disconnectBtn_Click() {
  try {
    DiscoveryFace& f = *face_;
    if (ListItem* row = f.instrListView->SelectedItem()) {
      row->SetSmallIcon(0L);
      const std::string text = row->Text();
      row->SetText("xxxx");
      row->SetText(text);
    }
    f.disconnectBtn->SetEnabled(false);
    ShowConnectionState(false);
    // If the settings refuse to let go of the session, the remembered host stays and the host
    // program gets no disconnect event, although the face already shows the disconnected state.
    Check(Need(settings_)->put_IOObject(nullptr));
    connected_host_.clear();
    FireDisconnect();
  } catch (const ErrorRaised& e) {
    ShowError(e.err().Description);
  }
}

void CVlrDiscoveryCtl::advancedBtn_Click() {
  try {
    vlr::discovery::RemoteHostChoice choice;
    Check(vlr::discovery::ChooseRemoteHost(Need(settings_), &choice));
    // A dialog that made no manager (closed by its frame before Add or Close) changes nothing:
    // switching to its empty host would leave the control without a manager.
    if (choice.host.empty() || !choice.manager) return;
    if (choice.host == SelectedHostOf(settings_)) return;
    Hourglass busy;
    // The settings take the host first; if they refuse, the old manager, caption and rows all
    // stay. After that the manager has to be switched before the refresh, because the scans search
    // through it. The rows are cleared because they describe instruments on the previous host.
    Check(settings_->put_SelectedHost(CComVariant(Bstr(choice.host))));
    SetHostCaption(choice.host);
    manager_ = choice.manager;
    face_->instrListView->ClearItems();
    RefreshAddressList();
    face_->connectBtn->SetEnabled(false);
    face_->disconnectBtn->SetEnabled(false);
    ShowConnectionState(false);
  } catch (const ErrorRaised& e) {
    ShowError(e.err().Description);
  }
}

void CVlrDiscoveryCtl::instrListView_Click() {
  try {
    DiscoveryFace& f = *face_;
    // Starts from the disconnected state, so a click that selects no row leaves Disconnect off. A
    // bold row with an icon then turns it on again.
    f.disconnectBtn->SetEnabled(false);
    ShowConnectionState(false);
    ListItem* row = f.instrListView->SelectedItem();
    if (!row) return;
    if (row->Bold()) {
      f.connectBtn->SetEnabled(true);
      if (HasIcon(*row)) {
        f.disconnectBtn->SetEnabled(true);
        ShowConnectionState(true);
      }
      FireSupportedModelSelected(true);
    } else {
      f.connectBtn->SetEnabled(false);
      ShowConnectionState(false);
      FireSupportedModelSelected(false);
    }
  } catch (const ErrorRaised& e) {
    ShowError(e.err().Description);
  }
}

void CVlrDiscoveryCtl::instrListView_DblClick() {
  ListItem* row = face_->instrListView->SelectedItem();
  // With the buttons hidden a double click does nothing, since the session is then opened when the
  // host reads the settings.
  if (connect_buttons_visible_ != VARIANT_FALSE && row && row->Bold()) connectBtn_Click();
}

void CVlrDiscoveryCtl::availableAddressList_MouseMove(int y_twips) {
  // With entry 3 at the top and the pointer at 450 twips, the entry is 3 + 450 / 210 = 5. Below
  // the last entry the tip is emptied, so it does not keep the text of the entry shown before.
  ListBox& list = *face_->availableAddressList;
  // Entries are 210 twips high, as the list was drawn.
  const int index = list.TopIndex() + y_twips / 210;
  list.SetToolTipText(index < list.ListCount() ? list.List(index) : std::string());
}

void CVlrDiscoveryCtl::ShowConnectButtons() {
  const bool on = connect_buttons_visible_ != VARIANT_FALSE;
  face_->connectBtn->SetVisible(on);
  face_->disconnectBtn->SetVisible(on);
}

void CVlrDiscoveryCtl::ShowConnectionState(bool connected) {
  const bool on = connect_buttons_visible_ != VARIANT_FALSE;
  // At most one of the two messages is visible, and neither while the connect buttons are hidden.
  face_->ConnectedMsg->SetVisible(on && connected);
  face_->NotConnectedMsg->SetVisible(on && !connected);
}

void CVlrDiscoveryCtl::OnShow() {
  // Five more than the resource's font size, so a size of 8 gives 13.
  const double size = static_cast<double>(resource_font_size_ + 5);
  face_->ConnectedMsg->SetFontSize(size);
  face_->NotConnectedMsg->SetFontSize(size);
  ShowConnectionState(false);
}

// ---- Resources

void CVlrDiscoveryCtl::LoadDefaultResources() {
  auto& shared = ThreadSharedResources();
  shared.agent = std::make_shared<CVlrResourcesAgent>();
  CComPtr<IVlrResource> resource;
  // Country code 0 selects the built-in US-English object, so a new control has its texts without
  // asking the locale manager.
  Check(shared.agent->LoadResourcesForObject(kDiscoveryResourceCategory, 0, &resource));
  shared.resource = resource;
  ApplyResources();
  ReloadLocalHost();
  // Set after the resources have been applied, so the address list ends up in Arial 8 whatever
  // they gave it.
  face_->availableAddressList->SetFontName("Arial");
  face_->availableAddressList->SetFontSize(8);
}

void CVlrDiscoveryCtl::ApplyResources() {
  CVlrResourcesAgent& agent = *Need(ThreadSharedResources().agent);
  agent.SetResourceValuesForObject(*face_);
  agent.SetResourceValuesForSubordinateObjects(*face_);
}

void CVlrDiscoveryCtl::ReloadLocalHost() {
  CComBSTR text;
  Check(Need(ThreadSharedResources().resource)->LoadResString(IDS_DISCOVERY_LOCAL_HOST, &text));
  ThreadSharedResources().local_host = text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

std::string CVlrDiscoveryCtl::Res(LONG id) const {
  const CComPtr<IVlrResource>& resource = ThreadSharedResources().resource;
  CComBSTR text;
  // A missing text is raised as an error, not returned as "". Callers that can do without it, such
  // as the host caption and the message title, catch that themselves.
  Check(Need(resource)->LoadResString(id, &text));
  return Utf8(text);
}

// ---- Events and messages

void CVlrDiscoveryCtl::FireSupportedModelSelected(bool supported) {
  // Events that fall while the host has them frozen are dropped, not kept for later.
  if (EventsFrozen()) return;
  if (CComConnectionPoint* events = FindPoint(DIID___VlrDiscoveryCtl))
    Fire_SupportedModelSelected(events, supported ? VARIANT_TRUE : VARIANT_FALSE);
}

void CVlrDiscoveryCtl::FireDisconnect() {
  if (EventsFrozen()) return;
  if (CComConnectionPoint* events = FindPoint(DIID___VlrDiscoveryCtl)) Fire_Disconnect(events);
}

void CVlrDiscoveryCtl::ShowError(const std::string& text) {
  std::string title;
  // Runs inside other error handlers, so a missing title must not raise again; the box then
  // appears with an empty one. The call returns only when the user has closed the box.
  try {
    title = Res(IDS_DISCOVERY_ERROR);
  } catch (const ErrorRaised&) {
  }
  MessageBoxW(m_hWnd, from_utf8(text).c_str(), from_utf8(title).c_str(), MB_OK | MB_ICONHAND);
}

/*
 * Runs the modal dialog in which the user picks the computer whose I/O manager is to be used, and
 * creates that manager. Init fills the combo box from the settings, then the Add and Close
 * handlers create a manager for the host entered and record host and manager as a pair.
 * ChooseRemoteHost copies that pair out once the modal Show returns and before the form is
 * unloaded. The edited host list goes back into the settings only through the Close button.
 */
#include "remote_hosts.h"

#include <QString>

#include "VlrCollection.h"
#include "VlrDiscovery.h"
#include "codepage.h"
#include "common_controls.h"
#include "resources_agent.h"
#include "runtime.h"
#include "shared_resources.h"
#include "standard_controls.h"

namespace {

using namespace vlr::forms;

constexpr const char16_t* kIOManagerProgID = u"VlrIOUtils.VlrIOManager";

// Goes through QString so that letters outside ASCII change case too. The result serves only for
// comparing; hosts are kept as they were entered.
std::string Upper(const std::string& s) { return QString::fromStdString(s).toUpper().toStdString(); }

// The run time's Trim: blanks only.
std::string TrimBlanks(const std::string& s) {
  // For "  lab pc " the first non-blank is at 2 and the last at 7, so six characters remain: "lab
  // pc". Text of blanks alone gives an empty string, and tabs are not removed.
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string ResourceText(LONG id) {
  // Without a resource object or the string the result is empty, so an error box still appears,
  // only with less text.
  CComPtr<IVlrResource> resource = ThreadSharedResources().resource;
  CComBSTR text;
  if (!resource || FAILED(resource->LoadResString(id, &text))) return {};
  return text.to_utf8();
}

std::string LocalHost() { return to_utf8(LocalHostText()); }

HRESULT TextOf(const VARIANT& v, std::string* text) {
  // Converts into a copy, leaving the source as it was; the output is written only on success.
  CComVariant copy;
  const HRESULT hr = VariantChangeType(&copy, &v, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  *text = copy.bstrVal ? to_utf8(std::u16string_view(copy.bstrVal, SysStringLen(copy.bstrVal))) : std::string();
  return S_OK;
}

// Every box of the dialog: the critical icon and the title "Error".
void ShowError(HWND owner, const std::string& text) {
  MessageBoxW(owner, from_utf8(text).c_str(), from_utf8(ResourceText(IDS_DISCOVERY_ERROR)).c_str(), MB_OK | MB_ICONHAND);
}

// The hourglass for as long as a manager is being created.
class Hourglass {
 public:
  // The end of the scope sets the default pointer, not the earlier one, so two of these should not
  // be nested: the inner one would end the outer one's hourglass.
  Hourglass() { Screen().SetMousePointer(vbHourglass); }
  ~Hourglass() { Screen().SetMousePointer(vbDefault); }
};

}  // namespace

namespace vlr::discovery {

HRESULT CreateHostManager(const std::string& host, IVlrIOManager** manager) {
  if (!manager) return E_POINTER;
  *manager = nullptr;
  // Both paths need the class id, so even for a remote host the name must be registered on this
  // computer. On success the caller owns the reference returned.
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(kIOManagerProgID, &clsid);
  if (FAILED(hr)) return hr;
  if (Upper(host) == Upper(LocalHost()))
    return CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IVlrIOManager, reinterpret_cast<void**>(manager));
  std::u16string name = from_utf8(host);
  COSERVERINFO server{0, name.data(), nullptr, 0};
  MULTI_QI qi{&IID_IVlrIOManager, nullptr, S_OK};
  hr = CoCreateInstanceEx(clsid, nullptr, CLSCTX_SERVER, &server, 1, &qi);
  if (FAILED(hr)) return hr;
  if (FAILED(qi.hr)) return qi.hr;
  *manager = static_cast<IVlrIOManager*>(qi.pItf);
  return S_OK;
}

HRESULT ChooseRemoteHost(_CIOSettings* settings, RemoteHostChoice* choice) {
  if (!settings || !choice) return E_POINTER;
  FormPtr<AdvancedForm> dialog = NewForm<AdvancedForm>();
  const HRESULT hr = dialog->Init(settings);
  if (FAILED(hr)) return hr;
  // Returns when the dialog is hidden or closed, whichever way that happens. S_OK therefore does
  // not mean that a manager was created: the caller has to check the choice it gets.
  dialog->Show(vbModal);
  DoEvents();
  choice->host = dialog->m_selectedHost;
  choice->manager = dialog->m_mgr;
  dialog->Unload();
  return S_OK;
}

}  // namespace vlr::discovery

AdvancedForm::AdvancedForm() : Form("AdvancedForm", Style::Dialog) {}
AdvancedForm::~AdvancedForm() = default;

void AdvancedForm::Design(QWidget* client) {
  SetCaption("Advanced");
  SetTag("304");
  SetBorderStyle(vbFixedDialog);
  SetStartUpPosition(vbStartUpOwner);
  SSTab1 = new TabbedDialog(client, "SSTab1");
  // This tag names a property beside the string id, as "Text=320" does below, while the plain tags
  // hold the id alone. The captions set here show until the agent replaces them in Form_Load.
  SSTab1->SetTag("Caption=312");
  SSTab1->SetTabs(1);
  SSTab1->SetTabCaption(0, "Remote Host");
  SSTab1->Move(120, 120, 5655, 3495);
  QWidget* page = SSTab1->Page(0);

  Label1 = new Label(page, "Label1");
  Label1->SetTag("313");
  Label1->SetCaption("Enter Name of Remote Host");
  Label1->Move(240, 240, 5055, 255);
  hostNameTextBox = new TextBox(page, "hostNameTextBox");
  hostNameTextBox->Move(240, 540, 3855, 315);
  addHostBtn = new CommandButton(page, "addHostBtn");
  addHostBtn->SetTag("314");
  addHostBtn->SetCaption("Add");
  addHostBtn->Move(4200, 510, 1095, 375);
  addHostBtn->Click = [this] { addHostBtn_Click(); };

  Label2 = new Label(page, "Label2");
  Label2->SetTag("315");
  Label2->SetCaption("Select Instrument Address by Host");
  Label2->Move(240, 1080, 5055, 255);
  // This style has an editable text part, so the Close handler can meet a host that is not in the
  // list.
  hostCombo = new ComboBox(page, "hostCombo", vbComboDropDown);
  hostCombo->SetTag("Text=320");
  hostCombo->Move(240, 1380, 3855, 315);

  Label3 = new Label(page, "Label3");
  Label3->SetTag("317");
  Label3->SetWordWrap(true);
  Label3->SetCaption(
      "Note: The remote host must be a WinNT based system.  If you have problems connecting, check your "
      "permissions on the remote host using dcomcnfg.exe");
  Label3->Move(240, 1920, 5055, 1215);

  OkButton = new CommandButton(client, "OkButton");
  OkButton->SetTag("103");
  OkButton->SetCaption("Close");
  OkButton->Move(4560, 3780, 1215, 375);
  // Makes Esc press this button, so Esc applies the choice just as Close does and does not discard
  // it.
  OkButton->SetCancel(true);
  OkButton->Click = [this] { OkButton_Click(); };
  Move(0, 0, 6015, 4695);
}

void AdvancedForm::Form_Load() {
  // Without an agent the captions given in Design stay.
  if (auto agent = ThreadSharedResources().agent) agent->SetResourceValuesForObject(*this);
}

HRESULT AdvancedForm::Init(_CIOSettings* IOSetting) {
  if (!IOSetting) return E_POINTER;
  // Comes before the first use of hostCombo, which Design creates.
  Load();
  m_ioSetting = IOSetting;
  const std::string local = LocalHost();
  bool has_local = false;
  CComPtr<_Collection> hosts;
  HRESULT hr = IOSetting->get_Hosts(&hosts);
  if (FAILED(hr)) return hr;
  if (hosts) {
    LONG count = 0;
    hr = hosts->Count(&count);
    if (FAILED(hr)) return hr;
    for (LONG i = 1; i <= count; ++i) {
      CComVariant index(i), item;
      std::string host;
      hr = hosts->Item(&index, &item);
      if (SUCCEEDED(hr)) hr = TextOf(item, &host);
      if (FAILED(hr)) return hr;
      hostCombo->AddItem(host);
      // An exact comparison, unlike the one in the Add handler: a list with the local host in
      // another case gets a second entry for it, which the Close handler allows for.
      if (host == local) has_local = true;
    }
  }
  if (!has_local) hostCombo->AddItem(local);
  CComVariant selected;
  std::string selected_text;
  hr = IOSetting->get_SelectedHost(&selected);
  if (SUCCEEDED(hr)) hr = TextOf(selected, &selected_text);
  if (FAILED(hr)) return hr;
  // Set after loading, since the combo box's tag lets the agent write its text and that would
  // replace the selected host.
  hostCombo->SetText(selected_text);
  return S_OK;
}

HRESULT AdvancedForm::CreateHostManager(const std::string& host) {
  CComPtr<IVlrIOManager> manager;
  const HRESULT hr = vlr::discovery::CreateHostManager(host, &manager);
  // Replaced only on success, so after a failure the previous manager still matches
  // m_selectedHost.
  if (SUCCEEDED(hr)) m_mgr = manager;
  return hr;
}

void AdvancedForm::addHostBtn_Click() {
  const std::string typed = hostNameTextBox->Text();
  const std::string host = TrimBlanks(typed);
  if (host.empty()) {
    ShowError(hWnd(), ResourceText(IDS_DISCOVERY_EMPTY_HOST));
    addHostBtn->SetFocus();
    return;
  }
  // Looks for the host in any case before adding it: with "alpha" and "beta" listed, "BETA"
  // selects index 1. An unknown host goes in at the top, index 0, and stays listed even if
  // connecting to it fails.
  int idx = -1;
  for (int i = 0; i < hostCombo->ListCount() && idx < 0; ++i)
    if (Upper(hostCombo->List(i)) == Upper(host)) idx = i;
  if (idx < 0) {
    hostCombo->AddItem(host, 0);
    idx = 0;
  }
  hostCombo->SetListIndex(idx);
  // The manager for this exact text already exists, so none is created again.
  if (host == m_selectedHost) return;
  HRESULT hr;
  {
    Hourglass busy;
    hr = CreateHostManager(host);
    if (SUCCEEDED(hr)) {
      hostCombo->SetListIndex(idx);
      m_selectedHost = host;
      // Cleared only after success; otherwise the typed name stays for correction.
      hostNameTextBox->SetText("");
    }
  }
  // Handled outside the block above, so the hourglass is gone before the message box opens.
  if (FAILED(hr)) {
    ShowError(hWnd(), ResourceText(IDS_DISCOVERY_COULD_NOT_CONNECT) + typed);
    hostNameTextBox->SetFocus();
  }
}

void AdvancedForm::OkButton_Click() {
  const std::string shown = hostCombo->Text();
  HRESULT hr = m_ioSetting ? S_OK : E_UNEXPECTED;
  {
    Hourglass busy;
    // Creation is skipped when Add already connected to the host shown. Init leaves m_selectedHost
    // alone, so closing at once still creates a manager for a preselected host.
    if (SUCCEEDED(hr) && shown != m_selectedHost) {
      hr = CreateHostManager(shown);
      if (SUCCEEDED(hr)) m_selectedHost = shown;
    }
    if (SUCCEEDED(hr)) {
      CComPtr<_Collection> hosts;
      hr = CVlrCollection::Create(&hosts);
      for (int i = 0; SUCCEEDED(hr) && i < hostCombo->ListCount(); ++i) {
        const std::string host = hostCombo->List(i);
        // One variant is both value and key, which lets the lookup below find an entry by its host
        // name.
        CComVariant item{CComBSTR(host)}, present;
        // The list may hold the local-host text twice in different cases (a host's list
        // that had it in another case); the collection keeps one, so Close still closes.
        if (SUCCEEDED(hosts->Item(&item, &present))) continue;
        hr = hosts->Add(&item, &item, nullptr, nullptr);
      }
      if (SUCCEEDED(hr)) hr = m_ioSetting->put_Hosts(hosts);
    }
    // Hiding ends the modal Show but keeps the form and its members for ChooseRemoteHost to read.
    // After a failed manager or host list the dialog stays open instead.
    if (SUCCEEDED(hr)) Hide();
  }
  if (FAILED(hr)) {
    ShowError(hWnd(), ResourceText(IDS_DISCOVERY_COULD_NOT_CONNECT) + shown);
    hostNameTextBox->SetFocus();
  }
}

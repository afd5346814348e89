/*
 * Builds the dialog in which a user edits one serial port's line settings, and the part inside it
 * that holds the four lists. The part's widget and its COM object point at each other: a choice in
 * a list reaches the object through Chosen, and a value put through the interface reaches the list
 * through Show. The dialog's accessors call Load first, because the part exists only once Design
 * has run. OK and Cancel just set a flag and hide the form, which leaves the values readable
 * afterwards.
 */
#include "serial_dialog.h"

#include <QComboBox>
#include <QLabel>

#include "VlrDiscovery_disp.h"
#include "IVlrSerialConfig_disp.h"
#include "VlrLocale.h"
#include "codepage.h"
#include "resources_agent.h"
#include "serial_settings.h"
#include "shared_resources.h"
#include "standard_controls.h"

namespace {

using vlr::forms::CommandButton;
using Field = RS232SettingsControl::Field;

struct Choice {
  LONG code;
  const char* text;
};
// One row of the part. kFieldDesigns, values_, captions_, lists_ and labels_ share the Field
// index, so reordering Field means reordering the rows and the starting values too.
struct FieldDesign {
  const char* list_name;
  const char* label_name;
  LONG caption_id;            // of the resource object it is given
  const char* own_caption;    // before it is given one
  std::vector<Choice> choices;
};
// In the order of Field.
const FieldDesign kFieldDesigns[] = {
    {"cboBaudRate", "lblBaudRate", 450, "Baud Rate:",
     {{300, "300"}, {600, "600"}, {1200, "1200"}, {2400, "2400"}, {4800, "4800"}, {9600, "9600"}, {19200, "19200"},
      {38400, "38400"}, {57600, "57600"}, {115200, "115200"}, {128000, "128000"}}},
    {"cboParity", "lblParity", 451, "Parity:", {{1, "None"}, {2, "Odd"}, {3, "Even"}}},
    {"cboDataBits", "lblDataBits", 452, "Size:", {{5, "5"}, {6, "6"}, {7, "7"}, {8, "8"}}},
    {"cboHandshake", "lblHandshake", 453, "Handshake:", {{2, "XON/XOFF"}, {3, "RTS/CTS"}, {4, "DTR/DSR"}}},
};

}  // namespace

// The part's values live in its object, so they outlast the part's window; the window shows
// them while it is there.
class CVlrRS232SettingsObject : public CComObjectRootEx<CComSingleThreadModel>,
                                public IDispatchImpl<CVlrRS232SettingsObject, IVlrSerialConfig>,
                                public IDispatchImpl<CVlrRS232SettingsObject, VlrResourceClient> {
 public:
  BEGIN_COM_MAP(CVlrRS232SettingsObject)
  COM_INTERFACE_ENTRY(IVlrSerialConfig)
  COM_INTERFACE_ENTRY(VlrResourceClient)
  COM_INTERFACE_ENTRY2(IDispatch, IVlrSerialConfig)
  END_COM_MAP()

  HRESULT get_Parity(LONG* pVal) override { return Get(Field::kParity, pVal); }
  HRESULT put_Parity(LONG newVal) override { return Put(Field::kParity, newVal); }
  HRESULT get_BaudRate(LONG* pVal) override { return Get(Field::kBaudRate, pVal); }
  HRESULT put_BaudRate(LONG newVal) override { return Put(Field::kBaudRate, newVal); }
  HRESULT get_DataBits(LONG* pVal) override { return Get(Field::kDataBits, pVal); }
  HRESULT put_DataBits(LONG newVal) override { return Put(Field::kDataBits, newVal); }
  HRESULT get_Handshake(LONG* pVal) override { return Get(Field::kHandshake, pVal); }
  HRESULT put_Handshake(LONG newVal) override { return Put(Field::kHandshake, newVal); }

  // Its labels come from the discovery control's resource objects.
  HRESULT get_CategoryId(BSTR* pVal) override {
    if (!pVal) return E_POINTER;
    *pVal = SysAllocString(kDiscoveryResourceCategory);
    return *pVal ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_CountryCode(LONG* pVal) override {
    if (!pVal) return E_POINTER;
    *pVal = 0;
    return resources_ ? resources_->get_CountryCode(pVal) : S_OK;
  }
  // Finds the resource object for a country through the resource manager and hands it to
  // putref_Resources, so both ways in load the captions alike. If the manager reports success but
  // gives no object, that call answers E_POINTER.
  HRESULT LoadResources(LONG CountryCode) override {
    CComPtr<IVlrResourceManager> manager;
    HRESULT hr = CoCreateInstance(CLSID_VlrResourceManager, nullptr, CLSCTX_ALL, IID_IVlrResourceManager,
                                  reinterpret_cast<void**>(&manager));
    CComPtr<IVlrResource> resource;
    if (SUCCEEDED(hr)) hr = manager->Resource(CComBSTR(kDiscoveryResourceCategory), CountryCode, &resource);
    return SUCCEEDED(hr) ? putref_Resources(resource) : hr;
  }
  HRESULT get_Resources(IVlrResource** pVal) override {
    if (!pVal) return E_POINTER;
    return resources_.CopyTo(pVal);
  }
  HRESULT putref_Resources(IVlrResource* newVal) override {
    if (!newVal) return E_POINTER;
    // Every label first, so a resource object lacking one of the texts changes nothing.
    std::array<std::string, RS232SettingsControl::kFields> captions;
    for (size_t f = 0; f < captions.size(); ++f) {
      CComBSTR text;
      const HRESULT hr = newVal->LoadResString(kFieldDesigns[f].caption_id, &text);
      if (FAILED(hr)) return hr;
      captions[f] = text.to_utf8();
    }
    // No failure is returned from here on, so the resource object and the captions change
    // together.
    resources_ = newVal;
    captions_ = captions;
    if (view_)
      for (size_t f = 0; f < captions.size(); ++f) view_->labels_[f]->setText(QString::fromStdString(captions[f]));
    return S_OK;
  }

  // Called at the end of the widget's constructor, once lists_ and labels_ are filled, since it
  // writes to both. The starting values 9600, 1, 8 and 4 select "9600", "None", "8" and "DTR/DSR".
  void Attach(RS232SettingsControl* view) {
    view_ = view;
    for (int f = 0; f < RS232SettingsControl::kFields; ++f) {
      view->labels_[f]->setText(QString::fromStdString(captions_[f]));
      view->Show(static_cast<Field>(f), values_[f]);
    }
  }
  void Chosen(Field f, LONG value) { values_[f] = value; }

 private:
  HRESULT Get(Field f, LONG* out) const {
    if (!out) return E_POINTER;
    *out = values_[f];
    return S_OK;
  }
  HRESULT Put(Field f, LONG value) {
    values_[f] = value;
    if (view_) view_->Show(f, value);
    return S_OK;
  }

  // Those of a new serial configuration.
  std::array<LONG, RS232SettingsControl::kFields> values_{9600, 1, 8, 4};
  std::array<std::string, RS232SettingsControl::kFields> captions_{kFieldDesigns[0].own_caption, kFieldDesigns[1].own_caption,
                                                                   kFieldDesigns[2].own_caption, kFieldDesigns[3].own_caption};
  CComPtr<IVlrResource> resources_;
  // Clears itself when the widget is destroyed, so a client still holding this object can go on
  // reading and putting values.
  QPointer<RS232SettingsControl> view_;
};

RS232SettingsControl::RS232SettingsControl(QWidget* parent, const std::string& name)
    : QWidget(parent), Control(this) {
  if (!name.empty()) SetName(name);
  for (int f = 0; f < kFields; ++f) {
    const FieldDesign& d = kFieldDesigns[f];
    auto* label = new QLabel(this);
    label->setObjectName(d.label_name);
    // Rows are 28 pixels apart: for data bits, f = 2, the list starts at 56 and the label at 60,
    // and both end at 80.
    label->setGeometry(0, f * 28 + 4, 90, 20);
    auto* list = new QComboBox(this);
    list->setObjectName(d.list_name);
    list->setGeometry(96, f * 28, 140, 24);
    for (const Choice& c : d.choices) list->addItem(QString::fromUtf8(c.text), QVariant::fromValue<int>(c.code));
    labels_[f] = label;
    lists_[f] = list;
    // Connected after the items are added, because the first item put into an empty combo box
    // becomes current and signals it. Index -1 means no selection and leaves the stored value
    // alone; impl_ is null until the object below exists.
    QObject::connect(list, &QComboBox::currentIndexChanged, this, [this, f](int index) {
      if (index >= 0 && impl_) impl_->Chosen(static_cast<Field>(f), lists_[f]->itemData(index).toInt());
    });
  }
  // CreateInstance hands back an object with no reference yet. object_ takes the one that keeps it
  // alive, and impl_ is a plain pointer to the same object, valid as long as object_ holds it.
  CComObject<CVlrRS232SettingsObject>* p = nullptr;
  if (SUCCEEDED(CComObject<CVlrRS232SettingsObject>::CreateInstance(&p))) {
    object_ = static_cast<IVlrSerialConfig*>(p);
    impl_ = p;
    impl_->Attach(this);
  }
}

RS232SettingsControl::~RS232SettingsControl() = default;

HRESULT RS232SettingsControl::Object(REFIID riid, void** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  return object_ ? object_->QueryInterface(riid, out) : E_OUTOFMEMORY;
}

// Blocked signals keep this from coming back through Chosen, so the object stays the source of the
// value. A value without an entry, say a baud rate of 14400, makes findData return -1, and
// setCurrentIndex(-1) clears the selection.
void RS232SettingsControl::Show(Field f, LONG value) {
  QComboBox* list = lists_[f];
  const QSignalBlocker quiet(list);
  list->setCurrentIndex(list->findData(QVariant::fromValue<int>(value)));
}

ComSettingsForm::ComSettingsForm() : Form("ComSettingsForm", Style::Dialog) {}
ComSettingsForm::~ComSettingsForm() = default;

void ComSettingsForm::Design(QWidget* client) {
  SetCaption("COMX Settings");
  SetTag("305");
  SetBorderStyle(vlr::forms::vbFixedDialog);
  SetStartUpPosition(vlr::forms::vbStartUpOwner);
  VlrRS232Ctl1 = new RS232SettingsControl(client, "VlrRS232Ctl1");
  VlrRS232Ctl1->Move(120, 120, 3600, 1680);
  closeBtn = new CommandButton(client, "closeBtn");
  closeBtn->SetTag("105");
  closeBtn->SetCaption("&OK");
  closeBtn->Move(600, 1920, 1215, 375);
  closeBtn->SetDefault(true);
  closeBtn->Click = [this] { closeBtn_Click(); };
  CancelBtn = new CommandButton(client, "CancelBtn");
  CancelBtn->SetTag("101");
  CancelBtn->SetCaption("&Cancel");
  CancelBtn->Move(2040, 1920, 1215, 375);
  CancelBtn->SetCancel(true);
  CancelBtn->Click = [this] { CancelBtn_Click(); };
  Move(0, 0, 3960, 2820);
}

void ComSettingsForm::Form_Load() {
  if (auto agent = ThreadSharedResources().agent) agent->SetResourceValuesForObject(*this);
  Cancelled = false;
}

// Closing by the frame is taken as Cancel: an unloaded dialog would hand back a fresh part's
// values in place of the port's own.
void ComSettingsForm::Form_QueryUnload(int& Cancel, int UnloadMode) {
  if (UnloadMode != vlr::forms::vbFormControlMenu) return;
  Cancel = 1;
  CancelBtn_Click();
}

void ComSettingsForm::closeBtn_Click() {
  // Has to be reset here: a cancelled dialog is only hidden, and when the next port reuses it the
  // flag is still true from before.
  Cancelled = false;
  Hide();
}

void ComSettingsForm::CancelBtn_Click() {
  Cancelled = true;
  Hide();
}

HRESULT ComSettingsForm::RS232Settings(IVlrSerialConfig** settings) {
  if (!settings) return E_POINTER;
  *settings = nullptr;
  Load();
  return VlrRS232Ctl1->Object(IID_IVlrSerialConfig, reinterpret_cast<void**>(settings));
}

// Goes through the part's put methods, so the lists follow each value. A failed put leaves the
// earlier ones in place.
HRESULT ComSettingsForm::SetRS232Settings(IVlrSerialConfig* settings) {
  CComPtr<IVlrSerialConfig> part;
  const HRESULT hr = RS232Settings(&part);
  return FAILED(hr) ? hr : vlr::discovery::CopySerialConfiguration(settings, part);
}

HRESULT ComSettingsForm::ResourceClient(VlrResourceClient** client) {
  if (!client) return E_POINTER;
  *client = nullptr;
  Load();
  return VlrRS232Ctl1->Object(IID_VlrResourceClient, reinterpret_cast<void**>(client));
}

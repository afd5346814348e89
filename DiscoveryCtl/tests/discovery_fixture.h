#pragma once
// The discovery control as its hosts meet it: the module registered in the test's registry,
// the control created by its ProgID in a test container, a CIOSettings from the same module,
// and simulated instruments served by the instrument-sim program on loopback ports that the
// I/O manager lists from VLR_IO_RESOURCES. Message boxes and modal forms go to an answerer that
// records them; the parts are reached by their names, as a user finds them on the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VlrCollection.h"
#include "VlrDiscovery_disp.h"
#include "VlrIOUtils.h"
#include "atl.h"
#include "atl_host.h"
#include "builtin_resource.h"
#include "codepage.h"
#include "common_controls.h"
#include "form.h"
#include "instrument_sim/sim_process.h"
#include "standard_controls.h"
#include "testmain/test_env.h"

// After the platform headers: fcntl.h defines names the stream header declares.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace discovery_test {

inline std::string Utf8(BSTR b) { return b ? to_utf8(std::u16string_view(b, SysStringLen(b))) : std::string(); }
inline CComBSTR Bstr(const std::string& s) { return CComBSTR(from_utf8(s).c_str()); }

// The instrument-sim program with the instruments its arguments name; the resource strings it
// serves, in the order of the arguments.
class SimInstruments {
 public:
  void Start(const std::vector<std::string>& args) {
    const std::string program = vlr::testing::build_bin_dir() + "/instrument-sim";
    ASSERT_TRUE(sim_.Start(program, args)) << "instrument-sim did not start: " << sim_.Output();
  }
  void Stop() { sim_.Stop(); }
  const std::vector<std::string>& Resources() const { return sim_.Resources(); }

 private:
  instrument_sim::SimProcess sim_;
};

// The host's collections: texts (or objects) added under a key, as hosts fill them.
inline CComPtr<_Collection> NewCollection() {
  CComPtr<_Collection> c;
  EXPECT_EQ(CVlrCollection::Create(&c), S_OK);
  return c;
}
inline void Put(_Collection* c, const VARIANT& item, const std::string& key) {
  CComVariant value(item);
  CComVariant k(Bstr(key));
  ASSERT_EQ(c->Add(&value, &k, nullptr, nullptr), S_OK);
}
inline void Put(_Collection* c, const std::string& text, const std::string& key) { Put(c, CComVariant(Bstr(text)), key); }

// A property bag over a map, as a form file's reader gives one.
class MemoryBag : public IPropertyBag {
 public:
  MemoryBag() = default;
  MemoryBag(const MemoryBag& other) : values(other.values) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IPropertyBag) return E_NOINTERFACE;
    *ppv = static_cast<IPropertyBag*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Read(LPCOLESTR name, VARIANT* v, IErrorLog*) override {
    auto it = values.find(name);
    if (it == values.end()) return E_INVALIDARG;
    if (v->vt == VT_EMPTY) return VariantCopy(v, &it->second);
    return VariantChangeType(v, &it->second, 0, v->vt);
  }
  HRESULT Write(LPCOLESTR name, VARIANT* v) override {
    values[name] = CComVariant(*v);
    return S_OK;
  }
  std::map<std::u16string, CComVariant> values;
};

// A language of the tests' own: the texts the control shows, in German, country code 49.
class TestResource : public CComObjectRootEx<CComSingleThreadModel>, public CVlrBuiltInResource<TestResource> {
 public:
  BEGIN_COM_MAP(TestResource)
    COM_INTERFACE_ENTRY(IVlrResource)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  static constexpr VlrResourceFacts kFacts{u"Arial", 8, 1, u"Deutsch", 49, 7, 1, u"1.0.0.0", u"de.hlp"};

  static CComPtr<IVlrResource> Make() {
    CComObject<TestResource>* p = nullptr;
    EXPECT_EQ(CComObject<TestResource>::CreateInstance(&p), S_OK);
    return CComPtr<IVlrResource>(static_cast<IVlrResource*>(p));
  }
  HRESULT LoadResString(LONG id, BSTR* text) override {
    if (!text) return E_POINTER;
    static const std::map<LONG, std::u16string> kTexts = {
        {300, u"Adressen"}, {301, u"Mein Rechner"}, {306, u"Instrumente auf "}, {323, u"Adresse"}, {324, u"Fehler"}};
    auto it = kTexts.find(id);
    const std::u16string t = it != kTexts.end() ? it->second : u"Text " + from_utf8(std::to_string(id));
    *text = SysAllocString(t.c_str());
    return S_OK;
  }
};

// A LAN address on the loopback where nothing listens: opening it is refused at once.
inline std::string ClosedLanAddress() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  ::close(s);
  return "TCPIP0::127.0.0.1::" + std::to_string(port) + "::SOCKET";
}

// Records every message box (and answers OK); a modal form goes to `form`, which must take it
// off the screen.
class Answerer : public vlr::win::ModalAnswerer {
 public:
  struct Box {
    std::string text, caption;
    UINT style;
    int pointer;  // the mouse pointer while the box is up
  };
  LONG_PTR Answer(vlr::win::ModalRequest& request) override {
    if (request.kind == vlr::win::ModalKind::MessageBox) {
      auto& box = static_cast<vlr::win::MessageBoxRequest&>(request);
      boxes.push_back({box.text, box.caption, box.style, vlr::forms::Screen().MousePointer()});
      return IDOK;
    }
    if (request.kind == vlr::win::ModalKind::Form && form) {
      form(static_cast<vlr::forms::FormRequest&>(request).form);
      return 1;
    }
    return 0;
  }
  std::vector<Box> boxes;
  std::function<void(vlr::forms::Form&)> form;
};

// A part of a form or of the control, found by its name.
template <class T>
T* PartOf(QWidget* root, const char* name) {
  for (QWidget* w : root->findChildren<QWidget*>(QString::fromUtf8(name)))
    if (T* t = dynamic_cast<T*>(w)) return t;
  return nullptr;
}

// A row of the instrument list as the user reads it.
struct Row {
  std::string type, name, maker, address;
  bool bold;
  bool connected;
  bool operator==(const Row&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.type << " | " << r.name << " | " << r.maker << " | " << r.address << (r.bold ? " | bold" : "")
            << (r.connected ? " | connected" : "") << "}";
}

class DiscoveryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "discovery_tests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);  // kept for the process, as a host program has one
    }
  }

  void SetUp() override {
    const std::string bin = vlr::testing::build_bin_dir();
    for (const char* module : {"VlrIOUtils.so", "VlrRS232.so", "VlrLocale.so", "VlrDiscovery.so"}) {
      const std::string command = bin + "/regsvr -s " + bin + "/" + module;
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    answerer_ = std::make_shared<Answerer>();
    previous_ = vlr::win::SetModalAnswerer(answerer_);
  }

  void TearDown() override {
    settings_ = nullptr;
    ctl_ = nullptr;
    box_.reset();
    vlr::win::SetModalAnswerer(previous_);
    CoUninitialize();
    sim_.Stop();
  }

  // Serves the instruments and lists them (and `extra`) for the I/O manager.
  void Serve(const std::vector<std::string>& args, const std::vector<std::string>& extra = {}) {
    sim_.Start(args);
    std::string listed;
    for (const std::string& r : sim_.Resources()) listed += r + ";";
    for (const std::string& r : extra) listed += r + ";";
    ::setenv("VLR_IO_RESOURCES", listed.c_str(), 1);
  }

  // The control in a container, as a host's form holds it.
  void Place() {
    box_ = std::make_unique<CAxTestContainer>(700, 320);
    ASSERT_EQ(box_->CreateControl(u"VlrDiscovery.VlrDiscoveryCtl"), S_OK);
    ctl_ = CComPtr<_VlrDiscoveryCtl>::from(box_->Host().Control());
    ASSERT_TRUE(ctl_);
    box_->Host().SetEventHandler(1, [this](DISPPARAMS*) { ++disconnects_; });
    box_->Host().SetEventHandler(2, [this](DISPPARAMS* p) { selected_.push_back(p->rgvarg[0].boolVal != VARIANT_FALSE); });
  }

  // A new settings object of the control's library.
  CComPtr<_CIOSettings> NewSettings() {
    CComPtr<_CIOSettings> s;
    EXPECT_EQ(CoCreateInstance(CLSID_CIOSettings, nullptr, CLSCTX_ALL, IID__CIOSettings, reinterpret_cast<void**>(&s)),
              S_OK);
    return s;
  }

  QWidget* Face() { return VlrWidgetFromWindow(box_->Host().ControlWindow()); }
  template <class T>
  T& Part(const char* name) {
    T* p = PartOf<T>(Face(), name);
    if (!p) ADD_FAILURE() << "no part " << name;
    return *p;
  }
  vlr::forms::ListView& Rows() { return Part<vlr::forms::ListView>("instrListView"); }
  vlr::forms::ListBox& Addresses() { return Part<vlr::forms::ListBox>("availableAddressList"); }
  void Press(const char* button) { Part<vlr::forms::CommandButton>(button).click(); }
  // A button of a modal form the answerer was handed.
  static void Press(vlr::forms::Form& form, const char* button) {
    dynamic_cast<vlr::forms::CommandButton&>(form.Controls()(button)).click();
  }

  // The address list's entries.
  std::vector<std::string> Entries() {
    std::vector<std::string> e;
    for (int i = 0; i < Addresses().ListCount(); ++i) e.push_back(Addresses().List(i));
    return e;
  }
  // Selects exactly these address-list entries.
  void Select(const std::vector<std::string>& which) {
    vlr::forms::ListBox& list = Addresses();
    for (int i = 0; i < list.ListCount(); ++i) {
      bool on = false;
      for (const std::string& w : which) on = on || list.List(i) == w;
      list.SetSelected(i, on);
    }
  }

  std::vector<Row> Table() {
    std::vector<Row> rows;
    vlr::forms::KeyedItems<vlr::forms::ListItem>& items = Rows().ListItems();
    for (long i = 1; i <= items.Count(); ++i) {
      vlr::forms::ListItem& r = items(i);
      const vlr::forms::IndexOrKey icon = r.SmallIcon();
      const long* index = std::get_if<long>(&icon);
      rows.push_back({r.Text(), r.SubItems(1), r.SubItems(2), r.SubItems(3), r.Bold(), index && *index == 1});
    }
    return rows;
  }

  // Settings of an "Arb" host supporting the models given (each under itself as key).
  CComPtr<_CIOSettings> ArbSettings(const std::vector<std::string>& models) {
    CComPtr<_CIOSettings> s = NewSettings();
    EXPECT_EQ(s->put_InstrumentClass(Bstr("Arb")), S_OK);
    models_ = NewCollection();
    for (const std::string& m : models) Put(models_, m, m);
    EXPECT_EQ(s->put_SupportedModels(models_), S_OK);
    return s;
  }
  // Identifies exactly these entries with the Identify button.
  void Identify(const std::vector<std::string>& which) {
    Select(which);
    Press("identifyInstrumentBtn");
  }
  std::string IOObjectAddress() {
    CComPtr<IDispatch> object;
    EXPECT_EQ(settings_->get_IOObject(&object), S_OK);
    CComPtr<IVlrIOSession> session = CComPtr<IVlrIOSession>::from(object.get());
    if (!session) return "<none>";
    CComBSTR address;
    session->get_Address(&address);
    return Utf8(address);
  }

  CComPtr<_Collection> models_;
  SimInstruments sim_;
  std::shared_ptr<Answerer> answerer_;
  std::shared_ptr<vlr::win::ModalAnswerer> previous_;
  std::unique_ptr<CAxTestContainer> box_;
  CComPtr<_VlrDiscoveryCtl> ctl_;
  CComPtr<_CIOSettings> settings_;
  int disconnects_ = 0;
  std::vector<bool> selected_;
};

}  // namespace discovery_test

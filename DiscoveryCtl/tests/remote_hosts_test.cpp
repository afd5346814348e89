// The remote-host dialog: the host list from the settings, adding a host (which creates its
// I/O manager at once), closing (which writes the list back) and the messages of each failure.
// Another computer cannot be reached from the tests: the runtime answers it as an unreachable
// server, and this computer's own name reaches the local I/O manager.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QString>

#include <string>
#include <vector>

#include "VlrDiscovery.h"
#include "activation.h"
#include "atl.h"
#include "common_controls.h"
#include "common_dialogs.h"
#include "VlrCollection.h"
#include "builtin_resource.h"
#include "codepage.h"
#include "regsvr_runner.h"
#include "remote_hosts.h"
#include "resources_agent.h"
#include "shared_resources.h"
#include "standard_controls.h"

namespace {

// Takes the length from the BSTR itself, so embedded nulls survive the conversion; a null BSTR
// becomes "".
std::string Utf8(BSTR b) { return b ? to_utf8(std::u16string_view(b, SysStringLen(b))) : std::string(); }
CComBSTR Bstr(const std::string& s) { return CComBSTR(from_utf8(s).c_str()); }

CComPtr<_Collection> NewCollection() {
  CComPtr<_Collection> c;
  EXPECT_EQ(CVlrCollection::Create(&c), S_OK);
  return c;
}
// Appends an item under a key ("" for none).
void Put(_Collection* c, const VARIANT& item, const std::string& key) {
  // Add takes its arguments by pointer. An empty key is passed as a null pointer, meaning no key
  // at all, rather than as an empty VARIANT.
  CComVariant value(item), k;
  if (!key.empty()) k = CComVariant(Bstr(key));
  // A failed ASSERT in a helper returns from the helper alone; the test that called it runs on
  // with the failure recorded.
  ASSERT_EQ(c->Add(&value, key.empty() ? nullptr : &k, nullptr, nullptr), S_OK);
}

using vlr::forms::ComboBox;
using vlr::forms::CommandButton;
using vlr::forms::TextBox;

// A resource object whose every text names its id.
class NamingResource : public CComObjectRootEx<CComSingleThreadModel>, public CVlrBuiltInResource<NamingResource> {
 public:
  BEGIN_COM_MAP(NamingResource)
  COM_INTERFACE_ENTRY(IVlrResource)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  static constexpr VlrResourceFacts kFacts{u"Arial", 8, 1, u"Test", 7, 1, 0, u"1.0.0.0", u"t.hlp"};
  // Makes the origin of each text visible: id 304 gives "#304". The string is newly allocated and
  // belongs to the caller.
  HRESULT LoadResString(LONG id, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = SysAllocString(from_utf8("#" + std::to_string(id)).c_str());
    return S_OK;
  }
};

// The buffer starts zeroed and its last byte is withheld from gethostname, so the name stays
// terminated even when it is cut off.
std::string ThisComputer() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// Each test fills the settings, opens the dialog, and works it through its parts as a user would.
// Failures appear as message boxes, which the scripted answerer records and answers, so an answer
// has to be queued before the click that raises the box.
class RemoteHostsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // The settings object is created by its CLSID below, so the modules must be registered first.
    for (const char* module : {"VlrIOUtils.so", "VlrDiscovery.so"}) {
      const vlr::testing::RegsvrResult r = vlr::testing::regsvr({"-s", vlr::testing::module_path(module)});
      ASSERT_EQ(r.status, 0) << r.output;
    }
    UseResources(nullptr);
    ASSERT_EQ(CoCreateInstance(CLSID_CIOSettings, nullptr, CLSCTX_ALL, IID__CIOSettings,
                               reinterpret_cast<void**>(&settings)),
              S_OK);
  }
  void TearDown() override {
    // The dialog, the settings and the shared resources hold COM references, which have to be gone
    // before CoUninitialize. Left to the members' destructors, they would be released after it.
    dialog.reset();
    settings = nullptr;
    ReleaseAllSharedResources();
    CoUninitialize();
  }

  // The thread's shared resources as a control leaves them.
  static void UseResources(IVlrResource* resource) {
    // Agent, resource and local-host text are set together because the dialog reads them as one
    // state. Call it before Open: texts already taken by a dialog are not refreshed here.
    DiscoverySharedResources& shared = ThreadSharedResources();
    if (!shared.agent) shared.agent = std::make_shared<CVlrResourcesAgent>();
    CComPtr<IVlrResource> current;
    if (resource) {
      ASSERT_EQ(shared.agent->SetResources(resource), S_OK);
      current = resource;
    } else {
      // Country 0 selects the built-in resource object.
      ASSERT_EQ(shared.agent->LoadResourcesForObject(kDiscoveryResourceCategory, 0, &current), S_OK);
    }
    // The local-host text must come from the same object: "My Computer" with the built-in one,
    // "#301" with NamingResource.
    shared.resource = current;
    CComBSTR local;
    ASSERT_EQ(current->LoadResString(IDS_DISCOVERY_LOCAL_HOST, &local), S_OK);
    shared.local_host = std::u16string(local.m_str, SysStringLen(local.m_str));
  }

  void GiveHosts(const std::vector<std::string>& hosts) {
    CComPtr<_Collection> c = NewCollection();
    // Each host is stored under its own name as key, the form SettingsHosts checks when it reads
    // the list back.
    for (const std::string& h : hosts) Put(c, CComVariant(Bstr(h)), h);
    ASSERT_EQ(settings->put_Hosts(c), S_OK);
  }
  void Select(const std::string& host) {
    ASSERT_EQ(settings->put_SelectedHost(CComVariant(Bstr(host))), S_OK);
  }
  // The settings' Hosts: each entry with its key found again.
  std::vector<std::string> SettingsHosts() {
    CComPtr<_Collection> c;
    EXPECT_EQ(settings->get_Hosts(&c), S_OK);
    std::vector<std::string> hosts;
    // Keeps a missing collection distinguishable from an empty one in a failed comparison.
    if (!c) return {"<none>"};
    LONG n = 0;
    EXPECT_EQ(c->Count(&n), S_OK);
    for (LONG i = 1; i <= n; ++i) {
      // A numeric index looks up by position, counted from 1; the string variant below looks up by
      // key.
      CComVariant index(i), item, by_key;
      EXPECT_EQ(c->Item(&index, &item), S_OK);
      hosts.push_back(Utf8(item.bstrVal));
      CComVariant key(item);
      EXPECT_EQ(c->Item(&key, &by_key), S_OK) << hosts.back() << " is not its own key";
    }
    return hosts;
  }

  // Replaces the dialog of an earlier Open, so a reference obtained before must not be used
  // afterwards.
  AdvancedForm& Open() {
    dialog = vlr::forms::NewForm<AdvancedForm>();
    EXPECT_EQ(dialog->Init(settings), S_OK);
    current = dialog.get();
    return *dialog;
  }
  template <class T>
  T& Part(const char* name) {
    // The cast to a reference throws when the part has another type, which fails the test at once.
    return dynamic_cast<T&>(current->Controls()(name));
  }
  std::vector<std::string> List() {
    ComboBox& combo = Part<ComboBox>("hostCombo");
    std::vector<std::string> l;
    for (int i = 0; i < combo.ListCount(); ++i) l.push_back(combo.List(i));
    return l;
  }
  void Add(const std::string& typed) {
    Part<TextBox>("hostNameTextBox").SetText(typed);
    Part<CommandButton>("addHostBtn").click();
  }
  void Close() { Part<CommandButton>("OkButton").click(); }
  // The one message box expected next, answered with OK.
  void ExpectBox() { answerer->ThenButton(IDOK); }
  // Boxes are numbered from the start of the test, in the order they were shown. The assertion
  // keeps a missing box from being read past the end.
  void CheckBox(size_t i, const std::string& text) {
    ASSERT_LT(i, answerer->boxes.size());
    EXPECT_EQ(answerer->boxes[i].text, text);
    EXPECT_EQ(answerer->boxes[i].caption, "Error");
    EXPECT_EQ(answerer->boxes[i].style & MB_ICONMASK, MB_ICONHAND);
  }

  CComPtr<_CIOSettings> settings;
  vlr::forms::FormPtr<AdvancedForm> dialog;
  // Not an owner: Open points it at the fixture's dialog, and the ChooseRemoteHost test at the one
  // created inside that call.
  AdvancedForm* current = nullptr;  // the dialog the parts are looked up in
  std::shared_ptr<vlr::forms::ScriptedDialogAnswerer> answerer = std::make_shared<vlr::forms::ScriptedDialogAnswerer>();
  // Declared after answerer because it is initialized from it.
  vlr::win::ScopedModalAnswerer scope{answerer};
};

TEST_F(RemoteHostsTest, InitListsTheSettingsHostsAndTheLocalHostUnlessOneIsExactlyIt) {
  struct Case {
    std::vector<std::string> hosts;  // empty: no collection
    const char* selected;
    // The local host is compared exactly: "MY COMPUTER" does not count as "My Computer", so the
    // latter is appended. The selected "lab9" is in no list, yet the combo still shows it.
    std::vector<std::string> list;
  } const kCases[] = {
      {{}, "", {"My Computer"}},
      {{"lab1", "lab2"}, "lab2", {"lab1", "lab2", "My Computer"}},
      {{"My Computer", "lab1"}, "My Computer", {"My Computer", "lab1"}},
      {{"MY COMPUTER"}, "lab9", {"MY COMPUTER", "My Computer"}},
  };
  for (const Case& c : kCases) {
    // Clears the previous case's hosts, since the settings object is shared by all cases.
    ASSERT_EQ(settings->put_Hosts(nullptr), S_OK);
    if (!c.hosts.empty()) GiveHosts(c.hosts);
    Select(c.selected);
    AdvancedForm& f = Open();
    EXPECT_EQ(List(), c.list) << c.selected;
    EXPECT_EQ(Part<ComboBox>("hostCombo").Text(), c.selected);
    // Init only displays the selection; no connection is made until a host is added or the dialog
    // is closed.
    EXPECT_EQ(f.m_selectedHost, "");
    EXPECT_FALSE(f.m_mgr);
  }
}

TEST_F(RemoteHostsTest, TheDialogTakesItsTextsFromTheCurrentResourceObject) {
  CComObject<NamingResource>* naming = nullptr;
  ASSERT_EQ(CComObject<NamingResource>::CreateInstance(&naming), S_OK);
  CComPtr<IVlrResource> resource(naming);
  UseResources(resource);
  AdvancedForm& f = Open();
  EXPECT_EQ(f.Caption(), "#304");
  EXPECT_EQ(Part<vlr::forms::TabbedDialog>("SSTab1").TabCaption(0), "#312");
  const std::pair<const char*, const char*> kCaptions[] = {
      {"Label1", "#313"}, {"Label2", "#315"}, {"Label3", "#317"}};
  for (const auto& [name, text] : kCaptions) EXPECT_EQ(Part<vlr::forms::Label>(name).Caption(), text) << name;
  EXPECT_EQ(Part<CommandButton>("addHostBtn").Caption(), "#314");
  EXPECT_EQ(Part<CommandButton>("OkButton").Caption(), "#103");
  // The local host is the resource object's own text; Init put the selected host in the combo.
  EXPECT_EQ(List(), std::vector<std::string>{"#301"});
  EXPECT_EQ(Part<ComboBox>("hostCombo").Text(), "");
}

TEST_F(RemoteHostsTest, AnEmptyHostNameIsRefusedWithItsMessage) {
  Open();
  // Blanks alone count as empty.
  for (const char* typed : {"", "   "}) {
    ExpectBox();
    Add(typed);
    EXPECT_EQ(List(), std::vector<std::string>{"My Computer"});
  }
  CheckBox(0, "The host name must be set to a non-empty value.");
  CheckBox(1, "The host name must be set to a non-empty value.");
  EXPECT_FALSE(current->m_mgr);
  // Nothing pending means that every queued answer was used, so each attempt did show its box.
  EXPECT_EQ(answerer->pending(), 0u);
}

TEST_F(RemoteHostsTest, AnUnreachableHostStaysOnTopSelectedAndIsReportedAgainByClose) {
  GiveHosts({"lab1"});
  Select("lab1");
  AdvancedForm& f = Open();
  ExpectBox();
  Add("  lab-pc.invalid ");
  // The message quotes the text as typed, hence three spaces after "to", while the list below
  // receives the trimmed name.
  CheckBox(0, "Could not connect to   lab-pc.invalid ");
  EXPECT_EQ(List(), (std::vector<std::string>{"lab-pc.invalid", "lab1", "My Computer"}));
  EXPECT_EQ(Part<ComboBox>("hostCombo").ListIndex(), 0);
  // The selected host changes only together with a manager that was created.
  EXPECT_EQ(f.m_selectedHost, "");
  EXPECT_FALSE(f.m_mgr);
  EXPECT_EQ(Part<TextBox>("hostNameTextBox").Text(), "  lab-pc.invalid ") << "kept for a correction";

  f.Show();
  ExpectBox();
  Close();
  // Close tries the combo's text, which is the trimmed entry, so this message has no extra spaces.
  CheckBox(1, "Could not connect to lab-pc.invalid");
  EXPECT_TRUE(f.Visible()) << "the dialog never closes on a failure";
  EXPECT_EQ(vlr::forms::Screen().MousePointer(), vlr::forms::vbDefault);
  // The list is written back only after a successful connection; the failed host has not reached
  // the settings.
  EXPECT_EQ(SettingsHosts(), std::vector<std::string>{"lab1"});
  EXPECT_EQ(answerer->pending(), 0u);
}

TEST_F(RemoteHostsTest, AddingAKnownHostInAnotherCaseSelectsItAndCreatesTheManagerForTheTextTyped) {
  const std::string self = ThisComputer();
  const std::string upper = QString::fromStdString(self).toUpper().toStdString();
  // The name needs at least one lower-case letter, otherwise the two spellings are equal and the
  // test proves nothing.
  ASSERT_NE(self, upper) << "this computer's name has no letters";
  GiveHosts({"lab1", self});
  AdvancedForm& f = Open();

  // This computer by its name, in another case: the entry already there is selected.
  Add(upper);
  EXPECT_EQ(List(), (std::vector<std::string>{"lab1", self, "My Computer"}));
  EXPECT_EQ(Part<ComboBox>("hostCombo").ListIndex(), 1);
  // The typed spelling is kept here, although the list retains the entry's own.
  EXPECT_EQ(f.m_selectedHost, upper);
  ASSERT_TRUE(f.m_mgr);
  EXPECT_EQ(Part<TextBox>("hostNameTextBox").Text(), "");

  // The same text again creates nothing; the local-host text in any case is the local computer.
  CComPtr<IVlrIOManager> first = f.m_mgr;
  Add(upper);
  EXPECT_EQ(f.m_mgr.get(), first.get());
  Add("my computer");
  EXPECT_EQ(f.m_selectedHost, "my computer");
  ASSERT_TRUE(f.m_mgr);
  // The first manager is still held by the local pointer, so its address cannot be reused and the
  // comparison is reliable.
  EXPECT_NE(f.m_mgr.get(), first.get());
  EXPECT_EQ(Part<ComboBox>("hostCombo").ListIndex(), 2);
  EXPECT_EQ(List().size(), 3u);
  EXPECT_TRUE(answerer->boxes.empty());
}

TEST_F(RemoteHostsTest, CloseCreatesTheManagerForTheShownHostAndWritesTheListBack) {
  GiveHosts({"lab1"});
  Select("My Computer");
  AdvancedForm& f = Open();
  f.Show();
  Close();
  EXPECT_FALSE(f.Visible());
  EXPECT_EQ(f.m_selectedHost, "My Computer") << "the first Close creates one even for the current host";
  EXPECT_TRUE(f.m_mgr);
  // The local host that Init appended is written back like any other entry.
  EXPECT_EQ(SettingsHosts(), (std::vector<std::string>{"lab1", "My Computer"}));
}

TEST_F(RemoteHostsTest, CloseKeepsOneOfTwoEntriesThatDifferOnlyInCase) {
  // Such a list cannot go into a collection keyed without regard to case; it still closes.
  GiveHosts({"my computer"});
  // Init finds no exact "My Computer" and appends it, so Close has two entries with the same key;
  // the first one stays.
  Select("my computer");
  AdvancedForm& f = Open();
  f.Show();
  Close();
  EXPECT_FALSE(f.Visible());
  EXPECT_TRUE(answerer->boxes.empty());
  EXPECT_EQ(SettingsHosts(), std::vector<std::string>{"my computer"});
}

TEST_F(RemoteHostsTest, ChooseRemoteHostGivesTheHostAndManagerTheDialogLastCreated) {
  struct Case {
    const char* what;
    std::function<void(AdvancedForm&)> drive;
    std::string host;
    bool manager;
  } const kCases[] = {
      {"a host added, then closed", [this](AdvancedForm&) { Add(ThisComputer()); Close(); }, ThisComputer(), true},
      {"closed by the frame", [](AdvancedForm& f) { f.Unload(vlr::forms::vbFormControlMenu); }, "", false},
  };
  for (const Case& c : kCases) {
    // The dialog is modal inside ChooseRemoteHost, so the steps are queued beforehand and run
    // while that call waits.
    answerer->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
      EXPECT_EQ(r.kind, vlr::win::ModalKind::Form);
      auto* f = dynamic_cast<AdvancedForm*>(&static_cast<vlr::forms::FormRequest&>(r).form);
      if (!f) {
        ADD_FAILURE() << "not the Advanced dialog";
        return 0;
      }
      // Lets Add and Close find their parts in this dialog instead of one made by Open.
      current = f;
      c.drive(*f);
      return 1;
    });
    // Fresh for each case, so the second cannot pass or fail on the first one's result. Closing by
    // the frame still returns S_OK, with an empty host and no manager.
    vlr::discovery::RemoteHostChoice choice;
    ASSERT_EQ(vlr::discovery::ChooseRemoteHost(settings, &choice), S_OK) << c.what;
    EXPECT_EQ(choice.host, c.host) << c.what;
    EXPECT_EQ(static_cast<bool>(choice.manager), c.manager) << c.what;
  }
  EXPECT_EQ(answerer->pending(), 0u);
}

}  // namespace

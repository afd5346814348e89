// The resource agent: which resource object it chooses, and what it writes into the parts of a
// window by their tags, with the message boxes of its failure paths recorded.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "VlrCollection.h"
#include "VlrLocale.h"
#include "ax_control.h"
#include "builtin_us.h"
#include "codepage.h"
#include "common_controls.h"
#include "form.h"
#include "resources_agent.h"
#include "shared_resources.h"
#include "standard_controls.h"
#include "win.h"
// After the runtime's headers: the process headers they pull in define names they use.
#include "regsvr_runner.h"
#include "testmain/test_env.h"

using namespace vlr::forms;

namespace {

constexpr const char* kNotRecognized = "Property is not recognized\r\n";
constexpr const char* kNotSupported = "Property is not supported\r\n";

std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

LONG CountryOf(IVlrResource* r) {
  LONG country = -1;
  EXPECT_EQ(S_OK, r->get_CountryCode(&country));
  return country;
}

class AgentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (qApp) return;
    static int argc = 1;
    static char name[] = "discovery_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // kept for the process, as a program keeps it
  }
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    boxes = std::make_shared<vlr::win::RecordingAnswerer>();
    previous = vlr::win::SetModalAnswerer(boxes);
  }
  void TearDown() override {
    agent.reset();
    vlr::win::SetModalAnswerer(previous);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    CoUninitialize();
  }
  static void Register(const std::vector<const char*>& modules) {
    for (const char* module : modules) {
      auto r = vlr::testing::regsvr({"-s", vlr::testing::module_path(module)});
      ASSERT_EQ(0, r.status) << module << ": " << r.output;
    }
  }
  CComPtr<IVlrResource> Load(LONG country) {
    CComPtr<IVlrResource> r;
    EXPECT_EQ(S_OK, agent->LoadResourcesForObject(kDiscoveryResourceCategory, country, &r));
    EXPECT_EQ(r.operator->(), agent->Resource());
    return r;
  }
  // Each box as "title|text|style".
  std::vector<std::string> Boxes() {
    std::vector<std::string> all;
    for (const auto& b : boxes->boxes) all.push_back(b.caption + "|" + b.text + "|" + std::to_string(b.style));
    return all;
  }
  static std::string Box(const std::string& operation, const std::string& text, UINT style) {
    return "CVlrResourcesAgent" + operation + "|" + text + "|" + std::to_string(style);
  }
  static std::string FieldBox(const std::string& type, const std::string& field, const char* why) {
    return Box(".SetResourceValueForField", "Control Name = " + type + "\r\nProperty Name = " + field + "\r\n" + why,
               MB_OK | MB_ICONSTOP);
  }

  std::unique_ptr<CVlrResourcesAgent> agent = std::make_unique<CVlrResourcesAgent>();
  std::shared_ptr<vlr::win::RecordingAnswerer> boxes;
  std::shared_ptr<vlr::win::ModalAnswerer> previous;
};

TEST_F(AgentTest, ChoosesTheResourceObjectByCountryFallingBackToTheBuiltInOne) {
  Register({"VlrLocale.so", "vlr_discovery_language_fixture.so"});
  struct Step {
    LONG asked;
    LONG country;     // of the object chosen
    SHORT delta;      // its font size (8 built in, 12 for 886) minus the previous one
    bool same;        // the object chosen before stays
  };
  const Step steps[] = {
      {886, 0, 0, false},   // a new agent's first choice is always the built-in object
      {0, 0, 0, true},      // 0 keeps the built-in object
      {886, 886, 4, false}, // from the locale manager, its font available
      {886, 886, 0, true},
      {0, 0, -4, false},    // a new built-in object
      {33, 0, 0, false},    // its font is installed nowhere: a new built-in object
      {49, 0, 0, false},    // no object for that country
  };
  CComPtr<IVlrResource> before;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.asked);
    CComPtr<IVlrResource> chosen = Load(s.asked);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(s.country, CountryOf(chosen));
    EXPECT_EQ(s.delta, agent->FontSizeDelta());
    EXPECT_EQ(s.same, chosen.operator->() == before.operator->());
    before = chosen;
  }
}

TEST_F(AgentTest, WithoutTheLocaleManagerEveryCountryGivesTheBuiltInObject) {
  // Each test process starts with an empty registry; this keeps it so when tests share one.
  vlr::testing::regsvr({"-u", "-s", vlr::testing::module_path("VlrLocale.so")});
  Load(0);
  for (LONG country : {886L, 1L, 33L}) {
    CComPtr<IVlrResource> chosen = Load(static_cast<LONG>(country));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(0, CountryOf(chosen));
    CComBSTR text;
    ASSERT_EQ(S_OK, chosen->LoadResString(301, &text));
    EXPECT_EQ(u"My Computer", Text(text));
  }
}

TEST_F(AgentTest, SetResourcesTakesOnlyAResourceObject) {
  Load(0);
  IVlrResource* builtin = agent->Resource();
  EXPECT_EQ(E_POINTER, agent->SetResources(nullptr));
  CComPtr<_Collection> not_a_resource;
  ASSERT_EQ(S_OK, CVlrCollection::Create(&not_a_resource));
  EXPECT_EQ(E_NOINTERFACE, agent->SetResources(not_a_resource));
  EXPECT_EQ(builtin, agent->Resource());

  Register({"VlrLocale.so", "vlr_discovery_language_fixture.so"});
  CComPtr<IVlrResourceManager> manager;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VlrResourceManager, nullptr, CLSCTX_ALL, IID_IVlrResourceManager,
                                   reinterpret_cast<void**>(&manager)));
  CComPtr<IVlrResource> tw;
  ASSERT_EQ(S_OK, manager->Resource(CComBSTR(kDiscoveryResourceCategory), 886, &tw));
  ASSERT_EQ(S_OK, agent->SetResources(tw));
  EXPECT_EQ(tw.operator->(), agent->Resource());
  EXPECT_EQ(4, agent->FontSizeDelta());
}

TEST(ParseTag, ItemsAreLowerCasedSplitAtTheFirstEqualsSignAndNotTrimmed) {
  using Items = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* tag;
    Items items;
  };
  const Case cases[] = {
      {"302", {{"", "302"}}},
      {"  Caption=312  ", {{"caption", "312"}}},
      {"301;;302", {{"", "301"}, {"", "302"}}},
      {"caption=301; tooltiptext=302", {{"caption", "301"}, {" tooltiptext", "302"}}},
      {"Text=320;", {{"text", "320"}}},
      {"font_only", {{"", "font_only"}}},
      {"=5", {{"", "5"}}},
      {"text=a=b", {{"text", "a=b"}}},
      {"", {}},
      {" ;; ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.items, ParseTagOfObject(c.tag)) << c.tag;
}

// A window with one part per kind of tag; Design gives each its tag and a known font.
class frmParts : public Form {
 public:
  frmParts() : Form("frmParts") {}
  Label* lblPlain = nullptr;
  CommandButton* cmdButton = nullptr;
  Frame* fraCaption = nullptr;
  TextBox* txtText = nullptr;
  ComboBox* cboText = nullptr;
  Label* lblTwice = nullptr;
  Label* lblBlankField = nullptr;
  Label* lblTip = nullptr;
  Label* lblFontWord = nullptr;
  Label* lblFontOnly = nullptr;
  Label* lblMissingId = nullptr;
  TextBox* txtNoCaption = nullptr;
  Label* lblUnknownField = nullptr;
  ListView* lvwColumns = nullptr;
  ListView* lvwUntagged = nullptr;

 protected:
  void Design(QWidget* client) override {
    SetTag("304");
    auto label = [&](const char* name, const char* tag) {
      auto* l = new Label(client, name);
      Prepare(*l, tag);
      return l;
    };
    lblPlain = label("lblPlain", "301");
    cmdButton = new CommandButton(client, "cmdButton");
    Prepare(*cmdButton, "302");
    fraCaption = new Frame(client, "fraCaption");
    Prepare(*fraCaption, " Caption=303 ");
    txtText = new TextBox(client, "txtText");
    Prepare(*txtText, "320");
    cboText = new ComboBox(client, "cboText");
    Prepare(*cboText, "Text=320");
    lblTwice = label("lblTwice", "301;;302");
    lblBlankField = label("lblBlankField", "caption=301; tooltiptext=302");
    lblTip = label("lblTip", "ToolTipText=329");
    lblFontWord = label("lblFontWord", "font_only");
    lblFontOnly = label("lblFontOnly", "font_only=0");
    lblMissingId = label("lblMissingId", "999");
    txtNoCaption = new TextBox(client, "txtNoCaption");
    Prepare(*txtNoCaption, "caption=301");
    lblUnknownField = label("lblUnknownField", "bogus=301");
    lvwColumns = new ListView(client, "lvwColumns");
    Prepare(*lvwColumns, "");
    for (const char* tag : {"319", "321", "322", "323"}) lvwColumns->AddColumn(0, {}, "design").Tag = tag;
    lvwUntagged = new ListView(client, "lvwUntagged");
    Prepare(*lvwUntagged, "");
    lvwUntagged->AddColumn(0, {}, "first").Tag = "319";
    lvwUntagged->AddColumn(0, {}, "second");
  }

 private:
  static void Prepare(Control& c, const char* tag) {
    c.SetTag(tag);
    c.SetFontName("Courier");
    c.SetFontSize(10.5);
    c.SetFontCharset(0);
  }
};

class Localizing : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    Load(0);
    form = NewForm<frmParts>();
    form->Load();
  }
  void TearDown() override {
    form.reset();
    AgentTest::TearDown();
  }
  // The font the agent writes from the built-in object: Arial, character set 1, the size
  // rounded (10.5 to 10, halves to even) plus the delta of 0.
  static void ExpectLocalizedFont(const Control& c) {
    EXPECT_EQ(1, c.FontCharset()) << c.Name();
    EXPECT_EQ(10.0, c.FontSize()) << c.Name();
  }
  static void ExpectDesignFont(const Control& c) {
    EXPECT_EQ(0, c.FontCharset()) << c.Name();
    EXPECT_EQ(10.5, c.FontSize()) << c.Name();
  }
  FormPtr<frmParts> form;
};

TEST_F(Localizing, AWindowAndEachOfItsPartsByTheirTags) {
  agent->SetResourceValuesForObject(*form);
  frmParts& f = *form;
  EXPECT_EQ("Advanced", f.Caption());

  struct Case {
    const Control* part;
    std::string shown;  // caption or text afterwards
    bool font;          // the resource's font was applied
  };
  const Case cases[] = {
      {f.lblPlain, "My Computer", true},
      {f.cmdButton, "Identify Instrument(s)", true},
      {f.fraCaption, "Identified Instruments", true},
      {f.txtText, "Unused (Tag = 320)", true},
      {f.cboText, "Unused (Tag = 320)", true},
      {f.lblTwice, "Identify Instrument(s)", true},
      {f.lblBlankField, "My Computer", true},  // the caption item came before the bad one
      {f.lblTip, "", true},
      {f.lblFontWord, "", false},
      {f.lblFontOnly, "", true},
      {f.lblMissingId, "", false},
      {f.txtNoCaption, "", false},
      {f.lblUnknownField, "", false},
  };
  for (const Case& c : cases) {
    std::string shown;
    if (auto* l = dynamic_cast<const Label*>(c.part)) shown = l->Caption();
    if (auto* b = dynamic_cast<const CommandButton*>(c.part)) shown = b->Caption();
    if (auto* r = dynamic_cast<const Frame*>(c.part)) shown = r->Caption();
    if (auto* t = dynamic_cast<const TextBox*>(c.part)) shown = t->Text();
    if (auto* x = dynamic_cast<const ComboBox*>(c.part)) shown = x->Text();
    EXPECT_EQ(c.shown, shown) << c.part->Name();
    if (c.font)
      ExpectLocalizedFont(*c.part);
    else
      ExpectDesignFont(*c.part);
  }
  EXPECT_EQ("Please check your settings and connections and try again.", f.lblTip->ToolTipText());

  // A list view without a tag takes its headers' texts from their tags, then its font.
  std::vector<std::string> headers;
  for (const auto& h : f.lvwColumns->ColumnHeaders()) headers.push_back(h->Text());
  EXPECT_EQ((std::vector<std::string>{"Instrument Type", "Name", "Manufacturer", "Address"}), headers);
  ExpectLocalizedFont(*f.lvwColumns);
  // A header without a tag ends the list view's localizing: its font stays.
  EXPECT_EQ("Instrument Type", f.lvwUntagged->ColumnHeaders()(1L).Text());
  ExpectDesignFont(*f.lvwUntagged);

  // One box per failure, in the order of the parts; the parts after each were still done.
  const std::vector<std::string> expected = {
      FieldBox("label", " tooltiptext", kNotRecognized),
      Box(".SetResourceValuesForObject", "General Failure", MB_OK),
      FieldBox("label", "caption", kNotSupported),
      FieldBox("textbox", "caption", kNotSupported),
      FieldBox("label", "bogus", kNotRecognized),
      Box(".SetResourceValuesForObject", "General Failure", MB_OK),
  };
  EXPECT_EQ(expected, Boxes());
}

TEST_F(Localizing, TheFontSizeDeltaOfANewLanguageIsAddedToEverySize) {
  Register({"VlrLocale.so", "vlr_discovery_language_fixture.so"});
  Load(886);
  ASSERT_EQ(4, agent->FontSizeDelta());
  struct Case {
    double design;
    double localized;
  };
  // Rounded halves to even, then the delta.
  for (const Case c : {Case{10.5, 14}, Case{11.5, 16}, Case{8.25, 12}, Case{9.75, 14}}) {
    form->lblPlain->SetFontSize(c.design);
    agent->SetResourceValuesForObject(*form->lblPlain);
    EXPECT_EQ(c.localized, form->lblPlain->FontSize()) << c.design;
    EXPECT_EQ(136, form->lblPlain->FontCharset());
    EXPECT_EQ(u"\u6211\u7684\u96fb\u8166", from_utf8(form->lblPlain->Caption()));
  }
  EXPECT_TRUE(boxes->boxes.empty());
}

// A window that is not a form by its type name is localized itself, but not its parts.
class dlgPlain : public Form {
 public:
  dlgPlain() : Form("dlgPlain") {}
  Label* lblInside = nullptr;

 protected:
  void Design(QWidget* client) override {
    SetTag("304");
    lblInside = new Label(client, "lblInside");
    lblInside->SetTag("301");
    lblInside->SetCaption("design");
  }
};

class WaitForm : public Form {
 public:
  WaitForm() : Form("WaitForm") {}
  Label* labelProgress = nullptr;

 protected:
  void Design(QWidget* client) override {
    SetTag("353");
    labelProgress = new Label(client, "labelProgress");
    labelProgress->SetTag("355");
  }
};

TEST_F(AgentTest, OnlyAWindowWhoseTypeNameSaysFormHasItsPartsLocalized) {
  Load(0);
  auto wait = NewForm<WaitForm>();
  agent->SetResourceValuesForObject(*wait);
  EXPECT_EQ("Searching Busses", wait->Caption());
  EXPECT_EQ("Searching...", wait->labelProgress->Caption());

  auto plain = NewForm<dlgPlain>();
  agent->SetResourceValuesForObject(*plain);
  EXPECT_EQ("Advanced", plain->Caption());
  EXPECT_EQ("design", plain->lblInside->Caption());
  EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(AgentTest, TheControlsOwnFaceAndItsPartsInsideFrames) {
  Load(0);
  QWidget face;
  face.setObjectName("VlrDiscoveryCtl");
  auto* frame = new Frame(&face, "Frame1");
  frame->SetTag("300");
  auto* button = new CommandButton(frame, "identifyInstrumentBtn");
  button->SetTag("302");
  auto* host = new Label(&face, "hostLabel");
  host->SetTag("301");

  // The face has no tag: it is passed over without a word.
  agent->SetResourceValuesForObject(face);
  EXPECT_EQ("", frame->Caption());
  agent->SetResourceValuesForSubordinateObjects(face);
  EXPECT_EQ("Select Address(es)", frame->Caption());
  EXPECT_EQ("Identify Instrument(s)", button->Caption());
  EXPECT_EQ("My Computer", host->Caption());
  EXPECT_TRUE(boxes->boxes.empty());
}

class frmHosted : public Form {
 public:
  frmHosted() : Form("frmHosted") {}
  AxControl* ctlSample = nullptr;

 protected:
  void Design(QWidget* client) override {
    ctlSample = new AxControl(client, "ctlSample");
    ctlSample->Move(0, 0, 1500, 600);
  }
};

TEST_F(AgentTest, AHostedControlIsReachedByItsMembersNames) {
  Register({"vlr_sample_ctl.so"});
  Load(0);
  auto form = NewForm<frmHosted>();
  form->Show();
  ASSERT_EQ(S_OK, form->ctlSample->Create("VlrSample.SampleCtl"));
  form->ctlSample->SetTag("301");
  agent->SetResourceValuesForSubordinateObjects(*form);

  CComPtr<IDispatch> object;
  ASSERT_EQ(S_OK, form->ctlSample->Object(&object));
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"Caption")};
  ASSERT_EQ(S_OK, object->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
  DISPPARAMS none{};
  CComVariant caption;
  ASSERT_EQ(S_OK, object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &caption, nullptr, nullptr));
  EXPECT_EQ(u"My Computer", Text(caption.bstrVal));
  // The sample control has no Font: the caption stands and the font is reported.
  EXPECT_EQ((std::vector<std::string>{FieldBox("samplectl", "caption", kNotSupported)}), Boxes());
  form.reset();
}

}  // namespace

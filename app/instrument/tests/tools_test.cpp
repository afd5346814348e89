// The import plug-in host over a Tools folder of the test's own (inside the build's module
// folder, where activation loads modules from): the real plug-ins registered in-process, a
// broken library beside them, libraries refused as program code, and requests through the
// fixture plug-in and the first-family plug-in over a simulated oscilloscope.
#include <gtest/gtest.h>

#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_settings.h"
#include "codepage.h"
#include "form.h"
#include "instrument_env.h"
#include "menu.h"
#include "satellite_mgr.h"
#include "sim_generator.h"
#include "tools.h"

namespace fs = std::filesystem;
using namespace vlr::forms;

namespace {

// Exercises the plug-in host end to end: each test fills a private folder with copies of built
// modules, scans it through CTools, and then checks the menu entries, the reports the host
// collected, or the document a request filled. Files and settings come first, then Scan, then
// GetWaveform with a plug-in's index. The fixture plug-in takes its answers from the settings and
// writes back what it was handed, so a test can see both ends of a call. kFull is the full scale
// that imported points are stretched to and clamped at, on both sides of zero.
constexpr LONG kFull = 2147483647;

class ToolsTest : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    // Registration has to come first, because the ProgID lookup and the creation of the waveform
    // manager below depend on it.
    for (const char* module : {"VlrWaveformEditor.so", "VlrLocale.so"}) ASSERT_NO_FATAL_FAILURE(RegisterModule(module));
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Velorin.WaveformManager", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlrWaveformManager),
                               reinterpret_cast<void**>(&host_.manager)),
              S_OK);
    // The process id keeps test processes that run at the same time out of each other's folders.
    // Anything left behind under the same id is removed before the folder is made.
    folder_ = fs::path(vlr::testing::build_bin_dir()) / ("tools_test_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // tools_ was created over host_, so it goes first, while the host still has its documents and
    // manager. The base class is torn down only after both.
    tools_.Release();
    host_.documents.clear();
    host_.active = nullptr;
    host_.manager.Release();
    InstrumentTest::TearDown();
    // With an error code, a failed removal is ignored instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // A copy of a built module in the Tools folder.
  void Put(const std::string& module, const std::string& as) {
    // Without an overwrite option copy_file throws when the target exists, so a name can be used
    // once per folder.
    fs::copy_file(fs::path(vlr::testing::build_bin_dir()) / module, folder_ / as);
    // The mode is set to 0755 whatever the build produced, since a library that its group or
    // others can write to is refused.
    fs::permissions(folder_ / as, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  }
  // A fixture plug-in under `name` answering with these settings.
  void Tool(const std::string& name, LONG kind, LONG result, const std::string& values, bool raise = false) {
    Put("vlr_tool_fixture.so", name + ".so");
    // Every fixture is a copy of the same library, so the settings are kept per file name; that is
    // how two copies can answer differently.
    const std::u16string section = u"VlrToolsFixture\\" + from_utf8(name);
    SaveSetting(u"Velorin", section, u"CType", from_utf8(std::to_string(kind)));
    SaveSetting(u"Velorin", section, u"Result", from_utf8(std::to_string(result)));
    SaveSetting(u"Velorin", section, u"Values", from_utf8(values));
    SaveSetting(u"Velorin", section, u"Raise", raise ? u"1" : u"0");
    SaveSetting(u"Velorin", section, u"Menu", from_utf8("Import " + name));
  }
  std::string Got(const std::string& name, const char16_t* key) {
    return to_utf8(GetSetting(u"Velorin", u"VlrToolsFixture\\" + from_utf8(name), key, u"<none>"));
  }
  // A test that scans twice releases tools_ before the second Create.
  void Scan() { ASSERT_EQ(CTools::Create(host_, &tools_, folder_.string()), S_OK); }
  std::vector<std::string> Menus() {
    LONG count = 0;
    EXPECT_EQ(tools_->get_Count(&count), S_OK);
    std::vector<std::string> out;
    for (LONG i = 0; i < count; ++i) {
      CComBSTR text;
      EXPECT_EQ(tools_->GetMenuItem(&i, &text), S_OK);
      // An empty BSTR may be a null pointer, so the view is built from the text only when there is
      // one.
      out.push_back(to_utf8(text.m_str ? std::u16string_view(text.m_str, text.Length()) : std::u16string_view()));
    }
    return out;
  }
  std::vector<std::string> Locations() {
    std::vector<std::string> out;
    // Each entry is location and kind joined by a colon, such as "CTools.GetWaveform():3".
    for (const Report& r : host_.reports) out.push_back(r.location + ":" + std::to_string(r.kind));
    return out;
  }
  FakeDocument& OpenDocument(const std::vector<LONG>& points) {
    // The name passed here is also recorded in host_.opened, so a later check can tell this
    // document from one the import opened.
    host_.LoadNewDoc("Waveform", false);
    if (!points.empty()) EXPECT_EQ(host_.active->data->put_Points(FakeHost::Array(points)), S_OK);
    return *host_.active;
  }
  static std::vector<LONG> PointsOf(FakeDocument& document) {
    CComVariant points;
    EXPECT_EQ(document.data->get_Points(&points), S_OK);
    return FakeHost::Longs(points);
  }

  fs::path folder_;
  CComPtr<CTools> tools_;
};

TEST_F(ToolsTest, TwoPlugInsGiveTwoEntriesAndABrokenLibraryBesideThemIsReportedAndSkipped) {
  Put("WaveSpectrial.so", "WaveSpectrial.so");
  {
    // The inner block closes the stream, so the text is on disk before the scan. The file then
    // gets mode 0755, so it passes the permission check and fails only when it is loaded.
    std::ofstream broken(folder_ / "broken.so");
    broken << "no library at all";
  }
  ::chmod((folder_ / "broken.so").c_str(), 0755);
  Put("wave72xxx.so", "wave72xxx.so");
  Scan();
  // Not registered before: each registered itself in this process, and loaded.
  const std::vector<std::string> menus = Menus();
  ASSERT_EQ(menus.size(), 2u);
  for (const std::string& m : menus) EXPECT_FALSE(m.empty());
  EXPECT_NE(menus[0], menus[1]);
  // A library that fails to load is reported with kind 3; one refused before loading gets kind 5.
  EXPECT_EQ(Locations(), std::vector<std::string>{"SatelliteMgr.BuildSatelliteList():3"});
  EXPECT_NE(host_.reports[0].errDescription.find("broken.so"), std::string::npos) << host_.reports[0].errDescription;
  for (LONG i : {0L, 1L}) {
    CComPtr<IDispatch> object;
    ASSERT_EQ(tools_->GetObjectItem(&i, &object), S_OK);
    EXPECT_TRUE(object);
  }
  // With two entries, index 2 is the first one past the end. It gives S_OK and an empty text, not
  // an error.
  LONG outside = 2;
  CComBSTR none;
  EXPECT_EQ(tools_->GetMenuItem(&outside, &none), S_OK);
  EXPECT_EQ(none.Length(), 0u);

  // The menu: entry 0 of the array captioned, one more loaded.
  Form frm("frmToolsHost");
  Menu& top = frm.AddMenu("mnuTools", "&Tools");
  Menu& entry = top.AddArray("mnuToolsItem", "");
  EXPECT_TRUE(tools_->CreateToolsMenu(entry));
  EXPECT_EQ(entry.Indexes(), (std::vector<int>{0, 1}));
  EXPECT_EQ(entry.Item(0).Caption(), menus[0]);
  EXPECT_EQ(entry.Item(1).Caption(), menus[1]);
  EXPECT_TRUE(entry.Item(1).Visible());
}

TEST_F(ToolsTest, AnEmptyOrMissingFolderGivesNoMenu) {
  Scan();
  Form frm("frmToolsHost");
  Menu& entry = frm.AddMenu("mnuTools", "&Tools").AddArray("mnuToolsItem", "");
  EXPECT_FALSE(tools_->CreateToolsMenu(entry));
  tools_.Release();
  // A folder that does not exist is no error either: Create succeeds, with no entries and no
  // report.
  ASSERT_EQ(CTools::Create(host_, &tools_, (folder_ / "missing").string()), S_OK);
  EXPECT_TRUE(Menus().empty());
  EXPECT_TRUE(host_.reports.empty());
}

TEST_F(ToolsTest, OnlyPrivateRegularFilesOfTheFolderAreLoadedAsProgramCode) {
  Tool("good", 6, 1, "1");
  Tool("shared", 6, 1, "1");
  ::chmod((folder_ / "shared.so").c_str(), 0775);  // the group may change it
  Tool("open", 6, 1, "1");
  ::chmod((folder_ / "open.so").c_str(), 0757);
  fs::create_directory(folder_ / "folder.so");
  const fs::path elsewhere = fs::path(vlr::testing::build_bin_dir()) / ("tools_test_outside_" + std::to_string(::getpid()) + ".so");
  // The link leads to a loadable copy, so only its place outside the folder can get it refused.
  // SetUp does not clear this path, hence the overwrite option.
  fs::copy_file(fs::path(vlr::testing::build_bin_dir()) / "vlr_tool_fixture.so", elsewhere,
                fs::copy_options::overwrite_existing);
  fs::create_symlink(elsewhere, folder_ / "linked.so");
  Scan();
  // TearDown removes only folder_, so the outside copy is deleted here, once the scan has looked
  // at it.
  fs::remove(elsewhere);
  EXPECT_EQ(Menus(), std::vector<std::string>{"Import good"});
  std::vector<std::string> why;
  for (const Report& r : host_.reports) {
    EXPECT_EQ(r.kind, 5);
    EXPECT_EQ(r.location, "SatelliteMgr.BuildSatelliteList()");
    // The report holds the full path; cutting after the last slash leaves the file name and the
    // reason, which must itself contain no slash.
    why.push_back(r.text.substr(r.text.rfind('/') + 1));
  }
  // The reports come in name order, not in the order the files were created above.
  EXPECT_EQ(why, (std::vector<std::string>{"folder.so was not loaded: it is not a regular file.",
                                            "linked.so was not loaded: it leads outside the Tools folder.",
                                            "open.so was not loaded: other users may change it.",
                                            "shared.so was not loaded: other users may change it."}));
  // A refused library was never registered.
  CLSID clsid{};
  EXPECT_TRUE(FAILED(CLSIDFromProgID(u"shared.CWaveForm", &clsid)));
}

TEST_F(ToolsTest, TheTableHoldsFiftyOnePlugIns) {
  for (int i = 0; i < 53; ++i) {
    char name[16];
    // Two digits make name order equal to number order. Of t00 to t52, the first 51 fill the table
    // up to t50, t51 is named in the single report, and t52 adds no second one.
    std::snprintf(name, sizeof name, "t%02d", i);
    Put("vlr_tool_fixture.so", std::string(name) + ".so");
  }
  Scan();
  const std::vector<std::string> menus = Menus();
  ASSERT_EQ(menus.size(), 51u);
  // No settings were saved for these copies, so their menu text is just the file name.
  EXPECT_EQ(menus.front(), "t00");
  EXPECT_EQ(menus.back(), "t50");
  ASSERT_EQ(host_.reports.size(), 1u);
  EXPECT_NE(host_.reports[0].text.find("t51.so"), std::string::npos) << host_.reports[0].text;
}

TEST_F(ToolsTest, ANewDocumentHoldsThePlugInsValuesAtThe32BitFullScale) {
  Tool("scale", 6, 1, "32767,0,-32767,16384,-32768");
  Scan();
  host_.country = 886;
  EXPECT_EQ(tools_->GetWaveform(0), wrSuccess);
  EXPECT_EQ(Got("scale", u"GotCountry"), "886");
  EXPECT_EQ(Got("scale", u"GotInput"), "") << "no input asked for";
  EXPECT_EQ(host_.opened, std::vector<std::string>{"Import scale"});
  ASSERT_NE(host_.active, nullptr);
  // 16384 * 2147483647 / 32767 is about 1073774592.50002, which rounds to 1073774593. The last
  // value, -32768, would scale to -2147549185, beyond full scale, and is held at -kFull.
  const LONG half = static_cast<LONG>(std::nearbyint(16384.0 * kFull / 32767));
  EXPECT_EQ(PointsOf(*host_.active), (std::vector<LONG>{kFull, 0, -kFull, half, -kFull}));
  EXPECT_EQ(host_.active->displayed, 5);
  EXPECT_EQ(host_.toolbarUpdates, 1);
  EXPECT_TRUE(host_.reports.empty());
}

TEST_F(ToolsTest, TheOutcomesAndKindsOfARequest) {
  struct Case {
    const char* name;
    LONG kind;
    LONG result;
    bool raise;
    bool documentWithPoints;
    SHORT answer;
    std::vector<LONG> after;  // the active document's points afterwards
    const char* report;
  };
  const std::vector<LONG> before = {5, 6, 7};
  const Case cases[] = {
      {"cancelled", 6, 2, false, false, wrNotCompleted, {}, ""},
      {"needsdata", 1, 1, false, false, wrFailed, {}, ""},
      {"needsnorm", 5, 1, false, false, wrFailed, {}, ""},
      {"replace12", 4, 1, false, true, wrSuccess, {kFull, kFull, -kFull}, ""},
      {"replaceraw", 1, 1, false, true, wrSuccess, {1, 2, 3}, ""},
      {"raising", 6, 1, true, false, wrFailed, {}, "CTools.GetWaveform():3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // GetWaveform(0) below must reach this row's plug-in, so the previous row's file is removed
    // before the next scan.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    host_.documents.clear();
    host_.active = nullptr;
    host_.opened.clear();
    host_.reports.clear();
    answerer_->boxes.clear();
    const bool replacing = std::string(c.name).rfind("replace", 0) == 0;
    // For kind 4 a value of 2047 is full scale, so 2047 becomes kFull, 4094 is clamped to it and
    // -2047 becomes -kFull. Kind 1 stores 1,2,3 unscaled.
    Tool(c.name, c.kind, c.result, std::string(c.name) == "replace12" ? "2047,4094,-2047" : "1,2,3", c.raise);
    tools_.Release();
    Scan();
    if (c.documentWithPoints) OpenDocument(before);
    // The message box is modal, so its answer is queued before the call; pending() at zero
    // afterwards shows that the box really appeared.
    if (c.answer == wrFailed && !c.raise) answerer_->ThenButton(IDOK);
    EXPECT_EQ(tools_->GetWaveform(0), c.answer);
    EXPECT_EQ(answerer_->pending(), 0u);
    if (c.answer == wrFailed && !c.raise) {
      ASSERT_EQ(answerer_->boxes.size(), 1u);
      EXPECT_EQ(answerer_->boxes[0].text, "Waveform Tool Requires data in the Active waveform!");
      EXPECT_EQ(answerer_->boxes[0].style & MB_ICONEXCLAMATION, MB_ICONEXCLAMATION);
      EXPECT_EQ(Got(c.name, u"GotInput"), "<none>") << "the plug-in is not called";
    }
    if (replacing) {
      EXPECT_EQ(host_.opened, std::vector<std::string>{"Waveform"}) << "no document of its own";
      EXPECT_EQ(PointsOf(*host_.active), c.after);
      // The plug-in was handed the document's points as fractions of full scale.
      EXPECT_EQ(Got(c.name, u"GotInput"), c.kind & 1 ? "5,6,7" : "");
    } else {
      EXPECT_TRUE(host_.opened.empty());
    }
    // An empty report text in the table stands for no report at all.
    EXPECT_EQ(Locations(), *c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{});
  }
}

TEST_F(ToolsTest, WithTheMaximumOfDocumentsOpenNothingIsImportedIntoTheActiveOne) {
  Tool("full", 6, 1, "100,200");
  Scan();
  FakeDocument& active = OpenDocument({9, 9});
  // The limit is set to the number already open, so the import's request for a new document cannot
  // be met. The existing document stays active and must not receive the plug-in's values.
  host_.maxDocuments = host_.documents.size();
  EXPECT_EQ(tools_->GetWaveform(0), wrFailed);
  EXPECT_EQ(host_.opened.back(), "Import full");
  EXPECT_EQ(host_.active, &active);
  EXPECT_EQ(PointsOf(active), (std::vector<LONG>{9, 9}));
  EXPECT_TRUE(host_.added.empty());
}

TEST_F(ToolsTest, AnImportFromASimulatedFirstFamilyOscilloscopeOpensTheScaledPoints) {
  SimInstrument scope("72642A");
  SaveSetting(u"Velorin", u"72xxx_WaveForm", u"Addr", from_utf8(scope.Address()));
  SaveSetting(u"Velorin", u"72xxx_WaveForm", u"Chan", u"1");
  SaveSetting(u"Velorin", u"72xxx_WaveForm", u"Cbo_Idx", u"0");
  Put("wave72xxx.so", "wave72xxx.so");
  Scan();
  ASSERT_EQ(Menus().size(), 1u);
  // Clicking the real button runs the form's own OK handling before the modal loop is answered.
  // One such answer is queued for each GetWaveform call, because each call shows the dialog again.
  auto pressOK = [](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& form = static_cast<FormRequest&>(r).form;
    QTest::mouseClick(form.Controls()("cmdOK").widget(), Qt::LeftButton);
    return IDOK;
  };
  answerer_->Then(pressOK);
  EXPECT_EQ(tools_->GetWaveform(0), wrSuccess);
  ASSERT_EQ(host_.opened, Menus());
  ASSERT_NE(host_.active, nullptr);
  const std::vector<LONG> imported = PointsOf(*host_.active);

  // The plug-in's own values for the same channel, read once more, scaled by hand.
  LONG first = 0;
  CComPtr<IDispatch> plugin;
  ASSERT_EQ(tools_->GetObjectItem(&first, &plugin), S_OK);
  answerer_->Then(pressOK);
  CComVariant wform;
  double time = 0;
  VARIANT w, t;
  // Both arguments are passed by reference: the plug-in writes into wform and time, which must
  // outlive the call. w and t own nothing and need no clearing.
  w.vt = VT_BYREF | VT_VARIANT;
  w.pvarVal = &wform;
  t.vt = VT_BYREF | VT_R8;
  t.pdblVal = &time;
  ASSERT_EQ(vlr::instrument::CallByName(plugin, u"GetWaveform", {w, t}, nullptr), S_OK);
  ASSERT_EQ(wform.vt, VT_ARRAY | VT_I2);
  // These starting bounds leave the loop below with nothing to do if the real ones cannot be read.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(wform.parray, 1, &lower);
  SafeArrayGetUBound(wform.parray, 1, &upper);
  std::vector<LONG> expected;
  for (LONG i = lower; i <= upper; ++i) {
    SHORT code = 0;
    SafeArrayGetElement(wform.parray, &i, &code);
    const double scaled = std::nearbyint(code * (static_cast<double>(kFull) / 32767));
    // The clamp comes before the cast, because a code of -32768 scales to a value that does not
    // fit in 32 bits.
    expected.push_back(static_cast<LONG>(std::clamp(scaled, -static_cast<double>(kFull), static_cast<double>(kFull))));
  }
  // Guards the comparison below, which two empty lists would also pass.
  ASSERT_GE(expected.size(), 100u);
  EXPECT_EQ(imported, expected);
  EXPECT_EQ(host_.active->displayed, static_cast<LONG>(expected.size()));
  EXPECT_TRUE(host_.reports.empty());
}

}  // namespace

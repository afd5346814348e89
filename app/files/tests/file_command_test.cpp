// The File command object through its interface and as the program calls it: the dispatch
// table, opening and its failures, closing and saving with the save prompts answered through
// the modal seam, Save All and the exit, the setup files on a simulated generator.
#include "file_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "common_dialogs.h"
#include "file_test_host.h"
#include "frm_question.h"
#include "mod_dialog.h"
#include "modal.h"
#include "number_settings.h"
#include "sim_loopback.h"
#include "sim_server.h"

using vlr::forms::ScriptedDialogAnswerer;

namespace {

// Presses one of frmQuestion's buttons when the form is shown modally; records the question.
ScriptedDialogAnswerer::Step Press(const char* button, std::vector<std::string>* questions) {
  // The step runs later, when the command under test shows its form, and copies only the two
  // pointers. The button name must therefore outlive the test body's use of it, as a literal does,
  // and the questions vector must still exist when the prompt appears. Pass null when the
  // question's text does not matter.
  return [button, questions](vlr::win::ModalRequest& r) -> LONG_PTR {
    EXPECT_EQ(r.kind, vlr::win::ModalKind::Form);
    // EXPECT_EQ only records a failure and goes on, so this return is what keeps the casts below
    // from treating another kind of request as a form.
    if (r.kind != vlr::win::ModalKind::Form) return IDCANCEL;
    auto& form = static_cast<frmQuestion&>(static_cast<vlr::forms::FormRequest&>(r).form);
    // The caption is read before the button is pressed, while the form still holds the question it
    // was shown with.
    if (questions) questions->push_back(form.lblSaveDoc->Caption());
    static_cast<vlr::forms::CommandButton&>(form.Controls()(button)).SetValue(true);
    return IDOK;
  };
}

// Runs a CFile on the fake host with every modal dialog answered from a script. A test queues its
// answers first, in the order the dialogs will appear, and then calls the command that uses them
// up. A leftover answer fails the test in TearDown, so a dialog that was wrongly skipped is
// noticed as well as a wrong result.
class FileCommandTest : public FileFormatsTest {
 protected:
  void SetUp() override {
    FileFormatsTest::SetUp();
    // Each test starts with no active document and makes its own through Changed or by opening a
    // file.
    host.active = nullptr;
    ASSERT_EQ(S_OK, CFile::Create(host, &file));
    answerer = std::make_shared<ScriptedDialogAnswerer>();
    scope = std::make_unique<vlr::win::ScopedModalAnswerer>(answerer);
  }
  void TearDown() override {
    // Checked while the answerer is still installed and before anything is taken down. A count
    // above zero means that the command showed fewer dialogs than the test scripted.
    EXPECT_EQ(0u, answerer->pending()) << "a scripted answer was never asked for";
    scope.reset();
    // The command object was created on the host, so it is let go before the base fixture takes
    // its own parts down.
    file.Release();
    FileFormatsTest::TearDown();
  }
  // A document window with a sine of `points` points, changed since it was saved.
  FakeDocument* Changed(const std::string& name, LONG points = 100) {
    EXPECT_EQ(name, host.LoadNewDoc(name, false));
    // With points at 0 the document stays empty but still counts as changed, which the exit test
    // needs for a document that is not asked about.
    if (points > 0) host.AddSine(points, 1, 0, 1, 0);
    // The flag is set after the segment is added, so the document is changed whatever the steps
    // before did to it.
    host.active->clean = false;
    return host.active;
  }

  CComPtr<CFile> file;
  std::shared_ptr<ScriptedDialogAnswerer> answerer;
  std::unique_ptr<vlr::win::ScopedModalAnswerer> scope;
};

TEST_F(FileCommandTest, TheInterfaceHasTheTwelveMembersAndTheirDefaults) {
  const struct {
    const char16_t* name;
    DISPID id;
  } members[] = {{u"NewWaveform", 0x60030000}, {u"OpenWaveform", 0x60030001}, {u"CloseWaveform", 0x60030002},
                 {u"SaveWaveform", 0x60030003}, {u"ShowSaveWaveformAs", 0x60030004},
                 {u"SaveAllWaveforms", 0x60030005}, {u"SaveSetup", 0x60030006}, {u"LoadSetup", 0x60030007},
                 {u"ShowProperties", 0x60030008}, {u"ShowPrintPreview", 0x60030009},
                 {u"PrintWaveform", 0x6003000A}, {u"ExitApplication", 0x6003000B}};
  CComPtr<IDispatch> dispatch;
  ASSERT_EQ(S_OK, file->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  // The ids run on without a gap from 0x60030000 in the order of the table, so a member inserted
  // or moved in the interface shifts those after it and fails here. Callers that bound to the old
  // numbers would otherwise reach the wrong command.
  for (const auto& m : members) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(m.name)};
    DISPID id = 0;
    EXPECT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id)) << to_utf8(m.name);
    EXPECT_EQ(m.id, id) << to_utf8(m.name);
  }
  // Called without arguments, as a script calls File.NewWaveform, the default name is used.
  DISPPARAMS none{};
  CComVariant result;
  ASSERT_EQ(S_OK, dispatch->Invoke(0x60030000, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
  EXPECT_EQ(std::vector<std::string>{"Waveform"}, host.loadNewDocCalls);
  ASSERT_EQ(VT_BSTR, result.vt);
  EXPECT_EQ(u"Waveform", std::u16string(result.bstrVal));
  // Without a document, CloseWaveform has nothing to ask and answers true.
  host.windows.clear();
  host.active = nullptr;
  // The first call left a BSTR in the variant. It is freed here because Invoke treats the result
  // as an output and does not release what it held.
  result.Clear();
  ASSERT_EQ(S_OK, dispatch->Invoke(0x60030002, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
  EXPECT_EQ(VT_BOOL, result.vt);
  EXPECT_EQ(VARIANT_TRUE, result.boolVal);
}

TEST_F(FileCommandTest, OpeningAWaveformFileReadsItIntoANewCleanDocumentKeyedByThePath) {
  const std::string path = PathOf("two.wvf");
  // The header's last two fields are the total points and the number of segments, and they must
  // agree with the lines below: 100 + 200 = 300 points in 2 segments.
  WriteBytes(path, "1.00.00\r\nSEND1, 2000, .5, 0,300,2\r\nVelorin.DCSegment.1,100, .25\r\n"
                   "Velorin.NoiseSegment.1,200, .5, 0\r\n");
  ASSERT_TRUE(file->OpenWaveform(false, path));
  ASSERT_NE(nullptr, host.active);
  EXPECT_EQ(path, host.active->tag);
  EXPECT_FALSE(host.active->IsDirty());
  EXPECT_EQ(2, SegmentCount(*host.active));
  EXPECT_EQ("SEND1", host.active->name);
  EXPECT_TRUE(host.reports.empty());

  // The same path again only brings its window forward.
  host.focused.clear();
  // False here does not mean a failure: no document was opened because the path is already the key
  // of one. The count stays at 1 and the focus list shows the window was brought forward.
  EXPECT_FALSE(file->OpenWaveform(false, path));
  EXPECT_EQ(1, host.DocumentCount());
  EXPECT_EQ(std::vector<std::string>{path}, host.focused);
}

TEST_F(FileCommandTest, ACorruptWaveformFileIsReportedAndItsHalfReadDocumentClosed) {
  const struct {
    const char* name;
    const char* bytes;
    const char* location;
  } cases[] = {
      // The header promises three segments, the file holds two.
      {"short.wvf", "1.00.00\r\nV, 1000, .1, 0,300,3\r\nVelorin.DCSegment.1,100, .25\r\nVelorin.DCSegment.1,200, 0\r\n",
       "ReadWaveformFile()"},
      // A segment line whose point count is no number.
      {"badline.wvf", "1.00.00\r\nV, 1000, .1, 0,100,1\r\nVelorin.DCSegment.1,many, .25\r\n", "HydrateSegment()"},
      {"header.wvf", "1.00.00\r\nV, 1000\r\n", "ReadWaveformFile()"},
  };
  // Each file fails at a different stage. The first runs out of lines after two of three segments,
  // the second fails inside a segment line, and the third has only two header fields and never
  // reaches a segment. The reported location tells these apart.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = PathOf(c.name);
    WriteBytes(path, c.bytes);
    host.reports.clear();
    host.unloaded.clear();
    EXPECT_FALSE(file->OpenWaveform(false, path));
    // Exactly one report is expected, so a failure found while reading a segment is not reported a
    // second time by the callers above it.
    ASSERT_EQ(1u, host.reports.size());
    EXPECT_EQ(c.location, host.reports[0].location);
    // The document is created under the path before the file is read, so a failed read has to
    // unload it again. If it stayed, its key would make the next attempt to open the same path
    // merely focus a half-filled window.
    EXPECT_EQ(std::vector<std::string>{path}, host.unloaded);
    EXPECT_EQ(nullptr, host.Find(path));
  }
}

TEST_F(FileCommandTest, ImportsBecomeOneArbitrarySegmentAndBadOnesOpenNothing) {
  const std::string good = PathOf("values.txt"), bad = PathOf("words.csv"), other = PathOf("notes.doc");
  WriteBytes(good, "0.5\r\n-0.25\r\n1\r\n");
  WriteBytes(bad, "alpha,beta\r\n");
  WriteBytes(other, "x");
  ASSERT_TRUE(file->OpenWaveform(false, good));
  ASSERT_EQ(1u, host.inserts.size());
  EXPECT_EQ((Insert{"ArbitraryFractions", {0.5, -0.25, 1}}), host.inserts[0]);
  EXPECT_EQ(3, host.active->WaveformLength());
  EXPECT_FALSE(host.active->IsDirty());

  host.active->clean = false;  // the other documents keep their changed state
  // One file has a known extension but holds words, the other has an extension that is not
  // imported. Both must end in the same single report, with no document added and the earlier one
  // left as it was.
  for (const std::string& path : {bad, other}) {
    host.reports.clear();
    EXPECT_FALSE(file->OpenWaveform(false, path)) << path;
    EXPECT_EQ((std::vector<Report>{{"File.Open()", 1, 1178, 0}}), host.reports) << path;
  }
  EXPECT_EQ(1, host.DocumentCount());
  EXPECT_TRUE(host.active->IsDirty());
}

TEST_F(FileCommandTest, WithFifteenDocumentsOpenNothingIsReadIntoAnother) {
  // A limit of one document reaches the refusal without opening fifteen.
  host.maxDocuments = 1;
  FakeDocument* first = Changed("First");
  const std::string path = PathOf("one.wvf");
  WriteBytes(path, "1.00.00\r\nV, 1000, .1, 0,100,1\r\nVelorin.DCSegment.1,100, .25\r\n");
  // Cleared after Changed has filled the first document, so that an entry found below could only
  // come from the refused open.
  host.inserts.clear();
  EXPECT_FALSE(file->OpenWaveform(false, path));
  EXPECT_EQ((std::vector<Report>{{"File.New", 5, 1008, 0}}), host.reports);
  EXPECT_TRUE(host.inserts.empty());
  // When no new document can be made, the first one is still active. A reader that went on
  // regardless would add its segment there, giving a count of 2.
  EXPECT_EQ(1, SegmentCount(*first));
  EXPECT_TRUE(first->IsDirty());
}

TEST_F(FileCommandTest, SavingANewDocumentAsksForANameThenSavesThereWithoutAsking) {
  FakeDocument* doc = Changed("Waveform");
  const std::string path = PathOf("first.csv");
  answerer->ThenChooseFile(path);
  ASSERT_TRUE(file->SaveWaveform());
  ASSERT_EQ(1u, answerer->files.size());
  EXPECT_EQ("Save Waveform", answerer->files[0].title);
  // Saving changes the caption to the path while the tag, the key the document was loaded under,
  // stays as it was.
  EXPECT_EQ(path, doc->caption);
  EXPECT_EQ("Waveform", doc->tag);
  EXPECT_FALSE(doc->IsDirty());
  // The heading line is 54 bytes long with its CR LF, so the comparison covers the whole line and
  // none of the data after it.
  EXPECT_EQ("Data,Name,Freq (kHz),Ampl (VPP),Offset (VDC),Points,\r\n", ReadBytes(path).substr(0, 54));

  host.AddDC(50, 0.5);
  doc->clean = false;
  ASSERT_TRUE(file->SaveWaveform());  // no dialog scripted: none may be shown
  EXPECT_FALSE(doc->IsDirty());
  // The sine's 100 points and the 50 just added make 150, which shows that the second save wrote
  // the new content and did not only mark the document clean.
  EXPECT_NE(std::string::npos, ReadBytes(path).find(",150,"));
}

TEST_F(FileCommandTest, ASaveThatCouldNotBeWrittenAnswersFalseAndKeepsTheDocumentChanged) {
  FakeDocument* doc = Changed("Waveform");
  const std::string missing = PathOf("no such folder/x.wvf");
  answerer->ThenChooseFile(missing);
  EXPECT_FALSE(file->ShowSaveWaveformAs());
  EXPECT_TRUE(doc->IsDirty());
  EXPECT_EQ("Waveform", doc->caption);
  ASSERT_FALSE(host.reports.empty());
  EXPECT_EQ("WriteWaveformFile()", host.reports[0].location);
  EXPECT_FALSE(std::filesystem::exists(missing));

  // Save All stops there, and so does the exit.
  std::vector<std::string> questions;
  // The answers are used in this order: the prompt's Yes leads to the name dialog, because the
  // failed save above gave the document no file name. The write then fails again, and that must
  // stop the exit with nothing released.
  answerer->Then(Press("cmdYes", &questions));
  answerer->ThenChooseFile(missing);
  file->ExitApplication();
  EXPECT_EQ(0, host.released);
  EXPECT_EQ(1, host.DocumentCount());
  EXPECT_TRUE(doc->IsDirty());
}

TEST_F(FileCommandTest, ClosingAChangedDocumentAsksAndYesWithACancelledSaveKeepsIt) {
  FakeDocument* doc = Changed("Waveform");
  // Yes answers the message box and the cancel answers the save dialog that follows it. Giving up
  // the save must also give up the closing, or the changes would be lost.
  answerer->ThenButton(IDYES);
  answerer->ThenCancel();
  EXPECT_FALSE(file->CloseWaveform(true));
  ASSERT_EQ(1u, answerer->boxes.size());
  EXPECT_EQ("Save Changes to  Waveform?", answerer->boxes[0].text);
  // The low four bits of a message box style hold its set of buttons; the mask leaves out the icon
  // and other flags.
  EXPECT_EQ(static_cast<UINT>(MB_YESNOCANCEL), answerer->boxes[0].style & 0xF);
  EXPECT_EQ(1, host.DocumentCount());
  EXPECT_TRUE(doc->IsDirty());

  answerer->ThenButton(IDCANCEL);
  EXPECT_FALSE(file->CloseWaveform(true));
  answerer->ThenButton(IDNO);
  EXPECT_TRUE(file->CloseWaveform(true));
  EXPECT_EQ(0, host.DocumentCount());
  // Three closes were asked for but the list holds one entry, so neither the cancelled save nor
  // the cancelled prompt unloaded the document.
  EXPECT_EQ(std::vector<std::string>{"Waveform"}, host.unloaded);
}

// Save All over three changed documents, each answer list as the user gives it.
TEST_F(FileCommandTest, SaveAllFollowsTheAnswersOfTheFourButtonPrompt) {
  struct Case {
    std::vector<const char*> buttons;
    SHORT result;
    std::vector<bool> changedAfter;
  };
  // A plain No skips one document and leaves it changed, so three of them still go on with all
  // three dirty. Cancel stops at once and does not undo or clean anything. Yes cleans only the
  // document it was given for.
  const Case cases[] = {
      // No To All marks every document clean, the ones answered No before it too.
      {{"cmdNo", "cmdNoToAll"}, CFile::kGoOn, {false, false, false}},
      {{"cmdNo", "cmdNo", "cmdNo"}, CFile::kGoOn, {true, true, true}},
      {{"cmdNo", "cmdCancel"}, CFile::kCancelled, {true, true, true}},
      {{"cmdCancel"}, CFile::kCancelled, {true, true, true}},
      {{"cmdYes", "cmdNo", "cmdNo"}, CFile::kGoOn, {false, true, true}},
  };
  for (size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE(c);
    // The documents of the case before are dropped, since those still changed would be asked about
    // again and use up answers meant for this case.
    host.windows.clear();
    host.active = nullptr;
    std::vector<FakeDocument*> docs;
    for (const char* name : {"One", "Two", "Three"}) docs.push_back(Changed(name + std::to_string(c)));
    std::vector<std::string> questions;
    for (const char* button : cases[c].buttons) {
      answerer->Then(Press(button, &questions));
      if (std::string(button) == "cmdYes") answerer->ThenChooseFile(PathOf("saved" + std::to_string(c) + ".wvf"));
    }
    EXPECT_EQ(cases[c].result, file->SaveAllWaveforms());
    // As many questions as buttons: No To All and Cancel end the prompting, so {No, No To All}
    // asks twice for three documents.
    EXPECT_EQ(cases[c].buttons.size(), questions.size());
    EXPECT_EQ("Save Changes to  One" + std::to_string(c) + "?", questions.at(0));
    for (size_t i = 0; i < docs.size(); ++i) EXPECT_EQ(cases[c].changedAfter[i], docs[i]->IsDirty()) << i;
  }
  // Only the last case, index 4, answers Yes, hence the 4 in the name.
  EXPECT_TRUE(std::filesystem::exists(PathOf("saved4.wvf")));
}

TEST_F(FileCommandTest, ExitWithAChangedDocumentAndCancelKeepsTheProgramAndTheDocument) {
  FakeDocument* doc = Changed("Waveform");
  Changed("Empty", 0);  // nothing to lose: not asked about
  // Only one answer is queued for two changed documents, so a prompt for the empty one would find
  // no answer waiting.
  answerer->Then(Press("cmdCancel", nullptr));
  file->ExitApplication();
  EXPECT_EQ(0, host.released);
  EXPECT_EQ(2, host.DocumentCount());
  EXPECT_TRUE(doc->IsDirty());

  answerer->Then(Press("cmdNo", nullptr));
  file->ExitApplication();
  EXPECT_EQ(1, host.released);
}

TEST_F(FileCommandTest, DecimalCommaFollowsTheUsersNumberSettings) {
  EXPECT_FALSE(file->IsDecimalComma());
  ASSERT_EQ(0, SaveSetting(kNumberSettingsApp, kNumberSettingsSection, u"sDecimal", u","));
  ASSERT_EQ(0, SaveSetting(kNumberSettingsApp, kNumberSettingsSection, u"sThousand", u"."));
  // The stored settings take effect only after a reload. The same pair of steps at the end, delete
  // and reload, puts the defaults back for the tests that follow in this process.
  reload_user_number_settings();
  EXPECT_TRUE(file->IsDecimalComma());
  DeleteSetting(kNumberSettingsApp, kNumberSettingsSection);
  reload_user_number_settings();
}

// ---- The file dialogs

class FileDialogTest : public FileCommandTest {};

TEST_F(FileDialogTest, TheOpenDialogShowsTheFiltersAndRemembersItsFolder) {
  const std::filesystem::path sub = folder / "waves";
  std::filesystem::create_directories(sub);
  const std::string first = (sub / "a.txt").string();
  WriteBytes(first, "0.5\r\n");
  answerer->ThenChooseFile(first);
  ASSERT_TRUE(file->OpenWaveform(true, "Waveform"));
  answerer->ThenCancel();
  EXPECT_FALSE(file->OpenWaveform(true, "Waveform"));
  // The second cancel is needed to see that the first one did not overwrite the remembered folder:
  // the dialog shown after a cancel must still start in the same place.
  answerer->ThenCancel();
  EXPECT_FALSE(file->OpenWaveform(true, "Waveform"));

  ASSERT_EQ(3u, answerer->files.size());
  const auto& shown = answerer->files[0];
  EXPECT_EQ(vlr::forms::kOpenFileDialog, shown.kind);
  EXPECT_EQ("Open Waveform File", shown.title);
  EXPECT_EQ("Waveform", shown.initial_file);
  EXPECT_EQ(static_cast<DWORD>(modDialog::kOpenFlags), shown.flags);
  EXPECT_EQ(1u, shown.filter_index);
  const std::vector<std::pair<std::string, std::string>> filters = {
      {"All Files (*.*)", "*.*"}, {"Ferrowave Waveform (*.wvf)", "*.wvf"},
      {"CSV (comma delimited) (*.csv)", "*.csv"}, {"Text (*.txt)", "*.txt"},
      {"PRN (space delimited) (*.prn)", "*.prn"}};
  EXPECT_EQ(filters, shown.filters);
  // The next dialogs start where the last file was chosen; a cancel changes nothing.
  EXPECT_EQ(sub.string() + "/", answerer->files[1].initial_dir);
  EXPECT_EQ(sub.string() + "/", answerer->files[2].initial_dir);
}

TEST_F(FileDialogTest, TheSaveDialogProposesTheFirstFreeNumberedName) {
  const std::string setups = (folder / "setups").string() + "/";
  std::filesystem::create_directories(setups);
  ASSERT_EQ(0, SaveSetting(modDialog::kSettingsApp, modDialog::kSettingsSection, u"Setup Dir", from_utf8(setups)));
  WriteBytes(setups + "Settings.wfg", "");
  WriteBytes(setups + "Settings1.wfg", "");
  answerer->ThenCancel();
  bool cancelled = false;
  // The plain name is tried first and then the numbers from 1. Settings.wfg and Settings1.wfg
  // exist, so Settings2.wfg is proposed.
  EXPECT_EQ("", modDialog::SaveFileAs(host, cancelled, CFile::kSetupFilter, "Setup Dir", "Settings", ".wfg", "T"));
  EXPECT_TRUE(cancelled);
  ASSERT_EQ(1u, answerer->files.size());
  EXPECT_EQ(setups + "Settings2.wfg", answerer->files[0].initial_file);
  EXPECT_EQ("wfg", answerer->files[0].default_ext);
  EXPECT_EQ(static_cast<DWORD>(modDialog::kSaveFlags), answerer->files[0].flags);
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"Ferrowave Arb (*.wfg)", "*.wfg"}}),
            answerer->files[0].filters);

  // A remembered folder that is gone: the proposal is made in the user's home.
  ASSERT_EQ(0, SaveSetting(modDialog::kSettingsApp, modDialog::kSettingsSection, u"Setup Dir",
                           from_utf8(setups + "gone/")));
  answerer->ThenCancel();
  modDialog::SaveFileAs(host, cancelled, CFile::kSetupFilter, "Setup Dir", "Settings", ".wfg", "T");
  EXPECT_EQ(modDialog::FallbackFolder() + "/Settings.wfg", answerer->files.at(1).initial_file);
  EXPECT_NE("/", modDialog::FallbackFolder());
}

TEST_F(FileDialogTest, PathHelpersUseSlashesAndTestTheFolderItself) {
  const std::string base = folder.string() + "/";
  // A folder whose only entry has a one-character name is there all the same.
  std::filesystem::create_directories(base + "short");
  WriteBytes(base + "short/a", "");
  const struct {
    std::string path;
    bool good;
    std::string folder;
  } cases[] = {
      {base + "short/x.wvf", true, base + "short/"},
      {base + "short/", true, base + "short/"},
      {base + "missing/x.wvf", false, base + "missing/"},
      {"x.wvf", false, ""},
      {"C:\\x.wvf", false, ""},
  };
  // The folder part is handed back even when it does not exist, and only the result says whether
  // it does. A path without a slash has no folder part and is not good; a backslash does not count
  // as a separator.
  for (const auto& c : cases) {
    std::string got;
    EXPECT_EQ(c.good, modDialog::IsFilePathGood(host, c.path, got)) << c.path;
    EXPECT_EQ(c.folder, got) << c.path;
  }
  const std::string cwd = std::filesystem::current_path().string();
  const struct {
    std::string folder, expected;
  } joins[] = {
      {base + "short", base + "short/f.wvf"},
      {base + "short/", base + "short/f.wvf"},
      {"", cwd + "/f.wvf"},
      {"False", cwd + "/f.wvf"},
      {base + "missing", modDialog::FallbackFolder() + "/f.wvf"},
  };
  for (const auto& j : joins) {
    std::string f = j.folder;
    // The last argument goes in as the folder and comes back as the full path. An empty folder and
    // the word False both mean the current directory, while a named folder that is missing gives
    // the fallback folder.
    modDialog::makeFilePath(host, "f.wvf", f);
    EXPECT_EQ(j.expected, f) << j.folder;
  }
  // The length is given because the text contains NULs: each bar becomes one and another closes
  // the list, so "a|b" gives 4 bytes.
  EXPECT_EQ(std::string("a\0b\0", 4), modDialog::sAPIFilter("a|b"));
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(FileDialogTest, ALongInitialNameReachesTheDialogWhole) {
  const std::string name(300, 'n');
  answerer->ThenCancel();
  bool cancelled = false;
  modDialog::CommDlg(host, "All|*.*", name, "", modDialog::kOpenFlags, cancelled, modDialog::kOpenDialog, "", "T");
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(name, answerer->files.at(0).initial_file);
  // Another kind of dialog shows nothing and leaves cancelled alone.
  cancelled = false;
  // Kind 3 is neither the open nor the save dialog, so no answer is queued; cancelled is reset
  // first to show that the call does not touch it.
  EXPECT_EQ("", modDialog::CommDlg(host, "All|*.*", name, "", 0, cancelled, 3, "", "T"));
  EXPECT_FALSE(cancelled);
}

// ---- Setup files through the generator server to a simulated 81470A

class SetupFileTest : public FileCommandTest {
 protected:
  void SetUp() override {
    FileCommandTest::SetUp();
    // The modules are registered before the class is looked up, because CLSIDFromProgID finds the
    // server through its registration.
    for (const char* module : {"VlrIOUtils.so", "Vlr81470Server.so"}) {
      auto r = vlr::testing::regsvr({"-s", vlr::testing::module_path(module)});
      ASSERT_EQ(0, r.status) << r.output;
    }
    CLSID clsid{};
    ASSERT_EQ(S_OK, CLSIDFromProgID(u"Vlr.81470", &clsid));
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlr81470Server),
                                     reinterpret_cast<void**>(&host.arb)));
  }
  // Connects the generator; a simulated instrument on a terminal is addressed as a serial line.
  void Connect(const std::string& address) {
    ASSERT_TRUE(SUCCEEDED(host.arb->Connect(CComBSTR(from_utf8(address).c_str()), CComBSTR(u"NONE"),
                                            VARIANT_TRUE, VARIANT_FALSE)))
        << address;
    // Reached only when Connect succeeded, since a failed ASSERT leaves this helper. The commands
    // go by the host's flag, so it must be set as well.
    host.connected = true;
  }
};

TEST_F(SetupFileTest, WithoutAConnectionNothingIsWrittenButTheErrorCheckRuns) {
  const std::string path = PathOf("none.wfg");
  EXPECT_FALSE(file->SaveSetup(false, path));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ((std::vector<std::pair<std::string, bool>>{{"Save Setup:", false}}), host.errorChecks);

  host.errorChecks.clear();
  EXPECT_FALSE(file->LoadSetup(false, path));
  EXPECT_EQ((std::vector<std::pair<std::string, bool>>{{"", true}}), host.errorChecks);
  ASSERT_EQ(1u, host.reports.size());
  EXPECT_EQ("File.LoadSetup()", host.reports[0].location);
  EXPECT_TRUE(answerer->files.empty());
}

TEST_F(SetupFileTest, ASetupSavedAndThenLoadedFromAReadOnlyFileReachesTheInstrument) {
  SimLoopbackInstrument sim("81470A");
  Connect(sim.Address());
  const std::string path = PathOf("bench.wfg");
  ASSERT_TRUE(file->SaveSetup(false, path));
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_NE(std::string::npos, ReadBytes(path).find("Created by the Velorin Ferrowave Arb Application"));
  EXPECT_EQ((std::vector<int>{11, 0}), host.pointers);

  // Chosen in the dialog and not writable by the user: read all the same.
  ASSERT_EQ(0, chmod(path.c_str(), 0444));
  // Forgets what connecting and saving sent, so that the first message received below belongs to
  // the load.
  sim.Device().ClearReceived();
  answerer->ThenChooseFile(path);
  EXPECT_TRUE(file->LoadSetup(true, "Settings"));
  ASSERT_EQ(1u, answerer->files.size());
  EXPECT_EQ("Load 81470 Waveform Generator Setup File", answerer->files[0].title);
  const std::vector<std::string> received = sim.Received(2);
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ("*CLS;*RST", received[0]);
  EXPECT_EQ(std::vector<double>{2000}, host.waits);  // over LAN the serial pause is not taken
  EXPECT_TRUE(host.reports.empty());
}

// A simulated 81470A on a pseudo-terminal: the instrument on a serial line.
class SerialGenerator {
 public:
  SerialGenerator() {
    vlr::isim::ServedInstrument served;
    served.model = "81470A";
    served.serial = true;
    served.device = vlr::isim::CreateModel("81470A", {});
    // The pointer is taken before the instrument is moved into the list. The move hands over
    // ownership but leaves the device where it is, so the pointer stays good while the server
    // keeps it.
    device_ = served.device.get();
    std::vector<vlr::isim::ServedInstrument> list;
    list.push_back(std::move(served));
    std::vector<std::string> resources;
    std::string error;
    EXPECT_TRUE(server_.Open(std::move(list), resources, error)) << error;
    if (!resources.empty()) address_ = resources.front();
    device_->SetRecording(true);
    EXPECT_EQ(::pipe(stop_), 0);
    // Started last, because the thread uses the opened server and the read end of the pipe at
    // once.
    thread_ = std::thread([this] { server_.Run(stop_[0]); });
  }
  ~SerialGenerator() {
    (void)!::write(stop_[1], "x", 1);
    // The byte written to the pipe tells Run to return. The join must come before the descriptors
    // are closed, or the thread could still be waiting on one of them.
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  const std::string& Address() const { return address_; }
  vlr::isim::Device& Device() { return *device_; }

 private:
  vlr::isim::SimServer server_{std::chrono::milliseconds(2000)};
  vlr::isim::Device* device_ = nullptr;
  std::string address_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

TEST_F(SetupFileTest, OverASerialLineTheGeneratorIsPutInRemoteAndGivenTimeTwice) {
  SerialGenerator sim;
  Connect("ASRL" + sim.Address() + "::INSTR");
  const std::string path = PathOf("serial.wfg");
  ASSERT_TRUE(file->SaveSetup(false, path));

  sim.Device().ClearReceived();
  ASSERT_TRUE(file->LoadSetup(false, path));
  // The last write may still be on its way when the command returns.
  std::vector<std::string> received = sim.Device().Received();
  // Polls until three messages have arrived, and gives up after five seconds so that a lost
  // message fails the check below and does not hang the test.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       received.size() < 3 && std::chrono::steady_clock::now() < until; received = sim.Device().Received())
    std::this_thread::yield();
  ASSERT_GE(received.size(), 3u);
  // Only the start of each message is compared, 12 characters here, so what follows the command
  // does not matter. The order does: remote first, then the reset, then the stored setup, which
  // the reset would otherwise wipe out.
  EXPECT_EQ(":SYST:REMote", received[0].substr(0, 12));
  EXPECT_EQ("*CLS;*RST", received[1].substr(0, 9));
  EXPECT_EQ(":FUNC:SHAP SIN;", received[2].substr(0, 15));  // the stored setup
  // The two pauses of 2000 ms that make a serial load take four seconds.
  EXPECT_EQ((std::vector<double>{2000, 2000}), host.waits);
  EXPECT_TRUE(host.reports.empty());
}

}  // namespace

// The control's modal dialogs answered through the modal seam: the about box with its language
// list, the setup dialog with its remembered folder and free default name, and ShowSetups
// saving and loading a generator's setup.
#include <QTest>
#include <QKeyEvent>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app_settings.h"
#include "codepage.h"
#include "registry.h"
#include "runtime.h"
#include "control_fixture.h"
#include "form.h"
#include "instrument_sim/generator_model.h"
#include "instrument_sim/gpib_instrument.h"
#include "standard_controls.h"

namespace fs = std::filesystem;
using vlr::forms::Form;
using vlr::forms::FormRequest;

namespace {

// The request must be of the Form kind, since the cast itself checks nothing. EXPECT_EQ is used
// because the ASSERT macros work only in functions that return void.
Form& FormOf(vlr::win::ModalRequest& r) {
  EXPECT_EQ(r.kind, vlr::win::ModalKind::Form);
  return static_cast<FormRequest&>(r).form;
}
// A control of another type makes the reference cast throw std::bad_cast, so a wrong name or type
// cannot go on unnoticed.
template <class C>
C& Control(Form& form, const char* name) {
  return dynamic_cast<C&>(form.Controls()(name));
}
// The click is delivered before the call returns, so its handler has already run and the form's
// state can be checked on the next line.
void ClickOn(Form& form, const char* name) { QTest::mouseClick(form.Controls()(name).widget(), Qt::LeftButton); }

// Each test queues its answers with Then in the order in which the dialogs will appear, then calls
// the control. The answers run inside that call, while the dialog is open.
class DialogTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // The process id keeps test processes that run at the same time apart. An old folder with the
    // same id is removed first, so the free-name tests start from an empty one.
    folder_ = fs::temp_directory_path() / ("genctl_setups_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  // The control is taken down before its folder. Owner rights are then put back on every entry,
  // because one test leaves a read-only file behind.
  void TearDown() override {
    ControlTest::TearDown();
    for (auto& entry : fs::recursive_directory_iterator(folder_))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
  }
  // Ends in a slash, so tests can append a file name directly, and the remembered folder is stored
  // in the same form.
  std::string Folder() const { return folder_.string() + "/"; }
  static void Remember(const std::string& folder) {
    SaveSetting(u"Velorin\\Ferrowave\\Arb Control", u"Properties", u"Setup FilePath", from_utf8(folder));
  }
  static std::string Remembered() {
    return to_utf8(GetSetting(u"Velorin\\Ferrowave\\Arb Control", u"Properties", u"Setup FilePath", u"<none>"));
  }
  void Touch(const std::string& name) { std::ofstream(folder_ / name) << "x"; }

  fs::path folder_;
};

TEST_F(DialogTest, TheAboutBoxWithOnlyTheBuiltInLanguageChangesNothing) {
  Create();
  // Runs while ShowAboutBox is waiting for its answer. Clicking OK closes the form itself, and the
  // returned IDOK ends the modal request.
  answerer_->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& about = FormOf(r);
    EXPECT_EQ(about.Caption(), "Velorin Technologies Waveform Generator Control");
    EXPECT_EQ(Control<vlr::forms::Label>(about, "lblTitle").Caption(), "Control for Waveform Generator");
    EXPECT_EQ(Control<vlr::forms::Label>(about, "lblVersion").Caption(), "Version 1.0.0");
    EXPECT_EQ(Control<vlr::forms::Label>(about, "lblLanguage").Caption(), "Language:");
    auto& languages = Control<vlr::forms::ComboBox>(about, "cmbLanguages");
    EXPECT_EQ(languages.ListCount(), 1);
    EXPECT_EQ(languages.Text(), "English");
    ClickOn(about, "cmdOK");
    EXPECT_FALSE(about.Visible());
    return IDOK;
  });
  ASSERT_EQ(ctl_->ShowAboutBox(), S_OK);
  // OK with the current language still selected is no switch, so no change is announced.
  EXPECT_TRUE(Changes().empty());
}

TEST_F(DialogTest, ChoosingAnotherLanguageInTheAboutBoxSwitchesTheControl) {
  Register("vlr_locale_fixture.so");
  Create();
  answerer_->Then([this](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& about = FormOf(r);
    auto& languages = Control<vlr::forms::ComboBox>(about, "cmbLanguages");
    std::vector<std::string> listed;
    for (int i = 0; i < languages.ListCount(); ++i) listed.push_back(languages.List(i));
    // The language whose font is installed nowhere is left out; the built-in one comes last.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "Deutsch"), 0);
    EXPECT_EQ(listed.back(), "English");
    const auto tw = std::find(listed.begin(), listed.end(), "中文(台灣)");
    EXPECT_NE(tw, listed.end());
    // The position depends on which languages are registered, so the index is worked out from the
    // list and not written as a number.
    languages.SetListIndex(static_cast<int>(tw - listed.begin()));
    // The language lacks the box's texts: its report is answered too.
    answerer_->ThenButton(IDOK);
    // The report comes up while this click is being handled, which is why its answer had to be
    // queued beforehand.
    ClickOn(about, "cmdOK");
    EXPECT_FALSE(about.Visible());
    return IDOK;
  });
  ASSERT_EQ(ctl_->ShowAboutBox(), S_OK);
  LONG code = 0;
  ASSERT_EQ(ctl_->get_CountryCode(&code), S_OK);
  EXPECT_EQ(code, 886);
  EXPECT_EQ(Changes(), std::vector<DISPID>{0});
}

// The registry names a program the user may not even know of: it is never started, and
// neither is any document through the desktop. Only a known system-information program is.
TEST_F(DialogTest, SystemInfoStartsOnlyAKnownProgram) {
  // A real, executable script, so that it stays out of the runs because of the control's choice
  // and not because the file could not be started.
  const fs::path named = fs::temp_directory_path() / ("sysinfo_named_" + std::to_string(getpid()) + ".sh");
  std::ofstream(named) << "#!/bin/sh\n";
  fs::permissions(named, fs::perms::owner_all);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", 0, nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string path = from_utf8(named.string());
  // The size of a REG_SZ value is in bytes and counts the terminating null, hence the + 1 and the
  // factor of two.
  ASSERT_EQ(RegSetValueEx(key, u"PATH", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                          static_cast<DWORD>((path.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
  std::vector<std::vector<std::string>> runs;
  std::vector<std::string> opened;
  // Records the address and reports success through the comma operator. The list has to stay
  // empty.
  auto old_opener = vlr::forms::SetUrlOpener([&](const std::string& url) { return opened.push_back(url), true; });
  // Only hardinfo is reported as started. The failure of hardinfo2 before it makes the control go
  // on to its next candidate.
  auto old_runner = vlr::forms::SetProgramRunner([&](const std::vector<std::string>& argv) {
    runs.push_back(argv);
    return argv == std::vector<std::string>{"/usr/bin/hardinfo"};
  });
  Create();
  answerer_->Then([this](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& about = FormOf(r);
    ClickOn(about, "cmdSysInfo");
    ClickOn(about, "cmdOK");
    return IDOK;
  });
  ASSERT_EQ(ctl_->ShowAboutBox(), S_OK);
  // The opener and the runner are global and hold references to local vectors, so the old ones go
  // back before the test ends.
  vlr::forms::SetUrlOpener(old_opener);
  vlr::forms::SetProgramRunner(old_runner);
  fs::remove(named);
  EXPECT_TRUE(opened.empty());
  // Candidates are tried in a fixed order until one starts, each without arguments. The script
  // named in the registry appears nowhere in the list.
  EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{"/usr/bin/hardinfo2"}, {"/usr/bin/hardinfo"}}));
}

TEST_F(DialogTest, SystemInfoWithoutTheProgramSaysItIsUnavailable) {
  auto old_runner = vlr::forms::SetProgramRunner([](const std::vector<std::string>&) { return false; });
  Create();
  answerer_->Then([this](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& about = FormOf(r);
    std::string box;
    // Queued from inside the about box's own answer: the message box is nested, shown while the
    // about box is still open.
    ExpectBox(&box);
    ClickOn(about, "cmdSysInfo");
    EXPECT_EQ(box, "System Information Is Unavailable At This Time");
    // The failed start leaves the about box usable, so it is still closed with OK.
    ClickOn(about, "cmdOK");
    return IDOK;
  });
  ASSERT_EQ(ctl_->ShowAboutBox(), S_OK);
  vlr::forms::SetProgramRunner(old_runner);
}

TEST_F(DialogTest, SaveProposesTheFirstFreeNameInTheRememberedFolder) {
  // ArbSettings.wfg and ArbSettings1.wfg are taken and the hidden file is passed over, so the
  // first free name is ArbSettings2.wfg.
  Touch("ArbSettings.wfg");
  Touch("ArbSettings1.wfg");
  Touch(".ArbSettings2.wfg");  // hidden files do not count
  Remember(Folder());
  Create();
  answerer_->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& dialog = FormOf(r);
    EXPECT_TRUE(Control<vlr::forms::OptionButton>(dialog, "optSave").Value());
    EXPECT_EQ(Control<vlr::forms::OptionButton>(dialog, "optSave").Caption(), "Save settings to file");
    ClickOn(dialog, "cmdOK");
    return IDOK;
  });
  // The second request of the same ShowSetups call: OK in the setup dialog leads on to the file
  // dialog.
  answerer_->Then([this](vlr::win::ModalRequest& r) -> LONG_PTR {
    EXPECT_EQ(r.kind, vlr::win::ModalKind::FileSave);
    auto& file = static_cast<vlr::forms::FileDialogRequest&>(r);
    EXPECT_EQ(file.initial_file, Folder() + "ArbSettings2.wfg");
    // The three flags are 2, 4 and 8, so a masked value of 14 means that all of them are set.
    // Other flags are not checked.
    EXPECT_EQ(file.flags & (OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR), 14u);
    EXPECT_EQ(file.filters.size(), 2u);
    return IDCANCEL;
  });
  ASSERT_EQ(ctl_->ShowSetups(), S_OK);  // cancelled: nothing to save
  EXPECT_EQ(Remembered(), Folder());
}

TEST_F(DialogTest, AReadOnlyFileIsRefusedForSavingAndAFolderThatIsGoneGivesTheRoot) {
  const std::string locked = Folder() + "Locked.wfg";
  Touch("Locked.wfg");
  ::chmod(locked.c_str(), 0444);
  // This subfolder is never created. The proposal then falls back to the root, as the first save
  // dialog below shows.
  Remember(Folder() + "gone/");
  Create();
  // Five answers follow, in the order of one ShowSetups call: setup dialog, save dialog, overwrite
  // question, read-only report, save dialog again.
  answerer_->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    ClickOn(FormOf(r), "cmdOK");
    return IDOK;
  });
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& file = static_cast<vlr::forms::FileDialogRequest&>(r);
    EXPECT_EQ(file.initial_file, "/ArbSettings.wfg");
    // An answer passes the chosen file back by writing it into the request before it returns IDOK.
    file.file = locked;
    return IDOK;
  });
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    // The save dialog's own question about an existing file.
    EXPECT_EQ(r.kind, vlr::win::ModalKind::MessageBox);
    // Agreeing to overwrite does not settle it: the control then makes its own check for a
    // read-only file.
    return IDYES;
  });
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    EXPECT_EQ(r.kind, vlr::win::ModalKind::MessageBox);
    auto& box = static_cast<vlr::win::MessageBoxRequest&>(r);
    EXPECT_EQ(box.text, "File has Read Only Attributes!  Select another file.");
    EXPECT_EQ(box.caption, locked);
    return IDOK;
  });
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    // Asked again, now in the read-only file's folder.
    auto& file = static_cast<vlr::forms::FileDialogRequest&>(r);
    // The folder of the refused file replaces the one that is gone. It holds only Locked.wfg, so
    // the plain default name is free there.
    EXPECT_EQ(file.initial_file, Folder() + "ArbSettings.wfg");
    // Cancelling is what ends the round of questions.
    return IDCANCEL;
  });
  ASSERT_EQ(ctl_->ShowSetups(), S_OK);
}

TEST_F(DialogTest, CloseKeepsTheChoiceOfLoadingForTheNextUseAndNothingRunsInTheDesigner) {
  Create();
  answerer_->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& dialog = FormOf(r);
    // Changes the option and then leaves with Close, so no file dialog follows and only the choice
    // is carried over.
    Control<vlr::forms::OptionButton>(dialog, "optLoad").SetValue(true);
    ClickOn(dialog, "cmdClose");
    return IDOK;
  });
  answerer_->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& dialog = FormOf(r);
    EXPECT_TRUE(Control<vlr::forms::OptionButton>(dialog, "optLoad").Value());
    ClickOn(dialog, "cmdCancel");
    return IDOK;
  });
  ASSERT_EQ(ctl_->ShowSetups(), S_OK);
  ASSERT_EQ(ctl_->ShowSetups(), S_OK);
  ASSERT_EQ(container_->Host().SetUserMode(false), S_OK);
  // Both queued answers are used up by now, so a dialog shown here would find none.
  ASSERT_EQ(ctl_->ShowSetups(), S_OK);  // no request at all in the designer
}

TEST_F(DialogTest, ShowSetupsSavesTheGeneratorsSetupAndLoadsItBack) {
  vlr::isim::GeneratorModel::Options options;
  auto model = std::make_shared<vlr::isim::GeneratorModel>(options);
  // Attached under 15, the number that Address(15) uses for the connection below.
  ASSERT_TRUE(bus::Attach(0, 15, 0, std::make_shared<vlr::isim::GpibInstrument>(model)));
  Remember(Folder());
  Create();
  Connect(Address(15));
  ASSERT_TRUE(Connected());
  const std::string path = Folder() + "Bench.wfg";
  answerer_->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    ClickOn(FormOf(r), "cmdOK");
    return IDOK;
  });
  answerer_->ThenChooseFile(path);
  ASSERT_EQ(ctl_->ShowSetups(), S_OK);
  ASSERT_TRUE(fs::exists(path));
  std::ifstream in(path);
  // Stream buffer iterators keep white space and line ends as they are. The extra parentheses
  // around the first argument stop the line from being read as a function declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Waveform Generator Setup file"), std::string::npos) << text;

  answerer_->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& dialog = FormOf(r);
    Control<vlr::forms::OptionButton>(dialog, "optLoad").SetValue(true);
    ClickOn(dialog, "cmdOK");
    return IDOK;
  });
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    EXPECT_EQ(r.kind, vlr::win::ModalKind::FileOpen);
    auto& file = static_cast<vlr::forms::FileDialogRequest&>(r);
    // The open dialog is given the remembered folder alone, while the save dialog gets a full path
    // with a proposed name.
    EXPECT_EQ(file.initial_dir, Folder());
    file.file = path;
    return IDOK;
  });
  ASSERT_EQ(ctl_->ShowSetups(), S_OK);
  ASSERT_EQ(ctl_->CloseConnection(), S_OK);
}

TEST_F(DialogTest, ASetupThatCannotBeSavedIsReportedAndTheDialogKeepsItsChoice) {
  Create();  // not connected: the generator cannot read the learn string
  answerer_->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    ClickOn(FormOf(r), "cmdOK");
    return IDOK;
  });
  answerer_->ThenChooseFile(Folder() + "Never.wfg");
  std::string box;
  ExpectBox(&box);
  // The failure to save is reported only by the box: the call itself returns S_OK.
  ASSERT_EQ(ctl_->ShowSetups(), S_OK);
  // rfind with position 0 tests how the text begins. The message comes first, then the details,
  // and what follows them is left open.
  EXPECT_EQ(box.rfind("No Connection has been established.\r\n\r\n\r\n\r\nError in ShowSetup\r\n", 0), 0u) << box;
  EXPECT_FALSE(fs::exists(Folder() + "Never.wfg"));

  // Closed by its close box the next time, the dialog's earlier OK is not acted on again: no
  // second attempt, no second report.
  bool closed = false;
  answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    // Unloading with this reason stands for the user's click on the close box, which presses none
    // of the dialog's buttons.
    FormOf(r).Unload(vlr::forms::vbFormControlMenu);
    closed = true;
    return IDOK;
  });
  ASSERT_EQ(ctl_->ShowSetups(), S_OK);  // a second report would find no answer scripted
  // ShowSetups returns S_OK even when it shows nothing, so the flag is needed to prove that the
  // dialog came up.
  EXPECT_TRUE(closed);
  EXPECT_FALSE(fs::exists(Folder() + "Never.wfg"));
}

}  // namespace

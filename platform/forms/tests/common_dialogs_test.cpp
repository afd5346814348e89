/*
 * Runs the open, save, print, page setup and colour dialogs with no person present, and checks
 * what they hand back. A test queues answers on a ScriptedDialogAnswerer, which a
 * ScopedModalAnswerer puts in place, then calls the Win32-style function and inspects the filled
 * struct, the error code and the requests the answerer recorded. The answers must be queued before
 * the call, because a dialog that finds none ends the process. Two tests need no dialog at all and
 * check the helpers that convert filter strings.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "forms.h"

namespace fs = std::filesystem;
using namespace vlr::forms;

namespace {

// Name and pattern strings alternate, each ended by a NUL. The literal's own terminator follows
// the last written one, and that double NUL ends the list.
constexpr char kFilter[] = "Waveform (*.wvf)\0*.wvf\0CSV (*.csv)\0*.csv;*.txt\0All Files (*.*)\0*.*\0";

// Gives each test a private folder holding one existing file, a.wvf, and an answerer already in
// place. The buffers live in the fixture because the struct from Ofn only points at them.
class FileDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("forms_dlg_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "a.wvf") << "x";
    answerer_ = std::make_shared<ScriptedDialogAnswerer>();
    scope_ = std::make_unique<vlr::win::ScopedModalAnswerer>(answerer_);
  }
  void TearDown() override {
    scope_.reset();
    fs::remove_all(dir_);
  }
  // The result points into file_, title_ and init_, so it is valid only while the fixture lives.
  // Nothing resets file_ between calls: in a loop, the text left by one call is the initial name
  // of the next.
  OPENFILENAMEA Ofn(DWORD flags, const char* def_ext = nullptr) {
    OPENFILENAMEA o{};
    o.lStructSize = sizeof o;
    o.lpstrFilter = kFilter;
    o.nFilterIndex = 1;
    o.lpstrFile = file_;
    o.nMaxFile = sizeof file_;
    o.lpstrFileTitle = title_;
    o.nMaxFileTitle = sizeof title_;
    o.lpstrInitialDir = init_.c_str();
    o.lpstrDefExt = def_ext;
    // Keeps a chosen file from moving the process's current folder, which would carry over into
    // later tests.
    o.Flags = flags | OFN_NOCHANGEDIR;
    return o;
  }
  std::string P(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
  // The parent of dir_, not dir_ itself, so a test that answers with a relative name has to set
  // lpstrInitialDir.
  std::string init_ = fs::temp_directory_path().string();
  char file_[260] = "start.wvf";
  char title_[64] = {};
  std::shared_ptr<ScriptedDialogAnswerer> answerer_;
  std::unique_ptr<vlr::win::ScopedModalAnswerer> scope_;
};

TEST_F(FileDialogs, RequestCarriesTheFilterPairsAndTheAnswerComesBack) {
  // The second argument is the filter the user picks, counted from 1. Ofn starts at 1, so reading
  // back 3 shows the choice was returned.
  answerer_->ThenChooseFile(P("a.wvf"), 3);
  OPENFILENAMEA o = Ofn(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
  ASSERT_TRUE(GetOpenFileNameA(&o));
  ASSERT_EQ(answerer_->files.size(), 1u);
  const auto& r = answerer_->files[0];
  using F = std::pair<std::string, std::string>;
  EXPECT_EQ(r.filters, (std::vector<F>{{"Waveform (*.wvf)", "*.wvf"}, {"CSV (*.csv)", "*.csv;*.txt"},
                                        {"All Files (*.*)", "*.*"}}));
  EXPECT_EQ(r.initial_file, "start.wvf");
  EXPECT_EQ(r.initial_dir, init_);
  EXPECT_EQ(r.kind, kOpenFileDialog);
  const std::string path = P("a.wvf");
  EXPECT_STREQ(o.lpstrFile, path.c_str());
  EXPECT_STREQ(o.lpstrFileTitle, "a.wvf");
  // Both offsets count from the start of the full path: "a.wvf" is its last 5 characters, and
  // "wvf", after the dot, its last 3.
  EXPECT_EQ(o.nFileOffset, path.size() - 5);
  EXPECT_EQ(o.nFileExtension, path.size() - 3);
  EXPECT_EQ(o.nFilterIndex, 3u);
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

// A non-empty filter ends in two NULs, whereas an empty one gives a single NUL. The s suffix on
// the expected strings matters: built from a plain literal, they would stop at the first NUL.
TEST(FilterForDialogTest, BarsBecomeNulsWithTheEndMarked) {
  using namespace std::string_literals;
  struct Case {
    const char* bars;
    std::string expect;
  } cases[] = {
      {"Ferrowave Arb (*.wfg)|*.wfg", "Ferrowave Arb (*.wfg)\0*.wfg\0\0"s},
      {"A (*.a)|*.a|All Files (*.*)|*.*", "A (*.a)\0*.a\0All Files (*.*)\0*.*\0\0"s},
      {"", "\0"s},
  };
  for (const auto& c : cases) EXPECT_EQ(FilterForDialog(c.bars), c.expect) << c.bars;
}

// Patterns already named in the description are not repeated, whether separated there by
// semicolons or commas, and come out separated by spaces. A description without them gets them
// appended.
TEST(FilterForDialogTest, TheDesktopDialogShowsEachEntrysPatternsOnce) {
  struct Case {
    const char* description;
    const char* patterns;
    const char* expect;
  } cases[] = {
      {"All Files (*.*)", "*.*", "All Files (*.*)"},
      {"Waveforms (*.wvf;*.txt)", "*.wvf;*.txt", "Waveforms (*.wvf *.txt)"},
      {"Waveforms (*.wvf, *.txt)", "*.wvf;*.txt", "Waveforms (*.wvf *.txt)"},
      {"Waveform Files", "*.wvf", "Waveform Files (*.wvf)"},
      // Other patterns in the description than the entry's: the entry's filter.
      {"Old (*.arb)", "*.wfg", "Old (*.arb) (*.wfg)"},
  };
  for (const auto& c : cases) EXPECT_EQ(DesktopNameFilter(c.description, c.patterns), c.expect) << c.description;
}

// A cancel and a failure both return FALSE; only the extended error tells them apart, being 0 for
// a cancel.
TEST_F(FileDialogs, CancelAndFailuresAreTold) {
  struct Case {
    const char* what;
    DWORD struct_size;
    DWORD max_file;
    bool cancel;
    DWORD error;
  } cases[] = {
      {"cancel", sizeof(OPENFILENAMEA), 260, true, 0},
      {"wrong size", 76, 260, false, CDERR_STRUCTSIZE},
      {"buffer too small", sizeof(OPENFILENAMEA), 8, false, FNERR_BUFFERTOOSMALL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The wrong size case queues nothing, since that call must fail before any dialog is shown.
    // The pending() check below confirms that queued answers were used up.
    if (c.cancel) answerer_->ThenCancel();
    else if (c.struct_size == sizeof(OPENFILENAMEA)) answerer_->ThenChooseFile(P("a.wvf"));
    OPENFILENAMEA o = Ofn(OFN_FILEMUSTEXIST);
    o.lStructSize = c.struct_size;
    o.nMaxFile = c.max_file;
    EXPECT_FALSE(GetOpenFileNameA(&o));
    EXPECT_EQ(CommDlgExtendedError(), c.error);
    // When the buffer is too small, its first two bytes receive the length needed, counting the
    // terminating NUL. Only the declared size is 8 here; file_ itself keeps its 260 bytes.
    if (c.error == FNERR_BUFFERTOOSMALL) {
      WORD need;
      std::memcpy(&need, file_, sizeof need);
      EXPECT_EQ(need, P("a.wvf").size() + 1);
    }
    EXPECT_EQ(answerer_->pending(), 0u);
  }
}

// The dialog stays open after a refused name, as the platform's does: a warning, then the
// next answer.
TEST_F(FileDialogs, RefusedNamesWarnAndAskAgain) {
  struct Case {
    const char* what;
    bool save;
    DWORD flags;
    const char* first;
    int button;  // the answer to the warning
    const char* second;
    const char* expect_text;  // part of the warning
  } cases[] = {
      {"open: file must exist", false, OFN_FILEMUSTEXIST, "missing.wvf", IDOK, "a.wvf", "File not found."},
      {"open: path must exist", false, OFN_PATHMUSTEXIST, "nofolder/x.wvf", IDOK, "new.wvf",
       "Path does not exist."},
      {"save: replace refused", true, OFN_OVERWRITEPROMPT, "a.wvf", IDNO, "b.wvf", "already exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new answerer for each case lets the counts below cover that case alone: one warning and
    // two file dialogs.
    answerer_ = std::make_shared<ScriptedDialogAnswerer>();
    vlr::win::ScopedModalAnswerer scope(answerer_);
    // Answers are taken in the order queued: the refused name, the button on the warning, then the
    // accepted name. The second name must pass the case's own check; new.wvf does not exist, but
    // its folder does, which is all OFN_PATHMUSTEXIST asks.
    answerer_->ThenChooseFile(P(c.first));
    answerer_->ThenButton(c.button);
    answerer_->ThenChooseFile(P(c.second));
    OPENFILENAMEA o = Ofn(c.flags);
    ASSERT_TRUE(c.save ? GetSaveFileNameA(&o) : GetOpenFileNameA(&o));
    EXPECT_EQ(std::string(o.lpstrFile), P(c.second));
    ASSERT_EQ(answerer_->boxes.size(), 1u);
    EXPECT_NE(answerer_->boxes[0].text.find(c.expect_text), std::string::npos) << answerer_->boxes[0].text;
    EXPECT_EQ(answerer_->files.size(), 2u);
  }
}

// The default extension is added only to a name that has none. OFN_EXTENSIONDIFFERENT reports a
// typed extension unlike the default, ignoring case, and stays clear when no default is given.
TEST_F(FileDialogs, SaveAddsTheDefaultExtensionAndReplaceAcceptedKeepsTheName) {
  struct Case {
    const char* typed;
    const char* def_ext;
    const char* expect;
    bool different;
  } cases[] = {
      {"new", "wvf", "new.wvf", false},
      {"new.csv", "wvf", "new.csv", true},
      {"new.WVF", "wvf", "new.WVF", false},
      {"new", nullptr, "new", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    answerer_->ThenChooseFile(c.typed);  // relative: in the initial folder
    // No replace warning is queued, because these names do not exist: the dialog returns a name
    // and creates no file, so "new" is still free in the last case.
    OPENFILENAMEA o = Ofn(OFN_OVERWRITEPROMPT, c.def_ext);
    o.lpstrInitialDir = dir_.c_str();
    ASSERT_TRUE(GetSaveFileNameA(&o));
    EXPECT_EQ(std::string(o.lpstrFile), P(c.expect));
    EXPECT_EQ((o.Flags & OFN_EXTENSIONDIFFERENT) != 0, c.different);
  }
  // a.wvf does exist, so this save raises the warning, and IDYES returns the name without asking
  // for another.
  answerer_->ThenChooseFile(P("a.wvf"));
  answerer_->ThenButton(IDYES);
  OPENFILENAMEA o = Ofn(OFN_OVERWRITEPROMPT);
  EXPECT_TRUE(GetSaveFileNameA(&o));
  EXPECT_EQ(std::string(o.lpstrFile), P("a.wvf"));
}

TEST_F(FileDialogs, CurrentFolderFollowsTheChoiceUnlessNoChangeDir) {
  const fs::path before = fs::current_path();
  // The order matters: once the false pass has moved the current folder to dir_, a later pass with
  // keep set would find it there and fail.
  for (bool keep : {true, false}) {
    answerer_->ThenChooseFile(P("a.wvf"));
    OPENFILENAMEA o = Ofn(0);
    // Replaces the flags outright, because Ofn adds OFN_NOCHANGEDIR to whatever it is given.
    o.Flags = keep ? OFN_NOCHANGEDIR : 0;
    ASSERT_TRUE(GetOpenFileNameA(&o));
    EXPECT_EQ(fs::current_path() == dir_, !keep);
  }
  // Must come before TearDown deletes dir_, or the process would be left in a folder that no
  // longer exists.
  fs::current_path(before);
}

// Each statement runs in a child process, so the abort does not end the test run. The text is
// matched against the child's error output: the first has an answerer with an empty queue, the
// second no answerer at all.
TEST(DialogSeam, AnUnansweredDialogStopsTheTestAtOnce) {
  EXPECT_DEATH(
      {
        auto answerer = std::make_shared<ScriptedDialogAnswerer>();
        vlr::win::ScopedModalAnswerer scope(answerer);
        char file[260] = "";
        OPENFILENAMEA o{};
        o.lStructSize = sizeof o;
        o.lpstrFile = file;
        o.nMaxFile = sizeof file;
        GetOpenFileNameA(&o);
      },
      "Open dialog was not answered");
  EXPECT_DEATH(
      {
        vlr::win::ScopedModalAnswerer none(nullptr);
        COLORREF custom[16] = {};
        CHOOSECOLORA cc{};
        cc.lStructSize = sizeof cc;
        cc.lpCustColors = custom;
        ChooseColorA(&cc);
      },
      "Color dialog was not answered: no answerer");
}

// Replaces the machine's printers with two known ones, so results do not depend on the host. The
// first listed serves as the default. TearDown restores the system list for later tests.
class PrintDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInstalledPrinters({{"Office Laser", "laser-drv", "lpt1", DMORIENT_PORTRAIT, DMPAPER_LETTER, 1, 0},
                          {"Lab Inkjet", "ink-drv", "usb2", DMORIENT_PORTRAIT, DMPAPER_A4, 1, 0}});
    answerer_ = std::make_shared<ScriptedDialogAnswerer>();
    scope_ = std::make_unique<vlr::win::ScopedModalAnswerer>(answerer_);
  }
  void TearDown() override {
    scope_.reset();
    UseSystemPrinters();
  }
  std::shared_ptr<ScriptedDialogAnswerer> answerer_;
  std::unique_ptr<vlr::win::ScopedModalAnswerer> scope_;
};

PrinterFacts Only(const char* device) {
  PrinterFacts f;
  f.device = device;
  return f;
}

// DEVNAMES offsets count from the start of the block. The copy stays valid after the block is
// unlocked.
std::string Name(const char* base, WORD off) { return std::string(base + off); }

TEST_F(PrintDialogs, SeedFromBlocksAndChoiceWrittenBack) {
  // A seed as a caller fills it: the device mode's fields name what it gives.
  HGLOBAL mode = GlobalAlloc(GHND, 122);
  auto* dm = static_cast<DEVMODEA*>(GlobalLock(mode));
  std::strcpy(reinterpret_cast<char*>(dm->dmDeviceName), "Office Laser");
  dm->dmSize = 122;
  dm->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DUPLEX;
  dm->dmOrientation = DMORIENT_LANDSCAPE;
  dm->dmPaperSize = DMPAPER_LEGAL;
  dm->dmCopies = 3;
  GlobalUnlock(mode);
  // Changes only the device and the copies, so landscape and legal paper in the result must have
  // come from the seed.
  answerer_->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& p = static_cast<PrintDialogRequest&>(r);
    p.printer.device = "Lab Inkjet";
    p.printer.copies = 2;
    return IDOK;
  });
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  pd.hDevMode = mode;
  pd.Flags = PD_PRINTSETUP | PD_RETURNIC | PD_NOSELECTION | PD_NONETWORKBUTTON;
  ASSERT_TRUE(PrintDlgA(&pd));
  ASSERT_EQ(answerer_->prints.size(), 1u);
  const auto& seen = answerer_->prints[0];
  EXPECT_EQ(seen.printers, (std::vector<std::string>{"Office Laser", "Lab Inkjet"}));
  // The four flags passed in, unchanged: 2097152 + 512 + 64 + 4.
  EXPECT_EQ(seen.flags, 2097732u);
  // Read through pd.hDevMode and not mode, since the call may put a different handle there.
  auto* out = static_cast<const DEVMODEA*>(GlobalLock(pd.hDevMode));
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(out->dmDeviceName), "Lab Inkjet");
  EXPECT_EQ(out->dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(out->dmPaperSize, DMPAPER_LEGAL);
  EXPECT_EQ(out->dmCopies, 2);
  GlobalUnlock(pd.hDevMode);
  auto* names = static_cast<const char*>(GlobalLock(pd.hDevNames));
  DEVNAMES dn;
  std::memcpy(&dn, names, sizeof dn);
  // The strings follow the header of four 2-byte fields, hence 8. "ink-drv" takes 7 characters and
  // a NUL, which puts the device name at 16.
  EXPECT_EQ(dn.wDriverOffset, 8);
  EXPECT_EQ(dn.wDeviceOffset, 8 + std::strlen("ink-drv") + 1);
  EXPECT_EQ(Name(names, dn.wDriverOffset), "ink-drv");
  EXPECT_EQ(Name(names, dn.wDeviceOffset), "Lab Inkjet");
  EXPECT_EQ(Name(names, dn.wOutputOffset), "usb2");
  GlobalUnlock(pd.hDevNames);
  EXPECT_EQ(pd.nCopies, 2);
  // Legal turned on its side: 14 by 8.5 inches.
  ASSERT_NE(pd.hDC, nullptr);
  // Measured against the context's own resolution, so no fixed dpi is assumed. Multiplying before
  // dividing keeps the half inch: at 300 dpi, 300 * 17 / 2 is 2550, while 17 / 2 first would give
  // 2400.
  const int dpi = GetDeviceCaps(pd.hDC, LOGPIXELSX);
  EXPECT_EQ(GetDeviceCaps(pd.hDC, HORZRES), 14 * dpi);
  EXPECT_EQ(GetDeviceCaps(pd.hDC, VERTRES), dpi * 17 / 2);
  DeleteDC(pd.hDC);
  GlobalFree(pd.hDevMode);
  GlobalFree(pd.hDevNames);
}

// PD_RETURNDEFAULT fills both blocks for the default printer without a dialog, and needs both
// handles null on entry. No device context was requested, so hDC stays null.
TEST_F(PrintDialogs, ReturnDefaultAsksNobody) {
  PRINTDLGA pd{};
  pd.lStructSize = sizeof pd;
  pd.Flags = PD_RETURNDEFAULT;
  ASSERT_TRUE(PrintDlgA(&pd));
  EXPECT_TRUE(answerer_->kinds.empty());
  auto* names = static_cast<const char*>(GlobalLock(pd.hDevNames));
  DEVNAMES dn;
  std::memcpy(&dn, names, sizeof dn);
  EXPECT_EQ(Name(names, dn.wDeviceOffset), "Office Laser");
  GlobalUnlock(pd.hDevNames);
  EXPECT_EQ(pd.hDC, nullptr);
  GlobalFree(pd.hDevMode);
  GlobalFree(pd.hDevNames);
}

TEST_F(PrintDialogs, FailuresAndCancel) {
  struct Case {
    const char* what;
    std::vector<PrinterFacts> installed;
    const char* seed_device;
    bool cancel;
    DWORD error;
  } cases[] = {
      {"no printer installed", {}, nullptr, false, PDERR_NODEFAULTPRN},
      {"seeded printer gone", {Only("Office Laser")}, "Old Plotter", false, PDERR_PRINTERNOTFOUND},
      {"cancel", {Only("Office Laser")}, nullptr, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetInstalledPrinters(c.installed);
    // Only the cancel case queues an answer; the other two must fail before a dialog appears.
    if (c.cancel) answerer_->ThenCancel();
    HGLOBAL names = nullptr;
    if (c.seed_device) {
      // The NULs are appended as single characters, because a "\0" literal would add nothing.
      // "drv" and its NUL take 4 bytes after the 8-byte header, so the device starts at 12, and
      // "Old Plotter" puts the port at 12 + 11 + 1 = 24.
      const std::string text = std::string("drv") + '\0' + c.seed_device + '\0' + "port" + '\0';
      names = GlobalAlloc(GHND, 8 + text.size());
      auto* p = static_cast<char*>(GlobalLock(names));
      const DEVNAMES dn{8, 12, static_cast<WORD>(12 + std::strlen(c.seed_device) + 1), 0};
      std::memcpy(p, &dn, sizeof dn);
      std::memcpy(p + 8, text.data(), text.size());
      GlobalUnlock(names);
    }
    PRINTDLGA pd{};
    pd.lStructSize = sizeof pd;
    pd.hDevNames = names;
    EXPECT_FALSE(PrintDlgA(&pd));
    EXPECT_EQ(CommDlgExtendedError(), c.error);
    EXPECT_EQ(answerer_->pending(), 0u);
    if (names) GlobalFree(names);
  }
}

// With no unit flag, sizes are in thousandths of an inch: 8500 is 8.5 inches. With the metric flag
// they are hundredths of a millimetre: 21000 is 210 mm. The margin is one inch in both, 1000 or
// 2540.
TEST_F(PrintDialogs, PageSetupGivesPaperAndMarginsInTheAskedUnits) {
  struct Case {
    DWORD flags;
    SHORT paper;
    POINT size;
    LONG margin;
  } cases[] = {
      {0, DMPAPER_LETTER, {8500, 11000}, 1000},
      {PSD_INHUNDREDTHSOFMILLIMETERS, DMPAPER_A4, {21000, 29700}, 2540},
  };
  for (const auto& c : cases) {
    answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
      static_cast<PrintDialogRequest&>(r).printer.paper_size = c.paper;
      return IDOK;
    });
    PAGESETUPDLGA psd{};
    psd.lStructSize = sizeof psd;
    psd.Flags = c.flags;
    ASSERT_TRUE(PageSetupDlgA(&psd));
    EXPECT_EQ(psd.ptPaperSize.x, c.size.x);
    EXPECT_EQ(psd.ptPaperSize.y, c.size.y);
    EXPECT_EQ(psd.rtMargin.left, c.margin);
    EXPECT_EQ(psd.rtMargin.bottom, c.margin);
    GlobalFree(psd.hDevMode);
    GlobalFree(psd.hDevNames);
  }
}

TEST(ColorDialog, InitialColourShownAndChoiceReturned) {
  auto answerer = std::make_shared<ScriptedDialogAnswerer>();
  vlr::win::ScopedModalAnswerer scope(answerer);
  answerer->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& c = static_cast<ColorDialogRequest&>(r);
    c.custom[5] = RGB(1, 2, 3);
    c.color = RGB(0, 128, 255);
    return IDOK;
  });
  COLORREF custom[16] = {};
  CHOOSECOLORA cc{};
  cc.lStructSize = sizeof cc;
  cc.lpCustColors = custom;
  cc.rgbResult = RGB(9, 8, 7);
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  ASSERT_TRUE(ChooseColorA(&cc));
  EXPECT_EQ(answerer->colors.at(0).flags, CC_RGBINIT | CC_FULLOPEN);
  // A COLORREF holds red in the lowest byte and blue in the third, so RGB(0, 128, 255) reads as
  // 0xFF8000. The custom colour changed in the request is likewise written back to the caller's
  // array.
  EXPECT_EQ(cc.rgbResult, 0xFF8000u);
  EXPECT_EQ(custom[5], 0x030201u);
  answerer->ThenCancel();
  EXPECT_FALSE(ChooseColorA(&cc));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

}  // namespace

// The options dialog and the About box as a user works them: fields typed and left, arrows
// clicked, Apply, OK and Cancel; the language list, the version and the web link.
#include <QDir>
#include <QMdiSubWindow>
#include <QTest>
#include <QToolButton>

#include <array>

#include "app_settings.h"
#include "file_command.h"
#include "help_command.h"
#include "insert_segment.h"
#include "math_command.h"
#include "frm_about.h"
#include "frm_add_waveform.h"
#include "frm_print_preview.h"
#include "frm_properties.h"
#include "frm_thumbnail.h"
#include "view_command.h"
#include "program_fixture.h"
#include "standard_controls.h"

namespace {

using namespace vlr::forms;
using program_test::ProgramTest;

template <class T>
T& Ctl(Form& f, const char* name) {
  return dynamic_cast<T&>(f.Controls()(name));
}
void Press(Form& f, const char* name) { Ctl<CommandButton>(f, name).click(); }
// Focus in the field, its text selected and replaced by the keys typed.
void TypeInto(Form& f, const char* name, const std::string& keys) {
  auto& box = Ctl<TextBox>(f, name);
  box.SetFocus();
  box.SetSelStart(0);
  box.SetSelLength(static_cast<int>(box.Text().size()));
  for (char c : keys) QTest::keyClicks(box.Editor(), QString(QChar(c)));
}
// What leaving a field does: its check runs.
void Leave(Form& f, const char* name) {
  bool cancel = false;
  Ctl<TextBox>(f, name).Validate(cancel);
}
std::string TextOf(Form& f, const char* name) { return Ctl<TextBox>(f, name).Text(); }

void SaveShot(Form& f, const char* file) {
  QDir().mkpath(VLR_APP_ARTEFACTS);
  f.Window()->grab().save(QString(VLR_APP_ARTEFACTS) + "/" + file);
}

// Opens the dialog through the File object, as the menu does, and runs `user` on it.
void Open(program_test::ProgramTest&, std::shared_ptr<ScriptedDialogAnswerer>& answerer,
          std::function<void(Form&)> user) {
  answerer->Then([user](vlr::win::ModalRequest& r) -> LONG_PTR {
    EXPECT_EQ(r.kind, vlr::win::ModalKind::Form);
    user(static_cast<FormRequest&>(r).form);
    return 1;
  });
  TheApplication()->FileCommands()->ShowProperties();
}

class OptionsDialog : public ProgramTest {};

TEST_F(OptionsDialog, PointsAreKeptWithinTheirLimitsAndOKAppliesEveryField) {
  CApplication& app = Start();
  struct Case {
    const char* typed;
    const char* after;
  } cases[] = {{"7", "8"}, {"70000", "65536"}, {"8", "8"}, {"65536", "65536"}, {"1234", "1234"}, {"12a-.4", "124"}};
  Open(*this, answerer_, [&](Form& f) {
    for (const Case& c : cases) {
      TypeInto(f, "txtPoints", c.typed);
      Leave(f, "txtPoints");
      EXPECT_EQ(TextOf(f, "txtPoints"), c.after) << c.typed;
    }
    EXPECT_TRUE(Ctl<CommandButton>(f, "cmdApply").isEnabled());
    Ctl<CheckBox>(f, "chkGridOn").click();
    Ctl<CheckBox>(f, "chkExpandToFit").click();
    TypeInto(f, "txtPoints", "3000");
    SaveShot(f, "options_dialog.png");
    Press(f, "cmdOK");
  });
  EXPECT_EQ(app.DisplayLength, 3000);
  EXPECT_FALSE(app.GridOn);
  EXPECT_TRUE(app.ExpandToFit);
  EXPECT_TRUE(app.SegmentMarks);
  EXPECT_FALSE(PropertiesForm().Changed());
  EXPECT_TRUE(answerer_->boxes.empty());
}

TEST_F(OptionsDialog, SmoothingStepsOddNumbersAndWrapsAtBothEnds) {
  CApplication& app = Start();
  app.Smoothing = 3;
  Open(*this, answerer_, [&](Form& f) {
    auto& updown = Ctl<UpDown>(f, "updSmoothing");
    updown.StepDown();
    EXPECT_EQ(TextOf(f, "txtSmoothing"), "99");
    updown.StepUp();
    EXPECT_EQ(TextOf(f, "txtSmoothing"), "3");
    updown.StepUp();
    updown.StepUp();
    EXPECT_EQ(TextOf(f, "txtSmoothing"), "7");
    // The bits step by one from what the dialog loaded, within 2 to 32.
    auto& bits = Ctl<UpDown>(f, "UpDown1");
    EXPECT_EQ(TextOf(f, "txtQuantBits"), "12");
    bits.StepUp();
    EXPECT_EQ(TextOf(f, "txtQuantBits"), "13");
    for (int i = 0; i < 40; ++i) bits.StepUp();
    EXPECT_EQ(TextOf(f, "txtQuantBits"), "32");
    Press(f, "cmdApply");
    EXPECT_FALSE(Ctl<CommandButton>(f, "cmdApply").isEnabled());
    Press(f, "cmdCancel");
  });
  EXPECT_EQ(app.Smoothing, 7);
  EXPECT_EQ(app.QuantizationBits, 32);
}

TEST_F(OptionsDialog, CancelForgetsTheEditsAndTheNextOpeningShowsTheOptionsInForce) {
  CApplication& app = Start();
  Open(*this, answerer_, [&](Form& f) {
    TypeInto(f, "txtPoints", "500");
    Ctl<CheckBox>(f, "chkConnectDots").click();
    Press(f, "cmdCancel");
  });
  EXPECT_EQ(app.DisplayLength, 16000);
  EXPECT_TRUE(app.ConnectDots);
  Open(*this, answerer_, [&](Form& f) {
    EXPECT_EQ(TextOf(f, "txtPoints"), "16000");
    EXPECT_EQ(Ctl<CheckBox>(f, "chkConnectDots").Value(), vbChecked);
    EXPECT_FALSE(Ctl<CommandButton>(f, "cmdApply").isEnabled());
    Press(f, "cmdOK");
  });
  EXPECT_EQ(app.DisplayLength, 16000);
  EXPECT_TRUE(app.ConnectDots);
}

TEST_F(OptionsDialog, NewDocumentsStartWithTheOptions) {
  CApplication& app = Start();
  Open(*this, answerer_, [&](Form& f) {
    TypeInto(f, "txtPoints", "2000");
    Press(f, "cmdOK");
  });
  app.LoadNewDoc("Second", false);
  VlrPumpMessages();
  LONG shown = 0;
  ASSERT_EQ(Active().View()->get_DisplayNumPoints(&shown), S_OK);
  EXPECT_EQ(shown, 2000);
}

class AboutBox : public ProgramTest {};

TEST_F(AboutBox, ShowsTheVersionAndWithOneLanguageSaysSo) {
  Start();
  answerer_->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    Form& f = static_cast<FormRequest&>(r).form;
    EXPECT_EQ(f.Caption(), std::string("About ") + kAppTitle);
    const std::string version = Ctl<Label>(f, "lblVersion").Caption();
    const AppObject& program = vlr::forms::App();
    EXPECT_EQ(version, "Version: " + std::to_string(program.Major) + "." + std::to_string(program.Minor) + "." +
                           std::to_string(program.Revision));
    EXPECT_EQ(Ctl<Label>(f, "lblLanguage").Caption(), "English Only Version");
    EXPECT_FALSE(Ctl<ComboBox>(f, "cboLanguages").Visible());
    SaveShot(f, "about_box.png");
    Press(f, "cmdOK");
    return 1;
  });
  ASSERT_EQ(App().HelpObject().ShowAbout(), S_OK);
  EXPECT_EQ(App().CountryCode(), 1);
  EXPECT_TRUE(answerer_->boxes.empty());
}

TEST_F(AboutBox, TheLinkOpensOnlyWebAddressesWithNothingAppended) {
  Start();
  std::vector<std::string> opened;
  UrlOpener previous = SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  struct Case {
    const char* stored;  // null: nothing stored, the default
    const char* opened;  // null: refused with the shell's message
  } cases[] = {
      {nullptr, kMakerWebAddress},
      {"http://lab.example/arb?x=1", "http://lab.example/arb?x=1"},
      {"file:///bin/sh", nullptr},
      {"https://a.example/ --new-window", nullptr},
      {"javascript:alert(1)", nullptr},
      {"notepad.exe", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(default)");
    if (c.stored) SaveSetting(u"Velorin", u"Hyperlinks", u"Ferrowave", from_utf8(c.stored));
    opened.clear();
    answerer_->boxes.clear();
    if (!c.opened) answerer_->ThenButton(IDOK);
    AboutForm().OpenLink();
    if (c.opened) {
      EXPECT_EQ(opened, std::vector<std::string>{c.opened});
      EXPECT_TRUE(answerer_->boxes.empty());
    } else {
      EXPECT_TRUE(opened.empty());
      ASSERT_EQ(answerer_->boxes.size(), 1u);
      EXPECT_EQ(answerer_->boxes[0].text, "ShellExecute failed, No Association");
    }
  }
  SetUrlOpener(previous);
  DeleteSetting(u"Velorin", u"Hyperlinks");
}

// A German resource object installed in the program's resources category beside the built-in
// English, as a second language's module installs itself.
class AboutBoxWithTwoLanguages : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (HasFatalFailure()) return;
    HMODULE module = LoadLibraryA(vlr::testing::module_path("vlr_app_language_fixture.so").c_str());
    ASSERT_NE(module, nullptr);
    auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(), S_OK);
    FreeLibrary(module);
  }
  static LONG CurrentCountry() {
    LONG code = 0;
    if (CComPtr<IVlrResource> r = GetCurrentResource()) {
      EXPECT_EQ(r->get_CountryCode(&code), S_OK);
    }
    return code;
  }
};

// German chosen in the box switches the program at once; the next run starts in German, its box
// comes up in German with German selected, and choosing English switches back.
TEST_F(AboutBoxWithTwoLanguages, ListsBothWithTheCurrentOneSelectedAndOKSwitchesTheProgram) {
  struct Run {
    LONG starts;              // the language the run starts in
    const char* caption;      // the box's caption when it loads
    const char* languageTab;  // and its second tab
    int shown;                // the entry selected when it opens
    int chosen;               // the entry the user picks
    LONG country;             // then in force
    const char* fileMenu;     // the main window's File and Help menu titles
    const char* helpMenu;
    const char* aboutAfter;   // the box's caption when it opens again
    // The kept dialogs' captions after the switch: segment, low-pass, math, print, options, resize.
    std::array<const char*, 6> dialogs;
  } runs[] = {
      {1, "About ", "Select Language", 1, 0, 49, "&Datei", "&Hilfe", "Info ",
       {"Segmentparameter", "Tiefpassfilter", "Kurvenrechnung", "Drucken", "Eigenschaften", "Kurvenlänge ändern"}},
      {49, "Info ", "Sprache wählen", 0, 1, 1, "&File", "&Help", "About ",
       {"Segment Parameters", "Low Pass Filter", "Waveform Math", "Print", "Properties", "Resize Waveform"}},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.starts);
    CApplication& app = Start();
    ASSERT_EQ(CurrentCountry(), r.starts);
    answerer_->Then([&](vlr::win::ModalRequest& m) -> LONG_PTR {
      Form& f = static_cast<FormRequest&>(m).form;
      EXPECT_EQ(f.Caption(), r.caption + std::string(kAppTitle));
      EXPECT_EQ(Ctl<TabbedDialog>(f, "AboutTab").TabCaption(1), r.languageTab);
      auto& languages = Ctl<ComboBox>(f, "cboLanguages");
      EXPECT_TRUE(languages.Visible());
      EXPECT_EQ(languages.ListCount(), 2);
      EXPECT_EQ(languages.List(0), "Deutsch");  // the installed objects first, the built-in one last
      EXPECT_EQ(languages.List(1), "English");
      EXPECT_EQ(languages.ListIndex(), r.shown);
      languages.SetListIndex(r.chosen);
      Press(f, "cmdOK");
      return 1;
    });
    ASSERT_EQ(App().HelpObject().ShowAbout(), S_OK);
    EXPECT_EQ(app.CountryCode(), r.country);
    EXPECT_EQ(CurrentCountry(), r.country);
    EXPECT_EQ(Main().Menus("mnuFile").Caption(), r.fileMenu);
    EXPECT_EQ(Main().Menus("mnuHelp").Caption(), r.helpMenu);
    // Every dialog kept between uses speaks the new language at once, loaded hidden where it was
    // not loaded yet.
    Form* dialogs[] = {&app.InsertSegmentCommands()->SegmentDialog(), &app.MathCommands()->LowPassDialog(),
                       &app.MathCommands()->MathDialog(),           &app.FileCommands()->PrintPreviewForm(),
                       &PropertiesForm(),                           &app.MathCommands()->ResizeDialog()};
    for (size_t i = 0; i < std::size(dialogs); ++i) {
      SCOPED_TRACE(r.dialogs[i]);
      ASSERT_TRUE(dialogs[i]->Loaded());
      EXPECT_FALSE(dialogs[i]->Window()->isVisible());
      EXPECT_EQ(dialogs[i]->Caption(), r.dialogs[i]);
    }
    // The box, hidden by OK and localized where it stood, still names the program and its version.
    answerer_->Then([&](vlr::win::ModalRequest& m) -> LONG_PTR {
      Form& f = static_cast<FormRequest&>(m).form;
      EXPECT_EQ(f.Caption(), r.aboutAfter + std::string(kAppTitle));
      EXPECT_EQ(Ctl<Label>(f, "lblVersion").Caption(), "Version: " + std::to_string(vlr::forms::App().Major) + "." +
                                                            std::to_string(vlr::forms::App().Minor) + "." +
                                                            std::to_string(vlr::forms::App().Revision));
      Press(f, "cmdOK");
      return 1;
    });
    ASSERT_EQ(App().HelpObject().ShowAbout(), S_OK);
    EXPECT_EQ(CurrentCountry(), r.country);
    EXPECT_TRUE(answerer_->boxes.empty());
    Main().Unload();
    Stop();
  }
}

}  // namespace

namespace {

class ThumbnailWindowTest : public ProgramTest {};

TEST_F(ThumbnailWindowTest, ShownWithTheViewChoiceAndADocumentHiddenOtherwise) {
  CApplication& app = Start();
  app.ViewObject().SetThumbnailView(true);
  VlrPumpMessages();
  frmThumbnail* thumbnail = ThumbnailWindow();
  ASSERT_NE(thumbnail, nullptr);
  ASSERT_TRUE(thumbnail->Loaded());
  EXPECT_TRUE(thumbnail->Window()->isVisible());
  EXPECT_TRUE(thumbnail->TopMost());
  EXPECT_TRUE(thumbnail->Window()->windowFlags() & Qt::WindowStaysOnTopHint);
  CComPtr<IVlrWaveViewCtl> view = thumbnail->View();
  ASSERT_TRUE(view);
  WaveformViewType type = dtViewTypeEditable;
  ASSERT_EQ(view->get_Type(&type), S_OK);
  EXPECT_EQ(type, dtViewTypeThumbnail);
  QDir().mkpath(VLR_APP_ARTEFACTS);
  thumbnail->Window()->grab().save(QString(VLR_APP_ARTEFACTS) + "/thumbnail_window.png");

  // A right click alone toggles between topmost and normal.
  thumbnail->Thumbnail_MouseDown(2, 0);
  EXPECT_FALSE(thumbnail->TopMost());
  EXPECT_FALSE(thumbnail->Window()->windowFlags() & Qt::WindowStaysOnTopHint);
  thumbnail->Thumbnail_MouseDown(2, vbShiftMask);
  EXPECT_FALSE(thumbnail->TopMost());
  thumbnail->Thumbnail_MouseDown(2, 0);
  EXPECT_TRUE(thumbnail->TopMost());

  app.ViewObject().SetThumbnailView(false);
  EXPECT_FALSE(thumbnail->Window()->isVisible());
  app.ViewObject().SetThumbnailView(true);
  EXPECT_TRUE(thumbnail->Window()->isVisible());
  // The last document window closing hides it.
  Active().Unload();
  VlrPumpMessages();
  EXPECT_FALSE(thumbnail->Window()->isVisible());
}

// The rows of a view's picture that hold its yellow trace.
int TraceRows(QWidget* widget) {
  const QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  int rows = 0;
  for (int y = 0; y < shot.height(); ++y) {
    bool trace = false;
    for (int x = 0; x < shot.width() && !trace; ++x) trace = QColor(shot.pixel(x, y)) == QColor(255, 255, 0);
    rows += trace ? 1 : 0;
  }
  return rows;
}

bool SameObject(IUnknown* a, IUnknown* b) {
  CComPtr<IUnknown> ua, ub;
  if (a) a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  if (b) b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  return ua && ua == ub;
}

// Two document windows, a sine in the second: a click on a window's title bar makes it the
// active one, and the thumbnail shows its waveform under its name.
TEST_F(ThumbnailWindowTest, FollowsTheDocumentWindowTheUserActivates) {
  CApplication& app = Start({"Waveform", "Waveform"});
  std::vector<frmDocument*> docs = app.DocumentWindows();
  ASSERT_EQ(docs.size(), 2u);
  ASSERT_EQ(app.ActiveDocumentWindow(), docs[1]);
  Main().DocumentBar()->Buttons()("Sine").widget()->click();
  VlrPumpMessages();
  app.ViewObject().SetThumbnailView(true);
  VlrPumpMessages();
  frmThumbnail* thumbnail = ThumbnailWindow();
  ASSERT_TRUE(thumbnail && thumbnail->Loaded());
  CComPtr<IVlrWaveViewCtl> thumb = thumbnail->View();
  ASSERT_TRUE(thumb);
  struct Case {
    int window;
    bool sine;
  } cases[] = {{0, false}, {1, true}, {0, false}};
  for (const Case& c : cases) {
    frmDocument& doc = *docs[static_cast<size_t>(c.window)];
    SCOPED_TRACE(doc.Caption());
    auto* sub = static_cast<QMdiSubWindow*>(doc.Window());
    // The desktop gives the frame the activation as the click reaches it, then the click
    // lands in the middle of the window's title bar.
    Main().Window()->activateWindow();
    VlrPumpMessages();
    QTest::mouseClick(sub, Qt::LeftButton, {}, QPoint(sub->width() / 2, (sub->height() - sub->widget()->height()) / 2));
    VlrPumpMessages();
    ASSERT_EQ(app.ActiveDocumentWindow(), &doc);
    CComPtr<IVlrWaveData> shown, own;
    ASSERT_EQ(thumb->get_Document(&shown), S_OK);
    own = doc.DocumentData();
    EXPECT_TRUE(SameObject(shown, own));
    EXPECT_EQ(thumbnail->Caption(), doc.Caption());
    const int rows = TraceRows(thumbnail->Window());
    if (c.sine)
      EXPECT_GT(rows, thumbnail->Window()->height() / 3);
    else
      EXPECT_LE(rows, 2);
  }
  // Closing the windows one after the other: the thumbnail takes the one left, then hides.
  docs[0]->Unload();
  VlrPumpMessages();
  EXPECT_TRUE(thumbnail->Window()->isVisible());
  CComPtr<IVlrWaveData> shown;
  ASSERT_EQ(thumb->get_Document(&shown), S_OK);
  EXPECT_TRUE(SameObject(shown, docs[1]->DocumentData()));
  docs[1]->Unload();
  VlrPumpMessages();
  EXPECT_FALSE(thumbnail->Window()->isVisible());
}

TEST(ThumbnailCaption, FileNameFromPath) {
  EXPECT_EQ(FileNameFromPath("/home/u/waves/sine.wvf"), "sine.wvf");
  EXPECT_EQ(FileNameFromPath("C:\\waves\\sine.wvf"), "sine.wvf");
  EXPECT_EQ(FileNameFromPath("Waveform(2)"), "Waveform(2)");
  EXPECT_EQ(FileNameFromPath(""), "");
}

}  // namespace

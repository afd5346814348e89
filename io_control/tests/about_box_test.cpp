// The about box: its texts in the control's language, the module version, and closing.
#include "answerer.h"
#include "io_control_fixture.h"
#include "standard_controls.h"

namespace {

using namespace vlr::forms;

// Drives the about box entirely from inside its modal call. Show() queues one scripted step,
// installs it, and calls About(). The step runs while the form still exists, copies the texts out
// and presses OK, so the tests compare plain strings after the form is gone.
class AboutBoxTest : public IoControlTest {
 protected:
  struct Shown {
    std::string caption, title, version, description;
    bool ok_is_default = false, ok_is_cancel = false;
  };
  // Shows the box through the control and reads it, then presses OK.
  Shown Show(_Vlr6261A* on = nullptr) {
    Shown s;
    // The step captures s by reference, which holds because About() returns, with the step already
    // run, before Show() does.
    auto answerer = std::make_shared<ScriptedAnswerer>();
    answerer->OnForm([&](Form& box) {
      s.caption = box.Caption();
      s.title = static_cast<Label&>(box.Controls()("lblTitle")).Caption();
      s.version = static_cast<Label&>(box.Controls()("lblVersion")).Caption();
      s.description = static_cast<Label&>(box.Controls()("lblDescription")).Caption();
      auto& ok = static_cast<CommandButton&>(box.Controls()("cmdOK"));
      s.ok_is_default = ok.Default();
      s.ok_is_cancel = ok.Cancel();
      // Setting the value to true acts as a click, and its handler has run by the next line.
      ok.SetValue(true);
      EXPECT_FALSE(box.Loaded()) << "OK closes the box";
    });
    vlr::win::ScopedModalAnswerer scope(answerer);
    EXPECT_EQ((on ? on : control.get())->About(), S_OK);
    // An unused step would mean About() returned without showing a form, leaving s blank.
    EXPECT_TRUE(answerer->steps.empty());
    return s;
  }
};

TEST_F(AboutBoxTest, ShowsTheControlsTextsAndTheModuleVersion) {
  const Shown s = Show();
  EXPECT_EQ(s.caption, "About Velorin 6261A I/O Control");
  EXPECT_EQ(s.title, "Velorin Technologies 6261A General Purpose I/O Control");
  // The leading space is part of the expected caption.
  EXPECT_EQ(s.version, " 1.0.28");
  EXPECT_EQ(s.description, "I/O ActiveX control for communicating with instruments over GPIB or RS-232.");
  // Enter and Escape both reach the one button.
  EXPECT_TRUE(s.ok_is_default);
  EXPECT_TRUE(s.ok_is_cancel);
}

TEST_F(AboutBoxTest, TakesAnotherLanguagesTexts) {
  // The language object has to be registered before the code is put. A code without resources
  // falls back to 1 and the English texts.
  Register("vlr_io_control_fixture.so");
  ASSERT_EQ(control->put_CountryCode(33), S_OK);
  const Shown s = Show();
  EXPECT_EQ(s.caption, "À propos du contrôle 6261A");
  EXPECT_EQ(s.title, "Contrôle d'E/S Velorin 6261A");
  EXPECT_EQ(s.version, " 1.0.28");
}

TEST_F(AboutBoxTest, WithoutAResourceObjectItNamesTheModule) {
  CComPtr<_Vlr6261A> fresh = NewControl(nullptr, false);  // no container has initialized it yet
  const Shown s = Show(fresh);
  EXPECT_EQ(s.caption, "About Vlr6261A");
  EXPECT_EQ(s.title, "Vlr6261A");
  EXPECT_EQ(s.description, "App Description");
  EXPECT_EQ(s.version, " 1.0.28");
}

}  // namespace

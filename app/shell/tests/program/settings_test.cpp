// The options, toolbars, placement and instrument address the program keeps between runs.
#include "app_settings.h"
#include "program_fixture.h"
#include "reg_property_bag.h"
#include "view_command.h"

using namespace program_test;

// Nothing is saved before Start(), and SetUp() points XDG_DATA_HOME at a new temporary directory,
// so each value checked here is a fallback.
TEST_F(ProgramTest, AMissingStoreGivesTheDefaults) {
  CApplication& app = Start();
  LONG code = 0;
  app.get_CountryCode(&code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(app.Smoothing, 7);
  EXPECT_EQ(app.DisplayLength, 16000);
  EXPECT_EQ(app.QuantizationBits, 12);
  EXPECT_TRUE(app.QuantizationLevel);
  EXPECT_TRUE(app.GridOn);
  EXPECT_TRUE(app.ConnectDots);
  EXPECT_TRUE(app.SegmentMarks);
  EXPECT_FALSE(app.ExpandToFit);
  EXPECT_TRUE(app.ViewObject().StandardToolbar());
  EXPECT_TRUE(app.ViewObject().WaveformToolbar());
  EXPECT_TRUE(app.ViewObject().StatusBar());
  EXPECT_FALSE(app.ViewObject().ThumbnailView());
  // Placement keys missing: 1000, 1000 and 6500 x 6500 twips.
  EXPECT_NEAR(Main().Left(), 1000, 15);
  // 15 twips are one pixel at 96 dpi, so the tolerance lets a position be rounded to whole pixels.
  EXPECT_NEAR(Main().Top(), 1000, 15);
  EXPECT_NEAR(Main().Width(), 6500, 15);
  EXPECT_NEAR(Main().Height(), 6500, 15);
}

TEST_F(ProgramTest, AStoredValueThatDoesNotConvertTakesItsDefaultAndTheRestIsRead) {
  // The store must be filled before Start(). The two unreadable values come first and the two good
  // ones after, to show that a bad value costs only its own setting.
  SaveSetting(kAppSettingsName, kAppPropertiesSection, u"Smoothing", u"seven");
  SaveSetting(kAppSettingsName, kAppPropertiesSection, u"GridOn", u"maybe");
  SaveSetting(kAppSettingsName, kAppPropertiesSection, u"DisplayLength", u"4000");
  SaveSetting(kAppSettingsName, kAppPropertiesSection, u"ConnectDots", u"False");
  CApplication& app = Start();
  EXPECT_EQ(app.Smoothing, 7);
  EXPECT_TRUE(app.GridOn);
  EXPECT_EQ(app.DisplayLength, 4000);
  EXPECT_FALSE(app.ConnectDots);
  // The stored length must also reach the view of the document that Start() opened, not just the
  // Application property.
  LONG points = 0;
  Active().View()->get_DisplayNumPoints(&points);
  EXPECT_EQ(points, 4000);
}

TEST_F(ProgramTest, SettingsAreWrittenAtTheEndAndReadAtTheNextStart) {
  {
    CApplication& app = Start();
    app.Smoothing = 5;
    app.GridOn = false;
    app.ViewObject().SetWaveformToolbar(false);
    Main().Move(1500, 1200, 9000, 7000);
    // Main() goes through TheApplication(), so the window is unloaded before Stop() clears that
    // pointer; app must not be used after Stop() either.
    Main().Unload();
    Stop();
  }
  // Reading the store between the two runs tells a value that was never written from one that was
  // not read back.
  EXPECT_EQ(GetSetting(kAppSettingsName, kAppPropertiesSection, u"Smoothing"), u"5");
  EXPECT_EQ(GetSetting(kAppSettingsName, kAppPropertiesSection, u"GridOn"), u"False");
  EXPECT_EQ(GetSetting(kAppSettingsName, kAppPropertiesSection, u"WaveformToolBar"), u"False");
  EXPECT_EQ(GetSetting(kAppSettingsName, kAppPropertiesSection, u"Arb.Connected"), u"False");
  EXPECT_EQ(GetSetting(kAppSettingsName, u"Settings", u"MainLeft"), u"1500");
  CApplication& app = Start();
  EXPECT_EQ(app.Smoothing, 5);
  EXPECT_FALSE(app.GridOn);
  EXPECT_FALSE(Active().GridOn());
  EXPECT_FALSE(app.ViewObject().WaveformToolbar());
  EXPECT_FALSE(Main().Menus("mnuViewWaveformToolBar").Checked());
  EXPECT_NEAR(Main().Left(), 1500, 15);
  EXPECT_NEAR(Main().Top(), 1200, 15);
  EXPECT_NEAR(Main().Width(), 9000, 15);
  EXPECT_NEAR(Main().Height(), 7000, 15);
}

TEST_F(ProgramTest, ACountryCodeWithoutAnInstalledLanguageEndsAsUSEnglish) {
  CApplication& app = Start();
  LONG code = 886;
  app.put_CountryCode(&code);
  // A separate variable, starting at 0, keeps the 886 passed in from being mistaken for the
  // result.
  LONG now = 0;
  app.get_CountryCode(&now);
  EXPECT_EQ(now, 1);
  EXPECT_EQ(LoadResString(1238), "This application is already open.");
  // An id without a string raises an error instead of giving empty text.
  EXPECT_THROW(LoadResString(1229), vlr::forms::ErrorRaised);
}

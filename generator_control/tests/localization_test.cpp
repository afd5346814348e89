// The control's languages: the built-in US English object, the locale list with it last, the
// lookup by country code, and what happens without a locale manager.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "codepage.h"
#include "fixture_locale.h"
#include "localization.h"
#include "locale_test_switches.h"
#include "modal.h"
#include "picture.h"
#include "testmain/test_env.h"
#include "thread_state.h"

namespace {

std::string Utf8(const CComBSTR& b) { return b.m_str ? to_utf8(std::u16string_view(b.m_str, b.Length())) : ""; }

std::string ErrorDescription() {
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return "<none>";
  CComBSTR d;
  info->GetDescription(&d);
  return Utf8(d);
}

void Register(const char* module) {
  const std::string bin = vlr::testing::build_bin_dir();
  const std::string command = bin + "/regsvr -s " + bin + "/" + module;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class LocalizationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    answerer_ = std::make_shared<vlr::win::RecordingAnswerer>();
    previous_ = vlr::win::SetModalAnswerer(answerer_);
  }
  void TearDown() override {
    ReleaseAllThreadStates();
    vlr::win::SetModalAnswerer(previous_);
    CoUninitialize();
  }
  std::shared_ptr<vlr::win::RecordingAnswerer> answerer_;
  std::shared_ptr<vlr::win::ModalAnswerer> previous_;
};

TEST_F(LocalizationTest, TheBuiltInObjectServesTheStringTableAndItsPicture) {
  CComPtr<IVlrResource> us = NewLocaleUS();
  ASSERT_TRUE(us);
  CComBSTR text;
  ASSERT_EQ(us->LoadResString(133, &text), S_OK);
  EXPECT_EQ(Utf8(text), "File has Read Only Attributes!  Select another file.");
  CComBSTR mask;
  ASSERT_EQ(us->Mask(133, &mask), S_OK);
  EXPECT_EQ(Utf8(mask), Utf8(text));

  struct Refusal {
    const char* what;
    std::function<HRESULT()> call;
    const char* description;
  } refusals[] = {
      {"LoadResString", [&] { CComBSTR t; return us->LoadResString(99, &t); }, "Can't Find Resource String"},
      {"Mask", [&] { CComBSTR t; return us->Mask(99, &t); }, "Can't Find Resource Mask String"},
      {"LoadResPicture", [&] { CComPtr<IPictureDisp> p; return us->LoadResPicture(1, 0, &p); },
       "Can't find Picture Resource"},
      {"LoadResData", [&] { CComVariant v; return us->LoadResData(100, 0, &v); }, "LoadResData() not implemented!"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(r.call(), static_cast<HRESULT>(0x800A01B6)) << r.what;  // automation error 438
    EXPECT_EQ(ErrorDescription(), r.description) << r.what;
  }

  CComPtr<IPictureDisp> picture;
  ASSERT_EQ(us->LoadResPicture(30000, 0, &picture), S_OK);
  CComPtr<IPicture> pic = CComPtr<IPicture>::from(picture.get());
  ASSERT_TRUE(pic);
  OLE_XSIZE_HIMETRIC w = 0;
  OLE_YSIZE_HIMETRIC h = 0;
  pic->get_Width(&w);
  pic->get_Height(&h);
  EXPECT_EQ(w, (16 * 2540 + 48) / 96);  // pixels at 96 per inch, rounded
  EXPECT_EQ(h, (15 * 2540 + 48) / 96);

  LONG code = 0, size = 0, page = 0;
  us->get_CountryCode(&code);
  us->get_FontSize(&size);
  us->get_CodePage(&page);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(page, 1);
  CComBSTR language, help;
  us->get_Language(&language);
  us->get_HelpfileName(&help);
  EXPECT_EQ(Utf8(language), "English");
  EXPECT_EQ(Utf8(help), "Vlr81470ArbUS.hlp");
}

TEST_F(LocalizationTest, WithOnlyTheBuiltInObjectAnUnknownCodeFallsBackToUSEnglish) {
  Register("VlrLocale.so");
  CComPtr<IVlrResourceCollection> list = GetLocales();
  ASSERT_TRUE(list);
  LONG count = 0;
  ASSERT_EQ(list->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(GetLocales().get(), list.get());  // built once: no second built-in object
  ASSERT_EQ(list->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(FindLocale(886));
  SetLocale(FindLocale(886));
  EXPECT_EQ(CurrentCountryCode(), 1);
  EXPECT_EQ(LoadText(132), "Country code not found!");
  EXPECT_TRUE(answerer_->boxes.empty());
}

TEST_F(LocalizationTest, RegisteredLanguagesComeBeforeTheBuiltInOne) {
  Register("VlrLocale.so");
  Register("vlr_locale_fixture.so");
  CComPtr<IVlrResource> tw = FindLocale(886);
  ASSERT_TRUE(tw);
  CComBSTR font;
  tw->get_FontName(&font);
  EXPECT_EQ(Utf8(font), "Liberation Serif");
  SetLocale(tw);
  EXPECT_EQ(CurrentCountryCode(), 886);
  EXPECT_EQ(GetCurrentResource().get(), tw.get());
  // The built-in object is the last of the list.
  CComPtr<IVlrResourceCollection> list = GetLocales();
  LONG count = 0;
  ASSERT_EQ(list->get_Count(&count), S_OK);
  CComPtr<IVlrResource> last;
  ASSERT_EQ(list->get_Item(CComVariant(count - 1), &last), S_OK);
  CComBSTR help;
  last->get_HelpfileName(&help);
  EXPECT_EQ(Utf8(help), "Vlr81470ArbUS.hlp");
}

std::string Contents(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(LocalizationTest, TheLanguagesHelpIsCopiedIntoTheUsersFolderNotTheInstallFolder) {
  namespace fs = std::filesystem;
  Register("VlrLocale.so");
  Register("vlr_locale_fixture.so");
  const fs::path user = fs::temp_directory_path() / ("vlr_help_user_" + std::to_string(getpid()));
  ::setenv("XDG_DATA_HOME", user.c_str(), 1);
  const fs::path install = AppPath();
  fs::create_directories(install / "Help");
  std::ofstream(install / "Help" / "VlrFixtureTW.hlp") << "tw help";
  std::ofstream(install / "Help" / "VlrFixtureTW.cnt") << "tw index";
  SetLocale(FindLocale(886));
  EXPECT_EQ(CurrentCountryCode(), 886);
  EXPECT_EQ(Contents(user / "velorin" / "help" / "Vlr81470Arb.hlp"), "tw help");
  EXPECT_EQ(Contents(user / "velorin" / "help" / "Vlr81470Arb.cnt"), "tw index");
  EXPECT_FALSE(fs::exists(install / "Vlr81470Arb.hlp")) << "the install folder is left as installed";
  EXPECT_TRUE(answerer_->boxes.empty());
  for (const char* f : {"Help/VlrFixtureTW.hlp", "Help/VlrFixtureTW.cnt", "Vlr81470Arb.hlp", "Vlr81470Arb.cnt"})
    fs::remove(install / f);
  std::error_code ignored;
  fs::remove(install / "Help", ignored);  // only when empty
  fs::remove_all(user);
  ::unsetenv("XDG_DATA_HOME");
}

TEST_F(LocalizationTest, WithoutTheLocaleManagerBothLookupsReportAndUSEnglishRuns) {
  Register("VlrLocale.so");
  ASSERT_EQ(VlrLocaleRefuseCreation(true), ERROR_SUCCESS);
  SetLocale(FindLocale(1));
  ASSERT_EQ(answerer_->boxes.size(), 2u);
  EXPECT_EQ(answerer_->boxes[0].text.rfind("Error in GetLocales()\r\n", 0), 0u) << answerer_->boxes[0].text;
  EXPECT_EQ(answerer_->boxes[1].text.rfind("Error in FindLocale()\r\n", 0), 0u) << answerer_->boxes[1].text;
  EXPECT_EQ(CurrentCountryCode(), 1);
  EXPECT_EQ(LoadText(115), "No Connection has been established.");
  // The next call tries again.
  ASSERT_EQ(VlrLocaleRefuseCreation(false), ERROR_SUCCESS);
  EXPECT_TRUE(GetLocales());
}

TEST(HelpFiles, AnotherComponentsHelpFileNameIsTakenAsABareFileName) {
  struct Case {
    const char* given;
    const char* used;
  } cases[] = {
      {"Vlr81470.hlp", "Vlr81470.hlp"},
      {".\\Help\\VlrDiscoveryTW.hlp", "VlrDiscoveryTW.hlp"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\secret.hlp", "secret.hlp"},
      {"/abs/path/x.hlp", "x.hlp"},
      {"..", ""},
      {"Help/.", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HelpFileNameOnly(c.given), c.used) << c.given;
}

}  // namespace

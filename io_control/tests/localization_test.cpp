// The control's languages: the built-in US-English object and its string table, the lookup by
// country code through the locale manager, and the localization of a screen's controls.
#include <QApplication>

#include "declares_and_globals.h"
#include "form.h"
#include "io_control_fixture.h"
#include "locale_us.h"
#include "standard_controls.h"

namespace {

using vlr::ioctl::LookupResource;

// A failed load is reported with its id and gives an empty string, so the caller's comparison
// normally fails as well.
std::string String(IVlrResource* r, LONG id) {
  CComBSTR s;
  EXPECT_EQ(r->LoadResString(id, &s), S_OK) << id;
  return Text(s);
}

class LocalizationTest : public IoControlTest {};

TEST_F(LocalizationTest, TheBuiltInObjectServesTheControlsStringTable) {
  CComPtr<IVlrResource> us = CVlrLocaleUS::Make();
  // Texts are compared character for character. Entries 301 and 307 consist of spaces alone, so
  // trimming anywhere on the way would show up here.
  struct Case {
    LONG id;
    std::string text;
  } cases[] = {
      {100, "OK"},
      {214, "SYST::ERR?"},
      {220, "&Address:"},
      {251, "&Set Instrument Address and Close"},
      {301, "   "},
      {307, " "},
      {324, "Failed to query COM ports\n"},
      {354, std::string(27, ' ') + "Searching Buses..." + std::string(42, ' ') +
                "(This operation could take more than 5 seconds)"},
      {402, "4"},
      {406, "NULL (ANSI Code 0)"},
      {411, "\""},
      {437, "GPIB0::22"},
      {754, "ReadWriteTerminator Property accepts only ASCII character codes (0-255)"},
      {757, "The array that was passed in could not be used to retrieve the data from the instrument.  "
            "Try declaring it as a pure variant, ex: \"dim result\""},
      {1000, "Vlr6261A.hlp"},
  };
  for (const Case& c : cases) EXPECT_EQ(String(us, c.id), c.text) << c.id;
  // The first sentence has 88 characters, the two spaces after it make 90, and the second sentence
  // adds 52: 142 in all. An escaped quote counts as one character.
  EXPECT_EQ(String(us, 757).size(), 142u);
}

TEST_F(LocalizationTest, TheBuiltInObjectsFactsAndRefusals) {
  CComPtr<IVlrResource> us = CVlrLocaleUS::Make();
  CComBSTR face, language, version, help;
  LONG size = 0, code_page = 0, country = 0;
  // Starts at -1 because 0 is the expected secondary id: a getter that wrote nothing would
  // otherwise pass.
  SHORT primary = -1, secondary = -1;
  ASSERT_EQ(us->get_FontName(&face), S_OK);
  us->get_FontSize(&size);
  us->get_CodePage(&code_page);
  us->get_Language(&language);
  us->get_CountryCode(&country);
  us->get_PrimaryLanguageID(&primary);
  us->get_SecondaryLanguageID(&secondary);
  us->get_Version(&version);
  us->get_HelpfileName(&help);
  EXPECT_EQ(Text(face), "Arial");
  EXPECT_EQ(size, 8);
  EXPECT_EQ(code_page, 1);
  EXPECT_EQ(Text(language), "English");
  EXPECT_EQ(country, 1);
  EXPECT_EQ(primary, 1);
  EXPECT_EQ(secondary, 0);
  EXPECT_EQ(Text(version), "1.0.0.0");
  // The locale object's own help file, which is not the name in its string 1000, "Vlr6261A.hlp".
  EXPECT_EQ(Text(help), "Vlr81xxx.hlp");

  // Each lambda discards its output, since only the returned code and the error information left
  // on the thread are compared.
  struct Case {
    const char* what;
    std::function<HRESULT()> call;
    std::string description;
  } cases[] = {
      {"a string it lacks", [&] { CComBSTR s; return us->LoadResString(217, &s); }, "Can't Find Resource String"},
      {"a picture", [&] { CComPtr<IPictureDisp> p; return us->LoadResPicture(1, 0, &p); }, "LoadResPicture() not implemented!"},
      {"data", [&] { CComVariant v; return us->LoadResData(1, 0, &v); }, "LoadResData() not implemented!"},
      {"a mask", [&] { CComBSTR m; return us->Mask(1, &m); }, "Mask() not implemented!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The low word holds the error number: 0x1B6 is 256 + 176 + 6 = 438.
    EXPECT_EQ(c.call(), static_cast<HRESULT>(0x800A01B6));  // run-time error 438
    const Raised e = TakeError();
    EXPECT_EQ(e.source, "VlrLocaleUS");
    EXPECT_EQ(e.description, c.description);
    EXPECT_EQ(e.help_file, "");
    EXPECT_EQ(e.context, 0u);
  }
}

TEST_F(LocalizationTest, LookupFallsBackToTheBuiltInObjectAndSaysSo) {
  Register("vlr_io_control_fixture.so");
  struct Case {
    LONG country;
    LONG answered_by;  // the country code of the object returned
    // Also true for country 1, although the code asked for and the code returned agree: the flag
    // tells that the built-in object answered, not that the codes differ.
    bool used_default;
    std::string text_220;
  } cases[] = {
      {1, 1, true, "&Address:"},
      {886, 1, true, "&Address:"},  // nothing registered for it
      {33, 33, false, "&Adresse :"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.country);
    // Starts as the opposite of the expected value, so LookupResource has to write the flag in
    // both outcomes. For country 33 it begins true and must come back false.
    bool used_default = !c.used_default;
    CComPtr<IVlrResource> r = LookupResource(c.country, used_default);
    ASSERT_TRUE(r);
    LONG country = 0;
    r->get_CountryCode(&country);
    EXPECT_EQ(country, c.answered_by);
    EXPECT_EQ(used_default, c.used_default);
    EXPECT_EQ(String(r, 220), c.text_220);
  }
}

// A screen with one control of each kind the localization treats differently.
class Screen : public vlr::forms::Form {
 public:
  Screen() : Form("frmScreen", Style::Dialog) {}

 protected:
  void Design(QWidget* client) override {
    using namespace vlr::forms;
    // Has no tag, so its caption must survive the localization.
    auto* keep = new Label(client, "lblKeep");
    keep->SetCaption("design time");
    auto* label = new Label(client, "lblAddress");
    label->SetCaption("design time");
    label->SetTag("220");
    auto* missing = new CommandButton(client, "cmdMissing");
    missing->SetCaption("design time");
    // The built-in object has no string 217. The caption must stay, and LocalizeControls must
    // still return S_OK.
    missing->SetTag("217");
    auto* box = new TextBox(client, "txtAddress");
    // A text box takes the string as its text, where labels and buttons take it as their caption.
    box->SetTag("437");
    auto* combo = new ComboBox(client, "cboTerminator", vbComboDropDownList);
    combo->AddItem("earlier");
    // For a combo box the tagged string is a number of entries, not a text to show: string 402 is
    // "4".
    combo->SetTag("402");
  }
};

TEST_F(LocalizationTest, ControlsTakeTheTextsOfTheIdsInTheirTags) {
  using namespace vlr::forms;
  auto screen = vlr::forms::NewForm<Screen>();
  // Loaded first, so that the controls and their tags exist when they are looked up.
  screen->Load();
  CComPtr<IVlrResource> us = CVlrLocaleUS::Make();
  ASSERT_EQ(vlr::ioctl::LocalizeControls(vlr::ioctl::ScreenControls::OfForm(*screen), us), S_OK);
  auto& controls = *screen;
  EXPECT_EQ(static_cast<Label&>(controls.Controls()("lblKeep")).Caption(), "design time");
  EXPECT_EQ(static_cast<Label&>(controls.Controls()("lblAddress")).Caption(), "&Address:");
  EXPECT_EQ(static_cast<CommandButton&>(controls.Controls()("cmdMissing")).Caption(), "design time");
  EXPECT_EQ(static_cast<TextBox&>(controls.Controls()("txtAddress")).Text(), "GPIB0::22");
  auto& combo = static_cast<ComboBox&>(controls.Controls()("cboTerminator"));
  // Four texts, as string 402 says, go in ahead of the entry that was already there. The last of
  // the four, "NULL (ANSI Code 0)", is string 406.
  const std::vector<std::string> expected = {"Linefeed (ANSI Code 10)", "(None)", "Carriage Return (ANSI Code 13)",
                                             "NULL (ANSI Code 0)", "earlier"};
  std::vector<std::string> entries;
  for (int i = 0; i < combo.ListCount(); ++i) entries.push_back(combo.List(i));
  EXPECT_EQ(entries, expected);
}

TEST_F(LocalizationTest, TheLanguageKeyChoosesTheCharacterSet) {
  struct Case {
    LONG key;
    int charset;
  } cases[] = {{1028, 136}, {1041, 128}, {1042, 129}, {2052, 134}, {1, 1}, {1033, 1}};
  auto screen = vlr::forms::NewForm<Screen>();
  screen->Load();
  // One label serves all the cases, so the later ones also show that a character set chosen
  // earlier is replaced.
  auto& label = screen->Controls()("lblAddress");
  for (const Case& c : cases) {
    vlr::ioctl::SetControlFont(label, c.key, "Arial", 11);
    EXPECT_EQ(label.FontCharset(), c.charset) << c.key;
    EXPECT_EQ(label.FontSize(), 11.0);
  }
  // The key comes from the object's language ids: Traditional Chinese is 1028.
  CComPtr<IVlrResource> us = CVlrLocaleUS::Make();
  // The built-in object reports primary id 1 and secondary id 0, which gives 0 * 1024 + 1 = 1, one
  // of the keys in the table above.
  EXPECT_EQ(vlr::ioctl::LanguageKey(us), 1);
}

}  // namespace

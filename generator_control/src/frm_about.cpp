/*
 * Shows the product texts and version and lets the user switch the control's language. Loading
 * fills the language list and clears the changed flag, while the translated captions are set by
 * Update. OK looks the selected name up among the installed languages, makes it the thread's
 * current one and then calls Update, which reads that current language back. The procedures that
 * talk to the language objects trap their errors, so a failure becomes a report and not an
 * exception in an event handler.
 */
#include "frm_about.h"

#include "codepage.h"
#include "error_handler.h"
#include "localization.h"
#include "modal.h"
#include "registry.h"
#include "runtime.h"

using namespace vlr::forms;

namespace {

// A null string gives an empty result; the length comes from the BSTR itself and not from a search
// for a NUL.
std::string Utf8(const CComBSTR& b) {
  return b.m_str ? to_utf8(std::u16string_view(b.m_str, b.Length())) : std::string();
}

// Turns a missing object into error 91, so that the surrounding Trapped body ends before the
// pointer is used.
CComPtr<IVlrResource> Required(CComPtr<IVlrResource> r) {
  if (!r) RaiseError(91);
  return r;
}

}  // namespace

void FrmAbout::Design(QWidget* client) {
  SetBorderStyle(vbFixedDialog);
  Move(0, 0, 5730, 5415);
  auto* image = new Image(client, "Image1");
  image->Move(240, 240, 3270, 765);
  lblTitle_ = new Label(client, "lblTitle");
  lblTitle_->Move(1440, 1200, 3885, 255);
  lblVersion_ = new Label(client, "lblVersion");
  lblVersion_->Move(1440, 1560, 3885, 255);
  lblDescription_ = new Label(client, "lblDescription");
  lblDescription_->Move(1440, 1920, 3885, 810);
  lblDescription_->SetWordWrap(true);
  lblLanguage_ = new Label(client, "lblLanguage");
  lblLanguage_->Move(1440, 2760, 3885, 255);
  cmbLanguages_ = new ComboBox(client, "cmbLanguages", vbComboDropDownList);
  cmbLanguages_->Move(1440, 3120, 2655, 315);
  // An etched separator: a grey line with a white one of width 2 on it.
  auto* grey = new Line(client, "Line1");
  // Both separator lines share the name Line1 and are told apart by index 0 and 1.
  grey->SetIndex(0);
  grey->SetBorderColor(0x808080);
  grey->SetX1(120);
  grey->SetY1(3840);
  grey->SetX2(5520);
  grey->SetY2(3840);
  auto* white = new Line(client, "Line1");
  white->SetIndex(1);
  white->SetBorderColor(0xFFFFFF);
  white->SetBorderWidth(2);
  white->SetX1(120);
  white->SetY1(3840);
  white->SetX2(5520);
  white->SetY2(3840);
  auto* warning = new Label(client, "lblWarning");
  warning->Move(120, 4080, 3975, 825);
  warning->SetWordWrap(true);
  warning->SetCaption("The control's language applies to every instance of it in this program.");
  cmdOK_ = new CommandButton(client, "cmdOK");
  cmdOK_->Move(4245, 4065, 1260, 345);
  cmdOK_->SetCaption("OK");
  // Both Enter and Escape press OK, so Escape too applies the selected language.
  cmdOK_->SetDefault(true);
  cmdOK_->SetCancel(true);
  cmdOK_->Click = [this] { OK_Click(); };
  cmdSysInfo_ = new CommandButton(client, "cmdSysInfo");
  cmdSysInfo_->Move(4260, 4515, 1245, 345);
  cmdSysInfo_->SetCaption("&System Info...");
  cmdSysInfo_->Click = [this] { StartSysInfo(); };
}

// With the present constants the caption reads "Version 1.0.0". The flag is cleared last, so
// whatever filling the list does, the box starts as unchanged.
void FrmAbout::Form_Load() {
  lblVersion_->SetCaption("Version " + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." +
                          std::to_string(kVersionRevision));
  Update_Combobox();
  m_bCountryCodeChanged = false;
}

// The font name and size are fetched before any control is touched, so a failure there leaves the
// box as it was. A failure in a later LoadText leaves the captions set so far in the new language.
void FrmAbout::Update() {
  Use();
  Trapped("Update", kMessageAndDetails, IDS_NOT_CONNECTED, [this] {
    CComPtr<IVlrResource> current = Required(GetCurrentResource());
    CComBSTR font;
    ThrowIfFailed(current->get_FontName(&font));
    LONG size = 0;
    ThrowIfFailed(current->get_FontSize(&size));
    for (Control* c : Controls()) {
      c->SetFontName(Utf8(font));
      c->SetFontSize(size);
    }
    SetCaption(LoadText(101));
    lblLanguage_->SetCaption(LoadText(107));
    lblTitle_->SetCaption(LoadText(102));
    lblDescription_->SetCaption(LoadText(104));
  });
}

void FrmAbout::Update_Combobox() {
  Trapped("Update_Combobox", kMessageAndDetails, IDS_NOT_CONNECTED, [this] {
    // Stays 1 when the thread has no current language yet, so the entry with country code 1, if
    // listed, is preselected.
    LONG currentCode = 1;
    if (CComPtr<IVlrResource> current = GetCurrentResource()) ThrowIfFailed(current->get_CountryCode(&currentCode));
    CComPtr<IVlrResourceCollection> list = GetLocales();
    // GetLocales reports its own failure and can answer null, hence this test; GetLocaleManager
    // throws instead, so its result needs none.
    if (!list) RaiseError(91);
    CComPtr<IVlrResourceManager> manager = GetLocaleManager();
    LONG count = 0;
    ThrowIfFailed(list->get_Count(&count));
    // Counts accepted rows, whereas n walks the collection. If item 1 of items 0 to 2 has no
    // usable font, item 2 lands in row 1 and its code in countryCodes_[1].
    size_t i = 0;
    for (LONG n = 0; n < count; ++n) {
      CComPtr<IVlrResource> item;
      ThrowIfFailed(list->get_Item(CComVariant(n), &item));
      CComBSTR font;
      ThrowIfFailed(item->get_FontName(&font));
      VARIANT_BOOL usable = VARIANT_FALSE;
      ThrowIfFailed(manager->IsFontAvailable(font, &usable));
      if (usable == VARIANT_FALSE) continue;
      // Tested before AddItem, so that the list never gets a row without a slot for its code.
      if (i >= countryCodes_.size()) RaiseError(vbErrSubscript);  // a 102nd language does not fit
      CComBSTR language;
      ThrowIfFailed(item->get_Language(&language));
      LONG code = 0;
      ThrowIfFailed(item->get_CountryCode(&code));
      cmbLanguages_->AddItem(Utf8(language));
      countryCodes_[i] = code;
      if (code == currentCode) cmbLanguages_->SetListIndex(static_cast<int>(i));
      ++i;
    }
  });
}

// The choice is matched by language name, not by row, since rows skip languages without a usable
// font. With no selection the name is empty. The box closes only if the body ran to its end; after
// a failure it stays open for another try.
void FrmAbout::OK_Click() {
  const bool done = Trapped("Languages_Click()", kDetails, -1, [this] {
    const int selected = cmbLanguages_->ListIndex();
    const std::string chosen = selected >= 0 ? cmbLanguages_->List(selected) : std::string();
    CComPtr<IVlrResourceCollection> list = GetLocales();
    if (!list) RaiseError(91);
    LONG currentCode = 0;
    ThrowIfFailed(Required(GetCurrentResource())->get_CountryCode(&currentCode));
    LONG count = 0;
    ThrowIfFailed(list->get_Count(&count));
    for (LONG n = 0; n < count; ++n) {
      CComPtr<IVlrResource> item;
      ThrowIfFailed(list->get_Item(CComVariant(n), &item));
      CComBSTR language;
      ThrowIfFailed(item->get_Language(&language));
      LONG code = 0;
      ThrowIfFailed(item->get_CountryCode(&code));
      // Choosing the language already in use matches the name but not the second test, so nothing
      // is switched and the flag stays false.
      if (Utf8(language) == chosen && code != currentCode) {
        // The language must be current before Update runs, because Update takes its font and texts
        // from the current one.
        SetLocale(item);
        m_bCountryCodeChanged = true;
        Update();
        break;
      }
    }
  });
  if (done) Hide();
}

bool FrmAbout::GetKeyValue(HKEY root, const std::string& keyName, const std::string& valueName, std::string& value) {
  value.clear();
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, from_utf8(keyName).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char16_t buffer[1024] = {};
  DWORD type = 0;
  // The size is given in bytes, 2048 for 1024 characters; a longer value makes the query fail and
  // the function answer false. On success it holds the number of bytes actually read.
  DWORD bytes = sizeof buffer;
  const LSTATUS status =
      RegQueryValueEx(key, from_utf8(valueName).c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes);
  if (status != ERROR_SUCCESS) {
    RegCloseKey(key);
    return false;
  }
  if (type == REG_DWORD) {
    const auto* b = reinterpret_cast<const unsigned char*>(buffer);
    static const char* digits = "0123456789ABCDEF";
    // The lowest byte is stored first, so walking from byte 3 down gives the usual notation:
    // 0x1A2B becomes "00001A2B", always eight digits.
    for (int i = 3; i >= 0; --i) {
      value += digits[b[i] >> 4];
      value += digits[b[i] & 0xF];
    }
  } else {
    std::u16string text(buffer, bytes / sizeof(char16_t));
    // A stored string may or may not include its terminator; at most one is dropped.
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    value = to_utf8(text);
  }
  RegCloseKey(key);
  return true;
}

// The registry could name any program; only these known system-information programs are
// started, each by its path alone.
constexpr const char* kSystemInfoPrograms[] = {"/usr/bin/hardinfo2", "/usr/bin/hardinfo", "/usr/bin/kinfocenter"};

// Tries the programs in list order and stops at the first that starts; the message appears only
// when none did.
void FrmAbout::StartSysInfo() {
  bool started = false;
  for (const char* program : kSystemInfoPrograms) {
    if ((started = vlr::forms::RunProgram({program}))) break;
  }
  if (!started) MessageBoxA(hWnd(), "System Information Is Unavailable At This Time", kControlTitle, MB_OK);
}

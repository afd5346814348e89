// Localization and the help files: the list of usable language resources, the current one, the
// texts of forms from the string ids kept in their tags, and the help file copy.
#include <QAction>
#include <QMenuBar>
#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>

#include "codepage.h"
#include "common_controls.h"
#include "form.h"
#include "locale_us.h"
#include "menu.h"
#include "mod_methods.h"
#include "standard_controls.h"
#include "trap.h"
#include "vb_conv.h"

using shell::Check;
using namespace vlr::forms;

namespace {


// The language in use. It is null until SetLocaleID first runs and again after either release
// function; LoadResString raises error 91 while it is null.
CComPtr<IVlrResource> g_Resource;
// Once set, the list is not built again until ReleaseLocales, so a language installed in the
// meantime does not appear in it.
CComPtr<IVlrResourceCollection> g_Locales;
CComPtr<IVlrResourceManager> g_LocaleManager;

std::string Utf8(const CComBSTR& b) { return to_utf8(b.view()); }

// The number at the start of a text ("1023", "1023abc"); 0 when it starts with none.
LONG LeadingNumber(const std::string& text) {
  // The loop takes no further digit once the value reaches 100000000. The largest possible result
  // is therefore 999999999, which fits a LONG, and the multiplication cannot overflow.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  LONG value = 0;
  bool any = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000000; ++i) {
    value = value * 10 + (text[i] - '0');
    any = true;
  }
  return any ? value : 0;
}

// The whole text is a number (what IsNumeric answers for a tag).
bool IsNumeric(const std::string& text, LONG* value) {
  // On a negative answer *value is left alone, so callers may use it only after a positive one.
  const auto r = vb::CLng(text);
  if (!r.ok() || text.empty()) return false;
  *value = r.value;
  return true;
}

LONG CountOf(IVlrResourceCollection* list) {
  LONG n = 0;
  Check(list->get_Count(&n));
  return n;
}

// Positions count from 0. The entry can be null although the call succeeded, which is why Search
// tests it.
CComPtr<IVlrResource> ItemAt(IVlrResourceCollection* list, LONG i) {
  CComPtr<IVlrResource> item;
  Check(list->get_Item(CComVariant(i), &item));
  return item;
}

// The first object of the list with that country code; empty entries are reported and skipped.
CComPtr<IVlrResource> Search(IVlrResourceCollection* list, LONG code, const char* location) {
  CComPtr<IVlrResource> found;
  if (!list) return found;
  LONG n = 0;
  if (!shell::Trap(location, kDetails, shell::kNoMessage, [&] { n = CountOf(list); })) return found;
  // Each entry is read in a trap of its own, so one that fails does not end the search.
  for (LONG i = 0; i < n && !found; ++i) {
    shell::Trap(location, kDetails, shell::kNoMessage, [&] {
      CComPtr<IVlrResource> item = ItemAt(list, i);
      if (!item) {
        vlr::forms::Err().Clear();
        shell::Report("SetLocaleID", kDetailsAndExtra, shell::kNoMessage, "Bad Locale Class!");
        return;
      }
      LONG c = 0;
      Check(item->get_CountryCode(&c));
      if (c == code) found = item;
    });
  }
  return found;
}

// Puts a text into a menu entry and, below it, its entries.
void LocalizeMenu(Menu& menu) {
  shell::Quietly([&] {
    LONG id = 0;
    // A menu designed with the caption "1023" gets "1023" as its tag and string 1023 as its
    // caption. At the next change of language the tag is already a number, and the caption, by now
    // plain words, is no longer looked at.
    if (IsNumeric(menu.Tag(), &id)) {
      menu.SetCaption(LoadResString(id));
    } else {
      // The first localization moves the design-time id from the caption into the tag.
      const std::string design = menu.Caption();
      menu.SetTag(design);
      if (IsNumeric(design, &id)) menu.SetCaption(LoadResString(id));
    }
  });
  // The entries below are visited even when this entry has no string id of its own.
  for (Menu* entry : menu.Entries()) LocalizeMenu(*entry);
}

// The first matching type decides, and the specific types return at once, so only the remaining
// controls reach the tooltip step at the end. A type that needs its own treatment must be tested
// above StandardControl if it derives from it.
void LocalizeControl(Control& control) {
  const std::string tag = control.Tag();
  LONG id = 0;
  if (auto* label = dynamic_cast<Label*>(&control)) {
    if (IsNumeric(tag, &id)) shell::Quietly([&] { label->SetCaption(LoadResString(id)); });
    return;
  }
  if (auto* bar = dynamic_cast<Toolbar*>(&control)) {
    for (auto& button : bar->Buttons())
      if (IsNumeric(button->Tag, &id)) shell::Quietly([&] { button->SetToolTipText(LoadResString(id)); });
    return;
  }
  if (auto* strip = dynamic_cast<TabStrip*>(&control)) {
    for (auto& tab : strip->Tabs()) {
      if (IsNumeric(tab->Tag, &id)) shell::Quietly([&] { tab->SetCaption(LoadResString(id)); });
      if (IsNumeric(tab->ToolTipText(), &id)) shell::Quietly([&] { tab->SetToolTipText(LoadResString(id)); });
    }
    return;
  }
  if (auto* text = dynamic_cast<TextBox*>(&control)) {
    // A tag of 0 or less is not taken as a string id, and the box keeps its text.
    if (IsNumeric(tag, &id) && id > 0) shell::Quietly([&] { text->SetText(LoadResString(id)); });
    return;
  }
  if (auto* list = dynamic_cast<ListView*>(&control)) {
    for (auto& column : list->ColumnHeaders())
      if (IsNumeric(column->Tag, &id)) shell::Quietly([&] { column->SetText(LoadResString(id)); });
    return;
  }
  if (auto* tabs = dynamic_cast<TabbedDialog*>(&control)) {
    // One id serves the whole row, as the tabs take consecutive strings: a tag of 500 with three
    // tabs loads 500, 501 and 502. The string table must keep such texts together.
    if (IsNumeric(tag, &id))
      for (int i = 0; i < tabs->Tabs(); ++i) shell::Quietly([&] { tabs->SetTabCaption(i, LoadResString(id + i)); });
    return;
  }
  if (auto* standard = dynamic_cast<StandardControl*>(&control)) {
    // Unlike the whole-number test above, this accepts a tag with more text after the id.
    if ((id = LeadingNumber(tag)) > 0) shell::Quietly([&] { standard->SetCaption(LoadResString(id)); });
  }
  if ((id = LeadingNumber(control.ToolTipText())) > 0) shell::Quietly([&] { control.SetToolTipText(LoadResString(id)); });
}

// The per-user data folder of the program: $XDG_DATA_HOME/velorin/Vlr81470App, or under
// ~/.local/share.
std::string UserDataFolder() {
  // A variable that is set but empty counts as unset. The result ends in a slash, so callers
  // append a file name directly.
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/share";
  } else {
    base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
  }
  return base + "/velorin/Vlr81470App/";
}

// The name comes from another component's resource object: only a bare file name is taken, so
// it cannot reach outside the help folder.
std::string BareFileName(const std::string& name) {
  // A refused name comes back empty, which makes CopyHelpFilesFrom stop without copying.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) return {};
  return name;
}

std::string WithContentsExtension(const std::string& path) {
  // Replaces the last three characters whatever they are, so "app.hlp" gives "app.cnt"; the path
  // needs a three-letter extension.
  return path.size() >= 3 ? path.substr(0, path.size() - 3) + "cnt" : path;
}

}  // namespace

CComPtr<IVlrResource> NewLocaleUS() {
  CComObject<CVlrLocaleUS>* object = nullptr;
  Check(CComObject<CVlrLocaleUS>::CreateInstance(&object));
  // CreateInstance returns an object without a reference. This pointer takes the first one, so
  // that the object lives while its IVlrResource interface is fetched.
  CComPtr<IUnknown> keep(object->GetUnknown());
  return CComPtr<IVlrResource>::from(keep.get());
}

CComPtr<IVlrResource> GetCurrentResource() { return g_Resource; }

// Drops the current language but keeps the loaded list, so a later selection need not build it
// again.
void ReleaseCurrentResource() { g_Resource = nullptr; }

void ReleaseLocales() {
  g_Resource = nullptr;
  g_Locales = nullptr;
  g_LocaleManager = nullptr;
}

std::string LoadResString(LONG id) {
  if (!g_Resource) vlr::forms::RaiseError(91);
  CComBSTR text;
  Check(g_Resource->LoadResString(id, &text));
  return Utf8(text);
}

std::string GetResString(LONG id, const std::string& fallback) {
  std::string text = fallback;
  // The text is replaced only after a successful load, so a missing string or no current language
  // gives the fallback.
  shell::Quietly([&] { text = LoadResString(id); });
  return text;
}

// A failed creation leaves the global null, so the next call tries again.
CComPtr<IVlrResourceManager> GetLocaleManager() {
  if (!g_LocaleManager) {
    shell::Quietly([] {
      CComPtr<IVlrResourceManager> manager;
      Check(CoCreateInstance(CLSID_VlrResourceManager, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlrResourceManager),
                             reinterpret_cast<void**>(&manager)));
      g_LocaleManager = manager;
    });
  }
  return g_LocaleManager;
}

// Collects the installed languages whose font is available and puts the built-in US English last.
// Search takes the first match, so an installed language with the same country code goes before
// the built-in one.
void LoadLocales() {
  if (g_Locales) return;
  shell::Quietly([] {
    CComPtr<IVlrResourceCollection> list;
    Check(CoCreateInstance(CLSID_VlrResourceCollection, nullptr, CLSCTX_INPROC_SERVER,
                           __uuidof(IVlrResourceCollection), reinterpret_cast<void**>(&list)));
    g_Locales = list;
  });
  CComPtr<IVlrResourceManager> manager = GetLocaleManager();
  if (manager && g_Locales) {
    shell::Quietly([&] {
      CComPtr<IVlrResourceCollection> all;
      Check(manager->Resources(CComBSTR(kAppResourceCategory), &all));
      const LONG n = all ? CountOf(all) : 0;
      for (LONG i = 0; i < n; ++i) {
        // The inner guard leaves out a single bad resource while the others still get into the
        // list.
        shell::Quietly([&] {
          CComPtr<IVlrResource> item = ItemAt(all, i);
          CComBSTR font;
          Check(item->get_FontName(&font));
          VARIANT_BOOL usable = VARIANT_FALSE;
          Check(manager->IsFontAvailable(font, &usable));
          if (usable) Check(g_Locales->Add(CComVariant(static_cast<IDispatch*>(item.get()))));
        });
      }
    });
  }
  // Does not depend on the manager, so the list has a language even when none is installed.
  if (g_Locales) shell::Quietly([] { Check(g_Locales->Add(CComVariant(static_cast<IDispatch*>(NewLocaleUS().get())))); });
}

// The result is null when the collection could not be created; Search accepts that.
CComPtr<IVlrResourceCollection> GetLocales() {
  shell::Trap("GetLocales()", kDetails, shell::kNoMessage, [] { LoadLocales(); });
  return g_Locales;
}

CComPtr<IVlrResource> GetResource(LONG code) {
  LoadLocales();
  return Search(g_Locales, code, "GetResource()");
}

void SetLocaleID(LONG code) {
  if (g_Resource) {
    LONG current = 0;
    // A resource that cannot give its country code gives way to the built-in language.
    if (FAILED(g_Resource->get_CountryCode(&current))) {
      g_Resource = NewLocaleUS();
      shell::Quietly([] { LocalizeAllForms(); });
      CopyHelpFiles();
      return;
    }
    if (current == code) return;
    if (CComPtr<IVlrResource> found = GetResource(code)) {
      // The new language has to be in place first, because LoadResString and CopyHelpFiles read it
      // from g_Resource.
      g_Resource = found;
      shell::Quietly([] { LocalizeAllForms(); });
      CopyHelpFiles();
      return;
    }
  }
  // The first selection, or a language that is not installed: the matching one or the built-in
  // language, without localizing the forms again (each localizes itself when it loads).
  if (CErrorHandler* reporter = GetErrorHandler()) reporter->AddToStack("SetLocaleID()");
  CComPtr<IVlrResource> found = Search(GetLocales(), code, "GetResource()");
  g_Resource = found ? found : NewLocaleUS();
}

// Caption, font, controls and menus are handled in separate guarded blocks, so trouble in one does
// not keep the later ones from running.
void LocalizeForm(Form& form) {
  shell::Quietly([&] {
    LONG id = 0;
    if (IsNumeric(form.Tag(), &id)) form.SetCaption(LoadResString(id));
  });
  std::string font;
  // The name is read first. If that fails, font stays empty and the controls keep their fonts but
  // still get their texts; if only a later read fails, the new font is used with the values set
  // here.
  LONG size = 8, charset = 0;
  shell::Quietly([&] {
    CComBSTR name;
    Check(g_Resource->get_FontName(&name));
    font = Utf8(name);
    Check(g_Resource->get_FontSize(&size));
    Check(g_Resource->get_CodePage(&charset));
  });
  shell::Quietly([&] {
    for (Control* control : form.Controls()) {
      if (!font.empty()) {
        shell::Quietly([&] {
          control->SetFontName(font);
          control->SetFontSize(static_cast<double>(size));
          control->SetFontCharset(static_cast<int>(charset));
        });
      }
      LocalizeControl(*control);
    }
  });
  // The menus: every entry of the window's menu bar, and below.
  shell::Quietly([&] {
    QWidget* window = form.Window();
    QMenuBar* bar = window ? window->findChild<QMenuBar*>() : nullptr;
    if (!bar) return;
    for (QAction* top : bar->actions()) {
      // The form finds its menus by Qt object name, so an action without one is passed over.
      if (top->objectName().isEmpty()) continue;
      shell::Quietly([&] { LocalizeMenu(form.Menus(top->objectName().toStdString())); });
    }
  });
}

std::string ProgramFolder() {
  std::string folder = vlr::forms::App().Path;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string HelpFolder() { return UserDataFolder(); }

std::string GetFullHelpFileName() {
  std::string name;
  shell::Trap("GetFullHelpFileName()", kDetails, shell::kNoMessage,
              [&] { name = HelpFolder() + vlr::forms::App().HelpFile; });
  return name;
}

bool HelpFileExists(std::string& fileName) {
  bool exists = true;
  shell::Trap("HelpFileExists()", kDetails, shell::kNoMessage, [&] {
    // The argument works both ways: a bare name, or an empty one for the program's own help file,
    // goes in and the full path comes out. A caller must not pass the result in again, as the
    // folder would be put before it twice.
    fileName = HelpFolder() + (fileName.empty() ? vlr::forms::App().HelpFile : fileName);
    std::error_code ec;
    exists = std::filesystem::is_regular_file(fileName, ec);
    if (ec) exists = true;
  });
  return exists;
}

void CopyHelpFiles() { CopyHelpFilesFrom(g_Resource); }

// Copies a language's help file from the Help folder under the program folder to the user's
// folder. The target name is the same for each language, so a new selection overwrites the
// previous copy.
void CopyHelpFilesFrom(IVlrResource* resource) {
  shell::Trap("CopyHelpFiles", kDetails, shell::kNoMessage, [resource] {
    if (!resource) vlr::forms::RaiseError(91);
    CComBSTR name;
    Check(resource->get_HelpfileName(&name));
    const std::string file = BareFileName(Utf8(name));
    if (file.empty()) return;
    const std::string source = ProgramFolder() + "Help/" + file;
    vlr::forms::FileSystemObject fso;
    // A language whose help file is not there leaves the earlier copy in place.
    if (!fso.FileExists(source)) return;
    const std::string target = HelpFolder() + kAppHelpFile;
    std::error_code ec;
    std::filesystem::create_directories(HelpFolder(), ec);
    fso.CopyFile(source, target, true);
    // The contents file is optional and is copied only when it lies beside the help file.
    if (fso.FileExists(WithContentsExtension(source)))
      fso.CopyFile(WithContentsExtension(source), WithContentsExtension(target), true);
  });
}

bool IsDecimalComma() {
  // Where the point is the decimal sign this gives 1.5. Where the comma is, the point may be read
  // as a group mark, which gives 15, or be refused; both answers mean comma.
  const auto r = vb::CDbl("1.5");
  return !r.ok() || r.value > 2;
}

// Says whether a typed character may go into a number field. The first argument is not used.
bool IsDigitChar(LONG, LONG caretPosition, SHORT keyCode, bool allowDecimal, bool allowNegative) {
  if (keyCode >= '0' && keyCode <= '9') return true;
  if (keyCode == 8) return true;
  if (allowDecimal) {
    // If the test itself fails, the comma is taken as the decimal sign.
    bool comma = true;
    shell::Trap("IsDigitChar()", kDetails, shell::kNoMessage, [&] { comma = IsDecimalComma(); });
    if (keyCode == (comma ? ',' : '.')) return true;
  }
  // A minus is accepted only at the very start: with the caret at 0 it passes, at 3 it does not.
  if (allowNegative && keyCode == '-') return caretPosition == 0;
  return false;
}

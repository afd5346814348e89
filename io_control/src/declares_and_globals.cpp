/*
 * Turns a country code into a resource object and pours that object's texts and font into a
 * screen. LookupResource asks the locale manager first and falls back on the built-in object;
 * LocalizeScreen then takes the form's controls as a ScreenControls list, has LocalizeControls
 * read each tag as a string id, and sets the caption and the client widget's font. Missing texts
 * and controls that refuse a step are skipped, so a screen may end up partly localized. The paths
 * that swallow failures clear the thread's error information before they return, so a later
 * failure is not described by a stale one.
 */
#include "declares_and_globals.h"

#include <QFont>
#include <QWidget>

#include <cstdlib>

#include "codepage.h"
#include "form.h"
#include "help.h"
#include "locale_us.h"
#include "standard_controls.h"

namespace vlr::ioctl {

// The length comes from the BSTR itself, so a null character inside the text does not cut it
// short; a null BSTR counts as empty text.
std::string Utf8(BSTR text) { return text ? to_utf8(std::u16string_view(text, SysStringLen(text))) : std::string(); }
CComBSTR Bstr(const std::string& text) { return CComBSTR(from_utf8(text).c_str()); }

ScreenControls ScreenControls::OfForm(vlr::forms::Form& form) {
  std::vector<vlr::forms::Control*> items;
  for (vlr::forms::Control* c : form.Controls()) items.push_back(c);
  return ScreenControls(std::move(items));
}

ScreenControls ScreenControls::OfWidget(QWidget* root) {
  std::vector<vlr::forms::Control*> items;
  for (QWidget* w : root->findChildren<QWidget*>())
    if (vlr::forms::Control* c = vlr::forms::Control::Of(w)) items.push_back(c);
  return ScreenControls(std::move(items));
}

vlr::forms::Control* ScreenControls::Find(const std::string& name) const {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string want = lower(name);
  // When two controls share a name, the first in the list wins.
  for (vlr::forms::Control* c : items_)
    if (lower(c->Name()) == want) return c;
  return nullptr;
}

CComPtr<IVlrResource> LookupResource(LONG country_code, bool& used_default) {
  // Code 1 sets the flag even if the manager supplies the object; any other code sets it only when
  // the built-in object steps in below.
  used_default = country_code == 1;
  CComPtr<IVlrResource> found;
  // The manager is reached by name, as any late-bound client would; its absence is no failure.
  CLSID clsid{};
  CComPtr<IDispatch> manager;
  if (SUCCEEDED(CLSIDFromProgID(u"VlrLocale.VlrResourceManager", &clsid)) &&
      SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&manager)))) {
    LPOLESTR name = const_cast<LPOLESTR>(u"Resource");
    DISPID id = 0;
    if (SUCCEEDED(manager->GetIDsOfNames(IID_NULL, &name, 1, 0, &id))) {
      VARIANTARG args[2];
      args[1].vt = VT_BSTR;  // arguments go in reverse order
      args[1].bstrVal = SysAllocString(kResourceCategory);
      args[0].vt = VT_I4;
      args[0].lVal = country_code;
      DISPPARAMS params{args, nullptr, 2, 0};
      CComVariant result;
      if (SUCCEEDED(manager->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr)) &&
          (result.vt == VT_DISPATCH || result.vt == VT_UNKNOWN) && result.punkVal)
        found = CComPtr<IVlrResource>::from(result.punkVal);
      // Frees the category string allocated for the call; the other argument is a plain number and
      // owns nothing.
      VariantClear(&args[1]);
    }
  }
  // A failed lookup is not reported, so whatever error object the attempts left is dropped here.
  SetErrorInfo(0, nullptr);
  if (found) return found;
  used_default = true;
  return CVlrLocaleUS::Make();
}

bool LoadText(IVlrResource* resource, LONG id, std::string& text) {
  if (!resource) return false;
  CComBSTR s;
  if (FAILED(resource->LoadResString(id, &s))) return false;
  text = Utf8(s);
  return true;
}

LONG LanguageKey(IVlrResource* resource) {
  SHORT primary = 0, secondary = 0;
  if (!resource || FAILED(resource->get_PrimaryLanguageID(&primary)) ||
      FAILED(resource->get_SecondaryLanguageID(&secondary)))
    return 0;
  // The primary id fills the low ten bits and the secondary id the bits above: primary 17 with
  // secondary 1 gives 1024 + 17 = 1041, the Japanese key in CharsetForLanguage.
  return (static_cast<LONG>(secondary) << 10) | static_cast<LONG>(primary);
}

namespace {

// The text of the id a control's tag holds, as a number; false for no number.
bool TagId(const std::string& tag, LONG& id) {
  char* end = nullptr;
  const long v = std::strtol(tag.c_str(), &end, 10);
  // No digits were read when end has not moved. Text after a leading number is ignored, so a tag
  // of "150x" still gives 150.
  if (end == tag.c_str()) return false;
  id = static_cast<LONG>(v);
  return true;
}

}  // namespace

HRESULT LocalizeControls(const ScreenControls& controls, IVlrResource* resource) {
  if (!resource) return E_POINTER;
  CComBSTR face;
  LONG size = 0;
  HRESULT hr = resource->get_FontName(&face);
  if (SUCCEEDED(hr)) hr = resource->get_FontSize(&size);
  if (FAILED(hr)) return hr;
  const std::string face_name = Utf8(face);
  const LONG key = LanguageKey(resource);
  for (vlr::forms::Control* c : controls.items()) {
    const std::string tag = c->Tag();
    if (tag.empty()) continue;
    try {
      LONG id = 0;
      if (!TagId(tag, id)) continue;
      std::string text;
      if (auto* combo = dynamic_cast<vlr::forms::ComboBox*>(c)) {
        if (!LoadText(resource, id, text)) continue;
        // For a combo box the tagged id holds the number of entries, and the entries follow it: id
        // 300 with the text "3" loads 301 to 303 into places 0 to 2. Text that is no number gives
        // 0 and adds nothing; the first missing entry ends the list.
        const long n = std::strtol(text.c_str(), nullptr, 10);
        for (long i = 1; i <= n; ++i) {
          std::string entry;
          if (!LoadText(resource, id + static_cast<LONG>(i), entry)) break;
          combo->AddItem(entry, static_cast<int>(i - 1));
        }
        continue;
      }
      if (!LoadText(resource, id, text)) continue;
      if (auto* box = dynamic_cast<vlr::forms::TextBox*>(c))
        box->SetText(text);
      else if (auto* other = dynamic_cast<vlr::forms::StandardControl*>(c))
        other->SetCaption(text);
      else
        continue;
      SetControlFont(*c, key, face_name, size);
    } catch (...) {
      // A control that refuses a step keeps what it had; the walk goes on.
    }
  }
  SetErrorInfo(0, nullptr);
  return S_OK;
}

int CharsetForLanguage(LONG language_key) {
  switch (language_key) {
    case 1028: return 136;  // Traditional Chinese
    case 1041: return 128;  // Japanese
    case 1042: return 129;  // Korean
    case 2052: return 134;  // Simplified Chinese
    default: return 1;
  }
}

void SetControlFont(vlr::forms::Control& control, LONG language_key, const std::string& face, LONG size) {
  try {
    // One try covers all three calls, so a control that refuses the character set keeps its face
    // and size too.
    control.SetFontCharset(CharsetForLanguage(language_key));
    control.SetFontName(face);
    control.SetFontSize(static_cast<double>(size));
  } catch (...) {
  }
}

void SetControlFont(QWidget* screen, LONG language_key, const std::string& face, LONG size) {
  (void)language_key;  // a widget's font keeps no character set; its controls carry theirs
  // Qt accepts only point sizes above zero, so other sizes leave the font as it was.
  if (!screen || size <= 0) return;
  QFont f = screen->font();
  f.setFamily(QString::fromStdString(face));
  f.setPointSizeF(static_cast<double>(size));
  screen->setFont(f);
}

void LocalizeScreen(vlr::forms::Form& form, IVlrResource* resource, LONG caption_id, bool controls) {
  if (!resource) return;
  if (controls) LocalizeControls(ScreenControls::OfForm(form), resource);
  std::string caption;
  if (LoadText(resource, caption_id, caption)) form.SetCaption(caption);
  CComBSTR face;
  LONG size = 0;
  if (SUCCEEDED(resource->get_FontName(&face)) && SUCCEEDED(resource->get_FontSize(&size)))
    SetControlFont(form.Client(), LanguageKey(resource), Utf8(face), size);
  SetErrorInfo(0, nullptr);
}

void ShowHelpTopic(const std::string& help_file, LONG context) {
  WinHelpA(nullptr, help_file.c_str(), HELP_CONTEXT, static_cast<ULONG_PTR>(context));
}

}  // namespace vlr::ioctl

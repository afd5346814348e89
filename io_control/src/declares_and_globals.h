#pragma once
// What every screen of the I/O control shares: the resource object for a country code, the
// localization of a screen's child controls by the string ids in their tags, fonts by language,
// and the help file.
#include <string>
#include <vector>

#include "IVlrResource.h"
#include "atl.h"

namespace vlr::forms {
class Control;
class Form;
}  // namespace vlr::forms
class QWidget;

namespace vlr::ioctl {

// The control's resource category in the locale manager.
inline constexpr const char16_t* kResourceCategory = u"{1B9308BC-FA99-11D3-98C1-00108301CB39}";
inline constexpr const char* kHelpFile = "Vlr6261A.hlp";
inline constexpr LONG kHelpContext = 750;

// A screen's child controls, in creation order, looked up by name without regard to case.
class ScreenControls {
 public:
  ScreenControls() = default;
  explicit ScreenControls(std::vector<vlr::forms::Control*> items) : items_(std::move(items)) {}
  static ScreenControls OfForm(vlr::forms::Form& form);
  // Every forms control among the widget's descendants.
  static ScreenControls OfWidget(QWidget* root);
  // Null when the screen has no control of that name.
  vlr::forms::Control* Find(const std::string& name) const;
  template <class T>
  T* Get(const std::string& name) const {
    return dynamic_cast<T*>(Find(name));
  }
  const std::vector<vlr::forms::Control*>& items() const { return items_; }

 private:
  std::vector<vlr::forms::Control*> items_;
};

// The registered resource object for the code, else a new built-in US-English one; used_default
// tells the caller it works in US English (code 1 was asked for, or the built-in object stands in).
CComPtr<IVlrResource> LookupResource(LONG country_code, bool& used_default);

// The text of a string id, or false when the resource object has none.
bool LoadText(IVlrResource* resource, LONG id, std::string& text);

// The Windows language id the resource's primary and secondary language ids make, which keys the
// character set a screen's fonts take; 0 when the object does not say.
LONG LanguageKey(IVlrResource* resource);

// Applies the resource's texts to the controls whose tag holds a string id. Reading the font
// face and size may fail (the failure is returned); a failure for one control only ends that
// control's work.
HRESULT LocalizeControls(const ScreenControls& controls, IVlrResource* resource);

// The character set for the language key, then the face and size; failures are ignored.
int CharsetForLanguage(LONG language_key);
void SetControlFont(vlr::forms::Control& control, LONG language_key, const std::string& face, LONG size);
// A screen's own font (its client widget's font, which its controls did not set themselves).
void SetControlFont(QWidget* screen, LONG language_key, const std::string& face, LONG size);
// The caption, font and controls of a screen from a resource object, as every screen loads them.
void LocalizeScreen(vlr::forms::Form& form, IVlrResource* resource, LONG caption_id, bool controls = true);

// Opens the help file at the topic of the context id.
void ShowHelpTopic(const std::string& help_file, LONG context);

// UTF-8 and BSTR.
std::string Utf8(BSTR text);
CComBSTR Bstr(const std::string& text);

}  // namespace vlr::ioctl

#pragma once
// The resource agent: chooses the current resource object (a language's texts and font from
// the locale manager, or the built-in US-English object) and writes its texts and font into a
// window and its parts by the markup each part keeps in its tag.
//
// A tag is a list of items separated by ";": "field=id" or "id" alone, with the fields
// "caption", "text", "tooltiptext", "text_column" and "font_only"; an item without a field
// takes the default of the part's type ("combobox" and "textbox" take "text", "listview"
// "font_only", the rest "caption"). A window whose type name contains "frm" or "form" has its
// parts localized after itself; a list view has its column headers' texts set from their own
// tags, then its font.
//
// Failures of the localizing operations are shown in message boxes and never reach the caller.
#include <QWidget>

#include <concepts>
#include <string>
#include <vector>

#include "IVlrResource.h"
#include "atl.h"

#include "control.h"

namespace vlr::forms {
class Form;
}  // namespace vlr::forms

class CVlrResourcesAgent {
 public:
  CVlrResourcesAgent() = default;
  CVlrResourcesAgent(const CVlrResourcesAgent&) = delete;
  CVlrResourcesAgent& operator=(const CVlrResourcesAgent&) = delete;

  // The object, queried for IVlrResource, becomes the current resource; failures (no object,
  // no IVlrResource, a font size delta out of range) go to the caller.
  HRESULT SetResources(IUnknown* resource);
  // Chooses the current resource object for a category ("{...}") and a country code: the same
  // country keeps the current one, 0 gives the built-in object, any other asks the locale
  // manager and accepts its object only when its font is available; every failure falls back to
  // the built-in object. Answers the current resource (AddRef'ed).
  HRESULT LoadResourcesForObject(const std::u16string& categoryId, LONG countryCode, IVlrResource** result);

  // Localizes one object by its own tag; an object without a tag is passed over.
  void SetResourceValuesForObject(vlr::forms::Control& object);
  void SetResourceValuesForObject(vlr::forms::Form& form);
  // A window that is no form of the run time (the control's own face): its type name is its
  // lower-cased object name, its tag the "tag" property.
  void SetResourceValuesForObject(QWidget& window);

  // A part that is a widget and a control at once is taken as the control.
  template <class T>
    requires std::derived_from<T, vlr::forms::Control> && std::derived_from<T, QWidget>
  void SetResourceValuesForObject(T& part) {
    SetResourceValuesForObject(static_cast<vlr::forms::Control&>(part));
  }

  // Localizes one object by the given markup.
  void SetResourceValuesWithMarkupString(vlr::forms::Control& object, const std::string& markup);
  void SetResourceValuesWithMarkupString(vlr::forms::Form& form, const std::string& markup);
  void SetResourceValuesWithMarkupString(QWidget& window, const std::string& markup);
  template <class T>
    requires std::derived_from<T, vlr::forms::Control> && std::derived_from<T, QWidget>
  void SetResourceValuesWithMarkupString(T& part, const std::string& markup) {
    SetResourceValuesWithMarkupString(static_cast<vlr::forms::Control&>(part), markup);
  }

  // Each part in order, by its own tag.
  void SetResourceValuesForSubordinateObjects(const std::vector<vlr::forms::Control*>& controls);
  // A form's Controls.
  void SetResourceValuesForSubordinateObjects(vlr::forms::Form& form);
  // The parts inside a window, in the order they were made.
  void SetResourceValuesForSubordinateObjects(QWidget& window);

  // The current resource object (null before the first choice) and the font size delta that
  // every localization adds.
  IVlrResource* Resource() const { return resource_; }
  SHORT FontSizeDelta() const { return font_size_delta_; }

  // A part as the agent sees it (resources_agent.cpp); public so the adapters can name it.
  class Part;

 private:
  HRESULT AdoptBuiltIn();
  HRESULT UpdateFontSizeDelta();
  SHORT AdjustFontSize(SHORT size) const;
  void ApplyMarkup(Part& part, const std::string& markup);
  void ApplyTag(Part& part);
  void SetResourceValueForField(Part& part, const std::string& field, SHORT id);
  void ApplyFont(Part& part);

  CComPtr<IVlrResource> resource_;
  SHORT previous_font_size_ = 8;
  SHORT font_size_delta_ = 0;
};

// The items of a tag's markup: (field, id text) pairs in order; empty items are skipped.
std::vector<std::pair<std::string, std::string>> ParseTagOfObject(const std::string& markup);

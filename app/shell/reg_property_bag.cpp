/*
 * Keeps program options as text in the settings store under one fixed section. Reading hands back
 * the stored text or a copy of the caller's default, so callers must convert the text themselves.
 */
#include "reg_property_bag.h"

#include <string>

#include "app_settings.h"

CComVariant CRegPropertyBag::ReadProperty(std::u16string_view key, const VARIANT& defaultValue) const {
  try {
    LONG status = ERROR_SUCCESS;
    // The status, not the text, tells a stored value from a missing one.
    const std::u16string text = GetSetting(kAppSettingsName, kAppPropertiesSection, key, u"", &status);
    if (status == ERROR_SUCCESS) return CComVariant(std::u16string_view(text));
  } catch (...) {
  }
  return CComVariant(defaultValue);
}

void CRegPropertyBag::WriteProperty(std::u16string_view key, const VARIANT& value, const VARIANT&) const {
  try {
    CComVariant text;
    // Booleans as the run time writes them: "True" and "False".
    if (FAILED(VariantChangeType(&text, &value, VARIANT_ALPHABOOL, VT_BSTR))) return;
    // SysStringLen keeps the full stored length, and a null BSTR is written as empty text.
    const std::u16string_view stored =
        text.bstrVal ? std::u16string_view(text.bstrVal, SysStringLen(text.bstrVal)) : std::u16string_view();
    SaveSetting(kAppSettingsName, kAppPropertiesSection, key, stored);
  } catch (...) {
  }
}

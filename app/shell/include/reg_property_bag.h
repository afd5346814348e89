#pragma once
// The application's settings bag: the property-bag calls of the forms run time (ReadProperty,
// WriteProperty, Contents) over the per-user settings store, section "Properties" of the
// application's name. Every value is kept as its text ("True"/"False" for Booleans); the caller
// converts what it reads back. Neither reading nor writing ever fails towards the caller.
#include <string_view>

#include "variant.h"

inline constexpr const char16_t* kAppSettingsName = u"Velorin\\Ferrowave\\Arb Application";
inline constexpr const char16_t* kAppPropertiesSection = u"Properties";

class CRegPropertyBag {
 public:
  // The stored text (VT_BSTR); `defaultValue` when the key is missing or cannot be read.
  CComVariant ReadProperty(std::u16string_view key, const VARIANT& defaultValue = CComVariant()) const;
  // Stores the text form of the value; a value without one, or a store that refuses it, leaves
  // the setting as it was. The default is not looked at.
  void WriteProperty(std::u16string_view key, const VARIANT& value,
                     const VARIANT& defaultValue = CComVariant()) const;
  // The bag keeps nothing of its own: Contents is always Empty and a new one is ignored.
  CComVariant Contents() const { return CComVariant(); }
  void SetContents(const VARIANT&) const {}
};

#pragma once
// What sets the two oscilloscope plug-ins apart: one record per family, handed to the state
// module when a plug-in object is made, read by the forms and the acquisition driver.
#include <span>
#include <string_view>

#include "com_types.h"

enum class ScopeFamily { First, Second };

struct PlugInFamily {
  ScopeFamily kind;
  const char* library;                // the module's name: the title of its message boxes
  std::u16string_view settings_section;  // under the application name "Velorin"
  LONG component_text;                // ComponentID
  LONG setup_caption;                 // the set-up form's caption
  std::string_view model_prefix;      // what an identified model must start with
  std::span<const char* const> supported_models;  // offered by the connect form
};

// The family of models 726xx (wave72xxx) and of models 728xx (WaveSpectrial).
const PlugInFamily& FirstFamily();
const PlugInFamily& SecondFamily();

inline constexpr std::u16string_view kPlugInSettingsApp = u"Velorin";

#pragma once
// What the instrument wrapper and the connection dialog need of the application: its one error
// reporter, the current language's country code, form localization and help. The application
// object implements it; tests give a fake.
#include <string>

#include "com_types.h"

namespace vlr::forms {
class Form;
}

class InstrumentHost {
 public:
  virtual ~InstrumentHost() = default;

  // The error reporter: the pending error of kinds 3 and 4 is the one in vlr::forms::Err().
  virtual void HandleError(const std::string& location, LONG kind, LONG messageId, const std::string& text = {}) = 0;
  // The current language resource's country code (1 when none is loaded yet).
  virtual LONG CountryCode() = 0;
  // Puts the current language's texts into the form's caption and controls from their tags.
  virtual void LocalizeForm(vlr::forms::Form& form) = 0;
  // Opens the program's help at a context.
  virtual void ContentItem(LONG contextId) = 0;
};

#pragma once
// Answers the modal forms the tests expect, by form name, as a user would: the handler types into
// the form's fields and clicks its buttons. Any other modal request fails the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "form.h"
#include "modal.h"
#include "standard_controls.h"

class DialogDriver : public vlr::win::ModalAnswerer {
 public:
  LONG_PTR Answer(vlr::win::ModalRequest& request) override {
    if (request.kind == vlr::win::ModalKind::Form) {
      vlr::forms::Form& form = static_cast<vlr::forms::FormRequest&>(request).form;
      const auto it = on.find(form.Name());
      if (it != on.end() && it->second) {
        ++shown[form.Name()];
        // The user's keys go to the dialog on top.
        form.Window()->activateWindow();
        if (QApplication::activeWindow() != form.Window()) QApplication::setActiveWindow(form.Window());
        it->second(form);
        return 1;
      }
      ADD_FAILURE() << "unexpected form " << form.Name();
      return 0;
    }
    ADD_FAILURE() << "unexpected modal request";
    return 0;
  }
  std::map<std::string, std::function<void(vlr::forms::Form&)>> on;
  std::map<std::string, int> shown;
};

// A driver installed for the test's lifetime.
struct Driven {
  std::shared_ptr<DialogDriver> driver = std::make_shared<DialogDriver>();
  vlr::win::ScopedModalAnswerer scope{driver};
};

template <class T>
T& Ctl(vlr::forms::Form& f, const char* name) {
  return dynamic_cast<T&>(f.Controls()(name));
}
inline void Press(vlr::forms::Form& f, const char* name) { Ctl<vlr::forms::CommandButton>(f, name).click(); }
// Focus in the field, its text selected and replaced by typing `keys` (Backspace as '\b').
inline void TypeInto(vlr::forms::Form& f, const char* name, const std::string& keys) {
  auto& box = Ctl<vlr::forms::TextBox>(f, name);
  box.SetFocus();
  box.SetSelStart(0);
  box.SetSelLength(static_cast<int>(box.Text().size()));
  for (char c : keys) {
    if (c == '\b')
      QTest::keyClick(box.Editor(), Qt::Key_Backspace);
    else
      QTest::keyClicks(box.Editor(), QString(QChar(c)));
  }
}

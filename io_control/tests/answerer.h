#pragma once
// Answers modal requests from a script, one step per request, and keeps a copy of every
// message box; a request beyond the script fails the test.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include "form.h"
#include "modal.h"

class ScriptedAnswerer : public vlr::win::ModalAnswerer {
 public:
  using Step = std::function<LONG_PTR(vlr::win::ModalRequest&)>;
  LONG_PTR Answer(vlr::win::ModalRequest& request) override {
    if (request.kind == vlr::win::ModalKind::MessageBox) boxes.push_back(static_cast<vlr::win::MessageBoxRequest&>(request));
    if (steps.empty()) {
      ADD_FAILURE() << "an unexpected modal request of kind " << static_cast<int>(request.kind);
      if (request.kind == vlr::win::ModalKind::Form) static_cast<vlr::forms::FormRequest&>(request).form.Unload();
      return request.kind == vlr::win::ModalKind::MessageBox ? IDOK : 1;
    }
    Step step = std::move(steps.front());
    steps.pop_front();
    return step(request);
  }
  // A step that drives a form shown modally.
  void OnForm(std::function<void(vlr::forms::Form&)> drive) {
    steps.push_back([drive](vlr::win::ModalRequest& r) -> LONG_PTR {
      EXPECT_EQ(r.kind, vlr::win::ModalKind::Form);
      if (r.kind == vlr::win::ModalKind::Form) drive(static_cast<vlr::forms::FormRequest&>(r).form);
      return 1;
    });
  }
  // A step that answers a message box with OK.
  void OnBox() {
    steps.push_back([](vlr::win::ModalRequest& r) -> LONG_PTR {
      EXPECT_EQ(r.kind, vlr::win::ModalKind::MessageBox);
      return IDOK;
    });
  }
  std::deque<Step> steps;
  std::vector<vlr::win::MessageBoxRequest> boxes;
};

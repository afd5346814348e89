#pragma once
// What every plug-in test stands on: the I/O utilities and the locale manager registered into
// the test's own registry, an interface thread with an application object, a scripted
// answerer for forms and message boxes, and a journal of the plug-in's pauses.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "atl.h"
#include "codepage.h"
#include "common_dialogs.h"
#include "form.h"
#include "mglobal.h"
#include "mlocale_gen.h"
#include "runtime.h"
#include "scope_session.h"
#include "testmain/test_env.h"

inline void RegisterModule(const std::string& module) {
  const std::string bin = vlr::testing::build_bin_dir();
  const std::string command = bin + "/regsvr -s " + bin + "/" + module;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class PlugInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "import_plugins_tests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);  // kept for the process, as a program keeps it
    }
    ASSERT_NO_FATAL_FAILURE(RegisterModule("VlrIOUtils.so"));
    ASSERT_NO_FATAL_FAILURE(RegisterModule("VlrLocale.so"));
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    answerer_ = std::make_shared<vlr::forms::ScriptedDialogAnswerer>();
    previous_answerer_ = vlr::win::SetModalAnswerer(answerer_);
    SetPlugInSleeper([this](int ms) { pauses.push_back(ms); });
  }
  void TearDown() override {
    SetPlugInSleeper(nullptr);
    MLocaleGen::closeLang();
    MGlobal::Reset();
    vlr::win::SetModalAnswerer(previous_answerer_);
    CoUninitialize();
  }
  // The state a plug-in object of the family sets up: country 1's texts selected.
  void UseFamily(const PlugInFamily& family) {
    MGlobal::SetFamily(family);
    MGlobal::SetLangCountry(1);
    ASSERT_TRUE(MLocaleGen::openlang(1));
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : answerer_->boxes) out.push_back(b.text);
    return out;
  }

  std::shared_ptr<vlr::forms::ScriptedDialogAnswerer> answerer_;
  std::shared_ptr<vlr::win::ModalAnswerer> previous_answerer_;
  std::vector<int> pauses;
};

// The set-up form as the answerer meets it.
inline vlr::forms::Form& FormOf(vlr::win::ModalRequest& r) {
  EXPECT_EQ(r.kind, vlr::win::ModalKind::Form);
  return static_cast<vlr::forms::FormRequest&>(r).form;
}
template <class C>
C& ControlOf(vlr::forms::Form& form, const std::string& name) {
  return dynamic_cast<C&>(form.Controls()(name));
}

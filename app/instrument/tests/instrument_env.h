#pragma once
// What every test here stands on: the I/O utilities and the generator server registered into
// the test's own registry, an interface thread, a scripted answerer for modal forms and message
// boxes, a stopwatch whose waits pass at once, and a fake application that records what it was
// asked to do.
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
#include "instrument_host.h"
#include "mod_time.h"
#include "runtime.h"
#include "testmain/test_env.h"

inline void RegisterModule(const std::string& module) {
  const std::string bin = vlr::testing::build_bin_dir();
  const std::string command = bin + "/regsvr -s " + bin + "/" + module;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// One report handed to the error reporter, with the error pending at that moment.
struct Report {
  std::string location;
  LONG kind = 0;
  LONG messageId = 0;
  std::string text;
  LONG errNumber = 0;
  std::string errDescription;
};

class FakeHost : public InstrumentHost {
 public:
  void HandleError(const std::string& location, LONG kind, LONG messageId, const std::string& text) override {
    reports.push_back({location, kind, messageId, text, vlr::forms::Err().Number, vlr::forms::Err().Description});
  }
  LONG CountryCode() override { return country; }
  void LocalizeForm(vlr::forms::Form& form) override { localized.push_back(form.Name()); }
  void ContentItem(LONG contextId) override { help.push_back(contextId); }

  LONG country = 1;
  std::vector<Report> reports;
  std::vector<std::string> localized;
  std::vector<LONG> help;
};

class InstrumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "app_instrument_tests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);  // kept for the process, as a program keeps it
    }
    for (const char* module : {"VlrIOUtils.so", "Vlr81470Server.so"}) ASSERT_NO_FATAL_FAILURE(RegisterModule(module));
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    answerer_ = std::make_shared<vlr::forms::ScriptedDialogAnswerer>();
    previous_answerer_ = vlr::win::SetModalAnswerer(answerer_);
    // The stopwatch's waits pass at once: every yield moves the clock on by 10 ms.
    previous_timer_ = modTime::SetTimerSource({[this] { return clock_; }, [this] {
                                                 clock_ += 10;
                                                 waited_ += 10;
                                               }});
  }
  void TearDown() override {
    modTime::SetTimerSource(previous_timer_);
    vlr::win::SetModalAnswerer(previous_answerer_);
    CoUninitialize();
  }

  FakeHost host_;
  std::shared_ptr<vlr::forms::ScriptedDialogAnswerer> answerer_;
  std::shared_ptr<vlr::win::ModalAnswerer> previous_answerer_;
  modTime::TimerSource previous_timer_;
  DWORD clock_ = 1000;
  DWORD waited_ = 0;
};

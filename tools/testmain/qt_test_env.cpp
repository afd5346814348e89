// One QApplication for every test of a program, as a program hosting widgets has (offscreen).
#include <gtest/gtest.h>

#include <QApplication>

#include <cerrno>

#include "testmain/qt_test_env.h"

namespace {

void (*g_before_quit)() = nullptr;

class QtTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!QCoreApplication::instance()) app_ = new QApplication(argc_, argv_);
  }
  void TearDown() override {
    if (g_before_quit) g_before_quit();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete app_;
    app_ = nullptr;
  }

 private:
  int argc_ = 1;
  // The application is named after the test program, as it would be from its own argv.
  char* argv_[2] = {program_invocation_short_name, nullptr};
  QApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

}  // namespace

namespace vlr::testing {

void SetQtTearDown(void (*before_quit)()) { g_before_quit = before_quit; }

}  // namespace vlr::testing

// One QApplication for the control's tests, as a program hosting controls has (offscreen).
#include <gtest/gtest.h>

#include <QApplication>

namespace {

class GeneratorControlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!QCoreApplication::instance()) app_ = new QApplication(argc_, argv_);
  }
  void TearDown() override {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete app_;
    app_ = nullptr;
  }

 private:
  int argc_ = 1;
  char name_[24] = "generator_control_tests";
  char* argv_[2] = {name_, nullptr};
  QApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new GeneratorControlEnvironment);

}  // namespace

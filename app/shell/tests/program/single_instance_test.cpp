// A second start of the program while one runs for the same user and registry: it says so and
// ends, and the running one is left alone.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include "program_fixture.h"

using namespace program_test;

namespace {

// The running program, started as a user starts it (offscreen), ended by its process id.
struct RunningProgram {
  pid_t pid = -1;
  ~RunningProgram() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Whether the instance of this user and this test's registry answers under its name.
bool AnInstanceAnswers() {
  QString safe;
  for (QChar c : QString::fromStdString(InstanceKey())) safe += c.isLetterOrNumber() ? c : QChar('_');
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  QLocalSocket socket;
  socket.connectToServer(QDir(folder).filePath(QStringLiteral("vlr-%1-%2").arg(getuid()).arg(safe)));
  return socket.waitForConnected(200);
}

}  // namespace

TEST_F(ProgramTest, ASecondStartSaysTheProgramIsOpenAndEnds) {
  RunningProgram first;
  const std::string program = VLR_APP_PROGRAM;
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ASSERT_EQ(posix_spawn(&first.pid, program.c_str(), nullptr, nullptr, argv.data(), ::environ), 0);
  // Wait for the first instance to listen under its name.
  QDeadlineTimer deadline(60000);
  while (!AnInstanceAnswers() && !deadline.hasExpired()) {
    int status = 0;
    ASSERT_EQ(waitpid(first.pid, &status, WNOHANG), 0) << "the first instance ended";
  }
  ASSERT_FALSE(deadline.hasExpired()) << "the first instance never listened";

  answerer_->ThenButton(IDOK);
  char name[] = "Vlr81470App";
  char* args[] = {name, nullptr};
  EXPECT_EQ(::Main(1, args), 0);
  ASSERT_EQ(answerer_->boxes.size(), 1u);
  EXPECT_EQ(answerer_->boxes[0].text, "This application is already open.");
  EXPECT_EQ(answerer_->boxes[0].caption, "Velorin Ferrowave Waveform Editor");
  EXPECT_EQ(answerer_->boxes[0].style & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
  EXPECT_EQ(TheApplication(), nullptr);
  // The first one runs on.
  EXPECT_EQ(waitpid(first.pid, nullptr, WNOHANG), 0);
}

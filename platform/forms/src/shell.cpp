// The shell's opener: documents and web addresses to the desktop, never a command line.
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "forms_internal.h"
#include "runtime.h"

extern char** environ;

namespace vlr::forms {
namespace {
std::mutex g_mutex;
UrlOpener g_opener;
ProgramRunner g_runner;

bool SpawnProgram(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/' || ::access(argv[0].c_str(), X_OK) != 0) return false;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  // Reaped when it ends, so no zombie is left behind.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return true;
}

HINSTANCE Code(int code) { return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(code)); }
}  // namespace

UrlOpener SetUrlOpener(UrlOpener opener) {
  std::lock_guard lock(g_mutex);
  UrlOpener old = std::move(g_opener);
  g_opener = std::move(opener);
  return old;
}

ProgramRunner SetProgramRunner(ProgramRunner runner) {
  std::lock_guard lock(g_mutex);
  ProgramRunner old = std::move(g_runner);
  g_runner = std::move(runner);
  return old;
}

bool RunProgram(const std::vector<std::string>& argv) {
  ProgramRunner runner;
  {
    std::lock_guard lock(g_mutex);
    runner = g_runner;
  }
  return runner ? runner(argv) : SpawnProgram(argv);
}

}  // namespace vlr::forms

using namespace vlr::forms;

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR, LPCSTR directory, INT) {
  if (!file || !*file) return Code(SE_ERR_FNF);
  if (operation && *operation && std::strcmp(operation, "open") != 0) return Code(SE_ERR_NOASSOC);
  const QString text = QString::fromUtf8(file).trimmed();
  QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // A one-letter scheme is a drive letter, not an address.
  if (!url.isValid() || scheme.size() <= 1) {
    QString path = text;
    path.replace('\\', '/');
    QFileInfo info(path);
    if (info.isRelative() && directory && *directory)
      info = QFileInfo(QString::fromUtf8(directory).replace('\\', '/') + "/" + path);
    if (!info.exists()) return Code(info.dir().exists() ? SE_ERR_FNF : SE_ERR_PNF);
    url = QUrl::fromLocalFile(info.absoluteFilePath());
  } else if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "file") {
    return Code(SE_ERR_NOASSOC);
  }
  UrlOpener opener;
  {
    std::lock_guard lock(g_mutex);
    opener = g_opener;
  }
  const std::string target = url.toString(QUrl::FullyEncoded).toStdString();
  bool ok;
  if (opener) {
    ok = opener(target);
  } else {
    EnsureQtApplication();
    ok = QDesktopServices::openUrl(url);
  }
  return Code(ok ? 42 : SE_ERR_NOASSOC);
}

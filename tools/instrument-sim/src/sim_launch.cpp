#include "instrument_sim/sim_launch.h"

#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace instrument_sim {

std::string ProgramDir() {
  char self[PATH_MAX] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return {};
  const std::string path(self);
  return path.substr(0, path.rfind('/'));
}

std::string UseFreshRegistry(const std::string& prefix) {
  std::string folder = "/tmp/" + prefix + "XXXXXX";
  if (!::mkdtemp(folder.data())) return {};
  if (::setenv("VLR_REGISTRY", folder.c_str(), 1) != 0) return {};
  return folder;
}

bool RegisterModules(const std::string& bin, const std::vector<std::string>& modules, std::string* failed) {
  const std::string tool = bin + "/regsvr";
  for (const std::string& module : modules) {
    const std::string path = bin + "/" + module;
    const char* argv[] = {tool.c_str(), "-s", path.c_str(), nullptr};
    pid_t pid = -1;
    int status = -1;
    bool registered = ::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) == 0;
    if (registered) {
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      registered = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!registered) {
      if (failed) *failed = tool + " -s " + path;
      return false;
    }
  }
  return true;
}

int SocketPort(const std::string& resource) {
  constexpr std::string_view kHead = "TCPIP0::", kTail = "::SOCKET";
  if (resource.size() <= kHead.size() + kTail.size() || resource.compare(0, kHead.size(), kHead) != 0 ||
      resource.compare(resource.size() - kTail.size(), kTail.size(), kTail) != 0)
    return 0;
  const std::string middle = resource.substr(kHead.size(), resource.size() - kHead.size() - kTail.size());
  const std::size_t colons = middle.rfind("::");
  if (colons == std::string::npos || colons + 2 >= middle.size()) return 0;
  int port = 0;
  for (std::size_t i = colons + 2; i < middle.size(); ++i) {
    if (middle[i] < '0' || middle[i] > '9' || port > 6553) return 0;
    port = port * 10 + (middle[i] - '0');
  }
  return port <= 65535 ? port : 0;
}

}  // namespace instrument_sim

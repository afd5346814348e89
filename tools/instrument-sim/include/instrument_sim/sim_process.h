#pragma once
// The instrument-sim program started as a child process, for tests that reach its instruments
// over real loopback sockets and terminals. It prints one line per instrument it serves, then
// "ready".
#include <sys/types.h>

#include <string>
#include <vector>

namespace instrument_sim {

class SimProcess {
 public:
  SimProcess() = default;
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  ~SimProcess() { Stop(); }

  // Starts `program` with `args` and reads what it prints until its "ready" line. False when it
  // could not be started, or ended or fell silent for `silence_ms` before "ready"; Output()
  // then says what it printed.
  bool Start(const std::string& program, const std::vector<std::string>& args, int silence_ms = 5000);

  // Ends the program with SIGTERM and waits for it; its wait status, or -1 when none ran.
  int Stop();

  // The lines printed before "ready": the resource strings, in the order of the arguments.
  const std::vector<std::string>& Resources() const { return resources_; }
  const std::string& Output() const { return output_; }

 private:
  pid_t pid_ = -1;
  std::string output_;
  std::vector<std::string> resources_;
};

}  // namespace instrument_sim

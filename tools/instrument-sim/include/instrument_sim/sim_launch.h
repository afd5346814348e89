#pragma once
// What a benchmark or a test program sets up around the simulated instruments, beside starting
// the program (SimProcess): the folder of the build's programs, a private registry, and the
// build's modules registered into it by the build's own regsvr.
#include <string>
#include <vector>

namespace instrument_sim {

// The folder of the running program, where the build puts its tools and modules; empty when
// unknown.
std::string ProgramDir();

// Makes a fresh folder /tmp/<prefix>XXXXXX and points VLR_REGISTRY at it; its path, or empty
// when none could be made (VLR_REGISTRY then unchanged).
std::string UseFreshRegistry(const std::string& prefix);

// Registers each module file of `bin` silently with `bin`/regsvr, run directly (no shell), in
// order; false at the first that could not be registered, which *failed then names.
bool RegisterModules(const std::string& bin, const std::vector<std::string>& modules, std::string* failed = nullptr);

// The port of a resource string "TCPIP0::<host>::<port>::SOCKET", or 0 for any other.
int SocketPort(const std::string& resource);

}  // namespace instrument_sim

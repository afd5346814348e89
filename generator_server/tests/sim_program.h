#pragma once
// The instrument-sim program serving one model on a loopback port, for tests that talk to it over
// a real socket.
#include <gtest/gtest.h>

#include <string>

#include "instrument_sim/sim_process.h"
#include "testmain/test_env.h"

class SimProgramProcess {
 public:
  // Starts the program and waits for its "ready"; the first resource string it serves goes to *address.
  void Start(const char* model, std::string* address) {
    ASSERT_TRUE(sim_.Start(vlr::testing::build_bin_dir() + "/instrument-sim", {"--tcp", model}))
        << "instrument-sim did not start: " << sim_.Output();
    ASSERT_FALSE(sim_.Resources().empty()) << sim_.Output();
    *address = sim_.Resources().front();
  }

  void Stop() { sim_.Stop(); }

 private:
  instrument_sim::SimProcess sim_;
};

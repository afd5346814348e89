#pragma once
// Simulated instruments served by the instrument-sim program on loopback ports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "instrument_sim/sim_process.h"
#include "testmain/test_env.h"

// The instrument-sim program serving the instruments its arguments name, listed for the I/O
// manager through VLR_IO_RESOURCES.
class SimInstruments {
 public:
  void Start(const std::vector<std::string>& args) {
    ASSERT_TRUE(sim_.Start(vlr::testing::build_bin_dir() + "/instrument-sim", args)) << sim_.Output();
    resources = sim_.Resources();
    std::string listed;
    for (const std::string& r : resources) listed += r + ";";
    ::setenv("VLR_IO_RESOURCES", listed.c_str(), 1);
  }
  void Stop() { sim_.Stop(); }
  std::vector<std::string> resources;

 private:
  instrument_sim::SimProcess sim_;
};

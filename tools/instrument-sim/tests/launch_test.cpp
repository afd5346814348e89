// What benchmarks and test programs set up around the simulated instruments: a fresh private
// registry, the build's modules registered into it by the build's regsvr, and the port of a
// socket resource the program prints.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "instrument_sim/sim_launch.h"
#include "testmain/test_env.h"

namespace {

TEST(SimLaunch, TheSocketPortOfAResourceStringAndNoneOfAnyOther) {
  struct Case {
    const char* resource;
    int port;
  };
  const Case cases[] = {
      {"TCPIP0::127.0.0.1::5025::SOCKET", 5025},
      {"TCPIP0::127.0.0.1::65535::SOCKET", 65535},
      {"TCPIP0::127.0.0.1::65536::SOCKET", 0},
      {"TCPIP0::127.0.0.1::655350::SOCKET", 0},
      {"TCPIP0::127.0.0.1::50x5::SOCKET", 0},
      {"TCPIP0::127.0.0.1::::SOCKET", 0},
      {"TCPIP0::127.0.0.1:111::inst0::INSTR", 0},
      {"ASRL/dev/pts/3::INSTR", 0},
      {"TCPIP0::127.0.0.1::5025::INSTR", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(instrument_sim::SocketPort(c.resource), c.port) << c.resource;
}

class SimLaunchRegistry : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = std::getenv("VLR_REGISTRY") ? std::getenv("VLR_REGISTRY") : ""; }
  void TearDown() override { ::setenv("VLR_REGISTRY", saved_.c_str(), 1); }

  static bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }

  std::string saved_;
};

TEST_F(SimLaunchRegistry, EachFolderIsFreshAndBecomesTheRegistry) {
  const std::string first = instrument_sim::UseFreshRegistry("sim_launch_test_");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(std::string(std::getenv("VLR_REGISTRY")), first);
  const std::string second = instrument_sim::UseFreshRegistry("sim_launch_test_");
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(std::string(std::getenv("VLR_REGISTRY")), second);
  EXPECT_TRUE(Exists(first));
  EXPECT_FALSE(Exists(second + "/HKEY_CLASSES_ROOT.hive")) << "a fresh registry holds nothing";
}

TEST_F(SimLaunchRegistry, ModulesAreRegisteredInOrderUntilOneFails) {
  const std::string bin = vlr::testing::build_bin_dir();
  const std::string folder = instrument_sim::UseFreshRegistry("sim_launch_test_");
  ASSERT_FALSE(folder.empty());
  std::string failed;
  EXPECT_FALSE(instrument_sim::RegisterModules(bin, {"NoSuchModule.so", "VlrIOUtils.so"}, &failed));
  EXPECT_NE(failed.find("NoSuchModule.so"), std::string::npos) << failed;
  EXPECT_FALSE(Exists(folder + "/HKEY_CLASSES_ROOT.hive")) << "nothing after the failure is registered";

  failed.clear();
  EXPECT_TRUE(instrument_sim::RegisterModules(bin, {"VlrIOUtils.so"}, &failed)) << failed;
  EXPECT_TRUE(failed.empty());
  EXPECT_TRUE(Exists(folder + "/HKEY_CLASSES_ROOT.hive"));
}

}  // namespace

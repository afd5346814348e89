// Every test gets a registry of its own in a fresh temporary folder, so no test sees another's
// registrations and none touches the user's own registry; this holds too when one process runs
// a whole binary's tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "testmain/test_env.h"

namespace {
std::string g_registry;

bool NewRegistry() {
  char tmpl[] = "/tmp/vlr-registry-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) return false;
  g_registry = dir;
  setenv("VLR_REGISTRY", dir, 1);
  return true;
}

void RemoveRegistry() {
  std::error_code ec;
  std::filesystem::remove_all(g_registry, ec);
}

// Each test after the first starts on a registry of its own, as it does when run alone.
class FreshRegistry : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    if (!first_) {
      RemoveRegistry();
      NewRegistry();
    }
    first_ = false;
  }
  bool first_ = true;
};
}  // namespace

namespace vlr::testing {

const std::string& registry_dir() { return g_registry; }

std::string build_bin_dir() {
  const char* bin = std::getenv("VLR_BUILD_BIN");
  return bin ? bin : "";
}

}  // namespace vlr::testing

// LeakSanitizer reads its options before main, so the third-party suppressions are compiled in:
// Qt's and fontconfig's process-wide caches are never freed and cannot be.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libQt6\n";
}

int main(int argc, char** argv) {
  if (!NewRegistry()) return 2;
  // Child processes the tests start (regsvr, second writers) see the same set-up.
  setenv("VLR_BUILD_BIN", VLR_TEST_BUILD_BIN, 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Test processes run side by side: each keeps its machine-wide kernel names (the GPIB
  // resource locks among them) to itself and the children it starts.
  setenv("VLR_KERNEL_NAMESPACE", ("test" + std::to_string(getpid())).c_str(), 0);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRegistry);
  const int rc = RUN_ALL_TESTS();
  RemoveRegistry();
  return rc;
}

// The registry's hive files and the registrar's scripts, both text any hand may have edited.
// A hive that parses writes back to text that parses again to the same text; a script is
// parsed through unregistering, which only reads the (empty) registry.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "atl_registrar.h"
#include "registry_store.h"

// Unregistering reads the registry: an empty one of its own unless the runner gave one.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* given = std::getenv("VLR_REGISTRY"); given && *given) return 0;
  static std::string folder = [] {
    char name[] = "/tmp/vlr_fuzz_registry_XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  setenv("VLR_REGISTRY", folder.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    vlr::reg::Key root;
    int line = 0;
    std::string why;
    if (vlr::reg::parse(text, root, line, why)) {
      const std::string saved = vlr::reg::serialize(root);
      vlr::reg::Key again;
      if (!vlr::reg::parse(saved, again, line, why) || vlr::reg::serialize(again) != saved) std::abort();
    }
  } else {
    CRegObject registrar;
    registrar.AddReplacement(u"MODULE", u"/opt/velorin/module.so");
    (void)registrar.StringUnregister(text);
  }
  return 0;
}

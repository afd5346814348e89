// The exports by name and the library functions they reach by ordinal.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "export_table.h"
#include "quil32_io.h"

namespace {

using vbquil::kExports;

TEST(ExportTable, NamesAndOrdinalsAreUniqueAndEveryExportIsFoundByName) {
  void* module = dlopen(VBQUIL32_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  std::set<std::string_view> names;
  std::set<int> ordinals;
  int vb_prefixed = 0;
  for (const auto& e : kExports) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    EXPECT_TRUE(ordinals.insert(e.ordinal).second) << e.name << " " << e.ordinal;
    vb_prefixed += e.name.substr(0, 3) == "vb_";
    EXPECT_NE(dlsym(module, std::string(e.name).c_str()), nullptr) << e.name;
  }
  EXPECT_EQ(names.size(), 108u);
  EXPECT_EQ(vb_prefixed, 107);
  EXPECT_TRUE(names.count("vbsetquilerrbase"));
  // The helpers behind the exports stay inside.
  EXPECT_EQ(dlsym(module, "_ZN6vbquil5RaiseEii"), nullptr);
  dlclose(module);
}

// Every ordinal an export calls exists in the library, and an export named after a library
// function calls that very function (the formatted ones its argument-block form).
TEST(ExportTable, EachExportCallsTheLibraryFunctionItIsNamedFor) {
  const std::set<std::string_view> named_otherwise = {"vb_iseterrno", "vbsetquilerrbase", "vb_igetlulist",
                                                      "vb_igetaddr",  "vb__setquilyield", "vb_ivprintf",
                                                      "vb_ivscanf"};
  for (const auto& e : kExports) {
    bool found_own = false;
    for (int ordinal : e.library) {
      if (!ordinal) continue;
      const QuilOrdinal* entry = quil_ordinal(ordinal);
      ASSERT_NE(entry, nullptr) << e.name << " calls missing ordinal " << ordinal;
      const std::string own(e.name.substr(3));
      const std::string name = entry->name;
      found_own |= name == own || name == own + "_words" || name == own + "f_words";
    }
    EXPECT_EQ(found_own, !named_otherwise.count(e.name)) << e.name;
  }
  // Spot checks of the table's stated exceptions.
  EXPECT_STREQ(quil_ordinal(vbquil::Ordinal("vb_iseterrno", 1))->name, "icauseerr");
  EXPECT_STREQ(quil_ordinal(vbquil::Ordinal("vbsetquilerrbase"))->name, "iseterrbase");
  EXPECT_STREQ(quil_ordinal(vbquil::Ordinal("vb_ivscanf"))->name, "iscanf_words");
  EXPECT_STREQ(quil_ordinal(vbquil::Ordinal("vb_igetlulist"))->name, "icauseerr");
}

// The library's ordinal table names its own functions.
TEST(ExportTable, LibraryOrdinalsResolveToTheFunctionsTheyName) {
  void* library = dlopen("libvlr_quil.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << dlerror();
  for (int ordinal = 0; ordinal < 200; ++ordinal) {
    const QuilOrdinal* entry = quil_ordinal(ordinal);
    if (!entry) continue;
    EXPECT_EQ(entry->ordinal, ordinal);
    EXPECT_EQ(entry->function, dlsym(library, entry->name)) << entry->name;
  }
  dlclose(library);
}

}  // namespace

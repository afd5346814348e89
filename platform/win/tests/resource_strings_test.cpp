// LoadString over the compiled test script: escapes, code pages, truncation, the read-only
// form, the error of a missing id, and two modules' tables kept apart.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "resource_fixture.h"
#include "resource_test_util.h"

namespace {

std::u16string LoadW(HINSTANCE module, UINT id, int size = 2048) {
  std::u16string buf(static_cast<size_t>(size), u'\x7F');
  const int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(buf.data()), size);
  EXPECT_EQ(buf[static_cast<size_t>(n)], 0) << "not terminated";
  return buf.substr(0, static_cast<size_t>(n));
}

std::string LoadA(HINSTANCE module, UINT id, int size = 2048) {
  std::string buf(static_cast<size_t>(size), '\x7F');
  const int n = LoadStringA(module, id, buf.data(), size);
  EXPECT_EQ(buf[static_cast<size_t>(n)], 0) << "not terminated";
  return buf.substr(0, static_cast<size_t>(n));
}

TEST(ResourceStrings, TextsAsTheScriptWritesThem) {
  struct Case {
    UINT id;
    std::u16string wide;
    std::string ansi;
  };
  const Case cases[] = {
      {IDS_HELLO, u"Hello, world", "Hello, world"},
      {IDS_ESCAPES, u"Tab\there\nLF \"dq\" \"bq\" back\\slash AA caf\u00E9", "Tab\there\nLF \"dq\" \"bq\" back\\slash AA caf\xE9"},
      {IDS_EURO, u"price \u20AC 5", "price \x80 5"},  // Windows-1252 0x80 is the euro sign
      {IDS_WIDE, u"wide \u263A end", "wide ? end"},   // not in the ANSI page: the default character
      {IDS_COMPUTED, u"computed id", "computed id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(LoadW(nullptr, c.id), c.wide);
    EXPECT_EQ(LoadA(nullptr, c.id), c.ansi);
  }
}

TEST(ResourceStrings, TruncatedToTheBufferAndTerminated) {
  // IDS_DIGITS is "0123456789".
  struct Case {
    int size;
    int copied;
  };
  const Case cases[] = {{1, 0}, {2, 1}, {5, 4}, {10, 9}, {11, 10}, {64, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string digits = "0123456789";
    EXPECT_EQ(LoadA(nullptr, IDS_DIGITS, c.size), digits.substr(0, static_cast<size_t>(c.copied)));
    EXPECT_EQ(LoadW(nullptr, IDS_DIGITS, c.size), std::u16string(u"0123456789").substr(0, static_cast<size_t>(c.copied)));
  }
}

TEST(ResourceStrings, SizeZeroGivesAReadOnlyPointerToTheText) {
  const WCHAR* text = nullptr;
  const int n = LoadStringW(nullptr, IDS_HELLO, reinterpret_cast<LPWSTR>(&text), 0);
  ASSERT_EQ(n, 12);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, 12), u"Hello, world");
  // The pointer stays the module's own: a second call gives the same one.
  const WCHAR* again = nullptr;
  LoadStringW(nullptr, IDS_HELLO, reinterpret_cast<LPWSTR>(&again), 0);
  EXPECT_EQ(again, text);
}

TEST(ResourceStrings, MissingIdGivesZeroAndTheErrorWithItsText) {
  // 110 shares a block with the ids above but has no text; 999's block does not exist.
  for (UINT id : {110u, 999u, 0u}) {
    SCOPED_TRACE(id);
    char buf[32] = "unchanged";
    SetLastError(0);
    EXPECT_EQ(LoadStringA(nullptr, id, buf, sizeof buf), 0);
    EXPECT_EQ(buf[0], 0);
    const DWORD err = GetLastError();
    EXPECT_EQ(err, static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    char text[256];
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0, text,
                                   sizeof text, nullptr);
    EXPECT_EQ(std::string(text, n), "The specified resource name cannot be found in the image file.\r\n");
  }
}

TEST(ResourceStrings, EachModuleReadsItsOwnTable) {
  vlr::win::test::ResourceModule module;
  ASSERT_NE(module.handle(), nullptr) << module.path();
  EXPECT_EQ(LoadA(module.handle(), IDS_HELLO), "Hello from the module");
  EXPECT_EQ(LoadA(nullptr, IDS_HELLO), "Hello, world");
  EXPECT_EQ(LoadA(GetModuleHandleA(nullptr), IDS_HELLO), "Hello, world");
  // A string only the program has is missing from the module.
  char buf[8];
  SetLastError(0);
  EXPECT_EQ(LoadStringA(module.handle(), IDS_ONLY_HERE, buf, sizeof buf), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // Once the module is gone its handle names nothing; the program's strings stay.
  HMODULE stale = module.handle();
  module.unload();
  SetLastError(0);
  EXPECT_EQ(LoadStringA(stale, IDS_HELLO, buf, sizeof buf), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(LoadA(nullptr, IDS_HELLO), "Hello, world");
}

TEST(ResourceStrings, AModuleFreedAndLoadedAgainStillReadsItsTable) {
  // Either the file goes with its last reference, or something else (here our own dlopen, in a
  // host a library linked to it) keeps it mapped while the module is freed.
  for (bool keepMapped : {false, true}) {
    SCOPED_TRACE(keepMapped ? "file kept mapped" : "file unmapped");
    std::string path;
    void* pin = nullptr;
    {
      vlr::win::test::ResourceModule first;
      ASSERT_NE(first.handle(), nullptr) << first.path();
      path = first.path();
      EXPECT_EQ(LoadA(first.handle(), IDS_HELLO), "Hello from the module");
      if (keepMapped) pin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      // A lookup while the module is freed finds nothing under the old handle.
      HMODULE stale = first.handle();
      first.unload();
      char buf[8];
      EXPECT_EQ(LoadStringA(stale, IDS_HELLO, buf, sizeof buf), 0);
    }
    for (int round = 0; round < 2; ++round) {
      vlr::win::test::ResourceModule again;
      ASSERT_NE(again.handle(), nullptr);
      EXPECT_EQ(LoadA(again.handle(), IDS_HELLO), "Hello from the module") << "round " << round;
    }
    EXPECT_EQ(LoadA(nullptr, IDS_HELLO), "Hello, world");
    if (pin) dlclose(pin);
  }
}

}  // namespace

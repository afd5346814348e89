// The resource compiler: the platform's layouts, the script's rules, and faults stopped with
// file:line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "rc_model.h"

namespace {

using vlr::rc::CompileError;
using vlr::rc::CompileText;
using vlr::rc::Resource;

std::vector<Resource> Compile(const std::string& text) {
  return CompileText(text, std::string(VLR_RC_TEST_DATA) + "/inline.rc", {});
}

const Resource* Find(const std::vector<Resource>& rs, uint16_t type, uint16_t id) {
  for (const auto& r : rs)
    if (r.type.is_id && r.type.id == type && r.name.is_id && r.name.id == id) return &r;
  return nullptr;
}

std::vector<uint8_t> Words(std::initializer_list<uint16_t> words) {
  std::vector<uint8_t> out;
  for (uint16_t w : words) {
    out.push_back(static_cast<uint8_t>(w));
    out.push_back(static_cast<uint8_t>(w >> 8));
  }
  return out;
}

TEST(RcStrings, BlocksOfSixteenWithLengthPrefixedText) {
  // Ids 17 and 18 share block 2 (ids 16..31); id 5 is in block 1.
  auto rs = Compile("STRINGTABLE BEGIN 17 \"ab\" 18, \"c\" 5 \"x\" END");
  const Resource* b1 = Find(rs, 6, 1);
  const Resource* b2 = Find(rs, 6, 2);
  ASSERT_TRUE(b1 && b2);
  std::vector<uint8_t> expect1 = Words({0, 0, 0, 0, 0, 1, u'x', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(b1->data, expect1);
  std::vector<uint8_t> expect2 = Words({0, 2, u'a', u'b', 1, u'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(b2->data, expect2);
}

TEST(RcStrings, Escapes) {
  struct Case {
    const char* literal;
    std::u16string text;
  };
  const Case cases[] = {
      {R"("a\tb\nc\rd")", u"a\tb\nc\rd"},
      {R"("say ""hi"" \"there\"")", u"say \"hi\" \"there\""},
      {R"("back\\slash")", u"back\\slash"},
      {R"("\x41\101\0")", std::u16string(u"AA\0", 3)},
      {R"("\x80 \xe9")", u"\u20AC \u00E9"},  // narrow strings are in the ANSI code page
      {R"(L"\x263A")", u"\u263A"},
      {R"("caf\u00e9")", u"caf\\u00e9"},  // no such escape: kept as written
      {"\"caf\xC3\xA9\"", u"caf\u00E9"},   // the script itself is UTF-8
      {R"("a" "b")", u"ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    auto rs = Compile(std::string("STRINGTABLE BEGIN 0 ") + c.literal + " END");
    const Resource* b = Find(rs, 6, 1);
    ASSERT_TRUE(b);
    ASSERT_GE(b->data.size(), 2u);
    const size_t len = b->data[0] | (b->data[1] << 8);
    std::u16string got;
    for (size_t i = 0; i < len; ++i) got += static_cast<char16_t>(b->data[2 + 2 * i] | (b->data[3 + 2 * i] << 8));
    EXPECT_EQ(got, c.text);
  }
}

TEST(RcPreprocessor, DefinesConditionalsAndExpressions) {
  auto rs = Compile(R"(
#define BASE 0x100
#define NEXT (BASE + 2) * 2
#ifdef BASE
#define PICKED 1
#else
#define PICKED 2
#endif
#if defined(NOPE) || PICKED == 2
#error wrong branch
#endif
/* a comment
   over lines */
NEXT RCDATA { PICKED, BASE | 3, ~0 & 0xF0, -1 }  // trailing comment
)");
  const Resource* r = Find(rs, 10, 0x204);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data, Words({1, 0x103, 0xF0, 0xFFFF}));
}

TEST(RcData, NumbersWordsOrDwordsStringsUnterminated) {
  auto rs = Compile("5 RCDATA BEGIN 1, 0x12345678L, \"AB\", L\"C\" END\n\"My Name\" \"MyType\" { 3 }");
  const Resource* r = Find(rs, 10, 5);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data, (std::vector<uint8_t>{1, 0, 0x78, 0x56, 0x34, 0x12, 'A', 'B', 'C', 0}));
  // Controls' initial data: type 240, the control id, message, length, then the text.
  auto init = Compile("7 DLGINIT BEGIN 1003, 0x403, 2, 0, \"a\\000\", 0 END");
  const Resource* d = Find(init, 240, 7);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->data, (std::vector<uint8_t>{0xEB, 0x03, 0x03, 0x04, 2, 0, 0, 0, 'a', 0, 0, 0}));
  const auto& named = rs.back();
  EXPECT_FALSE(named.type.is_id);
  EXPECT_EQ(named.type.name, u"MYTYPE");  // names and types are kept in upper case
  EXPECT_EQ(named.name.name, u"MY NAME");
}

TEST(RcDialog, ClassicTemplateLaidOutAsThePlatformDoes) {
  auto rs = Compile(
      "7 DIALOG 1, 2, 30, 40\nSTYLE 0x80000000\nCAPTION \"Hi\"\nFONT 8, \"F\"\n"
      "BEGIN\n PUSHBUTTON \"OK\", 1, 3, 4, 5, 6\n CONTROL 9, 2, \"MyClass\", 0x10, 7, 8, 9, 10\nEND");
  const Resource* d = Find(rs, 5, 7);
  ASSERT_TRUE(d);
  std::vector<uint8_t> expect;
  auto w = [&](uint16_t v) {
    expect.push_back(static_cast<uint8_t>(v));
    expect.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto dw = [&](uint32_t v) {
    w(v & 0xFFFF);
    w(v >> 16);
  };
  // Header: style with WS_CAPTION and DS_SETFONT added, no extended style, 2 items, rectangle.
  dw(0x80000000u | 0x00C00000u | 0x40u);
  dw(0);
  w(2);
  w(1), w(2), w(30), w(40);
  w(0);  // no menu
  w(0);  // default class
  w(u'H'), w(u'i'), w(0);
  w(8), w(u'F'), w(0);
  while (expect.size() % 4) expect.push_back(0);
  // PUSHBUTTON: WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, class ordinal 0x80.
  dw(0x50010000u);
  dw(0);
  w(3), w(4), w(5), w(6);
  w(1);
  w(0xFFFF), w(0x80);
  w(u'O'), w(u'K'), w(0);
  w(0);  // no creation data
  while (expect.size() % 4) expect.push_back(0);
  // CONTROL with a numeric title (an ordinal) and a class by name.
  dw(0x50000010u);
  dw(0);
  w(7), w(8), w(9), w(10);
  w(2);
  for (char16_t c : std::u16string(u"MyClass")) w(c);
  w(0);
  w(0xFFFF), w(9);
  w(0);
  EXPECT_EQ(d->data, expect);
}

TEST(RcDialog, ControlDefaultsAndNot) {
  struct Case {
    const char* line;
    uint32_t style;
    uint16_t cls;
  };
  const Case cases[] = {
      {"LTEXT \"t\", 1, 0, 0, 1, 1", 0x50020000u, 0x82},
      {"RTEXT \"t\", 1, 0, 0, 1, 1", 0x50020002u, 0x82},
      {"CTEXT \"t\", 1, 0, 0, 1, 1", 0x50020001u, 0x82},
      {"DEFPUSHBUTTON \"t\", 1, 0, 0, 1, 1", 0x50010001u, 0x80},
      {"PUSHBUTTON \"t\", 1, 0, 0, 1, 1, NOT WS_TABSTOP", 0x50000000u, 0x80},
      {"CHECKBOX \"t\", 1, 0, 0, 1, 1", 0x50010002u, 0x80},
      {"AUTOCHECKBOX \"t\", 1, 0, 0, 1, 1", 0x50010003u, 0x80},
      {"RADIOBUTTON \"t\", 1, 0, 0, 1, 1", 0x50000004u, 0x80},
      {"GROUPBOX \"t\", 1, 0, 0, 1, 1", 0x50000007u, 0x80},
      {"EDITTEXT 1, 0, 0, 1, 1, ES_AUTOHSCROLL", 0x50810080u, 0x81},
      {"COMBOBOX 1, 0, 0, 1, 1, CBS_DROPDOWNLIST", 0x50010003u, 0x85},
      {"LISTBOX 1, 0, 0, 1, 1", 0x50800001u, 0x83},
      {"ICON 5, 1, 0, 0", 0x50000003u, 0x82},
      {"CONTROL \"t\", 1, \"edit\", 0, 0, 0, 1, 1", 0x50000000u, 0x81},
      {"CONTROL \"t\", 1, BUTTON, NOT WS_VISIBLE, 0, 0, 1, 1", 0x40000000u, 0x80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto rs = Compile(std::string("1 DIALOG 0, 0, 10, 10 STYLE 0 BEGIN ") + c.line + " END");
    const Resource* d = Find(rs, 5, 1);
    ASSERT_TRUE(d);
    // Header 18 bytes, menu, class, empty title: 24 bytes, item at 24.
    ASSERT_GT(d->data.size(), 24u + 22u);
    const uint8_t* item = d->data.data() + 24;
    const uint32_t style = item[0] | (item[1] << 8) | (item[2] << 16) | (static_cast<uint32_t>(item[3]) << 24);
    EXPECT_EQ(style, c.style);
    EXPECT_EQ(item[18] | (item[19] << 8), 0xFFFF);
    EXPECT_EQ(item[20] | (item[21] << 8), c.cls);
  }
}

TEST(RcErrors, StopWithFileAndLine) {
  struct Case {
    const char* script;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"STRINGTABLE\nBEGIN\n  1 \"a\"\n  1 \"b\"\nEND\n", 4, "duplicate string id 1"},
      {"STRINGTABLE\nBEGIN\n  1 \"open\nEND\n", 3, "newline in string"},
      {"\n\n1 RCDATA { UNKNOWN_ID }\n", 3, "undefined name 'UNKNOWN_ID'"},
      {"1 BITMAP \"missing.pix\"\n", 1, "cannot find file 'missing.pix'"},
      {"#include \"nothere.h\"\n", 1, "cannot open include file 'nothere.h'"},
      {"\n#if 1\n", 2, "#if without #endif"},
      {"#error stop here\n", 1, "#error stop here"},
      {"1 DIALOG 0, 0, 1, 1\nBEGIN\n  BOGUS 1, 2\nEND\n", 3, "unknown control 'BOGUS'"},
      {"1 DIALOG 0, 0, 1, 1\nBEGIN\n  LTEXT \"a\", 1, 2, 3 END\n", 3, "expected ','"},
      {"1 RCDATA { 1 }\n1 RCDATA { 2 }\n", 2, "duplicate resource"},
      {"1 ICON \"bad_image.pix\"\n", 1, "no colour for 'x'"},
      {"#define F(x) x\n", 1, "macros with parameters are not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    try {
      Compile(c.script);
      ADD_FAILURE() << "no error";
    } catch (const CompileError& e) {
      const std::string where = std::string(VLR_RC_TEST_DATA) + "/inline.rc:" + std::to_string(c.line) + ": error: ";
      EXPECT_EQ(std::string(e.what()).substr(0, where.size()), where) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(RcErrors, FaultInAnIncludedFileNamesThatFile) {
  try {
    Compile("#include \"broken.h\"\n");
    ADD_FAILURE() << "no error";
  } catch (const CompileError& e) {
    EXPECT_EQ(std::string(e.what()), std::string(VLR_RC_TEST_DATA) + "/broken.h:3: error: #elif without #if");
  }
}

TEST(RcImages, IconImageHasColourOverMaskAndGroupNamesIt) {
  auto rs = Compile("9 ICON \"two_by_one.pix\"\n10 CURSOR \"two_by_one.pix\"\n");
  const Resource* group = Find(rs, 14, 9);
  const Resource* image = Find(rs, 3, 9);  // an icon's image is numbered as its group
  const Resource* cursor = Find(rs, 1, 1);
  const Resource* cursor_group = Find(rs, 12, 10);
  ASSERT_TRUE(group && image && cursor && cursor_group);
  // Group: reserved 0, type 1 (icon), one entry of 2 x 1 pixels naming image 9.
  ASSERT_EQ(group->data.size(), 6u + 14u);
  EXPECT_EQ(group->data[2], 1);
  EXPECT_EQ(group->data[4], 1);
  EXPECT_EQ(group->data[6], 2);
  EXPECT_EQ(group->data[7], 1);
  EXPECT_EQ(group->data[18] | (group->data[19] << 8), 9);
  EXPECT_EQ(cursor_group->data[2], 2);
  // Image: 40-byte header with double height, 2 pixels BGRA, one mask row of 4 bytes.
  ASSERT_EQ(image->data.size(), 40u + 8u + 4u);
  EXPECT_EQ(image->data[8], 2);   // height of image and mask
  EXPECT_EQ(image->data[40], 0x33);  // blue of the first pixel (112233)
  EXPECT_EQ(image->data[42], 0x11);
  EXPECT_EQ(image->data[48], 0x40);  // second pixel transparent: its mask bit set
  // A cursor's image starts with its hot spot.
  EXPECT_EQ(cursor->data[0], 1);
  EXPECT_EQ(cursor->data[2], 0);
  EXPECT_EQ(std::vector<uint8_t>(cursor->data.begin() + 4, cursor->data.end()), image->data);
}

TEST(RcTool, FailedRunWritesNothingAndSaysWhere) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vlr_rc_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path bad = dir / "bad.rc", out = dir / "out.cpp", err = dir / "err.txt";
  std::ofstream(bad) << "STRINGTABLE\nBEGIN\n  1 \"a\"\n  2 NOT_A_STRING\nEND\n";
  const std::string cmd = std::string(VLR_RC_TOOL) + " -o " + out.string() + " " + bad.string() + " 2> " + err.string();
  EXPECT_NE(std::system(cmd.c_str()), 0);
  EXPECT_FALSE(fs::exists(out));
  std::ifstream e(err);
  std::string first;
  std::getline(e, first);
  EXPECT_EQ(first.rfind(bad.string() + ":4: error:", 0), 0u) << first;

  std::ofstream(bad) << "STRINGTABLE { 1 \"a\" }\n";
  EXPECT_EQ(std::system((std::string(VLR_RC_TOOL) + " -o " + out.string() + " " + bad.string()).c_str()), 0);
  EXPECT_TRUE(fs::exists(out));
  fs::remove_all(dir);
}

}  // namespace

/*
 * Exercises the built-in resource object through its COM interface: texts by id, fixed language
 * facts, the toolbox bitmap as a picture, and raw resource bytes. The fixture makes a new object
 * before each test, and a failure there keeps the test body from running. Lookups that must fail
 * are checked for their result code and for an output left empty. The raw-data tests do not rely
 * on the object's own text lookup: one compares with what the module's resource functions return,
 * the other takes a string block apart by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builtin_us.h"
#include "win.h"

namespace {

class BuiltInUS : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, CVlrResourcesDefault::Create(&resource)); }
  // Returns a value, so it uses EXPECT: ASSERT would need a void function. A failed load is
  // reported with its id and yields an empty string. SysStringLen takes the length from the BSTR
  // itself, so a text with an embedded null would be compared whole.
  std::u16string Text(LONG id) {
    CComBSTR text;
    EXPECT_EQ(S_OK, resource->LoadResString(id, &text)) << id;
    return text.m_str ? std::u16string(text.m_str, SysStringLen(text.m_str)) : std::u16string();
  }
  CComPtr<IVlrResource> resource;
};

TEST_F(BuiltInUS, TheStringTableHoldsTheControlsTextsExactly) {
  struct Case {
    LONG id;
    const char16_t* text;
  };
  // 353 and 355 are also the tags the wait window puts on itself and on its progress label, with
  // the same two texts as design-time captions.
  const Case cases[] = {
      {100, u"OK"},
      {101, u"&Cancel"},
      {105, u"&OK"},
      {301, u"My Computer"},
      {306, u"Identified Instruments on "},
      {307, u"Unused (Tag = 307)"},
      {317, u"Note: The remote host must be a WinNT based system.  If you have problems connecting, check your "
            u"permissions on the remote host using dcomcnfg.exe"},
      {320, u"Unused (Tag = 320)"},
      {324, u"Error"},
      // Printed backslashes and letters, not a line break.
      {325, u"Failed to query COM ports\\r\\n"},
      {327, u"Failed to query GPIB ports\\r\\n"},
      {328, u"Failed to connect to instrument at "},
      {331, u"Could not connect to "},
      {353, u"Searching Busses"},
      {354, u"My Computer"},
      {355, u"Searching..."},
      {453, u"Handshake:"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, Text(c.id)) << c.id;
}

TEST_F(BuiltInUS, AnIdOutsideTheTableFailsWithoutADescription) {
  // 106 shares its block of 16 ids (96 to 111) with 100, 101 and 105, so the block exists and just
  // the entry is empty. 70000 does not fit in 16 bits; cut down it would become 4464.
  for (LONG id : {999L, 0L, 106L, 350L, -1L, 70000L}) {
    // Clears the thread's error object first, so a description left by an earlier call cannot be
    // mistaken for one set by this lookup.
    SetErrorInfo(0, nullptr);
    CComBSTR text;
    EXPECT_EQ(E_FAIL, resource->LoadResString(id, &text)) << id;
    EXPECT_EQ(nullptr, text.m_str);
    CComPtr<IErrorInfo> info;
    EXPECT_NE(S_OK, GetErrorInfo(0, &info)) << id;
  }
}

TEST_F(BuiltInUS, FixedFactsOfTheLanguage) {
  CComBSTR font, language, version, help;
  // The starting values differ from the expected ones, so a getter that returns S_OK without
  // writing its output is noticed.
  LONG size = 0, code_page = 0, country = -1;
  SHORT primary = 0, secondary = -1;
  ASSERT_EQ(S_OK, resource->get_FontName(&font));
  ASSERT_EQ(S_OK, resource->get_FontSize(&size));
  ASSERT_EQ(S_OK, resource->get_CodePage(&code_page));
  ASSERT_EQ(S_OK, resource->get_Language(&language));
  ASSERT_EQ(S_OK, resource->get_CountryCode(&country));
  ASSERT_EQ(S_OK, resource->get_PrimaryLanguageID(&primary));
  ASSERT_EQ(S_OK, resource->get_SecondaryLanguageID(&secondary));
  ASSERT_EQ(S_OK, resource->get_Version(&version));
  ASSERT_EQ(S_OK, resource->get_HelpfileName(&help));
  EXPECT_EQ(u"Arial", std::u16string(font.m_str));
  EXPECT_EQ(8, size);
  EXPECT_EQ(1, code_page);
  EXPECT_EQ(u"English US", std::u16string(language.m_str));
  EXPECT_EQ(0, country);
  EXPECT_EQ(1, primary);
  EXPECT_EQ(0, secondary);
  EXPECT_EQ(u"1.0.0.0", std::u16string(version.m_str));
  EXPECT_EQ(u".\\Help\\VlrDiscovery.hlp", std::u16string(help.m_str));

  CComBSTR mask;
  // The result is the same for id 30000, which does name a bitmap: the answer does not depend on
  // the id.
  EXPECT_EQ(E_NOTIMPL, resource->Mask(1, &mask));
  EXPECT_EQ(E_NOTIMPL, resource->Mask(30000, &mask));
}

TEST_F(BuiltInUS, TheToolboxBitmapAsAPicture) {
  CComPtr<IPictureDisp> picture;
  ASSERT_EQ(S_OK, resource->LoadResPicture(30000, 0, &picture));
  ASSERT_TRUE(picture);
  // Type and handle are read through IPicture, the vtable interface of the same picture object.
  CComPtr<IPicture> pic = CComPtr<IPicture>::from(picture.operator->());
  ASSERT_TRUE(pic);
  SHORT type = 0;
  ASSERT_EQ(S_OK, pic->get_Type(&type));
  EXPECT_EQ(PICTYPE_BITMAP, type);
  OLE_HANDLE handle = 0;
  ASSERT_EQ(S_OK, pic->get_Handle(&handle));
  BITMAP bm{};
  ASSERT_NE(0, GetObject(VlrHandleFromLong<HBITMAP>(handle), sizeof bm, &bm));
  // The toolbox image is 16 by 15 pixels.
  EXPECT_EQ(16, bm.bmWidth);
  EXPECT_EQ(15, bm.bmHeight);

  struct Case {
    LONG id, format;
  };
  // Format 0 loaded 30000 above, so the three other formats fail although the id exists. 101 is
  // the id of a text, not of a picture.
  for (const Case c : {Case{30001, 0}, Case{30000, 1}, Case{30000, 2}, Case{30000, 5}, Case{101, 0}}) {
    CComPtr<IPictureDisp> none;
    EXPECT_EQ(E_FAIL, resource->LoadResPicture(c.id, c.format, &none)) << c.id << "/" << c.format;
    EXPECT_FALSE(none);
  }
}

TEST_F(BuiltInUS, RawDataOfTheToolboxBitmap) {
  CComVariant data;
  ASSERT_EQ(S_OK, resource->LoadResData(30000, 2, &data));
  ASSERT_EQ(VT_ARRAY | VT_UI1, data.vt);
  LONG lower = 1, upper = 0;
  ASSERT_EQ(S_OK, SafeArrayGetLBound(data.parray, 1, &lower));
  ASSERT_EQ(S_OK, SafeArrayGetUBound(data.parray, 1, &upper));
  EXPECT_EQ(0, lower);
  // The same bytes the module's resource directory holds for the bitmap.
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(30000), MAKEINTRESOURCEW(2));
  ASSERT_TRUE(found);
  const DWORD size = SizeofResource(nullptr, found);
  // The upper bound is inclusive: with lower bound 0, n bytes end at n - 1. This must hold before
  // the memcmp below, which reads that many bytes from the array.
  ASSERT_EQ(static_cast<LONG>(size) - 1, upper);
  void* bytes = nullptr;
  ASSERT_EQ(S_OK, SafeArrayAccessData(data.parray, &bytes));
  EXPECT_EQ(0, std::memcmp(bytes, LockResource(LoadResource(nullptr, found)), size));
  // A device-independent bitmap: its header's size, then width 16 and height 15.
  LONG header[3] = {};
  // Copies the first three 32-bit fields out while the array is still locked; the pointer must not
  // be used after the unaccess call.
  std::memcpy(header, bytes, sizeof header);
  SafeArrayUnaccessData(data.parray);
  EXPECT_EQ(40, header[0]);
  EXPECT_EQ(16, header[1]);
  // A bitmap stored top row first has a negative height, so -15 is accepted as 15.
  EXPECT_EQ(15, header[2] < 0 ? -header[2] : header[2]);

  struct Case {
    LONG id, format;
  };
  // The format is the resource type number, as in the FindResourceW call above. The last case asks
  // for string block 1, ids 0 to 15.
  for (const Case c : {Case{30001, 2}, Case{30000, 3}, Case{30000, 10}, Case{-5, 2}, Case{1, 6}}) {
    CComVariant none;
    EXPECT_EQ(E_FAIL, resource->LoadResData(c.id, c.format, &none)) << c.id << "/" << c.format;
    EXPECT_EQ(VT_EMPTY, none.vt);
  }
}

TEST_F(BuiltInUS, RawDataOfAStringTableBlock) {
  // Block n holds the ids 16 (n - 1) to 16 n - 1, each a 16-bit length and its characters:
  // block 19 holds 288 to 303, so 301 is its fourteenth entry and 300 the thirteenth.
  CComVariant data;
  ASSERT_EQ(S_OK, resource->LoadResData(19, 6, &data));
  ASSERT_EQ(VT_ARRAY | VT_UI1, data.vt);
  LONG upper = -1;
  ASSERT_EQ(S_OK, SafeArrayGetUBound(data.parray, 1, &upper));
  // The inclusive upper bound plus one is the byte count, and two bytes make one character: an
  // upper bound of 99 means 100 bytes, or 50 units.
  std::vector<char16_t> units(static_cast<size_t>(upper + 1) / 2);
  void* bytes = nullptr;
  ASSERT_EQ(S_OK, SafeArrayAccessData(data.parray, &bytes));
  std::memcpy(units.data(), bytes, units.size() * 2);
  SafeArrayUnaccessData(data.parray);
  std::vector<std::u16string> entries;
  // An empty entry is a lone zero length and moves the position by one. "My Computer" takes 1 + 11
  // = 12 units. Stopping at 16 entries leaves anything behind the last one unread.
  for (size_t at = 0; at < units.size() && entries.size() < 16;) {
    const size_t length = units[at++];
    // Stops a wrong length from making the copy below run past the end of the vector.
    ASSERT_LE(at + length, units.size());
    entries.emplace_back(units.begin() + static_cast<long>(at), units.begin() + static_cast<long>(at + length));
    at += length;
  }
  ASSERT_EQ(16u, entries.size());
  // The index is the id minus 288, the first id of the block: 300 gives 12 and 301 gives 13. An id
  // without a text still takes up an entry, as 288 does.
  EXPECT_EQ(u"Select Address(es)", entries[12]);
  EXPECT_EQ(u"My Computer", entries[13]);
  EXPECT_EQ(u"", entries[0]);
}

}  // namespace

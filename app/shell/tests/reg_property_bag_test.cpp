// The settings bag: values go to the per-user settings store as text under the application's
// name and section "Properties", come back as text, and a missing or unreadable key gives the
// caller's default.
#include "reg_property_bag.h"

#include <gtest/gtest.h>

#include <string>

#include "app_settings.h"
#include "bstr.h"
#include "registry.h"

namespace {

// Checks the settings bag from both sides: values written through the bag are read back behind it
// with GetSetting, so the stored text is tested apart from ReadProperty. Stored also hands out the
// read status, and TextOf unpacks a text Variant by its counted length, giving a marker for any
// other type. CountryCode must be absent from the store when the first test reads its defaults,
// and the second test writes that key.
std::u16string Stored(std::u16string_view key, LONG* status) {
  return GetSetting(u"Velorin\\Ferrowave\\Arb Application", u"Properties", key, u"", status);
}

std::u16string TextOf(const VARIANT& v) {
  if (v.vt != VT_BSTR || !v.bstrVal) return u"<not text>";
  return std::u16string(v.bstrVal, SysStringLen(v.bstrVal));
}

TEST(RegPropertyBag, AKeyNeverWrittenReadsAsTheDefaultOfItsOwnType) {
  CRegPropertyBag bag;
  const CComVariant defaults[] = {CComVariant(1L), CComVariant(true), CComVariant(6500.5),
                                  CComVariant(u"GPIB0::10::INSTR"), CComVariant(SHORT(12)), CComVariant()};
  // The comparison covers type as well as value, so a default handed back as text would fail.
  for (const CComVariant& def : defaults) {
    const CComVariant read = bag.ReadProperty(u"CountryCode", def);
    EXPECT_TRUE(read == def) << "type " << def.vt;
  }
}

TEST(RegPropertyBag, WrittenValuesAreKeptAsTextAndReadBackAsText) {
  CRegPropertyBag bag;
  struct Case {
    const char16_t* key;
    CComVariant value;
    std::u16string text;
  } cases[] = {
      {u"CountryCode", CComVariant(886L), u"886"},
      {u"Smoothing", CComVariant(-42L), u"-42"},
      {u"GridOn", CComVariant(true), u"True"},
      {u"CursorOn", CComVariant(false), u"False"},
      {u"QuantizationBits", CComVariant(SHORT(12)), u"12"},
      {u"GPIB XFER Time", CComVariant(0.025), u"0.025"},
      {u"Arb.Address", CComVariant(u"GPIB0::10::INSTR"), u"GPIB0::10::INSTR"},
      {u"Open Dir", CComVariant(u""), u""},
  };
  for (const Case& c : cases) {
    bag.WriteProperty(c.key, c.value, CComVariant(7L));
    // Starts at a value other than success, so ERROR_SUCCESS has to come from the read itself.
    LONG status = -1;
    EXPECT_EQ(Stored(c.key, &status), c.text) << c.value.vt;
    EXPECT_EQ(status, ERROR_SUCCESS);
    // Whatever the default's type, the stored text comes back.
    EXPECT_EQ(TextOf(bag.ReadProperty(c.key, CComVariant(7L))), c.text);
  }
}

TEST(RegPropertyBag, AValueWithoutATextFormLeavesTheSettingAsItWas) {
  CRegPropertyBag bag;
  // Puts a known value in place first, so that a Null write that erased or changed it would show.
  bag.WriteProperty(u"DisplayLength", CComVariant(2048L));
  CComVariant null;
  null.vt = VT_NULL;
  bag.WriteProperty(u"DisplayLength", null);
  LONG status = -1;
  EXPECT_EQ(Stored(u"DisplayLength", &status), u"2048");
  // A key the store refuses is neither stored nor read.
  bag.WriteProperty(u"", CComVariant(1L));
  EXPECT_TRUE(bag.ReadProperty(u"", CComVariant(5L)) == CComVariant(5L));
}

TEST(RegPropertyBag, AValueStoredAsNoTextReadsAsTheDefault) {
  CRegPropertyBag bag;
  // Creates the key as well as the value; RegOpenKeyEx below opens existing keys only.
  bag.WriteProperty(u"ToolBar", CComVariant(true));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER,
                         u"Software\\VB and VBA Program Settings\\Velorin\\Ferrowave\\Arb Application\\Properties",
                         0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  const DWORD number = 1;
  // Replaces the text under the same name with a number, so the value exists but is not text.
  ASSERT_EQ(RegSetValueEx(key, u"ToolBar", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // The default is False while True and then 1 were stored, so False can only be the default.
  EXPECT_TRUE(bag.ReadProperty(u"ToolBar", CComVariant(false)) == CComVariant(false));
}

TEST(RegPropertyBag, ContentsIsAlwaysEmpty) {
  CRegPropertyBag bag;
  bag.SetContents(CComVariant(u"ignored"));
  EXPECT_EQ(bag.Contents().vt, VT_EMPTY);
}

}  // namespace

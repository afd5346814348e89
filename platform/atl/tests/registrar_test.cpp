// Registry scripts: what registering writes and what unregistering takes away again.
#include <gtest/gtest.h>

#include "atl_registrar.h"
#include "registry_snapshot.h"

namespace {

using namespace atl_test;

constexpr const char16_t* kClassScript = uR"(
HKCR
{
  Thing.Widget.1 = s 'Widget Class'
  {
    CLSID = s '{5B0C7E12-8C8A-4C52-9E0F-1A2B3C4D5E6F}'
  }
  NoRemove CLSID
  {
    ForceRemove {5B0C7E12-8C8A-4C52-9E0F-1A2B3C4D5E6F} = s 'Widget Class'
    {
      ProgID = s 'Thing.Widget.1'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      'Programmable'
      MiscStatus = s '0'
      {
        '1' = s '%OLEMISC%'
      }
      val Flags = d 123
      val Mask = d '0x1F'
      val Blob = b 'A0FF01'
    }
  }
}
HKCU
{
  Software
  {
    'Thing Maker' = s 'it''s ours'
  }
}
)";

constexpr const char16_t* kClassKey = u"CLSID\\{5B0C7E12-8C8A-4C52-9E0F-1A2B3C4D5E6F}";

class RegistrarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reg_.AddReplacement(u"MODULE", u"/opt/it's here/thing.so");
    reg_.AddReplacement(u"OLEMISC", u"131473");
    // Keys of other classes that must survive everything.
    setString(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-1111-2222-3333-444444444444}", nullptr, u"Other Class");
    setString(HKEY_CURRENT_USER, u"Software\\Elsewhere", u"Kept", u"yes");
  }
  CRegObject reg_;
};

TEST_F(RegistrarTest, RegisterWritesTheScriptAndUnregisterRestoresTheRegistry) {
  const auto before = snapshot();
  ASSERT_EQ(reg_.StringRegister(kClassScript), S_OK) << reg_.LastScriptError();

  struct Case {
    HKEY root;
    std::u16string path;
    const char16_t* value;
    std::u16string expected;
  };
  const Case cases[] = {
      {HKEY_CLASSES_ROOT, u"Thing.Widget.1", nullptr, u"Widget Class"},
      {HKEY_CLASSES_ROOT, u"Thing.Widget.1\\CLSID", nullptr, u"{5B0C7E12-8C8A-4C52-9E0F-1A2B3C4D5E6F}"},
      {HKEY_CLASSES_ROOT, kClassKey, nullptr, u"Widget Class"},
      {HKEY_CLASSES_ROOT, std::u16string(kClassKey) + u"\\InprocServer32", nullptr, u"/opt/it's here/thing.so"},
      {HKEY_CLASSES_ROOT, std::u16string(kClassKey) + u"\\InprocServer32", u"ThreadingModel", u"Apartment"},
      {HKEY_CLASSES_ROOT, std::u16string(kClassKey) + u"\\MiscStatus\\1", nullptr, u"131473"},
      {HKEY_CURRENT_USER, u"Software\\Thing Maker", nullptr, u"it's ours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.path));
    EXPECT_EQ(stringValue(c.root, c.path.c_str(), c.value), c.expected);
  }
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, (std::u16string(kClassKey) + u"\\Programmable").c_str()));

  struct Number {
    const char16_t* name;
    DWORD type;
    std::vector<BYTE> bytes;
  };
  const Number numbers[] = {
      {u"Flags", REG_DWORD, {123, 0, 0, 0}},
      {u"Mask", REG_DWORD, {0x1F, 0, 0, 0}},
      {u"Blob", REG_BINARY, {0xA0, 0xFF, 0x01}},
  };
  for (const Number& n : numbers) {
    SCOPED_TRACE(to_utf8(n.name));
    BYTE data[16] = {};
    DWORD cb = sizeof data, type = 0;
    ASSERT_EQ(RegGetValue(HKEY_CLASSES_ROOT, kClassKey, n.name, RRF_RT_ANY, &type, data, &cb), ERROR_SUCCESS);
    EXPECT_EQ(type, n.type);
    EXPECT_EQ(std::vector<BYTE>(data, data + cb), n.bytes);
  }

  EXPECT_EQ(reg_.StringUnregister(kClassScript), S_OK);
  // Software held a key of its own before, so it stays; CLSID is NoRemove.
  EXPECT_EQ(snapshot(), before);
}

TEST_F(RegistrarTest, KeyModifiers) {
  struct Case {
    const char* name;
    const char16_t* before;  // a key present beforehand, with a value "Old"
    const char16_t* script;
    bool presentAfterRegister;
    bool presentAfterUnregister;
  };
  const Case cases[] = {
      {"ForceRemove replaces the key", u"Force\\Stale", u"HKCR { ForceRemove Force = s 'x' { Fresh } }", false, false},
      {"a plain key keeps what it had", u"Plain\\Stale", u"HKCR { Plain = s 'x' { Fresh } }", true, true},
      {"Delete removes the key", u"Gone\\Stale", u"HKCR { Delete Gone }", false, false},
      {"NoRemove keeps the key", u"Keep\\Stale", u"HKCR { NoRemove Keep { Fresh } }", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setString(HKEY_CLASSES_ROOT, c.before, u"Old", u"1");
    ASSERT_EQ(reg_.StringRegister(c.script), S_OK) << reg_.LastScriptError();
    EXPECT_EQ(keyExists(HKEY_CLASSES_ROOT, c.before), c.presentAfterRegister);
    EXPECT_EQ(reg_.StringUnregister(c.script), S_OK);
    EXPECT_EQ(keyExists(HKEY_CLASSES_ROOT, c.before), c.presentAfterUnregister);
  }
  // A NoRemove key of its own stays after unregistering, empty of what the script put in it.
  ASSERT_EQ(reg_.StringRegister(u"HKCU { NoRemove Mine { Inner = s 'a' } }"), S_OK);
  EXPECT_EQ(reg_.StringUnregister(u"HKCU { NoRemove Mine { Inner = s 'a' } }"), S_OK);
  EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, u"Mine"));
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, u"Mine\\Inner"));
}

TEST_F(RegistrarTest, MalformedScriptsChangeNothing) {
  const char16_t* scripts[] = {
      u"HKCR { A = s 'x' { B }",         // brace not closed
      u"HKXX { A }",                     // unknown root
      u"HKCR { A = q 'x' }",             // unknown value type
      u"HKCR { A { val N = d 12z } }",   // not a number
      u"HKCR { A { val N = d 4294967296 } }",  // beyond 32 bits
      u"HKCR { A = s '%NOSUCH%' }",      // no replacement for it
      u"HKCR { A = s 'open }",           // quote not closed
      u"HKCR { val N = s 'x' }",         // value on a root
      u"HKCR { B = s 'fine' } HKCR { = }",  // a later error stops the earlier part too
  };
  const auto before = snapshot();
  for (const char16_t* s : scripts) {
    SCOPED_TRACE(to_utf8(s));
    EXPECT_EQ(reg_.StringRegister(s), DISP_E_EXCEPTION);
    EXPECT_FALSE(reg_.LastScriptError().empty());
    EXPECT_EQ(snapshot(), before);
  }
}

// A script whose braces nest `levels` deep, the root's own included.
std::u16string nested(int levels) {
  std::u16string s = u"HKCU {";
  for (int i = 1; i < levels; ++i) s += u" K {";
  for (int i = 0; i < levels; ++i) s += u" }";
  return s;
}

TEST_F(RegistrarTest, NestingIsBounded) {
  const auto before = snapshot();
  for (int levels : {129, 200000}) {
    SCOPED_TRACE(levels);
    EXPECT_EQ(reg_.StringRegister(nested(levels)), DISP_E_EXCEPTION);
    EXPECT_NE(reg_.LastScriptError().find("nested deeper"), std::string::npos) << reg_.LastScriptError();
    EXPECT_EQ(snapshot(), before);
  }
  ASSERT_EQ(reg_.StringRegister(nested(128)), S_OK) << reg_.LastScriptError();
  EXPECT_NE(snapshot(), before);
  ASSERT_EQ(reg_.StringUnregister(nested(128)), S_OK);
  EXPECT_EQ(snapshot(), before);
}

}  // namespace

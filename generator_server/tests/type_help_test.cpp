// The help strings and help contexts the type library gives the server's interfaces, classes and
// enumerations, as an object browser reads them: from the library by index and from each type's
// own information.
#include <map>
#include <string>

#include "server_fixture.h"

namespace {

struct TypeRow {
  const char16_t* name;  // as the library lists it; an enumeration under its alias
  TYPEKIND kind;
  const char16_t* doc;
  DWORD help;  // 0: a help string without a help context of its own
};

// Dual interfaces are listed as dispatch types, as the platform lists them.
const TypeRow kTypes[] = {
    {u"IVlr81470Frequency", TKIND_DISPATCH, u"Interface for the :SOURce:FREQuency SCPI Sub-System.", 1500},
    {u"IVlr81470FM", TKIND_DISPATCH, u"Interface for the :SOURce:FM SCPI Sub-System.", 1600},
    {u"IVlr81470FSKey", TKIND_DISPATCH, u"Interface for :SOURce:FSKey Non-SCPI Sub-System.", 300},
    {u"IVlr81470Function", TKIND_DISPATCH, u"Interface for the :SOURce:FUNCtion SCPI Sub-System.", 1400},
    {u"IVlr81470Display", TKIND_DISPATCH, u"Interface for :DISPlay SCPI Sub-System.", 1900},
    {u"IVlr81470IEEE488", TKIND_DISPATCH, u"Interface for the IEEE 488.2 commands.", 200},
    {u"IVlr81470Output", TKIND_DISPATCH, u"Interface for the :OUTPut Sub-System.", 700},
    {u"IVlr81470Pulse", TKIND_DISPATCH, u"Interface for the :SOURce:PULse SCPI Sub-System.", 1300},
    {u"IVlr81470Phase", TKIND_DISPATCH, u"Interface for the :PHASe Sub-System.", 2600},
    {u"IVlr81470Marker", TKIND_DISPATCH, u"Interface for the :MARKer Sub-System.", 500},
    {u"IVlr81470Memory", TKIND_DISPATCH, u"Interface for the :MEMory Sub-System.", 600},
    {u"Vlr81470Frequency", TKIND_COCLASS, u"Class that implements :SOURce:FREQuency Sub-System.", 0},
    {u"Vlr81470FM", TKIND_COCLASS, u"Class that implements :SOURce:FM Sub-System.", 0},
    {u"Vlr81470FSKey", TKIND_COCLASS, u"Class that implements :SOURce:FSKey Sub-System.", 0},
    {u"Vlr81470Function", TKIND_COCLASS, u"Class that implements :SOURce:FUNCtion Sub-System.", 0},
    {u"Vlr81470IEEE488", TKIND_COCLASS, u"Class that implements common IEEE 488.2 functions.", 14},
    {u"Vlr81470Output", TKIND_COCLASS, u"Class that implements :OUTPut Sub-System.", 16},
    {u"Vlr81470Pulse", TKIND_COCLASS, u"Class that implements :SOURce:PULSe Sub-System.", 17},
    {u"Vlr81470Phase", TKIND_COCLASS, u"Class that implements :PHASe Sub-System.", 28},
    {u"Vlr81470Marker", TKIND_COCLASS, u"Class that implements :MARKer Sub-System.", 24},
    {u"Vlr81470Memory", TKIND_COCLASS, u"Class that implements :MEMory Sub-System.", 15},
    {u"Vlr81470US", TKIND_COCLASS, u"Class for English Localization.", 0},
    {u"FREQUENCYMODE", TKIND_ENUM, u"FREQuency:MODE constants.", 11},         // Vlr81470_FreqMode
    {u"Source", TKIND_ENUM, u"FSKeySource!", 35},                             // Vlr81470_Source
    {u"OUTPUTPOLARITY", TKIND_ENUM, u"OutputPolarity", 38},                   // Vlr81470_OutputPolarity
    {u"TRIGGERSLOPE", TKIND_ENUM, u"TriggerSlope!", 39},                      // Vlr81470_TriggerSlope
};

std::string Utf8(const CComBSTR& s) { return to_utf8(std::u16string_view(s.m_str ? s.m_str : u"", s.Length())); }

class TypeHelpTest : public ServerTest {};

TEST_F(TypeHelpTest, EveryTypeCarriesItsHelpStringAndHelpContext) {
  CComPtr<ITypeInfo> rootInfo;
  ASSERT_EQ(root_->GetTypeInfo(0, 0, &rootInfo), S_OK);
  CComPtr<ITypeLib> lib;
  UINT rootIndex = 0;
  ASSERT_EQ(rootInfo->GetContainingTypeLib(&lib, &rootIndex), S_OK);
  std::map<std::string, INT> indexOf;
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    CComBSTR name;
    ASSERT_EQ(lib->GetDocumentation(static_cast<INT>(i), &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_TRUE(indexOf.emplace(Utf8(name), static_cast<INT>(i)).second) << Utf8(name) << " listed twice";
  }
  for (const TypeRow& row : kTypes) {
    const std::string name = to_utf8(row.name);
    SCOPED_TRACE(name);
    auto found = indexOf.find(name);
    ASSERT_NE(found, indexOf.end()) << "not in the type library";
    TYPEKIND kind = TKIND_MAX;
    ASSERT_EQ(lib->GetTypeInfoType(static_cast<UINT>(found->second), &kind), S_OK);
    EXPECT_EQ(kind, row.kind);

    CComBSTR doc, file;
    DWORD help = 0xFFFFFFFF;
    ASSERT_EQ(lib->GetDocumentation(found->second, nullptr, &doc, &help, &file), S_OK);
    EXPECT_EQ(Utf8(doc), to_utf8(row.doc));
    EXPECT_EQ(help, row.help);
    EXPECT_EQ(Utf8(file), "Vlr81470Arb.hlp");

    CComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfo(static_cast<UINT>(found->second), &info), S_OK);
    CComBSTR ownName, ownDoc;
    help = 0xFFFFFFFF;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &ownName, &ownDoc, &help, nullptr), S_OK);
    EXPECT_EQ(Utf8(ownName), name);
    EXPECT_EQ(Utf8(ownDoc), to_utf8(row.doc));
    EXPECT_EQ(help, row.help);
  }
}

}  // namespace

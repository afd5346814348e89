// The resource object as the discovery control meets it: found through the locale manager,
// its texts looked up by id, its fixed facts read early and late bound.
#include <climits>
#include <map>

#include "res_tw_road.h"

namespace restw_test {
namespace {

// One expected row: a string id and the exact text the module must give for it.
struct Text {
  LONG id;
  const char16_t* text;
};

// The module's string table: every id the control's own English table has, in Chinese (Taiwan).
const Text kTable[] = {
    {100, u"確定"},
    {101, u"取消 (&C)"},
    {102, u"說明 (&H)"},
    {103, u"關閉 (&C)"},
    {104, u"關閉視窗 (&C)"},
    {105, u"確定 (&O)"},
    {300, u"選擇儀器位址"},
    {301, u"我的電腦"},
    {302, u"確認儀器"},
    {303, u"已確認儀器"},
    {304, u"進階"},
    {305, u"設定"},
    {306, u"已確認儀器在"},
    {307, u"未使用 (標籤 = 307)"},
    {308, u"支援的儀器類型以粗體顯示。"},
    {309, u"連接"},
    {310, u"斷開連接"},
    {311, u"進階"},
    {312, u"遠程主機"},
    {313, u"輸入遠程主機名稱"},
    {314, u"新增"},
    {315, u"按主機選擇儀器位址"},
    {316, u"未使用 (標籤  = 316)"},
    {317, u"注意: 遠程主機必須工作於 WinNT 系統。 如果有連接問題，使用 dcomcnfg.exe 檢查遠程主機上的權限。"},
    {318, u"未使用 (標籤 = 318)"},
    {319, u"儀器類型"},
    {320, u"未使用 (標籤  = 320)"},
    {321, u"名稱"},
    {322, u"製造商"},
    {323, u"位址"},
    {324, u"錯誤"},
    {325, u"無法查詢 COM 連接埠\r\n"},
    {326, u"錯誤描述:"},
    {327, u"無法查詢 GPIB 連接埠\r\n"},
    {328, u"無法連接到儀器在"},
    {329, u"請檢查設定與連接， 再試一次。"},
    {330, u"主機名稱必須設定為非空值。"},
    {331, u"無法連接到"},
    {351, u"已連接"},
    {352, u"未連接"},
    {353, u"搜尋匯流排"},
    {354, u"我的電腦"},
    {355, u"搜尋..."},
    {450, u"鮑率:"},
    {451, u"同位元:"},
    {452, u"大小:"},
    {453, u"信號交握:"},
    {1000, u"VlrDiscoveryResTW"},
};

// Fetches one string and turns it into an optional: nullopt for a null text, which is how an id
// without a string answers. S_OK is expected in both cases.
std::optional<std::u16string> load(IVlrResource* r, LONG id) {
  BSTR b = reinterpret_cast<BSTR>(0x1);  // the member must overwrite it, even with null
  EXPECT_EQ(S_OK, r->LoadResString(id, &b)) << id;
  // The marker is not a real BSTR, so it must not reach the length or free calls below; returning
  // early keeps a missing write a plain test failure.
  if (b == reinterpret_cast<BSTR>(0x1)) {
    ADD_FAILURE() << "no text written for " << id;
    return std::nullopt;
  }
  std::optional<std::u16string> t = text(b);
  // The text was copied above, so the BSTR can go; freeing a null one does nothing.
  SysFreeString(b);
  return t;
}

// Takes the control's route: category and country code in, object out, then one string to show
// that it is the right object.
TEST_F(TaiwanResources, TheLocaleManagerFindsItForTaiwanInTheControlsCategory) {
  CComPtr<IVlrResourceManager> m = manager();
  ASSERT_TRUE(m);
  CComPtr<IVlrResource> found;
  // The category text here has a lower-case c in 44c1 while the registered key has it in upper
  // case, so the lookup must not depend on case. 886 is the country code among the object's fixed
  // facts.
  ASSERT_EQ(S_OK, m->Resource(CComBSTR(kCategoryText), 886, &found));
  ASSERT_TRUE(found);
  EXPECT_EQ(std::optional<std::u16string>(u"VlrDiscoveryResTW"), load(found, 1000));
  // No other language lives in the category, so US English is not found.
  CComPtr<IVlrResource> us;
  // Country code 1 has no object in this category; the out pointer must also stay null.
  EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, m->Resource(CComBSTR(kCategoryText), 1, &us));
  EXPECT_FALSE(us);
  CComPtr<IVlrResourceCollection> all;
  ASSERT_EQ(S_OK, m->Resources(CComBSTR(kCategoryText), &all));
  LONG count = 0;
  EXPECT_EQ(S_OK, all->get_Count(&count));
  EXPECT_EQ(1, count);
}

// Asks for 67 ids: 6, 56 and 4 from the ranges, plus 1000. The table holds 48 of them, and the
// other 19, ids 332 to 350, must answer null.
TEST_F(TaiwanResources, EveryIdTheControlAsksForAnswersItsText) {
  CComPtr<IVlrResource> r = create();
  ASSERT_TRUE(r);
  std::map<LONG, std::u16string> expected;
  // A duplicate id in the table would overwrite its earlier row here and show up as a short count
  // at the end.
  for (const Text& t : kTable) expected[t.id] = t.text;
  // The ranges the control looks up when it localizes itself; the gaps answer no text.
  std::vector<LONG> asked;
  for (LONG id = 100; id <= 105; ++id) asked.push_back(id);
  for (LONG id = 300; id <= 355; ++id) asked.push_back(id);
  for (LONG id = 450; id <= 453; ++id) asked.push_back(id);
  asked.push_back(1000);
  size_t answered = 0;
  for (LONG id : asked) {
    const auto it = expected.find(id);
    const std::optional<std::u16string> got = load(r, id);
    if (it == expected.end()) {
      EXPECT_EQ(std::nullopt, got) << id;
    } else {
      EXPECT_EQ(std::optional<std::u16string>(it->second), got) << id;
      ++answered;
    }
  }
  // Also catches a table row that none of the ranges above reaches, since it would never be
  // counted.
  EXPECT_EQ(std::size(kTable), answered);
}

// Probes just outside each block of ids, then the extremes of LONG. Of the negative ones, -65436
// is 100 minus 65536, so cutting it to 16 bits would wrongly give string 100.
TEST_F(TaiwanResources, IdsOutsideTheTableAnswerANullText) {
  CComPtr<IVlrResource> r = create();
  ASSERT_TRUE(r);
  // 65636 and 65836 are 100 and 300 beyond 16 bits: they name no string, not 100 or 300.
  for (LONG id : {LONG(0), LONG(99), LONG(106), LONG(299), LONG(332), LONG(350), LONG(999), LONG(1001), LONG(65535),
                  LONG(65636), LONG(65836), LONG(-1), LONG(-65436), LONG(INT_MIN), LONG(INT_MAX)})
    EXPECT_EQ(std::nullopt, load(r, id)) << id;
}

// Reads each fact through its own getter, with member pointers in tables so that one loop serves
// all getters of a type.
TEST_F(TaiwanResources, FixedFactsOfTheLanguage) {
  CComPtr<IVlrResource> r = create();
  ASSERT_TRUE(r);
  struct TextFact {
    const char* member;
    HRESULT (IVlrResource::*get)(BSTR*);
    const char16_t* expected;
  } texts[] = {
      {"FontName", &IVlrResource::get_FontName, u"新細明體"},
      {"Language", &IVlrResource::get_Language, u"Chinese Traditional"},
      {"Version", &IVlrResource::get_Version, u"1.0.0.0"},
      {"HelpfileName", &IVlrResource::get_HelpfileName, u".\\Help\\VlrDiscoveryTW.hlp"},
  };
  for (const TextFact& f : texts) {
    // A new holder for each row starts out null and frees its text at the end of the pass, so no
    // row can see the text of the one before.
    CComBSTR b;
    EXPECT_EQ(S_OK, ((*r).*f.get)(&b)) << f.member;
    EXPECT_EQ(std::optional<std::u16string>(f.expected), text(b)) << f.member;
  }
  struct NumberFact {
    const char* member;
    HRESULT (IVlrResource::*get)(LONG*);
    LONG expected;
  } numbers[] = {
      {"FontSize", &IVlrResource::get_FontSize, 9},
      {"CodePage", &IVlrResource::get_CodePage, 136},
      {"CountryCode", &IVlrResource::get_CountryCode, 886},
  };
  for (const NumberFact& f : numbers) {
    // The starting value -7 matches none of the expected numbers, so a getter that returns S_OK
    // without writing is caught.
    LONG v = -7;
    EXPECT_EQ(S_OK, ((*r).*f.get)(&v)) << f.member;
    EXPECT_EQ(f.expected, v) << f.member;
  }
  SHORT primary = -7, secondary = -7;
  EXPECT_EQ(S_OK, r->get_PrimaryLanguageID(&primary));
  EXPECT_EQ(4, primary);
  EXPECT_EQ(S_OK, r->get_SecondaryLanguageID(&secondary));
  EXPECT_EQ(1, secondary);
}

// Refusing is not enough: each member must also clear its out parameter, so that a caller who
// ignores the error does not use leftover contents. The outputs therefore start with non-empty
// values.
TEST_F(TaiwanResources, PicturesDataAndMasksAreNotImplemented) {
  CComPtr<IVlrResource> r = create();
  ASSERT_TRUE(r);
  IPictureDisp* picture = reinterpret_cast<IPictureDisp*>(0x1);
  EXPECT_EQ(E_NOTIMPL, r->LoadResPicture(101, 0, &picture));
  EXPECT_EQ(nullptr, picture);
  // Starts as a LONG holding 5, so VT_EMPTY afterwards can only come from the member itself.
  CComVariant data(LONG(5));
  EXPECT_EQ(E_NOTIMPL, r->LoadResData(101, 0, &data));
  EXPECT_EQ(VT_EMPTY, data.vt);
  BSTR mask = reinterpret_cast<BSTR>(0x1);
  EXPECT_EQ(E_NOTIMPL, r->Mask(101, &mask));
  EXPECT_EQ(nullptr, mask);
}

TEST_F(TaiwanResources, EveryMemberRefusesANullOutPointer) {
  CComPtr<IVlrResource> r = create();
  ASSERT_TRUE(r);
  EXPECT_EQ(E_POINTER, r->get_FontName(nullptr));
  EXPECT_EQ(E_POINTER, r->get_FontSize(nullptr));
  EXPECT_EQ(E_POINTER, r->get_CodePage(nullptr));
  EXPECT_EQ(E_POINTER, r->LoadResString(1000, nullptr));
  // 12345 is not in the table and would answer S_OK with a valid pointer, so this shows that the
  // pointer is checked before the id.
  EXPECT_EQ(E_POINTER, r->LoadResString(12345, nullptr));
  // The same goes for the members that are not implemented: a null pointer is reported ahead of
  // E_NOTIMPL.
  EXPECT_EQ(E_POINTER, r->LoadResPicture(101, 0, nullptr));
  EXPECT_EQ(E_POINTER, r->LoadResData(101, 0, nullptr));
  EXPECT_EQ(E_POINTER, r->Mask(101, nullptr));
  EXPECT_EQ(E_POINTER, r->get_Language(nullptr));
  EXPECT_EQ(E_POINTER, r->get_CountryCode(nullptr));
  EXPECT_EQ(E_POINTER, r->get_PrimaryLanguageID(nullptr));
  EXPECT_EQ(E_POINTER, r->get_SecondaryLanguageID(nullptr));
  EXPECT_EQ(E_POINTER, r->get_Version(nullptr));
  EXPECT_EQ(E_POINTER, r->get_HelpfileName(nullptr));
}

// Hosts that bind late reach the same members by name.
TEST_F(TaiwanResources, MembersByNameThroughIDispatch) {
  CComPtr<IDispatch> d;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VlrDiscoveryChineseTraditionalResources, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IDispatch, reinterpret_cast<void**>(&d)));
  // Looks up a member's id by name. If the lookup fails, the id stays DISPID_UNKNOWN, so the
  // Invoke that uses it has no valid member to call.
  auto dispid = [&](const char16_t* name) {
    LPOLESTR n = const_cast<LPOLESTR>(name);
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(S_OK, d->GetIDsOfNames(IID_NULL, &n, 1, 0, &id));
    return id;
  };
  // A single positional argument; the text that the early-bound call writes through its second
  // parameter arrives in the result instead.
  CComVariant arg(LONG(301));
  DISPPARAMS one{&arg, nullptr, 1, 0};
  CComVariant result;
  // The name is in lower case on purpose: lookup by name ignores case, as late-bound callers
  // expect.
  ASSERT_EQ(S_OK, d->Invoke(dispid(u"loadresstring"), IID_NULL, 0, DISPATCH_METHOD, &one, &result, nullptr, nullptr));
  ASSERT_EQ(VT_BSTR, result.vt);
  EXPECT_EQ(std::optional<std::u16string>(u"我的電腦"), text(result.bstrVal));

  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Invoke overwrites the result without releasing what it held, so the previous text has to be
  // freed first.
  result.Clear();
  ASSERT_EQ(S_OK, d->Invoke(dispid(u"CountryCode"), IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
  ASSERT_EQ(VT_I4, result.vt);
  EXPECT_EQ(886, result.lVal);
  result.Clear();
  ASSERT_EQ(S_OK, d->Invoke(dispid(u"FontName"), IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
  ASSERT_EQ(VT_BSTR, result.vt);
  EXPECT_EQ(std::optional<std::u16string>(u"新細明體"), text(result.bstrVal));
}

}  // namespace
}  // namespace restw_test

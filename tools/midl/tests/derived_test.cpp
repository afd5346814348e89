// Generated code across two IDL files: an interface that extends an imported one keeps the
// imported members' slots and dispatch ids, and Invoke reaches them through the base's table.
#include <gtest/gtest.h>

#include <vector>

#include "Derived_disp.h"
#include "atl_dispatch.h"

namespace {

class CThing final : public IDispatchImpl<CThing, IDerivedThing> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IBaseThing || riid == IID_IDerivedThing
               ? static_cast<IDerivedThing*>(this)
               : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT get_Mode(BASEMODE* p) override {
    *p = mode;
    return S_OK;
  }
  HRESULT put_Mode(BASEMODE v) override {
    mode = v;
    return S_OK;
  }
  HRESULT Toggle(BASEMODE* now) override {
    mode = mode == BaseMode_On ? BaseMode_Off : BaseMode_On;
    *now = mode;
    return S_OK;
  }
  BASEMODE mode = BaseMode_Off;
};

TEST(ImportedBase, MembersKeepTheirSlotsAndIds) {
  CThing thing;
  CComPtr<ITypeInfo> ti;
  ASSERT_EQ(thing.GetTypeInfo(0, 0, &ti), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(ti->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->cFuncs, 3);  // the base's get, then put and Toggle
  EXPECT_EQ(attr->wMajorVerNum, 2);
  EXPECT_EQ(attr->wMinorVerNum, 1);
  ti->ReleaseTypeAttr(attr);
  // IDispatch ends at slot 6: the base's get is slot 7, the derived members 8 and 9.
  struct Case {
    MEMBERID id;
    INVOKEKIND kind;
    int slot;
  } cases[] = {{1, INVOKE_PROPERTYGET, 7}, {1, INVOKE_PROPERTYPUT, 8}, {0x60030000, INVOKE_FUNC, 9}};
  for (UINT i = 0; i < 3; ++i) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(ti->GetFuncDesc(i, &f), S_OK);
    EXPECT_EQ(f->memid, cases[i].id) << i;
    EXPECT_EQ(f->invkind, cases[i].kind) << i;
    EXPECT_EQ(f->oVft, cases[i].slot * static_cast<int>(sizeof(void*))) << i;
    ti->ReleaseFuncDesc(f);
  }

  DISPID put = DISPID_PROPERTYPUT;
  VARIANT on;
  VariantInit(&on);
  on.vt = VT_I4;
  on.lVal = BaseMode_On;
  DISPPARAMS putArgs{&on, &put, 1, 1};
  ASSERT_EQ(thing.Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &putArgs, nullptr, nullptr, nullptr), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  CComVariant r;
  ASSERT_EQ(thing.Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr), S_OK);
  EXPECT_EQ(r.lVal, BaseMode_On);
  LPOLESTR name = const_cast<LPOLESTR>(u"toggle");
  DISPID id = 0;
  ASSERT_EQ(thing.GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  ASSERT_EQ(thing.Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &r, nullptr, nullptr), S_OK);
  EXPECT_EQ(r.lVal, BaseMode_Off);
}

TEST(StockMembers, TablesCarryFlagsInterfacesAndDefaults) {
  const vlr::TypeDesc& t = *vlr::TypeDescOf<IStockThing>::value;
  const vlr::DispMember* newEnum = vlr::FindDispMember(t, DISPID_NEWENUM, INVOKE_PROPERTYGET);
  ASSERT_NE(newEnum, nullptr);
  EXPECT_EQ(newEnum->funcflags, FUNCFLAG_FRESTRICTED | FUNCFLAG_FHIDDEN);
  const vlr::DispMember* back = vlr::FindDispMember(t, -501, INVOKE_PROPERTYGET);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->funcflags, FUNCFLAG_FBINDABLE | FUNCFLAG_FREQUESTEDIT);
  EXPECT_EQ(back->params[0].vt, VT_BYREF | VT_UI4);  // OLE_COLOR is an unsigned 32-bit value
  // A font travels as IDispatch and is asked for IFontDisp by its published IID.
  const vlr::DispMember* font = vlr::FindDispMember(t, -512, INVOKE_PROPERTYPUTREF);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->params[0].vt, VT_DISPATCH);
  ASSERT_NE(font->params[0].iid, nullptr);
  EXPECT_EQ(*font->params[0].iid, make_guid("BEF6E003-A874-101A-8BBA-00AA00300CAB"));
  const vlr::DispMember* canAdd = vlr::FindDispMember(t, 2, INVOKE_FUNC);
  ASSERT_NE(canAdd, nullptr);
  EXPECT_EQ(canAdd->params[0].vt, VT_BYREF | VT_I4);
  EXPECT_EQ(canAdd->params[0].flags, PARAMFLAG_FIN | PARAMFLAG_FOUT | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT);
  EXPECT_EQ(TypeDescOf_StockThing->typeflags & TYPEFLAG_FCONTROL, TYPEFLAG_FCONTROL);
}

struct RecordingPoint {
  IID served = DIID__DStockEvents;
  std::vector<VARTYPE> types;
  std::vector<DISPID> ids;
  HRESULT GetConnectionInterface(IID* iid) {
    *iid = served;
    return S_OK;
  }
  HRESULT FireDispatch(DISPID id, VARIANTARG* rgvarg, UINT cArgs) {
    ids.push_back(id);
    for (UINT i = 0; i < cArgs; ++i) types.push_back(rgvarg[i].vt);
    return S_OK;
  }
};

TEST(StockMembers, EventProxiesPassPlatformTypes) {
  RecordingPoint p;
  CComVariant v(1.5);
  Fire_Moved(&p, 12, &v);
  Fire_Click(&p);
  EXPECT_EQ(p.types, (std::vector<VARTYPE>{static_cast<VARTYPE>(VT_BYREF | VT_VARIANT), VT_I4}));
}

TEST(StockMembers, AnEventSharedByTwoInterfacesFiresEachOnesDispatchId) {
  CComVariant v(1.5);
  RecordingPoint stock, other;
  other.served = DIID__DOtherEvents;
  Fire_Moved(&stock, 12, &v);
  Fire_Moved(&other, 12, &v);
  EXPECT_EQ(stock.ids, std::vector<DISPID>{2});
  EXPECT_EQ(other.ids, std::vector<DISPID>{7});
}

}  // namespace

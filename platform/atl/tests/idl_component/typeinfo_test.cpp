// Type information from the generated tables, class information and the library's keys.
#include <gtest/gtest.h>

#include "calc.h"
#include "late_bound.h"
#include "registry.h"

namespace {

struct TypeAttr {
  CComPtr<ITypeInfo> ti;
  TYPEATTR* a = nullptr;
  explicit TypeAttr(ITypeInfo* t) : ti(t) { EXPECT_EQ(ti->GetTypeAttr(&a), S_OK); }
  ~TypeAttr() {
    if (a) ti->ReleaseTypeAttr(a);
  }
};

struct FuncDesc {
  CComPtr<ITypeInfo> ti;
  FUNCDESC* f = nullptr;
  FuncDesc(ITypeInfo* t, UINT i) : ti(t) { EXPECT_EQ(ti->GetFuncDesc(i, &f), S_OK); }
  ~FuncDesc() {
    if (f) ti->ReleaseFuncDesc(f);
  }
};

CComPtr<ITypeInfo> InfoOf(IDispatch* d) {
  CComPtr<ITypeInfo> ti;
  EXPECT_EQ(d->GetTypeInfo(0, LOCALE_USER_DEFAULT, &ti), S_OK);
  return ti;
}

TEST(TypeInfo, DescribesTheDualInterface) {
  CComPtr<ICalc> calc = CCalc::Create();
  UINT count = 0;
  EXPECT_EQ(calc->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  CComPtr<ITypeInfo> none;
  EXPECT_EQ(calc->GetTypeInfo(1, 0, &none), DISP_E_BADINDEX);

  CComPtr<ITypeInfo> ti = InfoOf(calc);
  TypeAttr attr(ti);
  ASSERT_NE(attr.a, nullptr);
  EXPECT_EQ(attr.a->guid, IID_ICalc);
  EXPECT_EQ(attr.a->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr.a->cFuncs, 15);
  WORD flags = TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION;
  EXPECT_EQ(attr.a->wTypeFlags & flags, flags);
  EXPECT_EQ(attr.a->wMajorVerNum, 1);
  EXPECT_EQ(attr.a->wMinorVerNum, 0);

  BSTR names[8] = {};
  UINT n = 0;
  ASSERT_EQ(ti->GetNames(3, names, 8, &n), S_OK);
  std::vector<std::u16string> got;
  for (UINT i = 0; i < n; ++i) {
    got.push_back(Text(names[i]));
    SysFreeString(names[i]);
  }
  EXPECT_EQ(got, (std::vector<std::u16string>{u"Describe", u"label", u"extra", u"width", u"fill"}));

  BSTR name = nullptr, doc = nullptr, file = nullptr;
  DWORD ctx = 1;
  ASSERT_EQ(ti->GetDocumentation(MEMBERID_NIL, &name, &doc, &ctx, &file), S_OK);
  EXPECT_EQ(Text(name), u"ICalc");
  EXPECT_EQ(Text(doc), u"Calculator");
  EXPECT_EQ(Text(file), u"VlrTestCalc.hlp");
  SysFreeString(name), SysFreeString(doc), SysFreeString(file);
  ASSERT_EQ(ti->GetDocumentation(DISPID_VALUE, nullptr, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(Text(doc), u"Current value");
  SysFreeString(doc);
}

TEST(TypeInfo, FunctionDescriptionsCarryParametersAndDefaults) {
  CComPtr<ICalc> calc = CCalc::Create();
  CComPtr<ITypeInfo> ti = InfoOf(calc);
  FuncDesc describe(ti, 5);
  ASSERT_NE(describe.f, nullptr);
  const FUNCDESC& f = *describe.f;
  EXPECT_EQ(f.memid, 3);
  EXPECT_EQ(f.invkind, INVOKE_FUNC);
  EXPECT_EQ(f.cParams, 4);  // the retval is the result, not a parameter
  EXPECT_EQ(f.cParamsOpt, 3);  // extra, width and fill
  EXPECT_EQ(f.elemdescFunc.tdesc.vt, VT_BSTR);
  struct Case {
    VARTYPE vt;
    USHORT flags;
  } params[] = {
      {VT_BSTR, PARAMFLAG_FIN},
      {VT_VARIANT, PARAMFLAG_FIN | PARAMFLAG_FOPT},
      {VT_I4, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT},
      {VT_BSTR, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT},
  };
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.lprgelemdescParam[i].tdesc.vt, params[i].vt) << i;
    EXPECT_EQ(f.lprgelemdescParam[i].paramdesc.wParamFlags, params[i].flags) << i;
  }
  const VARIANT& width = f.lprgelemdescParam[2].paramdesc.pparamdescex->varDefaultValue;
  EXPECT_EQ(width.vt, VT_I4);
  EXPECT_EQ(width.lVal, 10);
  const VARIANT& fill = f.lprgelemdescParam[3].paramdesc.pparamdescex->varDefaultValue;
  ASSERT_EQ(fill.vt, VT_BSTR);
  EXPECT_EQ(Text(fill.bstrVal), u"pad");

  FuncDesc swap(ti, 6);
  ASSERT_NE(swap.f, nullptr);
  EXPECT_EQ(swap.f->lprgelemdescParam[0].tdesc.vt, VT_PTR);
  EXPECT_EQ(swap.f->lprgelemdescParam[0].tdesc.lptdesc->vt, VT_I4);
  EXPECT_EQ(swap.f->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOUT);

  FuncDesc outOfRange(ti, 0);
  FUNCDESC* past = nullptr;
  EXPECT_EQ(ti->GetFuncDesc(15, &past), TYPE_E_ELEMENTNOTFOUND);
}

// A property browser lists an enumerated property's names through the referenced type.
TEST(TypeInfo, EnumeratedPropertiesLeadToTheirNames) {
  CComPtr<ICalc> calc = CCalc::Create();
  CComPtr<ITypeInfo> ti = InfoOf(calc);
  FuncDesc shape(ti, 12);
  ASSERT_NE(shape.f, nullptr);
  EXPECT_EQ(shape.f->invkind, INVOKE_PROPERTYGET);
  EXPECT_TRUE(shape.f->wFuncFlags & FUNCFLAG_FBINDABLE);
  ASSERT_EQ(shape.f->elemdescFunc.tdesc.vt, VT_USERDEFINED);
  CComPtr<ITypeInfo> e;
  ASSERT_EQ(ti->GetRefTypeInfo(shape.f->elemdescFunc.tdesc.hreftype, &e), S_OK);
  TypeAttr attr(e);
  EXPECT_EQ(attr.a->typekind, TKIND_ENUM);
  ASSERT_EQ(attr.a->cVars, 2);
  struct Case {
    const char16_t* name;
    LONG value;
    const char16_t* doc;
  } cases[] = {{u"CalcShape_Round", 1, u"1 - Round"}, {u"CalcShape_Square", 2, u"2 - Square"}};
  for (UINT i = 0; i < 2; ++i) {
    VARDESC* v = nullptr;
    ASSERT_EQ(e->GetVarDesc(i, &v), S_OK);
    EXPECT_EQ(v->varkind, VAR_CONST);
    EXPECT_EQ(v->lpvarValue->lVal, cases[i].value);
    BSTR name = nullptr;
    UINT n = 0;
    ASSERT_EQ(e->GetNames(v->memid, &name, 1, &n), S_OK);
    EXPECT_EQ(Text(name), cases[i].name);
    SysFreeString(name);
    BSTR doc = nullptr;
    ASSERT_EQ(e->GetDocumentation(v->memid, nullptr, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(doc), cases[i].doc);
    SysFreeString(doc);
    e->ReleaseVarDesc(v);
  }
}

TEST(TypeInfo, InvokeThroughTheTypeInfo) {
  CComPtr<ICalc> calc = CCalc::Create();
  calc->put_Value(8);
  CComPtr<ITypeInfo> ti = InfoOf(calc);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  CComVariant r;
  ASSERT_EQ(ti->Invoke(static_cast<ICalc*>(calc), DISPID_VALUE, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(r.lVal, 8);
  LPOLESTR name = const_cast<LPOLESTR>(u"NOTIFY");
  MEMBERID id = 0;
  EXPECT_EQ(ti->GetIDsOfNames(&name, 1, &id), S_OK);
  EXPECT_EQ(id, 10);
}

TEST(ClassInfo, NamesTheDefaultSourceAndTheCoclass) {
  CComPtr<ICalc> calc = CCalc::Create();
  CComPtr<IProvideClassInfo2> pci = CComPtr<IProvideClassInfo2>::from(calc.get());
  ASSERT_TRUE(pci);
  GUID g{};
  EXPECT_EQ(pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &g), S_OK);
  EXPECT_EQ(g, DIID__ICalcEvents);
  EXPECT_EQ(pci->GetGUID(2, &g), E_INVALIDARG);
  EXPECT_EQ(pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);

  CComPtr<ITypeInfo> ci;
  ASSERT_EQ(pci->GetClassInfo(&ci), S_OK);
  TypeAttr attr(ci);
  EXPECT_EQ(attr.a->typekind, TKIND_COCLASS);
  EXPECT_EQ(attr.a->guid, CLSID_Calc);
  ASSERT_EQ(attr.a->cImplTypes, 2);
  struct Case {
    INT flags;
    GUID iid;
  } cases[] = {{IMPLTYPEFLAG_FDEFAULT, IID_ICalc}, {IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE, DIID__ICalcEvents}};
  for (UINT i = 0; i < 2; ++i) {
    INT flags = -1;
    EXPECT_EQ(ci->GetImplTypeFlags(i, &flags), S_OK);
    EXPECT_EQ(flags, cases[i].flags);
    HREFTYPE h = 0;
    ASSERT_EQ(ci->GetRefTypeOfImplType(i, &h), S_OK);
    CComPtr<ITypeInfo> impl;
    ASSERT_EQ(ci->GetRefTypeInfo(h, &impl), S_OK);
    TypeAttr ia(impl);
    EXPECT_EQ(ia.a->guid, cases[i].iid);
  }

  CComPtr<ITypeLib> lib;
  UINT index = 99;
  ASSERT_EQ(ci->GetContainingTypeLib(&lib, &index), S_OK);
  EXPECT_EQ(index, 3u);  // the enum, the interface, the dispinterface, then the coclass
  TLIBATTR* la = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&la), S_OK);
  EXPECT_EQ(la->guid, LIBID_VlrTestCalcLib);
  lib->ReleaseTLibAttr(la);
  EXPECT_EQ(lib->GetTypeInfoCount(), 4u);
  CComPtr<ITypeInfo> byGuid;
  EXPECT_EQ(lib->GetTypeInfoOfGuid(DIID__ICalcEvents, &byGuid), S_OK);
}

// An object browser reads each type's name, help string and help context from the library by
// index, or from the type's own information; both come from the IDL's attributes.
TEST(TypeLib, DocumentsEveryTypeByIndexAndThroughItsTypeInfo) {
  CComPtr<ICalc> calc = CCalc::Create();
  CComPtr<ITypeLib> lib;
  UINT self = 0;
  ASSERT_EQ(InfoOf(calc)->GetContainingTypeLib(&lib, &self), S_OK);
  struct Case {
    const char16_t* name;
    const char16_t* doc;
    DWORD help;
  } cases[] = {
      {u"CalcShape", u"Display shape", 31},
      {u"ICalc", u"Calculator", 32},
      {u"_ICalcEvents", u"Calculator events", 33},
      {u"Calc", u"Calculator class", 34},
  };
  ASSERT_EQ(lib->GetTypeInfoCount(), std::size(cases));
  for (UINT i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    BSTR name = nullptr, doc = nullptr, file = nullptr;
    DWORD help = 0;
    ASSERT_EQ(lib->GetDocumentation(static_cast<INT>(i), &name, &doc, &help, &file), S_OK);
    EXPECT_EQ(Text(name), cases[i].name);
    EXPECT_EQ(Text(doc), cases[i].doc);
    EXPECT_EQ(help, cases[i].help);
    EXPECT_EQ(Text(file), u"VlrTestCalc.hlp");
    SysFreeString(name), SysFreeString(doc), SysFreeString(file);

    CComPtr<ITypeInfo> ti;
    ASSERT_EQ(lib->GetTypeInfo(i, &ti), S_OK);
    help = 0;
    ASSERT_EQ(ti->GetDocumentation(MEMBERID_NIL, &name, &doc, &help, nullptr), S_OK);
    EXPECT_EQ(Text(name), cases[i].name);
    EXPECT_EQ(Text(doc), cases[i].doc);
    EXPECT_EQ(help, cases[i].help);
    SysFreeString(name), SysFreeString(doc);
  }
  // The library itself, at index -1, names no help context of its own.
  BSTR name = nullptr;
  DWORD help = 1;
  ASSERT_EQ(lib->GetDocumentation(-1, &name, nullptr, &help, nullptr), S_OK);
  EXPECT_EQ(Text(name), u"VlrTestCalcLib");
  EXPECT_EQ(help, 0u);
  SysFreeString(name);
  EXPECT_EQ(lib->GetDocumentation(static_cast<INT>(std::size(cases)), nullptr, nullptr, nullptr, nullptr),
            TYPE_E_ELEMENTNOTFOUND);
}

std::u16string DefaultValue(const std::u16string& key, const OLECHAR* name = nullptr) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return u"<no key>";
  OLECHAR buf[512] = {};
  DWORD cb = sizeof buf, type = 0;
  LSTATUS s = RegQueryValueEx(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb);
  RegCloseKey(k);
  return s == ERROR_SUCCESS ? std::u16string(buf) : u"<no value>";
}

TEST(Registration, TypeLibAndInterfaceKeysAsThePlatformWritesThem) {
  ASSERT_EQ(vlr::RegisterTypeLibData(LibDesc_VlrTestCalcLib, u"/opt/vlr/bin/calc.so", u"/opt/vlr/help"), S_OK);
  const std::u16string lib = u"TypeLib\\{5D1C0A10-7A3B-4C2D-9E01-3F4A5B6C7D80}";
  const std::u16string itf = u"Interface\\{5D1C0A10-7A3B-4C2D-9E01-3F4A5B6C7D82}";
  const std::u16string events = u"Interface\\{5D1C0A10-7A3B-4C2D-9E01-3F4A5B6C7D83}";
  struct Case {
    std::u16string key;
    const OLECHAR* name;
    std::u16string value;
  } cases[] = {
      {lib + u"\\1.0", nullptr, u"Velorin test calculator library"},
      {lib + u"\\1.0\\0\\win32", nullptr, u"/opt/vlr/bin/calc.so"},
      {lib + u"\\1.0\\FLAGS", nullptr, u"0"},
      {lib + u"\\1.0\\HELPDIR", nullptr, u"/opt/vlr/help"},
      {itf, nullptr, u"ICalc"},
      {itf + u"\\ProxyStubClsid32", nullptr, u"{00020424-0000-0000-C000-000000000046}"},
      {itf + u"\\TypeLib", nullptr, u"{5D1C0A10-7A3B-4C2D-9E01-3F4A5B6C7D80}"},
      {itf + u"\\TypeLib", u"Version", u"1.0"},
      {events, nullptr, u"_ICalcEvents"},
      {events + u"\\ProxyStubClsid32", nullptr, u"{00020420-0000-0000-C000-000000000046}"},
  };
  for (auto& c : cases) EXPECT_EQ(DefaultValue(c.key, c.name), c.value) << std::string(c.key.begin(), c.key.end());

  ASSERT_EQ(vlr::UnRegisterTypeLibData(LibDesc_VlrTestCalcLib), S_OK);
  for (const auto& key : {lib, itf, events}) EXPECT_EQ(DefaultValue(key), u"<no key>");

  // The module's hook: the help folder defaults to the module's own.
  ASSERT_EQ(RegisterTypeLib_VlrTestCalcLib(TRUE, u"/opt/vlr/bin/calc.so"), S_OK);
  EXPECT_EQ(DefaultValue(lib + u"\\1.0\\HELPDIR"), u"/opt/vlr/bin");
  ASSERT_EQ(RegisterTypeLib_VlrTestCalcLib(FALSE, u"/opt/vlr/bin/calc.so"), S_OK);
  EXPECT_EQ(DefaultValue(lib), u"<no key>");
}

}  // namespace

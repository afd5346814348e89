// The module as users' programs reach it: registered, created by its ProgID in a host window,
// activated, and answering as a control.
#include "atl_host.h"
#include "io_control_fixture.h"

#include <vector>

namespace {

class RegisteredTest : public IoControlTest {};

TEST_F(RegisteredTest, AHostCreatesItByProgIDAndItSnapsToItsFace) {
  Register("vlr6261A.so");
  CAxTestContainer host(200, 150);
  ASSERT_EQ(host.CreateControl(u"VelorinGenericIOLib.Vlr6261A"), S_OK);
  CComPtr<_Vlr6261A> hosted = CComPtr<_Vlr6261A>::from(host.Host().Control());
  ASSERT_TRUE(hosted);
  CComBSTR address;
  ASSERT_EQ(hosted->get_Address(&address), S_OK);
  EXPECT_EQ(Text(address), "GPIB0::22");
  SIZEL extent{};
  CComPtr<IOleObject>::from(hosted.get())->GetExtent(DVASPECT_CONTENT, &extent);
  EXPECT_EQ(extent.cx, kFaceHiMetric);
  EXPECT_EQ(extent.cy, kFaceHiMetric);

  // Its pages, the connection page first; the connection properties are edited there.
  CComPtr<ISpecifyPropertyPages> pages = CComPtr<ISpecifyPropertyPages>::from(hosted.get());
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  ASSERT_EQ(ids.cElems, 2u);
  EXPECT_EQ(ids.pElems[0], CLSID_SessionProperties);
  EXPECT_EQ(ids.pElems[1], CLSID_InstrumentCommPage);
  CoTaskMemFree(ids.pElems);
  CComPtr<IPerPropertyBrowsing> browsing = CComPtr<IPerPropertyBrowsing>::from(hosted.get());
  for (DISPID id : {kDispAddress, kDispReadWriteTerminator, kDispTimeout}) {
    CLSID page{};
    EXPECT_EQ(browsing->MapPropertyToPage(id, &page), S_OK);
    EXPECT_EQ(page, CLSID_SessionProperties);
  }
  // Late-bound by name, as a script would call it.
  LPOLESTR name = const_cast<LPOLESTR>(u"countrycode");
  DISPID id = 0;
  ASSERT_EQ(hosted->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, kDispCountryCode);
}

TEST_F(RegisteredTest, LateBoundCallsRaiseTheControlsErrorsAsExceptions) {
  auto invoke = [&](const char16_t* member, WORD flags, std::vector<CComVariant> args, EXCEPINFO* excep) {
    LPOLESTR name = const_cast<LPOLESTR>(member);
    DISPID id = 0;
    EXPECT_EQ(control->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{args.empty() ? nullptr : args.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                      static_cast<UINT>(args.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    CComVariant result;
    return control->Invoke(id, IID_NULL, 0, flags, &params, &result, excep, nullptr);
  };
  EXCEPINFO none{};
  ASSERT_EQ(invoke(u"Address", DISPATCH_PROPERTYPUT, {CComVariant(CComBSTR(u"GPIB7::2::INSTR"))}, &none), S_OK);
  // Connect with its optional address left out connects to Address; no board answers there.
  EXCEPINFO e{};
  EXPECT_EQ(invoke(u"Connect", DISPATCH_METHOD, {}, &e), DISP_E_EXCEPTION);
  EXPECT_TRUE(FAILED(e.scode));
  EXPECT_EQ(Text(e.bstrHelpFile), "Vlr6261A.hlp");
  EXPECT_EQ(e.dwHelpContext, 750u);
  EXPECT_NE(Text(e.bstrDescription).find("GPIB"), std::string::npos) << Text(e.bstrDescription);
  SysFreeString(e.bstrSource);
  SysFreeString(e.bstrDescription);
  SysFreeString(e.bstrHelpFile);
  EXCEPINFO t{};
  EXPECT_EQ(invoke(u"ReadWriteTerminator", DISPATCH_PROPERTYPUT, {CComVariant(CComBSTR(u"CR"))}, &t), DISP_E_EXCEPTION);
  EXPECT_EQ(t.scode, kErrTerminator);
  EXPECT_EQ(Text(t.bstrSource), "VelorinGenericIOLib.Vlr6261A");
  SysFreeString(t.bstrSource);
  SysFreeString(t.bstrDescription);
  SysFreeString(t.bstrHelpFile);
}

}  // namespace

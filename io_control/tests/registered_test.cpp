// The module as users' programs reach it: registered, created by its ProgID in a host window,
// activated, and answering as a control.
#include "atl_host.h"
#include "io_control_fixture.h"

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

}  // namespace

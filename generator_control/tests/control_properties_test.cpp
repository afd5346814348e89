// The control's members as a host and its designer see them: dispatch ids, the masks each
// enable keeps, the stored properties in the host's bag, stream and the per-user store, the
// language switch, the subsystem objects without a connection, the fixed face and size.
#include "app_settings.h"
#include "control_fixture.h"
#include "gdi.h"
#include "memory_bag.h"
#include "taskmem.h"

namespace {

// A sink of the control's events that stays connected to the end of the control, as a program's
// own sink does when it never lets go.
class DisconnectSink : public IDispEventImpl<DisconnectSink, __vlr81470ArbHandler>, public __vlr81470ArbHandler {
 public:
  // Keeps one entry for each event, so a second firing would show up as an extra element and not
  // just overwrite the first.
  HRESULT OnDisconnect(BSTR Source) override {
    sources.push_back(Utf8(Source));
    return S_OK;
  }
  std::vector<std::string> sources;
};

TEST_F(ControlTest, MembersHaveTheirDispatchIds) {
  Create();
  // Ids that begin with 0x6003 belong to methods and those with 0x6803 to properties. ShowAboutBox
  // has the standard DISPID_ABOUTBOX, -552, and CountryCode has 0, DISPID_VALUE, which makes it
  // the default member.
  struct Case {
    const char16_t* name;
    DISPID id;
  } cases[] = {{u"Action", 0x60030025},        {u"Timeout", 0x68030023},   {u"QuestionableCondition", 0x68030022},
               {u"ServiceRequestsEnabled", 0x6803001F}, {u"Address", 0x6803001E}, {u"ShowAboutBox", -552},
               {u"ShowSearch", 0x60030028},    {u"ShowSetups", 0x60030029}, {u"AM", 0x6803001B},
               {u"Calibration", 0x68030017},   {u"CloseConnection", 0x6003002A}, {u"Connect", 0x6003002B},
               {u"Connected", 0x68030016},     {u"ConnectionName", 0x68030015}, {u"CountryCode", 0},
               {u"Function_", 0x6803000E},     {u"GetScreenImage", 0x6003002C}, {u"IO", 0x6803000C},
               {u"Voltage", 0x68030000},       {u"Query", 0x6003002D}};
  for (const Case& c : cases) {
    // Starts at 1, an id no row has, so a lookup that left it untouched would fail the comparison,
    // even for CountryCode whose id is 0.
    DISPID id = 1;
    LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
    ASSERT_EQ(ctl_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << to_utf8(c.name);
    EXPECT_EQ(id, c.id) << to_utf8(c.name);
  }
}

TEST_F(ControlTest, EachEnableKeepsOnlyTheBitsTheInstrumentHasAndAnnouncesTheChange) {
  Create();
  ASSERT_EQ(ctl_->put_EnableStandardEventValue(255), S_OK);
  ASSERT_EQ(ctl_->put_StatusRegisterEnableValue(255), S_OK);
  // As a SHORT, -1 has all sixteen bits set, so what is read back is the mask itself: 1 + 16 + 32
  // + 128 + 256 + 512 = 945. In the same way 255 gives 255 - 2 - 64 = 189 for the standard event
  // enable.
  ASSERT_EQ(ctl_->put_QuestionableCondition(-1), S_OK);
  BYTE ese = 0, sre = 0;
  SHORT quest = 0;
  ASSERT_EQ(ctl_->get_EnableStandardEventValue(&ese), S_OK);
  ASSERT_EQ(ctl_->get_StatusRegisterEnableValue(&sre), S_OK);
  ASSERT_EQ(ctl_->get_QuestionableCondition(&quest), S_OK);
  EXPECT_EQ(ese, 189);   // bits 1 and 6 cleared
  EXPECT_EQ(sre, 124);   // bits 0, 1 and 7 cleared
  EXPECT_EQ(quest, 945);  // bits 0, 4, 5, 7, 8 and 9 kept
  // One notification per put, in the order of the puts above. A put that announced twice, or not
  // at all, would change the list.
  EXPECT_EQ(Changes(), (std::vector<DISPID>{ArbProperty(0x21), ArbProperty(0x20), ArbProperty(0x22)}));
}

TEST_F(ControlTest, TheSubsystemObjectsNeedNoConnection) {
  Create();
  const char16_t* names[] = {u"AM",     u"Apply",   u"BM",      u"Burst",  u"Calibration", u"Data",   u"Display",
                             u"FM",     u"Format",  u"Frequency", u"FSKey", u"Function_",  u"IEEE488", u"Marker",
                             u"Memory", u"Output",  u"Phase",   u"Pulse",  u"Setup",       u"Status", u"Sweep",
                             u"System", u"Trigger", u"Unit",    u"Voltage"};
  // Goes through GetIDsOfNames and Invoke, the path of a late-bound client, so the type library
  // entry of each property is tested along with its getter.
  for (const char16_t* name : names) {
    DISPID id = 0;
    LPOLESTR n[] = {const_cast<LPOLESTR>(name)};
    ASSERT_EQ(ctl_->GetIDsOfNames(IID_NULL, n, 1, 0, &id), S_OK);
    DISPPARAMS none{};
    // Declared inside the loop so that the reference it receives is released before the next
    // property is read.
    CComVariant result;
    ASSERT_EQ(ctl_->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK)
        << to_utf8(name);
    EXPECT_EQ(result.vt, VT_DISPATCH) << to_utf8(name);
    EXPECT_NE(result.pdispVal, nullptr) << to_utf8(name);
  }
  // The same object each time, across connections.
  CComPtr<IVlr81470Voltage> a, b;
  ASSERT_EQ(ctl_->get_Voltage(&a), S_OK);
  ASSERT_EQ(ctl_->get_Voltage(&b), S_OK);
  // Both references are held while the pointers are compared, so an object freed and made again at
  // the same address cannot pass as the same one.
  EXPECT_EQ(a.get(), b.get());
  CComVariant nothing;
  LONG action = 3;
  // Action takes the address of an array pointer. With a null array and no connection, action 3
  // still succeeds and leaves the result empty.
  SAFEARRAY* args = nullptr;
  ASSERT_EQ(ctl_->Action(&action, &args, &nothing), S_OK);
  EXPECT_EQ(nothing.vt, VT_EMPTY);
}

TEST_F(ControlTest, TheSessionIsRefusedInTheDesigner) {
  Create();
  // The ambient UserMode is how a control learns whether it sits in a designer (false) or in a
  // running program (true).
  ASSERT_EQ(container_->Host().SetUserMode(false), S_OK);
  std::string box;
  // Set up before get_IO, because the box is shown and answered while that call is still running.
  ExpectBox(&box);
  CComPtr<IVlrIOSession> io;
  // The refusal is not in the HRESULT: the call returns S_OK and hands out a null session, so a
  // caller has to look at the pointer.
  ASSERT_EQ(ctl_->get_IO(&io), S_OK);
  EXPECT_FALSE(io);
  EXPECT_EQ(box, "No Connection has been established.\r\n\r\n");
}

TEST_F(ControlTest, TheHostsBagKeepsTheTenValuesAndGivesThemBackUnfiltered) {
  Create();
  ASSERT_EQ(ctl_->put_Address(CComBSTR(u"GPIB0::22")), S_OK);
  ASSERT_EQ(ctl_->put_ResetOnInitialize(VARIANT_TRUE), S_OK);
  // 96 is 32 + 64, bits 5 and 6. Both are in the register's mask of 124, so the value reaches the
  // bag unchanged.
  ASSERT_EQ(ctl_->put_StatusRegisterEnableValue(96), S_OK);
  // put_Timeout takes its value by address, so the number needs a variable.
  LONG timeout = 1234;
  ASSERT_EQ(container_->Host().SetUserMode(false), S_OK);
  ASSERT_EQ(ctl_->put_Timeout(&timeout), S_OK);
  CMemoryBag bag;
  ASSERT_EQ(container_->Host().SaveToPropertyBag(&bag), S_OK);
  // Address, ResetOnInitialize, StatusRegisterEnableValue and Timeout were set above. The other
  // six rows show what an untouched control writes: defaults are stored too, not left out.
  struct Stored {
    const char16_t* name;
    CComVariant value;
  } stored[] = {{u"Address", CComVariant(u"GPIB0::22")},
                {u"ResetOnInitialize", CComVariant(true)},
                {u"IDOnInitialize", CComVariant(false)},
                {u"CountryCode", CComVariant(static_cast<LONG>(1))},
                {u"EnableStandardEventValue", CComVariant(static_cast<BYTE>(0))},
                {u"StatusRegisterEnableValue", CComVariant(static_cast<BYTE>(96))},
                {u"ServiceRequestsEnabled", CComVariant(false)},
                {u"QuestionableCondition", CComVariant(static_cast<SHORT>(0))},
                {u"IOProgID", CComVariant(u"NONE")},
                {u"Timeout", CComVariant(static_cast<LONG>(1234))}};
  for (const Stored& s : stored) {
    auto it = bag.values.find(s.name);
    ASSERT_NE(it, bag.values.end()) << to_utf8(s.name);
    // The type is compared before the conversion below, which would hide a difference: a BYTE 96
    // and a LONG 96 both turn into the text 96.
    EXPECT_EQ(it->second.vt, s.value.vt) << to_utf8(s.name);
    // Copies are converted, not the bag's own values, because the same bag is loaded again further
    // down and must keep its types.
    CComVariant got(it->second), want(s.value);
    ASSERT_EQ(got.ChangeType(VT_BSTR), S_OK);
    ASSERT_EQ(want.ChangeType(VT_BSTR), S_OK);
    EXPECT_EQ(Utf8(got.bstrVal), Utf8(want.bstrVal)) << to_utf8(s.name);
  }

  // A bag written by another program: masks are taken as they stand.
  bag.values[u"EnableStandardEventValue"] = CComVariant(static_cast<BYTE>(255));
  // True is the opposite of the default, so reading it back shows that it came from the bag.
  bag.values[u"ServiceRequestsEnabled"] = CComVariant(true);
  bag.values.erase(u"IDOnInitialize");  // a missing value takes its default
  // A new control takes the place of the first, so the values read below cannot be left over from
  // the puts above.
  Create();
  ASSERT_EQ(container_->Host().LoadFromPropertyBag(&bag), S_OK);
  BYTE ese = 0;
  ASSERT_EQ(ctl_->get_EnableStandardEventValue(&ese), S_OK);
  // The put would have cut 255 down to 189. Loading bypasses that mask, so code that uses the
  // stored enables cannot rely on the cleared bits being zero.
  EXPECT_EQ(ese, 255);
  // Each variable starts with the opposite of the expected value, so a getter that wrote nothing
  // would fail.
  VARIANT_BOOL srq = VARIANT_FALSE, id = VARIANT_TRUE;
  ASSERT_EQ(ctl_->get_ServiceRequestsEnabled(&srq), S_OK);
  ASSERT_EQ(ctl_->get_IDOnInitialize(&id), S_OK);
  EXPECT_EQ(srq, VARIANT_TRUE);
  EXPECT_EQ(id, VARIANT_FALSE);
  EXPECT_EQ(Address(), "GPIB0::22");
  LONG loaded = 0;
  ASSERT_EQ(ctl_->get_Timeout(&loaded), S_OK);
  EXPECT_EQ(loaded, 1234);
  EXPECT_FALSE(Connected());  // loading never connects
}

TEST_F(ControlTest, TheStreamRoundTripKeepsTheValues) {
  Create();
  ASSERT_EQ(ctl_->put_Address(CComBSTR(u"TCPIP0::127.0.0.1::5025::SOCKET")), S_OK);
  // 513 is 1 + 512, bits 0 and 9. Both are in the mask of 945, so the put keeps the value whole
  // and the stream alone is tested.
  ASSERT_EQ(ctl_->put_QuestionableCondition(513), S_OK);
  CComPtr<IStream> stream;
  // TRUE lets the stream free its memory block with its last reference, so nothing else has to
  // release it.
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(container_->Host().SaveToStream(stream), S_OK);
  LARGE_INTEGER zero{};
  // Saving leaves the position behind the written data. Without this step the new control would
  // start reading at the end of the stream.
  ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  // The second control is created from the stream, so its address and condition can only match if
  // the stream carried them.
  Create(stream);
  EXPECT_EQ(Address(), "TCPIP0::127.0.0.1::5025::SOCKET");
  SHORT quest = 0;
  ASSERT_EQ(ctl_->get_QuestionableCondition(&quest), S_OK);
  EXPECT_EQ(quest, 513);
}

TEST_F(ControlTest, TheEndOfAnInstanceLeavesItsValuesInThePerUserStoreAndRaisesOnDisconnect) {
  auto instrument = Plug(13, {{"*IDN?", "VELORIN,81430A,SIM2,1.0\n"}});
  Create();
  Connect(Address(13));
  ASSERT_TRUE(Connected());
  // 124 is the whole mask of this register, so it passes the filter unchanged and differs from the
  // default 0 when the store is read.
  ASSERT_EQ(ctl_->put_StatusRegisterEnableValue(124), S_OK);
  DisconnectSink sink;
  // The connection is left in place on purpose: the control has to drop the sink by itself when it
  // ends.
  ASSERT_EQ(sink.DispEventAdvise(ctl_), S_OK);
  // The test's own reference goes first. While it was held, destroying the container would not end
  // the control, and neither the event nor the saved values could be relied on.
  ctl_.Release();
  container_.reset();
  // Exactly one event, with the instrument's address as its source.
  EXPECT_EQ(sink.sources, std::vector<std::string>{Address(13)});
  // The sink lives on the stack, so the control must hold no reference to it once it has ended.
  EXPECT_EQ(sink.SinkReferences(), 0u);
  const char16_t* app = u"Velorin\\Ferrowave\\Arb Control";
  struct Case {
    const char16_t* key;
    const char16_t* text;
  } cases[] = {{u"Address", u"GPIB0::13::INSTR"}, {u"ResetOnInitialize", u"False"}, {u"IDOnInitialize", u"False"},
               {u"CountryCode", u"1"},            {u"EnableStandardEventValue", u"0"},
               {u"StatusRegisterEnableValue", u"124"}, {u"ServiceRequestsEnabled", u"False"},
               {u"QuestionableCondition", u"0"},  {u"IOProgID", u"NONE"}, {u"Timeout", u"10000"}};
  for (const Case& c : cases) EXPECT_EQ(GetSetting(app, u"Properties", c.key, u"<none>"), c.text) << to_utf8(c.key);
}

TEST_F(ControlTest, CountryCodeSwitchesOnlyToAnInstalledLanguageWithAUsableFont) {
  Register("vlr_locale_fixture.so");
  Create();
  LONG code = 0;
  ASSERT_EQ(ctl_->get_CountryCode(&code), S_OK);
  EXPECT_EQ(code, 1);
  // The current code: nothing happens.
  ASSERT_EQ(ctl_->put_CountryCode(1), S_OK);
  EXPECT_TRUE(Changes().empty());
  // 49's font is installed nowhere; 7 no object has.
  for (LONG refused : {49L, 7L}) {
    // A new string for each code, so the text of the first refusal cannot satisfy the check of the
    // second.
    std::string box;
    ExpectBox(&box);
    // A refused code still returns S_OK. The caller learns of it from the box and from the code
    // staying at 1.
    ASSERT_EQ(ctl_->put_CountryCode(refused), S_OK);
    EXPECT_EQ(box, "Country code not found!\r\n\r\n") << refused;
    ASSERT_EQ(ctl_->get_CountryCode(&code), S_OK);
    EXPECT_EQ(code, 1);
  }
  ASSERT_EQ(ctl_->put_CountryCode(886), S_OK);
  ASSERT_EQ(ctl_->get_CountryCode(&code), S_OK);
  EXPECT_EQ(code, 886);
  // The list was last found empty before the two refusals, so this single entry also shows that
  // they announced nothing. 0 is the dispatch id of CountryCode.
  EXPECT_EQ(Changes(), std::vector<DISPID>{0});
}

// The language is the thread's, shared by its control instances: one instance's end leaves it to
// those still alive.
TEST_F(ControlTest, OneInstancesEndLeavesTheThreadsLanguageToTheOthers) {
  Register("vlr_locale_fixture.so");
  Create();
  // The second control gets a container of its own, because the fixture keeps only one.
  auto other = std::make_unique<CAxTestContainer>(200, 100);
  ASSERT_EQ(other->CreateControl(u"Vlr81470Lib.vlr81470Arb", nullptr), S_OK);
  CComPtr<_vlr81470Arb> second = CComPtr<_vlr81470Arb>::from(other->Host().Control());
  ASSERT_TRUE(second);
  // The survivor makes the switch while both are alive. If the end of the other instance reset the
  // language, 886 would be lost here.
  ASSERT_EQ(ctl_->put_CountryCode(886), S_OK);
  // Both the reference and the container have to go, in this order, for the second control to end
  // before the code is read again.
  second.Release();
  other.reset();
  LONG code = 0;
  ASSERT_EQ(ctl_->get_CountryCode(&code), S_OK);
  EXPECT_EQ(code, 886);
}

TEST_F(ControlTest, TheFaceIsTheFrontPanelPictureAtAFixedSize) {
  Create();
  CComPtr<IOleObject> ole = CComPtr<IOleObject>::from(ctl_.get());
  ASSERT_TRUE(ole);
  SIZEL asked{10000, 10000}, extent{};
  ASSERT_EQ(ole->SetExtent(DVASPECT_CONTENT, &asked), S_OK);
  // SetExtent accepts the request for 10000 by 10000 but has no effect on the size. The expected
  // width is (3378200 + 720) / 1440 = 2346 and the height (1536700 + 720) / 1440 = 1067, where 720
  // is half the divisor and does the rounding.
  ASSERT_EQ(ole->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  // 1330 by 605 twips in HIMETRIC (2540 per 1440 twips), rounded.
  EXPECT_EQ(extent.cx, (1330 * 2540 + 720) / 1440);
  EXPECT_EQ(extent.cy, (605 * 2540 + 720) / 1440);

  CComPtr<IViewObject> view = CComPtr<IViewObject>::from(ctl_.get());
  ASSERT_TRUE(view);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made to match the screen and not the memory DC: a new memory DC holds a monochrome bitmap of
  // one pixel, and one made to match it would lose the colours checked below.
  HBITMAP target = CreateCompatibleBitmap(screen, 86, 36);
  HGDIOBJ old = SelectObject(dc, target);
  RECTL bounds{0, 0, 86, 36};
  ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0), S_OK);
  // The panel's light bevel at the corner, the display's dark blue inside it, the grey body.
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 6, 5), RGB(0, 0, 128));
  EXPECT_EQ(GetPixel(dc, 46, 2), RGB(192, 192, 192));
  // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(target);
  DeleteDC(dc);
  // A DC from GetDC is given back with ReleaseDC, while the one made by CreateCompatibleDC is
  // deleted.
  ReleaseDC(nullptr, screen);
}

TEST_F(ControlTest, PropertiesFallInTheBrowsersStandardCategories) {
  Create();
  CComPtr<ICategorizeProperties> categories = CComPtr<ICategorizeProperties>::from(ctl_.get());
  ASSERT_TRUE(categories);
  // The standard categories are negative numbers: -7 is PROPCAT_Data and -2 is PROPCAT_Misc.
  struct Case {
    DISPID id;
    LONG category;  // 0: none
  } cases[] = {{ArbProperty(0x16), -7}, {0, -7},  {ArbProperty(0x21), -7}, {ArbProperty(0x22), -7},
               {ArbProperty(0x1C), -7}, {ArbProperty(0x20), -7}, {ArbProperty(0x1E), -2}, {ArbProperty(0x1D), -2},
               {ArbProperty(0x0C), -2}, {ArbProperty(0x1B), -2}, {ArbProperty(0x00), -2}, {ArbProperty(0x15), 0},
               {ArbProperty(0x1F), 0},  {ArbProperty(0x23), 0}};
  for (const Case& c : cases) {
    LONG category = 0;
    const HRESULT hr = categories->MapPropertyToCategory(c.id, &category);
    if (c.category == 0) {
      // A property without a category must answer with a failure code. Success with a category of
      // 0 would not do.
      EXPECT_TRUE(FAILED(hr)) << std::hex << c.id;
    } else {
      ASSERT_EQ(hr, S_OK) << std::hex << c.id;
      EXPECT_EQ(category, c.category) << std::hex << c.id;
    }
  }
}

TEST_F(ControlTest, TheLanguageComesFromTheLastInstanceAndThenFromTheHostsBag) {
  Register("vlr_locale_fixture.so");
  // Puts the code where an ending instance leaves it, as text, before the control is created, so
  // the new control has to read it and turn it into a number.
  ASSERT_EQ(SaveSetting(u"Velorin\\Ferrowave\\Arb Control", u"Properties", u"CountryCode", u"886"), ERROR_SUCCESS);
  Create();
  LONG code = 0;
  ASSERT_EQ(ctl_->get_CountryCode(&code), S_OK);
  EXPECT_EQ(code, 886);
  CMemoryBag bag;
  bag.values[u"CountryCode"] = CComVariant(static_cast<LONG>(1));
  // The bag is loaded after the store has been read and wins over it: the code goes from 886 back
  // to 1 in the same instance.
  ASSERT_EQ(container_->Host().LoadFromPropertyBag(&bag), S_OK);
  ASSERT_EQ(ctl_->get_CountryCode(&code), S_OK);
  EXPECT_EQ(code, 1);
}

TEST_F(ControlTest, ThePagesAreMainStatusAndQuestionableInThisOrder) {
  Create();
  CComPtr<ISpecifyPropertyPages> specify = CComPtr<ISpecifyPropertyPages>::from(ctl_.get());
  ASSERT_TRUE(specify);
  CAUUID pages{};
  ASSERT_EQ(specify->GetPages(&pages), S_OK);
  std::vector<CLSID> got(pages.pElems, pages.pElems + pages.cElems);
  // GetPages allocates the array and the caller owns it. The ids are copied into the vector first,
  // so the comparison no longer needs it.
  CoTaskMemFree(pages.pElems);
  EXPECT_EQ(got, (std::vector<CLSID>{CLSID_Vlr81470MainPP, CLSID_Vlr81470StatusPP, CLSID_Vlr81470QuestPP}));
}

}  // namespace

// The control's connection through its generator object on the simulated GPIB bus: the
// conversation it holds, its events, the query that drops one trailing line feed, the
// service-request enables and the failures it reports instead of returning.
#include "control_fixture.h"
#include "memory_bag.h"
#include "sim_instruments.h"

namespace {

const bus::ScriptedListener::Step kIdentify{"*IDN?", "VELORIN,81470A,SIM1,1.0\n"};

TEST_F(ControlTest, ConnectIdentifiesAndCloseRaisesOnDisconnectWithTheAddress) {
  auto instrument = Plug(3, {kIdentify, {"*RST;*CLS", ""}, kIdentify});
  Create();
  EXPECT_FALSE(Connected());
  // Closing while disconnected raises nothing.
  EXPECT_EQ(ctl_->CloseConnection(), S_OK);
  EXPECT_TRUE(disconnects_.empty());

  Connect(Address(3));
  EXPECT_TRUE(Connected());
  EXPECT_EQ(Address(), Address(3));
  // A second Connect closes first: the host hears the old address go.
  ASSERT_EQ(ctl_->Connect(Missing(), Missing(), Missing(), CComVariant(true)), S_OK);
  EXPECT_EQ(disconnects_, std::vector<std::string>{Address(3)});
  VARIANT_BOOL reset = VARIANT_FALSE;
  ASSERT_EQ(ctl_->get_ResetOnInitialize(&reset), S_OK);
  EXPECT_EQ(reset, VARIANT_TRUE);
  EXPECT_TRUE(Connected());

  EXPECT_EQ(ctl_->CloseConnection(), S_OK);
  EXPECT_FALSE(Connected());
  EXPECT_EQ(disconnects_, (std::vector<std::string>{Address(3), Address(3)}));
  EXPECT_EQ(instrument->Problems(), "");
}

TEST_F(ControlTest, ConnectToAnAddressThatDoesNotAnswerReportsAndStaysDisconnected) {
  Create();
  std::string box;
  ExpectBox(&box);
  // The identification must answer for the connection to stand.
  ASSERT_EQ(ctl_->Connect(Text("GPIB0::29::INSTR"), Missing(), CComVariant(true), Missing()), S_OK);
  EXPECT_FALSE(Connected());
  EXPECT_EQ(Address(), "GPIB0::29::INSTR");
  // The localized message, four line breaks, then the details of the generator's failure.
  EXPECT_EQ(box.rfind("No Connection has been established.\r\n\r\n\r\n\r\nError in Connect\r\n", 0), 0u) << box;
  EXPECT_NE(box.find("Error Source; "), std::string::npos) << box;
  EXPECT_TRUE(disconnects_.empty());
}

TEST_F(ControlTest, QueryDropsOneTrailingLineFeed) {
  struct Case {
    const char* reply;
    const char* expected;
  } cases[] = {{"VALUE\n", "VALUE"}, {"VALUE\r\n", "VALUE\r"}, {"VALUE\n\n", "VALUE\n"}, {"\n", ""}};
  std::vector<bus::ScriptedListener::Step> script{kIdentify};
  for (const Case& c : cases) script.push_back({"Q?", c.reply});
  auto instrument = Plug(4, script);
  Create();
  Connect(Address(4));
  ASSERT_TRUE(Connected());
  // Replies end at the instrument's END, so a line feed inside one does not cut it short.
  CComPtr<IVlrIOSession> io;
  ASSERT_EQ(ctl_->get_IO(&io), S_OK);
  ASSERT_EQ(io->put_ReadTerminator(-1), S_OK);
  for (const Case& c : cases) {
    CComBSTR reply;
    ASSERT_EQ(Query("Q?", &reply), S_OK) << instrument->Problems();
    EXPECT_EQ(Utf8(reply), c.expected) << c.reply;
  }
  EXPECT_EQ(instrument->Problems(), "");
}

TEST_F(ControlTest, QueryWhileDisconnectedReportsAndAnswersEmpty) {
  Create();
  std::string box;
  ExpectBox(&box);
  CComBSTR reply;
  ASSERT_EQ(Query("*IDN?", &reply), S_OK);
  EXPECT_EQ(Utf8(reply), "");
  EXPECT_EQ(box.rfind("No Connection has been established.\r\n\r\n\r\n\r\nError in Query\r\n", 0), 0u) << box;
}

TEST_F(ControlTest, AConnectedQueryThatTimesOutReachesTheCaller) {
  auto instrument = Plug(5, {kIdentify, {"SILENT?", ""}});
  Create();
  Connect(Address(5));
  LONG shortWait = 300;
  ASSERT_EQ(ctl_->put_Timeout(&shortWait), S_OK);
  CComBSTR reply;
  EXPECT_TRUE(FAILED(Query("SILENT?", &reply)));
}

TEST_F(ControlTest, TimeoutReachesTheSessionOnlyWhileConnected) {
  auto instrument = Plug(6, {kIdentify});
  Create();
  // At run time without a session the generator's refusal reaches the caller; nothing is stored.
  LONG value = 2500;
  EXPECT_TRUE(FAILED(ctl_->put_Timeout(&value)));
  LONG stored = 0;
  ASSERT_EQ(ctl_->get_Timeout(&stored), S_OK);
  EXPECT_EQ(stored, 10000);

  Connect(Address(6));
  CComPtr<IVlrIOSession> io;
  ASSERT_EQ(ctl_->get_IO(&io), S_OK);
  ASSERT_TRUE(io);
  LONG sessionTimeout = 0;
  ASSERT_EQ(io->get_Timeout(&sessionTimeout), S_OK);
  EXPECT_EQ(sessionTimeout, 10000);  // the stored value, pushed at Connect
  ASSERT_EQ(ctl_->put_Timeout(&value), S_OK);
  ASSERT_EQ(io->get_Timeout(&sessionTimeout), S_OK);
  EXPECT_EQ(sessionTimeout, 2500);

  // In the designer the value is only stored.
  ASSERT_EQ(ctl_->CloseConnection(), S_OK);
  ASSERT_EQ(container_->Host().SetUserMode(false), S_OK);
  value = 777;
  EXPECT_EQ(ctl_->put_Timeout(&value), S_OK);
  ASSERT_EQ(ctl_->get_Timeout(&stored), S_OK);
  EXPECT_EQ(stored, 777);
}

TEST_F(ControlTest, ServiceRequestsSendTheMasksOnceAndRaiseOnSRQOverGpib) {
  auto instrument = Plug(7, {kIdentify,
                             {"*ESE 189;*SRE 124", ""},
                             {":STATus:QUEStionable:ENABle 945", ""},
                             {"*ESE 0;*SRE 0", ""},
                             {":STATus:QUEStionable:ENABle 0", ""}},
                         0x04);
  Create();
  ASSERT_EQ(ctl_->put_EnableStandardEventValue(255), S_OK);
  ASSERT_EQ(ctl_->put_StatusRegisterEnableValue(255), S_OK);
  ASSERT_EQ(ctl_->put_QuestionableCondition(-1), S_OK);
  Connect(Address(7));
  VARIANT_BOOL on = VARIANT_TRUE;
  ASSERT_EQ(ctl_->put_ServiceRequestsEnabled(&on), S_OK);
  ASSERT_EQ(ctl_->put_ServiceRequestsEnabled(&on), S_OK);  // already on: nothing sent again

  // A request must rise after the board's polling took its first status, else it is taken for
  // the state the board found.
  bus::ClearCalls();
  ASSERT_TRUE(PumpUntil([] { return bus::CallTexts().size() >= 2; }));
  instrument->RequestService(true);
  ASSERT_TRUE(PumpUntil([&] { return !srqs_.empty(); }));
  EXPECT_EQ(srqs_[0], 0x44);  // the instrument's byte with the request bit

  VARIANT_BOOL off = VARIANT_FALSE;
  ASSERT_EQ(ctl_->put_ServiceRequestsEnabled(&off), S_OK);
  EXPECT_EQ(instrument->Problems(), "");
  ASSERT_EQ(ctl_->CloseConnection(), S_OK);
}

TEST_F(ControlTest, EnablesWithoutAQuestionableMaskLeaveTheQuestionableEnableAlone) {
  auto instrument = Plug(8, {kIdentify, {"*ESE 0;*SRE 0", ""}, {"*ESE 0;*SRE 0", ""}});
  Create();
  VARIANT_BOOL on = VARIANT_TRUE;
  ASSERT_EQ(ctl_->put_ServiceRequestsEnabled(&on), S_OK);  // disconnected: stored only
  // Connect sends the enables because the flag is on.
  Connect(Address(8));
  VARIANT_BOOL off = VARIANT_FALSE;
  ASSERT_EQ(ctl_->put_ServiceRequestsEnabled(&off), S_OK);
  EXPECT_EQ(instrument->Problems(), "");
}

TEST_F(ControlTest, AddressChangeWhileConnectedReconnectsToTheNewAddress) {
  auto first = Plug(9, {kIdentify});
  auto second = Plug(12, {kIdentify});
  Create();
  Connect(Address(9));
  const size_t changesBefore = Changes().size();
  // The same text: no reconnection and no change announced.
  ASSERT_EQ(ctl_->put_Address(CComBSTR(from_utf8(Address(9)).c_str())), S_OK);
  EXPECT_EQ(Changes().size(), changesBefore);
  EXPECT_TRUE(disconnects_.empty());

  ASSERT_EQ(ctl_->put_Address(CComBSTR(from_utf8(Address(12)).c_str())), S_OK);
  EXPECT_TRUE(Connected());
  EXPECT_EQ(Address(), Address(12));
  EXPECT_EQ(disconnects_, std::vector<std::string>{Address(9)});
  ASSERT_FALSE(Changes().empty());
  EXPECT_EQ(Changes().back(), ArbProperty(0x1E));
  EXPECT_EQ(first->Problems(), "");
  EXPECT_EQ(second->Problems(), "");
}

}  // namespace

namespace {

TEST_F(ControlTest, OverALanSessionTheEnablesGoOutButNoServiceRequestIsAskedFor) {
  SimInstruments sim;
  sim.Start({"--tcp", "81470A"});
  Create();
  ASSERT_EQ(ctl_->put_EnableStandardEventValue(189), S_OK);
  ASSERT_EQ(ctl_->put_StatusRegisterEnableValue(124), S_OK);
  Connect(sim.resources[0]);
  ASSERT_TRUE(Connected());
  VARIANT_BOOL on = VARIANT_TRUE;
  ASSERT_EQ(ctl_->put_ServiceRequestsEnabled(&on), S_OK);  // no report: the GPIB view is not asked for
  // The instrument's own registers hold the masks that went out; IEEE 488.2 has the service
  // request enable ignore bit 6, so 124 reads back as 60.
  struct Case {
    const char* query;
    const char* reply;
  } cases[] = {{"*ESE?", "189"}, {"*SRE?", "60"}};
  for (const Case& c : cases) {
    CComBSTR reply;
    ASSERT_EQ(Query(c.query, &reply), S_OK);
    EXPECT_EQ(Utf8(reply), c.reply) << c.query;
  }
  ASSERT_EQ(ctl_->CloseConnection(), S_OK);
}

TEST_F(ControlTest, TheScreenImageWithoutAConnectionIsReportedAndNothingIsReturned) {
  Create();
  std::string box;
  ExpectBox(&box);
  CComPtr<IPictureDisp> picture;
  ASSERT_EQ(ctl_->GetScreenImage(&picture), S_OK);
  EXPECT_FALSE(picture);
  EXPECT_EQ(box.rfind("No Connection has been established.\r\n\r\n\r\n\r\nError in GetScreenImage\r\n", 0), 0u) << box;
  EXPECT_NE(box.find("No Connection has been established with an instrument!"), std::string::npos) << box;
}

TEST_F(ControlTest, ASessionClassNamedToConnectIsKeptWithTheOtherArguments) {
  auto instrument = Plug(16, {{"*RST;*CLS", ""}, kIdentify});
  Create();
  ASSERT_EQ(ctl_->Connect(Text(Address(16)), Text("VlrIOUtils.VlrIOSession"), CComVariant(true), CComVariant(true)),
            S_OK);
  EXPECT_TRUE(Connected());
  VARIANT_BOOL id = VARIANT_FALSE, reset = VARIANT_FALSE;
  ASSERT_EQ(ctl_->get_IDOnInitialize(&id), S_OK);
  ASSERT_EQ(ctl_->get_ResetOnInitialize(&reset), S_OK);
  EXPECT_EQ(id, VARIANT_TRUE);
  EXPECT_EQ(reset, VARIANT_TRUE);
  EXPECT_EQ(instrument->Problems(), "");
  // The class is stored with the host's form, though no property shows it.
  CMemoryBag bag;
  ASSERT_EQ(container_->Host().SaveToPropertyBag(&bag), S_OK);
  ASSERT_EQ(bag.values[u"IOProgID"].vt, VT_BSTR);
  EXPECT_EQ(Utf8(bag.values[u"IOProgID"].bstrVal), "VlrIOUtils.VlrIOSession");
  EXPECT_TRUE(Changes().empty());  // none of this is announced
  ASSERT_EQ(ctl_->CloseConnection(), S_OK);
}

}  // namespace

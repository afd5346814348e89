// The IEEE 488.2 common commands: each member's command, byte replies, the cached identification
// and the learn string of both models.
#include "server_fixture.h"

namespace {

class Ieee488Test : public ServerTest {
 protected:
  CComPtr<IVlr81470IEEE488> ieee() { return Object(&IVlr81470Server::get_IEEE488); }
};

TEST_F(Ieee488Test, CommandsAndPutsSendTheirTextAndValue) {
  ConnectAs("81470A");
  CComPtr<IVlr81470IEEE488> p = ieee();
  script_->Expect({{"Output *CLS"}, {"Output *ESE 255"}, {"Output *ESE 0"}, {"Output *OPC"}, {"Output *PSC 1"},
                   {"Output *RST"}, {"Output *SAV 7"}, {"Output *RCL 3"}, {"Output *SRE 32"}, {"Output *TRG"}});
  EXPECT_EQ(p->ClearStatus(), S_OK);
  EXPECT_EQ(p->put_EnableStandardEvent(255), S_OK);
  EXPECT_EQ(p->put_EnableStandardEvent(0), S_OK);
  EXPECT_EQ(p->put_OperationComplete(99), S_OK);  // the value is not part of the command
  EXPECT_EQ(p->put_PowerOnStatusClear(1), S_OK);
  EXPECT_EQ(p->Reset(), S_OK);
  EXPECT_EQ(p->Save(7), S_OK);
  EXPECT_EQ(p->Recall(3), S_OK);
  EXPECT_EQ(p->put_StatusRegisterEnable(32), S_OK);
  EXPECT_EQ(p->Trig(), S_OK);
}

TEST_F(Ieee488Test, ByteGetsConvertTheTextReplyAndFailOutsideAByte) {
  ConnectAs("81470A");
  CComPtr<IVlr81470IEEE488> p = ieee();
  using Getter = HRESULT (IVlr81470IEEE488::*)(BYTE*);
  struct Case {
    Getter get;
    const char* query;
    const char* reply;
    HRESULT hr;
    BYTE value;
    const char* message;
  };
  const Case cases[] = {
      {&IVlr81470IEEE488::get_StatusByte, "*STB?", "+64\n", S_OK, 64, nullptr},
      {&IVlr81470IEEE488::get_StatusByte, "*STB?", "300\n", E_FAIL, 0, "An error has occurred trying to get the Status Byte.."},
      {&IVlr81470IEEE488::get_EnableStandardEvent, "*ESE?", "255\n", S_OK, 255, nullptr},
      {&IVlr81470IEEE488::get_EventStatusRegister, "*ESR?", "4\n", S_OK, 4, nullptr},
      {&IVlr81470IEEE488::get_OperationComplete, "*OPC?", "1\n", S_OK, 1, nullptr},
      {&IVlr81470IEEE488::get_PowerOnStatusClear, "*PSC?", "0\n", S_OK, 0, nullptr},
      {&IVlr81470IEEE488::get_StatusRegisterEnable, "*SRE?", "x\n", E_FAIL, 0, "An error has occurred trying to get the SRE Value.."},
      {&IVlr81470IEEE488::get_Test, "*TST?", "0\n", S_OK, 0, nullptr},
  };
  for (const Case& c : cases) {
    script_->Expect({{std::string("Query ") + c.query + " [T]", c.reply}});
    BYTE value = 0;
    EXPECT_EQ((p.get()->*c.get)(&value), c.hr) << c.query << " " << c.reply;
    EXPECT_EQ(value, c.value) << c.query;
    if (c.message) {
      EXPECT_EQ(TakeError().description, c.message);
    }
  }
}

TEST_F(Ieee488Test, IdnIsCachedAndLosesOnlyItsLineFeed) {
  ASSERT_EQ(root_->put_IO(session_), S_OK);
  CComPtr<IVlr81470IEEE488> p = ieee();
  script_->Expect({{"Query *IDN? [T]", "VELORIN,81470A,SIM,1.0"}});
  CComBSTR first, second;
  EXPECT_EQ(p->get_IDN(&first), S_OK);
  EXPECT_EQ(p->get_IDN(&second), S_OK);  // nothing sent the second time
  EXPECT_EQ(std::u16string_view(first.m_str, first.Length()), u"VELORIN,81470A,SIM,1.0");
  EXPECT_EQ(std::u16string_view(second.m_str, second.Length()), u"VELORIN,81470A,SIM,1.0");
  EXPECT_EQ(server_->Model().model(), InstrumentModel::k81470A);
}

TEST_F(Ieee488Test, ASessionHandedInAsksItsOwnInstrumentForTheIdentification) {
  ASSERT_EQ(root_->put_IO(session_), S_OK);
  CComPtr<IVlr81470IEEE488> p = ieee();
  script_->Expect({{"Query *IDN? [T]", "VELORIN,81470A,SIM,1.0\n"}});
  CComBSTR first;
  ASSERT_EQ(p->get_IDN(&first), S_OK);
  script_->VerifyDone();

  CScriptedSession* other = nullptr;
  CComPtr<IVlrIOSession> next = CScriptedSession::Make(&other);
  ASSERT_EQ(root_->put_IO(next), S_OK);
  other->Expect({{"Query *IDN? [T]", "VELORIN,81430A,SIM2,2.0\n"}});
  CComBSTR second;
  ASSERT_EQ(p->get_IDN(&second), S_OK);
  EXPECT_EQ(std::u16string_view(second.m_str, second.Length()), u"VELORIN,81430A,SIM2,2.0");
  other->VerifyDone();
}

TEST_F(Ieee488Test, NotConnectedWritesNothing) {
  CComPtr<IVlr81470IEEE488> p = ieee();
  EXPECT_EQ(p->Trig(), E_FAIL);
  const ReportedError e = TakeError();
  EXPECT_EQ(e.description, "No Connection has been established with an instrument!");
  EXPECT_EQ(e.helpContext, 212u);
  CComBSTR learn;
  EXPECT_EQ(p->LearnString(&learn), E_FAIL);
}

TEST_F(Ieee488Test, LearnStringOfThe81470AIsItsOwnReplyWhole) {
  ConnectAs("81470A");
  script_->Expect({{"Query *LRN? [T]", ":FREQ 1000;:VOLT 1\n"}});
  CComBSTR learn;
  EXPECT_EQ(ieee()->LearnString(&learn), S_OK);
  EXPECT_EQ(std::u16string_view(learn.m_str, learn.Length()), u":FREQ 1000;:VOLT 1\n");
}

TEST_F(Ieee488Test, LearnStringOfThe81430AIsBuiltRowByRow) {
  struct Row {
    const char* query;
    bool boolean;
  };
  const Row rows[32] = {
      {":PULS:DCYC?", false},  {":TRIG:SOUR?", false}, {":BM:SOUR?", false},     {":BM:NCYC?", false},
      {":BM:PHAS?", false},    {":BM:INT:RATE?", false}, {":BM:STAT?", true},    {":FREQ:STAR?", false},
      {":FREQ:STOP?", false},  {":SWE:SPAC?", false},  {":SWE:TIME?", false},    {":SWE:STAT?", true},
      {":AM:DEPT?", false},    {":AM:SOUR?", false},   {":AM:INT:FREQ?", false}, {":AM:INT:FUNC?", false},
      {":AM:STAT?", true},     {":FM:DEV?", false},    {":FM:INT:FREQ?", false}, {":FM:INT:FUNC?", false},
      {":FM:STAT?", true},     {":FSK:FREQ?", false},  {":FSK:SOUR?", false},    {":FSK:INT:RATE?", false},
      {":FSK:STAT?", true},    {":FREQ?", false},      {":OUTP:LOAD?", false},   {":VOLT:UNIT?", false},
      {":VOLT?", false},       {":VOLT:OFFS?", false}, {":OUTP:SYNC?", true},    {":FORM:BORD?", false},
  };
  struct Case {
    int failing;            // a row the instrument rejects, -1 none
    const char* boolReply;  // what the boolean rows answer
  };
  for (const Case c : {Case{-1, "1"}, Case{0, "0.5"}, Case{31, "0"}}) {
    ConnectAs("81430A");
    std::vector<Step> steps;
    std::u16string expected;
    for (int i = 0; i < 32; ++i) {
      const std::string query = rows[i].query;
      if (i == c.failing) {
        steps.push_back({"Query " + query + " [" + (rows[i].boolean ? "R8" : "T") + "]", "", E_FAIL});
        steps.push_back({"Query SYST:ERR? [T]", "-113,\"Undefined header\"\n"});
        continue;
      }
      const std::string header = query.substr(0, query.size() - 1) + " ";
      if (rows[i].boolean) {
        steps.push_back({"Query " + query + " [R8]", std::string(c.boolReply) + "\n"});
        expected += from_ansi(header) + (std::string(c.boolReply) == "1" ? u"ON" : u"OFF");
      } else {
        steps.push_back({"Query " + query + " [T]", "V" + std::to_string(i) + " \t\n"});
        expected += from_ansi(header + "V" + std::to_string(i));
      }
      if (i != 31) expected += u";";
    }
    script_->Expect(steps);
    CComBSTR learn;
    EXPECT_EQ(ieee()->LearnString(&learn), S_OK);
    EXPECT_EQ(std::u16string_view(learn.m_str, learn.Length()), expected);
    script_->VerifyDone();
    root_->Close();
  }
}

}  // namespace

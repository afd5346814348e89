// A session over a loopback socket against the test's own small instrument.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "block_formatter.h"
#include "codepage.h"
#include "io_session.h"
#include "io_utils/io_transport.h"
#include "scpi_responder.h"
#include "io_test_helpers.h"

namespace {

using namespace vlr::io_test;

using Clock = std::chrono::steady_clock;

template <class T>
std::vector<T> Elements(const VARIANT& v, VARTYPE vt) {
  EXPECT_EQ(v.vt, VT_ARRAY | vt);
  if (v.vt != (VT_ARRAY | vt)) return {};
  LONG hi = -1;
  SafeArrayGetUBound(v.parray, 1, &hi);
  std::vector<T> r(static_cast<std::size_t>(hi + 1));
  void* raw = nullptr;
  SafeArrayAccessData(v.parray, &raw);
  if (!r.empty()) std::memcpy(r.data(), raw, r.size() * sizeof(T));
  SafeArrayUnaccessData(v.parray);
  return r;
}

class LoopbackSession : public ::testing::Test {
 protected:
  void SetUp() override {
    CComObject<CVlrIOSession>* p = nullptr;
    ASSERT_EQ(CComObject<CVlrIOSession>::CreateInstance(&p), S_OK);
    io = static_cast<IVlrIOSession*>(p);
    inst.Answer("*IDN?", "Velorin,81470A,0,1.0\n");
    inst.Answer("SYST:ERR?", "+0,\"No error\"\n");
    inst.Answer(":SOUR:FREQ?", "+1.000000000000000E+03\n");
    inst.Answer("*OPC?", "1\n");
    inst.Answer("WORD?", "maybe\n");
    ASSERT_EQ(io->Open(Var(inst.Address().c_str())), S_OK) << LastError();
  }
  std::string Query(const char* command) {
    CComVariant r;
    EXPECT_EQ(io->Query(Var(command), &r), S_OK) << LastError();
    return r.vt == VT_BSTR ? Text(r.bstrVal) : "<not text>";
  }
  ScpiResponder inst;
  CComPtr<IVlrIOSession> io;
};

TEST_F(LoopbackSession, RepliesInThePresetTypes) {
  EXPECT_EQ(Query("*IDN?"), "Velorin,81470A,0,1.0\n");  // text keeps its line feed
  CComVariant d(0.0);
  ASSERT_EQ(io->Query(Var(":SOUR:FREQ?"), &d), S_OK);
  ASSERT_EQ(d.vt, VT_R8);
  EXPECT_EQ(d.dblVal, 1000.0);
  CComVariant l(static_cast<LONG>(0));
  ASSERT_EQ(io->Query(Var("*OPC?"), &l), S_OK);
  ASSERT_EQ(l.vt, VT_I4);
  EXPECT_EQ(l.lVal, 1);
  // A reply that is no number fails into a preset number, and says what came.
  CComVariant bad(0.0);
  EXPECT_EQ(io->Query(Var("WORD?"), &bad), DISP_E_TYPEMISMATCH);
  std::string e = LastError();
  EXPECT_NE(e.find("\"maybe\" is not a number"), std::string::npos) << e;
  EXPECT_EQ(inst.Messages(), (std::vector<std::string>{"*IDN?", ":SOUR:FREQ?", "*OPC?", "WORD?"}));
}

TEST_F(LoopbackSession, TextListsFillAPresetArrayFieldByField) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 5);
  CComVariant fields;
  fields.vt = VT_ARRAY | VT_BSTR;
  fields.parray = psa;
  ASSERT_EQ(io->Output(Var("*IDN?")), S_OK);
  ASSERT_EQ(io->Enter(&fields, CComBSTR(u"K")), S_OK) << LastError();
  std::vector<std::string> got;
  for (LONG i = 0; i < 5; ++i) {
    BSTR b = nullptr;
    SafeArrayGetElement(psa, &i, &b);
    got.push_back(Text(b));
    SysFreeString(b);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"Velorin", "81470A", "0", "1.0", ""}));

  // Quotes are dropped; numbers go into a double array.
  SAFEARRAY* two = SafeArrayCreateVector(VT_BSTR, 0, 2);
  CComVariant err;
  err.vt = VT_ARRAY | VT_BSTR;
  err.parray = two;
  ASSERT_EQ(io->Output(Var("SYST:ERR?")), S_OK);
  ASSERT_EQ(io->Enter(&err, CComBSTR(u"K")), S_OK);
  LONG i = 1;
  BSTR b = nullptr;
  SafeArrayGetElement(two, &i, &b);
  EXPECT_EQ(Text(b), "No error");
  SysFreeString(b);

  inst.Answer("PRE?", "1,2.5,-3E-3\n");
  SAFEARRAY* nums = SafeArrayCreateVector(VT_R8, 0, 3);
  CComVariant pre;
  pre.vt = VT_ARRAY | VT_R8;
  pre.parray = nums;
  ASSERT_EQ(io->Query(Var("PRE?"), &pre), S_OK);
  EXPECT_EQ(Elements<double>(pre, VT_R8), (std::vector<double>{1, 2.5, -3e-3}));
}

TEST_F(LoopbackSession, TerminatorsOnTheWire) {
  struct Case {
    SHORT terminator;
    std::string expected;
  } cases[] = {{10, "AB\n"}, {-1, "AB"}, {13, "AB\r"}};
  std::string wire;
  for (const Case& c : cases) {
    ASSERT_EQ(io->put_WriteTerminator(c.terminator), S_OK);
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 3);
    void* raw = nullptr;
    SafeArrayAccessData(psa, &raw);
    std::memcpy(raw, "ABC", 3);
    SafeArrayUnaccessData(psa);
    ASSERT_EQ(io->WriteBytes(2, &psa), S_OK);  // the count, not the array's size
    SafeArrayDestroy(psa);
    wire += c.expected;
  }
  ASSERT_EQ(io->put_WriteTerminator(10), S_OK);
  ASSERT_EQ(io->Output(Var("END")), S_OK);
  ASSERT_TRUE(inst.WaitMessages(2));
  EXPECT_EQ(inst.Raw(), wire + "END\n");
  SHORT t = 0;
  EXPECT_EQ(io->get_WriteTerminator(&t), S_OK);
  EXPECT_EQ(t, 10);
  EXPECT_EQ(io->put_WriteTerminator(256), E_INVALIDARG);
  EXPECT_EQ(io->put_ReadTerminator(-2), E_INVALIDARG);
}

TEST_F(LoopbackSession, ABlockDownloadArrivesExactly) {
  std::vector<int16_t> points(65536);
  for (std::size_t i = 0; i < points.size(); ++i) points[i] = static_cast<int16_t>(static_cast<int>(i * 7919 % 4095) - 2047);
  CComVariant bytes;
  LONG count = 0;
  ASSERT_NO_FATAL_FAILURE(FormatDacBlock(points, &bytes, &count));
  ASSERT_EQ(io->put_Timeout(0), S_OK);
  ASSERT_EQ(io->WriteBytes(count, &bytes.parray), S_OK) << LastError();
  EXPECT_EQ(Query("SYST:ERR?"), "+0,\"No error\"\n");
  std::vector<std::string> blocks = inst.Blocks();
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].size(), 131072u);
  for (std::size_t i = 0; i < points.size(); ++i) {
    int16_t v = static_cast<int16_t>((static_cast<uint8_t>(blocks[0][2 * i]) << 8) | static_cast<uint8_t>(blocks[0][2 * i + 1]));
    ASSERT_EQ(v, points[i]) << i;
  }
  EXPECT_EQ(inst.Messages()[0].substr(0, 28), ":DATA:DAC VOLATILE, #6131072");
}

TEST_F(LoopbackSession, ATimeOutHoldsItsBoundAndNamesAddressAndTime) {
  ASSERT_EQ(io->put_Timeout(200), S_OK);
  CComVariant r;
  auto start = Clock::now();
  EXPECT_EQ(io->Query(Var("NOTHING?"), &r), vlr::io::kErrTimeout);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(took, 200);
  EXPECT_LT(took, 1000);
  std::string e = LastError();
  EXPECT_NE(e.find("Timeout expired"), std::string::npos) << e;
  EXPECT_NE(e.find(inst.Address()), std::string::npos) << e;
  EXPECT_NE(e.find("200 ms"), std::string::npos) << e;
  EXPECT_EQ(r.vt, VT_EMPTY);
}

TEST_F(LoopbackSession, AStaleReplyNeverAnswersTheNextQuery) {
  inst.Answer("LATE?", "late reply\n");
  ASSERT_EQ(io->put_Timeout(50), S_OK);
  CComVariant r;
  EXPECT_EQ(io->Query(Var("LATE?"), &r), vlr::io::kErrTimeout);
  ASSERT_TRUE(inst.WaitLateSent());
  ASSERT_EQ(io->put_Timeout(2000), S_OK);
  EXPECT_EQ(Query("*IDN?"), "Velorin,81470A,0,1.0\n");
}

TEST_F(LoopbackSession, ClearDrainsWhatTheInstrumentStillSends) {
  inst.Send("unasked 1\nunasked 2\n");
  ASSERT_EQ(io->Clear(), S_OK);
  // Read without writing first: only what comes after the clear may be read.
  inst.Send("after\n");
  CComVariant r;
  ASSERT_EQ(io->Enter(&r, CComBSTR(u"K")), S_OK);
  EXPECT_EQ(Text(r.bstrVal), "after\n");
}

TEST_F(LoopbackSession, ADroppedConnectionFailsWithoutWaiting) {
  ASSERT_EQ(io->put_Timeout(0), S_OK);  // no limit: only the drop can end the wait
  CComVariant r;
  auto start = Clock::now();
  EXPECT_EQ(io->Query(Var("DROP"), &r), vlr::io::kErrConnectionLost);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  std::string e = LastError();
  EXPECT_NE(e.find("closed the connection"), std::string::npos) << e;
}

TEST_F(LoopbackSession, BinaryRepliesAsSixteenBitElements) {
  inst.Answer("BYTES?", std::string("#13\x00\x7F\xFF\n", 7));
  inst.Answer("WORDS?", std::string("#14\x01\x02\xFF\xFE\n", 8));
  CComVariant bytes, words;
  ASSERT_EQ(io->Output(Var("BYTES?")), S_OK);
  ASSERT_EQ(io->Enter(&bytes, CComBSTR(u"I1")), S_OK) << LastError();
  EXPECT_EQ(Elements<int16_t>(bytes, VT_I2), (std::vector<int16_t>{0, 127, 255}));
  ASSERT_EQ(io->Output(Var("WORDS?")), S_OK);
  ASSERT_EQ(io->Enter(&words, CComBSTR(u"i2be")), S_OK) << LastError();
  EXPECT_EQ(Elements<int16_t>(words, VT_I2), (std::vector<int16_t>{0x0102, -2}));
  // The block's terminator went with it: the next reply is the next message.
  EXPECT_EQ(Query("*IDN?"), "Velorin,81470A,0,1.0\n");
}

TEST_F(LoopbackSession, MalformedBlocksGiveAClearErrorAndNoData) {
  struct Case {
    const char* name;
    std::string reply;
    const char* reason;
  } cases[] = {
      {"no #", "1234\n", "does not start with a block"},
      {"junk before #", "xx#14abcd\n", "does not start with a block"},
      {"digit 0", "#0abcd\n", "only definite-length"},
      {"non-digit length", "#x4abcd\n", "length digit"},
      {"non-digit count", "#2a4abcd\n", "not a number"},
      {"fewer bytes than announced", "#15abc", "announced 5 bytes but only 3 arrived"},
  };
  ASSERT_EQ(io->put_Timeout(150), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inst.Answer("BLK?", c.reply);
    CComVariant r;
    ASSERT_EQ(io->Output(Var("BLK?")), S_OK);
    HRESULT hr = io->Enter(&r, CComBSTR(u"I1"));
    std::string e = LastError();
    EXPECT_TRUE(hr == vlr::io::kErrBadData || hr == vlr::io::kErrTimeout) << std::hex << hr;
    EXPECT_NE(e.find(c.reason), std::string::npos) << e;
    EXPECT_EQ(r.vt, VT_EMPTY);
  }
  CComVariant r;
  EXPECT_EQ(io->Enter(&r, CComBSTR(u"X9")), E_INVALIDARG);
}

TEST_F(LoopbackSession, TheBlockReaderKeepsItsSettingsOnTheSession) {
  inst.Answer("LONGS?", std::string("#18\x00\x00\x01\x00\xFF\xFF\xFF\xFE\n", 12));
  CComPtr<IVlrBlockIO> block = CComPtr<IVlrBlockIO>::from(io.get());
  ASSERT_TRUE(block);
  auto reader = [&] {
    CComPtr<IVlrFormattedIO> f;
    EXPECT_EQ(block->get_FormattedIO(&f), S_OK);
    CComPtr<IVlrBlockReader> r;
    EXPECT_EQ(f->get_BlockReader(&r), S_OK);
    return r;
  };
  ASSERT_EQ(reader()->put_SwapBytes(VARIANT_TRUE), S_OK);
  ASSERT_EQ(reader()->put_ElementType(8), S_OK);
  EXPECT_EQ(reader()->put_ElementType(11), E_INVALIDARG);
  ASSERT_EQ(io->Output(Var("LONGS?")), S_OK);
  CComVariant data;
  ASSERT_EQ(reader()->ReadBlock(&data), S_OK) << LastError();
  EXPECT_EQ(Elements<int32_t>(data, VT_I4), (std::vector<int32_t>{256, -2}));
}

TEST_F(LoopbackSession, ClosingEmptiesTheAddressAndViewsFollowTheInterface) {
  CComBSTR a, kind;
  ASSERT_EQ(io->get_Address(&a), S_OK);
  EXPECT_EQ(Text(a), inst.Address());
  ASSERT_EQ(io->get_InterfaceType(&kind), S_OK);
  EXPECT_EQ(Text(kind), "TCPIP");
  EXPECT_FALSE(CComPtr<IVlrGpibSession>::from(io.get()));
  EXPECT_FALSE(CComPtr<IVlrSerialSession>::from(io.get()));

  CComPtr<IVlrIOConnection> c;
  ASSERT_EQ(io->get_Connection(&c), S_OK);
  ASSERT_EQ(c->Close(), S_OK);
  CComBSTR after;
  ASSERT_EQ(io->get_Address(&after), S_OK);
  EXPECT_EQ(Text(after), "");
  EXPECT_EQ(io->Output(Var("*IDN?")), vlr::io::kErrNotOpen);
  EXPECT_NE(LastError().find("not open"), std::string::npos);
  // Opened again on the same object.
  ASSERT_EQ(io->Open(Var(inst.Address().c_str())), S_OK);
  EXPECT_EQ(Query("*IDN?"), "Velorin,81470A,0,1.0\n");
}

TEST(SessionOpen, AddressesThatCannotBeOpenedSayWhy) {
  CComObject<CVlrIOSession>* p = nullptr;
  ASSERT_EQ(CComObject<CVlrIOSession>::CreateInstance(&p), S_OK);
  CComPtr<IVlrIOSession> io(static_cast<IVlrIOSession*>(p));
  struct Case {
    const char* address;
    HRESULT hr;
    const char* reason;
  } cases[] = {
      {"TCPIP0::127.0.0.1:1::inst0::INSTR", vlr::io::kErrConnectionRefused, "no portmapper on port 1"},
      {"NOPE0::1", E_INVALIDARG, "unknown interface"},
      {"ASRL/dev/vlr-no-such-port::INSTR", vlr::io::kErrNoDevice, "vlr-no-such-port"},
      {"USB0::0xFFFE::0xFFFD::NOSUCH::INSTR", vlr::io::kErrNoDevice, "no USB instrument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(io->Open(Var(c.address)), c.hr);
    std::string e = LastError();
    EXPECT_NE(e.find(c.reason), std::string::npos) << e;
    CComBSTR a;
    io->get_Address(&a);
    EXPECT_EQ(Text(a), "");
  }
}

}  // namespace

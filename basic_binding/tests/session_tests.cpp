// Sessions of the library as a Basic program opens and uses them: addresses, buffered
// transfers, time-outs and formatted conversations with the instrument.
#include "bus_fixture.h"

namespace vbtest {
namespace {

using Sessions = BusFixture;

TEST_F(Sessions, AddressesOpenTheirKindOfSession) {
  struct Case {
    const char* address;
    int32_t error;  // 0: opens
    int16_t type;
  } cases[] = {
      {"gpib0,10", 0, QUIL_SESS_DEV},  {"GPIB0", 0, QUIL_SESS_INTF}, {"gpib", 0, QUIL_SESS_INTF},
      {"gpib0,cmdr", 0, QUIL_SESS_CMDR}, {"gpib0, 10, 3", 0, QUIL_SESS_DEV},
      {"gpib5,1", QUIL_ERR_NO_INTERFACE, 0}, {"gpib0,31", QUIL_ERR_PARAMETER, 0},
      {"gpib0,10,", QUIL_ERR_PARAMETER, 0}, {"serial1", QUIL_ERR_PARAMETER, 0}, {"", QUIL_ERR_PARAMETER, 0},
  };
  for (const Case& c : cases) {
    Text address(c.address);
    const int32_t s = vb_iopen(address.get());
    if (c.error) {
      EXPECT_EQ(s, 0) << c.address;
      EXPECT_EQ(vb_igeterrno(), c.error) << c.address;
      continue;
    }
    ASSERT_GT(s, 0) << c.address << " " << vb_igeterrno();
    int16_t type = 0;
    EXPECT_EQ(vb_igetsesstype(Garbage(static_cast<int16_t>(s)), &type), 0);
    EXPECT_EQ(type, c.type) << c.address;
    EXPECT_EQ(vb_iclose(s), 0);
    EXPECT_EQ(vb_iclose(s), QUIL_ERR_INVALID_SESSION);
  }
}

// Through the session's buffers (mode 2) a write leaves in pieces of the buffer's size and its
// rest with END; closing sends what is still buffered.
TEST_F(Sessions, BufferedWritesAndReads) {
  ASSERT_EQ(vb_isetbuf(Id(), QUIL_BUF_WRITE, 4), 0);
  CComBSTR text(u"ABCDEFGHIJ");
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text;
  ASSERT_EQ(vb_iwrite(2, Id(), v, 10, 0, nullptr), 0);
  EXPECT_EQ(instrument->Partial(), "ABCDEFGH");
  ASSERT_EQ(vb_iflush(Id(), QUIL_BUF_WRITE), 0);
  EXPECT_EQ(instrument->Partial(), "ABCDEFGHIJ");
  ASSERT_EQ(vb_iwrite(2, Id(), v, 3, 1, nullptr), 0);
  EXPECT_EQ(instrument->Messages(), std::vector<std::string>{"ABCDEFGHIJABC"});
  EXPECT_EQ(vb_isetbuf(Id(), 0, 4), QUIL_ERR_PARAMETER);
  EXPECT_EQ(vb_iflush(Id(), 0x40), QUIL_ERR_PARAMETER);

  // A buffered read hands out one message piece by piece; END comes with its last byte.
  instrument->Reply("12345678");
  Array bytes(VT_UI1, 0, 3);
  VARIANT av = bytes.ByRef(VT_UI1);
  int16_t reason = 0;
  int32_t actual = 0;
  std::string got;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(vb_iread(2, Id(), &av, 3, &reason, &actual), 0);
    for (LONG k = 0; k < actual; ++k) got += static_cast<char>(bytes.At<BYTE>(k));
  }
  EXPECT_EQ(got, "12345678");
  EXPECT_EQ(reason, QUIL_TERM_END);
  EXPECT_EQ(actual, 2);

  Text address("gpib0,10");
  const int32_t other = vb_iopen(address.get());
  ASSERT_GT(other, 0);
  ASSERT_EQ(vb_iwrite(2, other, v, 2, 0, nullptr), 0);
  ASSERT_EQ(vb_iclose(other), 0);
  EXPECT_EQ(instrument->Messages().back(), "AB");
}

TEST_F(Sessions, AReadWithoutAnAnswerTimesOut) {
  ASSERT_EQ(vb_itimeout(Id(), 50), 0);
  int16_t value = 5;
  VARIANT iv = Ref(VT_I2, &value);
  int32_t actual = -1;
  EXPECT_EQ(vb_iread(1, Id(), &iv, 2, nullptr, &actual), QUIL_ERR_TIMEOUT);
  EXPECT_EQ(actual, 0);
  EXPECT_EQ(value, 5);
  vbsetquilerrbase(0, 200, 0);
  EXPECT_EQ(vb_igeterrno(), 215);
  EXPECT_EQ(vb_itimeout(Id(), -1), QUIL_ERR_PARAMETER);
}

// A query as a Basic program writes it: the command printed from Variants, the reply scanned
// into its variables.
TEST_F(Sessions, QueryAndReply) {
  Array values(VT_VARIANT, 0, 2);
  LONG i = 0;
  CComVariant channel(static_cast<SHORT>(2));
  SafeArrayPutElement(values.psa, &i, &channel);
  i = 1;
  CComVariant level(0.25);
  SafeArrayPutElement(values.psa, &i, &level);
  Text command("SOUR%d:VOLT %.2f;:MEAS?");
  ASSERT_EQ(vb_iprint(2, Id(), nullptr, command.get(), &values.psa), 0);
  instrument->Reply("+2.5E-1,OK\n");
  double measured = 0;
  CComBSTR word(u"    ");
  BSTR w = word;
  VARIANT empty;
  VariantInit(&empty);
  VARIANT dv = Ref(VT_R8, &measured), wv = Ref(VT_BSTR, &w);
  Text format("%lf,%s");
  EXPECT_EQ(vb_iscan(4, Id(), nullptr, format.get(), &dv, &wv, &empty, &empty, &empty, &empty, &empty, &empty,
                     &empty, &empty),
            2);
  EXPECT_EQ(instrument->Messages(), std::vector<std::string>{"SOUR2:VOLT 0.25;:MEAS?"});
  EXPECT_EQ(measured, 0.25);
  EXPECT_EQ(Str(w), std::u16string(u"OK\0 ", 4));
}

}  // namespace
}  // namespace vbtest

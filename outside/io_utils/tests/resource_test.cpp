// Resource strings: the canonical form of every accepted spelling, and the rejected ones.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "io_utils/io_resource.h"

using namespace vlr::io;

namespace {

TEST(ResourceStrings, AcceptedFormsAndTheirCanonicalText) {
  struct Case {
    const char* text;
    const char* canonical;
    const char* interface_name;
  } cases[] = {
      {"GPIB0::10::INSTR", "GPIB0::10::INSTR", "GPIB"},
      {"GPIB0::22", "GPIB0::22::INSTR", "GPIB"},
      {"gpib::5::instr", "GPIB0::5::INSTR", "GPIB"},  // board 0, any case
      {"GPIB2::3::17::INSTR", "GPIB2::3::17::INSTR", "GPIB"},
      {"GPIB0::INTFC", "GPIB0::INTFC", "GPIB"},
      {"ASRL1::INSTR", "ASRL1::INSTR", "ASRL"},
      {"ASRL3", "ASRL3::INSTR", "ASRL"},
      {"ASRL/dev/ttyUSB0::INSTR", "ASRL/dev/ttyUSB0::INSTR", "ASRL"},
      {"COM1", "COM1", "ASRL"},
      {"com2::instr", "COM2", "ASRL"},
      {"COM1::BAUD=9600,PARITY=NONE,SIZE=8,HANDSHAKE=DTR_DSR", "COM1::BAUD=9600,PARITY=NONE,SIZE=8,HANDSHAKE=DTR_DSR",
       "ASRL"},
      {"COM4::BAUD=,PARITY=EVEN,SIZE=7,HANDSHAKE=", "COM4::BAUD=9600,PARITY=EVEN,SIZE=7,HANDSHAKE=NONE", "ASRL"},
      {"COM3::baud=19200, stop=2, handshake=rts_cts", "COM3::BAUD=19200,PARITY=NONE,SIZE=8,STOP=2,HANDSHAKE=RTS_CTS",
       "ASRL"},
      {"TCPIP0::127.0.0.1::5025::SOCKET", "TCPIP0::127.0.0.1::5025::SOCKET", "TCPIP"},
      {"tcpip::gen.example.com::5025::socket", "TCPIP0::gen.example.com::5025::SOCKET", "TCPIP"},
      {"TCPIP0::gen.example.com::inst0::INSTR", "TCPIP0::gen.example.com::inst0::INSTR", "TCPIP"},
      {"TCPIP1::10.0.0.2", "TCPIP1::10.0.0.2::inst0::INSTR", "TCPIP"},
      {"USB0::0x1234::0x5678::SN1::0::INSTR", "USB0::0x1234::0x5678::SN1::0::INSTR", "USB"},
      {"USB::4660::22136::SN1", "USB0::0x1234::0x5678::SN1::0::INSTR", "USB"},
      {"usb0::0x0957::0x2807::MY123::2::INSTR", "USB0::0x0957::0x2807::MY123::2::INSTR", "USB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParseResult r = ParseResource(c.text);
    ASSERT_TRUE(r.resource) << r.error;
    EXPECT_EQ(r.resource->Canonical(), c.canonical);
    EXPECT_STREQ(r.resource->InterfaceName(), c.interface_name);
    // The canonical text reads back as itself.
    ParseResult again = ParseResource(r.resource->Canonical());
    ASSERT_TRUE(again.resource);
    EXPECT_EQ(again.resource->Canonical(), c.canonical);
  }
}

TEST(ResourceStrings, PartsLandInTheirFields) {
  ParseResult g = ParseResource("GPIB2::3::17::INSTR");
  ASSERT_TRUE(g.resource);
  EXPECT_EQ(g.resource->board, 2);
  EXPECT_EQ(g.resource->primary, 3);
  EXPECT_EQ(g.resource->secondary, 17);
  ParseResult s = ParseResource("COM2::BAUD=115200,PARITY=ODD,SIZE=7,STOP=2,HANDSHAKE=XON_XOFF");
  ASSERT_TRUE(s.resource);
  EXPECT_TRUE(s.resource->com_form);
  EXPECT_EQ(s.resource->board, 2);
  EXPECT_EQ(s.resource->line.baud, 115200);
  EXPECT_EQ(s.resource->line.parity, Parity::Odd);
  EXPECT_EQ(s.resource->line.data_bits, 7);
  EXPECT_EQ(s.resource->line.stop_bits, 2);
  EXPECT_EQ(s.resource->line.handshake, Handshake::XonXoff);
  ParseResult t = ParseResource("TCPIP0::localhost::5025::SOCKET");
  ASSERT_TRUE(t.resource);
  EXPECT_EQ(t.resource->host, "localhost");
  EXPECT_EQ(t.resource->port, 5025);
  ParseResult u = ParseResource("USB0::0x0957::0x2807::MY123::INSTR");
  ASSERT_TRUE(u.resource);
  EXPECT_EQ(u.resource->vendor, 0x0957);
  EXPECT_EQ(u.resource->product, 0x2807);
  EXPECT_EQ(u.resource->serial_number, "MY123");
}

TEST(ResourceStrings, RejectedFormsSayWhy) {
  struct Case {
    const char* text;
    const char* reason;  // a piece of the error text
  } cases[] = {
      {"", "empty"},
      {"VXI0::1::INSTR", "unknown interface"},
      {"GPIBX::10", "board number"},
      {"GPIB0", "primary address is missing"},
      {"GPIB0::INSTR", "primary address is missing"},
      {"GPIB0::31::INSTR", "0 to 30"},
      {"GPIB0::ten::INSTR", "0 to 30"},
      {"GPIB1::3::96", "secondary"},
      {"GPIB0::1::2::3::INSTR", "too many parts"},
      {"GPIB0::::INSTR", "empty"},
      {"GPIB0::10::", "empty"},
      {"ASRL1::INSTR::X", "too many parts"},
      {"COM", "number"},
      {"COM0", "board number"},
      {"COM1::BAUD=9601", "BAUD"},
      {"COM1::PARITY=SOMETIMES", "PARITY"},
      {"COM1::SIZE=9", "SIZE"},
      {"COM1::SPEED=9600", "unknown line setting"},
      {"COM1::BAUD=9600::INSTR", "too many parts"},
      {"TCPIP0::host::SOCKET", "host and a port"},
      {"TCPIP0::host::0::SOCKET", "port"},
      {"TCPIP0::host::70000::SOCKET", "port"},
      {"TCPIP0::host::5025::x::SOCKET", "too many parts"},
      {"TCPIP0::::5025::SOCKET", "empty"},
      {"TCPIP0::INSTR", "host is missing"},
      {"TCPIP0::a::b::c::INSTR", "too many parts"},
      {"USB0::0x1234::INSTR", "serial number"},
      {"USB0::0x1234::0x5678::SN::0::9::INSTR", "too many parts"},
      {"USB0::0x12345::0x5678::SN::INSTR", "0xFFFF"},
      {"USB0::0x1234::0xZZ::SN::INSTR", "0xFFFF"},
      // Parts ending in ':' whose canonical text would read back differently.
      {"ASRL/dev/ttyS0:", "ends with \":\""},
      {"TCPIP1:::", "ends with \":\""},
      {"USB0::0x97::0x000:::", "ends with \":\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParseResult r = ParseResource(c.text);
    EXPECT_FALSE(r.resource);
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
  }
}

TEST(ResourceStrings, NulCharactersAreRefusedWherever) {
  using namespace std::string_view_literals;
  for (std::string_view text : {"TCPIP0::evil\0host::5025::SOCKET"sv, "TCPIP0::host\0::inst0::INSTR"sv,
                                "ASRL/dev/tty\0S0::INSTR"sv, "USB0::0x1234::0x5678::SN\0X::INSTR"sv, "GPIB0::1\0"sv}) {
    SCOPED_TRACE(std::string(text.substr(0, text.find('\0'))));
    ParseResult r = ParseResource(text);
    EXPECT_FALSE(r.resource);
    EXPECT_NE(r.error.find("NUL"), std::string::npos) << r.error;
  }
}

TEST(ResourcePatterns, StarAndQuestionMarkIgnoringCase) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"GPIB*", "GPIB0::10::INSTR", true}, {"gpib*", "GPIB0::10::INSTR", true}, {"GPIB*", "COM1", false},
      {"COM*", "COM1", true},              {"?*", "COM1", true},                {"?*", "", false},
      {"*::SOCKET", "TCPIP0::h::1::SOCKET", true}, {"TCPIP?::*", "TCPIP0::h::1::SOCKET", true},
      {"TCPIP?::*", "TCPIP::h", false},    {"*", "", true},                     {"USB*INSTR", "USB0::1::2::S::0::INSTR", true},
      {"a*b*c", "aXbYbZc", true},          {"a*b*c", "aXbYbZ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesPattern(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

}  // namespace

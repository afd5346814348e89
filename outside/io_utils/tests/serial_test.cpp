// A serial session over a pseudo-terminal pair: the line settings reach the line, and the
// conversation runs as on a socket.
#include <gtest/gtest.h>

// The COM headers come before <fcntl.h>, whose LOCK_ macros would shadow their names.
#include "codepage.h"
#include "io_session.h"
#include "io_utils/io_transport.h"
#include "scpi_responder.h"
#include "io_test_helpers.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace vlr::io_test;

class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    slave = ::ptsname(master);
    CComObject<CVlrIOSession>* p = nullptr;
    ASSERT_EQ(CComObject<CVlrIOSession>::CreateInstance(&p), S_OK);
    io = static_cast<IVlrIOSession*>(p);
  }
  void TearDown() override {
    io = nullptr;
    ::close(master);
  }
  termios LineOf() {
    termios t{};
    int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    return t;
  }
  int master = -1;
  std::string slave;
  CComPtr<IVlrIOSession> io;
};

TEST_F(PseudoTerminal, AComPortConfiguredOnADeviceTakesItsLineSettings) {
  ::setenv("VLR_IO_RESOURCES", ("COM7@" + slave).c_str(), 1);
  ASSERT_EQ(io->Open(Var("COM7::BAUD=19200,PARITY=EVEN,SIZE=7,HANDSHAKE=XON_XOFF")), S_OK);
  // A pseudo-terminal keeps the speed and the software settings (it has no character framing).
  termios t = LineOf();
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_TRUE(t.c_iflag & IXON);
  EXPECT_FALSE(t.c_lflag & ECHO);  // raw: nothing comes back by itself

  CComBSTR kind, address;
  ASSERT_EQ(io->get_InterfaceType(&kind), S_OK);
  EXPECT_EQ(Text(kind), "ASRL");
  ASSERT_EQ(io->get_Address(&address), S_OK);
  EXPECT_EQ(Text(address), "COM7::BAUD=19200,PARITY=EVEN,SIZE=7,HANDSHAKE=XON_XOFF");

  // Dropping the handshake as the discovery control does: flow control off, the lines set.
  CComPtr<IVlrSerialSession> serial = CComPtr<IVlrSerialSession>::from(io.get());
  ASSERT_TRUE(serial);
  EXPECT_FALSE(CComPtr<IVlrGpibSession>::from(io.get()));
  EXPECT_EQ(serial->put_HandshakeOption2(1), S_OK);
  EXPECT_EQ(serial->put_HandshakeOption3(0), S_OK);
  EXPECT_EQ(serial->put_HandshakeOption1(0), S_OK);
  EXPECT_FALSE(LineOf().c_iflag & IXON);
  EXPECT_EQ(serial->put_HandshakeOption1(3), S_OK);
  EXPECT_TRUE(LineOf().c_cflag & CRTSCTS);
  EXPECT_EQ(serial->put_HandshakeOption1(7), E_INVALIDARG);
}

TEST(LineSettings, ReachTheTermiosFlags) {
  using vlr::io::Handshake;
  using vlr::io::Parity;
  struct Case {
    const char* settings;
    speed_t speed;
    tcflag_t size, parity, stop, hardware_flow, software_flow;
  } cases[] = {
      {"", B9600, CS8, 0, 0, 0, 0},
      {"BAUD=300,SIZE=5,PARITY=ODD", B300, CS5, PARENB | PARODD, 0, 0, 0},
      {"BAUD=115200,SIZE=7,PARITY=EVEN,STOP=2", B115200, CS7, PARENB, CSTOPB, 0, 0},
      {"PARITY=MARK,SIZE=6", B9600, CS6, PARENB | PARODD | CMSPAR, 0, 0, 0},
      {"PARITY=SPACE", B9600, CS8, PARENB | CMSPAR, 0, 0, 0},
      {"HANDSHAKE=RTS_CTS", B9600, CS8, 0, 0, CRTSCTS, 0},
      {"HANDSHAKE=XON_XOFF", B9600, CS8, 0, 0, 0, IXON | IXOFF},
      {"HANDSHAKE=DTR_DSR", B9600, CS8, 0, 0, 0, 0},  // no termios flag: the session waits for DSR
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    vlr::io::LineSettings line;
    std::string error;
    ASSERT_TRUE(vlr::io::ParseLineSettings(c.settings, line, error)) << error;
    termios t{};
    t.c_iflag = IXANY | ICRNL;  // cooked leftovers that must go
    t.c_lflag = ECHO | ICANON;
    ASSERT_TRUE(vlr::io::ApplyLineSettings(line, &t));
    EXPECT_EQ(::cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
    EXPECT_EQ(t.c_cflag & CSTOPB, c.stop);
    EXPECT_EQ(t.c_cflag & CRTSCTS, c.hardware_flow);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), c.software_flow);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_EQ(t.c_iflag & ICRNL, 0u);
  }
  vlr::io::LineSettings odd;
  odd.baud = 128000;  // a code the settings object offers that Linux has no speed for
  termios t{};
  EXPECT_FALSE(vlr::io::ApplyLineSettings(odd, &t));
}

TEST_F(PseudoTerminal, AConversationOverTheLine) {
  termios raw{};
  ::tcgetattr(master, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(master, TCSANOW, &raw);
  ScpiResponder inst(master);
  inst.Answer("*IDN?", "Velorin,81430A,0,1.0\n");
  inst.Answer("SYST:ERR?", "+0,\"No error\"\n");
  ASSERT_EQ(io->Open(Var("ASRL" + slave + "::INSTR")), S_OK);
  ASSERT_EQ(io->put_Timeout(2000), S_OK);
  CComVariant id;
  ASSERT_EQ(io->Query(Var("*IDN?"), &id), S_OK);
  EXPECT_EQ(Text(id.bstrVal), "Velorin,81430A,0,1.0\n");

  // The split download of the serial path: header and data without terminator, then a line.
  ASSERT_EQ(io->put_WriteTerminator(-1), S_OK);
  ASSERT_EQ(io->Output(Var(":DATA:DAC VOLATILE, #14")), S_OK);
  ASSERT_EQ(io->Output(Var(std::string("\x01\x02\xFF\xFE", 4))), S_OK);
  ASSERT_EQ(io->put_WriteTerminator(10), S_OK);
  ASSERT_EQ(io->Output(Var(std::string(16, ' '))), S_OK);
  ASSERT_EQ(io->Clear(), S_OK);
  CComVariant err;
  ASSERT_EQ(io->Query(Var("SYST:ERR?"), &err), S_OK);
  EXPECT_EQ(Text(err.bstrVal), "+0,\"No error\"\n");
  ASSERT_EQ(inst.Blocks(), (std::vector<std::string>{std::string("\x01\x02\xFF\xFE", 4)}));
  std::vector<std::string> m = inst.Messages();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[1], ":DATA:DAC VOLATILE, #14" + std::string("\x01\x02\xFF\xFE", 4) + std::string(16, ' '));

  // A message longer than the line's buffer goes out in pieces, its terminator after the last.
  std::string text(20000, 'x');
  for (std::size_t i = 0; i < text.size(); i += 97) text[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(io->Output(Var(":DISP:TEXT " + text)), S_OK);
  ASSERT_TRUE(inst.WaitMessages(4));
  EXPECT_EQ(inst.Messages()[3], ":DISP:TEXT " + text);
}

}  // namespace

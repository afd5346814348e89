// The whole road: a session to the simulated generators, served by the instrument-sim program
// over a loopback socket and a pseudo-terminal, and in-process through a loopback pump.
#include <gtest/gtest.h>

#include "block_formatter.h"
#include "codepage.h"
#include "instrument_sim/generator_model.h"
#include "instrument_sim/sim_process.h"
#include "io_session.h"
#include "testmain/test_env.h"
#include "io_test_helpers.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace {

using namespace vlr::io_test;

// Formats the points and sends them as the generator server does over a socket or a line.
void Download(IVlrIOSession* io, const std::vector<int16_t>& points) {
  CComVariant bytes;
  LONG count = 0;
  ASSERT_NO_FATAL_FAILURE(FormatDacBlock(points, &bytes, &count));
  ASSERT_EQ(io->put_Timeout(0), S_OK);
  ASSERT_EQ(io->WriteBytes(count, &bytes.parray), S_OK) << LastError();
  ASSERT_EQ(io->put_Timeout(5000), S_OK);
}

std::string Query(IVlrIOSession* io, const std::string& command) {
  CComVariant r;
  EXPECT_EQ(io->Query(Var(command), &r), S_OK) << command << ": " << LastError();
  return r.vt == VT_BSTR ? Text(r.bstrVal) : "<not text>";
}

double QueryNumber(IVlrIOSession* io, const std::string& command) {
  CComVariant r(0.0);
  EXPECT_EQ(io->Query(Var(command), &r), S_OK) << command << ": " << LastError();
  return r.dblVal;
}

CComPtr<IVlrIOSession> NewSession() {
  CComObject<CVlrIOSession>* p = nullptr;
  EXPECT_EQ(CComObject<CVlrIOSession>::CreateInstance(&p), S_OK);
  return CComPtr<IVlrIOSession>(static_cast<IVlrIOSession*>(p));
}

// The conversation every road runs.
void Converse(IVlrIOSession* io, const std::vector<int16_t>& points) {
  std::string id = Query(io, "*IDN?");
  EXPECT_NE(id.find(",81470A,"), std::string::npos) << id;
  EXPECT_EQ(id.back(), '\n');
  Download(io, points);
  EXPECT_EQ(Query(io, "SYST:ERR?"), "+0,\"No error\"\n");
}

class SimProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string program = vlr::testing::build_bin_dir() + "/instrument-sim";
    ASSERT_TRUE(sim_.Start(program, {"--tcp", "81470A", "--serial", "81470A"}))
        << "instrument-sim did not start: " << sim_.Output();
    lines_ = sim_.Resources();
    ASSERT_GE(lines_.size(), 2u);
  }
  void TearDown() override {
    const int status = sim_.Stop();
    if (status != -1) {
      EXPECT_TRUE(WIFEXITED(status)) << "instrument-sim did not stop cleanly";
    }
  }
  instrument_sim::SimProcess sim_;
  std::vector<std::string> lines_;  // the TCP resource, the terminal
};

TEST_F(SimProgram, OverALoopbackSocket) {
  ASSERT_EQ(lines_[0].rfind("TCPIP0::127.0.0.1::", 0), 0u) << lines_[0];
  CComPtr<IVlrIOSession> io = NewSession();
  ASSERT_EQ(io->Open(Var(lines_[0])), S_OK) << LastError();
  std::vector<int16_t> points = FullLengthPoints();
  Converse(io, points);
  // The stored waveform read back through its attributes, against the same sums of our points.
  double sum = 0;
  int lo = 2047, hi = -2047;
  for (int16_t p : points) {
    sum += p / 2047.0;
    lo = std::min<int>(lo, p);
    hi = std::max<int>(hi, p);
  }
  EXPECT_EQ(QueryNumber(io, ":DATA:ATTR:POIN? VOLATILE"), 65536.0);
  EXPECT_NEAR(QueryNumber(io, ":DATA:ATTR:AVER? VOLATILE"), sum / 65536, 1e-9);
  EXPECT_NEAR(QueryNumber(io, ":DATA:ATTR:PTP? VOLATILE"), (hi - lo) / 2047.0, 1e-9);
}

TEST_F(SimProgram, OverAPseudoTerminalWithLineSettings) {
  ASSERT_EQ(lines_[1].rfind("/dev/", 0), 0u) << lines_[1];
  ::setenv("VLR_IO_RESOURCES", ("COM4@" + lines_[1]).c_str(), 1);
  CComPtr<IVlrIOSession> io = NewSession();
  ASSERT_EQ(io->Open(Var("COM4::BAUD=115200,PARITY=NONE,SIZE=8,HANDSHAKE=RTS_CTS")), S_OK) << LastError();
  CComBSTR kind;
  io->get_InterfaceType(&kind);
  EXPECT_EQ(Text(kind), "ASRL");
  std::vector<int16_t> points = FullLengthPoints();
  Converse(io, points);
  EXPECT_EQ(QueryNumber(io, ":DATA:ATTR:POIN? VOLATILE"), 65536.0);
}

// The simulated generator in this process, reached over a loopback socket that a pump thread
// feeds into the model: the stored points can be compared one by one.
class InProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listen_, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ASSERT_EQ(::pipe2(stop_, O_CLOEXEC), 0);
    pump_ = std::thread([this] { Pump(); });
  }
  void TearDown() override {
    (void)!::write(stop_[1], "x", 1);
    pump_.join();
    ::close(listen_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  void Pump() {
    int conn = -1;
    for (;;) {
      pollfd p[3] = {{stop_[0], POLLIN, 0}, {listen_, POLLIN, 0}, {conn, POLLIN, 0}};
      ::poll(p, 3, -1);
      if (p[0].revents) break;
      if (p[1].revents & POLLIN) conn = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn >= 0 && (p[2].revents & POLLIN)) {
        char buf[65536];
        ssize_t n = ::read(conn, buf, sizeof buf);
        if (n <= 0) {
          ::close(conn);
          conn = -1;
          continue;
        }
        model.Write(std::string_view(buf, static_cast<std::size_t>(n)), false);
        std::string out = model.TakeOutput();
        if (!out.empty()) (void)!::write(conn, out.data(), out.size());
      }
    }
    if (conn >= 0) ::close(conn);
  }
  vlr::isim::GeneratorModel model{vlr::isim::GeneratorModel::Options{}};
  int listen_ = -1, port_ = 0;
  int stop_[2] = {-1, -1};
  std::thread pump_;
};

TEST_F(InProcess, TheModelStoresEveryPointExactly) {
  CComPtr<IVlrIOSession> io = NewSession();
  ASSERT_EQ(io->Open(Var("TCPIP0::127.0.0.1::" + std::to_string(port_) + "::SOCKET")), S_OK) << LastError();
  std::vector<int16_t> points = FullLengthPoints();
  Converse(io, points);
  std::vector<int16_t> stored = model.Waveform("VOLATILE");
  ASSERT_EQ(stored.size(), points.size());
  EXPECT_TRUE(stored == points);
}

}  // namespace

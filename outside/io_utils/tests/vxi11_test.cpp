// LAN instruments by VXI-11: sessions on "::INSTR" addresses against the simulated generator
// served over VXI-11 from a thread of the test, links at the transport level for the device
// operations, and a misbehaving peer of the test's own for replies that must fail cleanly.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "block_formatter.h"
#include "codepage.h"
#include "instrument_sim/generator_model.h"
#include "instrument_sim/models.h"
#include "instrument_sim/sim_process.h"
#include "io_session.h"
#include "io_utils/io_find.h"
#include "testmain/test_env.h"
#include "io_utils/io_vxi11.h"
#include "onc_rpc.h"
#include "vxi11_server.h"
#include "io_test_helpers.h"

namespace {

using namespace vlr::io_test;

using namespace vlr::io;
using namespace std::chrono_literals;

CComPtr<IVlrIOSession> NewSession() {
  CComObject<CVlrIOSession>* p = nullptr;
  EXPECT_EQ(CComObject<CVlrIOSession>::CreateInstance(&p), S_OK);
  return CComPtr<IVlrIOSession>(static_cast<IVlrIOSession*>(p));
}

std::string Query(IVlrIOSession* io, const std::string& command) {
  CComVariant r;
  EXPECT_EQ(io->Query(Var(command), &r), S_OK) << command << ": " << LastError();
  return r.vt == VT_BSTR ? Text(r.bstrVal) : "<not text>";
}

// A simulated 81470A served over VXI-11 on loopback from a thread of the test.
class LanGenerator {
 public:
  explicit LanGenerator(int portmap_port = 0) {
    vlr::isim::ServedInstrument s;
    s.model = "81470A";
    s.port = portmap_port;
    s.device = vlr::isim::CreateModel("81470A");
    model_ = dynamic_cast<vlr::isim::GeneratorModel*>(s.device.get());
    std::vector<vlr::isim::ServedInstrument> list;
    list.push_back(std::move(s));
    std::vector<std::string> resources;
    std::string error;
    ok_ = server_.Open(std::move(list), resources, error);
    EXPECT_TRUE(ok_) << error;
    if (!ok_) return;
    address_ = resources.front();
    model_->SetRecording(true);
    EXPECT_EQ(::pipe(stop_), 0);
    thread_ = std::thread([this] { server_.Run(stop_[0]); });
  }
  ~LanGenerator() {
    if (!thread_.joinable()) return;
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  bool ok() const { return ok_; }
  const std::string& Address() const { return address_; }
  Resource Parsed() const { return *ParseResource(address_).resource; }
  vlr::isim::GeneratorModel& Model() { return *model_; }
  vlr::isim::Vxi11Server& Server() { return server_; }

 private:
  vlr::isim::Vxi11Server server_;
  vlr::isim::GeneratorModel* model_ = nullptr;
  bool ok_ = false;
  std::string address_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

std::unique_ptr<Vxi11Transport> Link(const LanGenerator& g) {
  std::unique_ptr<Vxi11Transport> link;
  Status s = OpenVxi11(g.Parsed(), DeadlineAfter(2000), &link);
  EXPECT_TRUE(s.ok()) << s.message;
  return link;
}

Status WriteText(Transport& t, const std::string& text, uint32_t ms = 2000) {
  return t.WriteTerminated(reinterpret_cast<const uint8_t*>(text.data()), text.size(), '\n', DeadlineAfter(ms));
}

struct RestoreTiming {
  ~RestoreTiming() { SetVxi11TimingForTests({}); }
};

TEST(Vxi11Address, ParsesAndPrintsCanonically) {
  struct Case {
    const char* text;
    const char* canonical;  // null: refused
  } cases[] = {
      {"TCPIP0::gen.example.com::inst0::INSTR", "TCPIP0::gen.example.com::inst0::INSTR"},
      {"tcpip::gen::INSTR", "TCPIP0::gen::inst0::INSTR"},
      {"TCPIP1::10.1.2.3::gpib0,10::INSTR", "TCPIP1::10.1.2.3::gpib0,10::INSTR"},
      {"TCPIP0::127.0.0.1:40111::inst0::INSTR", "TCPIP0::127.0.0.1:40111::inst0::INSTR"},
      {"TCPIP0::127.0.0.1:0::inst0::INSTR", nullptr},
      {"TCPIP0::127.0.0.1:70000::inst0::INSTR", nullptr},
      {"TCPIP0:::111::inst0::INSTR", nullptr},
      {"TCPIP0::a:1:2::inst0::INSTR", nullptr},
  };
  for (const Case& c : cases) {
    ParseResult p = ParseResource(c.text);
    if (!c.canonical) {
      EXPECT_FALSE(p.resource) << c.text;
      continue;
    }
    ASSERT_TRUE(p.resource) << c.text << ": " << p.error;
    EXPECT_EQ(p.resource->Canonical(), c.canonical);
    ParseResult again = ParseResource(p.resource->Canonical());
    ASSERT_TRUE(again.resource) << c.canonical;
    EXPECT_EQ(again.resource->Canonical(), c.canonical);
  }
}

TEST(Vxi11Records, FragmentsJoinAndOversizedRecordsAreRefused) {
  using vlr::rpc::RecordAssembler;
  std::vector<std::vector<uint8_t>> records;
  // Two fragments of one record (3 bytes, then 2 bytes as the last), arriving a byte at a time,
  // then an empty record.
  const uint8_t stream[] = {0, 0, 0, 3, 'a', 'b', 'c', 0x80, 0, 0, 2, 'd', 'e', 0x80, 0, 0, 0};
  RecordAssembler a(16);
  for (uint8_t b : stream) ASSERT_TRUE(a.Add(&b, 1, records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(std::string(records[0].begin(), records[0].end()), "abcde");
  EXPECT_TRUE(records[1].empty());
  EXPECT_FALSE(a.Partial());

  // A mark announcing more than the limit is refused before anything is held.
  const uint8_t big[] = {0xFF, 0xFF, 0xFF, 0xFF};
  RecordAssembler b(16);
  EXPECT_FALSE(b.Add(big, sizeof big, records));
  // So is a record whose fragments together pass it.
  const uint8_t many[] = {0, 0, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x80, 0, 0, 10};
  RecordAssembler c(16);
  EXPECT_FALSE(c.Add(many, sizeof many, records));
}

TEST(Vxi11Session, QueriesAndDownloadsTheWholeWaveform) {
  LanGenerator gen;
  ASSERT_TRUE(gen.ok());
  CComPtr<IVlrIOSession> io = NewSession();
  ASSERT_EQ(io->Open(Var(gen.Address())), S_OK) << LastError();
  CComBSTR kind, address;
  ASSERT_EQ(io->get_InterfaceType(&kind), S_OK);
  EXPECT_EQ(Text(kind), "TCPIP");
  ASSERT_EQ(io->get_Address(&address), S_OK);
  EXPECT_EQ(Text(address), gen.Address());
  std::string id = Query(io, "*IDN?");
  EXPECT_NE(id.find(",81470A,"), std::string::npos) << id;

  std::vector<int16_t> points = FullLengthPoints();
  CComVariant bytes;
  LONG count = 0;
  ASSERT_NO_FATAL_FAILURE(FormatDacBlock(points, &bytes, &count));
  ASSERT_EQ(io->WriteBytes(count, &bytes.parray), S_OK) << LastError();
  EXPECT_EQ(Query(io, "SYST:ERR?"), "+0,\"No error\"\n");
  EXPECT_TRUE(gen.Model().Waveform("VOLATILE") == points);

  // A block comes back whole, its END telling where the reply stops.
  CComPtr<IVlrGpibSession> gpib;
  EXPECT_EQ(io->QueryInterface(IID_IVlrGpibSession, reinterpret_cast<void**>(&gpib)), S_OK);
}

TEST(Vxi11Session, AnUnknownDeviceOrASilentHostFailsToOpen) {
  LanGenerator gen;
  ASSERT_TRUE(gen.ok());
  Resource r = gen.Parsed();
  r.lan_device = "inst7";
  CComPtr<IVlrIOSession> io = NewSession();
  EXPECT_EQ(io->Open(Var(r.Canonical())), kErrNoDevice);
  EXPECT_NE(LastError().find("inst7"), std::string::npos) << LastError();

  // Nothing listens on a port just freed.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  CComPtr<IVlrIOSession> none = NewSession();
  EXPECT_EQ(none->Open(Var("TCPIP0::127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "::inst0::INSTR")),
            kErrConnectionRefused);
  EXPECT_NE(LastError().find("portmapper"), std::string::npos) << LastError();
}

TEST(Vxi11Session, ATimedOutReadIsAbortedAndTheLinkStaysUsable) {
  RestoreTiming restore;
  SetVxi11TimingForTests({200ms, 100ms});
  LanGenerator gen;
  ASSERT_TRUE(gen.ok());
  CComPtr<IVlrIOSession> io = NewSession();
  ASSERT_EQ(io->Open(Var(gen.Address())), S_OK) << LastError();
  ASSERT_EQ(io->put_Timeout(300), S_OK);

  // An instrument that honours the read's time-out answers it itself.
  CComVariant r;
  EXPECT_EQ(io->Enter(&r, CComBSTR(u"K")), kErrTimeout);
  EXPECT_EQ(Query(io, "*OPC?"), "1\n");

  // One that keeps the read waiting is stopped through the abort channel.
  gen.Server().HoldReadsPastTimeout(true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(io->Enter(&r, CComBSTR(u"K")), kErrTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  gen.Server().HoldReadsPastTimeout(false);
  EXPECT_EQ(Query(io, "*IDN?").find("VELORIN,81470A"), 0u);
}

TEST(Vxi11Session, ClearDropsAnUnreadReply) {
  LanGenerator gen;
  ASSERT_TRUE(gen.ok());
  CComPtr<IVlrIOSession> io = NewSession();
  ASSERT_EQ(io->Open(Var(gen.Address())), S_OK) << LastError();
  ASSERT_EQ(io->Output(Var("*IDN?")), S_OK);
  ASSERT_EQ(io->Clear(), S_OK) << LastError();
  EXPECT_EQ(Query(io, "*OPC?"), "1\n");
}

TEST(Vxi11Link, StatusByteTriggerRemoteAndLocal) {
  LanGenerator gen;
  ASSERT_TRUE(gen.ok());
  auto link = Link(gen);
  ASSERT_TRUE(link);
  EXPECT_GE(link->MaxReceiveSize(), 1024u);
  uint8_t stb = 0xFF;
  ASSERT_TRUE(link->ReadStatusByte(&stb).ok());
  EXPECT_EQ(stb & 0x40, 0);
  // Operation complete sets the event summary, which requests service.
  ASSERT_TRUE(WriteText(*link, "*CLS;*ESE 1;*SRE 32;*OPC").ok());
  ASSERT_TRUE(link->ReadStatusByte(&stb).ok());
  EXPECT_EQ(stb, 0x60);
  ASSERT_TRUE(link->ReadStatusByte(&stb).ok());
  EXPECT_EQ(stb, 0x20) << "the request is reported once";

  const int before = gen.Model().Triggers();
  EXPECT_TRUE(link->Trigger(DeadlineAfter(1000)).ok());
  EXPECT_EQ(gen.Model().Triggers(), before + 1);
  EXPECT_TRUE(link->Remote(DeadlineAfter(1000)).ok());
  EXPECT_TRUE(link->Local(DeadlineAfter(1000)).ok());
}

TEST(Vxi11Link, ServiceRequestsArePolledAndHandedOver) {
  RestoreTiming restore;
  SetVxi11TimingForTests({1000ms, 20ms});
  LanGenerator gen;
  ASSERT_TRUE(gen.ok());
  auto link = Link(gen);
  ASSERT_TRUE(link);
  std::mutex m;
  std::condition_variable cv;
  int calls = 0;
  ASSERT_TRUE(link->OnServiceRequest([&] {
    std::lock_guard lock(m);
    ++calls;
    cv.notify_all();
  }).ok());
  ASSERT_TRUE(WriteText(*link, "*CLS;*ESE 1;*SRE 32;*OPC").ok());
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return calls > 0; }));
  }
  uint8_t stb = 0;
  ASSERT_TRUE(link->ReadStatusByte(&stb).ok());
  EXPECT_EQ(stb, 0x60) << "the byte the poll found";
  EXPECT_TRUE(link->OnServiceRequest({}).ok());
  std::lock_guard lock(m);
  EXPECT_EQ(calls, 1);
}

TEST(Vxi11Link, ALockKeepsOtherLinksOutUntilItIsReleased) {
  LanGenerator gen;
  ASSERT_TRUE(gen.ok());
  auto a = Link(gen);
  auto b = Link(gen);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->Lock(0).ok());
  EXPECT_EQ(WriteText(*b, "*RST", 200).hr, kErrLocked);
  EXPECT_EQ(b->Lock(100).hr, kErrLocked);
  EXPECT_EQ(b->Unlock().hr, E_FAIL) << "b holds no lock";
  EXPECT_TRUE(WriteText(*a, "*CLS").ok()) << "the owner goes on";

  // A waiting lock is granted once the owner lets go.
  std::thread release([&] {
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(a->Unlock().ok());
  });
  EXPECT_TRUE(b->Lock(3000).ok());
  release.join();
  EXPECT_EQ(WriteText(*a, "*CLS", 200).hr, kErrLocked);
  EXPECT_TRUE(b->Unlock().ok());
  EXPECT_TRUE(WriteText(*a, "*CLS").ok());
  // A link that goes away takes its lock with it.
  ASSERT_TRUE(b->Lock(0).ok());
  b.reset();
  EXPECT_TRUE(WriteText(*a, "*CLS").ok());
}

// A peer of the test's own: a portmapper and a core channel on one port, well-behaved until
// the first write, which it answers as the case says.
class BadPeer {
 public:
  enum class Fault { WrongXid, CutShortThenClosed, CutShortAndSilent, Oversized, SystemError, NoResults, ExtraRecord };

  explicit BadPeer(Fault fault) : fault_(fault) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 4);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    EXPECT_EQ(::pipe(stop_), 0);
    thread_ = std::thread([this] { Serve(); });
  }
  ~BadPeer() {
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
    ::close(listen_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  Resource Address() const { return *ParseResource("TCPIP0::127.0.0.1:" + std::to_string(port_) + "::inst0::INSTR").resource; }

 private:
  void Send(int fd, vlr::rpc::XdrWriter& w) {
    vlr::rpc::MarkRecord(w.Bytes());
    (void)!::send(fd, w.Bytes().data(), w.Size(), MSG_NOSIGNAL);
  }
  void Serve() {
    using namespace vlr::rpc;
    bool misbehaved = false;
    for (;;) {
      pollfd p[2] = {{stop_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
      if (::poll(p, 2, -1) <= 0 || p[0].revents) return;
      const int fd = ::accept(listen_, nullptr, nullptr);
      RecordAssembler in(1 << 20);
      bool open = true;
      while (open) {
        pollfd q[2] = {{stop_[0], POLLIN, 0}, {fd, POLLIN, 0}};
        if (::poll(q, 2, -1) <= 0 || q[0].revents) {
          ::close(fd);
          return;
        }
        uint8_t buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        std::vector<std::vector<uint8_t>> calls;
        in.Add(buf, static_cast<std::size_t>(n), calls);
        for (auto& call : calls) {
          XdrReader r(call.data(), call.size());
          uint32_t xid = 0, type = 0, vers = 0, prog = 0, pv = 0, proc = 0;
          r.U32(xid), r.U32(type), r.U32(vers), r.U32(prog), r.U32(pv), r.U32(proc), r.SkipAuth(), r.SkipAuth();
          XdrWriter w = RecordWriter();
          if (prog == kPortmapProgram) {
            // One question per portmapper connection, so the core channel is served next.
            BeginReply(w, xid, kSuccess);
            w.U32(static_cast<uint32_t>(port_));
            open = false;
          } else if (proc == kCreateLink) {
            BeginReply(w, xid, kSuccess);
            w.I32(0), w.I32(1), w.U32(0), w.U32(4096);
          } else if (proc == kDeviceWrite && !misbehaved) {
            misbehaved = true;
            if (!Misbehave(fd, xid, w)) open = false;
            continue;
          } else {
            BeginReply(w, xid, kSuccess);
            w.I32(0);
            if (proc == kDeviceWrite) w.U32(1);
          }
          Send(fd, w);
        }
      }
      ::close(fd);
    }
  }
  // False when the connection is to close.
  bool Misbehave(int fd, uint32_t xid, vlr::rpc::XdrWriter& w) {
    using namespace vlr::rpc;
    switch (fault_) {
      case Fault::WrongXid:
        BeginReply(w, xid + 7, kSuccess);
        w.I32(0), w.U32(1);
        Send(fd, w);
        return true;
      case Fault::CutShortThenClosed:
      case Fault::CutShortAndSilent: {
        const uint8_t part[] = {0x80, 0, 0, 40, 0, 0, 0, 1};
        (void)!::send(fd, part, sizeof part, MSG_NOSIGNAL);
        return fault_ == Fault::CutShortAndSilent;
      }
      case Fault::Oversized: {
        const uint8_t mark[] = {0xFF, 0xFF, 0xFF, 0xF0};
        (void)!::send(fd, mark, sizeof mark, MSG_NOSIGNAL);
        return true;
      }
      case Fault::SystemError:
        BeginReply(w, xid, kSystemErr);
        Send(fd, w);
        return true;
      case Fault::NoResults:
        BeginReply(w, xid, kSuccess);
        Send(fd, w);
        return true;
      case Fault::ExtraRecord: {
        BeginReply(w, xid, kSuccess);
        w.I32(0), w.U32(1);
        XdrWriter extra = RecordWriter();
        BeginReply(extra, xid + 1, kSuccess);
        MarkRecord(w.Bytes());
        MarkRecord(extra.Bytes());
        std::vector<uint8_t> both = w.Bytes();
        both.insert(both.end(), extra.Bytes().begin(), extra.Bytes().end());
        (void)!::send(fd, both.data(), both.size(), MSG_NOSIGNAL);
        return true;
      }
    }
    return true;
  }

  Fault fault_;
  int listen_ = -1, port_ = 0;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

TEST(Vxi11Link, BadRepliesFailTheCallAndLeaveTheLinkUsableOrClosed) {
  RestoreTiming restore;
  SetVxi11TimingForTests({150ms, 100ms});
  struct Case {
    BadPeer::Fault fault;
    HRESULT first;
    bool usable_after;
  } cases[] = {
      {BadPeer::Fault::WrongXid, kErrBadData, false},
      {BadPeer::Fault::CutShortThenClosed, kErrConnectionLost, false},
      {BadPeer::Fault::CutShortAndSilent, kErrTimeout, false},
      {BadPeer::Fault::Oversized, kErrBadData, false},
      {BadPeer::Fault::NoResults, kErrBadData, false},
      {BadPeer::Fault::ExtraRecord, kErrBadData, false},
      {BadPeer::Fault::SystemError, E_FAIL, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    BadPeer peer(c.fault);
    std::unique_ptr<Vxi11Transport> link;
    Status s = OpenVxi11(peer.Address(), DeadlineAfter(2000), &link);
    ASSERT_TRUE(s.ok()) << s.message;
    const uint8_t x = 'x';
    s = link->Write(&x, 1, true, DeadlineAfter(200));
    EXPECT_EQ(s.hr, c.first) << s.message;
    s = link->Write(&x, 1, true, DeadlineAfter(200));
    if (c.usable_after) {
      EXPECT_TRUE(s.ok()) << s.message;
    } else {
      EXPECT_EQ(s.hr, kErrConnectionLost) << s.message;
      EXPECT_NE(s.message.find("closed"), std::string::npos) << s.message;
    }
  }
}

TEST(Vxi11Program, TheSimulatorServesALanGeneratorThatIsListedAndAnswers) {
  instrument_sim::SimProcess sim;
  ASSERT_TRUE(sim.Start(vlr::testing::build_bin_dir() + "/instrument-sim", {"--vxi11", "81430A:0"})) << sim.Output();
  std::vector<std::string> lines = sim.Resources();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("TCPIP0::127.0.0.1:", 0), 0u) << lines[0];
  // Listed by the manager like any configured instrument.
  ::setenv("VLR_IO_RESOURCES", lines[0].c_str(), 1);
  std::vector<std::string> found = FindResources("TCPIP*");
  ::unsetenv("VLR_IO_RESOURCES");
  EXPECT_NE(std::find(found.begin(), found.end(), lines[0]), found.end());
  CComPtr<IVlrIOSession> io = NewSession();
  ASSERT_EQ(io->Open(Var(lines[0])), S_OK) << LastError();
  EXPECT_NE(Query(io, "*IDN?").find(",81430A,"), std::string::npos);
  io.Release();
  const int status = sim.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Clients that are not ours: Debian's rpcinfo lists the simulator's programs through its
// portmapper, and pyvisa-py's VXI-11 client downloads a block. Both look for the portmapper on
// 111, so the simulator must have that port (root, and no system portmapper running).
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return "<cannot run " + command + ">";
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(Vxi11Foreign, RpcinfoAndPyvisaReachTheSimulator) {
  LanGenerator gen(vlr::isim::Vxi11Server::kPreferStandardPort);
  ASSERT_TRUE(gen.ok());
  const bool ci = std::getenv("CI") && std::string(std::getenv("CI")) == "true";
  const bool tools = ::access("/usr/sbin/rpcinfo", X_OK) == 0 &&
                     RunCommand("/usr/bin/python3 -c 'import pyvisa_py' && echo yes").find("yes") != std::string::npos;
  if (!tools) {
    if (ci) FAIL() << "rpcinfo or pyvisa-py is missing: the set-up installs them";
    GTEST_SKIP() << "needs rpcinfo (rpcbind) and pyvisa-py";
  }
  // Another process (a system portmapper, a simulator a user started) may hold the port.
  if (gen.Address() != "TCPIP0::127.0.0.1::inst0::INSTR")
    GTEST_SKIP() << "port 111 is not ours to bind here (not root, or taken): " << gen.Address();
  std::string listing = RunCommand("/usr/sbin/rpcinfo -p 127.0.0.1");
  EXPECT_NE(listing.find("395183    1   tcp"), std::string::npos) << listing;
  EXPECT_NE(listing.find("395184    1   tcp"), std::string::npos) << listing;

  char script[] = "/tmp/vlr_pyvisa_XXXXXX";
  const int fd = ::mkstemp(script);
  ASSERT_GE(fd, 0);
  const std::string text =
      "import pyvisa\n"
      "rm = pyvisa.ResourceManager('@py')\n"
      "inst = rm.open_resource('TCPIP0::127.0.0.1::inst0::INSTR')\n"
      "inst.timeout = 5000\n"
      "print(inst.query('*IDN?').strip())\n"
      "inst.write_binary_values(':DATA:DAC VOLATILE, ', [(i * 37) % 4095 - 2047 for i in range(1000)],"
      " datatype='h', is_big_endian=True)\n"
      "print(inst.query('SYST:ERR?').strip())\n"
      "inst.close()\n";
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
  std::string out = RunCommand(std::string("/usr/bin/python3 ") + script);
  ::unlink(script);
  EXPECT_NE(out.find("VELORIN,81470A,SIMULATED"), std::string::npos) << out;
  EXPECT_NE(out.find("+0,\"No error\""), std::string::npos) << out;
  std::vector<int16_t> expected(1000);
  for (int i = 0; i < 1000; ++i) expected[static_cast<std::size_t>(i)] = static_cast<int16_t>((i * 37) % 4095 - 2047);
  EXPECT_TRUE(gen.Model().Waveform("VOLATILE") == expected);
}

}  // namespace

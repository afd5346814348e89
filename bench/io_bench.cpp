// Block encoding and the loopback download, each beside a plain baseline doing the same work:
// FormatBlock against a loop writing the same bytes, and a session's block transfer to
// instrument-sim against a plain socket writing the same bytes and asking the same "*OPC?"; the
// same transfer over a VXI-11 link, beside the session on the raw socket.
#include <benchmark/benchmark.h>

#include "block_formatter.h"
#include "codepage.h"
#include "instrument_sim/sim_launch.h"
#include "instrument_sim/sim_process.h"
#include "io_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// BM_FormatBlock repeats this text as a wide literal, trailing space included. The two must stay
// equal for both encoders to produce the same bytes.
const char kHeader[] = ":DATA:DAC VOLATILE, ";

std::vector<int16_t> Points(std::size_t n) {
  std::vector<int16_t> p(n);
  // The product is reduced to 0..4094 and then shifted to -2047..2047. The cast to long comes
  // before the subtraction, which would wrap in unsigned arithmetic. Index 0 gives -2047; index 1
  // gives 2654435761 % 4095 = 3526, hence 1479.
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<int16_t>(static_cast<long>(i * 2654435761u % 4095) - 2047);
  return p;
}

// The returned variant owns the array and frees it when cleared, so callers must not destroy it
// themselves.
CComVariant ArrayOf(const std::vector<int16_t>& points) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I2, 0, static_cast<ULONG>(points.size()));
  void* raw = nullptr;
  SafeArrayAccessData(psa, &raw);
  std::memcpy(raw, points.data(), points.size() * 2);
  SafeArrayUnaccessData(psa);
  CComVariant v;
  v.vt = VT_ARRAY | VT_I2;
  v.parray = psa;
  return v;
}

// The straightforward encoding: header, prefix, each point big-endian.
std::vector<uint8_t> PlainBlock(const std::vector<int16_t>& points) {
  // The prefix states how many digits the byte count has, then the count: 65536 points are 131072
  // bytes, giving "#6131072", and 1048576 points give "#72097152".
  std::string count = std::to_string(points.size() * 2);
  std::string prefix = std::string(kHeader) + "#" + std::to_string(count.size()) + count;
  std::vector<uint8_t> out(prefix.size() + points.size() * 2);
  std::memcpy(out.data(), prefix.data(), prefix.size());
  uint8_t* at = out.data() + prefix.size();
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Going through uint16_t makes the shift work on the bit pattern of negative points: -2047 is
    // 0xF801 and is written as F8, then 01.
    at[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(points[i]) >> 8);
    at[2 * i + 1] = static_cast<uint8_t>(points[i]);
  }
  return out;
}

void BM_FormatBlock(benchmark::State& state) {
  CComObject<CVlrBlockFormatter>* f = nullptr;
  CComObject<CVlrBlockFormatter>::CreateInstance(&f);
  // CreateInstance hands back an object with no references yet. This pointer takes the first one
  // and releases the object at the end.
  CComPtr<IVlrBlockFormatter> formatter(f);
  CComVariant data = ArrayOf(Points(static_cast<std::size_t>(state.range(0))));
  CComVariant header(CComBSTR(u":DATA:DAC VOLATILE, "));
  for (auto _ : state) {
    // A new variant per iteration means that freeing the result is timed along with making it, as
    // with the vector in BM_PlainBlockLoop.
    CComVariant bytes;
    LONG count = 0;
    if (formatter->FormatBlock(data, 2, 1, header, &bytes, &count) != S_OK) state.SkipWithError("FormatBlock failed");
    benchmark::DoNotOptimize(bytes.parray);
  }
  // Counts the point data alone, without header and prefix, in both encoders.
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_FormatBlock)->Arg(65536)->Arg(1048576);

void BM_PlainBlockLoop(benchmark::State& state) {
  std::vector<int16_t> points = Points(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::vector<uint8_t> out = PlainBlock(points);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_PlainBlockLoop)->Arg(65536)->Arg(1048576);

// instrument-sim beside this program, one simulated 81470A on a loopback port.
class Simulator {
 public:
  // The simulator is started by the first benchmark that asks and then shared by the others. If
  // the start fails, the port stays 0 and later callers see the same failure without another
  // attempt.
  static Simulator& Get() {
    static Simulator s;
    return s;
  }
  // Speaks for the raw socket alone; lan() can still be empty, so the VXI-11 benchmark checks
  // both.
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  const std::string& lan() const { return lan_; }

 private:
  Simulator() {
    if (!sim_.Start(instrument_sim::ProgramDir() + "/instrument-sim", {"--tcp", "81470A", "--vxi11", "81470A:0"}))
      return;
    // "TCPIP0::127.0.0.1::<port>::SOCKET", then "TCPIP0::127.0.0.1:<portmapper>::inst0::INSTR"
    for (const std::string& resource : sim_.Resources()) {
      if (!port_) port_ = instrument_sim::SocketPort(resource);
      // The suffix is 14 characters long. Testing the size first keeps the subtraction from
      // wrapping on a shorter resource, and the first match is kept.
      if (lan_.empty() && resource.size() > 14 && resource.compare(resource.size() - 14, 14, "::inst0::INSTR") == 0)
        lan_ = resource;
    }
  }
  instrument_sim::SimProcess sim_;
  int port_ = 0;
  std::string lan_;
};

constexpr std::size_t kTransferPoints = 65536;  // 131,072 bytes of data

void Transfer(benchmark::State& state, const std::string& address) {
  CComObject<CVlrIOSession>* p = nullptr;
  CComObject<CVlrIOSession>::CreateInstance(&p);
  CComPtr<IVlrIOSession> io(static_cast<IVlrIOSession*>(p));
  if (io->Open(CComVariant(CComBSTR(from_ansi(address).c_str()))) != S_OK) return state.SkipWithError("open failed");
  io->put_Timeout(10000);
  // The block is encoded once, ahead of the loop, so the timing covers the transfer and not the
  // encoding.
  std::vector<uint8_t> block = PlainBlock(Points(kTransferPoints));
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(block.size()));
  void* raw = nullptr;
  SafeArrayAccessData(psa, &raw);
  std::memcpy(raw, block.data(), block.size());
  SafeArrayUnaccessData(psa);
  CComVariant opc(CComBSTR(u"*OPC?"));
  for (auto _ : state) {
    CComVariant reply;
    // The query follows the block on the same session, so an iteration ends when the reply is back
    // and not when the bytes have merely been handed over.
    if (io->WriteBytes(static_cast<LONG>(block.size()), &psa) != S_OK || io->Query(opc, &reply) != S_OK) {
      state.SkipWithError("transfer failed");
      // SkipWithError does not leave the loop by itself. Breaking out still reaches the
      // SafeArrayDestroy below, which is needed because no variant owns this array.
      break;
    }
  }
  SafeArrayDestroy(psa);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTransferPoints * 2));
}
void BM_SessionTransfer(benchmark::State& state) {
  Simulator& sim = Simulator::Get();
  if (!sim.ok()) return state.SkipWithError("instrument-sim did not start");
  Transfer(state, "TCPIP0::127.0.0.1::" + std::to_string(sim.port()) + "::SOCKET");
}
// Wall-clock time is used because much of an iteration is spent waiting for another process, which
// this program's CPU time would miss.
BENCHMARK(BM_SessionTransfer)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Vxi11SessionTransfer(benchmark::State& state) {
  Simulator& sim = Simulator::Get();
  if (!sim.ok() || sim.lan().empty()) return state.SkipWithError("instrument-sim did not start");
  Transfer(state, sim.lan());
}
BENCHMARK(BM_Vxi11SessionTransfer)->Unit(benchmark::kMicrosecond)->UseRealTime();

// send may accept part of the data, so the loop moves on by what was taken. MSG_NOSIGNAL turns a
// closed connection into a false result where SIGPIPE would otherwise end the process.
bool SendAll(int fd, const uint8_t* data, std::size_t n) {
  while (n) {
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void BM_PlainSocketTransfer(benchmark::State& state) {
  Simulator& sim = Simulator::Get();
  if (!sim.ok()) return state.SkipWithError("instrument-sim did not start");
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(sim.port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return state.SkipWithError("connect failed");
  // With TCP_NODELAY the short query goes out at once and is not held back until the block before
  // it is acknowledged.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::vector<uint8_t> block = PlainBlock(Points(kTransferPoints));
  // The newline ends the block's message, so that the query sent next is read as a separate
  // command.
  block.push_back('\n');
  const uint8_t opc[] = {'*', 'O', 'P', 'C', '?', '\n'};
  for (auto _ : state) {
    char reply[64];
    bool ok = SendAll(fd, block.data(), block.size()) && SendAll(fd, opc, sizeof opc);
    std::size_t got = 0;
    // Reads up to the closing newline, because a reply may arrive in pieces and a remainder would
    // be taken for the next iteration's answer. A read of 0 or less means the connection ended or
    // failed.
    while (ok && (got == 0 || reply[got - 1] != '\n')) {
      ssize_t n = ::read(fd, reply + got, sizeof reply - got);
      ok = n > 0;
      if (ok) got += static_cast<std::size_t>(n);
    }
    if (!ok) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kTransferPoints * 2));
}
BENCHMARK(BM_PlainSocketTransfer)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

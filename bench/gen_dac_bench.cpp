// The DAC download of 65,536 points end to end through the generator server (created by its
// ProgID, over a real loopback socket to instrument-sim), beside a plain socket sending the same
// bytes: the byte-order command, the block and the "*OPC?" that waits for the instrument.
#include <benchmark/benchmark.h>

#include "Vlr81470Server.h"
#include "atl.h"
#include "codepage.h"
#include "instrument_sim/sim_launch.h"
#include "instrument_sim/sim_process.h"

// The socket headers after the platform headers, as everywhere here.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kPoints = 65536;

// instrument-sim serving one 81470A on a loopback port, and a private registry holding the two
// modules the download goes through.
class Setting {
 public:
  static Setting& Get() {
    static Setting s;
    return s;
  }
  bool ok() const { return port_ > 0 && registered_; }
  int port() const { return port_; }

 private:
  Setting() {
    const std::string bin = instrument_sim::ProgramDir();
    if (instrument_sim::UseFreshRegistry("gen_bench_registry_").empty()) return;
    registered_ = instrument_sim::RegisterModules(bin, {"VlrIOUtils.so", "Vlr81470Server.so"});
    if (sim_.Start(bin + "/instrument-sim", {"--tcp", "81470A"}) && !sim_.Resources().empty())
      port_ = instrument_sim::SocketPort(sim_.Resources().front());
  }
  instrument_sim::SimProcess sim_;
  int port_ = 0;
  bool registered_ = false;
};

std::vector<SHORT> Codes() {
  std::vector<SHORT> codes(kPoints);
  for (size_t i = 0; i < kPoints; ++i) codes[i] = static_cast<SHORT>(static_cast<long>(i % 4095) - 2047);
  return codes;
}

void BM_ServerDacDownload(benchmark::State& state) {
  Setting& setting = Setting::Get();
  if (!setting.ok()) return state.SkipWithError("instrument-sim or the registry did not start");
  CoInitialize(nullptr);
  {
    CLSID clsid{};
    CComPtr<IVlr81470Server> server;
    if (CLSIDFromProgID(u"Vlr.81470", &clsid) != S_OK ||
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlr81470Server),
                         reinterpret_cast<void**>(&server)) != S_OK)
      return state.SkipWithError("the server could not be created");
    const std::string address = "TCPIP0::127.0.0.1::" + std::to_string(setting.port()) + "::SOCKET";
    if (FAILED(server->Connect(CComBSTR(from_ansi(address)), CComBSTR(u"NONE"), VARIANT_TRUE, VARIANT_FALSE)))
      return state.SkipWithError("connect failed");
    CComPtr<IVlr81470Data> data;
    CComPtr<IVlr81470IEEE488> ieee;
    server->get_Data(&data);
    server->get_IEEE488(&ieee);
    const std::vector<SHORT> codes = Codes();
    CComVariant wave;
    wave.vt = VT_ARRAY | VT_I2;
    wave.parray = SafeArrayCreateVector(VT_I2, 0, kPoints);
    void* raw = nullptr;
    SafeArrayAccessData(wave.parray, &raw);
    std::memcpy(raw, codes.data(), kPoints * sizeof(SHORT));
    SafeArrayUnaccessData(wave.parray);
    for (auto _ : state) {
      BYTE opc = 0;
      if (data->DAC(wave) != S_OK || ieee->get_OperationComplete(&opc) != S_OK || opc != 1) {
        state.SkipWithError("download failed");
        break;
      }
    }
    server->Close();
  }
  CoUninitialize();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPoints * 2));
}
BENCHMARK(BM_ServerDacDownload)->Unit(benchmark::kMicrosecond)->UseRealTime();

bool SendAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  while (n) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int ConnectPlain(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

std::string DacBlock() {
  std::string bytes = ":DATA:DAC VOLATILE, #6131072";
  for (SHORT c : Codes()) {
    bytes.push_back(static_cast<char>((static_cast<uint16_t>(c) >> 8) & 0xff));
    bytes.push_back(static_cast<char>(static_cast<uint16_t>(c) & 0xff));
  }
  return bytes;
}

// The plain client's transfer: sends the pieces in order, then waits for the "*OPC?" reply.
template <class Pieces>
void PlainTransfer(benchmark::State& state, const Pieces& pieces) {
  Setting& setting = Setting::Get();
  if (!setting.ok()) return state.SkipWithError("instrument-sim did not start");
  const int fd = ConnectPlain(setting.port());
  if (fd < 0) return state.SkipWithError("connect failed");
  for (auto _ : state) {
    char reply[64];
    bool ok = true;
    for (const std::string& piece : pieces) ok = ok && SendAll(fd, piece);
    size_t got = 0;
    while (ok && (got == 0 || reply[got - 1] != '\n')) {
      const ssize_t n = ::read(fd, reply + got, sizeof reply - got);
      ok = n > 0;
      if (ok) got += static_cast<size_t>(n);
    }
    if (!ok) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
  ::close(fd);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPoints * 2));
}

// The same bytes the server sends: byte order, the block with its terminator, the query, in one send.
void BM_PlainSocketDacDownload(benchmark::State& state) {
  const std::string one[] = {":FORMat:BORDer NORMal\n" + DacBlock() + "\n*OPC?\n"};
  PlainTransfer(state, one);
}
BENCHMARK(BM_PlainSocketDacDownload)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same bytes cut where the server's session writes end (the byte-order command, the block, its
// terminator, the query): what the message structure alone costs over loopback, apart from the
// server's own work.
void BM_PlainSocketDacDownloadInServerWrites(benchmark::State& state) {
  const std::string pieces[] = {":FORMat:BORDer NORMal\n", DacBlock(), "\n", "*OPC?\n"};
  PlainTransfer(state, pieces);
}
BENCHMARK(BM_PlainSocketDacDownloadInServerWrites)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

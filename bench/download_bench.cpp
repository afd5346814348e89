// The application's download of a 65,536-point document as the Communications object's
// SendWaveformData runs it: the normalized doubles to 12-bit DAC codes and through the generator
// server's Data.DAC to a simulated 81470A over a loopback socket, waiting for "*OPC?" (without the
// generator's pauses around Apply.User). Beside it, a plain socket sends the very bytes of that
// transfer, ready made, and waits for the same reply; and the step before the download, the
// waveform library's ConvertToDouble of the document's points, on its own.
#include <benchmark/benchmark.h>

#include "Vlr81470Server.h"
#include "VlrWaveformEditor.h"
#include "atl.h"
#include "codepage.h"
#include "dac_codes.h"
#include "insert_segment.h"
#include "instrument_sim/sim_launch.h"
#include "instrument_sim/sim_process.h"
#include "math_host.h"
#include "quiet_math_host.h"

// The socket headers after the platform headers, as everywhere here.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kPoints = 65536;

// instrument-sim serving one 81470A on a loopback port, and a private registry holding the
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
    if (instrument_sim::UseFreshRegistry("download_bench_registry_").empty()) return;
    registered_ = instrument_sim::RegisterModules(bin, {"VlrIOUtils.so", "Vlr81470Server.so", "VlrWaveformEditor.so"});
    if (sim_.Start(bin + "/instrument-sim", {"--tcp", "81470A"}) && !sim_.Resources().empty())
      port_ = instrument_sim::SocketPort(sim_.Resources().front());
  }
  instrument_sim::SimProcess sim_;
  int port_ = 0;
  bool registered_ = false;
};

// A document's points: a sine over the whole record at nearly full scale.
std::vector<LONG> DocumentPoints() {
  std::vector<LONG> points(kPoints);
  for (size_t i = 0; i < kPoints; ++i)
    points[i] = static_cast<LONG>(std::lround(2147483000.0 * std::sin(6.283185307179586 * 7 * i / kPoints)));
  return points;
}

// The codes the conversion gives, worked out directly, for the plain transfer's bytes.
std::vector<SHORT> DirectCodes() {
  std::vector<SHORT> codes;
  for (LONG p : DocumentPoints()) codes.push_back(static_cast<SHORT>(std::nearbyint(p / 2147483648.0 * 2047.0)));
  return codes;
}

CComVariant Document() {
  const std::vector<LONG> points = DocumentPoints();
  CComVariant document;
  document.vt = VT_ARRAY | VT_I4;
  document.parray = SafeArrayCreateVector(VT_I4, 0, kPoints);
  void* raw = nullptr;
  SafeArrayAccessData(document.parray, &raw);
  std::memcpy(raw, points.data(), kPoints * sizeof(LONG));
  SafeArrayUnaccessData(document.parray);
  return document;
}

template <class I>
HRESULT Create(const char16_t* progId, CComPtr<I>& out) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  return FAILED(hr) ? hr : CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), reinterpret_cast<void**>(&out));
}

void BM_ApplicationDownload(benchmark::State& state) {
  Setting& setting = Setting::Get();
  if (!setting.ok()) return state.SkipWithError("instrument-sim or the registry did not start");
  CoInitialize(nullptr);
  {
    // Only the conversions' failure reports are used of the application's math services.
    QuietMathHost host;
    CComPtr<IVlr81470Server> server;
    CComPtr<IVlrWaveMath> math;
    if (FAILED(Create(u"Velorin.WaveformManager", host.manager)) || FAILED(host.manager->get_Math(&math)) ||
        FAILED(Create(u"Vlr.81470", server)))
      return state.SkipWithError("the modules could not be created");
    const std::string address = "TCPIP0::127.0.0.1::" + std::to_string(setting.port()) + "::SOCKET";
    if (FAILED(server->Connect(CComBSTR(from_ansi(address)), CComBSTR(u"NONE"), VARIANT_TRUE, VARIANT_FALSE)))
      return state.SkipWithError("connect failed");
    CComPtr<IVlr81470Data> data;
    CComPtr<IVlr81470IEEE488> ieee;
    server->get_Data(&data);
    server->get_IEEE488(&ieee);
    CComVariant normalized;
    if (FAILED(math->ConvertToDouble(Document(), &normalized))) return state.SkipWithError("conversion failed");
    // With the argument 0 the codes are made once, before the loop: the server's part alone.
    const bool convert = state.range(0) != 0;
    const CComVariant prepared = DacCodes12(host, normalized);
    for (auto _ : state) {
      const CComVariant codes = convert ? DacCodes12(host, normalized) : CComVariant();
      BYTE opc = 0;
      if (host.failures || data->DAC(convert ? codes : prepared) != S_OK) {
        state.SkipWithError("download failed");
        break;
      }
      do {
        if (ieee->get_OperationComplete(&opc) != S_OK) {
          state.SkipWithError("no completion");
          break;
        }
      } while (opc != 1);
    }
    server->Close();
  }
  CoUninitialize();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kPoints * 2));
}
BENCHMARK(BM_ApplicationDownload)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();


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

// The bytes of the transfer, ready made: the byte-order command, the block, the query.
void BM_RawSocketTransfer(benchmark::State& state) {
  Setting& setting = Setting::Get();
  if (!setting.ok()) return state.SkipWithError("instrument-sim did not start");
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(setting.port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return state.SkipWithError("connect failed");
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string bytes = ":FORMat:BORDer NORMal\n:DATA:DAC VOLATILE, #6131072";
  for (SHORT c : DirectCodes()) {
    bytes.push_back(static_cast<char>((static_cast<uint16_t>(c) >> 8) & 0xff));
    bytes.push_back(static_cast<char>(static_cast<uint16_t>(c) & 0xff));
  }
  bytes += "\n*OPC?\n";
  for (auto _ : state) {
    char reply[64];
    bool ok = SendAll(fd, bytes);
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
BENCHMARK(BM_RawSocketTransfer)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The wait window's step before the download: the document's points to normalized doubles.
void BM_DocumentToNormalized(benchmark::State& state) {
  Setting& setting = Setting::Get();
  if (!setting.ok()) return state.SkipWithError("the registry did not start");
  CoInitialize(nullptr);
  {
    CComPtr<IVlrWaveformManager> manager;
    CComPtr<IVlrWaveMath> math;
    if (FAILED(Create(u"Velorin.WaveformManager", manager)) || FAILED(manager->get_Math(&math)))
      return state.SkipWithError("the waveform library could not be created");
    const CComVariant document = Document();
    for (auto _ : state) {
      CComVariant normalized;
      if (FAILED(math->ConvertToDouble(document, &normalized))) {
        state.SkipWithError("conversion failed");
        break;
      }
    }
  }
  CoUninitialize();
}
BENCHMARK(BM_DocumentToNormalized)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// Late-bound calls across the process boundary (the IDispatch bridge: objects reached through the
// session bus, their calls made over the server's private channel) beside the same calls on the
// same kind of object in-process. The benchmark starts a bus of its own and the
// tests' local server, so it needs nothing running.
#include <benchmark/benchmark.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "activation.h"
#include "codepage.h"
#include "guid_string.h"
#include "private_bus.h"
#include "registry.h"
#include "test_object.h"
#include "variant.h"

namespace {

constexpr int kGets = 10000;
constexpr ULONG kPoints = 65536;

std::string exe_dir() {
  char exe[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
  return dir.substr(0, dir.rfind('/'));
}

bool register_server() {
  char16_t clsid[40];
  StringFromGUID2(CLSID_DispatchTestObject, clsid, 40);
  const std::u16string sub = u"CLSID\\" + std::u16string(clsid) + u"\\LocalServer32";
  const std::u16string command = from_utf8(exe_dir() + "/vlr_dispatch_server /Automation");
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const bool ok = RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                static_cast<DWORD>((command.size() + 1) * 2)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

IDispatch* g_remote = nullptr;
IDispatch* g_local = nullptr;

HRESULT get_value(IDispatch* d, VARIANT* out) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  return d->Invoke(kValue, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, out, nullptr, nullptr);
}

HRESULT put_value(IDispatch* d, VARIANT& value) {
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS dp{&value, &put, 1, 1};
  return d->Invoke(kValue, IID_NULL, 0, DISPATCH_PROPERTYPUT, &dp, nullptr, nullptr, nullptr);
}

// kGets property gets of a double, each timed, with the median per get as a counter.
void property_gets(benchmark::State& state, IDispatch* d) {
  CComVariant start(3.5);
  if (FAILED(put_value(d, start))) {
    state.SkipWithError("the property cannot be put");
    return;
  }
  std::vector<double> us;
  us.reserve(kGets);
  for (auto _ : state) {
    CComVariant got;
    const auto t0 = std::chrono::steady_clock::now();
    const HRESULT hr = get_value(d, &got);
    const auto t1 = std::chrono::steady_clock::now();
    if (FAILED(hr) || got.vt != VT_R8) {
      state.SkipWithError("a property get failed");
      return;
    }
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
  state.counters["median_us"] = us[us.size() / 2];
}

// One put of a kPoints-element array of doubles per iteration.
void array_puts(benchmark::State& state, IDispatch* d) {
  CComVariant points;
  points.vt = VT_ARRAY | VT_R8;
  points.parray = SafeArrayCreateVector(VT_R8, 0, kPoints);
  double* data = nullptr;
  SafeArrayAccessData(points.parray, reinterpret_cast<void**>(&data));
  for (ULONG i = 0; i < kPoints; ++i) data[i] = double(i) / kPoints;
  SafeArrayUnaccessData(points.parray);
  for (auto _ : state)
    if (FAILED(put_value(d, points))) {
      state.SkipWithError("the array put failed");
      return;
    }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPoints);
}

// The floor of any call through the bus (what a D-Bus client that is not ours pays): a Peer.Ping
// of the server's connection, answered by the D-Bus library there without reaching the runtime,
// timed as the gets are.
void BM_BusPing_CrossProcess(benchmark::State& state) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  char16_t clsid[40];
  StringFromGUID2(CLSID_DispatchTestObject, clsid, 40);
  QString hex;
  for (QChar c : QString::fromStdU16String(clsid))
    if (c.isLetterOrNumber()) hex += c.toUpper();
  const QString owner = bus.interface()->serviceOwner("com.velorin.Automation.C" + hex).value();
  if (owner.isEmpty()) {
    state.SkipWithError("the server's bus name has no owner");
    return;
  }
  const QDBusMessage ping = QDBusMessage::createMethodCall(owner, "/", "org.freedesktop.DBus.Peer", "Ping");
  std::vector<double> us;
  us.reserve(kGets);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const QDBusMessage reply = bus.call(ping);
    const auto t1 = std::chrono::steady_clock::now();
    if (reply.type() != QDBusMessage::ReplyMessage) {
      state.SkipWithError("a ping failed");
      return;
    }
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
  state.counters["median_us"] = us[us.size() / 2];
}

void BM_PropertyGet_InProcess(benchmark::State& state) { property_gets(state, g_local); }
void BM_PropertyGet_CrossProcess(benchmark::State& state) { property_gets(state, g_remote); }
void BM_ArrayPut65536_InProcess(benchmark::State& state) { array_puts(state, g_local); }
void BM_ArrayPut65536_CrossProcess(benchmark::State& state) { array_puts(state, g_remote); }

BENCHMARK(BM_BusPing_CrossProcess)->Iterations(kGets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PropertyGet_InProcess)->Iterations(kGets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PropertyGet_CrossProcess)->Iterations(kGets)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArrayPut65536_InProcess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayPut65536_CrossProcess)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A registry of the run's own unless the caller gave one.
  if (!getenv("VLR_REGISTRY")) {
    static char dir[] = "/tmp/vlr-xproc-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    setenv("VLR_REGISTRY", dir, 1);
  }
  vlr::testing::PrivateBus bus;  // a bus of the benchmark's own
  if (!bus.Start()) {
    std::fprintf(stderr, "xproc_bench: dbus-daemon could not be started (Debian's dbus package)\n");
    return 1;
  }
  CoInitialize(nullptr);
  int rc = 1;
  if (!register_server()) {
    std::fprintf(stderr, "xproc_bench: the test server cannot be registered\n");
  } else if (const HRESULT hr = CoCreateInstance(CLSID_DispatchTestObject, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                                 reinterpret_cast<void**>(&g_remote));
             FAILED(hr)) {
    std::fprintf(stderr, "xproc_bench: the test server cannot be reached, 0x%08X\n", static_cast<unsigned>(hr));
  } else {
    g_local = NewDispatchTestObject();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_local->Release();
    g_remote->Release();  // the server ends with its last object
    rc = 0;
  }
  CoUninitialize();
  return rc;
}

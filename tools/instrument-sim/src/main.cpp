// instrument-sim: serves simulated instruments on loopback TCP ports and pseudo-terminals,
// prints the resource strings it serves, one per line, then "ready", and runs until
// SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "instrument_sim/models.h"
#include "sim_server.h"
#include "vxi11_server.h"

#include <thread>

namespace {

int g_stop_pipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_stop_pipe[1], &c, 1);
}

const char kUsage[] =
    "usage: instrument-sim [instrument [its options]]...\n"
    "  --tcp MODEL[:PORT]     serve MODEL on 127.0.0.1, PORT 0 or none: a free port\n"
    "  --serial MODEL         serve MODEL on a pseudo-terminal\n"
    "  --vxi11 MODEL[:PORT]   serve MODEL over VXI-11 on 127.0.0.1 with its portmapper on PORT\n"
    "                         (none: 111 when it can be had, else a free port; 0: a free port)\n"
    "options of the instrument named before them:\n"
    "  --serial-number TEXT   the serial field of its identification (SIMULATED)\n"
    "  --idn TEXT             its whole identification\n"
    "  --fault no-reply | slow=MS | short-block=BYTES | non-numeric | drop-after=MESSAGES | only=HEADER\n"
    "  --error HEADER=CODE    refuse that command or query with that error number\n"
    "  --block-timeout MS     refuse a block whose data stops coming for this long (2000)\n"
    "MODEL: 81430A, 81470A, 726xxx, 728xxx. Without instruments: --tcp 81430A --tcp 81470A --vxi11 81470A\n";

struct Plan {
  std::string model;
  bool serial = false;
  bool vxi11 = false;
  int port = 0;
  vlr::isim::ModelOptions options;
  vlr::isim::Faults faults;
  std::vector<std::pair<std::string, int>> errors;
};

bool ParseNumber(const std::string& text, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && errno == 0;
}

bool ParseFault(const std::string& spec, vlr::isim::Faults& f) {
  const std::size_t eq = spec.find('=');
  const std::string name = spec.substr(0, eq);
  const std::string value = eq == std::string::npos ? std::string() : spec.substr(eq + 1);
  long n = 0;
  if (name == "no-reply" && value.empty()) f.no_reply = true;
  else if (name == "non-numeric" && value.empty()) f.non_numeric = true;
  else if (name == "slow" && ParseNumber(value, n) && n >= 0) f.reply_delay = std::chrono::milliseconds(n);
  else if (name == "short-block" && ParseNumber(value, n) && n > 0) f.short_block = static_cast<std::size_t>(n);
  else if (name == "drop-after" && ParseNumber(value, n) && n >= 0) f.drop_after = static_cast<int>(n);
  else if (name == "only" && !value.empty()) f.only = value;
  else return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Plan> plans;
  long blockTimeout = 2000;
  auto fail = [](const std::string& message) {
    std::fprintf(stderr, "instrument-sim: %s\n%s", message.c_str(), kUsage);
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) return fail(arg + " needs a value");
    const std::string value = argv[++i];
    if (arg == "--tcp" || arg == "--serial" || arg == "--vxi11") {
      Plan p;
      p.serial = arg == "--serial";
      p.vxi11 = arg == "--vxi11";
      if (p.vxi11) p.port = vlr::isim::Vxi11Server::kPreferStandardPort;
      p.model = value;
      const std::size_t colon = value.find(':');
      if (colon != std::string::npos) {
        long port;
        if (p.serial || !ParseNumber(value.substr(colon + 1), port) || port < 0 || port > 65535) {
          return fail("bad instrument " + value);
        }
        p.model = value.substr(0, colon);
        p.port = static_cast<int>(port);
      }
      p.options.interface_name = p.serial ? "RS232" : "LAN";
      plans.push_back(std::move(p));
      continue;
    }
    if (arg == "--block-timeout") {
      if (!ParseNumber(value, blockTimeout) || blockTimeout <= 0) return fail("bad time-out " + value);
      continue;
    }
    if (plans.empty()) return fail(arg + " must follow --tcp or --serial");
    Plan& p = plans.back();
    if (arg == "--serial-number") {
      p.options.serial = value;
    } else if (arg == "--idn") {
      p.options.identification = value;
    } else if (arg == "--fault") {
      if (!ParseFault(value, p.faults)) return fail("bad fault " + value);
    } else if (arg == "--error") {
      const std::size_t eq = value.rfind('=');
      long code;
      if (eq == std::string::npos || !ParseNumber(value.substr(eq + 1), code)) return fail("bad error " + value);
      p.errors.emplace_back(value.substr(0, eq), static_cast<int>(code));
    } else {
      return fail("unknown option " + arg);
    }
  }
  if (plans.empty()) {
    for (const char* model : {"81430A", "81470A", "81470A"}) {
      Plan p;
      p.model = model;
      p.options.interface_name = "LAN";
      plans.push_back(std::move(p));
    }
    plans.back().vxi11 = true;  // a LAN generator reached as such instruments usually are
    plans.back().port = vlr::isim::Vxi11Server::kPreferStandardPort;
  }

  std::vector<vlr::isim::ServedInstrument> instruments, vxi11;
  for (Plan& p : plans) {
    vlr::isim::ServedInstrument s;
    s.model = p.model;
    s.serial = p.serial;
    s.port = p.port;
    s.faults = p.faults;
    s.device = vlr::isim::CreateModel(p.model, p.options);
    if (!s.device) return fail("no simulated instrument is called " + p.model);
    for (const auto& [header, code] : p.errors) {
      if (!s.device->InjectError(header, code)) return fail(p.model + " has no command " + header);
    }
    (p.vxi11 ? vxi11 : instruments).push_back(std::move(s));
  }

  if (::pipe(g_stop_pipe) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  vlr::isim::SimServer server{std::chrono::milliseconds(blockTimeout)};
  vlr::isim::Vxi11Server lan;
  std::vector<std::string> resources;
  std::string error;
  if (!server.Open(std::move(instruments), resources, error) || !lan.Open(std::move(vxi11), resources, error)) {
    std::fprintf(stderr, "instrument-sim: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& r : resources) std::printf("%s\n", r.c_str());
  std::printf("ready\n");
  std::fflush(stdout);
  // Both loops end when the stop pipe becomes readable; neither reads it.
  std::thread lan_thread([&] { lan.Run(g_stop_pipe[0]); });
  server.Run(g_stop_pipe[0]);
  lan_thread.join();
  return 0;
}

// The simulated GPIB library: the ib* entry points over a modelled bus with boards,
// instruments at primary and secondary addresses, service requests, board status events,
// time-outs from the NI-488.2 table, injected faults and a record of every call.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ni488.h"
#include "ni488_sim.h"

#define VLR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using vlr::ni488::sim::Call;
using vlr::ni488::sim::Fault;
using vlr::ni488::sim::Instrument;
using Address = std::pair<int, int>;  // primary, secondary as ibdev takes it (0 or 96..126)

constexpr int kFirstDevice = 32;
constexpr int kDefaultTimeout = T10s;
constexpr std::size_t kRecordLimit = 100000;

// Static TLS: the library is loaded with dlopen and a caller's thread may be the main thread, whose
// dynamically allocated TLS block LeakSanitizer misreads at exit (it takes ASan's heap block for
// glibc's and scans a wild range).
#define VLR_SIM_TLS __attribute__((tls_model("initial-exec"))) thread_local
VLR_SIM_TLS int t_ibsta = 0;
VLR_SIM_TLS int t_iberr = 0;
VLR_SIM_TLS long t_ibcntl = 0;

// The NI-488.2 time-out steps in microseconds; TNONE waits for nothing.
std::chrono::microseconds TimeoutOf(int code) {
  static const long long us[] = {0,      10,      30,       100,       300,       1000,
                                 3000,   10000,   30000,    100000,    300000,    1000000,
                                 3000000, 10000000, 30000000, 100000000, 300000000, 1000000000};
  return std::chrono::microseconds(code >= 0 && code <= T1000s ? us[code] : 0);
}

bool ValidSad(int sad) { return sad == 0 || (sad >= 0x60 && sad <= 0x7E); }

struct Device {
  std::shared_ptr<Instrument> instrument;
  std::string pending;  // output the controller has not read yet
  bool pendingEnd = false;
  int ppc = 0;  // parallel poll enable command, 0 when not configured
};

struct Board {
  int pad = 0;
  int sad = 0;
  bool systemController = true;
  bool ren = false;
  int status = CIC;  // CIC, ATN, REM, LOK, TACS, LACS, DTAS, DCAS
  int ist = 0;
  int ppr = 0;
  int rsv = 0;
  int forcedMask = 0;
  int forcedValue = 0;
  std::map<Address, Device> devices;
  std::set<Address> listeners;  // addressed by command bytes
  std::optional<Address> talker;
};

struct Descriptor {
  bool isBoard = false;
  int board = 0;
  int pad = 0;
  int sad = 0;
  int tmo = kDefaultTimeout;
  int eot = 1;
  int eos = 0;
  std::map<int, int> options;
};

struct Bus {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Board> boards{1};
  std::map<int, Descriptor> descriptors;
  int nextDevice = kFirstDevice;
  std::vector<Call> calls;
  std::vector<Fault> faults;
  std::uint64_t epoch = 0;  // moves on each reset, so waits started before one end
};

Bus& bus() {
  static Bus* b = new Bus;
  return *b;
}

// One call in progress: its record, its result and the bus lock.
class Op {
 public:
  Op(const char* function, int ud, std::vector<long> args)
      : lock_(bus().mutex) {
    call_.function = function;
    call_.args = std::move(args);
    ud_ = ud;
  }
  ~Op() {
    call_.ibsta = t_ibsta = status_;
    call_.iberr = t_iberr = error_;
    call_.ibcntl = t_ibcntl = count_;
    auto& calls = bus().calls;
    // A polling driver calls all day long: keep the newest part of the record only.
    if (calls.size() >= kRecordLimit) calls.erase(calls.begin(), calls.begin() + kRecordLimit / 2);
    calls.push_back(std::move(call_));
  }
  void Data(const void* p, long n) {
    call_.has_data = true;
    if (p && n > 0) call_.data.assign(static_cast<const char*>(p), static_cast<std::size_t>(n));
  }
  void Data(const char* s) {
    call_.has_data = true;
    if (s) call_.data = s;
  }
  // A fault injected for this call, taken once.
  bool Faulted() {
    for (auto& f : bus().faults) {
      if (f.count > 0 && f.function == call_.function && (f.ud == -1 || f.ud == ud_)) {
        --f.count;
        status_ = ERR | CMPL | f.extra_status;
        error_ = f.iberr;
        count_ = 0;
        return true;
      }
    }
    return false;
  }
  int Fail(int error) {
    status_ = (status_ & ~ERR) | ERR | CMPL;
    error_ = error;
    return status_;
  }
  int Ok(int status, int previous = 0) {
    status_ = status | CMPL;
    error_ = previous;
    return status_;
  }
  int Status() const { return status_; }
  void Count(long n) { count_ = n; }
  std::unique_lock<std::mutex>& Lock() { return lock_; }

  Descriptor* Desc() {
    auto it = bus().descriptors.find(ud_);
    return it == bus().descriptors.end() ? nullptr : &it->second;
  }
  Board& BoardOf(const Descriptor& d) { return bus().boards[static_cast<std::size_t>(d.board)]; }

 private:
  std::unique_lock<std::mutex> lock_;
  Call call_;
  int ud_;
  int status_ = 0;
  int error_ = 0;
  long count_ = 0;
};

bool Requesting(const Board& b) {
  for (auto& [addr, dev] : b.devices)
    if (dev.instrument && dev.instrument->ServiceRequested()) return true;
  return false;
}

int BoardStatus(const Board& b) {
  int s = b.status;
  if ((s & CIC) && Requesting(b)) s |= SRQI;
  return s;
}

Device* DeviceAt(Board& b, int pad, int sad) {
  auto it = b.devices.find({pad, sad});
  return it == b.devices.end() || !it->second.instrument ? nullptr : &it->second;
}

// Waits out a time-out with the bus unlocked; false when the bus was reset meanwhile.
void WaitTimeout(Op& op, int code) {
  const auto epoch = bus().epoch;
  bus().changed.wait_for(op.Lock(), TimeoutOf(code), [&] { return bus().epoch != epoch; });
}

int TimedOut(Op& op, int code, long count) {
  WaitTimeout(op, code);
  op.Count(count);
  return op.Ok(ERR | TIMO, EABO);
}

bool EosMatch(int eos, unsigned char c) {
  return (eos & BIN) ? c == (eos & 0xFF) : (c & 0x7F) == (eos & 0x7F);
}

// Options ibconfig and ibask know: where they apply and the values they take.
struct OptionRule {
  int option;
  bool board;
  bool device;
  int min;
  int max;
  int boardDefault;
  int deviceDefault;
};
constexpr OptionRule kOptions[] = {
    {IbcPAD, true, true, 0, 30, 0, 0},
    {IbcSAD, true, true, 0, 0x7E, 0, 0},
    {IbcTMO, true, true, 0, 17, kDefaultTimeout, kDefaultTimeout},
    {IbcEOT, true, true, 0, 1, 1, 1},
    {IbcPPC, true, false, 0, 0x7F, 0, 0},
    {IbcREADDR, false, true, 0, 1, 0, 0},
    {IbcAUTOPOLL, true, false, 0, 1, 1, 1},
    {IbcCICPROT, true, false, 0, 1, 0, 0},
    {IbcSC, true, false, 0, 1, 1, 1},
    {IbcSRE, true, false, 0, 1, 0, 0},
    {IbcEOSrd, true, true, 0, 1, 0, 0},
    {IbcEOSwrt, true, true, 0, 1, 0, 0},
    {IbcEOScmp, true, true, 0, 1, 0, 0},
    {IbcEOSchar, true, true, 0, 0xFF, 0, 0},
    {IbcPP2, true, false, 0, 1, 0, 0},
    {IbcTIMING, true, false, 1, 3, 1, 1},
    {IbcDMA, true, false, 0, 1, 0, 0},
    {IbcSendLLO, true, true, 0, 1, 0, 0},
    {IbcPPollTime, true, false, 0, 17, 0, 0},
    {IbcEndBitIsNormal, true, false, 0, 1, 1, 1},
    {IbcUnAddr, false, true, 0, 1, 0, 0},
    {IbcIst, true, false, 0, 1, 0, 0},
    {IbcRsv, true, false, 0, 0xFF, 0, 0},
};

const OptionRule* RuleFor(int option, bool isBoard) {
  for (const auto& r : kOptions)
    if (r.option == option && (isBoard ? r.board : r.device)) return &r;
  return nullptr;
}

// The descriptor's value of an option, from the fields that carry it or its stored value.
int OptionValue(Op& op, Descriptor& d, const OptionRule& r) {
  Board& b = op.BoardOf(d);
  switch (r.option) {
    case IbcPAD: return d.isBoard ? b.pad : d.pad;
    case IbcSAD: return d.isBoard ? b.sad : d.sad;
    case IbcTMO: return d.tmo;
    case IbcEOT: return d.eot;
    case IbcEOSrd: return (d.eos & REOS) ? 1 : 0;
    case IbcEOSwrt: return (d.eos & XEOS) ? 1 : 0;
    case IbcEOScmp: return (d.eos & BIN) ? 1 : 0;
    case IbcEOSchar: return d.eos & 0xFF;
    case IbcSC: return b.systemController ? 1 : 0;
    case IbcSRE: return b.ren ? 1 : 0;
    case IbcPPC: return b.ppr;
    case IbcIst: return b.ist;
    case IbcRsv: return b.rsv;
  }
  auto it = d.options.find(r.option);
  return it != d.options.end() ? it->second : (d.isBoard ? r.boardDefault : r.deviceDefault);
}

void SetOption(Op& op, Descriptor& d, const OptionRule& r, int v) {
  Board& b = op.BoardOf(d);
  auto bit = [&](int mask) { d.eos = v ? (d.eos | mask) : (d.eos & ~mask); };
  switch (r.option) {
    case IbcPAD: (d.isBoard ? b.pad : d.pad) = v; return;
    case IbcSAD: (d.isBoard ? b.sad : d.sad) = v; return;
    case IbcTMO: d.tmo = v; return;
    case IbcEOT: d.eot = v; return;
    case IbcEOSrd: bit(REOS); return;
    case IbcEOSwrt: bit(XEOS); return;
    case IbcEOScmp: bit(BIN); return;
    case IbcEOSchar: d.eos = (d.eos & ~0xFF) | v; return;
    case IbcSC: b.systemController = v != 0; return;
    case IbcSRE: b.ren = v != 0; return;
    case IbcPPC: b.ppr = v; return;
    case IbcIst: b.ist = v; return;
    case IbcRsv: b.rsv = v; return;
  }
  d.options[r.option] = v;
}

// Looks up the descriptor, or fails the call with EDVR.
#define DESCRIPTOR(op)          \
  Descriptor* d = (op).Desc();  \
  if (!d) return (op).Fail(EDVR)

#define BOARD_ONLY(op) \
  if (!d->isBoard) return (op).Fail(EARG)

#define DEVICE_OR_CIC(op)                                   \
  Board& b = (op).BoardOf(*d);                              \
  if (!d->isBoard && !(b.status & CIC)) return (op).Fail(ECIC)

int Config(Op& op, int option, int v) {
  DESCRIPTOR(op);
  const OptionRule* r = RuleFor(option, d->isBoard);
  if (!r) return op.Fail(ECAP);
  bool valid = v >= r->min && v <= r->max;
  if (option == IbcSAD) valid = ValidSad(v);
  if (!valid) return op.Fail(EARG);
  const int previous = OptionValue(op, *d, *r);
  SetOption(op, *d, *r, v);
  return op.Ok(d->isBoard ? BoardStatus(op.BoardOf(*d)) : 0, previous);
}

int Write(Op& op, const void* buf, long cnt, bool command) {
  DESCRIPTOR(op);
  Board& b = op.BoardOf(*d);
  if (!buf || cnt < 0) return op.Fail(EARG);
  if (command) {
    if (!d->isBoard) return op.Fail(EARG);
    if (!(b.status & CIC)) return op.Fail(ECIC);
  }
  const std::string bytes(static_cast<const char*>(buf), static_cast<std::size_t>(cnt));
  const bool end = d->eot || ((d->eos & XEOS) && !bytes.empty() && EosMatch(d->eos, bytes.back()));
  if (command) {
    // Command bytes address and command the devices, as a controller's would.
    std::optional<Address>* lastTalker = nullptr;
    std::optional<Address> lastListener;
    for (unsigned char c : bytes) {
      if (c == 0x3F) {
        b.listeners.clear();
        b.status &= ~LACS;
      } else if (c == 0x5F) {
        b.talker.reset();
        b.status &= ~TACS;
      } else if (c >= 0x20 && c <= 0x3E) {
        lastListener = Address{c - 0x20, 0};
        lastTalker = nullptr;
        b.listeners.insert(*lastListener);
        if (c - 0x20 == b.pad) b.status |= LACS;
      } else if (c >= 0x40 && c <= 0x5E) {
        b.talker = Address{c - 0x40, 0};
        lastTalker = &b.talker;
        lastListener.reset();
        b.status = c - 0x40 == b.pad ? (b.status | TACS) : (b.status & ~TACS);
      } else if (c >= 0x60 && c <= 0x7E) {
        if (lastListener) {
          b.listeners.erase(*lastListener);
          lastListener->second = c;
          b.listeners.insert(*lastListener);
        } else if (lastTalker && *lastTalker) {
          (*lastTalker)->second = c;
        }
      } else if (c == 0x08 || c == 0x04) {  // group execute trigger, selected device clear
        for (const Address& a : b.listeners) {
          if (Device* dev = DeviceAt(b, a.first, a.second)) {
            if (c == 0x08) {
              dev->instrument->Trigger();
            } else {
              dev->pending.clear();
              dev->instrument->Clear();
            }
          }
        }
      } else if (c == 0x14) {  // universal device clear
        for (auto& [a, dev] : b.devices) {
          if (!dev.instrument) continue;
          dev.pending.clear();
          dev.instrument->Clear();
        }
      } else if (c == 0x09) {  // take control: the addressed talker becomes controller
        if (b.talker && b.talker->first != b.pad) b.status &= ~(CIC | ATN);
      }
    }
    if (b.status & CIC) b.status |= ATN;
    op.Count(cnt);
    return op.Ok(BoardStatus(b));
  }
  if (d->isBoard) {
    if (!(b.status & TACS)) return op.Fail(EADR);
    std::vector<Device*> targets;
    for (const Address& a : b.listeners)
      if (Device* dev = DeviceAt(b, a.first, a.second)) targets.push_back(dev);
    if ((b.status & CIC) && targets.empty()) return op.Fail(ENOL);
    if (!bytes.empty())
      for (Device* dev : targets) dev->instrument->Write(bytes, end);
    b.status &= ~ATN;
    op.Count(cnt);
    return op.Ok(BoardStatus(b));
  }
  if (!(b.status & CIC)) return op.Fail(ECIC);
  Device* dev = DeviceAt(b, d->pad, d->sad);
  if (!dev) return op.Fail(ENOL);
  if (!bytes.empty()) dev->instrument->Write(bytes, end);  // no bytes, no END either
  op.Count(cnt);
  return op.Ok(0);
}

int Read(Op& op, void* buf, long cnt) {
  DESCRIPTOR(op);
  Board& b = op.BoardOf(*d);
  if (!buf || cnt < 0) return op.Fail(EARG);
  Device* dev = nullptr;
  if (d->isBoard) {
    if (!(b.status & LACS)) return op.Fail(EADR);
    if (b.talker) dev = DeviceAt(b, b.talker->first, b.talker->second);
  } else {
    if (!(b.status & CIC)) return op.Fail(ECIC);
    dev = DeviceAt(b, d->pad, d->sad);
  }
  if (!dev) return TimedOut(op, d->tmo, 0);  // no talker: nothing ever comes
  if (dev->pending.empty()) {
    bool end = false;
    dev->pending = dev->instrument->Read(end);
    dev->pendingEnd = end;
  }
  const int eos = d->eos;
  std::size_t n = 0;
  bool stopped = false;
  while (n < static_cast<std::size_t>(cnt) && n < dev->pending.size()) {
    const unsigned char c = static_cast<unsigned char>(dev->pending[n++]);
    if ((eos & REOS) && EosMatch(eos, c)) {
      stopped = true;
      break;
    }
  }
  std::memcpy(buf, dev->pending.data(), n);
  dev->pending.erase(0, n);
  const bool end = stopped || (dev->pending.empty() && dev->pendingEnd && n > 0);
  if (!end && n < static_cast<std::size_t>(cnt)) return TimedOut(op, d->tmo, static_cast<long>(n));
  if (dev->pending.empty()) dev->pendingEnd = false;
  if (d->isBoard) b.status &= ~ATN;
  op.Count(static_cast<long>(n));
  return op.Ok((end ? END : 0) | (d->isBoard ? BoardStatus(b) : 0));
}

}  // namespace

VLR_EXPORT int ibfind(const char* name) {
  Op op("ibfind", -1, {});
  op.Data(name);
  if (op.Faulted()) return -1;
  int n = -1;
  char tail = 0;
  if (!name || std::sscanf(name, "GPIB%d%c", &n, &tail) != 1 || n < 0) {
    op.Fail(EDVR);
    return -1;
  }
  if (n >= static_cast<int>(bus().boards.size())) {
    op.Fail(ENEB);
    return -1;
  }
  Descriptor d;
  d.isBoard = true;
  d.board = n;
  bus().descriptors[n] = d;
  op.Ok(BoardStatus(bus().boards[static_cast<std::size_t>(n)]));
  return n;
}

VLR_EXPORT int ibdev(int board, int pad, int sad, int tmo, int eot, int eos) {
  Op op("ibdev", -1, {board, pad, sad, tmo, eot, eos});
  if (op.Faulted()) return -1;
  if (board < 0 || board >= static_cast<int>(bus().boards.size())) {
    op.Fail(ENEB);
    return -1;
  }
  if (pad < 0 || pad > 30 || !ValidSad(sad) || tmo < 0 || tmo > T1000s || (eos & ~0x1CFF)) {
    op.Fail(EARG);
    return -1;
  }
  Descriptor d;
  d.board = board;
  d.pad = pad;
  d.sad = sad;
  d.tmo = tmo;
  d.eot = eot ? 1 : 0;
  d.eos = eos;
  const int ud = bus().nextDevice++;
  bus().descriptors[ud] = d;
  op.Ok(0);
  return ud;
}

VLR_EXPORT int ibonl(int ud, int v) {
  Op op("ibonl", ud, {ud, v});
  if (op.Faulted()) return op.Status();
  DESCRIPTOR(op);
  if (v == 0) {
    // Offline frees a device descriptor; a board is opened again by ibfind.
    bus().descriptors.erase(ud);
    return op.Ok(0);
  }
  Descriptor fresh;
  fresh.isBoard = d->isBoard;
  fresh.board = d->board;
  fresh.pad = d->pad;
  fresh.sad = d->sad;
  *d = fresh;
  return op.Ok(0);
}

VLR_EXPORT int ibrsc(int ud, int v) {
  Op op("ibrsc", ud, {ud, v});
  if (op.Faulted()) return op.Status();
  DESCRIPTOR(op);
  BOARD_ONLY(op);
  Board& b = op.BoardOf(*d);
  const int previous = b.systemController ? 1 : 0;
  b.systemController = v != 0;
  return op.Ok(BoardStatus(b), previous);
}

namespace {

// Interface clear unaddresses everyone and makes the system controller the controller.
int InterfaceClear(Op& op, Board& b) {
  if (!b.systemController) return op.Fail(ESAC);
  b.listeners.clear();
  b.talker.reset();
  b.status = (b.status & ~(TACS | LACS)) | CIC | ATN;
  bus().changed.notify_all();
  return op.Ok(BoardStatus(b));
}

// An addressed listener that is there holds NDAC while ATN is released.
bool ListenerHoldsNdac(Board& b) {
  if (b.status & ATN) return false;
  for (const Address& a : b.listeners)
    if (DeviceAt(b, a.first, a.second)) return true;
  return false;
}

}  // namespace

VLR_EXPORT int ibsic(int ud) {
  Op op("ibsic", ud, {ud});
  if (op.Faulted()) return op.Status();
  DESCRIPTOR(op);
  BOARD_ONLY(op);
  return InterfaceClear(op, op.BoardOf(*d));
}

namespace {

// The multi-device calls name a board by its number, opened or not.
Board* NumberedBoard(int n) {
  return n >= 0 && n < static_cast<int>(bus().boards.size()) ? &bus().boards[static_cast<std::size_t>(n)] : nullptr;
}

}  // namespace

VLR_EXPORT void SendIFC(int board) {
  Op op("SendIFC", board, {board});
  if (op.Faulted()) return;
  Board* b = NumberedBoard(board);
  if (!b) return void(op.Fail(ENEB));
  InterfaceClear(op, *b);
}

VLR_EXPORT void FindLstn(int board, const Addr4882_t* padlist, Addr4882_t* resultlist, int limit) {
  Op op("FindLstn", board, {board, limit});
  std::string pads;
  for (const Addr4882_t* p = padlist; p && *p != NOADDR; ++p) pads += static_cast<char>(*p & 0xFF);
  op.Data(pads.data(), static_cast<long>(pads.size()));
  if (op.Faulted()) return;
  Board* numbered = NumberedBoard(board);
  if (!numbered) return void(op.Fail(ENEB));
  if (!padlist || !resultlist || limit < 0) return void(op.Fail(EARG));
  Board& b = *numbered;
  if (!(b.status & CIC)) return void(op.Fail(ECIC));
  for (const Addr4882_t* p = padlist; *p != NOADDR; ++p)
    if (GetSAD(*p) != NO_SAD || GetPAD(*p) > 30) return void(op.Fail(EARG));
  // Each address is tested alone: listened, then unlistened; the devices see no data.
  std::vector<Addr4882_t> found;
  for (const Addr4882_t* p = padlist; *p != NOADDR; ++p) {
    const int pad = GetPAD(*p);
    if (DeviceAt(b, pad, NO_SAD)) {
      found.push_back(MakeAddr(pad, NO_SAD));
      continue;
    }
    for (int sad = 0x60; sad <= 0x7E; ++sad)
      if (DeviceAt(b, pad, sad)) found.push_back(MakeAddr(pad, sad));
  }
  b.listeners.clear();
  b.talker.reset();
  b.status = (b.status & ~(TACS | LACS)) | ATN;
  const std::size_t stored = std::min(found.size(), static_cast<std::size_t>(limit));
  std::copy(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(stored), resultlist);
  op.Count(static_cast<long>(stored));
  if (found.size() > stored) return void(op.Fail(ETAB));
  op.Ok(BoardStatus(b));
}

VLR_EXPORT int ibsre(int ud, int v) {
  Op op("ibsre", ud, {ud, v});
  if (op.Faulted()) return op.Status();
  DESCRIPTOR(op);
  BOARD_ONLY(op);
  Board& b = op.BoardOf(*d);
  if (!b.systemController) return op.Fail(ESAC);
  const int previous = b.ren ? 1 : 0;
  b.ren = v != 0;
  return op.Ok(BoardStatus(b), previous);
}

VLR_EXPORT int ibpad(int ud, int v) {
  Op op("ibpad", ud, {ud, v});
  if (op.Faulted()) return op.Status();
  return Config(op, IbcPAD, v);
}

VLR_EXPORT int ibsad(int ud, int v) {
  Op op("ibsad", ud, {ud, v});
  if (op.Faulted()) return op.Status();
  return Config(op, IbcSAD, v);
}

VLR_EXPORT int ibconfig(int ud, int option, int v) {
  Op op("ibconfig", ud, {ud, option, v});
  if (op.Faulted()) return op.Status();
  return Config(op, option, v);
}

VLR_EXPORT int ibask(int ud, int option, int* v) {
  Op op("ibask", ud, {ud, option});
  if (op.Faulted()) return op.Status();
  DESCRIPTOR(op);
  if (!v) return op.Fail(EARG);
  const OptionRule* r = RuleFor(option, d->isBoard);
  if (!r) return op.Fail(ECAP);
  *v = OptionValue(op, *d, *r);
  return op.Ok(d->isBoard ? BoardStatus(op.BoardOf(*d)) : 0);
}

VLR_EXPORT int ibtmo(int ud, int v) {
  Op op("ibtmo", ud, {ud, v});
  if (op.Faulted()) return op.Status();
  return Config(op, IbcTMO, v);
}

VLR_EXPORT int ibeot(int ud, int v) {
  Op op("ibeot", ud, {ud, v});
  if (op.Faulted()) return op.Status();
  return Config(op, IbcEOT, v ? 1 : 0);
}

VLR_EXPORT int ibeos(int ud, int v) {
  Op op("ibeos", ud, {ud, v});
  if (op.Faulted()) return op.Status();
  DESCRIPTOR(op);
  if (v & ~0x1CFF) return op.Fail(EARG);
  const int previous = d->eos;
  d->eos = v;
  return op.Ok(d->isBoard ? BoardStatus(op.BoardOf(*d)) : 0, previous);
}

VLR_EXPORT int ibdma(int ud, int v) {
  Op op("ibdma", ud, {ud, v});
  if (op.Faulted()) return op.Status();
  return Config(op, IbcDMA, v ? 1 : 0);
}

VLR_EXPORT int ibwrt(int ud, const void* buf, long cnt) {
  Op op("ibwrt", ud, {ud});
  op.Data(buf, cnt);
  if (op.Faulted()) return op.Status();
  return Write(op, buf, cnt, false);
}

VLR_EXPORT int ibcmd(int ud, const void* buf, long cnt) {
  Op op("ibcmd", ud, {ud});
  op.Data(buf, cnt);
  if (op.Faulted()) return op.Status();
  return Write(op, buf, cnt, true);
}

VLR_EXPORT int ibrd(int ud, void* buf, long cnt) {
  Op op("ibrd", ud, {ud, cnt});
  if (op.Faulted()) return op.Status();
  return Read(op, buf, cnt);
}

VLR_EXPORT int ibwait(int ud, int mask) {
  Op op("ibwait", ud, {ud, mask});
  if (op.Faulted()) return op.Status();
  const auto epoch = bus().epoch;
  const auto deadline = std::chrono::steady_clock::now() + TimeoutOf(op.Desc() ? op.Desc()->tmo : 0);
  for (;;) {
    DESCRIPTOR(op);
    Board& b = op.BoardOf(*d);
    int s = 0;
    if (d->isBoard) {
      s = BoardStatus(b);
    } else if (Device* dev = DeviceAt(b, d->pad, d->sad)) {
      s = dev->instrument->ServiceRequested() ? RQS : 0;
    }
    const bool timedOut = (mask & TIMO) && d->tmo != TNONE && std::chrono::steady_clock::now() >= deadline;
    if (mask == 0 || (s & mask) || (mask & CMPL) || timedOut) {
      // Waiting for a trigger or clear acknowledges it.
      if (d->isBoard) b.status &= ~(mask & (DTAS | DCAS));
      return op.Ok(s | (timedOut ? TIMO : 0));
    }
    // Instruments raise service requests without telling the bus: look again soon.
    bus().changed.wait_for(op.Lock(), std::chrono::milliseconds(5));
    if (bus().epoch != epoch) return op.Fail(EDVR);
  }
}

VLR_EXPORT int iblines(int ud, short* lines) {
  Op op("iblines", ud, {ud});
  if (op.Faulted()) return op.Status();
  DESCRIPTOR(op);
  BOARD_ONLY(op);
  if (!lines) return op.Fail(EARG);
  Board& b = op.BoardOf(*d);
  int l = 0xFF;
  if (b.ren) l |= BusREN;
  if (b.status & ATN) l |= BusATN;
  if (Requesting(b)) l |= BusSRQ;
  if (ListenerHoldsNdac(b)) l |= BusNDAC;
  l = (l & ~b.forcedMask) | (b.forcedValue & b.forcedMask);
  *lines = static_cast<short>(l);
  return op.Ok(BoardStatus(b));
}

namespace {

// ibclr, ibtrg and ibloc on a device: the device must be there for the first two.
template <class F>
int DeviceCommand(Op& op, bool needsDevice, F f) {
  if (op.Faulted()) return op.Status();
  DESCRIPTOR(op);
  DEVICE_OR_CIC(op);
  if (d->isBoard) return op.Ok(BoardStatus(b));
  Device* dev = DeviceAt(b, d->pad, d->sad);
  if (!dev && needsDevice) return op.Fail(ENOL);
  if (dev) f(*dev);
  return op.Ok(0);
}

}  // namespace

VLR_EXPORT int ibclr(int ud) {
  Op op("ibclr", ud, {ud});
  return DeviceCommand(op, true, [](Device& dev) {
    dev.pending.clear();
    dev.instrument->Clear();
  });
}

VLR_EXPORT int ibtrg(int ud) {
  Op op("ibtrg", ud, {ud});
  return DeviceCommand(op, true, [](Device& dev) { dev.instrument->Trigger(); });
}

VLR_EXPORT int ibloc(int ud) {
  Op op("ibloc", ud, {ud});
  return DeviceCommand(op, false, [](Device&) {});
}

VLR_EXPORT int ibrsp(int ud, char* spr) {
  Op op("ibrsp", ud, {ud});
  if (op.Faulted()) return op.Status();
  DESCRIPTOR(op);
  if (d->isBoard || !spr) return op.Fail(EARG);
  Board& b = op.BoardOf(*d);
  if (!(b.status & CIC)) return op.Fail(ECIC);
  Device* dev = DeviceAt(b, d->pad, d->sad);
  if (!dev) return TimedOut(op, d->tmo, 0);
  // The poll answers the request and ends it.
  const bool requested = dev->instrument->ServiceRequested();
  *spr = static_cast<char>((dev->instrument->StatusByte() & ~0x40) | (requested ? 0x40 : 0));
  dev->instrument->RequestService(false);
  return op.Ok(0);
}

VLR_EXPORT int ibppc(int ud, int v) {
  Op op("ibppc", ud, {ud, v});
  if (op.Faulted()) return op.Status();
  DESCRIPTOR(op);
  if (!(v == 0 || (v >= 0x60 && v <= 0x70))) return op.Fail(EARG);
  Board& b = op.BoardOf(*d);
  if (d->isBoard) {
    const int previous = b.ppr;
    b.ppr = v;
    return op.Ok(BoardStatus(b), previous);
  }
  if (!(b.status & CIC)) return op.Fail(ECIC);
  Device* dev = DeviceAt(b, d->pad, d->sad);
  if (!dev) return op.Fail(ENOL);
  const int previous = dev->ppc;
  dev->ppc = v == 0x70 ? 0 : v;  // 0x70 disables, as 0 does
  return op.Ok(0, previous);
}

VLR_EXPORT int ibrpp(int ud, char* ppr) {
  Op op("ibrpp", ud, {ud});
  if (op.Faulted()) return op.Status();
  DESCRIPTOR(op);
  BOARD_ONLY(op);
  if (!ppr) return op.Fail(EARG);
  Board& b = op.BoardOf(*d);
  if (!(b.status & CIC)) return op.Fail(ECIC);
  // A configured device answers on its line when its status bit equals its sense bit.
  int answer = 0;
  for (auto& [a, dev] : b.devices) {
    if (!dev.instrument || dev.ppc == 0) continue;
    const bool sense = (dev.ppc & 0x08) != 0;
    if (dev.instrument->Ist() == sense) answer |= 1 << (dev.ppc & 0x07);
  }
  *ppr = static_cast<char>(answer);
  return op.Ok(BoardStatus(b));
}

VLR_EXPORT int ibgts(int ud, int v) {
  Op op("ibgts", ud, {ud, v});
  if (op.Faulted()) return op.Status();
  DESCRIPTOR(op);
  BOARD_ONLY(op);
  Board& b = op.BoardOf(*d);
  if (!(b.status & CIC)) return op.Fail(ECIC);
  b.status &= ~ATN;
  return op.Ok(BoardStatus(b));
}

VLR_EXPORT int ibcac(int ud, int v) {
  Op op("ibcac", ud, {ud, v});
  if (op.Faulted()) return op.Status();
  DESCRIPTOR(op);
  BOARD_ONLY(op);
  Board& b = op.BoardOf(*d);
  if (!(b.status & CIC)) return op.Fail(ECIC);
  b.status |= ATN;
  return op.Ok(BoardStatus(b));
}

VLR_EXPORT int ibrsv(int ud, int v) {
  Op op("ibrsv", ud, {ud, v});
  if (op.Faulted()) return op.Status();
  DESCRIPTOR(op);
  BOARD_ONLY(op);
  if (v < 0 || v > 0xFF) return op.Fail(EARG);  // a status byte, not a widened one
  Board& b = op.BoardOf(*d);
  const int previous = b.rsv;
  b.rsv = v;
  return op.Ok(BoardStatus(b), previous);
}

VLR_EXPORT int ibist(int ud, int v) {
  Op op("ibist", ud, {ud, v});
  if (op.Faulted()) return op.Status();
  DESCRIPTOR(op);
  BOARD_ONLY(op);
  Board& b = op.BoardOf(*d);
  const int previous = b.ist;
  b.ist = v ? 1 : 0;
  return op.Ok(BoardStatus(b), previous);
}

VLR_EXPORT int ThreadIbsta() { return t_ibsta; }
VLR_EXPORT int ThreadIberr() { return t_iberr; }
VLR_EXPORT long ThreadIbcntl() { return t_ibcntl; }

VLR_EXPORT int EnumerateGpibInterfaces(void* block) {
  Op op("EnumerateGpibInterfaces", -1, {});
  if (op.Faulted() || !block) return 0;
  std::memset(block, 0, GPIB_INTERFACE_LIST_SIZE);
  const auto count = static_cast<std::int32_t>(bus().boards.size());
  std::memcpy(static_cast<char*>(block) + GPIB_INTERFACE_COUNT_OFFSET, &count, sizeof count);
  op.Ok(0);
  return 1;
}

namespace {

void Reset() {
  std::vector<Board> old;
  {
    std::lock_guard lock(bus().mutex);
    old.swap(bus().boards);
    bus().boards.assign(1, Board{});
    bus().descriptors.clear();
    bus().nextDevice = kFirstDevice;
    bus().calls.clear();
    bus().faults.clear();
    ++bus().epoch;
  }
  bus().changed.notify_all();
  // Instruments are released outside the lock: their owners may be waiting for it.
}

void SetBoardCount(int n) {
  std::vector<Board> removed;
  std::lock_guard lock(bus().mutex);
  if (n < 0 || n > 16) return;
  // Descriptors of boards that go away go with them.
  for (auto it = bus().descriptors.begin(); it != bus().descriptors.end();)
    it = it->second.board >= n ? bus().descriptors.erase(it) : std::next(it);
  auto& boards = bus().boards;
  if (static_cast<std::size_t>(n) < boards.size())
    removed.assign(std::make_move_iterator(boards.begin() + n), std::make_move_iterator(boards.end()));
  boards.resize(static_cast<std::size_t>(n));
}

Board* BoardAt(int n) {
  return n >= 0 && n < static_cast<int>(bus().boards.size()) ? &bus().boards[static_cast<std::size_t>(n)] : nullptr;
}

void Attach(int board, int pad, int sad, std::shared_ptr<Instrument> instrument) {
  std::lock_guard lock(bus().mutex);
  if (Board* b = BoardAt(board); b && pad >= 0 && pad <= 30 && ValidSad(sad)) {
    Device dev;
    dev.instrument = std::move(instrument);
    b->devices[{pad, sad}] = std::move(dev);
  }
}

void Detach(int board, int pad, int sad) {
  std::shared_ptr<Instrument> gone;
  std::lock_guard lock(bus().mutex);
  if (Board* b = BoardAt(board)) {
    auto it = b->devices.find({pad, sad});
    if (it != b->devices.end()) {
      gone = std::move(it->second.instrument);
      b->devices.erase(it);
    }
  }
}

std::vector<Call> Calls() {
  std::lock_guard lock(bus().mutex);
  return bus().calls;
}

void ClearCalls() {
  std::lock_guard lock(bus().mutex);
  bus().calls.clear();
}

void InjectFault(const Fault& f) {
  std::lock_guard lock(bus().mutex);
  bus().faults.push_back(f);
}

void SetBoardStatus(int board, int set, int clear) {
  constexpr int kModelled = CIC | REM | LOK | ATN | TACS | LACS | DTAS | DCAS;
  {
    std::lock_guard lock(bus().mutex);
    if (Board* b = BoardAt(board)) b->status = (b->status & ~(clear & kModelled)) | (set & kModelled);
  }
  bus().changed.notify_all();
}

void ForceLines(int board, int mask, int value) {
  std::lock_guard lock(bus().mutex);
  if (Board* b = BoardAt(board)) {
    b->forcedMask = mask & 0xFF00;
    b->forcedValue = value & 0xFF00;
  }
}

const vlr::ni488::sim::Api kApi = {
    vlr::ni488::sim::kApiVersion, Reset, SetBoardCount, Attach, Detach, Calls, ClearCalls,
    InjectFault, SetBoardStatus, ForceLines,
};

}  // namespace

VLR_EXPORT const vlr::ni488::sim::Api* vlrsim_api() { return &kApi; }

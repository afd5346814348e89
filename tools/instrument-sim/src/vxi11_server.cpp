#include "vxi11_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vlr::isim {

namespace {

using namespace vlr::rpc;

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A loopback socket of `type` on `port` (0: a free one); -1 with errno set when it cannot be had.
int BindLoopback(int type, int port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, never another interface
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (type == SOCK_STREAM && ::listen(fd, 8) != 0)) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  SetNonBlocking(fd);
  return fd;
}

int PortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// A call's own time-out, bounded so a client's "no limit" stays a time point.
std::chrono::steady_clock::time_point After(uint32_t ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min<uint32_t>(ms, 3600000));
}

void Mismatch(XdrWriter& reply, uint32_t xid, uint32_t low, uint32_t high) {
  BeginReply(reply, xid, kProgMismatch);
  reply.U32(low);
  reply.U32(high);
}

}  // namespace

Vxi11Server::~Vxi11Server() {
  for (Connection& c : connections_) ::close(c.fd);
  for (Instrument& inst : instruments_) {
    for (int fd : {inst.portmap_fd, inst.portmap_udp, inst.core_fd, inst.abort_fd})
      if (fd >= 0) ::close(fd);
    inst.served.device->SetServiceRequestHandler({});
  }
}

bool Vxi11Server::Open(std::vector<ServedInstrument> instruments, std::vector<std::string>& resources,
                       std::string& error) {
  instruments_.reserve(instruments.size());
  for (ServedInstrument& served : instruments) {
    Instrument inst;
    const int wanted = served.port;
    inst.portmap_fd = BindLoopback(SOCK_STREAM, wanted == kPreferStandardPort ? kPortmapPort : wanted);
    if (inst.portmap_fd < 0 && wanted == kPreferStandardPort) inst.portmap_fd = BindLoopback(SOCK_STREAM, 0);
    if (inst.portmap_fd < 0) {
      error = "cannot listen on 127.0.0.1 port " + std::to_string(wanted) + " for a portmapper: " + std::strerror(errno);
      return false;
    }
    inst.portmap_port = PortOf(inst.portmap_fd);
    // The same port over UDP where it is free, as portmap clients may ask that way.
    inst.portmap_udp = BindLoopback(SOCK_DGRAM, inst.portmap_port);
    inst.core_fd = BindLoopback(SOCK_STREAM, 0);
    inst.abort_fd = BindLoopback(SOCK_STREAM, 0);
    if (inst.core_fd < 0 || inst.abort_fd < 0) {
      error = std::string("cannot listen on loopback for VXI-11: ") + std::strerror(errno);
      return false;
    }
    inst.core_port = PortOf(inst.core_fd);
    inst.abort_port = PortOf(inst.abort_fd);
    Device& device = *served.device;
    device.SetIndefiniteBlocks(true);  // VXI-11 marks END
    device.SetFaults(served.faults);
    device.SetRecording(false);
    const std::size_t index = instruments_.size();
    device.SetServiceRequestHandler([this, index](bool on) { instruments_[index].requesting = on; });
    resources.push_back("TCPIP0::127.0.0.1" +
                        (inst.portmap_port == kPortmapPort ? std::string() : ":" + std::to_string(inst.portmap_port)) +
                        "::inst0::INSTR");
    inst.served = std::move(served);
    instruments_.push_back(std::move(inst));
  }
  return true;
}

bool Vxi11Server::LockedByAnother(const Instrument& inst, int32_t lid) const {
  return inst.lock_owner && *inst.lock_owner != lid;
}

void Vxi11Server::Accept(int listen_fd, Channel channel, std::size_t instrument) {
  const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Connection c;
  c.fd = fd;
  c.channel = channel;
  c.instrument = instrument;
  connections_.push_back(std::move(c));
}

void Vxi11Server::Receive(Connection& c) {
  uint8_t buffer[65536];
  const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    c.closing = true;
    return;
  }
  std::vector<std::vector<uint8_t>> records;
  if (!c.input.Add(buffer, static_cast<std::size_t>(n), records)) c.closing = true;  // a record past every limit
  for (auto& r : records) c.calls.push_back(std::move(r));
}

void Vxi11Server::AnswerUdp(Instrument& inst) {
  uint8_t buffer[9000];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t n = ::recvfrom(inst.portmap_udp, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n <= 0) return;
  XdrReader r(buffer, static_cast<std::size_t>(n));
  uint32_t xid = 0, type = 0, rpcvers = 0, program = 0, version = 0, procedure = 0;
  if (!r.U32(xid) || !r.U32(type) || type != kMsgCall || !r.U32(rpcvers) || !r.U32(program) || !r.U32(version) ||
      !r.U32(procedure) || !r.SkipAuth() || !r.SkipAuth())
    return;
  XdrWriter reply;
  if (program != kPortmapProgram) BeginReply(reply, xid, kProgUnavail);
  else if (version != kPortmapVersion) Mismatch(reply, xid, kPortmapVersion, kPortmapVersion);
  else Portmap(inst, procedure, r, xid, reply);
  ::sendto(inst.portmap_udp, reply.Bytes().data(), reply.Size(), 0, reinterpret_cast<sockaddr*>(&from), len);
}

void Vxi11Server::Portmap(Instrument& inst, uint32_t procedure, XdrReader& args, uint32_t xid, XdrWriter& reply) {
  struct Mapping {
    uint32_t program, version, protocol;
    int port;
  };
  std::vector<Mapping> map = {{kPortmapProgram, kPortmapVersion, kProtocolTcp, inst.portmap_port}};
  if (inst.portmap_udp >= 0) map.push_back({kPortmapProgram, kPortmapVersion, kProtocolUdp, inst.portmap_port});
  map.push_back({kCoreProgram, kVxiVersion, kProtocolTcp, inst.core_port});
  map.push_back({kAbortProgram, kVxiVersion, kProtocolTcp, inst.abort_port});
  switch (procedure) {
    case kPmapNull: BeginReply(reply, xid, kSuccess); return;
    case kPmapSet:
    case kPmapUnset: {
      uint32_t ignored = 0;
      if (!args.U32(ignored) || !args.U32(ignored) || !args.U32(ignored) || !args.U32(ignored)) {
        BeginReply(reply, xid, kGarbageArgs);
        return;
      }
      BeginReply(reply, xid, kSuccess);
      reply.Bool(false);  // this portmapper serves its own instrument only
      return;
    }
    case kPmapGetPort: {
      uint32_t program = 0, version = 0, protocol = 0, port = 0;
      if (!args.U32(program) || !args.U32(version) || !args.U32(protocol) || !args.U32(port)) {
        BeginReply(reply, xid, kGarbageArgs);
        return;
      }
      BeginReply(reply, xid, kSuccess);
      uint32_t found = 0;
      for (const Mapping& m : map)
        if (m.program == program && m.version == version && m.protocol == protocol) found = static_cast<uint32_t>(m.port);
      reply.U32(found);
      return;
    }
    case kPmapDump:
      BeginReply(reply, xid, kSuccess);
      for (const Mapping& m : map) {
        reply.Bool(true);
        reply.U32(m.program), reply.U32(m.version), reply.U32(m.protocol), reply.U32(static_cast<uint32_t>(m.port));
      }
      reply.Bool(false);
      return;
    default: BeginReply(reply, xid, kProcUnavail); return;
  }
}

bool Vxi11Server::Dispatch(Connection& c, const std::vector<uint8_t>& call, XdrWriter& reply) {
  XdrReader r(call.data(), call.size());
  uint32_t xid = 0, type = 0, rpcvers = 0, program = 0, version = 0, procedure = 0;
  if (!r.U32(xid) || !r.U32(type) || type != kMsgCall || !r.U32(rpcvers)) {
    c.closing = true;  // not a call: the stream is out of step
    return true;
  }
  if (rpcvers != 2) {
    reply.U32(xid), reply.U32(kMsgReply), reply.U32(kReplyDenied), reply.U32(0), reply.U32(2), reply.U32(2);
    return true;
  }
  if (!r.U32(program) || !r.U32(version) || !r.U32(procedure) || !r.SkipAuth() || !r.SkipAuth()) {
    BeginReply(reply, xid, kGarbageArgs);
    return true;
  }
  Instrument& inst = instruments_[c.instrument];
  switch (c.channel) {
    case Channel::Portmap:
      if (program != kPortmapProgram) BeginReply(reply, xid, kProgUnavail);
      else if (version != kPortmapVersion) Mismatch(reply, xid, kPortmapVersion, kPortmapVersion);
      else Portmap(inst, procedure, r, xid, reply);
      return true;
    case Channel::Abort: {
      if (program != kAbortProgram) BeginReply(reply, xid, kProgUnavail);
      else if (version != kVxiVersion) Mismatch(reply, xid, kVxiVersion, kVxiVersion);
      else if (procedure != kDeviceAbort) BeginReply(reply, xid, kProcUnavail);
      else {
        int32_t lid = 0;
        if (!r.I32(lid)) {
          BeginReply(reply, xid, kGarbageArgs);
          return true;
        }
        auto link = links_.find(lid);
        BeginReply(reply, xid, kSuccess);
        if (link == links_.end() || link->second.instrument != c.instrument) {
          reply.I32(kErrInvalidLink);
        } else {
          link->second.aborted = true;
          reply.I32(kErrNone);
        }
      }
      return true;
    }
    case Channel::Core: break;
  }
  if (program != kCoreProgram) {
    BeginReply(reply, xid, kProgUnavail);
    return true;
  }
  if (version != kVxiVersion) {
    Mismatch(reply, xid, kVxiVersion, kVxiVersion);
    return true;
  }
  Waiting w;
  w.xid = xid;
  w.procedure = procedure;
  return Core(c, w, r, reply);
}

bool Vxi11Server::Core(Connection& c, Waiting& call, XdrReader& args, XdrWriter& reply) {
  Instrument& inst = instruments_[c.instrument];
  Device& device = *inst.served.device;
  const uint32_t xid = call.xid;
  auto garbage = [&] {
    BeginReply(reply, xid, kGarbageArgs);
    return true;
  };
  auto answer = [&](int32_t error) {
    BeginReply(reply, xid, kSuccess);
    reply.I32(error);
    return true;
  };
  auto known = [&](int32_t lid) {
    auto it = links_.find(lid);
    return it != links_.end() && it->second.instrument == c.instrument;
  };

  switch (call.procedure) {
    case kCreateLink: {
      int32_t client = 0;
      bool lock = false;
      uint32_t lock_timeout = 0;
      std::string name;
      if (!args.I32(client) || !args.Bool(lock) || !args.U32(lock_timeout) || !args.String(name, 256)) return garbage();
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
      BeginReply(reply, xid, kSuccess);
      if (lower != "inst0") {
        reply.I32(kErrNotAccessible), reply.I32(0), reply.U32(0), reply.U32(0);
        return true;
      }
      if (lock && inst.lock_owner) {
        reply.I32(kErrLockedByAnother), reply.I32(0), reply.U32(0), reply.U32(0);
        return true;
      }
      const int32_t lid = next_lid_++;
      links_[lid] = Link{c.instrument, c.fd, false};
      if (lock) inst.lock_owner = lid;
      reply.I32(kErrNone), reply.I32(lid), reply.U32(static_cast<uint32_t>(inst.abort_port)), reply.U32(kMaxReceive);
      return true;
    }
    case kDestroyLink: {
      int32_t lid = 0;
      if (!args.I32(lid)) return garbage();
      if (!known(lid)) return answer(kErrInvalidLink);
      if (inst.lock_owner == lid) inst.lock_owner.reset();
      links_.erase(lid);
      return answer(kErrNone);
    }
    case kDeviceWrite: {
      uint32_t io_timeout = 0, lock_timeout = 0;
      const uint8_t* data = nullptr;
      std::size_t count = 0;
      if (!args.I32(call.lid) || !args.U32(io_timeout) || !args.U32(lock_timeout) || !args.U32(call.flags) ||
          !args.Opaque(data, count, kMaxReceive))
        return garbage();
      call.until = After(io_timeout);
      call.lock_until = After(lock_timeout);
      if (!known(call.lid)) {
        BeginReply(reply, xid, kSuccess);
        reply.I32(kErrInvalidLink), reply.U32(0);
        return true;
      }
      if (!LockedByAnother(inst, call.lid)) return Write(c, call, data, count, reply);
      call.data.assign(data, data + count);  // kept while it waits for the lock
      break;
    }
    case kDeviceRead: {
      uint32_t io_timeout = 0, lock_timeout = 0, term = 0;
      if (!args.I32(call.lid) || !args.U32(call.request) || !args.U32(io_timeout) || !args.U32(lock_timeout) ||
          !args.U32(call.flags) || !args.U32(term))
        return garbage();
      call.until = After(io_timeout);
      call.lock_until = After(lock_timeout);
      call.data.assign(1, static_cast<uint8_t>(term));
      if (!known(call.lid)) {
        BeginReply(reply, xid, kSuccess);
        reply.I32(kErrInvalidLink), reply.U32(0), reply.Opaque(nullptr, 0);
        return true;
      }
      links_[call.lid].aborted = false;  // an abort ends the read in progress, not a later one
      break;
    }
    case kDeviceReadStb:
    case kDeviceTrigger:
    case kDeviceClear:
    case kDeviceRemote:
    case kDeviceLocal: {
      uint32_t lock_timeout = 0, io_timeout = 0;
      if (!args.I32(call.lid) || !args.U32(call.flags) || !args.U32(lock_timeout) || !args.U32(io_timeout))
        return garbage();
      call.until = After(io_timeout);
      call.lock_until = After(lock_timeout);
      if (!known(call.lid)) {
        answer(kErrInvalidLink);
        if (call.procedure == kDeviceReadStb) reply.U32(0);
        return true;
      }
      break;
    }
    case kDeviceLock: {
      uint32_t lock_timeout = 0;
      if (!args.I32(call.lid) || !args.U32(call.flags) || !args.U32(lock_timeout)) return garbage();
      call.lock_until = After(lock_timeout);
      call.until = call.lock_until;
      if (!known(call.lid)) return answer(kErrInvalidLink);
      break;
    }
    case kDeviceUnlock: {
      int32_t lid = 0;
      if (!args.I32(lid)) return garbage();
      if (!known(lid)) return answer(kErrInvalidLink);
      if (inst.lock_owner != lid) return answer(kErrNoLockHeld);
      inst.lock_owner.reset();
      return answer(kErrNone);
    }
    case kDeviceEnableSrq: {
      int32_t lid = 0;
      bool enable = false;
      const uint8_t* handle = nullptr;
      std::size_t count = 0;
      if (!args.I32(lid) || !args.Bool(enable) || !args.Opaque(handle, count, 40)) return garbage();
      // Without an interrupt channel the request stays in the status byte, for the client to poll.
      return answer(known(lid) ? kErrNone : kErrInvalidLink);
    }
    case kDeviceDoCmd:
    case kCreateIntrChan:
    case kDestroyIntrChan:
      return answer(kErrNotSupported);
    default:
      BeginReply(reply, xid, kProcUnavail);
      return true;
  }

  // The calls a lock held by another link holds up.
  c.waiting = call;
  if (Resume(c, reply)) return true;
  (void)device;
  return false;
}

bool Vxi11Server::Write(Connection& c, const Waiting& call, const uint8_t* data, std::size_t count, XdrWriter& reply) {
  Instrument& inst = instruments_[c.instrument];
  Device& device = *inst.served.device;
  device.Write(std::string_view(reinterpret_cast<const char*>(data), count), (call.flags & kFlagEnd) != 0);
  if (device.Dropped()) {
    device.SetFaults(inst.served.faults);  // the next connection starts afresh
    c.closing = true;
    return true;
  }
  BeginReply(reply, call.xid, kSuccess);
  reply.I32(kErrNone);
  reply.U32(static_cast<uint32_t>(count));
  return true;
}

bool Vxi11Server::TryRead(Instrument& inst, Waiting& call, XdrWriter& reply) {
  Device& device = *inst.served.device;
  if (inst.reply.empty()) {
    bool end = false;
    inst.reply = device.Read(end);
    inst.reply_end = end;
  }
  if (inst.reply.empty()) return false;
  std::size_t take = std::min<std::size_t>(call.request, inst.reply.size());
  uint32_t reason = 0;
  if (call.flags & kFlagTermChrSet) {
    const std::size_t at = inst.reply.find(static_cast<char>(call.data.empty() ? 0 : call.data[0]));
    if (at != std::string::npos && at < take) {
      take = at + 1;
      reason |= kReasonTermChr;
    }
  }
  if (take == inst.reply.size() && inst.reply_end) reason |= kReasonEnd;
  if (take == call.request) reason |= kReasonRequestCount;
  BeginReply(reply, call.xid, kSuccess);
  reply.I32(kErrNone);
  reply.U32(reason);
  reply.Opaque(inst.reply.data(), take);
  inst.reply.erase(0, take);
  return true;
}

bool Vxi11Server::Resume(Connection& c, XdrWriter& reply) {
  Waiting& call = *c.waiting;
  Instrument& inst = instruments_[c.instrument];
  Device& device = *inst.served.device;
  const auto now = Clock::now();
  auto finish = [&](int32_t error) {
    BeginReply(reply, call.xid, kSuccess);
    reply.I32(error);
    if (call.procedure == kDeviceWrite) reply.U32(0);
    if (call.procedure == kDeviceRead) reply.U32(0), reply.Opaque(nullptr, 0);
    if (call.procedure == kDeviceReadStb) reply.U32(0);
    c.waiting.reset();
    return true;
  };
  auto link = links_.find(call.lid);
  if (link == links_.end()) return finish(kErrInvalidLink);
  if (LockedByAnother(inst, call.lid)) {
    if (!(call.flags & kFlagWaitLock) || now >= call.lock_until) return finish(kErrLockedByAnother);
    return false;
  }
  switch (call.procedure) {
    case kDeviceLock:
      inst.lock_owner = call.lid;
      return finish(kErrNone);
    case kDeviceWrite: {
      Write(c, call, call.data.data(), call.data.size(), reply);
      c.waiting.reset();
      return true;
    }
    case kDeviceRead:
      if (link->second.aborted) {
        link->second.aborted = false;
        return finish(kErrAbort);
      }
      if (TryRead(inst, call, reply)) {
        c.waiting.reset();
        return true;
      }
      if (now >= call.until && !hold_reads_) return finish(kErrIoTimeout);
      return false;
    case kDeviceReadStb: {
      const uint8_t stb = static_cast<uint8_t>(device.StatusByte() | (inst.requesting ? 0x40 : 0));
      inst.requesting = false;  // read as a serial poll reads it
      BeginReply(reply, call.xid, kSuccess);
      reply.I32(kErrNone);
      reply.U32(stb);
      c.waiting.reset();
      return true;
    }
    case kDeviceTrigger: device.Trigger(); return finish(kErrNone);
    case kDeviceClear:
      device.Clear();
      inst.reply.clear();
      inst.reply_end = false;
      return finish(kErrNone);
    case kDeviceRemote:
    case kDeviceLocal: return finish(kErrNone);
    default: return finish(kErrNotSupported);
  }
}

void Vxi11Server::Send(Connection& c, XdrWriter& reply) {
  if (reply.Size() <= 4) return;  // nothing was answered (a connection being closed)
  MarkRecord(reply.Bytes());
  c.output.append(reinterpret_cast<const char*>(reply.Bytes().data()), reply.Size());
}

void Vxi11Server::Serve(Connection& c) {
  for (;;) {
    if (c.closing) return;
    if (c.waiting) {
      XdrWriter reply = RecordWriter();
      if (!Resume(c, reply)) return;
      Send(c, reply);
      continue;
    }
    if (c.calls.empty()) return;
    std::vector<uint8_t> call = std::move(c.calls.front());
    c.calls.pop_front();
    XdrWriter reply = RecordWriter();
    if (Dispatch(c, call, reply)) Send(c, reply);
  }
}

void Vxi11Server::Drop(std::size_t index) {
  Connection& c = connections_[index];
  for (auto it = links_.begin(); it != links_.end();) {
    if (it->second.connection_fd == c.fd) {
      Instrument& inst = instruments_[it->second.instrument];
      if (inst.lock_owner == it->first) inst.lock_owner.reset();
      inst.served.device->AbortInput();
      it = links_.erase(it);
    } else {
      ++it;
    }
  }
  ::close(c.fd);
  connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Vxi11Server::Run(int stopFd) {
  struct Slot {
    int kind;  // 0 listener, 1 UDP portmapper, 2 connection
    std::size_t index;
    Channel channel;
  };
  for (;;) {
    std::vector<pollfd> fds{{stopFd, POLLIN, 0}};
    std::vector<Slot> slots{{-1, 0, Channel::Core}};
    for (std::size_t n = 0; n < instruments_.size(); ++n) {
      const Instrument& inst = instruments_[n];
      fds.push_back({inst.portmap_fd, POLLIN, 0}), slots.push_back({0, n, Channel::Portmap});
      fds.push_back({inst.core_fd, POLLIN, 0}), slots.push_back({0, n, Channel::Core});
      fds.push_back({inst.abort_fd, POLLIN, 0}), slots.push_back({0, n, Channel::Abort});
      if (inst.portmap_udp >= 0) fds.push_back({inst.portmap_udp, POLLIN, 0}), slots.push_back({1, n, Channel::Portmap});
    }
    bool waiting = false;
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      const Connection& c = connections_[i];
      waiting = waiting || c.waiting.has_value();
      fds.push_back({c.fd, static_cast<short>(POLLIN | (c.output.empty() ? 0 : POLLOUT)), 0});
      slots.push_back({2, i, c.channel});
    }
    // Waiting calls are tried again every few milliseconds: a reply's delay or a lock may end.
    if (::poll(fds.data(), fds.size(), waiting ? 2 : -1) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    const std::size_t known = connections_.size();
    for (std::size_t k = 1; k < fds.size(); ++k) {
      if (!fds[k].revents) continue;
      const Slot& s = slots[k];
      if (s.kind == 0) Accept(fds[k].fd, s.channel, s.index);
      else if (s.kind == 1) AnswerUdp(instruments_[s.index]);
      else if (s.index < known && (fds[k].revents & (POLLIN | POLLHUP | POLLERR))) Receive(connections_[s.index]);
    }
    for (Connection& c : connections_) Serve(c);
    for (std::size_t i = connections_.size(); i-- > 0;) {
      Connection& c = connections_[i];
      while (!c.output.empty()) {
        const ssize_t n = ::send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        if (n <= 0) {
          c.closing = true;
          break;
        }
        c.output.erase(0, static_cast<std::size_t>(n));
      }
      if (c.closing) Drop(i);
    }
  }
}

}  // namespace vlr::isim

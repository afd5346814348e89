// VXI-11 links: each call is one ONC RPC record on the core channel's TCP connection, answered
// in order. A reply that does not parse, or answers another call, closes the link: after it the
// stream can no longer be trusted to be in step.
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <thread>

#include "io_utils/io_vxi11.h"
#include "onc_rpc.h"

namespace vlr::io {

namespace {

using namespace vlr::rpc;

std::mutex g_timing_mutex;
Vxi11Timing g_timing;

Vxi11Timing Timing() {
  std::lock_guard lock(g_timing_mutex);
  return g_timing;
}

// The most a read asks for and a write sends in one call, whatever the instrument allows.
constexpr std::size_t kMaxChunk = 1 << 20;
// Replies other than reads are a few words.
constexpr std::size_t kSmallReply = 1024;
// Space for a read reply's header words around its data.
constexpr std::size_t kReadReplyOverhead = 64;

int PollWait(const Deadline& deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left) + 1;
}

// What a call may tell the instrument it has: the time left, or without a deadline the largest
// value the protocol's unsigned milliseconds hold.
uint32_t MillisecondsLeft(const Deadline& deadline) {
  if (!deadline) return 0xFFFFFFFFu;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<uint32_t>(std::min<long long>(left, 0xFFFFFFFEll));
}

Deadline Later(const Deadline& deadline, std::chrono::milliseconds by) {
  if (!deadline) return std::nullopt;
  return *deadline + by;
}

// One TCP connection speaking ONC RPC, one call at a time.
class RpcChannel {
 public:
  RpcChannel() = default;
  RpcChannel(const RpcChannel&) = delete;
  RpcChannel& operator=(const RpcChannel&) = delete;
  ~RpcChannel() { Close(); }

  Status Connect(const std::string& host, int port, Deadline deadline) {
    Close();
    return ConnectTcp(host, port, deadline, &fd_);
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool open() const { return fd_ >= 0; }

  // Sends a call; `args` was begun with RecordWriter() and holds the arguments after the header
  // this writes in front of them. `tail` follows the arguments as they are, without a copy (the
  // data of a write); the caller has counted it into the arguments.
  Status Send(uint32_t program, uint32_t version, uint32_t procedure, const XdrWriter& args, uint32_t* xid,
              const std::vector<iovec>& tail = {}) {
    *xid = ++last_xid_;
    XdrWriter w = RecordWriter();
    BeginCall(w, *xid, program, version, procedure);
    const std::vector<uint8_t>& a = const_cast<XdrWriter&>(args).Bytes();
    std::vector<uint8_t>& head = w.Bytes();
    head.insert(head.end(), a.begin() + 4, a.end());
    std::size_t total = head.size();
    for (const iovec& v : tail) total += v.iov_len;
    const uint32_t mark = static_cast<uint32_t>(total - 4) | kLastFragment;
    head[0] = uint8_t(mark >> 24), head[1] = uint8_t(mark >> 16), head[2] = uint8_t(mark >> 8), head[3] = uint8_t(mark);
    std::vector<iovec> parts{{head.data(), head.size()}};
    parts.insert(parts.end(), tail.begin(), tail.end());
    std::size_t first = 0;
    while (first < parts.size()) {
      msghdr m{};
      m.msg_iov = parts.data() + first;
      m.msg_iovlen = std::min<std::size_t>(parts.size() - first, 1024);
      ssize_t n = ::sendmsg(fd_, &m, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {kErrConnectionLost, std::string("the instrument closed the connection: ") + std::strerror(errno)};
      // Past what went out, into the part that was cut.
      auto left = static_cast<std::size_t>(n);
      while (first < parts.size() && left >= parts[first].iov_len) left -= parts[first++].iov_len;
      if (first < parts.size()) {
        parts[first].iov_base = static_cast<uint8_t*>(parts[first].iov_base) + left;
        parts[first].iov_len -= left;
      }
    }
    return Status::Ok();
  }

  // The reply to call `xid`, its results left in `results` (a reader over `record_`). kErrTimeout
  // when it has not come by the deadline; the part that came stays for the next wait. `in_step`
  // tells that a whole reply to this call was read, even when it refuses the call.
  Status Receive(uint32_t xid, std::size_t max_reply, Deadline deadline, XdrReader* results, bool* in_step = nullptr) {
    if (in_step) *in_step = false;
    if (assembler_max_ != max_reply && !assembler_.Partial()) {
      assembler_ = RecordAssembler(max_reply);
      assembler_max_ = max_reply;
    }
    std::vector<std::vector<uint8_t>> records;
    uint8_t buffer[65536];
    while (records.empty()) {
      pollfd p{fd_, POLLIN, 0};
      int n = ::poll(&p, 1, PollWait(deadline));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {E_FAIL, std::string("waiting for a reply: ") + std::strerror(errno)};
      if (n == 0) return {kErrTimeout, "no reply"};
      ssize_t r = ::recv(fd_, buffer, sizeof buffer, 0);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (r <= 0) return {kErrConnectionLost, "the instrument closed the connection in the middle of a reply"};
      if (!assembler_.Add(buffer, static_cast<std::size_t>(r), records))
        return {kErrBadData, "the instrument's reply is longer than the " + std::to_string(max_reply) +
                                 " bytes the call can answer"};
    }
    if (records.size() > 1) return {kErrBadData, "the instrument sent a reply that no call asked for"};
    record_ = std::move(records.front());
    XdrReader r(record_.data(), record_.size());
    uint32_t got_xid = 0, type = 0, reply = 0;
    if (!r.U32(got_xid) || !r.U32(type) || !r.U32(reply)) return {kErrBadData, "the instrument's reply is cut short"};
    if (type != kMsgReply) return {kErrBadData, "the instrument sent a call instead of a reply"};
    if (got_xid != xid) return {kErrBadData, "the instrument's reply answers another call"};
    if (in_step) *in_step = true;
    if (reply == kReplyDenied) return {E_FAIL, "the instrument refused the call (RPC version or authentication)"};
    uint32_t accept = 0;
    if (reply != kReplyAccepted || !r.SkipAuth() || !r.U32(accept)) {
      if (in_step) *in_step = false;
      return {kErrBadData, "the instrument's reply is malformed"};
    }
    switch (accept) {
      case kSuccess: break;
      case kProgUnavail: return {E_FAIL, "the host has no VXI-11 service"};
      case kProgMismatch: return {E_FAIL, "the host serves another VXI-11 version"};
      case kProcUnavail: return {E_FAIL, "the instrument does not offer this operation"};
      case kGarbageArgs: return {E_FAIL, "the instrument could not read the call"};
      default: return {E_FAIL, "the instrument failed the call"};
    }
    *results = XdrReader(record_.data() + (record_.size() - r.Left()), r.Left());
    return Status::Ok();
  }

 private:
  int fd_ = -1;
  uint32_t last_xid_ = static_cast<uint32_t>(::getpid()) << 16;
  std::size_t assembler_max_ = 0;
  RecordAssembler assembler_{0};
  std::vector<uint8_t> record_;
};

// The state a link shares with its service-request poller, which may outlive the link for as
// long as a handler that let the link go is still returning.
struct LinkCore {
  std::mutex mutex;  // one call at a time on the channel
  RpcChannel channel;
  std::string host, address;
  int abort_port = 0;
  int32_t lid = 0;
  uint32_t max_receive = 0;
  std::string broken;  // why the link was closed; empty while usable

  Status Closed() const { return {kErrConnectionLost, "the link to " + address + " was closed: " + broken}; }

  void Break(const std::string& why) {
    broken = why;
    channel.Close();
  }

  // Asks the abort channel to end the call in progress.
  void Abort() {
    RpcChannel abort;
    const auto grace = Timing().grace;
    if (!abort.Connect(host, abort_port, Clock::now() + grace).ok()) return;
    XdrWriter args = RecordWriter();
    args.I32(lid);
    uint32_t xid = 0;
    XdrReader results(nullptr, 0);
    if (abort.Send(kAbortProgram, kVxiVersion, kDeviceAbort, args, &xid).ok())
      (void)abort.Receive(xid, kSmallReply, Clock::now() + grace, &results);
  }

  // One call and its reply. The instrument is told `deadline` as the call's own time-out; a
  // reply not in within the grace after it makes the link abort the call, and a link whose
  // reply does not come even then is closed.
  Status Exchange(uint32_t procedure, const XdrWriter& args, std::size_t max_reply, Deadline deadline,
                  XdrReader* results, const std::vector<iovec>& tail = {}) {
    if (!broken.empty()) return Closed();
    uint32_t xid = 0;
    Status s = channel.Send(kCoreProgram, kVxiVersion, procedure, args, &xid, tail);
    if (!s.ok()) {
      Break(s.message);
      return s;
    }
    const auto grace = Timing().grace;
    bool in_step = false;
    s = channel.Receive(xid, max_reply, Later(deadline, grace), results, &in_step);
    if (s.hr == kErrTimeout) {
      Abort();
      s = channel.Receive(xid, max_reply, Clock::now() + grace, results);
      if (s.ok()) return {kErrTimeout, "no reply; the call was aborted"};
      Break("the instrument did not answer a call even after it was aborted");
      return {kErrTimeout, "no reply, and the link was closed"};
    }
    if (!s.ok() && !in_step) Break(s.message);
    return s;
  }

  // The Device_Error that starts every result.
  Status DeviceError(XdrReader& results, const char* doing) {
    int32_t error = 0;
    if (!results.I32(error)) {
      Break("the instrument's reply is cut short");
      return {kErrBadData, "the instrument's reply to " + std::string(doing) + " is cut short"};
    }
    switch (error) {
      case kErrNone: return Status::Ok();
      case kErrIoTimeout: return {kErrTimeout, "no reply"};
      case kErrAbort: return {kErrTimeout, "the call was aborted"};
      case kErrLockedByAnother: return {kErrLocked, "the instrument is locked by another link"};
      case kErrInvalidLink: Break("the instrument no longer knows the link"); return Closed();
      default:
        return {E_FAIL, "the instrument answered " + std::string(doing) + " with VXI-11 error " +
                            std::to_string(error) + " (" + DeviceErrorText(error) + ")"};
    }
  }

  // Device_GenericParms calls answered by a Device_Error.
  Status Generic(uint32_t procedure, Deadline deadline, const char* doing) {
    XdrWriter args = RecordWriter();
    args.I32(lid);
    args.U32(kFlagWaitLock);
    args.U32(MillisecondsLeft(deadline));  // lock_timeout
    args.U32(MillisecondsLeft(deadline));  // io_timeout
    XdrReader results(nullptr, 0);
    Status s = Exchange(procedure, args, kSmallReply, deadline, &results);
    return s.ok() ? DeviceError(results, doing) : s;
  }

  Status ReadStb(uint8_t* stb, Deadline deadline) {
    XdrWriter args = RecordWriter();
    args.I32(lid);
    args.U32(kFlagWaitLock);
    args.U32(MillisecondsLeft(deadline));
    args.U32(MillisecondsLeft(deadline));
    XdrReader results(nullptr, 0);
    Status s = Exchange(kDeviceReadStb, args, kSmallReply, deadline, &results);
    if (s.ok()) s = DeviceError(results, "reading the status byte");
    uint32_t value = 0;
    if (s.ok() && (!results.U32(value) || value > 0xFF)) {
      Break("the status byte in the instrument's reply is malformed");
      return {kErrBadData, "the status byte in the instrument's reply is malformed"};
    }
    if (s.ok()) *stb = static_cast<uint8_t>(value);
    return s;
  }
};

struct Poller {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::function<void()> handler;
  std::optional<uint8_t> polled;  // a requesting status byte not yet read by the session
};

class Vxi11Link final : public Vxi11Transport {
 public:
  Vxi11Link() : core_(std::make_shared<LinkCore>()), poller_(std::make_shared<Poller>()) {}

  ~Vxi11Link() override {
    StopPolling();
    std::lock_guard lock(core_->mutex);
    if (core_->broken.empty()) {
      XdrWriter args = RecordWriter();
      args.I32(core_->lid);
      XdrReader results(nullptr, 0);
      (void)core_->Exchange(kDestroyLink, args, kSmallReply, Clock::now(), &results);
    }
    core_->channel.Close();
  }

  Status Open(const Resource& address, Deadline deadline) {
    LinkCore& c = *core_;
    c.host = address.host;
    c.address = address.Canonical();
    const int portmap = address.portmap_port ? address.portmap_port : kPortmapPort;
    RpcChannel pm;
    Status s = pm.Connect(c.host, portmap, deadline);
    if (!s.ok()) {
      if (s.hr == kErrConnectionRefused) s.message = "the host has no portmapper on port " + std::to_string(portmap);
      return s;
    }
    XdrWriter q = RecordWriter();
    q.U32(kCoreProgram), q.U32(kVxiVersion), q.U32(kProtocolTcp), q.U32(0);
    uint32_t xid = 0, port = 0;
    XdrReader results(nullptr, 0);
    s = pm.Send(kPortmapProgram, kPortmapVersion, kPmapGetPort, q, &xid);
    if (s.ok()) s = pm.Receive(xid, kSmallReply, deadline, &results);
    if (!s.ok()) return s;
    if (!results.U32(port) || port > 65535) return {kErrBadData, "the portmapper's answer is malformed"};
    if (port == 0) return {kErrNoDevice, "the host has no VXI-11 instrument server"};
    s = c.channel.Connect(c.host, static_cast<int>(port), deadline);
    if (!s.ok()) return s;

    XdrWriter link = RecordWriter();
    link.I32(static_cast<int32_t>(::getpid()));  // clientId, only for the instrument's records
    link.Bool(false);                            // lockDevice
    link.U32(0);                                 // lock_timeout
    link.String(address.lan_device);
    std::lock_guard lock(c.mutex);
    s = c.Exchange(kCreateLink, link, kSmallReply, deadline, &results);
    if (!s.ok()) return s;
    int32_t error = 0;
    uint32_t abort_port = 0;
    if (!results.I32(error)) return {kErrBadData, "the instrument's answer to the link is cut short"};
    if (error != kErrNone)
      return {kErrNoDevice, "the instrument has no device \"" + address.lan_device + "\" (VXI-11 error " +
                                std::to_string(error) + ", " + DeviceErrorText(error) + ")"};
    if (!results.I32(c.lid) || !results.U32(abort_port) || !results.U32(c.max_receive) || abort_port > 65535)
      return {kErrBadData, "the instrument's answer to the link is malformed"};
    c.abort_port = static_cast<int>(abort_port);
    return Status::Ok();
  }

  Status Write(const uint8_t* data, std::size_t count, bool end, Deadline deadline) override {
    return WriteSpans({{data, count}}, end, deadline);
  }

  Status WriteTerminated(const uint8_t* data, std::size_t count, uint8_t terminator, Deadline deadline) override {
    return WriteSpans({{data, count}, {&terminator, 1}}, true, deadline);
  }

  Status Read(uint8_t* buffer, std::size_t capacity, std::size_t* got, bool* end, Deadline deadline) override {
    *got = 0;
    *end = false;
    std::lock_guard lock(core_->mutex);
    const std::size_t request = std::min(capacity, kMaxChunk);
    for (;;) {
      XdrWriter args = RecordWriter();
      args.I32(core_->lid);
      args.U32(static_cast<uint32_t>(request));
      args.U32(MillisecondsLeft(deadline));  // io_timeout
      args.U32(MillisecondsLeft(deadline));  // lock_timeout
      args.U32(kFlagWaitLock);
      args.U32(0);  // termChar, unused: the session looks for its terminator itself
      XdrReader results(nullptr, 0);
      Status s = core_->Exchange(kDeviceRead, args, request + kReadReplyOverhead, deadline, &results);
      if (!s.ok()) return s;
      int32_t error = 0;
      uint32_t reason = 0;
      const uint8_t* data = nullptr;
      std::size_t count = 0;
      if (!results.I32(error) || !results.U32(reason) || !results.Opaque(data, count, request)) {
        core_->Break("the instrument's answer to a read is malformed");
        return {kErrBadData, "the instrument's answer to a read is malformed or longer than asked"};
      }
      std::memcpy(buffer, data, count);
      *got = count;
      *end = (reason & kReasonEnd) != 0;
      if (count > 0) return Status::Ok();  // what came before a time-out is still the reply's
      if (error != kErrNone) return ErrorOf(error);
      if (*end) return Status::Ok();
      if (deadline && Clock::now() >= *deadline) return {kErrTimeout, "no reply"};
    }
  }

  void DiscardInput() override {}

  Status Clear(Deadline deadline) override {
    std::lock_guard lock(core_->mutex);
    return core_->Generic(kDeviceClear, deadline, "a device clear");
  }

  bool MarksMessageEnd() const override { return true; }

  Status ReadStatusByte(uint8_t* status) override {
    {
      std::lock_guard lock(poller_->mutex);
      if (poller_->polled) {
        *status = *poller_->polled;
        poller_->polled.reset();
        return Status::Ok();
      }
    }
    std::lock_guard lock(core_->mutex);
    return core_->ReadStb(status, Clock::now() + std::chrono::seconds(5));
  }

  Status OnServiceRequest(std::function<void()> handler) override {
    if (!handler) {
      StopPolling();
      return Status::Ok();
    }
    {
      std::lock_guard lock(poller_->mutex);
      poller_->handler = std::move(handler);
      poller_->stop = false;
    }
    if (!thread_.joinable()) {
      thread_ = std::thread([core = core_, poller = poller_] { Poll(core, poller); });
    }
    return Status::Ok();
  }

  Status Trigger(Deadline deadline) override {
    std::lock_guard lock(core_->mutex);
    return core_->Generic(kDeviceTrigger, deadline, "a trigger");
  }
  Status Remote(Deadline deadline) override {
    std::lock_guard lock(core_->mutex);
    return core_->Generic(kDeviceRemote, deadline, "remote");
  }
  Status Local(Deadline deadline) override {
    std::lock_guard lock(core_->mutex);
    return core_->Generic(kDeviceLocal, deadline, "local");
  }

  Status Lock(uint32_t wait_ms) override {
    std::lock_guard lock(core_->mutex);
    XdrWriter args = RecordWriter();
    args.I32(core_->lid);
    args.U32(kFlagWaitLock);
    args.U32(wait_ms);
    XdrReader results(nullptr, 0);
    Status s = core_->Exchange(kDeviceLock, args, kSmallReply, Clock::now() + std::chrono::milliseconds(wait_ms), &results);
    return s.ok() ? core_->DeviceError(results, "a lock") : s;
  }

  Status Unlock() override {
    std::lock_guard lock(core_->mutex);
    XdrWriter args = RecordWriter();
    args.I32(core_->lid);
    XdrReader results(nullptr, 0);
    Status s = core_->Exchange(kDeviceUnlock, args, kSmallReply, Clock::now(), &results);
    return s.ok() ? core_->DeviceError(results, "an unlock") : s;
  }

  uint32_t MaxReceiveSize() const override { return core_->max_receive; }

 private:
  struct Span {
    const uint8_t* data;
    std::size_t count;
  };

  // One message in as many device_write calls as the instrument's receive size needs, the
  // caller's bytes sent from where they lie; END goes with the last part only.
  Status WriteSpans(std::initializer_list<Span> spans, bool end, Deadline deadline) {
    std::lock_guard lock(core_->mutex);
    std::size_t count = 0;
    for (const Span& s : spans) count += s.count;
    const std::size_t chunk = std::clamp<std::size_t>(core_->max_receive, 1024, kMaxChunk);
    static const uint8_t kZeros[4] = {};
    std::size_t done = 0;
    do {
      const std::size_t part = std::min(chunk, count - done);
      const bool last = done + part == count;
      XdrWriter args = RecordWriter();
      args.I32(core_->lid);
      args.U32(MillisecondsLeft(deadline));  // io_timeout
      args.U32(MillisecondsLeft(deadline));  // lock_timeout
      args.U32(kFlagWaitLock | (last && end ? kFlagEnd : 0));
      args.U32(static_cast<uint32_t>(part));  // the opaque data's length; the bytes follow
      std::vector<iovec> tail;
      std::size_t at = 0;  // position of the span in the message
      for (const Span& s : spans) {
        const std::size_t from = std::max(at, done), to = std::min(at + s.count, done + part);
        if (from < to) tail.push_back({const_cast<uint8_t*>(s.data + (from - at)), to - from});
        at += s.count;
      }
      if (part % 4) tail.push_back({const_cast<uint8_t*>(kZeros), 4 - part % 4});
      XdrReader results(nullptr, 0);
      Status s = core_->Exchange(kDeviceWrite, args, kSmallReply, deadline, &results, tail);
      if (s.ok()) s = core_->DeviceError(results, "a write");
      if (!s.ok()) return s;
      uint32_t taken = 0;
      if (!results.U32(taken) || taken > part) {
        core_->Break("the instrument's answer to a write is malformed");
        return {kErrBadData, "the instrument's answer to a write is malformed"};
      }
      if (taken == 0 && part > 0) return {E_FAIL, "the instrument took none of the bytes written"};
      done += taken;
    } while (done < count);
    return Status::Ok();
  }

  static Status ErrorOf(int32_t error) {
    switch (error) {
      case kErrIoTimeout: return {kErrTimeout, "no reply"};
      case kErrAbort: return {kErrTimeout, "the read was aborted"};
      case kErrLockedByAnother: return {kErrLocked, "the instrument is locked by another link"};
      default:
        return {E_FAIL, "the instrument answered a read with VXI-11 error " + std::to_string(error) + " (" +
                            DeviceErrorText(error) + ")"};
    }
  }

  // Polls the status byte; a byte with the request bit set is kept for the session and its
  // handler called, with no lock held so the handler may stop the polling or end the link.
  static void Poll(std::shared_ptr<LinkCore> core, std::shared_ptr<Poller> poller) {
    for (;;) {
      {
        std::unique_lock lock(poller->mutex);
        poller->wake.wait_for(lock, Timing().srq_poll, [&] { return poller->stop; });
        if (poller->stop) return;
        if (poller->polled) continue;  // the last request is still unread
      }
      uint8_t stb = 0;
      Status s;
      {
        std::lock_guard lock(core->mutex);
        if (!core->broken.empty()) return;
        s = core->ReadStb(&stb, Clock::now() + std::chrono::seconds(5));
      }
      if (!s.ok() || !(stb & 0x40)) continue;
      std::function<void()> handler;
      {
        std::lock_guard lock(poller->mutex);
        if (poller->stop) return;
        poller->polled = stb;
        handler = poller->handler;
      }
      if (handler) handler();
    }
  }

  void StopPolling() {
    {
      std::lock_guard lock(poller_->mutex);
      poller_->stop = true;
      poller_->handler = nullptr;
      poller_->polled.reset();
    }
    poller_->wake.notify_all();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();  // the handler let the link go; the thread ends once it returns
    else
      thread_.join();
  }

  std::shared_ptr<LinkCore> core_;
  std::shared_ptr<Poller> poller_;
  std::thread thread_;
};

}  // namespace

void SetVxi11TimingForTests(Vxi11Timing timing) {
  std::lock_guard lock(g_timing_mutex);
  g_timing = timing;
}

Status OpenVxi11(const Resource& address, Deadline deadline, std::unique_ptr<Vxi11Transport>* out) {
  auto link = std::make_unique<Vxi11Link>();
  Status s = link->Open(address, deadline);
  if (s.ok()) *out = std::move(link);
  return s;
}

}  // namespace vlr::io

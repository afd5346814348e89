// Sockets and serial lines: file descriptors waited on with poll().
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "io_utils/io_transport.h"

namespace vlr::io {

Deadline DeadlineAfter(uint32_t timeout_ms) {
  if (timeout_ms == 0) return std::nullopt;
  return Clock::now() + std::chrono::milliseconds(timeout_ms);
}

namespace {

// Milliseconds poll() may wait: -1 without limit, 0 once the deadline has passed.
int PollWait(const Deadline& deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left) + 1;
}

std::string ErrnoText(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

// How long input must stay quiet for a device clear to count as drained.
constexpr auto kQuiet = std::chrono::milliseconds(50);

class FdTransport : public Transport {
 public:
  FdTransport(int fd, bool socket) : fd_(fd), socket_(socket) {}
  ~FdTransport() override { ::close(fd_); }

  Status Write(const uint8_t* data, std::size_t count, bool end, Deadline deadline) override {
    iovec part{const_cast<uint8_t*>(data), count};
    return WriteParts(&part, 1, end, deadline);
  }

  Status WriteTerminated(const uint8_t* data, std::size_t count, uint8_t terminator, Deadline deadline) override {
    iovec parts[2] = {{const_cast<uint8_t*>(data), count}, {&terminator, 1}};
    return WriteParts(parts, 2, true, deadline);
  }

  Status Read(uint8_t* buffer, std::size_t capacity, std::size_t* got, bool* end, Deadline deadline) override {
    *got = 0;
    *end = false;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      int n = ::poll(&p, 1, PollWait(deadline));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return {E_FAIL, ErrnoText("waiting for input", errno)};
      if (n == 0) return {kErrTimeout, "no reply"};
      ssize_t r = ::read(fd_, buffer, capacity);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (r < 0 && errno != EIO && errno != ECONNRESET) return {E_FAIL, ErrnoText("reading", errno)};
      if (r <= 0) return {kErrConnectionLost, "the instrument closed the connection"};
      *got = static_cast<std::size_t>(r);
      return Status::Ok();
    }
  }

  void DiscardInput() override {
    if (!socket_) ::tcflush(fd_, TCIFLUSH);
    uint8_t scratch[4096];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
      if (::read(fd_, scratch, sizeof scratch) <= 0) return;
    }
  }

  // A stream has no clear message: drop what is queued and drain what is still coming until the
  // line stays quiet, so no reply from before the clear is read after it.
  Status Clear(Deadline deadline) override {
    if (!socket_) ::tcflush(fd_, TCIFLUSH);  // what we sent must still reach the instrument
    uint8_t scratch[4096];
    for (;;) {
      auto quietEnd = Clock::now() + kQuiet;
      Deadline wait = deadline && *deadline < quietEnd ? deadline : Deadline(quietEnd);
      pollfd p{fd_, POLLIN, 0};
      int n = ::poll(&p, 1, PollWait(wait));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Status::Ok();
      ssize_t r = ::read(fd_, scratch, sizeof scratch);
      if (r <= 0) return socket_ ? Status{kErrConnectionLost, "the instrument closed the connection"} : Status::Ok();
      if (deadline && Clock::now() >= *deadline) return {kErrTimeout, "the instrument kept sending during the clear"};
    }
  }

  bool MarksMessageEnd() const override { return false; }

  Status SetFlowControl(Handshake handshake) override {
    if (socket_) return Transport::SetFlowControl(handshake);
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return {E_FAIL, ErrnoText("reading the line settings", errno)};
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    if (handshake == Handshake::XonXoff) t.c_iflag |= IXON | IXOFF;
    if (handshake == Handshake::RtsCts) t.c_cflag |= CRTSCTS;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) return {E_FAIL, ErrnoText("setting the handshake", errno)};
    dsr_handshake_ = handshake == Handshake::DtrDsr;
    return Status::Ok();
  }

  Status SetModemLine(int line, bool raised) override {
    if (socket_) return Transport::SetModemLine(line, raised);
    int bit = line == kLineDtr ? TIOCM_DTR : TIOCM_RTS;
    // A pseudo-terminal has no modem lines; there is nothing to set.
    if (::ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &bit) != 0 && errno != ENOTTY && errno != EINVAL)
      return {E_FAIL, ErrnoText("setting a modem line", errno)};
    return Status::Ok();
  }

 private:
  Status WriteParts(iovec* parts, int n, bool end, const Deadline& deadline) {
    Status ready = WaitReadyToSend(deadline);
    if (!ready.ok()) return ready;
    // More of the message follows (its terminator): let the socket send both together.
    int flags = MSG_NOSIGNAL | (end ? 0 : MSG_MORE);
    if (socket_) SetSendTimeout(deadline);
    for (;;) {
      while (n > 0 && parts->iov_len == 0) ++parts, --n;
      if (n == 0) return Status::Ok();
      ssize_t w = -1;
      if (socket_) {
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<std::size_t>(n);
        w = ::sendmsg(fd_, &message, flags);
      } else {
        w = ::writev(fd_, parts, n);
      }
      if (w >= 0) {
        auto left = static_cast<std::size_t>(w);
        for (; left && n > 0; ++parts, --n) {
          if (left < parts->iov_len) {
            parts->iov_base = static_cast<uint8_t*>(parts->iov_base) + left;
            parts->iov_len -= left;
            break;
          }
          left -= parts->iov_len;
        }
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EPIPE || errno == ECONNRESET || errno == EIO)
        return {kErrConnectionLost, "the connection to the instrument was lost"};
      if (errno != EAGAIN) return {E_FAIL, ErrnoText("writing", errno)};
      if (socket_) return {kErrTimeout, "the instrument took no more data"};  // the send time-out ran out
      pollfd p{fd_, POLLOUT, 0};
      int ready_now = ::poll(&p, 1, PollWait(deadline));
      if (ready_now < 0 && errno == EINTR) continue;
      if (ready_now < 0) return {E_FAIL, ErrnoText("waiting to write", errno)};
      if (ready_now == 0) return {kErrTimeout, "the instrument took no more data"};
      if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return {kErrConnectionLost, "the connection to the instrument was lost"};
      if (dsr_handshake_) {
        Status again = WaitReadyToSend(deadline);
        if (!again.ok()) return again;
      }
    }
  }

  // A socket sends blocking, as a plain client would, bounded by its send time-out.
  void SetSendTimeout(const Deadline& deadline) {
    long long ms = 0;  // no limit
    if (deadline) {
      ms = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (ms < 1) ms = 1;
    }
    // Within a few per cent the time-out already set will do; a change costs a system call.
    bool unlimited = ms == 0 || send_timeout_ms_ == 0;
    if (ms == send_timeout_ms_ || (!unlimited && std::llabs(ms - send_timeout_ms_) <= std::max(10LL, ms / 20))) return;
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    send_timeout_ms_ = ms;
  }

  // DTR/DSR handshake, which termios lacks: the instrument holds DSR while it can take data.
  Status WaitReadyToSend(const Deadline& deadline) {
    if (!dsr_handshake_) return Status::Ok();
    for (;;) {
      int bits = 0;
      if (::ioctl(fd_, TIOCMGET, &bits) != 0) return Status::Ok();  // no modem lines (a pty)
      if (bits & TIOCM_DSR) return Status::Ok();
      if (deadline && Clock::now() >= *deadline) return {kErrTimeout, "the instrument never raised DSR"};
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  int fd_;
  bool socket_;
  bool dsr_handshake_ = false;
  long long send_timeout_ms_ = 0;
};

speed_t SpeedOf(int32_t baud) {
  struct Row {
    int32_t baud;
    speed_t speed;
  };
  static constexpr Row kRows[] = {{110, B110},     {300, B300},       {600, B600},       {1200, B1200},
                                  {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
                                  {38400, B38400}, {57600, B57600},   {115200, B115200}, {230400, B230400}};
  for (const Row& r : kRows)
    if (r.baud == baud) return r.speed;
  return B0;
}

}  // namespace

Status ConnectTcp(const std::string& host, int port, Deadline deadline, int* connected) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (gai != 0) return {kErrHostNotFound, "the host \"" + host + "\" is not known (" + ::gai_strerror(gai) + ")"};
  Status last{kErrConnectionRefused, "no address of \"" + host + "\" answered"};
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int n;
      while ((n = ::poll(&p, 1, PollWait(deadline))) < 0 && errno == EINTR) {
      }
      int err = 0;
      socklen_t len = sizeof err;
      if (n == 0) {
        ::close(fd);
        last = {kErrTimeout, "connecting took longer than the time-out"};
        continue;
      }
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      r = err == 0 ? 0 : -1;
      errno = err;
    }
    if (r != 0) {
      last = {errno == ECONNREFUSED ? kErrConnectionRefused : E_FAIL, ErrnoText("connecting", errno)};
      ::close(fd);
      continue;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // reads wait in poll(), sends block
    ::freeaddrinfo(found);
    *connected = fd;
    return Status::Ok();
  }
  ::freeaddrinfo(found);
  return last;
}

Status OpenSocket(const std::string& host, int port, Deadline deadline, std::unique_ptr<Transport>* out) {
  int fd = -1;
  Status s = ConnectTcp(host, port, deadline, &fd);
  if (s.ok()) *out = std::make_unique<FdTransport>(fd, true);
  return s;
}

bool ApplyLineSettings(const LineSettings& line, termios* t) {
  speed_t speed = SpeedOf(line.baud);
  if (speed == B0 || line.data_bits < 5 || line.data_bits > 8) return false;
  ::cfmakeraw(t);
  t->c_cflag |= CLOCAL | CREAD;
  t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CMSPAR | CRTSCTS);
  t->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t->c_cflag |= kSizes[line.data_bits - 5];
  if (line.stop_bits == 2) t->c_cflag |= CSTOPB;
  switch (line.parity) {
    case Parity::None: break;
    case Parity::Odd: t->c_cflag |= PARENB | PARODD; break;
    case Parity::Even: t->c_cflag |= PARENB; break;
    case Parity::Mark: t->c_cflag |= PARENB | PARODD | CMSPAR; break;
    case Parity::Space: t->c_cflag |= PARENB | CMSPAR; break;
  }
  if (line.handshake == Handshake::XonXoff) t->c_iflag |= IXON | IXOFF;
  if (line.handshake == Handshake::RtsCts) t->c_cflag |= CRTSCTS;
  t->c_cc[VMIN] = 1;
  t->c_cc[VTIME] = 0;
  ::cfsetispeed(t, speed);
  ::cfsetospeed(t, speed);
  return true;
}

Status OpenSerial(const std::string& path, const LineSettings& line, std::unique_ptr<Transport>* out) {
  termios t{};
  if (!ApplyLineSettings(line, &t))
    return {E_INVALIDARG, "this computer's serial ports cannot run at " + std::to_string(line.baud) + " baud"};
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {errno == ENOENT ? kErrNoDevice : E_FAIL, ErrnoText(("opening " + path).c_str(), errno)};
  termios current{};
  if (::tcgetattr(fd, &current) != 0) {
    int err = errno;
    ::close(fd);
    return {E_FAIL, ErrnoText((path + " is not a serial line").c_str(), err)};
  }
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    int err = errno;
    ::close(fd);
    return {E_FAIL, ErrnoText(("applying the line settings to " + path).c_str(), err)};
  }
  auto transport = std::make_unique<FdTransport>(fd, false);
  Status s = transport->SetFlowControl(line.handshake);
  if (!s.ok()) return s;
  transport->SetModemLine(Transport::kLineDtr, true);
  *out = std::move(transport);
  return Status::Ok();
}

}  // namespace vlr::io

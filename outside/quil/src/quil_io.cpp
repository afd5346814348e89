// The library's session functions over the GPIB driver it loads on the first open.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "quil32.h"
#include "quil32_io.h"
#include "quil_format.h"

namespace {

thread_local int32_t t_error = 0;
std::atomic<int32_t> g_error_base{0};

int32_t Record(int32_t rc) {
  t_error = rc;
  return rc;
}

// Driver commands, as the GPIB driver numbers them.
enum : uint32_t {
  kCmdClear = 0,
  kCmdTrigger = 1,
  kCmdXtrig = 2,
  kCmdReadStb = 3,
  kCmdSessType = 7,
  kCmdDevAddr = 8,
  kCmdLogicalUnit = 9,
  kCmdLocal = 10,
  kCmdRemote = 11,
  kCmdSetStb = 14,
  kCmdDriverVersion = 15,
  kCmdSendCmd = 0x20000,
  kCmdBusStatus = 0x20001,
  kCmdAtnCtl = 0x20002,
  kCmdRenCtl = 0x20003,
  kCmdPassCtl = 0x20004,
  kCmdPpoll = 0x20005,
  kCmdPpollConfig = 0x20006,
  kCmdLlo = 0x20008,
  kCmdBusAddr = 0x2000a,
  kCmdPpollResp = 0x2000b,
  kCmdGetT1Delay = 0x2000c,
  kCmdSetT1Delay = 0x2000d,
  kCmdPulseIfc = 0x2000f,
};

// The bus-status request that answers the board's primary address.
constexpr uint16_t kBusStatusAddress = 8;

struct Session {
  int32_t id = 0;
  int kind = QUIL_SESS_DEV;
  quil::GpibAddress address;
  uint32_t handle = 0;
  const InterfaceDriverOps* ops = nullptr;

  std::mutex mutex;  // the settings and buffers below
  int32_t timeout_ms = 10000;
  int32_t termchar = -1;
  bool lock_wait = true;
  uint32_t dma_flags = 0;
  std::string write_buffer;
  size_t write_size = 128;
  std::string read_buffer;
  uint32_t read_reason = 0;  // why the driver ended the read that filled read_buffer
  size_t read_size = 128;
  std::weak_ptr<Session> interface_session;  // opened by igetintfsess, closed with this one

  uint32_t Flags() const { return dma_flags | (lock_wait ? QUIL_FLAG_WAIT_LOCK : 0u); }
  uint32_t Timeout() const { return static_cast<uint32_t>(timeout_ms); }
};

std::mutex g_mutex;  // the driver and the session table
std::unique_ptr<quil::Driver> g_driver;
std::map<int32_t, std::shared_ptr<Session>> g_sessions;
int32_t g_next_id = 1;

std::shared_ptr<Session> Find(int32_t id) {
  std::lock_guard lock(g_mutex);
  auto it = g_sessions.find(id);
  return it == g_sessions.end() ? nullptr : it->second;
}

// The session or null with error 4 recorded.
std::shared_ptr<Session> Get(int32_t id) {
  auto s = Find(id);
  if (!s) Record(QUIL_ERR_INVALID_SESSION);
  return s;
}

int32_t Unsupported(int32_t id) { return Record(Find(id) ? QUIL_ERR_UNSUPPORTED : QUIL_ERR_INVALID_SESSION); }

int32_t Docmd(Session& s, uint32_t command, uint32_t count, void* data) {
  return s.ops->docmd(s.handle, s.Flags(), s.Timeout(), command, count, 0, data);
}

int32_t Command(int32_t id, uint32_t command, uint32_t count, void* data) {
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  std::lock_guard lock(s->mutex);
  return Record(Docmd(*s, command, count, data));
}

int32_t CommandI32(int32_t id, uint32_t command, int32_t value) {
  return Command(id, command, 0, &value);
}

int32_t CommandU16(int32_t id, uint32_t command, int32_t value) {
  uint16_t word = static_cast<uint16_t>(value);
  return Command(id, command, 0, &word);
}

template <typename T>
int32_t QueryI32(int32_t id, uint32_t command, T* out) {
  if (!out) return Record(QUIL_ERR_PARAMETER);
  int32_t value = 0;
  const int32_t rc = Command(id, command, 0, &value);
  if (rc == QUIL_OK) *out = static_cast<T>(value);
  return rc;
}

// "gpib<N>[,<primary>[,<secondary>]|,cmdr]"; false when the text is not an address.
bool ParseAddress(const char* text, quil::GpibAddress* a, int* kind) {
  std::string t;
  for (const char* p = text; *p; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p))) t += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  if (t.rfind("gpib", 0) != 0) return false;
  size_t i = 4;
  auto number = [&](int* out) {
    if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    int n = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && n < 1000) n = n * 10 + (t[i++] - '0');
    *out = n;
    return true;
  };
  a->board = 0;
  if (i < t.size() && t[i] != ',' && !number(&a->board)) return false;
  *kind = QUIL_SESS_INTF;
  a->primary = QUIL_PRIMARY_INTERFACE;
  a->secondary = QUIL_SECONDARY_NONE;
  if (i == t.size()) return true;
  if (t[i++] != ',') return false;
  if (t.compare(i, std::string::npos, "cmdr") == 0) {
    *kind = QUIL_SESS_CMDR;
    a->primary = QUIL_PRIMARY_COMMANDER;
    return true;
  }
  *kind = QUIL_SESS_DEV;
  if (!number(&a->primary) || a->primary > 30) return false;
  if (i == t.size()) return true;
  if (t[i++] != ',') return false;
  if (!number(&a->secondary) || a->secondary > 31) return false;
  return i == t.size();
}

const char* const kBoardNames[] = {"0", "1", "2", "3", "4"};

int32_t OpenSession(const char* address, int32_t* id) {
  *id = 0;
  if (!address) return QUIL_ERR_PARAMETER;
  quil::GpibAddress a;
  int kind = 0;
  if (!ParseAddress(address, &a, &kind)) return QUIL_ERR_PARAMETER;
  if (a.board < 0 || a.board > 4) return QUIL_ERR_NO_INTERFACE;
  std::lock_guard lock(g_mutex);
  if (!g_driver) {
    std::string why;
    g_driver = quil::Driver::Load("kestagpib32", "kestagpib_getentry", &why);
    if (!g_driver) return QUIL_ERR_NO_INTERFACE;
  }
  InterfaceInfo info{};
  info.logical_unit = a.board;
  std::snprintf(info.synname, sizeof info.synname, "gpib%d", a.board);
  std::snprintf(info.cardname, sizeof info.cardname, "%.31s", g_driver->info().drivername);
  info.intftype = QUIL_INTF_GPIB;
  info.hwarg[0] = kBoardNames[a.board];
  info.hwarg[1] = "1";  // system controller
  info.hwarg[2] = "1";  // assert REN
  uint32_t handle = 0;
  const int32_t rc = g_driver->ops().open(0, a.primary, a.secondary, 0, 0, 0, &info, &handle);
  if (rc != QUIL_OK) return rc;
  // Ids stay within a 16-bit Integer, the widest some callers keep them in.
  int32_t next = g_next_id;
  while (g_sessions.count(next)) next = next % 32767 + 1;
  g_next_id = next % 32767 + 1;
  auto s = std::make_shared<Session>();
  s->id = next;
  s->kind = kind;
  s->address = a;
  s->handle = handle;
  s->ops = &g_driver->ops();
  g_sessions[next] = s;
  *id = next;
  return QUIL_OK;
}

int32_t SendAll(Session& s, const char* data, size_t count, bool end) {
  uint32_t done = 0;
  return s.ops->write(s.handle, s.Flags() | (end ? QUIL_FLAG_END : 0u), s.Timeout(), data,
                      static_cast<uint32_t>(count), &done);
}

int32_t FlushWrite(Session& s, bool end) {
  if (s.write_buffer.empty()) return QUIL_OK;
  const int32_t rc = SendAll(s, s.write_buffer.data(), s.write_buffer.size(), end);
  s.write_buffer.clear();
  return rc;
}

int32_t DriverRead(Session& s, void* buf, uint32_t count, uint32_t* got, uint32_t* reason) {
  const uint32_t flags = s.Flags() | (s.termchar >= 0 ? QUIL_FLAG_TERMCHAR : 0u);
  return s.ops->read(s.handle, flags, s.Timeout(), s.termchar >= 0 ? s.termchar : 0, buf, count, got, reason);
}

void CloseLocked(std::shared_ptr<Session> s) {
  std::lock_guard lock(s->mutex);
  // Bytes still buffered are the caller's data: they go out before the session ends.
  FlushWrite(*s, true);
  s->ops->close(s->handle);
}

// Takes the session out of the table and closes it, with the interface session it opened.
int32_t CloseSession(int32_t id) {
  std::shared_ptr<Session> s, child;
  {
    std::lock_guard lock(g_mutex);
    auto it = g_sessions.find(id);
    if (it == g_sessions.end()) return QUIL_ERR_INVALID_SESSION;
    s = it->second;
    g_sessions.erase(it);
    // Only the very session it opened: the caller may have closed it and its number been reused.
    if (auto c = s->interface_session.lock()) {
      auto it_child = g_sessions.find(c->id);
      if (it_child != g_sessions.end() && it_child->second == c) {
        child = c;
        g_sessions.erase(it_child);
      }
    }
  }
  CloseLocked(s);
  if (child) CloseLocked(child);
  return QUIL_OK;
}

// One message from the session: the read buffer first, then the driver, up to END, the
// termination character or QUIL_SCAN_MAX bytes.
int32_t ReadMessage(Session& s, std::string* text) {
  text->swap(s.read_buffer);
  const uint32_t had = s.read_reason;
  s.read_buffer.clear();
  s.read_reason = 0;
  if (!text->empty() && (had & (QUIL_TERM_END | QUIL_TERM_CHR))) return QUIL_OK;
  char chunk[256];
  while (text->size() < QUIL_SCAN_MAX) {
    const uint32_t want = static_cast<uint32_t>(std::min<size_t>(sizeof chunk, QUIL_SCAN_MAX - text->size()));
    uint32_t got = 0, reason = 0;
    const int32_t rc = DriverRead(s, chunk, want, &got, &reason);
    text->append(chunk, got);
    if (rc != QUIL_OK) return rc;
    if (reason & (QUIL_TERM_END | QUIL_TERM_CHR)) break;
  }
  return QUIL_OK;
}

// The formatted calls are C entry points: nothing thrown inside may leave them.
int32_t Print(int32_t id, const char* format, quil::fmt::ArgSource& args) try {
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  std::string text;
  if (!format || !quil::fmt::Format(format, args, &text)) return Record(QUIL_ERR_PARAMETER);
  std::lock_guard lock(s->mutex);
  if (const int32_t rc = FlushWrite(*s, false)) return Record(rc);
  if (text.empty()) return Record(QUIL_OK);
  return Record(SendAll(*s, text.data(), text.size(), true));
} catch (...) {
  return Record(QUIL_ERR_RESOURCE);
}

int32_t StringPrint(char* target, size_t capacity, const char* format, quil::fmt::ArgSource& args) try {
  std::string text;
  if (!target || !capacity || !format || !quil::fmt::Format(format, args, &text)) return Record(QUIL_ERR_PARAMETER);
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
  return Record(QUIL_OK);
} catch (...) {
  return Record(QUIL_ERR_RESOURCE);
}

int32_t ScanSession(int32_t id, const char* format, quil::fmt::ArgSource& args) try {
  auto s = Get(id);
  if (!s) return -1;
  if (!format) return Record(QUIL_ERR_PARAMETER), -1;
  std::string text;
  {
    std::lock_guard lock(s->mutex);
    if (const int32_t rc = ReadMessage(*s, &text)) return Record(rc), -1;
  }
  const int n = quil::fmt::Scan(text.c_str(), format, args);
  Record(n < 0 ? QUIL_ERR_PARAMETER : QUIL_OK);
  return n;
} catch (...) {
  return Record(QUIL_ERR_RESOURCE), -1;
}

int32_t ScanString(const char* source, const char* format, quil::fmt::ArgSource& args) try {
  const int n = quil::fmt::Scan(source, format, args);
  Record(n < 0 ? QUIL_ERR_PARAMETER : QUIL_OK);
  return n;
} catch (...) {
  return Record(QUIL_ERR_RESOURCE), -1;
}

struct ErrorText {
  int32_t code;
  const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {QUIL_OK, "No error"},
    {QUIL_ERR_NO_INTERFACE, "No such interface"},
    {QUIL_ERR_INVALID_SESSION, "Invalid session"},
    {QUIL_ERR_PARAMETER, "Invalid parameter"},
    {QUIL_ERR_CONTROL, "Not controller in charge or not system controller"},
    {QUIL_ERR_UNSUPPORTED, "Operation not supported"},
    {QUIL_ERR_RESOURCE, "Out of resources"},
    {QUIL_ERR_BOARD, "Interface board missing or not usable"},
    {QUIL_ERR_LOCKED, "Locked by another session"},
    {QUIL_ERR_NOT_LOCKED, "Session does not hold the lock"},
    {QUIL_ERR_TIMEOUT, "Timeout occurred"},
    {QUIL_ERR_ADDRESSING, "Addressing error"},
    {QUIL_ERR_SYSTEM, "Operating system error"},
    {QUIL_ERR_BUS, "No listeners or bus error"},
    {QUIL_ERR_NOT_IMPLEMENTED, "Not implemented"},
};

void ReverseElements(void* buf, size_t size, size_t element) {
  auto* p = static_cast<unsigned char*>(buf);
  for (size_t at = 0; at + element <= size; at += element) std::reverse(p + at, p + at + element);
}

}  // namespace

extern "C" {

int32_t iopen(const char* address) {
  int32_t id = 0;
  Record(OpenSession(address, &id));
  return id;
}

int32_t iclose(int32_t id) { return Record(CloseSession(id)); }

int32_t iprintf(int32_t id, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  quil::fmt::VaSource args(ap);
  va_end(ap);
  return Print(id, format, args);
}

int32_t isprintf(char* target, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  quil::fmt::VaSource args(ap);
  va_end(ap);
  try {
    std::string text;
    if (!target || !format || !quil::fmt::Format(format, args, &text)) return Record(QUIL_ERR_PARAMETER);
    std::memcpy(target, text.c_str(), text.size() + 1);
    return Record(QUIL_OK);
  } catch (...) {
    return Record(QUIL_ERR_RESOURCE);
  }
}

int32_t iscanf(int32_t id, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  quil::fmt::VaSource args(ap);
  va_end(ap);
  return ScanSession(id, format, args);
}

int32_t isscanf(const char* source, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  quil::fmt::VaSource args(ap);
  va_end(ap);
  return ScanString(source, format, args);
}

int32_t iprintf_words(int32_t id, const char* format, const uint32_t* words, size_t count) {
  quil::fmt::WordSource args(words, count);
  return Print(id, format, args);
}

int32_t isprintf_words(char* target, size_t capacity, const char* format, const uint32_t* words, size_t count) {
  quil::fmt::WordSource args(words, count);
  return StringPrint(target, capacity, format, args);
}

int32_t iscanf_words(int32_t id, const char* format, const uint32_t* words, size_t count) {
  quil::fmt::WordSource args(words, count);
  return ScanSession(id, format, args);
}

int32_t isscanf_words(const char* source, const char* format, const uint32_t* words, size_t count) {
  quil::fmt::WordSource args(words, count);
  return ScanString(source, format, args);
}

int32_t ifwrite(int32_t id, const void* buf, uint32_t count, int32_t end, uint32_t* actual) {
  if (actual) *actual = 0;
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  if (!buf && count) return Record(QUIL_ERR_PARAMETER);
  std::lock_guard lock(s->mutex);
  s->write_buffer.append(static_cast<const char*>(buf), count);
  while (s->write_buffer.size() >= s->write_size && !(end && s->write_buffer.size() == s->write_size)) {
    const int32_t rc = SendAll(*s, s->write_buffer.data(), s->write_size, false);
    s->write_buffer.erase(0, s->write_size);
    if (rc != QUIL_OK) return s->write_buffer.clear(), Record(rc);
  }
  if (end)
    if (const int32_t rc = FlushWrite(*s, true)) return Record(rc);
  if (actual) *actual = count;
  return Record(QUIL_OK);
}

int32_t ifread(int32_t id, void* buf, uint32_t count, int32_t* reason, uint32_t* actual) {
  if (reason) *reason = 0;
  if (actual) *actual = 0;
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  if (!buf && count) return Record(QUIL_ERR_PARAMETER);
  std::lock_guard lock(s->mutex);
  auto* out = static_cast<char*>(buf);
  uint32_t done = 0, why = 0;
  int32_t rc = QUIL_OK;
  while (done < count && !why) {
    if (s->read_buffer.empty()) {
      std::string chunk(s->read_size, '\0');
      uint32_t got = 0, chunk_reason = 0;
      rc = DriverRead(*s, chunk.data(), static_cast<uint32_t>(chunk.size()), &got, &chunk_reason);
      s->read_buffer.assign(chunk.data(), got);
      s->read_reason = chunk_reason & (QUIL_TERM_END | QUIL_TERM_CHR);
      if (rc != QUIL_OK || got == 0) break;
    }
    size_t n = std::min<size_t>(count - done, s->read_buffer.size());
    if (s->termchar >= 0) {
      const size_t at = s->read_buffer.find(static_cast<char>(s->termchar));
      if (at != std::string::npos && at < n) n = at + 1, why |= QUIL_TERM_CHR;
    }
    std::memcpy(out + done, s->read_buffer.data(), n);
    done += static_cast<uint32_t>(n);
    s->read_buffer.erase(0, n);
    if (s->read_buffer.empty() && (s->read_reason & QUIL_TERM_END)) why |= QUIL_TERM_END;
    if (s->read_buffer.empty()) s->read_reason = 0;
  }
  if (done == count && count) why |= QUIL_TERM_MAXCNT;
  if (reason) *reason = static_cast<int32_t>(why);
  if (actual) *actual = done;
  return Record(rc);
}

int32_t iflush(int32_t id, int32_t mask) {
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  if (mask & ~(QUIL_BUF_READ | QUIL_BUF_WRITE | QUIL_BUF_DISCARD_READ | QUIL_BUF_DISCARD_WRITE))
    return Record(QUIL_ERR_PARAMETER);
  std::lock_guard lock(s->mutex);
  if (mask & (QUIL_BUF_READ | QUIL_BUF_DISCARD_READ)) {
    s->read_buffer.clear();
    s->read_reason = 0;
  }
  if (mask & QUIL_BUF_DISCARD_WRITE) s->write_buffer.clear();
  if (mask & QUIL_BUF_WRITE) return Record(FlushWrite(*s, false));
  return Record(QUIL_OK);
}

int32_t isetbuf(int32_t id, int32_t mask, int32_t size) {
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  if (size < 1 || !mask || (mask & ~(QUIL_BUF_READ | QUIL_BUF_WRITE))) return Record(QUIL_ERR_PARAMETER);
  std::lock_guard lock(s->mutex);
  if (mask & QUIL_BUF_WRITE) {
    if (const int32_t rc = FlushWrite(*s, false)) return Record(rc);
    s->write_size = static_cast<size_t>(size);
  }
  if (mask & QUIL_BUF_READ) s->read_size = static_cast<size_t>(size);
  return Record(QUIL_OK);
}

int32_t iwrite(int32_t id, const void* buf, uint32_t count, int32_t end, uint32_t* actual) {
  if (actual) *actual = 0;
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  std::lock_guard lock(s->mutex);
  uint32_t done = 0;
  const int32_t rc = s->ops->write(s->handle, s->Flags() | (end ? QUIL_FLAG_END : 0u), s->Timeout(), buf, count, &done);
  if (actual) *actual = done;
  return Record(rc);
}

int32_t iread(int32_t id, void* buf, uint32_t count, int32_t* reason, uint32_t* actual) {
  if (reason) *reason = 0;
  if (actual) *actual = 0;
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  std::lock_guard lock(s->mutex);
  uint32_t got = 0, why = 0;
  const int32_t rc = DriverRead(*s, buf, count, &got, &why);
  if (reason) *reason = static_cast<int32_t>(why);
  if (actual) *actual = got;
  return Record(rc);
}

int32_t itermchr(int32_t id, int32_t tchr) {
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  if (tchr < -1 || tchr > 255) return Record(QUIL_ERR_PARAMETER);
  std::lock_guard lock(s->mutex);
  s->termchar = tchr;
  return Record(QUIL_OK);
}

int32_t igettermchr(int32_t id, int32_t* tchr) {
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  if (!tchr) return Record(QUIL_ERR_PARAMETER);
  std::lock_guard lock(s->mutex);
  *tchr = s->termchar;
  return Record(QUIL_OK);
}

// No call of this library installs a handler, so there is nothing to wait for.
int32_t iwaithdlr(int32_t) { return Record(QUIL_ERR_UNSUPPORTED); }

int32_t ilock(int32_t id) {
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  return Record(s->ops->lock(s->handle, s->Flags(), s->Timeout()));
}

int32_t iunlock(int32_t id) {
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  return Record(s->ops->unlock(s->handle));
}

int32_t isetlockwait(int32_t id, int32_t wait) {
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  std::lock_guard lock(s->mutex);
  s->lock_wait = wait != 0;
  return Record(QUIL_OK);
}

int32_t igetlockwait(int32_t id, int32_t* wait) {
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  if (!wait) return Record(QUIL_ERR_PARAMETER);
  std::lock_guard lock(s->mutex);
  *wait = s->lock_wait ? 1 : 0;
  return Record(QUIL_OK);
}

int32_t itimeout(int32_t id, int32_t timeout_ms) {
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  if (timeout_ms < 0) return Record(QUIL_ERR_PARAMETER);
  std::lock_guard lock(s->mutex);
  s->timeout_ms = timeout_ms;
  return Record(QUIL_OK);
}

int32_t igettimeout(int32_t id, int32_t* timeout_ms) {
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  if (!timeout_ms) return Record(QUIL_ERR_PARAMETER);
  std::lock_guard lock(s->mutex);
  *timeout_ms = s->timeout_ms;
  return Record(QUIL_OK);
}

int32_t iclear(int32_t id) {
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  std::lock_guard lock(s->mutex);
  // A cleared device starts afresh: nothing buffered on either side survives.
  s->write_buffer.clear();
  s->read_buffer.clear();
  s->read_reason = 0;
  return Record(Docmd(*s, kCmdClear, 0, nullptr));
}

int32_t ihint(int32_t id, int32_t hint) {
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  std::lock_guard lock(s->mutex);
  switch (hint) {
    case QUIL_HINT_DONTCARE: s->dma_flags = 0; break;
    case QUIL_HINT_USEDMA: s->dma_flags = QUIL_FLAG_DMA_ON; break;
    case QUIL_HINT_USEPOLL:
    case QUIL_HINT_USEINTR: s->dma_flags = QUIL_FLAG_DMA_OFF; break;
    default: return Record(QUIL_ERR_PARAMETER);
  }
  return Record(QUIL_OK);
}

int32_t ilocal(int32_t id) { return Command(id, kCmdLocal, 0, nullptr); }

int32_t ireadstb(int32_t id, uint8_t* stb) {
  if (!stb) return Record(QUIL_ERR_PARAMETER);
  return Command(id, kCmdReadStb, 0, stb);
}

int32_t iremote(int32_t id) { return Command(id, kCmdRemote, 0, nullptr); }

int32_t isetstb(int32_t id, uint8_t stb) { return Command(id, kCmdSetStb, 0, &stb); }

int32_t itrigger(int32_t id) { return Command(id, kCmdTrigger, 0, nullptr); }

int32_t ixtrig(int32_t id, uint32_t which) { return CommandI32(id, kCmdXtrig, static_cast<int32_t>(which)); }

int32_t igetdevaddr(int32_t id, int32_t* primary, int32_t* secondary) {
  if (!primary || !secondary) return Record(QUIL_ERR_PARAMETER);
  int32_t both[2] = {0, 0};
  const int32_t rc = Command(id, kCmdDevAddr, 0, both);
  if (rc == QUIL_OK) *primary = both[0], *secondary = both[1];
  return rc;
}

int32_t igetintftype(int32_t id, int32_t* type) {
  if (!Get(id)) return QUIL_ERR_INVALID_SESSION;
  if (!type) return Record(QUIL_ERR_PARAMETER);
  *type = QUIL_INTF_GPIB;
  return Record(QUIL_OK);
}

int32_t igetsesstype(int32_t id, int32_t* type) { return QueryI32(id, kCmdSessType, type); }

int32_t igetintfsess(int32_t id) {
  auto s = Get(id);
  if (!s) return 0;
  if (s->kind == QUIL_SESS_INTF) return Record(QUIL_OK), id;
  {
    std::lock_guard lock(g_mutex);
    if (auto c = s->interface_session.lock()) {
      auto it = g_sessions.find(c->id);
      if (it != g_sessions.end() && it->second == c) return Record(QUIL_OK), c->id;
    }
  }
  char address[16];
  std::snprintf(address, sizeof address, "gpib%d", s->address.board);
  int32_t child = 0;
  if (const int32_t rc = OpenSession(address, &child)) return Record(rc), 0;
  std::lock_guard lock(g_mutex);
  s->interface_session = g_sessions[child];
  return Record(QUIL_OK), child;
}

int32_t igetlu(int32_t id, int32_t* lu) { return QueryI32(id, kCmdLogicalUnit, lu); }

int32_t igetluinfo(int32_t lu, QuilLuInfo* info) {
  if (!info) return Record(QUIL_ERR_PARAMETER);
  if (lu < 0 || lu > 4) return Record(QUIL_ERR_NO_INTERFACE);
  char address[16];
  std::snprintf(address, sizeof address, "gpib%d", lu);
  int32_t id = 0;
  if (const int32_t rc = OpenSession(address, &id)) return Record(rc);
  uint16_t word = kBusStatusAddress;
  int32_t rc = QUIL_OK;
  QuilLuInfo out{};
  {
    auto s = Find(id);
    std::lock_guard lock(s->mutex);
    rc = Docmd(*s, kCmdBusStatus, 0, &word);
    std::snprintf(out.cardname, sizeof out.cardname, "%.31s", g_driver->info().drivername);
  }
  CloseSession(id);
  if (rc != QUIL_OK) return Record(rc);
  out.logical_unit = lu;
  std::snprintf(out.symname, sizeof out.symname, "gpib%d", lu);
  out.intftype = QUIL_INTF_GPIB;
  out.location = lu;
  out.busaddr = static_cast<int16_t>(word);
  {
    std::lock_guard lock(g_mutex);
    for (const auto& [key, s] : g_sessions) out.sessions += s->address.board == lu;
  }
  std::snprintf(out.description, sizeof out.description, "GPIB interface %d", lu);
  *info = out;
  return Record(QUIL_OK);
}

int32_t iswap(void* buf, int32_t size, int32_t elemsize) {
  if (size < 0 || (size && !buf)) return Record(QUIL_ERR_PARAMETER);
  if (elemsize != 1 && elemsize != 2 && elemsize != 4 && elemsize != 8) return Record(QUIL_ERR_PARAMETER);
  if (size % elemsize) return Record(QUIL_ERR_PARAMETER);
  ReverseElements(buf, static_cast<size_t>(size), static_cast<size_t>(elemsize));
  return Record(QUIL_OK);
}

int32_t iversion(int32_t* version, int32_t* revision) {
  if (!version || !revision) return Record(QUIL_ERR_PARAMETER);
  *version = QUIL_VERSION;
  *revision = QUIL_REVISION;
  return Record(QUIL_OK);
}

int32_t igpibatnctl(int32_t id, int32_t state) { return CommandU16(id, kCmdAtnCtl, state); }
int32_t igpibbusaddr(int32_t id, int32_t address) { return CommandI32(id, kCmdBusAddr, address); }

int32_t igpibbusstatus(int32_t id, int32_t request, int32_t* result) {
  if (!result) return Record(QUIL_ERR_PARAMETER);
  uint16_t word = static_cast<uint16_t>(request);
  const int32_t rc = Command(id, kCmdBusStatus, 0, &word);
  if (rc == QUIL_OK) *result = static_cast<int16_t>(word);
  return rc;
}

int32_t igpibllo(int32_t id) { return Command(id, kCmdLlo, 0, nullptr); }
int32_t igpibpassctl(int32_t id, int32_t address) { return CommandI32(id, kCmdPassCtl, address); }
int32_t igpibppoll(int32_t id, int32_t* result) { return QueryI32(id, kCmdPpoll, result); }
int32_t igpibppollconfig(int32_t id, int32_t cval) { return CommandI32(id, kCmdPpollConfig, cval); }
int32_t igpibppollresp(int32_t id, int32_t sval) { return CommandI32(id, kCmdPpollResp, sval); }
int32_t igpibrenctl(int32_t id, int32_t ren) { return CommandU16(id, kCmdRenCtl, ren); }

int32_t igpibsendcmd(int32_t id, const char* buf, int32_t length) {
  if (length < 0 || (length && !buf)) return Record(QUIL_ERR_PARAMETER);
  return Command(id, kCmdSendCmd, static_cast<uint32_t>(length), const_cast<char*>(buf));
}

int32_t iserialbreak(int32_t id) { return Unsupported(id); }
int32_t iserialctrl(int32_t id, int32_t, uint32_t) { return Unsupported(id); }
int32_t iserialmclctrl(int32_t id, int32_t, int32_t) { return Unsupported(id); }
int32_t iserialmclstat(int32_t id, int32_t, int32_t*) { return Unsupported(id); }
int32_t iserialstat(int32_t id, int32_t, uint32_t*) { return Unsupported(id); }
int32_t ivxibusstatus(int32_t id, int32_t, uint32_t*) { return Unsupported(id); }
int32_t ivxitrigon(int32_t id, uint32_t) { return Unsupported(id); }
int32_t ivxitrigoff(int32_t id, uint32_t) { return Unsupported(id); }
int32_t ivxitrigroute(int32_t id, uint32_t, uint32_t) { return Unsupported(id); }
int32_t ivxigettrigroute(int32_t id, uint32_t, uint32_t*) { return Unsupported(id); }
int32_t ivxirminfo(int32_t id, int32_t, QuilVxiRmInfo*) { return Unsupported(id); }
int32_t ivxiservants(int32_t id, int32_t, int32_t*) { return Unsupported(id); }
int32_t ivxiwaitnormop(int32_t id) { return Unsupported(id); }
int32_t ivxiws(int32_t id, int32_t, uint32_t*, uint32_t*) { return Unsupported(id); }

void* imap(int32_t id, int32_t, int32_t, int32_t, void*) {
  Unsupported(id);
  return nullptr;
}
int32_t iunmap(int32_t id, void*, int32_t, int32_t, int32_t) { return Unsupported(id); }
int32_t imapinfo(int32_t id, int32_t, int32_t*, int32_t*) { return Unsupported(id); }
int32_t ibblockcopy(int32_t id, void*, void*, uint32_t) { return Unsupported(id); }
int32_t iwblockcopy(int32_t id, void*, void*, uint32_t, int32_t) { return Unsupported(id); }
int32_t ilblockcopy(int32_t id, void*, void*, uint32_t, int32_t) { return Unsupported(id); }
int32_t ibpushfifo(int32_t id, void*, void*, uint32_t) { return Unsupported(id); }
int32_t iwpushfifo(int32_t id, void*, void*, uint32_t, int32_t) { return Unsupported(id); }
int32_t ilpushfifo(int32_t id, void*, void*, uint32_t, int32_t) { return Unsupported(id); }
int32_t ibpopfifo(int32_t id, void*, void*, uint32_t) { return Unsupported(id); }
int32_t iwpopfifo(int32_t id, void*, void*, uint32_t, int32_t) { return Unsupported(id); }
int32_t ilpopfifo(int32_t id, void*, void*, uint32_t, int32_t) { return Unsupported(id); }

int32_t igeterrno(void) { return t_error; }

const char* igeterrstr(int32_t code) {
  for (const ErrorText& e : kErrorTexts)
    if (e.code == code) return e.text;
  return nullptr;
}

// Error handlers cannot be installed here, so the flag asks for nothing more. The code is
// recorded even for a session that is not open: it is the error the caller means to report.
int32_t icauseerr(int32_t id, int32_t code, int32_t) {
  Record(code);
  return id != 0 && !Find(id) ? QUIL_ERR_INVALID_SESSION : QUIL_OK;
}

int32_t igpiostat(int32_t id, int32_t, uint32_t*) { return Unsupported(id); }
int32_t igpioctrl(int32_t id, int32_t, uint32_t) { return Unsupported(id); }
int32_t igpiosetwidth(int32_t id, int32_t) { return Unsupported(id); }
int32_t igpiogetwidth(int32_t id, int32_t*) { return Unsupported(id); }

int32_t icmd(int32_t id, uint32_t command, int32_t count, int32_t unused, void* data) {
  // Every command the driver knows reads or writes its data block.
  if (!data || count < 0) return Record(QUIL_ERR_PARAMETER);
  auto s = Get(id);
  if (!s) return QUIL_ERR_INVALID_SESSION;
  std::lock_guard lock(s->mutex);
  return Record(s->ops->docmd(s->handle, s->Flags(), s->Timeout(), command, static_cast<uint32_t>(count),
                              static_cast<uint32_t>(unused), data));
}

int32_t isetubuf(int32_t id, int32_t, int32_t, char*) { return Unsupported(id); }

int32_t igetgatewaytype(int32_t id, int32_t* type) {
  if (!Get(id)) return QUIL_ERR_INVALID_SESSION;
  if (!type) return Record(QUIL_ERR_PARAMETER);
  *type = QUIL_INTF_NONE;  // boards are reached directly
  return Record(QUIL_OK);
}

int32_t _quilcleanup(void) {
  std::map<int32_t, std::shared_ptr<Session>> sessions;
  std::unique_ptr<quil::Driver> driver;
  {
    std::lock_guard lock(g_mutex);
    sessions.swap(g_sessions);
  }
  for (auto& [id, s] : sessions) CloseLocked(s);
  sessions.clear();
  {
    std::lock_guard lock(g_mutex);
    if (g_sessions.empty()) driver = std::move(g_driver);
  }
  return Record(QUIL_OK);
}

int32_t igpibgett1delay(int32_t id, int32_t* delay_ns) {
  if (!delay_ns) return Record(QUIL_ERR_PARAMETER);
  uint16_t word = 0;
  const int32_t rc = Command(id, kCmdGetT1Delay, 0, &word);
  if (rc == QUIL_OK) *delay_ns = word;
  return rc;
}

int32_t igpibsett1delay(int32_t id, int32_t delay_ns) {
  if (delay_ns < 0 || delay_ns > 0xFFFF) return Record(QUIL_ERR_PARAMETER);
  return CommandU16(id, kCmdSetT1Delay, delay_ns);
}

int32_t idrvrversion(int32_t id, int32_t* version, int32_t* revision) {
  if (!version || !revision) return Record(QUIL_ERR_PARAMETER);
  uint16_t words[2] = {0, 0};
  const int32_t rc = Command(id, kCmdDriverVersion, 0, words);
  if (rc == QUIL_OK) *version = words[0], *revision = words[1];
  return rc;
}

int32_t ilantimeout(int32_t id, int32_t) { return Unsupported(id); }
int32_t ilangettimeout(int32_t id, int32_t*) { return Unsupported(id); }
int32_t igpibpulseifc(int32_t id) { return Command(id, kCmdPulseIfc, 0, nullptr); }

int32_t igeterrbase(int32_t* base) {
  if (!base) return QUIL_ERR_PARAMETER;
  *base = g_error_base.load();
  return QUIL_OK;
}

int32_t iseterrbase(int32_t base) {
  g_error_base.store(base);
  return QUIL_OK;
}

void ibpoke(void*, uint8_t) { Record(QUIL_ERR_UNSUPPORTED); }
void iwpoke(void*, uint16_t) { Record(QUIL_ERR_UNSUPPORTED); }
void ilpoke(void*, uint32_t) { Record(QUIL_ERR_UNSUPPORTED); }
uint8_t ibpeek(void*) { return Record(QUIL_ERR_UNSUPPORTED), 0; }
uint16_t iwpeek(void*) { return Record(QUIL_ERR_UNSUPPORTED), 0; }
uint32_t ilpeek(void*) { return Record(QUIL_ERR_UNSUPPORTED), 0; }

uint32_t imapx(int32_t id, int32_t, int32_t, int32_t) { return Unsupported(id), 0; }
int32_t iunmapx(int32_t id, uint32_t, int32_t, int32_t, int32_t) { return Unsupported(id); }
int32_t ipeekx8(int32_t id, uint32_t, uint32_t, uint8_t*) { return Unsupported(id); }
int32_t ipeekx16(int32_t id, uint32_t, uint32_t, uint16_t*) { return Unsupported(id); }
int32_t ipeekx32(int32_t id, uint32_t, uint32_t, uint32_t*) { return Unsupported(id); }
int32_t ipokex8(int32_t id, uint32_t, uint32_t, uint8_t) { return Unsupported(id); }
int32_t ipokex16(int32_t id, uint32_t, uint32_t, uint16_t) { return Unsupported(id); }
int32_t ipokex32(int32_t id, uint32_t, uint32_t, uint32_t) { return Unsupported(id); }

int32_t iblockmovex(int32_t id, uint32_t src_handle, uintptr_t src_offset, int32_t src_width,
                    int32_t src_increment, uint32_t dest_handle, uintptr_t dest_offset,
                    int32_t dest_width, int32_t dest_increment, uint32_t count, int32_t swap) {
  if (!Get(id)) return QUIL_ERR_INVALID_SESSION;
  if (src_handle || dest_handle) return Record(QUIL_ERR_UNSUPPORTED);  // no space can be mapped
  if (src_width != dest_width || (src_width != 8 && src_width != 16 && src_width != 32))
    return Record(QUIL_ERR_PARAMETER);
  if (count && (!src_offset || !dest_offset)) return Record(QUIL_ERR_PARAMETER);
  const size_t bytes = static_cast<size_t>(src_width / 8);
  auto* src = reinterpret_cast<const unsigned char*>(src_offset);
  auto* dest = reinterpret_cast<unsigned char*>(dest_offset);
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char element[4];
    std::memcpy(element, src + static_cast<ptrdiff_t>(i) * src_increment * static_cast<ptrdiff_t>(bytes), bytes);
    if (swap) std::reverse(element, element + bytes);
    std::memcpy(dest + static_cast<ptrdiff_t>(i) * dest_increment * static_cast<ptrdiff_t>(bytes), element, bytes);
  }
  return Record(QUIL_OK);
}

#define QUIL_ORD(n, f) {n, #f, reinterpret_cast<void*>(&f)}

const QuilOrdinal* quil_ordinal(int ordinal) {
  static const QuilOrdinal kOrdinals[] = {
      QUIL_ORD(1, iopen), QUIL_ORD(2, iclose), QUIL_ORD(3, iprintf_words),
      QUIL_ORD(5, isprintf_words), QUIL_ORD(7, iscanf_words), QUIL_ORD(9, isscanf_words),
      QUIL_ORD(13, ifwrite), QUIL_ORD(14, ifread), QUIL_ORD(15, iflush), QUIL_ORD(16, isetbuf),
      QUIL_ORD(17, iwrite), QUIL_ORD(18, iread), QUIL_ORD(19, itermchr), QUIL_ORD(20, igettermchr),
      QUIL_ORD(28, iwaithdlr), QUIL_ORD(29, ilock), QUIL_ORD(30, iunlock), QUIL_ORD(31, isetlockwait),
      QUIL_ORD(32, igetlockwait), QUIL_ORD(33, itimeout), QUIL_ORD(34, igettimeout),
      QUIL_ORD(36, iclear), QUIL_ORD(37, ihint), QUIL_ORD(38, ilocal), QUIL_ORD(39, ireadstb),
      QUIL_ORD(40, iremote), QUIL_ORD(41, isetstb), QUIL_ORD(42, itrigger), QUIL_ORD(43, ixtrig),
      QUIL_ORD(45, igetdevaddr), QUIL_ORD(46, igetintftype), QUIL_ORD(47, igetsesstype),
      QUIL_ORD(48, igetintfsess), QUIL_ORD(49, igetlu), QUIL_ORD(51, igetluinfo),
      QUIL_ORD(54, iswap), QUIL_ORD(57, iversion), QUIL_ORD(58, igpibatnctl),
      QUIL_ORD(59, igpibbusaddr), QUIL_ORD(60, igpibbusstatus), QUIL_ORD(61, igpibllo),
      QUIL_ORD(62, igpibpassctl), QUIL_ORD(63, igpibppoll), QUIL_ORD(64, igpibppollconfig),
      QUIL_ORD(65, igpibppollresp), QUIL_ORD(66, igpibrenctl), QUIL_ORD(67, igpibsendcmd),
      QUIL_ORD(68, iserialbreak), QUIL_ORD(69, iserialctrl), QUIL_ORD(70, iserialmclctrl),
      QUIL_ORD(71, iserialmclstat), QUIL_ORD(72, iserialstat), QUIL_ORD(73, ivxibusstatus),
      QUIL_ORD(74, ivxitrigon), QUIL_ORD(75, ivxitrigoff), QUIL_ORD(76, ivxitrigroute),
      QUIL_ORD(77, ivxigettrigroute), QUIL_ORD(78, ivxirminfo), QUIL_ORD(79, ivxiservants),
      QUIL_ORD(80, ivxiwaitnormop), QUIL_ORD(81, ivxiws), QUIL_ORD(82, imap), QUIL_ORD(83, iunmap),
      QUIL_ORD(84, imapinfo), QUIL_ORD(85, ibblockcopy), QUIL_ORD(86, iwblockcopy),
      QUIL_ORD(87, ilblockcopy), QUIL_ORD(88, ibpushfifo), QUIL_ORD(89, iwpushfifo),
      QUIL_ORD(90, ilpushfifo), QUIL_ORD(91, ibpopfifo), QUIL_ORD(92, iwpopfifo),
      QUIL_ORD(93, ilpopfifo), QUIL_ORD(98, igeterrno), QUIL_ORD(99, igeterrstr),
      QUIL_ORD(100, icauseerr), QUIL_ORD(101, igpiostat), QUIL_ORD(102, igpioctrl),
      QUIL_ORD(103, igpiosetwidth), QUIL_ORD(104, igpiogetwidth), QUIL_ORD(105, icmd),
      QUIL_ORD(109, isetubuf), QUIL_ORD(110, igetgatewaytype), QUIL_ORD(111, _quilcleanup),
      QUIL_ORD(119, igpibgett1delay), QUIL_ORD(120, igpibsett1delay), QUIL_ORD(121, idrvrversion),
      QUIL_ORD(122, ilantimeout), QUIL_ORD(123, ilangettimeout), QUIL_ORD(125, igpibpulseifc),
      QUIL_ORD(126, igeterrbase), QUIL_ORD(127, iseterrbase), QUIL_ORD(128, ibpoke),
      QUIL_ORD(129, iwpoke), QUIL_ORD(130, ilpoke), QUIL_ORD(131, ibpeek), QUIL_ORD(132, iwpeek),
      QUIL_ORD(133, ilpeek), QUIL_ORD(136, imapx), QUIL_ORD(137, iunmapx), QUIL_ORD(139, ipeekx8),
      QUIL_ORD(140, ipeekx16), QUIL_ORD(141, ipeekx32), QUIL_ORD(142, ipokex8),
      QUIL_ORD(143, ipokex16), QUIL_ORD(144, ipokex32), QUIL_ORD(145, iblockmovex),
  };
  for (const QuilOrdinal& o : kOrdinals)
    if (o.ordinal == ordinal) return &o;
  return nullptr;
}

}  // extern "C"

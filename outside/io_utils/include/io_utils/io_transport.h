#pragma once
// The byte transports under a session: a raw SCPI socket, a serial line through termios, a
// usbtmc character device and a GPIB session of the I/O library. A session serialises its calls;
// a transport is used by one thread at a time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <termios.h>

#include "hresult.h"
#include "io_utils/io_resource.h"

namespace vlr::io {

// Results beyond the standard codes, as the platform numbers them.
inline constexpr HRESULT kErrTimeout = HRESULT_FROM_WIN32(ERROR_TIMEOUT);
inline constexpr HRESULT kErrConnectionLost = HRESULT_FROM_WIN32(1236);     // connection aborted
inline constexpr HRESULT kErrConnectionRefused = HRESULT_FROM_WIN32(1225);  // connection refused
inline constexpr HRESULT kErrHostNotFound = HRESULT_FROM_WIN32(11001);
inline constexpr HRESULT kErrNoDevice = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
inline constexpr HRESULT kErrBadData = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
inline constexpr HRESULT kErrNotOpen = HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);

struct Status {
  HRESULT hr = S_OK;
  std::string message;  // what went wrong, for the error information
  bool ok() const { return SUCCEEDED(hr); }
  static Status Ok() { return {}; }
};

using Clock = std::chrono::steady_clock;
// No value: wait without limit.
using Deadline = std::optional<Clock::time_point>;
Deadline DeadlineAfter(uint32_t timeout_ms);

class Transport {
 public:
  virtual ~Transport() = default;
  // Writes every byte; `end` marks the end of a message where the bus can (GPIB END, USB EOM).
  virtual Status Write(const uint8_t* data, std::size_t count, bool end, Deadline deadline) = 0;
  // A message and its terminator, which ends it; a transport that can hand both to the system in
  // one call does so.
  virtual Status WriteTerminated(const uint8_t* data, std::size_t count, uint8_t terminator, Deadline deadline) {
    Status s = Write(data, count, false, deadline);
    return s.ok() ? Write(&terminator, 1, true, deadline) : s;
  }
  // Reads at least one byte (up to capacity). *end tells that the bus marked the end of a message.
  // kErrTimeout when nothing came before the deadline.
  virtual Status Read(uint8_t* buffer, std::size_t capacity, std::size_t* got, bool* end, Deadline deadline) = 0;
  // Drops whatever input has arrived, without waiting.
  virtual void DiscardInput() = 0;
  // Device clear.
  virtual Status Clear(Deadline deadline) = 0;
  // Whether a reply without a terminator can end at a message mark (GPIB, USB) or only at a pause.
  virtual bool MarksMessageEnd() const = 0;
  // The instrument's status byte after a service request (GPIB, USB); E_NOTIMPL elsewhere.
  virtual Status ReadStatusByte(uint8_t* status) {
    (void)status;
    return {E_NOTIMPL, "this interface has no status byte"};
  }
  // Service requests: the handler runs on the transport's own thread; an empty one removes it.
  // The handler may remove itself, or destroy the transport, from inside its own call.
  virtual Status OnServiceRequest(std::function<void()> handler) {
    (void)handler;
    return {E_NOINTERFACE, "this interface has no service requests"};
  }
  // Serial lines only: the flow control, and the DTR (kLineDtr) and RTS (kLineRts) lines.
  static constexpr int kLineDtr = 0, kLineRts = 1;
  virtual Status SetFlowControl(Handshake handshake) {
    (void)handshake;
    return {E_NOINTERFACE, "not a serial line"};
  }
  virtual Status SetModemLine(int line, bool raised) {
    (void)line, (void)raised;
    return {E_NOINTERFACE, "not a serial line"};
  }
};

// A connected TCP socket to host:port (IPv4 or IPv6, names resolved by the system), blocking,
// with TCP_NODELAY; the caller closes it.
Status ConnectTcp(const std::string& host, int port, Deadline deadline, int* connected);
// Connects to host:port (IPv4 or IPv6, names resolved by the system).
Status OpenSocket(const std::string& host, int port, Deadline deadline, std::unique_ptr<Transport>* out);
// Puts the line settings into a raw termios: speed, character size, parity, stop bits and the
// flow control termios has (XON/XOFF, RTS/CTS). False for a speed this system lacks.
bool ApplyLineSettings(const LineSettings& line, termios* t);
// Opens a serial device (a tty or the slave of a pseudo-terminal) with the line settings.
Status OpenSerial(const std::string& path, const LineSettings& line, std::unique_ptr<Transport>* out);
// Finds the usbtmc device with the address's ids and serial number and opens it.
Status OpenUsbtmc(const Resource& address, std::unique_ptr<Transport>* out);
// Opens a GPIB instrument through the I/O library's GPIB driver.
Status OpenGpib(const Resource& address, std::unique_ptr<Transport>* out);
// The listeners on the GPIB boards for which `wanted` (board number) answers true, as canonical
// resource strings in board and address order. A board that does not exist or fails, or a
// driver that cannot be loaded, lists nothing.
std::vector<std::string> FindGpibListeners(const std::function<bool(int board)>& wanted);

// A usbtmc device found through sysfs.
struct UsbtmcDevice {
  std::string node;  // /dev/usbtmcN
  uint16_t vendor = 0, product = 0;
  std::string serial_number;
  int interface_number = 0;
};
// Every usbtmc device under `sysfs_class` (normally /sys/class/usbmisc), device nodes under `dev`.
std::vector<UsbtmcDevice> ListUsbtmc(const std::string& sysfs_class, const std::string& dev);
// Every usbtmc device of the system (or of the folders the test seam below names).
std::vector<UsbtmcDevice> ListUsbtmc();

// An open usbtmc device file: the kernel driver's character device, or a test's stand-in.
// Each call answers as read(2), write(2) and ioctl(2) on the device do, -1 with errno set.
class UsbtmcFile {
 public:
  virtual ~UsbtmcFile() = default;
  virtual long Read(void* buffer, std::size_t count) = 0;
  virtual long Write(const void* data, std::size_t count) = 0;
  // USBTMC_IOCTL_CLEAR, USBTMC_IOCTL_SET_TIMEOUT (__u32 ms), USBTMC488_IOCTL_READ_STB (__u8).
  virtual int Ioctl(unsigned long request, void* arg) = 0;
  // poll(2) reports `ServiceRequestEvents()` on this descriptor while a service request is
  // pending; reading the status byte ends it.
  virtual int PollDescriptor() const = 0;
  virtual short ServiceRequestEvents() const = 0;
};

// Where usbtmc devices are looked for and how their files are opened. Tests point it at a
// sysfs tree of their own and a stand-in device; nothing else changes it.
struct UsbtmcSystem {
  std::string sysfs_class = "/sys/class/usbmisc";
  std::string dev = "/dev";
  // Opens a device node; null with errno set on failure. Empty: the character device itself.
  std::function<std::unique_ptr<UsbtmcFile>(const std::string& node)> open;
};
// Replaces the system's places; a default-made UsbtmcSystem restores them.
void SetUsbtmcSystemForTests(UsbtmcSystem system);

}  // namespace vlr::io

#pragma once
// LAN instruments by VXI-11 ("TCPIP0::host::inst0::INSTR"): ONC RPC over TCP to the host's
// core channel, found through its portmapper. Besides the transport's calls a link offers the
// device operations VXI-11 has and a raw socket lacks: trigger, remote and local, lock and
// unlock. Service requests are polled through the status byte.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "io_utils/io_transport.h"

namespace vlr::io {

class Vxi11Transport : public Transport {
 public:
  virtual Status Trigger(Deadline deadline) = 0;
  virtual Status Remote(Deadline deadline) = 0;
  virtual Status Local(Deadline deadline) = 0;
  // Waits up to `wait_ms` for another link's lock to go; kErrLocked when it stays.
  virtual Status Lock(uint32_t wait_ms) = 0;
  virtual Status Unlock() = 0;
  // What the instrument said at the link's creation.
  virtual uint32_t MaxReceiveSize() const = 0;
};

// Results of a link's device operations beyond the transport's.
inline constexpr HRESULT kErrLocked = HRESULT_FROM_WIN32(33);  // lock violation

// Creates a link to the address's device (lan_device, "inst0" unless named). The portmapper is
// asked on the address's port, else 111.
Status OpenVxi11(const Resource& address, Deadline deadline, std::unique_ptr<Vxi11Transport>* out);

// How long a link waits past a call's own time-out before it aborts the call, and how often it
// polls the status byte while service requests are watched. Tests shorten them.
struct Vxi11Timing {
  std::chrono::milliseconds grace{1000};
  std::chrono::milliseconds srq_poll{100};
};
void SetVxi11TimingForTests(Vxi11Timing timing);

}  // namespace vlr::io

#pragma once
// Simulated instruments served over VXI-11 on loopback: per instrument a portmapper (TCP and
// UDP, on 111 when that port can be had, else where asked or on a free port), a core channel
// and an abort channel, in one thread driven by poll(). Calls on a connection are answered in
// order; a read waits for the instrument's reply, a lock for another link's lock, each until its
// time-out, and the abort channel ends a waiting read.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instrument_sim/scpi_device.h"
#include "onc_rpc.h"
#include "sim_server.h"

namespace vlr::isim {

class Vxi11Server {
 public:
  // The portmapper port an instrument asks for by default: 111 if it can be bound, else a free one.
  static constexpr int kPreferStandardPort = -1;

  Vxi11Server() = default;
  ~Vxi11Server();
  Vxi11Server(const Vxi11Server&) = delete;
  Vxi11Server& operator=(const Vxi11Server&) = delete;

  // Each instrument's `port` is its portmapper's: kPreferStandardPort, 0 (a free one) or a
  // number. The resource strings, one per instrument ("TCPIP0::127.0.0.1::inst0::INSTR" on
  // 111, else "TCPIP0::127.0.0.1:PORT::inst0::INSTR"), or an error.
  bool Open(std::vector<ServedInstrument> instruments, std::vector<std::string>& resources, std::string& error);
  // Serves until `stopFd` becomes readable.
  void Run(int stopFd);

  // An instrument that does not honour a read's own time-out: a read waits for data or an abort.
  void HoldReadsPastTimeout(bool on) { hold_reads_ = on; }

  // The largest write the core channel takes in one call.
  static constexpr uint32_t kMaxReceive = 1 << 20;

 private:
  enum class Channel { Portmap, Core, Abort };
  using Clock = std::chrono::steady_clock;

  struct Waiting {
    uint32_t xid = 0;
    uint32_t procedure = 0;
    int32_t lid = 0;
    Clock::time_point until;       // the call's own time-out
    Clock::time_point lock_until;  // how long it may wait for another link's lock
    uint32_t flags = 0;
    uint32_t request = 0;           // device_read
    std::vector<uint8_t> data;      // device_write
  };
  struct Connection {
    int fd = -1;
    Channel channel = Channel::Core;
    std::size_t instrument = 0;
    vlr::rpc::RecordAssembler input{kMaxReceive + 4096};
    std::deque<std::vector<uint8_t>> calls;  // received, not yet answered
    std::optional<Waiting> waiting;
    std::string output;
    bool closing = false;
  };
  struct Instrument {
    ServedInstrument served;
    int portmap_fd = -1, portmap_udp = -1, core_fd = -1, abort_fd = -1;
    int portmap_port = 0, core_port = 0, abort_port = 0;
    std::string reply;  // the part of a reply message not read yet
    bool reply_end = false;
    std::optional<int32_t> lock_owner;
    bool requesting = false;
  };
  struct Link {
    std::size_t instrument = 0;
    int connection_fd = -1;
    bool aborted = false;
  };

  void Accept(int listen_fd, Channel channel, std::size_t instrument);
  void Receive(Connection& c);
  void AnswerUdp(Instrument& inst);
  // Serves the calls of `c` in order until one has to wait.
  void Serve(Connection& c);
  // Answers `call` into `reply`; false when the call waits.
  bool Dispatch(Connection& c, const std::vector<uint8_t>& call, vlr::rpc::XdrWriter& reply);
  void Portmap(Instrument& inst, uint32_t procedure, vlr::rpc::XdrReader& args, uint32_t xid,
               vlr::rpc::XdrWriter& reply);
  // Tries a waiting call again; true with `reply` written when it is done.
  bool Resume(Connection& c, vlr::rpc::XdrWriter& reply);
  bool Core(Connection& c, Waiting& call, vlr::rpc::XdrReader& args, vlr::rpc::XdrWriter& reply);
  bool TryRead(Instrument& inst, Waiting& call, vlr::rpc::XdrWriter& reply);
  bool Write(Connection& c, const Waiting& call, const uint8_t* data, std::size_t count, vlr::rpc::XdrWriter& reply);
  void Send(Connection& c, vlr::rpc::XdrWriter& reply);
  void Drop(std::size_t index);
  bool LockedByAnother(const Instrument& inst, int32_t lid) const;

  std::vector<Instrument> instruments_;
  std::vector<Connection> connections_;
  std::map<int32_t, Link> links_;
  int32_t next_lid_ = 1;
  std::atomic<bool> hold_reads_{false};
};

}  // namespace vlr::isim

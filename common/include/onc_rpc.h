#pragma once
// ONC RPC over TCP as LAN instruments speak it: XDR encoding, call and reply headers, record
// marking, and the program, procedure and error numbers of the portmapper and of the VXI-11
// core and abort channels. Used by the I/O utilities' client and by the simulated instruments'
// server, so both read every length against what the record still holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vlr::rpc {

inline constexpr uint32_t kPortmapProgram = 100000, kPortmapVersion = 2;
inline constexpr uint32_t kPmapNull = 0, kPmapSet = 1, kPmapUnset = 2, kPmapGetPort = 3, kPmapDump = 4;
inline constexpr uint32_t kProtocolTcp = 6, kProtocolUdp = 17;
inline constexpr uint16_t kPortmapPort = 111;

inline constexpr uint32_t kCoreProgram = 0x0607AF, kAbortProgram = 0x0607B0, kVxiVersion = 1;
enum CoreProc : uint32_t {
  kCreateLink = 10,
  kDeviceWrite = 11,
  kDeviceRead = 12,
  kDeviceReadStb = 13,
  kDeviceTrigger = 14,
  kDeviceClear = 15,
  kDeviceRemote = 16,
  kDeviceLocal = 17,
  kDeviceLock = 18,
  kDeviceUnlock = 19,
  kDeviceEnableSrq = 20,
  kDeviceDoCmd = 22,
  kDestroyLink = 23,
  kCreateIntrChan = 25,
  kDestroyIntrChan = 26,
};
inline constexpr uint32_t kDeviceAbort = 1;

// Device_Flags and the reasons a read ended.
inline constexpr uint32_t kFlagWaitLock = 0x01, kFlagEnd = 0x08, kFlagTermChrSet = 0x80;
inline constexpr uint32_t kReasonRequestCount = 1, kReasonTermChr = 2, kReasonEnd = 4;

// Device_ErrorCode values.
enum DeviceError : int32_t {
  kErrNone = 0,
  kErrSyntax = 1,
  kErrNotAccessible = 3,
  kErrInvalidLink = 4,
  kErrParameter = 5,
  kErrNoChannel = 6,
  kErrNotSupported = 8,
  kErrOutOfResources = 9,
  kErrLockedByAnother = 11,
  kErrNoLockHeld = 12,
  kErrIoTimeout = 15,
  kErrIo = 17,
  kErrInvalidAddress = 21,
  kErrAbort = 23,
  kErrChannelEstablished = 29,
};

// The message texts of the device errors, for reports.
inline const char* DeviceErrorText(int32_t code) {
  switch (code) {
    case kErrNone: return "no error";
    case kErrSyntax: return "syntax error";
    case kErrNotAccessible: return "device not accessible";
    case kErrInvalidLink: return "invalid link identifier";
    case kErrParameter: return "parameter error";
    case kErrNoChannel: return "channel not established";
    case kErrNotSupported: return "operation not supported";
    case kErrOutOfResources: return "out of resources";
    case kErrLockedByAnother: return "device locked by another link";
    case kErrNoLockHeld: return "no lock held by this link";
    case kErrIoTimeout: return "I/O timeout";
    case kErrIo: return "I/O error";
    case kErrInvalidAddress: return "invalid address";
    case kErrAbort: return "abort";
    case kErrChannelEstablished: return "channel already established";
  }
  return "unknown device error";
}

inline constexpr uint32_t kMsgCall = 0, kMsgReply = 1;
inline constexpr uint32_t kReplyAccepted = 0, kReplyDenied = 1;
enum AcceptStat : uint32_t {
  kSuccess = 0,
  kProgUnavail = 1,
  kProgMismatch = 2,
  kProcUnavail = 3,
  kGarbageArgs = 4,
  kSystemErr = 5,
};
inline constexpr uint32_t kLastFragment = 0x80000000u;

class XdrWriter {
 public:
  void U32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    bytes_.insert(bytes_.end(), b, b + 4);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Bool(bool v) { U32(v ? 1 : 0); }
  // Variable-length opaque data and strings: the length, the bytes, zeros to a multiple of four.
  void Opaque(const void* data, std::size_t count) {
    U32(static_cast<uint32_t>(count));
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + count);
    bytes_.insert(bytes_.end(), (4 - count % 4) % 4, 0);
  }
  void String(std::string_view s) { Opaque(s.data(), s.size()); }
  std::vector<uint8_t>& Bytes() { return bytes_; }
  std::size_t Size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads XDR items from a record; every read checks what is left, and a failed one leaves the
// reader failed for good.
class XdrReader {
 public:
  XdrReader(const uint8_t* data, std::size_t count) : at_(data), left_(count) {}
  bool U32(uint32_t& v) {
    if (!ok_ || left_ < 4) return ok_ = false;
    v = uint32_t(at_[0]) << 24 | uint32_t(at_[1]) << 16 | uint32_t(at_[2]) << 8 | uint32_t(at_[3]);
    at_ += 4;
    left_ -= 4;
    return true;
  }
  bool I32(int32_t& v) {
    uint32_t u = 0;
    if (!U32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
  }
  bool Bool(bool& v) {
    uint32_t u = 0;
    if (!U32(u) || u > 1) return ok_ = false;
    v = u == 1;
    return true;
  }
  // Opaque data of at most `max` bytes, as a view into the record.
  bool Opaque(const uint8_t*& data, std::size_t& count, std::size_t max) {
    uint32_t n = 0;
    if (!U32(n) || n > max) return ok_ = false;
    const std::size_t padded = (std::size_t(n) + 3) / 4 * 4;
    if (padded > left_) return ok_ = false;
    data = at_;
    count = n;
    at_ += padded;
    left_ -= padded;
    return true;
  }
  bool String(std::string& s, std::size_t max) {
    const uint8_t* data = nullptr;
    std::size_t count = 0;
    if (!Opaque(data, count, max)) return false;
    s.assign(reinterpret_cast<const char*>(data), count);
    return true;
  }
  // Opaque authentication data (at most 400 bytes), skipped.
  bool SkipAuth() {
    uint32_t flavor = 0;
    const uint8_t* data = nullptr;
    std::size_t count = 0;
    return U32(flavor) && Opaque(data, count, 400);
  }
  bool ok() const { return ok_; }
  std::size_t Left() const { return left_; }

 private:
  const uint8_t* at_;
  std::size_t left_;
  bool ok_ = true;
};

// A call's header with no credentials; the arguments follow.
inline void BeginCall(XdrWriter& w, uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure) {
  w.U32(xid);
  w.U32(kMsgCall);
  w.U32(2);
  w.U32(program);
  w.U32(version);
  w.U32(procedure);
  w.U32(0), w.U32(0);  // AUTH_NONE credentials
  w.U32(0), w.U32(0);  // and verifier
}

// An accepted reply's header; the results follow when `stat` is kSuccess.
inline void BeginReply(XdrWriter& w, uint32_t xid, uint32_t stat) {
  w.U32(xid);
  w.U32(kMsgReply);
  w.U32(kReplyAccepted);
  w.U32(0), w.U32(0);  // verifier
  w.U32(stat);
}

// The record mark of a message sent as one fragment, for the four bytes reserved in front.
inline void MarkRecord(std::vector<uint8_t>& record) {
  const uint32_t n = static_cast<uint32_t>(record.size() - 4) | kLastFragment;
  record[0] = uint8_t(n >> 24), record[1] = uint8_t(n >> 16), record[2] = uint8_t(n >> 8), record[3] = uint8_t(n);
}

// A writer whose first four bytes are kept for the record mark.
inline XdrWriter RecordWriter() {
  XdrWriter w;
  w.U32(0);
  return w;
}

// Gathers the fragments of records as they arrive on a stream. A fragment or record longer than
// `max_record` is refused, so a peer cannot make the other side hold more than that.
class RecordAssembler {
 public:
  explicit RecordAssembler(std::size_t max_record) : max_(max_record) {}
  // Adds bytes; complete records are appended to `records`. False when the stream is malformed.
  bool Add(const uint8_t* data, std::size_t count, std::vector<std::vector<uint8_t>>& records) {
    for (;;) {
      if (header_got_ < 4) {
        if (count == 0) return true;
        const std::size_t take = std::min<std::size_t>(4 - header_got_, count);
        std::memcpy(header_ + header_got_, data, take);
        header_got_ += take, data += take, count -= take;
        if (header_got_ < 4) return true;
        const uint32_t mark = uint32_t(header_[0]) << 24 | uint32_t(header_[1]) << 16 | uint32_t(header_[2]) << 8 |
                              uint32_t(header_[3]);
        last_ = (mark & kLastFragment) != 0;
        fragment_left_ = mark & ~kLastFragment;
        if (fragment_left_ > max_ || record_.size() + fragment_left_ > max_) return false;
        record_.reserve(record_.size() + fragment_left_);
      }
      const std::size_t take = std::min<std::size_t>(fragment_left_, count);
      record_.insert(record_.end(), data, data + take);
      fragment_left_ -= static_cast<uint32_t>(take), data += take, count -= take;
      if (fragment_left_ != 0) return true;
      header_got_ = 0;
      if (last_) {
        records.push_back(std::move(record_));
        record_.clear();
      }
    }
  }
  // A record is partly in.
  bool Partial() const { return header_got_ > 0 || !record_.empty(); }

 private:
  std::size_t max_;
  uint8_t header_[4] = {};
  std::size_t header_got_ = 0;
  uint32_t fragment_left_ = 0;
  bool last_ = false;
  std::vector<uint8_t> record_;
};

}  // namespace vlr::rpc

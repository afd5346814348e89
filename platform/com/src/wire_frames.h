#pragma once
// The byte form of calls on a server's private channel (see local_server.h): a frame is its
// length (u32) and its body; numbers in the host's byte order, both ends being this runtime on
// one machine. Readers check every length against what is left before they allocate.
#include <QByteArray>
#include <QDBusObjectPath>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "variant.h"

namespace vlr::com::wire {

// No object model array comes near this; a claim beyond it is refused before anything is allocated.
inline constexpr int64_t kMaxArrayElements = int64_t(1) << 24;
// The largest frame either end takes: the largest array allowed, of 8-byte numbers, and room.
inline constexpr uint32_t kMaxFrame = uint32_t(kMaxArrayElements * 8 + (1 << 20));
// How deep VARIANTs may hold arrays of VARIANTs.
inline constexpr int kMaxDepth = 32;

// What each side does with object references: the server exports its objects and resolves paths
// to them, the client wraps paths in proxies and sends its proxies' paths back.
struct ObjectSide {
  virtual HRESULT put(IUnknown* object, QDBusObjectPath& path) = 0;
  virtual HRESULT get(const QDBusObjectPath& path, IDispatch** object, QString& why) = 0;

 protected:
  ~ObjectSide() = default;
};

enum class Kind : uint8_t {
  Hello = 1,          // s token
  Reply = 2,          // the call's results
  Error = 3,          // u8 Fault, s message
  GetIDsOfNames = 10, // t object, u lcid, u count, s names...
  Invoke = 11,        // t object, i dispid, u lcid, q flags, u count, args..., u count, i named...
};

enum class Fault : uint8_t { InvalidArgs = 1, UnknownObject = 2, UnknownMethod = 3, AccessDenied = 4, Failed = 5 };

// Every frame starts with u32 length, u8 kind, u32 serial.
inline constexpr size_t kHeaderSize = 9;

class FrameWriter {
 public:
  // Starts a frame: its length is filled in by done().
  FrameWriter(Kind kind, uint32_t serial);
  // A part of a frame, to be appended to one (append) when it is whole.
  FrameWriter() = default;
  void append(const FrameWriter& part) { b_.append(part.b_); }
  bool empty() const { return b_.isEmpty(); }
  void u8(uint8_t x) { raw(&x, 1); }
  void u16(uint16_t x) { raw(&x, 2); }
  void u32(uint32_t x) { raw(&x, 4); }
  void i32(int32_t x) { raw(&x, 4); }
  void u64(uint64_t x) { raw(&x, 8); }
  void raw(const void* p, size_t n) { b_.append(static_cast<const char*>(p), qsizetype(n)); }
  void str(const QString& s);
  void str(const char16_t* s, uint32_t units);
  // The frame, with its length; the writer is spent.
  QByteArray done();

 private:
  QByteArray b_;
  bool framed_ = false;
};

class FrameReader {
 public:
  FrameReader(const char* data, size_t size) : p_(data), left_(size) {}
  bool u8(uint8_t& x) { return raw(&x, 1); }
  bool u16(uint16_t& x) { return raw(&x, 2); }
  bool u32(uint32_t& x) { return raw(&x, 4); }
  bool i32(int32_t& x) { return raw(&x, 4); }
  bool u64(uint64_t& x) { return raw(&x, 8); }
  bool raw(void* out, size_t n) {
    if (n > left_) return false;
    std::memcpy(out, p_, n);
    p_ += n;
    left_ -= n;
    return true;
  }
  // n bytes in place, or nullptr when fewer are left.
  const char* take(size_t n) {
    if (n > left_) return nullptr;
    const char* at = p_;
    p_ += n;
    left_ -= n;
    return at;
  }
  bool str(QString& out);
  size_t left() const { return left_; }

 private:
  const char* p_;
  size_t left_;
};

// A whole frame's kind and serial, and a reader of what follows them (the frame holds its header).
inline Kind kind_of(const QByteArray& frame) { return Kind(uint8_t(frame[4])); }
inline uint32_t serial_of(const QByteArray& frame) {
  uint32_t serial = 0;
  std::memcpy(&serial, frame.constData() + 5, 4);
  return serial;
}
inline FrameReader body_of(const QByteArray& frame) {
  return FrameReader(frame.constData() + kHeaderSize, size_t(frame.size()) - kHeaderSize);
}

// One dimension of an array read from a peer: count must be whole, the elements so far (total,
// multiplied by count here) within kMaxArrayElements, and the last index a LONG. False with why.
bool take_bound(int64_t lower, int64_t count, int64_t& total, QString& why);

// A VARIANT: u16 vartype, then its value. Scalars are their bytes as they lie in a VARIANT,
// VT_BSTR is s (u32 count of UTF-16 units, then the units), VT_DISPATCH/VT_UNKNOWN the object's
// path as s ("" for none), VT_EMPTY/VT_NULL nothing. VT_ARRAY|t: u8 dimensions, then per
// dimension, first dimension first, i32 lower bound and i32 count, then the elements with the
// first dimension varying fastest: fixed-size numbers as their bytes, VT_BOOL as i16 each, VT_BSTR
// as s each, VT_VARIANT as a VARIANT each. A reference travels as the value it refers to.
HRESULT put_variant(FrameWriter& w, const VARIANT& v, ObjectSide& side);
// An argument: as put_variant, but VT_BYREF|t keeps its mark (u16 VT_BYREF|t, then the value of
// t; VT_BYREF|VT_VARIANT is followed by the referenced VARIANT).
HRESULT put_argument(FrameWriter& w, const VARIANT& v, ObjectSide& side);
// Reads a VARIANT into out (cleared first); false with why for anything malformed.
bool get_variant(FrameReader& r, VARIANT& out, ObjectSide& side, QString& why, int depth = 0);
// Reads the value of a VARIANT whose type was read already.
bool get_value(FrameReader& r, VARTYPE vt, VARIANT& out, ObjectSide& side, QString& why, int depth = 0);
// How many bytes a value of type vt takes in a VARIANT (what a VT_BYREF|vt points to); 0 for a
// type that is not carried.
size_t value_size(VARTYPE vt);

}  // namespace vlr::com::wire

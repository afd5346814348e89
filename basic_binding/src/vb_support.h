#pragma once
// What the exports share: widening a Basic Integer, Integer temporaries written back, the
// binding's message boxes and raised errors, ANSI copies of strings, Variant shapes.
#include <cstdint>
#include <string>

#include "bstr.h"
#include "safearray.h"
#include "variant.h"

namespace vbquil {

// Only the low 16 bits of an Integer word count.
inline int32_t Widen(int32_t word) { return static_cast<int16_t>(word); }

// A 32-bit temporary for an &I argument, stored back as the caller's Integer when it goes.
class IntTemp {
 public:
  explicit IntTemp(int16_t* caller) : caller_(caller), value_(caller ? *caller : 0) {}
  ~IntTemp() {
    if (caller_) *caller_ = static_cast<int16_t>(value_);
  }
  IntTemp(const IntTemp&) = delete;
  IntTemp& operator=(const IntTemp&) = delete;
  int32_t* get() { return &value_; }

 private:
  int16_t* caller_;
  int32_t value_;
};

// A byte temporary for an &B argument: the byte comes back sign-extended.
class ByteTemp {
 public:
  explicit ByteTemp(int16_t* caller) : caller_(caller), value_(caller ? static_cast<uint8_t>(*caller) : 0) {}
  ~ByteTemp() {
    if (caller_) *caller_ = static_cast<int8_t>(value_);
  }
  ByteTemp(const ByteTemp&) = delete;
  ByteTemp& operator=(const ByteTemp&) = delete;
  uint8_t* get() { return &value_; }

 private:
  int16_t* caller_;
  uint8_t value_;
};

// A task-modal message box of no window, or a plain one.
void Box(const std::string& text, const char* caption, bool plain = false);
// Records code as the library's current error on the session, as the binding reports its own
// failures.
void Raise(int32_t session, int32_t code);

// An ANSI copy of a BSTR in a zeroed block of at least `size` bytes (the string's length in
// bytes plus one when 0), NUL-terminated. ok tells whether the conversion went through.
struct AnsiCopy {
  std::string bytes;  // the whole block
  size_t length = 0;  // bytes the conversion produced
  bool ok = true;
};
AnsiCopy ToAnsi(BSTR s, size_t size = 0);
// Converts count ANSI bytes into the string's own memory; the string keeps its length, so
// only as many characters as it holds are stored, and a NUL follows a shorter text. False
// when the conversion failed.
bool AnsiIntoString(BSTR s, const char* bytes, size_t count);

// The caller's byte capacity of a counted ANSI text (SysAllocStringByteLen's length).
inline size_t TextCapacity(const char* text) {
  return text ? SysStringByteLen(reinterpret_cast<BSTR>(const_cast<char*>(text))) : 0;
}

// Scalar types and their value sizes; 0 for any other type.
size_t ScalarSize(VARTYPE vt);
// Elements of an array in all its dimensions.
size_t ElementCount(SAFEARRAY* psa);

// The words of an argument block as a 32-bit caller lays them out; addresses take two words
// on this build. Words past the block are dropped and `overflow` is set.
class WordBlock {
 public:
  static constexpr size_t kWords = 37;
  bool Add(uint32_t word);
  bool AddWide(uint64_t value);
  bool AddPointer(const void* p) { return AddWide(reinterpret_cast<uintptr_t>(p)); }
  bool Fits(size_t words) const { return used_ + words <= kWords; }
  const uint32_t* data() const { return words_; }
  size_t used() const { return used_; }

 private:
  uint32_t words_[kWords] = {};
  size_t used_ = 0;
};

// A locked array's data for the length of a call.
class ArrayAccess {
 public:
  explicit ArrayAccess(SAFEARRAY* psa) : psa_(psa) {
    if (psa_ && FAILED(SafeArrayAccessData(psa_, &data_))) data_ = nullptr;
    if (!data_) psa_ = nullptr;
  }
  ~ArrayAccess() {
    if (psa_) SafeArrayUnaccessData(psa_);
  }
  ArrayAccess(const ArrayAccess&) = delete;
  ArrayAccess& operator=(const ArrayAccess&) = delete;
  ArrayAccess(ArrayAccess&& o) noexcept : psa_(o.psa_), data_(o.data_) { o.psa_ = nullptr; }
  void* data() const { return data_; }
  size_t bytes() const { return psa_ ? ElementCount(psa_) * SafeArrayGetElemsize(psa_) : 0; }

 private:
  SAFEARRAY* psa_;
  void* data_ = nullptr;
};

}  // namespace vbquil

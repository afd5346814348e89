#pragma once
// The formatter and scanner behind the library's formatted I/O, reading their values from any
// argument source (a va_list, or a block of 32-bit words).
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace quil::fmt {

class ArgSource {
 public:
  virtual ~ArgSource() = default;
  virtual int32_t Int() = 0;       // int, short, char, float-sized: one word
  virtual int64_t LongLong() = 0;  // two words
  virtual double Double() = 0;     // two words
  virtual void* Pointer() = 0;     // two words on this build
};

// A va_list taken over (va_copy-ed) for the source's lifetime.
class VaSource final : public ArgSource {
 public:
  explicit VaSource(va_list ap) { va_copy(ap_, ap); }
  ~VaSource() override { va_end(ap_); }
  int32_t Int() override { return va_arg(ap_, int); }
  int64_t LongLong() override { return va_arg(ap_, long long); }
  double Double() override { return va_arg(ap_, double); }
  void* Pointer() override { return va_arg(ap_, void*); }

 private:
  va_list ap_;
};

// 32-bit words one after the other; reading past the end gives zeros.
class WordSource final : public ArgSource {
 public:
  WordSource(const uint32_t* words, size_t count) : words_(words), count_(count) {}
  int32_t Int() override { return static_cast<int32_t>(Next()); }
  int64_t LongLong() override {
    const uint64_t low = Next();
    return static_cast<int64_t>(low | (static_cast<uint64_t>(Next()) << 32));
  }
  double Double() override {
    const int64_t bits = LongLong();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  void* Pointer() override { return reinterpret_cast<void*>(static_cast<uintptr_t>(LongLong())); }

 private:
  uint32_t Next() { return next_ < count_ && words_ ? words_[next_++] : 0u; }
  const uint32_t* words_;
  size_t count_;
  size_t next_ = 0;
};

// Appends the formatted text to out; false for a conversion it does not know.
bool Format(const char* format, ArgSource& args, std::string* out);
// Scans input against format into the destinations args gives; answers the number of values
// assigned (an array counts once), -1 for a conversion it does not know.
int Scan(const char* input, const char* format, ArgSource& args);

}  // namespace quil::fmt

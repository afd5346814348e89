// The library's formatted printing and scanning, as the Basic binding drives them, with any
// format: numbers come from the input, and every address a conversion asks for is a scratch
// buffer large enough for the largest array or field the formatter accepts.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "quil_format.h"

namespace {

constexpr size_t kScratch = (size_t{1} << 20) * 8 + 4096;  // the largest array: 1,048,576 doubles

// Values read from the fuzzer's bytes; addresses are always the scratch buffer.
class FuzzSource final : public quil::fmt::ArgSource {
 public:
  FuzzSource(const uint8_t* data, size_t size, char* scratch) : data_(data), size_(size), scratch_(scratch) {}
  int32_t Int() override { return static_cast<int32_t>(Take(4)); }
  int64_t LongLong() override { return static_cast<int64_t>(Take(8)); }
  double Double() override {
    const uint64_t bits = Take(8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  void* Pointer() override { return scratch_; }

 private:
  uint64_t Take(size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n && next_ < size_; ++i) v |= static_cast<uint64_t>(data_[next_++]) << (8 * i);
    return v;
  }
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
  char* scratch_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // format NUL values NUL input: the parts as the binding would hand them over.
  const char* begin = reinterpret_cast<const char*>(data);
  const char* end = begin + size;
  const char* format_end = static_cast<const char*>(std::memchr(begin, 0, size));
  if (!format_end) return 0;
  const std::string format(begin, format_end);
  const char* values = format_end + 1;
  const char* values_end = static_cast<const char*>(std::memchr(values, 0, static_cast<size_t>(end - values)));
  if (!values_end) values_end = end;
  const std::string input(values_end < end ? values_end + 1 : end, end);

  // Printing only reads from its addresses: a zero-filled buffer reads as empty strings.
  static std::vector<char> reading(kScratch, 0);
  FuzzSource print_args(reinterpret_cast<const uint8_t*>(values), static_cast<size_t>(values_end - values),
                        reading.data());
  std::string out;
  (void)quil::fmt::Format(format.c_str(), print_args, &out);

  // Scanning writes: its own buffer, large enough for the largest field or array.
  static std::vector<char> writing(kScratch + 2 * (size_t{1} << 20), 0);
  FuzzSource scan_args(reinterpret_cast<const uint8_t*>(values), static_cast<size_t>(values_end - values),
                       writing.data());
  (void)quil::fmt::Scan(input.c_str(), format.c_str(), scan_args);
  return 0;
}

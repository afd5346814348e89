// Formatted printing and scanning for the library's formatted I/O. Conversions follow C's
// printf and scanf; "%,<n>" adds arrays of n values separated by commas. A long is 32 bits, as
// the library's callers count it.
#include "quil_format.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace quil::fmt {
namespace {

// Widths, precisions and array counts beyond this, and output beyond kMaxOutput, are refused:
// they come from the caller's format or arguments and would otherwise size allocations.
constexpr int kMaxField = 1 << 20;
constexpr size_t kMaxOutput = size_t{16} << 20;

enum class Len { kNone, kHH, kH, kL, kLL };

struct Spec {
  std::string flags;
  bool array = false;
  int count = 0;
  int width = -1;
  int precision = -1;
  Len len = Len::kNone;
  char conv = 0;
};

bool IsIntConv(char c) { return std::strchr("diuoxX", c) != nullptr; }
bool IsFloatConv(char c) { return std::strchr("eEfFgGaA", c) != nullptr; }

// Saturates just past kMaxField, so that a longer number is still seen as too large.
int ReadNumber(const char*& p) {
  int n = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    if (n <= kMaxField) n = std::min(n * 10 + (*p - '0'), kMaxField + 1);
    ++p;
  }
  return n;
}

Len ReadLen(const char*& p) {
  if (p[0] == 'h' && p[1] == 'h') return p += 2, Len::kHH;
  if (p[0] == 'h') return ++p, Len::kH;
  if (p[0] == 'l' && p[1] == 'l') return p += 2, Len::kLL;
  if (p[0] == 'l') return ++p, Len::kL;
  return Len::kNone;
}

// False when the text would take the output past kMaxOutput.
template <typename... T>
bool Append(std::string* out, const std::string& spec, T... value) {
  char small[128];
  const int n = std::snprintf(small, sizeof small, spec.c_str(), value...);
  if (n < 0) return true;
  if (out->size() + static_cast<size_t>(n) > kMaxOutput) return false;
  if (static_cast<size_t>(n) < sizeof small) {
    out->append(small, static_cast<size_t>(n));
    return true;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec.c_str(), value...);
  out->append(big.data(), static_cast<size_t>(n));
  return true;
}

std::string CSpec(const Spec& s, const char* length) {
  std::string c = "%" + s.flags;
  if (s.width >= 0) c += std::to_string(s.width);
  if (s.precision >= 0) c += "." + std::to_string(s.precision);
  return c + length + s.conv;
}

int64_t Narrow(int64_t v, Len len) {
  switch (len) {
    case Len::kHH: return static_cast<int8_t>(v);
    case Len::kH: return static_cast<int16_t>(v);
    case Len::kLL: return v;
    default: return static_cast<int32_t>(v);
  }
}

uint64_t NarrowUnsigned(int64_t v, Len len) {
  switch (len) {
    case Len::kHH: return static_cast<uint8_t>(v);
    case Len::kH: return static_cast<uint16_t>(v);
    case Len::kLL: return static_cast<uint64_t>(v);
    default: return static_cast<uint32_t>(v);
  }
}

bool AppendInt(std::string* out, const Spec& s, int64_t v) {
  if (s.conv == 'd' || s.conv == 'i') return Append(out, CSpec(s, "ll"), static_cast<long long>(Narrow(v, s.len)));
  return Append(out, CSpec(s, "ll"), static_cast<unsigned long long>(NarrowUnsigned(v, s.len)));
}

// One element of an array: its size follows the length modifier.
int64_t ArrayInt(const void* base, int i, Len len) {
  const char* p = static_cast<const char*>(base);
  switch (len) {
    case Len::kHH: return reinterpret_cast<const int8_t*>(p)[i];
    case Len::kH: {
      int16_t v;
      std::memcpy(&v, p + 2 * i, 2);
      return v;
    }
    case Len::kLL: {
      int64_t v;
      std::memcpy(&v, p + 8 * i, 8);
      return v;
    }
    default: {
      int32_t v;
      std::memcpy(&v, p + 4 * i, 4);
      return v;
    }
  }
}

double ArrayDouble(const void* base, int i, Len len) {
  const char* p = static_cast<const char*>(base);
  if (len == Len::kL) {
    double v;
    std::memcpy(&v, p + 8 * i, 8);
    return v;
  }
  float v;
  std::memcpy(&v, p + 4 * i, 4);
  return v;
}

bool ParseSpec(const char*& p, ArgSource& args, Spec* s) {
  while (*p && std::strchr("-+ #0", *p)) s->flags += *p++;
  if (*p == ',') {
    ++p;
    s->array = true;
    if (*p == '*') {
      ++p;
      s->count = args.Int();
    } else {
      s->count = ReadNumber(p);
    }
    if (s->count < 0 || s->count > kMaxField) return false;
  }
  if (*p == '*') {
    ++p;
    const int32_t width = args.Int();
    // A negative width is a left-justified one; INT_MIN has no positive counterpart.
    if (width < -kMaxField || width > kMaxField) return false;
    s->width = width;
    if (s->width < 0) {
      s->flags += '-';
      s->width = -s->width;
    }
  } else if (std::isdigit(static_cast<unsigned char>(*p))) {
    s->width = ReadNumber(p);
  }
  if (*p == '.') {
    ++p;
    if (*p == '*') {
      ++p;
      s->precision = args.Int();
    } else {
      s->precision = ReadNumber(p);
    }
  }
  if (s->width > kMaxField || s->precision > kMaxField) return false;
  s->len = ReadLen(p);
  s->conv = *p;
  if (!s->conv) return false;
  ++p;
  return true;
}

}  // namespace

bool Format(const char* format, ArgSource& args, std::string* out) {
  if (!format) return false;
  for (const char* p = format; *p;) {
    if (out->size() >= kMaxOutput) return false;
    if (*p != '%') {
      out->push_back(*p++);
      continue;
    }
    ++p;
    if (*p == '%') {
      out->push_back(*p++);
      continue;
    }
    Spec s;
    if (!ParseSpec(p, args, &s)) return false;
    if (s.array) {
      if (!IsIntConv(s.conv) && !IsFloatConv(s.conv)) return false;
      const void* base = args.Pointer();
      if (!base && s.count > 0) return false;
      const std::string spec = CSpec(s, "");
      for (int i = 0; i < s.count; ++i) {
        if (i) out->push_back(',');
        const bool fits = IsIntConv(s.conv) ? AppendInt(out, s, ArrayInt(base, i, s.len))
                                            : Append(out, spec, ArrayDouble(base, i, s.len));
        if (!fits) return false;
      }
      continue;
    }
    bool fits = true;
    if (IsIntConv(s.conv)) {
      fits = AppendInt(out, s, s.len == Len::kLL ? args.LongLong() : args.Int());
    } else if (IsFloatConv(s.conv) && s.len == Len::kH) {
      // A float that kept its own four bytes: one word, not widened.
      const int32_t bits = args.Int();
      float f;
      std::memcpy(&f, &bits, sizeof f);
      fits = Append(out, CSpec(s, ""), static_cast<double>(f));
    } else if (IsFloatConv(s.conv)) {
      fits = Append(out, CSpec(s, ""), args.Double());
    } else if (s.conv == 'c') {
      fits = Append(out, CSpec(s, ""), static_cast<int>(static_cast<unsigned char>(args.Int())));
    } else if (s.conv == 's') {
      const char* text = static_cast<const char*>(args.Pointer());
      fits = Append(out, CSpec(s, ""), text ? text : "(null)");
    } else {
      return false;
    }
    if (!fits) return false;
  }
  return out->size() <= kMaxOutput;
}

namespace {

void SkipSpace(const char*& in) {
  while (*in && std::isspace(static_cast<unsigned char>(*in))) ++in;
}

// The characters a conversion may read: the input itself, or a copy of at most width
// characters of it. Never the whole rest of the input, so arrays scan in one pass.
class Field {
 public:
  Field(const char* in, int width) : start_(in) {
    if (width > 0) {
      copy_.assign(in, strnlen(in, static_cast<size_t>(width)));
      start_ = copy_.c_str();
    }
  }
  const char* c_str() const { return start_; }

 private:
  std::string copy_;
  const char* start_;
};

// An integer at in (at most width characters); false when there is none.
bool ScanInt(const char*& in, char conv, int width, int64_t* value) {
  const Field field(in, width);
  const int base = conv == 'i' ? 0 : conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
  char* end = nullptr;
  const char* start = field.c_str();
  if (conv == 'u' || base == 8 || base == 16)
    *value = static_cast<int64_t>(std::strtoull(start, &end, base));
  else
    *value = std::strtoll(start, &end, base);
  if (end == start) return false;
  in += end - start;
  return true;
}

bool ScanDouble(const char*& in, int width, double* value) {
  const Field field(in, width);
  char* end = nullptr;
  *value = std::strtod(field.c_str(), &end);
  if (end == field.c_str()) return false;
  in += end - field.c_str();
  return true;
}

void StoreInt(void* dest, int64_t v, Len len) {
  if (!dest) return;
  switch (len) {
    case Len::kHH: { const int8_t x = static_cast<int8_t>(v); std::memcpy(dest, &x, 1); break; }
    case Len::kH: { const int16_t x = static_cast<int16_t>(v); std::memcpy(dest, &x, 2); break; }
    case Len::kLL: std::memcpy(dest, &v, 8); break;
    default: { const int32_t x = static_cast<int32_t>(v); std::memcpy(dest, &x, 4); break; }
  }
}

void StoreDouble(void* dest, double v, Len len) {
  if (!dest) return;
  if (len == Len::kL) {
    std::memcpy(dest, &v, 8);
  } else {
    const float f = static_cast<float>(v);
    std::memcpy(dest, &f, 4);
  }
}

size_t ElementSize(const Spec& s) {
  if (IsFloatConv(s.conv)) return s.len == Len::kL ? 8 : 4;
  switch (s.len) {
    case Len::kHH: return 1;
    case Len::kH: return 2;
    case Len::kLL: return 8;
    default: return 4;
  }
}

// The characters of a %[...] set; p is past the '['.
bool ReadSet(const char*& p, bool* negate, std::string* set) {
  *negate = *p == '^';
  if (*negate) ++p;
  if (*p == ']') *set += *p++;
  while (*p && *p != ']') {
    if (p[1] == '-' && p[2] && p[2] != ']') {
      for (int c = static_cast<unsigned char>(p[0]); c <= static_cast<unsigned char>(p[2]); ++c)
        *set += static_cast<char>(c);
      p += 3;
    } else {
      *set += *p++;
    }
  }
  if (*p != ']') return false;
  ++p;
  return true;
}

}  // namespace

int Scan(const char* input, const char* format, ArgSource& args) {
  if (!input || !format) return -1;
  const char* in = input;
  int assigned = 0;
  for (const char* p = format; *p;) {
    if (std::isspace(static_cast<unsigned char>(*p))) {
      SkipSpace(in);
      ++p;
      continue;
    }
    if (*p != '%' || p[1] == '%') {
      if (*p == '%') {
        SkipSpace(in);
        ++p;
      }
      if (*in != *p) return assigned;
      ++in;
      ++p;
      continue;
    }
    ++p;
    const bool suppress = *p == '*';
    if (suppress) ++p;
    Spec s;
    if (*p == ',') {
      ++p;
      s.array = true;
      s.count = ReadNumber(p);
    }
    if (std::isdigit(static_cast<unsigned char>(*p))) s.width = ReadNumber(p);
    if (s.count > kMaxField || s.width > kMaxField) return -1;
    s.len = ReadLen(p);
    s.conv = *p;
    if (!s.conv) return -1;
    ++p;
    std::string set;
    bool negate = false;
    if (s.conv == '[' && !ReadSet(p, &negate, &set)) return -1;
    if (s.conv == 'n') {
      if (!suppress) StoreInt(args.Pointer(), in - input, s.len);
      continue;
    }
    if (!IsIntConv(s.conv) && !IsFloatConv(s.conv) && !std::strchr("sc[", s.conv)) return -1;
    if (s.array && !IsIntConv(s.conv) && !IsFloatConv(s.conv)) return -1;
    void* dest = suppress ? nullptr : args.Pointer();
    if (s.conv != 'c' && s.conv != '[') SkipSpace(in);
    if (!*in) return assigned;

    if (s.array) {
      int stored = 0;
      for (int i = 0; i < s.count; ++i) {
        SkipSpace(in);
        void* at = dest ? static_cast<char*>(dest) + ElementSize(s) * static_cast<size_t>(i) : nullptr;
        if (IsIntConv(s.conv)) {
          int64_t v;
          if (!ScanInt(in, s.conv, s.width, &v)) break;
          StoreInt(at, v, s.len);
        } else {
          double v;
          if (!ScanDouble(in, s.width, &v)) break;
          StoreDouble(at, v, s.len);
        }
        ++stored;
        SkipSpace(in);
        if (i + 1 < s.count) {
          if (*in != ',') break;
          ++in;
        }
      }
      if (!stored) return assigned;
      if (dest) ++assigned;
      if (stored < s.count) return assigned;
      continue;
    }
    if (IsIntConv(s.conv)) {
      int64_t v;
      if (!ScanInt(in, s.conv, s.width, &v)) return assigned;
      StoreInt(dest, v, s.len);
    } else if (IsFloatConv(s.conv)) {
      double v;
      if (!ScanDouble(in, s.width, &v)) return assigned;
      StoreDouble(dest, v, s.len);
    } else if (s.conv == 'c') {
      const size_t n = s.width > 0 ? static_cast<size_t>(s.width) : 1;
      if (strnlen(in, n) < n) return assigned;
      if (dest) std::memcpy(dest, in, n);
      in += n;
    } else {
      const char* start = in;
      size_t n = 0;
      const size_t limit = s.width > 0 ? static_cast<size_t>(s.width) : SIZE_MAX;
      while (in[n] && n < limit) {
        const bool in_set = set.find(in[n]) != std::string::npos;
        if (s.conv == 's' ? std::isspace(static_cast<unsigned char>(in[n])) != 0 : in_set == negate) break;
        ++n;
      }
      if (!n) return assigned;
      if (dest) {
        std::memcpy(dest, start, n);
        static_cast<char*>(dest)[n] = '\0';
      }
      in += n;
    }
    if (dest) ++assigned;
  }
  return assigned;
}

}  // namespace quil::fmt

#include "io_utils/io_block.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "safearray.h"

namespace vlr::io {
namespace {

template <class Dst>
bool Fits(double v, Dst* out) {
  if (std::isnan(v)) return false;
  if constexpr (std::is_integral_v<Dst>) {
    double r = std::nearbyint(v);  // the default rounding: halves to even
    if (r < static_cast<double>(std::numeric_limits<Dst>::min()) || r > static_cast<double>(std::numeric_limits<Dst>::max()))
      return false;
    *out = static_cast<Dst>(r);
  } else if constexpr (std::is_same_v<Dst, float>) {
    if (std::isfinite(v) && std::fabs(v) > FLT_MAX) return false;
    *out = static_cast<float>(v);
  } else {
    *out = v;
  }
  return true;
}

template <class Dst>
inline void Store(Dst v, bool big_endian, uint8_t* at) {
  if constexpr (sizeof(Dst) == 1) {
    std::memcpy(at, &v, 1);
  } else {
    using U = std::conditional_t<sizeof(Dst) == 2, uint16_t, std::conditional_t<sizeof(Dst) == 4, uint32_t, uint64_t>>;
    U u;
    std::memcpy(&u, &v, sizeof u);
    if (big_endian) {
      if constexpr (sizeof(Dst) == 2) u = __builtin_bswap16(u);
      if constexpr (sizeof(Dst) == 4) u = __builtin_bswap32(u);
      if constexpr (sizeof(Dst) == 8) u = __builtin_bswap64(u);
    }
    std::memcpy(at, &u, sizeof u);
  }
}

bool NumberOf(const VARIANT& v, double* out) {
  CComVariant d;
  if (FAILED(VariantChangeType(&d, &v, 0, VT_R8))) return false;
  *out = d.dblVal;
  return true;
}

Status Overflow(std::size_t i) { return {DISP_E_OVERFLOW, "element " + std::to_string(i) + " does not fit the element type"}; }

// Integers into integers: one pass that stores every element and gathers, without a branch, whether
// any of them is out of range, so the loop stays a plain vector loop; only when one is out of range
// does a second pass find which. The element's offset from the type's minimum is taken in an
// unsigned type wide enough that no source value wraps into the range: the value fits exactly
// when no bit above the destination's width is set.
template <class Dst, class Src>
Status EncodeIntegers(const Src* src, std::size_t n, bool big_endian, uint8_t* at) {
  using Wide = long long;
  constexpr Wide lo = static_cast<Wide>(std::numeric_limits<Dst>::min());
  constexpr Wide hi = static_cast<Wide>(std::numeric_limits<Dst>::max());
  constexpr bool always = static_cast<Wide>(std::numeric_limits<Src>::min()) >= lo &&
                          (std::numeric_limits<Src>::max() <= static_cast<unsigned long long>(hi));
  if constexpr (always) {
    if (big_endian)
      for (std::size_t i = 0; i < n; ++i) Store<Dst>(static_cast<Dst>(src[i]), true, at + i * sizeof(Dst));
    else
      for (std::size_t i = 0; i < n; ++i) Store<Dst>(static_cast<Dst>(src[i]), false, at + i * sizeof(Dst));
    return Status::Ok();
  } else {
    static_assert(sizeof(Src) <= 4 && sizeof(Dst) < 8);
    using Offset = std::conditional_t<std::is_unsigned_v<Src> && sizeof(Src) == 4, uint64_t, uint32_t>;
    constexpr Offset kBase = static_cast<Offset>(lo);
    constexpr Offset kOutside = ~static_cast<Offset>(hi - lo);
    Offset outside = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // 32-bit values into 16-bit elements (the 32-bit DAC codes of a download): eight a turn, the
    // range gathered as below and the values packed with saturation (which only matters when one
    // is out of range, and then the block is refused).
    if constexpr (std::is_same_v<Src, int32_t> && std::is_same_v<Dst, int16_t>) {
      const __m128i base = _mm_set1_epi32(0x8000);
      const __m128i high = _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
      __m128i gathered = _mm_setzero_si128();
      for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 4));
        gathered = _mm_or_si128(gathered, _mm_and_si128(_mm_or_si128(_mm_add_epi32(a, base), _mm_add_epi32(b, base)), high));
        __m128i packed = _mm_packs_epi32(a, b);
        if (big_endian) packed = _mm_or_si128(_mm_slli_epi16(packed, 8), _mm_srli_epi16(packed, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i * sizeof(Dst)), packed);
      }
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(gathered, _mm_setzero_si128())) != 0xFFFF) outside = 1;
    }
#endif
    if (big_endian)
      for (; i < n; ++i) {
        outside |= (static_cast<Offset>(src[i]) - kBase) & kOutside;
        Store<Dst>(static_cast<Dst>(src[i]), true, at + i * sizeof(Dst));
      }
    else
      for (; i < n; ++i) {
        outside |= (static_cast<Offset>(src[i]) - kBase) & kOutside;
        Store<Dst>(static_cast<Dst>(src[i]), false, at + i * sizeof(Dst));
      }
    if (outside)
      for (std::size_t i = 0; i < n; ++i)
        if (static_cast<Wide>(src[i]) < lo || static_cast<Wide>(src[i]) > hi) return Overflow(i);
    return Status::Ok();
  }
}

template <class Dst, class Src>
Status Encode(const Src* src, std::size_t n, bool big_endian, uint8_t* at) {
  if constexpr (std::is_integral_v<Src> && std::is_integral_v<Dst>) {
    return EncodeIntegers<Dst>(src, n, big_endian, at);
  } else {
    for (std::size_t i = 0; i < n; ++i, at += sizeof(Dst)) {
      double x = 0;
      if constexpr (std::is_same_v<Src, VARIANT>) {
        if (!NumberOf(src[i], &x)) return {DISP_E_TYPEMISMATCH, "element " + std::to_string(i) + " is not a number"};
      } else {
        x = static_cast<double>(src[i]);
      }
      Dst d{};
      if (!Fits<Dst>(x, &d)) return Overflow(i);
      Store<Dst>(d, big_endian, at);
    }
    return Status::Ok();
  }
}

template <class Src>
Status EncodeFrom(const Src* src, std::size_t n, BlockElement element, bool big_endian, uint8_t* at) {
  switch (element) {
    case BlockElement::Byte: return Encode<uint8_t>(src, n, big_endian, at);
    case BlockElement::Int16: return Encode<int16_t>(src, n, big_endian, at);
    case BlockElement::Int32: return Encode<int32_t>(src, n, big_endian, at);
    case BlockElement::Float: return Encode<float>(src, n, big_endian, at);
    case BlockElement::Double: return Encode<double>(src, n, big_endian, at);
  }
  return {E_INVALIDARG, "unknown element type"};
}

std::size_t SizeOf(BlockElement e) {
  switch (e) {
    case BlockElement::Byte: return 1;
    case BlockElement::Int16: return 2;
    case BlockElement::Int32:
    case BlockElement::Float: return 4;
    case BlockElement::Double: return 8;
  }
  return 0;
}

}  // namespace

int BlockElementOf(VARTYPE vt) {
  switch (vt) {
    case VT_UI1: return 1;
    case VT_I1:
    case VT_I2: return 2;
    case VT_UI2:
    case VT_I4: return 3;
    case VT_R4: return 4;
    case VT_UI4:
    case VT_R8:
    case VT_VARIANT: return 5;
    default: return 0;
  }
}

Status FormatBlockInto(SAFEARRAY* data, BlockElement element, bool big_endian, std::string_view header,
                       const std::function<uint8_t*(std::size_t)>& buffer) {
  if (!data || SafeArrayGetDim(data) != 1) return {E_INVALIDARG, "the data must be a one-dimensional array"};
  VARTYPE vt = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(data, &vt))) return {E_INVALIDARG, "the data array has no element type"};
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(data, 1, &lo);
  SafeArrayGetUBound(data, 1, &hi);
  std::size_t n = hi >= lo ? static_cast<std::size_t>(hi - lo) + 1 : 0;
  std::size_t bytes = n * SizeOf(element);
  std::string count = std::to_string(bytes);
  std::string prefix = std::string(header) + "#" + std::to_string(count.size()) + count;

  uint8_t* block = buffer(prefix.size() + bytes);
  if (!block) return {E_OUTOFMEMORY, "no memory for the block"};
  std::memcpy(block, prefix.data(), prefix.size());
  void* raw = nullptr;
  if (FAILED(SafeArrayAccessData(data, &raw))) return {E_INVALIDARG, "the data array cannot be read"};
  uint8_t* at = block + prefix.size();
  Status s;
  switch (vt) {
    case VT_UI1: s = EncodeFrom(static_cast<const uint8_t*>(raw), n, element, big_endian, at); break;
    case VT_I1: s = EncodeFrom(static_cast<const int8_t*>(raw), n, element, big_endian, at); break;
    case VT_I2: s = EncodeFrom(static_cast<const int16_t*>(raw), n, element, big_endian, at); break;
    case VT_UI2: s = EncodeFrom(static_cast<const uint16_t*>(raw), n, element, big_endian, at); break;
    case VT_I4:
    case VT_INT: s = EncodeFrom(static_cast<const int32_t*>(raw), n, element, big_endian, at); break;
    case VT_UI4:
    case VT_UINT: s = EncodeFrom(static_cast<const uint32_t*>(raw), n, element, big_endian, at); break;
    case VT_R4: s = EncodeFrom(static_cast<const float*>(raw), n, element, big_endian, at); break;
    case VT_R8: s = EncodeFrom(static_cast<const double*>(raw), n, element, big_endian, at); break;
    case VT_VARIANT: s = EncodeFrom(static_cast<const VARIANT*>(raw), n, element, big_endian, at); break;
    default: s = {DISP_E_TYPEMISMATCH, "the data array does not hold numbers"};
  }
  SafeArrayUnaccessData(data);
  return s;
}

Status FormatBlock(SAFEARRAY* data, BlockElement element, bool big_endian, std::string_view header,
                   std::vector<uint8_t>& out) {
  std::vector<uint8_t> block;
  Status s = FormatBlockInto(data, element, big_endian, header, [&](std::size_t size) {
    block.resize(size);
    return block.data();
  });
  if (s.ok()) out.insert(out.end(), block.begin(), block.end());
  return s;
}

BlockHeader ParseBlockHeader(const uint8_t* bytes, std::size_t count) {
  BlockHeader h;
  auto bad = [&](std::string why) {
    h.state = BlockHeader::Malformed;
    h.error = std::move(why);
    return h;
  };
  if (count == 0) return h;
  if (bytes[0] != '#') return bad("the reply does not start with a block (\"#\")");
  if (count < 2) return h;
  if (bytes[1] == '0') return bad("the block has no length (\"#0\"); only definite-length blocks are read");
  if (bytes[1] < '1' || bytes[1] > '9') return bad("the block's length digit is not 1 to 9");
  std::size_t digits = static_cast<std::size_t>(bytes[1] - '0');
  if (count < 2 + digits) return h;
  std::size_t n = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    uint8_t c = bytes[2 + i];
    if (c < '0' || c > '9') return bad("the block's byte count is not a number");
    n = n * 10 + (c - '0');
  }
  h.state = BlockHeader::Complete;
  h.header_size = 2 + digits;
  h.data_size = n;
  return h;
}

}  // namespace vlr::io

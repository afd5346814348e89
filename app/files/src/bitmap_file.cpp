/*
 * Turns a GDI bitmap into the bytes of an uncompressed 24-bit ".bmp" file. GDI first converts the
 * pixels into a buffer sized from the bitmap's own dimensions; the two headers are then written
 * byte by byte, low byte first, and the pixels follow. A failure on the way raises error 481, so
 * the caller gets a whole file or none.
 */
#include "bitmap_file.h"

#include <cstdint>
#include <vector>

#include "runtime.h"

namespace vlr::files {
namespace {

constexpr LONG kInvalidPicture = 481;
constexpr DWORD kFileHeaderSize = 14;
constexpr DWORD kInfoHeaderSize = 40;

void Put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

[[noreturn]] void RaiseInvalidPicture() { vlr::forms::Err().Raise(kInvalidPicture, {}, "Invalid picture"); }

}  // namespace

// The bitmap stays the caller's and is not deleted here.
std::string BitmapFileBytes(HBITMAP bitmap) {
  BITMAP bm{};
  if (!bitmap || GetObject(bitmap, sizeof bm, &bm) != static_cast<int>(sizeof bm) || bm.bmWidth <= 0 ||
      bm.bmHeight <= 0)
    RaiseInvalidPicture();
  const std::uint32_t width = static_cast<std::uint32_t>(bm.bmWidth);
  const std::uint32_t height = static_cast<std::uint32_t>(bm.bmHeight);
  // Rows are padded to a multiple of four bytes: a width of 5 needs 15, 15 + 3 is 18, and clearing
  // the low two bits leaves 16.
  const std::uint32_t stride = (width * 3 + 3) & ~3u;
  const std::uint32_t imageSize = stride * height;

  BITMAPINFO info{};
  info.bmiHeader.biSize = kInfoHeaderSize;
  info.bmiHeader.biWidth = bm.bmWidth;
  info.bmiHeader.biHeight = bm.bmHeight;  // bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = imageSize;
  std::vector<unsigned char> pixels(imageSize);
  HDC dc = CreateCompatibleDC(nullptr);
  const int lines = GetDIBits(dc, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
  DeleteDC(dc);
  // GetDIBits answers the number of rows it copied; fewer than asked for would leave part of the
  // buffer zero.
  if (lines != static_cast<int>(height)) RaiseInvalidPicture();

  std::string out;
  out.reserve(kFileHeaderSize + kInfoHeaderSize + imageSize);
  out += "BM";
  Put32(out, kFileHeaderSize + kInfoHeaderSize + imageSize);
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, kFileHeaderSize + kInfoHeaderSize);
  Put32(out, kInfoHeaderSize);
  Put32(out, width);
  Put32(out, height);
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, BI_RGB);
  Put32(out, imageSize);
  Put32(out, 0);  // pixels per metre, horizontal and vertical: not recorded
  Put32(out, 0);
  Put32(out, 0);  // no colour table
  Put32(out, 0);
  out.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
  return out;
}

}  // namespace vlr::files

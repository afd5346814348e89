// The view's picture as a Windows bitmap file.
#include "bitmap_file.h"

#include <gtest/gtest.h>

#include "file_formats.h"
#include "file_test_host.h"

using namespace vlr::files;

namespace {

// 3 x 2 pixels, top row red, green, blue; bottom row three greys of their own.
HBITMAP TestBitmap() {
  const unsigned char bits[] = {
      0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0,       // top: blue, green, red, unused
      30, 20, 10, 0, 60, 50, 40, 0, 90, 80, 70, 0,  // bottom
  };
  return CreateBitmap(3, 2, 1, 32, bits);
}

std::string Le32(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>(v >> 24)};
}
std::string Le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// File header, 40-byte information header of a 24-bit 3 x 2 image, rows bottom-up padded to 12.
std::string ExpectedFile() {
  const std::string rows[] = {
      std::string("\x1E\x14\x0A\x3C\x32\x28\x5A\x50\x46\0\0\0", 12),
      std::string("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\0\0\0", 12),
  };
  return "BM" + Le32(78) + Le16(0) + Le16(0) + Le32(54) + Le32(40) + Le32(3) + Le32(2) + Le16(1) + Le16(24) +
         Le32(0) + Le32(24) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + rows[0] + rows[1];
}

TEST(BitmapFile, HeadersAndBottomUpPaddedRows) {
  HBITMAP bitmap = TestBitmap();
  ASSERT_NE(nullptr, bitmap);
  EXPECT_EQ(ExpectedFile(), BitmapFileBytes(bitmap));
  DeleteObject(bitmap);
}

TEST(BitmapFile, ANonBitmapIsAnInvalidPicture) {
  try {
    BitmapFileBytes(nullptr);
    FAIL() << "no error raised";
  } catch (const vlr::forms::ErrorRaised& e) {
    EXPECT_EQ(481, e.err().Number);
    EXPECT_EQ("Invalid picture", e.err().Description);
  }
}

TEST_F(FileFormatsTest, TheBitmapSaveWritesTheViewsPicture) {
  HBITMAP bitmap = TestBitmap();
  document->picture = bitmap;
  CFileFormats files(host);
  files.SaveAsFileName(PathOf("view.bmp"));
  EXPECT_EQ(ExpectedFile(), ReadBytes(PathOf("view.bmp")));
  EXPECT_EQ((std::vector<std::pair<bool, bool>>{{false, false}}), document->pictureAsked);
  EXPECT_TRUE(document->clean);
  BITMAP bm{};
  EXPECT_EQ(0, GetObject(bitmap, sizeof bm, &bm));  // the picture was let go

  // Without a picture (the window reported why) nothing is written and nothing is cleaned.
  document->clean = false;
  files.SaveAsFileName(PathOf("none.BMP"));
  EXPECT_FALSE(std::filesystem::exists(PathOf("none.BMP")));
  EXPECT_FALSE(document->clean);
  EXPECT_EQ(std::vector<Report>{}, host.reports);
}

}  // namespace

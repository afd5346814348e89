#pragma once
// A bitmap as the bytes of a Windows bitmap file: the file header, a 40-byte information
// header, and the pixels at 24 bits (blue, green, red), rows bottom-up, each padded to 4 bytes.
#include <string>

#include "win.h"

namespace vlr::files {

// Raises 481 (Invalid picture) for a handle that is no bitmap.
std::string BitmapFileBytes(HBITMAP bitmap);

}  // namespace vlr::files

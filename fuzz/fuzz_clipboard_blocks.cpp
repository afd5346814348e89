// The waveform clipboard's private block and its text form, as any other program may have
// put them on the clipboard.
#include <cstdint>
#include <string>

#include "waveform_clipboard_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CComVariant points;
  (void)ReadClipboardBlock(data, size, &points);
  (void)RenderClipboardText(data, size);
  CComVariant parsed;
  (void)ParseClipboardText(reinterpret_cast<const char*>(data), size, &parsed);
  return 0;
}

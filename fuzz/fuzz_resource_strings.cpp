// Resource strings, address patterns, line settings and block headers: no input crashes their
// parsers, and every address accepted reads back from its canonical text as the same address.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "io_utils/io_block.h"
#include "io_utils/io_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vlr::io::ParseResult first = vlr::io::ParseResource(text);
  if (first.resource) {
    const std::string canonical = first.resource->Canonical();
    vlr::io::ParseResult again = vlr::io::ParseResource(canonical);
    if (!again.resource || again.resource->Canonical() != canonical) std::abort();
  }
  const std::size_t half = size / 2;
  (void)vlr::io::MatchesPattern(text.substr(0, half), text.substr(half));
  vlr::io::LineSettings line;
  std::string error;
  (void)vlr::io::ParseLineSettings(text, line, error);
  const vlr::io::BlockHeader block = vlr::io::ParseBlockHeader(data, size);
  if (block.state == vlr::io::BlockHeader::Complete && block.header_size > size) std::abort();
  return 0;
}

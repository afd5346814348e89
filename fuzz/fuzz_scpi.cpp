// The simulated instruments' SCPI reading: messages cut from any bytes, then parsed unit by unit.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "instrument_sim/scpi_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool indefinite = data[0] & 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  vlr::isim::MessageAssembler assembler(indefinite);
  std::vector<std::string> messages;
  // Fed in two pieces, so that a message split across reads is assembled too.
  const std::size_t cut = bytes.size() / 3;
  assembler.Add(bytes.substr(0, cut), false, messages);
  assembler.Add(bytes.substr(cut), true, messages);
  messages.emplace_back(bytes);  // and the bytes as one message
  for (const std::string& m : messages) {
    vlr::isim::ProgramParser parser(m, indefinite);
    vlr::isim::MessageUnit unit;
    for (int guard = 0; guard < 100000 && parser.Next(unit) == 1; ++guard) {
    }
  }
  return 0;
}

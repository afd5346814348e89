#pragma once
// Instrument addresses as resource strings: "GPIB0::10::INSTR", "ASRL1::INSTR",
// "COM1::BAUD=9600,PARITY=NONE,SIZE=8,HANDSHAKE=DTR_DSR", "TCPIP0::host::5025::SOCKET",
// "TCPIP0::host::inst0::INSTR" (VXI-11; "host:port" names a portmapper off the standard port 111),
// "USB0::0x1234::0x5678::SN1::0::INSTR". Interface names and
// keywords compare case-insensitively, a missing board number is 0, and a trailing "::INSTR" may
// be left out where the form allows it. A serial board may also be a device path
// ("ASRL/dev/ttyUSB0::INSTR").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlr::io {

enum class Interface { Gpib, Serial, Tcpip, Usb };

enum class Parity { None, Odd, Even, Mark, Space };
// Codes as the serial settings object numbers them (1 none is "no handshake").
enum class Handshake { None, XonXoff, RtsCts, DtrDsr };

struct LineSettings {
  int32_t baud = 9600;
  Parity parity = Parity::None;
  int data_bits = 8;
  int stop_bits = 1;
  Handshake handshake = Handshake::None;
};

struct Resource {
  Interface kind = Interface::Gpib;
  int board = 0;
  // GPIB
  int primary = 0;
  std::optional<int> secondary;
  bool board_only = false;  // "GPIB0::INTFC"
  // Serial: "COMn" (com_form) or "ASRLn"; device_path for "ASRL/dev/...".
  bool com_form = false;
  std::string device_path;
  bool has_settings = false;
  LineSettings line;
  // LAN
  std::string host;
  int port = 0;  // raw socket when non-zero
  std::string lan_device;  // "inst0" for the INSTR form
  int portmap_port = 0;    // INSTR form on "host:port": the portmapper's port (0: the standard 111)
  // USB
  uint16_t vendor = 0, product = 0;
  std::string serial_number;
  int usb_interface = 0;

  // The canonical text of the address.
  std::string Canonical() const;
  // The interface as InterfaceType names it: "GPIB", "ASRL", "TCPIP" or "USB".
  const char* InterfaceName() const;
};

struct ParseResult {
  std::optional<Resource> resource;
  std::string error;  // why the text is not an address
};

ParseResult ParseResource(std::string_view text);

// Serial line settings "BAUD=9600,PARITY=NONE,SIZE=8,STOP=1,HANDSHAKE=DTR_DSR"; an empty value
// keeps the default. False with the reason for an unknown keyword or value.
bool ParseLineSettings(std::string_view text, LineSettings& line, std::string& error);

// Case-insensitive match of a pattern with "*" (any run) and "?" (one character).
bool MatchesPattern(std::string_view pattern, std::string_view text);

}  // namespace vlr::io

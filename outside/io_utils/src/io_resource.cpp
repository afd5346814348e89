#include "io_utils/io_resource.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <vector>

namespace vlr::io {
namespace {

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return Upper(a) == Upper(b); }

std::vector<std::string_view> SplitParts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find("::", start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 2;
  }
}

// A decimal number within [lo, hi], the whole text.
std::optional<int> Number(std::string_view s, int lo, int hi) {
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  int v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || v < lo || v > hi) return std::nullopt;
  return v;
}

// A USB id: decimal or 0x-prefixed hexadecimal, 0..0xFFFF.
std::optional<uint16_t> UsbId(std::string_view s) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  if (s.empty()) return std::nullopt;
  unsigned v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(v);
}

struct Prefix {
  const char* name;
  Interface kind;
};
constexpr Prefix kPrefixes[] = {
    {"GPIB", Interface::Gpib}, {"ASRL", Interface::Serial}, {"COM", Interface::Serial},
    {"TCPIP", Interface::Tcpip}, {"USB", Interface::Usb},
};

ParseResult Fail(std::string_view text, const std::string& why) {
  return {std::nullopt, "\"" + std::string(text) + "\" is not an instrument address: " + why};
}

struct Keyword {
  const char* text;
  int value;
};
constexpr Keyword kParities[] = {{"NONE", int(Parity::None)}, {"ODD", int(Parity::Odd)}, {"EVEN", int(Parity::Even)},
                                 {"MARK", int(Parity::Mark)}, {"SPACE", int(Parity::Space)}};
constexpr Keyword kHandshakes[] = {{"NONE", int(Handshake::None)},
                                   {"XON_XOFF", int(Handshake::XonXoff)},
                                   {"RTS_CTS", int(Handshake::RtsCts)},
                                   {"DTR_DSR", int(Handshake::DtrDsr)}};
constexpr int32_t kBauds[] = {110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 128000, 230400};

template <std::size_t N>
std::optional<int> Lookup(const Keyword (&table)[N], std::string_view word) {
  for (const Keyword& k : table)
    if (EqualNoCase(word, k.text)) return k.value;
  return std::nullopt;
}
template <std::size_t N>
const char* NameOf(const Keyword (&table)[N], int value) {
  for (const Keyword& k : table)
    if (k.value == value) return k.text;
  return "";
}

std::string Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

bool ParseLineSettings(std::string_view text, LineSettings& line, std::string& error) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string item = Trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (item.empty()) continue;
    std::size_t eq = item.find('=');
    if (eq == std::string::npos) {
      error = "the line setting \"" + item + "\" has no \"=\"";
      return false;
    }
    std::string key = Upper(Trim(std::string_view(item).substr(0, eq)));
    std::string value = Trim(std::string_view(item).substr(eq + 1));
    if (value.empty()) continue;  // an empty value keeps the default
    bool ok = true;
    if (key == "BAUD") {
      auto v = Number(value, 1, 4000000);
      ok = false;
      if (v)
        for (int32_t b : kBauds) ok = ok || b == *v;
      if (ok) line.baud = *v;
    } else if (key == "PARITY") {
      auto v = Lookup(kParities, value);
      if ((ok = v.has_value())) line.parity = Parity(*v);
    } else if (key == "SIZE" || key == "DATA") {
      auto v = Number(value, 5, 8);
      if ((ok = v.has_value())) line.data_bits = *v;
    } else if (key == "STOP") {
      auto v = Number(value, 1, 2);
      if ((ok = v.has_value())) line.stop_bits = *v;
    } else if (key == "HANDSHAKE") {
      auto v = Lookup(kHandshakes, value);
      if ((ok = v.has_value())) line.handshake = Handshake(*v);
    } else {
      error = "unknown line setting \"" + key + "\"";
      return false;
    }
    if (!ok) {
      error = "the line setting " + key + " cannot be \"" + value + "\"";
      return false;
    }
  }
  return true;
}

ParseResult ParseResource(std::string_view text) {
  if (text.empty()) return Fail(text, "the address is empty");
  // A NUL would end the host or device name wherever it is handed on as a C string.
  if (text.find('\0') != std::string_view::npos)
    return {std::nullopt, "an instrument address cannot hold a NUL character"};
  std::vector<std::string_view> parts = SplitParts(text);
  // A part ending in ':' would merge with the separator after it in the canonical text.
  for (std::string_view part : parts)
    if (!part.empty() && part.back() == ':') return Fail(text, "\"" + std::string(part) + "\" ends with \":\"");
  std::string head = Upper(parts[0]);
  const Prefix* prefix = nullptr;
  for (const Prefix& p : kPrefixes)
    if (head.rfind(p.name, 0) == 0) {
      prefix = &p;
      break;
    }
  if (!prefix) return Fail(text, "unknown interface \"" + std::string(parts[0]) + "\"");
  Resource r;
  r.kind = prefix->kind;
  std::string_view boardText = parts[0].substr(std::string_view(prefix->name).size());
  bool isCom = std::string_view(prefix->name) == "COM";
  r.com_form = isCom;
  if (r.kind == Interface::Serial && !isCom && !boardText.empty() && boardText[0] == '/') {
    r.device_path = std::string(boardText);
  } else if (!boardText.empty()) {
    auto b = Number(boardText, isCom ? 1 : 0, 255);
    if (!b) return Fail(text, "\"" + std::string(parts[0]) + "\" has no valid board number");
    r.board = *b;
  } else if (isCom) {
    return Fail(text, "a COM port needs its number");
  }
  for (std::size_t i = 1; i < parts.size(); ++i)
    if (parts[i].empty()) return Fail(text, "part " + std::to_string(i + 1) + " is empty");

  // The trailing class word, where the form has one.
  std::vector<std::string_view> rest(parts.begin() + 1, parts.end());
  auto endsWith = [&](const char* word) { return !rest.empty() && EqualNoCase(rest.back(), word); };

  switch (r.kind) {
    case Interface::Gpib: {
      if (endsWith("INTFC")) {
        if (rest.size() != 1) return Fail(text, "a board address has no instrument parts");
        r.board_only = true;
        break;
      }
      if (endsWith("INSTR")) rest.pop_back();
      if (rest.empty()) return Fail(text, "the primary address is missing");
      if (rest.size() > 2) return Fail(text, "too many parts for a GPIB address");
      auto pad = Number(rest[0], 0, 30);
      if (!pad) return Fail(text, "the primary address must be 0 to 30");
      r.primary = *pad;
      if (rest.size() == 2) {
        auto sad = Number(rest[1], 0, 30);
        if (!sad) return Fail(text, "the secondary address must be 0 to 30");
        r.secondary = *sad;
      }
      break;
    }
    case Interface::Serial: {
      if (isCom) {
        if (rest.size() > 1) return Fail(text, "too many parts for a COM port");
        if (rest.size() == 1) {
          if (EqualNoCase(rest[0], "INSTR")) break;
          std::string why;
          if (!ParseLineSettings(rest[0], r.line, why)) return Fail(text, why);
          r.has_settings = true;
        }
        break;
      }
      if (endsWith("INSTR")) rest.pop_back();
      if (!rest.empty()) return Fail(text, "too many parts for a serial address");
      break;
    }
    case Interface::Tcpip: {
      if (endsWith("SOCKET")) {
        rest.pop_back();
        if (rest.size() < 2) return Fail(text, "a socket address needs a host and a port");
        if (rest.size() > 2) return Fail(text, "too many parts for a socket address");
        auto port = Number(rest[1], 1, 65535);
        if (!port) return Fail(text, "the port must be 1 to 65535");
        r.host = std::string(rest[0]);
        r.port = *port;
        break;
      }
      if (endsWith("INSTR")) rest.pop_back();
      if (rest.empty()) return Fail(text, "the host is missing");
      if (rest.size() > 2) return Fail(text, "too many parts for a LAN address");
      r.host = std::string(rest[0]);
      if (std::size_t colon = r.host.find(':'); colon != std::string::npos) {
        // "host:port": a portmapper that does not listen on 111, as a simulator on loopback runs.
        auto port = Number(std::string_view(r.host).substr(colon + 1), 1, 65535);
        if (!port || r.host.find(':', colon + 1) != std::string::npos)
          return Fail(text, "the portmapper's port after the host must be 1 to 65535");
        r.portmap_port = *port;
        r.host.resize(colon);
        if (r.host.empty()) return Fail(text, "the host is missing");
      }
      r.lan_device = rest.size() == 2 ? std::string(rest[1]) : "inst0";
      break;
    }
    case Interface::Usb: {
      if (endsWith("INSTR")) rest.pop_back();
      if (rest.size() < 3) return Fail(text, "a USB address needs the maker id, the model code and the serial number");
      if (rest.size() > 4) return Fail(text, "too many parts for a USB address");
      auto vid = UsbId(rest[0]);
      auto pid = UsbId(rest[1]);
      if (!vid || !pid) return Fail(text, "the maker id and model code must be numbers up to 0xFFFF");
      r.vendor = *vid;
      r.product = *pid;
      r.serial_number = std::string(rest[2]);
      if (rest.size() == 4) {
        auto n = Number(rest[3], 0, 255);
        if (!n) return Fail(text, "the USB interface number must be 0 to 255");
        r.usb_interface = *n;
      }
      break;
    }
  }
  return {r, {}};
}

std::string Resource::Canonical() const {
  auto board_text = [&] { return std::to_string(board); };
  switch (kind) {
    case Interface::Gpib:
      if (board_only) return "GPIB" + board_text() + "::INTFC";
      return "GPIB" + board_text() + "::" + std::to_string(primary) +
             (secondary ? "::" + std::to_string(*secondary) : std::string()) + "::INSTR";
    case Interface::Serial: {
      if (!com_form) return "ASRL" + (device_path.empty() ? board_text() : device_path) + "::INSTR";
      std::string s = "COM" + board_text();
      if (has_settings) {
        s += "::BAUD=" + std::to_string(line.baud) + ",PARITY=" + NameOf(kParities, int(line.parity)) +
             ",SIZE=" + std::to_string(line.data_bits);
        if (line.stop_bits != 1) s += ",STOP=" + std::to_string(line.stop_bits);
        s += std::string(",HANDSHAKE=") + NameOf(kHandshakes, int(line.handshake));
      }
      return s;
    }
    case Interface::Tcpip:
      if (port) return "TCPIP" + board_text() + "::" + host + "::" + std::to_string(port) + "::SOCKET";
      return "TCPIP" + board_text() + "::" + host + (portmap_port ? ":" + std::to_string(portmap_port) : std::string()) +
             "::" + lan_device + "::INSTR";
    case Interface::Usb: {
      char ids[32];
      std::snprintf(ids, sizeof ids, "::0x%04X::0x%04X::", vendor, product);
      return "USB" + board_text() + ids + serial_number + "::" + std::to_string(usb_interface) + "::INSTR";
    }
  }
  return {};
}

const char* Resource::InterfaceName() const {
  switch (kind) {
    case Interface::Gpib: return "GPIB";
    case Interface::Serial: return "ASRL";
    case Interface::Tcpip: return "TCPIP";
    case Interface::Usb: return "USB";
  }
  return "";
}

bool MatchesPattern(std::string_view pattern, std::string_view text) {
  // Iterative glob with one backtrack point per star.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  auto same = [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  };
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && same(pattern[p], text[t])))) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace vlr::io

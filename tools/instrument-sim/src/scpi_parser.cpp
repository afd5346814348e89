#include "instrument_sim/scpi_parser.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace vlr::isim {

namespace {

struct ErrorRow {
  int code;
  const char* text;
};

constexpr ErrorRow kErrors[] = {
    {0, "No error"},
    {-100, "Command error"},
    {-101, "Invalid character"},
    {-102, "Syntax error"},
    {-103, "Invalid separator"},
    {-104, "Data type error"},
    {-105, "GET not allowed"},
    {-108, "Parameter not allowed"},
    {-109, "Missing parameter"},
    {-110, "Command header error"},
    {-111, "Header separator error"},
    {-112, "Program mnemonic too long"},
    {-113, "Undefined header"},
    {-114, "Header suffix out of range"},
    {-120, "Numeric data error"},
    {-121, "Invalid character in number"},
    {-130, "Suffix error"},
    {-131, "Invalid suffix"},
    {-140, "Character data error"},
    {-141, "Invalid character data"},
    {-150, "String data error"},
    {-151, "Invalid string data"},
    {-160, "Block data error"},
    {-161, "Invalid block data"},
    {-170, "Expression error"},
    {-200, "Execution error"},
    {-210, "Trigger error"},
    {-211, "Trigger ignored"},
    {-213, "Init ignored"},
    {-220, "Parameter error"},
    {-221, "Settings conflict"},
    {-222, "Data out of range"},
    {-223, "Too much data"},
    {-224, "Illegal parameter value"},
    {-230, "Data corrupt or stale"},
    {-240, "Hardware error"},
    {-241, "Hardware missing"},
    {-250, "Mass storage error"},
    {-255, "Directory full"},
    {-256, "File name not found"},
    {-257, "File name error"},
    {-300, "Device-specific error"},
    {-310, "System error"},
    {-321, "Out of memory"},
    {-330, "Self-test failed"},
    {-350, "Queue overflow"},
    {-363, "Input buffer overrun"},
    {-400, "Query error"},
    {-410, "Query INTERRUPTED"},
    {-420, "Query UNTERMINATED"},
    {-430, "Query DEADLOCKED"},
    {-440, "Query UNTERMINATED after indefinite response"},
};

constexpr std::size_t kMaxMnemonic = 12;

bool IsAlpha(unsigned char c) { return std::isalpha(c) != 0; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(unsigned char c) { return IsAlpha(c) || IsDigit(c) || c == '_'; }

}  // namespace

const char* ErrorText(int code) {
  for (const ErrorRow& row : kErrors) {
    if (row.code == code) return row.text;
  }
  return "Device-specific error";
}

// ---- ProgramParser

ProgramParser::ProgramParser(std::string_view message, bool indefiniteBlocks)
    : text_(message), indefinite_blocks_(indefiniteBlocks) {}

void ProgramParser::SkipSpace() {
  while (!AtEnd() && IsSpace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
}

int ProgramParser::Next(MessageUnit& unit) {
  unit = MessageUnit{};
  for (;;) {
    SkipSpace();
    if (AtEnd()) return 0;
    if (text_[pos_] != ';') break;
    ++pos_;  // an empty unit is no unit
  }
  if (int e = ParseHeader(unit.header); e < 0) return e;
  unit.header_end = pos_;
  if (AtEnd() || text_[pos_] == ';') {
    if (!AtEnd()) ++pos_;
    return 1;
  }
  if (!IsSpace(static_cast<unsigned char>(text_[pos_]))) return err::kSyntax;
  SkipSpace();
  if (AtEnd() || text_[pos_] == ';') {
    if (!AtEnd()) ++pos_;
    return 1;
  }
  for (;;) {
    Parameter p;
    p.offset = pos_;
    if (int e = ParseParameter(p); e < 0) return e;
    p.length = pos_ - p.offset;
    unit.parameters.push_back(std::move(p));
    SkipSpace();
    if (AtEnd()) return 1;
    const char c = text_[pos_];
    if (c == ';') {
      ++pos_;
      return 1;
    }
    if (c != ',') return err::kInvalidSeparator;
    ++pos_;
    SkipSpace();
    if (AtEnd() || text_[pos_] == ';' || text_[pos_] == ',') return err::kMissingParameter;
  }
}

int ProgramParser::ParseHeader(Header& header) {
  if (text_[pos_] == '*') {
    header.common = true;
    ++pos_;
  } else if (text_[pos_] == ':') {
    header.absolute = true;
    ++pos_;
  }
  for (;;) {
    if (AtEnd() || !IsAlpha(static_cast<unsigned char>(text_[pos_]))) {
      return AtEnd() || IsSpace(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == ';'
                 ? err::kCommand
                 : err::kInvalidCharacter;
    }
    const std::size_t start = pos_;
    while (!AtEnd() && IsWordChar(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    std::string word(text_.substr(start, pos_ - start));
    Mnemonic m;
    std::size_t digits = word.size();
    while (digits > 0 && IsDigit(static_cast<unsigned char>(word[digits - 1]))) --digits;
    if (!header.common && digits < word.size()) {
      // A suffix too large to hold is out of range, not left out: CHAN99999999999 is no CHAN.
      const auto r = std::from_chars(word.data() + digits, word.data() + word.size(), m.suffix);
      if (r.ec != std::errc()) return err::kHeaderSuffix;
      word.resize(digits);
    }
    if (word.size() > kMaxMnemonic) return err::kMnemonicTooLong;
    m.text = std::move(word);
    header.mnemonics.push_back(std::move(m));
    if (!AtEnd() && text_[pos_] == ':' && !header.common) {
      ++pos_;
      continue;
    }
    break;
  }
  if (!AtEnd() && text_[pos_] == '?') {
    header.query = true;
    ++pos_;
  }
  return 1;
}

int ProgramParser::ParseParameter(Parameter& p) {
  const unsigned char c = static_cast<unsigned char>(text_[pos_]);
  if (c == '#') {
    if (pos_ + 1 < text_.size()) {
      const char k = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_ + 1])));
      if (k == 'H' || k == 'Q' || k == 'B') return ParseNonDecimal(p);
    }
    return ParseBlock(p);
  }
  if (c == '"' || c == '\'') return ParseString(p);
  if (IsDigit(c) || c == '+' || c == '-' || c == '.') return ParseNumber(p);
  if (c == '(') {
    const std::size_t start = pos_;
    int depth = 0;
    while (!AtEnd()) {
      if (text_[pos_] == '(') ++depth;
      if (text_[pos_] == ')' && --depth == 0) break;
      ++pos_;
    }
    if (AtEnd()) return err::kSyntax;
    ++pos_;
    p.kind = Parameter::Kind::kExpression;
    p.text = std::string(text_.substr(start, pos_ - start));
    return 1;
  }
  if (IsAlpha(c)) {
    const std::size_t start = pos_;
    while (!AtEnd() && IsWordChar(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ - start > kMaxMnemonic) return err::kInvalidCharacterData;
    p.kind = Parameter::Kind::kCharacter;
    p.text = std::string(text_.substr(start, pos_ - start));
    return 1;
  }
  return err::kInvalidCharacter;
}

int ProgramParser::ParseNumber(Parameter& p) {
  const std::size_t start = pos_;
  std::size_t i = pos_;
  if (text_[i] == '+' || text_[i] == '-') ++i;
  std::size_t mantissa = 0;
  while (i < text_.size() && IsDigit(static_cast<unsigned char>(text_[i]))) ++i, ++mantissa;
  if (i < text_.size() && text_[i] == '.') {
    ++i;
    while (i < text_.size() && IsDigit(static_cast<unsigned char>(text_[i]))) ++i, ++mantissa;
  }
  if (mantissa == 0) return err::kInvalidCharacterInNumber;
  std::size_t j = i;
  while (j < text_.size() && IsSpace(static_cast<unsigned char>(text_[j]))) ++j;
  if (j < text_.size() && (text_[j] == 'e' || text_[j] == 'E')) {
    std::size_t k = j + 1;
    while (k < text_.size() && IsSpace(static_cast<unsigned char>(text_[k]))) ++k;
    if (k < text_.size() && (text_[k] == '+' || text_[k] == '-')) ++k;
    const std::size_t digitsStart = k;
    while (k < text_.size() && IsDigit(static_cast<unsigned char>(text_[k]))) ++k;
    if (k == digitsStart) return err::kInvalidCharacterInNumber;
    i = k;
  }
  std::string compact;
  for (std::size_t n = start; n < i; ++n) {
    if (!IsSpace(static_cast<unsigned char>(text_[n])) && text_[n] != '+') compact += text_[n];
  }
  if (!compact.empty() && compact.front() == '.') compact.insert(compact.begin(), '0');
  if (compact.size() > 1 && compact[0] == '-' && compact[1] == '.') compact.insert(compact.begin() + 1, '0');
  const auto r = std::from_chars(compact.data(), compact.data() + compact.size(), p.number);
  if (r.ec != std::errc() || r.ptr != compact.data() + compact.size()) return err::kNumericData;
  pos_ = i;
  // A unit suffix would follow here; none of our instruments takes one.
  if (!AtEnd() && IsAlpha(static_cast<unsigned char>(text_[pos_]))) return err::kInvalidSuffix;
  p.kind = Parameter::Kind::kNumber;
  p.text = std::string(text_.substr(start, pos_ - start));
  return 1;
}

int ProgramParser::ParseNonDecimal(Parameter& p) {
  const std::size_t start = pos_;
  const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_ + 1])));
  const int base = kind == 'H' ? 16 : kind == 'Q' ? 8 : 2;
  pos_ += 2;
  const std::size_t digits = pos_;
  unsigned long long value = 0;
  while (!AtEnd() && std::isalnum(static_cast<unsigned char>(text_[pos_]))) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_])));
    const int d = IsDigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10;
    if (d >= base) return err::kInvalidCharacterInNumber;
    // More digits than 64 bits hold would wrap round to a small number.
    if (value > (std::numeric_limits<unsigned long long>::max() - static_cast<unsigned>(d)) / static_cast<unsigned>(base))
      return err::kOutOfRange;
    value = value * base + d;
    ++pos_;
  }
  if (pos_ == digits) return err::kInvalidCharacterInNumber;
  p.kind = Parameter::Kind::kNumber;
  p.number = static_cast<double>(value);
  p.text = std::string(text_.substr(start, pos_ - start));
  return 1;
}

int ProgramParser::ParseString(Parameter& p) {
  const char quote = text_[pos_++];
  std::string out;
  for (;;) {
    if (AtEnd()) return err::kInvalidString;
    const char c = text_[pos_++];
    if (c == quote) {
      if (!AtEnd() && text_[pos_] == quote) {  // a doubled quote stands for one
        out += quote;
        ++pos_;
        continue;
      }
      break;
    }
    out += c;
  }
  p.kind = Parameter::Kind::kString;
  p.text = std::move(out);
  return 1;
}

int ProgramParser::ParseBlock(Parameter& p) {
  // "#", one digit n, n digits of byte count, exactly that many bytes; nothing is lenient.
  if (pos_ + 1 >= text_.size()) return err::kInvalidBlock;
  const char n = text_[pos_ + 1];
  if (n == '0') {
    if (!indefinite_blocks_) return err::kInvalidBlock;
    p.kind = Parameter::Kind::kBlock;
    p.bytes = std::string(text_.substr(pos_ + 2));
    pos_ = text_.size();
    return 1;
  }
  if (!IsDigit(static_cast<unsigned char>(n))) return err::kInvalidBlock;
  const std::size_t digits = static_cast<std::size_t>(n - '0');
  const std::size_t first = pos_ + 2;
  if (first + digits > text_.size()) return err::kInvalidBlock;
  std::size_t length = 0;
  for (std::size_t i = first; i < first + digits; ++i) {
    if (!IsDigit(static_cast<unsigned char>(text_[i]))) return err::kInvalidBlock;
    length = length * 10 + static_cast<std::size_t>(text_[i] - '0');
  }
  const std::size_t data = first + digits;
  if (text_.size() - data < length) return err::kInvalidBlock;
  p.kind = Parameter::Kind::kBlock;
  p.bytes = std::string(text_.substr(data, length));
  pos_ = data + length;
  return 1;
}

// ---- MessageAssembler

void MessageAssembler::Discard() {
  partial_.clear();
  state_ = State::kNormal;
  remaining_ = 0;
  length_digits_ = 0;
}

void MessageAssembler::Finish(std::vector<std::string>& messages) {
  messages.push_back(std::move(partial_));
  Discard();
}

void MessageAssembler::Add(std::string_view bytes, bool end, std::vector<std::string>& messages) {
  if (bytes.empty()) {
    if (end && Pending()) Finish(messages);
    return;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const bool last = end && i + 1 == bytes.size();
    switch (state_) {
      case State::kData: {
        // Copy the rest of the block in one go.
        const std::size_t take = std::min(remaining_, bytes.size() - i);
        partial_.append(bytes.substr(i, take));
        remaining_ -= take;
        i += take - 1;
        if (remaining_ == 0) state_ = State::kNormal;
        if (end && i + 1 == bytes.size()) Finish(messages);
        continue;
      }
      case State::kIndefinite:
        // The indefinite form ends with a line feed sent with END.
        if (last) {
          if (c != '\n') partial_ += c;
          Finish(messages);
        } else {
          partial_ += c;
        }
        continue;
      case State::kHash:
        partial_ += c;
        if (c >= '1' && c <= '9') {
          length_digits_ = c - '0';
          remaining_ = 0;
          state_ = State::kLength;
        } else if (c == '0' && indefinite_blocks_) {
          state_ = State::kIndefinite;
        } else {
          state_ = State::kNormal;  // the parser reports the malformed block
          if (c == '\n') {
            partial_.pop_back();
            Finish(messages);
            continue;
          }
        }
        if (last) Finish(messages);
        continue;
      case State::kLength:
        if (c >= '0' && c <= '9') {
          partial_ += c;
          remaining_ = remaining_ * 10 + static_cast<std::size_t>(c - '0');
          if (--length_digits_ == 0) state_ = remaining_ > 0 ? State::kData : State::kNormal;
          if (last) Finish(messages);
          continue;
        }
        state_ = State::kNormal;
        break;  // handled as ordinary text below
      case State::kDoubleQuote:
      case State::kSingleQuote:
        if ((state_ == State::kDoubleQuote && c == '"') || (state_ == State::kSingleQuote && c == '\'')) {
          state_ = State::kNormal;
        }
        if (c == '\n') {  // a line feed ends the message even inside an unterminated string
          Finish(messages);
          continue;
        }
        partial_ += c;
        if (last) Finish(messages);
        continue;
      case State::kNormal:
        break;
    }
    if (c == '\n') {
      Finish(messages);
      continue;
    }
    partial_ += c;
    if (c == '"') state_ = State::kDoubleQuote;
    if (c == '\'') state_ = State::kSingleQuote;
    if (c == '#') state_ = State::kHash;
    if (last) Finish(messages);
  }
}

}  // namespace vlr::isim

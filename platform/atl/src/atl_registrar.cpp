#include "atl_registrar.h"

#include <cctype>
#include <charconv>
#include <optional>

#include "codepage.h"
#include "registry.h"

namespace {

enum class Mod { None, ForceRemove, NoRemove, Delete };

struct Value {
  DWORD type = REG_SZ;
  std::vector<BYTE> data;
};

struct NamedValue {
  std::u16string name;
  Value value;
};

struct Node {
  std::u16string name;
  Mod mod = Mod::None;
  std::optional<Value> def;
  std::vector<NamedValue> values;
  std::vector<Node> children;
};

struct Root {
  HKEY hive;
  Node body;
};

struct Token {
  std::u16string text;
  bool quoted = false;
  int line = 0;
  bool is(std::u16string_view punct) const { return !quoted && text == punct; }
};

bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x < 128) x = static_cast<char16_t>(std::toupper(x));
    if (y < 128) y = static_cast<char16_t>(std::toupper(y));
    if (x != y) return false;
  }
  return true;
}

class Parser {
 public:
  Parser(std::u16string_view script, const std::vector<std::pair<std::u16string, std::u16string>>& repl)
      : repl_(repl) {
    tokenize(script);
  }

  bool parse(std::vector<Root>& roots) {
    if (!error_.empty()) return false;
    while (pos_ < tokens_.size()) {
      const Token& t = tokens_[pos_++];
      Root r{rootKey(t), {}};
      if (!r.hive) return fail(t.line, "expected HKCR, HKCU or HKLM, found '" + to_utf8(t.text) + "'");
      if (!expect(u"{")) return false;
      if (!body(r.body, 1)) return false;
      if (!r.body.values.empty()) return fail(t.line, "a root key holds no values");
      roots.push_back(std::move(r));
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  static HKEY rootKey(const Token& t) {
    if (t.quoted) return nullptr;
    if (equalsNoCase(t.text, u"HKCR") || equalsNoCase(t.text, u"HKEY_CLASSES_ROOT")) return HKEY_CLASSES_ROOT;
    if (equalsNoCase(t.text, u"HKCU") || equalsNoCase(t.text, u"HKEY_CURRENT_USER")) return HKEY_CURRENT_USER;
    if (equalsNoCase(t.text, u"HKLM") || equalsNoCase(t.text, u"HKEY_LOCAL_MACHINE")) return HKEY_LOCAL_MACHINE;
    return nullptr;
  }

  void tokenize(std::u16string_view s) {
    int line = 1;
    std::size_t i = 0;
    while (i < s.size()) {
      const char16_t c = s[i];
      if (c == u'\n') ++line;
      if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
        ++i;
        continue;
      }
      Token t;
      t.line = line;
      if (c == u'\'') {
        t.quoted = true;
        ++i;
        bool closed = false;
        while (i < s.size()) {
          if (s[i] == u'\'') {
            if (i + 1 < s.size() && s[i + 1] == u'\'') {
              t.text += u'\'';
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          if (s[i] == u'\n') ++line;
          t.text += s[i++];
        }
        if (!closed) {
          fail(t.line, "a quoted text is not closed");
          return;
        }
      } else {
        while (i < s.size() && s[i] != u' ' && s[i] != u'\t' && s[i] != u'\r' && s[i] != u'\n') t.text += s[i++];
      }
      tokens_.push_back(std::move(t));
    }
  }

  bool fail(int line, const std::string& what) {
    if (error_.empty()) error_ = "line " + std::to_string(line) + ": " + what;
    return false;
  }
  int lineHere() const { return pos_ < tokens_.size() ? tokens_[pos_].line : (tokens_.empty() ? 1 : tokens_.back().line); }
  bool expect(std::u16string_view punct) {
    if (pos_ >= tokens_.size() || !tokens_[pos_].is(punct))
      return fail(lineHere(), "expected '" + to_utf8(punct) + "'");
    ++pos_;
    return true;
  }
  bool peek(std::u16string_view punct) const { return pos_ < tokens_.size() && tokens_[pos_].is(punct); }

  // %NAME% replaced from the table; %% is one percent sign.
  bool replace(const Token& t, std::u16string& out) {
    out.clear();
    for (std::size_t i = 0; i < t.text.size(); ++i) {
      if (t.text[i] != u'%') {
        out += t.text[i];
        continue;
      }
      const std::size_t end = t.text.find(u'%', i + 1);
      if (end == std::u16string::npos) return fail(t.line, "a '%' has no closing '%'");
      const std::u16string_view name = std::u16string_view(t.text).substr(i + 1, end - i - 1);
      if (name.empty()) {
        out += u'%';
      } else {
        const std::u16string* found = nullptr;
        for (const auto& [key, data] : repl_)
          if (equalsNoCase(key, name)) found = &data;
        if (!found) return fail(t.line, "no replacement for %" + to_utf8(name) + "%");
        out += *found;
      }
      i = end;
    }
    return true;
  }

  bool name(std::u16string& out) {
    if (pos_ >= tokens_.size()) return fail(lineHere(), "expected a name");
    const Token& t = tokens_[pos_];
    if (t.is(u"{") || t.is(u"}") || t.is(u"=")) return fail(t.line, "expected a name");
    ++pos_;
    if (!replace(t, out)) return false;
    if (out.empty()) return fail(t.line, "a key name is empty");
    return true;
  }

  bool typedValue(Value& v) {
    if (pos_ + 1 >= tokens_.size()) return fail(lineHere(), "expected a type (s, d or b) and a value");
    const Token& type = tokens_[pos_++];
    const Token& raw = tokens_[pos_++];
    std::u16string text;
    if (!replace(raw, text)) return false;
    if (!type.quoted && equalsNoCase(type.text, u"s")) {
      v.type = REG_SZ;
      const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
      v.data.assign(bytes, bytes + (text.size() + 1) * sizeof(char16_t));
      return true;
    }
    if (!type.quoted && equalsNoCase(type.text, u"d")) {
      const std::string digits = to_utf8(text);
      unsigned long long n = 0;
      const char* first = digits.data();
      const char* last = first + digits.size();
      int base = 10;
      if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        first += 2;
        base = 16;
      }
      auto [end, ec] = std::from_chars(first, last, n, base);
      if (ec != std::errc() || end != last || first == last || n > 0xFFFFFFFFull)
        return fail(raw.line, "'" + digits + "' is not a 32-bit number");
      const DWORD d = static_cast<DWORD>(n);
      v.type = REG_DWORD;
      v.data.assign(reinterpret_cast<const BYTE*>(&d), reinterpret_cast<const BYTE*>(&d) + sizeof d);
      return true;
    }
    if (!type.quoted && equalsNoCase(type.text, u"b")) {
      const std::string hex = to_utf8(text);
      if (hex.size() % 2) return fail(raw.line, "binary data needs two hex digits per byte");
      v.type = REG_BINARY;
      v.data.clear();
      for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned b = 0;
        auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, b, 16);
        if (ec != std::errc() || end != hex.data() + i + 2) return fail(raw.line, "'" + hex + "' is not hex data");
        v.data.push_back(static_cast<BYTE>(b));
      }
      return true;
    }
    return fail(type.line, "expected a value type s, d or b, found '" + to_utf8(type.text) + "'");
  }

  // Nesting is bounded so that a hostile script cannot run the parser (and the registering
  // walk after it) out of stack.
  static constexpr int kMaxDepth = 128;

  bool body(Node& parent, int depth) {
    if (depth > kMaxDepth) return fail(lineHere(), "keys are nested deeper than " + std::to_string(kMaxDepth) + " levels");
    while (true) {
      if (pos_ >= tokens_.size()) return fail(lineHere(), "expected '}'");
      if (peek(u"}")) {
        ++pos_;
        return true;
      }
      const Token& t = tokens_[pos_];
      if (!t.quoted && equalsNoCase(t.text, u"val")) {
        ++pos_;
        NamedValue nv;
        if (!name(nv.name) || !expect(u"=") || !typedValue(nv.value)) return false;
        parent.values.push_back(std::move(nv));
        continue;
      }
      Node n;
      if (!t.quoted) {
        if (equalsNoCase(t.text, u"ForceRemove"))
          n.mod = Mod::ForceRemove;
        else if (equalsNoCase(t.text, u"NoRemove"))
          n.mod = Mod::NoRemove;
        else if (equalsNoCase(t.text, u"Delete"))
          n.mod = Mod::Delete;
        if (n.mod != Mod::None) ++pos_;
      }
      if (!name(n.name)) return false;
      if (peek(u"=")) {
        ++pos_;
        Value v;
        if (!typedValue(v)) return false;
        n.def = std::move(v);
      }
      if (peek(u"{")) {
        ++pos_;
        if (!body(n, depth + 1)) return false;
      }
      parent.children.push_back(std::move(n));
    }
  }

  const std::vector<std::pair<std::u16string, std::u16string>>& repl_;
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  std::string error_;
};

bool gone(LSTATUS s) { return s == ERROR_SUCCESS || s == ERROR_FILE_NOT_FOUND; }

LSTATUS registerNode(HKEY parent, const Node& n) {
  if (n.mod == Mod::Delete) {
    const LSTATUS s = RegDeleteTree(parent, n.name.c_str());
    return gone(s) ? ERROR_SUCCESS : s;
  }
  if (n.mod == Mod::ForceRemove) {
    const LSTATUS s = RegDeleteTree(parent, n.name.c_str());
    if (!gone(s)) return s;
  }
  HKEY key = nullptr;
  LSTATUS s = RegCreateKeyEx(parent, n.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             &key, nullptr);
  if (s != ERROR_SUCCESS) return s;
  if (n.def)
    s = RegSetValueEx(key, nullptr, 0, n.def->type, n.def->data.data(), static_cast<DWORD>(n.def->data.size()));
  for (const NamedValue& v : n.values) {
    if (s != ERROR_SUCCESS) break;
    s = RegSetValueEx(key, v.name.c_str(), 0, v.value.type, v.value.data.data(), static_cast<DWORD>(v.value.data.size()));
  }
  for (const Node& c : n.children) {
    if (s != ERROR_SUCCESS) break;
    s = registerNode(key, c);
  }
  RegCloseKey(key);
  return s;
}

void unregisterNode(HKEY parent, const Node& n) {
  if (n.mod == Mod::Delete) return;
  if (n.mod == Mod::ForceRemove) {
    RegDeleteTree(parent, n.name.c_str());
    return;
  }
  HKEY key = nullptr;
  if (RegOpenKeyEx(parent, n.name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  for (const Node& c : n.children) unregisterNode(key, c);
  for (const NamedValue& v : n.values) RegDeleteValue(key, v.name.c_str());
  DWORD subkeys = 0;
  const LSTATUS s = RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr);
  RegCloseKey(key);
  // Keys someone else added below are left alone, and so is their parent.
  if (n.mod != Mod::NoRemove && s == ERROR_SUCCESS && subkeys == 0) RegDeleteKey(parent, n.name.c_str());
}

void unregisterRoots(const std::vector<Root>& roots) {
  for (const Root& r : roots)
    for (const Node& c : r.body.children) unregisterNode(r.hive, c);
}

}  // namespace

HRESULT CRegObject::AddReplacement(LPCOLESTR key, LPCOLESTR item) {
  if (!key || !item) return E_INVALIDARG;
  m_replacements.emplace_back(key, item);
  return S_OK;
}

HRESULT CRegObject::ClearReplacements() {
  m_replacements.clear();
  return S_OK;
}

HRESULT CRegObject::StringRegister(std::string_view script) { return run(from_utf8(script), true); }
HRESULT CRegObject::StringUnregister(std::string_view script) { return run(from_utf8(script), false); }

HRESULT CRegObject::run(std::u16string_view script, bool doRegister) {
  m_error.clear();
  std::vector<Root> roots;
  Parser parser(script, m_replacements);
  if (!parser.parse(roots)) {
    m_error = parser.error();
    return DISP_E_EXCEPTION;
  }
  if (!doRegister) {
    unregisterRoots(roots);
    return S_OK;
  }
  for (const Root& r : roots) {
    for (const Node& c : r.body.children) {
      const LSTATUS s = registerNode(r.hive, c);
      if (s != ERROR_SUCCESS) {
        unregisterRoots(roots);
        return HRESULT_FROM_WIN32(s);
      }
    }
  }
  return S_OK;
}

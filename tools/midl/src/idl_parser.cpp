#include "idl_parser.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "idl_types.h"

namespace midl {

namespace {

struct Token {
  enum Kind { End, Ident, Number, String, Punct } kind = End;
  std::string text;
  int line = 0;
};

// Files every IDL imports from the platform; their declarations are built in.
const std::set<std::string> kBuiltinImports = {
    "oaidl.idl", "ocidl.idl", "unknwn.idl", "objidl.idl", "wtypes.idl", "oleidl.idl",
    "servprov.idl", "urlmon.idl", "docobj.idl", "olectl.h", "idispids.h", "winerror.h",
    "stdole2.tlb", "stdole32.tlb"};

class Lexer {
 public:
  Lexer(const std::string& text, std::string file) : s_(text), file_(std::move(file)) {}

  const std::string& file() const { return file_; }
  SourcePos pos() const { return {file_, peeked_ ? tok_.line : line_}; }

  const Token& peek() {
    if (!peeked_) {
      tok_ = scan();
      peeked_ = true;
    }
    return tok_;
  }
  Token next() {
    peek();
    peeked_ = false;
    return tok_;
  }
  // Characters up to (not including) `close`, for uuid(...) whose digits are not tokens.
  std::string raw(char close) {
    if (peeked_) throw Error(pos(), "internal: raw read after peek");
    std::string r;
    while (i_ < s_.size() && s_[i_] != close) {
      if (s_[i_] == '\n') ++line_;
      r += s_[i_++];
    }
    return r;
  }
  std::vector<std::pair<std::string, int>> directives;  // preprocessor lines met, with their line

 private:
  void skipSpace() {
    for (;;) {
      while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) {
        if (s_[i_] == '\n') ++line_;
        ++i_;
      }
      if (s_.compare(i_, 2, "//") == 0) {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (s_.compare(i_, 2, "/*") == 0) {
        int start = line_;
        i_ += 2;
        while (i_ < s_.size() && s_.compare(i_, 2, "*/") != 0) {
          if (s_[i_] == '\n') ++line_;
          ++i_;
        }
        if (i_ >= s_.size()) throw Error({file_, start}, "unterminated comment");
        i_ += 2;
      } else if (i_ < s_.size() && s_[i_] == '#' && atLineStart()) {
        int l = line_;
        std::string d;
        while (i_ < s_.size() && s_[i_] != '\n') d += s_[i_++];
        directives.emplace_back(d, l);
      } else {
        return;
      }
    }
  }
  bool atLineStart() const {
    for (std::size_t j = i_; j > 0; --j) {
      char c = s_[j - 1];
      if (c == '\n') return true;
      if (c != ' ' && c != '\t') return false;
    }
    return true;
  }
  Token scan() {
    skipSpace();
    Token t;
    t.line = line_;
    if (i_ >= s_.size()) return t;
    char c = s_[i_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      t.kind = Token::Ident;
      while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) t.text += s_[i_++];
      return t;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1])))) {
      t.kind = Token::Number;
      bool hex = s_.compare(i_, 2, "0x") == 0 || s_.compare(i_, 2, "0X") == 0;
      if (hex) {
        t.text = s_.substr(i_, 2);
        i_ += 2;
      }
      while (i_ < s_.size()) {
        char d = s_[i_];
        bool ok = std::isalnum(static_cast<unsigned char>(d)) || d == '.';
        if (!hex && (d == '+' || d == '-') && !t.text.empty() && (t.text.back() == 'e' || t.text.back() == 'E')) ok = true;
        if (!ok) break;
        t.text += s_[i_++];
      }
      return t;
    }
    if (c == '"') {
      t.kind = Token::String;
      ++i_;
      while (i_ < s_.size() && s_[i_] != '"') {
        if (s_[i_] == '\n') throw Error({file_, line_}, "unterminated string");
        if (s_[i_] == '\\' && i_ + 1 < s_.size()) {
          char e = s_[++i_];
          switch (e) {
            case 'n': t.text += '\n'; break;
            case 't': t.text += '\t'; break;
            case '\\': t.text += '\\'; break;
            case '"': t.text += '"'; break;
            case '\'': t.text += '\''; break;
            case '0': t.text += '\0'; break;
            default: t.text += '\\'; t.text += e; break;
          }
          ++i_;
          continue;
        }
        t.text += s_[i_++];
      }
      if (i_ >= s_.size()) throw Error({file_, t.line}, "unterminated string");
      ++i_;
      return t;
    }
    t.kind = Token::Punct;
    if (s_.compare(i_, 2, "<<") == 0 || s_.compare(i_, 2, ">>") == 0) {
      t.text = s_.substr(i_, 2);
      i_ += 2;
      return t;
    }
    if (std::string("[](){};,:=*|&^~+-<>/").find(c) == std::string::npos)
      throw Error({file_, line_}, std::string("unexpected character '") + c + "'");
    t.text = c;
    ++i_;
    return t;
  }

  const std::string& s_;
  std::string file_;
  std::size_t i_ = 0;
  int line_ = 1;
  Token tok_;
  bool peeked_ = false;
};

struct RawAttr {
  std::string name;
  std::vector<std::vector<Token>> args;
  std::string rawArg;  // uuid
  SourcePos pos;
};

struct Value {
  bool real = false;
  long long i = 0;
  double d = 0;
};

class Parser {
 public:
  Parser(const std::string& text, const std::string& path, const ParseOptions& opt, Module& m,
         bool external, std::set<std::string>& seen)
      : lex_(text, path), opt_(opt), m_(m), external_(external), seen_(seen), dir_(std::filesystem::path(path).parent_path().string()) {}

  void parseFileBody() {
    while (peekKind() != Token::End) topItem(false);
    checkDirectives();
  }

 private:
  // ---- token helpers
  Token::Kind peekKind() {
    pumpDirectives();
    return lex_.peek().kind;
  }
  bool isPunct(const char* p) {
    pumpDirectives();
    auto& t = lex_.peek();
    return t.kind == Token::Punct && t.text == p;
  }
  bool isIdent(const char* p) {
    pumpDirectives();
    auto& t = lex_.peek();
    return t.kind == Token::Ident && t.text == p;
  }
  SourcePos here() { return {lex_.file(), lex_.peek().line}; }
  std::string describe(const Token& t) {
    switch (t.kind) {
      case Token::End: return "end of file";
      case Token::String: return "string \"" + t.text + "\"";
      default: return "'" + t.text + "'";
    }
  }
  [[noreturn]] void fail(const std::string& expected) {
    Token t = lex_.peek();
    throw Error({lex_.file(), t.line}, "expected " + expected + ", found " + describe(t));
  }
  void expect(const char* p) {
    if (!isPunct(p)) fail(std::string("'") + p + "'");
    lex_.next();
  }
  bool accept(const char* p) {
    if (!isPunct(p)) return false;
    lex_.next();
    return true;
  }
  std::string ident(const char* what) {
    if (peekKind() != Token::Ident) fail(what);
    return lex_.next().text;
  }
  std::string string(const char* what) {
    if (peekKind() != Token::String) fail(what);
    return lex_.next().text;
  }

  // Preprocessor lines: #define NAME value gives a constant; #include of platform headers is built in.
  void pumpDirectives() {
    lex_.peek();
    while (doneDirectives_ < lex_.directives.size()) {
      auto [d, line] = lex_.directives[doneDirectives_++];
      std::istringstream in(d.substr(1));
      std::string word;
      in >> word;
      SourcePos p{lex_.file(), line};
      if (word == "define") {
        std::string name, value;
        in >> name;
        std::getline(in, value);
        std::vector<Token> toks;
        Lexer sub(value, lex_.file());
        while (sub.peek().kind != Token::End) {
          Token t = sub.next();
          t.line = line;
          toks.push_back(t);
        }
        if (name.empty() || toks.empty()) throw Error(p, "expected #define NAME value");
        defines_[name] = evaluate(toks, p);
      } else if (word == "include") {
        std::string rest;
        std::getline(in, rest);
        auto a = rest.find_first_of("\"<"), b = rest.find_last_of("\">");
        std::string f = a == std::string::npos || b <= a ? "" : rest.substr(a + 1, b - a - 1);
        if (!kBuiltinImports.count(f)) throw Error(p, "expected #include of a platform header, found '" + f + "'");
      } else if (word == "pragma" || word == "ifndef" || word == "endif" || word == "if" || word == "ifdef") {
        // guards and pragmas have no meaning here
      } else {
        throw Error(p, "unsupported preprocessor directive '#" + word + "'");
      }
    }
  }
  void checkDirectives() { pumpDirectives(); }

  // ---- expressions (dispatch ids, enum values, default values)
  Value evaluate(const std::vector<Token>& toks, const SourcePos& p) {
    std::size_t k = 0;
    Value v = expr(toks, k, 0, p);
    if (k != toks.size()) throw Error(p, "expected end of expression, found '" + toks[k].text + "'");
    return v;
  }
  static int prec(const std::string& op) {
    if (op == "|") return 1;
    if (op == "^") return 2;
    if (op == "&") return 3;
    if (op == "<<" || op == ">>") return 4;
    if (op == "+" || op == "-") return 5;
    if (op == "*" || op == "/") return 6;
    return 0;
  }
  Value expr(const std::vector<Token>& t, std::size_t& k, int minPrec, const SourcePos& p) {
    Value lhs = unary(t, k, p);
    while (k < t.size() && t[k].kind == Token::Punct && prec(t[k].text) > minPrec) {
      std::string op = t[k++].text;
      Value rhs = expr(t, k, prec(op), p);
      if (lhs.real || rhs.real) {
        double a = lhs.real ? lhs.d : lhs.i, b = rhs.real ? rhs.d : rhs.i;
        if (op == "+") lhs.d = a + b;
        else if (op == "-") lhs.d = a - b;
        else if (op == "*") lhs.d = a * b;
        else if (op == "/") lhs.d = a / b;
        else throw Error(p, "operator '" + op + "' needs integers");
        lhs.real = true;
        continue;
      }
      long long a = lhs.i, b = rhs.i;
      if (op == "|") lhs.i = a | b;
      else if (op == "^") lhs.i = a ^ b;
      else if (op == "&") lhs.i = a & b;
      else if (op == "<<") lhs.i = static_cast<long long>(static_cast<unsigned long long>(a) << (b & 63));
      else if (op == ">>") lhs.i = a >> (b & 63);
      else if (op == "+") lhs.i = a + b;
      else if (op == "-") lhs.i = a - b;
      else if (op == "*") lhs.i = a * b;
      else if (op == "/") {
        if (b == 0) throw Error(p, "division by zero");
        lhs.i = a / b;
      }
    }
    return lhs;
  }
  Value unary(const std::vector<Token>& t, std::size_t& k, const SourcePos& p) {
    if (k >= t.size()) throw Error(p, "expected a value");
    const Token& x = t[k++];
    if (x.kind == Token::Punct) {
      if (x.text == "-") {
        Value v = unary(t, k, p);
        v.i = -v.i;
        v.d = -v.d;
        return v;
      }
      if (x.text == "+") return unary(t, k, p);
      if (x.text == "~") {
        Value v = unary(t, k, p);
        v.i = ~v.i;
        return v;
      }
      if (x.text == "(") {
        Value v = expr(t, k, 0, p);
        if (k >= t.size() || t[k].text != ")") throw Error(p, "expected ')'");
        ++k;
        return v;
      }
      throw Error(p, "expected a value, found '" + x.text + "'");
    }
    if (x.kind == Token::Number) return number(x.text, p);
    if (x.kind == Token::Ident) {
      if (auto it = defines_.find(x.text); it != defines_.end()) return it->second;
      long long sv;
      if (findStandardDispid(x.text, sv)) return {false, sv, 0};
      for (auto& e : m_.enums)
        for (auto& v : e.values)
          if (v.name == x.text) return {false, v.value, 0};
      for (auto& v : pendingEnumerators_)
        if (v.name == x.text) return {false, v.value, 0};
      if (x.text == "VARIANT_TRUE" || x.text == "TRUE" || x.text == "true")
        return {false, x.text == "VARIANT_TRUE" ? -1 : 1, 0};
      if (x.text == "VARIANT_FALSE" || x.text == "FALSE" || x.text == "false") return {false, 0, 0};
      throw Error(p, "unknown constant '" + x.text + "'");
    }
    throw Error(p, "expected a value, found \"" + x.text + "\"");
  }
  static Value number(std::string s, const SourcePos& p) {
    Value v;
    bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    while (!s.empty() && (s.back() == 'L' || s.back() == 'l' || s.back() == 'U' || s.back() == 'u' ||
                          (!hex && (s.back() == 'f' || s.back() == 'F'))))
      s.pop_back();
    std::size_t used = 0;
    try {
      if (!hex && s.find_first_of(".eE") != std::string::npos) {
        v.real = true;
        v.d = std::stod(s, &used);
      } else {
        v.i = static_cast<long long>(std::stoull(s, &used, hex ? 16 : 10));
      }
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != s.size() || s.empty()) throw Error(p, "malformed number '" + s + "'");
    return v;
  }
  std::int32_t intArg(const RawAttr& a, std::size_t n = 0) {
    if (a.args.size() <= n) throw Error(a.pos, "expected a value in " + a.name + "(...)");
    Value v = evaluate(a.args[n], a.pos);
    if (v.real) throw Error(a.pos, "expected an integer in " + a.name + "(...)");
    if (v.i < INT32_MIN || v.i > UINT32_MAX) throw Error(a.pos, "value out of range in " + a.name + "(...)");
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v.i));
  }
  std::string stringArg(const RawAttr& a) {
    if (a.args.size() != 1 || a.args[0].size() != 1 || a.args[0][0].kind != Token::String)
      throw Error(a.pos, "expected a string in " + a.name + "(\"...\")");
    return a.args[0][0].text;
  }

  // ---- attributes
  std::vector<RawAttr> attributes() {
    std::vector<RawAttr> r;
    if (!isPunct("[")) return r;
    lex_.next();
    if (accept("]")) return r;
    for (;;) {
      RawAttr a;
      a.pos = here();
      a.name = ident("an attribute name");
      if (isPunct("(")) {
        if (a.name == "uuid") {
          lex_.next();
          a.rawArg = lex_.raw(')');
          lex_.next();  // ')'
          std::string g;
          for (char c : a.rawArg)
            if (!std::isspace(static_cast<unsigned char>(c)) && c != '"') g += c;
          if (!validGuid(g)) throw Error(a.pos, "expected a GUID xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx in uuid(...)");
          a.rawArg = upper(g);
        } else {
          lex_.next();
          int depth = 0;
          a.args.emplace_back();
          for (;;) {
            if (peekKind() == Token::End) fail("')'");
            if (depth == 0 && isPunct(")")) break;
            Token t = lex_.next();
            if (t.kind == Token::Punct && t.text == "(") ++depth;
            if (t.kind == Token::Punct && t.text == ")") --depth;
            if (depth == 0 && t.kind == Token::Punct && t.text == ",") {
              a.args.emplace_back();
              continue;
            }
            a.args.back().push_back(t);
          }
          lex_.next();
          if (a.args.size() == 1 && a.args[0].empty()) a.args.clear();
        }
      } else if (a.name == "uuid") {
        throw Error(a.pos, "expected '(' after uuid");
      }
      r.push_back(std::move(a));
      if (accept("]")) break;
      if (!accept(",")) fail("',' or ']' in an attribute list");
    }
    return r;
  }
  static bool validGuid(const std::string& g) {
    if (g.size() != 36) return false;
    for (std::size_t k = 0; k < g.size(); ++k) {
      bool dash = k == 8 || k == 13 || k == 18 || k == 23;
      if (dash ? g[k] != '-' : !std::isxdigit(static_cast<unsigned char>(g[k]))) return false;
    }
    return true;
  }
  static std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  [[noreturn]] static void unknownAttr(const RawAttr& a, const char* where) {
    throw Error(a.pos, "unsupported attribute '" + a.name + "' on " + where);
  }
  static void noArgs(const RawAttr& a) {
    if (!a.args.empty()) throw Error(a.pos, "attribute '" + a.name + "' takes no value");
  }
  void version(const RawAttr& a, int& major, int& minor) {
    if (a.args.size() != 1 || a.args[0].size() != 1 || a.args[0][0].kind != Token::Number)
      throw Error(a.pos, "expected version(major.minor)");
    const std::string& s = a.args[0][0].text;
    auto dot = s.find('.');
    try {
      major = std::stoi(s.substr(0, dot));
      minor = dot == std::string::npos ? 0 : std::stoi(s.substr(dot + 1));
    } catch (const std::exception&) {
      throw Error(a.pos, "expected version(major.minor)");
    }
  }

  // ---- declarations
  void topItem(bool inLibrary) {
    pumpDirectives();
    SourcePos p = here();
    if (isIdent("import")) {
      lex_.next();
      do importFile(string("a file name after import"), p);
      while (accept(","));
      expect(";");
      return;
    }
    if (isIdent("importlib")) {
      lex_.next();
      expect("(");
      std::string f = string("a type library name in importlib(\"...\")");
      expect(")");
      expect(";");
      importLibrary(f, p);
      return;
    }
    if (isIdent("cpp_quote")) {
      lex_.next();
      expect("(");
      std::string s = string("a string in cpp_quote(\"...\")");
      expect(")");
      accept(";");
      if (!external_) m_.decls.push_back({Decl::CppQuote, 0, s});
      return;
    }
    if (isIdent("midl_pragma")) {
      lex_.next();
      ident("warning");
      expect("(");
      int depth = 1;
      while (depth > 0) {
        if (peekKind() == Token::End) fail("')'");
        Token t = lex_.next();
        if (t.text == "(") ++depth;
        if (t.text == ")") --depth;
      }
      accept(";");
      return;
    }
    if (accept(";")) return;
    std::vector<RawAttr> attrs = attributes();
    if (isIdent("interface")) return interfaceDecl(attrs, false);
    if (isIdent("dispinterface")) return interfaceDecl(attrs, true);
    if (isIdent("coclass")) return coclassDecl(attrs);
    if (isIdent("library")) {
      if (inLibrary) fail("a declaration (a library cannot hold another)");
      return libraryDecl(attrs);
    }
    if (isIdent("typedef")) return typedefDecl(attrs);
    if (isIdent("enum")) {
      lex_.next();
      enumBody(attrs, ident("an enum name"), "", p);
      expect(";");
      return;
    }
    if (isIdent("struct")) {
      lex_.next();
      structBody(attrs, ident("a struct name"), p);
      expect(";");
      return;
    }
    fail("a declaration (interface, dispinterface, coclass, library, typedef, enum, import)");
  }

  void importFile(const std::string& f, const SourcePos& p) {
    if (kBuiltinImports.count(f)) return;
    std::string found = locate(f);
    if (found.empty()) throw Error(p, "cannot find imported file '" + f + "'");
    readImport(found, p);
  }
  void importLibrary(const std::string& f, const SourcePos& p) {
    if (kBuiltinImports.count(f)) return;
    // A library of our own is imported through the IDL it was compiled from.
    std::string idl = std::filesystem::path(f).replace_extension(".idl").string();
    std::string found = locate(idl);
    if (found.empty()) throw Error(p, "cannot find '" + idl + "' for importlib(\"" + f + "\")");
    readImport(found, p);
  }
  std::string locate(const std::string& f) {
    std::vector<std::string> dirs{dir_.empty() ? "." : dir_};
    dirs.insert(dirs.end(), opt_.includeDirs.begin(), opt_.includeDirs.end());
    for (auto& d : dirs) {
      std::filesystem::path c = std::filesystem::path(d) / f;
      if (std::filesystem::exists(c)) return std::filesystem::weakly_canonical(c).string();
    }
    return {};
  }
  void readImport(const std::string& path, const SourcePos& p) {
    std::string header = std::filesystem::path(path).stem().string() + ".h";
    if (!external_) {
      bool have = false;
      for (auto& h : m_.importedHeaders) have = have || h == header;
      if (!have) m_.importedHeaders.push_back(header);
    }
    if (seen_.count(path)) return;
    seen_.insert(path);
    std::ifstream in(path);
    if (!in) throw Error(p, "cannot read imported file '" + path + "'");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    Library saved = m_.library;
    Parser sub(text, path, opt_, m_, true, seen_);
    sub.parseFileBody();
    m_.library = saved;  // the importing file's library is the one generated
  }

  void libraryDecl(const std::vector<RawAttr>& attrs) {
    SourcePos p = here();
    lex_.next();
    Library lib;
    lib.pos = p;
    lib.name = ident("a library name");
    lib.present = true;
    for (auto& a : attrs) {
      if (a.name == "uuid") lib.uuid = a.rawArg;
      else if (a.name == "version") version(a, lib.versionMajor, lib.versionMinor);
      else if (a.name == "helpstring") lib.helpstring = stringArg(a);
      else if (a.name == "helpfile") lib.helpfile = stringArg(a);
      else if (a.name == "helpcontext") lib.helpcontext = intArg(a);
      else if (a.name == "lcid") lib.lcid = intArg(a);
      else if (a.name == "hidden" || a.name == "restricted" || a.name == "control") noArgs(a);
      else unknownAttr(a, "a library");
    }
    if (lib.uuid.empty()) throw Error(p, "expected uuid(...) on library " + lib.name);
    if (!external_) {
      if (m_.library.present) throw Error(p, "only one library per file");
      m_.library = lib;
    }
    expect("{");
    while (!isPunct("}")) {
      if (peekKind() == Token::End) fail("'}' closing library " + lib.name);
      topItem(true);
    }
    expect("}");
    accept(";");
  }

  Interface* findOwn(const std::string& name) {
    for (auto& i : m_.interfaces)
      if (i.name == name) return &i;
    return nullptr;
  }

  void interfaceDecl(const std::vector<RawAttr>& attrs, bool disp) {
    SourcePos p = here();
    lex_.next();
    std::string name = ident(disp ? "a dispinterface name" : "an interface name");
    if (accept(";")) {  // forward declaration or a reference inside the library
      if (!attrs.empty()) throw Error(p, "attributes on a forward declaration of " + name);
      if (!findOwn(name) && !findExternalInterface(name)) {
        Interface f;
        f.name = name;
        f.dispinterface = disp;
        f.pos = p;
        f.external = external_;
        m_.interfaces.push_back(f);
        if (!external_) m_.decls.push_back({Decl::ForwardInterface, m_.interfaces.size() - 1, ""});
      }
      return;
    }
    Interface itf;
    itf.name = name;
    itf.dispinterface = disp;
    itf.pos = p;
    itf.defined = true;
    itf.external = external_;
    for (auto& a : attrs) {
      if (a.name == "uuid") itf.uuid = a.rawArg;
      else if (a.name == "dual") noArgs(a), itf.dual = true;
      else if (a.name == "oleautomation") noArgs(a), itf.oleautomation = true;
      else if (a.name == "object") noArgs(a), itf.object = true;
      else if (a.name == "hidden") noArgs(a), itf.hidden = true;
      else if (a.name == "nonextensible") noArgs(a), itf.nonextensible = true;
      else if (a.name == "restricted") noArgs(a), itf.restricted = true;
      else if (a.name == "helpstring") itf.helpstring = stringArg(a);
      else if (a.name == "helpcontext") itf.helpcontext = intArg(a);
      else if (a.name == "pointer_default" || a.name == "local" || a.name == "version" || a.name == "async_uuid") {
      } else unknownAttr(a, disp ? "a dispinterface" : "an interface");
    }
    if (itf.uuid.empty()) throw Error(p, "expected uuid(...) on " + name);
    if (disp) {
      if (accept(":")) fail("'{' (a dispinterface has no base)");
    } else {
      if (!accept(":")) fail("':' and a base interface after interface " + name);
      itf.base = ident("a base interface name");
    }
    expect("{");
    if (disp) {
      if (isIdent("properties")) {
        lex_.next();
        expect(":");
        while (!isIdent("methods") && !isPunct("}")) dispProperty(itf);
      }
      if (isIdent("methods")) {
        lex_.next();
        expect(":");
      }
    }
    while (!isPunct("}")) {
      if (peekKind() == Token::End) fail("'}' closing " + name);
      member(itf);
    }
    expect("}");
    accept(";");
    if (const ExternalInterface* e = findExternalInterface(name)) {
      // One IDL file may describe a platform interface, so its tables exist; only as published.
      if (!e->iid) throw Error(p, name + " is a platform interface and cannot be redefined");
      if (itf.uuid != e->iid) throw Error(p, "expected uuid(" + std::string(e->iid) + ") on platform interface " + name);
    }
    if (Interface* prev = findOwn(name)) {
      if (prev->defined) throw Error(p, "interface " + name + " defined twice");
      *prev = itf;
      if (!external_)
        for (auto& d : m_.decls)
          if (d.kind == Decl::ForwardInterface && &m_.interfaces[d.index] == prev) d.kind = Decl::InterfaceDecl;
      return;
    }
    m_.interfaces.push_back(std::move(itf));
    if (!external_) m_.decls.push_back({Decl::InterfaceDecl, m_.interfaces.size() - 1, ""});
  }

  TypeRef typeRef() {
    TypeRef t;
    if (isIdent("const")) {
      lex_.next();
      t.isConst = true;
    }
    if (isIdent("unsigned") || isIdent("signed")) {
      std::string sign = lex_.next().text;
      std::string w = "int";
      if (isIdent("long") || isIdent("short") || isIdent("int") || isIdent("char")) w = lex_.next().text;
      t.name = sign == "unsigned" ? "unsigned " + w : w;
    } else if (isIdent("enum") || isIdent("struct")) {
      lex_.next();
      t.name = ident("a type name");
    } else if (isIdent("SAFEARRAY")) {
      lex_.next();
      expect("(");
      TypeRef el = typeRef();
      if (el.pointers == 1 && (findExternalInterface(el.name) || findOwn(el.name))) el.pointers = 0;
      if (el.pointers != 0) throw Error(here(), "expected a SAFEARRAY element type");
      t.element = el.name;
      expect(")");
      t.name = "SAFEARRAY";
    } else {
      t.name = ident("a type");
      if (t.name == "long" && isIdent("int")) lex_.next();
    }
    while (accept("*")) ++t.pointers;
    return t;
  }

  void dispProperty(Interface& itf) {
    auto attrs = attributes();
    Member get;
    get.pos = here();
    get.result = typeRef();
    get.name = ident("a property name");
    expect(";");
    get.isProperty = true;
    get.kind = MemberKind::PropGet;
    bool readonly = false;
    for (auto& a : attrs) {
      if (a.name == "id") get.id = intArg(a);
      else if (a.name == "readonly") readonly = true;
      else if (!memberFlag(get, a)) unknownAttr(a, "a property");
    }
    if (!get.id) throw Error(get.pos, "expected id(...) on property " + get.name);
    Member put = get;
    put.kind = MemberKind::PropPut;
    Param v;
    v.name = "newVal";
    v.type = get.result;
    v.in = true;
    v.pos = get.pos;
    put.params.push_back(v);
    put.result = TypeRef{"void", "", 0, false};
    // The get answers the value as the retval of an implemented dispinterface does.
    get.params.push_back(retvalOf(get.result, "pVal", get.pos));
    itf.members.push_back(get);
    if (!readonly) itf.members.push_back(put);
  }

  static Param retvalOf(const TypeRef& type, const char* name, const SourcePos& pos) {
    Param r;
    r.name = name;
    r.type = type;
    ++r.type.pointers;
    r.out = r.retval = true;
    r.pos = pos;
    return r;
  }

  bool memberFlag(Member& m, const RawAttr& a) {
    if (a.name == "hidden") m.hidden = true;
    else if (a.name == "restricted") m.restricted = true;
    else if (a.name == "vararg") m.vararg = true;
    else if (a.name == "bindable") m.bindable = true;
    else if (a.name == "requestedit") m.requestedit = true;
    else if (a.name == "defaultbind") m.defaultbind = true;
    else if (a.name == "displaybind") m.displaybind = true;
    else if (a.name == "nonbrowsable") m.nonbrowsable = true;
    else if (a.name == "helpstring") m.helpstring = stringArg(a);
    else if (a.name == "helpcontext") m.helpcontext = intArg(a);
    else if (a.name == "local" || a.name == "source" || a.name == "immediatebind" || a.name == "defaultcollelem" ||
             a.name == "uidefault" || a.name == "usesgetlasterror" || a.name == "call_as")
      ;
    else return false;
    return true;
  }

  void member(Interface& itf) {
    auto attrs = attributes();
    Member m;
    m.pos = here();
    m.result = typeRef();
    m.name = ident("a member name");
    int kinds = 0;
    for (auto& a : attrs) {
      if (a.name == "id") m.id = intArg(a);
      else if (a.name == "propget") noArgs(a), m.kind = MemberKind::PropGet, ++kinds;
      else if (a.name == "propput") noArgs(a), m.kind = MemberKind::PropPut, ++kinds;
      else if (a.name == "propputref") noArgs(a), m.kind = MemberKind::PropPutRef, ++kinds;
      else if (!memberFlag(m, a)) unknownAttr(a, "a member");
    }
    if (kinds > 1) throw Error(m.pos, "expected one of propget, propput, propputref on " + m.name);
    expect("(");
    if (isIdent("void")) {
      lex_.next();
      if (!isPunct(")")) fail("')' after (void");
    }
    if (!isPunct(")")) {
      do m.params.push_back(param());
      while (accept(","));
    }
    expect(")");
    expect(";");
    // A dispinterface method's result reaches its implementation as a retval parameter.
    if (itf.dispinterface && m.result.name != "void" && m.result.name != "HRESULT")
      m.params.push_back(retvalOf(m.result, "pResult", m.pos));
    itf.members.push_back(std::move(m));
  }

  Param param() {
    auto attrs = attributes();
    Param p;
    p.pos = here();
    p.type = typeRef();
    p.name = ident("a parameter name");
    if (accept("[")) {  // name[] is a pointer
      expect("]");
      ++p.type.pointers;
    }
    for (auto& a : attrs) {
      if (a.name == "in") noArgs(a), p.in = true;
      else if (a.name == "out") noArgs(a), p.out = true;
      else if (a.name == "retval") noArgs(a), p.retval = true;
      else if (a.name == "optional") noArgs(a), p.optional = true;
      else if (a.name == "lcid") noArgs(a), p.lcid = true;
      else if (a.name == "defaultvalue") p.defaultValue = literal(a);
      else if (a.name == "size_is" || a.name == "length_is" || a.name == "unique" || a.name == "string" ||
               a.name == "iid_is" || a.name == "ref")
        ;
      else unknownAttr(a, "a parameter");
    }
    if (!p.in && !p.out) p.in = true;
    return p;
  }

  Literal literal(const RawAttr& a) {
    Literal l;
    if (a.args.size() != 1 || a.args[0].empty()) throw Error(a.pos, "expected a value in defaultvalue(...)");
    const auto& toks = a.args[0];
    for (auto& t : toks) l.text += (l.text.empty() ? "" : " ") + (t.kind == Token::String ? "\"" + t.text + "\"" : t.text);
    if (toks.size() == 1 && toks[0].kind == Token::String) {
      l.kind = Literal::String;
      l.s = toks[0].text;
      return l;
    }
    Value v = evaluate(toks, a.pos);
    if (v.real) {
      l.kind = Literal::Real;
      l.d = v.d;
    } else {
      l.kind = Literal::Integer;
      l.i = v.i;
    }
    return l;
  }

  void coclassDecl(const std::vector<RawAttr>& attrs) {
    Coclass c;
    c.pos = here();
    lex_.next();
    c.name = ident("a coclass name");
    for (auto& a : attrs) {
      if (a.name == "uuid") c.uuid = a.rawArg;
      else if (a.name == "helpstring") c.helpstring = stringArg(a);
      else if (a.name == "helpcontext") c.helpcontext = intArg(a);
      else if (a.name == "control") noArgs(a), c.control = true;
      else if (a.name == "hidden") noArgs(a), c.hidden = true;
      else if (a.name == "noncreatable") noArgs(a), c.noncreatable = true;
      else if (a.name == "appobject") noArgs(a), c.appobject = true;
      else if (a.name == "licensed") noArgs(a), c.licensed = true;
      else if (a.name == "version" || a.name == "aggregatable") {
      } else unknownAttr(a, "a coclass");
    }
    if (c.uuid.empty()) throw Error(c.pos, "expected uuid(...) on coclass " + c.name);
    expect("{");
    while (!isPunct("}")) {
      auto ia = attributes();
      CoclassImpl im;
      if (isIdent("interface")) lex_.next();
      else if (isIdent("dispinterface")) lex_.next(), im.dispinterface = true;
      else fail("interface or dispinterface in coclass " + c.name);
      SourcePos ip = here();
      im.name = ident("an interface name");
      for (auto& a : ia) {
        if (a.name == "default") noArgs(a), im.isDefault = true;
        else if (a.name == "source") noArgs(a), im.source = true;
        else if (a.name == "restricted") noArgs(a), im.restricted = true;
        else unknownAttr(a, "a coclass interface");
      }
      if (!findOwn(im.name) && !findExternalInterface(im.name)) throw Error(ip, "unknown interface '" + im.name + "'");
      expect(";");
      c.impls.push_back(im);
    }
    expect("}");
    accept(";");
    if (!external_) {
      m_.coclasses.push_back(c);
      m_.decls.push_back({Decl::CoclassDecl, m_.coclasses.size() - 1, ""});
    }
  }

  void typedefDecl(const std::vector<RawAttr>& outer) {
    SourcePos p = here();
    lex_.next();
    auto attrs = attributes();
    attrs.insert(attrs.end(), outer.begin(), outer.end());
    if (isIdent("enum")) {
      lex_.next();
      std::string tag = peekKind() == Token::Ident ? lex_.next().text : "";
      std::size_t at = enumBody(attrs, tag, "", p);
      m_.enums[at].alias = ident("the typedef name after the enum");
      if (m_.enums[at].tag.empty()) m_.enums[at].tag = m_.enums[at].alias;
      expect(";");
      return;
    }
    if (isIdent("struct")) {
      lex_.next();
      std::string tag = peekKind() == Token::Ident ? lex_.next().text : "";
      std::size_t at = structBody(attrs, tag, p);
      m_.structs[at].alias = ident("the typedef name after the struct");
      if (m_.structs[at].tag.empty()) m_.structs[at].tag = m_.structs[at].alias;
      expect(";");
      return;
    }
    fail("enum or struct after typedef");
  }

  std::size_t enumBody(const std::vector<RawAttr>& attrs, const std::string& tag, const std::string& alias,
                       const SourcePos& p) {
    Enum e;
    e.tag = tag;
    e.alias = alias;
    e.pos = p;
    e.external = external_;
    for (auto& a : attrs) {
      if (a.name == "uuid") e.uuid = a.rawArg;
      else if (a.name == "helpstring") e.helpstring = stringArg(a);
      else if (a.name == "helpcontext") e.helpcontext = intArg(a);
      else if (a.name == "public" || a.name == "v1_enum" || a.name == "hidden" ||
               a.name == "version") {
      } else unknownAttr(a, "an enum");
    }
    expect("{");
    long long nextValue = 0;
    pendingEnumerators_.clear();
    while (!isPunct("}")) {
      auto va = attributes();
      Enumerator v;
      SourcePos vp = here();
      v.name = ident("an enumerator name");
      for (auto& a : va) {
        if (a.name == "helpstring") v.helpstring = stringArg(a);
        else if (a.name != "helpcontext" && a.name != "hidden") unknownAttr(a, "an enumerator");
      }
      if (accept("=")) {
        std::vector<Token> toks;
        while (!isPunct(",") && !isPunct("}")) {
          if (peekKind() == Token::End) fail("'}' closing the enum");
          toks.push_back(lex_.next());
        }
        Value val = evaluate(toks, vp);
        if (val.real) throw Error(vp, "expected an integer value for " + v.name);
        nextValue = val.i;
      }
      if (nextValue < INT32_MIN || nextValue > UINT32_MAX) throw Error(vp, "value of " + v.name + " out of range");
      // Enumerators are 32-bit: 0xFFFFFFFF is -1.
      v.value = static_cast<std::int32_t>(static_cast<std::uint32_t>(nextValue));
      nextValue = v.value + 1;
      for (auto& o : pendingEnumerators_)
        if (o.name == v.name) throw Error(vp, "enumerator " + v.name + " defined twice");
      pendingEnumerators_.push_back(v);
      if (!accept(",")) break;
    }
    expect("}");
    e.values = std::move(pendingEnumerators_);
    pendingEnumerators_.clear();
    m_.enums.push_back(std::move(e));
    if (!external_) m_.decls.push_back({Decl::EnumDecl, m_.enums.size() - 1, ""});
    return m_.enums.size() - 1;
  }

  std::size_t structBody(const std::vector<RawAttr>& attrs, const std::string& tag, const SourcePos& p) {
    Struct s;
    s.tag = tag;
    s.pos = p;
    s.external = external_;
    for (auto& a : attrs) {
      if (a.name == "uuid") s.uuid = a.rawArg;
      else if (a.name != "helpstring" && a.name != "public" && a.name != "version") unknownAttr(a, "a struct");
    }
    expect("{");
    while (!isPunct("}")) {
      attributes();
      Field f;
      f.type = typeRef();
      f.name = ident("a field name");
      expect(";");
      s.fields.push_back(f);
    }
    expect("}");
    m_.structs.push_back(std::move(s));
    if (!external_) m_.decls.push_back({Decl::StructDecl, m_.structs.size() - 1, ""});
    return m_.structs.size() - 1;
  }

  Lexer lex_;
  const ParseOptions& opt_;
  Module& m_;
  bool external_;
  std::set<std::string>& seen_;
  std::string dir_;
  std::size_t doneDirectives_ = 0;
  std::map<std::string, Value> defines_;
  std::vector<Enumerator> pendingEnumerators_;
};

}  // namespace

Module parseText(const std::string& text, const std::string& path, const ParseOptions& options) {
  Module m;
  m.baseName = std::filesystem::path(path).stem().string();
  std::set<std::string> seen;
  Parser p(text, path, options, m, false, seen);
  p.parseFileBody();
  resolve(m);
  return m;
}

Module parseFile(const std::string& path, const ParseOptions& options) {
  std::ifstream in(path);
  if (!in) throw Error({path, 0}, "cannot read the file");
  std::stringstream ss;
  ss << in.rdbuf();
  return parseText(ss.str(), path, options);
}

}  // namespace midl

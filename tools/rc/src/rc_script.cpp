// The resource script: preprocessing (#define, #include, conditionals), tokens, statements, and
// the platform's layouts of string blocks, dialog templates and icon groups.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "rc_model.h"

namespace vlr::rc {
namespace {

namespace fs = std::filesystem;

// Constants a script may use without including a platform header.
const std::map<std::string, uint32_t>& BuiltIns() {
  // The table is built once, on first use, and names must match in case. A script's own #define of
  // the same name wins, because Expand replaces macros before Unary looks here. These names also
  // count as defined for #ifdef and defined(). Values are full 32-bit numbers, so IDC_STATIC is
  // written whole as a DIALOGEX control id but cut to 0xFFFF in a plain DIALOG.
  static const std::map<std::string, uint32_t> table = {
      {"WS_OVERLAPPED", 0x00000000}, {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000},
      {"WS_MINIMIZE", 0x20000000}, {"WS_VISIBLE", 0x10000000}, {"WS_DISABLED", 0x08000000},
      {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000},
      {"WS_CAPTION", 0x00C00000}, {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000},
      {"WS_VSCROLL", 0x00200000}, {"WS_HSCROLL", 0x00100000}, {"WS_SYSMENU", 0x00080000},
      {"WS_THICKFRAME", 0x00040000}, {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000},
      {"WS_MINIMIZEBOX", 0x00020000}, {"WS_MAXIMIZEBOX", 0x00010000},
      {"WS_OVERLAPPEDWINDOW", 0x00CF0000}, {"WS_POPUPWINDOW", 0x80880000},
      {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_NOPARENTNOTIFY", 0x4}, {"WS_EX_TOPMOST", 0x8},
      {"WS_EX_ACCEPTFILES", 0x10}, {"WS_EX_TRANSPARENT", 0x20}, {"WS_EX_TOOLWINDOW", 0x80},
      {"WS_EX_WINDOWEDGE", 0x100}, {"WS_EX_CLIENTEDGE", 0x200}, {"WS_EX_CONTEXTHELP", 0x400},
      {"WS_EX_RIGHT", 0x1000}, {"WS_EX_CONTROLPARENT", 0x10000}, {"WS_EX_STATICEDGE", 0x20000},
      {"WS_EX_APPWINDOW", 0x40000},
      {"DS_ABSALIGN", 0x1}, {"DS_SYSMODAL", 0x2}, {"DS_3DLOOK", 0x4}, {"DS_FIXEDSYS", 0x8},
      {"DS_NOFAILCREATE", 0x10}, {"DS_LOCALEDIT", 0x20}, {"DS_SETFONT", 0x40},
      {"DS_MODALFRAME", 0x80}, {"DS_NOIDLEMSG", 0x100}, {"DS_SETFOREGROUND", 0x200},
      {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800}, {"DS_CENTERMOUSE", 0x1000},
      {"DS_CONTEXTHELP", 0x2000}, {"DS_SHELLFONT", 0x48},
      {"BS_PUSHBUTTON", 0x0}, {"BS_DEFPUSHBUTTON", 0x1}, {"BS_CHECKBOX", 0x2},
      {"BS_AUTOCHECKBOX", 0x3}, {"BS_RADIOBUTTON", 0x4}, {"BS_3STATE", 0x5},
      {"BS_AUTO3STATE", 0x6}, {"BS_GROUPBOX", 0x7}, {"BS_USERBUTTON", 0x8},
      {"BS_AUTORADIOBUTTON", 0x9}, {"BS_OWNERDRAW", 0xB}, {"BS_LEFTTEXT", 0x20},
      {"BS_TEXT", 0x0}, {"BS_ICON", 0x40}, {"BS_BITMAP", 0x80}, {"BS_LEFT", 0x100},
      {"BS_RIGHT", 0x200}, {"BS_CENTER", 0x300}, {"BS_TOP", 0x400}, {"BS_BOTTOM", 0x800},
      {"BS_VCENTER", 0xC00}, {"BS_PUSHLIKE", 0x1000}, {"BS_MULTILINE", 0x2000},
      {"BS_NOTIFY", 0x4000}, {"BS_FLAT", 0x8000},
      {"ES_LEFT", 0x0}, {"ES_CENTER", 0x1}, {"ES_RIGHT", 0x2}, {"ES_MULTILINE", 0x4},
      {"ES_UPPERCASE", 0x8}, {"ES_LOWERCASE", 0x10}, {"ES_PASSWORD", 0x20},
      {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80}, {"ES_NOHIDESEL", 0x100},
      {"ES_OEMCONVERT", 0x400}, {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000},
      {"ES_NUMBER", 0x2000},
      {"SS_LEFT", 0x0}, {"SS_CENTER", 0x1}, {"SS_RIGHT", 0x2}, {"SS_ICON", 0x3},
      {"SS_BLACKRECT", 0x4}, {"SS_GRAYRECT", 0x5}, {"SS_WHITERECT", 0x6}, {"SS_BLACKFRAME", 0x7},
      {"SS_GRAYFRAME", 0x8}, {"SS_WHITEFRAME", 0x9}, {"SS_SIMPLE", 0xB},
      {"SS_LEFTNOWORDWRAP", 0xC}, {"SS_OWNERDRAW", 0xD}, {"SS_BITMAP", 0xE},
      {"SS_ETCHEDHORZ", 0x10}, {"SS_ETCHEDVERT", 0x11}, {"SS_ETCHEDFRAME", 0x12},
      {"SS_NOPREFIX", 0x80}, {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200},
      {"SS_RIGHTJUST", 0x400}, {"SS_SUNKEN", 0x1000},
      {"CBS_SIMPLE", 0x1}, {"CBS_DROPDOWN", 0x2}, {"CBS_DROPDOWNLIST", 0x3},
      {"CBS_OWNERDRAWFIXED", 0x10}, {"CBS_OWNERDRAWVARIABLE", 0x20}, {"CBS_AUTOHSCROLL", 0x40},
      {"CBS_OEMCONVERT", 0x80}, {"CBS_SORT", 0x100}, {"CBS_HASSTRINGS", 0x200},
      {"CBS_NOINTEGRALHEIGHT", 0x400}, {"CBS_DISABLENOSCROLL", 0x800},
      {"CBS_UPPERCASE", 0x2000}, {"CBS_LOWERCASE", 0x4000},
      {"LBS_NOTIFY", 0x1}, {"LBS_SORT", 0x2}, {"LBS_NOREDRAW", 0x4}, {"LBS_MULTIPLESEL", 0x8},
      {"LBS_OWNERDRAWFIXED", 0x10}, {"LBS_OWNERDRAWVARIABLE", 0x20}, {"LBS_HASSTRINGS", 0x40},
      {"LBS_USETABSTOPS", 0x80}, {"LBS_NOINTEGRALHEIGHT", 0x100}, {"LBS_MULTICOLUMN", 0x200},
      {"LBS_WANTKEYBOARDINPUT", 0x400}, {"LBS_EXTENDEDSEL", 0x800},
      {"LBS_DISABLENOSCROLL", 0x1000}, {"LBS_NODATA", 0x2000}, {"LBS_NOSEL", 0x4000},
      {"LBS_STANDARD", 0x00A00003},
      {"SBS_HORZ", 0x0}, {"SBS_VERT", 0x1},
      {"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5},
      {"IDYES", 6}, {"IDNO", 7}, {"IDCLOSE", 8}, {"IDHELP", 9}, {"IDC_STATIC", 0xFFFFFFFF},
      {"LANG_NEUTRAL", 0x00}, {"LANG_ENGLISH", 0x09}, {"LANG_GERMAN", 0x07}, {"LANG_FRENCH", 0x0C},
      {"LANG_JAPANESE", 0x11}, {"SUBLANG_NEUTRAL", 0x00}, {"SUBLANG_DEFAULT", 0x01},
      {"SUBLANG_ENGLISH_US", 0x01}, {"SUBLANG_ENGLISH_UK", 0x02}, {"SUBLANG_GERMAN", 0x01},
      {"SUBLANG_FRENCH", 0x01}, {"SUBLANG_JAPANESE_JAPAN", 0x01},
  };
  return table;
}

// Headers of the platform that scripts habitually include; their constants are built in.
bool IsPlatformHeader(const std::string& name) {
  static const std::set<std::string> names = {"windows.h", "winres.h", "winresrc.h", "afxres.h",
                                              "winuser.h", "commctrl.h", "richedit.h", "dlgs.h"};
  // Just the last path component is compared, in lower case, so "sdk/Windows.H" matches
  // "windows.h".
  std::string lower = fs::path(name).filename().string();
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return names.count(lower) != 0;
}

// Windows-1252 bytes 0x80-0x9F; the rest map to the same code point.
char16_t FromCp1252(uint8_t b) {
  // Indexed by byte minus 0x80. Five bytes without a character in the code page (0x81, 0x8D, 0x8F,
  // 0x90, 0x9D) map to their own value. No two bytes share a result, so DataBlock can search this
  // mapping backwards and recover the byte.
  static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return (b >= 0x80 && b < 0xA0) ? high[b - 0x80] : static_cast<char16_t>(b);
}

// Used to match keywords, file extensions and class names without regard to case.
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// Punct holds one character at a time, so || or == arrives as two tokens and is recognised by
// IsPair. End marks the end of the token list and must be its last element while parsing.
enum class Tok { End, Ident, Number, String, Punct };

// The file and line travel with the token because parsing starts after all the text has been read,
// and errors must still point into the source.
struct Token {
  Tok kind = Tok::End;
  // For numbers this keeps the suffix, which DataBlock needs to tell 5 from 5L; the value itself
  // is in number.
  std::string text;       // identifier, punctuation, or raw number text
  uint32_t number = 0;
  std::u16string str;     // decoded string literal
  // Set by an L prefix. It changes how many hex digits \x takes, how escapes map to characters,
  // and whether DataBlock writes one or two bytes per character.
  bool wide = false;
  // Points into the compiler's files_ set, so a token must not outlive the Compiler that made it.
  const std::string* file = nullptr;
  int line = 0;
};

// The body is stored unexpanded. Names inside it are looked up when the macro is used, so it may
// refer to macros defined later. An empty body makes the name vanish from the token stream.
struct Macro {
  std::vector<Token> body;
};

// Compiles one script. Preprocess reads the text with its includes and fills tokens_ and macros_;
// ParseAll then walks tokens_ from pos_, expanding macros as it goes, and appends to resources_.
// The first error throws a CompileError and leaves the object half done, so an instance is meant
// for a single Run.
class Compiler {
 public:
  explicit Compiler(const Options& options) : options_(options) {}

  std::vector<Resource> Run(const std::string& text, const std::string& path) {
    // The whole script is read before parsing starts, so the parser sees macros_ in its final
    // state: outside #if conditions, a name has the value of its last #define throughout the
    // script.
    Preprocess(text, path, false);
    Token end;
    // The End token carries the script's last line, so that "unexpected end of file" errors point
    // there. Peek and Expand index tokens_ without a bounds check and rely on this token being
    // present.
    end.file = Intern(path);
    end.line = last_line_;
    tokens_.push_back(end);
    ParseAll();
    // Moves the result out, which leaves the compiler without resources.
    return std::move(resources_);
  }

 private:
  // ---- Preprocessing: directives are handled line by line; other lines become tokens.
  const std::string* Intern(const std::string& s) { return &*files_.insert(s).first; }

  [[noreturn]] void Fail(const std::string* file, int line, const std::string& msg) const {
    throw CompileError(file ? *file : std::string("?"), line, msg);
  }
  [[noreturn]] void Fail(const Token& t, const std::string& msg) const { Fail(t.file, t.line, msg); }

  // Returns an empty string when nothing is found, and the caller words the error. Quoted names
  // are tried first beside the file that mentions them, then in the include directories in their
  // given order; names in angle brackets skip the first step. The first existing match that is not
  // a directory wins.
  std::string FindFile(const std::string& name, const std::string& from, bool quoted) const {
    std::vector<fs::path> dirs;
    if (quoted) dirs.push_back(fs::path(from).parent_path());
    for (const auto& d : options_.include_dirs) dirs.emplace_back(d);
    if (fs::path(name).is_absolute()) return fs::exists(name) ? name : std::string();
    for (const auto& d : dirs) {
      fs::path p = d / name;
      if (fs::exists(p) && !fs::is_directory(p)) {
        // Records the resolved path of a file found by search, when the caller asked for the list.
        if (options_.files_read) options_.files_read->push_back(p.string());
        return p.string();
      }
    }
    return {};
  }

  void Preprocess(const std::string& text, const std::string& path, bool header_only) {
    // The script itself counts as level one, so a file that includes itself ends in this error
    // instead of exhausting the stack.
    if (++include_depth_ > 32) Fail(Intern(path), 1, "includes nested too deeply");
    const std::string* file = Intern(path);
    // Conditional state: each level says whether its lines are taken and whether one branch was.
    struct Cond {
      bool active;
      // True once some branch of this #if chain has been chosen, so later #elif and #else branches
      // stay off.
      bool taken;
      // Whether the code around the #if was taken. A branch inside a skipped region must stay off
      // whatever its own condition says.
      bool parent_active;
    };
    std::vector<Cond> conds;
    // Looking at the innermost level is enough, since its active flag already includes the state
    // of the levels around it.
    auto active = [&] { return conds.empty() || conds.back().active; };
    std::istringstream in(text);
    std::string raw;
    int line_no = 0;
    bool in_comment = false;
    while (std::getline(in, raw)) {
      ++line_no;
      // A statement continued over several lines is reported at its first line.
      int start_line = line_no;
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      // Joined continuation lines.
      while (!raw.empty() && raw.back() == '\\') {
        raw.pop_back();
        std::string more;
        // A backslash on the last line of the file has nothing to join; the text read so far is
        // still processed.
        if (!std::getline(in, more)) break;
        ++line_no;
        if (!more.empty() && more.back() == '\r') more.pop_back();
        raw += more;
      }
      std::string line = StripComments(raw, in_comment);
      size_t first = line.find_first_not_of(" \t");
      if (first != std::string::npos && line[first] == '#') {
        // Directives are passed on even in skipped regions, because nested #if and #endif must
        // still be counted there. Directive itself ignores the others when the region is off.
        Directive(line.substr(first + 1), file, start_line, conds, active());
        continue;
      }
      if (!active() || header_only) continue;
      Tokenize(line, file, start_line);
    }
    // conds belongs to this file alone, so an #if must be closed in the file that opened it.
    if (!conds.empty()) Fail(file, line_no, "#if without #endif");
    // The outermost call finishes last, so the value that remains is the line count of the main
    // script, as Run needs it.
    last_line_ = line_no;
    --include_depth_;
  }

  // Removes // and /* */ comments outside string literals.
  static std::string StripComments(const std::string& s, bool& in_comment) {
    std::string out;
    bool in_string = false;
    for (size_t i = 0; i < s.size(); ++i) {
      if (in_comment) {
        if (s[i] == '*' && i + 1 < s.size() && s[i + 1] == '/') {
          in_comment = false;
          ++i;
          out += ' ';
        }
        continue;
      }
      if (in_string) {
        out += s[i];
        // The character after a backslash is copied unseen, so \" does not end the string. A
        // doubled "" closes and reopens the string here, which gives the same text.
        if (s[i] == '\\' && i + 1 < s.size()) out += s[++i];
        else if (s[i] == '"') in_string = false;
        continue;
      }
      if (s[i] == '"') {
        in_string = true;
        out += s[i];
      } else if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '/') {
        break;
      } else if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') {
        in_comment = true;
        ++i;
      } else {
        out += s[i];
      }
    }
    return out;
  }

  // A template because the element type of conds is local to Preprocess and cannot be named here.
  template <class Conds>
  void Directive(const std::string& body, const std::string* file, int line, Conds& conds, bool active) {
    std::istringstream ds(body);
    std::string word;
    ds >> word;
    std::string rest;
    std::getline(ds, rest);
    auto trim = [](std::string s) {
      size_t a = s.find_first_not_of(" \t");
      size_t b = s.find_last_not_of(" \t");
      return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    rest = trim(rest);
    if (word == "ifdef" || word == "ifndef") {
      // Built-in constants count as defined, so a guard such as #ifndef IDC_STATIC skips its body.
      bool def = macros_.count(rest) || BuiltIns().count(rest);
      bool cond = word == "ifdef" ? def : !def;
      conds.push_back({active && cond, cond, active});
      return;
    }
    if (word == "if") {
      // In a skipped region the condition is not evaluated at all, so it may hold text that this
      // parser would reject. The level is still pushed, to pair with its #endif.
      bool cond = active && EvalCondition(rest, file, line);
      conds.push_back({cond, cond, active});
      return;
    }
    if (word == "elif") {
      if (conds.empty()) Fail(file, line, "#elif without #if");
      auto& c = conds.back();
      // The condition is read only if no earlier branch was taken and the surrounding code is
      // active. With A false and B true, "#if A / #elif B / #elif C" takes B and leaves C
      // unevaluated.
      bool cond = !c.taken && c.parent_active && EvalCondition(rest, file, line);
      c.active = cond;
      c.taken = c.taken || cond;
      return;
    }
    if (word == "else") {
      if (conds.empty()) Fail(file, line, "#else without #if");
      auto& c = conds.back();
      c.active = c.parent_active && !c.taken;
      // Marked as taken even when this branch is off, so nothing after #else in the same chain can
      // become active.
      c.taken = true;
      return;
    }
    if (word == "endif") {
      if (conds.empty()) Fail(file, line, "#endif without #if");
      conds.pop_back();
      return;
    }
    // From here on directives have effects or can fail, and a skipped region must do neither. The
    // conditionals above had to be handled first to keep the nesting right.
    if (!active) return;
    if (word == "define") {
      size_t n = 0;
      while (n < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[n])) || rest[n] == '_')) ++n;
      if (n == 0) Fail(file, line, "#define without a name");
      std::string name = rest.substr(0, n);
      // A parenthesis directly after the name means parameters. With a space between, as in
      // #define X (1+2), it belongs to the body and is accepted.
      if (n < rest.size() && rest[n] == '(') Fail(file, line, "macros with parameters are not supported: " + name);
      Macro m;
      m.body = TokenizeToVector(rest.substr(n), file, line);
      // A second #define of a name replaces the first without an error.
      macros_[name] = std::move(m);
      return;
    }
    if (word == "undef") {
      macros_.erase(rest);
      return;
    }
    if (word == "include") {
      if (rest.size() < 2 || !((rest.front() == '"' && rest.back() == '"') || (rest.front() == '<' && rest.back() == '>')))
        Fail(file, line, "#include needs \"file\" or <file>");
      std::string name = rest.substr(1, rest.size() - 2);
      bool quoted = rest.front() == '"';
      // Searching from *file makes nested quoted includes relative to the header that contains
      // them, not to the main script.
      std::string found = FindFile(name, *file, quoted);
      if (found.empty()) {
        // The built-in list is consulted only after the search fails, so a project's own copy of
        // such a header is read when one can be found.
        if (IsPlatformHeader(name)) return;
        Fail(file, line, "cannot open include file '" + name + "'");
      }
      std::string ext = Upper(fs::path(found).extension().string());
      // As with the platform's compiler, C headers contribute only their directives.
      bool header_only = ext == ".H" || ext == ".HPP" || ext == ".C";
      Preprocess(ReadFile(found, file, line), found, header_only);
      return;
    }
    if (word == "pragma" || word == "line" || word.empty()) return;
    if (word == "error") Fail(file, line, "#error " + rest);
    Fail(file, line, "unknown directive #" + word);
  }

  // Evaluates with the ordinary expression parser, which reads tokens_ at pos_. The script's
  // tokens collected so far are therefore set aside, the condition is parsed in their place, and
  // both are put back afterwards.
  bool EvalCondition(const std::string& text, const std::string* file, int line) {
    // defined(X) and defined X become 1 or 0 before the expression is read.
    std::string s = text;
    size_t pos;
    // Substitution is done on text, before macros can be expanded, since otherwise the name inside
    // defined() would be replaced by its value. With FOO defined, "defined(FOO) & 2" is read as "1
    // & 2".
    while ((pos = s.find("defined")) != std::string::npos) {
      size_t i = pos + 7;
      while (i < s.size() && s[i] == ' ') ++i;
      bool paren = i < s.size() && s[i] == '(';
      if (paren) ++i;
      while (i < s.size() && s[i] == ' ') ++i;
      size_t b = i;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
      std::string name = s.substr(b, i - b);
      if (paren) {
        while (i < s.size() && s[i] == ' ') ++i;
        if (i < s.size() && s[i] == ')') ++i;
      }
      bool def = macros_.count(name) || BuiltIns().count(name);
      s = s.substr(0, pos) + (def ? " 1 " : " 0 ") + s.substr(i);
    }
    std::vector<Token> saved;
    saved.swap(tokens_);
    size_t saved_pos = pos_;
    Tokenize(s, file, line);
    Token end;
    end.file = file;
    end.line = line;
    // The parser needs its own End token here, as the one from Run does not exist until
    // preprocessing is over.
    tokens_.push_back(end);
    pos_ = 0;
    // Inside a condition a name that is neither macro nor built-in counts as 0, as in the C
    // preprocessor; elsewhere it is an error. The flag has to be cleared again before normal
    // parsing.
    undefined_is_zero_ = true;
    uint32_t v = Condition();
    // Leftover tokens are refused, so "#if 1 2" fails and is not taken as true.
    if (Peek().kind != Tok::End) Fail(Peek(), "unexpected '" + Describe(Peek()) + "' in #if");
    undefined_is_zero_ = false;
    tokens_.swap(saved);
    pos_ = saved_pos;
    return v != 0;
  }

  std::string ReadFile(const std::string& path, const std::string* from, int line) const {
    std::ifstream f(path, std::ios::binary);
    if (!f) Fail(from, line, "cannot read '" + path + "'");
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  // Tokenize appends to tokens_, so the script's tokens are swapped out while a macro body is read
  // and swapped back afterwards.
  std::vector<Token> TokenizeToVector(const std::string& text, const std::string* file, int line) {
    std::vector<Token> saved;
    saved.swap(tokens_);
    Tokenize(text, file, line);
    std::vector<Token> out;
    out.swap(tokens_);
    tokens_.swap(saved);
    return out;
  }

  // Appends the tokens of one logical line to tokens_. No token spans two lines, and an unclosed
  // string fails in ReadString.
  void Tokenize(const std::string& s, const std::string* file, int line) {
    size_t i = 0;
    while (i < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (std::isspace(c)) {
        ++i;
        continue;
      }
      Token t;
      t.file = file;
      t.line = line;
      // Tested before identifiers, otherwise the L would become a name of its own in front of a
      // narrow string.
      if ((c == 'L' || c == 'l') && i + 1 < s.size() && s[i + 1] == '"') {
        t.kind = Tok::String;
        t.wide = true;
        i = ReadString(s, i + 1, t);
      } else if (c == '"') {
        t.kind = Tok::String;
        i = ReadString(s, i, t);
      } else if (std::isdigit(c)) {
        size_t b = i;
        while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])))) ++i;
        t.kind = Tok::Number;
        t.text = s.substr(b, i - b);
        std::string digits = t.text;
        // Suffixes are removed from the copy used for the value; t.text keeps them.
        while (!digits.empty() && (std::toupper(digits.back()) == 'L' || std::toupper(digits.back()) == 'U'))
          digits.pop_back();
        int base = 10;
        size_t off = 0;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
          base = 16;
          off = 2;
        }
        if (digits.size() <= off) Fail(t, "bad number '" + t.text + "'");
        // Digits accumulate modulo 2^32, so 0x1F gives 1*16+15 = 31 and 4294967297 gives 1. A
        // leading zero does not mean octal: 010 is ten. Characters that are no digit get 99, which
        // is above either base and so fails.
        uint64_t v = 0;
        for (size_t k = off; k < digits.size(); ++k) {
          int d = std::isdigit(static_cast<unsigned char>(digits[k])) ? digits[k] - '0'
                  : std::isxdigit(static_cast<unsigned char>(digits[k])) ? std::toupper(digits[k]) - 'A' + 10
                                                                         : 99;
          if (d >= base) Fail(t, "bad number '" + t.text + "'");
          v = (v * base + d) & 0xFFFFFFFFull;
        }
        t.number = static_cast<uint32_t>(v);
      } else if (std::isalpha(c) || c == '_') {
        size_t b = i;
        while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '.' ||
                                s[i] == '\\' || s[i] == '/' || s[i] == '-'))
          ++i;
        // Identifiers stop at punctuation that could continue an expression.
        std::string word = s.substr(b, i - b);
        // The word ends at the first of these characters and i goes back to it, so A-B becomes
        // three tokens: A, - and B.
        size_t cut = word.find_first_of(".\\/-");
        if (cut != std::string::npos) {
          i = b + cut;
          word = word.substr(0, cut);
        }
        t.kind = Tok::Ident;
        t.text = word;
      } else {
        t.kind = Tok::Punct;
        t.text = std::string(1, static_cast<char>(c));
        ++i;
      }
      tokens_.push_back(std::move(t));
    }
  }

  // A quoted string with the script's escapes; "" inside stands for one quote.
  size_t ReadString(const std::string& s, size_t i, Token& t) {
    ++i;  // opening quote
    std::u16string out;
    auto hexval = [](char ch) {
      return std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : std::toupper(ch) - 'A' + 10;
    };
    while (true) {
      if (i >= s.size()) Fail(t, "newline in string");
      char c = s[i];
      if (c == '"') {
        if (i + 1 < s.size() && s[i + 1] == '"') {
          out += u'"';
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      if (c == '\\' && i + 1 < s.size()) {
        char e = s[i + 1];
        i += 2;
        switch (e) {
          case 'n': out += u'\n'; break;
          case 't': out += u'\t'; break;
          case 'r': out += u'\r'; break;
          case 'a': out += u'\b'; break;  // the platform's compiler writes 0x08 for \a
          case '\\': out += u'\\'; break;
          case '"': out += u'"'; break;
          case 'x':
          case 'X': {
            // The digit limit decides where the escape ends: "\x41B" is the letter A followed by
            // B, while L"\x41B" is the single character 0x041B.
            size_t max = t.wide ? 4 : 2;
            uint32_t v = 0;
            size_t n = 0;
            while (n < max && i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
              v = v * 16 + hexval(s[i]);
              ++i;
              ++n;
            }
            if (n == 0) Fail(t, "\\x without hex digits");
            // A narrow escape names a byte of the ANSI page, so "\x80" is stored as U+20AC.
            // DataBlock turns it back into byte 0x80.
            out += t.wide ? static_cast<char16_t>(v) : FromCp1252(static_cast<uint8_t>(v));
            break;
          }
          default:
            if (e >= '0' && e <= '7') {
              // Takes up to three octal digits, so "\101" is 1*64 + 0*8 + 1 = 65, the letter A.
              uint32_t v = e - '0';
              size_t n = 1;
              while (n < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') {
                v = v * 8 + (s[i] - '0');
                ++i;
                ++n;
              }
              out += t.wide ? static_cast<char16_t>(v) : FromCp1252(static_cast<uint8_t>(v));
            } else {
              // Unknown escapes stay as written.
              out += u'\\';
              // Steps back onto the character after the backslash so the loop decodes it normally,
              // which matters if it starts a UTF-8 sequence. "res\icon" therefore keeps its
              // backslash.
              i -= 1;
            }
        }
        continue;
      }
      // UTF-8 source text.
      unsigned char b = static_cast<unsigned char>(c);
      uint32_t cp;
      int extra;
      // The lead byte gives the sequence length and its own payload bits; each of the extra bytes
      // adds six more. A stray continuation byte matches no case and is an error.
      if (b < 0x80) {
        cp = b;
        extra = 0;
      } else if ((b & 0xE0) == 0xC0) {
        cp = b & 0x1F;
        extra = 1;
      } else if ((b & 0xF0) == 0xE0) {
        cp = b & 0x0F;
        extra = 2;
      } else if ((b & 0xF8) == 0xF0) {
        cp = b & 0x07;
        extra = 3;
      } else {
        Fail(t, "string is not UTF-8");
      }
      ++i;
      for (int k = 0; k < extra; ++k, ++i) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) Fail(t, "string is not UTF-8");
        cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
      }
      if (cp >= 0x10000) {
        // Characters beyond the first 65536 need a surrogate pair: U+1F600 minus 0x10000 is
        // 0xF600, which gives 0xD83D and 0xDE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      } else {
        out += static_cast<char16_t>(cp);
      }
    }
    t.str = std::move(out);
    return i;
  }

  // ---- Token access with macro expansion.
  const Token& Peek() {
    Expand();
    return tokens_[pos_];
  }
  Token Next() {
    Expand();
    Token t = tokens_[pos_];
    // End is not consumed, so repeated calls keep returning it and pos_ stays inside the list.
    if (t.kind != Tok::End) ++pos_;
    return t;
  }
  // Replaces a macro name at pos_ by its body, in tokens_ itself, until the token there is no
  // macro. The loop is needed because a body may start with another macro, or be empty and expose
  // the next token.
  void Expand() {
    int guard = 0;
    while (tokens_[pos_].kind == Tok::Ident) {
      auto it = macros_.find(tokens_[pos_].text);
      if (it == macros_.end()) return;
      // Counts expansions at one position. A macro defined through itself would otherwise loop
      // forever.
      if (++guard > 64) Fail(tokens_[pos_], "macro '" + tokens_[pos_].text + "' expands to itself");
      Token at = tokens_[pos_];
      std::vector<Token> body = it->second.body;
      for (auto& b : body) {
        // Body tokens take the position of the use, so errors point to the statement and not to
        // the #define. It also means that a file name held in a macro is searched for beside the
        // file that uses it.
        b.file = at.file;
        b.line = at.line;
      }
      tokens_.erase(tokens_.begin() + static_cast<long>(pos_));
      tokens_.insert(tokens_.begin() + static_cast<long>(pos_), body.begin(), body.end());
    }
  }
  bool IsPunct(const char* p) {
    const Token& t = Peek();
    return t.kind == Tok::Punct && t.text == p;
  }
  // The word to compare with must be given in upper case, as the token is converted first.
  bool IsWord(const char* w) {
    const Token& t = Peek();
    return t.kind == Tok::Ident && Upper(t.text) == w;
  }
  bool IsBegin() { return IsPunct("{") || IsWord("BEGIN"); }
  bool IsEnd() { return IsPunct("}") || IsWord("END"); }
  void ExpectBegin() {
    if (!IsBegin()) Fail(Peek(), "expected BEGIN or {");
    Next();
  }
  void Expect(const char* p) {
    if (!IsPunct(p)) Fail(Peek(), std::string("expected '") + p + "'");
    Next();
  }
  // Commas between the items of string tables and data blocks are optional.
  void SkipComma() {
    if (IsPunct(",")) Next();
  }
  std::u16string ExpectString() {
    const Token& t = Peek();
    if (t.kind != Tok::String) Fail(t, "expected a quoted string");
    return Next().str;
  }

  // ---- Expressions: | & + - * / ~ unary minus, parentheses; NOT only in styles.
  uint32_t Expr() { return OrExpr(); }
  // Two one-character tokens in a row: || && == != <= >=.
  bool IsPair(const char* a, const char* b) {
    if (!IsPunct(a) || pos_ + 1 >= tokens_.size()) return false;
    const Token& n = tokens_[pos_ + 1];
    return n.kind == Tok::Punct && n.text == b;
  }
  // #if conditions add the logical and comparison operators.
  uint32_t Condition() {
    uint32_t v = CondAnd();
    while (IsPair("|", "|")) {
      Next();
      Next();
      // The right side is parsed before the two are combined. Written as v || CondAnd(), a true
      // left side would skip the call and leave its tokens unread.
      uint32_t r = CondAnd();
      v = (v || r) ? 1 : 0;
    }
    return v;
  }
  uint32_t CondAnd() {
    uint32_t v = CondCompare();
    while (IsPair("&", "&")) {
      Next();
      Next();
      uint32_t r = CondCompare();
      v = (v && r) ? 1 : 0;
    }
    return v;
  }
  uint32_t CondCompare() {
    if (IsPunct("!")) {
      Next();
      return CondCompare() ? 0 : 1;
    }
    uint32_t v = Expr();
    for (const char* op : {"=", "!", "<", ">"}) {
      if (!IsPunct(op)) continue;
      bool eq = IsPair(op, "=");
      Next();
      if (eq) Next();
      // Values are compared as signed, so #if -1 < 0 holds although -1 is kept as 0xFFFFFFFF.
      const int64_t a = static_cast<int32_t>(v), b = static_cast<int32_t>(Expr());
      const std::string o = std::string(op) + (eq ? "=" : "");
      if (o == "==") return a == b;
      if (o == "!=") return a != b;
      if (o == "<") return a < b;
      if (o == ">") return a > b;
      if (o == "<=") return a <= b;
      if (o == ">=") return a >= b;
      // Reached by a lone = or a ! after a value, which are no comparisons.
      Fail(Peek(), "bad operator '" + o + "'");
    }
    return v;
  }
  uint32_t OrExpr() {
    uint32_t v = AndExpr();
    // Stops at a doubled bar, so that the logical operator is left for Condition. AndExpr does the
    // same for &&.
    while (IsPunct("|") && !IsPair("|", "|")) {
      Next();
      v |= AndExpr();
    }
    return v;
  }
  // Binds tighter than | but looser than + and -: 1 | 2 + 4 & 6 is 1 | ((2 + 4) & 6) = 7.
  uint32_t AndExpr() {
    uint32_t v = AddExpr();
    while (IsPunct("&") && !IsPair("&", "&")) {
      Next();
      v &= AddExpr();
    }
    return v;
  }
  uint32_t AddExpr() {
    uint32_t v = MulExpr();
    while (IsPunct("+") || IsPunct("-")) {
      bool plus = Next().text == "+";
      uint32_t r = MulExpr();
      // Unsigned arithmetic wraps: 3 - 5 is 0xFFFFFFFE, which dialog coordinates turn back into -2
      // by a cast to int32_t.
      v = plus ? v + r : v - r;
    }
    return v;
  }
  uint32_t MulExpr() {
    uint32_t v = Unary();
    while (IsPunct("*") || IsPunct("/")) {
      Token op = Next();
      uint32_t r = Unary();
      if (op.text == "/") {
        // Checked here because a zero divisor would crash the compiler itself; op is a copy, so
        // the error can still point at the slash.
        if (r == 0) Fail(op, "division by zero");
        v /= r;
      } else {
        v *= r;
      }
    }
    return v;
  }
  uint32_t Unary() {
    if (IsPunct("-")) {
      Next();
      // Calls itself, so signs can be chained, and the operand is a single factor: -2 + 5 is 3.
      return 0u - Unary();
    }
    if (IsPunct("~")) {
      Next();
      return ~Unary();
    }
    if (IsPunct("+")) {
      Next();
      return Unary();
    }
    if (IsPunct("(")) {
      Next();
      uint32_t v = Expr();
      Expect(")");
      return v;
    }
    const Token& t = Peek();
    if (t.kind == Tok::Number) return Next().number;
    if (t.kind == Tok::Ident) {
      // Macros are already expanded at this point, so a name that is still here is either built in
      // or unknown.
      auto it = BuiltIns().find(t.text);
      if (it != BuiltIns().end()) {
        Next();
        return it->second;
      }
      if (undefined_is_zero_) {
        Next();
        return 0;
      }
      Fail(t, "undefined name '" + t.text + "'");
    }
    Fail(t, t.kind == Tok::End ? "unexpected end of file" : "expected a number, found '" + Describe(t) + "'");
  }
  static std::string Describe(const Token& t) {
    if (t.kind == Tok::String) return "string";
    return t.text;
  }
  // A style: terms joined by |, NOT x clears x from what came before (the defaults included).
  uint32_t Style(uint32_t value) {
    while (true) {
      if (IsWord("NOT")) {
        Next();
        value &= ~AndExpr();
      } else {
        value |= AndExpr();
      }
      if (!IsPunct("|")) return value;
      Next();
    }
  }

  // ---- Statements.
  ResName NameOf(const Token& t) {
    ResName n;
    if (t.kind == Tok::Number) {
      n.id = static_cast<uint16_t>(t.number);
      return n;
    }
    if (t.kind == Tok::String || t.kind == Tok::Ident) {
      std::u16string s = t.kind == Tok::String ? t.str : std::u16string(t.text.begin(), t.text.end());
      for (auto& ch : s)
        if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - 32);
      n.is_id = false;
      n.name = s;
      return n;
    }
    Fail(t, "expected a resource name");
  }

  void ParseAll() {
    while (Peek().kind != Tok::End) {
      if (IsWord("STRINGTABLE")) {
        Next();
        StringTable();
      } else if (IsWord("LANGUAGE")) {
        Next();
        // Holds for the statements that follow, until the next LANGUAGE line. One inside a
        // resource changes just that resource.
        language_ = Language();
      } else {
        Statement();
      }
    }
    // Strings wait until the end because several STRINGTABLE statements may fill slots of the same
    // block. Their resources therefore come last in the result.
    FlushStrings();
  }

  uint16_t Language() {
    uint32_t primary = Expr();
    Expect(",");
    uint32_t sub = Expr();
    // The sublanguage sits above ten bits of primary language: SUBLANG_ENGLISH_US (1) and
    // LANG_ENGLISH (9) give 0x0409.
    return static_cast<uint16_t>((sub << 10) | primary);
  }

  // These words are accepted for compatibility with existing scripts and have no effect on the
  // output.
  void SkipMemoryOptions() {
    static const std::set<std::string> opts = {"PRELOAD", "LOADONCALL", "MOVEABLE", "FIXED",     "PURE",
                                               "IMPURE",  "DISCARDABLE", "SHARED",  "NONSHARED"};
    while (Peek().kind == Tok::Ident && opts.count(Upper(Peek().text))) Next();
  }

  // Optional LANGUAGE/CHARACTERISTICS/VERSION lines before a block.
  bool ResourceOption(uint16_t& language) {
    if (IsWord("LANGUAGE")) {
      Next();
      language = Language();
      return true;
    }
    if (IsWord("CHARACTERISTICS") || IsWord("VERSION")) {
      Next();
      Expr();
      return true;
    }
    return false;
  }

  void StringTable() {
    SkipMemoryOptions();
    uint16_t language = language_;
    while (ResourceOption(language)) {
    }
    ExpectBegin();
    while (!IsEnd()) {
      Token at = Peek();
      if (at.kind == Tok::End) Fail(at, "STRINGTABLE without END");
      uint32_t id = Expr() & 0xFFFF;
      SkipComma();
      std::u16string text = ExpectString();
      while (Peek().kind == Tok::String) text += Next().str;
      auto key = std::make_pair(language, static_cast<uint16_t>(id));
      // Ids must be unique within a language over all tables of the script; the same id in another
      // language is a separate entry.
      if (strings_.count(key)) Fail(at, "duplicate string id " + std::to_string(id));
      strings_[key] = text;
    }
    Next();
  }

  // String tables are kept as the platform keeps them: blocks of 16, block n holding ids
  // (n-1)*16 .. n*16-1, each string a length word and its UTF-16 characters.
  void FlushStrings() {
    std::map<std::pair<uint16_t, uint16_t>, std::vector<std::u16string>> blocks;
    for (const auto& [key, text] : strings_) {
      // Id 100 goes to block 100/16+1 = 7, slot 100%16 = 4.
      auto& block = blocks[{key.first, static_cast<uint16_t>(key.second / 16 + 1)}];
      // A block has 16 entries even if a single id is used. Unused slots stay empty and are
      // written as a zero length, because a string is found by counting entries.
      block.resize(16);
      block[key.second % 16] = text;
    }
    for (const auto& [key, texts] : blocks) {
      Resource r;
      r.type.id = 6;
      r.name.id = key.second;
      r.language = key.first;
      for (const auto& s : texts) {
        Word(r.data, static_cast<uint16_t>(s.size()));
        for (char16_t ch : s) Word(r.data, ch);
      }
      resources_.push_back(std::move(r));
    }
  }

  // Appends the low 16 bits, low byte first; higher bits are dropped.
  static void Word(std::vector<uint8_t>& d, uint32_t v) {
    d.push_back(static_cast<uint8_t>(v));
    d.push_back(static_cast<uint8_t>(v >> 8));
  }
  static void Dword(std::vector<uint8_t>& d, uint32_t v) {
    Word(d, v & 0xFFFF);
    Word(d, v >> 16);
  }
  static void Sz(std::vector<uint8_t>& d, const std::u16string& s) {
    for (char16_t ch : s) Word(d, ch);
    Word(d, 0);
  }
  // Pads relative to the start of the buffer, so it is meant for a buffer that holds the resource
  // from its first byte.
  static void Align4(std::vector<uint8_t>& d) {
    while (d.size() % 4) d.push_back(0);
  }

  void Statement() {
    // A name given as an expression (a #define of one, say) is its value.
    if (IsPunct("(") || IsPunct("-") || IsPunct("~")) {
      Token at = Peek();
      at.kind = Tok::Number;
      at.number = Expr();
      // The result is put back as a single Number token, so the code below handles (100+1) just
      // like 101.
      tokens_.insert(tokens_.begin() + static_cast<long>(pos_), at);
    }
    Token name_tok = Next();
    if (name_tok.kind != Tok::Number && name_tok.kind != Tok::Ident && name_tok.kind != Tok::String)
      Fail(name_tok, "expected a resource statement, found '" + Describe(name_tok) + "'");
    // A name that a #define gave a number to was already expanded to the number.
    ResName name = NameOf(name_tok);
    Token type_tok = Next();
    if (type_tok.kind == Tok::End) Fail(type_tok, "resource without a type");
    std::string type = type_tok.kind == Tok::Ident ? Upper(type_tok.text) : std::string();
    // Starts from the script's current language; options inside the resource may change this copy.
    uint16_t language = language_;
    if (type == "BITMAP" || type == "ICON" || type == "CURSOR") {
      SkipMemoryOptions();
      Token file_tok = Peek();
      std::string path = FileArgument();
      ImageResource(type, name, path, file_tok, language);
    } else if (type == "DIALOG" || type == "DIALOGEX") {
      Dialog(name, type == "DIALOGEX", language);
    } else if (type == "STRINGTABLE" || type == "MENU" || type == "MENUEX" || type == "ACCELERATORS" ||
               type == "VERSIONINFO") {
      Fail(type_tok, type + " is not supported here");
    } else {
      ResName rtype;
      if (type == "RCDATA") {
        rtype.id = 10;
      } else if (type == "DLGINIT") {
        rtype.id = 240;  // controls' initial data, keyed by the dialog's id
      } else if (type_tok.kind == Tok::Number) {
        rtype.id = static_cast<uint16_t>(type_tok.number);
      } else {
        // Any other word or string is a custom type and is kept by name; punctuation fails in
        // NameOf.
        rtype = NameOf(type_tok);
      }
      SkipMemoryOptions();
      Resource r;
      r.type = rtype;
      r.name = name;
      while (ResourceOption(language)) {
      }
      if (IsBegin()) {
        Next();
        r.data = DataBlock();
      } else {
        // Copied before FileArgument consumes it, so a read error can name its position. The
        // file's bytes become the resource unchanged.
        Token file_tok = Peek();
        std::string path = FileArgument();
        r.data = ReadBytes(path, file_tok);
      }
      r.language = language;
      Add(std::move(r), name_tok);
    }
  }

  void Add(Resource r, const Token& at) {
    // Type, name and language together identify a resource, so the same name may appear again in
    // another language.
    for (const auto& o : resources_)
      if (o.type == r.type && o.name == r.name && o.language == r.language) Fail(at, "duplicate resource");
    resources_.push_back(std::move(r));
  }

  std::string FileArgument() {
    const Token& t = Peek();
    if (t.kind != Tok::String) Fail(t, "expected a quoted file name");
    Token tok = Next();
    std::string name;
    for (char16_t ch : tok.str) {
      if (ch >= 0x80) Fail(tok, "file names must be ASCII");
      name += static_cast<char>(ch);
    }
    // Searches beside the file that holds the token first, so paths in an included script are
    // relative to that script.
    std::string found = FindFile(name, *tok.file, true);
    if (found.empty()) Fail(tok, "cannot find file '" + name + "'");
    return found;
  }

  std::vector<uint8_t> ReadBytes(const std::string& path, const Token& at) {
    std::string s = ReadFile(path, at.file, at.line);
    return std::vector<uint8_t>(s.begin(), s.end());
  }

  // Numbers are words (a trailing L makes a double word); strings are their characters, narrow
  // in the ANSI page or wide, without a terminator.
  std::vector<uint8_t> DataBlock() {
    std::vector<uint8_t> d;
    while (!IsEnd()) {
      const Token& t = Peek();
      if (t.kind == Tok::End) Fail(t, "data block without END");
      if (t.kind == Tok::String) {
        Token s = Next();
        for (char16_t ch : s.str) {
          if (s.wide) {
            Word(d, ch);
          } else {
            uint8_t b = 0;
            bool ok = false;
            // Finds the byte by trying all 256. U+20AC gives 0x80, whereas U+0080 has no byte in
            // this page and is an error.
            for (int v = 0; v < 256 && !ok; ++v)
              if (FromCp1252(static_cast<uint8_t>(v)) == ch) {
                b = static_cast<uint8_t>(v);
                ok = true;
              }
            if (!ok) Fail(s, "character outside the ANSI code page in a narrow string");
            d.push_back(b);
          }
        }
      } else {
        bool dword = false;
        // The size comes from the literal's suffix, looked at before the value is read.
        Expand();
        if (tokens_[pos_].kind == Tok::Number) {
          const std::string& txt = tokens_[pos_].text;
          dword = !txt.empty() && std::toupper(txt.back()) == 'L';
        }
        // The value may be a whole expression; its first token alone has set the size.
        uint32_t v = Expr();
        if (dword) Dword(d, v);
        else Word(d, v & 0xFFFF);
      }
      SkipComma();
    }
    Next();
    return d;
  }

  void ImageResource(const std::string& type, const ResName& name, const std::string& path, const Token& at,
                     uint16_t language) {
    std::string ext = Upper(fs::path(path).extension().string());
    try {
      if (type == "BITMAP") {
        Resource r;
        r.type.id = 2;
        r.name = name;
        r.language = language;
        // A .bmp file is converted by its own reader; anything else is read as pixel art text.
        if (ext == ".BMP") {
          r.data = BitmapResourceFromFile(path);
        } else {
          r.data = BitmapFromImage(ReadPixelArt(ReadFile(path, at.file, at.line)));
        }
        Add(std::move(r), at);
        return;
      }
      bool cursor = type == "CURSOR";
      Image img = ReadPixelArt(ReadFile(path, at.file, at.line));
      // The icon directory stores a size in one byte, where 0 stands for 256, so nothing larger
      // can be described.
      if (img.width > 256 || img.height > 256) throw std::runtime_error("icons and cursors are at most 256 pixels");
      Resource image;
      // Image and group are separate types, 3 and 14 for icons, 1 and 12 for cursors. Scripts
      // refer to the group by name, and the group leads to the image by number.
      image.type.id = cursor ? 1 : 3;
      // An icon's image takes its group's number when it has one: a module carries several
      // compiled scripts, and numbers counted per script would name one image twice.
      image.name.id = cursor ? ++cursor_images_ : (name.is_id && name.id ? name.id : ++icon_images_);
      image.language = language;
      image.data = IconImageResource(img, cursor);
      // The group: a header and one directory entry naming the image above.
      Resource group;
      group.type.id = cursor ? 12 : 14;
      group.name = name;
      group.language = language;
      auto& g = group.data;
      // Header: a reserved word, the kind (1 icon, 2 cursor) and the number of images. The
      // directory entry that follows is 14 bytes for both kinds, though its first four bytes
      // differ.
      Word(g, 0);
      Word(g, cursor ? 2 : 1);
      Word(g, 1);
      if (cursor) {
        Word(g, img.width);
        // The height is doubled because a cursor's image counts its colour rows and its mask rows
        // together.
        Word(g, img.height * 2);
      } else {
        g.push_back(static_cast<uint8_t>(img.width == 256 ? 0 : img.width));
        g.push_back(static_cast<uint8_t>(img.height == 256 ? 0 : img.height));
        g.push_back(0);  // colour count: not a palette image
        g.push_back(0);
      }
      Word(g, 1);   // planes
      Word(g, 32);  // bits per pixel
      Dword(g, static_cast<uint32_t>(image.data.size()));
      Word(g, image.name.id);
      resources_.push_back(std::move(image));
      Add(std::move(group), at);
    } catch (const CompileError&) {
      // Already carries a position and passes through as it is. Other exceptions, such as those of
      // the image readers, know no script line and get one below.
      throw;
    } catch (const std::exception& e) {
      Fail(at, path + ": " + e.what());
    }
  }

  // A bitmap drawn as pixel art: a 24-bit bottom-up DIB.
  static std::vector<uint8_t> BitmapFromImage(const Image& img) {
    std::vector<uint8_t> d;
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    const uint32_t stride = (static_cast<uint32_t>(img.width) * 3 + 3) & ~3u;
    Dword(d, 40);
    Dword(d, static_cast<uint32_t>(img.width));
    Dword(d, static_cast<uint32_t>(img.height));
    Word(d, 1);
    Word(d, 24);
    Dword(d, 0);
    Dword(d, stride * static_cast<uint32_t>(img.height));
    Dword(d, 3780);  // 96 pixels per inch
    Dword(d, 3780);
    Dword(d, 0);
    Dword(d, 0);
    // Rows go out from the last to the first, since a positive height means bottom-up. The low
    // byte of a pixel comes first, which is the blue, green, red order of a DIB when the pixel is
    // 0xRRGGBB.
    for (int y = img.height - 1; y >= 0; --y) {
      size_t row = d.size();
      for (int x = 0; x < img.width; ++x) {
        uint32_t c = img.rgb[static_cast<size_t>(y) * img.width + x];
        d.push_back(static_cast<uint8_t>(c));
        d.push_back(static_cast<uint8_t>(c >> 8));
        d.push_back(static_cast<uint8_t>(c >> 16));
      }
      while (d.size() - row < stride) d.push_back(0);
    }
    return d;
  }

  // ---- Dialog templates.
  struct Item {
    uint32_t help_id = 0, ex_style = 0, style = 0;
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    uint32_t id = 0;
    ResName cls;  // id: predefined ordinal
    ResName title;
    bool title_is_ordinal = false;
    std::vector<uint8_t> data;
  };

  // Parses the header, the optional statements in whatever order they come, and the controls, then
  // writes the template in the platform's fixed order. DIALOGEX differs in field order and widths
  // and adds help ids and more font details.
  void Dialog(const ResName& name, bool extended, uint16_t language) {
    Token at = Peek();
    SkipMemoryOptions();
    int32_t x = static_cast<int32_t>(Expr());
    Expect(",");
    int32_t y = static_cast<int32_t>(Expr());
    Expect(",");
    int32_t cx = static_cast<int32_t>(Expr());
    Expect(",");
    int32_t cy = static_cast<int32_t>(Expr());
    uint32_t help_id = 0;
    if (extended && IsPunct(",")) {
      Next();
      help_id = Expr();
    }
    bool has_style = false, has_caption = false, has_font = false;
    uint32_t style = 0, ex_style = 0;
    std::u16string caption, face;
    uint32_t point = 0, weight = 0, italic = 0, charset = 1;
    ResName menu, cls;
    bool has_menu = false, has_class = false;
    while (!IsBegin()) {
      Token t = Next();
      std::string w = t.kind == Tok::Ident ? Upper(t.text) : std::string();
      if (w == "STYLE") {
        has_style = true;
        style = Style(0);
      } else if (w == "EXSTYLE") {
        ex_style = Style(0);
      } else if (w == "CAPTION") {
        has_caption = true;
        caption = ExpectString();
      } else if (w == "FONT") {
        has_font = true;
        point = Expr();
        Expect(",");
        face = ExpectString();
        if (extended && IsPunct(",")) {
          Next();
          weight = Expr();
          if (IsPunct(",")) {
            Next();
            italic = Expr();
            if (IsPunct(",")) {
              Next();
              charset = Expr();
            }
          }
        }
      } else if (w == "MENU") {
        has_menu = true;
        menu = NameOf(Next());
      } else if (w == "CLASS") {
        has_class = true;
        Token c = Next();
        if (c.kind == Tok::Number) {
          cls.id = static_cast<uint16_t>(c.number);
        } else if (c.kind == Tok::String) {
          cls.is_id = false;
          // Unlike a menu name, the class name keeps its case, as it does not go through NameOf.
          cls.name = c.str;
        } else {
          Fail(c, "expected a class name");
        }
      } else if (w == "LANGUAGE") {
        language = Language();
      } else if (w == "CHARACTERISTICS" || w == "VERSION") {
        Expr();
      } else {
        Fail(t, t.kind == Tok::End ? "dialog without BEGIN" : "unknown dialog statement '" + Describe(t) + "'");
      }
    }
    Next();
    // These are defaults for a missing STYLE line. The caption and font bits below are added to an
    // explicit style as well.
    if (!has_style) style = 0x80000000u | 0x00800000u | 0x00080000u;  // WS_POPUP | WS_BORDER | WS_SYSMENU
    if (has_caption) style |= 0x00C00000u;                             // WS_CAPTION
    if (has_font) style |= 0x40u;                                      // DS_SETFONT
    std::vector<Item> items;
    while (!IsEnd()) {
      if (Peek().kind == Tok::End) Fail(Peek(), "dialog without END");
      items.push_back(Control(extended));
    }
    Next();

    Resource r;
    r.type.id = 5;
    r.name = name;
    r.language = language;
    auto& d = r.data;
    // Three forms share this field: a zero word for none, 0xFFFF and a number for an ordinal, or a
    // terminated string.
    auto sz_or_ord = [&](bool present, const ResName& n) {
      if (!present) {
        Word(d, 0);
      } else if (n.is_id) {
        Word(d, 0xFFFF);
        Word(d, n.id);
      } else {
        Sz(d, n.name);
      }
    };
    auto coord = [&](int32_t v) { Word(d, static_cast<uint32_t>(v) & 0xFFFF); };
    if (items.size() > 0xFFFF) Fail(at, "too many controls");
    if (extended) {
      Word(d, 1);
      // The 0xFFFF in the second word marks the extended layout; a reader uses it to tell the two
      // formats apart.
      Word(d, 0xFFFF);
      Dword(d, help_id);
      Dword(d, ex_style);
      Dword(d, style);
    } else {
      Dword(d, style);
      Dword(d, ex_style);
    }
    Word(d, static_cast<uint32_t>(items.size()));
    coord(x);
    coord(y);
    coord(cx);
    coord(cy);
    sz_or_ord(has_menu, menu);
    sz_or_ord(has_class, cls);
    Sz(d, caption);
    // Tests the style bit and not has_font, because a reader of the template expects font fields
    // whenever the bit is set. DS_SHELLFONT (0x48) contains it too.
    if (style & 0x40u) {
      Word(d, point);
      if (extended) {
        Word(d, weight);
        d.push_back(static_cast<uint8_t>(italic));
        d.push_back(static_cast<uint8_t>(charset));
      }
      Sz(d, face);
    }
    for (const auto& it : items) {
      // Control entries must start on a 4-byte boundary, and the strings before them can end on
      // any even offset.
      Align4(d);
      if (extended) {
        Dword(d, it.help_id);
        Dword(d, it.ex_style);
        Dword(d, it.style);
      } else {
        Dword(d, it.style);
        Dword(d, it.ex_style);
      }
      coord(it.x);
      coord(it.y);
      coord(it.cx);
      coord(it.cy);
      if (extended) Dword(d, it.id);
      else Word(d, it.id & 0xFFFF);
      sz_or_ord(true, it.cls);
      sz_or_ord(true, it.title);
      Word(d, static_cast<uint32_t>(it.data.size()));
      d.insert(d.end(), it.data.begin(), it.data.end());
    }
    Add(std::move(r), at);
  }

  // Leaves ordinal untouched when the name is not one of the six predefined classes.
  static bool PredefinedClass(std::string name, uint16_t& ordinal) {
    static const std::map<std::string, uint16_t> table = {{"BUTTON", 0x80},  {"EDIT", 0x81},
                                                          {"STATIC", 0x82},  {"LISTBOX", 0x83},
                                                          {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85}};
    auto it = table.find(Upper(std::move(name)));
    if (it == table.end()) return false;
    ordinal = it->second;
    return true;
  }

  // A number becomes an ordinal, which is how an ICON control names its icon; a string keeps its
  // case.
  ResName TextArgument() {
    const Token& t = Peek();
    ResName n;
    if (t.kind == Tok::String) {
      n.is_id = false;
      n.name = Next().str;
    } else {
      n.id = static_cast<uint16_t>(Expr());
    }
    return n;
  }

  Item Control(bool extended) {
    struct Kind {
      const char* word;
      uint16_t cls;
      uint32_t style;  // beyond WS_CHILD | WS_VISIBLE
      bool text;
    };
    // The bits match the built-in table: 0x00010000 is WS_TABSTOP, 0x00020000 WS_GROUP and
    // 0x00800000 WS_BORDER. EDITTEXT thus starts as 0x50810000 once child and visible are added.
    // The low bits choose the variant within the class.
    static const Kind kinds[] = {
        {"LTEXT", 0x82, 0x0 | 0x00020000, true},       {"RTEXT", 0x82, 0x2 | 0x00020000, true},
        {"CTEXT", 0x82, 0x1 | 0x00020000, true},       {"PUSHBUTTON", 0x80, 0x0 | 0x00010000, true},
        {"DEFPUSHBUTTON", 0x80, 0x1 | 0x00010000, true}, {"CHECKBOX", 0x80, 0x2 | 0x00010000, true},
        {"AUTOCHECKBOX", 0x80, 0x3 | 0x00010000, true}, {"RADIOBUTTON", 0x80, 0x4, true},
        {"AUTORADIOBUTTON", 0x80, 0x9, true},           {"STATE3", 0x80, 0x5 | 0x00010000, true},
        {"AUTO3STATE", 0x80, 0x6 | 0x00010000, true},   {"GROUPBOX", 0x80, 0x7, true},
        {"EDITTEXT", 0x81, 0x0 | 0x00800000 | 0x00010000, false},
        {"COMBOBOX", 0x85, 0x1 | 0x00010000, false},    {"LISTBOX", 0x83, 0x1 | 0x00800000, false},
        {"SCROLLBAR", 0x84, 0x0, false},
    };
    constexpr uint32_t kChildVisible = 0x40000000u | 0x10000000u;
    Token t = Next();
    std::string w = t.kind == Tok::Ident ? Upper(t.text) : std::string();
    Item it;
    auto rect = [&] {
      it.x = static_cast<int32_t>(Expr());
      Expect(",");
      it.y = static_cast<int32_t>(Expr());
      Expect(",");
      it.cx = static_cast<int32_t>(Expr());
      Expect(",");
      it.cy = static_cast<int32_t>(Expr());
    };
    // Optional style, extended style and help id, in that order; a later one requires those before
    // it. The given style is combined with the defaults, so removing a default takes NOT.
    auto tail = [&](uint32_t defaults) {
      it.style = defaults;
      if (IsPunct(",")) {
        Next();
        it.style = Style(defaults);
        if (IsPunct(",")) {
          Next();
          it.ex_style = Style(0);
          if (extended && IsPunct(",")) {
            Next();
            it.help_id = Expr();
          }
        }
      }
    };
    if (w == "CONTROL") {
      it.title = TextArgument();
      Expect(",");
      it.id = Expr();
      Expect(",");
      Token c = Next();
      uint16_t ord = 0;
      if (c.kind == Tok::String) {
        std::string ascii;
        // Other characters become '?', which occurs in no predefined name, so such a class stays a
        // custom one with its original text.
        for (char16_t ch : c.str) ascii += ch < 0x80 ? static_cast<char>(ch) : '?';
        if (PredefinedClass(ascii, ord)) {
          it.cls.id = ord;
        } else {
          it.cls.is_id = false;
          it.cls.name = c.str;
        }
      } else if (c.kind == Tok::Ident && PredefinedClass(c.text, ord)) {
        it.cls.id = ord;
      } else {
        Fail(c, "expected a control class");
      }
      Expect(",");
      // CONTROL has the style before the rectangle, unlike the short forms, so it cannot use tail.
      it.style = Style(kChildVisible);
      Expect(",");
      rect();
      if (IsPunct(",")) {
        Next();
        it.ex_style = Style(0);
        if (extended && IsPunct(",")) {
          Next();
          it.help_id = Expr();
        }
      }
    } else if (w == "ICON") {
      it.title = TextArgument();
      Expect(",");
      it.id = Expr();
      Expect(",");
      it.cls.id = 0x82;
      it.x = static_cast<int32_t>(Expr());
      Expect(",");
      it.y = static_cast<int32_t>(Expr());
      // The size may be left out and is then 0 by 0; a style can follow only after a size.
      if (IsPunct(",")) {
        Next();
        it.cx = static_cast<int32_t>(Expr());
        Expect(",");
        it.cy = static_cast<int32_t>(Expr());
        tail(kChildVisible | 0x3);
      } else {
        it.style = kChildVisible | 0x3;
      }
    } else {
      const Kind* kind = nullptr;
      for (const auto& k : kinds)
        if (w == k.word) kind = &k;
      if (!kind) Fail(t, t.kind == Tok::End ? "dialog without END" : "unknown control '" + Describe(t) + "'");
      it.cls.id = kind->cls;
      if (kind->text) {
        it.title = TextArgument();
        Expect(",");
      } else {
        // An empty string and not ordinal 0: it is written as a single zero word.
        it.title.is_id = false;  // no text
      }
      it.id = Expr();
      Expect(",");
      rect();
      tail(kChildVisible | kind->style);
    }
    // A BEGIN here opens the control's own creation data, in the same syntax as a raw data
    // resource.
    if (IsBegin()) {
      Next();
      it.data = DataBlock();
    }
    if (!extended && it.data.size() > 0xFFFF) Fail(t, "creation data too large");
    return it;
  }

  // Held by reference, so the options must outlive the compiler.
  const Options& options_;
  // A set keeps its elements in place as it grows, which the file pointers in the tokens depend
  // on.
  std::set<std::string> files_;
  std::map<std::string, Macro> macros_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  int include_depth_ = 0;
  int last_line_ = 1;
  bool undefined_is_zero_ = false;
  uint16_t language_ = 0x0409;
  // Counters for images that cannot take their number from the group; the first one handed out is
  // 1.
  uint16_t icon_images_ = 0;
  uint16_t cursor_images_ = 0;
  // Keyed by language and string id, filled by StringTable and turned into resources by
  // FlushStrings.
  std::map<std::pair<uint16_t, uint16_t>, std::u16string> strings_;
  std::vector<Resource> resources_;
};

}  // namespace

// Uses a fresh compiler, so macros, language and image counters do not carry over from one script
// to the next. The path serves for error messages and as the base for relative files; the script
// text is not read from it.
std::vector<Resource> CompileText(const std::string& text, const std::string& path, const Options& options) {
  Compiler c(options);
  return c.Run(text, path);
}

std::vector<Resource> CompileScript(const std::string& path, const Options& options) {
  // Read in binary, so line ends arrive unchanged; Preprocess drops the carriage returns.
  std::ifstream f(path, std::ios::binary);
  if (!f) throw CompileError(path, 0, "cannot read the script");
  std::ostringstream ss;
  ss << f.rdbuf();
  return CompileText(ss.str(), path, options);
}

}  // namespace vlr::rc

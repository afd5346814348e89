#pragma once
// The parsed form of an IDL file: declarations in source order, attributes resolved.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace midl {

struct SourcePos {
  std::string file;
  int line = 0;
};

// A raw attribute as written: name and its argument texts.
struct Attribute {
  std::string name;
  std::vector<std::string> args;
  SourcePos pos;
};

struct TypeRef {
  std::string name;       // "long", "BSTR", "SAFEARRAY", an interface, enum or struct name
  std::string element;    // element type of SAFEARRAY(...)
  int pointers = 0;
  bool isConst = false;
};

// A default value as written, kept as a literal so tables can rebuild it.
struct Literal {
  enum Kind { None, Integer, Real, String } kind = None;
  std::int64_t i = 0;
  double d = 0;
  std::string s;
  std::string text;  // as written, for the header
};

struct Param {
  std::string name;
  TypeRef type;
  bool in = false, out = false, retval = false, optional = false, lcid = false;
  Literal defaultValue;
  SourcePos pos;
};

enum class MemberKind { Method, PropGet, PropPut, PropPutRef };

struct Member {
  std::string name;
  TypeRef result;  // HRESULT for interfaces, the declared type for dispinterface methods
  MemberKind kind = MemberKind::Method;
  std::optional<std::int32_t> id;
  std::int32_t dispid = 0;  // after resolution
  bool hidden = false, restricted = false, vararg = false, isProperty = false;
  bool bindable = false, requestedit = false, defaultbind = false, displaybind = false, nonbrowsable = false;
  std::string helpstring;
  std::optional<std::int32_t> helpcontext;
  std::vector<Param> params;
  SourcePos pos;
};

struct Interface {
  std::string name;
  std::string base;  // empty for dispinterfaces (they derive from IDispatch)
  std::string uuid;
  bool dispinterface = false, dual = false, oleautomation = false, object = false;
  bool hidden = false, nonextensible = false, restricted = false;
  std::string helpstring;
  std::optional<std::int32_t> helpcontext;
  std::vector<Member> members;  // for a dispinterface: properties first, then methods
  bool defined = false;         // false for a forward declaration only
  bool external = false;        // declared in an imported file
  SourcePos pos;
};

struct Enumerator {
  std::string name;
  std::int64_t value = 0;
  std::string helpstring;
};

struct Enum {
  std::string tag;    // name after `enum`
  std::string alias;  // typedef name, if any
  std::string uuid;
  std::string helpstring;
  std::optional<std::int32_t> helpcontext;
  std::vector<Enumerator> values;
  bool external = false;
  SourcePos pos;
  const std::string& name() const { return alias.empty() ? tag : alias; }
};

struct Field {
  std::string name;
  TypeRef type;
};

struct Struct {
  std::string tag, alias, uuid;
  std::vector<Field> fields;
  bool external = false;
  SourcePos pos;
  const std::string& name() const { return alias.empty() ? tag : alias; }
};

struct CoclassImpl {
  std::string name;
  bool isDefault = false, source = false, restricted = false, dispinterface = false;
};

struct Coclass {
  std::string name, uuid, helpstring;
  std::optional<std::int32_t> helpcontext;
  bool control = false, hidden = false, noncreatable = false, appobject = false, licensed = false;
  std::vector<CoclassImpl> impls;
  SourcePos pos;
};

struct Library {
  std::string name, uuid, helpstring, helpfile;
  std::optional<std::int32_t> helpcontext;
  int versionMajor = 1, versionMinor = 0;
  std::int32_t lcid = 0;
  bool present = false;
  SourcePos pos;
};

// Declarations in the order the header must give them.
struct Decl {
  enum Kind { InterfaceDecl, EnumDecl, StructDecl, CoclassDecl, CppQuote, ForwardInterface } kind;
  std::size_t index = 0;
  std::string text;  // for cpp_quote
};

struct Module {
  std::string baseName;  // file name without folder and extension
  std::vector<Interface> interfaces;
  std::vector<Enum> enums;
  std::vector<Struct> structs;
  std::vector<Coclass> coclasses;
  std::vector<Decl> decls;
  std::vector<std::string> importedHeaders;  // generated headers of our own imported IDL files
  Library library;

  const Interface* findInterface(const std::string& n) const {
    for (auto& i : interfaces)
      if (i.name == n && i.defined) return &i;
    for (auto& i : interfaces)
      if (i.name == n) return &i;
    return nullptr;
  }
  const Enum* findEnum(const std::string& n) const {
    for (auto& e : enums)
      if (e.tag == n || e.alias == n) return &e;
    return nullptr;
  }
  const Struct* findStruct(const std::string& n) const {
    for (auto& s : structs)
      if (s.tag == n || s.alias == n) return &s;
    return nullptr;
  }
};

}  // namespace midl

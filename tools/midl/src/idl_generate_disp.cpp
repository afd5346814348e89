#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "idl_generate.h"
#include "idl_parser.h"
#include "idl_types.h"

namespace midl {

namespace {

// A C++ u"" literal of UTF-8 text.
std::string u16(const std::string& s) {
  std::string r = "u\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') r += '\\', r += static_cast<char>(c);
    else if (c == '\n') r += "\\n";
    else if (c == '\t') r += "\\t";
    else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x\"u\"", c);
      r += buf;
    } else r += static_cast<char>(c);
  }
  return r + "\"";
}

std::string optU16(const std::string& s) { return s.empty() ? "nullptr" : u16(s); }

const char* invokeKind(MemberKind k) {
  switch (k) {
    case MemberKind::PropGet: return "INVOKE_PROPERTYGET";
    case MemberKind::PropPut: return "INVOKE_PROPERTYPUT";
    case MemberKind::PropPutRef: return "INVOKE_PROPERTYPUTREF";
    default: return "INVOKE_FUNC";
  }
}

bool isInterfaceType(const Module& m, const TypeRef& t) {
  return findExternalInterface(t.name) || m.findInterface(t.name);
}

// How a parameter travels between the invoke engine and the thunk.
struct ParamShape {
  TypeInfoOf type;
  bool byref = false;
  std::string vtExpr;  // the table's vt, VT_BYREF included
};

ParamShape shapeOf(const Module& m, const Param& p) {
  ParamShape s;
  bool itf = isInterfaceType(m, p.type);
  int strip = p.out ? 1 : (p.type.pointers > (itf ? 1 : 0) ? 1 : 0);
  s.type = describeType(m, p.type, strip, p.pos);
  s.byref = strip == 1;
  s.vtExpr = s.byref ? "VT_BYREF | " + s.type.vt : s.type.vt;
  if (s.type.kind == TypeInfoOf::Array) s.vtExpr = s.byref ? "VT_BYREF | " + s.type.vt : s.type.vt;
  return s;
}

std::string argExpr(const ParamShape& s, std::size_t k) {
  std::string a = "a[" + std::to_string(k) + "]";
  if (s.byref) return "static_cast<" + s.type.cppType + "*>(" + a + ".byref)";
  switch (s.type.kind) {
    case TypeInfoOf::Variant: return a;
    case TypeInfoOf::Enum: return "static_cast<" + s.type.cppType + ">(" + a + ".lVal)";
    case TypeInfoOf::Interface:
      if (s.type.interfaceName == "IUnknown") return a + ".punkVal";
      if (s.type.interfaceName == "IDispatch") return a + ".pdispVal";
      return "static_cast<" + s.type.cppType + ">(" + a + ".byref)";
    default: return a + "." + s.type.field;
  }
}

std::string paramFlags(const Param& p) {
  std::string f;
  auto add = [&](const char* x) { f += (f.empty() ? "" : " | ") + std::string(x); };
  if (p.in) add("PARAMFLAG_FIN");
  if (p.out) add("PARAMFLAG_FOUT");
  if (p.lcid) add("PARAMFLAG_FLCID");
  if (p.retval) add("PARAMFLAG_FRETVAL");
  if (p.optional || p.defaultValue.kind != Literal::None) add("PARAMFLAG_FOPT");
  if (p.defaultValue.kind != Literal::None) add("PARAMFLAG_FHASDEFAULT");
  return f.empty() ? "PARAMFLAG_NONE" : f;
}

std::string defaultExpr(const Literal& l) {
  switch (l.kind) {
    case Literal::Integer: return "{VT_I4, " + std::to_string(l.i) + "LL, 0.0, nullptr}";
    case Literal::Real: {
      std::ostringstream o;
      o.precision(17);
      o << l.d;
      std::string t = o.str();
      if (t.find_first_of(".eEn") == std::string::npos) t += ".0";
      return "{VT_R8, 0, " + t + ", nullptr}";
    }
    case Literal::String: return "{VT_BSTR, 0, 0.0, " + u16(l.s) + "}";
    default: return "{VT_EMPTY, 0, 0.0, nullptr}";
  }
}

std::string funcFlags(const Member& mem) {
  std::string f;
  auto add = [&](const char* x) { f += (f.empty() ? "" : " | ") + std::string(x); };
  if (mem.restricted) add("FUNCFLAG_FRESTRICTED");
  if (mem.hidden) add("FUNCFLAG_FHIDDEN");
  if (mem.bindable) add("FUNCFLAG_FBINDABLE");
  if (mem.requestedit) add("FUNCFLAG_FREQUESTEDIT");
  if (mem.displaybind) add("FUNCFLAG_FDISPLAYBIND");
  if (mem.defaultbind) add("FUNCFLAG_FDEFAULTBIND");
  if (mem.nonbrowsable) add("FUNCFLAG_FNONBROWSABLE");
  return f.empty() ? "0" : f;
}

int vtableSlots(const Module& m, const std::string& name) {
  if (name == "IUnknown") return 3;
  if (name == "IDispatch") return 7;
  if (findExternalInterface(name)) return 7;
  const Interface* i = m.findInterface(name);
  if (!i || !i->defined) return 7;
  if (i->dispinterface) return 7;
  return vtableSlots(m, i->base) + static_cast<int>(i->members.size());
}

std::string handlerName(const Interface& itf) { return itf.name + "Handler"; }

bool ownDispatchable(const Interface& itf) { return itf.defined && !itf.external && (itf.dual || itf.dispinterface); }

std::string typeFlags(const Interface& itf) {
  std::string f;
  auto add = [&](const char* x) { f += (f.empty() ? "" : " | ") + std::string(x); };
  if (itf.dual) add("TYPEFLAG_FDUAL");
  if (itf.dual || itf.oleautomation) add("TYPEFLAG_FOLEAUTOMATION");
  if (itf.dual || itf.dispinterface) add("TYPEFLAG_FDISPATCHABLE");
  if (itf.hidden) add("TYPEFLAG_FHIDDEN");
  if (itf.nonextensible) add("TYPEFLAG_FNONEXTENSIBLE");
  if (itf.restricted) add("TYPEFLAG_FRESTRICTED");
  return f.empty() ? "0" : f;
}

// The external interfaces a table may QueryInterface for, with their published IIDs.
const char* externalIid(const std::string& name) {
  const ExternalInterface* e = findExternalInterface(name);
  return e ? e->iid : nullptr;
}

std::string iidExpr(const Module& m, const ParamShape& s) {
  if (s.type.kind != TypeInfoOf::Interface) return "nullptr";
  const std::string& n = s.type.interfaceName;
  if (n == "IUnknown" || n == "IDispatch") return "nullptr";
  if (externalIid(n)) return "&kIID_" + n;
  const Interface* i = m.findInterface(n);
  if (!i || !i->defined) return "nullptr";
  return "&__uuidof(" + n + ")";
}

// The described type a parameter names, for type information and property browsing.
std::string refExpr(const Module& m, const ParamShape& s) {
  if (s.type.kind == TypeInfoOf::Enum) return "&TypeDesc_" + s.type.cppType;
  if (s.type.kind == TypeInfoOf::Interface) {
    const Interface* i = m.findInterface(s.type.interfaceName);
    if (i && i->defined) return "&TypeDesc_" + i->name;
  }
  return "nullptr";
}

}  // namespace

std::string generateDispHeader(const Module& m) {
  std::ostringstream o;
  o << "// Generated by vlr_midl from " << m.baseName << ".idl; edit the IDL, not this file.\n";
  o << "#pragma once\n#include \"" << m.baseName << ".h\"\n#include \"typeinfo.h\"\n";
  for (auto& h : m.importedHeaders) o << "#include \"" << h.substr(0, h.size() - 2) << "_disp.h\"\n";
  o << "\n";
  for (auto& itf : m.interfaces)
    if (itf.defined && !itf.external) o << "extern const vlr::TypeDesc TypeDesc_" << itf.name << ";\n";
  for (auto& e : m.enums)
    if (!e.external) o << "extern const vlr::TypeDesc TypeDesc_" << e.name() << ";\n";
  for (auto& c : m.coclasses) o << "extern const vlr::TypeDesc TypeDesc_" << c.name << ";\n";
  if (m.library.present) {
    o << "extern const vlr::LibDesc LibDesc_" << m.library.name << ";\n";
    o << "// Writes (bRegister TRUE) or removes the library's registry keys: the module's type-library hook.\n";
    o << "HRESULT RegisterTypeLib_" << m.library.name << "(BOOL bRegister, LPCOLESTR modulePath);\n";
  }
  o << "\n";

  // Dual interfaces only: a dispinterface's table calls its handler class, so IDispatchImpl
  // over the dispinterface itself must not compile.
  for (auto& itf : m.interfaces) {
    if (!ownDispatchable(itf) || itf.dispinterface) continue;
    o << "template <>\nstruct vlr::TypeDescOf<" << itf.name << "> {\n  static constexpr const vlr::TypeDesc* value = &TypeDesc_"
      << itf.name << ";\n};\n";
  }
  for (auto& c : m.coclasses)
    o << "inline constexpr const vlr::TypeDesc* TypeDescOf_" << c.name << " = &TypeDesc_" << c.name << ";\n";
  o << "\n";

  std::set<std::string> sources;
  for (auto& c : m.coclasses)
    for (auto& im : c.impls)
      if (im.source) sources.insert(im.name);

  // Sink handlers: an event sink derives from one and overrides the events it wants. A
  // dispinterface no class here fires also gets <name>Impl, which an object implementing it
  // derives from (through IDispInterfaceImpl): every member pure, so none is forgotten. It
  // derives from the handler so the one table's thunks serve both.
  for (auto& itf : m.interfaces) {
    if (!itf.defined || itf.external || !itf.dispinterface) continue;
    o << "struct " << handlerName(itf) << " {\n";
    for (auto& mem : itf.members) {
      o << "  virtual HRESULT " << memberFunctionName(mem) << "(";
      for (std::size_t k = 0; k < mem.params.size(); ++k) {
        const Param& p = mem.params[k];
        o << (k ? ", " : "") << cppSpelling(m, p.type, p.pos) << " /*" << p.name << "*/";
      }
      o << ") { return " << (mem.isProperty || mem.kind != MemberKind::Method ? "DISP_E_MEMBERNOTFOUND" : "S_OK")
        << "; }\n";
    }
    o << "\n protected:\n  ~" << handlerName(itf) << "() = default;\n};\n";
    o << "template <>\nstruct vlr::TypeDescOf<" << handlerName(itf)
      << "> {\n  static constexpr const vlr::TypeDesc* value = &TypeDesc_" << itf.name << ";\n};\n\n";
    if (sources.count(itf.name)) continue;
    const std::string impl = itf.name + "Impl";
    o << "struct " << impl << " : " << handlerName(itf) << " {\n  using DispInterface = " << itf.name
      << ";\n  using Handler = " << handlerName(itf) << ";\n";
    for (auto& mem : itf.members) {
      o << "  HRESULT " << memberFunctionName(mem) << "(";
      for (std::size_t k = 0; k < mem.params.size(); ++k) {
        const Param& p = mem.params[k];
        o << (k ? ", " : "") << cppSpelling(m, p.type, p.pos) << " " << parameterName(p.name);
      }
      o << ") override = 0;\n";
    }
    o << "\n protected:\n  ~" << impl << "() = default;\n};\n";
    o << "template <>\nstruct vlr::TypeDescOf<" << impl << "> {\n  static constexpr const vlr::TypeDesc* value = &TypeDesc_"
      << itf.name << ";\n};\n\n";
  }

  // Firing proxies for the events of every source dispinterface: the point's FireDispatch
  // takes the arguments reversed, as DISPPARAMS holds them.
  // Several event interfaces may declare the same event with the same arguments; one proxy per
  // signature serves them all. Where their dispatch ids differ, the proxy asks the connection
  // point which interface it serves.
  auto proxyTypes = [&](const Member& mem) {
    std::string types = "Fire_" + mem.name + "(CP*";
    for (auto& p : mem.params) types += ", " + cppSpelling(m, p.type, p.pos);
    return types + ")";
  };
  std::map<std::string, std::vector<std::pair<std::string, long long>>> dispidsOf;
  for (auto& itf : m.interfaces) {
    if (!itf.defined || itf.external || !itf.dispinterface || !sources.count(itf.name)) continue;
    for (auto& mem : itf.members)
      if (mem.kind == MemberKind::Method) dispidsOf[proxyTypes(mem)].emplace_back(itf.name, mem.dispid);
  }
  std::set<std::string> proxies;
  for (auto& itf : m.interfaces) {
    if (!itf.defined || itf.external || !itf.dispinterface || !sources.count(itf.name)) continue;
    o << "// Events of " << itf.name << ".\n";
    for (auto& mem : itf.members) {
      if (mem.kind != MemberKind::Method) continue;
      const std::string types = proxyTypes(mem);
      std::string signature = "Fire_" + mem.name + "(CP* cp";
      for (auto& p : mem.params) signature += ", " + cppSpelling(m, p.type, p.pos) + " " + parameterName(p.name);
      signature += ")";
      if (!proxies.insert(types).second) {
        o << "// " << types << " is generated above.\n";
        continue;
      }
      o << "template <class CP>\ninline HRESULT " << signature << " {\n";
      const auto& users = dispidsOf[types];
      bool oneId = true;
      for (auto& u : users) oneId = oneId && u.second == mem.dispid;
      std::string id = std::to_string(mem.dispid);
      if (!oneId) {
        o << "  DISPID id = " << mem.dispid << ";\n  IID served{};\n  if (SUCCEEDED(cp->GetConnectionInterface(&served))) {\n";
        for (auto& u : users) o << "    if (served == DIID_" << u.first << ") id = " << u.second << ";\n";
        o << "  }\n";
        id = "id";
      }
      std::size_t n = mem.params.size();
      if (n == 0) {
        o << "  return cp->FireDispatch(" << id << ", nullptr, 0);\n}\n";
        continue;
      }
      o << "  VARIANTARG a[" << n << "];\n";
      for (std::size_t k = 0; k < n; ++k) {
        const Param& p = mem.params[k];
        ParamShape s = shapeOf(m, p);
        std::string slot = "a[" + std::to_string(n - 1 - k) + "]";
        const std::string name = parameterName(p.name);
        if (s.type.kind == TypeInfoOf::Variant && !s.byref) {
          o << "  " << slot << " = " << name << ";\n";
          continue;
        }
        o << "  " << slot << ".vt = static_cast<VARTYPE>(" << s.vtExpr << ");\n";
        if (s.byref) {
          o << "  " << slot << ".byref = " << name << ";\n";
        } else if (s.type.kind == TypeInfoOf::Enum) {
          o << "  " << slot << ".lVal = static_cast<LONG>(" << name << ");\n";
        } else if (s.type.kind == TypeInfoOf::Interface) {
          const char* to = s.type.dispatchInterface ? "IDispatch" : "IUnknown";
          bool complete = m.findInterface(s.type.interfaceName) && m.findInterface(s.type.interfaceName)->defined;
          if (s.type.interfaceName == to)
            o << "  " << slot << "." << s.type.field << " = " << name << ";\n";
          else if (complete)
            o << "  " << slot << "." << s.type.field << " = static_cast<" << to << "*>(" << name << ");\n";
          else
            o << "  " << slot << "." << s.type.field << " = reinterpret_cast<" << to << "*>(" << name << ");\n";
        } else {
          o << "  " << slot << "." << s.type.field << " = " << name << ";\n";
        }
      }
      o << "  return cp->FireDispatch(" << id << ", a, " << n << ");\n}\n";
    }
    o << "\n";
  }
  return o.str();
}

std::string generateDispSource(const Module& m) {
  std::ostringstream o;
  o << "// Generated by vlr_midl from " << m.baseName << ".idl; edit the IDL, not this file.\n";
  o << "#include \"" << m.baseName << "_disp.h\"\n\nnamespace {\n\n";
  std::set<std::string> externals;
  for (auto& itf : m.interfaces)
    for (auto& mem : itf.members)
      for (auto& p : mem.params)
        for (const std::string& n : {p.type.name, p.type.element})
          if (externalIid(n)) externals.insert(n);
  for (auto& n : externals) o << "constexpr IID kIID_" << n << " = make_guid(\"" << externalIid(n) << "\");\n";
  if (!externals.empty()) o << "\n";

  for (auto& itf : m.interfaces) {
    if (!ownDispatchable(itf)) continue;
    std::string target = itf.dispinterface ? handlerName(itf) : itf.name;
    int slot = itf.dispinterface ? -1 : vtableSlots(m, itf.base);
    for (std::size_t i = 0; i < itf.members.size(); ++i) {
      const Member& mem = itf.members[i];
      std::string id = itf.name + "_" + std::to_string(i);
      o << "HRESULT Invoke_" << id << "(void* object, VARIANT* " << (mem.params.empty() ? "" : "a") << ") {\n";
      o << "  return static_cast<" << target << "*>(object)->" << memberFunctionName(mem) << "(";
      for (std::size_t k = 0; k < mem.params.size(); ++k) o << (k ? ", " : "") << argExpr(shapeOf(m, mem.params[k]), k);
      o << ");\n}\n";
      if (!mem.params.empty()) {
        o << "constexpr vlr::DispParam Params_" << id << "[] = {\n";
        for (auto& p : mem.params) {
          ParamShape s = shapeOf(m, p);
          o << "    {" << u16(p.name) << ", static_cast<VARTYPE>(" << s.vtExpr << "), " << paramFlags(p) << ", "
            << iidExpr(m, s) << ", " << defaultExpr(p.defaultValue) << ", " << refExpr(m, s) << "},\n";
        }
        o << "};\n";
      }
      (void)slot;
    }
    o << "constexpr vlr::DispMember Members_" << itf.name << "[] = {\n";
    for (std::size_t i = 0; i < itf.members.size(); ++i) {
      const Member& mem = itf.members[i];
      std::string id = itf.name + "_" + std::to_string(i);
      int nOpt = 0;
      for (auto& p : mem.params)
        if (!p.retval && (p.optional || p.defaultValue.kind != Literal::None)) ++nOpt;
      if (mem.vararg) nOpt = -1;
      o << "    {" << u16(mem.name) << ", " << mem.dispid << ", " << invokeKind(mem.kind) << ", "
        << (mem.params.empty() ? "nullptr" : "Params_" + id) << ", " << mem.params.size() << ", " << nOpt << ", "
        << funcFlags(mem) << ", " << (itf.dispinterface ? -1 : slot + static_cast<int>(i)) << ", Invoke_" << id
        << ", " << optU16(mem.helpstring) << ", " << mem.helpcontext.value_or(0) << "},\n";
    }
    o << "};\n\n";
  }
  for (auto& e : m.enums) {
    if (e.external || e.values.empty()) continue;
    o << "constexpr vlr::DispEnumValue Values_" << e.name() << "[] = {\n";
    for (auto& v : e.values) o << "    {" << u16(v.name) << ", " << (v.value == INT32_MIN ? "INT32_MIN" : std::to_string(v.value)) << ", " << optU16(v.helpstring) << "},\n";
    o << "};\n";
  }
  for (auto& c : m.coclasses) {
    o << "constexpr IID kCLSID_" << c.name << " = make_guid(\"" << c.uuid << "\");\n";
    std::size_t n = 0;
    std::ostringstream rows;
    for (auto& im : c.impls) {
      const Interface* i = m.findInterface(im.name);
      if (!i || !i->defined) continue;
      std::string f;
      auto add = [&](const char* x) { f += (f.empty() ? "" : " | ") + std::string(x); };
      if (im.isDefault) add("IMPLTYPEFLAG_FDEFAULT");
      if (im.source) add("IMPLTYPEFLAG_FSOURCE");
      if (im.restricted) add("IMPLTYPEFLAG_FRESTRICTED");
      rows << "    {&TypeDesc_" << im.name << ", " << (f.empty() ? "0" : f) << "},\n";
      ++n;
    }
    if (n) o << "constexpr vlr::DispImplType Impls_" << c.name << "[] = {\n" << rows.str() << "};\n";
  }
  if (m.library.present) {
    o << "constexpr GUID kLIBID = make_guid(\"" << m.library.uuid << "\");\n";
    o << "constexpr const vlr::TypeDesc* kTypes[] = {\n";
    for (auto& d : m.decls) {
      if (d.kind == Decl::InterfaceDecl) {
        auto& itf = m.interfaces[d.index];
        if (itf.defined) o << "    &TypeDesc_" << itf.name << ",\n";
      } else if (d.kind == Decl::EnumDecl) {
        o << "    &TypeDesc_" << m.enums[d.index].name() << ",\n";
      } else if (d.kind == Decl::CoclassDecl) {
        o << "    &TypeDesc_" << m.coclasses[d.index].name << ",\n";
      }
    }
    o << "    nullptr};\n";
  }
  o << "\n}  // namespace\n\n";

  std::string lib = m.library.present ? "&LibDesc_" + m.library.name : "nullptr";
  for (auto& itf : m.interfaces) {
    if (!itf.defined || itf.external) continue;
    bool tables = ownDispatchable(itf);
    const Interface* base = itf.dispinterface ? nullptr : m.findInterface(itf.base);
    std::string baseDesc = base && base->defined && (base->dual || base->dispinterface) ? "&TypeDesc_" + itf.base : "nullptr";
    o << "const vlr::TypeDesc TypeDesc_" << itf.name << " = {" << u16(itf.name) << ", &__uuidof(" << itf.name << "), "
      << (itf.dispinterface ? "TKIND_DISPATCH" : (itf.dual ? "TKIND_DISPATCH" : "TKIND_INTERFACE")) << ", "
      << typeFlags(itf) << ", " << baseDesc << ", "
      << (tables ? "Members_" + itf.name : "nullptr") << ", " << (tables ? itf.members.size() : 0) << ", "
      << (itf.dispinterface ? 7 : vtableSlots(m, itf.name)) << ", nullptr, 0, nullptr, 0, " << optU16(itf.helpstring)
      << ", " << itf.helpcontext.value_or(0) << ", " << lib << "};\n";
  }
  for (auto& e : m.enums) {
    if (e.external) continue;
    o << "const vlr::TypeDesc TypeDesc_" << e.name() << " = {" << u16(e.name()) << ", nullptr, TKIND_ENUM, 0, nullptr, nullptr, 0, 0, nullptr, 0, "
      << (e.values.empty() ? "nullptr" : "Values_" + e.name()) << ", " << e.values.size() << ", " << optU16(e.helpstring)
      << ", " << e.helpcontext.value_or(0) << ", " << lib << "};\n";
  }
  for (auto& c : m.coclasses) {
    std::size_t n = 0;
    for (auto& im : c.impls)
      if (auto* i = m.findInterface(im.name); i && i->defined) ++n;
    std::string flags;
    auto add = [&](const char* x) { flags += (flags.empty() ? "" : " | ") + std::string(x); };
    if (!c.noncreatable) add("TYPEFLAG_FCANCREATE");
    if (c.control) add("TYPEFLAG_FCONTROL");
    if (c.hidden) add("TYPEFLAG_FHIDDEN");
    if (c.appobject) add("TYPEFLAG_FAPPOBJECT");
    if (c.licensed) add("TYPEFLAG_FLICENSED");
    o << "const vlr::TypeDesc TypeDesc_" << c.name << " = {" << u16(c.name) << ", &kCLSID_" << c.name << ", TKIND_COCLASS, "
      << (flags.empty() ? "0" : flags) << ", nullptr, nullptr, 0, 0, " << (n ? "Impls_" + c.name : "nullptr") << ", " << n
      << ", nullptr, 0, " << optU16(c.helpstring) << ", " << c.helpcontext.value_or(0) << ", " << lib << "};\n";
  }
  if (m.library.present) {
    const Library& l = m.library;
    std::size_t count = 0;
    for (auto& d : m.decls)
      if ((d.kind == Decl::InterfaceDecl && m.interfaces[d.index].defined) || d.kind == Decl::EnumDecl ||
          d.kind == Decl::CoclassDecl)
        ++count;
    o << "const vlr::LibDesc LibDesc_" << l.name << " = {" << u16(l.name) << ", &kLIBID, " << l.versionMajor << ", "
      << l.versionMinor << ", " << l.lcid << ", " << optU16(l.helpstring) << ", " << optU16(l.helpfile) << ", "
      << l.helpcontext.value_or(0) << ", kTypes, " << count << "};\n";
    o << "HRESULT RegisterTypeLib_" << l.name << "(BOOL bRegister, LPCOLESTR modulePath) {\n"
      << "  return bRegister ? vlr::RegisterTypeLibData(LibDesc_" << l.name << ", modulePath, nullptr)\n"
      << "                   : vlr::UnRegisterTypeLibData(LibDesc_" << l.name << ");\n}\n";
  }
  return o.str();
}

}  // namespace midl

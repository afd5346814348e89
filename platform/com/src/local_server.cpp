#include "local_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QObject>
#include <QRandomGenerator>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "activation_internal.h"
#include "codepage.h"
#include "enum_cursor.h"
#include "errorinfo.h"
#include "guid_string.h"
#include "ocidl_connect.h"
#include "variant.h"
#include "wire_frames.h"

namespace fs = std::filesystem;

using namespace vlr::com;

namespace {

// ---- the wire form of a VARIANT: (q vartype, v value) ----

struct WireVariant {
  quint16 vt = VT_EMPTY;
  QDBusVariant value{QVariant::fromValue(qint32(0))};
};

}  // namespace

Q_DECLARE_METATYPE(WireVariant)

namespace {

QDBusArgument& operator<<(QDBusArgument& a, const WireVariant& w) {
  a.beginStructure();
  a << w.vt << w.value;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, WireVariant& w) {
  a.beginStructure();
  a >> w.vt >> w.value;
  a.endStructure();
  return a;
}

// A SAFEARRAY of numbers, Booleans or strings, (ai bounds, a<t> data) on the wire: a type of its
// own, so it is written straight into the outgoing message instead of being built apart first
// and copied in element by element.
template <class T>
struct WireArray {
  QList<qint32> bounds;
  QList<T> data;
};
template <class T>
QDBusArgument& operator<<(QDBusArgument& a, const WireArray<T>& w) {
  a.beginStructure();
  a << w.bounds << w.data;
  a.endStructure();
  return a;
}
template <class T>
const QDBusArgument& operator>>(const QDBusArgument& a, WireArray<T>& w) {
  a.beginStructure();
  a >> w.bounds >> w.data;
  a.endStructure();
  return a;
}

// A call's EXCEPINFO, (q wCode, s source, s description, s help file, u help context, i scode),
// and the server's error object, (s source, s description, s help file, u help context): types of
// their own, marshalled straight into the reply.
struct WireExcepInfo {
  quint16 code = 0;
  QString source, description, help_file;
  quint32 help_context = 0;
  qint32 scode = 0;
};
QDBusArgument& operator<<(QDBusArgument& a, const WireExcepInfo& e) {
  a.beginStructure();
  a << e.code << e.source << e.description << e.help_file << e.help_context << e.scode;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, WireExcepInfo& e) {
  a.beginStructure();
  a >> e.code >> e.source >> e.description >> e.help_file >> e.help_context >> e.scode;
  a.endStructure();
  return a;
}
struct WireErrorInfo {
  QString source, description, help_file;
  quint32 help_context = 0;
};
QDBusArgument& operator<<(QDBusArgument& a, const WireErrorInfo& e) {
  a.beginStructure();
  a << e.source << e.description << e.help_file << e.help_context;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, WireErrorInfo& e) {
  a.beginStructure();
  a >> e.source >> e.description >> e.help_file >> e.help_context;
  a.endStructure();
  return a;
}

// An array of bytes as its bytes, (ai bounds, ay data): the library copies them whole.
struct WirePacked {
  QList<qint32> bounds;
  QByteArray data;
};
QDBusArgument& operator<<(QDBusArgument& a, const WirePacked& w) {
  a.beginStructure();
  a << w.bounds << w.data;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, WirePacked& w) {
  a.beginStructure();
  a >> w.bounds >> w.data;
  a.endStructure();
  return a;
}

// One connection a client made on a point, (o sink, u cookie): the client's own sink object.
struct WireConnection {
  QDBusObjectPath sink;
  quint32 cookie = 0;
};
QDBusArgument& operator<<(QDBusArgument& a, const WireConnection& c) {
  a.beginStructure();
  a << c.sink << c.cookie;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, WireConnection& c) {
  a.beginStructure();
  a >> c.sink >> c.cookie;
  a.endStructure();
  return a;
}

constexpr char kRootPath[] = "/com/velorin/Automation";
constexpr char kClassPrefix[] = "/com/velorin/Automation/Class/";
constexpr char kObjectPrefix[] = "/com/velorin/Automation/Object/";
constexpr char kClientPrefix[] = "/com/velorin/Automation/Client/";
constexpr char kClassInterface[] = "com.velorin.Automation.ClassObject";
constexpr char kDispatchInterface[] = "com.velorin.Automation.Dispatch";
constexpr char kPeerInterface[] = "com.velorin.Automation.Peer";
constexpr char kConnectionName[] = "vlr_com_session";
using wire::kMaxArrayElements;
using wire::ObjectSide;
using wire::value_size;
// A call into the server may run an instrument download; give it room before calling it lost.
constexpr int kCallTimeoutMs = 10 * 60 * 1000;
// Opening a private channel is answered without running any object's code.
constexpr int kPeerTimeoutMs = 5000;

QString hex_of(REFCLSID clsid) {
  QString s;
  for (QChar c : QString::fromStdU16String(guid_key(clsid)))
    if (c.isLetterOrNumber()) s += c.toUpper();
  return s;
}
QString bus_name_of(REFCLSID clsid) { return "com.velorin.Automation.C" + hex_of(clsid); }
QString class_path_of(REFCLSID clsid) { return kClassPrefix + hex_of(clsid); }

QString qstr(BSTR b) { return b ? QString::fromUtf16(b, SysStringLen(b)) : QString(); }
BSTR bstr(const QString& s) {
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.utf16()), static_cast<UINT>(s.size()));
}

// words 32-bit words from the system's random source, as hex digits.
QString random_hex(int words) {
  QString out;
  for (int i = 0; i < words; ++i) out += QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, '0');
  return out;
}

void set_error(const QString& source, const QString& description) {
  CComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(&create))) return;
  std::u16string src = source.toStdU16String(), desc = description.toStdU16String();
  create->SetSource(src.data());
  create->SetDescription(desc.data());
  CComPtr<IErrorInfo> info;
  if (SUCCEEDED(create->QueryInterface(&info))) SetErrorInfo(0, info);
}

// ---- the session bus: one connection per process, made when first needed ----

struct Bus {
  std::mutex lock;
  std::optional<QDBusConnection> conn;
};
Bus& bus() {
  static Bus* b = new Bus;  // Qt's bus manager outlives static destructors; so must this
  return *b;
}

HRESULT session_bus(QDBusConnection& out) {
  static std::once_flag types;
  std::call_once(types, [] {
    qDBusRegisterMetaType<WireVariant>();
    qDBusRegisterMetaType<QList<WireVariant>>();
    qDBusRegisterMetaType<WireExcepInfo>();
    qDBusRegisterMetaType<WireErrorInfo>();
    qDBusRegisterMetaType<WirePacked>();
    qDBusRegisterMetaType<WireArray<qint16>>();
    qDBusRegisterMetaType<WireArray<qint32>>();
    qDBusRegisterMetaType<WireArray<uchar>>();
    qDBusRegisterMetaType<WireArray<quint16>>();
    qDBusRegisterMetaType<WireArray<quint32>>();
    qDBusRegisterMetaType<WireArray<qlonglong>>();
    qDBusRegisterMetaType<WireArray<qulonglong>>();
    qDBusRegisterMetaType<WireArray<double>>();
    qDBusRegisterMetaType<WireArray<bool>>();
    qDBusRegisterMetaType<WireArray<QString>>();
    qDBusRegisterMetaType<WireConnection>();
    qDBusRegisterMetaType<QList<WireConnection>>();
  });
  Bus& b = bus();
  std::lock_guard g(b.lock);
  if (!b.conn || !b.conn->isConnected()) {
    if (b.conn) {
      b.conn.reset();
      QDBusConnection::disconnectFromBus(kConnectionName);
    }
    QDBusConnection c = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName);
    if (!c.isConnected()) {
      const QString why = c.lastError().message();
      QDBusConnection::disconnectFromBus(kConnectionName);
      set_error("COM", "No D-Bus session bus is reachable, so no out-of-process server can be used (" +
                           (why.isEmpty() ? QString("DBUS_SESSION_BUS_ADDRESS is not set") : why) + ")");
      return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    }
    b.conn = c;
  }
  out = *b.conn;
  return S_OK;
}

HRESULT hr_of_error(const QDBusMessage& reply) {
  const QString name = reply.errorName();
  if (name == "org.freedesktop.DBus.Error.InvalidArgs") return E_INVALIDARG;
  if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NoReply" ||
      name == "org.freedesktop.DBus.Error.Disconnected" || name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
      name == "org.freedesktop.DBus.Error.UnknownObject" || name == "org.freedesktop.DBus.Error.Timeout")
    return RPC_E_DISCONNECTED;
  return E_FAIL;
}

// ---- VARIANT <-> wire ----

const char* scalar_signature(VARTYPE vt) {
  switch (vt) {
    case VT_I2:
    case VT_I1:
      return "n";
    case VT_I4:
    case VT_INT:
    case VT_ERROR:
      return "i";
    case VT_UI1:
      return "y";
    case VT_UI2:
      return "q";
    case VT_UI4:
    case VT_UINT:
      return "u";
    case VT_I8:
    case VT_CY:
      return "x";
    case VT_UI8:
      return "t";
    case VT_R4:
    case VT_R8:
    case VT_DATE:
      return "d";
    case VT_BOOL:
      return "b";
    case VT_BSTR:
      return "s";
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return "o";
    case VT_VARIANT:
      return "(qv)";
    default:
      return nullptr;
  }
}

HRESULT to_wire(const VARIANT& in, WireVariant& out, ObjectSide& side);

// The elements of an array of anything but VARIANTs, each turned into the wire's type T by convert.
template <class T, class Element, class Convert>
QVariant fixed_array(QList<qint32> bounds, const void* data, qint64 total, Convert convert) {
  WireArray<T> w{std::move(bounds), {}};
  w.data.resize(total);
  const auto* in = static_cast<const Element*>(data);
  if constexpr (std::is_same_v<T, Element>) {
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (total) std::memcpy(w.data.data(), in, size_t(total) * sizeof(T));
      return QVariant::fromValue(std::move(w));
    }
  }
  T* out = w.data.data();
  for (qint64 i = 0; i < total; ++i) out[i] = convert(in[i]);
  return QVariant::fromValue(std::move(w));
}

HRESULT array_to_wire(SAFEARRAY* psa, VARTYPE vt, QVariant& out, ObjectSide& side) {
  const char* sig = scalar_signature(vt);
  if (!sig || vt == VT_DISPATCH || vt == VT_UNKNOWN) return DISP_E_BADVARTYPE;
  QList<qint32> bounds;
  const UINT dims = SafeArrayGetDim(psa);
  qint64 total = 1;
  for (UINT d = 1; d <= dims; ++d) {
    const SAFEARRAYBOUND& b = psa->rgsabound[dims - d];  // kept last dimension first
    bounds << b.lLbound << qint32(b.cElements);
    total *= b.cElements;
  }
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(psa, &data))) return E_UNEXPECTED;
  HRESULT hr = S_OK;
  if (vt == VT_UI1) {
    out = QVariant::fromValue(
        WirePacked{std::move(bounds), QByteArray(static_cast<const char*>(data), qsizetype(total * psa->cbElements))});
    SafeArrayUnaccessData(psa);
    return S_OK;
  }
  const auto same = [](auto x) { return x; };
  switch (vt) {
    case VT_I2: out = fixed_array<qint16, SHORT>(std::move(bounds), data, total, same); break;
    case VT_I1: out = fixed_array<qint16, CHAR>(std::move(bounds), data, total, [](CHAR x) { return qint16(x); }); break;
    case VT_I4:
    case VT_INT:
    case VT_ERROR: out = fixed_array<qint32, qint32>(std::move(bounds), data, total, same); break;
    case VT_UI2: out = fixed_array<quint16, quint16>(std::move(bounds), data, total, same); break;
    case VT_UI4:
    case VT_UINT: out = fixed_array<quint32, quint32>(std::move(bounds), data, total, same); break;
    case VT_I8: out = fixed_array<qlonglong, qlonglong>(std::move(bounds), data, total, same); break;
    case VT_CY: out = fixed_array<qlonglong, CY>(std::move(bounds), data, total, [](const CY& x) { return qlonglong(x.int64); }); break;
    case VT_UI8: out = fixed_array<qulonglong, qulonglong>(std::move(bounds), data, total, same); break;
    case VT_R4: out = fixed_array<double, FLOAT>(std::move(bounds), data, total, [](FLOAT x) { return double(x); }); break;
    case VT_R8:
    case VT_DATE: out = fixed_array<double, double>(std::move(bounds), data, total, same); break;
    case VT_BOOL:
      out = fixed_array<bool, VARIANT_BOOL>(std::move(bounds), data, total, [](VARIANT_BOOL x) { return x != VARIANT_FALSE; });
      break;
    case VT_BSTR: out = fixed_array<QString, BSTR>(std::move(bounds), data, total, [](BSTR x) { return qstr(x); }); break;
    default: {
      // VARIANTs: each element may be an object, which the side has to export first.
      QDBusArgument a;
      a.beginStructure();
      a << bounds;
      a.beginArray(QMetaType::fromType<WireVariant>());
      const auto* bytes = static_cast<const unsigned char*>(data);
      for (qint64 i = 0; i < total && SUCCEEDED(hr); ++i) {
        WireVariant w;
        hr = to_wire(*reinterpret_cast<const VARIANT*>(bytes + i * psa->cbElements), w, side);
        if (SUCCEEDED(hr)) a << w;
      }
      a.endArray();
      a.endStructure();
      if (SUCCEEDED(hr)) out = QVariant::fromValue(a);
    }
  }
  SafeArrayUnaccessData(psa);
  return hr;
}

HRESULT to_wire(const VARIANT& given, WireVariant& out, ObjectSide& side) {
  // A reference travels as the value it refers to (arguments keep the mark: by_ref_to_wire).
  CComVariant deref;
  const VARIANT* v = &given;
  if (given.vt & VT_BYREF) {
    if (FAILED(VariantCopyInd(&deref, &given))) return DISP_E_BADVARTYPE;
    v = &deref;
  }
  out.vt = v->vt;
  QVariant q;
  if (v->vt & VT_ARRAY) {
    if (!v->parray) return E_INVALIDARG;
    if (HRESULT hr = array_to_wire(v->parray, v->vt & VT_TYPEMASK, q, side); FAILED(hr)) return hr;
  } else {
    switch (v->vt) {
      case VT_EMPTY:
      case VT_NULL: q = QVariant::fromValue(qint32(0)); break;
      case VT_I2: q = QVariant::fromValue(qint16(v->iVal)); break;
      case VT_I1: q = QVariant::fromValue(qint16(v->cVal)); break;
      case VT_I4:
      case VT_INT:
      case VT_ERROR: q = QVariant::fromValue(qint32(v->lVal)); break;
      case VT_UI1: q = QVariant::fromValue(uchar(v->bVal)); break;
      case VT_UI2: q = QVariant::fromValue(quint16(v->uiVal)); break;
      case VT_UI4:
      case VT_UINT: q = QVariant::fromValue(quint32(v->ulVal)); break;
      case VT_I8: q = QVariant::fromValue(qlonglong(v->llVal)); break;
      case VT_CY: q = QVariant::fromValue(qlonglong(v->cyVal.int64)); break;
      case VT_UI8: q = QVariant::fromValue(qulonglong(v->ullVal)); break;
      case VT_R4: q = QVariant::fromValue(double(v->fltVal)); break;
      case VT_R8:
      case VT_DATE: q = QVariant::fromValue(v->dblVal); break;
      case VT_BOOL: q = QVariant::fromValue(v->boolVal != VARIANT_FALSE); break;
      case VT_BSTR: q = QVariant::fromValue(qstr(v->bstrVal)); break;
      case VT_DISPATCH:
      case VT_UNKNOWN: {
        QDBusObjectPath path("/");
        if (v->punkVal)
          if (HRESULT hr = side.put(v->punkVal, path); FAILED(hr)) return hr;
        q = QVariant::fromValue(path);
        break;
      }
      default:
        return DISP_E_BADVARTYPE;
    }
  }
  out.value = QDBusVariant(q);
  return S_OK;
}

// An argument passed by reference: VT_BYREF|t with the value t travels as, VT_BYREF|VT_VARIANT
// with the referenced VARIANT as (qv). Its value after the call comes back in the reply.
HRESULT by_ref_to_wire(const VARIANT& given, WireVariant& out, ObjectSide& side) {
  const VARTYPE base = given.vt & ~VT_BYREF;
  if (!given.byref) return E_INVALIDARG;
  if (base == VT_VARIANT) {
    WireVariant inner;
    if (HRESULT hr = to_wire(*given.pvarVal, inner, side); FAILED(hr)) return hr;
    out.vt = given.vt;
    out.value = QDBusVariant(QVariant::fromValue(inner));
    return S_OK;
  }
  if (HRESULT hr = to_wire(given, out, side); FAILED(hr)) return hr;
  out.vt |= VT_BYREF;
  return S_OK;
}

// Reads the wire value into out; false with why for anything malformed.
bool from_wire(const WireVariant& w, VARIANT& out, ObjectSide& side, QString& why);

// Moves value (of the reference's own type, or any type for VT_BYREF|VT_VARIANT) into what the
// reference points to, freeing what it held; value is left empty.
HRESULT store_through(VARIANT& ref, VARIANT& value) {
  const VARTYPE base = ref.vt & ~VT_BYREF;
  if (!ref.byref) return E_INVALIDARG;
  if (base == VT_VARIANT) {
    VariantClear(ref.pvarVal);
    *ref.pvarVal = value;
    value.vt = VT_EMPTY;
    return S_OK;
  }
  const size_t size = value_size(base);
  if (!size) return DISP_E_BADVARTYPE;
  if (value.vt != base && FAILED(VariantChangeType(&value, &value, 0, base))) return DISP_E_TYPEMISMATCH;
  VARIANT old;
  VariantInit(&old);
  old.llVal = 0;
  std::memcpy(&old.llVal, ref.byref, size);
  old.vt = base;
  VariantClear(&old);
  std::memcpy(ref.byref, &value.llVal, size);
  value.vt = VT_EMPTY;
  return S_OK;
}

template <class T>
bool take(const QVariant& q, T& out) {
  if (q.metaType() != QMetaType::fromType<T>()) return false;
  out = q.value<T>();
  return true;
}

bool get_element(const QDBusArgument& a, VARTYPE vt, void* p, ObjectSide& side, QString& why) {
  switch (vt) {
    case VT_I2: { qint16 x; a >> x; *static_cast<SHORT*>(p) = x; return true; }
    case VT_I1: { qint16 x; a >> x; *static_cast<CHAR*>(p) = static_cast<CHAR>(x); return true; }
    case VT_I4:
    case VT_INT:
    case VT_ERROR: { qint32 x; a >> x; *static_cast<LONG*>(p) = x; return true; }
    case VT_UI1: { uchar x; a >> x; *static_cast<BYTE*>(p) = x; return true; }
    case VT_UI2: { quint16 x; a >> x; *static_cast<USHORT*>(p) = x; return true; }
    case VT_UI4:
    case VT_UINT: { quint32 x; a >> x; *static_cast<ULONG*>(p) = x; return true; }
    case VT_I8: { qlonglong x; a >> x; *static_cast<LONGLONG*>(p) = x; return true; }
    case VT_CY: { qlonglong x; a >> x; static_cast<CY*>(p)->int64 = x; return true; }
    case VT_UI8: { qulonglong x; a >> x; *static_cast<ULONGLONG*>(p) = x; return true; }
    case VT_R4: { double x; a >> x; *static_cast<FLOAT*>(p) = static_cast<FLOAT>(x); return true; }
    case VT_R8:
    case VT_DATE: { double x; a >> x; *static_cast<double*>(p) = x; return true; }
    case VT_BOOL: { bool x; a >> x; *static_cast<VARIANT_BOOL*>(p) = x ? VARIANT_TRUE : VARIANT_FALSE; return true; }
    case VT_BSTR: { QString x; a >> x; *static_cast<BSTR*>(p) = bstr(x); return true; }
    case VT_VARIANT: {
      WireVariant w;
      a >> w;
      return from_wire(w, *static_cast<VARIANT*>(p), side, why);
    }
    default:
      why = "unsupported array element type";
      return false;
  }
}

bool array_from_wire(const QVariant& q, VARTYPE vt, VARIANT& out, ObjectSide& side, QString& why) {
  const char* sig = scalar_signature(vt);
  if (!sig || vt == VT_DISPATCH || vt == VT_UNKNOWN) {
    why = "unsupported array element type";
    return false;
  }
  if (q.metaType() != QMetaType::fromType<QDBusArgument>()) {
    why = "an array's value is not (ai a<elements>)";
    return false;
  }
  const QDBusArgument a = q.value<QDBusArgument>();
  const QString signature = a.currentSignature();
  const bool as_bytes = signature == "(aiay)" && vt == VT_UI1;
  if (!as_bytes && signature != QString("(aia") + sig + ")") {
    why = "an array's value is " + signature + ", not (aia" + sig + ")";
    return false;
  }
  a.beginStructure();
  QList<qint32> bounds;
  a >> bounds;
  if (bounds.isEmpty() || bounds.size() % 2 || bounds.size() > 2 * 64) {
    why = "an array's bounds are not pairs of lower bound and count";
    return false;
  }
  std::vector<SAFEARRAYBOUND> sab;
  int64_t total = 1;
  for (qsizetype i = 0; i < bounds.size(); i += 2) {
    if (!wire::take_bound(bounds[i], bounds[i + 1], total, why)) return false;
    sab.push_back({static_cast<ULONG>(bounds[i + 1]), bounds[i]});
  }
  SAFEARRAY* psa = SafeArrayCreate(vt, static_cast<UINT>(sab.size()), sab.data());
  if (!psa) {
    why = "the array cannot be allocated";
    return false;
  }
  void* data = nullptr;
  SafeArrayAccessData(psa, &data);
  auto* bytes = static_cast<unsigned char*>(data);
  if (as_bytes) {
    QByteArray given;
    a >> given;
    a.endStructure();
    const bool fits = given.size() == total * qint64(psa->cbElements);
    if (fits && total) std::memcpy(bytes, given.constData(), size_t(given.size()));
    SafeArrayUnaccessData(psa);
    if (!fits) {
      why = "an array's bytes do not fill its bounds";
      SafeArrayDestroy(psa);
      return false;
    }
    out.vt = VT_ARRAY | vt;
    out.parray = psa;
    return true;
  }
  qint64 n = 0;
  bool ok = true;
  a.beginArray();
  while (ok && !a.atEnd()) {
    if (n == total) {
      ok = false;
      why = "an array holds more elements than its bounds say";
      break;
    }
    ok = get_element(a, vt, bytes + n * psa->cbElements, side, why);
    ++n;
  }
  a.endArray();
  a.endStructure();
  SafeArrayUnaccessData(psa);
  if (ok && n != total) {
    ok = false;
    why = "an array holds fewer elements than its bounds say";
  }
  if (!ok) {
    SafeArrayDestroy(psa);
    return false;
  }
  out.vt = VT_ARRAY | vt;
  out.parray = psa;
  return true;
}

bool from_wire(const WireVariant& w, VARIANT& out, ObjectSide& side, QString& why) {
  VariantClear(&out);
  const QVariant q = w.value.variant();
  const VARTYPE vt = w.vt;
  if (vt & VT_ARRAY) {
    if (vt & ~(VT_ARRAY | VT_TYPEMASK)) {
      why = "unsupported VARTYPE " + QString::number(vt);
      return false;
    }
    return array_from_wire(q, vt & VT_TYPEMASK, out, side, why);
  }
  bool ok = false;
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL: ok = true; break;
    case VT_I2: { qint16 x; ok = take(q, x); v.iVal = x; break; }
    case VT_I1: { qint16 x; ok = take(q, x) && x >= -128 && x <= 127; v.cVal = static_cast<CHAR>(x); break; }
    case VT_I4:
    case VT_INT:
    case VT_ERROR: { qint32 x; ok = take(q, x); v.lVal = x; break; }
    case VT_UI1: { uchar x; ok = take(q, x); v.bVal = x; break; }
    case VT_UI2: { quint16 x; ok = take(q, x); v.uiVal = x; break; }
    case VT_UI4:
    case VT_UINT: { quint32 x; ok = take(q, x); v.ulVal = x; break; }
    case VT_I8: { qlonglong x; ok = take(q, x); v.llVal = x; break; }
    case VT_CY: { qlonglong x; ok = take(q, x); v.cyVal.int64 = x; break; }
    case VT_UI8: { qulonglong x; ok = take(q, x); v.ullVal = x; break; }
    case VT_R4: { double x; ok = take(q, x); v.fltVal = static_cast<FLOAT>(x); break; }
    case VT_R8:
    case VT_DATE: { double x; ok = take(q, x); v.dblVal = x; break; }
    case VT_BOOL: { bool x; ok = take(q, x); v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; break; }
    case VT_BSTR: {
      QString x;
      ok = take(q, x);
      if (ok) v.bstrVal = bstr(x);
      break;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      QDBusObjectPath path;
      if (!take(q, path)) break;
      v.pdispVal = nullptr;
      if (path.path() != "/") {
        IDispatch* d = nullptr;
        if (FAILED(side.get(path, &d, why))) return false;
        v.pdispVal = d;  // an IDispatch is an IUnknown, so it serves VT_UNKNOWN too
      }
      ok = true;
      break;
    }
    default:
      why = "unsupported VARTYPE " + QString::number(vt);
      return false;
  }
  if (!ok) {
    if (why.isEmpty())
      why = QString("a value of D-Bus type ") + q.typeName() + " does not carry VARTYPE " + QString::number(vt);
    return false;
  }
  out = v;
  return true;
}

// ---- threads: the runtime's bus thread and the threads that serve objects ----

// Calls from other processes are taken off the bus by Qt's D-Bus thread, where the runtime runs
// no COM code: it queues each call for the thread that serves the object (the thread that
// registered its class object or handed it out). That thread runs its queue from its Qt event
// loop, while it waits in an outgoing call of its own, or in PumpIncomingCalls. So no thread
// waiting for a reply can hold up the calls of another, and a call back into a thread that is
// waiting in a call reaches it.
struct Apartment {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  QThread* thread = nullptr;
  QObject* notifier = nullptr;  // lives in the apartment's thread: a Qt loop there drains through it
  bool drain_posted = false;
  // A thread waiting on a private channel (see channel_call) waits on its socket and on this.
  std::atomic<int> wake_fd{-1};
  std::atomic<int> fd_waiters{0};
};

thread_local std::shared_ptr<Apartment> t_apartment;

std::shared_ptr<Apartment> this_apartment() {
  if (!t_apartment) {
    auto a = std::make_shared<Apartment>();
    a->thread = QThread::currentThread();
    a->notifier = new QObject;  // kept for the process: drains queued for it may still come
    t_apartment = a;
  }
  return t_apartment;
}

int drain(const std::shared_ptr<Apartment>& a);

// Has the apartment's Qt event loop (if its thread has one) drain its queue soon. Called with
// a->lock held.
void schedule_drain_locked(const std::shared_ptr<Apartment>& a) {
  if (a->drain_posted || !QAbstractEventDispatcher::instance(a->thread)) return;
  a->drain_posted = true;
  QMetaObject::invokeMethod(
      a->notifier,
      [w = std::weak_ptr<Apartment>(a)] {
        if (auto a = w.lock()) {
          {
            std::lock_guard g(a->lock);
            a->drain_posted = false;
          }
          drain(a);
        }
      },
      Qt::QueuedConnection);
}

// Runs the first call queued for a, if any, with l (a->lock) let go meanwhile. A call may run an
// event loop of its own (or wait in a call): what is still queued then gets a drain of its own there.
bool run_one_queued(const std::shared_ptr<Apartment>& a, std::unique_lock<std::mutex>& l) {
  if (a->jobs.empty()) return false;
  std::function<void()> job = std::move(a->jobs.front());
  a->jobs.pop_front();
  if (!a->jobs.empty()) schedule_drain_locked(a);
  l.unlock();
  job();
  l.lock();
  return true;
}

// Runs what is queued for a; returns how many calls ran.
int drain(const std::shared_ptr<Apartment>& a) {
  int ran = 0;
  std::unique_lock l(a->lock);
  while (run_one_queued(a, l)) ++ran;
  return ran;
}

void post(const std::shared_ptr<Apartment>& a, std::function<void()> job) {
  {
    std::lock_guard g(a->lock);
    a->jobs.push_back(std::move(job));
    // A thread with a Qt event loop runs its calls from it; others when they wait or pump.
    schedule_drain_locked(a);
  }
  a->wake.notify_all();
  if (a->fd_waiters.load() > 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(a->wake_fd.load(), &one, sizeof one);
  }
}

// Qt's own D-Bus thread reads every connection of the process and runs what lives in it without
// any event loop of ours, even in a program without a QCoreApplication. The bridge, the watch of
// callers leaving and the waits for replies live there; they only queue work and return.
QObject* bus_anchor() {
  static QObject* anchor = [] {
    auto* a = new QObject;
    QDBusConnection c("");
    if (SUCCEEDED(session_bus(c))) a->moveToThread(c.interface()->thread());
    return a;
  }();
  return anchor;
}

// Sends m and waits for its reply, running the calls queued for this thread meanwhile.
QDBusMessage call_serving(QDBusConnection& c, const QDBusMessage& m, const std::shared_ptr<Apartment>& a) {
  QDBusPendingCall pending = c.asyncCall(m, kCallTimeoutMs);
  auto done = std::make_shared<bool>(false);
  QObject* anchor = bus_anchor();
  QMetaObject::invokeMethod(
      anchor,
      [pending, a, done, anchor] {
        auto* watcher = new QDBusPendingCallWatcher(pending);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, a, done, anchor] {
          {
            std::lock_guard g(a->lock);
            *done = true;
          }
          a->wake.notify_all();
          QMetaObject::invokeMethod(anchor, [watcher] { delete watcher; }, Qt::QueuedConnection);
        });
      },
      Qt::QueuedConnection);
  std::unique_lock l(a->lock);
  for (;;) {
    if (run_one_queued(a, l)) continue;
    if (*done) break;
    a->wake.wait(l);
  }
  l.unlock();
  return pending.reply();
}

// ---- private channels: calls to a server's objects without the bus in between ----

// A call through the bus daemon, with Qt's hand-offs to and from its D-Bus thread in both
// processes, costs far more than the call itself. So a server also listens on a unix socket of
// its own, taking only peers of its own user, for the frames of wire_frames.h: the calling thread
// writes its call and waits on the socket itself, and the server's reader thread hands the call
// straight to the thread serving the object, which writes the answer back. A client asks over the
// bus where the channel is, with a token (OpenPeer), and shows the token first on its connection
// (Hello), so the server serves it as that bus caller. Each calling thread has its own
// connection, so it reads only its own answers.

constexpr char kChannelScheme[] = "vlr-frames:abstract=";
// A peer that stops reading does not hold up the thread answering it for longer than this.
constexpr int kChannelWriteMs = 30000;

// Writes all of data; false when the peer is gone or did not take it in time.
bool write_all(int fd, const char* data, size_t size, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (size) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data += n;
      size -= size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, int(left)) < 0 && errno != EINTR) return false;
  }
  return true;
}

// Reads what fd has into in and moves each whole frame (with its length) to frames; false when
// the peer is gone or sent what is no frame of at most max bytes.
bool read_frames(int fd, QByteArray& in, std::deque<QByteArray>& frames, uint32_t max) {
  constexpr qsizetype kChunk = 1 << 16;
  bool gone = false;
  for (;;) {
    const qsizetype had = in.size();
    qsizetype want = kChunk;
    if (had >= 4) {  // a frame whose length is known is read in one go
      uint32_t len = 0;
      std::memcpy(&len, in.constData(), 4);
      if (len <= max && qsizetype(len) + 4 > had) want = std::max(kChunk, qsizetype(len) + 4 - had);
    }
    in.resize(had + want);
    const ssize_t n = recv(fd, in.data() + had, size_t(want), MSG_DONTWAIT);
    in.resize(had + std::max<ssize_t>(n, 0));
    if (n > 0 && n < want) break;
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    gone = true;
    break;
  }
  qsizetype at = 0;
  while (in.size() - at >= 4) {
    uint32_t len = 0;
    std::memcpy(&len, in.constData() + at, 4);
    if (len < 5 || len > max) return false;
    if (in.size() - at - 4 < qsizetype(len)) break;
    if (at == 0 && in.size() == qsizetype(len) + 4) {
      frames.push_back(std::move(in));  // the common case: one whole frame, not copied
      in = QByteArray();
      return !gone;
    }
    frames.push_back(in.mid(at, qsizetype(len) + 4));
    at += 4 + qsizetype(len);
  }
  if (at) in.remove(0, at);
  return !gone;
}

struct Link;
HRESULT channel_call(Link& link, const QByteArray& frame, QByteArray& answer, int timeout_ms, bool serving);

// A calling thread's connection to one server's channel.
struct Link {
  ~Link() {
    if (fd >= 0) close(fd);
  }
  int fd = -1;
  uint32_t next_serial = 1;
  QByteArray in;
  std::map<uint32_t, QByteArray> answered;  // answers read while waiting for another (nested calls)
};
// The server's unique name -> this thread's connection to it (null: it offers no channel).
thread_local std::map<QString, std::shared_ptr<Link>> t_links;

// Connects this thread to service's channel; null when it offers none or it cannot be reached.
std::shared_ptr<Link> open_link(const QString& service) {
  QDBusConnection bus("");
  if (FAILED(session_bus(bus))) return nullptr;
  QDBusMessage ask = QDBusMessage::createMethodCall(service, kRootPath, kPeerInterface, "OpenPeer");
  ask.setAutoStartService(false);
  const QDBusMessage offer = bus.call(ask, QDBus::Block, kPeerTimeoutMs);
  if (offer.type() != QDBusMessage::ReplyMessage || offer.signature() != "ss") return nullptr;
  const QString address = offer.arguments()[0].toString(), token = offer.arguments()[1].toString();
  if (!address.startsWith(kChannelScheme)) return nullptr;
  const QByteArray name = address.mid(qsizetype(std::strlen(kChannelScheme))).toLatin1();
  sockaddr_un addr{};
  if (name.isEmpty() || size_t(name.size()) + 1 > sizeof addr.sun_path) return nullptr;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.constData(), size_t(name.size()));
  auto link = std::make_shared<Link>();
  link->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (link->fd < 0 ||
      connect(link->fd, reinterpret_cast<const sockaddr*>(&addr),
              socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()))) != 0)
    return nullptr;
  fcntl(link->fd, F_SETFL, fcntl(link->fd, F_GETFL) | O_NONBLOCK);
  wire::FrameWriter hello(wire::Kind::Hello, link->next_serial++);
  hello.str(token);
  QByteArray answer;
  if (FAILED(channel_call(*link, hello.done(), answer, kPeerTimeoutMs, false))) return nullptr;
  return link;
}

// This thread's connection to service's channel, made when first needed; null for none.
std::shared_ptr<Link> link_to(const QString& service) {
  auto it = t_links.find(service);
  if (it == t_links.end()) it = t_links.emplace(service, open_link(service)).first;
  return it->second;
}

// Sends a call frame on link and waits for its answer, running the calls queued for this thread
// meanwhile (serving: it may serve objects of its own). The answer's body is left in answer (a
// Reply); an Error answer becomes its HRESULT with the message as error information. A server
// gone, or no answer in time, is RPC_E_DISCONNECTED, and the link is done.
HRESULT channel_call(Link& link, const QByteArray& frame, QByteArray& answer, int timeout_ms, bool serving) {
  const uint32_t serial = wire::serial_of(frame);
  auto lost = [&] {
    if (link.fd >= 0) close(link.fd);
    link.fd = -1;
    return RPC_E_DISCONNECTED;
  };
  if (link.fd < 0 || !write_all(link.fd, frame.constData(), size_t(frame.size()), timeout_ms)) return lost();
  const std::shared_ptr<Apartment> a = serving ? t_apartment : nullptr;
  if (a) {
    if (a->wake_fd.load() < 0) a->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ++a->fd_waiters;
  }
  struct Done {
    Apartment* a;
    ~Done() {
      if (a) --a->fd_waiters;
    }
  } done{a.get()};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (auto it = link.answered.find(serial); it != link.answered.end()) {
      answer = std::move(it->second);
      link.answered.erase(it);
      break;
    }
    if (a) {
      std::unique_lock l(a->lock);
      if (run_one_queued(a, l)) continue;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || link.fd < 0) return lost();
    pollfd p[2] = {{link.fd, POLLIN, 0}, {a ? a->wake_fd.load() : -1, POLLIN, 0}};
    if (poll(p, a ? 2 : 1, int(left)) < 0 && errno != EINTR) return lost();
    if (a && (p[1].revents & POLLIN)) {
      uint64_t n = 0;
      [[maybe_unused]] const ssize_t got = read(p[1].fd, &n, sizeof n);
    }
    if (p[0].revents) {
      std::deque<QByteArray> frames;
      const bool alive = read_frames(link.fd, link.in, frames, wire::kMaxFrame);
      for (QByteArray& f : frames) {
        const uint32_t s = wire::serial_of(f);
        link.answered[s] = std::move(f);
      }
      if (!alive && !link.answered.count(serial)) return lost();
    }
  }
  if (wire::kind_of(answer) == wire::Kind::Reply) return S_OK;
  wire::FrameReader r = wire::body_of(answer);
  uint8_t fault = 0;
  QString why;
  if (wire::kind_of(answer) != wire::Kind::Error || !r.u8(fault) || !r.str(why)) return lost();
  if (wire::Fault(fault) == wire::Fault::UnknownObject) return RPC_E_DISCONNECTED;
  set_error("COM", why);
  return wire::Fault(fault) == wire::Fault::InvalidArgs ? E_INVALIDARG : E_FAIL;
}

// ---- the objects this process serves: class objects, objects handed out, event sinks ----

// Which paths name this process's own objects in a conversation: a server's objects are
// Object/<n>, the objects a client hands out (its event sinks) Client/<n>.
enum class Role { Server, Client };
const char* own_prefix(Role r) { return r == Role::Server ? kObjectPrefix : kClientPrefix; }
const char* peer_prefix(Role r) { return r == Role::Server ? kClientPrefix : kObjectPrefix; }

// The object number of a path under one of the two prefixes, with the role it is served in.
bool object_of_path(const QString& path, quint64& id, Role& role) {
  const char* prefix = nullptr;
  if (path.startsWith(kObjectPrefix)) {
    prefix = kObjectPrefix;
    role = Role::Server;
  } else if (path.startsWith(kClientPrefix)) {
    prefix = kClientPrefix;
    role = Role::Client;
  } else {
    return false;
  }
  bool ok = false;
  id = path.mid(int(std::strlen(prefix))).toULongLong(&ok);
  return ok;
}

struct ClassEntry {
  CLSID clsid;
  CComPtr<IClassFactory> factory;
  DWORD flags;
  bool published;
  std::shared_ptr<Apartment> home;
};

struct Exported {
  CComPtr<IUnknown> identity;
  CComPtr<IDispatch> dispatch;
  std::map<QString, ULONG> holders;  // the bus's unique name of each caller -> references it holds
  std::shared_ptr<Apartment> home;
};

// A client's sink connected to one of our objects' connection points through the bridge.
struct Advised {
  QString caller;
  quint64 object;
  IID iid;
  DWORD cookie;
};

class CBridgeObject;
class CClientWatch;

struct Server {
  std::recursive_mutex lock;
  std::map<DWORD, ClassEntry> classes;
  DWORD next_cookie = 1;
  std::map<quint64, Exported> objects;
  std::map<IUnknown*, quint64> by_identity;
  std::vector<Advised> advised;
  quint64 next_object = 1;
  CBridgeObject* bridge = nullptr;
  CClientWatch* watch = nullptr;
};
Server& server() {
  static Server* s = new Server;
  return *s;
}

// The server process's count (CoAddRefServerProcess) and who hears of its end.
std::atomic<ULONG> g_server_process_refs{0};
std::mutex g_released_lock;
std::function<void()> g_released_handler;

// Hears of callers leaving the bus, so their references do not keep objects alive.
class CClientWatch final : public QObject {
  Q_OBJECT
 public slots:
  void nameOwnerChanged(const QString& name, const QString& old_owner, const QString& new_owner);
};

HRESULT ensure_bridge();

// ---- proxies of another process's objects ----

// Proxies answer this private IID with themselves, so a proxy passed back to its own process
// travels as that process's path.
constexpr IID IID_VlrRemoteObject = make_guid("6B1F2C7A-3D55-4E0B-9A41-0C2E7D9F5A13");

// How this process sees a peer's objects and hands its own to it, in one role.
struct PeerObjects final : ObjectSide {
  PeerObjects(QString peer, Role role) : peer(std::move(peer)), role(role) {}
  QString peer;
  Role role;
  HRESULT put(IUnknown* object, QDBusObjectPath& path) override;
  HRESULT get(const QDBusObjectPath& path, IDispatch** object, QString& why) override;
};

HRESULT remote_call(QDBusMessage& m, QDBusMessage& reply);
void wait_for_releases();

class CDispatchProxy final : public IDispatch {
 public:
  CDispatchProxy(QString service, QString path, Role role)
      : service_(std::move(service)), path_(std::move(path)), role_(role) {
    Role at = Role::Server;
    quint64 id = 0;
    // A server's objects are called over its channel when it offers one.
    on_channel_ = role_ == Role::Client && object_of_path(path_, id, at) && at == Role::Server;
    object_id_ = id;
  }

  const QString& service() const { return service_; }
  const QString& path() const { return path_; }
  Role role() const { return role_; }
  // Takes a reference unless the proxy is already on its way out.
  bool try_add_ref() {
    ULONG n = refs_.load();
    while (n != 0)
      if (refs_.compare_exchange_weak(n, n + 1)) return true;
    return false;
  }
  // A connection point asks its sink for the point's own interface: the sink answers it.
  void answer_also(REFIID iid) {
    std::lock_guard g(iids_lock_);
    for (const IID& i : extra_iids_)
      if (i == iid) return;
    extra_iids_.push_back(iid);
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;

  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_INVALIDARG;
    *pctinfo = 0;  // type information does not cross the bus
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo) *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
  }

  HRESULT GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override {
    if (!rgszNames || !rgDispId || cNames == 0) return E_INVALIDARG;
    QStringList names;
    for (UINT i = 0; i < cNames; ++i) {
      if (!rgszNames[i]) return E_INVALIDARG;
      names << QString::fromStdU16String(rgszNames[i]);
    }
    if (std::shared_ptr<Link> link = channel()) {
      wire::FrameWriter w(wire::Kind::GetIDsOfNames, link->next_serial++);
      w.u64(object_id_);
      w.u32(lcid);
      w.u32(cNames);
      for (const QString& n : names) w.str(n);
      QByteArray answer;
      if (HRESULT hr = call_on(link, w.done(), answer); FAILED(hr)) return hr;
      wire::FrameReader r = wire::body_of(answer);
      int32_t hr = 0;
      uint32_t count = 0;
      if (!r.i32(hr) || !r.u32(count) || count != cNames || r.left() != size_t(count) * 4) return RPC_E_DISCONNECTED;
      for (UINT i = 0; i < cNames; ++i) r.i32(rgDispId[i]);
      return hr;
    }
    QDBusMessage m = QDBusMessage::createMethodCall(service_, path_, kDispatchInterface, "GetIDsOfNames");
    m << names << quint32(lcid);
    QDBusMessage reply;
    if (HRESULT hr = remote_call(m, reply); FAILED(hr)) return hr;
    if (reply.signature() != "iai") return RPC_E_DISCONNECTED;
    const QList<qint32> ids = qdbus_cast<QList<qint32>>(reply.arguments()[1]);
    for (UINT i = 0; i < cNames; ++i) rgDispId[i] = i < UINT(ids.size()) ? ids[i] : DISPID_UNKNOWN;
    return reply.arguments()[0].toInt();
  }

  HRESULT Invoke(DISPID dispIdMember, REFIID, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                 EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

 private:
  ~CDispatchProxy() = default;
  // This thread's link to the server's channel; null when the call goes over the bus.
  std::shared_ptr<Link> channel() const { return on_channel_ ? link_to(service_) : nullptr; }
  // A call on the channel; a link that is done is dropped, so the next call connects afresh.
  HRESULT call_on(const std::shared_ptr<Link>& link, const QByteArray& frame, QByteArray& answer) const {
    // Releases go over the bus: a call first waits for those on their way, as it would there.
    wait_for_releases();
    const HRESULT hr = channel_call(*link, frame, answer, kCallTimeoutMs, true);
    if (link->fd < 0)
      if (auto it = t_links.find(service_); it != t_links.end() && it->second == link) t_links.erase(it);
    return hr;
  }
  std::atomic<ULONG> refs_{1};
  QString service_, path_;
  Role role_;
  bool on_channel_ = false;
  uint64_t object_id_ = 0;
  std::mutex iids_lock_;
  std::vector<IID> extra_iids_;
};

// One proxy per peer object, so two references to one object compare equal as IUnknown.
std::mutex g_proxies_lock;
std::map<std::pair<QString, QString>, CDispatchProxy*> g_proxies;

// Releases sent and not answered yet. A program may end right after its last Release, before the
// message has left the process; the exit waits for their answers (briefly: a peer that does not
// answer has its references given back anyway when this process leaves the bus).
constexpr int kReleaseFlushMs = 2000;
struct UnansweredReleases {
  std::mutex lock;
  std::condition_variable answered;
  int count = 0;
  bool exit_waits = false;
};
UnansweredReleases& unanswered_releases() {
  static auto* u = new UnansweredReleases;  // used at exit
  return *u;
}
void wait_for_releases() {
  UnansweredReleases& u = unanswered_releases();
  std::unique_lock l(u.lock);
  u.answered.wait_for(l, std::chrono::milliseconds(kReleaseFlushMs), [&] { return u.count == 0; });
}

void send_release(const QString& service, const QString& path) {
  QDBusConnection c("");
  if (FAILED(session_bus(c))) return;
  QDBusMessage m = QDBusMessage::createMethodCall(service, path, kDispatchInterface, "Release");
  m.setAutoStartService(false);
  UnansweredReleases& u = unanswered_releases();
  {
    std::lock_guard g(u.lock);
    ++u.count;
    // Registered after the bus connection was made, so it runs while Qt's D-Bus thread still does.
    if (!std::exchange(u.exit_waits, true)) std::atexit(wait_for_releases);
  }
  // The answer is not waited for here: a gone peer has nothing to free.
  QDBusPendingCall pending = c.asyncCall(m, kReleaseFlushMs);
  QObject* anchor = bus_anchor();
  QMetaObject::invokeMethod(
      anchor,
      [pending, anchor] {
        auto* watcher = new QDBusPendingCallWatcher(pending);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, anchor] {
          UnansweredReleases& u = unanswered_releases();
          {
            std::lock_guard g(u.lock);
            --u.count;
          }
          u.answered.notify_all();
          QMetaObject::invokeMethod(anchor, [watcher] { delete watcher; }, Qt::QueuedConnection);
        });
      },
      Qt::QueuedConnection);
}

// The proxy of the peer's object at path, for a reference the peer has just counted for us.
CDispatchProxy* proxy_for(const QString& service, const QString& path, Role role) {
  {
    std::lock_guard g(g_proxies_lock);
    auto it = g_proxies.find({service, path});
    if (it != g_proxies.end() && it->second->try_add_ref()) {
      // The proxy holds one reference of the peer's; the one just counted goes back.
      send_release(service, path);
      return it->second;
    }
    auto* p = new CDispatchProxy(service, path, role);
    g_proxies[{service, path}] = p;
    return p;
  }
}

ULONG CDispatchProxy::Release() {
  const ULONG left = --refs_;
  if (left == 0) {
    {
      std::lock_guard g(g_proxies_lock);
      auto it = g_proxies.find({service_, path_});
      if (it != g_proxies.end() && it->second == this) g_proxies.erase(it);
    }
    send_release(service_, path_);
    delete this;
  }
  return left;
}

// The IUnknown of this side's small helper objects: one interface I (with IUnknown), a count
// of references, and the object deleted with its last one.
template <class I, const IID* piid>
class CUnknownOf : public I {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == *piid) {
      *ppv = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~CUnknownOf() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// The proxies' enumerators: over what the server listed when the enumeration was asked for.
template <class Base, const IID* piid, class T, class Copy>
class CListEnum final : public CUnknownOf<Base, piid> {
 public:
  explicit CListEnum(EnumCursor<T, Copy> cursor) : cursor_(std::move(cursor)) {}
  HRESULT Next(ULONG celt, T* rgelt, ULONG* pceltFetched) override {
    std::lock_guard g(lock_);
    return cursor_.next(celt, rgelt, pceltFetched);
  }
  HRESULT Skip(ULONG celt) override {
    std::lock_guard g(lock_);
    return cursor_.skip(celt);
  }
  HRESULT Reset() override {
    std::lock_guard g(lock_);
    cursor_.reset();
    return S_OK;
  }
  HRESULT Clone(Base** ppEnum) override {
    if (!ppEnum) return E_POINTER;
    std::lock_guard g(lock_);
    *ppEnum = new CListEnum(cursor_);
    return S_OK;
  }

  // An enumerator over copies of items (the caller keeps its own references).
  static HRESULT make(const std::vector<T>& items, Base** ppEnum) {
    EnumCursor<T, Copy> cursor;
    if (HRESULT hr = cursor.init(items.data(), items.data() + items.size()); FAILED(hr)) return hr;
    *ppEnum = new CListEnum(std::move(cursor));
    return S_OK;
  }

 private:
  ~CListEnum() override = default;
  std::mutex lock_;
  EnumCursor<T, Copy> cursor_;
};
using CConnectionsEnum = CListEnum<IEnumConnections, &IID_IEnumConnections, CONNECTDATA, _Copy<CONNECTDATA>>;
using CPointsEnum =
    CListEnum<IEnumConnectionPoints, &IID_IEnumConnectionPoints, IConnectionPoint*, _CopyInterface<IConnectionPoint>>;

// A server object's connection points, reached through its proxy: FindConnectionPoint,
// Advise, Unadvise and the enumerations go to the server's bridge, which connects a proxy of the
// client's sink.
class CPointsProxy;

class CPointProxy final : public CUnknownOf<IConnectionPoint, &IID_IConnectionPoint> {
 public:
  CPointProxy(CDispatchProxy* owner, IConnectionPointContainer* container, REFIID iid)
      : owner_holder_(owner), owner_(owner), container_(container), iid_(iid) {}
  HRESULT GetConnectionInterface(IID* pIID) override {
    if (!pIID) return E_POINTER;
    *pIID = iid_;
    return S_OK;
  }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override {
    if (!ppCPC) return E_POINTER;
    *ppCPC = container_;
    container_->AddRef();
    return S_OK;
  }
  HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override {
    if (!pdwCookie) return E_POINTER;
    *pdwCookie = 0;
    if (!pUnkSink) return E_POINTER;
    PeerObjects side(owner_->service(), Role::Client);
    VARIANT sink;
    VariantInit(&sink);
    sink.vt = VT_UNKNOWN;
    sink.punkVal = pUnkSink;
    WireVariant w;
    if (FAILED(to_wire(sink, w, side))) return CONNECT_E_CANNOTCONNECT;  // a sink must answer IDispatch
    QDBusMessage m = QDBusMessage::createMethodCall(owner_->service(), owner_->path(), kDispatchInterface, "Advise");
    m << iid_text() << QVariant::fromValue(w);
    QDBusMessage reply;
    if (HRESULT hr = remote_call(m, reply); FAILED(hr)) return hr;
    if (reply.signature() != "iu") return RPC_E_DISCONNECTED;
    *pdwCookie = reply.arguments()[1].toUInt();
    return reply.arguments()[0].toInt();
  }
  HRESULT Unadvise(DWORD dwCookie) override {
    QDBusMessage m =
        QDBusMessage::createMethodCall(owner_->service(), owner_->path(), kDispatchInterface, "Unadvise");
    m << iid_text() << quint32(dwCookie);
    QDBusMessage reply;
    if (HRESULT hr = remote_call(m, reply); FAILED(hr)) return hr;
    if (reply.signature() != "i") return RPC_E_DISCONNECTED;
    return reply.arguments()[0].toInt();
  }
  // The connections this process made on the point: the server lists each sink by the path this
  // process gave it, which names the sink object here.
  HRESULT EnumConnections(IEnumConnections** ppEnum) override {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    QDBusMessage m =
        QDBusMessage::createMethodCall(owner_->service(), owner_->path(), kDispatchInterface, "EnumConnections");
    m << iid_text();
    QDBusMessage reply;
    if (HRESULT hr = remote_call(m, reply); FAILED(hr)) return hr;
    if (reply.signature() != "ia(ou)") return RPC_E_DISCONNECTED;
    if (HRESULT hr = reply.arguments()[0].toInt(); FAILED(hr)) return hr;
    PeerObjects side(owner_->service(), Role::Client);
    std::vector<CComPtr<IUnknown>> sinks;
    std::vector<CONNECTDATA> data;
    for (const WireConnection& c : qdbus_cast<QList<WireConnection>>(reply.arguments()[1])) {
      // Anything else is not a sink of this process's.
      if (!c.sink.path().startsWith(kClientPrefix)) continue;
      CComPtr<IDispatch> sink;
      QString why;
      if (FAILED(side.get(c.sink, &sink, why))) continue;
      CComPtr<IUnknown> identity;
      if (FAILED(sink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) continue;
      data.push_back(CONNECTDATA{identity.get(), c.cookie});
      sinks.push_back(std::move(identity));
    }
    return CConnectionsEnum::make(data, ppEnum);
  }

 private:
  ~CPointProxy() override = default;
  QString iid_text() const { return QString::fromStdU16String(guid_key(iid_)); }
  CComPtr<IDispatch> owner_holder_;  // keeps the proxy owner_ points to
  CDispatchProxy* owner_;
  CComPtr<IConnectionPointContainer> container_;
  IID iid_;
};

class CPointsProxy final : public CUnknownOf<IConnectionPointContainer, &IID_IConnectionPointContainer> {
 public:
  explicit CPointsProxy(CDispatchProxy* owner) : owner_(owner) { owner_->AddRef(); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IConnectionPointContainer) {
      *ppv = static_cast<IConnectionPointContainer*>(this);
      AddRef();
      return S_OK;
    }
    return owner_->QueryInterface(riid, ppv);  // the object's own identity
  }
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override {
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    QDBusMessage m =
        QDBusMessage::createMethodCall(owner_->service(), owner_->path(), kDispatchInterface, "EnumConnectionPoints");
    QDBusMessage reply;
    if (HRESULT hr = remote_call(m, reply); FAILED(hr)) return hr;
    if (reply.signature() != "ias") return RPC_E_DISCONNECTED;
    if (HRESULT hr = reply.arguments()[0].toInt(); FAILED(hr)) return hr;
    std::vector<CComPtr<IConnectionPoint>> points;
    std::vector<IConnectionPoint*> items;
    for (const QString& text : reply.arguments()[1].toStringList()) {
      IID iid{};
      if (FAILED(IIDFromString(text.toStdU16String().c_str(), &iid))) return RPC_E_DISCONNECTED;
      points.emplace_back().Attach(new CPointProxy(owner_, this, iid));
      items.push_back(points.back().get());
    }
    return CPointsEnum::make(items, ppEnum);
  }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
    if (!ppCP) return E_POINTER;
    *ppCP = nullptr;
    QDBusMessage m =
        QDBusMessage::createMethodCall(owner_->service(), owner_->path(), kDispatchInterface, "FindConnectionPoint");
    m << QString::fromStdU16String(guid_key(riid));
    QDBusMessage reply;
    if (HRESULT hr = remote_call(m, reply); FAILED(hr)) return hr;
    if (reply.signature() != "i") return RPC_E_DISCONNECTED;
    if (HRESULT hr = reply.arguments()[0].toInt(); FAILED(hr)) return hr;
    *ppCP = new CPointProxy(owner_, this, riid);
    return S_OK;
  }

 private:
  ~CPointsProxy() override { owner_->Release(); }
  CDispatchProxy* owner_;
};

HRESULT CDispatchProxy::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_VlrRemoteObject) {
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  if (riid == IID_IConnectionPointContainer && role_ == Role::Client) {
    // Whether the server's object has connection points is asked when one is looked for.
    *ppv = static_cast<IConnectionPointContainer*>(new CPointsProxy(this));
    return S_OK;
  }
  std::lock_guard g(iids_lock_);
  for (const IID& i : extra_iids_)
    if (i == riid) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
  return E_NOINTERFACE;
}

// What a call's answer tells its caller, whichever way it came.
struct InvokeAnswer {
  HRESULT hr = S_OK;
  CComVariant result;
  UINT arg_err = 0;
  WireExcepInfo ex;
  WireErrorInfo err;
  std::vector<CComVariant> refs;  // the by-reference arguments after the call, in argument order
};

// Reads an Invoke's answer from the server's channel: false for an answer that is not one.
bool read_invoke_answer(const QByteArray& answer, PeerObjects& side, InvokeAnswer& out) {
  wire::FrameReader r = wire::body_of(answer);
  QString why;
  int32_t hr = 0;
  uint32_t count = 0;
  if (!r.i32(hr) || !wire::get_variant(r, out.result, side, why) || !r.u32(out.arg_err) || !r.u16(out.ex.code) ||
      !r.str(out.ex.source) || !r.str(out.ex.description) || !r.str(out.ex.help_file) ||
      !r.u32(out.ex.help_context) || !r.i32(out.ex.scode) || !r.str(out.err.source) || !r.str(out.err.description) ||
      !r.str(out.err.help_file) || !r.u32(out.err.help_context) || !r.u32(count) || count > r.left() / 2)
    return false;
  out.hr = hr;
  out.refs.resize(count);
  for (CComVariant& v : out.refs)
    if (!wire::get_variant(r, v, side, why)) return false;
  return r.left() == 0;
}

HRESULT CDispatchProxy::Invoke(DISPID dispIdMember, REFIID, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                               VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  if (!pDispParams || (pDispParams->cArgs && !pDispParams->rgvarg) ||
      pDispParams->cNamedArgs > pDispParams->cArgs || (pDispParams->cNamedArgs && !pDispParams->rgdispidNamedArgs))
    return E_INVALIDARG;
  PeerObjects side(service_, role_);
  InvokeAnswer got;
  if (std::shared_ptr<Link> link = channel()) {
    wire::FrameWriter w(wire::Kind::Invoke, link->next_serial++);
    w.u64(object_id_);
    w.i32(dispIdMember);
    w.u32(lcid);
    w.u16(wFlags);
    w.u32(pDispParams->cArgs);
    for (UINT i = 0; i < pDispParams->cArgs; ++i)
      if (HRESULT hr = wire::put_argument(w, pDispParams->rgvarg[i], side); FAILED(hr)) {
        if (puArgErr) *puArgErr = i;
        return hr;
      }
    w.u32(pDispParams->cNamedArgs);
    for (UINT i = 0; i < pDispParams->cNamedArgs; ++i) w.i32(pDispParams->rgdispidNamedArgs[i]);
    QByteArray answer;
    if (HRESULT hr = call_on(link, w.done(), answer); FAILED(hr)) return hr;
    if (!read_invoke_answer(answer, side, got)) return RPC_E_DISCONNECTED;
  } else {
    QList<WireVariant> args;
    args.reserve(pDispParams->cArgs);
    for (UINT i = 0; i < pDispParams->cArgs; ++i) {
      WireVariant w;
      const VARIANT& arg = pDispParams->rgvarg[i];
      if (HRESULT hr = (arg.vt & VT_BYREF) ? by_ref_to_wire(arg, w, side) : to_wire(arg, w, side); FAILED(hr)) {
        if (puArgErr) *puArgErr = i;
        return hr;
      }
      args << w;
    }
    QList<qint32> named(pDispParams->rgdispidNamedArgs, pDispParams->rgdispidNamedArgs + pDispParams->cNamedArgs);
    QDBusMessage m = QDBusMessage::createMethodCall(service_, path_, kDispatchInterface, "Invoke");
    m << qint32(dispIdMember) << quint32(lcid) << QVariant::fromValue(quint16(wFlags)) << QVariant::fromValue(args)
      << QVariant::fromValue(named);
    QDBusMessage reply;
    if (HRESULT hr = remote_call(m, reply); FAILED(hr)) return hr;
    if (reply.signature() != "i(qv)u(qsssui)(sssu)a(qv)") return RPC_E_DISCONNECTED;
    const QVariantList out = reply.arguments();
    got.hr = out[0].toInt();
    QString why;
    // The result is taken even when the caller has no place for it: an object in it was counted for us.
    if (SUCCEEDED(got.hr) && !from_wire(qdbus_cast<WireVariant>(out[1]), got.result, side, why)) return RPC_E_DISCONNECTED;
    got.arg_err = out[2].toUInt();
    got.ex = qdbus_cast<WireExcepInfo>(out[3]);
    got.err = qdbus_cast<WireErrorInfo>(out[4]);
    for (const WireVariant& w : qdbus_cast<QList<WireVariant>>(out[5]))
      if (!from_wire(w, got.refs.emplace_back(), side, why)) return RPC_E_DISCONNECTED;
  }

  HRESULT hr = got.hr;
  // The by-reference arguments are written back as the call left them.
  size_t next = 0;
  for (UINT i = 0; i < pDispParams->cArgs; ++i) {
    VARIANT& arg = pDispParams->rgvarg[i];
    if (!(arg.vt & VT_BYREF)) continue;
    if (next >= got.refs.size()) return RPC_E_DISCONNECTED;
    if (HRESULT stored = store_through(arg, got.refs[next++]); FAILED(stored) && SUCCEEDED(hr)) {
      if (puArgErr) *puArgErr = i;
      hr = stored;
    }
  }
  if (SUCCEEDED(hr) && pVarResult) {
    VariantClear(pVarResult);
    *pVarResult = got.result;
    got.result.vt = VT_EMPTY;  // handed over whole
  }
  if (puArgErr && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND)) *puArgErr = got.arg_err;
  if (hr == DISP_E_EXCEPTION && pExcepInfo) {
    *pExcepInfo = EXCEPINFO{};
    pExcepInfo->wCode = got.ex.code;
    pExcepInfo->bstrSource = bstr(got.ex.source);
    pExcepInfo->bstrDescription = bstr(got.ex.description);
    pExcepInfo->bstrHelpFile = got.ex.help_file.isEmpty() ? nullptr : bstr(got.ex.help_file);
    pExcepInfo->dwHelpContext = got.ex.help_context;
    pExcepInfo->scode = got.ex.scode;
  }
  if (FAILED(hr) && (!got.err.source.isEmpty() || !got.err.description.isEmpty())) {
    CComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
      std::u16string s16 = got.err.source.toStdU16String(), d16 = got.err.description.toStdU16String(),
                     h16 = got.err.help_file.toStdU16String();
      create->SetSource(s16.data());
      create->SetDescription(d16.data());
      create->SetHelpFile(h16.data());
      create->SetHelpContext(got.err.help_context);
      CComPtr<IErrorInfo> info;
      if (SUCCEEDED(create->QueryInterface(&info))) SetErrorInfo(0, info);
    }
  }
  return hr;
}

// Sends m and waits for the answer; a peer that is gone answers RPC_E_DISCONNECTED. A thread that
// serves objects of its own runs the calls made to them while it waits.
HRESULT remote_call(QDBusMessage& m, QDBusMessage& reply) {
  QDBusConnection bus("");
  if (HRESULT hr = session_bus(bus); FAILED(hr)) return hr;
  m.setAutoStartService(false);
  if (t_apartment)
    reply = call_serving(bus, m, t_apartment);
  else
    reply = bus.call(m, QDBus::Block, kCallTimeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    const HRESULT hr = hr_of_error(reply);
    if (hr != RPC_E_DISCONNECTED) set_error("COM", reply.errorMessage());
    return hr;
  }
  return reply.type() == QDBusMessage::ReplyMessage ? S_OK : RPC_E_DISCONNECTED;
}

// ---- handing objects out and taking them back ----

HRESULT PeerObjects::put(IUnknown* object, QDBusObjectPath& path) {
  CComPtr<IUnknown> proxy;
  if (SUCCEEDED(object->QueryInterface(IID_VlrRemoteObject, reinterpret_cast<void**>(&proxy)))) {
    auto* p = static_cast<CDispatchProxy*>(static_cast<IDispatch*>(proxy.get()));
    // Another process's object cannot be reached from this peer.
    if (p->service() != peer || !p->path().startsWith(peer_prefix(role))) return DISP_E_TYPEMISMATCH;
    path = QDBusObjectPath(p->path());
    return S_OK;
  }
  CComPtr<IUnknown> identity;
  CComPtr<IDispatch> dispatch;
  if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) ||
      FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
    return DISP_E_TYPEMISMATCH;  // only what answers IDispatch can be driven from outside
  if (HRESULT hr = ensure_bridge(); FAILED(hr)) return hr;
  Server& s = server();
  std::lock_guard g(s.lock);
  quint64 id = 0;
  if (auto it = s.by_identity.find(identity.get()); it != s.by_identity.end()) {
    id = it->second;
  } else {
    if (s.objects.empty()) CoAddRefServerProcess();  // the bridge's own, while anything is held
    id = s.next_object++;
    s.by_identity[identity.get()] = id;
    s.objects[id] = Exported{identity, dispatch, {}, this_apartment()};
  }
  ++s.objects[id].holders[peer];
  path = QDBusObjectPath(own_prefix(role) + QString::number(id));
  return S_OK;
}

HRESULT PeerObjects::get(const QDBusObjectPath& path, IDispatch** object, QString& why) {
  const QString p = path.path();
  if (p.startsWith(peer_prefix(role))) {
    *object = proxy_for(peer, p, role);
    return S_OK;
  }
  quint64 id = 0;
  Role at = Role::Server;
  Server& s = server();
  std::lock_guard g(s.lock);
  auto it = object_of_path(p, id, at) && at == role ? s.objects.find(id) : s.objects.end();
  if (it == s.objects.end()) {
    why = "no object " + p + " is served here";
    return E_INVALIDARG;
  }
  *object = it->second.dispatch;
  (*object)->AddRef();
  return S_OK;
}

// Releases what the caller held; the object goes when nobody holds it.
bool release_object(quint64 id, const QString& caller) {
  CComPtr<IUnknown> last;  // released outside the lock: the object's destructor may call us
  CComPtr<IDispatch> last_dispatch;
  bool idle = false;
  {
    Server& s = server();
    std::lock_guard g(s.lock);
    auto it = s.objects.find(id);
    if (it == s.objects.end()) return false;
    auto h = it->second.holders.find(caller);
    if (h == it->second.holders.end()) return false;
    if (--h->second == 0) it->second.holders.erase(h);
    if (it->second.holders.empty()) {
      last = std::move(it->second.identity);
      last_dispatch = std::move(it->second.dispatch);
      s.by_identity.erase(last.get());
      s.objects.erase(it);
      idle = s.objects.empty();
    }
  }
  last_dispatch = nullptr;
  last = nullptr;
  if (idle) CoReleaseServerProcess();
  return true;
}

// The connection point iid of the object, or a failure as FindConnectionPoint gives it.
HRESULT find_point(IDispatch* target, REFIID iid, IConnectionPoint** point) {
  CComPtr<IConnectionPointContainer> container;
  if (FAILED(target->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))))
    return E_NOINTERFACE;
  return container->FindConnectionPoint(iid, point);
}

// A call's arguments as the serving side holds them while the call runs: arguments passed by
// reference point into stores, whose deque keeps their addresses while it grows.
struct ServedCall {
  std::vector<CComVariant> args;  // DISPPARAMS order
  std::deque<CComVariant> stores;
  std::vector<size_t> by_ref;     // indexes of the by-reference arguments, in argument order
  std::vector<DISPID> named;

  // Makes the last argument a reference to the last store, of base type (VT_VARIANT: to the store).
  void refer_to_store(VARTYPE base) {
    CComVariant& store = stores.back();
    args.back().vt = VT_BYREF | (base == VT_VARIANT ? VARTYPE(VT_VARIANT) : store.vt);
    args.back().byref = base == VT_VARIANT ? static_cast<void*>(&store) : static_cast<void*>(&store.llVal);
    by_ref.push_back(args.size() - 1);
  }
  // What by-reference argument i holds after the call.
  const VARIANT& referenced(size_t i) const {
    const VARIANT& arg = args[i];
    return arg.vt == (VT_BYREF | VT_VARIANT) ? *arg.pvarVal : arg;
  }
};

struct ServedOutcome {
  HRESULT hr = S_OK;
  CComVariant result;
  UINT arg_err = 0;
  WireExcepInfo ex;
  WireErrorInfo err;
};

// Runs the call on the object and gathers what its caller is told: the result, the exception and
// the thread's error information.
ServedOutcome run_invoke(IDispatch* target, DISPID id, LCID lcid, WORD flags, ServedCall& call) {
  ServedOutcome out;
  DISPPARAMS dp{call.args.empty() ? nullptr : static_cast<VARIANT*>(call.args.data()),
                call.named.empty() ? nullptr : call.named.data(), static_cast<UINT>(call.args.size()),
                static_cast<UINT>(call.named.size())};
  EXCEPINFO ex{};
  SetErrorInfo(0, nullptr);
  out.hr = target->Invoke(id, IID_NULL, lcid, flags, &dp, &out.result, &ex, &out.arg_err);
  if (out.hr == DISP_E_EXCEPTION && ex.pfnDeferredFillIn) ex.pfnDeferredFillIn(&ex);
  out.ex = WireExcepInfo{quint16(ex.wCode),    qstr(ex.bstrSource),       qstr(ex.bstrDescription),
                         qstr(ex.bstrHelpFile), quint32(ex.dwHelpContext), qint32(ex.scode)};
  SysFreeString(ex.bstrSource);
  SysFreeString(ex.bstrDescription);
  SysFreeString(ex.bstrHelpFile);
  CComPtr<IErrorInfo> info;
  if (FAILED(out.hr) && GetErrorInfo(0, &info) == S_OK && info) {
    BSTR b = nullptr;
    if (SUCCEEDED(info->GetSource(&b))) out.err.source = qstr(b);
    SysFreeString(std::exchange(b, nullptr));
    if (SUCCEEDED(info->GetDescription(&b))) out.err.description = qstr(b);
    SysFreeString(std::exchange(b, nullptr));
    if (SUCCEEDED(info->GetHelpFile(&b))) out.err.help_file = qstr(b);
    SysFreeString(b);
    DWORD ctx = 0;
    if (SUCCEEDED(info->GetHelpContext(&ctx))) out.err.help_context = ctx;
  }
  return out;
}

// The thread serving the object or class at path; null for a path that names none.
std::shared_ptr<Apartment> home_of(const QString& path) {
  Server& s = server();
  std::lock_guard g(s.lock);
  if (path.startsWith(kClassPrefix)) {
    for (auto& [k, e] : s.classes)
      if (e.published && class_path_of(e.clsid) == path) return e.home;
    return nullptr;
  }
  quint64 id = 0;
  Role role = Role::Server;
  if (!object_of_path(path, id, role)) return nullptr;
  auto it = s.objects.find(id);
  return it == s.objects.end() ? nullptr : it->second.home;
}

// The object at path, as the bridge serves it; null for none.
CComPtr<IDispatch> served_object(const QString& path, quint64& id, Role& role) {
  CComPtr<IDispatch> target;
  if (object_of_path(path, id, role)) {
    Server& s = server();
    std::lock_guard g(s.lock);
    if (auto it = s.objects.find(id); it != s.objects.end()) target = it->second.dispatch;
  }
  return target;
}

// ---- the private channel, the server's side ----

// A connection to this process's channel, and whom it counts as.
struct ChannelConn {
  explicit ChannelConn(int fd) : fd(fd) {}
  ~ChannelConn() { close(fd); }
  const int fd;
  std::mutex write_lock;
  QString caller;  // the bus caller it counts as, once it said Hello (under ChannelServer::lock)
  QByteArray in;   // what was read of the next frame (the reader thread's own)
};

struct ChannelServer {
  std::mutex lock;
  int listen_fd = -1;
  QString address;
  std::map<QString, QString> tokens;  // token -> the bus caller it was given to, until its Hello
  std::vector<std::shared_ptr<ChannelConn>> conns;
};
ChannelServer& channel_server() {
  static auto* c = new ChannelServer;  // its reader thread runs until the process ends
  return *c;
}

// Where the channel is and a token for caller's connection to it; "" when there is none.
std::pair<QString, QString> offer_channel(const QString& caller) {
  ChannelServer& c = channel_server();
  std::lock_guard g(c.lock);
  if (c.listen_fd < 0) return {QString(), QString()};
  const QString token = random_hex(4);
  c.tokens[token] = caller;
  return {c.address, token};
}

void send_frame(ChannelConn& conn, const QByteArray& frame) {
  std::lock_guard g(conn.write_lock);
  if (!write_all(conn.fd, frame.constData(), size_t(frame.size()), kChannelWriteMs)) shutdown(conn.fd, SHUT_RDWR);
}

QByteArray fault_frame(uint32_t serial, wire::Fault fault, const QString& why) {
  wire::FrameWriter w(wire::Kind::Error, serial);
  w.u8(uint8_t(fault));
  w.str(why);
  return w.done();
}

// Answers a call frame (its kind and object checked by the reader) on the thread serving the object.
QByteArray answer_frame(const QByteArray& frame, const QString& caller) {
  wire::FrameReader r = wire::body_of(frame);
  const wire::Kind kind = wire::kind_of(frame);
  const uint32_t serial = wire::serial_of(frame);
  uint64_t id = 0;
  r.u64(id);
  const QString path = kObjectPrefix + QString::number(id);
  auto invalid = [&](const QString& why) { return fault_frame(serial, wire::Fault::InvalidArgs, why); };
  quint64 object = 0;
  Role role = Role::Server;
  CComPtr<IDispatch> target = served_object(path, object, role);
  if (!target || role != Role::Server) return fault_frame(serial, wire::Fault::UnknownObject, "no object at " + path);
  uint32_t lcid = 0;
  if (kind == wire::Kind::GetIDsOfNames) {
    uint32_t count = 0;
    if (!r.u32(lcid) || !r.u32(count) || count == 0 || count > r.left() / 4)
      return invalid("GetIDsOfNames takes (u lcid, u count, s names...) with at least one name");
    std::vector<std::u16string> texts(count);
    for (auto& t : texts) {
      QString name;
      if (!r.str(name)) return invalid("a name is cut short");
      t = name.toStdU16String();
    }
    if (r.left()) return invalid("GetIDsOfNames has bytes after its names");
    std::vector<LPOLESTR> ptrs;
    for (auto& t : texts) ptrs.push_back(t.data());
    std::vector<DISPID> ids(count, DISPID_UNKNOWN);
    const HRESULT hr = target->GetIDsOfNames(IID_NULL, ptrs.data(), count, lcid, ids.data());
    wire::FrameWriter w(wire::Kind::Reply, serial);
    w.i32(hr);
    w.u32(count);
    for (DISPID d : ids) w.i32(d);
    return w.done();
  }
  int32_t dispid = 0;
  uint16_t flags = 0;
  uint32_t count = 0;
  if (!r.i32(dispid) || !r.u32(lcid) || !r.u16(flags) || !r.u32(count) || count > r.left() / 2)
    return invalid("Invoke takes (i dispid, u lcid, q flags, u count, arguments..., u count, i named...)");
  PeerObjects side(caller, Role::Server);
  ServedCall call;
  call.args.reserve(count);
  for (uint32_t n = 1; n <= count; ++n) {
    const QString which = "argument " + QString::number(n) + ": ";
    QString why;
    uint16_t vt = 0;
    call.args.emplace_back();
    if (!r.u16(vt)) return invalid(which + "cut short");
    if (!(vt & VT_BYREF)) {
      if (!wire::get_value(r, vt, call.args.back(), side, why)) return invalid(which + why);
      continue;
    }
    const VARTYPE base = vt & ~VT_BYREF;
    CComVariant& store = call.stores.emplace_back();
    if (base == VT_VARIANT) {
      if (!wire::get_variant(r, store, side, why)) return invalid(which + why);
    } else if (!value_size(base) || !wire::get_value(r, base, store, side, why)) {
      return invalid(which + (why.isEmpty() ? "unsupported VARTYPE " + QString::number(vt) : why));
    }
    call.refer_to_store(base);
  }
  uint32_t named = 0;
  if (!r.u32(named) || named > count || named > r.left() / 4) return invalid("more named arguments than arguments");
  call.named.resize(named);
  for (DISPID& d : call.named) r.i32(d);
  if (r.left()) return invalid("Invoke has bytes after its named arguments");

  ServedOutcome done = run_invoke(target, dispid, lcid, flags, call);
  // Each value is written apart, so one that cannot travel leaves the others whole.
  wire::FrameWriter result;
  if (SUCCEEDED(done.hr))
    if (HRESULT put = wire::put_variant(result, done.result, side); FAILED(put)) {
      done.hr = put;
      result = wire::FrameWriter();
      result.u16(VT_EMPTY);
    }
  if (FAILED(done.hr) && result.empty()) result.u16(VT_EMPTY);
  std::vector<wire::FrameWriter> refs(call.by_ref.size());
  for (size_t k = 0; k < call.by_ref.size(); ++k)
    if (HRESULT put = wire::put_variant(refs[k], call.referenced(call.by_ref[k]), side); FAILED(put)) {
      if (SUCCEEDED(done.hr)) done.hr = put;
      refs[k] = wire::FrameWriter();
      refs[k].u16(VT_EMPTY);
    }
  wire::FrameWriter w(wire::Kind::Reply, serial);
  w.i32(done.hr);
  w.append(result);
  w.u32(done.arg_err);
  w.u16(done.ex.code);
  w.str(done.ex.source);
  w.str(done.ex.description);
  w.str(done.ex.help_file);
  w.u32(done.ex.help_context);
  w.i32(done.ex.scode);
  w.str(done.err.source);
  w.str(done.err.description);
  w.str(done.err.help_file);
  w.u32(done.err.help_context);
  w.u32(uint32_t(refs.size()));
  for (const auto& part : refs) w.append(part);
  return w.done();
}

// Takes one frame off a connection (on the reader thread): Hello is answered here, a call goes
// to the thread serving its object.
void take_frame(const std::shared_ptr<ChannelConn>& conn, QByteArray frame) {
  ChannelServer& c = channel_server();
  wire::FrameReader r = wire::body_of(frame);
  const wire::Kind kind = wire::kind_of(frame);
  const uint32_t serial = wire::serial_of(frame);
  if (kind == wire::Kind::Hello) {
    QString token;
    if (!r.str(token) || r.left()) return send_frame(*conn, fault_frame(serial, wire::Fault::InvalidArgs, "Hello takes (s token)"));
    QByteArray answer;
    {
      std::lock_guard g(c.lock);
      auto it = token.isEmpty() ? c.tokens.end() : c.tokens.find(token);
      if (!conn->caller.isEmpty()) {
        answer = fault_frame(serial, wire::Fault::AccessDenied, "this connection said Hello already");
      } else if (it == c.tokens.end()) {
        answer = fault_frame(serial, wire::Fault::AccessDenied, "no such token");
      } else {
        conn->caller = it->second;
        c.tokens.erase(it);
        answer = wire::FrameWriter(wire::Kind::Reply, serial).done();
      }
    }
    return send_frame(*conn, answer);
  }
  QString caller;
  {
    std::lock_guard g(c.lock);
    caller = conn->caller;
  }
  if (caller.isEmpty())
    return send_frame(*conn, fault_frame(serial, wire::Fault::AccessDenied, "a private channel serves only after its Hello"));
  if (kind != wire::Kind::GetIDsOfNames && kind != wire::Kind::Invoke)
    return send_frame(*conn, fault_frame(serial, wire::Fault::UnknownMethod, "no such call on a private channel"));
  uint64_t id = 0;
  if (!r.u64(id)) return send_frame(*conn, fault_frame(serial, wire::Fault::InvalidArgs, "a call names its object first"));
  const QString path = kObjectPrefix + QString::number(id);
  std::shared_ptr<Apartment> home = home_of(path);
  if (!home) return send_frame(*conn, fault_frame(serial, wire::Fault::UnknownObject, "no object at " + path));
  post(home, [conn, frame = std::move(frame), caller, serial] {
    QByteArray out;
    try {
      out = answer_frame(frame, caller);
    } catch (...) {
      out = fault_frame(serial, wire::Fault::Failed, "the server failed to answer the call");
    }
    send_frame(*conn, out);
  });
}

// Frames before a Hello are small; a larger one is no caller of ours.
constexpr uint32_t kHelloFrameMax = 4096;

// The channel's reader thread: takes connections (of this user only) and their frames.
void serve_channel() {
  ChannelServer& c = channel_server();
  std::vector<std::shared_ptr<ChannelConn>> conns;
  std::vector<pollfd> fds;
  for (;;) {
    {
      std::lock_guard g(c.lock);
      conns = c.conns;
    }
    fds.assign(1, pollfd{c.listen_fd, POLLIN, 0});
    for (auto& k : conns) fds.push_back(pollfd{k->fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents & POLLIN) {
      const int fd = accept4(c.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        ucred peer{};
        socklen_t len = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != geteuid()) {
          close(fd);
        } else {
          std::lock_guard g(c.lock);
          c.conns.push_back(std::make_shared<ChannelConn>(fd));
        }
      }
    }
    for (size_t i = 0; i < conns.size(); ++i) {
      if (!fds[i + 1].revents) continue;
      const std::shared_ptr<ChannelConn>& conn = conns[i];
      bool said_hello = false;
      {
        std::lock_guard g(c.lock);
        said_hello = !conn->caller.isEmpty();
      }
      std::deque<QByteArray> frames;
      const bool alive = read_frames(conn->fd, conn->in, frames, said_hello ? wire::kMaxFrame : kHelloFrameMax);
      for (QByteArray& f : frames) take_frame(conn, std::move(f));
      if (!alive) {
        std::lock_guard g(c.lock);
        c.conns.erase(std::remove(c.conns.begin(), c.conns.end(), conn), c.conns.end());
      }
    }
  }
}

// Opens the channel (a socket in the abstract namespace: nothing is left behind when the process
// ends) and starts its reader; without it the calls come over the bus.
void open_channel() {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  const QString name = "vlr-com-" + QString::number(getpid()) + "-" + random_hex(2);
  const QByteArray bytes = name.toLatin1();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, bytes.constData(), size_t(bytes.size()));
  const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(bytes.size()));
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return;
  }
  ChannelServer& c = channel_server();
  {
    std::lock_guard g(c.lock);
    c.listen_fd = fd;
    c.address = kChannelScheme + name;
  }
  std::thread(serve_channel).detach();
}

// Gives back every reference a caller that left the bus held in objects this thread serves, and
// disconnects its sinks.
void release_caller(const QString& caller) {
  const std::shared_ptr<Apartment> here = this_apartment();
  std::vector<std::pair<CComPtr<IDispatch>, Advised>> sinks;
  Server& s = server();
  {
    std::lock_guard g(s.lock);
    for (auto it = s.advised.begin(); it != s.advised.end();) {
      auto object = s.objects.find(it->object);
      if (it->caller == caller && object != s.objects.end() && object->second.home == here) {
        sinks.emplace_back(object->second.dispatch, *it);
        it = s.advised.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& [target, a] : sinks) {
    CComPtr<IConnectionPoint> point;
    if (SUCCEEDED(find_point(target, a.iid, &point))) point->Unadvise(a.cookie);
  }
  std::vector<Exported> gone;  // released outside the lock
  bool idle = false;
  {
    std::lock_guard g(s.lock);
    for (auto it = s.objects.begin(); it != s.objects.end();) {
      if (it->second.home == here) it->second.holders.erase(caller);
      if (it->second.holders.empty()) {
        s.by_identity.erase(it->second.identity.get());
        gone.push_back(std::move(it->second));
        it = s.objects.erase(it);
      } else {
        ++it;
      }
    }
    idle = !gone.empty() && s.objects.empty();
  }
  gone.clear();
  if (idle) CoReleaseServerProcess();
}

void CClientWatch::nameOwnerChanged(const QString& name, const QString&, const QString& new_owner) {
  // Unique names are never reused, so a unique name losing its owner is a caller gone for good.
  if (!name.startsWith(':') || !new_owner.isEmpty()) return;
  {
    // Its tokens go, and its connections to the channel are closed (the reader then drops them).
    ChannelServer& c = channel_server();
    std::lock_guard g(c.lock);
    for (auto it = c.tokens.begin(); it != c.tokens.end();) it = it->second == name ? c.tokens.erase(it) : std::next(it);
    for (auto& conn : c.conns)
      if (conn->caller == name) shutdown(conn->fd, SHUT_RDWR);
  }
  std::vector<std::shared_ptr<Apartment>> homes;
  {
    Server& s = server();
    std::lock_guard g(s.lock);
    auto add = [&](const std::shared_ptr<Apartment>& home) {
      if (std::find(homes.begin(), homes.end(), home) == homes.end()) homes.push_back(home);
    };
    for (auto& [id, e] : s.objects)
      if (e.holders.count(name)) add(e.home);
    for (const Advised& a : s.advised)
      if (a.caller == name)
        if (auto it = s.objects.find(a.object); it != s.objects.end()) add(it->second.home);
  }
  for (auto& home : homes) post(home, [name] { release_caller(name); });
}

class CBridgeObject final : public QDBusVirtualObject {
 public:
  QString introspect(const QString& path) const override {
    if (path.startsWith(kClassPrefix))
      return (QString("<interface name=\"") + kClassInterface +
                           "\"><method name=\"CreateInstance\"><arg type=\"i\" direction=\"out\"/>"
                           "<arg type=\"o\" direction=\"out\"/></method></interface>");
    if (path.startsWith(kObjectPrefix) || path.startsWith(kClientPrefix))
      return (QString("<interface name=\"") + kDispatchInterface +
                           "\"><method name=\"GetIDsOfNames\"><arg type=\"as\" direction=\"in\"/>"
                           "<arg type=\"u\" direction=\"in\"/><arg type=\"i\" direction=\"out\"/>"
                           "<arg type=\"ai\" direction=\"out\"/></method>"
                           "<method name=\"Invoke\"><arg type=\"i\" direction=\"in\"/><arg type=\"u\" "
                           "direction=\"in\"/><arg type=\"q\" direction=\"in\"/><arg type=\"a(qv)\" "
                           "direction=\"in\"/><arg type=\"ai\" direction=\"in\"/><arg type=\"i\" "
                           "direction=\"out\"/><arg type=\"(qv)\" direction=\"out\"/><arg type=\"u\" "
                           "direction=\"out\"/><arg type=\"(qsssui)\" direction=\"out\"/><arg "
                           "type=\"(sssu)\" direction=\"out\"/><arg type=\"a(qv)\" direction=\"out\"/>"
                           "</method><method name=\"Release\"/>"
                           "<method name=\"FindConnectionPoint\"><arg type=\"s\" direction=\"in\"/>"
                           "<arg type=\"i\" direction=\"out\"/></method>"
                           "<method name=\"Advise\"><arg type=\"s\" direction=\"in\"/><arg type=\"(qv)\" "
                           "direction=\"in\"/><arg type=\"i\" direction=\"out\"/><arg type=\"u\" "
                           "direction=\"out\"/></method>"
                           "<method name=\"Unadvise\"><arg type=\"s\" direction=\"in\"/><arg type=\"u\" "
                           "direction=\"in\"/><arg type=\"i\" direction=\"out\"/></method>"
                           "<method name=\"EnumConnectionPoints\"><arg type=\"i\" direction=\"out\"/>"
                           "<arg type=\"as\" direction=\"out\"/></method>"
                           "<method name=\"EnumConnections\"><arg type=\"s\" direction=\"in\"/>"
                           "<arg type=\"i\" direction=\"out\"/><arg type=\"a(ou)\" direction=\"out\"/></method>"
                           "</interface>");
    return QString();
  }

  // Runs on Qt's D-Bus thread: the call goes to the thread that serves its object.
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
    if (m.type() != QDBusMessage::MethodCallMessage) return false;
    if (m.interface().startsWith("org.freedesktop.DBus.")) return false;  // introspection and peer: Qt's own
    const QString caller = m.service();
    if (m.path() == kRootPath) {
      c.send(open_peer(m));
      return true;
    }
    std::shared_ptr<Apartment> home = home_of(m.path());
    if (!home) {
      c.send(m.createErrorReply(QDBusError::UnknownObject, "no object at " + m.path()));
      return true;
    }
    post(home, [m, c, caller] {
      QDBusConnection out(c);
      try {
        out.send(answer(m, caller));
      } catch (...) {
        out.send(m.createErrorReply(QDBusError::Failed, "the server failed to answer the call"));
      }
    });
    return true;
  }

 private:
  static QDBusMessage invalid(const QDBusMessage& m, const QString& why) {
    return m.createErrorReply(QDBusError::InvalidArgs, why);
  }

  // OpenPeer() -> (s address, s token) on the bus: the socket of this process's private channel
  // ("" when it has none) and the token that makes a connection to it count as the caller's.
  static QDBusMessage open_peer(const QDBusMessage& m) {
    if (m.member() != "OpenPeer" || (!m.interface().isEmpty() && m.interface() != kPeerInterface))
      return m.createErrorReply(QDBusError::UnknownMethod, "no method " + m.member() + " on " + kPeerInterface);
    if (!m.signature().isEmpty()) return invalid(m, "OpenPeer takes no arguments");
    const auto [address, token] = offer_channel(m.service());
    return m.createReply(QVariantList{address, token});
  }

  static QDBusMessage answer(const QDBusMessage& m, const QString& caller) {
    const QString path = m.path(), iface = m.interface(), member = m.member();
    Server& s = server();
    if (path.startsWith(kClassPrefix)) {
      CComPtr<IClassFactory> factory;
      DWORD cookie = 0;
      {
        std::lock_guard g(s.lock);
        for (auto& [k, e] : s.classes)
          if (e.published && class_path_of(e.clsid) == path) {
            factory = e.factory;
            cookie = k;
          }
      }
      if (!factory) return m.createErrorReply(QDBusError::UnknownObject, "no class object at " + path);
      if (member != "CreateInstance" || (!iface.isEmpty() && iface != kClassInterface))
        return m.createErrorReply(QDBusError::UnknownMethod, "no method " + member + " on a class object");
      if (!m.signature().isEmpty()) return invalid(m, "CreateInstance takes no arguments");
      CComPtr<IDispatch> object;
      HRESULT hr = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object));
      QDBusObjectPath out("/");
      PeerObjects side(caller, Role::Server);
      if (SUCCEEDED(hr)) hr = side.put(object, out);
      if (SUCCEEDED(hr)) single_use_done(cookie);
      return m.createReply(QVariantList{QVariant::fromValue(qint32(hr)), QVariant::fromValue(out)});
    }

    quint64 id = 0;
    Role role = Role::Server;
    CComPtr<IDispatch> target;
    if (object_of_path(path, id, role)) {
      std::lock_guard g(s.lock);
      if (auto it = s.objects.find(id); it != s.objects.end()) target = it->second.dispatch;
    }
    if (!target) return m.createErrorReply(QDBusError::UnknownObject, "no object at " + path);
    if (!iface.isEmpty() && iface != kDispatchInterface)
      return m.createErrorReply(QDBusError::UnknownInterface, "objects answer only " + QString(kDispatchInterface));
    if (member == "GetIDsOfNames") return get_ids(m, target);
    if (member == "Invoke") return invoke(m, caller, target, role);
    if (member == "Release") {
      if (!m.signature().isEmpty()) return invalid(m, "Release takes no arguments");
      if (!release_object(id, caller)) return invalid(m, "the caller holds no reference to " + path);
      return m.createReply();
    }
    if (role == Role::Server && (member == "FindConnectionPoint" || member == "Advise" || member == "Unadvise" ||
                                 member == "EnumConnectionPoints" || member == "EnumConnections"))
      return connect_sink(m, caller, id, target);
    return m.createErrorReply(QDBusError::UnknownMethod, "no method " + member + " on " + kDispatchInterface);
  }

  // FindConnectionPoint(s iid) -> i, Advise(s iid, (qv) sink) -> (i, u cookie),
  // Unadvise(s iid, u cookie) -> i: a client's sink on one of the object's connection points;
  // EnumConnectionPoints() -> (i, as iids) and EnumConnections(s iid) -> (i, a(ou)) list them.
  static QDBusMessage connect_sink(const QDBusMessage& m, const QString& caller, quint64 id, IDispatch* target) {
    const QString member = m.member();
    if (member == "EnumConnectionPoints") return list_points(m, target);
    const QString want = member == "Advise" ? "s(qv)" : member == "Unadvise" ? "su" : "s";
    if (m.signature() != want) return invalid(m, member + " takes (" + want + ")");
    const QVariantList in = m.arguments();
    IID iid{};
    if (FAILED(IIDFromString(in[0].toString().toStdU16String().c_str(), &iid)))
      return invalid(m, "not an interface identifier: " + in[0].toString());
    auto reply_hr = [&](HRESULT hr) { return m.createReply(QVariantList{QVariant::fromValue(qint32(hr))}); };
    CComPtr<IConnectionPoint> point;
    const HRESULT found = find_point(target, iid, &point);
    if (member == "FindConnectionPoint") return reply_hr(found);
    if (member == "EnumConnections") return list_connections(m, caller, id, iid, FAILED(found) ? nullptr : point.get(), found);
    if (member == "Unadvise") {
      const DWORD cookie = in[1].toUInt();
      Server& s = server();
      bool theirs = false;
      {
        std::lock_guard g(s.lock);
        for (auto it = s.advised.begin(); it != s.advised.end(); ++it)
          if (it->caller == caller && it->object == id && it->iid == iid && it->cookie == cookie) {
            s.advised.erase(it);
            theirs = true;
            break;
          }
      }
      // Only the client that connected a sink disconnects it.
      if (!theirs) return reply_hr(CONNECT_E_NOCONNECTION);
      return reply_hr(FAILED(found) ? found : point->Unadvise(cookie));
    }
    // Advise
    PeerObjects side(caller, Role::Server);
    CComVariant sink;
    QString why;
    if (!from_wire(qdbus_cast<WireVariant>(in[1]), sink, side, why)) return invalid(m, "the sink: " + why);
    if ((sink.vt != VT_DISPATCH && sink.vt != VT_UNKNOWN) || !sink.punkVal)
      return invalid(m, "the sink is not an object");
    auto reply = [&](HRESULT hr, DWORD cookie) {
      return m.createReply(QVariantList{QVariant::fromValue(qint32(hr)), QVariant::fromValue(quint32(cookie))});
    };
    if (FAILED(found)) return reply(found, 0);
    CComPtr<IUnknown> remote;
    if (SUCCEEDED(sink.punkVal->QueryInterface(IID_VlrRemoteObject, reinterpret_cast<void**>(&remote))))
      static_cast<CDispatchProxy*>(static_cast<IDispatch*>(remote.get()))->answer_also(iid);
    DWORD cookie = 0;
    const HRESULT hr = point->Advise(sink.punkVal, &cookie);
    if (SUCCEEDED(hr)) {
      Server& s = server();
      std::lock_guard g(s.lock);
      s.advised.push_back(Advised{caller, id, iid, cookie});
    }
    return reply(hr, cookie);
  }

  // The interfaces of the object's connection points, from its own enumeration.
  static QDBusMessage list_points(const QDBusMessage& m, IDispatch* target) {
    if (!m.signature().isEmpty()) return invalid(m, "EnumConnectionPoints takes no arguments");
    auto reply = [&](HRESULT hr, const QStringList& iids) {
      return m.createReply(QVariantList{QVariant::fromValue(qint32(hr)), QVariant::fromValue(iids)});
    };
    CComPtr<IConnectionPointContainer> container;
    if (FAILED(target->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))))
      return reply(E_NOINTERFACE, {});
    CComPtr<IEnumConnectionPoints> points;
    if (HRESULT hr = container->EnumConnectionPoints(&points); FAILED(hr) || !points)
      return reply(FAILED(hr) ? hr : E_UNEXPECTED, {});
    QStringList iids;
    for (;;) {
      CComPtr<IConnectionPoint> point;
      ULONG got = 0;
      const HRESULT hr = points->Next(1, &point, &got);
      if (FAILED(hr)) return reply(hr, {});
      if (hr != S_OK || got != 1 || !point) break;
      IID iid{};
      if (HRESULT h = point->GetConnectionInterface(&iid); FAILED(h)) return reply(h, {});
      iids << QString::fromStdU16String(guid_key(iid));
    }
    return reply(S_OK, iids);
  }

  // The connections the caller made on the point, as the point itself lists them. Sinks of other
  // clients and the server's own belong to other processes: the caller is shown only its own.
  static QDBusMessage list_connections(const QDBusMessage& m, const QString& caller, quint64 id, REFIID iid,
                                       IConnectionPoint* point, HRESULT found) {
    auto reply = [&](HRESULT hr, const QList<WireConnection>& connections) {
      return m.createReply(QVariantList{QVariant::fromValue(qint32(hr)), QVariant::fromValue(connections)});
    };
    if (FAILED(found)) return reply(found, {});
    std::vector<DWORD> theirs;
    {
      Server& s = server();
      std::lock_guard g(s.lock);
      for (const Advised& a : s.advised)
        if (a.caller == caller && a.object == id && a.iid == iid) theirs.push_back(a.cookie);
    }
    CComPtr<IEnumConnections> connections;
    if (HRESULT hr = point->EnumConnections(&connections); FAILED(hr) || !connections)
      return reply(FAILED(hr) ? hr : E_UNEXPECTED, {});
    QList<WireConnection> out;
    for (;;) {
      CONNECTDATA data{};
      ULONG got = 0;
      const HRESULT hr = connections->Next(1, &data, &got);
      if (FAILED(hr)) return reply(hr, {});
      if (hr != S_OK || got != 1) break;
      CComPtr<IUnknown> sink;
      sink.Attach(data.pUnk);
      if (!sink || std::find(theirs.begin(), theirs.end(), data.dwCookie) == theirs.end()) continue;
      CComPtr<IUnknown> remote;
      if (FAILED(sink->QueryInterface(IID_VlrRemoteObject, reinterpret_cast<void**>(&remote)))) continue;
      const auto* proxy = static_cast<CDispatchProxy*>(static_cast<IDispatch*>(remote.get()));
      if (proxy->service() != caller || !proxy->path().startsWith(kClientPrefix)) continue;
      out << WireConnection{QDBusObjectPath(proxy->path()), quint32(data.dwCookie)};
    }
    return reply(S_OK, out);
  }

  static void single_use_done(DWORD cookie) {
    Server& s = server();
    CLSID clsid{};
    {
      std::lock_guard g(s.lock);
      auto it = s.classes.find(cookie);
      if (it == s.classes.end() || it->second.flags != REGCLS_SINGLEUSE) return;
      it->second.published = false;
      clsid = it->second.clsid;
    }
    QDBusConnection c("");
    if (SUCCEEDED(session_bus(c))) c.interface()->unregisterService(bus_name_of(clsid));
  }

  static QDBusMessage get_ids(const QDBusMessage& m, IDispatch* target) {
    if (m.signature() != "asu") return invalid(m, "GetIDsOfNames takes (as names, u lcid)");
    const QStringList names = m.arguments()[0].toStringList();
    if (names.isEmpty()) return invalid(m, "GetIDsOfNames needs at least one name");
    std::vector<std::u16string> texts;
    for (const QString& n : names) texts.push_back(n.toStdU16String());
    std::vector<LPOLESTR> ptrs;
    for (auto& t : texts) ptrs.push_back(t.data());
    std::vector<DISPID> ids(ptrs.size(), DISPID_UNKNOWN);
    const HRESULT hr = target->GetIDsOfNames(IID_NULL, ptrs.data(), static_cast<UINT>(ptrs.size()),
                                             m.arguments()[1].toUInt(), ids.data());
    QList<qint32> out(ids.begin(), ids.end());
    return m.createReply(QVariantList{QVariant::fromValue(qint32(hr)), QVariant::fromValue(out)});
  }

  static QDBusMessage invoke(const QDBusMessage& m, const QString& caller, IDispatch* target, Role role) {
    if (m.signature() != "iuqa(qv)ai") return invalid(m, "Invoke takes (i dispid, u lcid, q flags, a(qv) args, ai named)");
    const QVariantList in = m.arguments();
    PeerObjects side(caller, role);
    ServedCall call;
    {
      const QDBusArgument a = in[3].value<QDBusArgument>();
      a.beginArray();
      while (!a.atEnd()) {
        WireVariant w;
        a >> w;
        QString why;
        call.args.emplace_back();
        const QString which = "argument " + QString::number(call.args.size()) + ": ";
        if (!(w.vt & VT_BYREF)) {
          if (!from_wire(w, call.args.back(), side, why)) return invalid(m, which + why);
          continue;
        }
        const VARTYPE base = w.vt & ~VT_BYREF;
        CComVariant& store = call.stores.emplace_back();
        if (base == VT_VARIANT) {
          const QVariant q = w.value.variant();
          if (q.metaType() != QMetaType::fromType<QDBusArgument>() ||
              q.value<QDBusArgument>().currentSignature() != "(qv)")
            return invalid(m, which + "a VT_BYREF|VT_VARIANT value is not (qv)");
          if (!from_wire(qdbus_cast<WireVariant>(q), store, side, why)) return invalid(m, which + why);
        } else if (!value_size(base) || !from_wire(WireVariant{base, w.value}, store, side, why)) {
          return invalid(m, which + (why.isEmpty() ? "unsupported VARTYPE " + QString::number(w.vt) : why));
        }
        call.refer_to_store(base);
      }
      a.endArray();
    }
    const QList<qint32> named = qdbus_cast<QList<qint32>>(in[4]);
    if (named.size() > qsizetype(call.args.size())) return invalid(m, "more named arguments than arguments");
    call.named.assign(named.begin(), named.end());
    ServedOutcome done = run_invoke(target, in[0].toInt(), in[1].toUInt(), static_cast<WORD>(in[2].toUInt()), call);

    WireVariant wres;
    if (SUCCEEDED(done.hr)) {
      const HRESULT put = to_wire(done.result, wres, side);
      if (FAILED(put)) done.hr = put;
    }
    // The by-reference arguments as the call left them, as the caller's variables are to hold them.
    QList<WireVariant> refs;
    for (size_t i : call.by_ref) {
      WireVariant w;
      const HRESULT put = to_wire(call.referenced(i), w, side);
      if (FAILED(put) && SUCCEEDED(done.hr)) done.hr = put;
      refs << w;
    }
    return m.createReply(QVariantList{QVariant::fromValue(qint32(done.hr)), QVariant::fromValue(wres),
                                      QVariant::fromValue(quint32(done.arg_err)), QVariant::fromValue(done.ex),
                                      QVariant::fromValue(done.err), QVariant::fromValue(refs)});
  }
};

// Publishes this process's objects on the bus, once. Its own lock, not the table's: the bus
// thread takes the table's to route calls while this waits for the bus.
HRESULT ensure_bridge() {
  static std::mutex once;
  std::lock_guard g(once);
  Server& s = server();
  if (s.bridge) return S_OK;
  QDBusConnection c("");
  if (HRESULT hr = session_bus(c); FAILED(hr)) return hr;
  // Registered here (Qt gives the object its children in this thread), then handed to the bus
  // thread with them; no call can come before an object or class is handed out.
  auto* bridge = new CBridgeObject;
  if (!c.registerVirtualObject(kRootPath, bridge, QDBusConnection::SubPath)) {
    delete bridge;
    set_error("COM", "The automation objects cannot be published on the session bus");
    return E_FAIL;
  }
  QThread* bus = c.interface()->thread();
  bridge->moveToThread(bus);
  s.bridge = bridge;
  // Watched before any object is handed out: the bus sends a caller's departure after its last
  // call, so no departure can be missed.
  s.watch = new CClientWatch;
  s.watch->moveToThread(bus);
  c.connect("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged", s.watch,
            SLOT(nameOwnerChanged(QString, QString, QString)));
  open_channel();
  return S_OK;
}

class CClassFactoryProxy final : public CUnknownOf<IClassFactory, &IID_IClassFactory> {
 public:
  CClassFactoryProxy(QString service, QString path) : service_(std::move(service)), path_(std::move(path)) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    QDBusMessage m = QDBusMessage::createMethodCall(service_, path_, kClassInterface, "CreateInstance");
    QDBusMessage reply;
    if (HRESULT hr = remote_call(m, reply); FAILED(hr)) return hr;
    if (reply.signature() != "io") return RPC_E_DISCONNECTED;
    const HRESULT hr = reply.arguments()[0].toInt();
    if (FAILED(hr)) return hr;
    CComPtr<IDispatch> object;
    QString why;
    PeerObjects side(service_, Role::Client);
    if (FAILED(side.get(qdbus_cast<QDBusObjectPath>(reply.arguments()[1]), &object, why))) return RPC_E_DISCONNECTED;
    return object->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ~CClassFactoryProxy() override = default;
  QString service_, path_;
};

// ---- starting a server ----

// The program and its arguments from a LocalServer32 value: a path, quoted when it holds spaces,
// then the switches separated by blanks.
std::vector<std::string> split_command(const std::string& command) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && (command[i] == ' ' || command[i] == '\t')) ++i;
    if (i >= command.size()) break;
    std::string word;
    if (command[i] == '"') {
      const size_t end = command.find('"', i + 1);
      word = command.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      i = end == std::string::npos ? command.size() : end + 1;
    } else {
      const size_t end = command.find_first_of(" \t", i);
      word = command.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end == std::string::npos ? command.size() : end;
    }
    out.push_back(word);
  }
  return out;
}

// Starts the program without a shell; false when it cannot be executed. exited turns true when
// the program ends (a thread reaps it, so no zombie is left behind).
bool spawn(const std::vector<std::string>& argv, std::shared_ptr<std::atomic<bool>> exited) {
  std::vector<char*> cargv;
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  // The server reads and writes nothing of its client's: a client reading its own output through
  // a pipe would otherwise wait for the server's end too. Its errors still show on stderr.
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    close(null_fd);
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    close(null_fd);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    setsid();  // the server outlives the client that started it
    execv(cargv[0], cargv.data());
    const int e = errno;
    (void)!write(fds[1], &e, sizeof e);
    _exit(127);
  }
  close(null_fd);
  close(fds[1]);
  int e = 0;
  ssize_t n;
  do n = read(fds[0], &e, sizeof e);
  while (n < 0 && errno == EINTR);
  close(fds[0]);
  if (n > 0) {
    waitpid(pid, nullptr, 0);
    return false;
  }
  std::thread([pid, exited] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    *exited = true;
  }).detach();
  return true;
}

}  // namespace

namespace vlr::com {

bool LocalClassObjectHere(REFCLSID clsid, REFIID riid, void** ppv, HRESULT& hr) {
  CComPtr<IClassFactory> factory;
  {
    Server& s = server();
    std::lock_guard g(s.lock);
    for (auto& [cookie, e] : s.classes)
      if (e.clsid == clsid) factory = e.factory;
  }
  if (!factory) return false;
  hr = factory->QueryInterface(riid, ppv);
  return true;
}

HRESULT LocalServerClassObject(REFCLSID clsid, const std::u16string& command, REFIID riid, void** ppv) {
  const std::vector<std::string> argv = split_command(to_utf8(command));
  if (argv.empty()) return CO_E_SERVER_EXEC_FAILURE;
  std::error_code ec;
  const fs::path program(argv[0]);
  if (!program.is_absolute()) return CO_E_SERVER_EXEC_FAILURE;
  const fs::path canonical = fs::canonical(program, ec);
  if (ec || !fs::is_regular_file(canonical, ec) || access(canonical.c_str(), X_OK) != 0 ||
      !path_in_suite_folders(canonical))
    return CO_E_SERVER_EXEC_FAILURE;

  QDBusConnection c("");
  if (HRESULT hr = session_bus(c); FAILED(hr)) return hr;
  QDBusConnectionInterface* names = c.interface();
  const QString name = bus_name_of(clsid);
  if (!names->isServiceRegistered(name).value()) {
    auto exited = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string> run = argv;
    run[0] = canonical.string();
    if (!spawn(run, exited)) return CO_E_SERVER_EXEC_FAILURE;
    // The bus tells nobody without an event loop when a name appears, so ask until it does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLocalServerStartTimeoutMs);
    while (!names->isServiceRegistered(name).value()) {
      if (*exited || std::chrono::steady_clock::now() > deadline) {
        if (names->isServiceRegistered(name).value()) break;
        set_error("COM", "The server " + QString::fromStdString(run[0]) +
                             (*exited ? " ended without registering its class object"
                                      : " did not register its class object in time"));
        return CO_E_SERVER_EXEC_FAILURE;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Objects are reached through the server's unique name, so a server started afresh is never
  // mistaken for the one a proxy was talking to.
  const QString owner = names->serviceOwner(name).value();
  if (owner.isEmpty()) return CO_E_SERVER_EXEC_FAILURE;
  CComPtr<IClassFactory> factory;
  factory.Attach(new CClassFactoryProxy(owner, class_path_of(clsid)));
  return factory->QueryInterface(riid, ppv);
}

}  // namespace vlr::com

HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags, DWORD* lpdwRegister) {
  if (!pUnk || !lpdwRegister) return E_INVALIDARG;
  *lpdwRegister = 0;
  CComPtr<IClassFactory> factory;
  if (FAILED(pUnk->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return E_NOINTERFACE;
  Server& s = server();
  const bool publish = (dwClsContext & CLSCTX_LOCAL_SERVER) != 0;
  QDBusConnection c("");
  if (publish) {
    if (HRESULT hr = session_bus(c); FAILED(hr)) return hr;
    if (HRESULT hr = ensure_bridge(); FAILED(hr)) return hr;
  }
  // The class object is in the table before its name is taken: a client may call at once.
  DWORD cookie = 0;
  {
    std::lock_guard g(s.lock);
    cookie = s.next_cookie++;
    s.classes[cookie] = ClassEntry{rclsid, factory, flags, publish, this_apartment()};
  }
  if (publish) {
    // Not under the lock: the bus thread takes it to route calls while the bus answers.
    const auto reply = c.interface()->registerService(bus_name_of(rclsid), QDBusConnectionInterface::DontQueueService,
                                                      QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
      std::lock_guard g(s.lock);
      s.classes.erase(cookie);
      return CO_E_WRONG_SERVER_IDENTITY;
    }
  }
  *lpdwRegister = cookie;
  return S_OK;
}

ULONG CoAddRefServerProcess() { return ++g_server_process_refs; }

ULONG CoReleaseServerProcess() {
  ULONG left = g_server_process_refs.load();
  do {
    if (left == 0) return 0;  // more releases than references: nothing to end twice
  } while (!g_server_process_refs.compare_exchange_weak(left, left - 1));
  if (left - 1 == 0) {
    std::function<void()> handler;
    {
      std::lock_guard g(g_released_lock);
      handler = g_released_handler;
    }
    if (handler) handler();
  }
  return left - 1;
}

namespace vlr::com {
int PumpIncomingCalls(int timeout_ms) {
  const std::shared_ptr<Apartment> a = t_apartment;
  if (!a) return 0;  // this thread serves nothing: no call can come for it
  int ran = drain(a);
  if (ran || timeout_ms <= 0) return ran;
  {
    std::unique_lock l(a->lock);
    a->wake.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return !a->jobs.empty(); });
  }
  return drain(a);
}

void SetServerProcessReleasedHandler(std::function<void()> handler) {
  std::lock_guard g(g_released_lock);
  g_released_handler = std::move(handler);
}
}  // namespace vlr::com

HRESULT CoRevokeClassObject(DWORD dwRegister) {
  CComPtr<IClassFactory> factory;  // released outside the lock
  bool published = false;
  CLSID clsid{};
  {
    Server& s = server();
    std::lock_guard g(s.lock);
    auto it = s.classes.find(dwRegister);
    if (it == s.classes.end()) return E_INVALIDARG;
    published = it->second.published;
    clsid = it->second.clsid;
    factory = std::move(it->second.factory);
    s.classes.erase(it);
  }
  if (published) {
    QDBusConnection c("");
    if (SUCCEEDED(session_bus(c))) c.interface()->unregisterService(bus_name_of(clsid));
  }
  return S_OK;
}

#include "local_server.moc"

#include "local_server.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "activation_internal.h"
#include "codepage.h"
#include "errorinfo.h"
#include "variant.h"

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

constexpr char kRootPath[] = "/com/velorin/Automation";
constexpr char kClassPrefix[] = "/com/velorin/Automation/Class/";
constexpr char kObjectPrefix[] = "/com/velorin/Automation/Object/";
constexpr char kClassInterface[] = "com.velorin.Automation.ClassObject";
constexpr char kDispatchInterface[] = "com.velorin.Automation.Dispatch";
constexpr char kConnectionName[] = "vlr_com_session";
// No object model array comes near this; a claim beyond it is refused before anything is allocated.
constexpr qint64 kMaxArrayElements = qint64(1) << 24;
// A call into the server may run an instrument download; give it room before calling it lost.
constexpr int kCallTimeoutMs = 10 * 60 * 1000;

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

// What each side does with object references: the server exports its objects and resolves paths
// to them, the client wraps paths in proxies and sends its proxies' paths back.
struct ObjectSide {
  virtual HRESULT put(IUnknown* object, QDBusObjectPath& path) = 0;
  virtual HRESULT get(const QDBusObjectPath& path, IDispatch** object, QString& why) = 0;

 protected:
  ~ObjectSide() = default;
};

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

// Writes one element of an array at p (of type vt) onto a.
HRESULT put_element(QDBusArgument& a, VARTYPE vt, const void* p, ObjectSide& side) {
  switch (vt) {
    case VT_I2: a << *static_cast<const qint16*>(p); return S_OK;
    case VT_I1: a << qint16(*static_cast<const CHAR*>(p)); return S_OK;
    case VT_I4:
    case VT_INT:
    case VT_ERROR: a << *static_cast<const qint32*>(p); return S_OK;
    case VT_UI1: a << *static_cast<const uchar*>(p); return S_OK;
    case VT_UI2: a << *static_cast<const quint16*>(p); return S_OK;
    case VT_UI4:
    case VT_UINT: a << *static_cast<const quint32*>(p); return S_OK;
    case VT_I8: a << qlonglong(*static_cast<const LONGLONG*>(p)); return S_OK;
    case VT_CY: a << qlonglong(static_cast<const CY*>(p)->int64); return S_OK;
    case VT_UI8: a << qulonglong(*static_cast<const ULONGLONG*>(p)); return S_OK;
    case VT_R4: a << double(*static_cast<const FLOAT*>(p)); return S_OK;
    case VT_R8:
    case VT_DATE: a << *static_cast<const double*>(p); return S_OK;
    case VT_BOOL: a << (*static_cast<const VARIANT_BOOL*>(p) != VARIANT_FALSE); return S_OK;
    case VT_BSTR: a << qstr(*static_cast<const BSTR*>(p)); return S_OK;
    case VT_VARIANT: {
      WireVariant w;
      if (HRESULT hr = to_wire(*static_cast<const VARIANT*>(p), w, side); FAILED(hr)) return hr;
      a << w;
      return S_OK;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

HRESULT array_to_wire(SAFEARRAY* psa, VARTYPE vt, QVariant& out, ObjectSide& side) {
  const char* sig = scalar_signature(vt);
  if (!sig || vt == VT_DISPATCH || vt == VT_UNKNOWN) return DISP_E_BADVARTYPE;
  QDBusArgument a;
  a.beginStructure();
  QList<qint32> bounds;
  const UINT dims = SafeArrayGetDim(psa);
  qint64 total = 1;
  for (UINT d = 1; d <= dims; ++d) {
    LONG lb = 0, ub = -1;
    SafeArrayGetLBound(psa, d, &lb);
    SafeArrayGetUBound(psa, d, &ub);
    bounds << lb << (ub - lb + 1);
    total *= (ub - lb + 1);
  }
  a << bounds;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(psa, &data))) return E_UNEXPECTED;
  a.beginArray(vt == VT_VARIANT ? QMetaType::fromType<WireVariant>() : QDBusMetaType::signatureToMetaType(sig));
  HRESULT hr = S_OK;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (qint64 i = 0; i < total && SUCCEEDED(hr); ++i) hr = put_element(a, vt, bytes + i * psa->cbElements, side);
  a.endArray();
  SafeArrayUnaccessData(psa);
  a.endStructure();
  if (FAILED(hr)) return hr;
  out = QVariant::fromValue(a);
  return S_OK;
}

HRESULT to_wire(const VARIANT& given, WireVariant& out, ObjectSide& side) {
  // A reference travels as the value it refers to.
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

// Reads the wire value into out; false with why for anything malformed.
bool from_wire(const WireVariant& w, VARIANT& out, ObjectSide& side, QString& why);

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
  if (a.currentSignature() != QString("(aia") + sig + ")") {
    why = "an array's value is " + a.currentSignature() + ", not (aia" + sig + ")";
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
  qint64 total = 1;
  for (qsizetype i = 0; i < bounds.size(); i += 2) {
    if (bounds[i + 1] < 0 || (total *= bounds[i + 1]) > kMaxArrayElements) {
      why = "an array claims more elements than are allowed";
      return false;
    }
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

// ---- the server: class objects and the objects handed out ----

struct ClassEntry {
  CLSID clsid;
  CComPtr<IClassFactory> factory;
  DWORD flags;
  bool published;
};

struct Exported {
  CComPtr<IUnknown> identity;
  CComPtr<IDispatch> dispatch;
  std::map<QString, ULONG> holders;  // the bus's unique name of each caller -> references it holds
};

class CBridgeObject;

struct Server {
  std::recursive_mutex lock;
  std::map<DWORD, ClassEntry> classes;
  DWORD next_cookie = 1;
  std::map<quint64, Exported> objects;
  std::map<IUnknown*, quint64> by_identity;
  quint64 next_object = 1;
  CBridgeObject* bridge = nullptr;
};
Server& server() {
  static Server* s = new Server;
  return *s;
}

struct ServerObjects final : ObjectSide {
  explicit ServerObjects(QString caller) : caller(std::move(caller)) {}
  QString caller;

  HRESULT put(IUnknown* object, QDBusObjectPath& path) override {
    CComPtr<IUnknown> identity;
    CComPtr<IDispatch> dispatch;
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) ||
        FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
      return DISP_E_TYPEMISMATCH;  // only what answers IDispatch can be driven from outside
    Server& s = server();
    std::lock_guard g(s.lock);
    quint64 id = 0;
    if (auto it = s.by_identity.find(identity.get()); it != s.by_identity.end()) {
      id = it->second;
    } else {
      id = s.next_object++;
      s.by_identity[identity.get()] = id;
      s.objects[id] = Exported{identity, dispatch, {}};
    }
    ++s.objects[id].holders[caller];
    path = QDBusObjectPath(kObjectPrefix + QString::number(id));
    return S_OK;
  }

  HRESULT get(const QDBusObjectPath& path, IDispatch** object, QString& why) override {
    Server& s = server();
    std::lock_guard g(s.lock);
    const QString p = path.path();
    bool ok = p.startsWith(kObjectPrefix);
    const quint64 id = ok ? p.mid(int(std::strlen(kObjectPrefix))).toULongLong(&ok) : 0;
    auto it = ok ? s.objects.find(id) : s.objects.end();
    if (it == s.objects.end()) {
      why = "no object " + p + " is served here";
      return E_INVALIDARG;
    }
    *object = it->second.dispatch;
    (*object)->AddRef();
    return S_OK;
  }
};

// Releases what the caller held; the object goes when nobody holds it.
bool release_object(quint64 id, const QString& caller) {
  CComPtr<IUnknown> last;  // released outside the lock: the object's destructor may call us
  CComPtr<IDispatch> last_dispatch;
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
    }
  }
  return true;
}

class CBridgeObject final : public QDBusVirtualObject {
 public:
  QString introspect(const QString& path) const override {
    if (path.startsWith(kClassPrefix))
      return (QString("<interface name=\"") + kClassInterface +
                           "\"><method name=\"CreateInstance\"><arg type=\"i\" direction=\"out\"/>"
                           "<arg type=\"o\" direction=\"out\"/></method></interface>");
    if (path.startsWith(kObjectPrefix))
      return (QString("<interface name=\"") + kDispatchInterface +
                           "\"><method name=\"GetIDsOfNames\"><arg type=\"as\" direction=\"in\"/>"
                           "<arg type=\"u\" direction=\"in\"/><arg type=\"i\" direction=\"out\"/>"
                           "<arg type=\"ai\" direction=\"out\"/></method>"
                           "<method name=\"Invoke\"><arg type=\"i\" direction=\"in\"/><arg type=\"u\" "
                           "direction=\"in\"/><arg type=\"q\" direction=\"in\"/><arg type=\"a(qv)\" "
                           "direction=\"in\"/><arg type=\"ai\" direction=\"in\"/><arg type=\"i\" "
                           "direction=\"out\"/><arg type=\"(qv)\" direction=\"out\"/><arg type=\"u\" "
                           "direction=\"out\"/><arg type=\"(qsssui)\" direction=\"out\"/><arg "
                           "type=\"(sssu)\" direction=\"out\"/></method><method name=\"Release\"/>"
                           "</interface>");
    return QString();
  }

  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
    if (m.type() != QDBusMessage::MethodCallMessage) return false;
    const QString iface = m.interface();
    if (iface.startsWith("org.freedesktop.DBus.")) return false;  // introspection and peer: Qt's own
    try {
      c.send(answer(m));
    } catch (...) {
      c.send(m.createErrorReply(QDBusError::Failed, "the server failed to answer the call"));
    }
    return true;
  }

 private:
  static QDBusMessage invalid(const QDBusMessage& m, const QString& why) {
    return m.createErrorReply(QDBusError::InvalidArgs, why);
  }

  QDBusMessage answer(const QDBusMessage& m) {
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
      ServerObjects side(m.service());
      if (SUCCEEDED(hr)) hr = side.put(object, out);
      if (SUCCEEDED(hr)) single_use_done(cookie);
      return m.createReply(QVariantList{QVariant::fromValue(qint32(hr)), QVariant::fromValue(out)});
    }

    bool ok = path.startsWith(kObjectPrefix);
    const quint64 id = ok ? path.mid(int(std::strlen(kObjectPrefix))).toULongLong(&ok) : 0;
    CComPtr<IDispatch> target;
    if (ok) {
      std::lock_guard g(s.lock);
      if (auto it = s.objects.find(id); it != s.objects.end()) target = it->second.dispatch;
    }
    if (!target) return m.createErrorReply(QDBusError::UnknownObject, "no object at " + path);
    if (!iface.isEmpty() && iface != kDispatchInterface)
      return m.createErrorReply(QDBusError::UnknownInterface, "objects answer only " + QString(kDispatchInterface));
    if (member == "GetIDsOfNames") return get_ids(m, target);
    if (member == "Invoke") return invoke(m, target);
    if (member == "Release") {
      if (!m.signature().isEmpty()) return invalid(m, "Release takes no arguments");
      if (!release_object(id, m.service())) return invalid(m, "the caller holds no reference to " + path);
      return m.createReply();
    }
    return m.createErrorReply(QDBusError::UnknownMethod, "no method " + member + " on " + kDispatchInterface);
  }

  static void single_use_done(DWORD cookie) {
    Server& s = server();
    std::lock_guard g(s.lock);
    auto it = s.classes.find(cookie);
    if (it == s.classes.end() || it->second.flags != REGCLS_SINGLEUSE) return;
    it->second.published = false;
    QDBusConnection c("");
    if (SUCCEEDED(session_bus(c))) c.interface()->unregisterService(bus_name_of(it->second.clsid));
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

  static QDBusMessage invoke(const QDBusMessage& m, IDispatch* target) {
    if (m.signature() != "iuqa(qv)ai") return invalid(m, "Invoke takes (i dispid, u lcid, q flags, a(qv) args, ai named)");
    const QVariantList in = m.arguments();
    ServerObjects side(m.service());
    std::vector<CComVariant> args;
    {
      const QDBusArgument a = in[3].value<QDBusArgument>();
      a.beginArray();
      while (!a.atEnd()) {
        WireVariant w;
        a >> w;
        QString why;
        args.emplace_back();
        if (!from_wire(w, args.back(), side, why)) return invalid(m, "argument " + QString::number(args.size()) + ": " + why);
      }
      a.endArray();
    }
    QList<qint32> named = qdbus_cast<QList<qint32>>(in[4]);
    if (named.size() > qsizetype(args.size())) return invalid(m, "more named arguments than arguments");
    std::vector<DISPID> named_ids(named.begin(), named.end());
    DISPPARAMS dp{args.empty() ? nullptr : static_cast<VARIANT*>(args.data()),
                  named_ids.empty() ? nullptr : named_ids.data(), static_cast<UINT>(args.size()),
                  static_cast<UINT>(named_ids.size())};
    EXCEPINFO ex{};
    UINT arg_err = 0;
    CComVariant result;
    SetErrorInfo(0, nullptr);
    HRESULT hr = target->Invoke(in[0].toInt(), IID_NULL, in[1].toUInt(), static_cast<WORD>(in[2].toUInt()), &dp,
                                &result, &ex, &arg_err);
    if (hr == DISP_E_EXCEPTION && ex.pfnDeferredFillIn) ex.pfnDeferredFillIn(&ex);

    QDBusArgument exarg;
    exarg.beginStructure();
    exarg << quint16(ex.wCode) << qstr(ex.bstrSource) << qstr(ex.bstrDescription) << qstr(ex.bstrHelpFile)
          << quint32(ex.dwHelpContext) << qint32(ex.scode);
    exarg.endStructure();
    SysFreeString(ex.bstrSource);
    SysFreeString(ex.bstrDescription);
    SysFreeString(ex.bstrHelpFile);

    QString src, desc, help;
    quint32 help_ctx = 0;
    CComPtr<IErrorInfo> info;
    if (FAILED(hr) && GetErrorInfo(0, &info) == S_OK && info) {
      BSTR b = nullptr;
      if (SUCCEEDED(info->GetSource(&b))) src = qstr(b);
      SysFreeString(std::exchange(b, nullptr));
      if (SUCCEEDED(info->GetDescription(&b))) desc = qstr(b);
      SysFreeString(std::exchange(b, nullptr));
      if (SUCCEEDED(info->GetHelpFile(&b))) help = qstr(b);
      SysFreeString(b);
      DWORD ctx = 0;
      if (SUCCEEDED(info->GetHelpContext(&ctx))) help_ctx = ctx;
    }
    QDBusArgument errarg;
    errarg.beginStructure();
    errarg << src << desc << help << help_ctx;
    errarg.endStructure();

    WireVariant wres;
    if (SUCCEEDED(hr)) {
      const HRESULT put = to_wire(result, wres, side);
      if (FAILED(put)) hr = put;
    }
    return m.createReply(QVariantList{QVariant::fromValue(qint32(hr)), QVariant::fromValue(wres),
                                      QVariant::fromValue(quint32(arg_err)), QVariant::fromValue(exarg),
                                      QVariant::fromValue(errarg)});
  }
};

// ---- the client: proxies of the server's objects ----

// Proxies answer this private IID with themselves, so a proxy passed back to its own server
// travels as the server's path.
constexpr IID IID_VlrRemoteObject = make_guid("6B1F2C7A-3D55-4E0B-9A41-0C2E7D9F5A13");

class CDispatchProxy;

struct ClientObjects final : ObjectSide {
  explicit ClientObjects(QString service) : service(std::move(service)) {}
  QString service;
  HRESULT put(IUnknown* object, QDBusObjectPath& path) override;
  HRESULT get(const QDBusObjectPath& path, IDispatch** object, QString& why) override;
};

class CDispatchProxy final : public IDispatch {
 public:
  CDispatchProxy(QString service, QString path) : service_(std::move(service)), path_(std::move(path)) {}

  const QString& service() const { return service_; }
  const QString& path() const { return path_; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_VlrRemoteObject) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      // The server's reference goes back without waiting: a gone server has nothing to free.
      QDBusConnection c("");
      if (SUCCEEDED(session_bus(c))) {
        QDBusMessage m = QDBusMessage::createMethodCall(service_, path_, kDispatchInterface, "Release");
        m.setAutoStartService(false);
        c.send(m);
      }
      delete this;
    }
    return left;
  }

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
    QDBusMessage m = QDBusMessage::createMethodCall(service_, path_, kDispatchInterface, "GetIDsOfNames");
    m << names << quint32(lcid);
    QDBusMessage reply;
    if (HRESULT hr = call(m, reply); FAILED(hr)) return hr;
    if (reply.signature() != "iai") return RPC_E_DISCONNECTED;
    const QList<qint32> ids = qdbus_cast<QList<qint32>>(reply.arguments()[1]);
    for (UINT i = 0; i < cNames; ++i) rgDispId[i] = i < UINT(ids.size()) ? ids[i] : DISPID_UNKNOWN;
    return reply.arguments()[0].toInt();
  }

  HRESULT Invoke(DISPID dispIdMember, REFIID, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                 EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
    if (!pDispParams || (pDispParams->cArgs && !pDispParams->rgvarg) ||
        pDispParams->cNamedArgs > pDispParams->cArgs || (pDispParams->cNamedArgs && !pDispParams->rgdispidNamedArgs))
      return E_INVALIDARG;
    ClientObjects side(service_);
    QList<WireVariant> args;
    for (UINT i = 0; i < pDispParams->cArgs; ++i) {
      WireVariant w;
      if (HRESULT hr = to_wire(pDispParams->rgvarg[i], w, side); FAILED(hr)) {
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
    if (HRESULT hr = call(m, reply); FAILED(hr)) return hr;
    if (reply.signature() != "i(qv)u(qsssui)(sssu)") return RPC_E_DISCONNECTED;
    const QVariantList out = reply.arguments();
    HRESULT hr = out[0].toInt();
    if (SUCCEEDED(hr) && pVarResult) {
      const WireVariant w = qdbus_cast<WireVariant>(out[1]);
      QString why;
      if (!from_wire(w, *pVarResult, side, why)) return RPC_E_DISCONNECTED;
    }
    if (puArgErr && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND)) *puArgErr = out[2].toUInt();
    if (hr == DISP_E_EXCEPTION && pExcepInfo) {
      const QDBusArgument e = out[3].value<QDBusArgument>();
      quint16 code = 0;
      QString src, desc, help;
      quint32 ctx = 0;
      qint32 scode = 0;
      e.beginStructure();
      e >> code >> src >> desc >> help >> ctx >> scode;
      e.endStructure();
      *pExcepInfo = EXCEPINFO{};
      pExcepInfo->wCode = code;
      pExcepInfo->bstrSource = bstr(src);
      pExcepInfo->bstrDescription = bstr(desc);
      pExcepInfo->bstrHelpFile = help.isEmpty() ? nullptr : bstr(help);
      pExcepInfo->dwHelpContext = ctx;
      pExcepInfo->scode = scode;
    }
    if (FAILED(hr)) {
      const QDBusArgument e = out[4].value<QDBusArgument>();
      QString src, desc, help;
      quint32 ctx = 0;
      e.beginStructure();
      e >> src >> desc >> help >> ctx;
      e.endStructure();
      if (!src.isEmpty() || !desc.isEmpty()) {
        CComPtr<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(&create))) {
          std::u16string s16 = src.toStdU16String(), d16 = desc.toStdU16String(), h16 = help.toStdU16String();
          create->SetSource(s16.data());
          create->SetDescription(d16.data());
          create->SetHelpFile(h16.data());
          create->SetHelpContext(ctx);
          CComPtr<IErrorInfo> info;
          if (SUCCEEDED(create->QueryInterface(&info))) SetErrorInfo(0, info);
        }
      }
    }
    return hr;
  }

  // Sends m and waits for the server's answer; a server that is gone answers RPC_E_DISCONNECTED.
  static HRESULT call(QDBusMessage& m, QDBusMessage& reply) {
    QDBusConnection c("");
    if (HRESULT hr = session_bus(c); FAILED(hr)) return hr;
    m.setAutoStartService(false);
    reply = c.call(m, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
      const HRESULT hr = hr_of_error(reply);
      if (hr != RPC_E_DISCONNECTED) set_error("COM", reply.errorMessage());
      return hr;
    }
    return reply.type() == QDBusMessage::ReplyMessage ? S_OK : RPC_E_DISCONNECTED;
  }

 private:
  ~CDispatchProxy() = default;
  std::atomic<ULONG> refs_{1};
  QString service_, path_;
};

HRESULT ClientObjects::put(IUnknown* object, QDBusObjectPath& path) {
  CComPtr<IUnknown> proxy;
  if (FAILED(object->QueryInterface(IID_VlrRemoteObject, reinterpret_cast<void**>(&proxy)))) return DISP_E_TYPEMISMATCH;
  auto* p = static_cast<CDispatchProxy*>(static_cast<IDispatch*>(proxy.get()));
  if (p->service() != service) return DISP_E_TYPEMISMATCH;  // another server's object cannot be reached from this one
  path = QDBusObjectPath(p->path());
  return S_OK;
}

HRESULT ClientObjects::get(const QDBusObjectPath& path, IDispatch** object, QString& why) {
  if (!path.path().startsWith(kObjectPrefix)) {
    why = "the server handed out an object at an unexpected path";
    return E_UNEXPECTED;
  }
  *object = new CDispatchProxy(service, path.path());
  return S_OK;
}

class CClassFactoryProxy final : public IClassFactory {
 public:
  CClassFactoryProxy(QString service, QString path) : service_(std::move(service)), path_(std::move(path)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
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
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    QDBusMessage m = QDBusMessage::createMethodCall(service_, path_, kClassInterface, "CreateInstance");
    QDBusMessage reply;
    if (HRESULT hr = CDispatchProxy::call(m, reply); FAILED(hr)) return hr;
    if (reply.signature() != "io") return RPC_E_DISCONNECTED;
    const HRESULT hr = reply.arguments()[0].toInt();
    if (FAILED(hr)) return hr;
    CComPtr<IDispatch> object;
    QString why;
    ClientObjects side(service_);
    if (FAILED(side.get(qdbus_cast<QDBusObjectPath>(reply.arguments()[1]), &object, why))) return RPC_E_DISCONNECTED;
    return object->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ~CClassFactoryProxy() = default;
  std::atomic<ULONG> refs_{1};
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
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    setsid();  // the server outlives the client that started it
    execv(cargv[0], cargv.data());
    const int e = errno;
    (void)!write(fds[1], &e, sizeof e);
    _exit(127);
  }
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
  std::lock_guard g(s.lock);
  const bool publish = (dwClsContext & CLSCTX_LOCAL_SERVER) != 0;
  if (publish) {
    QDBusConnection c("");
    if (HRESULT hr = session_bus(c); FAILED(hr)) return hr;
    if (!s.bridge) {
      auto* bridge = new CBridgeObject;
      if (!c.registerVirtualObject(kRootPath, bridge, QDBusConnection::SubPath)) {
        delete bridge;
        set_error("COM", "The automation objects cannot be published on the session bus");
        return E_FAIL;
      }
      s.bridge = bridge;
    }
    // The class object is in the table before its name is taken: a client may call at once.
    const DWORD cookie = s.next_cookie++;
    s.classes[cookie] = ClassEntry{rclsid, factory, flags, true};
    const auto reply = c.interface()->registerService(bus_name_of(rclsid), QDBusConnectionInterface::DontQueueService,
                                                      QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
      s.classes.erase(cookie);
      return CO_E_WRONG_SERVER_IDENTITY;
    }
    *lpdwRegister = cookie;
    return S_OK;
  }
  const DWORD cookie = s.next_cookie++;
  s.classes[cookie] = ClassEntry{rclsid, factory, flags, false};
  *lpdwRegister = cookie;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
  CComPtr<IClassFactory> factory;  // released outside the lock
  {
    Server& s = server();
    std::lock_guard g(s.lock);
    auto it = s.classes.find(dwRegister);
    if (it == s.classes.end()) return E_INVALIDARG;
    if (it->second.published) {
      QDBusConnection c("");
      if (SUCCEEDED(session_bus(c))) c.interface()->unregisterService(bus_name_of(it->second.clsid));
    }
    factory = std::move(it->second.factory);
    s.classes.erase(it);
  }
  return S_OK;
}

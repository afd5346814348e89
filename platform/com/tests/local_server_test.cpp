// Out-of-process activation and the IDispatch bridge, against the tests' own local server
// (dispatch_server/) on a private session bus started for each test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QCoreApplication>
#include <QDBusVariant>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "activation.h"
#include "codepage.h"
#include "dispatch_server/test_object.h"
#include "errorinfo.h"
#include "guid_string.h"
#include "local_server.h"
#include "ocidl_connect.h"
#include "private_bus.h"
#include "registry.h"
#include "regsvr_runner.h"
#include "variant.h"

// A VARIANT as a client of its own writes it.
struct Wire {
  quint16 vt = 0;
  QDBusVariant value;
};
Q_DECLARE_METATYPE(Wire)
QDBusArgument& operator<<(QDBusArgument& a, const Wire& w) {
  a.beginStructure();
  a << w.vt << w.value;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Wire& w) {
  a.beginStructure();
  a >> w.vt >> w.value;
  a.endStructure();
  return a;
}

namespace {

using vlr::testing::module_path;
using vlr::testing::PrivateBus;

const QString kBusName = "com.velorin.Automation.C8D3E6A1052C44B7E9F0A1E2D3C4B5A69";
const QString kClassPath = "/com/velorin/Automation/Class/8D3E6A1052C44B7E9F0A1E2D3C4B5A69";
constexpr char kServer[] = "vlr_dispatch_server";

void set_local_server(const std::u16string& command) {
  char16_t clsid[40];
  StringFromGUID2(CLSID_DispatchTestObject, clsid, 40);
  const std::u16string sub = u"CLSID\\" + std::u16string(clsid) + u"\\LocalServer32";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                          static_cast<DWORD>((command.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

std::u16string server_command(const std::string& extra = "") {
  return from_utf8(module_path(kServer) + " /Automation" + extra);
}

// Waits (bounded) until the bus says whether the server's name is owned.
bool wait_for_name(QDBusConnection& bus, bool owned) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (bus.interface()->isServiceRegistered(kBusName).value() != owned) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Waits (bounded) until done() holds.
template <class Done>
bool eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

HRESULT call(IDispatch* d, const char16_t* name, WORD flags, std::vector<CComVariant> args, VARIANT* result,
             EXCEPINFO* ex = nullptr) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR n = const_cast<LPOLESTR>(name);
  if (HRESULT hr = d->GetIDsOfNames(IID_NULL, &n, 1, 0, &id); FAILED(hr)) return hr;
  std::vector<CComVariant> reversed(args.rbegin(), args.rend());
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS dp{reversed.empty() ? nullptr : static_cast<VARIANT*>(reversed.data()),
                (flags & DISPATCH_PROPERTYPUT) ? &put : nullptr, static_cast<UINT>(reversed.size()),
                (flags & DISPATCH_PROPERTYPUT) ? 1u : 0u};
  UINT arg_err = 0;
  return d->Invoke(id, IID_NULL, 0, flags, &dp, result, ex, &arg_err);
}

class LocalServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.Start()) << "dbus-daemon could not be started (Debian's dbus package)";
    raw_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "local_server_test");
    ASSERT_TRUE(raw_.isConnected());
    set_local_server(server_command());
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override {
    CoUninitialize();
    // A server a test left running (a gdbus client never gives its object back) is ended here.
    if (raw_.interface()->isServiceRegistered(kBusName).value()) {
      const uint pid = raw_.interface()->servicePid(kBusName).value();
      if (pid > 0) kill(static_cast<pid_t>(pid), SIGTERM);
      wait_for_name(raw_, false);
    }
    QDBusConnection::disconnectFromBus("local_server_test");
  }

  CComPtr<IDispatch> create() {
    CComPtr<IDispatch> d;
    EXPECT_EQ(CoCreateInstance(CLSID_DispatchTestObject, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&d)),
              S_OK);
    return d;
  }

  // A call a client of its own would send, with the reply it gets.
  QDBusMessage raw_call(const QString& path, const QString& iface, const QString& member, const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kBusName, path, iface, member);
    m.setArguments(args);
    return raw_.call(m, QDBus::Block, 20000);
  }

  PrivateBus bus_;
  QDBusConnection raw_{""};
};

TEST_F(LocalServer, CreationStartsTheServerAndItsObjectsAnswerOnItsMainThread) {
  ASSERT_FALSE(raw_.interface()->isServiceRegistered(kBusName).value());
  for (DWORD context : {DWORD(CLSCTX_LOCAL_SERVER), DWORD(CLSCTX_ALL), DWORD(CLSCTX_SERVER)}) {
    CComPtr<IDispatch> d;
    ASSERT_EQ(CoCreateInstance(CLSID_DispatchTestObject, nullptr, context, IID_IDispatch,
                               reinterpret_cast<void**>(&d)),
              S_OK)
        << context;
    EXPECT_TRUE(raw_.interface()->isServiceRegistered(kBusName).value());
    // It has none of this client's input and output, but its stderr.
    const std::string fds = "/proc/" + std::to_string(raw_.interface()->servicePid(kBusName).value()) + "/fd/";
    auto target = [](const std::string& link) {
      std::error_code e;
      return std::filesystem::read_symlink(link, e).string();
    };
    EXPECT_EQ(target(fds + "0"), "/dev/null");
    EXPECT_EQ(target(fds + "1"), "/dev/null");
    EXPECT_EQ(target(fds + "2"), target("/proc/self/fd/2"));
    CComVariant main_thread;
    ASSERT_EQ(call(d, u"onmainthread", DISPATCH_PROPERTYGET, {}, &main_thread), S_OK);
    EXPECT_EQ(main_thread.vt, VT_BOOL);
    EXPECT_EQ(main_thread.boolVal, VARIANT_TRUE);
    d = nullptr;
    // The last object given back ends the test server: every reference reached it.
    EXPECT_TRUE(wait_for_name(raw_, false)) << "the server still runs after its last object was released";
  }
  // Only an in-process server is asked for: the local server is not started.
  CComPtr<IDispatch> d;
  EXPECT_EQ(CoCreateInstance(CLSID_DispatchTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&d)),
            REGDB_E_CLASSNOTREG);
  CComPtr<IClassFactory> factory;
  EXPECT_EQ(CoGetClassObject(CLSID_DispatchTestObject, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  CComPtr<IUnknown> aggregated;
  CComPtr<IUnknown> outer = factory.get();
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&aggregated)),
            CLASS_E_NOAGGREGATION);
}

TEST_F(LocalServer, ScalarsCrossTheBoundaryWithTheirTypes) {
  CComPtr<IDispatch> d = create();
  ASSERT_TRUE(d);
  CY cy;
  cy.int64 = -123456789;
  CComVariant error(LONG(DISP_E_PARAMNOTFOUND), VT_ERROR);
  CComVariant empty, null;
  null.vt = VT_NULL;
  const CComVariant cases[] = {
      CComVariant(SHORT(-32768)), CComVariant(LONG(2147483647)), CComVariant(3.25), CComVariant(FLOAT(1.5f)),
      CComVariant(true),          CComVariant(false),             CComVariant(u"Kanal \u00e4 \u03a9 \u6ce2"),
      CComVariant(u""),           CComVariant(cy),                CComVariant(45000.75, VT_DATE),
      CComVariant(BYTE(255)),     CComVariant(LONGLONG(-1) << 40), error,
      empty,                      null,
  };
  for (const CComVariant& value : cases) {
    CComVariant back;
    ASSERT_EQ(call(d, u"Echo", DISPATCH_METHOD, {value}, &back), S_OK) << value.vt;
    EXPECT_TRUE(back == value) << "VARTYPE " << value.vt << " came back as " << back.vt;
  }
  CComVariant missing;
  ASSERT_EQ(call(d, u"IsMissing", DISPATCH_METHOD, {error}, &missing), S_OK);
  EXPECT_EQ(missing.boolVal, VARIANT_TRUE);
  ASSERT_EQ(call(d, u"IsMissing", DISPATCH_METHOD, {CComVariant(LONG(0))}, &missing), S_OK);
  EXPECT_EQ(missing.boolVal, VARIANT_FALSE);

  // A property keeps what was put through the bridge, also from a by-reference argument.
  LONG by_ref = 77;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &by_ref;
  CComVariant got;
  ASSERT_EQ(call(d, u"Value", DISPATCH_PROPERTYPUT, {CComVariant(ref)}, nullptr), S_OK);
  ASSERT_EQ(call(d, u"Value", DISPATCH_PROPERTYGET, {}, &got), S_OK);
  EXPECT_TRUE(got == CComVariant(LONG(77)));
}

SAFEARRAY* doubles(LONG lbound, const std::vector<double>& values);

// The caller's variables behind by-reference arguments hold what the server's method left in them.
TEST_F(LocalServer, ByReferenceArgumentsAreWrittenBackToTheCallersVariables) {
  CComPtr<IDispatch> d = create();
  ASSERT_TRUE(d);
  SHORT i2 = -5;
  BYTE ui1 = 254;
  LONG i4 = 41;
  LONGLONG i8 = LONGLONG(1) << 40;
  FLOAT r4 = 0.5f;
  double r8 = -2.25;
  DATE date = 45000.5;
  CY cy;
  cy.int64 = 15000;  // 1.5
  VARIANT_BOOL flag = VARIANT_TRUE;
  BSTR text = SysAllocString(u"CH1");
  SAFEARRAY* points = doubles(0, {1.0, -2.0, 3.5});
  IDispatch* object = nullptr;  // null in, the server's new object out
  CComVariant any(LONG(7));
  LONG by_value = 100;

  struct Ref {
    VARTYPE vt;
    void* where;
  } refs[] = {{VT_I2, &i2},     {VT_UI1, &ui1},  {VT_I4, &i4},         {VT_I8, &i8},
              {VT_R4, &r4},     {VT_R8, &r8},    {VT_DATE, &date},     {VT_CY, &cy},
              {VT_BOOL, &flag}, {VT_BSTR, &text}, {VT_ARRAY | VT_R8, &points}, {VT_DISPATCH, &object},
              {VT_VARIANT, &any}};
  std::vector<VARIANT> args;
  VARIANT plain;
  VariantInit(&plain);
  plain.vt = VT_I4;
  plain.lVal = by_value;
  args.push_back(plain);  // a by-value argument among them stays as it is
  for (const Ref& r : refs) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | r.vt;
    v.byref = r.where;
    args.push_back(v);
  }
  DISPPARAMS dp{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  CComVariant changed;
  ASSERT_EQ(d->Invoke(kBump, IID_NULL, 0, DISPATCH_METHOD, &dp, &changed, nullptr, nullptr), S_OK);
  EXPECT_EQ(changed.lVal, LONG(std::size(refs)));
  EXPECT_EQ(i2, -4);
  EXPECT_EQ(ui1, 255);
  EXPECT_EQ(i4, 42);
  EXPECT_EQ(i8, (LONGLONG(1) << 40) + 1);
  EXPECT_EQ(r4, 1.5f);
  EXPECT_EQ(r8, -1.25);
  EXPECT_EQ(date, 45001.5);
  EXPECT_EQ(cy.int64, 25000);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(std::u16string(text), u"CH1!");
  double* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(points, reinterpret_cast<void**>(&data)), S_OK);
  EXPECT_EQ(std::vector<double>(data, data + 3), (std::vector<double>{2.0, -4.0, 7.0}));
  SafeArrayUnaccessData(points);
  ASSERT_TRUE(object);
  CComVariant count;
  ASSERT_EQ(call(object, u"ObjectCount", DISPATCH_PROPERTYGET, {}, &count), S_OK);
  EXPECT_EQ(count.lVal, 2);
  EXPECT_EQ(any.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(any.bstrVal), u"bumped");
  EXPECT_EQ(args[0].vt, VT_I4);
  EXPECT_EQ(args[0].lVal, by_value);
  SysFreeString(text);
  SafeArrayDestroy(points);
  object->Release();
}

SAFEARRAY* doubles(LONG lbound, const std::vector<double>& values) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, lbound, static_cast<ULONG>(values.size()));
  double* data = nullptr;
  SafeArrayAccessData(psa, reinterpret_cast<void**>(&data));
  std::copy(values.begin(), values.end(), data);
  SafeArrayUnaccessData(psa);
  return psa;
}

TEST_F(LocalServer, ArraysKeepTheirBoundsTypesAndElements) {
  CComPtr<IDispatch> d = create();
  ASSERT_TRUE(d);
  std::vector<double> points(1000);
  for (size_t i = 0; i < points.size(); ++i) points[i] = std::sin(double(i) / 10.0) * 1e3 + 1e-9 * double(i);
  CComVariant array;
  array.vt = VT_ARRAY | VT_R8;
  array.parray = doubles(1, points);
  ASSERT_EQ(call(d, u"Value", DISPATCH_PROPERTYPUT, {array}, nullptr), S_OK);
  CComVariant back;
  ASSERT_EQ(call(d, u"Value", DISPATCH_PROPERTYGET, {}, &back), S_OK);
  ASSERT_EQ(back.vt, VT_ARRAY | VT_R8);
  LONG lb = 0, ub = 0;
  SafeArrayGetLBound(back.parray, 1, &lb);
  SafeArrayGetUBound(back.parray, 1, &ub);
  EXPECT_EQ(lb, 1);
  EXPECT_EQ(ub, 1000);
  double* data = nullptr;
  SafeArrayAccessData(back.parray, reinterpret_cast<void**>(&data));
  EXPECT_TRUE(std::equal(points.begin(), points.end(), data));
  SafeArrayUnaccessData(back.parray);

  CComVariant sum;
  ASSERT_EQ(call(d, u"Sum", DISPATCH_METHOD, {array}, &sum), S_OK);
  double expected = 0;
  for (double p : points) expected += p;
  EXPECT_DOUBLE_EQ(sum.dblVal, expected);

  // Two dimensions of shorts, strings, and VARIANTs of mixed types.
  SAFEARRAYBOUND two[2] = {{3, -1}, {2, 5}};
  CComVariant grid;
  grid.vt = VT_ARRAY | VT_I2;
  grid.parray = SafeArrayCreate(VT_I2, 2, two);
  SHORT* cells = nullptr;
  SafeArrayAccessData(grid.parray, reinterpret_cast<void**>(&cells));
  for (SHORT i = 0; i < 6; ++i) cells[i] = SHORT(i * 1000 - 3000);
  SafeArrayUnaccessData(grid.parray);

  CComVariant words;
  words.vt = VT_ARRAY | VT_BSTR;
  words.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
  LONG i0 = 0, i1 = 1;
  CComBSTR w0(u"CH1"), w1(u"");
  SafeArrayPutElement(words.parray, &i0, w0.m_str);
  SafeArrayPutElement(words.parray, &i1, w1.m_str);

  CComVariant mixed;
  mixed.vt = VT_ARRAY | VT_VARIANT;
  mixed.parray = SafeArrayCreateVector(VT_VARIANT, 0, 3);
  CComVariant m0(LONG(1)), m1(u"two"), m2(array);
  SafeArrayPutElement(mixed.parray, &i0, &m0);
  SafeArrayPutElement(mixed.parray, &i1, &m1);
  LONG i2 = 2;
  SafeArrayPutElement(mixed.parray, &i2, &m2);

  for (const CComVariant* value : {&grid, &words, &mixed}) {
    CComVariant echoed;
    ASSERT_EQ(call(d, u"Echo", DISPATCH_METHOD, {*value}, &echoed), S_OK);
    ASSERT_EQ(echoed.vt, value->vt);
    ASSERT_EQ(SafeArrayGetDim(echoed.parray), SafeArrayGetDim(value->parray));
    for (UINT dim = 1; dim <= SafeArrayGetDim(value->parray); ++dim) {
      LONG a = 0, b = 0;
      SafeArrayGetLBound(echoed.parray, dim, &a);
      SafeArrayGetLBound(value->parray, dim, &b);
      EXPECT_EQ(a, b);
      SafeArrayGetUBound(echoed.parray, dim, &a);
      SafeArrayGetUBound(value->parray, dim, &b);
      EXPECT_EQ(a, b);
    }
  }
  CComVariant grid_back;
  ASSERT_EQ(call(d, u"Echo", DISPATCH_METHOD, {grid}, &grid_back), S_OK);
  SafeArrayAccessData(grid_back.parray, reinterpret_cast<void**>(&cells));
  for (SHORT i = 0; i < 6; ++i) EXPECT_EQ(cells[i], SHORT(i * 1000 - 3000));
  SafeArrayUnaccessData(grid_back.parray);
  CComVariant mixed_back;
  ASSERT_EQ(call(d, u"Echo", DISPATCH_METHOD, {mixed}, &mixed_back), S_OK);
  CComVariant e1, e2;
  SafeArrayGetElement(mixed_back.parray, &i1, &e1);
  EXPECT_TRUE(e1 == m1);
  SafeArrayGetElement(mixed_back.parray, &i2, &e2);
  EXPECT_EQ(e2.vt, VT_ARRAY | VT_R8);
}

TEST_F(LocalServer, ObjectsComeBackAsProxiesAndGoBackAsTheServersOwn) {
  CComPtr<IDispatch> d = create();
  ASSERT_TRUE(d);
  CComVariant child;
  ASSERT_EQ(call(d, u"Child", DISPATCH_PROPERTYGET, {}, &child), S_OK);
  ASSERT_EQ(child.vt, VT_DISPATCH);
  ASSERT_TRUE(child.pdispVal);
  CComVariant count;
  ASSERT_EQ(call(child.pdispVal, u"ObjectCount", DISPATCH_PROPERTYGET, {}, &count), S_OK);
  EXPECT_EQ(count.lVal, 2);
  // The child passed back is the server's object itself, not a proxy of a proxy.
  CComVariant ours;
  ASSERT_EQ(call(d, u"IsOurs", DISPATCH_METHOD, {child}, &ours), S_OK);
  EXPECT_EQ(ours.boolVal, VARIANT_TRUE);
  // Releasing the proxy releases the server's object.
  child.Clear();
  ASSERT_EQ(call(d, u"ObjectCount", DISPATCH_PROPERTYGET, {}, &count), S_OK);
  EXPECT_EQ(count.lVal, 1);

  // One proxy stands for one server object: handed out again, it is the same IUnknown.
  CComVariant same, other;
  ASSERT_EQ(call(d, u"Echo", DISPATCH_METHOD, {CComVariant(d.get())}, &same), S_OK);
  ASSERT_EQ(same.vt, VT_DISPATCH);
  EXPECT_EQ(same.pdispVal, d.get());
  CComPtr<IUnknown> first, second;
  ASSERT_EQ(d->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&first)), S_OK);
  ASSERT_EQ(same.pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&second)), S_OK);
  EXPECT_EQ(first.get(), second.get());
  ASSERT_EQ(call(d, u"Child", DISPATCH_PROPERTYGET, {}, &child), S_OK);
  ASSERT_EQ(call(d, u"Child", DISPATCH_PROPERTYGET, {}, &other), S_OK);
  EXPECT_NE(child.pdispVal, other.pdispVal);
  // The server counted one reference per proxy, not per hand-out: the last release ends it.
  same.Clear();
  first = nullptr;
  second = nullptr;
  child.Clear();
  other.Clear();
  ASSERT_EQ(call(d, u"ObjectCount", DISPATCH_PROPERTYGET, {}, &count), S_OK);
  EXPECT_EQ(count.lVal, 1);
  d = nullptr;
  EXPECT_TRUE(wait_for_name(raw_, false)) << "a reference counted for a proxy handed out twice was kept";
}

TEST_F(LocalServer, FailuresCarryTheirExceptionAndErrorInformation) {
  CComPtr<IDispatch> d = create();
  ASSERT_TRUE(d);
  EXCEPINFO ex{};
  CComVariant result;
  ASSERT_EQ(call(d, u"Fail", DISPATCH_METHOD, {}, &result, &ex), DISP_E_EXCEPTION);
  EXPECT_EQ(ex.wCode, 1001);
  EXPECT_EQ(ex.scode, E_INVALIDARG);
  EXPECT_EQ(std::u16string(ex.bstrSource), u"DispatchTestServer");
  EXPECT_EQ(std::u16string(ex.bstrDescription), u"The test object was asked to fail");
  SysFreeString(ex.bstrSource);
  SysFreeString(ex.bstrDescription);
  SysFreeString(ex.bstrHelpFile);
  CComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR desc = nullptr;
  info->GetDescription(&desc);
  EXPECT_EQ(std::u16string(desc), u"The test object was asked to fail");
  SysFreeString(desc);

  struct Case {
    const char* what;
    DISPID id;
    HRESULT expected;
  } cases[] = {{"an unknown dispatch id", 4242, DISP_E_MEMBERNOTFOUND},
               {"too few arguments", kEcho, DISP_E_BADPARAMCOUNT}};
  for (const Case& c : cases) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(d->Invoke(c.id, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), c.expected) << c.what;
  }
  LPOLESTR name = const_cast<LPOLESTR>(u"NoSuchMember");
  DISPID id = 0;
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  // Only objects of the same server can be passed to it.
  CComPtr<IUnknown> local;
  CComVariant not_remote;
  ASSERT_EQ(CreateErrorInfo(reinterpret_cast<ICreateErrorInfo**>(&local)), S_OK);
  not_remote = CComVariant(local.get());
  EXPECT_EQ(call(d, u"Echo", DISPATCH_METHOD, {not_remote}, &result), DISP_E_TYPEMISMATCH);
}

TEST_F(LocalServer, AServerThatCannotBeStartedIsAnExecFailure) {
  const std::u16string commands[] = {
      from_utf8(module_path("no_such_server") + " /Automation"),
      u"vlr_dispatch_server /Automation",      // not an absolute path
      u"/bin/sh -c true",                      // outside the suite's folders
      server_command(" --exit-at-once"),       // starts, but ends without registering
  };
  for (const std::u16string& command : commands) {
    set_local_server(command);
    CComPtr<IDispatch> d;
    EXPECT_EQ(CoCreateInstance(CLSID_DispatchTestObject, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&d)),
              CO_E_SERVER_EXEC_FAILURE)
        << to_utf8(command);
  }
}

TEST_F(LocalServer, AKilledServerDisconnectsItsProxiesAndANewCreationStartsAnother) {
  CComPtr<IDispatch> d = create();
  ASSERT_TRUE(d);
  const uint pid = raw_.interface()->servicePid(kBusName).value();
  ASSERT_GT(pid, 0u);
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
  ASSERT_TRUE(wait_for_name(raw_, false));
  CComVariant result;
  EXPECT_EQ(call(d, u"ObjectCount", DISPATCH_PROPERTYGET, {}, &result), RPC_E_DISCONNECTED);
  CComPtr<IDispatch> fresh = create();
  ASSERT_TRUE(fresh);
  EXPECT_NE(raw_.interface()->servicePid(kBusName).value(), pid);
  // The old proxy stays disconnected: it never reaches the new server's objects.
  EXPECT_EQ(call(d, u"ObjectCount", DISPATCH_PROPERTYGET, {}, &result), RPC_E_DISCONNECTED);
  ASSERT_EQ(call(fresh, u"ObjectCount", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(result.lVal, 1);
}

LONG long_property(IDispatch* d, const char16_t* name) {
  CComVariant v;
  if (FAILED(call(d, name, DISPATCH_PROPERTYGET, {}, &v)) || v.vt != VT_I4) return -1;
  return v.lVal;
}

// A second client, a process of its own, holds three objects and is killed while the server runs
// its call; the first client is served meanwhile and the dead client's objects are freed.
TEST_F(LocalServer, AClientKilledInTheMiddleOfACallHasItsObjectsFreedWhileTheOtherGoesOn) {
  CComPtr<IDispatch> d = create();
  ASSERT_TRUE(d);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const std::string client = module_path("vlr_dispatch_client");
  const pid_t other = fork();
  if (other == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl(client.c_str(), client.c_str(), "20000", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string said;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') said += c;
  close(out[0]);
  ASSERT_EQ(said, "ready 4") << "the second client could not create its objects";
  EXPECT_EQ(long_property(d, u"ObjectCount"), 4);
  // Its Wait is under way in the server, and this client's calls are answered meanwhile.
  ASSERT_TRUE(eventually([&] { return long_property(d, u"Waiting") == 1; }));
  ASSERT_EQ(kill(other, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFSIGNALED(status));
  // Its objects go at once, but for the child its call still runs on; this client's stays.
  EXPECT_TRUE(eventually([&] { return long_property(d, u"ObjectCount") == 2; }))
      << long_property(d, u"ObjectCount") << " objects left";
  EXPECT_EQ(long_property(d, u"Waiting"), 1);
  CComVariant child;
  ASSERT_EQ(call(d, u"Child", DISPATCH_PROPERTYGET, {}, &child), S_OK);
  EXPECT_EQ(long_property(d, u"ObjectCount"), 3);
}

// Threads of one client call one server at once, each on its own connection to the server's
// channel: each gets its own answers, and one thread's long call holds up none of the others.
TEST_F(LocalServer, ThreadsOfOneClientCallAtOnceAndEachGetsItsOwnAnswers) {
  CComPtr<IDispatch> d = create();
  ASSERT_TRUE(d);
  HRESULT waited = E_FAIL;
  std::thread slow([&] {
    CComVariant done;
    waited = call(d, u"Wait", DISPATCH_METHOD, {CComVariant(4000L)}, &done);
  });
  ASSERT_TRUE(eventually([&] { return long_property(d, u"Waiting") == 1; }));
  constexpr int kThreads = 3, kCalls = 100;
  std::vector<int> wrong(kThreads, 0), failed(kThreads, 0);
  std::vector<std::thread> echoes;
  for (int t = 0; t < kThreads; ++t)
    echoes.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        const LONG mine = t * 100000 + i;
        CComVariant back;
        if (FAILED(call(d, u"Echo", DISPATCH_METHOD, {CComVariant(mine)}, &back)))
          ++failed[t];
        else if (back.vt != VT_I4 || back.lVal != mine)
          ++wrong[t];
      }
    });
  for (auto& e : echoes) e.join();
  // Every echo was answered while the long call was still under way.
  EXPECT_EQ(long_property(d, u"Waiting"), 1);
  slow.join();
  EXPECT_EQ(waited, S_OK);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failed[t], 0) << "thread " << t;
    EXPECT_EQ(wrong[t], 0) << "thread " << t;
  }
}

// A client program that lets go of its objects and ends at once: each Release reaches the server
// before the client leaves the bus (dbus-monitor watches the bus), and the server then ends.
TEST_F(LocalServer, AClientThatReleasesAndEndsAtOnceIsHeardBeforeItLeaves) {
  if (system("command -v dbus-monitor >/dev/null 2>&1") != 0) GTEST_SKIP() << "dbus-monitor (dbus) is not installed";
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const char* argv[] = {"dbus-monitor", "--session", "type='method_call',member='CreateInstance'",
                        "type='method_call',member='Release'", "type='signal',member='NameOwnerChanged'", nullptr};
  pid_t monitor = -1;
  ASSERT_EQ(posix_spawnp(&monitor, "dbus-monitor", &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  struct Reaped {
    explicit Reaped(pid_t p) : pid(p) {}
    pid_t pid;
    ~Reaped() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  };
  std::optional<Reaped> reaped;
  reaped.emplace(monitor);
  std::string seen;  // everything it printed
  auto next_line = [&](std::string& line) {
    line.clear();
    char c;
    ssize_t n;
    while ((n = read(out[0], &c, 1)) == 1 && c != '\n') line += c;
    seen += line + "\n";
    return n == 1;
  };
  // It monitors once it has given up the name it was given.
  std::string line;
  while (next_line(line) && line.find("member=NameLost") == std::string::npos) {
  }
  ASSERT_NE(line.find("member=NameLost"), std::string::npos) << seen;

  const std::string client = module_path("vlr_dispatch_client");
  const pid_t other = fork();
  if (other == 0) {
    execl(client.c_str(), client.c_str(), "release", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(wait_for_name(raw_, false)) << "the server still runs after its only client let go";
  // The server may end before the bus has told of the client's own exit: read on (bounded) until it has.
  auto departed = [&] {
    const size_t at = seen.find("member=CreateInstance");
    if (at == std::string::npos) return false;
    const size_t from = seen.rfind("sender=", at) + 7;
    const std::string who = seen.substr(from, seen.find(' ', from) - from);
    return seen.find("   string \"" + who + "\"\n   string \"" + who + "\"\n   string \"\"\n") != std::string::npos;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!departed() && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{out[0], POLLIN, 0};
    if (poll(&ready, 1, 100) > 0 && !next_line(line)) break;
  }
  reaped.reset();  // ends it; what it printed so far is still to be read
  while (next_line(line)) {
  }
  close(out[0]);

  // The client is the sender of the one creation; its releases come before its departure.
  const size_t create_at = seen.find("member=CreateInstance");
  ASSERT_NE(create_at, std::string::npos) << seen;
  const size_t sender_at = seen.rfind("sender=", create_at) + 7;
  const std::string name = seen.substr(sender_at, seen.find(' ', sender_at) - sender_at);
  const size_t left = seen.find("   string \"" + name + "\"\n   string \"" + name + "\"\n   string \"\"\n");
  ASSERT_NE(left, std::string::npos) << "the client never left the bus:\n" << seen;
  int releases = 0;
  for (size_t at = seen.find("sender=" + name + " "); at < left; at = seen.find("sender=" + name + " ", at + 1))
    if (seen.find("member=Release", at) < seen.find('\n', at)) ++releases;
  EXPECT_EQ(releases, 3) << seen;
}

// A client's own event sink: keeps the modes of the ModeChanged events it got, whether they came
// on the thread that made it, and (when given the server's object) what the server answered to a
// call made back to it from inside the event.
class CSink final : public IDispatch {
 public:
  explicit CSink(IDispatch* call_back = nullptr) : call_back_(call_back), thread_(QThread::currentThread()) {}
  std::vector<LONG> modes;
  bool on_own_thread = true;
  LONG count_seen = -1;
  std::function<void()> on_event;
  ULONG refs() const { return refs_; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID_DispatchTestEvents) {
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
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT*, EXCEPINFO*, UINT*) override {
    if (id != kModeChanged || dp->cArgs != 1 || dp->rgvarg[0].vt != VT_I4) return DISP_E_MEMBERNOTFOUND;
    modes.push_back(dp->rgvarg[0].lVal);
    if (QThread::currentThread() != thread_) on_own_thread = false;
    if (call_back_) count_seen = long_property(call_back_, u"ObjectCount");
    if (on_event) on_event();
    return S_OK;
  }

 private:
  ~CSink() = default;
  std::atomic<ULONG> refs_{1};
  IDispatch* call_back_;
  QThread* thread_;
};

HRESULT advise(IDispatch* d, IUnknown* sink, CComPtr<IConnectionPoint>& point, DWORD& cookie) {
  CComPtr<IConnectionPointContainer> container;
  if (HRESULT hr = d->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)); FAILED(hr))
    return hr;
  if (HRESULT hr = container->FindConnectionPoint(DIID_DispatchTestEvents, &point); FAILED(hr)) return hr;
  return point->Advise(sink, &cookie);
}

// The sink gets the event while this thread waits in its call to Fire, and may call the server
// back from inside it; after Unadvise no event comes and the server gives the sink back.
TEST_F(LocalServer, EventsReachTheClientsSinkWhileItWaitsInItsCall) {
  CComPtr<IDispatch> d = create();
  ASSERT_TRUE(d);
  CComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(d->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
  CComPtr<IConnectionPoint> none;
  EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, &none), CONNECT_E_NOCONNECTION);
  EXPECT_FALSE(none);

  CComPtr<CSink> sink;
  sink.Attach(new CSink(d));
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  ASSERT_EQ(advise(d, sink, point, cookie), S_OK);
  IID iid{};
  ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, DIID_DispatchTestEvents);
  EXPECT_EQ(long_property(d, u"SinkCount"), 1);
  CComVariant took;
  ASSERT_EQ(call(d, u"Fire", DISPATCH_METHOD, {CComVariant(LONG(7))}, &took), S_OK);
  EXPECT_EQ(took.lVal, 1);
  EXPECT_EQ(sink->modes, std::vector<LONG>{7});
  EXPECT_TRUE(sink->on_own_thread);
  EXPECT_EQ(sink->count_seen, 1) << "the call back from inside the event was not answered";

  ASSERT_EQ(point->Unadvise(cookie), S_OK);
  EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(call(d, u"Fire", DISPATCH_METHOD, {CComVariant(LONG(8))}, &took), S_OK);
  EXPECT_EQ(took.lVal, 0);
  EXPECT_EQ(sink->modes, std::vector<LONG>{7});
  // The server's proxy of the sink goes, and with it the reference it held here.
  EXPECT_TRUE(eventually([&] {
    vlr::com::PumpIncomingCalls(0);
    return sink->refs() == 1;
  })) << sink->refs() << " references left";
}

// A client without a Qt event loop gets the events of a timer in the server when it pumps.
TEST_F(LocalServer, EventsFromATimerReachAClientThatPumps) {
  CComPtr<IDispatch> d = create();
  ASSERT_TRUE(d);
  CComPtr<CSink> sink;
  sink.Attach(new CSink);
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  ASSERT_EQ(advise(d, sink, point, cookie), S_OK);
  ASSERT_EQ(call(d, u"FireLater", DISPATCH_METHOD, {CComVariant(LONG(9)), CComVariant(LONG(20))}, nullptr), S_OK);
  EXPECT_TRUE(sink->modes.empty());  // nothing runs here before the client pumps
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (sink->modes.empty() && std::chrono::steady_clock::now() < deadline) vlr::com::PumpIncomingCalls(100);
  EXPECT_EQ(sink->modes, std::vector<LONG>{9});
  EXPECT_TRUE(sink->on_own_thread);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

// A client with a Qt event loop gets them from its loop, with no call of its own.
TEST_F(LocalServer, EventsFromATimerReachAClientWithAQtEventLoop) {
  int argc = 1;
  char name[] = "com_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  CComPtr<IDispatch> d = create();
  ASSERT_TRUE(d);
  CComPtr<CSink> sink;
  sink.Attach(new CSink);
  CComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  ASSERT_EQ(advise(d, sink, point, cookie), S_OK);
  QEventLoop loop;
  sink->on_event = [&] { loop.quit(); };
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);  // a bound, should the event never come
  ASSERT_EQ(call(d, u"FireLater", DISPATCH_METHOD, {CComVariant(LONG(11)), CComVariant(LONG(20))}, nullptr), S_OK);
  loop.exec();
  EXPECT_EQ(sink->modes, std::vector<LONG>{11});
  EXPECT_TRUE(sink->on_own_thread);
  sink->on_event = nullptr;
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

// The server disconnects the sinks of a client that leaves the bus, and only the client that
// connected a sink can disconnect it. Driven by plain connections, from the documented interface.
TEST_F(LocalServer, ASinkGoesWhenItsClientLeavesAndOnlyThatClientUnadvisesIt) {
  CComPtr<IDispatch> d = create();  // starts the server
  ASSERT_TRUE(d);
  qDBusRegisterMetaType<Wire>();
  qDBusRegisterMetaType<QList<Wire>>();
  const QDBusMessage created = raw_call(kClassPath, "com.velorin.Automation.ClassObject", "CreateInstance", {});
  ASSERT_EQ(created.signature(), "io");
  const QString object = qdbus_cast<QDBusObjectPath>(created.arguments()[1]).path();
  const QString dispatch = "com.velorin.Automation.Dispatch";
  const QString iid = "{3C9A4E21-7B0D-4F6A-8E15-2A4B6C8D0E1F}";
  auto sink_count = [&] {
    const QDBusMessage r = raw_call(object, dispatch, "Invoke",
                                    {QVariant::fromValue(qint32(kSinkCount)), QVariant::fromValue(quint32(0)),
                                     QVariant::fromValue(quint16(DISPATCH_PROPERTYGET)),
                                     QVariant::fromValue(QList<Wire>{}), QVariant::fromValue(QList<qint32>{})});
    if (r.signature() != "i(qv)u(qsssui)(sssu)a(qv)") return -1;
    return qdbus_cast<Wire>(r.arguments()[1]).value.variant().toInt();
  };
  quint32 cookie = 0;
  {
    // Closed when the last handle on it goes, after disconnectFromBus below.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "local_server_test_sink");
    ASSERT_TRUE(other.isConnected());
    QDBusMessage advise = QDBusMessage::createMethodCall(kBusName, object, dispatch, "Advise");
    advise << iid
           << QVariant::fromValue(Wire{VT_DISPATCH, QDBusVariant(QVariant::fromValue(
                                                        QDBusObjectPath("/com/velorin/Automation/Client/1")))});
    const QDBusMessage advised = other.call(advise, QDBus::Block, 20000);
    ASSERT_EQ(advised.signature(), "iu") << advised.errorMessage().toStdString();
    ASSERT_EQ(advised.arguments()[0].toInt(), S_OK);
    cookie = advised.arguments()[1].toUInt();
  }
  EXPECT_EQ(sink_count(), 1);
  const QDBusMessage refused = raw_call(object, dispatch, "Unadvise", {iid, QVariant::fromValue(cookie)});
  ASSERT_EQ(refused.signature(), "i");
  EXPECT_EQ(refused.arguments()[0].toInt(), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(sink_count(), 1);
  QDBusConnection::disconnectFromBus("local_server_test_sink");
  EXPECT_TRUE(eventually([&] { return sink_count() == 0; })) << "the sink of a client that left is still connected";
}

// A client enumerates the object's two connection points and, on a point, exactly the
// connections it made there itself: its very sink objects with the cookies Advise gave, not
// another client's, and fewer once it unadvises one.
TEST_F(LocalServer, AClientEnumeratesThePointsAndOnlyItsOwnConnections) {
  CComPtr<IDispatch> d = create();
  ASSERT_TRUE(d);
  CComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(d->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
  CComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(&points), S_OK);
  IConnectionPoint* got[3] = {};
  ULONG fetched = 0;
  ASSERT_EQ(points->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  std::vector<IID> iids;
  for (ULONG i = 0; i < fetched; ++i) {
    IID iid{};
    EXPECT_EQ(got[i]->GetConnectionInterface(&iid), S_OK);
    iids.push_back(iid);
    CComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(got[i]->GetConnectionPointContainer(&back), S_OK);
    CComPtr<IUnknown> a, b;
    back->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    d->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    EXPECT_EQ(a.get(), b.get()) << "a point's container is not the object";
    got[i]->Release();
  }
  EXPECT_TRUE((iids == std::vector<IID>{DIID_DispatchTestEvents, DIID_DispatchTestNotices} ||
               iids == std::vector<IID>{DIID_DispatchTestNotices, DIID_DispatchTestEvents}));
  // Past the end, back to the start, and a clone going on from where its original stands.
  IConnectionPoint* one = nullptr;
  EXPECT_EQ(points->Next(1, &one, nullptr), S_FALSE);
  EXPECT_EQ(points->Next(2, got, nullptr), E_POINTER);
  ASSERT_EQ(points->Reset(), S_OK);
  ASSERT_EQ(points->Skip(1), S_OK);
  CComPtr<IEnumConnectionPoints> clone;
  ASSERT_EQ(points->Clone(&clone), S_OK);
  EXPECT_EQ(points->Skip(2), S_FALSE);
  ASSERT_EQ(clone->Next(1, &one, nullptr), S_OK);
  CComPtr<IConnectionPoint> second;
  second.Attach(one);
  IID iid{};
  ASSERT_EQ(second->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, iids[1]);
  EXPECT_EQ(clone->Next(1, &one, nullptr), S_FALSE);

  // Two sinks of this client's, connected through a point the enumeration gave.
  ASSERT_EQ(points->Reset(), S_OK);
  CComPtr<IConnectionPoint> events, notices;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(points->Next(1, &one, nullptr), S_OK);
    ASSERT_EQ(one->GetConnectionInterface(&iid), S_OK);
    (iid == DIID_DispatchTestEvents ? events : notices).Attach(one);
  }
  ASSERT_TRUE(events && notices);
  CComPtr<CSink> first_sink, second_sink;
  first_sink.Attach(new CSink);
  second_sink.Attach(new CSink);
  DWORD first_cookie = 0, second_cookie = 0;
  ASSERT_EQ(events->Advise(first_sink, &first_cookie), S_OK);
  ASSERT_EQ(events->Advise(second_sink, &second_cookie), S_OK);

  // Another client connects a sink of its own to the same object, found by a value put here.
  ASSERT_EQ(call(d, u"Value", DISPATCH_PROPERTYPUT, {CComVariant(u"enumerated")}, nullptr), S_OK);
  qDBusRegisterMetaType<Wire>();
  qDBusRegisterMetaType<QList<Wire>>();
  const QString dispatch = "com.velorin.Automation.Dispatch";
  auto text_of = [](REFIID iid) {
    char16_t text[40];
    StringFromGUID2(iid, text, 40);
    return QString::fromStdU16String(text);
  };
  const QString events_iid = text_of(DIID_DispatchTestEvents);
  QString object;
  for (int n = 1; n < 10 && object.isEmpty(); ++n) {
    const QString path = "/com/velorin/Automation/Object/" + QString::number(n);
    const QDBusMessage r = raw_call(path, dispatch, "Invoke",
                                    {QVariant::fromValue(qint32(kValue)), QVariant::fromValue(quint32(0)),
                                     QVariant::fromValue(quint16(DISPATCH_PROPERTYGET)),
                                     QVariant::fromValue(QList<Wire>{}), QVariant::fromValue(QList<qint32>{})});
    if (r.signature() == "i(qv)u(qsssui)(sssu)a(qv)" &&
        qdbus_cast<Wire>(r.arguments()[1]).value.variant().toString() == "enumerated")
      object = path;
  }
  ASSERT_FALSE(object.isEmpty()) << "the client's object is not found on the bus";
  // What a plain D-Bus client is told: its own (sink, cookie) pairs, or the point's failure.
  auto connections_of = [&](const QString& iid, HRESULT& hr) {
    std::vector<std::pair<std::string, quint32>> out;
    const QDBusMessage r = raw_call(object, dispatch, "EnumConnections", {iid});
    EXPECT_EQ(r.signature(), "ia(ou)") << r.errorMessage().toStdString();
    if (r.signature() != "ia(ou)") return out;
    hr = r.arguments()[0].toInt();
    const QDBusArgument list = r.arguments()[1].value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
      QDBusObjectPath sink;
      quint32 cookie = 0;
      list.beginStructure();
      list >> sink >> cookie;
      list.endStructure();
      out.emplace_back(sink.path().toStdString(), cookie);
    }
    list.endArray();
    return out;
  };
  HRESULT hr = E_FAIL;
  EXPECT_TRUE(connections_of(events_iid, hr).empty()) << "another client's connections are shown";
  EXPECT_EQ(hr, S_OK);
  QDBusMessage advise = QDBusMessage::createMethodCall(kBusName, object, dispatch, "Advise");
  advise << events_iid
         << QVariant::fromValue(
                Wire{VT_DISPATCH, QDBusVariant(QVariant::fromValue(QDBusObjectPath("/com/velorin/Automation/Client/7")))});
  const QDBusMessage advised = raw_.call(advise, QDBus::Block, 20000);
  ASSERT_EQ(advised.signature(), "iu") << advised.errorMessage().toStdString();
  ASSERT_EQ(advised.arguments()[0].toInt(), S_OK);
  const quint32 other_cookie = advised.arguments()[1].toUInt();
  using Listed = std::vector<std::pair<std::string, quint32>>;
  EXPECT_EQ(connections_of(events_iid, hr), (Listed{{"/com/velorin/Automation/Client/7", other_cookie}}));
  connections_of(text_of(IID_IDispatch), hr);
  EXPECT_EQ(hr, CONNECT_E_NOCONNECTION);
  EXPECT_EQ(long_property(d, u"SinkCount"), 3);

  // This client sees its two sinks, each handed out with a reference the caller gives back.
  using Connection = std::pair<IUnknown*, DWORD>;
  auto connections_here = [&](IConnectionPoint* point) {
    std::vector<Connection> out;
    CComPtr<IEnumConnections> e;
    EXPECT_EQ(point->EnumConnections(&e), S_OK);
    if (!e) return out;
    const ULONG first_refs = first_sink->refs();
    CONNECTDATA data[4] = {};
    ULONG n = 0;
    EXPECT_EQ(e->Next(4, data, &n), S_FALSE);
    for (ULONG i = 0; i < n; ++i) out.emplace_back(data[i].pUnk, data[i].dwCookie);
    const bool first_listed = std::count(out.begin(), out.end(), Connection{first_sink.get(), first_cookie}) == 1;
    EXPECT_EQ(first_sink->refs(), first_refs + (first_listed ? 1 : 0)) << "a listed sink was not AddRef'd";
    for (ULONG i = 0; i < n; ++i) data[i].pUnk->Release();
    std::sort(out.begin(), out.end());
    return out;
  };
  auto expected = [](std::vector<Connection> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(connections_here(events), expected({{first_sink.get(), first_cookie}, {second_sink.get(), second_cookie}}));
  EXPECT_TRUE(connections_here(notices).empty());
  ASSERT_EQ(events->Unadvise(first_cookie), S_OK);
  EXPECT_EQ(connections_here(events), expected({{second_sink.get(), second_cookie}}));
  EXPECT_EQ(events->Unadvise(second_cookie), S_OK);
  EXPECT_TRUE(connections_here(events).empty());
  EXPECT_EQ(connections_of(events_iid, hr).size(), 1u) << "the other client's connection went with this one's";
}

// Runs before anything in its process touches a bus: libdbus remembers the session address once read.
TEST(LocalServerWithoutBus, CreationFailsAndSaysWhy) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  set_local_server(server_command());
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("DISPLAY");
  char dir[] = "/tmp/vlr-nobus-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  setenv("XDG_RUNTIME_DIR", dir, 1);  // no bus socket there either
  CComPtr<IDispatch> d;
  EXPECT_EQ(CoCreateInstance(CLSID_DispatchTestObject, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&d)),
            HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE));
  CComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR desc = nullptr;
  info->GetDescription(&desc);
  EXPECT_NE(to_utf8(desc).find("No D-Bus session bus"), std::string::npos) << to_utf8(desc);
  SysFreeString(desc);
  std::filesystem::remove(dir);
  CoUninitialize();
}

// Bad calls from a client of its own get error replies, and the server goes on serving.
TEST_F(LocalServer, BadCallsAreRefusedWithErrorRepliesAndHarmNothing) {
  CComPtr<IDispatch> d = create();
  ASSERT_TRUE(d);
  const QDBusMessage created = raw_call(kClassPath, "com.velorin.Automation.ClassObject", "CreateInstance", {});
  ASSERT_EQ(created.signature(), "io");
  ASSERT_EQ(created.arguments()[0].toInt(), S_OK);
  const QString object = qdbus_cast<QDBusObjectPath>(created.arguments()[1]).path();
  const QString dispatch = "com.velorin.Automation.Dispatch";

  auto wire = [](quint16 vt, const QVariant& value) {
    qDBusRegisterMetaType<Wire>();
    qDBusRegisterMetaType<QList<Wire>>();
    return QVariant::fromValue(QList<Wire>{Wire{vt, QDBusVariant(value)}});
  };
  auto array_value = [](const QList<qint32>& bounds, const QList<double>& data) {
    QDBusArgument a;
    a.beginStructure();
    a << bounds << data;
    a.endStructure();
    return QVariant::fromValue(a);
  };
  const QVariant no_named = QVariant::fromValue(QList<qint32>{});
  auto invoke_args = [&](const QVariant& args) {
    return QVariantList{QVariant::fromValue(qint32(kValue)), QVariant::fromValue(quint32(0)),
                        QVariant::fromValue(quint16(DISPATCH_PROPERTYPUT)), args, no_named};
  };

  struct Case {
    const char* what;
    QString path, iface, member;
    QVariantList args;
    QString error;
  } cases[] = {
      {"an unknown object path", "/com/velorin/Automation/Object/999999", dispatch, "Invoke", {},
       "org.freedesktop.DBus.Error.UnknownObject"},
      {"a path that is no object", "/com/velorin/Automation/Object/x", dispatch, "Release", {},
       "org.freedesktop.DBus.Error.UnknownObject"},
      {"an unknown class", "/com/velorin/Automation/Class/0", "com.velorin.Automation.ClassObject", "CreateInstance",
       {}, "org.freedesktop.DBus.Error.UnknownObject"},
      {"an unknown member", object, dispatch, "Explode", {}, "org.freedesktop.DBus.Error.UnknownMethod"},
      {"wrong argument types", object, dispatch, "GetIDsOfNames", {QVariant::fromValue(qint32(1))},
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"a VARTYPE its value does not carry", object, dispatch, "Invoke",
       invoke_args(wire(VT_I4, QVariant::fromValue(QString("12")))), "org.freedesktop.DBus.Error.InvalidArgs"},
      {"an unknown VARTYPE", object, dispatch, "Invoke", invoke_args(wire(0x0FFE, QVariant::fromValue(qint32(0)))),
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"an array claiming more elements than allowed", object, dispatch, "Invoke",
       invoke_args(wire(VT_ARRAY | VT_R8, array_value({0, 1 << 20, 0, 1 << 20}, {1.0}))),
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"an array shorter than its bounds", object, dispatch, "Invoke",
       invoke_args(wire(VT_ARRAY | VT_R8, array_value({0, 3}, {1.0, 2.0}))), "org.freedesktop.DBus.Error.InvalidArgs"},
      {"an array's last index beyond the largest", object, dispatch, "Invoke",
       invoke_args(wire(VT_ARRAY | VT_R8, array_value({INT32_MAX, 2}, {1.0, 2.0}))),
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"an array of the wrong element type", object, dispatch, "Invoke",
       invoke_args(wire(VT_ARRAY | VT_I4, array_value({0, 1}, {1.0}))), "org.freedesktop.DBus.Error.InvalidArgs"},
      {"an object argument the server never handed out", object, dispatch, "Invoke",
       invoke_args(wire(VT_DISPATCH, QVariant::fromValue(QDBusObjectPath("/com/velorin/Automation/Object/777")))),
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"an enumeration of points given an argument", object, dispatch, "EnumConnectionPoints", {QString("x")},
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"an enumeration of connections without its iid", object, dispatch, "EnumConnections", {},
       "org.freedesktop.DBus.Error.InvalidArgs"},
      {"an enumeration of connections with what is no iid", object, dispatch, "EnumConnections",
       {QString("not an iid")}, "org.freedesktop.DBus.Error.InvalidArgs"},
  };
  for (const Case& c : cases) {
    const QDBusMessage reply = raw_call(c.path, c.iface, c.member, c.args);
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.what;
    EXPECT_EQ(reply.errorName().toStdString(), c.error.toStdString()) << c.what;
  }
  // Another client cannot give back the references this one holds.
  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "local_server_test_other");
  QDBusMessage release = QDBusMessage::createMethodCall(kBusName, object, dispatch, "Release");
  EXPECT_EQ(other.call(release, QDBus::Block, 20000).errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
  QDBusConnection::disconnectFromBus("local_server_test_other");

  // A well-formed put through the same raw path works, and so does the proxy's own object.
  const QDBusMessage put = raw_call(object, dispatch, "Invoke", invoke_args(wire(VT_R8, QVariant::fromValue(2.5))));
  ASSERT_EQ(put.type(), QDBusMessage::ReplyMessage) << put.errorMessage().toStdString();
  EXPECT_EQ(put.arguments()[0].toInt(), S_OK);
  CComVariant count;
  ASSERT_EQ(call(d, u"ObjectCount", DISPATCH_PROPERTYGET, {}, &count), S_OK);
  EXPECT_EQ(count.lVal, 2);
  EXPECT_EQ(raw_call(object, dispatch, "Release", {}).type(), QDBusMessage::ReplyMessage);
  ASSERT_EQ(call(d, u"ObjectCount", DISPATCH_PROPERTYGET, {}, &count), S_OK);
  EXPECT_EQ(count.lVal, 1);
}

// The private channel's frames, written and read as a peer of its own would (local_server.h).
class Channel {
 public:
  explicit Channel(const QString& address) {
    const QByteArray name = address.mid(QString("vlr-frames:abstract=").size()).toLatin1();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.constData(), size_t(name.size()));
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&addr),
                socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()))) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Channel() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }

  // Sends kind with body and reads the answer: its kind and what follows its serial. Kind 0 when
  // the server closed the connection.
  std::pair<uint8_t, QByteArray> call(uint8_t kind, const QByteArray& body, uint32_t claimed_length = 0) {
    const uint32_t serial = next_++;
    QByteArray frame;
    put(frame, claimed_length ? claimed_length : uint32_t(5 + body.size()));
    frame.append(char(kind));
    put(frame, serial);
    frame.append(body);
    if (send(fd_, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) != frame.size()) return {0, {}};
    QByteArray head = read(4);
    if (head.size() < 4) return {0, {}};
    uint32_t len = 0;
    std::memcpy(&len, head.constData(), 4);
    QByteArray rest = read(len);
    if (rest.size() < 5 || uint32_t(rest.size()) < len) return {0, {}};
    uint32_t answered = 0;
    std::memcpy(&answered, rest.constData() + 1, 4);
    EXPECT_EQ(answered, serial);
    return {uint8_t(rest[0]), rest.mid(5)};
  }

  template <class T>
  static void put(QByteArray& b, T x) {
    b.append(reinterpret_cast<const char*>(&x), sizeof x);
  }
  static void put_str(QByteArray& b, const QString& s) {
    put(b, uint32_t(s.size()));
    b.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
  }

 private:
  QByteArray read(uint32_t n) {
    QByteArray out;
    while (uint32_t(out.size()) < n) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) break;
      char buf[65536];
      const ssize_t got = recv(fd_, buf, std::min<size_t>(sizeof buf, n - out.size()), 0);
      if (got <= 0) break;
      out.append(buf, got);
    }
    return out;
  }
  int fd_ = -1;
  uint32_t next_ = 1;
};

enum : uint8_t { kHello = 1, kReply = 2, kError = 3, kGetIDsOfNames = 10, kInvoke = 11 };
enum : uint8_t { kInvalidArgs = 1, kUnknownObject = 2, kUnknownMethod = 3, kAccessDenied = 4 };

// Invoke's body on object n: a property put of one value, or a get.
QByteArray invoke_body(uint64_t object, DISPID member, WORD flags, const QByteArray& argument = {}) {
  QByteArray b;
  Channel::put(b, object);
  Channel::put(b, int32_t(member));
  Channel::put(b, uint32_t(0));
  Channel::put(b, uint16_t(flags));
  Channel::put(b, uint32_t(argument.isEmpty() ? 0 : 1));
  b.append(argument);
  Channel::put(b, uint32_t((flags & DISPATCH_PROPERTYPUT) ? 1 : 0));
  if (flags & DISPATCH_PROPERTYPUT) Channel::put(b, int32_t(DISPID_PROPERTYPUT));
  return b;
}

// A VT_ARRAY|VT_R8 of one dimension claiming count elements, with the doubles given.
QByteArray frame_doubles(int32_t count, const std::vector<double>& values) {
  QByteArray b;
  Channel::put(b, uint16_t(VT_ARRAY | VT_R8));
  b.append(char(1));
  Channel::put(b, int32_t(0));
  Channel::put(b, count);
  b.append(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * sizeof(double)));
  return b;
}

// The runtime's own clients call objects over a private channel the server offers on the bus; it
// serves a connection only once it has shown a token the bus gave to one caller, then as that
// caller, and refuses malformed frames without harm to anyone.
TEST_F(LocalServer, APrivateChannelServesOnlyAfterItShowsTheTokenOfOneCaller) {
  CComPtr<IDispatch> d = create();  // starts the server
  ASSERT_TRUE(d);
  CComVariant count;
  ASSERT_EQ(call(d, u"ObjectCount", DISPATCH_PROPERTYGET, {}, &count), S_OK);
  // That call went over the channel: the server holds a connection on its socket.
  const uint pid = raw_.interface()->servicePid(kBusName).value();
  auto channel_sockets = [&] {
    std::ifstream unix_sockets("/proc/net/unix");
    const std::string mark = " @vlr-com-" + std::to_string(pid) + "-";
    int n = 0;
    for (std::string line; std::getline(unix_sockets, line);) n += line.find(mark) != std::string::npos;
    return n;
  };
  EXPECT_GE(channel_sockets(), 2) << "no connection on the server's channel besides its listening socket";

  const QDBusMessage created = raw_call(kClassPath, "com.velorin.Automation.ClassObject", "CreateInstance", {});
  ASSERT_EQ(created.signature(), "io");
  const QString object_path = qdbus_cast<QDBusObjectPath>(created.arguments()[1]).path();
  const uint64_t object = object_path.mid(object_path.lastIndexOf('/') + 1).toULongLong();
  const QString peer = "com.velorin.Automation.Peer";
  const QDBusMessage offer = raw_call("/com/velorin/Automation", peer, "OpenPeer", {});
  ASSERT_EQ(offer.signature(), "ss") << offer.errorMessage().toStdString();
  const QString address = offer.arguments()[0].toString(), token = offer.arguments()[1].toString();
  ASSERT_TRUE(address.startsWith("vlr-frames:abstract=")) << address.toStdString();
  ASSERT_FALSE(token.isEmpty());

  auto fault = [](const std::pair<uint8_t, QByteArray>& answer) {
    return answer.first == kError && !answer.second.isEmpty() ? int(uint8_t(answer.second[0])) : -1;
  };
  auto hello = [](const QString& t) {
    QByteArray b;
    Channel::put_str(b, t);
    return b;
  };
  const QByteArray get_value = invoke_body(object, kValue, DISPATCH_PROPERTYGET);
  Channel link(address), late(address);
  ASSERT_TRUE(link.connected());
  ASSERT_TRUE(late.connected());
  EXPECT_EQ(fault(link.call(kInvoke, get_value)), kAccessDenied) << "served before its Hello";
  EXPECT_EQ(fault(link.call(kHello, hello(token + "0"))), kAccessDenied) << "a wrong token was taken";
  EXPECT_EQ(link.call(kHello, hello(token)).first, kReply);
  const QDBusMessage second = raw_call("/com/velorin/Automation", peer, "OpenPeer", {});
  ASSERT_EQ(second.signature(), "ss");
  const QString token2 = second.arguments()[1].toString();
  EXPECT_EQ(fault(link.call(kHello, hello(token2))), kAccessDenied) << "a second Hello on one connection";
  EXPECT_EQ(fault(late.call(kHello, hello(token))), kAccessDenied) << "a token served twice";
  EXPECT_EQ(fault(late.call(kInvoke, get_value)), kAccessDenied);
  EXPECT_EQ(late.call(kHello, hello(token2)).first, kReply) << "a caller's second token";
  EXPECT_EQ(late.call(kInvoke, get_value).first, kReply);

  // Malformed calls get their fault and harm nothing.
  QByteArray unknown_vt;
  Channel::put(unknown_vt, uint16_t(0x0FFE));
  QByteArray trailing = invoke_body(object, kValue, DISPATCH_PROPERTYGET);
  trailing.append(char(7));
  QByteArray cut_string;
  Channel::put(cut_string, uint16_t(VT_BSTR));
  Channel::put(cut_string, uint32_t(1000));
  QByteArray deep;
  for (int i = 0; i < 40; ++i) {
    Channel::put(deep, uint16_t(VT_ARRAY | VT_VARIANT));
    deep.append(char(1));
    Channel::put(deep, int32_t(0));
    Channel::put(deep, int32_t(1));
  }
  Channel::put(deep, uint16_t(VT_EMPTY));
  QByteArray past_last_index = frame_doubles(2, {1.0, 2.0});
  const int32_t largest = INT32_MAX;
  std::memcpy(past_last_index.data() + 3, &largest, 4);  // the lower bound
  struct Bad {
    const char* what;
    uint8_t kind;
    QByteArray body;
    int fault;
  } bad[] = {
      {"an unknown object", kInvoke, invoke_body(999999, kValue, DISPATCH_PROPERTYGET), kUnknownObject},
      {"an unknown kind of call", 77, invoke_body(object, kValue, DISPATCH_PROPERTYGET), kUnknownMethod},
      {"an unknown VARTYPE", kInvoke, invoke_body(object, kValue, DISPATCH_PROPERTYPUT, unknown_vt), kInvalidArgs},
      {"bytes after the call", kInvoke, trailing, kInvalidArgs},
      {"a string longer than the frame", kInvoke, invoke_body(object, kValue, DISPATCH_PROPERTYPUT, cut_string),
       kInvalidArgs},
      {"an array claiming more elements than allowed", kInvoke,
       invoke_body(object, kValue, DISPATCH_PROPERTYPUT, frame_doubles(1 << 30, {1.0})), kInvalidArgs},
      {"an array shorter than its bounds", kInvoke,
       invoke_body(object, kValue, DISPATCH_PROPERTYPUT, frame_doubles(3, {1.0, 2.0})), kInvalidArgs},
      {"an array's last index beyond the largest", kInvoke,
       invoke_body(object, kValue, DISPATCH_PROPERTYPUT, past_last_index), kInvalidArgs},
      {"VARIANTs nested beyond any use", kInvoke, invoke_body(object, kValue, DISPATCH_PROPERTYPUT, deep),
       kInvalidArgs},
  };
  for (const Bad& b : bad) EXPECT_EQ(fault(link.call(b.kind, b.body)), b.fault) << b.what;

  // An array of doubles goes as its bytes and comes back the same.
  const std::vector<double> points = {0.25, -1.5, 3e9};
  EXPECT_EQ(link.call(kInvoke, invoke_body(object, kValue, DISPATCH_PROPERTYPUT, frame_doubles(3, points))).first, kReply);
  const auto got = link.call(kInvoke, get_value);
  ASSERT_EQ(got.first, kReply);
  int32_t hr = -1;
  std::memcpy(&hr, got.second.constData(), 4);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(got.second.mid(4, frame_doubles(3, points).size()), frame_doubles(3, points));

  // An object handed out over the channel is counted for the bus caller the token was given to:
  // that caller gives it back on the bus.
  const auto child = link.call(kInvoke, invoke_body(object, kChild, DISPATCH_PROPERTYGET));
  ASSERT_EQ(child.first, kReply);
  uint16_t vt = 0;
  uint32_t units = 0;
  std::memcpy(&vt, child.second.constData() + 4, 2);
  std::memcpy(&units, child.second.constData() + 6, 4);
  ASSERT_EQ(vt, VT_DISPATCH);
  const QString child_path(reinterpret_cast<const QChar*>(child.second.constData() + 10), units);
  ASSERT_TRUE(child_path.startsWith("/com/velorin/Automation/Object/")) << child_path.toStdString();
  ASSERT_EQ(call(d, u"ObjectCount", DISPATCH_PROPERTYGET, {}, &count), S_OK);
  EXPECT_EQ(count.lVal, 3);
  EXPECT_EQ(raw_call(child_path, "com.velorin.Automation.Dispatch", "Release", {}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(raw_call(object_path, "com.velorin.Automation.Dispatch", "Release", {}).type(), QDBusMessage::ReplyMessage);
  ASSERT_EQ(call(d, u"ObjectCount", DISPATCH_PROPERTYGET, {}, &count), S_OK);
  EXPECT_EQ(count.lVal, 1);
  EXPECT_EQ(fault(link.call(kInvoke, get_value)), kUnknownObject) << "the object outlived the last reference";

  // A frame longer than any allowed ends that connection only.
  EXPECT_EQ(link.call(kInvoke, get_value, 0xFFFFFFF0u).first, 0);
  ASSERT_EQ(call(d, u"ObjectCount", DISPATCH_PROPERTYGET, {}, &count), S_OK);
  EXPECT_EQ(count.lVal, 1);
}

// gdbus, a client that is not ours, drives the server from the documented interface alone.
TEST_F(LocalServer, GdbusCreatesAnObjectPutsAnArrayAndReadsItBack) {
  if (system("command -v gdbus >/dev/null 2>&1") != 0) GTEST_SKIP() << "gdbus (libglib2.0-bin) is not installed";
  CComPtr<IDispatch> d = create();  // starts the server; gdbus never starts one
  ASSERT_TRUE(d);
  auto gdbus = [](const std::string& path, const std::string& method, const std::string& args) {
    const std::string command = "gdbus call --session --dest " + kBusName.toStdString() + " --object-path " + path +
                                " --method com.velorin.Automation." + method + " " + args + " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buf[512];
      while (fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    return out;
  };
  // Each gdbus run is a client of its own that leaves the bus when it ends: the object it created
  // is given back then.
  const std::string created = gdbus(kClassPath.toStdString(), "ClassObject.CreateInstance", "");
  ASSERT_NE(created.find("'/com/velorin/Automation/Object/"), std::string::npos) << created;
  EXPECT_TRUE(eventually([&] { return long_property(d, u"ObjectCount") == 1; }))
      << "the object of a client that left is still held";
  // So the calls go to an object a connection of the test's own holds.
  const QDBusMessage held = raw_call(kClassPath, "com.velorin.Automation.ClassObject", "CreateInstance", {});
  ASSERT_EQ(held.signature(), "io");
  const std::string object = qdbus_cast<QDBusObjectPath>(held.arguments()[1]).path().toStdString();
  // Value = Array(0.5, 1.5, 2.5) as VT_ARRAY|VT_R8 (8197), then read back and summed.
  const std::string put = gdbus(object, "Dispatch.Invoke",
                                "2 0 4 \"[(uint16 8197, <([0, 3], [0.5, 1.5, 2.5])>)]\" \"[-3]\"");
  EXPECT_EQ(put.rfind("(0,", 0), 0u) << put;
  const std::string got = gdbus(object, "Dispatch.Invoke", "2 0 2 \"@a(qv) []\" \"@ai []\"");
  EXPECT_NE(got.find("(uint16 8197, <([0, 3], [0.5, 1.5, 2.5])>)"), std::string::npos) << got;
  const std::string sum =
      gdbus(object, "Dispatch.Invoke", "5 0 1 \"[(uint16 8197, <([0, 3], [0.5, 1.5, 2.5])>)]\" \"@ai []\"");
  EXPECT_NE(sum.find("(uint16 5, <4.5>)"), std::string::npos) << sum;
  const std::string ids = gdbus(object, "Dispatch.GetIDsOfNames", "\"['sum', 'nothing']\" 0");
  EXPECT_NE(ids.find(std::to_string(static_cast<int32_t>(DISP_E_UNKNOWNNAME))), std::string::npos) << ids;
  EXPECT_NE(ids.find("[5, -1]"), std::string::npos) << ids;
}

}  // namespace

namespace {
TEST(ServerProcessCount, TheHandlerRunsOnceWhenTheLastReferenceGoes) {
  int ended = 0;
  vlr::com::SetServerProcessReleasedHandler([&] { ++ended; });
  EXPECT_EQ(CoAddRefServerProcess(), 1u);
  EXPECT_EQ(CoAddRefServerProcess(), 2u);
  EXPECT_EQ(CoReleaseServerProcess(), 1u);
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(CoReleaseServerProcess(), 0u);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(CoReleaseServerProcess(), 0u);  // one release too many ends nothing twice
  EXPECT_EQ(ended, 1);
  vlr::com::SetServerProcessReleasedHandler({});
}
}  // namespace

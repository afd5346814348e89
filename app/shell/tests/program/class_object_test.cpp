// The Application class object as clients reach it, seen from inside the program: what it hands
// out is counted, takes arguments by value for parameters declared by reference, and goes quiet
// once the Application has ended (the user closed the program while a client held objects).
#include <string>
#include <vector>

#include "automation_server.h"
#include "private_bus.h"
#include "program_fixture.h"

using namespace program_test;

namespace {

using vlr::testing::PrivateBus;  // the class object is offered on a bus of the test's own

HRESULT Invoke(IDispatch* object, const char16_t* name, WORD flags, std::vector<CComVariant> args, VARIANT* result) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR n = const_cast<LPOLESTR>(name);
  if (HRESULT hr = object->GetIDsOfNames(IID_NULL, &n, 1, 0, &id); FAILED(hr)) return hr;
  std::vector<CComVariant> reversed(args.rbegin(), args.rend());
  DISPPARAMS dp{reversed.empty() ? nullptr : static_cast<VARIANT*>(reversed.data()), nullptr,
                static_cast<UINT>(reversed.size()), 0};
  UINT argErr = 0;
  return object->Invoke(id, IID_NULL, 0, flags, &dp, result, nullptr, &argErr);
}

class ClassObjectTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(bus_.Start()) << "dbus-daemon could not be started (Debian's dbus package)";
  }
  void TearDown() override {
    RevokeApplicationClassObject();
    ProgramTest::TearDown();
  }
  // A client's creation, answered by the class object registered in this process.
  CComPtr<IDispatch> Create() {
    CComPtr<IDispatch> app;
    EXPECT_EQ(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&app)),
              S_OK);
    return app;
  }
  PrivateBus bus_;
};

}  // namespace

TEST_F(ClassObjectTest, EveryObjectHandedOutIsCountedAndArgumentsByValueReachReferenceParameters) {
  CApplication& app = Start();
  ASSERT_EQ(RegisterApplicationClassObject(true), S_OK);
  EXPECT_EQ(ApplicationClientCount(), 0);
  CComPtr<IDispatch> client = Create();
  ASSERT_TRUE(client);
  EXPECT_EQ(ApplicationClientCount(), 1);
  // Another creation reaches the same Application.
  {
    CComPtr<IDispatch> second = Create();
    CComVariant count;
    ASSERT_EQ(Invoke(second, u"DocumentCount", DISPATCH_PROPERTYGET, {}, &count), S_OK);
    EXPECT_EQ(count.lVal, 1);
    EXPECT_EQ(ApplicationClientCount(), 2);
  }
  EXPECT_EQ(ApplicationClientCount(), 1);

  // Waveforms takes its caption by reference; the Application itself refuses a plain string there,
  // the client's object takes it.
  CComVariant direct;
  EXPECT_EQ(Invoke(static_cast<IDispatch*>(&app), u"Waveforms", DISPATCH_PROPERTYGET, {CComVariant(u"Waveform")}, &direct),
            DISP_E_TYPEMISMATCH);
  CComVariant waveform;
  ASSERT_EQ(Invoke(client, u"Waveforms", DISPATCH_PROPERTYGET, {CComVariant(u"Waveform")}, &waveform), S_OK);
  ASSERT_EQ(waveform.vt, VT_DISPATCH);
  EXPECT_EQ(ApplicationClientCount(), 2);  // the waveform item is the client's too
  CComVariant file, name;
  ASSERT_EQ(Invoke(client, u"File", DISPATCH_PROPERTYGET, {}, &file), S_OK);
  ASSERT_EQ(Invoke(file.pdispVal, u"NewWaveform", DISPATCH_METHOD, {CComVariant(u"ByValue")}, &name), S_OK);
  EXPECT_EQ(std::u16string(name.bstrVal), u"ByValue");
  EXPECT_EQ(app.DocumentTotal(), 2);
  EXPECT_EQ(ApplicationClientCount(), 3);
  waveform.Clear();
  file.Clear();
  client = nullptr;
  EXPECT_EQ(ApplicationClientCount(), 0);
  // A user's editor stays when its clients have gone.
  VlrPumpMessages();
  EXPECT_EQ(TheApplication(), &app);
}

TEST_F(ClassObjectTest, AfterTheApplicationHasEndedEveryClientObjectAnswersDisconnected) {
  Start();
  ASSERT_EQ(RegisterApplicationClassObject(true), S_OK);
  CComPtr<IDispatch> client = Create();
  CComVariant file, waveform;
  ASSERT_EQ(Invoke(client, u"File", DISPATCH_PROPERTYGET, {}, &file), S_OK);
  ASSERT_EQ(Invoke(client, u"Waveforms", DISPATCH_PROPERTYGET, {CComVariant(u"Waveform")}, &waveform), S_OK);
  ASSERT_EQ(waveform.vt, VT_DISPATCH);

  SetTheApplication(nullptr);  // the user's exit: settings written, windows gone
  ASSERT_EQ(TheApplication(), nullptr);
  CComVariant v;
  struct Case {
    IDispatch* object;
    const char16_t* member;
    WORD flags;
    std::vector<CComVariant> args;
  } cases[] = {
      {client, u"DocumentCount", DISPATCH_PROPERTYGET, {}},
      {file.pdispVal, u"NewWaveform", DISPATCH_METHOD, {CComVariant(u"Late")}},
      {waveform.pdispVal, u"Length", DISPATCH_PROPERTYGET, {}},
  };
  for (const Case& c : cases) {
    v.Clear();
    EXPECT_EQ(Invoke(c.object, c.member, c.flags, c.args, &v), RPC_E_DISCONNECTED) << to_utf8(c.member);
  }
  // A creation after the end is refused rather than making a second Application.
  CComPtr<IDispatch> late;
  EXPECT_EQ(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&late)),
            RPC_E_DISCONNECTED);
  EXPECT_EQ(TheApplication(), nullptr);
}

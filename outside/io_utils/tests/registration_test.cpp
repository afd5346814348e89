// The module registered with regsvr into the test's registry, its classes created by ProgID
// through the runtime like any client's, and called late-bound by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "VlrIOUtils.h"
#include "activation.h"
#include "codepage.h"
#include "io_utils/io_transport.h"
#include "scpi_responder.h"
#include "testmain/test_env.h"
#include "io_test_helpers.h"

namespace {

using namespace vlr::io_test;

class Registered : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string bin = vlr::testing::build_bin_dir();
    std::string command = bin + "/regsvr -s " + bin + "/VlrIOUtils.so";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override { CoUninitialize(); }

  template <class I>
  CComPtr<I> Create(const char16_t* progId) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
    CComPtr<I> p;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), reinterpret_cast<void**>(&p)), S_OK);
    return p;
  }
};

TEST_F(Registered, TheManagerByProgIDReachesAnInstrument) {
  ScpiResponder inst;
  inst.Answer("*IDN?", "Velorin,81470A,0,1.0\n");
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"VlrIOUtils.VlrIOManager", &clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_VlrIOManager);
  CComPtr<IVlrIOManager> manager = Create<IVlrIOManager>(u"VlrIOUtils.VlrIOManager");
  ASSERT_TRUE(manager);
  CComPtr<IVlrIOSession> io;
  ASSERT_EQ(manager->Open(CComBSTR(from_ansi(inst.Address()).c_str()), &io), S_OK);
  CComVariant reply;
  ASSERT_EQ(io->Query(CComVariant(CComBSTR(u"*IDN?")), &reply), S_OK);
  EXPECT_EQ(Text(reply.bstrVal), "Velorin,81470A,0,1.0\n");
}

TEST_F(Registered, ASessionByACallersProgIDAnsweredLateBound) {
  ScpiResponder inst;
  inst.Answer(":SOUR:VOLT?", "+2.500000000000000E+00\n");
  CComPtr<IVlrIOSession> io = Create<IVlrIOSession>(u"VlrIOUtils.VlrIOSession");
  ASSERT_TRUE(io);
  ASSERT_EQ(io->Open(CComVariant(CComBSTR(from_ansi(inst.Address()).c_str()))), S_OK);
  // Query by name, the result a preset double passed by reference.
  IDispatch* d = io.get();
  LPOLESTR name = const_cast<LPOLESTR>(u"query");
  DISPID id = 0;
  ASSERT_EQ(d->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 10);
  CComVariant result(0.0);
  VARIANT args[2];
  args[1].vt = VT_BSTR;
  args[1].bstrVal = SysAllocString(u":SOUR:VOLT?");
  args[0].vt = VT_BYREF | VT_VARIANT;
  args[0].pvarVal = &result;
  DISPPARAMS dp{args, nullptr, 2, 0};
  EXCEPINFO ei{};
  ASSERT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, &ei, nullptr), S_OK);
  SysFreeString(args[1].bstrVal);
  ASSERT_EQ(result.vt, VT_R8);
  EXPECT_EQ(result.dblVal, 2.5);

  // A failure reaches a late-bound caller as an exception with the description.
  LPOLESTR open = const_cast<LPOLESTR>(u"Open");
  ASSERT_EQ(d->GetIDsOfNames(IID_NULL, &open, 1, 0, &id), S_OK);
  VARIANT bad;
  bad.vt = VT_BSTR;
  bad.bstrVal = SysAllocString(u"TCPIP0::127.0.0.1:1::inst0::INSTR");  // no portmapper there
  DISPPARAMS one{&bad, nullptr, 1, 0};
  EXCEPINFO e2{};
  EXPECT_EQ(d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, &e2, nullptr), DISP_E_EXCEPTION);
  SysFreeString(bad.bstrVal);
  EXPECT_EQ(e2.scode, vlr::io::kErrConnectionRefused);
  EXPECT_NE(Text(e2.bstrDescription).find("no portmapper"), std::string::npos) << Text(e2.bstrDescription);
  EXPECT_EQ(Text(e2.bstrSource), "VlrIOUtils.VlrIOSession.1");
  SysFreeString(e2.bstrDescription);
  SysFreeString(e2.bstrSource);
  SysFreeString(e2.bstrHelpFile);
}

TEST_F(Registered, TheFormatterByProgID) {
  CComPtr<IVlrBlockFormatter> f = Create<IVlrBlockFormatter>(u"VlrIOUtils.VlrBlockFormatter");
  ASSERT_TRUE(f);
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 1);
  LONG at = 0, v = -2;
  SafeArrayPutElement(psa, &at, &v);
  CComVariant data;
  data.vt = VT_ARRAY | VT_I4;
  data.parray = psa;
  CComVariant bytes;
  LONG count = 0;
  ASSERT_EQ(f->FormatBlock(data, 2, 1, CComVariant(CComBSTR(u"X ")), &bytes, &count), S_OK);
  ASSERT_EQ(count, 7);
  void* raw = nullptr;
  SafeArrayAccessData(bytes.parray, &raw);
  EXPECT_EQ(std::string(static_cast<const char*>(raw), 7), std::string("X #12\xFF\xFE"));
  SafeArrayUnaccessData(bytes.parray);
}

TEST_F(Registered, ACreationOnAnotherComputerFailsAsForAnUnreachableServer) {
  COSERVERINFO server{0, const_cast<LPWSTR>(u"bench-pc-7.example.invalid"), nullptr, 0};
  MULTI_QI qi{&IID_IVlrIOManager, nullptr, S_OK};
  HRESULT hr = CoCreateInstanceEx(CLSID_VlrIOManager, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi);
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE));
  EXPECT_EQ(qi.pItf, nullptr);
}

}  // namespace

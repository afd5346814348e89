// The module through the registry, as clients reach it: every class created by its ProgID with
// its registration, and a download over a real loopback socket to the instrument-sim program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Vlr81470Server.h"
#include "atl.h"
#include "codepage.h"
#include "registry.h"
#include "scripted_session.h"
#include "sim_program.h"
#include "testmain/test_env.h"

namespace {

class Registered : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bin = vlr::testing::build_bin_dir();
    for (const char* module : {"VlrIOUtils.so", "Vlr81470Server.so"}) {
      const std::string command = bin + "/regsvr -s " + bin + "/" + module;
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override { CoUninitialize(); }

  static std::string Value(const std::u16string& key, const char16_t* name) {
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
    char16_t buffer[512] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    const LONG r = RegQueryValueEx(h, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(h);
    return r == ERROR_SUCCESS ? to_utf8(buffer) : "<no value>";
  }
};

TEST_F(Registered, EveryClassIsCreatableByItsProgIdAndRegisteredFreeThreaded) {
  const char16_t* names[] = {u"Vlr.81470",          u"Vlr81470Server.US",   u"Vlr.81470AM",      u"Vlr.81470Apply",
                             u"Vlr.81470BM",        u"Vlr.81470Burst",      u"Vlr.81470Calibration", u"Vlr.81470Data",
                             u"Vlr.81470Display",   u"Vlr.81470FM",         u"Vlr.81470Format",  u"Vlr.81470Frequency",
                             u"Vlr.81470FSKey",     u"Vlr.81470Function",   u"Vlr.81470IEEE488", u"Vlr.81470Marker",
                             u"Vlr.81470Memory",    u"Vlr.81470Output",     u"Vlr.81470Phase",   u"Vlr.81470Pulse",
                             u"Vlr.81470Setup",     u"Vlr.81470Status",     u"Vlr.81470Sweep",   u"Vlr.81470System",
                             u"Vlr.81470Trigger",   u"Vlr.81470Unit",       u"Vlr.81470Voltage"};
  for (const char16_t* progId : names) {
    const std::string name = to_utf8(progId);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << name;
    CComPtr<IDispatch> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object)),
              S_OK)
        << name;
    OLECHAR text[40];
    StringFromGUID2(clsid, text, 40);
    const std::u16string key = u"CLSID\\" + std::u16string(text);
    EXPECT_EQ(Value(key + u"\\InprocServer32", u"ThreadingModel"), "Free") << name;
    EXPECT_EQ(Value(key + u"\\ProgID", nullptr), name + ".1") << name;
    EXPECT_EQ(Value(key + u"\\TypeLib", nullptr), "{6BF87D33-DE42-11D3-8EF5-00108301AE36}") << name;
    EXPECT_EQ(Value(std::u16string(progId) + u"\\CurVer", nullptr), name + ".1") << name;
  }
}

const char16_t* const kProgIds[] = {
    u"Vlr.81470",        u"Vlr81470Server.US", u"Vlr.81470AM",      u"Vlr.81470Apply",     u"Vlr.81470BM",
    u"Vlr.81470Burst",   u"Vlr.81470Calibration", u"Vlr.81470Data", u"Vlr.81470Display",   u"Vlr.81470FM",
    u"Vlr.81470Format",  u"Vlr.81470Frequency", u"Vlr.81470FSKey",  u"Vlr.81470Function",  u"Vlr.81470IEEE488",
    u"Vlr.81470Marker",  u"Vlr.81470Memory",  u"Vlr.81470Output",   u"Vlr.81470Phase",     u"Vlr.81470Pulse",
    u"Vlr.81470Setup",   u"Vlr.81470Status",  u"Vlr.81470Sweep",    u"Vlr.81470System",    u"Vlr.81470Trigger",
    u"Vlr.81470Unit",    u"Vlr.81470Voltage"};

TEST_F(Registered, AllButThreeSubsystemClassesAggregateTheFreeThreadedMarshaler) {
  for (const char16_t* progId : kProgIds) {
    const std::u16string name(progId);
    if (name == u"Vlr81470Server.US") continue;
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << to_utf8(name);
    CComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    const bool without = name == u"Vlr.81470Burst" || name == u"Vlr.81470Marker" || name == u"Vlr.81470Unit";
    CComPtr<IUnknown> marshal;
    EXPECT_EQ(object->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), without ? E_NOINTERFACE : S_OK)
        << to_utf8(name);
    // The marshaler is aggregated: asked back, it answers the object's own identity.
    if (marshal) {
      CComPtr<IUnknown> identity;
      ASSERT_EQ(marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
      EXPECT_EQ(identity.get(), object.get()) << to_utf8(name);
    }
  }
}

TEST_F(Registered, UnregisteringRemovesEveryClassButLeavesTheClsidKey) {
  std::vector<std::u16string> classKeys;
  for (const char16_t* progId : kProgIds) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << to_utf8(progId);
    OLECHAR text[40];
    StringFromGUID2(clsid, text, 40);
    classKeys.push_back(u"CLSID\\" + std::u16string(text));
  }
  const std::string bin = vlr::testing::build_bin_dir();
  const std::string command = bin + "/regsvr -u -s " + bin + "/Vlr81470Server.so";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (size_t i = 0; i < std::size(kProgIds); ++i) {
    const std::u16string progId(kProgIds[i]);
    EXPECT_EQ(Value(progId, u"CLSID"), "<no key>") << to_utf8(progId);
    EXPECT_EQ(Value(progId + u".1", u"CLSID"), "<no key>") << to_utf8(progId);
    EXPECT_EQ(Value(classKeys[i], nullptr), "<no key>") << to_utf8(progId);
    CLSID clsid{};
    EXPECT_NE(CLSIDFromProgID(kProgIds[i], &clsid), S_OK) << to_utf8(progId);
  }
  HKEY clsidKey = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &clsidKey), ERROR_SUCCESS);
  if (clsidKey) RegCloseKey(clsidKey);
}

// A failure beneath a member, as a client of the registered module sees it: the root's ProgID
// as source, the member's message and the session's text joined by two blanks, and the session's
// "No error" replaced by words that say something.
TEST_F(Registered, ALowerLayersErrorIsJoinedToTheMembersMessage) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Vlr.81470", &clsid), S_OK);
  CComPtr<IVlr81470Server> server;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlr81470Server),
                             reinterpret_cast<void**>(&server)),
            S_OK);
  CScriptedSession* script = nullptr;
  CComPtr<IVlrIOSession> session = CScriptedSession::Make(&script);
  ASSERT_EQ(server->put_IO(session), S_OK);
  CComPtr<IVlr81470Display> display;
  ASSERT_EQ(server->get_Display(&display), S_OK);
  const std::string message = "An error has occurred trying to set the display text.";
  struct Case {
    std::u16string lower;
    std::string description;
  } cases[] = {
      {u"Timeout expired", message + "  Timeout expired"},
      {u"No error", message + "  An unidentified lower-level error was detected"},
  };
  for (const Case& c : cases) {
    script->Expect({{"Output :DISPlay:TEXT \"HI\"", "", E_FAIL, {}, c.lower}});
    EXPECT_EQ(display->put_Text(CComBSTR(u"HI")), E_FAIL);
    CComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    ASSERT_TRUE(info);
    CComBSTR description, source;
    info->GetDescription(&description);
    info->GetSource(&source);
    DWORD help = 0;
    info->GetHelpContext(&help);
    EXPECT_EQ(to_utf8(std::u16string_view(description.m_str, description.Length())), c.description);
    EXPECT_EQ(to_utf8(std::u16string_view(source.m_str, source.Length())), "Vlr.81470.1");
    EXPECT_EQ(help, 1903u);
    script->VerifyDone();
  }
}

// The instrument-sim program serving one 81470A on a loopback port.
class SimProgram : public Registered {
 protected:
  void SetUp() override {
    Registered::SetUp();
    ASSERT_NO_FATAL_FAILURE(sim_.Start("81470A", &address_));
  }
  void TearDown() override {
    sim_.Stop();
    Registered::TearDown();
  }
  SimProgramProcess sim_;
  std::string address_;
};

TEST_F(SimProgram, ADownloadThroughTheServerCreatedByItsProgId) {
  ASSERT_EQ(address_.rfind("TCPIP0::127.0.0.1::", 0), 0u) << address_;
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Vlr.81470", &clsid), S_OK);
  CComPtr<IVlr81470Server> server;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlr81470Server),
                             reinterpret_cast<void**>(&server)),
            S_OK);
  // Opened by the I/O manager, then by a session class the caller names.
  ASSERT_EQ(server->Connect(CComBSTR(from_ansi(address_)), CComBSTR(u"VlrIOUtils.VlrIOSession"), VARIANT_TRUE,
                            VARIANT_TRUE),
            S_FALSE);
  CComBSTR name;
  ASSERT_EQ(server->get_ConnectionName(&name), S_OK);
  EXPECT_EQ(to_ansi(std::u16string_view(name.m_str, name.Length())), address_);
  ASSERT_EQ(server->Connect(CComBSTR(from_ansi(address_)), CComBSTR(u"NONE"), VARIANT_TRUE, VARIANT_TRUE), S_FALSE);

  const ULONG n = 65536;
  CComVariant wave;
  wave.vt = VT_ARRAY | VT_I2;
  wave.parray = SafeArrayCreateVector(VT_I2, 0, n);
  SHORT* codes = nullptr;
  SafeArrayAccessData(wave.parray, reinterpret_cast<void**>(&codes));
  for (ULONG i = 0; i < n; ++i) codes[i] = static_cast<SHORT>(static_cast<LONG>(i % 4095) - 2047);
  SafeArrayUnaccessData(wave.parray);

  CComPtr<IVlr81470Data> data;
  ASSERT_EQ(server->get_Data(&data), S_OK);
  ASSERT_EQ(data->DAC(wave), S_OK);
  ASSERT_EQ(data->Copy(CComBSTR(u"ROAD")), S_OK);
  double points = 0, peak = 0;
  ASSERT_EQ(data->get_Attribute_Points(CComBSTR(u"ROAD"), &points), S_OK);
  ASSERT_EQ(data->get_Attribute_PeakToPeak(CComBSTR(u"ROAD"), &peak), S_OK);
  EXPECT_EQ(points, 65536);
  EXPECT_GT(peak, 0);
  CComPtr<IVlr81470IEEE488> ieee;
  ASSERT_EQ(server->get_IEEE488(&ieee), S_OK);
  BYTE opc = 0;
  ASSERT_EQ(ieee->get_OperationComplete(&opc), S_OK);
  EXPECT_EQ(opc, 1);
  EXPECT_EQ(server->Close(), S_OK);
}

}  // namespace

// The whole server as a script client drives it: created by its ProgID through the registry,
// every call made by name through IDispatch, talking to the instrument-sim program over a
// loopback socket.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "atl.h"
#include "codepage.h"
#include "late_bound.h"
#include "sim_program.h"
#include "testmain/test_env.h"

namespace {

constexpr WORD G = DISPATCH_PROPERTYGET;
constexpr WORD P = DISPATCH_PROPERTYPUT;
constexpr WORD M = DISPATCH_METHOD;

class ScriptClient : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string bin = vlr::testing::build_bin_dir();
    for (const char* module : {"VlrIOUtils.so", "Vlr81470Server.so"}) {
      const std::string command = bin + "/regsvr -s " + bin + "/" + module;
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_NO_FATAL_FAILURE(sim_.Start("81470A", &address_));
  }
  void TearDown() override {
    sim_.Stop();
    CoUninitialize();
  }
  SimProgramProcess sim_;
  std::string address_;
};

TEST_F(ScriptClient, EverySubsystemByName) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Vlr.81470", &clsid), S_OK);
  CComPtr<IDispatch> server;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&server)),
            S_OK);
  LateCall connect = Late(server, u"Connect", M,
                          {CComVariant(from_ansi(address_)), CComVariant(u"NONE"), CComVariant(true), CComVariant(true)});
  ASSERT_TRUE(SUCCEEDED(connect.hr)) << connect.error;

  // A script's lines: set a value, read it back.
  struct Line {
    const char16_t* object;
    const char16_t* member;
    CComVariant value;
    std::string read;
  };
  const Line lines[] = {
      {u"Frequency", u"Frequency", CComVariant(2500.0), "2500"},
      {u"Voltage", u"Unit", CComVariant(LONG{1}), "1"},
      {u"Voltage", u"Voltage", CComVariant(1.5), "1.5"},
      {u"Voltage", u"Offset", CComVariant(-0.25), "-0.25"},
      {u"AM", u"Depth", CComVariant(30.0), "30"},
      {u"AM", u"STATE", CComVariant(LONG{1}), "1"},
      {u"Output", u"Polarity", CComVariant(LONG{2}), "2"},
      {u"Output", u"STATE", CComVariant(LONG{1}), "1"},
      {u"Trigger", u"Source", CComVariant(LONG{3}), "3"},
      {u"Sweep", u"Spacing", CComVariant(LONG{2}), "2"},
      {u"Burst", u"Mode", CComVariant(LONG{2}), "2"},
      {u"Unit", u"Angle", CComVariant(LONG{2}), "2"},
      {u"Function", u"Shape", CComVariant(u"SQU"), "SQU"},
  };
  for (const Line& line : lines) {
    CComPtr<IDispatch> object = LateObject(server, line.object);
    ASSERT_TRUE(object) << to_utf8(line.object);
    const std::string label = to_utf8(line.object) + "." + to_utf8(line.member);
    LateCall put = Late(object, line.member, P, {line.value});
    EXPECT_EQ(put.hr, S_OK) << label << " " << put.error;
    LateCall get = Late(object, line.member, G);
    EXPECT_EQ(get.hr, S_OK) << label << " " << get.error;
    EXPECT_EQ(get.text, line.read) << label;
  }

  // Methods, the default member, and a setup saved with its defaults and read back.
  EXPECT_EQ(Late(LateObject(server, u"Trigger"), u"Trigger", M).hr, S_OK);
  EXPECT_EQ(Late(LateObject(server, u"Display"), u"Text", P, {CComVariant(u"SCRIPT")}).hr, S_OK);
  const std::string path = ::testing::TempDir() + "script.wfg";
  CComPtr<IDispatch> setup = LateObject(server, u"Setup");
  LateCall save = Late(setup, u"SaveToFile", M, {CComVariant(from_ansi(path))});
  EXPECT_EQ(save.hr, S_OK) << save.error;
  EXPECT_EQ(Late(LateObject(server, u"Frequency"), u"Frequency", P, {CComVariant(10.0)}).hr, S_OK);
  LateCall read = Late(setup, u"ReadFromFile", M, {CComVariant(from_ansi(path))});
  EXPECT_EQ(read.hr, S_OK) << read.error;
  EXPECT_EQ(Late(LateObject(server, u"Frequency"), u"Frequency", G).text, "2500");
  std::remove(path.c_str());

  LateCall picture = Late(server, u"GetScreenImage", M);
  EXPECT_EQ(picture.hr, S_OK) << picture.error;
  EXPECT_EQ(picture.result.vt, VT_DISPATCH);
  LateCall error = Late(LateObject(server, u"System"), u"Error", G);
  EXPECT_EQ(error.text.rfind("+0", 0), 0u) << error.text;
  EXPECT_EQ(Late(server, u"Close", M).hr, S_OK);
  // After Close every member reports the missing connection.
  LateCall after = Late(LateObject(server, u"Voltage"), u"Voltage", G);
  EXPECT_EQ(after.hr, E_FAIL);
  EXPECT_EQ(after.error, "No Connection has been established with an instrument!");
}

}  // namespace

#pragma once
// A generator control hosted in a test container, its modules registered into the test's own
// registry, its events recorded, every modal request answered by a script, and instruments on
// the simulated GPIB bus.
#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Vlr81470Lib_disp.h"
#include "VlrIOUtils.h"
#include "atl_host.h"
#include "codepage.h"
#include "common_dialogs.h"
#include "ni488_sim.h"
#include "testmain/test_env.h"

namespace bus = vlr::ni488::sim;

inline std::string Utf8(BSTR b) { return b ? to_utf8(std::u16string_view(b, SysStringLen(b))) : std::string(); }
inline CComVariant Text(const std::string& s) { return CComVariant(CComBSTR(from_utf8(s).c_str())); }
inline CComVariant Missing() {
  CComVariant v;
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

// Registers modules of the build into the test's registry, in one run of regsvr.
inline void Register(std::initializer_list<const char*> modules) {
  const std::string bin = vlr::testing::build_bin_dir();
  std::string command = bin + "/regsvr -s";
  for (const char* m : modules) command += " " + bin + "/" + m;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}
inline void Register(const char* module) { Register({module}); }

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VLR_NI488_LIBRARY", "sim", 1);
    ASSERT_TRUE(bus::Reset());
    Register({"VlrIOUtils.so", "Vlr81470Server.so", "VlrLocale.so", "Vlr81470.so"});
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    answerer_ = std::make_shared<vlr::forms::ScriptedDialogAnswerer>();
    previous_ = vlr::win::SetModalAnswerer(answerer_);
  }
  void TearDown() override {
    EXPECT_EQ(answerer_->pending(), 0u) << "modal requests expected but not made";
    ctl_.Release();
    container_.reset();
    CoUninitialize();
    vlr::win::SetModalAnswerer(previous_);
    bus::Reset();
  }

  // A new control on the container; the events it raises are recorded.
  void Create(IStream* init = nullptr) {
    container_ = std::make_unique<CAxTestContainer>(200, 100);
    ASSERT_EQ(container_->CreateControl(u"Vlr81470Lib.vlr81470Arb", init), S_OK);
    ctl_ = CComPtr<_vlr81470Arb>::from(container_->Host().Control());
    ASSERT_TRUE(ctl_);
    container_->Host().SetEventHandler(1, [this](DISPPARAMS* p) {
      CComVariant b;
      ASSERT_EQ(VariantChangeType(&b, &p->rgvarg[0], 0, VT_UI1), S_OK);
      srqs_.push_back(b.bVal);
    });
    container_->Host().SetEventHandler(2, [this](DISPPARAMS* p) {
      ASSERT_EQ(p->rgvarg[0].vt, VT_BSTR);
      disconnects_.push_back(Utf8(p->rgvarg[0].bstrVal));
    });
  }

  // An instrument answering the script at a primary address of board 0.
  std::shared_ptr<bus::ScriptedListener> Plug(int pad, std::vector<bus::ScriptedListener::Step> script,
                                              std::uint8_t status = 0) {
    auto instrument = std::make_shared<bus::ScriptedListener>(std::move(script), status);
    EXPECT_TRUE(bus::Attach(0, pad, 0, instrument));
    return instrument;
  }
  static std::string Address(int pad) { return "GPIB0::" + std::to_string(pad) + "::INSTR"; }

  void Connect(const std::string& address) {
    ASSERT_EQ(ctl_->Connect(Text(address), Missing(), Missing(), Missing()), S_OK);
  }
  bool Connected() {
    VARIANT_BOOL b = VARIANT_FALSE;
    EXPECT_EQ(ctl_->get_Connected(&b), S_OK);
    return b != VARIANT_FALSE;
  }
  std::string Address() {
    CComBSTR a;
    EXPECT_EQ(ctl_->get_Address(&a), S_OK);
    return Utf8(a);
  }
  // Expects one error box and answers it; its text goes to *text.
  void ExpectBox(std::string* text) {
    answerer_->Then([text](vlr::win::ModalRequest& r) -> LONG_PTR {
      EXPECT_EQ(r.kind, vlr::win::ModalKind::MessageBox);
      if (r.kind == vlr::win::ModalKind::MessageBox && text) *text = static_cast<vlr::win::MessageBoxRequest&>(r).text;
      return IDOK;
    });
  }
  // Runs the window layer's queue until `done` or a bound passes.
  template <class Pred>
  static bool PumpUntil(Pred done, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      VlrPumpMessages();
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // The control's Query, which takes its command by reference.
  HRESULT Query(const std::string& command, BSTR* reply) {
    BSTR text = SysAllocString(from_utf8(command).c_str());
    const HRESULT hr = ctl_->Query(&text, reply);
    SysFreeString(text);
    return hr;
  }
  const std::vector<DISPID>& Changes() { return container_->Host().PropertyChanges(); }

  std::shared_ptr<vlr::forms::ScriptedDialogAnswerer> answerer_;
  std::shared_ptr<vlr::win::ModalAnswerer> previous_;
  std::unique_ptr<CAxTestContainer> container_;
  CComPtr<_vlr81470Arb> ctl_;
  std::vector<int> srqs_;
  std::vector<std::string> disconnects_;
};

// Dispatch ids of the control's properties.
constexpr DISPID ArbProperty(LONG n) { return static_cast<DISPID>(0x68030000 + n); }

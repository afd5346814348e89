/*
 * Provides the common ground for the control's tests. SetUp registers the modules, starts COM and
 * resets the simulated bus before it creates the control and advises the two sinks; TearDown
 * undoes the COM steps in reverse order. The sinks and the property bag append to plain vectors
 * that a test reads afterwards. Small helpers turn BSTRs, error information and control properties
 * into standard C++ values.
 */
#pragma once
// A control made in-process as a container makes a new one, the I/O utilities and the locale
// manager registered, instruments on the simulated GPIB bus, and sinks for the control's events
// and property notifications.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "codepage.h"
#include "ni488_sim.h"
#include "testmain/test_env.h"
#include "vlr6261a_ctl.h"

namespace sim = vlr::ni488::sim;

// A null BSTR counts as an empty string. The length comes from the BSTR itself, so embedded zero
// characters are kept.
inline std::string Text(BSTR b) { return b ? to_utf8(std::u16string_view(b, SysStringLen(b))) : std::string(); }
inline CComBSTR B(const std::string& s) { return CComBSTR(from_utf8(s).c_str()); }

// The error information a failure left on the thread.
struct Raised {
  std::string source, description, help_file;
  DWORD context = 0;
};
// GetErrorInfo also clears the thread's error object, so a second call in a row gives empty
// fields. Call it straight after the failure, before another COM call can replace the information.
inline Raised TakeError() {
  Raised r;
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return r;
  CComBSTR s, d, f;
  info->GetSource(&s);
  info->GetDescription(&d);
  info->GetHelpFile(&f);
  info->GetHelpContext(&r.context);
  r.source = Text(s);
  r.description = Text(d);
  r.help_file = Text(f);
  return r;
}

// The control's events, in the order they came.
class ControlEvents : public IDispEventImpl<ControlEvents, __Vlr6261AHandler>, public __Vlr6261AHandler {
 public:
  HRESULT OnSRQ(SHORT status) override {
    srq.push_back(status);
    return S_OK;
  }
  HRESULT OnDisconnect(BSTR address) override {
    disconnects.push_back(Text(address));
    if (during_disconnect) during_disconnect();
    return S_OK;
  }
  std::vector<int> srq;
  std::vector<std::string> disconnects;
  // Called inside the control's event, after the address is recorded, so a test can act on the
  // control while it is still disconnecting.
  std::function<void()> during_disconnect;
};

// The dispatch ids the control told its container changed.
class ChangeSink : public IPropertyNotifySink {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IPropertyNotifySink) return E_NOINTERFACE;
    *ppv = static_cast<IPropertyNotifySink*>(this);
    return S_OK;
  }
  // The sink is a plain member of the fixture and is not deleted through its count, so the count
  // is constant and QueryInterface adds nothing to it. The connection must be unadvised before the
  // fixture goes away.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnChanged(DISPID id) override {
    changed.push_back(id);
    return S_OK;
  }
  HRESULT OnRequestEdit(DISPID) override { return S_OK; }
  bool Saw(DISPID id) const { return std::find(changed.begin(), changed.end(), id) != changed.end(); }
  std::vector<DISPID> changed;
};

// A property bag over a map, as a form file's reader gives one.
class MemoryBag : public IPropertyBag {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IPropertyBag) return E_NOINTERFACE;
    *ppv = static_cast<IPropertyBag*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // An empty variant receives the stored value with its own type; otherwise the value is converted
  // to the type the caller has set. A name that is absent gives E_INVALIDARG.
  HRESULT Read(LPCOLESTR name, VARIANT* v, IErrorLog*) override {
    for (auto& [n, value] : values)
      if (n == name) return v->vt == VT_EMPTY ? VariantCopy(v, &value) : VariantChangeType(v, &value, 0, v->vt);
    return E_INVALIDARG;
  }
  HRESULT Write(LPCOLESTR name, VARIANT* v) override {
    // Appends without looking for an earlier entry. A name written twice appears twice in Keys,
    // and Read returns the first value.
    values.emplace_back(name, CComVariant(*v));
    return S_OK;
  }
  std::vector<std::string> Keys() const {
    std::vector<std::string> k;
    for (auto& [n, v] : values) k.push_back(to_utf8(n));
    return k;
  }
  std::vector<std::pair<std::u16string, CComVariant>> values;
};

class IoControlTest : public ::testing::Test {
 protected:
  static void Register(const std::string& module) {
    const std::string bin = vlr::testing::build_bin_dir();
    const std::string command = bin + "/regsvr -s " + bin + "/" + module;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  void SetUp() override {
    ::setenv("VLR_NI488_LIBRARY", "sim", 1);
    Register("VlrIOUtils.so");
    Register("VlrLocale.so");
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_TRUE(sim::Reset());
    control = NewControl(&object);
    ASSERT_TRUE(control);
    ASSERT_EQ(events.DispEventAdvise(control), S_OK);
    CComPtr<IConnectionPointContainer> cpc = CComPtr<IConnectionPointContainer>::from(control.get());
    ASSERT_EQ(cpc->FindConnectionPoint(IID_IPropertyNotifySink, &notify_point_), S_OK);
    ASSERT_EQ(notify_point_->Advise(&changes, &notify_cookie_), S_OK);
  }
  void TearDown() override {
    // Both sinks are detached while the control is still alive, and the last COM pointers are
    // released before CoUninitialize closes COM on this thread.
    notify_point_->Unadvise(notify_cookie_);
    notify_point_.Release();
    events.DispEventUnadvise(control);
    control.Release();
    CoUninitialize();
  }

  // A control as the container announces a new instance.
  static CComPtr<_Vlr6261A> NewControl(CVlr6261A** object = nullptr, bool init_new = true) {
    CComObject<CVlr6261A>* p = nullptr;
    if (FAILED(CComObject<CVlr6261A>::CreateInstance(&p))) return nullptr;
    // Takes the first reference before InitNew. Otherwise the temporary interface pointer used
    // there would hold the only one, and destroy the control on its release.
    CComPtr<_Vlr6261A> c(static_cast<_Vlr6261A*>(p));
    if (init_new) {
      EXPECT_EQ(CComPtr<IPersistPropertyBag>::from(c.get())->InitNew(), S_OK);
    }
    if (object) *object = p;
    return c;
  }

  // A scripted instrument at GPIB0::pad.
  static std::shared_ptr<sim::ScriptedListener> Instrument(int pad, std::vector<sim::ScriptedListener::Step> steps,
                                                           std::uint8_t status = 0) {
    auto i = std::make_shared<sim::ScriptedListener>(std::move(steps), status);
    EXPECT_TRUE(sim::Attach(0, pad, 0, i));
    return i;
  }

  // The control takes a pointer to the BSTR; the local wrapper owns the string and frees it after
  // the call.
  HRESULT Connect(const std::string& address) {
    CComBSTR a = B(address);
    return control->Connect(&a.m_str);
  }
  std::string Address() {
    CComBSTR a;
    control->get_Address(&a);
    return Text(a);
  }
  bool Connected() {
    // Stays false if the getter fails, so a failure reads as not connected. VARIANT_TRUE is -1,
    // hence the comparison with VARIANT_FALSE.
    VARIANT_BOOL b = VARIANT_FALSE;
    control->get_IsConnected(&b);
    return b != VARIANT_FALSE;
  }
  CComPtr<IVlrIOSession> Session() {
    CComPtr<IVlrIOSession> s;
    control->get_IO(&s);
    return s;
  }

  CComPtr<_Vlr6261A> control;
  // The same object as control, without a reference of its own; not to be used after TearDown has
  // released control.
  CVlr6261A* object = nullptr;
  ControlEvents events;
  ChangeSink changes;

 private:
  CComPtr<IConnectionPoint> notify_point_;
  // Advise hands out this cookie, and Unadvise needs it to find the connection again.
  DWORD notify_cookie_ = 0;
};

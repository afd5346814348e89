#pragma once
// What every test here stands on: the I/O utilities and the generator server registered into
// the test's own registry, an interface thread, a scripted answerer for modal forms and message
// boxes, a stopwatch whose waits pass at once, and a fake application that records what it was
// asked to do.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "atl.h"
#include "codepage.h"
#include "common_dialogs.h"
#include "form.h"
#include "insert_segment.h"
#include "instrument_sim/sim_launch.h"
#include "instrument_command_host.h"
#include "math_host.h"
#include "mod_time.h"
#include "quiet_math_host.h"
#include "runtime.h"
#include "testmain/test_env.h"

inline void RegisterModule(const std::string& module) {
  std::string failed;
  ASSERT_TRUE(instrument_sim::RegisterModules(vlr::testing::build_bin_dir(), {module}, &failed)) << failed;
}

// One report handed to the error reporter, with the error pending at that moment.
struct Report {
  std::string location;
  LONG kind = 0;
  LONG messageId = 0;
  std::string text;
  LONG errNumber = 0;
  std::string errDescription;
};

// A document window of the fake application: a real document of the waveform library and the
// send parameters it keeps.
class FakeDocument : public InstrumentDocument {
 public:
  LONG WaveformLength() override {
    LONG n = 0;
    return data && SUCCEEDED(data->get_DataPoints(&n)) ? n : 0;
  }
  CComPtr<IVlrWaveData> Document() override { return data; }
  void GetWaveformParameters(std::string& n, double& f, double& a, double& o) override {
    n = name, f = frequency, a = amplitude, o = offset;
  }
  void SetWaveformParameters(const std::string& n, double f, double a, double o) override {
    name = n, frequency = f, amplitude = a, offset = o;
  }
  void SetDisplayNumPoints(LONG points) override { displayed = points; }

  CComPtr<IVlrWaveData> data;
  std::string name = "VOLATILE";
  double frequency = 1000.0, amplitude = 0.1, offset = 0.0;
  LONG displayed = -1;
};

// The application's math services as the conversions see them: failures are recorded with the
// error pending; nothing else of it is used by the instrument side.
class FakeMath : public QuietMathHost {
 public:
  explicit FakeMath(std::vector<Report>& reports) : reports_(reports) {}
  void HandleError(const std::string& location, LONG kind, LONG messageId, const std::string& text) override {
    reports_.push_back({location, kind, messageId, text, vlr::forms::Err().Number, vlr::forms::Err().Description});
  }

 private:
  std::vector<Report>& reports_;
};

class FakeHost : public InstrumentCommandHost {
 public:
  void HandleError(const std::string& location, LONG kind, LONG messageId, const std::string& text) override {
    reports.push_back({location, kind, messageId, text, vlr::forms::Err().Number, vlr::forms::Err().Description});
  }
  void AddToStack(const std::string& procedureName) override { stack.push_back(procedureName); }
  LONG CountryCode() override { return country; }
  bool HasCurrentResource() override { return hasResource; }
  std::string LoadResString(LONG id) override {
    auto it = strings.find(id);
    return it == strings.end() ? std::string() : it->second;
  }
  void LocalizeForm(vlr::forms::Form& form) override { localized.push_back(form.Name()); }
  void ContentItem(LONG contextId) override { help.push_back(contextId); }
  void ShowContentAndIndex() override { help.push_back(0); }
  CArb* GetArb() override { return arb; }
  bool Visible() override { return visible; }
  void SetVisible(bool on) override {
    visible = on;
    visibility.push_back(on);
  }
  vlr::forms::Form* MainForm() override { return nullptr; }
  void UpdateMenuButtons() override { ++menuUpdates; }
  void SetToolBarStates() override { ++toolbarUpdates; }
  CComPtr<IVlrWaveformManager> GetWaveformManager() override { return manager; }
  MathHost& GetMathHost() override { return math; }
  InstrumentDocument* ActiveDocument() override { return active; }
  LONG DocumentCount() override { return static_cast<LONG>(documents.size()); }
  void LoadNewDoc(const std::string& name, bool readOnly) override {
    opened.push_back(name);
    if (documents.size() >= maxDocuments) return;
    auto document = std::make_unique<FakeDocument>();
    CComPtr<IVlrWaveDataList> list;
    if (manager && SUCCEEDED(manager->get_WaveDataList(&list)))
      list->NewWaveData(CComBSTR(name), readOnly ? VARIANT_FALSE : VARIANT_TRUE, &document->data);
    active = document.get();
    documents.push_back(std::move(document));
  }
  // Appends as the Edit object's insertion does when no selection exists: doubles are fractions
  // of full scale, 32-bit values are taken as they are.
  void AddArbitrary(VARIANT& wfData, bool normalizeData) override {
    added.push_back(normalizeData);
    if (!active || !active->data) return;
    CComVariant points;
    if (FAILED(active->data->get_Points(&points))) return;
    std::vector<LONG> all = Longs(points);
    CComPtr<IVlrArbitrarySegment> segment;
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(u"Velorin.ArbitrarySegment", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlrArbitrarySegment),
                                reinterpret_cast<void**>(&segment))))
      return;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(wfData.parray, 1, &lower);
    SafeArrayGetUBound(wfData.parray, 1, &upper);
    segment->put_DataPoints(upper - lower + 1);
    segment->put_Points(wfData);
    CComVariant converted;
    segment->get_Points(&converted);
    for (LONG v : Longs(converted)) all.push_back(v);
    active->data->put_Points(Array(all));
  }

  static std::vector<LONG> Longs(const VARIANT& v) {
    std::vector<LONG> out;
    if (v.vt != (VT_ARRAY | VT_I4) || !v.parray) return out;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(v.parray, 1, &lower);
    SafeArrayGetUBound(v.parray, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
      LONG x = 0;
      SafeArrayGetElement(v.parray, &i, &x);
      out.push_back(x);
    }
    return out;
  }
  static CComVariant Array(const std::vector<LONG>& values) {
    CComVariant v;
    v.vt = VT_ARRAY | VT_I4;
    v.parray = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(values.size()));
    for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) SafeArrayPutElement(v.parray, &i, const_cast<LONG*>(&values[i]));
    return v;
  }

  LONG country = 1;
  bool hasResource = true;
  bool visible = true;
  CArb* arb = nullptr;
  CComPtr<IVlrWaveformManager> manager;
  FakeDocument* active = nullptr;
  std::vector<std::unique_ptr<FakeDocument>> documents;
  size_t maxDocuments = 15;
  std::map<LONG, std::string> strings = {
      {1051, "This is a destructive delete of the wavform from the instruments non-volatile memory.  Is this OK?"},
      {1186, "Transfer may take a few minutes.  Please wait."},
      {1187, "Transfer will take about @ seconds."},
  };
  std::vector<Report> reports;
  FakeMath math{reports};
  std::vector<std::string> stack;
  std::vector<std::string> localized;
  std::vector<LONG> help;
  std::vector<bool> visibility;
  int menuUpdates = 0;
  int toolbarUpdates = 0;
  std::vector<std::string> opened;
  std::vector<bool> added;
};

class InstrumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "app_instrument_tests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);  // kept for the process, as a program keeps it
    }
    for (const char* module : {"VlrIOUtils.so", "Vlr81470Server.so"}) ASSERT_NO_FATAL_FAILURE(RegisterModule(module));
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    answerer_ = std::make_shared<vlr::forms::ScriptedDialogAnswerer>();
    previous_answerer_ = vlr::win::SetModalAnswerer(answerer_);
    // The stopwatch's waits pass at once: every yield moves the clock on by 10 ms.
    previous_timer_ = modTime::SetTimerSource({[this] { return clock_; }, [this] {
                                                 clock_ += 10;
                                                 waited_ += 10;
                                               }});
  }
  void TearDown() override {
    modTime::SetTimerSource(previous_timer_);
    vlr::win::SetModalAnswerer(previous_answerer_);
    CoUninitialize();
  }

  FakeHost host_;
  std::shared_ptr<vlr::forms::ScriptedDialogAnswerer> answerer_;
  std::shared_ptr<vlr::win::ModalAnswerer> previous_answerer_;
  modTime::TimerSource previous_timer_;
  DWORD clock_ = 1000;
  DWORD waited_ = 0;
};

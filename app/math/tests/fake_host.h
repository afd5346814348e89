#pragma once
// A host for the math module's tests: it records every report with the error pending in Err,
// hands out the registered waveform library's manager, and answers the language texts the
// filter dialog asks for.
#include <map>
#include <string>
#include <vector>

#include "form.h"
#include "math_host.h"
#include "regsvr_runner.h"
#include "runtime.h"

struct Report {
  std::string location;
  LONG kind;
  LONG messageId;
  LONG errNumber;
  bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "{" << r.location << ", kind " << r.kind << ", id " << r.messageId << ", err " << r.errNumber << "}";
}

class FakeHost : public MathHost {
 public:
  void HandleError(const std::string& location, LONG kind, LONG messageId, const std::string&) override {
    reports.push_back({location, kind, messageId, vlr::forms::Err().Number});
  }
  void AddToStack(const std::string& name) override { stack.push_back(name); }
  CComPtr<IVlrWaveformManager> GetWaveformManager() override {
    if (!manager)
      CoCreateInstance(CLSID_VlrWaveformManager, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrWaveformManager,
                       reinterpret_cast<void**>(&manager));
    return manager;
  }
  vlr::forms::Form* MainForm() override { return nullptr; }
  void LocalizeForm(vlr::forms::Form&) override { ++localized; }
  std::string LoadResString(LONG id) override {
    static const std::map<LONG, std::string> texts = {{1235, "Min"}, {1236, "Seconds"}};
    const auto it = texts.find(id);
    if (it == texts.end()) vlr::forms::RaiseError(326);
    return it->second;
  }
  void ContentItem(LONG contextId) override { helpContexts.push_back(contextId); }

  std::vector<Report> reports;
  std::vector<std::string> stack;
  std::vector<LONG> helpContexts;
  int localized = 0;
  CComPtr<IVlrWaveformManager> manager;
};

// The waveform library registered into the test's own registry, COM initialised.
class WithLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = vlr::testing::regsvr({"-s", vlr::testing::module_path("VlrWaveformEditor.so")});
    ASSERT_EQ(0, r.status) << r.output;
    CoInitialize(nullptr);
  }
  void TearDown() override {
    host.manager.Release();
    CoUninitialize();
  }
  FakeHost host;
};

/*
 * Lets math commands run without the application: FakeHost answers their questions from public
 * fields that a test sets beforehand, and logs or counts their calls for checking afterwards. A
 * test that needs a document points active at a FakeDocument, whose state lives partly in its
 * FakeView, so commands that go through the view and those that ask the document see the same
 * selection. WithLibrary registers the library and starts COM before the test body, then takes the
 * host's COM objects down in order.
 */
#pragma once
// A host for the math module's tests: it records every report with the error pending in Err,
// hands out the registered waveform library's manager, answers the language texts the filter
// dialog asks for, and stands in for the application's active document window (a FakeView over
// a library document) and its settings.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_view.h"
#include "form.h"
#include "insert_segment.h"
#include "math_host.h"
#include "regsvr_runner.h"
#include "runtime.h"

// One HandleError call. The comparison covers all four fields, so a test can match whole lists of
// reports.
struct Report {
  std::string location;
  LONG kind;
  LONG messageId;
  LONG errNumber;
  bool operator==(const Report&) const = default;
};

// Gives readable output when a comparison of reports fails.
inline std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "{" << r.location << ", kind " << r.kind << ", id " << r.messageId << ", err " << r.errNumber << "}";
}

// The active document window: a FakeView showing `doc`.
class FakeDocument : public MathDocument {
 public:
  CComPtr<IDispatch> WaveView() override { return CComPtr<IDispatch>(view); }
  LONG WaveformLength() override {
    LONG n = 0;
    // No document and a failed call both count as length 0, which also makes CanDoMath false.
    if (!view->document || FAILED(view->document->get_DataPoints(&n))) return 0;
    return n;
  }
  // Any two different ends count as a selection, even with left greater than right.
  bool CanDoMath() override { return WaveformLength() > 0 && view->left != view->right; }
  bool ExpandToFit() override { return expandToFit; }
  void SetExpandToFit(bool on) override {
    expandToFit = on;
    // The view's flag follows the document's, so reading either gives the same answer after this
    // call. Before it they differ: the view starts with true, the document with false.
    view->docWidth = on;
  }
  void ClearSelection() override {
    // Sets the fields directly, so the view's selections list gets no entry; selectionCleared
    // counts these calls instead.
    view->left = view->right = 0;
    ++selectionCleared;
  }
  CComPtr<IVlrInsertableSegment> GetCurrentSegment() override { return currentSegment; }

  CComPtr<FakeView> view = FakeView::Make();
  bool expandToFit = false;
  int selectionCleared = 0;
  CComPtr<IVlrInsertableSegment> currentSegment;
};

class FakeHost : public MathHost {
 public:
  void HandleError(const std::string& location, LONG kind, LONG messageId, const std::string&) override {
    // Err is read now because later code may clear or replace it. The message text passed in is
    // not kept.
    reports.push_back({location, kind, messageId, vlr::forms::Err().Number});
  }
  void AddToStack(const std::string& name) override { stack.push_back(name); }
  CComPtr<IVlrWaveformManager> GetWaveformManager() override {
    // Created on first use, because the host is constructed before SetUp has registered the
    // library. If creation fails, null is returned and the next call tries again.
    if (!manager)
      CoCreateInstance(CLSID_VlrWaveformManager, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrWaveformManager,
                       reinterpret_cast<void**>(&manager));
    return manager;
  }
  vlr::forms::Form* MainForm() override { return nullptr; }
  void LocalizeForm(vlr::forms::Form&) override { ++localized; }
  std::string LoadResString(LONG id) override {
    static const std::map<LONG, std::string> texts = {{1235, "Min"}, {1236, "Seconds"}, {1040, "Selected Points "}, {1041, "Segment Points "}, {1188, "None"}};
    const auto it = texts.find(id);
    // An id outside the table raises an error, so a command that asks for an unexpected text does
    // not go unnoticed.
    if (it == texts.end()) vlr::forms::RaiseError(326);
    return it->second;
  }
  void ContentItem(LONG contextId) override { helpContexts.push_back(contextId); }
  MathDocument* ActiveDocument() override { return active; }
  bool Visible() override { return visible; }
  void FocusMainForm() override { ++mainFocused; }
  LONG DisplayLength() override { return displayLength; }
  LONG Smoothing() override { return smoothing; }
  bool ExpandToFit() override { return expandToFitSetting; }
  bool YMarkers() override { return yMarkers; }
  bool PinMarkers() override { return pinMarkers; }
  void UpdateMenuButtons() override { ++menuUpdates; }
  bool IsClipboardEmpty(LONG* count) override {
    LONG n = 0;
    CComPtr<IVlrWaveData> clip;
    // Calling GetWaveformManager first fills manager, which is used next. Eight points or fewer
    // count as empty: 8 answers true, 9 answers false with count 9. On true, count is left
    // untouched.
    if (active && GetWaveformManager() && SUCCEEDED(manager->get_ClipboardWaveData(&clip)) && clip &&
        SUCCEEDED(clip->get_DataPoints(&n)) && n > 8) {
      if (count) *count = n;
      return false;
    }
    return true;
  }
  CInsertSegment& InsertSegment() override { return *insert; }

  std::vector<Report> reports;
  std::vector<std::string> stack;
  std::vector<LONG> helpContexts;
  int localized = 0;
  CComPtr<IVlrWaveformManager> manager;
  // Not owned: the test keeps the document alive while commands use it.
  MathDocument* active = nullptr;
  bool visible = true;
  int mainFocused = 0;
  LONG displayLength = 16000;
  LONG smoothing = 7;
  bool expandToFitSetting = false;
  bool yMarkers = false, pinMarkers = false;
  int menuUpdates = 0;
  // Goes (with the segment dialog and its hosted view) before COM is shut down.
  std::unique_ptr<CInsertSegment> insert = std::make_unique<CInsertSegment>(*this);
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
    // The segment dialog goes first, then the manager, and COM last, since releasing a COM object
    // after CoUninitialize could call into an unloaded library.
    host.insert.reset();
    host.manager.Release();
    CoUninitialize();
  }
  FakeHost host;
};

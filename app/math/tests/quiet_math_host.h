#pragma once
// A math host with no windows, no document and the options at their defaults, for what needs one
// beside it without being about math (the instrument's commands, the download benchmark). Failures
// are counted; a subclass that wants them overrides HandleError.
#include <memory>
#include <string>

#include "insert_segment.h"
#include "math_host.h"

class QuietMathHost : public MathHost {
 public:
  void HandleError(const std::string&, LONG, LONG, const std::string&) override { ++failures; }
  void AddToStack(const std::string&) override {}
  CComPtr<IVlrWaveformManager> GetWaveformManager() override { return manager; }
  vlr::forms::Form* MainForm() override { return nullptr; }
  void LocalizeForm(vlr::forms::Form&) override {}
  std::string LoadResString(LONG) override { return {}; }
  void ContentItem(LONG) override {}
  MathDocument* ActiveDocument() override { return nullptr; }
  bool Visible() override { return false; }
  void FocusMainForm() override {}
  LONG DisplayLength() override { return 16000; }
  LONG Smoothing() override { return 7; }
  bool ExpandToFit() override { return false; }
  bool YMarkers() override { return false; }
  bool PinMarkers() override { return false; }
  void UpdateMenuButtons() override {}
  bool IsClipboardEmpty(LONG*) override { return true; }
  CInsertSegment& InsertSegment() override {
    if (!insert_) insert_ = std::make_unique<CInsertSegment>(*this);
    return *insert_;
  }

  CComPtr<IVlrWaveformManager> manager;
  int failures = 0;

 private:
  std::unique_ptr<CInsertSegment> insert_;
};

#pragma once
// The application's number conversions (DenormalizeWaveformData, NormalizeWaveformData) report
// through a MathHost; on the instrument side that is the same application.
#include "instrument_host.h"
#include "math_host.h"

namespace vlr::instrument {

class MathOverInstrument : public MathHost {
 public:
  explicit MathOverInstrument(InstrumentHost& host) : host_(host) {}
  void HandleError(const std::string& location, LONG kind, LONG messageId, const std::string& text) override {
    host_.HandleError(location, kind, messageId, text);
  }
  void AddToStack(const std::string& procedureName) override { host_.AddToStack(procedureName); }
  CComPtr<IVlrWaveformManager> GetWaveformManager() override { return host_.GetWaveformManager(); }
  vlr::forms::Form* MainForm() override { return host_.MainForm(); }
  void LocalizeForm(vlr::forms::Form& form) override { host_.LocalizeForm(form); }
  std::string LoadResString(LONG id) override { return host_.LoadResString(id); }
  void ContentItem(LONG contextId) override { host_.ContentItem(contextId); }

 private:
  InstrumentHost& host_;
};

}  // namespace vlr::instrument

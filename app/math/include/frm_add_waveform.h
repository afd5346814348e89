#pragma once
// The segment dialog "Segment Parameters": a generated kind and its parameters, with the segment
// built live in a preview document ("AddWaveformPreview") shown by a hosted wave view. It serves
// inserting a new segment, editing one in place and choosing a full-length operand; it never
// changes a document itself: the caller takes GetSegment after OK. Hidden, not unloaded, after
// OK and Cancel, so the rows keep their values for the next use.
#include <array>
#include <string>

#include "ax_control.h"
#include "common_controls.h"
#include "form.h"
#include "math_host.h"
#include "standard_controls.h"

class CInsertSegment;
struct SegmentParameters;

inline constexpr LONG kAddWaveformHelpContext = 55;

class frmAddWaveform : public vlr::forms::Form {
 public:
  frmAddWaveform(MathHost& host, CInsertSegment& insert);

  // 1 after OK, 2 after Cancel, 0 in a freshly loaded dialog.
  SHORT ExitStatus() const { return exitStatus_; }
  bool IsDirty() const { return isDirty_; }
  // The preview document's segment (its own, not a copy), null when there is none.
  CComPtr<IVlrInsertableSegment> GetSegment();
  // Only points (the initial points) and cycles (what Defaults restores) are used; the other
  // rows start from what the dialog showed last.
  void SetSendParameters(LONG& points, double& amplitude, double& offset, LONG& cycles, double& phase,
                         double& dutyCycle, double& dampFactor, LONG& zeroCrossings);
  // Prepares one use: insert (false, false), operand (true, false) or edit in place (false, true).
  void SetWaveformName(std::string& name, LONG& segmentPoints, bool& isFullLength, bool& isCurrentSegment);

  enum Row { kPoints, kAmplitude, kOffset, kCycles, kPhase, kDutyCycle, kDampFactor, kZeroCrossings, kRowCount };

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;
  void Form_KeyDown(int& KeyCode, int Shift) override;

 private:
  CComPtr<IDispatch> PreviewView();
  CComPtr<IVlrWaveData> PreviewDocument();
  void SetPreviewWaveview(bool useCurrentSegment);
  // The kind's insertion member builds the segment in the preview.
  void AddPreviewSegment(const std::string& kind, SegmentParameters& p);
  void UpdateParameters();
  void SwitchRow(Row row, bool on);
  // The row's field as a number; false when it cannot be read.
  bool ReadRow(Row row, double& value) const;
  double RowOrFallback(Row row) const;
  void SetRowText(Row row, const std::string& text);
  std::string RowText(Row row) const;
  void RowChanged(Row row);
  void CheckRow(Row row);
  void Spin(Row row, bool up);
  void cboWfNames_Click();
  void cmdDefaults_Click();
  void cmdOK_Click();
  std::string KindName() const;

  MathHost& host_;
  CInsertSegment& insert_;
  SHORT exitStatus_ = 0;
  bool isDirty_ = false;
  LONG maxPoints_ = 0;
  LONG initialPoints_ = 2000;
  bool fullLength_ = false;
  LONG initialCycles_ = 1;
  double amplitude_ = 1.0, offset_ = 0.0, phase_ = 0.0, dampFactor_ = -5.0;
  CComPtr<IVlrWaveData> preview_;

  vlr::forms::ComboBox* cboWfNames_ = nullptr;
  std::array<vlr::forms::TextBox*, kRowCount> fields_{};
  std::array<vlr::forms::UpDown*, kRowCount> spins_{};
  vlr::forms::AxControl* wvfPreview_ = nullptr;
};

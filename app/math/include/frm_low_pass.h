#pragma once
// The low-pass filter's dialog: the cut-off as a multiple of the waveform's repetition
// frequency, a run-time estimate learnt from earlier runs (kept in the "Filter" settings), the
// run with a progress bar, and Cancel at any time. After a completed run the form is only
// hidden, so the next use starts from the same cut-off.
#include <functional>
#include <vector>

#include "common_controls.h"
#include "form.h"
#include "math_host.h"
#include "standard_controls.h"

inline constexpr const char16_t* kFilterSection = u"Filter";
inline constexpr const char16_t* kFilterTimeKey = u"Time";
inline constexpr const char16_t* kFilterPointsKey = u"Number points";
// Milliseconds per point and coefficient before any run was measured.
inline constexpr double kDefaultTimePerProduct = 0.0053;
inline constexpr LONG kLowPassHelpContext = 72;
inline constexpr LONG kInvalidEntryMessage = 1237;

class frmLowPass : public vlr::forms::Form {
 public:
  explicit frmLowPass(MathHost& host);

  // Runs the dialog modally over the main window. cancelled is true when the user cancelled
  // or the run failed; out is then empty, else the filtered points.
  void FilterData(const std::vector<double>& in, std::vector<double>& out, bool& cancelled);
  // The smoothing filter (low_pass_filter.h), at once and without the dialog.
  void SmoothingFilter(const std::vector<double>& in, std::vector<double>& out, LONG terms, bool& cancelled);

  // What runs every 20 points while filtering so the dialog stays responsive (the run time's
  // DoEvents unless replaced).
  void SetEventPump(std::function<void()> pump) { pump_ = std::move(pump); }
  double TimePerProduct() const { return timePerProduct_; }

 protected:
  void Design(QWidget* client) override;
  void Form_Initialize() override;
  void Form_Load() override;
  void Form_QueryUnload(int& Cancel, int UnloadMode) override;
  void Form_Terminate() override;
  void Form_KeyDown(int& KeyCode, int Shift) override;

 private:
  void cmdOK_Click();
  void cmdCancel_Click();
  void UpdateEstimate();
  // The field's value when it is a number within the spin range.
  bool CutOffInRange(double& value) const;
  void RememberTime(double timePerProduct, double products);
  void EnableInput(bool on);
  LONG SpinMax() const;

  MathHost& host_;
  std::function<void()> pump_;
  std::vector<double> input_;
  std::vector<double> output_;
  LONG n_ = 0;  // the input's upper bound
  bool cancelled_ = false;
  double timePerProduct_ = kDefaultTimePerProduct;

  vlr::forms::Label* lblCutOff_ = nullptr;
  vlr::forms::TextBox* txtFcCutOff_ = nullptr;
  vlr::forms::UpDown* UpDown1_ = nullptr;
  vlr::forms::Label* lblCutOffNote_ = nullptr;
  vlr::forms::Label* lblEstTime_ = nullptr;
  vlr::forms::Label* lblTime_ = nullptr;
  vlr::forms::ProgressBar* ProgressBar1_ = nullptr;
  vlr::forms::CommandButton* cmdOK_ = nullptr;
  vlr::forms::CommandButton* cmdCancel_ = nullptr;
  vlr::forms::CommandButton* cmdHelp_ = nullptr;
};

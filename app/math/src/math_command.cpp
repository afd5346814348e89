/*
 * Applies clipping, unary operations, filters, windows and resizing to the active document's
 * waveform, and opens the dialog for two-operand math. The editing commands share one path: read
 * the points, compute a new array, then write it back with one Replace, so an error before that
 * write leaves the waveform as it was. GetSelectedData supplies the points for commands that need
 * a selection and reports when there is none. Without an active document each command returns
 * without a message.
 */
#include "math_command.h"

#include "insert_segment.h"
#include "mod_methods.h"
#include "mod_windows.h"
#include "number_array.h"
#include "runtime.h"
#include "trap.h"
#include "view_calls.h"

using vlr::math::Check;
using vlr::math::Trap;

namespace {

// Filter leaves shorter data unchanged and shows no message.
constexpr LONG kMinFilterPoints = 8;
constexpr LONG kSelectionMessage = 1034;

// Fetched anew for each operation. A missing manager or service raises error 91, so callers can
// use the result without a null test.
CComPtr<IVlrWaveMath> MathService(MathHost& host) {
  CComPtr<IVlrWaveformManager> manager = host.GetWaveformManager();
  if (!manager) vlr::forms::RaiseError(91);
  CComPtr<IVlrWaveMath> math;
  Check(manager->get_Math(&math));
  if (!math) vlr::forms::RaiseError(91);
  return math;
}

// Serves as a converter rather than as something to insert: callers give it doubles and read the
// points back. The count is set before the values.
CComPtr<IVlrInsertableSegment> ArbitraryOf(LONG count, const CComVariant& values) {
  CComPtr<IVlrInsertableSegment> segment;
  Check(CoCreateInstance(CLSID_VlrArbitrarySegment, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrInsertableSegment,
                         reinterpret_cast<void**>(&segment)));
  Check(segment->put_DataPoints(count));
  Check(segment->put_Points(values));
  return segment;
}

}  // namespace

CMath::CMath(MathHost& host) : host_(host) {}

CMath::~CMath() = default;

// The one form serves both the low-pass and the smoothing filter; it is created on first use and
// then kept.
frmLowPass& CMath::LowPassDialog() {
  if (!lowPass_) lowPass_ = vlr::forms::NewForm<frmLowPass>(host_);
  return *lowPass_;
}

frmResize& CMath::ResizeDialog() {
  if (!resize_) resize_ = vlr::forms::NewForm<frmResize>(host_);
  return *resize_;
}

// A query that shows no message: an ErrorRaised counts as no, and Err is cleared so the failure
// does not linger.
bool CMath::CanDoMath() {
  try {
    MathDocument* doc = host_.ActiveDocument();
    return doc && doc->CanDoMath();
  } catch (const vlr::forms::ErrorRaised&) {
    vlr::forms::Err().Clear();
    return false;
  }
}

bool CMath::CanClip() {
  try {
    // Clipping takes its limits from the markers, so both marker settings must be on besides what
    // CanDoMath asks for.
    return CanDoMath() && host_.YMarkers() && host_.PinMarkers();
  } catch (const vlr::forms::ErrorRaised&) {
    vlr::forms::Err().Clear();
    return false;
  }
}

// Returns true only with s.points filled. On false the user has already been told, either by Trap
// or by the selection message, so callers just return.
bool CMath::GetSelectedData(IDispatch* view, IVlrWaveData* doc, Selection& s) {
  bool selected = false;
  bool failed = !Trap(host_, "Math.GetSelectedData()", [&] {
    s.left = vlr::math::SelectionLeft(view);
    s.right = vlr::math::SelectionRight(view);
    // Both ends 0 is no selection; left = right elsewhere is one selected point.
    if (s.left != 0 || s.right != 0) {
      // The range is half-open while the selection ends are inclusive: 10 to 19 is read as 10 to
      // 20 and gives ten points.
      Check(doc->get_PointsInRange(s.left, s.right + 1, &s.points));
      selected = true;
    }
  });
  // After a trapped failure the selection message is left out, as that error has already been
  // handled.
  if (!failed && !selected) {
    vlr::forms::Err().Clear();  // the message alone, with no error of an earlier step
    host_.HandleError("Math.GetSelectedData()", vlr::math::kMessageKind, kSelectionMessage, {});
  }
  return selected;
}

void CMath::Clip() {
  MathDocument* active = host_.ActiveDocument();
  if (!active) return;
  Trap(host_, "Math.Clip()", [&] {
    CComPtr<IDispatch> view = active->WaveView();
    double top = vlr::math::ToDouble(vlr::math::GetProperty(view, u"MarkerTop"));
    double bottom = vlr::math::ToDouble(vlr::math::GetProperty(view, u"MarkerBottom"));
    CComPtr<IVlrWaveData> doc = vlr::math::ViewDocument(view);
    Selection s;
    if (!GetSelectedData(view, doc, s)) return;
    VARIANT_BOOL overflow = VARIANT_FALSE;
    // Raised to the bottom marker, then cut at the top one: crossed markers give the top.
    LONG op = kConstMaximum;
    // With bottom -2 and top 4, the values -5, 0 and 9 become -2, 0 and 9 here, and the second
    // step turns the 9 into 4. With the markers crossed, bottom 4 and top -2, every point ends at
    // -2.
    CComVariant points = DoConstantMath(host_, op, s.points, bottom, overflow);
    op = kConstMinimum;
    points = DoConstantMath(host_, op, points, top, overflow);
    Check(doc->Replace(s.left, s.right + 1, points));
    host_.UpdateMenuButtons();
  });
}

void CMath::Absolute() { DoUnaryMath(u"abs"); }
void CMath::Invert() { DoUnaryMath(u"invert"); }
void CMath::Mirror() { DoUnaryMath(u"mirror"); }

// The opcode goes to the math service unchanged, so it must be a name the service knows.
void CMath::DoUnaryMath(const char16_t* opcode) {
  MathDocument* active = host_.ActiveDocument();
  if (!active) return;
  Trap(host_, "Math.DoUnaryMath", [&] {
    CComPtr<IDispatch> view = active->WaveView();
    CComPtr<IVlrWaveData> doc = vlr::math::ViewDocument(view);
    Selection s;
    if (!GetSelectedData(view, doc, s)) return;
    CComVariant result;
    Check(MathService(host_)->Unary(CComBSTR(opcode), s.points, &result));
    Check(doc->Replace(s.left, s.right + 1, result));
    host_.UpdateMenuButtons();
  });
}

// An op that is neither of the two filters raises error 5 inside the trap, before anything is
// written.
void CMath::Filter(LONG& op) {
  MathDocument* active = host_.ActiveDocument();
  if (!active) return;
  Trap(host_, "Math.Filter()", [&] {
    CComPtr<IDispatch> view = active->WaveView();
    CComPtr<IVlrWaveData> doc = vlr::math::ViewDocument(view);
    LONG left = 0, right = 0, count = 0;
    CComVariant points;
    const bool selection =
        op == Math_FilterSmoothing && (vlr::math::SelectionLeft(view) != 0 || vlr::math::SelectionRight(view) != 0);
    // The low-pass always takes the whole waveform; smoothing the selection when there is one.
    if (selection) {
      Selection s;
      if (!GetSelectedData(view, doc, s)) return;
      left = s.left;
      right = s.right;
      count = right - left + 1;
      points = s.points;
    } else {
      // The whole waveform is handled as a selection from 0 to count - 1, so the Replace at the
      // end is the same for both cases.
      count = active->WaveformLength();
      Check(doc->get_Points(&points));
      right = count - 1;
    }
    if (count < kMinFilterPoints) return;
    CComVariant doubles;
    // The filters work on doubles, so the document's points are converted first and converted back
    // through the segment afterwards.
    Check(MathService(host_)->ConvertToDouble(points, &doubles));
    const std::vector<double> in = vlr::math::ReadNumbers(doubles).values;
    std::vector<double> out;
    bool cancelled = false;
    if (op == Math_FilterLowPass)
      LowPassDialog().FilterData(in, out, cancelled);
    else if (op == Math_FilterSmoothing)
      LowPassDialog().SmoothingFilter(in, out, host_.Smoothing(), cancelled);
    else
      vlr::forms::RaiseError(5);
    // A cancelled filter leaves the document as it is; out is not looked at.
    if (cancelled) return;
    // The arbitrary segment clips the doubles to full scale and turns them into points.
    CComPtr<IVlrInsertableSegment> segment = ArbitraryOf(count, vlr::math::MakeArray(out));
    CComVariant filtered;
    Check(segment->get_Points(&filtered));
    Check(doc->Replace(left, right + 1, filtered));
  });
}

void CMath::Windowing(LONG& op) {
  MathDocument* active = host_.ActiveDocument();
  if (!active) return;
  Trap(host_, "Math.Windowing()", [&] {
    CComPtr<IDispatch> view = active->WaveView();
    CComPtr<IVlrWaveData> doc = vlr::math::ViewDocument(view);
    const LONG count = active->WaveformLength();
    // The window functions get the last index, not the count: 1000 points give n = 999.
    const LONG n = count - 1;
    std::vector<double> window;
    if (op == Math_WindowExtendedCosine)
      ExtendedCosine(host_, window, n);
    else if (op == Math_WindowRaisedCosine)
      RaisedCosine(host_, window, n);
    else if (op == Math_WindowHammingCosine)
      HammingCosine(host_, window, n);
    // No window: the segment refuses the missing points.
    CComPtr<IVlrInsertableSegment> segment =
        ArbitraryOf(count, window.empty() ? CComVariant() : vlr::math::MakeArray(window));
    CComVariant windowPoints;
    // Reading the window back from the segment gives points instead of doubles, for the product
    // with the document's own points.
    Check(segment->get_Points(&windowPoints));
    CComVariant docPoints;
    Check(doc->get_Points(&docPoints));
    // Amplitude fit and length match: the product's peak becomes full scale. An all-zero
    // product stays zero (the library leaves it and raises no overflow).
    VARIANT_BOOL overflow = VARIANT_FALSE;
    CComVariant result;
    Check(MathService(host_)->Binary(CComBSTR(u"mult"), windowPoints, docPoints,
                                     static_cast<VlrMathOptions>(dtMathOpAmplitudeFit + dtMathOpLengthMatch), &overflow,
                                     &result));
    // Windowing ignores the selection: 0 to count, half-open, is the whole waveform.
    Check(doc->Replace(0, count, result));
  });
}

void CMath::ShowResize() {
  MathDocument* active = host_.ActiveDocument();
  if (!active) return;
  Trap(host_, "Math.Resize()", [&] {
    CComPtr<IDispatch> view = active->WaveView();
    CComPtr<IVlrWaveData> doc = vlr::math::ViewDocument(view);
    Selection s;
    if (!GetSelectedData(view, doc, s)) return;
    const LONG n = s.right - s.left + 1;
    frmResize& dialog = ResizeDialog();
    // The dialog starts from the present size, n points and 100 percent, so confirming it
    // unchanged alters no data.
    dialog.InitialValues(n, 100);
    dialog.Show(vlr::forms::vbModal, host_.MainForm());
    if (host_.Visible()) host_.FocusMainForm();
    if (dialog.ExitValue() != 1) return;
    CComVariant points = s.points;
    bool changed = false;
    const LONG y = dialog.YValue();
    if (y != 100) {
      LONG op = kConstMultiply;
      // YValue is a percentage: 50 gives a factor of 0.5. The divisor is a double because integer
      // division would turn 50 into 0.
      double factor = y / 100.0;
      VARIANT_BOOL overflow = VARIANT_FALSE;
      points = DoConstantMath(host_, op, points, factor, overflow);  // saturates at full scale
      changed = true;
    }
    const LONG x = dialog.XValue();
    if (x != n) {
      CComVariant resampled;
      // Resampling takes the already scaled points, so both changes add up in one result.
      Check(MathService(host_)->Interpolate(CComBSTR(u""), points, x, &resampled));
      points = resampled;
      changed = true;
    }
    // The range still names the old n points, while the array may now hold x of them.
    if (changed) Check(doc->Replace(s.left, s.right + 1, points));
    // The selection follows the new size: points 10 to 19 resized to 15 are then selected from 10
    // to 24.
    vlr::math::SetSelection(view, s.left, s.left + x - 1);
    host_.UpdateMenuButtons();
  });
}

void CMath::ShowAdd() { BinaryMath(kBinaryAdd); }
void CMath::ShowSubtract() { BinaryMath(kBinarySubtract); }
void CMath::ShowMultiply() { BinaryMath(kBinaryMultiply); }

frmMath& CMath::MathDialog() {
  if (!math_) math_ = vlr::forms::NewForm<frmMath>(host_);
  return *math_;
}

// The operation itself is left to the dialog. It is set before Show because the modal call returns
// only after the dialog has closed.
void CMath::BinaryMath(SHORT op) {
  if (!host_.ActiveDocument()) return;
  Trap(host_, "Math.BinaryMath()", [&] {
    frmMath& dialog = MathDialog();
    dialog.MathOperation(op);
    dialog.Show(vlr::forms::vbModal, host_.MainForm());
    if (host_.Visible()) host_.FocusMainForm();
    host_.UpdateMenuButtons();
  });
}

void CMath::SetExpandToFit(bool& on) {
  MathDocument* active = host_.ActiveDocument();
  if (!active) return;
  try {
    active->SetExpandToFit(on);
    // Switching the fit off gives the view the host's display length again. CInsertSegment may
    // read this same property as the capacity, so it also affects how many points can be added.
    if (!on) vlr::math::PutProperty(active->WaveView(), u"DisplayNumPoints", CComVariant(host_.DisplayLength()));
    host_.UpdateMenuButtons();
  } catch (const vlr::forms::ErrorRaised&) {
    vlr::forms::Err().Clear();
  }
}

// With no document open the host's own setting answers instead.
bool CMath::ExpandToFit() {
  MathDocument* active = host_.ActiveDocument();
  return active ? active->ExpandToFit() : host_.ExpandToFit();
}

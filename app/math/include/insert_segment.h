#pragma once
// The segment insertion object (Edit.InsertSegment): puts generated and arbitrary segments into
// the document of a view control, or of the active document window's view when none is given.
// A selection of three or more points is replaced by the segment's points; otherwise the
// segment is appended after the document's last segment. It keeps no state of its own.
#include <string>
#include <vector>

#include "form.h"
#include "math_enums.h"
#include "math_host.h"

class frmAddWaveform;

// The parameters of the Add members, in and out: each member writes Points back; a member uses
// only the fields its kind takes. The defaults are the members' own.
struct SegmentParameters {
  LONG Points = 2000;
  double Amplitude = 1.0;
  double Offset = 0.0;
  LONG Cycles = 1;
  double Phase = 0.0;
  double DutyCycle = 0.5;
  double DampFactor = -5.0;
  LONG ZeroCrossings = 10;
};

class CInsertSegment {
 public:
  explicit CInsertSegment(MathHost& host);
  ~CInsertSegment();
  CInsertSegment(const CInsertSegment&) = delete;
  CInsertSegment& operator=(const CInsertSegment&) = delete;

  // Dialog True (-1) asks the user through the segment dialog; anything else builds the
  // segment from the parameters.
  void AddDC(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* WaveViewCtl = nullptr);
  void AddNoise(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* WaveViewCtl = nullptr);
  void AddExpFall(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* WaveViewCtl = nullptr);
  void AddExpRise(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* WaveViewCtl = nullptr);
  void AddSinc(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* WaveViewCtl = nullptr);
  void AddRamp(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* WaveViewCtl = nullptr);
  void AddSquare(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* WaveViewCtl = nullptr);
  void AddTriangle(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* WaveViewCtl = nullptr);
  void AddSine(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* WaveViewCtl = nullptr);
  // An arbitrary segment holding every element of wfData (32-bit points or doubles as fractions
  // of full scale; with NormalizeData, values rounded to 32-bit points).
  void AddArbitrary(const VARIANT& wfData, IDispatch* WaveViewCtl = nullptr, bool NormalizeData = false);
  // Whether the view can take a segment; RemainingPoints gets its room plus the points of a
  // selection that a segment would replace.
  bool CanAddWaveform(LONG* RemainingPoints = nullptr, IDispatch* WaveViewCtl = nullptr);

  // Whether the view's selection (width 2 or more) can be replaced, and by how many points.
  bool CanAddSegment(IDispatch* view, LONG& selectionPoints);
  void InsertSegmentIntoView(IDispatch* view, IVlrInsertableSegment* segment);
  // The catalogue's kinds without the arbitrary one, by ProgID or by display name.
  LONG BuiltInWaveforms(std::vector<std::string>& names, SegmentNameType nameType);
  // The view's capacity less the points of its document's segments; below 8 counts as 0.
  LONG RemainingPoints(IDispatch* view);
  // The segment dialog, created on first use and kept (hidden) between uses; the document
  // window's edit in place and the arithmetic dialog use it too.
  frmAddWaveform& SegmentDialog();

 private:
  enum class Kind { DC, Noise, ExpFall, ExpRise, Sinc, Ramp, Square, Triangle, Sine };
  void AddGenerated(Kind kind, VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* WaveViewCtl);
  // The segment the user builds in the segment dialog for the view, null when the member
  // ends without one (no room, Cancel, the dialog closed).
  CComPtr<IVlrInsertableSegment> SegmentFromDialog(const std::string& kindName, SegmentParameters& p,
                                                   IDispatch* WaveViewCtl);
  // The view a member works on: the one given, else the active document's.
  CComPtr<IDispatch> TargetView(IDispatch* view);

  MathHost& host_;
  vlr::forms::FormPtr<frmAddWaveform> dialog_;
};

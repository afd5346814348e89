#pragma once
// The waveform graph: the visible points of the document in logical coordinates (at most one
// per logical unit), drawn as lines, dots or both, and the gestures that change or zoom the
// waveform: freehand and line strokes over arbitrary segments, the rubber-band zoom box and the
// zoom-out history.
#include <vector>

#include "zoom_box.h"

enum WaveformDrawStyle : LONG {
  dtWaveformDrawStyleLines = 0,
  dtWaveformDrawStyleDots = 1,
  dtWaveformDrawStyleLinesAndDots = 2,
};

enum WaveformZoomOutOption : LONG {
  dtZoomOutOptionToPreviousZoomRect = 0,
  dtZoomOutOptionToFirstZoomRect = 1,
  dtZoomOutOptionToDisplayRect = 2,
};

// The visible extent of one segment: indexes into VisiblePoints.
struct GraphRun {
  LONG segment = 0;  // 0-based; the segment count for the run behind the document's end
  BOOL isArbitrary = FALSE;
  LONG firstVisible = 0;
  LONG lastVisible = 0;
};

struct ZoomRecord {
  LONG left = 0;
  LONG right = 0;
  double bottom = 0.0;
  double top = 0.0;
};

class CVlrWaveformGraph : public VlrViewGraphic {
 public:
  CVlrWaveformGraph() : VlrViewGraphic(RGB(0, 0, 0), RGB(0, 0, 0), TRUE) {}

  BOOL ConfineDrawingToMarkers = FALSE;
  VlrZoomBox RubberBand;
  LONG StrokeMin = 2147483647;
  LONG StrokeMax = -2147483647 - 1;
  POINT StrokePrev{0, 0};
  std::vector<POINT> VisiblePoints;
  std::vector<BYTE> EditableFlags;
  LONG LastValidPoint = -1;
  CComPtr<IVlrWaveMath> WaveMath;
  std::vector<GraphRun> Runs;
  std::vector<GraphRun> StrokeRuns;
  std::vector<GraphRun> ScratchRuns;
  std::vector<ZoomRecord> ZoomHistory;
  LONG WaveformStyle = dtWaveformDrawStyleLines;
  LONG NumPixelsPerDot = 3;

  HRESULT Initialize(VlrViewData* model, CVlrWaveViewServices* view);
  void ResetGraph();
  HRESULT RecalcVisiblePoints();
  HRESULT Draw(HDC hdc);
  HRESULT DrawPoints(HDC hdc, LONG first, LONG last, OLE_COLOR color);
  HRESULT SetWaveformStyle(LONG style);
  HRESULT SetNumPixelsPerDot(LONG n);

  HRESULT FreehandStart(HDC hdc, LONG x, LONG y);
  HRESULT FreehandDraw(HDC hdc, LONG x, LONG y, BOOL first);
  HRESULT FreehandDrawDone(BSTR* undoName);
  HRESULT LineDrawClick(HDC hdc, LONG x, LONG y, BOOL first);
  HRESULT LineDrawMove(HDC hdc, LONG x, LONG y);
  HRESULT LineDrawDone(HDC hdc);
  HRESULT ZoomBoxDown(HDC hdc, LONG x, LONG y);
  HRESULT ZoomBoxMove(HDC hdc, LONG x, LONG y);
  HRESULT ZoomBoxDone(HDC hdc);
  HRESULT ZoomOut(LONG option);

  // The visible index of a logical x, and of a document index.
  LONG LogicalXToVisibleIndex(LONG x) const;
  LONG IndexToVisibleIndex(LONG i) const { return LogicalXToVisibleIndex(Model->IndexToLogicalX(i)); }

 private:
  HRESULT Checks() const;
  HRESULT RebuildRuns();
  size_t RunOf(LONG k) const;
  bool HasValidPoint() const;
  LONG LogicalYOnLevel(LONG y) const;
  void Confine(POINT* a, POINT* b) const;
  // A device position as a logical point on a visible point's x; y on a level when quantized.
  HRESULT SnapToVisible(HDC hdc, LONG x, LONG y, bool limit, bool confine, POINT* out);
  LONG LimitRedraw(LONG k) const;
  HRESULT FreehandChangeLogicalPts(LONG kL, LONG kR, LONG yL, LONG yR);
  HRESULT ApplyRun(const GraphRun& run, BSTR* undoName);
  HRESULT Interpolate(const std::vector<LONG>& values, LONG size, std::vector<LONG>* out);
  // The stroke's point values resampled linearly to size points, rounded, then on their level.
  HRESULT Resample(const std::vector<LONG>& values, LONG size, LONG* out) const;
};

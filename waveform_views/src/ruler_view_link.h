#pragma once
// What a ruler asks of the wave view it stands beside. Every position is a device coordinate of
// the view's window, which the ruler takes over unchanged as its own.
#include "VlrWaveformEditor_disp.h"
#include "atl.h"

class CVlrWaveViewCtl;

class VlrRulerViewLink {
 public:
  explicit VlrRulerViewLink(CVlrWaveViewCtl* view = nullptr) : m_view(view) {}
  explicit operator bool() const { return m_view != nullptr; }

  // The grid lines crossing the ruler's axis: a horizontal ruler's are the vertical lines.
  HRESULT GridDevicePositions(bool horizontal, VARIANT* out);
  HRESULT GridValues(bool horizontal, VARIANT* out);
  HRESULT LeftMarkerDeviceX(LONG* out);
  HRESULT RightMarkerDeviceX(LONG* out);
  HRESULT BottomMarkerDeviceY(LONG* out);
  HRESULT TopMarkerDeviceY(LONG* out);
  HRESULT MoveLeftMarkerToDeviceX(LONG x);
  HRESULT MoveRightMarkerToDeviceX(LONG x);
  HRESULT MoveBottomMarkerToDeviceY(LONG y);
  HRESULT MoveTopMarkerToDeviceY(LONG y);
  HRESULT ZoomTopDeviceY(LONG* out);
  HRESULT SegmentBoundaryDevicePositions(VARIANT* out);
  // 0-based segment number.
  HRESULT SelectSegment(LONG segment);
  HRESULT SelectionLeftDeviceX(LONG* out);
  HRESULT SelectionRightDeviceX(LONG* out);

 private:
  CVlrWaveViewCtl* m_view;
};

#include "ruler_view_link.h"

#include "wave_view_ctl.h"

HRESULT VlrRulerViewLink::GridDevicePositions(bool, VARIANT*) { return E_NOTIMPL; }

HRESULT VlrRulerViewLink::GridValues(bool horizontal, VARIANT* out) {
  if (!m_view) return E_UNEXPECTED;
  return horizontal ? m_view->GetGridXLineValues(out) : m_view->GetGridYLineValues(out);
}

HRESULT VlrRulerViewLink::LeftMarkerDeviceX(LONG*) { return E_NOTIMPL; }
HRESULT VlrRulerViewLink::RightMarkerDeviceX(LONG*) { return E_NOTIMPL; }
HRESULT VlrRulerViewLink::BottomMarkerDeviceY(LONG*) { return E_NOTIMPL; }
HRESULT VlrRulerViewLink::TopMarkerDeviceY(LONG*) { return E_NOTIMPL; }
HRESULT VlrRulerViewLink::MoveLeftMarkerToDeviceX(LONG) { return E_NOTIMPL; }
HRESULT VlrRulerViewLink::MoveRightMarkerToDeviceX(LONG) { return E_NOTIMPL; }
HRESULT VlrRulerViewLink::MoveBottomMarkerToDeviceY(LONG) { return E_NOTIMPL; }
HRESULT VlrRulerViewLink::MoveTopMarkerToDeviceY(LONG) { return E_NOTIMPL; }
HRESULT VlrRulerViewLink::ZoomTopDeviceY(LONG*) { return E_NOTIMPL; }
HRESULT VlrRulerViewLink::SegmentBoundaryDevicePositions(VARIANT*) { return E_NOTIMPL; }
HRESULT VlrRulerViewLink::SelectSegment(LONG) { return E_NOTIMPL; }
HRESULT VlrRulerViewLink::SelectionLeftDeviceX(LONG*) { return E_NOTIMPL; }
HRESULT VlrRulerViewLink::SelectionRightDeviceX(LONG*) { return E_NOTIMPL; }

/*
 * Forwards a ruler's questions and marker moves to the wave view and returns the view's own
 * result. Without a view each call answers E_UNEXPECTED and leaves the out parameter untouched.
 * The view is a plain pointer without a reference, so whoever holds the link must keep the view
 * alive while using it.
 */
#include "ruler_view_link.h"

#include "wave_view_ctl.h"

HRESULT VlrRulerViewLink::GridDevicePositions(bool horizontal, VARIANT* out) {
  if (!m_view) return E_UNEXPECTED;
  return horizontal ? m_view->GetGridXLineDevicePositions(out) : m_view->GetGridYLineDevicePositions(out);
}

// Ask with the same orientation as for GridDevicePositions, otherwise the values belong to the
// lines of the other axis.
HRESULT VlrRulerViewLink::GridValues(bool horizontal, VARIANT* out) {
  if (!m_view) return E_UNEXPECTED;
  return horizontal ? m_view->GetGridXLineValues(out) : m_view->GetGridYLineValues(out);
}

HRESULT VlrRulerViewLink::LeftMarkerDeviceX(LONG* out) { return m_view ? m_view->GetLeftMarkerDeviceX(out) : E_UNEXPECTED; }
HRESULT VlrRulerViewLink::RightMarkerDeviceX(LONG* out) { return m_view ? m_view->GetRightMarkerDeviceX(out) : E_UNEXPECTED; }
HRESULT VlrRulerViewLink::BottomMarkerDeviceY(LONG* out) {
  return m_view ? m_view->GetBottomMarkerDeviceY(out) : E_UNEXPECTED;
}
HRESULT VlrRulerViewLink::TopMarkerDeviceY(LONG* out) { return m_view ? m_view->GetTopMarkerDeviceY(out) : E_UNEXPECTED; }
HRESULT VlrRulerViewLink::MoveLeftMarkerToDeviceX(LONG x) {
  return m_view ? m_view->MoveLeftMarkerToDeviceX(x) : E_UNEXPECTED;
}
HRESULT VlrRulerViewLink::MoveRightMarkerToDeviceX(LONG x) {
  return m_view ? m_view->MoveRightMarkerToDeviceX(x) : E_UNEXPECTED;
}
HRESULT VlrRulerViewLink::MoveBottomMarkerToDeviceY(LONG y) {
  return m_view ? m_view->MoveBottomMarkerToDeviceY(y) : E_UNEXPECTED;
}
HRESULT VlrRulerViewLink::MoveTopMarkerToDeviceY(LONG y) {
  return m_view ? m_view->MoveTopMarkerToDeviceY(y) : E_UNEXPECTED;
}
HRESULT VlrRulerViewLink::ZoomTopDeviceY(LONG* out) { return m_view ? m_view->GetZoomTopDeviceY(out) : E_UNEXPECTED; }
HRESULT VlrRulerViewLink::SegmentBoundaryDevicePositions(VARIANT* out) {
  return m_view ? m_view->GetSegmentBoundaryDevicePositions(out) : E_UNEXPECTED;
}
// The number goes to the view unchanged and counts from 0, whereas CVlrSegMarkers::HitTest counts
// from 1: a hit on marker 1 means segment 0.
HRESULT VlrRulerViewLink::SelectSegment(LONG segment) { return m_view ? m_view->SelectSegment(segment) : E_UNEXPECTED; }
HRESULT VlrRulerViewLink::SelectionLeftDeviceX(LONG* out) {
  return m_view ? m_view->GetSelectionLeftDeviceX(out) : E_UNEXPECTED;
}
HRESULT VlrRulerViewLink::SelectionRightDeviceX(LONG* out) {
  return m_view ? m_view->GetSelectionRightDeviceX(out) : E_UNEXPECTED;
}

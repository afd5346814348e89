/*
 * Keeps four marker positions in step between WaveData, logical and device coordinates, and draws
 * them as lines across the window. The setters only store a position, note in RecalcFrom which
 * side it came from and set Dirty. Recalc then derives LogicalRect, which Draw uses without
 * checking Dirty, so Recalc must come between a setter and Draw.
 */
#include "wave_view_markers.h"

#include <algorithm>

// Takes the four values as given: no limit to the zoom rectangle and no ordering, unlike the
// single setters below.
void VlrWaveViewMarkers::SetMarkers(LONG left, LONG right, double bottom, double top) {
  Left = left;
  Right = right;
  Bottom = bottom;
  Top = top;
  RecalcFrom = kFromWave;
  Dirty = TRUE;
}

HRESULT VlrWaveViewMarkers::SetLeft(LONG i) {
  // The inner max keeps the upper bound from falling below the lower one, for which std::clamp is
  // undefined.
  if (Model) i = std::clamp(i, Model->ZoomLeft, std::max(Model->ZoomLeft, Model->ZoomRight));
  // The left marker stops at the right one instead of passing it: with Right = 50, a request for
  // 70 gives 50.
  Left = std::min(Right, i);
  RecalcFrom = kFromWave;
  Dirty = TRUE;
  return S_OK;
}

HRESULT VlrWaveViewMarkers::SetRight(LONG i) {
  if (Model) i = std::clamp(i, Model->ZoomLeft, std::max(Model->ZoomLeft, Model->ZoomRight));
  Right = std::max(Left, i);
  RecalcFrom = kFromWave;
  Dirty = TRUE;
  return S_OK;
}

HRESULT VlrWaveViewMarkers::SetBottom(double v) {
  if (Model) v = std::clamp(v, Model->ZoomBottom, std::max(Model->ZoomBottom, Model->ZoomTop));
  Bottom = std::min(v, Top);
  RecalcFrom = kFromWave;
  Dirty = TRUE;
  return S_OK;
}

HRESULT VlrWaveViewMarkers::SetTop(double v) {
  if (Model) v = std::clamp(v, Model->ZoomBottom, std::max(Model->ZoomBottom, Model->ZoomTop));
  Top = std::max(v, Bottom);
  RecalcFrom = kFromWave;
  Dirty = TRUE;
  return S_OK;
}

void VlrWaveViewMarkers::SetDevice(LONG* field, BOOL* flag, LONG v) {
  *field = v;
  *flag = TRUE;
  RecalcFrom = kFromDevice;
  Dirty = TRUE;
}

void VlrWaveViewMarkers::SetKindEnabled(BOOL* kind, BOOL on) {
  const BOOL value = on == TRUE ? TRUE : FALSE;
  // Recalc skips the conversion while both kinds are off, so the first kind switched on needs a
  // new one. If the other kind is already on, LogicalRect covers both and nothing has to be
  // redone.
  if (value && XMarkersEnabled != TRUE && YMarkersEnabled != TRUE) Dirty = TRUE;
  *kind = value;
}

void VlrWaveViewMarkers::EndRecalc() {
  LeftFromDevice = RightFromDevice = BottomFromDevice = TopFromDevice = FALSE;
  Dirty = FALSE;
}

HRESULT VlrWaveViewMarkers::Recalc(HDC hdc) {
  if (!Model) return NoModel();
  if (XMarkersEnabled != TRUE && YMarkersEnabled != TRUE) {
    EndRecalc();
    return S_OK;
  }
  HRESULT hr = S_OK;
  if (RecalcFrom == kFromWave) {
    LogicalRect = Model->WaveRectToLogical(Left, Right, Bottom, Top);
  } else if (RecalcFrom == kFromDevice) {
    // Without a DC the device positions stay pending, flags and all.
    if (!hdc) return Report(IDS_VIEW_INVALID_DC, E_INVALIDARG);
    // Edges that were not set go into the conversion as zero and their results are ignored. With
    // only left set to 120, the rectangle 120, 0, 0, 0 is converted, logical.left is taken over
    // and the other three edges keep their logical positions.
    if (LeftFromDevice != TRUE) DeviceRect.left = 0;
    if (RightFromDevice != TRUE) DeviceRect.right = 0;
    if (BottomFromDevice != TRUE) DeviceRect.bottom = 0;
    if (TopFromDevice != TRUE) DeviceRect.top = 0;
    RECT logical{};
    hr = DeviceRectToLogical(hdc, DeviceRect, &logical);
    if (SUCCEEDED(hr)) {
      if (LeftFromDevice == TRUE) LogicalRect.left = logical.left;
      if (RightFromDevice == TRUE) LogicalRect.right = logical.right;
      if (BottomFromDevice == TRUE) LogicalRect.bottom = logical.bottom;
      if (TopFromDevice == TRUE) LogicalRect.top = logical.top;
      // The markers settle on WaveData positions.
      const VlrWaveRect w = Model->LogicalRectToWave(LogicalRect, TRUE);
      Left = w.left;
      Right = w.right;
      Bottom = w.bottom;
      Top = w.top;
      LogicalRect = Model->WaveRectToLogical(Left, Right, Bottom, Top);
    }
  } else {
    hr = E_UNEXPECTED;
  }
  // This is also reached when the conversion failed, so the failure is returned once and the
  // device positions are not tried again.
  EndRecalc();
  return hr;
}

HRESULT VlrWaveViewMarkers::Draw(HDC hdc) {
  if (!Model) return E_UNEXPECTED;
  if (XMarkersEnabled != TRUE && YMarkersEnabled != TRUE) return S_OK;
  const VlrViewData& m = *Model;
  VlrDrawingTools tools(hdc, ForeColor, BackColor, false);
  if (XMarkersEnabled == TRUE) {
    const LONG y1 = m.WindowOrg.y, y2 = m.WindowOrg.y + m.WindowExt.y + m.PixelSizeLogical.y;
    DrawLogicalLine(hdc, LogicalRect.left, y1, LogicalRect.left, y2);
    DrawLogicalLine(hdc, LogicalRect.right, y1, LogicalRect.right, y2);
  }
  if (YMarkersEnabled == TRUE) {
    const LONG x1 = m.WindowOrg.x, x2 = m.WindowOrg.x + m.WindowExt.x - 1;
    DrawLogicalLine(hdc, x1, LogicalRect.bottom, x2, LogicalRect.bottom);
    DrawLogicalLine(hdc, x1, LogicalRect.top, x2, LogicalRect.top);
  }
  return S_OK;
}

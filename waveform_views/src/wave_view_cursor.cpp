/*
 * Keeps the cursor line in step with an index or a device x and draws it by XOR, so a second
 * drawing erases the first. The setters only record a position; Recalc turns it into the LogicalX
 * that Draw uses. Moves therefore run hide, set, recalculate, show.
 */
#include "wave_view_cursor.h"

#include <algorithm>

void VlrWaveViewCursor::SetIndex(LONG i) {
  Index = i;
  m_nRecalcCursorPosFrom = kFromWave;
  Dirty = TRUE;
}

HRESULT VlrWaveViewCursor::SetDeviceX(LONG x) {
  if (!Model) return NoModel();
  // Without large coordinates x is held to the 16-bit range, so 40000 becomes 32767.
  DeviceX = Model->LargeCoordinates == TRUE ? x : std::clamp<LONG>(x, -32768, 32767);
  m_nRecalcCursorPosFrom = kFromDevice;
  Dirty = TRUE;
  return S_OK;
}

HRESULT VlrWaveViewCursor::Recalc(HDC hdc) {
  if (!Model) return NoModel();
  HRESULT hr = S_OK;
  if (m_nRecalcCursorPosFrom == kFromDevice) {
    POINT p{};
    if (!hdc) {
      hr = Report(IDS_VIEW_INVALID_DC, E_INVALIDARG);
    } else if (SUCCEEDED(hr = DeviceToLogical(hdc, DeviceX, 0, &p))) {
      // The cursor snaps to the nearest index.
      Index = Model->LogicalXToIndex(p.x);
      // Computed back from the index, so the line stands on the index and not under the mouse.
      LogicalX = Model->IndexToLogicalX(Index);
    }
  } else if (m_nRecalcCursorPosFrom == kFromWave) {
    LogicalX = Model->IndexToLogicalX(Index);
  } else {
    hr = Report(IDS_VIEW_CURSOR_SOURCE, E_UNEXPECTED, {m_nRecalcCursorPosFrom});
  }
  Dirty = FALSE;
  return hr;
}

HRESULT VlrWaveViewCursor::MoveToDevice(HDC hdc, LONG x) {
  HRESULT hr;
  if (FAILED(hr = Hide(hdc)) || FAILED(hr = SetDeviceX(x)) || FAILED(hr = Recalc(hdc))) return hr;
  return Show(hdc);
}

HRESULT VlrWaveViewCursor::MoveToIndex(HDC hdc, LONG i) {
  HRESULT hr;
  // Hiding must come first: Recalc overwrites LogicalX, which is needed to erase the old line.
  if (FAILED(hr = Hide(hdc))) return hr;
  SetIndex(i);
  if (FAILED(hr = Recalc(hdc))) return hr;
  return Show(hdc);
}

HRESULT VlrWaveViewCursor::GetDeviceX(HDC hdc, LONG* x) const {
  *x = 0;
  if (!hdc) return Report(IDS_VIEW_INVALID_DC, E_INVALIDARG);
  return LogicalXToDeviceX(hdc, LogicalX, x);
}

HRESULT VlrWaveViewCursor::Show(HDC hdc) {
  if (Enabled != TRUE || Drawn == TRUE) return S_OK;
  const HRESULT hr = Draw(hdc);
  Drawn = SUCCEEDED(hr) ? TRUE : FALSE;
  return hr;
}

HRESULT VlrWaveViewCursor::Hide(HDC hdc) {
  if (Drawn != TRUE) return S_OK;
  const HRESULT hr = Draw(hdc);
  // A failed erase leaves the line marked as drawn. Hide before clearing Enabled, since Draw does
  // nothing once disabled.
  Drawn = FAILED(hr) ? TRUE : FALSE;
  return hr;
}

HRESULT VlrWaveViewCursor::Draw(HDC hdc) {
  if (!Model) return E_UNEXPECTED;
  if (Enabled != TRUE) return S_OK;
  const VlrViewData& m = *Model;
  VlrDrawingTools tools(hdc, ForeColor, BackColor, true);
  DrawLogicalLine(hdc, LogicalX, m.WindowOrg.y, LogicalX, m.WindowOrg.y + m.WindowExt.y + m.PixelSizeLogical.y);
  return S_OK;
}

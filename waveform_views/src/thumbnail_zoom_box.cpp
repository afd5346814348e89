/*
 * Keeps an XOR rectangle over a thumbnail view in step with a range of the waveform, and lets the
 * mouse drag it. The range comes in through SetZoomBox, which erases the box, converts WaveRect to
 * LogicalRect and draws it again. A drag goes the other way: it moves LogicalRect, and
 * MovementDone converts the result back. Since a second drawing erases the first, LogicalRect may
 * change only while the box is hidden, and Drawn records which state holds.
 */
#include "thumbnail_zoom_box.h"

#include <algorithm>

namespace {
void Offset(RECT* r, LONG dx, LONG dy) {
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
}
}  // namespace

HRESULT CVlrThumbnailZoomBox::SetZoomBox(HDC hdc, LONG left, LONG right, double bottom, double top) {
  if (Enabled != TRUE) return S_OK;
  HRESULT hr = Hide(hdc);
  if (FAILED(hr)) return hr;
  SetWaveRect(left, right, bottom, top);
  if (FAILED(hr = RecalcZoomBox(hdc))) return hr;
  return Show(hdc);
}

void CVlrThumbnailZoomBox::SetWaveRect(LONG left, LONG right, double bottom, double top) {
  if (left > right) std::swap(left, right);
  if (bottom > top) std::swap(bottom, top);
  WaveRect = {left, right, bottom, top};
  Dirty = TRUE;
  m_nRecalcZoomBoxFrom = kFromWave;
}

HRESULT CVlrThumbnailZoomBox::RecalcZoomBox(HDC) {
  if (!Model) return NoModel();
  HRESULT hr = S_OK;
  // An unknown source is reported and LogicalRect stays as it was; Dirty is cleared in both cases.
  if (m_nRecalcZoomBoxFrom != kFromWave)
    hr = Report(IDS_VIEW_ZOOMBOX_SOURCE, E_UNEXPECTED, {m_nRecalcZoomBoxFrom});
  else
    LogicalRect = Model->WaveRectToLogical(WaveRect.left, WaveRect.right, WaveRect.bottom, WaveRect.top);
  Dirty = FALSE;
  return hr;
}

HRESULT CVlrThumbnailZoomBox::Show(HDC hdc) {
  if (Enabled != TRUE || Drawn == TRUE) return S_OK;
  const HRESULT hr = Draw(hdc);
  Drawn = SUCCEEDED(hr) ? TRUE : FALSE;
  return hr;
}

// Erases by drawing the same rectangle again, so LogicalRect must still be the one Show used. If
// Draw fails, Drawn stays TRUE and the callers stop before moving the box.
HRESULT CVlrThumbnailZoomBox::Hide(HDC hdc) {
  if (Drawn != TRUE) return S_OK;
  const HRESULT hr = Draw(hdc);
  Drawn = FAILED(hr) ? TRUE : FALSE;
  return hr;
}

HRESULT CVlrThumbnailZoomBox::Draw(HDC hdc) {
  if (!Model) return E_UNEXPECTED;
  if (Enabled != TRUE) return S_OK;
  VlrDrawingTools tools(hdc, ForeColor, BackColor, true);
  Rectangle(hdc, LogicalRect.left, LogicalRect.top, LogicalRect.right, LogicalRect.bottom);
  return S_OK;
}

BOOL CVlrThumbnailZoomBox::HitTest(LONG x, LONG y) const {
  // LogicalRect keeps the larger y in top, so the edges must be put in order before comparing.
  RECT r = LogicalRect;
  NormalizeRect(&r);
  // The right and the higher edge lie outside, as for PtInRect.
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom ? TRUE : FALSE;
}

BOOL CVlrThumbnailZoomBox::HitTestDevice(HDC hdc, LONG x, LONG y) const {
  if (!Model) {
    NoModel();
    return FALSE;
  }
  POINT p{};
  const HRESULT hr = DeviceToLogical(hdc, x, y, &p);
  if (FAILED(hr)) {
    Report(IDS_VIEW_DEVICE_TO_LOGICAL, hr);
    return FALSE;
  }
  return HitTest(p.x, p.y);
}

// Needs a Model, which the drag methods check beforehand. The limits are inclusive: in a window
// from 0 to 2999, a box from 2900 to 3100 shifts by -101 and ends up at 2799 to 2999.
RECT CVlrThumbnailZoomBox::Confined(RECT r) const {
  const VlrViewData& m = *Model;
  const LONG xmin = m.WindowOrg.x, xmax = m.WindowOrg.x + m.WindowExt.x - 1;
  const LONG ymin = m.WindowOrg.y, ymax = m.WindowOrg.y + m.WindowExt.y - 1;
  // Shifts only: the size never changes.
  if (r.right > xmax)
    Offset(&r, xmax - r.right, 0);
  else if (r.left < xmin)
    Offset(&r, xmin - r.left, 0);
  if (r.top > ymax)
    Offset(&r, 0, ymax - r.top);
  else if (r.bottom < ymin)
    Offset(&r, 0, ymin - r.bottom);
  return r;
}

HRESULT CVlrThumbnailZoomBox::MoveBox(HDC hdc, const RECT& r) {
  HRESULT hr = Hide(hdc);
  if (FAILED(hr)) return hr;
  LogicalRect = r;
  return Show(hdc);
}

// Edges count as inclusive: a box from 0 to 100 has w = 101, and centring it on x = 500 gives 450
// to 550.
HRESULT CVlrThumbnailZoomBox::CenterOn(HDC hdc, LONG x, LONG y) {
  const LONG w = LogicalRect.right - LogicalRect.left + 1;
  const LONG h = LogicalRect.top - LogicalRect.bottom + 1;
  RECT r{};
  r.left = x - w / 2;
  r.right = r.left + w - 1;
  r.bottom = y - h / 2;
  r.top = r.bottom + h - 1;
  return MoveBox(hdc, Confined(r));
}

HRESULT CVlrThumbnailZoomBox::DragChecks() const {
  if (!View) return E_UNEXPECTED;
  if (!Model) return NoModel();
  return S_OK;
}

HRESULT CVlrThumbnailZoomBox::MovementStart(HDC hdc, LONG x, LONG y) {
  if (Enabled != TRUE) return S_OK;
  HRESULT hr = DragChecks();
  if (FAILED(hr)) return hr;
  POINT p{};
  if (FAILED(hr = DeviceToLogical(hdc, x, y, &p))) return Report(IDS_VIEW_DEVICE_TO_LOGICAL, hr);
  if (HitTest(p.x, p.y) != TRUE) hr = CenterOn(hdc, p.x, p.y);
  DragAnchor = p;
  // Taken after CenterOn, because centring and confining may have moved the box; the offset runs
  // from its left bottom corner to the mouse.
  DragOffset = {p.x - LogicalRect.left, p.y - LogicalRect.bottom};
  return hr;
}

HRESULT CVlrThumbnailZoomBox::MoveToMouseDeviceCoord(HDC hdc, LONG x, LONG y) {
  if (Enabled != TRUE) return S_OK;
  HRESULT hr = DragChecks();
  if (FAILED(hr)) return hr;
  POINT p{};
  if (FAILED(hr = DeviceToLogical(hdc, x, y, &p))) return Report(IDS_VIEW_DEVICE_TO_LOGICAL, hr);
  RECT r{};
  // The position follows from the mouse and the fixed offset, not from the previous position, so a
  // box held at the border rejoins the mouse when it comes back.
  r.left = p.x - DragOffset.x;
  r.right = r.left + (LogicalRect.right - LogicalRect.left);
  r.bottom = p.y - DragOffset.y;
  r.top = r.bottom + (LogicalRect.top - LogicalRect.bottom);
  return MoveBox(hdc, Confined(r));
}

HRESULT CVlrThumbnailZoomBox::MovementDone() {
  if (Enabled != TRUE) return S_OK;
  if (!Model) return NoModel();
  // The WaveData rectangle, and through the view the editable view's zoom, follow at the end.
  WaveRect = Model->LogicalRectToWave(LogicalRect, FALSE);
  return S_OK;
}

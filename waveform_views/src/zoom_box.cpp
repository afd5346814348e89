/*
 * Draws a line or rectangle that a second identical drawing removes again, because XOR restores
 * the pixels. Drawn records which of the two comes next, so shape and corners may change only
 * while the band is hidden; MoveTo keeps that order.
 */
#include "zoom_box.h"

#include <algorithm>

HRESULT VlrZoomBox::MoveTo(HDC hdc, LONG x, LONG y) {
  HRESULT hr = Hide(hdc);
  if (FAILED(hr)) return hr;
  SetCurrent(x, y);
  return Show(hdc);
}

HRESULT VlrZoomBox::Show(HDC hdc) {
  if (Enabled != TRUE || Drawn == TRUE) return S_OK;
  const HRESULT hr = Draw(hdc);
  Drawn = SUCCEEDED(hr) ? TRUE : FALSE;
  return hr;
}

// If drawing fails, the band still counts as shown, so a later call tries again.
HRESULT VlrZoomBox::Hide(HDC hdc) {
  if (Drawn != TRUE) return S_OK;
  const HRESULT hr = Draw(hdc);
  Drawn = FAILED(hr) ? TRUE : FALSE;
  return hr;
}

RECT VlrZoomBox::GetNormalizedRect() const {
  return RECT{std::min(Anchor.x, Current.x), std::max(Anchor.y, Current.y), std::max(Anchor.x, Current.x),
              std::min(Anchor.y, Current.y)};
}

HRESULT VlrZoomBox::Draw(HDC hdc) {
  if (!Model) return E_UNEXPECTED;
  if (Enabled != TRUE) return S_OK;
  VlrDrawingTools tools(hdc, ForeColor, BackColor, true);
  if (Shape == kLine) {
    DrawLogicalLine(hdc, Anchor.x, Anchor.y, Current.x, Current.y);
  } else if (Shape == kRectangle) {
    // The black brush leaves the inside as it was under XOR.
    const RECT r = GetNormalizedRect();
    Rectangle(hdc, r.left, r.top, r.right, r.bottom);
  }
  return S_OK;
}

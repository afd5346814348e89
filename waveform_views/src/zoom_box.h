#pragma once
// The rubber band: an XOR line or rectangle between an anchor and the current mouse position,
// in logical units, shown while the user draws a line or drags a zoom rectangle.
#include "view_graphic.h"

class VlrZoomBox : public VlrViewGraphic {
 public:
  static constexpr LONG kLine = 1;
  static constexpr LONG kRectangle = 2;

  VlrZoomBox() : VlrViewGraphic(RGB(200, 200, 200), RGB(0, 0, 0), TRUE) {}

  BOOL Drawn = FALSE;
  LONG Shape = kLine;
  POINT Anchor{0, 0};
  POINT Current{0, 0};

  HRESULT SetShape(LONG shape) {
    Shape = shape;
    return S_OK;
  }
  HRESULT SetAnchor(LONG x, LONG y) {
    Anchor = {x, y};
    return S_OK;
  }
  HRESULT SetCurrent(LONG x, LONG y) {
    Current = {x, y};
    return S_OK;
  }
  HRESULT MoveTo(HDC hdc, LONG x, LONG y);
  HRESULT Show(HDC hdc);
  HRESULT Hide(HDC hdc);
  // left/right the smaller/larger x, top the larger y.
  RECT GetNormalizedRect() const;
  HRESULT Draw(HDC hdc);
};

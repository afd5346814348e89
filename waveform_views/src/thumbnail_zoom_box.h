#pragma once
// The thumbnail's zoom box: the XOR rectangle over a thumbnail view's overview that shows the
// visible part of the editable view linked to it, and that the user drags to move that part.
#include "view_graphic.h"

class CVlrThumbnailZoomBox : public VlrViewGraphic {
 public:
  static constexpr LONG kFromWave = 3;

  CVlrThumbnailZoomBox() : VlrViewGraphic(RGB(128, 255, 128), RGB(0, 0, 0), TRUE) {}

  LONG m_nRecalcZoomBoxFrom = kFromWave;
  BOOL Drawn = FALSE;
  VlrWaveRect WaveRect;
  RECT LogicalRect{0, 0, 0, 0};  // top is the larger y
  POINT DragAnchor{0, 0};
  POINT DragOffset{0, 0};

  HRESULT SetZoomBox(HDC hdc, LONG left, LONG right, double bottom, double top);
  void SetWaveRect(LONG left, LONG right, double bottom, double top);
  HRESULT RecalcZoomBox(HDC hdc);
  HRESULT Show(HDC hdc);
  HRESULT Hide(HDC hdc);
  HRESULT Draw(HDC hdc);
  BOOL HitTest(LONG x, LONG y) const;
  BOOL HitTestDevice(HDC hdc, LONG x, LONG y) const;
  HRESULT MovementStart(HDC hdc, LONG x, LONG y);
  HRESULT MoveToMouseDeviceCoord(HDC hdc, LONG x, LONG y);
  HRESULT MovementDone();

 private:
  HRESULT CenterOn(HDC hdc, LONG x, LONG y);
  RECT Confined(RECT r) const;
  HRESULT MoveBox(HDC hdc, const RECT& r);
  HRESULT DragChecks() const;
};

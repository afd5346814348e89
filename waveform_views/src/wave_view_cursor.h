#pragma once
// The cursor: one vertical XOR line on a WaveData index, set by index or by device x (then
// snapped to the nearest index at the next recalculation).
#include "view_graphic.h"

class VlrWaveViewCursor : public VlrViewGraphic {
 public:
  static constexpr LONG kFromDevice = 1;
  static constexpr LONG kFromWave = 3;

  VlrWaveViewCursor() : VlrViewGraphic(RGB(255, 127, 127), RGB(0, 0, 0), FALSE) {}

  LONG m_nRecalcCursorPosFrom = kFromDevice;
  BOOL Drawn = FALSE;
  LONG Index = 0;
  LONG LogicalX = 0;
  LONG DeviceX = 0;

  void SetIndex(LONG i);
  HRESULT SetDeviceX(LONG x);
  HRESULT Recalc(HDC hdc);
  HRESULT MoveToDevice(HDC hdc, LONG x);
  HRESULT MoveToIndex(HDC hdc, LONG i);
  HRESULT GetDeviceX(HDC hdc, LONG* x) const;
  HRESULT Show(HDC hdc);
  HRESULT Hide(HDC hdc);
  HRESULT Draw(HDC hdc);
};

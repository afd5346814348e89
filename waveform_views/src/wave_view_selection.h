#pragma once
// The selected range of points of the wave view: Left..Right (both included), kept on visible
// document points, converted between the device range under the mouse, the logical rectangle of
// the highlight and WaveData indexes, and drawn by inverting its rectangle.
#include "view_graphic.h"

class CVlrSelection : public VlrViewGraphic {
 public:
  static constexpr LONG kFromDevice = 1;
  static constexpr LONG kFromWave = 3;

  CVlrSelection() : VlrViewGraphic(RGB(0, 0, 0), RGB(0, 0, 0), TRUE) {}

  RECT RequestedDeviceRect{0, 0, 0, 0};
  BOOL SnapToData = FALSE;
  LONG RecalcFrom = kFromDevice;
  RECT LogicalRect{0, 0, 0, 0};  // top is the larger y
  LONG Left = 0;
  LONG Right = 0;

  void ResetSelection();
  HRESULT SetDeviceSelection(LONG x1, LONG x2, BOOL snap);
  HRESULT SetWaveDataSelection(LONG left, LONG right, BOOL snap);
  HRESULT GetWaveDataSelection(LONG* left, LONG* right) const;
  HRESULT GetDeviceRect(HDC hdc, RECT* out) const;
  // From the requested device range (needs hdc) or from Left and Right (hdc may be null).
  HRESULT Recalc(HDC hdc);
  HRESULT Draw(HDC hdc);
  // Takes the old highlight off, selects x1..x2 snapped to the data and shows the new one.
  HRESULT ChangeDeviceSelection(HDC hdc, LONG x1, LONG x2);
  // One drag step from device x fromX to toX: changes the selection and inverts only the strip
  // between the two.
  HRESULT ExtendByDrag(HDC hdc, LONG fromX, LONG toX);
  // Each of a and b limited to the visible points of the document.
  void ClampToData(LONG* a, LONG* b) const;

 private:
  RECT RectFromIndexes() const;
};

#pragma once
// The grid of the wave view: vertical lines on round indexes, horizontal lines on quantization
// levels, drawn with the ordinary raster operation while painting.
#include <vector>

#include "view_graphic.h"

class VlrWaveViewGrid : public VlrViewGraphic {
 public:
  VlrWaveViewGrid() : VlrViewGraphic(RGB(127, 127, 127), RGB(0, 0, 0), TRUE) {}

  std::vector<LONG> XPositions;
  std::vector<LONG> YPositions;
  std::vector<double> XValues;
  std::vector<double> YValues;
  LONG NumXGridLines = 10;
  LONG NumYGridLines = 8;

  HRESULT Recalc();
  HRESULT Draw(HDC hdc);
  HRESULT SetNumXGridLines(LONG n);
  HRESULT SetNumYGridLines(LONG n);
  HRESULT GetXGridValues(VARIANT* out) { return Values(XValues, out); }
  HRESULT GetYGridValues(VARIANT* out) { return Values(YValues, out); }
  HRESULT GetXGridDevicePositions(HDC hdc, VARIANT* out) { return DevicePositions(hdc, XPositions, true, out); }
  HRESULT GetYGridDevicePositions(HDC hdc, VARIANT* out) { return DevicePositions(hdc, YPositions, false, out); }

 private:
  void RecalcX();
  void RecalcY();
  HRESULT Values(const std::vector<double>& values, VARIANT* out);
  HRESULT DevicePositions(HDC hdc, const std::vector<LONG>& positions, bool x, VARIANT* out);
};

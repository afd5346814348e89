/*
 * Declares the marker state and the small accessors around it. Setters leave work for Recalc,
 * while the device getters convert LogicalRect through the caller's DC and therefore give the
 * positions of the last Recalc.
 */
#pragma once
// The X and Y markers: two vertical and two horizontal lines kept on WaveData positions, set
// either in WaveData or in device coordinates, drawn with the ordinary raster operation.
#include "view_graphic.h"

class VlrWaveViewMarkers : public VlrViewGraphic {
 public:
  // Values of RecalcFrom: the coordinates Recalc starts from. The latest setter decides.
  static constexpr LONG kFromDevice = 1;
  static constexpr LONG kFromWave = 3;

  VlrWaveViewMarkers() : VlrViewGraphic(RGB(0, 255, 255), RGB(0, 0, 0), FALSE) {}

  LONG RecalcFrom = kFromWave;
  // One flag for each edge of DeviceRect that waits for Recalc, so several edges can be set before
  // a single conversion.
  BOOL LeftFromDevice = FALSE;
  BOOL RightFromDevice = FALSE;
  BOOL BottomFromDevice = FALSE;
  BOOL TopFromDevice = FALSE;
  LONG Left = 0;
  LONG Right = 0;
  double Bottom = 0.0;
  double Top = 0.0;
  RECT LogicalRect{0, 0, 0, 0};  // top is the larger y
  RECT DeviceRect{0, 0, 0, 0};
  // Compared with TRUE exactly, so other nonzero values do not count as on.
  BOOL XMarkersEnabled = FALSE;
  BOOL YMarkersEnabled = FALSE;

  void SetMarkers(LONG left, LONG right, double bottom, double top);
  HRESULT SetLeft(LONG i);
  HRESULT SetRight(LONG i);
  HRESULT SetBottom(double v);
  HRESULT SetTop(double v);
  void SetDeviceLeft(LONG x) { SetDevice(&DeviceRect.left, &LeftFromDevice, x); }
  void SetDeviceRight(LONG x) { SetDevice(&DeviceRect.right, &RightFromDevice, x); }
  void SetDeviceBottom(LONG y) { SetDevice(&DeviceRect.bottom, &BottomFromDevice, y); }
  void SetDeviceTop(LONG y) { SetDevice(&DeviceRect.top, &TopFromDevice, y); }
  HRESULT GetDeviceLeft(HDC hdc, LONG* x) const { return LogicalXToDeviceX(hdc, LogicalRect.left, x); }
  HRESULT GetDeviceRight(HDC hdc, LONG* x) const { return LogicalXToDeviceX(hdc, LogicalRect.right, x); }
  HRESULT GetDeviceBottom(HDC hdc, LONG* y) const { return LogicalYToDeviceY(hdc, LogicalRect.bottom, y); }
  HRESULT GetDeviceTop(HDC hdc, LONG* y) const { return LogicalYToDeviceY(hdc, LogicalRect.top, y); }
  void SetXMarkersEnabled(BOOL on) { SetKindEnabled(&XMarkersEnabled, on); }
  void SetYMarkersEnabled(BOOL on) { SetKindEnabled(&YMarkersEnabled, on); }

  // The DC is needed only when a marker kind is on and the positions came from device coordinates.
  HRESULT Recalc(HDC hdc);
  HRESULT Draw(HDC hdc);

 private:
  void SetDevice(LONG* field, BOOL* flag, LONG v);
  void SetKindEnabled(BOOL* kind, BOOL on);
  void EndRecalc();
};

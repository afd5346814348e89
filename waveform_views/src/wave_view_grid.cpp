/*
 * Works out where the grid lines of the wave view go and draws them. Recalc turns the model's zoom
 * and display ranges into two pairs of parallel vectors, logical positions and the values at them,
 * and clears Dirty. Draw and the functions that fill a VARIANT read those vectors as they stand,
 * so Recalc has to run after a line count or the model's ranges change.
 */
#include "wave_view_grid.h"

#include <algorithm>
#include <cmath>

#include "point_array.h"

HRESULT VlrWaveViewGrid::Recalc() {
  if (!Model) return NoModel();
  RecalcX();
  RecalcY();
  Dirty = FALSE;
  return S_OK;
}

void VlrWaveViewGrid::RecalcX() {
  XPositions.clear();
  XValues.clear();
  // A count of zero means no lines: the vectors stay empty and the division below is not reached.
  if (NumXGridLines <= 0) return;
  const VlrViewData& m = *Model;
  const int64_t mult = m.XGridMultiple();
  // The first multiple at or after the zoom rectangle's left edge, and the last before its right.
  int64_t s = VlrViewData::TruncToMultiple(m.ZoomLeft, mult);
  if (s < m.ZoomLeft) s += mult;
  int64_t e = VlrViewData::TruncToMultiple(m.ZoomRight, mult);
  int64_t range = std::max<int64_t>(e - s + 1, 0);
  range = std::min<int64_t>(range, int64_t{m.DisplayRight} - m.DisplayLeft + 1);
  // Rounding up keeps the lines within the requested count. Zoom 3 to 97 with a multiple of 10
  // gives s = 10, e = 90 and range = 81; ten lines need ceil(8.1) = 9, which is raised to 10, so
  // lines stand at 10, 20 and so on up to 90.
  int64_t step = static_cast<int64_t>(std::ceil(static_cast<double>(range) / NumXGridLines));
  step = std::max(step, mult);
  s = std::clamp<int64_t>(s, m.DisplayLeft, std::max(m.DisplayLeft, m.DisplayRight));
  e = std::clamp<int64_t>(e, m.DisplayLeft, std::max(m.DisplayLeft, m.DisplayRight));
  int64_t first = VlrViewData::TruncToMultiple(s, step);
  if (first < s) first += step;
  const int64_t last = VlrViewData::TruncToMultiple(e, step);
  for (LONG n = 0; n < NumXGridLines && first <= last; ++n, first += step) {
    XPositions.push_back(m.IndexToLogicalX(static_cast<LONG>(first)));
    XValues.push_back(static_cast<double>(first));
  }
}

void VlrWaveViewGrid::RecalcY() {
  YPositions.clear();
  YValues.clear();
  if (NumYGridLines <= 0) return;
  const VlrViewData& m = *Model;
  // The levels come from the quantization bits whether or not values are restricted to them.
  const int64_t q = m.QuantStep();
  const int64_t zb = m.ValueToPointValue(m.ZoomBottom, FALSE);
  const int64_t zt = m.ValueToPointValue(m.ZoomTop, FALSE);
  int64_t s = m.Quantize64(zb);
  if (s < zb) s += q;
  int64_t e = m.Quantize64(zt);
  const int64_t range = std::min<int64_t>(std::max<int64_t>(e - s, 0), int64_t{1} << 32);
  // With point values -32768 to 32767, q = 1 and eight lines, 65535 / 8 rounds up to 8192 and the
  // lines run from -32768 to 24576.
  int64_t step = static_cast<int64_t>(std::ceil(static_cast<double>(range) / NumYGridLines));
  step = std::max(step, q);
  s = std::clamp<int64_t>(s, INT32_MIN, INT32_MAX);
  e = std::clamp<int64_t>(e, INT32_MIN, INT32_MAX);
  // Unlike the vertical lines, these start at the first level from s upwards, not at a multiple of
  // step.
  int64_t first = m.Quantize64(s);
  if (first < s) first += q;
  const int64_t last = m.Quantize64(e);
  for (LONG n = 0; n < NumYGridLines && first <= last; ++n, first += step) {
    YPositions.push_back(m.PointValueToLogicalY(static_cast<double>(first)));
    YValues.push_back(m.PointValueToValue(first));
  }
}

HRESULT VlrWaveViewGrid::Draw(HDC hdc) {
  if (!Model) return E_UNEXPECTED;
  if (Enabled != TRUE) return S_OK;
  const VlrViewData& m = *Model;
  VlrDrawingTools tools(hdc, ForeColor, BackColor, false);
  // Vertical lines reach one pixel past the top so that the top row is drawn too.
  for (LONG x : XPositions) DrawLogicalLine(hdc, x, m.WindowOrg.y, x, m.WindowOrg.y + m.WindowExt.y + m.PixelSizeLogical.y);
  for (LONG y : YPositions) DrawLogicalLine(hdc, m.WindowOrg.x, y, m.WindowOrg.x + m.WindowExt.x - 1, y);
  return S_OK;
}

HRESULT VlrWaveViewGrid::SetNumXGridLines(LONG n) {
  if (n < 0) return Report(IDS_VIEW_X_GRID_NEGATIVE, E_INVALIDARG, {n});
  if (n != NumXGridLines) {
    NumXGridLines = n;
    Dirty = TRUE;
  }
  return S_OK;
}

HRESULT VlrWaveViewGrid::SetNumYGridLines(LONG n) {
  if (n < 0) return Report(IDS_VIEW_Y_GRID_NEGATIVE, E_INVALIDARG, {n});
  if (n == NumYGridLines) return S_OK;
  // A power of two divides a power-of-two range evenly, which keeps the step on quantization
  // levels. Zero is let through because it turns the lines off.
  if (n != 0 && IsPowerOfTwo(n) != TRUE) return Report(IDS_VIEW_Y_GRID_NOT_POWER_OF_TWO, E_INVALIDARG, {n});
  NumYGridLines = n;
  Dirty = TRUE;
  return S_OK;
}

// VariantClear reads the old content, so the caller must pass an initialized VARIANT.
HRESULT VlrWaveViewGrid::Values(const std::vector<double>& values, VARIANT* out) {
  if (!out) return Report(IDS_VIEW_INVALID_POINTER, E_INVALIDARG);
  // A VARIANT that cannot be cleared (a locked array) is not overwritten.
  if (HRESULT hr = VariantClear(out); FAILED(hr)) return hr;
  if (FillVariantArray(out, values.data(), static_cast<LONG>(values.size()), 1, VT_R8) != S_OK)
    return Report(IDS_VIEW_MEMORY_ERROR, E_OUTOFMEMORY);
  return S_OK;
}

HRESULT VlrWaveViewGrid::DevicePositions(HDC hdc, const std::vector<LONG>& positions, bool x, VARIANT* out) {
  if (!out) return Report(IDS_VIEW_INVALID_POINTER, E_INVALIDARG);
  std::vector<LONG> device;
  device.reserve(positions.size());
  // Every position is converted before out is touched, so a failed conversion leaves the caller's
  // VARIANT as it was.
  for (LONG p : positions) {
    LONG d = 0;
    HRESULT hr = x ? LogicalXToDeviceX(hdc, p, &d) : LogicalYToDeviceY(hdc, p, &d);
    if (FAILED(hr)) return hr;
    device.push_back(d);
  }
  if (HRESULT hr = VariantClear(out); FAILED(hr)) return hr;
  if (FillVariantArray(out, device.data(), static_cast<LONG>(device.size()), 1, VT_I4) != S_OK)
    return Report(IDS_VIEW_MEMORY_ERROR, E_OUTOFMEMORY);
  return S_OK;
}

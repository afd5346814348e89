#pragma once
// The wave view's coordinate and data model: which part of the document is visible, how it maps
// onto the client area (logical units of a fixed 3000 x 2048 grid, y upward, set on every DC of
// the view with MM_ANISOTROPIC), the quantization and the locked cache of the document's points.
#include <cstdint>

#include "wave_view_services.h"

// A rectangle in WaveData coordinates: indexes across, WaveData Y values (1.0 full scale) up.
struct VlrWaveRect {
  LONG left = 0;
  LONG right = 0;
  double bottom = 0.0;
  double top = 0.0;
};

// A point in WaveData coordinates.
struct VlrWavePoint {
  LONG index = 0;
  double value = 0.0;
};

class VlrViewData {
 public:
  VlrViewData() = default;
  ~VlrViewData();
  VlrViewData(const VlrViewData&) = delete;
  VlrViewData& operator=(const VlrViewData&) = delete;

  LONG DisplayLeft = 0;
  LONG DisplayRight = 199;
  double DisplayYMin = -1.0;
  double DisplayYMax = 1.0;
  LONG ZoomLeft = 0;
  LONG ZoomRight = 199;
  double ZoomBottom = -1.0;
  double ZoomTop = 1.0;
  LONG DisplayNumPoints = 200;
  BOOL RestrictToQuantizationLevels = TRUE;
  LONG NumQuantizationBits = 12;
  CComPtr<IVlrWaveData> Document;
  VARIANT PointsVariant{};
  SAFEARRAY* PointsArray = nullptr;
  LONG* PointsData = nullptr;
  LONG PointCount = 0;
  LONG LogicalWidth = 3000;
  LONG LogicalHeight = 2048;
  POINT WindowExt{3000, 2048};
  POINT WindowOrg{0, 0};
  POINT ViewportExt{1, 1};
  POINT ViewportOrg{0, 0};
  POINT PixelSizeLogical{0, 0};
  double LogicalPerIndex = 0.0;
  double IndexPerLogical = 0.0;
  double FullScale = 2147483648.0;
  double MinAllowedY = -4294967296.0;
  double MaxAllowedY = 4294967296.0;
  double ZoomHeight = 0.0;
  BOOL LargeCoordinates = FALSE;
  double PointsPerLogicalY = 0.0;
  double ZoomBottomPoints = 0.0;
  CVlrWaveViewServices* View = nullptr;

  // Set-up and layout.
  void Reset(CVlrWaveViewServices* view);
  void SetDeviceSize(LONG cx, LONG cy);
  void RecalcScales();
  void MeasurePixel(HDC hdc);

  // Rectangles.
  HRESULT SetDisplayNumPoints(LONG n);
  HRESULT SetDisplayYMin(double v);
  HRESULT SetDisplayYMax(double v);
  HRESULT SetZoomRect(LONG left, LONG right, double bottom, double top);

  // The document cache: the view passes Document and the four cache fields.
  HRESULT ReadPoints(IVlrWaveData* doc, VARIANT* points, SAFEARRAY** array, LONG** data, LONG* count);
  HRESULT ReleasePoints(IVlrWaveData* doc, VARIANT* points, SAFEARRAY** array, LONG** data, LONG* count);
  // The same on this model's own cache.
  HRESULT ReadPoints() { return ReadPoints(Document, &PointsVariant, &PointsArray, &PointsData, &PointCount); }
  HRESULT ReleasePoints() { return ReleasePoints(Document, &PointsVariant, &PointsArray, &PointsData, &PointCount); }
  // segment counts from 0; first and last are the segment's inclusive bounds.
  HRESULT GetSegmentInfo(LONG segment, BOOL* isArbitrary, LONG* first, LONG* last);

  // Conversions, with the scales of the last RecalcScales.
  LONG IndexToLogicalX(LONG i) const;
  LONG LogicalXToIndex(LONG x) const;
  int64_t ValueToPointValue(double v, BOOL clamp) const;
  LONG ValueToLogicalY(double v) const;
  double LogicalYToValue(LONG y, BOOL clamp) const;
  VlrWavePoint LogicalPointToWave(LONG x, LONG y, BOOL clamp, BOOL quantize) const;
  RECT WaveRectToLogical(LONG left, LONG right, double bottom, double top) const;
  VlrWaveRect LogicalRectToWave(const RECT& r, BOOL clamp) const;
  double PointValueToValue(int64_t t) const { return FullScale == 0.0 ? 0.0 : static_cast<double>(t) / FullScale; }
  // The logical y of a point value, as the graph and the grid place them.
  LONG PointValueToLogicalY(double p) const;
  // The point value of a logical y, truncated and kept inside the 32-bit range.
  LONG LogicalYToPointValue(LONG y) const;

  // Quantization.
  int64_t QuantStep() const;
  // The level above v's (a value whose step up overflows is cut down to its own level).
  LONG QuantizeUp32(LONG v) const {
    const int shift = 32 - NumQuantizationBits;
    const uint32_t mask = 0xFFFFFFFFu << shift;
    const uint32_t step = shift == 0 ? 0u : (1u << shift);
    const uint32_t s = static_cast<uint32_t>(v) + step;
    if (v >= 0 && static_cast<int32_t>(s) < 0) return static_cast<LONG>(mask & static_cast<uint32_t>(v));
    return static_cast<LONG>(mask & s);
  }
  int64_t Quantize64(int64_t v) const;
  static int64_t TruncToMultiple(int64_t a, int64_t b) { return b == 0 ? 0 : (a / b) * b; }
  int64_t XGridMultiple() const;

 private:
  HRESULT Report(LONG id, HRESULT hr, std::initializer_list<AtlMessageArg> args = {}) const;
};

// A double truncated toward zero into a range (NaN gives 0), so no cast overflows.
int64_t TruncClamped(double v, int64_t lo, int64_t hi);
inline LONG TruncToLong(double v) { return static_cast<LONG>(TruncClamped(v, INT32_MIN, INT32_MAX)); }

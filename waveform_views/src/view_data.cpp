/*
 * Holds the numbers behind a waveform view and converts between sample indexes and values, 32-bit
 * point values and logical units. SetDeviceSize sets the mapping, then RecalcScales derives the
 * factors that the conversions read; it must run again after the zoom or the window extent
 * changes, as the setters here don't call it. Changing the display range carries the zoom
 * rectangle along in proportion. ReadPoints and ReleasePoints form a pair around the document's
 * sample array, which stays locked while its data pointer is in use.
 */
#include "view_data.h"

#include <algorithm>
#include <cmath>

#include "point_array.h"
#include "view_errors.h"

namespace {

constexpr double kPointMin = -2147483648.0;
constexpr double kPointMax = 2147483647.0;

// The 16-bit coordinate space of the old (non-NT) systems.
LONG Limit16(LONG v) { return std::clamp<LONG>(v, -32768, 32767); }

}  // namespace

// The limits are tested before the cast, since casting a double outside the int64_t range is
// undefined. INT64_MAX becomes 2^63 as a double, so the comparison has to include equality. NaN
// gives 0.
int64_t TruncClamped(double v, int64_t lo, int64_t hi) {
  if (std::isnan(v)) return 0;
  const double t = std::trunc(v);
  if (t <= static_cast<double>(lo)) return lo;
  if (t >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(t);
}

VlrViewData::~VlrViewData() {
  // Unlocking comes first: VariantClear can't destroy an array that is still locked.
  ReleasePoints();
  VariantClear(&PointsVariant);
}

HRESULT VlrViewData::Report(LONG id, HRESULT hr, std::initializer_list<AtlMessageArg> args) const {
  return ReportError(View, View ? View->ViewResource() : nullptr, id, GUID_NULL, hr, args);
}

void VlrViewData::Reset(CVlrWaveViewServices* view) {
  DisplayLeft = 0;
  DisplayRight = 199;
  DisplayYMin = -1.0;
  DisplayYMax = 1.0;
  ZoomLeft = 0;
  ZoomRight = 199;
  ZoomBottom = -1.0;
  ZoomTop = 1.0;
  DisplayNumPoints = 200;
  RestrictToQuantizationLevels = TRUE;
  NumQuantizationBits = 12;
  LogicalWidth = 3000;
  LogicalHeight = 2048;
  PixelSizeLogical = {0, 0};
  // With the scales at 0 the index and logical Y conversions answer 0 until RecalcScales has run.
  LogicalPerIndex = 0.0;
  IndexPerLogical = 0.0;
  FullScale = 2147483648.0;
  MinAllowedY = -4294967296.0;
  MaxAllowedY = 4294967296.0;
  ZoomHeight = 0.0;
  LargeCoordinates = FALSE;
  PointsPerLogicalY = 0.0;
  ZoomBottomPoints = 0.0;
  View = view;
}

void VlrViewData::SetDeviceSize(LONG cx, LONG cy) {
  WindowExt = {LogicalWidth, LogicalHeight};
  WindowOrg = {0, 0};
  // The negative extent makes logical y grow upwards: with cy = 480 the origin is device row 479
  // and the extent -479, so logical 0 lies on the bottom row.
  ViewportExt = {cx, 1 - cy};
  ViewportOrg = {0, cy - 1};
  if (!LargeCoordinates) {
    ViewportExt.x = Limit16(ViewportExt.x);
    ViewportExt.y = Limit16(ViewportExt.y);
    ViewportOrg.y = Limit16(ViewportOrg.y);
    WindowExt.x = Limit16(WindowExt.x);
    WindowExt.y = Limit16(WindowExt.y);
  }
}

// Reads WindowExt, so SetDeviceSize comes first. A zoom of 0 to 199 over 3000 units gives 2999 /
// 199, about 15.07 units per index; a height of 2.0 over 2048 units gives 2097152 points per unit.
// An empty width makes LogicalPerIndex -1, which IndexToLogicalX answers with 0.
void VlrViewData::RecalcScales() {
  const double w = static_cast<double>(int64_t{ZoomRight} - ZoomLeft);
  LogicalPerIndex = w > 0 ? (WindowExt.x - 1) / w : -1.0;
  IndexPerLogical = WindowExt.x >= 2 ? w / (WindowExt.x - 1) : -1.0;
  ZoomHeight = ZoomTop - ZoomBottom;
  PointsPerLogicalY = WindowExt.y >= 2 ? ZoomHeight / WindowExt.y * FullScale : 0.0;
  ZoomBottomPoints = FullScale * ZoomBottom;
}

void VlrViewData::MeasurePixel(HDC hdc) {
  // One pixel right of and above the viewport origin. WindowOrg is (0, 0), so the converted point
  // is itself the pixel's size, provided hdc already carries this mapping.
  POINT p{ViewportOrg.x + 1, ViewportOrg.y - 1};
  if (DPtoLP(hdc, &p, 1)) PixelSizeLogical = p;
}

// Scales the zoom's width and its distance from DisplayLeft by the same factor. With display 0 to
// 199 and zoom 50 to 99, n = 400 gives s = 2, so the zoom becomes 100 to 199 and DisplayRight 399.
HRESULT VlrViewData::SetDisplayNumPoints(LONG n) {
  n = std::max<LONG>(n, 2);
  const int64_t oldWidth = int64_t{DisplayRight} - DisplayLeft + 1;
  const double s = oldWidth > 0 ? static_cast<double>(n) / static_cast<double>(oldWidth) : 0.0;
  const int64_t zw = int64_t{ZoomRight} - ZoomLeft + 1;
  int64_t newWidth = TruncClamped(RoundHalfAway(static_cast<double>(zw) * s), INT32_MIN, INT32_MAX);
  const int64_t offset = TruncClamped(RoundHalfAway(static_cast<double>(int64_t{ZoomLeft} - DisplayLeft) * s),
                                      INT32_MIN, INT32_MAX);
  if (newWidth == 0) newWidth = zw < 0 ? -2 : 2;
  DisplayNumPoints = n;
  ZoomLeft = static_cast<LONG>(std::clamp<int64_t>(DisplayLeft + offset, INT32_MIN, INT32_MAX));
  DisplayRight = static_cast<LONG>(std::clamp<int64_t>(int64_t{DisplayLeft} + n - 1, INT32_MIN, INT32_MAX));
  ZoomRight = static_cast<LONG>(std::clamp<int64_t>(ZoomLeft + newWidth - 1, INT32_MIN, INT32_MAX));
  return S_OK;
}

// DisplayYMax stays fixed and the zoom keeps its relative place. With display -1 to 1 and zoom 0
// to 0.5, v = -3 gives s = 2 and a zoom of -1 to 0. An empty display range collapses the zoom onto
// v.
HRESULT VlrViewData::SetDisplayYMin(double v) {
  const double range = DisplayYMax - DisplayYMin;
  const double s = range > 0 ? (DisplayYMax - v) / range : 0.0;
  const double height = (ZoomTop - ZoomBottom) * s;
  const double offset = (ZoomBottom - DisplayYMin) * s;
  ZoomBottom = offset + v;
  ZoomTop = ZoomBottom + height;
  DisplayYMin = v;
  return S_OK;
}

HRESULT VlrViewData::SetDisplayYMax(double v) {
  const double range = DisplayYMax - DisplayYMin;
  const double s = range > 0 ? (v - DisplayYMin) / range : 0.0;
  const double height = (ZoomTop - ZoomBottom) * s;
  const double offset = (ZoomBottom - DisplayYMin) * s;
  ZoomBottom = offset + DisplayYMin;
  ZoomTop = ZoomBottom + height;
  DisplayYMax = v;
  return S_OK;
}

// All checks come before the first assignment, so a rejected rectangle leaves the zoom unchanged.
// Edges given in reverse are swapped, not refused.
HRESULT VlrViewData::SetZoomRect(LONG left, LONG right, double bottom, double top) {
  if (bottom < MinAllowedY) return Report(IDS_VIEW_ZOOM_BOTTOM_LOW, E_INVALIDARG, {bottom, MinAllowedY});
  if (bottom > MaxAllowedY) return Report(IDS_VIEW_ZOOM_BOTTOM_HIGH, E_INVALIDARG, {bottom, MaxAllowedY});
  if (top < MinAllowedY) return Report(IDS_VIEW_ZOOM_TOP_LOW, E_INVALIDARG, {top, MinAllowedY});
  if (top > MaxAllowedY) return Report(IDS_VIEW_ZOOM_TOP_HIGH, E_INVALIDARG, {top, MaxAllowedY});
  if (std::fabs(top - bottom) > MaxAllowedY) return Report(IDS_VIEW_ZOOM_TOP_HIGH, E_INVALIDARG, {top, MaxAllowedY});
  if (left > right) std::swap(left, right);
  if (bottom > top) std::swap(bottom, top);
  ZoomLeft = left;
  ZoomRight = right;
  ZoomBottom = bottom;
  ZoomTop = top;
  return S_OK;
}

// On success with data the array stays locked, and *data is valid until ReleasePoints. VT_EMPTY is
// a success with an empty cache; without a document the outputs aren't touched.
HRESULT VlrViewData::ReadPoints(IVlrWaveData* doc, VARIANT* points, SAFEARRAY** array, LONG** data, LONG* count) {
  if (!doc) return S_OK;
  if (*data) {
    HRESULT hr = ReleasePoints(doc, points, array, data, count);
    if (FAILED(hr)) return hr;
  }
  VariantClear(points);
  *array = nullptr;
  *data = nullptr;
  *count = 0;
  // A failure after the read leaves the cache empty, never an unlocked array in it.
  auto fail = [&](LONG id, HRESULT hr, std::initializer_list<AtlMessageArg> args = {}) {
    VariantClear(points);
    *array = nullptr;
    return Report(id, hr, args);
  };
  HRESULT hr = doc->get_Points(points);
  if (FAILED(hr)) return fail(IDS_VIEW_GET_POINTS, hr);
  SAFEARRAY* psa = nullptr;
  if (points->vt == (VT_ARRAY | VT_I4)) {
    psa = points->parray;
  } else if (points->vt == (VT_ARRAY | VT_I4 | VT_BYREF)) {
    psa = points->pparray ? *points->pparray : nullptr;
  } else if (points->vt == VT_EMPTY) {
    return S_OK;
  } else {
    return fail(IDS_VIEW_POINTS_TYPE, E_UNEXPECTED);
  }
  if (!psa) return fail(IDS_VIEW_POINTS_TYPE, E_UNEXPECTED);
  const UINT dims = SafeArrayGetDim(psa);
  if (dims < 1 || dims > 2) return fail(IDS_VIEW_POINTS_DIMENSIONS, E_UNEXPECTED, {static_cast<LONG>(dims)});
  // Equal bounds for the second dimension make its factor 1, so the count below also fits a
  // one-dimensional array.
  LONG lower1 = 0, upper1 = 0, lower2 = 1, upper2 = 1;
  if (FAILED(hr = SafeArrayGetLBound(psa, 1, &lower1))) return fail(IDS_VIEW_POINTS_LBOUND, hr);
  if (FAILED(hr = SafeArrayGetUBound(psa, 1, &upper1))) return fail(IDS_VIEW_POINTS_UBOUND, hr);
  if (dims == 2) {
    if (FAILED(hr = SafeArrayGetLBound(psa, 2, &lower2))) return fail(IDS_VIEW_POINTS_LBOUND, hr);
    if (FAILED(hr = SafeArrayGetUBound(psa, 2, &upper2))) return fail(IDS_VIEW_POINTS_UBOUND, hr);
  }
  void* elements = nullptr;
  if (FAILED(hr = SafeArrayAccessData(psa, &elements))) return fail(IDS_VIEW_POINTS_ACCESS, hr);
  *array = psa;
  *data = static_cast<LONG*>(elements);
  *count = (upper2 - lower2 + 1) * (upper1 - lower1 + 1);
  return S_OK;
}

HRESULT VlrViewData::ReleasePoints(IVlrWaveData* doc, VARIANT* points, SAFEARRAY** array, LONG** data,
                                   LONG* count) {
  if (!doc || !*array || !*data) return S_OK;
  // If unlocking fails, the pointers stay, as the array is still locked. Once it succeeds they are
  // dropped before the variant is cleared, so none outlives the data.
  HRESULT hr = SafeArrayUnaccessData(*array);
  if (FAILED(hr)) return Report(IDS_VIEW_POINTS_UNACCESS, hr);
  *array = nullptr;
  *data = nullptr;
  *count = 0;
  if (FAILED(hr = VariantClear(points))) return Report(IDS_VIEW_POINTS_CLEAR, hr);
  return S_OK;
}

HRESULT VlrViewData::GetSegmentInfo(LONG segment, BOOL* isArbitrary, LONG* first, LONG* last) {
  if (!Document) {
    *isArbitrary = 0;
    *first = 0;
    *last = 0;
    return S_OK;
  }
  // The document counts segments from 1 here and from 0 for their bounds.
  VARIANT_BOOL arb = VARIANT_FALSE;
  HRESULT hr = Document->IsArbSegment(segment + 1, &arb);
  if (FAILED(hr)) return Report(IDS_VIEW_SEGMENT_IS_ARB, hr);
  *isArbitrary = FromVariantBool(arb);
  if (FAILED(hr = Document->GetSegmentBounds(segment, first, last))) return Report(IDS_VIEW_SEGMENT_BOUNDS, hr);
  return S_OK;
}

LONG VlrViewData::IndexToLogicalX(LONG i) const {
  if (LogicalPerIndex <= 0) return 0;
  const double v = static_cast<double>(int64_t{i} - ZoomLeft) * LogicalPerIndex;
  int64_t t = TruncClamped(v, INT32_MIN, INT32_MAX);
  // The last index of the zoom rectangle lands on the last logical unit despite rounding.
  if (static_cast<double>(t + 1) - v < 1e-12) t = std::min<int64_t>(t + 1, INT32_MAX);
  return static_cast<LONG>(t);
}

// Rounds to the nearest index to undo the truncation in IndexToLogicalX: with zoom 0 to 199 over
// 3000 units, index 7 lands on x = 105, which converts back to 6.97 and so to 7.
LONG VlrViewData::LogicalXToIndex(LONG x) const {
  if (IndexPerLogical <= 0) return 0;
  return TruncToLong(RoundHalfAway(x * IndexPerLogical) + ZoomLeft);
}

int64_t VlrViewData::ValueToPointValue(double v, BOOL clamp) const {
  double p = v * FullScale;
  if (clamp == TRUE) p = std::clamp(p, kPointMin, kPointMax);
  return TruncClamped(p, INT64_MIN, INT64_MAX);
}

LONG VlrViewData::PointValueToLogicalY(double p) const {
  if (ZoomHeight <= 0 || PointsPerLogicalY == 0.0) return 0;
  return TruncToLong((p - ZoomBottomPoints) / PointsPerLogicalY);
}

LONG VlrViewData::ValueToLogicalY(double v) const {
  // Clamping makes the cast to LONG fit. It also keeps full scale inside the window: with the
  // defaults from Reset over 2048 units, 1.0 becomes 2147483647 and lands on 2047, not 2048.
  const LONG p = static_cast<LONG>(ValueToPointValue(v, TRUE));
  return PointValueToLogicalY(static_cast<double>(p));
}

double VlrViewData::LogicalYToValue(LONG y, BOOL clamp) const {
  double p = y * PointsPerLogicalY + ZoomBottomPoints;
  if (clamp == TRUE) p = std::clamp(p, kPointMin, kPointMax);
  // Unclamped values beyond the 32-bit range saturate at its ends.
  return PointValueToValue(TruncClamped(p, INT32_MIN, INT32_MAX));
}

LONG VlrViewData::LogicalYToPointValue(LONG y) const {
  return static_cast<LONG>(TruncClamped(y * PointsPerLogicalY + ZoomBottomPoints, INT32_MIN, INT32_MAX));
}

VlrWavePoint VlrViewData::LogicalPointToWave(LONG x, LONG y, BOOL clamp, BOOL quantize) const {
  double p = y * PointsPerLogicalY + ZoomBottomPoints;
  if (clamp == TRUE) p = std::clamp(p, kPointMin, kPointMax);
  // Kept in 64 bits, unlike in LogicalYToValue, so unclamped points beyond the 32-bit range reach
  // Quantize64 unsaturated.
  int64_t t = TruncClamped(p, INT64_MIN / 4, INT64_MAX / 4);
  if (quantize == TRUE) t = Quantize64(t);
  return {LogicalXToIndex(x), PointValueToValue(t)};
}

RECT VlrViewData::WaveRectToLogical(LONG left, LONG right, double bottom, double top) const {
  // The top value goes to RECT.top although its logical y is the larger one.
  return RECT{IndexToLogicalX(left), ValueToLogicalY(top), IndexToLogicalX(right), ValueToLogicalY(bottom)};
}

VlrWaveRect VlrViewData::LogicalRectToWave(const RECT& r, BOOL clamp) const {
  return VlrWaveRect{LogicalXToIndex(r.left), LogicalXToIndex(r.right), LogicalYToValue(r.bottom, clamp),
                     LogicalYToValue(r.top, clamp)};
}

int64_t VlrViewData::QuantStep() const {
  if (RestrictToQuantizationLevels != TRUE) return 1;
  return int64_t{1} << (32 - NumQuantizationBits);
}

// Clears the bits below one step; 12 bits give a step of 1048576. Negative values go down to a
// multiple, so -1 gives -1048576, while values from 0 up first gain a whole step, so 5 gives
// 1048576. Near the positive 32-bit end the step is left out to stay in range: 2147483647 gives
// 2146435072. With 32 bits the value is unchanged.
int64_t VlrViewData::Quantize64(int64_t v) const {
  const int shift = 32 - NumQuantizationBits;
  const uint64_t mask = ~uint64_t{0} << shift;
  const int64_t step = shift == 0 ? 0 : (int64_t{1} << shift);
  const bool up = (v >= 0 && v <= 2147483647 && v + step <= 2147483647) || (v >= 2147483648LL && v <= 4294967295LL);
  const uint64_t u = static_cast<uint64_t>(up ? v + step : v);
  return static_cast<int64_t>(mask & u);
}

int64_t VlrViewData::XGridMultiple() const {
  // Subtracted in 64 bits, as the distance between two LONGs can overflow 32.
  const int64_t w = int64_t{ZoomRight} - ZoomLeft;
  return (w < 0 ? -w : w) < 20 ? 1 : 10;
}

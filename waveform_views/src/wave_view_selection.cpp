/*
 * Holds a selected index range and shows it by inverting pixels. The setters record either a
 * device range or indexes, and Recalc turns that into Left, Right and LogicalRect. Inverting twice
 * restores the picture, so Draw both shows and removes the highlight; LogicalRect must still be
 * the one last drawn when the highlight is taken off. ChangeDeviceSelection and ExtendByDrag keep
 * to that order.
 */
#include "wave_view_selection.h"

#include <algorithm>

namespace {

enum : LONG {
  IDS_SELECTION_RANGE = 3011,
  IDS_SELECTION_CONVERT = 3012,
  IDS_SELECTION_INVERT = 3014,
};

LONG Limit16(LONG v) { return std::clamp<LONG>(v, -32768, 32767); }

}  // namespace

void CVlrSelection::ResetSelection() {
  LogicalRect = RECT{0, 0, 0, 0};
  Left = Right = 0;
}

HRESULT CVlrSelection::SetDeviceSelection(LONG x1, LONG x2, BOOL snap) {
  if (!Model) return NoModel();
  if (x1 > x2)
    return ReportObjectError("Invalid selection range (left is greater than right) in CVlrSelection::SetDeviceSelection",
                             GUID_NULL, E_INVALIDARG);
  const VlrViewData& m = *Model;
  // The selection spans the full height of the viewport; only x comes from the caller.
  RECT r{x1, m.ViewportOrg.y + m.ViewportExt.y, x2, m.ViewportOrg.y};
  // Without large coordinates the values are held to the signed 16-bit range, so 40000 becomes
  // 32767.
  if (m.LargeCoordinates != TRUE) r = RECT{Limit16(r.left), Limit16(r.top), Limit16(r.right), Limit16(r.bottom)};
  RequestedDeviceRect = r;
  SnapToData = snap == TRUE ? TRUE : FALSE;
  RecalcFrom = kFromDevice;
  Dirty = TRUE;
  return S_OK;
}

HRESULT CVlrSelection::SetWaveDataSelection(LONG left, LONG right, BOOL snap) {
  if (!Model) return NoModel();
  if (left > right) return Report(IDS_SELECTION_RANGE, E_INVALIDARG, {left, right});
  if (snap == TRUE) ClampToData(&left, &right);
  Left = left;
  Right = right;
  RecalcFrom = kFromWave;
  Dirty = TRUE;
  return S_OK;
}

HRESULT CVlrSelection::GetWaveDataSelection(LONG* left, LONG* right) const {
  if (left) *left = Left;
  if (right) *right = Right;
  return S_OK;
}

// Needs a Model. With zoom -10 to 500 and 100 points the limits are 0 and 99, so 250 becomes 99;
// an empty document gives an upper limit of 0. The limits can cross when the zoom starts past the
// last point, which std::clamp does not allow.
void CVlrSelection::ClampToData(LONG* a, LONG* b) const {
  const VlrViewData& m = *Model;
  const LONG lo = std::max<LONG>(m.ZoomLeft, 0);
  const LONG hi = std::min<LONG>(m.ZoomRight, std::max<LONG>(m.PointCount - 1, 0));
  for (LONG* v : {a, b}) {
    if (*v < lo)
      *v = lo;
    else if (*v > hi)
      *v = hi;
  }
}

RECT CVlrSelection::RectFromIndexes() const {
  const VlrViewData& m = *Model;
  return RECT{m.IndexToLogicalX(Left), m.WindowOrg.y + m.WindowExt.y, m.IndexToLogicalX(Right), m.WindowOrg.y};
}

HRESULT CVlrSelection::GetDeviceRect(HDC hdc, RECT* out) const {
  if (!out) return E_POINTER;
  *out = RECT{0, 0, 0, 0};
  if (!hdc) return Report(IDS_VIEW_INVALID_DC, E_INVALIDARG);
  POINT corners[2] = {{LogicalRect.left, LogicalRect.top}, {LogicalRect.right, LogicalRect.bottom}};
  if (!LPtoDP(hdc, corners, 2)) return E_UNEXPECTED;
  *out = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  return S_OK;
}

HRESULT CVlrSelection::Recalc(HDC hdc) {
  if (!Model) return NoModel();
  HRESULT hr = S_OK;
  if (RecalcFrom == kFromDevice) {
    if (!hdc) {
      hr = Report(IDS_VIEW_INVALID_DC, E_INVALIDARG);
    } else {
      RECT logical{};
      if (SUCCEEDED(hr = DeviceRectToLogical(hdc, RequestedDeviceRect, &logical))) {
        Left = Model->LogicalXToIndex(logical.left);
        Right = Model->LogicalXToIndex(logical.right);
        if (SnapToData == TRUE) ClampToData(&Left, &Right);
        // The range settles on whole points.
        LogicalRect = RectFromIndexes();
      }
    }
  } else if (RecalcFrom == kFromWave) {
    LogicalRect = RectFromIndexes();
  } else {
    hr = E_UNEXPECTED;
  }
  // Dirty is cleared after a failure too, so a failed conversion waits for the next setter.
  Dirty = FALSE;
  return hr;
}

HRESULT CVlrSelection::Draw(HDC hdc) {
  if (!hdc) return Report(IDS_VIEW_INVALID_DC, E_INVALIDARG);
  // A one-point selection has no width and shows nothing.
  if (LogicalRect.left == LogicalRect.right) return S_OK;
  RECT r = LogicalRect;
  // LogicalRect has the larger y as top, so a copy is put in order for InvertRect.
  NormalizeRect(&r);
  return InvertRect(hdc, &r) ? S_OK : E_UNEXPECTED;
}

HRESULT CVlrSelection::ChangeDeviceSelection(HDC hdc, LONG x1, LONG x2) {
  HRESULT hr;
  if (FAILED(hr = Draw(hdc))) return hr;
  if (FAILED(hr = SetDeviceSelection(x1, x2, TRUE))) {
    Draw(hdc);  // the old highlight goes back on: the selection did not change
    return hr;
  }
  if (FAILED(hr = Recalc(hdc))) return hr;
  return Draw(hdc);
}

HRESULT CVlrSelection::ExtendByDrag(HDC hdc, LONG fromX, LONG toX) {
  if (!Model) return NoModel();
  POINT p[2] = {{fromX, 0}, {toX, 0}};
  if (!hdc || !DPtoLP(hdc, p, 2)) return Report(IDS_SELECTION_CONVERT, hdc ? E_UNEXPECTED : E_INVALIDARG);
  LONG a = Model->LogicalXToIndex(p[0].x), b = Model->LogicalXToIndex(p[1].x);
  ClampToData(&a, &b);
  if (a == b) return S_OK;
  const LONG la = Model->IndexToLogicalX(a), lb = Model->IndexToLogicalX(b);
  // If the drag starts at or beyond Right, the right end moves, otherwise the left. With 10..20
  // selected, dragging from 20 to 25 gives 10..25. Dragging from 20 to 5 gives 10 and 5, swapped
  // to 5..10.
  LONG newLeft = a >= Right ? Left : b;
  LONG newRight = a >= Right ? b : Right;
  if (newLeft > newRight) std::swap(newLeft, newRight);
  HRESULT hr;
  if (FAILED(hr = SetWaveDataSelection(newLeft, newRight, FALSE))) return hr;
  if (FAILED(hr = Recalc(hdc))) return hr;
  const VlrViewData& m = *Model;
  // Inverting only the strip updates both sides of a crossing: in the drag from 20 to 5, the part
  // from 10 to 20 goes dark to normal and the part from 5 to 10 is highlighted.
  RECT strip{std::min(la, lb), m.WindowOrg.y, std::max(la, lb), m.WindowOrg.y + m.WindowExt.y};
  if (!InvertRect(hdc, &strip)) return Report(IDS_SELECTION_INVERT, E_UNEXPECTED);
  return S_OK;
}

#include "column_polyline.h"

#include <algorithm>

namespace {

void AppendDistinct(std::vector<POINT>* out, POINT p) {
  // A step of length zero sets no pixel.
  if (!out->empty() && out->back().x == p.x && out->back().y == p.y) return;
  out->push_back(p);
}

// Raster operations for which setting a pixel twice is setting it once.
bool Idempotent(int rop) {
  switch (rop) {
    case R2_BLACK: case R2_NOTCOPYPEN: case R2_MASKPEN: case R2_NOP: case R2_COPYPEN: case R2_MERGEPEN:
    case R2_WHITE: return true;
    default: return false;
  }
}

bool OnePixelPen(HDC hdc) {
  LOGPEN pen{};
  HGDIOBJ current = GetCurrentObject(hdc, OBJ_PEN);
  if (!current || GetObject(current, sizeof pen, &pen) == 0) return false;
  return pen.lopnStyle == PS_SOLID && pen.lopnWidth.x <= 1;
}

}  // namespace

void ReduceColumnRuns(const POINT* p, size_t count, std::vector<POINT>* out) {
  out->clear();
  size_t i = 0;
  while (i < count) {
    size_t j = i;
    while (j + 1 < count && p[j + 1].x == p[i].x) ++j;
    if (j - i + 1 <= 4) {
      for (size_t k = i; k <= j; ++k) AppendDistinct(out, p[k]);
      i = j + 1;
      continue;
    }
    // Vertical steps in one column set every pixel between the lowest and the highest y, except
    // an extreme reached only by the final steps (a step leaves out its end point).
    LONG lo = p[i].y, hi = p[i].y;
    for (size_t k = i; k <= j; ++k) lo = std::min(lo, p[k].y), hi = std::max(hi, p[k].y);
    const LONG x = p[i].x;
    const POINT first = p[i], last = p[j];
    if (lo == hi) {
      AppendDistinct(out, first);
      i = j + 1;
      continue;
    }
    size_t tail = j;
    while (tail > i && p[tail - 1].y == last.y) --tail;
    size_t seen = i;
    while (p[seen].y != last.y) ++seen;
    const bool lastIsExtreme = last.y == lo || last.y == hi;
    AppendDistinct(out, first);
    if (lastIsExtreme && seen >= tail) {
      // The end is left unset: reach the other extreme, then step to the end.
      AppendDistinct(out, POINT{x, last.y == hi ? lo : hi});
    } else {
      // Both extremes set: the second one visited must differ from the end.
      const LONG e1 = last.y == hi ? hi : lo, e2 = last.y == hi ? lo : hi;
      AppendDistinct(out, POINT{x, e1});
      AppendDistinct(out, POINT{x, e2});
    }
    AppendDistinct(out, last);
    i = j + 1;
  }
}

BOOL DrawColumnPolyline(HDC hdc, const POINT* logical, size_t count) {
  if (count < 2) return FALSE;
  const DWORD n = static_cast<DWORD>(count);
  if (!Idempotent(GetROP2(hdc)) || !OnePixelPen(hdc)) return PolyPolyline(hdc, logical, &n, 1);
  std::vector<POINT> device(logical, logical + count);
  if (!LPtoDP(hdc, device.data(), static_cast<int>(count))) return FALSE;
  std::vector<POINT> reduced;
  ReduceColumnRuns(device.data(), device.size(), &reduced);
  if (reduced.size() < 2) return TRUE;  // every step had length zero: nothing to set
  const DWORD m = static_cast<DWORD>(reduced.size());
  // The clip region is kept in device units, so only the mapping changes.
  const int saved = SaveDC(hdc);
  SetMapMode(hdc, MM_TEXT);
  SetWindowOrgEx(hdc, 0, 0, nullptr);
  SetViewportOrgEx(hdc, 0, 0, nullptr);
  const BOOL ok = PolyPolyline(hdc, reduced.data(), &m, 1);
  RestoreDC(hdc, saved);
  return ok;
}

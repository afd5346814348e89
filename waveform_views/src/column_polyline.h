#pragma once
// A connected line of many points drawn with only the points that change its pixels: within one
// device column a run of vertical steps is cut to at most four points that cover the same pixels.
#include <vector>

#include "win.h"

// The device points of a polyline reduced column by column; drawn with a one-pixel pen and an
// idempotent raster operation they set exactly the pixels the full polyline sets.
void ReduceColumnRuns(const POINT* device, size_t count, std::vector<POINT>* out);

// Draws the polyline of `count` logical points like Polyline does. With a one-pixel pen and an
// idempotent raster operation the points are converted and reduced first.
BOOL DrawColumnPolyline(HDC hdc, const POINT* logical, size_t count);

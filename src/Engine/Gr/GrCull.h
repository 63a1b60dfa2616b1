// The cells of a ground-plane grid that the current view frustum covers: the frustum
// (eye plus four far corners) projected straight down, its outline scanned row by row.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

struct GrCullRowSpan {
    int32_t first; // columns, both included
    int32_t last;
};
static_assert(sizeof(GrCullRowSpan) == 8);

// gridStep: cell size (both above 0). horzLineRange: {min, max}, rows min..max-1 go to
// horzLineData[row - min] (null only with an empty range). overallBounds: {first
// column, first row, last column, last row} of the frustum points, or null (not both
// outputs null).
void GrCullBuildGrid(const Coord2f* gridStep, const int* horzLineRange,
                     GrCullRowSpan* horzLineData, int* overallBounds);

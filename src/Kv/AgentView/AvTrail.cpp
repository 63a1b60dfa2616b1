/*
 * Keeps a sparse record of visited points in a grid laid over the map, one 16-bit word per cell,
 * held in a single shared state. Initialization sizes and zeroes the grid; before it, and after
 * shutdown, recording returns false. Readers get the live words row by row, so cell (x, y) is word
 * y * width + x.
 */
#include "Kv/AgentView/AvTrail.h"

#include "Base/Rtl/Array.h"

#include <cmath>

namespace {

struct AvTrailState {
    Rect2f rect = {};
    uint32_t width = 0, height = 0;
    TArray<uint16_t> cells;
};

AvTrailState& ITrail() {
    static AvTrailState state;
    return state;
}

// Reverses the packing in AvTrailRecord: cx = 1 with x bits 21 lies (1 + 21/63) * 1152 = 1536
// units from the left edge.
Coord2f ITrailPoint(uint32_t cx, uint32_t cy, uint16_t cell) {
    const AvTrailState& t = ITrail();
    return {t.rect.x0 + (float(cx) + float(cell & 0x3F) / AV_TRAIL_STEPS) * AV_TRAIL_CELL,
            t.rect.y0 + (float(cy) + float((cell >> 6) & 0x3F) / AV_TRAIL_STEPS) * AV_TRAIL_CELL};
}

} // namespace

void AvTrailInitialize(const Rect2f& mapRect) {
    AvTrailState& t = ITrail();
    t.rect = mapRect;
    // The extra column keeps a point exactly on x1 in range: 11520 units give 11 columns, and x1
    // falls in column 10.
    t.width = uint32_t(std::floor((mapRect.x1 - mapRect.x0) / AV_TRAIL_CELL)) + 1;
    t.height = uint32_t(std::floor((mapRect.y1 - mapRect.y0) / AV_TRAIL_CELL)) + 1;
    t.cells.SetCount(t.width * t.height);
    for (uint16_t& cell : t.cells)
        cell = 0;
}

void AvTrailShutdown() {
    AvTrailState& t = ITrail();
    t.cells.Clear();
    t.width = t.height = 0;
}

bool AvTrailRecord(const Coord2f& point) {
    AvTrailState& t = ITrail();
    if (!t.cells.Count() || point.x < t.rect.x0 || point.y < t.rect.y0 || point.x > t.rect.x1 ||
        point.y > t.rect.y1)
        return false;
    const float fx = (point.x - t.rect.x0) / AV_TRAIL_CELL;
    const float fy = (point.y - t.rect.y0) / AV_TRAIL_CELL;
    const uint32_t cx = uint32_t(fx), cy = uint32_t(fy);
    if (t.cells[cy * t.width + cx])
        return false;
    // The zero tests keep the unsigned indices from wrapping below the first row or column.
    for (uint32_t y = cy ? cy - 1 : 0; y <= cy + 1 && y < t.height; ++y)
        for (uint32_t x = cx ? cx - 1 : 0; x <= cx + 1 && x < t.width; ++x) {
            const uint16_t cell = t.cells[y * t.width + x];
            if (!cell)
                continue;
            const Coord2f p = ITrailPoint(x, y, cell);
            const float dx = p.x - point.x, dy = p.y - point.y;
            if (dx * dx + dy * dy <= AV_TRAIL_CELL * AV_TRAIL_CELL)
                return false;
        }
    const uint32_t sx = MathFloatToUnsigned((fx - float(cx)) * AV_TRAIL_STEPS);
    const uint32_t sy = MathFloatToUnsigned((fy - float(cy)) * AV_TRAIL_STEPS);
    // The set bit tells a point at offset (0, 0) from an empty cell, which is zero.
    t.cells[cy * t.width + cx] = uint16_t(AV_TRAIL_SET | sx | sy << 6);
    return true;
}

const uint16_t* AvGetTrailGrid(uint32_t* width, uint32_t* height) {
    *width = ITrail().width;
    *height = ITrail().height;
    return ITrail().cells.Ptr();
}

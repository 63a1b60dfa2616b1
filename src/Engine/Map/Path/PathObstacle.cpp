// The obstacle circles: props of the coarser zone levels listed in a coarse grid, written
// when a map is bloated (their bytes enter the Path checksum) and asked which one a mover
// meets first.
#include "Engine/Map/Path/PathApi.h"

#include "Base/Rtl/Log.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Services/GridWalker.h"

#include <cmath>
#include <limits>

namespace {

constexpr float PATH_OBSTACLE_INFINITY = std::numeric_limits<float>::infinity();
// The format's limits: a cell's count is one byte, an entry index 16 bits.
constexpr uint32_t PATH_OBSTACLE_CELL_MAX = 255;
constexpr uint32_t PATH_OBSTACLE_TOTAL_MAX = 65535;

// The cells [c0, c1) x [r0, r1) a circle is listed in; false when it lists nowhere.
bool IPathObstacleCells(const Rect2f& rect, const PathObstacle& e, uint32_t cells[4]) {
    float reach = e.radius + PATH_OBSTACLE_MARGIN;
    Rect2f box = {std::fmax(e.x - reach, rect.x0), std::fmax(e.y - reach, rect.y0),
                  std::fmin(e.x + reach, rect.x1), std::fmin(e.y + reach, rect.y1)};
    // A circle beside the map clamps to no rectangle at all.
    if (!MathRectIsValid(box) || box.x0 == box.x1 || box.y0 == box.y1)
        return false;
    cells[0] = uint32_t(std::floor((box.x0 - rect.x0) / PATH_OBSTACLE_CELL));
    cells[1] = uint32_t(std::ceil((box.x1 - rect.x0) / PATH_OBSTACLE_CELL));
    cells[2] = uint32_t(std::floor((rect.y1 - box.y1) / PATH_OBSTACLE_CELL));
    cells[3] = uint32_t(std::ceil((rect.y1 - box.y0) / PATH_OBSTACLE_CELL));
    return true;
}

} // namespace

void PathObstacleWrite(const Rect2f& rect, uint32_t count, const PathObstacle* circles,
                       TArray<uint8_t>* out) {
    uint32_t cols = 0, rows = 0;
    if (rect.x1 > rect.x0 && rect.y1 > rect.y0) {
        cols = MathFloatToUnsignedCeil((rect.x1 - rect.x0) / PATH_OBSTACLE_CELL);
        rows = MathFloatToUnsignedCeil((rect.y1 - rect.y0) / PATH_OBSTACLE_CELL);
    }
    uint32_t cellCount = cols * rows;
    // Two passes, counting then filling, give each cell its circles in input order.
    TArray<uint32_t> firsts;
    firsts.SetCount(cellCount + 1);
    for (uint32_t& f : firsts)
        f = 0;
    auto forEachCell = [&](auto&& visit) {
        for (uint32_t i = 0; i < count; ++i) {
            const PathObstacle& e = circles[i];
            if (!(e.radius > 0)) {
                // Zero radii are not circles; a negative one is corrupt data.
                if (e.radius < 0)
                    LogMsg(LOG_ERROR, "Obstacle at (%g, %g) has a negative radius", e.x, e.y);
                continue;
            }
            uint32_t c[4];
            if (!IPathObstacleCells(rect, e, c))
                continue;
            for (uint32_t r = c[2]; r < c[3] && r < rows; ++r)
                for (uint32_t k = c[0]; k < c[1] && k < cols; ++k)
                    visit(r * cols + k, e);
        }
    };
    forEachCell([&](uint32_t cell, const PathObstacle&) { ++firsts[cell + 1]; });
    for (uint32_t i = 0; i < cellCount; ++i)
        firsts[i + 1] += firsts[i];
    uint32_t total = firsts[cellCount];
    TArray<PathObstacle> entries;
    entries.SetCount(total);
    TArray<uint32_t> fill;
    fill.SetCount(cellCount);
    for (uint32_t i = 0; i < cellCount; ++i)
        fill[i] = firsts[i];
    forEachCell([&](uint32_t cell, const PathObstacle& e) { entries[fill[cell]++] = e; });

    // Past the format's limits the low bits are written as other writers write them; the
    // reader refuses cells whose entries run past the count.
    bool crowded = false;
    for (uint32_t i = 0; i < cellCount; ++i)
        crowded |= firsts[i + 1] - firsts[i] > PATH_OBSTACLE_CELL_MAX;
    if (crowded || total > PATH_OBSTACLE_TOTAL_MAX)
        LogMsg(LOG_ERROR, "Obstacle grid overflow: %u entries, at most %u in all and %u in a cell",
               total, PATH_OBSTACLE_TOTAL_MAX, PATH_OBSTACLE_CELL_MAX);
    MsChunkPut16(out, cols);
    MsChunkPut16(out, rows);
    MsChunkPut16(out, total);
    for (uint32_t i = 0; i < cellCount; ++i) {
        out->Add(uint8_t(firsts[i + 1] - firsts[i]));
        MsChunkPut16(out, firsts[i]);
    }
    for (const PathObstacle& e : entries) {
        MsChunkPutF(out, e.x);
        MsChunkPutF(out, e.y);
        MsChunkPutF(out, e.radius);
    }
}

float PathQueryObstacle(PathState* path, const Rect2f& rect, const Coord2f& start,
                        const Coord2f& velocity, float radius, const Rect2f& bounds,
                        Coord2f* obstacleCenter, float* obstacleRadius) {
    if (obstacleCenter)
        *obstacleCenter = {PATH_OBSTACLE_INFINITY, PATH_OBSTACLE_INFINITY};
    if (obstacleRadius)
        *obstacleRadius = 0;
    float best = PATH_OBSTACLE_INFINITY;
    const PathObstacleGrid& grid = path->staticData->obstacles;
    if ((velocity.x == 0 && velocity.y == 0) || !grid.cols || !grid.rows)
        return best;
    CGridWalker walker;
    walker.Init({rect.x0, rect.y1 - PATH_OBSTACLE_CELL * float(grid.rows),
                 rect.x0 + PATH_OBSTACLE_CELL * float(grid.cols), rect.y1},
                grid.cols, grid.rows);
    float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
    if (!walker.StartWindowed(start, {velocity.x / speed, velocity.y / speed}, bounds))
        return best;
    float a = velocity.x * velocity.x + velocity.y * velocity.y;
    do {
        const PathObstacleCell& cell = grid.cells[walker.GetCellY() * grid.cols + walker.GetCellX()];
        for (uint32_t i = 0; i < cell.count; ++i) {
            const PathObstacle& e = cell.first[i];
            float dx = start.x - e.x, dy = start.y - e.y;
            float b = velocity.x * dx + velocity.y * dy;
            if (!(b < 0))
                continue; // moving away or across: no contact from this one
            float reach = e.radius + radius;
            float dd = dx * dx + dy * dy;
            if (dd < reach * reach) {
                if (obstacleCenter)
                    *obstacleCenter = {e.x, e.y};
                if (obstacleRadius)
                    *obstacleRadius = e.radius;
                return 0;
            }
            float c = dd - reach * reach;
            float disc = b * b - a * c;
            float t = PATH_OBSTACLE_INFINITY;
            if (a != 0 && disc > 0) {
                t = (-b - std::sqrt(disc)) / a;
                if (t < 0)
                    t = PATH_OBSTACLE_INFINITY;
            }
            if (t < best) {
                best = t;
                if (obstacleCenter)
                    *obstacleCenter = {e.x, e.y};
                if (obstacleRadius)
                    *obstacleRadius = e.radius;
            }
        }
    } while (best == PATH_OBSTACLE_INFINITY && walker.Step());
    return best;
}

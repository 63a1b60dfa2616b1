// The zone map: level windows over rings of slots, prop blocks with free lists, the
// per-frame visible lists and the props' fades.
#include "Engine/Map/Zone/ZnMap.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVisWindow.h"
#include "Engine/Map/Zone/ZnCluster.h"
#include "Engine/Map/Zone/Zones.h"
#include "Engine/Model/Model.h"

#include <cmath>
#include <cstring>

namespace {

inline void ZnPrefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Cells added to each level's extent beyond its range. Level 0 moves in steps of 4 cells, and a
// margin of 4 keeps its extent a multiple of 4, so that its width divides into whole clusters.
const int32_t kMargin[ZONE_LEVEL_COUNT] = {4, 1, 1, 1, 1};
// Props updated in the same frame get slightly different clocks, so that neighbours
// do not sway in step.
const float kFrameFactor[4] = {1.0f, 1.01f, 0.99f, 1.005f};
// Only props taller than this can hide the camera's target.
constexpr float kOccluderHeight = 36.0f;
constexpr uint32_t kClusterSide = 4;

// Corrects by one side at most, so v must lie in [-side, 2 * side); anything further off trips the
// assert.
int32_t Wrap(int32_t v, int32_t side) {
    if (v < 0)
        v += side;
    else if (v >= side)
        v -= side;
    ASSERT_MSG(v >= 0 && v < side, "v >= 0 && v < side");
    return v;
}

bool IsEmpty(const ZnRect& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

bool Equal(const ZnRect& a, const ZnRect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Disjoint rectangles give an inverted result, not a zero one, so callers must test it with
// IsEmpty before using its edges.
ZnRect Intersect(const ZnRect& a, const ZnRect& b) {
    return {a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0, a.x1 < b.x1 ? a.x1 : b.x1,
            a.y1 < b.y1 ? a.y1 : b.y1};
}

// The tile of a coordinate; far-off cameras stay within the integer range.
int32_t Tile(float v) {
    // Floors, so that tiles keep their size across zero. The negated test also sends a NaN to the
    // lower limit, and limits of about 2^30 leave room for adding window extents.
    double t = std::floor(double(v) / ZONE_TILE);
    if (!(t > -1073741824.0))
        t = -1073741824.0;
    if (t > 1073741823.0)
        t = 1073741823.0;
    return int32_t(t);
}

int32_t RoundCell(float v, float size) {
    return int32_t(std::nearbyint(v / size));
}

// Takes a cell to its cluster through the ring position, so it holds only while blocks start at
// ring positions that are multiples of 4. This is why the level-0 window has to move by whole
// blocks.
uint32_t ClusterIndex(const ZnMap* map, int32_t x, int32_t y) {
    const ZnLevel& l = map->levels[0];
    const uint32_t u = uint32_t(Wrap(int32_t(l.rx) + x - l.ox, int32_t(l.width))) / kClusterSide;
    const uint32_t v = uint32_t(Wrap(int32_t(l.ry) + y - l.oy, int32_t(l.height))) / kClusterSide;
    return u + (l.width / kClusterSide) * v;
}

// One bit of a visibility level; cells off the window are not seen.
bool VisBit(const uint32_t* rows, const uint32_t* end, uint32_t rowWords, uint32_t columns,
            int32_t row, int32_t column) {
    if (!rows || row < 0 || column < 0 || uint32_t(column) >= columns)
        return false;
    // Column 37 is bit 5 of the row's word 1. The test against end covers a last row that is cut
    // short.
    const uint32_t* word = rows + size_t(row) * rowWords + (uint32_t(column) >> 5);
    return word < end && (*word >> (uint32_t(column) & 31) & 1);
}

// The bit rows of one visibility level for the normal and the reflection pass; each end pointer is
// one past the last word.
struct VisLevel {
    const uint32_t* normal;
    const uint32_t* normalEnd;
    const uint32_t* reflect;
    const uint32_t* reflectEnd;
    uint32_t columns, rowWords;
};

// The row and column are those of the first cell the caller will read, and serve just for the
// asserts that it lies within both maps. Each level has half the columns of the one before,
// rounded up to whole words per row.
VisLevel GetVisLevel(uint32_t level, int32_t firstRow, int32_t firstColumn) {
    VisLevel v;
    v.normal = MapVisGetLevel(0, level, &v.normalEnd);
    v.reflect = MapVisGetLevel(1, level, &v.reflectEnd);
    v.columns = MAP_VIS_CX >> level;
    v.rowWords = (v.columns + 31) >> 5;
    const ptrdiff_t start = ptrdiff_t(firstRow) * v.rowWords + (firstColumn >> 5);
    ASSERT_MSG(start >= 0 && start < v.normalEnd - v.normal,
               "visNrmPtr >= visMapNormal && visNrmPtr < visMapNormalTerm");
    ASSERT_MSG(start >= 0 && start < v.reflectEnd - v.reflect,
               "visRefPtr >= visMapReflect && visRefPtr < visMapReflectTerm");
    return v;
}

// The words of one bit row, or null off the window; count is how many the level holds
// from there (rows near its end may be cut short).
const uint32_t* VisRow(const uint32_t* rows, const uint32_t* end, uint32_t rowWords, int32_t row,
                       ptrdiff_t* count) {
    if (!rows || row < 0)
        return nullptr;
    const ptrdiff_t start = ptrdiff_t(row) * ptrdiff_t(rowWords);
    if (start >= end - rows)
        return nullptr;
    *count = end - rows - start;
    return rows + start;
}

// The visibility word of a row for columns [c0, c1) of it; 0 past the words the level
// holds from the row's start (count, 0 for a row off the level).
uint32_t RowWord(const uint32_t* row, ptrdiff_t count, int32_t word, int32_t c0, int32_t c1) {
    // A missing row has a count of 0, so this test also keeps a null row from being read.
    if (word >= count)
        return 0;
    uint32_t bits = row[word];
    // Trims the run's first and last word. For columns [37, 70) word 1 loses bits 0 to 4 and word
    // 2 keeps bits 0 to 5. Working from c1 - 1 avoids a shift by 32 when c1 is a multiple of 32.
    if (word == c0 >> 5)
        bits &= ~0u << (uint32_t(c0) & 31);
    if (word == (c1 - 1) >> 5)
        bits &= ~0u >> (31 - (uint32_t(c1 - 1) & 31));
    return bits;
}

// Runs along the visibility words rather than looking each cell up: this runs every
// frame the camera moves, over every cell of four windows. A row's cells lie in at most
// two runs of ring slots, before and after the ring's wrap; a word without a bit set in
// either pass skips 32 cells.
void GatherProps(ZnMap* map, uint32_t level, int32_t chunkX, int32_t chunkY) {
    const ZnLevel& l = map->levels[level];
    if (IsEmpty(l.active))
        return;
    // The visibility window is laid out around the camera's chunk, so ox and oy are the level-0
    // offset of its first column and row from the map's corner. They are shifted down to this
    // level's cells below.
    const int32_t ox = (chunkX - int32_t(MAP_VIS_CAMERA_CHUNK)) * int32_t(MAP_VIS_CHUNK_CELLS);
    const int32_t oy = (chunkY - int32_t(MAP_VIS_CAMERA_CHUNK)) * int32_t(MAP_VIS_CHUNK_CELLS);
    const int32_t column0 = (l.active.x0 - l.mapCell.x0) - (ox >> level);
    // Rows count down from the map's top edge while y counts up: with mapCell.y1 = 64 and
    // active.y1 = 40 the first row is 24, before the window's offset is taken off.
    const int32_t row0 = (l.mapCell.y1 - 1 - (l.active.y1 - 1)) - (oy >> level);
    // Visibility level 0 has cells the size of zone level 1, hence the difference of one.
    const VisLevel vis = GetVisLevel(level - 1, row0, column0);
    const int32_t width = int32_t(l.width);
    const int32_t cells = l.active.x1 - l.active.x0;
    const uint32_t* slots = l.slots.Ptr();
    // The runs below index the ring directly, without Wrap, so both asserts are what keeps them
    // inside the slots.
    ASSERT_MSG(l.slots.Count() == l.width * l.height, "slots == width * height");
    ASSERT_MSG(cells <= width, "cells <= width");
    const int32_t u0 = Wrap(int32_t(l.rx) + l.active.x0 - l.ox, width);
    // Cell k of a row (k = x - active.x0) has bit column column0 + k; the first run holds
    // ring slots u0 + k, the second k - firstRun.
    const int32_t firstRun = width - u0 < cells ? width - u0 : cells;
    // With a width of 50, u0 = 45 and 20 cells, the first run takes slots 45 to 49 and the second
    // slots 0 to 14. Storing the slot less the column lets the loop add it straight to a bit's
    // column.
    const struct {
        int32_t c0, c1, slot; // bit columns [c0, c1) and slot = column + slot
    } runs[2] = {{column0, column0 + firstRun, u0 - column0},
                 {column0 + firstRun, column0 + cells, -firstRun - column0}};
    TArray<ZnProp*>& normalList = map->visibleProps[0];
    TArray<ZnProp*>& reflectList = map->visibleProps[1];
    for (int32_t y = l.active.y1 - 1; y >= l.active.y0; --y) {
        const int32_t row = row0 + (l.active.y1 - 1 - y);
        ptrdiff_t normalCount = 0, reflectCount = 0;
        const uint32_t* normalRow =
            VisRow(vis.normal, vis.normalEnd, vis.rowWords, row, &normalCount);
        const uint32_t* reflectRow =
            VisRow(vis.reflect, vis.reflectEnd, vis.rowWords, row, &reflectCount);
        if (!normalRow && !reflectRow)
            continue;
        const uint32_t* ring =
            slots + size_t(l.width) * uint32_t(Wrap(int32_t(l.ry) + y - l.oy, int32_t(l.height)));
        // Room for all the props the row's cells can hold, in both lists: the appends
        // below then write without a check each.
        const uint32_t room = uint32_t(cells) * SLOTS_PER_CHUNK;
        const uint32_t normalAt = normalList.Count(), reflectAt = reflectList.Count();
        normalList.SetCount(normalAt + room, normalAt);
        reflectList.SetCount(reflectAt + room, reflectAt);
        // Taken after both SetCount calls, since growing a list may move its storage.
        ZnProp** normalOut = normalList.Ptr() + normalAt;
        ZnProp** reflectOut = reflectList.Ptr() + reflectAt;
        for (const auto& run : runs) {
            // Columns outside the visibility window count as not seen and are cut off here.
            const int32_t c0 = run.c0 > 0 ? run.c0 : 0;
            const int32_t c1 = run.c1 < int32_t(vis.columns) ? run.c1 : int32_t(vis.columns);
            if (c0 >= c1)
                continue;
            for (int32_t w = c0 >> 5; w <= (c1 - 1) >> 5; ++w) {
                const uint32_t normalBits = RowWord(normalRow, normalCount, w, c0, c1);
                const uint32_t reflectBits = RowWord(reflectRow, reflectCount, w, c0, c1);
                // Walks the cells seen in either pass once, lowest bit first; bits & (bits - 1)
                // clears the bit just handled.
                for (uint32_t bits = normalBits | reflectBits; bits; bits &= bits - 1) {
                    const uint32_t b = MathLowBitPos(bits);
                    const uint32_t word = ring[32 * w + int32_t(b) + run.slot];
                    const uint32_t count = word >> ZONE_SLOT_COUNT_SHIFT;
                    if (!count)
                        continue;
                    // Cells with the same number of props share a pool, and a cell's props lie
                    // side by side in it, so the first index and the count name them all.
                    ZnProp* props = map->pools[count - 1].Ptr() + (word & ZONE_SLOT_INDEX_MASK);
                    const bool normal = normalBits >> b & 1, reflect = reflectBits >> b & 1;
                    for (uint32_t i = 0; i < count; ++i) {
                        if (normal)
                            *normalOut++ = props + i;
                        if (reflect)
                            *reflectOut++ = props + i;
                    }
                }
            }
        }
        // Cuts the lists back to what was written; the rest of the reserved room holds no valid
        // pointers.
        normalList.SetCount(uint32_t(normalOut - normalList.Ptr()));
        reflectList.SetCount(uint32_t(reflectOut - reflectList.Ptr()));
    }
}

// One bit per 4 x 4 block of level-0 cells, at visibility level 1.
void GatherClusters(ZnMap* map, int32_t chunkX, int32_t chunkY) {
    const ZnLevel& l = map->levels[0];
    if (IsEmpty(l.active) || !map->clusters.Count())
        return;
    const int32_t blocksPerChunk = int32_t(MAP_VIS_CHUNK_CELLS / kClusterSide);
    // Rounds a cut block up to a whole one: 10 rows from y0 = 0 make 3 blocks, with the top one
    // starting at y = 8. Blocks are then walked downwards as visibility rows go up.
    const int32_t blockRows = (l.active.y1 - l.active.y0 + 3) / 4;
    const int32_t topY = l.active.y0 + 4 * (blockRows - 1);
    const int32_t column0 = (l.active.x0 - l.mapCell.x0) / 4 -
                            blocksPerChunk * (chunkX - int32_t(MAP_VIS_CAMERA_CHUNK));
    const int32_t row0 = (l.mapCell.y1 - (topY + 4)) / 4 -
                         blocksPerChunk * (chunkY - int32_t(MAP_VIS_CAMERA_CHUNK));
    const VisLevel vis = GetVisLevel(1, row0, column0);
    for (int32_t by = topY, row = row0; by >= l.active.y0; by -= 4, ++row) {
        for (int32_t bx = l.active.x0, column = column0; bx < l.active.x1; bx += 4, ++column) {
            ZnCluster* cluster = &map->clusters[ClusterIndex(map, bx, by)];
            if (!cluster->model)
                continue;
            if (VisBit(vis.normal, vis.normalEnd, vis.rowWords, vis.columns, row, column))
                map->visibleClusters[0].Add(cluster);
            if (VisBit(vis.reflect, vis.reflectEnd, vis.rowWords, vis.columns, row, column))
                map->visibleClusters[1].Add(cluster);
        }
    }
}

// The later of the layer's fade and the model's impostor distance. A layer without distances
// yields infinity, which the isfinite test discards, so its own fade stands.
float FadeStart(const ZnProp* prop) {
    const ZnLayer* layer = prop->layer;
    float start = layer->fadeStart;
    const float impostor = layer->impostorDistances ? layer->impostorDistances[prop->modelIndex]
                                                    : INFINITY;
    if (std::isfinite(impostor) && impostor > start)
        start = impostor;
    return start;
}

// The distance fade, out to reach (the prop level's visible distance); false when the
// prop is near enough for full opacity.
bool DistanceOpacity(const ZnMap* map, const ZnProp* prop, bool creating, float reach,
                     float* opacity) {
    // Measures in the ground plane, ignoring height. When the result is false, opacity is left
    // unwritten and the caller must supply its own value.
    const float fadeStart = FadeStart(prop);
    const float dx = map->camera.x - prop->position.x, dy = map->camera.y - prop->position.y;
    const float d2 = dx * dx + dy * dy;
    if (!(d2 > fadeStart * fadeStart))
        return false;
    if (creating && d2 >= reach * reach) {
        *opacity = 0;
        return true;
    }
    float d = d2;
    MathFastSqrt(d);
    // Linear between the two distances: with a fade start of 3916 and a reach of 4416, a prop 4166
    // away gets 0.5.
    float o = (reach - d) / (reach - fadeStart);
    *opacity = o < 0 ? 0 : o > 1 ? 1 : o;
    return true;
}

// The tests run from cheap to dear: first the record, which must have a zero flag and enough
// height, then a flat test of the line from camera to target against a circle of the layer's
// spacing, and the ray against the models last.
bool Occluded(const ZnMap* map, const ZnProp* prop, const HGrModel* models, uint32_t count) {
    const ZnModel* record = prop->layer->records ? prop->layer->records[prop->modelIndex] : nullptr;
    if (!count || map->fadeDisabled || !record || record->flag != 0 ||
        !(record->height > kOccluderHeight))
        return false;
    if (!MathSegmentCircleIntersect({map->camera.x, map->camera.y}, {map->target.x, map->target.y},
                                    {prop->position.x, prop->position.y}, prop->layer->spacing))
        return false;
    const float origin[3] = {map->camera.x, map->camera.y, map->camera.z};
    const float direction[3] = {map->viewDir.x, map->viewDir.y, map->viewDir.z};
    for (uint32_t i = 0; i < count; ++i) {
        // Set afresh for each model, since the call gets a pointer to it and may change it.
        float distance = map->viewDistance;
        if (GrModelIntersectRay(models[i], origin, direction, 0, &distance, 0))
            return true;
    }
    return false;
}

// The fade of a drawn prop: by distance, and for a tall prop that hides the target.
void UpdateOpacity(ZnMap* map, ZnProp* prop, float elapsed, float reach, const HGrModel* models,
                   uint32_t count) {
    // Distance decides first. Nearer props on level 1 are simply opaque, and those on higher
    // levels go on to the occlusion fade, which continues from the opacity of the last frame.
    const float old = prop->opacity;
    float o = old;
    if (DistanceOpacity(map, prop, false, reach, &o))
        prop->opacity = o;
    else if (prop->level < 2)
        prop->opacity = 1;
    else
        ZnMapFadeOcclusion(prop, Occluded(map, prop, models, count), elapsed);
    ASSERT_MSG(prop->opacity >= 0.0f, "prop->opacity >= 0.0f");
    ASSERT_MSG(prop->opacity <= 1.0f, "prop->opacity <= 1.0f");
    // The model is told only of changes. The 0..1 value is truncated to 0..255, so 0.5 becomes
    // 127.
    if (prop->opacity != old && prop->model)
        ModelSetOpacity(prop->model, uint32_t(prop->opacity * 255));
}

// Finds the spares for a layer and key, trying the last match first. With add unset a missing list
// gives null. The pointer leads into an array that grows on add, so it must not be kept across
// another call that may add.
ZnSpareList* SpareList(ZnMap* map, const ZnLayer* layer, uint32_t key, bool add) {
    TArray<ZnSpareList>& spares = map->spareLists;
    const uint32_t count = spares.Count();
    if (map->spareHint < count && spares[map->spareHint].layer == layer &&
        spares[map->spareHint].key == key)
        return &spares[map->spareHint];
    for (uint32_t i = 0; i < count; ++i)
        if (spares[i].layer == layer && spares[i].key == key) {
            map->spareHint = i;
            return &spares[i];
        }
    if (!add)
        return nullptr;
    spares.Add({layer, key, 0});
    map->spareHint = count;
    return &spares[count];
}

} // namespace

uint32_t ZnMapLevelRange(uint32_t level, uint32_t detail) {
    return ZnLevelRange(level, detail);
}

// Half the window's width in cells. Level 1 at detail 1 gives 4416 / 192 + 1 = 24, so its window
// is 48 cells wide.
int32_t ZnMapLevelExtent(uint32_t level, uint32_t detail) {
    return int32_t(ZnLevelRange(level, detail) / (96u << level)) + kMargin[level];
}

// One cell short of the extent, because the camera may stand anywhere in the centre cell: towards
// the high side only that much is sure to be covered. Level 1 at detail 1 gives 23 * 192 = 4416.
float ZnMapVisibleDistance(uint32_t level, uint32_t detail) {
    return float((ZnMapLevelExtent(level, detail) - 1) * (96 << level));
}

// occlusionFade is a delay that keeps props from flickering. A hit first runs it down to 0, then
// lowers the opacity by 2 per unit of time to 0.2. Without a hit it must climb to 0.5 before the
// opacity rises by 4 per unit. A prop back at full opacity gets a delay of 1.5, so the next hit
// has to last longer.
void ZnMapFadeOcclusion(ZnProp* prop, bool hit, float elapsed) {
    float& o = prop->opacity;
    float& delay = prop->occlusionFade;
    if (hit) {
        // The test against 0.2 also keeps a prop already fainter from being raised to that limit.
        if (delay == 0 && o > 0.2f) {
            o -= 2 * elapsed;
            if (o < 0.2f)
                o = 0.2f;
        }
        if (delay > 0) {
            delay -= elapsed;
            if (delay < 0)
                delay = 0;
        }
    } else if (delay >= 0.5f) {
        if (o < 1) {
            o += 4 * elapsed;
            if (o >= 1) {
                o = 1;
                delay = 1.5f;
            }
        }
    } else {
        delay += elapsed;
        if (delay > 0.5f)
            delay = 0.5f;
    }
}

// Finds the segment's point closest to the centre by clamping the projection to 0..1, then
// compares squared distances. A segment of no length is treated as the point a, and touching the
// circle counts as a hit.
bool MathSegmentCircleIntersect(const Coord2f& a, const Coord2f& b, const Coord2f& centre,
                                float radius) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float px = centre.x - a.x, py = centre.y - a.y;
    const float length2 = dx * dx + dy * dy;
    float t = length2 > 0 ? (px * dx + py * dy) / length2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const float ex = px - t * dx, ey = py - t * dy;
    return ex * ex + ey * ey <= radius * radius;
}

// Clears the slots without giving back their props or models, so a level in use must have its
// window freed first. The prepared strips depend on the window's size and are dropped too.
void ZnLevelInit(ZnMap* map, uint32_t level) {
    ZnLevel& l = map->levels[level];
    const uint32_t side = 2 * uint32_t(ZnMapLevelExtent(level, map->detail));
    l.width = l.height = side;
    l.slots.Shrink(0);
    l.slots.SetCount(side * side);
    std::memset(l.slots.Ptr(), 0, l.slots.Bytes());
    const float size = float(96u << level);
    l.mapCell = {RoundCell(map->mapRect.x0, size), RoundCell(map->mapRect.y0, size),
                 RoundCell(map->mapRect.x1, size), RoundCell(map->mapRect.y1, size)};
    l.active = {};
    l.ox = l.oy = 0;
    l.rx = l.ry = 0;
    ZnMapAheadReset(map);
}

// A detail of 0 becomes 1, as a range of 0 would leave no window. Without runtime just the
// parameters are stored, and the level windows and clusters are not set up.
void ZnMapInit(ZnMap* map, const Rect2f& mapRect, uint32_t mapFlags, uint32_t detail,
               bool runtime) {
    map->mapRect = mapRect;
    map->mapFlags = mapFlags;
    map->detail = detail ? detail : 1;
    if (!runtime)
        return;
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level)
        ZnLevelInit(map, level);
    // Needs the level widths set by the loop above: 48 by 48 cells make 12 * 12 = 144 clusters.
    const uint32_t clusters =
        (map->levels[0].width / kClusterSide) * (map->levels[0].height / kClusterSide);
    map->clusters.SetCount(clusters);
    std::memset(map->clusters.Ptr(), 0, map->clusters.Bytes());
    for (TArray<ZnProp>& pool : map->pools)
        pool.SetChunk(8192);
    // Outside the map, so that the first update fills every window.
    map->camera = {mapRect.x0 - (mapRect.x1 - mapRect.x0), mapRect.y1 + (mapRect.y1 - mapRect.y0),
                   0};
}

// Freeing the windows parks the models of props above level 0 as spares, so the spares must be
// closed after the loop.
void ZnMapDestroy(ZnMap* map) {
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        const ZnRect active = map->levels[level].active;
        ZnMapFreeRect(map, level, active);
        map->levels[level].active = {};
    }
    ZnMapCloseSpares(map);
    ZnMapFreeClusters(map);
    ZnMapAheadReset(map);
}

// Frees all levels before filling any, so that the old models wait as spares while the new props
// are made. The fill goes from coarse to fine because level-0 cells read the props of coarser
// ones.
void ZnMapRebuild(Zones* zones) {
    ZnMap* map = &zones->map;
    ZnMapAheadReset(map);
    ZnMapBuildGroundTextures(zones);
    for (int32_t level = ZONE_LEVEL_COUNT - 1; level >= 0; --level)
        ZnMapFreeRect(map, uint32_t(level), map->levels[level].active);
    for (int32_t level = ZONE_LEVEL_COUNT - 1; level >= 0; --level)
        ZnMapFillRect(zones, uint32_t(level), map->levels[level].active);
    ZnMapCloseSpares(map);
    map->m_propsInvalid = 1;
}

// The window is a ring: cell (ox, oy) lies at (rx, ry) and the rest follow with wrapping. With a
// width of 48, rx = 40 and ox = 100, cell 110 lands at 50, which wraps to 2.
uint32_t ZnMapSlotIndex(const ZnLevel& level, int32_t x, int32_t y) {
    const int32_t u = Wrap(int32_t(level.rx) + x - level.ox, int32_t(level.width));
    const int32_t v = Wrap(int32_t(level.ry) + y - level.oy, int32_t(level.height));
    return uint32_t(u) + level.width * uint32_t(v);
}

// Each pool holds blocks of a single size. Freed blocks form a list through their own first four
// bytes, ending at -1; with none free the pool grows, which may move it and leave earlier prop
// pointers stale. The block's contents are for the caller to write.
uint32_t ZnMapAllocProps(ZnMap* map, uint32_t count) {
    ASSERT_MSG(count, "propCount");
    ASSERT_MSG(count <= SLOTS_PER_CHUNK, "propCount <= SLOTS_PER_CHUNK");
    TArray<ZnProp>& pool = map->pools[count - 1];
    int32_t& head = map->freeHeads[count - 1];
    if (head != -1) {
        const uint32_t index = uint32_t(head);
        std::memcpy(&head, &pool[index], sizeof(head));
        return index;
    }
    const uint32_t index = pool.Count();
    ASSERT_MSG(index + count - 1 <= ZONE_SLOT_INDEX_MASK, "index <= ZONE_SLOT_INDEX_MASK");
    pool.SetCount(index + count);
    return index;
}

// Overwrites the cell's slot word without freeing what it named, so the cell must be empty. The
// props are copied bytewise, which hands over any handles in them without a new reference.
void ZnMapSetSlot(ZnMap* map, uint32_t level, int32_t cx, int32_t cy, uint32_t count,
                  uint32_t used, const ZnProp* props) {
    ASSERT_MSG(count <= SLOTS_PER_CHUNK, "propCount <= SLOTS_PER_CHUNK");
    ASSERT_MSG(count, "propCount");
    const uint32_t index = ZnMapAllocProps(map, count);
    ZnLevel& l = map->levels[level];
    l.slots[ZnMapSlotIndex(l, cx, cy)] = count << ZONE_SLOT_COUNT_SHIFT |
                                         (used & 31u) << ZONE_SLOT_MASK_SHIFT | index;
    std::memcpy(map->pools[count - 1].Ptr() + index, props, count * sizeof(ZnProp));
}

// Returns 0 for an empty cell and then leaves props and used unwritten. Either may be null; the
// props pointer lasts until the pool grows or the cell is freed.
uint32_t ZnMapGetSlot(ZnMap* map, uint32_t level, int32_t cx, int32_t cy, ZnProp** props,
                      uint32_t* used) {
    const ZnLevel& l = map->levels[level];
    const uint32_t word = l.slots[ZnMapSlotIndex(l, cx, cy)];
    const uint32_t count = word >> ZONE_SLOT_COUNT_SHIFT;
    if (count && props)
        *props = map->pools[count - 1].Ptr() + (word & ZONE_SLOT_INDEX_MASK);
    if (count && used)
        *used = word >> ZONE_SLOT_MASK_SHIFT & 31u;
    return count;
}

// Cells already prepared for level 0 are copied in, and the others are made now. The ring's origin
// must already be the new one. Clusters come after the cells, so that the rectangle's props are in
// place when they are built.
void ZnMapFillRect(Zones* zones, uint32_t level, const ZnRect& rect) {
    for (int32_t y = rect.y0; y < rect.y1; ++y)
        for (int32_t x = rect.x0; x < rect.x1; ++x)
            if (level != 0 || !ZnMapAheadPlace(&zones->map, x, y))
                ZnPopFillCell(zones, level, x, y);
    if (level != 0 || !zones->map.clusters.Count())
        return;
    for (int32_t y = rect.y0; y < rect.y1; y += kClusterSide)
        for (int32_t x = rect.x0; x < rect.x1; x += kClusterSide)
            ZnMapBuildCluster(&zones->map, Intersect({x, y, x + 4, y + 4}, rect),
                              &zones->map.clusters[ClusterIndex(&zones->map, x, y)]);
}

// Empties cells and gives their blocks back to the pools. Models of props above level 0 are parked
// rather than closed, so that ZnMapTakeSpare can hand them out again; cluster models are closed at
// once.
void ZnMapFreeRect(ZnMap* map, uint32_t level, const ZnRect& rect) {
    ZnLevel& l = map->levels[level];
    for (int32_t y = rect.y0; y < rect.y1; ++y)
        for (int32_t x = rect.x0; x < rect.x1; ++x) {
            uint32_t& word = l.slots[ZnMapSlotIndex(l, x, y)];
            const uint32_t count = word >> ZONE_SLOT_COUNT_SHIFT;
            if (!count)
                continue;
            const uint32_t index = word & ZONE_SLOT_INDEX_MASK;
            ZnProp* props = map->pools[count - 1].Ptr() + index;
            for (uint32_t i = 0; i < count; ++i)
                if (props[i].level != 0 && props[i].model) {
                    // The key packs the shade above the low 8 bits of the model index, so index 3
                    // with full shade is 259. ZnMapTakeSpare must build it the same way.
                    ZnSpareList* list = SpareList(
                        map, props[i].layer, props[i].modelIndex | props[i].fullShade << 8, true);
                    // Links are index + 1, so that 0 can end a list; the count after the add is
                    // thus the new entry's link.
                    map->spareModels.Add({props[i].model, list->head});
                    list->head = map->spareModels.Count();
                }
            // Overwrites the first prop's opening bytes with the free list's link, so it must come
            // after the models have been read.
            std::memcpy(static_cast<void*>(props), &map->freeHeads[count - 1], sizeof(int32_t));
            map->freeHeads[count - 1] = int32_t(index);
            word = 0;
        }
    if (level != 0 || !map->clusters.Count())
        return;
    for (int32_t y = rect.y0; y < rect.y1; y += kClusterSide)
        for (int32_t x = rect.x0; x < rect.x1; x += kClusterSide) {
            ZnCluster& cluster = map->clusters[ClusterIndex(map, x, y)];
            if (cluster.model)
                HandleClose(cluster.model);
            cluster = {};
        }
}

// Unlinks the spare parked last and passes its handle to the caller, who then owns it, as
// ZnMapCloseSpares no longer reaches it. Null means there is none for this layer, model and shade.
HModel ZnMapTakeSpare(ZnMap* map, const ZnLayer* layer, uint32_t k, bool fullShade) {
    ZnSpareList* list = SpareList(map, layer, k | uint32_t(fullShade) << 8, false);
    if (!list || !list->head)
        return nullptr;
    const ZnSpareModel& spare = map->spareModels[list->head - 1];
    list->head = spare.next;
    return spare.model;
}

// Closes what is still linked; spares already taken are off their lists and stay open.
void ZnMapCloseSpares(ZnMap* map) {
    for (ZnSpareList& list : map->spareLists)
        for (; list.head; list.head = map->spareModels[list.head - 1].next)
            HandleClose(map->spareModels[list.head - 1].model);
    // Lists name layers, which a change of the zone data frees: none outlives the change.
    map->spareLists.Shrink(0);
    map->spareModels.Shrink(0);
}

// Moves a level's window to a new centre, touching just the cells that leave or enter. Leaving
// cells are freed first, so their blocks and models can serve the entering ones.
void ZnMapRecenterLevel(Zones* zones, uint32_t level, int32_t cx, int32_t cy) {
    ZnMap* map = &zones->map;
    ZnLevel& l = map->levels[level];
    const int32_t e = ZnMapLevelExtent(level, map->detail);
    ZnRect next = Intersect({cx - e, cy - e, cx + e, cy + e}, l.mapCell);
    // An off-map window is made all zeros, so that Equal can match it with an empty active one.
    if (IsEmpty(next))
        next = {};
    if (Equal(next, l.active))
        return;
    const ZnRect active = l.active;
    const ZnRect o = Intersect(next, active);
    if (!IsEmpty(o)) {
        // Both edges of an axis move the same way, so one side at most loses cells. The column
        // strip takes the full height, and the row strip is then limited to the overlap so that
        // the corner isn't handled twice.
        if (active.x0 != o.x0)
            ZnMapFreeRect(map, level, {active.x0, active.y0, o.x0, active.y1});
        else if (active.x1 != o.x1)
            ZnMapFreeRect(map, level, {o.x1, active.y0, active.x1, active.y1});
        if (active.y0 != o.y0)
            ZnMapFreeRect(map, level, {o.x0, active.y0, o.x1, o.y0});
        else if (active.y1 != o.y1)
            ZnMapFreeRect(map, level, {o.x0, o.y1, o.x1, active.y1});
        // Origin and ring position shift together, so kept cells stay in their slots. With a width
        // of 48, ox 100 and rx 40, a shift of 12 gives 112 and 4: cell 115 is at position 7 both
        // before and after.
        const int32_t dx = next.x0 - active.x0, dy = next.y0 - active.y0;
        l.ox += dx;
        l.oy += dy;
        l.rx = uint32_t(Wrap(int32_t(l.rx) + dx, int32_t(l.width)));
        l.ry = uint32_t(Wrap(int32_t(l.ry) + dy, int32_t(l.height)));
        // Again the corner belongs to the column strip alone: filling a cell twice would lose the
        // block of its first props.
        if (next.x0 != o.x0)
            ZnMapFillRect(zones, level, {next.x0, next.y0, o.x0, next.y1});
        else if (next.x1 != o.x1)
            ZnMapFillRect(zones, level, {o.x1, next.y0, next.x1, next.y1});
        if (next.y0 != o.y0)
            ZnMapFillRect(zones, level, {o.x0, next.y0, o.x1, o.y0});
        else if (next.y1 != o.y1)
            ZnMapFillRect(zones, level, {o.x0, o.y1, o.x1, next.y1});
    } else {
        if (!IsEmpty(active))
            ZnMapFreeRect(map, level, active);
        // Nothing is kept, so the ring can start again at slot 0.
        l.ox = next.x0;
        l.oy = next.y0;
        l.rx = l.ry = 0;
        ZnMapFillRect(zones, level, next);
    }
    l.active = next;
    // A level-0 move makes the strips' plan obsolete, after the fill above has used them. A move
    // of a coarser level just drops the strips whose coarser cells are no longer in its window.
    if (level == 0)
        ZnMapAheadReset(map);
    else
        ZnMapAheadCheck(map);
}

namespace {

bool Inside(const ZnRect& inner, const ZnRect& outer) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 &&
           inner.y1 <= outer.y1;
}

// Whether every coarser cell that the strip's cells read lies in its window. A level-0
// cell's props depend on its seeds, the zone data, the terrain and the props of the
// coarser cells its spacing test reads: its own and the one left of or below it, on
// each level. A coarser cell keeps its props while it stays in its window; cells off
// the map are in no window and read as empty whatever the windows do.
bool AheadCovered(const ZnMap* map, const ZnRect& strip) {
    for (uint32_t level = 1; level < ZONE_LEVEL_COUNT; ++level) {
        // Toward zero, as the spacing test steps down the levels.
        const int32_t side = 1 << level;
        // Half-open, like the other rectangles: a strip over x 40 to 44 at level 2 reads cells 40
        // / 4 - 1 = 9 up to but not including 43 / 4 + 1 = 11.
        const ZnRect read = {strip.x0 / side - 1, strip.y0 / side - 1, (strip.x1 - 1) / side + 1,
                             (strip.y1 - 1) / side + 1};
        const ZnLevel& l = map->levels[level];
        const ZnRect onMap = Intersect(read, l.mapCell);
        if (!IsEmpty(onMap) && !Inside(onMap, l.active))
            return false;
    }
    return true;
}

// Forgets the progress but keeps the strip's cells, so it can be filled again from the start.
void AheadDrop(ZnAheadStrip* strip) {
    strip->done = 0;
    strip->words.Shrink(0);
    strip->props.Shrink(0);
}

// The tiles at which a small move steps the level-0 window up or down: its centre
// follows the tile divided by 4 toward zero.
int32_t AheadStepUp(int32_t tile) {
    // From tile 5 the next step is at 8. From -5 it is at -3, the first tile whose division toward
    // zero gives 0, and from -2 it is at 4.
    const int32_t q = tile / 4;
    return q >= 0 ? 4 * (q + 1) : 4 * q + 1;
}
// From tile 9 the step is at 7, from 2 it is at -4 and from -5 it is at -8, each the first tile
// below with a different quotient.
int32_t AheadStepDown(int32_t tile) {
    const int32_t q = tile / 4;
    return q > 0 ? 4 * q - 1 : 4 * q - 4;
}

// Each step's strip: the cells the window would hold after it and does not hold now.
void AheadPlan(ZnMap* map) {
    ZnAhead& ahead = map->ahead;
    const ZnLevel& l = map->levels[0];
    const int32_t e = ZnMapLevelExtent(0, map->detail);
    const int32_t tx = Tile(map->camera.x), ty = Tile(map->camera.y);
    const int32_t steps[4] = {AheadStepUp(tx), AheadStepDown(tx), AheadStepUp(ty), AheadStepDown(ty)};
    for (uint32_t d = 0; d < 4; ++d) {
        // Has to match the centre ZnMapUpdate picks for a small move, or the prepared cells would
        // not be those it fills.
        const int32_t cx = 4 * ((d < 2 ? steps[d] : tx) / 4);
        const int32_t cy = 4 * ((d < 2 ? ty : steps[d]) / 4);
        ZnRect cells = Intersect({cx - e, cy - e, cx + e, cy + e}, l.mapCell);
        // Cuts off what the window holds already. With a window over x 76 to 124 and a step to
        // centre 104, the new one spans 80 to 128, leaving columns 124 to 127.
        switch (d) {
        case 0: cells.x0 = cells.x0 > l.active.x1 ? cells.x0 : l.active.x1; break;
        case 1: cells.x1 = cells.x1 < l.active.x0 ? cells.x1 : l.active.x0; break;
        case 2: cells.y0 = cells.y0 > l.active.y1 ? cells.y0 : l.active.y1; break;
        default: cells.y1 = cells.y1 < l.active.y0 ? cells.y1 : l.active.y0; break;
        }
        AheadDrop(&ahead.strips[d]);
        ahead.strips[d].cells = IsEmpty(cells) ? ZnRect{} : cells;
        // Where the step comes, in world units: the up steps at their tile's low edge,
        // the down steps at the high edge.
        ahead.edges[d] = float(d % 2 ? steps[d] + 1 : steps[d]) * ZONE_TILE;
    }
    ahead.planned = true;
}

uint32_t AheadCellCount(const ZnAheadStrip& strip) {
    return uint32_t(strip.cells.x1 - strip.cells.x0) * uint32_t(strip.cells.y1 - strip.cells.y0);
}

} // namespace

void ZnMapAheadReset(ZnMap* map) {
    for (ZnAheadStrip& strip : map->ahead.strips) {
        AheadDrop(&strip);
        strip.cells = {};
    }
    map->ahead.planned = false;
}

void ZnMapAheadCheck(ZnMap* map) {
    for (ZnAheadStrip& strip : map->ahead.strips)
        if (strip.done && !AheadCovered(map, strip.cells))
            AheadDrop(&strip);
}

// Makes up to budget cells of the next steps' strips. The props go into the strips' own arrays,
// not the pools, so the visible lists' pointers stay valid. Each strip resumes where done left
// off.
void ZnMapAheadFill(Zones* zones, uint32_t budget) {
    ZnMap* map = &zones->map;
    ZnAhead& ahead = map->ahead;
    ASSERT_MSG(!zones->pop.placements, "!placements");
    if (IsEmpty(map->levels[0].active))
        return;
    if (!ahead.planned)
        AheadPlan(map);
    // The steps the camera heads for first, nearest first; then the others.
    const float camera[2] = {map->camera.x, map->camera.y};
    const float motion[2] = {ahead.motion.x, ahead.motion.y};
    bool toward[4];
    float distance[4];
    uint32_t order[4];
    for (uint32_t d = 0; d < 4; ++d) {
        const uint32_t axis = d / 2;
        // Steps 0 and 2 go up the x and y axes, 1 and 3 go down them, so an odd step heads the
        // right way when the motion is negative.
        toward[d] = (d % 2 ? -motion[axis] : motion[axis]) > 0;
        distance[d] = d % 2 ? camera[axis] - ahead.edges[d] : ahead.edges[d] - camera[axis];
        order[d] = d;
        // An insertion sort by heading, then distance. If the steps up in x and y are 50 and 20
        // away with the camera moving towards both, and those down 10 and 5, the order is 2, 0, 3,
        // 1.
        for (uint32_t k = d; k > 0; --k) {
            const uint32_t a = order[k], b = order[k - 1];
            if (toward[a] == toward[b] ? !(distance[a] < distance[b]) : !toward[a])
                break;
            order[k] = b;
            order[k - 1] = a;
        }
    }
    ZnProp props[SLOTS_PER_CHUNK];
    for (uint32_t k = 0; k < 4 && budget; ++k) {
        ZnAheadStrip& strip = ahead.strips[order[k]];
        const uint32_t cells = AheadCellCount(strip);
        // True for empty strips as well, where both are 0, so the width below is not 0 when it
        // divides.
        if (strip.done == cells)
            continue;
        if (!AheadCovered(map, strip.cells)) {
            AheadDrop(&strip);
            continue;
        }
        const uint32_t width = uint32_t(strip.cells.x1 - strip.cells.x0);
        for (; strip.done < cells && budget; ++strip.done, --budget) {
            const int32_t x = strip.cells.x0 + int32_t(strip.done % width);
            const int32_t y = strip.cells.y0 + int32_t(strip.done / width);
            uint32_t used = 0;
            const uint32_t count = ZnPopFillCellProps(zones, 0, x, y, props, &used);
            ASSERT(strip.props.Count() + count <= ZONE_SLOT_INDEX_MASK);
            // Packed like a level's slot word, but with an index into the strip's own props, hence
            // added before them. Empty cells get a word too, to keep words in step with the cell
            // order.
            strip.words.Add(count << ZONE_SLOT_COUNT_SHIFT | (used & 31u) << ZONE_SLOT_MASK_SHIFT |
                            strip.props.Count());
            strip.props.Add(props, count);
        }
    }
}

// Copies a prepared cell into the window. True also for a cell found to be empty, so that the
// caller doesn't make it again; false when no strip has reached it yet.
bool ZnMapAheadPlace(ZnMap* map, int32_t cx, int32_t cy) {
    for (ZnAheadStrip& strip : map->ahead.strips) {
        const ZnRect& r = strip.cells;
        if (cx < r.x0 || cx >= r.x1 || cy < r.y0 || cy >= r.y1)
            continue;
        const uint32_t index = uint32_t(cy - r.y0) * uint32_t(r.x1 - r.x0) + uint32_t(cx - r.x0);
        if (index >= strip.done)
            continue;
        const uint32_t word = strip.words[index];
        const uint32_t count = word >> ZONE_SLOT_COUNT_SHIFT;
        if (count)
            ZnMapSetSlot(map, 0, cx, cy, count, word >> ZONE_SLOT_MASK_SHIFT & 31u,
                         strip.props.Ptr() + (word & ZONE_SLOT_INDEX_MASK));
        ++map->ahead.placed;
        return true;
    }
    return false;
}

// Moves the level windows after the camera and rebuilds the visible lists when something changed.
// It has to run before ZnMapRender, which asserts that the lists are current.
void ZnMapUpdate(Zones* zones, const Coord3f& camera, const Coord3f& target) {
    ZnMap* map = &zones->map;
    bool stepped = false;
    if (camera.x == map->camera.x && camera.y == map->camera.y) {
        if (target.x != map->target.x || target.y != map->target.y ||
            target.z != map->target.z) {
            map->target = target;
            map->m_propsInvalid = 1;
        }
    } else {
        // The old tile must be taken before the stored camera is overwritten.
        const int32_t oldX = Tile(map->camera.x), oldY = Tile(map->camera.y);
        const int32_t newX = Tile(camera.x), newY = Tile(camera.y);
        map->ahead.motion = {camera.x - map->camera.x, camera.y - map->camera.y};
        map->camera = camera;
        map->target = target;
        map->m_propsInvalid = 1;
        if (oldX != newX || oldY != newY) {
            const int64_t dx = int64_t(newX) - oldX, dy = int64_t(newY) - oldY;
            if (dx >= -32 && dx <= 32 && dy >= -32 && dy <= 32) {
                // Coarse levels go first and level 0 last, because level-0 cells read the coarser
                // cells' props.
                for (uint32_t level = ZONE_LEVEL_COUNT - 1; level >= 1; --level)
                    if (oldX >> level != newX >> level || oldY >> level != newY >> level)
                        ZnMapRecenterLevel(zones, level, newX >> level, newY >> level);
                // Toward zero, as the windows always moved; a jump rounds down instead.
                const int32_t qx = newX / 4, qy = newY / 4;
                if (oldX / 4 != qx || oldY / 4 != qy)
                    ZnMapRecenterLevel(zones, 0, 4 * qx, 4 * qy);
            } else {
                for (uint32_t level = ZONE_LEVEL_COUNT - 1; level >= 1; --level)
                    ZnMapRecenterLevel(zones, level, newX >> level, newY >> level);
                // Tile -5 gives centre -8 here, where a small move would give -4.
                ZnMapRecenterLevel(zones, 0, newX & ~3, newY & ~3);
            }
            // Waits until all levels have moved, so that each fill could draw on the spares.
            ZnMapCloseSpares(map);
            stepped = true;
        }
    }
    // A frame that moves no window fills level-0 cells for the next step.
    if (!stepped)
        ZnMapAheadFill(zones, map->levels[0].width / 2);
    if (!map->m_propsInvalid)
        return;
    const Coord3f v = {map->target.x - map->camera.x, map->target.y - map->camera.y,
                       map->target.z - map->camera.z};
    map->viewDistance = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    float inverse = map->viewDistance;
    // With the camera on its target the value stays 0 and the view direction is a zero vector, not
    // a division by zero.
    if (inverse > 0)
        MathFastInverse(inverse);
    map->viewDir = {v.x * inverse, v.y * inverse, v.z * inverse};
    const Rect2f& r = map->mapRect;
    // Held to the map so that the chunk is one of its own; chunk y counts from the top edge, like
    // the visibility rows.
    float x = map->camera.x, y = map->camera.y;
    x = x < r.x0 ? r.x0 : x > r.x1 ? r.x1 : x;
    y = y < r.y0 ? r.y0 : y > r.y1 ? r.y1 : y;
    const int32_t chunkX = Tile(x - r.x0) >> 5, chunkY = Tile(r.y1 - y) >> 5;
    for (TArray<ZnProp*>& list : map->visibleProps)
        list.Shrink(0);
    // Level 0 is left out: its props are drawn through the clusters gathered below.
    for (uint32_t level = 1; level < ZONE_LEVEL_COUNT; ++level)
        GatherProps(map, level, chunkX, chunkY);
    for (TArray<ZnCluster*>& list : map->visibleClusters)
        list.Shrink(0);
    GatherClusters(map, chunkX, chunkY);
    map->m_propsInvalid = 0;
}

void ZnMapRender(Zones* zones, uint32_t pass, float elapsed, float rate, uint32_t stamp,
                 TArray<HGrModel>* models) {
    ZnMap* map = &zones->map;
    ASSERT_MSG(!map->m_propsInvalid, "!m_propsInvalid");
    uint32_t counter = stamp;
    float reach[ZONE_LEVEL_COUNT];
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level)
        reach[level] = ZnMapVisibleDistance(level, map->detail);
    const TArray<ZnProp*>& visible = map->visibleProps[pass];
    const uint32_t count = visible.Count();
    for (uint32_t i = 0; i < count; ++i) {
        // The props, their models' handles and records lie all over memory: each is asked
        // for a few props before it is read.
        if (i + 16 < count)
            ZnPrefetch(visible[i + 16]);
        // Reads a prop that was asked for 8 turns earlier, so each stage finds its pointer already
        // on the way.
        if (i + 8 < count && visible[i + 8]->model)
            ZnPrefetch(visible[i + 8]->model);
        if (i + 4 < count && visible[i + 4]->model)
            ModelPrefetch(visible[i + 4]->model);
        ZnProp* prop = visible[i];
        if (pass == 0) {
            ASSERT_MSG(prop->level > 0, "prop->mipLevel > 0");
            // A square test on each axis, dropping props in cells that are visible but beyond the
            // level's reach.
            const float d = reach[prop->level];
            if (!(std::fabs(map->camera.x - prop->position.x) < d &&
                  std::fabs(map->camera.y - prop->position.y) < d))
                continue;
        }
        float dt = 0;
        // A prop seen in both passes of a frame gets its time in the first one that draws it; the
        // second passes 0 so that it doesn't advance twice.
        if (prop->lastFrame != int32_t(stamp)) {
            ++counter;
            dt = elapsed * kFrameFactor[counter % 4];
        }
        // Marks where this prop's own models start in the shared list, so that the occlusion ray
        // is tried against those alone.
        const uint32_t first = models->Count();
        if (prop->model)
            ModelUpdate(prop->model, dt, models, pass == 0 ? 0u : uint32_t(MODEL_UPDATE_NO_DETAIL));
        if (pass == 0)
            UpdateOpacity(map, prop, elapsed, reach[prop->level], models->Ptr() + first,
                          models->Count() - first);
        prop->lastFrame = int32_t(stamp);
    }
    for (ZnCluster* cluster : map->visibleClusters[pass]) {
        ZnMapUpdateClusterOpacity(map, cluster);
        if (cluster->flags & CLUSTER_FLAG_MULTITEXTURED)
            ZnMapSetClusterTexTransform(cluster);
        // A cluster faded out completely is left out of the draw list.
        if (cluster->opacity != 0)
            models->Add(cluster->model);
    }
    ZnMapSetAnimationPhase(map, elapsed, rate);
}

// Sets the starting opacity of a new prop: 0 from the reach on, 1 up to the fade start. The model
// itself isn't told, since only the field is written.
void ZnMapComputeOpacity(const ZnMap* map, ZnProp* prop) {
    float o = 1;
    if (!DistanceOpacity(map, prop, true, ZnMapVisibleDistance(prop->level, map->detail), &o))
        o = 1;
    prop->opacity = o;
}

/*
 * Works out which terrain blocks around the camera can be seen, directly and in a reflection
 * plane. Each update places a window around the camera's chunk, refills it from the chunk cache
 * when its origin moves, casts rays to the window's border when the camera or the plane has
 * changed enough, and masks the marks with the frustum into a pyramid of bit levels. All of it
 * shares one state made on first use, and smaller z is higher throughout. MapVisWindowReset has to
 * run before the first update, because it gives the cache's valid flags their first value.
 */
#include "Engine/Map/MapVisWindow.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace {

constexpr float MAP_VIS_CELL = 96.0f;
constexpr float MAP_VIS_BLOCK = 192.0f;
constexpr float MAP_VIS_INF = std::numeric_limits<float>::infinity();
constexpr float MAP_VIS_WALL = -FLT_MAX; // off-map blocks
constexpr float MAP_VIS_RISE = 50.0f;
constexpr float MAP_VIS_DEFAULT_MARGIN = 240.0f;
constexpr uint32_t MAP_VIS_SECOND_RAY_STEPS = 10;

// One chunk's blocks with margin and VisData heights already worked in. The slot is chosen by the
// chunk's coordinates modulo the cache side, so cx and cy must be compared before the blocks are
// used.
struct MapVisCacheEntry {
    MapVisBlock blocks[MAP_VIS_CHUNK_BLOCKS * MAP_VIS_CHUNK_BLOCKS];
    float smallestTop;
    bool valid;
    uint32_t cx, cy;
};

struct MapVisRect {
    int32_t x0, y0, x1, y1;
};

// The horizon of one ray: the sight line's z at the current step, its change per step,
// the steps taken, the smallest step at which a block was hidden and whether the ray
// has passed under the reflection plane.
struct MapVisHorizon {
    float line, slope;
    uint32_t steps, hiddenSteps;
    bool under;
};

// The state that outlives an update. An infinite windowTop asks for a rebuild, an infinite eyeMemo
// for a new sweep, and the impossible block bx, by makes the first update sweep. marks holds the
// last sweep without the frustum, level the same bits after masking, with type 0 for direct sight
// and type 1 for the reflection.
struct MapVisState {
    bool ready = false;
    MapVisBlock blocks[MAP_VIS_CY * MAP_VIS_ROW_STRIDE];
    MapVisCacheEntry cache[MAP_VIS_CACHE_SIDE * MAP_VIS_CACHE_SIDE];
    uint32_t marks[MAP_VIS_TYPES][MAP_VIS_CY * MAP_VIS_CX_DWORDS];
    TArray<uint32_t> level[MAP_VIS_TYPES][MAP_VIS_MIP_LEVELS];
    uint8_t halving[65536];
    GrCullRowSpan spans[MAP_VIS_CY];
    MapVisRect intersection = {};
    float windowTop = MAP_VIS_INF;
    float eyeMemo = MAP_VIS_INF;
    float margin = MAP_VIS_DEFAULT_MARGIN;
    bool useVisData = true;
    bool haveOrigin = false;
    int32_t ox = 0, oy = 0;
    uint32_t bx = 0xffffffffu, by = 0xffffffffu;
    float lastReflection = MAP_VIS_INF;
    bool haveSweep = false;
};

MapVisState* s_vis = nullptr;

uint32_t MapVisWordsPerRow(uint32_t level) {
    return ((MAP_VIS_CX >> level) + 31) >> 5;
}

MapVisState& MapVisGet() {
    if (!s_vis) {
        s_vis = new MapVisState;
        // Each pair of bits becomes one bit, set when either was: 0110 gives 11. MapVisBuildLevels
        // uses it to halve a row 16 bits at a time.
        for (uint32_t j = 0; j < 65536; ++j) {
            uint8_t v = 0;
            for (uint32_t k = 0; k < 8; ++k)
                if (j & (3u << (2 * k)))
                    v |= uint8_t(1u << k);
            s_vis->halving[j] = v;
        }
        for (uint32_t type = 0; type < MAP_VIS_TYPES; ++type) {
            for (uint32_t level = 0; level < MAP_VIS_MIP_LEVELS; ++level) {
                uint32_t rows = MAP_VIS_CY >> level;
                uint32_t cols = MAP_VIS_CX >> level;
                ASSERT_MSG((cols << level) == MAP_VIS_CX, "cols << level == MAP_CX");
                ASSERT_MSG((rows << level) == MAP_VIS_CY, "rows << level == MAP_CY");
                TArray<uint32_t>& words = s_vis->level[type][level];
                words.SetCount(rows * MapVisWordsPerRow(level));
                std::memset(words.Ptr(), 0, words.Count() * sizeof(uint32_t));
            }
        }
        s_vis->ready = true;
    }
    return *s_vis;
}

// Refills the window for the current origin. Every block starts as a wall, so the part of the
// window off the map stays one; chunks inside the intersection are then copied from the cache,
// after being built where their slot holds another chunk. windowTop ends as the smallest top of
// the copied chunks and stays infinite when there are none.
void MapVisRebuild(MapVisState& st, const MapVisSource& source) {
    const MapVisRect& in = st.intersection;
    ASSERT_MSG(!(in.x0 % MAP_VIS_CHUNK_CELLS), "!(s_intersection.x0 % MAP_CHUNK_SIZE)");
    ASSERT_MSG(!(in.y0 % MAP_VIS_CHUNK_CELLS), "!(s_intersection.y0 % MAP_CHUNK_SIZE)");
    ASSERT_MSG(!(in.x1 % MAP_VIS_CHUNK_CELLS), "!(s_intersection.x1 % MAP_CHUNK_SIZE)");
    ASSERT_MSG(!(in.y1 % MAP_VIS_CHUNK_CELLS), "!(s_intersection.y1 % MAP_CHUNK_SIZE)");
    ASSERT_MSG(!((in.x1 - in.x0) % MAP_VIS_CHUNK_CELLS),
               "!((s_intersection.x1 - s_intersection.x0) % MAP_CHUNK_SIZE)");
    ASSERT_MSG(!((in.y1 - in.y0) % MAP_VIS_CHUNK_CELLS),
               "!((s_intersection.y1 - s_intersection.y0) % MAP_CHUNK_SIZE)");
    st.windowTop = MAP_VIS_INF;
    for (uint32_t i = 0; i < MAP_VIS_CY * MAP_VIS_ROW_STRIDE; ++i)
        st.blocks[i] = {MAP_VIS_WALL, MAP_VIS_WALL};
    float z[MAP_VIS_CHUNK_VERTS * MAP_VIS_CHUNK_VERTS];
    for (int32_t cy = in.y0 / 32; cy < in.y1 / 32; ++cy) {
        for (int32_t cx = in.x0 / 32; cx < in.x1 / 32; ++cx) {
            MapVisCacheEntry& e =
                st.cache[(cy % MAP_VIS_CACHE_SIDE) * MAP_VIS_CACHE_SIDE + cx % MAP_VIS_CACHE_SIDE];
            if (!e.valid || e.cx != uint32_t(cx) || e.cy != uint32_t(cy)) {
                e.valid = true;
                e.cx = uint32_t(cx);
                e.cy = uint32_t(cy);
                e.smallestTop = MAP_VIS_INF;
                source.chunkHeights(source.context, uint32_t(cx), uint32_t(cy), z);
                // Ground below the zero plane counts as the plane.
                for (float& v : z)
                    v = v < 0 ? v : 0;
                for (uint32_t by = 0; by < MAP_VIS_CHUNK_BLOCKS; ++by) {
                    for (uint32_t bx = 0; bx < MAP_VIS_CHUNK_BLOCKS; ++bx) {
                        float lo = MAP_VIS_INF, hi = -MAP_VIS_INF;
                        for (uint32_t j = 0; j < 3; ++j) {
                            for (uint32_t i = 0; i < 3; ++i) {
                                float v = z[(2 * by + j) * MAP_VIS_CHUNK_VERTS + 2 * bx + i];
                                lo = v < lo ? v : lo;
                                hi = v > hi ? v : hi;
                            }
                        }
                        MapVisBlock& b = e.blocks[by * MAP_VIS_CHUNK_BLOCKS + bx];
                        // The top is the highest vertex raised by the margin, the floor the lowest
                        // vertex: vertices from -120 to -20 and a margin of 240 give -360 and -20.
                        // A block is seen by its top but hides others only by its floor, so doubt
                        // goes towards visible.
                        b = {lo - st.margin, hi};
                    }
                }
                if (source.visData && st.useVisData)
                    MapVisDataApplyHeights(source.visData, {uint32_t(cx), uint32_t(cy)}, e.blocks);
                // Taken after the heights are applied, since these can raise a top, and a
                // windowTop lower than a tall block would end rays before they reach it.
                for (const MapVisBlock& b : e.blocks)
                    e.smallestTop = b.top < e.smallestTop ? b.top : e.smallestTop;
            }
            int32_t wx = (cx * 32 - st.ox) / 2, wy = (cy * 32 - st.oy) / 2;
            for (uint32_t by = 0; by < MAP_VIS_CHUNK_BLOCKS; ++by)
                std::memcpy(&st.blocks[(wy + by) * MAP_VIS_ROW_STRIDE + wx],
                            &e.blocks[by * MAP_VIS_CHUNK_BLOCKS],
                            MAP_VIS_CHUNK_BLOCKS * sizeof(MapVisBlock));
            st.windowTop = e.smallestTop < st.windowTop ? e.smallestTop : st.windowTop;
        }
    }
    // The outermost ring is overwritten last, whatever terrain it holds. Its -infinity ends a ray
    // that reaches it without marking anything, because it differs from MAP_VIS_WALL.
    for (uint32_t i = 0; i < MAP_VIS_CX; ++i) {
        st.blocks[i] = {-MAP_VIS_INF, -MAP_VIS_INF};
        st.blocks[(MAP_VIS_CY - 1) * MAP_VIS_ROW_STRIDE + i] = {-MAP_VIS_INF, -MAP_VIS_INF};
        st.blocks[i * MAP_VIS_ROW_STRIDE] = {-MAP_VIS_INF, -MAP_VIS_INF};
        st.blocks[i * MAP_VIS_ROW_STRIDE + MAP_VIS_CX - 1] = {-MAP_VIS_INF, -MAP_VIS_INF};
    }
}

// What a sweep's rays share.
struct MapVisRays {
    const MapVisBlock* blocks;
    uint32_t* normal;
    uint32_t* reflect;
    float eye, stop, reflection;
};

inline int32_t MapVisClamp(int32_t v) {
    return v < 0 ? 0 : v > int32_t(MAP_VIS_CX) - 1 ? int32_t(MAP_VIS_CX) - 1 : v;
}

// Samples block (bx, by), which lies in the window; false when the ray ends there.
// Forced inline so that the horizon stays in registers.
[[gnu::always_inline]] inline bool MapVisSample(const MapVisRays& r, MapVisHorizon& h, int32_t bx,
                                               int32_t by) {
    const MapVisBlock b = r.blocks[by * MAP_VIS_ROW_STRIDE + bx];
    // The line is already above the highest top in the window and no lower than the eye, so it can
    // only climb and nothing further on can show.
    if (h.line <= r.stop)
        return false;
    // Hidden: the block's highest point lies at or below the line. The ray goes on, as a taller
    // block behind may still show.
    if (h.line <= b.top) {
        h.hiddenSteps = h.steps < h.hiddenSteps ? h.steps : h.hiddenSteps;
        return true;
    }
    const uint32_t word = by * MAP_VIS_CX_DWORDS + (bx >> 5);
    const uint32_t bit = 1u << (bx & 31);
    // The floor stands above the line, so the block lifts the horizon. With the eye at -100 and a
    // floor of -60 after 4 steps, the slope becomes 10, the next step's line is -50 and a block
    // with its top at -40 is hidden there.
    if (b.floor < h.line) {
        if (b.floor <= r.stop) {
            // A wall reached on a line still sloping down takes a reflect mark and no normal one;
            // the border ring takes neither.
            if (b.floor == MAP_VIS_WALL && h.slope > 0)
                r.reflect[word] |= bit;
            return false;
        }
        ASSERT_MSG(h.steps, "steps");
        h.line = b.floor;
        h.slope = (h.line - r.eye) / float(h.steps);
    }
    // Sticks for the rest of the ray: once a visible block's line is at or below the plane, later
    // visible blocks are marked in reflect as well.
    h.under |= h.line >= r.reflection;
    r.normal[word] |= bit;
    if (h.under)
        r.reflect[word] |= bit;
    return true;
}

// One ray from (x, y), stepping along the major axis (x when X_MAJOR) with the sample
// offsets of its direction. Returns the smallest step count at which a block was hidden.
template <bool X_MAJOR>
uint32_t MapVisCastAlong(const MapVisRays& r, int32_t x, int32_t y, int32_t sx, int32_t sy,
                         int32_t major, int32_t minor, const int32_t o[4]) {
    // The infinite slope puts the line at infinity after the first step, below all ground, so the
    // first block sampled is not hidden and can set the first real slope.
    MapVisHorizon h = {r.eye, MAP_VIS_INF, 0, 0xffffffffu, false};
    int32_t err = 0;
    // Copied: the mark stores could otherwise alias them.
    const int32_t o0 = o[0], o1 = o[1], o2 = o[2], o3 = o[3];
    // Before the last step both coordinates stay short of the target, which lies at most
    // one past the window's edge, and the samples lie in the window; the last step's
    // are limited to it.
    for (int32_t i = 0; i < major; ++i) {
        if (X_MAJOR)
            x += sx;
        else
            y += sy;
        // Spreads the minor steps over the major ones: with major 5 and minor 2, the minor axis
        // moves at steps 3 and 5. As minor never exceeds major, one move per step is enough and a
        // full ray ends on its target.
        err += minor;
        const bool minorMoved = err >= major;
        if (minorMoved) {
            err -= major;
            if (X_MAJOR)
                y += sy;
            else
                x += sx;
        }
        h.line += h.slope;
        ++h.steps;
        if (i + 1 < major) {
            if (!MapVisSample(r, h, x + o0, y + o1) ||
                (minorMoved && !MapVisSample(r, h, x + o2, y + o3)))
                break;
        } else if (!MapVisSample(r, h, MapVisClamp(x + o0), MapVisClamp(y + o1)) ||
                   (minorMoved && !MapVisSample(r, h, MapVisClamp(x + o2), MapVisClamp(y + o3)))) {
            break;
        }
    }
    return h.hiddenSteps;
}

uint32_t MapVisCast(const MapVisRays& r, int32_t sx0, int32_t sy0, int32_t tx, int32_t ty) {
    int32_t dx = tx - sx0, dy = ty - sy0;
    int32_t sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    bool xMajor = std::abs(dy) <= std::abs(dx);
    // Indexed by direction and by whether x is the major axis. The first two numbers are the x and
    // y offset of the block sampled at each step, the last two those of the block sampled in
    // addition when the minor axis moved too.
    static const int32_t offsets[4][2][4] = {
        {{0, -1, -1, 0}, {-1, 0, -1, 0}},
        {{-1, -1, -1, -1}, {0, 0, -1, -1}},
        {{-1, 0, 0, -1}, {0, -1, 0, -1}},
        {{0, 0, 0, 0}, {-1, -1, 0, 0}},
    };
    uint32_t direction;
    if (sx > 0 && sy >= 0) {
        direction = 0;
    } else if (sy > 0 && sx <= 0) {
        direction = 1;
    } else if (sx < 0 && sy <= 0) {
        direction = 2;
    } else {
        ASSERT_MSG(sy < 0, "dirSign.y < 0");
        ASSERT_MSG(sx >= 0, "dirSign.x >= 0");
        direction = 3;
    }
    const int32_t* o = offsets[direction][xMajor ? 1 : 0];
    if (xMajor)
        return MapVisCastAlong<true>(r, sx0, sy0, sx, sy, std::abs(dx), std::abs(dy), o);
    return MapVisCastAlong<false>(r, sx0, sy0, sx, sy, std::abs(dy), std::abs(dx), o);
}

// Casts a ray to each block of the window's border and collects what they see. The marks are
// cleared once and then only added to, so a block is visible as soon as one ray sees it.
void MapVisSweep(MapVisState& st, float reflection) {
    std::memset(st.marks, 0, sizeof(st.marks));
    MapVisRays rays;
    rays.blocks = st.blocks;
    rays.normal = st.marks[0];
    rays.reflect = st.marks[1];
    rays.eye = st.eyeMemo;
    rays.stop = st.windowTop - 1 < rays.eye ? st.windowTop - 1 : rays.eye;
    rays.reflection = reflection;
    const int32_t bx = int32_t(st.bx), by = int32_t(st.by);
    const int32_t last = MAP_VIS_CX - 1;
    // The border once round, from (399, by) south, west, north, east and south again.
    uint32_t total = 4 * last;
    int32_t tx = last, ty = by;
    bool previousNear = false;
    for (uint32_t n = 0; n < total; ++n) {
        // a and b pick block corners by the target's side of the camera. For a target due east a
        // is 0 and b is 1, so the first ray runs from (bx + 1, by) to (tx, ty + 1) and the second
        // from (bx, by + 1) to (tx + 1, ty).
        int32_t a = (ty < by || (ty == by && tx < bx)) ? 1 : 0;
        int32_t b = (bx < tx || (tx == bx && ty < by)) ? 1 : 0;
        uint32_t hidden = MapVisCast(rays, bx - a + 1, by - b + 1, tx + a, ty + b);
        bool occluderNear = hidden < MAP_VIS_SECOND_RAY_STEPS;
        // The second ray runs along the camera block's opposite corner, so that a thin
        // occluder close by does not hide more than it can.
        if (occluderNear || previousNear)
            MapVisCast(rays, bx + a, by + b, tx - a + 1, ty - b + 1);
        previousNear = occluderNear;
        // Next border block, clockwise on the screen (south down column 399 first).
        if (tx == last && ty < last)
            ++ty;
        else if (ty == last && tx > 0)
            --tx;
        else if (tx == 0 && ty > 0)
            --ty;
        else
            ++tx;
    }
}

// Masks both sets of marks with the frustum and halves them level by level. A coarse bit is the OR
// of the 2 x 2 bits below it, so a clear one means that whole area is hidden or out of view.
void MapVisBuildLevels(MapVisState& st) {
    for (uint32_t type = 0; type < MAP_VIS_TYPES; ++type) {
        uint32_t* dest = st.level[type][0].Ptr();
        for (uint32_t y = 0; y < MAP_VIS_CY; ++y) {
            ASSERT_MSG(uint32_t(dest - st.level[type][0].Ptr()) == y * MAP_VIS_CX_DWORDS,
                       "(unsigned)(dest - s_level[visType][0].Ptr()) == y * MAP_CX_DWORDS");
            // Spans run from south to north, window rows from north to south: row 0 takes span
            // 399.
            const GrCullRowSpan& span = st.spans[MAP_VIS_CY - 1 - y];
            int32_t lo = span.first, hi = span.last; // already relative to gx
            lo = lo < 0 ? 0 : lo;
            hi = hi > int32_t(MAP_VIS_CX) ? int32_t(MAP_VIS_ROW_STRIDE) : hi;
            const uint32_t* src = &st.marks[type][y * MAP_VIS_CX_DWORDS];
            for (uint32_t w = 0; w < MAP_VIS_CX_DWORDS; ++w) {
                int32_t b0 = int32_t(w * 32);
                uint32_t mask = 0;
                if (lo < hi) {
                    int32_t from = lo > b0 ? lo - b0 : 0;
                    int32_t to = hi < b0 + 32 ? hi - b0 : 32;
                    // For the span 40 to 70, word 1 keeps its bits 8 to 31 and word 2 its bits 0
                    // to 5. A full word is handled apart, since a shift by 32 is undefined.
                    if (from < to)
                        mask = (to == 32 ? 0xffffffffu : (1u << to) - 1) & ~((1u << from) - 1);
                }
                *dest++ = src[w] & mask;
            }
        }
        ASSERT_MSG(dest == st.level[type][0].Ptr() + st.level[type][0].Count(),
                   "dest == s_level[visType][0].Term()");
        for (uint32_t level = 1; level < MAP_VIS_MIP_LEVELS; ++level) {
            const uint32_t* source = st.level[type][level - 1].Ptr();
            uint32_t srcWords = MapVisWordsPerRow(level - 1);
            uint32_t* target = st.level[type][level].Ptr();
            uint32_t rows = MAP_VIS_CY >> level;
            for (uint32_t y = 0; y < rows; ++y) {
                const uint32_t* r0 = source + 2 * y * srcWords;
                const uint32_t* r1 = r0 + srcWords;
                uint32_t halves = 0;
                uint32_t out = 0;
                for (uint32_t w = 0; w < srcWords; ++w) {
                    uint32_t w0 = r0[w], w1 = r1[w];
                    uint32_t half = uint32_t(st.halving[w1 >> 16] | st.halving[w0 >> 16]) << 8 |
                                    st.halving[w1 & 0xffff] | st.halving[w0 & 0xffff];
                    out |= half << (16 * (halves & 1));
                    if (++halves % 2 == 0) {
                        *target++ = out;
                        out = 0;
                    }
                }
                // An odd word count leaves half a word: 13 words become 6 full ones and this
                // seventh.
                if (halves & 1)
                    *target++ = out; // the closing zero half
            }
            ASSERT_MSG(target == st.level[type][level].Ptr() + st.level[type][level].Count(),
                       "target == (word *)s_level[visType][level].Term()");
        }
    }
}

int32_t MapVisNearest(float v) {
    return int32_t(std::lround(v));
}

} // namespace

// Makes the next update rebuild and sweep from scratch. The margin goes back to its default as
// well, so a map's own margin must be set after this call.
void MapVisWindowReset() {
    MapVisState& st = MapVisGet();
    for (MapVisCacheEntry& e : st.cache)
        e.valid = false;
    st.eyeMemo = MAP_VIS_INF;
    st.windowTop = MAP_VIS_INF;
    st.margin = MAP_VIS_DEFAULT_MARGIN;
}

// Reaches only chunks built from now on, since cached tops already contain the margin they were
// built with.
void MapVisWindowSetMargin(float z) {
    MapVisGet().margin = z;
}

float MapVisWindowGetMargin() {
    return MapVisGet().margin;
}

// Cached tops have the heights worked in, so the switch shows only once the cache is dropped.
void MapVisWindowToggleData() {
    MapVisState& st = MapVisGet();
    st.useVisData = !st.useVisData;
    MapVisWindowReset();
}

// Holds until the next MapVisWindowUpdate, which writes the levels anew; the marks are left alone.
void MapVisWindowFillVisible() {
    MapVisState& st = MapVisGet();
    for (auto& type : st.level)
        for (TArray<uint32_t>& words : type)
            std::memset(words.Ptr(), 0xff, words.Count() * sizeof(uint32_t));
}

const uint32_t* MapVisWindowGetLevel(uint32_t visType, uint32_t level, const uint32_t** end) {
    ASSERT(visType < MAP_VIS_TYPES && level < MAP_VIS_MIP_LEVELS);
    TArray<uint32_t>& words = MapVisGet().level[visType][level];
    if (end)
        *end = words.Ptr() + words.Count();
    return words.Ptr();
}

const uint32_t* MapVisWindowGetMarks(uint32_t visType) {
    ASSERT(visType < MAP_VIS_TYPES);
    return MapVisGet().marks[visType];
}

const MapVisBlock* MapVisWindowGetBlocks() {
    return MapVisGet().blocks;
}

void MapVisWindowGetPlace(int32_t* ox, int32_t* oy, uint32_t* bx, uint32_t* by) {
    MapVisState& st = MapVisGet();
    *ox = st.ox;
    *oy = st.oy;
    *bx = st.bx;
    *by = st.by;
}

void MapVisWindowUpdate(const MapVisSource& source, float x, float y, float z, float reflectionZ,
                        bool* changed, bool* reflectVisible) {
    MapVisState& st = MapVisGet();
    *changed = false;
    const Rect2f& r = source.rect;
    x = x < r.x0 ? r.x0 : x > r.x1 ? r.x1 : x;
    y = y < r.y0 ? r.y0 : y > r.y1 ? r.y1 : y;
    int32_t cx = int32_t(std::floor((x - r.x0) / MAP_VIS_CELL));
    // Rows count from the north edge, so cy grows as y falls.
    int32_t cy = int32_t(std::floor((r.y1 - y) / MAP_VIS_CELL));
    // The origin moves in whole chunks of 32 cells, so it stays put while the camera moves inside
    // one chunk. Near the west or north edge it is negative.
    int32_t ox = ((cx >> 5) - int32_t(MAP_VIS_CAMERA_CHUNK)) * 32;
    int32_t oy = ((cy >> 5) - int32_t(MAP_VIS_CAMERA_CHUNK)) * 32;
    int32_t mapW = MapVisNearest((r.x1 - r.x0) / MAP_VIS_CELL);
    int32_t mapH = MapVisNearest((r.y1 - r.y0) / MAP_VIS_CELL);
    MapVisRect& in = st.intersection;
    in.x0 = ox > 0 ? ox : 0;
    in.y0 = oy > 0 ? oy : 0;
    in.x1 = mapW < ox + 800 ? mapW : ox + 800;
    in.y1 = mapH < oy + 800 ? mapH : oy + 800;
    if (in.x1 < in.x0)
        in.x1 = in.x0;
    if (in.y1 < in.y0)
        in.y1 = in.y0;
    if (!st.haveOrigin || ox != st.ox || oy != st.oy || st.windowTop == MAP_VIS_INF) {
        st.haveOrigin = true;
        st.ox = ox;
        st.oy = oy;
        *changed = true;
        MapVisRebuild(st, source);
        st.eyeMemo = MAP_VIS_INF;
    }
    int32_t bx = (cx - ox) >> 1, by = (cy - oy) >> 1;
    bx = bx < 1 ? 1 : bx > 398 ? 398 : bx;
    by = by < 1 ? 1 : by > 398 ? 398 : by;
    const int32_t lo = MAP_VIS_CAMERA_CHUNK * MAP_VIS_CHUNK_BLOCKS;
    const int32_t hi = (MAP_VIS_CAMERA_CHUNK + 1) * MAP_VIS_CHUNK_BLOCKS;
    ASSERT_MSG(bx >= lo, "cameraBlock.x >= CAMERA_CHUNK_X * BLOCKS_PER_CHUNK_X");
    ASSERT_MSG(by >= lo, "cameraBlock.y >= CAMERA_CHUNK_Y * BLOCKS_PER_CHUNK_Y");
    ASSERT_MSG(bx < hi, "cameraBlock.x < (CAMERA_CHUNK_X + 1) * BLOCKS_PER_CHUNK_X");
    ASSERT_MSG(by < hi, "cameraBlock.y < (CAMERA_CHUNK_Y + 1) * BLOCKS_PER_CHUNK_Y");
    // The sweep ran with an eye 50 above the camera, so it serves until the camera climbs past
    // that: swept at z -100, the memo is -150 and only a z below it sweeps again. Sinking within a
    // block keeps the marks of the higher eye.
    if (uint32_t(bx) != st.bx || uint32_t(by) != st.by || z < st.eyeMemo ||
        reflectionZ != st.lastReflection) {
        st.bx = uint32_t(bx);
        st.by = uint32_t(by);
        st.lastReflection = reflectionZ;
        st.eyeMemo = z - MAP_VIS_RISE;
        *changed = true;
        MapVisSweep(st, reflectionZ);
    }
    // Frustum spans of the window's rows, relative to its west edge.
    int32_t gx = MapVisNearest((r.x0 + MAP_VIS_CELL * float(ox)) / MAP_VIS_BLOCK);
    int32_t gy = MapVisNearest((r.y1 - MAP_VIS_CELL * float(oy)) / MAP_VIS_BLOCK);
    const int range[2] = {gy - int32_t(MAP_VIS_CY), gy};
    // Runs on every update, since the view can turn without anything above changing; changed does
    // not report that.
    source.frustumSpans(source.context, range, st.spans);
    for (GrCullRowSpan& span : st.spans) {
        if (span.first == span.last) {
            span = {0, 0};
            continue;
        }
        span.first -= gx;
        span.last -= gx;
    }
    MapVisBuildLevels(st);
    // A bit set on a finer level carries up to the coarsest, so these few words answer for the
    // whole window.
    const TArray<uint32_t>& top = st.level[1][MAP_VIS_MIP_LEVELS - 1];
    bool any = false;
    for (uint32_t i = 0; i < top.Count(); ++i)
        any |= top[i] != 0;
    *reflectVisible = any;
}

// Mixes some of the other channels into each and about halves the brightness: 0xffff becomes
// 0x7bef. The table of all 65536 colours is made on first use and kept.
uint16_t MapVisWindowDebugDim(uint16_t color) {
    static uint16_t* s_dim = nullptr;
    if (!s_dim) {
        s_dim = new uint16_t[65536];
        for (uint32_t c = 0; c < 65536; ++c) {
            uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
            uint32_t r2 = (g + 2 * b + 4 * r) >> 4, g2 = (r + g + b) >> 2, b2 = (g + 2 * r + 4 * b) >> 4;
            s_dim[c] = uint16_t(r2 << 11 | g2 << 5 | b2);
        }
    }
    return s_dim[color];
}

// Draws the ground at one pixel per block from the window's northwest corner, then dims what is
// hidden. It uses the origin, plane and levels of the last update, and the image must hold
// MAP_VIS_DEBUG_CX x MAP_VIS_DEBUG_CY pixels.
void MapVisWindowDebugImage(const MapVisDebugSource& source, uint16_t* image) {
    MapVisState& st = MapVisGet();
    std::memset(image, 0, MAP_VIS_DEBUG_CX * MAP_VIS_DEBUG_CY * sizeof(uint16_t));
    const MapVisRect& in = st.intersection;
    // Vertices within 512 cells of the window origin, two to a pixel; the later (odd)
    // vertex of a pair is the one that stays.
    int32_t i0 = in.x0 - st.ox, j0 = in.y0 - st.oy;
    int32_t i1 = in.x1 - st.ox < 512 ? in.x1 - st.ox : 512;
    int32_t j1 = in.y1 - st.oy < 512 ? in.y1 - st.oy : 512;
    for (int32_t j = j0 < 0 ? 0 : j0; j < j1; ++j) {
        for (int32_t i = i0 < 0 ? 0 : i0; i < i1; ++i) {
            uint32_t x = uint32_t(st.ox + i), y = uint32_t(st.oy + j);
            uint32_t xImage = uint32_t(i) >> 1, yImage = uint32_t(j) >> 1;
            ASSERT_MSG(xImage < MAP_VIS_DEBUG_CX, "xImage < DEBUG_CX");
            ASSERT_MSG(yImage < MAP_VIS_DEBUG_CY, "yImage < DEBUG_CY");
            float z = source.vertexZ(source.context, x, y);
            image[yImage * MAP_VIS_DEBUG_CX + xImage] =
                z >= st.lastReflection ? MAP_VIS_DEBUG_WATER : source.tileColor(source.context, x, y);
        }
    }
    // A pixel is dimmed once when its own block is hidden and again when the coarsest block round
    // it is, so areas hidden as a whole come out darkest.
    for (uint32_t level : {0u, MAP_VIS_MIP_LEVELS - 1}) {
        const uint32_t levelMask = (1u << level) - 1;
        ASSERT_MSG(!(MAP_VIS_DEBUG_CY & levelMask), "!(DEBUG_CY & levelMask)");
        const uint32_t* words = st.level[0][level].Ptr();
        const uint32_t per = MapVisWordsPerRow(level);
        const uint32_t side = MAP_VIS_CX >> level;
        for (uint32_t py = 0; py < MAP_VIS_DEBUG_CY; ++py) {
            const uint32_t* row = words + (py >> level) * per;
            for (uint32_t run = 0; run < MAP_VIS_DEBUG_CX >> level && run < side; ++run) {
                if ((row[run >> 5] >> (run & 31)) & 1)
                    continue;
                uint16_t* p = image + py * MAP_VIS_DEBUG_CX + (run << level);
                for (uint32_t k = 0; k < (1u << level); ++k)
                    p[k] = MapVisWindowDebugDim(p[k]);
            }
        }
    }
}

// Draws twelve edges for each on-map block in the 32 x 32 around the camera's, up to 12288 lines,
// coloured by whether the last sweep marked it. The frustum plays no part, as this reads marks and
// not level.
void MapVisWindowDebugLines(const Rect2f& rect, TArray<MapVisDebugLine>* lines) {
    MapVisState& st = MapVisGet();
    lines->Clear();
    const int32_t bx = int32_t(st.bx), by = int32_t(st.by);
    const float west = rect.x0 + MAP_VIS_CELL * float(st.ox);
    const float north = rect.y1 - MAP_VIS_CELL * float(st.oy);
    for (int32_t y = by - 16; y < by + 16; ++y) {
        for (int32_t x = bx - 16; x < bx + 16; ++x) {
            if (x < 0 || y < 0 || x >= int32_t(MAP_VIS_CX) || y >= int32_t(MAP_VIS_CY))
                continue;
            const MapVisBlock& b = st.blocks[y * MAP_VIS_ROW_STRIDE + x];
            // Walls off the map have no box to show.
            if (b.floor == MAP_VIS_WALL || b.floor == -MAP_VIS_INF)
                continue;
            uint32_t color = 0xffff0000u;
            if (x == bx && y == by)
                color = 0xff0000ffu;
            else if ((st.marks[0][y * MAP_VIS_CX_DWORDS + (x >> 5)] >> (x & 31)) & 1)
                color = 0xff00ff00u;
            const float x0 = west + MAP_VIS_BLOCK * float(x), x1 = x0 + MAP_VIS_BLOCK;
            const float y1 = north - MAP_VIS_BLOCK * float(y), y0 = y1 - MAP_VIS_BLOCK;
            const Coord3f c[8] = {{x0, y0, b.top},   {x1, y0, b.top},   {x1, y1, b.top},
                                  {x0, y1, b.top},   {x0, y0, b.floor}, {x1, y0, b.floor},
                                  {x1, y1, b.floor}, {x0, y1, b.floor}};
            for (uint32_t k = 0; k < 4; ++k) {
                lines->Add({c[k], c[(k + 1) % 4], color});
                lines->Add({c[4 + k], c[4 + (k + 1) % 4], color});
                lines->Add({c[k], c[4 + k], color});
            }
        }
    }
}

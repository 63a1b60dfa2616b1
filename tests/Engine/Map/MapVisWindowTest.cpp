#include "Engine/Map/MapVisWindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

// A scene: the map rectangle, the ground height (up positive) at a vertex, and the
// frustum spans (all columns unless set).
struct VisScene {
    Rect2f rect = {0, 0, 96.0f * 1600, 96.0f * 1600};
    std::function<float(uint32_t, uint32_t)> height = [](uint32_t, uint32_t) { return 0.0f; };
    std::function<GrCullRowSpan(int)> span;
    uint32_t chunkReads = 0;
    MapVisSource Source() {
        return {rect, nullptr, this, &VisScene::Heights, &VisScene::Spans};
    }
    static void Heights(void* context, uint32_t cx, uint32_t cy, float* z) {
        VisScene* scene = static_cast<VisScene*>(context);
        ++scene->chunkReads;
        for (uint32_t j = 0; j < MAP_VIS_CHUNK_VERTS; ++j)
            for (uint32_t i = 0; i < MAP_VIS_CHUNK_VERTS; ++i)
                z[j * MAP_VIS_CHUNK_VERTS + i] = -scene->height(cx * 32 + i, cy * 32 + j);
    }
    static void Spans(void* context, const int range[2], GrCullRowSpan* spans) {
        VisScene* scene = static_cast<VisScene*>(context);
        for (int row = range[0]; row < range[1]; ++row)
            spans[row - range[0]] = scene->span ? scene->span(row) : GrCullRowSpan{-100000, 100000};
    }
};

bool Bit(const uint32_t* words, uint32_t wordsPerRow, uint32_t x, uint32_t y) {
    return (words[y * wordsPerRow + (x >> 5)] >> (x & 31)) & 1;
}

class MapVisWindowTest : public testing::Test {
protected:
    void SetUp() override { MapVisWindowReset(); }
    // Camera over cell (cx, cy) of the scene's map, at height h.
    bool Update(VisScene& scene, float cellX, float cellY, float h, float reflection = 1e9f,
                bool* reflectVisible = nullptr) {
        bool changed = false, reflect = false;
        MapVisSource source = scene.Source();
        MapVisWindowUpdate(source, scene.rect.x0 + 96 * cellX, scene.rect.y1 - 96 * cellY, -h,
                           reflection, &changed, &reflect);
        if (reflectVisible)
            *reflectVisible = reflect;
        return changed;
    }
    // Whether window block (x, y) lies on the map.
    bool OnMap(const VisScene& scene, uint32_t x, uint32_t y) {
        int32_t ox, oy;
        uint32_t bx, by;
        MapVisWindowGetPlace(&ox, &oy, &bx, &by);
        int64_t cx = ox + 2 * int64_t(x), cy = oy + 2 * int64_t(y);
        int64_t w = std::lround((scene.rect.x1 - scene.rect.x0) / 96);
        int64_t h = std::lround((scene.rect.y1 - scene.rect.y0) / 96);
        return cx >= 0 && cy >= 0 && cx < w && cy < h;
    }
};

TEST_F(MapVisWindowTest, FlatGroundIsVisibleEverywhereInTheFrustum) {
    VisScene scene;
    EXPECT_TRUE(Update(scene, 800.5f, 790.5f, 300));
    int32_t ox, oy;
    uint32_t bx, by;
    MapVisWindowGetPlace(&ox, &oy, &bx, &by);
    EXPECT_EQ(ox, (800 / 32 - 12) * 32);
    EXPECT_EQ(oy, (790 / 32 - 12) * 32);
    EXPECT_EQ(bx, 192u);
    EXPECT_EQ(by, (790u - 384) / 2);
    const uint32_t* marks = MapVisWindowGetMarks(0);
    uint32_t hidden = 0;
    for (uint32_t y = 1; y < 399; ++y)
        for (uint32_t x = 1; x < 399; ++x)
            hidden += !Bit(marks, MAP_VIS_CX_DWORDS, x, y);
    EXPECT_EQ(hidden, 0u);
    for (uint32_t level = 0; level < MAP_VIS_MIP_LEVELS; ++level) {
        const uint32_t* end;
        const uint32_t* words = MapVisWindowGetLevel(0, level, &end);
        uint32_t per = ((400u >> level) + 31) >> 5;
        ASSERT_EQ(uint32_t(end - words), (400u >> level) * per);
        uint32_t side = 400 >> level;
        uint32_t missing = 0;
        for (uint32_t y = 1; y + 1 < side; ++y)
            for (uint32_t x = 1; x + 1 < side; ++x)
                missing += !Bit(words, per, x, y);
        EXPECT_EQ(missing, 0u) << level;
    }
    const uint32_t* end;
    const uint32_t* top = MapVisWindowGetLevel(0, 4, &end);
    EXPECT_EQ(top[0], 0x1ffffffu); // 25 blocks, none beyond
}

// Each level bit is the OR of the 2 x 2 bits below it, rows of 13/7/4/2/1 words.
TEST_F(MapVisWindowTest, LevelsHalveAndFollowTheFrustum) {
    VisScene scene;
    // Hills, and a frustum that keeps a wedge of columns.
    scene.height = [](uint32_t x, uint32_t y) {
        return 600.0f * (1 + std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.043f));
    };
    int32_t gx = 0;
    scene.span = [&](int row) { return GrCullRowSpan{gx + 30 + (row & 63), gx + 250 + row % 97}; };
    int32_t ox, oy;
    uint32_t bx, by;
    Update(scene, 812, 805, 900);
    MapVisWindowGetPlace(&ox, &oy, &bx, &by);
    gx = ox / 2; // the window's west edge in blocks (map x0 is 0)
    MapVisWindowReset();
    Update(scene, 812, 805, 900);
    int32_t gy = int32_t(1600 - oy) / 2;
    const uint32_t* marks = MapVisWindowGetMarks(0);
    const uint32_t* level0 = MapVisWindowGetLevel(0, 0, nullptr);
    uint32_t kept = 0;
    for (uint32_t y = 0; y < 400; ++y) {
        int row = gy - 1 - int(y);
        GrCullRowSpan span = scene.span(row);
        for (uint32_t x = 0; x < 416; ++x) {
            bool inSpan = int(x) >= span.first - gx && int(x) < span.last - gx;
            bool expected = x < 400 && inSpan && Bit(marks, 13, x, y);
            ASSERT_EQ(Bit(level0, 13, x, y), expected) << x << "," << y;
            kept += expected;
        }
    }
    EXPECT_GT(kept, 1000u);
    for (uint32_t type = 0; type < 2; ++type) {
        for (uint32_t level = 1; level < MAP_VIS_MIP_LEVELS; ++level) {
            const uint32_t* lo = MapVisWindowGetLevel(type, level - 1, nullptr);
            const uint32_t* hi = MapVisWindowGetLevel(type, level, nullptr);
            uint32_t perLo = ((400u >> (level - 1)) + 31) >> 5, perHi = ((400u >> level) + 31) >> 5;
            for (uint32_t y = 0; y < (400u >> level); ++y)
                for (uint32_t x = 0; x < perHi * 32; ++x) {
                    bool any = x < perLo * 16 &&
                               (Bit(lo, perLo, 2 * x, 2 * y) || Bit(lo, perLo, 2 * x + 1, 2 * y) ||
                                Bit(lo, perLo, 2 * x, 2 * y + 1) ||
                                Bit(lo, perLo, 2 * x + 1, 2 * y + 1));
                    ASSERT_EQ(Bit(hi, perHi, x, y), any) << type << " " << level << " " << x;
                }
        }
    }
}

// Brute-force check on hills: a block whose top the straight sight line clears by a
// wide margin over every block in between is visible; one behind ground that rises
// well above that line is hidden.
TEST_F(MapVisWindowTest, SweepAgreesWithARayMarch) {
    VisScene scene;
    scene.height = [](uint32_t x, uint32_t y) {
        return 900.0f * (1 + std::sin(float(x) * 0.07f) * std::cos(float(y) * 0.061f));
    };
    Update(scene, 812.5f, 805.5f, 2300);
    const MapVisBlock* blocks = MapVisWindowGetBlocks();
    const uint32_t* marks = MapVisWindowGetMarks(0);
    int32_t ox, oy;
    uint32_t bx, by;
    MapVisWindowGetPlace(&ox, &oy, &bx, &by);
    // The eye: over the camera's cell, 50 units above it.
    float ex = (812.5f - float(ox)) / 2, ey = (805.5f - float(oy)) / 2, ez = -2300 - 50;
    const float slack = 400;
    uint32_t checkedVisible = 0, checkedHidden = 0;
    for (uint32_t ty = 150; ty < 250; ++ty) {
        for (uint32_t tx = 150; tx < 250; ++tx) {
            if (std::abs(float(tx) + 0.5f - ex) + std::abs(float(ty) + 0.5f - ey) < 6)
                continue;
            const MapVisBlock& target = blocks[ty * 416 + tx];
            float tz = target.top;
            float clear = std::numeric_limits<float>::infinity(); // floor - line, smallest
            const int n = 400;
            for (int i = 1; i < n; ++i) {
                float t = float(i) / n;
                float px = ex + (float(tx) + 0.5f - ex) * t, py = ey + (float(ty) + 0.5f - ey) * t;
                int32_t cx = int32_t(std::floor(px)), cy = int32_t(std::floor(py));
                if ((cx == int32_t(tx) && cy == int32_t(ty)) ||
                    (std::abs(cx - int32_t(bx)) <= 1 && std::abs(cy - int32_t(by)) <= 1))
                    continue;
                float line = ez + (tz - ez) * t;
                float floor = blocks[cy * 416 + cx].floor;
                clear = std::min(clear, floor - line);
            }
            bool visible = Bit(marks, 13, tx, ty);
            if (clear > slack) {
                EXPECT_TRUE(visible) << tx << "," << ty;
                ++checkedVisible;
            } else if (clear < -slack) {
                EXPECT_FALSE(visible) << tx << "," << ty;
                ++checkedHidden;
            }
        }
    }
    EXPECT_GT(checkedVisible, 100u);
    EXPECT_GT(checkedHidden, 100u);
}

TEST_F(MapVisWindowTest, SweepRerunsOnlyForABlockReflectionOrRise) {
    VisScene scene;
    EXPECT_TRUE(Update(scene, 800.5f, 800.5f, 300));
    EXPECT_FALSE(Update(scene, 800.5f, 800.5f, 300));
    EXPECT_FALSE(Update(scene, 801.4f, 801.4f, 300)); // same block
    EXPECT_FALSE(Update(scene, 800.5f, 800.5f, 350)); // rose by 50
    EXPECT_TRUE(Update(scene, 800.5f, 800.5f, 350.5f));
    EXPECT_FALSE(Update(scene, 800.5f, 800.5f, 200)); // lower: no sweep
    EXPECT_TRUE(Update(scene, 802.5f, 800.5f, 200));  // next block
    EXPECT_TRUE(Update(scene, 802.5f, 800.5f, 200, -5)); // new reflection plane
    // A new window rebuilds only the chunks it has not seen.
    uint32_t reads = scene.chunkReads;
    EXPECT_TRUE(Update(scene, 832.5f, 800.5f, 200, -5));
    EXPECT_EQ(scene.chunkReads - reads, 25u);
    MapVisWindowReset();
    EXPECT_TRUE(Update(scene, 832.5f, 800.5f, 200, -5));
    EXPECT_EQ(scene.chunkReads - reads, 25u + 625u);
}

TEST_F(MapVisWindowTest, ReflectionPlane) {
    VisScene scene;
    scene.height = [](uint32_t x, uint32_t y) { return 200.0f + float((x * 7 + y * 3) % 50); };
    bool reflect = true;
    // Below all terrain (larger z than every floor): no reflect marks.
    Update(scene, 800.5f, 800.5f, 600, 10, &reflect);
    EXPECT_FALSE(reflect);
    const uint32_t* normal = MapVisWindowGetMarks(0);
    const uint32_t* mirrored = MapVisWindowGetMarks(1);
    for (uint32_t i = 0; i < 400 * 13; ++i)
        ASSERT_EQ(mirrored[i], 0u) << i;
    // Above all terrain: every visible block is also a reflect mark.
    Update(scene, 800.5f, 800.5f, 600, -1000, &reflect);
    EXPECT_TRUE(reflect);
    uint32_t visible = 0;
    for (uint32_t i = 0; i < 400 * 13; ++i) {
        ASSERT_EQ(mirrored[i] & normal[i], normal[i]) << i;
        visible += normal[i] != 0;
    }
    EXPECT_GT(visible, 4000u);
    // Flat ground on the plane: a sight line at the plane's z is under it; one unit
    // above the ground it is not.
    VisScene flat;
    MapVisWindowReset(); // another map
    Update(flat, 800.5f, 800.5f, 600, 0, &reflect);
    EXPECT_TRUE(reflect);
    for (uint32_t i = 0; i < 400 * 13; ++i)
        ASSERT_EQ(mirrored[i], normal[i]) << i;
    Update(flat, 800.5f, 800.5f, 600, 1, &reflect);
    EXPECT_FALSE(reflect);
}

// A map narrower than the window: blocks beyond its edge are walls, never seen; on
// flat ground the rays reach them looking down and mark the first in the reflection.
TEST_F(MapVisWindowTest, OffMapBlocksAreNeverSeen) {
    VisScene scene;
    scene.rect = {-3072, -3072, 3072, 3072}; // 2 x 2 chunks
    Update(scene, 60.5f, 40.5f, 300, 1e9f);
    const uint32_t* normal = MapVisWindowGetMarks(0);
    const uint32_t* mirrored = MapVisWindowGetMarks(1);
    uint32_t onMapSeen = 0, reflectedEdge = 0;
    for (uint32_t y = 0; y < 400; ++y)
        for (uint32_t x = 0; x < 400; ++x) {
            bool on = OnMap(scene, x, y);
            if (!on) {
                ASSERT_FALSE(Bit(normal, 13, x, y)) << x << "," << y;
                reflectedEdge += Bit(mirrored, 13, x, y);
            } else {
                onMapSeen += Bit(normal, 13, x, y);
                ASSERT_FALSE(Bit(mirrored, 13, x, y)); // the plane lies below the ground
            }
        }
    EXPECT_EQ(onMapSeen, 32u * 32);
    EXPECT_GT(reflectedEdge, 0u);
    // The blocks just outside the map's east edge are reflected; far ones never.
    int32_t ox, oy;
    uint32_t bx, by;
    MapVisWindowGetPlace(&ox, &oy, &bx, &by);
    uint32_t east = uint32_t(64 - ox) / 2;
    EXPECT_TRUE(Bit(mirrored, 13, east, by));
    EXPECT_FALSE(Bit(mirrored, 13, east + 5, by));
}

TEST_F(MapVisWindowTest, CameraOffTheMapIsClampedIn) {
    VisScene scene;
    scene.rect = {-3072, -3072, 3072, 3072};
    bool changed, reflect;
    MapVisWindowUpdate(scene.Source(), -90000, 90000, -300, 1e9f, &changed, &reflect);
    int32_t ox, oy;
    uint32_t bx, by;
    MapVisWindowGetPlace(&ox, &oy, &bx, &by);
    EXPECT_EQ(ox, -12 * 32);
    EXPECT_EQ(oy, -12 * 32);
    EXPECT_EQ(bx, 192u);
    EXPECT_EQ(by, 192u);
}

TEST_F(MapVisWindowTest, FillResetAndMargin) {
    MapVisWindowSetMargin(12);
    EXPECT_EQ(MapVisWindowGetMargin(), 12.0f);
    MapVisWindowFillVisible();
    for (uint32_t type = 0; type < 2; ++type)
        for (uint32_t level = 0; level < MAP_VIS_MIP_LEVELS; ++level) {
            const uint32_t* end;
            for (const uint32_t* w = MapVisWindowGetLevel(type, level, &end); w < end; ++w)
                ASSERT_EQ(*w, 0xffffffffu);
        }
    MapVisWindowReset();
    EXPECT_EQ(MapVisWindowGetMargin(), 240.0f);
    // The margin lowers block tops below the lowest vertex.
    VisScene scene;
    Update(scene, 800.5f, 800.5f, 300);
    EXPECT_EQ(MapVisWindowGetBlocks()[200 * 416 + 200].top, -240.0f);
    EXPECT_EQ(MapVisWindowGetBlocks()[200 * 416 + 200].floor, 0.0f);
    EXPECT_EQ(MapVisWindowGetBlocks()[0].floor, -std::numeric_limits<float>::infinity());
    // Ground below the zero plane counts as the plane.
    MapVisWindowReset();
    VisScene low;
    low.height = [](uint32_t, uint32_t) { return -500.0f; };
    Update(low, 800.5f, 800.5f, 300);
    EXPECT_EQ(MapVisWindowGetBlocks()[200 * 416 + 200].top, -240.0f);
    EXPECT_EQ(MapVisWindowGetBlocks()[200 * 416 + 200].floor, 0.0f);
}

// The sweep written out plainly, one sample at a time, over the window's block table:
// the window's marks must match it bit for bit.
struct PlainSweep {
    const MapVisBlock* blocks;
    float eye, stop, reflection;
    std::vector<uint32_t> marks[2];
    uint32_t hidden = 0;
    uint32_t ties = 0; // samples whose top lay exactly on the sight line
    float line = 0, slope = 0;
    uint32_t steps = 0;
    bool under = false, ended = false;

    void Mark(int t, int x, int y) { marks[t][y * 13 + (x >> 5)] |= 1u << (x & 31); }
    void Sample(int x, int y) {
        x = std::clamp(x, 0, 399);
        y = std::clamp(y, 0, 399);
        const MapVisBlock& b = blocks[y * 416 + x];
        if (line <= stop) {
            ended = true;
            return;
        }
        ties += line == b.top;
        if (line <= b.top) {
            hidden = std::min(hidden, steps);
            return;
        }
        if (b.floor < line) {
            float old = slope;
            line = b.floor;
            if (line <= stop) {
                if (b.floor == -FLT_MAX && old > 0)
                    Mark(1, x, y);
                ended = true;
                return;
            }
            slope = (line - eye) / float(steps);
        }
        if (line >= reflection)
            under = true;
        Mark(0, x, y);
        if (under)
            Mark(1, x, y);
    }
    uint32_t Ray(int sx0, int sy0, int tx, int ty) {
        hidden = 0xffffffffu;
        line = eye;
        slope = std::numeric_limits<float>::infinity();
        steps = 0;
        under = ended = false;
        int dx = tx - sx0, dy = ty - sy0;
        int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
        bool xMajor = std::abs(dy) <= std::abs(dx);
        static const int table[4][2][4] = {{{0, -1, -1, 0}, {-1, 0, -1, 0}},
                                           {{-1, -1, -1, -1}, {0, 0, -1, -1}},
                                           {{-1, 0, 0, -1}, {0, -1, 0, -1}},
                                           {{0, 0, 0, 0}, {-1, -1, 0, 0}}};
        int d = sx > 0 && sy >= 0 ? 0 : sy > 0 && sx <= 0 ? 1 : sx < 0 && sy <= 0 ? 2 : 3;
        const int* o = table[d][xMajor];
        int major = xMajor ? std::abs(dx) : std::abs(dy), minor = xMajor ? std::abs(dy) : std::abs(dx);
        int x = sx0, y = sy0, err = 0;
        for (int i = 0; i < major && !ended; ++i) {
            (xMajor ? x : y) += xMajor ? sx : sy;
            err += minor;
            bool moved = err >= major;
            if (moved) {
                err -= major;
                (xMajor ? y : x) += xMajor ? sy : sx;
            }
            line += slope;
            ++steps;
            Sample(x + o[0], y + o[1]);
            if (moved && !ended)
                Sample(x + o[2], y + o[3]);
        }
        return hidden;
    }
    void Run(int bx, int by) {
        for (auto& m : marks)
            m.assign(400 * 13, 0);
        int tx = 399, ty = by;
        bool previous = false;
        for (int n = 0; n < 4 * 399; ++n) {
            int a = (ty < by || (ty == by && tx < bx)) ? 1 : 0;
            int b = (bx < tx || (tx == bx && ty < by)) ? 1 : 0;
            bool nearNow = Ray(bx - a + 1, by - b + 1, tx + a, ty + b) < 10;
            if (nearNow || previous)
                Ray(bx + a, by + b, tx - a + 1, ty - b + 1);
            previous = nearNow;
            if (tx == 399 && ty < 399)
                ++ty;
            else if (ty == 399 && tx > 0)
                --tx;
            else if (tx == 0 && ty > 0)
                --ty;
            else
                ++tx;
        }
    }
};

TEST_F(MapVisWindowTest, SweepMatchesThePlainRays) {
    struct Case {
        const char* name;
        Rect2f rect;
        std::function<float(uint32_t, uint32_t)> height;
        float cellX, cellY, h, reflection;
    } cases[] = {
        // Hills above the camera: the stop is the window's top, many blocks hidden.
        {"hills", {0, 0, 96.0f * 1600, 96.0f * 1600},
         [](uint32_t x, uint32_t y) {
             return 900.0f * (1 + std::sin(float(x) * 0.07f) * std::cos(float(y) * 0.061f));
         },
         812.5f, 805.5f, 1200, -700},
        // Whole heights in steps of 64 and an eye at a power of two: sight lines meet
        // block tops exactly.
        {"terraces", {0, 0, 96.0f * 1600, 96.0f * 1600},
         [](uint32_t x, uint32_t y) { return 64.0f * float(((x / 9) * 5 + (y / 7) * 3) % 6); },
         800.5f, 801.5f, 206, -100},
        // A map narrower than the window, flat with a wall.
        {"small map", {-3072, -3072, 3072, 3072},
         [](uint32_t x, uint32_t y) { return x == 40 && y > 10 ? 500.0f : 0.0f; }, 20.5f, 30.5f,
         300, 5},
    };
    for (const Case& c : cases) {
        MapVisWindowReset();
        MapVisWindowSetMargin(c.name[0] == 't' ? 0.0f : 240.0f);
        VisScene scene;
        scene.rect = c.rect;
        scene.height = c.height;
        Update(scene, c.cellX, c.cellY, c.h, c.reflection);
        int32_t ox, oy;
        uint32_t bx, by;
        MapVisWindowGetPlace(&ox, &oy, &bx, &by);
        // The window's top: the highest vertex of its on-map chunks, less the margin.
        int64_t w = std::lround((c.rect.x1 - c.rect.x0) / 96), hgt = std::lround((c.rect.y1 - c.rect.y0) / 96);
        float lowest = 0;
        for (int64_t y = std::max<int64_t>(oy, 0); y <= std::min<int64_t>(hgt, oy + 800); ++y)
            for (int64_t x = std::max<int64_t>(ox, 0); x <= std::min<int64_t>(w, ox + 800); ++x)
                lowest = std::min(lowest, -c.height(uint32_t(x), uint32_t(y)));
        PlainSweep plain;
        plain.blocks = MapVisWindowGetBlocks();
        plain.eye = -c.h - 50;
        plain.stop = std::min(lowest - MapVisWindowGetMargin() - 1, plain.eye);
        plain.reflection = c.reflection;
        plain.Run(int(bx), int(by));
        uint32_t seen = 0, hiddenCount = 0;
        for (uint32_t t = 0; t < 2; ++t) {
            const uint32_t* marks = MapVisWindowGetMarks(t);
            for (uint32_t i = 0; i < 400 * 13; ++i) {
                ASSERT_EQ(marks[i], plain.marks[t][i]) << c.name << " type " << t << " word " << i;
                if (t == 0) {
                    seen += __builtin_popcount(marks[i]);
                    hiddenCount += 32 - __builtin_popcount(marks[i]);
                }
            }
        }
        if (c.name[0] == 't') {
            EXPECT_GT(plain.ties, 100u); // a top on the sight line is hidden
        }
        EXPECT_GT(seen, 1000u) << c.name;
        EXPECT_GT(hiddenCount, 5200u + 1000u) << c.name;
    }
    MapVisWindowReset();
}

TEST(MapVisDebugTest, DimTable) {
    const struct {
        uint16_t in, out;
    } cases[] = {{0x0000, 0x0000}, {0xffff, 0x7bef}, {0xf800, 0x38e3}, {0x3391, 0x2986}, {0x001f, 0x18e7}};
    for (const auto& c : cases)
        EXPECT_EQ(MapVisWindowDebugDim(c.in), c.out) << std::hex << c.in;
}

// The picture: pixel (px, py) shows map vertex (ox + 2px + 1, oy + 2py + 1), water
// where the ground lies at or below the reflection plane, black off the map; dimmed
// once where level 0 of the seen marks is clear and again where level 4 is.
TEST_F(MapVisWindowTest, DebugImage) {
    VisScene scene;
    // Ground above the plane, on it (water too), and hills; the view leaves out the
    // window's columns before 220.
    scene.height = [](uint32_t x, uint32_t y) {
        return x < 40 ? 50.0f : x < 60 ? 10.0f : 900.0f * float((x / 13 + y / 11) % 2);
    };
    scene.span = [](int) { return GrCullRowSpan{-192 + 220, 100000}; };
    Update(scene, 10.5f, 60.5f, 400, -10);
    int32_t ox, oy;
    uint32_t bx, by;
    MapVisWindowGetPlace(&ox, &oy, &bx, &by);
    ASSERT_EQ(ox, -384);
    MapVisDebugSource source = {
        &scene, [](void* context, uint32_t x, uint32_t y) { return -static_cast<VisScene*>(context)->height(x, y); },
        [](void*, uint32_t x, uint32_t y) { return uint16_t(x * 3 + y * 5); }};
    std::vector<uint16_t> image(256 * 256, 0xdead);
    MapVisWindowDebugImage(source, image.data());
    const uint32_t* level0 = MapVisWindowGetLevel(0, 0, nullptr);
    const uint32_t* level4 = MapVisWindowGetLevel(0, 4, nullptr);
    uint32_t water = 0, dimmed = 0, black = 0, twice = 0;
    for (uint32_t py = 0; py < 256; ++py) {
        for (uint32_t px = 0; px < 256; ++px) {
            int32_t x = ox + int32_t(2 * px + 1), y = oy + int32_t(2 * py + 1);
            uint16_t want = 0;
            if (x >= 0 && y >= 0) {
                float z = -scene.height(uint32_t(x), uint32_t(y));
                want = z >= -10 ? 0x3391 : uint16_t(x * 3 + y * 5);
                water += want == 0x3391;
            }
            black += want == 0;
            if (!Bit(level0, 13, px, py)) {
                want = MapVisWindowDebugDim(want);
                ++dimmed;
            }
            if (!Bit(level4, 1, px >> 4, py >> 4)) {
                want = MapVisWindowDebugDim(want);
                ++twice;
            }
            ASSERT_EQ(image[py * 256 + px], want) << px << "," << py;
        }
    }
    EXPECT_GT(water, 1000u);
    EXPECT_GT(dimmed, 1000u);
    EXPECT_GT(twice, 1000u);
    EXPECT_EQ(black, 256u * 256 - 64 * 80); // map vertices from column 384, row 352 of the window
}

// Box lines round the camera block: twelve edges per block on the map, blue for the
// camera's, green where seen, red where not; none for blocks off the map.
TEST_F(MapVisWindowTest, DebugLines) {
    VisScene scene;
    scene.height = [](uint32_t x, uint32_t y) { return float((x * 37 + y * 11) % 400); };
    Update(scene, 10.5f, 60.5f, 100);
    int32_t ox, oy;
    uint32_t bx, by;
    MapVisWindowGetPlace(&ox, &oy, &bx, &by);
    ASSERT_EQ(bx, 197u);
    TArray<MapVisDebugLine> lines;
    MapVisWindowDebugLines(scene.rect, &lines);
    // Columns 181..212 of which 192.. lie on the map; every row does.
    ASSERT_EQ(lines.Count(), 12u * 21 * 32);
    const MapVisBlock* blocks = MapVisWindowGetBlocks();
    const uint32_t* marks = MapVisWindowGetMarks(0);
    uint32_t n = 0, colours[3] = {};
    for (uint32_t y = by - 16; y < by + 16; ++y) {
        for (uint32_t x = 192; x < bx + 16; ++x, n += 12) {
            const MapVisDebugLine& first = lines[n];
            float x0 = 96.0f * float(ox) + 192.0f * float(x);
            float y1 = scene.rect.y1 - 96.0f * float(oy) - 192.0f * float(y);
            EXPECT_EQ(first.from.x, x0);
            EXPECT_EQ(first.from.y, y1 - 192);
            EXPECT_EQ(first.from.z, blocks[y * 416 + x].top);
            uint32_t want = x == bx && y == by ? 0xff0000ffu
                            : Bit(marks, 13, x, y) ? 0xff00ff00u
                                                   : 0xffff0000u;
            colours[want == 0xff0000ffu ? 0 : want == 0xff00ff00u ? 1 : 2]++;
            for (uint32_t k = 0; k < 12; ++k) {
                ASSERT_EQ(lines[n + k].color, want);
                float z0 = lines[n + k].from.z, z1 = lines[n + k].to.z;
                EXPECT_TRUE(z0 == blocks[y * 416 + x].top || z0 == blocks[y * 416 + x].floor);
                EXPECT_TRUE(z1 == blocks[y * 416 + x].top || z1 == blocks[y * 416 + x].floor);
            }
        }
    }
    EXPECT_EQ(colours[0], 1u);
    EXPECT_GT(colours[1], 50u);
    EXPECT_GT(colours[2], 50u);
}

} // namespace

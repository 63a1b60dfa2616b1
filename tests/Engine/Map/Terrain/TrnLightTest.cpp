/*
 * Checks the terrain's sunlight bytes at three levels: one cell's value, a whole grid in chunk
 * order, and a rectangle of a live terrain. The one-cell value is first held against a
 * double-precision calculation with a tolerance of one step. After that it is the reference
 * itself: the grid tests work out each cell with it from row-major heights, map the position to
 * chunk order and demand equal bytes. A fixed hash pins the bytes of one generated grid, and the
 * last tests cover shared edges, an empty rectangle and the conditions that stop the program.
 */
#include "Engine/Map/Terrain/TrnLight.h"

#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "mapgen/MapGenTerrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using ::testing::HasSubstr;

constexpr float TRN_TEST_SUN = 0.6981317f; // 40 degrees

// Narrowed to float before use. The grid tests compare bytes for equality, so a different rounding
// of the sine or cosine here could change an expected value.
float Cos(float a) {
    return float(MathCos(a));
}
float Sin(float a) {
    return float(MathSin(a));
}

// The value with exact roots, in double precision.
int ExactLight(double h, double up, double left, double right, double down, double angle) {
    struct V {
        double x, y, z;
    };
    // Samples lie 96 units apart around the cell at the origin. Grid y grows downwards, which puts
    // the upper neighbour at -96.
    V a{0, -96, up}, b{-96, 0, left}, c{0, 0, h}, d{96, 0, right}, e{0, 96, down};
    // Unit cross product of (r - q) and (p - q), so q is the corner where the two edges meet. The
    // corner order in the four calls keeps z positive: for a, c, b it is (-96) * (-96) = 9216
    // before scaling. Swapping two corners would turn that normal over.
    auto normal = [](V p, V q, V r) {
        V u{r.x - q.x, r.y - q.y, r.z - q.z}, v{p.x - q.x, p.y - q.y, p.z - q.z};
        V n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        return V{n.x / l, n.y / l, n.z / l};
    };
    V n[4] = {normal(a, c, b), normal(a, d, c), normal(b, c, e), normal(c, d, e)};
    // Adding unit normals gives the four triangles equal weight, however steep each one is.
    V s{0, 0, 0};
    for (const V& k : n)
        s = {s.x + k.x, s.y + k.y, s.z + k.z};
    double l = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    // The sun lies in the xz plane, so a slope along y counts only through the normalisation. With
    // left 100 and right -100 the normal is about (0.72, 0, 0.69), and at 40 degrees the dot is
    // 0.445 + 0.553 = 0.998. Mirrored it is -0.108, which the clamp turns into 0.
    double dot = (s.z / l) * std::sin(angle) + (s.x / l) * std::cos(angle);
    dot = dot < 0 ? 0 : dot > 1 ? 1 : dot;
    double g = (1 - dot) * (1 - dot);
    return int(std::lround((1 - g * g) * 255));
}

TEST(TrnLight, ValueOfOneCell) {
    float c = Cos(TRN_TEST_SUN), s = Sin(TRN_TEST_SUN);
    // Flat ground: d = sin a, 255 x (1 - (1 - 0.6428)^4), about 251.
    EXPECT_EQ(TrnLightValue(0, 0, 0, 0, 0, c, s), 251);
    EXPECT_EQ(TrnLightValue(-500, -500, -500, -500, -500, c, s), 251);
    struct Case {
        float h, up, left, right, down;
    } cases[] = {
        {0, 0, 100, -100, 0},   // rises to the left: faces +x, towards the sun
        {0, 0, -100, 100, 0},   // faces away
        {0, 0, -400, 400, 0},   // steep, away: dark
        {0, 0, 400, -400, 0},   // steep, towards
        {50, 10, 20, 30, 40},   // a bump
        {0, 300, 0, 0, -300},   // sloping along y only
    };
    for (const Case& k : cases) {
        int exact = ExactLight(k.h, k.up, k.left, k.right, k.down, TRN_TEST_SUN);
        // One step of tolerance, because the tested value starts from float inputs while the
        // reference uses double throughout.
        EXPECT_NEAR(TrnLightValue(k.h, k.up, k.left, k.right, k.down, c, s), exact, 1)
            << k.left << " " << k.right;
    }
    EXPECT_GT(TrnLightValue(0, 0, 100, -100, 0, c, s), TrnLightValue(0, 0, -100, 100, 0, c, s));
    EXPECT_EQ(TrnLightValue(0, 0, -4000, 4000, 0, c, s), 0);
    // The sun overhead lights flat ground fully; non-finite heights give 0, not a fault.
    EXPECT_EQ(TrnLightValue(0, 0, 0, 0, 0, Cos(1.5707964f), Sin(1.5707964f)), 255);
    EXPECT_EQ(TrnLightValue(NAN, 0, 0, 0, 0, c, s), 0);
    EXPECT_EQ(TrnLightValue(INFINITY, 0, -INFINITY, 0, 0, c, s), 0);
}

// Reference: every cell from row-major heights, neighbours outside taking its own.
std::vector<uint8_t> RowMajorLight(const std::vector<float>& rows, uint32_t w, uint32_t h, float angle) {
    std::vector<uint8_t> out(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            float c = rows[y * w + x];
            out[y * w + x] = TrnLightValue(c, y ? rows[(y - 1) * w + x] : c, x ? rows[y * w + x - 1] : c,
                                           x + 1 < w ? rows[y * w + x + 1] : c,
                                           y + 1 < h ? rows[(y + 1) * w + x] : c, Cos(angle), Sin(angle));
        }
    return out;
}

// Chunks of 32 x 32 cells follow each other row by row, 1024 cells each, row-major inside. With w
// = 96, cell (40, 35) is in chunk 1 * 3 + 1 = 4, at 4 * 1024 + 3 * 32 + 8 = 4200. The width must
// be a multiple of 32.
size_t ChunkOrderIndex(uint32_t w, uint32_t x, uint32_t y) {
    return (size_t(y / 32) * (w / 32) + x / 32) * 1024 + (y % 32) * 32 + x % 32;
}

TEST(TrnLight, GridComputeInChunkOrder) {
    MapGenTerrainOptions o;
    o.chunksX = 3;
    o.chunksY = 2;
    TArray<float> heights;
    MapGenTerrainHeights(o, &heights);
    uint32_t w = 96, h = 64;
    std::vector<float> rows(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            rows[y * w + x] = heights[uint32_t(ChunkOrderIndex(w, x, y))];
    std::vector<uint8_t> expected = RowMajorLight(rows, w, h, 0.9f);
    TArray<uint8_t> out;
    out.Add(uint8_t(7)); // appended after what is there
    TrnLightGridCompute(w, h, 0.9f, heights.Ptr(), &out);
    ASSERT_EQ(out.Count(), 1 + w * h);
    EXPECT_EQ(out[0], 7);
    uint32_t differ = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            ASSERT_EQ(out[1 + uint32_t(ChunkOrderIndex(w, x, y))], expected[y * w + x]) << x << "," << y;
            // Counts cells unlike the first one. Without this check two uniform grids would also
            // compare equal; more than 1536 of the 6144 cells must differ.
            differ += expected[y * w + x] != expected[0];
        }
    EXPECT_GT(differ, w * h / 4); // the hills are lit unevenly
}

// The grid computes runs of cells together: each cell, wherever it lies in a run or at
// an edge, equals the one-cell value, also for heights from a damaged file.
TEST(TrnLight, GridMatchesEveryCellWithExtremeHeights) {
    const float special[] = {NAN, INFINITY, -INFINITY, -0.0f, 3.0e38f, -3.0e38f, 1.0e-40f, 0.0f};
    uint32_t w = 96, h = 32;
    std::vector<float> rows(size_t(w) * h);
    uint32_t seed = 12345;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same everywhere. The low
        // 8 bits are dropped because they repeat after short periods in a generator of this kind.
        seed = seed * 1103515245u + 12345u;
        uint32_t r = seed >> 8;
        // About one cell in 13 gets a special value; the others are multiples of 0.75 from -1500
        // to 1500. Differences such as 3.0e38 - (-3.0e38) overflow to infinity in float.
        rows[i] = r % 13 == 0 ? special[r % 8] : float(int32_t(r % 4001) - 2000) * 0.75f;
    }
    TArray<float> heights;
    heights.SetCount(w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            heights[uint32_t(ChunkOrderIndex(w, x, y))] = rows[y * w + x];
    // The second angle is past a right angle, so its cosine is negative and the sun shines from
    // the other side.
    for (float angle : {0.6981317f, 2.5f}) {
        std::vector<uint8_t> expected = RowMajorLight(rows, w, h, angle);
        TArray<uint8_t> out;
        TrnLightGridCompute(w, h, angle, heights.Ptr(), &out);
        ASSERT_EQ(out.Count(), w * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                ASSERT_EQ(out[uint32_t(ChunkOrderIndex(w, x, y))], expected[y * w + x])
                    << x << "," << y << " angle " << angle;
    }
}

// FNV-1a of the light grid of a seeded terrain: the same on every build.
TEST(TrnLight, GridIsTheSameOnEveryBuild) {
    MapGenTerrainOptions o;
    o.chunksX = 4;
    o.chunksY = 4;
    o.seed = 11;
    TArray<float> heights;
    MapGenTerrainHeights(o, &heights);
    TArray<uint8_t> out;
    TrnLightGridCompute(128, 128, float(113 * 282.74334716796875 / 45720.0), heights.Ptr(), &out);
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : out)
        hash = (hash ^ b) * 1099511628211ull;
    // The hash depends on the order of the bytes and on the generated heights as well, so a change
    // in the terrain generator moves it even when the lighting is untouched.
    EXPECT_EQ(hash, 312204042950561788ull);
}

TEST(TrnLight, GridUpdateReadsNeighboursBeyondTheRectangle) {
    TrnTerrain* t = TrnCreate({0, 0, 96 * 64, 96 * 64}, 0);
    TrnSetSunAngle(t, 0.5f);
    TMapGrid<float>& g = t->mapMgr.heights;
    // Modulo 23, a step in x adds 14 and a step in y takes 1 away, so direct neighbours differ in
    // height and a read from the wrong cell can show up.
    for (uint32_t y = 0; y <= 64; ++y)
        for (uint32_t x = 0; x <= 64; ++x)
            g.At(x, y) = float((x * 37 + y * 91) % 23) * 40.0f;
    // Chunk (1, 0)'s 33 x 33 samples, as the Light task passes them.
    TrnLightGridUpdate(t, {32, 0, 65, 33});
    // Must be the angle given to TrnSetSunAngle above, or the expected values describe another
    // sun.
    float c = Cos(0.5f), s = Sin(0.5f);
    for (uint32_t y = 0; y <= 64; ++y) {
        for (uint32_t x = 0; x <= 64; ++x) {
            uint8_t got = t->mapMgr.light.At(x, y);
            if (x < 32 || y > 32) {
                // The grid starts at 255 inside and 0 in the border column and row, so a stray
                // write shows against either.
                ASSERT_EQ(got, (x == 64 || y == 64) ? 0 : 255) << x << "," << y; // untouched
                continue;
            }
            float h = g.At(x, y);
            // Column 31 and row 33 are outside the rectangle but still count as neighbours. Only
            // at the terrain's own edges, y = 0 and x = 64, does the cell's height replace the
            // missing one.
            uint8_t want = TrnLightValue(h, y ? g.At(x, y - 1) : h, g.At(x - 1, y), x < 64 ? g.At(x + 1, y) : h,
                                         g.At(x, y + 1), c, s);
            ASSERT_EQ(got, want) << x << "," << y;
        }
    }
    // The neighbour chunk's task gives the shared column the same values.
    uint8_t shared[33];
    for (uint32_t y = 0; y <= 32; ++y)
        shared[y] = t->mapMgr.light.At(32, y);
    // This rectangle ends at column 32 and needs column 33 for it. Equal results mean the two
    // tasks may run in either order.
    TrnLightGridUpdate(t, {0, 0, 33, 33});
    for (uint32_t y = 0; y <= 32; ++y)
        EXPECT_EQ(t->mapMgr.light.At(32, y), shared[y]) << y;
    // An empty rectangle writes nothing.
    TrnLightGridUpdate(t, {10, 40, 10, 50});
    EXPECT_EQ(t->mapMgr.light.At(10, 45), 255);
    TrnDestroy(t);
}

TEST(TrnLightDeathTest, SunOutOfTheXzPlaneAndRectangleBounds) {
    TrnTerrain* t = TrnCreate({0, 0, 96 * 32, 96 * 32}, 0);
    // The terrain has 32 cells a side and so 33 samples; an exclusive end of 34 is one too many.
    EXPECT_DEATH(TrnLightGridUpdate(t, {0, 0, 34, 1}), HasSubstr("rect.x1 <= dims.x + 1"));
    t->tex.sunDir.y = 0.1f;
    // The rectangle is valid here, which leaves the sun direction as the reason to stop. The death
    // runs in a child process, so the terrain still has to be destroyed below.
    EXPECT_DEATH(TrnLightGridUpdate(t, {0, 0, 1, 1}), HasSubstr("lightDir.y == 0"));
    TrnDestroy(t);
}

} // namespace

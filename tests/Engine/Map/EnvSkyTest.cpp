/*
 * Checks sky and cloud rendering on three levels: the geometry, selection and alpha helpers on
 * their own, the tokens of the embedded shader programs, and a whole environment drawn through a
 * recording back end. The fixture opens a device on a fixed clock; its tests build an environment
 * with Make, tune its records and call Update, which runs EnvUpdate before EnvRender and returns
 * how many models were queued. Expected counts and alphas in the later tests rest on numbers
 * pinned for the helpers, such as the cloud alpha curve and the limit of two layers. Capabilities
 * and the validation answer are set before Make, so that what gets built reflects them.
 */
#include "Engine/Map/Env/EnvSky.h"

#include "../Gr/GrDdiRecorder.h"
#include "../Gr/GrTestFixture.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvShaders.h"
#include "Engine/Map/MapModules.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Model/Model.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- Pieces ----

TEST(EnvSkyPieces, DomeRingsColoursAndIndices) {
    // Eleven rings of 24 vertices give 10 bands of 23 quads, and 10 * 23 * 6 makes the 1380
    // indices. A ring has one vertex more than quads because its last vertex repeats the first
    // one's position with another u, 0 instead of 1, so the texture can wrap around without a quad
    // that runs backwards through it.
    TArray<SkyVertex> v;
    TArray<uint16_t> idx;
    const float R = 33941;
    SkyBuildDome(R, &v, &idx);
    ASSERT_EQ(v.Count(), 11u * 24);
    ASSERT_EQ(idx.Count(), 1380u);
    // The columns are height, radius and v, the first two as fractions of R. Rings 0 to 5 climb at
    // full radius and rings 5 to 10 close in at full height, so the shape is a drum with a flat
    // lid and not a hemisphere. Height goes into negative z, as up is negative here.
    const float table[11][3] = {{0, 1, 1},          {0.03125f, 1, 0.96875f}, {0.0625f, 1, 0.9375f},
                                {0.125f, 1, 0.875f}, {0.25f, 1, 0.75f},       {1, 1, 0.25f},
                                {1, 0.5f, 0.125f},   {1, 0.25f, 0.0625f},     {1, 0.125f, 0.03125f},
                                {1, 0.0625f, 0.015625f}, {1, 0, 0.001953f}};
    for (uint32_t k = 0; k < 11; ++k) {
        // The grey is (1 - v) squared times 255, truncated: ring 5 with v 0.25 gives 143.4 and so
        // 143.
        uint32_t g = uint32_t((1 - table[k][2]) * (1 - table[k][2]) * 255);
        g = g < 1 ? 1 : g;
        // The start of the ring, an ordinary vertex, and the seam vertex that lies on top of the
        // start.
        for (uint32_t i : {0u, 7u, 23u}) {
            const SkyVertex& s = v[24 * k + i];
            float a = 2 * 3.14159265f * float(i) / 23;
            EXPECT_NEAR(s.position.x, R * table[k][1] * std::cos(a), 0.05f) << k << " " << i;
            EXPECT_NEAR(s.position.y, R * table[k][1] * std::sin(a), 0.05f) << k << " " << i;
            EXPECT_FLOAT_EQ(s.position.z, -R * table[k][0]) << k;
            EXPECT_FLOAT_EQ(s.u, 1 - float(i) / 23) << k;
            EXPECT_FLOAT_EQ(s.v, table[k][2]) << k;
            EXPECT_EQ(s.diffuse, 0xFF000000u | g << 16 | g << 8 | g) << k;
        }
    }
    // The bottom ring is grey 0, raised to 1; the top 254.
    EXPECT_EQ(v[0].diffuse & 0xFF, 1u);
    EXPECT_EQ(v[240].diffuse & 0xFF, 254u);
    std::vector<uint16_t> first(idx.Ptr(), idx.Ptr() + 6), last(idx.Ptr() + 1374, idx.Ptr() + 1380);
    // Quad i of band k starts at a = 24 * k + i and is split into (a, a + 25, a + 1) and (a, a +
    // 24, a + 25). The last quad has k = 9 and i = 22, so a = 238, and its highest index 263 is
    // the last of the 264 vertices.
    EXPECT_EQ(first, (std::vector<uint16_t>{0, 25, 1, 0, 24, 25}));
    EXPECT_EQ(last, (std::vector<uint16_t>{238, 263, 239, 238, 262, 263}));
}

TEST(EnvSkyPieces, HazeScaleSelectionAndKeys) {
    float h[4];
    // The first result is one over the square of the first argument, so the sign drops out and -4
    // gives 1 / 16. Zero would divide by zero and yields 1e8 instead. The second result is the
    // second argument negated.
    SkyHazeScale(0, 3, h);
    EXPECT_EQ(h[0], 1e8f);
    EXPECT_EQ(h[1], -3.0f);
    SkyHazeScale(2, -1, h);
    EXPECT_EQ(h[0], 0.25f);
    EXPECT_EQ(h[1], 1.0f);
    SkyHazeScale(-4, 0, h);
    EXPECT_EQ(h[0], 1.0f / 16);

    // Three layers: the two heaviest, renormalised; two stay as they are.
    TArray<EnvSelection> s;
    s.Add({-1, 0.2f}), s.Add({3, 0.5f}), s.Add({7, 0.3f});
    SkyTrimSelection(&s);
    ASSERT_EQ(s.Count(), 2u);
    EXPECT_EQ(s[0].key, 3);
    EXPECT_EQ(s[1].key, 7);
    // The global's 0.2 is dropped and the rest divided by 0.8, giving 0.625 and 0.375, so the
    // remaining weights sum to 1 again.
    EXPECT_FLOAT_EQ(s[0].weight, 0.5f / 0.8f);
    EXPECT_FLOAT_EQ(s[1].weight, 0.3f / 0.8f);
    TArray<EnvSelection> two;
    two.Add({1, 0.25f}), two.Add({-1, 0.75f});
    // With two entries nothing is divided, which is why the weights can be compared exactly. The
    // order still changes: the heavier global moves to the front, and the key below depends on
    // that order.
    SkyTrimSelection(&two);
    EXPECT_EQ(two[0].key, -1);
    EXPECT_EQ(two[0].weight, 0.75f);
    EXPECT_EQ(two[1].weight, 0.25f);
    // Keys: 8 bits a layer in order; the global sets all bits.
    EXPECT_EQ(SkySelectionKey(s), 3 << 8 | 7);
    // -1 << 8 | 1 keeps the sign bits above the second byte, so a key with the global in front is
    // negative. It cannot be mistaken for a key of two regions such as 3 << 8 | 7, which is 775.
    EXPECT_EQ(SkySelectionKey(two), int32_t(0xFFFFFF01));
    TArray<EnvSelection> one;
    one.Add({5, 1});
    EXPECT_EQ(SkySelectionKey(one), 5);
}

TEST(EnvSkyPieces, CloudPlaneAndAlpha) {
    TArray<SkyVertex> v;
    TArray<uint16_t> idx;
    CloudBuildPlane(&v, &idx);
    // One centre vertex and 7 rings of 24. The fan round the centre takes 24 triangles, the last
    // of them closing back to vertex 1, and the 6 bands between the rings take 23 quads each.
    ASSERT_EQ(v.Count(), 1u + 7 * 24);
    ASSERT_EQ(idx.Count(), 3u * 24 + 6u * 23 * 6);
    for (uint32_t k = 0; k <= 6; ++k) {
        // Ring k lies at k / 6 of the radius 28072 and its alpha falls with the square of that:
        // 255 at ring 0, 191 at ring 3 and 0 at ring 6, so the plane has no visible rim. Ring 0
        // has radius 0, which puts its vertices on one point.
        float f = float(k) / 6;
        const SkyVertex& s = v[1 + 24 * k];
        EXPECT_NEAR(s.position.x, 28072 * f, 0.01f) << k;
        EXPECT_EQ(s.diffuse >> 24, uint32_t(255 * (1 - f * f))) << k;
        EXPECT_EQ(s.diffuse & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_FLOAT_EQ(s.u, 0.5f * f);
    }
    std::vector<uint16_t> fanEnd(idx.Ptr() + 69, idx.Ptr() + 72);
    EXPECT_EQ(fanEnd, (std::vector<uint16_t>{0, 24, 1}));
    std::vector<uint16_t> ring(idx.Ptr() + 72, idx.Ptr() + 78);
    EXPECT_EQ(ring, (std::vector<uint16_t>{1, 26, 2, 1, 25, 26}));

    // Alpha is 255 * opacity * weight * min(d / 500, 1) squared, truncated, with d the distance
    // between camera and layer, above or below. 250 away gives 255 * 0.25 = 63.75 and so 63; 1
    // away is less than one step and gives 0. A layer thus thins out as the camera nears it and
    // has vanished when the camera passes through.
    struct Case {
        float camera, altitude, opacity, weight;
        uint32_t alpha;
    } cases[] = {
        {1000, 1000, 1, 1, 0},      {1250, 1000, 1, 1, 63},  {750, 1000, 1, 1, 63},
        {1500, 1000, 1, 1, 255},    {1499, 1000, 1, 1, 253}, {9000, 1000, 0.5f, 0.5f, 63},
        {-5000, 1000, 1, 0.9f, 229}, {1001, 1000, 1, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CloudAlpha(c.camera, c.altitude, c.opacity, c.weight), c.alpha) << c.camera;
}

TEST(EnvSkyPieces, CloudAlphaImageSpansTheTerrain) {
    // 9 x 5 vertices: an image of 8 x 4, pixel (i, j) from vertex (i * 9 / 8, j * 5 / 4).
    std::vector<float> heights(9 * 5);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 9; ++x)
            heights[y * 9 + x] = 100.0f * float(x) + 1000.0f * float(y);
    Coord2u dims;
    TArray<uint32_t> px;
    // A = 1000, T = 0.25: t = 500, base 500; alpha 1 up to 500, 0 from 1000 (single
    // precision: 1 - 300 / 500 gives 101, not 102).
    CloudAlphaImage(9, 5, heights.data(), 1000, 0.25f, &dims, &px);
    ASSERT_EQ(dims.x, 8u);
    ASSERT_EQ(dims.y, 4u);
    // Row 0 has the heights 0 to 700: 600 gives 1 - 100 / 500 = 0.8, or 204, and 700 gives 0.6, or
    // 153. Row 1 starts at 1000, where the clouds have ended, so it is zero throughout. The
    // vertices of column 8 and row 4 are not sampled.
    const uint32_t want[16] = {255, 255, 255, 255, 255, 255, 204, 153, // row 0: x 0..6, 7
                               0,   0,   0,   0,   0,   0,   0,   0};
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(px[i] >> 24, want[i]) << i;
        EXPECT_EQ(px[i] & 0xFFFFFF, 0xFFFFFFu);
    }
    // 1025 x 1025 vertices (1024 cells): one pixel per vertex, 1024 x 1024.
    std::vector<float> flat(1025 * 1025, 0.0f);
    CloudAlphaImage(1025, 1025, flat.data(), 1000, 0.25f, &dims, &px);
    EXPECT_EQ(dims.x, 1024u);
    EXPECT_EQ(dims.y, 1024u);
}

// The terrain's heights are read only at the vertices the image samples, across tiles and
// into the border column and row: 96 x 160 cells, 97 x 161 vertices, an image of 64 x 128.
TEST(EnvSkyPieces, CloudSamplesAreTheImagesVertices) {
    TrnTerrain* terrain = TrnCreate({0, 0, 96 * 96, 160 * 96}, 0);
    ASSERT_EQ(terrain->dims.x, 96u);
    ASSERT_EQ(terrain->dims.y, 160u);
    std::vector<float> heights(97 * 161);
    for (uint32_t y = 0; y <= 160; ++y)
        for (uint32_t x = 0; x <= 96; ++x) {
            // The height encodes its own vertex: x stays below 1000, so no two vertices share a
            // value and a wrong read tells where it came from. Values up to 160096 are exact in a
            // float, which allows the exact comparison below. The grid stores world z, the negated
            // height.
            heights[y * 97 + x] = float(x + 1000 * y);
            terrain->mapMgr.heights.At(x, y) = -heights[y * 97 + x];
        }
    TArray<float> samples;
    CloudSampleHeights(terrain, &samples);
    // 97 and 161 vertices round down to the powers of two 64 and 128, so the samples skip some
    // vertices: column 63 reads vertex 63 * 97 / 64 = 95 and row 127 reads vertex 127 * 161 / 128
    // = 159.
    Coord2u dims = CloudAlphaDims(97, 161);
    ASSERT_EQ(dims.x, 64u);
    ASSERT_EQ(dims.y, 128u);
    ASSERT_EQ(samples.Count(), 64u * 128u);
    for (uint32_t j = 0; j < 128; ++j)
        for (uint32_t i = 0; i < 64; ++i)
            ASSERT_EQ(samples[j * 64 + i], float(i * 97 / 64 + 1000 * (j * 161 / 128))) << i << " " << j;
    // The same image from the samples as from the whole grid.
    for (uint32_t y = 0; y <= 160; ++y)
        for (uint32_t x = 0; x <= 96; ++x)
            heights[y * 97 + x] = float((x * 37 + y * 11) % 1200);
    for (uint32_t y = 0; y <= 160; ++y)
        for (uint32_t x = 0; x <= 96; ++x)
            terrain->mapMgr.heights.At(x, y) = -heights[y * 97 + x];
    // The new heights run from 0 to 1199, so the image has opaque, partial and clear pixels. The
    // samples array is passed in still full: had the call appended, the first 64 * 128 entries
    // would be the old heights and the two images would differ.
    CloudSampleHeights(terrain, &samples);
    TArray<uint32_t> fromGrid, fromSamples;
    Coord2u gridDims;
    CloudAlphaImage(97, 161, heights.data(), 1000, 0.25f, &gridDims, &fromGrid);
    CloudAlphaFromSamples(dims, samples.Ptr(), 1000, 0.25f, &fromSamples);
    ASSERT_EQ(fromGrid.Count(), fromSamples.Count());
    EXPECT_EQ(std::memcmp(fromGrid.Ptr(), fromSamples.Ptr(), 4 * fromGrid.Count()), 0);
    TrnDestroy(terrain);
}

TEST(EnvSkyPieces, SunQuadHalfSizeAndCentre) {
    const float R = 33941;
    struct Case {
        // Unit vectors, since the checks scale d by R without normalising it. For (0, 0, 1) a
        // cross product with the vertical axis gives no horizontal side, so that case needs a
        // direction from elsewhere.
        Coord3f d;
        float size;
    } cases[] = {{{0.6f, 0, 0.8f}, 1}, {{0, -1, 0}, 0.5f}, {{0.36f, 0.48f, -0.8f}, 2}, {{0, 0, 1}, 1}};
    for (const Case& c : cases) {
        SkyVertex v[4];
        SkySunQuad(c.d, R, c.size, v);
        // Vertices 0 and 3 are opposite corners, as in a triangle strip, so their midpoint is the
        // centre of the quad.
        Coord3f centre = {(v[0].position.x + v[3].position.x) / 2,
                          (v[0].position.y + v[3].position.y) / 2,
                          (v[0].position.z + v[3].position.z) / 2};
        EXPECT_NEAR(centre.x, -c.d.x * R, 0.05f);
        EXPECT_NEAR(centre.y, -c.d.y * R, 0.05f);
        EXPECT_NEAR(centre.z, -c.d.z * R, 0.05f);
        // Sides 2 x 25000 x size, square, and the quad faces the dome's centre.
        auto dist = [](const Coord3f& a, const Coord3f& b) {
            return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                             (a.z - b.z) * (a.z - b.z));
        };
        EXPECT_NEAR(dist(v[0].position, v[1].position), 50000 * c.size, 0.5f * c.size);
        EXPECT_NEAR(dist(v[0].position, v[2].position), 50000 * c.size, 0.5f * c.size);
        EXPECT_NEAR(v[1].position.z, v[0].position.z, 0.05f) << "A is horizontal";
        // The side from vertex 0 to vertex 2 has to be at right angles to d. The sides are 25000
        // to 100000 long, so a dot product within 1 allows a tilt of at most 1 / 25000 radian.
        float dot = (v[2].position.x - v[0].position.x) * c.d.x +
                    (v[2].position.y - v[0].position.y) * c.d.y +
                    (v[2].position.z - v[0].position.z) * c.d.z;
        EXPECT_NEAR(dot, 0, 1.0f);
        EXPECT_EQ(v[3].u, 1.0f);
        EXPECT_EQ(v[3].v, 1.0f);
        EXPECT_EQ(v[1].u, 1.0f);
        EXPECT_EQ(v[1].v, 0.0f);
    }
}

// ---- The generated programs ----

std::vector<uint32_t> Tokens(const EnvShaderProgram& p) {
    // The programs are raw bytes; copying them into 32-bit words avoids reading through a pointer
    // that may not be aligned for that.
    std::vector<uint32_t> t(p.bytes / 4);
    std::memcpy(t.data(), p.data, t.size() * 4);
    return t;
}

TEST(EnvShaders, ProgramsAreVersionOneOneWithTheirOwnInstructions) {
    auto has = [](const std::vector<uint32_t>& t, uint32_t token) {
        return std::find(t.begin(), t.end(), token) != t.end();
    };
    // These two words must stand next to each other, which is why the vertex programs are checked
    // with a sequence search and not with has().
    const uint32_t fog[2] = {0xF000, 2};
    for (uint32_t i = 0; i < 4; ++i) {
        std::vector<uint32_t> t = Tokens(ENV_SHADER_WATER[i]);
        ASSERT_GE(t.size(), 3u);
        // A Direct3D 9 program opens with its version token, 0xFFFF0101 for pixel 1.1 and
        // 0xFFFE0101 for vertex 1.1, and closes with 0x0000FFFF. The arrays put the pixel programs
        // first: two of four for the water, four of six for the sky.
        EXPECT_EQ(t.front(), i < 2 ? 0xFFFF0101u : 0xFFFE0101u) << i;
        EXPECT_EQ(t.back(), 0x0000FFFFu) << i;
        // The pixel programs bump the second texture; the vertex ones write the fog factor.
        if (i < 2)
            EXPECT_TRUE(has(t, 67)) << i;
        else
            EXPECT_NE(std::search(t.begin(), t.end(), std::begin(fog), std::end(fog)), t.end()) << i;
    }
    for (uint32_t i = 0; i < 6; ++i) {
        std::vector<uint32_t> t = Tokens(ENV_SHADER_SKY[i]);
        EXPECT_EQ(t.front(), i < 4 ? 0xFFFF0101u : 0xFFFE0101u) << i;
        EXPECT_EQ(t.back(), 0x0000FFFFu) << i;
    }
    for (const EnvShaderProgram* f : {&ENV_MATERIAL_WATER, &ENV_MATERIAL_SKY[0], &ENV_MATERIAL_SKY[1],
                                      &ENV_MATERIAL_SKY_SHADE[0], &ENV_MATERIAL_SKY_SHADE[1]})
        EXPECT_EQ(std::memcmp(f->data, "AMAT", 4), 0);
}

#if !defined(_WIN32)
// The committed programs are what the generator makes.
TEST(EnvShaders, AreCurrent) {
    // A non-zero status from this empty script, whether python3 is absent or broken, skips the
    // test, so such a machine does not report stale programs. The comparison itself is left to the
    // generator, whose exit status is the verdict.
    if (std::system("python3 -c '' 2>/dev/null"))
        GTEST_SKIP() << "no python3";
    const std::string cmd = "python3 " + std::string(KV_SOURCE_DIR) + "/tools/gen/dx9s.py --check-map " +
                            KV_SOURCE_DIR + "/src/Engine/Map/Env/EnvShaders.cpp";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen/dx9s.py --map on the stale file";
}
#endif

// ---- Over the recording back end, through the environment ----

constexpr uint32_t SKY_TEST_CAPS = 0x200 | 0x8000 | 0x80000 | 0x800000;
constexpr Rect2f kSkyMapRect = {-3072, -3072, 3072, 3072};

class EnvSkyTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
        MapModuleStandInReset();
        ModelSwitchesReset();
        TimeUseContextClock();
        // A clock set by hand makes the results independent of when the test runs. The choice of
        // clock outlives the fixture, so TearDown switches it back.
        TimeSetRealTime(0, 0x01DA0000, 5000);
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        SetCaps(SKY_TEST_CAPS);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, 64);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, 64);
        // Flushing and ending a frame pushes the packets of the device's own set-up out now, so
        // that Clear can drop them before the test starts.
        GrDeviceFlush(m_device);
        GrDeviceEndFrame(m_device);
        m_rec.SetAnswer(DDI_VALIDATE_MATERIAL, DDI_RESULT_OK);
        m_rec.Clear();
    }
    void TearDown() override {
        // The environment goes first, while its device is still open. The name count is read after
        // that, because the environment's records and its sky cache hold names until then.
        if (m_env)
            EnvDestroy(m_env);
        EXPECT_EQ(EnvNameCount(), 0u); // the sky's cache gives its names back
        PostProcShutdown();
        IGrLightReset();
        HandleClose(m_device);
        TimeUseSystemClock();
        GrTest::TearDown();
    }
    void SetCaps(uint32_t caps) {
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps);
    }
    // The global and regions at (1000 i, 0), fully in force within 100 of their centre
    // and fading out to 2000.
    void Make(uint32_t regions, uint32_t flags) {
        // The old pointer is overwritten, so a test that makes several environments destroys each
        // one and clears m_env itself; TearDown takes care of the last.
        m_env = new Environment;
        EnvSetDefaults(&m_env->global);
        m_env->global.s.sky.texture[0] = EnvNameAcquire(u"ramp0");
        m_env->global.s.clouds.texture = EnvNameAcquire(u"cloud0");
        m_env->global.s.clouds.altitude = 3000;
        m_env->global.s.clouds.opacity = 1;
        m_env->global.s.clouds.thickness = 0.1f;
        m_env->global.s.clouds.tiling = 2;
        m_env->global.flags = ENV_ALL;
        for (uint32_t i = 0; i < regions; ++i) {
            auto* r = new EnvRecord;
            EnvSetDefaults(r);
            r->x = 1000.0f * float(i), r->y = 0;
            // Radii are stored squared, so a weight needs no square root: it falls with the
            // squared distance, from 1 at inner to 0 at outer. At 700 from the centre it is
            // (4000000 - 490000) / 3990000, about 0.88.
            r->inner = 100 * 100, r->outer = 2000 * 2000;
            r->flags = flags;
            // Each field takes a reference of its own, although the regions share the same texts.
            // The teardown's count of zero relies on references and fields matching.
            r->s.sky.texture[0] = EnvNameAcquire(u"ramp");
            r->s.sky.texture[1] = EnvNameAcquire(u"clouds");
            r->s.clouds.texture = EnvNameAcquire(u"cloud");
            r->s.clouds.altitude = 1000.0f * float(i + 1);
            r->s.clouds.opacity = 1;
            r->s.clouds.thickness = 0.1f;
            r->s.clouds.tiling = 1;
            m_env->regions.Add(r);
        }
        EnvSetup(m_env, kSkyMapRect, nullptr, nullptr);
    }
    uint32_t Update(Coord3f at, float dt = 0.1f) {
        // The update must come first, as rendering queues what the update has selected and built.
        // With up at negative z, a camera at z -100 is 100 high.
        EnvUpdate(m_env, nullptr, dt, at, {1, 0, 0});
        TArray<HGrModel> list;
        EnvRender(m_env, 0, &list);
        return list.Count();
    }
    CGrDdiRecorder m_rec;
    HGrDevice m_device = nullptr;
    Environment* m_env = nullptr;
};

TEST_F(EnvSkyTest, ThreeSkiesGiveTheTwoHeaviestRenormalised) {
    Make(3, ENV_SKY | ENV_CLOUDS);
    // At (700, 0): region 1 at 300 (weight ~0.99), region 0 at 700, region 2 at 1300.
    Update({700, 0, -100});
    // Region 0 weighs about 0.88 and region 2 about 0.58, so region 2 is the one dropped. The
    // global gets no share, because the regions together already exceed 1.
    ASSERT_EQ(m_env->skySelection.Count(), 2u);
    EXPECT_EQ(m_env->skySelection[0].key, 1);
    EXPECT_EQ(m_env->skySelection[1].key, 0);
    EXPECT_FLOAT_EQ(m_env->skySelection[0].weight + m_env->skySelection[1].weight, 1.0f);
    EXPECT_EQ(m_env->skyKey, 1 << 8 | 0);
    EXPECT_TRUE(m_env->sky.built);
    EXPECT_EQ(m_env->sky.m_useShaders, 1);
    EXPECT_TRUE(m_env->sky.shadeDome);
    // The first texture of every sky setting is cached once by name.
    uint32_t cached = 0;
    for (SkyCacheEntry* e = m_env->sky.cache.Head(); e; e = m_env->sky.cache.Next(e))
        ++cached;
    // The global names ramp0 and the three regions share ramp, so four sky settings make two
    // entries.
    EXPECT_EQ(cached, 2u);
    // Scroll angle 2 starts at pi/2.
    EXPECT_FLOAT_EQ(m_env->sky.angle[1], 1.5707964f);
}

TEST_F(EnvSkyTest, ScrollAnglesUseThePreviousSettings) {
    Make(0, 0);
    m_env->global.s.sky.scroll1 = 2;
    m_env->global.s.sky.scroll2 = 4;
    // The angles advance by the settings that the previous update blended. They are planted here
    // as if such an update had run; otherwise the first step would use what Make left.
    m_env->blended = m_env->global.s;
    Update({0, 0, -100}, 0.5f);
    EXPECT_FLOAT_EQ(m_env->sky.angle[0], 0.5f * 2 * 0.03125f);
    EXPECT_FLOAT_EQ(m_env->sky.angle[1], 1.5707964f + 0.5f * 4 * 0.03125f);
    // The new speed counts from the next update on.
    m_env->global.s.sky.scroll1 = 10;
    // This step still runs at speed 2 and brings the angle to 0.03125 + 0.0625 = 0.09375. The step
    // after it runs at 10 and adds 0.3125, which makes 0.40625; the 12 below is 2 + 10.
    Update({0, 0, -100}, 1);
    EXPECT_FLOAT_EQ(m_env->sky.angle[0], 0.5f * 2 * 0.03125f + 2 * 0.03125f);
    Update({0, 0, -100}, 1);
    EXPECT_FLOAT_EQ(m_env->sky.angle[0], 0.5f * 2 * 0.03125f + 12 * 0.03125f);
}

TEST_F(EnvSkyTest, LayerMaterialsByCase) {
    // The dome's material: its texture count tells the case.
    auto layers = [&]() {
        CIGrModel* dome = IGrModelFromHandle(m_env->sky.dome);
        return dome->m_submodel[0].material->m_collage->m_texture.Count();
    };
    struct Case {
        const char* what;
        uint32_t caps;
        uint32_t regions;
        uint32_t clouds; // settings that name a clouds texture: the global (1) or regions
        bool validates;
        uint32_t textures;
    } cases[] = {
        {"fixed, one, no clouds", 0x80000, 0, 0, true, 1},
        {"fixed, one, clouds", 0x80000, 0, 1, true, 2},
        {"fixed, two, no clouds", 0x80000, 2, 0, true, 2},
        {"fixed, two, one with clouds", 0x80000, 2, 1, true, 4},
        {"fixed, two, clouds", 0x80000, 2, 2, true, 4},
        {"programs, one", SKY_TEST_CAPS, 0, 0, true, 2},
        {"programs, two", SKY_TEST_CAPS, 2, 2, true, 4},
        {"programs refused, one", SKY_TEST_CAPS, 0, 0, false, 1},
        {"programs refused, two", SKY_TEST_CAPS, 2, 0, false, 2},
        {"material file, two", SKY_TEST_CAPS & ~0x200u, 2, 0, true, 4},
    };
    for (const Case& c : cases) {
        SetCaps(c.caps);
        m_rec.SetAnswer(DDI_VALIDATE_MATERIAL, c.validates ? DDI_RESULT_OK : DDI_RESULT_UNSUPPORTED);
        Make(c.regions, ENV_SKY);
        // Regions from number c.clouds on lose their clouds texture. The pointer is cleared after
        // the release, so that destroying the environment does not give the same name back twice.
        for (uint32_t i = c.clouds; i < m_env->regions.Count(); ++i) {
            EnvRecord* r = m_env->regions[i];
            EnvNameRelease(r->s.sky.texture[1]);
            r->s.sky.texture[1] = nullptr;
        }
        if (c.clouds && !c.regions)
            m_env->global.s.sky.texture[1] = EnvNameAcquire(u"clouds0");
        // (500, 0) is equally far from both regions, at a weight of 0.94 each, so both are
        // selected and the global has no share. Without regions the global is the single layer.
        Update(c.regions ? Coord3f{500, 0, -100} : Coord3f{0, 0, -100});
        ASSERT_EQ(m_env->skySelection.Count(), c.regions ? 2u : 1u) << c.what;
        // Without programs the clouds decide: one layer takes 1 or 2 textures, two layers take 2
        // or 4, and clouds in just one of the two already mean 4. Accepted programs take 2 for one
        // layer even without clouds. When validation refuses them, the counts drop back to 1 and
        // 2.
        EXPECT_EQ(layers(), c.textures) << c.what;
        EnvDestroy(m_env);
        m_env = nullptr;
    }
}

TEST_F(EnvSkyTest, DomeModelsByCaps) {
    struct Case {
        uint32_t caps;
        int32_t shaders;
        bool shade;
    } cases[] = {{SKY_TEST_CAPS, 1, true}, {SKY_TEST_CAPS & ~0x200u, 1, true},
                 {SKY_TEST_CAPS & ~0x8000u, 0, false}, {0, 0, false}};
    // Clearing 0x8000 turns off both the shaders and the shade dome, while clearing 0x200 leaves
    // both on. The number of queued models is 2 in all four rows, so the choice of dome must not
    // change what is drawn.
    for (const Case& c : cases) {
        SetCaps(c.caps);
        Make(0, 0);
        // Far from any region: the global only (no shade texture: the shade dome is
        // built but not queued). Dome, then the cloud layer.
        uint32_t n = Update({0, 0, -100});
        EXPECT_EQ(m_env->sky.m_useShaders, c.shaders) << c.caps;
        EXPECT_EQ(m_env->sky.shadeDome != nullptr, c.shade) << c.caps;
        EXPECT_EQ(m_env->sky.m_hasShade, 0) << c.caps;
        EXPECT_EQ(n, 2u) << c.caps;
        EnvDestroy(m_env);
        m_env = nullptr;
    }
}

TEST_F(EnvSkyTest, SunQuadCentredOppositeTheSunDirection) {
    Make(0, 0);
    m_env->global.s.sky.sunSize = 0.5f;
    m_env->global.s.sky.sunTexture = EnvNameAcquire(u"sun");
    Update({0, 0, -100});
    ASSERT_TRUE(m_env->sky.sun);
    // Dome, sun, cloud.
    TArray<HGrModel> list;
    EnvRender(m_env, 0, &list);
    EXPECT_EQ(list.Count(), 3u);
    // No sun without a size.
    m_env->global.s.sky.sunSize = 0;
    // Two updates run before the check, so the test pins that the quad goes away, not that it does
    // so in the first update.
    Update({0, 0, -100});
    Update({0, 0, -100});
    EXPECT_EQ(m_env->sky.sun, nullptr);
}

TEST_F(EnvSkyTest, CloudLayerAlphaEndsThePass) {
    Make(0, 0);
    // Camera at the global's cloud altitude (3000 up, z -3000): alpha 0, nothing queued.
    EXPECT_EQ(Update({0, 0, -3000}), 1u);
    EXPECT_EQ(Update({0, 0, -2000}), 2u);
    ASSERT_TRUE(m_env->clouds.models[0]);
    // The layer's colour carries the alpha: 1000 away, full opacity; 250 away a quarter.
    CIGrModel* model = IGrModelFromHandle(m_env->clouds.models[0]);
    EXPECT_EQ(model->m_submodel[0].color, 0xFFFFFFFFu);
    // The model pointer from above is read again after this update: a moving camera recolours the
    // layer in place and does not rebuild it. 250 from the layer gives 255 * 0.25, truncated to
    // 63, in the top byte over white.
    Update({0, 0, -2750});
    EXPECT_EQ(model->m_submodel[0].color, 63u << 24 | 0xFFFFFF);
    // Scrolling follows the wind and the cloud speed.
    m_env->global.s.clouds.speed = 2;
    Coord2f before = m_env->clouds.scroll;
    Update({0, 0, -2000}, 0.5f);
    // The step is speed * dt * wind * 0.01, here 0.01 of the wind's x. In contrast to the sky's
    // scroll angles, the speed set just above already counts in this update.
    EXPECT_NEAR(m_env->clouds.scroll.x - before.x, 2 * 0.5f * m_env->windDirection.x * 0.01f, 1e-6f);
}

TEST_F(EnvSkyTest, ClearFirstLayerHidesTheSecond) {
    Make(2, ENV_SKY | ENV_CLOUDS);
    // At (300, 0): region 0 (clouds at 1000) outweighs region 1 (clouds at 2000).
    EXPECT_EQ(Update({300, 0, -1500}), 3u); // dome and both layers
    // Layers are taken heaviest first and the pass stops at the first one whose alpha is 0. At
    // height 1000 that is region 0's layer, so region 1's is left out although it is 1000 away. At
    // height 2000 region 0's layer has already been queued when region 1's comes out as 0.
    ASSERT_EQ(m_env->cloudSelection[0].key, 0);
    EXPECT_EQ(Update({300, 0, -1000}), 1u); // in the first layer: neither is drawn
    EXPECT_EQ(Update({300, 0, -2000}), 2u); // in the second: the first only
}

TEST_F(EnvSkyTest, AlphaTextureFromTheTerrainHeights) {
    // 64 x 64 cells: 65 x 65 vertices, an image of 64 x 64. The grid holds world z (minus
    // the height). Left of x 32 a ramp through the whole cloud band (alpha 1 .. 0 over
    // heights 500 .. 1000), right of it high ground with none.
    TrnTerrain* terrain = TrnCreate({0, 0, 2 * 3072, 2 * 3072}, 0);
    // Left of x 32 the heights run from 400 to 400 + 620 + 192 = 1212, so they begin below the
    // cloud band and end above it.
    for (uint32_t y = 0; y <= 64; ++y)
        for (uint32_t x = 0; x <= 64; ++x)
            terrain->mapMgr.heights.At(x, y) = x < 32 ? -(400.0f + 20 * x + 3 * y) : -2000.0f;
    Make(0, 0);
    m_env->global.s.clouds.altitude = 1000;
    m_env->global.s.clouds.thickness = 0.25f;
    // Make passed no terrain, so the textures are built again here with one. A single altitude is
    // in use, the global's, which is why slot 1 stays empty.
    CloudBuildAlphaTextures(&m_env->clouds, m_env, terrain);
    ASSERT_TRUE(m_env->clouds.alpha[0]);
    EXPECT_FALSE(m_env->clouds.alpha[1]);
    CIGrTexture2dData* data =
        IGrTextureGetData(static_cast<CIGrIdObject*>(HandleGet(m_env->clouds.alpha[0], GR_TEXTURE_KEY)));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->m_format, uint32_t(GR_FORMAT_DXT5)); // what the back ends read
    EXPECT_EQ(data->m_dims.x, 64u);
    EXPECT_EQ(data->m_dims.y, 64u);
    ASSERT_EQ(data->m_levels, 7u);
    ASSERT_TRUE(data->m_bits);

    // Expected alphas: the image's, then 2 x 2 averages down to 1 x 1.
    std::vector<float> heights(65 * 65);
    for (uint32_t y = 0; y <= 64; ++y)
        for (uint32_t x = 0; x <= 64; ++x)
            heights[y * 65 + x] = -terrain->mapMgr.heights.At(x, y);
    Coord2u dims;
    TArray<uint32_t> px;
    CloudAlphaImage(65, 65, heights.data(), 1000, 0.25f, &dims, &px);
    std::vector<uint32_t> want(64 * 64);
    for (uint32_t i = 0; i < want.size(); ++i)
        want[i] = px[i] >> 24;
    uint32_t side = 64, ramp = 0;
    // Seven levels take the side from 64 down to 1. A block covers 4 x 4 pixels in 16 bytes. Sides
    // 2 and 1 still fill one whole block, whose pixels outside the image have no expected value
    // and are skipped.
    for (uint32_t level = 0; level < 7; ++level, side /= 2) {
        ASSERT_TRUE(data->m_bits[level]) << level;
        uint32_t blocks = side < 4 ? 1 : side / 4;
        for (uint32_t by = 0; by < blocks; ++by) {
            for (uint32_t bx = 0; bx < blocks; ++bx) {
                uint32_t got[DXT_BLOCK_PIXELS];
                ImgDxtDecodeBlock(got, data->m_bits[level] + 16 * (by * blocks + bx), 3, 0);
                uint32_t lo = 255, hi = 0;
                for (uint32_t p = 0; p < DXT_BLOCK_PIXELS; ++p) {
                    uint32_t x = 4 * bx + p % 4, y = 4 * by + p / 4;
                    if (x < side && y < side) {
                        lo = std::min(lo, want[y * side + x]);
                        hi = std::max(hi, want[y * side + x]);
                    }
                }
                // One step of the block's eight interpolated levels; exact for a flat block.
                uint32_t step = (hi - lo + 6) / 7;
                // A spread of 100 allows an error of (100 + 6) / 7 = 15, a flat block none. Blocks
                // spread by more than 7 hold more values than eight levels can always hit; they
                // are counted so that the test cannot pass on flat blocks alone.
                ramp += hi - lo > 7;
                for (uint32_t p = 0; p < DXT_BLOCK_PIXELS; ++p) {
                    uint32_t x = 4 * bx + p % 4, y = 4 * by + p / 4;
                    if (x >= side || y >= side)
                        continue;
                    int32_t diff = int32_t(got[p] >> 24) - int32_t(want[y * side + x]);
                    EXPECT_LE(uint32_t(std::abs(diff)), step)
                        << "level " << level << " x " << x << " y " << y;
                    EXPECT_EQ(got[p] & 0xFFFFFF, 0xFFFFFFu) << level; // white
                }
            }
        }
        if (level == 0) {
            EXPECT_EQ(want[5 * 64 + 2], 255u);  // low ground: clouds show
            EXPECT_EQ(want[5 * 64 + 50], 0u);   // high ground: none
        }
        // The next level is the truncated mean of 2 x 2 pixels. It is taken from the exact values
        // and not from decoded blocks, so compression errors do not add up in the expectation. At
        // side 1 the next level is empty and the loop ends.
        std::vector<uint32_t> next(side / 2 ? side / 2 * side / 2 : 0);
        for (uint32_t y = 0; y < side / 2; ++y)
            for (uint32_t x = 0; x < side / 2; ++x)
                next[y * side / 2 + x] = (want[2 * y * side + 2 * x] + want[2 * y * side + 2 * x + 1] +
                                          want[(2 * y + 1) * side + 2 * x] +
                                          want[(2 * y + 1) * side + 2 * x + 1]) / 4;
        want.swap(next);
    }
    EXPECT_GT(ramp, 20u); // the ramp really crosses blocks of many values
    TrnDestroy(terrain);
}

TEST_F(EnvSkyTest, AtMostFiveCloudAlphaTextures) {
    Make(7, ENV_CLOUDS);
    // Altitudes 1000..7000 and the global's 3000 (shared with region 2): 7 distinct.
    CGrLogCapture log;
    // The global is entered first, then the regions in order, and an altitude already held is not
    // entered again: 3000, 1000, 2000, 4000, 5000. That fills the five slots, so 6000 and 7000 are
    // refused with one line each.
    CloudBuildAlphaTextures(&m_env->clouds, m_env, nullptr);
    uint32_t lines = 0;
    for (const std::string& m : log.Messages())
        lines += m.find("Maps can have a maximum of 5 cloud alpha textures.") != std::string::npos;
    EXPECT_EQ(lines, 2u);
    for (uint32_t k = 0; k < CLOUD_ALPHA_TEXTURES; ++k)
        EXPECT_TRUE(m_env->clouds.alpha[k]) << k;
    EXPECT_EQ(m_env->clouds.alphaKey[0], 3000.0f);
    EXPECT_EQ(m_env->clouds.alphaKey[1], 1000.0f);
    EXPECT_EQ(m_env->clouds.alphaKey[2], 2000.0f);
    EXPECT_EQ(m_env->clouds.alphaKey[4], 5000.0f);
    // -2 is neither the global alone, which is -1, nor a region number, so the next update has to
    // select the clouds anew.
    EXPECT_EQ(m_env->cloudKey, -2);
    // Thickness 0 never builds one.
    for (EnvRecord* r : m_env->regions)
        r->s.clouds.thickness = 0;
    m_env->global.s.clouds.thickness = 0;
    // Building again replaces the earlier set: the five textures made above are gone after this
    // call.
    CloudBuildAlphaTextures(&m_env->clouds, m_env, nullptr);
    for (uint32_t k = 0; k < CLOUD_ALPHA_TEXTURES; ++k)
        EXPECT_FALSE(m_env->clouds.alpha[k]) << k;
}

} // namespace

/*
 * Checks the water module by computing expected texels, sizes and wave heights separately and
 * comparing them with what the module produces. The first tests call its pure functions on plain
 * buffers, and the chunk tests feed it small payloads and name lists. The remaining tests run on a
 * fixture whose recorder captures device packets and answers material validation from a script, so
 * a test can force a technique to be refused. There a first update chooses the technique and
 * builds the model and textures. Later updates on the same record show what is kept, rebuilt or
 * animated.
 */
#include "Engine/Map/Env/EnvWater.h"

#include "../Gr/GrDdiRecorder.h"
#include "../Gr/GrTestFixture.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// ---- References written from the formulas, apart from the module's code ----

uint8_t RefFresnel(uint32_t i, uint32_t n) {
    // r runs from 1 up to just under 2, so the eighth power divides 255 by 1 up to nearly 256.
    // Halfway along, 1.5 to the eighth is about 25.6, giving 9.95, which the floor turns into 9.
    // Rounding to nearest would give 10, so the module has to truncate as well.
    double r = 1.0 + double(i) / double(n);
    return uint8_t(std::floor(255.0 / (r * r * r * r * r * r * r * r)));
}

// Sums four waves per component, cosines for u and sines for v. The weights bound the result to 2
// * 32 + 2 * 24 = 112 at level 0, which fits a signed byte without clamping. lround rounds halves
// away from zero, and the test compares for equality, so the module must round the same way.
void RefPerturbation(uint32_t level, uint32_t x, uint32_t y, uint32_t W, uint32_t H, int* u,
                     int* v) {
    // The amplitude fades by a quarter per mip level: level 3 has 0.421875 of the full height, so
    // its values stay within about 47, and level 8 within about 11.
    double a = 1;
    for (uint32_t k = 0; k < level; ++k)
        a *= 0.75;
    // Texel coordinates are centred: x = W / 2 gives 0 and x = 0 gives -0.5. There is no
    // half-texel offset, so the range is -0.5 inclusive to 0.5 exclusive.
    double fu = double(x) / W - 0.5, fv = double(y) / H - 0.5;
    double p[4] = {80 * (0.85 * fv - fu), 55 * (fu + fv), 140 * (fu + fv), 150 * (0.85 * fu - fv)};
    *u = int(std::lround(32 * a * (std::cos(p[0]) + std::cos(p[1])) +
                         24 * a * (std::cos(p[2]) + std::cos(p[3]))));
    *v = int(std::lround(32 * a * (std::sin(p[0]) + std::sin(p[1])) +
                         24 * a * (std::sin(p[2]) + std::sin(p[3]))));
}

// Builds a round highlight that falls off with the eighth power of the distance from the centre,
// reaching zero at distance 0.6.
uint8_t RefSpecular(uint32_t x, uint32_t y, uint32_t W, uint32_t H) {
    double fu = double(x) / W - 0.5, fv = double(y) / H - 0.5;
    // t is 1 at the centre, 0 at distance 0.6 and negative beyond. A corner lies at 0.7071, so t
    // is about -0.1785. The even power makes that positive again, but only about 0.0003 after
    // scaling, which floors to 0.
    double t = 1 - std::sqrt(fu * fu + fv * fv) / 0.6;
    double v = 255 * std::pow(t, 8);
    return uint8_t(std::floor(std::min(std::max(v, 0.0), 255.0)));
}

// Baseline parameters for the tests: each value is 1 except the three that steer the technique,
// which are 0, so this set asks for technique 1. Tests then change only the fields they are about.
MapWaterParams Params() {
    MapWaterParams p = {};
    // The level enters the surface height negated: with no waves the water lies at z = -100, as
    // the wave test's expected heights show.
    p.level = 100;
    p.radius = WATER_DEFAULT_RADIUS;
    for (float& v : p.values)
        v = 1;
    p.values[6] = 0; // value 7
    p.values[7] = 0; // value 8
    p.values[2] = 0; // value 3
    p.windX = 1;
    // The fourth byte is the alpha. 128 and 200 are both strictly between 0 and 255, so the
    // baseline water is queued and wants its reflection unless the technique is 0.
    const uint8_t c1[4] = {10, 20, 30, 128}, c2[4] = {40, 50, 60, 200};
    std::memcpy(p.color1, c1, 4);
    std::memcpy(p.color2, c2, 4);
    return p;
}

// Values 7, 8 and 3 of the parameters.
MapWaterParams Wanting(float v7, float v8, float v3) {
    // Starts from the baseline, so wind, colours, level and radius stay the same and a difference
    // in technique can come only from these three values.
    MapWaterParams p = Params();
    p.values[6] = v7, p.values[7] = v8, p.values[2] = v3;
    return p;
}

// ---- Pieces ----

TEST(EnvWaterPieces, WantedTechniqueFromValuesSevenEightThree) {
    // Value 7 decides first. When it is positive, a nonzero value 8 gives technique 4, even a
    // negative one (1, -2), and zero gives 3. When value 7 is zero or negative, value 8 is
    // ignored, as (0, 1, 0) shows, and value 3 chooses 2 if positive, otherwise 1.
    struct Case {
        float v7, v8, v3;
        uint32_t technique;
    } cases[] = {
        {1, 1, 0, 4},     {1, -2, 1, 4}, {1, 0, 1, 3},       {0.001f, 0, 0, 3},
        {0, 1, 1, 2},     {-1, 1, 0.5f, 2}, {0, 1, 0, 1},   {0, 0, 0, 1},
        {0, 0, -1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapWaterWantedTechnique(Wanting(c.v7, c.v8, c.v3)), c.technique)
            << c.v7 << " " << c.v8 << " " << c.v3;
}

// The expected sizes follow from rounding each side down to a power of two, halving it at quality
// 0, and capping at 1024 x 512 for quality 1 or 512 x 256 for quality 0. The width is also held to
// eight times the height and the height to the width: 2048 x 64 at quality 1 gives 512 x 64, and
// 300 x 2000 gives 256 x 256. A back buffer side of 1 gives 0 x 0.
TEST(EnvWaterPieces, ReflectionTargetSizes) {
    struct Case {
        uint32_t W, H, quality, w, h;
    } cases[] = {
        {1600, 900, 0, 512, 256},  {1600, 900, 1, 1024, 512}, {2048, 64, 1, 512, 64},
        {2048, 64, 0, 256, 32},    {1, 900, 0, 0, 0},         {900, 1, 1, 0, 0},
        {2, 2, 0, 1, 1},           {2, 2, 1, 2, 2},           {300, 2000, 1, 256, 256},
        {4096, 4096, 0, 512, 256}, {1023, 511, 1, 512, 256},  {1024, 512, 1, 1024, 512},
        {16, 1, 0, 0, 0},          {17, 2, 1, 16, 2},         {64, 2, 1, 16, 2},
    };
    for (const Case& c : cases) {
        Coord2u d = MapWaterReflectionDims(c.W, c.H, c.quality);
        EXPECT_EQ(d.x, c.w) << c.W << "x" << c.H << " q" << c.quality;
        EXPECT_EQ(d.y, c.h) << c.W << "x" << c.H << " q" << c.quality;
    }
}

TEST(EnvWaterPieces, GeneratedTexelsMatchTheFormulas) {
    // Fresnel: every level of the 256 x 4 chain.
    for (uint32_t k = 0; k < 9; ++k) {
        // The height reaches 1 at level 2 while the width goes on halving, so it must be clamped:
        // level 3 is 32 x 1 and level 8 is 1 x 1. Without the clamp the later levels would have no
        // rows to compare.
        Coord2u d = {256u >> k, std::max(4u >> k, 1u)};
        std::vector<uint8_t> out(d.x * d.y);
        MapWaterFresnelLevel(d, out.data());
        for (uint32_t y = 0; y < d.y; ++y)
            for (uint32_t i = 0; i < d.x; ++i)
                ASSERT_EQ(out[y * d.x + i], RefFresnel(i, d.x)) << k << " " << i;
    }
    // Pins the reference itself: at i = 0 the divisor is 1, so the largest result is exactly 255
    // and the cast to a byte cannot overflow.
    EXPECT_EQ(RefFresnel(0, 256), 255);
    // Perturbation (VU 88, signed) and specular on levels 0, 3 and the last.
    for (uint32_t k : {0u, 3u, 8u}) {
        // At level 8 the single texel has x = y = 0, which the centred coordinates place at -0.5,
        // -0.5. It therefore takes the corner's value, not the centre's, and the specular texel
        // there is 0.
        Coord2u d = {256u >> k, 256u >> k};
        // Each texel takes two signed bytes, with u at the even index and v after it. An unsigned
        // buffer would break the comparison for negative slopes.
        std::vector<int8_t> vu(2 * d.x * d.y);
        std::vector<uint8_t> specular(d.x * d.y);
        MapWaterPerturbationLevel(k, d, vu.data());
        MapWaterSpecularLevel(d, specular.data());
        for (uint32_t y = 0; y < d.y; ++y) {
            for (uint32_t x = 0; x < d.x; ++x) {
                int u, v;
                RefPerturbation(k, x, y, d.x, d.y, &u, &v);
                ASSERT_EQ(vu[2 * (y * d.x + x)], u) << k << " " << x << "," << y;
                ASSERT_EQ(vu[2 * (y * d.x + x) + 1], v) << k << " " << x << "," << y;
                ASSERT_EQ(specular[y * d.x + x], RefSpecular(x, y, d.x, d.y)) << k << " " << x;
            }
        }
    }
    // The highlight's centre is full, its rim at d = 0.6 and the corners are dark.
    std::vector<uint8_t> specular(256 * 256);
    MapWaterSpecularLevel({256, 256}, specular.data());
    // Row 128, column 128 has both centred coordinates at 0, so t is 1 and the full 255 must come
    // out. Texel 0 is a corner, beyond the rim.
    EXPECT_EQ(specular[128 * 256 + 128], 255);
    EXPECT_EQ(specular[0], 0);
}

// The disc is one centre vertex followed by 16 rings of 24 vertices, 385 in total. A ring's last
// vertex repeats its first, so it has 23 segments. That gives 23 fan triangles and 15 bands of 46,
// or 713 triangles.
TEST(EnvWaterPieces, DiscRingsAndTriangles) {
    TArray<Coord3f> p;
    TArray<uint16_t> idx;
    const float R = 1000;
    MapWaterBuildDisc(R, &p, &idx);
    ASSERT_EQ(p.Count(), 1u + 16 * 24);
    ASSERT_EQ(idx.Count(), 3u * (23 + 2 * 23 * 15));
    for (uint32_t k = 0; k < 16; ++k) {
        // Ring radii grow with the square of the ring number, which packs rings close to the
        // centre: with R = 1000, ring 0 has radius 0, ring 1 about 4.4 and ring 15 the full 1000.
        float want = float(k * k) / 225.0f * R;
        const Coord3f& first = p[1 + 24 * k];
        EXPECT_NEAR(std::hypot(first.x, first.y), want, 1e-3f) << k;
        // The closing vertex is a separate one at the starting position, so the index list never
        // has to wrap back to the ring's first vertex.
        const Coord3f& last = p[1 + 24 * k + 23];
        EXPECT_NEAR(last.x, first.x, 1e-3f);
        EXPECT_NEAR(last.y, first.y, 1e-3f);
    }
    // The fan, then the first segment between rings 0 and 1.
    const uint32_t s = 3 * 23;
    // The 23 fan triangles take the first 69 indices, so the bands start at index 69. Ring 0
    // starts at vertex 1 and ring 1 at vertex 25, which makes the first segment the quad 1, 2, 26,
    // 25 split along 1 to 26.
    std::vector<uint16_t> fan(idx.Ptr(), idx.Ptr() + 3), segment(idx.Ptr() + s, idx.Ptr() + s + 6);
    EXPECT_EQ(fan, (std::vector<uint16_t>{0, 2, 1}));
    EXPECT_EQ(segment, (std::vector<uint16_t>{1, 2, 26, 1, 26, 25}));
    // Every triangle turns as the fan and the terrain (clockwise with x east and y north,
    // seen from above); those on ring 0 (radius 0) have no area.
    uint32_t turned = 0;
    for (uint32_t t = 0; t < idx.Count(); t += 3) {
        const Coord3f &a = p[idx[t]], &b = p[idx[t + 1]], &c = p[idx[t + 2]];
        // Twice the signed area from the cross product of two edges. Negative means clockwise in x
        // and y, and a single positive value would reveal a triangle wound against the others.
        float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        EXPECT_LE(area, 0.0f) << t / 3;
        turned += area < 0;
    }
    // Ring 0 collapses to a point, so the 23 fan triangles and one of the two triangles in each
    // segment of the first band are flat. That leaves 23 in the first band and 46 in each of the
    // other 14, or 667 of 713.
    EXPECT_EQ(turned, 23u + 2 * 23 * 14);
    uint16_t top = 0;
    for (uint16_t i : idx)
        top = std::max(top, i);
    // The highest index is 384, the last of 385 vertices: the outer ring is used and no index
    // points past the vertex array.
    EXPECT_EQ(top, 16 * 24);
}

// ---- The chunk ----

std::vector<char16_t> Names(uint32_t count, int32_t emptyAt = -1) {
    // Builds a list of zero-terminated names, nA, nB and so on, closed by one more zero. At
    // emptyAt only the terminator is written, which leaves an empty name in the middle that looks
    // like the list's end.
    std::vector<char16_t> out;
    for (uint32_t i = 0; i < count; ++i) {
        // The cast keeps the comparison signed, so the default of -1 matches no position.
        if (int32_t(i) != emptyAt) {
            out.push_back(u'n');
            out.push_back(char16_t(u'A' + i));
        }
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

// An empty payload means high quality. Otherwise the first four bytes must hold 1 in little-endian
// order and a fifth byte must be present; any nonzero fifth byte, such as 7, counts as 1. A
// different leading value or a short payload still imports, but with quality 0. Extra bytes are
// ignored.
TEST(EnvWaterChunk, QualityAndNoiseNames) {
    struct Case {
        std::vector<uint8_t> payload;
        uint32_t quality;
    } cases[] = {
        {{}, 1},
        {{1, 0, 0, 0, 1}, 1},
        {{1, 0, 0, 0, 7, 9}, 1},
        {{1, 0, 0, 0, 0}, 0},
        {{2, 0, 0, 0, 1}, 0},
        {{1, 0, 0, 0}, 0},
        {{1}, 0},
    };
    for (const Case& c : cases) {
        // For the empty payload the size is 0 and data() may be null, so the import has to cope
        // with both together. Without a name list the name slots must stay null.
        MapWater* w = MapWaterImport(uint32_t(c.payload.size()), c.payload.data(), nullptr);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->m_reflectQuality, c.quality) << c.payload.size();
        EXPECT_EQ(w->noiseNames[0], nullptr);
        MapWaterDestroy(w);
    }
    const uint8_t v1[5] = {1, 0, 0, 0, 0};
    // 32 names are kept; more are ignored.
    for (uint32_t count : {32u, 33u}) {
        // The 33-name case checks that the surplus name neither fails the import nor disturbs slot
        // 31, whose letter is 'A' + 31.
        std::vector<char16_t> names = Names(count);
        MapWater* w = MapWaterImport(5, v1, names.data());
        ASSERT_TRUE(w) << count;
        EXPECT_EQ(std::u16string(w->noiseNames[0]), u"nA");
        EXPECT_EQ(std::u16string(w->noiseNames[31]), std::u16string(u"n") + char16_t(u'A' + 31));
        MapWaterDestroy(w);
    }
    // Too few names, or an empty name where one is due: the chunk is refused, and
    // nothing is read past the list's end. (An empty first name closes the list: no names.)
    for (int32_t emptyAt : {-1, 1, 17, 31}) {
        // At -1 the list is simply one name short. The other positions put an empty name at the
        // second, a middle and the last slot of 32. The vector ends right at the closing zero, so
        // a reader that went on would leave its storage.
        std::vector<char16_t> names = emptyAt < 0 ? Names(31) : Names(32, emptyAt);
        EXPECT_EQ(MapWaterImport(5, v1, names.data()), nullptr) << emptyAt;
    }
    // An empty list: as without names.
    const char16_t none[1] = {0};
    MapWater* w = MapWaterImport(5, v1, none);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->noiseNames[5], nullptr);
    MapWaterDestroy(w);
}

// ---- Over the recording back end ----

constexpr uint32_t WATER_TEST_CAPS = 0x200 | 0x8000 | 0x80000 | 0x800000;

// Gives the device tests a windowed 1600 x 900 device, a recorder with scripted validation
// answers, and ownership of the water records they make. Each record gets its technique and
// resources in its first Update, so caps, metrics and script must be set before that call.
class EnvWaterTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
        // Replaces the system clock with a fixed time before the water clocks are reset, so that
        // results do not depend on when the test runs. TearDown restores the system clock for
        // later tests.
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        MapWaterResetClocks();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        SetCaps(WATER_TEST_CAPS);
        SetMetric(GR_METRIC_BACK_BUFFER_CX, 1600);
        SetMetric(GR_METRIC_BACK_BUFFER_CY, 900);
        SetMetric(GR_METRIC_VIDEO_MEMORY, 0x4000000);
        // Pushes the setup through the device now, so that clearing the recorder further down
        // leaves the test with only its own packets.
        GrDeviceFlush(m_device);
        GrDeviceEndFrame(m_device);
        m_rec.SetAnswer(DDI_VALIDATE_MATERIAL, DDI_RESULT_OK);
        // Runs as a validation packet is recorded and sets the answer for that same packet: a
        // script of one false refuses the first technique tried and accepts the next. Other packet
        // types are ignored.
        m_rec.onPacket = [this](const GrDdiRecordedPacket& p, void*) {
            if (p.type != DDI_VALIDATE_MATERIAL)
                return;
            bool ok = m_validations < m_script.size() ? m_script[m_validations] : true;
            ++m_validations;
            m_rec.SetAnswer(DDI_VALIDATE_MATERIAL, ok ? DDI_RESULT_OK : DDI_RESULT_UNSUPPORTED);
        };
        m_rec.Clear();
        // These two pushes are matched by the pops in TearDown. Without them the camera would leak
        // into the next test through the shared transform stacks.
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, -500}, {100, 0, -400}, {0, 0, -1});
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 40000, 16.0f / 9, 0);
    }
    // Undoes SetUp in reverse: the water records go while their device is still open, then the
    // transforms, the device and the clock, with the base fixture last.
    void TearDown() override {
        for (MapWater* w : m_water)
            MapWaterDestroy(w);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        HandleClose(m_device);
        TimeUseSystemClock();
        GrTest::TearDown();
    }
    // Writes to the windowed mode's metrics, the mode SetUp selects, so a change is seen by the
    // next Update.
    void SetMetric(uint32_t metric, uint32_t value) {
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, metric, value);
    }
    void SetCaps(uint32_t caps) { SetMetric(GR_METRIC_CAPS, caps); }
    // The fixture keeps the record and destroys it in TearDown, so tests must not destroy it
    // themselves.
    MapWater* Make() {
        m_water.push_back(MapWaterCreate());
        return m_water.back();
    }
    // The flag starts at -1, so an update that never wrote it would fail the comparisons with 0
    // and 1 instead of passing by chance.
    int32_t Update(MapWater* w, const MapWaterParams& p, float dt = 0.1f) {
        int32_t reflection = -1;
        MapWaterUpdate(w, dt, {0, 0, -500}, {0.6f, 0, 0.8f}, 0xFF102030, p, &reflection);
        return reflection;
    }
    std::vector<bool> m_script; // validation answers in order; true after the end
    uint32_t m_validations = 0;
    CGrDdiRecorder m_rec;
    HGrDevice m_device = nullptr;
    std::vector<MapWater*> m_water;
};

// The choice starts at the wanted technique and steps down. Techniques that the caps rule out are
// skipped without a validation, so a missing 0x8000 goes from 4 to 2 with one packet. A refused
// one costs a packet: two refusals end at 2 after three. Technique 0 is the fallback and is not
// validated, hence four packets when everything is refused.
TEST_F(EnvWaterTest, TechniqueFromCapsAndValidation) {
    struct Case {
        const char* what;
        uint32_t caps;
        float v7, v8, v3;
        std::vector<bool> script;
        uint32_t technique;
        uint32_t validations;
    } cases[] = {
        {"all, wants 4", WATER_TEST_CAPS, 1, 1, 0, {}, 4, 1},
        {"all, wants 3", WATER_TEST_CAPS, 1, 0, 0, {}, 3, 1},
        {"all, wants 2", WATER_TEST_CAPS, 0, 0, 1, {}, 2, 1},
        {"all, wants 1", WATER_TEST_CAPS, 0, 0, 0, {}, 1, 1},
        {"no bump cap", WATER_TEST_CAPS & ~0x80000u, 1, 1, 1, {}, 0, 0},
        {"no 0x8000", WATER_TEST_CAPS & ~0x8000u, 1, 1, 1, {}, 2, 1},
        {"no 0x800000", WATER_TEST_CAPS & ~0x800000u, 1, 1, 1, {}, 2, 1},
        {"no programs bit: the material file", WATER_TEST_CAPS & ~0x200u, 1, 1, 0, {}, 4, 1},
        {"4 and 3 refused", WATER_TEST_CAPS, 1, 1, 0, {false, false}, 2, 3},
        {"everything refused", WATER_TEST_CAPS, 1, 1, 0, {false, false, false, false}, 0, 4},
        {"1 refused", WATER_TEST_CAPS, 0, 0, 0, {false}, 0, 1},
    };
    for (const Case& c : cases) {
        SetCaps(c.caps);
        m_script = c.script;
        m_validations = 0;
        // A new record per case is needed because a refusal is remembered in the record and would
        // colour the following cases.
        MapWater* w = Make();
        Update(w, Wanting(c.v7, c.v8, c.v3));
        EXPECT_EQ(w->m_technique, c.technique) << c.what;
        EXPECT_EQ(m_validations, c.validations) << c.what;
        // A model exists even with technique 0, so the plain fallback can still be drawn.
        ASSERT_TRUE(w->model) << c.what;
        // Per-technique resources.
        uint32_t t = w->m_technique;
        EXPECT_EQ(w->reflection != nullptr, t >= 1) << c.what;
        EXPECT_EQ(w->textureColor != nullptr, t == 1 || t == 2) << c.what;
        // Slot 31 is the last of the noise layers, so finding it filled shows that the loop ran to
        // the end. The same holds for the materials below.
        EXPECT_EQ(w->m_textureNoise[31] != nullptr, t == 1) << c.what;
        EXPECT_EQ(w->m_texturePerturbation != nullptr, t >= 2) << c.what;
        EXPECT_EQ(w->m_textureFresnel != nullptr, t >= 3) << c.what;
        EXPECT_EQ(w->m_textureSpecular != nullptr, t == 4) << c.what;
        EXPECT_TRUE(w->m_texturePattern) << c.what;
        EXPECT_EQ(w->materials[31] != nullptr, t == 1) << c.what;
    }
}

TEST_F(EnvWaterTest, RefusedTechniqueStaysOffAndRebuildsFollowChanges) {
    MapWater* w = Make();
    m_script = {false}; // 4 refused once
    Update(w, Wanting(1, 1, 0));
    EXPECT_EQ(w->m_technique, 3u);
    EXPECT_FALSE(w->enabled[4]);
    // The handle is kept as evidence: an unchanged handle together with an unchanged validation
    // count shows that no rebuild took place.
    HGrModel model = w->model;
    // Wanting 4 again: off for good, so nothing is rebuilt.
    Update(w, Wanting(1, 1, 0));
    EXPECT_EQ(w->model, model);
    // The two packets both come from the first update: 4 refused, then 3 accepted. Trying 4 again
    // would have made it three or more.
    EXPECT_EQ(m_validations, 2u);
    // A new radius rebuilds, still without 4.
    MapWaterParams p = Wanting(1, 1, 0);
    // The rebuild costs exactly one more packet, for technique 3, because technique 4 is already
    // marked as off.
    p.radius = 20000;
    Update(w, p);
    EXPECT_EQ(w->m_technique, 3u);
    EXPECT_EQ(m_validations, 3u);
    EXPECT_EQ(w->radius, 20000.0f);
    // A texture name drops everything but the reflection target, even the same name.
    HGrTexture target = w->reflection;
    MapWaterSetTexture1(w, u"");
    EXPECT_EQ(w->model, nullptr);
    EXPECT_EQ(w->m_technique, WATER_NO_TECHNIQUE);
    EXPECT_EQ(w->reflection, target);
    EXPECT_EQ(w->m_textureFresnel, nullptr);
    Update(w, p);
    EXPECT_EQ(w->m_technique, 3u);
    EXPECT_EQ(w->reflection, target);
    // A back buffer of another size: a new target and a rebuilt model.
    model = w->model;
    // Only the width changes: 800 rounds down to 512 and is halved to 256 at quality 0, while 900
    // still gives 256. The target shrinks from 512 x 256 to 256 x 256.
    SetMetric(GR_METRIC_BACK_BUFFER_CX, 800);
    Update(w, p);
    EXPECT_EQ(w->reflectionDims.x, 256u);
    EXPECT_EQ(w->reflectionDims.y, 256u);
    EXPECT_NE(w->model, model);
    EXPECT_EQ(w->m_technique, 3u);
}

TEST_F(EnvWaterTest, ReflectionQualityAndVideoMemory) {
    const uint8_t high[5] = {1, 0, 0, 0, 1};
    m_water.push_back(MapWaterImport(5, high, nullptr));
    MapWater* w = m_water.back();
    Update(w, Wanting(0, 0, 1));
    EXPECT_EQ(w->reflectionDims.x, 1024u);
    EXPECT_EQ(w->reflectionDims.y, 512u);
    // A second record is imported because the memory check lowers the quality stored in the record
    // when the target is made. 0x4000000 itself still keeps quality 1; one less drops it to 0 and
    // halves both sides.
    m_water.push_back(MapWaterImport(5, high, nullptr));
    w = m_water.back();
    SetMetric(GR_METRIC_VIDEO_MEMORY, 0x4000000 - 1);
    Update(w, Wanting(0, 0, 1));
    EXPECT_EQ(w->m_reflectQuality, 0u);
    EXPECT_EQ(w->reflectionDims.x, 512u);
    EXPECT_EQ(w->reflectionDims.y, 256u);
}

TEST_F(EnvWaterTest, WavesDrawnAndReflectionWanted) {
    MapWater* w = Make();
    MapWaterParams p = Wanting(1, 0, 0);
    p.values[0] = 3; // amplitude
    const float dt = 0.7f;
    EXPECT_EQ(Update(w, p, dt), 1);
    // Expected height: three sines weighted 0.25, 0.5 and 0.75, doubled, times the amplitude,
    // minus the level. After 0.7 s the sum is about 0.703, so the surface lies near 4.22 - 100 =
    // -95.78.
    double wave = 0.25 * std::sin(2.3271058f * dt) + 0.5 * std::sin(0.9336085f * dt) +
                  0.75 * std::sin(0.28611958f * dt);
    EXPECT_NEAR(MapWaterGetLevel(w), 2 * wave * 3 - 100, 1e-4);
    // Phase 0 turns fastest but weighs nothing; phases wrap at 2 pi.
    for (int i = 0; i < 20; ++i)
        Update(w, p, dt);
    // After 21 steps, 14.7 s have passed. The fastest weighted phase has turned more than five
    // times and the slowest less than once, so both wrapped and unwrapped phases are covered. The
    // tolerance is wider here because the module adds up float steps while the test multiplies
    // once.
    double t = 21 * dt;
    wave = 0.25 * std::sin(2.3271058 * t) + 0.5 * std::sin(0.9336085 * t) +
           0.75 * std::sin(0.28611958 * t);
    EXPECT_NEAR(MapWaterGetLevel(w), 2 * wave * 3 - 100, 1e-3);

    // The water is queued unless both alphas are 0. The reflection is wanted when the first alpha
    // is above 0 and the second below 255: (0, 10) draws without it, (10, 255) also does, and
    // (255, 254) still needs it.
    struct Case {
        uint8_t a1, a2;
        int32_t reflection;
        bool queued;
    } cases[] = {{0, 0, 0, false}, {0, 10, 0, true}, {10, 0, 1, true},
                 {10, 255, 0, true}, {255, 254, 1, true}, {1, 1, 1, true}};
    for (const Case& c : cases) {
        p.color1[3] = c.a1, p.color2[3] = c.a2;
        EXPECT_EQ(Update(w, p), c.reflection) << int(c.a1) << " " << int(c.a2);
        TArray<HGrModel> list;
        MapWaterQueue(w, &list);
        EXPECT_EQ(list.Count(), c.queued ? 1u : 0u) << int(c.a1) << " " << int(c.a2);
    }
    // Technique 0 never wants the reflection.
    SetCaps(0);
    MapWater* plain = Make();
    p.color1[3] = 10, p.color2[3] = 10;
    EXPECT_EQ(Update(plain, p), 0);
    EXPECT_EQ(plain->m_technique, 0u);
}

TEST_F(EnvWaterTest, NoiseLayersAnimateAndColourTextureFollows) {
    MapWater* w = Make();
    MapWaterParams p = Wanting(0, 0, 0);
    p.values[1] = 1; // value 2: the noise runs
    // A step of 0 builds the technique without moving the noise clock, so the layer checks below
    // start exactly at layer 0.
    Update(w, p, 0);
    ASSERT_EQ(w->m_technique, 1u);
    // Limited alpha: 128 stays, colour 1 is taken.
    EXPECT_EQ(w->color[0], 10);
    EXPECT_EQ(w->color[3], 128);
    p.color1[3] = 255;
    Update(w, p, 0);
    // The alpha is held between 1 and 254: 255 becomes 254 here, and 0 becomes 1 below.
    EXPECT_EQ(w->color[3], 254);
    p.color1[3] = 0;
    Update(w, p, 0);
    EXPECT_EQ(w->color[3], 1);
    // 32/3 layers a second: 0.1 s later layer 1, then 2.9 s later layer 0 again (mod 32).
    auto shown = [&]() { return IGrModelFromHandle(w->model)->m_submodel[0].material; };
    EXPECT_EQ(shown(), IGrMaterialFromHandle(w->materials[0]));
    Update(w, p, 0.1f);
    EXPECT_EQ(shown(), IGrMaterialFromHandle(w->materials[1]));
    Update(w, p, 0.1f);
    EXPECT_EQ(shown(), IGrMaterialFromHandle(w->materials[2]));
    // The total is now 3.0 s, and 3 * 32 / 3 = 32 layers, which wraps to 0. The earlier steps gave
    // 1.07 and 2.13, truncated to layers 1 and 2.
    Update(w, p, 2.8f);
    EXPECT_EQ(shown(), IGrMaterialFromHandle(w->materials[0]));
    // Value 2 at 0 stops the clock: the material stays.
    p.values[1] = 0;
    // A running clock would have moved about 10.67 layers in this second, so staying on layer 0
    // shows that it stopped.
    Update(w, p, 1);
    EXPECT_EQ(shown(), IGrMaterialFromHandle(w->materials[0]));
}

TEST_F(EnvWaterTest, ReflectionPassClipsAtTheWater) {
    MapWater* w = Make();
    Update(w, Wanting(1, 0, 0));
    // Sends out the packets from building the water and then clears the recorder, so that the
    // counts below belong to the reflection pass alone.
    GrDeviceFlush(m_device);
    GrDeviceEndFrame(m_device);
    m_rec.Clear();
    MapWaterRenderReflection(w, 0, nullptr);
    GrDeviceFlush(m_device);
    GrDeviceEndFrame(m_device);
    std::vector<GrDdiRecordedPacket> clips = m_rec.PacketsOf(DDI_SET_CLIP_PLANES);
    ASSERT_GE(clips.size(), 2u);
    DdiSetClipPlanes head;
    std::memcpy(&head, clips[0].bytes.data(), sizeof(head));
    ASSERT_EQ(head.count, 1u);
    float plane[4];
    // The plane's four floats follow directly after the packet header, so they are read at that
    // offset.
    std::memcpy(plane, clips[0].bytes.data() + sizeof(head), sizeof(plane));
    EXPECT_EQ(plane[0], 0.0f);
    EXPECT_EQ(plane[1], 0.0f);
    EXPECT_EQ(plane[2], -1.0f);
    // The plane is zero at z = level + 1 and positive for smaller z. Height grows towards negative
    // z here, so the positive side holds what is above the water, with the cut one unit below the
    // surface.
    EXPECT_EQ(plane[3], MapWaterGetLevel(w) + 1);
    std::memcpy(&head, clips.back().bytes.data(), sizeof(head));
    // The last clip packet must carry no planes; otherwise the water's plane would go on cutting
    // whatever is drawn after the reflection.
    EXPECT_EQ(head.count, 0u);
    std::vector<GrDdiRecordedPacket> clears = m_rec.PacketsOf(DDI_CLEAR);
    ASSERT_EQ(clears.size(), 1u);
    DdiClear clear;
    std::memcpy(&clear, clears[0].bytes.data(), sizeof(clear));
    EXPECT_EQ(clear.flags, 2u);
    EXPECT_EQ(m_rec.PacketsOf(DDI_SET_RENDER_TARGET).size(), 2u);
}

} // namespace

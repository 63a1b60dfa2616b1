/*
 * Checks the environment from its file chunk to what reaches the device: import, region weights
 * and blending, fades, the night settings, haze, lights, wind, water and the fireworks show. Chunk
 * assembles the bytes of a file chunk from parts that a test can spoil, while the fixture's Make
 * fills the records directly and bypasses the importer. EnvDeviceTest adds an open device, a
 * recorder and a fixed clock for tests that look at packets, lights or generated quads. Settings
 * are changed in the records and reach the blended result at the next EnvUpdate. The name pool,
 * the haze scale and the firework shell count are program-wide, so one test must not leave them
 * changed for the next.
 */
#include "Engine/Map/Env/Env.h"

#include "../Gr/GrDdiRecorder.h"
#include "../Gr/GrTestFixture.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Gr/GrRand.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/Env/EnvFireworks.h"
#include "Engine/Map/Env/EnvWater.h"
#include "Engine/Map/MapModules.h"
#include "Engine/Map/MapTrace.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/Model.h"
#include "support/LogCapture.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr Rect2f kMapRect = {-3072, -3072, 3072, 3072};

// An Environment chunk put together field by field.
struct Chunk {
    // A non-zero upper half selects the 16-byte sky record; ENV_VERSION alone means the 15-byte
    // one.
    uint32_t version = ENV_VERSION | 1u << 16;
    // Records of the eight tables; each table's record count is its size / record size.
    std::vector<uint8_t> tables[8];
    // Eight 16-bit record indices, one per table, then one byte with the light angle.
    std::vector<uint8_t> global = std::vector<uint8_t>(17, 0);
    std::vector<uint8_t> regions; // 32-byte records
    std::vector<uint8_t> tags;    // 5-byte records
    std::vector<uint8_t> polygons;
    uint32_t polygonCount = 0;
    bool withPolygons = false;
    bool withEnd = true;

    static uint32_t RecordSize(uint32_t table, uint32_t version) {
        const uint32_t sizes[] = {10, 6, 19, 8, 2, 15, 57, 4};
        return table == 5 && (version >> 16) ? 16 : sizes[table];
    }
    // One record per table is the least that can be imported: an empty table is refused, and the
    // global's zero indices need a record 0 to point at. In a region, index 0 means no override,
    // so real overrides start at record 1.
    Chunk() {
        for (uint32_t t = 0; t < 8; ++t)
            AddRecord(t);
    }
    // A record of zeros (names none).
    std::vector<uint8_t>& AddRecord(uint32_t table) {
        // No name is written as 0xFFFF. Zero bytes would mean entry 0 of the name list, so the
        // name fields have to be set at their offsets in each table that has them.
        std::vector<uint8_t> r(RecordSize(table, version), 0);
        auto noName = [&](uint32_t at) { r[at] = r[at + 1] = 0xFF; };
        switch (table) {
        case 0: noName(8); break;
        case 4: noName(0); break;
        case 5: noName(1), noName(3), noName(5), noName(7); break;
        case 6: noName(53), noName(55); break;
        }
        tables[table].insert(tables[table].end(), r.begin(), r.end());
        return tables[table];
    }
    // The pointer leads into the table's vector and goes stale when AddRecord grows that table, so
    // add the records first. For table 5 the offset depends on the version as well.
    uint8_t* Record(uint32_t table, uint32_t index) {
        return tables[table].data() + index * RecordSize(table, version);
    }
    static void Put16(std::vector<uint8_t>* out, uint32_t v) {
        out->push_back(uint8_t(v));
        out->push_back(uint8_t(v >> 8));
    }
    // Written low byte first, so the chunk is little-endian on whatever host runs the test.
    static void Put32(std::vector<uint8_t>* out, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            out->push_back(uint8_t(v >> (8 * k)));
    }
    // Eight 16-bit indices and four 32-bit values make the 32 bytes of a record. The radii are
    // plain distances here; the import squares them, so 300 becomes 90000.
    void AddRegion(const uint16_t idx[8], int32_t x, int32_t y, uint32_t inner, uint32_t outer) {
        for (int i = 0; i < 8; ++i)
            Put16(&regions, idx[i]);
        Put32(&regions, uint32_t(x));
        Put32(&regions, uint32_t(y));
        Put32(&regions, inner);
        Put32(&regions, outer);
    }
    // env is a region number, or 0xFFFF for the global record.
    void AddTag(uint32_t number, uint32_t env, uint8_t flags) {
        Put16(&tags, number);
        Put16(&tags, env);
        tags.push_back(flags);
    }
    // Several records may name the same region, and the import joins their points. The point count
    // is a single byte, so one record holds at most 255.
    void AddPolygon(uint32_t region, std::vector<Coord2f> points) {
        withPolygons = true;
        ++polygonCount;
        polygons.push_back(uint8_t(points.size()));
        Put16(&polygons, region);
        for (const Coord2f& p : points) {
            uint32_t bits[2];
            std::memcpy(bits, &p, 8);
            Put32(&polygons, bits[0]);
            Put32(&polygons, bits[1]);
        }
    }
    // Sections go out in ascending tag order with the end tag last. Counts are worked out from the
    // sizes, so a table that a test has emptied is written with count 0 and not left out, which is
    // how the importer gets to see an empty table.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out;
        Put32(&out, ENV_SIGNATURE);
        Put32(&out, version);
        for (uint32_t t = 0; t < 8; ++t) {
            out.push_back(uint8_t(t));
            Put16(&out, uint32_t(tables[t].size() / RecordSize(t, version)));
            out.insert(out.end(), tables[t].begin(), tables[t].end());
        }
        out.push_back(8);
        out.insert(out.end(), global.begin(), global.end());
        out.push_back(9);
        Put16(&out, uint32_t(regions.size() / 32));
        out.insert(out.end(), regions.begin(), regions.end());
        out.push_back(11);
        Put16(&out, uint32_t(tags.size() / 5));
        out.insert(out.end(), tags.begin(), tags.end());
        if (withPolygons) {
            out.push_back(12);
            Put16(&out, polygonCount);
            out.insert(out.end(), polygons.begin(), polygons.end());
        }
        if (withEnd)
            out.push_back(uint8_t(ENV_TAG_END));
        return out;
    }
    Environment* Import(const char16_t* names = nullptr) const {
        // The bytes die when this returns, so the environment cannot keep pointers into them. The
        // caller owns the result.
        std::vector<uint8_t> b = Bytes();
        return EnvDataImport(uint32_t(b.size()), b.data(), names);
    }
};

const uint16_t kNoOverride[8] = {};

// A region's area and settings (records themselves are not copied).
struct RegionDesc {
    // inner and outer are squared distances, as the record stores them, in contrast to the plain
    // radii of a chunk.
    float x, y, inner, outer;
    uint32_t flags;
    EnvSettings s;
    std::vector<Coord2f> polygon;
};

void FillRegion(EnvRecord* region, const RegionDesc& r) {
    region->x = r.x, region->y = r.y, region->inner = r.inner, region->outer = r.outer;
    region->flags = r.flags;
    // A flat copy that takes no reference on names, so a description should not carry pooled ones.
    region->s = r.s;
    for (const Coord2f& p : r.polygon)
        region->polygon.Add(p);
}

class EnvTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup(); // the fireworks' textures
        MapModuleStandInReset();
        ModelSwitchesReset();
        // The scale is not part of an environment, and one of the tests ends with it at 1.55, so
        // it is set again before each test.
        EnvSetHazeScale(1.0f);
    }
    void TearDown() override {
        if (m_env)
            EnvDestroy(m_env);
        EXPECT_EQ(EnvNameCount(), 0u);
        PostProcShutdown();
        IGrLightReset();
        GrTest::TearDown();
    }
    // A default environment with the given regions (the global record's settings are
    // the defaults, each region's are given).
    Environment* Make(std::vector<RegionDesc> regions) {
        Environment* env = new Environment;
        EnvSetDefaults(&env->global);
        for (const RegionDesc& r : regions) {
            auto* region = new EnvRecord;
            FillRegion(region, r);
            env->regions.Add(region);
        }
        // Set-up comes last, when the global and the regions are in place. The caller stores the
        // result in m_env, which TearDown destroys.
        EnvSetup(env, kMapRect, nullptr, nullptr);
        return env;
    }
    static RegionDesc Region(float x, float y, float inner, float outer, uint32_t flags) {
        EnvRecord defaults;
        EnvSetDefaults(&defaults);
        return {x, y, inner, outer, flags, defaults.s, {}};
    }
    // Returns a copy of the blended settings. Names in the copy hold no reference of their own and
    // must not be released.
    static EnvSettings Update(Environment* env, Coord3f at) {
        EnvUpdate(env, nullptr, 0.1f, at, {1, 0, 0});
        return env->blended;
    }
    Environment* m_env = nullptr;
};

// ---- The chunk ----

TEST_F(EnvTest, ImportDecodesEveryTable) {
    Chunk c;
    for (uint32_t t = 0; t < 8; ++t)
        c.AddRecord(t);
    // Fractions are bytes over 256, so 128 is 0.5 and 255 stays just short of 1. The altitude is
    // stored low byte first from byte 2: 0x40, 0x1F is 0x1F40, or 8000. Bytes 8 and 9 pick name 1,
    // sun.dds.
    uint8_t* clouds = c.Record(0, 1);
    clouds[0] = 128, clouds[1] = 64, clouds[2] = 0x40, clouds[3] = 0x1F;
    clouds[6] = 255, clouds[7] = 32, clouds[8] = 1, clouds[9] = 0;
    uint8_t* post = c.Record(1, 1);
    const uint8_t postBytes[6] = {16, 255, 1, 1, 2, 3};
    std::memcpy(post, postBytes, 6);
    // Distances are 32-bit and follow the three colour bytes: 0x03E8 is a start of 1000 and 0x2710
    // an end of 10000. The height at byte 11 is signed, and -500 would come out as a huge number
    // if it were read as unsigned.
    uint8_t* haze = c.Record(2, 1);
    haze[0] = 9, haze[3] = 0xE8, haze[4] = 0x03, haze[7] = 0x10, haze[8] = 0x27;
    const uint32_t minus500 = uint32_t(-500);
    std::memcpy(haze + 11, &minus500, 4);
    uint8_t* lights = c.Record(3, 1);
    lights[3] = 192, lights[7] = 255, lights[4] = 0xAB;
    uint8_t* extra = c.Record(4, 1);
    extra[0] = 0, extra[1] = 0;
    // Scroll speeds are 16-bit and decode as n / 32768 - 1: 0 gives -1 and 65535 just under 1, so
    // a record of zeros does scroll. Byte 15 exists in the longer record alone and becomes value
    // 1: 32 / 256 = 0.125.
    uint8_t* sky = c.Record(5, 1);
    sky[0] = 64, sky[9] = 128, sky[10] = 0, sky[11] = 0, sky[12] = 0xFF, sky[13] = 0xFF;
    sky[14] = 255, sky[15] = 32, sky[7] = 1, sky[8] = 0;
    // The flags byte 0xFD has to come out as 5, since its upper five bits are dropped. The float
    // values start at byte 9, so values[8] sits at 9 + 8 * 4 = 41.
    uint8_t* water = c.Record(6, 1);
    water[0] = 3, water[1] = 0xFD;
    const float level = -12.5f, value9 = 7.25f;
    std::memcpy(water + 5, &level, 4);
    std::memcpy(water + 41, &value9, 4);
    water[45] = 1, water[48] = 4, water[52] = 8;
    water[53] = 0, water[54] = 0;
    // Angles are bytes times pi / 128. 64 is a quarter turn, and 65 as an elevation lies just
    // beyond it, so a full turn is taken off. Speed is the byte times 3.90625, which makes 255
    // about 996.
    uint8_t* wind = c.Record(7, 1);
    wind[0] = 64, wind[1] = 65, wind[2] = 128, wind[3] = 255;
    // Index 1 in all eight places points at the records filled in above and sets every override
    // flag, so the region shows what each table decoded to.
    const uint16_t all[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    c.AddRegion(all, -100, 200, 300, 400);
    c.global[16] = 32; // light angle pi / 4
    const char16_t names[] = u"cloud.dds\0sun.dds\0";
    m_env = c.Import(names);
    ASSERT_TRUE(m_env);
    ASSERT_EQ(m_env->regions.Count(), 1u);
    const EnvRecord& g = m_env->global;
    EXPECT_EQ(g.flags, uint32_t(ENV_ALL));
    EXPECT_EQ(g.s.lights.angle, 32 * ENV_PI / 128);
    EXPECT_EQ(g.s.clouds.tiling, 1.0f);
    EXPECT_EQ(g.s.sky.scroll1, -1.0f);

    const EnvRecord& r = *m_env->regions[0];
    EXPECT_EQ(r.flags, uint32_t(ENV_ALL));
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(r.x, -100.0f);
    EXPECT_EQ(r.y, 200.0f);
    EXPECT_EQ(r.inner, 90000.0f);
    EXPECT_EQ(r.outer, 160000.0f);
    // The light angle is not in the lights table but in the global record's last byte, so the
    // region gets it although it overrides the lights.
    EXPECT_EQ(r.s.lights.angle, g.s.lights.angle); // from the global record
    EXPECT_EQ(r.s.clouds.opacity, 0.5f);
    EXPECT_EQ(r.s.clouds.thickness, 0.25f);
    EXPECT_EQ(r.s.clouds.altitude, float(0x1F40));
    EXPECT_EQ(r.s.clouds.tiling, 1 + 255 * 15 / 256.0f);
    EXPECT_EQ(r.s.clouds.speed, 0.125f);
    EXPECT_EQ(std::u16string(r.s.clouds.texture), u"sun.dds");
    EXPECT_EQ(r.s.post.bloom, 0.0625f);
    EXPECT_EQ(r.s.post.saturation, 255 / 256.0f);
    EXPECT_EQ(r.s.post.tint[2], 3);
    EXPECT_EQ(r.s.haze.color[0], 9);
    EXPECT_EQ(r.s.haze.start, 1000.0f);
    EXPECT_EQ(r.s.haze.end, 10000.0f);
    EXPECT_EQ(r.s.haze.heightA, -500.0f);
    EXPECT_EQ(r.s.lights.intensity1, 0.75f);
    EXPECT_EQ(r.s.lights.intensity2, 255 / 256.0f);
    EXPECT_EQ(r.s.lights.color2[0], 0xAB);
    EXPECT_EQ(std::u16string(r.s.extraName), u"cloud.dds");
    EXPECT_EQ(r.s.sky.value[0], 0.25f);
    EXPECT_EQ(r.s.sky.value[1], 0.125f);
    EXPECT_EQ(r.s.sky.value[2], 0.5f);
    EXPECT_EQ(r.s.sky.scroll1, -1.0f);
    EXPECT_EQ(r.s.sky.scroll2, 65535 / 32768.0f - 1);
    EXPECT_EQ(r.s.sky.sunSize, 255 / 256.0f);
    EXPECT_EQ(std::u16string(r.s.sky.sunTexture), u"sun.dds");
    EXPECT_EQ(r.s.sky.texture[0], nullptr);
    EXPECT_EQ(r.s.water.type, 3u);
    EXPECT_EQ(r.s.water.flags, 5u);
    EXPECT_EQ(r.s.water.level, level);
    EXPECT_EQ(r.s.water.values[8], value9);
    EXPECT_EQ(r.s.water.color1[0], 1);
    EXPECT_EQ(r.s.water.color2[3], 8);
    EXPECT_EQ(std::u16string(r.s.water.texture[0]), u"cloud.dds");
    EXPECT_EQ(r.s.wind.azimuth, 64 * ENV_PI / 128);
    EXPECT_EQ(r.s.wind.elevation, 65 * ENV_PI / 128 - 2 * ENV_PI);
    EXPECT_NEAR(r.s.wind.elevation, ENV_PI / 2 + 0.0245f - 2 * ENV_PI, 1e-4f);
    EXPECT_EQ(r.s.wind.gust, 0.5f);
    EXPECT_EQ(r.s.wind.speed, 255 * 3.90625f);
    // Pooled names: one text per name, the same pointer wherever it is used.
    EXPECT_EQ(r.s.clouds.texture, r.s.sky.sunTexture);
    EXPECT_EQ(r.s.extraName, r.s.water.texture[0]);
    // cloud.dds and its terminator take 10 characters, so names + 10 is where sun.dds stands in
    // the caller's list. A different pointer shows that the pool made its own copy and does not
    // depend on the list.
    EXPECT_NE(r.s.clouds.texture, names + 10);
    EXPECT_EQ(EnvNameCount(), 2u);
}

TEST_F(EnvTest, ImportElevationAndSkyRecordBounds) {
    // Byte 64 decodes to pi / 2 exactly and stays; a 15-byte sky record has no value 1.
    Chunk c;
    // The constructor wrote a 16-byte sky record under the other version. With the upper half now
    // 0 a record is 15 bytes, so the table is rebuilt at that size with its four names set to
    // none.
    c.version = ENV_VERSION;
    c.tables[5].assign(15, 0);
    c.tables[5][1] = c.tables[5][2] = c.tables[5][3] = c.tables[5][4] = 0xFF;
    c.tables[5][5] = c.tables[5][6] = c.tables[5][7] = c.tables[5][8] = 0xFF;
    c.tables[5][14] = 128;
    c.Record(7, 0)[1] = 64;
    m_env = c.Import();
    ASSERT_TRUE(m_env);
    EXPECT_EQ(m_env->global.s.wind.elevation, ENV_PI / 2);
    EXPECT_EQ(m_env->global.s.sky.sunSize, 0.5f);
    EXPECT_EQ(m_env->global.s.sky.value[1], 0.0f);
}

TEST_F(EnvTest, ImportRejectsBrokenChunks) {
    struct Case {
        const char* what;
        void (*edit)(Chunk*);
    } cases[] = {
        {"empty tables", [](Chunk* c) { c->tables[3].clear(); }},
        {"water type 4", [](Chunk* c) { c->Record(6, 0)[0] = 4; }},
        {"global index at the count", [](Chunk* c) { c->global[2] = 1; }},
        {"region index at the count",
         [](Chunk* c) {
             const uint16_t idx[8] = {0, 0, 0, 0, 0, 0, 0, 1};
             c->AddRegion(idx, 0, 0, 1, 2);
         }},
        {"name past the list", [](Chunk* c) { c->Record(0, 0)[8] = 2, c->Record(0, 0)[9] = 0; }},
        {"tag naming region 1 of 1",
         [](Chunk* c) {
             c->AddRegion(kNoOverride, 0, 0, 1, 2);
             c->AddTag(5, 1, 0);
         }},
        {"polygon naming region 1 of 1",
         [](Chunk* c) {
             c->AddRegion(kNoOverride, 0, 0, 1, 2);
             c->AddPolygon(1, {{0, 0}, {10, 0}, {10, 10}});
         }},
        {"missing end tag", [](Chunk* c) { c->withEnd = false; }},
        {"version 17", [](Chunk* c) { c->version = 17; }},
    };
    const char16_t names[] = u"a.dds\0b.dds\0";
    // Each edit breaks one rule in a chunk that would otherwise import. Indices are refused from
    // the count on: with one record 1 is too high, with two names 2 is. An empty pool afterwards
    // shows that names taken before the bad field was reached have been given back.
    for (const Case& k : cases) {
        Chunk c;
        k.edit(&c);
        EXPECT_EQ(c.Import(names), nullptr) << k.what;
        EXPECT_EQ(EnvNameCount(), 0u) << k.what;
    }
    // The name list's last entry is still in range.
    Chunk ok;
    ok.Record(0, 0)[8] = 1, ok.Record(0, 0)[9] = 0;
    m_env = ok.Import(names);
    ASSERT_TRUE(m_env);
    EXPECT_EQ(std::u16string(m_env->global.s.clouds.texture), u"b.dds");

    // Every truncation of a full chunk fails without reading past it.
    Chunk full;
    // A region, a tag and a polygon are added so that cuts also fall inside those sections.
    full.AddRegion(kNoOverride, 0, 0, 1, 2);
    full.AddTag(1, 0xFFFF, 0);
    full.AddPolygon(0, {{0, 0}, {10, 0}, {10, 10}});
    std::vector<uint8_t> bytes = full.Bytes();
    for (size_t n = 0; n < bytes.size(); ++n) {
        // A vector of exactly n bytes has nothing valid behind the cut, so a memory checker can
        // notice a read past it.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        EXPECT_EQ(EnvDataImport(uint32_t(n), cut.data(), names), nullptr) << n;
    }
    // The whole chunk does import, so the failures above come from the cuts. m_env is still in
    // use, so this second environment is freed by hand.
    Environment* env = EnvDataImport(uint32_t(bytes.size()), bytes.data(), names);
    ASSERT_TRUE(env);
    EnvFree(env);
}

// A failed import gives back only the names it took from the pool: another environment
// holding the same name keeps it whole.
TEST_F(EnvTest, FailedImportLeavesSharedNamesAlone) {
    const char16_t names[] = u"a.dds\0";
    Chunk held;
    held.Record(0, 0)[8] = 0, held.Record(0, 0)[9] = 0;
    m_env = held.Import(names);
    ASSERT_TRUE(m_env);
    const char16_t* shared = m_env->global.s.clouds.texture;
    struct Case {
        const char* what;
        void (*edit)(Chunk*);
    } cases[] = {
        // The global record's clouds take the name, its water then fails.
        {"global", [](Chunk* c) { c->Record(0, 0)[8] = 0, c->Record(0, 0)[9] = 0, c->Record(6, 0)[0] = 4; }},
        // A region's clouds take the name, its water then fails.
        {"region",
         [](Chunk* c) {
             c->AddRecord(0), c->AddRecord(6);
             c->Record(0, 1)[8] = 0, c->Record(0, 1)[9] = 0, c->Record(6, 1)[0] = 4;
             // The first and seventh places are the clouds and the water. The global keeps using
             // the good records 0, so the import gets past it and fails inside the region.
             const uint16_t idx[8] = {1, 0, 0, 0, 0, 0, 1, 0};
             c->AddRegion(idx, 0, 0, 1, 2);
         }},
    };
    for (const Case& k : cases) {
        Chunk failing;
        k.edit(&failing);
        EXPECT_EQ(failing.Import(names), nullptr) << k.what;
        // The pool counts distinct texts, so 1 means that the held copy is still there. One
        // release too many would have freed it and left shared dangling.
        EXPECT_EQ(EnvNameCount(), 1u) << k.what;
        EXPECT_EQ(m_env->global.s.clouds.texture, shared) << k.what;
        EXPECT_EQ(std::u16string(shared), u"a.dds") << k.what;
    }
    // The survivor's name is still the pool's: the same text takes the same copy.
    const char16_t* again = EnvNameAcquire(u"A.DDS");
    // The lookup ignores case, so A.DDS finds a.dds. It took one more reference, which is released
    // again or the teardown's count would not reach 0.
    EXPECT_EQ(again, shared);
    EnvNameRelease(again);
}

TEST_F(EnvTest, ImportFlagsTagsAndPolygons) {
    Chunk c;
    for (uint32_t t = 0; t < 8; ++t)
        c.AddRecord(t);
    // The non-zero places 0, 2, 6 and 7 are the clouds, haze, water and wind tables, the four
    // flags expected for region 1.
    const uint16_t some[8] = {1, 0, 1, 0, 0, 0, 1, 1};
    c.AddRegion(kNoOverride, 10, 20, 5, 50);
    c.AddRegion(some, 10, 20, 5, 50);
    c.AddRegion(kNoOverride, 10, 20, 5, 50);
    c.AddTag(7, 0xFFFF, 0);
    c.AddTag(8, 1, 1);
    c.AddTag(9, 1, 0); // a later tag replaces the record's back pointer
    // Region 2 becomes a square of side 10 centred on (105, 5), in two records.
    c.AddPolygon(2, {{100, 0}, {110, 0}});
    c.AddPolygon(2, {{110, 10}, {100, 10}});
    m_env = c.Import();
    ASSERT_TRUE(m_env);
    EXPECT_EQ(m_env->regions[0]->flags, 0u);
    EXPECT_EQ(m_env->regions[1]->flags, uint32_t(ENV_CLOUDS | ENV_HAZE | ENV_WATER | ENV_WIND));
    ASSERT_TRUE(m_env->global.tag);
    EXPECT_EQ(m_env->global.tag->GetValue(), 7u);
    // The chunk's 0xFFFF for the global becomes index -1.
    EXPECT_EQ(m_env->global.tag->index, -1);
    ASSERT_TRUE(m_env->regions[1]->tag);
    EXPECT_EQ(m_env->regions[1]->tag->GetValue(), 9u);
    // Tag 8 stays in the table with its dormant flag, although region 1 now points back to tag 9.
    EXPECT_EQ(m_env->tags.Find(THashKeyVal<uint32_t>(8))->dormant, 1u);
    const EnvRecord& square = *m_env->regions[2];
    EXPECT_EQ(square.polygon.Count(), 4u);
    EXPECT_EQ(square.x, 105.0f);
    EXPECT_EQ(square.y, 5.0f);
    // The polygon replaces the centre and the outer radius of the record. Outer is the squared
    // distance from the centre to a corner, 5 * 5 + 5 * 5 = 50, and no longer 50 * 50 = 2500.
    // Inner is still the record's 5 * 5 = 25.
    EXPECT_EQ(square.outer, 50.0f);
    EXPECT_EQ(square.inner, 25.0f); // the fade distance stays
    EXPECT_EQ(m_env->regions[0]->polygon.Count(), 0u);
}

// ---- Blending ----

TEST_F(EnvTest, NoRegionsGivesExactlyTheGlobal) {
    m_env = Make({});
    EnvSettings s = Update(m_env, {100, 200, -50});
    // Compared byte for byte: with no regions the result has to be a plain copy, as a sum of
    // weighted values could differ in the last bit.
    EXPECT_EQ(std::memcmp(&s, &m_env->global.s, sizeof(s)), 0);
    ASSERT_EQ(m_env->cloudSelection.Count(), 1u);
    EXPECT_EQ(m_env->cloudSelection[0].key, -1);
    EXPECT_EQ(m_env->cloudSelection[0].weight, 1.0f);
}

TEST_F(EnvTest, CircleHalfwayGivesMidpoints) {
    RegionDesc r = Region(0, 0, 100, 300, ENV_HAZE | ENV_POST | ENV_WATER);
    r.s.haze.start = 7000;
    r.s.haze.color[0] = 0x00;
    r.s.post.bloom = 0.5f;
    r.s.water.values[0] = 3.0f;
    r.s.water.level = 77;
    r.s.lights.intensity1 = 0.1f; // not overridden
    m_env = Make({r});
    // d^2 = 200: halfway between inner and outer.
    EnvSettings s = Update(m_env, {10, 10, 0});
    // The weight is (300 - 200) / (300 - 100) = 0.5. The global defaults of 5000, 0x80, 0 and 1
    // meet 7000, 0, 0.5 and 3 in the middle. The region's light intensity has no effect, because
    // its flags leave the lights out.
    EXPECT_EQ(s.haze.start, 6000.0f);
    EXPECT_EQ(s.haze.color[0], 0x40);
    EXPECT_EQ(s.post.bloom, 0.25f);
    EXPECT_EQ(s.water.values[0], 2.0f);
    EXPECT_EQ(s.lights.intensity1, 0.7f);
    EXPECT_EQ(s.water.level, 77.0f); // picked from the best water record, not blended
    ASSERT_EQ(m_env->skySelection.Count(), 1u);
    EXPECT_EQ(m_env->skySelection[0].key, -1); // the region has no sky
    ASSERT_EQ(m_env->cloudSelection.Count(), 1u);
    // Just beyond the outer circle: no part at all.
    s = Update(m_env, {17.33f, 0, 0});
    // 17.33 squared is 300.3, just over 300, so the region drops out and the default 5000 is back.
    EXPECT_EQ(s.haze.start, 5000.0f);
}

TEST_F(EnvTest, TwoFullRegionsShareHalvesAndDormantNeverCounts) {
    RegionDesc a = Region(0, 0, 400, 900, ENV_HAZE | ENV_CLOUDS);
    RegionDesc b = Region(5, 0, 400, 900, ENV_HAZE);
    a.s.haze.end = 1000;
    b.s.haze.end = 3000;
    a.s.clouds.altitude = 99;
    m_env = Make({a, b});
    EnvSettings s = Update(m_env, {2, 0, 0});
    // The camera is within 20 of both centres, so both weights are 1 and get scaled to halves:
    // (1000 + 3000) / 2 = 2000. The cloud altitude is taken whole from region a and not averaged
    // with the global's 1600.
    EXPECT_EQ(s.haze.end, 2000.0f);
    EXPECT_EQ(s.clouds.altitude, 99.0f);
    float total = 0;
    for (const EnvSelection& e : m_env->cloudSelection)
        total += e.weight;
    EXPECT_EQ(total, 1.0f);
    EXPECT_EQ(m_env->cloudSelection.Count(), 2u);

    // Region a's tag dormant: only b counts, and at full weight the global adds nothing.
    EnvTag tag;
    // The tag is a local variable, so the region's pointer to it is cleared further down before
    // the environment can outlive it.
    tag.SetValue(3);
    tag.index = 0;
    tag.dormant = 1;
    m_env->regions[0]->tag = &tag;
    s = Update(m_env, {2, 0, 0});
    EXPECT_EQ(s.haze.end, 3000.0f);
    EXPECT_EQ(s.clouds.altitude, 1600.0f);
    m_env->regions[0]->tag = nullptr;
    // Total weight between 1 and 2 (a full, b at 0.96): the global adds nothing.
    s = Update(m_env, {0, std::sqrt(395.0f), 0});
    // Region a is at squared distance 395, inside 400, and b at 25 + 395 = 420, which gives (900 -
    // 420) / 500 = 0.96. Dividing by the sum of 1.96 puts the haze end at about 1980.
    EXPECT_NEAR(s.haze.end, (1000 + 3000 * 0.96f) / 1.96f, 0.5f);
}

TEST_F(EnvTest, RegionWeights) {
    EnvRecord circle, rim, square, faded;
    FillRegion(&circle, Region(0, 0, 100, 300, ENV_ALL));
    // Equal radii make the fade width zero. The weight must still be 1 up to distance 10 and must
    // not come from a division by that width.
    FillRegion(&rim, Region(0, 0, 100, 100, ENV_ALL));
    RegionDesc squareDesc = Region(5, 5, 0, 50, ENV_ALL);
    squareDesc.polygon = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    FillRegion(&square, squareDesc);
    // For a polygon, inner is the squared depth over which the edge fades. At (5, 2) the nearest
    // edge is 2 away, which gives 4 / 16 = 0.25, and at (9, 9) it is 1 away, which gives 1 / 16.
    // The square before this one has inner 0 and weighs 1 wherever a point is inside.
    squareDesc.inner = 16;
    FillRegion(&faded, squareDesc);
    struct Case {
        const EnvRecord* r;
        Coord2f p;
        bool in;
        float w;
    } cases[] = {
        {&circle, {0, 0}, true, 1},       {&circle, {10, 0}, true, 1},
        {&circle, {0, 10.5f}, true, (300 - 110.25f) / 200}, {&circle, {10, 10}, true, 0.5f},
        {&circle, {0, 17.3205f}, true, (300 - 17.3205f * 17.3205f) / 200},
        {&circle, {0, 17.5f}, false, 0},   {&rim, {10, 0}, true, 1},
        {&rim, {0, 10.01f}, false, 0},     {&square, {5, 5}, true, 1},
        {&square, {9, 1}, true, 1},        {&square, {20, 5}, false, 0},
        {&faded, {5, 5}, true, 1},         {&faded, {5, 2}, true, 0.25f},
        {&faded, {9, 9}, true, 1 / 16.0f},
    };
    for (const Case& c : cases) {
        // -1 is no possible weight, so it gives away a call that reports a hit without writing
        // one. Outside a region the weight is not looked at.
        float w = -1;
        EXPECT_EQ(EnvRegionWeight(*c.r, c.p, &w), c.in) << c.p.x << " " << c.p.y;
        if (c.in) {
            EXPECT_FLOAT_EQ(w, c.w) << c.p.x << " " << c.p.y;
        }
    }
}

TEST_F(EnvTest, ColorBytesAndHazeScale) {
    // The conversion rounds halves up and clamps: 0.49 becomes 0, 0.5 becomes 1 and 254.5 becomes
    // 255, while -3 and 900 are held at 0 and 255.
    const float in[6] = {-3, 0.49f, 0.5f, 254.5f, 255.49f, 900};
    uint8_t out[6];
    EnvColorToBytes(in, 6, out);
    const uint8_t want[6] = {0, 0, 1, 255, 255, 255};
    EXPECT_EQ(std::memcmp(out, want, 6), 0);
    // A scale below 0.1 is raised to 0.1.
    EnvSetHazeScale(0.05f);
    EXPECT_EQ(EnvGetHazeScale(), 0.1f);
    m_env = Make({});
    EXPECT_EQ(EnvGetPropRange(m_env), 15000 * 0.1f);
    // The range is not simply proportional to the scale: at 1.55 it is 30750 and not 15000 * 1.55
    // = 23250.
    for (auto [scale, range] : {std::pair{1.0f, 15000.0f}, {1.55f, 30750.0f}}) {
        EnvSetHazeScale(scale);
        Update(m_env, {0, 0, 0});
        EXPECT_EQ(EnvGetPropRange(m_env), range) << scale;
    }
    EXPECT_EQ(EnvGetWindSway(m_env), 0.0f);
    m_env->global.s.wind.speed = 400;
    Update(m_env, {0, 0, 0});
    EXPECT_EQ(EnvGetWindSway(m_env), 0.5f);
}

// ---- Fades and the night settings ----

TEST_F(EnvTest, FadeCopiesTheTaggedSettings) {
    Chunk c;
    c.AddRecord(2);
    c.Record(2, 1)[0] = 0x11;
    const char16_t names[] = u"w.dds\0";
    c.AddRecord(6);
    c.Record(6, 1)[53] = 0, c.Record(6, 1)[54] = 0;
    const uint16_t haze[8] = {0, 0, 1, 0, 0, 0, 1, 0};
    c.AddRegion(kNoOverride, 0, 0, 1, 2);
    c.AddRegion(haze, 0, 0, 1, 2);
    c.AddTag(1, 0, 0);
    c.AddTag(2, 1, 1);
    c.AddTag(3, 0xFFFF, 0);
    m_env = c.Import(names);
    ASSERT_TRUE(m_env);
    EnvSetup(m_env, kMapRect, nullptr, nullptr);
    EnvRecord* r0 = m_env->regions[0];
    // 5 marks both keys as in use, so that their change to -2, which makes the next update select
    // again, can be seen.
    m_env->cloudKey = m_env->skyKey = 5;

    EnvFade(m_env, 1, 1, 2.0f); // same tag: nothing copied, reselection forced
    EXPECT_EQ(r0->s.haze.color[0], 0);
    EXPECT_EQ(m_env->cloudKey, -2);
    EXPECT_EQ(m_env->skyKey, -2);

    // The first tag names the record written to, the second the one read from, so region 0 takes
    // over region 1's settings. Tag 2 is dormant, which does not stop it from being a source. The
    // texture name arrives as the same pooled pointer.
    EnvFade(m_env, 1, 2, 2.0f);
    EXPECT_EQ(r0->s.haze.color[0], 0x11);
    EXPECT_EQ(r0->flags, 0u); // the area and flags stay
    EXPECT_EQ(r0->s.water.texture[0], m_env->regions[1]->s.water.texture[0]);

    // A from-tag missing from the table: the global is the destination.
    EnvFade(m_env, 99, 2, 0);
    EXPECT_EQ(m_env->global.s.haze.color[0], 0x11);
    EXPECT_EQ(m_env->global.s.water.texture[0], m_env->regions[1]->s.water.texture[0]);

    // A to-tag missing: logged, nothing changes.
    CLogCapture log;
    m_env->cloudKey = 4;
    EnvFade(m_env, 2, 77, 0);
    EXPECT_NE(log.Take().find("EnvFade() could not find tagged environment 77"),
              std::string::npos);
    EXPECT_EQ(m_env->cloudKey, 4);

    // Back from the global: the region's own names are released, the pool keeps one.
    EnvFade(m_env, 2, 3, 0);
    // The global took region 1's settings in an earlier fade, so it names the same texture. The
    // copy back must not drop the last reference to it.
    EXPECT_EQ(EnvNameCount(), 1u);
}

TEST_F(EnvTest, FireworksNightSettingsAreRestoredExactly) {
    const char16_t names[] = u"sky1\0sky2\0sky3\0";
    Chunk c;
    uint8_t* sky = c.Record(5, 0);
    // Bytes 1, 3 and 5 name the three sky textures, so the show has names to take away and to put
    // back.
    sky[1] = 0, sky[2] = 0, sky[3] = 1, sky[4] = 0, sky[5] = 2, sky[6] = 0;
    m_env = c.Import(names);
    ASSERT_TRUE(m_env);
    EnvSetup(m_env, kMapRect, nullptr, nullptr);
    // A flat copy without references, used for comparison alone.
    EnvSettings before = m_env->global.s;
    EnvFireworksStart(m_env, u"fw0.dds", u"fw1.dds", u"fw2.dds", u"fw3.dds", u"night", u"boom",
                      0);
    ASSERT_TRUE(m_env->fireworks);
    EnvFireworks* first = m_env->fireworks;
    const EnvSettings& g = m_env->global.s;
    EXPECT_EQ(g.lights.color1[2], 0x69);
    EXPECT_EQ(g.lights.intensity2, 0.896094f);
    EXPECT_EQ(g.post.bloom, 0.6f);
    EXPECT_EQ(g.sky.value[2], 1.0f);
    EXPECT_EQ(g.sky.texture[0], before.sky.texture[0]);
    EXPECT_EQ(g.sky.texture[1], nullptr);
    EXPECT_EQ(g.haze.color[0] | g.haze.color[1] | g.haze.color[2], 0);
    EXPECT_EQ(m_env->skyKey, -2);
    // A second start while a show runs is ignored. Were the settings saved again at this point,
    // the night values would replace the real ones, and stopping would restore the night.
    EnvFireworksStart(m_env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
    EXPECT_EQ(m_env->fireworks, first);
    EXPECT_EQ(std::memcmp(&m_env->saved, &before, sizeof(before)), 0);
    EnvFireworksStop(m_env);
    EXPECT_FALSE(m_env->fireworks);
    EXPECT_EQ(std::memcmp(&m_env->global.s, &before, sizeof(before)), 0);
    EXPECT_EQ(EnvNameCount(), 3u);
    // Destroying during a show restores and frees as well (checked by the pool count).
    EnvFireworksStart(m_env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

// ---- The device, post-processing, lights, wind and water ----

class EnvDeviceTest : public EnvTest {
protected:
    void SetUp() override {
        EnvTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS,
                          0x200 | 0x8000 | 0x80000 | 0x400000 | 0x800000);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, 64);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, 64);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, 0x4000000);
        GrDeviceFlush(m_device);
        GrDeviceEndFrame(m_device);
        m_rec.Clear();
    }
    void TearDown() override {
        // The base teardown destroys the environment while the device is still open. Closing the
        // device first would leave the environment's graphics objects to be released without it.
        EnvTest::TearDown();
        HandleClose(m_device);
        TimeUseSystemClock();
    }
    // Returns the haze packets sent since the last call. The flush and the end of the frame push
    // waiting packets to the recorder, and Clear drops them after copying, so an empty result
    // means that nothing was sent in between.
    std::vector<DdiSetHaze> Hazes() {
        GrDeviceFlush(m_device);
        GrDeviceEndFrame(m_device);
        std::vector<DdiSetHaze> out;
        for (const GrDdiRecordedPacket& p : m_rec.PacketsOf(DDI_SET_HAZE)) {
            DdiSetHaze h;
            std::memcpy(&h, p.bytes.data(), sizeof(h));
            out.push_back(h);
        }
        m_rec.Clear();
        return out;
    }
    CGrDdiRecorder m_rec;
    HGrDevice m_device = nullptr;
};

TEST_F(EnvDeviceTest, HazeIsSentOnlyWhenItChanges) {
    EnvSetHazeScale(1.5f);
    m_env = Make({Region(1000, 0, 100, 400, ENV_HAZE)});
    m_env->regions[0]->s.haze.start = 100;
    // This first packet comes from the set-up inside Make. The scale of 1.5 applies to the end,
    // 15000 * 1.5 = 22500, but not to the start.
    std::vector<DdiSetHaze> h = Hazes();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].color, 0xFF608080u);
    EXPECT_EQ(h[0].start, 5000.0f);
    EXPECT_EQ(h[0].end, 22500.0f);
    // The origin is at squared distance 1000000 from a region that ends at 400, so the blend is
    // still the global's and there is nothing new to send.
    Update(m_env, {0, 0, 0});
    EXPECT_TRUE(Hazes().empty());
    Update(m_env, {1000, 0, 0});
    h = Hazes();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].start, 100.0f);
    Update(m_env, {1000, 0, 0});
    EXPECT_TRUE(Hazes().empty());
    // Neither camera nor settings change here. The scale alone alters the end that would be sent,
    // and that has to count as a change.
    EnvSetHazeScale(1.0f);
    Update(m_env, {1000, 0, 0});
    h = Hazes();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].end, 15000.0f);
}

TEST_F(EnvDeviceTest, PostProcessingTakesTheBlendedBases) {
    m_env = Make({});
    // In the order of the record: bloom, saturation, tint amount, tint colour.
    m_env->global.s.post = {0.5f, 0.75f, 0.25f, {0, 0, 255}};
    Update(m_env, {0, 0, 0});
    PostProcState st;
    IPostProcGetState(&st);
    EXPECT_EQ(st.bloom, 0.5f);
    EXPECT_EQ(st.tintAmount, 0.25f);
    EXPECT_EQ(st.saturation, 0.75f);
}

TEST_F(EnvDeviceTest, LightsFollowTheSettings) {
    m_env = Make({});
    Coord3f sun;
    EnvGetSunDirection(m_env, &sun);
    // The direction is (cos, 0, sin) of the light angle, which is pi / 4 by default. It is valid
    // before the first update, because set-up has already applied the global's lights.
    EXPECT_EQ(sun.x, float(MathCos(ENV_PI / 4)));
    EXPECT_EQ(sun.y, 0.0f);
    EXPECT_EQ(sun.z, float(MathSin(ENV_PI / 4)));
    m_env->global.s.lights.angle = 1.0f;
    Update(m_env, {0, 0, 0});
    EnvGetSunDirection(m_env, &sun);
    EXPECT_EQ(sun.x, float(MathCos(1.0)));
    EXPECT_EQ(sun.z, float(MathSin(1.0)));
    uint32_t colors[2];
    float intensity[2];
    EnvGetLights(m_env, colors, intensity);
    EXPECT_EQ(colors[0], 0xFFC8C8FFu);
    EXPECT_EQ(colors[1], 0xFFFFFF80u);
    EXPECT_EQ(intensity[1], 0.8f);
    float angle = 0;
    EnvGetBaseLights(m_env, colors, intensity, &angle);
    EXPECT_EQ(angle, 1.0f);

    EnvSelectLightZone(m_env, 1);
    EXPECT_EQ(GrLightZoneGetCurrent(), IGrLightZoneResolve(m_env->lights.fillZone));
    EnvSelectLightZone(m_env, 2);
    EXPECT_EQ(GrLightZoneGetCurrent(), IGrLightZoneResolve(m_env->lights.envZone));
    EnvSelectLightZone(m_env, 0);
    EXPECT_EQ(GrLightZoneGetCurrent(), IGrLightZoneGetDefault());
    // The call ends the process, so EXPECT_EXIT runs it in a child and checks the exit code and
    // the message there.
    EXPECT_EXIT(EnvSelectLightZone(m_env, 3), ::testing::ExitedWithCode(1),
                "No valid case for switch variable 'zone'");
}

TEST_F(EnvDeviceTest, WindAndWater) {
    m_env = Make({});
    // Planted so that the test can tell whether the environment has touched the models' wind.
    ModelSetWind({7, 0, 0});
    MapWater* water = MapWaterCreate();
    MapTraceEnable(true);
    EnvUpdate(m_env, water, 0.5f, {0, 0, 0}, {1, 0, 0});
    EXPECT_TRUE(EnvGetWaterVisible(m_env));
    // In the colour checked below, 0x80 * 0.8 = 102.4 is cut to 0x66 and 0xFF * 0.8 = 204 is 0xCC.
    // The trace keeps its arguments as floats, and a float holds a 24-bit colour exactly.
    const MapTraceCall* calls = nullptr;
    uint32_t n = MapTraceGet(&calls);
    ASSERT_EQ(n, 1u);
    EXPECT_STREQ(calls[0].name, "MapWaterUpdate");
    // Sun colour: colour 2 (B 0x80, G 0xFF, R 0xFF) at 0.8.
    EXPECT_EQ(calls[0].args[1], float(0xCCCC66));
    EXPECT_EQ(calls[0].args[3], ENV_FAR_DISTANCE);
    float unit = 1;
    MathFastInverseSqrt(unit);
    EXPECT_EQ(calls[0].args[4], unit); // the wind's x, normalised the fast way
    EXPECT_EQ(calls[0].args[5], 0.0f);
    // No gust and no change: the models' wind stays alone.
    EXPECT_EQ(IMdlAnimWind().x, 7.0f);
    // Azimuth, elevation, gust and speed. A quarter turn puts the speed of 100 on the y axis. As
    // the wind now differs from the last update, the environment overwrites the models' 7.
    m_env->global.s.wind = {ENV_PI / 2, 0, 0, 100};
    EnvUpdate(m_env, water, 0.5f, {0, 0, 0}, {1, 0, 0});
    EXPECT_NEAR(IMdlAnimWind().y, 100.0f, 0.5f);
    EXPECT_NEAR(IMdlAnimWind().x, 0.0f, 1e-3f);
    EXPECT_NEAR(m_env->windDirection.y, 1.0f, 1e-6f);
    // An opaque disc wants no reflection.
    m_env->global.s.water.color2[3] = 255;
    EnvUpdate(m_env, water, 0.5f, {0, 0, 0}, {1, 0, 0});
    EXPECT_FALSE(EnvGetWaterVisible(m_env));
    MapTraceEnable(false);
    MapWaterDestroy(water);
}

// ---- Fireworks ----

TEST(EnvFireworksTest, AlphaRisesHoldsAndFades) {
    // f is the age as a fraction of the life. Alpha climbs to 1 over fadeIn, stays there for hold
    // and then falls in a straight line to 0 at f = 1. With 0.1 and 0.3 the fall starts at 0.4, so
    // 0.7 is halfway down. With both 0 it is 1 - f, and f = 0 must not divide by the zero fade-in.
    struct Case {
        float f, fadeIn, hold, k;
    } cases[] = {
        {0, 0.1f, 0.3f, 0},    {0.05f, 0.1f, 0.3f, 0.5f}, {0.1f, 0.1f, 0.3f, 1},
        {0.39f, 0.1f, 0.3f, 1}, {0.7f, 0.1f, 0.3f, 0.5f}, {1, 0.1f, 0.3f, 0},
        {0, 0, 0, 1},          {0.5f, 0, 0, 0.5f},        {1, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(FireworksAlpha(c.f, c.fadeIn, c.hold), c.k, 1e-6f) << c.f;
}

TEST_F(EnvDeviceTest, FireworksLaunchAndBurst) {
    // Both random generators are seeded, so that the show runs the same way each time.
    GrRandSeed(1);
    RandomSetSeed(1, 2);
    EnvFireworks* show = FireworksCreate(u"fw0.dds", u"fw1.dds", u"fw2.dds", u"fw3.dds", nullptr, 0);
    // Timers start at 0: one shell of each type; the flash lives one update.
    FireworksUpdate(show, 0.01f, {1, 0, 0});
    // The flash counted as a shell too, but it has ended with this update and leaves the two
    // rockets. Its particle lives longer than the shell and is still there.
    EXPECT_EQ(FireworksShellCount(), 2u);
    EXPECT_EQ(FireworksParticleCount(show, 0), 1u);
    // The rockets burst after the rise time: the ring's flash, 59 and the carrier of
    // kind 0 (the first flash has died at 0.6 s), the sphere's 99 and its carrier.
    FireworksUpdate(show, 0.995f, {1, 0, 0});
    // Kind 1 holds the sphere's 99 particles and its carrier. Kind 0 holds the ring's flash, 59
    // particles and the carrier, 61 in all.
    EXPECT_EQ(FireworksParticleCount(show, 1), 100u);
    EXPECT_EQ(FireworksParticleCount(show, 0), 61u);
    EXPECT_GE(FireworksParticleCount(show, 2), 1u);
    // Quads: 4 vertices and 6 indices per particle, n, n+1, n+3, n+3, n+1, n+2; the
    // corners lie around the particle's position.
    for (uint32_t kind = 0; kind < 3; ++kind) {
        CIGrDynaset* d = IGrDynasetResolve(FireworksGetDynaset(show, kind));
        uint32_t count = FireworksParticleCount(show, kind);
        ASSERT_EQ(d->m_index.Count(), 6 * count) << kind;
        ASSERT_EQ(d->m_vertexData.Count(), 4 * 24 * count) << kind;
        const uint16_t want[12] = {0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6};
        // A kind may hold a single particle, and then only the first six indices exist.
        for (uint32_t i = 0; i < 12 && i < 6 * count; ++i)
            EXPECT_EQ(d->m_index[i], want[i]) << kind << " " << i;
        // A vertex is 24 bytes: position, packed colour, u and v, read here as six floats. Column
        // 3 holds the colour's bits and must not be used as a number; columns 4 and 5 are u and v.
        float v[4][6];
        std::memcpy(v, d->m_vertexData.Ptr(), sizeof(v));
        // Opposite corners have equal sums when the four points form a parallelogram, so this
        // holds whichever way the quad is turned.
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(v[0][axis] + v[2][axis], v[1][axis] + v[3][axis], 0.05f) << kind;
        EXPECT_EQ(v[0][4], 0.0f);
        EXPECT_EQ(v[2][4], 1.0f);
        EXPECT_EQ(v[2][5], 1.0f);
    }
    // Trails (kind 2): white, drawn with the op-7 material in sort group 9.
    uint32_t trail;
    std::memcpy(&trail, IGrDynasetResolve(FireworksGetDynaset(show, 2))->m_vertexData.Ptr() + 12, 4);
    EXPECT_EQ(trail & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_LE(trail >> 24, 0x30u);
    EXPECT_EQ(IGrMaterialFromHandle(FireworksGetMaterial(show, 2))->m_sortOrder, 9u);
    EXPECT_EQ(IGrMaterialFromHandle(FireworksGetMaterial(show, 0))->m_sortOrder, 10u);
    EXPECT_EQ(IGrMaterialFromHandle(FireworksGetMaterial(show, 3))->m_sortOrder, 10u);
    // The quads are in world space: the model's world transform is the identity.
    TArray<HGrModel> models;
    FireworksRender(show, &models);
    ASSERT_EQ(models.Count(), 1u);
    const GrMatrix* world = IGrModelGetWorldTransform(IGrModelFromHandle(models[0]), 0);
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_EQ(world->m[r][c], r == c ? 1.0f : 0.0f) << r << c;
    FireworksDestroy(show);
    EXPECT_EQ(FireworksShellCount(), 0u);
}


TEST_F(EnvDeviceTest, FireworksKeepAtMostNineteenShells) {
    GrRandSeed(1);
    RandomSetSeed(1, 2);
    // The count is program-wide: nine shows keep their two rockets each in flight.
    EnvFireworks* shows[10];
    for (uint32_t i = 0; i < 9; ++i) {
        shows[i] = FireworksCreate(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        FireworksUpdate(shows[i], 0.01f, {1, 0, 0});
    }
    // Nine shows with two rockets each. The flashes end within the update that launched them, so
    // they do not add up from show to show.
    ASSERT_EQ(FireworksShellCount(), 18u);
    // The tenth show's flash is the 19th shell and joins; its rockets would be the 20th
    // and are destroyed at once: no trail, no burst.
    EnvFireworks* last = shows[9] = FireworksCreate(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    FireworksUpdate(last, 0.01f, {1, 0, 0});
    EXPECT_EQ(FireworksParticleCount(last, 0), 1u);
    EXPECT_EQ(FireworksShellCount(), 18u);
    // Their timers restarted all the same: with room again, nothing launches yet.
    FireworksDestroy(shows[0]);
    // Destroying a show takes its two rockets out of the count. Three more shells would now fit
    // under the limit, so if the last show launches none, it is because its refused rockets used
    // up their turn.
    EXPECT_EQ(FireworksShellCount(), 16u);
    FireworksUpdate(last, 0.001f, {1, 0, 0});
    EXPECT_EQ(FireworksShellCount(), 16u);
    for (uint32_t i = 1; i < 10; ++i)
        FireworksDestroy(shows[i]);
    EXPECT_EQ(FireworksShellCount(), 0u);
}

// The light's direction points from the particle that drives it: which one is that.
Coord3f FwParticleDirection(EnvFireworks* show, uint32_t kind, uint32_t q) {
    // q counts quads: 4 vertices of 24 bytes are 96 bytes each. Vertices 0 and 2 are opposite
    // corners, so their midpoint is the particle's position. q must be below the particle count,
    // and the particle must not sit at the origin, where the length is 0.
    float v[4][6];
    std::memcpy(v, IGrDynasetResolve(FireworksGetDynaset(show, kind))->m_vertexData.Ptr() + 96 * q,
                sizeof(v));
    Coord3f c = {(v[0][0] + v[2][0]) / 2, (v[0][1] + v[2][1]) / 2, (v[0][2] + v[2][2]) / 2};
    float len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    return {-c.x / len, -c.y / len, -c.z / len};
}

bool FwLightFollows(EnvFireworks* show, uint32_t kind, uint32_t q) {
    Coord3f want = FwParticleDirection(show, kind, q);
    // The light's m_position holds a unit direction here and not a place, so it can be compared
    // with the negated, normalised particle position.
    const Coord3f& got = IGrLightResolve(FireworksGetLight(show))->m_position;
    return std::fabs(got.x - want.x) < 1e-3f && std::fabs(got.y - want.y) < 1e-3f &&
           std::fabs(got.z - want.z) < 1e-3f;
}

TEST_F(EnvDeviceTest, FireworksFlashLightPassesOn) {
    GrRandSeed(1);
    RandomSetSeed(1, 2);
    EnvFireworks* show = FireworksCreate(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    // The pointer leads into the light itself, so it shows the new colour after each update. It
    // must not be used once the show is destroyed.
    const float* color = IGrLightResolve(FireworksGetLight(show))->m_color;
    // The first sky flash drives the light (at alpha 0 on its first update).
    FireworksUpdate(show, 0.01f, {1, 0, 0});
    ASSERT_EQ(FireworksParticleCount(show, 0), 1u);
    EXPECT_TRUE(FwLightFollows(show, 0, 0));
    EXPECT_EQ(color[0] + color[1] + color[2], 0.0f);
    FireworksUpdate(show, 0.6f, {1, 0, 0});
    // The flash dies and the rockets burst in one update: the sphere's carrier (updated
    // first) takes the light; the ring's flash, asking after it, is refused.
    FireworksUpdate(show, 0.4f, {1, 0, 0});
    ASSERT_EQ(FireworksParticleCount(show, 0), 61u);
    ASSERT_EQ(FireworksParticleCount(show, 1), 100u);
    // The carrier follows the sphere's 99 particles and so is quad 99 of kind 1. The ring's flash
    // is quad 0 of kind 0.
    EXPECT_TRUE(FwLightFollows(show, 1, 99));
    EXPECT_FALSE(FwLightFollows(show, 0, 0));
    // Held at full alpha: the carrier's colour (B 0, G 0x9E, R 0xF7) at intensity 2.
    FireworksUpdate(show, 0.3f, {1, 0, 0});
    EXPECT_TRUE(FwLightFollows(show, 1, 99));
    EXPECT_FLOAT_EQ(color[0], 0.0f);
    EXPECT_FLOAT_EQ(color[1], 2 * 158 / 255.0f);
    EXPECT_FLOAT_EQ(color[2], 2 * 247 / 255.0f);
    // These steps bring the carrier to 0.3 + 3 * 0.5 = 1.8 s, still within its life.
    for (int i = 0; i < 3; ++i)
        FireworksUpdate(show, 0.5f, {1, 0, 0});
    EXPECT_TRUE(FwLightFollows(show, 1, 99));
    // The carrier dies after 2 s; the next sky flash takes the light in the same update.
    FireworksUpdate(show, 0.5f, {1, 0, 0});
    ASSERT_EQ(FireworksParticleCount(show, 1), 0u);
    ASSERT_EQ(FireworksParticleCount(show, 0), 1u);
    EXPECT_TRUE(FwLightFollows(show, 0, 0));
    // White, faded out from the end of its fade-in: 2 (1 - (f - 0.1) / 0.9).
    FireworksUpdate(show, 0.5f, {1, 0, 0});
    // The flash lives 0.6 s, so after 0.5 s f is 0.833 and k about 0.185. At intensity 2 each
    // channel is about 0.37.
    float k = 1 - (0.5f / 0.6f - 0.1f) / 0.9f;
    EXPECT_NEAR(color[0], 2 * k, 1e-4f);
    EXPECT_EQ(color[0], color[1]);
    EXPECT_EQ(color[0], color[2]);
    FireworksDestroy(show);

    // Again, in small steps near the carrier's end: a sky flash launched while the
    // carrier drives is not marked, so once the carrier dies the light stays black.
    GrRandSeed(1);
    RandomSetSeed(1, 2);
    show = FireworksCreate(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    color = IGrLightResolve(FireworksGetLight(show))->m_color;
    // The first seven steps bring the carrier to 1.8 s as before. The short steps then let the sky
    // flash start while the carrier still lives, where the long step above had both events in one
    // update.
    for (float dt : {0.01f, 0.6f, 0.4f, 0.3f, 0.5f, 0.5f, 0.5f, 0.05f, 0.05f, 0.05f, 0.05f})
        FireworksUpdate(show, dt, {1, 0, 0});
    // The 61 include the new sky flash, the one particle of this kind that is left after the next
    // step.
    ASSERT_EQ(FireworksParticleCount(show, 0), 61u);
    EXPECT_TRUE(FwLightFollows(show, 1, 99));
    FireworksUpdate(show, 0.05f, {1, 0, 0});
    ASSERT_EQ(FireworksParticleCount(show, 1), 0u);
    ASSERT_EQ(FireworksParticleCount(show, 0), 1u);
    EXPECT_EQ(color[0] + color[1] + color[2], 0.0f);
    FireworksDestroy(show);
}

// The show's sound: the sound system's play with flags 1 at the start, stopped and its
// handle closed with the show; no sound name, no call.
struct EnvFwSoundCall {
    std::string what;
    std::u16string name;
    uint32_t value;
};
// The sound procs are plain function pointers and cannot carry state, so they and the handle
// object's destructor record into this global. Its order is the order of the calls.
std::vector<EnvFwSoundCall> s_envFwSoundCalls;

class CEnvFwTestSound : public CHandleObject {
public:
    // Runs when the handle's object is destroyed, so a freed entry shows that the show has closed
    // the handle it got from play.
    ~CEnvFwTestSound() override { s_envFwSoundCalls.push_back({"freed", u"", 0}); }
};

TEST_F(EnvDeviceTest, FireworksSoundPlaysWithTheShow) {
    // The entries go by position in MapSoundProcs, so their order matters. The table is handed
    // over by pointer and must outlive the calls made through it, hence static.
    static const MapSoundProcs s_envFwProcs = {
        [](const char16_t* name, uint32_t flags) -> HHandle {
            s_envFwSoundCalls.push_back({"play", name, flags});
            return HandleCreate(new CEnvFwTestSound, "HSound", 0);
        },
        [](HHandle, uint32_t fade) { s_envFwSoundCalls.push_back({"stop", u"", fade}); },
        [](HHandle, float) {},
        [](uint32_t) {},
        [](const float*, const float*) {},
        [] {},
    };
    s_envFwSoundCalls.clear();
    MapSoundSetProcs(&s_envFwProcs);
    EnvFireworks* show = FireworksCreate(nullptr, nullptr, nullptr, nullptr, u"fw.wav", 0);
    ASSERT_EQ(s_envFwSoundCalls.size(), 1u);
    EXPECT_EQ(s_envFwSoundCalls[0].what, "play");
    EXPECT_EQ(s_envFwSoundCalls[0].name, u"fw.wav");
    EXPECT_EQ(s_envFwSoundCalls[0].value, 1u);
    FireworksDestroy(show);
    // The sound is stopped before its handle is closed, as stopping takes that handle as its
    // argument.
    ASSERT_EQ(s_envFwSoundCalls.size(), 3u);
    EXPECT_EQ(s_envFwSoundCalls[1].what, "stop");
    EXPECT_EQ(s_envFwSoundCalls[2].what, "freed");
    s_envFwSoundCalls.clear();
    show = FireworksCreate(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    FireworksDestroy(show);
    EXPECT_TRUE(s_envFwSoundCalls.empty());
    // Takes the table out again, so that later tests do not record into this one's list.
    MapSoundSetProcs(nullptr);
}

} // namespace

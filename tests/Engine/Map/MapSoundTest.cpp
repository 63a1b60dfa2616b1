#include "Engine/Map/Sound/MapSound.h"

#include "Engine/Map/MsChunk.h"
#include "mapgen/MapGen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct MapSoundTestSource {
    uint32_t area, nearest;
    int32_t x, y;
    uint32_t inner, outer, zone;
};

TArray<uint8_t> MapSoundTestPayload(uint32_t defArea, uint32_t defNearest,
                                    const std::vector<MapSoundTestSource>& sources) {
    TArray<uint8_t> out;
    MsChunkPut32(&out, MAP_SOUND_SIGNATURE);
    MsChunkPut32(&out, MAP_SOUND_VERSION);
    out.Add(uint8_t(0));
    MsChunkPut16(&out, defArea);
    MsChunkPut16(&out, defNearest);
    out.Add(uint8_t(1));
    MsChunkPut16(&out, uint32_t(sources.size()));
    for (const MapSoundTestSource& s : sources) {
        MsChunkPut16(&out, s.area);
        MsChunkPut16(&out, s.nearest);
        MsChunkPut32(&out, uint32_t(s.x));
        MsChunkPut32(&out, uint32_t(s.y));
        MsChunkPut32(&out, s.inner);
        MsChunkPut32(&out, s.outer);
        MsChunkPut32(&out, s.zone);
    }
    out.Add(uint8_t(255));
    return out;
}

// Names 0..5: "def", "near", "a", "b", "c", "d".
const char16_t kNames[] = u"def\0near\0a\0b\0c\0d\0";

// What the layers asked of the sound system; a name starting with 'x' does not start.
struct MapSoundTestCall {
    std::string what; // "play", "stop", "volume"
    std::string name;
    float value;
};
std::vector<MapSoundTestCall> s_calls;

class CMapSoundTestSound : public CHandleObject {
public:
    explicit CMapSoundTestSound(std::string n) : name(std::move(n)) {}
    std::string name;
};

std::string MapSoundTestName(HHandle h) {
    return static_cast<CMapSoundTestSound*>(HandleGet(h, 0))->name;
}

const MapSoundProcs kRecording = {
    [](const char16_t* name, uint32_t flags) -> HHandle {
        std::string n;
        for (const char16_t* c = name; *c; ++c)
            n += char(*c);
        s_calls.push_back({"play", n, float(flags)});
        return n[0] == 'x' ? nullptr : HandleCreate(new CMapSoundTestSound(n), "HSound", 0);
    },
    [](HHandle h, uint32_t fade) { s_calls.push_back({"stop", MapSoundTestName(h), float(fade)}); },
    [](HHandle h, float v) { s_calls.push_back({"volume", MapSoundTestName(h), v}); },
    [](uint32_t) {},
    [](const float*, const float*) {},
    [] {},
};

class MapSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_calls.clear();
        MapSoundSetProcs(&kRecording);
    }
    void TearDown() override {
        if (m_record)
            MapSoundDestroy(m_record);
        MapSoundSetProcs(nullptr);
        EXPECT_EQ(MapSoundNameCount(), 0u);
    }
    MapSound* Import(uint32_t defArea, uint32_t defNearest,
                     const std::vector<MapSoundTestSource>& sources) {
        TArray<uint8_t> payload = MapSoundTestPayload(defArea, defNearest, sources);
        m_record = MapSoundImport(payload.Count(), payload.Ptr(), kNames);
        return m_record;
    }
    // The calls since the last look, as "what name value" lines.
    static std::vector<std::string> Take(const char* what = nullptr) {
        std::vector<std::string> out;
        for (const MapSoundTestCall& c : s_calls) {
            if (what && c.what != what)
                continue;
            char value[32];
            std::snprintf(value, sizeof value, "%.4f", c.value);
            out.push_back(c.what + " " + c.name + " " + value);
        }
        s_calls.clear();
        return out;
    }
    MapSound* m_record = nullptr;
};

using Lines = std::vector<std::string>;

// Inner 0 or a zone outside inner..outer drops a source and its index; a name index past
// the names fails; the same name in another case is one shared copy.
TEST_F(MapSoundTest, ImportDropsBadCirclesAndSharesNames) {
    const char16_t sameNames[] = u"a\0A\0";
    TArray<uint8_t> twoCases = MapSoundTestPayload(0, 1, {});
    MapSound* cased = MapSoundImport(twoCases.Count(), twoCases.Ptr(), sameNames);
    ASSERT_TRUE(cased);
    EXPECT_EQ(cased->defaults.areaSound, cased->defaults.nearestSound);
    EXPECT_EQ(MapSoundNameCount(), 1u);
    MapSoundDestroy(cased);

    MapSound* r = Import(0, 1, {
                                   {2, 0xFFFF, 0, 0, 0, 20, 10},   // inner 0
                                   {3, 0xFFFF, 0, 0, 10, 20, 25},  // zone past outer
                                   {4, 0xFFFF, 0, 0, 10, 20, 5},   // zone below inner
                                   {5, 0xFFFF, 7, -8, 10, 20, 10}, // kept: index 0
                                   {0xFFFF, 4, 0, 0, 10, 10, 10},  // kept: index 1
                               });
    ASSERT_TRUE(r);
    ASSERT_EQ(r->sources.Count(), 2u);
    EXPECT_EQ(r->sources[0].y, -8.0f);
    EXPECT_EQ(r->sources[0].outerSq, 400.0f);
    EXPECT_EQ(r->sources[1].areaSound, nullptr);
    EXPECT_EQ(MapSoundNameCount(), 4u); // def, near, d, c

    const std::vector<MapSoundTestSource> pastNames = {{6, 0xFFFF, 0, 0, 1, 2, 1}};
    TArray<uint8_t> bad = MapSoundTestPayload(0, 1, pastNames);
    EXPECT_EQ(MapSoundImport(bad.Count(), bad.Ptr(), kNames), nullptr);
    bad = MapSoundTestPayload(6, 1, {});
    EXPECT_EQ(MapSoundImport(bad.Count(), bad.Ptr(), kNames), nullptr);
    TArray<uint8_t> good = MapSoundTestPayload(0, 1, {{2, 3, 0, 0, 1, 2, 1}});
    for (uint32_t size = 0; size < good.Count(); ++size)
        EXPECT_EQ(MapSoundImport(size, good.Ptr(), kNames), nullptr) << size;
    for (uint32_t offset : {0u, 4u, 8u, 13u, good.Count() - 1}) {
        std::vector<uint8_t> b(good.begin(), good.end());
        b[offset] ^= 1;
        EXPECT_EQ(MapSoundImport(uint32_t(b.size()), b.data(), kNames), nullptr) << offset;
    }
    EXPECT_EQ(MapSoundNameCount(), 4u);
}

// Area: weight 0.25 leaves 0.75 to the default; weights 0.9 and 0.8 leave it nothing and
// share the volume by their total.
TEST_F(MapSoundTest, AreaLayerBlendsAndFillsWithTheDefault) {
    ASSERT_TRUE(Import(0, 0xFFFF, {{2, 0xFFFF, 0, 0, 10, 20, 15}, {3, 0xFFFF, 23, 7, 10, 20, 15}}));
    MapSoundUpdate(m_record, {-18, -1, 50}); // d² 325 from a; out of b's reach
    EXPECT_EQ(Take(), (Lines{"play a 0.0000", "play def 0.0000", "volume a 0.2500",
                             "volume def 0.7500"}));
    MapSoundUpdate(m_record, {11, 3, 0}); // d² 130 from a, 160 from b
    EXPECT_EQ(Take(), (Lines{"stop def 1000.0000", "play b 0.0000", "volume a 0.5294",
                             "volume b 0.4706"}));
    EXPECT_NEAR(m_record->areaLayer.entries[0].weight, 0.9f, 1e-5f);
    EXPECT_NEAR(m_record->areaLayer.entries[1].weight, 0.8f, 1e-5f);
}

// Nearest layer: the best containing source, later ones winning ties; between zone and
// outer radius only the default, its weight rising towards the outer radius.
TEST_F(MapSoundTest, NearestLayerPicksTheBestContainingSource) {
    ASSERT_TRUE(Import(0xFFFF, 1, {{0xFFFF, 2, 0, 0, 10, 20, 15},
                                   {0xFFFF, 3, 4, 0, 10, 20, 15},
                                   {0xFFFF, 4, 100, 0, 10, 20, 15}}));
    MapSoundUpdate(m_record, {2, 0, 0}); // 2 from a and b: the later
    EXPECT_EQ(Take(), (Lines{"play b 3.0000", "volume b 1.0000"}));
    MapSoundUpdate(m_record, {100 + 12, 0, 0}); // c, class 1: (225 - 144) / 125
    EXPECT_EQ(Take(), (Lines{"stop b 1000.0000", "play c 3.0000", "volume c 0.6480"}));
    MapSoundUpdate(m_record, {100 + 18, 1, 0}); // between zone and outer: (325 - 225) / 175
    EXPECT_EQ(Take(), (Lines{"stop c 1000.0000", "play near 3.0000", "volume near 0.5714"}));
    MapSoundUpdate(m_record, {50, 50, 0}); // none in reach
    EXPECT_EQ(Take(), (Lines{"volume near 1.0000"}));
}

// At most four per layer, the heaviest; a start that failed is never retried but its
// weight still counts.
TEST_F(MapSoundTest, FourHeaviestPlayAndFailuresStayFailed) {
    const char16_t names[] = u"s0\0s1\0s2\0s3\0s4\0xs5\0";
    std::vector<MapSoundTestSource> sources;
    for (uint32_t i = 0; i < 6; ++i)
        sources.push_back({i, 0xFFFF, int32_t(i) * 2, 0, 1, 100, 50});
    TArray<uint8_t> payload = MapSoundTestPayload(0xFFFF, 0xFFFF, sources);
    m_record = MapSoundImport(payload.Count(), payload.Ptr(), names);
    ASSERT_TRUE(m_record);
    MapSoundUpdate(m_record, {-50, 0, 0}); // s0 heaviest .. s5 lightest
    EXPECT_EQ(Take("play"), (Lines{"play s0 0.0000", "play s1 0.0000", "play s2 0.0000",
                                   "play s3 0.0000"}));
    EXPECT_EQ(m_record->areaLayer.entries.Count(), 4u);
    MapSoundUpdate(m_record, {60, 0, 0}); // s5 heaviest .. s0 lightest
    Lines moved = Take();
    ASSERT_GE(moved.size(), 4u);
    EXPECT_EQ(Lines(moved.begin(), moved.begin() + 4),
              (Lines{"stop s0 1000.0000", "stop s1 1000.0000", "play s4 0.0000",
                     "play xs5 0.0000"}));
    MapSoundUpdate(m_record, {61, 0, 0});
    Lines calls = Take();
    for (const std::string& line : calls)
        EXPECT_EQ(line.find("play"), std::string::npos) << line;
    uint32_t failed = 0;
    for (const MapSoundEntry& e : m_record->areaLayer.entries)
        failed += e.failed;
    EXPECT_EQ(failed, 1u);
}

// Switching a layer off stops its sounds with 500 and keeps it silent until switched on.
TEST_F(MapSoundTest, LayerSwitchStopsAndSilences) {
    ASSERT_TRUE(Import(0, 1, {}));
    MapSoundUpdate(m_record, {0, 0, 0});
    Take();
    MapSoundEnable(m_record, 0, 1);
    EXPECT_EQ(Take(), (Lines{"stop near 500.0000"}));
    MapSoundUpdate(m_record, {0, 0, 0});
    EXPECT_EQ(Take(), (Lines{"volume def 1.0000"}));
    MapSoundEnable(m_record, 1, 1);
    MapSoundUpdate(m_record, {0, 0, 0});
    EXPECT_EQ(Take(), (Lines{"volume def 1.0000", "play near 3.0000", "volume near 1.0000"}));
}

// Equal inner and outer radii: full weight on the rim instead of 0/0.
TEST_F(MapSoundTest, EqualRadiiGiveFullWeight) {
    ASSERT_TRUE(Import(0xFFFF, 0xFFFF, {{2, 3, 0, 0, 10, 10, 10}}));
    MapSoundUpdate(m_record, {10, 0, 0});
    EXPECT_EQ(Take("volume"), (Lines{"volume a 1.0000", "volume b 1.0000"}));
}

// The generated chunk imports with its names.
TEST_F(MapSoundTest, GeneratedChunkImports) {
    TArray<uint8_t> payload;
    TArray<char16_t> names;
    MapGenSound(4, 5, &payload, &names);
    m_record = MapSoundImport(payload.Count(), payload.Ptr(), names.Ptr());
    ASSERT_TRUE(m_record);
    EXPECT_EQ(m_record->sources.Count(), 5u);
    EXPECT_TRUE(m_record->defaults.areaSound);
}

} // namespace

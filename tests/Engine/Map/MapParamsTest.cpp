/*
 * Checks the import and the defaults of two map payloads: the parameters (rectangle, flags,
 * identity) and the mission (start lists and load camera). Small helpers build the payloads, and
 * the tests then cut, extend or alter single bytes to find where an import starts to fail.
 * Importing or creating parameters also sets the global model material mode, so the tests that
 * look at it reset the switches first. The death tests cover caller mistakes, which end the
 * process with an assertion instead of returning false.
 */
#include "Base/Rtl/Str.h"
#include "Engine/Map/MapMission.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Model/Model.h"
#include "mapgen/MapGen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using ::testing::HasSubstr;

TArray<uint8_t> MapParamsTestPayload(const Rect2f& rect, uint32_t flags) {
    TArray<uint8_t> payload;
    // Four different words, so that a mixed up order would show in the identity test.
    const uint32_t guid[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    MapGenParams(rect, flags, guid, &payload);
    return payload;
}

TEST(MapParams, SizeAndHeader) {
    TArray<uint8_t> good = MapParamsTestPayload({-3072, -3072, 3072, 3072}, 3u << 24);
    // 5 bytes of signature and version, 16 of rectangle, 4 of flags and 16 of guid.
    ASSERT_EQ(good.Count(), 41u);
    MapParams params = {};
    EXPECT_TRUE(MapParamsImport(&params, u"a", 41, good.Ptr()));
    EXPECT_FALSE(MapParamsImport(&params, u"a", 40, good.Ptr()));
    // 16 bytes are refused even with the right signature in front.
    EXPECT_FALSE(MapParamsImport(&params, u"a", 16, good.Ptr()));
    good.Add(uint8_t(9)); // bytes after the body are ignored
    EXPECT_TRUE(MapParamsImport(&params, u"a", 42, good.Ptr()));
    // Byte 4 is the version. It is put back to 2 before the signature is damaged, so each refusal
    // has a single cause.
    good[4] = 3;
    EXPECT_FALSE(MapParamsImport(&params, u"a", 41, good.Ptr()));
    good[4] = 2;
    good[0] ^= 1;
    EXPECT_FALSE(MapParamsImport(&params, u"a", 41, good.Ptr()));
}

// A chunk is 3072 units. Both corners must lie on chunk boundaries, so {1, 0, 3073, 3072} fails
// although it is exactly one chunk wide. The sides must be positive and at most 127 chunks, and a
// corner may lie no further out than 393216, which is 128 chunks.
TEST(MapParams, RectangleMustBeWholeChunksWithinTheExtent) {
    const float side = 390144; // 127 chunks: the largest side
    const float nan = std::nanf("");
    struct Case {
        Rect2f rect;
        bool ok;
    } cases[] = {
        {{-3072, -3072, 3072, 3072}, true},
        {{0, 0, side, 3072}, true},
        {{0, 0, side + 3072, 3072}, false}, // 128 chunks
        {{-196608, 0, 196608 - 3072, 3072}, true},
        {{-196608 - 3072, 0, 0, 3072}, true},
        {{-393216, 0, -393216 + 3072, 3072}, true}, // a corner at the extent
        {{-396288, 0, -393216, 3072}, false},      // one chunk past it
        {{0, 0, 3073, 3072}, false},
        {{1e-40f, 0, 3072, 3072}, false}, // its quotient underflows to a whole 0
        {{1, 0, 3073, 3072}, false},
        {{0, 0, 0, 3072}, false},
        {{3072, 0, 0, 3072}, false},
        {{0, 0, 3072, nan}, false},
        {{0, 0, INFINITY, 3072}, false},
    };
    for (const Case& c : cases) {
        TArray<uint8_t> payload = MapParamsTestPayload(c.rect, 1u << 24);
        MapParams params = {};
        EXPECT_EQ(MapParamsImport(&params, u"a", payload.Count(), payload.Ptr()), c.ok)
            << c.rect.x0 << " " << c.rect.y0 << " " << c.rect.x1 << " " << c.rect.y1;
        // A refused rectangle must not reach the caller's parameters, which were zeroed above.
        if (!c.ok) {
            EXPECT_EQ(params.maxX, 0);
        }
    }
}

// The top byte of the flags is the material level. Level 0 is raised to 1 and switches the
// material mode off, level 2 passes unchanged, and levels 3 and 5 gain the bit 0x20.
TEST(MapParams, MaterialLevelAndIdentity) {
    struct Case {
        uint32_t flagsIn, flagsOut;
        bool modeCalledOff;
    } cases[] = {
        {0x00000007, 0x01000007, true}, // level 0 reads as 1, without 0x20
        {0x02000000, 0x02000000, false},
        {0x03000000, 0x03000020, false},
        {0x05000001, 0x05000021, false},
    };
    for (const Case& c : cases) {
        ModelSwitchesReset();
        // Switched on beforehand, so that only the import can be what turns it off.
        ModelSetMaterialMode(true);
        TArray<uint8_t> payload = MapParamsTestPayload({0, 0, 3072, 3072}, c.flagsIn);
        MapParams params = {};
        ASSERT_TRUE(MapParamsImport(&params, u"a", payload.Count(), payload.Ptr()));
        EXPECT_EQ(params.flags, c.flagsOut);
        EXPECT_EQ(ModelSwitchesGet().materialMode, !c.modeCalledOff);
    }
    // The identity is masked by the name's key: another archive id, another guid.
    TArray<uint8_t> payload = MapParamsTestPayload({0, 0, 3072, 3072}, 3u << 24);
    MapParams a = {}, b = {};
    ASSERT_TRUE(MapParamsImport(&a, u"\x0112\x0134", payload.Count(), payload.Ptr()));
    ASSERT_TRUE(MapParamsImport(&b, u"\x0112\x0135", payload.Count(), payload.Ptr()));
    EXPECT_NE(a.guid[0], b.guid[0]);
    // The key ignores case: the hash of the upper case name undoes the mask of the lower case one.
    // The same key is applied to the first and the last word.
    uint32_t key = StrHashI(u"FILT");
    ASSERT_TRUE(MapParamsImport(&a, u"filt", payload.Count(), payload.Ptr()));
    EXPECT_EQ(a.guid[0], 0x11111111u ^ key);
    EXPECT_EQ(a.guid[3], 0x44444444u ^ key);
}

// The low side gets half the chunk count rounded down. 9216 is 3 chunks, so one lies below zero
// and two above, giving -3072 to 6144; a single chunk starts at 0. A zero dimension is accepted
// and gives an empty side.
TEST(MapParams, SetDimsCentresOnChunkBoundaries) {
    struct Case {
        Coord2f dims;
        Rect2f want;
    } cases[] = {
        {{6144, 6144}, {-3072, -3072, 3072, 3072}},
        {{9216, 6144}, {-3072, -3072, 6144, 3072}},
        {{3072, 0}, {0, 0, 3072, 0}},
    };
    for (const Case& c : cases) {
        ModelSwitchesReset();
        MapParams params;
        // Filled with junk so that a field the call fails to write would show.
        std::memset(&params, 0xCD, sizeof(params));
        MapParamsSetDims(&params, c.dims);
        EXPECT_EQ(params.minX, c.want.x0);
        EXPECT_EQ(params.minY, c.want.y0);
        EXPECT_EQ(params.maxX, c.want.x1);
        EXPECT_EQ(params.maxY, c.want.y1);
        EXPECT_EQ(params.flags, 0x03000020u);
        EXPECT_EQ(params.guid[0] | params.guid[1] | params.guid[2] | params.guid[3], 0u);
        EXPECT_TRUE(ModelSwitchesGet().materialMode);
    }
}

// Each statement runs in a child process that must exit with code 1, so params stays unchanged
// here. The other dimension is valid in both size cases, which leaves one assertion to fire.
TEST(MapParamsDeathTest, CallerErrorsAssert) {
    MapParams params = {};
    EXPECT_EXIT(MapParamsSetDims(&params, {6000, 6144}), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: chunkDims.x * CHUNK_DIMS == dims.x"));
    EXPECT_EXIT(MapParamsSetDims(&params, {6144, 3071}), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: chunkDims.y * CHUNK_DIMS == dims.y"));
    TArray<uint8_t> payload = MapParamsTestPayload({0, 0, 3072, 3072}, 3u << 24);
    EXPECT_EXIT(MapParamsImport(&params, u"", payload.Count(), payload.Ptr()),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: filename[0]"));
}

// Least significant byte first, as in the 32-bit helper below; used for the list counts.
void MapMissionTestPut16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}

void MapMissionTestPut32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

// The smallest payload the import accepts: 4 bytes of signature, the version 10 and six floats of
// 4 bytes, 29 in all. The first three floats are the camera position and the last three its
// target. The start lists are appended by the tests.
std::vector<uint8_t> MapMissionTestHeader() {
    std::vector<uint8_t> out;
    MapMissionTestPut32(&out, MAP_MISSION_SIGNATURE);
    out.push_back(10);
    const float vectors[6] = {1, 2, -3, 4, 5, 6};
    for (float f : vectors)
        MapMissionTestPut32(&out, std::bit_cast<uint32_t>(f));
    return out;
}

// One start of the first two lists, 4 + 4 + 1 + 4 = 13 bytes with whole number coordinates. The
// third list holds bare pairs of floats instead and doesn't use this.
void MapMissionTestRecord(std::vector<uint8_t>* out, int32_t x, int32_t y, int8_t angle,
                          uint32_t value) {
    MapMissionTestPut32(out, uint32_t(x));
    MapMissionTestPut32(out, uint32_t(y));
    out->push_back(uint8_t(angle));
    MapMissionTestPut32(out, value);
}

TEST(MapMission, HeaderAndEmptyLists) {
    std::vector<uint8_t> data = MapMissionTestHeader();
    ASSERT_EQ(data.size(), 29u);
    MapMission mission;
    EXPECT_FALSE(MapMissionImport(&mission, 28, data.data()));
    // The payload ends before the first list count, which is no error: the lists just stay empty.
    ASSERT_TRUE(MapMissionImport(&mission, 29, data.data()));
    for (uint32_t kind = 0; kind < MAP_MISSION_START_TYPES; ++kind)
        EXPECT_EQ(MapMissionGetStartCount(&mission, kind), 0u);
    Coord3f pos, target;
    MapMissionGetVectors(&mission, &pos, &target);
    EXPECT_EQ(pos.z, -3);
    EXPECT_EQ(target.x, 4);
    data[4] = 9;
    MapMission other;
    EXPECT_FALSE(MapMissionImport(&other, 29, data.data()));
}

TEST(MapMission, StartListsAndShortLists) {
    std::vector<uint8_t> data = MapMissionTestHeader();
    MapMissionTestPut16(&data, 2);
    MapMissionTestRecord(&data, -100, 200, 127, 7);
    MapMissionTestRecord(&data, 3, 4, -127, 8);
    MapMissionTestPut16(&data, 1);
    MapMissionTestRecord(&data, 5, 6, 0, 9);
    MapMissionTestPut16(&data, 1);
    MapMissionTestPut32(&data, std::bit_cast<uint32_t>(12.5f));
    MapMissionTestPut32(&data, std::bit_cast<uint32_t>(-0.25f));
    MapMission mission;
    ASSERT_TRUE(MapMissionImport(&mission, uint32_t(data.size()), data.data()));
    ASSERT_EQ(MapMissionGetStartCount(&mission, 0), 2u);
    const MapMissionStart* s = MapMissionGetStart(&mission, 0, 0);
    EXPECT_EQ(s->x, -100);
    EXPECT_EQ(s->y, 200);
    // The signed byte spans half a turn each way: 127 stands for pi and -127 for -pi, so a step is
    // pi / 127.
    EXPECT_EQ(s->angle, 3.1415927f);
    EXPECT_EQ(s->value, 7u);
    EXPECT_EQ(MapMissionGetStart(&mission, 0, 1)->angle, -3.1415927f);
    // An index equal to the count gives null, not an assertion as a bad kind does.
    EXPECT_EQ(MapMissionGetStart(&mission, 0, 2), nullptr);
    EXPECT_EQ(MapMissionGetStart(&mission, 1, 0)->value, 9u);
    s = MapMissionGetStart(&mission, 2, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->x, 12.5f);
    EXPECT_EQ(s->y, -0.25f);
    // The pairs of the third list carry no angle or value, so both read as zero.
    EXPECT_EQ(s->angle, 0.0f);
    EXPECT_EQ(s->value, 0u);

    // Each list cut by one byte: skipped without failing; reading goes on after its count.
    std::vector<uint8_t> cut = MapMissionTestHeader();
    MapMissionTestPut16(&cut, 5); // 65 bytes needed, far fewer follow
    // As the five records are skipped without moving on, these bytes are read as the count of the
    // second list.
    MapMissionTestPut16(&cut, 1);
    MapMissionTestRecord(&cut, 1, 1, 1, 1);
    MapMissionTestPut16(&cut, 2);
    MapMissionTestPut32(&cut, 0);
    MapMissionTestPut32(&cut, 0);
    MapMissionTestPut32(&cut, 0);
    MapMissionTestPut32(&cut, 0); // one byte short of the second pair
    MapMission partial;
    // Two pairs need 16 bytes and 15 are left. The whole third list is dropped, including its
    // first pair, which is complete.
    ASSERT_TRUE(MapMissionImport(&partial, uint32_t(cut.size()) - 1, cut.data()));
    EXPECT_EQ(MapMissionGetStartCount(&partial, 0), 0u);
    EXPECT_EQ(MapMissionGetStartCount(&partial, 1), 1u);
    EXPECT_EQ(MapMissionGetStartCount(&partial, 2), 0u);
    // The same with the last pair whole: exactly enough.
    MapMission whole;
    ASSERT_TRUE(MapMissionImport(&whole, uint32_t(cut.size()), cut.data()));
    EXPECT_EQ(MapMissionGetStartCount(&whole, 2), 2u);
}

TEST(MapMission, CreateDefaults) {
    MapMission mission;
    MapMissionCreate(&mission);
    // A new mission has one start of each kind, unlike one imported from a bare header, which has
    // none.
    for (uint32_t kind = 0; kind < MAP_MISSION_START_TYPES; ++kind) {
        ASSERT_EQ(MapMissionGetStartCount(&mission, kind), 1u);
        const MapMissionStart* s = MapMissionGetStart(&mission, kind, 0);
        EXPECT_EQ(s->x + s->y + s->angle + float(s->value), 0.0f);
    }
    EXPECT_EQ(mission.loadCameraPos.z, -7000);
    EXPECT_EQ(mission.loadCameraTarget.y, 1);
    EXPECT_EQ(mission.loadCameraTarget.x + mission.loadCameraTarget.z, 0);
}

TEST(MapMissionDeathTest, KindIsAsserted) {
    MapMission mission;
    // Kinds run from 0 to 2, so 3 is the first bad one. The mission is empty here, which shows
    // that the kind is checked before any start is looked up.
    EXPECT_EXIT(MapMissionGetStart(&mission, 3, 0), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: type < MAP_MISSION_START_TYPES"));
    EXPECT_EXIT(MapMissionGetStartCount(&mission, 3), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: type < MAP_MISSION_START_TYPES"));
}

} // namespace

/*
 * Checks how a byte payload of map lights is parsed, scaled and turned into graphics lights.
 * Payload builds the bytes by hand, MapLightImport fills two parallel arrays from them, the plain
 * records and the light handles, and the tests compare both with the stored values. The fixture
 * owns one list per test, while the bounds test makes a fresh list for each case so that no lights
 * carry over.
 */
#include "Engine/Map/MapLight.h"

#include "../Gr/GrTestFixture.h"
#include "Engine/Gr/GrLight.h"
#include "mapgen/MapGen.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class MapLightTest : public GrTest {
protected:
    void TearDown() override {
        // The list goes first, while the light system its handles refer to is still up. A test
        // that destroys the list itself must leave m_list null, or it would be destroyed twice
        // here.
        MapLightDestroy(m_list);
        IGrLightReset();
        GrTest::TearDown();
    }
    // The header takes 7 bytes and an entry 24, so Payload(2, 2) gives 7 + 48 = 55 bytes. The
    // count goes into the header only and entries sets how many really follow, so a case can claim
    // more lights than it holds.
    static std::vector<uint8_t> Payload(uint32_t count, uint32_t entries) {
        std::vector<uint8_t> out = {0x4c, 0x49, 0x54, 0x45, 2, uint8_t(count), uint8_t(count >> 8)};
        for (uint32_t i = 0; i < entries; ++i) {
            // x -100, y 200, z -300, near 50, far 700, colour b 10 g 20 r 255, code 128 + i.
            for (int32_t v : {-100, 200, -300, 50, 700})
                for (int k = 0; k < 4; ++k)
                    out.push_back(uint8_t(uint32_t(v) >> (8 * k)));
            for (uint8_t b : {uint8_t(10), uint8_t(20), uint8_t(255), uint8_t(128 + i)})
                out.push_back(b);
        }
        return out;
    }
    MapLight* m_list = MapLightCreate();
};

TEST_F(MapLightTest, ScaleSpansTheCodes) {
    // A step of the code is worth 30 / 128 = 0.234375, counted from 128. Code 255 therefore gives
    // 127 * 0.234375 = 29.765625, one step short of 30.
    EXPECT_EQ(MapLightScale(128), 0.0f);
    EXPECT_EQ(MapLightScale(0), -30.0f);
    EXPECT_EQ(MapLightScale(255), 29.765625f);
    EXPECT_EQ(MapLightScale(129), 0.234375f);
}

TEST_F(MapLightTest, EntriesBecomeOmniLightsOfTheDefaultZone) {
    std::vector<uint8_t> data = Payload(2, 2);
    data.push_back(0xEE); // bytes after the last entry are ignored
    ASSERT_TRUE(MapLightImport(m_list, uint32_t(data.size()), data.data()));
    ASSERT_EQ(m_list->lights.Count(), 2u);
    ASSERT_EQ(m_list->handles.Count(), 2u);
    const MapLightRecord& r = m_list->lights[1];
    EXPECT_EQ(r.position.x, -100.0f);
    EXPECT_EQ(r.position.z, -300.0f);
    EXPECT_EQ(r.nearDist, 50.0f);
    EXPECT_EQ(r.farDist, 700.0f);
    EXPECT_EQ(r.scale, 0.234375f);
    CIGrLight* light = IGrLightResolve(m_list->handles[1]);
    EXPECT_EQ(light->m_type, GR_LIGHT_OMNI);
    EXPECT_EQ(light->m_zone, IGrLightZoneGetDefault());
    EXPECT_EQ(light->m_position.y, 200.0f);
    EXPECT_EQ(light->m_near, 50.0f);
    EXPECT_EQ(light->m_far, 700.0f);
    // Blue, green, red bytes as stored, each scaled by scale / 255.
    EXPECT_FLOAT_EQ(light->m_color[0], 10 * 0.234375f / 255);
    EXPECT_FLOAT_EQ(light->m_color[2], 255 * 0.234375f / 255);
    // Code 128: a black light.
    EXPECT_EQ(IGrLightResolve(m_list->handles[0])->m_color[2], 0.0f);
}

TEST_F(MapLightTest, HeaderAndCountBounds) {
    // A refused payload must leave the list empty, not partly filled. Payload(4, 3) has 79 bytes
    // where four entries need 7 + 96 = 103.
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool ok;
        uint32_t lights;
    } cases[] = {
        {"count 0, no entries", Payload(0, 0), true, 0},
        {"entries exactly", Payload(3, 3), true, 3},
        {"one byte short", [] { auto d = Payload(3, 3); d.pop_back(); return d; }(), false, 0},
        {"count over the entries", Payload(4, 3), false, 0},
        {"header cut", {0x4c, 0x49, 0x54, 0x45, 2, 0}, false, 0},
        {"version 1", [] { auto d = Payload(0, 0); d[4] = 1; return d; }(), false, 0},
        {"signature", [] { auto d = Payload(0, 0); d[0] = 0x4d; return d; }(), false, 0},
    };
    for (const Case& c : cases) {
        MapLight* list = MapLightCreate();
        EXPECT_EQ(MapLightImport(list, uint32_t(c.data.size()), c.data.data()), c.ok) << c.what;
        EXPECT_EQ(list->lights.Count(), c.lights) << c.what;
        MapLightDestroy(list);
    }
}

TEST_F(MapLightTest, DestroyClosesEveryLight) {
    TArray<uint8_t> data;
    MapGenLight(5, 4, &data);
    ASSERT_TRUE(MapLightImport(m_list, data.Count(), data.Ptr()));
    // The duplicate holds a reference of its own, so the light can still be read after the list is
    // destroyed.
    HGrLight kept = HandleDuplicate(m_list->handles[2]);
    CIGrLight* light = IGrLightResolve(kept);
    // Taken after the duplicate, so the number includes both the list's reference and the test's.
    int32_t before = light->RefCount();
    MapLightDestroy(m_list);
    m_list = nullptr;
    // The list's reference is gone; the test's own is left.
    EXPECT_EQ(light->RefCount(), before - 1);
    HandleClose(kept);
}

} // namespace

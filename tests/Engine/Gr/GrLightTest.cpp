#include "Engine/Gr/GrLight.h"

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTransform.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float kLightInf = UNATTENUATING_NEAR_DIST;

class GrLightTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        IGrLightReset();
    }
    void TearDown() override {
        for (HGrLight h : m_lights)
            HandleClose(h);
        for (HGrLightZone z : m_zones)
            HandleClose(z);
        IGrLightReset();
        GrTest::TearDown();
    }

    HGrLight Light(uint32_t type, uint32_t color = 0x00FFFFFF, float intensity = 1,
                   HGrLightZone zone = nullptr) {
        HGrLight h = zone ? GrLightCreateInZone(zone, type, &color, intensity)
                          : GrLightCreate(type, &color, intensity);
        m_lights.push_back(h);
        return h;
    }
    HGrLight Omni(Coord3f pos, float farDist, HGrLightZone zone = nullptr) {
        HGrLight h = Light(GR_LIGHT_OMNI, 0x00FFFFFF, 1, zone);
        GrLightSetPosition(h, pos, 0);
        if (farDist != kLightInf)
            GrLightSetRange(h, 0, farDist);
        return h;
    }
    HGrLightZone Zone(uint32_t flags) {
        m_zones.push_back(GrLightZoneCreate(flags));
        return m_zones.back();
    }

    // Selects with a fresh used mask; returns the light mask.
    uint32_t Select(const GrBound& bound, CIGrLightZone* zone = nullptr,
                    CIGrLightZone* extra = nullptr, uint32_t includeOmni = 1, bool* ok = nullptr) {
        uint32_t mask = 0xDEAD, used = 0;
        bool result = GrLightSelect(m_devices.Ids()[0], zone, extra, bound, includeOmni, &mask,
                                    &used, 0);
        if (ok)
            *ok = result;
        EXPECT_EQ(used, mask);
        return mask;
    }

    // The light uploads queued on the device since the last call.
    std::vector<DdiSetLight> Uploads() {
        std::vector<DdiSetLight> out;
        uint32_t id = m_devices.Ids()[0];
        for (const GrTestPacket& p : GrTestPackets(GrTestQueue(id, GR_QUEUE_DEVICE))) {
            EXPECT_EQ(p.type, uint32_t(DDI_SET_LIGHT));
            EXPECT_EQ(p.size, uint32_t(sizeof(DdiSetLight)));
            DdiSetLight packet;
            std::memcpy(&packet, p.data, sizeof packet);
            out.push_back(packet);
        }
        GrTestQueueClear(id, GR_QUEUE_DEVICE);
        return out;
    }

    static GrBound Bound(Coord3f centre, float half) {
        GrBound b;
        GrBoundFromBox(&b, {centre.x - half, centre.y - half, centre.z - half},
                       {centre.x + half, centre.y + half, centre.z + half});
        return b;
    }

    CGrTestDevices m_devices{1};
    std::vector<HGrLight> m_lights;
    std::vector<HGrLightZone> m_zones;
};

TEST_F(GrLightTest, ColoursAreBlueGreenRedTimesIntensity) {
    struct Case {
        uint32_t argb;
        float intensity;
        float b, g, r;
    } cases[] = {
        {0x000000FF, 2, 2, 0, 0},            // blue byte 255
        {0xFF00FF00, 1, 0, 1, 0},            // alpha plays no part
        {0x00FF0000, 0.5f, 0, 0, 0.5f},      // red
        {0x80336699, 1, 0.6f, 0.4f, 0.2f},   // 0x99, 0x66, 0x33
    };
    for (const Case& c : cases) {
        HGrLight h = Light(GR_LIGHT_DIRECTIONAL, c.argb, c.intensity);
        CIGrLight* l = IGrLightResolve(h);
        EXPECT_FLOAT_EQ(l->m_color[0], c.b) << std::hex << c.argb;
        EXPECT_FLOAT_EQ(l->m_color[1], c.g) << std::hex << c.argb;
        EXPECT_FLOAT_EQ(l->m_color[2], c.r) << std::hex << c.argb;
        EXPECT_THAT(l->m_color2, testing::ElementsAre(0, 0, 0));
        GrLightSetColor2(h, &c.argb, c.intensity);
        EXPECT_FLOAT_EQ(l->m_color2[0], c.b);
        EXPECT_FLOAT_EQ(l->m_color2[2], c.r);
    }
    CIGrLight* l = IGrLightResolve(m_lights[0]);
    EXPECT_EQ(l->m_near, kLightInf);
    EXPECT_EQ(l->m_far, kLightInf);
    EXPECT_EQ(l->m_enabled, 1u);
    EXPECT_EQ(l->m_partition.stamp[0], 0xFFFFFFFFu);
    // The first light made the default zone, which became current.
    ASSERT_NE(IGrLightZoneGetDefault(), nullptr);
    EXPECT_EQ(GrLightZoneGetCurrent(), IGrLightZoneGetDefault());
    EXPECT_EQ(GrLightGetCounter(), 0u);
}

TEST_F(GrLightTest, UploadsOnceWhileUnchangedAndAgainAfterAChange) {
    HGrLight h = Omni({1, 2, 3}, 50);
    const uint32_t red = 0x00FF0000;
    GrLightSetColor2(h, &red, 1);
    GrBound b = Bound({0, 0, 0}, 1);

    EXPECT_EQ(Select(b), 1u);
    std::vector<DdiSetLight> up = Uploads();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].slot, 0u);
    EXPECT_EQ(up[0].type, GR_LIGHT_OMNI);
    EXPECT_THAT(up[0].color, testing::ElementsAre(1, 1, 1));
    EXPECT_THAT(up[0].color2, testing::ElementsAre(0, 0, 1));
    EXPECT_THAT(up[0].position, testing::ElementsAre(1, 2, 3));
    EXPECT_EQ(up[0].nearDist, 0);
    EXPECT_EQ(up[0].farDist, 50);

    // Unchanged: the slot moves to the back of the list, nothing is sent.
    EXPECT_EQ(Select(b), 1u);
    EXPECT_TRUE(Uploads().empty());
    uint32_t order[DDI_LIGHT_SLOTS];
    const CIGrLight* held[DDI_LIGHT_SLOTS];
    IGrLightGetSlots(order, held);
    EXPECT_EQ(order[DDI_LIGHT_SLOTS - 1], 0u);
    EXPECT_EQ(held[0], IGrLightResolve(h));

    // A change gives the slot back to the front; the next selection sends it again.
    const uint32_t blue = 0x000000FF;
    GrLightSetColor(h, &blue, 1);
    IGrLightGetSlots(order, held);
    EXPECT_EQ(order[0], 0u);
    EXPECT_EQ(held[0], nullptr);
    EXPECT_EQ(Select(b), 1u);
    up = Uploads();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_THAT(up[0].color, testing::ElementsAre(1, 0, 0));

    // Unchanged position and range change nothing; a moved light is sent again.
    GrLightSetPosition(h, {1, 2, 3}, 0);
    GrLightSetRange(h, 0, 50);
    Select(b);
    EXPECT_TRUE(Uploads().empty());
    GrLightSetPosition(h, {1, 2, 4}, 0);
    Select(b);
    EXPECT_EQ(Uploads().size(), 1u);
    GrLightDisable(h);
    EXPECT_EQ(Select(b), 0u);
    GrLightEnable(h);
    Select(b);
    EXPECT_EQ(Uploads().size(), 1u);
}

TEST_F(GrLightTest, ThirtyThreeLightsFillThirtyTwoSlots) {
    for (uint32_t i = 0; i < 33; ++i)
        Light(GR_LIGHT_DIRECTIONAL);
    bool ok = true;
    EXPECT_EQ(Select(Bound({0, 0, 0}, 1), nullptr, nullptr, 1, &ok), 0xFFFFFFFFu);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Uploads().size(), 32u);

    // Slots already used by this draw are never taken from it; a fresh draw may take
    // the least recently used one.
    uint32_t mask = 0, used = 0xFFFFFFFE;
    HGrLight extra = Light(GR_LIGHT_DIRECTIONAL); // its recorded slot 0 is held
    CIGrLight* l = IGrLightResolve(extra);
    ASSERT_TRUE(GrLightSelect(m_devices.Ids()[0], IGrLightResolve(m_lights[0])->m_zone, nullptr,
                              Bound({0, 0, 0}, 1), 1, &mask, &used, 0) == false);
    // Slot 0 was free in the used mask: the newest light (first in the list) took it.
    EXPECT_EQ(mask & 1u, 1u);
    EXPECT_EQ(l->m_slot, 0u);
}

TEST_F(GrLightTest, ZonesAreTakenExtraThenGivenThenDefault) {
    Light(GR_LIGHT_DIRECTIONAL); // default zone
    HGrLightZone own = Zone(0);
    HGrLightZone alone = Zone(GR_LIGHTZONE_NO_DEFAULT);
    HGrLightZone extra = Zone(0);
    HGrLight inOwn = Light(GR_LIGHT_DIRECTIONAL, 0xFFFFFF, 1, own);
    HGrLight inAlone = Light(GR_LIGHT_DIRECTIONAL, 0xFFFFFF, 1, alone);
    HGrLight inExtra = Light(GR_LIGHT_DIRECTIONAL, 0xFFFFFF, 1, extra);
    GrBound b = Bound({0, 0, 0}, 1);
    auto slotOf = [](HGrLight h) { return IGrLightResolve(h)->m_slot; };

    uint32_t mask = Select(b, IGrLightZoneResolve(own), IGrLightZoneResolve(extra));
    EXPECT_EQ(mask, 7u);
    EXPECT_EQ(slotOf(inExtra), 0u); // first zone, first slot
    EXPECT_EQ(slotOf(inOwn), 1u);
    EXPECT_EQ(slotOf(m_lights[0]), 2u);

    mask = Select(b, IGrLightZoneResolve(alone));
    EXPECT_EQ(__builtin_popcount(mask), 1); // no default lights
    EXPECT_EQ(mask, 1u << slotOf(inAlone));

    // No zone given: the current one; the default zone is not taken twice.
    EXPECT_EQ(__builtin_popcount(Select(b)), 1);
    GrLightZoneSetCurrent(alone);
    EXPECT_EQ(Select(b), 1u << slotOf(inAlone));
    GrLightZoneResetCurrent();
    EXPECT_EQ(GrLightZoneGetCurrent(), IGrLightZoneGetDefault());
}

TEST_F(GrLightTest, PartitionFindsRangedOmniLightsNearTheBound) {
    HGrLightZone zone = Zone(GR_LIGHTZONE_NO_DEFAULT);
    CIGrLightZone* z = IGrLightZoneResolve(zone);
    HGrLight sun = Light(GR_LIGHT_DIRECTIONAL, 0xFFFFFF, 1, zone);
    HGrLight everywhere = Omni({5000, 5000, 0}, kLightInf, zone);
    HGrLight nearby = Omni({190, 190, 0}, 50, zone);
    HGrLight distant = Omni({2000, 2000, 0}, 50, zone);
    // 4 x 4 cells of 2 x 96 units over (0, 0) - (768, 768), plus one far outside.
    GrLightZoneSetArea(zone, {0, 0, 768, 768}, 2);
    EXPECT_EQ(z->m_cellSize, 2u);
    auto listed = [&] {
        std::vector<CIGrLight*> out;
        for (CIGrLight* l = z->m_lights.Head(); l; l = z->m_lights.Next(l))
            out.push_back(l);
        return out;
    };
    EXPECT_THAT(listed(), testing::ElementsAre(IGrLightResolve(sun), IGrLightResolve(everywhere)));
    auto bit = [](HGrLight h) { return 1u << IGrLightResolve(h)->m_slot; };

    // Near the ranged light: the list's two and the ranged one, taken once although the
    // light's square spans four cells.
    GrBound b = Bound({180, 180, 0}, 40);
    uint32_t mask = Select(b, z);
    EXPECT_EQ(mask, bit(sun) | bit(everywhere) | bit(nearby));
    EXPECT_EQ(Uploads().size(), 3u);
    EXPECT_EQ(IGrLightGetFrameMax(), 3u);
    // Boxes that only touch (the light's box begins at x = 140) do not qualify.
    mask = Select(Bound({120, 190, 0}, 20), z);
    EXPECT_EQ(mask, bit(sun) | bit(everywhere));
    // Without omni lights only the directional one.
    mask = Select(b, z, nullptr, 0);
    EXPECT_EQ(mask, bit(sun));
    // Far away only the list's lights.
    mask = Select(Bound({2000, 2000, 0}, 10), z);
    EXPECT_EQ(mask, bit(sun) | bit(everywhere));
    (void)distant;

    // A new area keeps the ranged lights (also those the old partition held).
    GrLightZoneSetArea(zone, {0, 0, 1536, 1536}, 4);
    mask = Select(b, z);
    EXPECT_EQ(mask, bit(sun) | bit(everywhere) | bit(nearby));
    EXPECT_TRUE(Uploads().empty());
    // Unranging moves the light to the list; ranging moves it back.
    GrLightSetRange(nearby, 0, kLightInf);
    EXPECT_EQ(listed().back(), IGrLightResolve(nearby));
    GrLightSetRange(nearby, 0, 5);
    EXPECT_EQ(listed().size(), 2u);
    mask = Select(Bound({160, 160, 0}, 10), z);
    EXPECT_EQ(mask, bit(sun) | bit(everywhere));
}

TEST_F(GrLightTest, ResetForgetsLightsAndKeepsTheOrder) {
    HGrLight a = Light(GR_LIGHT_DIRECTIONAL);
    HGrLight b = Light(GR_LIGHT_DIRECTIONAL);
    GrBound bound = Bound({0, 0, 0}, 1);
    Select(bound);
    EXPECT_EQ(Uploads().size(), 2u);
    uint32_t before[DDI_LIGHT_SLOTS], after[DDI_LIGHT_SLOTS];
    const CIGrLight* held[DDI_LIGHT_SLOTS];
    IGrLightGetSlots(before, held);
    GrLightResetSlots();
    IGrLightGetSlots(after, held);
    EXPECT_TRUE(std::equal(before, before + DDI_LIGHT_SLOTS, after));
    for (const CIGrLight* l : held)
        EXPECT_EQ(l, nullptr);
    // Each takes its old slot again, sent anew.
    uint32_t slotA = IGrLightResolve(a)->m_slot, slotB = IGrLightResolve(b)->m_slot;
    Select(bound);
    EXPECT_EQ(Uploads().size(), 2u);
    EXPECT_EQ(IGrLightResolve(a)->m_slot, slotA);
    EXPECT_EQ(IGrLightResolve(b)->m_slot, slotB);

    // A closed light leaves its slot.
    HandleClose(a);
    m_lights.erase(m_lights.begin());
    IGrLightGetSlots(after, held);
    EXPECT_EQ(held[slotA], nullptr);
    EXPECT_EQ(after[0], slotA);
}

TEST_F(GrLightTest, DeviceFrameEndsResetSlotsAndReportTheMaximum) {
    Light(GR_LIGHT_DIRECTIONAL);
    Light(GR_LIGHT_DIRECTIONAL);
    Select(Bound({0, 0, 0}, 1));
    EXPECT_EQ(IGrLightGetFrameMax(), 2u);
    uint32_t before = GrPerfGetCounter(GR_COUNTER_LIGHTS, GR_PERIOD_CURRENT);
    GrLightFlushStats();
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_LIGHTS, GR_PERIOD_CURRENT), before + 2);
    EXPECT_EQ(IGrLightGetFrameMax(), 0u);

    // The device's sub-frame end forgets the slots.
    Select(Bound({0, 0, 0}, 1));
    IGrDeviceCloseSubFrame(IGrDeviceFromId(m_devices.Ids()[0]));
    uint32_t order[DDI_LIGHT_SLOTS];
    const CIGrLight* held[DDI_LIGHT_SLOTS];
    IGrLightGetSlots(order, held);
    for (const CIGrLight* l : held)
        EXPECT_EQ(l, nullptr);
}

TEST_F(GrLightTest, DirectionIsNormalisedAndMappedByTheWorld) {
    HGrLight h = Light(GR_LIGHT_DIRECTIONAL);
    GrLightSetDirection(h, {3, 0, 4}, 0);
    const Coord3f& d = IGrLightResolve(h)->m_position;
    EXPECT_FLOAT_EQ(d.x, 0.6f);
    EXPECT_FLOAT_EQ(d.z, 0.8f);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {100, 0, 0});
    GrTransformScale(GR_TRANSFORM_WORLD, 2);
    GrTransformRotate(GR_TRANSFORM_WORLD, 1.5707964f, {0, 0, 1}); // a quarter turn
    GrLightSetDirection(h, {1, 0, 0}, 1); // translation plays no part
    EXPECT_NEAR(d.x, 0, 1e-5);
    EXPECT_NEAR(std::fabs(d.y), 1, 1e-5);
    HGrLight o = Light(GR_LIGHT_OMNI);
    GrLightSetPosition(o, {1, 0, 0}, 1);
    EXPECT_NEAR(IGrLightResolve(o)->m_position.x, 100, 1e-4);
    EXPECT_NEAR(std::fabs(IGrLightResolve(o)->m_position.y), 2, 1e-4);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

TEST_F(GrLightTest, CloneCopiesLightsAndArea) {
    HGrLightZone zone = Zone(0);
    Light(GR_LIGHT_DIRECTIONAL, 0x0000FF, 2, zone);
    Omni({100, 100, 0}, 50, zone);
    HGrLight off = Omni({100, 100, 0}, 50, zone);
    GrLightDisable(off);
    GrLightZoneSetArea(zone, {0, 0, 768, 768}, 2);
    HGrLightZone clone = GrLightZoneClone(zone);
    m_zones.push_back(clone);
    CIGrLightZone* c = IGrLightZoneResolve(clone);
    ASSERT_NE(c->m_partition, nullptr);
    uint32_t count = 0;
    for (CIGrLight* l = c->m_members.Head(); l; l = c->m_members.Next(l))
        ++count;
    EXPECT_EQ(count, 3u);
    EXPECT_FLOAT_EQ(c->m_members.Head()->m_color[0], 2);
    EXPECT_EQ(c->m_members.Head()->m_zone, c);
    // The copies, not the originals, are selected through the clone.
    EXPECT_EQ(__builtin_popcount(Select(Bound({100, 100, 0}, 10), c)), 2);
    EXPECT_EQ(c->m_members.Head()->m_slot, 0u);
    EXPECT_EQ(c->m_members.Head()->m_zone, c);
}

TEST_F(GrLightTest, MisuseIsFatal) {
    HGrLight h = Light(GR_LIGHT_DIRECTIONAL);
    EXPECT_EXIT(GrLightSetRange(h, 0, 10), testing::ExitedWithCode(1),
                testing::HasSubstr("m_type != GR_LIGHT_DIRECTIONAL"));
    const uint32_t white = 0xFFFFFF;
    EXPECT_EXIT(GrLightCreate(2, &white, 1), testing::ExitedWithCode(1),
                testing::HasSubstr("type < GR_LIGHTTYPES"));
}

} // namespace

// Drawing the props: model creation by the passes, the fade, the vis modes and the
// intersection queries, over generated props whose model files are missing (every
// model is the placeholder).
#include "../../Gr/GrTestFixture.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Props/PrInt.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Sound/Snd.h"
#include "mapgen/MapGen.h"
#include "support/LogCapture.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class PropsRenderTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        TArray<char16_t> names;
        MapGenPropNames(0, &names);
        TArray<uint8_t> payload;
        MapGenProps(1, 6, MAP_STAGE_BLOAT, kRect, names.Ptr(), &payload);
        m_props = PropsImport(kRect, payload.Count(), payload.Ptr(), names.Ptr(), false);
        ASSERT_TRUE(m_props);
    }
    void TearDown() override {
        if (m_props)
            PropsDestroy(m_props);
        ModelShutdown();
        SndShutdown();
        TimeUseSystemClock();
        GrTest::TearDown();
    }
    IProps::Prop& At(uint32_t index) { return *m_props->propArray[index]; }

    static constexpr Rect2f kRect = {-3072, -3072, 3072, 3072};
    CLogCapture m_log;
    Props* m_props = nullptr;
};

TEST_F(PropsRenderTest, MainPassCreatesDrawsAndListsEachProp) {
    for (uint32_t i : {4u, 1u, 3u})
        m_props->mainList.Add(&At(i));
    At(3).flags |= PROP_FLAG_ENV_TEXTURE;
    At(1).modelData->radius = 0; // the cylinder is read from the first model of the file
    const uint32_t stamp = m_props->grStamp;

    // Listed but not drawn yet: the segment query passes them by.
    float dist = 25000;
    uint32_t index = 9, layer = 9;
    EXPECT_FALSE(PropsIntersectSegment(m_props, {0, 0, -1000}, {0, 0, 1000}, &dist, &index,
                                       &layer));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(layer, 0u);

    TArray<HGrModel> models, second;
    PropsRender(m_props, 0, 0.25f, 11, &models, &second);
    EXPECT_EQ(m_props->grStamp, stamp + 1);
    uint32_t next = 0;
    for (uint32_t i : {4u, 1u, 3u}) {
        const IProps::Prop& p = At(i);
        ASSERT_TRUE(p.model) << i;
        EXPECT_EQ(p.animFrame, 11u) << i;
        EXPECT_EQ(p.grStamp, m_props->grStamp) << i;
        EXPECT_EQ(p.grIndex, next) << i;
        next += p.grCount;
        EXPECT_TRUE(p.modelData->flags & 1) << i;
        EXPECT_EQ(p.opacity, 1.0f);
    }
    EXPECT_EQ(next, m_props->grModels.Count());
    ASSERT_EQ(models.Count(), m_props->grModels.Count());
    for (uint32_t i = 0; i < models.Count(); ++i)
        EXPECT_EQ(models[i], m_props->grModels[i]);
    // Only the prop with flag 0x40 goes to the second list.
    ASSERT_EQ(second.Count(), At(3).grCount);
    for (uint32_t i = 0; i < second.Count(); ++i)
        EXPECT_EQ(second[i], m_props->grModels[At(3).grIndex + i]);
    // Props outside the pass keep no model; their model queries miss.
    EXPECT_FALSE(At(0).model);
    dist = 1000;
    EXPECT_FALSE(PropsIntersectModel(m_props, 0, {0, 0, 0}, {1, 0, 0}, &dist));
    float altitude = 5;
    EXPECT_FALSE(PropsQueryAltitude(m_props, 0, 0, {0, 0, 0}, 10, &altitude));
    EXPECT_EQ(altitude, 0.0f);
    EXPECT_FALSE(PropsQueryAltitude(m_props, 99, 0, {0, 0, 0}, 10, &altitude));

    // The reflection pass of the same frame does not animate them again; a later main
    // pass without them leaves their graphics models stale for the model query.
    TArray<HGrModel> refl;
    m_props->reflList.Add(&At(4));
    m_props->reflList.Add(&At(0));
    PropsRender(m_props, 1, 0.25f, 11, &refl, nullptr);
    EXPECT_TRUE(At(0).model);
    EXPECT_EQ(At(0).animFrame, 11u);
    EXPECT_EQ(At(0).grStamp, 0u);
    m_props->mainList.Clear();
    models.Clear();
    PropsRender(m_props, 0, 0.25f, 12, &models, nullptr);
    EXPECT_EQ(models.Count(), 0u);
    dist = 1000;
    EXPECT_FALSE(PropsIntersectModel(m_props, 4, {0, 0, 0}, {1, 0, 0}, &dist));
    EXPECT_EQ(dist, 1000.0f);
}

// Texture slot 4 of a prop with flag 0x20: the current map's cube map nearest to the
// prop, kept by the map; none without the flag or without a map.
TEST_F(PropsRenderTest, CubeMapPropsTakeTheNearestSample) {
    TArray<HGrModel> models;
    At(0).flags |= PROP_FLAG_CUBE_MAP;
    m_props->mainList.Add(&At(0));
    PropsRender(m_props, 0, 0, 1, &models, nullptr);
    HGrTexture slot = nullptr;
    ModelGetTexture(At(0).model, 4, &slot, nullptr);
    EXPECT_EQ(slot, nullptr);

    MapStandInCreate(kRect);
    MapData* map = MapGetData();
    map->cubeMap = CubeMapCreate();
    const Coord3f at = At(0).pos;
    // The far sample first: the nearest one wins, not the first.
    map->cubeMap->samples.Add({{at.x + 300, at.y, at.z}, GrTextureCubeCreateColor(0xFF0000FF, 0), 0});
    map->cubeMap->samples.Add({{at.x, at.y - 20, at.z}, GrTextureCubeCreateColor(0xFF00FF00, 0), 0});
    At(1).flags &= ~uint32_t(PROP_FLAG_CUBE_MAP);
    HandleClose(At(0).model);
    At(0).model = nullptr;
    m_props->mainList.Clear();
    m_props->mainList.Add(&At(0));
    m_props->mainList.Add(&At(1));
    models.Clear();
    PropsRender(m_props, 0, 0, 2, &models, nullptr);
    ModelGetTexture(At(0).model, 4, &slot, nullptr);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(IGrTextureFromHandle(slot), IGrTextureFromHandle(map->cubeMap->samples[1].texture));
    HandleClose(slot);
    ModelGetTexture(At(1).model, 4, &slot, nullptr);
    EXPECT_EQ(slot, nullptr);
    // The map's own reference is untouched by the prop: it still closes cleanly.
    for (uint32_t i : {0u, 1u}) {
        HandleClose(At(i).model);
        At(i).model = nullptr;
    }
    CubeMapDestroy(map->cubeMap);
    map->cubeMap = nullptr;
    MapStandInDestroy();
}

TEST_F(PropsRenderTest, VisModesSetEffectsAndTheTextureMode) {
    m_props->mainList.Add(&At(0));
    m_props->mainList.Add(&At(2)); // flag 0x01
    TArray<HGrModel> models;
    PropsRender(m_props, 0, 0, 1, &models, nullptr);
    const CModel* m0 = ModelGet(At(0).model);
    const CModel* m2 = ModelGet(At(2).model);
    struct Case {
        uint32_t mode, effect0, effect2, display;
    };
    // visMode starts at 6; each cycle moves one on.
    const Case cases[] = {{0, 2, 0, 0}, {1, 1, 1, 0}, {2, 3, 0, 0}, {3, 9, 9, 0},
                          {4, 10, 10, 0}, {5, 0, 0, 2}, {6, 0, 0, 0}, {0, 2, 0, 0}};
    for (const Case& c : cases) {
        PropsCycleVisMode(m_props);
        ASSERT_EQ(m_props->visMode, c.mode);
        EXPECT_EQ(m0->m_displayMode, c.display) << c.mode;
        EXPECT_EQ(m2->m_displayMode, c.display) << c.mode;
        EXPECT_EQ(m0->m_effectModelKind, c.effect0) << c.mode;
        EXPECT_EQ(m2->m_effectModelKind, c.effect2) << c.mode;
    }
}

TEST(PropsFade, DelayThenFadeToTheFloorAndBack) {
    IProps::Prop prop;
    // Hiding: the delay runs down first (opacity untouched), then 2/s down to 0.2.
    const struct {
        bool hiding;
        float elapsed, delay, opacity;
        bool changed;
    } steps[] = {
        {true, 0.5f, 1.0f, 1.0f, false},   {true, 0.5f, 0.5f, 1.0f, false},
        {true, 1.0f, 0.0f, 1.0f, false},   {true, 0.25f, 0.0f, 0.5f, true},
        {true, 0.125f, 0.0f, 0.25f, true}, {true, 0.125f, 0.0f, 0.2f, true},
        {true, 0.5f, 0.0f, 0.2f, false},
        // Clear: the delay climbs to exactly 0.5, then 4/s up; 1.0 sets the delay to 1.5.
        {false, 0.25f, 0.25f, 0.2f, false}, {false, 0.5f, 0.5f, 0.2f, false},
        {false, 0.125f, 0.5f, 0.7f, true},  {false, 0.0625f, 0.5f, 0.95f, true},
        {false, 0.0625f, 1.5f, 1.0f, true}, {false, 0.5f, 1.5f, 1.0f, false},
        {true, 0.25f, 1.25f, 1.0f, false},
    };
    uint32_t n = 0;
    for (const auto& s : steps) {
        bool changed = IPropsStepOpacity(&prop, s.hiding, s.elapsed);
        EXPECT_FLOAT_EQ(prop.fadeDelay, s.delay) << n;
        EXPECT_FLOAT_EQ(prop.opacity, s.opacity) << n;
        EXPECT_EQ(changed, s.changed) << n;
        ++n;
    }
}

TEST(PropsBounds, CylinderOfTheScaledModelRadius) {
    Props props;
    PropsModelData data;
    data.radius = 10;
    data.value2 = 40; // top 2 x 40 above z (z points down)
    data.value3 = -5; // bottom 2 x 5 below z
    IProps::Prop prop;
    prop.pos = {100, 0, 0};
    prop.scale = 2;
    prop.modelData = &data;
    props.propArray.Add(&prop);
    struct Case {
        Coord3f start, dir;
        float dist;
        bool hit;
        float out;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, 200, true, 80},      // through the middle, entering at x 80
        {{0, 0, 0}, {1, 0, 0}, 79, false, 79},      // stops short of the circle
        {{0, 0, 0}, {1, 0, 0}, 80.5f, true, 80},    // just reaches it
        {{0, 30, 0}, {1, 0, 0}, 200, false, 200},   // passes beside it
        {{0, 0, -81}, {1, 0, 0}, 200, false, 200},  // above the top (-80)
        {{0, 0, -79}, {1, 0, 0}, 200, true, 80},    // just below the top
        {{0, 0, 10}, {1, 0, 0}, 200, false, 200},   // at the bottom (10)
        {{0, 0, 9}, {1, 0, 0}, 200, true, 80},      // just above the bottom
        {{100, 0, 0}, {1, 0, 0}, 0.05f, false, 0.05f}, // inside, but too short to count
        {{100, 0, 0}, {1, 0, 0}, 0.1f, true, 20},   // inside, the entry lies behind
    };
    for (const Case& c : cases) {
        float dist = c.dist;
        EXPECT_EQ(PropsIntersectBounds(&props, 0, c.start, c.dir, &dist), c.hit)
            << c.start.x << " " << c.start.y << " " << c.start.z << " " << c.dist;
        EXPECT_NEAR(dist, c.out, c.out * 0.01f) << c.start.z << " " << c.dist;
    }
    props.propArray.Clear();
}

} // namespace

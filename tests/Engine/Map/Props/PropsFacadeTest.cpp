// The facade's prop commands on a map record holding generated keyed props and path
// planes for their walkable layers.
#include "../Path/PathChainPlanes.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Props/Props.h"
#include "mapgen/MapGen.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <new>

namespace {

using namespace pathtest;

constexpr uint32_t kProp0 = MAPGEN_PROP_KEY_BASE;     // prop 0
constexpr uint32_t kProp3 = MAPGEN_PROP_KEY_BASE + 3; // prop 3
constexpr uint32_t kUnknown = MAPGEN_PROP_KEY_BASE + 1;

void TestCallback(HHandle, uintptr_t, uint32_t) {}

class PropsFacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Rect2f rect = {-3072, -3072, 3072, 3072};
        m_map = new (MemAlloc(sizeof(MapData), MEM_FLAG_ZERO)) MapData;
        m_map->params = {rect.x0, rect.y0, rect.x1, rect.y1, 0, {}};
        TArray<char16_t> names;
        MapGenPropNames(0, &names);
        TArray<uint8_t> payload;
        MapGenProps(1, 6, MAP_STAGE_BLOAT, rect, names.Ptr(), &payload);
        m_map->props = PropsImport(rect, payload.Count(), payload.Ptr(), names.Ptr(), false);
        ASSERT_TRUE(m_map->props);
        // Planes 1 and 2 are layers 0 and 1 of prop 3, plane 3 is layer 0 of prop 0.
        File f;
        f.planes.assign(4, Empty());
        f.props = {0, 3, 3, 0};
        m_map->path = ImportFile(f);
        ASSERT_TRUE(m_map->path);
        PropSet(PROP_SLOT_MAP, m_map);
    }
    void TearDown() override {
        PropSet(PROP_SLOT_MAP, nullptr);
        if (m_map->props)
            PropsDestroy(m_map->props);
        if (m_map->path)
            PathDestroy(m_map->path);
        m_map->~MapData();
        MemFree(m_map);
    }
    const IProps::Prop& At(uint32_t index) const { return *m_map->props->propArray[index]; }
    uint32_t Disabled() const {
        uint32_t mask = 0;
        for (uint32_t plane = 0; plane < m_map->path->planeFlags.Count(); ++plane)
            mask |= (m_map->path->planeFlags[plane] & PATH_PLANE_DISABLED) << plane;
        return mask;
    }

    CLogCapture m_log; // the collision build misses the models
    MapData* m_map = nullptr;
};

TEST_F(PropsFacadeTest, KeyedCommandsReachTheirPropOnly) {
    MapPropSetSequence(kProp3, 7, 2);
    MapPropSetSequence(kUnknown, 9, 9);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(At(i).sequence, i == 3 ? 7u : 0u) << i;
        EXPECT_EQ(At(i).sequenceFlags, i == 3 ? 2u : 0u) << i;
    }
    // One adjust record shared by both props; an unknown key adds none.
    MapPropSetColorAdjust(kProp0, {1, 2, 3, 4, 5});
    MapPropSetColorAdjust(kProp3, {1, 2, 3, 4, 5});
    MapPropSetColorAdjust(kUnknown, {5, 4, 3, 2, 1});
    EXPECT_EQ(At(0).adjustIndex, 1u);
    EXPECT_EQ(At(3).adjustIndex, 1u);
    EXPECT_EQ(At(1).adjustIndex, 0u);
    EXPECT_EQ(m_map->props->adjustArray.Count(), 2u);
    MapPropSetTextureCallback(kProp3, 42, TestCallback);
    MapPropSetTextureCallback(kUnknown, 43, TestCallback);
    EXPECT_EQ(At(3).callbackIndex, 1u);
    EXPECT_EQ(m_map->props->callbackArray.Count(), 2u);
    EXPECT_EQ(m_map->props->callbackArray[1].user, 42u);
    MapPropSetTextureCallback(kProp3, 0, nullptr);
    EXPECT_EQ(At(3).callbackIndex, 0u);
    // No model yet: a texture reset does nothing and the name is not known.
    MapPropResetTexture(kProp0, 3);
    MapPropResetTexture(kUnknown, 3);
    EXPECT_EQ(MapGetPropName(0), nullptr);
    MapPropCycleVisMode();
    EXPECT_EQ(m_map->props->visMode, 0u);
}

TEST_F(PropsFacadeTest, LayerWalkableSwitchesThatLayersPlane) {
    MapSetPropLayerWalkable(kProp3, 1, 0);
    EXPECT_EQ(Disabled(), 1u << 2);
    MapSetPropLayerWalkable(kProp0, 0, 0);
    EXPECT_EQ(Disabled(), 1u << 2 | 1u << 3);
    MapSetPropLayerWalkable(kProp3, 1, 1);
    EXPECT_EQ(Disabled(), 1u << 3);
    // A layer without a plane, a key no prop carries: nothing.
    MapSetPropLayerWalkable(kProp3, 2, 0);
    MapSetPropLayerWalkable(kUnknown, 0, 0);
    EXPECT_EQ(Disabled(), 1u << 3);
    MapSetPropLayerWalkable(kProp3, 0, 0);
    EXPECT_EQ(Disabled(), 1u << 1 | 1u << 3);
}

} // namespace

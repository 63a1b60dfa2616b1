/*
 * Checks the map state behind the agent views: the map kind and mission words between initialize
 * and shutdown, the camera's eye, facing and distance, and the ground altitude under a point. The
 * mission test sets the client's map and mission before each initialize and resets the client at
 * both ends.
 */
#include "Kv/AgentView/AvMap.h"

#include "Engine/Map/Map.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include "Base/Rtl/Prop.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(AvMap, KindAndMissionRecordFollowTheMap) {
    MissionCliTestReset();
    // A mission whose record carries flags and a region.
    uint32_t mission = 0;
    // Takes the first mission with both words nonzero, so the comparisons below cannot pass on
    // values that were merely left at 0.
    for (uint32_t m = 1; m < CONST_MISSIONS && !mission; ++m) {
        const ConstMissionData* data = ConstMissionGetClientData(m);
        if (data->word[MISSION_WORD_FLAGS] && data->word[MISSION_WORD_REGION])
            mission = m;
    }
    ASSERT_NE(mission, 0u);
    const ConstMissionData* data = ConstMissionGetClientData(mission);
    MissionCliTestSetMap(MISSION_MAP_GAME);
    MissionCliTestSetMission(mission);
    AvMapInitialize();
    EXPECT_EQ(AvMapGetKind(), MISSION_MAP_GAME);
    EXPECT_EQ(AvMapGetMissionFlags(), data->word[MISSION_WORD_FLAGS]);
    EXPECT_EQ(AvMapGetMissionRegion(), data->word[MISSION_WORD_REGION]);
    AvMapShutdown();
    EXPECT_EQ(AvMapGetKind(), AV_MAP_KIND_NONE);
    EXPECT_EQ(AvMapGetMissionFlags(), 0u);
    // The mission client's "no mission" has no record: the words read 0.
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    MissionCliTestSetMission(MISSION_ID_NONE);
    AvMapInitialize();
    EXPECT_EQ(AvMapGetKind(), MISSION_MAP_OUTPOST);
    EXPECT_EQ(AvMapGetMissionRegion(), 0u);
    AvMapShutdown();
    MissionCliTestReset();
}

TEST(AvMap, CameraEyeFacingAndDistance) {
    AvMapSetCamera({100, 200, -300}, {400, 600, -100});
    const Coord3f& eye = AvGetCameraEye();
    EXPECT_EQ(&eye, &AvGetCameraEye()); // the stored point itself
    EXPECT_EQ(eye.y, 200);
    // Horizontal only: (300, 400) / 500.
    EXPECT_FLOAT_EQ(AvGetCameraFacing().x, 0.6f);
    EXPECT_FLOAT_EQ(AvGetCameraFacing().y, 0.8f);
    // The table square root is close, not exact.
    EXPECT_NEAR(AvGetCameraDistance({100 + 300, 200 + 400, -300}), 500, 500 * 0.005);
    // Purely vertical, so height counts in the distance though not in the facing. The tolerance
    // here is 25 units.
    EXPECT_NEAR(AvGetCameraDistance({100, 200, -300 + 5000}), 5000, 5000 * 0.005);
    EXPECT_EQ(AvGetCameraDistance(eye), 0);
}

TEST(AvMap, GroundPointTakesTheAltitudeOfItsPlane) {
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    MapStandInCreate({0, 0, 1000, 1000});
    // Starts nonzero, so the z of 0 below must have been written by the call.
    Coord3f out = {1, 2, 3};
    EXPECT_EQ(AvGetGroundPoint(&out, {250, 750}, 0), &out);
    EXPECT_EQ(out.x, 250);
    EXPECT_EQ(out.y, 750);
    EXPECT_EQ(out.z, 0);
    // The map goes first, while the context it was created under is still current.
    MapStandInDestroy();
    PropContextDestroy(context);
    PropContextSet(nullptr);
}

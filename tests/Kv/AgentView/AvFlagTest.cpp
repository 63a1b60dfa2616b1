// Compass marker flags: one ghost per flag, replaced, released, none while hidden.
#include "AvTestFixture.h"
#include "Kv/AgentView/AvFlag.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvTrigger.h"

// Checks the compass markers through the free functions that place and release them, counting live
// ghosts to see that a flag holds at most one. The state is shared between tests, so TearDown
// shuts the flags down before the ghosts, triggers and record pools, and the base fixture last.
class AvFlagTest : public AvTest {
protected:
    void TearDown() override {
        AvFlagsShutdown();
        AvGhostShutdown();
        AvTriggerShutdown();
        AvRecordPoolsShutdown();
        AvTest::TearDown();
    }
};

TEST_F(AvFlagTest, FilesByFlag) {
    const uint32_t files[] = {254690, 254695, 254696, 254697, 254695, 254695, 254695, 254695, 0};
    for (uint32_t flag = 0; flag <= AV_FLAGS; ++flag)
        EXPECT_EQ(AvFlagFileId(flag), files[flag]) << flag;
}

TEST_F(AvFlagTest, PlacingReplacesAndHiddenViewsPlaceNone) {
    AvFlagsRelease(3); // never placed
    AvFlagsRelease(AV_FLAGS + 5);
    EXPECT_EQ(AvGhostLiveCount(), 0u);
    AvFlagsGet(7, {10, 20, 0});
    EXPECT_TRUE(AvFlagsIsPlaced(7));
    EXPECT_FALSE(AvFlagsIsPlaced(0));
    EXPECT_EQ(AvGhostLiveCount(), 1u);
    AvFlagsGet(7, {30, 20, 0});
    AvFlagsGet(0, {30, 20, 0});
    EXPECT_EQ(AvGhostLiveCount(), 2u);
    AvManagerUpdate(0.1f);

    AvManagerHide();
    // After this call flag 7 has no ghost and only flag 0's is left, so the count goes from 2 to
    // 1.
    AvFlagsGet(7, {40, 20, 0});
    EXPECT_FALSE(AvFlagsIsPlaced(7));
    EXPECT_EQ(AvGhostLiveCount(), 1u);
    AvManagerShow();
    AvFlagsRelease(0);
    EXPECT_FALSE(AvFlagsIsPlaced(0));
    EXPECT_EQ(AvGhostLiveCount(), 0u);
}

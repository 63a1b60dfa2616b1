// What the character client hears from the server reaches the agent views through the view
// procedure that start-up installs (the product's own installation, not a test's): flags,
// bars, levels and profession values land in the views' character data.
#include "Kv/Main/Main.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Ui/Game/Map/GmMapCtlLocationTag.h"

#include <gtest/gtest.h>

namespace {

class MainCharViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainInstallCalls();
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        m_previous = PropContextGet();
        PropContextSet(PropContextCreate(PROP_FLAG_INTERACTIVE));
        // The character client's pools read the context's clock.
        TimeSetRealTime(0x12345678, 0x01d00000, 1000);
    }
    void TearDown() override {
        PropContext* context = PropContextGet();
        PropContextSet(m_previous);
        PropContextDestroy(context);
        AvCharDataFree();
    }
    PropContext* m_previous = nullptr;
};

TEST_F(MainCharViewTest, TheCharacterClientsUpdatesReachTheAgentViewsData) {
    ASSERT_EQ(CharCliGetViewProc(), MainCharViewCall);
    CharCliAgentSetFlags(7, 0x2);
    ASSERT_NE(AvCharDataFind(7), nullptr);
    EXPECT_EQ(AvCharDataFind(7)->status, 0x2u);
    CharCliAgentSetFlagsAlt(7, 0x8);
    EXPECT_EQ(AvCharDataFind(7)->status, 0x8u);
    // Bars: kind 0 is energy, kind 1 health; 33/34 set values, 43/44 rates.
    CharCliAgentValueEvent(33, 7, 0, 0.25f);
    CharCliAgentValueEvent(34, 7, 0, 0.75f);
    CharCliAgentValueEvent(44, 7, 0, 0.5f);
    EXPECT_FLOAT_EQ(AvCharDataFind(7)->stats[AV_CHAR_STAT_ENERGY].value, 0.25f);
    EXPECT_FLOAT_EQ(AvCharDataFind(7)->stats[AV_CHAR_STAT_HEALTH].value, 0.75f);
    EXPECT_FLOAT_EQ(AvCharDataFind(7)->stats[AV_CHAR_STAT_HEALTH].valueRate, 0.5f);
    // A health change by type 16, with its source.
    CharCliAgentValueEvent(16, 7, 0, -0.25f);
    EXPECT_FLOAT_EQ(AvCharDataFind(7)->stats[AV_CHAR_STAT_HEALTH].value, 0.5f);
    // Display word 11: the level.
    CharCliAgentEvent(36, 7, 0, 12);
    EXPECT_EQ(AvCharGetLevel(7), 12u);
    // The profession values of 0xa5 come as a plain forward.
    const uint32_t professions[3] = {7, 3, 4};
    CharCliViewForward(0xa5, 7, 3, professions);
    EXPECT_EQ(AvCharDataFind(7)->primary, 3u);
    EXPECT_EQ(AvCharDataFind(7)->secondary, 4u);
    // Agent 0 names no view: nothing is made for it.
    CharCliViewForward(0xa5, 0, 3, professions);
    EXPECT_EQ(AvCharDataFind(0), nullptr);
}

// Start-up also has the world map's tag lists closed at exit (a file-level table of the
// tags' module that starts empty).
TEST_F(MainCharViewTest, StartUpInstallsTheLocationTagsExitClose) {
    EXPECT_TRUE(GmMapTagIsStarted());
    EXPECT_EQ(GmMapTagImageListCount(), 0u);
    MainInstallCalls(); // once only, however often start-up runs
    EXPECT_TRUE(GmMapTagIsStarted());
}

} // namespace

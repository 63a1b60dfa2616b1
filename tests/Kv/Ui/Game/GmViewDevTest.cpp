// A game master's developer keys that reach the model module, the map's developer
// switches and report, and the agent layer, over the game feeder's world.
#include "GameFeeder.h"

#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewDev.h"

#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Model/Model.h"
#include "mapgen/MapGenTerrain.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

constexpr AgentId GM_DEV_OWN = 1, GM_DEV_FOE = 2;

} // namespace

class GmViewDevTest : public CGameFeedTest {
protected:
    GmViewDevTest() { m_terrainShape = MAPGEN_TERRAIN_HILLS; }
    void SetUp() override {
        CGameFeedTest::SetUp();
        m_view = FrameCreate(0, 0, 0x5CE, FrameDefProc, nullptr, nullptr);
        using namespace gm_feed;
        EnterMap(GAME_FEED_EXPLORABLE);
        OwnCharacter(GM_DEV_OWN);
        Npc(GM_DEV_FOE, {1100, 1000}, 0x300);
        Turn(100);
        MissionCliTestSetGameMaster(true);
        Clear();
    }
    void TearDown() override {
        MissionCliTestSetGameMaster(false);
        FrameDestroy(m_view);
        CGameFeedTest::TearDown();
    }
    bool Key(uint32_t key) { return GmViewOnDevKey(m_view, key, 6); }
    FrameId m_view = 0;
};

// F4, K and O flip their module's switch and flip it back; each is taken, and none
// moves with Alt held too.
TEST_F(GmViewDevTest, TheModelAndMapKeysFlipTheirSwitches) {
    MapData* map = MapGetData();
    ASSERT_TRUE(map && map->terrain && map->path);
    const struct {
        uint32_t key;
        const char* name;
        std::function<bool()> state;
    } cases[] = {
        {GM_VIEW_KEY_DEV_MODELS, "F4", [] { return ModelDevGetSwitch(); }},
        {GM_VIEW_KEY_DEV_MAP, "K", [map] { return map->terrain->showEdges != 0; }},
        {GM_VIEW_KEY_DEV_OVERLAY, "O", [map] { return map->pathTilesShown != 0; }},
    };
    for (const auto& c : cases) {
        const bool before = c.state();
        EXPECT_FALSE(GmViewOnDevKey(m_view, c.key, 7)) << c.name;
        EXPECT_EQ(c.state(), before) << c.name;
        EXPECT_TRUE(Key(c.key)) << c.name;
        EXPECT_EQ(c.state(), !before) << c.name;
        EXPECT_TRUE(Key(c.key)) << c.name;
        EXPECT_EQ(c.state(), before) << c.name;
    }
}

// V swaps map preference 0 between 1 and 0 and then logs the map's developer switches in
// one line.
TEST_F(GmViewDevTest, TheMapPreferenceKeyReportsTheMap) {
    const uint32_t saved = MapGetPref(MAP_PREF_DEBUG_VIS);
    MapSetPref(MAP_PREF_DEBUG_VIS, 0);
    EXPECT_TRUE(Key(GM_VIEW_KEY_DEV_MAP_PREF));
    EXPECT_EQ(MapGetPref(MAP_PREF_DEBUG_VIS), 1u);
    EXPECT_EQ(Logged(), "Debug: Map developer switches: vis debug 1, cells 0, path tiles 0, "
                        "terrain edges 0\n");
    ASSERT_TRUE(Key(GM_VIEW_KEY_DEV_CELLS));
    ASSERT_TRUE(Key(GM_VIEW_KEY_DEV_MAP));
    ASSERT_TRUE(Key(GM_VIEW_KEY_DEV_OVERLAY));
    Clear();
    EXPECT_TRUE(Key(GM_VIEW_KEY_DEV_MAP_PREF));
    EXPECT_EQ(MapGetPref(MAP_PREF_DEBUG_VIS), 0u);
    EXPECT_EQ(Logged(), "Debug: Map developer switches: vis debug 0, cells 1, path tiles 1, "
                        "terrain edges 1\n");
    Key(GM_VIEW_KEY_DEV_CELLS);
    Key(GM_VIEW_KEY_DEV_MAP);
    Key(GM_VIEW_KEY_DEV_OVERLAY);
    // Any value but 1 becomes 1.
    MapSetPref(MAP_PREF_DEBUG_VIS, 2);
    Key(GM_VIEW_KEY_DEV_MAP_PREF);
    EXPECT_EQ(MapGetPref(MAP_PREF_DEBUG_VIS), 1u);
    MapSetPref(MAP_PREF_DEBUG_VIS, saved);
}

// Before the map is there the map keys are taken and do nothing, and the report says so.
TEST_F(GmViewDevTest, TheMapKeysWaitForTheMap) {
    MapData* map = MapGetData();
    ASSERT_NE(map, nullptr);
    PropSet(PROP_SLOT_MAP, nullptr);
    EXPECT_TRUE(Key(GM_VIEW_KEY_DEV_MAP));
    EXPECT_TRUE(Key(GM_VIEW_KEY_DEV_OVERLAY));
    Clear();
    EXPECT_TRUE(Key(GM_VIEW_KEY_DEV_MAP_PREF));
    Key(GM_VIEW_KEY_DEV_MAP_PREF);
    EXPECT_EQ(Logged(), "Debug: Map developer switches: no map\n"
                        "Debug: Map developer switches: no map\n");
    PropSet(PROP_SLOT_MAP, map);
    EXPECT_EQ(map->terrain->showEdges, 0u);
    EXPECT_EQ(map->pathTilesShown, 0u);
}

// S puts every agent the client moved on its own back to the server's state.
TEST_F(GmViewDevTest, TheAgentKeyResetsEveryAgentToTheServer) {
    float at[2] = {};
    AgentGetPosition2d(at, GM_DEV_FOE);
    ASSERT_EQ(at[0], 1100.0f);
    // Walked here only, then no longer steered: the server still has it standing.
    AgentPoint target = {};
    target.x = 1300;
    target.y = 1000;
    AgentMove(GM_DEV_FOE, target, 1.0f, 1, 0);
    Turn(500);
    AgentReleaseControl(GM_DEV_FOE);
    AgentGetPosition2d(at, GM_DEV_FOE);
    ASSERT_GT(at[0], 1150.0f) << "the local walk did not take";
    EXPECT_TRUE(Key(GM_VIEW_KEY_DEV_AGENTS));
    AgentGetPosition2d(at, GM_DEV_FOE);
    EXPECT_EQ(at[0], 1100.0f);
    EXPECT_EQ(at[1], 1000.0f);
}

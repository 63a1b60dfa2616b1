// The game feeder: the game modules (agent layer, agent views, character, mission, party,
// item, gadget, guild, trade and cut-scene clients) in one interactive per-thread context
// over the map's stand-in, with the calls the program's start-up installs between them,
// fed as the game server feeds them: every set-up call below is server messages packed by
// the test peer's codec and parsed by the client's own tables. Nothing a window asks of a
// module is faked; a window test reads the modules through their real queries.
//
// Usage (a fixture derives from CGameFeedTest, or a test uses it directly):
//   EnterMap(GAME_FEED_EXPLORABLE, mission)   the map the server tells (0x198), with the
//                                             own player id; OUTPOST, OBSERVER likewise
//   OwnCharacter(agent, {x, y})               the own player's record (0x58), team (0xf1),
//                                             agent (0x20)
//                                             and control of it (agent event 2, 0x22)
//   Npc(agent, {x, y}, team)                  a monster-class character (0x55, then 0x20)
//   Player(playerId, agent, {x, y}, team)     another player's record and agent
//   Hero(agent, heroId)                       a hero's data (0x72), activated on the agent (0x71)
//   Pet(agent, owner)                         a pet (0xb1)
//   Party(party, {players}, {heroes}, {henchmen}, own)  a party built between 0x1d1 and
//                                             0x1d2; own: it becomes the own party (0x1b1)
//   Buff(target, source, skill, buffId)       an effect on the target (0x40)
//   SetStatus(agent, flags)                   the character's state flags (0xef; 0x10 dead)
//   Turn(ms)                                  the agent layer and the agent views advance
// A derived fixture sets m_terrainShape in its constructor for a generated map (flat,
// tilted or hills) under the ground; the camera's controllers come with start-up's calls.
// Broadcasts are recorded in gm_test::R() (ids of every UI message); Logged() reads the
// log. Tear-down removes everything; the next test starts empty.
#pragma once

#include "Kv/Account/Cli/AcctCliContext.h"
#include "Kv/Account/Cli/AcctCliMsg.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvSnd.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Cinematic/Cli/CiCliContext.h"
#include "Kv/Cinematic/Cli/CiCliMsg.h"
#include "Kv/Gadget/Cli/GdCliContext.h"
#include "Kv/Gadget/Cli/GdCliMsg.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Guild/Cli/GuCliMsg.h"
#include "Kv/Item/Cli/ItCliContext.h"
#include "Kv/Item/Cli/ItCliMsg.h"
#include "Kv/Main/Main.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Mission/Cli/MsCliMsg.h"
#include "Kv/Party/Cli/PyCliApi.h"
#include "Kv/Party/Cli/PyCliContext.h"
#include "Kv/Party/Cli/PyCliMsg.h"
#include "Kv/Trade/Cli/TrdCliContext.h"
#include "Kv/Trade/Cli/TrdCliMsg.h"
#include "Kv/Ui/Game/GmCam.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Agent/AgentMsg.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapPlaneQuery.h"
#include "Engine/Map/MapData.h"
#include "mapgen/MapGen.h"
#include "support/GameMsgTest.h"
#include "support/Map/MapStandIn.h"

#include <cstring>
#include <initializer_list>
#include <string>

namespace gm_feed {

// One private channel for every game module, as channel 0 holds them in the program.
constexpr uint32_t GAME_FEED_CHANNEL = 0x6a;
constexpr uint32_t GAME_FEED_OWN_PLAYER = 7;
constexpr uint32_t GAME_FEED_OWN_TEAM = 0x100;
constexpr float GAME_FEED_WORLD = 8192;
constexpr uint32_t GAME_FEED_NO_TERRAIN = ~0u;

enum GameFeedMap : uint32_t {
    GAME_FEED_OUTPOST,
    GAME_FEED_EXPLORABLE,
    GAME_FEED_OBSERVER, // an explorable map entered as observer
};

struct HeroRow {
    uint32_t agent, owner;
    uint32_t hero = 0; // the hero id (the entry's hero value)
};
struct HenchmanRow {
    uint32_t agent;
    const char16_t* name;
};

inline int RecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId >= 0x10000000)
        gm_test::R().broadcasts.push_back({hdr->msgId});
    return FrameDefProc(hdr, param, result);
}

inline uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

inline bool PreloadNeverReady(HFile) {
    return false;
}

} // namespace gm_feed

class CGameFeedTest : public CGameMsgTest {
protected:
    using Rec = gm_test::MsgRecord;

    void SetUp() override {
        using namespace gm_feed;
        AgentContextRegister();
        IMdlPreloadSetReadyCheck(PreloadNeverReady);
        const uint32_t ch = GAME_FEED_CHANNEL;
        StartModules({
            {PROP_SLOT_CHAR_CLI, CharCliContextCreate, CharCliContextDestroy, ch, CharMsgGetRecvDefs,
             RecordProc, 0x10000001, 0x10000180},
            {0, nullptr, nullptr, ch, AgentMsgGetRecvDefs, RecordProc, 0, 0},
            {PROP_SLOT_MISSION_CLI, MissionCliContextCreate, MissionCliContextDestroy, ch,
             MissionMsgGetRecvDefs, RecordProc, 0, 0},
            {PROP_SLOT_PARTY_CLI, PartyCliContextCreate, PartyCliContextDestroy, ch,
             PartyMsgGetRecvDefs, RecordProc, 0, 0},
            {PROP_SLOT_ITEM_CLI, ItemCliContextCreate, ItemCliContextDestroy, ch, ItemMsgGetRecvDefs,
             RecordProc, 0, 0},
            {PROP_SLOT_GADGET_CLI, GadgetCliContextCreate, GadgetCliContextDestroy, ch,
             GadgetMsgGetRecvDefs, RecordProc, 0, 0},
            {PROP_SLOT_GUILD_CLI, GuildCliContextCreate, GuildCliContextDestroy, ch,
             GuildMsgGetRecvDefs, RecordProc, 0, 0},
            {PROP_SLOT_TRADE_CLI, TradeCliContextCreate, TradeCliContextDestroy, ch,
             TradeMsgGetRecvDefs, RecordProc, 0, 0},
            {PROP_SLOT_CINEMATIC_CLI, CinematicCliContextCreate, CinematicCliContextDestroy, ch,
             CinematicMsgGetRecvDefs, RecordProc, 0, 0},
        });
        TimeSetRealTime(0x12345678, 0x01d00000, 1000);
        Rect2f world = {0, 0, GAME_FEED_WORLD, GAME_FEED_WORLD};
        if (m_terrainShape != GAME_FEED_NO_TERRAIN) {
            MapGenOptions options;
            options.stage = MAP_STAGE_BLOAT;
            options.terrainShape = m_terrainShape;
            m_map = MapGenParseClient(options, u"feed.map");
            ASSERT_TRUE(m_map && m_map->terrain) << m_log.Take();
            PropSet(PROP_SLOT_MAP, m_map);
            MapPlaneQueryInstall();
            MapGetRect(&world);
        }
        MapStandInCreate(world);
        const float rect[4] = {world.x0, world.y0, world.x1, world.y1};
        ASSERT_TRUE(AgentSetWorldRect(rect));
        // The agent views' own art is not in a test archive: plain textures, no reads.
        AvSetTextureLoader([](uint32_t, uint32_t) { return GrTextureCreateColor(0xFFFFFFFF); });
        AvInitialize();
        // What start-up installs between the modules (the mission client's upper calls
        // ask the preferences, which a window test starts itself when it needs them).
        MainInstallCalls();
        MissionCliInstallUpperCalls(nullptr);
        EXPECT_TRUE(Receive(Rec(0x1f).Word(1000))); // the agent layer's clock
        Clear();
    }

    void TearDown() override {
        GmCamReset();
        GmCamSetControllerFactory(nullptr);
        AvShutdown();
        AvSetTextureLoader(nullptr);
        PartyCliInstallUpperCalls(nullptr);
        CharCliSetViewProc(nullptr);
        MapStandInDestroy();
        if (m_map) {
            PropSet(PROP_SLOT_MAP, nullptr);
            MapDataDestroy(m_map);
        }
        ModelPreloadShutdown();
        IMdlPreloadSetReadyCheck(nullptr);
        CGameMsgTest::TearDown();
    }

    // ----- Set-up calls
    void EnterMap(gm_feed::GameFeedMap kind, uint32_t mission = 30,
                  uint32_t player = gm_feed::GAME_FEED_OWN_PLAYER) {
        const uint32_t map = kind == gm_feed::GAME_FEED_OUTPOST ? MISSION_MAP_OUTPOST : MISSION_MAP_GAME;
        EXPECT_TRUE(Receive(Rec(0x198).Word(player).Word(mission).Word(map).Word(1).Word(0).Word(
            kind == gm_feed::GAME_FEED_OBSERVER)));
    }
    // A character agent of the class word on the team, facing +x.
    void CharAgent(AgentId agent, uint32_t classWord, const Coord2f& at, uint32_t team) {
        using gm_feed::Bits;
        EXPECT_TRUE(Receive(Rec(0x20)
                                .Word(agent).Word(classWord).Word(KV_AGENTDEF_CHAR).Word(AGENT_FLAG_COLLIDE)
                                .Word(Bits(at.x)).Word(Bits(at.y)).Word(0)
                                .Word(Bits(1)).Word(Bits(0)).Word(0)
                                .Word(Bits(100)).Word(Bits(1)).Word(Bits(10)).Word(team).Word(Bits(5))
                                .Word(0).Word(0).Word(0).Word(0)
                                .Word(0).Word(0).Word(0).Word(0).Word(0).Word(0)
                                .Word(0).Word(0).Word(0)));
    }
    void PlayerRecord(uint32_t playerId, AgentId agent, const std::u16string& name) {
        EXPECT_TRUE(Receive(Rec(0x58).Word(playerId).Word(agent).Word(0).Word(0).Word(0).Word(0).Text(
            name, 32)));
    }
    void OwnCharacter(AgentId agent, const Coord2f& at = {1000, 1000},
                      const std::u16string& name = u"Own Character") {
        PlayerRecord(gm_feed::GAME_FEED_OWN_PLAYER, agent, name);
        EXPECT_TRUE(Receive(Rec(0xf1).Word(gm_feed::GAME_FEED_OWN_TEAM))); // the own team token
        CharAgent(agent, CHAR_CLASS_PLAYER_BASE + gm_feed::GAME_FEED_OWN_PLAYER, at,
                  gm_feed::GAME_FEED_OWN_TEAM);
        // The agent event that hands the agent to this client.
        EXPECT_TRUE(Receive(Rec(0x22).Word(agent).Word(2)));
        Turn(0);
    }
    void Player(uint32_t playerId, AgentId agent, const Coord2f& at, uint32_t team,
                const std::u16string& name = u"Other Player") {
        PlayerRecord(playerId, agent, name);
        CharAgent(agent, CHAR_CLASS_PLAYER_BASE + playerId, at, team);
    }
    // A monster class of its own (the agent id) and its character.
    void Npc(AgentId agent, const Coord2f& at, uint32_t team, uint32_t monsterFlags = 0) {
        EXPECT_TRUE(Receive(Rec(0x55).Word(agent).Word(0).Word(0).Word(0).Word(0).Word(monsterFlags)
                                .Word(0).Word(0).Text(u"", 8)));
        CharAgent(agent, CHAR_CLASS_MONSTER_BASE + agent, at, team);
    }
    void Hero(AgentId agent, uint32_t heroId, const Coord2f& at = {1100, 1000}) {
        Npc(agent, at, gm_feed::GAME_FEED_OWN_TEAM);
        EXPECT_TRUE(Receive(Rec(0x72).Word(heroId).Word(1).Word(0).Word(0).Word(0).Word(0).Word(0).Word(0)));
        EXPECT_TRUE(Receive(Rec(0x71).Word(heroId).Word(agent).Word(0).Word(0)));
    }
    void Pet(AgentId agent, AgentId owner, const Coord2f& at = {900, 1000}) {
        Npc(agent, at, gm_feed::GAME_FEED_OWN_TEAM);
        EXPECT_TRUE(Receive(Rec(0xb1).Word(agent).Word(owner).Text(u"Pet", 32).Word(0).Word(0).Word(0)));
    }
    void Party(uint32_t party, std::initializer_list<uint32_t> players,
               std::initializer_list<gm_feed::HeroRow> heroes = {},
               std::initializer_list<gm_feed::HenchmanRow> henchmen = {}, bool own = true) {
        EXPECT_TRUE(Receive(Rec(0x1d1).Word(party)));
        for (uint32_t player : players) {
            EXPECT_TRUE(Receive(Rec(0x1ca).Word(party).Word(player).Word(0)));
        }
        for (const gm_feed::HeroRow& hero : heroes) {
            EXPECT_TRUE(Receive(Rec(0x1c1).Word(party).Word(hero.owner).Word(hero.agent).Word(hero.hero).Word(0)));
        }
        for (const gm_feed::HenchmanRow& henchman : henchmen) {
            EXPECT_TRUE(Receive(
                Rec(0x1be).Word(party).Word(henchman.agent).Text(henchman.name, 20).Word(0).Word(0)));
        }
        EXPECT_TRUE(Receive(Rec(0x1d2).Word(party)));
        if (own) {
            EXPECT_TRUE(Receive(Rec(0x1b1).Word(party).Word(1)));
        }
    }
    void Buff(AgentId target, AgentId source, uint32_t skill, uint32_t buffId) {
        EXPECT_TRUE(Receive(Rec(0x40).Word(target).Word(source).Word(skill).Word(0).Word(buffId)));
    }
    void SetStatus(AgentId agent, uint32_t flags) {
        EXPECT_TRUE(Receive(Rec(0xef).Word(agent).Word(flags)));
        Turn(0);
    }
    // The server's ticks for both worlds and the agent views' step.
    void Turn(uint32_t ms) {
        AgentContext* context = AgentContextGet();
        do {
            const uint32_t slice = ms < 1000 ? ms : 1000;
            context->world[WORLD_SYNC].timerQueue.Advance(slice);
            context->lagAccumMs = 0;
            context->lagMs = 0;
            AgentUpdate(slice);
            AvUpdate(float(slice) / 1000.0f);
            ms -= slice;
        } while (ms);
    }
    std::string Logged() { return m_log.Take(); }

    // Set in a derived fixture's constructor: the generated map of this terrain shape
    // (tools/mapgen) under the stand-in's ground, for the camera's height field.
    uint32_t m_terrainShape = gm_feed::GAME_FEED_NO_TERRAIN;
    MapData* m_map = nullptr;
};

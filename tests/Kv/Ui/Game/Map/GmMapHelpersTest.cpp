// World-map location queries over hand-made mission records (the rest from the constant
// table), the character, mission and guild clients' state and the map stand-in.
#include "Kv/Ui/Game/Map/GmMapHelpers.h"

#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

// Tests fill this map through Record and edit the words in place, and the map helpers read them
// back through the lookup function that SetUp installs. The other inputs are process-wide state:
// location bits, the active quest, the player's flags, the faction border and the mission client's
// test settings. These outlive a single test, so the fixture resets them around each one. A
// std::map does not move its entries, so a test may hold references to two records while adding
// more.
std::map<uint32_t, ConstMissionData> s_gmMapTestRecords;

// A record made by the test wins over the constant table. The pointer leads into the map entry, so
// later edits through Record's reference show without another lookup.
const ConstMissionData* GmMapTestRecord(uint32_t mission) {
    const auto it = s_gmMapTestRecords.find(mission);
    return it != s_gmMapTestRecords.end() ? &it->second : ConstMissionGetClientData(mission);
}

// The first table mission of the world (the current mission sets MissionCliGetWorld).
uint32_t GmMapTestMissionOfWorld(uint32_t world) {
    // Scans in ascending order. CONST_MISSIONS is one past the last valid index and means that
    // none was found, so callers check for it before using the result.
    for (uint32_t m = 0; m < CONST_MISSIONS; ++m) {
        if (ConstMissionGetClientData(m)->word[MISSION_WORD_WORLD] == world)
            return m;
    }
    return CONST_MISSIONS;
}

class GmMapHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_gmMapTestRecords.clear();
        GmMapTestSetMissionData(GmMapTestRecord);
        MissionCliTestReset();
        CharCliContextGet()->locationBits.Clear();
        CharCliContextGet()->activeQuest = 0;
        IGuCliGet()->factionBorder = 0;
    }
    // Also undoes what SetUp leaves alone: the observer setting, the quest array and the PvP
    // player. A test that changes one of these relies on this having run after the test before it.
    void TearDown() override {
        GmMapTestSetMissionData(nullptr);
        MissionCliTestReset();
        MissionCliTestSetObserver(false);
        CharCliContext* c = CharCliContextGet();
        c->locationBits.Clear();
        c->activeQuest = 0;
        c->challengeSortArray.Clear();
        // Non-zero only after SetPvp, which has then made sure that the index exists in players.
        // The padded entries stay in the array; just the flags and the current player go back to
        // 0.
        if (m_pvpPlayer) {
            c->players[m_pvpPlayer].data[CHAR_PLAYER_DATA_FLAGS] = 0;
            c->playerId = 0;
        }
        IGuCliGet()->factionBorder = 0;
    }

    // A record of the world with an icon, flags "always known", type 0.
    ConstMissionData& Record(uint32_t mission, uint32_t world = 2) {
        ConstMissionData& r = s_gmMapTestRecords[mission];
        // Zeroes the whole entry, so a second call for the same mission drops all earlier edits,
        // also as seen through references already held.
        r = {};
        r.word[MISSION_WORD_WORLD] = world;
        r.word[MISSION_WORD_FLAGS] = GM_MAP_MISSION_FLAG_KNOWN;
        r.word[GM_MAP_WORD_FACTION] = GM_MAP_FACTION_NONE;
        // CONST_MISSIONS stands for "no successor". Setting the successor flag without replacing
        // this value trips the assertion checked in PreconditionsAssert.
        r.word[GM_MAP_WORD_SUCCESSOR] = CONST_MISSIONS;
        r.word[GM_MAP_WORD_ICON_X] = 300;
        r.word[GM_MAP_WORD_ICON_Y] = 400;
        return r;
    }
    static void SetBit(uint32_t bit) {
        TArray<uint32_t>& bits = CharCliContextGet()->locationBits;
        // Adds zero words just until index bit / 32 exists: bit 63 needs two words, bit 64 would
        // need a third. The set's length therefore depends on the highest bit a test has set.
        while (bits.Count() <= bit / 32)
            bits.Add(0u);
        bits[bit / 32] |= 1u << (bit % 32);
    }
    void SetActiveQuestMap(uint32_t map) {
        CharCliContext* c = CharCliContextGet();
        CharCliQuest quest = {};
        quest.questId = 7;
        quest.mapId = map;
        // Appends without replacing an earlier quest 7, so a test that wants another map clears
        // the array first.
        c->challengeSortArray.Add(quest);
        c->activeQuest = 7;
    }
    void SetPvp() {
        CharCliContext* c = CharCliContextGet();
        // Index 2 needs at least three entries. Index 0 would not do for the PvP player, as
        // TearDown reads 0 as "none set".
        while (c->players.Count() < 3)
            c->players.Add(CharCliPlayer{});
        m_pvpPlayer = 2;
        c->playerId = 2;
        c->players[2].data[CHAR_PLAYER_DATA_FLAGS] = CHAR_PLAYER_FLAG_PVP;
    }
    // Both coordinates have to be positive infinity; NaN, negative infinity or a single infinite
    // coordinate does not pass.
    static bool IsNoPosition(Coord2f p) { return std::isinf(p.x) && p.x > 0 && std::isinf(p.y) && p.y > 0; }

    uint32_t m_pvpPlayer = 0;
};

TEST_F(GmMapHelpersTest, FactionOfLocations) {
    const struct {
        uint32_t world, faction, threshold, border, want;
    } rows[] = {
        {1, 0, 0, 0, 4},            // only world 2 has factions
        {3, 1, 100, 0, 4},
        {2, 0, 0, 0, 0},
        {2, 1, 0, 0, 1},
        {2, 4, 0, 0, 4},            // no threshold: nobody's
        {2, 4, 100, 99, 1},         // contested: below the threshold
        {2, 4, 100, 100, 0},        // at it
        {2, 4, 100, 101, 0},
        {2, 4, 0x80000000, 5, 1},   // compared unsigned
        {2, 4, 5, 0x80000000, 0},
    };
    for (const auto& row : rows) {
        // Remakes the record for each row, so no faction or threshold carries over from the row
        // before.
        ConstMissionData& r = Record(40, row.world);
        r.word[GM_MAP_WORD_FACTION] = row.faction;
        r.word[GM_MAP_WORD_FACTION_THRESHOLD] = row.threshold;
        // In the unsigned rows a signed comparison would swap the answers: 0x80000000 would be
        // negative, border 5 would count as having reached it, and the result would be 0 instead
        // of 1.
        IGuCliGet()->factionBorder = row.border;
        EXPECT_EQ(GmMapGetLocationFaction(40), row.want)
            << row.world << " " << row.faction << " " << row.threshold << " " << row.border;
    }
    EXPECT_EQ(GmMapFactionTeamColor(0), 1u);
    EXPECT_EQ(GmMapFactionTeamColor(1), 2u);
    EXPECT_EQ(GmMapFactionTeamColor(4), 5u);
    // Faction 2 is not among the results expected above, and it shares the colour of 4.
    EXPECT_EQ(GmMapFactionTeamColor(2), 5u);
}

TEST_F(GmMapHelpersTest, FlagsByTypeHiddenAndLocked) {
    // The wanted flags are a mask: types 0 and 19 get all three bits (7), types 17 and 18 only 2,
    // type 2 only 4, type 14 none. The locked result is separate: a hidden but known location is
    // not locked, and a locked one can still carry 4 through the quest.
    const struct {
        uint32_t type, flags;
        bool iconZero, bit, quest;
        uint32_t want;
        bool locked;
    } rows[] = {
        {2, GM_MAP_MISSION_FLAG_KNOWN, false, false, false, 4, false},
        {14, GM_MAP_MISSION_FLAG_KNOWN, false, false, false, 0, false},
        {17, GM_MAP_MISSION_FLAG_KNOWN, false, false, false, 2, false},
        {18, GM_MAP_MISSION_FLAG_KNOWN, false, false, false, 2, false},
        {0, GM_MAP_MISSION_FLAG_KNOWN, false, false, false, 7, false},
        {19, GM_MAP_MISSION_FLAG_KNOWN, false, false, false, 7, false},
        // Hidden by flag: nothing, except bit 2 for the active quest's map.
        {0, GM_MAP_MISSION_FLAG_KNOWN | GM_MAP_MISSION_FLAG_HIDDEN, false, false, false, 0, false},
        {2, GM_MAP_MISSION_FLAG_KNOWN | GM_MAP_MISSION_FLAG_HIDDEN, false, false, true, 4, false},
        {0, GM_MAP_MISSION_FLAG_KNOWN | GM_MAP_MISSION_FLAG_HIDDEN, false, false, true, 4, false},
        {14, GM_MAP_MISSION_FLAG_HIDDEN, false, false, true, 0, true},
        // Not always known: the location bit decides.
        {0, 0, false, false, false, 0, true},
        {0, 0, false, true, false, 7, false},
        {2, 0, false, false, true, 4, true},
        // No icon hides a B location only.
        {0, GM_MAP_MISSION_FLAG_KNOWN, true, false, false, 0, false},
        {17, GM_MAP_MISSION_FLAG_KNOWN, true, false, false, 0, false},
        {2, GM_MAP_MISSION_FLAG_KNOWN, true, false, false, 4, false},
    };
    for (const auto& row : rows) {
        // Called by hand so that each row starts clean; otherwise bit 70 or the quest of one row
        // would still count in the next. Both functions therefore have to tolerate running twice
        // in a row, since gtest calls them around the whole test as well.
        SetUp();
        ConstMissionData& r = Record(70);
        r.word[MISSION_WORD_TYPE] = row.type;
        r.word[MISSION_WORD_FLAGS] = row.flags;
        if (row.iconZero)
            r.word[GM_MAP_WORD_ICON_X] = r.word[GM_MAP_WORD_ICON_Y] = 0;
        if (row.bit)
            SetBit(70);
        if (row.quest)
            SetActiveQuestMap(70);
        const GmMapLocationFlags got = GmMapGetLocationFlags(70);
        EXPECT_EQ(got.flags, row.want) << row.type << " " << row.flags;
        EXPECT_EQ(got.locked, row.locked) << row.type << " " << row.flags;
        TearDown();
    }
}

TEST_F(GmMapHelpersTest, LocationBitsAtTheEndOfTheSet) {
    // Bit 63 is the last of two words; bit 64 lies beyond the set and counts as not set.
    ConstMissionData& a = Record(63);
    a.word[MISSION_WORD_FLAGS] = 0;
    ConstMissionData& b = Record(64);
    b.word[MISSION_WORD_FLAGS] = 0;
    SetBit(63);
    // With a third word present, bit 64 would be an ordinary zero inside the set and the check
    // below would no longer reach past its end.
    ASSERT_EQ(CharCliContextGet()->locationBits.Count(), 2u);
    EXPECT_FALSE(GmMapGetLocationFlags(63).locked);
    EXPECT_TRUE(GmMapGetLocationFlags(64).locked);
    // Bit 62 shares its word with the set bit 63, so this fails if the whole word is tested
    // instead of one bit.
    EXPECT_TRUE(GmMapGetLocationFlags(62).locked);
}

TEST_F(GmMapHelpersTest, SuccessorStandsForTheLocation) {
    ConstMissionData& own = Record(100);
    // Taken alone, this record is known and of type 0, which would give flags 7 and not locked.
    // The results below can only come from record 101.
    own.word[MISSION_WORD_FLAGS] = GM_MAP_MISSION_FLAG_SUCCESSOR | GM_MAP_MISSION_FLAG_KNOWN;
    own.word[GM_MAP_WORD_SUCCESSOR] = 101;
    ConstMissionData& next = Record(101);
    next.word[MISSION_WORD_TYPE] = 17;
    next.word[MISSION_WORD_FLAGS] = 0; // locked unless bit 101
    EXPECT_EQ(GmMapGetLocationFlags(100).flags, 0u);
    EXPECT_TRUE(GmMapGetLocationFlags(100).locked);
    SetBit(100); // the own bit does not count
    EXPECT_TRUE(GmMapGetLocationFlags(100).locked);
    SetBit(101);
    EXPECT_EQ(GmMapGetLocationFlags(100).flags, 2u);
    EXPECT_FALSE(GmMapGetLocationFlags(100).locked);
    // The active quest's map is compared with the successor.
    next.word[MISSION_WORD_TYPE] = 2;
    // Hidden, so the type gives nothing by itself and a result of 4 can only come from the quest.
    next.word[MISSION_WORD_FLAGS] = GM_MAP_MISSION_FLAG_HIDDEN | GM_MAP_MISSION_FLAG_KNOWN;
    SetActiveQuestMap(100);
    EXPECT_EQ(GmMapGetLocationFlags(100).flags, 0u);
    // SetActiveQuestMap appends, and two quests with id 7 would leave it open which map is
    // compared.
    CharCliContextGet()->challengeSortArray.Clear();
    SetActiveQuestMap(101);
    EXPECT_EQ(GmMapGetLocationFlags(100).flags, 4u);
}

TEST_F(GmMapHelpersTest, MapRectByMapKind) {
    ConstMissionData& r = Record(50);
    const uint32_t outpost[4] = {10, 20, 30, 40}, explorable[4] = {11, 21, 31, 41};
    // Writes all eight words, with a null pointer giving a zero rectangle. The left edges differ,
    // 10 for outpost and 11 for explorable, so x0 alone tells which rectangle was chosen.
    auto set = [&](const uint32_t* o, const uint32_t* e) {
        for (uint32_t i = 0; i < 4; ++i) {
            r.word[GM_MAP_WORD_OUTPOST_RECT + i] = o ? o[i] : 0;
            r.word[GM_MAP_WORD_EXPLORABLE_RECT + i] = e ? e[i] : 0;
        }
    };
    auto x0 = [] { return GmMapGetMissionMapRect(50).x0; };
    set(outpost, explorable);
    // Kind 0 prefers the outpost rectangle, kinds 1 and 2 the explorable one. If the preferred one
    // is all zero, the other is used.
    MissionCliTestSetMap(0);
    EXPECT_EQ(x0(), 10u);
    const GmMapRect whole = GmMapGetMissionMapRect(50);
    EXPECT_EQ(whole.y0, 20u);
    EXPECT_EQ(whole.x1, 30u);
    EXPECT_EQ(whole.y1, 40u);
    MissionCliTestSetMap(1);
    EXPECT_EQ(x0(), 11u);
    MissionCliTestSetMap(2);
    EXPECT_EQ(x0(), 11u);
    set(nullptr, explorable);
    MissionCliTestSetMap(0);
    EXPECT_EQ(x0(), 11u);
    set(outpost, nullptr);
    MissionCliTestSetMap(1);
    EXPECT_EQ(x0(), 10u);
    // One non-zero value is enough to keep a rectangle.
    const uint32_t onlyY1[4] = {0, 0, 0, 5};
    set(onlyY1, explorable);
    MissionCliTestSetMap(0);
    EXPECT_EQ(GmMapGetMissionMapRect(50).y1, 5u);
}

TEST_F(GmMapHelpersTest, WorldToMap) {
    MapStandInCreate({1000, 2000, 20200, 30000});
    const GmMapRect rect = {500, 700, 900, 1100};
    // (1960 - 1000) / 96 + 500 = 510; (30000 - 29040) / 96 + 700 = 710: y runs down.
    Coord2f p = GmMapWorldToMap(rect, {1960, 29040});
    EXPECT_EQ(p.x, 510.0f);
    EXPECT_EQ(p.y, 710.0f);
    // 48 world units are half a map unit at 96 to one, so the fraction must survive the division.
    p = GmMapWorldToMap(rect, {1048, 29952});
    EXPECT_EQ(p.x, 500.5f);
    EXPECT_EQ(p.y, 700.5f);
    // Invalid rectangles give their corner, not infinity.
    for (const GmMapRect& bad : {GmMapRect{500, 700, 500, 1100}, GmMapRect{500, 700, 900, 700},
                                 GmMapRect{900, 700, 500, 1100}}) {
        // Zero width, zero height and swapped x edges in turn. All three have y0 = 700, while x0
        // is 900 in the last.
        p = GmMapWorldToMap(bad, {1960, 29040});
        EXPECT_EQ(p.x, float(bad.x0));
        EXPECT_EQ(p.y, 700.0f);
    }
    // TearDown does not do this. The checks above are EXPECTs, which carry on after a failure, so
    // this line is still reached.
    MapStandInDestroy();
}

TEST_F(GmMapHelpersTest, IconPosition) {
    // The current mission has to lie in world 2, the default of Record; the last check moves the
    // record to world 3 and loses the position.
    const uint32_t current = GmMapTestMissionOfWorld(2);
    ASSERT_NE(current, CONST_MISSIONS);
    MissionCliTestSetMission(current);
    MissionCliTestSetMap(1);
    const GmMapRect valid = {0, 0, 10, 10};
    ConstMissionData& r = Record(60);
    Coord2f p = GmMapGetMissionIconPos(valid, 60);
    EXPECT_EQ(p.x, 300.0f);
    EXPECT_EQ(p.y, 365.0f); // lifted by 35
    // One non-zero coordinate is enough to count as an icon, so (0, 5) is still lifted: 5 - 35 =
    // -30.
    r.word[GM_MAP_WORD_ICON_X] = 0;
    r.word[GM_MAP_WORD_ICON_Y] = 5;
    p = GmMapGetMissionIconPos(valid, 60);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, -30.0f);
    // No icon: the rectangle's centre by unsigned division, not lifted.
    r.word[GM_MAP_WORD_ICON_Y] = 0;
    // (3 + 6) / 2 is 4.5 and (10 + 21) / 2 is 15.5; both lose the half.
    const uint32_t rect[4] = {3, 10, 6, 21};
    for (uint32_t i = 0; i < 4; ++i)
        r.word[GM_MAP_WORD_EXPLORABLE_RECT + i] = rect[i];
    p = GmMapGetMissionIconPos(valid, 60);
    EXPECT_EQ(p.x, 4.0f);
    EXPECT_EQ(p.y, 15.0f);
    // The rectangle follows the map kind: the outpost one is zero, so the same.
    MissionCliTestSetMap(0);
    p = GmMapGetMissionIconPos(valid, 60);
    EXPECT_EQ(p.x, 4.0f);
    for (uint32_t i = 0; i < 4; ++i)
        r.word[GM_MAP_WORD_EXPLORABLE_RECT + i] = 0;
    EXPECT_TRUE(IsNoPosition(GmMapGetMissionIconPos(valid, 60)));
    // Gives the record an icon again, so the failures below come from the mission index or the
    // passed rectangle and not from a missing icon.
    r.word[GM_MAP_WORD_ICON_X] = 300;
    EXPECT_TRUE(IsNoPosition(GmMapGetMissionIconPos(valid, CONST_MISSIONS)));
    EXPECT_TRUE(IsNoPosition(GmMapGetMissionIconPos({0, 0, 0, 10}, 60)));
    EXPECT_TRUE(IsNoPosition(GmMapGetMissionIconPos({0, 0, 10, 0}, 60)));
    EXPECT_FALSE(IsNoPosition(GmMapGetMissionIconPos(valid, 60)));
    r.word[MISSION_WORD_WORLD] = 3;
    EXPECT_TRUE(IsNoPosition(GmMapGetMissionIconPos(valid, 60)));
}

TEST_F(GmMapHelpersTest, Footprints) {
    EXPECT_FALSE(GmMapShowsFootprints(0, 0));
    EXPECT_TRUE(GmMapShowsFootprints(1, 0));
    // Bit 0x20 in the second argument changes nothing, whereas 0x40000 turns the footprints off.
    EXPECT_TRUE(GmMapShowsFootprints(2, 0x20));
    EXPECT_FALSE(GmMapShowsFootprints(1, 0x40000));
}

TEST_F(GmMapHelpersTest, PortList) {
    // Chapter ports from the table: 0 → 248, 1 → 55, 2 → 194, 3 → 449; 4 and 5 none.
    const uint32_t home = ConstMissionGetChapterData(0)->missions[0];
    const uint32_t ch1 = ConstMissionGetChapterData(1)->missions[0];
    const uint32_t ch2 = ConstMissionGetChapterData(2)->missions[0];
    const uint32_t ch3 = ConstMissionGetChapterData(3)->missions[0];
    // Mission 857 in a world no port of these lies in, unless a test moves it.
    Record(GM_MAP_EXTRA_PORT, 8);
    TArray<uint32_t> list;
    auto ports = [&](uint32_t world) {
        list.Add(999u); // emptied first
        GmMapGetPortList(world, &list);
        return std::vector<uint32_t>(list.Ptr(), list.Ptr() + list.Count());
    };
    using V = std::vector<uint32_t>;
    // Nothing unlocked: no chapter port, so not the home port either.
    MissionCliTestSetChapterMasks(0, 0x3E);
    EXPECT_EQ(ports(0), V{});
    SetBit(ch1);
    SetBit(ch2);
    SetBit(ch3);
    // Chapters come in descending order with the home port last, although the home port's own bit
    // was never set.
    EXPECT_EQ(ports(0), (V{ch3, ch2, ch1, home}));
    // A chapter outside the mask is skipped.
    MissionCliTestSetChapterMasks(0, 0x0A); // chapters 1 and 3
    EXPECT_EQ(ports(0), (V{ch3, ch1, home}));
    MissionCliTestSetChapterMasks(0, 0x01); // chapter 0's bit alone adds nothing
    EXPECT_EQ(ports(0), V{});
    // Mission 857 beside a port of its world, with its bit.
    MissionCliTestSetChapterMasks(0, 0x02);
    Record(GM_MAP_EXTRA_PORT, ConstMissionGetClientData(ch1)->word[MISSION_WORD_WORLD]);
    // Record marks mission 857 as always known, yet it stays out of the list until its location
    // bit is set.
    EXPECT_EQ(ports(0), (V{ch1, home}));
    SetBit(GM_MAP_EXTRA_PORT);
    EXPECT_EQ(ports(0), (V{ch1, home, GM_MAP_EXTRA_PORT}));
    // PvP: the home port alone, except from world 3.
    SetPvp();
    Record(GM_MAP_EXTRA_PORT, 8);
    // Chapter 1's port is still unlocked and in the mask, but PvP leaves it out. Mission 857 still
    // has its bit, so only its world keeps it out.
    EXPECT_EQ(ports(0), V{home});
    EXPECT_EQ(ports(8), V{home});
    EXPECT_EQ(ports(3), V{});
    Record(GM_MAP_EXTRA_PORT, ConstMissionGetClientData(home)->word[MISSION_WORD_WORLD]);
    EXPECT_EQ(ports(0), (V{home, GM_MAP_EXTRA_PORT}));
    // Observers get nothing.
    MissionCliTestSetObserver(true);
    // The PvP player is still set, so being an observer takes precedence over the home port.
    EXPECT_EQ(ports(0), V{});
}

using GmMapHelpersDeathTest = GmMapHelpersTest;

// The suite's DeathTest suffix makes gtest run it before the ordinary suites. Each statement dies
// in a child process, so the state here is unchanged.
TEST_F(GmMapHelpersDeathTest, PreconditionsAssert) {
    ConstMissionData& r = Record(100);
    r.word[MISSION_WORD_FLAGS] = GM_MAP_MISSION_FLAG_SUCCESSOR;
    EXPECT_DEATH(GmMapGetLocationFlags(100), "MISSIONS != testMissionData.successor");
    TArray<uint32_t> list;
    // GM_MAP_WORLDS is the first value outside the range.
    EXPECT_DEATH(GmMapGetPortList(GM_MAP_WORLDS, &list), "sourceWorld < WORLDS");
    EXPECT_DEATH(GmMapGetPortList(0, nullptr), "portList");
}

} // namespace

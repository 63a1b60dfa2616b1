// The gadget client on the shared game-module harness, its UI messages caught by a
// recorder frame, agent-view and map calls recorded.
#include "Kv/Gadget/Cli/GdCliMsg.h"
#include "Kv/Const/ConstColor.h"
#include "Kv/Gadget/Cli/GdCliApi.h"
#include "Kv/Gadget/Cli/GdCliContext.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/Agent.h"
#include "support/GameMsgTest.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

constexpr uint32_t GD_TEST_CHANNEL = 0x65;

// The upper and map calls; the broadcasts go to the harness's record.
struct GdSeen {
    std::vector<std::string> calls;
    // Filled by the tests by hand. A recorded "create" does not add to it, so an agent counts as
    // having no view until a test lists it.
    std::vector<uint32_t> views; // agents with a view
};

// One shared record, because the captureless lambdas in the call tables have no other place to
// write to. SetUp replaces it with an empty one.
GdSeen& S() {
    static GdSeen seen;
    return seen;
}

// Both numbers are printed even for calls that have only one argument, so removing agent 40 reads
// "remove 40 0".
std::string Call(const char* name, uint32_t a, uint32_t b) {
    return std::string(name) + " " + std::to_string(a) + " " + std::to_string(b);
}

// Frame procedure that records the gadget client's text messages. Their payloads differ: two ids
// begin with a word followed by the text pointer, while 0x100000A4 has two words before it. Other
// messages pass through unrecorded.
int RecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const uint32_t id = hdr->msgId;
    if (id == 0x100000A1 || id == 0x100000A2 || id == 0x100000A4) {
        struct Payload {
            uint32_t a;
            const char16_t* text;
            uint32_t b, c;
        };
        gm_test::Broadcast b = {id, {}, {}, {}, nullptr, false};
        const char16_t* text = nullptr;
        if (id == 0x100000A4) {
            auto* p = static_cast<const uint32_t*>(param);
            b.words = {p[0], p[1]};
            // The text pointer lies behind the two words, eight bytes into the payload, so it is
            // read from there and not through the Payload struct.
            text = *reinterpret_cast<const char16_t* const*>(p + 2);
        } else {
            auto* p = static_cast<const Payload*>(param);
            b.words = {p->a};
            // The last two members are read for 0x100000A1 only; for 0x100000A2 nothing beyond the
            // text is touched.
            if (id == 0x100000A1)
                b.words.insert(b.words.end(), {p->b, p->c});
            text = p->text;
        }
        // Keeps a null text apart from an empty one, which would look the same in `text` alone.
        b.hasText = text != nullptr;
        if (text)
            b.text = text;
        gm_test::R().broadcasts.push_back(b);
    }
    return FrameDefProc(hdr, param, result);
}

using GdRecord = gm_test::MsgRecord;

// Stands in for the view lookup: the gadget client asks it whether an agent has a view, so a test
// controls the answer through S().views.
bool HasView(uint32_t agent) {
    for (uint32_t view : S().views)
        if (view == agent)
            return true;
    return false;
}

// The entries are positional and must keep the order of the struct's members. Each one records its
// call as text, so tests can compare both arguments and order in one list.
const GadgetCliUpperCalls s_upper = {
    HasView,
    [](uint32_t agent, uint32_t gadget) { S().calls.push_back(Call("create", agent, gadget)); },
    [](uint32_t agent) { S().calls.push_back(Call("remove", agent, 0)); },
    [](uint32_t agent, uint32_t flags) { S().calls.push_back(Call("active", agent, flags)); },
    [](uint32_t agent, uint32_t flags) { S().calls.push_back(Call("inactive", agent, flags)); },
    [](uint32_t agent, uint32_t value) { S().calls.push_back(Call("texture", agent, value)); },
    [](uint32_t agent, uint32_t token) { S().calls.push_back(Call("team", agent, token)); },
    [](uint32_t agent, bool on) { S().calls.push_back(Call("excluded", agent, on)); },
    [](HHandle texture, const GuildCliTabard* tabard, uint32_t colorId) {
        S().calls.push_back(Call("tabard", uint32_t(uintptr_t(texture)), tabard->word[0]) + " " +
                            std::to_string(colorId));
    },
    [](HHandle texture, const ConstColorShift& shift) {
        // Turns the shift back into a colour number by comparing addresses, which works because
        // the caller passes the shift held in the colour table and not a copy. If none matches,
        // the loop stops at COLOR_COUNT_TEAM and that number is recorded.
        uint32_t colorId = 1;
        while (colorId < COLOR_COUNT_TEAM && &shift != ConstColorGetTeamShift(colorId))
            ++colorId;
        S().calls.push_back(Call("tint", uint32_t(uintptr_t(texture)), colorId));
    },
};

using GdTextureProc = void (*)(HHandle texture, uintptr_t value, uint32_t flag);
// Holds the procedure handed over with the last "colouring" call, so a test can run it as the map
// would for a texture.
GdTextureProc s_textureProc = nullptr;

const GadgetCliMapCalls s_map = {
    [](uint32_t prop, uint32_t sequence, uint32_t flags) {
        S().calls.push_back(Call("sequence", prop, sequence) + " " + std::to_string(flags));
    },
    [](uint32_t prop, uint32_t blit) { S().calls.push_back(Call("reset", prop, blit)); },
    [](uint32_t prop, const float shift[5]) {
        // Only the third component is recorded, in thousandths; adding 0.5 before the cast rounds
        // a non-negative value to the nearest whole number.
        S().calls.push_back(Call("adjust", prop, uint32_t(shift[2] * 1000 + 0.5f)));
    },
    [](uint32_t prop, uint32_t obstacle, bool on) {
        S().calls.push_back(Call("obstacle", prop, obstacle) + (on ? " on" : " off"));
    },
    [](uint32_t prop, uint32_t obstacle, uint32_t state) {
        S().calls.push_back(Call("sight", prop, obstacle) + " " + std::to_string(state));
    },
    [](uint32_t prop, uintptr_t value, GdTextureProc proc) {
        S().calls.push_back(Call("colouring", prop, uint32_t(value)));
        s_textureProc = proc;
    },
};

class GdCliMsgTest : public CGameMsgTest {
protected:
    void SetUp() override {
        // A fresh record drops the calls and the views of the previous test.
        S() = GdSeen();
        AgentContextRegister();
        StartModule({PROP_SLOT_GADGET_CLI, GadgetCliContextCreate, GadgetCliContextDestroy,
                     GD_TEST_CHANNEL, GadgetMsgGetRecvDefs, RecordProc, 0x100000A1, 0x100000A4});
        GadgetCliInstallUpperCalls(&s_upper);
        GadgetCliTestSetMapCalls(&s_map);
    }

    // Both call tables are taken out before the base class tears the module down. The mission and
    // guild data are reset as well because tests here fill them, and teams left over would change
    // which tokens are valid.
    void TearDown() override {
        GadgetCliInstallUpperCalls(nullptr);
        GadgetCliTestSetMapCalls(nullptr);
        MissionCliTestReset();
        GuildCliTestReset();
        CGameMsgTest::TearDown();
    }

    // Sends a gadget description. The fixed word 7 ends up as the gadget's kind, and the name
    // travels in a field of 32 units.
    void Describe(uint32_t gadget, uint32_t value, uint32_t flags, const std::u16string& name) {
        EXPECT_TRUE(
            Receive(GdRecord(0x106).Word(gadget).Word(value).Word(flags).Word(7).Text(name, 32)));
    }

    // The agent layer's creation of a gadget agent and its notifications.
    AgentNotifyFunc CreateAgent(uint32_t agent, uint32_t gadget, void** data) {
        // The factory is taken from the agent context, as registered for gadget agents. It hands
        // back the notification function and, through `data`, the agent's own state. Radius and
        // mask are outputs the tests ignore.
        AgentClassFactoryFunc create = AgentContextGet()->def[KV_AGENTDEF_GADGET].classFactoryFunc;
        EXPECT_TRUE(create);
        AgentNotifyFunc notify = nullptr;
        float radius[3] = {};
        uint32_t mask[3] = {};
        create(agent, gadget, 0, &notify, data, radius, mask);
        return notify;
    }
    static void Notify(AgentNotifyFunc notify, uint32_t code, uint32_t agent, void* data) {
        notify({code, agent, KV_AGENTDEF_GADGET, data, 0, 0, nullptr, 0});
    }
};

// The table is indexed by gadget number and grows to hold the highest one seen, so describing
// gadget 10 first gives 11 records.
TEST_F(GdCliMsgTest, DescriptionsGrowTheTableAndAnEmptyNameKeepsTheStoredOne) {
    Describe(10, 0x1234, 6, u"Chest");
    ASSERT_EQ(GadgetCliGetCount(), 11u);
    for (uint32_t i = 0; i < 10; ++i) {
        const GadgetCliGadget* rec = GadgetCliGetData(i);
        // The OR is zero only when value, flags and kind are all zero, so one check covers the
        // three fields of a record skipped over.
        EXPECT_EQ(rec->value | rec->flags | rec->kind, 0u) << i;
        EXPECT_EQ(rec->name, nullptr) << i;
    }
    const GadgetCliGadget* chest = GadgetCliGetData(10);
    EXPECT_EQ(chest->value, 0x1234u);
    EXPECT_EQ(chest->flags, 6u);
    EXPECT_EQ(chest->kind, 7u);
    EXPECT_EQ(std::u16string(chest->name), u"Chest");
    // Value and flags are replaced although the name is empty; only the stored name survives.
    Describe(10, 0x99, 0, u"");
    EXPECT_EQ(GadgetCliGetData(10)->value, 0x99u);
    EXPECT_EQ(std::u16string(GadgetCliGetData(10)->name), u"Chest");
    // This message marks a gadget as having no view. It grows the table too: gadget 12 was never
    // described, and the count goes from 11 to 13 with flag 1 set.
    EXPECT_TRUE(Receive(GdRecord(0x107).Word(12)));
    EXPECT_EQ(GadgetCliGetCount(), 13u);
    EXPECT_EQ(GadgetCliGetData(12)->flags, 1u);
    EXPECT_EQ(m_log.Take(), "");
    // The last index the table takes and one past it.
    Describe(GADGET_CLI_INDEX_LIMIT - 1, 1, 0, u"Last");
    EXPECT_EQ(GadgetCliGetCount(), GADGET_CLI_INDEX_LIMIT);
    Describe(GADGET_CLI_INDEX_LIMIT, 1, 0, u"Past");
    // The message still counts as received: an index past the limit is logged and dropped, and the
    // table stays at 65536 records.
    EXPECT_TRUE(Receive(GdRecord(0x107).Word(GADGET_CLI_INDEX_LIMIT)));
    EXPECT_EQ(GadgetCliGetCount(), GADGET_CLI_INDEX_LIMIT);
    const std::string log = m_log.Take();
    EXPECT_THAT(log, HasSubstr("GadgetCliDescribe (gadget 65536): index too large"));
    EXPECT_THAT(log, HasSubstr("GadgetCliSetNoView (gadget 65536): index too large"));
}

// Three agents cover the cases: a gadget with a view, one whose flag bit 0 rules a view out, and
// one whose gadget number lies outside the table.
TEST_F(GdCliMsgTest, GadgetAgentsMakeTheirViewsAndKeepTheirNames) {
    Describe(1, 5, 0, u"Door");
    Describe(2, 5, 1, u"Flag"); // no view
    void* door = nullptr;
    AgentNotifyFunc notify = CreateAgent(40, 1, &door);
    ASSERT_TRUE(notify);
    void* flag = nullptr;
    CreateAgent(41, 2, &flag);
    void* stray = nullptr;
    CreateAgent(42, 9, &stray); // not in the table
    EXPECT_THAT(m_log.Take(),
                HasSubstr("GadgetCliAgentCreate (agent 42, gadget 9): index < m_count"));
    // The function obtained for agent 40 serves all three agents, since what differs between them
    // travels in the data pointer.
    Notify(notify, NOTIFY_CREATE, 40, door);
    Notify(notify, NOTIFY_CREATE, 41, flag);
    Notify(notify, NOTIFY_CREATE, 42, stray);
    EXPECT_THAT(S().calls, ElementsAre("create 40 1"));
    // The gadget record's flags by agent.
    EXPECT_EQ(GadgetCliAgentGetFlags(41), 1u);
    EXPECT_EQ(GadgetCliAgentGetFlags(40), 0u);
    EXPECT_EQ(GadgetCliAgentGetFlags(43), 0u) << "no gadget agent";

    EXPECT_EQ(std::u16string(GadgetCliAgentGetName(40)), u"Door");
    // The name is set for the agent, not for the gadget record. As with descriptions, an empty
    // name leaves the current one in place.
    EXPECT_TRUE(Receive(GdRecord(0x112).Word(40).Text(u"Gate", 32)));
    EXPECT_EQ(std::u16string(GadgetCliAgentGetName(40)), u"Gate");
    EXPECT_TRUE(Receive(GdRecord(0x112).Word(40).Text(u"", 32)));
    EXPECT_EQ(std::u16string(GadgetCliAgentGetName(40)), u"Gate");
    EXPECT_EQ(GadgetCliAgentGetName(42), nullptr);

    S().calls.clear();
    Notify(notify, NOTIFY_DESTROY, 40, door);
    Notify(notify, NOTIFY_DESTROY, 41, flag);
    Notify(notify, NOTIFY_DESTROY, 42, stray);
    // Only agent 40 had a view created, so only it is asked to remove one. The lookups by agent
    // must fail for the others as well once they are destroyed.
    EXPECT_THAT(S().calls, ElementsAre("remove 40 0"));
    EXPECT_EQ(GadgetCliAgentGetName(40), nullptr);
    EXPECT_EQ(IGdCliFindAgent(41), nullptr);
    EXPECT_EQ(GadgetCliAgentGetFlags(41), 0u);
}

// Pieces sent with 0x10a are gathered without any message to the UI; 0x10b ends the dialog, sends
// the joined text with its agent and starts over.
TEST_F(GdCliMsgTest, TextsNoticesAndTheJoinedDialog) {
    EXPECT_TRUE(Receive(GdRecord(0x108).Word(77).Text(u"Locked", 122)));
    EXPECT_TRUE(Receive(GdRecord(0x109).Word(3).Text(u"Notice", 122).Word(9).Word(0xFFFF)));
    EXPECT_TRUE(Receive(GdRecord(0x10a).Text(u"Hello, ", 122)));
    EXPECT_TRUE(Receive(GdRecord(0x10a).Text(u"traveller", 122)));
    EXPECT_TRUE(Receive(GdRecord(0x10b).Word(40)));
    EXPECT_TRUE(Receive(GdRecord(0x10b).Word(41)));
    // Six messages give four broadcasts, because the two dialog pieces make none of their own.
    ASSERT_EQ(gm_test::R().broadcasts.size(), 4u);
    EXPECT_EQ(gm_test::R().broadcasts[0].id, 0x100000A2u);
    EXPECT_THAT(gm_test::R().broadcasts[0].words, ElementsAre(77u));
    EXPECT_EQ(gm_test::R().broadcasts[0].text, u"Locked");
    EXPECT_EQ(gm_test::R().broadcasts[1].id, 0x100000A1u);
    EXPECT_THAT(gm_test::R().broadcasts[1].words, ElementsAre(3u, 9u, 0xFFFFu));
    EXPECT_EQ(gm_test::R().broadcasts[1].text, u"Notice");
    EXPECT_EQ(gm_test::R().broadcasts[2].id, 0x100000A4u);
    EXPECT_THAT(gm_test::R().broadcasts[2].words, ElementsAre(0u, 40u));
    EXPECT_EQ(gm_test::R().broadcasts[2].text, u"Hello, traveller");
    EXPECT_THAT(gm_test::R().broadcasts[3].words, ElementsAre(0u, 41u));
    // The first 0x10b used up the joined text, so the second one, with no piece in between,
    // carries a null text.
    EXPECT_FALSE(gm_test::R().broadcasts[3].hasText);
    // An empty piece leaves the text empty: still none.
    EXPECT_TRUE(Receive(GdRecord(0x10a).Text(u"", 122)));
    EXPECT_TRUE(Receive(GdRecord(0x10b).Word(43)));
    EXPECT_FALSE(gm_test::R().broadcasts.back().hasText);
    // Full pieces join whole, past one piece's capacity.
    EXPECT_TRUE(Receive(GdRecord(0x10a).Text(std::u16string(121, u'x'), 122)));
    EXPECT_TRUE(Receive(GdRecord(0x10a).Text(std::u16string(121, u'y'), 122)));
    EXPECT_TRUE(Receive(GdRecord(0x10b).Word(42)));
    EXPECT_EQ(gm_test::R().broadcasts.back().text,
              std::u16string(121, u'x') + std::u16string(121, u'y'));
}

TEST_F(GdCliMsgTest, PropSequencesColoursAndObstacles) {
    struct Case {
        uint32_t index, flags;
        const char* call;
    };
    // The two flag bits are translated separately: bit 0 gives 3 and bit 1 gives 4, so flags 3
    // give 7. Index 25 is the last one accepted; 26 is logged without a call.
    const Case cases[] = {
        {0, 0, "sequence 8 0 0"},
        {1, 1, "sequence 8 904310313 3"},
        {25, 2, "sequence 8 1125315335 4"},
        {14, 3, "sequence 8 808890604 7"},
    };
    for (const Case& c : cases) {
        S().calls.clear();
        EXPECT_TRUE(Receive(GdRecord(0x10d).Word(8).Word(c.index).Word(c.flags)));
        EXPECT_THAT(S().calls, ElementsAre(c.call)) << c.index;
    }
    S().calls.clear();
    EXPECT_TRUE(Receive(GdRecord(0x10d).Word(8).Word(26).Word(0)));
    EXPECT_TRUE(S().calls.empty());
    EXPECT_THAT(m_log.Take(), HasSubstr("(prop 8, sequence 26): index too large"));

    // With 0 both blits, 1 and 2, are reset; with 2 a colour shift is applied instead.
    EXPECT_TRUE(Receive(GdRecord(0x10e).Word(8).Word(0)));
    EXPECT_THAT(S().calls, ElementsAre("reset 8 1", "reset 8 2"));
    S().calls.clear();
    EXPECT_TRUE(Receive(GdRecord(0x10e).Word(8).Word(2)));
    ASSERT_EQ(S().calls.size(), 1u);
    // Searching backwards from position 0 tests for a prefix, so the prop is checked while the
    // amount is left open.
    EXPECT_EQ(S().calls[0].rfind("adjust 8 ", 0), 0u);

    S().calls.clear();
    // The last word selects the obstacles and the one before it gives their state. Obstacle 0 is
    // selected with its bit set and goes off with sight 2; obstacle 2 is selected with its bit
    // clear and goes on with sight 1. Obstacle 1 is not selected and gets no call.
    EXPECT_TRUE(Receive(GdRecord(0x110).Word(9).Word(0b001).Word(0b101)));
    EXPECT_THAT(S().calls,
                ElementsAre("obstacle 9 0 off", "sight 9 0 2", "obstacle 9 2 on", "sight 9 2 1"));
    S().calls.clear();
    // The highest bit has to work like the others, so the walk over the masks must reach bit 31.
    EXPECT_TRUE(Receive(GdRecord(0x110).Word(9).Word(0x80000000).Word(0x80000000)));
    EXPECT_THAT(S().calls, ElementsAre("obstacle 9 31 off", "sight 9 31 2"));
}

TEST_F(GdCliMsgTest, AgentStateReachesTheViewOnlyForAGadgetWithOne) {
    Describe(1, 5, 0, u"Door");
    void* door = nullptr;
    AgentNotifyFunc notify = CreateAgent(40, 1, &door);
    Notify(notify, NOTIFY_CREATE, 40, door);
    S().calls.clear();
    // No view yet, and agents that are not gadgets: state is kept, nothing is called.
    Receive2(0x114, 40, 0x21);
    Receive2(0x114, 50, 1);
    Receive2(0x111, 50, 1);
    Receive2(0x113, 50, 1);
    EXPECT_TRUE(S().calls.empty());
    // The state was stored although no view was there to be told about it.
    EXPECT_EQ(IGdCliFindAgent(40)->stateFlags, 0x21u);

    // A gadget whose kind has no view is never reached through the views.
    Describe(2, 5, 1, u"Flag");
    void* flag = nullptr;
    AgentNotifyFunc flagNotify = CreateAgent(41, 2, &flag);
    // Agent 41 is listed as having a view on purpose: what holds the calls back is then the
    // no-view flag of its gadget, not the view lookup.
    S().views = {40, 41};
    Receive2(0x114, 41, 0x21);
    Receive2(0x111, 41, 1);
    Receive2(0x113, 41, 1);
    EXPECT_TRUE(S().calls.empty());
    Notify(flagNotify, NOTIFY_DESTROY, 41, flag);

    // The team must be one of the game map's.
    Receive2(0x113, 40, 0x77);
    MissionCliTestSetMap(MISSION_MAP_GAME);
    // From here 0x77 is a valid team and 0x78 is not. The earlier 0x77 came before the map was
    // set, so both attempts are refused and logged, as 119 and 120.
    MissionCliTestAddTeam(3, 0x77);
    Receive2(0x113, 40, 0x78);
    EXPECT_TRUE(S().calls.empty());
    const std::string log = m_log.Take();
    EXPECT_THAT(log, HasSubstr("GadgetCliSetTeam (40, team 119): MissionCliValidateTeam"));
    EXPECT_THAT(log, HasSubstr("GadgetCliSetTeam (40, team 120): MissionCliValidateTeam"));

    Receive2(0x114, 40, 0x21); // bit 5 unchanged
    // Bit 0 decides between active and inactive, and a change of bit 5 adds an "excluded" call.
    // Going from 0x21 to 0 changes both bits and makes two calls; going on to 1 makes only "active
    // 40 1".
    Receive2(0x114, 40, 0x00);
    Receive2(0x114, 40, 0x01);
    Receive2(0x111, 40, 3);
    Receive2(0x113, 40, 0x77);
    EXPECT_THAT(S().calls, ElementsAre("active 40 33", "inactive 40 0", "excluded 40 0",
                                       "active 40 1", "texture 40 3", "team 40 119"));
    // Bit 5 is set again, so the call for it has to come last, after the one for bit 0.
    Receive2(0x114, 40, 0x20);
    EXPECT_EQ(S().calls.back(), "excluded 40 1");

    Receive2(0x114, 40, 0x3);
    EXPECT_TRUE(Receive(GdRecord(0x10c).Word(40)));
    // Message 0x10c takes bit 0 out of the state and keeps the rest: 3 becomes 2.
    EXPECT_EQ(IGdCliFindAgent(40)->stateFlags, 0x2u);
    Notify(notify, NOTIFY_DESTROY, 40, door);
}

// The colouring message only registers a procedure with the map along with the team token. The
// painting happens later, when that procedure runs for a texture.
TEST_F(GdCliMsgTest, TeamColouringPaintsTheTabardOrTintsInTheTeamsColour) {
    const GuildCliTabard cape = {{0x55}};
    // The tabard's first word, 0x55, comes back as 85 in the recorded call. Guild 7 is tied to
    // team 1 by the team info below.
    GuildCliTestDescribe(7, u"TAG", GUILD_TABARD_LEVEL, cape, 0, 0);
    MissionCliTestSetMap(MISSION_MAP_GAME);
    MissionCliTestAddTeam(1, 50);
    MissionCliTestSetTeamInfo(1, 4, 7); // colour 4 with its guild's tabard
    MissionCliTestAddTeam(2, 60);
    MissionCliTestSetTeamInfo(2, 2, 0); // colour 2, no guild
    MissionCliTestAddTeam(3, 70);       // no colour
    Receive2(0x10f, 8, 50);
    // Token 0 is passed on to the map like any other; the token is not checked until a texture is
    // painted.
    Receive2(0x10f, 9, 0);
    EXPECT_THAT(S().calls, ElementsAre("colouring 8 50", "colouring 9 0"));
    ASSERT_TRUE(s_textureProc);

    S().calls.clear();
    // An invented handle that is never used as a pointer here: the recorder only prints it as a
    // number, 48.
    auto texture = reinterpret_cast<HHandle>(uintptr_t(0x30));
    s_textureProc(texture, 50, 1);
    s_textureProc(texture, 50, 0); // without the flag the tabard is not painted
    s_textureProc(texture, 60, 1); // a team without tabard is tinted
    s_textureProc(texture, 70, 1); // without a colour nothing is done
    // Four runs give three calls: team 50 gets its tabard with the flag and a tint in colour 4
    // without it, team 60 is tinted in colour 2, and team 70 is passed over. The empty log shows
    // that a missing colour is no error.
    EXPECT_THAT(S().calls, ElementsAre("tabard 48 85 4", "tint 48 4", "tint 48 2"));
    EXPECT_EQ(m_log.Take(), "");

    // A token no team has, and any token outside a game map: logged, nothing painted.
    S().calls.clear();
    s_textureProc(texture, 51, 1);
    // Token 50 painted without complaint a moment ago; changing the map alone is enough for the
    // same token to be refused.
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    s_textureProc(texture, 50, 1);
    EXPECT_TRUE(S().calls.empty());
    const std::string log = m_log.Take();
    EXPECT_THAT(log, HasSubstr("GadgetCliColorTexture (1, team 51): MissionCliValidateTeam"));
    EXPECT_THAT(log, HasSubstr("GadgetCliColorTexture (1, team 50): MissionCliValidateTeam"));
}

} // namespace

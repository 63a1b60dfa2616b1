// The character client's small sub-modules: morale, professions, player groups, scores
// and buffs, with the UI messages each change sends.
#include "ChCliTestFixture.h"

#include "Kv/AgentView/AvAgent.h"

#include "Kv/Char/Cli/ChCliBuff.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Char/Cli/ChCliObserver.h"
#include "Kv/Char/Cli/ChCliScore.h"

#include <gmock/gmock.h>

#include <cstring>

namespace {

using char_test::Broadcast;
using char_test::Received;

// SetUp subscribes the recording frame to each of these codes, and SubRecordProc has a case for
// each. A code added here without a case there would reach the default branch and never show up in
// Received().
constexpr uint32_t s_subCodes[] = {
    UI_MSG_MORALE,           UI_MSG_PLAYER_GROUP,      UI_MSG_PROFESSION_BITS,
    UI_MSG_PROFESSION,       UI_MSG_BUFF_TARGET_ADDED, UI_MSG_BUFF_EXTENDED,
    UI_MSG_BUFF_TARGET_REMOVED, UI_MSG_BUFF_SOURCE_ADDED, UI_MSG_BUFF_SOURCE_REMOVED,
};

// Payloads as words: pointers in them are followed to the record's buff id.
int SubRecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    Broadcast broadcast = {hdr->msgId, {}};
    // Copies the first count 32-bit words of the payload. The count has to fit the message: one
    // too large reads past the sender's struct, one too small hides a field from the tests.
    auto words = [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            broadcast.words.push_back(static_cast<const uint32_t*>(param)[i]);
    };
    switch (hdr->msgId) {
    case UI_MSG_MORALE:
    case UI_MSG_PROFESSION_BITS:
    case UI_MSG_BUFF_SOURCE_REMOVED:
        words(2);
        break;
    case UI_MSG_PROFESSION:
    case UI_MSG_BUFF_EXTENDED:
        words(3);
        break;
    case UI_MSG_PLAYER_GROUP:
    case UI_MSG_BUFF_TARGET_REMOVED:
        // The id travels in the pointer value itself, so param is cast and must not be
        // dereferenced.
        broadcast.words.push_back(uint32_t(reinterpret_cast<uintptr_t>(param)));
        break;
    case UI_MSG_BUFF_TARGET_ADDED: {
        const auto* msg = static_cast<const CharCliBuffTargetMsg*>(param);
        // The buff id is read through the pointer while the message is being handled. Keeping the
        // id and not the pointer leaves the recorded entry valid after the buff record is removed.
        broadcast.words = {msg->targetAgent, msg->buff->buffId};
        break;
    }
    case UI_MSG_BUFF_SOURCE_ADDED: {
        const auto* msg = static_cast<const CharCliBuffSourceMsg*>(param);
        broadcast.words = {msg->sourceAgent, msg->buff->buffId};
        break;
    }
    default:
        return FrameDefProc(hdr, param, result);
    }
    Received().push_back(broadcast);
    return FrameDefProc(hdr, param, result);
}

uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Adds a frame that listens for the sub-module messages to the shared character client fixture.
// Tests call the handlers directly, then check the getters, Received() and m_log.
class CharCliSubTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        m_subFrame = FrameCreate(0, 0, 0, SubRecordProc, nullptr, nullptr);
        for (uint32_t id : s_subCodes)
            FrameSubscribe(m_subFrame, id);
    }
    FrameId m_subFrame = 0;
};

TEST_F(CharCliSubTest, MoraleIsKeptPerAgentAndItsHashGrowsFromEightToAThousandSlots) {
    // An agent with no entry reads as morale 0, the same value that is expected past the limit and
    // after a reset.
    EXPECT_EQ(CharCliAgentGetMorale(5), 0u);
    MoraleSet(5, 40);
    MoraleSet(5, 60);
    EXPECT_EQ(CharCliAgentGetMorale(5), 60u);
    EXPECT_EQ(Received(), (std::vector<Broadcast>{{UI_MSG_MORALE, {5, 40}}, {UI_MSG_MORALE, {5, 60}}}));
    // One agent is stored so far, since the second set overwrote the first, and the table has its
    // starting 8 slots.
    EXPECT_EQ(Ctx()->morale.GetSlotCount(), 8u);
    for (uint32_t agent = 1; agent <= 20000; ++agent)
        MoraleSet(agent, agent * 3);
    // The slot count ends at 1024 although 20000 agents are stored, about 20 per slot, so lookups
    // must still tell apart agents that share a slot.
    EXPECT_EQ(Ctx()->morale.GetSlotCount(), 1024u);
    EXPECT_EQ(CharCliAgentGetMorale(19999), 59997u);
    // Agent ids stop at the agent layer's limit.
    m_log.Take();
    MoraleSet(CHAR_CLI_AGENT_LIMIT - 1, 7);
    EXPECT_EQ(m_log.Take(), "");
    EXPECT_EQ(CharCliAgentGetMorale(CHAR_CLI_AGENT_LIMIT - 1), 7u);
    // The limit itself is the first id refused: 1048575 was stored just above without a log line,
    // 1048576 is logged and still reads 0.
    MoraleSet(CHAR_CLI_AGENT_LIMIT, 7);
    EXPECT_THAT(m_log.Take(), ::testing::HasSubstr("Error: MoraleSet (agent 1048576, morale 7): "));
    EXPECT_EQ(CharCliAgentGetMorale(CHAR_CLI_AGENT_LIMIT), 0u);
    CharCliReset();
    // Agent 5 was last set to 15 by the loop (5 * 3), so a zero here shows that the reset emptied
    // the table.
    EXPECT_EQ(CharCliAgentGetMorale(5), 0u);
}

TEST_F(CharCliSubTest, ProfessionsByAgentWithTheirBitsAndFlags) {
    // 11 is what both getters return for an agent without a record, while its flags and secondary
    // bits read 0.
    EXPECT_EQ(CharCliAgentGetProfessionPrimary(9), 11u);
    EXPECT_EQ(CharCliAgentGetProfessionSecondary(9), 11u);
    EXPECT_EQ(CharCliAgentGetProfessionFlags(9), 0u);
    EXPECT_EQ(ProfessionGetSecondaryBits(9), 0u);
    // Secondary bits can only be put on an existing record. Before the first ProfessionSet for
    // agent 9 the call logs an error, creates nothing and sends no message, as the list of
    // messages below confirms.
    OnProfessionSecondaryBits(9, 0x30);
    EXPECT_EQ(m_log.Take(),
              "Error: OnProfessionSecondaryBits (agent 9, secondaryBits 48): Agent not found in sort array\n");
    ProfessionSet(9, 2, 5, 7);
    // The agents arrive as 9, 3, 12, out of id order, so one record has to go in before an
    // existing one and one after it.
    ProfessionSet(3, 1, 0, 0);
    ProfessionSet(12, 4, 6, 0);
    OnProfessionSecondaryBits(9, 0x30);
    ProfessionSet(9, 3, 5, 0); // keeps the bits
    EXPECT_EQ(CharCliAgentGetProfessionPrimary(9), 3u);
    EXPECT_EQ(CharCliAgentGetProfessionSecondary(9), 5u);
    EXPECT_EQ(ProfessionGetSecondaryBits(9), 0x30u);
    // The first set for agent 9 passed 7 as its last argument and the later one passed 0. The
    // flags follow the latest set, unlike the secondary bits.
    EXPECT_EQ(CharCliAgentGetProfessionFlags(9), 0u);
    EXPECT_EQ(CharCliAgentGetProfessionFlags(3), 0u);
    ProfessionSet(3, 1, 0, 7);
    // A last argument of 7 reads back as 1, so the getter does not return the argument unchanged.
    EXPECT_EQ(CharCliAgentGetProfessionFlags(3), 1u);
    EXPECT_TRUE(ProfessionHas(12, 4));
    EXPECT_TRUE(ProfessionHas(12, 6));
    EXPECT_FALSE(ProfessionHas(12, 5));
    // Agent 13 has no record. Its getters would return 11, yet ProfessionHas must not take that
    // default for a real profession.
    EXPECT_FALSE(ProfessionHas(13, 11));
    EXPECT_EQ(Received(), (std::vector<Broadcast>{{UI_MSG_PROFESSION, {9, 2, 5}},
                                                  {UI_MSG_PROFESSION, {3, 1, 0}},
                                                  {UI_MSG_PROFESSION, {12, 4, 6}},
                                                  {UI_MSG_PROFESSION_BITS, {9, 0x30}},
                                                  {UI_MSG_PROFESSION, {9, 3, 5}},
                                                  {UI_MSG_PROFESSION, {3, 1, 0}}}));
    // Agent 9 lies between 3 and 12 by id. Both neighbours are read afterwards to show that taking
    // out the middle record leaves the others reachable.
    CharCliAgentRemoveSubModules(9);
    EXPECT_EQ(CharCliAgentGetProfessionPrimary(9), 11u);
    EXPECT_EQ(CharCliAgentGetProfessionPrimary(12), 4u);
    EXPECT_EQ(CharCliAgentGetProfessionPrimary(3), 1u);
    CharCliReset();
    EXPECT_EQ(CharCliAgentGetProfessionPrimary(3), 11u);
    EXPECT_EQ(m_log.Take(), "");
}

TEST_F(CharCliSubTest, GroupListsMoveTheLastIdAndAnnounceEveryMemberInOrder) {
    CharCliPlayer* owner = CharCliPlayerGrow("test", 4);
    PlayerGroupSetInfo(owner, 4, 9);
    // Setting the info announces the members, and the list is still empty, so nothing is sent.
    EXPECT_TRUE(Received().empty());
    for (uint32_t id : {11u, 12u, 13u, 14u})
        PlayerGroupAdd(&owner->members, id);
    // Removal fills the gap with the last id: 11, 12, 13, 14 becomes 11, 14, 13. Code that walks
    // the list must not expect the order in which members were added.
    PlayerGroupRemove(&owner->members, 12);
    // An id that is not in the list is ignored, and the order stays as it was.
    PlayerGroupRemove(&owner->members, 99);
    PlayerGroupSetInfo(owner, 4, 10);
    EXPECT_EQ(owner->groupId, 4u);
    EXPECT_EQ(owner->groupValue, 10u);
    // One message per member, in list order, all from the last PlayerGroupSetInfo. The adds and
    // removes sent none of their own.
    EXPECT_EQ(Received(), (std::vector<Broadcast>{{UI_MSG_PLAYER_GROUP, {11}},
                                                  {UI_MSG_PLAYER_GROUP, {14}},
                                                  {UI_MSG_PLAYER_GROUP, {13}}}));
}

// Reads one of a team's three values per slice as a series over time, oldest slice first. A team
// without history gives an empty vector.
std::vector<uint32_t> Column(uint32_t team, uint32_t column) {
    TArray<uint32_t> out(8);
    CharCliScoreGetColumn(team, column, &out);
    return std::vector<uint32_t>(out.begin(), out.end());
}

// Collects team numbers until the enumeration returns 0. Zero is the end mark, so a stored team 0
// cannot be told from the end and hides the teams after it.
std::vector<uint32_t> Teams() {
    std::vector<uint32_t> teams;
    uint32_t index = 0;
    while (uint32_t team = CharCliScoreEnum(&index))
        teams.push_back(team);
    return teams;
}

TEST_F(CharCliSubTest, ScoresFillInSliceOrderAndAppendTheNextSlice) {
    // Teams 1 and 3, two slices each: team 1's slices first.
    const uint32_t all[] = {1, 2, 3, 4, 5, 6, 31, 32, 33, 34, 35, 36};
    // Mask 0xA has bits 1 and 3 set, which selects teams 1 and 3. The count is 2 slices * 2 teams
    // * 3 values = 12. Team 1 takes 1 to 6, so its column 0 is 1, 4; team 3 takes 31 to 36, so its
    // column 2 is 33, 36.
    ScoreSetAll(2, 0xA, all, 12);
    EXPECT_EQ(Teams(), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(Column(1, 0), (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(Column(3, 2), (std::vector<uint32_t>{33, 36}));
    const uint32_t next[] = {7, 8, 9};
    // Slice numbers start at 0, so slice 2 is the third one. Mask 0x8 names team 3 alone, and team
    // 1 keeps its two entries until it is next written.
    ScoreAppend(2, 0x8, next, 3);
    EXPECT_EQ(Column(3, 0), (std::vector<uint32_t>{31, 34, 7}));
    EXPECT_EQ(Column(1, 0), (std::vector<uint32_t>{1, 4}));
    // Team 1 has slices 0 and 1 and now gets slice 3. The gap is filled with a zero so that an
    // entry's position in a column still equals its slice number.
    ScoreAppend(3, 0x2, next, 3);
    // Team 1 missed slice 2: it reads zero.
    EXPECT_EQ(Column(1, 1), (std::vector<uint32_t>{2, 5, 0, 8}));
    EXPECT_EQ(Ctx()->m_timeSliceCount, 4u);
    EXPECT_EQ(m_log.Take(), "");

    // Slices 3, 4 and 5 after three slices leave six.
    ScoreSetAll(3, 0x2, all, 9);
    for (uint32_t slice = 3; slice < 6; ++slice)
        ScoreAppend(slice, 0x2, next, 3);
    EXPECT_EQ(Column(1, 2).size(), 6u);
    EXPECT_EQ(m_log.Take(), "");

    // Team 0 is never reported: its history ends the enumeration at once.
    ScoreSetAll(1, 0x5, all, 6);
    EXPECT_TRUE(Teams().empty());
    EXPECT_EQ(Column(0, 0), (std::vector<uint32_t>{1}));
    CharCliReset();
    EXPECT_TRUE(Column(2, 0).empty());
    EXPECT_EQ(Ctx()->m_timeSliceCount, 0u);
}

TEST_F(CharCliSubTest, BadScoreMessagesAreLoggedAndDropped) {
    // Room for the largest call that is accepted here, 3 * 4096 values. The fives differ from the
    // 1, 2, 3 stored before each case, so a rejected message that wrote anything would show.
    std::vector<uint32_t> values(3 * CHAR_CLI_SCORE_SLICE_LIMIT * 2, 5);
    const uint32_t* data = values.data();
    struct Case {
        const char* name;
        // The lambdas capture nothing, which lets them convert to plain function pointers; the
        // buffer is therefore passed in as an argument.
        void (*run)(const uint32_t*);
        const char* log;
    };
    // The wanted count is slices * teams in the mask * 3: mask 0x6 with two slices wants 12, an
    // append for the same two teams wants 6, and a full 32-bit mask wants 96. The case past the
    // slice limit passes a matching count, so only the limit can reject it.
    const Case cases[] = {
        {"count short", [](const uint32_t* v) { ScoreSetAll(2, 0x6, v, 11); },
         "Error: ScoreSetAll (slice 2, mask 0x00000006): 11 values, 12 wanted\n"},
        {"count long", [](const uint32_t* v) { ScoreSetAll(2, 0x6, v, 13); },
         "Error: ScoreSetAll (slice 2, mask 0x00000006): 13 values, 12 wanted\n"},
        {"slices past", [](const uint32_t* v) { ScoreSetAll(CHAR_CLI_SCORE_SLICE_LIMIT + 1, 0x2, v, 3 * (CHAR_CLI_SCORE_SLICE_LIMIT + 1)); },
         "Error: ScoreSetAll (slices 4097, mask 0x00000002): slice count past its limit 4096\n"},
        {"slice out of order", [](const uint32_t* v) { ScoreAppend(3, 0x2, v, 3); },
         "Error: ScoreAppend (slice 3, mask 0x00000002): timeSlice == m_timeSliceCount (1)\n"},
        {"append count", [](const uint32_t* v) { ScoreAppend(1, 0x6, v, 3); },
         "Error: ScoreAppend (slice 1, mask 0x00000006): 3 values, 6 wanted\n"},
        {"huge mask", [](const uint32_t* v) { ScoreSetAll(1, 0xFFFFFFFF, v, 3); },
         "Error: ScoreSetAll (slice 1, mask 0xffffffff): 3 values, 96 wanted\n"},
    };
    for (const Case& c : cases) {
        const uint32_t first[] = {1, 2, 3};
        // Each case starts from one slice for team 1, which also sets the slice count to the 1
        // that the out-of-order message quotes.
        ScoreSetAll(1, 0x2, first, 3);
        m_log.Take();
        c.run(data);
        EXPECT_EQ(m_log.Take(), c.log) << c.name;
        EXPECT_EQ(Column(1, 0), (std::vector<uint32_t>{1})) << c.name;
        EXPECT_EQ(Teams(), (std::vector<uint32_t>{1})) << c.name;
    }
    // At the slice limit exactly: accepted; the next append is one past it.
    ScoreSetAll(CHAR_CLI_SCORE_SLICE_LIMIT, 0x2, data, 3 * CHAR_CLI_SCORE_SLICE_LIMIT);
    EXPECT_EQ(m_log.Take(), "");
    EXPECT_EQ(Column(1, 1).size(), CHAR_CLI_SCORE_SLICE_LIMIT);
    // Slice 4096 equals the current count, so the order check is met and the limit is what refuses
    // it.
    ScoreAppend(CHAR_CLI_SCORE_SLICE_LIMIT, 0x2, data, 3);
    EXPECT_EQ(m_log.Take(),
              "Error: ScoreAppend (slice 4096, mask 0x00000002): slice count past its limit 4096\n");
    EXPECT_EQ(Column(1, 1).size(), CHAR_CLI_SCORE_SLICE_LIMIT);
    // One slice short of the limit, an append of slice 4095 is still accepted and brings the
    // history to exactly 4096.
    ScoreSetAll(CHAR_CLI_SCORE_SLICE_LIMIT - 1, 0x2, data, 3 * (CHAR_CLI_SCORE_SLICE_LIMIT - 1));
    ScoreAppend(CHAR_CLI_SCORE_SLICE_LIMIT - 1, 0x2, data, 3);
    EXPECT_EQ(m_log.Take(), "");
    EXPECT_EQ(Column(1, 1).size(), CHAR_CLI_SCORE_SLICE_LIMIT);
}

// Lists the buff ids on an agent in the order the enumeration gives them. The call advances index
// and returns null at the end, or at once for an agent without buffs.
std::vector<uint32_t> Effects(AgentId agent) {
    std::vector<uint32_t> ids;
    uint32_t index = 0;
    while (const BuffTarget* buff = CharCliBuffEnumEffects(agent, &index))
        ids.push_back(buff->buffId);
    return ids;
}

// The counterpart for the buffs an agent keeps up on others, read from its source list.
std::vector<uint32_t> Maintained(AgentId agent) {
    std::vector<uint32_t> ids;
    uint32_t index = 0;
    while (const BuffSource* buff = CharCliBuffEnumMaintained(agent, &index))
        ids.push_back(buff->buffId);
    return ids;
}

TEST_F(CharCliSubTest, BuffsAreSortedByIdAndEachListRejectsOnlyItsOwnDuplicates) {
    // The second argument is the agent whose list grows, here agent 1. Id 30 goes in before id 10,
    // so the enumeration has to return them in the other order.
    BuffSourceAdd(2, 1, 100, 7, 30);
    BuffSourceAdd(3, 1, 101, 7, 10);
    BuffTargetAdd(2, 1, 100, 7, 30); // the same id on the other side
    BuffTargetAddTimed(2, 102, 8, 20, 12.5f);
    EXPECT_EQ(m_log.Take(), "");
    EXPECT_EQ(Maintained(1), (std::vector<uint32_t>{10, 30}));
    EXPECT_EQ(Effects(2), (std::vector<uint32_t>{20, 30}));
    EXPECT_TRUE(Effects(1).empty());
    EXPECT_TRUE(Maintained(9).empty());
    uint32_t index = 0;
    const BuffTarget* timed = CharCliBuffEnumEffects(2, &index);
    // A timed buff has no source agent but a duration and a start time. A held one is the reverse:
    // it names its source and leaves both times at zero. BuffTargetExtendTimed relies on this
    // difference.
    EXPECT_EQ(timed->sourceAgent, 0u);
    EXPECT_EQ(timed->durationSec, 12.5f);
    EXPECT_EQ(timed->startMs, TimeGetMs());
    const BuffTarget* held = CharCliBuffEnumEffects(2, &index);
    EXPECT_EQ(held->sourceAgent, 1u);
    EXPECT_EQ(held->durationSec, 0.0f);
    EXPECT_EQ(held->startMs, 0u);

    // Extending restarts the clock with the new full duration; the value stays.
    const uint32_t started = TimeGetMs();
    TimeAdvance(4000);
    BuffTargetExtendTimed(2, 99, 20, 30.0f);
    // Enumerating again from zero returns id 20 first, because it sorts before 30.
    index = 0;
    timed = CharCliBuffEnumEffects(2, &index);
    EXPECT_EQ(timed->startMs, started + 4000);
    EXPECT_EQ(timed->durationSec, 30.0f);
    EXPECT_EQ(timed->value, 8u);

    BuffSourceRemove(1, 30);
    BuffTargetRemove(2, 20);
    EXPECT_EQ(Maintained(1), (std::vector<uint32_t>{10}));
    EXPECT_EQ(Effects(2), (std::vector<uint32_t>{30}));
    // The messages differ in what they identify: the extended and target-removed ones carry the
    // buff id without the agent, while the others here start with the agent.
    EXPECT_EQ(Received(), (std::vector<Broadcast>{{UI_MSG_BUFF_SOURCE_ADDED, {1, 30}},
                                                  {UI_MSG_BUFF_SOURCE_ADDED, {1, 10}},
                                                  {UI_MSG_BUFF_TARGET_ADDED, {2, 30}},
                                                  {UI_MSG_BUFF_TARGET_ADDED, {2, 20}},
                                                  {UI_MSG_BUFF_EXTENDED, {20, 99, FloatBits(30.0f)}},
                                                  {UI_MSG_BUFF_SOURCE_REMOVED, {1, 30}},
                                                  {UI_MSG_BUFF_TARGET_REMOVED, {20}}}));
    // Removing the agent drops its state only; what others hold about it stays.
    CharCliAgentRemoveSubModules(1);
    EXPECT_TRUE(Maintained(1).empty());
    EXPECT_EQ(Effects(2), (std::vector<uint32_t>{30}));
    CharCliReset();
    EXPECT_TRUE(Effects(2).empty());
    // Checked after Effects(2) was called, so it also shows that a query does not create a state
    // for an agent that has none.
    EXPECT_TRUE(Ctx()->buffStates.Count() == 0);
}

TEST_F(CharCliSubTest, EveryBuffProblemIsLoggedAndChangesNothing) {
    // Leaves three agents with a state: 1 as a source, 2 with a held buff, 3 with a timed one. The
    // cases need both kinds, as only timed buffs can be extended.
    BuffSourceAdd(2, 1, 100, 7, 30);
    BuffTargetAdd(2, 1, 100, 7, 30);
    BuffTargetAddTimed(3, 102, 8, 20, 5.0f);
    Received().clear();
    m_log.Take();
    struct Case {
        void (*run)();
        const char* log;
    };
    // A duplicate is judged by buff id within one agent's list, even when the skill and the other
    // agent differ. A duplicate timed add is logged under the name BuffTargetAdd, so the expected
    // text differs from the function called.
    const Case cases[] = {
        {[] { BuffSourceAdd(5, 1, 101, 1, 30); },
         "Error: BuffSourceAdd (agent 1, skill 101): BuffId exists on agent already\n"},
        {[] { BuffSourceRemove(8, 30); },
         "Error: BuffSourceRemove (agent 8, buffId 30): No BuffState exists for agent\n"},
        {[] { BuffSourceRemove(1, 31); },
         "Error: BuffSourceRemove (agent 1, buffId 31): BuffId is not on agent\n"},
        {[] { BuffTargetAdd(2, 4, 103, 1, 30); },
         "Error: BuffTargetAdd (agent 2, skill 103, buffId 30): BuffId exists on agent already\n"},
        {[] { BuffTargetAddTimed(2, 104, 1, 30, 1.0f); },
         "Error: BuffTargetAdd (agent 2, skill 104, buffId 30): BuffId exists on agent already\n"},
        {[] { BuffTargetExtendTimed(8, 1, 20, 1.0f); },
         "Error: BuffTargetExtendTimed (agent 8, buffId 20): No BuffState exists for agent\n"},
        {[] { BuffTargetExtendTimed(3, 1, 21, 1.0f); },
         "Error: BuffTargetExtendTimed (agent 3, buffId 21): BuffId not found for agent\n"},
        {[] { BuffTargetExtendTimed(2, 1, 30, 1.0f); },
         "Error: BuffTargetExtendTimed (agent 2, buffId 30): !buffTarget->sourceAgent\n"},
        {[] { BuffTargetRemove(8, 20); },
         "Error: BuffTargetRemove (agent 8, buffId 20): No BuffState exists for agent\n"},
        {[] { BuffTargetRemove(3, 21); },
         "Error: BuffTargetRemove (agent 3, buffId 21): BuffId is not on agent\n"},
        {[] { BuffTargetAdd(CHAR_CLI_AGENT_LIMIT, 1, 100, 1, 40); },
         "Error: BuffTargetAdd (agent 1048576): agent past its limit 1048576\n"},
        {[] { BuffSourceAdd(2, CHAR_CLI_AGENT_LIMIT, 100, 1, 40); },
         "Error: BuffSourceAdd (agent 1048576): agent past its limit 1048576\n"},
    };
    for (const Case& c : cases) {
        c.run();
        EXPECT_EQ(m_log.Take(), c.log);
    }
    EXPECT_TRUE(Received().empty());
    // A remove for an agent without buffs creates nothing.
    EXPECT_EQ(Ctx()->buffStates.Count(), 3u);
    EXPECT_EQ(Maintained(1), (std::vector<uint32_t>{30}));
    EXPECT_EQ(Effects(2), (std::vector<uint32_t>{30}));
    EXPECT_EQ(Effects(3), (std::vector<uint32_t>{20}));
    // The last agent id below the limit is kept; each list holds at most the limit.
    BuffTargetAdd(CHAR_CLI_AGENT_LIMIT - 1, 1, 100, 1, 40);
    EXPECT_EQ(Effects(CHAR_CLI_AGENT_LIMIT - 1), (std::vector<uint32_t>{40}));
    // Fills ids 1 to 4095; the next add is the 4096th and still fits. Id 4097 is new to the list,
    // so its refusal comes from the size and not from the duplicate check.
    for (uint32_t id = 1; id < CHAR_CLI_BUFF_LIMIT; ++id)
        BuffTargetAddTimed(7, 1, 1, id, 1.0f);
    EXPECT_EQ(m_log.Take(), "");
    BuffTargetAddTimed(7, 1, 1, CHAR_CLI_BUFF_LIMIT, 1.0f);
    EXPECT_EQ(m_log.Take(), "");
    EXPECT_EQ(Effects(7).size(), CHAR_CLI_BUFF_LIMIT);
    BuffTargetAddTimed(7, 1, 1, CHAR_CLI_BUFF_LIMIT + 1, 1.0f);
    EXPECT_EQ(m_log.Take(), "Error: BuffTargetAddTimed (agent 7, buffId 4097): buff list full (4096)\n");
    EXPECT_EQ(Effects(7).size(), CHAR_CLI_BUFF_LIMIT);
}

} // namespace

namespace {

// Holds the rankings received so far, one inner vector per message. It is static and outlives a
// single test, which is why SetUp clears it.
std::vector<std::vector<uint32_t>>& Rankings() {
    static std::vector<std::vector<uint32_t>> rankings;
    return rankings;
}

int RankRecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_OBSERVER_RANKING) {
        const auto* msg = static_cast<const CharCliObserverRankingMsg*>(param);
        // Copies the team numbers while the message is handled, so later checks do not depend on
        // the sender's array.
        Rankings().emplace_back(msg->teams, msg->teams + msg->count);
    }
    return FrameDefProc(hdr, param, result);
}

class CharCliObserverTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        Rankings().clear();
        FrameSubscribe(FrameCreate(0, 0, 0, RankRecordProc, nullptr, nullptr), UI_MSG_OBSERVER_RANKING);
    }
    // Creates a player and its character together. The player record names the agent and the
    // character's class carries the player id, so the two can be matched from either side.
    static void Player(uint32_t playerId, AgentId agent, uint32_t team, float x) {
        CharCliPlayerGrow("test", playerId)->agentId = agent;
        MakeChar(agent, CHAR_CLASS_PLAYER_BASE + playerId, team, x);
    }
    // Moves the timer queue of the synchronous world, on which the repeated ranking runs.
    static void Advance(uint32_t ms) {
        AgentContextGet()->world[WORLD_SYNC].timerQueue.Advance(ms);
    }
};

TEST_F(CharCliObserverTest, TeamsRankByWeightNearTheFocusEveryFiveSeconds) {
    // Team 0x10: the focus agent and one player 3,000 away (100 + 0.25).
    // Team 0x20: three players within 1,250 (3). Team 0x30: a player 1,500 away and a
    // minion 1,900 away (0.5 + 0.5); team 0x40: five monsters far away with no player.
    Player(1, 10, 0x10, 100);
    Player(2, 11, 0x10, 3100);
    Player(3, 12, 0x20, 200);
    Player(4, 13, 0x20, 1300);
    Player(5, 14, 0x20, 1350);
    Player(6, 15, 0x30, 1600);
    MakeChar(16, CHAR_CLASS_MONSTER_BASE + 1, 0x30, 2000);
    Char(16)->m_flags |= 0x40;
    MakeChar(17, CHAR_CLASS_MONSTER_BASE + 1, 0x30, 2000); // no flag: not counted
    // Agent 18 stands 400 from the first focus and carries flag 0x08, not the 0x40 of the counted
    // minion. Its team appears in neither ranking.
    MakeChar(18, CHAR_CLASS_MONSTER_BASE + 1, 0x40, 500);
    Char(18)->m_flags |= 0x08;
    ObserverSetFocusAgent(10);
    // Setting a focus ranks at once, without waiting for the timer. The size is asserted because
    // the next line indexes the vector.
    ASSERT_EQ(Rankings().size(), 1u);
    EXPECT_EQ(Rankings()[0], (std::vector<uint32_t>{0x10, 0x20, 0x30}));
    // Focus on agent 11 at 3,100: 0x10 gains 100 + 0.25; 0x20 0.25 + 0.5 + 0.5 (1,800 and
    // 1,750 away); 0x30 0.5 + 1 (the minion 1,100 away).
    ObserverSetFocusAgent(11);
    ASSERT_EQ(Rankings().size(), 2u);
    EXPECT_EQ(Rankings()[1], (std::vector<uint32_t>{0x10, 0x30, 0x20}));
    // The next ranking comes five seconds later on the synchronous clock.
    Advance(CHAR_OBSERVER_RANK_MS - 1);
    EXPECT_EQ(Rankings().size(), 2u);
    Advance(1);
    // Both focus calls were made at the same clock time. Exactly one new ranking shows that the
    // second call did not leave two timers running.
    EXPECT_EQ(Rankings().size(), 3u);
    Advance(CHAR_OBSERVER_RANK_MS);
    EXPECT_EQ(Rankings().size(), 4u);
    // A query with a focus set returns true and sends a ranking immediately, outside the
    // five-second rhythm.
    EXPECT_TRUE(CharCliObserverQuery());
    ASSERT_EQ(Rankings().size(), 5u);
    EXPECT_EQ(Rankings()[4], (std::vector<uint32_t>{0x10, 0x30, 0x20}));
}

TEST_F(CharCliObserverTest, DistancesOfExactly1250And2000CountAsTheNearerBand) {
    Player(1, 10, 0x10, 100);  // the focus
    Player(2, 11, 0x20, 1350); // 1,250 away: 1
    Player(3, 12, 0x30, 1600); // 0.5 + 0.25
    Player(4, 13, 0x30, 3100);
    Player(5, 14, 0x40, 2100); // 2,000 away: 0.5
    Player(6, 15, 0x50, 3100); // 0.25 + 0.25, after 0x40 on the tie
    Player(7, 16, 0x50, 3200);
    ObserverSetFocusAgent(10);
    ASSERT_EQ(Rankings().size(), 1u);
    // The order depends on both limits. If 1,250 fell into the next band, 0x20 would weigh 0.5 and
    // drop behind 0x30 with 0.75; if 2,000 did, 0x40 would weigh 0.25 and drop behind 0x50 with
    // 0.5.
    EXPECT_EQ(Rankings()[0], (std::vector<uint32_t>{0x10, 0x20, 0x30, 0x40, 0x50}));
}

TEST_F(CharCliObserverTest, TheManualTargetWeighsAsTheFocusAndTheViewsFollowTheFocus) {
    Player(1, 10, 0x10, 100);  // the focus
    Player(2, 11, 0x20, 3100); // far, but the manual target: 100 + 0.25 beats 100
    Player(3, 12, 0x20, 3200);
    AvTestReset();
    AvSetTarget(11);
    ObserverSetFocusAgent(10);
    ASSERT_EQ(Rankings().size(), 1u);
    EXPECT_EQ(Rankings()[0], (std::vector<uint32_t>{0x20, 0x10}));
    EXPECT_EQ(AvManagerGetFocusAgent(), 10u);
    EXPECT_TRUE(AvManagerGetMode() & AV_MODE_FOREIGN_FOCUS); // not the own player's agent
    MissionCliTestSetPlayerId(1);
    // The foreign-focus mode is checked after the focus is set again, now that agent 10 belongs to
    // the own player.
    ObserverSetFocusAgent(10);
    EXPECT_FALSE(AvManagerGetMode() & AV_MODE_FOREIGN_FOCUS);
    CharCliMarkerGrow("test", 3)->markerId = 3;
    ObserverSetFocusMarker(3);
    // A marker focus replaces the agent focus, so the views hold one or the other.
    EXPECT_EQ(AvManagerGetFocusAgent(), 0u);
    EXPECT_EQ(AvGetFocusMarker(), 3u);
    // An unknown marker from the server leaves the views' focus where it was.
    m_log.Take();
    ObserverSetFocusMarker(5);
    EXPECT_EQ(m_log.Take(), "Error: ObserverSetFocusMarker (marker 5): no such marker\n");
    EXPECT_EQ(AvGetFocusMarker(), 3u);
    AvSetTarget(0);
}

TEST_F(CharCliObserverTest, RankingStopsWithoutAFocus) {
    Player(1, 10, 0x10, 100);
    Player(2, 11, 0x20, 100);
    CharCliMarkerGrow("test", 3)->markerId = 3;
    const float at[2] = {5000, 100};
    std::memcpy(CharCliMarkerGrow("test", 3)->pos, at, sizeof(at));
    ObserverSetFocusMarker(3);
    ASSERT_EQ(Rankings().size(), 1u);
    // Both players stand at the same spot, 4,900 from the marker, and neither is the focus. The
    // weights tie at 0.25 and team 0x10 comes first.
    EXPECT_EQ(Rankings()[0], (std::vector<uint32_t>{0x10, 0x20}));
    // Marker 0 clears the focus. That sends no ranking and is not treated as an unknown marker.
    ObserverSetFocusMarker(0);
    EXPECT_EQ(Rankings().size(), 1u);
    EXPECT_FALSE(CharCliObserverQuery());
    // The armed timer finds no focus and stops.
    Advance(CHAR_OBSERVER_RANK_MS * 3);
    EXPECT_EQ(Rankings().size(), 1u);
    EXPECT_EQ(AgentContextGet()->world[WORLD_SYNC].timerQueue.Count(), 0u);
    // A reset clears the focus.
    ObserverSetFocusAgent(10);
    EXPECT_EQ(Rankings().size(), 2u);
    CharCliReset();
    EXPECT_FALSE(CharCliObserverQuery());
}

} // namespace

// The attribute sub-module: predicted raises and lowers with their sequence numbers,
// the server's values with the predictions laid on top, confirmations in order, the
// shown list following professions and chapters, and bad server data logged and dropped.
// The client messages of the commands are checked in ChCliCmdTest.cpp.
#include "ChCliTestFixture.h"

#include "Kv/Char/CharData.h"
#include "Kv/Char/Cli/ChCliAttrib.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Const/ConstAttrib.h"
#include "Kv/Const/ConstChar.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using char_test::Broadcast;
using char_test::Received;

// Payloads as words; the entry of UI_MSG_ATTRIB is followed to its five words.
int AttribRecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    Broadcast broadcast = {hdr->msgId, {}};
    switch (hdr->msgId) {
    case UI_MSG_ATTRIB_REMOVED:
    case UI_MSG_ATTRIB_POINTS:
    case UI_MSG_ATTRIB_POINTS_TOTAL:
        broadcast.words = {static_cast<const uint32_t*>(param)[0],
                           static_cast<const uint32_t*>(param)[1]};
        break;
    case UI_MSG_ATTRIB: {
        const auto* msg = static_cast<const CharAttribMsg*>(param);
        // The words are copied while the message is handled, since msg->entry is only a pointer:
        // after a raise and a lower, the first record must still say level 4 when the entry is
        // back at 3.
        broadcast.words = {msg->agent, msg->entry->attrib, msg->entry->baseValue,
                           msg->entry->value, msg->entry->pointCost, msg->entry->nextPointCost};
        break;
    }
    default:
        return FrameDefProc(hdr, param, result);
    }
    Received().push_back(broadcast);
    return FrameDefProc(hdr, param, result);
}

std::vector<uint32_t> AtOfProfession(uint32_t profession) {
    std::vector<uint32_t> out;
    uint32_t cursor = 0;
    // CHAR_ATTRIBS, one past the last id, ends the enumeration; cursor keeps the position between
    // calls.
    for (uint32_t id; (id = ConstAttribEnumByProfession(profession, &cursor)) != CHAR_ATTRIBS;)
        out.push_back(id);
    return out;
}

// The fixture takes its professions and attributes from the constant tables instead of fixed ids,
// and records attribute messages through a subscribed frame. Tests read the state through Entry,
// State and Listed, and empty the message list with Take before a step whose messages they check.
class CharCliAttribTest : public CharCliTest {
protected:
    static constexpr AgentId AGENT = 30;

    void SetUp() override {
        CharCliTest::SetUp();
        m_attribFrame = FrameCreate(0, 0, 0, AttribRecordProc, nullptr, nullptr);
        for (uint32_t id : {UI_MSG_ATTRIB_REMOVED, UI_MSG_ATTRIB_POINTS,
                            UI_MSG_ATTRIB_POINTS_TOTAL, UI_MSG_ATTRIB})
            FrameSubscribe(m_attribFrame, id);
        // A profession with a primary-only attribute, and a second one.
        for (uint32_t p = 1; p < CHAR_PROFESSIONS && !m_primary; ++p)
            for (uint32_t id : AtOfProfession(p))
                if (ConstAttribGetFlags(id) & CHAR_ATTRIB_FLAG_PRIMARY) {
                    // The outer loop ends after the first profession that has such an attribute;
                    // the inner one runs on, so the last match of that profession is kept.
                    m_primary = p;
                    m_primaryOnly = id;
                }
        // 0 serves as "not found" here and for m_plain below. A failed assertion in SetUp keeps
        // the test body from running with an unset id.
        ASSERT_TRUE(m_primary);
        m_secondary = m_primary == 1 ? 2 : 1;
        for (uint32_t id : AtOfProfession(m_primary))
            if (!(ConstAttribGetFlags(id) & CHAR_ATTRIB_FLAG_PRIMARY))
                m_plain = id;
        ASSERT_TRUE(m_plain);
    }
    // The agent with both professions, attributes created with the points.
    void Make(uint32_t points, AgentId agent = AGENT) {
        ProfessionSet(agent, m_primary, m_secondary, 0);
        AttribStateCreate(agent, points, 99);
    }
    // Returns a copy, so a snapshot stays as it was while the live entry changes. The agent must
    // have attributes, as the pointer is not checked.
    static CharAttribEntry Entry(uint32_t attrib, AgentId agent = AGENT) {
        return *AttribGet(agent, attrib);
    }
    static std::vector<Broadcast> Take() {
        std::vector<Broadcast> out;
        // Swapping empties the shared list, so the next Take returns just the messages sent after
        // this one.
        out.swap(Received());
        return out;
    }
    static std::vector<uint32_t> Listed(AgentId agent = AGENT) {
        std::vector<uint32_t> out;
        uint32_t index = 0;
        while (const CharAttribEntry* entry = AttribEnum(agent, &index))
            out.push_back(entry->attrib);
        return out;
    }
    // A missing record is reported as a failure and answered with a zeroed one, so the test can go
    // on to its remaining checks.
    static const CharAttribState& State(AgentId agent = AGENT) {
        for (const CharAttribState& state : Ctx()->attribStates)
            if (state.agent == agent)
                return state;
        static const CharAttribState none = {};
        ADD_FAILURE() << "no record";
        return none;
    }

    FrameId m_attribFrame = 0;
    uint32_t m_primary = 0, m_secondary = 0, m_primaryOnly = 0, m_plain = 0;
};

// Compares the raw bytes, so a difference in the costs counts as much as one in the level.
bool EntryEq(const CharAttribEntry& a, const CharAttribEntry& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST_F(CharCliAttribTest, RaiseThenLowerAreConfirmedInOrderAndRestoreTheServersState) {
    Make(20);
    AttribSet(AGENT, m_plain, 3, 5);
    const CharAttribEntry server = Entry(m_plain);
    EXPECT_EQ(server.pointCost, CharDataAttribGetPointCost(3));
    EXPECT_EQ(server.nextPointCost, CharDataAttribGetNextPointCost(3));
    Take();
    AttribIncrease(AGENT, m_plain);
    AttribDecrease(AGENT, m_plain);
    ASSERT_EQ(State().mods.count, 2u);
    EXPECT_EQ(State().mods.data[0].sequence, 0u);
    EXPECT_EQ(State().mods.data[1].sequence, 1u);
    // A raise spends points, so its delta is negative. The lower gives back the cost of the level
    // it leaves, 4, which has to equal the price of going from 3 to 4 for the points to return to
    // 20.
    EXPECT_EQ(State().mods.data[0].pointsDelta, -int32_t(CharDataAttribGetNextPointCost(3)));
    EXPECT_EQ(State().mods.data[1].pointsDelta, int32_t(CharDataAttribGetPointCost(4)));
    EXPECT_TRUE(EntryEq(Entry(m_plain), server));
    EXPECT_EQ(AttribGetPointsAvail(AGENT), 20u);
    const uint32_t afterRaise = 20 - CharDataAttribGetNextPointCost(3);
    // Each prediction sends the points first and then the entry. Base and value move together: 3
    // and 5 become 4 and 6, then go back.
    EXPECT_EQ(Take(), (std::vector<Broadcast>{
                          {UI_MSG_ATTRIB_POINTS, {AGENT, afterRaise}},
                          {UI_MSG_ATTRIB, {AGENT, m_plain, 4, 6, CharDataAttribGetPointCost(4),
                                           CharDataAttribGetNextPointCost(4)}},
                          {UI_MSG_ATTRIB_POINTS, {AGENT, 20}},
                          {UI_MSG_ATTRIB, {AGENT, m_plain, 3, 5, server.pointCost, server.nextPointCost}}}));
    // Confirmations in send order; each sequence goes back to the stack.
    AttribModConfirm(AGENT, 0);
    AttribModConfirm(AGENT, 1);
    EXPECT_TRUE(EntryEq(Entry(m_plain), server));
    EXPECT_EQ(AttribGetPointsAvail(AGENT), 20u);
    EXPECT_EQ(State().mods.count, 0u);
    EXPECT_EQ(m_log.Take(), "");
    // The next change takes the sequence pushed last.
    AttribIncrease(AGENT, m_plain);
    // 0 was given back first and 1 after it, so 1 lies on top of the stack. nextSequence stays at
    // 2 because no new number was needed.
    EXPECT_EQ(State().mods.data[0].sequence, 1u);
    EXPECT_EQ(State().nextSequence, 2u);
}

TEST_F(CharCliAttribTest, ARaiseNeedsItsWholeCostAndALowerALevel) {
    Make(0);
    AttribSet(AGENT, m_plain, 5, 5);
    AttribSet(AGENT, m_primaryOnly, 0, 0);
    const uint32_t cost = CharDataAttribGetNextPointCost(5);
    // One point short must block the raise entirely, with no message and no pending change.
    // Exactly the cost, set further down, is enough and leaves 0.
    AttribSetPointsAvail(AGENT, cost - 1);
    Take();
    AttribIncrease(AGENT, m_plain);
    AttribDecrease(AGENT, m_primaryOnly); // level 0
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(State().mods.count, 0u);
    AttribSetPointsAvail(AGENT, cost);
    AttribIncrease(AGENT, m_plain);
    EXPECT_EQ(AttribGetPointsAvail(AGENT), 0u);
    EXPECT_EQ(Entry(m_plain).baseValue, 6u);
    // The top level cannot be raised; a level past it from the server reads the same.
    AttribSet(AGENT, m_plain, CHAR_ATTRIB_LEVEL_MAX, 20);
    // A next cost of 0xFFFFFFFF marks an attribute that cannot be raised.
    EXPECT_EQ(Entry(m_plain).nextPointCost, 0xFFFFFFFFu);
    AttribSet(AGENT, m_plain, 200, 200);
    EXPECT_EQ(Entry(m_plain).nextPointCost, 0xFFFFFFFFu);
    EXPECT_EQ(Entry(m_plain).pointCost, CharDataAttribGetPointCost(CHAR_ATTRIB_LEVEL_MAX));
}

TEST_F(CharCliAttribTest, ServerValuesCarryThePendingChangeAndPointsStayAtZero) {
    Make(30);
    AttribSet(AGENT, m_plain, 2, 2);
    AttribIncrease(AGENT, m_plain);
    const int32_t cost = int32_t(CharDataAttribGetNextPointCost(2));
    // The server's level before it handled the raise: shown one higher until confirmed.
    AttribSet(AGENT, m_plain, 2, 4);
    // The pending raise adds one to both of the server's numbers: 2 and 4 are shown as 3 and 5.
    EXPECT_EQ(Entry(m_plain).baseValue, 3u);
    EXPECT_EQ(Entry(m_plain).value, 5u);
    // Fewer points than the pending raise costs: cut to what there is, stored cut.
    Take();
    AttribSetPointsAvail(AGENT, uint32_t(cost) - 1);
    EXPECT_EQ(AttribGetPointsAvail(AGENT), 0u);
    EXPECT_EQ(State().mods.data[0].pointsDelta, -(cost - 1));
    // The message carries the server's number, cost - 1, while the getter above already answers 0
    // with the pending raise taken off.
    EXPECT_EQ(Take(), (std::vector<Broadcast>{{UI_MSG_ATTRIB_POINTS, {AGENT, uint32_t(cost) - 1}}}));
    AttribModConfirm(AGENT, 0);
    // Confirming takes the prediction away rather than adopting it: the level falls back to the
    // last value the server set, 2.
    EXPECT_EQ(Entry(m_plain).baseValue, 2u);
    EXPECT_EQ(Entry(m_plain).value, 4u);
    EXPECT_EQ(Entry(m_plain).nextPointCost, uint32_t(cost));
    // The refund is the stored, cut delta: 0 + (cost - 1). Giving back the full cost would show
    // one point more than the server granted.
    EXPECT_EQ(AttribGetPointsAvail(AGENT), uint32_t(cost) - 1);
    AttribSetPointsTotal(AGENT, 77);
    EXPECT_EQ(CharCliAgentGetAttribCounter(AGENT), 77u);
    EXPECT_EQ(CharCliAgentGetAttribPointsAvail(AGENT), uint32_t(cost) - 1);
    // Both calls return the same pointer, so the public getter hands out the live entry and not a
    // copy.
    EXPECT_EQ(CharCliAgentGetAttrib(AGENT, m_plain), AttribGet(AGENT, m_plain));
    uint32_t index = 0;
    const CharAttribEntry* first = CharCliAttribEnum(AGENT, &index);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(first, AttribGet(AGENT, State().attribList.data[0]));
}

TEST_F(CharCliAttribTest, SetAllTakesCountByThreeAndUndoesThePredictions) {
    Make(40);
    AttribSet(AGENT, m_plain, 1, 1);
    AttribIncrease(AGENT, m_plain);
    AttribIncrease(AGENT, m_plain);
    // Eight words are not three runs: logged, and nothing changes.
    const uint32_t words[8] = {m_primaryOnly, m_plain, 4, 0, 6, 0, 99, 99};
    AttribSetAll(AGENT, 8, words);
    EXPECT_EQ(m_log.Take(), "Error: AttribSetAll (agent 30, count 8): count % 3 == 0\n");
    EXPECT_EQ(State().mods.count, 2u);
    // Six words: two attributes.
    AttribSetAll(AGENT, 6, words);
    // Both pending raises are undone: their points return, giving 40 again, and their sequences go
    // to the free stack. m_plain then shows the server's 0 with nothing laid on top.
    EXPECT_EQ(State().mods.count, 0u);
    EXPECT_EQ(State().freeSequences.count, 2u);
    EXPECT_EQ(AttribGetPointsAvail(AGENT), 40u);
    EXPECT_EQ(Entry(m_primaryOnly).baseValue, 4u);
    EXPECT_EQ(Entry(m_primaryOnly).value, 6u);
    EXPECT_EQ(Entry(m_plain).baseValue, 0u);
    // The list holds both (and the rest of both professions, added at level 0).
    const std::vector<uint32_t> listed = Listed();
    EXPECT_NE(std::find(listed.begin(), listed.end(), m_primaryOnly), listed.end());
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    for (uint32_t id : AtOfProfession(m_secondary)) {
        const bool shown = std::find(listed.begin(), listed.end(), id) != listed.end();
        // The secondary profession shows its attributes except the primary-only ones.
        EXPECT_EQ(shown, !(ConstAttribGetFlags(id) & CHAR_ATTRIB_FLAG_PRIMARY)) << id;
    }
    // 48 words is the limit.
    std::vector<uint32_t> many(CHAR_ATTRIB_SET_ALL_WORDS + 1, 0);
    // These are sixteen runs that all name attribute 0, so repeated ids are accepted without a log
    // line.
    AttribSetAll(AGENT, CHAR_ATTRIB_SET_ALL_WORDS, many.data());
    EXPECT_EQ(m_log.Take(), "");
    // 49 is not a multiple of 3 either, but the message names the limit, so that check comes
    // first.
    AttribSetAll(AGENT, CHAR_ATTRIB_SET_ALL_WORDS + 1, many.data());
    EXPECT_EQ(m_log.Take(), "Error: AttribSetAll (agent 30, count 49): more than 48 words\n");
}

TEST_F(CharCliAttribTest, TheListFollowsProfessionsAndChapters) {
    Make(10);
    // A count of 0 may come with a null pointer: it carries no values, and the list is built from
    // the professions.
    AttribSetAll(AGENT, 0, nullptr);
    const std::vector<uint32_t> both = Listed();
    std::vector<uint32_t> secondaryOnes;
    for (uint32_t id : AtOfProfession(m_secondary))
        if (!(ConstAttribGetFlags(id) & CHAR_ATTRIB_FLAG_PRIMARY))
            secondaryOnes.push_back(id);
    // Two are needed: one gets a level and stays, and at least one is left at level 0 to be
    // dropped.
    ASSERT_GE(secondaryOnes.size(), 2u);
    AttribSet(AGENT, secondaryOnes[0], 2, 2);
    Take();
    // The secondary profession goes: its attributes at level 0 leave, the levelled one stays.
    ProfessionSet(AGENT, m_primary, 0, 0);
    AttribOnProfessionChange(AGENT);
    // The list is walked from its end: the highest id goes first.
    std::vector<uint32_t> dropped(secondaryOnes.begin() + 1, secondaryOnes.end());
    std::sort(dropped.rbegin(), dropped.rend());
    std::vector<Broadcast> removed;
    for (uint32_t id : dropped)
        removed.push_back({UI_MSG_ATTRIB_REMOVED, {AGENT, id}});
    EXPECT_EQ(Take(), removed);
    std::vector<uint32_t> left = Listed();
    EXPECT_NE(std::find(left.begin(), left.end(), secondaryOnes[0]), left.end());
    EXPECT_EQ(left.size(), both.size() - (secondaryOnes.size() - 1));
    // It can no longer be raised.
    EXPECT_EQ(Entry(secondaryOnes[0]).nextPointCost, 0xFFFFFFFFu);
    // The controlled character shows only the chapters of its account (PvM mask here).
    MakeOwn();
    Make(10, 1);
    const uint32_t chapter = ConstCharGetProfessionChapter(m_primary);
    // For a chapter of 2, ~(1u << 2) is 0xFFFFFFFB, so just that chapter is missing. The first
    // mask is full: reading it by mistake would keep the primary profession's attributes and fail
    // the loop below.
    MissionCliTestSetChapterMasks(0xFFFFFFFF, ~(1u << chapter));
    AttribSetAll(1, 0, nullptr);
    for (uint32_t id : Listed(1))
        EXPECT_NE(ConstAttribGetProfession(id), m_primary) << id;
    // Now the first mask is empty and the second full, so a list with entries shows again that the
    // second one decides.
    MissionCliTestSetChapterMasks(0, 0xFFFFFFFF);
    AttribOnProfessionChange(1);
    EXPECT_FALSE(Listed(1).empty());
}

// Each problem of the server's data: one line at severity 2 and nothing changed.
TEST_F(CharCliAttribTest, BadServerDataIsLoggedAndDropped) {
    Make(10);
    AttribSet(AGENT, m_plain, 1, 1);
    // Two raises, with sequences 0 and 1, stay pending through all the cases, so a rejected call
    // that touched them would be noticed. The first case confirms 1 while 0 is still the oldest.
    AttribIncrease(AGENT, m_plain);
    AttribIncrease(AGENT, m_plain);
    const uint32_t badIds[3] = {CHAR_ATTRIBS, 1, 1};
    struct Case {
        std::string log;
        // The calls are stored, not made, so that the snapshots below can be taken before the
        // first one runs.
        std::function<void()> call;
    };
    // CHAR_CLI_AGENT_LIMIT itself is refused, so a usable agent id is below it. AttribSetAll for
    // agent 31 gets the bad ids too, yet reports the missing state: that check comes before the
    // ids are looked at.
    const std::vector<Case> cases = {
        {"AttribModConfirm (agent 30, sequence 1): mod->sequence == sequence",
         [] { AttribModConfirm(AGENT, 1); }},
        {"AttribStateCreate (agent 30, avail 1, total 2): !attribState",
         [] { AttribStateCreate(AGENT, 1, 2); }},
        {"AttribStateCreate (agent 1048576, avail 1, total 2): agent past its limit",
         [] { AttribStateCreate(CHAR_CLI_AGENT_LIMIT, 1, 2); }},
        {"AttribSet (agent 30, attrib 51, base 1, value 1): attrib past the table",
         [] { AttribSet(AGENT, CHAR_ATTRIBS, 1, 1); }},
        {"AttribSetAll (agent 30, count 3): attrib 51 past the table",
         [&] { AttribSetAll(AGENT, 3, badIds); }},
        {"AttribSet (agent 31): attribState", [] { AttribSet(31, 1, 1, 1); }},
        {"AttribSetAll (agent 31): attribState", [&] { AttribSetAll(31, 3, badIds); }},
        {"AttribSetPointsAvail (agent 31): attribState", [] { AttribSetPointsAvail(31, 1); }},
        {"AttribSetPointsTotal (agent 31): attribState", [] { AttribSetPointsTotal(31, 1); }},
        {"AttribOnProfessionChange (agent 31): attribState", [] { AttribOnProfessionChange(31); }},
    };
    const CharAttribEntry before = Entry(m_plain);
    const uint32_t points = AttribGetPointsAvail(AGENT);
    const std::vector<uint32_t> listed = Listed();
    Take();
    m_log.Take();
    for (const Case& c : cases) {
        c.call();
        // Taking the log after each call ties exactly one line to each case and carries nothing
        // over to the next.
        EXPECT_EQ(m_log.Take(), "Error: " + c.log + "\n");
    }
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(EntryEq(Entry(m_plain), before));
    EXPECT_EQ(AttribGetPointsAvail(AGENT), points);
    EXPECT_EQ(State().mods.count, 2u);
    EXPECT_EQ(Listed(), listed);
    // The check callers make before querying an agent the server names.
    EXPECT_TRUE(CharCliAgentHasAttribs(AGENT));
    EXPECT_FALSE(CharCliAgentHasAttribs(31));
    // A confirmation of an agent without attributes, and a removal, pass silently.
    AttribModConfirm(31, 0);
    AttribRemoveAgent(31);
    // The removal works with two raises still pending and drops the whole record, which leaves the
    // array empty.
    AttribRemoveAgent(AGENT);
    EXPECT_EQ(m_log.Take(), "");
    EXPECT_FALSE(CharCliAgentHasAttribs(AGENT));
    EXPECT_TRUE(Ctx()->attribStates.Count() == 0);
}

} // namespace

// The skill sub-module: skill bars filled by the server's messages (adrenaline with its
// deferred display, recharge ends, the active hot key, pending uses, flags), the own
// character's skill lists, and every problem in the server's data logged and dropped.
// The commands and their client messages are in ChCliCmdTest.cpp.
#include "ChCliTestFixture.h"

#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Const/ConstEffect.h"
#include "Kv/Const/ConstSkill.h"

#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <limits>

namespace {

using char_test::Broadcast;
using char_test::Received;

// Every code listed here needs a case in SkillRecordProc; without one the frame would receive the
// message but take the default branch and record nothing.
constexpr uint32_t s_skillCodes[] = {
    UI_MSG_SKILL_COPY_ADDED,   UI_MSG_SKILL_ADRENALINE_GAIN, UI_MSG_SKILL_ADRENALINE,
    UI_MSG_SKILL_HOTKEY_FLAG,  UI_MSG_SKILL_PENDING,         UI_MSG_SKILL_ACTIVE,
    UI_MSG_SKILL_RECHARGE,     UI_MSG_SKILL_BAR,             UI_MSG_SKILL_AVAILABLE,
    UI_MSG_SKILL_COPY_REMOVED,
};

// The bits of the float, not its value as a number: 25.0f gives 0x41C80000.
uint32_t SkFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Payloads as 32-bit words (floats as their bits).
int SkillRecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The number of words to copy for the message. It must not exceed what the payload holds, or
    // the loop below would read past it.
    uint32_t words = 0;
    switch (hdr->msgId) {
    case UI_MSG_SKILL_ADRENALINE:
    case UI_MSG_SKILL_BAR:
        words = 1;
        break;
    case UI_MSG_SKILL_ADRENALINE_GAIN:
    case UI_MSG_SKILL_COPY_REMOVED:
        words = 2;
        break;
    case UI_MSG_SKILL_COPY_ADDED:
    case UI_MSG_SKILL_HOTKEY_FLAG:
        words = 3;
        break;
    case UI_MSG_SKILL_PENDING:
    case UI_MSG_SKILL_ACTIVE:
        words = 4;
        break;
    case UI_MSG_SKILL_RECHARGE:
        words = 5;
        break;
    // Leaves the count at 0, so the message is recorded without touching its payload.
    case UI_MSG_SKILL_AVAILABLE:
        break;
    default:
        return FrameDefProc(hdr, param, result);
    }
    Broadcast broadcast = {hdr->msgId, {}};
    for (uint32_t i = 0; i < words; ++i)
        broadcast.words.push_back(static_cast<const uint32_t*>(param)[i]);
    // Received() is shared with the fixture's other helpers, and Take() empties it.
    Received().push_back(broadcast);
    return FrameDefProc(hdr, param, result);
}

// The first skill ids whose adrenaline cost passes the test.
template <class F> uint32_t SkFind(F test, uint32_t after = 0) {
    // The search starts behind after, so skill 0 is never returned. The cost is the low half of
    // the adrenaline word.
    for (uint32_t skill = after + 1; skill < SKILLS; ++skill)
        if (test(ConstSkillGetData(skill)->adrenaline & 0xFFFF))
            return skill;
    // The failure is recorded and 1 is returned, so the caller goes on with an index inside the
    // table.
    ADD_FAILURE() << "no such skill";
    return 1;
}

// Gives the tests a costly and a free skill taken from the constant table, a quick way to make a
// bar, and the broadcasts as word lists. A test makes a bar, discards the broadcast that this
// caused with Take(), acts, and compares what came after.
class CharCliSkillTest : public CharCliTest {
protected:
    // The log lines expected in BadServerDataIsLoggedAndDropped spell this number out, so the two
    // must change together.
    static constexpr AgentId AGENT = 30;

    void SetUp() override {
        CharCliTest::SetUp();
        m_skillFrame = FrameCreate(0, 0, 0, SkillRecordProc, nullptr, nullptr);
        for (uint32_t id : s_skillCodes)
            FrameSubscribe(m_skillFrame, id);
        // A cost of at least 4 leaves room for a gain of one less than the cost that is still
        // above zero. Searching the table keeps the tests free of fixed skill ids.
        m_costly = SkFind([](uint32_t cost) { return cost >= 4; });
        m_cost = ConstSkillGetData(m_costly)->adrenaline & 0xFFFF;
        m_free = SkFind([](uint32_t cost) { return cost == 0; });
    }
    // A bar of the given skills with copies 0, made by a reset.
    static void Bar(AgentId agent, std::vector<uint32_t> skills) {
        // All copies are 0, so a skill listed twice gives two slots that skill and copy alone
        // cannot tell apart.
        const std::vector<uint32_t> copies(skills.size(), 0);
        SkillBarSet(agent, uint32_t(skills.size()), skills.data(), uint32_t(copies.size()),
                    copies.data(), 1);
    }
    // Returns a copy of the slot, so a test can keep it and compare after further calls. The agent
    // must have a bar, because the pointer is followed without a check.
    static CharSkillHotKey Slot(AgentId agent, uint32_t hotKey) {
        return *SkillHotKeyGetRecord(agent, hotKey);
    }
    // Hands over the broadcasts since the last call and empties the shared list, so each
    // comparison covers one stretch of the test.
    static std::vector<Broadcast> Take() {
        std::vector<Broadcast> out;
        out.swap(Received());
        return out;
    }

    FrameId m_skillFrame = 0;
    uint32_t m_costly = 0, m_cost = 0, m_free = 0;
};

// Compares the bytes of all fields at once. This holds as long as the structure has no padding,
// whose contents would be undefined.
bool SlotEq(const CharSkillHotKey& a, const CharSkillHotKey& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// A slot is recognised by its skill and copy together, which is how its state can follow it when
// the bar is rearranged.
TEST_F(CharCliSkillTest, WholeBarsAreMadeByAResetAndKeepMovedSlotsOtherwise) {
    const uint32_t skills[3] = {m_costly, m_free, m_costly};
    const uint32_t copies[3] = {0, 0, 1};
    // Without a record only a reset makes one.
    SkillBarSet(AGENT, 3, skills, 3, copies, 0);
    // The same call with the reset flag at 0 neither makes a record nor tells anyone.
    EXPECT_EQ(SkillHotKeyGetState(AGENT), nullptr);
    EXPECT_TRUE(Take().empty());
    SkillBarSet(AGENT, 3, skills, 3, copies, 1);
    ASSERT_NE(SkillHotKeyGetState(AGENT), nullptr);
    EXPECT_EQ(Take(), (std::vector<Broadcast>{{UI_MSG_SKILL_BAR, {AGENT}}}));
    uint32_t skill, copy;
    SkillHotKeyGetSkill(AGENT, 2, &skill, &copy);
    EXPECT_EQ(skill, m_costly);
    EXPECT_EQ(copy, 1u);
    // A recharging skill and the active hot key, then the bar rearranged without reset.
    SkillRechargeStart(AGENT, m_costly, 1, 10);
    // Copy 0 is in slot 0 and the copy 1 recharging above is in slot 2, so the two costly slots
    // now differ and can be told apart after the move.
    SkillAdrenalineSet(AGENT, m_costly, 0, 20);
    SkillActiveSet(AGENT, m_free, 0);
    SkillHotKeySetFlag(AGENT, 1, 1);
    // Both slots are saved before the bar changes; they are compared at their new places below.
    const CharSkillHotKey recharging = Slot(AGENT, 2), charged = Slot(AGENT, 0);
    // Copy 1 moves from slot 2 to slot 0, copy 0 from slot 0 to slot 1, and the free skill from
    // slot 1 to slot 2.
    const uint32_t moved[3] = {m_costly, m_costly, m_free};
    const uint32_t movedCopies[3] = {1, 0, 0};
    SkillBarSet(AGENT, 3, moved, 3, movedCopies, 0);
    EXPECT_TRUE(SlotEq(Slot(AGENT, 0), recharging));
    EXPECT_TRUE(SlotEq(Slot(AGENT, 1), charged));
    EXPECT_GT(SkillHotKeyGetRecharge(AGENT, 0), 9000u);
    // The active hot key and the flags belong to positions and do not follow a skill. They are
    // dropped although the skill that was active is still on the bar.
    EXPECT_EQ(SkillHotKeyGetState(AGENT)->activeHotKey, CHAR_SKILL_HOTKEY_NONE);
    EXPECT_EQ(SkillHotKeyGetState(AGENT)->slotFlags, 0u);
    // A reset starts every slot afresh; copies past their own count read 0; at most 8.
    const uint32_t nine[9] = {m_free, m_free, m_free, m_free, m_free, m_free, m_free, m_free, m_costly};
    const uint32_t oneCopy[1] = {5};
    SkillBarSet(AGENT, 9, nine, 1, oneCopy, 1);
    EXPECT_EQ(Slot(AGENT, 0).copy, 5u);
    EXPECT_EQ(Slot(AGENT, 1).copy, 0u);
    EXPECT_EQ(Slot(AGENT, 7).skill, m_free);
    // CHAR_SKILL_HOTKEYS, one past the last slot, is the answer for a skill that is not found. The
    // ninth skill was cut off.
    EXPECT_EQ(SkillHotKeyFind(AGENT, m_costly, 1), CHAR_SKILL_HOTKEYS);
    // The agent leaves.
    SkillBarRemoveAgent(AGENT);
    EXPECT_EQ(SkillHotKeyGetState(AGENT), nullptr);
    SkillHotKeyGetSkill(AGENT, 0, &skill, &copy);
    // An agent without a bar reads as skill 0 and copy 0, so the outputs are always written.
    EXPECT_EQ(skill + copy, 0u);
}

// The end of a recharge is kept as a time in milliseconds in which two values are reserved: 0 for
// a slot that is ready and 0xFFFFFFFF for one that never ends. A computed end that falls on either
// has to be moved.
TEST_F(CharCliSkillTest, RechargeEndsAvoidZeroAndTheEndlessMark) {
    Bar(AGENT, {m_costly, m_free, m_free});
    const uint32_t now = TimeGetMs();
    // Gives the slot something to drain, so that the start of the recharge broadcasts the
    // adrenaline before the recharge.
    SkillAdrenalineSet(AGENT, m_costly, 0, 10);
    Take();
    SkillRechargeStart(AGENT, m_costly, 0, 5);
    // Five seconds become 5000 milliseconds on top of the current time.
    EXPECT_EQ(Slot(AGENT, 0).rechargeEndMs, now + 5000);
    EXPECT_EQ(Slot(AGENT, 0).adrenaline + Slot(AGENT, 0).adrenalineShown, 0u);
    // The last two words of the recharge message are the time left and the full time, equal at the
    // start.
    EXPECT_EQ(Take(), (std::vector<Broadcast>{
                          {UI_MSG_SKILL_ADRENALINE, {AGENT}},
                          {UI_MSG_SKILL_RECHARGE, {AGENT, m_costly, 0, SkFloat(5), SkFloat(5)}}}));
    TimeAdvance(2000);
    EXPECT_EQ(SkillHotKeyGetRecharge(AGENT, 0), 3000u);
    TimeAdvance(3000);
    EXPECT_EQ(SkillHotKeyGetRecharge(AGENT, 0), 1u); // passed, not yet ended by the server
    SkillRechargeEnd(AGENT, m_costly, 0);
    // Only the server's end makes the slot ready. Until then it reads at least 1, as the line
    // before the end shows.
    EXPECT_EQ(SkillHotKeyGetRecharge(AGENT, 0), 0u);
    EXPECT_TRUE(Take().empty());
    // Zero seconds: ready; nothing drained, so only the recharge is told.
    SkillRechargeStart(AGENT, m_free, 0, 0);
    EXPECT_EQ(Slot(AGENT, 1).rechargeEndMs, 0u);
    EXPECT_EQ(Take().size(), 1u);
    // Without end: reads 0x7FFFFFFF, told as infinite.
    SkillRechargeDisable(AGENT, m_costly, 0);
    EXPECT_EQ(SkillHotKeyGetRecharge(AGENT, 0), 0x7FFFFFFFu);
    // Told as infinity in both time words, while the reader gives the largest signed number.
    const uint32_t inf = SkFloat(std::numeric_limits<float>::infinity());
    EXPECT_EQ(Take(), (std::vector<Broadcast>{{UI_MSG_SKILL_RECHARGE, {AGENT, m_costly, 0, inf, inf}}}));
    // A computed end of exactly 0xFFFFFFFF, and of 0, is stored as 1.
    TimeAdvance(0xFFFFFFFFu - 4000 - TimeGetMs());
    SkillRechargeStart(AGENT, m_costly, 0, 4);
    // The clock stands 4000 ms before 0xFFFFFFFF, so a recharge of 4 s would end exactly on the
    // endless mark.
    EXPECT_EQ(Slot(AGENT, 0).rechargeEndMs, 1u);
    TimeAdvance(1);
    SkillRechargeStart(AGENT, m_costly, 0, 4); // ends at 2^32, which wraps to 0
    EXPECT_EQ(Slot(AGENT, 0).rechargeEndMs, 1u);
    TimeAdvance(4002); // past the end that wrapped to 0
    // The clock has wrapped and stands at 2, just past the stored end of 1. The slot must read as
    // passed, not as a recharge of almost 2^32 ms.
    EXPECT_EQ(SkillHotKeyGetRecharge(AGENT, 0), 1u);
    // Places the clock 2500 ms before 0xFFFFFFFF, so that the 2.5 seconds left hit the endless
    // mark again, this time through SkillRechargeSet.
    TimeAdvance(0xFFFFFFFFu - 2500 - TimeGetMs());
    SkillRechargeSet(AGENT, m_free, 0, 9, 2.5f);
    EXPECT_EQ(Slot(AGENT, 1).rechargeEndMs, 1u);
    // The time left is rounded to the millisecond; 0 seconds left is ready.
    SkillRechargeSet(AGENT, m_free, 0, 9, 1.2346f);
    // 1.2346 seconds are 1234.6 ms, which round up to 1235; cutting off would give 1234.
    EXPECT_EQ(SkillHotKeyGetRecharge(AGENT, 1), 1235u);
    Take();
    SkillRechargeSet(AGENT, m_free, 0, 9, 0.0f);
    EXPECT_EQ(Slot(AGENT, 1).rechargeEndMs, 0u);
    // The call takes the full time before the time left, while the message carries them the other
    // way round: 0 left, then 9.
    EXPECT_EQ(Take(), (std::vector<Broadcast>{{UI_MSG_SKILL_RECHARGE, {AGENT, m_free, 0, SkFloat(0), SkFloat(9)}}}));
}

TEST_F(CharCliSkillTest, AdrenalineGainsAreCappedAndShownOncePerGainAfterTheQueuedRecords) {
    // Slots 0 and 2 hold the same skill and copy. The recharge goes to the first match, slot 0,
    // and leaves slot 2 free to gain.
    Bar(AGENT, {m_costly, m_free, m_costly, 0});
    SkillRechargeStart(AGENT, m_costly, 0, 10);
    Take();
    // Slot 2 gains (slot 0 recharges, slot 1 costs nothing); with no character record
    // queued each gain is shown at once, the capped second one telling again.
    SkillAdrenalineGain(AGENT, m_cost - 1);
    EXPECT_EQ(SkillHotKeyGetAdrenaline(AGENT, 2), m_cost - 1);
    SkillAdrenalineGain(AGENT, 5);
    // The first gain left the slot one short of its cost, so adding 5 would overshoot; it stops at
    // the cost.
    EXPECT_EQ(Slot(AGENT, 2).adrenaline, m_cost);
    EXPECT_EQ(Slot(AGENT, 0).adrenaline + Slot(AGENT, 1).adrenaline, 0u);
    EXPECT_EQ(SkillHotKeyGetAdrenaline(AGENT, 2), m_cost);
    // The second word is 25.0 for both gains although the calls passed m_cost - 1 and 5, so it
    // does not report the amount given.
    const Broadcast gain = {UI_MSG_SKILL_ADRENALINE_GAIN, {AGENT, SkFloat(25.0f)}};
    const Broadcast shown = {UI_MSG_SKILL_ADRENALINE, {AGENT}};
    EXPECT_EQ(Take(), (std::vector<Broadcast>{gain, shown, gain, shown}));
    // A shown update must also leave the queue, or it would be shown again.
    EXPECT_EQ(Ctx()->skillAdrenalineUpdateArray.Count(), 0u);
    // Every slot recharging or free: nothing told, nothing queued.
    Bar(31, {m_free});
    Take();
    SkillAdrenalineGain(31, 100);
    SkillAdrenalineGain(32, 100); // no bar
    EXPECT_TRUE(Take().empty());
    // Neither an agent whose skills cost nothing nor one without a bar may leave an entry in the
    // queue.
    EXPECT_EQ(Ctx()->skillAdrenalineUpdateArray.Count(), 0u);
}

TEST_F(CharCliSkillTest, SpendingTakesTwentyFiveFromTheOthersAndAllFromTheUsedSlot) {
    Bar(AGENT, {m_costly, m_costly, m_costly, m_free, 0});
    const uint32_t copies[3] = {0, 1, 2};
    const uint32_t skills[3] = {m_costly, m_costly, m_costly};
    // Replaces the bar above with three copies of one skill, so that the slots can be addressed
    // one by one.
    SkillBarSet(AGENT, 3, skills, 3, copies, 1);
    SkillAdrenalineSet(AGENT, m_costly, 0, 25);
    SkillAdrenalineSet(AGENT, m_costly, 1, 26);
    SkillAdrenalineSet(AGENT, m_costly, 2, 40);
    Take();
    // Slot 2 is the one used and goes from 40 to 0. The others lose 25: slot 0 goes from 25 to 0
    // and slot 1 from 26 to 1.
    SkillAdrenalineSpend(AGENT, m_costly, 2);
    EXPECT_EQ(Slot(AGENT, 0).adrenaline, 0u);
    EXPECT_EQ(Slot(AGENT, 1).adrenaline, 1u);
    // The displayed amount follows at once; spending does not wait for a deferred update as a gain
    // may.
    EXPECT_EQ(Slot(AGENT, 1).adrenalineShown, 1u);
    EXPECT_EQ(Slot(AGENT, 2).adrenaline, 0u);
    // One message covers the whole bar, however many slots changed.
    EXPECT_EQ(Take(), (std::vector<Broadcast>{{UI_MSG_SKILL_ADRENALINE, {AGENT}}}));
    SkillAdrenalineClear(AGENT);
    EXPECT_EQ(Slot(AGENT, 1).adrenaline, 0u);
    // A copy that is not on the bar changes nothing and tells nothing.
    Take();
    // Copies 0 to 2 are on the bar, so copy 7 matches no slot.
    SkillAdrenalineSet(AGENT, m_costly, 7, 30);
    EXPECT_TRUE(Take().empty());
}

TEST_F(CharCliSkillTest, ActiveHotKeyMessagesGoOffThenOn) {
    Bar(AGENT, {m_costly, m_free});
    Take();
    SkillActiveSet(AGENT, m_costly, 0);
    SkillActiveSet(AGENT, m_costly, 0); // already active: nothing
    // Changing from one skill to another sends two messages, off for the old one and then on for
    // the new one, so a listener never sees two active at a time.
    SkillActiveSet(AGENT, m_free, 0);
    EXPECT_TRUE(SkillHotKeyIsActive(AGENT, 1));
    SkillActiveClear(AGENT);
    // With no active hot key left there is nothing to switch off, so this second call is silent.
    SkillActiveClear(AGENT);
    EXPECT_EQ(Take(), (std::vector<Broadcast>{
                          {UI_MSG_SKILL_ACTIVE, {AGENT, m_costly, 0, 1}},
                          {UI_MSG_SKILL_ACTIVE, {AGENT, m_costly, 0, 0}},
                          {UI_MSG_SKILL_ACTIVE, {AGENT, m_free, 0, 1}},
                          {UI_MSG_SKILL_ACTIVE, {AGENT, m_free, 0, 0}}}));
    EXPECT_EQ(SkillHotKeyGetState(AGENT)->activeHotKey, CHAR_SKILL_HOTKEY_NONE);
}

// Uses of the same skill and copy are counted. A message goes out when the count leaves 0 and when
// it returns to 0, but not for the steps between.
TEST_F(CharCliSkillTest, PendingUsesAreCountedAndOnlyTheFirstAndLastAreTold) {
    // Makes agent 1 the controlled character, whose additions from the server are passed over.
    MakeOwn();
    Bar(1, {m_costly});
    Bar(AGENT, {m_costly, m_free});
    Take();
    SkillPendingAdd(AGENT, m_costly, 0);
    SkillPendingAdd(AGENT, m_costly, 0);
    SkillPendingAdd(AGENT, m_free, 0);
    SkillPendingAdd(1, m_costly, 0); // the controlled character adds its own when it sends
    EXPECT_TRUE(SkillHotKeyIsPending(AGENT, 0));
    EXPECT_FALSE(SkillHotKeyIsPending(1, 0));
    SkillPendingRemove(AGENT, m_costly, 0);
    EXPECT_TRUE(SkillHotKeyIsPending(AGENT, 0));
    SkillPendingRemove(AGENT, m_costly, 0);
    EXPECT_FALSE(SkillHotKeyIsPending(AGENT, 0));
    EXPECT_EQ(m_log.Take(), "");
    // The count is already at 0, so this removal is reported in the log and broadcasts nothing.
    SkillPendingRemove(AGENT, m_costly, 0);
    EXPECT_EQ(m_log.Take(), "Error: Pending skill " + std::to_string(m_costly) + " copy 0 not found\n");
    // Two additions and two removals of the costly skill yield one message each way. The free
    // skill was never removed, which is why slot 1 still reads as pending below.
    EXPECT_EQ(Take(), (std::vector<Broadcast>{{UI_MSG_SKILL_PENDING, {AGENT, m_costly, 0, 1}},
                                              {UI_MSG_SKILL_PENDING, {AGENT, m_free, 0, 1}},
                                              {UI_MSG_SKILL_PENDING, {AGENT, m_costly, 0, 0}}}));
    CharSkillHotKeyInfo info;
    SkillHotKeyGetInfo(AGENT, 1, &info);
    EXPECT_EQ(info.skill, m_free);
    EXPECT_TRUE(info.pending);
}

TEST_F(CharCliSkillTest, FlagsAreToldOnlyWhereTheyChange) {
    Bar(AGENT, {m_costly});
    Take();
    // Any value other than 0 sets the flag. The slot keeps one bit, but the message passes on the
    // 3 as given.
    SkillHotKeySetFlag(AGENT, 7, 3);
    EXPECT_TRUE(SkillHotKeyGetFlag(AGENT, 7));
    // 0x81 has bits 0 and 7. Slot 7 was flagged already, so slot 0 alone is told, and clearing it
    // afterwards leaves 0x80.
    SkillHotKeySetFlags(AGENT, 0x81);
    SkillHotKeySetFlag(AGENT, 0, 0);
    EXPECT_EQ(SkillHotKeyGetState(AGENT)->slotFlags, 0x80u);
    EXPECT_EQ(Take(), (std::vector<Broadcast>{{UI_MSG_SKILL_HOTKEY_FLAG, {AGENT, 7, 3}},
                                              {UI_MSG_SKILL_HOTKEY_FLAG, {AGENT, 0, 1}},
                                              {UI_MSG_SKILL_HOTKEY_FLAG, {AGENT, 0, 0}}}));
}

TEST_F(CharCliSkillTest, SkillListsCountCopiesAndAnExchangeRenumbersTheBar) {
    MakeOwn();
    // Bit n stands for skill n, 32 to a word: 0x6 holds skills 1 and 2, and bit 0 of the second
    // word is skill 32.
    const uint32_t words[2] = {0x6, 0x1};
    SkillListSetAvailable(2, words); // skills 1, 2 and 32
    SkillListAdd(m_costly, 3);
    SkillListSetCopies(2, 4);
    // The new number replaces the 4 and is not added to it.
    SkillListSetCopies(2, 1);
    // Setting 0 copies takes the skill off the list, so the enumeration below skips 32.
    SkillListSetCopies(32, 0);
    EXPECT_EQ(SkillListGetCopies(1), 1u);
    EXPECT_EQ(SkillListGetCopies(2), 1u);
    EXPECT_EQ(SkillListGetCopies(32), 0u);
    EXPECT_EQ(SkillListGetCopies(m_costly), 3u);
    std::vector<uint32_t> listed;
    uint32_t position = 0, skill, copies;
    // position is the cursor and must start at 0. The skills come in ascending order, and the call
    // that finds no more sets both outputs to 0.
    while (SkillListEnum(&position, &skill, &copies))
        listed.insert(listed.end(), {skill, copies});
    EXPECT_EQ(listed, (std::vector<uint32_t>{1, 1, 2, 1, m_costly, 3}));
    EXPECT_EQ(skill + copies, 0u);
    // Copies are numbered from 0, so the message for 3 copies names 2, the last one. The
    // SkillListSetCopies calls tell nothing.
    EXPECT_EQ(Take(), (std::vector<Broadcast>{{UI_MSG_SKILL_AVAILABLE, {}},
                                              {UI_MSG_SKILL_COPY_ADDED, {m_costly, 2, 0xFFFFFFFF}}}));
    // Copy 0 of three traded for another skill: two left, bar copies 1 and 2 become 0 and 1.
    const uint32_t bar[4] = {m_costly, m_costly, m_costly, 1};
    const uint32_t barCopies[4] = {0, 1, 2, 0};
    SkillBarSet(1, 4, bar, 4, barCopies, 1);
    // Gives the slot that will be traded away some adrenaline, to show that the new skill does not
    // inherit it.
    SkillAdrenalineSet(1, m_costly, 0, 9);
    Take();
    SkillListExchange(m_free, m_costly, 0);
    EXPECT_EQ(SkillListGetCopies(m_costly), 2u);
    EXPECT_EQ(SkillListGetCopies(m_free), 1u);
    // The traded slot starts afresh: everything is 0 but the skill.
    EXPECT_TRUE(SlotEq(Slot(1, 0), CharSkillHotKey{0, 0, 0, m_free, 0}));
    // The copies behind the one given away move down by one so that the numbers stay without a
    // gap. Slots of other skills are untouched.
    EXPECT_EQ(Slot(1, 1).copy, 0u);
    EXPECT_EQ(Slot(1, 2).copy, 1u);
    EXPECT_EQ(Slot(1, 3).skill, 1u);
    // The order is the new skill, the copy given away, then one message for the bar after all
    // slots are final.
    EXPECT_EQ(Take(), (std::vector<Broadcast>{{UI_MSG_SKILL_COPY_ADDED, {m_free, 0, 0xFFFFFFFF}},
                                              {UI_MSG_SKILL_COPY_REMOVED, {m_costly, 0}},
                                              {UI_MSG_SKILL_BAR, {1}}}));
    // Removing a skill tells each copy from the last down.
    SkillListRemove(m_costly);
    SkillListRemove(1);
    EXPECT_EQ(SkillListGetCopies(m_costly), 0u);
    // Going downward keeps the remaining copies numbered without a gap after each message.
    EXPECT_EQ(Take(), (std::vector<Broadcast>{{UI_MSG_SKILL_COPY_REMOVED, {m_costly, 1}},
                                              {UI_MSG_SKILL_COPY_REMOVED, {m_costly, 0}},
                                              {UI_MSG_SKILL_COPY_REMOVED, {1, 0}}}));
    // The other bit set is kept apart; the reset empties both.
    const uint32_t other[1] = {0x10};
    SkillListSetBits(1, other);
    EXPECT_TRUE(SkillBitsIsSet(4));
    // A skill far past the words that were given reads as not set.
    EXPECT_FALSE(SkillBitsIsSet(4000));
    CharCliReset();
    EXPECT_FALSE(SkillBitsIsSet(4));
    EXPECT_EQ(SkillListGetCopies(2), 0u);
}

TEST_F(CharCliSkillTest, TheClientsReadsForwardAndAgentZeroNeedsTheSyntheticBar) {
    // Agent 0 has a bar only while this flag is on; the last lines switch it off to show the
    // check.
    Ctx()->clientFlags = CHAR_CLIENT_FLAG_SYNTH;
    Bar(0, {m_costly, m_free});
    SkillHotKeySetFlag(0, 1, 1);
    SkillActiveSet(0, m_free, 0);
    uint32_t skill, copy;
    CharCliSkillGetHotKey(0, 1, &skill, &copy);
    EXPECT_EQ(skill, m_free);
    // The same pointer must come back: the client function forwards to the sub-module and does not
    // make a copy.
    EXPECT_EQ(CharCliSkillGetHotKeyState(0), SkillHotKeyGetState(0));
    EXPECT_TRUE(CharCliSkillIsFlagSet(0, 1));
    EXPECT_EQ(CharCliSkillFind(0, m_free, 0), 1u);
    EXPECT_TRUE(CharCliSkillIsCurrent(0, 1));
    // The costly skill has no adrenaline yet; the free one is ready.
    EXPECT_EQ(CharCliSkillCanUseHotKey(0, 0), CHAR_SKILL_USE_ADRENALINE);
    SkillAdrenalineSet(0, m_costly, 0, m_cost);
    // A result of 0 means the hot key can be used; anything else names the reason it cannot.
    EXPECT_EQ(CharCliSkillCanUseHotKey(0, 0), 0);
    EXPECT_EQ(CharCliSkillCanUseHotKey(0, 1), 0);
    // The bar has two skills, so slot 2 is empty.
    EXPECT_EQ(CharCliSkillCanUseHotKey(0, 2), CHAR_SKILL_HOTKEY_EMPTY);
    // One looks the slot up by skill and copy, the other by its index; both must reach the same
    // record.
    EXPECT_EQ(CharCliSkillGetHotKeyRecordEx(0, m_free, 0), CharCliSkillGetHotKeyRecord(0, 1));
    CharSkillHotKeyInfo info;
    CharCliSkillGetHotKeyInfo(0, 1, &info);
    EXPECT_TRUE(info.flag && info.active && !info.pending);
    SkillListAdd(m_costly, 2);
    uint32_t position = 0, copies;
    EXPECT_TRUE(CharCliSkillEnumBits(&position, &skill, &copies));
    EXPECT_EQ(skill, m_costly);
    EXPECT_EQ(CharCliSkillGetBitValue(m_costly), 2u);
    Ctx()->clientFlags = 0;
    // The statement runs in a child process, so its abort does not end the test run; the text must
    // appear in the child's error output.
    EXPECT_DEATH(CharCliSkillGetHotKey(0, 1, &skill, &copy), "CHAR_CLIENT_FLAG_SYNTH");
}

// Each problem of the server's data: one line at severity 2, nothing changed or told.
TEST_F(CharCliSkillTest, BadServerDataIsLoggedAndDropped) {
    // The steps up to the case list build a known state: adrenaline of 7 on the bar and two copies
    // on the skill list. The bad calls must leave it as it is.
    MakeOwn();
    Bar(AGENT, {m_costly});
    SkillAdrenalineSet(AGENT, m_costly, 0, 7);
    SkillListAdd(m_costly, 2);
    // One word over the limit for the refused calls; the last word is removed later to try the
    // largest list that is accepted.
    std::vector<uint32_t> words(CHAR_SKILL_BIT_WORDS + 1, 0xFFFFFFFF);
    const uint32_t pastTable[1] = {SKILLS};
    const uint32_t zero[1] = {0};
    // The expected line is stored without its "Error: " prefix and line break, which the loop
    // adds.
    struct Case {
        std::string log;
        std::function<void()> call;
    };
    const std::string s = std::to_string(m_costly);
    // Expected lines spell out 3434, the value of SKILLS and so the first id past the table. The
    // copy 0xFFFFFFFF appears as -1 because the exchange treats it as signed. Values are tried
    // just past their range, such as hot key 8 on a bar of 8 and 1025 copies.
    const std::vector<Case> cases = {
        {"SkillAdrenalineSet (agent 30, skill 0, copy 0, value 5): skill 0",
         [] { SkillAdrenalineSet(AGENT, 0, 0, 5); }},
        {"SkillAdrenalineSpend (agent 30, skill 0, copy 0): skill 0",
         [] { SkillAdrenalineSpend(AGENT, 0, 0); }},
        {"SkillListAdd (skill 5, copies 0): copies out of range", [] { SkillListAdd(5, 0); }},
        {"SkillListAdd (skill 5, copies 1025): copies out of range", [] { SkillListAdd(5, 1025); }},
        {"SkillListAdd (skill 0, copies 1): no such skill", [] { SkillListAdd(0, 1); }},
        {"SkillListSetCopies (skill 3434, copies 2): no such skill", [] { SkillListSetCopies(SKILLS, 2); }},
        {"SkillHotKeySet (agent 30, hotKey 8, skill 5, copy 0): hot key past the bar",
         [] { SkillHotKeySet(AGENT, 8, 5, 0); }},
        {"SkillHotKeySet (agent 30, hotKey 0, skill 3434, copy 0): no such skill",
         [] { SkillHotKeySet(AGENT, 0, SKILLS, 0); }},
        {"SkillHotKeySetFlag (agent 30, hotKey 8, flag 1): hot key past the bar",
         [] { SkillHotKeySetFlag(AGENT, 8, 1); }},
        {"SkillHotKeySetFlag (agent 30, hotKey 40, flag 1): hot key past the bar",
         [] { SkillHotKeySetFlag(AGENT, 40, 1); }},
        {"SkillBarSet (agent 30, count 1, reset 1): no such skill 3434",
         [&] { SkillBarSet(AGENT, 1, pastTable, 1, zero, 1); }},
        {"SkillListExchange (targetSkill " + s + ", sourceSkill " + s +
             ", sourceSkillCopy 0): targetSkill != sourceSkill",
         [this] { SkillListExchange(m_costly, m_costly, 0); }},
        {"SkillListExchange (targetSkill 5, sourceSkill " + s +
             ", sourceSkillCopy 2): (unsigned)sourceSkillCopy < copies",
         [this] { SkillListExchange(5, m_costly, 2); }},
        {"SkillListExchange (targetSkill 5, sourceSkill " + s +
             ", sourceSkillCopy -1): sourceSkillCopy >= 0",
         [this] { SkillListExchange(5, m_costly, 0xFFFFFFFF); }},
        {"SkillListExchange (targetSkill " + s + ", sourceSkill 5, sourceSkillCopy 0): "
             "!m_inventoryCountSortArray.Find(targetSkill)",
         [this] { SkillListExchange(m_costly, 5, 0); }},
        {"SkillActiveSet (agent 30, skill 5, copy 0): skill not on the bar",
         [] { SkillActiveSet(AGENT, 5, 0); }},
        {"SkillListSetAvailable (count 129): more than 128 words",
         [&] { SkillListSetAvailable(CHAR_SKILL_BIT_WORDS + 1, words.data()); }},
        {"SkillListSetBits (count 129): more than 128 words",
         [&] { SkillListSetBits(CHAR_SKILL_BIT_WORDS + 1, words.data()); }},
        {"SkillRechargeSet (agent 30, skill " + s + ", copy 0, full 3): bad time left 3000000000",
         [this] { SkillRechargeSet(AGENT, m_costly, 0, 3, 3.0e9f); }},
    };
    // A copy, because the pointer leads to the live state that the calls might change.
    const CharSkillHotKeyState before = *SkillHotKeyGetState(AGENT);
    // Drops the broadcasts and log lines of the preparation, so that the first case starts clean.
    Take();
    m_log.Take();
    for (const Case& c : cases) {
        c.call();
        // The whole log is compared, so a second line would fail as much as a missing one.
        EXPECT_EQ(m_log.Take(), "Error: " + c.log + "\n");
        EXPECT_TRUE(Take().empty()) << c.log;
    }
    EXPECT_EQ(std::memcmp(SkillHotKeyGetState(AGENT)->hotKey, before.hotKey, sizeof(before.hotKey)), 0);
    EXPECT_EQ(SkillHotKeyGetState(AGENT)->slotFlags, before.slotFlags);
    EXPECT_EQ(SkillListGetCopies(m_costly), 2u);
    EXPECT_EQ(SkillListGetCopies(5), 0u);
    // The largest list is taken; skill 0 in it is cleared and logged.
    words.pop_back();
    // 128 words of ones cover skills 0 to 4095. Bits past the skill table are kept, as the 4095
    // check shows; skill 0 alone is taken out, so the enumeration starts at 1.
    SkillListSetAvailable(CHAR_SKILL_BIT_WORDS, words.data());
    EXPECT_EQ(m_log.Take(), "Error: SkillListSetAvailable (count 128): skill 0 set, cleared\n");
    EXPECT_EQ(SkillListGetCopies(4095), 1u);
    uint32_t position = 0, skill, copies;
    ASSERT_TRUE(SkillListEnum(&position, &skill, &copies));
    EXPECT_EQ(skill, 1u);
}

} // namespace

namespace {

// The model file ids of a skill's effects (2077: none; model id 0: none).
std::vector<uint32_t> SkEffectModels(uint32_t skill) {
    std::vector<uint32_t> ids;
    // The comparison with CONST_EFFECTS has to come first, because that value marks an empty entry
    // and is not an index into the effect table.
    for (uint32_t effect : ConstSkillGetData(skill)->effects)
        if (effect != CONST_EFFECTS && ConstEffectGetData(effect)->modelFileId)
            ids.push_back(ConstEffectGetData(effect)->modelFileId);
    return ids;
}

// The first skill after `after` with effect models.
uint32_t SkWithModels(uint32_t after) {
    // Starts one past the skill given, so chained calls yield different skills in ascending order.
    for (uint32_t skill = after + 1; skill < SKILLS; ++skill)
        if (!SkEffectModels(skill).empty())
            return skill;
    ADD_FAILURE() << "no skill with effect models";
    return 1;
}

// Effect models are asked for when a hot key or the bar gets the skill on a game map,
// and for the skill an exchange brings, wherever the player is.
TEST_F(CharCliSkillTest, EffectModelsArePreloadedOnGameMapsAndOnExchange) {
    MakeOwn();
    const uint32_t first = SkWithModels(0), second = SkWithModels(first),
                   third = SkWithModels(second), traded = SkWithModels(third);
    // The files are provided before any bar is made, so a model that is not preloaded was not
    // asked for, rather than not found.
    for (uint32_t skill : {first, second, third, traded})
        for (uint32_t id : SkEffectModels(skill))
            PutModelFile(id);
    // Succeeds only if all models of the skill are there. The skills were chosen to have at least
    // one, so it cannot succeed on an empty list.
    auto preloaded = [](uint32_t skill) {
        for (uint32_t id : SkEffectModels(skill))
            if (!Preloaded(id))
                return false;
        return true;
    };
    // No game map has been set yet, so neither the bar nor the hot key may ask for models.
    Bar(1, {first});
    SkillHotKeySet(1, 1, second, 0);
#if defined(_WIN32)
    EXPECT_FALSE(preloaded(first));
    EXPECT_FALSE(preloaded(second));
#endif
    // The same two calls as before, now on a game map; the map is the only thing that changed.
    MissionCliTestSetMap(MISSION_MAP_GAME);
    Bar(1, {first});
    SkillHotKeySet(1, 1, second, 0);
    EXPECT_TRUE(preloaded(first));
    EXPECT_TRUE(preloaded(second));

    // On an outpost, setting a bar would not be enough, so the models of the traded skill must
    // come from the exchange itself.
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    SkillListAdd(third, 1);
    SkillListExchange(traded, third, 0);
    EXPECT_TRUE(preloaded(traded));
}

} // namespace

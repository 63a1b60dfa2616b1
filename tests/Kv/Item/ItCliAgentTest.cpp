/*
 * Tests how the item client ties item records to agents, timed owner assignments, market lists and
 * composite files. Server messages go in through Receive, and the results are read from the
 * records, the broadcasts, the log and a list of calls. That list is filled by a stub table
 * installed in place of the layer above, while agent notices are sent by hand through the function
 * the item class factory returns. Time moves only when a test advances the sync timer queue or
 * sets the context clock, so expiry can be checked to the millisecond.
 */
#include "ItCliTestFixture.h"

#include "Base/Rtl/Time.h"
#include "Engine/Agent/AgInt.h"

#include <gmock/gmock.h>

#include <bit>

using it_test::Broadcast;
using it_test::R;
using it_test::Record;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// One list for the whole process, filled by the stub table's lambdas, which capture nothing and so
// need a static place to write. SetUp clears it between tests.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

// Gives "name a b". Stubs with a single argument pass 0 for b, so a removal of agent 40 reads
// "remove 40 0".
std::string Call(const char* name, uint32_t a, uint32_t b) {
    return std::string(name) + " " + std::to_string(a) + " " + std::to_string(b);
}

// Filled by position, so the order must follow the struct; the first two entries stay null. The
// files stub answers id + 1 and id + 2, so file 300 yields 301 and 302. The effect stub takes the
// value before the agent, unlike its neighbours.
const ItemCliUpperCalls s_itAgentTestCalls = {
    nullptr,
    nullptr,
    [](uint32_t fileId, TArray<uint32_t>* files) {
        Calls().push_back(Call("files", fileId, 0));
        files->Add(fileId + 1);
        files->Add(fileId + 2);
    },
    [](uint32_t agent, uint32_t item) { Calls().push_back(Call("create", agent, item)); },
    [](uint32_t agent, uint32_t owner) { Calls().push_back(Call("owner", agent, owner)); },
    [](uint32_t agent) { Calls().push_back(Call("remove", agent, 0)); },
    [](uint32_t agent, uint32_t to) { Calls().push_back(Call("hand", agent, to)); },
    [](uint32_t value, uint32_t agent) { Calls().push_back(Call("effect", value, agent)); },
};

class ItCliAgentTest : public ItCliTest {
protected:
    void SetUp() override {
        ItCliTest::SetUp();
        Calls().clear();
        ItemCliInstallUpperCalls(&s_itAgentTestCalls);
    }
    // The base class goes first, while the stub table is still installed, so calls made as the
    // module shuts down still reach it. The table is then removed so that it does not stay behind
    // for other tests.
    void TearDown() override {
        ItCliTest::TearDown();
        ItemCliInstallUpperCalls(nullptr);
    }
    // Swapping empties the list, so each check covers just the calls made since the one before.
    static std::vector<std::string> TakeCalls() {
        std::vector<std::string> out;
        out.swap(Calls());
        return out;
    }
    // 0x134 carries the time as the raw bits of a float, hence the bit_cast rather than a
    // conversion to an integer.
    bool Assign(uint32_t item, uint32_t owner, float seconds) {
        return Receive(Record(0x134).Words({item, owner, std::bit_cast<uint32_t>(seconds)}));
    }
    static void Advance(uint32_t ms) { AgentContextGet()->world[WORLD_SYNC].timerQueue.Advance(ms); }
    // The item agent the agent layer would make for the server.
    static void* CreateAgent(uint32_t agent, uint32_t item, uint32_t serverData = 0) {
        // The factory fills in the notify function and the agent's data. Both are needed for the
        // create notice that follows, and the caller keeps the data to send the destroy notice
        // later.
        AgentNotifyFunc notify = nullptr;
        void* data = nullptr;
        float radius[3] = {};
        uint32_t mask[3] = {};
        AgentContextGet()->def[KV_AGENTDEF_ITEM].classFactoryFunc(agent, item, serverData, &notify,
                                                                  &data, radius, mask);
        s_notify = notify;
        Notify(NOTIFY_CREATE, agent, data);
        return data;
    }
    // Goes through the function stored by the last CreateAgent, so at least one agent must have
    // been created before.
    static void Notify(uint32_t code, uint32_t agent, void* data) {
        AgentNotify n = {};
        n.code = code;
        n.targetAgent = agent;
        n.targetDef = KV_AGENTDEF_ITEM;
        n.targetData = data;
        s_notify(n);
    }
    static bool Assigned(uint32_t item) { return Item(item)->IsAssigned(); }

    static inline AgentNotifyFunc s_notify = nullptr;
};

TEST_F(ItCliAgentTest, AssignmentsExpireOnTheSyncClockAndShowOnTheItemView) {
    ASSERT_TRUE(Receive(Full(0x160, 1, 2, {}, ITEM_FLAG_NO_SPARKLE)));
    void* agent = CreateAgent(40, 1);
    EXPECT_THAT(TakeCalls(), ElementsAre("create 40 1")); // unassigned: no owner
    EXPECT_EQ(Item(1)->agentId, 40u);

    ASSERT_TRUE(Assign(1, 9, 2.5f));
    // 2.5 s is 2500 ms: still assigned after 2499, ended by the next one.
    Advance(2499);
    EXPECT_TRUE(Assigned(1));
    Advance(1);
    EXPECT_FALSE(Assigned(1));
    // The list spans both the assignment and its end, yet holds one call: the end reports owner 0
    // to the view.
    EXPECT_THAT(TakeCalls(), ElementsAre("owner 40 0"));
    EXPECT_EQ(IItCliGet()->assignments.Count(), 0u);

    // Again while assigned: the first ends, the new time counts from now.
    ASSERT_TRUE(Assign(1, 9, 1.0f));
    // Half of the first second has passed when the second assignment arrives. It must last its own
    // full 1000 ms, so it is still there after 999 and gone one later.
    Advance(500);
    ASSERT_TRUE(Assign(1, 5, 1.0f));
    EXPECT_THAT(TakeCalls(), ElementsAre("owner 40 0"));
    Advance(999);
    EXPECT_TRUE(Assigned(1));
    Advance(1);
    EXPECT_FALSE(Assigned(1));

    // 0 ms ends at once.
    ASSERT_TRUE(Assign(1, 5, 0.0004f));
    EXPECT_FALSE(Assigned(1));
    EXPECT_EQ(IItCliGet()->assignments.Count(), 0u);
    // Throws away the calls from the endings above, so that the next check starts empty.
    TakeCalls();

    // A view made for an assigned item shows the owner at once.
    ASSERT_TRUE(Assign(1, 7, 10.0f));
    // The destroy notice clears the record's agent id but leaves the assignment running, which is
    // why agent 41 is told owner 7 as soon as it is made.
    Notify(NOTIFY_DESTROY, 40, agent);
    EXPECT_EQ(Item(1)->agentId, 0u);
    agent = CreateAgent(41, 1);
    EXPECT_THAT(TakeCalls(), ElementsAre("remove 40 0", "create 41 1", "owner 41 7"));

    // 0x158: released, sparkle flag cleared, the view handed on.
    ASSERT_TRUE(Receive(Record(0x158).Words({1, 42})));
    EXPECT_FALSE(Assigned(1));
    EXPECT_EQ(Item(1)->data.flags & ITEM_FLAG_NO_SPARKLE, 0u);
    EXPECT_THAT(TakeCalls(), ElementsAre("owner 41 0", "hand 41 42"));

    // A record deleted while assigned ends the assignment; its agent is told nothing more.
    ASSERT_TRUE(Assign(1, 7, 10.0f));
    ASSERT_TRUE(Receive(Record(0x15c).Words({0, 1})));
    EXPECT_EQ(IItCliGet()->assignments.Count(), 0u);
    Notify(NOTIFY_DESTROY, 41, agent);
    // The record is gone by the time the agent is destroyed, so the lookup fails and is logged.
    // The remove call for agent 41 is still made, as the list below shows.
    EXPECT_THAT(m_log.Take(), HasSubstr("ItemCliAgentDestroy (agent 41, item 1): item"));

    ASSERT_TRUE(Receive(Record(0x167).Words({3, 40})));
    EXPECT_THAT(TakeCalls(), ElementsAre("owner 41 0", "remove 41 0", "effect 3 40"));
}

TEST_F(ItCliAgentTest, BadAssignmentsAndAgentsAreLogged) {
    // Item 2 gets general data only and item 1 gets a full record. That lack of detail is what the
    // first case runs into.
    ASSERT_TRUE(Receive(General(0x15d, 2, 100, 2)));
    ASSERT_TRUE(Receive(Full(0x160, 1, 2, {})));
    const struct {
        // The first two cases fail on the item: one without full detail, one without a record. The
        // rest fail on the time: negative, 4194304 ms (2 to the 22nd), and a NaN, which ordinary
        // comparisons would let slip through if the range test were written the wrong way round.
        uint32_t item;
        float seconds;
        const char* problem;
    } cases[] = {
        {2, 1.0f, "ItemCliAssign (item 2): item->IsDetailHigh()"},
        {3, 1.0f, "ItemCliAssign (item 3): item"},
        {1, -1.0f, "out of range"},
        {1, 4194.304f, "out of range"},
        {1, std::bit_cast<float>(0x7fc00000u), "out of range"},
    };
    for (const auto& c : cases) {
        // Receive still returns true: a bad assignment is logged and dropped, not treated as a
        // broken message.
        ASSERT_TRUE(Assign(c.item, 1, c.seconds));
        EXPECT_THAT(m_log.Take(), HasSubstr(c.problem)) << c.item << " " << c.seconds;
    }
    EXPECT_FALSE(Assigned(1));
    ASSERT_TRUE(Assign(1, 1, 4194.3027f)); // within the timer's last millisecond
    EXPECT_TRUE(Assigned(1));
    EXPECT_EQ(m_log.Take(), "");

    // Server data other than 0 is logged for an item agent, but the factory still returns, so the
    // agent is destroyed like a normal one.
    void* data = CreateAgent(50, 1, 3);
    EXPECT_THAT(m_log.Take(), HasSubstr("ItemCliAgentCreate (agent 50, item 1): !serverData"));
    Notify(NOTIFY_DESTROY, 50, data);
    void* stray = CreateAgent(51, 9);
    EXPECT_THAT(m_log.Take(), HasSubstr("ItemCliAgentCreate (agent 51, item 9): item"));
    Notify(NOTIFY_DESTROY, 51, stray);
}

TEST_F(ItCliAgentTest, MarketListsTakeThePendingQuotesWhole) {
    using Quotes = std::vector<std::vector<uint32_t>>;
    // Leaves out the time, which is checked separately. The list must exist, since its pointer is
    // followed unchecked.
    auto quotes = [](uint32_t list) {
        Quotes out;
        for (const ItemCliQuote& q : IItCliGet()->marketLists[list]->quotes)
            out.push_back({q.itemId, q.a, q.b});
        return out;
    };
    // The game context's clock: a quote's time is now less its age.
    TimeUseContextClock();
    const uint64_t now = TimeSecondsToFileTime(1000000);
    TimeSetRealTime(uint32_t(now), uint32_t(now >> 32), 0);
    // The words are item, a, b and age. Quotes 1 and 2 are for item 1 with age 5; quote 3 is for
    // item 2 with age 1000001, one second more than the clock holds.
    for (uint32_t a : {1u, 2u, 3u})
        ASSERT_TRUE(Receive(Record(0x156).Words({a == 3 ? 2u : 1u, a, 20, a == 3 ? 1000001u : 5u})));
    ASSERT_TRUE(Receive(Record(0x157).Words({3, 9})));
    EXPECT_EQ(quotes(3), (Quotes{{1, 1, 20}, {1, 2, 20}, {2, 3, 20}}));
    EXPECT_EQ(IItCliGet()->marketLists[3]->quotes[0].time, 1000000u - 5);
    EXPECT_EQ(IItCliGet()->marketLists[3]->quotes[2].time, 0xffffffffu); // an age past now wraps (unsigned)
    EXPECT_EQ(IItCliGet()->marketLists[3]->value, 9u);
    EXPECT_EQ(IItCliGet()->marketPending.Count(), 0u);
    EXPECT_EQ(IItCliGet()->marketLists[0], nullptr);

    // Re-creating item 1 drops its first quote (the last takes its place).
    ASSERT_TRUE(Receive(General(0x15d, 1, 100, 2)));
    R().broadcasts.clear();
    ASSERT_TRUE(Receive(General(0x15e, 1, 100, 2)));
    // Removing index 0 moves {2, 3, 20} into its place. The other quote of item 1 stays, since one
    // quote is dropped and not all that match.
    EXPECT_EQ(quotes(3), (Quotes{{2, 3, 20}, {1, 2, 20}}));
    EXPECT_THAT(R().broadcasts, ElementsAre(Broadcast{UI_MSG_ITEM_MARKET, {3}}));

    // A commit without quotes empties the list and still broadcasts; list 6 is dropped.
    ASSERT_TRUE(Receive(Record(0x156).Words({4, 0, 0, 0})));
    ASSERT_TRUE(Receive(Record(0x157).Words({6, 1})));
    EXPECT_THAT(m_log.Take(), HasSubstr("ItemCliMarketCommit (list 6): list < 6"));
    // No quote arrives between these two commits, so the second has nothing pending: it leaves the
    // list empty and its value 2 replaces 1.
    ASSERT_TRUE(Receive(Record(0x157).Words({5, 1})));
    ASSERT_TRUE(Receive(Record(0x157).Words({5, 2})));
    EXPECT_TRUE(quotes(5).empty());
    EXPECT_EQ(IItCliGet()->marketLists[5]->value, 2u);
    R().broadcasts.clear();
    ItemCliReset();
    // The reset announces the lists that exist, in index order; list 6 was refused, so it does not
    // appear.
    EXPECT_THAT(R().broadcasts, ElementsAre(Broadcast{UI_MSG_ITEM_MARKET, {3}},
                                            Broadcast{UI_MSG_ITEM_MARKET, {5}}));
    EXPECT_EQ(IItCliGet()->marketLists[3], nullptr);
}

TEST_F(ItCliAgentTest, ACompositeItemPlacedFetchesItsManifestFiles) {
    ASSERT_TRUE(Receive(Record(0x143).Words({7, 0})));
    ASSERT_TRUE(Receive(Record(0x13e).Words({7, 1, 0, 51, 2, 0})));
    ASSERT_TRUE(Receive(General(0x15d, 1, 0x80000000 | 300, 2, ITEM_FLAG_COMPOSITE)));
    ASSERT_TRUE(Receive(General(0x15d, 2, 0x80000000 | 400, 2)));
    // Creating the items may have queued tasks of its own; after this only what the placements
    // cause is counted.
    it_test::D().tasks.clear();
    ASSERT_TRUE(Receive(Record(0x13d).Words({7, 1, 51, 0})));
    ASSERT_TRUE(Receive(Record(0x13d).Words({7, 2, 51, 1})));
    // The high bit of the file number is taken off before the call: 0x80000000 | 300 arrives as
    // 300. Item 2 has the bit too but not the composite flag, so it asks for nothing.
    EXPECT_THAT(TakeCalls(), ElementsAre("files 300 0"));
    // Both manifest files go into a single task, not one task each.
    ASSERT_EQ(it_test::D().tasks.size(), 1u);
    EXPECT_EQ(it_test::D().tasks[0], (std::vector<uint32_t>{301, 302}));
}

} // namespace

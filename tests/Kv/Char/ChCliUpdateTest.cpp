// The character client's updates from the server: equipment with the view slots and
// costume auras, agent events and value events on the pools and the views, chat lines,
// player groups, the skill exchange's notice, and bad server data logged and dropped.
#include "ChCliTestFixture.h"

#include "Base/Rtl/File.h"
#include "Kv/Char/CharData.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndInt.h"
#include "Kv/Char/Cli/ChCliRecv.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Const/ConstCostume.h"
#include "Kv/Const/ConstEffect.h"
#include "Kv/Friend/FriendApi.h"
#include "Kv/Item/Cli/ItCliApi.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace {

using char_test::U16;

// What a test's decoder makes of each broadcast it subscribed to.
struct UpdHeard {
    uint32_t id;
    std::vector<uint32_t> words;
    std::u16string text;
    bool operator==(const UpdHeard& other) const {
        return id == other.id && words == other.words && text == other.text;
    }
};
std::vector<UpdHeard> s_updHeard;
std::map<uint32_t, std::function<UpdHeard(const void*)>> s_updDecoders;

int UpdRecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto it = s_updDecoders.find(hdr->msgId);
    if (it != s_updDecoders.end()) {
        UpdHeard heard = it->second(param);
        heard.id = hdr->msgId;
        s_updHeard.push_back(heard);
    }
    return FrameDefProc(hdr, param, result);
}

std::vector<uint32_t> UpdWords(const void* param, uint32_t count) {
    const uint32_t* words = static_cast<const uint32_t*>(param);
    return std::vector<uint32_t>(words, words + count);
}

std::vector<CharCliViewCall> s_updViews;
void UpdRecordView(const CharCliViewCall& call) {
    s_updViews.push_back(call);
}
std::vector<uint32_t> UpdArgs(const CharCliViewCall& call) {
    return std::vector<uint32_t>(call.arg, call.arg + call.count);
}
// The view calls of one operation, as {op, args...}.
std::vector<std::vector<uint32_t>> UpdViews(uint32_t op) {
    std::vector<std::vector<uint32_t>> out;
    for (const CharCliViewCall& call : s_updViews)
        if (call.op == op)
            out.push_back(UpdArgs(call));
    return out;
}

uint32_t UpdBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

class CharCliUpdateTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        s_updHeard.clear();
        s_updDecoders.clear();
        s_updViews.clear();
        CharCliSetViewProc(UpdRecordView);
        ItemCliTestReset();
        FriendTestReset();
        m_updFrame = FrameCreate(0, 0, 0, UpdRecordProc, nullptr, nullptr);
    }
    void TearDown() override {
        CharCliSetViewProc(nullptr);
        ItemCliTestReset();
        FriendTestReset();
        CharCliTest::TearDown();
    }
    void Listen(uint32_t id, std::function<UpdHeard(const void*)> decoder) {
        s_updDecoders[id] = std::move(decoder);
        FrameSubscribe(m_updFrame, id);
    }
    void ListenWords(uint32_t id, uint32_t count) {
        Listen(id, [count](const void* p) { return UpdHeard{0, p ? UpdWords(p, count) : std::vector<uint32_t>{}, {}}; });
    }
    static float Pool(AgentId agent, uint32_t index) {
        return Ctx()->agentPools[agent].pool[index].Peek(TimeGetMs());
    }

    FrameId m_updFrame = 0;
};

// A costume item of the profession index and the set found by its key, with its aura.
struct UpdCostume {
    uint32_t set;
    uint32_t key;
    uint32_t aura;
};
UpdCostume UpdFindBody(uint32_t profession, bool wantAura) {
    for (uint32_t set = 1; set <= 23; ++set) {
        const uint32_t key = ConstCostumeBodyGetValue(set, 3, profession);
        if (key && ConstCostumeBodyFind(key, profession) == set &&
            (ConstCostumeBodyGetAura(set) != CHAR_AURA_NONE) == wantAura)
            return {set, key, ConstCostumeBodyGetAura(set)};
    }
    return {0, 0, 0};
}

TEST_F(CharCliUpdateTest, EquipmentMapsSlotsToViewSlotsAndSwitchesCostumeAuras) {
    MakeChar(5, CHAR_CLASS_MONSTER_BASE + 1, 0x200);
    ProfessionSet(5, 2, 0, 0); // profession index 1
    const UpdCostume aura = UpdFindBody(1, true);
    const UpdCostume plain = UpdFindBody(1, false);
    ASSERT_TRUE(aura.set && plain.set);
    for (uint32_t item = 1; item <= 9; ++item)
        ItemCliTestAdd(item, 10, 1);
    for (auto [item, key] : {std::pair{20u, aura.key}, std::pair{21u, plain.key}}) {
        ItemCliTestAdd(item, 30, 1);
        ItemCliTestSetData(item, {key, 30, 0, 0, 0, 0});
    }

    const uint32_t auraModel = ConstAuraGetData(aura.aura)->modelFileId;
    ASSERT_NE(auraModel, 0u);
    PutModelFile(auraModel);
    const uint32_t items[CHAR_EQUIP_SLOTS] = {1, 2, 3, 4, 5, 6, 7, 20, 9};
    CharCliAgentSetEquipAll(5, items);
    EXPECT_TRUE(Preloaded(auraModel)); // the aura's model is asked for as it goes on
    const std::vector<std::vector<uint32_t>> expect = {{0, 1}, {1, 2}, {2, 3}, {5, 4}, {3, 5},
                                                       {6, 6}, {4, 7}, {7, 20}, {8, 9}};
    EXPECT_EQ(UpdViews(CHAR_VIEW_EQUIP), expect);
    EXPECT_EQ(UpdViews(CHAR_VIEW_AURA_ON),
              (std::vector<std::vector<uint32_t>>{{aura.aura, ConstAuraGetData(aura.aura)->modelFileId}}));
    for (uint32_t slot = 0; slot < CHAR_EQUIP_SLOTS; ++slot)
        EXPECT_EQ(Char(5)->equipment[slot], items[slot]);

    // Replacing the body: the old aura goes; a set without aura (44) shows none.
    s_updViews.clear();
    CharCliAgentSetEquipSlot(5, 7, 21);
    EXPECT_EQ(UpdViews(CHAR_VIEW_AURA_OFF), (std::vector<std::vector<uint32_t>>{{aura.aura}}));
    EXPECT_TRUE(UpdViews(CHAR_VIEW_AURA_ON).empty());
    s_updViews.clear();
    CharCliAgentSetEquipSlot(5, 7, 0);
    EXPECT_TRUE(UpdViews(CHAR_VIEW_AURA_OFF).empty());
    EXPECT_EQ(UpdViews(CHAR_VIEW_EQUIP), (std::vector<std::vector<uint32_t>>{{7, 0}}));
    CharCliAgentSetEquipPair(5, 0, 0);
    EXPECT_EQ(Char(5)->equipment[0], 0u);
    EXPECT_EQ(Char(5)->equipment[1], 0u);
}

TEST_F(CharCliUpdateTest, SlotZeroAnnouncesBundlesOfTypeSixOnly) {
    MakeChar(5, CHAR_CLASS_MONSTER_BASE + 1, 0x200);
    ItemCliTestAdd(60, 6, 1);
    ItemCliTestAdd(61, 6, 1);
    ItemCliTestAdd(70, 10, 1);
    ListenWords(UI_MSG_EQUIP_BUNDLE, 2);
    ListenWords(UI_MSG_EQUIP_BUNDLE_GONE, 1);
    CharCliAgentSetEquipSlot(5, 0, 60);
    CharCliAgentSetEquipSlot(5, 0, 60); // no change
    CharCliAgentSetEquipSlot(5, 0, 61); // bundle to bundle
    CharCliAgentSetEquipSlot(5, 1, 70); // another slot
    CharCliAgentSetEquipSlot(5, 0, 70);
    CharCliAgentSetEquipSlot(5, 0, 0);
    const std::vector<UpdHeard> expect = {{UI_MSG_EQUIP_BUNDLE, {5, 60}, {}},
                                       {UI_MSG_EQUIP_BUNDLE, {5, 61}, {}},
                                       {UI_MSG_EQUIP_BUNDLE_GONE, {5}, {}}};
    EXPECT_EQ(s_updHeard, expect);
}

TEST_F(CharCliUpdateTest, AgentEventsSetPoolsAndPickTheCompositeArguments) {
    MakeChar(5, CHAR_CLASS_MONSTER_BASE + 1, 0x200);
    CharCliAgentEvent(41, 5, 0, 400);
    CharCliAgentEvent(42, 5, 0, 250);
    EXPECT_FLOAT_EQ(Ctx()->agentPools[5].pool[0].GetRange(), 400);
    EXPECT_FLOAT_EQ(Ctx()->agentPools[5].pool[1].GetRange(), 400);
    EXPECT_FLOAT_EQ(Ctx()->agentPools[5].pool[2].GetRange(), 250);
    CharCliAgentEvent(32, 5, 0, 0);
    EXPECT_FLOAT_EQ(Pool(5, 2), 1);
    EXPECT_FLOAT_EQ(Ctx()->agentPools[5].pool[2].GetRate(), 0);

    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> pending; // type, value
        uint32_t op;
        std::vector<uint32_t> args;
    };
    const Case cases[] = {
        {{{26, 4}, {27, 5}, {25, 3}}, CHAR_VIEW_COMPOSITE_D, {9, 4}},
        {{{27, 5}, {25, 3}}, CHAR_VIEW_COMPOSITE_E, {9, 5}},
        {{{25, 3}, {23, 1}}, CHAR_VIEW_COMPOSITE_C, {9, 3}},
        {{{23, 1}, {24, 2}}, CHAR_VIEW_COMPOSITE_BA, {9, 2, 1}},
        {{}, CHAR_VIEW_COMPOSITE_BA, {9, 0, 0}}, // all cleared by the one before
    };
    for (const Case& c : cases) {
        s_updViews.clear();
        for (auto [type, value] : c.pending)
            CharCliAgentEvent(type, 5, 0, value);
        CharCliAgentEvent(22, 5, 0, 9);
        ASSERT_EQ(s_updViews.size(), 1u);
        EXPECT_EQ(s_updViews[0].op, c.op);
        EXPECT_EQ(UpdArgs(s_updViews[0]), c.args);
    }
    s_updViews.clear();
    CharCliAgentEvent(23, 5, 0, 1);
    CharCliAgentEvent(24, 5, 0, 2);
    CharCliAgentEvent(28, 5, 0, 9);
    CharCliAgentEvent(22, 5, 0, 9);
    EXPECT_EQ(UpdViews(CHAR_VIEW_COMPOSITE_BA),
              (std::vector<std::vector<uint32_t>>{{9, 2, 1 | 0x10}, {9, 0, 0}}));

    // Types 6 and 7 share an operation told which; 21 is its own source.
    s_updViews.clear();
    CharCliAgentEvent(6, 5, 3, 11);
    CharCliAgentEvent(7, 5, 3, 12);
    CharCliAgentEvent(21, 5, 3, 13);
    CharCliAgentEvent(57, 5, 3, 14);
    EXPECT_EQ(UpdViews(CHAR_VIEW_EVENT), (std::vector<std::vector<uint32_t>>{
                                          {6, 3, 11, 1}, {6, 3, 12, 0}, {21, 5, 13, 0}, {45, 3, 14, 0}}));
    // Synthesised clients stop before the views.
    s_updViews.clear();
    Ctx()->clientFlags = CHAR_CLIENT_FLAG_SYNTH;
    CharCliAgentEvent(6, 5, 3, 11);
    CharCliAgentEvent(10, 5, 0, 77);
    EXPECT_TRUE(s_updViews.empty());
    EXPECT_EQ(Ctx()->pendingValueSource, 77u);
}

TEST_F(CharCliUpdateTest, ValueEventsAddScaledAndClampTheirPools) {
    // Agent 9 is no character: its pools still follow.
    CharCliAgentEvent(41, 9, 0, 100);
    CharCliAgentEvent(42, 9, 0, 200);
    CharCliAgentValueEvent(34, 9, 0, 50);
    CharCliAgentValueEvent(16, 9, 0, 0.25f);
    EXPECT_FLOAT_EQ(Pool(9, 2), 100); // 50 + 0.25 * 200
    CharCliAgentValueEvent(55, 9, 0, 2.0f);
    EXPECT_FLOAT_EQ(Pool(9, 2), 200); // clamped at the maximum
    CharCliAgentValueEvent(16, 9, 0, -5.0f);
    EXPECT_FLOAT_EQ(Pool(9, 2), 0); // and at 0

    CharCliAgentValueEvent(33, 9, 0, 80);
    Ctx()->agentPools[9].pool[1].SetValue(TimeGetMs(), 30);
    CharCliAgentValueEvent(52, 9, 0, 0.1f);
    EXPECT_FLOAT_EQ(Pool(9, 0), 40); // min(80, 30) + 0.1 * 100
    Ctx()->agentPools[9].pool[1].SetValue(TimeGetMs(), 100);
    CharCliAgentValueEvent(62, 9, 0, 0.9f);
    EXPECT_FLOAT_EQ(Pool(9, 0), 100); // min(40, 100) + 90, clamped
    CharCliAgentValueEvent(43, 9, 0, 0.5f);
    EXPECT_FLOAT_EQ(Ctx()->agentPools[9].pool[0].GetRate(), 50);

    // The views hear the value with the pending source, which is then spent.
    s_updViews.clear();
    CharCliAgentEvent(10, 9, 0, 4);
    CharCliAgentValueEvent(17, 9, 3, 0.5f);
    CharCliAgentValueEvent(18, 9, 3, 0.5f);
    EXPECT_EQ(UpdViews(CHAR_VIEW_VALUE), (std::vector<std::vector<uint32_t>>{{17, 3, UpdBits(0.5f), 4},
                                                                       {18, 3, UpdBits(0.5f), 0}}));
}

TEST_F(CharCliUpdateTest, ChatLinesJoinTheirPiecesAndEndInTheSendersSexText) {
    Listen(UI_MSG_CHAT_PLAYER, [](const void* p) {
        auto msg = static_cast<const CharCliChatPlayerMsg*>(p);
        return UpdHeard{0, {msg->channel}, U16(msg->text)};
    });
    MakeOwn();
    CharCliPlayerAdd(OWN_PLAYER, 1, CharDataAppearanceEncode(6, 1), 0, 0, 0, u"Own");
    CharCliPlayerAdd(8, 0, 0, 0, 0, 0, u"Other");
    const TextParam params[] = {TextParamNumber(13, 8), TEXT_PARAM_END};
    const std::u16string coded = TextEncodeIdParams(500, params);
    const std::u16string filtered = TextFilterCoded(coded.c_str(), 13, 15, CharCliPlayerGetName);
    ASSERT_NE(filtered, coded); // the player number became a name
    const size_t third = coded.size() / 3;
    CharCliChatAppend(coded.substr(0, third).c_str());
    CharCliChatAppend(coded.substr(third, third).c_str());
    CharCliChatAppend(coded.substr(2 * third).c_str());
    CharCliChatFromPlayer(0, 3); // the own player, sex 1
    CharCliChatAppend(coded.c_str());
    CharCliChatFromPlayer(8, 4); // sex 0
    CharCliChatAppend(coded.c_str());
    CharCliChatFromPlayer(9, 5); // beyond the table: no suffix
    CharCliChatFromPlayer(8, 6); // nothing accumulated: no text
    const std::vector<UpdHeard> expect = {
        {UI_MSG_CHAT_PLAYER, {3}, U16(TextConcatId(filtered.c_str(), CHAR_CHAT_SUFFIX_SEX1))},
        {UI_MSG_CHAT_PLAYER, {4}, U16(TextConcatId(filtered.c_str(), CHAR_CHAT_SUFFIX_SEX0))},
        {UI_MSG_CHAT_PLAYER, {5}, filtered},
        {UI_MSG_CHAT_PLAYER, {6}, u"(null)"},
    };
    EXPECT_EQ(s_updHeard, expect);
    EXPECT_EQ(m_log.Take(), "");
}

TEST_F(CharCliUpdateTest, IgnoredAndInvalidChatLinesLeaveNoTrace) {
    for (uint32_t id : {uint32_t(UI_MSG_CHAT_PLAYER), uint32_t(UI_MSG_CHAT_AGENT),
                        uint32_t(UI_MSG_CHAT_NAME), uint32_t(UI_MSG_CHAT_PLAIN)})
        ListenWords(id, 1);
    CharCliPlayerAdd(8, 0, 0, 0, 0, 0, u"Pest");
    FriendTestSet(u"Pest", 2);
    FriendTestSet(u"Friend", 1);
    const std::u16string coded = TextEncodeId(500);
    CharCliChatAppend(coded.c_str());
    CharCliChatFromPlayer(8, 1);
    CharCliChatAppend(coded.c_str());
    CharCliChatFromPlayerPlain(8, 1);
    CharCliChatAppend(coded.c_str());
    CharCliChatFromName(1, u"Pest", u"");
    EXPECT_TRUE(s_updHeard.empty());
    EXPECT_EQ(Ctx()->chatTextAccum.Count(), 0u);
    CharCliChatAppend(coded.c_str());
    CharCliChatFromName(1, u"Friend", u"");
    CharCliChatAppend(coded.c_str());
    CharCliChatFromAgent(5, 2, u"tag"); // agents are never ignored
    EXPECT_EQ(s_updHeard.size(), 2u);
    EXPECT_EQ(m_log.Take(), "");

    s_updHeard.clear();
    CharCliChatAppend(u"\x0001not coded");
    CharCliChatFromAgent(5, 2, u"tag");
    EXPECT_TRUE(s_updHeard.empty());
    EXPECT_EQ(m_log.Take(), "Error: Invalid coded string received from server\n");
    CharCliChatAppend(coded.c_str()); // the next line starts afresh
    CharCliChatFromAgent(5, 2, u"tag");
    EXPECT_EQ(s_updHeard.size(), 1u);
}

TEST_F(CharCliUpdateTest, PlayerGroupsMoveBetweenOwnersWithinThePlayerTable) {
    ListenWords(UI_MSG_PLAYER_GROUP, 0);
    CharCliPlayerSetValue(3, 10);
    CharCliPlayerSetValue(4, 10);
    CharCliPlayerSetValue(3, 11);
    CharCliPlayerSetValue(3, 11); // no change, no notice
    ASSERT_NE(CharCliPlayerGetMembers(3), nullptr);
    EXPECT_EQ(CharCliPlayerGetMembers(3), &Ctx()->players[11].members);
    EXPECT_EQ(Ctx()->players[10].members.count, 1u);
    EXPECT_EQ(Ctx()->players[10].members.data[0], 4u);
    EXPECT_EQ(s_updHeard.size(), 3u);
    EXPECT_EQ(m_log.Take(), "");

    // An owner at the player limit would index past the table: dropped.
    CharCliPlayerSetValue(3, CHAR_CLI_PLAYER_LIMIT - 1);
    EXPECT_EQ(m_log.Take(), "");
    CharCliPlayerSetValue(3, CHAR_CLI_PLAYER_LIMIT);
    EXPECT_EQ(m_log.Take(), "Error: CharCliPlayerSetValue (player 3, owner 65536): owner past the player limit\n");
    EXPECT_EQ(Ctx()->players[3].groupOwner, CHAR_CLI_PLAYER_LIMIT - 1);
    // A record whose owner the table lacks has no list.
    Ctx()->players[5].groupOwner = Ctx()->players.Count();
    EXPECT_EQ(CharCliPlayerGetMembers(5), nullptr);

    CharCliPlayerSetState(11, 9);
    EXPECT_EQ(Ctx()->players[11].groupId, 11u);
    EXPECT_EQ(Ctx()->players[11].groupValue, 9u);
}

TEST_F(CharCliUpdateTest, TheSkillExchangeIsAnnouncedOnlyWhenItRuns) {
    Listen(UI_MSG_SKILL_EXCHANGED, [](const void* p) {
        return UpdHeard{0, {uint32_t(reinterpret_cast<uintptr_t>(p))}, {}};
    });
    SkillListAdd(100, 1);
    CharCliSkillCopy(200, 100, 0);
    EXPECT_EQ(SkillListGetCopies(200), 1u);
    EXPECT_EQ(s_updHeard, (std::vector<UpdHeard>{{UI_MSG_SKILL_EXCHANGED, {200}, {}}}));
    m_log.Take();
    CharCliSkillCopy(300, 300, 0); // refused by the exchange: nothing announced
    EXPECT_EQ(s_updHeard.size(), 1u);
    EXPECT_NE(m_log.Take(), "");
}

TEST_F(CharCliUpdateTest, AccountNamesAgentListsValuesAndMinions) {
    Listen(UI_MSG_ACCT_NAME_CREATED, [](const void* p) {
        auto r = static_cast<const CharCliAcctNameData*>(p);
        return UpdHeard{0, {r->value[0], r->value[5]}, U16(r->name)};
    });
    const uint32_t values[6] = {1, 2, 3, 4, 5, 6};
    CharCliAcctNameCreate(u"Acct", values);
    CharCliAcctNameCreate(u"Second", values);
    EXPECT_EQ(s_updHeard, (std::vector<UpdHeard>{{UI_MSG_ACCT_NAME_CREATED, {1, 6}, u"Acct"}}));
    EXPECT_EQ(m_log.Take(), "Error: CharCliAcctNameCreate: !context->acctNameData\n");

    CharCliAgentListAdd(9);
    CharCliAgentListAdd(4);
    CharCliAgentListAdd(9);
    EXPECT_EQ(UpdWords(Ctx()->announcedAgents.Ptr(), Ctx()->announcedAgents.Count()),
              (std::vector<uint32_t>{4, 9}));

    CharCliAgentNotify46(4, 1);
    CharCliAgentNotify46(5, 2);
    CharCliAgentNotify46(4, 3); // every entry of 4 takes 3, and one more is appended
    ASSERT_EQ(Ctx()->agentValues.Count(), 3u);
    EXPECT_EQ(Ctx()->agentValues[0].value, 3u);
    CharCliAgentForget(4); // its first entry goes
    ASSERT_EQ(Ctx()->agentValues.Count(), 2u);
    EXPECT_EQ(Ctx()->agentValues[0].agent, 5u);

    Listen(UI_MSG_MINION_NAME, [](const void* p) {
        auto msg = static_cast<const CharCliAgentTextMsg*>(p);
        return UpdHeard{0, {msg->agent}, U16(msg->text)};
    });
    s_updHeard.clear();
    CharCliAgentSetName(6, u"Pet"); // not a minion
    CharCliMinionAdd(6, 0x100, 7);
    CharCliMinionAdd(6, 0x200, 8); // already listed
    CharCliAgentSetName(6, u"Pet");
    CharCliAgentSetName(6, u"Rover");
    EXPECT_EQ(s_updHeard, (std::vector<UpdHeard>{{UI_MSG_MINION_NAME, {6}, u"Rover"}}));
    EXPECT_EQ(Ctx()->minions[0].owner, 0x100u);
}

// The server's word never ends the process: each of these is one severity-2 line and
// changes nothing.
TEST_F(CharCliUpdateTest, BadServerDataIsLoggedAndDropped) {
    MakeChar(5, CHAR_CLASS_MONSTER_BASE + 1, 0x200);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* log;
    };
    const Case cases[] = {
        {"slot 9", [] { CharCliAgentSetEquipSlot(5, 9, 1); },
         "CharCliAgentSetEquipSlot (agent 5, slot 9, item 1): No valid case for switch variable 'prop'"},
        {"source 5 of type 14", [] { CharCliAgentEvent(14, 5, 5, 1); },
         "CharCliAgentEvent (type 14, agent 5, source 5): sourceAgent < 5"},
        {"source 5 of type 15", [] { CharCliAgentEvent(15, 5, 5, 1); },
         "CharCliAgentEvent (type 15, agent 5, source 5): sourceAgent < 5"},
        {"NaN value", [nan] { CharCliAgentValueEvent(33, 5, 0, nan); },
         "CharCliAgentValueEvent (value nan): not a finite number"},
        {"infinite value", [inf] { CharCliAgentValueEvent(33, 5, 0, -inf); },
         "CharCliAgentValueEvent (value -inf): not a finite number"},
        {"transform of a non-character", [] { CharCliAgentSetTransform(6, 3); },
         "CharCliAgentSetTransform (agent 6, class 3): targetDef == KV_AGENTDEF_CHAR"},
        {"name without record", [] { CharCliAcctNameSetName(u"x"); },
         "CharCliAcctNameSetName: context->acctNameData"},
        {"values without record", [] { const uint32_t v[6] = {}; CharCliAcctNameSetValues(v); },
         "CharCliAcctNameSetValues: context->acctNameData"},
        {"nine composites", [] { const uint32_t ids[9] = {}; CharCliNpcSetComposite(1, 9, ids); },
         "CharCliNpcSetComposite (class 1, count 9): count <= MONSTER_COMPOSITE_MAX_DWORDS"},
        {"17 knots", [] { const uint32_t knots[17] = {}; CharCliMinimapDraw(1, 2, 17, knots); },
         "CharCliMinimapDraw (a 1, b 2, count 17): message.knotCount <= CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT"},
        {"player with class bits", [] { CharCliChatFromPlayer(CHAR_CLASS_PLAYER_BASE + 1, 1); },
         "CharCliChatFromPlayer (player 805306369): !(playerId & CHAR_CLASS_BASE_MASK)"},
        {"agent past the limit", [] { CharCliPlayerAdd(1, CHAR_CLI_AGENT_LIMIT, 0, 0, 0, 0, u""); },
         "CharCliPlayerAdd (player 1, agent 1048576): agent past its limit"},
    };
    for (const Case& c : cases) {
        s_updViews.clear();
        c.call();
        EXPECT_EQ(m_log.Take(), std::string("Error: ") + c.log + "\n") << c.name;
        EXPECT_TRUE(s_updViews.empty()) << c.name;
    }
    EXPECT_EQ(Char(5)->overrideClassWord, 0u);
    EXPECT_EQ(Ctx()->agentPools.Count(), 0u); // nothing grew for them
    // Exactly at the limits: taken.
    const uint32_t ids[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CharCliNpcSetComposite(1, 8, ids);
    EXPECT_EQ(Ctx()->monsters[1].compositeCount, 8u);
    CharCliAgentEvent(14, 5, 4, 77);
    EXPECT_EQ(Ctx()->displays[5].equipModel[4], 77u);
    EXPECT_EQ(m_log.Take(), "");
}

TEST_F(CharCliUpdateTest, TheChatAccumulatorAndAgentValuesStopAtTheirLimits) {
    ListenWords(UI_MSG_CHAT_AGENT, 1);
    const std::u16string coded = TextEncodeId(500);
    // Fill to exactly the limit, terminator included.
    std::u16string fill(CHAR_CLI_TEXT_ACCUM_LIMIT - 1 - coded.size(), u'\x0100');
    CharCliChatAppend(coded.c_str());
    CharCliChatAppend(fill.c_str());
    EXPECT_EQ(Ctx()->chatTextAccum.Count(), CHAR_CLI_TEXT_ACCUM_LIMIT);
    EXPECT_EQ(m_log.Take(), "");
    CharCliChatAppend(u"\x0100");
    EXPECT_EQ(m_log.Take(), "Error: CharCliChatAppend (8192 characters): text longer than 8192\n");
    EXPECT_EQ(Ctx()->chatTextAccum.Count(), 0u);
    // The agent values grow with every 0x92 up to their cap, then only log.
    Ctx()->agentValues.SetCount(CHAR_CLI_AGENT_VALUE_LIMIT - 1);
    for (CharCliAgentValue& entry : Ctx()->agentValues)
        entry = {1, 0};
    CharCliAgentNotify46(2, 7);
    EXPECT_EQ(Ctx()->agentValues.Count(), CHAR_CLI_AGENT_VALUE_LIMIT);
    EXPECT_EQ(m_log.Take(), "");
    CharCliAgentNotify46(2, 8);
    EXPECT_EQ(Ctx()->agentValues.Count(), CHAR_CLI_AGENT_VALUE_LIMIT);
    EXPECT_EQ(Ctx()->agentValues[CHAR_CLI_AGENT_VALUE_LIMIT - 1].value, 8u);
    EXPECT_EQ(m_log.Take(), "Error: CharCliAgentNotify46 (agent 2, value 8): list full (65536)\n");
    Ctx()->agentValues.Clear();
    // The dialog text joins the same way and is read once by 0x80.
    Listen(UI_MSG_DIALOG_TEXT, [](const void* p) {
        auto msg = static_cast<const CharCliDialogMsg*>(p);
        return UpdHeard{0, {msg->one, msg->agent}, U16(msg->text)};
    });
    CharCliChatAppendAlt(u"ab");
    CharCliChatAppendAlt(u"cd");
    CharCliAgentNotifyA4(5);
    CharCliAgentNotifyA4(5);
    EXPECT_EQ(s_updHeard, (std::vector<UpdHeard>{{UI_MSG_DIALOG_TEXT, {1, 5}, u"abcd"},
                                           {UI_MSG_DIALOG_TEXT, {1, 5}, u"(null)"}}));
}

uint32_t UpdLiveHandles() {
    HandleStats stats = {};
    HandleGetStats(&stats);
    return stats.allocCount;
}

// Sound is off here: every play still gives a handle, and none of them is active.
TEST_F(CharCliUpdateTest, ServerSoundsAreKeptUntilTheResetAndBadOnesDropped) {
    const uint32_t before = UpdLiveHandles();
    const uint32_t lastId = 0xFF00u * 0xFF00u;
    const uint32_t nan = UpdBits(std::numeric_limits<float>::quiet_NaN());
    const uint32_t inf = UpdBits(std::numeric_limits<float>::infinity());
    struct Case {
        uintptr_t x, y, plane, file;
        const char* log; // empty: played
    };
    const Case cases[] = {
        {UpdBits(100), UpdBits(200), 0, 1, ""},
        {UpdBits(100), UpdBits(200), 0xFFFF, lastId, ""},
        {nan, UpdBits(200), 0, 1, "Error: CharCliSoundAtPoint (x nan): not a finite number\n"},
        {UpdBits(100), inf, 0, 1, "Error: CharCliSoundAtPoint (y inf): not a finite number\n"},
        {UpdBits(100), UpdBits(200), 0, 0,
         "Error: CharCliSoundAtPoint (plane 0, file 0): not a plane and archive file id\n"},
        {UpdBits(100), UpdBits(200), 0, lastId + 1u,
         "Error: CharCliSoundAtPoint (plane 0, file 0xfe010001): not a plane and archive file id\n"},
        {UpdBits(100), UpdBits(200), 0x10000, 1,
         "Error: CharCliSoundAtPoint (plane 65536, file 0x1): not a plane and archive file id\n"},
    };
    uint32_t played = 0;
    for (const Case& c : cases) {
        const uintptr_t record[] = {0xa7, c.x, c.y, c.plane, c.file};
        EXPECT_TRUE(CharCliHandleMessage(record, 5));
        EXPECT_EQ(m_log.Take(), c.log) << c.file;
        played += !*c.log;
        EXPECT_EQ(Ctx()->sounds.Count(), played) << c.file;
    }
    EXPECT_EQ(UpdLiveHandles(), before + 2);
    // The reset stops and closes them; sounds made again after it go with the context.
    CharCliReset();
    EXPECT_EQ(Ctx()->sounds.Count(), 0u);
    EXPECT_EQ(UpdLiveHandles(), before);
    // A full list lets go of the ended ones before taking the next.
    for (uint32_t i = 0; i < CHAR_CLI_SOUND_LIMIT; ++i)
        CharCliSoundAtPoint(10, 20, 0, 1 + i);
    EXPECT_EQ(Ctx()->sounds.Count(), CHAR_CLI_SOUND_LIMIT);
    EXPECT_EQ(UpdLiveHandles(), before + CHAR_CLI_SOUND_LIMIT);
    CharCliSoundAtPoint(10, 20, 0, 7);
    EXPECT_EQ(Ctx()->sounds.Count(), 1u);
    EXPECT_EQ(UpdLiveHandles(), before + 1);
    EXPECT_EQ(m_log.Take(), "");
    CharCliContextDestroy(PropGet(PROP_SLOT_CHAR_CLI));
    PropSet(PROP_SLOT_CHAR_CLI, nullptr);
    EXPECT_EQ(UpdLiveHandles(), before);
}

// On the mute device the sound asks the cache for the file by its id, as a 3-D sound.
std::vector<std::u16string> s_updSoundOpens;
HFile UpdSoundOpen(const char16_t* path, uint32_t* error) {
    s_updSoundOpens.push_back(path);
    if (error)
        *error = 2;
    return nullptr;
}
TEST_F(CharCliUpdateTest, ServerSoundsAskForTheirFileIn3d) {
    static const SndFileOps ops = {UpdSoundOpen, nullptr, nullptr, nullptr};
    s_updSoundOpens.clear();
    SndTestSetFileOps(&ops);
    SndSetDeviceChoice(SND_DEVICE_SILENT);
    SndInit(1);
    CharCliSoundAtPoint(100, 200, 0, 0x1234);
    char16_t name[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(0x1234, name);
    EXPECT_TRUE(SndCacheTestGetEntry(name, SND_FLAG_3D).exists);
    EXPECT_EQ(SndCacheGetEntryCount(), 1u);
    EXPECT_EQ(s_updSoundOpens, std::vector<std::u16string>{name});
    CharCliReset();
    SndTestReset();
    SndTestSetFileOps(nullptr);
    SndSetDeviceChoice(SND_DEVICE_DEFAULT);
    m_log.Take();
}

TEST_F(CharCliUpdateTest, PlayerMarksGoToThePartyClient) {
    const uintptr_t records[][3] = {{0x34, 0xFFFF, 9}, {0x34, 0x10000, 9}, {0x34, 3, 0}};
    for (const auto& record : records)
        EXPECT_TRUE(CharCliHandleMessage(record, 3));
    EXPECT_EQ(m_log.Take(), "Error: CharCliPartyEntrySetAgent (player 65536, agent 9): player past 16 bits\n");
    ASSERT_EQ(PartyCliTestMarkCount(), 2u);
    EXPECT_EQ(PartyCliTestMarkGet(0).playerId, 0xFFFFu);
    EXPECT_EQ(PartyCliTestMarkGet(0).value, 9u);
    EXPECT_EQ(PartyCliTestMarkGet(1).playerId, 3u);
    EXPECT_EQ(PartyCliTestMarkGet(1).value, 0u);
}

TEST_F(CharCliUpdateTest, TheObserverFocusSetsTheManualTargetOnlyWhenAsked) {
    MakeChar(5, 0x20000001, 1); // a target needs its view
    const uintptr_t flagged[] = {0xab, 5, 0xFF};
    CharCliHandleMessage(flagged, 3);
    EXPECT_EQ(AvGetManualTarget(), 5u);
    const uintptr_t unflagged[] = {0xab, 6, 0};
    CharCliHandleMessage(unflagged, 3);
    EXPECT_EQ(AvGetManualTarget(), 5u); // focus moved, the target stays
    // A marker focus clears the target whatever its flag.
    CharCliMarkerGrow("test", 3)->markerId = 3;
    const uintptr_t marker[] = {0xac, 3, 0};
    CharCliHandleMessage(marker, 3);
    EXPECT_EQ(AvGetManualTarget(), 0u);
    EXPECT_EQ(m_log.Take(), "");
}

} // namespace

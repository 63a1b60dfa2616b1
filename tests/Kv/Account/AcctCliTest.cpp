// The account client: its fifteen messages through the real message layer, features,
// promotions and their warnings, the unlock stores, the reset, and what it refuses of
// the server's data.
#include "AcctCliTestFixture.h"

#include "Kv/Account/Cli/AcctCliMsg.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Item/Cli/ItCliUnlock.h"

#include "Base/Rtl/Path.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerServer.h"

#include <gmock/gmock.h>

#include <cstring>
#include <memory>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Calls the module's handler of words[0] with the unpacked record.
void AcctRecv(std::vector<uint32_t> words) {
    // The handlers come from the module's own receive table, so the socket, the packing and the
    // layer's limits are left out; AcctCliMsgTest covers those.
    uint32_t count;
    const MsgRecvDef* defs = AccountMsgGetRecvDefs(&count);
    // Padded with zeros to 256 words because a handler reads a fixed-size record. The largest
    // record is 520 bytes, or 130 words, so short test lists stay readable to their end.
    words.resize(256);
    for (uint32_t i = 0; i < count; ++i) {
        if (defs[i].cmds[0] == words[0]) {
            EXPECT_EQ(defs[i].dispatch(words.data(), nullptr), 1u);
            return;
        }
    }
    ADD_FAILURE() << "no definition for " << words[0];
}

std::vector<uint32_t> AcctWords(const TArray<uint32_t>& array) {
    return std::vector<uint32_t>(array.begin(), array.end());
}

// Flattens each entry to three numbers (unlock, first word, word count), so one comparison covers
// the order of the entries and where their runs lie in the shared word array.
std::vector<uint32_t> AcctEntries(const TArray<AccountPvpUnlockEntry>& entries) {
    std::vector<uint32_t> out;
    for (const AccountPvpUnlockEntry& e : entries)
        out.insert(out.end(), {e.unlock, e.firstWord, e.wordCount});
    return out;
}

// Builds an expected message without text. Its words must match the payload length that the
// fixture's shape table gives for the id.
AcctUiMsg AcctUi(uint32_t id, std::vector<uint32_t> words) {
    return {id, std::move(words), {}};
}

constexpr uint32_t ACCT_PEER_CHANNEL = 0x56;
const uint8_t s_acctPeerValue[20] = {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2, 3, 5, 3};
const uint32_t s_acctPeerConnect[4] = {0x000C0400, 37628, 1, 4};

uint32_t AcctPeerHandshake(void*, uint32_t) {
    return 1;
}

// The message layer only carries the socket pointer to this hook. Run passes the address of
// m_client cast to IoSocket, and the cast back here is valid for such connections only.
bool AcctPeerSocketSend(IoSocket* socket, const void* data, uint32_t bytes) {
    return reinterpret_cast<CMsgPeerClientSocket*>(socket)->Send(data, bytes);
}

// The unpacked structure the peer packs: the words, then zeros to the definition's size.
std::vector<uint8_t> AcctPeerMsg(std::vector<uint32_t> words) {
    uint32_t count;
    const MsgRecvDef* defs = AccountMsgGetRecvDefs(&count);
    // Indexes the table directly, which relies on its rows running from 0x0f upwards without gaps;
    // FifteenRowsOfTheGameChannel checks that.
    const MsgRecvDef* def = &defs[words[0] - 0x0f];
    std::vector<uint8_t> bytes(CMsgPeerCodec::StructBytes(def->cmds, def->count));
    // The words must fit the definition's structure. Any fields not given, such as the unused end
    // of an array, stay zero.
    std::memcpy(bytes.data(), words.data(), 4 * words.size());
    return bytes;
}

std::vector<uint8_t> AcctPeerText(const std::u16string& text) {
    std::vector<uint8_t> bytes = AcctPeerMsg({0x16});
    // The text starts right after the 4-byte command. The longest one, 121 characters, fills 242
    // bytes, and the last 2 of the record's 248 stay zero as its terminator.
    std::memcpy(bytes.data() + 4, text.data(), 2 * text.size());
    return bytes;
}

// The account table on a test channel, spoken by msgpeer over loopback.
class AcctCliMsgTest : public AcctCliTest {
protected:
    void SetUp() override {
        AcctCliTest::SetUp();
        uint32_t count;
        const MsgRecvDef* defs = AccountMsgGetRecvDefs(&count);
        // The module's receive table serves both ends: the client channel unpacks with it, and the
        // peer packs with it as its send definitions.
        MsgChannelRegister(ACCT_PEER_CHANNEL, nullptr, nullptr, 0, defs, count);
        // The hook has to be in place before Run opens a connection, because the pointer given to
        // the layer is not a real IoSocket.
        MsgConnTestSetSocketSend(AcctPeerSocketSend);
        m_block = MsgGetKeyBlock(&m_blockBytes);
        m_server = std::make_unique<CMsgPeerServer>(m_block, MSG_PEER_SERVER_PRIVATE);
        m_server->AddSendDefs(defs, count);
    }
    void TearDown() override {
        // The connection refers to m_client and to the channel, so it is closed while both still
        // exist. The rest is then undone before the base class destroys the context.
        if (m_conn)
            MsgConnClose(m_conn, false, 0);
        m_server.reset();
        MsgConnTestSetSocketSend(nullptr);
        MsgChannelUnregister(ACCT_PEER_CHANNEL, nullptr);
        AcctCliTest::TearDown();
    }
    // Runs the script (the peer closes at its end) and feeds the connection until
    // the close: the last receive result.
    uint32_t Run(std::vector<MsgPeerStep> steps) {
        // The pause lets the data already sent reach the client before the peer closes.
        steps.push_back(MsgPeerStep::Silence(50));
        steps.push_back(MsgPeerStep::Close());
        m_server->SetScript(steps);
        EXPECT_TRUE(m_server->Start());
        EXPECT_TRUE(m_client.Connect(m_server->Port()));
        // The connect words go out over the raw client socket, before a connection exists in the
        // message layer.
        EXPECT_TRUE(m_client.Send(s_acctPeerConnect, sizeof(s_acctPeerConnect)));
        m_conn = MsgConnOpen(reinterpret_cast<IoSocket*>(&m_client), ACCT_PEER_CHANNEL,
                             AcctPeerHandshake, m_blockBytes, m_block, 20, s_acctPeerValue);
        EXPECT_TRUE(m_conn);
        // Starts at 1, so a peer that closes without sending data counts as no error.
        uint32_t result = 1;
        // A last chunk that arrives together with the close is still handed to the layer. The loop
        // also ends on an empty read, which covers the 5 second timeout, and on a result of 0,
        // when the layer has refused the data.
        for (bool closed = false; !closed;) {
            std::vector<uint8_t> data = m_client.Recv(5000, &closed);
            if (data.empty())
                break;
            result = MsgConnReceive(m_conn, data.data(), uint32_t(data.size()), nullptr);
            if (!result)
                break;
        }
        // Waits for the peer's script to end, so an error on the server side fails the test with
        // its own text and is not hidden behind the receive result.
        EXPECT_TRUE(m_server->Wait(10000)) << m_server->Error();
        return result;
    }

    const void* m_block = nullptr;
    uint32_t m_blockBytes = 0;
    std::unique_ptr<CMsgPeerServer> m_server;
    CMsgPeerClientSocket m_client;
    MsgConn* m_conn = nullptr;
};

TEST_F(AcctCliMsgTest, FifteenMessagesThroughTheMessageLayer) {
    // Bit 0 is set for the later removal of hero 0. The top bit of the last word keeps that word
    // nonzero, so the removal, which drops trailing zero words, leaves all eight in place.
    std::vector<uint32_t> heroWords = {0xffffffff, 0, 0, 0, 0, 0, 0, 0x80000000}; // 8: the most
    std::vector<uint32_t> skillWords(128, 0);
    // Bits 1 and 2 are set. Skill 2 is removed near the end, so 0x2 must remain in this word.
    skillWords[0] = 0x6;
    skillWords[127] = 0x1; // bit 4064, past the skill table: the list is taken as it comes
    std::vector<uint32_t> pvpWords(64);
    for (uint32_t i = 0; i < 64; ++i)
        pvpWords[i] = 1000 + i;
    std::vector<uint32_t> msg19 = {0x19, 7, 0, 64};
    msg19.insert(msg19.end(), pvpWords.begin(), pvpWords.end());
    std::vector<uint32_t> msg18 = {0x18, 8};
    msg18.insert(msg18.end(), heroWords.begin(), heroWords.end());
    std::vector<uint32_t> msg1d = {0x1d, 128};
    msg1d.insert(msg1d.end(), skillWords.begin(), skillWords.end());
    std::u16string text(121, u'x'); // the longest text
    text[0] = u'\u00e9';
    // The order matters. The single hero and skill unlocks come before the bulk lists that replace
    // them, the removals come after, and unlock 7 is added and removed before the bulk list of
    // entries 3 and 9 goes live.
    uint32_t result = Run({
        MsgPeerStep::Send(AcctPeerMsg({0x0f, 5, 3, 1})),
        MsgPeerStep::Send(AcctPeerMsg({0x14, 2, 100, 200})),
        MsgPeerStep::Send(AcctPeerMsg({0x15, 2, 50})),
        MsgPeerStep::Send(AcctPeerText(text)),
        MsgPeerStep::Send(AcctPeerMsg({0x17, 4, 1, 70000, 3, 0})),
        MsgPeerStep::Send(AcctPeerMsg(msg18)),
        MsgPeerStep::Send(AcctPeerMsg({0x10, 0})),
        MsgPeerStep::Send(AcctPeerMsg(msg19)),
        MsgPeerStep::Send(AcctPeerMsg({0x11, 7})),
        MsgPeerStep::Send(AcctPeerMsg({0x1a, 3, 2, 11, 12})),
        MsgPeerStep::Send(AcctPeerMsg({0x1a, 9, 0})),
        MsgPeerStep::Send(AcctPeerMsg({0x1b})),
        MsgPeerStep::Send(AcctPeerMsg({0x1c, 3433, 0})),
        MsgPeerStep::Send(AcctPeerMsg(msg1d)),
        MsgPeerStep::Send(AcctPeerMsg({0x12, 2})),
        MsgPeerStep::Send(AcctPeerMsg({0x13, 2})),
    });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(MsgConnGetLastError(m_conn), 0u);
    const ConstItemPvpUnlock* unlock7 = ConstItemPvpGetUnlock(7);
    // Sixteen messages give fourteen UI messages: the two 0x1a records only add to the pending
    // list and tell the UI nothing until 0x1b arrives.
    std::vector<AcctUiMsg> expected = {
        AcctUi(UI_MSG_ACCOUNT_FEATURE, {5, 3, 1}),
        AcctUi(UI_MSG_PROMOTION_STARTED, {2, 100, 200, ACCT_TEST_NOW + 200}),
        // Set with 100 s left: thresholds 0..3 passed silently; 50 s passes 60.
        AcctUi(UI_MSG_PROMOTION_WARNING, {2, 50, 0}),
        {UI_MSG_ACCOUNT_TEXT, {}, text},
        AcctUi(UI_MSG_HERO_UNLOCKED, {4, 1, 70000, 3}),
        AcctUi(UI_MSG_HERO_UNLOCKS, {}),
        AcctUi(UI_MSG_HERO_UNLOCK_REMOVED, {0}),
        AcctUi(UI_MSG_PVP_UNLOCKED, {7, unlock7->name, 0, unlock7->first}),
        AcctUi(UI_MSG_PVP_UNLOCK_REMOVED, {7}),
        AcctUi(UI_MSG_PVP_UNLOCKS_READY, {}),
        AcctUi(UI_MSG_SKILL_UNLOCKED, {3433, 0}),
        AcctUi(UI_MSG_SKILL_UNLOCKS, {}),
        AcctUi(UI_MSG_SKILL_UNLOCK_REMOVED, {2}),
        AcctUi(UI_MSG_PROMOTION_REMOVED, {2}),
    };
    EXPECT_THAT(Take(), ElementsAreArray(expected));
    EXPECT_EQ(AccountCliGetFeatureCount(5), 3u);
    EXPECT_EQ(AccountCliGetFeatureAvailable(5), 2u);
    EXPECT_EQ(AccountCliGetActivePromotion(), ACCOUNT_PROMOTION_NONE);
    heroWords[0] = 0xfffffffe;
    EXPECT_EQ(AcctWords(Context()->unlocks.heroUnlocks), heroWords);
    // Entry 9 was sent without words. It still gets a position, 2, just past the two words of
    // entry 3, and a count of 0. The 64 words of unlock 7 are gone with the old list.
    EXPECT_EQ(AcctEntries(Context()->unlocks.pvpEntries), std::vector<uint32_t>({3, 0, 2, 9, 2, 0}));
    EXPECT_EQ(AcctWords(Context()->unlocks.pvpWords), std::vector<uint32_t>({11, 12}));
    EXPECT_TRUE(AccountCliUnlockIsReady());
    skillWords[0] = 0x2;
    EXPECT_EQ(AcctWords(AccountCliGetSkillUnlocks()), skillWords);
    EXPECT_TRUE(TakeLog().empty());
}

// Counts and texts one past their limits end the connection in the message layer;
// at the limit they were taken above.
TEST_F(AcctCliMsgTest, CountsPastTheirLimitsAreRefusedByTheLayer) {
    // Each case holds the packed bytes of one message up to and including its count, low byte
    // first. The counted data does not follow, so the refusal has to come from the count itself.
    struct Case {
        const char* name;
        std::vector<uint8_t> raw;
    };
    const Case cases[] = {
        {"hero words 9", {0x18, 0, 9, 0}},
        {"skill words 129", {0x1d, 0, 129, 0}},
        {"pvp group 65", {0x19, 0, 1, 0, 0, 65}},
        {"pvp list group 65", {0x1a, 0, 1, 0, 65}},
        {"text of 122", {0x16, 0, 122, 0}},
    };
    for (const Case& c : cases) {
        // The framework has already run SetUp once, so each case first takes that state down. This
        // gives every case its own context, server and connection; the last one is left to the
        // framework's TearDown.
        TearDown();
        SetUp();
        EXPECT_EQ(Run({MsgPeerStep::Raw(c.raw)}), 0u) << c.name;
        EXPECT_EQ(MsgConnGetLastError(m_conn), uint32_t(MSG_CONN_ERROR_FIELD)) << c.name;
        // No UI message means that the handler did not act on any part of the refused message.
        EXPECT_TRUE(Take().empty()) << c.name;
    }
}

TEST(AcctCliTable, FifteenRowsOfTheGameChannel) {
    uint32_t count;
    const MsgRecvDef* defs = AccountMsgGetRecvDefs(&count);
    ASSERT_EQ(count, 15u);
    // Unpacked sizes in command order, with every field as a full word and arrays at their limit.
    // For example, 0x1d takes a command, a count and 128 words: 130 * 4 = 520.
    const uint32_t bytes[] = {16, 8, 8, 8, 8, 16, 12, 248, 24, 40, 276, 272, 4, 12, 520};
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(defs[i].cmds[0], 0x0f + i);
        EXPECT_EQ(MsgDefCalcBytes(defs[i].cmds, defs[i].count, MSG_FIELD_MAX_BYTES_LARGE), bytes[i])
            << i;
    }
}

TEST_F(AcctCliTest, FeaturesKeepOneSortedRecordEach) {
    AcctRecv({0x0f, 9, 4, 1});
    AcctRecv({0x0f, 2, 1, 0});
    AcctRecv({0x0f, 9, 2, 5}); // again: the later amounts
    AcctRecv({0x0f, 131, 1, 1}); // the last feature id
    std::vector<uint32_t> features;
    for (const AccountFeature& f : Context()->features)
        features.insert(features.end(), {f.feature, f.count, f.used});
    // The records arrive as 9, 2, 9, 131 and are held sorted by feature id. The second message for
    // 9 overwrites its record.
    EXPECT_EQ(features, std::vector<uint32_t>({2, 1, 0, 9, 2, 5, 131, 1, 1}));
    EXPECT_EQ(AccountCliGetFeatureCount(9), 2u);
    // Count 2 less used 5 would wrap as an unsigned number, so the result is held at 0.
    EXPECT_EQ(AccountCliGetFeatureAvailable(9), 0u); // used beyond the count
    EXPECT_EQ(AccountCliGetFeatureAvailable(131), 0u);
    EXPECT_EQ(AccountCliGetFeatureAvailable(2), 1u);
    EXPECT_EQ(AccountCliGetFeatureCount(3), 0u);
    // Every feature message is announced, including the one that only changed an existing record.
    EXPECT_EQ(Take().size(), 4u);
}

TEST_F(AcctCliTest, PromotionWarningsFollowTheThresholds) {
    // The time left is the smaller of duration and deadline, here 2400 seconds. The thresholds run
    // downwards from bit 0, and one already passed when the promotion is set is marked without a
    // warning.
    AcctRecv({0x14, 1, 2400, 5000});
    EXPECT_THAT(Take(), ElementsAre(AcctUi(UI_MSG_PROMOTION_STARTED,
                                           {1, 2400, 5000, ACCT_TEST_NOW + 5000})));
    EXPECT_EQ(Context()->promotions[0].warnedBits, 1u); // 2700 passed, 1800 not
    // 2400 - 900 leaves 1500 seconds, the same as the update states, so the end does not move. The
    // warning comes from the clock having passed 1800.
    Advance(900);
    AcctRecv({0x15, 1, 1500});
    EXPECT_THAT(Take(), ElementsAre(AcctUi(UI_MSG_PROMOTION_WARNING, {1, 1500, 0})));
    AcctRecv({0x15, 1, 1500}); // nothing new passed
    EXPECT_TRUE(Take().empty());
    // One update can pass several thresholds. The four that are left, down to 30 seconds, each
    // send a warning of their own with the same time left.
    AcctRecv({0x15, 1, 20});
    EXPECT_THAT(Take(), ElementsAre(AcctUi(UI_MSG_PROMOTION_WARNING, {1, 20, 0}),
                                    AcctUi(UI_MSG_PROMOTION_WARNING, {1, 20, 0}),
                                    AcctUi(UI_MSG_PROMOTION_WARNING, {1, 20, 0}),
                                    AcctUi(UI_MSG_PROMOTION_WARNING, {1, 20, 0})));
    EXPECT_EQ(Context()->promotions[0].warnedBits, 0x3fu);
}

TEST_F(AcctCliTest, APromotionSetAtAThresholdIsNotYetPastIt) {
    AcctRecv({0x14, 1, 2700, 9000});
    EXPECT_EQ(Context()->promotions[0].warnedBits, 0u);
    AcctRecv({0x14, 1, 2699, 9000}); // rewritten in place
    EXPECT_EQ(Context()->promotions.Count(), 1u);
    EXPECT_EQ(Context()->promotions[0].warnedBits, 1u);
    // 29 seconds is below the last threshold of 30, so all six bits are set. At exactly 30, as in
    // the next case, the last bit stays clear.
    AcctRecv({0x14, 1, 29, 9000});
    EXPECT_EQ(Context()->promotions[0].warnedBits, 0x3fu);
    // The deadline limits the time left as the duration does.
    AcctRecv({0x14, 1, 9000, 30});
    EXPECT_EQ(Context()->promotions[0].warnedBits, 0x1fu);
    // An update that leaves exactly a threshold has not passed it.
    AcctRecv({0x14, 2, 9000, 9000});
    // Promotion 2 was waiting behind 1. Removing 1 makes it the running one, and the messages of
    // that change are discarded before the updates are looked at.
    AcctRecv({0x13, 1});
    Take();
    AcctRecv({0x15, 2, 2700});
    EXPECT_TRUE(Take().empty());
    AcctRecv({0x15, 2, 2699});
    EXPECT_THAT(Take(), ElementsAre(AcctUi(UI_MSG_PROMOTION_WARNING, {2, 2699, 0})));
}

TEST_F(AcctCliTest, ALaterEndIsIgnoredButThresholdsStillPass) {
    AcctRecv({0x14, 3, 2000, 9000});
    Take();
    Advance(300);
    // 5000 seconds from now would end at start + 5300, later than the current end at start + 2000,
    // so the end stays. The warning carries the true 1700 seconds left, which are below 1800, and
    // not the 5000 that were sent.
    AcctRecv({0x15, 3, 5000});
    EXPECT_EQ(Context()->promotions[0].endTime, ACCT_TEST_NOW + 2000);
    EXPECT_THAT(Take(), ElementsAre(AcctUi(UI_MSG_PROMOTION_WARNING, {3, 1700, 0})));
}

TEST_F(AcctCliTest, OnlyTheFirstPromotionRunsAndARemovalStartsTheNext) {
    AcctRecv({0x14, 4, 600, 7200});
    AcctRecv({0x14, 5, 3600, 7200}); // behind the first: silent
    EXPECT_EQ(Take().size(), 1u);
    EXPECT_EQ(AccountCliGetActivePromotion(), 4u);
    EXPECT_EQ(Context()->promotions[1].warnedBits, 0u);
    // 9 is a valid promotion id that is just not held. Updating or removing it is silent, unlike
    // an id past the table, which is logged.
    AcctRecv({0x15, 9, 10}); // not in the list
    AcctRecv({0x13, 9});
    EXPECT_TRUE(Take().empty());
    // The first promotion's 600 seconds are over by now, but it stays active until the server
    // removes it.
    Advance(1000);
    AcctRecv({0x13, 4});
    EXPECT_THAT(Take(),
                ElementsAre(AcctUi(UI_MSG_PROMOTION_REMOVED, {4}),
                            AcctUi(UI_MSG_PROMOTION_STARTED,
                                   {5, 3600, 7200 - 1000, ACCT_TEST_NOW + 7200})));
    // The duration counts from the moment the promotion starts running, 1000 seconds into the
    // test. The deadline still counts from when it was set, which leaves 6200 of its 7200 seconds,
    // more than the 3600 needed.
    EXPECT_EQ(Context()->promotions[0].endTime, ACCT_TEST_NOW + 1000 + 3600);
    EXPECT_EQ(AccountCliGetActivePromotion(), 5u);
    // A second promotion's time left is its duration, within its deadline.
    AcctRecv({0x14, 6, 100, 7200});
    // 100 seconds had already marked thresholds 0 to 3 when promotion 6 was set, so 50 passes only
    // the one at 60. The warning comes even though promotion 5 is in front.
    AcctRecv({0x15, 6, 50});
    EXPECT_THAT(Take(), ElementsAre(AcctUi(UI_MSG_PROMOTION_WARNING, {6, 50, 0})));
}

TEST_F(AcctCliTest, APvpUnlockReplacedWithOtherWordsLeavesItsOldRun) {
    AcctRecv({0x19, 20, 1, 3, 1, 2, 3});
    AcctRecv({0x19, 10, 1, 1, 9});
    // The first run of unlock 20 covers words 0 to 2, and unlock 10 has word 3. The new run goes
    // to the end at word 4, and the old one stays behind unreferenced. Six words are then held for
    // three in use, which is still within the factor of two that triggers no compaction.
    AcctRecv({0x19, 20, 1, 2, 7, 8}); // other count: a new run
    EXPECT_EQ(AcctEntries(Context()->unlocks.pvpEntries),
              std::vector<uint32_t>({10, 3, 1, 20, 4, 2}));
    EXPECT_EQ(AcctWords(Context()->unlocks.pvpWords), std::vector<uint32_t>({1, 2, 3, 9, 7, 8}));
    AcctRecv({0x19, 20, 1, 2, 5, 6}); // same count: in place
    EXPECT_EQ(AcctWords(Context()->unlocks.pvpWords), std::vector<uint32_t>({1, 2, 3, 9, 5, 6}));
    uint32_t name, second;
    EXPECT_EQ(AccountCliUnlockGetDescription(20, 1, &name, &second), ConstItemPvpGetUnlock(20)->name);
    // A reference to the last request, taken once: the check after the removal reads the later
    // request through it.
    const ItemCliUnlockRequest& request = ItemCliTestGetLastUnlockRequest();
    EXPECT_EQ(request.wordCount, 2u);
    EXPECT_EQ(request.words[0], 5u);
    // Without the unlock: the constant record's words.
    AcctRecv({0x11, 20});
    AccountCliUnlockGetDescription(20, 0, &name, &second);
    EXPECT_EQ(request.wordCount, ConstItemPvpGetUnlock(20)->modifierCount);
    EXPECT_FALSE(AccountCliGetPvpUnlocks().GetBit(20));
    EXPECT_TRUE(AccountCliGetPvpUnlocks().GetBit(10));
    // The sets were silent.
    EXPECT_THAT(Take(), ElementsAre(AcctUi(UI_MSG_PVP_UNLOCK_REMOVED, {20})));
    // Removing an unlock that is not held sends no UI message. A skill removal differs: it is
    // announced even when there was nothing to clear.
    AcctRecv({0x11, 20}); // no longer held
    EXPECT_TRUE(Take().empty());
}

TEST_F(AcctCliTest, RepeatedReplacementsCompactTheWords) {
    AcctRecv({0x19, 1, 1, 1, 100});
    // The word count alternates between 2 and 3, so no replacement can be made in place. Without
    // compaction the 200 rounds would add 500 words.
    for (uint32_t i = 0; i < 200; ++i) {
        std::vector<uint32_t> msg = {0x19, 2, 1, 2 + i % 2, i, i};
        if (i % 2)
            msg.push_back(i);
        AcctRecv(msg);
        // The words in use: one for unlock 1, and two or three for unlock 2.
        uint32_t referenced = 1 + 2 + i % 2;
        ASSERT_LE(Context()->unlocks.pvpWords.Count(), 2 * referenced) << i;
    }
    uint32_t name, second;
    // Compaction moves runs, so the first word of each entry has to move with them. Unlock 1 was
    // not sent again and must still lead to its 100.
    AccountCliUnlockGetDescription(1, 0, &name, &second);
    EXPECT_EQ(ItemCliTestGetLastUnlockRequest().words[0], 100u);
    AccountCliUnlockGetDescription(2, 0, &name, &second);
    EXPECT_EQ(ItemCliTestGetLastUnlockRequest().wordCount, 3u);
    EXPECT_EQ(ItemCliTestGetLastUnlockRequest().words[2], 199u);
}

TEST_F(AcctCliTest, TheBulkListReplacesTheLiveOneInArrivalOrder) {
    AcctRecv({0x19, 30, 1, 2, 1, 2});
    // The 0x1a records collect in a separate pending list. The live list and the ready flag do not
    // change until 0x1b puts the pending list in its place, so unlock 30, which is not among them,
    // stays valid until then.
    AcctRecv({0x1a, 5, 1, 50});
    AcctRecv({0x1a, 40, 2, 41, 42});
    EXPECT_TRUE(AccountCliGetPvpUnlocks().GetBit(30)); // live until the end
    EXPECT_FALSE(AccountCliUnlockIsReady());
    AcctRecv({0x1b});
    EXPECT_EQ(AcctEntries(Context()->unlocks.pvpEntries), std::vector<uint32_t>({5, 0, 1, 40, 1, 2}));
    EXPECT_EQ(AcctWords(Context()->unlocks.pvpWords), std::vector<uint32_t>({50, 41, 42}));
    EXPECT_FALSE(AccountCliGetPvpUnlocks().GetBit(30));
    EXPECT_TRUE(AccountCliGetPvpUnlocks().GetBit(40));
    EXPECT_EQ(Context()->unlocks.pendingEntries.Count(), 0u);
    EXPECT_THAT(Take(), ElementsAre(AcctUi(UI_MSG_PVP_UNLOCKS_READY, {})));
    // An empty list empties the live one.
    AcctRecv({0x1b});
    EXPECT_EQ(Context()->unlocks.pvpEntries.Count(), 0u);
    EXPECT_EQ(Context()->unlocks.pvpBits.Count(), 0u);
}

TEST_F(AcctCliTest, TheResetKeepsUnlocksTheReadyFlagAndTemplates) {
    AcctRecv({0x0f, 1, 1, 0});
    AcctRecv({0x14, 1, 100, 100});
    AcctRecv({0x17, 3, 0, 0, 0, 1});
    AcctRecv({0x1c, 44, 1});
    AcctRecv({0x1a, 6, 0});
    AcctRecv({0x1b});
    // This record has no closing 0x1b. If it outlived the reset, it would be mixed into the list
    // that the server sends after the next connect.
    AcctRecv({0x1a, 8, 1, 1}); // a list cut short by the drop
    AccountCliOnConnect();
    AccountCliReset();
    EXPECT_EQ(AccountCliGetFeatureCount(1), 0u);
    EXPECT_EQ(AccountCliGetActivePromotion(), ACCOUNT_PROMOTION_NONE);
    EXPECT_EQ(Context()->unlocks.pendingEntries.Count(), 0u);
    EXPECT_EQ(Context()->unlocks.pendingWords.Count(), 0u);
    EXPECT_EQ(Context()->unlocks.pendingBits.Count(), 0u);
    // The flag was set by the 0x1b before the drop. The unlocks it vouches for are kept as well,
    // so the two still agree after the reset.
    EXPECT_TRUE(AccountCliUnlockIsReady());
    EXPECT_TRUE(AccountCliGetPvpUnlocks().GetBit(6));
    EXPECT_TRUE(Context()->unlocks.heroUnlocks.GetBit(3));
    EXPECT_TRUE(AccountCliGetSkillUnlocks().GetBit(44));
}

TEST_F(AcctCliTest, HeroAndSkillListsAreExactlyTheWordsSent) {
    // Hero 37 is bit 5 of word 1 (32 + 5), hence 0x20 with a zero word before it. The last field
    // makes the message silent, so it is not among the UI messages below.
    AcctRecv({0x17, 37, 0, 0, 0, 1});
    EXPECT_EQ(AcctWords(Context()->unlocks.heroUnlocks), std::vector<uint32_t>({0, 0x20}));
    AcctRecv({0x10, 37});
    EXPECT_EQ(Context()->unlocks.heroUnlocks.Count(), 0u); // trailing zero words dropped
    AcctRecv({0x18, 3, 0, 4, 0}); // a trailing zero word stays as sent
    EXPECT_EQ(AcctWords(Context()->unlocks.heroUnlocks), std::vector<uint32_t>({0, 4, 0}));
    AcctRecv({0x18, 0});
    EXPECT_EQ(Context()->unlocks.heroUnlocks.Count(), 0u);
    AcctRecv({0x1c, 100, 1});
    // The list replaces what was held, it does not add to it: skill 100 is gone and only bit 4
    // remains.
    AcctRecv({0x1d, 1, 0x10});
    EXPECT_EQ(AcctWords(AccountCliGetSkillUnlocks()), std::vector<uint32_t>({0x10}));
    AcctRecv({0x1d, 0});
    EXPECT_EQ(AccountCliGetSkillUnlocks().Count(), 0u);
    AcctRecv({0x12, 4}); // nothing to clear
    EXPECT_THAT(Take(), ElementsAre(AcctUi(UI_MSG_HERO_UNLOCK_REMOVED, {37}),
                                    AcctUi(UI_MSG_HERO_UNLOCKS, {}), AcctUi(UI_MSG_HERO_UNLOCKS, {}),
                                    AcctUi(UI_MSG_SKILL_UNLOCKS, {}), AcctUi(UI_MSG_SKILL_UNLOCKS, {}),
                                    AcctUi(UI_MSG_SKILL_UNLOCK_REMOVED, {4})));
}

// Ids past their tables never end the process: each is one error line, and the
// message changes nothing. The last id of each table is taken.
TEST_F(AcctCliTest, IdsPastTheTablesAreLoggedAndDropped) {
    // The taken message uses the last valid id, and the refused one usually the id after it. The
    // order case differs: it sends 12 twice, so an equal id also breaks the ascending order.
    struct Case {
        std::vector<uint32_t> taken;
        std::vector<uint32_t> refused;
        const char* line;
    };
    const Case cases[] = {
        {{0x0f, 131, 1, 0}, {0x0f, 132, 1, 0},
         "OnAccountFeature (feature 132, count 1, used 0): Unknown feature"},
        {{0x17, 37, 1, 2, 3, 0}, {0x17, 38, 1, 2, 3, 0},
         "OnHeroUnlock (hero 38, value1 1, value2 2, value3 3, silent 0): Unknown hero"},
        {{0x10, 37}, {0x10, 38}, "OnHeroUnlockRemove (hero 38): Unknown hero"},
        {{0x19, 389, 0, 1, 5}, {0x19, 390, 0, 1, 5},
         "OnPvpUnlock (unlock 390, silent 0, words 1): Unknown unlock"},
        {{0x11, 389}, {0x11, 390}, "OnPvpUnlockRemove (unlock 390): Unknown unlock"},
        {{0x1a, 389, 0}, {0x1a, 390, 0}, "OnPvpUnlockListAdd (unlock 390, words 0): Unknown unlock"},
        {{0x1a, 12, 0}, {0x1a, 12, 1, 4},
         "OnPvpUnlockListAdd (unlock 12, words 1): Unlock out of ascending order"},
        {{0x1c, 3433, 0}, {0x1c, 3434, 0}, "OnSkillUnlock (skill 3434, silent 0): Unknown skill"},
        {{0x12, 3433}, {0x12, 3434}, "OnSkillUnlockRemove (skill 3434): Unknown skill"},
        {{0x14, 9, 10, 10}, {0x14, 10, 10, 10},
         "OnPromotionSet (promotion 10, duration 10, deadline 10): Unknown promotion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Clears the pending list between cases. Otherwise unlock 389 from one case would make 12
        // in the next arrive out of order, and its valid message would be refused.
        AccountCliReset();
        AcctRecv(c.taken);
        EXPECT_TRUE(TakeLog().empty());
        Take();
        // The state is recorded after the valid message and compared after the refused one, so a
        // partial change, such as words stored without their entry, would show.
        std::vector<uint32_t> pending = AcctWords(Context()->unlocks.pendingWords);
        uint32_t pendingCount = Context()->unlocks.pendingEntries.Count();
        uint32_t features = Context()->features.Count(), promotions = Context()->promotions.Count();
        AcctRecv(c.refused);
        EXPECT_THAT(TakeLog(), ElementsAre(c.line));
        EXPECT_TRUE(Take().empty());
        EXPECT_EQ(Context()->features.Count(), features);
        EXPECT_EQ(Context()->promotions.Count(), promotions);
        EXPECT_EQ(Context()->unlocks.pendingEntries.Count(), pendingCount);
        EXPECT_EQ(AcctWords(Context()->unlocks.pendingWords), pending);
        EXPECT_FALSE(Context()->unlocks.heroUnlocks.GetBit(38));
        EXPECT_FALSE(Context()->unlocks.pvpBits.GetBit(390));
        EXPECT_FALSE(Context()->unlocks.pendingBits.GetBit(390));
        EXPECT_FALSE(Context()->unlocks.skillUnlocks.GetBit(3434));
    }
}

// ---- Template names and codes (the files are tested under Windows) ----

TEST(AcctCliTemplateName, Cleaning) {
    struct Case {
        const char16_t* name;
        const char16_t* clean; // null: nothing left
    };
    // Dots, control characters and characters reserved in file names are dropped anywhere in the
    // name, and spaces are trimmed around each part between backslashes. Parts left empty vanish
    // with their separator: in \..\..\evil the two parts of dots become empty, and only evil
    // remains.
    const Case cases[] = {
        {u"  \t..My: build?  ", u"My build"},
        {u"a.b c", u"ab c"},
        {u" . . ", nullptr},
        {u"...", nullptr},
        {u"", nullptr},
        {u"*:?<>|\"/", nullptr},
        {u"sub\\name", u"sub\\name"},
        // Never out of the template folder, never an empty component.
        {u"\\..\\..\\evil", u"evil"},
        {u"C:\\Windows\\x", u"C\\Windows\\x"},
        {u"a\\\\b\\", u"a\\b"},
        {u"a \\ \\ b", u"a\\b"},
        {u"\\\\server\\share", u"server\\share"},
        {u"..\\", nullptr},
        {u"x\x01y", u"xy"},
    };
    for (const Case& c : cases) {
        char16_t out[MAX_PATH];
        bool valid = AccountCliTemplateNameClean(out, MAX_PATH, c.name);
        EXPECT_EQ(valid, c.clean != nullptr);
        // A refused name still leaves an empty, terminated string in the buffer.
        EXPECT_EQ(std::u16string(out), std::u16string(c.clean ? c.clean : u""));
    }
    // Cut to the buffer.
    char16_t small[4];
    // Four characters of buffer hold three of the name and the terminator. A buffer of one has
    // room for the terminator alone, which counts as nothing left.
    EXPECT_TRUE(AccountCliTemplateNameClean(small, 4, u"abcdef"));
    EXPECT_EQ(std::u16string(small), u"abc");
    EXPECT_FALSE(AccountCliTemplateNameClean(small, 1, u"abc"));
}

TEST(AcctCliTemplateCode, DecodesEitherKind) {
    AccountTemplateDataEquip equip{};
    equip.itemCount = 1;
    equip.item[0] = {2, 5, 1, {3, 0, 0}, 0};
    TArray<char16_t> code;
    AccountCliTemplateEncodeEquip(equip, &code);
    AccountTemplateDataSkill skillOut;
    AccountTemplateDataEquip equipOut;
    // The caller does not know which kind a code holds, so it passes both structures, and the
    // return value tells which one was filled.
    EXPECT_EQ(AccountCliTemplateDecodeCode(code.Ptr(), &skillOut, &equipOut),
              uint32_t(ACCOUNT_TEMPLATE_KIND_EQUIP));
    EXPECT_EQ(std::memcmp(&equipOut, &equip, sizeof(equip)), 0);
    AccountTemplateDataSkill skill{};
    skill.profPrimary = 1;
    TArray<char16_t> skillCode;
    AccountCliTemplateEncodeSkill(skill, &skillCode);
    EXPECT_EQ(AccountCliTemplateDecodeCode(skillCode.Ptr(), &skillOut, &equipOut),
              uint32_t(ACCOUNT_TEMPLATE_KIND_SKILL));
    EXPECT_EQ(skillOut.profPrimary, 1u);
    // The first three characters of a valid code, so decoding starts well and then runs out of
    // data.
    std::u16string cut(skillCode.Ptr(), 3);
    for (const char16_t* bad : {u"", u"!!!!", u"/////////////////", cut.c_str()}) {
        // The fill makes the zero check below meaningful: a decoder that left its outputs
        // untouched on failure would leave 0xcc behind.
        std::memset(&skillOut, 0xcc, sizeof(skillOut));
        std::memset(&equipOut, 0xcc, sizeof(equipOut));
        EXPECT_EQ(AccountCliTemplateDecodeCode(bad, &skillOut, &equipOut),
                  uint32_t(ACCOUNT_TEMPLATE_KIND_NONE));
        AccountTemplateDataSkill zeroSkill{};
        AccountTemplateDataEquip zeroEquip{};
        EXPECT_EQ(std::memcmp(&skillOut, &zeroSkill, sizeof(zeroSkill)), 0);
        EXPECT_EQ(std::memcmp(&equipOut, &zeroEquip, sizeof(zeroEquip)), 0);
    }
}

} // namespace

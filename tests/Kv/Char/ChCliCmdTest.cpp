// The character client's commands through the real message layer: msgpeer receives
// the client messages over loopback and each is checked field by field against the
// structure it must unpack to. Guards, skill-use reasons, transactions and player texts.
#include "ChCliTestFixture.h"

#include "Kv/Char/CharCli.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Char/Cli/ChCliBase.h"
#include "Kv/Account/AcctTemplate.h"
#include "Kv/Char/Cli/ChCliAttrib.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Const/ConstAttrib.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Item/Cli/ItCliApi.h"

#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerServer.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <variant>

namespace {

constexpr uint32_t CH_PEER_CHANNEL = 0x57;
// MsgConnOpen gets the length of this array as a literal 20, so the two must change together.
const uint8_t s_chPeerValue[20] = {1, 4, 1, 4, 2, 1, 3, 5, 6, 2, 3, 7, 3, 0, 9, 5, 0, 4, 8, 8};
// Open sends these words raw through the socket, before the message connection exists.
const uint32_t s_chPeerConnect[4] = {0x000C0400, 37628, 1, 4};
// Set by the handshake callback and polled by the receive loop in Open. It outlives a test, so
// SetUp resets it.
bool s_chPeerHandshaken;

// A code other than 0 leaves the flag false, so Open keeps receiving and then fails on the closed
// connection or on empty data.
uint32_t ChPeerHandshake(void*, uint32_t code) {
    s_chPeerHandshaken = code == 0;
    return 1;
}

// Undoes the cast in Open: the handle that the message layer holds is really the fixture's
// CMsgPeerClientSocket, so no other kind of socket may come through here while this function is
// installed.
bool ChPeerSocketSend(IoSocket* socket, const void* data, uint32_t bytes) {
    return reinterpret_cast<CMsgPeerClientSocket*>(socket)->Send(data, bytes);
}

// A field of an expected message: a 32-bit slot, a text, or a list (32-bit elements or
// bytes, by the definition).
using ChField = std::variant<uint32_t, std::u16string, std::vector<uint32_t>, std::vector<uint8_t>>;

// Gives the 32-bit word that ChMsg stores for a float, by the client's own CharMsgFloat, so that
// expected floats can be compared bit by bit.
uint32_t ChF(float value) {
    return uint32_t(CharMsgFloat(value));
}

// The unpacked structure the peer must produce for the message.
std::vector<uint8_t> ChMsg(uint32_t id, std::vector<ChField> fields) {
    // The layout comes from the client's own send table, looked up by message id. The values must
    // therefore be listed in the order of the table's fields.
    uint32_t count;
    const MsgSendDef* defs = CharMsgGetSendDefs(&count);
    const MsgSendDef* def = nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (defs[i].cmds[0] == id)
            def = &defs[i];
    EXPECT_TRUE(def) << std::hex << id;
    if (!def)
        return {};
    // The vector starts zeroed, so the unused tail of a text or list counts as zeros in the
    // comparison with what the peer unpacked.
    std::vector<uint8_t> out(CMsgPeerCodec::StructBytes(def->cmds, def->count));
    std::memcpy(out.data(), &id, 4);
    // The two cursors move apart: pos is a byte offset that starts after the 4-byte id, while
    // field counts the values used so far.
    size_t pos = 4, field = 0;
    for (uint32_t i = 1; i < def->count; ++i) {
        const uint32_t cmd = def->cmds[i];
        const uint32_t kind = MSG_FIELD_KIND_GET(cmd);
        // The block has no value of its own. The count command before it has already written the
        // elements and moved pos past their whole room.
        if (kind == MSG_FIELD_VAR_BLOCK)
            continue;
        EXPECT_LT(field, fields.size()) << std::hex << id;
        if (field >= fields.size())
            break;
        // The kind of the command picks the alternative that is read below. A value of the wrong
        // alternative makes std::get throw, which ends the test.
        const ChField& value = fields[field++];
        if (kind == MSG_FIELD_STRING) {
            // A text fills its whole buffer whatever its length: with 32 characters pos moves on
            // by 64 bytes. The terminator needs no copy, since the buffer is already zero.
            const std::u16string& text = std::get<std::u16string>(value);
            if (!text.empty())
                std::memcpy(&out[pos], text.data(), 2 * text.size());
            pos += 2 * MSG_FIELD_COUNT_GET(cmd);
        } else if (kind == MSG_FIELD_VAR_COUNT) {
            // The room in bytes is the largest count shifted by the element size's power of two.
            // With 16 elements and a shift of 2 that is 64 bytes, reserved even when the list is
            // short.
            const size_t max = size_t(MSG_FIELD_COUNT_GET(cmd)) << MSG_FIELD_INDEX_GET(cmd);
            uint32_t n;
            // The element size is taken from the value given, not from the definition, so the
            // caller must choose words or bytes to suit the field. For an empty list both give the
            // same bytes.
            if (const auto* words = std::get_if<std::vector<uint32_t>>(&value)) {
                n = uint32_t(words->size());
                if (n)
                    std::memcpy(&out[pos + 4], words->data(), 4 * n);
            } else {
                const auto& bytes = std::get<std::vector<uint8_t>>(value);
                n = uint32_t(bytes.size());
                if (n)
                    std::memcpy(&out[pos + 4], bytes.data(), n);
            }
            // The count comes first and the elements follow at once, which is why the copies above
            // start at pos + 4.
            std::memcpy(&out[pos], &n, 4);
            pos += 4 + max;
        } else {
            // Integers take a full 32-bit slot in the unpacked structure, whether they travel as
            // one, two or four bytes.
            const uint32_t word = std::get<uint32_t>(value);
            std::memcpy(&out[pos], &word, 4);
            pos += 4;
            // Two floats take two values.
            if (kind == MSG_FIELD_DWORD2 && field < fields.size()) {
                // A point thus uses three values in the list: x and y here, and its plane as the
                // next field.
                const uint32_t second = std::get<uint32_t>(fields[field++]);
                std::memcpy(&out[pos], &second, 4);
                pos += 4;
            }
        }
    }
    // Catches a list with too many values. One with too few is caught inside the loop.
    EXPECT_EQ(field, fields.size()) << std::hex << id;
    return out;
}

// Consecutive numbers: ChRange(500, 16) gives 500 to 515.
std::vector<uint32_t> ChRange(uint32_t first, uint32_t count) {
    std::vector<uint32_t> out(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = first + i;
    return out;
}

// The first skill whose record passes the test.
template <class F> uint32_t ChFindSkill(F test) {
    // Starts at 1, so skill 0 is not considered. Picking by property keeps the tests free of fixed
    // skill ids.
    for (uint32_t skill = 1; skill < SKILLS; ++skill)
        if (test(*ConstSkillGetData(skill)))
            return skill;
    // Records a failure but lets the test run on, so a skill id must still be returned.
    ADD_FAILURE() << "no such skill";
    return 1;
}

// The test's skill bar: every hot key holds skill bar[hotKey] with value 100 + hotKey.
uint32_t s_chBar[CHAR_SKILL_HOTKEYS];
// The answer of the second hook. Zero lets the use go on, and another value must come back from
// CharCliSkillUseHotKey unchanged.
int32_t s_chUsable;
// The hot keys told to the third hook, in order. A refused use must leave no entry here.
std::vector<uint32_t> s_chUsed;
// The hooks read the statics above at each call, so a test can change the bar or the answer
// without installing the hooks again.
const CharCliSkillHooks s_chHooks = {
    [](AgentId, uint32_t hotKey, uint32_t* skill, uint32_t* value) -> int32_t {
        // An empty hot key answers 9 and leaves skill and value unwritten. The skill test expects
        // this same 9 back from the use.
        if (!s_chBar[hotKey])
            return 9;
        *skill = s_chBar[hotKey];
        *value = 100 + hotKey;
        return 0;
    },
    [](AgentId, uint32_t) { return s_chUsable; },
    [](AgentId, uint32_t hotKey) { s_chUsed.push_back(hotKey); },
};

} // namespace

// Runs the client's senders over a real loopback connection. A test builds its expected messages
// first, passes their number to Open, calls the senders, and compares with Sent, which flushes and
// waits for the peer. Open must come before the first sender, and Sent after the last, because the
// peer closes once the announced number has arrived.
class CharCliMsgTest : public CharCliTest {
protected:
    void SetUp() override {
        CharCliTest::SetUp();
        ItemCliTestReset();
        uint32_t count;
        const MsgSendDef* defs = CharMsgGetSendDefs(&count);
        // Channel and peer get the same definitions, so the peer can unpack whatever the client
        // packs from this table.
        MsgChannelRegister(CH_PEER_CHANNEL, nullptr, defs, count, nullptr, 0);
        MsgConnTestSetSocketSend(ChPeerSocketSend);
        // The server and the MsgConnOpen call in Open must use the same key block, so it is
        // fetched once and kept in the fixture.
        m_block = MsgGetKeyBlock(&m_blockBytes);
        m_server = std::make_unique<CMsgPeerServer>(m_block, MSG_PEER_SERVER_PRIVATE);
        m_server->AddRecvDefs(defs, count);
        s_chPeerHandshaken = false;
        // These statics outlive a test. Without the reset, a bar or a list of uses left by one
        // test would change the results of the next.
        s_chUsed.clear();
        s_chUsable = 0;
        std::memset(s_chBar, 0, sizeof(s_chBar));
        // The broadcast checks can see just the messages that m_frame subscribes to.
        FrameSubscribe(m_frame, CHAR_UI_MSG_QUEST_MARKER);
        FrameSubscribe(m_frame, CHAR_UI_MSG_QUEST_DESELECTED);
    }
    void TearDown() override {
        // The agent layer lets go of the connection before it is closed below, so nothing sends
        // through a closed one during the rest of the teardown.
        AgentSetConnection(nullptr);
        CharCliSetSkillHooks(nullptr);
        // Null when a test never called Open, or when Open stopped at an early assertion. The
        // socket hook is still installed here, since closing may need to send.
        if (m_conn)
            MsgConnClose(m_conn, false, 0);
        m_server.reset();
        MsgConnTestSetSocketSend(nullptr);
        MsgChannelUnregister(CH_PEER_CHANNEL, nullptr);
        ItemCliTestReset();
        CharCliTest::TearDown();
    }
    // Connects and waits for the handshake; the peer closes after `expected` messages.
    void Open(size_t expected) {
        // The script must be set before Start. With too small a number the peer would close while
        // messages are still to come; with too large a number it would wait for messages that
        // never arrive.
        m_server->SetScript({MsgPeerStep::Expect(expected, 5000), MsgPeerStep::Close()});
        // A failed ASSERT leaves just this function, not the test that called it, so the test body
        // still runs on without a connection.
        ASSERT_TRUE(m_server->Start());
        ASSERT_TRUE(m_client.Connect(m_server->Port()));
        ASSERT_TRUE(m_client.Send(s_chPeerConnect, sizeof(s_chPeerConnect)));
        // Begins the handshake on the socket connected above. The socket travels as an opaque
        // handle that ChPeerSocketSend casts back.
        m_conn = MsgConnOpen(reinterpret_cast<IoSocket*>(&m_client), CH_PEER_CHANNEL,
                             ChPeerHandshake, m_blockBytes, m_block, 20, s_chPeerValue);
        ASSERT_TRUE(m_conn);
        // Nothing else pumps the socket here, so the received bytes are fed to the connection by
        // hand until the callback sets the flag. The 5000 ms limit turns a silent peer into a
        // failure instead of a hang.
        for (bool closed = false; !s_chPeerHandshaken && !closed;) {
            std::vector<uint8_t> data = m_client.Recv(5000, &closed);
            ASSERT_FALSE(data.empty());
            ASSERT_EQ(MsgConnReceive(m_conn, data.data(), uint32_t(data.size()), nullptr), 1u);
        }
        // Done last, so that no sender can reach the connection before its handshake has finished.
        AgentSetConnection(m_conn);
    }
    // What the peer received, after the client's buffer went out.
    std::vector<std::vector<uint8_t>> Sent() {
        // Senders may leave their messages in the connection's buffer. Without the flush the peer
        // could wait for them until its script runs out of time.
        MsgConnFlush(m_conn);
        EXPECT_TRUE(m_server->Wait(10000)) << m_server->Error();
        return m_server->Received();
    }
    // The own character, alive, at (100, 100) facing +x.
    CharCliChar* Own() {
        // Creating the character also sends broadcasts. They are cleared below, so Received()[0]
        // is the first one that the test itself causes.
        MakeOwn();
        CharCliChar* own = Char(1);
        AvTestReset();
        char_test::Received().clear();
        return own;
    }
    // The y coordinate is always invalid, so whether a quest counts as having a marker depends on
    // markerX alone.
    static void AddQuest(uint32_t id, float markerX) {
        CharCliQuest quest = {};
        quest.questId = id;
        quest.flags = 3;
        quest.markerX = markerX;
        quest.markerY = AGENT_INVALID_COORD;
        quest.markerPlane = 2;
        quest.mapId = 55;
        Ctx()->challengeSortArray.Add(quest);
    }

    const void* m_block = nullptr;
    uint32_t m_blockBytes = 0;
    std::unique_ptr<CMsgPeerServer> m_server;
    // The connection holds this object's address, so it must outlive m_conn. TearDown closes the
    // connection while the members still exist.
    CMsgPeerClientSocket m_client;
    MsgConn* m_conn = nullptr;
};

TEST_F(CharCliMsgTest, CommandsAndPlainSendersGoOutFieldByField) {
    Own();
    AddQuest(11, 40.0f);
    AddQuest(12, AGENT_INVALID_COORD);
    // A full block, to show that the largest size passes whole.
    const std::vector<uint8_t> prefs(CHAR_MSG_PREFS_MAX, 0xA5);
    const std::vector<uint32_t> list16 = ChRange(1000, CHAR_MSG_LIST_MAX);
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    const uint32_t skills[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    // In the order of the calls below. Some calls make two messages: CharCliHeroDisableAndKick(5)
    // gives 0x1e and then 0x55 with 0, and CharCliHeroSetBuild(6, 2) gives 0x1e and then 0x55 with
    // 3, one more than its argument.
    std::vector<std::vector<uint8_t>> expected = {
        ChMsg(0x13, {11u, 0u}),
        ChMsg(0x13, {12u, 1u}),
        ChMsg(0x12, {}),
        ChMsg(0x10, {11u}),
        ChMsg(0x11, {12u}),
        ChMsg(0x1d, {37u}),
        ChMsg(0x1e, {37u}),
        ChMsg(0x1e, {5u}),
        ChMsg(0x55, {5u, 0u}),
        ChMsg(0x1e, {6u}),
        ChMsg(0x55, {6u, 3u}),
        ChMsg(0x14, {10u, 2u}),
        ChMsg(0x15, {10u, 20u}),
        ChMsg(0x16, {10u}),
        ChMsg(0x18, {10u, 7u}),
        ChMsg(0x19, {10u, ChF(1.5f), ChF(2.5f), 3u}),
        ChMsg(0x1a, {ChF(-1.0f), ChF(8.0f), 0u}),
        ChMsg(0x1f, {0xFFu}),
        ChMsg(0x22, {2u, 30u}),
        ChMsg(0x24, {30u, 0xDEADBEEFu, 7u}),
        ChMsg(0x27, {}),
        ChMsg(0x2a, {9u, list16}),
        ChMsg(0x2a, {9u, std::vector<uint32_t>{}}),
        ChMsg(0x2b, {4u, 1u}),
        ChMsg(0x33, {1u, 2u, std::vector<uint32_t>{7, 8, 9, 10}}),
        ChMsg(0x35, {3u, std::u16string(u"Name"), std::u16string(u"TAG")}),
        ChMsg(0x37, {9u, 1u, 2u, 3u, 4u, 5u, 0xFFFFu, 6u}),
        ChMsg(0x44, {prefs}),
        ChMsg(0x4b, {1u, 2u, 3u, std::vector<uint32_t>{4, 5}, 6u, list16}),
        ChMsg(0x4d, {7u, std::u16string(u"hello")}),
        ChMsg(0x4e, {1u, 0xABCDu, 2u}),
        ChMsg(0x4f, {30u, 1u, 0x1234u, 2u}),
        ChMsg(0x56, {1u, 2u}),
        ChMsg(0x58, {}),
        ChMsg(0x5f, {3u, 4u}),
        ChMsg(0xbf, {std::u16string(u"kick"), 5u}),
        ChMsg(0xc0, {30u, 31u}),
        ChMsg(0x0f, {30u, std::vector<uint32_t>{1, 2}, std::vector<uint32_t>{5, 6}}),
        ChMsg(0x1b, {30u, 400u, 1u, 31u}),
        ChMsg(0x5c, {30u, std::vector<uint32_t>(skills, skills + 8)}),
        ChMsg(0x3f, {ChF(1.0f), ChF(0.25f)}),
    };
    Open(expected.size());
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    // Quest 11 has a marker at x 40 and goes out with 0. Quest 12 has none and goes out with 1.
    CharCliQuestSetActive(11);
    CharCliQuestSetActive(12);
    CharCliQuestDeselect();
    CharCliQuestAbandon(11);
    CharCliQuestRequestInfo(12);
    EXPECT_EQ(CharCliHeroAdd(37), 0u);
    EXPECT_EQ(CharCliHeroKick(37), 0u);
    CharCliHeroDisableAndKick(5);
    CharCliHeroSetBuild(6, 2);
    CharCliHeroSetMode(10, 2);
    CharCliHeroCommand(10, 20);
    CharCliHeroCancel(10);
    CharCliHeroUseSkill(10, 7);
    // Outposts have no hero moves; game maps no hero adds or kicks.
    EXPECT_EQ(CharCliHeroMoveToPoint(10, {1.5f, 2.5f, 3, 0}), uint32_t(MISSION_MAP_OUTPOST));
    // From here the hero adds and kicks are refused. The result is then the map kind and not 0,
    // and no message may go out.
    MissionCliTestSetMap(MISSION_MAP_GAME);
    EXPECT_EQ(CharCliHeroAdd(1), uint32_t(MISSION_MAP_GAME));
    EXPECT_EQ(CharCliHeroKick(1), uint32_t(MISSION_MAP_GAME));
    EXPECT_EQ(CharCliHeroMoveToPoint(10, {1.5f, 2.5f, 3, 0}), 0u);
    EXPECT_EQ(CharCliHeroesMoveToPoint({-1.0f, 8.0f, 0, 0}), 0u);
    CharCliSetObserveAuto(0xFF);
    CharCliSendAgentCall(2, 30);
    // The top bit is set in this value, so a sender that narrowed it or treated it as signed would
    // show up.
    CharCliAnnounceEquipSet(30, 0xDEADBEEF, 7);
    CharCliSendMsg27();
    // The longest list and then an empty one with a null pointer. Both must go out, the second
    // with a count of 0.
    CharCliDrawMinimap(9, CHAR_MSG_LIST_MAX, list16.data());
    CharCliDrawMinimap(9, 0, nullptr);
    // Takes one argument but sends two fields; the second is 1.
    CharCliSendMsg2BSet(4);
    const uint32_t four[4] = {7, 8, 9, 10};
    CharCliGuildAddService(1, 2, 4, four);
    CharCliGuildRegister(3, u"Name", u"TAG");
    // The five bytes go out as five separate fields between the first argument and 0xFFFF, not as
    // a list.
    CharCliGuildSetTabard(9, five, 0xFFFF, 6);
    CharCliSendPrefs(uint32_t(prefs.size()), prefs.data());
    const uint32_t two[2] = {4, 5};
    CharCliRequestQuote(1, 2, 3, 2, two, 6, CHAR_MSG_LIST_MAX, list16.data());
    CharCliSetAccountName(7, u"hello");
    CharCliSendUnequip(1, 0xABCD, 2);
    CharCliSendHeroUnequip(30, 1, 0x1234, 2);
    CharCliSetEquipVisibility(1, 2);
    CharMsgSendTitleCmd58();
    CharCliSendChangeProfession(3, 4);
    CharCliVote(u"kick", 5);
    CharMsgSendAgentSelect(30, 31);
    const uint32_t attributes[2] = {1, 2}, values[2] = {5, 6};
    CharMsgSendAttribSetAll(30, 2, attributes, values);
    CharMsgSendSkillBarCmd1B(30, 400, 1, 31);
    CharMsgSendSkillBarSetAll(30, 8, skills);
    CharMsgSendBuffCmd(1.0f, 0.25f);
    // Compares number, order and bytes at once. A refused call that sent something after all would
    // shift the messages behind it.
    EXPECT_EQ(Sent(), expected);
    // The quest with a marker told the UI where; the one without did not.
    ASSERT_GE(char_test::Received().size(), 2u);
    EXPECT_EQ(char_test::Received()[0], (char_test::Broadcast{CHAR_UI_MSG_QUEST_MARKER, {11}}));
    // The marker of quest 11 is directly followed by the deselection, so making quest 12 active
    // told the UI of no marker.
    EXPECT_EQ(char_test::Received()[1], (char_test::Broadcast{CHAR_UI_MSG_QUEST_DESELECTED, {}}));
    EXPECT_EQ(Ctx()->activeQuest, 0xFFFFFFFFu);
}

TEST_F(CharCliMsgTest, GuardedSendersNeedALivingControlledCharacter) {
    // Without a controlled character only the unguarded one goes out; then dead.
    const uint8_t prefs[2] = {0x12, 0x34};
    // The first message belongs to the round without a controlled character, the other two to the
    // round with a dead one. The differing agents 3 and 4 tell the focus messages apart.
    const std::vector<std::vector<uint8_t>> expected = {
        ChMsg(0x41, {3u}), ChMsg(0x44, {std::vector<uint8_t>(prefs, prefs + 2)}), ChMsg(0x41, {4u})};
    Open(expected.size());
    // On a game map, so that the outpost refusal of CharCliSkillUseHotKey can't supply the results
    // checked below.
    MissionCliTestSetMap(MISSION_MAP_GAME);
    const auto guarded = [] {
        CharCliSendMsg27();
        CharMsgSendCoreAction32(3);
        CharMsgSendSkillPlace(3);
        CharMsgSendCoreAction25(3, 1);
        CharCliGuildRegister(3, u"x", u"y");
        CharCliSetAccountName(3, u"x");
        CharCliSendControlledLinkCommand();
    };
    guarded();
    // Returns 0 although nothing is sent, so 0 from this call does not prove that a report went
    // out.
    EXPECT_EQ(CharCliSendControlledPosition(), 0);
    // Without a controlled character the skill use answers 1, before any hot key is looked at.
    EXPECT_EQ(CharCliSkillUseHotKey(1, 0, 0, 0), 1);
    CharCliSendPrefs(2, prefs);
    CharCliSendFocusAgent(3);
    CharCliChar* own = Own();
    // The extra bit 0x100 makes the status 0x110, so the codes below show that the whole status is
    // used and not just the dead bit.
    own->m_status = CHAR_STATUS_DEAD | 0x100;
    CharCliSendMsg27();
    CharMsgSendCoreAction32(3);
    CharMsgSendSkillPlace(3);
    CharCliGuildRegister(3, u"x", u"y");
    // NOT (status >> 4): a negative code.
    EXPECT_EQ(CharCliSendControlledPosition(), int32_t(~(0x110u >> 4)));
    // Worked through: 0x110 >> 4 is 0x11, or 17, and NOT 17 is -18.
    EXPECT_EQ(CharCliSkillUseHotKey(1, 0, 0, 0), int32_t(~(0x110u >> 4)));
    const uint32_t item = 5;
    // The same code as above, written out. The transaction is refused for the status, so its item
    // need not exist.
    EXPECT_EQ(CharCliSendTransaction(1, 2, 1, &item, nullptr, 3, 0, nullptr, 4), -18);
    // The preferences need a controlled character, living or not.
    CharCliSendPrefs(2, prefs);
    CharCliSendFocusAgent(4);
    EXPECT_EQ(Sent(), expected);
}

// Needs no fixture, since the code depends on its two arguments alone.
TEST(CharCliMoveCode, SignsOfForwardAndSidewaysGiveTheMoveType) {
    struct Case {
        int32_t forward, sideways;
        uint32_t code;
    };
    // Forward gives 1 to 3 and backward 4 to 6, each in the order straight, left, right; sideways
    // alone gives 7 and 8. No input at all counts as straight forward, 1. The last row shows that
    // size is ignored: (5, -9) gives the same 2 as (1, -1).
    const Case cases[] = {{1, -1, 2}, {1, 0, 1},  {1, 1, 3},  {-1, -1, 5}, {-1, 0, 4},
                          {-1, 1, 6}, {0, -1, 7}, {0, 0, 1},  {0, 1, 8},   {5, -9, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(CharCliMoveCode(c.forward, c.sideways), c.code) << c.forward << "," << c.sideways;
}

TEST_F(CharCliMsgTest, PositionReportsSkipMovesUnderAUnitAndKeysSendTheirCode) {
    CharCliChar* own = Own();
    // The key moves below scale this by 40, which gives the step (0, 40) in the 0x3c messages.
    const float direction[2] = {0, 1};
    // Three position reports are asked for below but two are listed, because the middle one must
    // be dropped.
    const std::vector<std::vector<uint8_t>> expected = {
        ChMsg(0x46, {ChF(100), ChF(100), 0u}),
        ChMsg(0x46, {ChF(101), ChF(100), 0u}),
        ChMsg(0x3c, {ChF(101), ChF(100), 0u, ChF(0), ChF(40), 1u}),
        ChMsg(0x3c, {ChF(101), ChF(100), 0u, ChF(0), ChF(40), 5u}),
        ChMsg(0x3d, {ChF(300), ChF(300), 0u}),
        ChMsg(0x47, {ChF(10), ChF(4095), 0u}),
        ChMsg(0x3f, {ChF(AGENT_INVALID_COORD), ChF(0.5f)}),
    };
    Open(expected.size());
    EXPECT_EQ(CharCliSendControlledPosition(), 0);
    // Less than one unit on the same plane: nothing.
    AgentCmdSetPosition(WORLD_ASYNC, 1, {100.99f, 100.5f, 0, 0});
    // The offsets are 0.99 and 0.5, a straight distance of about 1.11, and still nothing goes out.
    // The limit of one unit therefore does not apply to the straight distance.
    EXPECT_EQ(CharCliSendControlledPosition(), 0);
    // Exactly one unit in x from the last report at (100, 100), which is enough to send again.
    AgentCmdSetPosition(WORLD_ASYNC, 1, {101.0f, 100.0f, 0, 0});
    EXPECT_EQ(CharCliSendControlledPosition(), 0);
    // Keys: the code of (0, 0) is 1, back-left 5; the report of the next position is due.
    CharCliMoveControlledByKeys(direction, 40, 0, 0, true);
    EXPECT_EQ(own->lastMoveType, 1u);
    // The key message carries the character's current position, so it is put back to (101, 100)
    // before the second move.
    AgentCmdSetPosition(WORLD_ASYNC, 1, {101.0f, 100.0f, 0, 0});
    CharCliMoveControlledByKeys(direction, 40, -1, -1, true);
    EXPECT_EQ(own->lastMoveType, 5u);
    // The move has made the last reported position invalid, so no distance to it can hold back the
    // next report.
    EXPECT_FALSE(std::isfinite(Ctx()->lastSentPos.x));
    // With false as the last argument no third 0x3c message goes out.
    CharCliMoveControlledByKeys(direction, 40, 1, 0, false);
    // Points: inside the map rectangle only (its far edges are outside).
    const float outside[2] = {4096, 10}, inside[2] = {300, 300};
    // An x of 4096 lies on the far edge and is dropped, so the single 0x3d message is the one for
    // (300, 300).
    CharCliMoveControlledToPoint(outside);
    CharCliMoveControlledToPoint(inside);
    const float edge[2] = {10, 4096}, lastRow[2] = {10, 4095};
    CharCliSendMapPoint(edge);
    // The last accepted row: 4095 goes out, while 4096 just before it did not.
    CharCliSendMapPoint(lastRow);
    AgentStopMove(1, 0);
    // A rotation by input has no angle to stop at, so the message carries AGENT_INVALID_COORD in
    // its first field and the input 0.5 in its second.
    CharCliRotateControlled(0.5f);
    EXPECT_EQ(Sent(), expected);
}

TEST_F(CharCliMsgTest, SkillUseReasonsAndTheTwoSkillMessages) {
    // Type 14 goes out as 0x26. A campaign below 31 keeps the bit 1 << campaign positive as an
    // int32_t, and without the flag the use must stop a moving character.
    const uint32_t attack = ChFindSkill([](const ConstSkill& s) {
        return s.type == 14 && s.campaign < 31 && !(s.flags & SKILL_FLAG_KEEPS_MOVING);
    });
    // Goes out as 0x45. The filter leaves out the types 0 and 17, which are not used from the bar,
    // and skills that let the character keep moving.
    const uint32_t other = ChFindSkill([](const ConstSkill& s) {
        return s.type != 14 && s.type != 0 && s.type != 17 && s.campaign < 31 &&
               !ConstSkillTypeKeepsMoving(s.type) && !(s.flags & SKILL_FLAG_KEEPS_MOVING);
    });
    const uint32_t passive = ChFindSkill([](const ConstSkill& s) {
        return (s.type == 0 || s.type == 17) && s.campaign < 31;
    });
    // The chapter check works with one bit for each campaign: campaign 2, for example, is bit 4.
    // The same bit comes back as the reason when the chapter is missing.
    const uint32_t attackBit = 1u << ConstSkillGetData(attack)->campaign;
    const uint32_t otherBit = 1u << ConstSkillGetData(other)->campaign;
    // The second number is what the first hook gave, 100 for hot key 0 and 101 for hot key 1. The
    // differing third and fourth numbers show which call made which message.
    const std::vector<std::vector<uint8_t>> expected = {
        ChMsg(0x26, {attack, 100u, 50u, 7u}),
        ChMsg(0x45, {other, 101u, 51u, 8u}),
        ChMsg(0x45, {other, 101u, 52u, 9u}),
    };
    Open(expected.size());
    CharCliChar* own = Own();
    s_chBar[0] = attack;
    s_chBar[1] = other;
    s_chBar[2] = passive;
    // Outposts return their map kind; without the skill bar every hot key is empty.
    EXPECT_EQ(CharCliSkillUseHotKey(1, 0, 50, 7), int32_t(MISSION_MAP_OUTPOST));
    MissionCliTestSetMap(MISSION_MAP_GAME);
    // The bar arrays are already filled, but the hooks that read them are not installed yet.
    EXPECT_EQ(CharCliSkillUseHotKey(1, 0, 50, 7), CHAR_SKILL_HOTKEY_EMPTY);
    CharCliSetSkillHooks(&s_chHooks);
    // Hot key 3 was left empty, so the hook's own 9 comes through.
    EXPECT_EQ(CharCliSkillUseHotKey(1, 3, 50, 7), 9);
    s_chUsable = 4;
    // A refusal by the second hook also comes through unchanged, and neither a message nor an
    // entry in s_chUsed may result.
    EXPECT_EQ(CharCliSkillUseHotKey(1, 0, 50, 7), 4);
    s_chUsable = 0;
    // The chapter of the skill must be in the account's mask (PvM here).
    MissionCliTestSetChapterMasks(0xFFFFFFFF, ~attackBit);
    // The first mask holds every bit and does not help: on this map the second one decides.
    EXPECT_EQ(CharCliSkillUseHotKey(1, 0, 50, 7), int32_t(attackBit));
    MissionCliTestSetChapterMasks(0, attackBit | otherBit);
    // The character must be moving, or the stop checked after the skill use would prove nothing.
    ASSERT_TRUE(CharCliCharMoveToPoint(own, {100, 1100, 0, 0}));
    EXPECT_EQ(CharCliSkillUseHotKey(1, 0, 50, 7), 0);
    EXPECT_EQ(own->moveSequence, 0u); // stopped to use it
    // Hot key 1 holds the other skill, so the same call now makes a 0x45 message.
    EXPECT_EQ(CharCliSkillUseHotKey(1, 1, 51, 8), 0);
    // A passive skill is not used from the bar: the reason value comes back.
    EXPECT_EQ(CharCliSkillUseHotKey(1, 2, 51, 8), int32_t(1u << ConstSkillGetData(passive)->campaign));
    // Sealed-deck and all-skills missions skip the chapter check, reason 1.
    MissionCliTestSetChapterMasks(0, 0);
    // Both masks are empty now, so the mission alone can let a skill pass. The passive one sends
    // nothing and gives back the reason value, which makes it a probe that leaves the message list
    // alone.
    for (uint32_t mission : {721u, 725u, 796u, 823u, 836u}) {
        MissionCliTestSetMission(mission);
        EXPECT_EQ(CharCliSkillUseHotKey(1, 2, 52, 9), 1) << mission;
    }
    // Still on 836, the last mission of the loop. With empty masks a skill really goes out, as the
    // third expected message.
    EXPECT_EQ(CharCliSkillUseHotKey(1, 1, 52, 9), 0);
    // The ids just below and above those tested before: here the check applies again, and the
    // reason is the campaign bit instead of 1.
    for (uint32_t mission : {720u, 726u, 822u, 837u}) {
        MissionCliTestSetMission(mission);
        EXPECT_EQ(CharCliSkillUseHotKey(1, 2, 52, 9), int32_t(1u << ConstSkillGetData(passive)->campaign)) << mission;
    }
    // Three successful uses, three entries. The refusals and the passive skill never reached the
    // third hook.
    EXPECT_EQ(s_chUsed, (std::vector<uint32_t>{0, 1, 1}));
    EXPECT_EQ(Sent(), expected);
}

TEST_F(CharCliMsgTest, TransactionsLeaveOutWholeQuantitiesAndPlayerTextsAreCut) {
    Own();
    // Items 500 to 515 with the quantities 10 to 25, filled in below.
    const std::vector<uint32_t> items = ChRange(500, CHAR_MAX_TRANSACT_ITEM_COUNT);
    std::vector<uint32_t> whole(items.size()), part(items.size());
    for (uint32_t i = 0; i < items.size(); ++i) {
        ItemCliTestAdd(items[i], 2, 10 + i);
        whole[i] = part[i] = 10 + i;
    }
    // The last item now offers 1 of its 25. One partial quantity must be enough to send the
    // quantities of all sixteen.
    part[15] = 1;
    std::vector<uint8_t> partBytes(part.begin(), part.end());
    // Each pair is a text that is too long and the part that must remain: 40 characters become 31,
    // and 200 become 121.
    const std::u16string long40(40, u'a'), cut31(31, u'a');
    const std::u16string long200(200, u'b'), cut121(121, u'b');
    // Message 0x49 has no quantities and 0x4c has them for both sides. The first and third
    // transactions use the short form, the second the long one.
    const std::vector<std::vector<uint8_t>> expected = {
        ChMsg(0x49, {1u, 2u, items, 3u, std::vector<uint32_t>{7}}),
        ChMsg(0x4c, {1u, 2u, items, partBytes, 3u, std::vector<uint32_t>{}, std::vector<uint8_t>{}}),
        ChMsg(0x49, {1u, 2u, std::vector<uint32_t>{}, 3u, items}),
        ChMsg(0x35, {1u, cut31, std::u16string(u"abcde")}),
        ChMsg(0x35, {1u, cut31, std::u16string(u"abcde")}),
        ChMsg(0x4d, {2u, cut121}),
        ChMsg(0xbf, {cut31, 0u}),
    };
    Open(expected.size());
    const uint32_t seven = 7;
    // The quantities given equal those the client knows for the items, so they may be left out.
    EXPECT_EQ(CharCliSendTransaction(1, 2, 16, items.data(), whole.data(), 3, 1, &seven, 4), 0);
    // The receiving side is empty, yet the long form still carries its two lists, each with a
    // count of 0.
    EXPECT_EQ(CharCliSendTransaction(1, 2, 16, items.data(), part.data(), 3, 0, nullptr, 4), 0);
    EXPECT_EQ(CharCliSendTransaction(1, 2, 0, nullptr, nullptr, 3, 16, items.data(), 4), 0);
    // Capacity 32 and 6: 31 and 5 characters at most, the rest is cut.
    CharCliGuildRegister(1, long40.c_str(), u"abcdefgh");
    // Exactly at the limit: nothing is cut, and the message equals the one before it.
    CharCliGuildRegister(1, cut31.c_str(), u"abcde");
    CharCliSetAccountName(2, long200.c_str());
    CharCliVote(long40.c_str(), 0);
    EXPECT_EQ(Sent(), expected);
}

// The sent table against the message layouts, in the compact form "A" agent, "1"/"2"/"4"
// integers of that many bytes, "P" point (two floats and a 16-bit plane), "T<n>" text of
// an n-character buffer, "L<n>" up to n words, "B<n>" up to n bytes.
TEST(CharMsgSendTable, EightySixRowsWithTheirFields) {
    // In the order of the table itself, since the loop below compares row by row. The ids have
    // gaps: 0x2c is absent, and 0x61 is followed by 0xbf.
    const std::vector<std::pair<uint32_t, std::string>> rows = {
        {0x0d, "A 4 4"}, {0x0e, "A 4 4"}, {0x0f, "A L16 L16"}, {0x10, "4"}, {0x11, "4"},
        {0x12, ""}, {0x13, "4 1"}, {0x14, "A 4"}, {0x15, "A A"}, {0x16, "A"}, {0x17, "4"},
        {0x18, "A 4"}, {0x19, "A P"}, {0x1a, "P"}, {0x1b, "A 4 4 A"}, {0x1c, "A 4 4"},
        {0x1d, "2"}, {0x1e, "2"}, {0x1f, "1"}, {0x20, "A 4"}, {0x21, "A 4"}, {0x22, "1 A"},
        {0x23, "A 4"}, {0x24, "A 4 4"}, {0x25, "A 1"}, {0x26, "A 4 4 1"}, {0x27, ""},
        {0x28, "4"}, {0x29, "4"}, {0x2a, "4 L16"}, {0x2b, "4 1"}, {0x2d, ""}, {0x2e, "4"},
        {0x2f, "4"}, {0x30, "A 4"}, {0x31, "1"}, {0x32, "A"}, {0x33, "4 1 L4"}, {0x34, "4 1 4"},
        {0x35, "4 T32 T6"}, {0x36, "4 L4"}, {0x37, "4 1 1 1 1 1 2 1"}, {0x38, "A 1"},
        {0x39, "4 L4"}, {0x3a, "A"}, {0x3b, "4"}, {0x3c, "P P"}, {0x3d, "P"}, {0x3e, "A 1"},
        {0x3f, "4 4"}, {0x40, "A 1"}, {0x41, "A"}, {0x42, "1"}, {0x43, "4"}, {0x44, "B256"},
        {0x45, "4 4 A 1"}, {0x46, "P"}, {0x47, "P"}, {0x48, "A"}, {0x49, "1 4 L16 4 L16"},
        {0x4a, "1"}, {0x4b, "1 1 4 L16 4 L16"}, {0x4c, "1 4 L16 B16 4 L16 B16"}, {0x4d, "1 T122"},
        {0x4e, "1 2 1"}, {0x4f, "A 1 2 1"}, {0x50, "A 1"}, {0x51, "A 4"}, {0x52, "4"},
        {0x53, "4 4 1 1 1 1 1"}, {0x54, "4"}, {0x55, "2 4"}, {0x56, "4 4"}, {0x57, "4"},
        {0x58, ""}, {0x59, ""}, {0x5a, "4"}, {0x5b, "A 4 4 4"}, {0x5c, "A L8"},
        {0x5d, "A 4 4 4 4"}, {0x5e, "A 4 4 4"}, {0x5f, "1 1"}, {0x60, "T32"}, {0x61, "T32 1"},
        {0xbf, "T32 1"}, {0xc0, "A A"},
    };
    uint32_t count = 0;
    const MsgSendDef* defs = CharMsgGetSendDefs(&count);
    // These must be ASSERTs: the loop indexes rows by the table's count and would read past the
    // end if the two differed.
    ASSERT_EQ(count, 86u);
    ASSERT_EQ(rows.size(), 86u);
    for (uint32_t i = 0; i < count; ++i) {
        ASSERT_GE(defs[i].count, 1u);
        EXPECT_EQ(defs[i].cmds[0], rows[i].first) << i;
        std::string form;
        // Starts at 1 because the first command is the message id, checked above.
        for (uint32_t k = 1; k < defs[i].count; ++k) {
            const uint32_t cmd = defs[i].cmds[k];
            const uint32_t n = MSG_FIELD_COUNT_GET(cmd);
            std::string word;
            if (cmd == 0x10)
                word = "A";
            else if (cmd == 0x104 || cmd == 0x204 || cmd == 0x404)
                word = std::to_string(n);
            else if (cmd == 0x12 && k + 1 < defs[i].count && defs[i].cmds[k + 1] == 0x204)
                word = "P", ++k;
            else if (MSG_FIELD_KIND_GET(cmd) == MSG_FIELD_STRING && MSG_FIELD_INDEX_GET(cmd) == 1)
                word = "T" + std::to_string(n);
            else if ((cmd & 0xff) == 0x2b || (cmd & 0xff) == 0x0b) {
                // A count is followed by its block.
                word = ((cmd & 0xff) == 0x2b ? "L" : "B") + std::to_string(n);
                // A count without its block gets a "!", which no expected row contains, so the row
                // fails and the text shows where.
                if (k + 1 >= defs[i].count || defs[i].cmds[k + 1] != MSG_FIELD_VAR_BLOCK)
                    word += "!";
                // Steps over the block, which belongs to the count just named.
                ++k;
            } else
                word = "?" + std::to_string(cmd);
            form += (form.empty() ? "" : " ") + word;
        }
        // A command that fits no form stands as "?" with its number in the text, so a mismatch
        // also tells which command it was.
        EXPECT_EQ(form, rows[i].second) << std::hex << rows[i].first;
    }
}

// Lists past their field are cut, knots pack y over x, quantities go as bytes with 1 for
// a side without any, and no quantities at all is the short transaction.
TEST_F(CharCliMsgTest, SendersCutListsPackKnotsAndChooseTheTransaction) {
    const std::vector<uint32_t> twenty = ChRange(1, 20), values = ChRange(100, 20);
    const std::vector<uint32_t> ten = ChRange(50, 10);
    // The quantity 0x1FF does not fit a byte and goes out as 0xFF.
    const uint32_t give[3] = {7, 8, 9}, giveQ[3] = {2, 0x1FF, 16}, recv[2] = {4, 5};
    const uint32_t recvQ[2] = {3, 6};
    // The x goes to the low 16 bits and y to the high ones: (3, 5) becomes 0x00050003. The second
    // knot has the largest x, which must not spill into y.
    const CharMsgKnot knots[2] = {{3, 5}, {0xFFFF, 1}};
    const std::vector<uint8_t> prefs(CHAR_MSG_PREFS_MAX, 0x5A);
    const std::vector<std::vector<uint8_t>> expected = {
        ChMsg(0x0f, {30u, ChRange(1, 16), ChRange(100, 16)}),
        ChMsg(0x0f, {30u, ChRange(1, 16), ChRange(100, 16)}),
        ChMsg(0x0f, {30u, ChRange(1, 15), ChRange(100, 15)}),
        ChMsg(0x5c, {30u, std::vector<uint32_t>{}}),
        ChMsg(0x5c, {30u, ChRange(50, 8)}),
        ChMsg(0x5c, {30u, ChRange(50, 7)}),
        ChMsg(0x2a, {9u, std::vector<uint32_t>{0x00050003u, 0x0001FFFFu}}),
        ChMsg(0x4c, {1u, 2u, std::vector<uint32_t>(give, give + 3), std::vector<uint8_t>{2, 0xFF, 16},
                     3u, std::vector<uint32_t>(recv, recv + 2), std::vector<uint8_t>{1, 1}}),
        ChMsg(0x4c, {1u, 2u, std::vector<uint32_t>(give, give + 3), std::vector<uint8_t>{1, 1, 1},
                     3u, std::vector<uint32_t>(recv, recv + 2), std::vector<uint8_t>{3, 6}}),
        ChMsg(0x49, {1u, 2u, std::vector<uint32_t>(give, give + 3), 3u,
                     std::vector<uint32_t>(recv, recv + 2)}),
        ChMsg(0x49, {1u, 2u, std::vector<uint32_t>{}, 3u, std::vector<uint32_t>{}}),
        ChMsg(0x44, {prefs}),
        ChMsg(0x44, {std::vector<uint8_t>{}}),
    };
    Open(expected.size());
    // Around the limit of 16: 20 and 17 are both cut to the first 16, and 15 go out whole. Ids and
    // values are cut alike, so the pairs stay matched.
    CharMsgSendAttribSetAll(30, 20, twenty.data(), values.data());
    CharMsgSendAttribSetAll(30, 17, twenty.data(), values.data());
    CharMsgSendAttribSetAll(30, 15, twenty.data(), values.data());
    // A count of 0 with a null list is still sent, as an empty bar.
    CharMsgSendSkillBarSetAll(30, 0, nullptr);
    // Nine skills for a field of eight: 50 to 57 go out and 58 is dropped.
    CharMsgSendSkillBarSetAll(30, 9, ten.data());
    CharMsgSendSkillBarSetAll(30, 7, ten.data());
    CharMsgSendMinimapDraw(9, 2, knots);
    // One side with quantities is enough for the long form, so the other side is filled with ones.
    // The next call does the same the other way round.
    CharMsgSendTransaction(1, 2, 3, give, giveQ, 3, 2, recv, nullptr);
    CharMsgSendTransaction(1, 2, 3, give, nullptr, 3, 2, recv, recvQ);
    // No quantities on either side: the short form, which has no byte lists.
    CharMsgSendTransaction(1, 2, 3, give, nullptr, 3, 2, recv, nullptr);
    CharMsgSendTransaction(1, 2, 0, nullptr, nullptr, 3, 0, nullptr, nullptr);
    CharMsgSendPrefData(CHAR_MSG_PREFS_MAX, prefs.data());
    CharMsgSendPrefData(0, nullptr);
    EXPECT_EQ(Sent(), expected);
}

// The skill bar's commands: 0x1b and 0x1c on game maps, bar changes in outposts (or on
// a synthetic bar), swaps by which slots hold a skill, a template applied through the
// account's codec, and the hot-key use reading the real bar.
TEST_F(CharCliMsgTest, SkillBarCommandsAndTheirGuards) {
    // Two different skills, since b is looked for among the ids above a. The swaps could not be
    // told apart otherwise.
    const uint32_t a = ChFindSkill([](const ConstSkill& s) { return s.type != 0; });
    const uint32_t b = ChFindSkill([a](const ConstSkill& s) { return s.id > a && s.type != 0; });
    AccountTemplateDataSkill build{};
    build.profPrimary = 1;
    build.profSecondary = 2;
    // The cursor is the state of the enumeration. From 0 the call gives the first attribute of
    // profession 1.
    uint32_t cursor = 0;
    build.attribCount = 1;
    build.attrib[0] = ConstAttribEnumByProfession(1, &cursor);
    build.attribValue[0] = 9;
    for (uint32_t id = 1, slot = 0; id < SKILLS && slot < 3; ++id)
        if (ConstSkillGetData(id)->storeKind == 1 && ConstSkillGetData(id)->profession == 1)
            build.skill[slot++ * 2] = id; // slots 0, 2 and 4
    TArray<char16_t> code;
    // Encoded here and decoded near the end, so the applied skills have made the whole way through
    // the template code.
    AccountTemplateEncodeSkill(build, &code);
    // Includes the empty slots as zeros: applying a template sends all eight entries, not just the
    // filled ones.
    const std::vector<uint32_t> templateSkills(build.skill, build.skill + 8);
    // The bar runs as follows: the apply gives a, b, a, a; the first swap makes it b, a, a, a; the
    // next two move the third a to slot 7 and back. That is why the later use of slot 1 names a
    // and the cancel of slot 0 names b.
    const std::vector<std::vector<uint8_t>> expected = {
        ChMsg(0x5b, {30u, 2u, a, 1u}),
        ChMsg(0x5b, {30u, 2u, a, 1u}),
        ChMsg(0x5c, {30u, std::vector<uint32_t>{a, b, a, a}}),
        ChMsg(0x5d, {30u, a, 0u, b, 0u}),
        ChMsg(0x5e, {30u, a, 1u, 7u}),
        ChMsg(0x5e, {30u, a, 1u, 2u}),
        ChMsg(0x5b, {30u, 0u, b, 0u}),
        ChMsg(0x1b, {30u, a, 0u, 40u}),
        ChMsg(0x1c, {30u, b, 0u}),
        ChMsg(0x5c, {30u, templateSkills}),
        ChMsg(0x0f, {30u, std::vector<uint32_t>{build.attrib[0]}, std::vector<uint32_t>{9}}),
    };
    Open(expected.size());
    // Gives agent 30 an empty bar. Agent 31 gets none, which the use further down relies on.
    SkillBarSet(30, 0, nullptr, 0, nullptr, 1);
    FrameSubscribe(m_frame, UI_MSG_SKILL_BAR);
    char_test::Received().clear();
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    // Outposts: assign one, then all (copies count the earlier duplicates).
    EXPECT_EQ(SkillBarAssign(30, 2, a, 1), 0u);
    // Set by hand so that the next assignment, though it repeats the same skill, can be seen to
    // clear it.
    SkillHotKeySetFlag(30, 2, 1);
    EXPECT_EQ(SkillBarAssign(30, 2, a, 1), 0u);
    EXPECT_FALSE(SkillHotKeyGetFlag(30, 2));
    const uint32_t four[4] = {a, b, a, a};
    EXPECT_EQ(CharCliSkillApplyTemplate(30, 4, four), 0u);
    uint32_t skill, copy;
    // Skill a stands in slots 0, 2 and 3, so its copies are numbered 0, 1 and 2.
    SkillHotKeyGetSkill(30, 3, &skill, &copy);
    EXPECT_EQ(skill, a);
    EXPECT_EQ(copy, 2u);
    // Swaps: both filled, one filled either way, neither (nothing sent); flags follow.
    SkillHotKeySetFlag(30, 0, 1);
    // Both slots are filled, so one 0x5d names both skills with their copies. The flag set on slot
    // 0 must move to slot 1 along with the skill.
    CharCliSkillSwapHotKeys(30, 0, 1);
    EXPECT_TRUE(SkillHotKeyGetFlag(30, 1));
    EXPECT_FALSE(SkillHotKeyGetFlag(30, 0));
    // Slot 7 is empty, so a 0x5e names the skill, its copy 1 and the new slot. The repeated call
    // finds slot 2 empty instead and must send the move back.
    CharCliSkillSwapHotKeys(30, 2, 7);
    CharCliSkillSwapHotKeys(30, 2, 7);
    CharCliSkillSwapHotKeys(30, 5, 6);
    // After moving there and back the skill still has its copy number 1.
    SkillHotKeyGetSkill(30, 2, &skill, &copy);
    EXPECT_EQ(skill, a);
    EXPECT_EQ(copy, 1u);
    // Game maps refuse bar changes unless the bar is synthetic; uses need a game map.
    MissionCliTestSetMap(MISSION_MAP_GAME);
    EXPECT_EQ(SkillBarAssign(30, 0, b, 0), uint32_t(MISSION_MAP_GAME));
    EXPECT_EQ(CharCliSkillApplyTemplate(30, 4, four), uint32_t(MISSION_MAP_GAME));
    // Slot 0 has held b since the first swap. The refused template would have put a there, so the
    // local bar stayed as it was.
    EXPECT_EQ(SkillHotKeyGetRecord(30, 0)->skill, b);
    // With this flag the assignment passes although the map is still a game map. It is cleared
    // again so that the calls after it run on normal terms.
    Ctx()->clientFlags = CHAR_CLIENT_FLAG_SYNTH;
    EXPECT_EQ(SkillBarAssign(30, 0, b, 0), 0u);
    Ctx()->clientFlags = 0;
    // Slot 1 holds a as copy 0, which gives the 0x1b message with target 40.
    EXPECT_EQ(SkillUse(30, 1, 40), 0u);
    EXPECT_EQ(SkillCancel(30, 0), 0u);
    EXPECT_EQ(SkillUse(31, 1, 40), 0u); // no bar: nothing
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    EXPECT_EQ(SkillUse(30, 1, 40), uint32_t(MISSION_MAP_OUTPOST));
    EXPECT_EQ(SkillCancel(30, 1), uint32_t(MISSION_MAP_OUTPOST));
    // A template code through the account's codec: its skills and its attributes.
    AccountTemplateDataSkill decoded{};
    uint32_t error = 0;
    ASSERT_TRUE(AccountTemplateDecodeSkill(code.Ptr(), &decoded, &error));
    EXPECT_EQ(CharCliSkillApplyTemplate(30, 8, decoded.skill), 0u);
    // The attribute state has to exist before the commit. It is created with zeros, and the commit
    // still sends the template's value of 9.
    AttribStateCreate(30, 0, 0);
    CharCliAttribCommit(30, decoded.attribCount, decoded.attrib, decoded.attribValue);
    EXPECT_EQ(Sent(), expected);
    // Adds one for each bar broadcast. The swap of two empty slots is among the nine: it sends no
    // message but still tells the UI.
    size_t bars = 0;
    for (const char_test::Broadcast& broadcast : char_test::Received())
        bars += broadcast.id == UI_MSG_SKILL_BAR;
    EXPECT_EQ(bars, 9u); // two assigns, an apply, four swaps, the synthetic assign, the template
}

TEST_F(CharCliMsgTest, HotKeyUseReadsTheBarAndAddsTheControlledCharactersPendingUse) {
    // Without adrenaline in the low 16 bits, so that a missing charge can't be the reason for a
    // refusal below.
    const uint32_t skill = ChFindSkill([](const ConstSkill& s) {
        return s.type != 14 && s.type != 0 && s.type != 17 && s.campaign < 31 &&
               (s.adrenaline & 0xFFFF) == 0;
    });
    const std::vector<std::vector<uint8_t>> expected = {ChMsg(0x45, {skill, 1u, 50u, 7u})};
    Open(expected.size());
    Own();
    // Game map and full masks remove the map and chapter refusals, so what is left comes from the
    // bar.
    MissionCliTestSetMap(MISSION_MAP_GAME);
    MissionCliTestSetChapterMasks(0xFFFFFFFF, 0xFFFFFFFF);
    // The same skill twice, told apart by its copy number alone.
    const uint32_t skills[2] = {skill, skill}, copies[2] = {0, 1};
    SkillBarSet(1, 2, skills, 2, copies, 1);
    EXPECT_EQ(CharCliSkillUseHotKey(1, 5, 50, 7), CHAR_SKILL_HOTKEY_EMPTY);
    // The recharge is started for copy 0. Slot 0 is then refused while slot 1, with the same skill
    // as copy 1, can still be used.
    SkillRechargeStart(1, skill, 0, 30);
    EXPECT_EQ(CharCliSkillUseHotKey(1, 0, 50, 7), CHAR_SKILL_USE_RECHARGING);
    // Asking alone gives the same reason as trying.
    EXPECT_EQ(CharCliSkillCanUseHotKey(1, 0), CHAR_SKILL_USE_RECHARGING);
    EXPECT_EQ(CharCliSkillUseHotKey(1, 1, 50, 7), 0);
    // The successful use marks its hot key as pending on the client's own bar. The message carries
    // the copy number 1 as its second field.
    EXPECT_TRUE(SkillHotKeyIsPending(1, 1));
    EXPECT_EQ(Sent(), expected);
}

TEST_F(CharCliMsgTest, AttributeChangesGoOutWithTheirSequences) {
    uint32_t cursor = 0;
    const uint32_t id = ConstAttribEnumByProfession(1, &cursor);
    // The second field is the sequence. The first two changes use 0 and 1; once both are confirmed
    // the third goes out with 1 again, so it is not a running count of changes.
    const std::vector<std::vector<uint8_t>> expected = {
        ChMsg(0x0e, {30u, 0u, id}),
        ChMsg(0x0d, {30u, 1u, id}),
        ChMsg(0x0e, {30u, 1u, id}),
    };
    Open(expected.size());
    // The attribute belongs to profession 1, so the agent gets that profession before its
    // attributes are set up.
    ProfessionSet(30, 1, 0, 0);
    AttribStateCreate(30, 50, 50);
    AttribSet(30, id, 1, 1);
    CharCliAttribIncrease(30, id);
    CharCliAttribDecrease(30, id);
    // Confirmed in the order in which they were sent, by the sequences 0 and 1.
    AttribModConfirm(30, 0);
    AttribModConfirm(30, 1);
    CharCliAttribIncrease(30, id);
    // The client counts its own changes at once: 1 goes to 2, back to 1, and to 2 again, with the
    // last step not yet confirmed.
    EXPECT_EQ(CharCliAgentGetAttrib(30, id)->baseValue, 2u);
    EXPECT_EQ(Sent(), expected);
}

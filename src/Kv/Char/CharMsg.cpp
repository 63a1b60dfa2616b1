/*
 * Describes the character client's outgoing messages and sends them. A table of field layouts is
 * registered for the game channel together with the received one. The CharMsgSend... helpers
 * mostly build a flat list of values, message number first and then the fields in layout order,
 * and hand it to CharMsgSend, which passes it to the test hook if one is set or else to the
 * agent's connection. Layout and helper must change together, since the values carry no types of
 * their own.
 */
#include "Kv/Char/CharMsg.h"

#include "Base/Rtl/Err.h"
#include "Engine/Agent/Agent.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Net/Msg/MsgConn.h"

#include <cstring>
#include <iterator>

namespace {

// Field commands of the client messages (the received table's kinds): agent id, unsigned
// integers of 1, 2 and 4 bytes, two floats (with a 16-bit plane after them, a point),
// texts by buffer size, arrays of words or bytes followed by their block, data.
namespace cm_send {
constexpr uint32_t A = 0x10;
constexpr uint32_t U8 = 0x104;
constexpr uint32_t U16 = 0x204;
constexpr uint32_t U32 = 0x404;
constexpr uint32_t F2 = 0x12;
// The buffer size sits above the low byte and the field kind in it, so the three text codes differ
// in their limit alone.
constexpr uint32_t T6 = CHAR_MSG_TEXT6 << 8 | 0x17;
constexpr uint32_t T32 = CHAR_MSG_TEXT32 << 8 | 0x17;
constexpr uint32_t T122 = CHAR_MSG_TEXT122 << 8 | 0x17;
// A list takes two entries in a layout, this code and VAR, and two values in a send, the count and
// the address of the block. The limit in the code matches the one the helpers clamp to or assert.
constexpr uint32_t L4 = CHAR_MSG_SHORT_LIST_MAX << 8 | 0x2b;
constexpr uint32_t L8 = CHAR_MSG_SKILL_LIST_MAX << 8 | 0x2b;
constexpr uint32_t L16 = CHAR_MSG_LIST_MAX << 8 | 0x2b;
constexpr uint32_t B16 = CHAR_MSG_LIST_MAX << 8 | 0x0b; // quantities, one byte an item
constexpr uint32_t D256 = CHAR_MSG_PREFS_MAX << 8 | 0x0b;
constexpr uint32_t VAR = 0x6;

// The first word is the message number and the rest are its fields in order. This one has three
// fields, so CharMsgSendAttribChange passes four values: 0x0d, agent, sequence and attribute.
const uint32_t s_0d[] = {0x0d, A, U32, U32};
const uint32_t s_0e[] = {0x0e, A, U32, U32};
const uint32_t s_0f[] = {0x0f, A, L16, VAR, L16, VAR};
const uint32_t s_10[] = {0x10, U32};
const uint32_t s_11[] = {0x11, U32};
const uint32_t s_12[] = {0x12};
const uint32_t s_13[] = {0x13, U32, U8};
const uint32_t s_14[] = {0x14, A, U32};
const uint32_t s_15[] = {0x15, A, A};
const uint32_t s_16[] = {0x16, A};
const uint32_t s_17[] = {0x17, U32};
const uint32_t s_18[] = {0x18, A, U32};
const uint32_t s_19[] = {0x19, A, F2, U16};
const uint32_t s_1a[] = {0x1a, F2, U16};
const uint32_t s_1b[] = {0x1b, A, U32, U32, A};
const uint32_t s_1c[] = {0x1c, A, U32, U32};
const uint32_t s_1d[] = {0x1d, U16};
const uint32_t s_1e[] = {0x1e, U16};
const uint32_t s_1f[] = {0x1f, U8};
const uint32_t s_20[] = {0x20, A, U32};
const uint32_t s_21[] = {0x21, A, U32};
const uint32_t s_22[] = {0x22, U8, A};
const uint32_t s_23[] = {0x23, A, U32};
const uint32_t s_24[] = {0x24, A, U32, U32};
const uint32_t s_25[] = {0x25, A, U8};
const uint32_t s_26[] = {0x26, A, U32, U32, U8};
const uint32_t s_27[] = {0x27};
const uint32_t s_28[] = {0x28, U32};
const uint32_t s_29[] = {0x29, U32};
const uint32_t s_2a[] = {0x2a, U32, L16, VAR};
const uint32_t s_2b[] = {0x2b, U32, U8};
// There is no layout for 0x2c, so from here on a row's place in the table is no longer its number
// minus 0x0d: 0x2b is row 30 and 0x2d is row 31.
const uint32_t s_2d[] = {0x2d};
const uint32_t s_2e[] = {0x2e, U32};
const uint32_t s_2f[] = {0x2f, U32};
const uint32_t s_30[] = {0x30, A, U32};
const uint32_t s_31[] = {0x31, U8};
const uint32_t s_32[] = {0x32, A};
const uint32_t s_33[] = {0x33, U32, U8, L4, VAR};
const uint32_t s_34[] = {0x34, U32, U8, U32};
const uint32_t s_35[] = {0x35, U32, T32, T6};
const uint32_t s_36[] = {0x36, U32, L4, VAR};
const uint32_t s_37[] = {0x37, U32, U8, U8, U8, U8, U8, U16, U8};
const uint32_t s_38[] = {0x38, A, U8};
const uint32_t s_39[] = {0x39, U32, L4, VAR};
const uint32_t s_3a[] = {0x3a, A};
const uint32_t s_3b[] = {0x3b, U32};
const uint32_t s_3c[] = {0x3c, F2, U16, F2, U16};
const uint32_t s_3d[] = {0x3d, F2, U16};
const uint32_t s_3e[] = {0x3e, A, U8};
const uint32_t s_3f[] = {0x3f, U32, U32};
const uint32_t s_40[] = {0x40, A, U8};
const uint32_t s_41[] = {0x41, A};
const uint32_t s_42[] = {0x42, U8};
const uint32_t s_43[] = {0x43, U32};
const uint32_t s_44[] = {0x44, D256, VAR};
const uint32_t s_45[] = {0x45, U32, U32, A, U8};
const uint32_t s_46[] = {0x46, F2, U16};
const uint32_t s_47[] = {0x47, F2, U16};
const uint32_t s_48[] = {0x48, A};
const uint32_t s_49[] = {0x49, U8, U32, L16, VAR, U32, L16, VAR};
const uint32_t s_4a[] = {0x4a, U8};
const uint32_t s_4b[] = {0x4b, U8, U8, U32, L16, VAR, U32, L16, VAR};
// The form of 0x49 with quantities: after each word list comes a byte list with a count of its
// own.
const uint32_t s_4c[] = {0x4c, U8, U32, L16, VAR, B16, VAR, U32, L16, VAR, B16, VAR};
const uint32_t s_4d[] = {0x4d, U8, T122};
const uint32_t s_4e[] = {0x4e, U8, U16, U8};
const uint32_t s_4f[] = {0x4f, A, U8, U16, U8};
const uint32_t s_50[] = {0x50, A, U8};
const uint32_t s_51[] = {0x51, A, U32};
const uint32_t s_52[] = {0x52, U32};
const uint32_t s_53[] = {0x53, U32, U32, U8, U8, U8, U8, U8};
const uint32_t s_54[] = {0x54, U32};
const uint32_t s_55[] = {0x55, U16, U32};
const uint32_t s_56[] = {0x56, U32, U32};
const uint32_t s_57[] = {0x57, U32};
const uint32_t s_58[] = {0x58};
const uint32_t s_59[] = {0x59};
const uint32_t s_5a[] = {0x5a, U32};
const uint32_t s_5b[] = {0x5b, A, U32, U32, U32};
const uint32_t s_5c[] = {0x5c, A, L8, VAR};
const uint32_t s_5d[] = {0x5d, A, U32, U32, U32, U32};
const uint32_t s_5e[] = {0x5e, A, U32, U32, U32};
const uint32_t s_5f[] = {0x5f, U8, U8};
const uint32_t s_60[] = {0x60, T32};
const uint32_t s_61[] = {0x61, T32, U8};
const uint32_t s_bf[] = {0xbf, T32, U8};
const uint32_t s_c0[] = {0xc0, A, A};
} // namespace cm_send

#define CH_MSG_ROW(cmds) {cm_send::cmds, uint32_t(std::size(cm_send::cmds))}
// The rows follow the layouts above in rising message number. A row too many for
// CHAR_MSG_SEND_COUNT fails to compile, but one too few leaves an empty row at the end, so the
// count has to be changed along with the list.
const MsgSendDef s_chMsgSendDefs[CHAR_MSG_SEND_COUNT] = {
    CH_MSG_ROW(s_0d), CH_MSG_ROW(s_0e), CH_MSG_ROW(s_0f), CH_MSG_ROW(s_10), CH_MSG_ROW(s_11),
    CH_MSG_ROW(s_12), CH_MSG_ROW(s_13), CH_MSG_ROW(s_14), CH_MSG_ROW(s_15), CH_MSG_ROW(s_16),
    CH_MSG_ROW(s_17), CH_MSG_ROW(s_18), CH_MSG_ROW(s_19), CH_MSG_ROW(s_1a), CH_MSG_ROW(s_1b),
    CH_MSG_ROW(s_1c), CH_MSG_ROW(s_1d), CH_MSG_ROW(s_1e), CH_MSG_ROW(s_1f), CH_MSG_ROW(s_20),
    CH_MSG_ROW(s_21), CH_MSG_ROW(s_22), CH_MSG_ROW(s_23), CH_MSG_ROW(s_24), CH_MSG_ROW(s_25),
    CH_MSG_ROW(s_26), CH_MSG_ROW(s_27), CH_MSG_ROW(s_28), CH_MSG_ROW(s_29), CH_MSG_ROW(s_2a),
    CH_MSG_ROW(s_2b), CH_MSG_ROW(s_2d), CH_MSG_ROW(s_2e), CH_MSG_ROW(s_2f), CH_MSG_ROW(s_30),
    CH_MSG_ROW(s_31), CH_MSG_ROW(s_32), CH_MSG_ROW(s_33), CH_MSG_ROW(s_34), CH_MSG_ROW(s_35),
    CH_MSG_ROW(s_36), CH_MSG_ROW(s_37), CH_MSG_ROW(s_38), CH_MSG_ROW(s_39), CH_MSG_ROW(s_3a),
    CH_MSG_ROW(s_3b), CH_MSG_ROW(s_3c), CH_MSG_ROW(s_3d), CH_MSG_ROW(s_3e), CH_MSG_ROW(s_3f),
    CH_MSG_ROW(s_40), CH_MSG_ROW(s_41), CH_MSG_ROW(s_42), CH_MSG_ROW(s_43), CH_MSG_ROW(s_44),
    CH_MSG_ROW(s_45), CH_MSG_ROW(s_46), CH_MSG_ROW(s_47), CH_MSG_ROW(s_48), CH_MSG_ROW(s_49),
    CH_MSG_ROW(s_4a), CH_MSG_ROW(s_4b), CH_MSG_ROW(s_4c), CH_MSG_ROW(s_4d), CH_MSG_ROW(s_4e),
    CH_MSG_ROW(s_4f), CH_MSG_ROW(s_50), CH_MSG_ROW(s_51), CH_MSG_ROW(s_52), CH_MSG_ROW(s_53),
    CH_MSG_ROW(s_54), CH_MSG_ROW(s_55), CH_MSG_ROW(s_56), CH_MSG_ROW(s_57), CH_MSG_ROW(s_58),
    CH_MSG_ROW(s_59), CH_MSG_ROW(s_5a), CH_MSG_ROW(s_5b), CH_MSG_ROW(s_5c), CH_MSG_ROW(s_5d),
    CH_MSG_ROW(s_5e), CH_MSG_ROW(s_5f), CH_MSG_ROW(s_60), CH_MSG_ROW(s_61), CH_MSG_ROW(s_bf),
    CH_MSG_ROW(s_c0),
};
#undef CH_MSG_ROW

// Lists with no elements still point somewhere.
const uint32_t s_chMsgNoWords[1] = {0};

} // namespace

void CharMsgTablesRegister() {
    uint32_t recvCount;
    const MsgRecvDef* recv = CharMsgGetRecvDefs(&recvCount);
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_chMsgSendDefs, CHAR_MSG_SEND_COUNT, recv,
                       recvCount);
}

// Hands out the table itself, not a copy.
const MsgSendDef* CharMsgGetSendDefs(uint32_t* count) {
    *count = CHAR_MSG_SEND_COUNT;
    return s_chMsgSendDefs;
}

namespace {
CharMsgSendProc s_chMsgTestSend = nullptr;
} // namespace

void CharMsgTestSetSend(CharMsgSendProc proc) {
    s_chMsgTestSend = proc;
}

// Sends one message given as its number and field values. The list lives only until the caller's
// statement ends, and so may blocks its addresses point to, so a test hook has to copy what it
// wants to keep. With a hook set the connection is not touched; without hook or connection the
// message is dropped silently.
void CharMsgSend(std::initializer_list<uintptr_t> values) {
    if (s_chMsgTestSend) {
        s_chMsgTestSend(values.begin(), uint32_t(values.size()));
        return;
    }
    MsgConn* conn = AgentGetConnection();
    if (conn)
        MsgConnSendFields(conn, values.begin(), uint32_t(values.size()));
}

uintptr_t CharMsgFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

void CharMsgSendAttribChange(uint32_t agent, uint32_t sequence, uint32_t attribute) {
    CharMsgSend({0x0d, agent, sequence, attribute});
}

void CharMsgSendAttribSet(uint32_t agent, uint32_t sequence, uint32_t attribute) {
    CharMsgSend({0x0e, agent, sequence, attribute});
}

// A count above CHAR_MSG_LIST_MAX is cut, not asserted, so the entries past it are not sent. With
// a count of 0 both pointers may be null, as s_chMsgNoWords stands in for them.
void CharMsgSendAttribSetAll(uint32_t agent, uint32_t count, const uint32_t* attributes,
                             const uint32_t* values) {
    // The two lists share one count.
    count = count < CHAR_MSG_LIST_MAX ? count : CHAR_MSG_LIST_MAX;
    CharMsgSend({0x0f, agent, count, uintptr_t(count ? attributes : s_chMsgNoWords), count,
                 uintptr_t(count ? values : s_chMsgNoWords)});
}

void CharMsgSendSkillBarCmd1B(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t target) {
    CharMsgSend({0x1b, agent, skill, copy, target});
}

void CharMsgSendSkillBarCmd1C(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharMsgSend({0x1c, agent, skill, copy});
}

// The layout of 0x3f has two 32-bit integers, so the floats travel as their raw bits.
void CharMsgSendBuffCmd(float angle, float fraction) {
    CharMsgSend({0x3f, CharMsgFloat(angle), CharMsgFloat(fraction)});
}

void CharMsgSendSkillBarSetSlot(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    CharMsgSend({0x5b, agent, hotKey, skill, copy});
}

void CharMsgSendTransaction(uint32_t kind, uint32_t value, uint32_t giveCount,
                            const uint32_t* giveItems, const uint32_t* giveQuantities,
                            uint32_t value2, uint32_t recvCount, const uint32_t* recvItems,
                            const uint32_t* recvQuantities) {
    ASSERT_MSG(giveCount <= CHAR_MSG_LIST_MAX, "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERT_MSG(recvCount <= CHAR_MSG_LIST_MAX, "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    const uintptr_t give = uintptr_t(giveItems ? giveItems : s_chMsgNoWords);
    const uintptr_t recv = uintptr_t(recvItems ? recvItems : s_chMsgNoWords);
    if (!giveQuantities && !recvQuantities) {
        CharMsgSend({0x49, kind, value, giveCount, give, value2, recvCount, recv});
        return;
    }
    uint8_t giveBytes[CHAR_MSG_LIST_MAX], recvBytes[CHAR_MSG_LIST_MAX];
    // A side without quantities counts one of each item: three given items with a null list send
    // 1, 1, 1. Quantities travel as one byte, so callers keep them to 255 at most.
    for (uint32_t i = 0; i < giveCount; ++i)
        giveBytes[i] = giveQuantities ? uint8_t(giveQuantities[i]) : 1;
    for (uint32_t i = 0; i < recvCount; ++i)
        recvBytes[i] = recvQuantities ? uint8_t(recvQuantities[i]) : 1;
    // Each count appears twice, once for the item words and once for the quantity bytes. The byte
    // arrays are locals, so the values must be consumed before this call returns.
    CharMsgSend({0x4c, kind, value, giveCount, give, giveCount, uintptr_t(giveBytes), value2,
                 recvCount, recv, recvCount, uintptr_t(recvBytes)});
}

void CharMsgSendPrefData(uint32_t bytes, const void* data) {
    uint8_t block[CHAR_MSG_PREFS_MAX];
    ASSERT_MSG(bytes <= sizeof(block), "bytes <= sizeof(message.data)");
    // With 0 bytes `data` is not read and may be null; the message still carries a valid block
    // address.
    if (bytes)
        std::memcpy(block, data, bytes);
    CharMsgSend({0x44, bytes, uintptr_t(block)});
}

// Cuts the list at CHAR_MSG_SKILL_LIST_MAX, the limit in the layout of 0x5c.
void CharMsgSendSkillBarSetAll(uint32_t agent, uint32_t count, const uint32_t* skills) {
    count = count < CHAR_MSG_SKILL_LIST_MAX ? count : CHAR_MSG_SKILL_LIST_MAX;
    CharMsgSend({0x5c, agent, count, uintptr_t(count ? skills : s_chMsgNoWords)});
}

void CharMsgSendMinimapDraw(uint32_t value, uint32_t knotCount, const CharMsgKnot* knots) {
    ASSERT_MSG(knotCount <= CHAR_MSG_LIST_MAX, "knotCount <= arrsize(message.knotData)");
    uint32_t words[CHAR_MSG_LIST_MAX];
    // Packs a knot into one word, y in the upper 16 bits and x in the lower: x 3 and y 2 give
    // 0x20003.
    for (uint32_t i = 0; i < knotCount; ++i)
        words[i] = uint32_t(knots[i].y) << 16 | knots[i].x;
    // One sender per message: the word-list form sends it.
    CharCliDrawMinimap(value, knotCount, words);
}

void CharMsgSendSkillBarPair5D(uint32_t agent, uint32_t skill1, uint32_t copy1, uint32_t skill2,
                               uint32_t copy2) {
    CharMsgSend({0x5d, agent, skill1, copy1, skill2, copy2});
}

// The slot comes last here, while 0x5b takes it straight after the agent; all are plain integers,
// so a swap would still compile.
void CharMsgSendSkillBarPair5E(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t hotKey) {
    CharMsgSend({0x5e, agent, skill, copy, hotKey});
}

#include "Kv/Char/CharMsg.h"

#include "Base/Rtl/Err.h"
#include "Engine/Agent/Agent.h"
#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgStubTables.h"

#include <cstring>

namespace {

// Field commands: 32-bit value, float, byte, 16-bit value, text of n characters, list
// of up to n 32-bit values (count and block), block of up to n bytes.
constexpr uint32_t CH_MSG_U32 = 0x404;
constexpr uint32_t CH_MSG_F32 = 0x000;
constexpr uint32_t CH_MSG_U8 = 0x104;
constexpr uint32_t CH_MSG_U16 = 0x204;
constexpr uint32_t ChMsgText(uint32_t chars) {
    return chars << 8 | 0x17;
}
constexpr uint32_t ChMsgList(uint32_t count) {
    return count << 8 | 0x2b;
}
constexpr uint32_t ChMsgBytes(uint32_t count) {
    return count << 8 | 0x0b;
}
constexpr uint32_t CH_MSG_VAR = 0x6;

const uint32_t s_chMsg0d[] = {0x0d, CH_MSG_U32, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg0e[] = {0x0e, CH_MSG_U32, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg0f[] = {0x0f, CH_MSG_U32, ChMsgList(CHAR_MSG_LIST_MAX), CH_MSG_VAR, ChMsgList(CHAR_MSG_LIST_MAX), CH_MSG_VAR};
const uint32_t s_chMsg10[] = {0x10, CH_MSG_U32};
const uint32_t s_chMsg11[] = {0x11, CH_MSG_U32};
const uint32_t s_chMsg12[] = {0x12};
const uint32_t s_chMsg13[] = {0x13, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg14[] = {0x14, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg15[] = {0x15, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg16[] = {0x16, CH_MSG_U32};
const uint32_t s_chMsg18[] = {0x18, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg19[] = {0x19, CH_MSG_U32, CH_MSG_F32, CH_MSG_F32, CH_MSG_U32};
const uint32_t s_chMsg1a[] = {0x1a, CH_MSG_F32, CH_MSG_F32, CH_MSG_U32};
const uint32_t s_chMsg1b[] = {0x1b, CH_MSG_U32, CH_MSG_U32, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg1c[] = {0x1c, CH_MSG_U32, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg1d[] = {0x1d, CH_MSG_U32};
const uint32_t s_chMsg1e[] = {0x1e, CH_MSG_U32};
const uint32_t s_chMsg1f[] = {0x1f, CH_MSG_U8};
const uint32_t s_chMsg20[] = {0x20, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg21[] = {0x21, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg22[] = {0x22, CH_MSG_U8, CH_MSG_U32};
const uint32_t s_chMsg23[] = {0x23, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg24[] = {0x24, CH_MSG_U32, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg25[] = {0x25, CH_MSG_U32, CH_MSG_U8};
const uint32_t s_chMsg26[] = {0x26, CH_MSG_U32, CH_MSG_U32, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg27[] = {0x27};
const uint32_t s_chMsg28[] = {0x28, CH_MSG_U32};
const uint32_t s_chMsg2a[] = {0x2a, CH_MSG_U32, ChMsgList(CHAR_MSG_LIST_MAX), CH_MSG_VAR};
const uint32_t s_chMsg2b[] = {0x2b, CH_MSG_U32, CH_MSG_U8};
const uint32_t s_chMsg2d[] = {0x2d};
const uint32_t s_chMsg2e[] = {0x2e, CH_MSG_U32};
const uint32_t s_chMsg2f[] = {0x2f, CH_MSG_U32};
const uint32_t s_chMsg30[] = {0x30, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg31[] = {0x31, CH_MSG_U8};
const uint32_t s_chMsg32[] = {0x32, CH_MSG_U32};
const uint32_t s_chMsg33[] = {0x33, CH_MSG_U32, CH_MSG_U8, ChMsgList(CHAR_MSG_SHORT_LIST_MAX), CH_MSG_VAR};
const uint32_t s_chMsg34[] = {0x34, CH_MSG_U32, CH_MSG_U8, CH_MSG_U32};
const uint32_t s_chMsg35[] = {0x35, CH_MSG_U32, ChMsgText(CHAR_MSG_TEXT32), ChMsgText(CHAR_MSG_TEXT6)};
const uint32_t s_chMsg37[] = {0x37, CH_MSG_U32, CH_MSG_U8, CH_MSG_U8, CH_MSG_U8, CH_MSG_U8, CH_MSG_U8, CH_MSG_U16, CH_MSG_U8};
const uint32_t s_chMsg38[] = {0x38, CH_MSG_U32, CH_MSG_U8};
const uint32_t s_chMsg3a[] = {0x3a, CH_MSG_U32};
const uint32_t s_chMsg3b[] = {0x3b, CH_MSG_U32};
const uint32_t s_chMsg3c[] = {0x3c, CH_MSG_F32, CH_MSG_F32, CH_MSG_U32, CH_MSG_F32, CH_MSG_F32, CH_MSG_U32};
const uint32_t s_chMsg3d[] = {0x3d, CH_MSG_F32, CH_MSG_F32, CH_MSG_U32};
const uint32_t s_chMsg3e[] = {0x3e, CH_MSG_U32, CH_MSG_U8};
const uint32_t s_chMsg3f[] = {0x3f, CH_MSG_F32, CH_MSG_F32};
const uint32_t s_chMsg40[] = {0x40, CH_MSG_U32, CH_MSG_U8};
const uint32_t s_chMsg41[] = {0x41, CH_MSG_U32};
const uint32_t s_chMsg42[] = {0x42, CH_MSG_U8};
const uint32_t s_chMsg43[] = {0x43, CH_MSG_U32};
const uint32_t s_chMsg44[] = {0x44, ChMsgBytes(CHAR_MSG_PREFS_MAX), CH_MSG_VAR};
const uint32_t s_chMsg45[] = {0x45, CH_MSG_U32, CH_MSG_U32, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg46[] = {0x46, CH_MSG_F32, CH_MSG_F32, CH_MSG_U32};
const uint32_t s_chMsg47[] = {0x47, CH_MSG_F32, CH_MSG_F32, CH_MSG_U32};
const uint32_t s_chMsg48[] = {0x48, CH_MSG_U32};
const uint32_t s_chMsg4a[] = {0x4a, CH_MSG_U8};
const uint32_t s_chMsg4b[] = {0x4b, CH_MSG_U8, CH_MSG_U8, CH_MSG_U32, ChMsgList(CHAR_MSG_LIST_MAX), CH_MSG_VAR, CH_MSG_U32, ChMsgList(CHAR_MSG_LIST_MAX), CH_MSG_VAR};
const uint32_t s_chMsg4c[] = {0x4c, CH_MSG_U8, CH_MSG_U32, ChMsgList(CHAR_MSG_LIST_MAX), CH_MSG_VAR, ChMsgList(CHAR_MSG_LIST_MAX), CH_MSG_VAR,
                              CH_MSG_U32, ChMsgList(CHAR_MSG_LIST_MAX), CH_MSG_VAR, CH_MSG_U32};
const uint32_t s_chMsg4d[] = {0x4d, CH_MSG_U8, ChMsgText(CHAR_MSG_TEXT122)};
const uint32_t s_chMsg4e[] = {0x4e, CH_MSG_U8, CH_MSG_U16, CH_MSG_U8};
const uint32_t s_chMsg4f[] = {0x4f, CH_MSG_U32, CH_MSG_U8, CH_MSG_U16, CH_MSG_U8};
const uint32_t s_chMsg50[] = {0x50, CH_MSG_U32, CH_MSG_U8};
const uint32_t s_chMsg51[] = {0x51, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg52[] = {0x52, CH_MSG_U32};
const uint32_t s_chMsg54[] = {0x54, CH_MSG_U32};
const uint32_t s_chMsg55[] = {0x55, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg56[] = {0x56, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg57[] = {0x57, CH_MSG_U32};
const uint32_t s_chMsg58[] = {0x58};
const uint32_t s_chMsg59[] = {0x59};
const uint32_t s_chMsg5a[] = {0x5a, CH_MSG_U32};
const uint32_t s_chMsg5b[] = {0x5b, CH_MSG_U32, CH_MSG_U32, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg5c[] = {0x5c, CH_MSG_U32, ChMsgList(CHAR_MSG_SKILL_LIST_MAX), CH_MSG_VAR};
const uint32_t s_chMsg5d[] = {0x5d, CH_MSG_U32, CH_MSG_U32, CH_MSG_U32, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg5e[] = {0x5e, CH_MSG_U32, CH_MSG_U32, CH_MSG_U32, CH_MSG_U32};
const uint32_t s_chMsg5f[] = {0x5f, CH_MSG_U8, CH_MSG_U8};
const uint32_t s_chMsgbf[] = {0xbf, ChMsgText(CHAR_MSG_TEXT32), CH_MSG_U8};
const uint32_t s_chMsgc0[] = {0xc0, CH_MSG_U32, CH_MSG_U32};

#define CH_MSG_ROW(cmds) {cmds, uint32_t(sizeof(cmds) / sizeof(cmds[0]))}
const MsgSendDef s_chMsgDefined[] = {
    CH_MSG_ROW(s_chMsg0d), CH_MSG_ROW(s_chMsg0e), CH_MSG_ROW(s_chMsg0f), CH_MSG_ROW(s_chMsg10),
    CH_MSG_ROW(s_chMsg11), CH_MSG_ROW(s_chMsg12), CH_MSG_ROW(s_chMsg13), CH_MSG_ROW(s_chMsg14),
    CH_MSG_ROW(s_chMsg15), CH_MSG_ROW(s_chMsg16), CH_MSG_ROW(s_chMsg18), CH_MSG_ROW(s_chMsg19),
    CH_MSG_ROW(s_chMsg1a), CH_MSG_ROW(s_chMsg1b), CH_MSG_ROW(s_chMsg1c), CH_MSG_ROW(s_chMsg1d),
    CH_MSG_ROW(s_chMsg1e), CH_MSG_ROW(s_chMsg1f), CH_MSG_ROW(s_chMsg20), CH_MSG_ROW(s_chMsg21),
    CH_MSG_ROW(s_chMsg22), CH_MSG_ROW(s_chMsg23), CH_MSG_ROW(s_chMsg24), CH_MSG_ROW(s_chMsg25),
    CH_MSG_ROW(s_chMsg26), CH_MSG_ROW(s_chMsg27), CH_MSG_ROW(s_chMsg28), CH_MSG_ROW(s_chMsg2a),
    CH_MSG_ROW(s_chMsg2b), CH_MSG_ROW(s_chMsg2d), CH_MSG_ROW(s_chMsg2e), CH_MSG_ROW(s_chMsg2f),
    CH_MSG_ROW(s_chMsg30), CH_MSG_ROW(s_chMsg31), CH_MSG_ROW(s_chMsg32), CH_MSG_ROW(s_chMsg33),
    CH_MSG_ROW(s_chMsg34), CH_MSG_ROW(s_chMsg35), CH_MSG_ROW(s_chMsg37), CH_MSG_ROW(s_chMsg38),
    CH_MSG_ROW(s_chMsg3a), CH_MSG_ROW(s_chMsg3b), CH_MSG_ROW(s_chMsg3c), CH_MSG_ROW(s_chMsg3d),
    CH_MSG_ROW(s_chMsg3e), CH_MSG_ROW(s_chMsg3f), CH_MSG_ROW(s_chMsg40), CH_MSG_ROW(s_chMsg41),
    CH_MSG_ROW(s_chMsg42), CH_MSG_ROW(s_chMsg43), CH_MSG_ROW(s_chMsg44), CH_MSG_ROW(s_chMsg45),
    CH_MSG_ROW(s_chMsg46), CH_MSG_ROW(s_chMsg47), CH_MSG_ROW(s_chMsg48), CH_MSG_ROW(s_chMsg4a),
    CH_MSG_ROW(s_chMsg4b), CH_MSG_ROW(s_chMsg4c), CH_MSG_ROW(s_chMsg4d), CH_MSG_ROW(s_chMsg4e),
    CH_MSG_ROW(s_chMsg4f), CH_MSG_ROW(s_chMsg50), CH_MSG_ROW(s_chMsg51), CH_MSG_ROW(s_chMsg52),
    CH_MSG_ROW(s_chMsg54), CH_MSG_ROW(s_chMsg55), CH_MSG_ROW(s_chMsg56), CH_MSG_ROW(s_chMsg57),
    CH_MSG_ROW(s_chMsg58), CH_MSG_ROW(s_chMsg59), CH_MSG_ROW(s_chMsg5a), CH_MSG_ROW(s_chMsg5b),
    CH_MSG_ROW(s_chMsg5c), CH_MSG_ROW(s_chMsg5d), CH_MSG_ROW(s_chMsg5e), CH_MSG_ROW(s_chMsg5f),
    CH_MSG_ROW(s_chMsgbf), CH_MSG_ROW(s_chMsgc0),
};
#undef CH_MSG_ROW

constexpr auto s_charMsgStubSend =
    MsgStubSendRows<86>({{0x0d, 0x2b}, {0x2d, 0x61}, {0xbf, 0xc0}});

// The stand-in rows with the defined messages in their places.
const std::array<MsgSendDef, 86>& IChMsgSendRows() {
    static const std::array<MsgSendDef, 86> rows = [] {
        std::array<MsgSendDef, 86> out = s_charMsgStubSend;
        for (MsgSendDef& row : out)
            for (const MsgSendDef& defined : s_chMsgDefined)
                if (defined.cmds[0] == row.cmds[0])
                    row = defined;
        return out;
    }();
    return rows;
}

} // namespace

void CharMsgTablesRegister() {
    const std::array<MsgSendDef, 86>& send = IChMsgSendRows();
    uint32_t recvCount;
    const MsgRecvDef* recv = CharMsgGetRecvDefs(&recvCount);
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, send.data(), uint32_t(send.size()), recv,
                       recvCount);
}

const MsgSendDef* CharMsgGetSendDefs(uint32_t* count) {
    *count = uint32_t(IChMsgSendRows().size());
    return IChMsgSendRows().data();
}

void CharMsgSend(std::initializer_list<uintptr_t> values) {
    MsgConn* conn = AgentGetConnection();
    if (conn)
        MsgConnSendFields(conn, values.begin(), uint32_t(values.size()));
}

uintptr_t CharMsgFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

void CharMsgSend0D(uint32_t agent, uint32_t sequence, uint32_t attribute) {
    CharMsgSend({0x0d, agent, sequence, attribute});
}

void CharMsgSend0E(uint32_t agent, uint32_t sequence, uint32_t attribute) {
    CharMsgSend({0x0e, agent, sequence, attribute});
}

void CharMsgSend0F(uint32_t agent, uint32_t count, const uint32_t* attributes,
                   const uint32_t* values) {
    ASSERT_MSG(count <= CHAR_MSG_LIST_MAX, "count <= CHAR_MSG_LIST_MAX");
    CharMsgSend({0x0f, agent, count, uintptr_t(attributes), count, uintptr_t(values)});
}

void CharMsgSend1B(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t target) {
    CharMsgSend({0x1b, agent, skill, copy, target});
}

void CharMsgSend1C(uint32_t agent, uint32_t skill, uint32_t copy) {
    CharMsgSend({0x1c, agent, skill, copy});
}

void CharMsgSend3F(float angle, float fraction) {
    CharMsgSend({0x3f, CharMsgFloat(angle), CharMsgFloat(fraction)});
}

void CharMsgSend5B(uint32_t agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
    CharMsgSend({0x5b, agent, hotKey, skill, copy});
}

void CharMsgSend5C(uint32_t agent, uint32_t count, const uint32_t* skills) {
    ASSERT_MSG(count <= CHAR_MSG_SKILL_LIST_MAX, "count <= CHAR_MSG_SKILL_LIST_MAX");
    CharMsgSend({0x5c, agent, count, uintptr_t(skills)});
}

void CharMsgSend5D(uint32_t agent, uint32_t skill1, uint32_t copy1, uint32_t skill2,
                   uint32_t copy2) {
    CharMsgSend({0x5d, agent, skill1, copy1, skill2, copy2});
}

void CharMsgSend5E(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t hotKey) {
    CharMsgSend({0x5e, agent, skill, copy, hotKey});
}

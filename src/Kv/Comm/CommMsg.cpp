/*
 * Binds two messages to the game channel: one send definition, and one receive definition whose
 * handler hands its value to CommCliOnRelay. Registration and the two getters give out the same
 * static tables, so no caller has to free or copy them.
 */
#include "Kv/Comm/CommMsg.h"

#include "Kv/Comm/CommCli.h"

#include <iterator>

namespace {

// A 32-bit value, then the text of at most 137 characters.
constexpr uint32_t s_commMsgChat[] = {0x63, 0x10, 0x8a17};
const MsgSendDef s_commMsgSend[] = {{s_commMsgChat, uint32_t(std::size(s_commMsgChat))}};

struct CommMsgValue {
    uint32_t id;
    uint32_t value;
};

uint32_t ICommMsgOnValue(const void* data, void*) {
    // The value is passed on unchecked; CommCliOnRelay tests it against the ring size and for an
    // empty slot.
    return CommCliOnRelay(static_cast<const CommMsgValue*>(data)->value);
}

constexpr uint32_t s_commMsgValue[] = {0x105, 0x404};
const MsgRecvDef s_commMsgRecv[] = {
    {s_commMsgValue, uint32_t(std::size(s_commMsgValue)), ICommMsgOnValue},
};

} // namespace

void CommMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_commMsgSend, uint32_t(std::size(s_commMsgSend)),
                       s_commMsgRecv, uint32_t(std::size(s_commMsgRecv)));
}

const MsgRecvDef* CommMsgGetRecvDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_commMsgRecv));
    return s_commMsgRecv;
}

const MsgSendDef* CommMsgGetSendDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_commMsgSend));
    return s_commMsgSend;
}

#include "Kv/Comm/CommMsg.h"

#include "Base/Rtl/Log.h"

#include <iterator>

namespace {

// A 32-bit value, then the text of at most 137 characters.
constexpr uint32_t s_commMsgChat[] = {0x63, 0x10, 0x8a17};
const MsgSendDef s_commMsgSend[] = {{s_commMsgChat, uint32_t(std::size(s_commMsgChat))}};

struct CommMsgValue {
    uint32_t id;
    uint32_t value;
};

// Until the comm client keeps the value, it is only shown in the log.
uint32_t ICommMsgOnValue(const void* data, void*) {
    LogMsg(LOG_DEBUG, "Comm: value %u", static_cast<const CommMsgValue*>(data)->value);
    return 1;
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

#include "Kv/Comm/CommMsg.h"

#include "Net/Msg/MsgStubTables.h"

#include <iterator>

namespace {

// A 32-bit value, then the text of at most 137 characters.
constexpr uint32_t s_commMsgChat[] = {0x63, 0x10, 0x8a17};
const MsgSendDef s_commMsgSend[] = {{s_commMsgChat, uint32_t(std::size(s_commMsgChat))}};
constexpr auto s_commMsgRecv = MsgStubRecvRows<1>({{0x105, 0x105}});

} // namespace

void CommMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_commMsgSend, uint32_t(std::size(s_commMsgSend)),
                       s_commMsgRecv.data(), uint32_t(s_commMsgRecv.size()));
}

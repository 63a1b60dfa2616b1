#include "Kv/Char/CharMsg.h"

#include "Net/Msg/MsgStubTables.h"

namespace {

constexpr auto s_charMsgSend = MsgStubSendRows<86>({{0x0d, 0x2b}, {0x2d, 0x61}, {0xbf, 0xc0}});
constexpr auto s_charMsgRecv =
    MsgStubRecvRows<202>({{0x30, 0x4d}, {0x4f, 0x53}, {0x55, 0x7d}, {0x7f, 0xfc}});

} // namespace

void CharMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_charMsgSend.data(),
                       uint32_t(s_charMsgSend.size()), s_charMsgRecv.data(),
                       uint32_t(s_charMsgRecv.size()));
}

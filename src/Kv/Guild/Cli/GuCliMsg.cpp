#include "Kv/Guild/Cli/GuCliMsg.h"

#include "Net/Msg/MsgStubTables.h"

namespace {

constexpr auto s_guCliMsgSend = MsgStubSendRows<13>({{0xb2, 0xbe}});
constexpr auto s_guCliMsgRecv = MsgStubRecvRows<31>({{0x115, 0x133}});

} // namespace

void GuildMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_guCliMsgSend.data(),
                       uint32_t(s_guCliMsgSend.size()), s_guCliMsgRecv.data(),
                       uint32_t(s_guCliMsgRecv.size()));
}

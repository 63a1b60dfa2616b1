#include "Kv/Mission/Cli/MsCliMsg.h"

#include "Net/Msg/MsgStubTables.h"

namespace {

constexpr auto s_msCliMsgSend = MsgStubSendRows<15>({{0x87, 0x95}});
constexpr auto s_msCliMsgRecv = MsgStubRecvRows<68>({{0x16d, 0x1b0}});

} // namespace

void MissionMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_msCliMsgSend.data(),
                       uint32_t(s_msCliMsgSend.size()), s_msCliMsgRecv.data(),
                       uint32_t(s_msCliMsgRecv.size()));
}

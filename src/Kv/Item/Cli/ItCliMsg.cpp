#include "Kv/Item/Cli/ItCliMsg.h"

#include "Net/Msg/MsgStubTables.h"

namespace {

constexpr auto s_itCliMsgSend = MsgStubSendRows<34>({{0x64, 0x74}, {0x76, 0x86}});
constexpr auto s_itCliMsgRecv = MsgStubRecvRows<56>({{0x134, 0x148}, {0x14a, 0x16c}});

} // namespace

void ItemMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_itCliMsgSend.data(),
                       uint32_t(s_itCliMsgSend.size()), s_itCliMsgRecv.data(),
                       uint32_t(s_itCliMsgRecv.size()));
}

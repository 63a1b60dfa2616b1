#include "Kv/Trade/Cli/TrdCliMsg.h"

#include "Net/Msg/MsgStubTables.h"

namespace {

constexpr auto s_trdCliMsgSend = MsgStubSendRows<8>({{0x00, 0x07}});
constexpr auto s_trdCliMsgRecv = MsgStubRecvRows<10>({{0x00, 0x09}});

} // namespace

void TradeMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_trdCliMsgSend.data(),
                       uint32_t(s_trdCliMsgSend.size()), s_trdCliMsgRecv.data(),
                       uint32_t(s_trdCliMsgRecv.size()));
}

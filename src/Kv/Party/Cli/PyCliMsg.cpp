#include "Kv/Party/Cli/PyCliMsg.h"

#include "Net/Msg/MsgStubTables.h"

namespace {

constexpr auto s_pyCliMsgSend = MsgStubSendRows<27>({{0x97, 0xb1}});
constexpr auto s_pyCliMsgRecv = MsgStubRecvRows<52>({{0x1b1, 0x1e4}});

} // namespace

void PartyMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_pyCliMsgSend.data(),
                       uint32_t(s_pyCliMsgSend.size()), s_pyCliMsgRecv.data(),
                       uint32_t(s_pyCliMsgRecv.size()));
}

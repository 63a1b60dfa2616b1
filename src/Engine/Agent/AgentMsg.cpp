#include "Engine/Agent/AgentMsg.h"

#include "Net/Msg/MsgStubTables.h"

namespace {

constexpr auto s_agentMsgSend = MsgStubSendRows<2>({{0x0b, 0x0c}});
constexpr auto s_agentMsgRecv = MsgStubRecvRows<18>({{0x1e, 0x2f}});

} // namespace

void AgentMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_agentMsgSend.data(),
                       uint32_t(s_agentMsgSend.size()), s_agentMsgRecv.data(),
                       uint32_t(s_agentMsgRecv.size()));
}

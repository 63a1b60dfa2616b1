#include "Engine/Agent/AgentMsg.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Net/Msg/MsgStubTables.h"

namespace {

// The agent layer's per-context state; it grows with the agent records.
struct AgentContext {
    MsgConn* gameConn;
};

void IAgentMsgContextDestroy(void* value) {
    MemFree(value);
}

// Made on first use, so contexts that never meet the game carry none.
AgentContext* IAgentMsgContext() {
    auto* context = static_cast<AgentContext*>(PropGet(PROP_SLOT_AGENT));
    if (!context) {
        context = static_cast<AgentContext*>(
            MemAlloc(sizeof(AgentContext), MEM_FLAG_ZERO, "Engine\\Agent\\AgentMsg", 0));
        PropSet(PROP_SLOT_AGENT, context);
    }
    return context;
}

const bool s_agentMsgRegistered =
    (PropRegisterDestroyProc(PROP_SLOT_AGENT, IAgentMsgContextDestroy), true);

constexpr auto s_agentMsgSend = MsgStubSendRows<2>({{0x0b, 0x0c}});
constexpr auto s_agentMsgRecv = MsgStubRecvRows<18>({{0x1e, 0x2f}});

} // namespace

void AgentMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_agentMsgSend.data(),
                       uint32_t(s_agentMsgSend.size()), s_agentMsgRecv.data(),
                       uint32_t(s_agentMsgRecv.size()));
}

void AgentSetGameConnection(MsgConn* conn) {
    (void)s_agentMsgRegistered;
    if (!conn && !PropGet(PROP_SLOT_AGENT))
        return;
    IAgentMsgContext()->gameConn = conn;
}

MsgConn* AgentGetGameConnection() {
    auto* context = static_cast<AgentContext*>(PropGet(PROP_SLOT_AGENT));
    return context ? context->gameConn : nullptr;
}

#include "Kv/Account/Cli/AcctCliMsg.h"

#include "Net/Msg/MsgStubTables.h"

namespace {

constexpr auto s_acctCliMsgRecv = MsgStubRecvRows<15>({{0x0f, 0x1d}});

} // namespace

void AccountMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, nullptr, 0, s_acctCliMsgRecv.data(),
                       uint32_t(s_acctCliMsgRecv.size()));
}

#include "Kv/Cinematic/Cli/CiCliMsg.h"

#include "Net/Msg/MsgStubTables.h"

namespace {

constexpr auto s_ciCliMsgSend = MsgStubSendRows<1>({{0x62, 0x62}});
constexpr auto s_ciCliMsgRecv = MsgStubRecvRows<8>({{0xfd, 0x104}});

} // namespace

void CinematicMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_ciCliMsgSend.data(),
                       uint32_t(s_ciCliMsgSend.size()), s_ciCliMsgRecv.data(),
                       uint32_t(s_ciCliMsgRecv.size()));
}

#include "Kv/Gadget/Cli/GdCliMsg.h"

#include "Net/Msg/MsgStubTables.h"

namespace {

constexpr auto s_gdCliMsgRecv = MsgStubRecvRows<15>({{0x106, 0x114}});

} // namespace

void GadgetMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, nullptr, 0, s_gdCliMsgRecv.data(),
                       uint32_t(s_gdCliMsgRecv.size()));
}

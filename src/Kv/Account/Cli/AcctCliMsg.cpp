/*
 * Adds the account client's receive table to the game channel, with no messages to send.
 */
#include "Kv/Account/Cli/AcctCliMsg.h"

void AccountMsgTablesRegister() {
    uint32_t count;
    const MsgRecvDef* recv = AccountMsgGetRecvDefs(&count);
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, nullptr, 0, recv, count);
}

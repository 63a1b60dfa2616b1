#include "Kv/Trade/Cli/TrdCliMsg.h"

#include "Kv/Trade/Cli/TrdCliApi.h"
#include "Kv/Trade/Cli/TrdCliContext.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"

#include <iterator>

namespace {

// Field commands.
constexpr uint32_t TRD_U8 = 0x104;
constexpr uint32_t TRD_U32 = 0x404;

// ----- Client messages, in registration order.
const uint32_t s_trdSend00[] = {0x00, TRD_U32};
const uint32_t s_trdSend01[] = {0x01};
const uint32_t s_trdSend02[] = {0x02, TRD_U32, TRD_U8};
const uint32_t s_trdSend03[] = {0x03, TRD_U32};
const uint32_t s_trdSend04[] = {0x04};
const uint32_t s_trdSend05[] = {0x05, TRD_U32, TRD_U8};
const uint32_t s_trdSend06[] = {0x06};
const uint32_t s_trdSend07[] = {0x07};

#define TRD_ROW(cmds)                                                                              \
    { cmds, uint32_t(std::size(cmds)) }
const MsgSendDef s_trdCliMsgSend[] = {
    TRD_ROW(s_trdSend00), TRD_ROW(s_trdSend01), TRD_ROW(s_trdSend02), TRD_ROW(s_trdSend03),
    TRD_ROW(s_trdSend04), TRD_ROW(s_trdSend05), TRD_ROW(s_trdSend06), TRD_ROW(s_trdSend07),
};
#undef TRD_ROW

// ----- Server messages.
const uint32_t s_trdRecv00[] = {0x00, TRD_U32};
const uint32_t s_trdRecv01[] = {0x01, TRD_U8};
const uint32_t s_trdRecv02[] = {0x02, TRD_U8, TRD_U32};
const uint32_t s_trdRecv03[] = {0x03, TRD_U32};
const uint32_t s_trdRecv04[] = {0x04, TRD_U32, TRD_U8};
const uint32_t s_trdRecv05[] = {0x05, TRD_U32};
const uint32_t s_trdRecv06[] = {0x06};
const uint32_t s_trdRecv07[] = {0x07};
const uint32_t s_trdRecv08[] = {0x08};
const uint32_t s_trdRecv09[] = {0x09};

struct TrdMsgWords {
    uint32_t id;
    uint32_t w[2];
};

const uint32_t* ITrdW(const void* msg) {
    return static_cast<const TrdMsgWords*>(msg)->w;
}

void ITrdOpened(uint32_t asked, uint32_t partner) {
    const uint32_t payload[] = {asked, partner};
    FrameBroadcast(UI_MSG_TRADE_OPENED, payload, nullptr);
}

uint32_t ITrdOnAsked(const void* msg, void*) {
    const uint32_t partner = ITrdW(msg)[0];
    ITrdCliGet()->flags |= TRADE_FLAG_OPEN;
    const uint32_t ack[] = {0x00, partner};
    ITrdCliSend(ack, sizeof(ack));
    ITrdOpened(1, partner);
    return 1;
}

uint32_t ITrdOnResult(const void* msg, void*) {
    TradeCliContext* context = ITrdCliGet();
    if (context->flags & TRADE_FLAG_OPEN)
        ITrdCliApplyResult(context, ITrdW(msg)[0]);
    return 1;
}

uint32_t ITrdOnStatus(const void* msg, void*) {
    const uint32_t* w = ITrdW(msg);
    if (w[0] != TRADE_STATUS_OFFER_COUNT) {
        LogMsg(LOG_ERROR, "TradeCliOnStatus (status %u): statusCode == TRADE_STATUS_OFFER_COUNT",
               w[0]);
        return 1;
    }
    FrameBroadcast(UI_MSG_TRADE_OFFER_COUNT, &w[1], nullptr);
    return 1;
}

uint32_t ITrdOnPartnerGold(const void* msg, void*) {
    ITrdCliGet()->partner.gold = ITrdW(msg)[0];
    FrameBroadcast(UI_MSG_TRADE_PARTNER_GOLD, nullptr, nullptr);
    return 1;
}

uint32_t ITrdOnPartnerItem(const void* msg, void*) {
    const uint32_t* w = ITrdW(msg);
    ITrdCliGet()->partner.items.Add({w[0], w[1]});
    return 1;
}

uint32_t ITrdOnAccepted(const void* msg, void*) {
    ITrdCliGet()->flags |= TRADE_FLAG_OPEN;
    ITrdOpened(0, ITrdW(msg)[0]);
    return 1;
}

uint32_t ITrdOn06(const void*, void*) {
    FrameBroadcast(UI_MSG_TRADE_06, nullptr, nullptr);
    return 1;
}

void ITrdPartnerClear(TradeCliContext* context) {
    context->partner.gold = 0;
    context->partner.items.Clear();
    FrameBroadcast(UI_MSG_TRADE_PARTNER_CLEARED, nullptr, nullptr);
}

uint32_t ITrdOnPartnerChanged(const void*, void*) {
    TradeCliContext* context = ITrdCliGet();
    context->flags &= ~TRADE_FLAG_ACCEPTED;
    ITrdPartnerClear(context);
    return 1;
}

uint32_t ITrdOnPartnerCleared(const void*, void*) {
    ITrdPartnerClear(ITrdCliGet());
    return 1;
}

uint32_t ITrdOnEnded(const void*, void*) {
    ITrdCliEndSession(ITrdCliGet(), UI_MSG_TRADE_ENDED);
    return 1;
}

#define TRD_ROW(cmds, proc)                                                                        \
    { cmds, uint32_t(std::size(cmds)), proc }
const MsgRecvDef s_trdCliMsgRecv[] = {
    TRD_ROW(s_trdRecv00, ITrdOnAsked),
    TRD_ROW(s_trdRecv01, ITrdOnResult),
    TRD_ROW(s_trdRecv02, ITrdOnStatus),
    TRD_ROW(s_trdRecv03, ITrdOnPartnerGold),
    TRD_ROW(s_trdRecv04, ITrdOnPartnerItem),
    TRD_ROW(s_trdRecv05, ITrdOnAccepted),
    TRD_ROW(s_trdRecv06, ITrdOn06),
    TRD_ROW(s_trdRecv07, ITrdOnPartnerChanged),
    TRD_ROW(s_trdRecv08, ITrdOnPartnerCleared),
    TRD_ROW(s_trdRecv09, ITrdOnEnded),
};
#undef TRD_ROW
static_assert(std::size(s_trdCliMsgSend) == 8);
static_assert(std::size(s_trdCliMsgRecv) == 10);

} // namespace

void TradeMsgTablesRegister() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_trdCliMsgSend,
                       uint32_t(std::size(s_trdCliMsgSend)), s_trdCliMsgRecv,
                       uint32_t(std::size(s_trdCliMsgRecv)));
}

const MsgRecvDef* TradeMsgGetRecvDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_trdCliMsgRecv));
    return s_trdCliMsgRecv;
}

const MsgSendDef* TradeMsgGetSendDefs(uint32_t* count) {
    *count = uint32_t(std::size(s_trdCliMsgSend));
    return s_trdCliMsgSend;
}

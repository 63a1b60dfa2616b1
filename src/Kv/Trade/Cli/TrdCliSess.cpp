#include "Kv/Trade/Cli/TrdCliApi.h"
#include "Kv/Trade/Cli/TrdCliContext.h"

#include "Engine/Frame/Frame.h"

namespace {

void ITrdSessItemRemove(TradeCliOffer* offer, uint32_t itemId, uint32_t quantity) {
    TArray<TradeCliOfferEntry>& items = offer->items;
    for (uint32_t i = 0; i < items.Count(); ++i) {
        if (items[i].itemId != itemId || items[i].quantity != quantity)
            continue;
        for (uint32_t k = i + 1; k < items.Count(); ++k)
            items[k - 1] = items[k];
        items.Shrink(items.Count() - 1);
        FrameBroadcast(UI_MSG_TRADE_ITEM_REMOVED, &itemId, nullptr);
        return;
    }
}

void ITrdSessDone(TradeCliContext* context) {
    switch (context->request) {
    case TRADE_REQUEST_OFFER_ITEM: {
        const TradeCliOfferEntry item = {context->arg1, context->arg2};
        context->own.items.Add(item);
        FrameBroadcast(UI_MSG_TRADE_ITEM_ADDED, &item.itemId, nullptr);
        break;
    }
    case TRADE_REQUEST_CANCEL_ACCEPT:
        context->flags &= ~(TRADE_FLAG_SUBMITTED | TRADE_FLAG_ACCEPTED);
        break;
    case TRADE_REQUEST_WITHDRAW_ITEM:
        ITrdSessItemRemove(&context->own, context->arg1, context->arg2);
        break;
    case TRADE_REQUEST_CHANGE_OFFER:
        context->flags &= ~TRADE_FLAG_SUBMITTED;
        break;
    case TRADE_REQUEST_SUBMIT_OFFER:
        context->own.gold = context->arg1;
        break;
    default:
        break;
    }
    context->request = TRADE_REQUEST_NONE;
    FrameBroadcast(UI_MSG_TRADE_REQUEST_DONE, nullptr, nullptr);
}

void ITrdSessRefused(TradeCliContext* context) {
    if (context->request == TRADE_REQUEST_ACCEPT)
        context->flags &= ~TRADE_FLAG_ACCEPTED;
    else if (context->request == TRADE_REQUEST_SUBMIT_OFFER)
        context->flags &= ~TRADE_FLAG_SUBMITTED;
    context->request = TRADE_REQUEST_NONE;
    FrameBroadcast(UI_MSG_TRADE_REQUEST_FAILED, nullptr, nullptr);
}

} // namespace

void ITrdCliResetSession(TradeCliContext* context) {
    context->flags = 0;
    context->request = TRADE_REQUEST_NONE;
    context->arg1 = 0;
    context->own.gold = 0;
    context->own.items.Clear();
    context->partner.gold = 0;
    context->partner.items.Clear();
}

void ITrdCliEndSession(TradeCliContext* context, uint32_t msgId) {
    for (const TradeCliOfferEntry& item : context->own.items)
        FrameBroadcast(UI_MSG_TRADE_ITEM_REMOVED, &item.itemId, nullptr);
    FrameBroadcast(msgId, nullptr, nullptr);
    ITrdCliResetSession(context);
}

void ITrdCliApplyResult(TradeCliContext* context, uint32_t result) {
    switch (result) {
    case TRADE_RESULT_DONE:
        ITrdSessDone(context);
        break;
    case TRADE_RESULT_REFUSED:
        ITrdSessRefused(context);
        break;
    case TRADE_RESULT_CLOSED:
        ITrdCliEndSession(context, UI_MSG_TRADE_CLOSED);
        break;
    case TRADE_RESULT_3:
        FrameBroadcast(UI_MSG_TRADE_RESULT_3, nullptr, nullptr);
        break;
    default:
        break;
    }
}

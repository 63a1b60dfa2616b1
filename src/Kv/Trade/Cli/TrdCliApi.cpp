#include "Kv/Trade/Cli/TrdCliApi.h"

#include "Kv/Net/Cli/KcGameCmd.h"
#include "Kv/Trade/Cli/TrdCliContext.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Net/Msg/MsgConn.h"

namespace {

TradeCliSendProc s_trdSend = nullptr;

struct TrdSendId {
    uint32_t id;
};
struct TrdSendWord {
    uint32_t id, value;
};
struct TrdSendItem {
    uint32_t id, itemId, quantity;
};

// Records the request and sends its message: one request at a time.
template <class Record>
bool ITrdRequest(uint32_t request, const Record& record, uint32_t arg1 = 0, uint32_t arg2 = 0) {
    TradeCliContext* context = ITrdCliGet();
    context->request = request;
    context->arg1 = arg1;
    context->arg2 = arg2;
    ITrdCliSend(&record, sizeof(record));
    return true;
}

void ITrdOfferGet(const TradeCliOffer& offer, const TradeCliOfferEntry** items, uint32_t* count,
                  uint32_t* gold) {
    if (items)
        *items = offer.items.Ptr();
    if (count)
        *count = offer.items.Count();
    if (gold)
        *gold = offer.gold;
}

} // namespace

void ITrdCliSend(const void* record, uint32_t bytes) {
    if (s_trdSend) {
        s_trdSend(record, bytes);
        return;
    }
    if (MsgConn* conn = KcGameCmdGetConn())
        MsgConnSend(conn, bytes, record);
}

bool TradeCliIsBusy() {
    return ITrdCliGet()->request != TRADE_REQUEST_NONE;
}

uint32_t TradeCliGetFlags() {
    return ITrdCliGet()->flags;
}

void TradeCliGetOwnOffer(const TradeCliOfferEntry** items, uint32_t* count, uint32_t* gold) {
    ITrdOfferGet(ITrdCliGet()->own, items, count, gold);
}

void TradeCliGetPartnerOffer(const TradeCliOfferEntry** items, uint32_t* count, uint32_t* gold) {
    ITrdOfferGet(ITrdCliGet()->partner, items, count, gold);
}

void TradeCliSetPartnerName(const char16_t* name) {
    TradeCliContext* context = ITrdCliGet();
    MemFree(context->partnerName);
    context->partnerName = name && *name ? StrDup(name) : nullptr;
}

bool TradeCliIsPartnerName(const char16_t* name) {
    const char16_t* partner = ITrdCliGet()->partnerName;
    return partner && name && !StrCmp(partner, name);
}

bool TradeCliCancel() {
    if (TradeCliIsBusy())
        return false;
    if (!(ITrdCliGet()->flags & TRADE_FLAG_OPEN))
        return true;
    return ITrdRequest(TRADE_REQUEST_CANCEL, TrdSendId{0x01});
}

bool TradeCliAccept() {
    if (TradeCliIsBusy())
        return false;
    ITrdCliGet()->flags |= TRADE_FLAG_ACCEPTED;
    return ITrdRequest(TRADE_REQUEST_ACCEPT, TrdSendId{0x07});
}

bool TradeCliOfferItem(uint32_t itemId, uint32_t quantity) {
    if (TradeCliIsBusy())
        return false;
    return ITrdRequest(TRADE_REQUEST_OFFER_ITEM, TrdSendItem{0x02, itemId, quantity}, itemId,
                       quantity);
}

bool TradeCliCancelAccept() {
    if (TradeCliIsBusy() || !(ITrdCliGet()->flags & TRADE_FLAG_ACCEPTED))
        return false;
    return ITrdRequest(TRADE_REQUEST_CANCEL_ACCEPT, TrdSendId{0x04});
}

bool TradeCliWithdrawItem(uint32_t itemId) {
    if (TradeCliIsBusy())
        return false;
    for (const TradeCliOfferEntry& item : ITrdCliGet()->own.items)
        if (item.itemId == itemId)
            return ITrdRequest(TRADE_REQUEST_WITHDRAW_ITEM,
                               TrdSendItem{0x05, itemId, item.quantity}, itemId, item.quantity);
    return false;
}

bool TradeCliChangeOffer() {
    if (TradeCliIsBusy() || !(ITrdCliGet()->flags & TRADE_FLAG_SUBMITTED))
        return false;
    return ITrdRequest(TRADE_REQUEST_CHANGE_OFFER, TrdSendId{0x06});
}

bool TradeCliSubmitOffer(uint32_t gold) {
    if (TradeCliIsBusy() || (ITrdCliGet()->flags & TRADE_FLAG_SUBMITTED))
        return false;
    ITrdCliGet()->flags |= TRADE_FLAG_SUBMITTED;
    return ITrdRequest(TRADE_REQUEST_SUBMIT_OFFER, TrdSendWord{0x03, gold}, gold);
}

void TradeCliReset() {
    ITrdCliResetSession(ITrdCliGet());
}

void TradeCliTestSetSend(TradeCliSendProc proc) {
    s_trdSend = proc;
}

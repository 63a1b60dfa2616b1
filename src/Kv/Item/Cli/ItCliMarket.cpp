// The market lists: quotes the server sends one by one into a pending list, then
// commits as a whole into one of six lists.
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Item/Cli/ItCliContext.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"

#include <new>

uint32_t IItMarketOnQuote(const void* msg, void*) {
    const auto* m = static_cast<const uint32_t*>(msg);
    // m[0] is the message id. m[4] is an age, turned here into a time on the clock: at clock 1000
    // an age of 30 is stored as 970.
    IItCliGet()->marketPending.Add({m[1], m[2], m[3], TimeGetSeconds() - m[4]});
    return 1;
}

uint32_t IItMarketOnCommit(const void* msg, void*) {
    const auto* m = static_cast<const uint32_t*>(msg);
    const uint32_t list = m[1];
    if (list >= ITEM_MARKET_LISTS) {
        LogMsg(LOG_ERROR, "ItemCliMarketCommit (list %u): list < %u", list, ITEM_MARKET_LISTS);
        return 1;
    }
    ItemCliContext* context = IItCliGet();
    ItemCliMarketList*& target = context->marketLists[list];
    if (!target)
        target = new (MemAlloc(sizeof(ItemCliMarketList))) ItemCliMarketList;
    // The pending quotes replace the old list as a whole, also when none are pending. The pending
    // list then gets a new array, so the next list starts without quotes.
    target->quotes = static_cast<TArray<ItemCliQuote>&&>(context->marketPending);
    context->marketPending = TArray<ItemCliQuote>(16);
    target->value = m[2];
    IItCliBroadcast(UI_MSG_ITEM_MARKET, {list});
    return 1;
}

void IItCliMarketRemoveItem(uint32_t itemId) {
    ItemCliContext* context = IItCliGet();
    for (uint32_t list = 0; list < ITEM_MARKET_LISTS; ++list) {
        ItemCliMarketList* target = context->marketLists[list];
        if (!target)
            continue;
        TArray<ItemCliQuote>& quotes = target->quotes;
        for (uint32_t i = 0; i < quotes.Count(); ++i) {
            if (quotes[i].itemId == itemId) {
                // The last quote fills the gap, so the order is not kept: items 5, 7, 9 without 5
                // become 9, 7. The break limits this to one quote and one broadcast per list.
                quotes[i] = quotes[quotes.Count() - 1];
                quotes.Shrink(quotes.Count() - 1);
                IItCliBroadcast(UI_MSG_ITEM_MARKET, {list});
                break;
            }
        }
    }
}

void IItCliMarketClear() {
    ItemCliContext* context = IItCliGet();
    for (uint32_t list = 0; list < ITEM_MARKET_LISTS; ++list) {
        if (ItemCliMarketList* target = context->marketLists[list]) {
            // The entry is nulled before the broadcast, so a handler that looks the list up finds
            // none instead of freed memory.
            context->marketLists[list] = nullptr;
            target->~ItemCliMarketList();
            MemFree(target);
            IItCliBroadcast(UI_MSG_ITEM_MARKET, {list});
        }
    }
    context->marketPending.Clear();
}

// The trade client's module context (per-thread context slot 22): the one trade session,
// its two offers and the one request that may be outstanding.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct TradeCliOfferEntry {
    uint32_t itemId;
    uint32_t quantity;
};

struct TradeCliOffer {
    uint32_t gold = 0;
    TArray<TradeCliOfferEntry> items{32};
};

struct TradeCliContext {
    uint32_t flags;   // TRADE_FLAG_*
    uint32_t request; // TRADE_REQUEST_*; 0 none
    uint32_t arg1, arg2;
    TradeCliOffer own;
    TradeCliOffer partner;
    char16_t* partnerName; // owned; null when none
};

// The slot's procedures, registered by start-up.
void* TradeCliContextCreate();
void TradeCliContextDestroy(void* value);

// The calling thread's context; a thread without slot 22 (other modules' tests) shares one.
TradeCliContext* ITrdCliGet();
// Client message record of 32-bit slots, sent on the game connection (or the test seam).
void ITrdCliSend(const void* record, uint32_t bytes);

// The session's side of the server messages (TrdCliSess.cpp).
// Flags 0, no request, both offers empty; the partner name stays.
void ITrdCliResetSession(TradeCliContext* context);
// Announces the removal of every own-offer item, then `msgId`, and resets the session.
void ITrdCliEndSession(TradeCliContext* context, uint32_t msgId);
// The server's result of the outstanding request (server 0x01 in an open session).
void ITrdCliApplyResult(TradeCliContext* context, uint32_t result);

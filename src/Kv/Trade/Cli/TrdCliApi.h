// The trade client: the one trade session between the player and another player, its two
// offers and the one request to the game server that may be outstanding. The trade window
// drives it; the game server opens, changes and closes the session. Game thread only.
#pragma once

#include <cstdint>

struct TradeCliOfferEntry;

// Session flags.
constexpr uint32_t TRADE_FLAG_OPEN = 0x1;
constexpr uint32_t TRADE_FLAG_SUBMITTED = 0x2;
constexpr uint32_t TRADE_FLAG_ACCEPTED = 0x4;

// The outstanding request; each names the function that sends it.
constexpr uint32_t TRADE_REQUEST_NONE = 0;
constexpr uint32_t TRADE_REQUEST_CANCEL = 1;        // client 0x01
constexpr uint32_t TRADE_REQUEST_ACCEPT = 2;        // client 0x07
constexpr uint32_t TRADE_REQUEST_OFFER_ITEM = 3;    // client 0x02
constexpr uint32_t TRADE_REQUEST_CANCEL_ACCEPT = 4; // client 0x04
constexpr uint32_t TRADE_REQUEST_WITHDRAW_ITEM = 5; // client 0x05
constexpr uint32_t TRADE_REQUEST_CHANGE_OFFER = 6;  // client 0x06
constexpr uint32_t TRADE_REQUEST_SUBMIT_OFFER = 7;  // client 0x03

// Results of server 0x01.
constexpr uint32_t TRADE_RESULT_DONE = 0;
constexpr uint32_t TRADE_RESULT_REFUSED = 1;
constexpr uint32_t TRADE_RESULT_CLOSED = 2;
constexpr uint32_t TRADE_RESULT_3 = 3;

// The only status of server 0x02.
constexpr uint32_t TRADE_STATUS_OFFER_COUNT = 0;

// UI messages.
constexpr uint32_t UI_MSG_TRADE_ITEM_ADDED = 0x10000102;   // {item id}
constexpr uint32_t UI_MSG_TRADE_ITEM_REMOVED = 0x10000103; // {item id}
constexpr uint32_t UI_MSG_TRADE_CLOSED = 0x1000015d;
constexpr uint32_t UI_MSG_TRADE_PARTNER_GOLD = 0x1000015e;
constexpr uint32_t UI_MSG_TRADE_ENDED = 0x1000015f;
constexpr uint32_t UI_MSG_TRADE_OPENED = 0x10000160; // {1 partner asked / 0 accepted, partner}
constexpr uint32_t UI_MSG_TRADE_06 = 0x10000161;
constexpr uint32_t UI_MSG_TRADE_PARTNER_CLEARED = 0x10000162;
constexpr uint32_t UI_MSG_TRADE_RESULT_3 = 0x10000163;
constexpr uint32_t UI_MSG_TRADE_OFFER_COUNT = 0x10000164; // {value}
constexpr uint32_t UI_MSG_TRADE_REQUEST_FAILED = 0x10000165;
constexpr uint32_t UI_MSG_TRADE_REQUEST_DONE = 0x10000166;

// Whether a request is outstanding.
bool TradeCliIsBusy();
// The session flags (TRADE_FLAG_*).
uint32_t TradeCliGetFlags();
void TradeCliGetOwnOffer(const TradeCliOfferEntry** items, uint32_t* count, uint32_t* gold);
void TradeCliGetPartnerOffer(const TradeCliOfferEntry** items, uint32_t* count, uint32_t* gold);

// Stores a copy of the name; null or an empty name releases it.
void TradeCliSetPartnerName(const char16_t* name);
// Whether a partner name is stored and equals the name exactly.
bool TradeCliIsPartnerName(const char16_t* name);

// Requests: each sends nothing and returns false while another request is outstanding or
// its own precondition fails; otherwise it records the request, sends and returns true.
// Without a session the cancel sends nothing and returns true.
bool TradeCliCancel();
bool TradeCliAccept();
bool TradeCliOfferItem(uint32_t itemId, uint32_t quantity);
bool TradeCliCancelAccept();
bool TradeCliWithdrawItem(uint32_t itemId); // the offered quantity is sent
bool TradeCliChangeOffer();
bool TradeCliSubmitOffer(uint32_t gold);

// Run by the mission client's reset chain on leaving the game server: both offers empty,
// flags, request and argument 1 zero.
void TradeCliReset();

// Test settings: the client messages go to the procedure instead of the game connection.
using TradeCliSendProc = void (*)(const void* record, uint32_t bytes);
void TradeCliTestSetSend(TradeCliSendProc proc);

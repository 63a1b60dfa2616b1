// The trade window: one trade between the player and another player. It shows the
// invitation when the partner asked, then both offers, and drives the trade client one
// request at a time, its controls locked while a request is outstanding. The game view's
// floating dialog "DlgTrade" opens it on UI_MSG_TRADE_OPENED, whose data is the create
// parameter. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

struct GmTradeCreate {
    uint32_t invited; // 1: the partner asked, the window opens on the prompt
    uint32_t partner; // the partner's player id
};

// States.
constexpr uint32_t TRADE_STATE_NONE = 0; // the partner invited; View or Decline
constexpr uint32_t TRADE_STATE_COMPOSING = 1;
constexpr uint32_t TRADE_STATE_SUBMITTED = 2;
constexpr uint32_t TRADE_STATE_ACCEPTED = 3;
constexpr uint32_t TRADE_STATE_COMPLETING = 4;
constexpr uint32_t TRADE_STATE_CLOSING = 5;
// Transactions: the request the window waits on.
constexpr uint32_t TRADE_TRANSACT_NONE = 0;
constexpr uint32_t TRADE_TRANSACT_CANCEL = 1;
constexpr uint32_t TRADE_TRANSACT_ACCEPT = 2;
constexpr uint32_t TRADE_TRANSACT_UNACCEPT = 3;
constexpr uint32_t TRADE_TRANSACT_OFFER_ITEM = 4;
constexpr uint32_t TRADE_TRANSACT_REVOKE_ITEM = 5;
constexpr uint32_t TRADE_TRANSACT_SUBMIT = 6;
constexpr uint32_t TRADE_TRANSACT_RETRACT = 7;

// Partner flags.
constexpr uint32_t GM_TRADE_PARTNER_CHANGED = 0x1;
constexpr uint32_t GM_TRADE_PARTNER_SHOWN = 0x2;

// Children.
constexpr int32_t GM_TRADE_BTN_MODIFY = 0;
constexpr int32_t GM_TRADE_BTN_CANCEL = 1;
constexpr int32_t GM_TRADE_BTN_ACCEPT = 2;
constexpr int32_t GM_TRADE_TXT_PARTNER_OFFER = 3;
constexpr int32_t GM_TRADE_TXT_STATUS = 4;
constexpr int32_t GM_TRADE_TXT_WARN_MODIFIED = 5;
constexpr int32_t GM_TRADE_TXT_PLAYER_OFFER = 6;
constexpr int32_t GM_TRADE_CART_PARTNER = 7;
constexpr int32_t GM_TRADE_CART_PLAYER = 8;
constexpr int32_t GM_TRADE_GOLD_PARTNER = 9;
constexpr int32_t GM_TRADE_GOLD_EDIT = 10;
constexpr int32_t GM_TRADE_WARNING = 11;
constexpr int32_t GM_TRADE_TXT_PROMPT = 12;
constexpr int32_t GM_TRADE_BTN_DECLINE = 13;
constexpr int32_t GM_TRADE_BTN_VIEW = 14;

// Class messages: 72 result uint32_t 1 past the invitation; 73 result uint32_t the partner.
constexpr uint32_t GM_TRADE_MSG_REDECODE = 71;
constexpr uint32_t GM_TRADE_MSG_IS_TRADING = 72;
constexpr uint32_t GM_TRADE_MSG_GET_PARTNER = 73;
// To the parent: 6 the trade is over (cancelled or completed), 7 the invitation was taken.
constexpr uint32_t GM_TRADE_NOTIFY_ENDED = 6;
constexpr uint32_t GM_TRADE_NOTIFY_VIEWED = 7;

// The trade cart's and the gold controls' messages.
constexpr uint32_t GM_TRADE_CART_MSG_ADD = 71; // parameter: const uint32_t[2] {item, quantity}
constexpr uint32_t GM_TRADE_CART_MSG_KEEP = 72;
constexpr uint32_t GM_TRADE_CART_MSG_CLEAR = 73;
constexpr uint32_t GM_TRADE_CART_MSG_REFUSE = 74;
constexpr uint32_t GM_TRADE_CART_MSG_LOCK = 75; // parameter: the flag as a word
constexpr uint32_t GM_TRADE_CART_MSG_COMPLETING = 76;
constexpr uint32_t GM_TRADE_CART_NOTIFY_DROPPED = 6; // data: const uint32_t[2] {item, quantity}
constexpr uint32_t GM_TRADE_CART_NOTIFY_REMOVED = 7; // data: const uint32_t* item
constexpr uint32_t GM_GOLD_MSG_SET = 71;             // parameter: the gold as a word

int GmTradeFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Tests: the window's state, transaction and revoke queue (count; first entry).
uint32_t GmTradeTestGetState(FrameId trade);
uint32_t GmTradeTestGetTransaction(FrameId trade);
uint32_t GmTradeTestGetQueue(FrameId trade, uint32_t* first);

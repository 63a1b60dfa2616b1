// The confirmation panel: the order number and the amounts of a purchase that went
// through, a button to shop on (notifies the store with 7) and one to leave (6).
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    STORE_CONFIRM_CHILD_SHOP_ON = 0,
    STORE_CONFIRM_CHILD_LEAVE = 1,
    STORE_CONFIRM_CHILD_ORDER = 2,
    STORE_CONFIRM_CHILD_TOTALS = 3,
};
constexpr uint32_t STORE_CONFIRM_BTN_STYLE = 0x20300;
constexpr uint32_t STORE_CONFIRM_TEXT_STYLE = 0x300;
constexpr uint32_t STORE_CONFIRM_TEXT_SHOP_ON = 38394;
constexpr uint32_t STORE_CONFIRM_TEXT_LEAVE = 38393;
constexpr uint32_t STORE_CONFIRM_TEXT_ORDER = 34894; // "%d": the order number
constexpr uint32_t STORE_CONFIRM_NOTIFY_SHOP_ON = 7;
constexpr uint32_t STORE_CONFIRM_NOTIFY_LEAVE = 6;

// Message 71: the purchase result record (KcStorePurchaseRecord).
int StoreConfirmProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The details panel of one store item: its description with embedded pictures, its price
// with any discount, the reason it cannot be bought when that is so, the add-to-cart
// button and, for skill-unlock packs, a picture and the pop-up list of the skills the
// pack unlocks. Adding the item tells the parent where its picture should fly from.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    STORE_DETAILS_CHILD_ADD = 0,
    STORE_DETAILS_CHILD_BUY_NOW = 1,
    STORE_DETAILS_CHILD_PICTURE = 2,
    STORE_DETAILS_CHILD_REASON = 3,
    STORE_DETAILS_CHILD_PRICE = 4,
    STORE_DETAILS_CHILD_DESCRIPTION = 7,
    STORE_DETAILS_CHILD_SKILLS_TOGGLE = 8,
    STORE_DETAILS_CHILD_SKILLS = 9,
};

constexpr uint32_t STORE_DETAILS_NO_ITEM = 0xFFFFFFFF;
constexpr uint32_t STORE_DETAILS_TEXT_ADD = 32948;
constexpr uint32_t STORE_DETAILS_TEXT_BUY_NOW = 71948;
constexpr uint32_t STORE_DETAILS_TEXT_SKILLS = 54218;
constexpr uint32_t STORE_DETAILS_REASON_COLOUR = 0xFFFC423B;
// Reason texts of the purchase rules.
constexpr uint32_t STORE_DETAILS_TEXT_UNAVAILABLE = 54242;
constexpr uint32_t STORE_DETAILS_TEXT_NEEDS_CAMPAIGN = 78980;
constexpr uint32_t STORE_DETAILS_TEXT_NEEDS_FIRST = 57695;
constexpr uint32_t STORE_DETAILS_TEXT_NEEDS_PRODUCT = 78935; // {10: the product's name}
constexpr float STORE_DETAILS_PICTURE_SIDE = 128;
constexpr float STORE_DETAILS_PICTURE_GAP = 25;
constexpr float STORE_DETAILS_DESCRIPTION_INSET = 30;
// Notification to the parent once the item went into the cart: data = const
// StoreFlyRecord* with the picture and the description's place in the panel.
constexpr uint32_t STORE_DETAILS_NOTIFY_ADDED = 6;

// Message 71: the item to show (const uint32_t*).
constexpr uint32_t STORE_DETAILS_MSG_SHOW = FRAME_MSG_EX;
int StoreDetailsProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The text of the reason why an item cannot go into the cart (a STORE_ADD_* result other
// than STORE_ADD_OK), with the product's name where one is needed.
const char16_t* StoreDetailsReasonText(uint32_t reason, uint32_t item);
// The web page of a description link (1..3) for an item; 0 when it opens none.
uint32_t StoreDetailsLinkPage(uint32_t link, uint32_t item, int32_t territory);

// The shown item of a details panel (STORE_DETAILS_NO_ITEM for none).
uint32_t StoreDetailsGetItem(FrameId details);

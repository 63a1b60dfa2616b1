// The character-select screen's purchase offer: a panel advertising one thing the account
// could buy from the store (a title, a description, a picture and a button). Clicking the
// panel or its button notifies the parent (6), which opens the store's web page. The
// offer comes from the account's access flags and unlocks through the offer table; the
// auth server's offer flags (class message 71) may replace its texts and picture. Game
// thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : uint32_t {
    UI_CH_PURCHASE_MSG_SET_FLAGS = FRAME_MSG_EX, // param: the offer flags as a word
};
enum : int32_t {
    UI_CH_PURCHASE_CHILD_BUTTON = 0,
    UI_CH_PURCHASE_CHILD_TITLE = 1,
    UI_CH_PURCHASE_CHILD_DESCRIPTION = 2,
};
constexpr uint32_t UI_CH_PURCHASE_NOTIFY_CLICK = 6;
constexpr uint32_t UI_CH_PURCHASE_OFFER_NONE = 100;
constexpr uint32_t UI_CH_PURCHASE_ROWS = 35;
constexpr uint32_t UI_CH_PURCHASE_TEXT_BUTTON = 60;
constexpr uint32_t UI_CH_PURCHASE_TEXT_DEFAULT = 33141;
constexpr uint32_t UI_CH_PURCHASE_UNLOCKS = 134;

int UiChPurchaseFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The account's data the offer table reads.
struct UiChPurchaseAccount {
    uint64_t access;   // the first access-flag set
    uint64_t accessEx; // the second
    uint32_t (*unlockCount)(uint32_t unlock);
};
// The store item of the first row that applies, or UI_CH_PURCHASE_OFFER_NONE.
uint32_t UiChPurchaseChooseOffer(const UiChPurchaseAccount& account);
// The account's own, through the client API.
uint32_t UiChPurchaseChooseOffer();

// Title and description text ids (0: the child stays empty) of an offer without flags;
// the title of items 7 and 14 takes the store item's name as its nested text.
struct UiChPurchaseTexts {
    uint32_t title;
    uint32_t description;
    bool swapStyles; // the description takes the title's text style and the other way
};
UiChPurchaseTexts UiChPurchaseGetOfferTexts(uint32_t offer);

// The flag tests of message 71: whether they decide, and the texts they set (0: left
// alone; 1 is the text id 1).
struct UiChPurchaseFlagTexts {
    bool changed;
    uint32_t title;
    uint32_t description;
};
UiChPurchaseFlagTexts UiChPurchaseGetFlagTexts(uint32_t flags, uint64_t accessEx);

// The picture: art file id, the art's size and the part of it shown.
struct UiChPurchasePicture {
    uint32_t art;
    uint32_t artSide;
    Rect2f source; // in art pixels
};
UiChPurchasePicture UiChPurchaseGetPicture(uint32_t flags, uint64_t accessEx, uint32_t offer);
// The panel's measured size once the flags are known.
Coord2f UiChPurchaseGetSize(uint32_t flags, uint64_t accessEx, uint32_t offer);

// The store's navigation bar and cart list: the bar's cart button slides a drop-down
// list of the cart's contents out, its checkout button follows "the cart can be checked
// out"; the cart list shows each entry with its name, price, quantity field and remove
// button, and follows the cart through its broadcasts. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Category tabs: tab i shows category g_storeCategoryOrder[i] (tab 0 the second category).
constexpr uint32_t STORE_CATEGORY_TABS = 2;
extern const uint32_t g_storeCategoryOrder[STORE_CATEGORY_TABS];
constexpr uint32_t STORE_CATEGORY_ART = 200548;
constexpr float STORE_CATEGORY_TAB_WIDTH = 50.0f;
int StoreCategoriesProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Navigation bar children.
enum : int32_t {
    STORE_NAV_CHILD_CART = 0,
    STORE_NAV_CHILD_CHECKOUT = 1,
    STORE_NAV_CHILD_LEAVE = 2,
    STORE_NAV_CHILD_LIST = 3,
};
// Class messages of the bar: 72 answers the cart button's rectangle {left, top, right,
// bottom}; 73 clicks the third button; 74 (flag as a word) turns checkout on or off.
constexpr uint32_t STORE_NAV_MSG_CART_RECT = FRAME_MSG_EX + 1;
constexpr uint32_t STORE_NAV_MSG_LEAVE = FRAME_MSG_EX + 2;
constexpr uint32_t STORE_NAV_MSG_CHECKOUT = FRAME_MSG_EX + 3;
// Notifications of the bar to the store.
constexpr uint32_t STORE_NAV_NOTIFY_CHECKOUT = FRAME_MSG_EX;
constexpr uint32_t STORE_NAV_NOTIFY_LEAVE = FRAME_MSG_EX + 1;

constexpr uint32_t STORE_NAV_TEXT_CART = 32947;
constexpr uint32_t STORE_NAV_TEXT_CHECKOUT = 38536;
constexpr uint32_t STORE_NAV_TEXT_LEAVE = 38551;
constexpr float STORE_NAV_SPRING_SECONDS = 0.25f;
constexpr float STORE_NAV_LIST_WIDTH = 375.0f;
constexpr float STORE_NAV_LIST_HEIGHT = 370.0f;
constexpr float STORE_NAV_LIST_RIGHT = 10.0f;
constexpr float STORE_NAV_LIST_TOP = -61.0f;
constexpr float STORE_NAV_FADE_AT = 0.15f;
constexpr float STORE_NAV_FADE_SECONDS = 0.125f;

int StoreNavBarProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Cart list children; style 0x1000 makes the compact form (no buttons).
enum : int32_t {
    STORE_CART_LIST_CHILD_VIEW = 0,
    STORE_CART_LIST_CHILD_CHECKOUT = 1,
    STORE_CART_LIST_CHILD_CLOSE = 2,
};
constexpr uint32_t STORE_CART_LIST_STYLE_COMPACT = 0x1000;
// Notifications to the list's owner.
constexpr uint32_t STORE_CART_LIST_NOTIFY_HAS_ENTRIES = FRAME_MSG_EX; // data: flag as u32
constexpr uint32_t STORE_CART_LIST_NOTIFY_CHECKOUT = FRAME_MSG_EX + 1;
constexpr uint32_t STORE_CART_LIST_NOTIFY_CLOSE = FRAME_MSG_EX + 2;
constexpr uint32_t STORE_CART_LIST_TEXT_CLOSE = 40;
constexpr float STORE_CART_FADE_SECONDS = 0.25f;
int StoreCartListProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Cart entry: create parameter = const uint32_t* store item index. Children: remove
// button, quantity field, name, price.
enum : int32_t {
    STORE_CART_ENTRY_CHILD_REMOVE = 0,
    STORE_CART_ENTRY_CHILD_COUNT = 1,
    STORE_CART_ENTRY_CHILD_NAME = 2,
    STORE_CART_ENTRY_CHILD_PRICE = 3,
    STORE_CART_ENTRY_CHILD_IMAGE = 4,
};
constexpr uint32_t STORE_CART_ENTRY_ART = 200559;
constexpr float STORE_CART_ENTRY_IMAGE_SIZE = 16.0f;
constexpr uint32_t STORE_CART_ENTRY_MSG_GET_ITEM = FRAME_MSG_EX;      // result: u32
constexpr uint32_t STORE_CART_ENTRY_MSG_SHOW_COUNT = FRAME_MSG_EX + 1; // parameter: count as a word
constexpr uint32_t STORE_CART_ENTRY_COUNT_CHARS = 3;
constexpr uint32_t STORE_CART_ENTRY_TEXT_REMOVE = 40824;
constexpr uint32_t STORE_CART_ENTRY_TEXT_COUNT = 34888;
constexpr uint32_t STORE_CART_ENTRY_NAME_ZERO = 0xFFFF0000;
constexpr uint32_t STORE_CART_ENTRY_NAME = 0xFFF0F0F0;
int StoreCartEntryProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The quantity field's text as the cart reads it: decimal digits from the start, at most
// four characters; anything else ends the number (empty: 0).
uint32_t StoreCartParseCount(const char16_t* text);

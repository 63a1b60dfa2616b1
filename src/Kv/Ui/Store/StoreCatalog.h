// The catalogue page of one store category (the store's child "Store"): the category's
// item list, which slides away and back when another category is shown, and two details
// panels that slide and cross-fade when the item changes. Adding an item flies its
// picture to the navigation bar's cart button.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    STORE_CATALOG_CHILD_LIST = 0,
    STORE_CATALOG_CHILD_DETAILS_1 = 1,
    STORE_CATALOG_CHILD_DETAILS_2 = 2,
    STORE_CATALOG_CHILD_FLY = 3,
};
constexpr uint32_t STORE_CATEGORY_NONE = 2;
constexpr float STORE_CATALOG_DETAILS_SECONDS = 0.25f;
constexpr float STORE_CATALOG_LIST_SECONDS = 0.125f;
constexpr uint32_t STORE_CATALOG_LIST_STYLE = 0x300;
constexpr uint32_t STORE_CATALOG_DETAILS_STYLE = 0x20300;
constexpr uint32_t STORE_CATALOG_FLY_STYLE = 0x20;
constexpr int32_t STORE_CATALOG_FLY_LAYER = 3;
// Message 71 (from the store after a purchase): the next category shown counts as new.
constexpr uint32_t STORE_CATALOG_MSG_RESET = FRAME_MSG_EX;
// The page's shown category (STORE_CATEGORY_NONE after a purchase, until the next one).
uint32_t StoreCatalogPageGetCategory(FrameId page);
int StoreCatalogPageProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The category's item list and its header.
enum : int32_t {
    STORE_CATALOG_LIST_CHILD_VIEW = 0,
    STORE_CATALOG_HEADER_CHILD_TITLE = 0,
    STORE_CATALOG_HEADER_CHILD_IMAGE = 1,
};
constexpr uint32_t STORE_CATALOG_TEXT_CATEGORY_0 = 32943;
constexpr uint32_t STORE_CATALOG_TEXT_CATEGORY_1 = 32944;
constexpr uint32_t STORE_CATALOG_ART_MARKER = 200559;
constexpr uint32_t STORE_CATALOG_UI_MSG_MISSIONS = 0x10000006;
constexpr uint32_t STORE_CATALOG_LIST_MSG_FILL = FRAME_MSG_EX;
int StoreCatalogListProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Message 71: the category (const uint32_t*; STORE_CATEGORY_NONE fades the title out).
constexpr uint32_t STORE_CATALOG_HEADER_MSG_SET = FRAME_MSG_EX;
int StoreCatalogHeaderProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Refills a list for its shown category.
void StoreCatalogFill(FrameId list);

// A tile of one store item (create parameter: const uint32_t* item): its picture once the
// file has arrived, its name, and a selection mark while the item is in the details
// panel. A press shows the item in its category. Style 0x2000: no marks; 0x4000: wide.
int StoreItemTileProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The shop's listing test: whether an item gets a tile of its own in the catalogue list
// and on the start page. The shop lists no item: items are reached through the start
// page's banner and the category pages.
bool StoreShopListingAccepts(uint32_t item);

// The store's start page (child "StartPage"): a title, the promotion banner chosen from
// the server's promotion flags, and one section per store category whose header leads
// into that category. Clicking the banner shows the promoted item in its category.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    STORE_START_CHILD_BANNER = 0,
    STORE_START_CHILD_TITLE2 = 1,
    STORE_START_CHILD_SECTIONS = 2,
    STORE_START_CHILD_TITLE = 4,
};
constexpr uint32_t STORE_START_TEXT_TITLE = 73491;
constexpr uint32_t STORE_START_TEXT_TITLE2 = 73493;
constexpr uint32_t STORE_START_TEXT_MORE = 73492;
constexpr uint32_t STORE_START_ART_HEADER = 296979;
constexpr uint32_t STORE_PROMO_KIND_NONE = 12;
constexpr uint32_t STORE_PROMO_KINDS = 22; // 0..21
constexpr uint32_t STORE_PROMO_NO_ITEM = 0xFFFFFFFF;
// The second access set's bit that decides the 256 rows.
constexpr uint32_t STORE_PROMO_ACCESS_EX_BIT = 0x20000;

// The banner's kind and the promoted item by promotion flags, first match wins.
uint32_t StorePromoKind(uint32_t promoFlags, uint32_t accessEx);
uint32_t StorePromoItem(uint32_t promoFlags, uint32_t accessEx);

struct StorePromoBannerTexts {
    uint32_t headline; // 0: none
    uint32_t subline;
    bool big;   // subline in text style 10
    bool gold;  // subline in 0xFFFFBA00
    bool plate; // the call-to-action plate
};
StorePromoBannerTexts StorePromoGetTexts(uint32_t kind);
// The banner's picture (0 for none) and its text column: width a and gap e from the right
// edge as fractions of the picture width, anchor m of its height.
uint32_t StorePromoGetPicture(uint32_t kind);
struct StorePromoColumn {
    float a, e, m;
};
StorePromoColumn StorePromoGetColumn(uint32_t kind);

enum : int32_t {
    STORE_BANNER_CHILD_PICTURE = 0,
    STORE_BANNER_CHILD_PLATE = 1,
    STORE_BANNER_CHILD_LEFT = 2,
    STORE_BANNER_CHILD_RIGHT = 3,
    STORE_BANNER_CHILD_HEADLINE = 4,
    STORE_BANNER_CHILD_SUBLINE = 5,
};
constexpr uint32_t STORE_BANNER_ART_SIDE = 296965;
constexpr float STORE_BANNER_WIDTH = 1024;
constexpr float STORE_BANNER_HEIGHT = 256;
constexpr float STORE_BANNER_SIDE = 64;
constexpr uint32_t STORE_BANNER_GOLD = 0xFFFFBA00;
constexpr uint32_t STORE_BANNER_WHITE = 0xFFFFFFFF;
constexpr uint32_t STORE_BANNER_NOTIFY_PRESS = 6; // data: the kind as a u32*
constexpr uint32_t STORE_PLATE_TEXT = 80950;

int StoreStartPageProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Create parameter: const uint32_t* kind.
int StorePromoBannerProc(const FrameMsgHdr* hdr, const void* param, void* result);
int StorePromoButtonProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Create parameter: const uint32_t* section index (0 or 1, the store category). Message 71
// answers the index (result: u32*).
constexpr uint32_t STORE_SECTION_MSG_GET_INDEX = FRAME_MSG_EX;
int StoreSectionProc(const FrameMsgHdr* hdr, const void* param, void* result);
int StoreSectionHeaderProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Empties a section's strip and offers it the store items of its category.
void StoreSectionFill(FrameId section);
int StoreStartTitleProc(const FrameMsgHdr* hdr, const void* param, void* result);

enum : int32_t {
    STORE_SECTION_CHILD_HEADER = 0,
    STORE_SECTION_CHILD_STRIP = 1,
    STORE_SECTION_HEADER_CHILD_MORE = 0,
    STORE_SECTION_HEADER_CHILD_TITLE = 1,
};
extern const uint32_t g_storeSectionTitles[2];

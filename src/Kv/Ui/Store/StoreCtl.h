// The store's own controls, shared by every store panel: a skinned text button, the
// panel and hover borders, an edit-field class that keeps markup characters out, the
// price text, the order-totals panel and the click sound.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Kv/Ui/Store/StoreFormat.h"

#include <cstdint>

// StoreButtonProc: create parameter = the coded caption.
enum : uint32_t {
    STORE_BTN_MSG_CLICK = FRAME_MSG_EX, // behave as if clicked
    STORE_BTN_MSG_PULSE,                // parameter: flag as a word
    STORE_BTN_MSG_SELECT,               // parameter: flag as a word
};
constexpr uint32_t STORE_BTN_STYLE_SKIN0 = 0x1000;
constexpr uint32_t STORE_BTN_STYLE_SKIN1 = 0x2000;
constexpr uint32_t STORE_BTN_STYLE_SKIN2 = 0x4000;
constexpr uint32_t STORE_BTN_STYLE_SKIN3 = 0x8000;
constexpr uint32_t STORE_BTN_STYLE_SKIN4 = 0x10000;
constexpr uint32_t STORE_BTN_SKINS = 5;
extern const uint32_t g_storeBtnSkinArt[STORE_BTN_SKINS];
constexpr uint32_t STORE_BTN_DISABLED_TINT = 0x8F8F8F8F;
constexpr uint32_t STORE_BTN_CAPTION_HOVER = 0xFFFFFFFF;
constexpr uint32_t STORE_BTN_CAPTION = 0xFFDCDCDC;
constexpr uint32_t STORE_BTN_CAPTION_DISABLED = 0xFF808080;
constexpr uint32_t STORE_BTN_LAYER_PULSE = 1;
int StoreButtonProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The skin a frame style picks.
uint32_t StoreButtonGetSkin(uint32_t style);

// Frame classes (FrameAddClass). The panel's class flag bit 0 picks the second border.
constexpr uint32_t STORE_ART_PANEL = 200552;
constexpr uint32_t STORE_ART_PANEL_ALT = 200554;
constexpr uint32_t STORE_ART_HOVER = 296963;
int StorePanelFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int StoreHoverFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int StoreEditProc(const FrameMsgHdr* hdr, const void* param, void* result);

// StorePriceProc: create parameter = const StorePriceRecord* (or null).
constexpr uint32_t STORE_PRICE_MSG_SET = 79; // parameter: const StorePriceRecord*
int StorePriceProc(const FrameMsgHdr* hdr, const void* param, void* result);

// StoreTotalsProc: message 71 with a totals record.
struct StoreTotalsRecord {
    uint32_t error;
    uint32_t word1;
    uint32_t currency;
    uint32_t word3;
    float amounts[5];
};
static_assert(sizeof(StoreTotalsRecord) == 36);
constexpr uint32_t STORE_TOTALS_MSG_SET = FRAME_MSG_EX;
constexpr uint32_t STORE_TOTALS_AMOUNTS = 5;
int StoreTotalsProc(const FrameMsgHdr* hdr, const void* param, void* result);

constexpr uint32_t STORE_SOUND_CLICK = 175330;
void StoreSoundClick();

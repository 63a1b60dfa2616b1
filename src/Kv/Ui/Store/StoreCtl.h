// The store's own controls, shared by every store panel: a skinned text button, the
// panel and hover borders, an edit-field class that keeps markup characters out, the
// price text, the order-totals panel and the click sound.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMat.h"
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
// A labelled field (UiCtlLabelEditProc) with the caption text and the edit style whose
// edit box carries the StoreEditProc class; chars (0: unlimited) is the most the player
// may type.
FrameId StoreFieldCreate(FrameId parent, uint32_t style, int32_t code, uint32_t editStyle, uint32_t caption,
                         uint32_t chars);
// The field's edit box: what takes the key focus and the characters typed.
FrameId StoreFieldGetEdit(FrameId field);
// Child 0 of a form page: the game's panel border (UiCtlPanelProc's plain look) over the
// whole page, taking no mouse input; fitted on each resize.
constexpr int32_t STORE_CHILD_BORDER = 0;
FrameId StoreBorderCreate(FrameId page);
void StoreBorderFit(FrameId page, Coord2f size);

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

// StoreErrorProc: create parameter = const uint32_t* text id; message 71 with a flag as a
// word picks the icon (image 3 when set, else 1).
constexpr uint32_t STORE_ART_ERROR = 157942;
constexpr uint32_t STORE_ERROR_MSG_ICON = FRAME_MSG_EX;
int StoreErrorProc(const FrameMsgHdr* hdr, const void* param, void* result);

// StoreFlyImageProc: create parameter = const StoreFlyRecord*. The picture flies one loop
// around the straight path from start to end, then fades.
struct StoreFlyRecord {
    uint32_t fileId;
    Coord2f startPos;
    Coord2f startSize;
    Coord2f endPos;
    float endWidth; // unused: the end height sets both
    float endHeight;
};
constexpr float STORE_FLY_SECONDS = 0.25f;
constexpr float STORE_FLY_FADE_AT = 0.98f;
constexpr uint32_t STORE_FLY_LAYER = 7;
int StoreFlyImageProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Where the picture is at t (0..1) of its flight: {x, y, width, height}.
Rect2f StoreFlyPlace(const StoreFlyRecord& record, float t);

// A one-layer material of a texture file, greyed when dimmed; null without a texture.
HGrMaterial StoreMaterialFromTexture(const char16_t* path, bool dimmed);

constexpr uint32_t STORE_SOUND_CLICK = 175330;
void StoreSoundClick();

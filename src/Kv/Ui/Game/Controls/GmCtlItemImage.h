// The picture of one item in a slot: the icon on a slot background with a frame, tinted
// by rarity, dimmed, badged, with a hotkey label, the stack count in digits and the
// item's tooltip. It draws ten textured quads (geosets built once for the program) as
// models of its own, so each can pick its atlas cell; while the icon's file is still
// downloading a waiting child spins over it. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Item types.
enum : uint32_t {
    GM_CTL_ITEM_INVENTORY, // an item id of the item client
    GM_CTL_ITEM_PVP,       // an index into the PvP item table
    GM_CTL_ITEM_UNLOCK,    // an index into the unlock table
    GM_CTL_ITEM_TYPES,     // none
};
constexpr uint32_t ITEM_STACK_SIZE_MAX = 250;
constexpr uint32_t ITEM_MODELS = 10;
constexpr uint32_t GM_CTL_ITEM_STACK_NONE = 0xFFFFFFFF;
// Counts from the server above this show as it.
constexpr uint32_t GM_CTL_ITEM_COUNT_SHOWN_MAX = 9999;

// Model slots.
enum : uint32_t {
    GM_CTL_ITEM_SLOT_FRAME,
    GM_CTL_ITEM_SLOT_KEY,
    GM_CTL_ITEM_SLOT_ICON,
    GM_CTL_ITEM_SLOT_BACKGROUND,
    GM_CTL_ITEM_SLOT_BADGE,
    GM_CTL_ITEM_SLOT_OVERLAY,
    GM_CTL_ITEM_SLOT_DIGIT_FIRST,
};

// Display flags.
constexpr uint32_t GM_CTL_ITEM_NO_FRAME = 0x3;
constexpr uint32_t GM_CTL_ITEM_ALT_ART = 0x4;
constexpr uint32_t GM_CTL_ITEM_DIMMED = 0x8;
constexpr uint32_t GM_CTL_ITEM_STACK_COUNT = 0x20;
constexpr uint32_t GM_CTL_ITEM_BADGE = 0x40;
constexpr uint32_t GM_CTL_ITEM_OVERLAY = 0x80;
constexpr uint32_t GM_CTL_ITEM_TIP_LOW = 0x100;
constexpr uint32_t GM_CTL_ITEM_FIXED_ICON = 0x200;
constexpr uint32_t GM_CTL_ITEM_NO_TIP = 0x400;
constexpr uint32_t GM_CTL_ITEM_BACKGROUND_1 = 0x800;
constexpr uint32_t GM_CTL_ITEM_FRAME_2 = 0x1000;

constexpr uint32_t GM_CTL_ITEM_PREF_RARITY = 88;
constexpr int32_t GM_CTL_ITEM_WAIT_CHILD = 0;
constexpr uint32_t GM_CTL_ITEM_NOTIFY_READY = 6;
constexpr float GM_CTL_ITEM_WAIT_POLL_SECONDS = 0.1f;
constexpr float GM_CTL_ITEM_WAIT_FADE_SECONDS = 0.75f;

// Create parameter (optional).
struct GmCtlItemImageCreate {
    uint32_t displayFlags;
    uint32_t variant;
    uint32_t itemId;
    uint32_t type;
};
// Class message 76.
struct GmCtlItemImageItem {
    uint32_t variant;
    uint32_t itemId;
    uint32_t type;
};

enum : uint32_t {
    GM_CTL_ITEM_MSG_GET_ITEM = FRAME_MSG_EX,  // result: the item id
    GM_CTL_ITEM_MSG_GET_STACK_COUNT,          // result: the count shown
    GM_CTL_ITEM_MSG_SET_STACK_COUNT,          // count as a word (at most 250, or -1)
    GM_CTL_ITEM_MSG_SET_FLAGS,                // flags as a word
    GM_CTL_ITEM_MSG_SET_KEY,                  // key code as a word
    GM_CTL_ITEM_MSG_SET_ITEM,                 // const GmCtlItemImageItem*
    GM_CTL_ITEM_MSG_SET_SIZE,                 // const float[2]
};

int GmCtlItemImageProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmCtlItemImageWaitProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The drawing rules, by themselves. Cells are -1 for none.
int32_t GmCtlItemImageFrameCell(uint32_t displayFlags);
uint32_t GmCtlItemImageBackgroundCell(uint32_t displayFlags);
uint32_t GmCtlItemImageRarityColor(uint32_t itemFlags);
int32_t GmCtlItemImageKeyCell(uint32_t key);
// The digits of a stack count into digits[0..3]; returns how many are shown.
uint32_t GmCtlItemImageDigits(uint32_t count, uint32_t digits[4]);
// The texture offset of an atlas cell, inset by half a texel when asked. Asserts the cell.
struct GmCtlItemImageAtlas {
    float width, height;         // texels
    float cellWidth, cellHeight; // texels
};
void GmCtlItemImageCellOffset(const GmCtlItemImageAtlas& atlas, uint32_t imageIndex, bool inset,
                              float* u, float* v);
// Whether the icon file of the item is in the archive.
bool GmCtlItemImageFileReady(uint32_t itemId, uint32_t type);

// Tests: what the last draw of the control put in each slot.
struct GmCtlItemImageSlotDraw {
    bool drawn;
    uint32_t layer;
    float u, v; // texture offset
    uint32_t color;
};
const GmCtlItemImageSlotDraw* GmCtlItemImageTestGetDraw(FrameId frame);
// Tests: the answer of the icon file's presence instead of the archive; null restores it.
void GmCtlItemImageTestSetFileReady(bool (*proc)(uint32_t itemId, uint32_t type));

// The dye window: four dye slots, a doll that wears the item to dye in the mixed colour,
// the reason a mix cannot be applied, and Apply, which asks the game server to dye the
// item. The rules it follows are GmDye's. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Children of the window.
constexpr int32_t GM_DYE_APPLY = 0;
constexpr int32_t GM_DYE_CANCEL = 1;
constexpr int32_t GM_DYE_SLOT_FIRST = 2; // "Dye1".."Dye4" are 2..5
constexpr int32_t GM_DYE_PREVIEW = 6;
constexpr int32_t GM_DYE_WARNING = 8;

// Create parameter of the window (the game view's {dye, item} words); either may be 0.
struct GmDyeCreate {
    uint32_t dye;  // the first slot's dye
    uint32_t item; // the item to dye
};

// Drag kinds: an item of a bag, and a dye taken out of a slot.
constexpr uint32_t GM_DYE_DRAG_BAG_ITEM = 5;
constexpr uint32_t GM_DYE_DRAG_DYE = 2;
constexpr uint32_t GM_DYE_DROP_EFFECT = 3;

// Notifications to the window: a slot's new dye, the preview's new item (data: the id
// word, 0 for none).
constexpr uint32_t GM_DYE_NOTIFY_SLOT = 6;
constexpr uint32_t GM_DYE_NOTIFY_PREVIEW = 8;
// Class messages: a slot lets its dye go without telling; the preview takes the mixed word.
constexpr uint32_t GM_DYE_SLOT_MSG_CLEAR = FRAME_MSG_EX + 7;   // 78
constexpr uint32_t GM_DYE_PREVIEW_MSG_MIX = FRAME_MSG_EX + 14; // 85, the word as the parameter

constexpr uint32_t GM_DYE_SOUND_APPLY = 0x010167EF;

int GmDyeFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmDyeSlotProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmDyePreviewProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Tests: the window's state, and the UI sounds played (file ids) instead of the sound
// system (null restores it).
struct GmDyeWndState {
    uint32_t dyes[4];
    uint32_t item;
    uint32_t mixed;
    uint32_t warning; // text id, 0 for none
};
GmDyeWndState GmDyeTestGetState(FrameId window);
uint32_t GmDyeSlotTestGetDye(FrameId slot);
void GmDyeTestSetSoundProc(void (*proc)(uint32_t fileId));

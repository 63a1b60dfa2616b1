// Character creation's name panel: a label over the name entry. It relays the entry's
// verdict on every change of the text to the creation context (which enables Create) and
// hands the entered name to the creation screen. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    CR_NAME_CHILD_LABEL,
    CR_NAME_CHILD_ENTRY,
};
constexpr uint32_t CR_NAME_STYLE = 0x300;
constexpr uint32_t CR_NAME_TEXT_LABEL = 359;
constexpr uint32_t CR_NAME_LABEL_TEXT_STYLE = 7;
constexpr uint32_t CR_NAME_LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t CR_NAME_SOUND_CHANGED = 175334;
constexpr float CR_NAME_GAP = 4.0f;

// Create parameter: the CrContext. Class message 71 (CharCreateNameMsg) copies the name.
int CrNameFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Test seam: the sound of a name change (null: the product's).
void CrNameTestSetSoundProc(void (*proc)(uint32_t art));

// Character creation's equipment colours (state 4): one dye colour per armour slot (Head,
// Torso, Legs, Hands, Feet), each slot with the picture of the item worn there, and the
// check box that shows or hides the helmet on the model. The rules it follows come first;
// the frame procedures after them. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t CR_ITEM_COLOR_SLOTS = 5; // creation slots 0..4
enum : int32_t {
    CR_ITEM_COLOR_CHILD_HEAD,
    CR_ITEM_COLOR_CHILD_TORSO,
    CR_ITEM_COLOR_CHILD_LABEL_FIRST = 5, // 5..9: the slots' labels
};
constexpr uint32_t CR_ITEM_COLOR_LABEL_TEXTS[CR_ITEM_COLOR_SLOTS] = {385, 386, 387, 388, 389};
// Children of a slot frame.
enum : int32_t {
    CR_ITEM_COLOR_SLOT_CHILD_SHOW_HEAD, // Head only
    CR_ITEM_COLOR_SLOT_CHILD_ICON,
    CR_ITEM_COLOR_SLOT_CHILD_COLORS,
};
constexpr uint32_t CR_ITEM_COLOR_SHOW_HEAD_TEXT = 409;
constexpr uint32_t CR_ITEM_COLOR_SOUND_CLICK = 175330;
constexpr float CR_ITEM_COLOR_DIM = 0.1f;
constexpr float CR_ITEM_COLOR_FADE_SECONDS = 0.25f;
// Professions whose helmets take no dye.
constexpr uint32_t CR_ITEM_COLOR_NO_HELM_PROFESSIONS[2] = {6, 9};

// Class messages to a slot frame.
enum : uint32_t {
    CR_ITEM_COLOR_MSG_COLOR = FRAME_MSG_EX, // the dye colour as a word
    CR_ITEM_COLOR_MSG_ITEM,                 // the item id as a word
    CR_ITEM_COLOR_MSG_CLEAR,                // the item picture is drawn anew
};
// Notifications of a slot frame to the group.
enum : uint32_t {
    CR_ITEM_COLOR_NOTIFY_SHOW_HEAD = FRAME_NOTIFY_EX, // data: const uint32_t* flag
    CR_ITEM_COLOR_NOTIFY_COLOR,                       // data: const CrItemColorChoice*
};
struct CrItemColorChoice {
    uint32_t slot;
    uint32_t index; // in the dye list
};

// The dye list: the creation choices of the dye table, in order; returns their number.
constexpr uint32_t CR_ITEM_COLOR_LIST_MAX = 32;
uint32_t CrItemColorList(uint32_t colors[CR_ITEM_COLOR_LIST_MAX]);
// The slot that starts highlighted: Torso for profession 6, else Head.
uint32_t CrItemColorHighlightSlot(uint32_t profession);
bool CrItemColorNoHelmColor(uint32_t profession);
const char16_t* CrItemColorGroupForm(uint32_t profession);
// A slot frame's form: the Head slot without its picker has a form of its own.
const char16_t* CrItemColorSlotForm(uint32_t slot, bool noHelmColor);

// Create parameter: the CrContext.
int CrItemColorFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Create parameter: the creation slot as a word.
int CrItemColorSlotFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// What the panel calls outside itself; the product's by default.
struct CrItemColorCalls {
    void (*playSound)(uint32_t art);
    uint32_t (*itemProfession)(uint32_t item);
};
// Test seam (never armed by the product): null puts the product's calls back.
void CrItemColorTestSetCalls(const CrItemColorCalls* calls);

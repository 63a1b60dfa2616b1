// The stylist: the game view's floating dialog "HairStyle", where the player picks a new
// face, hair style, hair colour, skin colour and body scale for the own character, may
// change its sex, sees the result on a rotating preview doll and in strips of small dolls,
// and after a confirmation sends the new appearance word. It spends a stylist credit of
// the account; game masters need none. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Children of the dialog.
constexpr int32_t GM_HAIR_CHILD_APPLY = 0;
constexpr int32_t GM_HAIR_CHILD_CANCEL = 1;
constexpr int32_t GM_HAIR_CHILD_RANDOM = 3;
constexpr int32_t GM_HAIR_CHILD_PREVIEW = 4;
constexpr int32_t GM_HAIR_CHILD_INFO = 10;
constexpr int32_t GM_HAIR_CHILD_COST = 11;
constexpr int32_t GM_HAIR_CHILD_GENDER = 12;
constexpr int32_t GM_HAIR_CHILD_HELM = 13;
constexpr int32_t GM_HAIR_CHILD_PICK_HAIR_STYLE = 14;
constexpr int32_t GM_HAIR_CHILD_PICK_HAIR_COLOR = 15;
constexpr int32_t GM_HAIR_CHILD_PICK_FACE = 16;
constexpr int32_t GM_HAIR_CHILD_PICK_SKIN_COLOR = 17;
constexpr int32_t GM_HAIR_CHILD_SIZE = 18;
constexpr int32_t GM_HAIR_CHILD_MSG_BOX = 19;

// Account features: stylist credits, and the credits that also allow a change of sex.
constexpr uint32_t GM_HAIR_FEATURE_STYLE = 101;
constexpr uint32_t GM_HAIR_FEATURE_SEX = 102;

// The preview's class messages; each parameter is the value as a word.
enum : uint32_t {
    GM_HAIR_PREVIEW_MSG_FACE = 86,
    GM_HAIR_PREVIEW_MSG_SEX_CHANGE = 87,
    GM_HAIR_PREVIEW_MSG_HAIR_COLOR = 88,
    GM_HAIR_PREVIEW_MSG_HAIR_STYLE = 89,
    GM_HAIR_PREVIEW_MSG_SCALE = 90, // does not restart the fade-in
    GM_HAIR_PREVIEW_MSG_SKIN_COLOR = 91,
    GM_HAIR_PREVIEW_MSG_HEADGEAR = 92,
};
// A strip's class messages; each parameter is the value as a word.
enum : uint32_t {
    GM_HAIR_PICKER_MSG_SET_BASE = 85,    // appearance word
    GM_HAIR_PICKER_MSG_SELECT = 86,      // index
    GM_HAIR_PICKER_MSG_SET_HIGHEST = 87, // highest index
    GM_HAIR_PICKER_MSG_SET_PART = 88,    // appearance field
    GM_HAIR_PICKER_MSG_SCROLL = 89,
};
// A strip tells its parent the chosen index (data: the index as a word).
constexpr uint32_t GM_HAIR_PICKER_NOTIFY_CHOSEN = 8;
// An icon's class message: the selected flag as a word.
constexpr uint32_t GM_HAIR_ICON_MSG_SELECT = 85;
// The fade-in of the preview and the strips: one second on ticks of this length.
constexpr float GM_HAIR_FADE_TICK = 0.01666f;
constexpr float GM_HAIR_FADE_SECONDS = 1.0f;

int GmHairStyleFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmHairStylePreviewProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmHairStylePickerProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmHairStyleIconProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Tests: the random source of the Random button (null: RandomGet); a strip's icon frames
// and selection; the preview's fade clock (negative when no fade runs).
void GmHairStyleTestSetRandom(uint32_t (*random)());
FrameId GmHairStyleTestGetIcon(FrameId picker, uint32_t index);
uint32_t GmHairStyleTestGetIconCount(FrameId picker);
float GmHairStyleTestGetFadeClock(FrameId frame);

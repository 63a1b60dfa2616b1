// The layer that dresses cut-scenes: black letterbox bars, the skip button and its count,
// subtitles, captions and full-screen colour fades, driven by the cinematic client's UI
// messages. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    GM_CINEMATIC_CHILD_BUTTON_SKIP = 0,
    GM_CINEMATIC_CHILD_BAR_BOTTOM = 1,
    GM_CINEMATIC_CHILD_IMAGE_BAR_TOP = 2,
    GM_CINEMATIC_CHILD_FADE = 3,
    GM_CINEMATIC_CHILD_CAPTION = 4,
    GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT = 5,
    GM_CINEMATIC_CHILD_SUBTITLE = 6,
};
constexpr uint32_t UI_MSG_CINEMATIC_BARS = 0x10000078; // {flag}
constexpr uint32_t GM_CINEMATIC_STYLE_BLACK = 0x1000;
constexpr uint32_t GM_CINEMATIC_TEXT_SKIP = 755;
constexpr uint32_t GM_CINEMATIC_TEXT_SKIP_COUNT = 756;
constexpr uint32_t GM_CINEMATIC_TEXT_CAPTION = 47340;
constexpr uint32_t GM_CINEMATIC_TEXT_CAPTION_SUB = 47341;
constexpr uint32_t GM_CINEMATIC_KEY_BARS = 66; // B
constexpr uint32_t GM_CINEMATIC_HOTKEY_FLAGS = 0x29;
constexpr float GM_CINEMATIC_ASPECT = 1.85f;
constexpr float GM_CINEMATIC_END_FADE = 0.5f;
// The fade's layer flags, as the tooltip art's tint has them.
constexpr uint32_t GM_CINEMATIC_FADE_LAYER_FLAGS = 18;

int GmCinematicEffectsFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Each bar's height on a screen of w by h.
float GmCinematicBarHeight(float w, float h);
// Insets that keep other windows clear of the bars (left 0, top b, right 0, bottom b).
void GmCinematicEffectsGetBarInsets(FrameInsets* insets);

// What the layer asks of the rest of the client. Null restores the product's.
struct GmCinematicCalls {
    bool (*developer)();
    bool (*running)();
    void (*sendSkip)();
};
// The hook hears every colour fade: colour, texture operation and seconds.
using GmCinematicTestFadeHook = void (*)(uint32_t color, uint32_t texOp, float seconds);
void GmCinematicTestSetCalls(const GmCinematicCalls* calls, GmCinematicTestFadeHook hook);

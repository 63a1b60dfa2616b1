// A grid of colour swatches to pick one colour from (dye, item or guild colours). Each
// swatch is a button showing the swatch mask tinted with its colour; hovered, focused or
// selected swatches grow from 85 % to full size on a damped spring, and the selected one
// shows the animated selection marker. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

struct GmCtlColorPickCreate {
    const uint32_t* colors;
    uint32_t guildPalette; // non-zero: guild colours (id x 16 + shade), else item colours
    uint32_t blankFirst;   // non-zero: swatch 0 is the choice of no colour
    uint32_t count;
    uint32_t rows; // at least 1
    int32_t selection; // -1: none
};
struct GmCtlColorPickSetColors {
    const uint32_t* colors; // count entries, as at creation
    int32_t selection;
};

enum : uint32_t {
    GM_CTL_COLOR_PICK_MSG_GET_SELECTION = FRAME_MSG_EX, // result: the index, -1 for none
    GM_CTL_COLOR_PICK_MSG_SELECT,                       // index as a word
    GM_CTL_COLOR_PICK_MSG_SET_COLORS,                   // const GmCtlColorPickSetColors*
};
// To the owner, data: const uint32_t* index.
constexpr uint32_t GM_CTL_COLOR_PICK_NOTIFY_CHOSEN = FRAME_NOTIFY_EX;
constexpr float GM_CTL_COLOR_SWATCH_REST = 0.85f;
constexpr float GM_CTL_COLOR_SWATCH_SMOOTH_TIME = 0.075f;

int GmCtlColorPickProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmCtlColorSwatchProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmCtlColorSwatchBaseProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The grid: swatches per row and their side for count swatches in rows rows over w x h.
void GmCtlColorPickGrid(uint32_t count, uint32_t rows, float w, float h, uint32_t* perRow,
                        float* side);
// Tests: a swatch's current scale.
float GmCtlColorSwatchTestGetScale(FrameId swatch);

// Two tuning dialogs for game masters: "DlgDevSound" sets the 3-D sound distance model
// live and keeps a value per sound category; "DlgDevText" describes every text style and
// shows every named text colour. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    DLG_DEV_SOUND_FALLOFF = 1, // sliders; the value text follows each
    DLG_DEV_SOUND_MIN = 4,
    DLG_DEV_SOUND_MAX = 7,
    DLG_DEV_SOUND_DEFAULT = 10,
    DLG_DEV_SOUND_DEF_MIN = 12,
    DLG_DEV_SOUND_DEF_MAX = 13,
    DLG_DEV_SOUND_FIRST_ROW = 14, // row r: label 14 + 3r, slider + 1, value + 2
};
constexpr uint32_t DLG_DEV_SOUND_ROWS = 23;
constexpr uint32_t DLG_DEV_TEXT_COLORS = 15;

int DlgDevSoundFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int DlgDevTextFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

struct ConstTextStyle;
// A text style's description (its constant record and line height) as the text dialog
// shows it.
void DlgDevTextDescribeStyle(const ConstTextStyle* style, float height, char16_t* buffer,
                             uint32_t chars);
// Tests: the distance model back to its start values (it is kept for the run).
void DlgDevSoundTestReset();

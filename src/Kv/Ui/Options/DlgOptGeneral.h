// The options window's first page: text and audio languages, chat filter, clock, three
// sliders and the check boxes of flag preferences. Every change is stored at once.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Broadcast after the player chose a chat filter level; data: the level as a word.
constexpr uint32_t UI_MSG_CHAT_FILTER_CHANGED = 0x1000013D;

// Languages 0..10 whose names the page decodes in the language itself.
constexpr uint32_t DLG_OPT_GENERAL_NATIVE_NAMES = 11;
// The audio list's first entry: the same language as the text.
constexpr uint32_t DLG_OPT_GENERAL_AUDIO_AS_TEXT = 0xFFFF;

enum : int32_t {
    DLG_OPT_GENERAL_CLOCK = 4,
    DLG_OPT_GENERAL_HEADER = 29,
    DLG_OPT_GENERAL_LANGUAGES = 30,
    DLG_OPT_GENERAL_LANGUAGES_AUDIO = 31,
    DLG_OPT_GENERAL_FILTER = 32,
    DLG_OPT_GENERAL_FLOATER_SCALE = 33,
    DLG_OPT_GENERAL_CAMERA_FOV = 34,
    DLG_OPT_GENERAL_CAMERA_ROTATE = 35,
    DLG_OPT_GENERAL_ERROR = 36, // the refusal of a language
};

int DlgOptGeneralFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

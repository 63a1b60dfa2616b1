// The options window's graphics page: the display mode (a windowed style or a full-screen
// size with its refresh rate), multisampling, the UI text size, one overall quality slider
// and the "Advanced" panel with each quality setting on its own. Changes go to the device
// and the preferences at once; a full-screen size or rate must be kept within 15 seconds or
// it is put back.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    DLG_OPT_GR_ADVANCED = 0,
    DLG_OPT_GR_TXT_RESOLUTION = 1,
    DLG_OPT_GR_TXT_REFRESH = 2,
    DLG_OPT_GR_TXT_MULTI_SAMPLE = 3,
    DLG_OPT_GR_TXT_QUALITY = 4,
    DLG_OPT_GR_TXT_QUALITY_LOW = 5,
    DLG_OPT_GR_TXT_QUALITY_HIGH = 6,
    DLG_OPT_GR_TXT_SCALE = 7,
    DLG_OPT_GR_TIMEOUT = 8, // while a new display mode waits to be kept
    DLG_OPT_GR_FAILURE = 9, // the device refused a display mode
    DLG_OPT_GR_HEADER = 10,
    DLG_OPT_GR_RESOLUTION = 11,
    DLG_OPT_GR_REFRESH = 12,
    DLG_OPT_GR_MULTI_SAMPLE = 13,
    DLG_OPT_GR_QUALITY = 14,
    DLG_OPT_GR_SCALE = 15,
};

// What applying the three display lists did.
constexpr uint32_t DLG_OPT_GR_APPLY_REFUSED = 1;
constexpr uint32_t DLG_OPT_GR_APPLY_CONFIRM = 2;
constexpr uint32_t DLG_OPT_GR_CONFIRM_SECONDS = 15;
constexpr uint32_t DLG_OPT_GR_QUALITY_MAX = 3;
constexpr uint32_t DLG_OPT_GR_MODES_MAX = 4096; // display modes read from the adapter

// A current device in one of its modes (one just made has none yet).
bool DlgOptGrDeviceReady();

int DlgOptGrFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The Advanced panel (child 0 of the page).
enum : int32_t {
    DLG_OPT_GR_ADV_HEADER = 0,
    DLG_OPT_GR_ADV_FORCE_FILTERING = 8,
    DLG_OPT_GR_ADV_POST_PROCESS = 9,
    DLG_OPT_GR_ADV_VSYNC = 10,
    DLG_OPT_GR_ADV_PLAYER_RESOLUTION = 11,
    DLG_OPT_GR_ADV_NO_LOD = 12,
    DLG_OPT_GR_ADV_INTERFACE = 13,
    DLG_OPT_GR_ADV_AUTO_DETECT = 14,
    DLG_OPT_GR_ADV_TERRAIN = 15,
    DLG_OPT_GR_ADV_REFLECTIONS = 16,
    DLG_OPT_GR_ADV_TEXTURE = 17,
    DLG_OPT_GR_ADV_SHADOW = 18,
    DLG_OPT_GR_ADV_SHADER = 19,
    DLG_OPT_GR_ADV_FPS = 20,
    DLG_OPT_GR_ADV_GAMMA = 21,
};
// Reads the settings again.
constexpr uint32_t DLG_OPT_GR_ADV_MSG_READ = FRAME_MSG_EX;
// To the page after each change the panel applied.
constexpr uint32_t DLG_OPT_GR_ADV_NOTIFY_CHANGED = FRAME_NOTIFY_EX;
// Dirty bits of the settings that are applied only when changed.
constexpr uint32_t DLG_OPT_GR_ADV_DIRTY_GAMMA = 1;
constexpr uint32_t DLG_OPT_GR_ADV_DIRTY_SHADER = 2;
constexpr uint32_t DLG_OPT_GR_ADV_DIRTY_TEXTURE = 4;
constexpr uint32_t DLG_OPT_GR_ADV_DIRTY_VSYNC = 8;
constexpr uint32_t DLG_OPT_GR_ADV_GAMMA_MAX = 1000;
constexpr uint32_t DLG_OPT_GR_ADV_GAMMA_AUTO = 166;

// The gamma of a slider position in 16.16 fixed point, and back.
uint32_t DlgOptGrAdvancedGammaFromSlider(uint32_t position);
uint32_t DlgOptGrAdvancedSliderFromGamma(uint32_t gamma);

int DlgOptGrAdvancedFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Tests only: stands in for the alert and the end of the program when even the settings
// to go back to are refused (null: the product's own).
void DlgOptGrTestSetNoRevert(void (*noRevert)());

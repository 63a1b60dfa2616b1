// The options window's sound page: master and per-type volumes, the quality preset, the
// background, hardware, EAX and stereo switches, the device in use and the defaults
// button. Each change goes to the sound system and the preferences at once.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    DLG_OPT_SOUND_MASTER = 2,
    DLG_OPT_SOUND_BACKGROUND_OFF = 13,
    DLG_OPT_SOUND_QUALITY = 17,
    DLG_OPT_SOUND_STEREO = 18,
    DLG_OPT_SOUND_DEVICE = 19,
    DLG_OPT_SOUND_HARDWARE = 20,
    DLG_OPT_SOUND_EAX = 21,
    DLG_OPT_SOUND_DEFAULTS = 22,
    DLG_OPT_SOUND_STATUS = 23,
};
// The slider of sound type t (0..4).
int32_t DlgOptSoundTypeSlider(uint32_t type);

// The adaptive-music status icon: an image and a tip by the library's state (1, 2 or 3),
// nothing without the library.
int DlgOptSoundStatusFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

int DlgOptSoundFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The options window's interface customisation page: while it is open every customisable
// window of the game view carries a placement handle; the page lists the windows with a
// "shown" check each, puts every window back to its default placement, or undoes the
// changes made since it opened. The placements live in the window preferences.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Broadcast on create with a zeroed answer the game view fills.
constexpr uint32_t UI_MSG_CUSTOMIZE_QUERY = 0x10000169;
constexpr uint32_t UI_CUSTOMIZE_FLAG_NO_CHECK = 0x1; // the window has no "shown" check
struct UiCustomizeAnswer {
    FrameId parent; // of the windows and their handles
    uint32_t count;
    const int32_t* codes;  // the windows' child codes
    const uint32_t* flags; // UI_CUSTOMIZE_FLAG_*
    const uint32_t* prefs; // their window preferences
    int32_t firstHandleCode;
};

enum : int32_t {
    DLG_CUSTOMIZE_RESET = 0,
    DLG_CUSTOMIZE_REVERT = 1,
    DLG_CUSTOMIZE_VIEW = 5,
};

int DlgCustomizeFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The "shown" checks; the create parameter is the answer. A check's child code is its
// window's preference.
int DlgCustomizeListFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

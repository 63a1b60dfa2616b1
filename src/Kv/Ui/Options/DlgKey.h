// The options window's key page: one table maps each of the 117 keys to the action it
// triggers (or to itself when unbound); the page edits a working copy and stores every
// change in the preferences at once.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    DLG_KEY_CHILD_HEADER = 0,
    DLG_KEY_CHILD_ACTIONS_LABEL = 1,
    DLG_KEY_CHILD_ACTIONS = 2, // a scrolling view over a selectable frame list
    DLG_KEY_CHILD_DESCRIPTION = 3,
    DLG_KEY_CHILD_KEYS_LABEL = 4,
    DLG_KEY_CHILD_KEYS = 5,
    DLG_KEY_CHILD_FIELD_LABEL = 6,
    DLG_KEY_CHILD_BINDING = 7, // what the captured key does now
    DLG_KEY_CHILD_FIELD = 8,
    DLG_KEY_CHILD_ASSIGN = 9,
    DLG_KEY_CHILD_REMOVE = 10,
    DLG_KEY_CHILD_DEFAULTS = 11,
    DLG_KEY_CHILD_REVERT = 12,
};
// The key field tells its parent the captured key (data: the key, or -1 as a word).
constexpr uint32_t DLG_KEY_NOTIFY_CAPTURED = 12;

int DlgKeyFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The key field: captures the next key pressed instead of typing it.
int DlgKeyCaptureFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

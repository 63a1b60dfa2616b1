// The character-select screen's three modal dialogs: delete (the character's name must be
// typed before Delete is enabled), the rename the server requires before a character may
// play, and the rename that spends one of the account's rename unlocks after the old
// name was typed and a message box confirmed. Each is created with a create parameter
// that points at a pointer to the character's name, and reports to its parent: 6 done
// (delete: the name; renames: a UiChSelectRename) and 7 cancelled. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : uint32_t {
    UI_CH_DLG_NOTIFY_DISABLE = 2, // the frame system's "child created"
    UI_CH_DLG_NOTIFY_ENABLE = 3,  // and "child destroyed"
    UI_CH_DLG_NOTIFY_DONE = 6,
    UI_CH_DLG_NOTIFY_CANCEL = 7,
};

// Children of the delete dialog.
enum : int32_t {
    UI_CH_DELETE_CHILD_TEXT = 0,
    UI_CH_DELETE_CHILD_EDIT = 1,
    UI_CH_DELETE_CHILD_DELETE = 2,
    UI_CH_DELETE_CHILD_CANCEL = 3,
};
// Children of both rename dialogs.
enum : int32_t {
    UI_CH_RENAME_CHILD_CANCEL = 0,
    UI_CH_RENAME_CHILD_ACCEPT = 1,
    UI_CH_RENAME_CHILD_WAIT = 2,
    UI_CH_RENAME_CHILD_ERROR = 3,
    // The required rename.
    UI_CH_RENAME_CHILD_NAME = 4,
    UI_CH_RENAME_CHILD_TEXT = 5,
    // The paid rename.
    UI_CH_PAID_CHILD_CONFIRM = 4,
    UI_CH_PAID_CHILD_NAME = 5,
    UI_CH_PAID_CHILD_TEXT = 6,
    UI_CH_PAID_CHILD_TEXT2 = 7,
    UI_CH_PAID_CHILD_TEXT3 = 8,
    UI_CH_PAID_CHILD_REMAINING_IMAGE = 9,
    UI_CH_PAID_CHILD_REMAINING_TEXT = 10,
    UI_CH_PAID_CHILD_MATCH_IMAGE = 11,
    UI_CH_PAID_CHILD_MATCH_TEXT = 12,
    UI_CH_PAID_CHILD_BOX = 13,
};

enum : uint32_t {
    UI_CH_DELETE_TEXT = 469,
    UI_CH_DELETE_TEXT_DELETE = 448,
    UI_CH_DELETE_TEXT_CANCEL = 24,
    UI_CH_RENAME_TEXT_CANCEL = 444,
    UI_CH_RENAME_TEXT_ACCEPT = 445,
    UI_CH_RENAME_TEXT = 446,
    UI_CH_PAID_TEXT = 87530,
    UI_CH_PAID_TEXT2 = 87531,
    UI_CH_PAID_TEXT3 = 87532,
    UI_CH_PAID_TEXT_NONE_LEFT = 87733,
    UI_CH_PAID_TEXT_LEFT = 87734,
    UI_CH_PAID_TEXT_NO_MATCH = 87735,
    UI_CH_PAID_TEXT_MATCH = 87736,
    UI_CH_PAID_TEXT_BOX = 87755,
    UI_CH_PAID_TEXT_BOX_YES = 25,
    UI_CH_PAID_TEXT_BOX_NO = 26,
};
constexpr uint32_t UI_CH_PAID_ART = 157942;
constexpr uint32_t UI_CH_PAID_IMAGE_GOOD = 1;
constexpr uint32_t UI_CH_PAID_IMAGE_BAD = 3;

int UiChDeleteFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiChRenameFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiChPaidRenameFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The typed confirmation: the text with its blank runs made one blank and its ends
// trimmed, compared exactly with the name.
bool UiChDlgNameMatches(const char16_t* typed, const char16_t* name);
// Renames the account has left: unlock 89 less the renames used (negative when more were
// used than unlocked).
int64_t UiChDlgRenamesLeft();
// The paid rename's class-wide image list (null outside the class's life), for tests.
struct HandleRec;
HandleRec* UiChPaidRenameTestGetImageList();

// The credits of a chapter as a column of blocks: rolling over the game view once, or in
// a browser dialog with a chapter selector. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t UI_MSG_CREDITS_SHOW = 0x1000016B; // no payload: the browser

// Class message of CreditsFrameProc: show a chapter, as a word.
constexpr uint32_t CREDITS_MSG_SHOW = 71;
// The frame style that makes the browser; without it the credits roll.
constexpr uint32_t CREDITS_STYLE_BROWSER = 0x1000;
enum : int32_t {
    CREDITS_CHILD_LIST = 0,   // rolling: the block list; browser: the view over it
    CREDITS_CHILD_CHAPTER = 1, // browser: the chapter drop list
};
constexpr uint32_t CREDITS_CHAPTERS = 5;
constexpr float CREDITS_ROLL_SPEED = 16; // units a second

// A block's children: title, subtitle, lines from 2, table cells from 0x1000003 (odd codes
// the left column, even the right).
enum : int32_t {
    CREDITS_BLOCK_CHILD_TITLE = 0,
    CREDITS_BLOCK_CHILD_SUBTITLE = 1,
    CREDITS_BLOCK_CHILD_LINE_FIRST = 2,
    CREDITS_BLOCK_CHILD_LINE_END = 0x1000002,
    CREDITS_BLOCK_CHILD_CELL_FIRST = 0x1000003,
    CREDITS_BLOCK_CHILD_CELL_END = 0x11000003,
};

int CreditsFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// A block of the credits: create parameter = the table's row (const ConstCredit*).
int CreditsCategoryProc(const FrameMsgHdr* hdr, const void* param, void* result);
int CreditsTitleProc(const FrameMsgHdr* hdr, const void* param, void* result);
int CreditsSubtitleProc(const FrameMsgHdr* hdr, const void* param, void* result);
int CreditsLineProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The frame list holding the blocks (rolling: child 0; browser: the view's page).
FrameId CreditsGetList(FrameId credits);

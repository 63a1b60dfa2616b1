// The feat board: a floating dialog of the game view showing a ranking board a character
// offers, its description and three pages of ranked entries from the mission client's feat
// lists, each entry with a tooltip of the names behind it.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The open message the game view hands the dialog (GM_VIEW_MSG_FEAT_BOARD).
struct FeatBoardOpenMsg {
    uint32_t agent;
    uint32_t board;
};

constexpr uint32_t FEAT_BOARD_PAGES = 3;
// A board index no board has: the dialog's until the first open message.
constexpr uint32_t FEAT_BOARD_NONE = 13;
// The refresh of the open page.
constexpr uint32_t FEAT_BOARD_TIMER = 0;
constexpr float FEAT_BOARD_REFRESH_SECONDS = 30;

enum : int32_t {
    FEAT_BOARD_CHILD_DESCRIPTION = 0,
    FEAT_BOARD_CHILD_PAGES = 1,
};
enum : int32_t {
    FEAT_LIST_CHILD_HEADING = 0,
    FEAT_LIST_CHILD_ROWS = 1,
};
enum : int32_t {
    FEAT_ENTRY_CHILD_PLACE = 0,
    FEAT_ENTRY_CHILD_VALUE = 1,
    FEAT_ENTRY_CHILD_NAME = 2,
    FEAT_ENTRY_CHILD_MEDAL = 3,
};
enum : int32_t {
    FEAT_DETAIL_CHILD_MEDAL = 0,
    FEAT_DETAIL_CHILD_SUBTITLE = 1,
    FEAT_DETAIL_CHILD_TITLE = 2,
    FEAT_DETAIL_CHILD_NAME_FIRST = 3,
    FEAT_DETAIL_CHILD_BULLET_FIRST = 11,
};
// The names a tooltip shows: codes 3..9, so they never reach the bullets' codes.
constexpr uint32_t FEAT_DETAIL_NAMES = 7;

// Page list messages.
enum : uint32_t {
    FEAT_LIST_MSG_ADD = FRAME_MSG_EX, // parameter: const MissionCliFeatEntry*
    FEAT_LIST_MSG_CLEAR,
};

// The tooltip's create parameter.
struct FeatDetailCreate {
    uint32_t board;
    uint32_t page;
    uint32_t position;
};

// The page's tab label (100298 for a code no page has).
uint32_t FeatPageGetTextId(uint32_t page);
// The page's heading text.
uint32_t FeatPageGetHeadingTextId(uint32_t page);

int FeatBoardFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int FeatListProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The row; its create parameter is the mission client's record.
int FeatEntryProc(const FrameMsgHdr* hdr, const void* param, void* result);
int FeatDetailFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int FeatDetailNameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int FeatDetailBulletProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Test views of the class-wide image lists (null outside the classes' life).
HandleRec* FeatEntryTestGetImageList();
HandleRec* FeatDetailTestGetImageList();

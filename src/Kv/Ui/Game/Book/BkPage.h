// The pages of the books: the page container that hosts one page content, the page
// background every content builds on, the page picture, and the left and right halves of
// a content page of the page-turning book. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr float BK_PAGE_WIDTH = 256, BK_PAGE_HEIGHT = 450;

// Page container: {style, procedure, create parameter} makes child 0 anew; every other
// class message goes to child 0, and the child's notifications from 6 up to the parent.
constexpr uint32_t BK_PAGE_MSG_CONTENT = 0x7FFFFFFF;
struct BkPageContentMsg {
    uint32_t style;
    FrameProc proc;
    const void* createParam;
};
int BkPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Page background: {flag} without a picture (the blank left page), {side} 0 left, 1 right,
// 2 none (draws nothing).
constexpr uint32_t BK_PAGE_MSG_IMAGELESS = FRAME_MSG_EX, BK_PAGE_MSG_SIDE = FRAME_MSG_EX + 1;
constexpr uint32_t BK_PAGE_SIDE_LEFT = 0, BK_PAGE_SIDE_RIGHT = 1, BK_PAGE_SIDE_NONE = 2;
int BkPageBackFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The insets of a page of the open book's type on a side.
FrameInsets BkPageBackGetInsets(uint32_t bookType, uint32_t side);
// The background art file for the open book's type, the side and the image-less flag;
// false for side none.
bool BkPageBackGetArt(uint32_t bookType, uint32_t side, bool imageless, uint32_t* file);

// Page picture: {source kind (1 archive texture, 0 a model's interface texture), file id,
// size mode (0 icon 64 x 64, 1 page 240 x 330), greyed}.
constexpr uint32_t BK_PAGE_IMAGE_MSG_SET = FRAME_MSG_EX;
struct BkPageImageMsg {
    uint32_t source;
    uint32_t fileId;
    uint32_t sizeMode;
    uint32_t greyed;
};
int BkPageImageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The picture's size and texture extent of a size mode ({0, 0} for an unknown one).
void BkPageImageGetMode(uint32_t sizeMode, Coord2f* size, Coord2f* texExtent);

// Content messages of the halves: fill {page} (the contents half: {first, end, column}).
constexpr uint32_t BK_PAGE_MSG_FILL = FRAME_MSG_EX + 2;
// The right half's own layout switch {missing} (in place of the image-less flag).
constexpr uint32_t BK_PAGE_MSG_MISSING = FRAME_MSG_EX;
// Notifications of the halves: insert {page} (right), book action (left), take out (left).
constexpr uint32_t BK_PAGE_NOTIFY_INSERT = 6, BK_PAGE_NOTIFY_ACT = 7, BK_PAGE_NOTIFY_TAKE_OUT = 8;

namespace BkLeftPageChild {
constexpr int32_t TAKE_OUT = 0, ACT = 1, DIVIDER = 2, IMAGE = 3, NAME = 4;
}
namespace BkRightPageChild {
constexpr int32_t INSERT = 0, DIVIDER = 1, MISSING_IMAGE = 2, BODY = 3, INSERT_TEXT = 4, TITLE = 5,
                  MISSING_TEXT = 6, NUMBER = 7;
}
constexpr uint32_t BK_TEXT_TAKE_OUT = 69950, BK_TEXT_ACT = 31437, BK_TEXT_MISSING = 69949,
                   BK_TEXT_INSERT = 69948;
constexpr uint32_t BK_TEXT_NUMBER = 4;
constexpr float BK_PAGE_BUTTON_MIN_WIDTH = 100;

int BkLeftPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int BkRightPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// A content's layout area from its FRAME_MSG_RESIZED: the client area, where children lie.
Rect2f BkPageClientArea(const void* resized);

// The page number as a coded text.
const char16_t* BkPageNumberText(uint32_t page);

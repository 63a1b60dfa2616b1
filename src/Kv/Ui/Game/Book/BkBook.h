// The page-turning book: an open spread of two facing pages whose pages the player turns
// by dragging a page across or clicking a corner, and its sheets (one spread of two page
// halves each). Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Kv/Ui/Game/Book/BkTurner.h"

#include <cstdint>

namespace BkBookChild {
constexpr int32_t SHEET0 = 0, SHEET1 = 1, CLOSE = 2, CONTENTS = 3;
}
constexpr Coord2f BK_BOOK_CLOSE_POS = {506, 380}, BK_BOOK_CONTENTS_POS = {-58, 380};
constexpr uint32_t BK_BOOK_CURSOR_ART = 134684;

// Sheet class messages: lay out {position, front flag, side}; show {page} (-1 none, 0 the
// contents, from 1 a content page).
constexpr uint32_t BK_SHEET_MSG_LAYOUT = FRAME_MSG_EX, BK_SHEET_MSG_PAGE = FRAME_MSG_EX + 1;
struct BkSheetLayoutMsg {
    float position;
    uint32_t front;
    uint32_t side;
};
namespace BkSheetChild {
constexpr int32_t LEFT = 0, RIGHT = 1, CURL_LEFT = 2, CURL_RIGHT = 3, TOC_LEFT = 4, TOC_RIGHT = 5;
}
// Sheet notifications to the book: book action, insert {page}, take out, contents insert
// {page}, go to {page}.
constexpr uint32_t BK_SHEET_NOTIFY_ACT = 6, BK_SHEET_NOTIFY_INSERT = 9,
                   BK_SHEET_NOTIFY_TAKE_OUT = 10, BK_SHEET_NOTIFY_TOC_INSERT = 12,
                   BK_SHEET_NOTIFY_GO = 13;

int BkBookFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int BkSheetFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The turner of a page-turning book frame (tests and the bench).
BkTurner* BkBookGetTurner(FrameId book);

// The contents of a book: the two contents halves of the page-turning book's page 0, each
// a column of entries, and the entry itself (shared with the model book's contents page).
// Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Contents half: BK_PAGE_MSG_FILL with {first page, end page (excluded), column}.
struct BkTocFillMsg {
    uint32_t first;
    uint32_t end;
    uint32_t column;
};
// Notifications of the half: an entry's icon {page}, an entry's title {page}.
constexpr uint32_t BK_TOC_NOTIFY_INSERT = 6, BK_TOC_NOTIFY_GO = 7;
namespace BkTocHalfChild {
constexpr int32_t DIVIDER = 0, COVER = 1, VIEW = 2, TITLE = 3, HEADING = 4;
}
constexpr uint32_t BK_TEXT_NO_TITLE = 100298;
int BkTocHalfFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Contents entry: class message {page}; notifies 6 (icon) and 7 (title) with the page.
constexpr uint32_t BK_TOC_ENTRY_MSG_FILL = FRAME_MSG_EX;
namespace BkTocEntryChild {
constexpr int32_t ICON = 0, TITLE = 1, LEADER = 2, NUMBER = 3;
}
constexpr uint32_t BK_TOC_TITLE_COLOR = 0xFF054B50, BK_TOC_TITLE_HOVER_COLOR = 0xFF09828B;
// Mouse input bits the icon takes while it can be pressed.
constexpr uint32_t BK_TOC_ICON_INPUT = 0x11;
int BkTocEntryFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

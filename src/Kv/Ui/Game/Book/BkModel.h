// The model book: a 3-D book model with one page beside it. Until the book holds a page its
// page is a contents page onto which the player drops a page item, which then lists the
// pages that item fills; once pages are held, one of them is shown with a button to take it
// out. Each change closes the page with the model's animation and the spring opens it
// again. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr float BK_MODEL_WIDTH = 512, BK_MODEL_HEIGHT = 490;
namespace BkModelChild {
constexpr int32_t CLOSE = 0, MODEL = 1, CONTENTS = 2, HELD = 3, EDGE = 4;
}
constexpr uint32_t BK_MODEL_FILE = 329762, BK_MODEL_CLOSE_ANIM = 0x30502BC2,
                   BK_MODEL_CLOSE_ANIM_FLAGS = 4;
constexpr Coord3f BK_MODEL_TARGET = {0, 39.5f, 0};
constexpr uint32_t BK_MODEL_NO_ITEM = 0xFFFFFFFFu;
// The contents range every refill asks for: pages 1 to 9 in the right column.
constexpr uint32_t BK_MODEL_TOC_FIRST = 1, BK_MODEL_TOC_LAST = 9, BK_MODEL_TOC_COLUMN = 1;

// Contents page and held page notifications to the book: insert {page} (6 or 7), ask for the
// offered item (9, result: the item word), the offered page was dragged away (10); the held
// page's take-out (9).
constexpr uint32_t BK_CIPHER_NOTIFY_INSERT = 6, BK_CIPHER_NOTIFY_GO = 7, BK_CIPHER_NOTIFY_OFFER = 9,
                   BK_CIPHER_NOTIFY_WITHDRAW = 10, BK_MODEL_PAGE_NOTIFY_TAKE_OUT = 9;
// The held page's messages: show {page}, enable its button {flag}.
constexpr uint32_t BK_MODEL_PAGE_MSG_ENABLE = FRAME_MSG_EX + 3;
namespace BkCipherChild {
constexpr int32_t TEXT = 0, DIVIDER = 1, ICON = 2, VIEW = 3, HEADING = 4, NOTE = 5;
}
namespace BkModelPageChild {
constexpr int32_t TAKE_OUT = 0, DIVIDER = 1, BODY = 2, TITLE = 4;
}
constexpr uint32_t BK_TEXT_CIPHER_EMPTY = 72194, BK_TEXT_CIPHER_NOTE = 77603;
// The icon: {page}; it asks its parent for the offered item (7, result: the item word) and
// tells it when its drag was dropped (6).
constexpr uint32_t BK_CIPHER_ICON_MSG_PAGE = FRAME_MSG_EX;
constexpr uint32_t BK_CIPHER_ICON_NOTIFY_DROPPED = 6, BK_CIPHER_ICON_NOTIFY_OFFER = 7;
constexpr float BK_CIPHER_ICON_SIZE = 64, BK_CIPHER_IMAGE_WIDTH = 52;

int BkModelBookFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int BkModelPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int BkTocCipherFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int BkCipherIconFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The model book's state (tests and the layout arithmetic).
struct BkModelState {
    bool opened;
    uint32_t offered; // BK_MODEL_NO_ITEM: none
    uint32_t shownPage;
    float openness, target, velocity;
};
const BkModelState* BkModelGetState(FrameId book);

// The layout for an openness in a book W x H: the edge (shown when its factor is 0.1 or
// more) and the shown page container.
struct BkModelLayout {
    bool edgeShown;
    Coord2f edgeSize;
    float edgeOffset;
    Coord2f pagePos, pageSize;
    float pageOffset;
    Coord2f closePos;
};
BkModelLayout BkModelGetLayout(float openness, Coord2f book);

// The page-grid book (a collection panel of page icons in the game's dialog frame, pages
// dropped in and dragged out) and the single-page book (one sheet of paper with page 1's
// text). Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr float BK_GRID_SIZE = 256, BK_GRID_SLOT_SIZE = 64;
constexpr uint32_t BK_GRID_COLUMNS = 3;
namespace BkGridChild {
constexpr int32_t BACKGROUND = 0, LIST = 1;
}
namespace BkGridSlotChild {
constexpr int32_t BACKGROUND = 0, ICON = 3;
}
constexpr uint32_t BK_GRID_ART_BACKGROUND = 332773, BK_GRID_ART_SLOT = 332775;
// Drags: an item from a bag (data: the item id) and a page out of a grid slot (data:
// {book item, page index from 0}, what the item client's take-out takes with a bag and slot).
constexpr uint32_t BK_DRAG_KIND_PAGE = 1, BK_DRAG_KIND_ITEM = 5;
struct BkDragPage {
    uint32_t bookItem;
    uint32_t pageIndex;
};
// Drag-over answer of a target that takes the drop.
constexpr uint32_t BK_DRAG_ACCEPT = 3;
// The cursors of a drag over a target that accepts or one that does not.
constexpr uint32_t BK_DRAG_CURSOR_ACCEPT = 9075, BK_DRAG_CURSOR_REFUSE = 8957,
                   BK_DRAG_CURSOR_REFUSE_FILE = 89820;
// Squared distance the pointer moves before a press becomes a drag.
constexpr float BK_DRAG_START_DIST_SQ = 9;

// A left press that becomes a drag once the pointer has moved far enough.
struct BkDragStart {
    float x = 0, y = 0;
    bool pressed = false;
    void Press(float px, float py) {
        x = px;
        y = py;
        pressed = true;
    }
    // True once, on the move that starts the drag.
    bool Moved(float px, float py) {
        if (!pressed)
            return false;
        const float dx = px - x, dy = py - y;
        if (dx * dx + dy * dy < BK_DRAG_START_DIST_SQ)
            return false;
        pressed = false;
        return true;
    }
};

// Grid list class message: fill; grid slot class message: {page}.
constexpr uint32_t BK_GRID_MSG_FILL = FRAME_MSG_EX;
int BkGridBookFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int BkGridListFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int BkGridSlotFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The grid's size for its slots: 3 a row, rows for pageCount - 1 pages.
Coord2f BkGridMeasure(uint32_t pageCount, Coord2f slot);
// Where slot i (from 0) of the grid lies, rows from the top of a grid gridHeight high.
Coord2f BkGridSlotPos(uint32_t index, Coord2f slot, float gridHeight);

constexpr float BK_LETTER_WIDTH = 400, BK_LETTER_HEIGHT = 500;
constexpr Coord2f BK_LETTER_CLOSE_POS = {391, 450};
namespace BkLetterChild {
constexpr int32_t CLOSE = 0, PAGE = 1;
}
constexpr int32_t BK_LETTER_PAGE_VIEW = 1;
constexpr uint32_t BK_LETTER_MSG_PAGE = FRAME_MSG_EX + 2;
int BkLetterFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int BkLetterPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The cursor over the drag's target (FRAME_MSG_DRAG_MOVE of a book's drag source).
void BkDragSetCursor(FrameId frameId, bool accepted);
// A one-layer material over an archive texture for the grid's images (null when the file
// is not an archive file or cannot be read).
HandleRec* BkGridCreateMaterial(uint32_t fileId);

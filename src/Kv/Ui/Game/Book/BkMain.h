// The book window "Book": child 10 of the game view, made when the item client asks for a
// book to open. It holds the open book's context and one book frame (child 0) of the
// book's presentation, relays that frame's requests to the item client, and closes when
// the book goes away. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Class message of the window: {book item, sound file id}; opens the book, or closes the
// window when that book is open already.
constexpr uint32_t BK_MAIN_MSG_OPEN = FRAME_MSG_EX;
// Class messages of a book frame: open (a toggling open), reopen (the same item changed)
// and refresh (items came or went).
constexpr uint32_t BK_FRAME_MSG_OPEN = FRAME_MSG_EX, BK_FRAME_MSG_REOPEN = FRAME_MSG_EX + 1,
                   BK_FRAME_MSG_REFRESH = FRAME_MSG_EX + 2;
// Notifications of a book frame: close, book action, take page out {page}, insert {page}.
constexpr uint32_t BK_NOTIFY_CLOSE = 6, BK_NOTIFY_ACT = 7, BK_NOTIFY_REMOVE_PAGE = 8,
                   BK_NOTIFY_INSERT_PAGE = 9;
constexpr int32_t BK_MAIN_CHILD_BOOK = 0;
constexpr uint32_t BK_MAIN_BOOK_STYLE = 0x200;

struct BkMainOpenMsg {
    uint32_t bookItem;
    uint32_t soundFile;
};

int BkMainFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The presentation's procedure of a book type below BK_BOOK_TYPES.
FrameProc BkMainGetBookProc(uint32_t bookType);

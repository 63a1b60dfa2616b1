// Page questions of the open book, for every book presentation. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Kv/Const/ConstItem.h"

#include <cstdint>

struct BkPage {
    uint32_t pageIndex;
    uint32_t pageItem; // a carried item that fills the page, 0 when none
    bool held;
    // Coded texts or null: title, title while the page is missing, body (markup), a fourth.
    const char16_t* texts[4];
    const ConstItemBookPage* def; // null for the contents page
};
constexpr uint32_t BK_PAGE_TEXT_TITLE = 0, BK_PAGE_TEXT_MISSING_TITLE = 1, BK_PAGE_TEXT_BODY = 2;
constexpr uint32_t BK_PAGE_MODEL_NONE = 0xFFFFFFFFu;
constexpr uint32_t BK_TEXT_CONTENTS = 71972;

// The definition of a book id below ITEM_BOOKS.
const ConstItemBook* BkUtilGetBookDef(uint32_t book);
uint32_t BkUtilGetPageDefCount();
// Asserts that a content page lies within the page definitions.
void BkUtilGetPage(uint32_t pageIndex, BkPage* page);
uint32_t BkUtilGetPageItem(uint32_t pageIndex); // 0 for the contents page
// The page (from 1) of the open book whose definition is the item's model; -1 when the
// item has no model or is no page of the book.
int32_t BkUtilFindPageOfItem(uint32_t item);
const char16_t* BkUtilGetPageTitle(const BkPage& page);
// The open book item's name (coded).
const char16_t* BkUtilGetBookName();

// Tests: the book definitions, the sound of an open or closed book, and a tap on the book
// art drawn (null members and a null table: the game's own; the art is drawn all the same),
// and the book window's messages as each book frame takes them.
struct BkTestCalls {
    const ConstItemBook* (*getBook)(uint32_t book);
    void (*playSound)(uint32_t fileId);
    void (*drawArt)(FrameId frameId, uint32_t file, const Rect2f& rect, Coord2f texPos,
                    Coord2f texEnd, uint32_t layer);
    void (*bookMessage)(FrameId book, uint32_t msg);
};
void BkTestSetCalls(const BkTestCalls* calls);
const BkTestCalls* BkTestGetCalls();
// A book frame took a message from the book window.
void BkTestNoteBookMessage(FrameId book, uint32_t msg);

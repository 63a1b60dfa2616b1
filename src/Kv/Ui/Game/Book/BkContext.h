// The open book: one per process while the book window exists. Every open or reopen of a
// book item rewrites it from the item and the book's definition. Game thread only.
#pragma once

#include "Kv/Const/ConstItem.h"

#include <cstdint>

// Presentations: page-turning book, model book, page grid, single page.
constexpr uint32_t BK_BOOK_TYPES = 4;
constexpr uint32_t BK_BOOK_TYPE_NONE = 4;
// Page 0 is the contents page; content pages run from 1.
constexpr uint32_t BK_PAGE_INDEX_TOC = 0;
// The definition's flag for the book action button on the left page.
constexpr uint32_t BK_BOOK_FLAG_ACTION = 2;

struct BkContext {
    uint32_t bookItem = 0;
    uint32_t book = ITEM_BOOKS;
    uint32_t flags = 0;
    uint32_t coverFile = 0;
    uint32_t titleText = 0;
    uint32_t bookType = BK_BOOK_TYPE_NONE;
    uint32_t pageCount = 0; // page definitions + 1 (the contents page)
    uint32_t pageMask = 0;  // bit i: page i + 1 is held
};

void BkContextCreate(); // asserts that none exists
void BkContextDestroy();
bool BkContextExists();
BkContext* BkContextGet(); // asserts that it exists

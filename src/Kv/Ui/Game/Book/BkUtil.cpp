/*
 * Answers page questions by joining the context's book id, page mask and book item with the book's
 * constant page definitions and the item client's carried items and texts. Content pages count
 * from 1, so page n reads definition n - 1; the contents page has no definition and is handled
 * before that subtraction. Definitions are fetched through BkUtilGetBookDef, where the test table
 * can replace them.
 */
#include "Kv/Ui/Game/Book/BkUtil.h"

#include "Base/Rtl/Err.h"
#include "Engine/Text/Text.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Ui/Game/Book/BkContext.h"

namespace {

const BkTestCalls* s_bkTestCalls;

const ConstItemBook* IBkUtilDef() {
    return BkUtilGetBookDef(BkContextGet()->book);
}

} // namespace

void BkTestSetCalls(const BkTestCalls* calls) {
    // Only the pointer is kept, so the table must outlive its use; null goes back to the game's
    // own calls.
    s_bkTestCalls = calls;
}

const BkTestCalls* BkTestGetCalls() {
    return s_bkTestCalls;
}

void BkTestNoteBookMessage(FrameId book, uint32_t msg) {
    if (const BkTestCalls* calls = BkTestGetCalls(); calls && calls->bookMessage)
        calls->bookMessage(book, msg);
}

const ConstItemBook* BkUtilGetBookDef(uint32_t book) {
    ASSERT_MSG(book < ITEM_BOOKS, "book < ITEM_BOOKS");
    if (s_bkTestCalls && s_bkTestCalls->getBook)
        return s_bkTestCalls->getBook(book);
    return ConstItemGetBook(book);
}

uint32_t BkUtilGetPageDefCount() {
    const ConstItemBook* def = IBkUtilDef();
    return uint32_t(def->end - def->first);
}

void BkUtilGetPage(uint32_t pageIndex, BkPage* page) {
    const BkContext* context = BkContextGet();
    *page = {};
    page->pageIndex = pageIndex;
    if (pageIndex == BK_PAGE_INDEX_TOC) {
        // The contents page counts as held once the book has a page; its definition, item and
        // texts stay zero.
        page->held = context->pageCount != 0;
        return;
    }
    const ConstItemBook* def = IBkUtilDef();
    ASSERT_MSG(pageIndex - 1 < uint32_t(def->end - def->first),
               "pageIndexConst + bookDef.pageStart < bookDef.pageTerm");
    page->def = def->first + (pageIndex - 1);
    // Page 5 tests bit 4. The bound comes first because the mask is read for 32 pages only, so
    // page 33 and later are not held.
    page->held = pageIndex - 1 < 32 && ((context->pageMask >> (pageIndex - 1)) & 1);
    page->pageItem = BkUtilGetPageItem(pageIndex);
    ItemCliGetBookTexts(context->bookItem, pageIndex - 1, page->texts);
}

uint32_t BkUtilGetPageItem(uint32_t pageIndex) {
    if (pageIndex == BK_PAGE_INDEX_TOC)
        return 0;
    const ConstItemBook* def = IBkUtilDef();
    ASSERT_MSG(pageIndex - 1 < uint32_t(def->end - def->first),
               "pageIndexConst + bookDef.pageStart < bookDef.pageTerm");
    // A page that is no item is never carried.
    const uint32_t model = def->first[pageIndex - 1].entry;
    if (model == BK_PAGE_MODEL_NONE)
        return 0;
    return ItemCliHasPlayerInventory() ? ItemCliFindItemByDef(model, 0) : 0;
}

int32_t BkUtilFindPageOfItem(uint32_t item) {
    const uint32_t model = ItemCliGetModelId(item);
    if (!model)
        return -1;
    const ConstItemBook* def = IBkUtilDef();
    for (uint32_t i = 0; i < uint32_t(def->end - def->first); ++i)
        if (def->first[i].entry == model)
            return int32_t(i + 1);
    return -1;
}

const char16_t* BkUtilGetPageTitle(const BkPage& page) {
    if (page.pageIndex == BK_PAGE_INDEX_TOC)
        return TextEncodeId(BK_TEXT_CONTENTS);
    const char16_t* missing = page.texts[BK_PAGE_TEXT_MISSING_TITLE];
    // A missing page without a text of its own for that case falls back to the normal title, which
    // may be null.
    if (!page.held && missing && *missing)
        return missing;
    return page.texts[BK_PAGE_TEXT_TITLE];
}

const char16_t* BkUtilGetBookName() {
    const char16_t* name = nullptr;
    // The cached singular name.
    ItemCliGetNameAndDescriptionEx(BkContextGet()->bookItem, 0xFD, 0, 0, &name, nullptr);
    return name;
}

/*
 * Runs the book window: item client messages open, refresh or close a single child book frame, and
 * that child's notifications go back out as item client calls. Open checks the item against the
 * book tables, fills the shared BkContext, then makes or reuses the child and sends it an open or
 * reopen message. The child reads the context while it handles that message, so the context has to
 * be filled first. The context lives exactly as long as the window does, from OnCreate to
 * OnDestroy.
 */
#include "Kv/Ui/Game/Book/BkMain.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/Book/BkArt.h"
#include "Kv/Ui/Game/Book/BkBook.h"
#include "Kv/Ui/Game/Book/BkContext.h"
#include "Kv/Ui/Game/Book/BkGrid.h"
#include "Kv/Ui/Game/Book/BkModel.h"
#include "Kv/Ui/Game/Book/BkUtil.h"

#include <bit>

namespace {

// The item client's book close: {sound file id}.
constexpr uint32_t BK_MAIN_UI_CLOSE = UI_MSG_ITEM_BOOK;
constexpr uint32_t BK_MAIN_SOUND_KIND = 4;

// Indexed by the kind of the book's definition, so the order of the entries is part of the data
// format. A new presentation needs both its entry here and a larger BK_BOOK_TYPES, which is also
// the limit Open tests.
const FrameProc s_bookProc[BK_BOOK_TYPES] = {BkBookFrameProc, BkModelBookFrameProc,
                                             BkGridBookFrameProc, BkLetterFrameProc};

void IBkMainPlaySound(uint32_t fileId) {
    if (const BkTestCalls* calls = BkTestGetCalls(); calls && calls->playSound) {
        calls->playSound(fileId);
        return;
    }
    // An id with the reserved bit set names no archive file, so no path is built from it. The
    // sound is dropped and whatever the caller does next still goes on.
    if (fileId & FILE_ID_RESERVED_BIT) {
        LogMsg(LOG_ERROR, "BkMainPlaySound (%u): not an archive file id", fileId);
        return;
    }
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    AvCharPlaySound(CharCliAgentGetControlled(), path, BK_MAIN_SOUND_KIND);
}

class BkMain final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<BkMain*>(Ptr(hdr));
        auto words = static_cast<const uint32_t*>(param);
        switch (hdr.msgId) {
        case BK_MAIN_MSG_OPEN:
            // The toggle flag makes a request for the book that is open already close the window
            // instead.
            self->Open(words[0], true, words[1]);
            break;
        case UI_MSG_ITEM_PLACE:
            self->Refresh();
            break;
        case UI_MSG_ITEM_REMOVE:
            // Losing the open book itself ends the window. Any other item may have been a carried
            // page, which only the book frame has to look at again.
            if (words[1] == BkContextGet()->bookItem)
                FrameClose(self->m_frameId);
            else
                self->Refresh();
            break;
        case BK_MAIN_UI_CLOSE:
            if (words[0])
                IBkMainPlaySound(words[0]);
            FrameClose(self->m_frameId);
            break;
        case UI_MSG_ITEM_CHANGE:
            // The same item with new contents goes through Open again without toggle, which would
            // close the window, and with sound 0, which plays nothing.
            if (words[0] == BkContextGet()->bookItem)
                self->Open(words[0], false, 0);
            break;
        case UI_MSG_PREF_FLAG:
            if (static_cast<const PrefMsg*>(param)->pref == UI_CTL_DLG_PREF_NO_ESCAPE)
                UiCtlDlgUpdateCloseHotkey(self->m_frameId, 1, 1);
            break;
        default:
            return false;
        }
        *answer = 0;
        return true;
    }

    void OnCreate(const void*) override {
        // The handlers above compare items with the context's bookItem, so the context must exist
        // before the subscriptions below can bring a message in.
        BkContextCreate();
        static constexpr uint32_t kMessages[] = {UI_MSG_ITEM_PLACE, UI_MSG_ITEM_REMOVE,
                                                 BK_MAIN_UI_CLOSE, UI_MSG_ITEM_CHANGE,
                                                 UI_MSG_PREF_FLAG};
        for (uint32_t msg : kMessages)
            FrameSubscribe(m_frameId, msg);
        UiCtlDlgUpdateCloseHotkey(m_frameId, 1, 1);
        FrameSetMouseInputMask(m_frameId, 0, 0xFFFFFFFFu);
    }

    void OnDestroy() override {
        BkArtRelease();
        // BkModelBook tests BkContextExists in its update and drag handling because the context
        // ends here.
        BkContextDestroy();
    }

    void OnKeyDown(const void* param) override {
        if (static_cast<const FrameKeyMsg*>(param)->key == KEY_ESCAPE)
            FrameClose(m_frameId);
    }

    void OnNotify(const void* param) override {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->childCode != BK_MAIN_CHILD_BOOK)
            return;
        const BkContext* context = BkContextGet();
        switch (notify->notifyId) {
        case BK_NOTIFY_CLOSE:
            FrameClose(m_frameId);
            break;
        case BK_NOTIFY_ACT:
            ItemCliBookAct(context->bookItem);
            break;
        case BK_NOTIFY_REMOVE_PAGE: {
            // Book frames count content pages from 1 and the item client counts from 0, so page 3
            // goes out as index 2. The insert case below converts in the same way.
            const uint32_t page = ContentPage(notify->data);
            ItemCliBookRemovePage(context->bookItem, page - 1, -1, 0xFFFFFFFFu);
            break;
        }
        case BK_NOTIFY_INSERT_PAGE: {
            const uint32_t page = ContentPage(notify->data);
            // A page the player does not carry cannot go in.
            if (const uint32_t pageItem = BkUtilGetPageItem(page))
                ItemCliBookInsertPage(context->bookItem, pageItem, page - 1);
            break;
        }
        default:
            break;
        }
    }

    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        if (const FrameId book = FrameGetChild(m_frameId, BK_MAIN_CHILD_BOOK))
            FrameSetRect(book, {0, 0}, {resized->clientWidth, resized->clientHeight});
    }

    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        // The window takes the size of its book frame. With no book frame yet, the desired size is
        // left as the caller set it.
        if (const FrameId book = FrameGetChild(m_frameId, BK_MAIN_CHILD_BOOK))
            *measure->desired = FrameMeasure(book, {measure->availWidth, measure->availHeight});
    }

private:
    // The book frame's own page indexes: a content page of the open book.
    static uint32_t ContentPage(const void* data) {
        // Both callers subtract 1 from the result, which makes sense only for a content page. The
        // contents page and an index at or past pageCount stop here.
        ASSERT_MSG(data, "data");
        const uint32_t page = *static_cast<const uint32_t*>(data);
        ASSERT_MSG(page != BK_PAGE_INDEX_TOC, "pageIndex != PAGE_INDEX_TOC");
        ASSERT_MSG(page < BkContextGet()->pageCount, "pageIndex < bookDef.pageCount");
        return page;
    }

    void Refresh() {
        if (const FrameId book = FrameGetChild(m_frameId, BK_MAIN_CHILD_BOOK))
            FrameSendMessage(book, BK_FRAME_MSG_REFRESH, nullptr, nullptr);
    }

    // Server words that name no book, or more pages than it has, close the window.
    bool Reject(uint32_t item, const char* problem, uint32_t value) {
        // Open calls this before it writes the context or touches the child, so a refused item
        // changes neither. The false result lets Open return the call directly.
        LogMsg(LOG_ERROR, "BkMainOpen (%u): %s %u", item, problem, value);
        FrameClose(m_frameId);
        return false;
    }

    bool Open(uint32_t item, bool toggle, uint32_t sound) {
        if (!ItemCliValidate(item))
            return Reject(item, "no such item", item);
        const uint32_t book = ItemCliGetBookId(item);
        if (book >= ITEM_BOOKS)
            return Reject(item, "not a book: book id", book);
        BkContext* context = BkContextGet();
        // Runs after the item and book checks and before any write. A change message comes with
        // toggle false and passes on to reread the same item.
        if (toggle && item == context->bookItem) {
            FrameClose(m_frameId);
            return false;
        }
        const ConstItemBook* def = BkUtilGetBookDef(book);
        if (def->kind >= BK_BOOK_TYPES)
            return Reject(item, "book type", def->kind);
        // Index 0 is the contents page, hence the extra one: first 10 and end 14 give four content
        // pages and a pageCount of 5. The addition is done in 64 bits so that it cannot wrap to 0.
        const uint64_t pageCount = uint64_t(def->end - def->first) + 1;
        const uint32_t pageMask = ItemCliGetBookPageMask(item);
        // Each set bit is a page in the book. A mask of 0xB has three bits set and passes when
        // pageCount is 3 or more.
        if (uint64_t(std::popcount(pageMask)) > pageCount)
            return Reject(item, "page mask with too many pages:", pageMask);
        // Played only once every check has passed, so a refused book stays silent.
        if (sound)
            IBkMainPlaySound(sound);
        *context = {item,      book,     def->flag, def->value, def->text,
                    def->kind, uint32_t(pageCount), pageMask};
        const ::FrameProc proc = BkMainGetBookProc(def->kind);
        const uint32_t msg = toggle ? BK_FRAME_MSG_OPEN : BK_FRAME_MSG_REOPEN;
        FrameId frame = FrameGetChild(m_frameId, BK_MAIN_CHILD_BOOK);
        // Books of the same presentation share one frame, which must therefore drop what it kept
        // from the last book when it is sent an open. Another presentation needs a new frame, and
        // the old one goes first because both use the same child code.
        if (!frame || !FrameHasClass(frame, proc)) {
            if (frame)
                FrameDestroy(frame);
            frame = FrameCreate(m_frameId, BK_MAIN_BOOK_STYLE, BK_MAIN_CHILD_BOOK, proc, nullptr,
                                nullptr);
        }
        // A new frame gets the message too, since it is created without parameters and learns here
        // that a book is ready to show.
        if (frame)
            FrameSendMessage(frame, msg, nullptr, nullptr);
        return true;
    }
};

} // namespace

FrameProc BkMainGetBookProc(uint32_t bookType) {
    // Open has already turned away kinds past the table with Reject; the assert covers other
    // callers.
    ASSERT_MSG(bookType < BK_BOOK_TYPES, "bookType < arrsize(s_bookProc)");
    return s_bookProc[bookType];
}

int BkMainFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<BkMain>(hdr, param, result);
}

/*
 * Runs the open book as one BkBook frame with two BkSheet children and two buttons. Mouse input
 * and frame updates feed the book's BkTurner, whose state decides which page each sheet shows and
 * which sheet is at the back or front. Apply carries that state to the sheets as page and layout
 * messages, and the sheets create, fill and place their halves and curl shadows. Notifications
 * travel the other way: a half tells its sheet, the sheet translates the id, and the book either
 * turns to a page or tells its own parent.
 */
#include "Kv/Ui/Game/Book/BkBook.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/Book/BkArt.h"
#include "Kv/Ui/Game/Book/BkButton.h"
#include "Kv/Ui/Game/Book/BkContext.h"
#include "Kv/Ui/Game/Book/BkMain.h"
#include "Kv/Ui/Game/Book/BkPage.h"
#include "Kv/Ui/Game/Book/BkToc.h"
#include "Kv/Ui/Game/Book/BkUtil.h"
#include "Kv/Ui/UiApi.h"

namespace {

constexpr int32_t BK_BOOK_LAYER_TURNING = 0, BK_BOOK_LAYER_OPEN = -1, BK_BOOK_LAYER_BUTTON = 1,
                  BK_SHEET_CURL_LAYER = 1;
constexpr Coord2u BK_BOOK_CURSOR_HOT_SPOT = {7, 14};
constexpr uint32_t BK_BOOK_MOUSE_LEFT = 0;
// Internal to this code: BkBookGetTurner sends it and BkBook::ClassMessage answers it.
constexpr uint32_t BK_BOOK_MSG_TURNER = FRAME_MSG_EX + 15;

void IBkBookPlaySound(uint32_t fileId) {
    // The turner's calls return their sound's file id, and 0 means there is nothing to play, so
    // callers pass the result straight in.
    if (!fileId)
        return;
    // Unlike the drawing hook, this one replaces the real output.
    if (const BkTestCalls* calls = BkTestGetCalls(); calls && calls->playSound) {
        calls->playSound(fileId);
        return;
    }
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    UiSoundPlay(path, false);
}

// ---- Sheet ----

class BkSheet final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (hdr.msgId != BK_SHEET_MSG_LAYOUT && hdr.msgId != BK_SHEET_MSG_PAGE)
            return false;
        // Without an instance or a parameter the message is left unanswered. Both messages carry a
        // pointer that is read below.
        if (!hdr.param || !*hdr.param || !param)
            return false;
        auto self = static_cast<BkSheet*>(Ptr(hdr));
        if (hdr.msgId == BK_SHEET_MSG_LAYOUT)
            self->Layout(*static_cast<const BkSheetLayoutMsg*>(param));
        else
            self->ShowPage(*static_cast<const int32_t*>(param));
        *answer = 0;
        return true;
    }

    void OnCreate(const void*) override {
        // The sheet and its curls stay out of mouse input; presses and drags are handled by the
        // book frame's own mouse handlers.
        FrameSetMouseInputMask(m_frameId, 0, 0xFFFFFFFFu);
        const ::FrameProc curls[2] = {BkArtCurlLeftProc, BkArtCurlRightProc};
        // Child codes are formed by adding an index, here and for the halves, so each right code
        // must directly follow its left one.
        for (int32_t i = 0; i < 2; ++i)
            if (const FrameId curl = FrameCreate(m_frameId, 0, BkSheetChild::CURL_LEFT + i,
                                                 curls[i], nullptr, nullptr)) {
                FrameSetLayer(curl, BK_SHEET_CURL_LAYER);
                // Curls start hidden; Layout shows them once a turn needs shading.
                FrameShow(curl, 0);
                FrameSetMouseInputMask(curl, 0, 0xFFFFFFFFu);
            }
    }

    void OnNotify(const void* param) override {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // An id of 0 marks a notification that is not for the book and is dropped. Page and
        // contents inserts keep separate ids up to the book, which treats them alike.
        uint32_t id = 0;
        const int32_t code = notify->childCode;
        if (code == BkSheetChild::LEFT || code == BkSheetChild::RIGHT) {
            if (notify->notifyId == BK_PAGE_NOTIFY_INSERT)
                id = BK_SHEET_NOTIFY_INSERT;
            else if (notify->notifyId == BK_PAGE_NOTIFY_ACT)
                id = BK_SHEET_NOTIFY_ACT;
            else if (notify->notifyId == BK_PAGE_NOTIFY_TAKE_OUT)
                id = BK_SHEET_NOTIFY_TAKE_OUT;
        } else if (code == BkSheetChild::TOC_LEFT || code == BkSheetChild::TOC_RIGHT) {
            if (notify->notifyId == BK_TOC_NOTIFY_INSERT)
                id = BK_SHEET_NOTIFY_TOC_INSERT;
            else if (notify->notifyId == BK_TOC_NOTIFY_GO)
                id = BK_SHEET_NOTIFY_GO;
        }
        if (id)
            FrameNotifyParent(m_frameId, id, notify->data, notify->result);
    }

    void OnMeasure(const void* param) override {
        *static_cast<const FrameMeasureMsg*>(param)->desired = {BK_BOOK_WIDTH, BK_BOOK_HEIGHT};
    }

    int32_t Page() const { return m_page; }

private:
    // Returns the half with this code, creating it on first use. The content procedure is sent
    // only at creation, so an existing half keeps the one it was given and is merely filled anew
    // by the caller.
    FrameId Half(int32_t code, ::FrameProc content) {
        if (const FrameId half = FrameGetChild(m_frameId, code))
            return half;
        const FrameId half = FrameCreate(m_frameId, 0, code, BkPageFrameProc, nullptr, nullptr);
        if (half) {
            const BkPageContentMsg msg = {0, content, nullptr};
            FrameSendMessage(half, BK_PAGE_MSG_CONTENT, &msg, nullptr);
        }
        return half;
    }

    void Destroy(int32_t code) {
        if (const FrameId half = FrameGetChild(m_frameId, code))
            FrameDestroy(half);
    }

    void ShowPage(int32_t page) {
        m_page = page;
        // A negative page means an empty sheet, so both kinds of halves are removed. The stored
        // layout stays for the next page.
        if (page < 0) {
            for (int32_t code : {BkSheetChild::LEFT, BkSheetChild::RIGHT, BkSheetChild::TOC_LEFT,
                                 BkSheetChild::TOC_RIGHT})
                Destroy(code);
            return;
        }
        if (page == int32_t(BK_PAGE_INDEX_TOC)) {
            // Page and contents halves must not exist together: Layout looks for the TOC_LEFT
            // child to decide which pair it places.
            Destroy(BkSheetChild::LEFT);
            Destroy(BkSheetChild::RIGHT);
            const uint32_t pageCount = BkContextGet()->pageCount;
            for (uint32_t column = 0; column < 2; ++column) {
                BkTocFillMsg fill = {0, 0, column};
                // The entry range of each column is worked out on every show, so a refresh picks
                // up a changed page count.
                BkSheetGetTocRange(pageCount, column, &fill.first, &fill.end);
                if (const FrameId half =
                        Half(BkSheetChild::TOC_LEFT + int32_t(column), BkTocHalfFrameProc))
                    FrameSendMessage(half, BK_PAGE_MSG_FILL, &fill, nullptr);
            }
        } else {
            Destroy(BkSheetChild::TOC_LEFT);
            Destroy(BkSheetChild::TOC_RIGHT);
            const ::FrameProc contents[2] = {BkLeftPageFrameProc, BkRightPageFrameProc};
            const uint32_t word = uint32_t(page);
            for (int32_t i = 0; i < 2; ++i)
                if (const FrameId half = Half(BkSheetChild::LEFT + i, contents[i]))
                    FrameSendMessage(half, BK_PAGE_MSG_FILL, &word, nullptr);
        }
        // The halves go where the last layout put them.
        Layout(m_layout);
    }

    void Layout(const BkSheetLayoutMsg& msg) {
        // Stored before anything else, because ShowPage repeats this layout for halves it has just
        // created.
        m_layout = msg;
        const BkSheetLayout layout = BkSheetGetLayout(msg.position, msg.front != 0, msg.side);
        const bool toc = FrameGetChild(m_frameId, BkSheetChild::TOC_LEFT) != 0;
        const FrameId a =
            FrameGetChild(m_frameId, toc ? BkSheetChild::TOC_LEFT : BkSheetChild::LEFT);
        const FrameId b =
            FrameGetChild(m_frameId, toc ? BkSheetChild::TOC_RIGHT : BkSheetChild::RIGHT);
        const FrameId c = FrameGetChild(m_frameId, BkSheetChild::CURL_LEFT);
        const FrameId d = FrameGetChild(m_frameId, BkSheetChild::CURL_RIGHT);
        // Visibility is applied ahead of the early return below, so a sheet that needs no placing
        // still hides or shows its children.
        for (FrameId frame : {a, b})
            if (frame) {
                FrameShow(frame, layout.halvesShown);
            }
        // Shading needs a turn and halves to lie on; either one missing hides both curls.
        const bool curls = layout.curl && layout.halvesShown;
        for (FrameId frame : {c, d})
            if (frame)
                FrameShow(frame, curls);
        if (!layout.visible)
            return;
        if (a) {
            FrameSetRect(a, {layout.leftX, 0}, {layout.width, BK_BOOK_HEIGHT});
            FrameSetChildOffset(a, {0, 0});
        }
        if (b) {
            FrameSetRect(b, {layout.rightX, 0}, {layout.width, BK_BOOK_HEIGHT});
            // Only the right half gets a horizontal content offset; the left half's is put back to
            // zero.
            FrameSetChildOffset(b, {layout.rightOffset, 0});
        }
        if (!curls)
            return;
        // A backward turn lays the right-hand shading where the left one would go.
        const float xs[2] = {layout.curlSwapped ? layout.curlRightX : layout.curlLeftX,
                             layout.curlSwapped ? layout.curlLeftX : layout.curlRightX};
        const FrameId shades[2] = {c, d};
        for (int32_t i = 0; i < 2; ++i) {
            if (!shades[i])
                continue;
            // The mode goes first so that the repaint uses it. The clear at the end is needed even
            // so: the procedure clears only on a change of its shared mode, and opacity and place
            // may differ with the mode unchanged.
            FrameSendMessage(shades[i], BK_CURL_MSG_MODE, &layout.curlMode, nullptr);
            FrameSetOpacity(shades[i], layout.curlOpacity);
            FrameSetRect(shades[i], {xs[i], 0}, {layout.curlWidth, BK_BOOK_HEIGHT});
            FrameContentClear(shades[i]);
        }
    }

    // Until the first messages arrive the sheet has no page and a resting layout at position 0
    // with no turning side.
    int32_t m_page = -1;
    BkSheetLayoutMsg m_layout = {0, 0, BK_TURN_SIDE_NONE};
};

// ---- Book ----

class BkBook final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void*, void* result, int* answer) {
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<BkBook*>(Ptr(hdr));
        // The pointer leads into the instance, so it is good only while the book frame lives.
        if (hdr.msgId == BK_BOOK_MSG_TURNER && result) {
            *static_cast<BkTurner**>(result) = &self->m_turner;
            *answer = 1;
            return true;
        }
        // The test is a range, so the open, reopen and refresh ids must stay together. Whatever
        // arrives in the range ends with both sheets being filled again.
        if (hdr.msgId < BK_FRAME_MSG_OPEN || hdr.msgId > BK_FRAME_MSG_REFRESH)
            return false;
        BkTestNoteBookMessage(hdr.frameId, hdr.msgId);
        const uint32_t pageCount = BkContextGet()->pageCount;
        // Open starts the turner afresh, while reopen on an open book only updates its page count.
        if (hdr.msgId == BK_FRAME_MSG_OPEN) {
            self->m_turner.Open(pageCount);
            // A step of zero time brings pages and layouts up to date at once instead of at the
            // next update.
            self->Apply(0);
        } else if (hdr.msgId == BK_FRAME_MSG_REOPEN) {
            if (self->m_turner.IsOpen())
                self->m_turner.SetPageCount(pageCount);
            else
                self->m_turner.Open(pageCount);
            self->Apply(0);
        }
        self->RefreshSheets();
        *answer = 0;
        return true;
    }

    void OnCreate(const void*) override {
        // The codes of the two sheets double as indices into m_turner.m_sheets, in Apply, ShowPage
        // and OnNotify, so they must be 0 and 1.
        FrameCreate(m_frameId, 0, BkBookChild::SHEET0, BkSheetFrameProc, nullptr, nullptr);
        FrameCreate(m_frameId, 0, BkBookChild::SHEET1, BkSheetFrameProc, nullptr, nullptr);
        if (const FrameId sheet = FrameGetChild(m_frameId, BkBookChild::SHEET1))
            FrameSetLayer(sheet, BK_BOOK_LAYER_OPEN);
        if (const FrameId close = FrameCreate(m_frameId, BK_BUTTON_STYLE_CLOSE, BkBookChild::CLOSE,
                                              BkButtonFrameProc, nullptr, nullptr))
            FrameSetLayer(close, BK_BOOK_LAYER_BUTTON);
        if (const FrameId toc = FrameCreate(m_frameId, BK_BUTTON_STYLE_TOC, BkBookChild::CONTENTS,
                                            BkButtonFrameProc, nullptr, nullptr))
            FrameSetLayer(toc, BK_BOOK_LAYER_BUTTON);
        // Turns advance in OnUpdate, which depends on this subscription.
        FrameSubscribe(m_frameId, FRAME_MSG_UPDATE);
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(BK_BOOK_CURSOR_ART, path);
        FrameSetCursorArt(m_frameId, path, BK_BOOK_CURSOR_HOT_SPOT);
        // The curl procedures draw files that belong to type 0, and BkArtGetMaterial asserts on a
        // missing material, so the load must precede their first paint. It also replaces whatever
        // set was loaded before.
        BkArtLoad(0);
    }

    void OnUpdate(const void* param) override {
        if (param)
            Apply(static_cast<const FrameUpdateMsg*>(param)->elapsed);
    }

    void OnMouseDown(const void* param) override {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        if (mouse->button == int32_t(BK_BOOK_MOUSE_LEFT))
            m_turner.Press(mouse->x, mouse->y, TimeGetMs());
    }

    void OnMouseMove(const void* param) override {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        // Moves carry a mask of held buttons, not a button number, so left is tested as bit 0.
        // Other moves leave the turner alone.
        if (mouse->buttonState & (1u << BK_BOOK_MOUSE_LEFT))
            m_turner.Drag(mouse->x);
    }

    void OnMouseUp(const void* param) override {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        // Press and Release both get place and time; only Release hands back a sound to play.
        if (mouse->button == int32_t(BK_BOOK_MOUSE_LEFT))
            IBkBookPlaySound(m_turner.Release(mouse->x, mouse->y, TimeGetMs()));
    }

    void OnNotify(const void* param) override {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // Read before the sender is known, so any data pointer a child sends must lead to at least
        // four readable bytes. Null reads as 0.
        const uint32_t word = notify->data ? *static_cast<const uint32_t*>(notify->data) : 0;
        switch (notify->childCode) {
        case BkBookChild::CLOSE:
            if (notify->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, BK_NOTIFY_CLOSE, nullptr, nullptr);
            return;
        case BkBookChild::CONTENTS:
            if (notify->notifyId == CTL_BTN_NOTIFY_CLICKED)
                GoTo(BK_PAGE_INDEX_TOC);
            return;
        case BkBookChild::SHEET0:
        case BkBookChild::SHEET1:
            break;
        default:
            return;
        }
        // From here the sender is one of the two sheets. The words passed upwards are locals, so
        // the parent has to read them during the call.
        switch (notify->notifyId) {
        case BK_SHEET_NOTIFY_ACT: {
            const uint32_t zero = 0;
            FrameNotifyParent(m_frameId, BK_NOTIFY_ACT, &zero, nullptr);
            break;
        }
        case BK_SHEET_NOTIFY_INSERT:
        case BK_SHEET_NOTIFY_TOC_INSERT:
            FrameNotifyParent(m_frameId, BK_NOTIFY_INSERT_PAGE, &word, nullptr);
            break;
        case BK_SHEET_NOTIFY_TAKE_OUT: {
            // The page comes from the turner's record of the sending sheet, not from the
            // notification's data.
            const uint32_t page = uint32_t(m_turner.m_sheets[notify->childCode].page);
            FrameNotifyParent(m_frameId, BK_NOTIFY_REMOVE_PAGE, &page, nullptr);
            break;
        }
        case BK_SHEET_NOTIFY_GO:
            GoTo(word);
            break;
        default:
            break;
        }
    }

    void OnResized(const void*) override {
        // Places and sizes are fixed, so the new size of the book frame plays no part.
        for (int32_t sheet : {BkBookChild::SHEET0, BkBookChild::SHEET1})
            if (const FrameId frame = FrameGetChild(m_frameId, sheet))
                FrameSetRect(frame, {0, 0}, {BK_BOOK_WIDTH, BK_BOOK_HEIGHT});
        if (const FrameId close = FrameGetChild(m_frameId, BkBookChild::CLOSE))
            FrameSetRect(close, BK_BOOK_CLOSE_POS, {BK_BUTTON_WIDTH, BK_BUTTON_HEIGHT});
        if (const FrameId toc = FrameGetChild(m_frameId, BkBookChild::CONTENTS))
            FrameSetRect(toc, BK_BOOK_CONTENTS_POS, {BK_BUTTON_WIDTH, BK_BUTTON_HEIGHT});
    }

    void OnMeasure(const void* param) override {
        *static_cast<const FrameMeasureMsg*>(param)->desired = {BK_BOOK_WIDTH, BK_BOOK_HEIGHT};
    }

    BkTurner m_turner;

private:
    void GoTo(uint32_t page) {
        // Contents entries name pages of the open book only.
        if (!m_turner.IsOpen() || page >= m_turner.m_pageCount)
            return;
        IBkBookPlaySound(m_turner.GoTo(int32_t(page)));
    }

    // Advances the turner by dt and passes the outcome to the sheets. It has no effect on a closed
    // book.
    void Apply(float dt) {
        if (!m_turner.IsOpen())
            return;
        bool changed[2];
        IBkBookPlaySound(m_turner.Tick(dt, changed));
        // Pages go out before layouts, so that new halves exist when the current position arrives.
        // ShowPage alone would place them by the sheet's previous layout.
        for (int32_t sheet = 0; sheet < 2; ++sheet)
            if (changed[sheet])
                ShowPage(sheet);
        // The sheets trade roles as turns go on, so the layers are set each time and do not follow
        // from the child code.
        const uint32_t back = m_turner.BackSheet(), front = m_turner.FrontSheet();
        const BkSheetLayoutMsg backMsg = {m_turner.m_position, 0, m_turner.m_side};
        const BkSheetLayoutMsg frontMsg = {m_turner.m_position, 1, m_turner.m_side};
        if (const FrameId frame = FrameGetChild(m_frameId, int32_t(back))) {
            FrameSetLayer(frame, BK_BOOK_LAYER_TURNING);
            FrameSendMessage(frame, BK_SHEET_MSG_LAYOUT, &backMsg, nullptr);
        }
        if (const FrameId frame = FrameGetChild(m_frameId, int32_t(front))) {
            FrameSetLayer(frame, BK_BOOK_LAYER_OPEN);
            FrameSendMessage(frame, BK_SHEET_MSG_LAYOUT, &frontMsg, nullptr);
        }
    }

    void ShowPage(int32_t sheet) {
        // The address of the turner's own page field is sent, and the sheet reads it as a signed
        // 32-bit number so that a negative page survives.
        if (const FrameId frame = FrameGetChild(m_frameId, sheet))
            FrameSendMessage(frame, BK_SHEET_MSG_PAGE, &m_turner.m_sheets[sheet].page, nullptr);
    }

    void RefreshSheets() {
        for (int32_t sheet = 0; sheet < 2; ++sheet)
            ShowPage(sheet);
    }
};

} // namespace

int BkSheetFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<BkSheet>(hdr, param, result);
}

int BkBookFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<BkBook>(hdr, param, result);
}

BkTurner* BkBookGetTurner(FrameId book) {
    BkTurner* turner = nullptr;
    // The class check comes first because message ids of this range belong to a class, and another
    // frame could take this one for something else. Any other frame yields null, as does a book
    // without an instance.
    if (FrameHasClass(book, BkBookFrameProc))
        FrameSendMessage(book, BK_BOOK_MSG_TURNER, nullptr, &turner);
    return turner;
}

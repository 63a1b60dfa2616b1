/*
 * Shows a book either as a grid of page slots or as a single letter page. Book messages from open
 * to refresh reach the book frame, which passes a fill or page message down to its children; these
 * read the pages again through BkUtilGetPage and the shared BkContext. In the grid, the book
 * rebuilds its list and the list creates and fills one slot per content page. Dragging a held,
 * removable page out starts at its slot, while an item dropped on the book is matched to a missing
 * page. Insertion and closing are only notified to the parent, so the held pages change elsewhere.
 */
#include "Kv/Ui/Game/Book/BkGrid.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameTipApi.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/Book/BkArt.h"
#include "Kv/Ui/Game/Book/BkButton.h"
#include "Kv/Ui/Game/Book/BkContext.h"
#include "Kv/Ui/Game/Book/BkMain.h"
#include "Kv/Ui/Game/Book/BkPage.h"
#include "Kv/Ui/Game/Book/BkUtil.h"
#include "Kv/Ui/Game/GmTipItem.h"
#include "Kv/Ui/UiTip.h"

#include <cmath>

namespace {

constexpr uint32_t BK_GRID_STYLE = 0x300, BK_GRID_DLG_STYLE = 65;
constexpr uint32_t BK_GRID_TEX_FLAGS = 48, BK_GRID_MAT_OP = 7, BK_GRID_MAT_FLAGS = 18,
                   BK_GRID_MAT_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t BK_GRID_TIP_FLAGS = 255;
constexpr float BK_GRID_HALF_OPACITY = 0.5f;
// Bits of a page definition's kind, tested separately: a kind of 5 has both a model image and a
// removable page.
constexpr uint32_t BK_PAGE_DEF_MODEL_IMAGE = 1, BK_PAGE_DEF_REMOVABLE = 4;
constexpr uint32_t BK_LETTER_VIEW_STYLE = 0x20100;
// Taken off on both sides, so the text view loses 60 in width and 160 in height against the
// letter.
constexpr float BK_LETTER_MARGIN_Y = 80, BK_LETTER_MARGIN_X = 30;
constexpr int32_t BK_LETTER_LAYER_CLOSE = 0, BK_LETTER_LAYER_PAGE = 1;

uint32_t IBkDragItem(const FrameDragMsg& drag) {
    // A drag without data gives 0, which the caller looks up like any other item.
    return drag.data ? *static_cast<const uint32_t*>(drag.data) : 0;
}

// A page of the open book that the item fills and the book does not hold yet; 0 otherwise.
uint32_t IBkGridMissingPageOf(uint32_t item) {
    const int32_t page = BkUtilFindPageOfItem(item);
    // The lookup is signed. A result below 1 is either the contents page or no match, and both end
    // as 0, so 0 can safely mean "no page" to the drop code. The upper bound is needed before the
    // index goes to BkUtilGetPage.
    if (page < 1 || uint32_t(page) >= BkContextGet()->pageCount)
        return 0;
    BkPage record;
    BkUtilGetPage(uint32_t(page), &record);
    return record.held ? 0 : uint32_t(page);
}

// The page image message for a page's icon (source kind by the definition's bit 0).
BkPageImageMsg IBkGridIconMsg(const ConstItemBookPage& def, bool greyed) {
    // The first field is 0 for a model image and 1 otherwise; the last is 1 for a greyed icon.
    return {(def.kind & BK_PAGE_DEF_MODEL_IMAGE) ? 0u : 1u, def.image, 0, greyed ? 1u : 0u};
}

// ---- Grid slot ----

class BkGridSlot final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (hdr.msgId != BK_GRID_MSG_FILL || !hdr.param || !*hdr.param || !param)
            return false;
        // The parameter points to the page index, which Fill copies into the slot.
        static_cast<BkGridSlot*>(Ptr(hdr))->Fill(*static_cast<const uint32_t*>(param));
        *answer = 0;
        return true;
    }

    void OnCreate(const void*) override {
        if (const FrameId back = FrameCreate(m_frameId, BK_GRID_STYLE, BkGridSlotChild::BACKGROUND,
                                             CtlImgProc, nullptr, nullptr)) {
            // The background and the icon take no mouse input, so that a press lands on the slot
            // itself, which runs the drag.
            FrameSetMouseInputMask(back, 0, 0xFFFFFFFFu);
            HGrMaterial material = BkGridCreateMaterial(BK_GRID_ART_SLOT);
            CtlImgSetImage(back, material, {BK_GRID_SLOT_SIZE, BK_GRID_SLOT_SIZE}, {1, 1}, {0, 0});
            // The material is null when its texture could not be loaded, and then there is no
            // handle to close.
            if (material)
                HandleClose(material);
        }
        if (const FrameId icon = FrameCreate(m_frameId, BK_GRID_STYLE, BkGridSlotChild::ICON,
                                             BkPageImageFrameProc, nullptr, nullptr)) {
            FrameSetLayer(icon, 1);
            FrameSetMouseInputMask(icon, 0, 0xFFFFFFFFu);
        }
    }

    void OnMeasure(const void* param) override {
        *static_cast<const FrameMeasureMsg*>(param)->desired = {BK_GRID_SLOT_SIZE,
                                                                BK_GRID_SLOT_SIZE};
    }

    void OnResized(const void*) override {
        // Both children cover the whole slot at its fixed size, whatever size the slot was given.
        for (int32_t code : {BkGridSlotChild::BACKGROUND, BkGridSlotChild::ICON})
            if (const FrameId child = FrameGetChild(m_frameId, code))
                FrameSetRect(child, {0, 0}, {BK_GRID_SLOT_SIZE, BK_GRID_SLOT_SIZE});
    }

    void OnMouseDown(const void* param) override {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        // Only button 0 on a page that may leave the book arms a drag. Other presses leave m_drag
        // alone, so later movement has nothing to start from.
        if (mouse->button != 0 || !Draggable())
            return;
        m_drag.Press(mouse->x, mouse->y);
    }

    void OnMouseUp(const void* param) override {
        // A release before the drag has begun disarms it, which makes the press a plain click.
        if (static_cast<const FrameMouseMsg*>(param)->button == 0)
            m_drag.pressed = false;
    }

    void OnMouseMove(const void* param) override {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        // Moved decides from the recorded press whether this movement turns it into a drag.
        if (!m_drag.Moved(mouse->x, mouse->y))
            return;
        // The page may have left the book since the press.
        if (!Draggable())
            return;
        BkPage record;
        BkUtilGetPage(m_page, &record);
        // Puts a page image on the cursor, held at its centre. The drag itself begins further down
        // and does not depend on this image having been created.
        const FrameId image = FrameCursorBeginDrag(0, BkPageImageFrameProc, nullptr,
                                                   {BK_GRID_SLOT_SIZE, BK_GRID_SLOT_SIZE},
                                                   {BK_GRID_SLOT_SIZE / 2, BK_GRID_SLOT_SIZE / 2});
        if (image && record.def->image) {
            // Never greyed, because Draggable has just confirmed that the page is held.
            const BkPageImageMsg msg = IBkGridIconMsg(*record.def, false);
            FrameSendMessage(image, BK_PAGE_IMAGE_MSG_SET, &msg, nullptr);
        }
        // The drag carries a zero-based page: content page 3 travels as 2, the same numbering as
        // the bits of BkContext's pageMask. The receiver must add 1 to get back to a page index.
        const BkDragPage data = {BkContextGet()->bookItem, m_page - 1};
        FrameDragBegin(m_frameId, 0, 0, BK_DRAG_KIND_PAGE, &data, sizeof(data));
    }

    uint32_t m_page = 0;

private:
    bool Draggable() const {
        // The slot starts with page 0 and keeps even an index that Fill rejected, so the range is
        // checked here before the record is read.
        if (m_page < 1 || m_page >= BkContextGet()->pageCount)
            return false;
        BkPage record;
        BkUtilGetPage(m_page, &record);
        return record.held && (record.def->kind & BK_PAGE_DEF_REMOVABLE);
    }

    // Points the slot at a page and refreshes its icon and tip from the page's record. The slot
    // keeps nothing but the index, so it must be filled again whenever the held pages change.
    void Fill(uint32_t page) {
        m_page = page;
        // A press made on the previous page must not start a drag of the new one.
        m_drag.pressed = false;
        // An index outside the content pages is logged, and the icon and tip stay as they were.
        if (page < 1 || page >= BkContextGet()->pageCount) {
            LogMsg(LOG_ERROR, "BkGridSlotFill (%u): page index past the book", page);
            return;
        }
        BkPage record;
        BkUtilGetPage(page, &record);
        if (const FrameId icon = FrameGetChild(m_frameId, BkGridSlotChild::ICON)) {
            // A page without a picture shows only the slot's background.
            if (record.def->image) {
                // A missing page is shown greyed and at half opacity; a held one in full.
                const BkPageImageMsg msg = IBkGridIconMsg(*record.def, !record.held);
                FrameSendMessage(icon, BK_PAGE_IMAGE_MSG_SET, &msg, nullptr);
            }
            FrameShow(icon, record.def->image != 0);
            FrameSetOpacity(icon, record.held ? 1 : BK_GRID_HALF_OPACITY);
        }
        // A held page shows its title as the tip. A missing page shows the tip of the item that
        // would fill it, if there is one. With neither title nor item the old tip is removed,
        // since a refilled slot could otherwise keep a tip that no longer applies.
        if (record.held) {
            const char16_t* title = BkUtilGetPageTitle(record);
            // The size is in bytes and includes the terminator: a title of 5 characters gives (5 +
            // 1) x 2 = 12.
            if (title)
                FrameSetTip(m_frameId, 0, UiTipTextProc, title,
                            uint32_t((StrLen(title) + 1) * sizeof(char16_t)));
            else
                FrameClearTip(m_frameId);
        } else if (record.pageItem) {
            const GmTipItemCreate tip = {record.pageItem, BK_GRID_TIP_FLAGS};
            FrameSetTip(m_frameId, 0, GmTipItemProc, &tip, sizeof(tip));
        } else {
            FrameClearTip(m_frameId);
        }
    }

    BkDragStart m_drag;
};

// Keeps the cursor in step with a page drag begun by this slot, then hands every message on to the
// slot class. Drags of another kind leave the cursor untouched.
int IBkGridSlotDragProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_DRAG_MOVE && param) {
        auto drag = static_cast<const FrameDragMsg*>(param);
        if (drag->kind == BK_DRAG_KIND_PAGE)
            BkDragSetCursor(hdr->frameId, drag->accepted != 0);
    } else if (hdr->msgId == FRAME_MSG_DRAG_END && param) {
        if (static_cast<const FrameDragMsg*>(param)->kind == BK_DRAG_KIND_PAGE) {
            // Undoes both halves of the drag's look: the page image from OnMouseMove and the
            // cursor from BkDragSetCursor.
            FrameCursorEndDrag();
            FrameClearCursor(hdr->frameId);
        }
    }
    return UiCtlInstance::FrameProc<BkGridSlot>(hdr, param, result);
}

// ---- Grid list ----

void IBkGridArrange(TArray<FrameId>* items, const FrameResizedMsg* msg) {
    // The first item is measured below, so an empty list has to leave here.
    if (!items->Count())
        return;
    // One measurement serves for all items, which relies on every slot having the same size.
    const Coord2f slot = FrameMeasure((*items)[0], {0, 0});
    for (uint32_t i = 0; i < items->Count(); ++i)
        FrameSetRect((*items)[i], BkGridSlotPos(i, slot, msg->clientHeight), slot);
}

void IBkGridMeasure(TArray<FrameId>* items, const FrameMeasureMsg* msg) {
    // With no slot to measure, the fixed slot size stands in. A book with only its contents page
    // then still has the full grid width, but a height of 0.
    const Coord2f slot = items->Count() ? FrameMeasure((*items)[0], {0, 0})
                                        : Coord2f{BK_GRID_SLOT_SIZE, BK_GRID_SLOT_SIZE};
    *msg->desired = BkGridMeasure(BkContextGet()->pageCount, slot);
}

class BkGridList final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void*, void*, int* answer) {
        if (hdr.msgId != BK_GRID_MSG_FILL || !hdr.param || !*hdr.param)
            return false;
        // The fill message carries no data to the list, as the pages come from the context.
        static_cast<BkGridList*>(Ptr(hdr))->Fill();
        *answer = 0;
        return true;
    }

    void OnCreate(const void*) override {
        if (const FrameId list =
                FrameCreate(m_frameId, BK_GRID_STYLE, 0, CtlFrameListProc, nullptr, nullptr)) {
            // The list control calls these two functions back to place its items and to find its
            // own size; both are passed as the message's data pointer.
            FrameSendMessage(list, CTL_FRAMELIST_MSG_SET_LAYOUT_FUNC,
                             reinterpret_cast<const void*>(&IBkGridArrange), nullptr);
            FrameSendMessage(list, CTL_FRAMELIST_MSG_SET_MEASURE_FUNC,
                             reinterpret_cast<const void*>(&IBkGridMeasure), nullptr);
        }
    }

    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        // The frame is as large as its inner list, whose size comes from IBkGridMeasure.
        if (const FrameId list = FrameGetChild(m_frameId, 0))
            *measure->desired = FrameMeasure(list, {measure->availWidth, measure->availHeight});
    }

    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        if (const FrameId list = FrameGetChild(m_frameId, 0))
            FrameSetRect(list, {0, 0}, {resized->clientWidth, resized->clientHeight});
    }

private:
    void Fill() {
        const FrameId list = FrameGetChild(m_frameId, 0);
        if (!list)
            return;
        // Slots are rebuilt from nothing on each fill, so none is left over from a book with more
        // pages.
        FrameSendMessage(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        const uint32_t pageCount = BkContextGet()->pageCount;
        // Starts at 1 to skip the contents page: a pageCount of 4 makes slots for pages 1, 2 and
        // 3. The page index also serves as the item's code in the list.
        for (uint32_t page = 1; page < pageCount; ++page)
            if (const FrameId slot = CtlFrameListAddItem(list, BK_GRID_STYLE, int32_t(page),
                                                         BkGridSlotFrameProc, nullptr))
                FrameSendMessage(slot, BK_GRID_MSG_FILL, &page, nullptr);
        // The number of rows may have changed with the book, so the old measurement no longer
        // counts.
        FrameInvalidateSize(m_frameId);
    }
};

// ---- Grid book ----

class BkGridBook final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            *static_cast<const FrameClassQuery*>(param)->style |= FRAME_STYLE_POPUP;
            // Only adds the popup style; returning false lets the query continue to the usual
            // handling.
            return false;
        }
        // Accepts the whole run of book messages from open to refresh, so the numeric order of
        // these constants matters.
        if (hdr.msgId < BK_FRAME_MSG_OPEN || hdr.msgId > BK_FRAME_MSG_REFRESH)
            return false;
        if (!hdr.param || !*hdr.param)
            return false;
        BkTestNoteBookMessage(hdr.frameId, hdr.msgId);
        auto self = static_cast<BkGridBook*>(Ptr(hdr));
        // Only opening sets the title, while every message in the range refills the list below.
        if (hdr.msgId == BK_FRAME_MSG_OPEN)
            FrameSetTitle(self->m_frameId, BkUtilGetBookName());
        if (const FrameId list = FrameGetChild(self->m_frameId, BkGridChild::LIST)) {
            FrameEnable(list, 1);
            FrameSendMessage(list, BK_GRID_MSG_FILL, nullptr, nullptr);
        }
        *answer = 0;
        return true;
    }

    void OnCreate(const void*) override {
        FrameCreate(m_frameId, BK_GRID_STYLE, BkGridChild::LIST, BkGridListFrameProc, nullptr,
                    nullptr);
        if (const FrameId back = FrameCreate(m_frameId, BK_GRID_STYLE, BkGridChild::BACKGROUND,
                                             CtlImgProc, nullptr, nullptr)) {
            FrameSetMouseInputMask(back, 0, 0xFFFFFFFFu);
            HGrMaterial material = BkGridCreateMaterial(BK_GRID_ART_BACKGROUND);
            CtlImgSetImage(back, material, {BK_GRID_SIZE, BK_GRID_SIZE}, {1, 0.5f}, {0, 0});
            if (material)
                HandleClose(material);
        }
        FrameAddClass(m_frameId, UiCtlDlgProc, uint32_t{BK_GRID_DLG_STYLE});
        // Lets drops reach the book frame, where IBkGridBookDropProc answers them.
        FrameSetMouseInputMask(m_frameId, FRAME_MOUSE_MASK_DROP, 0);
        BkArtLoad(2);
    }

    void OnCloseQuery(void* result) override {
        // The whole book window closes, not only the panel.
        if (result)
            *static_cast<uint32_t*>(result) = 1;
        FrameNotifyParent(m_frameId, BK_NOTIFY_CLOSE, nullptr, nullptr);
    }

    void OnMeasure(const void* param) override {
        *static_cast<const FrameMeasureMsg*>(param)->desired = {BK_GRID_SIZE, BK_GRID_SIZE};
    }

    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        const Coord2f client = {resized->clientWidth, resized->clientHeight};
        if (const FrameId back = FrameGetChild(m_frameId, BkGridChild::BACKGROUND))
            FrameSetRect(back, {0, 0}, client);
        if (const FrameId list = FrameGetChild(m_frameId, BkGridChild::LIST)) {
            // Centres the list by its measured size. Rounding down keeps it on whole units: 45
            // left over gives an offset of 22, not 22.5.
            const Coord2f size = FrameMeasure(list, client);
            FrameSetRect(list,
                         {std::floor((client.x - size.x) / 2), std::floor((client.y - size.y) / 2)},
                         size);
        }
    }
};

// Answers item drags before the book class sees them. The result is 1 for an item that fills a
// missing page and 0 for any other drag, including an item whose page is already held.
int IBkGridBookDropProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if ((hdr->msgId == FRAME_MSG_DRAG_OVER || hdr->msgId == FRAME_MSG_DRAG_DROP) && param &&
        BkContextExists()) {
        // The context is known to exist from here on, which the page lookup needs because
        // BkContextGet asserts. Without a context the message goes to the book class instead.
        auto drag = static_cast<const FrameDragMsg*>(param);
        if (drag->kind != BK_DRAG_KIND_ITEM)
            return 0;
        const uint32_t page = IBkGridMissingPageOf(IBkDragItem(*drag));
        if (!page)
            return 0;
        if (drag->acceptOut)
            *drag->acceptOut = BK_DRAG_ACCEPT;
        // Hovering only reports that the item would be accepted; the parent is asked to insert the
        // page on the drop alone. The page sent is counted from 1, unlike the page in a drag out
        // of a slot.
        if (hdr->msgId == FRAME_MSG_DRAG_DROP)
            FrameNotifyParent(hdr->frameId, BK_NOTIFY_INSERT_PAGE, &page, nullptr);
        return 1;
    }
    return UiCtlInstance::FrameProc<BkGridBook>(hdr, param, result);
}

// ---- Single page ----

class BkLetterPage final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        // A message without an instance or without a page pointer is left unhandled, as both are
        // dereferenced next.
        if (hdr.msgId != BK_LETTER_MSG_PAGE || !hdr.param || !*hdr.param || !param)
            return false;
        static_cast<BkLetterPage*>(Ptr(hdr))->Show(*static_cast<const uint32_t*>(param));
        *answer = 0;
        return true;
    }

    void OnCreate(const void*) override {
        // The view scrolls no frame of its own making: BkTextMlProc becomes its page frame, which
        // Show later fetches to set the text.
        const CtlViewFrameCreate body = {0, BkTextMlProc, nullptr};
        if (const FrameId view = FrameCreate(m_frameId, BK_LETTER_VIEW_STYLE, BK_LETTER_PAGE_VIEW,
                                             BkViewProc, &body, nullptr))
            FrameSetMouseInputMask(CtlViewGetPageFrame(view), 0, 0xFFFFFFFFu);
    }

    void OnPaintDone(const void* param) override {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // Draws on the layer of bit 1, and only once the letter art has a material.
        if (!(done->layers & 2) || !BkArtHasMaterial(BK_ART_LETTER))
            return;
        // The scale is the letter's size divided by the art's size, so a letter half as wide as
        // its art uses 0.5 of it across.
        const Coord2u art = BkArtGetSize(BK_ART_LETTER);
        BkArtDrawMaterial(m_frameId, BK_ART_LETTER, done->frame, {0, 0},
                          {BK_LETTER_WIDTH / float(art.x), BK_LETTER_HEIGHT / float(art.y)}, 1);
    }

    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        // The margin counts twice in each direction: a client width of 400 leaves a view 400 - 60
        // = 340 wide.
        if (const FrameId view = FrameGetChild(m_frameId, BK_LETTER_PAGE_VIEW))
            FrameSetRect(view, {BK_LETTER_MARGIN_X, BK_LETTER_MARGIN_Y},
                         {resized->clientWidth - 2 * BK_LETTER_MARGIN_X,
                          resized->clientHeight - 2 * BK_LETTER_MARGIN_Y});
    }

    void OnMeasure(const void* param) override {
        *static_cast<const FrameMeasureMsg*>(param)->desired = {BK_LETTER_WIDTH, BK_LETTER_HEIGHT};
    }

private:
    // Shows the body text of one content page. Page 0, a page past the book and a page with no or
    // empty text all end with the view hidden, leaving just the letter art.
    void Show(uint32_t page) {
        const FrameId view = FrameGetChild(m_frameId, BK_LETTER_PAGE_VIEW);
        if (!view)
            return;
        const char16_t* body = nullptr;
        if (page >= 1 && page < BkContextGet()->pageCount) {
            BkPage record;
            BkUtilGetPage(page, &record);
            body = record.texts[BK_PAGE_TEXT_BODY];
        }
        // The old text is not replaced when there is nothing to show; hiding the view is what
        // keeps it from being seen.
        if (body && *body)
            CtlTextMlSetCodedText(CtlViewGetPageFrame(view), body);
        FrameShow(view, body && *body);
    }
};

class BkLetter final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void*, void*, int* answer) {
        if (hdr.msgId < BK_FRAME_MSG_OPEN || hdr.msgId > BK_FRAME_MSG_REFRESH)
            return false;
        if (!hdr.param || !*hdr.param)
            return false;
        BkTestNoteBookMessage(hdr.frameId, hdr.msgId);
        // A refresh leaves the text as it is. The other book messages show page 1, the first
        // content page, as a letter has no way to turn to another.
        if (hdr.msgId != BK_FRAME_MSG_REFRESH)
            if (const FrameId page = FrameGetChild(hdr.frameId, BkLetterChild::PAGE)) {
                const uint32_t one = 1;
                FrameSendMessage(page, BK_LETTER_MSG_PAGE, &one, nullptr);
            }
        *answer = 0;
        return true;
    }

    void OnCreate(const void*) override {
        if (const FrameId close =
                FrameCreate(m_frameId, BK_BUTTON_STYLE_CLOSE, BkLetterChild::CLOSE,
                            BkButtonFrameProc, nullptr, nullptr))
            FrameSetLayer(close, BK_LETTER_LAYER_CLOSE);
        if (const FrameId page = FrameCreate(m_frameId, 0, BkLetterChild::PAGE,
                                             BkLetterPageFrameProc, nullptr, nullptr))
            FrameSetLayer(page, BK_LETTER_LAYER_PAGE);
        BkArtLoad(3);
    }

    void OnNotify(const void* param) override {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // The child code is checked too, because notifications are told apart by child as well as
        // by id.
        if (notify->childCode == BkLetterChild::CLOSE && notify->notifyId == CTL_BTN_NOTIFY_CLICKED)
            FrameNotifyParent(m_frameId, BK_NOTIFY_CLOSE, nullptr, nullptr);
    }

    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        // The button keeps a fixed place and size, while the page fills the whole client area.
        if (const FrameId close = FrameGetChild(m_frameId, BkLetterChild::CLOSE))
            FrameSetRect(close, BK_LETTER_CLOSE_POS, {BK_BUTTON_WIDTH, BK_BUTTON_HEIGHT});
        if (const FrameId page = FrameGetChild(m_frameId, BkLetterChild::PAGE))
            FrameSetRect(page, {0, 0}, {resized->clientWidth, resized->clientHeight});
    }

    void OnMeasure(const void* param) override {
        *static_cast<const FrameMeasureMsg*>(param)->desired = {BK_LETTER_WIDTH, BK_LETTER_HEIGHT};
    }
};

} // namespace

Coord2f BkGridMeasure(uint32_t pageCount, Coord2f slot) {
    // The contents page has no slot, so it is taken off; the test keeps a count of 0 from wrapping
    // round to a huge number.
    const uint32_t pages = pageCount ? pageCount - 1 : 0;
    // Rounds up so that a partly filled row counts: with 4 columns, 5 pages would give (5 + 3) / 4
    // = 2 rows.
    const uint32_t rows = (pages + BK_GRID_COLUMNS - 1) / BK_GRID_COLUMNS;
    return {float(BK_GRID_COLUMNS) * slot.x, float(rows) * slot.y};
}

// Fills rows from left to right, starting at the top. Heights are measured from the bottom, so the
// row is subtracted: in a grid 100 high with slots of 50, row 0 lies at 50 and row 1 at 0.
Coord2f BkGridSlotPos(uint32_t index, Coord2f slot, float gridHeight) {
    const uint32_t row = index / BK_GRID_COLUMNS, column = index % BK_GRID_COLUMNS;
    return {float(column) * slot.x, gridHeight - float(row + 1) * slot.y};
}

void BkDragSetCursor(FrameId frameId, bool accepted) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(accepted ? BK_DRAG_CURSOR_ACCEPT : BK_DRAG_CURSOR_REFUSE, path);
    FrameSetCursorArt(frameId, path, {0, 0});
    // A refused drag sets a cursor file in addition to the cursor art; the path buffer is reused
    // for it.
    if (!accepted) {
        MakeArchiveFileIdPath(BK_DRAG_CURSOR_REFUSE_FILE, path);
        FrameSetCursorFile(frameId, path);
    }
}

// Builds a material with a single texture from an archive file. The caller owns the returned
// handle and must close it, and has to expect null when the texture cannot be loaded.
HandleRec* BkGridCreateMaterial(uint32_t fileId) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    HGrTexture texture = GrTextureCreateFromFile(path, BK_GRID_TEX_FLAGS);
    if (!texture) {
        LogMsg(LOG_ERROR, "BkGridCreateMaterial (%u): no texture", fileId);
        return nullptr;
    }
    const uint32_t op = BK_GRID_MAT_OP, flags = BK_GRID_MAT_FLAGS;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, BK_GRID_MAT_MATERIAL_FLAGS, 0);
    // The texture handle was needed only to create the material, so it is closed here whether or
    // not that worked.
    HandleClose(texture);
    return material;
}

int BkGridBookFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Goes through the drop handler first, which passes on whatever it does not answer.
    return IBkGridBookDropProc(hdr, param, result);
}

int BkGridListFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<BkGridList>(hdr, param, result);
}

int BkGridSlotFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Goes through the drag handler, which sets the cursor before the slot class gets the message.
    return IBkGridSlotDragProc(hdr, param, result);
}

int BkLetterFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<BkLetter>(hdr, param, result);
}

int BkLetterPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<BkLetterPage>(hdr, param, result);
}

/*
 * Shows a book as a 3D model with a page area beside it, which holds either the contents page or
 * the one page the book holds. A page item dropped on the book becomes the offer, kept only in
 * BkModelBook's state; the contents page and its icon ask for it through notifications passed up
 * the frames. Choosing an entry or taking the page out sends the request to the window and starts
 * the book closing. OnUpdate eases the openness and, when the book is nearly shut and its page
 * mask agrees with the wanted page, swaps the two pages and opens it again.
 */
#include "Kv/Ui/Game/Book/BkModel.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlHint.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/Book/BkArt.h"
#include "Kv/Ui/Game/Book/BkButton.h"
#include "Kv/Ui/Game/Book/BkContext.h"
#include "Kv/Ui/Game/Book/BkGrid.h"
#include "Kv/Ui/Game/Book/BkMain.h"
#include "Kv/Ui/Game/Book/BkPage.h"
#include "Kv/Ui/Game/Book/BkToc.h"
#include "Kv/Ui/Game/Book/BkTurner.h"
#include "Kv/Ui/Game/Book/BkUtil.h"
#include "Kv/Ui/Game/Controls/GmCtlItemImage.h"
#include "Kv/Ui/UiApi.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr uint32_t BK_MODEL_STYLE_MODEL = 0x140, BK_MODEL_TEXT_STYLE = 0x100,
                   BK_MODEL_DIVIDER_STYLE = 0x1100, BK_MODEL_VIEW_STYLE = 0x20100;
constexpr int32_t BK_MODEL_LAYER_MODEL = 3, BK_MODEL_LAYER_EDGE = 1, BK_MODEL_LAYER_CLOSE = 2,
                  BK_MODEL_LAYER_PAGE = 0;
// Below an openness of 0.1 the pages count as shut, and OnUpdate may swap them there without the
// change being seen at full width.
constexpr float BK_MODEL_SMOOTH = 1.0f, BK_MODEL_REOPEN_BELOW = 0.1f, BK_MODEL_FADE_SECONDS = 0.5f;
constexpr uint32_t BK_MODEL_FADE_MODE = 4;
constexpr float BK_MODEL_EDGE_ART_WIDTH = 128, BK_MODEL_EDGE_ART_HEIGHT = 450;
constexpr float BK_MODEL_PAGE_Y = 20, BK_MODEL_PAGE_MARGIN = 40, BK_MODEL_CLOSE_Y = 400,
                BK_MODEL_CLOSE_BACK = 139;
constexpr uint32_t BK_PAGE_DEF_MODEL_IMAGE = 1;
constexpr float BK_CIPHER_DRAG_WIDTH = 39, BK_CIPHER_DRAG_HEIGHT = 48;
constexpr float BK_CIPHER_FREE_BOTTOM = 32, BK_CIPHER_FREE_LEFT = 20, BK_CIPHER_FREE_RIGHT = 10;

// The answer comes back through the result pointer during the call. It stays 0 when no parent
// fills it and is BK_MODEL_NO_ITEM when the book has no offer, so callers test for both.
uint32_t IBkModelAskOffer(FrameId frame, uint32_t notifyId) {
    uint32_t offered = 0;
    FrameNotifyParent(frame, notifyId, nullptr, &offered);
    return offered;
}

float IBkModelHalfLine() {
    return FrameGetTextStyleHeight(BK_TEXT_STYLE) * 0.5f;
}

// Stacks frames from the top of an area down (y upward): each takes its measured height.
class BkStack {
public:
    BkStack(const Rect2f& area) : m_area(area), m_top(area.y1) {}
    void Place(FrameId frame, bool centred = false) {
        // A missing or hidden frame takes no room and the next one moves up. Visibility therefore
        // has to be settled before a layout runs.
        if (!frame || !FrameIsShown(frame))
            return;
        const float width = m_area.x1 - m_area.x0;
        Coord2f size = FrameMeasure(frame, {width, 0});
        // A centred frame keeps its measured width up to the width of the area, the others are
        // stretched to it. In an area 200 wide from x 10, a centred frame 65 wide lands at 10 +
        // floor(67.5) = 77.
        size.x = centred ? std::min(size.x, width) : width;
        const float x = centred ? m_area.x0 + std::floor((width - size.x) / 2) : m_area.x0;
        // A frame is placed by its lower edge, so the top comes down by the height first. From a
        // top of 500, a frame 20 high is set at 480, and the next one starts there.
        m_top -= size.y;
        FrameSetRect(frame, {x, m_top}, size);
    }
    void Space(float height) { m_top -= height; }
    // The rest of the area below the stack.
    void Fill(FrameId frame) {
        // Reaches from the bottom of the area up to the current top, so it belongs after the last
        // Place or Space. If the stack has already run past the bottom, the height becomes 0
        // rather than negative.
        if (frame)
            FrameSetRect(frame, {m_area.x0, m_area.y0},
                         {m_area.x1 - m_area.x0, std::max(0.0f, m_top - m_area.y0)});
    }

private:
    Rect2f m_area;
    float m_top;
};

// ---- Icon ----

class BkCipherIcon final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<BkCipherIcon*>(Ptr(hdr));
        if (hdr.msgId == BK_CIPHER_ICON_MSG_PAGE && param) {
            self->Show(*static_cast<const uint32_t*>(param));
            *answer = 0;
            return true;
        }
        if (hdr.msgId == FRAME_MSG_DRAG_MOVE && param) {
            auto drag = static_cast<const FrameDragMsg*>(param);
            // The accepted flag of the drag picks between the accepting and the refusing cursor;
            // drags of other kinds leave the cursor alone.
            if (drag->kind == BK_DRAG_KIND_ITEM)
                BkDragSetCursor(hdr.frameId, drag->accepted != 0);
            return false;
        }
        if (hdr.msgId == FRAME_MSG_DRAG_END && param) {
            auto drag = static_cast<const FrameDragMsg*>(param);
            if (drag->kind != BK_DRAG_KIND_ITEM)
                return false;
            // Undoes both halves of the drag: the image started in OnMouseMove and the cursor set
            // while the drag moved. This happens whether or not a target took the item.
            FrameCursorEndDrag();
            FrameClearCursor(hdr.frameId);
            // An item taken elsewhere is no longer on offer, and this notice travels through the
            // contents page to the book, which clears it. After a refused drop the offer stays.
            if (drag->accepted)
                FrameNotifyParent(hdr.frameId, BK_CIPHER_ICON_NOTIFY_DROPPED, nullptr, nullptr);
            return false;
        }
        return false;
    }

    void OnCreate(const void*) override {
        // The picture lies over the icon, but presses and moves are handled by the icon, so the
        // picture is kept out of mouse input.
        if (const FrameId image = FrameCreate(m_frameId, BK_MODEL_TEXT_STYLE, 0,
                                              BkPageImageFrameProc, nullptr, nullptr))
            FrameSetMouseInputMask(image, 0, 0xFFFFFFFFu);
    }

    void OnMeasure(const void* param) override {
        *static_cast<const FrameMeasureMsg*>(param)->desired = {BK_CIPHER_ICON_SIZE,
                                                                BK_CIPHER_ICON_SIZE};
    }

    void OnResized(const void*) override {
        // Centres the picture across the icon by half the difference in their widths; it fills the
        // full height.
        if (const FrameId image = FrameGetChild(m_frameId, 0))
            FrameSetRect(image, {(BK_CIPHER_ICON_SIZE - BK_CIPHER_IMAGE_WIDTH) / 2, 0},
                         {BK_CIPHER_IMAGE_WIDTH, BK_CIPHER_ICON_SIZE});
    }

    void OnPaintDone(const void* param) override {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if ((done->layers & 2) && BkArtHasMaterial(BK_ART_PAGE_ICON))
            BkArtDrawMaterial(m_frameId, BK_ART_PAGE_ICON, done->frame, {0, 0}, {1, 1}, 1);
    }

    void OnMouseDown(const void* param) override {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        // Only a left press with an offer present arms a drag, so an icon without one cannot be
        // dragged.
        if (mouse->button != 0 || !Offered())
            return;
        m_drag.Press(mouse->x, mouse->y);
    }

    void OnMouseUp(const void* param) override {
        if (static_cast<const FrameMouseMsg*>(param)->button == 0)
            m_drag.pressed = false;
    }

    void OnMouseMove(const void* param) override {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        // The limit is a squared distance of 9: a move of (2, 2) gives 8 and is still a press,
        // while (3, 0) gives 9 and starts the drag. Moved disarms itself, so one press starts at
        // most one drag.
        if (!m_drag.Moved(mouse->x, mouse->y))
            return;
        // The offer may have gone since the press.
        const uint32_t item = Offered();
        if (!item)
            return;
        // The last pair puts the pointer in the middle of the drag image, at 19.5, 24.
        const FrameId image = FrameCursorBeginDrag(
            0, GmCtlItemImageProc, nullptr, {BK_CIPHER_DRAG_WIDTH, BK_CIPHER_DRAG_HEIGHT},
            {BK_CIPHER_DRAG_WIDTH / 2, BK_CIPHER_DRAG_HEIGHT / 2});
        // Without an image the drag still begins below, only with nothing drawn at the pointer.
        if (image) {
            const GmCtlItemImageItem record = {0, item, GM_CTL_ITEM_INVENTORY};
            FrameSendMessage(image, GM_CTL_ITEM_MSG_SET_ITEM, &record, nullptr);
        }
        FrameDragBegin(m_frameId, 0, 0, BK_DRAG_KIND_ITEM, &item, sizeof(item));
    }

private:
    // The offered item, 0 for none.
    uint32_t Offered() {
        // Folds the two ways of having no offer, 0 and BK_MODEL_NO_ITEM, into 0, so the callers
        // here need one test.
        const uint32_t item = IBkModelAskOffer(m_frameId, BK_CIPHER_ICON_NOTIFY_OFFER);
        return item == BK_MODEL_NO_ITEM ? 0 : item;
    }

    void Show(uint32_t page) {
        const FrameId image = FrameGetChild(m_frameId, 0);
        // The contents page sends 0 when its range is empty. The picture and the opacity then stay
        // as they were.
        if (!image || page < 1 || page >= BkContextGet()->pageCount)
            return;
        BkPage record;
        BkUtilGetPage(page, &record);
        // A page without a picture shows only the icon's background.
        if (!record.def->image) {
            LogMsg(LOG_ERROR, "BkCipherIconShow (%u): page without an image file id", page);
            FrameShow(image, 0);
        } else {
            const BkPageImageMsg msg = {(record.def->kind & BK_PAGE_DEF_MODEL_IMAGE) ? 0u : 1u,
                                        record.def->image, 0, 0};
            FrameSendMessage(image, BK_PAGE_IMAGE_MSG_SET, &msg, nullptr);
            FrameShow(image, 1);
        }
        // Half opacity marks a page that is neither held nor covered by an offer; either one
        // brings it to full.
        const bool offered = Offered() != 0;
        FrameSetOpacity(m_frameId, !record.held && !offered ? 0.5f : 1.0f);
    }

    BkDragStart m_drag;
};

// ---- Contents page ----

class BkTocCipher final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        // Names the page background as the base class, which is what handles messages such as
        // BK_PAGE_MSG_SIDE for this frame. It is answered before the instance test below because
        // it needs no instance.
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            *static_cast<const FrameClassQuery*>(param)->baseProc = BkPageBackFrameProc;
            return false;
        }
        if (hdr.msgId != BK_PAGE_MSG_FILL || !hdr.param || !*hdr.param || !param)
            return false;
        static_cast<BkTocCipher*>(Ptr(hdr))->Fill(*static_cast<const BkTocFillMsg*>(param));
        *answer = 0;
        return true;
    }

    void OnCreate(const void*) override {
        using namespace BkCipherChild;
        FrameSetMouseInputMask(m_frameId, 0, 0xFFFFFFFFu);
        // The heading is only a first text: Fill replaces it with the book's name.
        if (const FrameId heading = FrameCreate(m_frameId, BK_MODEL_TEXT_STYLE, HEADING,
                                                BkTextHeadProc, nullptr, nullptr))
            CtlTextSetCodedText(heading, TextEncodeId(BK_TEXT_CONTENTS));
        FrameCreate(m_frameId, BK_MODEL_DIVIDER_STYLE, DIVIDER, UiCtlSeparatorProc, nullptr,
                    nullptr);
        if (const FrameId note =
                FrameCreate(m_frameId, BK_MODEL_TEXT_STYLE, NOTE, BkTextMlProc, nullptr, nullptr))
            CtlTextMlSetCodedText(note, TextEncodeId(BK_TEXT_CIPHER_NOTE));
        if (const FrameId text = FrameCreate(m_frameId, 0, TEXT, BkTextMlProc, nullptr, nullptr))
            CtlTextMlSetCodedText(text, TextEncodeId(BK_TEXT_CIPHER_EMPTY));
        FrameCreate(m_frameId, BK_MODEL_TEXT_STYLE, ICON, BkCipherIconFrameProc, nullptr, nullptr);
        // The view creates the list as its inner page, so the rest of the class reaches the list
        // through CtlViewGetPageFrame and never by a child code.
        const CtlViewFrameCreate list = {0, CtlFrameListProc, nullptr};
        if (const FrameId view =
                FrameCreate(m_frameId, BK_MODEL_VIEW_STYLE, VIEW, BkViewProc, &list, nullptr)) {
            FrameSetMouseInputMask(view, 0, 0xFFFFFFFFu);
            FrameSetMouseInputMask(CtlViewGetPageFrame(view), 0, 0xFFFFFFFFu);
        }
    }

    void OnNotify(const void* param) override {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // The caller's result pointer is passed up untouched, so the book writes its answer
        // straight into the local of IBkModelAskOffer.
        if (notify->childCode == BkCipherChild::ICON) {
            if (notify->notifyId == BK_CIPHER_ICON_NOTIFY_OFFER)
                FrameNotifyParent(m_frameId, BK_CIPHER_NOTIFY_OFFER, nullptr, notify->result);
            else if (notify->notifyId == BK_CIPHER_ICON_NOTIFY_DROPPED)
                FrameNotifyParent(m_frameId, BK_CIPHER_NOTIFY_WITHDRAW, nullptr, nullptr);
            return;
        }
        // The entries' icon and title, relayed by the list with the entry's code, the page.
        if (notify->childCode != BkCipherChild::VIEW ||
            notify->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !notify->data)
            return;
        // The list wraps the entry's own notification in its data, so there is a second
        // FrameNotifyMsg to unpack. Its child code is the page number because Fill adds each entry
        // under that code.
        auto item = static_cast<const FrameNotifyMsg*>(notify->data);
        if (item->notifyId != BK_TOC_NOTIFY_INSERT && item->notifyId != BK_TOC_NOTIFY_GO)
            return;
        const uint32_t page = uint32_t(item->childCode);
        // The id is forwarded as it came, and BkModelBook receives it as BK_CIPHER_NOTIFY_INSERT
        // or BK_CIPHER_NOTIFY_GO. The two sets of ids must therefore keep equal values.
        FrameNotifyParent(m_frameId, item->notifyId, &page, nullptr);
    }

    void OnResized(const void* param) override {
        using namespace BkCipherChild;
        const Rect2f client = BkPageClientArea(param);
        const float half = IBkModelHalfLine();
        // Two stacks are needed because the texts and the list below the icon use a narrower area
        // than the heading, divider and icon. The second stack starts where the first ended, so
        // the icon must be placed first.
        BkStack top(client);
        top.Place(Child(HEADING));
        top.Place(Child(DIVIDER));
        top.Space(half);
        top.Place(Child(ICON), true);
        top.Space(half);
        // The upper limit is half a line under the icon, or under the top of the page when the
        // icon is missing or hidden.
        BkStack lower({client.x0 + BK_CIPHER_FREE_LEFT, client.y0 + BK_CIPHER_FREE_BOTTOM,
                       client.x1 - BK_CIPHER_FREE_RIGHT, TopOf(Child(ICON), client.y1) - half});
        lower.Place(Child(TEXT));
        lower.Space(half);
        lower.Place(Child(NOTE));
        lower.Space(half);
        // The list gets whatever height the texts leave, so it has to come last. With the texts
        // hidden by Fill it grows into their room.
        lower.Fill(Child(VIEW));
    }

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    static float TopOf(FrameId frame, float fallback) {
        if (!frame || !FrameIsShown(frame))
            return fallback;
        // With y growing upward, the position read here is the frame's lower edge, which is where
        // the frames under it begin.
        Coord2f pos{};
        FrameGetClientGeometry(frame, &pos, nullptr, nullptr, nullptr);
        return pos.y;
    }

    void Fill(const BkTocFillMsg& fill) {
        using namespace BkCipherChild;
        ASSERT_MSG(fill.first < fill.end, "tocDef.pageRange.min < tocDef.pageRange.max");
        // Asked once, so the list, the text and the note below all follow the same answer.
        const uint32_t offered = IBkModelAskOffer(m_frameId, BK_CIPHER_NOTIFY_OFFER);
        const uint32_t pageCount = BkContextGet()->pageCount;
        // The end of the fill is inclusive and becomes exclusive with the + 1, and both ends are
        // held to the open book. A fill of 1 to 16 in a book with a pageCount of 5 gives first 1
        // and end 5, that is pages 1 to 4.
        const uint32_t first = std::min(fill.first, pageCount);
        const uint32_t end = std::min(fill.end + 1, pageCount);
        const FrameId view = Child(VIEW);
        const FrameId list = view ? CtlViewGetPageFrame(view) : 0;
        // Cleared even when there is no offer, so that entries for an earlier offer do not stay
        // behind.
        if (list)
            FrameSendMessage(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        for (uint32_t page = first; page < end && list; ++page) {
            // Without an offer the list stays empty. With one, it takes only those pages whose
            // model the offered item has.
            if (offered == BK_MODEL_NO_ITEM || !offered)
                break;
            BkPage record;
            BkUtilGetPage(page, &record);
            if (!Fills(offered, record))
                continue;
            // The page doubles as the entry's child code, which is how OnNotify learns which page
            // was chosen.
            if (const FrameId entry =
                    CtlFrameListAddItem(list, 0, int32_t(page), BkTocEntryFrameProc, nullptr))
                FrameSendMessage(entry, BK_TOC_ENTRY_MSG_FILL, &page, nullptr);
        }
        const bool none = offered == BK_MODEL_NO_ITEM || !offered;
        // Last page of the clamped range, 4 in the example above. An empty range gives 0, which
        // the text lookup and the icon both treat as no page.
        const uint32_t last = end > first ? end - 1 : 0;
        if (const FrameId text = Child(TEXT)) {
            // With an offer, the text shown is the fourth one of the last page in the range;
            // without one, it is the fixed text for an empty book.
            const char16_t* fourth = nullptr;
            if (!none && last >= 1) {
                BkPage record;
                BkUtilGetPage(last, &record);
                fourth = record.texts[3];
            }
            if (none)
                CtlTextMlSetCodedText(text, TextEncodeId(BK_TEXT_CIPHER_EMPTY));
            else if (fourth && *fourth)
                CtlTextMlSetCodedText(text, fourth);
            // The server may send no fourth text: then there is nothing to show.
            FrameShow(text, none || (fourth && *fourth));
        }
        // The note belongs to an offer, so exactly one state of the page shows it. Hiding it also
        // frees its place in the lower stack.
        if (const FrameId note = Child(NOTE))
            FrameShow(note, !none);
        FrameSendMessage(m_frameId, BK_PAGE_MSG_SIDE, &fill.column, nullptr);
        if (const FrameId heading = Child(HEADING))
            CtlTextSetCodedText(heading, BkUtilGetBookName());
        // While the icon handles this message it asks for the offer through OnNotify, so the
        // book's state must be up to date before a fill is sent.
        if (const FrameId icon = Child(ICON))
            FrameSendMessage(icon, BK_CIPHER_ICON_MSG_PAGE, &last, nullptr);
        // Comes last because the stacks measure the new texts and skip the frames hidden above.
        FrameInvalidateLayout(m_frameId, 1);
    }

    // Whether the offered item is one of the player's items with the page's model.
    static bool Fills(uint32_t offered, const BkPage& record) {
        if (!record.def || record.def->entry == BK_PAGE_MODEL_NONE)
            return false;
        // The player may carry several items of one model, so finding the first is not enough.
        // Each search goes on from the item found before, starting at 0, until the offered id
        // turns up or the search returns 0.
        for (uint32_t item = ItemCliFindItemByDef(record.def->entry, 0); item;
             item = ItemCliFindItemByDef(record.def->entry, item))
            if (item == offered)
                return true;
        return false;
    }
};

// ---- Held page ----

class BkModelPage final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            *static_cast<const FrameClassQuery*>(param)->baseProc = BkPageBackFrameProc;
            return false;
        }
        if (!hdr.param || !*hdr.param || !param)
            return false;
        auto self = static_cast<BkModelPage*>(Ptr(hdr));
        if (hdr.msgId == BK_PAGE_MSG_FILL)
            self->Show(*static_cast<const uint32_t*>(param));
        else if (hdr.msgId == BK_MODEL_PAGE_MSG_ENABLE)
            FrameEnable(FrameGetChild(hdr.frameId, BkModelPageChild::TAKE_OUT),
                        *static_cast<const uint32_t*>(param));
        else
            return false;
        *answer = 0;
        return true;
    }

    void OnCreate(const void*) override {
        using namespace BkModelPageChild;
        // The body text is the inner page of the view. Show sets the text on that inner frame but
        // hides or shows the whole view.
        const CtlViewFrameCreate body = {0, BkTextMlProc, nullptr};
        if (const FrameId view =
                FrameCreate(m_frameId, BK_MODEL_VIEW_STYLE, BODY, BkViewProc, &body, nullptr))
            FrameSetMouseInputMask(CtlViewGetPageFrame(view), 0, 0xFFFFFFFFu);
        FrameCreate(m_frameId, BK_MODEL_TEXT_STYLE, TITLE, BkTextProc, nullptr, nullptr);
        FrameCreate(m_frameId, BK_MODEL_DIVIDER_STYLE, DIVIDER, UiCtlSeparatorProc, nullptr,
                    nullptr);
        if (const FrameId button = FrameCreate(m_frameId, BK_MODEL_VIEW_STYLE, TAKE_OUT,
                                               UiCtlBtnProc, nullptr, nullptr))
            CtlBtnSetCodedText(button, TextEncodeId(BK_TEXT_TAKE_OUT));
        // The held page is always a right-hand one, so its side is set once here. The contents
        // page gets its side with every fill instead.
        const uint32_t side = BK_PAGE_SIDE_RIGHT;
        FrameSendMessage(m_frameId, BK_PAGE_MSG_SIDE, &side, nullptr);
    }

    void OnNotify(const void* param) override {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // No page number is sent: the book keeps the shown page in its state and uses that.
        if (notify->childCode == BkModelPageChild::TAKE_OUT &&
            notify->notifyId == CTL_BTN_NOTIFY_CLICKED)
            FrameNotifyParent(m_frameId, BK_MODEL_PAGE_NOTIFY_TAKE_OUT, nullptr, nullptr);
    }

    void OnResized(const void* param) override {
        using namespace BkModelPageChild;
        const Rect2f client = BkPageClientArea(param);
        BkStack top(client);
        top.Place(FrameGetChild(m_frameId, TITLE));
        top.Place(FrameGetChild(m_frameId, DIVIDER));
        top.Space(IBkModelHalfLine());
        // Lower limit of the body, raised below when there is a button. With a client bottom of
        // 20, a button 24 high and a half line of 8, the body starts at 52.
        float bottom = client.y0;
        if (const FrameId button = FrameGetChild(m_frameId, TAKE_OUT)) {
            const Coord2f size = FrameMeasure(button, {client.x1 - client.x0, 0});
            FrameSetRect(button,
                         {client.x0 + std::floor((client.x1 - client.x0 - size.x) / 2), bottom},
                         size);
            bottom += size.y + IBkModelHalfLine();
        }
        if (const FrameId view = FrameGetChild(m_frameId, BODY)) {
            // Reads back where the stack above has just put the divider, so the title and divider
            // must be placed before the body. With the divider at 400, the figures above leave the
            // body 400 - 8 - 52 = 340 high.
            Coord2f pos{};
            const FrameId divider = FrameGetChild(m_frameId, DIVIDER);
            FrameGetClientGeometry(divider, &pos, nullptr, nullptr, nullptr);
            FrameSetRect(
                view, {client.x0, bottom},
                {client.x1 - client.x0, std::max(0.0f, pos.y - IBkModelHalfLine() - bottom)});
        }
    }

private:
    void Show(uint32_t page) {
        using namespace BkModelPageChild;
        const char16_t* body = nullptr;
        const char16_t* title = nullptr;
        // The contents page and an index past the book leave both texts null, which hides the
        // title and the body below.
        if (page >= 1 && page < BkContextGet()->pageCount) {
            BkPage record;
            BkUtilGetPage(page, &record);
            body = record.texts[BK_PAGE_TEXT_BODY];
            title = BkUtilGetPageTitle(record);
        }
        if (const FrameId view = FrameGetChild(m_frameId, BODY)) {
            if (body && *body)
                CtlTextMlSetCodedText(CtlViewGetPageFrame(view), body);
            // Hidden when empty, because the text set for an earlier page is still in the frame.
            FrameShow(view, body && *body);
        }
        if (const FrameId text = FrameGetChild(m_frameId, TITLE)) {
            if (title && *title)
                CtlTextSetCodedText(text, title);
            FrameShow(text, title && *title);
        }
    }
};

// ---- Model book ----

class BkModelBook final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<BkModelBook*>(Ptr(hdr));
        // Hands out a pointer to the live state, not a copy, so it sees later changes and is good
        // only as long as this frame. IBkModelBookDropProc also writes the offer through it.
        if (hdr.msgId == BK_BOOK_MSG_STATE && result) {
            *static_cast<const BkModelState**>(result) = &self->m_state;
            *answer = 1;
            return true;
        }
        if (hdr.msgId == UI_MSG_ITEM_REMOVE && param) {
            // The offered page item left its bag: the offer goes.
            if (static_cast<const uint32_t*>(param)[1] == self->m_state.offered) {
                self->m_state.offered = BK_MODEL_NO_ITEM;
                // The list and the icon were built from the offer and have to be built again
                // without it.
                self->RefillContents();
            }
            return false;
        }
        // Works as a range test because open, reopen and refresh are consecutive ids. The last
        // branch below takes whatever is neither open nor reopen, so an id added inside the range
        // would act as a refresh.
        if (hdr.msgId < BK_FRAME_MSG_OPEN || hdr.msgId > BK_FRAME_MSG_REFRESH)
            return false;
        BkTestNoteBookMessage(hdr.frameId, hdr.msgId);
        // An open picks the page afresh from the mask. A reopen keeps the shown page, since the
        // change it reports may be the answer to a request made here.
        if (hdr.msgId == BK_FRAME_MSG_OPEN)
            self->Open();
        else if (hdr.msgId == BK_FRAME_MSG_REOPEN)
            self->Show();
        else
            self->RefillContents();
        *answer = 0;
        return true;
    }

    void OnCreate(const void*) override {
        using namespace BkModelChild;
        // Must come before the edge image below looks for its material. The release is left to
        // BkMain::OnDestroy, so this class has none of its own.
        BkArtLoad(1);
        if (const FrameId model = FrameCreate(m_frameId, BK_MODEL_STYLE_MODEL, MODEL,
                                              Ctl3dModelProc, nullptr, nullptr)) {
            FrameSetLayer(model, BK_MODEL_LAYER_MODEL);
            Ctl3dModelSetEye(model, BK_MODEL_TARGET);
            const uint8_t white[3] = {255, 255, 255};
            Ctl3dModelSetLight(model, {1, -1, -1}, white, 0.75f, white, 0.1f);
            char16_t path[FILE_ID_MAX_PATH];
            MakeArchiveFileIdPath(BK_MODEL_FILE, path);
            Ctl3dModelSetModel(model, path);
        }
        if (const FrameId edge = FrameCreate(m_frameId, 0, EDGE, CtlImgProc, nullptr, nullptr)) {
            FrameSetLayer(edge, BK_MODEL_LAYER_EDGE);
            if (BkArtHasMaterial(BK_ART_MODEL_EDGE)) {
                HGrMaterial material = BkArtGetMaterial(BK_ART_MODEL_EDGE);
                const Coord2u art = BkArtGetSize(BK_ART_MODEL_EDGE);
                // Only part of the texture is picture, so its share of the texture is worked out
                // from the true size. On a texture of 256 by 512 this gives 128 / 256 = 0.5 and
                // 450 / 512, about 0.88.
                CtlImgSetImage(edge, material, {BK_MODEL_EDGE_ART_WIDTH, BK_MODEL_EDGE_ART_HEIGHT},
                               {BK_MODEL_EDGE_ART_WIDTH / float(art.x),
                                BK_MODEL_EDGE_ART_HEIGHT / float(art.y)},
                               {0, 0});
                // The material handle got above is closed here once the image has been set;
                // leaving this out would keep a reference open for each book frame made.
                if (material)
                    HandleClose(material);
            }
        }
        if (const FrameId close = FrameCreate(m_frameId, BK_BUTTON_STYLE_CLOSE, CLOSE,
                                              BkButtonFrameProc, nullptr, nullptr))
            FrameSetLayer(close, BK_MODEL_LAYER_CLOSE);
        // The entries go to child codes CONTENTS and CONTENTS + 1, and the rest of the class finds
        // the second page as HELD. HELD must therefore stay the code right after CONTENTS.
        const ::FrameProc contents[2] = {BkTocCipherFrameProc, BkModelPageFrameProc};
        for (int32_t i = 0; i < 2; ++i)
            if (const FrameId page =
                    FrameCreate(m_frameId, 0, CONTENTS + i, BkPageFrameProc, nullptr, nullptr)) {
                FrameSetLayer(page, BK_MODEL_LAYER_PAGE);
                const BkPageContentMsg msg = {0, contents[i], nullptr};
                FrameSendMessage(page, BK_PAGE_MSG_CONTENT, &msg, nullptr);
                // Both pages start hidden; Open shows the right one when the first message
                // arrives.
                FrameShow(page, 0);
            }
        FrameSubscribe(m_frameId, FRAME_MSG_UPDATE);
        // The window answers a removed item with a plain refresh that does not name it. This frame
        // needs the item id to tell whether its offer was the one that left.
        FrameSubscribe(m_frameId, UI_MSG_ITEM_REMOVE);
        FrameSetMouseInputMask(m_frameId, FRAME_MOUSE_MASK_DROP, 0);
        FrameFadeOpacity(m_frameId, 0, 1, BK_MODEL_FADE_SECONDS, BK_MODEL_FADE_MODE);
    }

    void OnUpdate(const void* param) override {
        // An update can still come in when the window has already destroyed the context, and the
        // page mask below is read from it.
        if (!param || !BkContextExists())
            return;
        const float dt = static_cast<const FrameUpdateMsg*>(param)->elapsed;
        // Moves the openness toward the target over several updates. The velocity is kept in the
        // state so that the movement carries on from one update to the next.
        BkSpringStep(&m_state.openness, &m_state.velocity, m_state.target, BK_MODEL_SMOOTH, dt);
        const bool holds = BkContextGet()->pageMask != 0;
        // The book stays shut until the item client's change has reached the context. After
        // inserting page 3, shownPage is 3 while the mask is still 0, so nothing happens; once the
        // mask is 4 both sides are true and the held page is shown. After a take-out both sides
        // have to be false.
        if (!m_state.opened && m_state.openness < BK_MODEL_REOPEN_BELOW &&
            holds == (m_state.shownPage != 0)) {
            m_state.target = 1;
            // Lifts the openness to the threshold so that the reopening always starts from the
            // same width, however far the spring had closed it.
            m_state.openness = BK_MODEL_REOPEN_BELOW;
            m_state.opened = true;
            ShowChild(holds);
            Enable(true);
        }
        Animate();
    }

    void OnNotify(const void* param) override {
        using namespace BkModelChild;
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // First word of the notification's data, 0 when there is none. Here it is used only as the
        // page sent by the contents page.
        const uint32_t word = notify->data ? *static_cast<const uint32_t*>(notify->data) : 0;
        if (notify->childCode == CLOSE) {
            if (notify->notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameNotifyParent(m_frameId, BK_NOTIFY_CLOSE, nullptr, nullptr);
        } else if (notify->childCode == CONTENTS) {
            switch (notify->notifyId) {
            case BK_CIPHER_NOTIFY_INSERT:
            case BK_CIPHER_NOTIFY_GO:
                // Starts the closing and turns off both pages before the request goes out, so a
                // second click cannot send another one meanwhile.
                ClosePage();
                FrameNotifyParent(m_frameId, BK_NOTIFY_INSERT_PAGE, &word, nullptr);
                m_state.shownPage = word;
                // Fills the held page while it is still hidden; OnUpdate shows it only after the
                // book has closed. A page of 0 means there is nothing to hold, so the contents are
                // filled again.
                if (word)
                    SendHeld(word);
                else
                    RefillContents();
                break;
            case BK_CIPHER_NOTIFY_OFFER:
                // Answers the question that began in IBkModelAskOffer. BK_MODEL_NO_ITEM is passed
                // on as it is, and the askers sort it out.
                if (notify->result)
                    *static_cast<uint32_t*>(notify->result) = m_state.offered;
                break;
            case BK_CIPHER_NOTIFY_WITHDRAW:
                m_state.offered = BK_MODEL_NO_ITEM;
                break;
            default:
                break;
            }
        } else if (notify->childCode == HELD && notify->notifyId == BK_MODEL_PAGE_NOTIFY_TAKE_OUT) {
            ClosePage();
            // Copied because the request needs the page number and the state is cleared right
            // after it. A shownPage of 0 is what tells OnUpdate to wait for an empty mask and then
            // show the contents.
            const uint32_t page = m_state.shownPage;
            FrameNotifyParent(m_frameId, BK_NOTIFY_REMOVE_PAGE, &page, nullptr);
            m_state.offered = BK_MODEL_NO_ITEM;
            m_state.shownPage = 0;
            RefillContents();
        }
    }

    void OnResized(const void* param) override {
        using namespace BkModelChild;
        auto resized = static_cast<const FrameResizedMsg*>(param);
        m_size = {resized->clientWidth, resized->clientHeight};
        // The model takes the left half, while the edge and pages start from a quarter of the
        // width and so lie over part of it. In a book 800 wide the model ends at 400 and the edge
        // starts at 200.
        if (const FrameId model = FrameGetChild(m_frameId, MODEL))
            FrameSetRect(model, {0, 0}, {m_size.x / 2, m_size.y});
        if (const FrameId edge = FrameGetChild(m_frameId, EDGE))
            FrameMoveTo(edge, {m_size.x / 4, BK_MODEL_PAGE_Y});
        Animate();
    }

    void OnMeasure(const void* param) override {
        *static_cast<const FrameMeasureMsg*>(param)->desired = {BK_MODEL_WIDTH, BK_MODEL_HEIGHT};
    }

    // Kept clear of the ids from BK_FRAME_MSG_OPEN to BK_FRAME_MSG_REFRESH, which share the same
    // base.
    static constexpr uint32_t BK_BOOK_MSG_STATE = FRAME_MSG_EX + 15;

private:
    static bool Holds() { return BkContextGet()->pageMask != 0; }

    void Open() {
        // An offer belongs to the book it was dropped on, not to the next one shown here.
        if (BkContextGet()->bookItem != m_bookItem)
            m_state.offered = BK_MODEL_NO_ITEM;
        // Remembered so that the next open can tell another book from this one; opening the same
        // item again in this frame keeps its offer.
        m_bookItem = BkContextGet()->bookItem;
        const uint32_t mask = BkContextGet()->pageMask;
        // Bit n of the mask stands for page n + 1, and the highest page held is the one shown. A
        // mask of 4 has a bit width of 3, so page 3 is shown; a mask of 0 means the contents page.
        m_state.shownPage = mask ? uint32_t(std::bit_width(mask)) : 0;
        // An open swaps the pages at once. Changes made while the book is open wait for the
        // closing animation in OnUpdate instead.
        ShowChild(mask != 0);
        Show();
    }

    void Show() {
        // Only refills the page that fits the state and does not change which one is visible. If
        // the book holds nothing any more, the shown page is reset so that OnUpdate's comparison
        // can come out true.
        if (Holds() && m_state.shownPage)
            SendHeld(m_state.shownPage);
        else {
            m_state.shownPage = 0;
            RefillContents();
        }
    }

    void SendHeld(uint32_t page) {
        // BkMain::Open counts the mask's bits but not their positions, so the highest one can lie
        // past the book. A mask of 0x10 with a pageCount of 3 gives page 5, which is logged and
        // not sent.
        if (page >= BkContextGet()->pageCount) {
            LogMsg(LOG_ERROR, "BkModelBookShow (%u): page index past the book", page);
            return;
        }
        if (const FrameId held = FrameGetChild(m_frameId, BkModelChild::HELD))
            FrameSendMessage(held, BK_PAGE_MSG_FILL, &page, nullptr);
    }

    void RefillContents() {
        // The range is the same for every book; BkTocCipher::Fill cuts it to the pages the open
        // book has.
        const BkTocFillMsg fill = {BK_MODEL_TOC_FIRST, BK_MODEL_TOC_LAST, BK_MODEL_TOC_COLUMN};
        if (const FrameId contents = FrameGetChild(m_frameId, BkModelChild::CONTENTS))
            FrameSendMessage(contents, BK_PAGE_MSG_FILL, &fill, nullptr);
    }

    void ShowChild(bool held) {
        if (const FrameId page = FrameGetChild(m_frameId, BkModelChild::HELD))
            FrameShow(page, held);
        if (const FrameId page = FrameGetChild(m_frameId, BkModelChild::CONTENTS))
            FrameShow(page, !held);
        // Animate skips hidden pages, so a page that has just been shown has an old place and size
        // until this runs.
        Animate();
    }

    void Enable(bool enable) {
        const uint32_t flag = enable ? 1 : 0;
        // The held page gets a message that reaches only its button, while the contents page is
        // switched as a whole, with its entries and icon.
        if (const FrameId held = FrameGetChild(m_frameId, BkModelChild::HELD))
            FrameSendMessage(held, BK_MODEL_PAGE_MSG_ENABLE, &flag, nullptr);
        if (const FrameId contents = FrameGetChild(m_frameId, BkModelChild::CONTENTS))
            FrameEnable(contents, flag);
    }

    void ClosePage() {
        if (const FrameId model = FrameGetChild(m_frameId, BkModelChild::MODEL))
            Ctl3dModelSetSequence(model, BK_MODEL_CLOSE_ANIM, BK_MODEL_CLOSE_ANIM_FLAGS);
        // A target of 0 makes the spring close the book, and clearing opened is what lets OnUpdate
        // look for the moment to open it again.
        m_state.target = 0;
        m_state.opened = false;
        Enable(false);
    }

    void Animate() {
        using namespace BkModelChild;
        const BkModelLayout layout = BkModelGetLayout(m_state.openness, m_size);
        if (const FrameId edge = FrameGetChild(m_frameId, EDGE)) {
            FrameShow(edge, layout.edgeShown);
            // A hidden edge keeps its old rectangle; it is set again on the update that shows it.
            if (layout.edgeShown) {
                FrameSetRect(edge, {m_size.x / 4, BK_MODEL_PAGE_Y}, layout.edgeSize);
                FrameSetChildOffset(edge, {layout.edgeOffset, 0});
            }
        }
        for (int32_t code : {CONTENTS, HELD}) {
            const FrameId page = FrameGetChild(m_frameId, code);
            if (!page || !FrameIsShown(page))
                continue;
            // The rectangle changes the visible width, and the child offset slides the content
            // inside it, so the page seems to turn out rather than be squeezed.
            FrameSetRect(page, layout.pagePos, layout.pageSize);
            FrameSetChildOffset(page, {layout.pageOffset, 0});
        }
        if (const FrameId close = FrameGetChild(m_frameId, CLOSE))
            FrameSetRect(close, layout.closePos, {BK_BUTTON_WIDTH, BK_BUTTON_HEIGHT});
    }

    // Starts open and with no offer, so a new book appears in its final layout and only the fade
    // is seen.
    BkModelState m_state = {true, BK_MODEL_NO_ITEM, 0, 1, 1, 0};
    Coord2f m_size = {BK_MODEL_WIDTH, BK_MODEL_HEIGHT};
    uint32_t m_bookItem = 0;
};

// Stands in front of the instance procedure so that drags over the book can return an answer of
// their own. A return of 0 leaves the drag without an acceptance from this book.
int IBkModelBookDropProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if ((hdr->msgId == FRAME_MSG_DRAG_OVER || hdr->msgId == FRAME_MSG_DRAG_DROP) && param &&
        hdr->param && *hdr->param && BkContextExists()) {
        auto drag = static_cast<const FrameDragMsg*>(param);
        const BkModelState* state = BkModelGetState(hdr->frameId);
        const uint32_t item = drag->data ? *static_cast<const uint32_t*>(drag->data) : 0;
        // Refusing the item that is already offered matters when it is dragged out of the icon and
        // dropped back on the book: the drag ends as not accepted, and the icon does not withdraw
        // the offer.
        if (drag->kind != BK_DRAG_KIND_ITEM || !item || !state || item == state->offered)
            return 0;
        // Only an item that is a page of the open book can be offered; page 0 is the contents page
        // and does not count.
        const int32_t page = BkUtilFindPageOfItem(item);
        if (page < 1 || uint32_t(page) >= BkContextGet()->pageCount)
            return 0;
        if (hdr->msgId == FRAME_MSG_DRAG_OVER) {
            BkPage record;
            BkUtilGetPage(uint32_t(page), &record);
            // The book holds one page at a time, so a drag is welcome only while the mask is empty
            // and the page is not held.
            if (BkContextGet()->pageMask || record.held)
                return 0;
            if (drag->acceptOut)
                *drag->acceptOut = BK_DRAG_ACCEPT;
            return 1;
        }
        if (drag->acceptOut)
            *drag->acceptOut = BK_DRAG_ACCEPT;
        // The state pointer leads to the book's own member, so this sets the real offer. It has to
        // happen before the fill, during which the contents page and the icon ask for it.
        const_cast<BkModelState*>(state)->offered = item;
        const BkTocFillMsg fill = {BK_MODEL_TOC_FIRST, BK_MODEL_TOC_LAST, BK_MODEL_TOC_COLUMN};
        if (const FrameId contents = FrameGetChild(hdr->frameId, BkModelChild::CONTENTS))
            FrameSendMessage(contents, BK_PAGE_MSG_FILL, &fill, nullptr);
        return 1;
    }
    return UiCtlInstance::FrameProc<BkModelBook>(hdr, param, result);
}

} // namespace

// Opening runs in two stretches. Up to an openness of 0.75 the page widens to its full size; from
// there to 1 the edge widens and pushes the page to the right.
BkModelLayout BkModelGetLayout(float openness, Coord2f book) {
    BkModelLayout layout = {};
    // Share of the second stretch, 0 at 0.75 and 1 at 1. At 0.9 it is 0.6, so in a book 800 wide
    // the edge is 200 * 0.6 = 120 wide with its content offset by -20. Below 0.1, that is under an
    // openness of 0.775, the edge stays hidden and adds no width.
    const float v = std::max(0.0f, (openness - 0.75f) * 4);
    float edgeWidth = 0;
    if (v >= 0.1f) {
        layout.edgeShown = true;
        edgeWidth = book.x * 0.25f * v;
        layout.edgeSize = {edgeWidth, book.y - BK_MODEL_PAGE_MARGIN};
        layout.edgeOffset = -0.25f * book.x * (1 - openness);
    }
    // Share of the first stretch, held at 1 past 0.75. At 0.375 it is 0.5, so in a book 800 wide
    // the page is 300 wide at x 199.5 and its content is offset by -300, which leaves the right
    // half of the content in view.
    const float b = openness > 0.75f ? 1 : openness * 1.3333334f;
    layout.pagePos = {book.x * 0.25f + edgeWidth - 0.5f, BK_MODEL_PAGE_Y};
    layout.pageSize = {book.x * 0.75f * b, book.y - BK_MODEL_PAGE_MARGIN};
    layout.pageOffset = -(1 - b) * book.x * 0.75f;
    // Measured back from the page's right side, so the button travels with the page: in the
    // example above it sits at 300 + 199.5 - 139 = 360.5.
    layout.closePos = {layout.pageSize.x + layout.pagePos.x - BK_MODEL_CLOSE_BACK,
                       BK_MODEL_CLOSE_Y};
    return layout;
}

const BkModelState* BkModelGetState(FrameId book) {
    const BkModelState* state = nullptr;
    // The message id has this meaning only for the model book, so the class is tested first. A
    // frame of another presentation gives null, which callers must expect.
    if (FrameHasClass(book, BkModelBookFrameProc))
        FrameSendMessage(book, BkModelBook::BK_BOOK_MSG_STATE, nullptr, &state);
    return state;
}

int BkModelBookFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return IBkModelBookDropProc(hdr, param, result);
}

int BkModelPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<BkModelPage>(hdr, param, result);
}

int BkTocCipherFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<BkTocCipher>(hdr, param, result);
}

int BkCipherIconFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<BkCipherIcon>(hdr, param, result);
}

/*
 * Gives the engine's view, scroll bar, slider, drop list, text and edit controls the game's look,
 * and draws the game's panels. Most procedures here name the class beneath them in the class
 * query, answer the paint, inset and metrics requests they restyle, and pass what is left to
 * FrameDefProc. Returning 0 ends a request here, while a break lets the class beneath see it too.
 * The two scroll bar image lists are the shared state: class init builds them, painting reads them
 * and class shutdown closes them, so painting must fall between the two.
 */
#include "Kv/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"
#include "Kv/Ui/Controls/UiCtlEditBox.h"

#include <iterator>

namespace {

constexpr uint32_t SKIN_ART_GLOW = 134700;
constexpr uint32_t SKIN_TEXT_ENABLED = 0xFFFFFFFF;
constexpr uint32_t SKIN_TEXT_DISABLED = 0xFFA0A0A0;

// Scroll bars: arrows, thumb and track of the two orientations (frame style 0x2000).
struct UiCtlScrollArt {
    // One art holding four 16 x 16 cells in a row; the thumb and track are separate arts.
    uint32_t arrows;
    uint32_t thumb;
    uint32_t track;
};
// Row 0 is the vertical bar and row 1 the horizontal one; IUiCtlScrollPaint picks the row from the
// style bit.
constexpr UiCtlScrollArt s_scrollArt[2] = {{134723, 134725, 134727}, {134724, 134726, 134728}};
// Indexed like s_scrollArt and shared by the scroll bars of the class; null outside the time
// between class init and shutdown.
HFrameImageList s_scrollImgList[2];

// The answer goes through the pointer inside the query, not through the result argument, so
// callers break afterwards instead of returning.
void IUiCtlSkinBase(const void* param, FrameProc base) {
    *static_cast<const FrameClassQuery*>(param)->baseProc = base;
}

uint32_t IUiCtlSkinTextColor(FrameId frameId) {
    return FrameIsEnabled(frameId) ? SKIN_TEXT_ENABLED : SKIN_TEXT_DISABLED;
}

// The scroll bar's element requests: kind 1 forward arrow, 2 back arrow, 3 track, 4 thumb.
bool IUiCtlScrollPaint(const FrameMsgHdr* hdr, const FramePaintMsg& paint) {
    FrameId id = hdr->frameId;
    // The same index selects the arts and the image list, so the two arrays must keep the same
    // order.
    uint32_t set = (hdr->style & CTL_SCROLL_STYLE_HORZ) ? 1 : 0;
    const UiCtlScrollArt& art = s_scrollArt[set];
    switch (paint.first) {
    case 1:
    case 2: {
        uint32_t pressed = uint32_t(CtlGetMsg72(id));
        // The pressed value uses the element numbers: 1 or 2 for the arrow held down. Element 1
        // shows cell 1, or 3 when pressed; element 2 shows cell 0, or 2 when pressed. With element
        // 1 held, element 2 therefore still gets cell 0.
        uint32_t image = paint.first == 1 ? (pressed == 1 ? 3 : 1) : (pressed == 2 ? 2 : 0);
        UiCtlContentAddImage(id, paint.rect, s_scrollImgList[set], art.arrows, image, paint.layer,
                             paint.modelOut);
        return true;
    }
    case 3:
        UiCtlContentAddBorder(id, paint.rect, art.track, {16, 16}, 7, 0, paint.layer,
                              paint.modelOut);
        return true;
    case 4:
        UiCtlContentAddArt(id, paint.rect, art.thumb, {16, 16}, 7, 0, paint.layer, paint.modelOut);
        return true;
    default:
        // False tells UiCtlScrollProc that nothing was drawn, and the request goes on to the
        // engine's scroll bar.
        return false;
    }
}

// Panels: the first row whose class flag is set, else the last.
struct UiCtlPanelLook {
    uint32_t flag;
    // The bit tested in the painted layers; it must match the layer field, as 0x200 is bit 9 for
    // layer 9 and 0x01 is bit 0 for layer 0.
    uint32_t layerBit;
    uint32_t art;
    uint32_t texOp;
    uint32_t layer;
    // When false, the inset request passes to the classes beneath and the inset field is not read.
    bool insets;
    FrameInsets inset;
};
// The order is the priority: a panel with both the overlay and the dark flag gets the overlay row.
// The row with flag 0 matches any flags, so it must stay last or the rows after it are never
// reached.
constexpr UiCtlPanelLook s_panelLooks[] = {
    {UI_CTL_PANEL_FLAG_OVERLAY, 0x200, 144524, 7, 9, false, {}},
    {UI_CTL_PANEL_FLAG_INSET, 0x01, 156340, 4, 0, true, {4, 9, 4, 10}},
    {UI_CTL_PANEL_FLAG_DARK, 0x01, 134696, 7, 0, true, {6, 4, 6, 4}},
    {UI_CTL_PANEL_FLAG_LIGHT, 0x01, 134697, 7, 0, true, {6, 4, 6, 4}},
    {UI_CTL_PANEL_FLAG_ALT, 0x01, 191395, 7, 0, true, {6, 4, 6, 4}},
    {0, 0x01, 134698, 7, 0, true, {6, 4, 6, 4}},
};

const UiCtlPanelLook& IUiCtlPanelLook(uint32_t flags) {
    for (const UiCtlPanelLook& look : s_panelLooks) {
        if (!look.flag || (flags & look.flag))
            return look;
    }
    return s_panelLooks[std::size(s_panelLooks) - 1];
}

} // namespace

int UiCtlViewProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlSkinBase(param, CtlViewProc);
        break;
    // The view asks which class to use for its scroll bars; this answer brings in UiCtlScrollProc.
    case CTL_VIEW_MSG_GET_SCROLL_CLASS:
        *static_cast<FrameProc*>(result) = UiCtlScrollProc;
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiCtlScrollProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlSkinBase(param, CtlScrollProc);
        break;
    case FRAME_MSG_CLASS_INIT:
        for (uint32_t set = 0; set < 2; ++set) {
            // A list still set here would be overwritten and its handle lost, so each init needs a
            // shutdown before the next one.
            ASSERT_MSG(!s_scrollImgList[set], "!s_scrollImgList");
            s_scrollImgList[set] =
                UiCtlImageListFromArt(17, 7, 18, {16, 16}, {64, 16}, s_scrollArt[set].arrows, 4);
        }
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        // Taken by reference so that the null is stored in the array, which the assertion in the
        // next class init relies on.
        for (HFrameImageList& list : s_scrollImgList) {
            HandleCloseIfValid(list);
            list = nullptr;
        }
        break;
    case FRAME_MSG_PAINT:
        if (IUiCtlScrollPaint(hdr, *static_cast<const FramePaintMsg*>(param)))
            return 0;
        break;
    case CTL_SCROLL_MSG_GET_METRICS:
        *static_cast<CtlScrollMetrics*>(result) = {16, 16};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiCtlSliderProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlSkinBase(param, CtlSliderProc);
        break;
    case FRAME_MSG_PAINT: {
        auto paint = static_cast<const FramePaintMsg*>(param);
        bool enabled = FrameIsEnabled(id);
        // Element 1 is drawn as a bordered art and element 2 as a plain one; both have a second
        // art for the disabled state. Other elements fall to the engine slider.
        if (paint->first == 1) {
            UiCtlContentAddBorder(id, paint->rect, enabled ? 134729 : 205451, {32, 16}, 7, 0,
                                  paint->layer, paint->modelOut);
            return 0;
        }
        if (paint->first == 2) {
            UiCtlContentAddArt(id, paint->rect, enabled ? 134730 : 205452, {32, 32}, 7, 0,
                               paint->layer, paint->modelOut);
            return 0;
        }
        break;
    }
    // The arts were chosen by the enabled state, so content drawn for the old state is cleared;
    // the message then still reaches the engine slider.
    case FRAME_MSG_ENABLE:
        FrameContentClear(id);
        break;
    case CTL_SLIDER_MSG_GET_METRICS:
        *static_cast<CtlSliderMetrics*>(result) = {16, 32, 32};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiCtlDropListProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlSkinBase(param, CtlDropListProc);
        break;
    case FRAME_MSG_PAINT: {
        auto paint = static_cast<const FramePaintMsg*>(param);
        // Just element 0, the box itself, is replaced here; the others are left to the engine's
        // drop list.
        if (paint->first)
            break;
        // Open is tested first, so an open list shows 134715 whether or not it is enabled; a
        // closed one shows 134713 when enabled and 300838 when disabled.
        uint32_t art = CtlDropListIsOpen(id) ? 134715 : FrameIsEnabled(id) ? 134713 : 300838;
        UiCtlContentAddBorder(id, paint->rect, art, {128, 32}, 7, 0, 0, nullptr);
        if (FrameIsHovered(id)) {
            const Rect2f& r = paint->rect;
            // The glow goes over the box, 3 units in from each side: a box of 0..100 by 0..30 gets
            // a glow of 3..97 by 3..27.
            UiCtlContentAddArt(id, {r.x0 + 3, r.y0 + 3, r.x1 - 3, r.y1 - 3}, SKIN_ART_GLOW,
                               {32, 32}, 14, 0x100000, 0, nullptr);
        }
        return 0;
    }
    // Painting reads both the enabled and the hovered state, so a change of either must drop the
    // old content.
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_HOVER:
        FrameContentClear(id);
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {14, 9, 36, 11};
        return 0;
    // Names the class of the list that opens, which is how UiCtlDropListListProc comes into use.
    case CTL_DROPLIST_MSG_GET_METRICS:
        *static_cast<CtlDropListMetrics*>(result) = {UiCtlDropListListProc, 4, -4, 5, -5};
        return 0;
    case CTL_DROPLIST_MSG_DRAW_TEXT: {
        // The flags of the request are kept and the skin's own are added to them; the colour
        // follows the enabled state at the time of drawing.
        auto text = static_cast<const FrameTextRequest*>(param);
        UiCtlContentAddText(id, text->text, text->count, text->rect, text->layoutFlags | 4, -1,
                            text->fontFlags | 0x10, IUiCtlSkinTextColor(id), text->params,
                            text->models, 6);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Builds on the game's list, UiCtlListProc, and replaces its background and insets. Element 1, the
// highlight, passes through to UiCtlListProc, as do the metrics and row texts.
int UiCtlDropListListProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlSkinBase(param, UiCtlListProc);
        break;
    case FRAME_MSG_PAINT: {
        auto paint = static_cast<const FramePaintMsg*>(param);
        if (paint->first)
            break;
        UiCtlContentAddBorder(hdr->frameId, paint->rect, 134714, {32, 32}, 7, 0, paint->layer,
                              paint->modelOut);
        return 0;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {4, 4, 4, 2};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiCtlTitleTextProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlSkinBase(param, CtlTextProc);
        break;
    case FRAME_MSG_CREATE: {
        // The engine text exists already: its create ran first.
        CtlSetMsg75(id, 0xFFFFFFFF);
        // The number 16 travels in the pointer itself; it is not an address and must not be read
        // through.
        FrameSendMessage(id, CTL_TEXT_MSG_SET_FLAGS, reinterpret_cast<const void*>(uintptr_t(16)),
                         nullptr);
        FrameSetTextStyle(id, 8);
        break;
    }
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // Bit 2 stands for layer 2, the layer the border is added to, so the border is added just
        // when that layer was painted.
        if (done->layers & 0x04)
            UiCtlContentAddBorder(id, done->frame, 164469, {512, 32}, 7, 0, 2, nullptr);
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {12, 8, 12, 8};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiCtlPanelProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The dispatch bit is not a panel flag and is removed before the flags are compared with the
    // table.
    uint32_t flags = hdr->flags & ~CLASS_FLAG_DISPATCHABLE;
    // The row depends on the flags alone, so the paint and inset answers come from the same row.
    const UiCtlPanelLook& look = IUiCtlPanelLook(flags);
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (done->layers & look.layerBit) {
            // The half flag lowers the alpha from 0xFF to 0x80, about half, and leaves the art's
            // colours alone.
            uint32_t color = (flags & UI_CTL_PANEL_FLAG_HALF) ? 0x80FFFFFF : 0xFFFFFFFF;
            UiCtlContentAddBorder(hdr->frameId, done->frame, look.art, {32, 32}, look.texOp, 0,
                                  look.layer, nullptr, color);
        }
        break;
    }
    case FRAME_MSG_GET_INSETS:
        if (!look.insets)
            break;
        *static_cast<FrameInsets*>(result) = look.inset;
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Puts UiCtlEditBox on top of the engine's edit control. The base is named in the class query, and
// the upper class is added after creation has finished; both messages still go on to FrameDefProc.
int UiCtlEditFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY)
        IUiCtlSkinBase(param, CtlEditProc);
    // Once the stack exists: a class pushed during its creation would be created twice.
    else if (hdr->msgId == FRAME_MSG_CREATED)
        FrameAddClass(hdr->frameId, UiCtlEditBox, uint32_t(0));
    return FrameDefProc(hdr, param, result);
}

/*
 * Gives the smaller controls their look: check buttons, pages with their tabs, selectable texts,
 * captions and lists. The procedures answer requests for drawing, insets and metrics, and
 * FrameDefProc carries the rest to the class beneath. Labels and row texts go through one helper
 * that adds a class's flags, colour and layer to the request. State is read from the control at
 * each request and not kept here; the one shared object is the tick image list, which lives from
 * class init to class shutdown.
 */
#include "Kv/Ui/Controls/UiCtlDropMenu.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameText.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/UiArt.h"

namespace {

constexpr uint32_t SMALL_TEXT = 0xFFF0F0F0;
constexpr uint32_t SMALL_TEXT_DISABLED = 0xFFA0A0A0;
constexpr uint32_t SMALL_TEXT_LIT = 0xFFFFEAB8;
constexpr uint32_t SMALL_TEXT_TAB = 0xFFFFFFFF;
constexpr uint32_t SMALL_ART_CHECK_LATCHED = 134698;
constexpr uint32_t SMALL_ART_CHECK_HOVER = 134696;
// The tick: the 32 x 32 cell at x 32 of the first row.
constexpr uint32_t SMALL_ART_TICK = 157942;
// Cells are counted along the rows: the 64 x 64 art has two 32-wide cells per row, so x 32 in the
// first row is cell 1.
constexpr uint32_t SMALL_TICK_IMAGE = 1;
constexpr uint32_t SMALL_ART_PAGE_AREA = 134720;
constexpr uint32_t SMALL_ART_TAB_CHECKED = 134721;
constexpr uint32_t SMALL_ART_TAB = 134722;

// Shared by the check buttons and owned by their class: painting borrows it, and class shutdown
// closes it.
HFrameImageList s_smallTickImageList;

void IUiCtlSmallBase(const void* param, FrameProc base) {
    *static_cast<const FrameClassQuery*>(param)->baseProc = base;
}

// Disabled wins over lit: a selected but disabled text is grey.
uint32_t IUiCtlSmallColor(FrameId id, bool lit) {
    return !FrameIsEnabled(id) ? SMALL_TEXT_DISABLED : lit ? SMALL_TEXT_LIT : SMALL_TEXT;
}

// The param must be a text request, since it is cast unchecked. Its text, rectangle, params and
// model output are used as they are; the flag arguments are added to its own flags and cannot
// remove any.
void IUiCtlSmallText(FrameId id, const void* param, uint32_t layoutFlags, uint32_t fontFlags,
                     uint32_t color, uint32_t layer) {
    auto text = static_cast<const FrameTextRequest*>(param);
    UiCtlContentAddText(id, text->text, text->count, text->rect, text->layoutFlags | layoutFlags,
                        FRAME_TEXT_STYLE_DEFAULT, text->fontFlags | fontFlags, color, text->params,
                        text->models, layer);
}

} // namespace

int UiCtlCheckBtnFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlSmallBase(param, UiCtlBtnProc);
        break;
    case FRAME_MSG_CLASS_INIT:
        // A second init without a shutdown would lose the first handle.
        ASSERT_MSG(!s_smallTickImageList, "!s_imageList");
        s_smallTickImageList =
            UiCtlImageListFromArt(17, 7, 18, {32, 32}, {64, 64}, SMALL_ART_TICK, 4);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseIfValid(s_smallTickImageList);
        // Cleared so that the assertion holds if the class is set up again.
        s_smallTickImageList = nullptr;
        break;
    case FRAME_MSG_PAINT: {
        auto paint = static_cast<const FramePaintMsg*>(param);
        // Element 0 is the backing. Latched is tested before hovered, so a latched button keeps
        // its art under the mouse. In neither state nothing is drawn, yet 0 is still returned,
        // which keeps UiCtlBtnProc from drawing its own backing.
        if (paint->first == 0) {
            if (CtlGetMsg74(id))
                UiCtlContentAddBorder(id, paint->rect, SMALL_ART_CHECK_LATCHED, {32, 32}, 7, 0,
                                      paint->layer, paint->modelOut);
            else if (FrameIsHovered(id))
                UiCtlContentAddBorder(id, paint->rect, SMALL_ART_CHECK_HOVER, {32, 32}, 7, 0,
                                      paint->layer, paint->modelOut);
            return 0;
        }
        // Element 1 is the tick. Unchecked adds no image but also returns 0, so the button beneath
        // draws nothing in its place.
        if (paint->first == 1) {
            if (CtlGetMsg73Raw(id))
                UiCtlContentAddImage(id, paint->rect, s_smallTickImageList, SMALL_ART_TICK,
                                     SMALL_TICK_IMAGE, paint->layer, paint->modelOut);
            return 0;
        }
        break;
    }
    // Latching moves the content by 2 units without changing its room: 12 + 8 and 8 + 12 both
    // equal the 10 + 10 of the normal state.
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) =
            CtlGetMsg74(id) ? FrameInsets{12, 8, 8, 12} : FrameInsets{10, 10, 10, 10};
        return 0;
    case CTL_BTN_MSG_GET_BOX_METRICS:
        *static_cast<CtlBtnBoxMetrics*>(result) = {32, 32, 8};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiCtlPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlSmallBase(param, CtlPageProc);
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {0, 0, 0, 0};
        return 0;
    // A null parameter gets the game's page area and tab classes with their measures; any other
    // parameter gets an empty skin with all fields zero or null.
    case CTL_PAGE_MSG_GET_SKIN:
        if (param)
            *static_cast<CtlPageSkin*>(result) = {};
        else
            *static_cast<CtlPageSkin*>(result) = {
                UiCtlPageAreaFrameProc, UiCtlTabFrameProc, 8, 0, -2, 26, 0};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiCtlPageAreaFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // Bit 0 stands for layer 0, where the border goes; when other layers were painted, nothing
        // is added.
        if (done->layers & 0x1)
            UiCtlContentAddBorder(hdr->frameId, done->frame, SMALL_ART_PAGE_AREA, {32, 32}, 7, 0, 0,
                                  nullptr);
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {8, 8, 8, 12};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// The checked state selects both the border art and the insets, so a tab's label shifts together
// with its look.
int UiCtlTabFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (done->layers & 0x1)
            UiCtlContentAddBorder(id, done->frame,
                                  CtlGetMsg73Raw(id) ? SMALL_ART_TAB_CHECKED : SMALL_ART_TAB,
                                  {32, 32}, 7, 0, 0, nullptr);
        break;
    }
    // The sums stay equal, 4 + 12 and 2 + 14, so checking a tab moves its label by 2 units and
    // leaves its size alone.
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) =
            CtlGetMsg73Raw(id) ? FrameInsets{16, 4, 16, 12} : FrameInsets{16, 2, 16, 14};
        return 0;
    case CTL_BTN_MSG_DRAW_LABEL:
        // Tabs use plain white when enabled instead of the lit and unlit pair of IUiCtlSmallColor;
        // the disabled grey is the same.
        IUiCtlSmallText(id, param, 0, 0x40,
                        FrameIsEnabled(id) ? SMALL_TEXT_TAB : SMALL_TEXT_DISABLED,
                        CTL_BTN_LABEL_LAYER);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Two states shape this control: the value read by CtlGetMsg75 lights the text and is passed on to
// the highlight, while hovering affects the highlight alone.
int UiCtlSelectableTextFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlSmallBase(param, CtlTextSelectableProc);
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {1, 0, 1, 2};
        return 0;
    case CTL_TEXTSEL_MSG_DRAW_TEXT:
    case CTL_TEXTSEL_MSG_DRAW_NUMBER:
        // Texts and numbers share everything but one font flag: 17 is 16 with bit 0 added.
        IUiCtlSmallText(id, param, 4, hdr->msgId == CTL_TEXTSEL_MSG_DRAW_TEXT ? 16 : 17,
                        IUiCtlSmallColor(id, CtlGetMsg75(id) != 0), CTL_TEXTSEL_LAYER);
        return 0;
    // This request carries the same data as a paint-done message, hence the cast.
    case CTL_TEXTSEL_MSG_DRAW_BACKGROUND: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // Bit 5 matches layer 5, which is passed to the highlight below.
        if (done->layers & 0x20) {
            // The highlight is placed from the client's own origin, so a client of 10..110 becomes
            // 0..100; its size is kept.
            Rect2f client{0, 0, done->client.x1 - done->client.x0,
                          done->client.y1 - done->client.y0};
            // Hovering counts only while CtlGetMsg74b gives a nonzero value.
            bool lit = CtlGetMsg74b(id) && FrameIsHovered(id);
            UiArtAddHighlight(id, client, lit, CtlGetMsg75(id) != 0, 5, nullptr);
        }
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiCtlCaptionFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlSmallBase(param, CtlTextProc);
        break;
    case FRAME_MSG_CREATE:
        FrameSetTextStyle(id, 8);
        break;
    case FRAME_MSG_GET_INSETS: {
        // The spaced style puts half a font height on two opposite sides, so a font height of 20
        // gives 10 and 10, one extra line in total. Without the style the insets are zero.
        float half = (hdr->style & UI_CTL_CAPTION_STYLE_SPACED) ? FrameGetFontHeight(id) / 2 : 0;
        *static_cast<FrameInsets*>(result) = {0, half, 0, half};
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiCtlListProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlSmallBase(param, CtlListProc);
        break;
    case FRAME_MSG_PAINT: {
        auto paint = static_cast<const FramePaintMsg*>(param);
        // Element 1 is the highlight; the background and other elements go to the engine's list,
        // unless a class above, such as UiCtlDropListListProc, has answered first.
        if (paint->first != 1)
            break;
        const Rect2f& r = paint->rect;
        // The highlight reaches past its rectangle, by 3 and 5 units in x and by 1 on both sides
        // in y: 0..100 by 0..20 becomes -3..105 by -1..21.
        UiArtAddHighlight(id, {r.x0 - 3, r.y0 - 1, r.x1 + 5, r.y1 + 1}, false, true, paint->layer,
                          paint->modelOut);
        return 0;
    }
    // The first field makes the list use the game's scroll bar class.
    case CTL_LIST_MSG_GET_METRICS:
        *static_cast<CtlListMetrics*>(result) = {UiCtlScrollProc, 4, 2, 4, 2, 2, 2};
        return 0;
    case CTL_LIST_MSG_DRAW_TEXT:
    case CTL_LIST_MSG_DRAW_TEXT_DISABLED:
    case CTL_LIST_MSG_DRAW_TEXT_SELECTED: {
        // The three messages differ in colour alone; the state is already decided by the message,
        // so the frame is not asked for it.
        uint32_t color = hdr->msgId == CTL_LIST_MSG_DRAW_TEXT            ? SMALL_TEXT
                         : hdr->msgId == CTL_LIST_MSG_DRAW_TEXT_DISABLED ? SMALL_TEXT_DISABLED
                                                                         : SMALL_TEXT_LIT;
        IUiCtlSmallText(id, param, 0, 0x10, color, CTL_LIST_LAYER);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

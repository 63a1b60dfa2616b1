/*
 * Skins the engine's button by answering some of its messages and leaving the others to the base
 * class, CtlBtnProc. Painting, insets and label colour are worked out afresh on each request from
 * the style, the class flags and the enabled, hovered and down states, so nothing is stored per
 * button. The only shared state is the check image list, which lives from class init to class
 * shutdown.
 */
#include "Kv/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Kv/Ui/Controls/UiCtlContent.h"

#include <algorithm>

namespace {

constexpr uint32_t BTN_ART_CHECK = 134699;
constexpr uint32_t BTN_ART_GLOW = 134700;

// Background art by look, then disabled, enabled down, enabled up.
constexpr uint32_t s_btnArt[3][3] = {
    {134703, 134704, 134705}, // normal
    {134703, 195338, 134702}, // normal, emphasised
    {134707, 134708, 134709}, // compact
};

HFrameImageList s_btnCheckImageList;

uint32_t IUiCtlBtnFlags(const FrameMsgHdr* hdr) {
    return hdr->flags & ~CLASS_FLAG_DISPATCHABLE;
}

// Either state counts as down, so a checked button keeps its down face and shifted label after it
// is let go.
bool IUiCtlBtnDown(FrameId frameId) {
    return CtlGetMsg73Raw(frameId) || CtlGetMsg74(frameId);
}

// Compact wins over emphasis, and disabled wins over down. An enabled, emphasised button that is
// up gives s_btnArt[1][2], art 134702.
uint32_t IUiCtlBtnBackground(const FrameMsgHdr* hdr) {
    uint32_t look = 0;
    if (IUiCtlBtnFlags(hdr) & UI_CTL_BTN_FLAG_COMPACT)
        look = 2;
    else if (hdr->style & (UI_CTL_BTN_STYLE_EMPHASIS | UI_CTL_BTN_STYLE_EMPHASIS2))
        look = 1;
    if (!FrameIsEnabled(hdr->frameId))
        return s_btnArt[look][0];
    return s_btnArt[look][IUiCtlBtnDown(hdr->frameId) ? 1 : 2];
}

// Enabled images are 0 and 1 unchecked, 2 and 3 checked, the odd one for a nonzero message 74. The
// disabled pair runs the other way round: 4 is checked, 5 unchecked.
uint32_t IUiCtlBtnCheckImage(FrameId frameId) {
    bool checked = CtlGetMsg73Raw(frameId) != 0;
    if (!FrameIsEnabled(frameId))
        return checked ? 4 : 5;
    return (checked ? 2 : 0) + (CtlGetMsg74(frameId) ? 1 : 0);
}

// Going down moves one unit from one inset to the opposite one, so the label shifts while its room
// stays the same size. Compact buttons shift only vertically, from bottom 5 and top 6 to 4 and 7.
FrameInsets IUiCtlBtnInsets(const FrameMsgHdr* hdr) {
    bool down = IUiCtlBtnDown(hdr->frameId);
    if (IUiCtlBtnFlags(hdr) & UI_CTL_BTN_FLAG_COMPACT) {
        FrameInsets insets{6, 5, 8, 6};
        if (down) {
            insets.bottom -= 1;
            insets.top += 1;
        }
        return insets;
    }
    FrameInsets insets{10, 11, 10, 9};
    if (down)
        insets = {insets.left + 1, insets.bottom - 1, insets.right - 1, insets.top + 1};
    return insets;
}

void IUiCtlBtnPaint(const FrameMsgHdr* hdr, const FramePaintMsg& paint) {
    FrameId id = hdr->frameId;
    // Record 1 is the check picture and is handled before the style test, since it does not depend
    // on the push style.
    if (paint.first == 1) {
        UiCtlContentAddImage(id, paint.rect, s_btnCheckImageList, BTN_ART_CHECK,
                             IUiCtlBtnCheckImage(id), paint.layer, paint.modelOut);
        return;
    }
    if (!(hdr->style & UI_CTL_BTN_STYLE_PUSH))
        return;
    // The face is the whole button: the paint record names the client area, inside the
    // insets, which only keep the label off the face's border.
    Coord2f size{0, 0};
    FrameGetClientGeometry(id, nullptr, &size, nullptr, nullptr);
    Rect2f face{0, 0, size.x, size.y};
    UiCtlContentAddBorder(id, face, IUiCtlBtnBackground(hdr), {32, 32}, 7, 0, paint.layer,
                          paint.modelOut);
    // The glow is added on top of the normal face, not in its place, and only the face reports its
    // model through modelOut.
    if (FrameIsHovered(id))
        UiCtlContentAddArt(id, face, BTN_ART_GLOW, {32, 32}, 14, 0x100000, paint.layer, nullptr);
}

} // namespace

int UiCtlBtnProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlBtnProc;
        break;
    case FRAME_MSG_CLASS_INIT:
        // A second init without a shutdown between would overwrite the handle and leak the list;
        // shutdown clears it so that init can run again.
        ASSERT_MSG(!s_btnCheckImageList, "!s_btnCheckImageList");
        s_btnCheckImageList =
            UiCtlImageListFromArt(17, 7, 18, {21, 21}, {128, 32}, BTN_ART_CHECK, 6);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseIfValid(s_btnCheckImageList);
        s_btnCheckImageList = nullptr;
        break;
    case FRAME_MSG_PAINT: {
        auto paint = static_cast<const FramePaintMsg*>(param);
        // Only records 0 and 1 are drawn here; later ones go on to the base class.
        if (paint->first > 1)
            break;
        IUiCtlBtnPaint(hdr, *paint);
        return 0;
    }
    case FRAME_MSG_GET_INSETS:
        if (!(hdr->style & UI_CTL_BTN_STYLE_PUSH))
            break;
        *static_cast<FrameInsets*>(result) = IUiCtlBtnInsets(hdr);
        return 0;
    // The base class must measure first, because the minimum is applied to the size it wrote. With
    // the 100 flag a width of 80 becomes 100 and 130 stays; if both flags are set, 100 applies.
    case FRAME_MSG_MEASURE: {
        int answer = FrameDefProc(hdr, param, result);
        Coord2f* desired = static_cast<const FrameMeasureMsg*>(param)->desired;
        uint32_t flags = IUiCtlBtnFlags(hdr);
        if (flags & UI_CTL_BTN_FLAG_MIN_WIDTH_100)
            desired->x = std::max(desired->x, 100.0f);
        else if (flags & UI_CTL_BTN_FLAG_MIN_WIDTH_120)
            desired->x = std::max(desired->x, 120.0f);
        return answer;
    }
    case CTL_BTN_MSG_DRAW_LABEL: {
        auto text = static_cast<const FrameTextRequest*>(param);
        // Grey for a disabled button or when bit 0 of the request's unused field is set, otherwise
        // white; both are fully opaque.
        uint32_t color = (!FrameIsEnabled(id) || (text->unused & 1)) ? 0xFFA0A0A0 : 0xFFFFFFFF;
        UiCtlContentAddText(id, text->text, text->count, text->rect, text->layoutFlags, -1,
                            text->fontFlags | 0x40, color, text->params, text->models,
                            CTL_BTN_LABEL_LAYER);
        return 0;
    }
    case CTL_BTN_MSG_GET_BOX_METRICS:
        *static_cast<CtlBtnBoxMetrics*>(result) = {18, 18, 4};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

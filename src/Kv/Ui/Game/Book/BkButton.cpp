/*
 * Draws the book's corner buttons and the pages' small icon buttons from image lists that belong
 * to the class, not to each button. Class init loads a list and class shutdown closes it, so init
 * and shutdown must alternate. Both frame procs share one helper for base class, insets, size and
 * state changes. A change of hover, enabling, state or group only clears the frame's content; the
 * image is chosen from the current state when the frame paints again.
 */
#include "Kv/Ui/Game/Book/BkButton.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"

namespace {

HFrameImageList s_imgListClose;
HFrameImageList s_imgListToc;
HFrameImageList s_imgList;

// 0 normal, 1 hovered, 2 disabled or latched (checked or held down).
uint32_t IBkButtonState(FrameId frameId) {
    // Disabled and latched are tested before hover, so a latched button under the cursor still
    // gives 2, not 1.
    if (!FrameIsEnabled(frameId) || CtlGetMsg73Raw(frameId) || CtlGetMsg74(frameId))
        return 2;
    return FrameIsHovered(frameId) ? 1 : 0;
}

// Gives both kinds of button their shared behaviour on top of CtlBtnProc. Insets and measure are
// answered here; everything else goes on to FrameDefProc, even when it was acted on first.
int IBkButtonCommon(const FrameMsgHdr* hdr, const void* param, void* result, float width,
                    float height) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlBtnProc;
        break;
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_HOVER:
        // Drops the painted image, which was chosen for the old state, so that the next paint
        // picks a new one.
        FrameContentClear(hdr->frameId);
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {0, 0, 0, 0};
        return 0;
    case FRAME_MSG_MEASURE:
        *static_cast<const FrameMeasureMsg*>(param)->desired = {width, height};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

class BkIconButton final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (hdr.msgId != BK_ICON_MSG_STATE && hdr.msgId != BK_ICON_MSG_GROUP)
            return false;
        // Without an instance there is nowhere to store the value, so the message counts as not
        // handled.
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<BkIconButton*>(Ptr(hdr));
        const uint32_t value = *static_cast<const uint32_t*>(param);
        (hdr.msgId == BK_ICON_MSG_STATE ? self->m_state : self->m_group) = value;
        FrameContentClear(hdr.frameId);
        *answer = 0;
        return true;
    }

    void OnPaintDone(const void* param) override {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (!(done->layers & 1))
            return;
        const uint32_t state = m_state == BK_ICON_STATE_AUTO ? IBkButtonState(m_frameId) : m_state;
        // Each group has three images in state order: group 4 with state 2 gives 2 + 12 = 14, the
        // last one. The default group 5 starts at 15 and so draws nothing. The 64-bit sum keeps a
        // huge group value from wrapping back into range.
        const uint64_t image = uint64_t(state) + 3ull * m_group;
        if (image >= BK_ICON_IMAGES)
            return;
        const Rect2f& r = done->frame;
        // The image reaches past the button's own frame: 22 units become 22 + 5 + 6 = 33 in each
        // direction.
        UiCtlContentAddImage(m_frameId, {r.x0 - 5, r.y0 - 5, r.x1 + 6, r.y1 + 6}, s_imgList,
                             BK_ICON_ART, uint32_t(image), 0, nullptr, {256, 64});
    }

private:
    uint32_t m_state = BK_ICON_STATE_AUTO;
    uint32_t m_group = BK_ICON_GROUP_NONE;
};

} // namespace

int BkButtonFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!s_imgListClose, "!s_imgListClose");
        ASSERT_MSG(!s_imgListToc, "!s_imgListToc");
        s_imgListClose =
            UiCtlImageListFromArt(0, 7, 18, {64, 36}, {64, 128}, BK_BUTTON_ART_CLOSE, 3);
        s_imgListToc = UiCtlImageListFromArt(0, 7, 18, {64, 36}, {64, 128}, BK_BUTTON_ART_TOC, 3);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseIfValid(s_imgListClose);
        HandleCloseIfValid(s_imgListToc);
        // Cleared so that the asserts hold if the class is initialised again.
        s_imgListClose = s_imgListToc = nullptr;
        break;
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (!(done->layers & 1))
            break;
        const bool toc = hdr->style & BK_BUTTON_STYLE_TOC;
        UiCtlContentAddImage(hdr->frameId, done->frame, toc ? s_imgListToc : s_imgListClose,
                             toc ? BK_BUTTON_ART_TOC : BK_BUTTON_ART_CLOSE,
                             IBkButtonState(hdr->frameId), 0, nullptr, {64, 128});
        break;
    }
    default:
        break;
    }
    // Runs after painting as well, so the base button still sees every message handled above.
    return IBkButtonCommon(hdr, param, result, BK_BUTTON_WIDTH, BK_BUTTON_HEIGHT);
}

int BkIconButtonFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!s_imgList, "!s_imgList");
        s_imgList = UiCtlImageListFromArt(0, 7, 18, {32, 32}, {256, 64}, BK_ICON_ART, 15);
        return FrameDefProc(hdr, param, result);
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseIfValid(s_imgList);
        s_imgList = nullptr;
        return FrameDefProc(hdr, param, result);
    case FRAME_MSG_CLASS_QUERY:
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_HOVER:
    case FRAME_MSG_GET_INSETS:
    case FRAME_MSG_MEASURE:
        // These bypass the instance class, since the shared helper answers them without instance
        // data.
        return IBkButtonCommon(hdr, param, result, BK_ICON_SIZE, BK_ICON_SIZE);
    default:
        return UiCtlInstance::FrameProc<BkIconButton>(hdr, param, result);
    }
}

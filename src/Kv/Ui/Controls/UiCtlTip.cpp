/*
 * Paints a tip panel in three layers, a tinted fill, a border and an optional close box, and
 * answers the inset and hit-test questions that go with them. The frame's param word holds the
 * tint itself and not a pointer, so there is no state to allocate or free. The close images are
 * one list shared by the tips: made at class init, closed at class shutdown.
 */
#include "Kv/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameNonClient.h"
#include "Kv/Ui/Controls/UiCtlContent.h"

namespace {

constexpr uint32_t TIP_ART_CLOSE = 134733;
constexpr uint32_t TIP_ART_BORDER = 143005;
constexpr uint32_t TIP_ART_BORDER_TINTED = 284000;

HFrameImageList s_closeImgList;

uint32_t IUiCtlTipTint(const FrameMsgHdr* hdr) {
    return uint32_t(reinterpret_cast<uintptr_t>(*hdr->param));
}

bool IUiCtlTipHasClose(const FrameMsgHdr* hdr) {
    return hdr->flags & UI_CTL_TIP_FLAG_CLOSE;
}

void IUiCtlTipPaint(const FrameMsgHdr* hdr, const FramePaintDoneMsg& done) {
    FrameId id = hdr->frameId;
    uint32_t tint = IUiCtlTipTint(hdr);
    const Rect2f& r = done.frame;
    // The top byte decides on the fill and the border art: 0x80102030 gives 0x80 and paints,
    // 0x00102030 gives 0 and leaves the fill out.
    if ((done.layers & 0x01) && (tint >> 24))
        UiCtlContentAddColorTexture(id, {r.x0 + 2, r.y0 + 2, r.x1 - 2, r.y1 - 2}, tint, 7, 18,
                                    0x3E0, 0);
    if (done.layers & 0x02)
        UiCtlContentAddBorder(id, r, (tint >> 24) ? TIP_ART_BORDER_TINTED : TIP_ART_BORDER,
                              {32, 32}, 7, 0, 1, nullptr);
    if ((done.layers & 0x04) && IUiCtlTipHasClose(hdr) && s_closeImgList) {
        uint32_t click = 0, track = 0;
        FrameNonClientGetElements(id, &click, &track);
        // Image 0 while the close box isn't tracked, 1 while it is, 2 when it is pressed as well.
        uint32_t image = track != FRAME_NC_CLOSE ? 0 : click == FRAME_NC_CLOSE ? 2 : 1;
        // The box must match the hit test: in a frame 100 wide both span x 80 to 96.
        float x1 = r.x1 - 4, y1 = r.y1 - 4;
        UiCtlContentAddImage(id, {x1 - 16, y1 - 16, x1, y1}, s_closeImgList, TIP_ART_CLOSE, image,
                             2, nullptr);
    }
}

} // namespace

int UiCtlTipProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!s_closeImgList, "!s_closeImgList");
        s_closeImgList = UiCtlImageListFromArt(0, 7, 18, {16, 16}, {64, 16}, TIP_ART_CLOSE, 3);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseIfValid(s_closeImgList);
        s_closeImgList = nullptr;
        break;
    case FRAME_MSG_DESTROY:
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_PAINT_DONE:
        IUiCtlTipPaint(hdr, *static_cast<const FramePaintDoneMsg*>(param));
        break;
    // With a close box the last inset grows to 20, the 16 of the image and its margin of 4.
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {7, 9, 7, IUiCtlTipHasClose(hdr) ? 20.0f : 9.0f};
        return 0;
    case FRAME_MSG_HIT_TEST: {
        auto msg = static_cast<const FrameHitTestMsg*>(param);
        if (IUiCtlTipHasClose(hdr) && msg->x >= msg->width - 20 && msg->x < msg->width - 4 &&
            msg->y >= msg->height - 20 && msg->y < msg->height - 4)
            *msg->result = FRAME_NC_CLOSE;
        return 0;
    }
    case FRAME_MSG_NONCLIENT_STATE:
        // Just the close box depends on this state, so the fill and border layers stay.
        if (static_cast<const FrameNonClientStateMsg*>(param)->changed & (1u << FRAME_NC_CLOSE))
            FrameContentClearLayers(id, 0x04);
        break;
    case UI_CTL_DLG_MSG_SET_COLOR: {
        uint32_t color = *static_cast<const uint32_t*>(param);
        if (color != IUiCtlTipTint(hdr)) {
            *hdr->param = reinterpret_cast<void*>(uintptr_t(color));
            // The fill and the border both follow the tint, so the whole content goes.
            FrameContentClear(id);
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

/*
 * Runs a check button that is drawn wholly from one piece of art, layered over UiCtlBtnProc. Class
 * init cuts an image list shared by the buttons of the class, painting picks an image from it by
 * state, and class shutdown closes it. Messages not answered here go on to FrameDefProc.
 */
#include "Kv/Ui/Controls/UiCtlDropMenu.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"

namespace {

constexpr uint32_t EXPAND_ART = 193142;
// A check button that turns on the press.
constexpr uint32_t EXPAND_BTN_STYLE = CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_CLICK_ON_PRESS;

HFrameImageList s_imageList;

} // namespace

int UiCtlBtnExpandFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY: {
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->style |= EXPAND_BTN_STYLE;
        *query->baseProc = UiCtlBtnProc;
        break;
    }
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!s_imageList, "!s_imageList");
        s_imageList = UiCtlImageListFromArt(17, 7, 26, {16, 16}, {32, 32}, EXPAND_ART, 4);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        ASSERT_MSG(s_imageList, "s_imageList");
        // Clearing the handle after the close lets a later class init pass its assertion.
        HandleClose(s_imageList);
        s_imageList = nullptr;
        break;
    case FRAME_MSG_PAINT: {
        auto paint = static_cast<const FramePaintMsg*>(param);
        if (paint->first == 0) {
            // Two state bits form the index: a nonzero CtlGetMsg73Raw adds 2 and hover adds 1. A
            // hovered button with the first bit set shows image 3, the last of the four.
            uint32_t image = (CtlGetMsg73Raw(id) ? 2 : 0) + (FrameIsHovered(id) ? 1 : 0);
            UiCtlContentAddImage(id, paint->rect, s_imageList, EXPAND_ART, image, paint->layer,
                                 paint->modelOut);
            return 0;
        }
        // The image is the whole button: no check box beside it.
        if (paint->first == 1)
            return 0;
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {0, 0, 0, 0};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

HandleRec* UiCtlBtnExpandTestGetImageList() {
    return s_imageList;
}

/*
 * Runs a small bullet frame on top of CtlImageListProc, with two images cut from one art file. The
 * image list is made at class init, shared by the bullets and closed at class shutdown. A new
 * bullet is given the list at image 0, and UI_CTL_BULLET_MSG_SET switches between the two images.
 */
#include "Kv/Ui/Controls/UiCtlDropMenu.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"

namespace {

constexpr uint32_t BULLET_ART = 108147;

HFrameImageList s_bulletImageList;

} // namespace

int UiCtlBulletFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlImageListProc;
        break;
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!s_bulletImageList, "!s_bulletImageList");
        s_bulletImageList = UiCtlImageListFromArt(2, 7, 18, {13, 13}, {32, 16}, BULLET_ART, 2);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseIfValid(s_bulletImageList);
        s_bulletImageList = nullptr;
        break;
    case FRAME_MSG_CREATED: {
        CtlImageListImage image{s_bulletImageList, 0};
        FrameSendMessage(id, CTL_IMAGELIST_MSG_SET_IMAGE, &image, nullptr);
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {0, 0, 2, 0};
        return 0;
    case FRAME_MSG_MEASURE:
        *static_cast<const FrameMeasureMsg*>(param)->desired = {10, 10};
        return 0;
    case UI_CTL_BULLET_MSG_SET:
        // The param is tested as a flag and not dereferenced: non-null selects image 0, null
        // selects image 1. The index itself travels in the pointer argument.
        FrameSendMessage(id, CTL_IMAGELIST_MSG_SET_INDEX,
                         reinterpret_cast<const void*>(uintptr_t(param ? 0 : 1)), nullptr);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

HandleRec* UiCtlBulletTestGetImageList() {
    return s_bulletImageList;
}

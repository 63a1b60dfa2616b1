/*
 * Draws one of two state images on top of the base button procedure. Creation puts a small object
 * in the frame's parameter slot, a state message stores the new state and clears the content, and
 * paint-done adds the image for it. Until a first state arrives no image is added. Except for
 * paint and insets, messages also go on to FrameDefProc.
 */
#include "Kv/Ui/Game/Chat/GmChatBtn.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Game/Chat/GmChatFrame.h"

#include <new>

namespace {

constexpr Coord2u GM_CHAT_BTN_IMAGE_SIZE = {40, 32};
constexpr Coord2u GM_CHAT_BTN_ART_SIZE = {64, 64};
constexpr uint32_t GM_CHAT_BTN_IMAGES = 2;
constexpr uint32_t GM_CHAT_BTN_PAINT_LAYERS = 0x20;

// Lives from create to destroy in the frame's parameter slot and owns the image list, which is
// closed with it.
struct CGmChatBtn {
    FrameId frame;
    uint32_t state;
    HFrameImageList images;
};

CGmChatBtn* IGmChatBtnGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CGmChatBtn*>(*hdr->param) : nullptr;
}

void IGmChatBtnCreate(const FrameMsgHdr* hdr) {
    ASSERT_MSG(hdr->param && !*hdr->param, "!obj");
    // A second create keeps the existing object, which would otherwise be lost with its image
    // list.
    if (!hdr->param || *hdr->param)
        return;
    // The object is built in MemAlloc memory, so destroy must run the destructor and MemFree, not
    // delete.
    auto* btn = new (MemAlloc(sizeof(CGmChatBtn), MEM_FLAG_ZERO, __FILE__)) CGmChatBtn;
    btn->frame = hdr->frameId;
    btn->state = GM_CHAT_STATE_UNSET;
    btn->images = UiCtlImageListFromArt(2, 7, 18, GM_CHAT_BTN_IMAGE_SIZE, GM_CHAT_BTN_ART_SIZE,
                                        GM_CHAT_BTN_ART, GM_CHAT_BTN_IMAGES);
    *hdr->param = btn;
}

void IGmChatBtnPaintDone(const CGmChatBtn* btn, const FramePaintDoneMsg& done) {
    // Adds nothing when the finished paint did not include the layer bit this image goes with.
    if (btn->state == GM_CHAT_STATE_UNSET || !(done.layers & GM_CHAT_BTN_PAINT_LAYERS))
        return;
    UiCtlContentAddImage(btn->frame, done.frame, btn->images, GM_CHAT_BTN_ART,
                         btn->state == GM_CHAT_STATE_CLOSED ? 0 : 1, GM_CHAT_BTN_IMAGE_LAYER,
                         nullptr, GM_CHAT_BTN_ART_SIZE);
}

} // namespace

int GmChatBtnFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = UiCtlBtnProc;
        break;
    case FRAME_MSG_CREATE:
        IGmChatBtnCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        // Emptying the slot afterwards makes IGmChatBtnGet return null for any later message.
        if (CGmChatBtn* btn = IGmChatBtnGet(hdr)) {
            HandleCloseIfValid(btn->images);
            btn->~CGmChatBtn();
            MemFree(btn);
            *hdr->param = nullptr;
        }
        break;
    // The images stand for the button's own art and insets.
    case FRAME_MSG_PAINT:
    case FRAME_MSG_GET_INSETS:
        return 0;
    case FRAME_MSG_PAINT_DONE:
        if (const CGmChatBtn* btn = IGmChatBtnGet(hdr))
            IGmChatBtnPaintDone(btn, *static_cast<const FramePaintDoneMsg*>(param));
        break;
    case GM_CHAT_BTN_MSG_STATE: {
        CGmChatBtn* btn = IGmChatBtnGet(hdr);
        // The state travels in the pointer value itself; param must not be dereferenced here.
        const uint32_t state = uint32_t(reinterpret_cast<uintptr_t>(param));
        // An unchanged state leaves the content alone, so repeated messages cause no redraw.
        if (btn && btn->state != state) {
            btn->state = state;
            FrameContentClear(hdr->frameId);
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

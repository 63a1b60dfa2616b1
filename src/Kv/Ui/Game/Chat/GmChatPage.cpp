/*
 * Gives the shared tab strip the chat window's look. GmChatPageFrameProc names UiCtlPageFrameProc
 * as its base and leaves most work to it, stepping in to remember the window's state and to hand
 * out GmChatPageTabProc through the skin. That second procedure draws the border of a tab button.
 * The state lives in a CGmChatPage, held in the frame's class slot from create to destroy.
 */
#include "Kv/Ui/Game/Chat/GmChatPage.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"
#include "Kv/Ui/Game/Chat/GmChatFrame.h"

#include <new>

namespace {

constexpr Coord2u GM_CHAT_PAGE_ART_SIZE = {32, 32};
constexpr uint32_t GM_CHAT_PAGE_ART_TEX_OP = 7;
constexpr uint32_t GM_CHAT_PAGE_PAINT_LAYERS = 0x1;

struct CGmChatPage {
    FrameId frame;
    // Last state received; a different one clears the strip's content.
    uint32_t state;
};

CGmChatPage* IGmChatPageGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CGmChatPage*>(*hdr->param) : nullptr;
}

void IGmChatPageCreate(const FrameMsgHdr* hdr) {
    ASSERT_MSG(hdr->param && !*hdr->param, "!obj");
    if (!hdr->param || *hdr->param)
        return;
    auto* page = new (MemAlloc(sizeof(CGmChatPage), MEM_FLAG_ZERO, __FILE__)) CGmChatPage;
    page->frame = hdr->frameId;
    // Unset, so that the first real state counts as a change.
    page->state = GM_CHAT_STATE_UNSET;
    *hdr->param = page;
    // Sets no mouse bits and clears all of them for the strip itself.
    FrameSetMouseInputMask(hdr->frameId, 0, ~0u);
}

} // namespace

int GmChatPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = UiCtlPageFrameProc;
        break;
    case FRAME_MSG_CREATE:
        IGmChatPageCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        if (CGmChatPage* page = IGmChatPageGet(hdr)) {
            page->~CGmChatPage();
            MemFree(page);
            *hdr->param = nullptr;
        }
        break;
    case CTL_PAGE_MSG_GET_SKIN: {
        // The game strip's look, with the chat window's own tab buttons.
        const int answer = FrameDefProc(hdr, param, result);
        // The base fills the skin first; set before that call, tabProc could be overwritten.
        if (result)
            static_cast<CtlPageSkin*>(result)->tabProc = GmChatPageTabProc;
        return answer;
    }
    case GM_CHAT_PAGE_MSG_STATE: {
        CGmChatPage* page = IGmChatPageGet(hdr);
        // The state is the pointer value itself, so param must not be dereferenced.
        const uint32_t state = uint32_t(reinterpret_cast<uintptr_t>(param));
        if (page && page->state != state) {
            page->state = state;
            FrameContentClear(hdr->frameId);
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int GmChatPageTabProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // Paints without layer 0 add no border.
        if (done->layers & GM_CHAT_PAGE_PAINT_LAYERS)
            UiCtlContentAddBorder(hdr->frameId, done->frame, GM_CHAT_PAGE_ART, GM_CHAT_PAGE_ART_SIZE,
                                  GM_CHAT_PAGE_ART_TEX_OP, 0, 0, nullptr);
        break;
    }
    // Returned without asking the base, so the button's content gets its full area.
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {0, 0, 0, 0};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

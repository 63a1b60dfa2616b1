/*
 * Moves a text between full opacity and a shy opacity as the mouse enters or leaves a watched
 * sibling. The create step allocates the state into the frame's param word and subscribes to hover
 * changes; the watch message picks the sibling by its child code. Both messages compare whether
 * the hover was inside the watched frame with whether it is now, and start a fade only on a
 * difference.
 */
#include "Kv/Ui/Controls/UiCtlHint.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"

#include <new>

namespace {

constexpr int32_t TEXT_SHY_NONE = -1;

struct UiCtlTextShy {
    FrameId frameId;
    int32_t watchedCode;
};

// The sibling with the code; 0 when there is none.
FrameId IUiCtlTextShyWatched(FrameId id, int32_t code) {
    FrameId parentFrameId = FrameGetParent(id);
    ASSERT_MSG(parentFrameId, "parentFrameId");
    if (code == TEXT_SHY_NONE)
        return 0;
    return FrameGetChild(parentFrameId, code);
}

// A zero frame on either side counts as outside, so an unset code or no hover at all gives false.
bool IUiCtlTextShyInside(FrameId watched, FrameId hover) {
    return watched && hover && FrameIsAncestorOf(watched, hover);
}

void IUiCtlTextShyFade(FrameId id, bool entered) {
    if (entered)
        FrameFadeOpacity(id, 1.0f, UI_CTL_TEXT_SHY_OPACITY, UI_CTL_TEXT_SHY_ENTER_SECONDS, 0);
    else
        FrameFadeOpacity(id, UI_CTL_TEXT_SHY_OPACITY, 1.0f, UI_CTL_TEXT_SHY_LEAVE_SECONDS, 0);
}

} // namespace

int UiCtlTextShyProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    auto shy = hdr->param ? static_cast<UiCtlTextShy*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlTextProc;
        break;
    case FRAME_MSG_CREATE:
        ASSERT_MSG(!shy, "!*hdr.param");
        *hdr->param =
            new (MemAlloc(sizeof(UiCtlTextShy), 0, __FILE__)) UiCtlTextShy{id, TEXT_SHY_NONE};
        FrameSubscribe(id, FRAME_MSG_HOVER_CHANGED);
        break;
    case FRAME_MSG_DESTROY:
        if (shy) {
            shy->~UiCtlTextShy();
            MemFree(shy);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_HOVER_CHANGED: {
        ASSERT_MSG(shy, "ptr");
        auto hover = static_cast<const FrameHoverChangedMsg*>(param);
        FrameId watched = IUiCtlTextShyWatched(id, shy->watchedCode);
        // Moving between two children of the watched frame gives true and true, so no second fade
        // starts.
        const bool was = IUiCtlTextShyInside(watched, hover->oldFocus);
        const bool now = IUiCtlTextShyInside(watched, hover->newFocus);
        if (was != now)
            IUiCtlTextShyFade(id, now);
        break;
    }
    case UI_CTL_TEXT_SHY_MSG_WATCH: {
        ASSERT_MSG(shy, "ptr");
        const int32_t code = int32_t(reinterpret_cast<intptr_t>(param));
        // The current hover is tested against the old and the new code, so switching to a sibling
        // already under the mouse fades at once.
        const FrameId hover = FrameGetHoverFrame();
        const bool was = IUiCtlTextShyInside(IUiCtlTextShyWatched(id, shy->watchedCode), hover);
        const bool now = IUiCtlTextShyInside(IUiCtlTextShyWatched(id, code), hover);
        if (was != now)
            IUiCtlTextShyFade(id, now);
        // Stored last, as the test above needs the old code.
        shy->watchedCode = code;
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

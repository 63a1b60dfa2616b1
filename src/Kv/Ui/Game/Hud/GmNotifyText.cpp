/*
 * Runs one notice as a frame procedure. Creation makes a text child and hands it the coded text;
 * the child's decoded notification then sets the hold, and from there a fade in and one hold timer
 * carry the notice to its fade out, which destroys the frame. A hold of 0 means the text is not
 * decoded yet, and both the decode case and the show-again message test for it. The parent queue
 * is notified when the text is decoded and again when the hold runs out.
 */
#include "Kv/Ui/Game/Hud/GmNotifyText.h"

#include "Kv/Ui/Game/GmApi.h"
#include "Kv/Ui/UiFrameQueue.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"

#include <algorithm>

namespace {

// Allocated at create, kept in the frame's parameter slot and freed at destroy. The hold is in
// seconds and never goes back to 0 once a start has set it.
struct GmNotifyTextState {
    FrameId frame;
    float hold;
};

// Each start fades in again and holds one second longer than the last, four at least.
void GmNotifyTextRestart(GmNotifyTextState* state) {
    FrameFadeOpacity(state->frame, 0, 1, GM_NOTIFY_TEXT_FADE, FRAME_FADE_FROM_SOURCE);
    // A text worth 2.5 seconds first holds max(2.5 + 1, 4) = 4, then 5, then 6 on later starts;
    // one worth 6 holds 7, then 8.
    state->hold = std::max(state->hold + GM_NOTIFY_TEXT_EXTRA_HOLD, GM_NOTIFY_TEXT_MIN_HOLD);
    // The pending timer goes first, so that the earlier expiry does not cut the new hold short.
    FrameKillTimer(state->frame, GM_NOTIFY_TEXT_TIMER_HOLD);
    FrameSetTimer(state->frame, GM_NOTIFY_TEXT_TIMER_HOLD, state->hold);
}

// The destroy flag ends the frame together with the fade, so callers do not destroy it themselves.
void IGmNotifyTextFadeOut(FrameId frame) {
    FrameFadeOpacity(frame, 1, 0, GM_NOTIFY_TEXT_FADE, FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY);
}

} // namespace

int GmNotifyTextFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId frame = hdr->frameId;
    auto* state = static_cast<GmNotifyTextState*>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!state, "!*hdr.param");
        const auto* notice = *static_cast<const GmNotifyTextParam* const*>(param);
        state = new (MemAlloc(sizeof(GmNotifyTextState), MEM_FLAG_ZERO, __FILE__))
            GmNotifyTextState{frame, 0};
        *hdr->param = state;
        FrameSetMouseInputMask(frame, 0, ~0u);
        // Starts invisible; the fade in waits for the decoded notification.
        FrameSetOpacity(frame, 0);
        // The text comes from the server: without one the notice goes at once.
        if (!notice || !notice->codedText || !notice->codedText[0]) {
            LogMsg(LOG_ERROR, "GmNotifyText: a notice without text");
            // A zero timer instead of a direct destroy: the notice then leaves through the timer
            // case, which also releases its place in the queue.
            FrameSetTimer(frame, GM_NOTIFY_TEXT_TIMER_HOLD, 0);
            break;
        }
        if (FrameId text = FrameCreate(frame, GM_NOTIFY_TEXT_STYLE, GM_NOTIFY_TEXT_CHILD_TEXT,
                                       CtlTextProc, nullptr, nullptr)) {
            FrameSetTextStyle(text, GM_NOTIFY_TEXT_FONT);
            FrameSendMessage(text, CTL_TEXT_MSG_SET_FLAGS,
                             reinterpret_cast<const void*>(uintptr_t(GM_NOTIFY_TEXT_FORMAT)),
                             nullptr);
            FrameSendMessage(text, CTL_TEXT_MSG_SET_COLOR,
                             reinterpret_cast<const void*>(uintptr_t(GM_NOTIFY_TEXT_COLOR)),
                             nullptr);
            // The child's answer starts the hold, and that case needs the state, which is on the
            // frame by now.
            CtlTextSetCodedText(text, notice->codedText);
        }
        break;
    }
    case FRAME_MSG_DESTROY:
        if (state) {
            MemFree(state);
            *hdr->param = nullptr;
        }
        break;
    case GM_NOTIFY_TEXT_MSG_GET_HOLD:
        if (state && result)
            *static_cast<float*>(result) = state->hold;
        return 0;
    case FRAME_MSG_NOTIFY: {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(param);
        // Only the first decode counts. Another one would reset the hold and start the fade again.
        if (!state || notify.childCode != GM_NOTIFY_TEXT_CHILD_TEXT ||
            notify.notifyId != CTL_TEXT_NOTIFY_DECODED || state->hold != 0)
            return 0;
        TArray<char16_t> text;
        CtlTextGetText(notify.frameId, &text);
        state->hold = GmTextGetDisplaySeconds(text.Count() ? text.Ptr() : u"");
        uint32_t active = 0;
        FrameNotifyParent(frame, UI_FRAME_QUEUE_NOTIFY_QUERY_ACTIVE, nullptr, &active);
        GmNotifyTextRestart(state);
        return 0;
    }
    case FRAME_MSG_TIMER: {
        const auto& timer = *static_cast<const FrameTimerMsg*>(param);
        if (timer.code != GM_NOTIFY_TEXT_TIMER_HOLD)
            break;
        IGmNotifyTextFadeOut(frame);
        FrameNotifyParent(frame, UI_FRAME_QUEUE_NOTIFY_RELEASE, nullptr, nullptr);
        return 0;
    }
    case GM_NOTIFY_TEXT_MSG_AGAIN:
        // Before the decode there is nothing to show again: the decode starts the notice itself.
        if (state && state->hold != 0)
            GmNotifyTextRestart(state);
        return 0;
    case GM_NOTIFY_TEXT_MSG_DISMISS:
        if (result)
            *static_cast<uint32_t*>(result) = 0;
        // Without its timer the dismissed notice sends no release notification and starts no
        // second fade.
        FrameKillTimer(frame, GM_NOTIFY_TEXT_TIMER_HOLD);
        IGmNotifyTextFadeOut(frame);
        return 0;
    case FRAME_MSG_RESIZED: {
        const auto& size = *static_cast<const FrameResizedMsg*>(param);
        if (FrameId text = FrameGetChild(frame, GM_NOTIFY_TEXT_CHILD_TEXT))
            FrameSetRect(text, {0, 0}, {size.clientWidth, size.clientHeight});
        break;
    }
    case FRAME_MSG_MEASURE: {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (!measure.desired)
            return 1;
        // A notice created without a text has no child and measures as zero.
        const FrameId text = FrameGetChild(frame, GM_NOTIFY_TEXT_CHILD_TEXT);
        *measure.desired =
            text ? FrameMeasure(text, {measure.availWidth, -10000.0f}) : Coord2f{0, 0};
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

float GmNotifyTextGetHold(FrameId notice) {
    // A frame without state leaves the result alone, so the 0 set here is what the caller gets.
    float hold = 0;
    FrameSendMessage(notice, GM_NOTIFY_TEXT_MSG_GET_HOLD, nullptr, &hold);
    return hold;
}

/*
 * Runs two dialogs on top of UiCtlDlgFrameProc, passing what they do not finish themselves to
 * FrameDefProc. The network wait sets its texts on creation and lets one timer reveal it and give
 * it the key focus. The timeout dialog keeps a copy of its text in the frame's property slot and
 * rewrites its message on each tick. The seconds left travel in the timer code, not in that
 * record, and creation alone does not start the count: DlgTimeoutStart does.
 */
#include "Kv/Ui/Dialog/DlgNetCancel.h"

#include "Kv/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

struct DlgTimeoutProp {
    char16_t* text;
};

// Counts whole elapsed seconds off the timer code: with 10 left and 1.2 s gone it shows 9 and
// rearms with 9; after a stall of 3.4 s it would show 7.
void IDlgTimeoutTick(FrameId frame, const DlgTimeoutProp* prop, const FrameTimerMsg* timer) {
    const uint32_t n = timer->code;
    // Without the cap a late tick would wrap the unsigned n - r to a huge count instead of ending
    // at 0.
    const uint32_t r = std::min(uint32_t(timer->seconds), n);
    const TextParam params[] = {prop->text ? TextParamText(10, prop->text) : TextParamText(7, u""),
                                TextParamNumber(1, n - r), TEXT_PARAM_END};
    FrameSendMessage(frame, DLG_MSG_MSG_SET_TEXT, TextEncodeIdParams(DLG_TIMEOUT_TEXT, params),
                     nullptr);
    if (r == n) {
        // The parent is told while the frame still exists. Do not use prop after the destroy,
        // because the destroy message frees it.
        FrameNotifyParent(frame, DLG_TIMEOUT_NOTIFY_EXPIRED, nullptr, nullptr);
        FrameDestroy(frame);
    } else
        FrameSetTimer(frame, n - r, 1.0f);
}

} // namespace

int DlgNetCancelFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY: {
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->style |= DLG_NET_CANCEL_STYLE;
        *query->baseProc = UiCtlDlgFrameProc;
        break;
    }
    case FRAME_MSG_CREATE:
        FrameSendMessage(hdr->frameId, DLG_MSG_MSG_SET_BTN2_TEXT,
                         TextEncodeId(DLG_NET_CANCEL_TEXT_BUTTON), nullptr);
        FrameSendMessage(hdr->frameId, DLG_MSG_MSG_SET_TEXT, TextEncodeId(DLG_NET_CANCEL_TEXT),
                         nullptr);
        FrameSetTimer(hdr->frameId, 0, DLG_NET_CANCEL_SECONDS);
        break;
    case FRAME_MSG_CREATED:
        // A class pushed during the create walk would be missed by it.
        FrameAddClass(hdr->frameId, UiCtlDlgProc, uint32_t(0));
        break;
    case FRAME_MSG_TIMER:
        ASSERT_MSG(static_cast<const FrameTimerMsg*>(param)->code == 0,
                   "((FrameMsgTimer const *)msg)->code == 0");
        FrameShow(hdr->frameId, 1);
        FrameSetKeyFocus(hdr->frameId);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int DlgTimeoutFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The class query comes before the frame has a property slot.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->style |= DLG_TIMEOUT_STYLE;
        *query->baseProc = UiCtlDlgFrameProc;
        return FrameDefProc(hdr, param, result);
    }
    if (!hdr->param)
        return FrameDefProc(hdr, param, result);
    auto* prop = static_cast<DlgTimeoutProp*>(*hdr->param);
    if (!prop) {
        // Zeroed, so text stays null until the create message fills it.
        prop = static_cast<DlgTimeoutProp*>(MemAlloc(sizeof(DlgTimeoutProp), MEM_FLAG_ZERO));
        *hdr->param = prop;
    }
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(prop, "prop");
        // The message dialog below takes the same record: a pointer to the text.
        const auto* record = *static_cast<const char16_t* const* const*>(param);
        // A null record or a null text both leave prop->text null; the tick then passes an empty
        // parameter 7 in place of parameter 10.
        const char16_t* text = record ? *record : nullptr;
        prop->text = text ? StrDup(text) : nullptr;
        break;
    }
    case FRAME_MSG_TIMER:
        IDlgTimeoutTick(hdr->frameId, prop, static_cast<const FrameTimerMsg*>(param));
        return 1;
    case FRAME_MSG_DESTROY: {
        // Default handling runs first, while the slot still holds the record.
        const int answer = FrameDefProc(hdr, param, result);
        MemFree(prop->text);
        MemFree(prop);
        *hdr->param = nullptr;
        return answer;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

void DlgTimeoutStart(FrameId frame, uint32_t seconds) {
    // The zero delay asks for a tick at once, so the starting count is shown before a second is
    // taken off.
    FrameSetTimer(frame, seconds, 0.0f);
}

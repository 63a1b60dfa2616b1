// The bundle button: one instance word, the carried bundle, and a fade on every change
// between carrying and not carrying.
#include "Kv/Ui/Game/Hud/GmBundle.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

const GmBundleCalls s_gmBundleProductCalls = {CharCliAgentGetControlled,
                                             CharCliAgentGetLinkedAgent,
                                             CharCliSendControlledLinkCommand};
// GmBundleFrameProc calls through this pointer without a null check, so it must point at a full
// table at all times.
const GmBundleCalls* s_gmBundleCalls = &s_gmBundleProductCalls;

constexpr uint32_t GM_BUNDLE_NOTIFY_CLICK = 6;

// Lives from FRAME_MSG_CREATE to FRAME_MSG_DESTROY in the frame's instance word. A linked value of
// 0 means that nothing is carried.
struct GmBundleState {
    FrameId frame;
    AgentId linked;
};

void IGmBundleShow(FrameId frame, bool carried) {
    const FrameId button = FrameGetChild(frame, GM_BUNDLE_CHILD_BUTTON);
    // The button is missing when its creation failed. The state is still kept up to date then,
    // with nothing to show.
    if (!button)
        return;
    FrameEnable(button, carried);
    FrameFadeOpacity(button, carried ? 0 : 1, carried ? 1 : 0, GM_BUNDLE_FADE,
                     FRAME_FADE_FROM_SOURCE);
}

// Only a change between carrying and not carrying shows.
void GmBundleSetLinked(GmBundleState* state, AgentId linked) {
    // Taken before the store, as the fade depends on old and new value together. Going from 0 to
    // 41 fades in, 41 to 57 is just stored, and 57 to 0 fades out.
    const bool before = state->linked != 0;
    state->linked = linked;
    if (before != (linked != 0))
        IGmBundleShow(state->frame, linked != 0);
}

} // namespace

int GmBundleFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId frame = hdr->frameId;
    auto* state = static_cast<GmBundleState*>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!state, "!*hdr.param");
        state = new (MemAlloc(sizeof(GmBundleState), MEM_FLAG_ZERO, __FILE__))
            GmBundleState{frame, 0};
        *hdr->param = state;
        FrameSetMouseInputMask(frame, 0, ~0u);
        if (FrameId button = FrameCreate(frame, GM_BUNDLE_BUTTON_STYLE, GM_BUNDLE_CHILD_BUTTON,
                                         UiCtlBtnProc, nullptr, nullptr)) {
            FrameSendMessage(button, CTL_BTN_MSG_SET_CODED_TEXT, TextEncodeId(GM_BUNDLE_TEXT),
                             nullptr);
            // Matches the linked value of 0 set above, so the first GmBundleSetLinked has to act
            // only if something is carried already.
            FrameEnable(button, 0);
            FrameSetOpacity(button, 0);
        }
        // The two messages tell of changes, so a bundle picked up before this frame existed has to
        // be asked for here.
        const AgentId controlled = s_gmBundleCalls->controlled();
        GmBundleSetLinked(state, controlled ? s_gmBundleCalls->linked(controlled) : 0);
        FrameSubscribe(frame, UI_MSG_EQUIP_BUNDLE);
        FrameSubscribe(frame, UI_MSG_EQUIP_BUNDLE_GONE);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (state) {
            MemFree(state);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        // The click leaves state and button alone. They change when UI_MSG_EQUIP_BUNDLE_GONE
        // arrives.
        if (notify->childCode == GM_BUNDLE_CHILD_BUTTON && notify->notifyId == GM_BUNDLE_NOTIFY_CLICK)
            s_gmBundleCalls->drop();
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (!measure.desired)
            return 1;
        // Stays zero without a child, which gives the frame no height. The width is at least the
        // one available: with 200 available and a button of 80 by 24 the answer is 200 by 24.
        Coord2f button = {0, 0};
        if (FrameId child = FrameGetChild(frame, GM_BUNDLE_CHILD_BUTTON))
            button = FrameMeasure(child, {measure.availWidth, measure.availHeight});
        *measure.desired = {std::max(measure.availWidth, button.x), button.y};
        return 1;
    }
    case UI_MSG_EQUIP_BUNDLE:
    case UI_MSG_EQUIP_BUNDLE_GONE: {
        const auto* words = static_cast<const uint32_t*>(param);
        // The first word is the agent, the second its bundle. Zero is refused before the
        // comparison because controlled() may itself return 0, and the two would then match.
        if (!state || !words || !words[0] || words[0] != s_gmBundleCalls->controlled())
            return 0;
        if (hdr->msgId == UI_MSG_EQUIP_BUNDLE)
            GmBundleSetLinked(state, words[1]);
        else
            GmBundleSetLinked(state, 0);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

void GmBundleTestSetCalls(const GmBundleCalls* calls) {
    s_gmBundleCalls = calls ? calls : &s_gmBundleProductCalls;
}

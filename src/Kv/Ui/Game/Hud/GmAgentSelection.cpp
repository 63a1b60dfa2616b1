// The target frame and its clear button.
#include "Kv/Ui/Game/Hud/GmAgentSelection.h"

#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Game/Hud/GmAgentStatus.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"

#include <algorithm>

namespace {

// Fixes the second argument so that the function fits the one-argument charColor slot of the calls
// table.
uint32_t IGmAgentSelectionCharColor(AgentId agent) {
    return AvGetCharColor(agent, false);
}

// The entries are matched to GmAgentSelectionCalls by position. Several neighbours share a
// signature, such as the target and manual target getters, so a swapped pair would compile without
// complaint.
const GmAgentSelectionCalls s_gmAgentSelectionProductCalls = {
    AvGetTarget,    AvGetManualTarget, AvSetTarget,      MissionCliGetMap,
    MissionCliGetMissionFlags,         AvValidate,       AvGetAgentType,
    AgentGetTeamToken,                 IGmAgentSelectionCharColor,
    AvGetAllegiance,
};
// Never null: the test setter puts the product table back when it is given null, so callers use it
// unchecked.
const GmAgentSelectionCalls* s_gmAgentSelectionCalls = &s_gmAgentSelectionProductCalls;
GmAgentSelectionTestHook s_gmAgentSelectionHook = nullptr;

// One list shared by all clear buttons, made at class init and released at class shutdown.
HFrameImageList s_gmAgentSelectionImages = nullptr;

constexpr uint32_t GM_AGENT_SELECTION_NOTIFY_CLEAR = 6;
// When the mission has this flag, only targets of the allegiance below are tinted.
constexpr uint32_t GM_AGENT_SELECTION_MISSION_ALLEGIANCE = 0x20000;
constexpr uint32_t GM_AGENT_SELECTION_ALLEGIANCE = 3;
constexpr uint32_t GM_AGENT_SELECTION_SKIN_STYLE = 128;
constexpr uint32_t GM_AGENT_SELECTION_CLEAR_STYLE = 256;

// Brings the three children in line with the current target. It runs at creation and on each
// target change, and it tolerates a missing child.
void IGmAgentSelectionUpdate(FrameId frame) {
    const auto* calls = s_gmAgentSelectionCalls;
    const AgentId target = calls->target();
    const FrameId status = FrameGetChild(frame, GM_AGENT_SELECTION_CHILD_STATUS);
    const FrameId skin = FrameGetChild(frame, GM_AGENT_SELECTION_CHILD_SKIN);
    const FrameId clear = FrameGetChild(frame, GM_AGENT_SELECTION_CHILD_CLEAR);
    // The agent id travels as the pointer's value. It is sent even when the children are about to
    // be hidden, so the widget does not keep the previous agent.
    if (status)
        FrameSendMessage(status, GM_AGENT_STATUS_MSG_SET_AGENT,
                         reinterpret_cast<const void*>(uintptr_t(target)), nullptr);
    // The agent displayed is the one from target(); the manual target only decides visibility.
    // With target 12 and no manual target, the status is told about 12 but stays hidden.
    const bool show = target && calls->manualTarget();
    if (show) {
        if (status) {
            // A new target flashes when the status already shows one.
            if (FrameIsShown(status))
                FrameFadeOpacity(status, GM_AGENT_SELECTION_FLASH_OPACITY, 1,
                                 GM_AGENT_SELECTION_FLASH_SECONDS, FRAME_FADE_FROM_SOURCE);
            else
                FrameFadeOpacity(status, 1, 1, 0, FRAME_FADE_FROM_SOURCE);
        }
        if (skin) {
            // A tint of 0 is sent too, which replaces the colour of the target before.
            const uint32_t tint = GmAgentSelectionTint(target);
            if (s_gmAgentSelectionHook)
                s_gmAgentSelectionHook(skin, UI_CTL_DLG_MSG_SET_COLOR, tint);
            FrameSendMessage(skin, UI_CTL_DLG_MSG_SET_COLOR, &tint, nullptr);
        }
    }
    for (FrameId child : {status, skin, clear})
        if (child)
            FrameShow(child, show);
}

} // namespace

// Returns 0 unless every test passes. The agent is validated before its type, team or colour is
// asked for, so the order of the conditions matters.
uint32_t GmAgentSelectionTint(AgentId target) {
    const auto* calls = s_gmAgentSelectionCalls;
    if (calls->mapKind() == MISSION_MAP_OUTPOST || !target || !calls->validate(target) ||
        calls->agentType(target) != GM_AGENT_STATUS_AGENT_CHARACTER)
        return 0;
    // Both of these tokens count as having no team, so such a target gets no tint.
    const uint32_t team = calls->teamToken(target);
    if (team == GM_AGENT_SELECTION_TEAM_NONE_A || team == GM_AGENT_SELECTION_TEAM_NONE_B)
        return 0;
    // Without the flag the allegiance is not asked for at all. With it, an allegiance of 1 ends
    // here while 3 goes on to the colour.
    if ((calls->missionFlags() & GM_AGENT_SELECTION_MISSION_ALLEGIANCE) &&
        calls->allegiance(target) != GM_AGENT_SELECTION_ALLEGIANCE)
        return 0;
    // The top byte is replaced by 0x80 and the colour below it kept, so 0xFF3366CC becomes
    // 0x803366CC. Even a black target yields 0x80000000, which stays distinct from the 0 that
    // means no tint.
    return (calls->charColor(target) & 0x00FFFFFF) | 0x80000000;
}

// Cases that break go on to FrameDefProc after their own work; cases that return answer the
// message completely.
int GmAgentSelectionFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        FrameSetMouseInputMask(frame, 0, ~0u);
        FrameCreate(frame, GM_AGENT_SELECTION_STATUS_STYLE, GM_AGENT_SELECTION_CHILD_STATUS,
                    GmAgentStatusFrameProc, nullptr, nullptr);
        // The layers order the overlapping children: the art at -1 lies behind the status and the
        // clear button at 1 in front of it.
        if (FrameId skin = FrameCreate(frame, GM_AGENT_SELECTION_SKIN_STYLE,
                                       GM_AGENT_SELECTION_CHILD_SKIN, UiCtlTipProc, nullptr,
                                       nullptr))
            FrameSetLayer(skin, -1);
        if (FrameId clear = FrameCreate(frame, GM_AGENT_SELECTION_CLEAR_STYLE,
                                        GM_AGENT_SELECTION_CHILD_CLEAR, GmAgentSelectionClearProc,
                                        nullptr, nullptr))
            FrameSetLayer(clear, 1);
        // Picks up a target chosen before this frame existed; later changes arrive through the
        // subscription.
        IGmAgentSelectionUpdate(frame);
        FrameSubscribe(frame, UI_MSG_TARGET_CHANGED);
        break;
    }
    case FRAME_MSG_GET_INSETS:
        ASSERT_MSG(result, "clientBorder");
        *static_cast<FrameInsets*>(result) = {0, 2, 0, 1};
        return 0;
    case FRAME_MSG_NOTIFY: {
        // Only the target is cleared here. The children are hidden when UI_MSG_TARGET_CHANGED
        // comes in and runs the update.
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->childCode == GM_AGENT_SELECTION_CHILD_CLEAR &&
            notify->notifyId == GM_AGENT_SELECTION_NOTIFY_CLEAR)
            s_gmAgentSelectionCalls->setTarget(0);
        return 0;
    }
    case FRAME_MSG_RESIZED: {
        const auto& size = *static_cast<const FrameResizedMsg*>(param);
        // The rectangle is relative to the frame's own corner. At 300 by 60 the two shrinks leave
        // 7 to 293 across and 9 to 51 down for the button and the status, while the art ignores
        // these margins and covers the whole frame.
        Rect2f margins = {0, 0, size.x1 - size.x0, size.y1 - size.y0};
        FrameMarginsShrink(7, FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT, &margins);
        FrameMarginsShrink(9, FRAME_MARGINS_TOP | FRAME_MARGINS_BOTTOM, &margins);
        if (FrameId clear = FrameGetChild(frame, GM_AGENT_SELECTION_CHILD_CLEAR))
            FrameMarginsPlace(clear, 0x8A, &margins, nullptr);
        if (FrameId status = FrameGetChild(frame, GM_AGENT_SELECTION_CHILD_STATUS))
            FrameMarginsPlace(status, 0x60, &margins, nullptr);
        if (FrameId skin = FrameGetChild(frame, GM_AGENT_SELECTION_CHILD_SKIN))
            FrameSetRect(skin, {0, 0}, {size.x1 - size.x0, size.y1 - size.y0});
        break;
    }
    case FRAME_MSG_MEASURE: {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        // Takes the full width and a fifth of it as height, capped by the space: a width of 300
        // asks for 60, or 40 when only 40 is available.
        if (measure.desired)
            *measure.desired = {measure.availWidth,
                                std::min(0.2f * measure.availWidth, measure.availHeight)};
        return 1;
    }
    case UI_MSG_TARGET_CHANGED:
        IGmAgentSelectionUpdate(frame);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int GmAgentSelectionClearProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    // Builds on the standard button, which supplies the pushed state read while painting.
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlBtnProc;
        break;
    case FRAME_MSG_CLASS_INIT:
        // The list belongs to the class, not to a single button, so a second init without a
        // shutdown would lose the first handle.
        ASSERT_MSG(!s_gmAgentSelectionImages, "!s_imageList");
        s_gmAgentSelectionImages = UiCtlImageListFromArt(0, 7, 18, {16, 16}, {64, 16},
                                                         GM_AGENT_SELECTION_CLEAR_ART, 3);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        ASSERT_MSG(s_gmAgentSelectionImages, "s_imageList");
        HandleCloseIfValid(s_gmAgentSelectionImages);
        // Reset so that the paint case skips drawing and a later class init passes its assertion.
        s_gmAgentSelectionImages = nullptr;
        break;
    case FRAME_MSG_PAINT_DONE: {
        const auto& done = *static_cast<const FramePaintDoneMsg*>(param);
        // Draws only when bit 0 of the painted layers is set and the images exist.
        if (!(done.layers & 1) || !s_gmAgentSelectionImages)
            break;
        uintptr_t pushed = 0;
        FrameSendMessage(hdr->frameId, CTL_BTN_MSG_GET_PUSHED, nullptr, &pushed);
        // Pushed takes precedence over hovered, so a button held under the pointer shows image 2
        // and not 1.
        const uint32_t image = pushed ? 2 : FrameIsHovered(hdr->frameId) ? 1 : 0;
        UiCtlContentAddImage(hdr->frameId, done.frame, s_gmAgentSelectionImages,
                             GM_AGENT_SELECTION_CLEAR_ART, image, 0, nullptr);
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {0, 0, 0, 0};
        return 0;
    // Asks for exactly the 16 by 16 size given for the images; with the zero insets above, no
    // border takes space from it.
    case FRAME_MSG_MEASURE: {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (measure.desired)
            *measure.desired = {16, 16};
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

void GmAgentSelectionTestSetCalls(const GmAgentSelectionCalls* calls,
                                  GmAgentSelectionTestHook hook) {
    // The table's address is kept, not a copy, so the caller's table must stay alive until another
    // call replaces it. The hook is overwritten on each call, and passing null removes it.
    s_gmAgentSelectionCalls = calls ? calls : &s_gmAgentSelectionProductCalls;
    s_gmAgentSelectionHook = hook;
}

/*
 * Turns the character's experience and skill points into a progress bar with a caption, and runs
 * the marker beside it. UiCtlInstance passes frame messages to the bar class, whose ClassMessage
 * takes the three subscribed messages and calls Refresh or changes the preference flag. That flag
 * is the marker's shared state: a skill-point change sets it, a click or spent points clear it,
 * and the resulting preference message shows or hides the marker. Moving the frame records which
 * way it lies, and the next layout places the marker from that. Size and fill are worked out by
 * two free functions without state.
 */
#include "Kv/Ui/Game/Hud/GmLevelProgress.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliAttrib.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Controls/UiCtlProgress.h"
#include "Kv/Ui/Game/GmChat.h"

#include <algorithm>

namespace {

constexpr uint32_t GM_LEVEL_BAR_STYLE = 0x10080;
constexpr uint32_t GM_LEVEL_BAR_MOUSE = 0x11;
constexpr uintptr_t GM_LEVEL_BAR_SKIN = 4;
constexpr uint32_t GM_LEVEL_MARKER_STYLE = 0x20120;
constexpr uint32_t GM_LEVEL_NOTIFY_MARKER = 6;
constexpr float GM_LEVEL_THICKNESS = 0.08f;
constexpr float GM_LEVEL_MIN_THICKNESS = 4.0f;

// Null in normal use, when the real functions are called. Code that reaches the character client,
// agent view or call key must test it first.
const GmLevelProgressCalls* s_gmLevelCalls;

int32_t IGmLevelStat(uint32_t stat) {
    return s_gmLevelCalls ? s_gmLevelCalls->getStat(stat) : CharCliGetStat(stat);
}

void IGmLevelRange(uint32_t experience, uint32_t* start, uint32_t* end) {
    if (s_gmLevelCalls)
        s_gmLevelCalls->skillRange(experience, start, end);
    else
        CharCliExperienceGetSkillRange(experience, start, end);
}

class GmLevelProgressBar final : public UiCtlInstance {
public:
    // Answers false without an instance or for a message it does not know, so that the normal
    // handling goes on. A handled message answers 0.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<GmLevelProgressBar*>(Ptr(hdr));
        switch (hdr.msgId) {
        case CHAR_UI_MSG_STAT: {
            const uint32_t stat = *static_cast<const uint32_t*>(param);
            if (stat == GM_LEVEL_STAT_EXPERIENCE)
                self->Refresh(false);
            else if (stat == GM_LEVEL_STAT_SKILL_POINTS) {
                // New skill points change the caption as well as the range, so both are refreshed
                // before the flag asks for the marker.
                self->Refresh(true);
                PrefSetFlag(GM_LEVEL_PREF_MARKER, 1);
            }
            break;
        }
        case UI_MSG_PREF_FLAG: {
            auto msg = static_cast<const PrefMsg*>(param);
            if (msg->pref == GM_LEVEL_PREF_MARKER)
                self->ShowMarker(msg->word != 0);
            break;
        }
        case UI_MSG_ATTRIB_POINTS:
            // The message's second word is tested: once it is 0, the marker has nothing left to
            // point at and its flag is cleared.
            if (!static_cast<const uint32_t*>(param)[1])
                PrefSetFlag(GM_LEVEL_PREF_MARKER, 0);
            break;
        default:
            return false;
        }
        *answer = 0;
        return true;
    }

    void OnCreate(const void*) override {
        const FrameId id = m_frameId;
        FrameSetMouseInputMask(id, 0, 0xFFFFFFFFu);
        const FrameId bar = FrameCreate(id, GM_LEVEL_BAR_STYLE, GM_LEVEL_CHILD_BAR,
                                        UiCtlProgressStatProc, nullptr, nullptr);
        if (bar) {
            FrameSetMouseInputMask(bar, GM_LEVEL_BAR_MOUSE, 0);
            FrameSendMessage(bar, UI_CTL_PROGRESS_STAT_MSG_SKIN,
                             reinterpret_cast<const void*>(GM_LEVEL_BAR_SKIN), nullptr);
        }
        // A flag that is already set causes no change message, so the marker has to be shown here
        // directly.
        if (PrefGetFlag(GM_LEVEL_PREF_MARKER))
            ShowMarker(true);
        // Needs the bar child, so it follows its creation; without a bar it does nothing.
        Refresh(true);
        FrameSubscribe(id, CHAR_UI_MSG_STAT);
        FrameSubscribe(id, UI_MSG_PREF_FLAG);
        FrameSubscribe(id, UI_MSG_ATTRIB_POINTS);
    }

    // Handles two children. The marker's notification is passed to the parent and then clears the
    // flag. A mouse-down on the bar, with 0 as its first data word, targets the own character and,
    // with the call key held, also sends a call about it.
    void OnNotify(const void* param) override {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->childCode == GM_LEVEL_CHILD_MARKER &&
            notify->notifyId == GM_LEVEL_NOTIFY_MARKER) {
            FrameNotifyParent(m_frameId, GM_LEVEL_NOTIFY_MARKER, nullptr, nullptr);
            // The marker goes through the preference change, as every other reader learns.
            PrefSetFlag(GM_LEVEL_PREF_MARKER, 0);
            return;
        }
        if (notify->childCode != GM_LEVEL_CHILD_BAR ||
            notify->notifyId != FRAME_NOTIFY_MOUSE_DOWN || !notify->data ||
            *static_cast<const uint32_t*>(notify->data) != 0)
            return;
        const AgentId agent =
            s_gmLevelCalls ? s_gmLevelCalls->controlled() : CharCliAgentGetControlled();
        const bool valid =
            agent && (s_gmLevelCalls ? s_gmLevelCalls->isValid(agent) : AgentIsValid(agent));
        // Without a valid controlled agent neither the target nor a call may be sent.
        if (!valid)
            return;
        if (s_gmLevelCalls)
            s_gmLevelCalls->setTarget(agent);
        else
            AvSetTarget(agent);
        if (s_gmLevelCalls ? s_gmLevelCalls->callKeyDown() : GmChatIsCallKeyDown()) {
            if (s_gmLevelCalls)
                s_gmLevelCalls->sendCall(GM_LEVEL_CALL_KIND, agent);
            else
                CharCliSendAgentCall(GM_LEVEL_CALL_KIND, agent);
        }
    }

    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        const GmLevelSize size = GmLevelProgressMeasure(measure->availWidth, measure->availHeight);
        *measure->desired = {size.width, size.height};
    }

    // Caches the shape and the half of the parent the bar's centre lies in, and asks for a new
    // layout only when one of them flips. In a parent 600 high, a bar at y 10 with height 20 has
    // its centre at 20, below 300, so m_below is true.
    void OnMoved(const void* param) override {
        auto moved = static_cast<const FrameMovedMsg*>(param);
        const bool tall = moved->height > moved->width;
        const bool below = moved->parentHeight / 2 > moved->y + moved->height / 2;
        const bool right = moved->parentWidth / 2 < moved->x + moved->width / 2;
        if (tall == m_tall && below == m_below && right == m_right)
            return;
        m_tall = tall;
        m_below = below;
        m_right = right;
        FrameInvalidateLayout(m_frameId, 1);
    }

    void OnResized(const void* param) override {
        const FrameId marker = FrameGetChild(m_frameId, GM_LEVEL_CHILD_MARKER);
        if (!marker)
            return;
        auto resized = static_cast<const FrameResizedMsg*>(param);
        const float w = resized->clientWidth, h = resized->clientHeight;
        Rect2f margins = {0, 0, 0, 0};
        Coord2f size = {0, 0};
        // Asks the marker for its natural size, which the placement below starts from.
        FrameMarginsMeasure(marker, FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP, &margins, &size,
                            nullptr);
        float x, width;
        if (m_tall) {
            x = w / 2 - size.x / 2;
            width = size.x;
        } else {
            // The marker is at least as long as a horizontal bar. If it is longer, it grows
            // towards the parent's middle: with w 100 and a marker of 140, x is -40 in the right
            // half and 0 in the left.
            width = std::max(w, size.x);
            x = m_right ? w - width : 0;
        }
        // One unit off the bar, on the side that faces the middle of the parent.
        const float y = m_below ? h + 1 : -1 - size.y;
        FrameSetRect(marker, {x, y}, {width, size.y});
    }

    bool m_tall = false;
    bool m_below = false;
    bool m_right = false;

private:
    // Reads the current values again instead of taking them from a message, so it can be called at
    // any time after creation. The caption is encoded only on request, since experience alone does
    // not change it.
    void Refresh(bool caption) {
        const FrameId bar = FrameGetChild(m_frameId, GM_LEVEL_CHILD_BAR);
        if (!bar)
            return;
        const uint32_t experience = uint32_t(IGmLevelStat(GM_LEVEL_STAT_EXPERIENCE));
        uint32_t start = 0, end = 0;
        IGmLevelRange(experience, &start, &end);
        const GmLevelFill fill = GmLevelProgressFill(experience, start, end);
        // The progress messages take the number itself in place of a pointer.
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX,
                         reinterpret_cast<const void*>(uintptr_t(fill.maximum)), nullptr);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CURR,
                         reinterpret_cast<const void*>(uintptr_t(fill.value)), nullptr);
        if (!caption)
            return;
        const TextParam params[] = {
            TextParamNumber(1, uint32_t(IGmLevelStat(GM_LEVEL_STAT_SKILL_POINTS))), TEXT_PARAM_END};
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CODED_TEXT,
                         TextEncodeIdParams(GM_LEVEL_TEXT_CAPTION, params), nullptr);
    }

    // Safe to repeat: it creates the marker only if there is none and destroys it only if there is
    // one.
    void ShowMarker(bool show) {
        const FrameId marker = FrameGetChild(m_frameId, GM_LEVEL_CHILD_MARKER);
        if (show && !marker) {
            const char16_t* coded = TextEncodeId(GM_LEVEL_TEXT_MARKER);
            FrameCreate(m_frameId, GM_LEVEL_MARKER_STYLE, GM_LEVEL_CHILD_MARKER, UiCtlBtnProc,
                        &coded, nullptr);
            // The new marker gets its rectangle in OnResized, so a layout pass has to follow.
            FrameInvalidateLayout(m_frameId, 1);
        } else if (!show && marker)
            FrameDestroy(marker);
    }
};

} // namespace

int GmLevelProgressFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<GmLevelProgressBar>(hdr, param, result);
}

GmLevelFill GmLevelProgressFill(uint32_t experience, uint32_t start, uint32_t end) {
    // This check also keeps the subtractions below from wrapping. Experience 1500 in the range
    // 1000 to 3000 gives 500 of 2000.
    if (experience < start || experience > end)
        return {1, 1};
    return {end - start, experience - start};
}

GmLevelSize GmLevelProgressMeasure(float width, float height) {
    // The minimum is applied last and wins over the space available. 500 by 100 gives a thickness
    // of 40, 500 by 10 gives 10, and 30 by 20 gives 4 because 2.4 is too thin.
    if (width >= height)
        return {width,
                std::max(std::min(height, GM_LEVEL_THICKNESS * width), GM_LEVEL_MIN_THICKNESS)};
    return {std::max(std::min(width, GM_LEVEL_THICKNESS * height), GM_LEVEL_MIN_THICKNESS), height};
}

// Keeps the pointer and makes no copy, so the table must outlive its use. It replaces the calls as
// a whole and therefore needs its members filled in; null returns to the real functions.
void GmLevelProgressTestSetCalls(const GmLevelProgressCalls* calls) {
    s_gmLevelCalls = calls;
}

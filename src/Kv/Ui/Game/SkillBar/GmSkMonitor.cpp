// The skill monitor and its agent monitors.
#include "Kv/Ui/Game/SkillBar/GmSkMonitor.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvSelect.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Ui/Game/GmChat.h"
#include "Kv/Ui/Game/GmHelpGuide.h"
#include "Kv/Ui/Game/GmStandIn.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"

#include <algorithm>
#include <new>

namespace {

// Shows skill uses as short-lived images on two levels of frames. The outer frame procedure
// listens for instant uses and warm-up starts, creates a child frame at an agent's first use and
// hands it that message directly; from then on the child hears messages through its own
// subscriptions. The child turns uses into images whose child code doubles as their timer code, so
// the timer can find the image to fade out and destroy. Selection changes only opacity and layer,
// so hidden agents keep collecting images. Targets, the call key and skill calls go through a
// replaceable table.
struct GmSkMonitor {
    FrameId frame;
    // The agent whose monitor is visible, 0 for none. It may name an agent that has no monitor
    // yet; one created later for it then starts visible.
    AgentId selected;
    int32_t layer;
};
static_assert(sizeof(GmSkMonitor) == 12);

// One agent's images. Instant and warm-up images count in separate code ranges because the layout
// tells them apart by code alone.
struct GmSkMonitorAgent {
    FrameId frame;
    AgentId agentId;
    // Code of the latest warm-up's image until an ending arrives, then the code for the next
    // warm-up.
    int32_t warmupCode;
    int32_t instantCode;
    int32_t layer;
};
static_assert(sizeof(GmSkMonitorAgent) == 20);

const GmSkMonitorCalls s_gmSkMonitorProductCalls = {AvGetManualTarget, AvGetTarget,
                                                    GmChatIsCallKeyDown, CharCliSendCallSkill};
// Read at each call, so a replaced table also takes effect for monitors that already exist.
const GmSkMonitorCalls* s_gmSkMonitorCalls = &s_gmSkMonitorProductCalls;

constexpr uint32_t GM_SK_MONITOR_IMAGE_STYLE = 0x100;
constexpr float GM_SK_MONITOR_FADE = 0.1f;
constexpr float GM_SK_MONITOR_FADE_OUT = 1.0f;
constexpr uint32_t GM_SK_MONITOR_NOTIFY_CLICK = 7;

// Number of agent ids that map to a child code: 0x2000000 - 0x1000000 = 0x1000000, so the highest
// id that fits is 0xFFFFFF.
constexpr AgentId GM_SK_MONITOR_AGENT_SPAN = AgentId(CHILD_MONITOR_TERM - CHILD_MONITOR_FIRST);

bool IGmSkMonitorIsInstant(int32_t code) {
    return code >= CHILD_FAST_BOOST_FIRST && code < CHILD_FAST_BOOST_TERM;
}
bool IGmSkMonitorIsWarmup(int32_t code) {
    return code >= CHILD_WARMUP_FIRST && code < CHILD_WARMUP_TERM;
}

// Agent ids come from the server: one past the span has no child code.
bool IGmSkMonitorAgentFits(AgentId agent, const char* what) {
    if (agent < GM_SK_MONITOR_AGENT_SPAN)
        return true;
    LogMsg(LOG_ERROR, "GmSkMonitor: %s agent %u past the monitors' codes", what, agent);
    return false;
}

// Gives 0 for agent 0, for an id past the span and for an agent without a monitor. The range check
// comes before the cast, so a large id can't become a negative code or one outside the monitors'
// range.
FrameId IGmSkMonitorFind(FrameId monitor, AgentId agent) {
    return agent && agent < GM_SK_MONITOR_AGENT_SPAN
               ? FrameGetChild(monitor, CHILD_MONITOR_FIRST + int32_t(agent))
               : 0;
}

// ----- Agent monitor

void IGmSkMonitorAddImage(GmSkMonitorAgent* agent, int32_t code, uint32_t skill, float seconds) {
    const FrameId image = FrameCreate(agent->frame, GM_SK_MONITOR_IMAGE_STYLE, code,
                                      GmCtlSkProgressProc, nullptr, nullptr);
    if (!image)
        return;
    FrameSendMessage(image, GM_SK_PROGRESS_MSG_SET_SKILL,
                     reinterpret_cast<const void*>(uintptr_t(skill)), nullptr);
    // With zero seconds there is no progress to run, so the image goes straight to its finished
    // state. Instant uses pass 0 because the message's seconds hold for warm-up starts only.
    if (seconds == 0)
        FrameSendMessage(image, GM_SK_PROGRESS_MSG_FINISHED, nullptr, nullptr);
    else
        FrameSendMessage(image, GM_SK_PROGRESS_MSG_START, &seconds, nullptr);
    FrameFadeOpacity(image, 0, 1, GM_SK_MONITOR_FADE, FRAME_FADE_FROM_SOURCE);
    // The timer sits on the agent's frame under the image's own code, which is how FRAME_MSG_TIMER
    // finds the image again. A 2-second warm-up is due 2 + 5 = 7 seconds after its start, an
    // instant use after 5; an early interruption doesn't move it.
    FrameSetTimer(agent->frame, uint32_t(code), seconds + GM_SK_MONITOR_LINGER_SECONDS);
    FrameSetLayer(image, agent->layer++);
}

// The term itself is not used as a code: after 0x1FFFFFE an instant counter returns to 0x1000000.
int32_t IGmSkMonitorNext(int32_t code, int32_t first, int32_t term) {
    return code + 1 >= term ? first : code + 1;
}

void IGmSkMonitorAgentOnUse(GmSkMonitorAgent* agent, uint32_t msgId, const GmSkUseMsg& msg) {
    // Each agent monitor subscribes to the same messages, so it has to drop those of other agents.
    if (msg.agent != agent->agentId || !msg.skill)
        return;
    switch (msgId) {
    case UI_MSG_SKILL_INSTANT:
        IGmSkMonitorAddImage(agent, agent->instantCode, msg.skill, 0);
        agent->instantCode =
            IGmSkMonitorNext(agent->instantCode, CHILD_FAST_BOOST_FIRST, CHILD_FAST_BOOST_TERM);
        break;
    case UI_MSG_SKILL_WARMUP_START:
        // A warm-up that never ended keeps its image until its own timer.
        if (FrameGetChild(agent->frame, agent->warmupCode))
            agent->warmupCode =
                IGmSkMonitorNext(agent->warmupCode, CHILD_WARMUP_FIRST, CHILD_WARMUP_TERM);
        IGmSkMonitorAddImage(agent, agent->warmupCode, msg.skill, msg.seconds);
        break;
    case UI_MSG_SKILL_WARMUP_DONE:
    case UI_MSG_SKILL_WARMUP_INTERRUPTED:
        // An ending that finds no image changes none. Otherwise the counter steps on, because the
        // ended image keeps its code until its timer has faded it out, and a repeated ending must
        // not reach it.
        if (const FrameId image = FrameGetChild(agent->frame, agent->warmupCode)) {
            FrameSendMessage(image,
                             msgId == UI_MSG_SKILL_WARMUP_DONE ? GM_SK_PROGRESS_MSG_COMPLETED
                                                               : GM_SK_PROGRESS_MSG_INTERRUPTED,
                             nullptr, nullptr);
            agent->warmupCode =
                IGmSkMonitorNext(agent->warmupCode, CHILD_WARMUP_FIRST, CHILD_WARMUP_TERM);
        }
        break;
    default:
        return;
    }
    // All four messages get here, even an ending that found no image. This asks for target(), not
    // the manual target that decides which monitor is visible.
    if (msg.agent == s_gmSkMonitorCalls->target())
        HelpGuideAddSkill(msg.skill);
}

// Warm-up images get the whole area; instant images are shifted by half the shorter side so that
// both kinds stay visible. In a 60 by 40 area side is 40 and the shift is (20, -20).
void IGmSkMonitorAgentLayout(FrameId frame, float width, float height) {
    const float side = std::min(width, height);
    for (FrameId child = FrameGetRelative(frame, FRAME_RELATION_FIRST, 0); child;
         child = FrameGetRelative(frame, FRAME_RELATION_NEXT, child)) {
        const int32_t code = FrameGetChildCode(child);
        if (IGmSkMonitorIsWarmup(code))
            FrameSetRect(child, {0, 0}, {width, height});
        else if (IGmSkMonitorIsInstant(code))
            FrameSetRect(child, {side / 2, -side / 2}, {width, height});
        else
            ASSERT_MSG(false, "skill monitor child outside the instant and warm-up codes");
    }
}

// ----- Skill monitor

// The monitor of a message's agent, created at its first use (then handed the message it
// was not yet subscribed to).
void IGmSkMonitorOnUse(GmSkMonitor* monitor, uint32_t msgId, const GmSkUseMsg& msg) {
    if (!msg.agent || !IGmSkMonitorAgentFits(msg.agent, "skill use of"))
        return;
    // An existing monitor gets this message through its own subscription; passing it on here as
    // well would show the use twice.
    if (IGmSkMonitorFind(monitor->frame, msg.agent))
        return;
    // The agent id travels as the creation parameter's pointer value, and the new frame's
    // FRAME_MSG_CREATE reads it back. It is nonzero here, as that handler asserts.
    const FrameId agent = FrameCreate(
        monitor->frame, FRAME_STYLE_FILL_PARENT, CHILD_MONITOR_FIRST + int32_t(msg.agent),
        GmSkMonitorAgentProc, reinterpret_cast<const void*>(uintptr_t(msg.agent)), nullptr);
    if (!agent)
        return;
    FrameSendMessage(agent, msgId, &msg, nullptr);
    // Monitors of other agents are created too, but transparent, so their recent uses are there
    // when IGmSkMonitorSelect fades them in.
    if (msg.agent == monitor->selected)
        FrameSetLayer(agent, monitor->layer++);
    else
        FrameSetOpacity(agent, 0);
}

void IGmSkMonitorSelect(GmSkMonitor* monitor, AgentId agent) {
    // Agent 0 passes this check and clears the selection: the old monitor fades out and none fades
    // in. An id past the span leaves the old selection as it is.
    if (!IGmSkMonitorAgentFits(agent, "selected"))
        return;
    if (const FrameId old = IGmSkMonitorFind(monitor->frame, monitor->selected))
        FrameFadeOpacity(old, 1, 0, GM_SK_MONITOR_FADE, FRAME_FADE_FROM_SOURCE);
    if (const FrameId shown = IGmSkMonitorFind(monitor->frame, agent)) {
        FrameFadeOpacity(shown, 0, 1, GM_SK_MONITOR_FADE, FRAME_FADE_FROM_SOURCE);
        FrameSetLayer(shown, monitor->layer++);
    }
    // Stored even if the agent has no monitor yet, since IGmSkMonitorOnUse compares against it
    // when it creates one.
    monitor->selected = agent;
}

} // namespace

int GmSkMonitorFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto* monitor = static_cast<GmSkMonitor*>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!monitor, "!monitor");
        // The target-changed message reports later changes only, so the starting selection has to
        // be asked for.
        AgentId selected = s_gmSkMonitorCalls->manualTarget();
        if (!IGmSkMonitorAgentFits(selected, "selected"))
            selected = 0;
        *hdr->param = new (MemAlloc(sizeof(GmSkMonitor), MEM_FLAG_ZERO, __FILE__))
            GmSkMonitor{hdr->frameId, selected, 0};
        FrameSetMouseInputMask(hdr->frameId, 0, ~0u);
        FrameSubscribe(hdr->frameId, UI_MSG_SKILL_MONITOR_AGENT_GONE);
        FrameSubscribe(hdr->frameId, UI_MSG_SKILL_MONITOR_TARGET_CHANGED);
        FrameSubscribe(hdr->frameId, UI_MSG_SKILL_INSTANT);
        FrameSubscribe(hdr->frameId, UI_MSG_SKILL_WARMUP_START);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (monitor) {
            // The cleared slot makes later messages see a null monitor, which the handlers below
            // check for.
            MemFree(monitor);
            *hdr->param = nullptr;
        }
        break;
    case UI_MSG_SKILL_MONITOR_AGENT_GONE: {
        const auto* agent = static_cast<const AgentId*>(param);
        // The selection is left alone, so a new monitor for the same id would start visible again.
        if (monitor && agent)
            if (const FrameId child = IGmSkMonitorFind(hdr->frameId, *agent))
                FrameDestroy(child);
        return 0;
    }
    case UI_MSG_SKILL_MONITOR_TARGET_CHANGED: {
        const auto* msg = static_cast<const AvTargetChangedMsg*>(param);
        if (monitor && msg)
            IGmSkMonitorSelect(monitor, msg->manualTarget);
        return 0;
    }
    case UI_MSG_SKILL_INSTANT:
    case UI_MSG_SKILL_WARMUP_START:
        if (monitor && param)
            IGmSkMonitorOnUse(monitor, hdr->msgId, *static_cast<const GmSkUseMsg*>(param));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int GmSkMonitorAgentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto* agent = static_cast<GmSkMonitorAgent*>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!agent, "!agentMonitor");
        // For a creation message param points to the creation parameter, so one dereference yields
        // the pointer value that holds the id.
        const auto agentId =
            AgentId(uintptr_t(param ? *static_cast<const void* const*>(param) : nullptr));
        ASSERT_MSG(agentId, "m_agentId");
        *hdr->param = new (MemAlloc(sizeof(GmSkMonitorAgent), MEM_FLAG_ZERO, __FILE__))
            GmSkMonitorAgent{hdr->frameId, agentId, CHILD_WARMUP_FIRST, CHILD_FAST_BOOST_FIRST, 0};
        FrameSetMouseInputMask(hdr->frameId, 0, ~0u);
        // Relies on the four skill-use messages having consecutive ids, 0x10000024 to 0x10000027;
        // a renumbering would subscribe to the wrong ones.
        for (uint32_t msg = UI_MSG_SKILL_WARMUP_DONE; msg <= UI_MSG_SKILL_WARMUP_START; ++msg)
            FrameSubscribe(hdr->frameId, msg);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (agent) {
            MemFree(agent);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_RESIZED: {
        const auto& resized = *static_cast<const FrameResizedMsg*>(param);
        IGmSkMonitorAgentLayout(hdr->frameId, resized.clientWidth, resized.clientHeight);
        break;
    }
    case FRAME_MSG_TIMER: {
        const auto code = int32_t(static_cast<const FrameTimerMsg*>(param)->code);
        ASSERT_MSG(IGmSkMonitorIsInstant(code) || IGmSkMonitorIsWarmup(code),
                   "CHILD_FAST_BOOST_FIRST <= code < CHILD_FAST_BOOST_TERM || "
                   "CHILD_WARMUP_FIRST <= code < CHILD_WARMUP_TERM");
        // The timer code is the image's child code, set in IGmSkMonitorAddImage. The fade destroys
        // the image at its end, after one second.
        const FrameId image = FrameGetChild(hdr->frameId, code);
        ASSERT_MSG(image, "childFrameId");
        if (image)
            FrameFadeOpacity(image, 1, 0, GM_SK_MONITOR_FADE_OUT,
                             FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY);
        return 1;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (!agent || notify->notifyId != GM_SK_MONITOR_NOTIFY_CLICK ||
            !(IGmSkMonitorIsInstant(notify->childCode) || IGmSkMonitorIsWarmup(notify->childCode)))
            return 1;
        // Only a click whose first data word is 0, made with the call key held, calls the skill;
        // other notifications are consumed without effect.
        const auto* words = static_cast<const uint32_t*>(notify->data);
        if (!words || words[0] != 0 || !s_gmSkMonitorCalls->isCallKeyDown())
            return 1;
        uint32_t skill = 0;
        // The image is asked for its skill, as the agent's state keeps counters but no skill ids.
        FrameSendMessage(notify->frameId, GM_SK_PROGRESS_MSG_GET_SKILL, nullptr, &skill);
        s_gmSkMonitorCalls->sendCallSkill(agent->agentId, skill);
        return 1;
    }
    case UI_MSG_SKILL_WARMUP_DONE:
    case UI_MSG_SKILL_INSTANT:
    case UI_MSG_SKILL_WARMUP_INTERRUPTED:
    case UI_MSG_SKILL_WARMUP_START:
        if (agent && param)
            IGmSkMonitorAgentOnUse(agent, hdr->msgId, *static_cast<const GmSkUseMsg*>(param));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Keeps the pointer, not a copy: the table must outlive its use and have every entry filled,
// because the entries are called without a null check.
void GmSkMonitorTestSetCalls(const GmSkMonitorCalls* calls) {
    s_gmSkMonitorCalls = calls ? calls : &s_gmSkMonitorProductCalls;
}

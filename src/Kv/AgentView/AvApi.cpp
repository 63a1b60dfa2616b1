#include "Kv/AgentView/AvApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvTrail.h"
#include "Kv/AgentView/AvTrigger.h"
#include "Kv/AgentView/AvUtil.h"

#include <cstring>

using IAgentView::CAgent;

namespace {

constexpr uint32_t AV_SHADOW_DETAIL_SUSPENDED = 1;

struct AvApiState {
    bool fallbacksRegistered = false;
    uint32_t savedShadowDetail = 0;
    // The selection's targets.
    AgentId manualTarget = 0, autoTarget = 0, highlight = 0;
    AgentId savedManual = 0, savedHighlight = 0;
    // Character-view calls and the end-of-update callbacks.
    TArray<AvTestCall> calls{16};
    TArray<AvUpdateProc> afterUpdate{4};
};

AvApiState& IAvApi() {
    static AvApiState state;
    return state;
}

CAgent* IAvMustFind(AgentId agent) {
    CAgent* view = ManagerFindAgent(agent);
    ASSERT_MSG(view, "agentPtr");
    return view;
}

void IAvRunAfterUpdate() {
    AvApiState& a = IAvApi();
    if (!a.afterUpdate.Count())
        return;
    TArray<AvUpdateProc> procs(4);
    procs.Add(a.afterUpdate.Ptr(), a.afterUpdate.Count());
    a.afterUpdate.Shrink(0);
    for (AvUpdateProc proc : procs)
        proc();
}

AgentId IAvTargetStep(uint32_t step, uint32_t mask) {
    const AgentId agent = AvManagerCycleTarget(step, mask);
    IAvApi().manualTarget = agent;
    return agent;
}

void IAvRecord(uint32_t op, AgentId agent, uint32_t a, uint32_t b) {
    IAvApi().calls.Add({op, agent, a, b});
}

} // namespace

void AvUpdate(float seconds) {
    if (seconds == 0)
        return;
    AgentUpdate(MathFloatToUnsigned(seconds * 1000.0f));
    // The pending character ghosts and the agent-driven music come here once they exist.
    AvTriggerUpdate(seconds);
    AvManagerUpdate(seconds);
    // Then the selection and the shadow transitions.
    IAvRunAfterUpdate();
}

void AvRender(float time, TArray<HGrModel>* list, uint32_t* first, uint32_t* count) {
    // Pending composites, the texture shadows around the focus agent and the footprints
    // around the camera go first once they exist.
    AvGhostRenderAll(time, list);
    *first = list->Count();
    AvManagerRender(time, list);
    *count = list->Count() - *first;
    // Then projectiles and streaks.
}

AgentId AvPick(uint32_t mask, float x, float y) {
    return AvManagerPick(mask, x, y);
}

void AvSetCamera(const Coord3f& eye, const Coord3f& lookAt) {
    AvMapSetCamera(eye, lookAt);
}

void AvInitialize() {
    AvApiState& a = IAvApi();
    if (!a.fallbacksRegistered) {
        SeqRegisterFallbacks(); // the model system takes the table once
        a.fallbacksRegistered = true;
    }
    Rect2f rect;
    MapGetRect(&rect);
    AvManagerInitialize(rect);
    AvMapInitialize();
    AvTrailInitialize(rect);
    a.manualTarget = a.autoTarget = a.highlight = 0;
    a.savedManual = a.savedHighlight = 0;
    AvTriggerReset();
}

void AvShutdown() {
    AgentClearAll(true);
    AvGhostShutdown();
    AvTriggerShutdown();
    AvTrailShutdown();
    AvMapShutdown();
    // Views go before the record pools: a character view frees its records as it dies.
    AvManagerShutdown();
    AvRecordPoolsShutdown();
}

void AvSuspend() {
    AvApiState& a = IAvApi();
    AvManagerSetMode(AV_MODE_SUSPENDED, true);
    AvHideAgents();
    a.savedShadowDetail = AvGetPref(AV_PREF_SHADOW_DETAIL);
    AvSetPref(AV_PREF_SHADOW_DETAIL, AV_SHADOW_DETAIL_SUSPENDED);
}

void AvResume() {
    AvApiState& a = IAvApi();
    AvManagerSetMode(AV_MODE_SUSPENDED, false);
    AvShowAgents();
    // Every character view returns to its stance and shows its weapons again here.
    AvSetPref(AV_PREF_SHADOW_DETAIL, a.savedShadowDetail);
}

bool AvIsSuspended() {
    return (AvManagerGetMode() & AV_MODE_SUSPENDED) != 0;
}

void AvHideAgents() {
    AvApiState& a = IAvApi();
    AvManagerHide();
    if (AvManagerGetHideCount() == -1) {
        a.savedManual = a.manualTarget;
        a.savedHighlight = a.highlight;
        a.manualTarget = a.highlight = 0;
    }
}

void AvShowAgents() {
    AvApiState& a = IAvApi();
    AvManagerShow();
    if (AvManagerGetHideCount() == 0) {
        a.manualTarget = a.savedManual;
        a.highlight = a.savedHighlight;
        a.savedManual = a.savedHighlight = 0;
    }
}

bool AvValidate(AgentId agent) {
    return ManagerFindAgent(agent) && AgentIsValid(agent);
}

void AvLogSaved() {
    LogMsg(LOG_ERROR, "AgentView log saved to disk");
}

void AvRemoveChar(AgentId agent) {
    if (CAgent* view = ManagerFindAgentTyped(agent, AV_TYPE_CHAR))
        AvManagerRemove(view);
    const uint32_t payload = agent;
    FrameBroadcast(AV_UI_MSG_CHAR_REMOVED, &payload, nullptr);
}

void AvGetPosition(AgentId agent, Coord3f* position) {
    *position = IAvMustFind(agent)->m_position;
}

float AvGetHeight(AgentId agent) {
    return IAvMustFind(agent)->Height();
}

void AvGetFacing(AgentId agent, Coord2f* facing) {
    *facing = IAvMustFind(agent)->m_facingDir;
}

void AvGetVelocity(AgentId agent, Coord3f* velocity) {
    IAvMustFind(agent)->GetVelocity(velocity);
}

AgentId AvGetFocusAgent() {
    const AgentId agent = AvManagerGetFocusAgent();
    return ManagerFindAgent(agent) ? agent : 0;
}

uint32_t AvGetFocusMarker() {
    return AvManagerGetFocusMarker();
}

bool AvMatchFilter(AgentId agent, uint32_t mask) {
    CAgent* view = ManagerFindAgent(agent);
    float bias;
    return view && view->MatchFilter(mask, &bias);
}

void AvEnumAgents(uint32_t mask, TArray<AgentId>* ids) {
    AvManagerEnumAgents(mask, ids);
}

void AvEnumAgentsInRect(const Rect2f& rect, uint32_t mask, TArray<AgentId>* ids) {
    AvManagerEnumAgentsInRect(mask, rect, ids);
}

AgentId AvGetTarget() {
    const AvApiState& a = IAvApi();
    return a.manualTarget ? a.manualTarget : a.autoTarget;
}

AgentId AvGetManualTarget() {
    return IAvApi().manualTarget;
}

AgentId AvGetAutoTarget() {
    return IAvApi().autoTarget;
}

AgentId AvGetHighlight() {
    return IAvApi().highlight;
}

void AvSetTarget(AgentId agent) {
    IAvApi().manualTarget = agent;
}

void AvSetAutoTarget(AgentId agent) {
    IAvApi().autoTarget = agent;
}

AgentId AvTargetNearest(uint32_t mask) {
    return IAvTargetStep(AV_CYCLE_NEAREST, mask);
}

AgentId AvTargetNext(uint32_t mask) {
    return IAvTargetStep(AV_CYCLE_NEXT, mask);
}

AgentId AvTargetPrevious(uint32_t mask) {
    return IAvTargetStep(AV_CYCLE_PREVIOUS, mask);
}

AgentId AvTargetRight(uint32_t mask) {
    return IAvTargetStep(AV_CYCLE_RIGHT, mask);
}

AgentId AvTargetLeft(uint32_t mask) {
    return IAvTargetStep(AV_CYCLE_LEFT, mask);
}

void AvTargetClear() {
    AvManagerCycleReset();
    IAvApi().manualTarget = IAvApi().autoTarget = 0;
}

void AvSetFocusAgent(AgentId agent, bool ownPlayerAgent) {
    AvManagerSetFocusAgent(agent, ownPlayerAgent);
    const uint32_t payload = agent;
    FrameBroadcast(AV_UI_MSG_FOCUS_AGENT, &payload, nullptr);
}

void AvSetFocusMarker(uint32_t marker, const uint32_t words[4]) {
    // The focus character view hears that it lost the focus here once it exists.
    float x, y;
    std::memcpy(&x, &words[0], sizeof(x));
    std::memcpy(&y, &words[1], sizeof(y));
    AvManagerSetFocusMarker(marker, x, y);
    AvFocusMarkerMsg msg = {marker, {words[0], words[1], words[2], words[3]}};
    FrameBroadcast(AV_UI_MSG_FOCUS_MARKER, &msg, nullptr);
}

void AvSetBaseOpacity(AgentId agent, uint32_t opacity) {
    IAvMustFind(agent)->SetBaseOpacity(uint8_t(opacity));
}

void AvCreateChar(AgentId agent) {
    IAvRecord(AV_TEST_CREATE_CHAR, agent, 0, 0);
}

void AvCreatePlayerChar(AgentId agent, uint32_t playerId) {
    IAvRecord(AV_TEST_CREATE_PLAYER_CHAR, agent, playerId, 0);
}

void AvCharEffect8(AgentId agent, uint32_t allegiance) {
    IAvRecord(AV_TEST_CHAR_EFFECT8, agent, allegiance, 0);
}

void AvResetCharData(AgentId agent) {
    IAvRecord(AV_TEST_RESET_CHAR_DATA, agent, 0, 0);
}

void AvCharShowGain(AgentId agent, uint32_t delta) {
    IAvRecord(AV_TEST_SHOW_GAIN, agent, delta, 0);
}

void AvCharShowGainKind(AgentId agent, uint32_t kind, uint32_t delta) {
    IAvRecord(AV_TEST_SHOW_GAIN_KIND, agent, kind, delta);
}

void AvRunAfterUpdate(AvUpdateProc proc) {
    IAvApi().afterUpdate.Add(proc);
}

void AvTestReset() {
    AvApiState& a = IAvApi();
    a.calls.Clear();
    a.afterUpdate.Clear();
    a.manualTarget = a.autoTarget = a.highlight = 0;
    a.savedManual = a.savedHighlight = 0;
    AvManagerSetMode(AV_MODE_SUSPENDED, false);
}

uint32_t AvTestCallCount() {
    return IAvApi().calls.Count();
}

AvTestCall AvTestCallGet(uint32_t index) {
    return IAvApi().calls[index];
}

void AvTestRunUpdateEnd() {
    IAvRunAfterUpdate();
}

uint32_t AvTestPendingUpdateProcs() {
    return IAvApi().afterUpdate.Count();
}

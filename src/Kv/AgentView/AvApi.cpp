#include "Kv/AgentView/AvApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvTrail.h"
#include "Kv/AgentView/AvTrigger.h"
#include "Kv/AgentView/AvUtil.h"

#include <cstring>
#include <iterator>

using IAgentView::CAgent;
using IAgentView::CChar;

namespace {

constexpr uint32_t AV_SHADOW_DETAIL_SUSPENDED = 1;

struct AvApiState {
    bool fallbacksRegistered = false;
    uint32_t savedShadowDetail = 0;
    // The selection's targets.
    AgentId manualTarget = 0, autoTarget = 0, highlight = 0;
    AgentId savedManual = 0, savedHighlight = 0;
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

AgentId IAvTargetStep(uint32_t step, uint32_t mask) {
    const AgentId agent = AvManagerCycleTarget(step, mask);
    IAvApi().manualTarget = agent;
    return agent;
}

CChar* IAvMustFindChar(AgentId agent) {
    CChar* view = AvCharFind(agent);
    ASSERT_MSG(view, "charAgent");
    return view;
}

void IAvCreateChar(AgentId agent, uint32_t classWord, uint32_t allegiance, uint32_t playerId) {
    AvManagerAdd(new CChar({agent, AV_TYPE_CHAR, classWord, allegiance, playerId}));
    // The selection hears of the new agent here once it exists.
    const uint32_t payload = agent;
    FrameBroadcast(AV_UI_MSG_CHAR_CREATED, &payload, nullptr);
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
    AvCharInitialize();
    a.manualTarget = a.autoTarget = a.highlight = 0;
    a.savedManual = a.savedHighlight = 0;
    AvTriggerReset();
}

void AvShutdown() {
    AgentClearAll(true);
    AvGhostShutdown();
    AvTriggerShutdown();
    AvCharShutdown();
    AvTrailShutdown();
    AvMapShutdown();
    // Views go before the record pools: a character view frees its records as it dies.
    AvManagerShutdown();
    // And before the animation data: a character view releases its data as it dies.
    CharAnimShutdown();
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

void AvCreateChar(AgentId agent, uint32_t classWord, uint32_t allegiance) {
    IAvCreateChar(agent, classWord, allegiance, 0);
}

void AvCreatePlayerChar(AgentId agent, uint32_t classWord, uint32_t allegiance, uint32_t playerId) {
    IAvCreateChar(agent, classWord, allegiance, playerId);
}

void AvResetCharData(AgentId agent) {
    // Only a record that exists: a record made later starts from the defaults anyway, and
    // the id comes from the server (the table grows to the largest id it is given).
    if (AvCharDataFind(agent))
        AvCharResetData(agent);
}

uint32_t AvGetAllegiance(AgentId agent) {
    return AvCharGetAllegiance(agent);
}

uint32_t AvGetCharColor(AgentId agent, bool light) {
    return IAvMustFindChar(agent)->GetDisplayColor(light);
}

void AvGetStatus(AgentId agent, AvStatus* status) {
    AvCharGetStatBar(agent, AV_CHAR_STAT_HEALTH, status);
}

void AvGetEnergyStatus(AgentId agent, AvStatus* status) {
    AvCharGetStatBar(agent, AV_CHAR_STAT_ENERGY, status);
}

uint32_t AvGetPlayerId(AgentId agent) {
    return AvCharGetPlayerId(agent);
}

bool AvIsPlayer(AgentId agent) {
    return AvCharGetPlayerId(agent) != 0;
}

bool AvIsCharacter(AgentId agent) {
    return AvCharHasData(agent);
}

void AvGetProfessions(AgentId agent, uint32_t* primary, uint32_t* secondary) {
    AvCharGetProfessions(agent, primary, secondary);
}

uint32_t AvGetCharFlags(AgentId agent) {
    return AvCharGetStatus(agent);
}

uint32_t AvGetCharStatusValue(AgentId agent) {
    return IAvMustFindChar(agent)->m_statusValue;
}

uint32_t AvGetCharTeamColor(AgentId agent) {
    IAvMustFindChar(agent);
    return AvCharGetTeamColor(agent);
}

uint32_t AvGetCharLevel(AgentId agent) {
    return AvCharGetLevel(agent);
}

bool AvIsHenchman(AgentId agent) {
    const CChar* view = AvCharFind(agent);
    return view && (view->ClassRecord().flags & AV_CLASS_HENCHMAN);
}

CChar* AvCharGetView(AgentId agent) {
    return AvCharFind(agent);
}

void AvCharSetStatus(AgentId agent, uint32_t flags) {
    ASSERT_MSG(agent, "agent");
    AvCharDataSetStatus(agent, flags, true);
}

void AvCharChangeStatus(AgentId agent, uint32_t flags) {
    ASSERT_MSG(agent, "agent");
    AvCharDataChangeStatus(agent, flags, true);
}

void AvCharSetStatMax(AgentId agent, uint32_t stat, uint32_t maximum) {
    ASSERT_MSG(agent, "agent");
    AvCharSetStatMaximum(agent, stat, maximum);
}

void AvCharSetStatRate(AgentId agent, uint32_t stat, float rate) {
    ASSERT_MSG(agent, "agent");
    AvCharSetStatValueRate(agent, stat, rate);
}

void AvCharForceGuild(AgentId agent, uint32_t guild) {
    // The team colours and the cape are refreshed here once the composites exist.
    if (AvCharFind(agent))
        AvCharDataGet(agent)->guild = uint16_t(guild);
}

void AvTestReset() {
    AvApiState& a = IAvApi();
    a.manualTarget = a.autoTarget = a.highlight = 0;
    a.savedManual = a.savedHighlight = 0;
    AvManagerSetMode(AV_MODE_SUSPENDED, false);
}

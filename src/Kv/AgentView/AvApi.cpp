/*
 * Gives the rest of the program one set of free functions over the agent views and forwards each
 * call to the manager, the selection or the character, gadget and item modules. AvInitialize comes
 * first and needs the map's rectangle; AvUpdate and AvRender then run repeatedly, and AvShutdown
 * takes the modules down in a fixed order. Callers name agents by id, and each call looks the view
 * up again. Some lookups assert that the view exists, while others quietly do nothing. The little
 * state kept here covers suspension, the selection options, a render callback and a one-time
 * registration.
 */
#include "Kv/AgentView/AvApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/ProfStage.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvCharAppearance.h"
#include "Kv/AgentView/AvGadget.h"
#include "Kv/AgentView/AvFlag.h"
#include "Kv/AgentView/AvFootprint.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvItem.h"
#include "Kv/AgentView/AvMannequin.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/AgentView/AvMusic.h"
#include "Kv/AgentView/AvProj.h"
#include "Kv/AgentView/AvSelect.h"
#include "Kv/AgentView/AvShadow.h"
#include "Kv/AgentView/AvSnd.h"
#include "Kv/AgentView/AvSound.h"
#include "Kv/AgentView/AvStreak.h"
#include "Kv/AgentView/AvTrail.h"
#include "Kv/AgentView/AvTrigger.h"
#include "Kv/AgentView/AvUtil.h"
#include "Kv/Gadget/Cli/GdCliApi.h"

#include <cstring>
#include <iterator>

using IAgentView::CAgent;
using IAgentView::CChar;

namespace {

constexpr uint32_t AV_SHADOW_DETAIL_SUSPENDED = 1;

// Lives from first use to the end of the program, so it outlasts AvShutdown; AvInitialize resets
// only the selection options.
struct AvApiState {
    bool fallbacksRegistered = false;
    uint32_t savedShadowDetail = 0;
    // The selection options as last set (only a change between zero and non-zero counts).
    bool selectOption1 = false, selectOption2 = false;
    AvCompositeUpdateProc compositeUpdate = nullptr;
};

AvApiState& IAvApi() {
    static AvApiState state;
    return state;
}

// For calls where a missing view is a mistake of the caller. Calls that may race with a view's
// removal use ManagerFindAgent or AvCharFind and test the result.
CAgent* IAvMustFind(AgentId agent) {
    CAgent* view = ManagerFindAgent(agent);
    ASSERT_MSG(view, "agentPtr");
    return view;
}

// Whatever the cycle returns becomes the manual target, 0 included, so the target and the returned
// id always agree.
AgentId IAvTargetStep(uint32_t step, uint32_t mask) {
    const AgentId agent = AvManagerCycleTarget(step, mask);
    AvSelectSetManualTarget(agent);
    return agent;
}

// Targets name agents the server sends: one without a view cannot be marked.
bool IAvTargetable(const char* op, AgentId agent) {
    // Id 0 passes because it means "no target" and is how a target is cleared.
    if (!agent || ManagerFindAgent(agent))
        return true;
    LogMsg(LOG_ERROR, "%s (agent %u): no view", op, agent);
    return false;
}

double IAvClock() {
    return AvTriggerGetClock();
}

// What the sounds, the music and the selection ask of a character view.
uint32_t IAvCharLevel(AgentId agent) {
    // Agents without a character view answer 0, as in the three functions that follow, so their
    // users need no check of their own.
    const CChar* view = AvCharFind(agent);
    return view ? view->m_dataVisible.level : 0;
}
uint32_t IAvCharViewFlags(AgentId agent) {
    const CChar* view = AvCharFind(agent);
    return view ? view->m_charFlags : 0;
}
uint32_t IAvCharAllegiance(AgentId agent) {
    const CChar* view = AvCharFind(agent);
    return view ? view->m_allegiance : 0;
}
uint32_t IAvCharClassFlags(AgentId agent) {
    const CChar* view = AvCharFind(agent);
    return view ? view->ClassRecord().flags : 0;
}
// Static storage matters: AvInitialize hands out the address, and it stays in use until AvShutdown
// withdraws it.
const AvCharCalls s_charCalls = {IAvCharLevel, IAvCharViewFlags, IAvCharAllegiance,
                                 IAvCharClassFlags};

CChar* IAvMustFindChar(AgentId agent) {
    CChar* view = AvCharFind(agent);
    ASSERT_MSG(view, "charAgent");
    return view;
}

void IAvCreateChar(AgentId agent, uint32_t classWord, uint32_t allegiance, uint32_t playerId) {
    // The view enters the manager before the selection and the UI hear of it, so a listener that
    // looks the id up at once finds it.
    AvManagerAdd(new CChar({agent, AV_TYPE_CHAR, classWord, allegiance, playerId}));
    AvSelectOnViewCreated(agent);
    const uint32_t payload = agent;
    FrameBroadcast(AV_UI_MSG_CHAR_CREATED, &payload, nullptr);
}

} // namespace

void AvUpdate(float seconds) {
    // A zero step leaves everything as it is, including the profiling stage.
    if (seconds == 0)
        return;
    // The stage that was active is kept and entered again at the end, so time spent after this
    // call is charged to the caller.
    const uint32_t stage = ProfStageEnter(PROF_STAGE_AGENTS);
    // The agents move first, in milliseconds (0.016 seconds is 16), so that the views updated
    // below read this step's positions and not the previous ones.
    AgentUpdate(MathFloatToUnsigned(seconds * 1000.0f));
    ProfStageEnter(PROF_STAGE_AGENT_VIEWS);
    AvCharUpdatePendingGhosts();
    AvMusicUpdate(seconds);
    AvTriggerUpdate(seconds);
    // The selection follows the manager because the manager's update may move, turn or fade the
    // views it works on.
    AvManagerUpdate(seconds);
    AvSelectUpdate(seconds);
    AvShadowCompleteTransitions();
    ProfStageEnter(stage);
}

void AvRender(float time, TArray<HGrModel>* list, uint32_t* first, uint32_t* count) {
    // Runs before anything is queued, so that its work is done by the time the views add their
    // models.
    if (IAvApi().compositeUpdate)
        IAvApi().compositeUpdate();
    const CAgent* focus = ManagerFindAgent(AvManagerGetFocusAgent());
    // Shadows are assigned around the focus agent's view, or around the map origin when there is
    // no such view.
    AvShadowAssign(focus ? Coord2f{focus->m_position.x, focus->m_position.y} : Coord2f{0, 0});
    // What is queued here lies before the reported range, which covers only the manager's views.
    // With 3 footprint and 5 ghost models, first is 8; if the views add 20, count is 20 and
    // projectiles begin at 28.
    AvFootprintCollect(list);
    AvGhostRenderAll(time, list);
    *first = list->Count();
    AvManagerRender(time, list);
    *count = list->Count() - *first;
    AvProjRenderAll(time, list);
    AvStreakRenderAll(time, list);
}

AgentId AvPick(uint32_t mask, float x, float y) {
    return AvManagerPick(mask, x, y);
}

void AvSetCamera(const Coord3f& eye, const Coord3f& lookAt) {
    AvMapSetCamera(eye, lookAt);
}

void AvInitialize() {
    AvApiState& a = IAvApi();
    // The flag is never cleared, so initializing again after a shutdown does not register the
    // table a second time.
    if (!a.fallbacksRegistered) {
        SeqRegisterFallbacks(); // the model system takes the table once
        a.fallbacksRegistered = true;
    }
    // The rectangle sizes the structures of the manager and the trails, so the map has to be
    // loaded by now.
    Rect2f rect;
    MapGetRect(&rect);
    AvManagerInitialize(rect);
    AvMapInitialize();
    AvFootprintInitialize();
    AvTrailInitialize(rect);
    AvShadowInitialize();
    AvCharInitialize();
    AvCharSetCalls(&s_charCalls);
    AvSelectInitialize();
    AvSoundInitialize();
    AvSoundSetClock(IAvClock);
    AvMusicInitialize();
    // Starting from false makes the first non-zero setting after initialization count as a change
    // and reach the selection.
    a.selectOption1 = a.selectOption2 = false;
    AvTriggerReset();
}

void AvShutdown() {
    // The agents go first, while the views and all modules still exist to react to their removal.
    AgentClearAll(true);
    AvGhostShutdown();
    AvStreakShutdown();
    AvProjShutdown();
    AvMusicShutdown();
    AvSoundShutdown();
    AvTriggerShutdown();
    AvFlagsShutdown();
    AvItemViewShutdown(); // so that no character drops what it carries as it goes
    AvCharShutdown();
    AvCharSetCalls(nullptr);
    AvMannequinShutdown();
    AvTrailShutdown();
    AvMapShutdown();
    // Views go before the record pools: a character view frees its records as it dies.
    AvManagerShutdown();
    // The modules a view tells as it dies go after the views: the selection forgets its
    // targets, a character closes its shadow; a view also releases its animation data.
    AvSelectShutdown();
    CharAnimShutdown();
    AvShadowShutdown();
    AvFootprintShutdown();
    AvRecordPoolsShutdown();
}

// Must alternate with AvResume: a second call in a row would save the lowered shadow detail as the
// one to restore and lower the hide counter again.
void AvSuspend() {
    AvApiState& a = IAvApi();
    // Besides answering AvIsSuspended, this bit makes UpdateFade use full opacity in place of a
    // view's base opacity.
    AvManagerSetMode(AV_MODE_SUSPENDED, true);
    AvHideAgents();
    a.savedShadowDetail = AvGetPref(AV_PREF_SHADOW_DETAIL);
    AvSetPref(AV_PREF_SHADOW_DETAIL, AV_SHADOW_DETAIL_SUSPENDED);
}

void AvResume() {
    AvApiState& a = IAvApi();
    AvManagerSetMode(AV_MODE_SUSPENDED, false);
    AvShowAgents();
    // Ids index the manager's table, which can have gaps and views of other types; the character
    // lookup skips both. Characters get their stance and weapons set up afresh after the pause.
    for (uint32_t id = 0; id < AvManagerTableCount(); ++id)
        if (CChar* view = AvCharFind(id)) {
            view->ResetStance();
            AvCharSetWeapons(id, false);
        }
    AvSetPref(AV_PREF_SHADOW_DETAIL, a.savedShadowDetail);
}

bool AvIsSuspended() {
    return (AvManagerGetMode() & AV_MODE_SUSPENDED) != 0;
}

void AvHideAgents() {
    AvManagerHide();
    // Only the step from 0 to -1 suspends the selection. Hide, hide, show, show counts -1, -2, -1,
    // 0, so it is suspended once and released once, at the end.
    if (AvManagerGetHideCount() == -1)
        AvSelectSuspend(true);
}

void AvShowAgents() {
    AvManagerShow();
    if (AvManagerGetHideCount() == 0)
        AvSelectSuspend(false);
}

bool AvValidate(AgentId agent) {
    // Both halves are needed: a view can be found by id while the agent behind it is no longer
    // valid, and the reverse.
    return ManagerFindAgent(agent) && AgentIsValid(agent);
}

void AvLogSaved() {
    LogMsg(LOG_ERROR, "AgentView log saved to disk");
}

void AvRemoveChar(AgentId agent) {
    // The typed lookup leaves a gadget or item under the same id alone. The message below goes out
    // even when no view was found.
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
    // Not a plain read: the view works out the vertical part at this moment.
    IAvMustFind(agent)->GetVelocity(velocity);
}

AgentId AvGetFocusAgent() {
    const AgentId agent = AvManagerGetFocusAgent();
    // The manager can hold a focus id that has no view; callers get 0 then, so a non-zero answer
    // can be looked up.
    return ManagerFindAgent(agent) ? agent : 0;
}

uint32_t AvGetFocusMarker() {
    return AvManagerGetFocusMarker();
}

bool AvMatchFilter(AgentId agent, uint32_t mask) {
    CAgent* view = ManagerFindAgent(agent);
    // MatchFilter has to write a bias somewhere; only the target cycle's scoring has a use for it,
    // so it is dropped here.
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
    const AgentId manual = AvSelectGetManualTarget();
    // A target chosen by hand takes precedence, and the automatic one counts only when there is
    // none.
    return manual ? manual : AvSelectGetAutoTarget();
}

AgentId AvGetManualTarget() {
    return AvSelectGetManualTarget();
}

AgentId AvGetAutoTarget() {
    return AvSelectGetAutoTarget();
}

AgentId AvGetHighlight() {
    return AvSelectGetHighlight();
}

void AvSetTarget(AgentId agent) {
    if (IAvTargetable("AvSetTarget", agent))
        AvSelectSetManualTarget(agent);
}

void AvSetAutoTarget(AgentId agent) {
    // Both targets are set together, so the manual one is read back and passed on unchanged.
    if (IAvTargetable("AvSetAutoTarget", agent))
        AvSelectSetTargets(AvSelectGetManualTarget(), agent);
}

void AvSetSelectOption1(uint32_t value) {
    AvApiState& a = IAvApi();
    // Only the zero or non-zero state counts: going from 1 to 5 is no change and does not reach
    // the selection.
    if (a.selectOption1 == (value != 0))
        return;
    a.selectOption1 = value != 0;
    AvSelectSetOption1(a.selectOption1);
}

void AvSetSelectOption2(uint32_t value) {
    AvApiState& a = IAvApi();
    if (a.selectOption2 == (value != 0))
        return;
    a.selectOption2 = value != 0;
    AvSelectSetOption2(a.selectOption2);
}

uint32_t AvGetSelectOptions() {
    const AvApiState& a = IAvApi();
    // Packs the options as bits: the first alone gives 1, the second alone 2, both 3.
    return (a.selectOption1 ? 1u : 0u) | (a.selectOption2 ? 2u : 0u);
}

void AvShowTargetCursor(HModel model, const Coord3f& point) {
    if (AvGhost* old = AvSelectGetTargetCursor()) {
        // Destroying runs no callback (only an ending ghost does).
        AvSelectSetTargetCursor(nullptr);
        AvGhostDestroy(old);
    }
    // The old cursor is gone by now, so while the views are hidden no cursor is shown at all.
    if (AvManagerGetHideCount() < 0)
        return;
    AvModel().setPosition(model, point, {1, 0, 0}, {0, 0, -1});
    AvGhost* ghost = AvGhostCreate(model, 0, 0, point, 0);
    ASSERT_MSG(ghost, "s_targetCursor");
    // A ghost can end by itself; the callback tells the selection, which would otherwise keep a
    // pointer to a dead ghost.
    AvGhostSetDestroyProc(ghost, AvSelectOnTargetCursorDestroyed);
    AvSelectSetTargetCursor(ghost);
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
    // Resetting the cycle too makes the next step start afresh instead of continuing from the view
    // just dropped.
    AvManagerCycleReset();
    AvSelectSetTargets(0, 0);
}

void AvSetFocusAgent(AgentId agent, bool ownPlayerAgent) {
    // The manager is set before the broadcast, so listeners that ask for the focus agent get the
    // new one.
    AvManagerSetFocusAgent(agent, ownPlayerAgent);
    const uint32_t payload = agent;
    FrameBroadcast(AV_UI_MSG_FOCUS_AGENT, &payload, nullptr);
}

void AvSetFocusMarker(uint32_t marker, const uint32_t words[4]) {
    // The manager tells the focus character view that it lost the focus.
    float x, y;
    // The first two words carry float bit patterns, not integers: 0x42C80000 is 100.0. Copying the
    // bytes reinterprets them without breaking the aliasing rules, and the message below passes
    // all four words on raw.
    std::memcpy(&x, &words[0], sizeof(x));
    std::memcpy(&y, &words[1], sizeof(y));
    AvManagerSetFocusMarker(marker, x, y);
    AvFocusMarkerMsg msg = {marker, {words[0], words[1], words[2], words[3]}};
    FrameBroadcast(AV_UI_MSG_FOCUS_MARKER, &msg, nullptr);
}

void AvSetBaseOpacity(AgentId agent, uint32_t opacity) {
    // Only the low 8 bits are kept, so 255 is the largest useful value and 256 would become 0. The
    // model changes at the next UpdateFade.
    IAvMustFind(agent)->SetBaseOpacity(uint8_t(opacity));
}

void AvCreateChar(AgentId agent, uint32_t classWord, uint32_t allegiance) {
    // Player id 0 marks a character that no player controls; AvIsPlayer relies on this.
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
    // Asks for the data record, not the view, so the answer does not depend on a view being
    // present.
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
    // Called only for its assertion that the view exists; the color comes from the character
    // module by id.
    IAvMustFindChar(agent);
    return AvCharGetTeamColor(agent);
}

uint32_t AvGetCharLevel(AgentId agent) {
    return AvCharGetLevel(agent);
}

uint32_t AvGetOwnerValue(AgentId agent) {
    const uint32_t level = AvCharGetLevel(agent);
    // The "no level" marker is turned into 0, so callers need not know it.
    return level == AV_CHAR_LEVEL_NONE ? 0 : level;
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
    if (CChar* view = AvCharFind(agent)) {
        // The record is written before the colors are refreshed, so the refresh can use the new
        // guild. The id is cut to 16 bits.
        AvCharDataGet(agent)->guild = uint16_t(guild);
        view->RefreshTeamColors();
    }
}

void AvCharSetGlow(AgentId agent, uint32_t index) {
    if (CChar* view = AvCharFind(agent))
        view->SetGlow(index);
}

void AvCharSetCapeShown(AgentId agent, uint32_t shown) {
    if (CChar* view = AvCharFind(agent))
        view->SetCapeShown(shown != 0);
}

void AvCharShowStatusModel(AgentId agent, uint32_t index) {
    if (CChar* view = AvCharFind(agent))
        view->ShowStatusModel(index);
}

void AvCharHideStatusModel(AgentId agent) {
    if (CChar* view = AvCharFind(agent))
        view->HideStatusModel();
}

void AvCharCreateDollModels(AgentId agent, HModel* model, HHandle* composite) {
    *model = nullptr;
    *composite = nullptr;
    if (CChar* view = AvCharFind(agent))
        view->CreatePreviewModel(model, composite);
}

void AvSetCompositeUpdate(AvCompositeUpdateProc proc) {
    // Null switches the callback off, since AvRender tests it before calling.
    IAvApi().compositeUpdate = proc;
}

// ----- Ground items

void AvCreateItem(AgentId agent, uint32_t item) {
    // An id can have one view only, so a leftover of any type is removed before the item's view is
    // created.
    if (CAgent* old = ManagerFindAgent(agent)) {
        LogMsg(LOG_ERROR, "Agentview type %d replaced by item", int(old->m_typeTag));
        AvManagerRemove(old);
    }
    AvItemViewCreate(agent, item);
}

void AvItemLinkAgent(AgentId item, AgentId agent) {
    const CAgent* holder = ManagerFindAgent(agent);
    // The holder must already have a view, because its type tag decides the kind of hold. The
    // item's own id is not checked here.
    if (!holder)
        return;
    AvItemHolderKind kind;
    if (holder->m_typeTag == AV_TYPE_CHAR)
        kind = AV_ITEM_HOLDER_CHAR;
    else if (holder->m_typeTag == AV_TYPE_GADGET)
        kind = AV_ITEM_HOLDER_GADGET;
    else
        return; // an item holds nothing
    AvItemViewAddPending(item);
    AvItemViewHold(kind, item, agent);
}

void AvItemSetOwner(AgentId item, AgentId owner) {
    AvItemViewSetOwner(item, owner);
}

uint32_t AvItemGetItemId(AgentId item) {
    return AvItemViewGetItemId(item);
}

void AvItemReload(AgentId item) {
    AvItemViewReload(item);
}

void AvRemoveItem(AgentId item) {
    AvItemViewRemove(item);
}

void AvItemPickUp(AgentId item, AgentId picker) {
    AvItemViewPickUp(item, picker);
}

void AvTestReset() {
    // Clears just the mode bit. Unlike AvResume it leaves the hide counter, the stances and the
    // shadow detail as they are.
    AvManagerSetMode(AV_MODE_SUSPENDED, false);
}

// ----- Gadgets

namespace {

// Used by the calls that create no doubt about the gadget, such as removing, opening and closing
// it; the actions further down accept a missing view and do nothing.
IAgentView::CGadget* IAvMustFindGadget(AgentId agent) {
    IAgentView::CGadget* view = AvGadgetViewFind(agent);
    ASSERT_MSG(view, "gadgetAgent");
    return view;
}

} // namespace

void AvCreateGadget(AgentId agent, uint32_t gadgetIndex) {
    AvGadgetViewCreate(agent, gadgetIndex);
}

void AvRemoveGadget(AgentId agent) {
    AvManagerRemove(IAvMustFindGadget(agent));
}

void AvGadgetSetActive(AgentId agent, uint32_t flags) {
    IAvMustFindGadget(agent)->Open(flags);
}

void AvGadgetSetInactive(AgentId agent, uint32_t flags) {
    IAvMustFindGadget(agent)->Close(flags);
}

uint32_t AvGadgetGetKind(AgentId agent) {
    // The kind is read from the gadget's data record through the view's index, so it is the same
    // for all gadgets with that index.
    return GadgetCliGetData(IAvMustFindGadget(agent)->m_gadgetIndex)->flags;
}

void AvGadgetAction11(AgentId agent, const AgentPoint& target, float flightTime, uint32_t effectId,
                      uint32_t key) {
    if (IAgentView::CGadget* view = AvGadgetViewFind(agent))
        view->AddProjectile(target, flightTime, effectId, key);
}

void AvGadgetAction12(AgentId agent, uint32_t key, uint32_t streak) {
    if (IAgentView::CGadget* view = AvGadgetViewFind(agent))
        view->AddProjectileHit(key, streak);
}

void AvGadgetLaunch(AgentId agent) {
    if (IAgentView::CGadget* view = AvGadgetViewFind(agent))
        view->Launch();
}

void AvGadgetSetTexture(AgentId agent, uint32_t teamColorId) {
    if (IAgentView::CGadget* view = AvGadgetViewFind(agent))
        view->SetTeamColor(teamColorId);
}

void AvGadgetSetTeamColor(AgentId agent, uint32_t teamToken) {
    if (IAgentView::CGadget* view = AvGadgetViewFind(agent))
        view->SetTeam(teamToken);
}

void AvGadgetSetExcluded(AgentId agent, bool excluded) {
    if (IAgentView::CGadget* view = AvGadgetViewFind(agent))
        view->SetExcluded(excluded);
}

// ----- Character appearance, voices and cut-scene animation

void AvCharRefreshEquipment(AgentId agent) {
    if (CChar* view = AvCharFind(agent))
        view->RefreshEquipment();
}

void AvCharSetModel(AgentId agent, uint32_t classWord) {
    CChar* view = AvCharFind(agent);
    // Changing or restoring the model requires a view, whereas the sound and sequence calls below
    // ignore agents that have none.
    ASSERT_MSG(view, "charAgent");
    view->SetTransform(classWord);
}

void AvCharRestoreModel(AgentId agent) {
    CChar* view = AvCharFind(agent);
    ASSERT_MSG(view, "charAgent");
    view->ClearTransform();
}

void AvCharPlaySound(AgentId agent, const char16_t* soundFile, uint32_t flags) {
    if (CChar* view = AvCharFind(agent))
        view->PlayVoice(soundFile, flags);
}

void AvCharStartLipSync(AgentId agent, HHandle sound) {
    if (CChar* view = AvCharFind(agent))
        view->SetLipSyncSound(sound);
}

void AvCharStopLipSync(AgentId agent) {
    if (CChar* view = AvCharFind(agent))
        view->StopLipSync();
}

void AvCharResetStance(AgentId agent) {
    if (CChar* view = AvCharFind(agent))
        view->ResetStance();
}

void AvCharPlaySequence(AgentId agent, uint32_t sequenceId, bool once) {
    if (CChar* view = AvCharFind(agent))
        view->StartDeformer(sequenceId, once);
}

void AvCharStopSequence(AgentId agent, uint32_t sequenceId) {
    if (CChar* view = AvCharFind(agent))
        view->StopDeformer(sequenceId);
}

void AvCharSetSequenceWeight(AgentId agent, uint32_t sequenceId, float weight) {
    if (CChar* view = AvCharFind(agent))
        view->SetDeformerWeight(sequenceId, weight);
}

void AvCharSetSpeed(AgentId agent, float base, float modifier) {
    CChar* view = AvCharFind(agent);
    ASSERT_MSG(view, "charAgent");
    // The server's values: the animation control refuses what it cannot time.
    view->SetAttackSpeed(base, modifier);
}

uint32_t AvCharSetOpacityFade(AgentId agent, float target, uint32_t milliseconds) {
    // The result is 0 with or without a view, so it cannot be used to tell whether a fade began.
    if (CChar* view = AvCharFind(agent))
        view->SetFade(target, milliseconds);
    return 0;
}

uint32_t AvCharAnimateOffset(AgentId, uint32_t, uint32_t) {
    // How an offset picks the point of the animation to start from is not known: the view
    // keeps what it plays, and the caller gets the 0 it gets without a view.
    return 0;
}

void AvCharUpdateParty(AgentId agent) {
    // Ally highlights exist only while party coloring is on; with it off, the call leaves the view
    // untouched.
    if (!AvSelectPartyColoring())
        return;
    if (CChar* view = AvCharFind(agent))
        view->UpdateAllyHighlight();
}

void AvCharUpdatePartyAll() {
    if (!AvSelectPartyColoring())
        return;
    // The ids are gathered first and looked up one by one, so the loop does not walk the manager's
    // table while views are being changed.
    TArray<AgentId> ids;
    AvManagerEnumAgents(AV_CHAR_PARTY_MASK, &ids);
    for (AgentId agent : ids)
        AvCharUpdateParty(agent);
}

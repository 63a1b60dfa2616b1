/*
 * Keeps the ids of the manual target, the automatic target and the highlight, and moves the marks
 * on their views when one changes. AvSelectUpdate chooses the automatic target on every second
 * call. AvSelectSetTargets checks a new pair and passes it to IAvSelApply, which compares it with
 * the old pair, updates the views, calls the send procedure and broadcasts. While views are hidden
 * the setters drop changes, and AvSelectSuspend carries the manual target and the highlight
 * across. AvSelectInitialize must have loaded the textures before a ring is created.
 */
#include "Kv/AgentView/AvSelect.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/MapModules.h"
#include "Engine/Map/Overlay/MapOverlay.h"
#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvSnd.h"

#include <cmath>

namespace {

using IAgentView::CAgent;

// The single-precision 1.1 minus 1: the stickiness at a full stick timer.
constexpr double AV_SELECT_STICK_GAIN = 0.10000002384185791;
// Distances at which nearV and farV in AvSelectScoredChoice have fallen from 1 to 0. Within the
// scored reach of 1250 farV stays at about 0.9 or more.
constexpr float AV_SELECT_NEAR = 168.0f;
constexpr float AV_SELECT_FAR = 12499.9970703125f;

struct AvSelectState {
    // 0 means no agent. The remembered one is a lost manual target that waits for a new view.
    AgentId autoTarget = 0, manualTarget = 0, remembered = 0, highlight = 0;
    bool option1 = false, option2 = false;
    // Off until someone turns it on: nothing says who does, nor its start value.
    bool partyColoring = false;
    uint32_t countdown = 0;
    // Seconds left in which AvSelectScoredChoice favours the current automatic target.
    float stick = 0;
    AgentId savedManual = 0, savedHighlight = 0;
    HGrTexture texSelect = nullptr, texSelectDashed = nullptr;
    AvGhost* targetCursor = nullptr;
    AvSelectSendProc send = nullptr;
    // Scratch shared by both choosers, which empty it before use, so one must not run inside the
    // other's loop.
    TArray<AgentId> ids;
};

AvSelectState& IAvSel() {
    static AvSelectState state;
    return state;
}

bool IAvSelHidden() {
    return AvManagerGetHideCount() < 0;
}

// A character view whose class forbids being taken again as a target.
bool IAvSelNoReselect(AgentId agent) {
    return ManagerFindAgentTyped(agent, AV_TYPE_CHAR) &&
           (AvCharInfo().classFlags(agent) & AV_CLASS_NO_RESELECT);
}

// The automatic target gets a mark of its own while a manual target that is not an enemy character
// is shown in its place. With ally 5 as manual and 7 as automatic target the result is 7; without
// a manual target 7 is itself the shown one and the result is 0.
AgentId IAvSelMarked(AgentId manual, AgentId automatic) {
    if (!manual || manual == automatic)
        return 0;
    if (ManagerFindAgentTyped(manual, AV_TYPE_CHAR) &&
        AvCharInfo().allegiance(manual) == AV_ALLEGIANCE_ENEMY)
        return 0;
    return automatic;
}

// Skips agent 0 and agents without a view, so an old target can be released after its view is
// gone.
void IAvSelSetSelected(AgentId agent, bool on) {
    if (CAgent* view = agent ? ManagerFindAgent(agent) : nullptr)
        view->SetSelected(on);
}

void IAvSelSetMarked(AgentId agent, bool on) {
    if (CAgent* view = agent ? ManagerFindAgent(agent) : nullptr)
        view->SetMarked(on);
}

void IAvSelSetViewHighlight(AgentId agent, bool on) {
    if (CAgent* view = agent ? ManagerFindAgent(agent) : nullptr)
        view->SetHighlight(on);
}

// Steps 4 to 7 of a target change, also used while the views are being hidden or shown.
void IAvSelApply(AgentId manual, AgentId automatic) {
    AvSelectState& s = IAvSel();
    // An unchanged pair does nothing, so a caller that wants the marks set anew must clear them
    // first, as AvSelectRefreshAgent does.
    if (manual == s.manualTarget && automatic == s.autoTarget)
        return;
    const AgentId oldShown = s.manualTarget ? s.manualTarget : s.autoTarget;
    const AgentId newShown = manual ? manual : automatic;
    const bool shownChanged = oldShown != newShown;
    if (shownChanged) {
        IAvSelSetSelected(oldShown, false);
        IAvSelSetSelected(newShown, true);
    }
    const AgentId oldMarked = IAvSelMarked(s.manualTarget, s.autoTarget);
    const AgentId newMarked = IAvSelMarked(manual, automatic);
    if (oldMarked != newMarked) {
        IAvSelSetMarked(oldMarked, false);
        IAvSelSetMarked(newMarked, true);
    }
    // Replacing the automatic target behind an enemy manual target changes neither id, so nothing
    // is sent, though the broadcast below still goes out.
    if ((oldMarked != newMarked || shownChanged) && s.send)
        s.send(newShown, newMarked);
    // Built before the state is overwritten, as its flags compare with the old ids. The broadcast
    // comes after, so listeners that ask the getters see the new targets.
    AvTargetChangedMsg msg = {newShown,  shownChanged,
                              automatic, automatic != s.autoTarget,
                              manual,    manual != s.manualTarget};
    s.autoTarget = automatic;
    s.manualTarget = manual;
    FrameBroadcast(AV_UI_MSG_TARGET_CHANGED, &msg, nullptr);
}

// Measures in three dimensions, within 200 units of the focus point; the first of equally near
// agents wins.
AgentId IAvSelNearest() {
    AvSelectState& s = IAvSel();
    s.ids.Shrink(0);
    AvManagerEnumAgents(AV_SELECT_NEAREST_MASK, &s.ids);
    const Coord3f& p = AvManagerGetFocusPoint();
    AgentId best = 0;
    float bestSq = 0;
    for (AgentId agent : s.ids) {
        const CAgent* view = ManagerFindAgent(agent);
        const float dx = view->m_position.x - p.x, dy = view->m_position.y - p.y,
                    dz = view->m_position.z - p.z;
        const float sq = dx * dx + dy * dy + dz * dz;
        if (sq <= AV_SELECT_NEAREST_RANGE_SQ && (!best || sq < bestSq)) {
            best = agent;
            bestSq = sq;
        }
    }
    return best;
}

// The scored choice goes first and the nearest one fills in when it finds none. With both options
// off the automatic target is cleared.
void IAvSelChoose() {
    AvSelectState& s = IAvSel();
    AgentId choice = 0;
    if (!IAvSelHidden()) {
        float score;
        if (s.option1)
            choice = AvSelectScoredChoice(&score);
        if (!choice && s.option2)
            choice = IAvSelNearest();
    }
    if (choice != s.autoTarget) {
        // A change to no target restarts the stick time too.
        s.stick = AV_SELECT_STICK_SECONDS;
        AvSelectSetTargets(s.manualTarget, choice);
    }
}

} // namespace

// Leaves the options, party colouring, send procedure and target cursor as they are.
void AvSelectInitialize() {
    AvSelectState& s = IAvSel();
    s.autoTarget = s.manualTarget = s.remembered = s.highlight = 0;
    s.countdown = 0;
    s.stick = 0;
    s.savedManual = s.savedHighlight = 0;
    s.texSelect = AvLoadTexture(AV_SELECT_TEX, AV_SELECT_TEX_FLAGS);
    s.texSelectDashed = AvLoadTexture(AV_SELECT_TEX_DASHED, AV_SELECT_TEX_FLAGS);
}

void AvSelectShutdown() {
    AvSelectState& s = IAvSel();
    HandleCloseIfValid(s.texSelect);
    HandleCloseIfValid(s.texSelectDashed);
    s.texSelect = s.texSelectDashed = nullptr;
    s.targetCursor = nullptr;
    s.ids.Clear();
}

void AvSelectSetSendProc(AvSelectSendProc proc) {
    IAvSel().send = proc;
}

AvSelectSendProc AvSelectGetSendProc() {
    return IAvSel().send;
}

HMapOverlay AvSelectCreateRing(float radius, uint32_t style) {
    ASSERT_MSG(style < SELECT_ART, "art < SELECT_ART");
    const AvSelectState& s = IAvSel();
    if (style == 0) {
        ASSERT_MSG(s.texSelectDashed, "s_texSelectDashed");
        const HHandle textures[1] = {s.texSelectDashed};
        const uint32_t flags[1] = {0x12};
        HMapOverlay ring = MapOverlayCreateCircle(radius, 1, textures, flags);
        const MapOverlayLayerParam params[] = {{0, 6, 0.78539819f}};
        MapOverlaySetLayerParams(ring, 1, params);
        return ring;
    }
    ASSERT_MSG(s.texSelect, "s_texSelect");
    if (style == 1) {
        const HHandle textures[2] = {s.texSelect, s.texSelect};
        const uint32_t flags[2] = {6, 6};
        HMapOverlay ring = MapOverlayCreateCircle(radius, 2, textures, flags);
        const MapOverlayLayerParam params[] = {
            {0, 3, 0.25f}, {0, 5, 0.33333334f}, {1, 3, 0.25f}, {1, 5, 0.33333334f}, {1, 4, 1.5f}};
        MapOverlaySetLayerParams(ring, 5, params);
        return ring;
    }
    const HHandle textures[1] = {s.texSelect};
    const uint32_t flags[1] = {2};
    return MapOverlayCreateCircle(radius, 1, textures, flags);
}

void AvSelectUpdate(float elapsed) {
    AvSelectState& s = IAvSel();
    // Runs before the early return, so the stick time also decays on calls that make no choice.
    s.stick = s.stick - elapsed > 0 ? s.stick - elapsed : 0;
    // From 2, one call lowers the countdown to 1 and returns; the next lowers it to 0, chooses and
    // sets it to 2 again.
    if (s.countdown) {
        if (s.countdown-- != 1)
            return;
    }
    IAvSelChoose();
    s.countdown = 2;
}

void AvSelectSetTargets(AgentId manual, AgentId automatic) {
    ASSERT_MSG(!(manual && !ManagerFindAgent(manual)),
               "!(manualAgentId && !ManagerFindAgent(manualAgentId))");
    ASSERT_MSG(!(automatic && !ManagerFindAgent(automatic)),
               "!(autoAgentId && !ManagerFindAgent(autoAgentId))");
    // A new manual target cancels the remembered one even if the change itself is dropped below
    // because the views are hidden.
    if (manual)
        IAvSel().remembered = 0;
    if (IAvSelHidden())
        return;
    IAvSelApply(manual, automatic);
}

void AvSelectSetManualTarget(AgentId agent) {
    AvSelectSetTargets(agent, IAvSel().autoTarget);
}

void AvSelectSetHighlight(AgentId agent) {
    ASSERT_MSG(!(agent && !ManagerFindAgent(agent)), "!(agentId && !ManagerFindAgent(agentId))");
    if (IAvSelHidden())
        return;
    AvSelectState& s = IAvSel();
    // Off before on, so passing the current agent again leaves it highlighted.
    IAvSelSetViewHighlight(s.highlight, false);
    IAvSelSetViewHighlight(agent, true);
    s.highlight = agent;
}

void AvSelectForget(AgentId agent, bool remember) {
    AvSelectState& s = IAvSel();
    // The highlight goes first, so that losing its selection shows no ring on the view.
    if (agent && agent == s.highlight && !IAvSelHidden()) {
        IAvSelSetViewHighlight(agent, false);
        s.highlight = 0;
    }
    // An agent that holds both roles loses both in one change. Only the manual role can be
    // remembered.
    if (agent && (agent == s.autoTarget || agent == s.manualTarget)) {
        const bool wasManual = agent == s.manualTarget;
        AvSelectSetTargets(wasManual ? 0 : s.manualTarget,
                           agent == s.autoTarget ? 0 : s.autoTarget);
        if (wasManual && remember)
            s.remembered = agent;
    }
}

void AvSelectOnViewCreated(AgentId agent) {
    ASSERT_MSG(agent, "agentId");
    AvSelectState& s = IAvSel();
    // The call below clears the remembered agent, unless the views are hidden, so one loss is made
    // good once.
    if (agent == s.remembered && AvMapGetKind() != 0 && ManagerFindAgent(agent) &&
        !IAvSelNoReselect(agent))
        AvSelectSetTargets(agent, s.autoTarget);
}

void AvSelectRefreshAgent(AgentId agent) {
    AvSelectState& s = IAvSel();
    if (!agent)
        return;
    // Off and on again, because IAvSelApply ignores an unchanged pair and the rebuilt view would
    // stay unmarked. For the shown target this means two sends and two broadcasts.
    if (agent == s.autoTarget) {
        AvSelectSetTargets(s.manualTarget, 0);
        AvSelectSetTargets(s.manualTarget, agent);
    }
    if (agent == s.manualTarget) {
        AvSelectSetTargets(0, s.autoTarget);
        AvSelectSetTargets(agent, s.autoTarget);
    }
    if (agent == s.highlight) {
        AvSelectSetHighlight(0);
        AvSelectSetHighlight(agent);
    }
}

// Calls IAvSelApply directly, since AvSelectSetTargets does nothing while the views are hidden.
// Hide and show must alternate: a second hide would save the zeros that the first one left. The
// automatic target is not saved but chosen anew.
void AvSelectSuspend(bool hide) {
    AvSelectState& s = IAvSel();
    if (hide) {
        s.savedManual = s.manualTarget;
        s.savedHighlight = s.highlight;
        IAvSelApply(0, 0);
        IAvSelSetViewHighlight(s.highlight, false);
        s.highlight = 0;
        return;
    }
    if (AvMapGetKind() != 0) {
        const auto usable = [](AgentId agent) {
            return agent && ManagerFindAgent(agent) && !IAvSelNoReselect(agent);
        };
        // A saved agent that cannot be used now is dropped for good, as both saved ids are cleared
        // below.
        if (usable(s.savedManual))
            IAvSelApply(s.savedManual, s.autoTarget);
        if (usable(s.savedHighlight)) {
            IAvSelSetViewHighlight(s.savedHighlight, true);
            s.highlight = s.savedHighlight;
        }
    }
    s.savedManual = s.savedHighlight = 0;
}

// Chooses at once instead of waiting for the countdown in AvSelectUpdate.
void AvSelectSetOption1(bool on) {
    IAvSel().option1 = on;
    IAvSelChoose();
}

void AvSelectSetOption2(bool on) {
    IAvSel().option2 = on;
    IAvSelChoose();
}

void AvSelectSetPartyColoring(bool on) {
    IAvSel().partyColoring = on;
}

bool AvSelectPartyColoring() {
    return IAvSel().partyColoring;
}

AgentId AvSelectGetManualTarget() {
    return IAvSel().manualTarget;
}

AgentId AvSelectGetAutoTarget() {
    return IAvSel().autoTarget;
}

AgentId AvSelectGetHighlight() {
    return IAvSel().highlight;
}

AgentId AvSelectScoredChoice(float* bestScoreOut) {
    AvSelectState& s = IAvSel();
    // Falls from 1.1 right after a change to 1 when the stick time ends; with 0.1 of the 0.2
    // seconds left it is 1.05.
    const float k =
        s.stick > 0 ? float(1.0 + double(s.stick / AV_SELECT_STICK_SECONDS) * AV_SELECT_STICK_GAIN)
                    : 1.0f;
    const Coord3f& p = AvManagerGetFocusPoint();
    const Coord2f& v = AvGetCameraFacing();
    s.ids.Shrink(0);
    AvManagerEnumAgents(AV_SELECT_SCORED_MASK, &s.ids);
    AgentId best = 0;
    float bestScore = 0;
    for (AgentId agent : s.ids) {
        const CAgent* view = ManagerFindAgent(agent);
        const float dx = view->m_position.x - p.x, dy = view->m_position.y - p.y;
        const float sq = dx * dx + dy * dy;
        if (sq > AV_SELECT_SCORED_RANGE_SQ)
            continue;
        const float d = std::sqrt(sq);
        const float nearV = std::fmax((AV_SELECT_NEAR - d) / AV_SELECT_NEAR, 0.0f);
        const float farV = std::fmax((AV_SELECT_FAR - d) / AV_SELECT_FAR, 0.0f);
        // A view at the focus point itself faces no way.
        const float facing = d > 0 ? (dx * v.x + dy * v.y) / d : 0.0f;
        float aim = 0;
        // For a camera facing of unit length this is the cosine of the angle off it, so aim is 0
        // from 60 degrees on. A cosine of 0.75 gives a = 0.5 and aim = 0.125.
        if (facing > 0.5f) {
            const float a = (facing - 0.5f) * 2.0f;
            aim = a * a * a;
        }
        // At the focus point this is (0.2 + 1) / 1.2 = 1. Beyond 168 nearV is 0 and farV * aim /
        // 1.2 remains, which is 0 outside the 60 degree cone, so such an agent is not chosen.
        const float score =
            ((1.0f - (1.0f - nearV) * (1.0f - nearV)) * 0.2f + nearV + (farV - nearV) * aim) / 1.2f;
        // Favours the current target in either list order. With k = 1.1 and the current one
        // scoring 0.50, a rival needs more than 0.55: a rival of 0.54 met first leaves a bar of
        // 0.49, which the current one passes; met second it faces 0.55 and fails.
        float bar = bestScore;
        if (agent == s.autoTarget)
            bar /= k;
        if (best == s.autoTarget)
            bar *= k;
        if (score > bar) {
            best = agent;
            bestScore = score;
        }
    }
    // Holds because a score must exceed a bar of at least 0 to be taken.
    ASSERT_MSG((!best && !bestScore) || (best && bestScore),
               "(!bestAgentId && !bestScore) || (bestAgentId && bestScore)");
    *bestScoreOut = bestScore;
    return best;
}

void AvSelectSetTargetCursor(AvGhost* ghost) {
    IAvSel().targetCursor = ghost;
}

AvGhost* AvSelectGetTargetCursor() {
    return IAvSel().targetCursor;
}

// Fails for a cursor that another has replaced in the record, so the old one must be destroyed
// before a new one is set.
void AvSelectOnTargetCursorDestroyed(AvGhost* ghost) {
    ASSERT_MSG(ghost == IAvSel().targetCursor, "ghost == s_targetCursor");
    IAvSel().targetCursor = nullptr;
}

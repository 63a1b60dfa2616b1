/*
 * Runs short-lived models that stand alone or follow an agent. A creation call puts a ghost on the
 * live list, usually with a trigger for its end; AvGhostRenderAll then places, aims and updates
 * each live ghost. When the trigger fires, AvGhostOnTrigger stops the emitters and destroys the
 * ghost, at once or after the time they still need. A destroyed ghost waits on a second list until
 * the next AvGhostRenderAll moves it to the free list, from which creation reuses it. The three
 * lists share one link, so a ghost is on one of them at a time.
 */
#include "Kv/AgentView/AvGhost.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Map.h"
#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/AgentView/AvUtil.h"
#include "Kv/Const/ConstColor.h"
#include "Kv/Const/ConstItem.h"

#include <cmath>

using IAgentView::ActionChar;
using IAgentView::CAgent;
using IAgentView::CTrigger;

namespace {

constexpr uint32_t GHOST_PLAY_FLAGS = 2;
constexpr uint32_t GHOST_PLAY_FLAGS_ONCE = 6;
constexpr uint32_t GHOST_CREATE_FLAGS = 2;
constexpr uint32_t GHOST_CREATE_FLAGS_ALT = 10;
constexpr uint32_t GHOST_MODEL_GROUP = 2;
// Subtracted from the water level although z decreases upwards, so the ghost lies above the
// surface: level -20 gives z -20.5.
constexpr float GHOST_WATER_DEPTH = 0.5f;
constexpr Coord3f GHOST_UP = {0, 0, -1};

// The pointer does not own the ghost, so the entry has to go before the ghost is reused.
struct AvWaterEntry {
    AgentId agent;
    AvGhost* ghost;
};

struct AvGhostState {
    TList<AvGhost> live{LinkOffset<AvGhost>(&AvGhost::link)};
    TList<AvGhost> destroyed{LinkOffset<AvGhost>(&AvGhost::link)};
    TList<AvGhost> free{LinkOffset<AvGhost>(&AvGhost::link)};
    TArray<AvWaterEntry> water;
};

AvGhostState& IGhosts() {
    static AvGhostState state;
    return state;
}

// The ghost travels as the trigger's user pointer. Keeping the trigger in the ghost's list lets
// IGhostRelease cancel it, so that it cannot fire on a ghost reused for something else.
void IGhostLinkTrigger(AvGhost* ghost, uint32_t type, float delay) {
    CTrigger* trigger = AvTriggerCreateProc(type, delay, 0, ghost, AvGhostOnTrigger);
    ghost->triggers.Link(trigger);
}

void IGhostLeaveWater(AvGhost* ghost) {
    TArray<AvWaterEntry>& water = IGhosts().water;
    // Walking down from the end makes it possible to fill the gap with the last entry, which has
    // already been checked. With three entries and a match at 1, entry 2 moves to 1 and the walk
    // goes on at 0. The order of the table is not kept.
    for (uint32_t i = water.Count(); i-- > 0;)
        if (water[i].ghost == ghost) {
            water[i] = water[water.Count() - 1];
            water.Shrink(water.Count() - 1);
        }
}

// Gives up all the ghost holds but leaves it on its list; the caller moves or deletes it. A
// released ghost has a null model, so the assertion also catches a second release.
void IGhostRelease(AvGhost* ghost) {
    ASSERT_MSG(ghost->model, "ghost->model");
    AvModel().close(ghost->model);
    ghost->model = nullptr;
    while (CTrigger* trigger = ghost->triggers.Head()) {
        while (ActionChar* action = trigger->m_actions.Head())
            AvActionCharFree(action);
        AvTriggerCancel(trigger);
    }
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        IGhostLeaveWater(ghost);
}

// Takes over the model handle, which IGhostRelease closes. The position is only stored: this
// function does not set GHOST_FLAG_MOVED, so the caller sees to the model's first placement.
AvGhost* IGhostSetUp(HModel model, uint32_t sequenceId, float lifetime, const Coord3f& position,
                     uint32_t flags) {
    ASSERT_MSG(!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT),
               "!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT)");
    AvGhostState& g = IGhosts();
    AvGhost* ghost = g.free.Head();
    if (ghost)
        g.free.Unlink(ghost);
    else
        ghost = new AvGhost;
    // A reused ghost still has its previous values, so each field is set again. Its trigger list
    // was emptied on release.
    ghost->followAgent = ghost->targetAgent = 0;
    ghost->attachKey = 0;
    ghost->destroyProc = nullptr;
    ghost->dirX = 1;
    ghost->dirY = 0;
    ghost->flags = flags;
    ghost->model = model;
    ghost->position = position;

    uint32_t count = 0, index = 0;
    AvModel().findSequences(model, sequenceId, &count, &index);
    if (!count)
        index = 0;
    uint32_t playFlags = GHOST_PLAY_FLAGS;
    // Lifetime 0 means one run of the sequence: a sequence of 1.5 seconds gives an end trigger at
    // 1.5. An infinite lifetime gets no trigger, and the ghost stays until it is destroyed or
    // given a lifetime.
    if (lifetime == 0) {
        ModelSequenceInfo info;
        AvModel().querySequence(model, index, &info);
        lifetime = info.seconds;
        playFlags = GHOST_PLAY_FLAGS_ONCE;
    }
    AvModel().setSequenceIndex(model, index, playFlags);
    if (!std::isinf(lifetime))
        IGhostLinkTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, lifetime);
    g.live.LinkTail(ghost);
    return ghost;
}

// The view's position, half its height up with the flag.
Coord3f IGhostBody(const CAgent* view, bool center) {
    Coord3f p = view->m_position;
    // Up is negative z, so a view of height 80 standing at z 0 has its middle at -40.
    if (center)
        p.z -= view->Height() * 0.5f;
    return p;
}

// Falls back to the middle of the body, so a beam has an end even when the model lacks the point.
Coord3f IGhostBeamPoint(CAgent* view, uint32_t key) {
    Coord3f p;
    if (view->m_model && AvGetActionPoint(view->m_model, key, &p))
        return p;
    return IGhostBody(view, true);
}

// When the followed agent has no view, the ghost stays at its last position.
void IGhostPlaceByAgent(AvGhost* ghost) {
    CAgent* view = ManagerFindAgent(ghost->followAgent);
    if (!view)
        return;
    ghost->flags |= GHOST_FLAG_MOVED;
    bool placed = false;
    // The attachment point is read only from a view that has been rendered. Key 0 means that the
    // ghost's model names no point.
    if (ghost->attachKey && (view->m_flags & AV_FLAG_POSED)) {
        CAgent* target = ManagerFindAgent(ghost->targetAgent);
        // A beam is stretched by its material, which receives both ends as parameters 1 and 2,
        // while the ghost itself sits at the source view's position. If the target is missing or
        // not yet posed, the ghost is placed like an ordinary attached one.
        if ((ghost->flags & GHOST_FLAG_BEAM) && target && (target->m_flags & AV_FLAG_POSED)) {
            const Coord3f source = IGhostBeamPoint(view, ghost->attachKey);
            const Coord3f end = IGhostBeamPoint(target, ghost->attachKey);
            const float from[4] = {source.x, source.y, source.z, 0};
            const float to[4] = {end.x, end.y, end.z, 0};
            AvModel().setMaterialParam(ghost->model, 1, from);
            AvModel().setMaterialParam(ghost->model, 2, to);
            ghost->position = view->m_position;
            placed = true;
        } else if (view->m_model) {
            placed = AvGetActionPoint(view->m_model, ghost->attachKey, &ghost->position);
        }
    }
    if (!placed)
        ghost->position = IGhostBody(view, ghost->flags & GHOST_FLAG_CENTER_ON_BODY);
    // Comes last because it replaces the height from whichever placement was used; x and y still
    // follow the agent.
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        ghost->position.z = MapGetWaterLevel() - GHOST_WATER_DEPTH;
}

// A target to face takes precedence over the followed agent's facing; with neither, the direction
// stays as it was. Must run after the placement, because it measures from the ghost's position.
void IGhostAim(AvGhost* ghost) {
    CAgent* target =
        (ghost->flags & GHOST_FLAG_FACE_TARGET) ? ManagerFindAgent(ghost->targetAgent) : nullptr;
    if (target) {
        float dx = target->m_position.x - ghost->position.x;
        float dy = target->m_position.y - ghost->position.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // A target 3 and 4 units away has length 5 and gives (0.6, 0.8). At distance 0 nothing is
        // divided, and the zero direction becomes (1, 0) below.
        if (length > 0) {
            dx /= length;
            dy /= length;
        }
        ghost->dirX = dx;
        ghost->dirY = dy;
        ghost->flags |= GHOST_FLAG_MOVED;
    } else if (ghost->flags & GHOST_FLAG_FOLLOW_AGENT) {
        if (CAgent* view = ManagerFindAgent(ghost->followAgent)) {
            ghost->dirX = view->m_facingDir.x;
            ghost->dirY = view->m_facingDir.y;
            ghost->flags |= GHOST_FLAG_MOVED;
        }
    }
    if (ghost->dirX == 0 && ghost->dirY == 0)
        ghost->dirX = 1;
}

} // namespace

AvGhost::AvGhost()
    : followAgent(0), attachKey(0), destroyProc(nullptr), dirX(1), dirY(0), flags(0),
      model(nullptr), targetAgent(0), position{},
      triggers(LinkOffset<CTrigger>(&CTrigger::m_ownerLink)) {}

AvGhost* AvGhostCreate(HModel model, uint32_t sequenceId, float lifetime, const Coord3f& position,
                       uint32_t flags) {
    // The ghost gets a duplicate, so the caller keeps its own handle and still has to close it.
    return IGhostSetUp(AvModel().duplicate(model), sequenceId, lifetime, position, flags);
}

AvGhost* AvGhostCreateAtAgent(HModel model, uint32_t sequenceId, float lifetime, AgentId agent,
                              uint32_t flags) {
    // Without a view for the agent the ghost starts at the origin. The caller's own model is moved
    // there before it is duplicated.
    Coord3f position = {};
    if (CAgent* view = ManagerFindAgent(agent))
        position = IGhostBody(view, flags & GHOST_FLAG_CENTER_ON_BODY);
    AvModel().setPosition(model, position, {1, 0, 0}, GHOST_UP);
    return AvGhostCreate(model, sequenceId, lifetime, position, flags);
}

AvGhost* AvGhostCreateFromFile(const char16_t* fileName, uint32_t sequenceId, float lifetime,
                               const Coord3f& position, uint32_t flags) {
    // Returns null when the preload does not succeed, so callers must check the result unless they
    // pass the residency flag.
    if (!(flags & GHOST_FLAG_ANY_RESIDENCY) && !AvModel().preload(fileName))
        return nullptr;
    HModel model = AvModel().create(fileName, &position,
                                    (flags & GHOST_FLAG_NO_IMPOSTOR_SOUNDS) ? GHOST_CREATE_FLAGS_ALT
                                                                            : GHOST_CREATE_FLAGS);
    AvModel().setGroup(model, GHOST_MODEL_GROUP);
    return IGhostSetUp(model, sequenceId, lifetime, position, flags);
}

// Does not call the destroy procedure; only the timed end does. The ghost is not reused before the
// next AvGhostRenderAll.
void AvGhostDestroy(AvGhost* ghost) {
    IGhostRelease(ghost);
    IGhosts().destroyed.LinkTail(ghost);
}

void AvGhostFollow(AvGhost* ghost, AgentId agent) {
    ghost->followAgent = agent;
    ghost->attachKey = AvModel().getLinkPoint(ghost->model);
    ghost->flags |= GHOST_FLAG_FOLLOW_AGENT | GHOST_FLAG_MOVED;
    // Only a water ghost that follows an agent enters the table, so AvGhostFindWater does not see
    // one placed by position alone.
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        IGhosts().water.Add({agent, ghost});
}

void AvGhostSetBeamTarget(AvGhost* ghost, AgentId agent) {
    ghost->flags |= GHOST_FLAG_BEAM | GHOST_FLAG_MOVED;
    ghost->targetAgent = agent;
}

// Shares targetAgent with AvGhostSetBeamTarget, so the later of the two calls decides the target
// for both uses.
void AvGhostFaceAgent(AvGhost* ghost, AgentId agent) {
    ghost->flags |= GHOST_FLAG_FACE_TARGET | GHOST_FLAG_MOVED;
    ghost->targetAgent = agent;
}

// The direction lasts only on a ghost that follows no agent; otherwise IGhostAim replaces it with
// the agent's facing at the next render.
void AvGhostSetDirection(AvGhost* ghost, const Coord2f& direction) {
    ghost->dirX = direction.x;
    ghost->dirY = direction.y;
    ghost->flags = (ghost->flags & ~GHOST_FLAG_FACE_TARGET) | GHOST_FLAG_MOVED;
}

void AvGhostSetScale(AvGhost* ghost, float scale) {
    if (scale != 0)
        AvModel().setScale(ghost->model, scale);
}

void AvGhostSetTeamColor(AvGhost* ghost, uint32_t teamColor) {
    HGrTexture texture = nullptr;
    AvModel().getTexture(ghost->model, 0, &texture, nullptr);
    if (!texture)
        return;
    const ConstColorShift* shift = ConstColorGetTeamShift(teamColor);
    GrTextureAdjust(texture, shift->brightness, shift->contrast, shift->hue, shift->saturation,
                    shift->lightness);
    HandleClose(texture);
}

void AvGhostPlaySequence(AvGhost* ghost, uint32_t sequenceId) {
    AvModel().setSequence(ghost->model, sequenceId, 0);
}

// A water ghost leaves the table here, so AvGhostFindWater stops returning one that is about to
// end. The new trigger stands beside any earlier one, so an end already set is not put off.
void AvGhostSetLifetime(AvGhost* ghost, float seconds) {
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        IGhostLeaveWater(ghost);
    IGhostLinkTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, seconds);
}

void AvGhostSetDestroyProc(AvGhost* ghost, AvGhostProc proc) {
    ghost->destroyProc = proc;
}

AvGhost* AvGhostFindWater(AgentId agent) {
    for (const AvWaterEntry& entry : IGhosts().water)
        if (entry.agent == agent)
            return entry.ghost;
    return nullptr;
}

bool AvGhostRenderAll(float seconds, TArray<HGrModel>* list) {
    AvGhostState& g = IGhosts();
    // Relies on LinkTail taking the ghost out of the destroyed list, since both lists use the same
    // link.
    while (AvGhost* ghost = g.destroyed.Head())
        g.free.LinkTail(ghost);
    const uint32_t before = list->Count();
    // The next ghost is read after the update, so a ghost must not leave the live list during this
    // walk.
    for (AvGhost* ghost = g.live.Head(); ghost; ghost = g.live.Next(ghost)) {
        if (ghost->flags & GHOST_FLAG_FOLLOW_AGENT)
            IGhostPlaceByAgent(ghost);
        IGhostAim(ghost);
        if (ghost->flags & GHOST_FLAG_MOVED)
            AvModel().setPosition(ghost->model, ghost->position, {ghost->dirX, ghost->dirY, 0},
                                  GHOST_UP);
        AvModel().update(ghost->model, seconds, list, ghost->flags & GHOST_FLAG_ENDING);
        // Cleared once the model has been placed, so a ghost that stands still is not placed again
        // each frame.
        ghost->flags &= ~GHOST_FLAG_MOVED;
    }
    return list->Count() != before;
}

void AvGhostShutdown() {
    AvGhostState& g = IGhosts();
    while (AvGhost* ghost = g.live.Head()) {
        IGhostRelease(ghost);
        g.live.Unlink(ghost);
        delete ghost;
    }
    // These ghosts gave up their models and triggers when they were destroyed, so only the memory
    // remains to be freed.
    for (TList<AvGhost>* list : {&g.destroyed, &g.free})
        while (AvGhost* ghost = list->Head()) {
            list->Unlink(ghost);
            delete ghost;
        }
    g.water.Clear();
}

void AvGhostOnTrigger(CTrigger* trigger) {
    auto* ghost = static_cast<AvGhost*>(trigger->m_user);
    switch (trigger->m_type) {
    case TRIGGER_TYPE_GHOST_DESTROY_START: {
        // The procedure must not destroy the ghost: its trigger and model are still used below.
        if (ghost->destroyProc)
            ghost->destroyProc(ghost);
        AvTriggerCancel(trigger);
        const float life = AvModel().stopEmitters(ghost->model, false);
        // The returned time decides the end: 1.5 keeps the ghost rendering as ending for another
        // 1.5 seconds, 0 destroys it now.
        if (life != 0) {
            ghost->flags |= GHOST_FLAG_ENDING;
            IGhostLinkTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_FINAL, life);
        } else {
            AvGhostDestroy(ghost);
        }
        break;
    }
    case TRIGGER_TYPE_GHOST_DESTROY_FINAL:
        AvTriggerCancel(trigger);
        AvGhostDestroy(ghost);
        break;
    case TRIGGER_TYPE_SEQUENCE_CHANGE:
        // Actions are applied in list order, so with several the last one's sequence is set last.
        while (ActionChar* action = trigger->m_actions.Head()) {
            ASSERT_MSG(action->code == ACTION_GHOST_CHANGE_SEQUENCE,
                       "ptr->code == ACTION_GHOST_CHANGE_SEQUENCE");
            AvModel().setSequence(ghost->model, action->p[0], 0);
            AvActionCharFree(action);
        }
        AvTriggerCancel(trigger);
        break;
    default:
        ErrAssert("TRIGGER_TYPE_GHOST_DESTROY_FINAL || TRIGGER_TYPE_GHOST_DESTROY_START || "
                  "TRIGGER_TYPE_SEQUENCE_CHANGE",
                  __FILE__, __LINE__);
    }
}

// Ghosts that are ending still count; destroyed ones do not.
uint32_t AvGhostLiveCount() {
    uint32_t count = 0;
    for (AvGhost* ghost = IGhosts().live.Head(); ghost; ghost = IGhosts().live.Next(ghost))
        ++count;
    return count;
}

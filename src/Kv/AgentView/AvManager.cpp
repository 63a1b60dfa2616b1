/*
 * Keeps the views of all agents and settles which of them are drawn, picked and cycled through as
 * targets. A view sits in a table indexed by agent id, in one of two draw lists and in a partition
 * of the map; adding and removing keep the three in step. AvManagerUpdate advances the views and
 * refreshes their cells, then AvManagerRender stamps the views in cells the map sees, draws them
 * and holds references to their models. Picking reads those stamps and references, so it works on
 * what the last render showed. All functions share one state, which AvManagerInitialize must
 * prepare before views are added.
 */
#include "Kv/AgentView/AvAgent.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvCharStatusBar.h"
#include "Kv/AgentView/AvItem.h"
#include "Kv/AgentView/AvMannequin.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/AgentView/AvSelect.h"

#include <cmath>

using IAgentView::CAgent;

namespace {

constexpr uint32_t AV_PARTITION_CHUNK_TILES = 8;
// The side of a partition cell in world units: 8 tiles of 96 make 768.
constexpr float AV_PARTITION_CELL = 96.0f * AV_PARTITION_CHUNK_TILES;
// A first-choice hit must lie beyond 0.9 of the distance from the ray's origin to the focus agent,
// or beyond 500 when the focus has no view.
constexpr float AV_PICK_MIN_FACTOR = 0.9f;
constexpr float AV_PICK_MIN_DEFAULT = 500.0f;
constexpr float AV_PICK_BIAS_DISTANCE = 200.0f;
constexpr float AV_PICK_SECONDARY_MIN = 20.0f;
// This is 10 divided by pi, so a view straight behind the focus agent scores like one 10 units
// farther away.
constexpr float AV_CYCLE_ANGLE_WEIGHT = 3.1830988f;
constexpr float AV_CYCLE_BIAS_DISTANCE = 750.0f;
constexpr float AV_CYCLE_TWO_PI = 6.2831855f;
constexpr float AV_CYCLE_PI = 3.1415927f;

// Empty table slots are null. The two draw lists use the same link member, so a view can be in
// only one of them; the visited list has a link of its own.
struct AvManagerState {
    TArray<CAgent*> table;
    TList<CAgent> chars{LinkOffset<CAgent>(&CAgent::m_managerLink)};
    TList<CAgent> others{LinkOffset<CAgent>(&CAgent::m_managerLink)};
    CPartition partition;
    bool partitionMade = false;
    // Handles owned by the manager until the next update or the shutdown closes them.
    TArray<HModel> deferred;
    // Owned duplicates of the models in the last rendered list, at the same indices, which is what
    // a view's draw range refers to.
    TArray<HGrModel> drawRefs;
    // Holds the views that carry AV_FLAG_PICK_CANDIDATE; list and flag have to change together.
    TArray<CAgent*> candidates;
    AgentId focusAgent = 0;
    uint32_t focusMarker = 0;
    uint32_t alert = 0;
    Coord3f focusPoint = {};
    uint32_t mask1 = 0, mask2 = 0;
    // Hide subtracts and Show adds; the views are hidden while this is negative.
    int32_t hide = 0;
    uint32_t mode = 0;
    uint32_t skillTextOption = 0;
    // The target cycle.
    CAgent* cycleCurrent = nullptr;
    uint32_t cycleMask = 0;
    // A view counts as visited in the target cycle exactly while its select link is in this list.
    TList<CAgent> visited{LinkOffset<CAgent>(&CAgent::m_selectLink)};
};

AvManagerState& IAvMgr() {
    static AvManagerState state;
    return state;
}

bool IAvMatch(CAgent* view, uint32_t mask, float* bias) {
    float unused;
    return view->MatchFilter(mask, bias ? bias : &unused);
}

// A mask of 0 clears the flag without asking the view's filter.
void IAvApplyMask(CAgent* view, uint32_t flag, uint32_t mask) {
    view->SetFlags(flag, mask && IAvMatch(view, mask, nullptr));
}

void IAvCloseDrawRefs() {
    for (HGrModel model : IAvMgr().drawRefs)
        HandleClose(model);
    IAvMgr().drawRefs.Clear();
}

// Unlinking the whole list makes every view unvisited again.
void IAvCycleRestart() {
    AvManagerState& m = IAvMgr();
    m.visited.UnlinkAll();
    m.cycleCurrent = nullptr;
}

// The cells within the view range of the eye that the map sees, directly or in the water
// reflection: their views get the query's stamp, [0] for the reflection, [1] for the direct
// sight. The map's visibility has one bit per partition cell at the level of the cell size,
// and the walk ends one cell short of its range.
void IAvStampVisible(uint32_t stamp) {
    AvManagerState& m = IAvMgr();
    const Coord3f& eye = AvGetCameraEye();
    // High bit positions of 8 and 2 are 3 and 1, which gives level 2.
    const uint32_t level = MathHighBitPos(AV_PARTITION_CHUNK_TILES) - MathHighBitPos(2);
    // The added cell makes up for the walk's early end. A view range of 5000, say, would be 6.51
    // cells, rounded up to 7 and raised to 8.
    const uint32_t range = MathFloatToUnsignedCeil(AV_VIEW_RANGE / AV_PARTITION_CELL) + 1;
    const uint32_t *directEnd = nullptr, *reflectEnd = nullptr;
    const uint32_t* direct = MapVisGetLevel(0, level, &directEnd);
    const uint32_t* reflect = MapVisGetLevel(1, level, &reflectEnd);
    m.partition.QueryVisibleCells({eye.x, eye.y}, range, level, direct, directEnd, reflect,
                                  reflectEnd);
    for (PartitionCell* cell : m.partition.Results())
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            // A view can lie in several cells, and one visible cell is enough to stamp it. Old
            // stamps need no clearing because they differ from the current one.
            PartitionItemLink* link = m.partition.GetItemLink(tag->item);
            if (cell->flags & 2)
                link->stamp[0] = stamp;
            if (cell->flags & 1)
                link->stamp[1] = stamp;
        }
}

// The terrain cuts the pick ray; a map without terrain (the map stand-in) leaves it whole.
void IAvPickTerrainCut(const Coord3f& origin, const Coord3f& dir, float* distance) {
    const MapData* map = MapGetData();
    if (map && map->terrain)
        MapQueryIntersection(origin, dir, distance);
}

void IAvRenderList(TList<CAgent>& list, float time, TArray<HGrModel>* out) {
    for (CAgent* view = list.Head(); view; view = list.Next(view)) {
        // The range of list entries a view adds is how AvManagerPick later finds its models. It is
        // stored in 16 bits, so indices must stay below 65536.
        const uint32_t start = out->Count();
        if (view->Render(!AvManagerIsVisible(view), time, out)) {
            view->m_drawStart = uint16_t(start);
            view->m_drawCount = uint16_t(out->Count() - start);
        } else {
            // The empty range keeps picking from testing entries that now belong to other views.
            view->m_drawStart = view->m_drawCount = 0;
        }
    }
}

} // namespace

// Resets the focus, masks, hide count, mode and target cycle, but not the table or the draw lists,
// which AvManagerShutdown empties by removing the views.
void AvManagerInitialize(const Rect2f& mapRect) {
    AvManagerState& m = IAvMgr();
    m.partition.SetLinkOffset(LinkOffset<CAgent>(&CAgent::m_partLink));
    m.partition.Create(mapRect, AV_PARTITION_CHUNK_TILES);
    m.partitionMade = true;
    m.focusAgent = 0;
    m.focusMarker = 0;
    m.alert = 0;
    m.focusPoint = {};
    m.mask1 = m.mask2 = 0;
    m.hide = 0;
    m.mode = 0;
    IAvCycleRestart();
    m.cycleMask = 0;
}

void AvManagerShutdown() {
    AvManagerState& m = IAvMgr();
    // Each removal may trim several empty slots off the end, hence the second bounds test. With
    // views at 2 and 9, removing 9 cuts the table to 3 slots, and indices 8 to 3 are passed over.
    for (uint32_t i = m.table.Count(); i-- > 0;)
        if (i < m.table.Count() && m.table[i])
            AvManagerRemove(m.table[i]);
    IAvCloseDrawRefs();
    for (HModel model : m.deferred)
        AvModel().close(model);
    m.deferred.Clear();
    m.candidates.Clear();
    // Comes after the views are gone, because removing a view also takes it out of the partition.
    if (m.partitionMade)
        m.partition.Destroy();
    m.partitionMade = false;
}

void AvManagerAdd(CAgent* view) {
    AvManagerState& m = IAvMgr();
    const AgentId id = view->m_agentId;
    // The table grows just far enough: id 9 in a table of 4 makes 10 slots, and slots 4 to 9 start
    // as null.
    if (m.table.Count() <= id) {
        const uint32_t old = m.table.Count();
        m.table.SetCount(id + 1);
        for (uint32_t i = old; i <= id; ++i)
            m.table[i] = nullptr;
    }
    // An agent has at most one view, so an earlier one must be removed first.
    ASSERT_MSG(!m.table[id], "!s_agents[agentId]");
    m.table[id] = view;
    (view->m_typeTag == AV_TYPE_CHAR ? m.chars : m.others).Link(view);
    m.partition.InsertCircle(view, {view->m_position.x, view->m_position.y}, view->Radius());
    // The mask setters only reach views that exist at the time, so a new view gets its flags here.
    if (m.mask1 && IAvMatch(view, m.mask1, nullptr))
        view->SetFlags(AV_FLAG_MASK1, true);
    if (m.mask2 && IAvMatch(view, m.mask2, nullptr))
        view->SetFlags(AV_FLAG_MASK2, true);
}

// Detaches the view from each structure that points at it and then deletes it; the caller's
// pointer is dead afterwards.
void AvManagerRemove(CAgent* view) {
    AvManagerState& m = IAvMgr();
    if (view->m_selectLink.IsLinked()) {
        // Without a current view the cycle has no place to continue from, and the next step
        // chooses afresh.
        if (m.cycleCurrent == view)
            m.cycleCurrent = nullptr;
        view->m_selectLink.Unlink();
    }
    // The flag tells whether the view is in the candidate list, which saves the search for the
    // rest.
    if (view->m_flags & AV_FLAG_PICK_CANDIDATE) {
        for (uint32_t i = 0; i < m.candidates.Count(); ++i)
            if (m.candidates[i] == view) {
                m.candidates[i] = m.candidates[m.candidates.Count() - 1];
                m.candidates.Shrink(m.candidates.Count() - 1);
                break;
            }
    }
    AvSelectForget(view->m_agentId, view->m_typeTag == AV_TYPE_CHAR);
    view->FlushSequences();
    view->m_managerLink.Unlink();
    const AgentId id = view->m_agentId;
    ASSERT_MSG(id < m.table.Count() && m.table[id] == view, "s_agents[agentId] == agent");
    m.table[id] = nullptr;
    // Trims trailing empty slots so that the table ends with a view. With views at 2 and 9,
    // removing 9 leaves 3 slots, while removing 2 leaves the size alone.
    if (id + 1 == m.table.Count()) {
        uint32_t count = id;
        while (count && !m.table[count - 1])
            --count;
        m.table.Shrink(count);
    }
    // The partition's link is a member of the view, so it must be released before the delete.
    m.partition.Remove(view);
    delete view;
}

CAgent* ManagerFindAgent(AgentId agent) {
    AvManagerState& m = IAvMgr();
    return agent < m.table.Count() ? m.table[agent] : nullptr;
}

CAgent* ManagerFindAgentTyped(AgentId agent, uint32_t typeTag) {
    CAgent* view = ManagerFindAgent(agent);
    return view && view->m_typeTag == typeTag ? view : nullptr;
}

uint32_t AvGetAgentType(AgentId agent) {
    CAgent* view = ManagerFindAgent(agent);
    return view ? view->m_typeTag : 0;
}

// Appends in the order of agent ids and does not clear the list first.
void AvManagerEnumAgents(uint32_t mask, TArray<AgentId>* ids) {
    for (CAgent* view : IAvMgr().table)
        if (view && IAvMatch(view, mask, nullptr))
            ids->Add(view->m_agentId);
}

void AvManagerEnumAgentsInRect(uint32_t mask, const Rect2f& rect, TArray<AgentId>* ids) {
    AvManagerState& m = IAvMgr();
    if (!m.partitionMade)
        return;
    // The query works on whole cells, so a view near the rectangle but outside it can be included.
    const PartitionCellRect cells = m.partition.RectToCells(rect);
    m.partition.QueryCells(cells);
    for (PartitionCell* cell : m.partition.Results())
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            // A view covering several cells counts in the first of them the query visits.
            const uint8_t* covered = m.partition.GetItemLink(tag->item)->rect;
            // If a view covers columns 3 to 5 and the query starts at column 4, the larger value
            // is 4: its tag in column 4 counts and the one in column 5 is skipped.
            if (tag->x != (covered[0] > cells.x0 ? covered[0] : cells.x0) ||
                tag->y != (covered[1] > cells.y0 ? covered[1] : cells.y0))
                continue;
            CAgent* view = static_cast<CAgent*>(tag->item);
            if (IAvMatch(view, mask, nullptr))
                ids->Add(view->m_agentId);
        }
}

uint32_t AvManagerTableCount() {
    return IAvMgr().table.Count();
}

// Takes the handle over, so the caller must not close it.
void AvManagerDeferClose(HModel model) {
    IAvMgr().deferred.Add(model);
}

void AvManagerUpdate(float seconds) {
    AvManagerState& m = IAvMgr();
    // Closing these first gives a model deferred after the previous update the render in between.
    for (HModel model : m.deferred)
        AvModel().close(model);
    m.deferred.Clear();
    AvCharUpdateData(seconds);
    if (AvCharActionsCongested())
        AvCharFlushCongested();
    // The count is read anew on each pass, since an update may change the table. The view is used
    // again right after its own Update, so Update must not remove the view it runs on.
    for (uint32_t i = 0; i < m.table.Count(); ++i) {
        CAgent* view = m.table[i];
        if (!view)
            continue;
        view->Update(seconds);
        // Inserted again after the update so that its cells follow its new position and radius.
        m.partition.InsertCircle(view, {view->m_position.x, view->m_position.y}, view->Radius());
    }
    AvCharAdvancePointerBob(seconds);
}

void AvManagerRender(float time, TArray<HGrModel>* list) {
    AvManagerState& m = IAvMgr();
    // Raising the stamp makes the marks of all earlier queries stale at once.
    IAvStampVisible(++m.partition.m_queryStamp);
    // A list of its own keeps indices starting at 0, in step with drawRefs, even if the caller's
    // list already holds models. The caller's list may be null.
    TArray<HGrModel> frame;
    if (!m.chars.IsEmpty()) {
        // A character's render may draw into a texture of its own and move the transforms.
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        IAvRenderList(m.chars, time, &frame);
        if (IGrDeviceGetCurrentId() != DDI_INVALID_ID)
            GrDeviceSetRenderTarget(nullptr, nullptr, true);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        // Only the characters' models are in the frame at this point; the other views and the
        // mannequins are added afterwards.
        GrModelSetFrustumList(frame.Count(), frame.Ptr());
    }
    IAvRenderList(m.others, time, &frame);
    AvMannequinRender(AvGetCameraEye(), time, &frame);
    // Last frame's reference stays where the same model (the object behind the handle, of
    // whichever maker) is drawn at the same place of the list: a steady scene makes and
    // closes no handle. The others go only now, so a model
    // a view let go of lasts through its render.
    const uint32_t kept = m.drawRefs.Count();
    for (uint32_t i = 0; i < frame.Count(); ++i) {
        const HGrModel model = frame[i];
        if (i >= kept) {
            m.drawRefs.Add(HandleDuplicate(model));
        } else if (!model || m.drawRefs[i]->object != model->object) {
            HandleClose(m.drawRefs[i]);
            m.drawRefs[i] = HandleDuplicate(model);
        }
        if (list)
            list->Add(model);
    }
    // With five references held and three models drawn, entries 3 and 4 are closed and the list is
    // cut to three.
    for (uint32_t i = frame.Count(); i < kept; ++i)
        HandleClose(m.drawRefs[i]);
    if (frame.Count() < kept)
        m.drawRefs.SetCount(frame.Count());
}

// True when the latest query stamped the view for the direct sight or for the reflection. The
// answer changes only with the next render.
bool AvManagerIsVisible(const CAgent* view) {
    const uint32_t stamp = IAvMgr().partition.m_queryStamp;
    return view->m_partLink.stamp[0] == stamp || view->m_partLink.stamp[1] == stamp;
}

// Casts a ray through the screen point and returns the agent hit, or 0. HitTest gives the first
// choice; the drawn models are a second choice, used only when no view passes the first.
AgentId AvManagerPick(uint32_t mask, float x, float y) {
    AvManagerState& m = IAvMgr();
    Coord3f nearPoint, farPoint;
    GrTransformScreenToWorld(&nearPoint, x, y, 0);
    GrTransformScreenToWorld(&farPoint, x, y, 1);
    Coord3f dir = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    MathNormalize(&dir);
    const Coord3f& origin = nearPoint;
    float maxDistance = AV_VIEW_RANGE;
    // Shortens the reach to the ground, so views behind a hill are out of range.
    IAvPickTerrainCut(origin, dir, &maxDistance);

    float minDistance = AV_PICK_MIN_DEFAULT;
    if (CAgent* focus = ManagerFindAgent(m.focusAgent)) {
        const Coord3f& p = focus->m_position;
        const float dx = p.x - origin.x, dy = p.y - origin.y, dz = p.z - origin.z;
        // With the focus agent 1000 away, first-choice hits at 900 or less are refused, which
        // keeps things between the camera and the focus from winning.
        minDistance = AV_PICK_MIN_FACTOR * std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    // Views that fail lose the flag, then the list is emptied. The loop below rebuilds it from the
    // flags left and from views newly hit, so staying a candidate and becoming one use different
    // slopes.
    for (CAgent* view : m.candidates)
        if (!AvManagerIsVisible(view) || !IAvMatch(view, mask, nullptr) || m.hide < 0 ||
            !view->RayHitsCylinder(origin, dir, maxDistance, AV_PICK_SLOPE_KEEP))
            view->SetFlags(AV_FLAG_PICK_CANDIDATE, false);
    m.candidates.Clear();

    CAgent *best = nullptr, *secondary = nullptr;
    float bestDistance = maxDistance, secondaryDistance = maxDistance;
    for (CAgent* view : m.table) {
        float bias = 0;
        if (!view || !AvManagerIsVisible(view) || !IAvMatch(view, mask, &bias))
            continue;
        if (m.hide >= 0) {
            if (view->m_flags & AV_FLAG_PICK_CANDIDATE) {
                m.candidates.Add(view);
            } else if (view->RayHitsCylinder(origin, dir, maxDistance, AV_PICK_SLOPE_JOIN)) {
                view->SetFlags(AV_FLAG_PICK_CANDIDATE, true);
                m.candidates.Add(view);
            }
        }
        float distance = bestDistance;
        if (view->HitTest(origin, dir, &distance)) {
            // The bias acts as extra distance: a hit at 300 with bias 1 competes as 500.
            distance += bias * AV_PICK_BIAS_DISTANCE;
            // Clamping instead of rejecting lets a biased hit still win when nothing nearer is
            // found.
            if (distance > maxDistance)
                distance = maxDistance;
            // Equality is accepted, so of two equal hits the later in the table wins.
            if (distance > minDistance && distance <= bestDistance) {
                bestDistance = distance;
                best = view;
            }
        }
        // A first-choice hit decides the result, so model tests are pointless from here on.
        if (best)
            continue;
        // The range comes from the last render, and the second bound guards against a reference
        // list that has since become shorter, as after a shutdown.
        for (uint32_t i = view->m_drawStart;
             i < uint32_t(view->m_drawStart) + view->m_drawCount && i < m.drawRefs.Count(); ++i) {
            float hit = maxDistance;
            if (!view->ModelRayTest(m.drawRefs[i], origin, dir, &hit))
                continue;
            hit += bias * AV_PICK_BIAS_DISTANCE;
            if (hit > maxDistance)
                hit = maxDistance;
            // The second choice is free of the focus distance and only has to lie beyond 20.
            if (hit > AV_PICK_SECONDARY_MIN && hit <= secondaryDistance) {
                secondaryDistance = hit;
                secondary = view;
            }
        }
    }
    if (best)
        return best->m_agentId;
    return secondary ? secondary->m_agentId : 0;
}

// Lower scores are better. A view 300 away and a quarter turn off the facing scores 300 + 5 = 305,
// and a bias of 1 raises that to 1055. Fails without a focus view, for the focus itself and for a
// view the mask refuses.
bool AvManagerCycleScore(const CAgent* view, uint32_t mask, float* score) {
    CAgent* focus = ManagerFindAgent(IAvMgr().focusAgent);
    float bias = 0;
    if (!focus || view == focus || !IAvMatch(const_cast<CAgent*>(view), mask, &bias))
        return false;
    const float dx = view->m_position.x - focus->m_position.x;
    const float dy = view->m_position.y - focus->m_position.y;
    float angle = std::atan2(dy, dx);
    // Both angles are brought to the range from 0 to a full turn before they are compared.
    if (angle < 0)
        angle += AV_CYCLE_TWO_PI;
    float facing = focus->m_facingAngle;
    if (facing < 0)
        facing += AV_CYCLE_TWO_PI;
    float diff = std::fabs(angle - facing);
    // Takes the short way round: angles 6.0 and 0.2 differ by 5.8, which becomes about 0.48.
    if (diff > AV_CYCLE_PI)
        diff = AV_CYCLE_TWO_PI - diff;
    *score =
        diff * AV_CYCLE_ANGLE_WEIGHT + std::sqrt(dx * dx + dy * dy) + bias * AV_CYCLE_BIAS_DISTANCE;
    return true;
}

namespace {

// Adds the score limit to the test; the score output may be null.
bool IAvScores(const CAgent* view, uint32_t mask, float* score) {
    float s;
    if (!AvManagerCycleScore(view, mask, &s) || s > AV_CYCLE_LIMIT)
        return false;
    if (score)
        *score = s;
    return true;
}

// The unvisited view with the lowest (highest when `highest`) score; ties: the later.
CAgent* IAvCycleChoose(uint32_t mask, bool highest) {
    CAgent* chosen = nullptr;
    float chosenScore = 0;
    for (CAgent* view : IAvMgr().table) {
        float score;
        if (!view || view->m_selectLink.IsLinked() || !IAvScores(view, mask, &score))
            continue;
        if (!chosen || (highest ? score >= chosenScore : score <= chosenScore)) {
            chosen = view;
            chosenScore = score;
        }
    }
    return chosen;
}

// Walks the visited list from `from` (inclusive) in one direction to the first view
// that still scores, unlinking those that do not.
CAgent* IAvCycleWalk(CAgent* from, uint32_t mask, bool backwards) {
    TList<CAgent>& visited = IAvMgr().visited;
    for (CAgent* view = from; view;) {
        // Fetched before the unlink, which would lose the neighbours. An unlinked view counts as
        // unvisited and may be chosen again later.
        CAgent* next = backwards ? visited.Prev(view) : visited.Next(view);
        if (IAvScores(view, mask, nullptr))
            return view;
        view->m_selectLink.Unlink();
        view = next;
    }
    return nullptr;
}

// The view's screen x (x / w) through the current transforms; false behind the camera.
bool IAvScreenX(const CAgent* view, float* x) {
    Coord3f p = view->m_position;
    GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &p);
    float point[1][4] = {{p.x, p.y, p.z, 1}};
    GrTransformProjectPoints(1, point);
    if (point[0][3] <= 0)
        return false;
    *x = point[0][0] / point[0][3];
    return true;
}

// The nearest scoring view on the screen to the right (left) of the current one, else the
// leftmost (rightmost) one; the current view stays when there is no other.
CAgent* IAvCycleScreen(CAgent* current, uint32_t mask, bool right) {
    float cx = 0;
    // A current view without a screen position gives no side to search from, so it stays.
    if (!current || !IAvScreenX(current, &cx))
        return current;
    CAgent *nearest = nullptr, *wrap = nullptr;
    float nearestX = 0, wrapX = 0;
    for (CAgent* view : IAvMgr().table) {
        float x;
        if (!view || view == current || !IAvScores(view, mask, nullptr) || !IAvScreenX(view, &x))
            continue;
        const bool beyond = right ? x > cx : x < cx;
        // With the current view at 0.1 and others at -0.5, 0.3 and 0.8, a step right takes 0.3.
        // From 0.8 nothing lies beyond, and the wrap goes to -0.5.
        if (beyond && (!nearest || (right ? x < nearestX : x > nearestX))) {
            nearest = view;
            nearestX = x;
        }
        if (!wrap || (right ? x < wrapX : x > wrapX)) {
            wrap = view;
            wrapX = x;
        }
    }
    if (nearest)
        return nearest;
    return wrap ? wrap : current;
}

} // namespace

void AvManagerCycleReset() {
    IAvCycleRestart();
    IAvMgr().cycleMask = 0;
}

// Next and previous first retrace the visited list, then take an unvisited view, and wrap round
// the list only when none is left. Returns 0 without a focus view or when nothing scores.
AgentId AvManagerCycleTarget(uint32_t step, uint32_t mask) {
    AvManagerState& m = IAvMgr();
    if (!ManagerFindAgent(m.focusAgent))
        return 0;
    if (step == AV_CYCLE_RIGHT || step == AV_CYCLE_LEFT) {
        // A sideways step leaves the visited list alone, so the current view may not be linked in
        // it; the code below checks for that.
        if (mask == m.cycleMask && m.cycleCurrent) {
            m.cycleCurrent = IAvCycleScreen(m.cycleCurrent, mask, step == AV_CYCLE_RIGHT);
            return m.cycleCurrent ? m.cycleCurrent->m_agentId : 0;
        }
        step = AV_CYCLE_NEAREST; // nothing current to start from
    }
    // Visits made under another mask say nothing about this one, so a new mask starts the cycle
    // over.
    if (step == AV_CYCLE_NEAREST || mask != m.cycleMask) {
        IAvCycleRestart();
        m.cycleMask = mask;
    }
    TList<CAgent>& visited = m.visited;
    CAgent* chosen = nullptr;
    if (step == AV_CYCLE_NEAREST) {
        float best = 0;
        for (CAgent* view : m.table) {
            float score;
            // The strict comparison gives a tie to the lower agent id. No visited test is needed,
            // as the list was just emptied.
            if (view && IAvScores(view, mask, &score) && (!chosen || score < best)) {
                chosen = view;
                best = score;
            }
        }
        if (chosen)
            visited.Link(chosen);
    } else {
        const bool backwards = step == AV_CYCLE_PREVIOUS;
        if (m.cycleCurrent && m.cycleCurrent->m_selectLink.IsLinked()) {
            CAgent* after = backwards ? visited.Prev(m.cycleCurrent) : visited.Next(m.cycleCurrent);
            chosen = IAvCycleWalk(after, mask, backwards);
        }
        if (!chosen) {
            // Forward takes the lowest remaining score and backwards the highest. They are linked
            // at opposite ends, so the list keeps the order in which it is walked.
            chosen = IAvCycleChoose(mask, backwards);
            if (chosen)
                visited.Link(chosen, backwards ? LIST_LINK_AFTER : LIST_LINK_BEFORE);
        }
        if (!chosen)
            chosen = IAvCycleWalk(backwards ? visited.Tail() : visited.Head(), mask, backwards);
    }
    m.cycleCurrent = chosen;
    return chosen ? chosen->m_agentId : 0;
}

namespace {
// A filter can depend on the focus agent, as the item views' owner test does, so its result is
// stale after a focus change.
void IAvReapplyMasks(CAgent* view) {
    if (!view)
        return;
    IAvApplyMask(view, AV_FLAG_MASK1, IAvMgr().mask1);
    IAvApplyMask(view, AV_FLAG_MASK2, IAvMgr().mask2);
}
void IAvFocusChanged(CAgent* view) {
    // The cast yields null for a missing view and for one that is not a character, so callers need
    // not check.
    if (auto* character = dynamic_cast<IAgentView::CChar*>(view))
        character->OnFocusChanged();
}
} // namespace

void AvManagerSetFocusAgent(AgentId agent, bool ownPlayerAgent) {
    AvManagerState& m = IAvMgr();
    // Has to be looked up before the focus id is overwritten, since the old view is notified as
    // well.
    CAgent* old = ManagerFindAgent(m.focusAgent);
    // Set before the notifications, because views compare themselves with AvManagerGetFocusAgent
    // while handling them.
    m.focusAgent = agent;
    m.focusMarker = 0;
    AvManagerSetMode(AV_MODE_FOREIGN_FOCUS, !ownPlayerAgent);
    IAvFocusChanged(old);
    IAvFocusChanged(ManagerFindAgent(agent));
    AvItemViewFocusChanged();
    IAvReapplyMasks(ManagerFindAgent(agent));
    IAvReapplyMasks(old);
}

void AvManagerSetFocusMarker(uint32_t marker, float x, float y) {
    AvManagerState& m = IAvMgr();
    CAgent* old = ManagerFindAgent(m.focusAgent);
    m.focusAgent = 0;
    m.focusMarker = marker;
    AvManagerSetMode(AV_MODE_FOREIGN_FOCUS, true);
    // The marker comes with x and y only; the height is read from the map.
    m.focusPoint = {x, y, MapGetAltitude({x, y, 0}, 0)};
    IAvFocusChanged(old);
    AvItemViewFocusChanged();
    IAvReapplyMasks(old);
}

uint32_t AvManagerGetFocusMarker() {
    return IAvMgr().focusMarker;
}

// A count, not a switch: each add needs its own release, and a release at zero asserts.
void AvManagerAlertAdd() {
    ++IAvMgr().alert;
}

void AvManagerAlertRelease() {
    ASSERT_MSG(IAvMgr().alert, "s_refCountAlert");
    --IAvMgr().alert;
}

uint32_t AvManagerAlertCount() {
    return IAvMgr().alert;
}

void AvManagerSetSkillTextOption(uint32_t option) {
    IAvMgr().skillTextOption = option;
}

uint32_t AvManagerGetSkillTextOption() {
    return IAvMgr().skillTextOption;
}

AgentId AvManagerGetFocusAgent() {
    return IAvMgr().focusAgent;
}

void AvManagerSetFocusPoint(const Coord3f& point) {
    IAvMgr().focusPoint = point;
}

const Coord3f& AvManagerGetFocusPoint() {
    return IAvMgr().focusPoint;
}

// Flags are recomputed only when the mask differs. The new mask is stored for views added later.
void AvSetFilterMask1(uint32_t mask) {
    AvManagerState& m = IAvMgr();
    if (mask == m.mask1)
        return;
    for (CAgent* view : m.table)
        if (view)
            IAvApplyMask(view, AV_FLAG_MASK1, mask);
    m.mask1 = mask;
}

void AvSetFilterMask2(uint32_t mask) {
    AvManagerState& m = IAvMgr();
    if (mask == m.mask2)
        return;
    for (CAgent* view : m.table)
        if (view)
            IAvApplyMask(view, AV_FLAG_MASK2, mask);
    m.mask2 = mask;
}

// Re-evaluates one view under unchanged masks, a case the setters skip by returning early.
void AvManagerRetestMasks(CAgent* view) {
    IAvApplyMask(view, AV_FLAG_MASK1, IAvMgr().mask1);
    IAvApplyMask(view, AV_FLAG_MASK2, IAvMgr().mask2);
}

uint32_t AvGetFilterMask1() {
    return IAvMgr().mask1;
}

uint32_t AvGetFilterMask2() {
    return IAvMgr().mask2;
}

// The team masks need the preference, map kind 1 and the mission flag together; a missing one
// gives the default mask.
uint32_t AvChooseFilterMask2(bool teamColorsPref, uint32_t mapKind, uint32_t missionFlags,
                             bool observer) {
    if (teamColorsPref && mapKind == 1 && (missionFlags & 0x40000))
        return observer ? AV_MASK2_TEAM_OBSERVER : AV_MASK2_TEAM_PLAYER;
    return AV_MASK2_DEFAULT;
}

int32_t AvManagerGetHideCount() {
    return IAvMgr().hide;
}

// Calls nest, and only the step from 0 to -1 touches the views. After two hides the count is -2,
// so the first show changes nothing and the second clears the flags.
void AvManagerHide() {
    AvManagerState& m = IAvMgr();
    if (--m.hide == -1)
        for (CAgent* view : m.table)
            if (view)
                view->SetFlags(AV_FLAG_HIDDEN, true);
}

void AvManagerShow() {
    AvManagerState& m = IAvMgr();
    if (++m.hide == 0)
        for (CAgent* view : m.table)
            if (view)
                view->SetFlags(AV_FLAG_HIDDEN, false);
}

uint32_t AvManagerGetMode() {
    return IAvMgr().mode;
}

// Changes only the given bits, so separate callers can each manage their own.
void AvManagerSetMode(uint32_t bits, bool on) {
    AvManagerState& m = IAvMgr();
    m.mode = on ? (m.mode | bits) : (m.mode & ~bits);
}

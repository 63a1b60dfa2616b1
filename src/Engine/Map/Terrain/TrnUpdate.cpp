/*
 * Keeps the terrain chunks around the camera built, lit, textured and decimated, a limited number
 * of work units at a time. SetCamera turns a position into chunk cells, and a crossing raises the
 * generation, releases the chunks left behind and queues the new ones. Run takes tasks from the
 * queue, pays for their steps and leaves a step it can't afford at its place for a later call.
 * Finished geosets, materials and index lists wait on the chunk as pending, and are installed as a
 * batch when the queue's key changes. Flags on the chunk mirror its place in the queue and the
 * lists, so flag and entry must change together.
 */
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapTrace.h"
#include "Engine/Map/Terrain/TrnLight.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include <cmath>

using namespace ITerrain;

namespace {

// Multiplies the view distance in MoveActiveRect. TrnSetViewScale keeps it at 1 or more and does
// not itself move the active rectangle.
uint32_t s_trnViewScale = 1;

struct TrnPrefs {
    int32_t texQuality;
    int32_t reflections;
};
// One set for the process; a terrain takes up the texture quality when TrnPrefsApply is called on
// it.
TrnPrefs s_prefs = {2, 1};

// SetCamera counts in these half steps and shifts right by one to get whole chunks.
constexpr float TRN_HALF_CHUNK = 1536.0f;
// A radius of 12 gives at most 2 * 12 + 1 = 25 chunks a side, which is TRN_VIS_SIDE, so the whole
// active rectangle fits the visibility rows.
constexpr uint32_t TRN_MAX_RADIUS = 12;
// Urgencies and budgets are in thousands of units, because Run multiplies them by 1000: 3 here
// allows 3000 units.
constexpr uint32_t TRN_URGENCY_IDLE = 3;
constexpr uint32_t TRN_URGENCY_NEAR = 10;
constexpr uint32_t TRN_URGENCY_JUMP = 5000;
constexpr uint32_t TRN_FLUSH_BUDGET = 5000;
// Plain units, unlike the budgets above: DecimateFlush puts this straight into an allowance.
constexpr int32_t TRN_DECIMATE_FLUSH_UNITS = 5000000;
constexpr uint32_t TRN_RENDER_GROUP = 5;
constexpr uint32_t TRN_VIS_LEVEL = 4;
constexpr int32_t TRN_VIS_CENTRE = 12;
constexpr uint32_t TRN_VIS_SIDE = 25;
// Six indices, two triangles, for each quad of four vertices.
constexpr uint32_t TRN_HIGH_INDEX_COUNT = 6 * TRN_HIGH_VERTEX_COUNT / 4;
// Picked by TrnSetBudget's level. The last one times 1000 passes the 32-bit range, and Run caps it
// at INT32_MAX.
const uint32_t s_trnBudgets[MAP_TERRAIN_BUDGETS] = {3000, 5000, 5000000};

// Null turns logging off. The array belongs to whoever passed it to TrnUpdateTestLogCharges.
TArray<TrnCharge>* s_trnChargeLog = nullptr;

// The frame's allowance, in work units.
struct TrnAllowance {
    int32_t left;
    // Pays in full or not at all: with 100 left a cost of 120 returns false and leaves 100.
    // Callers pay before they change anything, so a refused step can simply be tried again later.
    // The step costs asked for here reach 1000 at most, so the 3000 units of an idle frame cover
    // at least one of them.
    bool Pay(uint32_t cost, uint32_t step = TRN_STEP_TEXTURE, const TrnChunk* chunk = nullptr) {
        if (left < int32_t(cost))
            return false;
        left -= int32_t(cost);
        if (s_trnChargeLog)
            s_trnChargeLog->Add({step, cost, chunk ? chunk->x : 0u, chunk ? chunk->y : 0u, left});
        return true;
    }
};

// floor(v / step), held far inside int32 for any camera, NaN included.
int32_t TrnFloorDiv(float v, float step) {
    // Floor rather than truncation, so that -0.5 gives cell -1 and a camera just outside the map
    // is not counted in cell 0.
    float q = std::floor(v / step);
    // Written as a negated comparison because each comparison with NaN is false; NaN therefore
    // lands here too, before the cast that could not represent it.
    if (!(q > -1.0e9f))
        q = -1.0e9f;
    if (q > 1.0e9f)
        q = 1.0e9f;
    return int32_t(q);
}

// Signed 64-bit input lets a centre minus a radius go below zero before clamping. The result may
// equal hi, since callers use it as an exclusive end.
uint32_t TrnClamp(int64_t v, uint32_t hi) {
    return v < 0 ? 0u : v > int64_t(hi) ? hi : uint32_t(v);
}

// Rectangles are half open: x0 and y0 are inside, x1 and y1 are not.
bool TrnRectHas(const TrnChunkRect& r, uint32_t x, uint32_t y) {
    return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

bool TrnRectEmpty(const TrnChunkRect& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

// Strips of a that lie outside b: above, below, then left and right of b's rows.
uint32_t TrnRectMinus(const TrnChunkRect& a, const TrnChunkRect& b, TrnChunkRect out[4]) {
    if (TrnRectEmpty(a))
        return 0;
    // Rectangles that merely touch do not overlap, and then the whole of a comes back as one
    // piece.
    bool overlap = !TrnRectEmpty(b) && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
    if (!overlap) {
        out[0] = a;
        return 1;
    }
    uint32_t n = 0;
    // The left and right strips cover just the rows shared with b, so no chunk falls in two
    // strips. With a = {0,0,5,5} and b = {1,1,6,6} the pieces are {0,0,5,1} above and {0,1,1,5} at
    // the left, and the corner chunk belongs to the first alone.
    uint32_t my0 = a.y0 > b.y0 ? a.y0 : b.y0, my1 = a.y1 < b.y1 ? a.y1 : b.y1;
    if (a.y0 < b.y0)
        out[n++] = {a.x0, a.y0, a.x1, b.y0};
    if (a.y1 > b.y1)
        out[n++] = {a.x0, b.y1, a.x1, a.y1};
    if (a.x0 < b.x0)
        out[n++] = {a.x0, my0, b.x0, my1};
    if (a.x1 > b.x1)
        out[n++] = {b.x1, my0, a.x1, my1};
    return n;
}

// The flag mirrors membership, which keeps a chunk from being listed twice. Install clears it, and
// ReleaseRect takes the entry out of the list when the chunk goes first. Unbuilt chunks are
// refused because TrnInstallAll asserts that its chunks are built.
void TrnInstallListAdd(TrnUpdate* u, TrnChunk* chunk) {
    if (!chunk->ChunkIsBuilt() || chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL))
        return;
    chunk->flags |= CHUNK_FLAG_AWAITING_INSTALL;
    u->installList.Add({chunk->x, chunk->y});
}

// Stores a coordinate and not a pointer, so the modeling phase looks the chunk up again and can
// skip one that has gone.
void TrnModelingListAdd(TrnUpdate* u, TrnChunk* chunk) {
    if (chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING))
        return;
    chunk->flags |= CHUNK_FLAG_AWAITING_MODELING;
    u->modelingList.Add({chunk->x, chunk->y});
}

// Build, Predecimate and Texture for a chunk without a queued Build.
void TrnQueueChunkBuild(TrnTerrain* terrain, TrnChunk* chunk, uint32_t extraFlags) {
    // The flags are set along with the tasks because callers test them to learn what is already
    // queued.
    chunk->flags |= CHUNK_FLAG_QUEUED_BUILD | CHUNK_FLAG_QUEUED_PREDECIMATE | CHUNK_FLAG_QUEUED_TEXTURE | extraFlags;
    // Tasks queued under one generation share a key, and Run installs their results when the key
    // moves on.
    uint32_t key = terrain->update.generation;
    // Taken from the chunk itself, so x and y must be valid even before the first build; QueueRect
    // fills them in for that reason.
    TrnChunkCoord c = {chunk->x, chunk->y};
    terrain->taskQueue.Add(TASK_BUILD, key, c);
    terrain->taskQueue.Add(TASK_PREDECIMATE, key, c);
    terrain->taskQueue.Add(TASK_TEXTURE, key, c);
    if (extraFlags & CHUNK_FLAG_QUEUED_LIGHT)
        terrain->taskQueue.Add(TASK_LIGHT, key, c);
}

// Callers test CHUNK_FLAG_QUEUED_TEXTURE first, or the chunk would be queued twice. The flag is
// cleared when texturing starts, so a chunk may be queued again while its present texture is in
// progress.
void TrnQueueChunkTexture(TrnTerrain* terrain, TrnChunk* chunk) {
    chunk->flags |= CHUNK_FLAG_QUEUED_TEXTURE;
    terrain->taskQueue.Add(TASK_TEXTURE, terrain->update.generation, {chunk->x, chunk->y});
}

// ---- Texturing ----

void TrnTexBeginChunk(TrnTerrain* terrain, TrnChunk* chunk) {
    TrnTex::BeginChunk(terrain, {chunk->x, chunk->y});
}

// The light and colour levels of a chunk given up part way would trip the next chunk's
// "!m_lightMap" / "!m_loResBuffer".
void TrnTexAbandonChunk(TrnTerrain* terrain, TrnChunk*) {
    terrain->tex.FreeChunkBuffers();
}

// Phases 1 to 5 pay out of the frame's units themselves; the charge is logged here.
bool TrnTexRunStep(TrnTerrain* terrain, TrnChunk* chunk, TextureTask* task, TrnAllowance* allowance) {
    // The texture steps lower the allowance directly, so the amount spent is the difference. It is
    // logged for the call that completes a step, not for calls that stop short.
    const int32_t before = allowance->left;
    bool done = false;
    switch (task->phase) {
    case 1:
        done = TrnTexShadowStep(terrain, task, &allowance->left);
        break;
    case 2:
        done = TrnTexLightStep(terrain, task, &allowance->left);
        break;
    case 3:
        done = TrnTexBakeStep(terrain, task, &allowance->left);
        break;
    case 4:
        done = TrnTexBakeMips(terrain, task, &allowance->left);
        break;
    case 5:
        done = chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL) ? TrnTex::FinishHighDetail(terrain, task, &allowance->left)
                                                        : TrnTex::FinishNormal(terrain, task, &allowance->left);
        break;
    default:
        ASSERT_NO_VALID_CASE(task->phase);
        return false;
    }
    if (done && s_trnChargeLog)
        s_trnChargeLog->Add({TRN_STEP_TEXTURE, uint32_t(before - allowance->left), chunk->x, chunk->y, allowance->left});
    return done;
}

// ---- Steps ----

TrnChunk* TrnTaskChunk(TrnTerrain* terrain, uint32_t x, uint32_t y) {
    // Gives null when the slot holds no chunk. Tasks and lists carry coordinates, so their users
    // either test for this or assert that ReleaseRect has removed the entry.
    return terrain->chunkMgr.Get({x, y});
}

// Phase 0 of a build: prepares a new chunk, fills the vertices and leaves the task at the head
// with phase 1, from which TrnRunMakeGeoset goes on, perhaps in a later frame.
bool TrnRunBuild(TrnTerrain* terrain, BuildTask* task, TrnAllowance* allowance) {
    TrnChunk* chunk = TrnTaskChunk(terrain, task->x, task->y);
    ASSERT_MSG(chunk, "chunk");
    if (!allowance->Pay(chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL) ? 1000 : 120, TRN_STEP_BUILD, chunk))
        return false;
    TrnUpdate& u = terrain->update;
    const TrnChunkCoord coord = {task->x, task->y};
    // First build only. A rebuilt chunk keeps its coordinate, its neighbour links and its corner
    // heights.
    if (!chunk->ChunkIsBuilt()) {
        chunk->SetCoord(coord, terrain->rect);
        chunk->LinkNeighbours(&terrain->chunkMgr, terrain->chunkMgr.m_gridDims, coord);
        const TMapGrid<float>& h = terrain->mapMgr.heights;
        uint32_t gx = coord.x * TRN_CHUNK_CELLS, gy = coord.y * TRN_CHUNK_CELLS;
        // The far corners are the first samples of the next chunks, so the height grid must hold
        // one sample more than its cells in each direction.
        chunk->SetCornerHeights(h.At(gx, gy), h.At(gx + TRN_CHUNK_CELLS, gy), h.At(gx, gy + TRN_CHUNK_CELLS),
                                h.At(gx + TRN_CHUNK_CELLS, gy + TRN_CHUNK_CELLS));
        chunk->UpdateDetail(terrain, u.camera);
        chunk->flags |= CHUNK_FLAG_BUILT;
    }
    // The flag is read again rather than kept from the charge above, so a change made by
    // UpdateDetail counts.
    if (chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL)) {
        TrnBuildHighDetailVertices(&u, terrain, coord);
        // Records whose vertices the shared high-detail buffer holds; phase 1 compares it before
        // using them.
        u.highCoord = coord;
    } else {
        TrnBuildVertices(&u, terrain, coord);
    }
    // BUILDING tells ReleaseRect that the head build task is this chunk's. With QUEUED_BUILD
    // cleared, a further change can queue another build while this one runs.
    chunk->flags = (chunk->flags & ~CHUNK_FLAG_QUEUED_BUILD) | CHUNK_FLAG_BUILDING;
    task->phase = 1;
    return true;
}

// Phase 1 of a build: turns the vertices into a geoset, parks it as pending on the chunk and
// removes the task from the queue.
bool TrnRunMakeGeoset(TrnTerrain* terrain, BuildTask* task, TrnAllowance* allowance) {
    TrnChunk* chunk = TrnTaskChunk(terrain, task->x, task->y);
    ASSERT_MSG(chunk && chunk->ChunkIsBuilt(), "ChunkIsBuilt(chunk)");
    bool high = chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL);
    bool dirty = chunk->FlagTest(CHUNK_FLAG_GEOMETRY_DIRTY);
    // Dirty geometry adds 870 units in either class, 130 to 1000 or 100 to 970, for the box errors
    // and peaks computed below.
    if (!allowance->Pay(dirty ? (high ? 1000 : 970) : (high ? 130 : 100), TRN_STEP_GEOSET, chunk))
        return false;
    TrnUpdate& u = terrain->update;
    const TrnChunkCoord coord = {task->x, task->y};
    if (dirty) {
        TrnComputeBoxErrors(terrain, coord);
        TrnComputeBoxPeaks(terrain, coord);
        chunk->flags &= ~CHUNK_FLAG_GEOMETRY_DIRTY;
    }
    HGrGeoset geoset;
    if (high) {
        // The detail class may have changed since phase 0: the buffer must be this chunk's.
        if (!u.highVertices || u.highCoord.x != coord.x || u.highCoord.y != coord.y)
            TrnBuildHighDetailVertices(&u, terrain, coord);
        ASSERT_MSG(u.highVertices, "vertex");
        auto* indices = static_cast<uint16_t*>(MemAlloc(TRN_HIGH_INDEX_COUNT * sizeof(uint16_t)));
        // Quad k uses vertices 4k to 4k + 3. For k = 1 the triangles are 4, 5, 6 and 6, 5, 7,
        // which share the edge from 5 to 6.
        for (uint32_t k = 0; k < TRN_HIGH_VERTEX_COUNT / 4; ++k) {
            uint16_t b = uint16_t(4 * k);
            const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1),
                                      uint16_t(b + 3)};
            MemCopy(indices + 6 * k, quad, sizeof(quad));
        }
        // The adopt flags hand both buffers to the geoset. That is why the indices are not freed
        // here and highVertices is set to null, or Destroy would free it a second time.
        geoset = GrGeosetCreate(TRN_HIGH_VERTEX_COUNT, TRN_FVF_HIGH_DETAIL, u.highVertices, TRN_HIGH_INDEX_COUNT,
                                indices, GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
        u.highVertices = nullptr;
        // No chunk has this coordinate, so a later high-detail build can't take the buffer for its
        // own.
        u.highCoord = {0xFFFFFFFF, 0xFFFFFFFF};
    } else {
        TrnBuildVertices(&u, terrain, coord); // nothing when phase 0 filled it for this chunk
        // Created without indices: those come from the decimate task and are set by Install. The
        // vertices are not adopted, as the array is reused for the next chunk.
        geoset = GrGeosetCreate(TRN_VERTEX_COUNT, TRN_FVF_NORMAL_DETAIL, u.vertices.Ptr(), 0, nullptr, 0);
    }
    chunk->SetPendingGeoset(geoset);
    // Drops the local reference, so the chunk must hold its own by now.
    HandleClose(geoset);
    chunk->flags = (chunk->flags & ~CHUNK_FLAG_BUILDING) | CHUNK_FLAG_FORCE_RESELECT;
    TrnInstallListAdd(&u, chunk);
    terrain->taskQueue.RemoveHead(TASK_BUILD);
    return true;
}

// Selects the chunk's level of detail for the present camera. Chunks that need triangulating
// gather in triangulationList, which the decimate task works through afterwards.
bool TrnRunPredecimate(TrnTerrain* terrain, PredecimateTask* task, TrnAllowance* allowance) {
    TrnChunk* chunk = TrnTaskChunk(terrain, task->x, task->y);
    if (!allowance->Pay(45, TRN_STEP_PREDECIMATE, chunk))
        return false;
    if (chunk && chunk->ChunkIsBuilt()) {
        // Cleared before the selection, so a later camera move can queue the chunk again. A chunk
        // that has gone costs the same 45 units, and its task is dropped.
        chunk->flags &= ~CHUNK_FLAG_QUEUED_PREDECIMATE;
        chunk->SelectLod(terrain->update.camera, &terrain->update.triangulationList);
    }
    terrain->taskQueue.RemoveHead(TASK_PREDECIMATE);
    return true;
}

uint32_t TrnTriangulationCost(const TrnChunk* chunk) {
    // Fixed point for 200 + 1.4 units a leaf: 1433 / 1024 is about 1.4 and 204800 / 1024 is 200.
    // For 100 leaves this is 348100 >> 10 = 339; the cap of 1000 is reached at 572 leaves.
    uint32_t cost = (chunk->treeA.leafCount * 1433 + 204800) >> 10;
    return cost < 1000 ? cost : 1000;
}

uint32_t TrnModelingCost(const TrnChunk* chunk) {
    // One unit a leaf on top of 100, so 250 leaves cost 350 and the cap applies from 900 leaves.
    uint32_t cost = chunk->treeA.leafCount + 100;
    return cost < 1000 ? cost : 1000;
}

// One task serves the whole batch: phase 0 triangulates, phase 1 passes edge splits between
// neighbours and phase 2 makes the index lists. The cursors live in TrnUpdate, so a call that runs
// out of units resumes at the same entry.
bool TrnRunDecimate(TrnTerrain* terrain, DecimateTask* task, TrnAllowance* allowance) {
    TrnUpdate& u = terrain->update;
    const Coord2u grid = terrain->chunkMgr.m_gridDims;
    switch (task->phase) {
    case 0:
        // Count is read anew on each turn because Triangulate is given this same list and may add
        // to it.
        for (; u.triangulationCursor < u.triangulationList.Count(); ++u.triangulationCursor) {
            TrnChunk* chunk = u.triangulationList[u.triangulationCursor];
            // A chunk released and made anew since it was listed is no longer waiting.
            if (!chunk->ChunkIsBuilt() || !chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
                continue;
            if (!allowance->Pay(TrnTriangulationCost(chunk), TRN_STEP_TRIANGULATE, chunk))
                return false;
            chunk->Triangulate(grid, &u.triangulationList, &u.stitchList);
            chunk->RequestNeighbourSplits(&u.stitchList);
            TrnModelingListAdd(&u, chunk);
            TrnInstallListAdd(&u, chunk);
        }
        // Without stitch jobs phase 1 has nothing to do and is passed over.
        task->phase = u.stitchList.Count() ? 1 : 2;
        return true;
    case 1:
        for (; u.stitchCursor < u.stitchList.Count(); ++u.stitchCursor) {
            // Copied, not referenced: SendSplits gets the same list, and growth could move its
            // elements.
            const TrnStitchJob job = u.stitchList[u.stitchCursor];
            TrnChunk* sender = TrnTaskChunk(terrain, job.x, job.y);
            if (!sender || !sender->ChunkIsBuilt())
                continue;
            TrnChunk* receiver = job.direction < DIRECTIONS ? sender->neighbours[job.direction] : nullptr;
            if (!receiver || !receiver->ChunkIsBuilt()) {
                // Nobody to receive: the job is no longer owed.
                sender->m_splitsToBeSent &= uint8_t(~(1u << (job.direction & 3)));
                continue;
            }
            if (!allowance->Pay(5, TRN_STEP_STITCH, receiver))
                return false;
            TrnChunk::SendSplits(sender, grid, receiver, job.direction, &u.stitchList);
            // Splits received along an edge change the receiver's triangles, so it needs a new
            // index list and an install even if it was not triangulated itself.
            TrnModelingListAdd(&u, receiver);
            TrnInstallListAdd(&u, receiver);
        }
        task->phase = 2;
        return true;
    case 2:
        for (; u.modelingCursor < u.modelingList.Count(); ++u.modelingCursor) {
            const TrnChunkCoord c = u.modelingList[u.modelingCursor];
            TrnChunk* chunk = TrnTaskChunk(terrain, c.x, c.y);
            // A missing flag means that the chunk was replaced or dealt with since it was listed,
            // so nothing is owed to it.
            if (!chunk || !chunk->ChunkIsBuilt() || !chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING))
                continue;
            if (!allowance->Pay(TrnModelingCost(chunk), TRN_STEP_MODEL, chunk))
                return false;
            // A list not yet installed is superseded by the new one.
            MemFree(chunk->pendingIndices);
            chunk->pendingIndices = nullptr;
            chunk->Model();
        }
        u.triangulationList.Clear();
        u.stitchList.Clear();
        u.modelingList.Clear();
        // The cursors must go back with the lists; a cursor left at 5 would skip the first five
        // entries of the next batch.
        u.triangulationCursor = u.stitchCursor = u.modelingCursor = 0;
        terrain->taskQueue.RemoveHead(TASK_DECIMATE);
        return true;
    default:
        ASSERT_NO_VALID_CASE(phase);
        return false;
    }
}

bool TrnRunLight(TrnTerrain* terrain, LightTask* task, TrnAllowance* allowance) {
    TrnChunk* chunk = TrnTaskChunk(terrain, task->x, task->y);
    if (!allowance->Pay(1000, TRN_STEP_LIGHT, chunk))
        return false;
    if (chunk && chunk->ChunkIsBuilt()) {
        // LIGHTING is set and cleared within this one call, so ReleaseRect never meets a half-lit
        // chunk and needs no case for it.
        chunk->flags = (chunk->flags & ~CHUNK_FLAG_QUEUED_LIGHT) | CHUNK_FLAG_LIGHTING;
        uint32_t x0 = task->x * TRN_CHUNK_CELLS, y0 = task->y * TRN_CHUNK_CELLS;
        TrnLightGridUpdate(terrain, {x0, y0, x0 + TRN_CHUNK_SAMPLES, y0 + TRN_CHUNK_SAMPLES});
        chunk->flags &= ~CHUNK_FLAG_LIGHTING;
    }
    terrain->taskQueue.RemoveHead(TASK_LIGHT);
    return true;
}

// Phase 0 starts the chunk, and phases 1 to 5 go to TrnTexRunStep. Nothing here moves the phase
// beyond 1, so the step functions advance it themselves.
bool TrnRunTexture(TrnTerrain* terrain, TextureTask* task, TrnAllowance* allowance) {
    TrnChunk* chunk = TrnTaskChunk(terrain, task->x, task->y);
    switch (task->phase) {
    case 0:
        if (!chunk || !chunk->ChunkIsBuilt()) {
            terrain->taskQueue.RemoveHead(TASK_TEXTURE);
            return true;
        }
        // Fixes the level for this pass, as wantedTexLevel may change while the phases are spread
        // over several frames.
        chunk->buildTexLevel = chunk->wantedTexLevel;
        chunk->flags = (chunk->flags & ~CHUNK_FLAG_QUEUED_TEXTURE) | CHUNK_FLAG_TEXTURING;
        TrnTexBeginChunk(terrain, chunk);
        task->phase = 1;
        return true;
    case 1:
    case 2:
    case 3:
    case 4:
        // The chunk can't have gone by now: ReleaseRect removes the head task of a chunk that is
        // being textured.
        ASSERT_MSG(chunk, "chunk");
        return TrnTexRunStep(terrain, chunk, task, allowance);
    case 5:
        ASSERT_MSG(chunk, "chunk");
        if (!TrnTexRunStep(terrain, chunk, task, allowance))
            return false;
        TrnInstallListAdd(&terrain->update, chunk);
        chunk->flags &= ~CHUNK_FLAG_TEXTURING;
        terrain->taskQueue.RemoveHead(TASK_TEXTURE);
        return true;
    default:
        ASSERT_NO_VALID_CASE(task->phase);
        return false;
    }
}

// Swaps in everything finished under the previous key in one go, so stitched neighbours change
// over together.
void TrnInstallAll(TrnTerrain* terrain) {
    TrnUpdate& u = terrain->update;
    for (const TrnChunkCoord& c : u.installList) {
        TrnChunk* chunk = TrnTaskChunk(terrain, c.x, c.y);
        // Holds because TrnInstallListAdd refuses unbuilt chunks and ReleaseRect removes the
        // entries of released ones.
        ASSERT_MSG(chunk && chunk->ChunkIsBuilt() && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL),
                   "ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)");
        chunk->Install(terrain);
    }
    u.installList.Clear();
}

bool HighAgrees(uint32_t flags, uint32_t a, uint32_t b) {
    // The negations reduce bits at different positions to true or false. With a = 0x10 and b =
    // 0x80, flags of 0x90 or 0 agree and 0x10 alone does not.
    return !(flags & a) == !(flags & b);
}

} // namespace

// ---- Install ----

void TrnChunk::Install(const TrnTerrain* terrain) {
    // A pending geoset or material goes straight into the model if both are of the same detail
    // class. Otherwise the old model stays until a pending geoset and material of one class can
    // replace it together.
    TrnChunk* chunk = this;
    bool rebuild = false;
    if (chunk->pendingGeoset) {
        if (chunk->debugModel) {
            HandleClose(chunk->debugModel);
            chunk->debugModel = HHandle();
        }
        if (chunk->model && HighAgrees(chunk->flags, CHUNK_FLAG_GEOSET_HIGH, CHUNK_FLAG_MODEL_HIGH_DETAIL)) {
            if (chunk->geoset)
                HandleClose(chunk->geoset);
            chunk->geoset = chunk->pendingGeoset;
            chunk->pendingGeoset = HHandle();
            GrModelSetSubmodelGeometry(chunk->model, 0, chunk->geoset);
        } else {
            // No model yet, or one of the other detail class. The pending geoset is kept for the
            // rebuild below or for a later install.
            rebuild = true;
        }
    }
    if (chunk->pendingMaterial) {
        if (chunk->model && HighAgrees(chunk->flags, CHUNK_FLAG_MATERIAL_HIGH, CHUNK_FLAG_MODEL_HIGH_DETAIL)) {
            if (chunk->material)
                HandleClose(chunk->material);
            chunk->material = chunk->pendingMaterial;
            chunk->pendingMaterial = HHandle();
            GrModelSetSubmodelMaterial(chunk->model, 0, chunk->material);
        } else {
            rebuild = true;
        }
    }
    // On an upgrade the high-detail geoset may arrive first. It then waits as pending while the
    // old model is drawn, and the install after the texture task finds both halves and gets past
    // this test.
    if (rebuild && chunk->pendingGeoset && chunk->pendingMaterial &&
        HighAgrees(chunk->flags, CHUNK_FLAG_GEOSET_HIGH, CHUNK_FLAG_MATERIAL_HIGH)) {
        for (HHandle* h : {&chunk->geoset, &chunk->material, &chunk->model}) {
            if (*h)
                HandleClose(*h);
            *h = HHandle();
        }
        chunk->geoset = chunk->pendingGeoset;
        chunk->material = chunk->pendingMaterial;
        chunk->pendingGeoset = HHandle();
        chunk->pendingMaterial = HHandle();
        HHandle geometry = chunk->geoset, material = chunk->material;
        chunk->model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        // An identity world matrix means the vertices need no offset for their chunk.
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(chunk->model, 0);
        GrModelSetRenderGroup(chunk->model, TRN_RENDER_GROUP);
        // Records the class the model was built with; later installs compare new parts against it.
        if (chunk->FlagTest(CHUNK_FLAG_GEOSET_HIGH))
            chunk->flags |= CHUNK_FLAG_MODEL_HIGH_DETAIL;
        else
            chunk->flags &= ~CHUNK_FLAG_MODEL_HIGH_DETAIL;
    }
    if (chunk->pendingIndices) {
        // High-detail geosets bring their own quad indices, so a decimated list for such a chunk
        // is thrown away.
        if (chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL) || chunk->FlagTest(CHUNK_FLAG_MODEL_HIGH_DETAIL)) {
            MemFree(chunk->pendingIndices);
            chunk->pendingIndices = nullptr;
            chunk->pendingIndexCount = 0;
        } else if (chunk->geoset) {
            // The list is freed just below, so the geoset must not go on using this buffer.
            GrGeosetSetIndices(chunk->geoset, chunk->pendingIndexCount, chunk->pendingIndices,
                               chunk->pendingVertexCount, 0);
            chunk->triangleCount = chunk->pendingIndexCount / 3;
            MemFree(chunk->pendingIndices);
            chunk->pendingIndices = nullptr;
            chunk->pendingIndexCount = 0;
        }
        // With no geoset drawn yet the list waits for it: a geoset without its list
        // would draw its vertices as loose triangles.
    }
    // Clearing UPGRADE_PENDING also ends the raised urgency that SetCamera gives for a nearby
    // chunk with this flag.
    chunk->flags &= ~(CHUNK_FLAG_AWAITING_INSTALL | CHUNK_FLAG_UPGRADE_PENDING);
    // In this mode one texture spans the whole map and each chunk shows its own share. On a 32 by
    // 32 grid chunk (8, 0) scales by 1/32 and starts at u = 0.25 less 1/64 of a chunk, about
    // 0.2495.
    if (chunk->model && terrain->tex.displayMode == 1) {
        float gx = float(terrain->chunkMgr.m_gridDims.x), gy = float(terrain->chunkMgr.m_gridDims.y);
        GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {float(chunk->x) / gx - (1.0f / gx) / 64.0f,
                                                    float(chunk->y) / gy - (1.0f / gy) / 64.0f, 0});
        GrTransformScaleXyz(GR_TRANSFORM_TEXTURE, {1.0f / gx, 1.0f / gy, 0});
        GrModelSetTextureTransform(chunk->model, 0);
    }
}

// ---- Update state ----

void TrnUpdate::Init() {
    // Must come before the assignment, which would otherwise overwrite highVertices without
    // freeing it.
    Destroy();
    *this = TrnUpdate();
}

void TrnUpdate::Destroy() {
    installList.Clear();
    modelingList.Clear();
    stitchList.Clear();
    triangulationList.Clear();
    vertices.Clear();
    MemFree(highVertices);
    // Nulled so that another Destroy, such as the one in Init, does not free the buffer twice.
    highVertices = nullptr;
}

void TrnUpdate::SetViewDistance(TrnTerrain* terrain, float distance) {
    float chunks = distance / CHUNK_DIMS;
    // Zero, negative and NaN distances fail the first test and end at the minimum of 3. The upper
    // limit keeps the float inside the integer range. The new value takes effect when
    // MoveActiveRect next runs.
    uint32_t n = chunks > 0 ? (chunks < float(0x3FFFFF) ? MathFloatToUnsigned(chunks) : 0x3FFFFF) : 0;
    terrain->update.viewDistance = n > 3 ? n : 3;
}

// Records where the camera is, how urgent the work is and whether chunks must be queued, released
// or selected anew. It runs no ordinary queue work itself; that is left to Run.
void TrnUpdate::SetCamera(TrnTerrain* terrain, const Coord3f& position, bool run) {
    TrnUpdate& u = terrain->update;
    const Rect2f& rect = terrain->rect;
    int32_t hx = TrnFloorDiv(position.x - rect.x0, TRN_HALF_CHUNK);
    // Rows are counted from the y1 edge, so the row number grows as y falls.
    int32_t hy = TrnFloorDiv(rect.y1 - position.y, TRN_HALF_CHUNK);
    // A half cell of 3 is the second half of chunk 1, and -1 is the second half of chunk -1.
    int32_t cx = hx >> 1, cy = hy >> 1; // floor halves, negatives included
    // Quarter of the chunk the camera is in: bit 0 for the second half in x, bit 1 for the second
    // half in y.
    uint32_t q = uint32_t(hx & 1) + 2 * uint32_t(hy & 1);
    // For each quarter, the three chunks around its nearest corner and then the camera's own
    // chunk, as offsets from that chunk.
    static const int8_t s_near[4][4][2] = {
        {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}},
        {{0, -1}, {1, -1}, {1, 0}, {0, 0}},
        {{-1, 0}, {-1, 1}, {0, 1}, {0, 0}},
        {{1, 0}, {0, 1}, {1, 1}, {0, 0}},
    };
    bool nearUpgrade = false;
    const Coord2u grid = terrain->chunkMgr.m_gridDims;
    for (uint32_t i = 0; i < 4 && !nearUpgrade; ++i) {
        int64_t x = int64_t(cx) + s_near[q][i][0], y = int64_t(cy) + s_near[q][i][1];
        if (x < 0 || y < 0 || x >= int64_t(grid.x) || y >= int64_t(grid.y))
            continue;
        const TrnChunk* chunk = terrain->chunkMgr.Get({uint32_t(x), uint32_t(y)});
        nearUpgrade = chunk && chunk->FlagTest(CHUNK_FLAG_UPGRADE_PENDING);
    }
    if (nearUpgrade)
        u.flags |= TRN_UPDATE_NEAR_UPGRADE;
    else
        u.flags &= ~TRN_UPDATE_NEAR_UPGRADE;

    // Measured against the camera of the previous call, which is why u.camera is stored at the
    // very end. A move of 1600 units exceeds the half chunk of 1536 and counts as a jump; height
    // plays no part.
    float dx = position.x - u.camera.x, dy = position.y - u.camera.y;
    uint32_t urgency = dx * dx + dy * dy > TRN_HALF_CHUNK * TRN_HALF_CHUNK ? TRN_URGENCY_JUMP
                     : nearUpgrade                                                 ? TRN_URGENCY_NEAR
                                                                            : TRN_URGENCY_IDLE;
    // The previous call did not run, so its urgency is still owed. Without the larger of the two,
    // a jump followed by a small step would be forgotten.
    if (u.flags & TRN_UPDATE_SKIPPED_RUN) {
        urgency = urgency > u.urgency ? urgency : u.urgency;
        u.flags &= ~TRN_UPDATE_SKIPPED_RUN;
    }
    u.urgency = urgency;
    if (!run)
        u.flags |= TRN_UPDATE_SKIPPED_RUN;

    // Crossing half a chunk is enough to select detail again, while the rectangle moves just for a
    // whole chunk. The generation goes up first, so tasks queued by the move carry the new key.
    if (hx != u.cameraHalf[0] || hy != u.cameraHalf[1]) {
        ++u.generation;
        u.cameraHalf[0] = hx;
        u.cameraHalf[1] = hy;
        if (cx != u.cameraChunk[0] || cy != u.cameraChunk[1]) {
            u.cameraChunk[0] = cx;
            u.cameraChunk[1] = cy;
            MoveActiveRect(terrain);
        }
        u.flags |= TRN_UPDATE_RESELECT;
    }
    u.camera = position;
}

// Brings the loaded chunks in line with the camera's chunk. Chunks in both the old and the new
// rectangle are left alone.
void TrnUpdate::MoveActiveRect(TrnTerrain* terrain) {
    TrnUpdate& u = terrain->update;
    // The view distance may be as large as 0x3FFFFF, so its product with the scale can exceed 32
    // bits before the cap is applied.
    uint64_t wide = uint64_t(u.viewDistance) * s_trnViewScale;
    uint32_t r = wide < TRN_MAX_RADIUS ? uint32_t(wide) : TRN_MAX_RADIUS;
    const Coord2u grid = terrain->chunkMgr.m_gridDims;
    int64_t cx = u.cameraChunk[0], cy = u.cameraChunk[1];
    // With the camera in chunk 2, r = 5 and a grid of 20, x runs from 0 to 8, end excluded. A
    // camera far outside gives an empty rectangle, and then all the old chunks are released.
    TrnChunkRect next = {TrnClamp(cx - r, grid.x), TrnClamp(cy - r, grid.y), TrnClamp(cx + r + 1, grid.x),
                         TrnClamp(cy + r + 1, grid.y)};
    const TrnChunkRect old = u.active;
    if (next.x0 == old.x0 && next.y0 == old.y0 && next.x1 == old.x1 && next.y1 == old.y1)
        return;
    TrnChunkRect parts[4];
    // When x moves from 4..7 to 5..8, ends excluded, column 4 is released here and column 7 is
    // queued below.
    uint32_t n = TrnRectMinus(old, next, parts);
    for (uint32_t i = 0; i < n; ++i)
        ReleaseRect(terrain, parts[i]);
    n = TrnRectMinus(next, old, parts);
    for (uint32_t i = 0; i < n; ++i)
        QueueRect(terrain, parts[i], 0);
    u.active = next;
}

// Creates missing chunks and queues a full build for each one in the rectangle that has none
// waiting. Bit 1 of mode marks the geometry dirty and bit 2 adds a light task.
void TrnUpdate::QueueRect(TrnTerrain* terrain, const TrnChunkRect& rect, uint32_t mode) {
    uint32_t extra = (mode & 1 ? CHUNK_FLAG_GEOMETRY_DIRTY : 0u) | (mode & 2 ? CHUNK_FLAG_QUEUED_LIGHT : 0u);
    bool queued = false;
    for (TrnChunkIter it(&terrain->chunkMgr, rect); !it.Done(); it.Next()) {
        TrnChunk* chunk = terrain->chunkMgr.GetOrCreate(it.Coord());
        if (chunk->FlagTest(CHUNK_FLAG_QUEUED_BUILD))
            continue;
        // The coordinate is placed by the build; the queue needs it before.
        chunk->x = it.Coord().x;
        chunk->y = it.Coord().y;
        TrnQueueChunkBuild(terrain, chunk, extra);
        queued = true;
    }
    // A single decimate task covers the whole rectangle, since the selected chunks collect in
    // shared lists.
    if (queued)
        terrain->taskQueue.AddDecimate(TASK_DECIMATE, terrain->update.generation);
}

// Unlike QueueRect this creates nothing and touches built chunks alone. With mode bit 1 a
// high-detail chunk gets a full build, which includes its texture; the others get a texture task.
// Bit 2 adds light.
void TrnUpdate::RequeueRect(TrnTerrain* terrain, const TrnChunkRect& rect, uint32_t mode) {
    bool built = false;
    for (TrnChunkIter it(&terrain->chunkMgr, rect); !it.Done(); it.Next()) {
        TrnChunk* chunk = *it.Slot();
        if (!chunk || !chunk->ChunkIsBuilt())
            continue;
        if (mode & 2) {
            chunk->flags |= CHUNK_FLAG_QUEUED_LIGHT;
            terrain->taskQueue.Add(TASK_LIGHT, terrain->update.generation, it.Coord());
        }
        if ((mode & 1) && chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL) && !chunk->FlagTest(CHUNK_FLAG_QUEUED_BUILD)) {
            TrnQueueChunkBuild(terrain, chunk, 0);
            built = true;
        } else if (!chunk->FlagTest(CHUNK_FLAG_QUEUED_TEXTURE)) {
            TrnQueueChunkTexture(terrain, chunk);
        }
    }
    if (built)
        terrain->taskQueue.AddDecimate(TASK_DECIMATE, terrain->update.generation);
}

// Undoes every trace of a chunk before freeing it: work in progress, queued tasks, its install
// entry and the links its neighbours hold.
void TrnUpdate::ReleaseRect(TrnTerrain* terrain, const TrnChunkRect& rect) {
    TrnUpdate& u = terrain->update;
    TrnTaskQueue& queue = terrain->taskQueue;
    // The triangulation list holds chunk pointers, so a decimate pass under way is finished before
    // the chunks behind them are freed.
    if (queue.ActiveTask() == TASK_DECIMATE)
        DecimateFlush(terrain);
    // No chunk has this x, so a chunk made later at the same coordinate is not mistaken for the
    // one the shared geometry was built for.
    if (TrnRectHas(rect, u.geometryCoord.x, u.geometryCoord.y))
        u.geometryCoord.x = 0xFFFFFFFF;
    const uint32_t queuedFlags =
        CHUNK_FLAG_QUEUED_BUILD | CHUNK_FLAG_QUEUED_PREDECIMATE | CHUNK_FLAG_QUEUED_LIGHT | CHUNK_FLAG_QUEUED_TEXTURE;
    for (TrnChunkIter it(&terrain->chunkMgr, rect); !it.Done(); it.Next()) {
        TrnChunk* chunk = *it.Slot();
        if (!chunk)
            continue;
        const TrnChunkCoord c = it.Coord();
        // A chunk in progress owns the head task of its type, which has to go before the queued
        // ones are removed by coordinate.
        if (chunk->FlagTest(CHUNK_FLAG_BUILDING)) {
            queue.RemoveHead(TASK_BUILD);
            chunk->flags &= ~CHUNK_FLAG_BUILDING;
        } else if (chunk->FlagTest(CHUNK_FLAG_TEXTURING)) {
            TrnTexAbandonChunk(terrain, chunk);
            queue.RemoveHead(TASK_TEXTURE);
            chunk->flags &= ~CHUNK_FLAG_TEXTURING;
        }
        for (uint32_t type : {TASK_BUILD, TASK_PREDECIMATE, TASK_LIGHT, TASK_TEXTURE})
            queue.RemoveChunk(type, c);
        chunk->flags &= ~queuedFlags;
        if (chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) {
            uint32_t i = 0;
            while (i < u.installList.Count() && (u.installList[i].x != c.x || u.installList[i].y != c.y))
                ++i;
            ASSERT_MSG(i < u.installList.Count(), "ptr != term");
            // The last entry fills the gap, as the order of installs doesn't matter: removing A
            // from A, B, C leaves C, B.
            u.installList[i] = u.installList[u.installList.Count() - 1];
            u.installList.Shrink(u.installList.Count() - 1);
        }
        // Opposite directions differ in the lowest bit, 0 with 1 and 2 with 3, so d ^ 1 is the
        // side on which the neighbour points back. Left in place, that pointer would lead to freed
        // memory.
        for (uint32_t d = 0; d < DIRECTIONS; ++d) {
            TrnChunk* n = chunk->neighbours[d];
            if (!n || !n->ChunkIsBuilt())
                continue;
            n->neighbours[d ^ 1] = nullptr;
            n->edgeFlags &= uint8_t(~(1u << (d ^ 1)));
        }
        terrain->chunkMgr.Release(c);
    }
}

void TrnUpdate::DecimateFlush(TrnTerrain* terrain) {
    TrnAllowance allowance = {TRN_DECIMATE_FLUSH_UNITS};
    while (terrain->taskQueue.ActiveTask() == TASK_DECIMATE) {
        // Refilled for each phase, so this loop is not held to the frame's budget. It ends when
        // the decimate task has left the queue.
        allowance.left = TRN_DECIMATE_FLUSH_UNITS;
        TrnRunDecimate(terrain, static_cast<DecimateTask*>(terrain->taskQueue.Head(TASK_DECIMATE)), &allowance);
    }
}

// Checks the detail of the built chunks in the active rectangle against the camera, and queues the
// rebuilds, textures and level selection that follow from it.
void TrnUpdate::ReselectLod(TrnTerrain* terrain) {
    TrnUpdate& u = terrain->update;
    u.flags &= ~TRN_UPDATE_RESELECT;
    bool visited = false;
    for (TrnChunkIter it(&terrain->chunkMgr, u.active); !it.Done(); it.Next()) {
        TrnChunk* chunk = *it.Slot();
        if (!chunk || !chunk->ChunkIsBuilt())
            continue;
        visited = true;
        uint32_t detail = chunk->UpdateDetail(terrain, u.camera);
        // A full build brings its own texture task, so the texture level is looked at just when no
        // rebuild is asked for.
        if (detail & TRN_DETAIL_REBUILD) {
            if (!chunk->FlagTest(CHUNK_FLAG_QUEUED_BUILD))
                TrnQueueChunkBuild(terrain, chunk, 0);
        } else if (detail & TRN_DETAIL_TEXTURE_LEVEL) {
            if (!chunk->FlagTest(CHUNK_FLAG_QUEUED_TEXTURE))
                TrnQueueChunkTexture(terrain, chunk);
        }
        // The rebuild queued a few lines above may already have added this task and set its flag.
        if (!chunk->FlagTest(CHUNK_FLAG_QUEUED_PREDECIMATE)) {
            chunk->flags |= CHUNK_FLAG_QUEUED_PREDECIMATE;
            terrain->taskQueue.Add(TASK_PREDECIMATE, u.generation, it.Coord());
        }
    }
    if (visited)
        terrain->taskQueue.AddDecimate(TASK_DECIMATE, u.generation);
}

// Spends one allowance on the queue and returns when it is used up, when a step can't be paid for
// or when no work is left. A budgetOverride other than zero replaces both the set budget and the
// urgency.
void TrnUpdate::Run(TrnTerrain* terrain, uint32_t budgetOverride) {
    TrnUpdate& u = terrain->update;
    TrnTaskQueue& queue = terrain->taskQueue;
    if (u.flags & TRN_UPDATE_DISABLED)
        return;
    // With work still queued the reselection waits for the next key change below, so the current
    // batch is finished and installed first.
    if (!queue.Count() && (u.flags & TRN_UPDATE_RESELECT)) {
        ReselectLod(terrain);
        if (!queue.Count())
            return;
    }
    // Wider than 32 bits: the largest budget times 1000 must stay a large allowance.
    uint32_t level = budgetOverride ? budgetOverride : (u.budget > u.urgency ? u.budget : u.urgency);
    // A budget of 3000 with a jump's urgency of 5000 gives 5000000 units.
    int64_t units = int64_t(level) * 1000;
    TrnAllowance allowance = {units > INT32_MAX ? INT32_MAX : int32_t(units)};
    // A jump lasts for one run and then falls to idle, while a near upgrade fades by one a run,
    // from 10 down to 3. The level for this run has already been taken above.
    u.urgency = u.urgency == TRN_URGENCY_JUMP ? TRN_URGENCY_IDLE
              : u.urgency > TRN_URGENCY_IDLE  ? u.urgency - 1
                                              : TRN_URGENCY_IDLE;
    if (s_trnChargeLog)
        s_trnChargeLog->Add({TRN_STEP_RUN, 0, 0, 0, allowance.left});
    if (allowance.left <= 0)
        return;
    for (;;) {
        // A new key means the previous generation's tasks are done, so their results go in before
        // other work starts. The active task is read after this block because ReselectLod can add
        // tasks.
        uint32_t key = queue.CurrentKey();
        if (key != u.lastKey) {
            TrnInstallAll(terrain);
            u.lastKey = key;
            if (u.flags & TRN_UPDATE_RESELECT)
                ReselectLod(terrain);
        }
        bool ran;
        uint32_t taskType = queue.ActiveTask();
        switch (taskType) {
        case TASK_BUILD: {
            auto* task = static_cast<BuildTask*>(queue.Head(TASK_BUILD));
            ASSERT_MSG(task, "task");
            switch (task->phase) {
            case 0:
                ran = TrnRunBuild(terrain, task, &allowance);
                break;
            case 1:
                ran = TrnRunMakeGeoset(terrain, task, &allowance);
                break;
            default:
                ASSERT_NO_VALID_CASE(task->phase);
                return;
            }
            break;
        }
        case TASK_PREDECIMATE: {
            auto* task = static_cast<PredecimateTask*>(queue.Head(TASK_PREDECIMATE));
            ASSERT_MSG(task, "task");
            ran = TrnRunPredecimate(terrain, task, &allowance);
            break;
        }
        case TASK_DECIMATE: {
            auto* task = static_cast<DecimateTask*>(queue.Head(TASK_DECIMATE));
            ASSERT_MSG(task, "task");
            ran = TrnRunDecimate(terrain, task, &allowance);
            break;
        }
        case TASK_LIGHT: {
            auto* task = static_cast<LightTask*>(queue.Head(TASK_LIGHT));
            ASSERT_MSG(task, "task");
            ran = TrnRunLight(terrain, task, &allowance);
            break;
        }
        case TASK_TEXTURE: {
            auto* task = static_cast<TextureTask*>(queue.Head(TASK_TEXTURE));
            ASSERT_MSG(task, "task");
            ran = TrnRunTexture(terrain, task, &allowance);
            break;
        }
        case TASK_NONE:
            return;
        default:
            ASSERT_NO_VALID_CASE(taskType);
            return;
        }
        // With nothing queued the keys can start again from 0. lastKey then gets a value that
        // differs from 0, or the first new batch would not be seen as a change.
        if (!queue.Count()) {
            u.generation = 0;
            u.lastKey = 0xFFFFFFFF;
        }
        // A step that returned false is still in the queue, and the next Run takes it up again.
        if (!ran || allowance.left < 1)
            return;
    }
}

// One run of up to 5000000 units. It does not loop, so a longer queue keeps its remainder.
void TrnUpdate::Flush(TrnTerrain* terrain) {
    if (terrain->taskQueue.Count())
        Run(terrain, TRN_FLUSH_BUDGET);
}

void TrnUpdate::BuildChunkNow(TrnTerrain* terrain, TrnChunk* chunk, uint32_t budget) {
    TrnUpdate& u = terrain->update;
    uint32_t saved = u.flags;
    // Run returns at once while updates are disabled, and the loop below would then never end.
    u.flags &= ~TRN_UPDATE_DISABLED;
    if (u.urgency == TRN_URGENCY_JUMP) {
        Run(terrain, TRN_FLUSH_BUDGET);
    } else {
        // An empty queue can no longer triangulate the chunk: stop rather than spin.
        while (chunk->FlagTest(CHUNK_FLAG_FIRST_TRIANGULATION) && terrain->taskQueue.Count())
            Run(terrain, budget);
    }
    u.flags = saved;
}

// Queues a rebuild of the rectangle under a generation of its own, then refreshes the two columns
// to its right within the active rectangle.
void TrnUpdate::Invalidate(TrnTerrain* terrain, const TrnChunkRect& rect, uint32_t mode) {
    TrnUpdate& u = terrain->update;
    ++u.generation;
    QueueRect(terrain, rect, mode);
    if (rect.x1 < u.active.x1) {
        // For columns 3 to 5 in an active range of 0 to 12, ends excluded, this gives columns 5
        // and 6. In mode 1 the high-detail chunks there are rebuilt and the others textured again.
        TrnChunkRect right = {rect.x1 > u.active.x0 ? rect.x1 : u.active.x0, rect.y0 > u.active.y0 ? rect.y0 : u.active.y0,
                              rect.x1 + 2 < u.active.x1 ? rect.x1 + 2 : u.active.x1,
                              rect.y1 < u.active.y1 ? rect.y1 : u.active.y1};
        if (!TrnRectEmpty(right))
            RequeueRect(terrain, right, 1);
    }
}

// The mode goes on to RequeueRect, so bit 1 can also rebuild high-detail chunks and bit 2
// relights.
void TrnUpdate::Retexture(TrnTerrain* terrain, const TrnChunkRect& rect, uint32_t mode) {
    ++terrain->update.generation;
    RequeueRect(terrain, rect, mode);
}

// ---- The facade's calls ----

// The facade's calls go into its trace, as every module's do.
void TrnUpdateCamera(TrnTerrain* terrain, const Coord3f& position, const Coord3f& target, bool run) {
    MapTraceAdd("TrnUpdateCamera", {position.x, position.y, position.z, target.x, target.y, run ? 1.0f : 0.0f});
    ASSERT_MSG(terrain, "terrainPtr");
    ASSERT_MSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    TrnUpdate::SetCamera(terrain, position, run);
    // Without a run the position still counts: SetCamera has moved the rectangle and noted the
    // skipped run. The 0 leaves the allowance to the set budget and the urgency.
    if (run)
        TrnUpdate::Run(terrain, 0);
}

// Appends the models of the active chunks that the view's visibility rows mark as visible.
void TrnCollectModels(TrnTerrain* terrain, uint32_t view, TArray<HGrModel>* models) {
    ASSERT_MSG(models, "models");
    MapTraceAdd("TrnCollectModels", {float(view), float(models->Count())});
    ASSERT_MSG(terrain, "terrainPtr");
    ASSERT_MSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    const TrnUpdate& u = terrain->update;
    const TrnChunkRect& a = u.active;
    uint32_t area = TrnRectEmpty(a) ? 0 : (a.x1 - a.x0) * (a.y1 - a.y0);
    // A chunk adds at most two models, its own and a debug one, so room for both is reserved up
    // front.
    uint32_t want = models->Count() + 2 * area;
    if (models->Alloc() < want)
        models->SetAlloc(want, models->Count());
    const uint32_t* end = nullptr;
    const uint32_t* rows = MapVisGetLevel(view, TRN_VIS_LEVEL, &end);
    // Without visibility rows the count is 0 and no chunk gets past the range test below.
    uint32_t rowCount = rows && end > rows ? uint32_t(end - rows) : 0;
    rowCount = rowCount < TRN_VIS_SIDE ? rowCount : TRN_VIS_SIDE;
    for (TrnChunkIter it(&terrain->chunkMgr, a); !it.Done(); it.Next()) {
        TrnChunk* chunk = *it.Slot();
        if (!chunk || !chunk->ChunkIsBuilt())
            continue;
        // The rows are centred on the camera's chunk, which sits at row 12, bit 12. With the
        // camera in (20, 20), chunk (22, 19) is row 11, bit 14.
        int64_t row = int64_t(it.Coord().y) - u.cameraChunk[1] + TRN_VIS_CENTRE;
        int64_t bit = int64_t(it.Coord().x) - u.cameraChunk[0] + TRN_VIS_CENTRE;
        if (row < 0 || row >= int64_t(rowCount) || bit < 0 || bit >= int64_t(TRN_VIS_SIDE))
            continue;
        if (!(rows[row] & (1u << bit)))
            continue;
        chunk->RefreshDebugModel(terrain);
        if (chunk->model)
            models->Add(chunk->model);
        if (chunk->debugModel)
            models->Add(chunk->debugModel);
    }
}

// Disabling stops Run, but camera updates go on and keep queueing and releasing chunks.
void TrnEnable(TrnTerrain* terrain, uint32_t on) {
    MapTraceAdd("TrnEnable", {float(on)});
    ASSERT_MSG(terrain, "terrainPtr");
    ASSERT_MSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    if (on)
        terrain->update.flags &= ~TRN_UPDATE_DISABLED;
    else
        terrain->update.flags |= TRN_UPDATE_DISABLED;
}

// The level is an index into s_trnBudgets, not a number of units.
void TrnSetBudget(TrnTerrain* terrain, uint32_t level) {
    MapTraceAdd("TrnSetBudget", {float(level)});
    ASSERT_MSG(level < MAP_TERRAIN_BUDGETS, "budget < MAP_TERRAIN_BUDGETS");
    terrain->update.budget = s_trnBudgets[level];
}

void TrnSetViewScale(uint32_t scale) {
    // A scale of 0 would make the radius 0 and leave just the camera's own chunk.
    s_trnViewScale = scale ? scale : 1;
}

uint32_t TrnGetViewScale() {
    return s_trnViewScale;
}

void TrnUpdateTestLogCharges(TArray<TrnCharge>* log) {
    s_trnChargeLog = log;
}

// ---- Preferences ----

int32_t TrnGetPref(uint32_t pref) {
    switch (pref) {
    case TRN_PREF_REFLECTIONS:
        return s_prefs.reflections;
    case TRN_PREF_TEX_QUALITY:
        return s_prefs.texQuality;
    default:
        ASSERT_NO_VALID_CASE("Invalid pref");
        return 0;
    }
}

// Changes the stored preference alone. The texture quality reaches a terrain through
// TrnPrefsApply, and an unknown pref is ignored.
void TrnSetPref(uint32_t pref, int32_t value) {
    switch (pref) {
    case TRN_PREF_REFLECTIONS:
        s_prefs.reflections = value;
        // The cast turns a negative value into a very large one, so this single comparison checks
        // both ends of the range.
        ASSERT_MSG(uint32_t(s_prefs.reflections) < MAP_PREF_REFLECTIONS_TERM,
                   "s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM");
        break;
    case TRN_PREF_TEX_QUALITY:
        s_prefs.texQuality = value;
        ASSERT_MSG(uint32_t(s_prefs.texQuality) < MAP_PREF_TEX_QUALITY_TERM,
                   "s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM");
        break;
    default:
        break;
    }
}

// Does nothing if the terrain already has the wanted quality; otherwise it queues the active
// chunks again and works on them at once.
void TrnPrefsApply(TrnTerrain* terrain) {
    ASSERT_MSG(terrain, "terrainPtr");
    ASSERT_MSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    if (terrain->tex.textureQuality == uint32_t(s_prefs.texQuality))
        return;
    // The quality is set before any task is queued, so the textures made by the flush below use
    // the new one.
    TrnSetTextureQuality(terrain, uint32_t(s_prefs.texQuality));
    // Mode 0 leaves geometry and light as they are. The rectangle is the whole active one, so
    // Invalidate finds no columns to its right.
    TrnUpdate::Invalidate(terrain, terrain->update.active, 0);
    terrain->update.flags |= TRN_UPDATE_RESELECT;
    TrnUpdate::Flush(terrain);
}

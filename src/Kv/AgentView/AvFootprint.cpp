/*
 * Draws footprints as decals laid over the terrain, batched into square map chunks that each own a
 * vertex buffer and a model. AvFootprintAdd filters a step, finds or creates its chunk, cuts a
 * quad along the terrain's triangles, stores the pieces and uploads the whole chunk again. A full
 * chunk reuses the vertices of its oldest footprints, and a full chunk table drops the least
 * recently used chunk. AvFootprintCollect hands out the models around the camera and marks them as
 * used. AvFootprintInitialize must run first, because without a material no footprint is added.
 */
#include "Kv/AgentView/AvFootprint.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Map.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvSnd.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float AV_FOOTPRINT_HALF_WIDTH = 3.5f;
constexpr float AV_FOOTPRINT_HALF_LENGTH = 7.0f;
constexpr float AV_FOOTPRINT_ON_PLANE = 1e-8f;
constexpr float AV_FOOTPRINT_DIAGONAL = 0.70710677f;
constexpr uint32_t AV_FOOTPRINT_SCRATCH = 16;
constexpr uint32_t AV_FOOTPRINT_SURFACES = 13;

// Indexed by surface kind / 4 and read only in the advanced mode.
const struct {
    float intensity;
    uint32_t row;
} s_surfaces[AV_FOOTPRINT_SURFACES] = {
    {0.0f, 0}, {1.0f, 0}, {1.0f, 0}, {4.0f, 0}, {4.0f, 0},  {1.0f, 0}, {0.1f, 0},
    {4.0f, 0}, {1.0f, 0}, {1.0f, 0}, {2.0f, 0}, {0.15f, 0}, {4.0f, 1},
};

// A stored vertex; normal, tangent and bitangent only in the advanced mode.
struct AvFpVertex {
    Coord3f position;
    Coord3f normal, tangent, bitangent;
    float u, v;
};

// Sizes of one stored footprint, so that it can be dropped as a unit. The vertex counts of a
// chunk's live entries plus its freed count equal its vertex count, which is why the recycling
// loop in IAvFpStore cannot run past the last entry.
struct AvFpEntry {
    uint32_t indexCount, vertexCount;
};

// Owns its dynaset and model; IAvFpDestroy closes both. The chunk is linked in the hash and in the
// LRU list at once and has to leave both before it is deleted.
struct AvFpChunk : THashKeyVal<uint64_t> {
    int32_t cellX = 0, cellY = 0;
    HGrDynaset dynaset = nullptr;
    TArray<AvFpEntry> fifo; // oldest first, from fifoHead
    uint32_t fifoHead = 0;
    float minZ = 0, maxZ = 0;
    HGrModel model = nullptr;
    // Next vertex slot to overwrite once the chunk is full.
    uint32_t ringPos = 0;
    // Vertices of dropped footprints that no new footprint has taken over yet.
    uint32_t freed = 0;
    TArray<AvFpVertex> vertices;
    TArray<uint16_t> indices;
    THashLink<AvFpChunk> hashLink;
    TLink<AvFpChunk> listLink;

    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }
};

struct AvFpPolygon {
    uint32_t first, count; // in the polygon vertex pool
};

struct AvFootprintState {
    bool advanced = false;
    HGrMaterial material = nullptr;
    THash<AvFpChunk, THashKeyVal<uint64_t>> chunks{LinkOffset<AvFpChunk>(&AvFpChunk::hashLink), 256,
                                                   1024};
    // The head is evicted first. Creating or collecting a chunk puts it at the tail; adding a
    // footprint to an existing chunk does not.
    TList<AvFpChunk> lru{LinkOffset<AvFpChunk>(&AvFpChunk::listLink)};
    uint32_t chunkCount = 0;
    // One point shared by all callers. Infinity makes the distance to the first step infinite, so
    // that step passes the minimum-step test.
    Coord2f last = {INFINITY, INFINITY};
    TArray<AvFootprintVertex> drapeVertices;
    TArray<uint16_t> drapeIndices;
};

AvFootprintState& IAvFp() {
    static AvFootprintState state;
    return state;
}

float IAvFpMapAltitude(float x, float y) {
    float altitude = 0;
    MapQueryAltitude({x, y, 0}, 0.0f, &altitude, nullptr);
    return altitude;
}
uint32_t IAvFpMapSurface(float x, float y, uint32_t plane) {
    return MapQuerySurface({x, y, plane, nullptr});
}
void IAvFpMapNormal(float x, float y, uint32_t plane, Coord3f* normal) {
    MapQueryNormal({x, y, plane}, 0.0f, normal);
}
const AvFootprintGroundCalls s_mapGround = {IAvFpMapAltitude, IAvFpMapSurface, IAvFpMapNormal};
const AvFootprintGroundCalls* s_ground = &s_mapGround;

// Both cells go through uint32_t first, so a negative cellY is not sign-extended over cellX: cells
// (1, -1) give 0x00000001FFFFFFFF.
uint64_t IAvFpKey(int32_t cellX, int32_t cellY) {
    return uint64_t(uint32_t(cellX)) << 32 | uint32_t(cellY);
}

AvFpChunk* IAvFpFind(int32_t cellX, int32_t cellY) {
    return IAvFp().chunks.Find(THashKeyVal<uint64_t>(IAvFpKey(cellX, cellY)));
}

void IAvFpDestroy(AvFpChunk* chunk) {
    AvFootprintState& s = IAvFp();
    s.chunks.Remove(chunk);
    chunk->listLink.Unlink();
    HandleCloseIfValid(chunk->model);
    HandleCloseIfValid(chunk->dynaset);
    --s.chunkCount;
    delete chunk;
}

AvFpChunk* IAvFpCreate(int32_t cellX, int32_t cellY) {
    AvFootprintState& s = IAvFp();
    // At the limit the list has a head to evict, and evicting before the new chunk is linked keeps
    // the new one from being chosen.
    if (s.chunkCount + 1 > AV_FOOTPRINT_MAX_CHUNKS)
        IAvFpDestroy(s.lru.Head());
    auto* chunk = new AvFpChunk;
    chunk->SetValue(IAvFpKey(cellX, cellY));
    chunk->cellX = cellX;
    chunk->cellY = cellY;
    // Inverted bounds, so the first footprint's fmin and fmax replace both.
    chunk->minZ = INFINITY;
    chunk->maxZ = -INFINITY;
    // The vertex format is fixed here from the mode, and IAvFpUpload must write the same layout.
    // The mode is set only in AvFootprintInitialize, and shutdown destroys the chunks made under
    // it.
    chunk->dynaset =
        GrDynasetCreate(s.advanced ? AV_FOOTPRINT_FVF_ADVANCED : AV_FOOTPRINT_FVF_SIMPLE, 0);
    const HHandle geometry[1] = {chunk->dynaset};
    const HHandle material[1] = {s.material};
    chunk->model = GrModelCreate(1, geometry, material, nullptr, nullptr);
    GrModelSetRenderGroup(chunk->model, AV_FOOTPRINT_RENDER_GROUP);
    GrModelSetWorldTransform(chunk->model, 0);
    s.chunks.Add(chunk);
    s.lru.LinkTail(chunk);
    ++s.chunkCount;
    return chunk;
}

// The chunk's vertices and indices into its dynaset, in the mode's format.
void IAvFpUpload(AvFpChunk* chunk) {
    const bool advanced = IAvFp().advanced;
    const uint32_t count = chunk->vertices.Count();
    uint8_t* out = GrDynasetLockVertices(chunk->dynaset, count);
    for (const AvFpVertex& v : chunk->vertices) {
        const float simple[5] = {v.position.x, v.position.y, v.position.z, v.u, v.v};
        const float full[14] = {
            v.position.x,  v.position.y,  v.position.z, v.normal.x,  v.normal.y,
            v.normal.z,    v.tangent.x,   v.tangent.y,  v.tangent.z, v.bitangent.x,
            v.bitangent.y, v.bitangent.z, v.u,          v.v};
        // 5 floats (20 bytes) in the simple mode, 14 floats (56 bytes) in the advanced one. The
        // stored vertices hold the normal and tangents in both modes; the simple mode leaves them
        // out here.
        const size_t bytes = advanced ? sizeof full : sizeof simple;
        memcpy(out, advanced ? full : simple, bytes);
        out += bytes;
    }
    const float x0 = float(chunk->cellX) * AV_FOOTPRINT_CHUNK_SIZE;
    const float y0 = float(chunk->cellY) * AV_FOOTPRINT_CHUNK_SIZE;
    const Coord3f min = {x0, y0, chunk->minZ};
    const Coord3f max = {x0 + AV_FOOTPRINT_CHUNK_SIZE, y0 + AV_FOOTPRINT_CHUNK_SIZE, chunk->maxZ};
    GrDynasetUnlockVertices(chunk->dynaset, &min, &max);
    GrDynasetSetIndices(chunk->dynaset, chunk->indices.Count(), chunk->indices.Ptr());
}

// Appends, or recycles the oldest footprints' vertices; false when it cannot hold it.
bool IAvFpStore(AvFpChunk* chunk, const TArray<AvFpVertex>& vertices,
                const TArray<uint16_t>& indices) {
    // The incoming indices already start at the chunk's current vertex count, so appending needs
    // no change to them. Recycling puts the vertices elsewhere and has to remap the indices.
    const uint32_t n = vertices.Count();
    const uint32_t held = chunk->vertices.Count();
    if (held + n <= AV_FOOTPRINT_MAX_VERTICES) {
        chunk->vertices.Add(vertices.Ptr(), n);
        chunk->indices.Add(indices.Ptr(), indices.Count());
    } else {
        // Bigger than the chunk's ring: never stored (the sound form of a fatal check).
        if (n > held)
            return false;
        uint32_t drop = 0;
        // Whole footprints are dropped until enough vertices are free. With freed at 0, n at 12
        // and old footprints of 8 vertices each, two are dropped, freed reaches 16, and 4 are left
        // over for the next call.
        while (chunk->freed < n) {
            const AvFpEntry oldest = chunk->fifo[chunk->fifoHead++];
            chunk->freed += oldest.vertexCount;
            drop += oldest.indexCount;
        }
        TArray<uint16_t> slots;
        slots.SetCount(n);
        // The new vertices may wrap from the end of the array to its start, so each one's slot is
        // noted for the remapping below.
        for (uint32_t i = 0; i < n; ++i) {
            chunk->vertices[chunk->ringPos] = vertices[i];
            slots[i] = uint16_t(chunk->ringPos);
            chunk->ringPos = (chunk->ringPos + 1) % held;
        }
        const uint32_t kept = chunk->indices.Count() - drop;
        // Indices lie in the same order as the FIFO entries, so those of the dropped footprints
        // are the first ones. They must go, or their triangles would be drawn with the new
        // vertices.
        memmove(chunk->indices.Ptr(), chunk->indices.Ptr() + drop, kept * sizeof(uint16_t));
        chunk->indices.Shrink(kept);
        for (uint16_t index : indices)
            chunk->indices.Add(slots[index - held]);
        chunk->freed -= n;
    }
    // The popped entries leave the front of the FIFO.
    if (chunk->fifoHead) {
        const uint32_t live = chunk->fifo.Count() - chunk->fifoHead;
        memmove(chunk->fifo.Ptr(), chunk->fifo.Ptr() + chunk->fifoHead, live * sizeof(AvFpEntry));
        chunk->fifo.Shrink(live);
        chunk->fifoHead = 0;
    }
    return true;
}

// Splitting and triangulating the draped quad.
struct AvFpPieces {
    TArray<AvFootprintVertex> pool;
    TArray<AvFpPolygon> polygons;
};

// Only x, y and the texture coordinates are interpolated. The height is asked from the ground
// again, so a cut on a terrain edge lies on that edge. Up is negative z, so the -1 lifts the decal
// just above the ground.
AvFootprintVertex IAvFpLerp(const AvFootprintVertex& a, const AvFootprintVertex& b, float t) {
    AvFootprintVertex v;
    v.position.x = a.position.x + (b.position.x - a.position.x) * t;
    v.position.y = a.position.y + (b.position.y - a.position.y) * t;
    v.position.z = s_ground->altitude(v.position.x, v.position.y) - 1.0f;
    v.u = a.u + (b.u - a.u) * t;
    v.v = a.v + (b.v - a.v) * t;
    return v;
}

// Replaces each polygon the plane (nx, ny) . p + d cuts by its two halves.
void IAvFpSplit(AvFpPieces* pieces, float nx, float ny, float d) {
    // Taken before the loop, because the halves appended below lie on one side of this plane and
    // need no second test.
    const uint32_t polygonCount = pieces->polygons.Count();
    for (uint32_t p = 0; p < polygonCount; ++p) {
        // Copied, since adding to the array below may move its storage.
        const AvFpPolygon polygon = pieces->polygons[p];
        float dist[64];
        ASSERT_MSG(polygon.count <= 64, "polygon.count <= 64");
        bool front = false, behind = false;
        for (uint32_t i = 0; i < polygon.count; ++i) {
            const AvFootprintVertex& v = pieces->pool[polygon.first + i];
            dist[i] = nx * v.position.x + ny * v.position.y + d;
            front |= dist[i] > AV_FOOTPRINT_ON_PLANE;
            behind |= dist[i] < -AV_FOOTPRINT_ON_PLANE;
        }
        // A polygon that only touches the plane stays whole, so no empty half is made.
        if (!front || !behind)
            continue;
        // Going round the edges in order keeps the winding in both halves. A corner on the plane
        // goes into both, so they share that border without a gap.
        TArray<AvFootprintVertex> a, b;
        for (uint32_t i = 0; i < polygon.count; ++i) {
            const uint32_t j = (i + 1) % polygon.count;
            const AvFootprintVertex vi = pieces->pool[polygon.first + i];
            const AvFootprintVertex vj = pieces->pool[polygon.first + j];
            const float di = dist[i], dj = dist[j];
            const bool iFront = di > AV_FOOTPRINT_ON_PLANE, iBehind = di < -AV_FOOTPRINT_ON_PLANE;
            const bool jFront = dj > AV_FOOTPRINT_ON_PLANE, jBehind = dj < -AV_FOOTPRINT_ON_PLANE;
            if (!iBehind)
                a.Add(vi);
            if (!iFront)
                b.Add(vi);
            if ((iFront && jBehind) || (iBehind && jFront)) {
                // The distances have opposite signs, so the divisor is not zero: 3 and -1 give t =
                // 0.75, three quarters of the way from vi to vj.
                const AvFootprintVertex cut = IAvFpLerp(vi, vj, di / (di - dj));
                a.Add(cut);
                b.Add(cut);
            }
        }
        // The front half takes the old entry and the other is appended. Both get new vertices at
        // the end of the pool; the old ones stay there unused.
        pieces->polygons[p] = {pieces->pool.Count(), a.Count()};
        pieces->pool.Add(a.Ptr(), a.Count());
        pieces->polygons.Add({pieces->pool.Count(), b.Count()});
        pieces->pool.Add(b.Ptr(), b.Count());
    }
}

// The diagonal plane x - y = k x 96 of the grid's triangles.
void IAvFpSplitDiagonal(AvFpPieces* pieces, float x0, float y0) {
    // The line through (x0, y0) on which x - y is constant. The factor makes the normal unit
    // length, so the on-plane tolerance means the same as for the axis planes. For (96, 0), the
    // point (100, 0) lies at about -2.83.
    IAvFpSplit(pieces, -AV_FOOTPRINT_DIAGONAL, AV_FOOTPRINT_DIAGONAL,
               AV_FOOTPRINT_DIAGONAL * x0 - AV_FOOTPRINT_DIAGONAL * y0);
}

} // namespace

// The pointer is kept, not the table's contents, so the table must live as long as it is in use.
// Null goes back to the map queries.
void AvFootprintSetGroundCalls(const AvFootprintGroundCalls* calls) {
    s_ground = calls ? calls : &s_mapGround;
}

// The masked bits must match exactly; a device with only some of the wanted bits gets the simple
// mode.
bool AvFootprintChooseAdvanced(uint32_t caps) {
    return (caps & AV_FOOTPRINT_CAPS_MASK) == AV_FOOTPRINT_CAPS_ADVANCED;
}

bool AvFootprintSurface(uint32_t kind, bool advanced, float* intensity, uint32_t* row) {
    // These kinds take no footprint, and the outputs are left unset.
    if (kind == 8 || kind == 12 || kind == 28 || kind == 40)
        return false;
    const uint32_t slot = kind / 4;
    // Kind 48 is slot 12: intensity 4 and row 1 here, but row 0 in the simple mode. Kinds from 52
    // up are past the table and get intensity 1 and row 0.
    if (advanced) {
        *intensity = slot < AV_FOOTPRINT_SURFACES ? s_surfaces[slot].intensity : 1.0f;
        *row = slot < AV_FOOTPRINT_SURFACES ? s_surfaces[slot].row : 0;
    } else {
        *intensity = 1.0f;
        *row = (kind == 24 || kind == 44 || kind == 48) ? 0 : 1;
    }
    return true;
}

void AvFootprintInitialize() {
    AvFootprintState& s = IAvFp();
    // The device is tested first so that the metric is not asked without one; the simple mode is
    // used then.
    s.advanced =
        GrDeviceExists() && AvFootprintChooseAdvanced(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS));
    HGrTexture texture = AvLoadTexture(
        s.advanced ? AV_FOOTPRINT_TEX_ADVANCED : AV_FOOTPRINT_TEX_SIMPLE, AV_FOOTPRINT_TEX_FLAGS);
    // The advanced mode's lit decal material (material file data) is not made yet: both
    // modes draw with the plain decal material meanwhile, each over its own texture.
    const uint32_t texOp[1] = {14};
    const uint32_t layerFlags[1] = {0x180};
    s.material = GrMaterialCreate(1, &texture, texOp, layerFlags, nullptr, nullptr, 0x40, 4);
    HandleCloseIfValid(texture);
    s.drapeVertices.SetCount(AV_FOOTPRINT_SCRATCH, 0);
    s.drapeIndices.SetCount(AV_FOOTPRINT_SCRATCH, 0);
    s.last = {INFINITY, INFINITY};
}

void AvFootprintShutdown() {
    AvFootprintState& s = IAvFp();
    s.drapeVertices.Clear();
    s.drapeIndices.Clear();
    // Destroying a chunk unlinks it, which brings up the next head and ends the loop.
    while (AvFpChunk* chunk = s.lru.Head())
        IAvFpDestroy(chunk);
    s.chunkCount = 0;
    HandleCloseIfValid(s.material);
    // Makes AvFootprintAdd return early until the next initialization.
    s.material = nullptr;
}

void AvFootprintDrape(const Coord3f& c, const Coord3f& f, const Coord3f& n, float size,
                      uint32_t footKind, uint32_t column, uint32_t row, uint32_t base,
                      TArray<AvFootprintVertex>* vertices, TArray<uint16_t>* indices) {
    // The sideways axis, n x f. AvFootprintAdd computes the same vector for the tangents, so the
    // two must stay in step.
    const Coord3f s = {n.y * f.z - n.z * f.y, n.z * f.x - n.x * f.z, n.x * f.y - n.y * f.x};
    const float w = size * AV_FOOTPRINT_HALF_WIDTH, l = size * AV_FOOTPRINT_HALF_LENGTH;
    const float side[4] = {-w, w, w, -w}, along[4] = {l, l, -l, -l};
    // The texture is an atlas of four columns and two rows: column 2, row 1 covers u 0.5 to 0.75
    // and v 0.5 to 1.
    const float u0 = float(column) * 0.25f, v0 = row ? 0.5f : 0.0f;
    // Odd foot kinds swap left and right in the texture, so one image serves both feet.
    const bool mirror = footKind & 1;
    AvFpPieces pieces;
    float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (uint32_t i = 0; i < 4; ++i) {
        AvFootprintVertex v;
        v.position.x = c.x + side[i] * s.x + along[i] * f.x;
        v.position.y = c.y + side[i] * s.y + along[i] * f.y;
        v.position.z = s_ground->altitude(v.position.x, v.position.y) - 1.0f;
        const bool right = (i == 1 || i == 2) != mirror;
        v.u = right ? u0 + 0.25f : u0;
        v.v = i < 2 ? v0 : v0 + 0.5f;
        pieces.pool.Add(v);
        minX = std::fmin(minX, v.position.x);
        maxX = std::fmax(maxX, v.position.x);
        minY = std::fmin(minY, v.position.y);
        maxY = std::fmax(maxY, v.position.y);
    }
    pieces.polygons.Add({0, 4});
    const int32_t cx0 = int32_t(std::floor(minX / AV_FOOTPRINT_GRID));
    const int32_t cx1 = int32_t(std::ceil(maxX / AV_FOOTPRINT_GRID));
    const int32_t cy0 = int32_t(std::floor(minY / AV_FOOTPRINT_GRID));
    const int32_t cy1 = int32_t(std::ceil(maxY / AV_FOOTPRINT_GRID));
    // The box fits in one grid cell, so only that cell's diagonal can cut it. On a 96 grid, x from
    // 100 to 110 gives cells 1 and 2, a difference of 1.
    if (cx1 - cx0 < 2 && cy1 - cy0 < 2) {
        IAvFpSplitDiagonal(&pieces, float(cx0) * AV_FOOTPRINT_GRID, float(cy0) * AV_FOOTPRINT_GRID);
    } else {
        // x from 180 to 200 gives 1 to 3, so the planes at 96, 192 and 288 are tried and only 192
        // cuts. The outer ones cost a test but change nothing.
        for (int32_t k = cx0; k <= cx1; ++k)
            IAvFpSplit(&pieces, 1.0f, 0.0f, -float(k) * AV_FOOTPRINT_GRID);
        for (int32_t k = cy0; k <= cy1; ++k)
            IAvFpSplit(&pieces, 0.0f, 1.0f, -float(k) * AV_FOOTPRINT_GRID);
        // x - y over the box runs from (cx0 - cy1) to (cx1 - cy0) cells.
        for (int32_t k = cx0 - cy1; k <= cx1 - cy0; ++k)
            IAvFpSplitDiagonal(&pieces, float(k) * AV_FOOTPRINT_GRID, 0.0f);
    }
    for (const AvFpPolygon& polygon : pieces.polygons) {
        if (polygon.count < 3)
            continue;
        const uint32_t first = base + vertices->Count();
        vertices->Add(pieces.pool.Ptr() + polygon.first, polygon.count);
        // A fan from the first corner, which is valid because cutting a convex quad leaves convex
        // pieces. Five corners give three triangles.
        for (uint32_t i = 1; i + 1 < polygon.count; ++i) {
            indices->Add(uint16_t(first));
            indices->Add(uint16_t(first + i));
            indices->Add(uint16_t(first + i + 1));
        }
    }
}

void AvFootprintAdd(const AvGroundPoint& ground, const Coord3f& position, const Coord2f& direction,
                    float size, uint32_t footKind) {
    AvFootprintState& s = IAvFp();
    const float m = size * AV_FOOTPRINT_HALF_LENGTH;
    Rect2f rect;
    MapGetRect(&rect);
    if (!s.material || position.x < rect.x0 + m || position.x > rect.x1 - m ||
        position.y < rect.y0 + m || position.y > rect.y1 - m)
        return;
    const float dx = position.x - s.last.x, dy = position.y - s.last.y;
    if (dx * dx + dy * dy < AV_FOOTPRINT_MIN_STEP_SQ)
        return;
    // Set before the plane and surface tests, so a step they reject still counts for the distance
    // to the next one.
    s.last = {position.x, position.y};
    // The ground height is asked without a plane, so a footprint on another plane would be draped
    // at plane 0's height.
    if (ground.plane != 0)
        return;
    float intensity;
    uint32_t row;
    if (!AvFootprintSurface(s_ground->surface(ground.x, ground.y, ground.plane), s.advanced,
                            &intensity, &row))
        return;
    const int32_t cellX = int32_t(std::floor(position.x / AV_FOOTPRINT_CHUNK_SIZE));
    const int32_t cellY = int32_t(std::floor(position.y / AV_FOOTPRINT_CHUNK_SIZE));
    AvFpChunk* chunk = IAvFpFind(cellX, cellY);
    if (!chunk)
        chunk = IAvFpCreate(cellX, cellY);

    Coord3f n = {0, 0, -1};
    s_ground->normal(ground.x, ground.y, ground.plane, &n);
    const Coord3f d = {direction.x, direction.y, 0};
    const Coord3f a = {d.y * n.z - d.z * n.y, d.z * n.x - d.x * n.z, d.x * n.y - d.y * n.x};
    // n x (direction x n) lays the walking direction into the ground's slope. On flat ground with
    // n = (0, 0, -1), direction (1, 0) gives (1, 0, 0) again.
    Coord3f f = {n.y * a.z - n.z * a.y, n.z * a.x - n.x * a.z, n.x * a.y - n.y * a.x};
    const float length = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    // A zero direction leaves f at zero instead of dividing by zero.
    if (length > 0)
        f = {f.x / length, f.y / length, f.z / length};

    // Foot kinds 0 and 1 use columns 2 and 3, the others 0 and 1; the random bit picks one of the
    // two so that prints vary.
    const uint32_t style = footKind < 2 ? 2 : 0;
    const uint32_t column = style + (RandomGet() & 1);
    // Read before storing: the new indices count on from here, and IAvFpStore relies on that when
    // it remaps them.
    const uint32_t base = chunk->vertices.Count();
    s.drapeVertices.Shrink(0);
    s.drapeIndices.Shrink(0);
    AvFootprintDrape(position, f, n, size, footKind, column, row, base, &s.drapeVertices,
                     &s.drapeIndices);
    const uint32_t count = s.drapeVertices.Count();
    if (!count || count > AV_FOOTPRINT_MAX_VERTICES)
        return;
    const Coord3f side = {n.y * f.z - n.z * f.y, n.z * f.x - n.x * f.z, n.x * f.y - n.y * f.x};
    // The sign follows the mirrored u, so the tangent points the way u grows. In the advanced
    // mode, size 1 and intensity 4 give a length of 14, and 28 for the bitangent.
    const float ts = size * AV_FOOTPRINT_HALF_WIDTH * ((footKind & 1) ? -1.0f : 1.0f) *
                     (s.advanced ? intensity : 1.0f);
    // Negative because v grows from the front of the foot to its back, against f.
    const float bs = -size * AV_FOOTPRINT_HALF_LENGTH * (s.advanced ? intensity : 1.0f);
    TArray<AvFpVertex> stored;
    stored.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        const AvFootprintVertex& v = s.drapeVertices[i];
        stored[i] = {
            v.position, n,  {side.x * ts, side.y * ts, side.z * ts}, {f.x * bs, f.y * bs, f.z * bs},
            v.u,        v.v};
    }
    if (!IAvFpStore(chunk, stored, s.drapeIndices))
        return;
    // The bounds only widen; recycling old footprints does not narrow them.
    chunk->minZ = std::fmin(chunk->minZ, position.z - AV_FOOTPRINT_HALF_LENGTH);
    chunk->maxZ = std::fmax(chunk->maxZ, position.z + AV_FOOTPRINT_HALF_LENGTH);
    // Added only after the store succeeded, with the same counts, or later recycling would free
    // the wrong number of vertices and indices.
    chunk->fifo.Add({s.drapeIndices.Count(), count});
    IAvFpUpload(chunk);
}

void AvFootprintCollect(TArray<HGrModel>* list) {
    AvFootprintState& s = IAvFp();
    const Coord3f& eye = AvGetCameraEye();
    const int32_t cellX = int32_t(std::floor(eye.x / AV_FOOTPRINT_CHUNK_SIZE));
    const int32_t cellY = int32_t(std::floor(eye.y / AV_FOOTPRINT_CHUNK_SIZE));
    // The camera's chunk and its eight neighbours; cells without footprints are skipped. The
    // models still belong to their chunks, so a later eviction closes them.
    for (int32_t y = cellY - 1; y <= cellY + 1; ++y)
        for (int32_t x = cellX - 1; x <= cellX + 1; ++x)
            if (AvFpChunk* chunk = IAvFpFind(x, y)) {
                list->Add(chunk->model);
                // Moves the chunk to the tail, so chunks near the camera are evicted last.
                s.lru.LinkTail(chunk);
            }
}

uint32_t AvFootprintChunkCount() {
    return IAvFp().chunkCount;
}

// Counts from the LRU head, so an index may mean another chunk after a collect, an add or an
// eviction. Returns null past the end.
static AvFpChunk* IAvFpAt(uint32_t index) {
    AvFpChunk* chunk = IAvFp().lru.Head();
    for (uint32_t i = 0; chunk && i < index; ++i)
        chunk = IAvFp().lru.Next(chunk);
    return chunk;
}

bool AvFootprintGetChunk(uint32_t index, AvFootprintChunkInfo* info) {
    const AvFpChunk* chunk = IAvFpAt(index);
    if (!chunk)
        return false;
    *info = {chunk->cellX,
             chunk->cellY,
             chunk->vertices.Count(),
             chunk->indices.Count(),
             chunk->fifo.Count(),
             chunk->minZ,
             chunk->maxZ,
             chunk->model,
             chunk->dynaset};
    return true;
}

// Appends to both arrays. The indices count from the chunk's own first vertex and are not shifted
// by what the vertex array already held.
void AvFootprintGetChunkData(uint32_t index, TArray<AvFootprintVertex>* vertices,
                             TArray<uint16_t>* indices) {
    const AvFpChunk* chunk = IAvFpAt(index);
    if (!chunk)
        return;
    for (const AvFpVertex& v : chunk->vertices)
        vertices->Add({v.position, v.u, v.v});
    indices->Add(chunk->indices.Ptr(), chunk->indices.Count());
}

bool AvFootprintIsAdvanced() {
    return IAvFp().advanced;
}

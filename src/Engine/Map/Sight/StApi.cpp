/*
 * Loads the Sight payload and answers whether a segment is blocked. StImport copies the three
 * blocks into StData, checks their offsets and counts once, and indexes the placements by key; the
 * queries then follow offsets without checking them again. StQueryLine walks the tree with a
 * stack, cutting the segment at each split, and StTestPlacements tests the solids listed at each
 * node it reaches. The per-placement state and query marks live in StSight and change after
 * loading, so even a query writes to the sight.
 */
#include "Base/Rtl/Err.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Sight/Sight.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr float ST_EPSILON = 1e-8f;
// Offsets of child 0 and child 1, the split and the list count, four bytes each; the placement
// indices follow.
constexpr uint32_t ST_NODE_BYTES = 16;

// Copied rather than cast, since a byte array promises no alignment for a uint32_t.
uint32_t StRead32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
float StReadF(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// A count of u32 entries after `offset` + `head` bytes lies inside `size`.
bool StFits(uint64_t size, uint64_t offset, uint64_t head, uint64_t count, uint64_t each) {
    // Sums in 64 bits: the largest 32-bit count times 16 bytes stays far from wrapping, so a huge
    // count fails the comparison.
    return offset + head + count * each <= size;
}

// A model record is a solid count and a table of solid offsets. The offsets count from the start
// of the model bytes, not from the record, so they are checked against the whole array.
bool StCheckModel(const StData& data, uint32_t offset) {
    const uint64_t size = data.models.Count();
    const uint8_t* m = data.models.Ptr();
    if (!StFits(size, offset, 4, 0, 0))
        return false;
    uint32_t solids = StRead32(m + offset);
    if (!solids || !StFits(size, offset, 4, solids, 4))
        return false;
    for (uint32_t s = 0; s < solids; ++s) {
        uint32_t solid = StRead32(m + offset + 4 + 4 * s);
        if (!StFits(size, solid, 8, 0, 0))
            return false;
        uint32_t planes = StRead32(m + solid + 4);
        // A solid is its flags, a plane count and 16 bytes per plane. None may have zero planes:
        // with no plane to be outside of, StSegmentSolid would report a hit at 0 for any thick
        // segment.
        if (!planes || !StFits(size, solid, 8, planes, 16))
            return false;
    }
    return true;
}

// The file is trusted by nothing: children lie strictly after their parent, so every
// walk ends; placement indices and model records lie inside their arrays.
bool StCheck(const StData& data) {
    for (const StPlacement& p : data.placements)
        if (!StCheckModel(data, p.modelOffset))
            return false;
    const uint64_t size = data.nodes.Count();
    if (!size)
        return true;
    // Walks from the root at offset 0. Because the root sits there, a child offset of 0 can stand
    // for no child.
    TArray<uint32_t> stack;
    stack.Add(0);
    uint64_t visits = 0;
    while (stack.Count()) {
        uint32_t offset = *stack.Top();
        stack.Shrink(stack.Count() - 1);
        // A shared child is legal but each visit costs; more visits than bytes is a
        // file built to blow the walk up.
        if (++visits > size)
            return false;
        const uint8_t* n = data.nodes.Ptr() + offset;
        if (!StFits(size, offset, ST_NODE_BYTES, 0, 0))
            return false;
        uint32_t count = StRead32(n + 12);
        if (!StFits(size, offset, ST_NODE_BYTES, count, 4))
            return false;
        // StTestPlacements uses these indices unchecked on the placements, the marks and the
        // states.
        for (uint32_t i = 0; i < count; ++i)
            if (StRead32(n + ST_NODE_BYTES + 4 * i) >= data.placementCount)
                return false;
        for (uint32_t c = 0; c < 2; ++c) {
            uint32_t child = StRead32(n + 4 * c);
            if (!child)
                continue;
            if (child <= offset)
                return false;
            stack.Add(child);
        }
    }
    return true;
}

// Reads one tagged block into its own array and leaves p just past it, at the next tag.
bool StReadBlock(const uint8_t** p, const uint8_t* end, uint32_t tag, TArray<uint8_t>* out) {
    uint32_t bytes = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, p, end, tag, &bytes))
        return false;
    out->SetCount(bytes);
    if (bytes)
        std::memcpy(out->Ptr(), *p, bytes);
    *p += bytes;
    return true;
}

StData* StReadData(const uint8_t* p, const uint8_t* end) {
    if (end - p < 8 || StRead32(p) != ST_MAGIC || StRead32(p + 4) != ST_VERSION)
        return nullptr;
    p += 8;
    StData* data = new StData;
    TArray<uint8_t> placements;
    uint32_t endBytes = 0;
    // The blocks come in this fixed order, and the && chain stops at the first that fails. The
    // placement bytes must divide evenly into 56-byte records: 112 bytes give two, 100 are
    // refused. The end marker must carry no bytes.
    bool ok = StReadBlock(&p, end, ST_TAG_NODES, &data->nodes) &&
              StReadBlock(&p, end, ST_TAG_PLACEMENTS, &placements) &&
              placements.Count() % sizeof(StPlacement) == 0 &&
              StReadBlock(&p, end, ST_TAG_MODELS, &data->models) &&
              MsChunkReadTag(MAP_STAGE_BLOAT, &p, end, ST_TAG_END, &endBytes) && !endBytes;
    if (ok) {
        data->placementCount = placements.Count() / uint32_t(sizeof(StPlacement));
        data->placements.SetCount(data->placementCount);
        if (data->placementCount)
            std::memcpy(data->placements.Ptr(), placements.Ptr(), placements.Count());
        // Runs before the keys are made, so the failure path below has no key records to destroy
        // and a plain delete is enough.
        ok = StCheck(*data);
    }
    if (!ok) {
        delete data;
        return nullptr;
    }
    for (uint32_t i = 0; i < data->placementCount; ++i) {
        uint32_t key = data->placements[i].key;
        if (key == ST_NO_KEY)
            continue;
        // The record is built in memory from keyPool, so it must not be deleted on its own;
        // StDestroyData runs its destructor by hand.
        auto* record = new (data->keyPool.Alloc(sizeof(StKey))) StKey;
        record->SetValue(key);
        record->placement = i;
        data->keyHash.Add(record);
    }
    return data;
}

void StDestroyData(StData* data) {
    if (!data)
        return;
    for (StKey* key = data->keyHash.Head(); key;) {
        // Fetched first, because the link to the next record lies inside the one about to be
        // destroyed.
        StKey* next = data->keyHash.Next(key);
        key->~StKey();
        key = next;
    }
    data->keyHash.UnlinkAll();
    delete data;
}

// Applies the rotation and scale columns, then adds the fourth column as the translation.
Coord3f StTransform(const float m[3][4], const Coord3f& v) {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z + m[0][3],
            m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z + m[1][3],
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z + m[2][3]};
}

// The entry fraction of the segment into the solid, or false. A positive radius grows the
// solid: each plane moves out by the radius in world units (its world normal is the
// matrix's transpose applied to n, so scale and unnormalised planes are allowed for), and a
// start inside the grown solid is a hit at 0.
bool StSegmentSolid(const uint8_t* planes, uint32_t count, const Coord3f& f, const Coord3f& t,
                    const float m[3][4], float radius, float* hit) {
    // The stretch of the segment inside the solid, narrowed plane by plane. A point is outside a
    // plane when n . p + d is above 0. An enter still at -1 means that no plane was crossed
    // inwards.
    float enter = -1.0f, leave = 1.0f;
    bool startsOutside = false, endsOutside = false;
    for (uint32_t i = 0; i < count; ++i, planes += 16) {
        const float nx = StReadF(planes), ny = StReadF(planes + 4), nz = StReadF(planes + 8),
                    d = StReadF(planes + 12);
        float a = nx * f.x + ny * f.y + nz * f.z + d;
        float b = nx * t.x + ny * t.y + nz * t.z + d;
        if (radius > 0) {
            const float wx = m[0][0] * nx + m[1][0] * ny + m[2][0] * nz;
            const float wy = m[0][1] * nx + m[1][1] * ny + m[2][1] * nz;
            const float wz = m[0][2] * nx + m[1][2] * ny + m[2][2] * nz;
            // The factor turns world units into the plane's own units. With a world to model scale
            // of 0.5 and the normal (1, 0, 0), a radius of 2 gives 2 * 0.5 = 1 model unit.
            const float grow = radius * std::sqrt(wx * wx + wy * wy + wz * wz);
            a -= grow;
            b -= grow;
        }
        // The solid is convex, so a segment wholly outside one plane misses it; one wholly behind
        // a plane is not limited by that plane.
        if (a > 0 && b > 0)
            return false;
        if (a < 0 && b < 0)
            continue;
        startsOutside |= a > 0;
        endsOutside |= b > 0;
        // Going inwards, a = 3 and b = -1 cross at 3 / 4 = 0.75, and the latest such crossing
        // counts. Going outwards, a = -1 and b = 3 cross at -1 / -4 = 0.25, and the earliest
        // counts. The epsilon shifts both slightly towards the start.
        if (a > b)
            enter = std::max(enter, (a - ST_EPSILON) / (a - b));
        else
            leave = std::min(leave, (a + ST_EPSILON) / (a - b));
    }
    if (!startsOutside && radius > 0) {
        *hit = 0.0f;
        return true;
    }
    // A thin segment that starts inside a solid is not blocked by it. One that starts outside must
    // enter before it leaves: enter 0.6 with leave 0.4 passes by an edge and misses. If the end
    // lies inside, that comparison is not needed.
    if (!startsOutside || !(enter > -1.0f) || !(enter < leave || !endsOutside))
        return false;
    *hit = std::max(enter, 0.0f);
    return true;
}

void StTestPlacements(StSight* sight, const uint8_t* node, const Coord3f& from, const Coord3f& to,
                      uint32_t mask, float radius, float* fraction) {
    const StData& data = *sight->data;
    const uint32_t count = StRead32(node + 12);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = StRead32(node + ST_NODE_BYTES + 4 * i);
        // A placement can be listed in several nodes. It is tested against the whole segment, not
        // the piece that reached this node, so one test per query is enough.
        if (sight->lastQuery[index] == sight->queryCount)
            continue;
        sight->lastQuery[index] = sight->queryCount;
        const StPlacement& placement = data.placements[index];
        const uint32_t state = sight->state[index];
        const Coord3f f = StTransform(placement.matrix, from);
        const Coord3f t = StTransform(placement.matrix, to);
        const uint8_t* model = data.models.Ptr() + placement.modelOffset;
        const uint32_t solids = StRead32(model);
        for (uint32_t s = 0; s < solids; ++s) {
            const uint8_t* solid = data.models.Ptr() + StRead32(model + 4 + 4 * s);
            const uint32_t flags = StRead32(solid);
            if (!(flags & mask & ST_SOLID_CLASSES))
                continue;
            // Gated solids count only while the placement's state equals their number. The state
            // starts at 0, so they block nothing until StSetState sets 1 or 2.
            if (((flags & ST_SOLID_STATE_1) && state != 1) ||
                ((flags & ST_SOLID_STATE_2) && state != 2))
                continue;
            float hit;
            // Keeps the smallest fraction, so the order of nodes and solids does not affect the
            // result. A hit at exactly 1 is not below the starting value and does not block.
            if (StSegmentSolid(solid + 8, StRead32(solid + 4), f, t, placement.matrix, radius,
                               &hit) && hit < *fraction)
                *fraction = hit;
        }
    }
}

// A node still to be visited, with the piece of the segment that reaches it. The axis (0 for x, 1
// for y) is not stored in the node bytes, so it is carried here and flipped at each level, just as
// the build alternates it.
struct StWalk {
    uint32_t offset;
    uint32_t axis;
    Coord3f from, to;
};

// The part of the piece where g (linear along it, g0 at its start, g1 at its end) is at
// most 0; false when there is none.
bool StClip(const StWalk& w, float g0, float g1, uint32_t offset, StWalk* out) {
    if (g0 > 0 && g1 > 0)
        return false;
    *out = {offset, w.axis ^ 1, w.from, w.to};
    if (g0 <= 0 && g1 <= 0)
        return true;
    // With g0 = -2 and g1 = 6, t is -2 / -8 = 0.25, and the first quarter is kept because the
    // start is the end at or below 0. The signs differ here, so the divisor is not 0.
    const float t = g0 / (g0 - g1);
    const Coord3f m = {w.from.x + t * (w.to.x - w.from.x), w.from.y + t * (w.to.y - w.from.y),
                       w.from.z + t * (w.to.z - w.from.z)};
    (g0 <= 0 ? out->to : out->from) = m;
    return true;
}

} // namespace

StData::StData() : keyHash(LinkOffset<StKey>(&StKey::hashLink)) {}

StSight* StCreate() {
    return new StSight;
}

StSight* StImport(uint32_t stage, const void* bloatData, uint32_t bloatDataLength) {
    ASSERT_MSG(bloatData || !bloatDataLength, "bloatData || !bloatDataLength");
    ASSERT_MSG(stage == MAP_STAGE_BLOAT, "stage == MAP_STAGE_BLOAT");
    auto* p = static_cast<const uint8_t*>(bloatData);
    StData* data = p ? StReadData(p, p + bloatDataLength) : nullptr;
    if (!data)
        return nullptr;
    StSight* sight = new StSight;
    sight->data = data;
    // Mark 0 means not yet tested: queryCount is raised before its first use, so the first query
    // runs as 1.
    sight->lastQuery.SetCount(data->placementCount);
    sight->state.SetCount(data->placementCount);
    for (uint32_t i = 0; i < data->placementCount; ++i)
        sight->lastQuery[i] = sight->state[i] = 0;
    return sight;
}

void StDestroy(StSight* sight) {
    if (!sight)
        return;
    StDestroyData(sight->data);
    delete sight;
}

void StSetState(StSight* sight, uint32_t key, uint32_t state) {
    ASSERT_MSG(sight, "sight");
    if (!sight->data)
        return;
    const StKey* record = sight->data->keyHash.Find(THashKeyVal<unsigned>(key));
    if (record)
        sight->state[record->placement] = state;
}

bool StQueryLine(StSight* sight, const Coord3f& from, const Coord3f& to, uint32_t classMask,
                 float* fraction, float radius) {
    ASSERT_MSG(sight, "sight");
    ASSERT_MSG(fraction, "fraction");
    *fraction = 1.0f;
    // A sight from StCreate has no data, and an imported one may have no nodes; neither blocks
    // anything.
    if (!sight->data || !sight->data->nodes.Count())
        return false;
    if (!classMask)
        classMask = ST_SOLID_CLASS_8;
    // After a wrap, stale marks could equal the new counter.
    if (++sight->queryCount == 0) {
        for (uint32_t& q : sight->lastQuery)
            q = 0;
        sight->queryCount = 1;
    }
    const uint8_t* nodes = sight->data->nodes.Ptr();
    TArray<StWalk> stack;
    stack.Add({0, 0, from, to});
    while (stack.Count()) {
        const StWalk w = *stack.Top();
        stack.Shrink(stack.Count() - 1);
        const uint8_t* node = nodes + w.offset;
        StTestPlacements(sight, node, from, to, classMask, radius, fraction);
        const uint32_t child0 = StRead32(node), child1 = StRead32(node + 4);
        const float split = StReadF(node + 8);
        const float c0 = (w.axis ? w.from.y : w.from.x) - split;
        const float c1 = (w.axis ? w.to.y : w.to.x) - split;
        const uint32_t axis = w.axis ^ 1;
        if (radius > 0) {
            // A thick segment reaches placements up to the radius across the split: each
            // child takes the part of the piece within the radius of its side.
            StWalk part;
            // With a split at 100 and a radius of 5, child 1 takes the part from 95 up and child 0
            // the part up to 105. The two overlap, so a solid close to the split is found from
            // either side.
            if (child1 && StClip(w, -c0 - radius, -c1 - radius, child1, &part))
                stack.Add(part);
            if (child0 && StClip(w, c0 - radius, c1 - radius, child0, &part))
                stack.Add(part);
            continue;
        }
        // Pushed in reverse: child 0 is walked first.
        if (c0 > 0 && c1 > 0) {
            if (child1)
                stack.Add({child1, axis, w.from, w.to});
        } else if (c0 <= 0 && c1 <= 0) {
            if (child0)
                stack.Add({child0, axis, w.from, w.to});
        } else {
            // The ends lie on different sides, so the piece is cut at the split: c0 = -3 and c1 =
            // 1 give t = -3 / -4 = 0.75. A rising piece has its first part in child 0, a falling
            // one in child 1.
            const float t = c0 / (c0 - c1);
            const Coord3f m = {w.from.x + t * (w.to.x - w.from.x),
                               w.from.y + t * (w.to.y - w.from.y),
                               w.from.z + t * (w.to.z - w.from.z)};
            const bool rising = c0 < c1;
            if (child1)
                stack.Add(rising ? StWalk{child1, axis, m, w.to} : StWalk{child1, axis, w.from, m});
            if (child0)
                stack.Add(rising ? StWalk{child0, axis, w.from, m} : StWalk{child0, axis, m, w.to});
        }
    }
    return *fraction < 1.0f;
}

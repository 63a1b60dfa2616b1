// Cloth data of compressed model files: each stored cloth (vertices, triangles, the
// locked vertices and some tables) is expanded into the runtime cloth record: a reduced
// second level by mesh reduction, barycentric transitions for the vertices only the
// full level uses, edge tables with rest lengths, and the check that every edge of the
// reduced level hangs from a locked vertex.
#include "Engine/Model/MdlBloatInt.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

#include <cmath>

namespace {

// Turns each stored cloth into one runtime record, written straight after the previous one.
// MdlClothExpand moves one read cursor through the section, and MdlClothOne does the work for each
// cloth in a fixed order: check the input, reduce, renumber the vertices, build the edge tables,
// then write. The renumbering makes the rest possible: locked vertices come first, those of the
// reduced level next, so "locked" and "in the reduced level" are plain comparisons with a count. A
// fault in the full level rejects the cloth, while a fault in the reduced level only drops that
// level. CMdlClothEdges collects unique edges both for the tables and for the walk in
// MdlClothValidate.
constexpr uint32_t MDL_CLOTH_HEADER = 31;
constexpr float MDL_CLOTH_WELD_TOLERANCE = 0.1f;
constexpr float MDL_CLOTH_WEIGHT = 100.0f;
// Marks an empty hash slot, a neighbour without a third corner and a vertex not yet numbered.
// Vertices are 16-bit, so no real index can equal it.
constexpr uint32_t MDL_CLOTH_NONE = 0xFFFFFFFF;

#pragma pack(push, 1)
// Packed because the fields add up to 31 bytes with no padding; the natural alignment of the
// floats and 32-bit counts would shift everything after flags.
struct MdlClothStored {
    uint32_t groupCount, paletteCount, mtlIndex;
    uint8_t flags;
    float mass;
    uint8_t rigidness, bending, layout;
    uint16_t vertexCount;
    uint32_t indexCount;
    uint16_t lockCount;
    uint8_t colliderCount;
    uint16_t softLockCount;
};
#pragma pack(pop)
static_assert(sizeof(MdlClothStored) == MDL_CLOTH_HEADER);

// Edges in the order first collected, each once (smaller vertex first).
class CMdlClothEdges {
public:
    // Every vertex given to Add must be below vertexCount, otherwise two different pairs could get
    // the same key.
    explicit CMdlClothEdges(uint32_t vertexCount) : m_vertexCount(vertexCount) {}
    void Add(uint32_t a, uint32_t b) {
        if (a > b) {
            uint32_t t = a;
            a = b;
            b = t;
        }
        // Unique per pair because b is below m_vertexCount: with 10 vertices, the edge (5, 2) is
        // swapped to (2, 5) and gets key 25.
        uint64_t key = uint64_t(a) * m_vertexCount + b;
        uint32_t mask = m_slots.Count() - 1;
        // Growing at this point keeps the table at most a quarter full, so the probe below finds
        // an empty slot and ends. With 64 slots it grows once 16 edges are held (4 * 16 + 2 > 64).
        // The first Add also comes through here, since the table starts with no slots; the mask
        // must be taken again after it.
        if (m_pairs.Count() * 2 + 2 > m_slots.Count())
            Grow(), mask = m_slots.Count() - 1;
        uint32_t slot = uint32_t((key * 0x9E3779B97F4A7C15ull) >> 40) & mask;
        for (;; slot = (slot + 1) & mask) {
            uint32_t at = m_slots[slot];
            if (at == MDL_CLOTH_NONE)
                break;
            if (m_keys[at] == key)
                return;
        }
        // A slot holds the edge's number, not its key; m_keys and m_pairs stay in the order of
        // collection, which is what A and B index.
        m_slots[slot] = m_pairs.Count() / 2;
        m_keys.Add(key);
        m_pairs.Add(uint16_t(a));
        m_pairs.Add(uint16_t(b));
    }
    uint32_t Count() const { return m_pairs.Count() / 2; }
    uint32_t A(uint32_t e) const { return m_pairs[2 * e]; }
    uint32_t B(uint32_t e) const { return m_pairs[2 * e + 1]; }

private:
    void Grow() {
        // The size stays a power of two, as the mask needs.
        uint32_t size = m_slots.Count() ? 2 * m_slots.Count() : 64;
        m_slots.SetCount(size, size);
        for (uint32_t i = 0; i < size; ++i)
            m_slots[i] = MDL_CLOTH_NONE;
        uint32_t mask = size - 1;
        // Slots depend on the mask, so every edge is placed anew from its key. The keys are known
        // to differ, so no comparison is needed.
        for (uint32_t e = 0; e < m_keys.Count(); ++e) {
            uint32_t slot = uint32_t((m_keys[e] * 0x9E3779B97F4A7C15ull) >> 40) & mask;
            while (m_slots[slot] != MDL_CLOTH_NONE)
                slot = (slot + 1) & mask;
            m_slots[slot] = e;
        }
    }
    uint32_t m_vertexCount;
    TArray<uint32_t> m_slots;
    TArray<uint64_t> m_keys;
    TArray<uint16_t> m_pairs;
};

// The position is the first 12 bytes of a vertex whatever the layout; it is copied out since the
// byte buffer promises no float alignment.
Coord3f MdlClothPos(const uint8_t* vertices, uint32_t stride, uint32_t v) {
    Coord3f p;
    std::memcpy(&p, vertices + uint64_t(v) * stride, sizeof(p));
    return p;
}

// The edge table of one level: sides, and with bending the cross edges of neighbours;
// edges between two locked vertices are left out. False when a rest length is unusable.
bool MdlClothBuildEdges(const uint8_t* vertices, uint32_t stride, uint32_t vertexCount,
                        const TArray<uint16_t>& indices, uint32_t lockCount, bool bending,
                        TArray<uint8_t>* table, uint32_t* edgeCount) {
    // Nothing is added to table, and edgeCount is not set, unless every kept edge has a usable
    // length.
    uint32_t indexCount = indices.Count();
    MeshReduceAdjacency adjacency;
    MeshReduceAdjBuild(stride, vertexCount, vertices, indexCount, indices.Ptr(),
                       MDL_CLOTH_WELD_TOLERANCE, &adjacency);
    CMdlClothEdges edges(vertexCount);
    for (uint32_t t = 0; t < indexCount / 3; ++t) {
        const uint16_t* v = indices.Ptr() + 3 * t;
        // A side shared by two triangles is offered twice and kept once.
        for (uint32_t k = 0; k < 3; ++k)
            edges.Add(v[k], v[(k + 1) % 3]);
        if (!bending)
            continue;
        for (uint32_t k = 0; k < 3; ++k) {
            // Entry 3 * t + k names the triangle across side k, or is negative at a border.
            int32_t across = adjacency.m_exact[3 * t + k];
            if (across < 0)
                continue;
            // Joins the two corners that face each other over the shared side. For triangles (0,
            // 1, 2) and (2, 1, 3), side 1-2 gives mine = 0 and other = 3, so the edge (0, 3)
            // resists folding along that side. The second triangle finds the same pair, which Add
            // drops.
            uint32_t a = v[k], b = v[(k + 1) % 3];
            const uint16_t* w = indices.Ptr() + 3 * uint32_t(across);
            uint32_t other = MDL_CLOTH_NONE;
            for (uint32_t j = 0; j < 3 && other == MDL_CLOTH_NONE; ++j)
                if (w[j] != a && w[j] != b)
                    other = w[j];
            uint32_t mine = v[(k + 2) % 3];
            // other stays unset when the neighbour has no corner off the shared side, and equals
            // mine when both triangles use the same three vertices; neither gives a cross edge.
            if (other != MDL_CLOTH_NONE && other != mine)
                edges.Add(mine, other);
        }
    }
    TArray<uint16_t> pairs;
    TArray<float> lengths;
    for (uint32_t e = 0; e < edges.Count(); ++e) {
        uint32_t a = edges.A(e), b = edges.B(e);
        // Locked vertices are numbered from 0, so comparing with lockCount is enough. This comes
        // before the length test, so two locked vertices at one place do not fail the cloth.
        if (a < lockCount && b < lockCount)
            continue;
        Coord3f pa = MdlClothPos(vertices, stride, a), pb = MdlClothPos(vertices, stride, b);
        float dx = pa.x - pb.x, dy = pa.y - pb.y, dz = pa.z - pb.z;
        float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Two vertices at one place (or broken positions) cannot be held apart.
        if (!(dist > 1e-3f && dist < float(HUGE_VAL)))
            return false;
        pairs.Add(uint16_t(a));
        pairs.Add(uint16_t(b));
        lengths.Add(dist);
    }
    // The record keeps edge counts in 16 bits; this limit is what makes the casts in MdlClothOne
    // lossless.
    if (lengths.Count() > 0xFFFF)
        return false;
    // All index pairs come first, then all lengths, at 8 bytes an edge: 3 edges give 12 bytes of
    // pairs followed by 12 bytes of floats.
    table->Add(reinterpret_cast<const uint8_t*>(pairs.Ptr()), 2 * pairs.Count());
    table->Add(reinterpret_cast<const uint8_t*>(lengths.Ptr()), 4 * lengths.Count());
    *edgeCount = lengths.Count();
    return true;
}

// The triangle of the reduced level whose barycentric rebuild of p lies nearest.
void MdlClothTransition(const uint8_t* vertices, uint32_t stride, const TArray<uint16_t>& reduced,
                        uint32_t vertex, float* weights, uint16_t* corners) {
    // Tries every reduced triangle. The caller must pass at least one, or weights and corners stay
    // zero.
    Coord3f p = MdlClothPos(vertices, stride, vertex);
    float best = 0;
    bool found = false;
    weights[0] = weights[1] = weights[2] = 0;
    corners[0] = corners[1] = corners[2] = 0;
    for (uint32_t t = 0; t + 2 < reduced.Count(); t += 3) {
        Coord3f a = MdlClothPos(vertices, stride, reduced[t]);
        Coord3f b = MdlClothPos(vertices, stride, reduced[t + 1]);
        Coord3f c = MdlClothPos(vertices, stride, reduced[t + 2]);
        // Each corner is weighted by the area of the triangle opposite it. With a = (0,0,0), b =
        // (4,0,0), c = (0,4,0) and p = (1,1,0) the areas are 4, 2 and 2, the weights 0.5, 0.25 and
        // 0.25, and the rebuilt point is p itself.
        float wa = MathTriangleArea(p, b, c), wb = MathTriangleArea(p, c, a),
              wc = MathTriangleArea(p, a, b);
        float sum = wa + wb + wc;
        // A point on a collapsed triangle: its corners count alike.
        if (sum > 0 && std::isfinite(sum)) {
            wa /= sum, wb /= sum, wc /= sum;
        } else {
            wa = wb = wc = 1.0f / 3.0f;
        }
        float rx = wa * a.x + wb * b.x + wc * c.x - p.x;
        float ry = wa * a.y + wb * b.y + wc * c.y - p.y;
        float rz = wa * a.z + wb * b.z + wc * c.z - p.z;
        float d = rx * rx + ry * ry + rz * rz;
        // best has no meaning before the first triangle, hence found. The strict comparison keeps
        // the earlier triangle on a tie.
        if (!found || d < best) {
            found = true;
            best = d;
            weights[0] = wa, weights[1] = wb, weights[2] = wc;
            corners[0] = reduced[t], corners[1] = reduced[t + 1], corners[2] = reduced[t + 2];
        }
    }
}

// Reads one cloth at the cursor and writes its record. Nothing goes into out before all checks
// have passed, so a cloth rejected by them leaves no partial record behind.
bool MdlClothOne(CMdlBloatIn* in, CMdlBloatOut* out) {
    const uint8_t* header = in->Take(MDL_CLOTH_HEADER);
    if (!header)
        return false;
    MdlClothStored h;
    std::memcpy(&h, header, sizeof(h));
    uint32_t vertexCount = h.vertexCount, lockCount = h.lockCount;
    // 12 bytes of position and 8 for each texture coordinate set: layout 2 gives 28.
    uint32_t stride = 12 + 8 * uint32_t(h.layout);
    // Flag 0x40 means one group word for each vertex; without it only the locked vertices have
    // one.
    uint32_t groupWords = (h.flags & 0x40) ? vertexCount : lockCount;
    // The arrays lie back to back, so these calls must keep the file's order. The sizes are
    // computed in 64 bits because a 32-bit count times 4 could wrap to a small number and pass.
    const uint8_t* groups = in->Take(4 * uint64_t(h.groupCount));
    const uint8_t* palette = in->Take(4 * uint64_t(h.paletteCount));
    const uint8_t* vertexGroups = in->Take(4 * uint64_t(groupWords));
    const uint8_t* vertexBytes = in->Take(uint64_t(stride) * vertexCount);
    const uint8_t* indexBytes = in->Take(2 * uint64_t(h.indexCount));
    const uint8_t* colliders = in->Take(36 * uint64_t(h.colliderCount));
    const uint8_t* softLocks = in->Take(3 * uint64_t(h.softLockCount));
    if (!groups || !palette || !vertexGroups || !vertexBytes || !indexBytes || !colliders ||
        !softLocks)
        return false;
    // What the reduction and the validation take for granted is checked here: whole
    // triangles of 16-bit indices naming vertices, locks among the vertices, a layout
    // the graphics core has, and soft locks on free vertices.
    uint32_t indexCount = h.indexCount;
    if (!vertexCount || !lockCount || lockCount > vertexCount || !indexCount || indexCount % 3 ||
        indexCount > MDLEXP_GEOSET_MAX_TRIS || h.layout > GR_FVF_TEXCOORD_SETS)
        return false;
    TArray<uint16_t> full;
    full.SetCount(indexCount, indexCount);
    std::memcpy(full.Ptr(), indexBytes, 2 * size_t(indexCount));
    // Must come before the reduction and the edge tables, which use these indices to address
    // vertices.
    for (uint32_t i = 0; i < indexCount; ++i)
        if (full[i] >= vertexCount)
            return false;
    TArray<float> softWeights;
    // The sparse stored list becomes one weight for each free vertex, zero where none is given.
    // With 10 vertices and 4 locks, a soft lock on vertex 6 with byte 51 sets entry 2 of 6 to 0.2.
    // If a vertex is listed twice, the later entry stands.
    if (h.softLockCount) {
        softWeights.SetCount(vertexCount - lockCount, vertexCount - lockCount);
        for (uint32_t i = 0; i < softWeights.Count(); ++i)
            softWeights[i] = 0;
        for (uint32_t s = 0; s < h.softLockCount; ++s) {
            uint32_t v = MdlBloatGet<uint16_t>(softLocks + 3 * s);
            if (v < lockCount || v >= vertexCount)
                return false;
            softWeights[v - lockCount] = float(softLocks[3 * s + 2]) / 255.0f;
        }
    }
    uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(h.layout);
    ASSERT_MSG(GrFvfGetVertexSize(fvf) == stride, "vertexSize == stride");

    TArray<uint8_t> vertices;
    vertices.Add(vertexBytes, stride * vertexCount);
    TArray<uint32_t> groupOf;
    groupOf.SetCount(groupWords, groupWords);
    std::memcpy(groupOf.Ptr(), vertexGroups, 4 * size_t(groupWords));
    uint8_t flags = h.flags;
    // Flag 0x2 says there is no reduced level. A cloth whose vertices are all locked has nothing
    // free to simulate and skips it too.
    bool reducedLevel = !(flags & 0x2) && vertexCount != lockCount;
    TArray<uint16_t> reduced;
    uint32_t reducedVertexCount = 0;
    if (reducedLevel) {
        MeshReduceAdjacency adjacency;
        MeshReduceAdjBuild(stride, vertexCount, vertices.Ptr(), indexCount, full.Ptr(),
                           MDL_CLOTH_WELD_TOLERANCE, &adjacency);
        TArray<uint16_t> locks;
        for (uint32_t v = 0; v < lockCount; ++v)
            locks.Add(uint16_t(v));
        // indexCount / 6 asks for half the triangles: 600 indices are 200 triangles, so the target
        // is 100.
        MeshReduceToTriangleCount(fvf, vertexCount, vertices.Ptr(), indexCount, full.Ptr(),
                                  lockCount, locks.Ptr(), adjacency, indexCount / 6,
                                  MDL_CLOTH_WEIGHT, MDL_CLOTH_WEIGHT, &reduced);
        reducedLevel = reduced.Count() != 0;
    }
    if (reducedLevel) {
        // Locked vertices keep their numbers; then the reduced level's vertices, then
        // the full level's, then any no triangle uses.
        TArray<uint32_t> newNumber;
        // Maps old numbers to new ones. With 5 vertices, 1 lock, the reduced triangle (0, 3, 4)
        // and a full level that meets 1 before 2, the old vertices 0, 3, 4, 1, 2 become 0, 1, 2,
        // 3, 4.
        newNumber.SetCount(vertexCount, vertexCount);
        for (uint32_t v = 0; v < vertexCount; ++v)
            newNumber[v] = v < lockCount ? v : MDL_CLOTH_NONE;
        uint32_t next = lockCount;
        // The reduced list must go first: it makes that level's vertices an unbroken run from 0,
        // which a single count can describe.
        for (const TArray<uint16_t>* list : {&reduced, &full})
            for (uint32_t i = 0; i < list->Count(); ++i)
                if (newNumber[(*list)[i]] == MDL_CLOTH_NONE)
                    newNumber[(*list)[i]] = next++;
        // Unused vertices still need a number, because the copies below write one place for every
        // old vertex.
        for (uint32_t v = 0; v < vertexCount; ++v)
            if (newNumber[v] == MDL_CLOTH_NONE)
                newNumber[v] = next++;
        ASSERT_MSG(next == vertexCount, "every vertex placed");
        uint32_t maxFull = 0, maxReduced = 0;
        for (uint32_t i = 0; i < full.Count(); ++i) {
            full[i] = uint16_t(newNumber[full[i]]);
            maxFull = full[i] > maxFull ? full[i] : maxFull;
        }
        for (uint32_t i = 0; i < reduced.Count(); ++i) {
            reduced[i] = uint16_t(newNumber[reduced[i]]);
            maxReduced = reduced[i] > maxReduced ? reduced[i] : maxReduced;
        }
        ASSERT_MSG(maxFull >= maxReduced, "ib0MaxVertexIndex >= ib1MaxVertexIndex");
        // If the reduced triangles touch locked vertices only, this can fall below lockCount;
        // MdlClothValidate then refuses the level.
        reducedVertexCount = maxReduced + 1;
        TArray<uint8_t> moved;
        moved.SetCount(vertices.Count(), vertices.Count());
        // From here on everything that names or follows a vertex must move with it: both index
        // lists above, then the vertex data, group words and soft weights.
        for (uint32_t v = 0; v < vertexCount; ++v)
            std::memcpy(moved.Ptr() + uint64_t(newNumber[v]) * stride,
                        vertices.Ptr() + uint64_t(v) * stride, stride);
        vertices = static_cast<TArray<uint8_t>&&>(moved);
        // Without flag 0x40 the words belong to locked vertices, whose numbers did not change.
        if (flags & 0x40) {
            TArray<uint32_t> regrouped;
            regrouped.SetCount(vertexCount, vertexCount);
            for (uint32_t v = 0; v < vertexCount; ++v)
                regrouped[newNumber[v]] = groupOf[v];
            groupOf = static_cast<TArray<uint32_t>&&>(regrouped);
        }
        if (softWeights.Count()) {
            TArray<float> moved2;
            moved2.SetCount(softWeights.Count(), softWeights.Count());
            // Free vertices get new numbers from lockCount up, so the subtraction cannot go below
            // zero.
            for (uint32_t v = lockCount; v < vertexCount; ++v)
                moved2[newNumber[v] - lockCount] = softWeights[v - lockCount];
            softWeights = static_cast<TArray<float>&&>(moved2);
        }
    }

    TArray<uint8_t> edges0, edges1;
    uint32_t edgeCount0 = 0, edgeCount1 = 0;
    // Built after the renumbering, since the table stores vertex numbers. The full level has
    // nothing to fall back on, so a failure here rejects the cloth.
    if (!MdlClothBuildEdges(vertices.Ptr(), stride, vertexCount, full, lockCount, h.bending != 0,
                            &edges0, &edgeCount0))
        return false;
    TArray<float> weights;
    TArray<uint16_t> corners;
    if (reducedLevel) {
        // Every vertex past the reduced level's follows one reduced triangle.
        for (uint32_t v = reducedVertexCount; v < vertexCount; ++v) {
            float w[3];
            uint16_t c[3];
            MdlClothTransition(vertices.Ptr(), stride, reduced, v, w, c);
            weights.Add(w, 3);
            corners.Add(c, 3);
        }
        // A reduced level with a bad edge, an unused lock or a loose piece is given up, not the
        // cloth.
        bool ok = MdlClothBuildEdges(vertices.Ptr(), stride, vertexCount, reduced, lockCount,
                                     h.bending != 0, &edges1, &edgeCount1) &&
                  MdlClothValidate(reducedVertexCount, reduced.Count(), reduced.Ptr(), lockCount);
        if (!ok)
            reducedLevel = false;
    }
    // Clears all traces of the reduced level together, so that the counts in the record match its
    // empty arrays. The new vertex order can stay, because the full indices, group words and soft
    // weights already follow it.
    if (!reducedLevel) {
        flags |= 0x2;
        reduced.Shrink(0);
        edges1.Shrink(0);
        edgeCount1 = 0;
        weights.Shrink(0);
        corners.Shrink(0);
        reducedVertexCount = 0;
    }
    uint32_t transitions = reducedLevel ? vertexCount - reducedVertexCount : 0;
    ASSERT_MSG(weights.Count() == 3 * transitions, "barycentric.Count() == transitionCount");
    ASSERT_MSG(corners.Count() == 3 * transitions,
               "barycentricVertIndex.Count() == transitionCount * 3");
    ASSERT_MSG(full.Count() == indexCount, "pCloth->indexCount == indexBuffer0.Count()");
    ASSERT_MSG(uint64_t(stride) * vertexCount == vertices.Count(),
               "vertexSize * pCloth->vertexCount == vertexBuffer.Bytes()");

    // Value-initialised, so any field not set below is written as zero.
    MdlFileClothHeader r{};
    r.groupCount = h.groupCount;
    r.paletteCount = h.paletteCount;
    r.mtlIndex = h.mtlIndex;
    r.flags = flags;
    r.mass = h.mass;
    r.rigidness = h.rigidness;
    r.bending = h.bending;
    r.layout = h.layout;
    r.vertexCount = h.vertexCount;
    r.indexCount = indexCount;
    r.lockCount = lockCount;
    r.colliderCount = h.colliderCount;
    // The count of expanded weights, not of stored entries: with 10 vertices, 4 locks and a single
    // soft lock this is 6.
    r.softLockCount = uint16_t(softWeights.Count());
    r.edgeCount = uint16_t(edgeCount0);
    r.reducedEdgeCount = uint16_t(edgeCount1);
    r.reducedVertexCount = uint16_t(reducedVertexCount);
    r.reducedIndexCount = reduced.Count();
    // out may already hold earlier records, so the size check at the end measures from here.
    uint32_t start = out->Count();
    out->Value(r);
    out->Put(groups, 4 * uint64_t(h.groupCount));
    out->Put(palette, 4 * uint64_t(h.paletteCount));
    out->Put(groupOf.Ptr(), 4 * uint64_t(groupOf.Count()));
    out->Put(vertices.Ptr(), vertices.Count());
    out->Put(full.Ptr(), 2 * uint64_t(full.Count()));
    out->Put(colliders, 36 * uint64_t(h.colliderCount));
    out->Put(softWeights.Ptr(), 4 * uint64_t(softWeights.Count()));
    out->Put(edges0.Ptr(), edges0.Count());
    out->Put(edges1.Ptr(), edges1.Count());
    out->Put(reduced.Ptr(), 2 * uint64_t(reduced.Count()));
    out->Put(weights.Ptr(), 4 * uint64_t(weights.Count()));
    out->Put(corners.Ptr(), 2 * uint64_t(corners.Count()));
    // One test covers all the writes above and must come before the size check, which only holds
    // for a complete record.
    if (!out->Ok())
        return false;
    ASSERT_MSG(out->Count() - start == sizeof(r) + MdlClothBodyBytes(r), "cloth record size");
    return true;
}

} // namespace

// Records carry no size of their own, so the next one starts where the last read ended. That is
// why a bad cloth ends the whole run; records already written stay in out.
bool MdlClothExpand(const uint8_t* section, const uint8_t* end, uint32_t count, CMdlBloatOut* out) {
    CMdlBloatIn in(section, uint64_t(end - section));
    for (uint32_t c = 0; c < count; ++c)
        if (!MdlClothOne(&in, out))
            return false;
    return true;
}

// Floods outward from the locked vertices along the triangle sides and demands that every edge is
// reached. With triangles (0, 1, 2) and (3, 4, 5) and one lock, the sides of the second are never
// reached and the result is false. Empty lists, partial triangles, no locks and more locks than
// vertices fail at once.
bool MdlClothValidate(uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices,
                      uint32_t lockCount) {
    if (!indexCount || indexCount % 3 || !indices || !lockCount || lockCount > vertexCount)
        return false;
    TArray<uint8_t> used;
    used.SetCount(vertexCount, vertexCount);
    std::memset(used.Ptr(), 0, vertexCount);
    for (uint32_t i = 0; i < indexCount; ++i) {
        if (indices[i] >= vertexCount)
            return false;
        used[indices[i]] = 1;
    }
    // Each locked vertex must be a corner of some triangle; free vertices without one are
    // tolerated.
    for (uint32_t v = 0; v < lockCount; ++v)
        if (!used[v])
            return false;
    CMdlClothEdges edges(vertexCount);
    for (uint32_t t = 0; t < indexCount; t += 3)
        for (uint32_t k = 0; k < 3; ++k)
            edges.Add(indices[t + k], indices[t + (k + 1) % 3]);
    // Each edge listed at both its vertices.
    uint32_t edgeCount = edges.Count();
    TArray<uint32_t> first, list;
    first.SetCount(vertexCount + 1, vertexCount + 1);
    std::memset(first.Ptr(), 0, 4 * size_t(vertexCount + 1));
    // Counted one place further on, so that the running sum turns counts into start offsets. Edges
    // (0, 1) and (1, 2) give 0, 1, 2, 1 and then 0, 1, 3, 4: vertex 1 owns list entries 1 and 2.
    for (uint32_t e = 0; e < edgeCount; ++e)
        ++first[edges.A(e) + 1], ++first[edges.B(e) + 1];
    for (uint32_t v = 0; v < vertexCount; ++v)
        first[v + 1] += first[v];
    list.SetCount(2 * edgeCount, 2 * edgeCount);
    // A moving copy of the offsets, as the walk below still needs the originals.
    TArray<uint32_t> fill;
    fill.Add(first.Ptr(), vertexCount);
    for (uint32_t e = 0; e < edgeCount; ++e)
        list[fill[edges.A(e)]++] = e, list[fill[edges.B(e)]++] = e;
    TArray<uint8_t> visited, connected;
    visited.SetCount(vertexCount, vertexCount);
    std::memset(visited.Ptr(), 0, vertexCount);
    connected.SetCount(edgeCount, edgeCount);
    if (edgeCount)
        std::memset(connected.Ptr(), 0, edgeCount);
    // An explicit stack instead of recursion, so a long strip of cloth cannot exhaust the call
    // stack. Vertices are marked when pushed, so each is pushed at most once.
    TArray<uint32_t> stack;
    for (uint32_t lock = 0; lock < lockCount; ++lock) {
        // An earlier lock has already reached this one, and with it everything connected to it.
        if (visited[lock])
            continue;
        visited[lock] = 1;
        stack.Add(lock);
        while (stack.Count()) {
            uint32_t v = *stack.Top();
            stack.Shrink(stack.Count() - 1);
            for (uint32_t i = first[v]; i < first[v + 1]; ++i) {
                uint32_t e = list[i];
                if (connected[e])
                    continue;
                connected[e] = 1;
                uint32_t other = edges.A(e) == v ? edges.B(e) : edges.A(e);
                if (!visited[other]) {
                    visited[other] = 1;
                    stack.Add(other);
                }
            }
        }
    }
    for (uint32_t e = 0; e < edgeCount; ++e)
        if (!connected[e]) {
            LogMsg(LOG_ERROR, "Cloth edge (%u, %u) is not connected to a locked vertex.",
                   edges.A(e), edges.B(e));
            return false;
        }
    return true;
}

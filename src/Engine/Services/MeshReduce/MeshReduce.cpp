/*
 * Shrinks an indexed triangle mesh by collapsing edges in order of cost, moving corners onto
 * existing vertices so that the indices change and the vertex data does not. Setup builds the
 * vertex, side and edge tables, sums error measures per vertex and queues the edges. Step then
 * takes the head of the queue, tests it for folds and against its welded siblings, merges vertices
 * and costs the edges around the survivor again. Sides, use lists, edge records and queue places
 * refer to one another by index and must change together. The surviving triangles are written out
 * last.
 */
#include "Engine/Services/MeshReduce/MeshReduce.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrFvf.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Priority of an edge that must not collapse. As the queue puts smaller values first, finding it
// at the head means that nothing collapsible is left.
constexpr float MESH_REDUCE_INFINITY = std::numeric_limits<float>::infinity();
// A side with no welded neighbour is a border; one whose welded and exact neighbours differ is a
// seam. Welded -1 and exact -1 give a border alone, welded 7 and exact -1 give a seam alone.
constexpr uint8_t MESH_REDUCE_EDGE_BORDER = 2;
constexpr uint8_t MESH_REDUCE_EDGE_SEAM = 4;

// MathFastSqrt wants a positive value: its 0 is a tiny positive number, which made a
// zero texture area look larger than two of them halved. NaN stays NaN.
inline float IMeshReduceSqrt(float value) {
    if (!(value > 0))
        return value == 0 ? 0 : value;
    MathFastSqrt(value);
    return value;
}

// The edge queue: a binary heap of (priority, edge) pairs, smaller first, each edge
// knowing its place. The pairs sit together so a comparison reads no edge; the moves
// are those of Base's element-pointer queue (the same ties), so the collapse order is
// unchanged.
class CMeshReduceQueue {
public:
    struct Entry {
        float priority;
        int32_t edge;
    };

    // The places array is borrowed and must outlive the queue, with an entry for each edge number,
    // set to -1 before its first Add. An edge is queued at most once, so a capacity of one entry
    // per edge is enough.
    void Reserve(uint32_t count, int32_t* places) {
        m_heap.SetCount(count);
        m_count = 0;
        m_places = places;
    }
    uint32_t Count() const { return m_count; }
    // Reads slot 0 without a check, as Head and Dequeue do: the caller must have seen a Count
    // above 0.
    float HeadPriority() const { return m_heap.Ptr()[0].priority; }

    void Add(int32_t edge, float priority) {
        ASSERT_MSG(m_places[edge] < 0 && m_count < m_heap.Count(), "edge outside the queue");
        ISiftUp({priority, edge}, m_count++);
    }
    // Takes out the entry at the heap index and returns its edge.
    int32_t Remove(uint32_t index) {
        Entry* heap = m_heap.Ptr();
        int32_t edge = heap[index].edge;
        m_places[edge] = -1;
        uint32_t last = --m_count;
        if (index == last)
            return edge;
        // The last entry fills the hole. The hole may lie in another branch of the heap, where
        // that entry can belong above its new parent as well as below its new children, so both
        // directions are tried.
        Entry moved = heap[last];
        index = ISiftUp(moved, index);
        ISiftDown(moved, index);
        return edge;
    }
    // An edge that is not queued is left alone. This matters in a collapse: Step has dequeued the
    // edge before its last side goes and UnfileSide unlinks it.
    void Unlink(int32_t edge) {
        if (m_places[edge] >= 0)
            Remove(uint32_t(m_places[edge]));
    }
    int32_t Dequeue() { return Remove(0); }
    int32_t Head() const { return m_heap.Ptr()[0].edge; }
    // Gives a queued edge a new priority where it stands, or queues it.
    void Set(int32_t edge, float priority) {
        if (m_places[edge] < 0) {
            Add(edge, priority);
            return;
        }
        Entry entry{priority, edge};
        // The entry overwrites its old slot, so the old priority takes no part in the comparisons
        // and the change may go either way.
        ISiftDown(entry, ISiftUp(entry, uint32_t(m_places[edge])));
    }

private:
    // Slot i has its parent at (i - 1) / 2 and its children at 2i + 1 and 2i + 2, so slot 5 looks
    // at slot 2. Equal priorities do not pass each other on the way up. The place of each shifted
    // edge is rewritten at once, since Unlink and Set find entries through it.
    uint32_t ISiftUp(Entry entry, uint32_t index) {
        Entry* heap = m_heap.Ptr();
        while (index) {
            uint32_t parent = (index - 1) / 2;
            if (!(entry.priority < heap[parent].priority))
                break;
            heap[index] = heap[parent];
            m_places[heap[index].edge] = int32_t(index);
            index = parent;
        }
        heap[index] = entry;
        m_places[entry.edge] = int32_t(index);
        return index;
    }
    // Down while a child comes first (the left one on a tie) and the entry does not
    // come strictly before it.
    void ISiftDown(Entry entry, uint32_t index) {
        Entry* heap = m_heap.Ptr();
        for (;;) {
            uint32_t child = 2 * index + 1;
            if (child >= m_count)
                break;
            if (child + 1 < m_count && heap[child + 1].priority < heap[child].priority)
                ++child;
            if (entry.priority < heap[child].priority)
                break;
            heap[index] = heap[child];
            m_places[heap[index].edge] = int32_t(index);
            index = child;
        }
        heap[index] = entry;
        m_places[entry.edge] = int32_t(index);
    }

    // Sized once by Reserve; the first m_count entries are the heap and the rest is stale.
    TArray<Entry> m_heap;
    uint32_t m_count = 0;
    int32_t* m_places = nullptr;
};

// Plane quadric: ten coefficients and the weight.
struct MeshReduceQuadric {
    // For planes n.p + d = 0 the sums are, in order, xx, xy, xz, xd, yy, yz, yd, zz, zd and dd,
    // then the weight in q[10]. Being plain sums, two quadrics added together measure against the
    // planes of both.
    float q[11];
    void Add(const MeshReduceQuadric& other) {
        for (int i = 0; i < 11; ++i)
            q[i] += other.q[i];
    }
};

struct MeshReduceVertex {
    float tex[4]; // texture accumulator {W, W u, W v, W (u^2 + v^2)}
    MeshReduceQuadric quadric;
    Coord3f pos;
    float uv[2];
    int32_t group;   // welded group, or -1
    int32_t useHead; // the first corner (3 t + k) that uses the vertex, or -1
    uint32_t uses;   // corners in that list
    uint8_t locked;
    uint8_t pinned; // locked, or welded to a locked vertex: never removed
    uint8_t removed;
};

// A triangle's unnormalised normal, its length and texture area, kept while it moves.
struct MeshReduceShape {
    Coord3f normal;
    float length;
    float texArea;
};

struct MeshReduceEdge {
    float priority;
    float cost; // the priority before the fold-over penalty
    // The smaller vertex number is in the high 16 bits, so (3, 7) and (7, 3) both give 0x00030007.
    // Vertex numbers must therefore fit 16 bits.
    uint32_t key;
    int32_t sideHead, sideTail; // sides 3 t + k, in filing order
    uint32_t collapse;          // the vertex that the collapse removes
    // Equals m_stamp once the edge has been costed in the current merge, which keeps it from being
    // costed twice.
    uint32_t stamp;
    uint8_t flags;
    uint8_t checked; // the fold check has run on the current cost
};

// An aside triangle named a vertex twice in the input. It has no sides or uses, so collapses do
// not touch it, and MeshReduceWriteIndices decides whether it stays.
enum : uint8_t { MESH_REDUCE_TRI_ACTIVE, MESH_REDUCE_TRI_REMOVED, MESH_REDUCE_TRI_ASIDE };

// What one turn of the main loop did.
enum { MESH_REDUCE_STOP, MESH_REDUCE_REQUEUED, MESH_REDUCE_COLLAPSED };

class CMeshReduce {
public:
    CMeshReduce(uint32_t vertexFormat, uint32_t vertexCount, const void* vertices,
                uint32_t indexCount, const uint16_t* indices);
    void MeshReduceSetup(const MeshReduceAdjacency& adjacency, uint32_t lockCount,
                         const uint16_t* locks, float borderWeight, float seamWeight);
    void MeshReduceByError(float errorBound);
    void MeshReduceByCount(uint32_t collapses);
    void MeshReduceWriteIndices(TArray<uint16_t>* out) const;
    // The edge as it stands when it reaches the head of the queue.
    const MeshReduceEdge* Edge(uint32_t a, uint32_t b) {
        MeshReduceEdge* edge = MeshReduceFindEdge(a, b, false);
        if (edge && !edge->checked)
            MeshReduceCheckFolds(edge);
        return edge;
    }

private:
    uint32_t Start(int32_t side) const { return m_tri.Ptr()[side]; }
    // Side 3 t + k runs from corner k to the next corner of the same triangle, wrapping at the
    // end: side 4 ends at corner 5, side 5 at corner 3.
    uint32_t End(int32_t side) const { return m_tri.Ptr()[side % 3 == 2 ? side - 2 : side + 1]; }
    uint32_t Other(const MeshReduceEdge& edge, uint32_t v) const {
        return (edge.key >> 16) == v ? edge.key & 0xFFFF : edge.key >> 16;
    }
    static uint32_t EdgeKey(uint32_t a, uint32_t b) { return a < b ? a << 16 | b : b << 16 | a; }

    MeshReduceEdge* MeshReduceFindEdge(uint32_t a, uint32_t b, bool create);
    void FileSide(int32_t side);
    void UnfileSide(int32_t side);
    void LinkUse(uint32_t v, int32_t corner);
    void UnlinkUse(uint32_t v, int32_t corner);
    void RemoveTriangle(uint32_t t);
    void TriangleNormal(uint32_t t, Coord3f* normal, float* area) const;
    void AddPlane(const Coord3f& normal, const Coord3f& through, float weight, float scale,
                  MeshReduceQuadric* quadric) const;
    float QuadricError(const MeshReduceQuadric& q, const Coord3f& p) const;
    float TexError(const float acc[4], const float uv[2]) const;
    float MeshReduceTexArea(uint32_t a, uint32_t b, uint32_t c) const;
    void ShapeTriangle(uint32_t t);
    bool MeshReduceIsCollapseValid(uint32_t v, uint32_t k) const;
    void MeshReduceEdgeCost(MeshReduceEdge* edge);
    bool MeshReduceCheckFolds(MeshReduceEdge* edge);
    bool MeshReduceCheckSiblings(MeshReduceEdge* edge);
    void MeshReduceCollapseEdge(MeshReduceEdge* edge);
    uint32_t MeshReduceNearestTexMate(uint32_t v, uint32_t k) const;
    void MeshReduceMergeVertex(uint32_t v, uint32_t k);
    void MeshReduceMoveVertexUse(int32_t corner, uint32_t k);
    int Step();
    const uint16_t* Mates(uint32_t v, uint32_t* count, uint16_t* self) const;

    // The caller's buffers are read during setup; afterwards the work runs on the copies in m_vert
    // and m_tri.
    const uint8_t* m_vertices;
    uint32_t m_vertexSize;
    int32_t m_texOffset; // the first texture-coordinate set, or -1
    uint32_t m_vertexCount;
    uint32_t m_indexCount;
    const uint16_t* m_indices;

    TArray<MeshReduceVertex> m_vert;
    TArray<uint32_t> m_tri; // current vertex of each corner
    TArray<uint8_t> m_triState;
    TArray<MeshReduceShape> m_shape;
    TArray<int32_t> m_sideEdge; // per side: its edge, or -1
    TArray<int32_t> m_sideNext, m_sidePrev;
    TArray<int32_t> m_useNext, m_usePrev; // per corner: links in its vertex's use list
    TArray<MeshReduceEdge> m_edges;       // reserved once: the queue holds pointers into it
    // Slots of edges that lost their last side, handed out again before m_edges grows.
    TArray<int32_t> m_freeEdges;
    TArray<uint16_t> m_groupMembers;
    TArray<uint32_t> m_groupStart, m_groupCount;
    TArray<int32_t> m_queuePlace; // per edge: its heap index, or -1
    CMeshReduceQueue m_queue;
    uint32_t m_stamp = 0;
};

CMeshReduce::CMeshReduce(uint32_t vertexFormat, uint32_t vertexCount, const void* vertices,
                         uint32_t indexCount, const uint16_t* indices)
    : m_vertices(static_cast<const uint8_t*>(vertices)), m_vertexCount(vertexCount),
      m_indexCount(indexCount), m_indices(indices) {
    GrFvfLayout layout = GrFvfGetLayout(vertexFormat);
    // MeshReduceSetup copies the position from the very start of each vertex, so the format must
    // put it there.
    ASSERT_MSG(layout.position == 0, "GR_FVF_POSITION & fvf");
    m_vertexSize = layout.size;
    m_texOffset = layout.texCoord[0];
}

// Vertices welded to v, with v among them. A vertex without a group is given as a list of one
// stored in the caller's self, so self has to live as long as the returned pointer is used.
const uint16_t* CMeshReduce::Mates(uint32_t v, uint32_t* count, uint16_t* self) const {
    int32_t group = m_vert.Ptr()[v].group;
    if (group < 0) {
        *self = uint16_t(v);
        *count = 1;
        return self;
    }
    *count = m_groupCount.Ptr()[group];
    return m_groupMembers.Ptr() + m_groupStart.Ptr()[group];
}

// An edge exists while a filed side joins its two vertices, and the corners at both ends
// of a filed side are in their vertices' use lists: the shorter list of the two names
// every side of the edge, in a few lines of memory where a table lookup misses the cache.
MeshReduceEdge* CMeshReduce::MeshReduceFindEdge(uint32_t a, uint32_t b, bool create) {
    uint32_t key = EdgeKey(a, b);
    const MeshReduceVertex* vert = m_vert.Ptr();
    // Either end's list would find the edge; on a tie in length the list of a is walked.
    uint32_t from = vert[a].uses <= vert[b].uses ? a : b, to = from == a ? b : a;
    const uint32_t* tri = m_tri.Ptr();
    const int32_t* sideEdge = m_sideEdge.Ptr();
    const int32_t* useNext = m_useNext.Ptr();
    for (int32_t corner = vert[from].useHead; corner >= 0; corner = useNext[corner]) {
        int32_t first = corner - corner % 3;
        int32_t next = corner % 3 == 2 ? first : corner + 1;
        int32_t prev = corner % 3 == 0 ? first + 2 : corner - 1;
        // Side corner runs from -> tri[next]; side prev runs tri[prev] -> from.
        if (tri[next] == to && sideEdge[corner] >= 0)
            return &m_edges.Ptr()[sideEdge[corner]];
        if (tri[prev] == to && sideEdge[prev] >= 0)
            return &m_edges.Ptr()[sideEdge[prev]];
    }
    if (!create)
        return nullptr;
    int32_t index;
    if (m_freeEdges.Count()) {
        index = *m_freeEdges.Top();
        m_freeEdges.Shrink(m_freeEdges.Count() - 1);
    } else {
        // Growing past the reservation could move the array under the edge pointers that callers
        // hold.
        ASSERT_MSG(m_edges.Count() < m_edges.Alloc(), "oldPtr == newPtr");
        index = int32_t(m_edges.Count());
        m_edges.SetCount(m_edges.Count() + 1);
    }
    MeshReduceEdge* edge = &m_edges.Ptr()[index];
    // A reused slot still holds the values of its former edge. The new record has no sides and is
    // not queued: FileSide gives it a side, and setup or MeshReduceMergeVertex costs and queues
    // it.
    new (edge) MeshReduceEdge{};
    edge->key = key;
    edge->sideHead = edge->sideTail = -1;
    edge->collapse = a;
    return edge;
}

// Both corners of the side must be in their vertices' use lists first, or the lookup misses sides
// already filed and makes a second record for the same edge. Sides are appended at the tail, so
// sideHead stays the oldest one; the costing and sibling code take the edge's direction, r to s,
// from it.
void CMeshReduce::FileSide(int32_t side) {
    MeshReduceEdge* edge = MeshReduceFindEdge(Start(side), End(side), true);
    int32_t index = int32_t(edge - m_edges.Ptr());
    m_sideEdge.Ptr()[side] = index;
    m_sideNext.Ptr()[side] = -1;
    m_sidePrev.Ptr()[side] = edge->sideTail;
    if (edge->sideTail >= 0)
        m_sideNext.Ptr()[edge->sideTail] = side;
    else
        edge->sideHead = side;
    edge->sideTail = side;
}

// Also frees the edge when its last side goes, after which a pointer to that edge must not be
// used. A side that is not filed is ignored.
void CMeshReduce::UnfileSide(int32_t side) {
    int32_t index = m_sideEdge.Ptr()[side];
    if (index < 0)
        return;
    MeshReduceEdge* edge = &m_edges.Ptr()[index];
    int32_t prev = m_sidePrev.Ptr()[side], next = m_sideNext.Ptr()[side];
    (prev >= 0 ? m_sideNext.Ptr()[prev] : edge->sideHead) = next;
    (next >= 0 ? m_sidePrev.Ptr()[next] : edge->sideTail) = prev;
    m_sideEdge.Ptr()[side] = -1;
    if (edge->sideHead >= 0)
        return;
    // An edge without sides leaves the table and the queue.
    m_queue.Unlink(index);
    m_freeEdges.Add(index);
}

// Corners go to the front of the list, and uses must follow its length because MeshReduceFindEdge
// picks the list to walk by it.
void CMeshReduce::LinkUse(uint32_t v, int32_t corner) {
    MeshReduceVertex& vert = m_vert.Ptr()[v];
    m_usePrev.Ptr()[corner] = -1;
    m_useNext.Ptr()[corner] = vert.useHead;
    if (vert.useHead >= 0)
        m_usePrev.Ptr()[vert.useHead] = corner;
    vert.useHead = corner;
    ++vert.uses;
}

// The vertex must be the one whose list holds the corner, so this has to run before m_tri is given
// a new vertex.
void CMeshReduce::UnlinkUse(uint32_t v, int32_t corner) {
    int32_t prev = m_usePrev.Ptr()[corner], next = m_useNext.Ptr()[corner];
    (prev >= 0 ? m_useNext.Ptr()[prev] : m_vert.Ptr()[v].useHead) = next;
    if (next >= 0)
        m_usePrev.Ptr()[next] = prev;
    --m_vert.Ptr()[v].uses;
}

// Unlinks the triangle from its edges and from the use lists of its vertices, which may free
// edges. A loop over an edge's sides or a vertex's uses that calls this has to read the list head
// afresh on each turn.
void CMeshReduce::RemoveTriangle(uint32_t t) {
    m_triState.Ptr()[t] = MESH_REDUCE_TRI_REMOVED;
    for (int32_t k = 0; k < 3; ++k) {
        int32_t corner = int32_t(3 * t) + k;
        UnfileSide(corner);
        UnlinkUse(m_tri.Ptr()[corner], corner);
    }
}

// Gives a unit normal and the area, half the length of the cross product: legs 3 and 4 at a right
// angle give length 12 and area 6. A triangle without area gets a zero normal, so the planes made
// from it add nothing.
void CMeshReduce::TriangleNormal(uint32_t t, Coord3f* normal, float* area) const {
    const MeshReduceVertex* v = m_vert.Ptr();
    const uint32_t* tri = m_tri.Ptr() + 3 * t;
    Coord3f u, w;
    MathVec3Sub(&u, v[tri[1]].pos, v[tri[0]].pos);
    MathVec3Sub(&w, v[tri[2]].pos, v[tri[0]].pos);
    MathCross(normal, u, w);
    float lengthSq = MathVec3LengthSq(*normal);
    if (area)
        *area = 0.5f * std::sqrt(lengthSq);
    float inverse = lengthSq;
    // Works in place on the copy, since lengthSq is still needed to tell a triangle without area.
    MathFastInverseSqrt(inverse);
    *normal = lengthSq > 0 ? Coord3f{normal->x * inverse, normal->y * inverse, normal->z * inverse}
                           : Coord3f{0, 0, 0};
}

void CMeshReduce::AddPlane(const Coord3f& n, const Coord3f& through, float weight, float scale,
                           MeshReduceQuadric* quadric) const {
    // For a unit normal, n.p + d is the signed distance from the plane. Normal (0,0,1) through z =
    // 2 gives d = -2, leaving zz = 1, zd = -2 and dd = 4; at z = 5 these make 25 - 20 + 4 = 9, the
    // square of the distance 3.
    float d = -MathVec3Dot(n, through);
    float w = weight * scale;
    const float c[10] = {n.x * n.x, n.x * n.y, n.x * n.z, n.x * d, n.y * n.y,
                         n.y * n.z, n.y * d,   n.z * n.z, n.z * d, d * d};
    for (int i = 0; i < 10; ++i)
        quadric->q[i] += w * c[i];
    // The scale goes into the coefficients but not into the weight. If it were in both, the
    // division in QuadricError would cancel it and a border or seam weight would have far less
    // effect.
    quadric->q[10] += weight;
}

// Weighted root mean square distance of the point from the summed planes. Without weight there is
// nothing to measure against, and returning 0 avoids a division by 0.
float CMeshReduce::QuadricError(const MeshReduceQuadric& quadric, const Coord3f& p) const {
    const float* q = quadric.q;
    if (!(q[10] > 0))
        return 0;
    float x = p.x, y = p.y, z = p.z;
    float sum = x * x * q[0] + 2 * x * y * q[1] + 2 * x * z * q[2] + 2 * x * q[3] + y * y * q[4] +
                2 * y * z * q[5] + 2 * y * q[6] + z * z * q[7] + 2 * z * q[8] + q[9];
    // Close to the planes, rounding can leave the sum slightly negative; the absolute value keeps
    // the root real.
    return IMeshReduceSqrt(std::fabs(sum) / q[10]);
}

float CMeshReduce::TexError(const float acc[4], const float uv[2]) const {
    float w = acc[0];
    if (!(w > 0))
        return 0;
    // Expands the weighted sum of squared distances from uv to the gathered coordinates, so the
    // accumulator is enough and the points need not be kept. With u = 0 and u = 1 at weight 1
    // each, acc is {2, 1, 0, 1}; at u = 0 this gives e = 1, hence a mean square of 0.5.
    float e = w * (uv[0] * uv[0] + uv[1] * uv[1]) - 2 * (uv[0] * acc[1] + uv[1] * acc[2]) + acc[3];
    // Rounding can take the sum of squares a little below 0.
    float r = IMeshReduceSqrt(e > 0 ? e / w : 0);
    return IMeshReduceSqrt(w * r * 1.4142135381698608f / 6.2831854820251465f);
}

// Half the cross product of two sides in texture space; squaring and taking the root drops the
// sign, so mirrored mappings count the same. Without texture coordinates it is 0, and the area
// test in MeshReduceIsCollapseValid then passes.
float CMeshReduce::MeshReduceTexArea(uint32_t a, uint32_t b, uint32_t c) const {
    if (m_texOffset < 0)
        return 0;
    const MeshReduceVertex* v = m_vert.Ptr();
    float u0 = v[b].uv[0] - v[a].uv[0], v0 = v[b].uv[1] - v[a].uv[1];
    float u1 = v[c].uv[0] - v[a].uv[0], v1 = v[c].uv[1] - v[a].uv[1];
    float cross = u0 * v1 - v0 * u1;
    return 0.5f * IMeshReduceSqrt(cross * cross);
}

// Must run again whenever a corner gets another vertex: MeshReduceIsCollapseValid takes these
// stored values as the triangle's state before the move.
void CMeshReduce::ShapeTriangle(uint32_t t) {
    const MeshReduceVertex* vert = m_vert.Ptr();
    const uint32_t* tri = m_tri.Ptr() + 3 * t;
    MeshReduceShape& shape = m_shape.Ptr()[t];
    Coord3f u, w;
    MathVec3Sub(&u, vert[tri[1]].pos, vert[tri[0]].pos);
    MathVec3Sub(&w, vert[tri[2]].pos, vert[tri[0]].pos);
    MathCross(&shape.normal, u, w);
    shape.length = IMeshReduceSqrt(MathVec3LengthSq(shape.normal));
    shape.texArea = MeshReduceTexArea(tri[0], tri[1], tri[2]);
}

// Tries out moving v onto k for the triangles around v without changing anything. A vertex with no
// uses passes.
bool CMeshReduce::MeshReduceIsCollapseValid(uint32_t v, uint32_t k) const {
    const MeshReduceVertex* vert = m_vert.Ptr();
    const int32_t* useNext = m_useNext.Ptr();
    float oldLength = 0, oldTex = 0, newTex = 0;
    for (int32_t corner = vert[v].useHead; corner >= 0; corner = useNext[corner]) {
        const MeshReduceShape& shape = m_shape.Ptr()[corner / 3];
        const uint32_t* tri = m_tri.Ptr() + corner / 3 * 3;
        oldLength += shape.length;
        oldTex += shape.texArea;
        // This triangle would disappear in the collapse, so its texture area counts as old but not
        // as new.
        if (tri[0] == k || tri[1] == k || tri[2] == k)
            continue;
        uint32_t moved[3] = {tri[0], tri[1], tri[2]};
        moved[corner % 3] = k;
        Coord3f u, w, newNormal;
        MathVec3Sub(&u, vert[moved[1]].pos, vert[moved[0]].pos);
        MathVec3Sub(&w, vert[moved[2]].pos, vert[moved[0]].pos);
        MathCross(&newNormal, u, w);
        float newLength = IMeshReduceSqrt(MathVec3LengthSq(newNormal));
        if (newLength < 0.001f && oldLength >= 0.001f)
            return false;
        // The normals are not unit length, so this refuses a turn of a right angle or more and
        // also pairs of triangles too small for their product to reach the limit.
        if (MathVec3Dot(shape.normal, newNormal) < 0.001f)
            return false;
        newTex += MeshReduceTexArea(moved[0], moved[1], moved[2]);
    }
    // Fails when less than 60 percent of the texture area would remain: from 1.0 down to 0.5 is
    // refused, down to 0.7 passes. Written as a negation, it lets NaN through.
    return !(newTex < 0.6f * oldTex);
}

// Costs both directions and keeps the cheaper one. The edge must have a side, since its ends come
// from sideHead. A change to the quadrics, texture sums or pins of either end makes the result
// stale.
void CMeshReduce::MeshReduceEdgeCost(MeshReduceEdge* edge) {
    const MeshReduceVertex* vert = m_vert.Ptr();
    uint32_t r = Start(edge->sideHead), s = End(edge->sideHead);
    MeshReduceQuadric q = vert[r].quadric;
    q.Add(vert[s].quadric);
    float acc[4];
    for (int i = 0; i < 4; ++i)
        acc[i] = vert[r].tex[i] + vert[s].tex[i];
    float weight = q.q[10];
    // Removing r leaves its surroundings at the position of s, so a measures the joint quadric
    // there, and b does the opposite. With both ends pinned both are infinite, and the check below
    // blocks the edge.
    float a = vert[r].pinned ? MESH_REDUCE_INFINITY : QuadricError(q, vert[s].pos) * weight;
    float b = vert[s].pinned ? MESH_REDUCE_INFINITY : QuadricError(q, vert[r].pos) * weight;
    float ta = 0, tb = 0;
    if (m_texOffset >= 0) {
        ta = TexError(acc, vert[s].uv) * acc[0];
        tb = TexError(acc, vert[r].uv) * acc[0];
    }
    float total = acc[0] + weight;
    // A mean over the combined weights: shape error 1 at weight 2 and texture error 3 at weight 2
    // give (6 + 2) / 4 = 2. With no weight at all the plain sum is used, which avoids dividing by
    // 0.
    float costR = total > 0 ? (ta + a) / total : ta + a;
    float costS = total > 0 ? (tb + b) / total : tb + b;
    // On equal costs s is the vertex that goes.
    if (costS > costR) {
        edge->priority = costR;
        edge->collapse = r;
    } else {
        edge->priority = costS;
        edge->collapse = s;
    }
    // Broken positions (NaN) or a pinned end that won by NaN never collapse.
    if (vert[edge->collapse].pinned || edge->priority != edge->priority) {
        edge->priority = edge->cost = MESH_REDUCE_INFINITY;
        edge->checked = 1;
        return;
    }
    edge->cost = edge->priority;
    // A new cost may come with a new direction and changed neighbours, so an earlier fold result
    // no longer holds.
    edge->checked = 0;
}

// The fold check, run when the edge first reaches the head of the queue rather than at
// every re-cost: most re-costed edges never get there before they change again. A
// collapse that folds a triangle over, squashes one to nothing or loses much texture
// area costs four times as much. True when the cost stands.
bool CMeshReduce::MeshReduceCheckFolds(MeshReduceEdge* edge) {
    // Set before the verdict, so the penalty is applied once per costing. A cost of 0.5 that fails
    // becomes a priority of 2, while cost stays 0.5.
    edge->checked = 1;
    uint32_t c = edge->collapse, keep = Other(*edge, c);
    bool valid = MeshReduceIsCollapseValid(c, keep);
    // The vertices welded to c have to leave with it, so one that would fold spoils the collapse
    // for the whole group.
    if (valid && m_vert.Ptr()[c].group >= 0) {
        uint32_t count;
        uint16_t self;
        const uint16_t* mates = Mates(c, &count, &self);
        for (uint32_t i = 0; i < count && valid; ++i)
            if (mates[i] != c)
                valid = MeshReduceIsCollapseValid(mates[i], keep);
    }
    if (!valid)
        edge->priority *= 4;
    return valid;
}

// True when the edge may collapse now; false when a sibling costs more, in which case
// the edge took that cost.
bool CMeshReduce::MeshReduceCheckSiblings(MeshReduceEdge* edge) {
    // Siblings are the edges between a vertex welded to r and one welded to s, such as the two
    // copies of an edge along a texture seam. This edge is met among them too, and does no harm,
    // as its priority is not above itself.
    uint32_t r = Start(edge->sideHead), s = End(edge->sideHead);
    bool removeFirst = edge->collapse == r;
    uint32_t countR, countS;
    uint16_t selfR, selfS;
    const uint16_t* matesR = Mates(r, &countR, &selfR);
    const uint16_t* matesS = Mates(s, &countS, &selfS);
    for (uint32_t i = 0; i < countR; ++i) {
        for (uint32_t j = 0; j < countS; ++j) {
            // When r and s belong to the same group, a vertex turns up in both lists and cannot
            // form an edge with itself.
            if (matesR[i] == matesS[j])
                continue;
            MeshReduceEdge* sibling = MeshReduceFindEdge(matesR[i], matesS[j], false);
            if (!sibling)
                continue;
            // Siblings are pointed the same way as this edge, so that welded copies all move
            // toward the same end.
            sibling->collapse = removeFirst ? matesR[i] : matesS[j];
            if (sibling->priority > edge->priority) {
                // The priority strictly rises here, so an edge cannot be put back endlessly
                // against the same siblings. A sibling with a pinned end is infinite and passes
                // that on, which blocks this edge as well.
                edge->priority = sibling->priority;
                return false;
            }
        }
    }
    return true;
}

void CMeshReduce::MeshReduceCollapseEdge(MeshReduceEdge* edge) {
    // Both ends are read first, because the loop below frees the edge's slot.
    uint32_t c = edge->collapse;
    uint32_t k = Other(*edge, c);
    ASSERT_MSG(!m_vert.Ptr()[c].locked, "!v0->locked");
    // Removing the last triangle frees the edge itself.
    while (edge->sideHead >= 0)
        RemoveTriangle(uint32_t(edge->sideHead / 3));
    // The triangles along the edge are gone by now; this moves the remaining uses of c over to k.
    MeshReduceMergeVertex(c, k);
}

// Picks which vertex of k's group should take over the uses of v, so that a corner keeps to its
// own side of a texture seam. With v at u = 0.9, k at 0.1 and a mate of k at 1.0, the squared
// distances are 0.64 and 0.01, and the mate is chosen. On a tie the earlier choice stays, starting
// with k.
uint32_t CMeshReduce::MeshReduceNearestTexMate(uint32_t v, uint32_t k) const {
    const MeshReduceVertex* vert = m_vert.Ptr();
    if (vert[k].group < 0 || m_texOffset < 0)
        return k;
    auto distSq = [&](uint32_t a) {
        float du = vert[a].uv[0] - vert[v].uv[0], dv = vert[a].uv[1] - vert[v].uv[1];
        return du * du + dv * dv;
    };
    uint32_t best = k;
    float bestDist = distSq(k);
    uint32_t count;
    uint16_t self;
    const uint16_t* mates = Mates(k, &count, &self);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t m = mates[i];
        // A mate already merged away takes no uses back.
        if (m == k || vert[m].removed)
            continue;
        float dist = distSq(m);
        if (dist < bestDist)
            best = m, bestDist = dist;
    }
    return best;
}

void CMeshReduce::MeshReduceMoveVertexUse(int32_t corner, uint32_t k) {
    uint32_t t = uint32_t(corner / 3);
    uint32_t* tri = m_tri.Ptr() + 3 * t;
    // A triangle that would name k twice has no area left: it goes.
    if (tri[0] == k || tri[1] == k || tri[2] == k) {
        RemoveTriangle(t);
        return;
    }
    // The side that ends at this corner; for corner 4 it is side 3. The triangle's third side does
    // not touch the corner and stays filed throughout.
    int32_t prevSide = int32_t(3 * t) + (corner % 3 + 2) % 3;
    UnfileSide(prevSide);
    UnfileSide(corner);
    // The order matters from here on: the use leaves the old vertex while tri still names it, then
    // the corner is rewritten, and it is linked to k before its sides are filed, because filing
    // searches the use lists.
    UnlinkUse(tri[corner % 3], corner);
    tri[corner % 3] = k;
    ShapeTriangle(t);
    LinkUse(k, corner);
    FileSide(prevSide);
    FileSide(corner);
}

// MeshReduceNearestTexMate can return v itself when v and k share a group, and merging a vertex
// with itself would loop on its own uses.
void CMeshReduce::MeshReduceMergeVertex(uint32_t v, uint32_t k) {
    if (v == k)
        return;
    MeshReduceVertex* vert = m_vert.Ptr();
    // Each turn takes the head out of the list, by moving the corner to k or by removing its
    // triangle, so the loop ends with v unused.
    while (vert[v].useHead >= 0)
        MeshReduceMoveVertexUse(vert[v].useHead, k);
    // The survivor inherits the measures of what it replaced, so later costs are still taken
    // against earlier planes and error builds up over successive collapses instead of starting
    // anew.
    vert[k].quadric.Add(vert[v].quadric);
    for (int i = 0; i < 4; ++i)
        vert[k].tex[i] += vert[v].tex[i];
    vert[v].removed = 1;
    // Every edge around k, each once, is costed again.
    ++m_stamp;
    for (int32_t corner = vert[k].useHead; corner >= 0; corner = m_useNext.Ptr()[corner]) {
        // The side leaving k and the side arriving at k. An edge inside the mesh is reached from
        // the triangles on both sides of it, which is what the stamp is for.
        int32_t sides[2] = {corner, corner / 3 * 3 + (corner % 3 + 2) % 3};
        for (int32_t side : sides) {
            MeshReduceEdge* edge = &m_edges.Ptr()[m_sideEdge.Ptr()[side]];
            if (edge->stamp == m_stamp)
                continue;
            edge->stamp = m_stamp;
            MeshReduceEdgeCost(edge);
            // Moves an edge already in the queue and adds one that the moved corners have just
            // created.
            m_queue.Set(m_sideEdge.Ptr()[side], edge->priority);
        }
    }
}

// Meant to run once on a fresh object, since groups and edges are appended. The steps depend on
// their order: groups and triangles, texture sums, border planes, group sums, pins, and last the
// costs, which need all of these.
void CMeshReduce::MeshReduceSetup(const MeshReduceAdjacency& adjacency, uint32_t lockCount,
                                  const uint16_t* locks, float borderWeight, float seamWeight) {
    ASSERT_MSG(m_indexCount % 3 == 0, "indexCount % 3 == 0");
    ASSERT_MSG(adjacency.m_exact.Count() == m_indexCount &&
                   adjacency.m_welded.Count() == m_indexCount,
               "adjacency of this mesh");
    uint32_t triangles = m_indexCount / 3;
    m_vert.SetCount(m_vertexCount);
    for (uint32_t i = 0; i < m_vertexCount; ++i) {
        MeshReduceVertex& v = m_vert.Ptr()[i];
        std::memset(&v, 0, sizeof(v));
        const uint8_t* at = m_vertices + uint64_t(i) * m_vertexSize;
        std::memcpy(&v.pos, at, 12);
        if (m_texOffset >= 0)
            std::memcpy(v.uv, at + m_texOffset, 8);
        // After clearing to zero, these two need -1, because 0 is a valid group and a valid
        // corner.
        v.group = -1;
        v.useHead = -1;
    }
    // Welded groups.
    const uint16_t* groups = adjacency.m_groups.Ptr();
    uint32_t groupWords = adjacency.m_groups.Count();
    // The list is a run of groups, a count and then that many vertex numbers: {2, 5, 9, 3, 1, 2,
    // 4} holds the groups (5, 9) and (1, 2, 4). A vertex may be in one group at most.
    for (uint32_t at = 0; at < groupWords;) {
        uint32_t count = groups[at++];
        ASSERT_MSG(count <= groupWords - at, "group within the list");
        uint32_t group = m_groupStart.Count();
        m_groupStart.Add(m_groupMembers.Count());
        m_groupCount.Add(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t v = groups[at++];
            ASSERT_MSG(v < m_vertexCount, "index < vertexCount");
            ASSERT_MSG(m_vert.Ptr()[v].group < 0, "v0->shared == NULL");
            m_vert.Ptr()[v].group = int32_t(group);
            m_groupMembers.Add(uint16_t(v));
        }
    }
    // Triangles: sides under their edges, plane quadrics to the corners.
    m_tri.SetCount(m_indexCount);
    m_triState.SetCount(triangles);
    m_shape.SetCount(triangles);
    m_sideEdge.SetCount(m_indexCount);
    m_sideNext.SetCount(m_indexCount);
    m_sidePrev.SetCount(m_indexCount);
    m_useNext.SetCount(m_indexCount);
    m_usePrev.SetCount(m_indexCount);
    // There cannot be more edges than sides, so this reservation covers the whole run, reused
    // slots included, and the queue and its places are sized to match.
    m_edges.SetCount(m_indexCount + 1, 0);
    m_queuePlace.SetCount(m_indexCount + 1);
    for (int32_t& place : m_queuePlace)
        place = -1;
    m_queue.Reserve(m_indexCount + 1, m_queuePlace.Ptr());
    for (uint32_t i = 0; i < m_indexCount; ++i) {
        ASSERT_MSG(m_indices[i] < m_vertexCount, "index < vertexCount");
        m_tri.Ptr()[i] = m_indices[i];
        // MeshReduceFindEdge may look at sides of the current triangle that are not filed yet, and
        // -1 is how it knows to pass them over.
        m_sideEdge.Ptr()[i] = -1;
    }
    for (uint32_t t = 0; t < triangles; ++t) {
        const uint32_t* tri = m_tri.Ptr() + 3 * t;
        // A triangle that names a vertex twice has no sides; it is kept aside.
        if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) {
            m_triState.Ptr()[t] = MESH_REDUCE_TRI_ASIDE;
            continue;
        }
        m_triState.Ptr()[t] = MESH_REDUCE_TRI_ACTIVE;
        ShapeTriangle(t);
        // Corners first: the edge lookup walks the use lists.
        for (int32_t k = 0; k < 3; ++k)
            LinkUse(tri[k], int32_t(3 * t) + k);
        for (int32_t k = 0; k < 3; ++k) {
            int32_t side = int32_t(3 * t) + k;
            FileSide(side);
            int32_t welded = adjacency.m_welded.Ptr()[side];
            uint8_t flags = welded < 0 ? MESH_REDUCE_EDGE_BORDER : 0;
            if (welded != adjacency.m_exact.Ptr()[side])
                flags |= MESH_REDUCE_EDGE_SEAM;
            // One flagged side marks the whole edge; the flags of its sides are gathered together.
            m_edges.Ptr()[m_sideEdge.Ptr()[side]].flags |= flags;
        }
        Coord3f normal;
        float area;
        TriangleNormal(t, &normal, &area);
        MeshReduceQuadric plane = {};
        // Weighting by area makes a large triangle count for more than a sliver. The plane goes in
        // full to all three corners.
        AddPlane(normal, m_vert.Ptr()[tri[0]].pos, area, 1, &plane);
        for (int k = 0; k < 3; ++k)
            m_vert.Ptr()[tri[k]].quadric.Add(plane);
    }
    // Taken before the border and seam planes add to the weight, so those do not influence the
    // texture measure.
    if (m_texOffset >= 0) {
        for (MeshReduceVertex& v : m_vert) {
            float w = v.quadric.q[10];
            v.tex[0] = w;
            v.tex[1] = w * v.uv[0];
            v.tex[2] = w * v.uv[1];
            v.tex[3] = w * (v.uv[0] * v.uv[0] + v.uv[1] * v.uv[1]);
        }
    }
    // Planes through border and seam sides, at right angles to their triangles.
    for (uint32_t e = 0; e < m_edges.Count(); ++e) {
        const MeshReduceEdge& edge = m_edges.Ptr()[e];
        if (!(edge.flags & (MESH_REDUCE_EDGE_BORDER | MESH_REDUCE_EDGE_SEAM)))
            continue;
        // An edge that is border and seam at once gets both weights added.
        float scale = (edge.flags & MESH_REDUCE_EDGE_BORDER ? borderWeight : 0) +
                      (edge.flags & MESH_REDUCE_EDGE_SEAM ? seamWeight : 0);
        for (int32_t side = edge.sideHead; side >= 0; side = m_sideNext.Ptr()[side]) {
            Coord3f normal, along, n;
            float area;
            TriangleNormal(uint32_t(side / 3), &normal, &area);
            MeshReduceVertex& start = m_vert.Ptr()[Start(side)];
            MeshReduceVertex& end = m_vert.Ptr()[End(side)];
            MathVec3Sub(&along, end.pos, start.pos);
            // This normal lies in the triangle and points away from the edge: normal (0,0,1) and
            // an edge along (1,0,0) give (0,1,0). Sliding along the border then costs nothing,
            // while moving off it does.
            MathCross(&n, normal, along);
            MathNormalize(&n);
            MeshReduceQuadric plane = {};
            AddPlane(n, start.pos, area, scale, &plane);
            start.quadric.Add(plane);
            end.quadric.Add(plane);
        }
    }
    // Welded vertices share one measure.
    for (uint32_t g = 0; g < m_groupStart.Count(); ++g) {
        const uint16_t* members = m_groupMembers.Ptr() + m_groupStart.Ptr()[g];
        uint32_t count = m_groupCount.Ptr()[g];
        MeshReduceQuadric sum = {};
        float tex[4] = {0, 0, 0, 0};
        for (uint32_t i = 0; i < count; ++i) {
            sum.Add(m_vert.Ptr()[members[i]].quadric);
            for (int j = 0; j < 4; ++j)
                tex[j] += m_vert.Ptr()[members[i]].tex[j];
        }
        for (uint32_t i = 0; i < count; ++i) {
            m_vert.Ptr()[members[i]].quadric = sum;
            std::memcpy(m_vert.Ptr()[members[i]].tex, tex, sizeof(tex));
        }
    }
    // Locks. A vertex welded to a locked one goes with it or not at all, so it stays.
    for (uint32_t i = 0; i < lockCount; ++i) {
        // A lock number outside the mesh is ignored.
        if (locks[i] < m_vertexCount)
            m_vert.Ptr()[locks[i]].locked = m_vert.Ptr()[locks[i]].pinned = 1;
    }
    for (uint32_t g = 0; g < m_groupStart.Count(); ++g) {
        const uint16_t* members = m_groupMembers.Ptr() + m_groupStart.Ptr()[g];
        uint32_t count = m_groupCount.Ptr()[g];
        bool pinned = false;
        for (uint32_t i = 0; i < count; ++i)
            pinned = pinned || m_vert.Ptr()[members[i]].locked;
        for (uint32_t i = 0; i < count && pinned; ++i)
            m_vert.Ptr()[members[i]].pinned = 1;
    }
    // No edge has been freed at this point, so each slot is live and has a side to take its ends
    // from.
    for (uint32_t e = 0; e < m_edges.Count(); ++e) {
        MeshReduceEdge* edge = &m_edges.Ptr()[e];
        MeshReduceEdgeCost(edge);
        m_queue.Add(int32_t(e), edge->priority);
    }
}

// One turn of the main loop on the cheapest edge.
int CMeshReduce::Step() {
    int32_t index = m_queue.Head();
    MeshReduceEdge* edge = &m_edges.Ptr()[index];
    // The head has the smallest priority, so the rest are infinite as well.
    if (edge->priority == MESH_REDUCE_INFINITY)
        return MESH_REDUCE_STOP;
    if (!edge->checked && !MeshReduceCheckFolds(edge)) {
        // The penalty may have moved the edge behind a cheaper one, so the turn ends here and the
        // new head gets its chance.
        m_queue.Set(index, edge->priority);
        return MESH_REDUCE_REQUEUED;
    }
    // Taken out first, because the sibling check may raise the priority and changing it inside the
    // heap would break the order.
    m_queue.Dequeue();
    if (!MeshReduceCheckSiblings(edge)) {
        m_queue.Add(index, edge->priority);
        return MESH_REDUCE_REQUEUED;
    }
    // Ends and direction are copied out now: this edge is collapsed as one of the siblings below,
    // and its record may be freed then.
    uint32_t r = Start(edge->sideHead), s = End(edge->sideHead);
    uint32_t c = edge->collapse, k = Other(*edge, c);
    bool removeFirst = c == r;
    uint32_t countR, countS;
    uint16_t selfR, selfS;
    const uint16_t* matesR = Mates(r, &countR, &selfR);
    const uint16_t* matesS = Mates(s, &countS, &selfS);
    for (uint32_t i = 0; i < countR; ++i) {
        for (uint32_t j = 0; j < countS; ++j) {
            if (matesR[i] == matesS[j])
                continue;
            // Looked up afresh on each turn, since an earlier collapse in this loop may have
            // removed edges that existed before.
            MeshReduceEdge* sibling = MeshReduceFindEdge(matesR[i], matesS[j], false);
            if (!sibling)
                continue;
            // Same side as this edge's collapse; the kept vertex itself never goes.
            sibling->collapse = removeFirst ? matesR[i] : matesS[j];
            if (sibling->collapse == k)
                continue;
            MeshReduceCollapseEdge(sibling);
        }
    }
    // Copies of c that had no edge to the other group are still in place. They must follow, or the
    // surface would tear open along the weld, and each goes to the copy of k nearest in texture
    // space.
    if (m_vert.Ptr()[c].group >= 0) {
        uint32_t count;
        uint16_t self;
        const uint16_t* mates = Mates(c, &count, &self);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t member = mates[i];
            if (member == k)
                continue;
            MeshReduceMergeVertex(member, MeshReduceNearestTexMate(member, k));
        }
    }
    return MESH_REDUCE_COLLAPSED;
}

void CMeshReduce::MeshReduceByError(float errorBound) {
    while (m_queue.Count()) {
        // Strictly below the bound, so an edge that costs exactly the bound stays. The fold
        // penalty counts too: with a bound of 1, a cost of 0.3 that fails the fold check becomes
        // 1.2 and is left. A NaN bound stops at once.
        if (!(m_queue.HeadPriority() < errorBound) || Step() == MESH_REDUCE_STOP)
            break;
    }
}

void CMeshReduce::MeshReduceByCount(uint32_t collapses) {
    uint32_t done = 0;
    while (m_queue.Count() && done < collapses) {
        int turn = Step();
        if (turn == MESH_REDUCE_STOP)
            break;
        // Turns that put an edge back are not counted. A collapse counts once, however many welded
        // siblings go with it.
        done += turn == MESH_REDUCE_COLLAPSED;
    }
}

// Appends to out without clearing it, keeping the surviving triangles in their input order. The
// vertex numbers came from 16-bit indices or groups, so narrowing them loses nothing.
void CMeshReduce::MeshReduceWriteIndices(TArray<uint16_t>* out) const {
    uint32_t triangles = m_indexCount / 3;
    for (uint32_t t = 0; t < triangles; ++t) {
        uint8_t state = m_triState.Ptr()[t];
        const uint32_t* tri = m_tri.Ptr() + 3 * t;
        if (state == MESH_REDUCE_TRI_REMOVED)
            continue;
        // A triangle kept aside stays while its vertices do.
        if (state == MESH_REDUCE_TRI_ASIDE &&
            (m_vert.Ptr()[tri[0]].removed || m_vert.Ptr()[tri[1]].removed ||
             m_vert.Ptr()[tri[2]].removed))
            continue;
        for (int k = 0; k < 3; ++k)
            out->Add(uint16_t(tri[k]));
    }
}

void IMeshReduce(uint32_t vertexFormat, uint32_t vertexCount, const void* vertices,
                 uint32_t indexCount, const uint16_t* indices, uint32_t lockCount,
                 const uint16_t* locks, const MeshReduceAdjacency& adjacency, bool byCount,
                 float errorBound, uint32_t targetTriangles, float borderWeight, float seamWeight,
                 TArray<uint16_t>* out) {
    ASSERT_MSG(vertexCount && vertices, "vertexCount && vertex");
    ASSERT_MSG(out, "out");
    CMeshReduce reduce(vertexFormat, vertexCount, vertices, indexCount, indices);
    reduce.MeshReduceSetup(adjacency, lockCount, locks, borderWeight, seamWeight);
    if (byCount) {
        uint32_t triangles = indexCount / 3;
        // Reckons with two triangles per collapse: from 100 down to 40 allows 30 collapses. The
        // result is an estimate, as a border collapse can take one triangle and a seam more, and
        // the queue may run dry early. The comparison keeps the unsigned difference from wrapping
        // when the mesh is already small enough.
        reduce.MeshReduceByCount(triangles > targetTriangles ? (triangles - targetTriangles) / 2
                                                             : 0);
    } else {
        reduce.MeshReduceByError(errorBound);
    }
    reduce.MeshReduceWriteIndices(out);
}

} // namespace

void MeshReduceRun(uint32_t vertexFormat, uint32_t vertexCount, const void* vertices,
                   uint32_t indexCount, const uint16_t* indices, uint32_t lockCount,
                   const uint16_t* locks, const MeshReduceAdjacency& adjacency, float errorBound,
                   float borderWeight, float seamWeight, TArray<uint16_t>* out) {
    // The target count is unused in this mode, so 0 is passed.
    IMeshReduce(vertexFormat, vertexCount, vertices, indexCount, indices, lockCount, locks,
                adjacency, false, errorBound, 0, borderWeight, seamWeight, out);
}

void MeshReduceToTriangleCount(uint32_t vertexFormat, uint32_t vertexCount, const void* vertices,
                               uint32_t indexCount, const uint16_t* indices, uint32_t lockCount,
                               const uint16_t* locks, const MeshReduceAdjacency& adjacency,
                               uint32_t targetTriangles, float borderWeight, float seamWeight,
                               TArray<uint16_t>* out) {
    // Collapses are limited by number here, so the error of the last one may be of any size; the 0
    // passed as error bound is not read.
    IMeshReduce(vertexFormat, vertexCount, vertices, indexCount, indices, lockCount, locks,
                adjacency, true, 0, targetTriangles, borderWeight, seamWeight, out);
}

// Runs the full setup but collapses nothing, so the values are those of the untouched mesh. The
// fold check is included, so priority is either the cost or four times it. Both vertex numbers
// must lie within the mesh.
bool MeshReduceTestEdgeCost(uint32_t vertexFormat, uint32_t vertexCount, const void* vertices,
                            uint32_t indexCount, const uint16_t* indices, uint32_t lockCount,
                            const uint16_t* locks, const MeshReduceAdjacency& adjacency,
                            float borderWeight, float seamWeight, uint32_t a, uint32_t b,
                            MeshReduceEdgeCostInfo* info) {
    CMeshReduce reduce(vertexFormat, vertexCount, vertices, indexCount, indices);
    reduce.MeshReduceSetup(adjacency, lockCount, locks, borderWeight, seamWeight);
    const MeshReduceEdge* edge = reduce.Edge(a, b);
    // No triangle side joins the two vertices; info is left as it was.
    if (!edge)
        return false;
    *info = {edge->cost, edge->priority, edge->collapse};
    return true;
}

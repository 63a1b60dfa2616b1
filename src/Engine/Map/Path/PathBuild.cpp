#include "Engine/Map/Path/PathBuild.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/MemHash.h"

#include <cmath>
#include <cstddef>
#include <limits>

using IPath::BuildSegment;
using IPath::BuildVec;
using IPath::CVertex;
using IPath::CVertexKey;
using IPath::IBuild::Portal;
using IPath::IBuild::QueryNodeContainer;
using IPath::IBuild::Trapezoid;
using IPath::IBuild::TrapezoidTag;
namespace B = IPath::IBuild;

namespace {

constexpr double PATH_BUILD_INF = std::numeric_limits<double>::infinity();
constexpr double PATH_BUILD_TOL = IPath::BUILD_TOLERANCE;
// Of the written form: a portal side holds fewer trapezoids than this.
constexpr uint32_t PATH_BUILD_PORTAL_SIDE_LIMIT = 1024;
bool IPathBuildSame(const BuildVec& a, const BuildVec& b) {
    return a.x == b.x && a.y == b.y;
}

// Points are ordered by y, then x: a horizontal segment runs from its right end down to
// its left end, so no two distinct points share a level of the map. The search DAG's
// point tests use this exact order.
bool IPathBuildBelow(const BuildVec& a, const BuildVec& b) {
    return a.y < b.y || (a.y == b.y && a.x < b.x);
}

// The order of the insertion walk: y values within 0.01 are one level, along which x
// decides. Crossings computed from different segments differ by rounding errors, and
// the servers' walk takes them as one level this way.
bool IPathBuildTolBelow(const BuildVec& a, const BuildVec& b) {
    double dy = b.y - a.y;
    if (dy > PATH_BUILD_TOL)
        return true;
    return dy >= -PATH_BUILD_TOL && a.x < b.x;
}

// > 0 when q lies right of the segment (which points from its upper to its lower end).
double IPathBuildCross(const BuildVec& q, const BuildSegment& s) {
    return (q.y - s.upper.y) * s.vector.x - (q.x - s.upper.x) * s.vector.y;
}

double IPathBuildXAt(const BuildSegment& s, double y, double horizontalX) {
    if (s.vector.y >= -PATH_BUILD_TOL && s.vector.y <= PATH_BUILD_TOL)
        return horizontalX;
    if (y == s.upper.y)
        return s.upper.x;
    if (y == s.lower.y)
        return s.lower.x;
    return s.upper.x + (y - s.upper.y) * s.vector.x / s.vector.y;
}

void IPathBuildReplace(Trapezoid** list, Trapezoid* from, Trapezoid* to) {
    for (int i = 0; i < 2; ++i) {
        if (list[i] == from)
            list[i] = to;
    }
}

// An emptied first entry takes the second; two equal entries become one.
void IPathBuildCompact(Trapezoid** list) {
    if (!list[0]) {
        list[0] = list[1];
        list[1] = nullptr;
    }
    if (list[1] == list[0])
        list[1] = nullptr;
}

bool IPathBuildIsPortal(const BuildSegment* s) {
    return s && s->portal != -1;
}

bool IPathBuildDegenerate(const Trapezoid* t) {
    return t->top.y == t->bottom.y && !t->above[1] && !t->below[1] &&
           !IPathBuildIsPortal(t->left) && !IPathBuildIsPortal(t->right);
}

} // namespace

uint32_t CVertexKey::GetHash() const {
    double xy[2] = {x, y};
    uint32_t hash;
    MemHash(&hash, xy, sizeof(xy));
    return hash;
}

double IPath::BuildSnap(double v) {
    return std::trunc(v / PATH_BUILD_TOL) * PATH_BUILD_TOL;
}

const IPath::PortalExtent* PathPortalExtents::Find(uint32_t key) const {
    for (const IPath::PortalExtent& e : m_entries) {
        if (e.key == key)
            return &e;
    }
    return nullptr;
}

void PathPortalExtents::Record(const IPath::PortalExtent& extent) {
    for (IPath::PortalExtent& e : m_entries) {
        if (e.key == extent.key) {
            e = extent;
            return;
        }
    }
    m_entries.Add(extent);
}

PathBuilder::PathBuilder() : m_vertexHash(LinkOffset<CVertex>(&CVertex::link), 256, 1u << 20) {}

PathBuilder::~PathBuilder() {
    m_vertexHash.UnlinkAll();
    delete m_bsp;
    MemFree(m_subsegments);
}

void PathBuilder::IFail() {
    m_failed = true;
}

Trapezoid* PathBuilder::INewTrapezoid() {
    auto* t = static_cast<Trapezoid*>(m_trapezoidPool.Alloc(sizeof(Trapezoid)));
    MemZero(t, sizeof(Trapezoid));
    t->id = m_nextTrapezoidId++;
    t->portalLeft = t->portalRight = 0xFFFF;
    t->prev = m_last;
    if (m_last)
        m_last->next = t;
    else
        m_first = t;
    m_last = t;
    ++m_trapezoidCount;
    return t;
}

void PathBuilder::IFreeTrapezoid(Trapezoid* t) {
    if (t->prev)
        t->prev->next = t->next;
    else
        m_first = t->next;
    if (t->next)
        t->next->prev = t->prev;
    else
        m_last = t->prev;
    --m_trapezoidCount;
    m_trapezoidPool.Free(t);
}

void PathBuilder::IFreeNode(QueryNodeContainer* n) {
    --m_liveNodes;
    m_nodePool.Free(n);
}

QueryNodeContainer* PathBuilder::INewNode(uint8_t type) {
    auto* n = static_cast<QueryNodeContainer*>(m_nodePool.Alloc(sizeof(QueryNodeContainer)));
    ++m_liveNodes;
    MemZero(n, sizeof(QueryNodeContainer));
    n->type = type;
    n->id = m_nextNodeId++;
    return n;
}

QueryNodeContainer* PathBuilder::INewSink(Trapezoid* t) {
    QueryNodeContainer* n = INewNode(B::SINK_NODE);
    n->trapezoid = t;
    t->sink = n;
    return n;
}

void PathBuilder::IRegisterVertex(double x, double y) {
    CVertexKey key(IPath::BuildSnap(x), IPath::BuildSnap(y));
    uint32_t hash = key.GetHash();
    if (m_vertexHash.Find(key, hash))
        return;
    auto* v = static_cast<CVertex*>(m_vertexPool.Alloc(sizeof(CVertex)));
    new (v) CVertex();
    v->x = key.x;
    v->y = key.y;
    v->hash = hash;
    v->outputIndex = m_vertexList.Count();
    m_vertexHash.Add(v, hash);
    m_vertexList.Add(v);
}

const CVertex* PathBuilder::FindVertex(double x, double y) const {
    CVertexKey key(IPath::BuildSnap(x), IPath::BuildSnap(y));
    return m_vertexHash.Find(key);
}

void PathBuilder::ISetBounds(Trapezoid* t) const {
    if (t->top.y == PATH_BUILD_INF) {
        t->topLeftX = -PATH_BUILD_INF;
        t->topRightX = PATH_BUILD_INF;
    } else {
        t->topLeftX = t->left ? IPathBuildXAt(*t->left, t->top.y, t->top.x) : -PATH_BUILD_INF;
        t->topRightX = t->right ? IPathBuildXAt(*t->right, t->top.y, t->top.x) : PATH_BUILD_INF;
    }
    if (t->bottom.y == -PATH_BUILD_INF) {
        t->bottomLeftX = -PATH_BUILD_INF;
        t->bottomRightX = PATH_BUILD_INF;
    } else {
        t->bottomLeftX = t->left ? IPathBuildXAt(*t->left, t->bottom.y, t->bottom.x) : -PATH_BUILD_INF;
        t->bottomRightX = t->right ? IPathBuildXAt(*t->right, t->bottom.y, t->bottom.x) : PATH_BUILD_INF;
    }
}

// Hands every record back to its pool: a fresh pool's chunks cost a page fault per page
// on first touch, which outweighs the geometry of a small plane.
void PathBuilder::IReset() {
    m_vertexHash.UnlinkAll();
    for (CVertex* v : m_vertexList)
        m_vertexPool.Free(v);
    m_vertexList.Shrink(0);

    // Every node is in the DAG or the sink of a listed trapezoid (a failed insertion
    // leaves sinks not yet hooked in).
    m_nodeList.Shrink(0);
    m_stack.Shrink(0);
    auto push = [this](QueryNodeContainer* n) {
        if (n && !(n->flags & B::NODE_SEEN)) {
            n->flags |= B::NODE_SEEN;
            m_stack.Add(n);
            m_nodeList.Add(n);
        }
    };
    push(m_root);
    for (Trapezoid* t = m_first; t; t = t->next)
        push(t->sink);
    while (m_stack.Count()) {
        QueryNodeContainer* n = *m_stack.Top();
        m_stack.Shrink(m_stack.Count() - 1);
        if (n->type != B::SINK_NODE)
            for (QueryNodeContainer* c : n->child)
                push(c);
    }
    if (m_nodeList.Count() == m_liveNodes) {
        for (QueryNodeContainer* n : m_nodeList)
            m_nodePool.Free(n);
    } else {
        m_nodePool.Clear(); // one went astray: give up the storage rather than keep it
    }
    m_nodeList.Shrink(0);
    m_liveNodes = 0;

    while (m_first)
        IFreeTrapezoid(m_first);
    m_tagPool.Clear(); // few, and emptied portal sides drop theirs
    m_piecePool.Clear();
    m_seeds.Shrink(0);
    m_portals.Shrink(0);
    m_portalTrapezoids.Shrink(0);
    m_failed = false;
    m_root = nullptr;
    m_nextTrapezoidId = 1;
    m_nextNodeId = 1;
    m_subsegmentCount = 0;
}

void PathBuilder::Begin(uint32_t plane, uint32_t segmentCount) {
    if (m_bsp)
        IReset();
    m_plane = plane;
    Trapezoid* t = INewTrapezoid();
    t->top = {PATH_BUILD_INF, PATH_BUILD_INF};
    t->bottom = {-PATH_BUILD_INF, -PATH_BUILD_INF};
    ISetBounds(t);
    m_root = INewSink(t);
    if (m_bsp)
        m_bsp->Reset(plane);
    else
        m_bsp = new PathBsp(plane);
    uint64_t term = uint64_t(segmentCount) * 2;
    m_subsegmentTerm = term > 0x7FFFFFF ? 0x7FFFFFF : uint32_t(term);
    if (m_subsegmentTerm > m_subsegmentCapacity) {
        MemFree(m_subsegments);
        m_subsegments =
            static_cast<BuildSegment*>(MemAlloc(size_t(m_subsegmentTerm) * sizeof(BuildSegment)));
        m_subsegmentCapacity = m_subsegmentTerm;
    }
}

Trapezoid* PathBuilder::Locate(double x, double y) const {
    const QueryNodeContainer* n = m_root;
    BuildVec q = {x, y};
    while (n) {
        if (n->type == B::SINK_NODE)
            return n->trapezoid;
        if (n->type == B::Y_NODE) {
            n = IPathBuildBelow(q, n->point) ? n->child[1] : n->child[0];
        } else {
            ASSERT_MSG(n->type == B::X_NODE, "curr->type == X_NODE");
            n = IPathBuildCross(q, n->segment) > 0 ? n->child[1] : n->child[0];
        }
    }
    return nullptr;
}

// Cuts t along the level of p; returns the upper half and gives the lower one.
Trapezoid* PathBuilder::ISplitHorizontal(Trapezoid* t, const BuildVec& p, Trapezoid** lower) {
    Trapezoid* u = INewTrapezoid();
    Trapezoid* l = INewTrapezoid();
    for (Trapezoid* half : {u, l}) {
        half->left = t->left;
        half->right = t->right;
        half->portalLeft = t->portalLeft;
        half->portalRight = t->portalRight;
    }
    u->top = t->top;
    u->bottom = p;
    l->top = p;
    l->bottom = t->bottom;
    for (int i = 0; i < 2; ++i) {
        u->above[i] = t->above[i];
        if (t->above[i])
            IPathBuildReplace(t->above[i]->below, t, u);
        l->below[i] = t->below[i];
        if (t->below[i])
            IPathBuildReplace(t->below[i]->above, t, l);
    }
    u->below[0] = l;
    l->above[0] = u;
    ISetBounds(u);
    ISetBounds(l);
    QueryNodeContainer* node = t->sink;
    node->type = B::Y_NODE;
    node->trapezoid = nullptr;
    node->point = p;
    node->child[0] = INewSink(u);
    node->child[1] = INewSink(l);
    IFreeTrapezoid(t);
    *lower = l;
    return u;
}

void PathBuilder::InsertSegment(const BuildSegment& segment) {
    if (m_failed)
        return;
    if (!segment.vector.x && !segment.vector.y)
        return;
    m_params.Shrink(0);
    BuildSegment trimmed;
    if (!m_bsp->Insert(segment, &trimmed, &m_params))
        return;
    const TArray<IPath::RangeEntry>& ranges = m_bsp->GetRanges();
    // The points of the parameters, unsnapped; a new one registers its snapped vertex.
    m_points.Shrink(0);
    for (uint32_t i = 0; i < m_params.Count(); ++i) {
        const IPath::SplitParam& param = m_params[i];
        BuildVec p = IPath::SplitPoint(segment, param.t);
        if (param.newVertex)
            IRegisterVertex(p.x, p.y);
        m_points.Add({p, param.t});
    }
    for (uint32_t i = 1; i < m_points.Count(); ++i) {
        const BuildVec& prev = m_points[i - 1].p;
        const BuildVec& p = m_points[i].p;
        // A stretch shared with an earlier segment is already in the map, and a piece
        // that rounding turned around has no length.
        double mid = (m_points[i - 1].t + m_points[i].t) * 0.5;
        bool shared = false;
        for (const IPath::RangeEntry& range : ranges)
            shared |= range.start <= mid && mid <= range.end;
        if (shared || !IPathBuildBelow(p, prev))
            continue;
        // Two pieces a segment are reserved; a plane whose walls cross more often (long
        // prop outlines over a ragged ground border) takes the rest from the pool.
        BuildSegment* piece =
            m_subsegmentCount < m_subsegmentTerm
                ? &m_subsegments[m_subsegmentCount]
                : static_cast<BuildSegment*>(m_piecePool.Alloc(sizeof(BuildSegment)));
        ++m_subsegmentCount;
        *piece = segment;
        piece->upper = prev;
        piece->lower = p;
        piece->vector = {p.x - prev.x, p.y - prev.y};
        IInsertPiece(piece);
        if (m_failed)
            return;
    }
}

void PathBuilder::IInsertPiece(BuildSegment* piece) {
    const BuildVec& up = piece->upper;
    // Start from a point well inside the piece, where the earlier segments cannot make
    // the location doubtful, and climb to the trapezoid just below the upper end.
    Trapezoid* t = Locate(up.x + 0.1 * piece->vector.x, up.y + 0.1 * piece->vector.y);
    // A top within 0.01 of the upper end's level and right of it ends the climb, and the
    // trapezoid is cut at the upper end unless its top is exactly that point.
    uint32_t guard = m_trapezoidCount + 1;
    m_climb.Shrink(0);
    while (t && IPathBuildTolBelow(t->top, up) && guard--) {
        Trapezoid* next = t->above[0];
        if (t->above[1])
            next = IPathBuildCross(t->top, *piece) > 0 ? t->above[0] : t->above[1];
        if (!next)
            break; // a wall above: the piece starts on it
        m_climb.Add(t);
        t = next;
    }
    if (!t || !guard) {
        LogMsg(LOG_ERROR, "Failure: pathing segment at (%f, %f) found no trapezoid", up.x, up.y);
        IFail();
        return;
    }
    if (!IPathBuildSame(t->top, up)) {
        Trapezoid* lower;
        ISplitHorizontal(t, up, &lower);
        t = lower;
    }
    if (!IThread(piece, t))
        IFail();
}

// Replaces the trapezoids the piece crosses, from first (whose top point is the piece's
// upper end) down to its lower end, by left and right pieces.
bool PathBuilder::IThread(BuildSegment* piece, Trapezoid* first) {
    const BuildVec& up = piece->upper;
    const BuildVec& low = piece->lower;
    m_crossed.Shrink(0);
    m_boundaryRight.Shrink(0);
    m_crossed.Add(first);
    for (;;) {
        Trapezoid* cur = *m_crossed.Top();
        // Down while the lower end lies below this bottom in the walk's order; the last
        // trapezoid is cut at the lower end unless its bottom is exactly that point.
        if (!IPathBuildTolBelow(low, cur->bottom))
            break;
        bool right = IPathBuildCross(cur->bottom, *piece) > 0;
        Trapezoid* next = cur->below[1] ? (right ? cur->below[0] : cur->below[1]) : cur->below[0];
        // Back down the way the climb came: the piece holds those trapezoids, which the
        // servers' thread from the lower end passes, although a level less than 0.01
        // above the upper end can put its vertex on the wrong side for the test above.
        if (uint32_t back = m_climb.Count()) {
            Trapezoid* came = m_climb[back - 1];
            if (came == cur->below[0] || came == cur->below[1]) {
                next = came;
                if (cur->below[1])
                    right = came == cur->below[0];
                m_climb.Shrink(back - 1);
            } else {
                m_climb.Shrink(0);
            }
        }
        if (!next)
            break; // a wall below: the piece ends on it
        if (m_crossed.Count() > m_trapezoidCount) {
            LogMsg(LOG_ERROR, "Failure: pathing segment at (%f, %f) left the map", up.x, up.y);
            return false;
        }
        m_crossed.Add(next);
        m_boundaryRight.Add(right ? 1 : 0);
    }
    Trapezoid* last = *m_crossed.Top();
    if (!IPathBuildSame(last->bottom, low)) {
        Trapezoid* lower;
        *m_crossed.Top() = ISplitHorizontal(last, low, &lower);
    }

    uint32_t k = m_crossed.Count();
    m_deleteQueue.Shrink(0); // left pieces, then right pieces, per crossed trapezoid
    m_deleteQueue.SetCount(2 * k);
    Trapezoid** leftOf = m_deleteQueue.Ptr();
    Trapezoid** rightOf = leftOf + k;
    // The pieces are made from the bottom up, as the servers thread a piece upward (the
    // written trapezoids keep that order); a side piece continues upward through a level
    // whose vertex lies on the other side.
    Trapezoid *l = nullptr, *r = nullptr;
    for (uint32_t i = k; i-- > 0;) {
        Trapezoid* c = m_crossed[i];
        bool lowest = i == k - 1;
        if (lowest || !m_boundaryRight[i]) {
            l = INewTrapezoid();
            l->left = c->left;
            l->portalLeft = c->portalLeft;
            l->right = piece;
            l->bottom = c->bottom;
            INewSink(l);
        }
        l->top = c->top;
        if (lowest || m_boundaryRight[i]) {
            r = INewTrapezoid();
            r->left = piece;
            r->right = c->right;
            r->portalRight = c->portalRight;
            r->bottom = c->bottom;
            INewSink(r);
        }
        r->top = c->top;
        leftOf[i] = l;
        rightOf[i] = r;
    }
    for (uint32_t i = 0; i < k; ++i) {
        ISetBounds(leftOf[i]);
        ISetBounds(rightOf[i]);
    }

    // The upper end.
    {
        Trapezoid* c = m_crossed[0];
        Trapezoid *l0 = leftOf[0], *r0 = rightOf[0];
        if (c->above[1]) {
            l0->above[0] = c->above[0];
            IPathBuildReplace(c->above[0]->below, c, l0);
            r0->above[0] = c->above[1];
            IPathBuildReplace(c->above[1]->below, c, r0);
        } else if (Trapezoid* a = c->above[0]) {
            bool leftThin = up.x - l0->topLeftX <= PATH_BUILD_TOL;
            bool rightThin = r0->topRightX - up.x <= PATH_BUILD_TOL;
            if (leftThin && !rightThin) {
                r0->above[0] = a;
                IPathBuildReplace(a->below, c, r0);
            } else if (rightThin && !leftThin) {
                l0->above[0] = a;
                IPathBuildReplace(a->below, c, l0);
            } else if (!a->below[1]) {
                l0->above[0] = a;
                r0->above[0] = a;
                a->below[0] = l0;
                a->below[1] = r0;
            } else {
                LogMsg(LOG_ERROR, "Failure: pathing segment at (%f, %f) meets a crowded vertex",
                       up.x, up.y);
                return false;
            }
        }
    }
    // The lower end.
    {
        Trapezoid* c = m_crossed[k - 1];
        Trapezoid *lk = leftOf[k - 1], *rk = rightOf[k - 1];
        if (c->below[1]) {
            lk->below[0] = c->below[0];
            IPathBuildReplace(c->below[0]->above, c, lk);
            rk->below[0] = c->below[1];
            IPathBuildReplace(c->below[1]->above, c, rk);
        } else if (Trapezoid* b = c->below[0]) {
            bool leftThin = low.x - lk->bottomLeftX <= PATH_BUILD_TOL;
            bool rightThin = rk->bottomRightX - low.x <= PATH_BUILD_TOL;
            if (leftThin && !rightThin) {
                rk->below[0] = b;
                IPathBuildReplace(b->above, c, rk);
            } else if (rightThin && !leftThin) {
                lk->below[0] = b;
                IPathBuildReplace(b->above, c, lk);
            } else if (!b->above[1]) {
                lk->below[0] = b;
                rk->below[0] = b;
                b->above[0] = lk;
                b->above[1] = rk;
            } else {
                LogMsg(LOG_ERROR, "Failure: pathing segment at (%f, %f) meets a crowded vertex",
                       low.x, low.y);
                return false;
            }
        }
    }
    // The levels between crossed trapezoids: the side the level's vertex lies on keeps
    // two pieces, the other side merged them.
    for (uint32_t i = 0; i + 1 < k; ++i) {
        Trapezoid* c = m_crossed[i];
        Trapezoid* d = m_crossed[i + 1];
        if (m_boundaryRight[i]) {
            Trapezoid* w = c->below[1] ? c->below[1] : nullptr;
            Trapezoid* z = d->above[1] ? d->above[1] : nullptr;
            Trapezoid *ri = rightOf[i], *rn = rightOf[i + 1];
            ri->below[0] = rn;
            ri->below[1] = w;
            rn->above[0] = ri;
            rn->above[1] = z;
            if (w)
                IPathBuildReplace(w->above, c, ri);
            if (z)
                IPathBuildReplace(z->below, d, rn);
        } else {
            Trapezoid* w = c->below[1] ? c->below[0] : nullptr;
            Trapezoid* z = d->above[1] ? d->above[0] : nullptr;
            Trapezoid *li = leftOf[i], *ln = leftOf[i + 1];
            li->below[0] = w;
            li->below[1] = ln;
            IPathBuildCompact(li->below);
            ln->above[0] = z;
            ln->above[1] = li;
            IPathBuildCompact(ln->above);
            if (w)
                IPathBuildReplace(w->above, c, li);
            if (z)
                IPathBuildReplace(z->below, d, ln);
        }
    }
    // Each crossed trapezoid's sink becomes a test against the piece.
    for (uint32_t i = 0; i < k; ++i) {
        Trapezoid* c = m_crossed[i];
        QueryNodeContainer* node = c->sink;
        node->type = B::X_NODE;
        node->trapezoid = nullptr;
        node->segment = *piece;
        node->child[0] = leftOf[i]->sink;
        node->child[1] = rightOf[i]->sink;
        IFreeTrapezoid(c);
    }
    return true;
}

uint32_t PathBuilder::RemoveDegenerate() {
    if (!m_root)
        return 0;
    m_deleteQueue.Shrink(0);
    m_nodeList.Shrink(0);
    m_stack.Shrink(0);
    // The root itself is never unhooked: a plane of one zero-height trapezoid keeps it.
    m_stack.Add(m_root);
    m_root->flags |= B::NODE_SEEN;
    m_nodeList.Add(m_root);
    while (m_stack.Count()) {
        QueryNodeContainer* n = *m_stack.Top();
        m_stack.Shrink(m_stack.Count() - 1);
        if (n->type == B::SINK_NODE)
            continue;
        for (int c = 0; c < 2; ++c) {
            QueryNodeContainer* child = n->child[c];
            if (child && child->type == B::SINK_NODE && IPathBuildDegenerate(child->trapezoid)) {
                Trapezoid* t = child->trapezoid;
                if (!(child->flags & B::NODE_VISITED)) {
                    child->flags |= B::NODE_VISITED;
                    m_deleteQueue.Add(t);
                }
                if (n->type == B::X_NODE) {
                    n->child[c] = nullptr;
                } else {
                    // Points above the level go to what lies below the sliver, and the
                    // other way round.
                    Trapezoid* r = c == 0 ? t->below[0] : t->above[0];
                    uint32_t guard = m_trapezoidCount;
                    while (r && IPathBuildDegenerate(r) && guard--)
                        r = c == 0 ? r->below[0] : r->above[0];
                    n->child[c] = r && !IPathBuildDegenerate(r) ? r->sink : nullptr;
                }
                child = n->child[c];
            }
            if (child && !(child->flags & B::NODE_SEEN)) {
                child->flags |= B::NODE_SEEN;
                m_nodeList.Add(child);
                m_stack.Add(child);
            }
        }
    }
    for (QueryNodeContainer* n : m_nodeList)
        n->flags &= uint8_t(~B::NODE_SEEN);
    uint32_t removed = m_deleteQueue.Count();
    for (Trapezoid* t : m_deleteQueue) {
        Trapezoid* a = t->above[0];
        Trapezoid* b = t->below[0];
        if (a) {
            IPathBuildReplace(a->below, t, b);
            IPathBuildCompact(a->below);
        }
        if (b) {
            IPathBuildReplace(b->above, t, a);
            IPathBuildCompact(b->above);
        }
        // A sliver beside another keeps none of its links elsewhere.
        for (Trapezoid* n : {t->above[1], t->below[1]})
            ASSERT(!n);
        IFreeNode(t->sink);
        IFreeTrapezoid(t);
    }
    m_deleteQueue.Shrink(0);
    return removed;
}

void PathBuilder::Flood(uint32_t seedCount, const IPath::BuildSeed* seeds) {
    m_deleteQueue.Shrink(0);
    for (uint32_t i = 0; i < seedCount; ++i) {
        Trapezoid* t = Locate(seeds[i].x, seeds[i].y);
        if (!t || (t->sink->flags & B::NODE_REACHED))
            continue;
        t->sink->flags |= B::NODE_REACHED;
        m_deleteQueue.Add(t);
        while (m_deleteQueue.Count()) {
            Trapezoid* cur = *m_deleteQueue.Top();
            m_deleteQueue.Shrink(m_deleteQueue.Count() - 1);
            for (Trapezoid* n : {cur->above[0], cur->above[1], cur->below[0], cur->below[1]}) {
                if (n && !(n->sink->flags & B::NODE_REACHED)) {
                    n->sink->flags |= B::NODE_REACHED;
                    m_deleteQueue.Add(n);
                }
            }
        }
    }
}

void PathBuilder::DeleteDead() {
    if (!m_root)
        return;
    // Post-order over the DAG: a node is decided once both children are.
    m_nodeList.Shrink(0);
    m_stack.Shrink(0);
    m_stack.Add(m_root);
    while (m_stack.Count()) {
        QueryNodeContainer* n = *m_stack.Top();
        if (n->flags & B::NODE_SEEN) {
            m_stack.Shrink(m_stack.Count() - 1);
            continue;
        }
        if (n->type == B::SINK_NODE) {
            n->flags |= B::NODE_SEEN;
            if (!(n->flags & B::NODE_REACHED))
                n->flags |= B::NODE_DEAD;
            m_nodeList.Add(n);
            m_stack.Shrink(m_stack.Count() - 1);
            continue;
        }
        bool pending = false;
        for (QueryNodeContainer* c : n->child) {
            if (c && !(c->flags & B::NODE_SEEN)) {
                m_stack.Add(c);
                pending = true;
            }
        }
        if (pending)
            continue;
        n->flags |= B::NODE_SEEN;
        bool dead = true;
        for (QueryNodeContainer*& c : n->child) {
            if (c && (c->flags & B::NODE_DEAD))
                c = nullptr;
            dead &= !c;
        }
        if (dead)
            n->flags |= B::NODE_DEAD;
        m_nodeList.Add(n);
        m_stack.Shrink(m_stack.Count() - 1);
    }
    if (m_root->flags & B::NODE_DEAD)
        m_root = nullptr;
    for (QueryNodeContainer* n : m_nodeList) {
        n->flags &= uint8_t(~B::NODE_SEEN);
        if (n->flags & B::NODE_DEAD) {
            if (n->type == B::SINK_NODE)
                IFreeTrapezoid(n->trapezoid);
            IFreeNode(n);
        }
    }
    m_nodeList.Shrink(0);
}

// Cuts t at the level of the recorded extent's top or bottom and returns the part on
// the far side of that level, which keeps no portal on the given side.
void PathBuilder::ISplicePortal(Trapezoid* t, uint32_t side, const IPath::PortalExtent& extent) {
    Trapezoid* inside = t;
    if (extent.topY < inside->top.y && extent.topY > inside->bottom.y) {
        BuildVec p = {extent.topX, extent.topY};
        IRegisterVertex(p.x, p.y);
        Trapezoid* lower;
        Trapezoid* upper = ISplitHorizontal(inside, p, &lower);
        (side == B::SIDE_RIGHT ? upper->portalLeft : upper->portalRight) = 0xFFFF;
        inside = lower;
    }
    if (extent.bottomY > inside->bottom.y && extent.bottomY < inside->top.y) {
        BuildVec p = {extent.bottomX, extent.bottomY};
        IRegisterVertex(p.x, p.y);
        Trapezoid* lower;
        ISplitHorizontal(inside, p, &lower);
        (side == B::SIDE_RIGHT ? lower->portalLeft : lower->portalRight) = 0xFFFF;
    }
}

void PathBuilder::PortalPass(uint32_t portalCount, const IPath::BuildPortalInput* portals,
                             PathPortalExtents* extents) {
    m_portals.Shrink(0);
    for (uint32_t i = 0; i < portalCount; ++i) {
        Portal p = {};
        p.otherPlane = portals[i].otherPlane;
        p.portalId = portals[i].portalId;
        p.sideFlags = portals[i].sideFlags;
        m_portals.Add(p);
    }
    auto portalOf = [&](const BuildSegment* s) -> uint16_t {
        return s && s->portal >= 0 && uint32_t(s->portal) < portalCount ? uint16_t(s->portal)
                                                                          : 0xFFFF;
    };
    for (Trapezoid* t = m_first; t; t = t->next) {
        t->portalLeft = portalOf(t->left);
        t->portalRight = portalOf(t->right);
    }
    // Clip to the side another plane has already recorded.
    if (extents) {
        m_deleteQueue.Shrink(0);
        for (Trapezoid* t = m_first; t; t = t->next)
            m_deleteQueue.Add(t);
        for (Trapezoid* t : m_deleteQueue) {
            for (uint32_t side = 0; side < 2; ++side) {
                uint16_t& index = side == B::SIDE_RIGHT ? t->portalLeft : t->portalRight;
                if (index == 0xFFFF)
                    continue;
                const Portal& portal = m_portals[index];
                const IPath::PortalExtent* e =
                    extents->Find(uint32_t(portal.otherPlane) << 16 | portal.portalId);
                if (!e)
                    continue;
                double lo = e->bottomY > t->bottom.y ? e->bottomY : t->bottom.y;
                double hi = e->topY < t->top.y ? e->topY : t->top.y;
                if (!(lo < hi)) {
                    index = 0xFFFF;
                    continue;
                }
                ISplicePortal(t, side, *e);
                break; // t is gone when it was cut; its parts are final
            }
        }
        m_deleteQueue.Shrink(0);
    }
    for (Trapezoid* t = m_first; t; t = t->next) {
        for (uint32_t side = 0; side < 2; ++side) {
            uint16_t index = side == B::SIDE_RIGHT ? t->portalLeft : t->portalRight;
            if (index == 0xFFFF)
                continue;
            auto* tag = static_cast<TrapezoidTag*>(m_tagPool.Alloc(sizeof(TrapezoidTag)));
            tag->trapezoid = t;
            tag->next = nullptr;
            B::PortalSide& list = m_portals[index].trapezoidList[side];
            TrapezoidTag** tail = &list.first;
            while (*tail)
                tail = &(*tail)->next;
            *tail = tag;
            ++list.count;
        }
    }

    bool dualFailed = false;
    for (uint32_t i = 0; i < m_portals.Count(); ++i) {
        Portal* portal = &m_portals[i];
        B::PortalSide* sides = portal->trapezoidList;
        if (dualFailed) {
            sides[0] = {};
            sides[1] = {};
            continue;
        }
        if (!sides[B::SIDE_LEFT].count && !sides[B::SIDE_RIGHT].count)
            continue;
        if (sides[B::SIDE_LEFT].count && sides[B::SIDE_RIGHT].count) {
            if (portal->otherPlane != m_plane) {
                const Trapezoid* t = sides[B::SIDE_RIGHT].first->trapezoid;
                LogMsg(LOG_ERROR, "Failure: Dual-sided portal singleton at (%f, %f)",
                       t->topLeftX, t->top.y);
                IFail();
                dualFailed = true;
                sides[0] = {};
                sides[1] = {};
                continue;
            }
            // A portal inside one plane: each side becomes a record of its own, and a
            // one-way gate keeps the search from crossing against its way.
            Portal dup = *portal;
            dup.trapezoidList[B::SIDE_LEFT] = {};
            portal->trapezoidList[B::SIDE_RIGHT] = {};
            bool one = portal->sideFlags & 1, two = portal->sideFlags & 2;
            if (one != two) {
                if (one)
                    dup.flags |= B::PORTAL_FLAG_NO_SEARCH;
                else
                    portal->flags |= B::PORTAL_FLAG_NO_SEARCH;
            }
            uint16_t dupIndex = uint16_t(m_portals.Count());
            for (TrapezoidTag* tag = dup.trapezoidList[B::SIDE_RIGHT].first; tag; tag = tag->next)
                tag->trapezoid->portalLeft = dupIndex;
            m_portals.Add(dup);
            portal = &m_portals[i];
            sides = portal->trapezoidList;
        }
        uint32_t side = sides[B::SIDE_LEFT].count ? B::SIDE_LEFT : B::SIDE_RIGHT;
        B::PortalSide& list = sides[side];
        // Highest first (ties: greater top x), then only the first unbroken run.
        uint32_t start = m_portalTrapezoids.Count();
        for (TrapezoidTag* tag = list.first; tag; tag = tag->next) {
            Trapezoid* t = tag->trapezoid;
            uint32_t j = m_portalTrapezoids.Count();
            m_portalTrapezoids.Add(t);
            while (j > start) {
                Trapezoid* o = m_portalTrapezoids[j - 1];
                if (o->top.y > t->top.y || (o->top.y == t->top.y && o->top.x >= t->top.x))
                    break;
                m_portalTrapezoids[j] = o;
                --j;
            }
            m_portalTrapezoids[j] = t;
        }
        uint32_t end = start + 1;
        while (end < m_portalTrapezoids.Count()) {
            double gap = m_portalTrapezoids[end]->top.y - m_portalTrapezoids[end - 1]->bottom.y;
            if (gap < -PATH_BUILD_TOL || gap > PATH_BUILD_TOL)
                break;
            ++end;
        }
        m_portalTrapezoids.Shrink(end);
        list.count = end - start;
        list.firstIndex = start;
        if (list.count >= PATH_BUILD_PORTAL_SIDE_LIMIT) {
            LogMsg(LOG_ERROR, "Failure: portal %u has %u trapezoids on one side", i, list.count);
            IFail();
        }
        if (portal->otherPlane != m_plane && extents) {
            const Trapezoid* first = m_portalTrapezoids[start];
            const Trapezoid* last = m_portalTrapezoids[end - 1];
            bool left = side == B::SIDE_LEFT; // the portal is the right segment
            extents->Record({uint32_t(m_plane) << 16 | portal->portalId, first->top.y,
                             left ? first->topRightX : first->topLeftX, last->bottom.y,
                             left ? last->bottomRightX : last->bottomLeftX});
        }
    }
}

void PathBuilder::CheckBounds() {
    for (const Trapezoid* t = m_first; t; t = t->next) {
        if (t->topLeftX == -PATH_BUILD_INF || t->bottomLeftX == -PATH_BUILD_INF || t->topRightX == PATH_BUILD_INF ||
            t->bottomRightX == PATH_BUILD_INF || t->bottom.y == -PATH_BUILD_INF || t->top.y == PATH_BUILD_INF) {
            LogMsg(LOG_ERROR, "Failure: Infinite trapezoid bounds");
            IFail();
            return;
        }
    }
}

bool PathBuilder::Build(uint32_t plane, uint32_t segmentCount, const BuildSegment* segments,
                        uint32_t portalCount, const IPath::BuildPortalInput* portals,
                        uint32_t seedCount, const IPath::BuildSeed* seeds, MsProgress* progress,
                        PathPortalExtents* extents) {
    Begin(plane, segmentCount);
    if (progress)
        progress->Push(0.8f);
    for (uint32_t i = 0; i < segmentCount && !m_failed; ++i) {
        InsertSegment(segments[i]);
        if (progress)
            progress->Report(float(i + 1) / float(segmentCount));
    }
    if (progress) {
        progress->Pop();
        progress->Push(0.1f);
    }
    if (!m_failed) {
        m_seeds.Shrink(0);
        m_seeds.Add(seeds, seedCount);
        while (RemoveDegenerate()) {
        }
        Flood(seedCount, seeds);
        DeleteDead();
    }
    if (progress) {
        progress->Pop();
        progress->Push(0.1f);
    }
    if (!m_failed) {
        PortalPass(portalCount, portals, extents);
        CheckBounds();
    }
    if (progress)
        progress->Pop();
    return !m_failed;
}

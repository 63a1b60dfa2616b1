/*
 * Cuts a new segment where it meets the stored ones and stores what remains of it. Insert walks
 * the tree from the root, gathering split parameters, the stretches already covered and the empty
 * child pointers it reaches; new nodes are hung there only after the walk, when the trimmed part
 * is known. Insert and Reset share m_stack as scratch, so neither keeps anything in it between
 * calls. The covered stretches stay readable until the next Insert or Reset.
 */
#include "Engine/Map/Path/PathBsp.h"

#include "Base/Rtl/Err.h"

#include <initializer_list>

using IPath::BspNode;
using IPath::BuildSegment;
using IPath::BuildVec;
using IPath::RangeEntry;
using IPath::SplitParam;

namespace {

bool IPathBspSame(const BuildVec& a, const BuildVec& b) {
    return a.x == b.x && a.y == b.y;
}

// Where a point on the segment's line lies along it, through the longer axis so that
// the division is by the larger component.
double IPathBspProject(const BuildVec& p, const BuildVec& d, const BuildVec& q) {
    double ax = d.x < 0 ? -d.x : d.x;
    double ay = d.y < 0 ? -d.y : d.y;
    // d must not be the zero vector, which would give 0 / 0; PathBuilder::InsertSegment drops such
    // segments beforehand.
    return ax <= ay ? (q.y - p.y) / d.y : (q.x - p.x) / d.x;
}

void IPathBspAddParam(TArray<SplitParam>* params, double t, uint32_t newVertex) {
    params->Add({t, newVertex});
}

} // namespace

BuildVec IPath::SplitPoint(const BuildSegment& segment, double t) {
    return {segment.upper.x + t * segment.vector.x, segment.upper.y + t * segment.vector.y};
}

BspNode* PathBsp::INewNode(const BuildSegment& segment) {
    auto* node = static_cast<BspNode*>(m_nodePool.Alloc(sizeof(BspNode)));
    node->upper = segment.upper;
    node->lower = segment.lower;
    node->vector = segment.vector;
    node->portal = segment.portal != -1 ? 1 : 0;
    node->back = nullptr;
    node->front = nullptr;
    return node;
}

void PathBsp::Reset(uint32_t plane) {
    m_plane = plane;
    m_stack.Shrink(0);
    if (m_root)
        m_stack.Add(m_root);
    while (m_stack.Count()) {
        BspNode* node = *m_stack.Top();
        m_stack.Shrink(m_stack.Count() - 1);
        // The children are pushed before the node goes back to the pool, as its pointers may not
        // be read afterwards.
        for (BspNode* child : {node->back, node->front})
            if (child)
                m_stack.Add(child);
        m_nodePool.Free(node);
    }
    m_root = nullptr;
    m_ranges.Shrink(0);
}

void PathBsp::IAddRange(double start, double end) {
    // Merge with every range it touches, keeping the list sorted and disjoint.
    uint32_t count = m_ranges.Count();
    uint32_t first = 0;
    while (first < count && m_ranges[first].end < start)
        ++first;
    uint32_t last = first;
    // Touching counts as overlap: adding [0.2, 0.5] to [0, 0.2] and [0.5, 0.7] takes in both and
    // leaves the single range [0, 0.7].
    while (last < count && m_ranges[last].start <= end) {
        if (m_ranges[last].start < start)
            start = m_ranges[last].start;
        if (m_ranges[last].end > end)
            end = m_ranges[last].end;
        ++last;
    }
    // Nothing was touched: the list grows by one and the later ranges move up to open a place at
    // first.
    if (last == first) {
        m_ranges.Add({0, 0});
        for (uint32_t i = count; i > first; --i)
            m_ranges[i] = m_ranges[i - 1];
    } else if (last > first + 1) {
        uint32_t removed = last - first - 1;
        for (uint32_t i = last; i < count; ++i)
            m_ranges[i - removed] = m_ranges[i];
        m_ranges.Shrink(count - removed);
    }
    m_ranges[first] = {start, end};
}

bool PathBsp::Insert(const BuildSegment& segment, BuildSegment* trimmed,
                     TArray<SplitParam>* params) {
    ASSERT_MSG(trimmed && params, "trimmed && params");
    *trimmed = segment;
    m_ranges.Shrink(0);
    if (!m_root) {
        m_root = INewNode(segment);
        IPathBspAddParam(params, 0, 1);
        IPathBspAddParam(params, 1, 1);
        return true;
    }

    const BuildVec& p = segment.upper;
    const BuildVec& lower = segment.lower;
    const BuildVec& d = segment.vector;
    // The two ends must be entries 0 and 1, since the walk clears their flags by index; sorting
    // therefore waits until the walk is over.
    m_params.Shrink(0);
    IPathBspAddParam(&m_params, 0, 1);
    IPathBspAddParam(&m_params, 1, 1);
    m_slots.Shrink(0);
    m_stack.Shrink(0);
    m_stack.Add(m_root);

    while (m_stack.Count()) {
        BspNode* node = *m_stack.Top();
        m_stack.Shrink(m_stack.Count() - 1);
        const BuildVec& q = node->upper;
        const BuildVec& e = node->vector;
        bool back = false, front = false;
        double den = d.x * e.y - d.y * e.x;
        bool decided = false;
        if (den == 0) {
            // Parallel segments matter only on the same line. For a new segment from (0, 8) to (0,
            // 0) and a stored one from (0, 10) to (0, 4), t0 is -0.25 and t1 is 0.5: the range is
            // [-0.25, 0.5], and 0.5 becomes a split.
            if ((q.y - p.y) * d.x == d.y * (q.x - p.x)) {
                if (IPathBspSame(node->upper, p) || IPathBspSame(node->lower, p))
                    m_params[0].newVertex = 0;
                if (IPathBspSame(node->upper, lower) || IPathBspSame(node->lower, lower))
                    m_params[1].newVertex = 0;
                double t0 = IPathBspProject(p, d, node->upper);
                double t1 = IPathBspProject(p, d, node->lower);
                double tLo = t0 < t1 ? t0 : t1;
                double tHi = t0 < t1 ? t1 : t0;
                if (tLo > 0 && tLo < 1)
                    IPathBspAddParam(&m_params, tLo, 0);
                if (tHi > 0 && tHi < 1)
                    IPathBspAddParam(&m_params, tHi, 0);
                if (tHi > 0 && tLo < 1)
                    IAddRange(tLo, tHi);
            }
        } else {
            // t runs along the new segment, u along the stored one. From (0, 2) to (0, -2) against
            // (1, 0) to (-1, 0), den is -8 and both are 0.5.
            double t = (e.x * (p.y - q.y) - e.y * (p.x - q.x)) / den;
            double u = (d.x * (p.y - q.y) - d.y * (p.x - q.x)) / den;
            bool onEnd = u == 0 || u == 1;
            if (onEnd && t == 0)
                m_params[0].newVertex = 0;
            if (onEnd && t == 1)
                m_params[1].newVertex = 0;
            if (t > 0 && t < 1 && u >= 0 && u <= 1) {
                IPathBspAddParam(&m_params, t, onEnd ? 0 : 1);
                back = front = decided = true;
            }
        }
        if (!decided) {
            // The signs tell on which side of the node's line each end lies. Both above 0 means
            // front only, both below 0 back only; an end on the line, as with 3 and 0, sends the
            // walk down both sides.
            double a = (p.x - q.x) * e.y - (p.y - q.y) * e.x;
            double b = (lower.x - q.x) * e.y - (lower.y - q.y) * e.x;
            back = !(a > 0 && b > 0);
            front = !(a < 0 && b < 0);
        }
        if (back) {
            // An empty child is remembered by the address of its pointer, to be filled once the
            // trimmed part is known.
            if (node->back)
                m_stack.Add(node->back);
            else
                m_slots.Add(&node->back);
        }
        if (front) {
            if (node->front)
                m_stack.Add(node->front);
            else
                m_slots.Add(&node->front);
        }
    }

    // One range is enough to test, because IAddRange joins those that touch.
    for (const RangeEntry& range : m_ranges) {
        if (range.start <= 0 && range.end >= 1)
            return false;
    }

    // Sort by t (few entries: insertion sort), drop those strictly inside a shared
    // stretch, merge equal t keeping a flag only when every copy has it.
    uint32_t count = m_params.Count();
    SplitParam* list = m_params.Ptr();
    for (uint32_t i = 1; i < count; ++i) {
        SplitParam v = list[i];
        uint32_t j = i;
        while (j && list[j - 1].t > v.t) {
            list[j] = list[j - 1];
            --j;
        }
        list[j] = v;
    }
    // params may already hold entries of the caller; merging must not reach back into them.
    uint32_t first = params->Count();
    for (uint32_t i = 0; i < count; ++i) {
        const SplitParam& v = list[i];
        bool inside = false;
        for (const RangeEntry& range : m_ranges) {
            // Strict on both sides, so the ends of a covered stretch stay as splits. In the
            // example above 0 is dropped and 0.5 and 1 remain.
            if (range.start < v.t && v.t < range.end) {
                inside = true;
                break;
            }
        }
        if (inside)
            continue;
        // Equal t values come up when several stored segments meet at a point or one segment is
        // met in several nodes; flags 1 and 0 merge to 0.
        if (params->Count() > first && params->Top()->t == v.t)
            params->Top()->newVertex &= v.newVertex;
        else
            params->Add(v);
    }
    // If 0 was dropped, the stretch over it ends before 1, and that end is itself a split that was
    // kept.
    ASSERT_MSG(params->Count() > first, "params->Count() > first");

    trimmed->upper = IPath::SplitPoint(segment, (*params)[first].t);
    trimmed->lower = IPath::SplitPoint(segment, params->Top()->t);
    trimmed->vector = {trimmed->lower.x - trimmed->upper.x, trimmed->lower.y - trimmed->upper.y};

    // Each region the walk reached gets its own node with the whole trimmed part, not a piece
    // clipped to the region.
    for (BspNode** slot : m_slots)
        *slot = INewNode(*trimmed);
    return true;
}

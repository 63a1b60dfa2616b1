/*
 * Turns map geometry into serialized path planes in two stages. PathBuildInput collects flood
 * segments, start points and the collision and prop polylines into flat segment, portal and seed
 * lists. PathBuildPlanes then cuts those lists into runs of equal plane number, so they must
 * arrive grouped by plane, starting at 0 and without gaps. Each run goes through one shared
 * PathBuilder, and PathWritePlane appends the result to the byte array. Counts that are known only
 * afterwards are reserved as zeros and patched in by offset.
 */
#include "Engine/Map/Path/PathData.h"

#include "Base/Rtl/Log.h"
#include "Engine/Map/Collision/CollApi.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Path/PathFlood.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include <cmath>
#include <cstring>

using IPath::BuildPortalInput;
using IPath::BuildSeed;
using IPath::BuildSegment;
namespace B = IPath::IBuild;

namespace {

// Seeds are stored as 16-bit multiples of 4.
constexpr float PATH_DATA_SEED_LIMIT = 131071.0f;
constexpr uint32_t PATH_DATA_GROWTH = 131072;
constexpr uint32_t PATH_DATA_NONE = 0xFFFFFFFF;
// The base added to a node's position in its list also tells its kind: the third Y node gets
// 0x40000002. The ranges stay apart only while each kind has fewer than 0x40000000 nodes.
constexpr uint32_t FIRST_X_NODE_INDEX = 0;
constexpr uint32_t FIRST_Y_NODE_INDEX = 0x40000000;
constexpr uint32_t FIRST_SINK_NODE_INDEX = 0x80000000;
constexpr uint32_t PATH_DATA_POINT_SIDE_A = 8;
constexpr uint32_t PATH_DATA_POINT_SIDE_B = 16;

// The tag values do not give the order in the file: PathWritePlane emits the seeds right after the
// header, and the portal list before the portals.
enum : uint32_t {
    PATH_DATA_TAG_HEADER = 0,
    PATH_DATA_TAG_VERTICES = 1,
    PATH_DATA_TAG_TRAPEZOIDS = 2,
    PATH_DATA_TAG_ROOT = 3,
    PATH_DATA_TAG_X_NODES = 4,
    PATH_DATA_TAG_Y_NODES = 5,
    PATH_DATA_TAG_SINKS = 6,
    PATH_DATA_TAG_PORTALS = 9,
    PATH_DATA_TAG_PORTAL_LIST = 10,
    PATH_DATA_TAG_SEEDS = 11,
};

// Takes an offset rather than a pointer because the array may move as it grows. The four bytes at
// that offset must already exist; memcpy also copes with an unaligned offset.
void IPathDataPatch32(TArray<uint8_t>* out, uint32_t at, uint32_t v) {
    std::memcpy(out->Ptr() + at, &v, 4);
}

uint32_t IPathDataNumber(const B::QueryNodeContainer* n) {
    return n ? n->id : PATH_DATA_NONE;
}

// Valid only after PathWritePlane has numbered the trapezoids; a null neighbour becomes
// PATH_DATA_NONE.
uint32_t IPathDataIndex(const B::Trapezoid* t) {
    return t ? t->outputIndex : PATH_DATA_NONE;
}

} // namespace

bool PathBuildStartSeed(const PathStartPoint& s, BuildSeed* seed) {
    // Written as a negated conjunction so that a NaN coordinate, for which every comparison is
    // false, is rejected too. The limit keeps the quotient by 4 within int16_t: 131071 / 4 gives
    // 32767.
    if (!(s.x < PATH_DATA_SEED_LIMIT && s.x > -PATH_DATA_SEED_LIMIT &&
          s.y < PATH_DATA_SEED_LIMIT && s.y > -PATH_DATA_SEED_LIMIT)) {
        LogMsg(LOG_ERROR, "Path start point (%g, %g) lies out of range", s.x, s.y);
        return false;
    }
    // Integer division drops the remainder toward zero, so 1003 becomes 250 * 4 = 1000 and -1003
    // becomes -1000.
    seed->x = double(int16_t(MathFloatToInt(s.x) / 4) * 4);
    seed->y = double(int16_t(MathFloatToInt(s.y) / 4) * 4);
    seed->plane = 0;
    return true;
}

// Orders the two ends so that the upper one has the larger y or, at equal y, the larger x. From a
// = (0, 0) to b = (5, 0), b is the upper end and the vector is (-5, 0). Plane, flags and portal
// data come from a, the point that starts the segment, whichever end is upper.
void PathBuildAddSegment(const PropsCollisionPoint& a, const PropsCollisionPoint& b,
                         uint32_t firstPortal, TArray<BuildSegment>* segments,
                         TArray<BuildPortalInput>* portals) {
    bool bUpper = b.y > a.y || (b.y == a.y && b.x >= a.x);
    const PropsCollisionPoint& upper = bUpper ? b : a;
    const PropsCollisionPoint& lower = bUpper ? a : b;
    BuildSegment s;
    s.upper = {double(upper.x), double(upper.y)};
    s.lower = {double(lower.x), double(lower.y)};
    s.vector = {s.lower.x - s.upper.x, s.lower.y - s.upper.y};
    // Leaving before the portal record is added keeps the portal list free of records that no
    // segment refers to.
    if (s.vector.x == 0 && s.vector.y == 0) {
        LogMsg(LOG_DEBUG, "Degenerate pathing segment at (%g, %g)", double(a.x), double(a.y));
        return;
    }
    s.plane = uint16_t(a.plane);
    s.portal = -1;
    if (a.flags & PROP_POINT_PORTAL) {
        // The index counts from the plane's first portal, and is taken before the record is added:
        // with firstPortal 5 and 7 records present it is 2.
        s.portal = int16_t(portals->Count() - firstPortal);
        uint8_t side;
        // The side flags are relative to the direction from a to b, while the stored segment runs
        // from upper to lower. Reversing the ends therefore swaps the two bits: side A alone gives
        // 2 when b is upper and 1 otherwise.
        if (bUpper)
            side = uint8_t((a.flags & PATH_DATA_POINT_SIDE_A ? 2 : 0) |
                           (a.flags & PATH_DATA_POINT_SIDE_B ? 1 : 0));
        else
            side = uint8_t((a.flags & PATH_DATA_POINT_SIDE_A ? 1 : 0) |
                           (a.flags & PATH_DATA_POINT_SIDE_B ? 2 : 0));
        portals->Add({uint16_t(a.plane), a.otherPlane, a.portal, side});
    }
    segments->Add(s);
}

void PathBuildSegments(uint32_t pointCount, const PropsCollisionPoint* points,
                       TArray<BuildSegment>* segments, TArray<BuildPortalInput>* portals,
                       TArray<BuildSeed>* seeds) {
    uint32_t firstPortal = 0;
    // Walks the points once, joining each to its successor unless it is a seed or ends its
    // polyline. Points of one plane must be adjacent, since a change of plane restarts the portal
    // numbering.
    for (uint32_t i = 0; i < pointCount; ++i) {
        const PropsCollisionPoint& p = points[i];
        if (i == 0 || p.plane != points[i - 1].plane)
            firstPortal = portals->Count();
        if (p.flags & PROP_POINT_SEED) {
            seeds->Add({double(p.x), double(p.y), int16_t(p.plane)});
            continue;
        }
        // A polyline left open at the end of the list has nothing to join.
        if (!(p.flags & PROP_POINT_LAST) && i + 1 < pointCount)
            PathBuildAddSegment(p, points[i + 1], firstPortal, segments, portals);
    }
}

// Seeds and portals are appended to the caller's lists, while planeOwners is replaced. A false
// return can leave the lists partly filled, so they should not be used then.
bool PathBuildInput(uint32_t materialLevel, const Rect2f& mapRect, uint32_t mapFlags,
                    uint32_t startCount, const PathStartPoint* startPoints,
                    const TrnTerrain* terrain, const Props* props, const CollData* collision,
                    MsProgress* progress, TArray<BuildSegment>* segments,
                    TArray<BuildPortalInput>* portals, TArray<BuildSeed>* seeds,
                    TArray<uint16_t>* planeOwners) {
    uint32_t vw = 0, vh = 0;
    TArray<float> heights;
    TrnCopyHeights(terrain, &vw, &vh, &heights);
    TArray<PropsCollisionPoint> points{1024};
    TArray<Coord2f> portalPoints{64};
    // Collision data is optional; without it the point lists start empty and hold only what the
    // props supply.
    if (collision) {
        TArray<CollPoint> collPoints{1024};
        CollGetPathData(collision, &collPoints, &portalPoints);
        // The points are copied as raw bytes between two types. The assertion checks only their
        // size, so a change to the field order of either type must be made in both.
        static_assert(sizeof(CollPoint) == sizeof(PropsCollisionPoint));
        points.SetCount(collPoints.Count());
        if (collPoints.Count())
            std::memcpy(points.Ptr(), collPoints.Ptr(), collPoints.Bytes());
        // A portal vertex that ends the last polygon has no vertex after it to close its
        // pair; left in, it would pair every prop's portal points with the wrong partner.
        if (portalPoints.Count() % 2) {
            const Coord2f& lone = *portalPoints.Top();
            LogMsg(LOG_ERROR, "Collision portal at (%g, %g) has no end", lone.x, lone.y);
            portalPoints.Shrink(portalPoints.Count() - 1);
        }
    }
    PropsGetPathData(props, &points, &portalPoints);
    progress->Report(0.25f);
    // Runs after both sources of portal points have been read, because the flood takes them all as
    // input.
    PathFlood(materialLevel, vw, vh, heights.Ptr(), mapRect.x0, mapRect.y1, (mapFlags & 1) != 0,
              startCount, startPoints, portalPoints.Count(), portalPoints.Ptr(), segments);
    // Tested before the polylines are converted, so segments from collision data or props cannot
    // make up for a flood that yields none.
    if (!segments->Count()) {
        LogMsg(LOG_ERROR, "Path flood found no walkable ground");
        return false;
    }
    progress->Report(0.75f);
    // Start seeds are on plane 0 and go in ahead of the polyline seeds, which keeps the list in
    // plane order. One start point out of range fails the whole build.
    for (uint32_t i = 0; i < startCount; ++i) {
        BuildSeed seed;
        if (!PathBuildStartSeed(startPoints[i], &seed))
            return false;
        seeds->Add(seed);
    }
    PathBuildSegments(points.Count(), points.Ptr(), segments, portals, seeds);
    uint32_t ownerCount = 0;
    const uint16_t* owners = PropsGetPlaneProps(props, &ownerCount);
    planeOwners->Shrink(0);
    planeOwners->Add(owners, ownerCount);
    progress->Report(1.0f);
    return true;
}

// Serializes the builder's current plane. A bad bound or missing vertex does not stop the writing:
// a placeholder keeps the record size right and the result turns false at the end. The call marks
// and numbers the builder's nodes, so it can run only once per build; a second run would find the
// root already marked and write empty node lists.
bool PathWritePlane(uint32_t stage, PathBuilder* builder, TArray<uint8_t>* out) {
    const TArray<BuildSeed>& seeds = builder->GetSeeds();
    const TArray<IPath::CVertex*>& vertices = builder->GetVertices();
    const TArray<B::Portal>& portals = builder->GetPortals();
    const TArray<B::Trapezoid*>& portalList = builder->GetPortalTrapezoids();
    bool ok = true;

    uint32_t header;
    MsChunkWriteBegin(stage, PATH_DATA_TAG_HEADER, 0, &header, out);
    // Remembers where the eight counts begin; they are patched at the end, once the trapezoids and
    // nodes have been counted.
    uint32_t counts = out->Count();
    for (uint32_t i = 0; i < 8; ++i)
        MsChunkPut32(out, 0);
    MsChunkWriteEnd(stage, header, out);

    // The seed sub-chunk's length counts 16 bytes a point though 8 follow: readers take
    // the size from the count.
    MsChunkWriteBegin(stage, PATH_DATA_TAG_SEEDS, 16 * seeds.Count(), nullptr, out);
    for (const BuildSeed& s : seeds) {
        MsChunkPutF(out, float(s.x));
        MsChunkPutF(out, float(s.y));
    }

    uint32_t at;
    MsChunkWriteBegin(stage, PATH_DATA_TAG_VERTICES, 0, &at, out);
    for (const IPath::CVertex* v : vertices) {
        MsChunkPutF(out, float(v->x));
        MsChunkPutF(out, float(v->y));
    }
    MsChunkWriteEnd(stage, at, out);

    // Numbering needs its own pass, because a trapezoid may refer to a neighbour that comes later
    // in the list.
    uint32_t trapezoidCount = 0;
    for (B::Trapezoid* t = builder->GetFirstTrapezoid(); t; t = t->next)
        t->outputIndex = trapezoidCount++;
    MsChunkWriteBegin(stage, PATH_DATA_TAG_TRAPEZOIDS, 0, &at, out);
    for (const B::Trapezoid* t = builder->GetFirstTrapezoid(); t; t = t->next) {
        MsChunkPut32(out, IPathDataIndex(t->above[0]));
        MsChunkPut32(out, IPathDataIndex(t->above[1]));
        MsChunkPut32(out, IPathDataIndex(t->below[0]));
        MsChunkPut32(out, IPathDataIndex(t->below[1]));
        MsChunkPut16(out, t->portalLeft);
        MsChunkPut16(out, t->portalRight);
        float topY = float(t->top.y), bottomY = float(t->bottom.y);
        float topLeftX = float(t->topLeftX), topRightX = float(t->topRightX);
        float bottomLeftX = float(t->bottomLeftX), bottomRightX = float(t->bottomRightX);
        // Crossed bounds collapse to zero extent instead of being written inverted: left 10.5 and
        // right 10.25 both become 10.5.
        if (topRightX < topLeftX)
            topRightX = topLeftX;
        if (bottomRightX < bottomLeftX)
            bottomRightX = bottomLeftX;
        if (topY < bottomY)
            topY = bottomY;
        // Tested on the narrowed values, since a finite double can be too large for a float and
        // turn infinite.
        if (std::isinf(topY) || std::isinf(bottomY) || std::isinf(topLeftX) ||
            std::isinf(topRightX) || std::isinf(bottomLeftX) || std::isinf(bottomRightX)) {
            LogMsg(LOG_ERROR, "Failure: Infinite trapezoid bounds");
            ok = false;
        }
        // This order is part of the format. With four 32-bit neighbours and two 16-bit portals
        // before it, a record takes 16 + 4 + 24 = 44 bytes.
        for (float f : {topY, bottomY, topLeftX, topRightX, bottomLeftX, bottomRightX})
            MsChunkPutF(out, f);
    }
    MsChunkWriteEnd(stage, at, out);

    // Nodes are numbered per kind in the order an explicit stack meets them.
    TArray<B::QueryNodeContainer*> lists[3];
    TArray<B::QueryNodeContainer*> stack{64};
    B::QueryNodeContainer* root = builder->GetRoot();
    // Indexed by node type, as is lists, so X_NODE, Y_NODE and SINK_NODE must be 0, 1 and 2.
    const uint32_t firstNumber[3] = {FIRST_X_NODE_INDEX, FIRST_Y_NODE_INDEX, FIRST_SINK_NODE_INDEX};
    if (root)
        stack.Add(root);
    while (stack.Count()) {
        B::QueryNodeContainer* n = stack[stack.Count() - 1];
        stack.Shrink(stack.Count() - 1);
        // A node can be reached from several parents and so wait on the stack more than once; the
        // mark gives it a single number and a single record.
        if (n->flags & B::NODE_NUMBERED)
            continue;
        n->flags |= B::NODE_NUMBERED;
        // The count is read before the node is added, so the id less its base equals the node's
        // position in the written sub-chunk. For an X root with a Y node as first child and a sink
        // as second, the ids are 0 for the root, then 0x80000000 for the sink, popped first, then
        // 0x40000000.
        n->id = firstNumber[n->type] + lists[n->type].Count();
        lists[n->type].Add(n);
        if (n->type != B::SINK_NODE) {
            for (B::QueryNodeContainer* child : n->child)
                if (child)
                    stack.Add(child);
        }
    }
    // The kind alone identifies the root: it is numbered first, so it is entry 0 of its kind.
    MsChunkWriteBegin(stage, PATH_DATA_TAG_ROOT, 1, nullptr, out);
    out->Add(root ? root->type : uint8_t(B::SINK_NODE));

    MsChunkWriteBegin(stage, PATH_DATA_TAG_X_NODES, 0, &at, out);
    for (const B::QueryNodeContainer* n : lists[B::X_NODE]) {
        // Nodes hold coordinates but the format holds vertex indices, so each end must match a
        // vertex of this plane. A failed lookup writes index 0 and fails the plane.
        const IPath::CVertex* start = builder->FindVertex(n->segment.upper.x, n->segment.upper.y);
        const IPath::CVertex* end = builder->FindVertex(n->segment.lower.x, n->segment.lower.y);
        if (!start || !end) {
            LogMsg(LOG_ERROR, "Failure: pathing node at (%f, %f) has no vertex", n->segment.upper.x,
                   n->segment.upper.y);
            ok = false;
        }
        MsChunkPut32(out, start ? start->outputIndex : 0);
        MsChunkPut32(out, end ? end->outputIndex : 0);
        MsChunkPut32(out, IPathDataNumber(n->child[0]));
        MsChunkPut32(out, IPathDataNumber(n->child[1]));
    }
    MsChunkWriteEnd(stage, at, out);

    MsChunkWriteBegin(stage, PATH_DATA_TAG_Y_NODES, 0, &at, out);
    for (const B::QueryNodeContainer* n : lists[B::Y_NODE]) {
        const IPath::CVertex* v = builder->FindVertex(n->point.x, n->point.y);
        if (!v) {
            LogMsg(LOG_ERROR, "Failure: pathing node at (%f, %f) has no vertex", n->point.x,
                   n->point.y);
            ok = false;
        }
        MsChunkPut32(out, v ? v->outputIndex : 0);
        MsChunkPut32(out, IPathDataNumber(n->child[0]));
        MsChunkPut32(out, IPathDataNumber(n->child[1]));
    }
    MsChunkWriteEnd(stage, at, out);

    MsChunkWriteBegin(stage, PATH_DATA_TAG_SINKS, 0, &at, out);
    for (const B::QueryNodeContainer* n : lists[B::SINK_NODE])
        MsChunkPut32(out, IPathDataIndex(n->trapezoid));
    MsChunkWriteEnd(stage, at, out);

    // Portal records refer to runs in this list by first index and count, so its order must stay
    // as the builder made it.
    MsChunkWriteBegin(stage, PATH_DATA_TAG_PORTAL_LIST, 0, &at, out);
    for (const B::Trapezoid* t : portalList)
        MsChunkPut32(out, IPathDataIndex(t));
    MsChunkWriteEnd(stage, at, out);

    MsChunkWriteBegin(stage, PATH_DATA_TAG_PORTALS, 0, &at, out);
    for (const B::Portal& p : portals) {
        // One side is written per portal: the left if it has trapezoids, otherwise the right. If
        // both are empty, count and first index are both 0.
        const B::PortalSide& side = p.trapezoidList[p.trapezoidList[B::SIDE_LEFT].count
                                                        ? B::SIDE_LEFT
                                                        : B::SIDE_RIGHT];
        MsChunkPut16(out, side.count);
        MsChunkPut16(out, side.count ? side.firstIndex : 0);
        MsChunkPut16(out, p.otherPlane);
        MsChunkPut16(out, p.portalId);
        out->Add(p.flags);
    }
    MsChunkWriteEnd(stage, at, out);

    // The order fixes which header slot each count lands in; trapezoidCount, at index 2, goes to
    // counts + 8.
    const uint32_t values[8] = {seeds.Count(),
                                vertices.Count(),
                                trapezoidCount,
                                lists[B::X_NODE].Count(),
                                lists[B::Y_NODE].Count(),
                                lists[B::SINK_NODE].Count(),
                                portals.Count(),
                                portalList.Count()};
    for (uint32_t i = 0; i < 8; ++i)
        IPathDataPatch32(out, counts + 4 * i, values[i]);
    return ok && !builder->Failed();
}

// A failed build appends nothing to out, but a failed write leaves the plane's bytes there.
bool PathBuildPlane(uint32_t stage, PathBuilder* builder, uint32_t plane, uint32_t segmentCount,
                    const BuildSegment* segments, uint32_t portalCount,
                    const BuildPortalInput* portals, uint32_t seedCount, const BuildSeed* seeds,
                    MsProgress* progress, PathPortalExtents* extents, TArray<uint8_t>* out) {
    if (!builder->Build(plane, segmentCount, segments, portalCount, portals, seedCount, seeds,
                        progress, extents))
        return false;
    out->SetChunk(PATH_DATA_GROWTH);
    return PathWritePlane(stage, builder, out);
}

// Returns false at the first plane that fails, leaving the plane count at 0 and the bytes written
// so far in out. The builder and the portal extents live across all planes of the call.
bool PathBuildPlanes(uint32_t stage, uint32_t expectedPlanes, uint32_t segmentCount,
                     const BuildSegment* segments, uint32_t portalCount,
                     const BuildPortalInput* portals, uint32_t seedCount, const BuildSeed* seeds,
                     MsProgress* progress, TArray<uint8_t>* out) {
    uint32_t countAt = out->Count();
    MsChunkPut32(out, 0);
    PathPortalExtents extents;
    PathBuilder builder;
    uint32_t seg = 0, por = 0, see = 0, built = 0;
    for (uint32_t plane = 0;; ++plane) {
        uint32_t segEnd = seg, porEnd = por, seeEnd = see;
        // Each list has a cursor that moves only past entries of the current plane. With segment
        // planes 0, 0, 0, 1, 1, plane 0 takes [0, 3) and plane 1 takes [3, 5). An entry out of
        // order would never match and would hold up the rest of its list.
        while (segEnd < segmentCount && segments[segEnd].plane == plane)
            ++segEnd;
        while (porEnd < portalCount && portals[porEnd].plane == plane)
            ++porEnd;
        // The seed's plane is signed; going through uint16_t first lets a plane such as 40000,
        // stored as -25536, compare equal again.
        while (seeEnd < seedCount && uint32_t(uint16_t(seeds[seeEnd].plane)) == plane)
            ++seeEnd;
        // Plane 0 carries the whole progress range and later planes add none. The matching Pop
        // comes before the failure check, so the two stay balanced.
        progress->Push(plane == 0 ? 1.0f : 0.0f);
        bool ok = PathBuildPlane(stage, &builder, plane, segEnd - seg, segments + seg,
                                 porEnd - por, portals + por, seeEnd - see, seeds + see,
                                 progress, &extents, out);
        progress->Pop();
        if (!ok) {
            LogMsg(LOG_ERROR, "Failed to build path map for map index %d", int(plane));
            return false;
        }
        ++built;
        seg = segEnd;
        por = porEnd;
        see = seeEnd;
        // A plane left without segments (all degenerate) ends the planes early; the
        // count check below reports it.
        if (seg == segmentCount || segments[seg].plane != plane + 1)
            break;
    }
    IPathDataPatch32(out, countAt, built);
    // If segments exist for planes 0, 1 and 3 and four planes are expected, the loop stops after
    // plane 1 with built at 2, and the call fails here.
    if (built < expectedPlanes) {
        LogMsg(LOG_ERROR,
               "This map has %u pathable props but only %u pathing maps were built. This can "
               "happen when there are props that have nothing but degenerate pathing segments. "
               "Check for props that have been placed in ways that would invalidate their "
               "pathing.  For example a horizontal walkable plane that has been rotated making "
               "it vertical would cause this error.Check VevAduz.log for the locations of the "
               "degenerate pathing data.",
               expectedPlanes, built);
        return false;
    }
    return true;
}

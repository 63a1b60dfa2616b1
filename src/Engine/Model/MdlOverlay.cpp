// Collision hulls of the diagnostic overlays: each hull plane as a large square in the
// plane, cut down by the hull's other planes.
#include "Engine/Model/MdlOverlay.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrFvf.h"

#include <cmath>
#include <cstring>

namespace {

Coord3f MdlHullCross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The vector must not have zero length. IMdlTexHullPolygons sees to that by crossing the normal
// with an axis well away from it.
Coord3f MdlHullUnit(const Coord3f& v) {
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

// The plane with a unit normal; false for one without a direction.
bool MdlHullNormalise(const MdlHullPlane& in, MdlHullPlane* out) {
    // The distance is divided along with the normal, so the plane stays where it was: (0, 0, 2)
    // with d = -10 becomes (0, 0, 1) with d = -5.
    float length = std::sqrt(in.nx * in.nx + in.ny * in.ny + in.nz * in.nz);
    // Written as a negated comparison so that a NaN length is rejected too.
    if (!(length > 1e-6f) || !std::isfinite(length) || !std::isfinite(in.d))
        return false;
    *out = {in.nx / length, in.ny / length, in.nz / length, in.d / length};
    return true;
}

} // namespace

// Cuts a polygon by a plane and keeps the part where a*x + b*y + c*z + d is not negative. The
// points form a closed loop and keep their order, so the winding survives. Values within 1e-8 of
// zero count as on the plane.
void IMdlTexClipPolygon(TArray<Coord3f>* polygon, float a, float b, float c, float d) {
    const uint32_t n = polygon->Count();
    TArray<float> s;
    TArray<int> side;
    bool front = false, behind = false;
    for (const Coord3f& p : *polygon) {
        float dist = a * p.x + b * p.y + c * p.z + d;
        int k = dist > 1e-8f ? 1 : dist < -1e-8f ? -1 : 0;
        front = front || k > 0;
        behind = behind || k < 0;
        s.Add(dist);
        side.Add(k);
    }
    // Also the way out for an empty polygon.
    if (!behind)
        return;
    // A polygon that merely touches the plane with a point or an edge has no area on the kept side
    // and is emptied.
    if (!front) {
        polygon->Shrink(0);
        return;
    }
    TArray<Coord3f> out;
    for (uint32_t i = 0; i < n; ++i) {
        const Coord3f& p = (*polygon)[i];
        if (side[i] >= 0)
            out.Add(p);
        // The last point is followed by the first, which closes the loop.
        uint32_t j = (i + 1) % n;
        // A crossing is added only between strictly opposite sides. A point on the plane was
        // already kept above and would otherwise appear twice.
        if (side[i] != 0 && side[j] != 0 && side[j] != side[i]) {
            const Coord3f& q = (*polygon)[j];
            // The fraction of the way from p to q where the distance reaches zero: 3 and -1 give
            // 0.75. Opposite signs keep the divisor away from zero.
            float t = s[i] / (s[i] - s[j]);
            out.Add({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), p.z + t * (q.z - p.z)});
        }
    }
    polygon->Shrink(0);
    for (const Coord3f& p : out)
        polygon->Add(p);
}

void IMdlTexHullPolygons(const MdlHullPlane* planes, uint32_t count, TArray<MdlHullVertex>* vertices,
                         TArray<uint16_t>* indices) {
    // Normalised copies of the usable planes. Both the squares and the cuts come from these, so a
    // plane left out neither gets a face nor trims another.
    TArray<MdlHullPlane> unit;
    for (uint32_t j = 0; j < count; ++j) {
        MdlHullPlane p;
        if (MdlHullNormalise(planes[j], &p))
            unit.Add(p);
        else
            LogMsg(LOG_ERROR, "Model: hull plane %u has no direction, left out", j);
    }
    TArray<Coord3f> polygon;
    for (uint32_t j = 0; j < unit.Count(); ++j) {
        const MdlHullPlane& pl = unit[j];
        const Coord3f n = {pl.nx, pl.ny, pl.nz};
        // A helper axis not nearly parallel to the normal, as otherwise the cross product would
        // shrink towards zero. For n = (0, 0, 1) it is the x axis, giving u = (0, -1, 0) and v =
        // (1, 0, 0).
        const Coord3f r = std::fabs(n.z) > 0.95f ? Coord3f{1, 0, 0} : Coord3f{0, 0, -1};
        const Coord3f u = MdlHullUnit(MdlHullCross(r, n));
        const Coord3f v = MdlHullUnit(MdlHullCross(n, u));
        const Coord3f p0 = {-pl.d * n.x, -pl.d * n.y, -pl.d * n.z};
        // With the normal made unit length, p0 lies on the plane by construction.
        const float h = MDL_HULL_HALF_SIZE;
        auto corner = [&](float su, float sv) {
            return Coord3f{p0.x + su * h * u.x + sv * h * v.x, p0.y + su * h * u.y + sv * h * v.y,
                           p0.z + su * h * u.z + sv * h * v.z};
        };
        polygon.Shrink(0);
        polygon.Add(corner(1, -1));
        polygon.Add(corner(1, 1));
        polygon.Add(corner(-1, 1));
        polygon.Add(corner(-1, -1));
        // The hull's inside is where n.p + d is not positive, while the clipper keeps the other
        // sign, hence the negated plane. The loop ends early once nothing is left of the face.
        for (uint32_t k = 0; k < unit.Count() && polygon.Count(); ++k)
            if (k != j)
                IMdlTexClipPolygon(&polygon, -unit[k].nx, -unit[k].ny, -unit[k].nz, -unit[k].d);
        // Index of this face's first vertex. Faces share no vertices, because each carries its own
        // plane's normal. One that does not fit is passed over, and a smaller one after it may
        // still be added.
        const uint32_t g = vertices->Count();
        // 16-bit indices: a hull past them keeps the faces that fit.
        if (polygon.Count() < 3 || g + polygon.Count() > 0xFFFF)
            continue;
        for (const Coord3f& p : polygon)
            vertices->Add({p, n, 0, 0});
        // A fan round the first vertex: five points give the triangles 0 1 2, 0 2 3 and 0 3 4,
        // offset by g.
        for (uint32_t i = 2; i < polygon.Count(); ++i) {
            indices->Add(uint16_t(g));
            indices->Add(uint16_t(g + i - 1));
            indices->Add(uint16_t(g + i));
        }
    }
}

// The first matching test wins, so flags 0x3 give 0x6000FF00. The exact value 12 has to be tested
// before 0x4, which it contains. No flags give opaque black, and unlisted ones give translucent
// black.
uint32_t IMdlTexHullColor(uint32_t flags) {
    uint32_t alpha = flags ? 0x60000000 : 0xFF000000;
    uint32_t rgb = 0;
    if (flags & 0x1)
        rgb = 0x00FF00;
    else if (flags & 0x2)
        rgb = 0x0000FF;
    else if (flags == 12)
        rgb = 0xCF6060;
    else if (flags & 0x4)
        rgb = 0xFFFF00;
    else if (flags & 0x8)
        rgb = 0x00FFFF;
    return alpha | rgb;
}

HGrGeoset IMdlTexBuildHullGeoset(const MdlHullPlane* planes, uint32_t count) {
    ASSERT(PropIsInteractive());
    TArray<MdlHullVertex> vertices;
    TArray<uint16_t> indices;
    IMdlTexHullPolygons(planes, count, &vertices, &indices);
    // No face survived, for example because the planes enclose nothing; the caller gets null.
    if (!indices.Count())
        return nullptr;
    // The geoset adopts both blocks (flags 3).
    auto* v = static_cast<MdlHullVertex*>(MemAlloc(sizeof(MdlHullVertex) * vertices.Count()));
    auto* i = static_cast<uint16_t*>(MemAlloc(sizeof(uint16_t) * indices.Count()));
    // The local arrays end with this function, so their contents are copied into blocks the geoset
    // can own.
    std::memcpy(v, vertices.Ptr(), sizeof(MdlHullVertex) * vertices.Count());
    std::memcpy(i, indices.Ptr(), sizeof(uint16_t) * indices.Count());
    return GrGeosetCreate(vertices.Count(), MDL_HULL_VERTEX_FORMAT, v, indices.Count(), i,
                          GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}

// ----- path lines

namespace {

struct MdlPathRec {
    uint32_t flags, kind;
    Coord3f p;
};

MdlPathRec MdlPathRead(const ModelPathPoint& point) {
    MdlPathRec r;
    // The flags are the second byte of the first word and the kind is the third: 0x00010200 reads
    // as flags 2 and kind 1. The position follows in the next three words.
    r.flags = (point.words[0] >> 8) & 0xFF;
    r.kind = (point.words[0] >> 16) & 0xFF;
    std::memcpy(&r.p, &point.words[1], sizeof(Coord3f));
    return r;
}

// False when the mesh's 16-bit indices cannot take four more vertices.
bool MdlMeshQuad(MdlOverlayMesh* mesh, const Coord3f v[4], const uint16_t tri[6]) {
    const uint32_t g = mesh->vertices.Count();
    // The highest new index is g + 3, so a mesh may fill up to exactly 65536 vertices. A full mesh
    // is left unchanged.
    if (g + 4 > 0x10000)
        return false;
    for (int i = 0; i < 4; ++i)
        mesh->vertices.Add(v[i]);
    for (int i = 0; i < 6; ++i)
        mesh->indices.Add(uint16_t(g + tri[i]));
    return true;
}

// The walk shared by walls and strips: single points to `point`, segments to `segment`.
template <class Point, class Segment>
void MdlPathWalk(const ModelPathPoint* points, uint32_t count, Point point, Segment segment) {
    // Consecutive points are chained: A, B, C with the end flag on C gives the segments AB and BC.
    // A point that ends a path, or has no successor, starts no segment and is counted for the log
    // message.
    uint32_t skipped = 0;
    for (uint32_t i = 0; i < count;) {
        MdlPathRec a = MdlPathRead(points[i]);
        if (a.flags & MODEL_FLAG_COLLISION_SINGLE) {
            point(a);
            ++i;
            continue;
        }
        if (i + 1 >= count || (a.flags & MODEL_FLAG_COLLISION_END)) {
            ++skipped;
            ++i;
            continue;
        }
        MdlPathRec b = MdlPathRead(points[i + 1]);
        segment(a, b);
        // After an end point the walk moves past both points. Otherwise b is read again as the
        // start of the next segment.
        i += (b.flags & MODEL_FLAG_COLLISION_END) ? 2 : 1;
    }
    if (skipped)
        LogMsg(LOG_ERROR, "Model: %u path points start no segment, skipped", skipped);
}

HGrGeoset MdlMeshGeoset(const MdlOverlayMesh& mesh) {
    if (!mesh.indices.Count())
        return nullptr;
    auto* v = static_cast<Coord3f*>(MemAlloc(sizeof(Coord3f) * mesh.vertices.Count()));
    auto* i = static_cast<uint16_t*>(MemAlloc(sizeof(uint16_t) * mesh.indices.Count()));
    std::memcpy(v, mesh.vertices.Ptr(), sizeof(Coord3f) * mesh.vertices.Count());
    std::memcpy(i, mesh.indices.Ptr(), sizeof(uint16_t) * mesh.indices.Count());
    return GrGeosetCreate(mesh.vertices.Count(), GR_FVF_POSITION, v, mesh.indices.Count(), i,
                          GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}

// The wall corners run round the quad and are split along 0-2. The strip corners go left and right
// at the start, then left and right at the end, so their shared edge is 1-2.
const uint16_t kMdlWallTris[6] = {0, 1, 2, 0, 2, 3};
const uint16_t kMdlStripTris[6] = {0, 1, 2, 1, 2, 3};

} // namespace

void IMdlTexPathWalls(const ModelPathPoint* points, uint32_t count, MdlOverlayMesh walls[2]) {
    MdlPathWalk(
        points, count, [](const MdlPathRec&) {},
        [&](const MdlPathRec& a, const MdlPathRec& b) {
            // The start point's kind sets the height for both ends. Kind 0 stands 100 above and
            // below the path, other kinds hang 25 below it. Single points give no wall.
            const float below = a.kind == 0 ? 100.0f : 25.0f;
            const float above = a.kind == 0 ? 100.0f : 0.0f;
            const Coord3f v[4] = {{a.p.x, a.p.y, a.p.z - below},
                                  {a.p.x, a.p.y, a.p.z + above},
                                  {b.p.x, b.p.y, b.p.z + above},
                                  {b.p.x, b.p.y, b.p.z - below}};
            MdlMeshQuad(&walls[a.kind == 0 ? 0 : 1], v, kMdlWallTris);
        });
}

void IMdlTexPathStrips(const ModelPathPoint* points, uint32_t count, MdlOverlayMesh flat[3]) {
    MdlPathWalk(
        points, count,
        [&](const MdlPathRec& a) {
            // A single point becomes a flat square of 40 by 40 centred on it, in the third mesh.
            // Its corners run round the edge, so it takes the wall triangles.
            const Coord3f v[4] = {{a.p.x - 20, a.p.y - 20, a.p.z},
                                  {a.p.x + 20, a.p.y - 20, a.p.z},
                                  {a.p.x + 20, a.p.y + 20, a.p.z},
                                  {a.p.x - 20, a.p.y + 20, a.p.z}};
            MdlMeshQuad(&flat[2], v, kMdlWallTris);
        },
        [&](const MdlPathRec& a, const MdlPathRec& b) {
            // Half the width: strips are 20 wide for kind 0 and 10 for others. The direction is
            // measured in x and y only, so a slope does not narrow the strip.
            const float w = a.kind == 0 ? 10.0f : 5.0f;
            float dx = b.p.x - a.p.x, dy = b.p.y - a.p.y;
            const float length = std::sqrt(dx * dx + dy * dy);
            // A vertical segment has no horizontal direction: a strip without width.
            dx = length > 0 ? dx / length : 0;
            dy = length > 0 ? dy / length : 0;
            // The horizontal direction turned by 90 degrees and scaled to the half width. A kind 0
            // segment along +x gives (0, 10, 0).
            const Coord3f e = {-dy * w, dx * w, 0};
            const Coord3f v[4] = {{a.p.x - e.x, a.p.y - e.y, a.p.z},
                                  {a.p.x + e.x, a.p.y + e.y, a.p.z},
                                  {b.p.x - e.x, b.p.y - e.y, b.p.z},
                                  {b.p.x + e.x, b.p.y + e.y, b.p.z}};
            MdlMeshQuad(&flat[a.kind == 0 ? 0 : 1], v, kMdlStripTris);
        });
}

// Moves a full byte down through the colour as t grows and repeats after four: 1 gives white, 2
// red, 3 green, 4 blue and 5 white again. The mask keeps the shift below 32, which also covers t =
// 0: it wraps to a shift of 24 and gives blue. White replaces what would be plain black.
uint32_t IMdlTexGroupColor(uint32_t t) {
    uint32_t color = (0xFF000000u >> ((t * 8 - 8) & 31)) | 0xFF000000u;
    return color == 0xFF000000u ? 0xFFFFFFFFu : color;
}

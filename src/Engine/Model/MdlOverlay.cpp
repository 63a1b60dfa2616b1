// Collision hulls of the diagnostic overlays: each hull plane as a large square in the
// plane, cut down by the hull's other planes.
#include "Engine/Model/MdlOverlay.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

#include <cmath>
#include <cstring>

namespace {

Coord3f MdlHullCross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Coord3f MdlHullUnit(const Coord3f& v) {
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / length, v.y / length, v.z / length};
}

// The plane with a unit normal; false for one without a direction.
bool MdlHullNormalise(const MdlHullPlane& in, MdlHullPlane* out) {
    float length = std::sqrt(in.nx * in.nx + in.ny * in.ny + in.nz * in.nz);
    if (!(length > 1e-6f) || !std::isfinite(length) || !std::isfinite(in.d))
        return false;
    *out = {in.nx / length, in.ny / length, in.nz / length, in.d / length};
    return true;
}

} // namespace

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
    if (!behind)
        return;
    if (!front) {
        polygon->Shrink(0);
        return;
    }
    TArray<Coord3f> out;
    for (uint32_t i = 0; i < n; ++i) {
        const Coord3f& p = (*polygon)[i];
        if (side[i] >= 0)
            out.Add(p);
        uint32_t j = (i + 1) % n;
        if (side[i] != 0 && side[j] != 0 && side[j] != side[i]) {
            const Coord3f& q = (*polygon)[j];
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
        for (uint32_t k = 0; k < unit.Count() && polygon.Count(); ++k)
            if (k != j)
                IMdlTexClipPolygon(&polygon, -unit[k].nx, -unit[k].ny, -unit[k].nz, -unit[k].d);
        const uint32_t g = vertices->Count();
        // 16-bit indices: a hull past them keeps the faces that fit.
        if (polygon.Count() < 3 || g + polygon.Count() > 0xFFFF)
            continue;
        for (const Coord3f& p : polygon)
            vertices->Add({p, n, 0, 0});
        for (uint32_t i = 2; i < polygon.Count(); ++i) {
            indices->Add(uint16_t(g));
            indices->Add(uint16_t(g + i - 1));
            indices->Add(uint16_t(g + i));
        }
    }
}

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
    if (!indices.Count())
        return nullptr;
    // The geoset adopts both blocks (flags 3).
    auto* v = static_cast<MdlHullVertex*>(MemAlloc(sizeof(MdlHullVertex) * vertices.Count()));
    auto* i = static_cast<uint16_t*>(MemAlloc(sizeof(uint16_t) * indices.Count()));
    std::memcpy(v, vertices.Ptr(), sizeof(MdlHullVertex) * vertices.Count());
    std::memcpy(i, indices.Ptr(), sizeof(uint16_t) * indices.Count());
    return GrGeosetCreate(vertices.Count(), MDL_HULL_VERTEX_FORMAT, v, indices.Count(), i,
                          GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}

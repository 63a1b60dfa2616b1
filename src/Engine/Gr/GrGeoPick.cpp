// Picking in pick space: the start at the origin, the pick axis along +z. Points are
// transformed in single precision as drawing does; the per-triangle tests run in double
// so that any finite geometry gives a finite answer.
#include "Engine/Gr/GrGeo.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>
#include <cstring>

namespace {

enum EGrGeoPickVolume : uint32_t { GR_GEO_PICK_RAY, GR_GEO_PICK_CYLINDER, GR_GEO_PICK_CONE };

// Outside the six-bit outcodes: a point that is not finite, which no test can use.
constexpr uint8_t GR_GEO_PICK_BAD = 0x40;

bool s_geoPickOutcodes = true;

// Reused between calls (game thread only).
TArray<Coord3f> s_geoPickPoints(1024);
TArray<uint8_t> s_geoPickCodes(1024);

struct GrGeoPickVec {
    double x, y, z;
};

void GrGeoPickFrame(GrMatrix* frame, const Coord3f& start, const Coord3f& dir) {
    Coord3f side = std::fabs(dir.y) > std::fabs(dir.x) ? Coord3f{1, 0, 0} : Coord3f{0, 1, 0};
    Coord3f rows[3];
    MathCross(&rows[0], dir, side);
    MathNormalize(&rows[0]);
    MathCross(&rows[1], dir, rows[0]);
    MathNormalize(&rows[1]);
    rows[2] = dir;
    for (int r = 0; r < 3; ++r) {
        frame->m[r][0] = rows[r].x;
        frame->m[r][1] = rows[r].y;
        frame->m[r][2] = rows[r].z;
        frame->m[r][3] = -MathVec3Dot(rows[r], start);
    }
    frame->flags = GR_MATRIX_ROTATION;
}

uint8_t GrGeoPickOutcode(uint32_t volume, const Coord3f& p, float r, float maxDist) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        return GR_GEO_PICK_BAD;
    uint8_t code = 0;
    if (volume == GR_GEO_PICK_RAY) {
        code |= p.x < 0 ? 0x1 : 0x2;
        code |= p.y < 0 ? 0x4 : 0x8;
        code |= p.z < 0 ? 0x10 : 0;
    } else if (volume == GR_GEO_PICK_CYLINDER) {
        code |= p.x < -r ? 0x1 : 0;
        code |= p.x > r ? 0x2 : 0;
        code |= p.y < -r ? 0x4 : 0;
        code |= p.y > r ? 0x8 : 0;
        code |= p.z < 0 ? 0x10 : 0;
    } else if (p.z > 0) {
        float w = r * p.z;
        code |= p.x < -w ? 0x1 : 0;
        code |= p.x > w ? 0x2 : 0;
        code |= p.y < -w ? 0x4 : 0;
        code |= p.y > w ? 0x8 : 0;
    } else {
        code |= 0x10;
        code |= p.x < 0 ? 0x1 : 0x2;
        code |= p.y < 0 ? 0x4 : 0x8;
    }
    if (p.z > maxDist)
        code |= 0x20;
    return code;
}

// Negative or zero when q lies on the inner side of the edge a -> b of a triangle that
// faces the start.
double GrGeoPickEdge(const GrGeoPickVec& a, const GrGeoPickVec& b, double qx, double qy) {
    return (a.y - b.y) * (qx - b.x) - (a.x - b.x) * (qy - b.y);
}

bool GrGeoPickInside(const GrGeoPickVec p[3], double qx, double qy) {
    return GrGeoPickEdge(p[0], p[1], qx, qy) <= 0 && GrGeoPickEdge(p[1], p[2], qx, qy) <= 0 &&
           GrGeoPickEdge(p[2], p[0], qx, qy) <= 0;
}

double GrGeoPickClamp(double z, double lo, double hi) {
    return z < lo ? lo : (z > hi ? hi : z);
}

// The lowest z of the part of a -> b where f(t) = A t^2 + B t + C <= 0, z >= 0 and
// 0 <= t <= 1; +infinity when there is none.
double GrGeoPickEdgeLowest(const GrGeoPickVec& a, const GrGeoPickVec& b, double A, double B,
                           double C) {
    const double inf = INFINITY;
    double spans[2][2];
    uint32_t spanCount = 0;
    auto add = [&](double lo, double hi) {
        spans[spanCount][0] = lo;
        spans[spanCount][1] = hi;
        ++spanCount;
    };
    if (A == 0) {
        if (B == 0) {
            if (C <= 0)
                add(-inf, inf);
        } else if (B > 0) {
            add(-inf, -C / B);
        } else {
            add(-C / B, inf);
        }
    } else {
        double disc = B * B - 4 * A * C;
        if (disc < 0) {
            if (A < 0)
                add(-inf, inf);
        } else {
            double root = std::sqrt(disc);
            double t1 = (-B - root) / (2 * A), t2 = (-B + root) / (2 * A);
            if (t1 > t2) {
                double t = t1;
                t1 = t2;
                t2 = t;
            }
            if (A > 0) {
                add(t1, t2);
            } else {
                add(-inf, t1);
                add(t2, inf);
            }
        }
    }
    double dz = b.z - a.z;
    double lowest = inf;
    for (uint32_t i = 0; i < spanCount; ++i) {
        double lo = spans[i][0] > 0 ? spans[i][0] : 0;
        double hi = spans[i][1] < 1 ? spans[i][1] : 1;
        if (dz > 0)
            lo = lo > -a.z / dz ? lo : -a.z / dz;
        else if (dz < 0)
            hi = hi < -a.z / dz ? hi : -a.z / dz;
        else if (a.z < 0)
            continue;
        if (!(lo <= hi))
            continue;
        double zlo = a.z + lo * dz, zhi = a.z + hi * dz;
        double z = zlo < zhi ? zlo : zhi;
        lowest = z < lowest ? z : lowest;
    }
    return lowest < 0 ? 0 : lowest;
}

struct GrGeoPickTri {
    GrGeoPickVec p[3];
    double zmin, zmax;
    GrGeoPickVec n; // (p1 - p0) x (p2 - p0), not normalised: the tests use ratios only
    double d;       // plane: n . p + d = 0
};

void GrGeoPickSetup(GrGeoPickTri* tri, const Coord3f* const points[3]) {
    for (int i = 0; i < 3; ++i)
        tri->p[i] = {points[i]->x, points[i]->y, points[i]->z};
    const GrGeoPickVec* p = tri->p;
    tri->zmin = std::fmin(p[0].z, std::fmin(p[1].z, p[2].z));
    tri->zmax = std::fmax(p[0].z, std::fmax(p[1].z, p[2].z));
    GrGeoPickVec u = {p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
    GrGeoPickVec v = {p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
    tri->n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    ASSERT_MSG(!std::isnan(tri->n.z), "!isnan(normal.z)");
    tri->d = -(tri->n.x * p[0].x + tri->n.y * p[0].y + tri->n.z * p[0].z);
}

// Found depths are held to the triangle's own depth span, so the tolerance holds
// whatever the rounding.
void GrGeoPickLower(const GrGeoPickTri& tri, double z, float* dist) {
    z = GrGeoPickClamp(z, tri.zmin, tri.zmax);
    if (!(z < *dist))
        return;
    *dist = float(z);
    float minDist = float(tri.zmin);
    ASSERT_MSG(minDist <= *dist + GR_GEOSET_PICK_TOLERANCE, "minDist <= *dist + TOLERANCE");
}

void GrGeoPickRay(const GrGeoPickTri& tri, float* dist) {
    if (!GrGeoPickInside(tri.p, 0, 0))
        return;
    double z = tri.zmin;
    if (tri.n.z != 0) {
        z = -tri.d / tri.n.z;
        ASSERT_MSG(!std::isnan(z), "!isnan(z)");
    }
    // The ray starts at the start: a crossing behind it is no hit.
    if (GrGeoPickClamp(z, tri.zmin, tri.zmax) < 0)
        return;
    GrGeoPickLower(tri, z, dist);
}

// Whether the triangle's cut with the start plane z = 0 comes within r of the axis.
bool GrGeoPickStartPlaneWithin(const GrGeoPickTri& tri, double r) {
    GrGeoPickVec cut[6];
    uint32_t count = 0;
    for (int e = 0; e < 3; ++e) {
        const GrGeoPickVec& a = tri.p[e];
        const GrGeoPickVec& b = tri.p[e == 2 ? 0 : e + 1];
        if ((a.z > 0 && b.z > 0) || (a.z < 0 && b.z < 0))
            continue;
        if (a.z == b.z) {
            cut[count++] = a;
            cut[count++] = b;
            continue;
        }
        double t = a.z / (a.z - b.z);
        cut[count++] = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 0};
    }
    double r2 = r * r;
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t j = i; j < count; ++j) {
            double dx = cut[j].x - cut[i].x, dy = cut[j].y - cut[i].y;
            double len2 = dx * dx + dy * dy;
            double t = len2 > 0 ? -(cut[i].x * dx + cut[i].y * dy) / len2 : 0;
            t = GrGeoPickClamp(t, 0, 1);
            double x = cut[i].x + t * dx, y = cut[i].y + t * dy;
            if (x * x + y * y <= r2)
                return true;
        }
    }
    return false;
}

// A radius test: the cylinder x^2 + y^2 <= r^2 or the cone x^2 + y^2 <= (r z)^2, z >= 0.
void GrGeoPickRadius(const GrGeoPickTri& tri, bool cone, double r, float* dist) {
    ASSERT(r);
    if (tri.zmin >= *dist)
        return;
    const GrGeoPickVec* p = tri.p;
    auto inside = [&](const GrGeoPickVec& q) {
        double w = cone ? r * q.z : r;
        return q.z >= 0 && q.x * q.x + q.y * q.y <= w * w;
    };
    if (inside(p[0]) && inside(p[1]) && inside(p[2])) {
        GrGeoPickLower(tri, tri.zmin, dist);
        return;
    }
    const GrGeoPickVec& n = tri.n;
    // Nothing of the triangle inside the volume lies nearer than where the volume first
    // touches its plane: held so, rounding in the edge tests cannot answer nearer than
    // the early end below, and the answer does not hang on which triangles came before.
    double floor = -INFINITY;
    if (n.z != 0) {
        double lxy = std::sqrt(n.x * n.x + n.y * n.y);
        double x = 0, y = 0, z;
        bool touch = true;
        if (!cone) {
            if (lxy > 0) {
                // The rim point where the plane is nearest the start: against the normal's
                // slope for a plane facing the start, along it for one that only rounds so.
                double side = n.z < 0 ? -r : r;
                x = side * n.x / lxy;
                y = side * n.y / lxy;
            }
            z = -(n.x * x + n.y * y + tri.d) / n.z;
            floor = z;
        } else {
            double g = -tri.d / n.z;
            z = g;
            if (lxy > 0) {
                double h = lxy / n.z, den = 1 - h * r;
                double j = den > 0 ? g * r / den : -1;
                touch = j >= 0;
                if (!touch && g < 0 && n.z < 0 && -h * r > 1) {
                    // The plane crosses the axis behind the start and reaches the
                    // forward cone only on the far side of the axis.
                    j = -g * r / (-h * r - 1);
                    touch = true;
                    j = -j;
                }
                x = -j * n.x / lxy;
                y = -j * n.y / lxy;
                z = g + h * j;
            }
            if (touch)
                floor = z;
        }
        if (touch && GrGeoPickClamp(z, tri.zmin, tri.zmax) >= *dist)
            return;
        if (touch && z >= 0 && GrGeoPickInside(p, x, y)) {
            GrGeoPickLower(tri, z, dist);
            return;
        }
        // The first touch lies behind the start: the triangle is reached at the start
        // itself when its cut there lies inside the cylinder.
        if (!cone && touch && z < 0 && GrGeoPickStartPlaneWithin(tri, r)) {
            GrGeoPickLower(tri, 0, dist);
            return;
        }
    }
    double r2 = r * r;
    for (int e = 0; e < 3; ++e) {
        const GrGeoPickVec& a = p[e];
        const GrGeoPickVec& b = p[e == 2 ? 0 : e + 1];
        double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        double A = dx * dx + dy * dy, B = 2 * (a.x * dx + a.y * dy),
               C = a.x * a.x + a.y * a.y;
        if (cone) {
            A -= r2 * dz * dz;
            B -= 2 * r2 * a.z * dz;
            C -= r2 * a.z * a.z;
        } else {
            C -= r2;
        }
        double lowest = GrGeoPickEdgeLowest(a, b, A, B, C);
        if (lowest < INFINITY && lowest < floor)
            lowest = floor;
        if (lowest < *dist)
            GrGeoPickLower(tri, lowest, dist);
    }
}

// Fills the scratch points and codes; returns how many vertices were transformed.
uint32_t GrGeoPickTransform(const CIGrGeosetData& data, const GrMatrix& frame,
                            const GrMatrix* world, const GrMatrix* groupMatrices,
                            uint32_t volume, float r, float maxDist) {
    uint32_t range = data.m_vertexRange < data.m_vertexCount ? data.m_vertexRange
                                                               : data.m_vertexCount;
    s_geoPickPoints.SetCount(range);
    s_geoPickCodes.SetCount(range);
    uint32_t done = 0;
    for (uint32_t group = 0; group < data.m_groupCount && done < range; ++group) {
        uint32_t count = data.m_groupVertexCount[group];
        count = count < range - done ? count : range - done;
        GrMatrix m;
        GrMatrixMultiply(&m, frame, groupMatrices ? groupMatrices[group] : *world);
        const uint8_t* at = data.m_vertices + size_t(done) * data.m_vertexSize;
        for (uint32_t i = 0; i < count; ++i, at += data.m_vertexSize) {
            Coord3f position;
            std::memcpy(&position, at, sizeof(position));
            Coord3f p = GrMatrixTransformPoint(m, position);
            s_geoPickPoints[done + i] = p;
            s_geoPickCodes[done + i] = GrGeoPickOutcode(volume, p, r, maxDist);
        }
        done += count;
    }
    return done;
}

// The common walk; with points, every hit triangle's stored positions are appended and
// dist is not used.
bool GrGeoPickRun(const CIGrGeosetData& data, const GrMatrix* world,
                  const GrMatrix* groupMatrices, const Coord3f& start, const Coord3f& direction,
                  uint32_t volume, float radius, float* dist, TArray<Coord3f>* points) {
    radius = std::fabs(radius);
    if (radius == 0)
        volume = GR_GEO_PICK_RAY;
    GrMatrix frame;
    GrGeoPickFrame(&frame, start, direction);
    float maxDist = points ? INFINITY : *dist;
    uint32_t count =
        GrGeoPickTransform(data, frame, world, groupMatrices, volume, radius, maxDist);
    uint8_t all = 0xFF;
    for (uint32_t i = 0; i < count; ++i)
        all &= s_geoPickCodes[i];
    if (!count || (all && s_geoPickOutcodes))
        return false;

    const float before = points ? 0 : *dist;
    const Coord3f* p = s_geoPickPoints.Ptr();
    const uint8_t* codes = s_geoPickCodes.Ptr();
    const uint16_t* index = data.m_indices;
    for (uint32_t t = 0; t + 3 <= data.m_indexCount; t += 3) {
        uint32_t i0 = index[t], i1 = index[t + 1], i2 = index[t + 2];
        if (i0 >= count || i1 >= count || i2 >= count)
            continue;
        if ((codes[i0] | codes[i1] | codes[i2]) & GR_GEO_PICK_BAD)
            continue;
        if (s_geoPickOutcodes && (codes[i0] & codes[i1] & codes[i2]))
            continue;
        const Coord3f &p0 = p[i0], &p1 = p[i1], &p2 = p[i2];
        double s = (double(p0.y) - p1.y) * (double(p2.x) - p1.x) -
                   (double(p0.x) - p1.x) * (double(p2.y) - p1.y);
        if (s > 0)
            continue;
        GrGeoPickTri tri;
        const Coord3f* corners[3] = {&p0, &p1, &p2};
        GrGeoPickSetup(&tri, corners);
        float found = points ? INFINITY : *dist;
        if (volume == GR_GEO_PICK_RAY)
            GrGeoPickRay(tri, &found);
        else
            GrGeoPickRadius(tri, volume == GR_GEO_PICK_CONE, radius, &found);
        if (!points) {
            *dist = found;
            continue;
        }
        if (found < INFINITY) {
            for (uint32_t i : {i0, i1, i2}) {
                Coord3f position;
                std::memcpy(&position, data.m_vertices + size_t(i) * data.m_vertexSize,
                            sizeof(position));
                points->Add(position);
            }
        }
    }
    return points ? false : *dist < before;
}

} // namespace

void IGrGeosetPickUseOutcodes(bool use) {
    s_geoPickOutcodes = use;
}

bool GrGeosetPickPerspective(HGrGeoset geoset, const Coord3f& start, const Coord3f& direction,
                             float radius, float* dist) {
    CIGrGeoset* ptr = IGrGeosetFromHandle(geoset);
    return GrGeoPickRun(*ptr->m_data, GrTransformGetMatrix(GR_TRANSFORM_WORLD), nullptr, start,
                        direction, GR_GEO_PICK_CONE, radius, dist, nullptr);
}

bool GrGeosetPickOrtho(HGrGeoset geoset, const Coord3f& start, const Coord3f& direction,
                       float radius, float* dist) {
    CIGrGeoset* ptr = IGrGeosetFromHandle(geoset);
    return GrGeoPickRun(*ptr->m_data, GrTransformGetMatrix(GR_TRANSFORM_WORLD), nullptr, start,
                        direction, GR_GEO_PICK_CYLINDER, radius, dist, nullptr);
}

void GrGeosetPickAll(HGrGeoset geoset, const Coord3f& start, const Coord3f& direction,
                     float radius, TArray<Coord3f>* points) {
    CIGrGeoset* ptr = IGrGeosetFromHandle(geoset);
    ASSERT(points);
    GrGeoPickRun(*ptr->m_data, GrTransformGetMatrix(GR_TRANSFORM_WORLD), nullptr, start,
                 direction, GR_GEO_PICK_CYLINDER, radius, nullptr, points);
}

bool IGrGeosetPickGroups(const CIGrGeoset* geoset, const GrMatrix* groupMatrices,
                         const Coord3f& start, const Coord3f& direction, float radius,
                         float* dist) {
    ASSERT(groupMatrices);
    return GrGeoPickRun(*geoset->m_data, nullptr, groupMatrices, start, direction,
                        GR_GEO_PICK_CONE, radius, dist, nullptr);
}

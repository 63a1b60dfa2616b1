// Bounds of geosets, models and dynasets: an axis-aligned box and a sphere about one
// common centre, with the tests culling and picking run on them.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

struct GrBound {
    Coord3f m_centre;
    float m_sphereRadius;
    Coord3f m_boxExtent; // half-sizes, non-negative
};
static_assert(sizeof(GrBound) == 28);

// Frustum planes, outward normals: a point p is inside when n.p + d <= 0 for all.
enum EGrFrustumPlane : uint32_t {
    GR_FRUSTUM_LEFT,
    GR_FRUSTUM_BOTTOM,
    GR_FRUSTUM_RIGHT,
    GR_FRUSTUM_TOP,
    GR_FRUSTUM_FAR,
    GR_FRUSTUM_PLANES
};
// Occluder volumes come as groups of this many planes.
constexpr uint32_t GR_OCCLUDER_PLANES = 5;

void GrBoundClear(GrBound* bound);
void GrBoundFromBox(GrBound* bound, const Coord3f& min, const Coord3f& max);
// Points read as Coord3f at the given byte stride; count 0 clears.
void GrBoundFromPoints(GrBound* bound, uint32_t count, const void* first, uint32_t stride);
// spheres: (x, y, z, r) each; a result that fails the sanity rule is cleared.
void GrBoundFromSpheres(GrBound* bound, uint32_t count, const float (*spheres)[4]);
// Around the vertical line through axis: the horizontal radius that holds every
// submodel sphere of the models (HGrModel) and the height range they span. Spheres of
// radius 0 are skipped; with none, radius 0 and the range (+inf, -inf).
void GrBoundFromModels(uint32_t count, const HHandle models[], const Coord3f& axis, float* radius,
                       float zRange[2]);
float GrMathPlaneDistance(const Coord3f& point, const Plane4f& plane);
// Overlap with positive volume on all three axes: touching boxes do not overlap.
bool GrBoundTestBox(const GrBound& bound, const Coord3f& min, const Coord3f& max);
// Whether the sphere reaches into the cone from apex along the unit axis, widening
// by slope per unit of length.
bool GrBoundTestCone(const GrBound& bound, const Coord3f& apex, const Coord3f& axis, float slope);
// Distance along the ray to the sphere: 0 from inside, +infinity on a miss.
float GrBoundIntersectRay(const GrBound& bound, const Coord3f& origin, const Coord3f& dir);
// Whether the bound may be visible in the frustum and outside every occluder volume,
// with the normalised depth W (1/1024..1) of its nearest point.
bool GrBoundTestFrustum(const GrBound& bound, const Plane4f planes[GR_FRUSTUM_PLANES], float length,
                        uint32_t occluderPlaneCount, const Plane4f* occluders, float* depth);

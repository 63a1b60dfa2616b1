// Geometry of the diagnostic overlays of model instances: collision hulls as clipped
// planes. Game thread only for the graphics objects; the clipping is plain maths.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrGeo.h"

#include <cstdint>

// One hull plane: a point p is inside when nx*x + ny*y + nz*z + d <= 0.
struct MdlHullPlane {
    float nx, ny, nz, d;
};
// Vertex of a hull geoset: position, normal, one texture-coordinate pair (format 0x105).
struct MdlHullVertex {
    Coord3f position, normal;
    float u, v;
};
constexpr uint32_t MDL_HULL_VERTEX_FORMAT = 0x105;
// Half the side of the square each plane starts from.
constexpr float MDL_HULL_HALF_SIZE = 100000.0f;

// Keeps the part of a convex polygon on the side where a*x + b*y + c*z + d >= 0.
void IMdlTexClipPolygon(TArray<Coord3f>* polygon, float a, float b, float c, float d);
// Every plane's square clipped by the others, as triangle fans. Planes are normalised
// first; planes without a direction are left out (logged).
void IMdlTexHullPolygons(const MdlHullPlane* planes, uint32_t count, TArray<MdlHullVertex>* vertices,
                         TArray<uint16_t>* indices);
// The colour of a hull by its flag word (0xAARRGGBB).
uint32_t IMdlTexHullColor(uint32_t flags);
HGrGeoset IMdlTexBuildHullGeoset(const MdlHullPlane* planes, uint32_t count);

// The terrain queries: how high the ground is under a disc, which vertex a point
// belongs to, and vertex rectangles of world rectangles.
#pragma once

#include "Engine/Gr/GrGeo.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

struct TrnCircle {
    float x, y, radius;
};

struct TrnVertexCoord {
    uint32_t i, j;
};

// May lie off the terrain (negative or past its edge).
struct TrnVertexOrigin {
    int32_t i, j;
};

struct TrnVertexRect {
    uint32_t x0, y0, x1, y1; // upper edges exclusive
};

// (R - Q) x (P - Q), of unit length by the fast reciprocal square root.
Coord3f TrnTriangleNormal(const Coord3f& p, const Coord3f& q, const Coord3f& r);
// The overlap of two rectangles, without an emptiness test.
Rect2f MathRectIntersect(const Rect2f& a, const Rect2f& b);

// The highest ground (smallest z) over the disc and the mean normal of the triangles that
// meet it; either output may be null. Radii below 1 count as 1.
bool TrnQueryAltitudeCircle(const TrnTerrain* terrain, const TrnCircle& circle, float* altitude, Coord3f* normal);
// The same altitude on the triangles each chunk draws; a chunk is first triangulated
// when it never was.
bool TrnQueryAltitudeCircleLod(TrnTerrain* terrain, const TrnCircle& circle, float* altitude);
bool TrnQueryVertexFromPoint(const TrnTerrain* terrain, const Coord2f& point, TrnVertexCoord* coord);
// Element 0 the chunk, 1 the vertex spacing.
Coord2f TrnGetElementSize(uint32_t element);
TrnVertexRect TrnGetVertexRect(const TrnTerrain* terrain);
// The vertices of a world rectangle whose centre is snapped to the vertex grid; false when
// nothing of it lies on the terrain. origin: the snapped centre's vertex; size: the
// snapped rectangle's vertex count per axis.
bool TrnQueryVertexRect(const TrnTerrain* terrain, const Rect2f& worldRect, uint32_t alignment,
                        TrnVertexRect* vertexRect, TrnVertexOrigin* origin, Coord2u* size);

// The unit normal of the triangle under the point (held onto the terrain).
void TrnQueryNormalAtPoint(const TrnTerrain* terrain, const Coord2f& point, Coord3f* normal);
// Vertex normals under the circle weighted by 1 - d^2 / r^2; below a radius of 96 the
// point's normal.
void TrnQuerySmoothNormal(const TrnTerrain* terrain, const TrnCircle& circle, Coord3f* normal);

// The ground triangles the terrain draws under a circle or a quad (corners clockwise seen
// from above), as a position-only geoset: replaced, and *geosetChanged set, only when the
// checksum of the collected vertices differs from *checksum. No triangle: no geoset.
void TrnQueryGeoCircle(TrnTerrain* terrain, const TrnCircle& circle, HGrGeoset* geoset, uint32_t* checksum,
                       bool* geosetChanged);
void TrnQueryGeoQuad(TrnTerrain* terrain, const Coord2f corners[4], HGrGeoset* geoset, uint32_t* checksum,
                     bool* geosetChanged);

// Where the segment first enters the ground from above, as the fraction t of the way from
// start to end (not below minT); with creation flag bit 0 the plane z = 0 inside the
// terrain rectangle counts as ground too.
bool TrnQuerySegment(const TrnTerrain* terrain, const Coord3f& start, const Coord3f& end, float minT, float* t);
// A ray along a unit direction, at most 40,000 long: on a hit, *distance becomes the
// distance to it; otherwise *distance is left alone.
bool TrnQueryRay(const TrnTerrain* terrain, const Coord3f& origin, const Coord3f& direction, float* distance);

// The square a chunk bintree node lies in (cells, rows down from the north edge) and which
// part of it the triangle covers: 0..3 legs along the axes with the right angle at the
// top-left, bottom-right, bottom-left, top-right corner; 4..7 the hypotenuse on the
// square's left, top, right, bottom side.
struct TrnNodeSquare {
    uint8_t u, v, side, code;
};
const TrnNodeSquare* TrnGetNodeSquares();
// The ground along the line as the terrain draws it: a vertex wherever the line crosses a
// drawn triangle edge, appended to *lineVertices; chunks without a record add nothing.
// False when the line misses the terrain; a list left with fewer than two vertices is
// made the straight line at z 0.
bool TrnQueryLine(TrnTerrain* terrain, const Coord2f& from, const Coord2f& to, TArray<Coord3f>* lineVertices);

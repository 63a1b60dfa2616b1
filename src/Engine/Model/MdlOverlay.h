// The diagnostic overlays of model instances (collision hulls, path lines, collision
// geosets, normals, vertex groups, bounding cylinders, event points, lights) and the
// geometry they draw, built once per geometry record. Game thread only for the graphics
// objects; the clipping and the path walks are plain maths.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Model/Model.h"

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

// ----- Path lines
// Flag bits of a path point (byte 1 of its first word); byte 2 is its kind.
constexpr uint32_t MODEL_FLAG_COLLISION_SINGLE = 0x1;
constexpr uint32_t MODEL_FLAG_COLLISION_END = 0x2;
// Walls of kind-0 segments reach 100 below to 100 above, others 25 below to 0 above;
// flat strips are 10 (kind 0) or 5 wide on each side; single points 40 x 40 squares.
struct MdlOverlayMesh {
    TArray<Coord3f> vertices;
    TArray<uint16_t> indices;
};
// Walls into meshes 0 (kind 0) and 1; malformed records (a segment from the last record
// or from an end point) are skipped with a log.
void IMdlTexPathWalls(const ModelPathPoint* points, uint32_t count, MdlOverlayMesh walls[2]);
// Strips into meshes 0 and 1, squares of single points into mesh 2.
void IMdlTexPathStrips(const ModelPathPoint* points, uint32_t count, MdlOverlayMesh flat[3]);

// ----- Per-geometry overlay geometry (kept in the geometry record)
struct MdlOverlayGeom {
    int32_t hullCount; // -1 after an attempt that found nothing
    HGrGeoset* hullGeosets;
    uint32_t* hullColors;
    bool pathsBuilt, flatBuilt, normalsBuilt, groupsBuilt;
    HGrGeoset pathGeosets[2];
    HGrGeoset flatGeosets[3];
    uint32_t geosetCount;      // of the two arrays below
    HGrGeoset* normalsGeosets; // one per geoset (or null)
    HGrGeoset* groupGeosets;
};
MdlOverlayGeom* IMdlOverlayGeom(CModelGeom* geom);
void IMdlOverlayFreeGeom(CModelGeom* geom);
// The collision data of a model file (false when it has none or cannot be opened).
bool IMdlOverlayReadPaths(const char16_t* fileName, TArray<ModelPathPoint>* points);
bool IMdlOverlayReadHulls(const char16_t* fileName, TArray<uint32_t>* flags,
                          TArray<uint32_t>* planeCounts, TArray<ModelPlane>* planes);
// The builders over data already read (the file readers above feed them).
void IMdlTexBuildHullGeosetsFrom(CModelGeom* geom, const TArray<uint32_t>& flags,
                                 const TArray<uint32_t>& planeCounts, const TArray<ModelPlane>& planes);
void IMdlTexBuildPathGeosetsFrom(CModelGeom* geom, const TArray<ModelPathPoint>& points);
void IMdlTexBuildFlatPathGeosetsFrom(CModelGeom* geom, const TArray<ModelPathPoint>& points);
void IMdlTexBuildHullGeosets(CModelGeom* geom, const char16_t* fileName);
void IMdlTexBuildPathGeosets(CModelGeom* geom, const char16_t* fileName);
void IMdlTexBuildFlatPathGeosets(CModelGeom* geom, const char16_t* fileName);

// ----- Per-instance overlay models
constexpr uint32_t MDL_OVERLAY_KINDS = 10;
constexpr uint32_t MDL_OVERLAY_USER_DATA = 0xD0000000;
constexpr uint32_t MDL_OVERLAY_SIDES = 30;
class CModel;
void IMdlTexSetEffectModel(CModel* model, uint32_t kind);
void IMdlTexRebuildEffectModel(CModel* model);
// 0 for a kind outside 1..10 (nothing made).
uint32_t IMdlTexBuildEffectModel(CModel* model, uint32_t kind);
HGrModel IMdlTexBuildHullModel(CModel* model);
HGrModel IMdlTexBuildPathModel(CModel* model);
HGrModel IMdlTexBuildPathCollisionModel(CModel* model);
HGrModel IMdlTexBuildNormalsModel(CModel* model);
HGrModel IMdlTexBuildGroupColourModel(CModel* model);
HGrModel IMdlTexBuildCylinderModel(float radius, float height, float value);
HGrModel IMdlTexBuildEventModel(uint32_t count, const uint8_t* events);
// The colour of a vertex group whose group table entry is t.
uint32_t IMdlTexGroupColor(uint32_t t);

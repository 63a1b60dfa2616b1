// Geometry and surfaces that need no file: a box, a flat disc, a cylinder and a quad,
// and solid-colour textures, cube textures and one-layer materials (placeholders,
// tints, UI fills, overlays).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrCube.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

// Every shape's vertex: position, normal and one texture-coordinate pair.
struct GrShapeVertex {
    Coord3f position;
    Coord3f normal;
    float u, v;
};
static_assert(sizeof(GrShapeVertex) == 32);
constexpr uint32_t GR_SHAPE_FVF = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0;
static_assert(GR_SHAPE_FVF == 0x105);

constexpr uint32_t GR_BOX_VERTICES = 26;
constexpr uint32_t GR_BOX_INDICES = 48;
constexpr uint32_t GR_QUAD_VERTICES = 4;
constexpr uint32_t GR_QUAD_INDICES = 6;

// The shapes as geosets, or as one-submodel models over the caller's material (the
// caller keeps its reference); each returns a new handle.
HGrGeoset GrBuildBox(const Coord3f& minPoint, const Coord3f& maxPoint);
// A flat disc in the plane z = centre.z; mapped: the texture once over the disc.
HGrModel GrBuildDisc(const Coord3f& centre, float radius, uint32_t segments, bool mapped, HGrMaterial material);
// A sphere of rings latitude bands and 2 * rings meridians; mapped: the texture once over
// the sphere as seen from +z, else the unit normal's (x, y), so the centre maps to (0, 0)
// and a texture transform can place and scale it (the sphere then reads as a flat disc).
HGrModel GrBuildSphere(const Coord3f& centre, float radius, uint32_t rings, bool mapped, HGrMaterial material);
HGrGeoset GrBuildCylinderGeoset(const Coord2f& centre, float radius, const Coord2f& zRange, uint32_t segments);
HGrModel GrBuildCylinder(const Coord2f& centre, float radius, const Coord2f& zRange, uint32_t segments,
                         HGrMaterial material);
HGrGeoset GrBuildQuadGeoset(const Rect2f& rect, float z, uint32_t mapping);
HGrModel GrBuildQuad(const Rect2f& rect, float z, uint32_t mapping, HGrMaterial material);

// The shapes' vertices and 16-bit triangle lists, before they become geosets.
void IGrBuildBoxData(const Coord3f& minPoint, const Coord3f& maxPoint, GrShapeVertex vertices[GR_BOX_VERTICES],
                     uint16_t indices[GR_BOX_INDICES]);
// segments + 1 vertices in the plane z = centre.z, 3 * segments indices.
void IGrBuildDiscData(const Coord3f& centre, float radius, uint32_t segments, bool mapped,
                      TArray<GrShapeVertex>* vertices, TArray<uint16_t>* indices);
// (rings + 1) * (2 * rings + 1) vertices, 12 * rings * rings indices.
void IGrBuildSphereData(const Coord3f& centre, float radius, uint32_t rings, bool mapped,
                        TArray<GrShapeVertex>* vertices, TArray<uint16_t>* indices);
// 4 * segments + 6 vertices, 12 * segments indices.
void IGrBuildCylinderData(const Coord2f& centre, float radius, const Coord2f& zRange, uint32_t segments,
                          TArray<GrShapeVertex>* vertices, TArray<uint16_t>* indices);
// mapping 1: the texture once over the quad; else -1..1 on both axes.
void IGrBuildQuadData(const Rect2f& rect, float z, uint32_t mapping, GrShapeVertex vertices[GR_QUAD_VERTICES],
                      uint16_t indices[GR_QUAD_INDICES]);

// The 4 x 4 block of one ARGB colour: alpha 0 the transparent DXT1 block, alpha 255 a
// DXT1 block of the colour, any other alpha DXT5 (solid alpha block, then colour).
// Returns the format; block gets 8 or 16 bytes.
uint32_t GrColorToDxtBlock(uint32_t color, uint8_t block[16]);

HGrTexture GrTextureCreateColor(uint32_t color);
HGrTexture GrTextureCreateColorEx(uint32_t color, uint32_t textureFlags);
HGrTextureCube GrTextureCubeCreateColor(uint32_t color, uint32_t textureFlags);
// One layer over the colour texture: op 0 when the colour is opaque, else 7.
HGrMaterial GrMaterialCreateColor(uint32_t color);
HGrMaterial GrMaterialCreateColorEx(uint32_t color, uint32_t materialFlags, uint32_t textureFlags);

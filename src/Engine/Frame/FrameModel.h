// Frame models: the graphics-core models frames draw with (a textured quad, a whole or
// partial art image, a nine-part border stretched from an art file, a stippled outline)
// and the cache of art textures by file name that they share. Geometry is in UI units
// (y up); the vertical texture coordinate t grows downward, so the art's top row lands
// at the rectangle's top edge. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

// Position and one texture-coordinate pair.
struct FrameModelVertex {
    float x, y, z;
    float s, t;
};
static_assert(sizeof(FrameModelVertex) == 20);
constexpr uint32_t FRAME_MODEL_FVF = 0x101;
// "frme": marks the frame system's models.
constexpr uint32_t FRAME_MODEL_USER_DATA = 0x66726D65;
constexpr uint32_t FRAME_MODEL_RENDER_GROUP = 6;

constexpr uint32_t FRAME_MODEL_QUAD_VERTICES = 4;
constexpr uint32_t FRAME_MODEL_QUAD_INDICES = 6;
constexpr uint32_t FRAME_MODEL_OUTLINE_VERTICES = 8;
constexpr uint32_t FRAME_MODEL_OUTLINE_INDICES = 12;
constexpr uint32_t FRAME_MODEL_BORDER_VERTICES = 16;
constexpr uint32_t FRAME_MODEL_BORDER_INDICES = 54;
// The outline's pattern texture is this many texels (and UI units) a repeat.
constexpr uint32_t FRAME_MODEL_OUTLINE_SIDE = 32;

// The models: one submodel (a geoset of FRAME_MODEL_FVF), user data
// FRAME_MODEL_USER_DATA, render group FRAME_MODEL_RENDER_GROUP, the identity as world
// transform (the world transform stack is reset to it). Each returns a new handle.
// The quad draws the caller's material (the caller keeps its reference).
HGrModel FrameModelCreateQuad(const Rect2f& rect, const Coord2f& texPos, const Coord2f& texEnd,
                              HGrMaterial material);
// The image's texels of the art file (artDims its size), inset by half a texel.
HGrModel FrameModelCreateArtImage(const Rect2f& rect, const char16_t* artFileName, const Coord2u& artDims,
                                  const Coord2u& imgPos, const Coord2u& imgDims, uint32_t texOp,
                                  uint32_t layerFlags);
// pattern bit i lights UI unit i of every 32 along each edge.
HGrModel FrameModelCreateOutline(const Rect2f& rect, uint32_t color, uint32_t pattern);
// borders: left, bottom, right, top (see FrameModelBorderData).
HGrModel FrameModelCreateBorder(const Rect2f& rect, const float borders[4], const char16_t* artFileName,
                                const Coord2u& artDims, uint32_t texOp, uint32_t layerFlags);

// The art texture of a file, loaded on first use and kept until the cache is released
// (the cache's reference; callers that keep it duplicate the handle).
HGrTexture FrameArtGetTexture(const char16_t* artFileName);
// Destroys every cached art texture.
void FrameReleaseArtModels();
uint32_t FrameArtGetCount();

// One layer over the cached art texture; the caller owns the material.
HGrMaterial FrameModelCreateArtMaterial(const char16_t* artFileName, uint32_t texOp, uint32_t layerFlags);
// The outline's texture: the pattern's bits (bit i = texel i) in every row.
HGrTexture FrameModelCreateOutlineTexture(uint32_t color, uint32_t pattern);
HGrMaterial FrameModelCreateOutlineMaterial(uint32_t color, uint32_t pattern);

// The models' vertices and 16-bit triangle lists.
void FrameModelQuadData(const Rect2f& rect, const Coord2f& texPos, const Coord2f& texEnd,
                        FrameModelVertex vertices[FRAME_MODEL_QUAD_VERTICES],
                        uint16_t indices[FRAME_MODEL_QUAD_INDICES]);
// The image's texels inset by half a texel on every side.
void FrameModelArtImageData(const Rect2f& rect, const Coord2u& artDims, const Coord2u& imgPos,
                            const Coord2u& imgDims, FrameModelVertex vertices[FRAME_MODEL_QUAD_VERTICES],
                            uint16_t indices[FRAME_MODEL_QUAD_INDICES]);
// Four edges as degenerate triangles that the outline material draws as lines.
void FrameModelOutlineData(const Rect2f& rect, FrameModelVertex vertices[FRAME_MODEL_OUTLINE_VERTICES],
                           uint16_t indices[FRAME_MODEL_OUTLINE_INDICES]);
// borders: left, bottom, right, top. A rectangle with x1 <= x0 (or y1 <= y0) mirrors.
void FrameModelBorderData(const Rect2f& rect, const float borders[4], const Coord2u& artDims,
                          FrameModelVertex vertices[FRAME_MODEL_BORDER_VERTICES],
                          uint16_t indices[FRAME_MODEL_BORDER_INDICES]);

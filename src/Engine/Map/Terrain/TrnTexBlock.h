// The per-cell arithmetic of chunk texturing: blend order of a cell's corners, light
// texels (interpolated, then darkened by the shadow bits) and the block encoders that
// write them straight into compressed blocks.
#pragma once

#include "Engine/Map/Terrain/TrnCodecShadow.h"

#include <cstdint>

// The corner numbers of a cell in blend order, o0 | o1 << 2 | o2 << 4 | o3 << 6, from
// the kinds of corners 0..3; equal kinds are never swapped.
uint8_t TrnTexBlendOrder(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3);

// Writes a cell's t x t light texels (t = 8 >> level) from its corner values, the cell
// split along the diagonal from corner 1 to corner 2 like the terrain's triangles.
void TrnTexLightCell(uint32_t level, uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11,
                     uint8_t* texels, uint32_t stride);

// Darkens a cell's t x t texels by the weighted share of shadowed bits around each one.
void TrnTexShadeCell(uint32_t level, const uint8_t* shadow, uint32_t cx, uint32_t cy,
                     uint8_t* texels, uint32_t stride);

// One DXT5 block of 16 light values (row by row): alpha is the darkness, colour the
// shadow colour (5:6:5).
void TrnTexEncodeLightBlock(const uint8_t values[16], uint16_t shadowColour, uint8_t out[16]);

// A 5:6:5 texel split in its channels.
struct TrnTexel {
    uint8_t r, g, b;
};

// One DXT1 block of 16 texels (index 4y + x) in 5:6:5 channel units.
void TrnTexEncodeColourBlock(const TrnTexel texels[16], uint8_t out[8]);

// The 16 texels of a DXT1 colour block, always read in four-colour mode.
void TrnTexDecodeColourBlock(const uint8_t block[8], TrnTexel texels[16]);

// The DXT1 block of a baked cell block from up to three 16-byte DXT3 layer blocks,
// bottom first (null: a fully transparent layer).
void TrnTexComposeBlock(const uint8_t* const layers[3], uint8_t out[8]);

// A DXT1 block of the next smaller level from the four blocks above it (top-left,
// top-right, bottom-left, bottom-right), each texel the floor average of its 2 x 2.
void TrnTexMipBlock(const uint8_t* const source[4], uint8_t out[8]);

// The light texels of cell rows row0..row1 of a chunk at a texture level, into the
// scratch (row stride 256 >> level): corners holds the chunk's 33 x 33 light samples row
// by row, the cell mask (32 rows of 4 bytes) marks cells in full shadow.
void TrnTexLightRows(uint32_t level, uint32_t row0, uint32_t row1, const uint8_t* corners,
                     const uint8_t* cellMask, const uint8_t* shadow, uint8_t* scratch);

// Encodes the scratch's image and its smaller levels (made in the scratch, 2 x 2 floor
// averages) as DXT5 blocks, level n into levels[n], down to 1 x 1.
void TrnTexLightEncode(uint32_t level, uint8_t* scratch, uint16_t shadowColour,
                       uint8_t* const* levels);

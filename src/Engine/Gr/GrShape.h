// Geometry and surfaces that need no file: solid-colour textures, cube textures and
// one-layer materials (placeholders, tints, UI fills, overlays).
#pragma once

#include "Engine/Gr/GrCube.h"
#include "Engine/Gr/GrMat.h"

#include <cstdint>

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

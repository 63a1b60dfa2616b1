// The vertex-shader generator: a version 1.1 vertex program written as tokens for one
// vertex-shader key, in place of fixed-function transform, lighting, texture
// coordinates and haze. Pure code.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Appends the program to `tokens` and, in first-use order, one {semantic, register
// word} pair per constant it reads to `constPairs` (register word: first register in
// the low half, count in the high half). False refuses the key the way a driver
// would: the constants it needs do not fit below the bones (or register 53).
bool Dx9VsGenGenerate(TArray<uint32_t>* tokens, TArray<uint32_t>* constPairs, uint32_t keyWord,
                      uint32_t vertexFormat, uint32_t texGenCount, const uint32_t* texGen,
                      uint32_t boneCount);

// Texture-coordinate word fields.
constexpr uint32_t DX9_TEXGEN_NONE = 0xFFFFFFFF;
constexpr uint32_t DX9_TEXGEN_VECTOR_MASK = 0xF;
constexpr uint32_t DX9_TEXGEN_VECTOR_CLIP_DEPTH = 13;
constexpr uint32_t DX9_TEXGEN_FOUR = 0x100;
constexpr uint32_t DX9_TEXGEN_THREE = 0x200;
constexpr uint32_t DX9_TEXGEN_SCALE_BIAS = 0x400;
constexpr uint32_t DX9_TEXGEN_REFLECT = 0x2000;
constexpr uint32_t DX9_TEXGEN_TRANSFORM_2D = 0x8000;
constexpr uint32_t DX9_TEXGEN_TRANSFORM_3D = 0x10000;
constexpr uint32_t DX9_TEXGEN_COLOR = 0x20000;
constexpr uint32_t DX9_TEXGEN_SWAP_XW = 0x40000;

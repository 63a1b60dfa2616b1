// Shader constants as the Direct3D 9 back end knows them: a constant is named by its
// semantic (the 54 built-in names, or 54 plus a material constant's id), and a shader's
// constant list maps semantics to the registers it reads them from. Also the layout of
// the vertex-shader key word that the cache and the generator share. Pure code.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

enum EDxShaderConst : uint32_t {
    SHADER_CONST_PROJECTION = 0,
    SHADER_CONST_VIEW = 1,
    SHADER_CONST_VIEW_PROJ = 2,
    SHADER_CONST_WORLD = 3,
    SHADER_CONST_WORLD_VIEW = 4,
    SHADER_CONST_WORLD_VIEW_PROJ = 5,
    SHADER_CONST_LIGHT_AMBIENT = 6,
    SHADER_CONST_LIGHT_DIR_DIFFUSE0 = 7, // to 14
    SHADER_CONST_LIGHT_DIR_DIR0 = 15,    // to 22
    SHADER_CONST_LIGHT_PT_DIFFUSE0 = 23, // to 30
    SHADER_CONST_LIGHT_PT_POS0 = 31,     // to 38
    SHADER_CONST_TEX_TRANS0 = 39,        // to 46
    SHADER_CONST_CAMERA_POSITION = 47,
    SHADER_CONST_MODEL_COLOR = 48,
    SHADER_CONST_TIME = 49,
    SHADER_CONST_HAZE_COLOR = 50,
    SHADER_CONST_HAZE_HEIGHT = 51,
    SHADER_CONST_HAZE_PARAMS = 52,
    SHADER_CONST_BONES = 53,
    SHADER_CONST_BUILTINS = 54, // also the first material constant's semantic
};

// Registers of the built-in constants other than the bones end below this one.
constexpr uint32_t SHADER_MAX_VS_CONST = 53;

// Register word: first register in the low half, register count (never 0) in the high.
constexpr uint32_t DxShaderRegWord(uint32_t first, uint32_t count) {
    return (first & 0xFFFF) | (count << 16);
}
constexpr uint32_t DxShaderRegFirst(uint32_t regWord) {
    return regWord & 0xFFFF;
}
constexpr uint32_t DxShaderRegCount(uint32_t regWord) {
    return regWord >> 16;
}

struct DxShaderConstPair {
    uint32_t semantic;
    uint32_t regWord;
};
static_assert(sizeof(DxShaderConstPair) == 8);

// A shader's constants. Built from a shader record it is sorted by semantic; the
// generator fills it in first-use order.
constexpr uint32_t DX9_SHADER_CONST_LIST_CHUNK = 64;
using DxShaderConstList = TArray<DxShaderConstPair>;

// The semantic of a built-in name (only names beginning "gr" are looked up), or
// SHADER_CONST_BUILTINS for any other name.
uint32_t IDxShaderConstFind(const char* name);
// The built-in name of a semantic below SHADER_CONST_BUILTINS.
const char* IDxShaderConstGetName(uint32_t semantic);

// Vertex-shader key word: bits 0-2 directional lights, 3-5 point lights, 6-7 haze mode,
// 8 and up the key flags.
constexpr uint32_t DX9_HAZE_DISTANCE = 0;
constexpr uint32_t DX9_HAZE_HEIGHT = 1;
constexpr uint32_t DX9_HAZE_NONE = 2;
enum : uint32_t {
    DX9_KEY_DIFFUSE = 0x1,   // lit colour to the first colour output
    DX9_KEY_DUAL = 0x2,      // second colour output
    DX9_KEY_FACING = 0x4,    // facing term
    DX9_KEY_HALF_WRAP = 0x8, // half-Lambert directional lights
    DX9_KEY_HALVE = 0x10,    // lit colours halved
};
constexpr uint32_t DxShaderKeyWord(uint32_t keyFlags, uint32_t hazeMode, uint32_t pointLights, uint32_t dirLights) {
    return (((keyFlags << 2) | hazeMode) << 6) | ((pointLights & 7) << 3) | (dirLights & 7);
}
constexpr uint32_t DxShaderKeyDirLights(uint32_t keyWord) {
    return keyWord & 7;
}
constexpr uint32_t DxShaderKeyPointLights(uint32_t keyWord) {
    return (keyWord >> 3) & 7;
}
constexpr uint32_t DxShaderKeyHaze(uint32_t keyWord) {
    return (keyWord >> 6) & 3;
}
constexpr uint32_t DxShaderKeyFlags(uint32_t keyWord) {
    return keyWord >> 8;
}

// Vertex-format bits beyond the API's own (tangent frame data of the vertex buffer).
constexpr uint32_t DX9_FVF_TANGENT = 0x10000;
constexpr uint32_t DX9_FVF_BITANGENT = 0x20000;
constexpr uint32_t DX9_FVF_TANGENT_FRAME = 0x40000;

// At most this many texture-coordinate words in a key.
constexpr uint32_t DX9_SHADER_TEXGEN_MAX = 8;

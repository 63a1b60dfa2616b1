// Draw batches on the Direct3D 9 back end: the batch's draws become items, grouped by
// vertex format within each layer and drawn run by run, pass by pass, with the
// per-draw states and built-in shader constants sent only when they change.
#pragma once

#include "Engine/Gr/Dx9/Dx9ShaderConst.h"

#include <cstdint>

struct Dx9Context;
struct DdiDraw;
struct DdiDrawBatch;
struct DdiSetLight;
struct DdiSetShader;
struct DdiSetTextures;
struct DxBufferAlloc;

constexpr uint32_t DX9_DRAW_LIGHTS = 8; // of each kind in one draw
constexpr uint32_t DX9_DRAW_CHAINS = 4; // vertex formats kept apart in a layer
constexpr uint32_t DX9_DRAW_UNKNOWN = 0xFFFFFFFFu;

// Shader flag words of DDI_SET_SHADER and pass flags the draw reads.
enum : uint32_t {
    DX9_DRAW_SHADER_NO_DEPTH_TEST = 0x80,
    DX9_DRAW_SHADER_NO_DEPTH_WRITE = 0x100,
    DX9_DRAW_SHADER_TEXTURE_FACTOR = 0x20000,
    DX9_DRAW_SHADER_NO_TEXTURE_FACTOR = 0x40000,
    DX9_DRAW_SHADER_LIT = 0x80000,
    DX9_DRAW_SHADER_DEPTH_WRITE_KEEP = 0x400000,
    DX9_DRAW_SHADER_NO_DEPTH_WRITES = 0x3800000,
    DX9_DRAW_SHADER_BLENDED = 0x4000000,
    DX9_DRAW_SHADER_DEPTH_BIAS = 0x40000000,
    DX9_DRAW_PASS_DEPTH_NO_TEST = 0x20,
    DX9_DRAW_PASS_NO_DEPTH_WRITE = 0x40,
    DX9_DRAW_PASS_PERTURB = 0x400,
};

struct Dx9DrawItem {
    const DdiDraw* draw;
    const DdiSetTextures* textures;
    const DdiSetShader* shader;
    uint32_t software;
    DxBufferAlloc* vertices; // null: skipped
    DxBufferAlloc* indices;  // null: drawn without indices
    uint32_t vertexCount;
    uint32_t next; // DX9_DRAW_UNKNOWN at the end
};

// What the device holds from the draws so far; reset after every creation or reset.
struct Dx9DrawSelection {
    const DdiDraw* item;
    const DdiSetShader* shader;
    const DdiSetShader* texShader; // the shader packet the textures were bound under
    const DdiSetTextures* textures;
    uint32_t texPass;
    uint32_t texCount;
    uint32_t texCoordCount;
    uint32_t frustumId;
    uint32_t depthFunc;
    uint32_t depthWrite;
    uint32_t depthTest;
    uint32_t depthBias; // float bits
    uint32_t colorWrite;
    uint32_t texFactor;
    uint32_t fogBits;
    uint32_t ambientColor; // D3DRS_AMBIENT
    uint32_t dirCount;
    uint32_t dirLights[DX9_DRAW_LIGHTS];
    uint32_t pointCount;
    uint32_t pointLights[DX9_DRAW_LIGHTS];
    float ambient[4];
    float view[16];
    float projection[16];
    float viewProj[16];
    float camera[4];
    uint32_t registerMap[SHADER_CONST_BUILTINS];
};

// The handler of DDI_DRAW_BATCH.
uint32_t Dx9DrawBatch(Dx9Context* context, DdiDrawBatch* batch);
// The handler of DDI_SET_LIGHT: the slot's light with its colours turned to red, green, blue.
uint32_t Dx9DrawSetLight(Dx9Context* context, const DdiSetLight& packet);
// Uploads through the constant shadows; a register word of -1 uploads nothing, and at
// most `available` registers of values are read.
void Dx9SetVertexConstants(Dx9Context* context, uint32_t regWord, const float* values, uint32_t available);
void Dx9SetPixelConstant(Dx9Context* context, uint32_t reg, const float value[4]);

// Pure helpers, shared with the tests. The 4x4 inverse is all zeros unless the
// determinant is above 1e-8.
void Dx9DrawInvert(const float in[16], float out[16]);
void Dx9DrawMultiply(const float a[16], const float b[16], float out[16]);
// Seconds of the eight-hour cycle of a file time.
float Dx9DrawTime(uint64_t fileTime);

// Test seams (never used by the product): the items of the last batch in drawing order
// (their draw records), and the draws of the last batch as (record, pass) pairs.
uint32_t Dx9DrawTestGetOrder(const DdiDraw** records, uint32_t capacity);
uint32_t Dx9DrawTestGetDraws(const DdiDraw** records, uint32_t* passes, uint32_t capacity);

// Direct3D 9 shader chunks ('DX9S') of material files: the check of a whole chunk,
// the choice of a technique for a device, and what each pass of the chosen technique
// needs at draw time. Pure code; the chunk comes from archive files, so nothing here
// trusts a count, an offset or an index of it before the check.
//
// Offsets are self-relative (signed, from the offset field's own position); tables are
// arrays of such offsets.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t DX9S_MAX_SAMPLERS = 7; // the state cache's stages
constexpr uint32_t DX9S_MAX_TEXGEN = 7;
constexpr uint32_t DX9S_MAX_CONST_REGISTER = 256;

// Device facts the chunk is read against.
struct Dx9sDevice {
    uint32_t quality;   // shader quality (3 when the device does not report one)
    uint32_t psVersion; // major << 8 | minor
    uint32_t vsVersion;
    uint32_t maxAnisotropy; // 0 when anisotropic filtering is not to be added
};

// The anisotropy to add: device metric 12 at 1 and the capability bits 0x8 (16),
// 0x4 (8) or 0x2 (4); otherwise 0.
uint32_t Dx9sAnisotropy(uint32_t metricAnisotropic, uint32_t capabilities);

// Every item of the chunk (from its tag; chunkBytes after the 8-byte header) whole
// inside it, counts and indices within their tables, state blocks matching their
// masks, shader records holding their own items and ending with the end token.
bool Dx9sCheck(const uint8_t* chunk, uint32_t chunkBytes);

// The technique for the device (-1: none): the first supported one whose name's
// letter the quality allows, else the last supported one. Letters other than h, m, l
// choose their technique and log "Invalid shader technique name for %u.". The chunk
// must have passed Dx9sCheck.
uint32_t Dx9sChooseTechnique(const uint8_t* chunk, const Dx9sDevice& device, uint32_t shaderId);
uint32_t Dx9sGetPassCount(const uint8_t* chunk, uint32_t technique);

// Cull modes (the API's values).
constexpr uint32_t DX9S_CULL_NONE = 1;
constexpr uint32_t DX9S_CULL_CW = 2;
constexpr uint32_t DX9S_CULL_CCW = 3;

// One pass as the draw code uses it. Word ranges index the shader's word array.
struct Dx9sPass {
    uint32_t cullMode;
    uint32_t pixelShader;  // chunk position of its shader record
    uint32_t vertexShader; // chunk position of its record, 0: generated
    uint32_t keyFlags;
    uint32_t passFlags;
    uint32_t samplerCount;
    uint32_t texLayer[DX9S_MAX_SAMPLERS];
    uint32_t texGenCount;
    uint32_t texGen[DX9S_MAX_TEXGEN];
    uint32_t texTransform[DX9S_MAX_TEXGEN];
    uint32_t renderWords; // first word of the render-state block (two masks at least)
    uint32_t renderCount;
    uint32_t samplerWords; // sampler count, then each block's word index, then the blocks
};

// Builds pass `pass` of the technique for a material with these flags and transform
// map; blocks go to `words`.
void Dx9sBuildPass(const uint8_t* chunk, uint32_t technique, uint32_t pass, uint32_t materialFlags,
                   uint32_t transformCount, const uint32_t* transformMap, uint32_t maxAnisotropy,
                   Dx9sPass* out, TArray<uint32_t>* words);

// A sampler block's word count and words inside a pass's sampler words.
const uint32_t* Dx9sSamplerBlock(const TArray<uint32_t>& words, const Dx9sPass& pass,
                                 uint32_t sampler, uint32_t* count);

// The fog colour of a pass while haze is on.
uint32_t Dx9sFogColor(uint32_t passFlags, uint32_t hazeColor);

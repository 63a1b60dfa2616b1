// The shader cache of a device context: every Direct3D vertex and pixel shader the back
// end makes. Shader records from material chunks are kept once per distinct content
// with a small id and a reference count; vertex shaders are kept once per distinct key,
// made from a record or by the generator, whose key is reduced while the driver refuses.
#pragma once

#include "Engine/Gr/Dx9/Dx9ShaderConst.h"

#include <d3d9.h>

#include <cstdint>

class CDxShaderCache;

// A compiled shader as it lies in a material's shader chunk; offsets are self-relative
// (counted from the offset field's own address).
struct DxShaderRecord {
    uint32_t unused;
    uint32_t bytes;          // size of the record after these first 8 bytes
    uint32_t tokenCount;     // 32-bit tokens; the first is the version token
    uint32_t tokenOffset;
    uint32_t constCount;
    uint32_t regWordOffset;  // one register word per constant
    uint32_t nameTableOffset; // one name offset per constant, each to a zero-terminated name
};
static_assert(sizeof(DxShaderRecord) == 28);

CDxShaderCache* IDxShaderCacheCreate(IDirect3DDevice9* device);
void IDxShaderCacheDestroy(CDxShaderCache* cache);
// Finds or adds the record's data and takes a reference; the record is copied (its
// byte size plus 8), so the caller's copy may go. The record must have been checked.
uint32_t IDxShaderCacheAdd(CDxShaderCache* cache, const DxShaderRecord* record);
void IDxShaderCacheRelease(CDxShaderCache* cache, uint32_t cacheId);
IDirect3DPixelShader9* IDxShaderCacheGetPixelShader(CDxShaderCache* cache, const DxShaderConstList** constants,
                                                   uint32_t cacheId);
// vsDataId -1: generated from the key word, vertex format and coordinate words.
IDirect3DVertexShader9* IDxShaderCacheGetVertexShader(CDxShaderCache* cache, const DxShaderConstList** constants,
                                                     uint32_t vsDataId, uint32_t keyWord, uint32_t vertexFormat,
                                                     uint32_t texGenCount, const uint32_t* texGen,
                                                     uint32_t boneCount);

// Test seams (never used by the product).
uint32_t IDxShaderCacheTestGetDataCount(CDxShaderCache* cache);
uint32_t IDxShaderCacheTestGetVariantCount(CDxShaderCache* cache);
// The key words the generator ran with since the last call (at most 16 kept), oldest first.
uint32_t IDxShaderCacheTestTakeGenerated(uint32_t* keyWords, uint32_t capacity);

// The back end's texture objects, one per texture id in the context's texArray, as far
// as the device side needs them: the surfaces of render-target textures, their release
// at a reset and their re-creation. Creating objects from the core's texture data,
// uploads, sampler binding and memory management come with the texture back end.
#pragma once

#include <d3d9.h>

#include <cstdint>

struct Dx9Context;

constexpr uint32_t DX9_TEX_POOL_DEFAULT = 0; // render targets: lost at a reset
constexpr uint32_t DX9_TEX_POOL_MANAGED = 1;
constexpr uint32_t DX9_TEX_FLAG_RENDER_TARGET = 0x10000;

class CDx9Texture {
public:
    IDirect3DTexture9* texture = nullptr;        // null while released by a reset
    IDirect3DTexture9* m_bufferStaging = nullptr; // system-memory copy for reading back
    Dx9Context* m_context = nullptr;
    uint32_t pool = DX9_TEX_POOL_MANAGED;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t flags = 0;
    uint32_t m_format = 0;   // GR_FORMATS numbering
    D3DFORMAT d3dFormat = D3DFMT_UNKNOWN;
    uint32_t m_textureId = 0;
    uint32_t m_type = 0;     // DDI_TEXTURE_2D
};

// The object of an id, or null when the back end holds none.
CDx9Texture* Dx9TexFind(Dx9Context* context, uint32_t textureId);
// Level 0 of a 2-D texture. requireRenderTarget: another texture answers 7. forReadBack:
// the render target copied into its staging texture (device lost 2, not available 7,
// driver-internal error 3 with a reset requested). No object: 7; no API texture: 8.
// The surface is the caller's reference.
uint32_t Dx9TexGetSurface(Dx9Context* context, uint32_t textureId, bool forReadBack,
                          bool requireRenderTarget, uint32_t* format, uint32_t* width,
                          uint32_t* height, IDirect3DSurface9** surface);
// False when the back end holds no object for the id.
bool Dx9TexGetSize(Dx9Context* context, uint32_t textureId, uint32_t* width, uint32_t* height);
// destroy: every object deleted; else (a reset) only the API textures of the default pool.
void Dx9TexReleaseAll(Dx9Context* context, bool destroy);
// After a creation or reset: render targets first, then the rest without an API texture.
void Dx9TexRecreate(Dx9Context* context);
// Device metric 13: the detail reduction level.
void Dx9TexSetDetail(Dx9Context* context, uint32_t level);
// Memory management at the end of a frame, with the frame's other video memory.
void Dx9TexEndFrame(Dx9Context* context, uint32_t otherMemory);
// DDI_RELEASE of kind 10: the current render target may not be released.
void Dx9TexRelease(Dx9Context* context, uint32_t textureId);

// Test seam (never used by the product until the texture back end creates objects): a
// render-target texture of that size in a 32-bit format for an id.
CDx9Texture* Dx9TexTestAddRenderTarget(Dx9Context* context, uint32_t textureId, uint32_t width,
                                       uint32_t height);

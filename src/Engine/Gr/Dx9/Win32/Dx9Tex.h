// The back end's texture objects, one per texture id (kind 10) in the context's texArray:
// made on first use from the core's texture data, kept in least-recently-used order,
// reduced and restored within the video-memory budget at each frame's end, bound to the
// samplers, and the surfaces of render-target textures.
#pragma once

#include "Base/Rtl/List.h"
#include "Engine/Gr/GrDdi.h"

#include <d3d9.h>

#include <cstdint>

struct Dx9Context;

constexpr uint32_t DX9_TEX_POOL_DEFAULT = 0; // render targets: lost at a reset
constexpr uint32_t DX9_TEX_POOL_MANAGED = 1;
constexpr uint32_t DX9_TEX_POOL_SYSTEM = 2;

// The core's texture flags as the back end reads them.
constexpr uint32_t DX9_TEX_FLAG_KEEP_LEVEL = 0x8; // one level more than the detail reduction
constexpr uint32_t DX9_TEX_FLAG_NO_REDUCE = 0x10;
constexpr uint32_t DX9_TEX_FLAG_UNMANAGED = 0x30; // either bit: out of the memory budget
constexpr uint32_t DX9_TEX_FLAG_ONE_BIT_ALPHA = 0x80;
constexpr uint32_t DX9_TEX_FLAG_HIGH_PRIORITY = 0x200;
constexpr uint32_t DX9_TEX_FLAG_RENDER_TARGET = 0x10000;
constexpr uint32_t DX9_TEX_FLAG_DISCARD_BITS = 0x20000;

// Samplers the bound list covers.
constexpr uint32_t DX9_TEX_SAMPLERS = 8;
// Memory budget: reductions a frame, frames before a restore, headroom a restore keeps.
constexpr uint32_t DX9_TEX_REDUCTIONS_PER_FRAME = 4;
constexpr uint32_t DX9_TEX_RESTORE_FRAMES = 600;
constexpr uint32_t DX9_TEX_RESTORE_MARGIN = 0x100000;

class CDx9Texture {
public:
    IDirect3DBaseTexture9* texture = nullptr;     // null while released by a reset or not made
    IDirect3DTexture9* m_bufferStaging = nullptr; // system-memory copy for updates and read back
    Dx9Context* m_context = nullptr;
    float distance = 0.0f; // nearest binding in its last frame of use
    uint32_t pool = DX9_TEX_POOL_MANAGED;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t flags = 0;
    uint32_t m_format = 0; // GR_FORMATS numbering; GR_FORMATS for none
    D3DFORMAT d3dFormat = D3DFMT_UNKNOWN;
    uint32_t bitsPerPixel = 0;
    uint32_t frameStamp = 0;
    uint32_t levelCount = 1;
    uint32_t lod = 0;
    uint32_t m_textureId = 0;
    uint32_t m_type = DDI_TEXTURE_2D;
    uint32_t memory = 0;
    TLink<CDx9Texture> m_link;

    IDirect3DTexture9* Texture2d() const { return static_cast<IDirect3DTexture9*>(texture); }
};

// The object of an id, or null when the back end holds none.
CDx9Texture* Dx9TexFind(Dx9Context* context, uint32_t textureId);
// The object of an id, made from the core's data when missing; null for an id the core
// does not know.
CDx9Texture* Dx9TexGet(Dx9Context* context, uint32_t textureId);
// Level 0 of a 2-D texture (made when missing). requireRenderTarget: another texture
// answers 7. forReadBack: the render target copied into its staging texture (device lost
// 2, not available 7, driver-internal error 3 with a reset requested). Unknown id: 7; no
// API texture: 8. The surface is the caller's reference.
uint32_t Dx9TexGetSurface(Dx9Context* context, uint32_t textureId, bool forReadBack,
                          bool requireRenderTarget, uint32_t* format, uint32_t* width,
                          uint32_t* height, IDirect3DSurface9** surface);
// False when the back end holds no object for the id.
bool Dx9TexGetSize(Dx9Context* context, uint32_t textureId, uint32_t* width, uint32_t* height);
// Samplers 0..samplerCount-1 get the ids' textures (DDI_INVALID_ID: none), the rest none.
// Samplers whose id is unchanged are not sent again.
void Dx9TexBindSamplers(const uint32_t* textureIds, Dx9Context* context, uint32_t samplerCount,
                        float distance);
void Dx9TexUnbindSamplers(Dx9Context* context);
// The handlers of DDI_PRELOAD_TEXTURES, DDI_UPDATE_TEX and DDI_RELEASE of kind 10 (the
// current render target may not be released).
uint32_t Dx9TexPreload(Dx9Context* context, const DdiPreloadTextures* packet);
uint32_t Dx9TexUpdateRect(Dx9Context* context, const DdiUpdateTex& packet);
void Dx9TexRelease(Dx9Context* context, uint32_t textureId);
// destroy: every object deleted; else (a reset) only the API textures of the default pool.
void Dx9TexReleaseAll(Dx9Context* context, bool destroy);
// After a creation or reset: the supported formats, then every object without an API
// texture made again, render targets first.
void Dx9TexRecreate(Dx9Context* context);
// Device metric 13: the detail reduction level.
void Dx9TexSetDetail(Dx9Context* context, uint32_t level);
// Memory management at the end of a frame, with the frame's other video memory.
void Dx9TexEndFrame(Dx9Context* context, uint32_t otherMemory);

// The Direct3D format of a GR_FORMATS format (D3DFMT_UNKNOWN: none).
D3DFORMAT Dx9TexD3dFormat(uint32_t format);

// Test seams (never used by the product): a callback table in place of the creation's
// (null: back to it), and a render-target texture of that size in a 32-bit format for an
// id the core need not know.
void Dx9TexTestSetCallbacks(const GrDdiCallbacks* callbacks);
CDx9Texture* Dx9TexTestAddRenderTarget(Dx9Context* context, uint32_t textureId, uint32_t width,
                                       uint32_t height);

/*
 * Keeps a Direct3D texture behind each core texture id in use, and trades sharpness for video
 * memory when a frame needs too much. Creation is lazy: Dx9TexGet looks the id up in the context's
 * array and, if the slot is empty, TexCreate asks the core's callbacks for size, format and
 * pixels. The array, the linked list and the record of bound samplers refer to the same objects,
 * so removal goes through TexDelete, which updates all three. Binding and preloading stamp a
 * texture with the current frame and add its memory to the frame's total, which Dx9TexEndFrame
 * weighs against the budget. Around a device reset, Dx9TexReleaseAll without destroy drops the
 * default-pool textures and Dx9TexRecreate builds them again.
 */
#include "Engine/Gr/Dx9/Win32/Dx9Tex.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Bind.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Dev.h"
#include "Engine/Gr/Dx9/Win32/Dx9Hooks.h"
#include "Engine/Gr/Dx9/Win32/Dx9State.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>

namespace {

// While set, replaces the core's callbacks for all the texture code here.
const GrDdiCallbacks* s_texTestCallbacks;

// Indexed by the core's format number, so the order has to follow that numbering. D3DFMT_UNKNOWN
// entries have no Direct3D counterpart, and TexSetSupportedFormats passes over them.
const D3DFORMAT s_texD3dFormats[GR_FORMATS] = {
    D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_R8G8B8,
    D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_R32F,     D3DFMT_A8L8,     D3DFMT_A4L4,
    D3DFMT_UNKNOWN,  D3DFMT_L8,       D3DFMT_A8,       D3DFMT_UNKNOWN,  D3DFMT_V8U8,
    D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5,
    D3DFMT_UNKNOWN,  D3DFMT_DXT5,     D3DFMT_DXT5,
};

// Render targets in these formats keep an alpha channel.
constexpr uint32_t TEX_ALPHA_FORMATS = (1u << GR_FORMAT_ARGB_8888) | (1u << GR_FORMAT_ARGB_4444) |
                                       (1u << GR_FORMAT_ARGB_1555) | (1u << GR_FORMAT_AL_88) |
                                       (1u << GR_FORMAT_AL_44) | (1u << GR_FORMAT_A_8) |
                                       (0x3Fu << GR_FORMAT_DXT1);

const GrDdiCallbacks& TexCallbacks() {
    return s_texTestCallbacks ? *s_texTestCallbacks : Dx9DdiGetCallbacks();
}

TList<CDx9Texture>& TexList(Dx9Context* context) {
    // The list needs to know where the link sits inside a texture before its first use. Going
    // through this function ensures that; once Head has been taken this way, loops may call Next
    // on the list directly.
    if (context->texList.GetLinkOffset() == LINK_OFFSET_UNINIT)
        context->texList.SetLinkOffset(LinkOffset<CDx9Texture>(&CDx9Texture::m_link));
    return context->texList;
}

void TexGrowArray(Dx9Context* context, uint32_t count) {
    uint32_t old = context->texArray.Count();
    if (count <= old)
        return;
    // The new slots are cleared because a null slot means "not created yet" to Dx9TexFind. Growing
    // from 3 to 5 clears slots 3 and 4; a smaller count changes nothing.
    context->texArray.SetCount(count);
    for (uint32_t id = old; id < count; ++id)
        context->texArray[id] = nullptr;
}

// Estimates the bytes of a texture whose top level is `lod`; a mip chain adds a third. A 1024 by
// 1024 texture at 32 bits with mips takes 5592405 bytes at level 0 and 1398101 at level 1. The
// 64-bit arithmetic keeps large sizes from wrapping before the result is capped.
uint32_t TexMemoryAt(const CDx9Texture* tex, uint32_t lod) {
    uint64_t cx = tex->width >> lod, cy = tex->height >> lod;
    // Shifting a narrow side far enough gives 0, yet a mip level is never less than one texel wide
    // or high.
    uint64_t bytes = (cx ? cx : 1) * (cy ? cy : 1) * tex->bitsPerPixel / 8;
    if (tex->levelCount >= 2)
        bytes = bytes * 4 / 3;
    return bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes);
}

void TexComputeMemory(CDx9Texture* tex) {
    // The stored size depends on the level of detail, so this has to run again whenever that or
    // the dimensions change.
    tex->memory = TexMemoryAt(tex, tex->lod);
}

// Whether the level of detail of this texture may move at all.
bool TexCanReduce(const CDx9Texture* tex) {
    // Direct3D honours SetLOD only for managed textures. One side above 4 texels is enough, so 8
    // by 4 may be reduced and 4 by 4 may not.
    return tex->texture && tex->pool == DX9_TEX_POOL_MANAGED &&
           !(tex->flags & DX9_TEX_FLAG_NO_REDUCE) && (tex->width > 4 || tex->height > 4);
}

void TexSetLod(CDx9Texture* tex, uint32_t level) {
    if (!TexCanReduce(tex))
        return;
    // The last level is the smallest one the texture has. The level count is at least 1 for
    // textures from TexCreate, so the subtraction does not wrap.
    if (level > tex->levelCount - 1)
        level = tex->levelCount - 1;
    if (level == tex->lod)
        return;
    tex->texture->SetLOD(level);
    Dx9Context* context = tex->m_context;
    // The context counts the textures reduced beyond the general detail setting. With a detail of
    // 1, going from level 1 to 2 adds one and going back takes it off; from 2 to 3 leaves the
    // count alone. Both tests need the old level, so it is stored only afterwards.
    bool wasAbove = tex->lod > context->textureDetail;
    bool nowAbove = level > context->textureDetail;
    if (nowAbove && !wasAbove)
        ++context->texReducedCount;
    else if (wasAbove && !nowAbove && context->texReducedCount)
        --context->texReducedCount;
    tex->lod = level;
    TexComputeMemory(tex);
}

// The level a texture starts at, or comes back to, under a detail reduction.
uint32_t TexDetailLod(const CDx9Texture* tex, uint32_t detail) {
    // Flagged textures stay one level sharper than the setting: a detail of 2 gives them 1. The
    // test for zero keeps a detail of 0 from wrapping.
    return detail && (tex->flags & DX9_TEX_FLAG_KEEP_LEVEL) ? detail - 1 : detail;
}

// Frees the object after taking it out of everything in the context that refers to it. The
// caller's pointer is dead afterwards, so a caller that still needs the id copies it first.
void TexDelete(CDx9Texture* tex) {
    Dx9Context* context = tex->m_context;
    // A sampler must not keep drawing a texture the back end no longer holds.
    for (uint32_t stage = 0; stage < context->texBoundCount; ++stage) {
        if (context->texBound[stage] == tex->m_textureId) {
            // The device may already be gone; the record is cleared all the same.
            if (context->device)
                context->device->SetTexture(stage, nullptr);
            context->texBound[stage] = DDI_INVALID_ID;
        }
    }
    ASSERT_MSG(tex->m_textureId < context->texArray.Count() &&
                   context->texArray[tex->m_textureId] == tex,
               "this == m_context->texArray[m_textureId]");
    context->texArray[tex->m_textureId] = nullptr;
    // A texture that goes away while reduced would otherwise stay in the count and keep
    // Dx9TexEndFrame looking for something to restore.
    if (tex->lod > context->textureDetail && context->texReducedCount)
        --context->texReducedCount;
    TexList(context).Unlink(tex);
    if (tex->texture)
        tex->texture->Release();
    if (tex->m_bufferStaging)
        tex->m_bufferStaging->Release();
    delete tex;
}

// An API texture of the object's type, size and format.
HRESULT TexCreateApi(Dx9Context* context, const CDx9Texture* tex, uint32_t levels, DWORD usage,
                     D3DPOOL pool, IDirect3DBaseTexture9** out) {
    *out = nullptr;
    // Cube textures have a single edge length, so only the width is passed. On failure the output
    // stays null, which the rest of the code reads as "no API texture".
    if (tex->m_type == DDI_TEXTURE_CUBE) {
        IDirect3DCubeTexture9* cube = nullptr;
        HRESULT result = context->device->CreateCubeTexture(tex->width, levels, usage,
                                                            tex->d3dFormat, pool, &cube, nullptr);
        if (SUCCEEDED(result))
            *out = cube;
        return result;
    }
    IDirect3DTexture9* flat = nullptr;
    HRESULT result = Dx9ApiCreateTexture(context->device, tex->width, tex->height, levels, usage,
                                         tex->d3dFormat, pool, &flat);
    if (SUCCEEDED(result))
        *out = flat;
    return result;
}

// A render target lives in the default pool; when video memory is short the managed
// copies and the buffers make room for one more try.
void TexCreateRenderTarget(Dx9Context* context, CDx9Texture* tex) {
    if (SUCCEEDED(TexCreateApi(context, tex, tex->levelCount, D3DUSAGE_RENDERTARGET,
                               D3DPOOL_DEFAULT, &tex->texture)))
        return;
    // Inside a batch the buffers are kept, so eviction alone has to make room. If the second try
    // fails too, the texture stays null; Dx9TexGetSurface then reports out of memory and
    // Dx9TexRecreate tries it again.
    context->device->EvictManagedResources();
    if (!context->drawInBatch)
        Dx9BufferReleaseAll(context);
    TexCreateApi(context, tex, tex->levelCount, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                 &tex->texture);
}

// The first format the core offers that the device takes; GR_FORMATS when none.
uint32_t TexChooseFormat(Dx9Context* context, CDx9Texture* tex, uint32_t* bitsPerPixel) {
    const GrDdiCallbacks& callbacks = TexCallbacks();
    bool renderTarget = tex->flags & DX9_TEX_FLAG_RENDER_TARGET;
    // Render targets and plain textures are tested against separate masks, because a format the
    // device can sample is not necessarily one it can draw into.
    uint32_t mask =
        renderTarget ? context->texSupportedRenderTargets : context->texSupportedFormats;
    uint32_t compat = context->adapter.compatFlags;
    D3DFORMAT display = context->displayMode.Format;
    // The range test works because Direct3D numbers R5G6B5, X1R5G5B5 and A1R5G5B5 consecutively;
    // X4R4G4B4 lies apart and needs its own test.
    bool sixteenBitDisplay =
        (display >= D3DFMT_R5G6B5 && display <= D3DFMT_A1R5G5B5) || display == D3DFMT_X4R4G4B4;
    // Bounded: the core's candidate lists are short, a broken one must not spin.
    for (uint32_t quality = 0; quality < 64; ++quality) {
        uint32_t format = GR_FORMATS, bits = 0;
        // `quality` walks the core's candidates in its order of preference. A refusal ends the
        // search, while the compatibility tests below only skip to the next candidate.
        if (!callbacks.DdiTextureGetFormat(tex->m_textureId, quality, &format, &bits) ||
            format >= GR_FORMATS)
            break;
        if (format == GR_FORMAT_DXT1 && (tex->flags & DX9_TEX_FLAG_ONE_BIT_ALPHA) &&
            (compat & COMPAT_NO_DXT1_FLAG80))
            continue;
        if (renderTarget && bits == 16 && (compat & COMPAT_RT16_NEEDS_BB16) && !sixteenBitDisplay)
            continue;
        if (mask & (1u << format)) {
            *bitsPerPixel = bits;
            return format;
        }
    }
    *bitsPerPixel = 0;
    return GR_FORMATS;
}

// Fills every level from the core's data. Managed textures are locked directly; a default-pool
// texture is filled through a temporary system-memory copy, as it cannot be locked itself.
void TexUpload(Dx9Context* context, CDx9Texture* tex) {
    const GrDdiCallbacks& callbacks = TexCallbacks();
    IDirect3DBaseTexture9* staging = nullptr;
    IDirect3DBaseTexture9* target = tex->texture;
    if (tex->pool == DX9_TEX_POOL_DEFAULT) {
        // Returning here also leaves out the discard at the end, so the core keeps its pixels when
        // the upload did not happen.
        if (FAILED(TexCreateApi(context, tex, tex->levelCount, 0, D3DPOOL_SYSTEMMEM, &staging)))
            return;
        target = staging;
    }
    // Asks the API texture for its levels, since the driver may have made fewer than were
    // requested.
    uint32_t levels = target->GetLevelCount();
    for (uint32_t level = 0; level < levels; ++level) {
        D3DLOCKED_RECT lock = {};
        if (tex->m_type == DDI_TEXTURE_CUBE) {
            auto* cube = static_cast<IDirect3DCubeTexture9*>(target);
            for (uint32_t face = 0; face < 6; ++face) {
                DX9_CHECK(cube->LockRect(D3DCUBEMAP_FACES(face), level, &lock, nullptr, 0));
                callbacks.DdiTextureCubeBlt(tex->m_textureId, face, level, lock.pBits,
                                            uint32_t(lock.Pitch), tex->m_format);
                DX9_CHECK(cube->UnlockRect(D3DCUBEMAP_FACES(face), level));
            }
        } else {
            auto* flat = static_cast<IDirect3DTexture9*>(target);
            DX9_CHECK(flat->LockRect(level, &lock, nullptr, 0));
            // The pitch comes from the lock because the driver may pad its rows; it is not derived
            // from the width.
            callbacks.DdiTextureBlt(tex->m_textureId, level, lock.pBits, uint32_t(lock.Pitch),
                                    tex->m_format);
            DX9_CHECK(flat->UnlockRect(level));
        }
    }
    if (staging) {
        DX9_CHECK(context->device->UpdateTexture(staging, tex->texture));
        staging->Release();
    }
    // Has to come last, because the core may drop the pixels that the loop above reads.
    if (tex->flags & DX9_TEX_FLAG_DISCARD_BITS)
        callbacks.DdiTextureDiscardBits(tex->m_textureId);
}

CDx9Texture* TexCreate(Dx9Context* context, uint32_t textureId) {
    // A second object for the same id would overwrite the array slot and leave the first one
    // reachable only through the list.
    ASSERT_MSG(!Dx9TexFind(context, textureId), "!context->texArray[textureId]");
    const GrDdiCallbacks& callbacks = TexCallbacks();
    auto* tex = new CDx9Texture();
    tex->m_context = context;
    tex->m_textureId = textureId;
    tex->m_format = GR_FORMATS;
    // Preloading does not set a distance, so a texture that has never been bound counts as the
    // farthest and is among the first of its level to be reduced.
    tex->distance = __builtin_inff();
    // Not yet used (frames are never 0): its first use counts it in the frame's memory.
    tex->frameStamp = 0;
    tex->m_type = callbacks.DdiTextureGetType(textureId);
    uint32_t levels = 1;
    callbacks.DdiTextureGetInfo(textureId, &tex->width, &tex->height, &levels, &tex->flags);
    // Zero levels would ask Direct3D for a full mip chain and would make `levelCount - 1` wrap, so
    // it becomes 1.
    tex->levelCount = levels ? levels : 1;
    if (tex->m_type == DDI_TEXTURE_CUBE && !(context->adapter.caps & DX9_CAPS_CUBE_MIPMAP))
        tex->levelCount = 1;
    if (tex->m_type != DDI_TEXTURE_2D && tex->m_type != DDI_TEXTURE_CUBE)
        ErrFatal("Texture %u: volume textures are not supported (type %u).", textureId,
                 tex->m_type);

    bool renderTarget = tex->flags & DX9_TEX_FLAG_RENDER_TARGET;
    tex->m_format = TexChooseFormat(context, tex, &tex->bitsPerPixel);
    if (renderTarget && tex->m_format >= GR_FORMATS) {
        LogMsg(LOG_ERROR,
               "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x",
               tex->m_format, unsigned(context->backBuffer.Format), context->texSupportedFormats,
               context->texSupportedRenderTargets, context->adapter.caps);
        ErrAssert("context->texSupportedRenderTargets & (1 << m_format)", __FILE__, __LINE__);
    }
    tex->d3dFormat = tex->m_format < GR_FORMATS ? s_texD3dFormats[tex->m_format] : D3DFMT_UNKNOWN;

    if (tex->d3dFormat != D3DFMT_UNKNOWN) {
        if (renderTarget) {
            tex->pool = DX9_TEX_POOL_DEFAULT;
            TexCreateRenderTarget(context, tex);
        } else {
            TexCreateApi(context, tex, tex->levelCount, 0, D3DPOOL_MANAGED, &tex->texture);
        }
        // Keeps the count at what really exists, because level-of-detail changes are limited by
        // it.
        if (tex->texture && tex->levelCount > tex->texture->GetLevelCount())
            tex->levelCount = tex->texture->GetLevelCount();
        if (tex->texture && (tex->flags & DX9_TEX_FLAG_HIGH_PRIORITY)) {
            tex->texture->SetPriority(1);
            tex->texture->PreLoad();
        }
        if (context->textureDetail && TexCanReduce(tex)) {
            // The level never exceeds the detail setting here, so the reduced count needs no
            // change and SetLOD is called directly. The memory is worked out further down, once
            // the level is settled.
            uint32_t lod = std::min(TexDetailLod(tex, context->textureDetail), tex->levelCount - 1);
            tex->texture->SetLOD(lod);
            tex->lod = lod;
        }
        if (tex->texture && !renderTarget)
            TexUpload(context, tex);
    } else {
        // Nothing the device takes: a small stand-in keeps the draws going.
        tex->flags &= ~DX9_TEX_FLAG_RENDER_TARGET;
        tex->d3dFormat = D3DFMT_A4R4G4B4;
        tex->width = tex->height = 4;
        tex->levelCount = 1;
        tex->bitsPerPixel = 16;
        TexCreateApi(context, tex, 1, 0, D3DPOOL_MANAGED, &tex->texture);
    }

    // Waits until size, level count and level of detail are final, as all of them enter the sum.
    TexComputeMemory(tex);
    TexGrowArray(context, textureId + 1);
    context->texArray[textureId] = tex;
    TexList(context).LinkTail(tex);
    if (callbacks.DdiIdSetBit)
        callbacks.DdiIdSetBit(context->m_deviceIndex, DDI_ID_TEXTURE, textureId);
    return tex;
}

// Marks the texture as used in this frame at that distance.
void TexTouch(Dx9Context* context, CDx9Texture* tex, float distance) {
    // Memory is added on the first use in a frame only, while the distance keeps the nearest use.
    // Two binds at distances 10 and 3 count the bytes once and leave 3.
    if (tex->frameStamp == context->frame) {
        tex->distance = std::min(tex->distance, distance);
    } else {
        tex->frameStamp = context->frame;
        context->texFrameBytes += tex->memory;
        tex->distance = distance;
    }
    TexList(context).LinkTail(tex);
}

void TexSetSupportedFormats(Dx9Context* context) {
    // Starts from nothing, so that running again after a reset cannot leave formats the device no
    // longer offers.
    context->texSupportedFormats = 0;
    context->texSupportedRenderTargets = 0;
    context->adapter.caps &= ~uint32_t(DX9_CAPS_RT_TEXTURE | DX9_CAPS_RT_TEXTURE_ALPHA);
    IDirect3D9* d3d = Dx9BindGetD3d();
    if (!d3d || !context->device)
        return;
    D3DDEVTYPE type =
        context->adapter.deviceType == DX9_DEVTYPE_HAL ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF;
    D3DFORMAT display = context->displayMode.Format;
    uint32_t compat = context->adapter.compatFlags;
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        D3DFORMAT d3dFormat = s_texD3dFormats[format];
        if (d3dFormat == D3DFMT_UNKNOWN)
            continue;
        // Skipping the whole iteration also keeps these formats out of the render targets.
        if ((compat & COMPAT_NO_TEXTURE_32_24) &&
            (format == GR_FORMAT_ARGB_8888 || format == GR_FORMAT_XRGB_8888 ||
             format == GR_FORMAT_RGB_888))
            continue;
        HRESULT result = d3d->CheckDeviceFormat(context->adapter.ordinal, type, display, 0,
                                                D3DRTYPE_TEXTURE, d3dFormat);
        ASSERT_MSG(result == D3D_OK || result == D3DERR_NOTAVAILABLE,
                   "(result == D3D_OK) || (result == D3DERR_NOTAVAILABLE)");
        if (result == D3D_OK)
            context->texSupportedFormats |= 1u << format;
        if (compat & COMPAT_NO_RENDER_TARGETS)
            continue;
        // A render target has to work together with the depth buffer in use as well, so both
        // checks must succeed. The result for plain textures does not matter here.
        if (FAILED(d3d->CheckDeviceFormat(context->adapter.ordinal, type, display,
                                          D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, d3dFormat)) ||
            FAILED(d3d->CheckDepthStencilMatch(context->adapter.ordinal, type, display, d3dFormat,
                                               context->depthFormat)))
            continue;
        context->texSupportedRenderTargets |= 1u << format;
        context->adapter.caps |= DX9_CAPS_RT_TEXTURE;
        if (TEX_ALPHA_FORMATS & (1u << format))
            context->adapter.caps |= DX9_CAPS_RT_TEXTURE_ALPHA;
    }
}

// Where the core writes a level's part of an updated rectangle: its first texel,
// widened to whole blocks of the source and destination formats as the core widens it.
uint32_t TexRectOffset(uint32_t sourceFormat, uint32_t destFormat, const uint32_t rect[4],
                       uint32_t level, uint32_t pitch) {
    Coord2u block, destBlock;
    // An unknown source format falls back to the destination's block size, which makes the
    // widening depend on the destination alone.
    ImgFmtGetBlockDims(&block, sourceFormat < GR_FORMATS ? sourceFormat : destFormat);
    ImgFmtGetBlockDims(&destBlock, destFormat);
    if (destBlock.x > block.x)
        block = destBlock;
    uint32_t x0 = (rect[0] >> level) / block.x * block.x,
             y0 = (rect[1] >> level) / block.y * block.y;
    // Takes a 4 by 4 block destination at 8 bits a texel and a rectangle starting at 10, 6. The
    // start is rounded down to 8, 4, a block has 16 bytes, and the offset is one pitch plus 32.
    // With a destination of single 32-bit texels and a source in 4 by 4 blocks, the same start
    // gives four pitches plus 32.
    uint32_t blockBytes = ImgFmtGetBitCount(destFormat) * destBlock.x * destBlock.y / 8;
    return (y0 / destBlock.y) * pitch + (x0 / destBlock.x) * blockBytes;
}

} // namespace

D3DFORMAT Dx9TexD3dFormat(uint32_t format) {
    return format < GR_FORMATS ? s_texD3dFormats[format] : D3DFMT_UNKNOWN;
}

// Only looks: ids past the end of the array and ids not created yet both give null, without asking
// the core.
CDx9Texture* Dx9TexFind(Dx9Context* context, uint32_t textureId) {
    if (textureId >= context->texArray.Count())
        return nullptr;
    return static_cast<CDx9Texture*>(context->texArray[textureId]);
}

// Finds the texture or creates it. Null means there is no device or the core does not vouch for
// the id, so callers have to test the result. A texture returned may still lack its API texture if
// Direct3D refused it.
CDx9Texture* Dx9TexGet(Dx9Context* context, uint32_t textureId) {
    if (CDx9Texture* tex = Dx9TexFind(context, textureId))
        return tex;
    // Ids come from packets: one the core does not hold has no data to read.
    const GrDdiCallbacks& callbacks = TexCallbacks();
    if (!context->device || textureId == DDI_INVALID_ID || !callbacks.DdiTextureIsValid ||
        !callbacks.DdiTextureIsValid(textureId))
        return nullptr;
    return TexCreate(context, textureId);
}

// Gives the caller a reference to the top level, to be released by the caller; on failure
// `surface` is null. For read-back, a render target is first copied to system memory, because its
// own surface cannot be locked.
uint32_t Dx9TexGetSurface(Dx9Context* context, uint32_t textureId, bool forReadBack,
                          bool requireRenderTarget, uint32_t* format, uint32_t* width,
                          uint32_t* height, IDirect3DSurface9** surface) {
    *surface = nullptr;
    CDx9Texture* tex = Dx9TexGet(context, textureId);
    if (!tex || (requireRenderTarget && !(tex->flags & DX9_TEX_FLAG_RENDER_TARGET)))
        return DDI_RESULT_UNSUPPORTED;
    ASSERT_MSG(tex->m_type == DDI_TEXTURE_2D, "m_type == DDI_TEXTURE_2D");
    if (!tex->texture)
        return DDI_RESULT_OUT_OF_MEMORY;
    *format = tex->m_format;
    *width = tex->width;
    *height = tex->height;
    IDirect3DSurface9* level = nullptr;
    DX9_CHECK(tex->Texture2d()->GetSurfaceLevel(0, &level));
    if (!forReadBack || !(tex->flags & DX9_TEX_FLAG_RENDER_TARGET)) {
        *surface = level;
        return DDI_RESULT_OK;
    }
    // The copy's texture stays with the object and is reused by later read-backs, until TexDelete
    // releases it.
    if (!tex->m_bufferStaging &&
        FAILED(Dx9ApiCreateTexture(context->device, tex->width, tex->height, 1, 0, tex->d3dFormat,
                                   D3DPOOL_SYSTEMMEM, &tex->m_bufferStaging))) {
        tex->m_bufferStaging = nullptr;
        level->Release();
        return DDI_RESULT_OUT_OF_MEMORY;
    }
    IDirect3DSurface9* stagingSurface = nullptr;
    DX9_CHECK(tex->m_bufferStaging->GetSurfaceLevel(0, &stagingSurface));
    ASSERT_MSG(stagingSurface, "stagingSurface");
    HRESULT result = Dx9ApiGetRenderTargetData(context->device, level, stagingSurface);
    // The render target's level is no longer needed once copied, whatever the result. The staging
    // surface is kept only on success, when its reference passes to the caller.
    level->Release();
    if (SUCCEEDED(result)) {
        *surface = stagingSurface;
        return DDI_RESULT_OK;
    }
    stagingSurface->Release();
    // An internal driver error is answered with a requested device reset, while a lost device is
    // only reported.
    if (result == D3DERR_DRIVERINTERNALERROR) {
        Dx9DevRequestReset(context);
        return DDI_RESULT_NEEDS_RESET;
    }
    if (result == D3DERR_DEVICELOST)
        return DDI_RESULT_DEVICE_LOST;
    if (result == D3DERR_NOTAVAILABLE)
        return DDI_RESULT_UNSUPPORTED;
    DX9_CHECK(result);
    return DDI_RESULT_UNSUPPORTED;
}

bool Dx9TexGetSize(Dx9Context* context, uint32_t textureId, uint32_t* width, uint32_t* height) {
    CDx9Texture* tex = Dx9TexFind(context, textureId);
    if (!tex)
        return false;
    *width = tex->width;
    *height = tex->height;
    return true;
}

// Brings the samplers from the recorded ids to the requested ones with as few SetTexture calls as
// possible. With 5, 7, 9 bound and 5, 8 requested, stage 2 is emptied, stage 1 gets 8 and stage 0
// is left alone.
void Dx9TexBindSamplers(const uint32_t* textureIds, Dx9Context* context, uint32_t samplerCount,
                        float distance) {
    ASSERT_MSG(samplerCount <= SHADER_MAX_STAGES, "samplerCount <= SHADER_MAX_STAGES");
    IDirect3DDevice9* device = context->device;
    // Stages beyond the old count may hold leftovers in the record, so they are marked empty
    // before anything is compared with them.
    while (context->texBoundCount < samplerCount)
        context->texBound[context->texBoundCount++] = DDI_INVALID_ID;
    for (uint32_t stage = context->texBoundCount; stage-- > 0;) {
        bool unused = stage >= samplerCount || textureIds[stage] == DDI_INVALID_ID;
        if (unused && context->texBound[stage] != DDI_INVALID_ID) {
            device->SetTexture(stage, nullptr);
            context->texBound[stage] = DDI_INVALID_ID;
        }
    }
    context->texBoundCount = samplerCount;
    for (uint32_t stage = samplerCount; stage-- > 0;) {
        uint32_t textureId = textureIds[stage];
        if (textureId == context->texBound[stage])
            continue;
        // Invalid ids do not get this far: the loop above emptied their stages, so they matched
        // the record and were skipped.
        ASSERT_MSG(textureId != DDI_INVALID_ID, "textureId[index] != DDI_INVALID_ID");
        CDx9Texture* tex = Dx9TexGet(context, textureId);
        if (tex)
            TexTouch(context, tex, distance);
        // Without an API texture the sampler draws none rather than the previous one.
        device->SetTexture(stage, tex ? tex->texture : nullptr);
        // The id is recorded even when no texture could be bound, so the same request does not try
        // again until the record changes.
        context->texBound[stage] = textureId;
    }
}

void Dx9TexUnbindSamplers(Dx9Context* context) {
    for (uint32_t stage = 0; stage < context->texBoundCount; ++stage)
        if (context->texBound[stage] != DDI_INVALID_ID && context->device)
            context->device->SetTexture(stage, nullptr);
    // With an empty record, the next Dx9TexBindSamplers treats each id as new and so marks its
    // texture as used again.
    context->texBoundCount = 0;
}

// Creates the textures named in a bit set and counts them in this frame's memory without binding
// them. A missing or lost device is no error, since the textures are made at first use anyway.
uint32_t Dx9TexPreload(Dx9Context* context, const DdiPreloadTextures* packet) {
    if (!context || !context->device || context->devLost)
        return DDI_RESULT_OK;
    // The word count may not reach past the packet it came in.
    uint32_t words = packet->wordCount;
    // Only whole words that lie inside the packet count: 12 bytes after the header give room for
    // 3.
    uint32_t room = packet->hdr.size > sizeof(DdiPreloadTextures)
                        ? (packet->hdr.size - uint32_t(sizeof(DdiPreloadTextures))) / 4
                        : 0;
    if (words > room)
        words = room;
    // Keeps `32 * words + 1` within 32 bits; the largest count let through is 134217727.
    if (words > (UINT32_MAX - 1) / 32)
        words = (UINT32_MAX - 1) / 32;
    TexGrowArray(context, 32 * words + 1);
    const uint32_t* bits = DdiPreloadTexturesWords(packet);
    for (uint32_t word = 0; word < words; ++word) {
        for (uint32_t set = bits[word]; set; set &= set - 1) {
            // Bit 5 of word 2 is texture 69. Ids that Dx9TexGet refuses are passed over and the
            // rest still load.
            uint32_t textureId = 32 * word + uint32_t(__builtin_ctz(set));
            CDx9Texture* tex = Dx9TexGet(context, textureId);
            if (!tex)
                continue;
            if (tex->frameStamp != context->frame) {
                tex->frameStamp = context->frame;
                context->texFrameBytes += tex->memory;
            }
            TexList(context).LinkTail(tex);
        }
    }
    return DDI_RESULT_OK;
}

// Copies a changed rectangle of the core's data into an existing texture, at all its levels. A
// texture not created yet needs nothing, because its creation reads the current data.
uint32_t Dx9TexUpdateRect(Dx9Context* context, const DdiUpdateTex& packet) {
    if (!context)
        return DDI_RESULT_NO_DEVICE;
    CDx9Texture* tex = Dx9TexFind(context, packet.textureId);
    if (!tex)
        return DDI_RESULT_OK;
    if (context->devLost) {
        // Made again from the core's data at its next use.
        TexDelete(tex);
        return DDI_RESULT_OK;
    }
    // The stand-in of an unsupported format has nothing of the data's shape to update.
    if (!tex->texture || tex->m_format >= GR_FORMATS)
        return DDI_RESULT_OK;
    ASSERT_MSG(tex->m_type == DDI_TEXTURE_2D, "m_type == DDI_TEXTURE_2D");
    // A default-pool texture is updated through a system-memory copy with the same number of
    // levels, which stays with the object for the next update.
    if (tex->pool == DX9_TEX_POOL_DEFAULT && !tex->m_bufferStaging &&
        FAILED(Dx9ApiCreateTexture(context->device, tex->width, tex->height, tex->levelCount, 0,
                                   tex->d3dFormat, D3DPOOL_SYSTEMMEM, &tex->m_bufferStaging))) {
        tex->m_bufferStaging = nullptr;
        return DDI_RESULT_OK;
    }
    uint32_t rect[4] = {packet.left, packet.top, std::min(packet.right, tex->width),
                        std::min(packet.bottom, tex->height)};
    // Only the right and bottom edges are cut to the texture, so a rectangle starting outside it
    // comes out empty and ends here, before anything is locked.
    if (rect[0] >= rect[2] || rect[1] >= rect[3])
        return DDI_RESULT_OK;
    const GrDdiCallbacks& callbacks = TexCallbacks();
    uint32_t sourceFormat = GR_FORMATS, bits = 0;
    // Candidate 0 stands for the format of the core's own data. If the callback refuses,
    // GR_FORMATS remains and TexRectOffset uses the destination's blocks.
    callbacks.DdiTextureGetFormat(tex->m_textureId, 0, &sourceFormat, &bits);
    IDirect3DTexture9* target =
        tex->pool == DX9_TEX_POOL_DEFAULT ? tex->m_bufferStaging : tex->Texture2d();
    // Capped so that the two arrays below can hold every level. The copy may also come from
    // Dx9TexGetSurface, which makes it with one level only.
    uint32_t levels = std::min(uint32_t(target->GetLevelCount()), uint32_t(MAX_LEVEL_COUNT));
    // The core fills as many levels as its data holds: a texture with fewer is left alone.
    if (levels < std::min(tex->levelCount, uint32_t(MAX_LEVEL_COUNT - 1)))
        return DDI_RESULT_OK;
    void* dest[MAX_LEVEL_COUNT] = {};
    uint32_t pitch[MAX_LEVEL_COUNT] = {};
    for (uint32_t level = 0; level < levels; ++level) {
        D3DLOCKED_RECT lock = {};
        // The flag keeps the locks from marking whole levels as changed; the rectangle alone is
        // marked after the write. All levels are locked together because the core fills them in a
        // single call.
        DX9_CHECK(target->LockRect(level, &lock, nullptr, D3DLOCK_NO_DIRTY_UPDATE));
        ASSERT_MSG(lock.pBits, "lock.pBits");
        pitch[level] = uint32_t(lock.Pitch);
        dest[level] = static_cast<uint8_t*>(lock.pBits) +
                      TexRectOffset(sourceFormat, tex->m_format, rect, level, pitch[level]);
    }
    callbacks.DdiTextureBltRect(tex->m_textureId, rect, dest, pitch, tex->m_format);
    for (uint32_t level = 0; level < levels; ++level)
        DX9_CHECK(target->UnlockRect(level));
    RECT dirty = {LONG(rect[0]), LONG(rect[1]), LONG(rect[2]), LONG(rect[3])};
    // The rectangle is given in texels of the top level. Without it the change would stay in
    // system memory, as the locks recorded nothing.
    DX9_CHECK(target->AddDirtyRect(&dirty));
    // UpdateTexture carries the dirty part over to the default pool. A managed texture is its own
    // target, and Direct3D uploads it when it is next needed.
    if (target != tex->texture)
        DX9_CHECK(context->device->UpdateTexture(target, tex->texture));
    return DDI_RESULT_OK;
}

void Dx9TexRelease(Dx9Context* context, uint32_t textureId) {
    CDx9Texture* tex = Dx9TexFind(context, textureId);
    if (!tex)
        return;
    // The device would go on drawing into a texture that is being freed, so the current render
    // target has to be changed first.
    ASSERT_MSG(textureId != IDxDeviceGetRenderTarget(context),
               "textureId != IDxDeviceGetRenderTarget(context)");
    TexDelete(tex);
}

// With `destroy` it removes every object. Without it, only the API textures of the default pool
// go, since Direct3D cannot reset a device while they exist; the objects stay in the list, and
// Dx9TexRecreate finds them by their null texture.
void Dx9TexReleaseAll(Dx9Context* context, bool destroy) {
    for (uint32_t id = 0; id < context->texArray.Count(); ++id) {
        auto* tex = static_cast<CDx9Texture*>(context->texArray[id]);
        if (!tex)
            continue;
        if (destroy) {
            TexDelete(tex);
        } else if (tex->pool == DX9_TEX_POOL_DEFAULT && tex->texture) {
            tex->texture->Release();
            tex->texture = nullptr;
        }
    }
    if (destroy) {
        // TexDelete only empties slots, which is why the loop above can run over the array; the
        // array itself is shortened here.
        context->texArray.Shrink(0);
        context->texBoundCount = 0;
        context->texReducedCount = 0;
    }
}

void Dx9TexRecreate(Dx9Context* context) {
    // Has to come before any texture is made, because TexChooseFormat picks from these masks.
    TexSetSupportedFormats(context);
    // Gathered first, because deleting and recreating changes the list being walked.
    TArray<CDx9Texture*> missing;
    for (CDx9Texture* tex = TexList(context).Head(); tex; tex = context->texList.Next(tex))
        if (!tex->texture)
            missing.Add(tex);
    // Render targets first: they need the video memory in one piece.
    std::sort(missing.begin(), missing.end(), [](const CDx9Texture* a, const CDx9Texture* b) {
        bool rtA = a->flags & DX9_TEX_FLAG_RENDER_TARGET,
             rtB = b->flags & DX9_TEX_FLAG_RENDER_TARGET;
        if (rtA != rtB)
            return rtA;
        bool hiA = a->flags & DX9_TEX_FLAG_HIGH_PRIORITY,
             hiB = b->flags & DX9_TEX_FLAG_HIGH_PRIORITY;
        if (hiA != hiB)
            return hiA;
        // Within the same class the largest go first, while free memory is least broken up.
        return a->memory > b->memory;
    });
    for (uint32_t index = 0; index < missing.Count(); ++index) {
        // The id is copied out because TexDelete frees the object that holds it. If the core no
        // longer knows the id, the texture is simply not made again.
        uint32_t textureId = missing[index]->m_textureId;
        TexDelete(missing[index]);
        Dx9TexGet(context, textureId);
    }
}

void Dx9TexSetDetail(Dx9Context* context, uint32_t level) {
    if (level == context->textureDetail)
        return;
    // The new detail and the zero count are in place before the loop, as TexSetLod compares with
    // them. A texture at level 2 moving to a detail of 1 counts as leaving the reduced state, and
    // the test for zero in TexSetLod then keeps the count from wrapping.
    context->textureDetail = level;
    context->texReducedCount = 0;
    if (context->devLost)
        return;
    for (CDx9Texture* tex = TexList(context).Head(); tex; tex = context->texList.Next(tex))
        TexSetLod(tex, TexDetailLod(tex, level));
}

// Compares the memory used in this frame with the budget and reacts: over budget it reduces
// several textures by a level each, and with room to spare for long enough it restores one texture
// by one level.
void Dx9TexEndFrame(Dx9Context* context, uint32_t otherMemory) {
    uint64_t budget = context->videoMemoryBudget;
    uint64_t total = uint64_t(otherMemory) + context->texFrameBytes;
    // When other memory alone takes seven eighths of the budget, shrinking textures could gain
    // little, so they are left as they are.
    if (otherMemory >= budget * 7 / 8)
        return;
    uint32_t frame = context->frame;
    TArray<CDx9Texture*> candidates;
    if (total > budget) {
        // Stamped even if no texture can be reduced, so restoring waits for a stretch of frames
        // that stayed within the budget.
        context->texLastReduction = frame;
        for (CDx9Texture* tex = TexList(context).Head(); tex; tex = context->texList.Next(tex))
            if (tex->frameStamp == frame && !(tex->flags & DX9_TEX_FLAG_UNMANAGED) &&
                TexCanReduce(tex) && tex->lod + 1 < tex->levelCount)
                candidates.Add(tex);
        // Sharpest first, then the farthest.
        std::sort(candidates.begin(), candidates.end(),
                  [](const CDx9Texture* a, const CDx9Texture* b) {
                      // At equal sharpness the farthest texture goes first, where the loss shows
                      // least. Taking the lowest level first spreads the reductions instead of
                      // wearing one texture down.
                      return a->lod != b->lod ? a->lod < b->lod : a->distance > b->distance;
                  });
        // Stops as soon as the estimate fits, and is capped per frame, so a large excess is worked
        // off over several frames.
        for (uint32_t index = 0;
             index < candidates.Count() && index < DX9_TEX_REDUCTIONS_PER_FRAME && total > budget;
             ++index) {
            CDx9Texture* tex = candidates[index];
            uint32_t before = tex->memory;
            TexSetLod(tex, tex->lod + 1);
            // A 1024 by 1024 texture at 32 bits with mips going from level 0 to 1 takes 4194304
            // bytes off the total.
            total -= before - tex->memory;
        }
        return;
    }
    // Restoring needs a reduced texture, enough frames since the last excess, and a margin below
    // the budget. The wait and the margin keep a texture from switching back and forth between two
    // levels.
    if (!context->texReducedCount || frame - context->texLastReduction <= DX9_TEX_RESTORE_FRAMES ||
        total + DX9_TEX_RESTORE_MARGIN >= budget)
        return;
    CDx9Texture* best = nullptr;
    for (CDx9Texture* tex = TexList(context).Head(); tex; tex = context->texList.Next(tex)) {
        // Only textures used in this frame are in the total. The last test keeps a restore from
        // going past the detail setting and also ensures that `lod - 1` does not wrap.
        if (tex->frameStamp != frame || (tex->flags & DX9_TEX_FLAG_UNMANAGED) ||
            !TexCanReduce(tex) || tex->lod <= context->textureDetail)
            continue;
        // Most reduced first, then the nearest.
        if (!best || tex->lod > best->lod ||
            (tex->lod == best->lod && tex->distance < best->distance))
            best = tex;
    }
    if (!best)
        return;
    // Works out the total with the sharper level before changing anything. The margin has to
    // remain afterwards as well, or the next frame could be over budget and undo the step.
    if (total - best->memory + TexMemoryAt(best, best->lod - 1) + DX9_TEX_RESTORE_MARGIN < budget)
        TexSetLod(best, best->lod - 1);
}

// Null brings the core's own callbacks back.
void Dx9TexTestSetCallbacks(const GrDdiCallbacks* callbacks) {
    s_texTestCallbacks = callbacks;
}

// Enters a render target without asking the core for anything, filling in the fields that
// TexCreate would otherwise get from the callbacks. The object goes into the array and the list as
// usual, so lookups and release work on it; without a usable device it has no API texture.
CDx9Texture* Dx9TexTestAddRenderTarget(Dx9Context* context, uint32_t textureId, uint32_t width,
                                       uint32_t height) {
    ASSERT_MSG(!Dx9TexFind(context, textureId), "!context->texArray[textureId]");
    TexGrowArray(context, textureId + 1);
    auto* tex = new CDx9Texture();
    tex->m_context = context;
    tex->m_textureId = textureId;
    tex->pool = DX9_TEX_POOL_DEFAULT;
    tex->width = width;
    tex->height = height;
    tex->flags = DX9_TEX_FLAG_RENDER_TARGET;
    tex->m_format = GR_FORMAT_ARGB_8888;
    tex->d3dFormat = D3DFMT_A8R8G8B8;
    tex->bitsPerPixel = 32;
    tex->frameStamp = 0;
    TexComputeMemory(tex);
    context->texArray[textureId] = tex;
    TexList(context).LinkTail(tex);
    if (context->device && !context->devLost)
        TexCreateRenderTarget(context, tex);
    return tex;
}

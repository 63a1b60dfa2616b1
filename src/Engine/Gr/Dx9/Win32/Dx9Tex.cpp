#include "Engine/Gr/Dx9/Win32/Dx9Tex.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Dev.h"
#include "Engine/Gr/Dx9/Win32/Dx9Hooks.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

void TexReleaseApi(CDx9Texture* tex) {
    if (tex->texture)
        tex->texture->Release();
    tex->texture = nullptr;
}

void TexDelete(CDx9Texture* tex) {
    TexReleaseApi(tex);
    if (tex->m_bufferStaging)
        tex->m_bufferStaging->Release();
    delete tex;
}

// A render target lives in the default pool; when video memory is short the managed
// copies and the buffers make room for one more try.
bool TexCreateRenderTarget(Dx9Context* context, CDx9Texture* tex) {
    IDirect3DDevice9* device = context->device;
    for (int attempt = 0; attempt < 2; ++attempt) {
        HRESULT result = Dx9ApiCreateTexture(device, tex->width, tex->height, 1, D3DUSAGE_RENDERTARGET,
                                             tex->d3dFormat, D3DPOOL_DEFAULT, &tex->texture);
        if (SUCCEEDED(result))
            return true;
        device->EvictManagedResources();
        if (!context->drawInBatch)
            Dx9BufferReleaseAll(context);
    }
    return false;
}

} // namespace

CDx9Texture* Dx9TexFind(Dx9Context* context, uint32_t textureId) {
    if (textureId >= context->texArray.Count())
        return nullptr;
    return static_cast<CDx9Texture*>(context->texArray[textureId]);
}

uint32_t Dx9TexGetSurface(Dx9Context* context, uint32_t textureId, bool forReadBack,
                          bool requireRenderTarget, uint32_t* format, uint32_t* width,
                          uint32_t* height, IDirect3DSurface9** surface) {
    *surface = nullptr;
    CDx9Texture* tex = Dx9TexFind(context, textureId);
    if (!tex || (requireRenderTarget && !(tex->flags & DX9_TEX_FLAG_RENDER_TARGET)))
        return DDI_RESULT_UNSUPPORTED;
    ASSERT_MSG(tex->m_type == DDI_TEXTURE_2D, "m_type == DDI_TEXTURE_2D");
    if (!tex->texture)
        return DDI_RESULT_OUT_OF_MEMORY;
    *format = tex->m_format;
    *width = tex->width;
    *height = tex->height;
    IDirect3DSurface9* level = nullptr;
    DX9_CHECK(tex->texture->GetSurfaceLevel(0, &level));
    if (!forReadBack || !(tex->flags & DX9_TEX_FLAG_RENDER_TARGET)) {
        *surface = level;
        return DDI_RESULT_OK;
    }
    if (!tex->m_bufferStaging &&
        FAILED(Dx9ApiCreateTexture(context->device, tex->width, tex->height, 1, 0, tex->d3dFormat,
                                   D3DPOOL_SYSTEMMEM, &tex->m_bufferStaging))) {
        level->Release();
        return DDI_RESULT_OUT_OF_MEMORY;
    }
    IDirect3DSurface9* stagingSurface = nullptr;
    DX9_CHECK(tex->m_bufferStaging->GetSurfaceLevel(0, &stagingSurface));
    HRESULT result = Dx9ApiGetRenderTargetData(context->device, level, stagingSurface);
    level->Release();
    if (SUCCEEDED(result)) {
        *surface = stagingSurface;
        return DDI_RESULT_OK;
    }
    stagingSurface->Release();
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

void Dx9TexReleaseAll(Dx9Context* context, bool destroy) {
    for (uint32_t id = 0; id < context->texArray.Count(); ++id) {
        auto* tex = static_cast<CDx9Texture*>(context->texArray[id]);
        if (!tex)
            continue;
        if (destroy) {
            TexDelete(tex);
            context->texArray[id] = nullptr;
        } else if (tex->pool == DX9_TEX_POOL_DEFAULT) {
            TexReleaseApi(tex);
        }
    }
    if (destroy)
        context->texArray.Shrink(0);
}

void Dx9TexRecreate(Dx9Context* context) {
    // Render targets first: they need the video memory in one piece.
    for (uint32_t id = 0; id < context->texArray.Count(); ++id) {
        auto* tex = static_cast<CDx9Texture*>(context->texArray[id]);
        if (tex && !tex->texture && (tex->flags & DX9_TEX_FLAG_RENDER_TARGET))
            TexCreateRenderTarget(context, tex);
    }
}

void Dx9TexSetDetail(Dx9Context* context, uint32_t level) {
    context->textureDetail = level;
}

void Dx9TexEndFrame(Dx9Context*, uint32_t) {}

void Dx9TexRelease(Dx9Context* context, uint32_t textureId) {
    CDx9Texture* tex = Dx9TexFind(context, textureId);
    if (!tex)
        return;
    ASSERT_MSG(textureId != IDxDeviceGetRenderTarget(context), "textureId != IDxDeviceGetRenderTarget(context)");
    TexDelete(tex);
    context->texArray[textureId] = nullptr;
}

CDx9Texture* Dx9TexTestAddRenderTarget(Dx9Context* context, uint32_t textureId, uint32_t width,
                                       uint32_t height) {
    ASSERT_MSG(!Dx9TexFind(context, textureId), "!context->texArray[textureId]");
    uint32_t count = context->texArray.Count();
    if (textureId >= count) {
        context->texArray.SetCount(textureId + 1);
        for (uint32_t id = count; id <= textureId; ++id)
            context->texArray[id] = nullptr;
    }
    auto* tex = new CDx9Texture();
    tex->m_context = context;
    tex->m_textureId = textureId;
    tex->pool = DX9_TEX_POOL_DEFAULT;
    tex->width = width;
    tex->height = height;
    tex->flags = DX9_TEX_FLAG_RENDER_TARGET;
    tex->m_format = GR_FORMAT_ARGB_8888;
    tex->d3dFormat = D3DFMT_A8R8G8B8;
    context->texArray[textureId] = tex;
    if (context->device && !context->devLost)
        TexCreateRenderTarget(context, tex);
    return tex;
}

/*
 * Switches drawing between the back buffer and render-target textures, copies the back buffer into
 * a texture, and reads the current target back to the caller. The three commands refuse to work
 * without a device or while it is lost. They share devRenderTarget, which setting a target records
 * and the other two consult: the copy demands the back buffer, while read back takes whichever is
 * current. Surfaces obtained for one call are released within it; the default surfaces, the extra
 * depth buffer and the read-back surface stay in the context for reuse.
 */
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Dev.h"
#include "Engine/Gr/Dx9/Win32/Dx9Hud.h"
#include "Engine/Gr/Dx9/Win32/Dx9Tex.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// Each successful fetch adds a reference that the context holds until the cached surfaces are
// released, so a surface is fetched only when its pointer is null.
void TargetFetchSurfaces(Dx9Context* context) {
    if (!context->backBufferSurface)
        DX9_CHECK(context->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &context->backBufferSurface));
    // This returns whichever depth surface is bound now, so it must run before another one is set;
    // otherwise the default could not be put back later.
    if (!context->depthSurface)
        DX9_CHECK(context->device->GetDepthStencilSurface(&context->depthSurface));
}

// The extra depth buffer grows to cover the target and is never shrunk. Out of video
// memory: none (answer 8).
uint32_t TargetGrowExtraDepth(Dx9Context* context, uint32_t width, uint32_t height) {
    if (context->extraDepth && context->extraDepthWidth >= width && context->extraDepthHeight >= height)
        return DDI_RESULT_OK;
    // Each side takes the larger value: a 512 x 256 buffer asked to cover 256 x 512 becomes 512 x
    // 512, so switching between the two targets does not re-create it.
    uint32_t newWidth = context->extraDepthWidth > width ? context->extraDepthWidth : width;
    uint32_t newHeight = context->extraDepthHeight > height ? context->extraDepthHeight : height;
    // The old buffer goes first, so its memory is available to the new one. Pointer and size are
    // cleared together, which leaves a consistent "none" if creation fails.
    if (context->extraDepth)
        context->extraDepth->Release();
    context->extraDepth = nullptr;
    context->extraDepthWidth = context->extraDepthHeight = 0;
    context->device->EvictManagedResources();
    HRESULT result = Dx9ApiCreateDepthStencil(context->device, newWidth, newHeight, context->depthFormat,
                                              &context->extraDepth);
    // Running out of video memory is an expected answer, and the caller goes on without depth;
    // other failures go to the check below.
    if (result == D3DERR_OUTOFVIDEOMEMORY)
        return DDI_RESULT_OUT_OF_MEMORY;
    DX9_CHECK(result);
    context->extraDepthWidth = newWidth;
    context->extraDepthHeight = newHeight;
    return DDI_RESULT_OK;
}

// Formats with and without alpha share a code where their bit layout is the same. A format outside
// the list asserts.
uint32_t TargetReadFormat(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_R8G8B8:
        return GR_FORMAT_RGB_888;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return GR_FORMAT_ARGB_8888;
    case D3DFMT_R5G6B5:
        return GR_FORMAT_RGB_565;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return GR_FORMAT_ARGB_1555;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        return GR_FORMAT_ARGB_4444;
    default:
        ErrAssert("No valid case for switch variable 'mode.Format'", __FILE__, __LINE__);
    }
}

// The anti-aliased back buffer resolved into a plain render target; null when that fails.
IDirect3DSurface9* TargetResolve(Dx9Context* context, IDirect3DSurface9* backBuffer) {
    // Direct3D cannot read a multisampled surface back directly, so the samples are first combined
    // by a StretchRect into a surface of the same size and format. The caller must release the
    // result.
    const D3DSURFACE_DESC& desc = context->backBuffer;
    IDirect3DDevice9* device = context->device;
    IDirect3DSurface9* resolve = nullptr;
    HRESULT result = Dx9ApiCreateRenderTarget(device, desc.Width, desc.Height, desc.Format, &resolve);
    if (FAILED(result)) {
        // Managed resources can be uploaded again by the runtime, so their video memory is given
        // up for one second try.
        device->EvictManagedResources();
        result = Dx9ApiCreateRenderTarget(device, desc.Width, desc.Height, desc.Format, &resolve);
    }
    if (FAILED(result)) {
        LogMsg(LOG_ERROR, u"Unable to create temp resolving surface for anti-aliased back buffer. (%u, %u) %u 0x%08x",
               desc.Width, desc.Height, unsigned(desc.Format), unsigned(result));
        return nullptr;
    }
    result = Dx9ApiStretchRect(device, backBuffer, resolve, D3DTEXF_POINT);
    if (FAILED(result)) {
        LogMsg(LOG_ERROR, u"StretchRect to resolve surface failed. (%u, %u) %u 0x%08x", desc.Width, desc.Height,
               unsigned(desc.Format), unsigned(result));
        resolve->Release();
        return nullptr;
    }
    return resolve;
}

uint32_t TargetReadResult(HRESULT transfer) {
    if (SUCCEEDED(transfer))
        return DDI_RESULT_OK;
    if (transfer == D3DERR_DEVICELOST)
        return DDI_RESULT_DEVICE_LOST;
    if (transfer == D3DERR_NOTAVAILABLE)
        return DDI_RESULT_UNSUPPORTED;
    return DDI_RESULT_NOT_IMPLEMENTED;
}

// Hands the locked bits to the core's routine; without them it clears the caller's buffer.
void TargetCopy(const DdiReadBack& cmd, IDirect3DSurface9* surface, uint32_t sourceFormat, uint32_t width,
                uint32_t height) {
    // The copy routine is called on both paths. Null bits with pitch 0 tell it that there are no
    // pixels, which also covers a lock that fails.
    D3DLOCKED_RECT locked;
    if (surface && SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        // The bits are valid only until the unlock. The driver's pitch is passed on because rows
        // may be longer than width times pixel size.
        cmd.copy(cmd.bits, cmd.format, cmd.width, cmd.height, locked.pBits, sourceFormat, width, height,
                 uint32_t(locked.Pitch));
        surface->UnlockRect();
    } else {
        cmd.copy(cmd.bits, cmd.format, cmd.width, cmd.height, nullptr, sourceFormat, width, height, 0);
    }
}

uint32_t TargetReadTexture(Dx9Context* context, const DdiReadBack& cmd) {
    uint32_t format = 0, width = 0, height = 0;
    IDirect3DSurface9* surface = nullptr;
    uint32_t result = Dx9TexGetSurface(context, context->devRenderTarget, true, true, &format, &width, &height,
                                       &surface);
    // On this path the copy routine is not called, so the caller's buffer keeps its contents.
    if (result)
        return result;
    if (width && height)
        TargetCopy(cmd, surface, format, width, height);
    surface->Release();
    return DDI_RESULT_OK;
}

} // namespace

uint32_t Dx9DevOnSetRenderTarget(Dx9Context* context, const DdiSetRenderTarget& cmd) {
    if (!context || !context->device)
        return DDI_RESULT_NO_DEVICE;
    if (context->devLost)
        return DDI_RESULT_DEVICE_LOST;
    IDirect3DDevice9* device = context->device;
    // Done before any target is changed, while the default depth surface can still be bound.
    TargetFetchSurfaces(context);
    if (cmd.textureId == DDI_INVALID_ID) {
        context->devRenderTarget = DDI_INVALID_ID;
        context->depthDisabled = 0;
        context->depthMissing = 0;
        DX9_CHECK(Dx9ApiSetRenderTarget(device, context->backBufferSurface));
        DX9_CHECK(device->SetDepthStencilSurface(context->depthSurface));
        // The viewport is stored as fractions, and Direct3D resets it to the full target on a
        // switch, so it is computed again from the back buffer's size.
        Dx9DevApplyViewport(context);
        return DDI_RESULT_OK;
    }
    uint32_t format = 0, width = 0, height = 0;
    IDirect3DSurface9* surface = nullptr;
    uint32_t result = Dx9TexGetSurface(context, cmd.textureId, false, true, &format, &width, &height, &surface);
    if (result)
        return result; // the previous target stays in effect
    IDirect3DSurface9* depth = nullptr;
    // The compatibility flag binds a depth surface even when the command wants none; depthDisabled
    // below still follows the command alone.
    if (cmd.useDepth || (context->adapter.compatFlags & COMPAT_RT_ALWAYS_DEPTH)) {
        const D3DSURFACE_DESC& bb = context->backBuffer;
        // Direct3D needs a depth surface at least as large as the target and with the same
        // multisampling. A 1024 x 1024 texture with a 1024 x 768 back buffer therefore uses the
        // extra buffer, as does any texture when the back buffer is anti-aliased.
        if (bb.Width < width || bb.Height < height || context->multiSampleType != D3DMULTISAMPLE_NONE) {
            // Out of memory does not stop the switch: depth stays null, the colour target is still
            // set, and this result is returned at the end.
            result = TargetGrowExtraDepth(context, width, height);
            depth = context->extraDepth;
        } else {
            depth = context->depthSurface;
        }
    }
    HRESULT set = Dx9ApiSetRenderTarget(device, surface);
    // The device holds its own reference to a bound target, so the one from Dx9TexGetSurface is
    // given back whether or not the call succeeded.
    surface->Release();
    if (set == D3DERR_DRIVERINTERNALERROR) {
        // Returns before the context fields change, so they still describe the previous target.
        Dx9DevRequestReset(context);
        return DDI_RESULT_NEEDS_RESET;
    }
    DX9_CHECK(set);
    DX9_CHECK(device->SetDepthStencilSurface(depth));
    context->devRenderTarget = cmd.textureId;
    context->depthDisabled = cmd.useDepth ? 0 : 1;
    // Set when depth was asked for but none could be made, as distinct from depthDisabled, where
    // the command asked for none.
    context->depthMissing = cmd.useDepth && !depth;
    return result;
}

uint32_t Dx9DevOnCopyToTexture(Dx9Context* context, const DdiCopyToTexture& cmd) {
    if (!context || !context->device)
        return DDI_RESULT_NO_DEVICE;
    if (context->devLost)
        return DDI_RESULT_DEVICE_LOST;
    Dx9DevEndScene(context);
    // The source below is the back buffer, so a texture must not be the current target.
    ASSERT_MSG(context->devRenderTarget == DDI_INVALID_ID, "context->devRenderTarget == DDI_INVALID_ID");
    uint32_t format = 0, width = 0, height = 0;
    IDirect3DSurface9* surface = nullptr;
    // Only a render-target texture can be the destination of the device's copy.
    if (Dx9TexGetSurface(context, cmd.textureId, false, true, &format, &width, &height, &surface))
        return DDI_RESULT_UNSUPPORTED;
    const D3DSURFACE_DESC& bb = context->backBuffer;
    // The copy is made without filtering and must not scale, so both sides have to match exactly:
    // a 1024 x 1024 texture is refused for a 1024 x 768 back buffer.
    if (width != bb.Width || height != bb.Height) {
        surface->Release();
        return DDI_RESULT_UNSUPPORTED;
    }
    IDirect3DSurface9* backBuffer = nullptr;
    DX9_CHECK(context->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer));
    HRESULT result = Dx9ApiStretchRect(context->device, backBuffer, surface, D3DTEXF_NONE);
    backBuffer->Release();
    D3DSURFACE_DESC desc = {};
    // Read before the release because the error message needs the format.
    surface->GetDesc(&desc);
    surface->Release();
    if (result == D3DERR_DEVICELOST)
        return DDI_RESULT_DEVICE_LOST;
    if (FAILED(result)) {
        LogMsg(LOG_ERROR, u"Failed to copy %u to %u.\n", unsigned(bb.Format), unsigned(desc.Format));
        DX9_CHECK(result);
    }
    return DDI_RESULT_OK;
}

uint32_t Dx9DevOnReadBack(Dx9Context* context, const DdiReadBack& cmd) {
    if (!context || !context->device)
        return DDI_RESULT_NO_DEVICE;
    if (context->devLost)
        return DDI_RESULT_DEVICE_LOST;
    Dx9DevEndScene(context);
    if (context->devRenderTarget != DDI_INVALID_ID)
        return TargetReadTexture(context, cmd);
    // Runs before the transfer, so what it draws into the back buffer is part of the pixels read.
    Dx9HudDraw(context);
    const D3DSURFACE_DESC& desc = context->backBuffer;
    if (!desc.Width || !desc.Height)
        return DDI_RESULT_OK;
    uint32_t sourceFormat = TargetReadFormat(desc.Format);
    IDirect3DDevice9* device = context->device;
    // The system-memory surface is kept between calls and replaced when size or format changes,
    // because the transfer requires both to equal the source's.
    if (context->readBackSurface && (context->readBackWidth != desc.Width ||
                                     context->readBackHeight != desc.Height ||
                                     context->readBackFormat != desc.Format)) {
        context->readBackSurface->Release();
        context->readBackSurface = nullptr;
    }
    if (!context->readBackSurface) {
        HRESULT result = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                             D3DPOOL_SYSTEMMEM, &context->readBackSurface, nullptr);
        if (result == D3DERR_INVALIDCALL)
            LogMsg(LOG_ERROR, u"(%u, %u, %u)\n", desc.Width, desc.Height, unsigned(desc.Format));
        DX9_CHECK(result);
        context->readBackWidth = desc.Width;
        context->readBackHeight = desc.Height;
        context->readBackFormat = desc.Format;
    }
    IDirect3DSurface9* backBuffer = nullptr;
    DX9_CHECK(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer));
    // Null also when resolving fails. The transfer is then tried from the back buffer itself, and
    // its result decides the answer.
    IDirect3DSurface9* resolve =
        context->multiSampleType != D3DMULTISAMPLE_NONE ? TargetResolve(context, backBuffer) : nullptr;
    HRESULT transfer = Dx9ApiGetRenderTargetData(device, resolve ? resolve : backBuffer, context->readBackSurface);
    if (resolve)
        resolve->Release();
    backBuffer->Release();
    uint32_t result = TargetReadResult(transfer);
    // A failed transfer hands no stale pixels on: the routine then clears the caller's buffer.
    TargetCopy(cmd, result == DDI_RESULT_OK ? context->readBackSurface : nullptr, sourceFormat, desc.Width,
               desc.Height);
    return result;
}

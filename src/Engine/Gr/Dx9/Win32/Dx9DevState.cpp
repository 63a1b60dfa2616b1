/*
 * Keeps the viewport, clip planes, haze, cursor, gamma and capability bits in the context and
 * turns them into device or window calls. The command handlers store the caller's values first,
 * and the Apply functions read only what is stored, so the same state can be sent again once a
 * device exists or comes back. Viewport and clip-plane commands reach the device at once only when
 * marked immediate and the device is not lost. Haze is only computed into constants here, while
 * gamma and capabilities go through the core's metric callbacks. The arithmetic sits in functions
 * that need no device.
 */
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Dev.h"
#include "Engine/Gr/Dx9/Win32/Dx9Tex.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t STATE_CURSOR_PIXELS = WIN32_WINDOW_CURSOR_SIZE * WIN32_WINDOW_CURSOR_SIZE;
// A request to disable capabilities must carry at least one of these bits.
constexpr uint32_t STATE_CAPS_ALLOW_DISABLE = 0xC08000;

// Indexed by anti-aliasing level, which is not the sample count: level 3 gives 4 samples and level
// 4 gives 8.
const D3DMULTISAMPLE_TYPE s_stateSamples[DX9_AA_LEVELS] = {
    D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_3_SAMPLES, D3DMULTISAMPLE_4_SAMPLES,
    D3DMULTISAMPLE_8_SAMPLES,
};

} // namespace

// The input has its origin at the bottom left and Direct3D at the top left, so y1 gives the top
// edge. For 800 x 600 and (0, 0.25, 0.5, 1): X = 0, Y = 600 * (1 - 1) = 0, Width = 400 - 0, Height
// = 600 * 0.75 - 0 = 450.
void Dx9DevComputeViewport(uint32_t width, uint32_t height, const float rect[4], D3DVIEWPORT9* out) {
    float w = float(width), h = float(height);
    out->X = DWORD(MathFloatToInt(w * rect[0]));
    out->Y = DWORD(MathFloatToInt(h * (1.0f - rect[3])));
    // The far edge is converted and the near one subtracted, rather than converting the size
    // itself, so viewports that share an edge value meet on the same pixel with no gap or overlap.
    out->Width = DWORD(MathFloatToInt(w * rect[2])) - out->X;
    out->Height = DWORD(MathFloatToInt(h * (1.0f - rect[1]))) - out->Y;
    out->MinZ = 0.0f;
    out->MaxZ = 1.0f;
}

// The stored fractions are scaled by the current target: the render-target texture when one is set
// and its size is known, else the back buffer.
uint32_t Dx9DevApplyViewport(Dx9Context* context) {
    uint32_t width = context->backBuffer.Width, height = context->backBuffer.Height;
    uint32_t target = context->devRenderTarget;
    if (target != DDI_INVALID_ID && !Dx9TexGetSize(context, target, &width, &height)) {
        width = context->backBuffer.Width;
        height = context->backBuffer.Height;
    }
    // A size with the top bit set would turn negative in signed arithmetic. The values are logged
    // before the assertions so that the log has them.
    if (int32_t(width) < 0 || int32_t(height) < 0) {
        LogMsg(LOG_ERROR, u"rt 0x%x, width %u, height %u, bb width %u, bb height %u", target, width, height,
               context->backBuffer.Width, context->backBuffer.Height);
        ASSERT_MSG(int32_t(width) >= 0, "(int)width >= 0");
        ASSERT_MSG(int32_t(height) >= 0, "(int)height >= 0");
    }
    D3DVIEWPORT9 viewport;
    Dx9DevComputeViewport(width, height, context->viewport, &viewport);
    return FAILED(context->device->SetViewport(&viewport)) ? DDI_RESULT_UNSUPPORTED : DDI_RESULT_OK;
}

uint32_t Dx9DevOnSetViewport(Dx9Context* context, const DdiSetViewport& cmd) {
    // Stored even without a device or while it is lost, so a later Dx9DevApplyViewport picks the
    // rectangle up.
    if (context) {
        context->viewport[0] = cmd.x0;
        context->viewport[1] = cmd.y0;
        context->viewport[2] = cmd.x1;
        context->viewport[3] = cmd.y1;
    }
    if (!cmd.immediate)
        return DDI_RESULT_OK;
    if (!context || !context->device)
        return DDI_RESULT_NO_DEVICE;
    if (!context->devLost)
        Dx9DevApplyViewport(context);
    return DDI_RESULT_OK;
}

// Each output element is the plane times one matrix column. All of plane is read for every
// element, so out must not be the same array.
void Dx9DevTransformPlane(const float plane[4], const float (*matrix)[4], float out[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = plane[0] * matrix[0][i] + plane[1] * matrix[1][i] + plane[2] * matrix[2][i] +
                 plane[3] * matrix[3][i];
}

// Sends the stored planes, transformed by the matrix or unchanged when it is null. With
// COMPAT_NO_CLIP_PLANES it answers OK and touches neither the device nor the context.
uint32_t Dx9DevApplyClipPlanes(Dx9Context* context, const float (*matrix)[4]) {
    if (context->adapter.compatFlags & COMPAT_NO_CLIP_PLANES)
        return DDI_RESULT_OK;
    uint32_t count = context->clipPlaneCount;
    context->clipPlanesInEffect = count;
    // Untransformed planes belong to no frustum, so the remembered id is dropped.
    if (!matrix)
        context->frustumId = DDI_INVALID_ID;
    for (uint32_t index = 0; index < count; ++index) {
        float plane[4];
        if (matrix)
            Dx9DevTransformPlane(context->clipPlanes[index], matrix, plane);
        else
            MemCopy(plane, context->clipPlanes[index], sizeof(plane));
        if (FAILED(Dx9ApiSetClipPlane(context->device, index, plane)))
            return DDI_RESULT_UNSUPPORTED;
    }
    // One bit for each plane: 3 planes give (1 << 3) - 1 = 7, and 0 planes give 0, which switches
    // clipping planes off. A full set takes all bits without shifting.
    DWORD enable = count >= DX9_CLIP_PLANES ? ~DWORD(0) : (DWORD(1) << count) - 1;
    if (FAILED(context->device->SetRenderState(D3DRS_CLIPPLANEENABLE, enable)))
        return DDI_RESULT_UNSUPPORTED;
    return DDI_RESULT_OK;
}

uint32_t Dx9DevOnSetClipPlanes(Dx9Context* context, const DdiSetClipPlanes& cmd) {
    if (!context)
        return DDI_RESULT_NO_DEVICE;
    // The planes follow the command structure directly in memory, 16 bytes (four floats) each, so
    // the command's size must cover them.
    ASSERT_MSG(cmd.hdr.size >= sizeof(DdiSetClipPlanes) + 16 * uint64_t(cmd.count),
               "cmd.size >= DdiSetClipPlanesSize(cmd.count)");
    uint32_t count = cmd.count;
    if (count > DX9_CLIP_PLANES) {
        LogMsg(LOG_ERROR, u"Dx9DevOnSetClipPlanes(%u): only %u clip planes are kept\n", count, DX9_CLIP_PLANES);
        count = DX9_CLIP_PLANES;
    }
    context->clipPlaneCount = count;
    // The count has been cut to DX9_CLIP_PLANES above, which bounds this copy; surplus planes at
    // the end of the command are dropped.
    MemCopy(context->clipPlanes, reinterpret_cast<const float*>(&cmd + 1), size_t(count) * 16);
    // With no matrix the planes go out as given and frustumId becomes invalid, until
    // Dx9DevSetFrustum supplies a matrix.
    if (cmd.immediate && context->device && !context->devLost)
        return Dx9DevApplyClipPlanes(context, nullptr);
    return DDI_RESULT_OK;
}

void Dx9DevSetFrustum(Dx9Context* context, uint32_t frustumId, const float (*matrix)[4]) {
    ASSERT_MSG(frustumId == DDI_INVALID_ID || matrix, "frustumId == DDI_INVALID_ID || matrix");
    Dx9DevApplyClipPlanes(context, matrix);
    // Must come after the apply call, which resets the id when the matrix is null.
    context->frustumId = frustumId;
}

void Dx9DevComputeHaze(Dx9Context* context, uint32_t color, float start, float end) {
    // An end of 0, or one before start, switches haze off; the earlier constants and colour then
    // stay in the context unused by this function.
    context->hazeOn = end != 0.0f && end >= start;
    if (!context->hazeOn)
        return;
    float range = end - start;
    context->hazeConsts[0] = start;
    context->hazeConsts[1] = end;
    context->hazeConsts[2] = 1.0f / range;
    context->hazeConsts[3] = end / range;
    context->hazeColorWord = color;
    // Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7. The top byte is ignored and alpha
    // is fixed at 1.
    context->hazeColor[0] = float((color >> 16) & 0xFF) / 255.0f;
    context->hazeColor[1] = float((color >> 8) & 0xFF) / 255.0f;
    context->hazeColor[2] = float(color & 0xFF) / 255.0f;
    context->hazeColor[3] = 1.0f;
}

void Dx9DevComputeHazeHeight(Dx9Context* context, float low, float high) {
    if (context->adapter.compatFlags & COMPAT_IGNORE_HAZE_HEIGHT)
        return;
    // The strict comparison keeps the range above zero for the divisions below. For low 10 and
    // high 30 the constants are 10, 0.025, 0.05 and 1.5.
    context->hazeHeightOn = high > low;
    if (!context->hazeHeightOn)
        return;
    float range = high - low;
    context->hazeHeightConsts[0] = low;
    context->hazeHeightConsts[1] = 1.0f / (2.0f * range);
    context->hazeHeightConsts[2] = 1.0f / range;
    context->hazeHeightConsts[3] = high / range;
}

uint32_t Dx9DevOnSetHaze(Dx9Context* context, const DdiSetHaze& cmd) {
    if (context)
        Dx9DevComputeHaze(context, cmd.color, cmd.start, cmd.end);
    return DDI_RESULT_OK;
}

uint32_t Dx9DevOnSetHazeHeight(Dx9Context* context, const DdiSetHazeHeight& cmd) {
    if (context)
        Dx9DevComputeHazeHeight(context, cmd.lower, cmd.upper);
    return DDI_RESULT_OK;
}

// One index serves both arrays because neither has row padding. An alpha of 127 clears the pixel
// and 128 keeps it.
void Dx9DevMaskCursor(bool argb8888, void* colour, const uint8_t* alpha) {
    for (uint32_t pixel = 0; pixel < STATE_CURSOR_PIXELS; ++pixel) {
        if (alpha[pixel] >= 128)
            continue;
        if (argb8888)
            static_cast<uint32_t*>(colour)[pixel] = 0;
        else
            static_cast<uint16_t*>(colour)[pixel] = 0;
    }
}

void Dx9DevApplyCursor(Dx9Context* context, const GrDdiCallbacks& callbacks) {
    CWin32Window* window = context->devWindow;
    if (!window)
        return;
    uint32_t textureId = context->cursorTextureId;
    if (textureId == DDI_INVALID_ID) {
        window->RemoveCursor();
        return;
    }
    // Before there is a device, the desktop's format decides the cursor's pixel layout.
    D3DFORMAT display = context->device ? context->displayMode.Format : context->desktopMode.Format;
    const bool argb = Dx9ModeColorBits(display) == 24;
    uint8_t alpha[STATE_CURSOR_PIXELS];
    // Sized for four bytes a pixel, so it also holds the 16-bit layout, which fills only the first
    // half.
    uint32_t colour[STATE_CURSOR_PIXELS];
    uint32_t format = argb ? GR_FORMAT_ARGB_8888 : GR_FORMAT_RGB_565;
    uint32_t pitch = argb ? WIN32_WINDOW_CURSOR_SIZE * 4 : WIN32_WINDOW_CURSOR_SIZE * 2;
    // A texture the core cannot copy shows no cursor rather than stale pixels.
    if (!callbacks.DdiTextureBlt ||
        !callbacks.DdiTextureBlt(textureId, 0, alpha, WIN32_WINDOW_CURSOR_SIZE, GR_FORMAT_A_8) ||
        !callbacks.DdiTextureBlt(textureId, 0, colour, pitch, format)) {
        window->RemoveCursor();
        return;
    }
    Dx9DevMaskCursor(argb, colour, alpha);
    window->SetCursorBitmap(argb ? WIN32_WINDOW_CURSOR_ARGB8888 : WIN32_WINDOW_CURSOR_RGB565, colour, alpha,
                            context->cursorX, context->cursorY);
}

uint32_t Dx9DevOnSetCursor(Dx9Context* context, const DdiSetCursor& cmd, const GrDdiCallbacks& callbacks) {
    if (!context)
        return DDI_RESULT_NO_DEVICE;
    if (!(context->adapter.caps & DDI_CAPS_HARDWARE_CURSOR))
        return DDI_RESULT_UNSUPPORTED;
    // The id and hot spot are kept so that Dx9DevApplyCursor can rebuild the cursor from the
    // context alone.
    context->cursorTextureId = cmd.textureId;
    context->cursorX = cmd.hotX;
    context->cursorY = cmd.hotY;
    Dx9DevApplyCursor(context, callbacks);
    return DDI_RESULT_OK;
}

// The exponent is the inverse of gamma: a metric of 131072 is gamma 2.0, so entry 64 becomes
// floor(sqrt(64 / 255) * 65535) = 32831, brighter than the 16448 of a linear ramp.
void Dx9DevBuildGammaRamp(uint32_t gammaMetric, const D3DGAMMARAMP& current, D3DGAMMARAMP* ramp) {
    double gamma = gammaMetric ? double(gammaMetric) / 65536.0 : 1.0;
    for (uint32_t i = 0; i < 256; ++i) {
        auto value = WORD(std::floor(std::pow(double(i) / 255.0, 1.0 / gamma) * 65535.0));
        ramp->red[i] = ramp->green[i] = ramp->blue[i] = value;
    }
    // The last entry is 65535 for every gamma, so the flip makes it 65534, a change too small to
    // see.
    if (!memcmp(ramp, &current, sizeof(D3DGAMMARAMP))) {
        ramp->red[255] ^= 1;
        ramp->green[255] ^= 1;
        ramp->blue[255] ^= 1;
    }
}

void Dx9DevApplyGamma(Dx9Context* context, const GrDdiCallbacks& callbacks) {
    if (!context->device || !(context->adapter.caps & DX9_CAPS_GAMMA))
        return;
    // Starts at 0, which the ramp builder reads as gamma 1.0.
    uint32_t gamma = 0;
    callbacks.DdiDeviceGetMetric(context->m_deviceIndex, GR_METRIC_GAMMA, &gamma);
    D3DGAMMARAMP current = {};
    context->device->GetGammaRamp(0, &current);
    D3DGAMMARAMP ramp;
    Dx9DevBuildGammaRamp(gamma, current, &ramp);
    context->device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

void Dx9DevReportCaps(Dx9Context* context, const GrDdiCallbacks& callbacks) {
    // The stencil bit is added only to the reported value, since it depends on the current depth
    // buffer and not on adapter.caps.
    uint32_t caps = context->adapter.caps | (context->hasStencil ? uint32_t(DX9_CAPS_STENCIL) : 0u);
    callbacks.DdiDeviceSetMetric(context->m_deviceIndex, context->devMode, GR_METRIC_CAPS, caps, false);
}

uint32_t Dx9DevOnDisableCaps(Dx9Context* context, const DdiDisableCaps& cmd, const GrDdiCallbacks& callbacks) {
    if (!context)
        return DDI_RESULT_NO_DEVICE;
    uint32_t bits = cmd.caps;
    ASSERT_MSG(bits & STATE_CAPS_ALLOW_DISABLE, "cmd.disabledDevCaps & allowDisable");
    // Disabling DX9_CAPS_VS_11 takes DX9_CAPS_VS_USABLE with it, so the second is not reported
    // without the first.
    if (bits & DX9_CAPS_VS_11)
        bits |= DX9_CAPS_VS_USABLE;
    context->adapter.caps &= ~bits;
    Dx9DevReportCaps(context, callbacks);
    return DDI_RESULT_OK;
}

void Dx9DevChooseMultisample(const Dx9Adapter& adapter, uint32_t level, D3DMULTISAMPLE_TYPE* type,
                             DWORD* quality) {
    *type = D3DMULTISAMPLE_NONE;
    *quality = 0;
    if (!level)
        return;
    // A preference past the table asks for the most the table has.
    if (level >= DX9_AA_LEVELS)
        level = DX9_AA_LEVELS - 1;
    // Non-maskable multisampling is chosen by quality, so the level picks an entry of the
    // adapter's table instead of a sample count.
    if (adapter.nonMaskable && adapter.qualityTable) {
        *type = D3DMULTISAMPLE_NONMASKABLE;
        *quality = adapter.qualityTable[level];
    } else {
        *type = s_stateSamples[level];
    }
}

// The case labels are D3DFORMAT values. A format not listed counts as 0 bits, so callers must
// expect zero.
uint32_t Dx9DevFormatBits(D3DFORMAT format) {
    switch (uint32_t(format)) {
    case 20:
        return 24;
    case 21:
    case 22:
    case 34:
    case 64:
        return 32;
    case 23:
    case 24:
    case 25:
    case 26:
    case 29:
    case 30:
    case 40:
    case 60:
        return 16;
    case 27:
    case 28:
        return 8;
    default:
        break;
    }
    // Compressed formats store blocks of 4 x 4 pixels: DXT1 uses 8 bytes a block, 64 / 16 = 4 bits
    // a pixel, and the others use 16 bytes, which makes 8.
    if (format == D3DFMT_DXT1)
        return 4;
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 || format == D3DFMT_DXT5)
        return 8;
    return 0;
}

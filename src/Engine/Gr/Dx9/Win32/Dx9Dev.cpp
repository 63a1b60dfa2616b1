#include "Engine/Gr/Dx9/Win32/Dx9Dev.h"

#include "Base/Os/ExeTime.h"
#include "Base/Os/Win32/OsSys.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Bind.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Window/Win32/Win32Window.h"

namespace {

// Set while settings are applied; window notifications arriving then must not apply again.
bool s_devUpdating;
bool s_devCrashTextAdded;
uint64_t (*s_devClock)();
void (*s_devSleep)(uint32_t ms);

// The system clock: the event context's clock stands still within a turn.
uint64_t DevNow() {
    return s_devClock ? s_devClock() : IoTimeGetFileTime();
}

constexpr uint32_t DEV_FULL_CHANGE = 0x2B8D;
constexpr uint32_t DEV_BEHAVIOUR_PURE = 0x10; // D3DCREATE_PUREDEVICE

void DevSetMetricAllModes(const GrDdiCallbacks& callbacks, uint32_t index, uint32_t metric,
                          uint32_t value) {
    for (uint32_t mode = 0; mode < GR_MODES; ++mode)
        callbacks.DdiDeviceSetMetric(index, mode, metric, value, false);
}

bool DevGetMetric(const GrDdiCallbacks& callbacks, uint32_t index, uint32_t metric, uint32_t* value) {
    *value = 0;
    return callbacks.DdiDeviceGetMetric(index, metric, value);
}

void DevEndScene(Dx9Context* context) {
    if (context->sceneBegun) {
        context->device->EndScene();
        context->sceneBegun = 0;
    }
}

void DevRefreshDesktop(Dx9Context* context, const GrDdiCallbacks& callbacks) {
    IDirect3D9* d3d = Dx9BindGetD3d();
    if (!d3d || FAILED(d3d->GetAdapterDisplayMode(context->adapter.ordinal, &context->desktopMode)))
        context->desktopMode = {1024, 768, 0, D3DFMT_X8R8G8B8};
    if (context->devWindow)
        context->devWindow->SetDesktopSize(context->desktopMode.Width, context->desktopMode.Height);
    callbacks.DdiDeviceSetMetric(context->m_deviceIndex, context->devMode, GR_METRIC_DESKTOP_REFRESH,
                                 context->desktopMode.RefreshRate, false);
}

void DevComputeWindowRect(Dx9Context* context, const GrDdiCallbacks& callbacks, uint32_t mask) {
    uint32_t index = context->m_deviceIndex;
    RECT client;
    context->devWindow->GetClientRect(&client);
    RECT rect = {0, 0, client.right - client.left, client.bottom - client.top};
    uint32_t value;
    if (context->devMode == GR_MODE_WINDOWED) {
        DevGetMetric(callbacks, index, GR_METRIC_WINDOW_X, &value);
        rect.left = int32_t(value);
        DevGetMetric(callbacks, index, GR_METRIC_WINDOW_Y, &value);
        rect.top = int32_t(value);
        rect.right += rect.left;
        rect.bottom += rect.top;
    }
    if (DevGetMetric(callbacks, index, GR_METRIC_BACK_BUFFER_CX, &value))
        rect.right = rect.left + int32_t(value);
    if (DevGetMetric(callbacks, index, GR_METRIC_BACK_BUFFER_CY, &value))
        rect.bottom = rect.top + int32_t(value);
    context->monitor = context->devWindow->GetMonitor();
    if (context->devMode == GR_MODE_WINDOWED) {
        RECT fitted;
        context->devWindow->FitRect(&fitted, rect, (mask & DDI_SETTING_WINDOW_STYLE) != 0);
        rect = fitted;
    }
    context->windowRect = rect;
    uint32_t mode = context->devMode;
    callbacks.DdiDeviceSetMetric(index, mode, GR_METRIC_WINDOW_X, uint32_t(rect.left), false);
    callbacks.DdiDeviceSetMetric(index, mode, GR_METRIC_WINDOW_Y, uint32_t(rect.top), false);
    callbacks.DdiDeviceSetMetric(index, mode, GR_METRIC_BACK_BUFFER_CX, uint32_t(rect.right - rect.left), false);
    callbacks.DdiDeviceSetMetric(index, mode, GR_METRIC_BACK_BUFFER_CY, uint32_t(rect.bottom - rect.top), false);
}

void DevPlaceWindow(Dx9Context* context) {
    if (context->devMode == GR_MODE_HIDDEN)
        return;
    const RECT& rect = context->windowRect;
    if (context->devMode == GR_MODE_FULLSCREEN) {
        ASSERT_MSG(!rect.left, "!x");
        ASSERT_MSG(!rect.top, "!y");
    }
    context->devWindow->Move(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void DevReleaseSurfaces(Dx9Context* context) {
    if (context->readBackSurface)
        context->readBackSurface->Release();
    context->readBackSurface = nullptr;
}

struct DevCreateCall {
    IDirect3D9* d3d;
    Dx9Context* context;
    DWORD behaviour;
    HRESULT result;
};

void DevCreateRun(void* param) {
    auto call = static_cast<DevCreateCall*>(param);
    Dx9Context* context = call->context;
    D3DDEVTYPE type = context->adapter.deviceType == DX9_DEVTYPE_HAL ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF;
    call->result = Dx9ApiCreateDevice(call->d3d, context->adapter.ordinal, type,
                                      context->devWindow->GetHandle(), call->behaviour,
                                      &context->presentParams, &context->device);
}

LONG DevCreateFilter(EXCEPTION_POINTERS*, void*) {
    return EXCEPTION_EXECUTE_HANDLER;
}

// A structured exception inside the driver counts as a failed creation.
bool DevTryCreate(Dx9Context* context, DWORD behaviour) {
    DevCreateCall call = {Dx9BindGetD3d(), context, behaviour, E_FAIL};
    if (!OsCallGuarded(DevCreateRun, &call, DevCreateFilter, nullptr, nullptr))
        call.result = E_FAIL;
    if (FAILED(call.result)) {
        if (context->device)
            context->device->Release();
        context->device = nullptr;
        return false;
    }
    return true;
}

bool DevCreate(Dx9Context* context, bool softwareOnly) {
    if (context->adapter.deviceType == DX9_DEVTYPE_HAL) {
        DWORD processing = softwareOnly ? D3DCREATE_SOFTWARE_VERTEXPROCESSING
                                        : D3DCREATE_HARDWARE_VERTEXPROCESSING;
        if (DevTryCreate(context, processing | DEV_BEHAVIOUR_PURE) || DevTryCreate(context, processing)) {
            context->softwareVertices = softwareOnly;
            return true;
        }
    }
    if (DevTryCreate(context, D3DCREATE_SOFTWARE_VERTEXPROCESSING)) {
        context->softwareVertices = 1;
        return true;
    }
    return false;
}

void DevAddCrashText(Dx9Context* context) {
    if (s_devCrashTextAdded)
        return;
    s_devCrashTextAdded = true;
    D3DADAPTER_IDENTIFIER9 id = {};
    if (FAILED(Dx9ApiGetAdapterIdentifier(Dx9BindGetD3d(), context->adapter.ordinal, 0, &id)))
        return;
    char text[512];
    uint32_t high = uint32_t(id.DriverVersion.HighPart), low = uint32_t(id.DriverVersion.LowPart);
    StrPrintf(text, sizeof(text),
              "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\n"
              "Description = %s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
              unsigned(id.VendorId), unsigned(id.DeviceId), high >> 16, high & 0xFFFF, low >> 16,
              low & 0xFFFF, id.Description, context->adapter.compatFlags,
              context->adapter.videoMemory >> 20);
    ErrAddCrashText("DirectX Device Info", text);
}

// Creates the API device, or resets the one there is, from the device's metrics.
bool DevCreateOrReset(Dx9Context* context, const GrDdiCallbacks& callbacks) {
    uint32_t index = context->m_deviceIndex;
    const bool fullScreen = context->devMode == GR_MODE_FULLSCREEN;
    const uint32_t compat = context->adapter.compatFlags;
    uint32_t value;
    D3DPRESENT_PARAMETERS& params = context->presentParams;
    params = {};
    params.BackBufferFormat = context->desktopMode.Format;
    if (fullScreen) {
        uint32_t bits = 0;
        if (!DevGetMetric(callbacks, index, GR_METRIC_COLOR_BITS, &bits) || !bits)
            bits = (context->desktopMode.Format == D3DFMT_X8R8G8B8 ||
                    context->desktopMode.Format == D3DFMT_A8R8G8B8 || context->desktopMode.Format == D3DFMT_R8G8B8)
                       ? 32
                       : 16;
        bits = bits <= 16 ? 16 : 32;
        callbacks.DdiDeviceSetMetric(index, context->devMode, GR_METRIC_COLOR_BITS, bits, false);
        params.BackBufferFormat = bits == 32 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
        DevGetMetric(callbacks, index, GR_METRIC_REFRESH_RATE, &value);
        params.FullScreen_RefreshRateInHz = value;
    }
    if (DevGetMetric(callbacks, index, GR_METRIC_VSYNC, &value))
        params.PresentationInterval = value ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    else
        params.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    DevGetMetric(callbacks, index, GR_METRIC_LOCKABLE_BACK_BUFFER, &value);
    const bool lockable = value != 0;
    const RECT& rect = context->windowRect;
    params.BackBufferWidth = rect.right > rect.left ? UINT(rect.right - rect.left) : 1;
    params.BackBufferHeight = rect.bottom > rect.top ? UINT(rect.bottom - rect.top) : 1;
    params.BackBufferCount = 0;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = context->devWindow->GetHandle();
    params.Windowed = fullScreen ? FALSE : TRUE;
    params.EnableAutoDepthStencil = TRUE;
    params.Flags = lockable ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    bool stencil = fullScreen || !(compat & COMPAT_WINDOWED_NO_STENCIL);

    const bool reset = context->device != nullptr;
    bool created = false;
    for (;;) {
        params.AutoDepthStencilFormat = stencil ? D3DFMT_D24S8 : D3DFMT_D16;
        if (reset) {
            DevReleaseSurfaces(context);
            Dx9ApiTestCooperativeLevel(context->device);
            created = SUCCEEDED(Dx9ApiReset(context->device, &params));
        } else {
            bool software = (compat & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING) ||
                            !(context->adapter.caps & DX9_CAPS_VS_11);
            created = DevCreate(context, software);
        }
        if (created || !stencil)
            break;
        stencil = false;
    }
    if (!created) {
        context->devLost = 1;
        return false;
    }
    if (!reset) {
        DevAddCrashText(context);
        DevSetMetricAllModes(callbacks, index, GR_METRIC_VIDEO_MEMORY, context->adapter.videoMemory);
        DevSetMetricAllModes(callbacks, index, GR_METRIC_COMPAT_VALUE1, context->adapter.classValue1);
        DevSetMetricAllModes(callbacks, index, GR_METRIC_COMPAT_VALUE2, context->adapter.classValue2);
        DevSetMetricAllModes(callbacks, index, GR_METRIC_DEVICE_ID, context->adapter.deviceId);
        DevSetMetricAllModes(callbacks, index, GR_METRIC_VENDOR_ID, context->adapter.vendorId);
    }
    context->hasStencil = stencil;
    context->devLost = 0;
    context->depthFormat = params.AutoDepthStencilFormat;
    DX9_CHECK(context->device->GetDisplayMode(0, &context->displayMode));
    callbacks.DdiDeviceSetMetric(index, context->devMode, GR_METRIC_CAPS,
                                 context->adapter.caps | (stencil ? uint32_t(DX9_CAPS_STENCIL) : 0u), false);
    if (reset)
        callbacks.DdiDeviceNotifyReset(index);
    return true;
}

uint32_t DevApplyViewport(Dx9Context* context) {
    D3DVIEWPORT9 viewport;
    Dx9DevComputeViewport(context->backBuffer.Width, context->backBuffer.Height, context->viewport, &viewport);
    return FAILED(context->device->SetViewport(&viewport)) ? DDI_RESULT_UNSUPPORTED : DDI_RESULT_OK;
}

// The settings steps shared by DDI_APPLY_SETTINGS and the restore of a lost device.
bool DevApply(Dx9Context* context, uint32_t packetMask, const GrDdiCallbacks& callbacks) {
    uint32_t index = context->m_deviceIndex;
    uint32_t mask = packetMask | context->pendingSettings;
    context->pendingSettings = 0;
    if (context->device)
        DevEndScene(context);
    ASSERT_MSG(!s_devUpdating, "!s_updating");
    s_devUpdating = true;

    uint32_t mode = GR_MODE_WINDOWED;
    callbacks.DdiDeviceGetMode(index, &mode);
    if (mode == GR_MODE_WINDOWED && (context->adapter.compatFlags & COMPAT_FORCE_FULLSCREEN))
        mode = GR_MODE_FULLSCREEN;
    context->devMode = mode;
    callbacks.DdiDeviceSetMode(index, mode, false);
    if (mode == GR_MODE_WINDOWED || (mask & 0x880))
        DevRefreshDesktop(context, callbacks);
    if (mask & DDI_SETTING_TITLE)
        context->devWindow->SetTitle(callbacks.DdiDeviceGetTitle(index));
    if (mask & DDI_SETTING_FPS_LIMIT) {
        uint32_t limit = 0;
        DevGetMetric(callbacks, index, GR_METRIC_FPS_LIMIT, &limit);
        context->minFramePeriod = limit ? 1000 / limit : 0;
    }

    if ((mask & DEV_FULL_CHANGE) && !context->devWindow->IsIconic()) {
        uint32_t style = 0;
        DevGetMetric(callbacks, index, GR_METRIC_WINDOW_STYLE, &style);
        HWND parent = reinterpret_cast<HWND>(uintptr_t(callbacks.DdiDeviceGetWindowParam(index)));
        context->devWindow->SetMode(mode, style, parent);
        DevComputeWindowRect(context, callbacks, mask);
        bool ok = DevCreateOrReset(context, callbacks);
        context->backBuffer = {};
        if (context->device) {
            IDirect3DSurface9* surface = nullptr;
            if (SUCCEEDED(context->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface))) {
                surface->GetDesc(&context->backBuffer);
                surface->Release();
            }
            callbacks.DdiDeviceSetMetric(index, mode, GR_METRIC_BACK_BUFFER_CX, context->backBuffer.Width, false);
            callbacks.DdiDeviceSetMetric(index, mode, GR_METRIC_BACK_BUFFER_CY, context->backBuffer.Height, false);
        }
        if (!ok) {
            ASSERT_MSG(context->devLost, "context->devLost");
            s_devUpdating = false;
            return false;
        }
        DevPlaceWindow(context);
        context->devWindow->Show();
    } else if (mask & DDI_SETTING_WINDOW_POS) {
        DevComputeWindowRect(context, callbacks, mask);
        DevPlaceWindow(context);
    }
    if (context->device && !context->devLost && (mask & 0x42080))
        DevApplyViewport(context);
    s_devUpdating = false;
    return true;
}

uint32_t DevReadBackFormat(D3DFORMAT format) {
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

} // namespace

uint32_t Dx9DevOnApplySettings(Dx9Context* context, const DdiApplySettings& cmd,
                               const GrDdiCallbacks& callbacks) {
    if (!context)
        return DDI_RESULT_NO_DEVICE;
    IDirect3D9* d3d = Dx9BindGetD3d();
    ASSERT(d3d);
    if (!context->devWindow)
        return DDI_RESULT_OK;
    return DevApply(context, cmd.mask, callbacks) ? DDI_RESULT_OK : DDI_RESULT_SETTINGS_FAILED;
}

uint32_t Dx9DevBeginScene(Dx9Context* context, const GrDdiCallbacks& callbacks) {
    if (context->sceneBegun)
        return DDI_RESULT_OK;
    if (context->devLost && (!context->devWindow || !DevApply(context, DDI_SETTING_RECREATE, callbacks)))
        return DDI_RESULT_DEVICE_LOST;
    if (FAILED(context->device->BeginScene()))
        return DDI_RESULT_DEVICE_LOST;
    context->sceneBegun = 1;
    return DDI_RESULT_OK;
}

uint32_t Dx9DevOnClear(Dx9Context* context, const DdiClear& cmd, const GrDdiCallbacks& callbacks) {
    if (!context || !context->device)
        return DDI_RESULT_NO_DEVICE;
    uint32_t result = Dx9DevBeginScene(context, callbacks);
    if (result)
        return result;
    DWORD flags = 0;
    if ((cmd.flags & DDI_CLEAR_TARGET) || (context->devRenderTarget == DDI_INVALID_ID &&
                                           (context->adapter.compatFlags & COMPAT_CLEAR_ALWAYS_TARGET)))
        flags |= D3DCLEAR_TARGET;
    if (cmd.flags & DDI_CLEAR_DEPTH) {
        ASSERT_MSG(!context->depthDisabled, "!context->depthDisabled");
        flags |= D3DCLEAR_ZBUFFER;
    }
    if ((cmd.flags & DDI_CLEAR_STENCIL) && context->hasStencil) {
        ASSERT_MSG(!context->depthDisabled, "!context->depthDisabled");
        flags |= D3DCLEAR_STENCIL;
    }
    if (flags)
        DX9_CHECK(context->device->Clear(0, nullptr, flags, cmd.color, 1.0f, 0));
    return DDI_RESULT_OK;
}

uint32_t Dx9DevOnEndFrame(Dx9Context* context, const DdiEndFrame& cmd) {
    if (!context)
        return DDI_RESULT_NO_DEVICE;
    if (!context->devWindow)
        return DDI_RESULT_OK;
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    DevEndScene(context);
    if (!cmd.skipPresent && !context->devLost) {
        HRESULT result = Dx9ApiPresent(context->device);
        if (result == D3DERR_DEVICELOST)
            context->devLost = 1;
        else
            DX9_CHECK(result);
    }
    if (!cmd.skipPresent)
        Dx9DevLimitFrame(context);
    if (!++context->frame)
        context->frame = 1;
    return DDI_RESULT_OK;
}

uint32_t Dx9DevOnSetViewport(Dx9Context* context, const DdiSetViewport& cmd) {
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
        DevApplyViewport(context);
    return DDI_RESULT_OK;
}

uint32_t Dx9DevOnReadBack(Dx9Context* context, const DdiReadBack& cmd) {
    if (!context || !context->device)
        return DDI_RESULT_NO_DEVICE;
    if (context->devLost)
        return DDI_RESULT_DEVICE_LOST;
    DevEndScene(context);
    if (context->devRenderTarget != DDI_INVALID_ID)
        return DDI_RESULT_UNSUPPORTED; // texture targets come with the texture back end
    const D3DSURFACE_DESC& desc = context->backBuffer;
    if (!desc.Width || !desc.Height)
        return DDI_RESULT_OK;
    uint32_t sourceFormat = DevReadBackFormat(desc.Format);
    IDirect3DDevice9* device = context->device;
    if (context->readBackSurface && (context->readBackWidth != desc.Width ||
                                     context->readBackHeight != desc.Height ||
                                     context->readBackFormat != desc.Format))
        DevReleaseSurfaces(context);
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
    uint32_t result = DDI_RESULT_OK;
    IDirect3DSurface9* backBuffer = nullptr;
    DX9_CHECK(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer));
    HRESULT transfer = device->GetRenderTargetData(backBuffer, context->readBackSurface);
    backBuffer->Release();
    if (transfer == D3DERR_DEVICELOST)
        result = DDI_RESULT_DEVICE_LOST;
    else if (transfer == D3DERR_NOTAVAILABLE)
        result = DDI_RESULT_UNSUPPORTED;
    else if (FAILED(transfer))
        result = DDI_RESULT_NOT_IMPLEMENTED;

    // A failed transfer hands no stale pixels on: the routine then clears the caller's buffer.
    D3DLOCKED_RECT locked;
    if (result == DDI_RESULT_OK &&
        SUCCEEDED(context->readBackSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        cmd.copy(cmd.bits, cmd.format, cmd.width, cmd.height, locked.pBits, sourceFormat, desc.Width,
                 desc.Height, uint32_t(locked.Pitch));
        context->readBackSurface->UnlockRect();
    } else {
        cmd.copy(cmd.bits, cmd.format, cmd.width, cmd.height, nullptr, sourceFormat, desc.Width,
                 desc.Height, 0);
    }
    return result;
}

void Dx9DevComputeViewport(uint32_t width, uint32_t height, const float rect[4], D3DVIEWPORT9* out) {
    float w = float(width), h = float(height);
    out->X = DWORD(MathFloatToInt(w * rect[0]));
    out->Y = DWORD(MathFloatToInt(h * (1.0f - rect[3])));
    out->Width = DWORD(MathFloatToInt(w * rect[2])) - out->X;
    out->Height = DWORD(MathFloatToInt(h * (1.0f - rect[1]))) - out->Y;
    out->MinZ = 0.0f;
    out->MaxZ = 1.0f;
}

void Dx9DevLimitFrame(Dx9Context* context) {
    uint32_t period = context->minFramePeriod;
    if (!period)
        return;
    uint64_t elapsed = (DevNow() - context->lastPresentTime) / 10000;
    if (elapsed < period) {
        uint32_t rest = period - uint32_t(elapsed);
        if (s_devSleep)
            s_devSleep(rest);
        else
            Sleep(rest);
    }
    // Stamped after the sleep, so the next frame's work counts against a whole period.
    context->lastPresentTime = DevNow();
}

void Dx9DevTestSetClock(uint64_t (*now)(), void (*sleep)(uint32_t ms)) {
    s_devClock = now;
    s_devSleep = sleep;
}

uint32_t Dx9DevOnReset(Dx9Context* context, const GrDdiCallbacks& callbacks) {
    if (!context || !context->device)
        return DDI_RESULT_NO_DEVICE;
    DevEndScene(context);
    if (!context->devLost && !(context->adapter.compatFlags & COMPAT_RESET_KEEPS_DEVICE))
        DevCreateOrReset(context, callbacks);
    return DDI_RESULT_OK;
}

void Dx9DevRelease(Dx9Context* context) {
    ASSERT_MSG(!s_devUpdating, "!s_updating");
    s_devUpdating = true;
    DevReleaseSurfaces(context);
    if (context->device) {
        DevEndScene(context);
        context->device->Release();
        context->device = nullptr;
    }
    s_devUpdating = false;
}

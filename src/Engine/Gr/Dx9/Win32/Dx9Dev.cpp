/*
 * Builds, resets and tears down the Direct3D 9 device of a context, and drives its window, scenes
 * and frame ends. Settings commands, the restore of a lost device and window notifications all go
 * through DevApply, which reads the metrics through the callbacks and, for larger changes, has
 * DevCreateOrReset make or reset the device. A failed reset or present sets devLost; the next
 * Dx9DevBeginScene then tries a restore before it opens a scene. Dx9DevOnEndFrame closes that
 * scene, presents and applies the frame limit. s_devUpdating keeps notifications raised during an
 * update from starting another one.
 */
#include "Engine/Gr/Dx9/Win32/Dx9Dev.h"

#include "Base/Os/ExeTime.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/Win32/OsInputIme.h"
#include "Base/Os/Win32/OsSys.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Bind.h"
#include "Engine/Gr/Dx9/Win32/Dx9Hooks.h"
#include "Engine/Gr/Dx9/Win32/Dx9Hud.h"
#include "Engine/Gr/Dx9/Win32/Dx9Tex.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/Window/Win32/Win32DevWindow.h"

namespace {

// Set while settings are applied; window notifications arriving then must not apply again.
bool s_devUpdating;
// Set before the adapter is queried, so the text is tried once per process even when the query
// fails.
bool s_devCrashTextAdded;
// Replacements for the clock and the sleep; null selects the system's own.
uint64_t (*s_devClock)();
void (*s_devSleep)(uint32_t ms);

// The system clock: the event context's clock stands still within a turn.
uint64_t DevNow() {
    return s_devClock ? s_devClock() : IoTimeGetFileTime();
}

// DevApply tests most of these masks with &, so one shared bit is enough to run a step.
// DEV_DISPLAY_CHANGE is instead a request: 0x2005 lies wholly inside 0x2B8D and so asks for the
// full change, and its 0x2000 bit also meets the four DEV_APPLY_ masks, but it shares nothing with
// DEV_FILTER_CHANGE.
constexpr uint32_t DEV_FULL_CHANGE = 0x2B8D;
constexpr uint32_t DEV_DESKTOP_REFRESH = 0x880;
constexpr uint32_t DEV_APPLY_CLIP_PLANES = 0x2082;
constexpr uint32_t DEV_APPLY_CURSOR = 0x2080;
constexpr uint32_t DEV_APPLY_GAMMA = 0x20A0;
constexpr uint32_t DEV_APPLY_VIEWPORT = 0x42080;
constexpr uint32_t DEV_FILTER_CHANGE = 0x24000;
constexpr uint32_t DEV_DISPLAY_CHANGE = 0x2005;
constexpr uint32_t DEV_BEHAVIOUR_PURE = 0x10; // D3DCREATE_PUREDEVICE

// Adapter facts do not depend on the window mode, so they are stored under each mode and stay
// readable after a mode switch.
void DevSetMetricAllModes(const GrDdiCallbacks& callbacks, uint32_t index, uint32_t metric,
                          uint32_t value) {
    for (uint32_t mode = 0; mode < GR_MODES; ++mode)
        callbacks.DdiDeviceSetMetric(index, mode, metric, value, false);
}

// The value is zeroed before the query, which lets callers ignore the result when 0 is a fitting
// default. A default put into *value beforehand is lost, so callers with another default must set
// it after a failure.
bool DevGetMetric(const GrDdiCallbacks& callbacks, uint32_t index, uint32_t metric, uint32_t* value) {
    *value = 0;
    return callbacks.DdiDeviceGetMetric(index, metric, value);
}

// window: the device window, also while its creation is still under way.
void DevRefreshDesktop(Dx9Context* context, const GrDdiCallbacks& callbacks, CWin32Window* window) {
    IDirect3D9* d3d = Dx9BindGetD3d();
    // Without Direct3D or a readable mode a plausible desktop is assumed, because a windowed back
    // buffer takes its format from here.
    if (!d3d || FAILED(d3d->GetAdapterDisplayMode(context->adapter.ordinal, &context->desktopMode)))
        context->desktopMode = {1024, 768, 0, D3DFMT_X8R8G8B8};
    if (window)
        window->SetDesktopSize(context->desktopMode.Width, context->desktopMode.Height);
    // The metric is filed under devMode, so DevApply sets the mode before it refreshes the
    // desktop.
    callbacks.DdiDeviceSetMetric(context->m_deviceIndex, context->devMode, GR_METRIC_DESKTOP_REFRESH,
                                 context->desktopMode.RefreshRate, false);
}

// Must run before DevCreateOrReset, which sizes the back buffer from windowRect, and before
// DevPlaceWindow, which moves the window to it.
void DevComputeWindowRect(Dx9Context* context, const GrDdiCallbacks& callbacks, uint32_t mask) {
    context->windowRect = Win32DevWindowComputeRect(context->devWindow, callbacks, context->m_deviceIndex,
                                                    context->devMode, mask, &context->monitor);
}

void DevPlaceWindow(Dx9Context* context) {
    if (context->devMode == GR_MODE_HIDDEN)
        return;
    const RECT& rect = context->windowRect;
    if (context->devMode == GR_MODE_FULLSCREEN) {
        // A full-screen rectangle is expected to start at the origin of the desktop.
        ASSERT_MSG(!rect.left, "!x");
        ASSERT_MSG(!rect.top, "!y");
    }
    context->devWindow->Move(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

void DevReleaseReadBack(Dx9Context* context) {
    if (context->readBackSurface)
        context->readBackSurface->Release();
    context->readBackSurface = nullptr;
}

// The size is cleared together with the surface, so no size is left standing for a surface that is
// gone.
void DevReleaseExtraDepth(Dx9Context* context) {
    if (context->extraDepth)
        context->extraDepth->Release();
    context->extraDepth = nullptr;
    context->extraDepthWidth = 0;
    context->extraDepthHeight = 0;
}

// Carries the arguments and the result of a creation through the single void pointer that a
// guarded call passes on.
struct DevCreateCall {
    IDirect3D9* d3d;
    Dx9Context* context;
    DWORD behaviour;
    HRESULT result;
};

void DevCreateRun(void* param) {
    auto call = static_cast<DevCreateCall*>(param);
    Dx9Context* context = call->context;
    // Any adapter type other than HAL is created as the reference device.
    D3DDEVTYPE type = context->adapter.deviceType == DX9_DEVTYPE_HAL ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF;
    call->result = Dx9ApiCreateDevice(call->d3d, context->adapter.ordinal, type,
                                      context->devWindow->GetHandle(), call->behaviour,
                                      &context->presentParams, &context->device);
}

// Takes every structured exception, so that it ends at the guarded call and does not travel
// further up.
LONG DevCreateFilter(EXCEPTION_POINTERS*, void*) {
    return EXCEPTION_EXECUTE_HANDLER;
}

// A structured exception inside the driver counts as a failed creation.
bool DevTryCreate(Dx9Context* context, DWORD behaviour) {
    // The result starts as a failure, so a call that never reaches its end cannot pass for a
    // success.
    DevCreateCall call = {Dx9BindGetD3d(), context, behaviour, E_FAIL};
    if (!OsCallGuarded(DevCreateRun, &call, DevCreateFilter, nullptr, nullptr))
        call.result = E_FAIL;
    if (FAILED(call.result)) {
        // The driver may have written a device pointer before it failed; it is dropped so that a
        // null device reliably means there is none.
        if (context->device)
            context->device->Release();
        context->device = nullptr;
        return false;
    }
    return true;
}

// Tries a HAL device as a pure device first, then the same vertex processing without the pure
// flag, and last plain software processing. Other device types go straight to software.
// softwareVertices records which kind was obtained and is left alone when all attempts fail.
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
    Dx9DevFormatDeviceInfo(id, context->adapter.compatFlags, context->adapter.videoMemory, text, sizeof(text));
    ErrAddCrashText("DirectX Device Info", text);
}

// The states every new or reset device starts from.
void DevSetDefaultStates(Dx9Context* context, bool sixteenBit) {
    IDirect3DDevice9* device = context->device;
    // Direct3D's fixed-function lighting needs unit normals; the renormalising is asked for only
    // where the adapter transforms in hardware.
    device->SetRenderState(D3DRS_NORMALIZENORMALS, (context->adapter.caps & DX9_CAPS_HW_TNL) ? TRUE : FALSE);
    // Dithering hides the colour steps of a 16-bit target and is left off for deeper ones.
    device->SetRenderState(D3DRS_DITHERENABLE, sixteenBit ? TRUE : FALSE);
    device->SetRenderState(D3DRS_LOCALVIEWER, FALSE);
    // The members not named here stay zero, so the material is white without specular or emissive
    // light.
    D3DMATERIAL9 material = {};
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    device->SetMaterial(&material);
}

// The message is queued on the window and not handled inside the caller, which may be in the
// middle of an update.
void DevPost(Dx9Context* context, uint32_t message) {
    if (context->devWindow)
        OsInputPostWindowMessage(context->devWindow->GetHandle(), message, 0, 0);
}

// Creates the API device, or resets the one there is, from the device's metrics.
bool DevCreateOrReset(Dx9Context* context, const GrDdiCallbacks& callbacks) {
    // A Direct3D 9 reset fails while default-pool resources are still alive, so buffers, textures
    // and the extra depth surface go before anything else.
    Dx9BufferReleaseAll(context);
    Dx9TexReleaseAll(context, false);
    Dx9FvfReleaseDeclarations(context);
    DevReleaseExtraDepth(context);

    uint32_t index = context->m_deviceIndex;
    const bool fullScreen = context->devMode == GR_MODE_FULLSCREEN;
    const uint32_t compat = context->adapter.compatFlags;
    uint32_t value;
    D3DPRESENT_PARAMETERS& params = context->presentParams;
    params = {};
    params.BackBufferFormat = context->desktopMode.Format;
    uint32_t colorBits = 0;
    if (fullScreen) {
        // A missing or zero metric follows the desktop: 24 colour bits give 32, anything else
        // gives 16.
        if (!DevGetMetric(callbacks, index, GR_METRIC_COLOR_BITS, &colorBits) || !colorBits)
            colorBits = Dx9ModeColorBits(context->desktopMode.Format) == 24 ? 32 : 16;
        // Only two depths are used, so a metric of 24 becomes 32 and one of 15 becomes 16. The
        // result is written back so that the metric tells what is in use.
        colorBits = colorBits <= 16 ? 16 : 32;
        callbacks.DdiDeviceSetMetric(index, context->devMode, GR_METRIC_COLOR_BITS, colorBits, false);
        params.BackBufferFormat = colorBits == 32 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
        // A missing rate reads as 0, which lets Direct3D pick the default rate. A windowed device
        // must have 0 here, so this is set for full screen only.
        DevGetMetric(callbacks, index, GR_METRIC_REFRESH_RATE, &value);
        params.FullScreen_RefreshRateInHz = value;
    }
    // Three cases: a missing metric leaves the default interval, 0 presents at once, and any other
    // value waits for the vertical retrace.
    if (DevGetMetric(callbacks, index, GR_METRIC_VSYNC, &value))
        params.PresentationInterval = value ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    else
        params.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    params.MultiSampleType = D3DMULTISAMPLE_NONE;
    params.MultiSampleQuality = 0;
    if (!(compat & COMPAT_NO_MULTISAMPLE)) {
        DevGetMetric(callbacks, index, GR_METRIC_ANTIALIAS, &value);
        Dx9DevChooseMultisample(context->adapter, value, &params.MultiSampleType, &params.MultiSampleQuality);
    }
    DevGetMetric(callbacks, index, GR_METRIC_LOCKABLE_BACK_BUFFER, &value);
    const bool lockable = value != 0;
    ImeOnDisplayModeChange(fullScreen);
    const RECT& rect = context->windowRect;
    // An empty rectangle gives a size of 1, because Direct3D would read 0 as the window's client
    // size in windowed mode. A rectangle from x 100 to 900 gives a width of 800.
    params.BackBufferWidth = rect.right > rect.left ? UINT(rect.right - rect.left) : 1;
    params.BackBufferHeight = rect.bottom > rect.top ? UINT(rect.bottom - rect.top) : 1;
    params.BackBufferCount = 0;
    // Direct3D 9 allows a multisampled back buffer only with the discard swap effect.
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = context->devWindow->GetHandle();
    params.Windowed = fullScreen ? FALSE : TRUE;
    params.EnableAutoDepthStencil = TRUE;
    params.Flags = lockable ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    bool stencil = fullScreen || !(compat & COMPAT_WINDOWED_NO_STENCIL);

    // Decided once, before the attempts: a failed creation leaves the device null, and a failed
    // reset keeps it, so a second round takes the same path.
    const bool reset = context->device != nullptr;
    bool created = false;
    // Runs at most twice, first with a 24-bit depth buffer and stencil, then with 16-bit depth
    // alone. A windowed device whose adapter is flagged for no stencil starts at the second form.
    for (;;) {
        params.AutoDepthStencilFormat = stencil ? D3DFMT_D24S8 : D3DFMT_D16;
        if (reset) {
            // References to the back buffer and its depth surface would make the reset fail, and
            // so would a default-pool surface left over.
            Dx9DevReleaseCachedSurfaces(context);
            DevReleaseReadBack(context);
            Dx9ApiTestCooperativeLevel(context->device);
            created = SUCCEEDED(Dx9ApiReset(context->device, &params));
        } else {
            // Vertices are processed in software when the adapter is flagged for it or lacks the
            // 1.1 vertex shader capability.
            bool software = (compat & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING) ||
                            !(context->adapter.caps & DX9_CAPS_VS_11);
            created = DevCreate(context, software);
        }
        if (created || !stencil)
            break;
        stencil = false;
    }
    if (!created) {
        // The flag makes the next Dx9DevBeginScene try again through Dx9DevRestore.
        context->devLost = 1;
        return false;
    }
    // A reset keeps the same adapter, so its facts are reported only for a new device.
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
    // A new or reset device draws into its back buffer again.
    context->devRenderTarget = DDI_INVALID_ID;
    context->depthDisabled = 0;
    context->depthMissing = 0;
    // In full screen Direct3D takes dialog box mode only with a lockable back buffer.
    if (fullScreen)
        context->device->SetDialogBoxMode(lockable ? TRUE : FALSE);
    DX9_CHECK(context->device->GetDisplayMode(0, &context->displayMode));
    // The parameters now hold the form that was accepted, which may be the one without stencil.
    context->depthFormat = params.AutoDepthStencilFormat;
    context->multiSampleType = params.MultiSampleType;
    context->multiSampleQuality = params.MultiSampleQuality;
    context->videoMemoryBudget = context->adapter.videoMemory;

    // Full screen goes by the depth chosen above, a window by the desktop's, where anything but 24
    // colour bits counts as 16-bit.
    bool sixteenBit = fullScreen ? colorBits == 16 : Dx9ModeColorBits(context->desktopMode.Format) != 24;
    // A reset puts the device's states back to Direct3D's defaults, so the states and the
    // context's records of them are set up afresh before the next draw.
    DevSetDefaultStates(context, sixteenBit);
    Dx9DrawResetSelection(context);
    IDxShaderResetStates(context);
    Dx9TexRecreate(context);
    Dx9DevApplyGamma(context, callbacks);
    Dx9DevReportCaps(context, callbacks);
    // Only a reset is announced; at a first creation there was no earlier device whose contents
    // could have been lost.
    if (reset) {
        DevPost(context, OS_INPUT_MSG_DEVICE_RESET);
        callbacks.DdiDeviceNotifyReset(index);
    }
    return true;
}

// The settings steps shared by DDI_APPLY_SETTINGS, the restore of a lost device and the
// window notifications.
bool DevApply(Dx9Context* context, uint32_t packetMask, const GrDdiCallbacks& callbacks) {
    uint32_t index = context->m_deviceIndex;
    // Bits left by a display change that arrived during an earlier update are taken along here,
    // and cleared so that they are applied once.
    uint32_t mask = packetMask | context->pendingSettings;
    context->pendingSettings = 0;
    // The device may be reset below, which must not happen between BeginScene and EndScene.
    Dx9DevEndScene(context);
    ASSERT_MSG(!s_devUpdating, "!s_updating");
    // Changing, moving or showing the window below can send notifications back into
    // Dx9DevOnWindowNotify, which checks this flag. Each way out of this method has to clear it
    // again.
    s_devUpdating = true;

    uint32_t mode = GR_MODE_WINDOWED;
    callbacks.DdiDeviceGetMode(index, &mode);
    // The forced mode is also written back below, so the callbacks' mode agrees with devMode.
    if (mode == GR_MODE_WINDOWED && (context->adapter.compatFlags & COMPAT_FORCE_FULLSCREEN))
        mode = GR_MODE_FULLSCREEN;
    context->devMode = mode;
    callbacks.DdiDeviceSetMode(index, mode, false);
    // A windowed back buffer uses the desktop's format, so the desktop is read anew at each
    // windowed update; full screen reads it only on request.
    if (mode == GR_MODE_WINDOWED || (mask & DEV_DESKTOP_REFRESH))
        DevRefreshDesktop(context, callbacks, context->devWindow);
    if (mask & DDI_SETTING_SHADER_QUALITY)
        IDxShaderDestroyAll(context);
    if (mask & DDI_SETTING_TITLE)
        context->devWindow->SetTitle(callbacks.DdiDeviceGetTitle(index));
    if (mask & DDI_SETTING_FPS_LIMIT) {
        uint32_t limit = 0;
        DevGetMetric(callbacks, index, GR_METRIC_FPS_LIMIT, &limit);
        // Whole milliseconds, rounded down: a limit of 60 gives 16 ms. A limit of 0, or one above
        // 1000, gives 0 and so no limit.
        context->minFramePeriod = limit ? 1000 / limit : 0;
    }

    // A minimised window skips the full change, and this method can then still return true without
    // having made or restored a device.
    if ((mask & DEV_FULL_CHANGE) && !context->devWindow->IsIconic()) {
        uint32_t style = 0;
        DevGetMetric(callbacks, index, GR_METRIC_WINDOW_STYLE, &style);
        HWND parent = reinterpret_cast<HWND>(uintptr_t(callbacks.DdiDeviceGetWindowParam(index)));
        context->devWindow->SetMode(mode, style, parent);
        DevComputeWindowRect(context, callbacks, mask);
        bool ok = DevCreateOrReset(context, callbacks);
        // Cleared first, so the size reads 0 x 0 when there is no device or its back buffer cannot
        // be fetched.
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
        // The window is neither placed nor shown after a failure, and the later settings steps are
        // not reached; the caller decides what to try next.
        if (!ok) {
            ASSERT_MSG(context->devLost, "context->devLost");
            s_devUpdating = false;
            return false;
        }
        // The window is moved and shown only once the device has accepted the new size and mode.
        DevPlaceWindow(context);
        context->devWindow->Show();
    } else if (mask & DDI_SETTING_WINDOW_POS) {
        DevComputeWindowRect(context, callbacks, mask);
        DevPlaceWindow(context);
        // The shaders were destroyed above, and in this branch no DevCreateOrReset has put their
        // states back.
        if ((mask & DDI_SETTING_SHADER_QUALITY) && context->device)
            IDxShaderResetStates(context);
    }

    // Read after the possible creation, so steps that talk to the device see its present
    // condition. Steps that only change the context still run without it.
    const bool live = context->device && !context->devLost;
    if (live) {
        if (mask & DEV_APPLY_CLIP_PLANES)
            Dx9DevApplyClipPlanes(context, nullptr);
        if (mask & DEV_APPLY_CURSOR)
            Dx9DevApplyCursor(context, callbacks);
        if (mask & DEV_APPLY_GAMMA)
            Dx9DevApplyGamma(context, callbacks);
        if (mask & DEV_APPLY_VIEWPORT)
            Dx9DevApplyViewport(context);
    }
    if (mask & DEV_FILTER_CHANGE) {
        uint32_t trilinear = 0;
        DevGetMetric(callbacks, index, GR_METRIC_TRILINEAR, &trilinear);
        // Trilinear filtering needs both the metric and the adapter's capability. The value is
        // stored before the shader states are reset, so that the reset finds the new one.
        context->textureFilter = trilinear && (context->adapter.caps & DX9_CAPS_MIP_LINEAR) ? 1 : 0;
        IDxShaderDestroyAll(context);
        if (live)
            IDxShaderResetStates(context);
    }
    if (mask & DDI_SETTING_SHADER_QUALITY) {
        uint32_t quality = 3;
        // The query zeroes the value first, so the default of 3 has to be set again after a
        // failure.
        if (!DevGetMetric(callbacks, index, GR_METRIC_SHADER_QUALITY, &quality))
            quality = 3;
        context->shaderQuality = quality;
    }
    if (mask & DDI_SETTING_TEXTURE_REDUCTION) {
        uint32_t detail = 0;
        DevGetMetric(callbacks, index, GR_METRIC_TEXTURE_REDUCTION, &detail);
        Dx9TexSetDetail(context, detail);
    }
    s_devUpdating = false;
    return true;
}

// Alt+Enter and maximise: each switch falls back to what worked before.
void DevGoFullScreen(Dx9Context* context, const GrDdiCallbacks& callbacks) {
    uint32_t index = context->m_deviceIndex;
    // Kept before DevApply overwrites devMode, because the way back needs it.
    uint32_t previous = context->devMode;
    callbacks.DdiDeviceSetMode(index, GR_MODE_FULLSCREEN, false);
    if (DevApply(context, DDI_SETTING_RECREATE, callbacks))
        return;
    uint32_t rate = 0;
    bool hadRate = DevGetMetric(callbacks, index, GR_METRIC_REFRESH_RATE, &rate);
    // The second attempt drops the requested refresh rate, since a rate the display does not offer
    // is enough to make a full-screen device fail.
    callbacks.DdiDeviceSetMetric(index, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 0, false);
    if (DevApply(context, DDI_SETTING_RECREATE, callbacks))
        return;
    // Both attempts failed: the stored rate and the mode are put back, then the device is built
    // again as it was.
    callbacks.DdiDeviceSetMetric(index, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, hadRate ? rate : 0, false);
    callbacks.DdiDeviceSetMode(index, previous, false);
    DevApply(context, DDI_SETTING_RECREATE, callbacks);
}

// Has one attempt fewer than DevGoFullScreen, because a refresh rate is only used in full screen.
void DevGoWindowed(Dx9Context* context, const GrDdiCallbacks& callbacks) {
    uint32_t index = context->m_deviceIndex;
    uint32_t previous = context->devMode;
    callbacks.DdiDeviceSetMode(index, GR_MODE_WINDOWED, false);
    if (DevApply(context, DDI_SETTING_RECREATE, callbacks))
        return;
    callbacks.DdiDeviceSetMode(index, previous, false);
    DevApply(context, DDI_SETTING_RECREATE, callbacks);
}

uint32_t DevSurfaceBytes(IDirect3DSurface9* surface) {
    if (!surface)
        return 0;
    D3DSURFACE_DESC desc = {};
    surface->GetDesc(&desc);
    // Multiplied in 64 bits, since the bit count can pass 32 bits: 16384 x 16384 at 32 bits is
    // 2^33 bits, though only 2^30 bytes.
    return uint32_t(uint64_t(Dx9DevFormatBits(desc.Format)) * desc.Width * desc.Height / 8);
}

} // namespace

// The driver version is four 16-bit fields: a high part of 0x0009000F and a low part of 0x000B0022
// print as 9.15.0011.0034. Video memory comes in bytes and is shifted to whole megabytes, so
// 268435456 prints as 256.
void Dx9DevFormatDeviceInfo(const D3DADAPTER_IDENTIFIER9& id, uint32_t compatFlags, uint32_t videoMemory,
                            char* text, uint32_t bytes) {
    uint32_t high = uint32_t(id.DriverVersion.HighPart), low = uint32_t(id.DriverVersion.LowPart);
    StrPrintf(text, bytes,
              "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\n"
              "Description = %s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
              unsigned(id.VendorId), unsigned(id.DeviceId), high >> 16, high & 0xFFFF, low >> 16,
              low & 0xFFFF, id.Description, compatFlags, videoMemory >> 20);
}

uint32_t Dx9DevOnApplySettings(Dx9Context* context, const DdiApplySettings& cmd,
                               const GrDdiCallbacks& callbacks) {
    IDirect3D9* d3d = Dx9BindGetD3d();
    if (!d3d) {
        ASSERT_MSG(d3d, "d3d");
        return DDI_RESULT_NO_API;
    }
    if (!context)
        return DDI_RESULT_NO_DEVICE;
    // Without a window there is nothing to apply the settings to, and this counts as success.
    if (!context->devWindow)
        return DDI_RESULT_OK;
    return DevApply(context, cmd.mask, callbacks) ? DDI_RESULT_OK : DDI_RESULT_SETTINGS_FAILED;
}

// Goes through the full settings path, so mode, size and metrics are read anew and pending bits
// are applied as well.
bool Dx9DevRestore(Dx9Context* context, const GrDdiCallbacks& callbacks) {
    if (!context->devWindow)
        return false;
    return DevApply(context, DDI_SETTING_RECREATE, callbacks);
}

// Only notes the request; Dx9DevOnEndFrame posts the message once the frame is complete.
void Dx9DevRequestReset(Dx9Context* context) {
    context->resetRequested = 1;
}

// DDI_INVALID_ID stands for the back buffer.
uint32_t IDxDeviceGetRenderTarget(Dx9Context* context) {
    return context->devRenderTarget;
}

// Can be called at any time. The flag is cleared even without a device, so it cannot claim an open
// scene on a later one.
void Dx9DevEndScene(Dx9Context* context) {
    if (context->sceneBegun) {
        if (context->device)
            context->device->EndScene();
        context->sceneBegun = 0;
    }
}

// Called before drawing work; a scene already open makes it return at once, so one scene serves
// the calls up to the next Dx9DevEndScene.
uint32_t Dx9DevBeginScene(Dx9Context* context, const GrDdiCallbacks& callbacks) {
    if (context->sceneBegun)
        return DDI_RESULT_OK;
    if (context->devLost && !Dx9DevRestore(context, callbacks))
        return DDI_RESULT_DEVICE_LOST;
    // A restore can report success without a device, as with a minimised window, so the device is
    // checked again.
    if (!context->device || FAILED(context->device->BeginScene()))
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
    // The compatibility flag adds the colour clear only while the back buffer is the target;
    // textures are cleared as asked.
    if ((cmd.flags & DDI_CLEAR_TARGET) || (context->devRenderTarget == DDI_INVALID_ID &&
                                           (context->adapter.compatFlags & COMPAT_CLEAR_ALWAYS_TARGET)))
        flags |= D3DCLEAR_TARGET;
    if (cmd.flags & DDI_CLEAR_DEPTH) {
        ASSERT_MSG(!context->depthDisabled, "!context->depthDisabled");
        flags |= D3DCLEAR_ZBUFFER;
    }
    // Direct3D rejects a stencil clear on a buffer without stencil, so the request is dropped when
    // the 16-bit depth format is in use.
    if ((cmd.flags & DDI_CLEAR_STENCIL) && context->hasStencil) {
        ASSERT_MSG(!context->depthDisabled, "!context->depthDisabled");
        flags |= D3DCLEAR_STENCIL;
    }
    // A target whose depth buffer could not be made draws without one.
    if (context->depthMissing)
        flags &= ~DWORD(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
    // The flags can end up empty, for example after a depth-only request with the depth buffer
    // missing; this still counts as success.
    if (flags)
        DX9_CHECK(context->device->Clear(0, nullptr, flags, cmd.color, 1.0f, 0));
    return DDI_RESULT_OK;
}

// Adds the back buffer at 4 or 2 bytes a pixel and the surfaces held by the context, in 64 bits,
// and caps the sum at UINT32_MAX instead of wrapping. A back buffer of 1920 x 1080 at 4 bytes
// counts 8294400.
uint32_t Dx9DevFrameMemory(Dx9Context* context) {
    const D3DSURFACE_DESC& desc = context->backBuffer;
    uint64_t bytes = uint64_t(desc.Width) * desc.Height * (Dx9ModeColorBits(desc.Format) == 24 ? 4 : 2);
    bytes += DevSurfaceBytes(context->backBufferSurface);
    bytes += DevSurfaceBytes(context->depthSurface);
    bytes += DevSurfaceBytes(context->extraDepth);
    return bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes);
}

uint32_t Dx9DevOnEndFrame(Dx9Context* context, const DdiEndFrame& cmd, const GrDdiCallbacks& callbacks) {
    if (!context)
        return DDI_RESULT_NO_DEVICE;
    if (!context->devWindow)
        return DDI_RESULT_OK;
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    // Direct3D requires the scene to be closed before the present.
    Dx9DevEndScene(context);
    // Measured before the cached surfaces are released below, so that they still count for this
    // frame.
    uint32_t frameMemory = Dx9DevFrameMemory(context);
    if (callbacks.GrPerfAddCounter) {
        callbacks.GrPerfAddCounter(GR_COUNTER_VIDMEM_RESOURCES, context->texFrameBytes);
        callbacks.GrPerfAddCounter(GR_COUNTER_VIDMEM_TOTAL, frameMemory + context->texFrameBytes);
    }
    // While a texture stays the target, its switch back needs the surfaces it replaced.
    if (context->devRenderTarget == DDI_INVALID_ID)
        Dx9DevReleaseCachedSurfaces(context);
    if (!cmd.skipPresent) {
        // A lost device is not presented, yet the frame limit below still applies and keeps the
        // caller from running at full speed.
        if (!context->devLost) {
            if (context->devRenderTarget == DDI_INVALID_ID)
                Dx9HudDraw(context);
            HRESULT result = Dx9ApiPresent(context->device);
            // A loss is an expected outcome and is left to the next scene's restore; other results
            // go through the check.
            if (result == D3DERR_DEVICELOST)
                context->devLost = 1;
            else
                DX9_CHECK(result);
        }
        Dx9DevLimitFrame(context);
    }
    Dx9BufferEndFrame(context);
    // Runs before the counters move on, since texFrameBytes and the frame number still describe
    // the frame that is ending.
    Dx9TexEndFrame(context, frameMemory);
    // Skips 0 on overflow: 0xFFFFFFFF is followed by 1.
    if (!++context->frame)
        context->frame = 1;
    context->texFrameBytes = 0;
    OsInputEndFrame(context->devWindow->GetHandle());
    if (context->resetRequested) {
        context->resetRequested = 0;
        DevPost(context, OS_INPUT_MSG_DRIVER_ERROR);
    }
    return DDI_RESULT_OK;
}

void Dx9DevLimitFrame(Dx9Context* context) {
    uint32_t period = context->minFramePeriod;
    if (!period)
        return;
    // File time counts 100 ns steps, so 10000 of them make a millisecond. With a period of 16 and
    // 5 ms elapsed the sleep is 11 ms. The first frame compares with a stamp of 0 and, on the
    // system clock, does not wait.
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

// Passing null for either function brings the system's one back.
void Dx9DevTestSetClock(uint64_t (*now)(), void (*sleep)(uint32_t ms)) {
    s_devClock = now;
    s_devSleep = sleep;
}

bool Dx9DevTestIsUpdating() {
    return s_devUpdating;
}

uint32_t Dx9DevOnReset(Dx9Context* context, const GrDdiCallbacks& callbacks) {
    if (!context || !context->device)
        return DDI_RESULT_NO_DEVICE;
    Dx9DevEndScene(context);
    // A lost device is left to the restore at the next scene. Otherwise the reset uses the mode
    // and window rectangle of the last settings update, without reading them again.
    if (!context->devLost && !(context->adapter.compatFlags & COMPAT_RESET_KEEPS_DEVICE))
        DevCreateOrReset(context, callbacks);
    return DDI_RESULT_OK;
}

// Gives back the references held for a switch away from a texture target. The pointers are
// cleared, so a repeated call does nothing and the next switch fetches them anew.
void Dx9DevReleaseCachedSurfaces(Dx9Context* context) {
    if (context->backBufferSurface)
        context->backBufferSurface->Release();
    if (context->depthSurface)
        context->depthSurface->Release();
    context->backBufferSurface = nullptr;
    context->depthSurface = nullptr;
}

uint32_t Dx9DevOnDestroyWindow(Dx9Context* context) {
    if (!context)
        return DDI_RESULT_NO_DEVICE;
    if (context->devWindow) {
        context->devWindow->Destroy();
        // The window's destroy notification, handled in Dx9DevOnWindowNotify, is what clears
        // devWindow.
        ASSERT_MSG(!context->devWindow, "!context->devWindow");
    }
    return DDI_RESULT_OK;
}

void Dx9DevDestroy(Dx9Context* context) {
    ASSERT_MSG(!s_devUpdating, "!s_updating");
    // Destroying the window sends notifications, and none of them may start a settings update on a
    // context being taken apart.
    s_devUpdating = true;
    Dx9DevEndScene(context);
    // What was made from the device is released first, then the device, and last the window it
    // presents to.
    Dx9HudDestroy(context);
    Dx9BufferReleaseAll(context);
    IDxShaderDestroyAll(context);
    Dx9FvfReleaseDeclarations(context);
    Dx9TexReleaseAll(context, true);
    DevReleaseReadBack(context);
    Dx9DevReleaseCachedSurfaces(context);
    DevReleaseExtraDepth(context);
    if (context->device) {
        context->device->Release();
        context->device = nullptr;
    }
    if (context->devWindow) {
        context->devWindow->Destroy();
        ASSERT_MSG(!context->devWindow, "!context->devWindow");
    } else {
        // A window that went earlier must have left the mode hidden through its destroy
        // notification.
        ASSERT_MSG(context->devMode == GR_MODE_HIDDEN, "context->devMode == GR_MODE_HIDDEN");
    }
    s_devUpdating = false;
}

void Dx9DevOnWindowNotify(const Win32WindowNotify* notify, void* user) {
    auto* context = static_cast<Dx9Context*>(user);
    const GrDdiCallbacks& callbacks = Dx9DdiGetCallbacks();
    uint32_t index = context->m_deviceIndex;
    uint32_t code = notify->code;
    switch (code) {
    case WIN32_WINDOW_CREATED:
        // The new window comes with the notification, so the desktop size can reach it before
        // devWindow is set.
        DevRefreshDesktop(context, callbacks, reinterpret_cast<CWin32Window*>(notify->arg1));
        break;
    case WIN32_WINDOW_DESTROYED:
        context->devWindow = nullptr;
        context->monitor = nullptr;
        // The hidden mode marks a context without a window, which Dx9DevDestroy later checks.
        context->devMode = GR_MODE_HIDDEN;
        break;
    case WIN32_WINDOW_MOVED:
    case WIN32_WINDOW_RESIZED:
        // Moves made by an update itself are not reported, so only placements from outside reach
        // the callbacks.
        if (!s_devUpdating)
            Win32DevWindowReportPlacement(notify, callbacks, index, context->devMode, context->devWindow,
                                          context->monitor);
        break;
    case WIN32_WINDOW_DISPLAY_CHANGE:
        // In a window the device follows the desktop's new format and is applied again, or the
        // request is left pending if an update is running. In full screen only the desktop record
        // is refreshed.
        if (context->devMode == GR_MODE_WINDOWED) {
            if (s_devUpdating)
                context->pendingSettings = DEV_DISPLAY_CHANGE;
            else if (context->devWindow)
                DevApply(context, DEV_DISPLAY_CHANGE, callbacks);
        } else if (context->devMode == GR_MODE_FULLSCREEN) {
            DevRefreshDesktop(context, callbacks, context->devWindow);
        }
        break;
    case WIN32_WINDOW_GO_FULLSCREEN:
        // Ignored during an update, because DevApply must not be entered twice.
        if (!s_devUpdating && context->devWindow)
            DevGoFullScreen(context, callbacks);
        break;
    case WIN32_WINDOW_GO_WINDOWED:
        if (!s_devUpdating && context->devWindow)
            DevGoWindowed(context, callbacks);
        break;
    case WIN32_WINDOW_TAB:
        Dx9HudSelect(context->hud, notify->arg1 != 0);
        break;
    case WIN32_WINDOW_SYSCHAR:
        Dx9HudKey(context->hud, uint32_t(notify->arg1));
        if (notify->arg1 == 't' && callbacks.DebugTrace)
            callbacks.DebugTrace("Dx9: device %u frame %u lost %u\n", index, context->frame, context->devLost);
        break;
    default:
        break;
    }
}

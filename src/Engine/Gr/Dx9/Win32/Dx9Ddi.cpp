/*
 * Runs Direct3D 9 command packets for the graphics front end. Dx9DdiExecute is the way in: it
 * checks the calling thread, then hands the buffer to the one static back end, whose hooks create
 * and destroy devices, draw batches and take the remaining commands. Those commands pass through
 * OnCommand to Dx9DdiDispatch, which picks a handler by packet type and returns its DDI result.
 * The back end's contexts and the recorded thread id are shared state, so calls must stay on one
 * thread for as long as a device exists.
 */
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"

#include "Base/Os/Win32/OsInputIme.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Win32/Dx9Bind.h"
#include "Engine/Gr/Dx9/Win32/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Win32/Dx9Dev.h"
#include "Engine/Gr/Dx9/Win32/Dx9Enum.h"
#include "Engine/Gr/Dx9/Win32/Dx9Hud.h"
#include "Engine/Gr/Dx9/Win32/Dx9Shader.h"
#include "Engine/Gr/Dx9/Win32/Dx9Tex.h"
#include "Engine/Gr/GrDdiExec.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/Window/Win32/Win32Window.h"

namespace {

// The class hands itself to the base template, so the base can reach these hooks without virtual
// functions. Create, destroy and draw have hooks of their own; OnCommand takes the packets that go
// on to Dx9DdiDispatch.
class CDx9BackEnd : public TDdiBackEnd<CDx9BackEnd, Dx9Context> {
public:
    uint32_t OnCreateDevice(Dx9Context* context, const DdiCreateDevice& packet);
    uint32_t OnDestroyDevice(Dx9Context* context);
    uint32_t OnDestroyWithoutDevice() { return DDI_RESULT_NO_DEVICE; }
    uint32_t OnUnusedCommand(GrDdiPacket*) { return DDI_RESULT_NOT_IMPLEMENTED; }
    uint32_t OnDrawBatch(Dx9Context* context, DdiDrawBatch* batch);
    uint32_t OnCommand(Dx9Context* context, GrDdiPacket* packet);
    // Slots below the context count can be null, so a count above zero does not prove that a
    // device exists; the scan stops at the first slot in use.
    bool HasDevice() const {
        for (uint32_t index = 0; index < GetContextCount(); ++index)
            if (GetContext(index))
                return true;
        return false;
    }
};

CDx9BackEnd s_dx9BackEnd;
// The thread that owns the back end, kept by Dx9DdiExecute; 0 while there are no contexts.
DWORD s_dx9ThreadId;

// Fails only when Direct3D itself is not available. A missing context or window still succeeds and
// writes a null handle, so the caller must test the handle as well as the result.
uint32_t IDx9OnGetWindow(Dx9Context* context, DdiGetWindow* packet) {
    if (!Dx9BindGetD3d())
        return DDI_RESULT_NO_API;
    *packet->window = context && context->devWindow ? context->devWindow->GetHandle() : nullptr;
    return DDI_RESULT_OK;
}

uint32_t IDx9OnGetDescription(Dx9Context* context, DdiGetDescription* packet) {
    if (!context)
        return DDI_RESULT_NO_DEVICE;
    // Both outputs are optional: a null pointer skips its part, and so does a zero capacity for
    // the text. The adapter data was filled in by OnCreateDevice.
    if (packet->compatible)
        *packet->compatible = (context->adapter.compatFlags & COMPAT_NO_DESCRIPTION) ? 0 : 1;
    if (packet->text && packet->capacity)
        StrCopy(packet->text, context->adapter.className, packet->capacity);
    return DDI_RESULT_OK;
}

// The input-method sub-commands on the device window; nothing without one.
uint32_t IDx9OnWindowCommand(Dx9Context* context, const DdiWindowCommand& cmd) {
    // Without a window each known command does nothing and still returns OK; an unknown command
    // reaches the assertion either way.
    HWND window = context && context->devWindow ? context->devWindow->GetHandle() : nullptr;
    uint32_t command = cmd.command;
    switch (command) {
    case 0:
        if (window)
            ImeDisable(window);
        break;
    case 1:
        if (window)
            ImeEnable(window);
        break;
    case 2:
        if (window)
            ImeCancelCandidates(window, cmd.arg1);
        break;
    case 3:
        if (window)
            ImeSelectCandidate(window, cmd.arg1, cmd.arg2);
        break;
    case 4:
        if (window)
            ImeSelectCandidatePage(window, cmd.arg1, cmd.arg2);
        break;
    case 5:
        if (window)
            ImeCancelComposition(window);
        break;
    case 6:
        if (window)
            ImeCompleteComposition(window);
        break;
    default:
        ASSERT_NO_VALID_CASE(command);
    }
    return DDI_RESULT_OK;
}

// Releasing a texture, shader or geoset without a context counts as success, since there is no
// device side to hold it.
uint32_t IDx9OnRelease(Dx9Context* context, const DdiRelease& cmd) {
    switch (cmd.kind) {
    case DDI_ID_TEXTURE:
        if (context)
            Dx9TexRelease(context, cmd.id);
        return DDI_RESULT_OK;
    case DDI_ID_SHADER:
        if (context)
            IDxShaderRelease(context, cmd.id);
        return DDI_RESULT_OK;
    case DDI_ID_GEOSET:
        if (context)
            Dx9BufferReleaseGeoset(context, cmd.id);
        return DDI_RESULT_OK;
    case DDI_ID_PERF_GRAPH:
        Dx9HudRelease(context, cmd.id);
        return DDI_RESULT_OK;
    default:
        ErrAssert("No valid case for switch variable 'cmd.type'", __FILE__, __LINE__);
    }
}

} // namespace

// Each step relies on the one before: the binding gives access to Direct3D, the adapter's
// compatibility flags choose the window flags, and the mode leaves GR_MODE_HIDDEN only once the
// window exists. A failure returns at once and leaves the context partly filled.
uint32_t CDx9BackEnd::OnCreateDevice(Dx9Context* context, const DdiCreateDevice& packet) {
    context->devMode = GR_MODE_HIDDEN;
    if (!Dx9BindAddRef())
        return DDI_RESULT_NO_API;
    // Recorded as soon as the reference is taken, so that OnDestroyDevice gives it back even if
    // the adapter or window step below fails.
    context->holdsBinding = true;
    if (!Dx9EnumGetAdapter(packet.adapter, &context->adapter))
        return DDI_RESULT_NO_DEVICE;

    // Both the callback and the title it returns may be null; either way the window is called
    // "Untitled".
    const char* title = m_callbacks.DdiDeviceGetTitle ? m_callbacks.DdiDeviceGetTitle(context->m_deviceIndex)
                                                      : nullptr;
    uint32_t flags = (context->adapter.compatFlags & COMPAT_WINDOW_SETS_CURSOR) ? WIN32_WINDOW_FLAG_OWN_CURSOR : 0;
    context->devWindow = Win32WindowCreate(title ? title : "Untitled", flags, Dx9DevOnWindowNotify, context);
    if (!context->devWindow)
        return DDI_RESULT_NO_DEVICE;

    context->viewport[2] = 1.0f;
    context->viewport[3] = 1.0f;
    context->frame = 1;
    // Ids start as invalid rather than zero, so that nothing counts as selected before a command
    // sets it.
    context->frustumId = DDI_INVALID_ID;
    context->cursorTextureId = DDI_INVALID_ID;
    context->devRenderTarget = DDI_INVALID_ID;
    context->devMode = GR_MODE_WINDOWED;
    // Each bone takes three shader constants, after 53 are set apart; the division rounds down.
    // With 96 constants, (96 - 53) / 3 gives 14 bones; with 256 it gives 67. Without vertex shader
    // 1.1 the limit is left untouched here.
    if (context->adapter.caps & DX9_CAPS_VS_11)
        context->boneLimit = (context->adapter.vsConstants - 53) / 3;
    // The API device itself comes with the first settings application.
    return DDI_RESULT_OK;
}

// The device is torn down first, while the context's reference to the binding is still held.
uint32_t CDx9BackEnd::OnDestroyDevice(Dx9Context* context) {
    Dx9DevDestroy(context);
    // A creation that never bound holds nothing to release.
    if (context->holdsBinding)
        Dx9BindRelease();
    return DDI_RESULT_OK;
}

uint32_t CDx9BackEnd::OnDrawBatch(Dx9Context* context, DdiDrawBatch* batch) {
    // Once a scene has begun, batches for a lost device or one waiting for a reset are dropped and
    // reported as success, so the front end can carry on to the end of the frame. Other batches,
    // including those with no context, go to Dx9DrawBatch.
    if (context && context->sceneBegun && (context->devLost || context->resetRequested))
        return DDI_RESULT_OK;
    return Dx9DrawBatch(context, batch);
}

uint32_t CDx9BackEnd::OnCommand(Dx9Context* context, GrDdiPacket* packet) {
    uint32_t result = Dx9DdiDispatch(context, packet);
    // The trim waits until the enumeration has its result. If it leaves no contexts, Dx9DdiExecute
    // then forgets the owning thread.
    if (packet->type == DDI_ENUM_ADAPTERS)
        TrimContexts();
    return result;
}

// The packet type alone decides which structure the packet is cast to, so a sender must pair the
// two correctly; nothing here checks the size. The context may be null and is mostly passed on as
// it is, leaving that case to the handler.
uint32_t Dx9DdiDispatch(Dx9Context* context, GrDdiPacket* packet) {
    const GrDdiCallbacks& callbacks = s_dx9BackEnd.Callbacks();
    switch (packet->type) {
    case DDI_APPLY_SETTINGS:
        return Dx9DevOnApplySettings(context, *reinterpret_cast<DdiApplySettings*>(packet), callbacks);
    case DDI_CLEAR:
        return Dx9DevOnClear(context, *reinterpret_cast<DdiClear*>(packet), callbacks);
    case DDI_END_FRAME:
        return Dx9DevOnEndFrame(context, *reinterpret_cast<DdiEndFrame*>(packet), callbacks);
    case DDI_READ_BACK:
        return Dx9DevOnReadBack(context, *reinterpret_cast<DdiReadBack*>(packet));
    case DDI_RESET:
        return Dx9DevOnReset(context, callbacks);
    case DDI_SET_VIEWPORT:
        return Dx9DevOnSetViewport(context, *reinterpret_cast<DdiSetViewport*>(packet));
    case DDI_SET_CLIP_PLANES:
        return Dx9DevOnSetClipPlanes(context, *reinterpret_cast<DdiSetClipPlanes*>(packet));
    case DDI_SET_HAZE:
        return Dx9DevOnSetHaze(context, *reinterpret_cast<DdiSetHaze*>(packet));
    case DDI_SET_HAZE_HEIGHT:
        return Dx9DevOnSetHazeHeight(context, *reinterpret_cast<DdiSetHazeHeight*>(packet));
    case DDI_SET_CURSOR:
        return Dx9DevOnSetCursor(context, *reinterpret_cast<DdiSetCursor*>(packet), callbacks);
    case DDI_DISABLE_CAPS:
        return Dx9DevOnDisableCaps(context, *reinterpret_cast<DdiDisableCaps*>(packet), callbacks);
    case DDI_SET_RENDER_TARGET:
        return Dx9DevOnSetRenderTarget(context, *reinterpret_cast<DdiSetRenderTarget*>(packet));
    case DDI_COPY_TO_TEXTURE:
        return Dx9DevOnCopyToTexture(context, *reinterpret_cast<DdiCopyToTexture*>(packet));
    case DDI_DESTROY_WINDOW:
        return Dx9DevOnDestroyWindow(context);
    case DDI_GET_DESCRIPTION:
        return IDx9OnGetDescription(context, reinterpret_cast<DdiGetDescription*>(packet));
    case DDI_GET_WINDOW:
        return IDx9OnGetWindow(context, reinterpret_cast<DdiGetWindow*>(packet));
    case DDI_WINDOW_COMMAND:
        return IDx9OnWindowCommand(context, *reinterpret_cast<DdiWindowCommand*>(packet));
    // The two enumerations take no context, so they also work before a device has been created.
    case DDI_ENUM_ADAPTERS:
        return Dx9EnumOnAdapters(reinterpret_cast<DdiEnumAdapters*>(packet));
    case DDI_ENUM_MODES:
        return Dx9EnumOnModes(reinterpret_cast<DdiEnumModes*>(packet));
    case DDI_RELEASE:
        return IDx9OnRelease(context, *reinterpret_cast<DdiRelease*>(packet));
    case DDI_SET_LIGHT:
        return Dx9DrawSetLight(context, *reinterpret_cast<DdiSetLight*>(packet));
    case DDI_PERF_HUD:
        return Dx9HudShow(context, reinterpret_cast<DdiPerfHud*>(packet)->show != 0);
    case DDI_PERF_GRAPH:
        return Dx9HudAddSamples(context, *reinterpret_cast<DdiPerfGraph*>(packet));
    // Validation needs a working device, and the caller can tell a missing one from a lost one by
    // the result. The missing device is tested first because devLost is read through the context.
    case DDI_VALIDATE_MATERIAL:
        if (!context || !context->device)
            return DDI_RESULT_NO_DEVICE;
        if (context->devLost)
            return DDI_RESULT_DEVICE_LOST;
        return IDxShaderValidate(context, packet);
    case DDI_PRELOAD_TEXTURES:
        return Dx9TexPreload(context, reinterpret_cast<DdiPreloadTextures*>(packet));
    case DDI_UPDATE_TEX:
        if (!context || !context->device)
            return DDI_RESULT_OK; // nothing held to update
        return Dx9TexUpdateRect(context, *reinterpret_cast<DdiUpdateTex*>(packet));
    default:
        // The device, drawing, texture and overlay handlers join here as they are built.
        return DDI_RESULT_NOT_IMPLEMENTED;
    }
}

// While a device exists, calls must come from the recorded thread; without one, the calling thread
// takes over. If thread 7 creates a device, a call from thread 9 asserts until that device is
// gone.
uint32_t Dx9DdiExecute(uint32_t deviceIndex, uint32_t bytes, void* buffer) {
    DWORD threadId = GetCurrentThreadId();
    if (s_dx9BackEnd.HasDevice())
        ASSERT_MSG(s_dx9ThreadId == threadId, "s_threadId == threadId");
    else
        s_dx9ThreadId = threadId;
    uint32_t result = s_dx9BackEnd.Execute(deviceIndex, bytes, buffer);
    // Tested after the run because the packets themselves may have removed the last context. If
    // only empty slots remain the id stays, but the next call replaces it, as HasDevice is then
    // false.
    if (!s_dx9BackEnd.GetContextCount())
        s_dx9ThreadId = 0;
    return result;
}

const GrDdiCallbacks& Dx9DdiGetCallbacks() {
    return s_dx9BackEnd.Callbacks();
}

// Null for a slot without a device.
Dx9Context* Dx9DdiTestGetContext(uint32_t deviceIndex) {
    return s_dx9BackEnd.GetContext(deviceIndex);
}

// Counts slots, empty ones included, so it can be higher than the number of live devices.
uint32_t Dx9DdiTestGetContextCount() {
    return s_dx9BackEnd.GetContextCount();
}

uint32_t Dx9DdiTestGetThreadId() {
    return s_dx9ThreadId;
}

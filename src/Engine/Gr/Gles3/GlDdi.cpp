/*
 * Connects the command dispatcher to the OpenGL ES handlers and owns the process's one EGL
 * display. Packets enter through GlDdiExecute and reach the back-end class, whose methods answer
 * on the spot or forward to the device, shader and texture functions. The display is started by
 * whichever caller first asks for it and stays cached until the last counted device lets go. A
 * failed start leaves it null, so the next caller tries again.
 */
#include "Engine/Gr/Gles3/GlDdi.h"

#include "Base/Os/Win32/OsSys.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDdiExec.h"


namespace {

struct GlDdiBinding {
    EGLDisplay display;
    uint32_t m_refCount;
};
GlDdiBinding s_glDdiBinding;

// Carries the outcome out of the guarded call, since GlDdiInitRun itself returns nothing.
struct GlDdiInitCall {
    EGLDisplay display;
    bool result;
};

void GlDdiInitRun(void* param) {
    auto* call = static_cast<GlDdiInitCall*>(param);
    // The libraries bind at their first use; a missing one is a failure like a fault
    // inside them.
    if (!GlApiBind())
        RaiseException(DWORD(0xC06D007E), 0, 0, nullptr);
    if (!g_glApi.eglBindAPI(EGL_OPENGL_ES_API))
        return;
    EGLDisplay display = g_glApi.eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (!g_glApi.eglInitialize(display, nullptr, nullptr)) {
        // Room for the longest number form: "0x", eight digits and the terminator take 11 bytes.
        char buffer[16];
        LogMsg(LOG_ERROR, "eglInitialize failed: %s", GlApiErrorName(g_glApi.eglGetError(), buffer, sizeof(buffer)));
        return;
    }
    // Stored only after eglInitialize has succeeded, so a display that was found but did not start
    // is never handed out.
    call->display = display;
    call->result = true;
}

// Accepts every structured exception, so that a fault inside the libraries ends as a failed start
// and not as a crash.
LONG GlDdiInitFilter(EXCEPTION_POINTERS*, void*) {
    return EXCEPTION_EXECUTE_HANDLER;
}

// Asking for the window can itself start EGL, because the display check initialises on demand. A
// null context or a destroyed window gives a null handle with an OK result; without a display the
// caller's slot is not written.
uint32_t GlDdiGetWindow(GlContext* context, DdiGetWindow* packet) {
    if (!GlBindGetDisplay())
        return DDI_RESULT_NO_API;
    *packet->window = context && context->devWindow ? context->devWindow->GetHandle() : nullptr;
    return DDI_RESULT_OK;
}

uint32_t GlDdiSetLight(GlContext* context, const DdiSetLight& packet) {
    if (!context)
        return DDI_RESULT_NO_DEVICE;
    ASSERT_MSG(packet.slot < DDI_LIGHT_SLOTS, "packet.slot < DDI_LIGHT_SLOTS");
    context->lights[packet.slot] = packet;
    return DDI_RESULT_OK;
}

} // namespace

bool GlInitialize(EGLDisplay* display) {
    GlDdiInitCall call = {EGL_NO_DISPLAY, false};
    // False here means that an exception ended the call. A normal return with result still false
    // is an EGL failure; both leave the caller without a display.
    if (!OsCallGuarded(GlDdiInitRun, &call, GlDdiInitFilter, nullptr, nullptr)) {
        LogMsg(LOG_ERROR, "ANGLE initialization exception caught");
        *display = EGL_NO_DISPLAY;
        return false;
    }
    *display = call.result ? call.display : EGL_NO_DISPLAY;
    return call.result;
}

// The count rises only when a display exists, so a caller that gets false holds nothing and must
// not call GlBindRelease.
bool GlBindAddRef() {
    if (!s_glDdiBinding.display)
        GlInitialize(&s_glDdiBinding.display);
    if (!s_glDdiBinding.display)
        return false;
    ++s_glDdiBinding.m_refCount;
    return true;
}

EGLDisplay GlBindGetDisplay() {
    if (!s_glDdiBinding.display)
        GlInitialize(&s_glDdiBinding.display);
    return s_glDdiBinding.display;
}

// Going from 2 to 1 keeps the display; going from 1 to 0 clears it, and the next request runs the
// start-up again.
void GlBindRelease() {
    ASSERT_MSG(s_glDdiBinding.m_refCount, "m_refCount");
    if (!--s_glDdiBinding.m_refCount)
        s_glDdiBinding.display = EGL_NO_DISPLAY;
}

uint32_t GlBindGetRefCount() {
    return s_glDdiBinding.m_refCount;
}

namespace {

class CGlBackEnd : public TDdiBackEnd<CGlBackEnd, GlContext> {
public:
    uint32_t OnCreateDevice(GlContext* context, const DdiCreateDevice& packet) {
        return GlDevCreate(context, packet);
    }
    // Without a display nothing was made; the context goes all the same.
    uint32_t OnDestroyDevice(GlContext* context) { return GlDevDestroy(context); }
    // Tells a missing device from a missing API, and may start EGL to find out.
    uint32_t OnDestroyWithoutDevice() { return GlBindGetDisplay() ? DDI_RESULT_NO_DEVICE : DDI_RESULT_NO_API; }
    uint32_t OnDrawBatch(GlContext* context, DdiDrawBatch* batch) {
        ASSERT_MSG(context, "context");
        return GlDrawBatch(context, batch);
    }
    uint32_t OnCommand(GlContext* context, GrDdiPacket* packet);
    uint32_t OnUnusedCommand(GrDdiPacket* packet) {
        LogMsg(LOG_DEBUG, "GlES DDI command not implemented: %d", int(packet->type));
        return DDI_RESULT_NOT_IMPLEMENTED;
    }
};
CGlBackEnd s_glBackEnd;

// The context may be null. A case whose handler needs one asserts or returns before the call; the
// other handlers test it themselves.
uint32_t CGlBackEnd::OnCommand(GlContext* context, GrDdiPacket* packet) {
    switch (packet->type) {
    case DDI_CLEAR:
        ASSERT_MSG(context, "context");
        return GlDevClear(context, *reinterpret_cast<DdiClear*>(packet));
    case DDI_DESTROY_WINDOW:
        return GlDevDestroyWindow(context);
    case DDI_SET_CURSOR:
        return GlDevSetCursor(context, *reinterpret_cast<DdiSetCursor*>(packet));
    case DDI_GET_WINDOW:
        return GlDdiGetWindow(context, reinterpret_cast<DdiGetWindow*>(packet));
    case DDI_SET_HAZE:
        if (!context)
            return DDI_RESULT_NO_DEVICE;
        GlDevSetHaze(context, *reinterpret_cast<DdiSetHaze*>(packet));
        return DDI_RESULT_OK;
    case DDI_SET_HAZE_HEIGHT:
        if (!context)
            return DDI_RESULT_NO_DEVICE;
        GlDevSetHazeHeight(context, *reinterpret_cast<DdiSetHazeHeight*>(packet));
        return DDI_RESULT_OK;
    case DDI_END_FRAME:
        return GlDevEndFrame(context, *reinterpret_cast<DdiEndFrame*>(packet));
    case DDI_APPLY_SETTINGS:
        return GlDevApplySettings(context, *reinterpret_cast<DdiApplySettings*>(packet));
    case DDI_SET_VIEWPORT:
        return GlDevSetViewport(context, *reinterpret_cast<DdiSetViewport*>(packet));
    case DDI_ENUM_MODES:
        return DDI_RESULT_BAD_MODE;
    case DDI_SET_LIGHT:
        return GlDdiSetLight(context, *reinterpret_cast<DdiSetLight*>(packet));
    case DDI_PERF_GRAPH:
        return DDI_RESULT_OK;
    case DDI_VALIDATE_MATERIAL:
        // The record of a failed creation can exist with no EGL context in it, so both are tested.
        if (!context || !context->devContext)
            return DDI_RESULT_NO_DEVICE;
        return GlShaderValidate(context, *reinterpret_cast<DdiValidateMaterial*>(packet));
    case DDI_PRELOAD_TEXTURES:
        if (context && context->devContext)
            GlTexPreload(context, reinterpret_cast<DdiPreloadTextures*>(packet));
        // Preloading without a device is skipped and still succeeds, and the result of
        // GlTexPreload does not reach the caller.
        return DDI_RESULT_OK;
    case DDI_UPDATE_TEX:
        return DDI_RESULT_OK; // no texels are held
    default:
        return OnUnusedCommand(packet);
    }
}

} // namespace

uint32_t GlDdiExecute(uint32_t deviceIndex, uint32_t bytes, void* buffer) {
    return s_glBackEnd.Execute(deviceIndex, bytes, buffer);
}

const GrDdiCallbacks& GlDdiGetCallbacks() {
    return s_glBackEnd.Callbacks();
}

GlContext* GlDdiTestGetContext(uint32_t deviceIndex) {
    return s_glBackEnd.GetContext(deviceIndex);
}

uint32_t GlDdiTestGetContextCount() {
    return s_glBackEnd.GetContextCount();
}

#include "Engine/Gr/Gles3/GlDdi.h"

#include "Base/Os/OsInput.h"
#include "Base/Os/Win32/OsSys.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"

#include <cstring>

namespace {

TArray<GlContext*> s_glDdiContexts;
GrDdiCallbacks s_glDdiCallbacks;

struct GlDdiBinding {
    EGLDisplay display;
    uint32_t m_refCount;
};
GlDdiBinding s_glDdiBinding;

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
        char buffer[16];
        LogMsg(LOG_ERROR, "eglInitialize failed: %s", GlApiErrorName(g_glApi.eglGetError(), buffer, sizeof(buffer)));
        return;
    }
    call->display = display;
    call->result = true;
}

LONG GlDdiInitFilter(EXCEPTION_POINTERS*, void*) {
    return EXCEPTION_EXECUTE_HANDLER;
}

void GlDdiGrow(uint32_t deviceIndex) {
    uint32_t count = s_glDdiContexts.Count();
    if (deviceIndex < count)
        return;
    s_glDdiContexts.SetCount(deviceIndex + 1);
    for (uint32_t index = count; index <= deviceIndex; ++index)
        s_glDdiContexts[index] = nullptr;
}

void GlDdiDelete(uint32_t deviceIndex, GlContext*& context) {
    delete context;
    context = nullptr;
    s_glDdiContexts[deviceIndex] = nullptr;
    uint32_t count = s_glDdiContexts.Count();
    while (count && !s_glDdiContexts[count - 1])
        --count;
    s_glDdiContexts.Shrink(count);
}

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
    if (!OsCallGuarded(GlDdiInitRun, &call, GlDdiInitFilter, nullptr, nullptr)) {
        LogMsg(LOG_ERROR, "ANGLE initialization exception caught");
        *display = EGL_NO_DISPLAY;
        return false;
    }
    *display = call.result ? call.display : EGL_NO_DISPLAY;
    return call.result;
}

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

void GlBindRelease() {
    ASSERT_MSG(s_glDdiBinding.m_refCount, "m_refCount");
    if (!--s_glDdiBinding.m_refCount)
        s_glDdiBinding.display = EGL_NO_DISPLAY;
}

uint32_t GlBindGetRefCount() {
    return s_glDdiBinding.m_refCount;
}

uint32_t GlDdiDispatch(uint32_t deviceIndex, GlContext*& context, GrDdiPacket* packet, uint32_t remaining,
                       uint32_t* consumed) {
    *consumed = packet->size;
    switch (packet->type) {
    case DDI_CLEAR:
        ASSERT_MSG(context, "context");
        return GlDevClear(context, *reinterpret_cast<DdiClear*>(packet));
    case DDI_DESTROY_WINDOW:
        return GlDevDestroyWindow(context);
    case DDI_SET_CURSOR:
        return GlDevSetCursor(context, *reinterpret_cast<DdiSetCursor*>(packet));
    case DDI_DESTROY_DEVICE: {
        if (!context)
            return GlBindGetDisplay() ? DDI_RESULT_NO_DEVICE : DDI_RESULT_NO_API;
        uint32_t result = GlDevDestroy(context);
        // Without a display nothing was made, so the context goes all the same.
        GlDdiDelete(deviceIndex, context);
        return result;
    }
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
    case DDI_CREATE_DEVICE: {
        ASSERT_MSG(!context, "!context");
        auto* create = reinterpret_cast<DdiCreateDevice*>(packet);
        ASSERT_MSG(create->callbacks, "create->callbacks");
        memcpy(&s_glDdiCallbacks, create->callbacks, sizeof(GrDdiCallbacks));
        context = new GlContext();
        context->m_deviceIndex = deviceIndex;
        GlDdiGrow(deviceIndex); // a destruction earlier in the buffer may have shrunk the array
        s_glDdiContexts[deviceIndex] = context;
        return GlDevCreate(context, *create);
    }
    case DDI_END_FRAME:
        return GlDevEndFrame(context, *reinterpret_cast<DdiEndFrame*>(packet));
    case DDI_APPLY_SETTINGS:
        return GlDevApplySettings(context, *reinterpret_cast<DdiApplySettings*>(packet));
    case DDI_SET_VIEWPORT:
        return GlDevSetViewport(context, *reinterpret_cast<DdiSetViewport*>(packet));
    case DDI_DRAW_BATCH: {
        auto* batch = reinterpret_cast<DdiDrawBatch*>(packet);
        ASSERT_MSG(remaining >= sizeof(DdiDrawBatch) && batch->length >= sizeof(DdiDrawBatch) &&
                       batch->length <= remaining,
                   "batch->length <= remaining");
        *consumed = batch->length;
        ASSERT_MSG(context, "context");
        return GlDrawBatch(context, batch);
    }
    case DDI_SET_TEXTURES:
    case DDI_DRAW_DYNASET:
    case DDI_DRAW_GEOSET:
        ErrAssert("Encountered draw command outside of draw batch", __FILE__, __LINE__);
    case DDI_ENUM_MODES:
        return DDI_RESULT_BAD_MODE;
    case DDI_SET_LIGHT:
        return GlDdiSetLight(context, *reinterpret_cast<DdiSetLight*>(packet));
    case DDI_PERF_GRAPH:
        return DDI_RESULT_OK;
    case DDI_VALIDATE_MATERIAL:
        if (!context || !context->devContext)
            return DDI_RESULT_NO_DEVICE;
        return GlShaderValidate(context, *reinterpret_cast<DdiValidateMaterial*>(packet));
    case DDI_PRELOAD_TEXTURES:
        if (context && context->devContext)
            GlTexPreload(context, reinterpret_cast<DdiPreloadTextures*>(packet));
        return DDI_RESULT_OK;
    case DDI_UPDATE_TEX:
        return DDI_RESULT_OK; // no texels are held
    default:
        LogMsg(LOG_DEBUG, "GlES DDI command not implemented: %d", int(packet->type));
        return DDI_RESULT_NOT_IMPLEMENTED;
    }
}

uint32_t GlDdiExecute(uint32_t deviceIndex, uint32_t bytes, void* buffer) {
    ASSERT_MSG(deviceIndex != DDI_INVALID_ID, "deviceIndex != DDI_INVALID_ID");
    GlDdiGrow(deviceIndex);
    GlContext* context = s_glDdiContexts[deviceIndex];
    // The back end's and the callbacks' float work runs at single precision.
    uint32_t precision = OsFpuSetPrecision(0);
    uint32_t result = DDI_RESULT_OK;
    auto* base = static_cast<uint8_t*>(buffer);
    uint32_t offset = 0;
    while (bytes - offset >= sizeof(GrDdiPacket)) {
        auto* packet = reinterpret_cast<GrDdiPacket*>(base + offset);
        ASSERT_MSG(packet->size >= sizeof(GrDdiPacket) && packet->size <= bytes - offset,
                   "packet->size <= bytes - offset");
        uint32_t consumed = packet->size;
        result = GlDdiDispatch(deviceIndex, context, packet, bytes - offset, &consumed);
        if (result == DDI_RESULT_DEVICE_LOST || result == DDI_RESULT_NEEDS_RESET)
            result = DDI_RESULT_OK;
        offset += consumed;
    }
    OsFpuSetPrecision(precision);
    return result;
}

const GrDdiCallbacks& GlDdiGetCallbacks() {
    return s_glDdiCallbacks;
}

GlContext* GlDdiTestGetContext(uint32_t deviceIndex) {
    return deviceIndex < s_glDdiContexts.Count() ? s_glDdiContexts[deviceIndex] : nullptr;
}

uint32_t GlDdiTestGetContextCount() {
    return s_glDdiContexts.Count();
}

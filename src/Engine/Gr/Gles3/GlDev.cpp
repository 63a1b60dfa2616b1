/*
 * Runs a device's window, EGL context and window surface. Creation makes the window and the
 * context but no surface; settings with a full-change bit later build the surface and make the
 * context current for drawing. The window reports back into this code, so s_glDevUpdating marks
 * the stretches where the code itself changes or destroys the window: moves and resizes arriving
 * then are ignored, and a display change waits in pendingSettings. Destruction drops the shader
 * and texture records, then the EGL objects, the window and last the hold on the display.
 */
#include "Base/Os/OsInput.h"
#include "Base/Os/Win32/OsInputIme.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/Window/Win32/Win32DevWindow.h"

namespace {

// Set while settings are applied or a device is destroyed: window notifications
// arriving then must not apply again.
bool s_glDevUpdating;

constexpr uint32_t GL_DEV_FULL_CHANGE = 0x2B8D;
// Its bits all lie within GL_DEV_FULL_CHANGE (0x2005 & 0x2B8D is 0x2005), so a display change
// takes the path that rebuilds the surface.
constexpr uint32_t GL_DEV_DISPLAY_CHANGE = 0x2005;
constexpr uint32_t GL_DEV_RENDER_TARGET = 0x10000;
constexpr uint32_t GL_DEV_FORMAT_ARGB_8888 = 0;
constexpr uint32_t GL_DEV_FORMAT_A_8 = 12;

// Name and value pairs closed by EGL_NONE, without which EGL would read past the end of the array.
const EGLint s_glDevConfigAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT_KHR, EGL_NONE};
const EGLint s_glDevContextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};

// The cursor images handed to the window (32 x 32).
uint8_t s_glDevCursorAlpha[WIN32_WINDOW_CURSOR_SIZE * WIN32_WINDOW_CURSOR_SIZE];
// Both arrays are shared by the devices, so their pixels last only until the next GlDevSetCursor.
uint32_t s_glDevCursorColour[WIN32_WINDOW_CURSOR_SIZE * WIN32_WINDOW_CURSOR_SIZE];

// The value is zeroed first, so callers that ignore the result still read 0 when the callback
// writes nothing.
bool GlDevGetMetric(const GrDdiCallbacks& callbacks, uint32_t index, uint32_t metric, uint32_t* value) {
    *value = 0;
    return callbacks.DdiDeviceGetMetric(index, metric, value);
}

void GlDevComputeWindowRect(GlContext* context, uint32_t mask) {
    Win32DevWindowComputeRect(context->devWindow, GlDdiGetCallbacks(), context->m_deviceIndex,
                              context->devMode, mask, &context->monitor);
}

// Moves the window to the place and size given by the device's metrics. A hidden device is left
// alone, and a full-screen one must sit at 0, 0.
void GlDevPlaceWindow(GlContext* context) {
    if (context->devMode == GR_MODE_HIDDEN)
        return;
    const GrDdiCallbacks& callbacks = GlDdiGetCallbacks();
    uint32_t index = context->m_deviceIndex;
    uint32_t x, y, width, height;
    GlDevGetMetric(callbacks, index, GR_METRIC_WINDOW_X, &x);
    GlDevGetMetric(callbacks, index, GR_METRIC_WINDOW_Y, &y);
    GlDevGetMetric(callbacks, index, GR_METRIC_BACK_BUFFER_CX, &width);
    GlDevGetMetric(callbacks, index, GR_METRIC_BACK_BUFFER_CY, &height);
    if (context->devMode == GR_MODE_FULLSCREEN) {
        ASSERT_MSG(!x, "!x");
        ASSERT_MSG(!y, "!y");
    }
    // The metrics are unsigned words; the cast brings back negative positions, so 0xFFFFFFF6
    // becomes -10, as on a monitor left of the primary one.
    context->devWindow->Move(int32_t(x), int32_t(y), int32_t(width), int32_t(height));
}

// Copes with either object missing and nulls what it destroys, so it serves half-made devices and
// does nothing when called again.
void GlDevDestroyEgl(GlContext* context, EGLDisplay display) {
    if (context->devContext) {
        g_glApi.eglDestroyContext(display, context->devContext);
        context->devContext = EGL_NO_CONTEXT;
    }
    if (context->devSurface) {
        g_glApi.eglDestroySurface(display, context->devSurface);
        context->devSurface = EGL_NO_SURFACE;
    }
}

// A new window surface for the window's present size, made current.
void GlDevRebuildSurface(GlContext* context, EGLDisplay display) {
    // The old surface goes before the new one is requested, since EGL refuses a second window
    // surface on the same native window.
    if (context->devSurface) {
        g_glApi.eglDestroySurface(display, context->devSurface);
        context->devSurface = EGL_NO_SURFACE;
    }
    context->devSurface =
        g_glApi.eglCreateWindowSurface(display, context->config, context->devWindow->GetHandle(), nullptr);
    // The selection and the format masks are set up afresh only when the context is current on the
    // new surface.
    if (context->devSurface &&
        g_glApi.eglMakeCurrent(display, context->devSurface, context->devSurface, context->devContext)) {
        GlDrawResetSelection(context);
        GlTexInitFormats(context);
    }
    // Cleared first, so that a missing surface or a failed query leaves 0 and not the size of the
    // previous surface.
    context->surfaceWidth = 0;
    context->surfaceHeight = 0;
    if (context->devSurface) {
        g_glApi.eglQuerySurface(display, context->devSurface, EGL_WIDTH, &context->surfaceWidth);
        g_glApi.eglQuerySurface(display, context->devSurface, EGL_HEIGHT, &context->surfaceHeight);
    }
}

// The settings steps from the merge of the masks on; the display exists and so does
// the window.
void GlDevApply(GlContext* context, EGLDisplay display, uint32_t packetMask) {
    const GrDdiCallbacks& callbacks = GlDdiGetCallbacks();
    uint32_t index = context->m_deviceIndex;
    // Settings put off during an earlier update join this packet once: a packet mask of 0 with
    // 0x2005 pending still takes the full path.
    uint32_t mask = packetMask | context->pendingSettings;
    context->pendingSettings = 0;
    ASSERT_MSG(!s_glDevUpdating, "!s_updating");
    // Until this is cleared at the end, moves and resizes caused by the steps below are not
    // reported back as if the user had made them.
    s_glDevUpdating = true;

    uint32_t mode = GR_MODE_WINDOWED;
    callbacks.DdiDeviceGetMode(index, &mode);
    // Stored before the steps below, because both the window rectangle and the placement read
    // devMode.
    context->devMode = mode;
    callbacks.DdiDeviceSetMode(index, mode, false);
    if (mask & DDI_SETTING_TITLE)
        context->devWindow->SetTitle(callbacks.DdiDeviceGetTitle(index));

    // The full path includes the placement, so the position-only branch is left for masks without
    // these bits and for a minimised window.
    if ((mask & GL_DEV_FULL_CHANGE) && !context->devWindow->IsIconic()) {
        uint32_t style = 0;
        GlDevGetMetric(callbacks, index, GR_METRIC_WINDOW_STYLE, &style);
        HWND parent = reinterpret_cast<HWND>(uintptr_t(callbacks.DdiDeviceGetWindowParam(index)));
        // The order matters: mode and style come before the rectangle that is worked out for them,
        // and the surface is rebuilt after the move because it takes its size from the window.
        // Show comes last, when the surface has been set up.
        context->devWindow->SetMode(mode, style, parent);
        GlDevComputeWindowRect(context, mask);
        GlDevPlaceWindow(context);
        ImeOnDisplayModeChange(mode == GR_MODE_FULLSCREEN);
        GlDevRebuildSurface(context, display);
        context->devWindow->Show();
    } else if (mask & DDI_SETTING_WINDOW_POS) {
        GlDevComputeWindowRect(context, mask);
        GlDevPlaceWindow(context);
    }
    s_glDevUpdating = false;
}

} // namespace

uint32_t GlDevCreate(GlContext* context, const DdiCreateDevice& packet) {
    // Until a window exists the device counts as hidden, so that destroying a failed
    // creation finds it consistent.
    context->devMode = GR_MODE_HIDDEN;
    if (!GlBindAddRef())
        return DDI_RESULT_NO_API;
    // Set as soon as the count is taken. The failures below return without releasing it and leave
    // that to GlDevDestroy, which tests this flag.
    context->holdsBinding = true;
    EGLDisplay display = GlBindGetDisplay();
    if (packet.adapter != 0)
        return DDI_RESULT_NO_DEVICE;

    const GrDdiCallbacks& callbacks = GlDdiGetCallbacks();
    const char* title = callbacks.DdiDeviceGetTitle ? callbacks.DdiDeviceGetTitle(context->m_deviceIndex) : nullptr;
    context->devWindow = Win32WindowCreate(title ? title : "Untitled", 0, GlDevOnWindowNotify, context);
    if (!context->devWindow)
        return DDI_RESULT_NO_DEVICE;

    context->viewport[0] = 0.0f;
    context->viewport[1] = 0.0f;
    context->viewport[2] = 1.0f;
    context->viewport[3] = 1.0f;
    context->cursorTextureId = DDI_INVALID_ID;
    context->devMode = GR_MODE_WINDOWED;
    context->devRenderTarget = DDI_INVALID_ID;

    EGLint count = 0;
    // EGL can report success with no matching config, so the count is tested as well. With room
    // for one, the first match in EGL's own order is taken.
    if (g_glApi.eglChooseConfig(display, s_glDevConfigAttribs, &context->config, 1, &count) && count >= 1) {
        context->devContext = g_glApi.eglCreateContext(display, context->config, EGL_NO_CONTEXT, s_glDevContextAttribs);
        // Success leaves devSurface null and nothing current; GlDevApply makes the surface.
        if (context->devContext)
            return DDI_RESULT_OK;
    }
    GlDevDestroyEgl(context, display);
    // Destroying the window must send WIN32_WINDOW_DESTROYED to GlDevOnWindowNotify, which nulls
    // devWindow and marks the device hidden. The assert checks that this has happened by the time
    // the call returns.
    context->devWindow->Destroy();
    ASSERT_MSG(!context->devWindow, "!context->devWindow");
    return DDI_RESULT_NO_DEVICE;
}

// The display is tested before the context, so a missing API is reported even for a null device.
// Once the window is gone, settings succeed without any effect.
uint32_t GlDevApplySettings(GlContext* context, const DdiApplySettings& packet) {
    EGLDisplay display = GlBindGetDisplay();
    if (!display)
        return DDI_RESULT_NO_API;
    if (!context)
        return DDI_RESULT_NO_DEVICE;
    if (!context->devWindow)
        return DDI_RESULT_OK;
    GlDevApply(context, display, packet.mask);
    return DDI_RESULT_OK;
}

uint32_t GlDevClear(GlContext* context, const DdiClear& packet) {
    ASSERT_MSG(context->devContext, "context->devContext");
    GLbitfield mask = 0;
    if (packet.flags & DDI_CLEAR_TARGET) {
        uint32_t color = packet.color;
        // The colour word is ARGB with alpha in the top byte: 0x80FF0000 gives red 1.0, green and
        // blue 0 and alpha 128 / 255, about 0.5.
        g_glApi.glClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                             float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (packet.flags & DDI_CLEAR_DEPTH) {
        g_glApi.glClearDepthf(1.0f);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    // No stencil is cleared: the surface is asked for none.
    g_glApi.glClear(mask);
    return DDI_RESULT_OK;
}

uint32_t GlDevSetViewport(GlContext* context, const DdiSetViewport& packet) {
    if (!context)
        return DDI_RESULT_NO_DEVICE;
    // Kept even when the packet is not immediate or no surface exists yet; only the call to OpenGL
    // depends on those.
    context->viewport[0] = packet.x0;
    context->viewport[1] = packet.y0;
    context->viewport[2] = packet.x1;
    context->viewport[3] = packet.y1;
    if (!packet.immediate)
        return DDI_RESULT_OK;
    if (!context->devSurface)
        return DDI_RESULT_NO_DEVICE;
    int32_t width = context->surfaceWidth;
    int32_t height = context->surfaceHeight;
    if (width < 0 || height < 0) {
        LogMsg(LOG_ERROR, "rt 0x%x, width %u, height %u, bb width %u, bb height %u", context->devRenderTarget,
               unsigned(width), unsigned(height), unsigned(width), unsigned(height));
        ASSERT_MSG(width >= 0, "(int)width >= 0");
        ASSERT_MSG(height >= 0, "(int)height >= 0");
    }
    float w = float(width), h = float(height);
    const float* rect = context->viewport;
    GLint x = GLint(MathFloatToUnsigned(w * rect[0]));
    GLint y = GLint(MathFloatToUnsigned(h * rect[1]));
    // The rectangle holds corners, while glViewport wants sizes. Each corner is converted before
    // the subtraction, so adjoining viewports meet at the same pixel: at width 800, corners 0.25
    // and 0.75 give x = 200 and cx = 600 - 200 = 400.
    GLsizei cx = GLsizei(MathFloatToUnsigned(w * rect[2])) - x;
    GLsizei cy = GLsizei(MathFloatToUnsigned(h * rect[3])) - y;
    // The window origin of OpenGL is the bottom left, as the viewport's is.
    g_glApi.glViewport(x, y, cx, cy);
    return DDI_RESULT_OK;
}

uint32_t GlDevEndFrame(GlContext* context, const DdiEndFrame& packet) {
    if (!context || !context->devSurface)
        return DDI_RESULT_NO_DEVICE;
    // The surface can outlast the window, because GlDevDestroyWindow leaves the EGL objects alone;
    // there is then nothing to present to.
    if (!context->devWindow)
        return DDI_RESULT_OK;
    if (!packet.skipPresent)
        g_glApi.eglSwapBuffers(GlBindGetDisplay(), context->devSurface);
    // Input closes its frame even when the swap was skipped.
    OsInputEndFrame(context->devWindow->GetHandle());
    return DDI_RESULT_OK;
}

uint32_t GlDevSetCursor(GlContext* context, const DdiSetCursor& packet) {
    if (!context)
        return DDI_RESULT_NO_DEVICE;
    context->cursorTextureId = packet.textureId;
    context->cursorX = packet.hotX;
    context->cursorY = packet.hotY;
    // A destroyed window keeps the values for nobody: there is nothing to set.
    if (!context->devWindow)
        return DDI_RESULT_OK;
    if (packet.textureId == DDI_INVALID_ID) {
        context->devWindow->RemoveCursor();
        return DDI_RESULT_OK;
    }
    const GrDdiCallbacks& callbacks = GlDdiGetCallbacks();
    constexpr uint32_t side = WIN32_WINDOW_CURSOR_SIZE;
    // The same image is read twice, as alpha and as colour. The row sizes match the two arrays: 32
    // bytes at one byte a pixel, 128 at four.
    callbacks.DdiTextureBlt(packet.textureId, 0, s_glDevCursorAlpha, side, GL_DEV_FORMAT_A_8);
    callbacks.DdiTextureBlt(packet.textureId, 0, s_glDevCursorColour, side * 4, GL_DEV_FORMAT_ARGB_8888);
    // Pixels below half alpha are zeroed whole, their alpha byte included: 127 disappears, 128
    // keeps its colour.
    for (uint32_t i = 0; i < side * side; ++i)
        if (s_glDevCursorAlpha[i] < 128)
            s_glDevCursorColour[i] = 0;
    context->devWindow->SetCursorBitmap(WIN32_WINDOW_CURSOR_ARGB8888, s_glDevCursorColour, s_glDevCursorAlpha,
                                        packet.hotX, packet.hotY);
    return DDI_RESULT_OK;
}

// Takes only the window; the EGL objects stay until GlDevDestroy. A second call finds no window
// and succeeds.
uint32_t GlDevDestroyWindow(GlContext* context) {
    if (!context)
        return DDI_RESULT_NO_DEVICE;
    if (context->devWindow) {
        context->devWindow->Destroy();
        ASSERT_MSG(!context->devWindow, "!context->devWindow");
    }
    return DDI_RESULT_OK;
}

void GlDevSetHaze(GlContext* context, const DdiSetHaze& packet) {
    uint32_t color = packet.color;
    float start = packet.start, end = packet.end;
    // An end of 0 turns haze off, as does an end before the start.
    context->hazeOn = end != 0.0f && end >= start;
    context->hazeColorWord = color;
    context->hazeColor[0] = float((color >> 16) & 0xFF) / 255.0f;
    context->hazeColor[1] = float((color >> 8) & 0xFF) / 255.0f;
    context->hazeColor[2] = float(color & 0xFF) / 255.0f;
    // Alpha is fixed at 1.0; the top byte of the packet's colour survives only in hazeColorWord.
    context->hazeColor[3] = 1.0f;
    float range = end - start;
    context->hazeConsts[0] = start;
    context->hazeConsts[1] = end;
    // These two let a linear fade, (end - d) / range, be worked out with one multiplication: start
    // 100 and end 300 give 0.005 and 1.5, so the fade at d is 1.5 - 0.005 * d.
    context->hazeConsts[2] = 1.0f / range;
    context->hazeConsts[3] = end / range;
}

void GlDevSetHazeHeight(GlContext* context, const DdiSetHazeHeight& packet) {
    float low = packet.lower, high = packet.upper;
    context->hazeHeightOn = high > low;
    float range = high - low;
    context->hazeHeightConsts[0] = low;
    // With lower 10 and upper 30 the range is 20, and the last three constants become 0.025, 0.05
    // and 1.5.
    context->hazeHeightConsts[1] = 1.0f / (2.0f * range);
    context->hazeHeightConsts[2] = 1.0f / range;
    context->hazeHeightConsts[3] = high / range;
}

uint32_t GlDevDestroy(GlContext* context) {
    EGLDisplay display = GlBindGetDisplay();
    if (!display)
        return DDI_RESULT_NO_API;
    ASSERT_MSG(!s_glDevUpdating, "!s_updating");
    s_glDevUpdating = true;
    // The records go while the EGL context still exists, and the surface goes before the window it
    // was made for.
    GlShaderDestroyAll(context);
    GlTexReleaseAll(context);
    GlDevDestroyEgl(context, display);
    if (context->devWindow) {
        context->devWindow->Destroy();
        ASSERT_MSG(!context->devWindow, "!context->devWindow");
    } else {
        // Either creation failed before a window was made or the window was destroyed earlier;
        // both leave the mode hidden.
        ASSERT_MSG(context->devMode == GR_MODE_HIDDEN, "context->devMode == GR_MODE_HIDDEN");
    }
    s_glDevUpdating = false;
    // A creation that never bound holds nothing to release.
    if (context->holdsBinding) {
        // Cleared together with the release, so that this device's count is given back only once.
        context->holdsBinding = false;
        GlBindRelease();
    }
    return DDI_RESULT_OK;
}

void GlDevOnWindowNotify(const Win32WindowNotify* notify, void* user) {
    // The pointer that GlDevCreate handed to Win32WindowCreate, so the context must outlive its
    // window.
    auto* context = static_cast<GlContext*>(user);
    const GrDdiCallbacks& callbacks = GlDdiGetCallbacks();
    uint32_t index = context->m_deviceIndex;
    switch (notify->code) {
    case WIN32_WINDOW_DESTROYED:
        // The three fields change together, so that later handlers see a hidden device with no
        // window, as the asserts after Destroy expect.
        context->devWindow = nullptr;
        context->monitor = nullptr;
        context->devMode = GR_MODE_HIDDEN;
        break;
    case WIN32_WINDOW_MOVED:
    case WIN32_WINDOW_RESIZED:
        if (!s_glDevUpdating)
            Win32DevWindowReportPlacement(notify, callbacks, index, context->devMode, context->devWindow,
                                          context->monitor);
        break;
    case WIN32_WINDOW_DISPLAY_CHANGE:
        if (context->devMode != GR_MODE_WINDOWED)
            break;
        if (s_glDevUpdating) {
            // Applying now would enter GlDevApply a second time and trip its assert, so the change
            // waits for the next one. Assigning loses no bits there, since GlDevApply empties the
            // field before it touches the window.
            context->pendingSettings = GL_DEV_DISPLAY_CHANGE;
        } else if (context->devWindow) {
            EGLDisplay display = GlBindGetDisplay();
            if (display)
                GlDevApply(context, display, context->pendingSettings | GL_DEV_DISPLAY_CHANGE);
        }
        break;
    default:
        // Created, maximise and Alt+Enter requests, Tab and system characters: this back
        // end switches nothing by itself.
        break;
    }
}

bool GlDevTestIsUpdating() {
    return s_glDevUpdating;
}

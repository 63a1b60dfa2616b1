// Stand-in of the EGL library: displays, configurations, contexts and window surfaces
// over WGL on the system's OpenGL, so that what the back end clears really reaches the
// window. Every call is written to a journal the tests read, and switches make chosen
// calls fail or fault. Single-threaded, as its one caller is.
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#define KV_STUB_EGL_API extern "C" __declspec(dllexport)
// Only the egl functions carry this convention; the KvStub functions at the end use the compiler's
// default one, so function pointers to the two groups need different types. On 32-bit Windows a
// mismatch unbalances the stack.
#define KV_STUB_EGL_CALL __stdcall

using EGLBoolean = uint32_t;
using EGLint = int32_t;
using EGLenum = uint32_t;

namespace {

// The numbers are those of the EGL headers, repeated because no EGL header is included. They must
// stay equal to them, as callers compare results and attribute names with their own header's
// values.
constexpr EGLint EGL_STUB_SUCCESS = 0x3000;
constexpr EGLint EGL_STUB_NOT_INITIALIZED = 0x3001;
constexpr EGLint EGL_STUB_BAD_ATTRIBUTE = 0x3004;
constexpr EGLint EGL_STUB_BAD_CONFIG = 0x3005;
constexpr EGLint EGL_STUB_BAD_CONTEXT = 0x3006;
constexpr EGLint EGL_STUB_BAD_DISPLAY = 0x3008;
constexpr EGLint EGL_STUB_BAD_MATCH = 0x3009;
constexpr EGLint EGL_STUB_BAD_NATIVE_WINDOW = 0x300B;
constexpr EGLint EGL_STUB_BAD_PARAMETER = 0x300C;
constexpr EGLint EGL_STUB_BAD_SURFACE = 0x300D;
constexpr EGLint EGL_STUB_NONE = 0x3038;
constexpr EGLint EGL_STUB_HEIGHT = 0x3056;
constexpr EGLint EGL_STUB_WIDTH = 0x3057;
constexpr EGLenum EGL_STUB_OPENGL_ES_API = 0x30A0;

// Switch modes, per switched function.
constexpr int EGL_STUB_NORMAL = 0;
constexpr int EGL_STUB_FAIL = 1;
constexpr int EGL_STUB_FAULT = 2;
constexpr int EGL_STUB_EMPTY = 3; // eglChooseConfig: success with no configuration

// The order must match s_eglStubSwitchNames, since a name's index there is the index of its switch
// here. EGL_STUB_SWITCHES stays last, because it sizes both arrays.
enum : int { EGL_STUB_SW_BIND, EGL_STUB_SW_INIT, EGL_STUB_SW_CONFIG, EGL_STUB_SW_CONTEXT, EGL_STUB_SWITCHES };
const char* const s_eglStubSwitchNames[EGL_STUB_SWITCHES] = {"eglBindAPI", "eglInitialize",
                                                             "eglChooseConfig", "eglCreateContext"};
// Starts zeroed, which is EGL_STUB_NORMAL, so nothing fails until KvStubEglSetSwitch is called. A
// mode stays in force until it is set again; clearing the journal leaves it alone.
int s_eglStubSwitch[EGL_STUB_SWITCHES];

// There is one display, and its address is the handle callers get. The flag lives in the library,
// not in the handle, so fetching the display again keeps its initialized state.
struct EglStubDisplay {
    bool initialized;
};
// Only the address of the one instance matters: it is the sole configuration handle that the
// create functions accept.
struct EglStubConfig {
    int unused;
};
// Owns all three members; eglDestroyContext frees them in the reverse order of their creation.
struct EglStubContext {
    HWND window; // hidden window that lends its device context to the creation
    HDC dc;
    HGLRC rc;
};
// The window belongs to the caller and is never destroyed here. Only the device context is the
// surface's own to release.
struct EglStubSurface {
    HWND window;
    HDC dc;
};

EglStubDisplay s_eglStubDisplay;
EglStubConfig s_eglStubConfig;
// Holds the latest failure until eglGetError reads it. Calls that succeed don't reset it, so an
// older error can still be read after them.
EGLint s_eglStubError = EGL_STUB_SUCCESS;
// This pair is set together after a successful wglMakeCurrent and cleared together by
// EglStubMakeNoneCurrent. The destroy functions use it to tell whether their object is still in
// use.
EglStubSurface* s_eglStubCurrentSurface;
EglStubContext* s_eglStubCurrentContext;
// Never assigned, so it stays null. The pointer itself is volatile, which makes the compiler load
// it at run time and keep the faulting write in EglStubFault.
int* volatile s_eglStubNowhere;

char s_eglStubJournal[1 << 18];
// Counts the characters without the terminator, so it is also the index at which the next line
// starts.
uint32_t s_eglStubJournalLength;

void EglStubJournal(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (length < 0)
        return;
    // vsnprintf answers the length the whole text would have had. A line of 600 characters answers
    // 600, but only 511 are in the buffer, so the count is cut to that.
    if (uint32_t(length) >= sizeof(line))
        length = sizeof(line) - 1;
    // The line needs its own length plus a newline and a terminator. With 262,144 bytes and
    // 262,140 in use, a line of 2 still fits (newline at 262,142, terminator at 262,143); one of 3
    // is dropped whole.
    if (s_eglStubJournalLength + uint32_t(length) + 1 >= sizeof(s_eglStubJournal))
        return; // full: the tests clear it between cases
    memcpy(s_eglStubJournal + s_eglStubJournalLength, line, size_t(length));
    s_eglStubJournalLength += uint32_t(length);
    s_eglStubJournal[s_eglStubJournalLength++] = '\n';
    s_eglStubJournal[s_eglStubJournalLength] = 0;
}

// An attribute list as "{0x3040, 0x40, 0x3038}", up to its EGL_NONE.
void EglStubAttribs(const EGLint* attribs, char* text, size_t bytes) {
    if (!attribs) {
        snprintf(text, bytes, "null");
        return;
    }
    // snprintf reports the untruncated length, so `used` can pass `bytes` once the text is cut.
    // Both the loop and the closing brace test for that before forming `text + used`, and a cut
    // list ends without its brace.
    size_t used = size_t(snprintf(text, bytes, "{"));
    // The limit of 64 entries bounds the walk over a list that has no EGL_STUB_NONE.
    for (int i = 0; i < 64 && used < bytes; ++i) {
        used += size_t(snprintf(text + used, bytes - used, "%s0x%x", i ? ", " : "", unsigned(attribs[i])));
        if (attribs[i] == EGL_STUB_NONE)
            break;
    }
    if (used < bytes)
        snprintf(text + used, bytes - used, "}");
}

// A fault inside the library, as a broken driver would raise.
void EglStubFault() {
    *s_eglStubNowhere = 1;
}

bool EglStubSwitched(int which, int mode) {
    return s_eglStubSwitch[which] == mode;
}

int EglStubChoosePixelFormat(HDC dc) {
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cAlphaBits = 8;
    pfd.cDepthBits = 24;
    pfd.cStencilBits = 8;
    pfd.iLayerType = PFD_MAIN_PLANE;
    int format = ChoosePixelFormat(dc, &pfd);
    // Zero means that no format was found or that it could not be set; EglStubPrepareDc treats
    // both alike.
    if (!format)
        return 0;
    DescribePixelFormat(dc, format, sizeof(pfd), &pfd);
    return SetPixelFormat(dc, format, &pfd) ? format : 0;
}

// A window's device context with a pixel format, kept while the surface lives.
HDC EglStubPrepareDc(HWND window) {
    HDC dc = GetDC(window);
    if (!dc)
        return nullptr;
    // Windows lets a window's pixel format be set only once. A format that is already there is
    // therefore kept, which lets a second surface be made on the same window.
    if (!GetPixelFormat(dc) && !EglStubChoosePixelFormat(dc)) {
        ReleaseDC(window, dc);
        return nullptr;
    }
    return dc;
}

HWND EglStubMakeHiddenWindow() {
    static ATOM atom;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!atom) {
        WNDCLASSW wc = {};
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = instance;
        wc.lpszClassName = L"KvStubEglContextWindow";
        atom = RegisterClassW(&wc);
        // A copy of this library loaded before left the class behind.
        if (!atom && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return nullptr;
        // From here on the atom is only a "class is ready" flag. The window is created by class
        // name, so it doesn't matter which copy of the library registered the class.
        atom = 1;
    }
    return CreateWindowExW(0, L"KvStubEglContextWindow", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           instance, nullptr);
}

// Sets the error itself, so callers just return their failure value. A foreign handle is told
// apart from the right display that eglInitialize has not yet prepared.
bool EglStubIsDisplay(void* display) {
    if (display != &s_eglStubDisplay) {
        s_eglStubError = EGL_STUB_BAD_DISPLAY;
        return false;
    }
    if (!s_eglStubDisplay.initialized) {
        s_eglStubError = EGL_STUB_NOT_INITIALIZED;
        return false;
    }
    return true;
}

// WGL lets go first, then both records are cleared, so neither can point to an object that its
// destroy function is about to delete.
void EglStubMakeNoneCurrent() {
    wglMakeCurrent(nullptr, nullptr);
    s_eglStubCurrentSurface = nullptr;
    s_eglStubCurrentContext = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------
// The library's functions.

KV_STUB_EGL_API EGLBoolean KV_STUB_EGL_CALL eglBindAPI(EGLenum api) {
    // The journal is written before the switches are looked at, here and in the other switched
    // functions, so a call made to fail or fault still leaves its line.
    EglStubJournal("eglBindAPI(0x%x)", api);
    if (EglStubSwitched(EGL_STUB_SW_BIND, EGL_STUB_FAULT))
        EglStubFault();
    if (EglStubSwitched(EGL_STUB_SW_BIND, EGL_STUB_FAIL) || api != EGL_STUB_OPENGL_ES_API) {
        s_eglStubError = EGL_STUB_BAD_PARAMETER;
        return 0;
    }
    return 1;
}

KV_STUB_EGL_API void* KV_STUB_EGL_CALL eglGetDisplay(void* native) {
    EglStubJournal("eglGetDisplay(%p)", native);
    // Only the default display (a null native handle) exists. Any other answers null and leaves
    // the error code as it was.
    return native ? nullptr : &s_eglStubDisplay;
}

KV_STUB_EGL_API EGLBoolean KV_STUB_EGL_CALL eglInitialize(void* display, EGLint* major, EGLint* minor) {
    EglStubJournal("eglInitialize(%p, %s, %s)", display, major ? "major" : "null", minor ? "minor" : "null");
    if (EglStubSwitched(EGL_STUB_SW_INIT, EGL_STUB_FAULT))
        EglStubFault();
    if (display != &s_eglStubDisplay) {
        s_eglStubError = EGL_STUB_BAD_DISPLAY;
        return 0;
    }
    // A forced failure doesn't clear the flag: a display that was initialized before stays usable.
    if (EglStubSwitched(EGL_STUB_SW_INIT, EGL_STUB_FAIL)) {
        s_eglStubError = EGL_STUB_NOT_INITIALIZED;
        return 0;
    }
    s_eglStubDisplay.initialized = true;
    if (major)
        *major = 1;
    if (minor)
        *minor = 5;
    return 1;
}

KV_STUB_EGL_API EGLint KV_STUB_EGL_CALL eglGetError() {
    EglStubJournal("eglGetError()");
    EGLint error = s_eglStubError;
    s_eglStubError = EGL_STUB_SUCCESS;
    return error;
}

KV_STUB_EGL_API EGLBoolean KV_STUB_EGL_CALL eglChooseConfig(void* display, const EGLint* attribs, void** configs,
                                                          EGLint room, EGLint* count) {
    char list[256];
    EglStubAttribs(attribs, list, sizeof(list));
    EglStubJournal("eglChooseConfig(%p, %s, %d)", display, list, room);
    if (!EglStubIsDisplay(display))
        return 0;
    if (!count || EglStubSwitched(EGL_STUB_SW_CONFIG, EGL_STUB_FAIL)) {
        // A missing count wins over the switch: with both, the error is EGL_STUB_BAD_PARAMETER.
        s_eglStubError = count ? EGL_STUB_BAD_ATTRIBUTE : EGL_STUB_BAD_PARAMETER;
        return 0;
    }
    *count = 0;
    if (EglStubSwitched(EGL_STUB_SW_CONFIG, EGL_STUB_EMPTY))
        return 1;
    // The handle is written only if there is room, but the count is 1 either way, so a caller can
    // pass null or a room of 0 just to ask how many there are.
    if (configs && room > 0)
        configs[0] = &s_eglStubConfig;
    *count = 1;
    return 1;
}

KV_STUB_EGL_API void* KV_STUB_EGL_CALL eglCreateContext(void* display, void* config, void* share,
                                                       const EGLint* attribs) {
    char list[256];
    EglStubAttribs(attribs, list, sizeof(list));
    EglStubJournal("eglCreateContext(%p, %p, %p, %s)", display, config, share, list);
    if (!EglStubIsDisplay(display))
        return nullptr;
    if (config != &s_eglStubConfig) {
        s_eglStubError = EGL_STUB_BAD_CONFIG;
        return nullptr;
    }
    if (EglStubSwitched(EGL_STUB_SW_CONTEXT, EGL_STUB_FAIL)) {
        s_eglStubError = EGL_STUB_BAD_MATCH;
        return nullptr;
    }
    // WGL needs a device context with a pixel format to create a context, and at this point there
    // may be no surface yet; the hidden window supplies one.
    auto* context = new EglStubContext{};
    context->window = EglStubMakeHiddenWindow();
    context->dc = context->window ? EglStubPrepareDc(context->window) : nullptr;
    context->rc = context->dc ? wglCreateContext(context->dc) : nullptr;
    // Each step above runs only if the one before it succeeded, so a null rc covers all three
    // failures. What was made before the failure is then undone, newest first.
    if (!context->rc) {
        if (context->dc)
            ReleaseDC(context->window, context->dc);
        if (context->window)
            DestroyWindow(context->window);
        delete context;
        s_eglStubError = EGL_STUB_BAD_MATCH;
        return nullptr;
    }
    return context;
}

KV_STUB_EGL_API EGLBoolean KV_STUB_EGL_CALL eglDestroyContext(void* display, void* handle) {
    EglStubJournal("eglDestroyContext(%p, %p)", display, handle);
    if (!EglStubIsDisplay(display))
        return 0;
    // The handle is cast without a lookup, so it must come from eglCreateContext and not have been
    // destroyed already. Only null is caught.
    auto* context = static_cast<EglStubContext*>(handle);
    if (!context) {
        s_eglStubError = EGL_STUB_BAD_CONTEXT;
        return 0;
    }
    // Must come before the deletion, or the current-context record would be left pointing to freed
    // memory.
    if (s_eglStubCurrentContext == context)
        EglStubMakeNoneCurrent();
    wglDeleteContext(context->rc);
    ReleaseDC(context->window, context->dc);
    DestroyWindow(context->window);
    delete context;
    return 1;
}

KV_STUB_EGL_API void* KV_STUB_EGL_CALL eglCreateWindowSurface(void* display, void* config, HWND window,
                                                             const EGLint* attribs) {
    char list[256];
    EglStubAttribs(attribs, list, sizeof(list));
    EglStubJournal("eglCreateWindowSurface(%p, %p, %p, %s)", display, config, static_cast<void*>(window), list);
    if (!EglStubIsDisplay(display))
        return nullptr;
    if (config != &s_eglStubConfig) {
        s_eglStubError = EGL_STUB_BAD_CONFIG;
        return nullptr;
    }
    // The device context is kept by the surface until eglDestroySurface, as drawing and swapping
    // both go through it.
    HDC dc = IsWindow(window) ? EglStubPrepareDc(window) : nullptr;
    if (!dc) {
        s_eglStubError = EGL_STUB_BAD_NATIVE_WINDOW;
        return nullptr;
    }
    return new EglStubSurface{window, dc};
}

KV_STUB_EGL_API EGLBoolean KV_STUB_EGL_CALL eglDestroySurface(void* display, void* handle) {
    EglStubJournal("eglDestroySurface(%p, %p)", display, handle);
    if (!EglStubIsDisplay(display))
        return 0;
    auto* surface = static_cast<EglStubSurface*>(handle);
    if (!surface) {
        s_eglStubError = EGL_STUB_BAD_SURFACE;
        return 0;
    }
    if (s_eglStubCurrentSurface == surface)
        EglStubMakeNoneCurrent();
    // The caller may have destroyed the window before the surface. The device context can then no
    // longer be released through it, and only the record is freed.
    if (IsWindow(surface->window))
        ReleaseDC(surface->window, surface->dc);
    delete surface;
    return 1;
}

KV_STUB_EGL_API EGLBoolean KV_STUB_EGL_CALL eglMakeCurrent(void* display, void* draw, void* read, void* handle) {
    EglStubJournal("eglMakeCurrent(%p, %p, %p, %p)", display, draw, read, handle);
    if (!EglStubIsDisplay(display))
        return 0;
    auto* context = static_cast<EglStubContext*>(handle);
    auto* surface = static_cast<EglStubSurface*>(draw);
    // A null context means "make nothing current" and succeeds whatever surfaces are passed with
    // it.
    if (!context) {
        EglStubMakeNoneCurrent();
        return 1;
    }
    // WGL binds one device context for both drawing and reading, so different draw and read
    // surfaces are refused.
    if (!surface || draw != read) {
        s_eglStubError = EGL_STUB_BAD_MATCH;
        return 0;
    }
    // WGL wants this window's pixel format to match the one the context was created with. The
    // records below change only after it has accepted the pair.
    if (!wglMakeCurrent(surface->dc, context->rc)) {
        s_eglStubError = EGL_STUB_BAD_MATCH;
        return 0;
    }
    s_eglStubCurrentSurface = surface;
    s_eglStubCurrentContext = context;
    return 1;
}

KV_STUB_EGL_API EGLBoolean KV_STUB_EGL_CALL eglQuerySurface(void* display, void* handle, EGLint attribute,
                                                          EGLint* value) {
    EglStubJournal("eglQuerySurface(%p, %p, 0x%x)", display, handle, unsigned(attribute));
    if (!EglStubIsDisplay(display))
        return 0;
    auto* surface = static_cast<EglStubSurface*>(handle);
    if (!surface || !value) {
        s_eglStubError = surface ? EGL_STUB_BAD_PARAMETER : EGL_STUB_BAD_SURFACE;
        return 0;
    }
    // Measured at each call, so the answer follows a resized window. For an attribute other than
    // width or height, `value` is left untouched.
    RECT rect = {};
    GetClientRect(surface->window, &rect);
    if (attribute == EGL_STUB_WIDTH)
        *value = rect.right - rect.left;
    else if (attribute == EGL_STUB_HEIGHT)
        *value = rect.bottom - rect.top;
    else {
        s_eglStubError = EGL_STUB_BAD_ATTRIBUTE;
        return 0;
    }
    return 1;
}

KV_STUB_EGL_API EGLBoolean KV_STUB_EGL_CALL eglSwapBuffers(void* display, void* handle) {
    EglStubJournal("eglSwapBuffers(%p, %p)", display, handle);
    if (!EglStubIsDisplay(display))
        return 0;
    auto* surface = static_cast<EglStubSurface*>(handle);
    if (!surface) {
        s_eglStubError = EGL_STUB_BAD_SURFACE;
        return 0;
    }
    return SwapBuffers(surface->dc) ? 1 : 0;
}

// ---------------------------------------------------------------------------------
// The tests' side.

// 1: the EGL library; the OpenGL ES one answers 2 (the library loader tests tell them apart).
KV_STUB_EGL_API int KvStubGlesKind() {
    return 1;
}

// One journal line, for the other library's calls.
KV_STUB_EGL_API void KvStubJournalAdd(const char* line) {
    // Passed as an argument, not as the format, so a percent sign in the line is copied as it is.
    // The length limit of EglStubJournal applies here too.
    EglStubJournal("%s", line);
}

// Copies the journal (lines ending in '\n') with its terminator as far as it fits;
// answers the journal's length.
KV_STUB_EGL_API uint32_t KvStubJournalRead(char* buffer, uint32_t bytes) {
    if (buffer && bytes) {
        // One byte is kept for the terminator: with 10 characters in the journal and a buffer of
        // 4, 3 are copied, the terminator goes to index 3, and the answer is still 10. A null
        // buffer just asks for the length; a full copy needs one byte more than that.
        uint32_t copied = s_eglStubJournalLength < bytes - 1 ? s_eglStubJournalLength : bytes - 1;
        memcpy(buffer, s_eglStubJournal, copied);
        buffer[copied] = 0;
    }
    return s_eglStubJournalLength;
}

KV_STUB_EGL_API void KvStubJournalClear() {
    s_eglStubJournalLength = 0;
    s_eglStubJournal[0] = 0;
}

// mode 0 normal, 1 fail, 2 fault (eglBindAPI, eglInitialize), 3 no configuration
// (eglChooseConfig). False for a function without a switch.
KV_STUB_EGL_API int KvStubEglSetSwitch(const char* function, int mode) {
    for (int i = 0; i < EGL_STUB_SWITCHES; ++i) {
        // A null name matches nothing and so answers 0. The mode is stored unchecked; one that the
        // function never tests for leaves it behaving normally.
        if (function && !strcmp(function, s_eglStubSwitchNames[i])) {
            s_eglStubSwitch[i] = mode;
            return 1;
        }
    }
    return 0;
}

#undef KV_STUB_EGL_API
#undef KV_STUB_EGL_CALL

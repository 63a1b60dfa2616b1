/*
 * Fills one table of function pointers from two libraries loaded at run time, and turns EGL error
 * codes into text. Binding gathers the addresses in a local array and copies them over the table
 * only after the last lookup has succeeded, so callers see either no functions or the full set.
 * The library names and the bound flag are shared state: replacing the names clears flag and
 * table, and the next bind starts again.
 */
#include "Engine/Gr/Gles3/GlApi.h"

#include "Base/Rtl/Str.h"

GlApiTable g_glApi;

namespace {

const char16_t GL_API_EGL[] = u"libEGL.dll";
const char16_t GL_API_GLES[] = u"libGLESv2.dll";

struct GlApiLibraries {
    const char16_t* egl = GL_API_EGL;
    const char16_t* gles = GL_API_GLES;
    bool bound = false;
};
GlApiLibraries s_glApiLibraries;

// In the table's order; the first twelve come from the EGL library.
const char* const s_glApiNames[GL_API_FUNCTIONS] = {
    "eglBindAPI",      "eglGetDisplay",     "eglInitialize",          "eglGetError",
    "eglChooseConfig", "eglCreateContext",  "eglDestroyContext",      "eglCreateWindowSurface",
    "eglDestroySurface", "eglMakeCurrent",  "eglQuerySurface",        "eglSwapBuffers",
    "glClearColor",    "glClearDepthf",     "glClear",                "glViewport",
};
// Splits the name list by library: index 11, eglSwapBuffers, is looked up in EGL and index 12,
// glClearColor, in GLES. A name added to the first group must move this boundary.
constexpr uint32_t GL_API_EGL_FUNCTIONS = 12;

HMODULE GlApiLoad(const char16_t* name) {
    // An explicit path loads that file with its own folder searched for what it needs.
    DWORD flags = StrChr(name, u'\\') ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
    return LoadLibraryExW(reinterpret_cast<const wchar_t*>(name), nullptr, flags);
}

struct GlApiErrorNameRec {
    EGLint code;
    const char* name;
};
const GlApiErrorNameRec s_glApiErrorNames[] = {
    {0x3000, "EGL_SUCCESS"},         {0x3001, "EGL_NOT_INITIALIZED"}, {0x3002, "EGL_BAD_ACCESS"},
    {0x3003, "EGL_BAD_ALLOC"},       {0x3004, "EGL_BAD_ATTRIBUTE"},   {0x3005, "EGL_BAD_CONFIG"},
    {0x3006, "EGL_BAD_CONTEXT"},     {0x3007, "EGL_BAD_CURRENT_SURFACE"}, {0x3008, "EGL_BAD_DISPLAY"},
    {0x3009, "EGL_BAD_MATCH"},       {0x300A, "EGL_BAD_NATIVE_PIXMAP"}, {0x300B, "EGL_BAD_NATIVE_WINDOW"},
    {0x300C, "EGL_BAD_PARAMETER"},   {0x300D, "EGL_BAD_SURFACE"},     {0x300E, "EGL_CONTEXT_LOST"},
};

} // namespace

bool GlApiBind() {
    if (s_glApiLibraries.bound)
        return true;
    HMODULE egl = GlApiLoad(s_glApiLibraries.egl);
    HMODULE gles = egl ? GlApiLoad(s_glApiLibraries.gles) : nullptr;
    if (!gles)
        return false;
    void* procs[GL_API_FUNCTIONS];
    for (uint32_t i = 0; i < GL_API_FUNCTIONS; ++i) {
        FARPROC proc = GetProcAddress(i < GL_API_EGL_FUNCTIONS ? egl : gles, s_glApiNames[i]);
        if (!proc)
            return false;
        procs[i] = reinterpret_cast<void*>(proc);
    }
    static_assert(sizeof(procs) == sizeof(g_glApi));
    // Relies on the names standing in the order of the table's members; a swapped pair would pass
    // the size check and call the wrong function.
    memcpy(&g_glApi, procs, sizeof(g_glApi));
    s_glApiLibraries.bound = true;
    return true;
}

bool GlApiIsBound() {
    return s_glApiLibraries.bound;
}

const char* GlApiErrorName(EGLint code, char* buffer, uint32_t bytes) {
    for (const GlApiErrorNameRec& rec : s_glApiErrorNames)
        if (rec.code == code)
            return rec.name;
    // An unlisted code is written into the caller's buffer, so the result lasts only as long as
    // that buffer; listed codes return static text.
    StrPrintf(buffer, bytes, "0x%x", unsigned(code));
    return buffer;
}

void GlApiTestSetLibraries(const char16_t* egl, const char16_t* gles) {
    s_glApiLibraries.egl = egl ? egl : GL_API_EGL;
    s_glApiLibraries.gles = gles ? gles : GL_API_GLES;
    s_glApiLibraries.bound = false;
    g_glApi = {};
}

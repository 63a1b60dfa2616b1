// Stand-in of the OpenGL ES library: the few functions the back end calls, on the
// system's OpenGL context that the EGL stand-in made current, each written to that
// library's journal; and a read of the current frame buffer for the tests.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#define KV_STUB_GLES_API extern "C" __declspec(dllexport)
#define KV_STUB_GLES_CALL __stdcall

namespace {

// The system's OpenGL, looked up by name: this library exports the same names itself.
constexpr uint32_t GLES_STUB_RGBA = 0x1908;
constexpr uint32_t GLES_STUB_UNSIGNED_BYTE = 0x1401;
constexpr uint32_t GLES_STUB_PACK_ALIGNMENT = 0x0D05;

template <class F> F GlesStubSystem(const char* name) {
    static HMODULE module = LoadLibraryW(L"opengl32.dll");
    FARPROC proc = module ? GetProcAddress(module, name) : nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void*>(proc));
}

void GlesStubJournal(const char* line) {
    // The journal lives in the EGL stand-in; without it the call is simply not written.
    HMODULE egl = GetModuleHandleW(L"libEGL.dll");
    FARPROC proc = egl ? GetProcAddress(egl, "KvStubJournalAdd") : nullptr;
    if (!proc)
        return;
    auto add = reinterpret_cast<void (*)(const char*)>(reinterpret_cast<void*>(proc));
    add(line);
}

} // namespace

KV_STUB_GLES_API void KV_STUB_GLES_CALL glClearColor(float red, float green, float blue, float alpha) {
    char line[160];
    snprintf(line, sizeof(line), "glClearColor(%.9g, %.9g, %.9g, %.9g)", double(red), double(green),
             double(blue), double(alpha));
    GlesStubJournal(line);
    static auto system = GlesStubSystem<void(WINAPI*)(float, float, float, float)>("glClearColor");
    if (system)
        system(red, green, blue, alpha);
}

KV_STUB_GLES_API void KV_STUB_GLES_CALL glClearDepthf(float depth) {
    char line[64];
    snprintf(line, sizeof(line), "glClearDepthf(%.9g)", double(depth));
    GlesStubJournal(line);
    static auto system = GlesStubSystem<void(WINAPI*)(double)>("glClearDepth");
    if (system)
        system(double(depth));
}

KV_STUB_GLES_API void KV_STUB_GLES_CALL glClear(uint32_t mask) {
    char line[64];
    snprintf(line, sizeof(line), "glClear(0x%x)", unsigned(mask));
    GlesStubJournal(line);
    static auto system = GlesStubSystem<void(WINAPI*)(uint32_t)>("glClear");
    if (system)
        system(mask);
}

KV_STUB_GLES_API void KV_STUB_GLES_CALL glViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    char line[96];
    snprintf(line, sizeof(line), "glViewport(%d, %d, %d, %d)", int(x), int(y), int(width), int(height));
    GlesStubJournal(line);
    static auto system = GlesStubSystem<void(WINAPI*)(int32_t, int32_t, int32_t, int32_t)>("glViewport");
    if (system)
        system(x, y, width, height);
}

// 2: the OpenGL ES library (the library loader tests tell the two apart).
KV_STUB_GLES_API int KvStubGlesKind() {
    return 2;
}

// RGBA bytes of a rectangle of the current context's draw buffer, rows from the bottom;
// false without a current context.
KV_STUB_GLES_API int KvStubGlesReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, void* rgba) {
    static auto finish = GlesStubSystem<void(WINAPI*)()>("glFinish");
    static auto store = GlesStubSystem<void(WINAPI*)(uint32_t, int32_t)>("glPixelStorei");
    static auto read = GlesStubSystem<void(WINAPI*)(int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, void*)>(
        "glReadPixels");
    static auto error = GlesStubSystem<uint32_t(WINAPI*)()>("glGetError");
    if (!wglGetCurrentContext() || !finish || !store || !read || !error)
        return 0;
    finish();
    store(GLES_STUB_PACK_ALIGNMENT, 1);
    read(x, y, width, height, GLES_STUB_RGBA, GLES_STUB_UNSIGNED_BYTE, rgba);
    return error() == 0;
}

#undef KV_STUB_GLES_API
#undef KV_STUB_GLES_CALL

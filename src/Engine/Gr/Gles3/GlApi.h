// The sixteen EGL and OpenGL ES functions the back end calls, in our own minimal
// declarations, bound from "libEGL.dll" and "libGLESv2.dll" at run time.
#pragma once

#include <windows.h>

#include <cstdint>

using EGLBoolean = uint32_t;
using EGLint = int32_t;
using EGLenum = uint32_t;
using EGLDisplay = void*;
using EGLConfig = void*;
using EGLContext = void*;
using EGLSurface = void*;
using EGLNativeDisplayType = void*;
using EGLNativeWindowType = HWND;
using GLfloat = float;
using GLbitfield = uint32_t;
using GLint = int32_t;
using GLsizei = int32_t;

#define GL_API_CALL WINAPI

constexpr EGLNativeDisplayType EGL_DEFAULT_DISPLAY = nullptr;
constexpr EGLContext EGL_NO_CONTEXT = nullptr;
constexpr EGLSurface EGL_NO_SURFACE = nullptr;
constexpr EGLDisplay EGL_NO_DISPLAY = nullptr;
constexpr EGLint EGL_SUCCESS = 0x3000;
constexpr EGLint EGL_NONE = 0x3038;
constexpr EGLint EGL_RENDERABLE_TYPE = 0x3040;
constexpr EGLint EGL_OPENGL_ES3_BIT_KHR = 0x40;
constexpr EGLint EGL_CONTEXT_CLIENT_VERSION = 0x3098;
constexpr EGLint EGL_HEIGHT = 0x3056;
constexpr EGLint EGL_WIDTH = 0x3057;
constexpr EGLenum EGL_OPENGL_ES_API = 0x30A0;
constexpr GLbitfield GL_DEPTH_BUFFER_BIT = 0x100;
constexpr GLbitfield GL_COLOR_BUFFER_BIT = 0x4000;

struct GlApiTable {
    EGLBoolean(GL_API_CALL* eglBindAPI)(EGLenum api);
    EGLDisplay(GL_API_CALL* eglGetDisplay)(EGLNativeDisplayType native);
    EGLBoolean(GL_API_CALL* eglInitialize)(EGLDisplay display, EGLint* major, EGLint* minor);
    EGLint(GL_API_CALL* eglGetError)();
    EGLBoolean(GL_API_CALL* eglChooseConfig)(EGLDisplay display, const EGLint* attribs, EGLConfig* configs,
                                             EGLint room, EGLint* count);
    EGLContext(GL_API_CALL* eglCreateContext)(EGLDisplay display, EGLConfig config, EGLContext share,
                                              const EGLint* attribs);
    EGLBoolean(GL_API_CALL* eglDestroyContext)(EGLDisplay display, EGLContext context);
    EGLSurface(GL_API_CALL* eglCreateWindowSurface)(EGLDisplay display, EGLConfig config,
                                                    EGLNativeWindowType window, const EGLint* attribs);
    EGLBoolean(GL_API_CALL* eglDestroySurface)(EGLDisplay display, EGLSurface surface);
    EGLBoolean(GL_API_CALL* eglMakeCurrent)(EGLDisplay display, EGLSurface draw, EGLSurface read,
                                            EGLContext context);
    EGLBoolean(GL_API_CALL* eglQuerySurface)(EGLDisplay display, EGLSurface surface, EGLint attribute,
                                             EGLint* value);
    EGLBoolean(GL_API_CALL* eglSwapBuffers)(EGLDisplay display, EGLSurface surface);
    void(GL_API_CALL* glClearColor)(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
    void(GL_API_CALL* glClearDepthf)(GLfloat depth);
    void(GL_API_CALL* glClear)(GLbitfield mask);
    void(GL_API_CALL* glViewport)(GLint x, GLint y, GLsizei width, GLsizei height);
};
constexpr uint32_t GL_API_FUNCTIONS = 16;
static_assert(sizeof(GlApiTable) == GL_API_FUNCTIONS * sizeof(void*));

// The bound functions; every one null until GlApiBind has succeeded.
extern GlApiTable g_glApi;

// Loads both libraries and looks up every function; false (nothing bound) when a
// library or a function is missing.
bool GlApiBind();
bool GlApiIsBound();
// The text form of an EGL error code ("EGL_BAD_DISPLAY", or its number).
const char* GlApiErrorName(EGLint code, char* buffer, uint32_t bytes);

// Test seam (never used by the product): the two libraries by path, null for the
// default names; forgets the binding, so that the next call binds these.
void GlApiTestSetLibraries(const char16_t* egl, const char16_t* gles);

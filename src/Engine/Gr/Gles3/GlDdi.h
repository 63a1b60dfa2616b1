// The OpenGL ES 3 back end over EGL: its entry, the per-device context, the binding of
// the EGL display, the device handlers, and the resource side (draw batches, texture
// records, shader objects). A frame on this back end is a clear and a buffer swap: it
// keeps records for the ids it is shown but draws no geometry and uploads no texels.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/Gles3/GlApi.h"
#include "Engine/Gr/Window/Win32/Win32Window.h"

#include <cstdint>

struct GlContext;

// The batch walk's selection: the draw record being walked and the shader and texture
// sub-packets in force.
struct GlDrawSelection {
    const DdiDraw* item;
    const DdiSetShader* shader;
    const DdiSetTextures* textures;
};

// One per texture id the device was shown (by a preload); holds no texels.
class CGlTexture {
public:
    GlContext* m_context = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t flags = 0;      // the texture data's; 0x10000 render target
    uint32_t format = 0;     // GR_FORMATS numbering, GR_FORMATS for none
    uint32_t bitsPerPixel = 0;
    uint32_t levels = 0;
    uint32_t m_textureId = 0;
    uint32_t type = 0;       // DDI_TEXTURE_2D or DDI_TEXTURE_CUBE
    TLink<CGlTexture> m_link;
};

constexpr uint32_t GL_SHADER_MAX_PASSES = 8;
constexpr uint32_t GL_SHADER_STAGE_BUDGET = 7; // stage definitions a pass may use, the final one included

// A material shader id's object. Operations in table order: destroy, IsValid,
// GetPassCount. Made by validation; every one registers itself in the context's
// shaderArray and shader list.
class CGlShader {
public:
    virtual void Destroy();
    virtual bool IsValid() const = 0;
    virtual uint32_t GetPassCount() const = 0;

    GlContext* m_context;
    uint32_t m_shaderId;
    TLink<CGlShader> m_link;

protected:
    CGlShader(GlContext* context, uint32_t shaderId);
    virtual ~CGlShader();
};

// Binary shader data: this back end loads none, so the object reports no passes.
class CGlShaderBinary : public CGlShader {
public:
    CGlShaderBinary(GlContext* context, uint32_t shaderId) : CGlShader(context, shaderId) {}
    bool IsValid() const override { return m_technique != -1; }
    uint32_t GetPassCount() const override { return 0; }

private:
    int32_t m_technique = -1;
};

// The material's passes compiled from its stage definitions into pass data: per pass
// the buffer op, pass flags, key flags, then per definition its texture-coordinate
// word, its texture id and its texture-transform word.
class CGlShaderStage : public CGlShader {
public:
    CGlShaderStage(GlContext* context, uint32_t shaderId);
    bool IsValid() const override { return m_passCount != 0; }
    uint32_t GetPassCount() const override { return m_passCount; }

    uint32_t m_stageCount[GL_SHADER_MAX_PASSES] = {};
    uint32_t m_stateOffset[GL_SHADER_MAX_PASSES] = {};
    TArray<uint32_t> m_data{64};
    uint32_t m_passCount = 0;

private:
    bool ICompilePass(uint32_t pass);
};

// Builds one pass's data from N definitions onto data; false when the final
// definition's trailing words are not both -1.
bool GlShaderStageBuildPass(uint32_t pass, uint32_t count, const DdiStageDef* stages, uint32_t materialFlags,
                            TArray<uint32_t>* data);

// One per device index, zero-filled when made (value-initialised).
struct GlContext {
    uint32_t m_deviceIndex;
    // Haze and haze height: kept as given (nothing in this back end reads them).
    uint32_t hazeOn;
    float hazeColor[4];
    uint32_t hazeColorWord;
    float hazeConsts[4];
    uint32_t hazeHeightOn;
    float hazeHeightConsts[4];
    DdiSetLight lights[DDI_LIGHT_SLOTS];
    // Cursor.
    int32_t cursorX;
    int32_t cursorY;
    uint32_t cursorTextureId;
    // Window and placement.
    uint32_t devMode; // GR_MODE_*
    uint32_t devRenderTarget; // always -1: only the window surface is drawn into
    float viewport[4];        // x0, y0, x1, y1 in 0..1, origin at the bottom left
    HMONITOR monitor;
    CWin32Window* devWindow;
    uint32_t pendingSettings;
    // EGL.
    EGLConfig config;
    EGLSurface devSurface;
    int32_t surfaceWidth;
    int32_t surfaceHeight;
    EGLContext devContext;
    // Whether this context counts in the display's binding (its creation bound EGL).
    bool holdsBinding;
    // Resource side.
    GlDrawSelection selected;
    TArray<CGlShader*> shaderArray{64};
    TList<CGlShader> shaders{LinkOffset<CGlShader>(&CGlShader::m_link)};
    TArray<CGlTexture*> texArray{64};
    TList<CGlTexture> textures{LinkOffset<CGlTexture>(&CGlTexture::m_link)};
    uint32_t texFormats; // bit n: format n is a texture format
    uint32_t rtFormats;  // bit n: format n is a render-target format
};

// The entry of interface 2.
uint32_t GlDdiExecute(uint32_t deviceIndex, uint32_t bytes, void* buffer);
const GrDdiCallbacks& GlDdiGetCallbacks();

// The EGL display: initialised on demand, counted by devices, forgotten (not
// terminated) when the last device goes.
bool GlBindAddRef();
EGLDisplay GlBindGetDisplay();
void GlBindRelease();
uint32_t GlBindGetRefCount();
// EGL start-up under a structured-exception guard; false with the display none.
bool GlInitialize(EGLDisplay* display);

// Device handlers.
uint32_t GlDevCreate(GlContext* context, const DdiCreateDevice& packet);
uint32_t GlDevDestroy(GlContext* context);
uint32_t GlDevApplySettings(GlContext* context, const DdiApplySettings& packet);
uint32_t GlDevClear(GlContext* context, const DdiClear& packet);
uint32_t GlDevSetViewport(GlContext* context, const DdiSetViewport& packet);
uint32_t GlDevEndFrame(GlContext* context, const DdiEndFrame& packet);
uint32_t GlDevSetCursor(GlContext* context, const DdiSetCursor& packet);
uint32_t GlDevDestroyWindow(GlContext* context);
void GlDevSetHaze(GlContext* context, const DdiSetHaze& packet);
void GlDevSetHazeHeight(GlContext* context, const DdiSetHazeHeight& packet);
void GlDevOnWindowNotify(const Win32WindowNotify* notify, void* user);

// Resource side.
uint32_t GlDrawBatch(GlContext* context, const DdiDrawBatch* batch);
void GlDrawResetSelection(GlContext* context);
void GlTexInitFormats(GlContext* context);
uint32_t GlTexPreload(GlContext* context, const DdiPreloadTextures* packet);
CGlTexture* GlTexCreate(GlContext* context, uint32_t textureId);
void GlTexReleaseAll(GlContext* context);
CGlShader* GlShaderGet(GlContext* context, uint32_t shaderId);
uint32_t GlShaderValidate(GlContext* context, const DdiValidateMaterial& packet);
void GlShaderDestroyAll(GlContext* context);

// The format table's row of a GR_FORMATS format (none: GL_INVALID_ENUM, 0x500).
struct GlFormat {
    uint32_t internalFormat;
    uint32_t pixelFormat;
    uint32_t pixelType;
    bool barred;       // never a texture format
    bool renderTarget; // a render-target format
};
constexpr uint32_t GL_FORMAT_NONE = 0x500;
const GlFormat& GlFormatTable(uint32_t format);

// Test seams (never used by the product).
GlContext* GlDdiTestGetContext(uint32_t deviceIndex);
uint32_t GlDdiTestGetContextCount();
bool GlDevTestIsUpdating();

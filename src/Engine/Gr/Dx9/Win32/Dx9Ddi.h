// The Direct3D 9 back end's frame: its entry, the routing of every command to its
// handler, and the per-device context record that the back end keeps its state in.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Engine/Gr/Dx9/Win32/Dx9Draw.h"
#include "Engine/Gr/Dx9/Win32/Dx9State.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrStartup.h"

#include <d3d9.h>

#include <cstdint>

class CDxShader;
class CDxShaderCache;
class CDx9Texture;
class CWin32Window;
struct Dx9BufferAllocator;
struct Dx9Hud;
struct Dx9FvfDeclCache;

constexpr uint32_t DX9_LIGHTS = 32;
// The clip-plane render state has one bit a plane.
constexpr uint32_t DX9_CLIP_PLANES = 32;
// Float constant registers the shadows keep.
constexpr uint32_t DX9_PS_CONST_SHADOW = 8;
constexpr uint32_t DX9_VS_CONST_SHADOW = 256;

// One per device index, zero-filled when created.
struct Dx9Context {
    // Head: the index and a copy of the chosen adapter's record.
    uint32_t m_deviceIndex;
    uint32_t depthDisabled;
    Dx9Adapter adapter;
    // The API device and its states.
    IDirect3DDevice9* device;
    uint32_t devLost;
    uint32_t drawInBatch;
    uint32_t resetRequested;
    uint32_t frame; // 1 after creation, never 0
    uint32_t sceneBegun;
    uint32_t boneLimit;
    // Lights as the last DDI_SET_LIGHT of each slot gave them.
    DdiSetLight lights[DX9_LIGHTS];
    // Window and placement.
    uint32_t devMode; // GR_MODE_*
    CWin32Window* devWindow;
    HMONITOR monitor;
    uint32_t pendingSettings;
    float viewport[4];
    uint32_t frustumId;
    uint32_t cursorTextureId;
    int32_t cursorX;
    int32_t cursorY;
    uint32_t devRenderTarget;
    // The API device's set-up, made by the first settings application.
    D3DDISPLAYMODE desktopMode;
    D3DDISPLAYMODE displayMode;
    D3DPRESENT_PARAMETERS presentParams;
    D3DSURFACE_DESC backBuffer; // 0 x 0 without a device
    RECT windowRect;
    D3DFORMAT depthFormat;
    uint32_t hasStencil;
    uint32_t softwareVertices;
    // System-memory copy of the back buffer for read back, kept while its size and format hold.
    IDirect3DSurface9* readBackSurface;
    uint32_t readBackWidth;
    uint32_t readBackHeight;
    D3DFORMAT readBackFormat;
    // Frame limit: the shortest frame in ms (0: none) and the file time of the last present.
    uint32_t minFramePeriod;
    uint64_t lastPresentTime;
    // Multisampling of the back buffer, the video memory budget.
    D3DMULTISAMPLE_TYPE multiSampleType;
    DWORD multiSampleQuality;
    uint32_t videoMemoryBudget;
    // Render targets: the back buffer and its depth surface while a texture is the target
    // (fetched at the first switch of a frame), and the depth surface for targets the
    // default one cannot serve, kept and only grown.
    IDirect3DSurface9* backBufferSurface;
    IDirect3DSurface9* depthSurface;
    IDirect3DSurface9* extraDepth;
    uint32_t extraDepthWidth;
    uint32_t extraDepthHeight;
    uint32_t depthMissing; // the target wanted a depth buffer that could not be made
    // Clip planes as last given, and how many are in effect.
    uint32_t clipPlaneCount;
    uint32_t clipPlanesInEffect;
    float clipPlanes[DX9_CLIP_PLANES][4];
    // Haze: colour (r, g, b, 1), the word it came from, and the distance constants
    // {start, end, 1 / (end - start), end / (end - start)}; haze height
    // {low, 1 / (2 (high - low)), 1 / (high - low), high / (high - low)}.
    float hazeColor[4];
    uint32_t hazeColorWord;
    uint32_t hazeOn;
    float hazeConsts[4];
    uint32_t hazeHeightOn;
    float hazeHeightConsts[4];
    // What the settings hand to the shaders and textures.
    uint32_t textureFilter;
    uint32_t shaderQuality;
    uint32_t textureDetail;
    // Bytes of the textures used in the current frame.
    uint32_t texFrameBytes;
    // Texture objects, least recently used first; how many are reduced beyond the detail
    // level and the frame of the last reduction; the ids on samplers 0..texBoundCount-1
    // (-1 none); the GR_FORMATS formats the device takes as textures and render targets.
    TList<CDx9Texture> texList;
    uint32_t texReducedCount;
    uint32_t texLastReduction;
    uint32_t texBound[8];
    uint32_t texBoundCount;
    uint32_t texSupportedFormats;
    uint32_t texSupportedRenderTargets;
    // What the device holds of the render, sampler and texture-stage states.
    Dx9StateCache stateCache;
    // Whether this context counts in the binding (its creation bound Direct3D).
    bool holdsBinding;
    // Per-id state, indexed by texture id and by shader, grown in the start-up chunk.
    TArray<void*> texArray{g_grDdiSmallPow2};
    // Shader objects by material shader id (null: none yet), all of them in a list, the
    // shader cache (made by the state reset), what is set on the device, and shadows of
    // the float constants uploaded.
    TArray<CDxShader*> shaderArray{g_grDdiSmallPow2};
    TList<CDxShader> shaderList;
    CDxShaderCache* shaderCache;
    IDirect3DPixelShader9* curPixelShader;
    IDirect3DVertexShader9* curVertexShader;
    uint32_t curVertexFormat;
    float psConstShadow[DX9_PS_CONST_SHADOW][4];
    float vsConstShadow[DX9_VS_CONST_SHADOW][4];
    // The vertex and index buffers (made on first use) and the cached declarations.
    Dx9BufferAllocator* bufferAllocator;
    Dx9FvfDeclCache* fvfDeclCache;
    // What the draws have set on the device (reset from its template with the device).
    Dx9DrawSelection selected;
    // The performance overlay, from its first show until the device goes.
    Dx9Hud* hud;
    // No constructor of its own: value-initialised contexts start zero-filled.
};

// The entry: a call from a second thread while a device exists is fatal
// ("s_threadId == threadId").
uint32_t Dx9DdiExecute(uint32_t deviceIndex, uint32_t bytes, void* buffer);
// Routes one command (not create, destroy or a batch, which the entry walk handles).
uint32_t Dx9DdiDispatch(Dx9Context* context, GrDdiPacket* packet);

// The core's table as the last creation handed it.
const GrDdiCallbacks& Dx9DdiGetCallbacks();

// Test seams (never used by the product).
Dx9Context* Dx9DdiTestGetContext(uint32_t deviceIndex);
uint32_t Dx9DdiTestGetContextCount();
uint32_t Dx9DdiTestGetThreadId();

// The back end's call points into Direct3D 9, DXGI and DirectDraw. Every call the back
// end makes that can fail goes through one of these, so that tests can force a chosen
// failure at that point (lost device, internal driver error, out of video memory,
// refused creation) without a driver that produces it.
#pragma once

#include <d3d9.h>
#include <dxgi.h>
#include <windows.h>

#include <cstdint>

enum EDx9ApiCall : uint32_t {
    DX9_API_GET_DEVICE_CAPS,
    DX9_API_GET_ADAPTER_IDENTIFIER,
    DX9_API_CHECK_MULTISAMPLE,
    DX9_API_ENUM_ADAPTER_MODES,
    DX9_API_CREATE_DXGI_FACTORY,
    DX9_API_DXGI_ENUM_ADAPTERS,
    DX9_API_DXGI_GET_DESC,
    DX9_API_CREATE_DEVICE,
    DX9_API_RESET,
    DX9_API_TEST_COOPERATIVE_LEVEL,
    DX9_API_PRESENT,
    DX9_API_CREATE_VERTEX_SHADER,
    DX9_API_CREATE_TEXTURE,
    DX9_API_CREATE_DEPTH_STENCIL,
    DX9_API_CREATE_RENDER_TARGET,
    DX9_API_SET_RENDER_TARGET,
    DX9_API_GET_RENDER_TARGET_DATA,
    DX9_API_STRETCH_RECT,
    DX9_API_SET_CLIP_PLANE,
    DX9_API_CALLS,
};

// Fatal unless the result succeeded: "!FAILED(result), result = 0x%x" at the caller's
// source line.
void Dx9CheckResult(HRESULT result, const char* path, int line);
#define DX9_CHECK(result) Dx9CheckResult((result), __FILE__, __LINE__)

HRESULT Dx9ApiGetDeviceCaps(IDirect3D9* d3d, UINT ordinal, D3DDEVTYPE type, D3DCAPS9* caps);
HRESULT Dx9ApiGetAdapterIdentifier(IDirect3D9* d3d, UINT ordinal, DWORD flags,
                                   D3DADAPTER_IDENTIFIER9* identifier);
HRESULT Dx9ApiCheckMultiSample(IDirect3D9* d3d, UINT ordinal, D3DDEVTYPE type, D3DFORMAT format,
                               BOOL windowed, D3DMULTISAMPLE_TYPE samples, DWORD* qualities);
HRESULT Dx9ApiEnumAdapterModes(IDirect3D9* d3d, UINT ordinal, D3DFORMAT format, UINT mode,
                               D3DDISPLAYMODE* displayMode);
using Dx9CreateDxgiFactoryFn = HRESULT(WINAPI*)(REFIID riid, void** factory);
HRESULT Dx9ApiCreateDxgiFactory(Dx9CreateDxgiFactoryFn create, IDXGIFactory** factory);
HRESULT Dx9ApiDxgiEnumAdapters(IDXGIFactory* factory, UINT ordinal, IDXGIAdapter** adapter);
HRESULT Dx9ApiDxgiGetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc);
HRESULT Dx9ApiCreateDevice(IDirect3D9* d3d, UINT ordinal, D3DDEVTYPE type, HWND window, DWORD behaviour,
                           D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device);
HRESULT Dx9ApiReset(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* params);
HRESULT Dx9ApiTestCooperativeLevel(IDirect3DDevice9* device);
HRESULT Dx9ApiPresent(IDirect3DDevice9* device);
HRESULT Dx9ApiCreateVertexShader(IDirect3DDevice9* device, const DWORD* function,
                                 IDirect3DVertexShader9** shader);

HRESULT Dx9ApiCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                            D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture);
HRESULT Dx9ApiCreateDepthStencil(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                                 IDirect3DSurface9** surface);
HRESULT Dx9ApiCreateRenderTarget(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                                 IDirect3DSurface9** surface);
HRESULT Dx9ApiSetRenderTarget(IDirect3DDevice9* device, IDirect3DSurface9* surface);
HRESULT Dx9ApiGetRenderTargetData(IDirect3DDevice9* device, IDirect3DSurface9* source,
                                  IDirect3DSurface9* dest);
HRESULT Dx9ApiStretchRect(IDirect3DDevice9* device, IDirect3DSurface9* source, IDirect3DSurface9* dest,
                          D3DTEXTUREFILTERTYPE filter);
HRESULT Dx9ApiSetClipPlane(IDirect3DDevice9* device, DWORD index, const float plane[4]);

// Test seam (never armed by the product): the next `count` calls of that point (~0u:
// until cleared) answer `result` without reaching the API; out objects stay null.
void Dx9ApiTestForce(EDx9ApiCall call, HRESULT result, uint32_t count);
void Dx9ApiTestClear();
// Calls of that point since the last clear, forced ones included.
uint32_t Dx9ApiTestGetCalls(EDx9ApiCall call);

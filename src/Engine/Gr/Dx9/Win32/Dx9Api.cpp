/*
 * Passes calls on to Direct3D 9 and DXGI, letting a test replace the answer of a chosen call
 * point. Each wrapper first asks IApiForced, which counts the call in the table s_apiForce and may
 * supply a result; without one, the real method runs and its result is returned unchanged. The
 * test functions at the end write and read the same table. Dx9CheckResult stands apart and turns a
 * failed result into a fatal error.
 */
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"

namespace {

// State of one call point. A count of zero means not forced, ~0u means forced until cleared; calls
// goes up either way.
struct ApiForce {
    HRESULT result;
    uint32_t count;
    uint32_t calls;
};
ApiForce s_apiForce[DX9_API_CALLS];

// True when a test forces this call point; the forced result is in *result.
bool IApiForced(EDx9ApiCall call, HRESULT* result) {
    // Counting comes before the test for a forced result, so forced and real calls are both seen
    // by Dx9ApiTestGetCalls.
    ApiForce& force = s_apiForce[call];
    ++force.calls;
    if (!force.count)
        return false;
    // With a count of 2, two calls are forced and the third reaches the API. ~0u is left alone and
    // so does not run down.
    if (force.count != ~0u)
        --force.count;
    *result = force.result;
    return true;
}

} // namespace

void Dx9CheckResult(HRESULT result, const char* path, int line) {
    // Tests the sign bit alone, so success codes other than S_OK, such as S_FALSE, pass.
    if (!FAILED(result))
        return;
    char text[64];
    // The text needs at most 36 characters and its terminator, 28 fixed and 8 hex digits, so 64
    // bytes hold it.
    StrPrintf(text, sizeof(text), "!FAILED(result), result = 0x%x", unsigned(result));
    ErrAssert(text, path, line);
}

HRESULT Dx9ApiGetDeviceCaps(IDirect3D9* d3d, UINT ordinal, D3DDEVTYPE type, D3DCAPS9* caps) {
    HRESULT result;
    // A forced result leaves *caps untouched, so the caller has to test the result before reading
    // it. The same goes for the other wrappers that fill a caller's structure.
    if (IApiForced(DX9_API_GET_DEVICE_CAPS, &result))
        return result;
    return d3d->GetDeviceCaps(ordinal, type, caps);
}

HRESULT Dx9ApiGetAdapterIdentifier(IDirect3D9* d3d, UINT ordinal, DWORD flags,
                                   D3DADAPTER_IDENTIFIER9* identifier) {
    HRESULT result;
    if (IApiForced(DX9_API_GET_ADAPTER_IDENTIFIER, &result))
        return result;
    return d3d->GetAdapterIdentifier(ordinal, flags, identifier);
}

HRESULT Dx9ApiCheckMultiSample(IDirect3D9* d3d, UINT ordinal, D3DDEVTYPE type, D3DFORMAT format,
                               BOOL windowed, D3DMULTISAMPLE_TYPE samples, DWORD* qualities) {
    HRESULT result;
    if (IApiForced(DX9_API_CHECK_MULTISAMPLE, &result))
        return result;
    return d3d->CheckDeviceMultiSampleType(ordinal, type, format, windowed, samples, qualities);
}

HRESULT Dx9ApiEnumAdapterModes(IDirect3D9* d3d, UINT ordinal, D3DFORMAT format, UINT mode,
                               D3DDISPLAYMODE* displayMode) {
    HRESULT result;
    if (IApiForced(DX9_API_ENUM_ADAPTER_MODES, &result))
        return result;
    return d3d->EnumAdapterModes(ordinal, format, mode, displayMode);
}

HRESULT Dx9ApiCreateDxgiFactory(Dx9CreateDxgiFactoryFn create, IDXGIFactory** factory) {
    // The out pointer is cleared before the forced test, so a forced failure cannot leave an old
    // pointer behind for the caller to release. The other creating wrappers keep this order.
    HRESULT result;
    *factory = nullptr;
    if (IApiForced(DX9_API_CREATE_DXGI_FACTORY, &result))
        return result;
    return create(IID_IDXGIFactory, reinterpret_cast<void**>(factory));
}

HRESULT Dx9ApiDxgiEnumAdapters(IDXGIFactory* factory, UINT ordinal, IDXGIAdapter** adapter) {
    HRESULT result;
    *adapter = nullptr;
    if (IApiForced(DX9_API_DXGI_ENUM_ADAPTERS, &result))
        return result;
    return factory->EnumAdapters(ordinal, adapter);
}

HRESULT Dx9ApiDxgiGetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc) {
    HRESULT result;
    if (IApiForced(DX9_API_DXGI_GET_DESC, &result))
        return result;
    return adapter->GetDesc(desc);
}

HRESULT Dx9ApiCreateDevice(IDirect3D9* d3d, UINT ordinal, D3DDEVTYPE type, HWND window, DWORD behaviour,
                           D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
    HRESULT result;
    *device = nullptr;
    if (IApiForced(DX9_API_CREATE_DEVICE, &result))
        return result;
    return d3d->CreateDevice(ordinal, type, window, behaviour, params, device);
}

HRESULT Dx9ApiReset(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* params) {
    HRESULT result;
    if (IApiForced(DX9_API_RESET, &result))
        return result;
    // Direct3D refuses a reset while resources in the default pool are alive, so those have to be
    // released before this call.
    return device->Reset(params);
}

HRESULT Dx9ApiTestCooperativeLevel(IDirect3DDevice9* device) {
    HRESULT result;
    if (IApiForced(DX9_API_TEST_COOPERATIVE_LEVEL, &result))
        return result;
    return device->TestCooperativeLevel();
}

HRESULT Dx9ApiPresent(IDirect3DDevice9* device) {
    HRESULT result;
    if (IApiForced(DX9_API_PRESENT, &result))
        return result;
    // Null rectangles, window and region present the whole back buffer to the device's own window.
    // Direct3D accepts rectangles for the copy swap effect alone.
    return device->Present(nullptr, nullptr, nullptr, nullptr);
}

HRESULT Dx9ApiCreateVertexShader(IDirect3DDevice9* device, const DWORD* function,
                                 IDirect3DVertexShader9** shader) {
    HRESULT result;
    *shader = nullptr;
    if (IApiForced(DX9_API_CREATE_VERTEX_SHADER, &result))
        return result;
    return device->CreateVertexShader(function, shader);
}

HRESULT Dx9ApiCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels, DWORD usage,
                            D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture) {
    HRESULT result;
    *texture = nullptr;
    if (IApiForced(DX9_API_CREATE_TEXTURE, &result))
        return result;
    return device->CreateTexture(width, height, levels, usage, format, pool, texture, nullptr);
}

// No multisampling, contents discarded.
HRESULT Dx9ApiCreateDepthStencil(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                                 IDirect3DSurface9** surface) {
    HRESULT result;
    *surface = nullptr;
    if (IApiForced(DX9_API_CREATE_DEPTH_STENCIL, &result))
        return result;
    return device->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, TRUE, surface,
                                             nullptr);
}

// Not multisampled, not lockable.
HRESULT Dx9ApiCreateRenderTarget(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                                 IDirect3DSurface9** surface) {
    HRESULT result;
    *surface = nullptr;
    if (IApiForced(DX9_API_CREATE_RENDER_TARGET, &result))
        return result;
    return device->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0, FALSE, surface, nullptr);
}

HRESULT Dx9ApiSetRenderTarget(IDirect3DDevice9* device, IDirect3DSurface9* surface) {
    HRESULT result;
    if (IApiForced(DX9_API_SET_RENDER_TARGET, &result))
        return result;
    // Sets target 0. Direct3D also resets the viewport to the whole new target, so a smaller
    // viewport has to be set after this call.
    return device->SetRenderTarget(0, surface);
}

HRESULT Dx9ApiGetRenderTargetData(IDirect3DDevice9* device, IDirect3DSurface9* source,
                                  IDirect3DSurface9* dest) {
    HRESULT result;
    if (IApiForced(DX9_API_GET_RENDER_TARGET_DATA, &result))
        return result;
    // Direct3D requires the destination to be in system memory, with the size and format of the
    // source.
    return device->GetRenderTargetData(source, dest);
}

HRESULT Dx9ApiStretchRect(IDirect3DDevice9* device, IDirect3DSurface9* source, IDirect3DSurface9* dest,
                          D3DTEXTUREFILTERTYPE filter) {
    HRESULT result;
    if (IApiForced(DX9_API_STRETCH_RECT, &result))
        return result;
    // Null rectangles stretch the whole source over the whole destination.
    return device->StretchRect(source, nullptr, dest, nullptr, filter);
}

HRESULT Dx9ApiSetClipPlane(IDirect3DDevice9* device, DWORD index, const float plane[4]) {
    HRESULT result;
    if (IApiForced(DX9_API_SET_CLIP_PLANE, &result))
        return result;
    return device->SetClipPlane(index, plane);
}

void Dx9ApiTestForce(EDx9ApiCall call, HRESULT result, uint32_t count) {
    ASSERT(call < DX9_API_CALLS);
    // Replaces an earlier force on this point but keeps its call counter, which Dx9ApiTestClear
    // alone sets back to zero.
    s_apiForce[call].result = result;
    s_apiForce[call].count = count;
}

void Dx9ApiTestClear() {
    for (ApiForce& force : s_apiForce)
        force = {};
}

uint32_t Dx9ApiTestGetCalls(EDx9ApiCall call) {
    ASSERT(call < DX9_API_CALLS);
    return s_apiForce[call].calls;
}

/*
 * Builds the list of usable Direct3D 9 hardware adapters and answers adapter and mode queries from
 * it. Dx9EnumAdapters walks the ordinals, drops those whose caps cannot be read or do not qualify,
 * and fills a record for the rest: compatibility lookup, video memory, caps, then multisampling.
 * The records share one static array, so a query names an adapter by its index there, and the mode
 * query turns that index back into a Direct3D ordinal. Until the list is built, queries find no
 * adapter.
 */
#include "Engine/Gr/Dx9/Win32/Dx9Enum.h"

#include "Base/Os/OsStr.h"
#include "Base/Os/Win32/OsSys.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Bind.h"

#include <ddraw.h>

namespace {

// Indexed by list position, not by ordinal: if ordinal 0 is skipped, ordinal 1 is stored at index
// 0.
TArray<Dx9Adapter> s_enumAdapters;

using EnumDirectDrawCreateFn = HRESULT(WINAPI*)(GUID* guid, IDirectDraw** ddraw, IUnknown* outer);

// Caps left out of this copy are invisible to the listing and caps steps, so a new test on another
// cap needs its field added here.
Dx9CapsInput IEnumCapsInput(const D3DCAPS9& caps) {
    Dx9CapsInput input = {};
    input.deviceType = uint32_t(caps.DeviceType);
    input.devCaps = caps.DevCaps;
    input.caps2 = caps.Caps2;
    input.textureCaps = caps.TextureCaps;
    input.textureFilterCaps = caps.TextureFilterCaps;
    input.cubeTextureFilterCaps = caps.CubeTextureFilterCaps;
    input.maxAnisotropy = caps.MaxAnisotropy;
    input.maxUserClipPlanes = caps.MaxUserClipPlanes;
    input.maxVertexShaderConst = caps.MaxVertexShaderConst;
    input.pixelShaderVersion = caps.PixelShaderVersion;
    input.vertexShaderVersion = caps.VertexShaderVersion;
    input.maxTextureBlendStages = caps.MaxTextureBlendStages;
    input.maxSimultaneousTextures = caps.MaxSimultaneousTextures;
    return input;
}

// The default driver's local 3-D video memory; 0 when it cannot be read.
uint64_t IEnumDirectDrawMemory() {
    HMODULE module = LoadLibraryA(Dx9BindGetDirectDrawName());
    if (!module)
        return 0;
    // Each failure below leaves this at 0, while whatever was obtained is still released.
    uint64_t total = 0;
    auto create = reinterpret_cast<EnumDirectDrawCreateFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "DirectDrawCreate")));
    IDirectDraw* ddraw = nullptr;
    if (create && SUCCEEDED(create(nullptr, &ddraw, nullptr)) && ddraw) {
        IDirectDraw7* ddraw7 = nullptr;
        if (SUCCEEDED(ddraw->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&ddraw7))) && ddraw7) {
            DDSCAPS2 caps = {};
            // Local 3-D memory leaves AGP memory out, and the total is used rather than the free
            // amount, which changes as surfaces are allocated.
            caps.dwCaps = DDSCAPS_LOCALVIDMEM | DDSCAPS_3DDEVICE;
            DWORD totalBytes = 0, freeBytes = 0;
            if (SUCCEEDED(ddraw7->GetAvailableVidMem(&caps, &totalBytes, &freeBytes)))
                total = totalBytes;
            ddraw7->Release();
        }
        ddraw->Release();
    }
    // Both interfaces must be released before this, since their code lives in the library.
    FreeLibrary(module);
    return total;
}

// DXGI is asked first, by ordinal. DirectDraw is the fallback when there is no factory, a call
// fails or the converted size is 0, and it reports on the default driver whatever the ordinal. The
// DXGI path also replaces the adapter's description, even if the size then comes from DirectDraw.
uint32_t IEnumVideoMemory(IDXGIFactory* factory, Dx9Adapter* adapter) {
    uint32_t memory = 0;
    IDXGIAdapter* dxgiAdapter = nullptr;
    if (factory && SUCCEEDED(Dx9ApiDxgiEnumAdapters(factory, adapter->ordinal, &dxgiAdapter)) && dxgiAdapter) {
        DXGI_ADAPTER_DESC desc = {};
        if (SUCCEEDED(Dx9ApiDxgiGetDesc(dxgiAdapter, &desc))) {
            memory = Dx9VideoMemoryFromDxgi(desc.DedicatedVideoMemory, desc.SharedSystemMemory);
            // The buffer holds 128 characters, so this ends the text even if it fills them all.
            desc.Description[127] = 0;
            StrCopy(adapter->description, reinterpret_cast<const char16_t*>(desc.Description),
                    sizeof(adapter->description) / sizeof(adapter->description[0]));
        }
        dxgiAdapter->Release();
    }
    if (!memory)
        memory = Dx9VideoMemoryFromDirectDraw(IEnumDirectDrawMemory());
    return memory;
}

// Levels 0 to 3 stand for 2, 3, 4 and 8 samples, probed on a full-screen X8R8G8B8 target. The
// non-maskable type is probed apart because it also yields a number of quality levels, which
// starts at 0 in case the call writes none.
void IEnumMultisample(IDirect3D9* d3d, Dx9Adapter* adapter) {
    static constexpr D3DMULTISAMPLE_TYPE types[4] = {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_3_SAMPLES,
                                                     D3DMULTISAMPLE_4_SAMPLES, D3DMULTISAMPLE_8_SAMPLES};
    Dx9MultisampleInput ms = {};
    for (uint32_t level = 0; level < 4; ++level)
        ms.samples[level] = SUCCEEDED(Dx9ApiCheckMultiSample(d3d, adapter->ordinal, D3DDEVTYPE_HAL,
                                                             D3DFMT_X8R8G8B8, FALSE, types[level], nullptr));
    DWORD qualities = 0;
    ms.nonMaskable = SUCCEEDED(Dx9ApiCheckMultiSample(d3d, adapter->ordinal, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                      FALSE, D3DMULTISAMPLE_NONMASKABLE, &qualities));
    ms.nonMaskableQualities = qualities;
    Dx9AdapterApplyMultisample(adapter, ms);
}

void IEnumSetGraphicsInfo(const Dx9Adapter& adapter) {
    OsGraphicsInfo info = {};
    info.vendorId = adapter.vendorId;
    info.deviceId = adapter.deviceId;
    // Bytes to megabytes: 536870912 >> 20 is 512.
    info.videoMemoryMb = adapter.videoMemory >> 20;
    StrUnicodeToAnsi(info.description, adapter.description, sizeof(info.description));
    StrUnicodeToAnsi(info.driverVersion, adapter.driverVersion, sizeof(info.driverVersion));
    OsSetGraphicsInfo(&info);
}

} // namespace

// A record that is not HAL is looked up with a null identity, without asking the driver for one.
void Dx9CompatLookup(IDirect3D9* d3d, Dx9Adapter* adapter) {
    ASSERT(d3d);
    if (adapter->deviceType != DX9_DEVTYPE_HAL) {
        Dx9AdapterLookupCompat(adapter, nullptr, 0);
        return;
    }
    D3DADAPTER_IDENTIFIER9 identifier = {};
    DX9_CHECK(Dx9ApiGetAdapterIdentifier(d3d, adapter->ordinal, 0, &identifier));
    identifier.Description[sizeof(identifier.Description) - 1] = 0;
    // The description points into the local identifier, which lives only until this function
    // returns.
    Dx9AdapterIdentity identity = {identifier.VendorId, identifier.DeviceId,
                                   uint64_t(identifier.DriverVersion.QuadPart), identifier.Description};
    Dx9AdapterLookupCompat(adapter, &identity, GetVersion());
}

// The old records go first, so after a rebuild an index kept from earlier may name another adapter
// or none.
void Dx9EnumAdapters(IDirect3D9* d3d, IDXGIFactory* factory) {
    s_enumAdapters.Clear();
    UINT count = d3d->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < count; ++ordinal) {
        D3DCAPS9 caps = {};
        if (FAILED(Dx9ApiGetDeviceCaps(d3d, ordinal, D3DDEVTYPE_HAL, &caps)))
            continue;
        Dx9CapsInput input = IEnumCapsInput(caps);
        if (!Dx9AdapterIsListed(input))
            continue;
        Dx9Adapter adapter;
        Dx9AdapterInit(&adapter, ordinal, input);
        // The order counts: the lookup needs the ordinal and type set by the initialisation, and
        // it supplies the flags tested for multisampling below.
        Dx9CompatLookup(d3d, &adapter);
        adapter.videoMemory = IEnumVideoMemory(factory, &adapter);
        // This needs the memory size from the line above and runs before the compatibility step.
        // If ordinal 0 was skipped, nothing is reported.
        if (ordinal == 0)
            IEnumSetGraphicsInfo(adapter);
        Dx9AdapterApplyCompat(&adapter);
        Dx9AdapterComputeCaps(&adapter, input);
        if (!(adapter.compatFlags & COMPAT_NO_MULTISAMPLE))
            IEnumMultisample(d3d, &adapter);
        s_enumAdapters.Add(adapter);
    }
    s_enumAdapters.SetAlloc(s_enumAdapters.Count(), s_enumAdapters.Count());
}

// Afterwards the count is 0 and queries answer DDI_RESULT_NO_DEVICE while Direct3D is still bound.
void Dx9EnumFree() {
    s_enumAdapters.SetAlloc(0, 0);
}

uint32_t Dx9EnumGetCount() {
    return s_enumAdapters.Count();
}

bool Dx9EnumGetAdapter(uint32_t index, Dx9Adapter* adapter) {
    if (index >= s_enumAdapters.Count())
        return false;
    *adapter = s_enumAdapters[index];
    return true;
}

// The name is read afresh from the driver, whereas caps and memory come from the record. Null
// outputs are skipped, so a caller can ask for just one of them.
uint32_t Dx9EnumOnAdapters(DdiEnumAdapters* packet) {
    IDirect3D9* d3d = Dx9BindGetD3d();
    if (!d3d)
        return DDI_RESULT_NO_API;
    if (packet->adapter >= s_enumAdapters.Count())
        return DDI_RESULT_NO_DEVICE;
    const Dx9Adapter& adapter = s_enumAdapters[packet->adapter];
    D3DADAPTER_IDENTIFIER9 identifier = {};
    DX9_CHECK(Dx9ApiGetAdapterIdentifier(d3d, adapter.ordinal, 0, &identifier));
    identifier.Description[sizeof(identifier.Description) - 1] = 0;
    if (packet->description)
        StrAnsiToUnicode(packet->description, identifier.Description, packet->capacity);
    if (packet->caps)
        *packet->caps = adapter.caps;
    if (packet->videoMemory)
        *packet->videoMemory = adapter.videoMemory;
    return DDI_RESULT_OK;
}

// Modes are counted and read for X8R8G8B8 alone, so packet->mode is an index into that format's
// modes. A caller can count up from 0 until DDI_RESULT_BAD_MODE marks the end.
uint32_t Dx9EnumOnModes(DdiEnumModes* packet) {
    IDirect3D9* d3d = Dx9BindGetD3d();
    if (!d3d)
        return DDI_RESULT_NO_API;
    if (packet->adapter >= s_enumAdapters.Count())
        return DDI_RESULT_NO_DEVICE;
    UINT ordinal = s_enumAdapters[packet->adapter].ordinal;
    if (packet->mode >= d3d->GetAdapterModeCount(ordinal, D3DFMT_X8R8G8B8))
        return DDI_RESULT_BAD_MODE;
    D3DDISPLAYMODE mode = {};
    DX9_CHECK(Dx9ApiEnumAdapterModes(d3d, ordinal, D3DFMT_X8R8G8B8, packet->mode, &mode));
    if (packet->width)
        *packet->width = mode.Width;
    if (packet->height)
        *packet->height = mode.Height;
    if (packet->bits)
        *packet->bits = Dx9ModeColorBits(uint32_t(mode.Format));
    if (packet->refresh)
        *packet->refresh = mode.RefreshRate;
    return DDI_RESULT_OK;
}

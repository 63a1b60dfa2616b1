/*
 * Condenses Direct3D 9 capabilities, multisample answers and driver compatibility results into one
 * Dx9Adapter record. Dx9AdapterInit wipes the record, so it comes first; Dx9AdapterLookupCompat
 * then sets the compatFlags and vendorId that later steps read. Dx9AdapterComputeCaps overwrites
 * caps while Dx9AdapterApplyMultisample adds bits to it, so they must run in that order. The
 * remaining helpers are plain arithmetic, and none of the functions keeps state of its own.
 */
#include "Engine/Gr/Dx9/Dx9Adapter.h"

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"

namespace {

// The API's bit values (the capability structure's documented layout).
constexpr uint32_t ADAPTER_DEVCAPS_HWTRANSFORMANDLIGHT = 0x00010000;
constexpr uint32_t ADAPTER_DEVCAPS_HWRASTERIZATION = 0x00080000;
constexpr uint32_t ADAPTER_CAPS2_FULLSCREENGAMMA = 0x00020000;
constexpr uint32_t ADAPTER_TEXCAPS_POW2 = 0x00000002;
constexpr uint32_t ADAPTER_TEXCAPS_NONPOW2CONDITIONAL = 0x00000100;
constexpr uint32_t ADAPTER_FILTER_MINFANISOTROPIC = 0x00000400;
constexpr uint32_t ADAPTER_FILTER_MIPFPOINT = 0x00010000;
constexpr uint32_t ADAPTER_FILTER_MIPFLINEAR = 0x00020000;
constexpr uint32_t ADAPTER_VS_11 = 0xFFFE0101;

// Indexed by anti-aliasing level; the value is the quality used with the non-maskable type. Level
// 3 maps to 2 here and to 1 in the other table.
constexpr uint32_t s_adapterQualityNv[DX9_AA_LEVELS] = {0, 0, 1, 2, 2};
constexpr uint32_t s_adapterQualityOther[DX9_AA_LEVELS] = {0, 0, 0, 1, 1};

// Major and minor of a shader version token.
uint32_t IAdapterShaderLevel(uint32_t version) {
    // Drops the upper half, which tells vertex from pixel shaders, so both kinds compare alike:
    // 0xFFFE0101 becomes 0x0101.
    return version & 0xFFFF;
}

} // namespace

// The test runs both ways: a HAL device without hardware rasterization is refused, and so is a
// non-HAL device that reports it.
bool Dx9AdapterIsListed(const Dx9CapsInput& caps) {
    bool hal = caps.deviceType == DX9_DEVTYPE_HAL;
    bool hwRaster = (caps.devCaps & ADAPTER_DEVCAPS_HWRASTERIZATION) != 0;
    return hal == hwRaster;
}

void Dx9AdapterInit(Dx9Adapter* adapter, uint32_t ordinal, const Dx9CapsInput& caps) {
    *adapter = {};
    adapter->ordinal = ordinal;
    adapter->deviceType = caps.deviceType;
    adapter->clipPlanes = caps.maxUserClipPlanes;
    adapter->psVersion = caps.pixelShaderVersion;
    adapter->vsVersion = caps.vertexShaderVersion;
    // A usable stage has to satisfy both limits, so the smaller wins: 8 blend stages with 4
    // textures gives 4.
    adapter->textureStages = caps.maxTextureBlendStages < caps.maxSimultaneousTextures
                                 ? caps.maxTextureBlendStages
                                 : caps.maxSimultaneousTextures;
}

void Dx9AdapterApplyCompat(Dx9Adapter* adapter) {
    if (!adapter->clipPlanes)
        adapter->compatFlags |= COMPAT_NO_CLIP_PLANES;
    // Replaces whatever size the record holds, so a measured videoMemory has to be stored before
    // this call for the override to last.
    if (adapter->compatFlags & COMPAT_VIDMEM_16MB)
        adapter->videoMemory = 0x1000000;
    if (adapter->compatFlags & COMPAT_VIDMEM_64MB)
        adapter->videoMemory = 0x4000000;
}

void Dx9AdapterComputeCaps(Dx9Adapter* adapter, const Dx9CapsInput& caps) {
    uint32_t bits = DX9_CAPS_ALWAYS;
    if (caps.cubeTextureFilterCaps & ADAPTER_FILTER_MIPFPOINT)
        bits |= DX9_CAPS_CUBE_MIPMAP;
    // The levels add up: a maximum of 8 sets the 4 and 8 bits but not 16. The compatibility flag
    // suppresses all three.
    if (!(adapter->compatFlags & COMPAT_NO_ANISOTROPY) &&
        (caps.textureFilterCaps & ADAPTER_FILTER_MINFANISOTROPIC)) {
        if (caps.maxAnisotropy > 3)
            bits |= DX9_CAPS_ANISO_4;
        if (caps.maxAnisotropy > 7)
            bits |= DX9_CAPS_ANISO_8;
        if (caps.maxAnisotropy > 15)
            bits |= DX9_CAPS_ANISO_16;
    }
    if (caps.textureFilterCaps & ADAPTER_FILTER_MIPFLINEAR)
        bits |= DX9_CAPS_MIP_LINEAR;
    if (caps.caps2 & ADAPTER_CAPS2_FULLSCREENGAMMA)
        bits |= DX9_CAPS_GAMMA;
    if (caps.deviceType == DX9_DEVTYPE_HAL)
        bits |= DX9_CAPS_HAL;
    if (caps.deviceType == DX9_DEVTYPE_REF)
        bits |= DX9_CAPS_REF;
    if (caps.devCaps & ADAPTER_DEVCAPS_HWRASTERIZATION)
        bits |= DX9_CAPS_HW_RASTER;
    if (caps.devCaps & ADAPTER_DEVCAPS_HWTRANSFORMANDLIGHT)
        bits |= DX9_CAPS_HW_TNL;
    if ((caps.textureCaps & ADAPTER_TEXCAPS_NONPOW2CONDITIONAL) || !(caps.textureCaps & ADAPTER_TEXCAPS_POW2))
        bits |= DX9_CAPS_ANY_SIZE;
    uint32_t ps = IAdapterShaderLevel(caps.pixelShaderVersion);
    if (ps >= 0x0101)
        bits |= DX9_CAPS_PS_11;
    if (ps >= 0x0104)
        bits |= DX9_CAPS_PS_14;
    if (ps >= 0x0200)
        bits |= DX9_CAPS_PS_20;
    if (IAdapterShaderLevel(caps.vertexShaderVersion) >= 0x0101)
        bits |= DX9_CAPS_VS_11;

    // Claims version 1.1 and both bits whatever the device reports. The built-in rules set the two
    // flags together, as 0x4000040, which satisfies the assertion.
    if (adapter->compatFlags & COMPAT_SOFTWARE_VERTEX_SHADERS) {
        ASSERT_MSG(adapter->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING,
                   "device->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING");
        adapter->vsVersion = ADAPTER_VS_11;
        bits |= DX9_CAPS_VS_11 | DX9_CAPS_HW_TNL;
    }
    // Without pixel shader 1.1 support the vertex shader bit goes too, even when the software path
    // has just added it.
    if ((bits & DX9_CAPS_VS_11) && !(bits & DX9_CAPS_PS_11))
        bits &= ~DX9_CAPS_VS_11;
    if (adapter->compatFlags & COMPAT_NO_PIXEL_SHADERS)
        bits &= ~DX9_CAPS_PS_11;
    if (adapter->compatFlags & COMPAT_NO_VS2)
        bits &= ~DX9_CAPS_VS_11;
    if (bits & DX9_CAPS_VS_11) {
        bits |= DX9_CAPS_VS_USABLE;
        uint32_t constants = caps.maxVertexShaderConst;
        // Clamped to the range 96 to 256: a reported 0 on the software path gives 96, and 512
        // gives 256.
        adapter->vsConstants = constants < 96 ? 96 : constants > 256 ? 256 : constants;
    } else {
        adapter->vsConstants = 0;
    }
    adapter->caps = bits;
}

void Dx9AdapterApplyMultisample(Dx9Adapter* adapter, const Dx9MultisampleInput& ms) {
    if (adapter->compatFlags & COMPAT_NO_MULTISAMPLE)
        return;
    for (uint32_t level = 0; level < 4; ++level)
        if (ms.samples[level])
            adapter->caps |= DX9_CAPS_AA_1 << level;
    // The non-maskable type is a fallback, used only when 2, 3 and 4 samples are all refused.
    if (ms.samples[0] || ms.samples[1] || ms.samples[2] || !ms.nonMaskable)
        return;
    uint32_t q = ms.nonMaskableQualities;
    adapter->nonMaskable = 1;
    adapter->caps |= DX9_CAPS_AA_1;
    // With q at 2 this vendor gets levels 1, 2 and 3; any other gets levels 1 and 3, skipping 2.
    if (adapter->vendorId == 0x10DE) {
        if (q > 0)
            adapter->caps |= DX9_CAPS_AA_2;
        if (q > 1)
            adapter->caps |= DX9_CAPS_AA_3;
        adapter->qualityTable = s_adapterQualityNv;
    } else {
        if (q > 0)
            adapter->caps |= DX9_CAPS_AA_3;
        adapter->qualityTable = s_adapterQualityOther;
    }
}

uint32_t Dx9VideoMemoryFromDxgi(uint64_t dedicated, uint64_t shared) {
    uint64_t sum = dedicated + shared;
    // An unsigned sum smaller than one operand has wrapped, so it is capped as well. 0xC0000000
    // plus 0x40000000 does not wrap in 64 bits but exceeds the cap.
    if (sum < dedicated || sum > DX9_VIDMEM_CAP)
        return DX9_VIDMEM_CAP;
    return uint32_t(sum);
}

uint32_t Dx9VideoMemoryFromDirectDraw(uint64_t total) {
    if (!total)
        return DX9_VIDMEM_DEFAULT;
    return total > DX9_VIDMEM_CAP ? DX9_VIDMEM_CAP : uint32_t(total);
}

uint32_t Dx9ModeColorBits(uint32_t format) {
    return format >= 20 && format <= 22 ? 24 : 16;
}

void Dx9AdapterLookupCompat(Dx9Adapter* adapter, const Dx9AdapterIdentity* identity,
                            uint32_t osVersion) {
    Dx9CompatResult result;
    Dx9CompatDefaults(&result);
    adapter->compatFlags = 0;
    adapter->classValue1 = result.classValue1;
    adapter->classValue2 = result.classValue2;
    adapter->className[0] = 0;
    // The identity may be null on this path, since nothing below is reached; vendorId and deviceId
    // keep what they held.
    if (adapter->deviceType != DX9_DEVTYPE_HAL)
        return;
    ASSERT(identity);
    adapter->deviceId = identity->deviceId;
    adapter->vendorId = identity->vendorId;
    StrAnsiToUnicode(adapter->description, identity->description,
                     sizeof(adapter->description) / sizeof(adapter->description[0]));
    Dx9CompatFormatVersion(identity->driverVersion, adapter->driverVersion,
                           sizeof(adapter->driverVersion) / sizeof(adapter->driverVersion[0]));
    Dx9CompatEvaluate({identity->vendorId, identity->deviceId, identity->driverVersion, osVersion & 0xFFFF},
                      &result);
    adapter->compatFlags = result.flags;
    adapter->classValue1 = result.classValue1;
    adapter->classValue2 = result.classValue2;
    StrAnsiToUnicode(adapter->className, result.className,
                     sizeof(adapter->className) / sizeof(adapter->className[0]));
}

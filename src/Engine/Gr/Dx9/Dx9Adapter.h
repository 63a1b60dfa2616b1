// The adapter record of the Direct3D 9 back end and the arithmetic that fills it from
// the device capabilities, the compatibility flags, the multisampling answers and the
// video-memory queries. Pure code: the Windows enumeration reads the API into the
// inputs below.
#pragma once

#include <cstdint>

constexpr uint32_t DX9_DEVTYPE_HAL = 1;
constexpr uint32_t DX9_DEVTYPE_REF = 2;

// Capability bits (the context's capabilities and device metric 19).
enum : uint32_t {
    DX9_CAPS_CUBE_MIPMAP = 0x1,
    DX9_CAPS_ANISO_4 = 0x2,
    DX9_CAPS_ANISO_8 = 0x4,
    DX9_CAPS_ANISO_16 = 0x8,
    DX9_CAPS_MIP_LINEAR = 0x10,
    DX9_CAPS_GAMMA = 0x20,
    DX9_CAPS_HAL = 0x40,
    DX9_CAPS_HW_RASTER = 0x80,
    DX9_CAPS_HW_TNL = 0x100,
    DX9_CAPS_AA_1 = 0x400, // levels 1..4: 0x400 << (level - 1)
    DX9_CAPS_AA_2 = 0x800,
    DX9_CAPS_AA_3 = 0x1000,
    DX9_CAPS_AA_4 = 0x2000,
    DX9_CAPS_ANY_SIZE = 0x4000,
    DX9_CAPS_PS_11 = 0x8000,
    DX9_CAPS_PS_14 = 0x10000,
    DX9_CAPS_PS_20 = 0x20000,
    DX9_CAPS_REF = 0x40000,
    DX9_CAPS_RT_TEXTURE = 0x80000,
    DX9_CAPS_RT_TEXTURE_ALPHA = 0x100000,
    DX9_CAPS_STENCIL = 0x200000,
    DX9_CAPS_VS_USABLE = 0x400000,
    DX9_CAPS_VS_11 = 0x800000,
    DX9_CAPS_ALWAYS = 0x2000000,
};

constexpr uint32_t DX9_AA_LEVELS = 5; // 0 none, 2, 3, 4 and 8 samples
constexpr uint32_t DX9_VIDMEM_CAP = 0xDFFFFFFF;
constexpr uint32_t DX9_VIDMEM_DEFAULT = 0x20000000; // 512 MB

struct Dx9Adapter {
    uint32_t ordinal;
    uint32_t compatFlags;
    uint32_t deviceType;
    uint32_t caps;
    uint32_t deviceId;
    uint32_t vendorId;
    uint32_t clipPlanes;
    uint32_t vsConstants; // 96..256, 0 without vertex shaders
    uint32_t nonMaskable;
    const uint32_t* qualityTable; // DX9_AA_LEVELS entries, with the non-maskable type
    uint32_t classValue1;
    uint32_t classValue2;
    uint32_t psVersion;
    uint32_t textureStages;
    uint32_t vsVersion;
    uint32_t videoMemory;
    char16_t className[32];
    char16_t description[128];
    char16_t driverVersion[20];
};

// The device capabilities the back end reads, with the API's bit values.
struct Dx9CapsInput {
    uint32_t deviceType;
    uint32_t devCaps;
    uint32_t caps2;
    uint32_t textureCaps;
    uint32_t textureFilterCaps;
    uint32_t cubeTextureFilterCaps;
    uint32_t maxAnisotropy;
    uint32_t maxUserClipPlanes;
    uint32_t maxVertexShaderConst;
    uint32_t pixelShaderVersion;
    uint32_t vertexShaderVersion;
    uint32_t maxTextureBlendStages;
    uint32_t maxSimultaneousTextures;
};

// Which multisample types the adapter offers in full screen at X8R8G8B8.
struct Dx9MultisampleInput {
    bool samples[4]; // 2, 3, 4 and 8 samples
    bool nonMaskable;
    uint32_t nonMaskableQualities;
};

// A HAL device must rasterize in hardware; other adapters are left out.
bool Dx9AdapterIsListed(const Dx9CapsInput& caps);
// The record's own fields from the capabilities (ordinal, type, limits, versions).
void Dx9AdapterInit(Dx9Adapter* adapter, uint32_t ordinal, const Dx9CapsInput& caps);
// Flag 0x1 without user clip planes; the 16 MB and 64 MB overrides.
void Dx9AdapterApplyCompat(Dx9Adapter* adapter);
// The capability bits with the compatibility flags' corrections and the vertex-shader
// constant count.
void Dx9AdapterComputeCaps(Dx9Adapter* adapter, const Dx9CapsInput& caps);
// Anti-aliasing levels and the non-maskable quality table (not with flag 0x200).
void Dx9AdapterApplyMultisample(Dx9Adapter* adapter, const Dx9MultisampleInput& ms);
// Dedicated plus shared memory, summed without wrapping and capped; 0 stays 0.
uint32_t Dx9VideoMemoryFromDxgi(uint64_t dedicated, uint64_t shared);
// The DirectDraw total, capped; 0 (or no answer) gives 512 MB.
uint32_t Dx9VideoMemoryFromDirectDraw(uint64_t total);
// Colour bits of a display format: 24 for formats 20 to 22, else 16.
uint32_t Dx9ModeColorBits(uint32_t format);

// What the adapter identifier gives the compatibility lookup.
struct Dx9AdapterIdentity {
    uint32_t vendorId;
    uint32_t deviceId;
    uint64_t driverVersion; // Dx9CompatVersion order: high part's halves, then low part's
    const char* description; // ANSI code page
};
// Compatibility flags, ids, texts and class values of the record. Only a hardware
// device is looked up (identity required); any other keeps flags 0, class values 2
// and 2 and empty texts.
void Dx9AdapterLookupCompat(Dx9Adapter* adapter, const Dx9AdapterIdentity* identity,
                            uint32_t osVersion);

#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

using ::testing::HasSubstr;

// A current hardware device: everything the bits ask for.
Dx9CapsInput AdapterFullCaps() {
    Dx9CapsInput caps = {};
    caps.deviceType = DX9_DEVTYPE_HAL;
    caps.devCaps = 0x00080000 | 0x00010000; // hardware rasterization, transform and lighting
    caps.caps2 = 0x00020000;                // full-screen gamma
    caps.textureCaps = 0x2 | 0x100;         // power of two, conditional non-power of two
    caps.textureFilterCaps = 0x400 | 0x20000;
    caps.cubeTextureFilterCaps = 0x10000;
    caps.maxAnisotropy = 16;
    caps.maxUserClipPlanes = 6;
    caps.maxVertexShaderConst = 256;
    caps.pixelShaderVersion = 0xFFFF0300;
    caps.vertexShaderVersion = 0xFFFE0300;
    caps.maxTextureBlendStages = 8;
    caps.maxSimultaneousTextures = 16;
    return caps;
}

constexpr uint32_t ADAPTER_FULL_BITS =
    DX9_CAPS_CUBE_MIPMAP | DX9_CAPS_ANISO_4 | DX9_CAPS_ANISO_8 | DX9_CAPS_ANISO_16 | DX9_CAPS_MIP_LINEAR |
    DX9_CAPS_GAMMA | DX9_CAPS_HAL | DX9_CAPS_HW_RASTER | DX9_CAPS_HW_TNL | DX9_CAPS_ANY_SIZE |
    DX9_CAPS_PS_11 | DX9_CAPS_PS_14 | DX9_CAPS_PS_20 | DX9_CAPS_VS_USABLE | DX9_CAPS_VS_11 |
    DX9_CAPS_ALWAYS;
constexpr uint32_t ADAPTER_VS = DX9_CAPS_VS_USABLE | DX9_CAPS_VS_11;
constexpr uint32_t ADAPTER_ANISO = DX9_CAPS_ANISO_4 | DX9_CAPS_ANISO_8 | DX9_CAPS_ANISO_16;

struct AdapterCapsCase {
    const char* what;
    uint32_t compat;
    std::function<void(Dx9CapsInput&)> change;
    uint32_t caps;
    uint32_t vsConstants;
};

TEST(Dx9Adapter, CapabilityBitsAndCompatCorrections) {
    const AdapterCapsCase cases[] = {
        {"full device", 0, [](Dx9CapsInput&) {}, ADAPTER_FULL_BITS, 256},
        {"flag 0x10 hides anisotropy", COMPAT_NO_ANISOTROPY, [](Dx9CapsInput&) {},
         ADAPTER_FULL_BITS & ~ADAPTER_ANISO, 256},
        {"anisotropy 3", 0, [](Dx9CapsInput& c) { c.maxAnisotropy = 3; }, ADAPTER_FULL_BITS & ~ADAPTER_ANISO,
         256},
        {"anisotropy 4", 0, [](Dx9CapsInput& c) { c.maxAnisotropy = 4; },
         ADAPTER_FULL_BITS & ~(DX9_CAPS_ANISO_8 | DX9_CAPS_ANISO_16), 256},
        {"anisotropy 15", 0, [](Dx9CapsInput& c) { c.maxAnisotropy = 15; },
         ADAPTER_FULL_BITS & ~DX9_CAPS_ANISO_16, 256},
        {"no anisotropic minification", 0, [](Dx9CapsInput& c) { c.textureFilterCaps = 0x20000; },
         ADAPTER_FULL_BITS & ~ADAPTER_ANISO, 256},
        {"pixel shaders 1.4", 0, [](Dx9CapsInput& c) { c.pixelShaderVersion = 0xFFFF0104; },
         ADAPTER_FULL_BITS & ~DX9_CAPS_PS_20, 256},
        {"vertex shaders need pixel shaders 1.1", 0, [](Dx9CapsInput& c) { c.pixelShaderVersion = 0xFFFF0000; },
         ADAPTER_FULL_BITS & ~(DX9_CAPS_PS_11 | DX9_CAPS_PS_14 | DX9_CAPS_PS_20 | ADAPTER_VS), 0},
        // 0x800 drops only the pixel-shader bit, after the vertex-shader check.
        {"flag 0x800", COMPAT_NO_PIXEL_SHADERS, [](Dx9CapsInput&) {}, ADAPTER_FULL_BITS & ~DX9_CAPS_PS_11, 256},
        {"flag 0x10000", COMPAT_NO_VS2, [](Dx9CapsInput&) {}, ADAPTER_FULL_BITS & ~ADAPTER_VS, 0},
        {"software vertex shaders", COMPAT_SOFTWARE_VERTEX_SHADERS | COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING,
         [](Dx9CapsInput& c) {
             c.vertexShaderVersion = 0;
             c.devCaps = 0x00080000;
             c.maxVertexShaderConst = 0;
         },
         ADAPTER_FULL_BITS, 96},
        {"constants clamped up", 0, [](Dx9CapsInput& c) { c.maxVertexShaderConst = 80; }, ADAPTER_FULL_BITS, 96},
        {"constants clamped down", 0, [](Dx9CapsInput& c) { c.maxVertexShaderConst = 300; }, ADAPTER_FULL_BITS,
         256},
        {"reference device", 0, [](Dx9CapsInput& c) { c.deviceType = DX9_DEVTYPE_REF; },
         (ADAPTER_FULL_BITS & ~DX9_CAPS_HAL) | DX9_CAPS_REF, 256},
        {"power-of-two textures only", 0, [](Dx9CapsInput& c) { c.textureCaps = 0x2; },
         ADAPTER_FULL_BITS & ~DX9_CAPS_ANY_SIZE, 256},
        {"no power-of-two restriction", 0, [](Dx9CapsInput& c) { c.textureCaps = 0; }, ADAPTER_FULL_BITS, 256},
        {"bare device", 0,
         [](Dx9CapsInput& c) {
             c = {};
             c.deviceType = DX9_DEVTYPE_HAL;
             c.textureCaps = 0x2;
         },
         DX9_CAPS_HAL | DX9_CAPS_ALWAYS, 0},
    };
    for (const AdapterCapsCase& c : cases) {
        Dx9CapsInput caps = AdapterFullCaps();
        c.change(caps);
        Dx9Adapter adapter;
        Dx9AdapterInit(&adapter, 3, caps);
        adapter.compatFlags = c.compat;
        Dx9AdapterComputeCaps(&adapter, caps);
        EXPECT_EQ(adapter.caps, c.caps) << c.what << std::hex << " got 0x" << adapter.caps;
        EXPECT_EQ(adapter.vsConstants, c.vsConstants) << c.what;
    }
}

TEST(Dx9Adapter, RecordFieldsAndListing) {
    Dx9CapsInput caps = AdapterFullCaps();
    Dx9Adapter adapter;
    Dx9AdapterInit(&adapter, 2, caps);
    EXPECT_EQ(adapter.ordinal, 2u);
    EXPECT_EQ(adapter.deviceType, DX9_DEVTYPE_HAL);
    EXPECT_EQ(adapter.clipPlanes, 6u);
    EXPECT_EQ(adapter.textureStages, 8u);
    EXPECT_EQ(adapter.psVersion, 0xFFFF0300u);

    adapter.compatFlags = COMPAT_SOFTWARE_VERTEX_SHADERS | COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING;
    Dx9AdapterComputeCaps(&adapter, caps);
    EXPECT_EQ(adapter.vsVersion, 0xFFFE0101u);

    EXPECT_TRUE(Dx9AdapterIsListed(caps));
    caps.devCaps = 0;
    EXPECT_FALSE(Dx9AdapterIsListed(caps)); // HAL without hardware rasterization
}

TEST(Dx9AdapterDeathTest, SoftwareVertexShadersRequireSoftwareProcessing) {
    Dx9CapsInput caps = AdapterFullCaps();
    EXPECT_EXIT(
        {
            Dx9Adapter adapter;
            Dx9AdapterInit(&adapter, 0, caps);
            adapter.compatFlags = COMPAT_SOFTWARE_VERTEX_SHADERS;
            Dx9AdapterComputeCaps(&adapter, caps);
        },
        ::testing::ExitedWithCode(1), HasSubstr("device->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING"));
}

TEST(Dx9Adapter, MultisampleLevelsAndQualityTables) {
    const struct {
        const char* what;
        uint32_t vendor;
        uint32_t compat;
        Dx9MultisampleInput ms;
        uint32_t aa;
        uint32_t nonMaskable;
        uint32_t quality[DX9_AA_LEVELS];
    } cases[] = {
        {"all sample counts", 0x1002, 0, {{true, true, true, true}, true, 4}, 0x3C00, 0, {}},
        {"2 samples: no non-maskable", 0x10DE, 0, {{true, false, false, false}, true, 4}, 0x400, 0, {}},
        {"NVIDIA Q=3", 0x10DE, 0, {{false, false, false, false}, true, 3}, 0x1C00, 1, {0, 0, 1, 2, 2}},
        {"NVIDIA Q=2", 0x10DE, 0, {{false, false, false, false}, true, 2}, 0x1C00, 1, {0, 0, 1, 2, 2}},
        {"NVIDIA Q=1", 0x10DE, 0, {{false, false, false, false}, true, 1}, 0xC00, 1, {0, 0, 1, 2, 2}},
        {"NVIDIA Q=0", 0x10DE, 0, {{false, false, false, false}, true, 0}, 0x400, 1, {0, 0, 1, 2, 2}},
        {"other Q=3", 0x8086, 0, {{false, false, false, false}, true, 3}, 0x1400, 1, {0, 0, 0, 1, 1}},
        {"other Q=0", 0x8086, 0, {{false, false, false, false}, true, 0}, 0x400, 1, {0, 0, 0, 1, 1}},
        {"only 8 samples and non-maskable", 0x8086, 0, {{false, false, false, true}, true, 1}, 0x3400, 1,
         {0, 0, 0, 1, 1}},
        {"flag 0x200", 0x10DE, COMPAT_NO_MULTISAMPLE, {{true, true, true, true}, true, 4}, 0, 0, {}},
        {"nothing", 0x10DE, 0, {{false, false, false, false}, false, 0}, 0, 0, {}},
    };
    for (const auto& c : cases) {
        Dx9Adapter adapter = {};
        adapter.vendorId = c.vendor;
        adapter.compatFlags = c.compat;
        Dx9AdapterApplyMultisample(&adapter, c.ms);
        EXPECT_EQ(adapter.caps, c.aa) << c.what;
        EXPECT_EQ(adapter.nonMaskable, c.nonMaskable) << c.what;
        if (!c.nonMaskable) {
            EXPECT_EQ(adapter.qualityTable, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(adapter.qualityTable, nullptr) << c.what;
        for (uint32_t level = 0; level < DX9_AA_LEVELS; ++level)
            EXPECT_EQ(adapter.qualityTable[level], c.quality[level]) << c.what << " level " << level;
    }
}

TEST(Dx9Adapter, VideoMemory) {
    constexpr uint64_t GB = 1ull << 30;
    EXPECT_EQ(Dx9VideoMemoryFromDxgi(3 * GB, 2 * GB), 0xDFFFFFFFu);
    EXPECT_EQ(Dx9VideoMemoryFromDxgi(0xDFFFFFFF, 0), 0xDFFFFFFFu);
    EXPECT_EQ(Dx9VideoMemoryFromDxgi(0xDFFFFFFF, 1), 0xDFFFFFFFu);
    EXPECT_EQ(Dx9VideoMemoryFromDxgi(~0ull, 2), 0xDFFFFFFFu); // wraps in 64 bits
    EXPECT_EQ(Dx9VideoMemoryFromDxgi(256u << 20, 64u << 20), 320u << 20);
    EXPECT_EQ(Dx9VideoMemoryFromDxgi(0, 0), 0u); // the caller falls back to DirectDraw
    EXPECT_EQ(Dx9VideoMemoryFromDirectDraw(0), 0x20000000u);
    EXPECT_EQ(Dx9VideoMemoryFromDirectDraw(128u << 20), 128u << 20);
    EXPECT_EQ(Dx9VideoMemoryFromDirectDraw(0xFFFFFFFF), 0xDFFFFFFFu);

    // The compatibility overrides come after the query; no clip planes adds flag 0x1.
    const struct {
        uint32_t compat;
        uint32_t clipPlanes;
        uint32_t memory;
        uint32_t flagsAfter;
    } cases[] = {
        {0, 6, 0x20000000, 0},
        {0, 0, 0x20000000, COMPAT_NO_CLIP_PLANES},
        {COMPAT_VIDMEM_16MB, 6, 0x1000000, COMPAT_VIDMEM_16MB},
        {COMPAT_VIDMEM_64MB, 6, 0x4000000, COMPAT_VIDMEM_64MB},
    };
    for (const auto& c : cases) {
        Dx9Adapter adapter = {};
        adapter.compatFlags = c.compat;
        adapter.clipPlanes = c.clipPlanes;
        adapter.videoMemory = 0x20000000;
        Dx9AdapterApplyCompat(&adapter);
        EXPECT_EQ(adapter.videoMemory, c.memory);
        EXPECT_EQ(adapter.compatFlags, c.flagsAfter);
    }
}

TEST(Dx9Adapter, ModeColourBits) {
    for (uint32_t format : {20u, 21u, 22u})
        EXPECT_EQ(Dx9ModeColorBits(format), 24u) << format;
    for (uint32_t format : {0u, 19u, 23u, 25u})
        EXPECT_EQ(Dx9ModeColorBits(format), 16u) << format;
}

} // namespace

/*
 * Exercises the back end's textures from format choice and creation through binding, preloading,
 * updates, detail levels and the memory budget to recovery after a reset. The fixture's callbacks
 * answer from one static script and record what they were asked. A case describes textures through
 * Data, acts through Get, a bind or a packet, then compares the records, the context's counters
 * and what Direct3D reads back. A description must be complete before the first Get of its id,
 * since later calls return the object already made. The device is shared by the suite, so SetUp
 * empties the back end and TearDown restores the context.
 */
#include "Engine/Gr/Dx9/Win32/Dx9Tex.h"
#include "Dx9TestDevice.h"
#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Dev.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTestFixture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

// Texture objects on one real Direct3D 9 device under Wine, made from a scripted texture
// table in place of the core's; frames are simulated by stamping the context's counter.

namespace {

// The defaults describe a 16 x 16 texture of one level and 1024 bytes, the unit behind the byte
// counts several cases expect.
struct TexTestData {
    uint32_t type = DDI_TEXTURE_2D;
    uint32_t width = 16, height = 16, levels = 1, flags = 0;
    // Indexed by the quality the back end asks for, so the order is the order of preference.
    std::vector<uint32_t> formats = {GR_FORMAT_ARGB_8888};
    uint32_t color = 0xFF112233; // ARGB texels the blits write, level index added to blue
};

struct TexTestScript {
    std::map<uint32_t, TexTestData> textures;
    std::vector<std::array<uint32_t, 3>> setBits;
    // Level 2 of texture 5 is recorded as 0x502.
    std::vector<uint32_t> blits;     // id << 8 | level
    std::vector<uint32_t> discarded; // ids
    // Left, top, right and bottom as the back end passes them on, after its clamping.
    std::vector<std::array<uint32_t, 4>> rects;
    uint32_t rectColor = 0xFFFFFFFF;
};

TexTestScript& TexScript() {
    static TexTestScript script;
    return script;
}

// GR_FORMATS stands for no format and has no bit count to look up, so it gives 0.
uint32_t TexTestBits(uint32_t format) {
    return format < GR_FORMATS ? ImgFmtGetBitCount(format) : 0;
}

// Looks without inserting, so asking about an unknown id does not make it valid.
bool TexTestIsValid(uint32_t id) {
    return TexScript().textures.count(id) != 0;
}
uint32_t TexTestGetType(uint32_t id) {
    // Throws for an id that was not scripted, as do the info, format and blit callbacks, so
    // validity has to be asked first.
    return TexScript().textures.at(id).type;
}
bool TexTestGetInfo(uint32_t id, uint32_t* width, uint32_t* height, uint32_t* levels,
                    uint32_t* flags) {
    const TexTestData& data = TexScript().textures.at(id);
    *width = data.width;
    *height = data.height;
    *levels = data.levels;
    *flags = data.flags;
    return true;
}
bool TexTestGetFormat(uint32_t id, uint32_t quality, uint32_t* format, uint32_t* bits) {
    const TexTestData& data = TexScript().textures.at(id);
    *format = quality < data.formats.size() ? data.formats[quality] : uint32_t(GR_FORMATS);
    *bits = TexTestBits(*format);
    // False past the last offer ends the back end's walk: with two formats, quality 2 gives
    // GR_FORMATS and false.
    return *format < GR_FORMATS;
}
// Fills 32-bit destinations with the texture's colour; other formats with its low byte.
bool TexTestBlt(uint32_t id, uint32_t level, void* dest, uint32_t pitch, uint32_t format) {
    const TexTestData& data = TexScript().textures.at(id);
    // The id and level stay separable as long as levels are below 256.
    TexScript().blits.push_back(id << 8 | level);
    // A side never falls below one texel: level 3 of an 8 x 4 texture is 1 x 1, though 4 >> 3 is
    // 0.
    uint32_t cx = std::max(data.width >> level, 1u), cy = std::max(data.height >> level, 1u);
    // From GR_FORMAT_DXT1 on the formats are stored in blocks of 4 x 4 texels, so both sides are
    // rounded up to whole blocks: 16 texels make 4 blocks, and 2 still need one.
    if (format >= GR_FORMAT_DXT1) {
        cx = (cx + 3) / 4;
        cy = (cy + 3) / 4;
    }
    // The bit count is per texel and a block has 16 of them. At 4 bits a block is 8 bytes, so a
    // row of 4 blocks takes 32.
    uint32_t rowBytes = uint32_t(uint64_t(cx) * ImgFmtGetBitCount(format) *
                                 (format >= GR_FORMAT_DXT1 ? 16 : 1) / 8);
    for (uint32_t y = 0; y < cy; ++y) {
        // The pitch can be larger than the row, so rows are stepped by it and only rowBytes are
        // written in each.
        uint8_t* row = static_cast<uint8_t*>(dest) + uint64_t(y) * pitch;
        // The level is added to the whole texel: level 2 of 0xFF112233 reads 0xFF112235. A blue
        // value near 0xFF would carry into green.
        if (ImgFmtGetBitCount(format) == 32 && format < GR_FORMAT_DXT1) {
            for (uint32_t x = 0; x < cx; ++x)
                reinterpret_cast<uint32_t*>(row)[x] = data.color + level;
        } else {
            std::memset(row, int(data.color & 0xFF), rowBytes);
        }
    }
    return true;
}
bool TexTestCubeBlt(uint32_t id, uint32_t, uint32_t level, void* dest, uint32_t pitch,
                    uint32_t format) {
    // The face is dropped, so the six faces of a level leave six equal entries in the blit record.
    return TexTestBlt(id, level, dest, pitch, format);
}
// Writes the rectangle's level-0 texels at the place the back end gives (32-bit only).
bool TexTestBltRect(uint32_t, const uint32_t rect[4], void* const dest[], const uint32_t pitch[],
                    uint32_t) {
    TexScript().rects.push_back({rect[0], rect[1], rect[2], rect[3]});
    // The pointer in dest[0] is the rectangle's own corner, not the texture's, hence the
    // subtractions: for a rectangle starting at (12, 4), texel (12, 4) goes to offset 0.
    for (uint32_t y = rect[1]; y < rect[3]; ++y)
        for (uint32_t x = rect[0]; x < rect[2]; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dest[0]) +
                                        uint64_t(y - rect[1]) * pitch[0])[x - rect[0]] =
                TexScript().rectColor;
    return true;
}
void TexTestDiscard(uint32_t id) {
    TexScript().discarded.push_back(id);
}
void TexTestSetBit(uint32_t device, uint32_t kind, uint32_t id) {
    TexScript().setBits.push_back({device, kind, id});
}

class Dx9TexTest : public GrTest {
protected:
    static void SetUpTestSuite() { s_device = Dx9TestCreateSuiteDevice(32, 32, false); }
    static void TearDownTestSuite() {
        Dx9TexTestSetCallbacks(nullptr);
        Dx9TestCloseSuiteDevice(s_device);
    }
    void SetUp() override {
        GrTest::SetUp();
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        m_context = Dx9DdiTestGetContext(IGrDeviceResolve(s_device)->m_id);
        ASSERT_NE(m_context, nullptr);
        ASSERT_NE(m_context->device, nullptr);
        TexScript() = TexTestScript();
        // Callbacks that are not replaced below stay the core's own.
        s_table = Dx9DdiGetCallbacks();
        s_table.DdiTextureIsValid = TexTestIsValid;
        s_table.DdiTextureGetType = TexTestGetType;
        s_table.DdiTextureGetInfo = TexTestGetInfo;
        s_table.DdiTextureGetFormat = TexTestGetFormat;
        s_table.DdiTextureBlt = TexTestBlt;
        s_table.DdiTextureCubeBlt = TexTestCubeBlt;
        s_table.DdiTextureBltRect = TexTestBltRect;
        s_table.DdiTextureDiscardBits = TexTestDiscard;
        s_table.DdiIdSetBit = TexTestSetBit;
        Dx9TexTestSetCallbacks(&s_table);
        // True drops every texture object, where false would release only the default pool, so ids
        // used by an earlier case start without an object here.
        Dx9TexReleaseAll(m_context, true);
        // Cases edit the adapter's flags and capabilities and the memory budget, so both are saved
        // for TearDown.
        m_adapter = m_context->adapter;
        m_budget = m_context->videoMemoryBudget;
        m_context->textureDetail = 0;
        m_context->texFrameBytes = 0;
        Dx9ApiTestClear();
    }
    void TearDown() override {
        // Still null when SetUp was left early for want of a device.
        if (m_context) {
            Dx9TexReleaseAll(m_context, true);
            m_context->adapter = m_adapter;
            m_context->videoMemoryBudget = m_budget;
            m_context->textureDetail = 0;
            m_context->texFrameBytes = 0;
            m_context->devLost = 0;
            // Must follow the adapter's return, because the format masks are worked out from its
            // flags. Otherwise one case's compatibility flags would still shape the masks of the
            // next.
            Dx9TexRecreate(m_context);
        }
        Dx9TexTestSetCallbacks(nullptr);
        Dx9ApiTestClear();
        GrTest::TearDown();
    }

    // The first use of an id inserts the default description and so makes the id valid; a bare
    // Data(id) statement in a case does just that.
    static TexTestData& Data(uint32_t id) { return TexScript().textures[id]; }
    // Creates the object on the first use of an id, while Dx9TexFind only looks for one.
    CDx9Texture* Get(uint32_t id) { return Dx9TexGet(m_context, id); }
    IDirect3DBaseTexture9* OnSampler(DWORD stage) {
        IDirect3DBaseTexture9* texture = nullptr;
        m_context->device->GetTexture(stage, &texture);
        // GetTexture adds a reference, which would keep the texture alive after the back end has
        // released it.
        if (texture)
            texture->Release(); // the test only compares pointers
        return texture;
    }
    // Works for 32-bit formats only. The pitch counts bytes, so the row is found in bytes before x
    // indexes texels.
    uint32_t Texel(CDx9Texture* tex, uint32_t level, uint32_t x, uint32_t y) {
        D3DLOCKED_RECT lock = {};
        EXPECT_EQ(tex->Texture2d()->LockRect(level, &lock, nullptr, D3DLOCK_READONLY), D3D_OK);
        uint32_t texel = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lock.pBits) +
                                                           uint64_t(y) * uint32_t(lock.Pitch))[x];
        tex->Texture2d()->UnlockRect(level);
        return texel;
    }
    D3DFORMAT ApiFormat(CDx9Texture* tex) {
        D3DSURFACE_DESC desc = {};
        tex->Texture2d()->GetLevelDesc(0, &desc);
        return desc.Format;
    }
    // Hands the packet straight to the dispatcher for this context, so its result code comes back
    // to the case.
    uint32_t Run(CGrPacketWriter& writer) {
        return Dx9DdiDispatch(m_context, reinterpret_cast<GrDdiPacket*>(writer.Data()));
    }
    uint32_t Preload(const std::vector<uint32_t>& words, uint32_t claimedWords) {
        CGrPacketWriter writer;
        auto* packet = writer.Add<DdiPreloadTextures>(
            DDI_PRELOAD_TEXTURES, DdiPreloadTexturesSize(uint32_t(words.size())));
        // Set apart from the real number of words so that a case can claim more than the packet
        // carries.
        packet->wordCount = claimedWords;
        std::memcpy(DdiPreloadTexturesWords(packet), words.data(), words.size() * 4);
        return Run(writer);
    }
    uint32_t Update(uint32_t id, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
        CGrPacketWriter writer;
        auto* packet = writer.Add<DdiUpdateTex>(DDI_UPDATE_TEX);
        packet->textureId = id;
        packet->left = left;
        packet->top = top;
        packet->right = right;
        packet->bottom = bottom;
        return Run(writer);
    }
    // The next simulated frame, as the device's end of frame leaves it.
    void NextFrame(uint32_t frames = 1) {
        // Both steps are needed: the new number makes older stamps stale, so textures count again
        // on their next use, and the byte count starts from zero.
        m_context->frame += frames;
        m_context->texFrameBytes = 0;
    }

    static inline HGrDevice s_device = nullptr;
    static inline GrDdiCallbacks s_table = {};
    Dx9Context* m_context = nullptr;
    Dx9Adapter m_adapter = {};
    uint32_t m_budget = 0;
};

TEST_F(Dx9TexTest, FormatsMapToTheDeviceAndItsMasksFollowTheAdapter) {
    EXPECT_EQ(Dx9TexD3dFormat(GR_FORMAT_ARGB_8888), D3DFMT_A8R8G8B8);
    EXPECT_EQ(Dx9TexD3dFormat(GR_FORMAT_RGB_555), D3DFMT_X1R5G5B5);
    EXPECT_EQ(Dx9TexD3dFormat(GR_FORMAT_VU_88), D3DFMT_V8U8);
    EXPECT_EQ(Dx9TexD3dFormat(GR_FORMAT_DXTL), D3DFMT_DXT5);
    EXPECT_EQ(Dx9TexD3dFormat(GR_FORMAT_DXTN), D3DFMT_DXT5);
    // Formats without a Direct3D counterpart, and the count itself, must give D3DFMT_UNKNOWN.
    for (uint32_t none : {uint32_t(GR_FORMAT_AL_8), uint32_t(GR_FORMAT_P_8),
                          uint32_t(GR_FORMAT_DXTA), uint32_t(GR_FORMATS)})
        EXPECT_EQ(Dx9TexD3dFormat(none), D3DFMT_UNKNOWN) << none;

    // Each mask has one bit per format, at the position of the format's number.
    const uint32_t argb = 1u << GR_FORMAT_ARGB_8888, xrgb = 1u << GR_FORMAT_XRGB_8888;
    Dx9TexRecreate(m_context);
    uint32_t textures = m_context->texSupportedFormats,
             targets = m_context->texSupportedRenderTargets;
    EXPECT_EQ(textures & (argb | xrgb | 1u << GR_FORMAT_DXT1), argb | xrgb | 1u << GR_FORMAT_DXT1);
    EXPECT_EQ(textures & (1u << GR_FORMAT_P_8 | 1u << GR_FORMAT_AL_8 | 1u << GR_FORMAT_DXTA), 0u);
    EXPECT_NE(targets & argb, 0u);
    EXPECT_EQ(m_context->adapter.caps & (DX9_CAPS_RT_TEXTURE | DX9_CAPS_RT_TEXTURE_ALPHA),
              uint32_t(DX9_CAPS_RT_TEXTURE | DX9_CAPS_RT_TEXTURE_ALPHA));

    // No 32- and 24-bit formats; no render targets at all (capabilities cleared too).
    m_context->adapter.compatFlags = m_adapter.compatFlags | COMPAT_NO_TEXTURE_32_24;
    // The masks change only when they are worked out again, so each change of flags is followed by
    // this call.
    Dx9TexRecreate(m_context);
    EXPECT_EQ(m_context->texSupportedFormats & (argb | xrgb | 1u << GR_FORMAT_RGB_888), 0u);
    EXPECT_EQ(m_context->texSupportedFormats & (1u << GR_FORMAT_DXT1), 1u << GR_FORMAT_DXT1);
    // Built from the saved flags, so the previous restriction is gone and the texture mask must
    // equal the first one again.
    m_context->adapter.compatFlags = m_adapter.compatFlags | COMPAT_NO_RENDER_TARGETS;
    Dx9TexRecreate(m_context);
    EXPECT_EQ(m_context->texSupportedFormats, textures);
    EXPECT_EQ(m_context->texSupportedRenderTargets, 0u);
    // The capabilities are cleared in the context's adapter itself; TearDown brings them back with
    // the saved copy.
    EXPECT_EQ(m_context->adapter.caps & (DX9_CAPS_RT_TEXTURE | DX9_CAPS_RT_TEXTURE_ALPHA), 0u);
}

TEST_F(Dx9TexTest, CreationTakesTheFirstOfferedFormatTheDeviceTakes) {
    Dx9TexRecreate(m_context);
    // Wine makes no R8G8B8 textures, so the walk goes on to the next offer.
    ASSERT_EQ(m_context->texSupportedFormats & (1u << GR_FORMAT_RGB_888), 0u);
    // The three DXT1 rows show that the format is passed over only when the texture has flag 0x80
    // and the adapter has COMPAT_NO_DXT1_FLAG80; either alone still gives DXT1.
    const struct {
        std::vector<uint32_t> formats;
        uint32_t flags, compat, chosen;
        D3DFORMAT api;
    } cases[] = {
        {{GR_FORMAT_RGB_888, GR_FORMAT_ARGB_8888}, 0, 0, GR_FORMAT_ARGB_8888, D3DFMT_A8R8G8B8},
        {{GR_FORMAT_DXT1, GR_FORMAT_DXT3}, 0x80, 0, GR_FORMAT_DXT1, D3DFMT_DXT1},
        {{GR_FORMAT_DXT1, GR_FORMAT_DXT3},
         0x80,
         COMPAT_NO_DXT1_FLAG80,
         GR_FORMAT_DXT3,
         D3DFMT_DXT3},
        {{GR_FORMAT_DXT1, GR_FORMAT_DXT3}, 0, COMPAT_NO_DXT1_FLAG80, GR_FORMAT_DXT1, D3DFMT_DXT1},
        {{GR_FORMAT_DXTN}, 0, 0, GR_FORMAT_DXTN, D3DFMT_DXT5},
    };
    uint32_t id = 1;
    // Each row takes a new id, because an existing object keeps the format it was made with.
    for (const auto& c : cases) {
        m_context->adapter.compatFlags = m_adapter.compatFlags | c.compat;
        Data(id).formats = c.formats;
        Data(id).flags = c.flags;
        CDx9Texture* tex = Get(id);
        ASSERT_NE(tex, nullptr);
        ASSERT_NE(tex->texture, nullptr) << id;
        // The object keeps the core's format even where Direct3D gets another: GR_FORMAT_DXTN
        // stays in m_format while the API texture is DXT5.
        EXPECT_EQ(tex->m_format, c.chosen) << id;
        EXPECT_EQ(ApiFormat(tex), c.api) << id;
        EXPECT_EQ(tex->bitsPerPixel, ImgFmtGetBitCount(c.chosen)) << id;
        ++id;
    }
    // Nothing the device takes (P 8): a 4 x 4 A4R4G4B4 stand-in of one level.
    Data(20).formats = {GR_FORMAT_P_8, GR_FORMAT_AL_8};
    Data(20).width = Data(20).height = 64;
    Data(20).levels = 7;
    CDx9Texture* placeholder = Get(20);
    ASSERT_NE(placeholder->texture, nullptr);
    EXPECT_EQ(placeholder->m_format, uint32_t(GR_FORMATS));
    EXPECT_EQ(ApiFormat(placeholder), D3DFMT_A4R4G4B4);
    EXPECT_EQ(placeholder->texture->GetLevelCount(), 1u);
    D3DSURFACE_DESC desc = {};
    placeholder->Texture2d()->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 4u);
    // Sixteen texels of 2 bytes each.
    EXPECT_EQ(placeholder->memory, 32u);
    // Ids the core does not hold make nothing.
    EXPECT_EQ(Get(999), nullptr);
    // The failed Get must not leave an empty object behind.
    EXPECT_EQ(Dx9TexFind(m_context, 999), nullptr);
}

TEST_F(Dx9TexTest, SixteenBitRenderTargetsWaitForASixteenBitDisplay) {
    Dx9TexRecreate(m_context);
    const uint32_t rgb565 = 1u << GR_FORMAT_RGB_565;
    if (!(m_context->texSupportedRenderTargets & rgb565))
        GTEST_SKIP() << "no 16-bit render targets here";
    // A 32-bit mode counts as 24 here, its fourth byte holding no colour.
    if (Dx9ModeColorBits(m_context->displayMode.Format) != 24)
        GTEST_SKIP() << "the display is not 32-bit";
    Data(1).flags = DX9_TEX_FLAG_RENDER_TARGET;
    Data(1).formats = {GR_FORMAT_RGB_565, GR_FORMAT_XRGB_8888};
    // The same description under a fresh id, so that the choice is made again once the flag is
    // set.
    Data(2) = Data(1);
    EXPECT_EQ(Get(1)->m_format, uint32_t(GR_FORMAT_RGB_565));
    // Without this flag the 16-bit target was taken on the same display; with it the walk goes on
    // to the next offer.
    m_context->adapter.compatFlags = m_adapter.compatFlags | COMPAT_RT16_NEEDS_BB16;
    CDx9Texture* target = Get(2);
    EXPECT_EQ(target->m_format, uint32_t(GR_FORMAT_XRGB_8888));
    EXPECT_EQ(target->pool, DX9_TEX_POOL_DEFAULT);
    EXPECT_TRUE(TexScript().blits.empty()); // render targets get no upload
}

TEST_F(Dx9TexTest, CreationUploadsEveryLevelAndReportsTheTexture) {
    Dx9TexRecreate(m_context);
    // Four levels are the whole chain: 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
    Data(5).width = 8;
    Data(5).height = 4;
    Data(5).levels = 4;
    Data(5).flags = DX9_TEX_FLAG_DISCARD_BITS | DX9_TEX_FLAG_HIGH_PRIORITY;
    CDx9Texture* tex = Get(5);
    ASSERT_NE(tex->texture, nullptr);
    EXPECT_EQ(tex->texture->GetLevelCount(), 4u);
    EXPECT_EQ(tex->texture->GetPriority(), 1u);
    EXPECT_EQ(TexScript().blits, (std::vector<uint32_t>{0x500, 0x501, 0x502, 0x503}));
    // The last texel of the level, so the upload must have reached the far corner.
    EXPECT_EQ(Texel(tex, 0, 7, 3), 0xFF112233u);
    EXPECT_EQ(Texel(tex, 2, 0, 0), 0xFF112235u);
    EXPECT_EQ(TexScript().discarded, std::vector<uint32_t>{5});
    // The core is told once, at creation; the second Get below finds the object and reports
    // nothing more.
    ASSERT_EQ(TexScript().setBits.size(), 1u);
    EXPECT_EQ(TexScript().setBits[0],
              (std::array<uint32_t, 3>{m_context->m_deviceIndex, DDI_ID_TEXTURE, 5}));
    // 8 x 4 x 32 bits, a third more for the levels.
    EXPECT_EQ(tex->memory, 8u * 4 * 4 * 4 / 3);
    EXPECT_EQ(Get(5), tex);
    EXPECT_EQ(TexScript().setBits.size(), 1u);

    // A cube texture: six faces a level.
    Data(6).type = DDI_TEXTURE_CUBE;
    Data(6).levels = 2;
    // Set by hand so that the case does not depend on what the adapter offers.
    m_context->adapter.caps |= DX9_CAPS_CUBE_MIPMAP;
    CDx9Texture* cube = Get(6);
    ASSERT_NE(cube->texture, nullptr);
    EXPECT_EQ(cube->texture->GetType(), D3DRTYPE_CUBETEXTURE);
    // The 4 uploads of texture 5 are still in the record; the cube adds 6 faces times 2 levels.
    EXPECT_EQ(TexScript().blits.size(), 4u + 12u);
    // Without mip-mapped cubes, one level.
    m_context->adapter.caps &= ~uint32_t(DX9_CAPS_CUBE_MIPMAP);
    // Copied to a new id because the first cube has already been made with two levels.
    Data(7) = Data(6);
    EXPECT_EQ(Get(7)->texture->GetLevelCount(), 1u);

    // A refused creation leaves the object without an API texture.
    Data(8);
    Dx9ApiTestForce(DX9_API_CREATE_TEXTURE, D3DERR_OUTOFVIDEOMEMORY, 1);
    CDx9Texture* refused = Get(8);
    // The object itself exists, so its users have to test the texture inside it and not only the
    // object.
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->texture, nullptr);
}

TEST_F(Dx9TexTest, DetailReductionSetsTheStartingLevel) {
    Dx9TexRecreate(m_context);
    m_context->textureDetail = 2;
    // With a detail of 2, DX9_TEX_FLAG_KEEP_LEVEL gives up one level less and
    // DX9_TEX_FLAG_NO_REDUCE none. Two levels allow at most level 1, and the 4 x 4 texture stays
    // at 0 although its three levels would allow more.
    const struct {
        uint32_t size, levels, flags, lod;
    } cases[] = {
        {256, 9, 0, 2}, {256, 9, DX9_TEX_FLAG_KEEP_LEVEL, 1}, {256, 9, DX9_TEX_FLAG_NO_REDUCE, 0},
        {256, 2, 0, 1}, // never past the smallest level
        {4, 3, 0, 0},
    };
    uint32_t id = 1;
    for (const auto& c : cases) {
        Data(id).width = Data(id).height = c.size;
        Data(id).levels = c.levels;
        Data(id).flags = c.flags;
        CDx9Texture* tex = Get(id);
        EXPECT_EQ(tex->lod, c.lod) << id;
        EXPECT_EQ(tex->texture->GetLOD(), c.lod) << id;
        ++id;
    }
    // Counts only what the memory budget took away, not the levels that follow from the detail
    // setting.
    EXPECT_EQ(m_context->texReducedCount, 0u);
    // A changed level moves every texture that may move.
    Dx9TexSetDetail(m_context, 1);
    EXPECT_EQ(Dx9TexFind(m_context, 1)->lod, 1u);
    // Texture 2 keeps one level more than the setting, so a detail of 1 leaves it whole.
    EXPECT_EQ(Dx9TexFind(m_context, 2)->lod, 0u);
    // Memory is counted from the starting level: at level 1 a 256 x 256 texture counts as 128 x
    // 128, which is 87381 bytes with its smaller levels.
    EXPECT_EQ(Dx9TexFind(m_context, 1)->memory, 128u * 128 * 4 * 4 / 3);
    EXPECT_EQ(Dx9TexFind(m_context, 3)->lod, 0u);
}

// A detail level at or past a texture's level count leaves it at its smallest level, and
// its memory is counted at that level.
TEST_F(Dx9TexTest, DetailPastTheChainStopsAtTheSmallestLevel) {
    Dx9TexRecreate(m_context);
    Data(1).width = Data(1).height = 256;
    Data(1).levels = 3;
    Data(1).flags = 0;
    CDx9Texture* tex = Get(1);
    ASSERT_EQ(tex->lod, 0u);
    // Three levels end at level 2, so details 3 and 4 both stop there. Going down to 0 and up
    // again shows that the level is worked out afresh from the setting and not added to the last
    // one.
    const struct {
        uint32_t detail, lod;
    } cases[] = {{1, 1}, {2, 2}, {3, 2}, {4, 2}, {0, 0}, {3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        Dx9TexSetDetail(m_context, c.detail);
        EXPECT_EQ(tex->lod, c.lod);
        EXPECT_EQ(tex->texture->GetLOD(), c.lod);
        // At level 2 the side is 64, giving 64 * 64 * 4 * 4 / 3 = 21845 bytes.
        uint32_t side = 256 >> c.lod;
        EXPECT_EQ(tex->memory, side * side * 4 * 4 / 3);
        EXPECT_EQ(m_context->texReducedCount, 0u);
    }
}

TEST_F(Dx9TexTest, SamplersBindOnlyWhatChanged) {
    Dx9TexRecreate(m_context);
    for (uint32_t id : {1u, 2u, 3u, 4u})
        Data(id);
    const uint32_t none = DDI_INVALID_ID;
    const uint32_t first[] = {1, 2, 3};
    Dx9TexBindSamplers(first, m_context, 3, 10.0f);
    CDx9Texture *one = Dx9TexFind(m_context, 1), *two = Dx9TexFind(m_context, 2);
    EXPECT_EQ(OnSampler(0), one->texture);
    EXPECT_EQ(OnSampler(1), two->texture);
    EXPECT_EQ(OnSampler(2), Dx9TexFind(m_context, 3)->texture);
    // Three textures of 1024 bytes each.
    EXPECT_EQ(m_context->texFrameBytes, 3u * 16 * 16 * 4);

    // Unchanged samplers are not sent again: what the device holds stays.
    m_context->device->SetTexture(0, nullptr);
    // Sampler 0 repeats its id, sampler 1 is emptied by name, and sampler 2 lies past the shorter
    // count and must be emptied too.
    const uint32_t second[] = {1, none};
    Dx9TexBindSamplers(second, m_context, 2, 4.0f);
    EXPECT_EQ(OnSampler(0), nullptr);
    EXPECT_EQ(OnSampler(1), nullptr);
    EXPECT_EQ(OnSampler(2), nullptr);
    // Used twice in the frame: counted once, at the nearer distance.
    EXPECT_EQ(m_context->texFrameBytes, 3u * 16 * 16 * 4);
    // Texture 2 was not part of the second bind and keeps its first distance; the next bind at 1.0
    // lowers it.
    EXPECT_EQ(two->distance, 10.0f);

    // An id the core does not hold and a texture without an API texture bind none, never
    // the sampler's previous texture.
    const uint32_t third[] = {2, 999};
    Dx9TexBindSamplers(third, m_context, 2, 1.0f);
    EXPECT_EQ(OnSampler(0), two->texture);
    EXPECT_EQ(two->distance, 1.0f);
    const uint32_t fourth[] = {2, 4};
    // Of the two ids only 4 has yet to be made, so the forced failure falls on it.
    Dx9ApiTestForce(DX9_API_CREATE_TEXTURE, D3DERR_OUTOFVIDEOMEMORY, 1);
    Dx9TexBindSamplers(fourth, m_context, 2, 1.0f);
    ASSERT_NE(Dx9TexFind(m_context, 4), nullptr);
    EXPECT_EQ(Dx9TexFind(m_context, 4)->texture, nullptr);
    // Puts a real texture on sampler 1 first, so the null seen after the next bind must come from
    // that bind and not from an already empty sampler.
    const uint32_t fifth[] = {3, 1};
    Dx9TexBindSamplers(fifth, m_context, 2, 1.0f);
    Dx9TexBindSamplers(fourth, m_context, 2, 1.0f);
    // Texture 4 was named last but has no API texture, so it does not displace texture 2 as the
    // most recently used.
    EXPECT_EQ(OnSampler(1), nullptr);
    // The last bound is the most recently used.
    EXPECT_EQ(m_context->texList.Tail(), two);

    // Releasing a bound texture empties its sampler.
    CGrPacketWriter writer;
    auto* release = writer.Add<DdiRelease>(DDI_RELEASE);
    release->kind = DDI_ID_TEXTURE;
    release->id = 2;
    EXPECT_EQ(Run(writer), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(Dx9TexFind(m_context, 2), nullptr);
    // The sampler has to be cleared along with the object, or the device would go on holding a
    // released texture.
    EXPECT_EQ(OnSampler(0), nullptr);
    Dx9TexUnbindSamplers(m_context);
    EXPECT_EQ(m_context->texBoundCount, 0u);
}

TEST_F(Dx9TexTest, PreloadsReadTheBitSet) {
    Dx9TexRecreate(m_context);
    // Id 4 is left out on purpose: its bit is set in the first word, so the preload meets an id
    // without a texture.
    for (uint32_t id : {3u, 32u, 33u, 95u})
        Data(id);
    // Bit b of word w is id 32w + b; ids the core does not hold are passed over.
    EXPECT_EQ(Preload({1u << 3 | 1u << 4, 0x3, 0x80000000u}, 3), uint32_t(DDI_RESULT_OK));
    // Three words cover ids 0 to 95, and the array has to reach one past that range.
    EXPECT_GE(m_context->texArray.Count(), 97u);
    for (uint32_t id : {3u, 32u, 33u, 95u}) {
        ASSERT_NE(Dx9TexFind(m_context, id), nullptr) << id;
        EXPECT_EQ(Dx9TexFind(m_context, id)->frameStamp, m_context->frame);
    }
    EXPECT_EQ(Dx9TexFind(m_context, 4), nullptr);
    EXPECT_EQ(m_context->texFrameBytes, 4u * 16 * 16 * 4);
    // The bits are taken in rising id order, so the highest id is touched last.
    EXPECT_EQ(m_context->texList.Tail(), Dx9TexFind(m_context, 95));
    // Stamped once a frame.
    EXPECT_EQ(Preload({1u << 3}, 1), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(m_context->texFrameBytes, 4u * 16 * 16 * 4);
    // A repeat in the same frame adds no bytes but still moves the texture to the recently used
    // end.
    EXPECT_EQ(m_context->texList.Tail(), Dx9TexFind(m_context, 3));

    // A word count past the packet reads only the words it carries.
    Dx9TexReleaseAll(m_context, true);
    // Bit 8 of word 1 is id 32 + 8 = 40.
    Data(40);
    // The claimed count times 4 bytes is 2 to the power of 32, which wraps to 0 in 32 bits, so a
    // size check done in 32 bits would let it through.
    EXPECT_EQ(Preload({0, 1u << 8}, 0x40000000u), uint32_t(DDI_RESULT_OK));
    // The words really present are still used; the false count does not void the packet.
    EXPECT_NE(Dx9TexFind(m_context, 40), nullptr);
    EXPECT_LE(m_context->texArray.Count(),
              32 * (DdiPreloadTexturesSize(2) - sizeof(DdiPreloadTextures)) / 4 + 1);
    // Nothing while lost.
    Dx9TexReleaseAll(m_context, true);
    // Id 3 is still in the script, so a missing object below is due to the lost device. TearDown
    // clears the flag again.
    m_context->devLost = 1;
    EXPECT_EQ(Preload({1u << 3}, 1), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(Dx9TexFind(m_context, 3), nullptr);
}

TEST_F(Dx9TexTest, RectangleUpdatesAreClampedToTheTexture) {
    Dx9TexRecreate(m_context);
    Data(1).levels = 2;
    CDx9Texture* tex = Get(1);
    ASSERT_NE(tex->texture, nullptr);
    // Past the right and bottom edges: clamped; written where the rectangle starts.
    EXPECT_EQ(Update(1, 12, 4, 40, 99), uint32_t(DDI_RESULT_OK));
    ASSERT_EQ(TexScript().rects.size(), 1u);
    // The right edge comes down from 40 and the bottom from 99, both to 16; left and top stay.
    EXPECT_EQ(TexScript().rects[0], (std::array<uint32_t, 4>{12, 4, 16, 16}));
    EXPECT_EQ(Texel(tex, 0, 12, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Texel(tex, 0, 15, 15), 0xFFFFFFFFu);
    // The texels just left of and just above the rectangle must be untouched, which shows that the
    // write began at its corner.
    EXPECT_EQ(Texel(tex, 0, 11, 4), 0xFF112233u);
    EXPECT_EQ(Texel(tex, 0, 12, 3), 0xFF112233u);
    // Empty rectangles change nothing.
    EXPECT_EQ(Update(1, 5, 0, 5, 8), uint32_t(DDI_RESULT_OK));
    // Starts beyond the width of 16, so nothing is left of it after clamping.
    EXPECT_EQ(Update(1, 20, 0, 30, 8), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(TexScript().rects.size(), 1u);
    // Ids without an object, and the stand-in of an unsupported format, are left alone.
    EXPECT_EQ(Update(7, 0, 0, 4, 4), uint32_t(DDI_RESULT_OK));
    Data(2).formats = {GR_FORMAT_P_8};
    Get(2);
    EXPECT_EQ(Update(2, 0, 0, 4, 4), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(TexScript().rects.size(), 1u);
    // While lost the object goes, to be made again at its next use.
    m_context->devLost = 1;
    EXPECT_EQ(Update(1, 0, 0, 4, 4), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(Dx9TexFind(m_context, 1), nullptr);
}

// Over budget at most four of the textures touched this frame lose a level, sharpest and
// farthest first; 600 frames after the last reduction one comes back.
TEST_F(Dx9TexTest, TheBudgetReducesAndLaterRestoresLevels) {
    Dx9TexRecreate(m_context);
    // Worked out as 21845 and 5461 bytes, so giving up the first level frees 16384.
    const uint32_t full = 64 * 64 * 4 * 4 / 3, half = 32 * 32 * 4 * 4 / 3;
    for (uint32_t id = 1; id <= 7; ++id) {
        Data(id).width = Data(id).height = 64;
        Data(id).levels = 7;
    }
    Data(5).levels = 1; // already at its smallest level
    Data(6).flags = DX9_TEX_FLAG_NO_REDUCE;
    const uint32_t ids[] = {1, 2, 3, 4, 5, 6};
    // Textures 5 and 6 are the farthest but cannot be reduced, so a choice by distance alone would
    // pick the wrong ones.
    const float distances[] = {10, 50, 20, 40, 100, 90};
    // Made before the frame advances, so it carries an older stamp and must be left alone.
    Get(7); // not touched in the frame that follows
    NextFrame();
    for (uint32_t i = 0; i < 6; ++i)
        Dx9TexBindSamplers(&ids[i], m_context, 1, distances[i]);
    // Textures 1 to 4 and 6 count with their chains, texture 5 as a single level of 16384 bytes:
    // 125609 in all.
    const uint32_t touched = m_context->texFrameBytes;
    ASSERT_EQ(touched, 4 * full + 64 * 64 * 4 + full);

    // Over by a little: the farthest candidate alone.
    m_context->videoMemoryBudget = touched + 1000 - 1;
    // With 1000 bytes of other memory the frame is one byte over budget, so a single reduction is
    // enough.
    Dx9TexEndFrame(m_context, 1000);
    // Of the textures that can lose a level, number 2 is the farthest, at 50.
    EXPECT_EQ(Dx9TexFind(m_context, 2)->lod, 1u);
    for (uint32_t id : {1u, 3u, 4u, 5u, 6u, 7u})
        EXPECT_EQ(Dx9TexFind(m_context, id)->lod, 0u) << id;
    EXPECT_EQ(m_context->texLastReduction, m_context->frame);
    EXPECT_EQ(m_context->texReducedCount, 1u);

    // Far over: four at most, in order of level then distance (2 is already reduced).
    m_context->videoMemoryBudget = 1000;
    Dx9TexEndFrame(m_context, 0);
    EXPECT_EQ(Dx9TexFind(m_context, 4)->lod, 1u);
    EXPECT_EQ(Dx9TexFind(m_context, 3)->lod, 1u);
    EXPECT_EQ(Dx9TexFind(m_context, 1)->lod, 1u);
    // Textures 4, 3 and 1 are still at level 0 and go first, by distance; the fourth place falls
    // to texture 2, which moves from level 1 to 2.
    EXPECT_EQ(Dx9TexFind(m_context, 2)->lod, 2u);
    EXPECT_EQ(Dx9TexFind(m_context, 6)->lod, 0u);
    // Counts reduced textures, not steps: texture 2 has given up two levels and counts once.
    EXPECT_EQ(m_context->texReducedCount, 4u);
    // Other memory of 7/8 of the budget or more: nothing moves.
    Dx9TexEndFrame(m_context, 900);
    // 900 is above 7/8 of 1000, which is 875. Textures could not make up for that much other
    // memory, so none is touched.
    EXPECT_EQ(Dx9TexFind(m_context, 4)->lod, 1u);

    // Restores: only past 600 frames, under the budget less 1 MB, the most reduced and
    // nearest first, one a frame.
    const uint32_t lastReduction = m_context->frame;
    // Binds every texture to sampler 0 in turn, so that each gets its own distance and this
    // frame's stamp.
    auto touchAll = [&] {
        for (uint32_t i = 0; i < 6; ++i)
            Dx9TexBindSamplers(&ids[i], m_context, 1, distances[i]);
    };
    // A large budget, so that for now only the waiting time decides.
    m_context->videoMemoryBudget = 64u << 20;
    NextFrame(600);
    // Empties the sampler first, so that every bind in touchAll is a change.
    Dx9TexUnbindSamplers(m_context);
    touchAll();
    Dx9TexEndFrame(m_context, 0);
    // Exactly 600 frames are not enough; the wait has to be exceeded.
    EXPECT_EQ(Dx9TexFind(m_context, 2)->lod, 2u);
    NextFrame();
    Dx9TexUnbindSamplers(m_context);
    touchAll();
    ASSERT_EQ(m_context->frame - lastReduction, 601u);
    Dx9TexEndFrame(m_context, 0);
    // Texture 2 comes first as the only one at level 2, although it is the farthest of those
    // reduced.
    EXPECT_EQ(Dx9TexFind(m_context, 2)->lod, 1u);
    EXPECT_EQ(Dx9TexFind(m_context, 1)->lod, 1u);
    // Once the wait is over, restores follow on successive frames without a new one.
    NextFrame();
    Dx9TexUnbindSamplers(m_context);
    touchAll();
    Dx9TexEndFrame(m_context, 0);
    EXPECT_EQ(Dx9TexFind(m_context, 1)->lod, 0u); // the nearest of those at level 1
    EXPECT_EQ(Dx9TexFind(m_context, 1)->memory, full);
    // Not when it would come within 1 MB of the budget.
    NextFrame();
    Dx9TexUnbindSamplers(m_context);
    touchAll();
    // The next to come back is texture 3, which would add full - half = 16384 bytes. This budget
    // is one byte short of the frame's bytes, that growth and the 1 MB margin together.
    m_context->videoMemoryBudget = m_context->texFrameBytes + (1u << 20) + (full - half) - 1;
    Dx9TexEndFrame(m_context, 0);
    EXPECT_EQ(Dx9TexFind(m_context, 3)->lod, 1u);
    // Textures 2, 3 and 4 remain reduced.
    EXPECT_EQ(m_context->texReducedCount, 3u);
}

TEST_F(Dx9TexTest, ResetsRemakeReleasedTexturesRenderTargetsFirst) {
    Dx9TexRecreate(m_context);
    Data(1).width = Data(1).height = 8;
    Data(2).width = Data(2).height = 64;
    Data(3).flags = DX9_TEX_FLAG_HIGH_PRIORITY;
    Data(3).width = Data(3).height = 4;
    Data(4).flags = DX9_TEX_FLAG_RENDER_TARGET;
    Data(4).width = Data(4).height = 8;
    for (uint32_t id : {1u, 2u, 3u, 4u})
        ASSERT_NE(Get(id)->texture, nullptr);
    EXPECT_EQ(Dx9TexFind(m_context, 4)->pool, DX9_TEX_POOL_DEFAULT);
    // A reset releases only the default pool.
    Dx9TexReleaseAll(m_context, false);
    EXPECT_EQ(Dx9TexFind(m_context, 4)->texture, nullptr);
    // Textures outside the default pool keep their API object through a reset, so the loop below
    // releases them by hand to give Dx9TexRecreate something to remake.
    EXPECT_NE(Dx9TexFind(m_context, 1)->texture, nullptr);
    for (uint32_t id : {1u, 2u, 3u}) {
        CDx9Texture* tex = Dx9TexFind(m_context, id);
        tex->texture->Release();
        // Must be nulled after the release, since a null texture marks the object as one to be
        // made again.
        tex->texture = nullptr;
    }
    // Drops the reports of the first creation, leaving only those made by Dx9TexRecreate.
    TexScript().setBits.clear();
    Dx9TexRecreate(m_context);
    std::vector<uint32_t> order;
    for (const auto& bit : TexScript().setBits)
        order.push_back(bit[2]);
    // The render target comes first, then the high-priority texture although it is the smallest,
    // then 64 x 64 before 8 x 8.
    EXPECT_EQ(order, (std::vector<uint32_t>{4, 3, 2, 1}));
    for (uint32_t id : {1u, 2u, 3u, 4u})
        EXPECT_NE(Dx9TexFind(m_context, id)->texture, nullptr) << id;

    // Its surface serves as a target and reads back what was drawn into it.
    uint32_t format = 0, width = 0, height = 0;
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(Dx9TexGetSurface(m_context, 4, false, true, &format, &width, &height, &surface),
              uint32_t(DDI_RESULT_OK));
    m_context->device->ColorFill(surface, nullptr, 0xFF804020);
    // The surface comes with a reference that the caller has to give back.
    surface->Release();
    // The same call with its third argument true gives a surface that can be locked for reading,
    // which a render target texture in the default pool does not allow.
    ASSERT_EQ(Dx9TexGetSurface(m_context, 4, true, true, &format, &width, &height, &surface),
              uint32_t(DDI_RESULT_OK));
    D3DLOCKED_RECT lock = {};
    ASSERT_EQ(surface->LockRect(&lock, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The fill covered the whole surface, so any texel serves; with a pitch of 32 bytes, index 9
    // is texel (1, 1).
    EXPECT_EQ(static_cast<const uint32_t*>(lock.pBits)[9], 0xFF804020u);
    surface->UnlockRect();
    surface->Release();
    // Texture 1 exists and has been remade, but it is not a render target.
    EXPECT_EQ(Dx9TexGetSurface(m_context, 1, false, true, &format, &width, &height, &surface),
              uint32_t(DDI_RESULT_UNSUPPORTED));
}

} // namespace

#include "Engine/Map/Terrain/TrnTex.h"

#include "../../../../Gr/Dx9/Win32/Dx9TestDevice.h"
#include "../../../../Gr/GrTestFixture.h"
#include "../../TrnTexTestTiles.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr uint32_t TRN_TEX_RENDER_SIZE = 64;

class Dx9TrnTexRender : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
    }
    void TearDown() override {
        TimeUseSystemClock();
        GrTest::TearDown();
    }
};

// A DXT3 block of one colour with one alpha nibble throughout.
void TrnTexRenderBlock(uint8_t* out, uint8_t alphaByte, uint16_t colour) {
    for (uint32_t k = 0; k < 8; ++k)
        out[k] = alphaByte;
    out[8] = out[10] = uint8_t(colour);
    out[9] = out[11] = uint8_t(colour >> 8);
    out[12] = out[13] = out[14] = out[15] = 0;
}

// A chunk baked at texture level 3 (128 x 128 and its levels) drawn on the real device:
// the left half shows variant 1 of the ground tile (red), the right half variant 2
// (blue); over the bottom half a second kind lies half transparent (green) on every
// cell, so those blocks come from the blend and the block encoder. The device must show
// the colours the blocks decode to.
TEST_F(Dx9TrnTexRender, BakedColourTextureDrawsItsBlocks) {
    HGrDevice device = Dx9TestCreateSuiteDevice(TRN_TEX_RENDER_SIZE, TRN_TEX_RENDER_SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    {
        TrnTerrain* terrain = TrnCreate({0, 0, 3072, 3072}, 0);
        const uint8_t kinds[2] = {0, 1};
        TrnSetTileKinds(terrain, 2, kinds);
        std::vector<std::vector<uint8_t>> low(2 * TILE_LEVELS);
        for (uint32_t t = 0; t < 2; ++t) {
            const uint8_t* levels[TILE_LEVELS];
            for (uint32_t b = 0; b < TILE_LEVELS; ++b) {
                const uint32_t n = (8 >> b) * (8 >> b);
                std::vector<uint8_t>& level = low[t * TILE_LEVELS + b];
                level.resize(16 * n * 16);
                for (uint32_t p = 0; p < 16; ++p) {
                    const uint16_t colour = t ? 0x07E0 : p == 2 ? 0xF800 : p == 5 ? 0x001F : 0;
                    for (uint32_t k = 0; k < n; ++k)
                        TrnTexRenderBlock(&level[(p * n + k) * 16], t ? 0x88 : 0xFF, colour);
                }
                levels[b] = level.data();
            }
            TrnTexTestAddTile(terrain, levels, {0, 0});
        }
        TrnMapMgr& mgr = terrain->mapMgr;
        mgr.cellBits.dims = terrain->dims;
        mgr.cellBits.bits.SetCount(32 * 32 / 4);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; x += 4)
                mgr.cellBits.bits[y * 8 + x / 4] = x < 16 ? 0x55 : 0xAA;
        for (uint32_t y = 17; y <= 32; y += 2)
            for (uint32_t x = 0; x <= 32; ++x)
                mgr.tiles.At(x, y) = 1;
        TrnChunk* chunk = terrain->chunkMgr.GetOrCreate({0, 0});
        chunk->buildTexLevel = 3;
        ITerrain::TextureTask task{};
        task.phase = 3;
        while (task.phase != 5) {
            int32_t allowance = 1000;
            ASSERT_TRUE(task.phase == 3 ? TrnTexBakeStep(terrain, &task, &allowance)
                                        : TrnTexBakeMips(terrain, &task, &allowance));
        }
        HGrTexture texture =
            GrTextureCreate(terrain->tex.loResBuffer, GR_FORMAT_DXT1, {128, 128},
                            GrImageCalcLevelCount({128, 128}), GR_TEXTURE_TRANSFER_OWNERSHIP);
        terrain->tex.loResBuffer = nullptr;
        TrnDestroy(terrain);

        const uint32_t op = 0;
        HGrMaterial material =
            GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0x3E0, 12);
        HandleClose(texture);
        // 200 units square at 100 in front of the eye, filling the view (the middle 55 %
        // of the texture shows: each quarter of the view lies in one quarter of it).
        HGrModel quad = GrBuildQuad({-100, -100, 100, 100}, 100, 1, material);
        HandleClose(material);
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrModelSetWorldTransform(quad, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        GrModelSetFrustum(quad);
        const uint32_t clear = 0xFF808080;
        std::vector<uint32_t> pixels(TRN_TEX_RENDER_SIZE * TRN_TEX_RENDER_SIZE);
        // The first frame uploads the texture.
        for (uint32_t frame = 0; frame < 2; ++frame) {
            GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &clear);
            GrDeviceRenderModels(device, 1, &quad, 0);
            ASSERT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888,
                                               Coord2u{TRN_TEX_RENDER_SIZE, TRN_TEX_RENDER_SIZE},
                                               pixels.data()));
            GrDeviceEndFrame(device);
        }
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        HandleClose(quad);

        // 5:6:5 to 8 bits as the device expands it.
        auto argb = [](uint32_t r, uint32_t g, uint32_t b) {
            return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
        };
        // Red or blue under green at A = 8 x 17: ((new A + old (255 - A)) 258) >> 16.
        const uint32_t expect[4] = {argb(31, 0, 0), argb(0, 0, 31), argb(14, 33, 0),
                                    argb(0, 33, 14)};
        const uint32_t at[4][2] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t got = pixels[at[i][1] * TRN_TEX_RENDER_SIZE + at[i][0]];
            for (uint32_t shift : {0u, 8u, 16u})
                EXPECT_NEAR(int32_t((got >> shift) & 0xFF), int32_t((expect[i] >> shift) & 0xFF), 4)
                    << i << std::hex << " got " << got << " expected " << expect[i];
        }
    }
    Dx9TestCloseSuiteDevice(device);
}

} // namespace

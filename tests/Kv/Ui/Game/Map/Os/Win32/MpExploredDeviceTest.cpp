// A satellite tile whose explored alpha was written by the overlay, drawn with the
// satellite layer's material on a real Direct3D 9 device (Wine's, on llvmpipe under
// Xvfb) and read back: the DXT3 alpha samples in its 4-bit steps, the colour stays, and
// the tile updated through the copy draws the same as one made from the bits directly.
#include "Kv/Ui/Game/Map/MpExploredLayer.h"

#include "Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t MPD_SIDE = 16;
constexpr uint32_t MPD_CLEAR = 0xFF000000;

// The middle row of a full-view quad drawn with the satellite material (op 7, 410).
std::vector<uint32_t> MpdDrawRow(HGrDevice device, HGrTexture tile) {
    const uint32_t op = 7, param = 410;
    const int32_t transform = 0;
    HGrMaterial material = GrMaterialCreate(1, &tile, &op, &param, nullptr, &transform, 992, 0);
    struct Vertex {
        float x, y, z, u, v;
    };
    const Vertex vertices[4] = {
        {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}, {1, 1, 0.5f, 1, 0}, {-1, 1, 0.5f, 0, 0}};
    const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
    HGrGeoset geoset =
        GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    HandleClose(material);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrModelSetFrustum(model);
    GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &MPD_CLEAR);
    GrDeviceRenderModels(device, 1, &model, 0);
    std::vector<uint32_t> pixels(MPD_SIDE * MPD_SIDE);
    EXPECT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888, Coord2u{MPD_SIDE, MPD_SIDE},
                                       pixels.data()));
    GrDeviceEndFrame(device);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    HandleClose(model);
    return std::vector<uint32_t>(pixels.begin() + 8 * MPD_SIDE, pixels.begin() + 9 * MPD_SIDE);
}

} // namespace

TEST(MpExploredDeviceTest, Dxt3AlphaSamplesAsWritten) {
    HGrDevice device = Dx9TestCreateSuiteDevice(MPD_SIDE, MPD_SIDE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    ImgStartup();
    // One 16 x 16 tile of opaque red blocks (both 565 colours red, indices 0).
    std::vector<uint8_t> bits(MPD_SIDE * MPD_SIDE);
    for (size_t block = 0; block < bits.size() / 16; ++block) {
        uint8_t* b = &bits[block * 16];
        std::memset(b, 0xFF, 8);
        b[8] = 0x00, b[9] = 0xF8, b[10] = 0x00, b[11] = 0xF8;
        std::memset(b + 12, 0, 4);
    }
    uint8_t* levels[1] = {bits.data()};
    HGrTexture copied = GrTextureCreate(levels, GR_FORMAT_DXT3, {MPD_SIDE, MPD_SIDE}, 1, 368);
    // The left two block columns explored, the right two not: texel alphas along a row
    // 7 9 11 13 15 13 11 9 7 5 3 1 0 0 0 0.
    const uint32_t words[1] = {0x3333};
    const GmMapExploredBits explored{words, 1, {4, 4}};
    GmMapSatelliteUpdateAlpha({&copied, 1, 1, MPD_SIDE}, explored, {0, 0, MPD_SIDE, MPD_SIDE});
    GmMapExploredWriteDxt3Alpha(explored, 0, 0, 4, 4, bits.data());
    HGrTexture direct = GrTextureCreate(levels, GR_FORMAT_DXT3, {MPD_SIDE, MPD_SIDE}, 1, 368);

    const std::vector<uint32_t> row = MpdDrawRow(device, copied);
    const std::vector<uint32_t> same = MpdDrawRow(device, direct);
    HandleClose(copied);
    HandleClose(direct);
    Dx9TestCloseSuiteDevice(device);

    std::string text;
    uint32_t high = 0, low = 255;
    for (uint32_t pixel : row) {
        const uint32_t red = (pixel >> 16) & 0xFF;
        text += std::to_string(red) + " ";
        high = std::max(high, red);
        low = std::min(low, red);
        // Red over black at 4-bit alpha: multiples of 17 (neighbouring texels differ by
        // two steps, so the filter's midpoints are steps too); no green or blue.
        EXPECT_LE(std::min(red % 17, 17 - red % 17), 3u) << text;
        EXPECT_EQ(pixel & 0xFFFF, 0u) << std::hex << pixel;
    }
    EXPECT_EQ(high, 255u) << text; // alpha 15 is written only at the explored block's edge
    EXPECT_LE(low, 17u) << text;
    EXPECT_EQ(row, same) << text;
}

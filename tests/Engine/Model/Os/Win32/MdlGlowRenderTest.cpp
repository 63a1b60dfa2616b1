// The built-in glow data on Direct3D 9 (Wine's, on llvmpipe under Xvfb): each glow
// material file, chosen by the glow rule from the device's own capabilities, and the
// glow program (wrapped in a test material file) draw a quad whose pixel read back
// matches the formula.
#include "Engine/Model/MdlTex.h"

#include "../../../Gr/Dx9/Win32/Dx9TestDevice.h"
#include "../../../Gr/GrTestFixture.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The draw reads back MDL_GLOW_SIZE squared pixels and looks at one of them, so this has to equal
// the width and height the device is created with.
constexpr uint32_t MDL_GLOW_SIZE = 16;
// Opaque black, so a blended draw leaves exactly source colour times alpha in the frame and the
// expected value needs no background term.
constexpr uint32_t MDL_GLOW_CLEAR = 0xFF000000;

struct MdlGlowRgb {
    float r, g, b;
};

// The shift picks the channel of an ARGB word: 24 alpha, 16 red, 8 green, 0 blue. For 0xFF60A020
// and shift 16 the byte is 0x60, which gives 96 / 255 = 0.376.
float MdlGlowChannel(uint32_t argb, uint32_t shift) {
    return float((argb >> shift) & 0xFF) / 255.0f;
}
MdlGlowRgb MdlGlowColor(uint32_t argb) {
    return {MdlGlowChannel(argb, 16), MdlGlowChannel(argb, 8), MdlGlowChannel(argb, 0)};
}
float MdlGlowSat(float v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// The centre pixel of a full-view quad drawn with the material (vertex colour diffuse).
uint32_t MdlGlowDraw(HGrDevice device, HGrMaterial material, uint32_t diffuse) {
    // The member order has to agree with the format flags given to GrGeosetCreate below: position,
    // then diffuse, then one pair of texture coordinates.
    struct Vertex {
        float x, y, z;
        uint32_t color;
        float u, v;
    };
    const Vertex vertices[4] = {{-1, -1, 0.5f, diffuse, 0, 1},
                                {1, -1, 0.5f, diffuse, 1, 1},
                                {1, 1, 0.5f, diffuse, 1, 0},
                                {-1, 1, 0.5f, diffuse, 0, 0}};
    const uint16_t indices[6] = {0, 2, 1, 0, 3, 2}; // once: a blended pixel drawn twice would differ
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_DIFFUSE | 0x100, vertices, 6,
                                      indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    // The model is drawn after this close, so it has to keep what it needs of the geoset; the
    // local handle is no longer used.
    HandleClose(geoset);
    // With the three transforms at identity the vertex positions are already clip space, so
    // corners at -1 and 1 cover the whole view. Each push is matched by a pop below, in reverse
    // order, so that one draw leaves nothing behind for the next.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrModelSetFrustum(model);
    GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &MDL_GLOW_CLEAR);
    GrDeviceRenderModels(device, 1, &model, 0);
    std::vector<uint32_t> pixels(MDL_GLOW_SIZE * MDL_GLOW_SIZE);
    // The pixels are read before GrDeviceEndFrame, while the finished frame is still in the back
    // buffer.
    EXPECT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888,
                                       Coord2u{MDL_GLOW_SIZE, MDL_GLOW_SIZE}, pixels.data()));
    GrDeviceEndFrame(device);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    HandleClose(model);
    // Row 8, column 8, index 8 * 16 + 8 = 136. The textures are single colours and the four
    // corners share one diffuse, so the centre speaks for the whole quad and lies well away from
    // its edges.
    return pixels[(MDL_GLOW_SIZE / 2) * MDL_GLOW_SIZE + MDL_GLOW_SIZE / 2];
}

// Compares red, green and blue within five steps of 255, about 0.02, to leave room for rounding in
// the 8-bit frame. The alpha of the frame is not compared.
void MdlGlowExpect(uint32_t pixel, MdlGlowRgb want, const char* what) {
    const float tolerance = 5.0f / 255.0f;
    EXPECT_NEAR(MdlGlowChannel(pixel, 16), want.r, tolerance) << what << std::hex << " " << pixel;
    EXPECT_NEAR(MdlGlowChannel(pixel, 8), want.g, tolerance) << what << std::hex << " " << pixel;
    EXPECT_NEAR(MdlGlowChannel(pixel, 0), want.b, tolerance) << what << std::hex << " " << pixel;
}

class Dx9GlowRender : public GrTest {};

TEST_F(Dx9GlowRender, GlowFilesAndTheProgramMatchTheirFormulas) {
    HGrDevice device = Dx9TestCreateSuiteDevice(MDL_GLOW_SIZE, MDL_GLOW_SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    {
        // The device's capabilities, not its name, lead the rule to the material files.
        const uint32_t caps = GrDeviceGetMetric(device, GR_METRIC_CAPS);
        // These two bits decide which material the glow rule picks, so the test stops here on a
        // device that would lead it elsewhere.
        ASSERT_TRUE(caps & 0x8000) << std::hex << caps;
        ASSERT_FALSE(caps & 0x200) << std::hex << caps;

        const uint32_t glowArgb = 0xFF60A020, baseArgb = 0xC0402010, thirdArgb = 0xFF808080;
        const uint32_t diffuse = 0xFF808080;
        // Only the fourth component is set; it enters the expected alpha below as k[3].
        const float k[4] = {0, 0, 0, 0.5f};
        GrDeviceSetConstant(device, GrMatConstGetId("grConstColor"), k);
        HGrTexture glow = GrTextureCreateColor(glowArgb);
        HGrTexture base = GrTextureCreateColor(baseArgb);
        HGrTexture third = GrTextureCreateColor(thirdArgb);
        const MdlGlowRgb G = MdlGlowColor(glowArgb), B = MdlGlowColor(baseArgb),
                         X = MdlGlowColor(thirdArgb), D = MdlGlowColor(diffuse);
        const float ba = MdlGlowChannel(baseArgb, 24);
        // With base alpha 0xC0, ba is 192 / 255 = 0.753, so m = 2 * 0.253 = 0.506. The alpha on
        // the next line saturates first: 2 * 0.753 clamps to 1, and times 0.5 gives 0.5.
        const float m = MdlGlowSat(2 * (ba - 0.5f));
        const float alpha = MdlGlowSat(2 * ba) * k[3]; // blended over black
        // Glow scaled by m plus base times diffuse, the second term doubled in mode 1. Red in mode
        // 0 is 0.376 * 0.506 + 0.251 * 0.502 = 0.316, and 0.442 in mode 1. No result passes 1 with
        // these colours, so the formula needs no clamp.
        auto mix = [&](float doubleD, float scale) {
            return MdlGlowRgb{scale * (G.r * m + doubleD * B.r * D.r),
                              scale * (G.g * m + doubleD * B.g * D.g),
                              scale * (G.b * m + doubleD * B.b * D.b)};
        };
        MdlLayers layers;
        layers.count = 2;
        layers.tex[0] = glow;
        layers.tex[1] = base;
        layers.op[1] = 13;
        // The sort 2 rows expect the full colour, the sort 1 rows the colour times alpha. A third
        // texture multiplies in at twice its value, here 2 * 0.502 = 1.004.
        const struct {
            uint32_t sort, mode, count;
            MdlGlowRgb want;
            const char* what;
        } cases[] = {
            {2, 0, 2, mix(1, 1), "sort 2, mode 0"},
            {2, 1, 2, mix(2, 1), "sort 2, mode 1"},
            {1, 0, 2, mix(1, alpha), "mode 0"},
            {1, 1, 2, mix(2, alpha), "mode 1"},
            {1, 1, 3,
             {2 * X.r * mix(2, 1).r * alpha, 2 * X.g * mix(2, 1).g * alpha,
              2 * X.b * mix(2, 1).b * alpha},
             "three textures, mode 1"},
        };
        for (const auto& c : cases) {
            // The mode outlives the material, so it is set before each creation and put back to
            // false after the loop.
            ModelSetMaterialMode(c.mode == 1);
            // Slot 2 is filled for each case, but count decides whether it takes part.
            MdlLayers l = layers;
            l.count = c.count;
            l.tex[2] = third;
            l.op[2] = 14;
            HGrMaterial material = IMdlTexCreateGlowMtl(l, 0, c.sort, nullptr, false);
            ASSERT_TRUE(material) << c.what;
            // The pixel alone cannot tell which kind of shader drew it, so that is checked
            // separately.
            ASSERT_TRUE(IGrMaterialFromHandle(material)->m_shader->IsBinary()) << c.what;
            MdlGlowExpect(MdlGlowDraw(device, material, diffuse), c.want, c.what);
            HandleClose(material);
        }
        ModelSetMaterialMode(false);

        // The program's tokens with the end token, textures in layer order.
        std::string path = std::string(KV_SOURCE_DIR) + "/tests/Engine/Model/data/glow-program.amat";
        // Binary mode keeps Windows from translating line ends inside the data. A file that cannot
        // be opened gives an empty vector, which the size check below catches.
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(file.size(), 8u) << path;
        // The file must contain the engine's program byte for byte; otherwise the draw below would
        // test some other program.
        ASSERT_NE(std::search(file.begin(), file.end(), MDL_GLOW_PROGRAM,
                              MDL_GLOW_PROGRAM + MDL_GLOW_PROGRAM_BYTES),
                  file.end());
        HGrTexture both[2] = {glow, base};
        HGrMaterial program = GrMaterialCreateFromData(uint32_t(file.size()), file.data(), 2, both,
                                                       0, nullptr, 0);
        MdlGlowExpect(MdlGlowDraw(device, program, diffuse), mix(1, alpha), "program");
        HandleClose(program);
        HandleClose(glow);
        HandleClose(base);
        HandleClose(third);
        // The texture handles are closed before this shutdown, and both come before the device is
        // closed.
        IMdlTexShutdown();
    }
    Dx9TestCloseSuiteDevice(device);
}

} // namespace

// A painted player composite's armour sheet drawn on a real Direct3D 9 device (Wine's, on
// llvmpipe under Xvfb) and read back: the device shows the sheet the composite painted,
// and the sheet matches its golden image (the colour of each 64-texel cell).
#include "CpsTestFixture.h"

#include "../../../../Engine/Gr/Dx9/Win32/Dx9TestDevice.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTransform.h"
#include "Kv/Composite/CpsPlayer.h"
#include "support/DeviceSkip.h"

#include <cmath>
#include <cstdlib>

namespace {

using namespace cps_test;

constexpr uint32_t CPS_DEVICE_SIDE = 64;
constexpr uint32_t CPS_DEVICE_CLEAR = 0xFF000080;
const Coord3f kDeviceOrigin = {0.0f, 0.0f, 0.0f};

// The golden image: the sheet's colour (RGB) at the centre of each 64-texel cell, rows
// from the top. Part textures of one colour per file slot, tinted by the default
// appearance's skin and hair colours and the items' dyes.
const uint32_t kGolden[8][8] = {
    {0xB85697, 0xB85697, 0xB85697, 0xB85697, 0x000000, 0x000000, 0x000000, 0x000000},
    {0xB85697, 0xB85697, 0xB85697, 0xB85697, 0x000000, 0x000000, 0x000000, 0x000000},
    {0xB85697, 0xB85697, 0xB85697, 0xB85697, 0x15AD15, 0x15AD15, 0x15AD15, 0x15AD15},
    {0xB85697, 0xB85697, 0xB85697, 0xB85697, 0x15AD15, 0x15AD15, 0x15AD15, 0x15AD15},
    {0x3CD8D9, 0x3CD8D9, 0x3CD8D9, 0x3CD8D9, 0x420CBD, 0x420CBD, 0x420CBD, 0x420CBD},
    {0x3CD8D9, 0x3CD8D9, 0x3CD8D9, 0x3CD8D9, 0x420CBD, 0x420CBD, 0x420CBD, 0x420CBD},
    {0xE18355, 0xE18355, 0xE18355, 0xE18355, 0x420CBD, 0x420CBD, 0x420CBD, 0x420CBD},
    {0xE18355, 0xE18355, 0xE18355, 0xE18355, 0x000000, 0x000000, 0x249A52, 0x249A52},
};

class CpsDeviceTest : public CpsTest {
protected:
    void SetUp() override {
        CpsTest::SetUp();
        if (HasFatalFailure())
            return;
        GrTextureSetModificationLimit(false);
    }
    void TearDown() override {
        GrTextureSetModificationLimit(true);
        CpsTest::TearDown();
    }
    // The default set under file ids of its own (the graphics core remembers files by
    // name, also those other tests found missing), with every texture of profession 1's
    // records in the archive, one colour per file.
    static void PutParts() {
        cpsgen::Data data = cpsgen::Default();
        for (cpsgen::Record& record : data.records)
            for (uint32_t& file : record.files)
                file += 0x400000;
        const std::vector<uint8_t> bytes = cpsgen::Write(data);
        ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
        for (uint32_t id = 1; id < data.records.size(); ++id) {
            const cpsgen::Record& record = data.records[id];
            if (((record.header >> 18) & 0xF) != 1)
                continue;
            uint32_t n = 0;
            for (uint32_t slot = 0; slot < COMPOSITE_FILE_SLOTS; ++slot) {
                if (!(record.header & (1u << slot)))
                    continue;
                const uint32_t file = record.files[n++];
                if (!CompositeDataIsTextureFile(slot))
                    continue;
                // Masks half-transparent, colour parts in colours of their own.
                const bool mask = slot == 2 || slot == 4 || slot == 7 || slot == 9;
                const uint32_t color = mask ? 0x80FFFFFF : 0xFF000000 | (file * 0x9E3779B1u >> 8);
                PutImage(file, 256, color, 0, GR_FORMAT_DXT5);
                PutImage(file + 1, 128, color, 0, GR_FORMAT_DXT5);
            }
        }
    }
};

// The sheet's level 0 in ARGB (rows from the top).
std::vector<uint32_t> CpsDeviceSheetPixels(HGrTexture sheet, Coord2u* dims) {
    CpsTexGet(sheet);
    uint8_t* bits = nullptr;
    uint32_t format = 0;
    CpsTexData(sheet)->GetLevel(0, &bits, &format, dims);
    std::vector<uint32_t> pixels(size_t(dims->x) * dims->y);
    if (!bits)
        return {};
    uint8_t* dest[1] = {reinterpret_cast<uint8_t*>(pixels.data())};
    const uint8_t* source[1] = {bits};
    GrImageBlt(dest, nullptr, GR_FORMAT_ARGB_8888, nullptr, source, nullptr, format, nullptr, *dims,
               1, 0, nullptr);
    return pixels;
}

int CpsDeviceChannelDiff(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

TEST_F(CpsDeviceTest, ThePaintedArmourSheetReachesTheBackBufferAsItsGoldenImage) {
    m_devices.reset(); // the real back end instead of the recording one
    HGrDevice device = Dx9TestCreateSuiteDevice(CPS_DEVICE_SIDE, CPS_DEVICE_SIDE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    PutParts();
    PutImage(COMPOSITE_CUBE_FILE, 16, 0xFF808080);
    HModel model = nullptr;
    float scale = 0.0f;
    const uint32_t appearance = CharCliAppearanceEncode(COMPOSITE_APPEARANCE_PROFESSION, 1);
    HCompositePlayer player = CompositeCreatePlayer(0, 0, appearance, &kDeviceOrigin, &model, &scale);
    HGrTexture sheet = nullptr;
    ModelGetTexture(model, COMPOSITE_BLIT_ARMOR, &sheet, nullptr);
    // Frames (the file reads run beside them) until the armour sheet is painted.
    for (int frame = 0; frame < 5000; ++frame) {
        CompositeUpdate();
        GrTextureEndFrame();
        CompositeStats stats;
        CompositeGetStats(&stats);
        const CIGrTexture2dData* data = CpsTexData(sheet);
        if (!stats.pending && data->m_bits && !data->m_modHead)
            break;
        Sleep(1);
    }
    ASSERT_TRUE(sheet);
    Coord2u dims{};
    const std::vector<uint32_t> texels = CpsDeviceSheetPixels(sheet, &dims);
    ASSERT_EQ(dims.x, 512u);
    ASSERT_EQ(texels.size(), 512u * 512u);

    // The golden image: one colour per 64-texel cell.
    std::string table;
    uint32_t mismatched = 0;
    for (uint32_t row = 0; row < 8; ++row) {
        for (uint32_t column = 0; column < 8; ++column) {
            const uint32_t texel = texels[(row * 64 + 32) * 512 + column * 64 + 32] & 0xFFFFFF;
            char text[16];
            std::snprintf(text, sizeof(text), "0x%06X, ", texel);
            table += text;
            mismatched += CpsDeviceChannelDiff(texel, kGolden[row][column]) > 4;
        }
        table += "\n";
    }
    EXPECT_EQ(mismatched, 0u) << table;

    // The device draws the sheet over the whole back buffer: each pixel is the average
    // of its 8 x 8 texels (the sheet's third level), within the filter's reach.
    const uint32_t op = 0, layer = 18;
    // The interface's flags: no lights, no culling.
    HGrMaterial material = GrMaterialCreate(1, &sheet, &op, &layer, nullptr, nullptr, 0x3E0, 0);
    // A quad 40 units ahead that just fills the view.
    const float half = 40.0f * std::tan(0.6f);
    HGrModel quad = GrBuildQuad({-half, -half, half, half}, 40.0f, 1, material);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(quad, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetFrustum(quad);
    GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &CPS_DEVICE_CLEAR);
    GrDeviceRenderModels(device, 1, &quad, 0);
    std::vector<uint32_t> pixels(CPS_DEVICE_SIDE * CPS_DEVICE_SIDE);
    const bool read = GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888,
                                             {CPS_DEVICE_SIDE, CPS_DEVICE_SIDE}, pixels.data());
    GrDeviceEndFrame(device);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    ASSERT_TRUE(read);
    // Cell centres only (edges blend two cells): the device's colour against the sheet's.
    uint32_t distant = 0, checked = 0;
    std::string seen;
    for (uint32_t row = 0; row < 8; ++row) {
        for (uint32_t column = 0; column < 8; ++column) {
            const uint32_t texel = texels[(row * 64 + 32) * 512 + column * 64 + 32];
            // Rows as the device gives them: from the top, or from the bottom.
            const uint32_t pixel = pixels[(row * 8 + 4) * CPS_DEVICE_SIDE + column * 8 + 4];
            const uint32_t flipped = pixels[((7 - row) * 8 + 4) * CPS_DEVICE_SIDE + column * 8 + 4];
            const int diff = std::min(CpsDeviceChannelDiff(texel, pixel),
                                      CpsDeviceChannelDiff(texel, flipped));
            distant += diff > 12;
            ++checked;
            char text[32];
            std::snprintf(text, sizeof(text), "%06X/%06X ", pixel & 0xFFFFFF, texel & 0xFFFFFF);
            seen += text;
        }
        seen += "\n";
    }
    EXPECT_EQ(distant, 0u) << seen << checked;
    HandleClose(quad);
    HandleClose(material);
    HandleClose(sheet);
    HandleClose(model);
    HandleClose(player);
    Dx9TestCloseSuiteDevice(device);
}

} // namespace

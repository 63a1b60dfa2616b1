// One fireworks frame under Direct3D 9 (Wine's, on llvmpipe under Xvfb): a sky flash,
// faded in, drawn as a camera-facing quad over a black clear where the camera looks.
#include "Engine/Map/Env/EnvFireworks.h"

#include "../../../Gr/Dx9/Win32/Dx9TestDevice.h"
#include "../../../Gr/GrTestFixture.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRand.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t FW_RENDER_SIZE = 64;
// In radians, about 5.7 degrees; the size check below takes tan of half of it.
constexpr float FW_RENDER_FOV = 0.1f;

// Every texture the show asks for is one white 8 x 8 image held in memory.
std::vector<uint8_t> s_fwImage;
// The path is ignored and the shared image's address serves as the handle. Opening for writing
// fails with null.
void* FwOpen(const char16_t*, uint32_t flags) {
    return (flags & FILE_OPEN_WRITE) ? nullptr : &s_fwImage;
}
bool FwIsReady(void*) {
    return true;
}
// Hands out the vector's own storage, so the pointer holds only until FwMakeImage assigns it
// again; unlock and close have nothing to release.
const void* FwLock(void*, uint32_t* bytes) {
    *bytes = uint32_t(s_fwImage.size());
    return s_fwImage.data();
}
void FwUnlock(void*, const void*) {}
void FwWrite(void*, const void*, uint32_t) {}
void FwClose(void*) {}
const GrFileProcs s_fwProcs = {FwOpen, FwIsReady, FwLock, FwUnlock, FwWrite, FwClose};

// Encodes the image as a TGA in memory. Filling every byte with 0xFF makes it white and fully
// opaque, so the drawn colour comes from the particle and not from the texture.
void FwMakeImage() {
    const Coord2u dims = {8, 8};
    uint8_t** image = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
    std::memset(image[0], 0xFF, 8 * 8 * 4);
    TArray<uint8_t> file;
    GrImageSave(&file, "white.tga", image, nullptr, GR_FORMAT_ARGB_8888, dims, 1);
    GrImageFree(image);
    s_fwImage.assign(file.Ptr(), file.Ptr() + file.Count());
}

// Puts the clock under the test's control and routes engine file access to the in-memory image.
// The image is made before the file procs are installed, so an open finds it filled. TearDown
// undoes the global settings before the base class shuts down.
class Dx9Fireworks : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        ImgStartup();
        FwMakeImage();
        IGrFileSetProcs(&s_fwProcs);
    }
    void TearDown() override {
        IGrFileSetProcs(nullptr);
        IGrLightReset();
        TimeUseSystemClock();
        GrTest::TearDown();
    }
};

TEST_F(Dx9Fireworks, FlashReachesTheBackBuffer) {
    HGrDevice device = Dx9TestCreateSuiteDevice(FW_RENDER_SIZE, FW_RENDER_SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    // The flash is some 14000 units away: a narrow view makes it a few dozen pixels wide.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    // Starts from identity so that nothing already on the stack affects the view; the pop at the
    // end restores it.
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, FW_RENDER_FOV, 40000, 1,
                           GR_PERSPECTIVE_VERTICAL);
    // Fixed seeds, set before the show exists, keep its random choices the same from run to run.
    GrRandSeed(1);
    RandomSetSeed(1, 2);
    EnvFireworks* show =
        FireworksCreate(u"fw0.tga", u"fw1.tga", u"fw2.tga", u"fw3.tga", nullptr, 0);
    for (int frame = 0; frame < 4; ++frame) { // the textures load over frames
        GrDeviceFlush(device);
        GrDeviceEndFrame(device);
    }
    // This step launches the flash but does not age it: the size expected below counts only the
    // 0.05 s of the next update.
    FireworksUpdate(show, 0.01f, {1, 0, 0});
    ASSERT_EQ(FireworksParticleCount(show, 0), 1u);
    // Where the flash is: the middle of its quad; the camera at the origin looks at it.
    CIGrDynaset* quad = IGrDynasetResolve(FireworksGetDynaset(show, 0));
    float v[4][6];
    std::memcpy(v, quad->m_vertexData.Ptr(), sizeof(v));
    Coord3f at = {(v[0][0] + v[2][0]) / 2, (v[0][1] + v[2][1]) / 2, (v[0][2] + v[2][2]) / 2};
    float len = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
    Coord3f d = {at.x / len, at.y / len, at.z / len};
    // Aged 0.05 of its 0.6 s: alpha 0.83, side 250 + 4750 / 12.
    FireworksUpdate(show, 0.05f, d);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, 0}, at, {0, 0, -1});
    TArray<HGrModel> models;
    FireworksRender(show, &models);
    // Only the flash has anything to draw at this point, hence a single model.
    ASSERT_EQ(models.Count(), 1u);
    GrModelSetFrustumList(models.Count(), models.Ptr());
    const uint32_t black = 0xFF000000;
    GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &black);
    GrDeviceRenderModels(device, models.Count(), models.Ptr(), 0);
    ASSERT_TRUE(GrDeviceFlush(device));
    std::vector<uint32_t> pixels(FW_RENDER_SIZE * FW_RENDER_SIZE);
    // Read before the frame is ended, while the back buffer still holds this image.
    ASSERT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888,
                                       Coord2u{FW_RENDER_SIZE, FW_RENDER_SIZE}, pixels.data()));
    GrDeviceEndFrame(device);
    // The lit square: centred on the screen, its side over 2 len tan(fov / 2) of the height.
    float side =
        (250 + 4750 * 0.05f / 0.6f) / (2 * len * std::tan(FW_RENDER_FOV / 2)) * FW_RENDER_SIZE;
    // The box starts inside out, minimum at 64 and maximum at 0, so the first lit pixel sets all
    // four edges. Alpha is masked off when testing, since the clear colour is itself opaque.
    uint32_t lit = 0, x0 = FW_RENDER_SIZE, x1 = 0, y0 = FW_RENDER_SIZE, y1 = 0;
    for (uint32_t y = 0; y < FW_RENDER_SIZE; ++y) {
        for (uint32_t x = 0; x < FW_RENDER_SIZE; ++x) {
            if ((pixels[y * FW_RENDER_SIZE + x] & 0xFFFFFF) == 0)
                continue;
            ++lit;
            x0 = x < x0 ? x : x0, x1 = x > x1 ? x : x1;
            y0 = y < y0 ? y : y0, y1 = y > y1 ? y : y1;
        }
    }
    // Must stop the test when nothing is lit: the untouched box would make x1 - x0 + 1 wrap around
    // in unsigned arithmetic.
    ASSERT_GT(lit, 0u) << "flash pixels";
    // Both edges are inclusive, hence the + 1. At a distance of 14000 the view is about 1401 units
    // high, so a side of 645.8 covers about 29.5 of the 64 pixels.
    EXPECT_NEAR(float(x1 - x0 + 1), side, 1.5f);
    EXPECT_NEAR(float(y1 - y0 + 1), side, 1.5f);
    // Pixels 17 to 46, for example, give (17 + 46 + 1) / 2 = 32, exactly the middle.
    EXPECT_NEAR((x0 + x1 + 1) / 2.0f, FW_RENDER_SIZE / 2.0f, 1.5f);
    EXPECT_NEAR((y0 + y1 + 1) / 2.0f, FW_RENDER_SIZE / 2.0f, 1.5f);
    // Row 32, column 32. White at alpha 0.83 over black leaves about 212, well above 0x80, and
    // equal red and blue show there is no tint between them.
    const uint32_t middle = pixels[FW_RENDER_SIZE * FW_RENDER_SIZE / 2 + FW_RENDER_SIZE / 2];
    EXPECT_GT(middle & 0xFF, 0x80u) << std::hex << middle; // white
    EXPECT_EQ(middle & 0xFF, (middle >> 16) & 0xFF) << std::hex << middle;
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0u) << "the corner stays clear";
    // The show goes before the device that drew it, and both pushed transforms are popped.
    FireworksDestroy(show);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    Dx9TestCloseSuiteDevice(device);
}

} // namespace

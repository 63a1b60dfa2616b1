// One shore frame under Direct3D 9 (Wine's, on llvmpipe under Xvfb): the strip of a
// looped chain, seen from above over a magenta clear, is drawn along the loop's sides
// and leaves its middle and the view's corners clear.
#include "Engine/Map/Shore/Shore.h"

#include "../../../../Gr/Dx9/Win32/Dx9TestDevice.h"
#include "../../../../Gr/GrTestFixture.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/MapVisWindow.h"
#include "Engine/Map/MsChunk.h"
#include "mapgen/MapGen.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t SHORE_RENDER_SIZE = 64;

// The shore texture: white, 64 x 256 (a strip about 219 units wide).
std::vector<uint8_t> s_shoreImage;
void* ShoreOpen(const char16_t*, uint32_t flags) {
    return (flags & FILE_OPEN_WRITE) ? nullptr : &s_shoreImage;
}
bool ShoreIsReady(void*) {
    return true;
}
const void* ShoreLock(void*, uint32_t* bytes) {
    *bytes = uint32_t(s_shoreImage.size());
    return s_shoreImage.data();
}
void ShoreUnlock(void*, const void*) {}
void ShoreWrite(void*, const void*, uint32_t) {}
void ShoreClose(void*) {}
const GrFileProcs s_shoreProcs = {ShoreOpen,   ShoreIsReady, ShoreLock,
                                  ShoreUnlock, ShoreWrite,   ShoreClose};

class Dx9Shore : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        ImgStartup();
        const Coord2u dims = {64, 256};
        uint8_t** image = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
        std::memset(image[0], 0xFF, size_t(dims.x) * dims.y * 4);
        TArray<uint8_t> file;
        GrImageSave(&file, "surf.tga", image, nullptr, GR_FORMAT_ARGB_8888, dims, 1);
        GrImageFree(image);
        s_shoreImage.assign(file.Ptr(), file.Ptr() + file.Count());
        IGrFileSetProcs(&s_shoreProcs);
        MapVisWindowFillVisible();
    }
    void TearDown() override {
        IGrFileSetProcs(nullptr);
        IGrLightReset();
        TimeUseSystemClock();
        GrTest::TearDown();
    }
};

TEST_F(Dx9Shore, LoopStripReachesTheBackBuffer) {
    HGrDevice device = Dx9TestCreateSuiteDevice(SHORE_RENDER_SIZE, SHORE_RENDER_SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    // A looped rectangle 1200 x 800 round (1500, 1600), flat at the surface (height 1),
    // waves standing still; its strip runs along the inside of the rectangle.
    TArray<uint8_t> payload;
    MsChunkPut32(&payload, SHORE_SIGNATURE);
    MsChunkPut32(&payload, SHORE_VERSION);
    MsChunkPut32(&payload, 1);
    const Coord2f points[4] = {{900, 1200}, {2100, 1200}, {2100, 2000}, {900, 2000}};
    MapGenShoreChain(SHORE_CHAIN_LOOP, 1, 1, 0, 4, points, 0, &payload);
    payload.Add(uint8_t(255));
    MsChunkPut32(&payload, 0);
    Shore* shore = ShoreImport({0, 0, 3072, 3072}, payload.Count(), payload.Ptr(), u"surf.tga\0");
    ASSERT_TRUE(shore);
    ShoreSetLight(shore, {0, 0, 1}, 0xFFFFFFFF, 1, 0, 0);
    const Coord3f eye = {1500, 1600, -1000};
    ShoreUpdate(shore, 0.1f, 0, eye);
    for (int frame = 0; frame < 4; ++frame) { // the texture loads over frames
        GrDeviceFlush(device);
        GrDeviceEndFrame(device);
    }
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 40000, 1, GR_PERSPECTIVE_VERTICAL);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, eye, {1500, 1600, 0}, {0, 1, 0});
    TArray<HGrModel> models;
    ShoreRender(shore, &models);
    ASSERT_EQ(models.Count(), 2u);
    GrModelSetFrustumList(models.Count(), models.Ptr());
    const uint32_t magenta = 0xFFFF00FF;
    GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &magenta);
    GrDeviceRenderModels(device, models.Count(), models.Ptr(), 0);
    ASSERT_TRUE(GrDeviceFlush(device));
    std::vector<uint32_t> pixels(SHORE_RENDER_SIZE * SHORE_RENDER_SIZE);
    ASSERT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888,
                                       Coord2u{SHORE_RENDER_SIZE, SHORE_RENDER_SIZE},
                                       pixels.data()));
    GrDeviceEndFrame(device);
    auto drawn = [&](uint32_t x, uint32_t y) {
        return (pixels[y * SHORE_RENDER_SIZE + x] & 0xFFFFFF) != 0xFF00FF;
    };
    // The view shows 1600 +- 684: the rectangle's sides lie some 19 (y) and 28 (x) pixels
    // from the middle, the strip reaching 219 units (about 10 pixels) inwards. Both
    // sides of the middle column and row are drawn; the middle and the corners are not.
    const uint32_t mid = SHORE_RENDER_SIZE / 2;
    bool lowY = false, highY = false, lowX = false, highX = false;
    for (uint32_t k = 0; k < SHORE_RENDER_SIZE; ++k) {
        lowY = lowY || (k < mid - 8 && drawn(mid, k));
        highY = highY || (k > mid + 8 && drawn(mid, k));
        lowX = lowX || (k < mid - 8 && drawn(k, mid));
        highX = highX || (k > mid + 8 && drawn(k, mid));
    }
    EXPECT_TRUE(lowY && highY && lowX && highX) << lowY << highY << lowX << highX;
    for (uint32_t y = mid - 4; y <= mid + 4; ++y)
        for (uint32_t x = mid - 4; x <= mid + 4; ++x)
            EXPECT_FALSE(drawn(x, y)) << x << " " << y;
    const uint32_t last = SHORE_RENDER_SIZE - 1;
    EXPECT_FALSE(drawn(0, 0) || drawn(last, 0) || drawn(0, last) || drawn(last, last));
    ShoreDestroy(shore);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    Dx9TestCloseSuiteDevice(device);
}

} // namespace

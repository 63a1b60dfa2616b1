// The visibility debug display under Direct3D 9 (Wine's, on llvmpipe under Xvfb): the
// box lines drawn as lines in their colours where the view puts them, and the picture
// at the screen's top left corner, texel for pixel.
#include "Engine/Map/MapVis.h"

#include "../../../Gr/Dx9/Win32/Dx9TestDevice.h"
#include "../../../Gr/GrTestFixture.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "support/DeviceSkip.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Wider and taller than the 256 by 256 debug picture, so a strip to its right and one below it
// stay free for the checks that the clear colour survives there.
constexpr uint32_t MAP_VIS_RENDER_CX = 384;
constexpr uint32_t MAP_VIS_RENDER_CY = 288;
// Mid grey lies far more than the tolerance of 8 from pure red, green and blue, so a cleared pixel
// can't pass for a line.
constexpr uint32_t MAP_VIS_RENDER_CLEAR = 0xFF404040;

class Dx9MapVisDebug : public GrTest {
protected:
    // The clock is fixed only after the base fixture is up, and TearDown undoes the two in reverse
    // order.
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

// Compares the three low bytes one by one and ignores alpha; a difference equal to the tolerance
// still passes. The casts to int keep a negative difference from wrapping.
bool Near(uint32_t got, uint32_t want, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// Scales each field to 0..255, rounding down and leaving alpha 0. For example 0x07E0 has g = 63
// and gives 0x00FF00, while a red of 16 gives 16 * 255 / 31 = 131; callers need a tolerance for
// such rounding.
uint32_t From565(uint16_t c) {
    uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    return (r * 255 / 31) << 16 | (g * 255 / 63) << 8 | (b * 255 / 31);
}

// Clears colour and depth first, so the result holds these models and nothing of an earlier call.
// Pixel (x, y) is at y * MAP_VIS_RENDER_CX + x.
std::vector<uint32_t> Frame(HGrDevice device, uint32_t count, const HGrModel* models) {
    GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &MAP_VIS_RENDER_CLEAR);
    GrDeviceRenderModels(device, count, models, 0);
    std::vector<uint32_t> pixels(MAP_VIS_RENDER_CX * MAP_VIS_RENDER_CY);
    EXPECT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888, Coord2u{MAP_VIS_RENDER_CX, MAP_VIS_RENDER_CY},
                                       pixels.data()));
    GrDeviceEndFrame(device);
    return pixels;
}

TEST_F(Dx9MapVisDebug, LinesAndPictureReachTheBackBuffer) {
    HGrDevice device = Dx9TestCreateSuiteDevice(MAP_VIS_RENDER_CX, MAP_VIS_RENDER_CY, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    {
        // The default map with a ridge 20 cells east of the camera at cell (20.5, 30.5),
        // looking north-east and down.
        IGrTransformReset();
        MsProgress progress;
        MapProgressInit(&progress, nullptr, nullptr);
        MapData* map = MapDataCreateDefault(MAP_TYPE_CLIENT, {6144, 6144}, &progress);
        ASSERT_TRUE(map && map->terrain);
        // z grows downward, so -600 puts the ridge 200 above the eye at -400. 65 rows of points
        // span the map's 64 cells of 96 units from north to south, leaving no gap to see through.
        for (uint32_t y = 0; y <= 64; ++y)
            for (uint32_t x = 40; x <= 44; ++x)
                map->terrain->mapMgr.heights.At(x, y) = -600;
        // The MapVis calls below take no map argument, so the map is put in its slot before them.
        PropSet(PROP_SLOT_MAP, map);
        MapVisReset();
        MapVisTestAnswerOff();
        // Works out to x = -1104, y = 144: columns count east from -3072, rows count south from
        // 3072.
        const Coord3f eye = {-3072 + 96 * 20.5f, 3072 - 96 * 30.5f, -400};
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 20000.0f, float(MAP_VIS_RENDER_CX) / MAP_VIS_RENDER_CY,
                               GR_PERSPECTIVE_VERTICAL);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, {eye.x + 1000, eye.y + 1000, eye.z + 300}, {0, 0, -1});
        bool changed = false, water = false;
        MapVisUpdate(eye.x, eye.y, eye.z, -200, &changed, &water);
        MapVisDebugBuild();

        // The lines alone, with the view: green and red lines (a triangle whose corners
        // meet draws nothing without wireframe fill), and a green box edge where its
        // middle projects.
        TArray<HGrModel> models;
        MapVisDebugQueueLines(&models);
        ASSERT_EQ(models.Count(), 1u);
        GrModelSetFrustumList(models.Count(), models.Ptr());
        // Takes a world point through view and projection to pixels. A w of 0 or less is rejected
        // before the divide, and y is flipped because rows grow downward. The margin of 4 leaves
        // room for the neighbouring pixels read later.
        auto toScreen = [](const Coord3f& world, float* x, float* y) {
            Coord3f p = world;
            GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &p);
            float q[1][4] = {{p.x, p.y, p.z, 1}};
            GrTransformProjectPoints(1, q);
            if (q[0][3] <= 0)
                return false;
            *x = (q[0][0] / q[0][3] + 1) * 0.5f * MAP_VIS_RENDER_CX;
            *y = (1 - q[0][1] / q[0][3]) * 0.5f * MAP_VIS_RENDER_CY;
            return *x >= 4 && *y >= 4 && *x < MAP_VIS_RENDER_CX - 4 && *y < MAP_VIS_RENDER_CY - 4;
        };
        float lx = 0, ly = 0;
        bool found = false;
        for (const MapVisDebugLine& line : MapVisDebugGetLines()) {
            // A top edge running east-west of a seen block before the ridge.
            if (line.color != 0xFF00FF00 || line.from.z != line.to.z || line.from.y != line.to.y ||
                line.from.z != -340.0f)
                continue;
            Coord3f mid = {(line.from.x + line.to.x) / 2, line.from.y, line.from.z};
            if (mid.y - eye.y > 1000 && mid.y - eye.y < 1500 && toScreen(mid, &lx, &ly)) {
                found = true;
                break;
            }
        }
        // Must stop the test here: with lx and ly still 0, the neighbourhood below would index
        // outside the pixels.
        ASSERT_TRUE(found);
        std::vector<uint32_t> pixels = Frame(device, models.Count(), models.Ptr());
        uint32_t green = 0, red = 0, other = 0;
        for (uint32_t p : pixels) {
            if ((p & 0xFFFFFF) == (MAP_VIS_RENDER_CLEAR & 0xFFFFFF))
                continue;
            green += Near(p, 0x00FF00, 8);
            red += Near(p, 0xFF0000, 8);
            // Blue is tolerated but not counted; any blended shade lands here.
            other += !Near(p, 0x00FF00, 8) && !Near(p, 0xFF0000, 8) && !Near(p, 0x0000FF, 8);
        }
        EXPECT_GT(green, 100u);
        EXPECT_GT(red, 20u) << "the boxes behind the ridge";
        EXPECT_EQ(other, 0u) << "lines in their colours only";
        // The projected point is cut to whole pixels and may differ by one from the drawn line, so
        // a 3 by 3 block is searched.
        bool greenNear = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                greenNear |= Near(pixels[uint32_t(int(ly) + dy) * MAP_VIS_RENDER_CX + uint32_t(int(lx) + dx)],
                                  0x00FF00, 8);
        EXPECT_TRUE(greenNear) << lx << "," << ly;

        // The picture alone: texel (x, y) at pixel (x, y) of the top left corner; the
        // rest of the screen keeps the clear colour.
        models.Shrink(0);
        // Unlike the lines, the picture has a fixed place on screen and gets no frustum call.
        MapVisDebugQueueImage(&models);
        ASSERT_EQ(models.Count(), 1u);
        pixels = Frame(device, models.Count(), models.Ptr());
        const uint16_t* image = MapVisDebugGetImage();
        uint32_t checked = 0;
        std::vector<uint16_t> seen;
        // Starting at 1 and ending before 255 keeps each texel's eight neighbours inside the
        // image. The search ends at three different colours.
        for (uint32_t y = 1; y + 1 < 256 && seen.size() < 3; y += 3) {
            for (uint32_t x = 1; x + 1 < 256 && seen.size() < 3; x += 3) {
                uint16_t c = image[y * 256 + x];
                bool uniform = true, fresh = true;
                // Only a texel matching all its neighbours is compared, so filtering at a colour
                // border can't disturb the result. With y = 1 and dy = -1 the unsigned sum wraps
                // to row 0 as intended.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        uniform &= image[(y + dy) * 256 + x + dx] == c;
                for (uint16_t s : seen)
                    fresh &= s != c;
                if (!uniform || !fresh)
                    continue;
                seen.push_back(c);
                // The same point has two indices because the row lengths differ: (10, 2) is texel
                // 522 but pixel 778.
                EXPECT_TRUE(Near(pixels[y * MAP_VIS_RENDER_CX + x], From565(c), 8))
                    << std::hex << pixels[y * MAP_VIS_RENDER_CX + x] << " for " << c << std::dec << " at " << x
                    << "," << y;
                ++checked;
            }
        }
        EXPECT_EQ(checked, 3u) << "black off the map, water and dimmed water";
        // Column 300 is right of the picture, and row 270 in the next check is below it.
        EXPECT_EQ(pixels[100 * MAP_VIS_RENDER_CX + 300] & 0xFFFFFF, MAP_VIS_RENDER_CLEAR & 0xFFFFFF);
        EXPECT_EQ(pixels[270 * MAP_VIS_RENDER_CX + 100] & 0xFFFFFF, MAP_VIS_RENDER_CLEAR & 0xFFFFFF);

        MapVisDebugDestroy();
        // The slot is emptied before the map is destroyed, so it doesn't keep a dangling pointer.
        PropSet(PROP_SLOT_MAP, nullptr);
        MapDataDestroy(map);
        MapVisReset();
        IGrTransformReset();
    }
    // The model list went out of scope with the block above, before the device closes.
    Dx9TestCloseSuiteDevice(device);
}

} // namespace

// Ground-cover clusters under Direct3D 9 (Wine's, on llvmpipe under Xvfb): a block of
// level-0 props built by the zone map draws its quad over the clear, with the one-layer
// material and with the swaying lit material the caps pick, while the phase advances.
#include "Engine/Map/Zone/ZnCluster.h"
#include "Engine/Map/Zone/ZnMap.h"
#include "Engine/Map/Zone/Zones.h"

#include "../../../Gr/Dx9/Win32/Dx9TestDevice.h"
#include "../../../Gr/GrTestFixture.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t CLUSTER_RENDER_SIZE = 64;
constexpr uint32_t CLUSTER_CLEAR = 0xFFFF00FF;

HHandle WhiteTexture(uint32_t side) {
    std::vector<uint32_t> texels(side * side, 0xFFFFFFFF);
    uint8_t* levels[1] = {reinterpret_cast<uint8_t*>(texels.data())};
    return GrTextureCreate(levels, GR_FORMAT_ARGB_8888, {side, side}, 1, 0);
}

// The zone map of the cluster unit tests: level 0's window over cells 24..55 x 4..35,
// one ground-cover record (the 32 x 32 standing quad) over a white atlas.
class Dx9Cluster : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        ImgStartup();
    }
    void TearDown() override {
        TimeUseSystemClock();
        GrTest::TearDown();
    }
    static Zones* MakeZones(uint32_t recordFlags) {
        Zones* zones = ZonesCreate({0, 0, 9600, 9600}, 0);
        ZnMap* map = &zones->map;
        ZnLevel& l = map->levels[0];
        l.active = {24, 4, 56, 36};
        l.ox = 24;
        l.oy = 4;
        map->groundAtlas = WhiteTexture(32);
        static const float v[4][8] = {{-16, 0, 0, 0, 0, -1, 0, 1},
                                      {-16, 0, -32, 0, 0, -1, 0, 0},
                                      {16, 0, 0, 0, 0, -1, 1, 1},
                                      {16, 0, -32, 0, 0, -1, 1, 0}};
        static const uint16_t i[6] = {0, 1, 2, 2, 1, 3};
        map->groundTextures.SetCount(2);
        map->groundTextures[0] = {};
        map->groundTextures[1] = {GrGeosetCreate(4, 0x105, v, 6, i, 0), 1, 0, 0, 0, 1, 0,
                                  recordFlags};
        // One prop facing +y: its quad spans x 3834..3866, z -10..-42 at y 1950.
        ZnProp p;
        p.texIndex = 1;
        p.position = {3850, 1950, -10};
        p.forward = {0, 1, 0};
        p.up = {0, 0, -1};
        ZnMapSetSlot(map, 0, 40, 20, 1, 1, &p);
        ZnMapFillRect(zones, 0, {40, 20, 44, 24});
        return zones;
    }
    static ZnCluster* Cluster(Zones* zones) {
        ZnMap* map = &zones->map;
        return &map->clusters[4 + map->levels[0].width / 4 * 4];
    }
    // One frame of the zone map's pass 0 with the phase advanced by elapsed.
    static std::vector<uint32_t> Frame(HGrDevice device, Zones* zones, float elapsed,
                                       uint32_t stamp, uint32_t* drawn) {
        GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &CLUSTER_CLEAR);
        TArray<HGrModel> models;
        ZnMapRender(zones, 0, elapsed, 2.0f, stamp, &models);
        *drawn = models.Count();
        if (models.Count()) {
            GrModelSetFrustumList(models.Count(), models.Ptr());
            GrDeviceRenderModels(device, models.Count(), models.Ptr(), 0);
        }
        EXPECT_TRUE(GrDeviceFlush(device));
        std::vector<uint32_t> pixels(CLUSTER_RENDER_SIZE * CLUSTER_RENDER_SIZE);
        EXPECT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888,
                                           Coord2u{CLUSTER_RENDER_SIZE, CLUSTER_RENDER_SIZE},
                                           pixels.data()));
        GrDeviceEndFrame(device);
        return pixels;
    }
};

TEST_F(Dx9Cluster, TheBlockDrawsItsQuadWhileThePhaseAdvances) {
    HGrDevice device = Dx9TestCreateSuiteDevice(CLUSTER_RENDER_SIZE, CLUSTER_RENDER_SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    const uint32_t mode = GrDeviceGetMode(device);
    const uint32_t realCaps = GrDeviceGetMetric(device, GR_METRIC_CAPS);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 40000, 1, GR_PERSPECTIVE_VERTICAL);
    // 60 in front of the quad's middle, looking back along -y: the quad fills about half
    // the view around the centre, the corners stay clear.
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {3850, 2010, -26}, {3850, 1950, -26}, {0, 0, -1});
    const uint32_t middle = CLUSTER_RENDER_SIZE * CLUSTER_RENDER_SIZE / 2 + CLUSTER_RENDER_SIZE / 2;
    // Caps forced to none: the one-layer material. Lit caps with programs and a light
    // texture: the programs are tried once on this device; Wine's d3d9 here refuses them
    // and the one-layer material must draw instead. (The lit material file without 0x200
    // is not drawn here: it needs the sway geometry a cluster only gets with a whole map's
    // light texture.)
    const struct {
        const char* what;
        uint32_t caps;
        bool lit;
    } cases[] = {{"one layer", 0, false}, {"programs refused", 0x200 | 0x8000 | 0x800000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GrDeviceSetMetric(device, mode, GR_METRIC_CAPS, c.caps);
        Zones* zones = MakeZones(CLUSTER_FLAG_SWAY);
        ZnMap* map = &zones->map;
        ZnCluster* cluster = Cluster(zones);
        ASSERT_TRUE(cluster->model);
        HHandle light = nullptr;
        if (c.lit) {
            // The terrain's light texture only exists with a whole map: give the cluster
            // one and the material these caps choose for it.
            light = WhiteTexture(8);
            HHandle material =
                ZnClusterCreateMaterial(map, map->groundAtlas, light, cluster, true);
            GrModelSetMaterial(cluster->model, material);
            HandleClose(material);
            RecordProperty("programsValidated", map->shaderFlags & 2 ? "yes" : "no");
            // Refused: neither multitextured nor swaying, and never tried again.
            EXPECT_EQ(cluster->flags & CLUSTER_FLAG_MULTITEXTURED,
                      map->shaderFlags & 2 ? CLUSTER_FLAG_MULTITEXTURED : 0);
        }
        map->m_propsInvalid = 0;
        map->visibleClusters[0].Add(cluster);
        map->camera = {3850, 2010, -26};
        for (int frame = 0; frame < 10; ++frame) { // textures settle
            GrDeviceFlush(device);
            GrDeviceEndFrame(device);
        }
        uint32_t count = 0;
        for (uint32_t step = 0; step < 4; ++step) {
            SCOPED_TRACE(step);
            const std::vector<uint32_t> pixels = Frame(device, zones, 0.4f, step + 1, &count);
            ASSERT_EQ(count, 1u);
            EXPECT_NE(pixels[middle] & 0xFFFFFF, CLUSTER_CLEAR & 0xFFFFFF);
            EXPECT_EQ(pixels[0] & 0xFFFFFF, CLUSTER_CLEAR & 0xFFFFFF);
            EXPECT_EQ(pixels.back() & 0xFFFFFF, CLUSTER_CLEAR & 0xFFFFFF);
        }
        EXPECT_NEAR(map->animPhase, 4 * 0.4f * 2.0f, 1e-5);
        // Faded out beyond its reach: nothing is queued, the clear stays.
        map->camera = {3850 + 30000, 2010, -26};
        const std::vector<uint32_t> gone = Frame(device, zones, 0.4f, 9, &count);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(gone[middle] & 0xFFFFFF, CLUSTER_CLEAR & 0xFFFFFF);
        ZonesDestroy(zones);
        if (light)
            HandleClose(light);
    }
    GrDeviceSetMetric(device, mode, GR_METRIC_CAPS, realCaps);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    Dx9TestCloseSuiteDevice(device);
}

} // namespace

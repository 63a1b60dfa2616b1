/*
 * Checks the ground overlays: how their meshes are built from the terrain, their shapes and
 * materials, their animation, and the assertions that stop bad calls. The fixture sets up a
 * device, three textures and a map record, and its helpers put overlays into the map's own list. A
 * test changes an overlay through the setters, then renders the list, which advances its clock,
 * rebuilds marked meshes and returns the models to draw. The results are compared with direct
 * terrain queries or with figures worked out by hand. Tests that need ground must make the terrain
 * before they render.
 */
#include "Engine/Map/Overlay/MapOverlay.h"

#include "../../Gr/GrDdiRecorder.h"
#include "../../Gr/GrTestFixture.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatShader.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapVisWindow.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "support/Map/MapStandIn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using ::testing::HasSubstr;

constexpr uint32_t kOverlayKey = HandleKey("ovrl");

// A recording device, the stand-in's bare map record and, when asked, a settled terrain of
// 2 x 2 chunks of seeded hills under it.
class MapOverlayTest : public GrTest {
protected:
    // The clock is pinned before anything is created, so no result depends on the time of the run.
    // The device is made current before the transforms, textures and map record are set up on top
    // of it.
    void SetUp() override {
        GrTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        ImgStartup();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS,
                          0x200 | 0x8000 | 0x80000 | 0x400000 | 0x800000);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, 640);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, 480);
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, 0x4000000);
        GrDeviceFlush(m_device);
        GrDeviceEndFrame(m_device);
        GrDeviceSetCurrent(m_device);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        for (HHandle& t : m_textures)
            t = IGrTextureCreate();
        MapStandInCreate({0, 0, 6144, 6144});
        m_map = MapGetData();
    }
    // The order matters: closing the handles releases the overlays while their list still exists,
    // because a list asserts on destruction if it still holds one. The terrain goes next, and its
    // pointer is cleared before the map record is destroyed.
    void TearDown() override {
        for (HHandle h : m_handles)
            HandleClose(h);
        if (m_map->terrain)
            TrnDestroy(m_map->terrain);
        m_map->terrain = nullptr;
        MapStandInDestroy();
        for (HHandle t : m_textures)
            HandleClose(t);
        HandleClose(m_device);
        IGrTransformReset();
        TimeUseSystemClock();
        GrTest::TearDown();
    }

    void MakeTerrain() {
        MapVisWindowFillVisible();
        TrnTerrain* terrain = TrnCreate({0, 0, 6144, 6144}, 0);
        // The unsigned arithmetic wraps at 32 bits, which gives the same sequence of heights on
        // every run.
        uint32_t state = 16 * 2654435761u + 7;
        // 6144 units in 64 steps puts a sample every 96 units, and 65 samples a side include both
        // borders. The top 12 bits of the state are 0 to 4095, so the noise stays under 15 units
        // on top of waves of up to 900.
        for (uint32_t y = 0; y <= 64; ++y)
            for (uint32_t x = 0; x <= 64; ++x) {
                state = state * 1664525u + 1013904223u;
                terrain->mapMgr.heights.At(x, y) =
                    -900.0f * std::sin(float(x) * 0.07f + 16) * std::cos(float(y) * 0.05f) -
                    15.0f * float(state >> 20) / 4096.0f;
            }
        const Coord3f camera = {3072, 3072, -500};
        // The terrain does its work through a task queue, so the camera is updated until the queue
        // is empty. The cap of 2000 turns an endless wait into a failed assertion.
        for (uint32_t frames = 0; frames < 2000; ++frames) {
            TrnUpdateCamera(terrain, camera, camera, true);
            if (!terrain->taskQueue.Count())
                break;
        }
        ASSERT_EQ(terrain->taskQueue.Count(), 0u);
        m_map->terrain = terrain;
    }
    // The overlay behind a handle the fixture closes at the end.
    MapOverlay* Circle(float radius, uint32_t layers = 1, const uint32_t* flags = nullptr) {
        // There are three textures, so a caller can ask for at most three layers. The newest
        // overlay's handle is at the back of m_handles, which lets a test close it early.
        MapOverlay* o = MapOverlayListCreateCircle(&m_map->overlays, radius, layers, m_textures, flags);
        m_handles.push_back(HandleCreate(o, "HMapOverlay", kOverlayKey));
        return o;
    }
    MapOverlay* Rect(const Rect2f& r) {
        MapOverlay* o = MapOverlayListCreate(&m_map->overlays, r, 1, m_textures, nullptr);
        m_handles.push_back(HandleCreate(o, "HMapOverlay", kOverlayKey));
        return o;
    }
    // Each call moves the list's clock on by elapsed, so the order and number of renders in a test
    // decide the time its animations see.
    std::vector<HGrModel> Render(float elapsed) {
        TArray<HGrModel> models;
        MapOverlayRenderAll(&m_map->overlays, elapsed, &models);
        return std::vector<HGrModel>(models.begin(), models.end());
    }

    CGrDdiRecorder m_rec;
    HGrDevice m_device = nullptr;
    HHandle m_textures[3] = {};
    MapData* m_map = nullptr;
    std::vector<HHandle> m_handles;
};

// The mesh is the terrain's own answer for the circle or the turned rectangle, lifted half a
// unit; it is rebuilt only when marked, and a rebuild over the same triangles keeps the model.
TEST_F(MapOverlayTest, MeshFollowsTheGroundAndKeepsItsModel) {
    MakeTerrain();
    MapOverlay* circle = Circle(300);
    // Rotations are passed as a (sine, cosine) pair, here for 0.5 radians.
    const Coord2f turn = {std::sin(0.5f), std::cos(0.5f)};
    MapOverlaySetPosition(circle, {2500, 3600, 0}, turn);
    std::vector<HGrModel> drawn = Render(0.1f);
    ASSERT_EQ(drawn.size(), 1u);
    HGrModel model = circle->model;
    EXPECT_EQ(drawn[0], model);
    EXPECT_EQ(circle->flags & MAP_OVERLAY_DIRTY, 0u);
    HGrGeoset expect = nullptr;
    uint32_t sum = 0;
    bool changed = false;
    // The query takes the centre and radius of the same circle. Equal checksums stand for equal
    // triangles, so the vertices need no comparison.
    TrnQueryGeoCircle(m_map->terrain, {2500, 3600, 300}, &expect, &sum, &changed);
    EXPECT_EQ(circle->checksum, sum);
    GrModelLoadWorldTransform(model, 0);
    const GrMatrix* world = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    // Up is negative z, so -0.5 is the lift. The x translation is 0 although the overlay stands at
    // x 2500: the mesh is already in world coordinates.
    EXPECT_EQ(world->m[2][3], -0.5f);
    EXPECT_EQ(world->m[0][3], 0.0f);

    // Same place and turn again: nothing marked. Every mesh marked: rebuilt, same triangles,
    // same model.
    MapOverlaySetPosition(circle, {2500, 3600, 0}, turn);
    EXPECT_EQ(circle->flags & MAP_OVERLAY_DIRTY, 0u);
    MapOverlayInvalidateAll(&m_map->overlays);
    EXPECT_EQ(Render(0.1f), std::vector<HGrModel>{model});
    EXPECT_EQ(circle->model, model);
    // The list-wide request must be used up by one render, or later frames would go on rebuilding
    // every mesh.
    EXPECT_FALSE(m_map->overlays.rebuildAll);
    // Moved: a new mesh and model.
    MapOverlaySetPosition(circle, {2900, 3600, 0}, turn);
    Render(0.1f);
    ASSERT_TRUE(circle->model);
    EXPECT_NE(circle->checksum, sum);

    // A rectangle: its corners turned by the rotation about the position.
    const Rect2f extent = {-50, -20, 400, 120};
    MapOverlay* rect = Rect(extent);
    MapOverlaySetPosition(rect, {3100, 2500, 0}, turn);
    Render(0.1f);
    ASSERT_TRUE(rect->model);
    const float s = turn.x, c = turn.y;
    const Coord2f local[4] = {{-50, -20}, {-50, 120}, {400, 120}, {400, -20}};
    // Each corner is turned first and then moved to the position. With s = 0.479 and c = 0.878,
    // (-50, -20) becomes about (3065.7, 2458.5).
    Coord2f corners[4];
    for (int k = 0; k < 4; ++k)
        corners[k] = {3100 + local[k].x * c - local[k].y * s, 2500 + local[k].x * s + local[k].y * c};
    TrnQueryGeoQuad(m_map->terrain, corners, &expect, &sum, &changed);
    EXPECT_EQ(rect->checksum, sum);
    // The fixture does not track this geoset handle, so the test closes it.
    HandleClose(expect);

    // Hidden, or alpha 0: neither rebuilt nor drawn, the mark kept until it shows again.
    MapOverlaySetPosition(rect, {3000, 2500, 0}, turn);
    MapOverlaySetAlpha(rect, 0);
    circle->flags |= MAP_OVERLAY_HIDDEN;
    EXPECT_TRUE(Render(0.1f).empty());
    // The move above marked the mesh while alpha was 0. Dropping the mark here would bring the
    // rectangle back at its old place.
    EXPECT_NE(rect->flags & MAP_OVERLAY_DIRTY, 0u);
    MapOverlaySetAlpha(rect, 1);
    circle->flags &= ~MAP_OVERLAY_HIDDEN;
    EXPECT_EQ(Render(0.1f).size(), 2u);
    EXPECT_EQ(rect->flags & MAP_OVERLAY_DIRTY, 0u);
    // Alpha is a byte from 0 to 255, not a fraction: 1 lands in the top byte and leaves the white
    // below it as it was.
    EXPECT_EQ(IGrModelFromHandle(rect->model)->m_submodel[0].color, 0x01FFFFFFu);

    // Off the terrain: no mesh, no model, nothing drawn.
    MapOverlaySetPosition(circle, {-5000, 3600, 0}, turn);
    EXPECT_EQ(Render(0.1f).size(), 1u);
    EXPECT_FALSE(circle->model);
    EXPECT_FALSE(circle->mesh);
}

// Creation and setters: sizes raised to 1, the texture scale, the material's layers.
TEST_F(MapOverlayTest, ShapesAndMaterial) {
    const uint32_t flags[3] = {0, 0x2, 0x8};
    MapOverlay* circle = Circle(0.2f, 3, flags);
    EXPECT_EQ(circle->radius, 1.0f);
    EXPECT_EQ(circle->flags, MAP_OVERLAY_CIRCLE | MAP_OVERLAY_DIRTY);
    // The scale is one over the diameter, 1 / (2 x 1), so the texture spans the circle once.
    EXPECT_EQ(circle->texScale.x, 0.5f);
    EXPECT_EQ(circle->extent.x0, -1.0f);
    EXPECT_EQ(circle->color, 0xFFFFFFFFu);
    EXPECT_EQ(circle->scaleFactor, 1.0f);
    // This is pi / 4, the turn per second that the animation test expects of a rotating layer: a
    // full turn takes 8 seconds.
    EXPECT_EQ(circle->layers[2].params[6], 0.7853982f);
    const CIGrMaterial* material = IGrMaterialFromHandle(circle->material);
    EXPECT_EQ(material->m_flags, 0x40u);
    EXPECT_EQ(material->m_sortOrder, 4u);
    const auto& layers = material->m_shader->m_data->normal;
    // Only the layer created with 0x8 gets a different operation; its texture flags below match
    // those of the plain layer.
    EXPECT_THAT(std::vector<uint32_t>(layers.texOp.begin(), layers.texOp.end()),
                ::testing::ElementsAre(7, 7, 15));
    // The shader adds derived bits above the caller's word.
    std::vector<uint32_t> texFlags;
    for (uint32_t f : layers.layerFlags)
        texFlags.push_back(f & 0xFFFF);
    EXPECT_THAT(texFlags, ::testing::ElementsAre(0x980, 0x99A, 0x980));
    EXPECT_THAT(std::vector<int32_t>(layers.texArray.begin(), layers.texArray.end()),
                ::testing::ElementsAre(-1, -1, -1));
    // Each layer reads the transform of its own index, which lets the layers move independently.
    EXPECT_THAT(std::vector<int32_t>(layers.texTransform.begin(), layers.texTransform.end()),
                ::testing::ElementsAre(0, 1, 2));

    MapOverlay* rect = Rect({0, 0, 0.5f, 3});
    EXPECT_EQ(rect->extent.x1, 1.0f);
    EXPECT_EQ(rect->extent.y1, 3.0f);
    // A rectangle's radius is half its diagonal, taken after the width was raised from 0.5 to 1:
    // sqrt(1 + 9) / 2, about 1.58.
    EXPECT_FLOAT_EQ(rect->radius, std::sqrt(10.0f) / 2);
    EXPECT_EQ(rect->texScale.x, 1.0f);
    // A rectangle has one scale per axis, and the y scale is negative, so v runs against y. A
    // circle's y scale is positive, as the 1 / 16 after the radius of 8 shows.
    EXPECT_FLOAT_EQ(rect->texScale.y, -1.0f / 3);
    EXPECT_EQ(rect->flags & MAP_OVERLAY_CIRCLE, 0u);
    MapOverlaySetRadius(rect, 8);
    EXPECT_EQ(rect->flags & MAP_OVERLAY_CIRCLE, MAP_OVERLAY_CIRCLE);
    EXPECT_EQ(rect->extent.y0, -8.0f);
    EXPECT_EQ(rect->texScale.y, 0.0625f);
    MapOverlaySetRect(rect, {2, 4, 6, 7});
    // The sides are 4 and 3, so the diagonal is 5 and the radius 2.5.
    EXPECT_EQ(rect->radius, 2.5f);
    EXPECT_EQ(rect->flags & MAP_OVERLAY_CIRCLE, 0u);
    EXPECT_EQ(rect->texScale.x, 0.25f);
    // With the flags cleared, the exact comparison shows that the setter raises the dirty mark and
    // nothing else.
    rect->flags = 0;
    MapOverlaySetTextureScale(rect, 0.25f);
    // The stored factor is the reciprocal of the argument, 1 / 0.25.
    EXPECT_EQ(rect->scaleFactor, 4.0f);
    EXPECT_EQ(rect->flags, MAP_OVERLAY_DIRTY);

    // A new texture: a new material over it, the mesh marked.
    HHandle old = circle->material;
    circle->flags = 0;
    MapOverlaySetLayerTexture(circle, 1, m_textures[0]);
    // Layer 1 was created with m_textures[1], so finding the object of m_textures[0] proves the
    // swap.
    EXPECT_EQ(circle->layers[1].texture->object, m_textures[0]->object);
    EXPECT_NE(circle->material, old);
    EXPECT_EQ(circle->flags, MAP_OVERLAY_DIRTY);
    // Pulse parameters that agree pass the validation.
    const uint32_t pulse[2] = {1, 1};
    MapOverlay* two = Circle(5, 2, pulse);
    // Both layers pulse and must agree, so their new values go in one call. Changing one alone
    // would leave them apart, which the validation rejects.
    const MapOverlayLayerParam same[2] = {{0, 2, 3.0f}, {1, 2, 3.0f}};
    MapOverlaySetLayerParams(two, 2, same);
    EXPECT_EQ(two->layers[1].params[2], 3.0f);
}

// The alpha pulse drives the model colour (0.5 at t 0, 1.0 at t 1); the texture transform
// of layer i maps a point P to (0.5, 0.5) + (su, sv) x the rotation of P - centre.
TEST_F(MapOverlayTest, LayersAnimateAtTheListClock) {
    MakeTerrain();
    const uint32_t flags[3] = {MAP_OVERLAY_LAYER_ALPHA_PULSE,
                               MAP_OVERLAY_LAYER_ROTATE | MAP_OVERLAY_LAYER_SCALE_PULSE, 0};
    MapOverlay* o = Circle(200, 3, flags);
    const float turn = 0.3f;
    MapOverlaySetPosition(o, {3000, 3000, 0}, {std::sin(turn), std::cos(turn)});
    MapOverlaySetColor(o, 0xFF102030);
    const Coord3f p = {3040, 2950, -700};
    for (float t : {0.0f, 1.0f}) {
        SCOPED_TRACE(t);
        ASSERT_EQ(Render(t).size(), 1u); // elapsed 0 then 1: the clock reads 0, then 1
        EXPECT_EQ(m_map->overlays.time, double(t));
        const CIGrModel* model = IGrModelFromHandle(o->model);
        // Only the alpha byte pulses: half of 255 rounds to 0x80, and the colour bytes stay as
        // set.
        EXPECT_EQ(model->m_submodel[0].color, t == 0 ? 0x80102030u : 0xFF102030u);
        ASSERT_GE(model->m_textureTransform.Count(), 3u);
        // The scale runs through two cycles a second, so both sampled times fall on its peak,
        // where k = 2 / 1.8, about 1.11. Between the two passes only the alpha and the rotation
        // differ.
        const float k = 2 / (2 - (std::cos(2 * 3.14159265f * 2 * t) + 1) * 0.1f);
        // In each entry a is the sine and b the cosine of the layer's angle. The rotating layer
        // ignores the overlay's own turn: its angle is pi / 2 - t x pi / 4, so it starts at a
        // quarter turn.
        const struct {
            float a, b, scale;
        } expect[3] = {{std::sin(turn), std::cos(turn), 1},
                       {std::cos(t * 0.7853982f), std::sin(t * 0.7853982f), k},
                       {std::sin(turn), std::cos(turn), 1}};
        for (uint32_t i = 0; i < 3; ++i) {
            const GrMatrix& m = model->m_textureTransform[i];
            // p lies at (40, -50) from the centre. For layer 0 the scale is 0.0025, which gives u
            // of about 0.632 and v of about 0.410.
            const float dx = p.x - 3000, dy = p.y - 3000, s = 0.5f / 200 * expect[i].scale;
            const float u = m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3];
            const float v = m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3];
            EXPECT_NEAR(u, 0.5f + s * (expect[i].b * dx - expect[i].a * dy), 1e-5f) << i;
            EXPECT_NEAR(v, 0.5f + s * (expect[i].a * dx + expect[i].b * dy), 1e-5f) << i;
        }
    }
    // A rectangle's texture centre is the middle of its extent.
    MapOverlaySetRect(o, {-100, 0, 300, 50});
    ASSERT_EQ(Render(0).size(), 1u);
    const GrMatrix& m = IGrModelFromHandle(o->model)->m_textureTransform[2];
    // The middle of the extent, (100, 25), is added to the position (3000, 3000) without being
    // turned. The scales are 1 / 400 and -1 / 50, hence the minus in v.
    const float s = std::sin(turn), c = std::cos(turn), dx = p.x - 3100, dy = p.y - 3025;
    EXPECT_NEAR(m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][3], 0.5f + (c * dx - s * dy) / 400, 1e-5f);
    EXPECT_NEAR(m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][3], 0.5f - (s * dx + c * dy) / 50, 1e-5f);
    // The colour set while a model exists reaches it; the clock restarts when the list empties.
    MapOverlaySetColor(o, 0x40302010);
    // There is no render between the setter and this check, so the setter itself must update the
    // model.
    EXPECT_EQ(IGrModelFromHandle(o->model)->m_submodel[0].color, 0x40302010u);
    HandleClose(m_handles.back());
    // The handle is taken off the list so that TearDown does not close it a second time.
    m_handles.pop_back();
    EXPECT_TRUE(Render(2.0f).empty());
    // The clock stood at 1, so without the restart it would read 3 here.
    EXPECT_EQ(m_map->overlays.time, 0.0);
}

using MapOverlayDeathTest = MapOverlayTest;

TEST_F(MapOverlayDeathTest, CallerErrorsAssert) {
    // In this style each death check runs the test again in a fresh process, fixture included, so
    // the failing calls never alter the overlay in this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto exits = ::testing::ExitedWithCode(1);
    // A width of exactly 0 is refused, while the 0.5 of the shapes test is merely raised to 1.
    EXPECT_EXIT(MapOverlayListCreate(&m_map->overlays, {0, 0, 0, 3}, 1, m_textures, nullptr),
                exits, HasSubstr("Assertion: !MathRectIsEmpty(rect)"));
    // Both words share bit 0, which ties the pulses of the two layers together. The cases on scale
    // all go to layer 1, whose word has a further bit.
    const uint32_t pulse[2] = {1, 5};
    MapOverlay* o = Circle(5, 2, pulse);
    const struct {
        MapOverlayLayerParam param;
        const char* text;
    } cases[] = {
        {{2, 0, 0.5f}, "Assertion: ptr->layerIndex < m_layerArray.Count()"},
        {{0, 7, 0.5f}, "Assertion: ptr->param < MAP_OVERLAY_PARAMS"},
        {{0, 2, 0.25f}, "Assertion: validated"},  // pulses apart
        {{1, 1, 0.3f}, "Assertion: validated"},   // phases apart
        {{1, 0, 0.0f}, "Assertion: validated"},   // alpha depth 0
        {{0, 2, -1.0f}, "Assertion: validated"},  // negative frequency
        {{1, 3, 1.01f}, "Assertion: validated"},  // scale depth past 1
        {{1, 5, -0.5f}, "Assertion: validated"},  // negative scale frequency
    };
    for (const auto& c : cases)
        EXPECT_EXIT(MapOverlaySetLayerParams(o, 1, &c.param), exits, HasSubstr(c.text)) << c.text;
    // The second entry alone makes this call fail: the call after it passes only the first entry,
    // with a count of 1, and succeeds.
    const MapOverlayLayerParam edge[2] = {{1, 3, 1.0f}, {1, 0, 1.0f}};
    EXPECT_EXIT(MapOverlaySetLayerParams(o, 2, edge), exits, HasSubstr("Assertion: validated"));
    MapOverlaySetLayerParams(o, 1, edge); // scale depth 1 is in range
    // The overlay has two layers, so 2 is the first index out of range.
    EXPECT_EXIT(MapOverlaySetLayerTexture(o, 2, m_textures[0]), exits,
                HasSubstr("Assertion: layerIndex < m_layerArray.Count()"));
    // The fixture's handle still holds a reference. An overlay must go by closing its handles, not
    // by a direct delete.
    EXPECT_EXIT(delete o, exits, HasSubstr("Assertion: !m_refCount"));
    // The list leaves scope with its overlay still linked, which its destructor refuses.
    EXPECT_EXIT(
        {
            MapOverlayList list;
            MapOverlayListCreateCircle(&list, 5, 1, m_textures, nullptr);
        },
        exits, HasSubstr("Assertion: !m_list.Head()"));
}

} // namespace

// Impostors: the octant, tilt, size and fade arithmetic; records sharing target sets per
// file and heading; the sheets made only on devices that render to textures (recording
// back end).
#include "Engine/Model/MdlImpostor.h"

#include "../Gr/GrDdiRecorder.h"
#include "../Gr/GrTestFixture.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlKeys.h"
#include "Engine/Model/MdlModel.h"
#include "MdlTestRecords.h"
#include "MdlWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(MdlImpostorMath, OctantsOfHorizontalDirections) {
    const struct {
        float x, y;
        uint32_t octant;
    } cases[] = {
        {1, 0, 4},    {-1, 0, 7},   {0, 1, 2},     {0, -1, 5},    {1, 1, 2},     {1, -1, 5},
        {0.9f, 0.1f, 3}, {-0.9f, 0.1f, 0}, {-1, 1, 1}, {-1, -1, 6}, {-0.1f, 0.9f, 1},
        {0.1f, -0.9f, 5}, {-0.1f, -0.9f, 6}, {0.9f, -0.1f, 4}, {-0.9f, -0.1f, 7}, {0, 0, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IMdlImpostorOctant(c.x, c.y), c.octant) << c.x << ", " << c.y;
    // Each picture angle falls in its own octant, in index order of the octant rule.
    const uint32_t angleOctants[MODEL_IMPOSTOR_ANGLES] = {4, 5, 6, 7, 0, 1, 2, 3};
    for (uint32_t a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a) {
        const Coord2f d = IMdlImpostorAngleDirection(a);
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y), 0.9659258f, 1e-6f);
        EXPECT_EQ(IMdlImpostorOctant(d.x, d.y), angleOctants[a]) << a;
    }
    const Coord2f first = IMdlImpostorAngleDirection(0);
    EXPECT_NEAR(first.x, 0.9659258f * std::cos(-22.5f * 3.14159265f / 180), 1e-6f);
    EXPECT_LT(first.y, 0.0f);
}

TEST(MdlImpostorMath, TiltsFromUpAndForward) {
    float a[4], b[4];
    IMdlImpostorTilts({0, 0, -1}, {1, 0, 0}, a, b);
    for (const float* q : {a, b}) {
        EXPECT_FLOAT_EQ(q[0], 0);
        EXPECT_FLOAT_EQ(q[1], 0);
        EXPECT_FLOAT_EQ(q[2], 0);
        EXPECT_FLOAT_EQ(q[3], -1);
    }
    // Leaning up (0.6, 0, -0.8) facing +y: cross term 0.6 squared, dot 0.
    IMdlImpostorTilts({0.6f, 0, -0.8f}, {0, 1, 0}, a, b);
    const float s = 0.36f, n = std::sqrt(1 + s * s);
    EXPECT_FLOAT_EQ(a[1], s / n);
    EXPECT_FLOAT_EQ(a[3], -1 / n);
    EXPECT_FLOAT_EQ(b[1], 0);
    EXPECT_FLOAT_EQ(b[3], -1);
    // Upside-down up (z > 0): the other form, signs kept by the squares (dot -0.6).
    IMdlImpostorTilts({-0.6f, 0, 0.8f}, {1, 0, 0}, a, b);
    EXPECT_FLOAT_EQ(a[1], -1);
    EXPECT_FLOAT_EQ(a[3], 0);
    EXPECT_FLOAT_EQ(b[1], -1 / n);
    EXPECT_FLOAT_EQ(b[3], -s / n);
}

TEST(MdlImpostorMath, TargetSizesFromTheFirstCylinder) {
    const struct {
        float radius, height, offset;
        uint32_t w, h;
    } cases[] = {
        {40, 90, 0, 32, 32},  {46, 20, 0, 64, 32},  {20, 100, 0, 32, 64}, {50, 90, 0, 64, 64},
        {45, 0, 90, 32, 32},  {45.01f, 90, 0, 64, 64}, {45, 90.01f, 0, 64, 64},
        {40, 20, 0, 32, 32},  {101, 150, 100, 64, 32}, {100, 150, 100, 64, 64},  {30, 120.01f, 0, 32, 64}, {30, 120, 0, 64, 64},
    };
    for (const auto& c : cases) {
        uint32_t w = 0, h = 0;
        IMdlImpostorTargetSize(c.radius, c.height, c.offset, &w, &h);
        EXPECT_EQ(w, c.w) << c.radius << " " << c.height;
        EXPECT_EQ(h, c.h) << c.radius << " " << c.height;
    }
}

TEST(MdlImpostorMath, FadeStartsAtItsSideMovesWithTimeAndSplitsTheAlpha) {
    int32_t fade = -1, last = -1;
    IMdlImpostorStepFade(&fade, &last, true, 1000, 0);
    EXPECT_EQ(fade, MDL_IMPOSTOR_FADE_FULL);
    fade = -1;
    IMdlImpostorStepFade(&fade, &last, false, 1000, 0);
    EXPECT_EQ(fade, 0);
    EXPECT_EQ(last, 1000);
    // Crossing outward: 0.75 seconds later half and half.
    IMdlImpostorStepFade(&fade, &last, true, 1000 + 75000, 0);
    EXPECT_EQ(fade, 75000);
    uint32_t imp = 0, model = 0;
    IMdlImpostorAlphaSplit(255, fade, &imp, &model);
    EXPECT_EQ(imp, 127u);
    EXPECT_EQ(model, 128u);
    // Flag 2 freezes it, however long.
    IMdlImpostorStepFade(&fade, &last, true, 1000 + 500000, MODEL_UPDATE_NO_DETAIL);
    EXPECT_EQ(fade, 75000);
    EXPECT_EQ(last, 76000);
    // Clamped both ways.
    IMdlImpostorStepFade(&fade, &last, true, 76000 + 75001, 0);
    EXPECT_EQ(fade, MDL_IMPOSTOR_FADE_FULL);
    IMdlImpostorStepFade(&fade, &last, false, 151001 + 150001, 0);
    EXPECT_EQ(fade, 0);
    IMdlImpostorAlphaSplit(255, MDL_IMPOSTOR_FADE_FULL, &imp, &model);
    EXPECT_EQ(imp, 255u);
    EXPECT_EQ(model, 0u);
    IMdlImpostorAlphaSplit(200, 1, &imp, &model);
    EXPECT_EQ(imp, 0u);
    EXPECT_EQ(model, 200u);
}

// Records over parsed files on the recording back end; a device whose capabilities the
// test sets.
class MdlImpostor : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceSetCurrent(m_device);
        // The pictures' passing models must not take the unheld test records with them.
        ModelSetKeepUnused(1);
    }
    void TearDown() override {
        MdlImpostorShutdown();
        ModelSetKeepUnused(0);
        ModelShutdown();
        MdlCacheFlush();
        HandleClose(m_device);
        GrTest::TearDown();
    }
    void Caps(uint32_t caps) {
        GrDeviceSetMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps);
        GrDeviceFlush(m_device);
        GrDeviceEndFrame(m_device);
    }
    static void Records(const char16_t* name, CModelGeom** geom, CModelSkel** skel) {
        MdlTestSkeleton s;
        s.cylinders = {{0, 40.0f, 90.0f, 0.0f}};
        MdlTestRecords r = MdlTestCacheRecords(name, MdlTestGeometry{}, s);
        *geom = r.geom;
        *skel = r.skel;
        ASSERT_EQ(r.geomResult, 0u);
        ASSERT_EQ(r.skelResult, 0u);
    }

    CGrDdiRecorder m_rec;
    HHandle m_device = nullptr;
};

TEST_F(MdlImpostor, SheetsOnlyWithRenderTargetCapability) {
    Caps(0x8000);
    MdlImpostorInitialize();
    EXPECT_FALSE(MdlImpostorIsAvailable());
    EXPECT_EQ(IMdlImpostorFreeSheetCount(), 0u);

    Caps(MDL_IMPOSTOR_CAP_TARGETS);
    MdlImpostorInitialize();
    EXPECT_TRUE(MdlImpostorIsAvailable());
    EXPECT_EQ(IMdlImpostorFreeSheetCount(), 14u);
    EXPECT_EQ(IMdlImpostorFullSheetCount(), 0u);

    // A reset onto a device without render targets drops them all.
    Caps(0);
    GrDeviceReset(m_device);
    MdlImpostorTick(0);
    EXPECT_FALSE(MdlImpostorIsAvailable());
    EXPECT_EQ(IMdlImpostorFreeSheetCount(), 0u);
}

TEST_F(MdlImpostor, ModelsOfOneFileAndOctantShareATargetSet) {
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    Records(u"tree", &geom, &skel);
    const Coord3f up = {0, 0, -1};
    const uint32_t a = MdlImpostorCreate(geom, skel, {0, 0, 0}, {1, 0, 5}, up, 8, 0);
    const uint32_t b = MdlImpostorCreate(geom, skel, {500, 0, 0}, {1, -0.1f, 0}, up, 8, 0);
    const uint32_t other = MdlImpostorCreate(geom, skel, {0, 0, 0}, {1, 0, 0}, up, 8, 0x40);
    ASSERT_NE(a, 0u);
    const uint32_t set = IMdlImpostorTargetSetOf(a);
    EXPECT_EQ(IMdlImpostorTargetSetOf(b), set);
    EXPECT_EQ(IMdlImpostorTargetSetCount(set), 2u);
    EXPECT_EQ(IMdlImpostorTargetSetOctant(set), 4u);
    EXPECT_NE(IMdlImpostorTargetSetOf(other), set); // another kind
    EXPECT_EQ(MdlImpostorGetFade(a), -1);

    // Turning one into another octant moves it to a set of its own.
    MdlImpostorSetPosition(b, {500, 0, 0}, {0, 1, 0}, up);
    EXPECT_NE(IMdlImpostorTargetSetOf(b), set);
    EXPECT_EQ(IMdlImpostorTargetSetOctant(IMdlImpostorTargetSetOf(b)), 2u);
    EXPECT_EQ(IMdlImpostorTargetSetCount(set), 1u);
    // The same octant again keeps the set.
    const uint32_t moved = IMdlImpostorTargetSetOf(b);
    MdlImpostorSetPosition(b, {0, 0, 0}, {0.1f, 1, 0}, up);
    EXPECT_EQ(IMdlImpostorTargetSetOf(b), moved);

    // Released records and sets are reused.
    MdlImpostorDestroy(a);
    const uint32_t again = MdlImpostorCreate(geom, skel, {0, 0, 0}, {1, 0, 0}, up, 8, 0);
    EXPECT_EQ(again, a);
    EXPECT_EQ(IMdlImpostorTargetSetOf(again), set);
    EXPECT_EQ(IMdlImpostorTargetSetCount(set), 1u);
    for (uint32_t id : {again, b, other})
        MdlImpostorDestroy(id);
    MdlImpostorDestroy(0);
}

// The camera that sees the position along angle a's direction, from afar.
ModelView ViewFrom(const Coord3f& position, uint32_t a, float distance) {
    const Coord2f d = IMdlImpostorAngleDirection(a);
    ModelView view{};
    view.camera = {position.x - d.x * distance, position.y - d.y * distance, position.z};
    return view;
}

TEST_F(MdlImpostor, TheFirstDecisionRendersThePictureTheQuadShowsWithTheInset) {
    Caps(MDL_IMPOSTOR_CAP_TARGETS);
    MdlImpostorInitialize();
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    Records(u"rock", &geom, &skel);
    const uint32_t id = MdlImpostorCreate(geom, skel, {0, 0, 0}, {1, 0, 0}, {0, 0, -1}, 8, 0);
    CIGrModel* quad = IGrModelFromHandle(MdlImpostorGetModel(id));
    ASSERT_TRUE(quad);
    EXPECT_EQ(quad->m_renderGroup, 3u);
    EXPECT_EQ(quad->m_userData, 0xC0000000u); // an ordinary path has no archive id
    m_rec.Clear();

    ModelView view{};
    view.camera = {1000, 0, 0};
    uint32_t considered = 0;
    EXPECT_EQ(MdlImpostorUpdate(id, view, 500.0f * 500.0f, 100, 0, &considered), 1u);
    EXPECT_EQ(considered, 1u);
    EXPECT_EQ(MdlImpostorGetFade(id), MDL_IMPOSTOR_FADE_FULL);
    EXPECT_EQ(IMdlImpostorTargetCount(), 1u);
    // Camera at +x looking at the model: the direction (-1, 0) is octant 7.
    float rect[4];
    HGrMaterial mtl = IMdlImpostorTarget(IMdlImpostorTargetSetOf(id), 7, rect);
    ASSERT_TRUE(mtl);
    EXPECT_TRUE(GrMaterialIsReady(mtl)); // the built-in file took the picture and transform
    EXPECT_EQ(quad->m_submodel[0].material, IGrMaterialFromHandle(mtl));
    EXPECT_FLOAT_EQ(rect[2] - rect[0], 32.0f / 256);
    EXPECT_FLOAT_EQ(rect[3] - rect[1], 32.0f / 256);
    // The texture transform maps the quad's corners 0.006 inside the rectangle.
    ASSERT_GE(quad->m_textureTransform.Count(), 1u);
    const GrMatrix& tt = quad->m_textureTransform[0];
    auto map = [&](float u, float v, float* x, float* y) {
        *x = tt.m[0][0] * u + tt.m[0][1] * v + tt.m[0][3];
        *y = tt.m[1][0] * u + tt.m[1][1] * v + tt.m[1][3];
    };
    float x = 0, y = 0;
    map(0, 0, &x, &y);
    EXPECT_NEAR(x, rect[0] + 0.006f, 1e-6f);
    EXPECT_NEAR(y, 1 - (rect[1] + 0.006f), 1e-6f);
    map(1, 1, &x, &y);
    EXPECT_NEAR(x, rect[2] - 0.006f, 1e-6f);
    EXPECT_NEAR(y, 1 - (rect[3] - 0.006f), 1e-6f);
    // The picture went to its rectangle of a sheet and the back buffer came back.
    GrDeviceFlush(m_device);
    GrDeviceEndFrame(m_device);
    EXPECT_GE(m_rec.PacketsOf(DDI_SET_RENDER_TARGET).size(), 2u);

    // A second model of the file facing the same way shows the same picture.
    const uint32_t other = MdlImpostorCreate(geom, skel, {50, 0, 0}, {1, 0, 0}, {0, 0, -1}, 8, 0);
    view.camera = {1050, 0, 0};
    EXPECT_EQ(MdlImpostorUpdate(other, view, 500.0f * 500.0f, 200, 0, &considered), 1u);
    EXPECT_EQ(IMdlImpostorTargetCount(), 1u);
    EXPECT_EQ(IGrModelFromHandle(MdlImpostorGetModel(other))->m_submodel[0].material,
              IGrMaterialFromHandle(mtl));

    // Crossing inward: after 0.75 seconds half and half; the quad's alpha follows.
    view.camera = {100, 0, 0};
    EXPECT_EQ(MdlImpostorUpdate(id, view, 500.0f * 500.0f, 100 + 75000, 0, &considered), 1u);
    EXPECT_EQ(MdlImpostorGetFade(id), 75000);
    uint32_t modelAlpha = 0;
    EXPECT_EQ(MdlImpostorSetAlpha(id, 255, &modelAlpha), 0u);
    EXPECT_EQ(modelAlpha, 128u);
    EXPECT_EQ(quad->m_submodel[0].color, 0x7FFFFFFFu);
    // Near, with flag 1: no decision past the fade.
    considered = 0;
    EXPECT_EQ(MdlImpostorUpdate(id, view, 500.0f * 500.0f, 100 + 80000, MODEL_UPDATE_IMPOSTOR_NEAR,
                                &considered),
              0u);
    EXPECT_EQ(considered, 0u);
    EXPECT_EQ(MdlImpostorGetFade(id), 70000);
    MdlImpostorDestroy(other);
    MdlImpostorDestroy(id);
    // The last user gone, the picture's rectangle is given back.
    EXPECT_EQ(IMdlImpostorTargetCount(), 0u);
}

TEST_F(MdlImpostor, PlacementStandsTheQuadAtThePositionFacingTheView) {
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    Records(u"post", &geom, &skel);
    const uint32_t id = MdlImpostorCreate(geom, skel, {10, 20, 30}, {0, 1, 0}, {0, 0, -1}, 8, 0);
    CIGrModel* quad = IGrModelFromHandle(MdlImpostorGetModel(id));
    ModelViewSet(0, -100, 30, 0, 1, 0);
    const ModelView& view = ModelViewGet();
    MdlImpostorPlace(id, view.billboard, {0, 1, 0}, 2.0f);
    const GrMatrix* w = IGrModelGetWorldTransform(quad, 0);
    ASSERT_TRUE(w);
    EXPECT_FLOAT_EQ(w->m[0][3], 10);
    EXPECT_FLOAT_EQ(w->m[1][3], 20);
    EXPECT_FLOAT_EQ(w->m[2][3], 30);
    // Upright tilts are the identity turn: billboard rows times the scale.
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(w->m[r][c], 2.0f * view.billboard[r][c], 1e-5f) << r << c;
    MdlImpostorDestroy(id);

    // A leaning model: looking along y the quad takes tilt A, its turn mirrored for +y.
    const uint32_t lean =
        MdlImpostorCreate(geom, skel, {0, 0, 0}, {0, 1, 0}, {0.6f, 0, -0.8f}, 8, 0);
    CIGrModel* leaning = IGrModelFromHandle(MdlImpostorGetModel(lean));
    const float n = std::sqrt(1 + 0.36f * 0.36f);
    for (float dy : {1.0f, -1.0f}) {
        MdlImpostorPlace(lean, view.billboard, {0, dy, 0}, 1.0f);
        GrMatrixRows turn;
        MdlQuatToRows({0, dy > 0 ? -0.36f / n : 0.36f / n, 0, -1 / n}, {0, 0, 0}, turn);
        const GrMatrix* lw = IGrModelGetWorldTransform(leaning, 0);
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t c = 0; c < 3; ++c) {
                float want = 0;
                for (uint32_t k = 0; k < 3; ++k)
                    want += view.billboard[r][k] * turn[k][c];
                EXPECT_NEAR(lw->m[r][c], want, 1e-5f) << dy << " " << r << c;
            }
    }
    MdlImpostorDestroy(lean);
}

TEST_F(MdlImpostor, FullSheetsWaitForThePeriodicPassToFreeIdlePictures) {
    Caps(MDL_IMPOSTOR_CAP_TARGETS);
    MdlImpostorInitialize();
    // 64 x 64 pictures: 16 a sheet, 224 in all.
    std::vector<uint32_t> ids;
    uint32_t considered = 0;
    int32_t now = 1000;
    const float threshold = 100.0f * 100.0f;
    for (const char16_t* name : {u"big1", u"big2"}) {
        MdlTestSkeleton s;
        s.cylinders = {{0, 50.0f, 90.0f, 0.0f}};
        MdlTestRecords r = MdlTestCacheRecords(name, MdlTestGeometry{}, s);
        for (uint32_t kind = 0; kind < 2; ++kind)
            for (uint32_t o = 0; o < 8; ++o) {
                const Coord2f f = IMdlImpostorAngleDirection(o);
                ids.push_back(MdlImpostorCreate(r.geom, r.skel, {0, 0, 0}, {f.x, f.y, 0},
                                                {0, 0, -1}, 8, kind));
            }
    }
    uint32_t rendered = 0, refused = 0;
    uint32_t lastId = 0, lastAngle = 0;
    for (uint32_t id : ids)
        for (uint32_t a = 0; a < 8; ++a) {
            const uint32_t d =
                MdlImpostorUpdate(id, ViewFrom({0, 0, 0}, a, 1000), threshold, now, 0, &considered);
            if (d) {
                ++rendered;
            } else if (!refused++) {
                lastId = id;
                lastAngle = a;
            }
        }
    EXPECT_EQ(rendered, 224u);
    EXPECT_EQ(refused, 32u);
    EXPECT_EQ(IMdlImpostorTargetCount(), 224u);
    // The first refused picture is wanted in the frame of the pass, with one used one.
    now += 100000;
    EXPECT_EQ(MdlImpostorUpdate(lastId, ViewFrom({0, 0, 0}, lastAngle, 1000), threshold, now, 0,
                                &considered),
              0u);
    EXPECT_EQ(MdlImpostorUpdate(ids[0], ViewFrom({0, 0, 0}, 0, 1000), threshold, now, 0,
                                &considered),
              1u);
    MdlImpostorTick(now);
    // Idle pictures at the end of the usage order went, the used one stayed.
    EXPECT_LT(IMdlImpostorTargetCount(), 224u);
    float rect[4];
    EXPECT_TRUE(IMdlImpostorTarget(IMdlImpostorTargetSetOf(ids[0]),
                                   IMdlImpostorOctant(IMdlImpostorAngleDirection(0).x,
                                                      IMdlImpostorAngleDirection(0).y),
                                   rect));
    // Quads of sets that lost a picture show the plain material, not the lost one
    // (each quad last showed angle 7's picture).
    const Coord2f seen = IMdlImpostorAngleDirection(7);
    const uint32_t seenTarget = IMdlImpostorOctant(seen.x, seen.y);
    for (uint32_t id : ids) {
        if (id == ids[0] || id == lastId)
            continue;
        if (!IMdlImpostorTarget(IMdlImpostorTargetSetOf(id), seenTarget, rect)) {
            EXPECT_EQ(IGrModelFromHandle(MdlImpostorGetModel(id))->m_submodel[0].material,
                      IGrMaterialFromHandle(IMdlImpostorDummyMaterial()))
                << id;
        }
    }
    EXPECT_EQ(MdlImpostorUpdate(lastId, ViewFrom({0, 0, 0}, lastAngle, 1000), threshold,
                                now + 10, 0, &considered),
              1u);
    for (uint32_t id : ids)
        MdlImpostorDestroy(id);
    EXPECT_EQ(IMdlImpostorTargetCount(), 0u);
}

TEST_F(MdlImpostor, ADeviceResetRendersEveryPictureAgainInPlace) {
    Caps(MDL_IMPOSTOR_CAP_TARGETS);
    MdlImpostorInitialize();
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    Records(u"stone", &geom, &skel);
    const uint32_t id = MdlImpostorCreate(geom, skel, {0, 0, 0}, {1, 0, 0}, {0, 0, -1}, 8, 0);
    ModelView view{};
    view.camera = {1000, 0, 0};
    uint32_t considered = 0;
    ASSERT_EQ(MdlImpostorUpdate(id, view, 1.0f, 100, 0, &considered), 1u);
    const uint32_t set = IMdlImpostorTargetSetOf(id);
    float before[4], after[4];
    HGrMaterial old = IMdlImpostorTarget(set, 7, before);
    ASSERT_TRUE(old);
    m_rec.Clear();
    GrDeviceReset(m_device);
    MdlImpostorTick(200);
    HGrMaterial fresh = IMdlImpostorTarget(set, 7, after);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, old);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(after[i], before[i]);
    EXPECT_EQ(IMdlImpostorTargetCount(), 1u);
    EXPECT_EQ(IMdlImpostorFreeSheetCount() + IMdlImpostorFullSheetCount(), 14u);
    GrDeviceFlush(m_device);
    GrDeviceEndFrame(m_device);
    EXPECT_GE(m_rec.PacketsOf(DDI_SET_RENDER_TARGET).size(), 2u);
    // The quad takes the new material at its next decision.
    ASSERT_EQ(MdlImpostorUpdate(id, view, 1.0f, 300, 0, &considered), 1u);
    CIGrModel* quad = IGrModelFromHandle(MdlImpostorGetModel(id));
    EXPECT_EQ(quad->m_submodel[0].material, IGrMaterialFromHandle(fresh));
    MdlImpostorDestroy(id);
}

TEST_F(MdlImpostor, AModelMakesMovesAndDrawsItsImpostor) {
    Caps(MDL_IMPOSTOR_CAP_TARGETS);
    MdlImpostorInitialize();
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    Records(u"tree", &geom, &skel);
    skel->m_skeletonFlags |= MODEL_SKELETON_FLAG_IMPOSTORS;
    skel->m_impostorDist = 500.0f;
    // A creator that forbids one gets none.
    HModel plain = ModelCreateFromRecords(skel, geom, MODEL_CREATE_NO_IMPOSTOR, {0, 0, 0});
    EXPECT_EQ(ModelGet(plain)->m_impostorId, 0u);
    HandleClose(plain);

    HModel h = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
    CModel* m = ModelGet(h);
    const uint32_t id = m->m_impostorId;
    ASSERT_NE(id, 0u);
    EXPECT_EQ(IMdlImpostorTargetSetOctant(IMdlImpostorTargetSetOf(id)), 2u); // forward (0, 1)
    ModelSetPosition(h, {0, 0, 0}, {1, 0, 0}, {0, 0, -1});
    EXPECT_EQ(IMdlImpostorTargetSetOctant(IMdlImpostorTargetSetOf(id)), 4u);

    // Far away: the quad alone.
    ModelViewSet(2000, 0, 0, -1, 0, 0);
    TArray<HGrModel> list;
    ModelUpdate(h, 0.0f, &list, 0);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list[0], MdlImpostorGetModel(id));
    EXPECT_EQ(MdlImpostorGetFade(id), MDL_IMPOSTOR_FADE_FULL);
    EXPECT_FALSE(m->m_flags & MODEL_INSTANCE_FLAG_POSED); // the update ended at the impostor

    // Impostors switched off: the model itself, the fade kept.
    ModelDisableImpostors(true);
    list.SetCount(0);
    ModelUpdate(h, 0.0f, &list, 0);
    ASSERT_GE(list.Count(), 1u);
    EXPECT_EQ(list[0], m->m_grModel);
    ModelDisableImpostors(false);

    // Near, 0.75 seconds on: both, half and half.
    ModelViewSet(100, 0, 0, -1, 0, 0);
    ModelTick(0.75f);
    list.SetCount(0);
    ModelUpdate(h, 0.0f, &list, 0);
    EXPECT_EQ(MdlImpostorGetFade(id), 75000);
    ASSERT_GE(list.Count(), 2u);
    EXPECT_EQ(list[0], MdlImpostorGetModel(id));
    EXPECT_EQ(list[1], m->m_grModel);
    EXPECT_EQ(m->m_alpha, 128u);

    // Released with its model: the set has no user left.
    const uint32_t set = IMdlImpostorTargetSetOf(id);
    HandleClose(h);
    EXPECT_EQ(IMdlImpostorTargetSetCount(set), 0u);
}

#if !defined(_WIN32)
// The built-in picture material is what the generator makes.
TEST(MdlImpostorData, IsCurrent) {
    if (std::system("python3 -c '' 2>/dev/null"))
        GTEST_SKIP() << "no python3";
    const std::string root = KV_SOURCE_DIR;
    const std::string cmd = "cd " + root + "/tools/gen && python3 mdl_impostor.py --check " + root +
                            "/src/Engine/Model/MdlImpostorData.cpp";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen/mdl_impostor.py";
}
#endif

} // namespace

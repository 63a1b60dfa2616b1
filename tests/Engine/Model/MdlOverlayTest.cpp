// The diagnostic overlays: polygon clipping and the clipped planes of a hull, the path
// walks, the overlay kinds of an instance, and the animated material constants.
#include "Engine/Model/MdlOverlay.h"

#include "../Gr/GrTestFixture.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlMtlSet.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Sound/Snd.h"
#include "MdlWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

class MdlOverlay : public GrTest {};

TEST(MdlOverlayClip, PolygonsKeepTheFrontSide) {
    struct Case {
        float a, d;          // plane a*x + d
        uint32_t corners;    // left
        float minX, maxX;
    } const cases[] = {
        {1, 0.5f, 4, -0.5f, 1},  // cut through: two new corners
        {1, 2, 4, -1, 1},        // all in front: unchanged
        {1, -2, 0, 0, 0},        // all behind: empty
        {1, 1, 4, -1, 1},        // an edge on the plane, the rest in front: unchanged
        {1, -1, 0, 0, 0},        // an edge on the plane, the rest behind: empty
    };
    for (const Case& c : cases) {
        TArray<Coord3f> square;
        square.Add({-1, -1, 0});
        square.Add({1, -1, 0});
        square.Add({1, 1, 0});
        square.Add({-1, 1, 0});
        IMdlTexClipPolygon(&square, c.a, 0, 0, c.d);
        ASSERT_EQ(square.Count(), c.corners) << c.d;
        float lo = 1e9f, hi = -1e9f;
        for (const Coord3f& p : square) {
            lo = std::fmin(lo, p.x);
            hi = std::fmax(hi, p.x);
        }
        if (c.corners) {
            EXPECT_FLOAT_EQ(lo, c.minX) << c.d;
            EXPECT_FLOAT_EQ(hi, c.maxX) << c.d;
        }
    }
    // A diagonal through two corners keeps them: three corners, no new ones.
    TArray<Coord3f> diag;
    diag.Add({-1, -1, 0});
    diag.Add({1, -1, 0});
    diag.Add({1, 1, 0});
    diag.Add({-1, 1, 0});
    IMdlTexClipPolygon(&diag, 1, 1, 0, 0);
    ASSERT_EQ(diag.Count(), 3u);
    EXPECT_EQ(diag[0].x, 1.0f);
    EXPECT_EQ(diag[0].y, -1.0f);
    EXPECT_EQ(diag[2].x, -1.0f);
    // A corner cut off a triangle gives a quad.
    TArray<Coord3f> tri;
    tri.Add({0, 0, 0});
    tri.Add({2, 0, 0});
    tri.Add({0, 2, 0});
    IMdlTexClipPolygon(&tri, -1, 0, 0, 1); // keep x <= 1
    EXPECT_EQ(tri.Count(), 4u);
}

TEST(MdlOverlayClip, ABoxHullGivesSixQuadsAndThreePlanesStayOpen) {
    const MdlHullPlane box[6] = {{1, 0, 0, -10}, {-1, 0, 0, -10}, {0, 1, 0, -20},
                                 {0, -1, 0, -20}, {0, 0, 1, -30}, {0, 0, -1, -30}};
    TArray<MdlHullVertex> v;
    TArray<uint16_t> idx;
    IMdlTexHullPolygons(box, 6, &v, &idx);
    ASSERT_EQ(v.Count(), 24u);
    EXPECT_EQ(idx.Count(), 36u);
    for (const MdlHullVertex& p : v) {
        // Cut from squares of 100,000: single-precision rounding near that scale.
        EXPECT_NEAR(std::fabs(p.position.x), 10, 0.02f);
        EXPECT_NEAR(std::fabs(p.position.y), 20, 0.02f);
        EXPECT_NEAR(std::fabs(p.position.z), 30, 0.02f);
    }
    EXPECT_EQ(v[0].normal.x, 1.0f);
    // Fans: (g, g + i - 1, g + i).
    EXPECT_EQ(idx[3], 0u);
    EXPECT_EQ(idx[4], 2u);
    EXPECT_EQ(idx[5], 3u);
    // Three planes: every face is cut by two others but reaches the square's edge.
    TArray<MdlHullVertex> open;
    TArray<uint16_t> openIdx;
    IMdlTexHullPolygons(box, 3, &open, &openIdx);
    ASSERT_EQ(open.Count(), 12u);
    float reach = 0;
    for (const MdlHullVertex& p : open)
        reach = std::fmax(reach, std::fabs(p.position.z));
    EXPECT_GT(reach, 90000.0f);
}

TEST(MdlOverlayClip, PlanesAreNormalisedAndDirectionlessOnesLeftOut) {
    const MdlHullPlane scaled[6] = {{2, 0, 0, -20}, {-1, 0, 0, -10}, {0, 3, 0, -60},
                                    {0, -1, 0, -20}, {0, 0, 1, -30}, {0, 0, -1, -30}};
    TArray<MdlHullVertex> v;
    TArray<uint16_t> idx;
    IMdlTexHullPolygons(scaled, 6, &v, &idx);
    ASSERT_EQ(v.Count(), 24u);
    for (const MdlHullVertex& p : v) {
        EXPECT_NEAR(std::fabs(p.position.x), 10, 0.02f);
        EXPECT_NEAR(std::fabs(p.position.y), 20, 0.02f);
    }
    const MdlHullPlane withNull[2] = {{0, 0, 0, 5}, {1, 0, 0, -10}};
    TArray<MdlHullVertex> one;
    TArray<uint16_t> oneIdx;
    IMdlTexHullPolygons(withNull, 2, &one, &oneIdx);
    EXPECT_EQ(one.Count(), 4u);
}

TEST(MdlOverlayClip, HullColoursByFlagWord) {
    struct Case {
        uint32_t flags, color;
    } const cases[] = {{0, 0xFF000000}, {1, 0x6000FF00}, {3, 0x6000FF00}, {2, 0x600000FF},
                       {12, 0x60CF6060}, {4, 0x60FFFF00}, {13, 0x6000FF00}, {8, 0x6000FFFF},
                       {0x10, 0x60000000}};
    for (const Case& c : cases)
        EXPECT_EQ(IMdlTexHullColor(c.flags), c.color) << c.flags;
}

TEST_F(MdlOverlay, TheHullGeosetHasTheHullFormat) {
    const MdlHullPlane box[6] = {{1, 0, 0, -1}, {-1, 0, 0, -1}, {0, 1, 0, -1},
                                 {0, -1, 0, -1}, {0, 0, 1, -1}, {0, 0, -1, -1}};
    HGrGeoset geoset = IMdlTexBuildHullGeoset(box, 6);
    ASSERT_TRUE(geoset);
    HandleClose(geoset);
    EXPECT_EQ(IMdlTexBuildHullGeoset(box, 0), nullptr);
}

// ----- path lines

ModelPathPoint MdlPoint(uint32_t flags, uint32_t kind, float x, float y, float z) {
    ModelPathPoint p;
    p.words[0] = flags << 8 | kind << 16;
    const float xyz[3] = {x, y, z};
    std::memcpy(&p.words[1], xyz, 12);
    return p;
}

TEST(MdlOverlayPath, WallsAndStripsFollowTheLinesAndSkipMalformedRecords) {
    // A-B-C (C ends the line, kind 0), a single point, D-E (kind 1, E ends), then an end
    // point where a segment would start, and a last record with nothing after it.
    const ModelPathPoint points[] = {
        MdlPoint(0, 0, 0, 0, 0),     MdlPoint(0, 0, 100, 0, 0),
        MdlPoint(MODEL_FLAG_COLLISION_END, 0, 100, 50, 0),
        MdlPoint(MODEL_FLAG_COLLISION_SINGLE, 0, 7, 8, 9),
        MdlPoint(0, 3, 0, 0, 10),    MdlPoint(MODEL_FLAG_COLLISION_END, 3, 0, 30, 10),
        MdlPoint(MODEL_FLAG_COLLISION_END, 0, 1, 1, 1),
        MdlPoint(0, 0, 2, 2, 2)};
    MdlOverlayMesh walls[2];
    {
        CGrLogCapture log;
        IMdlTexPathWalls(points, 8, walls);
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_NE(log.Messages()[0].find("2 path points"), std::string::npos);
    }
    // Two kind-0 walls (A-B, B-C; the walk goes on after C), one kind-1 wall.
    ASSERT_EQ(walls[0].vertices.Count(), 8u);
    ASSERT_EQ(walls[1].vertices.Count(), 4u);
    EXPECT_EQ(walls[0].indices.Count(), 12u);
    const uint16_t second[6] = {4, 5, 6, 4, 6, 7};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(walls[0].indices[6 + i], second[i]);
    EXPECT_EQ(walls[0].vertices[0].z, -100.0f);
    EXPECT_EQ(walls[0].vertices[1].z, 100.0f);
    EXPECT_EQ(walls[0].vertices[2].x, 100.0f);
    EXPECT_EQ(walls[0].vertices[6].y, 50.0f); // B-C: C above
    EXPECT_EQ(walls[1].vertices[0].z, 10.0f - 25.0f);
    EXPECT_EQ(walls[1].vertices[1].z, 10.0f);
    EXPECT_EQ(walls[1].vertices[3].y, 30.0f);

    MdlOverlayMesh flat[3];
    {
        CGrLogCapture log;
        IMdlTexPathStrips(points, 8, flat);
    }
    ASSERT_EQ(flat[0].vertices.Count(), 8u);
    ASSERT_EQ(flat[1].vertices.Count(), 4u);
    ASSERT_EQ(flat[2].vertices.Count(), 4u);
    // A-B along x: the strip spreads 10 along y; D-E along y: 5 along x.
    EXPECT_EQ(flat[0].vertices[0].y, -10.0f);
    EXPECT_EQ(flat[0].vertices[1].y, 10.0f);
    EXPECT_EQ(flat[0].vertices[3].x, 100.0f);
    EXPECT_EQ(flat[1].vertices[0].x, 5.0f);
    EXPECT_EQ(flat[1].vertices[1].x, -5.0f);
    const uint16_t strip[6] = {0, 1, 2, 1, 2, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(flat[1].indices[i], strip[i]);
    // The single point: 40 x 40 at its height.
    EXPECT_EQ(flat[2].vertices[0].x, 7.0f - 20.0f);
    EXPECT_EQ(flat[2].vertices[2].y, 8.0f + 20.0f);
    EXPECT_EQ(flat[2].vertices[1].z, 9.0f);
}

TEST(MdlOverlayPath, GroupColoursByTableEntry) {
    const uint32_t want[] = {0xFF0000FF, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (uint32_t t = 0; t < 6; ++t)
        EXPECT_EQ(IMdlTexGroupColor(t), want[t]) << t;
}

// ----- overlay models of instances

class MdlOverlayModels : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        ImgStartup();
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        ModelSetKeepUnused(1);
    }
    void TearDown() override {
        ModelSetKeepUnused(0);
        ModelShutdown();
        MdlCacheFlush();
        SndShutdown();
        TimeUseSystemClock();
        GrTest::TearDown();
    }
    // The records of a file of one or two geosets (the second one grouped) and the
    // skeleton given.
    static HModel Create(const char16_t* name, const MdlTestSkeleton& skeleton,
                         const MdlTestGeometry& geometry) {
        CModelGeom* geom = CModelGeom::Create(name);
        IMdlCacheAdd(geom);
        MdlBytes names = MdlWriteNames({u"a.dds"});
        MdlReadNameList(geom, names.data(), uint32_t(names.size()), &geom->m_texNames);
        MdlBytes bytes = MdlWriteGeometry(geometry);
        EXPECT_EQ(MdlParseGeometry(geom, bytes.data(), uint32_t(bytes.size())), 0u);
        CModelSkel* skel = CModelSkel::Create(name);
        IMdlCacheAdd(skel);
        MdlBytes s = MdlWriteSkeleton(skeleton);
        EXPECT_EQ(MdlParseSkeleton(skel, s.data(), uint32_t(s.size())), 0u);
        return ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
    }
    static MdlTestGeometry TwoGeosets() {
        MdlTestGeometry g;
        g.layered[0].texs = {MdlTestLayeredTex{}};
        MdlTestGeoset grouped;
        grouped.storedFvf = 0x1 | 0x2;
        grouped.vertexGroups = {0, 1, 1};
        grouped.groups = {1, 2};
        grouped.palette = {0, 1, 2};
        g.geosets.push_back(grouped);
        return g;
    }
    static uint32_t Submodels(HGrModel model) {
        return model ? IGrModelFromHandle(model)->m_submodel.Count() : 0;
    }
    // The box around a submodel's vertices: {min x, max x, min z, max z}.
    static std::vector<float> Bounds(HGrModel model, uint32_t submodel) {
        const CIGrGeosetData* d = IGrModelFromHandle(model)->m_submodel[submodel].geoset->m_data;
        std::vector<float> box = {1e9f, -1e9f, 1e9f, -1e9f};
        for (uint32_t v = 0; v < d->m_vertexCount; ++v) {
            Coord3f p;
            std::memcpy(&p, d->m_vertices + uint64_t(v) * d->m_vertexSize, 12);
            box = {std::fmin(box[0], p.x), std::fmax(box[1], p.x), std::fmin(box[2], p.z),
                   std::fmax(box[3], p.z)};
        }
        return box;
    }
};

TEST_F(MdlOverlayModels, KindsBuildTheirViewsFromTheGeometry) {
    MdlTestSkeleton skeleton;
    skeleton.cylinders = {MdlFileCylinder{0, 30, 200, 0}, MdlFileCylinder{1, 20, -50, 0}};
    HModel model = Create(u"overlay", skeleton, TwoGeosets());
    ASSERT_TRUE(ModelIsValid(model));
    CModel* m = ModelGet(model);
    // Two event records behind their keys (the file's would need sound paths).
    uint8_t events[2 * 22] = {};
    const MdlFileSoundEvent records[2] = {{0, 0, 0.0f, 10, 0, 0}, {0, 0, 300.0f, 0, 0, 0}};
    std::memcpy(events + 8, &records[0], 18);
    std::memcpy(events + 8 + 18, &records[1], 18);
    m->m_skel->m_soundEventCount = 2;
    m->m_skel->m_soundEvents = events;
    CModelGeom* geom = m->m_geom;
    // The collision data as its readers give it: a box hull (flag 1) and an open one
    // (flag 12) of three planes; a path of two kind-0 walls.
    TArray<uint32_t> flags, counts;
    TArray<ModelPlane> planes;
    const ModelPlane box[6] = {{{1, 0, 0, -10}}, {{-1, 0, 0, -10}}, {{0, 1, 0, -10}},
                               {{0, -1, 0, -10}}, {{0, 0, 1, -10}}, {{0, 0, -1, -10}}};
    flags.Add(1);
    counts.Add(6);
    flags.Add(12);
    counts.Add(3);
    for (const ModelPlane& p : box)
        planes.Add(p);
    for (int i = 0; i < 3; ++i)
        planes.Add(box[i]);
    IMdlTexBuildHullGeosetsFrom(geom, flags, counts, planes);
    TArray<ModelPathPoint> path;
    path.Add(MdlPoint(0, 0, 0, 0, 0));
    path.Add(MdlPoint(0, 0, 100, 0, 0));
    path.Add(MdlPoint(MODEL_FLAG_COLLISION_END, 0, 100, 50, 0));
    path.Add(MdlPoint(MODEL_FLAG_COLLISION_SINGLE, 0, 7, 8, 9));
    IMdlTexBuildPathGeosetsFrom(geom, path);
    IMdlTexBuildFlatPathGeosetsFrom(geom, path);
    const uint32_t own = Submodels(m->m_grModel);
    ASSERT_EQ(own, 2u);

    const struct {
        uint32_t kind, submodels;
        bool bones;
    } cases[] = {
        {1, 2, false}, {2, 1, false}, {3, 3, false}, {4, 2, false}, {5, own, true},
        {6, own, true}, {7, 1, false}, {8, 1, false}, {9, 0, false}, {10, 4, false},
        {0, 0, false}, {11, 0, false},
    };
    for (const auto& c : cases) {
        m->m_flags &= ~uint32_t(MODEL_INSTANCE_FLAG_DIRTY);
        ModelSetEffectModel(model, c.kind);
        EXPECT_EQ(m->m_effectModelKind, c.kind);
        EXPECT_EQ(Submodels(m->m_grEffectModel), c.submodels) << c.kind;
        EXPECT_EQ((m->m_flags & MODEL_INSTANCE_FLAG_EFFECT_BONES) != 0, c.bones) << c.kind;
        if (!m->m_grEffectModel)
            continue;
        CIGrModel* gr = IGrModelFromHandle(m->m_grEffectModel);
        EXPECT_TRUE(m->m_flags & MODEL_INSTANCE_FLAG_DIRTY) << c.kind;
        EXPECT_EQ(gr->m_userData, MDL_OVERLAY_USER_DATA) << c.kind; // a loose file: id 0
        if (c.kind == 1) {
            EXPECT_EQ(gr->m_submodel[0].color, 0x6000FF00u);
            EXPECT_EQ(gr->m_submodel[1].color, 0x60CF6060u);
        }
        if (c.kind == 3) {
            EXPECT_EQ(gr->m_submodel[0].color, 0xFFFFFFFFu);
        }
        // Cylinders of 30 sides over their extents; event boxes of +-5, rings of the
        // event's float (1,080 for 0) reaching 50 up.
        const struct {
            uint32_t kind, submodel;
            std::vector<float> box;
        } shapes[] = {
            {7, 0, {-30, 30, -200, 0}},     {8, 0, {-20, 20, 0, 50}},
            {10, 0, {5, 15, -5, 5}},        {10, 1, {10 - 1080, 10 + 1080, -50, 0}},
            {10, 3, {-300, 300, -50, 0}},
        };
        for (const auto& shape : shapes) {
            if (shape.kind != c.kind)
                continue;
            std::vector<float> box = Bounds(m->m_grEffectModel, shape.submodel);
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(box[k], shape.box[k], 0.01f) << c.kind << " " << shape.submodel;
            if (c.kind != 10 || shape.submodel == 1) {
                EXPECT_EQ(gr->m_submodel[shape.submodel].geoset->m_data->m_vertexCount,
                          4u * MDL_OVERLAY_SIDES + 6)
                    << c.kind;
            }
        }
    }
    EXPECT_EQ(IMdlTexBuildEffectModel(m, 11), 0u);
    EXPECT_EQ(IMdlTexBuildEffectModel(m, 0), 0u);
    EXPECT_EQ(m->m_grEffectModel, nullptr);

    // The normals: every vertex twice, the copy 4 units along (0, 0, -1) without a
    // normal; degenerate triangles. The groups: white for one transform, red for two.
    ModelSetEffectModel(model, 5);
    const MdlOverlayGeom* ov = geom->m_overlay;
    ASSERT_TRUE(ov && ov->normalsGeosets && ov->normalsGeosets[0]);
    const CIGrGeosetData* lines = IGrGeosetFromHandle(ov->normalsGeosets[0])->m_data;
    ASSERT_EQ(lines->m_vertexCount, 6u);
    ASSERT_EQ(lines->m_indexCount, 9u);
    const CIGrGeosetData* base = IGrGeosetFromHandle(geom->m_geosets[0])->m_data;
    Coord3f p0, p1, src;
    std::memcpy(&src, base->m_vertices + base->m_vertexSize, 12);
    std::memcpy(&p0, lines->m_vertices + 2 * lines->m_vertexSize, 12);
    std::memcpy(&p1, lines->m_vertices + 3 * lines->m_vertexSize, 12);
    EXPECT_EQ(p0.x, src.x);
    EXPECT_EQ(p1.z, src.z - 4.0f);
    EXPECT_EQ(lines->m_indices[3], 2u);
    EXPECT_EQ(lines->m_indices[4], 3u);
    EXPECT_EQ(lines->m_indices[5], 3u);
    ModelSetEffectModel(model, 6);
    ASSERT_TRUE(ov->groupGeosets && ov->groupGeosets[1]);
    const CIGrGeosetData* groups = IGrGeosetFromHandle(ov->groupGeosets[1])->m_data;
    ASSERT_EQ(groups->m_vertexSize, 20u);
    uint32_t colors[3];
    for (uint32_t v = 0; v < 3; ++v)
        std::memcpy(&colors[v], groups->m_vertices + 20 * v + 16, 4);
    EXPECT_EQ(colors[0], 0xFFFFFFFFu);
    EXPECT_EQ(colors[1], 0xFFFF0000u);
    EXPECT_EQ(groups->m_groupCount, 2u);
    // A rebuild of the instance keeps the kind and makes the overlay again.
    HGrModel before = m->m_grEffectModel;
    IMdlTexRebuildEffectModel(m);
    EXPECT_NE(m->m_grEffectModel, nullptr);
    EXPECT_NE(m->m_grEffectModel, before);
    EXPECT_TRUE(m->m_flags & MODEL_INSTANCE_FLAG_EFFECT_BONES);
    m->m_skel->m_soundEventCount = 0;
    m->m_skel->m_soundEvents = nullptr;
    HandleClose(model);
}

TEST_F(MdlOverlayModels, WithoutCollisionDataOrLightsThereIsNoOverlay) {
    MdlTestGeometry lit = TwoGeosets();
    MdlFileLight light{};
    lit.lights = {light};
    HModel model = Create(u"plain", MdlTestSkeleton{}, MdlTestGeometry{});
    HModel lamp = Create(u"lamp", MdlTestSkeleton{}, lit);
    CModel* m = ModelGet(model);
    for (uint32_t kind = 1; kind <= 4; ++kind) {
        CGrLogCapture log;
        ModelSetEffectModel(model, kind);
        EXPECT_EQ(m->m_grEffectModel, nullptr) << kind;
    }
    // One attempt: the count stays -1 and the file is not read again.
    EXPECT_EQ(m->m_geom->m_overlay->hullCount, -1);
    ModelSetEffectModel(model, 9);
    EXPECT_EQ(m->m_grEffectModel, nullptr);
    ModelSetEffectModel(lamp, 9);
    ASSERT_EQ(Submodels(ModelGet(lamp)->m_grEffectModel), 1u);
    const std::vector<float> pole = {-100, 100, -5000, 5000};
    EXPECT_EQ(Bounds(ModelGet(lamp)->m_grEffectModel, 0), pole);
    // An instance without geometry (the placeholder) gets no mirror views.
    HModel empty = Create(u"empty", MdlTestSkeleton{}, [] {
        MdlTestGeometry g;
        g.geosets.clear();
        return g;
    }());
    ModelSetEffectModel(empty, 5);
    EXPECT_EQ(ModelGet(empty)->m_grEffectModel, nullptr);
    EXPECT_FALSE(ModelGet(empty)->m_flags & MODEL_INSTANCE_FLAG_EFFECT_BONES);
    HandleClose(model);
    HandleClose(lamp);
    HandleClose(empty);
}

// ----- animated material constants

TEST_F(MdlOverlayModels, AnimatedConstantsReachTheSubmodelsOfTheirMaterial) {
    MdlTestSkeleton skeleton;
    skeleton.keyedB = {MdlTestKeyed{7, {0, 100}}};  // scalar
    skeleton.keyedC = {MdlTestKeyed{8, {0, 100}}};  // byte
    skeleton.keyedD = {MdlTestKeyed{9, {0, 100}}};  // four floats
    skeleton.colorAnims = {MdlTestKeyed{5, {0, 100}}};
    HModel model = Create(u"consts", skeleton, TwoGeosets());
    CModel* m = ModelGet(model);
    // The key values the writer leaves 0, set here.
    auto values = [](const MdlRecordList& list) {
        return const_cast<uint8_t*>(list.records[0]) + 8 + 4 * 2;
    };
    const float scalar[2] = {1.0f, 3.0f};
    std::memcpy(values(m->m_skel->m_keyedB), scalar, 8);
    const uint8_t bytes[2] = {0, 255};
    std::memcpy(values(m->m_skel->m_keyedC), bytes, 2);
    const float four[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    std::memcpy(values(m->m_skel->m_keyedD), four, 32);
    const uint8_t argb[8] = {0, 0, 0, 0, 255, 128, 64, 254}; // blue, green, red, alpha
    std::memcpy(values(m->m_skel->m_colorAnims), argb, 8);
    m->m_seqState[0].time = 50;

    const struct {
        uint32_t flags, bound;
        float want[4];
    } cases[] = {
        {0x2 | 0x1, 1, {2, 2, 2, 2}},
        {0x6 | 0x1, 1, {127 / 255.0f, 127 / 255.0f, 127 / 255.0f, 127 / 255.0f}},
        {0x0 | 0x1, 1, {2, 3, 4, 5}},
        {0x4 | 0x1, 1, {32 / 255.0f, 64 / 255.0f, 127 / 255.0f, 127 / 255.0f}},
        {0x2 | 0x1, 0, {0, 0, 0, 0}},
        {0x2 | 0x1, 2, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        MdlBinaryConst k{c.flags, 0, c.bound, 1, "x"};
        float got[4];
        IMdlMtlConstValue(m, k, got);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(got[i], c.want[i]) << c.flags << " " << c.bound << " " << i;
    }

    // One constant named by material 0's range in the opaque set: both geosets (material
    // 0) get it; the set's range is what counts.
    MdlBinaryConst consts[1] = {{0x2 | 0x1, 0, 1, 77, "x"}};
    CModelGeom* geom = m->m_geom;
    MdlBinaryMtls saved = geom->m_binaryMtls;
    geom->m_binaryMtls.mtlCount = 1;
    geom->m_binaryMtls.constCount = 1;
    geom->m_binaryMtls.consts = consts;
    CModelMtlSet* set = m->m_iOpaqueMtls;
    set->constants.Add(0);
    set->constFirst[0] = 0;
    set->constEnd[0] = 1;
    IMdlAnimColorsAndVisibility(m); // the frame's colour step runs the constants
    CIGrModel* gr = IGrModelFromHandle(m->m_grModel);
    for (uint32_t s = 0; s < 2; ++s) {
        ASSERT_EQ(gr->m_submodel[s].constantCount, 1u) << s;
        EXPECT_EQ(gr->m_submodel[s].constant[0].id, 77u);
        EXPECT_EQ(gr->m_submodel[s].constant[0].value[0], 2.0f);
    }
    // Faded, the translucent set is in force: its empty range changes nothing.
    m->m_alpha = 100;
    m->m_seqState[0].time = 100;
    IMdlAnimMaterialConstants(m);
    EXPECT_EQ(gr->m_submodel[0].constant[0].value[0], 2.0f);
    m->m_alpha = 255;
    IMdlAnimMaterialConstants(m);
    EXPECT_EQ(gr->m_submodel[0].constant[0].value[0], 3.0f);
    set->constEnd[0] = 0;
    set->constants.Shrink(0);
    geom->m_binaryMtls = saved;
    HandleClose(model);
}

} // namespace

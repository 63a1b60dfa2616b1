#include "Engine/Gr/GrRender.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatShader.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {


// Geometry of chosen index and vertex counts at a chosen bound.
class CRenderQueueDyn final : public CIGrDynGeometry {
public:
    CRenderQueueDyn(uint32_t indices, uint32_t vertices, const GrBound& bound)
        : CIGrDynGeometry(0), m_indices(indices), m_vertices(vertices) {
        m_bound = bound;
    }
    uint32_t GetFvf() const override { return GR_FVF_POSITION; }
    void OutputVertices(uint32_t, void*, uint32_t, uint32_t, uint16_t*, const GrMatrix*,
                        const GrMatrix*, int*, uint32_t) override {}
    uint32_t GetIndexCount() const override { return m_indices; }
    uint32_t GetVertexCount() const override { return m_vertices; }

    uint32_t m_indices;
    uint32_t m_vertices;
};

struct RenderQueueSub {
    uint32_t indices;
    uint32_t vertices;
    float z;      // bound centre on the view axis; the camera looks along +z from 0
    float radius;
    uint32_t sortOrder;
    uint32_t visible;
};

// A dying child's log reaches the death test only through its stderr.
void RenderQueueLogToStderr(uint32_t, const char16_t* text) {
    for (; *text; ++text)
        std::fputc(*text < 0x80 ? char(*text) : '?', stderr);
    std::fputc('\n', stderr);
}

uint32_t RenderQueueCounter(uint32_t counter) {
    return GrPerfGetCounter(counter, GR_PERIOD_CURRENT);
}

class GrRenderQueueTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        m_devices = new CGrTestDevices(1);
        m_deviceId = m_devices->Ids()[0];
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
    }
    void TearDown() override {
        GrModelEndSubFrame(m_deviceId);
        for (HHandle h : m_handles)
            HandleClose(h);
        delete m_devices;
        IGrTransformReset();
        GrTest::TearDown();
    }
    HHandle Keep(HHandle h) {
        m_handles.push_back(h);
        return h;
    }
    HGrMaterial Material(uint32_t sortOrder, uint32_t flags = 0) {
        HGrTexture texture = Keep(IGrTextureCreate());
        const uint32_t op = 0;
        const int32_t slot = 0;
        return Keep(GrMaterialCreate(1, &texture, &op, nullptr, &slot, nullptr, flags, sortOrder));
    }
    // A model bound to the current frustum.
    CIGrModel* Model(const std::vector<RenderQueueSub>& subs, HGrMaterial notReady = nullptr) {
        std::vector<HHandle> geometry, materials;
        std::vector<uint32_t> visible;
        for (const RenderQueueSub& s : subs) {
            GrBound bound = {{0, 0, s.z}, s.radius, {s.radius, s.radius, s.radius}};
            geometry.push_back(Keep(HandleCreate(new CRenderQueueDyn(s.indices, s.vertices, bound),
                                                 "HGrDynaset", GR_GEOMETRY_KEY)));
            materials.push_back(s.sortOrder ? Material(1) : notReady);
            visible.push_back(s.visible);
        }
        HGrModel model = Keep(GrModelCreate(uint32_t(subs.size()), geometry.data(),
                                            materials.data(), visible.data(), nullptr));
        GrModelSetFrustum(model);
        CIGrModel* ptr = IGrModelFromHandle(model);
        // Opaque materials take only some sort orders; queueing reads the record's.
        for (uint32_t i = 0; i < subs.size(); ++i)
            if (subs[i].sortOrder)
                ptr->m_submodel[i].sortOrder = subs[i].sortOrder;
        return ptr;
    }
    // Submodel indices per sort group after one call.
    std::vector<std::vector<uint32_t>> Queue(CIGrModel* model, uint32_t mask, uint32_t flags) {
        GrSortGroup groups[GR_SORTS];
        GrModelQueueRender(m_deviceId, model, mask, flags, groups);
        std::vector<std::vector<uint32_t>> out(GR_SORTS);
        for (uint32_t g = 0; g < GR_SORTS; ++g)
            for (GrSubmodel* sub : groups[g])
                out[g].push_back(sub->index);
        return out;
    }

    CGrTestDevices* m_devices = nullptr;
    uint32_t m_deviceId = 0;
    std::vector<HHandle> m_handles;
};

TEST_F(GrRenderQueueTest, RenderGroupMaskAndSortOrderSixteen) {
    CIGrModel* model = Model({{3, 3, 50, 1, 1, 1}, {3, 3, 50, 1, 16, 1}, {6, 4, 60, 1, 5, 1}});
    IGrModelSetRenderGroup(model, 3);
    auto none = Queue(model, ~(1u << 3), 0);
    for (const auto& g : none)
        EXPECT_TRUE(g.empty());
    // Listed and referenced even when nothing of it is drawn.
    EXPECT_EQ(model->m_renderRefCount, 1u);

    auto rest = Queue(model, 1u << 3, 0);
    EXPECT_EQ(rest[1], std::vector<uint32_t>{0});
    EXPECT_EQ(rest[5], std::vector<uint32_t>{2});
    EXPECT_TRUE(rest[16].empty());
    auto last = Queue(model, ~0u, GR_RENDER_LAST_SORT_ONLY);
    EXPECT_EQ(last[16], std::vector<uint32_t>{1});
    EXPECT_TRUE(last[1].empty() && last[5].empty());

    EXPECT_EQ(model->m_renderRefCount, 3u);
    EXPECT_EQ(IGrModelGetRenderListCount(m_deviceId), 3u);
    GrModelEndSubFrame(m_deviceId);
    EXPECT_EQ(model->m_renderRefCount, 0u);
    EXPECT_EQ(IGrModelGetRenderListCount(m_deviceId), 0u);
    GrModelEndSubFrame(m_deviceId + 100); // beyond the lists: nothing
}

TEST_F(GrRenderQueueTest, SkipsHiddenCulledEmptyAndNotReady) {
    HGrMaterial waiting = Material(2);
    CIGrMaterial* waitingPtr = IGrMaterialFromHandle(waiting);
    waitingPtr->m_valid = false;
    ASSERT_FALSE(IGrMaterialIsReady(waitingPtr));
    CIGrModel* model = Model({
        {3, 3, 50, 1, 2, 0},   // hidden
        {3, 3, -50, 1, 2, 1},  // behind the camera
        {0, 2, 50, 1, 2, 1},   // no triangles (no indices, 2 vertices)
        {3, 3, 50, 1, 0, 1},   // material not ready
        {0, 3, 40, 1, 2, 1},   // no indices: vertices / 3
        {9, 5, 30, 1, 2, 1},
    }, waiting);
    uint32_t before[5] = {RenderQueueCounter(GR_COUNTER_SUBMODELS),
                          RenderQueueCounter(GR_COUNTER_SUBMODELS_QUEUED),
                          RenderQueueCounter(GR_COUNTER_TRIANGLES),
                          RenderQueueCounter(GR_COUNTER_VERTICES),
                          RenderQueueCounter(GR_COUNTER_TRANSFORMS)};
    auto groups = Queue(model, ~0u, 0);
    EXPECT_EQ(groups[2], (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(RenderQueueCounter(GR_COUNTER_SUBMODELS) - before[0], 6u);
    EXPECT_EQ(RenderQueueCounter(GR_COUNTER_SUBMODELS_QUEUED) - before[1], 2u);
    EXPECT_EQ(RenderQueueCounter(GR_COUNTER_TRIANGLES) - before[2], 1u + 3u);
    EXPECT_EQ(RenderQueueCounter(GR_COUNTER_VERTICES) - before[3], 3u + 5u);
    EXPECT_EQ(RenderQueueCounter(GR_COUNTER_TRANSFORMS) - before[4],
              model->m_textureTransform.Count() + model->m_combiner.GetWorldTransformCount());

    // Queued records carry the frustum; the nearer one has the smaller depth.
    const GrSubmodel& far4 = model->m_submodel[4];
    const GrSubmodel& near5 = model->m_submodel[5];
    EXPECT_EQ(near5.frustumId, model->m_frustum->GetId());
    EXPECT_EQ(model->m_submodel[0].frustumId, DDI_INVALID_ID);
    EXPECT_GT(far4.distance, near5.distance);
    EXPECT_GT(near5.distance, 0.0f);
    waitingPtr->m_valid = true;
}

TEST_F(GrRenderQueueTest, NegativeDistanceBecomesZero) {
    // A sphere around the camera passes the frustum with a depth below zero.
    CIGrModel* model = Model({{3, 3, 0, 20, 1, 1}});
    uint32_t id, count;
    const Plane4f *planes, *occluders;
    float length, raw = 0;
    GrFrustumGetCullData(model->m_frustum, &id, &planes, &length, &count, &occluders);
    GrBound bound = {{0, 0, 0}, 20, {20, 20, 20}};
    ASSERT_TRUE(GrBoundTestFrustum(bound, planes, length, count, occluders, &raw));
    ASSERT_LT(raw, 0.0f);
    model->m_submodel[0].distance = -1;
    auto groups = Queue(model, ~0u, 0);
    ASSERT_EQ(groups[1], std::vector<uint32_t>{0});
    EXPECT_EQ(model->m_submodel[0].distance, 0.0f);
}

TEST_F(GrRenderQueueTest, QueuedMaterialsPreloadTheirTextures) {
    CIGrModel* model = Model({{3, 3, 50, 1, 1, 1}});
    GrIdClearPreload(m_deviceId);
    Queue(model, ~0u, 0);
    GrTestQueueClear(m_deviceId, 1);
    GrIdFlushPreload(m_deviceId);
    auto packets = GrTestPackets(GrTestQueue(m_deviceId, 1));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].type, uint32_t(DDI_PRELOAD_TEXTURES));
    auto* marked = reinterpret_cast<const DdiPreloadTextures*>(packets[0].data);
    uint32_t bits = 0;
    for (uint32_t w = 0; w < marked->wordCount; ++w)
        bits |= DdiPreloadTexturesWords(marked)[w];
    EXPECT_NE(bits, 0u);

    // Nothing queued, nothing preloaded.
    CIGrModel* behind = Model({{3, 3, -50, 1, 1, 1}});
    GrIdClearPreload(m_deviceId);
    Queue(behind, ~0u, 0);
    GrTestQueueClear(m_deviceId, 1);
    GrIdFlushPreload(m_deviceId);
    // A cleared list keeps its words, all zero.
    for (const GrTestPacket& p : GrTestPackets(GrTestQueue(m_deviceId, 1))) {
        auto* preload = reinterpret_cast<const DdiPreloadTextures*>(p.data);
        for (uint32_t w = 0; w < preload->wordCount; ++w)
            EXPECT_EQ(DdiPreloadTexturesWords(preload)[w], 0u) << w;
    }
}

TEST_F(GrRenderQueueTest, PreconditionFailures) {
    CIGrModel* model = Model({{3, 0, 50, 1, 1, 1}});
    GrSortGroup groups[GR_SORTS];
    EXPECT_EXIT(GrModelQueueRender(m_deviceId, model, ~0u, 0, groups),
                ::testing::ExitedWithCode(1), ::testing::HasSubstr("vertexCount"));
    CIGrModel* unbound = Model({{3, 3, 50, 1, 1, 1}});
    GrFrustumRelease(unbound->m_frustum);
    unbound->m_frustum = nullptr;
    EXPECT_EXIT(GrModelQueueRender(m_deviceId, unbound, ~0u, 0, groups),
                ::testing::ExitedWithCode(1), ::testing::HasSubstr("m_frustum"));
    CIGrModel* bad = Model({{3, 3, 50, 1, 1, 1}});
    bad->m_submodel[0].sortOrder = GR_SORTS;
    EXPECT_EXIT(GrModelQueueRender(m_deviceId, bad, ~0u, 0, groups), ::testing::ExitedWithCode(1),
                ::testing::HasSubstr("submodel->sortOrder < GR_SORTS"));
    bad->m_submodel[0].sortOrder = 1;
}

// One triangle across the view axis at z = 10.
TEST_F(GrRenderQueueTest, RayTestUnitLengthAndTranslucentSkip) {
    const float vertices[3][3] = {{-5, -5, 10}, {5, -5, 10}, {0, 5, 10}};
    const uint16_t indices[3] = {0, 2, 1};
    HHandle geoset = Keep(GrGeosetCreate(3, GR_FVF_POSITION, vertices, 3, indices, 0));
    HGrMaterial material = Material(1);
    HGrModel model = Keep(GrModelCreate(1, &geoset, &material, nullptr, nullptr));
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    const float origin[3] = {0, 0, 0};
    const float nearlyUnit[3] = {0, 0, 1.005f};
    float dist = 100;
    EXPECT_EQ(GrModelIntersectRay(model, origin, nearlyUnit, 0, &dist, 0), 1u);
    EXPECT_NEAR(dist, 10, 0.1);
    const float away[3] = {0, 0, -1};
    dist = 100;
    EXPECT_EQ(GrModelIntersectRay(model, origin, away, 0, &dist, 0), 0u);
    EXPECT_EQ(dist, 100.0f);

    IGrModelFromHandle(model)->m_submodel[0].shaderFlags |= GR_SHADER_TRANSLUCENT;
    const float unit[3] = {0, 0, 1};
    dist = 100;
    EXPECT_EQ(GrModelIntersectRay(model, origin, unit, 0, &dist, GR_RAY_SKIP_TRANSLUCENT), 0u);
    EXPECT_EQ(GrModelIntersectRay(model, origin, unit, 0.01f, &dist, 0), 1u);

    const float tooLong[3] = {0, 0, 1.01f};
    EXPECT_EXIT(
        {
            LogAddSink(RenderQueueLogToStderr);
            GrModelIntersectRay(model, origin, tooLong, 0, &dist, 0);
        },
        ::testing::ExitedWithCode(1),
        ::testing::AllOf(::testing::HasSubstr("(0, 0, 1.01) magnitude 1.01"),
                         ::testing::HasSubstr("Invalid unit vector")));
}

} // namespace

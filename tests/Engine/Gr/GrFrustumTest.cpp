/*
 * Tests how a view frustum is derived from the transform stacks, shared by reference count and
 * recycled through a pool. GrFrustumGetCurrent builds one on demand; a change to the view or
 * projection stack drops it, and once its last reference is gone it waits in the pool.
 * GrFrustumGetCullData yields the planes and occluders that are fed to GrBoundTestFrustum. Model
 * matrices reach the back end through callbacks that the second fixture installs and that serve
 * data held in a test model.
 */
#include "Engine/Gr/GrFrustum.h"

#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTransform.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kFrustumPi = 3.14159265f;

// Each test runs with one device (a frustum needs one) and fresh transform stacks;
// the device's destruction empties the pool.
class GrFrustumTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        IGrTransformReset();
        m_devices = std::make_unique<CGrTestDevices>(1);
    }
    void TearDown() override {
        m_devices.reset();
        EXPECT_EQ(IGrFrustumGetPoolCount(), 0u);
        IGrTransformReset();
        GrTest::TearDown();
    }
    std::unique_ptr<CGrTestDevices> m_devices;
};

// Signed distance of a point from a plane. Since the frustum's normals point outwards, a negative
// result is inside and a positive one outside.
float FrustumTestSide(const Plane4f& p, const Coord3f& v) {
    return p.a * v.x + p.b * v.y + p.c * v.z + p.d;
}

MATCHER_P3(NearPoint, x, y, z, "") {
    return std::fabs(arg.x - x) < 1e-2f && std::fabs(arg.y - y) < 1e-2f &&
           std::fabs(arg.z - z) < 1e-2f;
}

TEST_F(GrFrustumTest, PerspectiveFrustumFromTheStacks) {
    // With a 90-degree view and aspect 1 the half width equals the depth, so the far corners at
    // depth 1000 lie at 1000 to either side.
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, kFrustumPi / 2, 1000, 1, GR_PERSPECTIVE_VERTICAL);
    CIGrFrustum* f = GrFrustumGetCurrent();
    EXPECT_EQ(IGrFrustumGetCurrent(), f); // unchanged stacks: the same object
    EXPECT_EQ(f->GetType(), uint32_t(DDI_ID_FRUSTUM));
    EXPECT_EQ(IGrIdGetObject(DDI_ID_FRUSTUM, f->GetId()), f);
    EXPECT_EQ(f->GetRefCount(), 1);

    const Plane4f* planes;
    const Coord3f* points;
    GrFrustumGetPlanes(f, &planes, &points);
    EXPECT_THAT(points[0], NearPoint(0, 0, 0));
    // The far corners in clip order (-1,-1), (1,-1), (1,1), (-1,1); a 90-degree view.
    EXPECT_THAT(points[1], NearPoint(-1000, -1000, 1000));
    EXPECT_THAT(points[3], NearPoint(1000, 1000, 1000));
    for (int i = 1; i <= 4; ++i)
        EXPECT_FLOAT_EQ(points[i].z, 1000);
    uint32_t id, occluderCount;
    const Plane4f *cullPlanes, *occluders;
    float length;
    GrFrustumGetCullData(f, &id, &cullPlanes, &length, &occluderCount, &occluders);
    EXPECT_EQ(id, f->GetId());
    EXPECT_EQ(cullPlanes, planes);
    EXPECT_NEAR(length, 1000 * (1 - 1.0f / 1024), 1e-2);
    EXPECT_EQ(occluderCount, 0u);

    // Unit outward normals: inside points are on the negative side of all five.
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(planes[i].a * planes[i].a + planes[i].b * planes[i].b + planes[i].c * planes[i].c,
                    1, 1e-2);
    for (int i = 0; i < 5; ++i)
        EXPECT_LT(FrustumTestSide(planes[i], {0, 0, 500}), 0) << i;
    // At depth 500 the half width is 500, so 600 is outside by 100 on one side only, and 1001 is
    // just past the far plane. The order follows the planes: low x, low y, high x, high y, far.
    const Coord3f outside[5] = {{-600, 0, 500}, {0, -600, 500}, {600, 0, 500}, {0, 600, 500},
                                {0, 0, 1001}};
    for (int i = 0; i < 5; ++i)
        EXPECT_GT(FrustumTestSide(planes[i], outside[i]), 0) << i;
    EXPECT_NEAR(planes[GR_FRUSTUM_FAR].d, -1000, 1);
}

TEST_F(GrFrustumTest, OrthographicPlanes) {
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, {-10, -5, 10, 5}, 100);
    GrTransformTranslate(GR_TRANSFORM_VIEW, {0, 0, -50}); // camera at z = 50
    CIGrFrustum* f = GrFrustumGetCurrent();
    const Plane4f* planes;
    const Coord3f* points;
    GrFrustumGetPlanes(f, &planes, &points);
    EXPECT_THAT(points[0], NearPoint(0, 0, 50)); // the near rectangle's centre
    EXPECT_THAT(points[2], NearPoint(10, -5, 150));
    // A point is outside where a*x + b*y + c*z + d is positive. The first row gives -x - 10,
    // positive for x below -10; the last gives z - 150, the camera's 50 plus the depth of 100.
    const float expected[5][4] = {
        {-1, 0, 0, -10}, {0, -1, 0, -5}, {1, 0, 0, -10}, {0, 1, 0, -5}, {0, 0, 1, -150}};
    // Normalised through the table inverse square root: within about a quarter percent.
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(planes[i].a, expected[i][0], 5e-3) << i;
        EXPECT_NEAR(planes[i].b, expected[i][1], 5e-3) << i;
        EXPECT_NEAR(planes[i].c, expected[i][2], 5e-3) << i;
        // The relative error of the normalisation scales d too, so its tolerance grows with the
        // largest distance: 150 times 5e-3 is 0.75.
        EXPECT_NEAR(planes[i].d, expected[i][3], 150 * 5e-3) << i;
    }
    EXPECT_NEAR(f->m_length, 100 * (1 - 1.0f / 1024), 1e-2);
}

// The current frustum holds one reference, a binder its own; the pool is first in,
// first out and recycles ids.
TEST_F(GrFrustumTest, ReferencesAndThePool) {
    const uint32_t device = m_devices->Ids()[0];
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1, 1000, 1, GR_PERSPECTIVE_VERTICAL);
    CIGrFrustum* first = GrFrustumGetCurrent();
    uint32_t firstId = first->GetId();
    DdiIdSetBit(device, DDI_ID_FRUSTUM, firstId); // the back end made something for it
    GrTestQueuesClear();

    // Two references are held from here, the current frustum's and the model's. The stack change
    // drops the first of them, which leaves one and keeps the object out of the pool.
    IGrFrustumAddRef(first); // a model binds it
    GrTransformTranslate(GR_TRANSFORM_VIEW, {1, 0, 0});
    EXPECT_EQ(first->GetId(), firstId); // still live: the model holds it
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(IGrFrustumGetPoolCount(), 0u);

    CIGrFrustum* second = GrFrustumGetCurrent();
    EXPECT_NE(second, first);
    GrFrustumRelease(first); // the model lets go: pooled, id given back to the device
    EXPECT_EQ(first->GetId(), DDI_INVALID_ID);
    EXPECT_EQ(first->GetType(), uint32_t(DDI_IDS));
    EXPECT_EQ(IGrFrustumGetPoolCount(), 1u);
    auto packets = GrTestPackets(GrTestQueue(device, 0));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].type, uint32_t(DDI_RELEASE));
    EXPECT_EQ(reinterpret_cast<const DdiRelease*>(packets[0].data)->id, firstId);

    // Nothing else holds second, so dropping the current reference pools it at once, behind first.
    GrTransformRotate(GR_TRANSFORM_VIEW, 0.5f, {0, 1, 0}); // second goes to the pool too
    EXPECT_EQ(IGrFrustumGetPoolCount(), 2u);
    EXPECT_EQ(GrFrustumGetCurrent(), first); // the head: first in, first out
    EXPECT_NE(first->GetId(), DDI_INVALID_ID);
    // first goes back to the tail, behind second, so second is now the head and comes out next.
    GrTransformPush(GR_TRANSFORM_PROJECTION); // any projection change drops it too
    EXPECT_EQ(GrFrustumGetCurrent(), second);

    // The current frustum's own reference is not the caller's to drop.
    EXPECT_EXIT(GrFrustumRelease(second), testing::ExitedWithCode(1),
                testing::HasSubstr("frustum != m_current"));
    GrFrustumDestroyPool();
    EXPECT_EQ(IGrFrustumGetPoolCount(), 0u);
}

TEST_F(GrFrustumTest, NeedsADevice) {
    m_devices.reset();
    EXPECT_EXIT(GrFrustumGetCurrent(), testing::ExitedWithCode(1),
                testing::HasSubstr("IGrDeviceGetCount()"));
}

// Either winding puts the camera on the face plane's positive side; spheres behind the
// quad are occluded, beside it not.
TEST_F(GrFrustumTest, OccludersInEitherWinding) {
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
    // The first quad runs through its corners from low y to high, the second from high y to low,
    // which reverses the winding. Seen from the origin, the first covers 12 to either side at z =
    // 60 and the second 4, so a sphere at x = 20 with radius 1 clears both.
    const Coord3f quads[2][4] = {
        {{-2, -2, 10}, {2, -2, 10}, {2, 2, 10}, {-2, 2, 10}},
        {{-2, 2, 30}, {2, 2, 30}, {2, -2, 30}, {-2, -2, 30}},
    };
    for (int q = 0; q < 2; ++q) {
        GrFrustumSetOccluders(1, &quads[q]);
        CIGrFrustum* f = GrFrustumGetCurrent();
        ASSERT_EQ(f->m_occluders.Count(), 5u);
        EXPECT_GT(f->m_occluders[0].d, 0) << q; // camera at the origin: n.c + d = d
        uint32_t id, count;
        const Plane4f *planes, *occluders;
        float length, depth;
        GrFrustumGetCullData(f, &id, &planes, &length, &count, &occluders);
        GrBound behind = {{0, 0, 60}, 1, {0.5f, 0.5f, 0.5f}};
        GrBound beside = {{20, 0, 60}, 1, {0.5f, 0.5f, 0.5f}};
        // Centred on the quad's own plane, so half the sphere is in front of it and the bound must
        // stay visible.
        GrBound straddling = {{0, 0, q ? 30.0f : 10.0f}, 1, {0.5f, 0.5f, 0.5f}};
        EXPECT_FALSE(GrBoundTestFrustum(behind, planes, length, count, occluders, &depth)) << q;
        EXPECT_TRUE(GrBoundTestFrustum(beside, planes, length, count, occluders, &depth)) << q;
        EXPECT_TRUE(GrBoundTestFrustum(straddling, planes, length, count, occluders, &depth)) << q;
    }
    // Capacity only grows; a release empties the occluders.
    GrFrustumSetOccluders(2, quads);
    CIGrFrustum* f = GrFrustumGetCurrent();
    uint32_t alloc = f->m_occluders.Alloc();
    GrFrustumSetOccluders(1, quads);
    EXPECT_EQ(f->m_occluders.Count(), 5u);
    EXPECT_EQ(f->m_occluders.Alloc(), alloc);
    // The view change drops the current reference and sends f to the pool. The object is kept
    // there, so it can still be read to see that its occluders are gone.
    GrTransformTranslate(GR_TRANSFORM_VIEW, {0, 0, 1});
    EXPECT_EQ(f->m_occluders.Count(), 0u);
}

// A triangle's volume culls what lies behind it and nothing beside it; the same triangle
// sent as a quad with a repeated corner gets a null edge plane and culls nothing.
TEST_F(GrFrustumTest, TriangleVolumesCullBehindTheTriangle) {
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
    const Coord3f tri[2][3] = {
        {{-2, -2, 10}, {2, -2, 10}, {0, 2, 10}},
        {{3, -2, 10}, {7, -2, 10}, {5, 2, 10}},
    };
    GrFrustumSetTriangleVolumes(2, tri[0]);
    CIGrFrustum* f = GrFrustumGetCurrent();
    // Each triangle takes five planes like a quad, though it has one face and three edges; the
    // fifth repeats the fourth and so adds no limit.
    ASSERT_EQ(f->m_occluders.Count(), 10u);
    EXPECT_EQ(f->m_occluders[4].a, f->m_occluders[3].a);
    EXPECT_EQ(f->m_occluders[9].d, f->m_occluders[8].d);
    uint32_t id, count;
    const Plane4f *planes, *occluders;
    float length, depth;
    GrFrustumGetCullData(f, &id, &planes, &length, &count, &occluders);
    const GrBound behind = {{0, 0, 60}, 1, {0.5f, 0.5f, 0.5f}};
    // Seen from the origin, z = 60 is six times as far as the triangles at 10. The second one
    // spans x 18 to 42 and y -12 to 12 there, with (30, -3) well inside; the first ends in a tip
    // at y = 12, which leaves (-20, 18) outside.
    const GrBound behindSecond = {{30, -3, 60}, 1, {0.5f, 0.5f, 0.5f}};
    const GrBound besideCorner = {{-20, 18, 60}, 1, {0.5f, 0.5f, 0.5f}};
    const GrBound inFront = {{0, 0, 5}, 1, {0.5f, 0.5f, 0.5f}};
    EXPECT_FALSE(GrBoundTestFrustum(behind, planes, length, count, occluders, &depth));
    EXPECT_FALSE(GrBoundTestFrustum(behindSecond, planes, length, count, occluders, &depth));
    EXPECT_TRUE(GrBoundTestFrustum(besideCorner, planes, length, count, occluders, &depth));
    EXPECT_TRUE(GrBoundTestFrustum(inFront, planes, length, count, occluders, &depth));
    const Coord3f asQuad[1][4] = {{tri[0][0], tri[0][1], tri[0][2], tri[0][2]}};
    GrFrustumSetOccluders(1, asQuad);
    // Fetched again because setting occluders may change both the array and its count.
    GrFrustumGetCullData(f, &id, &planes, &length, &count, &occluders);
    EXPECT_TRUE(GrBoundTestFrustum(behind, planes, length, count, occluders, &depth));
    GrFrustumSetTriangleVolumes(0, nullptr);
    EXPECT_EQ(f->m_occluders.Count(), 0u);
}

struct FrustumTestModel : CIGrIdObject {
    FrustumTestModel() : CIGrIdObject(DDI_ID_MODEL) {}
    std::vector<GrMatrix> palette, aux, texture;
};

// The callbacks hand out pointers into the model's vectors without copying, so the vectors must
// not grow while a caller uses the result. The cast relies on the object being a FrustumTestModel,
// the one kind of model these tests register.
void FrustumTestSubmodel(CIGrIdObject* model, uint32_t submodel, uint32_t* count,
                         const GrMatrix** palette) {
    auto m = static_cast<FrustumTestModel*>(model);
    ASSERT_MSG(submodel < 1, "submodel < m_submodel.Count()");
    *count = uint32_t(m->palette.size());
    *palette = m->palette.data();
}
void FrustumTestAux(CIGrIdObject* model, uint32_t* count, const GrMatrix** transforms) {
    auto m = static_cast<FrustumTestModel*>(model);
    *count = uint32_t(m->aux.size());
    *transforms = m->aux.data();
}
void FrustumTestTexture(CIGrIdObject* model, uint32_t* count, const GrMatrix** transforms) {
    auto m = static_cast<FrustumTestModel*>(model);
    *count = uint32_t(m->texture.size());
    *transforms = m->texture.data();
}
const GrModelTransformProcs s_frustumTestProcs = {FrustumTestSubmodel, FrustumTestAux,
                                                  FrustumTestTexture};

// Every entry differs, so a swapped row or column shows up: base 1 gives 1 to 4 in the first row,
// 5 to 8 in the second and 9 to 12 in the third.
GrMatrix FrustumTestMatrix(float base) {
    GrMatrix m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = base + float(r * 4 + c);
    m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_SHEAR;
    return m;
}

class GrFrustumCallbackTest : public GrFrustumTest {
protected:
    void SetUp() override {
        GrFrustumTest::SetUp();
        IGrFrustumSetModelProcs(&s_frustumTestProcs);
        m_model = new FrustumTestModel;
        for (int i = 0; i < 3; ++i) {
            m_model->palette.push_back(FrustumTestMatrix(float(i)));
            m_model->aux.push_back(FrustumTestMatrix(10.0f * float(i)));
            m_model->texture.push_back(FrustumTestMatrix(-5.0f * float(i)));
        }
        // An identity entry makes the first depth row depend on view and projection alone.
        m_model->palette[0] = GR_MATRIX_IDENTITY;
    }
    void TearDown() override {
        // The model ends before the callbacks are removed and before the base class takes the
        // devices down, the reverse of SetUp.
        delete m_model;
        IGrFrustumSetModelProcs(nullptr);
        GrFrustumTest::TearDown();
    }
    FrustumTestModel* m_model = nullptr;
};

TEST_F(GrFrustumCallbackTest, ViewAndDepthRows) {
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1, 500, 1.5f, GR_PERSPECTIVE_VERTICAL);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {1, 2, 3}, {4, 2, 7}, {0, 1, 0});
    CIGrFrustum* f = GrFrustumGetCurrent();

    float view[16], projection[16], eye[3];
    DdiFrustumGetView(f->GetId(), view, projection, eye);
    EXPECT_NEAR(eye[0], 1, 1e-4);
    EXPECT_NEAR(eye[1], 2, 1e-4);
    EXPECT_NEAR(eye[2], 3, 1e-4);
    // The back end's view is the transpose of the 3x4 matrix: the translation lands in the last
    // row and the fourth column becomes 0, 0, 0, 1.
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(view[i * 4 + j], f->m_view.m[j][i]);
        EXPECT_EQ(view[i * 4 + 3], i == 3 ? 1.0f : 0.0f);
    }
    float expectedProjection[4][4];
    IGrTransformProjectionTo4x4(f->m_projection, expectedProjection);
    EXPECT_EQ(std::memcmp(projection, expectedProjection, sizeof(expectedProjection)), 0);

    // One row per transform: its dot product with a point is the W of
    // projection x view x transform applied to it.
    const float (*rows)[4] = nullptr;
    ASSERT_EQ(DdiFrustumGetSubmodelMatrices(f->GetId(), m_model->m_id, 0, &rows), 3u);
    const Coord3f p = {0.5f, -2, 4};
    for (uint32_t i = 0; i < 3; ++i) {
        Coord3f world = GrMatrixTransformPoint(m_model->palette[i], p);
        // The third component of the projected point serves as W, so clip.z is what the row's dot
        // product must equal.
        Coord3f clip = GrMatrixTransformPoint(f->m_projection, GrMatrixTransformPoint(f->m_view, world));
        float w = rows[i][0] * p.x + rows[i][1] * p.y + rows[i][2] * p.z + rows[i][3];
        EXPECT_NEAR(w, clip.z, 1e-3f * std::fabs(clip.z) + 1e-4f) << i;
    }
    float depth[2];
    struct {
        float pos[3];
        uint32_t group;
    } vertices[2] = {{{p.x, p.y, p.z}, 2}, {{p.x, p.y, p.z}, 0}};
    // 0x3 is position and group. Each vertex is measured with the row its group names, so the
    // first uses row 2 and the second row 0.
    DdiFvfTransform(depth, vertices, 0x3, 2, rows, 3);
    EXPECT_EQ(depth[0], rows[2][0] * p.x + rows[2][1] * p.y + rows[2][2] * p.z + rows[2][3]);
}

TEST_F(GrFrustumCallbackTest, ModelMatrices) {
    uint32_t count = 0;
    const float (*m3)[12] = nullptr;
    DdiModelGetMatrices3x4(m_model->m_id, 0, &count, &m3);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::memcmp(m3[2], m_model->palette[2].m, 48), 0);
    const float (*m4)[16] = nullptr;
    DdiModelGetMatrices4x4(m_model->m_id, 0, &count, &m4);
    ASSERT_EQ(count, 3u);
    // Matrix 1 holds 1 to 12 row by row. The 4x4 form stores it by columns, so 1, 5, 9 come first,
    // and the translation 4, 8, 12 ends up just before the closing 1.
    EXPECT_THAT(m4[1], testing::ElementsAre(1, 5, 9, 0, 2, 6, 10, 0, 3, 7, 11, 0, 4, 8, 12, 1));
    const GrMatrix* first = nullptr;
    DdiModelGetMatrix(m_model->m_id, 0, &first);
    EXPECT_EQ(first, m_model->palette.data()); // the model's own storage

    // Auxiliary 2x2 blocks by the index's low byte; -1 keeps the previous call's entry.
    const float (*blocks)[4] = nullptr;
    // 0x101 has the low byte 1 and selects the second matrix. A block is stored by columns as
    // well: matrix 2 starts at 20, so its upper left corner, 20, 21 over 24, 25, comes out as 20,
    // 24, 21, 25.
    const uint32_t indices[3] = {2, 0x101, 0};
    DdiModelGetTransformIndices(m_model->m_id, 3, indices, &blocks);
    EXPECT_THAT(blocks[0], testing::ElementsAre(20, 24, 21, 25));
    EXPECT_THAT(blocks[1], testing::ElementsAre(10, 14, 11, 15));
    // Only the middle entry is written, with matrix 0; the first still holds matrix 2 from the
    // call above.
    const uint32_t skip[3] = {0xFFFFFFFF, 0, 0xFFFFFFFF};
    DdiModelGetTransformIndices(m_model->m_id, 3, skip, &blocks);
    EXPECT_THAT(blocks[0], testing::ElementsAre(20, 24, 21, 25));
    EXPECT_THAT(blocks[1], testing::ElementsAre(0, 4, 1, 5));

    // Texture matrices: the 2-D layout puts the translation in the third row.
    const float (*tex)[16] = nullptr;
    const uint32_t texIndices[3] = {1, 1, 0xFFFFFFFF};
    const uint32_t threeD[3] = {0, 1, 0};
    DdiModelGetTextureMatrices(m_model->m_id, 3, texIndices, threeD, &tex);
    // The matrix from base -5 starts with the rows -5 -4 -3 -2 and -1 0 1 2. The 2-D form leaves
    // out the third column and moves the translation -2, 2 into its place; the 3-D form on the
    // next line is the full transpose.
    EXPECT_THAT(tex[0], testing::ElementsAre(-5, -1, 0, 0, -4, 0, 0, 0, -2, 2, 1, 0, 0, 0, 0, 1));
    EXPECT_THAT(tex[1], testing::ElementsAre(-5, -1, 3, 0, -4, 0, 4, 0, -3, 1, 5, 0, -2, 2, 6, 1));
    EXPECT_THAT(tex[2], testing::Each(0.0f)); // never written

    // Three matrices exist, so 3 is the first index out of range.
    const uint32_t bad[1] = {3};
    EXPECT_EXIT(DdiModelGetTransformIndices(m_model->m_id, 1, bad, &blocks),
                testing::ExitedWithCode(1), testing::HasSubstr("index < transformCount"));
    EXPECT_EXIT(DdiModelGetTextureMatrices(m_model->m_id, 1, bad, threeD, &tex),
                testing::ExitedWithCode(1), testing::HasSubstr("index < transformCount"));
}

TEST_F(GrFrustumCallbackTest, DeadIdsAreFatal) {
    float view[16], projection[16], eye[3];
    EXPECT_EXIT(DdiFrustumGetView(77, view, projection, eye), testing::ExitedWithCode(1),
                testing::HasSubstr("Assertion: ptr"));
    const GrMatrix* m;
    EXPECT_EXIT(DdiModelGetMatrix(m_model->m_id + 1, 0, &m), testing::ExitedWithCode(1),
                testing::HasSubstr("Assertion: ptr"));
}

} // namespace

#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"

#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRand.h"
#include "Engine/Gr/GrTransform.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The cloth and the clouds against real models: the pose a step reads and the
// vertices a mesh emitter emits from.
class GrEffectModelTest : public GrTest {
protected:
    void TearDown() override {
        for (size_t i = m_handles.size(); i-- > 0;)
            HandleClose(m_handles[i]);
        IGrTransformReset();
        GrRandSeed(1);
        GrTest::TearDown();
    }
    HHandle Keep(HHandle h) {
        m_handles.push_back(h);
        return h;
    }
    HGrMaterial Material() {
        HGrTexture textures[1] = {Keep(IGrTextureCreate())};
        const uint32_t ops[1] = {0};
        const int32_t slots[1] = {0};
        return Keep(GrMaterialCreate(1, textures, ops, nullptr, slots, nullptr, 0, 0));
    }
    HGrModel Model(HHandle geometry) {
        HGrMaterial material = Material();
        return Keep(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
    }
    static GrMatrix At(float x, float y, float z) {
        GrMatrix m = GR_MATRIX_IDENTITY;
        m.m[0][3] = x;
        m.m[1][3] = y;
        m.m[2][3] = z;
        return m;
    }

    std::vector<HHandle> m_handles;
};

TEST_F(GrEffectModelTest, ClothHangsFromTheModelsPose) {
    // Vertex 0 locked to group 0, vertex 1 free; the collider rides world transform 1.
    const float records[2][5] = {{0, 0, 0, 0, 0}, {0, -1, 0, 0, 1}};
    const uint16_t none[1] = {0};
    const uint32_t transforms[2] = {0, 1};
    HGrCloth cloth =
        Keep(GrClothCreate(1, 2, records, 0, none, 1, nullptr, 1, nullptr, 2, transforms, 0));
    const Coord3f point = {0, 0, 0}, dir = {0, 1, 0};
    GrClothAddCollider(cloth, GR_CLOTH_COLLIDER_SPHERE, 1, &point, &dir, 0.5f);
    HGrModel model = Model(cloth);
    GrModelSetUserData(model, 0x77);
    GrTransformSetMatrix(GR_TRANSFORM_WORLD, At(10, 20, 30));
    GrModelSetWorldTransform(model, 0);
    // The sphere sits just where the free vertex hangs.
    GrTransformSetMatrix(GR_TRANSFORM_WORLD, At(10, 19, 30));
    GrModelSetWorldTransform(model, 1);

    const Coord3f zero = {0, 0, 0};
    GrClothSimulate(cloth, 0, 4, model, 0, &zero, 1);
    CIGrCloth* c = IGrClothResolve(cloth);
    EXPECT_EQ(c->GetUserData(), 0x77u);
    EXPECT_EQ(c->m_cps[0].m_curr[0].x, 10);
    EXPECT_EQ(c->m_cps[0].m_curr[0].y, 20);
    // Pushed off the sphere's centre (up or down along the constraint-free axis: any way out).
    const Coord3f& p = c->m_cps[0].m_curr[1];
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.z, 30);
    // Before its time no step reads the model.
    GrTransformSetMatrix(GR_TRANSFORM_WORLD, At(0, 0, 0));
    GrModelSetWorldTransform(model, 0);
    GrClothSimulate(cloth, 0.01f, 4, model, 0, &zero, 1);
    EXPECT_EQ(c->m_cps[0].m_curr[0].x, 10);
}

TEST_F(GrEffectModelTest, MeshEmittersEmitFromTheModelsVertices) {
    // Three vertices with normals along +z; without groups they stay in model space,
    // the cloud's own space too.
    const float vertices[3][6] = {{0, 0, 0, 0, 0, 1}, {4, 0, 0, 0, 0, 1}, {0, 4, 0, 0, 0, 1}};
    const uint16_t tri[3] = {0, 1, 2};
    HGrGeoset geoset = Keep(GrGeosetCreate(3, 0x5, vertices, 3, tri, 0));
    HGrModel model = Model(geoset);
    GrTransformSetMatrix(GR_TRANSFORM_WORLD, At(100, 0, 0));
    GrModelSetWorldTransform(model, 0);

    const float life[2] = {50, 50};
    const Coord3f zero = {0, 0, 0};
    HGrCloud cloud = Keep(GrCloudCreate(0, 1, &zero, &zero, 0, life, 0, nullptr, 0));
    const float shape[2] = {1, 1}, none[2] = {0, 0}, mass[2] = {1, 1};
    GrCloudAddEmitter(cloud, GR_CLOUD_EMITTER_MESH, 0.125f, shape, &zero, none, none, none, mass);
    const uint32_t submodels[1] = {0};
    GrCloudSetSubModel(cloud, 0, model, 1, submodels);
    GrCloudSetSubModel(cloud, 9, model, 1, submodels); // no such emitter: ignored
    const int active[1] = {1};
    GrCloudAdvance(cloud, 1, nullptr, 1, active);
    CIGrCloud* c = IGrCloudResolve(cloud);
    ASSERT_EQ(c->m_particleArray.Count(), 9u);
    for (const GrCloudParticle& p : c->m_particleArray) {
        // A unit offset from one of the vertices, on the normal's side.
        const float base[3][2] = {{0, 0}, {4, 0}, {0, 4}};
        float best = 1e9f;
        for (const auto& b : base) {
            const float dx = p.position.x - b[0], dy = p.position.y - b[1];
            best = std::min(best, std::fabs(dx * dx + dy * dy + p.position.z * p.position.z - 1));
        }
        EXPECT_LT(best, 1e-4f);
        EXPECT_GE(p.position.z, 0);
    }
    // Stopping lets the model go.
    GrCloudStop(cloud);
    EXPECT_EQ(c->m_emitters.Count(), 0u);
}

TEST_F(GrEffectModelTest, ANullModelUnbindsAMeshEmitter) {
    const float vertices[3][6] = {{3, 0, 0, 0, 0, 1}, {4, 0, 0, 0, 0, 1}, {3, 4, 0, 0, 0, 1}};
    const uint16_t tri[3] = {0, 1, 2};
    HGrModel model = Model(Keep(GrGeosetCreate(3, 0x5, vertices, 3, tri, 0)));
    const float life[2] = {50, 50};
    const Coord3f zero = {0, 0, 0};
    HGrCloud cloud = Keep(GrCloudCreate(0, 1, &zero, &zero, 0, life, 0, nullptr, 0));
    const float shape[2] = {1, 1}, none[2] = {0, 0}, mass[2] = {1, 1};
    GrCloudAddEmitter(cloud, GR_CLOUD_EMITTER_MESH, 0.125f, shape, &zero, none, none, none, mass);
    const uint32_t submodels[1] = {0};
    HandleStats before;
    HandleGetStats(&before);
    GrCloudSetSubModel(cloud, 0, model, 1, submodels);
    GrCloudSetSubModel(cloud, 0, nullptr, 0, nullptr);
    GrCloudSetSubModel(cloud, 3, nullptr, 0, nullptr); // no such emitter: ignored
    CIGrCloud* c = IGrCloudResolve(cloud);
    EXPECT_EQ(c->m_emitters[0].model, nullptr);
    EXPECT_EQ(c->m_emitters[0].submodels, nullptr);
    EXPECT_EQ(c->m_emitters[0].submodelCount, 0u);
    HandleStats after;
    HandleGetStats(&after);
    EXPECT_EQ(after.allocCount, before.allocCount); // the model's reference was closed
    // No vertices: every particle starts at the emitter, none near the old mesh.
    const int active[1] = {1};
    GrCloudAdvance(cloud, 1, nullptr, 1, active);
    ASSERT_EQ(c->m_particleArray.Count(), 9u);
    for (const GrCloudParticle& p : c->m_particleArray)
        EXPECT_LT(p.position.x, 2);
}

} // namespace

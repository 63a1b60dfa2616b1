/*
 * Tests for models: lists of submodels that pair geometry with a material, on top of world
 * transforms shared by the whole model. The usual path is to set a matrix on the world stack,
 * store it in a model slot with GrModelSetWorldTransform, and then ask for the palette or the
 * bounds, where a group on several transforms gets their average. Other tests follow the
 * references a model holds on geometry, frustum and light zone by counting them before and after a
 * change. Textures, materials and geometry go through the fixture's Keep and are closed in
 * TearDown; a model that is not kept is closed by its test.
 */
#include "Engine/Gr/GrModel.h"

#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatShader.h"
#include "Engine/Gr/GrTransform.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const auto kModelExits = ::testing::ExitedWithCode(1);

// The log on stderr, for death tests that check a message logged before the end.
void ModelLogToStderr(uint32_t, const char16_t* text) {
    // Death tests match what the child process writes to stderr, so the log has to go there.
    // Characters below 0x80 are written as they are and others as a question mark, which is enough
    // for the messages checked.
    for (; *text; ++text)
        fputc(*text < 0x80 ? char(*text) : '?', stderr);
    fputc('\n', stderr);
}

GrMatrix ModelTranslation(float x) {
    GrMatrix m = GR_MATRIX_IDENTITY;
    // Only x moves, so a test can tell which transform it got, or which average, from the single
    // number m[0][3].
    m.m[0][3] = x;
    return m;
}

// Textures, materials and geometry made for one test and closed with it.
class GrModelTest : public GrTest {
protected:
    void TearDown() override {
        // Handles are closed in the order in which they were kept, so a kept model goes after its
        // material and geometry. That works because a model holds references of its own.
        for (HHandle h : m_handles)
            HandleClose(h);
        // The transform stacks outlive the test, so they are reset here. Otherwise the next test
        // would start from the matrices set by this one.
        IGrTransformReset();
        GrTest::TearDown();
    }
    // Returns the handle, so that it can be wrapped around a creation call. A handle passed in
    // here must not be closed by the test as well.
    HHandle Keep(HHandle h) {
        m_handles.push_back(h);
        return h;
    }
    // A layered material; texTransform gives each layer's transform index (or null).
    HGrMaterial Material(uint32_t sortOrder = 0, const int32_t* texTransform = nullptr) {
        HGrTexture textures[2] = {Keep(IGrTextureCreate()), Keep(IGrTextureCreate())};
        const uint32_t ops[2] = {0, 3};
        const int32_t slots[2] = {0, 1};
        // The flag that makes a layer use its transform is passed just when there are indices for
        // it. Without indices both arrays are null.
        const uint32_t flags[2] = {GR_TEXFLAG_TRANSFORM, GR_TEXFLAG_TRANSFORM};
        return Keep(GrMaterialCreate(2, textures, ops, texTransform ? flags : nullptr, slots,
                                     texTransform, 0, sortOrder));
    }
    // A dynaset of groups with the given transform lists.
    HHandle Geometry(const std::vector<std::vector<uint32_t>>& groups) {
        // The nested lists are flattened: {{0}, {1, 2}} becomes counts {1, 2} and indices {0, 1,
        // 2}.
        std::vector<uint32_t> counts, indices;
        for (const auto& g : groups) {
            counts.push_back(uint32_t(g.size()));
            indices.insert(indices.end(), g.begin(), g.end());
        }
        // A sphere of radius 1 around the origin, so the centre of a moved sphere is simply the
        // averaged translation of its group.
        GrBound bound = {{0, 0, 0}, 1, {1, 1, 1}};
        return Keep(GrTestDynGeometryCreate(uint32_t(counts.size()), counts.data(),
                                            uint32_t(indices.size()), indices.data(), bound));
    }
    // A model of n submodels over one-group geometry and one material.
    HGrModel Model(uint32_t n, HGrMaterial material = nullptr) {
        if (!material)
            material = Material();
        std::vector<HHandle> geometry, materials(n, material);
        // Submodel i gets its own geometry, with one group on transform i. The geometry is kept by
        // the fixture but the model is not, so the caller closes it.
        for (uint32_t i = 0; i < n; ++i)
            geometry.push_back(Geometry({{i}}));
        return GrModelCreate(n, geometry.data(), materials.data(), nullptr, nullptr);
    }

    std::vector<HHandle> m_handles;
};

TEST_F(GrModelTest, CreateDefaultsAndGivenValues) {
    HGrMaterial material = Material(3);
    // The second geometry has two groups and the first has one, so the start of submodel 1 in the
    // shared palette differs from its index in the submodel list if groups are counted wrongly.
    HHandle geometry[2] = {Geometry({{0}}), Geometry({{1}, {0, 1}})};
    HGrMaterial materials[2] = {material, material};
    HGrModel plain = GrModelCreate(2, geometry, materials, nullptr, nullptr);
    CIGrModel* ptr = IGrModelFromHandle(plain);
    EXPECT_EQ(HandleGet(plain, HandleKey("grmd")), ptr);
    EXPECT_EQ(ptr->m_type, uint32_t(DDI_ID_MODEL));
    // The model can be reached by handle and by id, and both must lead to the same object.
    EXPECT_EQ(IGrIdGetObject(DDI_ID_MODEL, ptr->m_id), ptr);
    EXPECT_EQ(ptr->m_renderRefCount, 0u);
    EXPECT_EQ(ptr->m_userData, 0u);
    GrMaterialRenderInfo info;
    IGrMaterialGetRenderInfo(IGrMaterialFromHandle(material), &info);
    for (uint32_t i = 0; i < 2; ++i) {
        const GrSubmodel& sub = ptr->m_submodel[i];
        EXPECT_EQ(sub.color, 0xFFFFFFFFu);
        EXPECT_EQ(sub.visible, 1u);
        EXPECT_EQ(sub.modelId, ptr->m_id);
        EXPECT_EQ(sub.index, i);
        EXPECT_EQ(sub.frustumId, DDI_INVALID_ID);
        // The geometry is a dynaset, so that id is filled in and the geoset id stays invalid. With
        // a geoset it is the other way round.
        EXPECT_EQ(sub.geosetId, DDI_INVALID_ID);
        EXPECT_EQ(sub.dynasetId, static_cast<CIGrIdObject*>(HandleGet(geometry[i], GR_GEOMETRY_KEY))->m_id);
        // The sort order, shader and collage are copied from the material into the submodel.
        // Replacing the material later therefore has to refresh them.
        EXPECT_EQ(sub.sortOrder, 3u);
        EXPECT_EQ(sub.shaderId, info.shaderId);
        EXPECT_EQ(sub.collageId, info.collageId);
        EXPECT_EQ(IGrModelGetSubmodelGeometry(ptr, i), HandleGet(geometry[i], GR_GEOMETRY_KEY));
    }
    // Submodel 1's two groups follow submodel 0's one.
    uint32_t count = 0;
    const GrMatrix* first = IGrModelGetSubmodelTransforms(ptr, 1, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(first, ptr->m_combiner.m_combined.Ptr() + 1);

    const uint32_t visible[2] = {0, 1}, color[2] = {0x80102030, 0x11223344};
    HGrModel given = GrModelCreate(2, geometry, materials, visible, color);
    CIGrModel* g = IGrModelFromHandle(given);
    EXPECT_EQ(g->m_submodel[0].visible, 0u);
    EXPECT_EQ(g->m_submodel[1].color, 0x11223344u);
    EXPECT_NE(g->m_id, ptr->m_id);

    GrModelSetUserData(given, 0x41424344);
    EXPECT_EQ(DdiModelGetUserData(g->m_id), 0x41424344u);
    // The back ends get to the same data through the callback table, so both ways must agree.
    EXPECT_EQ(IGrDdiGetCallbacks()->DdiModelGetUserData(g->m_id), 0x41424344u);
    HandleClose(plain);
    HandleClose(given);
}

TEST_F(GrModelTest, ColoursAndVisibility) {
    HGrModel model = Model(3);
    CIGrModel* ptr = IGrModelFromHandle(model);
    // The whole model first, then one submodel over it. The other order would overwrite the single
    // colour.
    GrModelSetColor(model, 0x80123456);
    GrModelSetSubmodelColor(model, 1, 0x7F654321);
    // Only the top byte of each colour is replaced, with 0x1FF & 0xFF = 0xFF: 0x80123456 becomes
    // 0xFF123456 and 0x7F654321 becomes 0xFF654321.
    GrModelSetAlpha(model, 0x1FF); // only the low byte counts
    EXPECT_EQ(ptr->m_submodel[0].color, 0xFF123456u);
    EXPECT_EQ(ptr->m_submodel[1].color, 0xFF654321u);
    GrModelSetVisible(model, 0);
    // Shows one submodel again after the whole model was hidden, so visibility is stored per
    // submodel and the last call wins.
    GrModelSetSubmodelVisible(model, 2, 1);
    EXPECT_EQ(ptr->m_submodel[0].visible, 0u);
    EXPECT_EQ(ptr->m_submodel[2].visible, 1u);
    EXPECT_EXIT(GrModelSetSubmodelColor(model, 3, 0), kModelExits,
                HasSubstr("index < m_submodel.Count()"));
    HandleClose(model);
}

TEST_F(GrModelTest, ConstantsStaySortedAndUnique) {
    HGrModel model = Model(2);
    // Values are read through the submodel each time, and no pointer to its constant array is
    // held, because the array can be replaced when it grows.
    const GrSubmodel& sub = IGrModelFromHandle(model)->m_submodel[1];
    const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8}, c[4] = {9, 9, 9, 9};
    GrModelSetSubmodelConstant(model, 1, 7, a);
    GrModelSetSubmodelConstant(model, 1, 3, b);
    // Id 7 is set a second time: the value is replaced in place and the count stays at 2. Id 3
    // came later but sorts first.
    GrModelSetSubmodelConstant(model, 1, 7, c);
    ASSERT_EQ(sub.constantCount, 2u);
    EXPECT_EQ(sub.constant[0].id, 3u);
    EXPECT_THAT(sub.constant[0].value, ElementsAre(5, 6, 7, 8));
    EXPECT_EQ(sub.constant[1].id, 7u);
    EXPECT_THAT(sub.constant[1].value, ElementsAre(9, 9, 9, 9));
    EXPECT_EQ(IGrModelFromHandle(model)->m_submodel[0].constantCount, 0u);

    // Past one grow step, in mixed order.
    for (uint32_t id : {40u, 20u, 30u, 10u, 50u, 25u, 35u, 45u, 15u, 5u, 55u, 1u, 60u})
        GrModelSetSubmodelConstant(model, 1, id, a);
    // The 2 constants from before and the 13 added in the loop. Room is added in whole steps, and
    // 15 constants need two of them.
    ASSERT_EQ(sub.constantCount, 15u);
    EXPECT_EQ(sub.constantAlloc, 2 * GR_SUBMODEL_CONSTANT_STEP);
    // Strictly rising ids show both that the array is sorted and that no id occurs twice.
    for (uint32_t i = 1; i < sub.constantCount; ++i)
        EXPECT_LT(sub.constant[i - 1].id, sub.constant[i].id);
    HandleClose(model);
}

TEST_F(GrModelTest, TextureAndAuxTransformsGrowWithZeros) {
    const int32_t texTransform[2] = {0, 1};
    HGrModel model = Model(1, Material(0, texTransform));
    CIGrModel* ptr = IGrModelFromHandle(model);
    // The list is sized by the highest index the material uses: 1 + 1 = 2.
    ASSERT_EQ(ptr->m_textureTransform.Count(), 2u);
    EXPECT_EQ(ptr->m_auxTransform.Count(), 0u); // no auxiliary-transform stage

    GrTransformSetMatrix(GR_TRANSFORM_TEXTURE, ModelTranslation(4));
    // The scale gives the matrix a nonzero flag word, so the checks below also prove that the
    // flags are copied with the rows.
    GrTransformScale(GR_TRANSFORM_TEXTURE, 2);
    // Index 5 is past the end, so the list grows to 6. Entries 2 to 4, which nobody set, are
    // filled with zero bytes, flags included, and not with the identity.
    GrModelSetTextureTransform(model, 5);
    ASSERT_EQ(ptr->m_textureTransform.Count(), 6u);
    const GrMatrix zero = {};
    for (uint32_t i = 2; i < 5; ++i)
        EXPECT_EQ(std::memcmp(&ptr->m_textureTransform[i], &zero, sizeof(GrMatrix)), 0) << i;
    EXPECT_EQ(std::memcmp(&ptr->m_textureTransform[5], GrTransformGetMatrix(GR_TRANSFORM_TEXTURE),
                          sizeof(GrMatrix)),
              0);
    EXPECT_NE(ptr->m_textureTransform[5].flags, 0u);

    GrTransformSetMatrix(GR_TRANSFORM_AUX, ModelTranslation(7));
    // The list was empty, so setting index 1 makes two entries, the first of them unused.
    GrModelSetAuxTransform(model, 1);
    ASSERT_EQ(ptr->m_auxTransform.Count(), 2u);
    EXPECT_EQ(ptr->m_auxTransform[1].m[0][3], 7.0f);
    uint32_t count = 0;
    EXPECT_EQ(IGrModelGetAuxTransforms(ptr, &count), ptr->m_auxTransform.Ptr());
    EXPECT_EQ(count, 2u);

    // A stage that reads the auxiliary transforms sizes them at creation.
    HGrTexture texture = Keep(IGrTextureCreate());
    const uint32_t bufferOp = 0, stages = 1, word = 0x1, colorOp = GR_TEXOP_AUX_TRANSFORM;
    const uint32_t alphaOp = 16;
    const uint32_t texFlags = GR_TEXFLAG_TRANSFORM;
    // The stage reads auxiliary index 2, so the model starts with 2 + 1 = 3 matrices without any
    // call to GrModelSetAuxTransform.
    const int32_t slot = 0, auxIndex = 2;
    HGrMaterial auxMaterial =
        Keep(GrMaterialCreatePasses(1, &bufferOp, &stages, 1, &word, &texture, &colorOp, &alphaOp,
                                    &texFlags, &slot, &auxIndex, 0, 0));
    HGrModel aux = Model(1, auxMaterial);
    EXPECT_EQ(IGrModelFromHandle(aux)->m_auxTransform.Count(), 3u);
    HandleClose(aux);

    HandleClose(model);
}

TEST_F(GrModelTest, WorldTransformsThroughTheStack) {
    HHandle geometry = Geometry({{0}, {1, 2}});
    HGrMaterial material = Material();
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    CIGrModel* ptr = IGrModelFromHandle(model);
    for (uint32_t t = 0; t < 3; ++t) {
        // Transforms 0, 1 and 2 get x = 0, 2 and 4. The model takes its copy from the top of the
        // world stack.
        GrTransformSetMatrix(GR_TRANSFORM_WORLD, ModelTranslation(float(2 * t)));
        GrModelSetWorldTransform(model, t);
    }
    // The opposite direction: the stored matrix goes back to the world stack.
    GrModelLoadWorldTransform(model, 2);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->m[0][3], 4.0f);
    // The back ends' view: the group palette, averaged.
    const GrMatrix* matrix = nullptr;
    DdiModelGetMatrix(ptr->m_id, 0, &matrix);
    EXPECT_EQ(matrix->m[0][3], 0.0f);
    uint32_t count = 0;
    const GrMatrix* palette = IGrModelGetSubmodelTransforms(ptr, 0, &count);
    // The second group is on transforms 1 and 2, so its palette entry is the average, (2 + 4) / 2
    // = 3. The sphere below has its centre there too.
    EXPECT_EQ(palette[1].m[0][3], 3.0f);
    uint32_t spheres = 0;
    EXPECT_EQ(IGrModelGetBounds(ptr, &spheres)[1].v[0], 3.0f);
    EXPECT_EQ(spheres, 2u);

    IGrModelResetWorldTransform(ptr, 0);
    // Slot 0 already held the identity, yet the reset marks the palette as out of date all the
    // same.
    EXPECT_TRUE(ptr->m_combiner.m_combinedDirty);
    EXPECT_EQ(IGrModelGetWorldTransform(ptr, 0)->m[0][0], 1.0f);
    // Slots 0 to 2 exist because the geometry refers to them; 3 is the first one past the end.
    EXPECT_EXIT(GrModelLoadWorldTransform(model, 3), kModelExits,
                HasSubstr("index < m_worldToCombined.Count()"));
    HandleClose(model);
}

TEST_F(GrModelTest, CloneCopiesAndReferences) {
    HGrModel model = Model(2);
    const float value[4] = {1, 2, 3, 4};
    GrModelSetSubmodelConstant(model, 0, 9, value);
    GrModelSetUserData(model, 0xCAFE);
    GrModelSetRenderGroup(model, 3);
    GrModelSetSubmodelColor(model, 1, 0x12345678);
    HGrLightZone zone = Keep(GrLightZoneCreate(0));
    // A light zone is attached to the source so that the copy can be seen to take it over.
    GrModelSetLightZoneList(1, &model, zone);
    GrTransformSetMatrix(GR_TRANSFORM_WORLD, ModelTranslation(6));
    GrModelSetWorldTransform(model, 1);

    HGrModel clone = GrModelClone(model);
    CIGrModel* source = IGrModelFromHandle(model);
    CIGrModel* copy = IGrModelFromHandle(clone);
    EXPECT_NE(copy->m_id, source->m_id);
    // User data and the render group are not copied and start at 0, while colours, constants, the
    // light zone and the world transforms are taken over.
    EXPECT_EQ(copy->m_userData, 0u);
    EXPECT_EQ(copy->m_renderGroup, 0u);
    EXPECT_EQ(copy->m_submodel[1].color, 0x12345678u);
    // The copied submodels have to name the new model; otherwise ids handed on from them would
    // lead back to the source.
    EXPECT_EQ(copy->m_submodel[1].modelId, copy->m_id);
    EXPECT_EQ(copy->m_lightZone, source->m_lightZone);
    ASSERT_EQ(copy->m_submodel[0].constantCount, 1u);
    // The constants are copied into an array of their own, so closing one model cannot take them
    // from the other.
    EXPECT_NE(copy->m_submodel[0].constant, source->m_submodel[0].constant);
    EXPECT_EQ(copy->m_combiner.GetWorldSlot(1)->m[0][3], 6.0f);

    // The clone holds its own references: it outlives the source.
    CIGrDynGeometry* geometry = copy->m_submodel[0].dynaset;
    // Read while both models are open, so closing the source must lower it by exactly one.
    int32_t refs = geometry->RefCount();
    HandleClose(model);
    EXPECT_EQ(geometry->RefCount(), refs - 1);
    // Writing a constant and asking for the palette after the source is gone touches memory that
    // the clone has to own.
    GrModelSetSubmodelConstant(clone, 0, 9, value);
    EXPECT_EQ(copy->m_submodel[0].constantCount, 1u);
    uint32_t count = 0;
    IGrModelGetSubmodelTransforms(copy, 1, &count);
    HandleClose(clone);
}

TEST_F(GrModelTest, GeometryChangeKeepsPoseAndDropsDeviceCopies) {
    CGrTestDevices devices(1);
    uint32_t deviceId = devices.Ids()[0];
    HHandle first = Geometry({{0}, {1}});
    HGrMaterial material = Material();
    HGrModel model = GrModelCreate(1, &first, &material, nullptr, nullptr);
    CIGrModel* ptr = IGrModelFromHandle(model);
    for (uint32_t t = 0; t < 2; ++t) {
        // Transform 0 gets x = 1 and transform 1 gets x = 2, which tells the groups of the new
        // geometry apart.
        GrTransformSetMatrix(GR_TRANSFORM_WORLD, ModelTranslation(float(t + 1)));
        GrModelSetWorldTransform(model, t);
    }
    // Marks the model as present on the device. Replacing geometry or material must then queue a
    // release for it.
    DdiIdSetBit(deviceId, DDI_ID_MODEL, ptr->m_id);
    // Empties the queues, so that the packet counts below start from 0.
    GrTestQueuesClear();

    // Now three groups: the two world transforms stay where they were set.
    HHandle second = Geometry({{1}, {0}, {0, 1}});
    GrModelSetSubmodelGeometry(model, 0, second);
    EXPECT_EQ(ptr->m_submodel[0].dynaset, HandleGet(second, GR_GEOMETRY_KEY));
    EXPECT_EQ(ptr->m_submodel[0].dynasetId, static_cast<CIGrIdObject*>(HandleGet(second, GR_GEOMETRY_KEY))->m_id);
    uint32_t count = 0;
    const GrMatrix* palette = IGrModelGetSubmodelTransforms(ptr, 0, &count);
    // The new groups use transforms {1}, {0} and {0, 1}, so the palette reads 2, 1 and (1 + 2) / 2
    // = 1.5.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(palette[0].m[0][3], 2.0f);
    EXPECT_EQ(palette[1].m[0][3], 1.0f);
    EXPECT_EQ(palette[2].m[0][3], 1.5f);
    auto packets = GrTestPackets(GrTestQueue(deviceId, 0));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].type, uint32_t(DDI_RELEASE));

    // The whole-list form, and materials: both drop the device copies again.
    DdiIdSetBit(deviceId, DDI_ID_MODEL, ptr->m_id);
    GrModelSetGeometry(model, 1, &first);
    EXPECT_EQ(GrTestPackets(GrTestQueue(deviceId, 0)).size(), 2u);
    const int32_t texTransform[2] = {0, 3};
    HGrMaterial other = Material(13, texTransform);
    DdiIdSetBit(deviceId, DDI_ID_MODEL, ptr->m_id);
    GrModelSetMaterial(model, other);
    EXPECT_EQ(GrTestPackets(GrTestQueue(deviceId, 0)).size(), 3u);
    EXPECT_EQ(ptr->m_submodel[0].sortOrder, 13u);
    // Both lists are sized by the highest transform index of the new material, 3 + 1 = 4. On
    // creation the auxiliary list is sized only for a stage that reads it.
    EXPECT_EQ(ptr->m_textureTransform.Count(), 4u);
    EXPECT_EQ(ptr->m_auxTransform.Count(), 4u);
    HandleClose(model);
}

TEST_F(GrModelTest, FrustumAndLightZoneReferences) {
    CGrTestDevices devices(1);
    HGrModel models[2] = {Model(1), Model(1)};
    GrModelSetFrustumList(2, models);
    CIGrFrustum* frustum = IGrModelFromHandle(models[0])->m_frustum;
    ASSERT_TRUE(frustum);
    EXPECT_EQ(IGrModelFromHandle(models[1])->m_frustum, frustum);
    // One reference for each of the two models and one held elsewhere, which is the one left at
    // the end.
    EXPECT_EQ(frustum->GetRefCount(), 3);
    GrModelSetFrustum(models[0]); // the same frustum again: no reference gained
    EXPECT_EQ(frustum->GetRefCount(), 3);

    HGrLightZone zone = Keep(GrLightZoneCreate(0));
    CIGrLightZone* zonePtr = IGrLightZoneResolve(zone);
    // The zone may already have holders, so later counts are taken relative to this one.
    int32_t refs = zonePtr->RefCount();
    GrModelSetLightZoneList(2, models, zone);
    EXPECT_EQ(zonePtr->RefCount(), refs + 2);
    EXPECT_EQ(IGrModelFromHandle(models[1])->m_lightZone, zonePtr);
    // The same zone again (as every frame): the model keeps its reference.
    const HGrLightZone held = IGrModelFromHandle(models[1])->m_lightZoneRef;
    GrModelSetLightZoneList(1, &models[1], zone);
    // The stored handle itself has to be the same, not just the zone behind it: setting the same
    // zone must not close one handle and take another.
    EXPECT_EQ(IGrModelFromHandle(models[1])->m_lightZoneRef, held);
    EXPECT_EQ(zonePtr->RefCount(), refs + 2);
    // Resetting gives the model the default zone, not none. Its reference to the old zone goes, so
    // refs + 2 becomes refs + 1.
    GrModelResetLightZone(1, models);
    EXPECT_EQ(IGrModelFromHandle(models[0])->m_lightZone, IGrLightZoneGetDefault());
    EXPECT_EQ(zonePtr->RefCount(), refs + 1);
    const HGrLightZone byDefault = IGrModelFromHandle(models[0])->m_lightZoneRef;
    // A second reset is also a change to the same zone, so the handle to the default zone stays as
    // it was.
    GrModelResetLightZone(1, models);
    EXPECT_EQ(IGrModelFromHandle(models[0])->m_lightZoneRef, byDefault);
    // No zone, twice, and the zone again.
    GrModelSetLightZoneList(1, models, nullptr);
    GrModelSetLightZoneList(1, models, nullptr);
    EXPECT_FALSE(IGrModelFromHandle(models[0])->m_lightZone);
    EXPECT_FALSE(IGrModelFromHandle(models[0])->m_lightZoneRef);
    GrModelSetLightZoneList(1, models, zone);
    EXPECT_EQ(IGrModelFromHandle(models[0])->m_lightZone, zonePtr);
    EXPECT_TRUE(IGrModelFromHandle(models[0])->m_lightZoneRef);
    EXPECT_EQ(zonePtr->RefCount(), refs + 2);
    GrModelResetLightZone(1, models);
    EXPECT_EQ(zonePtr->RefCount(), refs + 1);

    HandleClose(models[0]);
    HandleClose(models[1]);
    EXPECT_EQ(zonePtr->RefCount(), refs);
    // The pointer can still be used after both models are closed, because the reference held
    // elsewhere keeps the frustum alive.
    EXPECT_EQ(frustum->GetRefCount(), 1);
}

TEST_F(GrModelTest, QueuedAndCachedModelsAreGuarded) {
    HGrModel model = Model(1);
    CIGrModel* ptr = IGrModelFromHandle(model);
    GrModelSetUserData(model, 0xBEEF);

    // While queued: colours and transforms may change, structure may not.
    ptr->m_renderRefCount = 1;
    GrModelSetColor(model, 0);
    // The material is made inside the statement, so it exists only in the child process.
    EXPECT_EXIT(GrModelSetMaterial(model, Material()), kModelExits,
                HasSubstr("m_renderRefCount == 0"));
    EXPECT_EXIT(GrModelResetLightZone(1, &model), kModelExits, HasSubstr("m_renderRefCount == 0"));
    // The comma expression adds the log sink in the child process alone. Closing first logs the
    // message with the user data and then fails its assertion, and both texts have to appear.
    EXPECT_EXIT((LogAddSink(ModelLogToStderr), HandleClose(model)), kModelExits,
                AllOf(HasSubstr("Model 0xbeef closed while queued for render."),
                      HasSubstr("Model closed while in render queue")));
    // Has to be 0 again before the real close at the end, which would otherwise fail in the same
    // way.
    ptr->m_renderRefCount = 0;

    GrModelCache(1, &model);
    GrModelCache(1, &model);
    // Caching is counted: two calls to cache and one to uncache leave 1, and the model still
    // counts as cached.
    GrModelUncache(1, &model);
    EXPECT_EQ(ptr->m_cachedCount, 1u);
    EXPECT_EXIT((LogAddSink(ModelLogToStderr), HandleClose(model)), kModelExits,
                AllOf(HasSubstr("Model 0xbeef closed while cached."),
                      HasSubstr("Model closed while cached")));
    GrModelUncache(1, &model);
    // The count is back at 0, so one more uncache has nothing to take away and fails.
    EXPECT_EXIT(GrModelUncache(1, &model), kModelExits, HasSubstr("m_cachedCount"));
    HandleClose(model);
}

TEST_F(GrModelTest, CreatorsCheckTheirArguments) {
    HGrMaterial material = Material();
    HHandle geometry = Geometry({{0}});
    HHandle none = nullptr;
    // The array is there but its entry is null, which fails later, on the lookup of the geometry.
    // The case below has no array at all.
    EXPECT_EXIT(GrModelCreate(1, &none, &material, nullptr, nullptr), kModelExits,
                HasSubstr("result"));
    EXPECT_EXIT(GrModelCreate(1, nullptr, &material, nullptr, nullptr), kModelExits,
                HasSubstr("geoset"));
    PropContext* plain = PropContextCreate(0);
    PropContext* previous = PropContextGet();
    // The context created with 0 is not interactive, so creation is refused although the arguments
    // are the same valid ones.
    PropContextSet(plain);
    EXPECT_EXIT(GrModelCreate(1, &geometry, &material, nullptr, nullptr), kModelExits,
                HasSubstr("PropIsInteractive()"));
    // The previous context has to be current again before this one is destroyed and before
    // TearDown closes the handles.
    PropContextSet(previous);
    PropContextDestroy(plain);
}

TEST_F(GrModelTest, CreateExMergesGeosetsIntoOneSubmodel) {
    // A: three positions; B: positions with a texture set.
    const float a[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Five floats a vertex: the position and then one texture pair, which is 0.5, 0.5 throughout.
    const float b[15] = {0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0.5f, 0.5f, 1, 0, 1, 0.5f, 0.5f};
    const uint16_t ai[3] = {0, 1, 2}, bi[3] = {0, 2, 1};
    HGrGeoset geosets[2] = {
        Keep(GrGeosetCreate(3, GR_FVF_POSITION, a, 3, ai, 0)),
        Keep(GrGeosetCreate(3, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), b, 3, bi, 0)),
    };
    // One set of rows for each geoset: the first is moved by 10 along x, the second by 20 along y.
    const float wx[2][4] = {{1, 0, 0, 10}, {1, 0, 0, 0}};
    const float wy[2][4] = {{0, 1, 0, 0}, {0, 1, 0, 20}};
    const float wz[2][4] = {{0, 0, 1, 0}, {0, 0, 1, 0}};
    const float tx[2][3] = {{1, 0, 0.25f}, {1, 0, 0}};
    const float ty[2][3] = {{0, 1, 0.75f}, {0, 1, 0}};
    // Set 0 of a geoset without one: the texture translation; set 1: zero.
    HGrModel model =
        GrModelCreateEx(2, geosets, Material(), wx, wy, wz, tx, ty, 0x21);
    CIGrModel* ptr = IGrModelFromHandle(model);
    ASSERT_EQ(ptr->m_submodel.Count(), 1u);
    // Both geosets are baked into a new one, so the model has a single submodel and the sources
    // are not part of it.
    const GrSubmodel& sub = ptr->m_submodel[0];
    ASSERT_TRUE(sub.geoset);
    EXPECT_EQ(sub.rayGeometry, sub.geoset);
    // One reference as the geoset to draw and one as the ray geometry. The creator's own must be
    // gone, or the merged geoset would outlive the model.
    EXPECT_EQ(sub.geoset->RefCount(), 2); // the model's two references only
    EXPECT_EQ(sub.geosetId, sub.geoset->m_id);

    uint32_t count = 0, fvf = 0, range = 0;
    const void* vertices = nullptr;
    const uint16_t* indices = nullptr;
    DdiGeosetGetVertices(sub.geosetId, &count, &vertices, &fvf);
    // Three vertices from each source, one source after the other.
    ASSERT_EQ(count, 6u);
    ASSERT_EQ(fvf, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(2));
    // Floats first .. first + count of vertex i (10 floats a vertex).
    auto v = [&](uint32_t i, uint32_t first, uint32_t n) {
        // The merged layout is wider than both sources: 3 floats of position, 3 of normal and 2
        // texture pairs, 3 + 3 + 4 = 10.
        const float* f = static_cast<const float*>(vertices) + i * 10 + first;
        return std::vector<float>(f, f + n);
    };
    // Vertex 1 of the first geoset, (1, 0, 0), moved by 10 along x.
    EXPECT_THAT(v(1, 0, 3), ElementsAre(11, 0, 0));
    // Vertex 5 is the third one of the second geoset, (1, 0, 1), moved by 20 along y.
    EXPECT_THAT(v(5, 0, 3), ElementsAre(1, 20, 1));
    EXPECT_THAT(v(2, 6, 4), ElementsAre(0.25f, 0.75f, 0, 0));
    // The second geoset has a texture pair of its own, and its texture rows are the identity, so
    // the pair stays 0.5, 0.5.
    EXPECT_THAT(v(4, 6, 4), ElementsAre(0.5f, 0.5f, 0, 0));
    DdiGeosetGetIndices(sub.geosetId, &count, &indices, &range);
    // The indices 0, 2, 1 of the second geoset are shifted by the 3 vertices before them and
    // become 3, 5, 4.
    EXPECT_THAT(std::vector<uint16_t>(indices, indices + count), ElementsAre(0, 1, 2, 3, 5, 4));
    HandleClose(model);

    // Only geosets of one group merge.
    const float g[8] = {0, 0, 0, 0, 1, 1, 1, 0};
    uint32_t groupWords[8];
    // The floats are copied as raw words so that the last one can be set to the integer 1. A float
    // 1 would have another bit pattern and would not read as group 1.
    std::memcpy(groupWords, g, sizeof(g));
    groupWords[7] = 1;
    HGrGeoset grouped = Keep(GrGeosetCreateGroups(2, GR_FVF_POSITION | GR_FVF_GROUP, groupWords, 3,
                                                  ai, 2, nullptr, 0, nullptr, 0));
    EXPECT_EXIT(GrModelCreateEx(1, &grouped, Material(), wx, wy, wz, tx, ty, 0), kModelExits,
                HasSubstr("IGrGeosetGetGroupCount(**geosetCurr) <= 1"));
}

TEST_F(GrModelTest, GeosetGroupsBoundsAndReplacement) {
    // Two groups of two vertices: position and group index.
    struct Vertex {
        // The vertices of group 0 have their centre at (1, 0, 0) and those of group 1 at (0, 5,
        // 0), both with radius 1.
        float x, y, z;
        uint32_t group;
    } vertices[4] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 4, 0, 1}, {0, 6, 0, 1}};
    const uint16_t indices[3] = {0, 1, 2};
    const uint32_t transformIndices[2] = {0, 1};
    HGrGeoset two = Keep(GrGeosetCreateGroups(4, GR_FVF_POSITION | GR_FVF_GROUP, vertices, 3,
                                              indices, 2, nullptr, 2, transformIndices, 0));
    HGrMaterial material = Material();
    HGrModel model = GrModelCreate(1, &two, &material, nullptr, nullptr);
    CIGrModel* ptr = IGrModelFromHandle(model);
    // The handle here and the model's two references, for drawing and as ray geometry.
    EXPECT_EQ(IGrGeosetFromHandle(two)->RefCount(), 3);
    EXPECT_EQ(ptr->m_submodel[0].dynasetId, DDI_INVALID_ID);

    GrTransformSetMatrix(GR_TRANSFORM_WORLD, ModelTranslation(10));
    GrModelSetWorldTransform(model, 0);
    // Transform 1 moves along z and transform 0 along x, so a group that follows the wrong one is
    // easy to see.
    GrMatrix up = GR_MATRIX_IDENTITY;
    up.m[2][3] = 5;
    GrTransformSetMatrix(GR_TRANSFORM_WORLD, up);
    GrModelSetWorldTransform(model, 1);
    uint32_t count = 0;
    const GrCombinerSphere* spheres = IGrModelGetBounds(ptr, &count);
    ASSERT_EQ(count, 2u);
    // Group bounds from the vertices, moved by their own transforms.
    const float radius = ptr->m_combiner.m_combinedBound[0].m_sphereRadius;
    EXPECT_NEAR(radius, 1.0f, 0.01f);
    // The centre x = 1 of group 0 is moved by 10 to 11. Group 1 goes from (0, 5, 0) to (0, 5, 5).
    EXPECT_THAT(spheres[0].v, ElementsAre(11, 0, 0, radius));
    EXPECT_THAT(spheres[1].v, ElementsAre(0, 5, 5, radius));
    // The bound of the submodel surrounds both spheres: x runs from 11 to 0, with the middle at
    // 5.5.
    EXPECT_EQ(ptr->m_submodel[0].bound.m_centre.x, 5.5f);
    // Geosets only: nothing to do until something changes.
    EXPECT_EXIT(ptr->m_combiner.Update(1, ptr->m_submodel.Ptr(), 0), kModelExits,
                HasSubstr("m_combinedDirty || m_dynasetToBound.Count()"));

    // One group on transform 1 now: both transforms keep what was set.
    const uint32_t onlyOne = 1;
    HGrGeoset one = Keep(GrGeosetCreateGroups(4, GR_FVF_POSITION, vertices, 3, indices, 1,
                                              nullptr, 1, &onlyOne, 0));
    GrModelSetSubmodelGeometry(model, 0, one);
    // Only the handle is left, so the model gave up both of its references when the geometry
    // changed.
    EXPECT_EQ(IGrGeosetFromHandle(two)->RefCount(), 1);
    const GrMatrix* palette = IGrModelGetSubmodelTransforms(ptr, 0, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(palette[0].m[2][3], 5.0f);
    // No group uses transform 0 any more, but its matrix is kept, so the pose is there if later
    // geometry uses it again.
    EXPECT_EQ(IGrModelGetWorldTransform(ptr, 0)->m[0][3], 10.0f);
    HandleClose(model);
}

TEST_F(GrModelTest, BoundAroundAVerticalAxisTakesEverySubmodelSphere) {
    // Spheres of radius 1 at (0, 0, 0) and, averaged over transforms 1 and 2, (3, 0, 1.5).
    HHandle geometry = Geometry({{0}, {1, 2}});
    HGrMaterial material = Material();
    HGrModel spread = Keep(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
    for (uint32_t t = 0; t < 3; ++t) {
        // Transform t sits at x = 2t, z = t. Transforms 1 and 2 at (2, 1) and (4, 2) average to x
        // = 3, z = 1.5.
        GrMatrix m = ModelTranslation(float(2 * t));
        m.m[2][3] = float(t);
        GrTransformSetMatrix(GR_TRANSFORM_WORLD, m);
        GrModelSetWorldTransform(spread, t);
    }
    // A model whose one sphere has radius 0 adds nothing.
    const uint32_t one = 1, transform = 0;
    // Placed far away at 50, so that counting this sphere by mistake would change every result.
    GrBound flat = {{50, 50, 50}, 0, {0, 0, 0}};
    HHandle point = Keep(GrTestDynGeometryCreate(1, &one, 1, &transform, flat));
    HGrModel empty = Keep(GrModelCreate(1, &point, &material, nullptr, nullptr));

    const float inf = std::numeric_limits<float>::infinity();
    // The radius is the largest distance from the axis to a centre, plus 1. From (0, 0) that is 3
    // + 1 = 4, from (1, 0) it is max(1, 2) + 1 = 3, and from (3, 4) it is max(5, 4) + 1 = 6. The z
    // range runs from 0 - 1 to 1.5 + 1 = 2.5. With nothing to count, the radius is 0 and the range
    // is empty, its minimum above its maximum.
    const struct {
        const char* what;
        std::vector<HGrModel> models;
        Coord3f axis;
        float radius, zMin, zMax;
    } cases[] = {
        {"axis through the first centre", {spread}, {0, 0, 9}, 4, -1, 2.5f},
        {"axis between the centres", {empty, spread}, {1, 0, -9}, 3, -1, 2.5f},
        {"height of the axis does not count", {spread, empty}, {3, 4, 0}, 6, -1, 2.5f},
        {"radius 0 only", {empty}, {0, 0, 0}, 0, inf, -inf},
        {"no models", {}, {0, 0, 0}, 0, inf, -inf},
    };
    for (const auto& c : cases) {
        // No case expects these starting values, so the results have to be written even when there
        // are no models.
        float radius = -1, zRange[2] = {0, 0};
        GrBoundFromModels(uint32_t(c.models.size()), c.models.data(), c.axis, &radius, zRange);
        EXPECT_NEAR(radius, c.radius, 0.02f) << c.what;
        EXPECT_EQ(zRange[0], c.zMin) << c.what;
        EXPECT_EQ(zRange[1], c.zMax) << c.what;
    }
    // A valid handle, but of a material. The type has to be checked before the object is used as a
    // model.
    const HHandle notAModel = material;
    float radius, zRange[2];
    EXPECT_DEATH(GrBoundFromModels(1, &notAModel, {0, 0, 0}, &radius, zRange), "");
}

TEST_F(GrModelTest, NewIndicesOnAGeosetInUseRebuildItsModels) {
    // Two groups of two vertices on transforms 0 and 1.
    struct Vertex {
        float x, y, z;
        uint32_t group;
    } vertices[4] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 4, 0, 1}, {0, 6, 0, 1}};
    const uint16_t indices[3] = {0, 1, 2};
    const uint32_t transformIndices[2] = {0, 1};
    HGrGeoset two = Keep(GrGeosetCreateGroups(4, GR_FVF_POSITION | GR_FVF_GROUP, vertices, 3,
                                              indices, 2, nullptr, 2, transformIndices, 0));
    HGrMaterial material = Material();
    HGrModel model = Keep(GrModelCreate(1, &two, &material, nullptr, nullptr));
    // The clone uses the same geoset without having been created from it directly, so it must be
    // found and rebuilt too.
    HGrModel clone = Keep(GrModelClone(model));
    HGrModel other = Model(1); // over other geometry: not rebuilt
    GrTransformSetMatrix(GR_TRANSFORM_WORLD, ModelTranslation(10));
    GrModelSetWorldTransform(model, 0);
    uint32_t count = 0;
    // Asking for the bounds first brings the model up to date, so the loop starts from a finished
    // state with two groups.
    IGrModelGetBounds(IGrModelFromHandle(model), &count);
    ASSERT_EQ(count, 2u);
    // The address of the spheres is kept to be compared at the end.
    const GrCombinerSphere* otherSpheres = IGrModelGetBounds(IGrModelFromHandle(other), &count);

    // The number of groups follows the range passed in, held between 1 and the two groups of the
    // geoset: 0 gives 1 and 3 gives 2.
    const struct {
        uint32_t range, groups;
    } cases[] = {{1, 1}, {3, 2}, {0, 1}, {2, 2}};
    for (const auto& c : cases) {
        // The indices are the same in each round; the range alone changes, and it goes down as
        // well as up.
        GrGeosetSetIndices(two, 3, indices, c.range, 0);
        for (HGrModel m : {model, clone}) {
            CIGrModel* ptr = IGrModelFromHandle(m);
            // Fetched again in each round, because a rebuild may put the spheres somewhere else.
            const GrCombinerSphere* spheres = IGrModelGetBounds(ptr, &count);
            EXPECT_EQ(count, c.groups) << "range " << c.range;
            // The world transforms set before stay.
            if (m == model) {
                // Centre 1 of group 0 moved by 10. The clone was made before the transform was
                // set, so this holds for the model alone.
                EXPECT_EQ(spheres[0].v[0], 11.0f) << "range " << c.range;
            }
        }
    }
    IGrModelGetBounds(IGrModelFromHandle(other), &count);
    // The same address as before the changes shows that a model over other geometry was left as it
    // was.
    EXPECT_EQ(IGrModelGetBounds(IGrModelFromHandle(other), &count), otherSpheres);
    HandleClose(other);
}

} // namespace

// One real frame under Direct3D 9 (Wine's, on llvmpipe under Xvfb): the placeholder and
// a two-group model land in the boxes their placement gives them.
#include "Engine/Model/MdlModel.h"

#include "../../../Gr/Dx9/Win32/Dx9TestDevice.h"
#include "../../../Gr/GrTestFixture.h"
#include "../../MdlWriter.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t MDL_RENDER_SIZE = 64;
constexpr uint32_t MDL_RENDER_CLEAR = 0xFF000080;

// Places a built model at a world position (both bones of the two-group model too).
void MdlRenderPlace(HGrModel model, const Coord3f& at, uint32_t transforms) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, at);
    for (uint32_t i = 0; i < transforms; ++i)
        GrModelSetWorldTransform(model, i);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetFrustum(model);
}

struct MdlModelRenderFile {
    MdlTestGeometry geometry;
    MdlTestSkeleton skeleton;
};

class Dx9ModelRender : public GrTest {};

TEST_F(Dx9ModelRender, PlaceholderAndTwoGroupModelDrawInTheirBoxes) {
    HGrDevice device = Dx9TestCreateSuiteDevice(MDL_RENDER_SIZE, MDL_RENDER_SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    {
        // A quad of two triangles, one per group; group 0 on bone 0, group 1 on bone 1.
        MdlModelRenderFile file;
        MdlTestGeoset& geoset = file.geometry.geosets[0];
        geoset.storedFvf = 0x1 | 0x2; // position, group
        geoset.vertexCount = 6;
        geoset.indices[0] = {0, 1, 2, 3, 4, 5, 0, 2, 1, 3, 5, 4}; // both windings
        geoset.vertexGroups = {0, 0, 0, 1, 1, 1};
        geoset.groups = {1, 1};
        geoset.palette = {0, 1};
        CModelGeom* geom = CModelGeom::Create(u"render");
        IMdlCacheAdd(geom);
        MdlBytes bytes = MdlWriteGeometry(file.geometry);
        ASSERT_EQ(MdlParseGeometry(geom, bytes.data(), uint32_t(bytes.size())), 0u);
        // The writer leaves positions 0: a quad of 10 x 10 units around the origin.
        const float quad[6][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, -10}, {10, 10}, {-10, 10}};
        auto* vertices =
            const_cast<uint8_t*>(geom->m_geoHdrs[0] + sizeof(MdlFileGeosetHeader) + 24);
        for (uint32_t v = 0; v < 6; ++v)
            std::memcpy(vertices + 16 * v, quad[v], 8);
        CModelSkel* skel = CModelSkel::Create(u"render");
        IMdlCacheAdd(skel);
        MdlBytes skelBytes = MdlWriteSkeleton(file.skeleton);
        ASSERT_EQ(MdlParseSkeleton(skel, skelBytes.data(), uint32_t(skelBytes.size())), 0u);
        HModel quadModel = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
        ASSERT_TRUE(ModelIsValid(quadModel));

        CModelGeom* emptyGeom = CModelGeom::Create(u"missing");
        IMdlCacheAdd(emptyGeom);
        CModelSkel* emptySkel = CModelSkel::Create(u"missing");
        IMdlCacheAdd(emptySkel);
        HModel placeholder = ModelCreateFromRecords(emptySkel, emptyGeom, 0, {0, 0, 0});
        ASSERT_FALSE(ModelIsValid(placeholder));

        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        HGrModel models[2] = {ModelGet(quadModel)->m_grModel, ModelGet(placeholder)->m_grModel};
        // The quad left of centre, the cylinder (seen along its axis) right of it.
        MdlRenderPlace(models[0], {-40, 0, 150}, 2);
        MdlRenderPlace(models[1], {60, 0, 300}, 1);
        GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &MDL_RENDER_CLEAR);
        GrDeviceRenderModels(device, 2, models, 0);
        std::vector<uint32_t> pixels(MDL_RENDER_SIZE * MDL_RENDER_SIZE);
        ASSERT_TRUE(GrDeviceReadBackBuffer(
            device, GR_FORMAT_ARGB_8888, Coord2u{MDL_RENDER_SIZE, MDL_RENDER_SIZE}, pixels.data()));
        GrDeviceEndFrame(device);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);

        // Drawn pixels' box per half of the picture.
        uint32_t box[2][4] = {{99, 99, 0, 0}, {99, 99, 0, 0}};
        uint32_t counts[2] = {};
        for (uint32_t y = 0; y < MDL_RENDER_SIZE; ++y)
            for (uint32_t x = 0; x < MDL_RENDER_SIZE; ++x) {
                if ((pixels[y * MDL_RENDER_SIZE + x] & 0xFFFFFF) == (MDL_RENDER_CLEAR & 0xFFFFFF))
                    continue;
                uint32_t half = x < MDL_RENDER_SIZE / 2 ? 0 : 1;
                ++counts[half];
                box[half][0] = std::min(box[half][0], x);
                box[half][1] = std::min(box[half][1], y);
                box[half][2] = std::max(box[half][2], x);
                box[half][3] = std::max(box[half][3], y);
            }
        // The quad: 20 units at 150, about 6 pixels wide around x = 32 - 40/150 * f * 32.
        EXPECT_GT(counts[0], 9u);
        EXPECT_GT(counts[1], 9u);
        EXPECT_LT(box[0][2], MDL_RENDER_SIZE / 2u - 2) << "quad left of centre";
        EXPECT_GT(box[1][0], MDL_RENDER_SIZE / 2u + 2) << "cylinder right of centre";
        for (int half = 0; half < 2; ++half)
            EXPECT_TRUE(box[half][1] > 16 && box[half][3] < 48) << "vertically centred " << half;
        HandleClose(quadModel);
        HandleClose(placeholder);
        ModelShutdown();
        MdlCacheFlush();
    }
    Dx9TestCloseSuiteDevice(device);
}

} // namespace

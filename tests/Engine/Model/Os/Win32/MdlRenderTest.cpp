// Real frames under Direct3D 9 (Wine's, on llvmpipe under Xvfb): the placeholder and
// a two-group model land in the boxes their placement gives them, and a posed two-bone
// model where its bone matrices put its vertices.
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

// Builds models from geometry and skeleton records made in memory, draws them into a small
// Direct3D 9 target and checks where the pixels that differ from the clear colour lie. The first
// test places its models by hand through MdlRenderPlace and checks rough regions. The second lets
// ModelUpdate pose the bones, then projects the vertices through the resulting matrices and
// compares boxes to within 1.5 pixels. Both patch vertex positions into the parsed geometry before
// creating the model, and release models and cached records before closing the device.
constexpr uint32_t MDL_RENDER_SIZE = 64;
constexpr uint32_t MDL_RENDER_CLEAR = 0xFF000080;

// Places a built model at a world position (both bones of the two-group model too).
void MdlRenderPlace(HGrModel model, const Coord3f& at, uint32_t transforms) {
    // The push keeps the caller's world matrix intact; the identity drops whatever it held, so the
    // model lands at the given position alone.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, at);
    // The same matrix goes into each slot, so a model with two bones needs transforms = 2, or its
    // second group would not be placed.
    for (uint32_t i = 0; i < transforms; ++i)
        GrModelSetWorldTransform(model, i);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // Callers have their projection and view pushed at this point, and the world matrix is already
    // stored in the model.
    GrModelSetFrustum(model);
}

// The test inputs for one model: a test changes the default geometry and skeleton here, then has
// the writer turn them into file bytes.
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
        // The second six indices repeat the two triangles with two corners swapped, so one copy
        // faces the camera whichever winding is culled.
        geoset.indices[0] = {0, 1, 2, 3, 4, 5, 0, 2, 1, 3, 5, 4}; // both windings
        geoset.vertexGroups = {0, 0, 0, 1, 1, 1};
        geoset.groups = {1, 1};
        // Each group takes one palette entry: vertices 0 to 2 follow bone 0, vertices 3 to 5 bone
        // 1.
        geoset.palette = {0, 1};
        CModelGeom* geom = CModelGeom::Create(u"render");
        IMdlCacheAdd(geom);
        MdlBytes bytes = MdlWriteGeometry(file.geometry);
        ASSERT_EQ(MdlParseGeometry(geom, bytes.data(), uint32_t(bytes.size())), 0u);
        // The writer leaves positions 0: a quad of 10 x 10 units around the origin.
        const float quad[6][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, -10}, {10, 10}, {-10, 10}};
        // Points into the bytes the geometry record holds, hence the const_cast. The patch has to
        // come after the parse that sets m_geoHdrs and before the model is created from the
        // record.
        auto* vertices =
            const_cast<uint8_t*>(geom->m_geoHdrs[0] + sizeof(MdlFileGeosetHeader) + 24);
        // A vertex is 16 bytes, three position floats and four bytes of group. Copying 8 bytes
        // sets x and y and leaves z at 0 and the group as written.
        for (uint32_t v = 0; v < 6; ++v)
            std::memcpy(vertices + 16 * v, quad[v], 8);
        CModelSkel* skel = CModelSkel::Create(u"render");
        IMdlCacheAdd(skel);
        MdlBytes skelBytes = MdlWriteSkeleton(file.skeleton);
        ASSERT_EQ(MdlParseSkeleton(skel, skelBytes.data(), uint32_t(skelBytes.size())), 0u);
        HModel quadModel = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
        ASSERT_TRUE(ModelIsValid(quadModel));

        // These records are cached but never parsed, so they hold no model data. The model made
        // from them is not valid, yet it still has a graphics model to draw.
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
        // At x = 60 and depth 300 the centre falls near 32 + 60 / 300 * 1.46 * 32, about 41, clear
        // of the middle column.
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
                // Columns 0 to 31 count for the quad and 32 to 63 for the cylinder, so a model on
                // the wrong side shows up in the wrong box.
                uint32_t half = x < MDL_RENDER_SIZE / 2 ? 0 : 1;
                ++counts[half];
                box[half][0] = std::min(box[half][0], x);
                box[half][1] = std::min(box[half][1], y);
                box[half][2] = std::max(box[half][2], x);
                box[half][3] = std::max(box[half][3], y);
            }
        // The quad: 20 units at 150, about 6 pixels wide around x = 32 - 40/150 * f * 32.
        EXPECT_GT(counts[0], 9u);
        // The counts matter for the checks below: a half with nothing drawn keeps the box {99, 99,
        // 0, 0}, which would pass all of them.
        EXPECT_GT(counts[1], 9u);
        EXPECT_LT(box[0][2], MDL_RENDER_SIZE / 2u - 2) << "quad left of centre";
        EXPECT_GT(box[1][0], MDL_RENDER_SIZE / 2u + 2) << "cylinder right of centre";
        for (int half = 0; half < 2; ++half)
            EXPECT_TRUE(box[half][1] > 16 && box[half][3] < 48) << "vertically centred " << half;
        // Both handles are closed before the shutdown and the flush, and the device goes last.
        HandleClose(quadModel);
        HandleClose(placeholder);
        ModelShutdown();
        MdlCacheFlush();
    }
    Dx9TestCloseSuiteDevice(device);
}

// The quad's two triangles, one per bone; the second bone moved 50 units along x by its
// keys. Each triangle's drawn box matches its vertices through the bone matrices and the
// projection, computed here.
TEST_F(Dx9ModelRender, PosedTwoBoneModelDrawsWhereItsBonesPutIt) {
    HGrDevice device = Dx9TestCreateSuiteDevice(MDL_RENDER_SIZE, MDL_RENDER_SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    {
        MdlModelRenderFile file;
        MdlTestGeoset& geoset = file.geometry.geosets[0];
        geoset.storedFvf = 0x1 | 0x2;
        geoset.vertexCount = 6;
        geoset.indices[0] = {0, 1, 2, 3, 4, 5, 0, 2, 1, 3, 5, 4};
        geoset.vertexGroups = {0, 0, 0, 1, 1, 1};
        geoset.groups = {1, 1};
        geoset.palette = {0, 1};
        MdlTestNode still, moved;
        moved.entry.flags = 1; // a sibling of the first node
        // Two position keys: offset 0 at time 0 and 50 units along x at time 100. The first node
        // has no such keys and stays put.
        moved.times[0] = {0, 100};
        moved.values[0] = {0, 0, 0, 50, 0, 0};
        file.skeleton.nodes = {still, moved};
        file.skeleton.header.nodeStack = 1;
        CModelGeom* geom = CModelGeom::Create(u"posed");
        IMdlCacheAdd(geom);
        MdlBytes bytes = MdlWriteGeometry(file.geometry);
        ASSERT_EQ(MdlParseGeometry(geom, bytes.data(), uint32_t(bytes.size())), 0u);
        const float quad[6][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, -10}, {10, 10}, {-10, 10}};
        auto* vertices =
            const_cast<uint8_t*>(geom->m_geoHdrs[0] + sizeof(MdlFileGeosetHeader) + 24);
        for (uint32_t v = 0; v < 6; ++v)
            std::memcpy(vertices + 16 * v, quad[v], 8);
        CModelSkel* skel = CModelSkel::Create(u"posed");
        IMdlCacheAdd(skel);
        MdlBytes skelBytes = MdlWriteSkeleton(file.skeleton);
        ASSERT_EQ(MdlParseSkeleton(skel, skelBytes.data(), uint32_t(skelBytes.size())), 0u);
        HModel model = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
        ASSERT_TRUE(ModelIsValid(model));
        // Puts the first triangle at x = -30 to -10 and the second, 50 further on, at 20 to 40, so
        // they fall on either side of the picture's centre.
        ModelSetPositionOnly(model, {-20, 0, 150});
        CModel* m = ModelGet(model);
        // Written directly so that the pose is taken at 100, the time of the last key, where the
        // second bone has its full offset.
        m->m_seqState[0] = {0, 100, nullptr};

        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        TArray<HGrModel> list;
        // Poses the bones and fills the list with the graphics model to draw. The matrices read
        // below come from this call, so MdlRenderPlace is not used here.
        ModelUpdate(model, 0, &list, MODEL_UPDATE_NO_DETAIL);
        ASSERT_TRUE(ModelIsPosed(model));
        ASSERT_EQ(list.Count(), 1u);
        GrModelSetFrustum(list[0]);
        // Where the vertices should land, in pixels.
        CIGrModel* gr = IGrModelFromHandle(list[0]);
        float want[2][4] = {{99, 99, 0, 0}, {99, 99, 0, 0}};
        for (uint32_t v = 0; v < 6; ++v) {
            uint32_t bone = v / 3;
            const GrMatrix& b = *IGrModelGetWorldTransform(gr, bone);
            float p[1][4];
            // The translation is in column 3. Column 2 is left out because the quad's z is 0.
            for (int r = 0; r < 3; ++r)
                p[0][r] = b.m[r][0] * quad[v][0] + b.m[r][1] * quad[v][1] + b.m[r][3];
            p[0][3] = 1;
            GrTransformProjectPoints(1, p);
            // Divides by w, then maps -1..1 to 0..64; y is flipped because pixel rows count
            // downwards. The first triangle comes out at about 22.7 to 28.9, the second at 38.2 to
            // 44.5.
            float x = (p[0][0] / p[0][3] + 1) * 0.5f * MDL_RENDER_SIZE;
            float y = (1 - p[0][1] / p[0][3]) * 0.5f * MDL_RENDER_SIZE;
            want[bone][0] = std::min(want[bone][0], x);
            want[bone][1] = std::min(want[bone][1], y);
            want[bone][2] = std::max(want[bone][2], x);
            want[bone][3] = std::max(want[bone][3], y);
        }
        // The split below needs a gap between the two predicted boxes, so the test ends here if
        // they touch or overlap.
        ASSERT_LT(want[0][2], want[1][0]) << "the second bone moved the triangle right";
        GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &MDL_RENDER_CLEAR);
        GrDeviceRenderModels(device, list.Count(), list.Ptr(), 0);
        std::vector<uint32_t> pixels(MDL_RENDER_SIZE * MDL_RENDER_SIZE);
        ASSERT_TRUE(GrDeviceReadBackBuffer(
            device, GR_FORMAT_ARGB_8888, Coord2u{MDL_RENDER_SIZE, MDL_RENDER_SIZE}, pixels.data()));
        GrDeviceEndFrame(device);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);

        // Drawn pixels on either side of the gap between the two predicted boxes.
        float split = (want[0][2] + want[1][0]) * 0.5f;
        float got[2][4] = {{99, 99, 0, 0}, {99, 99, 0, 0}};
        uint32_t counts[2] = {};
        for (uint32_t y = 0; y < MDL_RENDER_SIZE; ++y)
            for (uint32_t x = 0; x < MDL_RENDER_SIZE; ++x) {
                if ((pixels[y * MDL_RENDER_SIZE + x] & 0xFFFFFF) == (MDL_RENDER_CLEAR & 0xFFFFFF))
                    continue;
                // The pixel's centre decides the side: column 28 (28.5) goes to the first triangle
                // and column 38 (38.5) to the second, with the split near 33.6.
                uint32_t side = float(x) + 0.5f < split ? 0 : 1;
                ++counts[side];
                got[side][0] = std::min(got[side][0], float(x));
                got[side][1] = std::min(got[side][1], float(y));
                // One past the last drawn pixel, so that the box holds edges like the predicted
                // one and not pixel indices as in the test above.
                got[side][2] = std::max(got[side][2], float(x) + 1);
                got[side][3] = std::max(got[side][3], float(y) + 1);
            }
        for (int side = 0; side < 2; ++side) {
            EXPECT_GT(counts[side], 4u) << side;
            // The tolerance of 1.5 pixels covers the rounding of edges to whole pixels, which
            // matters for triangles about 6 pixels wide.
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(got[side][k], want[side][k], 1.5f) << side << " " << k;
        }
        HandleClose(model);
        ModelShutdown();
        MdlCacheFlush();
    }
    Dx9TestCloseSuiteDevice(device);
}

} // namespace

// A combined model drawn under Direct3D 9 (Wine's, on llvmpipe under Xvfb): two halves of
// a quad whose shared edge lies apart in the part files close up by their seam vertices,
// drawing the very pixels of the two halves drawn as one mesh.
#include "Engine/Model/MdlModel.h"

#include "../../../Gr/Dx9/Win32/Dx9TestDevice.h"
#include "../../../Gr/GrTestFixture.h"
#include "../../MdlCombineFixture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mdlcb;

namespace {

constexpr uint32_t CB_RENDER_SIZE = 64;
constexpr uint32_t CB_RENDER_CLEAR = 0xFF000080;

// A rectangle from x0 to x1 (y from -10 to 10) as two triangles of both windings.
CbGeoset CbRenderRect(float x0, float x1) {
    CbGeoset g;
    g.idx[0] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    g.verts = {{{x0, -10, 0}, 0, {0, 0, -1}, {x0 / 20 + 0.5f, 0}},
               {{x1, -10, 0}, 0, {0, 0, -1}, {x1 / 20 + 0.5f, 0}},
               {{x1, 10, 0}, 0, {0, 0, -1}, {x1 / 20 + 0.5f, 1}},
               {{x0, 10, 0}, 0, {0, 0, -1}, {x0 / 20 + 0.5f, 1}}};
    return g;
}

CModelSkel* CbRenderSkel() {
    CbSkelDesc desc;
    desc.parents = {0};
    desc.visTracks = 0;
    CModelSkel* skel = CbSkel(desc);
    auto* seq = static_cast<MdlSequence*>(skel->Keep(sizeof(MdlSequence)));
    *seq = {1, 0, 0, 1000, 0.0f, 0, 0, nullptr};
    skel->m_seqs = seq;
    return skel;
}

// The pixels the model covers, drawn alone at 40 units in front of the view.
std::vector<bool> CbRenderCoverage(HGrDevice device, HModel model) {
    HGrModel gr = ModelGet(model)->m_grModel;
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, 40});
    GrModelSetWorldTransform(gr, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetFrustum(gr);
    GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &CB_RENDER_CLEAR);
    GrDeviceRenderModels(device, 1, &gr, 0);
    std::vector<uint32_t> pixels(CB_RENDER_SIZE * CB_RENDER_SIZE);
    bool read = GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888,
                                       Coord2u{CB_RENDER_SIZE, CB_RENDER_SIZE}, pixels.data());
    GrDeviceEndFrame(device);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    std::vector<bool> covered(pixels.size(), false);
    for (size_t i = 0; read && i < pixels.size(); ++i)
        covered[i] = (pixels[i] & 0xFFFFFF) != (CB_RENDER_CLEAR & 0xFFFFFF);
    return covered;
}

class Dx9CombineRender : public GrTest {};

TEST_F(Dx9CombineRender, SeamVerticesLeaveNoCrackAgainstASingleMesh) {
    HGrDevice device = Dx9TestCreateSuiteDevice(CB_RENDER_SIZE, CB_RENDER_SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    {
        // The reference: both halves meeting at x = 0, as one geoset of one file.
        CbGeoset both = CbRenderRect(-10, 0);
        CbGeoset rightHalf = CbRenderRect(0, 10);
        for (uint16_t i : rightHalf.idx[0])
            both.idx[0].push_back(uint16_t(i + 4));
        both.verts.insert(both.verts.end(), rightHalf.verts.begin(), rightHalf.verts.end());
        CbFile whole = CbPart(u"whole.mdl", {both});
        HModel reference = ModelCreateFromRecords(CbRenderSkel(), CbGeom(whole), 0, {0, 0, 0});
        ASSERT_TRUE(ModelIsValid(reference));

        // The halves: the right one's edge lies 3 units off, its seam keys pull it back.
        CbGeoset left = CbRenderRect(-10, 0);
        left.seams = {{1, 1, 0}, {2, 2, 0}};
        CbGeoset right = CbRenderRect(0, 10);
        right.verts[0].pos[0] = right.verts[3].pos[0] = 3;
        // Texture coordinates apart: the edges stay two vertices each, welded in place.
        right.verts[0].uv[0] = right.verts[3].uv[0] = 0.6f;
        right.seams = {{0, 1, 0}, {3, 2, 0}};
        CbFile a = CbPart(u"left.mdl", {left}), b = CbPart(u"right.mdl", {right});
        CModelGeom* parts[2] = {CbGeom(a), CbGeom(b)};
        CModelSkel* skel = CbRenderSkel();
        CModelGeom* combined = CModelGeom::Create(u"");
        uint32_t results[2];
        CModelGeom::Combine(combined, 2, parts, skel, nullptr, results);
        ASSERT_EQ(combined->m_geoCount, 1u);
        HModel model = ModelCreateFromRecords(skel, combined, 0, {0, 0, 0});
        ASSERT_TRUE(ModelIsValid(model));

        std::vector<bool> want = CbRenderCoverage(device, reference);
        std::vector<bool> got = CbRenderCoverage(device, model);
        uint32_t covered = 0, cracks = 0, extra = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            covered += want[i];
            cracks += want[i] && !got[i];
            extra += got[i] && !want[i];
        }
        EXPECT_GT(covered, 60u);
        EXPECT_EQ(cracks, 0u);
        EXPECT_EQ(extra, 0u);
        HandleClose(model);
        HandleClose(reference);
        for (CModelGeom* part : parts)
            part->Destroy();
        ModelShutdown();
        MdlCacheFlush();
    }
    Dx9TestCloseSuiteDevice(device);
}

} // namespace

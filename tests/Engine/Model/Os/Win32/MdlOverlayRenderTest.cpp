// Overlays from a model file's collision data: a collision-hull overlay drawn under
// Direct3D 9 (Wine's, on llvmpipe under Xvfb), where the box lands where its planes put
// it, in the hull's translucent green; and hulls and paths read from the collision
// stream of a model in a data archive.
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlOverlay.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"

#include "../../../Gr/Dx9/Win32/Dx9TestDevice.h"
#include "../../../Gr/GrTestFixture.h"
#include "../../MdlWriter.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "MdlArchiveFixture.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Feeds hull and path data, laid out as model-file chunks, to the model code and checks the
// overlay model that ModelSetEffectModel leaves in m_grEffectModel. One test takes the data from
// an archive stream and looks at submodels, colours and reuse after the file is deleted. The other
// takes it from a loose file, draws a frame and compares the box of drawn pixels with corners
// projected on the CPU. In both, geometry and skeleton records come first, and the model handle is
// closed before ModelShutdown and MdlCacheFlush run.
constexpr uint32_t MDL_OVERLAY_SIZE = 64;
constexpr uint32_t MDL_OVERLAY_CLEAR = 0xFF000080;

class Dx9OverlayRender : public GrTest {};

MdlBytes MdlOverlayWords(const std::vector<uint32_t>& words) {
    MdlBytes bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// Returns the float's bit pattern, not a converted number: 1.0f becomes 0x3F800000. That lets
// floats sit among counts and flags in one word list.
uint32_t MdlOverlayFloat(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// A fresh data archive as the default, on the recording graphics back end.
class MdlOverlayArchive : public MdlArchiveTest {
protected:
    MdlOverlayArchive() : MdlArchiveTest("overlay") {}
    // Models are shut down before the records they were created from are flushed, and both before
    // the base fixture's own teardown.
    void TearDown() override {
        ModelShutdown();
        MdlCacheFlush();
        MdlArchiveTest::TearDown();
    }
    void Put(uint32_t id, uint8_t stream, const TArray<uint8_t>& bytes) {
        PutStream(id, stream, bytes.Ptr(), bytes.Count());
    }
};

TEST_F(MdlOverlayArchive, HullsAndPathsComeFromTheCollisionStreamOnce) {
    const uint32_t id = 1000;
    TArray<uint8_t> runtime, collision;
    MdlWriteFile(MDL_RIFF_TYPE,
                 {{MDL_CHUNK_GEOMETRY, MdlWriteGeometry(MdlTestGeometry{})},
                  {MDL_CHUNK_SKELETON, MdlWriteSkeleton(MdlTestSkeleton{})},
                  {MDL_CHUNK_TEXTURE_NAMES, MdlWriteNames({u"a.tex"})}},
                 &runtime);
    // Hulls: one group of kind 3 (flag word 4: yellow) of two planes. Paths: A-B-C with
    // C ending the line (kind 0), version 2.
    std::vector<uint32_t> planes = {1, 1, 3, 2};
    // Four words a plane, a normal and an offset: these two lie at x = 5 and x = -5.
    for (float f : {1.0f, 0.0f, 0.0f, -5.0f, -1.0f, 0.0f, 0.0f, -5.0f})
        planes.push_back(MdlOverlayFloat(f));
    std::vector<uint32_t> paths = {2, 3};
    const float xs[3] = {0, 100, 200};
    for (int i = 0; i < 3; ++i) {
        // A point is a flag word, then x, y and z, so the chunk has 2 + 3 * 4 = 14 words. The end
        // flag sits one byte up, which leaves the low byte at 0.
        paths.push_back(i == 2 ? MODEL_FLAG_COLLISION_END << 8 : 0);
        paths.push_back(MdlOverlayFloat(xs[i]));
        paths.push_back(0);
        paths.push_back(0);
    }
    MdlWriteFile(MDL_RIFF_TYPE, {{4011, MdlOverlayWords(planes)}, {4004, MdlOverlayWords(paths)}},
                 &collision);
    Put(id, MDL_STREAM_RUNTIME, runtime);
    Put(id, 11, collision);
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(id, path);
    CModelGeom* geom = nullptr;
    CModelSkel* skel = nullptr;
    ModelLoadFile(path, &geom, &skel, nullptr);
    ASSERT_TRUE(geom && skel);
    HModel model = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
    ASSERT_TRUE(ModelIsValid(model));
    CModel* m = ModelGet(model);

    // Mode 3 asks for hulls and paths together; further down, modes 1 and 2 give one submodel
    // apiece.
    ModelSetEffectModel(model, 3);
    ASSERT_TRUE(m->m_grEffectModel);
    CIGrModel* gr = IGrModelFromHandle(m->m_grEffectModel);
    EXPECT_EQ(gr->m_userData, id | MDL_OVERLAY_USER_DATA);
    // Two walls (one geoset), then the hull in yellow.
    ASSERT_EQ(gr->m_submodel.Count(), 2u);
    // Three points make two stretches, A-B and B-C, with four vertices to a wall: 2 * 4 = 8.
    EXPECT_EQ(gr->m_submodel[0].geoset->m_data->m_vertexCount, 8u);
    EXPECT_EQ(gr->m_submodel[1].color, 0x60FFFF00u);
    EXPECT_EQ(geom->m_overlay->hullCount, 1);
    // Read once: gone from the archive, the views still come.
    ASSERT_TRUE(FileDeleteId(nullptr, id));
    // With the file gone, these rebuilds have to come from the overlay data kept with the geometry
    // record.
    ModelSetEffectModel(model, 1);
    EXPECT_EQ(IGrModelFromHandle(m->m_grEffectModel)->m_submodel.Count(), 1u);
    ModelSetEffectModel(model, 2);
    EXPECT_EQ(IGrModelFromHandle(m->m_grEffectModel)->m_submodel.Count(), 1u);
    HandleClose(model);
}

// The geometry and skeleton are parsed from memory but named after the loose file's path, and that
// name is what leads the overlay code to the hull on disk.
TEST_F(Dx9OverlayRender, ABoxHullFromTheFileDrawsWhereItsPlanesAre) {
    // The collision data as a loose chunk file: one hull of kind 1 (flag word 13: green),
    // a box of +-20 around the origin.
    std::vector<uint32_t> words = {1, 1, 1, 6};
    const float planes[6][4] = {{1, 0, 0, -20},  {-1, 0, 0, -20}, {0, 1, 0, -20},
                                {0, -1, 0, -20}, {0, 0, 1, -20},  {0, 0, -1, -20}};
    for (const auto& p : planes)
        for (float f : p) {
            uint32_t w;
            std::memcpy(&w, &f, 4);
            words.push_back(w);
        }
    MdlBytes chunk(words.size() * 4);
    std::memcpy(chunk.data(), words.data(), chunk.size());
    TArray<uint8_t> file;
    MdlWriteFile(MDL_RIFF_TYPE, {{4011, chunk}}, &file);
    auto folder = std::filesystem::temp_directory_path() / "kv-mdloverlay-test";
    std::filesystem::create_directories(folder);
    auto path = folder / "box.mdl";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the model code opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.Ptr()), std::streamsize(file.Count()));
    std::u16string name = path.u16string();

    HGrDevice device = Dx9TestCreateSuiteDevice(MDL_OVERLAY_SIZE, MDL_OVERLAY_SIZE, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    {
        CModelGeom* geom = CModelGeom::Create(name.c_str());
        IMdlCacheAdd(geom);
        MdlBytes bytes = MdlWriteGeometry(MdlTestGeometry{});
        ASSERT_EQ(MdlParseGeometry(geom, bytes.data(), uint32_t(bytes.size())), 0u);
        CModelSkel* skel = CModelSkel::Create(name.c_str());
        IMdlCacheAdd(skel);
        MdlBytes skelBytes = MdlWriteSkeleton(MdlTestSkeleton{});
        ASSERT_EQ(MdlParseSkeleton(skel, skelBytes.data(), uint32_t(skelBytes.size())), 0u);
        HModel model = ModelCreateFromRecords(skel, geom, 0, {0, 0, 0});
        ASSERT_TRUE(ModelIsValid(model));
        ModelSetEffectModel(model, 1);
        CModel* m = ModelGet(model);
        ASSERT_EQ(geom->m_overlay->hullCount, 1);
        ASSERT_NE(m->m_grEffectModel, nullptr);
        CIGrModel* gr = IGrModelFromHandle(m->m_grEffectModel);
        ASSERT_EQ(gr->m_submodel.Count(), 1u);
        EXPECT_EQ(gr->m_submodel[0].color, 0x6000FF00u);

        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 1000, 1, GR_PERSPECTIVE_VERTICAL);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        // With an identity view the box spans z = 130 to 170 in front of the camera. The next call
        // takes the matrix from the stack, so it has to come before the pop.
        GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, 150});
        GrModelSetWorldTransform(m->m_grEffectModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        GrModelSetFrustum(m->m_grEffectModel);
        // Where the front face's corners land, in pixels.
        float want[4] = {99, 99, 0, 0};
        // Bits 0 and 1 of c choose the signs of x and y. The face at z = 130 is the nearest and
        // projects largest, so its corners bound the whole box. With f = 1 / tan(0.6), about 1.46,
        // x = 20 lands at (20 / 130 * 1.46 + 1) * 32, about 39.2, and x = -20 at about 24.8.
        for (int c = 0; c < 4; ++c) {
            float p[1][4] = {{c & 1 ? 20.0f : -20.0f, c & 2 ? 20.0f : -20.0f, 130, 1}};
            GrTransformProjectPoints(1, p);
            float x = (p[0][0] / p[0][3] + 1) * 0.5f * MDL_OVERLAY_SIZE;
            float y = (1 - p[0][1] / p[0][3]) * 0.5f * MDL_OVERLAY_SIZE;
            want[0] = std::min(want[0], x);
            want[1] = std::min(want[1], y);
            want[2] = std::max(want[2], x);
            want[3] = std::max(want[3], y);
        }
        GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &MDL_OVERLAY_CLEAR);
        HGrModel overlay = m->m_grEffectModel;
        GrDeviceRenderModels(device, 1, &overlay, 0);
        std::vector<uint32_t> pixels(MDL_OVERLAY_SIZE * MDL_OVERLAY_SIZE);
        ASSERT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888,
                                           Coord2u{MDL_OVERLAY_SIZE, MDL_OVERLAY_SIZE},
                                           pixels.data()));
        GrDeviceEndFrame(device);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);

        float got[4] = {99, 99, 0, 0};
        uint32_t count = 0, greener = 0;
        for (uint32_t y = 0; y < MDL_OVERLAY_SIZE; ++y)
            for (uint32_t x = 0; x < MDL_OVERLAY_SIZE; ++x) {
                uint32_t p = pixels[y * MDL_OVERLAY_SIZE + x];
                if ((p & 0xFFFFFF) == (MDL_OVERLAY_CLEAR & 0xFFFFFF))
                    continue;
                ++count;
                // One layer of the hull at alpha 0x60 over the clear colour gives a green near 96
                // and a red of 0, well past the margin of 32.
                greener += ((p >> 8) & 0xFF) > ((p >> 16) & 0xFF) + 32 ? 1 : 0;
                got[0] = std::min(got[0], float(x));
                got[1] = std::min(got[1], float(y));
                // The far edges get + 1 because pixel x covers x to x + 1: a last column of 38
                // means an edge at 39, comparable with the projected 39.2.
                got[2] = std::max(got[2], float(x) + 1);
                got[3] = std::max(got[3], float(y) + 1);
            }
        // An empty frame would leave the bounds at their inverted start values, so this stops the
        // test before they are compared.
        ASSERT_GT(count, 50u);
        EXPECT_EQ(greener, count) << "the hull's green over the clear colour";
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], want[k], 1.5f) << k;
        // The model, then the remaining model state and the cached records, are released while the
        // device still exists.
        HandleClose(model);
        ModelShutdown();
        MdlCacheFlush();
    }
    Dx9TestCloseSuiteDevice(device);
    std::filesystem::remove_all(folder);
}

} // namespace

// An impostor's picture under Direct3D 9 (Wine's, on llvmpipe under Xvfb): rendered into
// its sheet and shown on the quad from the picture's own eye, its silhouette matches the
// model drawn directly from there.
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlModel.h"

#include "../../../Gr/Dx9/Win32/Dx9TestDevice.h"
#include "../../../Gr/GrTestFixture.h"
#include "../../MdlWriter.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include <windows.h>
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// Width and height of the frame. The comparison with the sheet draws the picture into a corner of
// it, so a picture must be no larger than this.
constexpr uint32_t kSize = 128;
// Its red channel is 0, which keeps the background below the threshold of 0x80 that marks a drawn
// pixel.
constexpr uint32_t kClear = 0xFF000080;
// Side of a picture sheet in pixels. The rectangles reported for a picture are fractions of the
// sheet and are scaled by this.
constexpr uint32_t kSheet = 256;

class Dx9ImpostorRender : public GrTest {};

// The drawn pixels of one frame of the models, from the eye towards the target.
std::vector<bool> Silhouette(HGrDevice device, uint32_t count, const HGrModel* models) {
    // The frustum is set from the transforms current at this point, so a caller pushes its
    // projection and view before calling and pops them afterwards. The mask that comes back is in
    // row order from the top left, kSize entries to a row.
    GrModelSetFrustumList(count, models);
    GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &kClear);
    GrDeviceRenderModels(device, count, models, 0);
    std::vector<uint32_t> pixels(kSize * kSize);
    EXPECT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888, Coord2u{kSize, kSize},
                                       pixels.data()));
    GrDeviceEndFrame(device);
    std::vector<bool> mask(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        mask[i] = ((pixels[i] >> 16) & 0xFF) > 0x80; // white model over dark clears
    return mask;
}

// The picture is checked twice. First its pixels in the sheet are compared with the model drawn
// through the same projection, which tests the rendering; then the quad is compared with the model
// through an ordinary perspective, which tests placement and texture mapping too.
TEST_F(Dx9ImpostorRender, APictureOnItsQuadMatchesTheModelSeenFromItsEye) {
    HGrDevice device = Dx9TestCreateSuiteDevice(kSize, kSize, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    ImgStartup();
    const bool targets = GrDeviceGetMetric(device, GR_METRIC_CAPS) & MDL_IMPOSTOR_CAP_TARGETS;
    {
        ASSERT_TRUE(targets) << "the device renders to textures";
        ModelSetKeepUnused(1);
        // A cross of two upright quads (both windings): 60 wide, 80 high.
        MdlTestGeometry g;
        g.layered[0].texs = {MdlTestLayeredTex{}};
        g.layered[0].texs[0].flags = 0;
        MdlTestGeoset& s = g.geosets[0];
        s.vertexCount = 8;
        // Up is negative z, so the quads stand on z = 0 and reach to -80. Vertices 0 to 3 lie in
        // the plane y = 0 and vertices 4 to 7 in the plane x = 0.
        s.positions = {-30, 0, 0, 30, 0, 0, 30, 0, -80, -30, 0, -80,
                       0, -30, 0, 0, 30, 0, 0, 30, -80, 0, -30, -80};
        // Each quad has its two triangles in one winding and again in the other, so it is drawn
        // from either side even when back faces are culled.
        s.indices[0] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 4, 6, 5, 4, 7, 6};
        // An opaque white texture beside the model file, loaded before the pictures.
        auto folder = std::filesystem::temp_directory_path() / "kv-mdlimpostor-test";
        std::filesystem::create_directories(folder);
        {
            const Coord2u dims = {16, 16};
            uint8_t** image = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
            // 16 * 16 pixels of four bytes, each 0xFF: white with full alpha. The silhouette test
            // needs the bright red channel.
            std::memset(image[0], 0xFF, 4 * 16 * 16);
            TArray<uint8_t> file;
            ASSERT_EQ(GrImageSave(&file, "white.tga", image, nullptr, GR_FORMAT_ARGB_8888, dims, 1), 1u);
            GrImageFree(image);
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before the texture is opened by path.
            std::ofstream((folder / "white.tga"), std::ios::binary)
                .write(reinterpret_cast<const char*>(file.Ptr()), std::streamsize(file.Count()));
        }
        const std::u16string modelPath = (folder / "cross.mdl").u16string();
        const std::u16string texPath = (folder / "white.tga").u16string();
        HGrTexture white = GrTextureCreateFromFile(texPath.c_str(), 0);
        const uint32_t op = 0, layer = 18;
        // This material serves only as a probe: with GR_MATERIAL_WAIT_TEXTURES it turns ready once
        // its texture has loaded. The loop gives the load up to 500 * 5 ms = 2.5 seconds and calls
        // GrTextureEndFrame on each pass, and the assertion after it reports a load that did not
        // finish.
        HGrMaterial waiting =
            GrMaterialCreate(1, &white, &op, &layer, nullptr, nullptr, GR_MATERIAL_WAIT_TEXTURES, 0);
        for (int i = 0; i < 500 && !GrMaterialIsReady(waiting); ++i) {
            Sleep(5);
            GrTextureEndFrame();
        }
        ASSERT_TRUE(GrMaterialIsReady(waiting));
        HandleClose(waiting);
        // No cross.mdl is written. The records are filled from bytes in memory, and the path names
        // them and places them in the folder that holds white.tga.
        CModelGeom* geom = CModelGeom::Create(modelPath.c_str());
        IMdlCacheAdd(geom);
        MdlBytes names = MdlWriteNames({u"white.tga"});
        MdlReadNameList(geom, names.data(), uint32_t(names.size()), &geom->m_texNames);
        MdlBytes bytes = MdlWriteGeometry(g);
        ASSERT_EQ(MdlParseGeometry(geom, bytes.data(), uint32_t(bytes.size())), 0u);
        MdlTestSkeleton sk;
        // The cylinder height of 90 leaves room above the 80 high cross.
        sk.cylinders = {{0, 40.0f, 90.0f, 0.0f}};
        CModelSkel* skel = CModelSkel::Create(modelPath.c_str());
        IMdlCacheAdd(skel);
        MdlBytes skelBytes = MdlWriteSkeleton(sk);
        ASSERT_EQ(MdlParseSkeleton(skel, skelBytes.data(), uint32_t(skelBytes.size())), 0u);
        // The same distance as the horizontal step to the eye below.
        skel->m_impostorDist = 400.0f;

        MdlImpostorInitialize();
        ASSERT_TRUE(MdlImpostorIsAvailable());
        const Coord3f pos = {0, 0, 0};
        const uint32_t id = MdlImpostorCreate(geom, skel, pos, {0, 1, 0}, {0, 0, -1}, 8, 0);
        // The eye of picture 0, and the point it looks at.
        const Coord2f d = IMdlImpostorAngleDirection(0);
        // The eye stands 400 away along the picture's direction and 205.4 up, and looks at a point
        // 76 up. For a direction of length one the look vector drops 205.4 - 76 = 129.4 over 400,
        // about 18 degrees below the horizontal. Changing one of these numbers moves the eye off
        // the one the picture was taken from.
        const Coord3f eye = {pos.x + 400.0f * d.x, pos.y + 400.0f * d.y, pos.z - 205.4f};
        const Coord3f at = {pos.x, pos.y, pos.z - 76.0f};
        Coord3f look = {at.x - eye.x, at.y - eye.y, at.z - eye.z};
        ModelViewSet(eye.x, eye.y, eye.z, look.x, look.y, look.z);
        uint32_t considered = 0;
        // Exactly one picture must come out of this update. It has to run before the quad is
        // placed and drawn, because it is what gives the quad something to show.
        ASSERT_EQ(MdlImpostorUpdate(id, ModelViewGet(), 1.0f, 1000, 0, &considered), 1u);
        uint32_t rest = 0;
        MdlImpostorSetAlpha(id, 255, &rest);
        // The placing takes a horizontal direction of length one, so z is dropped and x and y are
        // divided by their own length. That length is zero only for an eye straight above the
        // target, which 400 of horizontal distance rules out.
        const float flatLen = std::sqrt(look.x * look.x + look.y * look.y);
        MdlImpostorPlace(id, ModelViewGet().billboard, {look.x / flatLen, look.y / flatLen, 0},
                         1.0f);

        // MODEL_CREATE_NO_IMPOSTOR makes ModelUpdate list the model's own geometry. Without it the
        // reference could itself be drawn as an impostor.
        HModel model = ModelCreateFromRecords(skel, geom, MODEL_CREATE_NO_IMPOSTOR, pos);
        ASSERT_TRUE(ModelIsValid(model));
        TArray<HGrModel> list;
        {
            // The picture read back from its sheet against the model drawn through the
            // picture's own projection.
            const uint32_t set = IMdlImpostorTargetSetOf(id);
            float rect[4], proj[4], farDepth = 0;
            Coord3f pictureEye;
            ASSERT_TRUE(IMdlImpostorTarget(set, 0, rect));
            HGrTexture sheet = IMdlImpostorTargetView(set, 0, proj, &farDepth, &pictureEye);
            std::vector<uint32_t> sheetPixels(kSheet * kSheet);
            // The read-back takes its pixels from the current render target, so the sheet is bound
            // for the read and the back buffer is put back directly afterwards.
            GrDeviceSetRenderTarget(device, sheet, true);
            ASSERT_TRUE(GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888, Coord2u{kSheet, kSheet},
                                               sheetPixels.data()));
            GrDeviceSetRenderTarget(device, nullptr, true);
            // The core's viewports count from the bottom, the sheet's rectangles from the top.
            const uint32_t x0 = uint32_t(std::lround(rect[0] * kSheet));
            // The rectangle holds left, bottom, right and top as fractions. For {0, 0.5, 0.25, 1}
            // this gives x0 = 0, y0 = (1 - 1) * 256 = 0, w = 64 and h = 128, which is the upper
            // left of the sheet counted from the top.
            const uint32_t y0 = uint32_t(std::lround((1.0f - rect[3]) * kSheet));
            const uint32_t w = uint32_t(std::lround((rect[2] - rect[0]) * kSheet));
            const uint32_t h = uint32_t(std::lround((rect[3] - rect[1]) * kSheet));
            GrTransformPush(GR_TRANSFORM_PROJECTION);
            GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
            // The frustum bounds and far depth come from the picture itself, so the model covers
            // the same pixels here as it does in the sheet.
            GrTransformFrustum(GR_TRANSFORM_PROJECTION, {proj[0], proj[1], proj[2], proj[3]},
                               farDepth);
            GrTransformPush(GR_TRANSFORM_VIEW);
            GrTransformSetIdentity(GR_TRANSFORM_VIEW);
            GrTransformLookAt(GR_TRANSFORM_VIEW, pictureEye, at, {0, 0, -1});
            ModelUpdate(model, 0.0f, &list, 0);
            ASSERT_GE(list.Count(), 1u);
            // Drawn at the picture's size in the frame's top left corner, so both go
            // through the same rasterisation.
            const float corner[4] = {0.0f, 1.0f - float(h) / kSize, float(w) / kSize, 1.0f};
            GrDeviceSetViewport(device, corner);
            const std::vector<bool> drawn = Silhouette(device, list.Count(), list.Ptr());
            // The full viewport must be back before the second comparison, which uses the whole
            // frame.
            const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
            GrDeviceSetViewport(device, whole);
            // ModelUpdate is handed the same list again further down, so this round's entries are
            // dropped first.
            list.SetCount(0);
            GrTransformPop(GR_TRANSFORM_VIEW, 1);
            GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
            // Inside this block model is a pixel count and hides the model handle of the same
            // name.
            uint32_t both = 0, either = 0, model = 0;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    // The same threshold as in Silhouette, so the two masks are comparable. The
                    // bools below add as 0 or 1: both counts the intersection and either the
                    // union.
                    const bool p = ((sheetPixels[(y0 + y) * kSheet + x0 + x] >> 16) & 0xFF) > 0x80;
                    const bool d = drawn[y * kSize + x];
                    both += p && d;
                    either += p || d;
                    model += d;
                }
            // This also keeps the division below from dividing by zero, since either is at least
            // as large as model.
            ASSERT_GT(model, w * h / 4) << "the model fills a good part of its picture";
            EXPECT_GE(double(both) / double(either), 0.9) << both << " of " << either;
        }

        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 0.5f, 2000, 1, GR_PERSPECTIVE_VERTICAL);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        // Eye and target are those of picture 0, so the flat quad is seen from the one direction
        // in which it should look like the model.
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, at, {0, 0, -1});
        // The quad as the decision left it: the picture's material and rectangle.
        HGrModel quad = MdlImpostorGetModel(id);
        ASSERT_TRUE(quad);
        const std::vector<bool> shown = Silhouette(device, 1, &quad);

        // The list is empty here, so after this call it holds the model's own draws and not the
        // quad's.
        ModelUpdate(model, 0.0f, &list, 0);
        ASSERT_GE(list.Count(), 1u);
        const std::vector<bool> direct = Silhouette(device, list.Count(), list.Ptr());
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);

        uint32_t both = 0, either = 0, drawn = 0;
        for (size_t i = 0; i < direct.size(); ++i) {
            both += direct[i] && shown[i];
            either += direct[i] || shown[i];
            drawn += direct[i];
        }
        // A model out of view would make the ratio meaningless; this also guarantees that either
        // is above zero.
        ASSERT_GT(drawn, 200u) << "the model covers a good part of the frame";
        const double iou = double(both) / double(either);
        // A flat card stands in for the model, so its edges are a few pixels off.
        EXPECT_GE(iou, 0.75) << both << " of " << either;
        if (iou < 0.75) // where they differ: # model only, o picture only, @ both
            for (uint32_t y = 0; y < kSize; y += 2) {
                // Every second pixel of every second row is printed, 64 characters to a line. The
                // extra element stays zero and ends the string.
                char row[kSize / 2 + 1] = {};
                for (uint32_t x = 0; x < kSize; x += 2) {
                    const size_t i = y * kSize + x;
                    row[x / 2] = direct[i] ? (shown[i] ? '@' : '#') : (shown[i] ? 'o' : '.');
                }
                printf("%s\n", row);
            }

        // The model and the impostor go before the systems they belong to are shut down. Keeping
        // unused records is switched off ahead of ModelShutdown and the flush, so nothing stays
        // cached for the next test.
        HandleClose(model);
        MdlImpostorDestroy(id);
        MdlImpostorShutdown();
        IMdlImpostorReset();
        HandleClose(white);
        ModelSetKeepUnused(0);
        ModelShutdown();
        MdlCacheFlush();
    }
    Dx9TestCloseSuiteDevice(device);
    // The folder goes last, after the texture handle and the device that used its file are closed.
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / "kv-mdlimpostor-test");
}

} // namespace

namespace {

// Timings, printed for the notes: 400 distant 2,000-triangle models drawn themselves and
// as impostors, and the taking of one picture. llvmpipe draws on the processor, so the
// submission alone is given apart from the whole frame (read back, so the drawing is in).
TEST_F(Dx9ImpostorRender, TimingsOfDistantModels) {
    // The same records are drawn twice through one lambda, first with impostors forbidden and then
    // allowed, so the two timings differ only in the creation flag. A separate block at the end
    // times a single picture.
    HGrDevice device = Dx9TestCreateSuiteDevice(kSize, kSize, false);
    if (!device)
        KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
    GrDeviceSetCurrent(device);
    {
        ModelSetKeepUnused(1);
        // A grid of 25 x 40 quads (2,000 triangles), 60 wide and 80 high.
        MdlTestGeometry g;
        MdlTestGeoset& s = g.geosets[0];
        constexpr uint32_t kCols = 25, kRows = 40;
        // 26 * 41 = 1,066 vertices, one more than the quads in each direction. The count fits the
        // 16-bit indices.
        s.vertexCount = (kCols + 1) * (kRows + 1);
        s.positions.clear();
        // Both loops include their upper bound, so the last column lands on x = 30 and the last
        // row on z = -80.
        for (uint32_t r = 0; r <= kRows; ++r)
            for (uint32_t c = 0; c <= kCols; ++c)
                s.positions.insert(s.positions.end(),
                                   {-30.0f + 60.0f * c / kCols, 0.0f, -80.0f * r / kRows});
        s.indices[0].clear();
        for (uint32_t r = 0; r < kRows; ++r)
            for (uint32_t c = 0; c < kCols; ++c) {
                // a is the quad's first corner and b the vertex one row further up, 26 later. The
                // first quad has a = 0 and b = 26 and gives the triangles 0, 1, 26 and 1, 27, 26.
                const uint16_t a = uint16_t(r * (kCols + 1) + c), b = uint16_t(a + kCols + 1);
                s.indices[0].insert(s.indices[0].end(), {a, uint16_t(a + 1), b, uint16_t(a + 1),
                                                         uint16_t(b + 1), b});
            }
        ASSERT_EQ(s.indices[0].size(), 3u * 2000u);
        CModelGeom* geom = CModelGeom::Create(u"timing.mdl");
        IMdlCacheAdd(geom);
        MdlBytes bytes = MdlWriteGeometry(g);
        ASSERT_EQ(MdlParseGeometry(geom, bytes.data(), uint32_t(bytes.size())), 0u);
        MdlTestSkeleton sk;
        sk.cylinders = {{0, 40.0f, 90.0f, 0.0f}};
        CModelSkel* skel = CModelSkel::Create(u"timing.mdl");
        IMdlCacheAdd(skel);
        MdlBytes skelBytes = MdlWriteSkeleton(sk);
        ASSERT_EQ(MdlParseSkeleton(skel, skelBytes.data(), uint32_t(skelBytes.size())), 0u);
        // These records are parsed from memory without ModelLoadFile, so the test allows impostors
        // by hand. The models have to choose them on their own here, whereas the picture test
        // calls the impostor functions directly.
        skel->m_skeletonFlags |= MODEL_SKELETON_FLAG_IMPOSTORS;
        skel->m_impostorDist = 400.0f;
        MdlImpostorInitialize();
        ASSERT_TRUE(MdlImpostorIsAvailable());

        // 400 models on a 20 x 20 grid 1,500 to 3,400 away, all facing one way.
        const Coord3f eye = {0, 0, -100};
        // The models take their eye from ModelViewSet and the drawing takes its own from the view
        // transform. Both must describe the same eye and direction, or pictures would be chosen
        // for a view that is not the one drawn.
        ModelViewSet(eye.x, eye.y, eye.z, 1, 0, 0);
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 10000, 1, GR_PERSPECTIVE_VERTICAL);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, {1, 0, -100}, {0, 0, -1});
        // Returns the number of draws in the last frame and writes the averages in milliseconds.
        // The models are created and closed outside the timed part.
        auto run = [&](uint32_t flags, double* submitMs, double* frameMs) {
            std::vector<HModel> models;
            // i / 20 steps away from the eye and i % 20 steps sideways: model 0 is at (1500,
            // -950), model 399 at (1500 + 1900, -950 + 1900) = (3400, 950).
            for (uint32_t i = 0; i < 400; ++i)
                models.push_back(ModelCreateFromRecords(
                    skel, geom, flags,
                    {1500.0f + 100.0f * (i / 20), -950.0f + 100.0f * (i % 20), 0.0f}));
            TArray<HGrModel> list;
            constexpr int kFrames = 10;
            double submit = 0, frame = 0;
            std::vector<uint32_t> pixels(kSize * kSize);
            // The frames from -3 to -1 run in full but are not added up, so 13 are drawn and 10
            // are averaged.
            for (int f = -3; f < kFrames; ++f) { // three frames settle the pictures and fades
                const auto t0 = std::chrono::steady_clock::now();
                list.SetCount(0);
                ModelTick(0.05f);
                for (HModel m : models)
                    ModelUpdate(m, 0.0f, &list, 0);
                GrModelSetFrustumList(list.Count(), list.Ptr());
                GrDeviceClear(device, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &kClear);
                GrDeviceRenderModels(device, list.Count(), list.Ptr(), 0);
                GrDeviceFlush(device);
                // t1 follows the flush and closes the submission time. The read-back after it has
                // to wait for the drawing, so t2 covers the whole frame.
                const auto t1 = std::chrono::steady_clock::now();
                GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888, Coord2u{kSize, kSize},
                                       pixels.data());
                GrDeviceEndFrame(device);
                const auto t2 = std::chrono::steady_clock::now();
                if (f >= 0) {
                    submit += std::chrono::duration<double, std::milli>(t1 - t0).count();
                    frame += std::chrono::duration<double, std::milli>(t2 - t0).count();
                }
            }
            *submitMs = submit / kFrames;
            *frameMs = frame / kFrames;
            // Taken from the list the last frame left behind, which is one entry for each draw
            // submitted.
            const uint32_t drawn = list.Count();
            for (HModel m : models)
                HandleClose(m);
            return drawn;
        };
        double plainSubmit, plainFrame, impSubmit, impFrame;
        const uint32_t plainCount = run(MODEL_CREATE_NO_IMPOSTOR, &plainSubmit, &plainFrame);
        const uint32_t impCount = run(0, &impSubmit, &impFrame);
        printf("400 models x 2,000 triangles, per frame: drawn themselves %.2f ms (submit %.2f ms, "
               "%u draws); as impostors %.2f ms (submit %.2f ms, %u draws); ratio %.1fx "
               "(submit %.1fx)\n",
               plainFrame, plainSubmit, plainCount, impFrame, impSubmit, impCount,
               plainFrame / impFrame, plainSubmit / impSubmit);
        // The goal is three times; only the direction is held here (shared machines).
        EXPECT_LT(impFrame, plainFrame);

        // One picture: a fresh model's first decision allocates and renders it.
        {
            HModel one = ModelCreateFromRecords(skel, geom, 0x40, {5000, 0, 0});
            TArray<HGrModel> list;
            // The count is read before and after, so pictures taken by the runs above do not
            // matter.
            const uint32_t before = IMdlImpostorTargetCount();
            const auto t0 = std::chrono::steady_clock::now();
            // The list this fills is never drawn. The update itself renders the picture, and the
            // read-back after the flush makes the timing include that work.
            ModelUpdate(one, 0.0f, &list, 0);
            GrDeviceFlush(device);
            std::vector<uint32_t> pixels(kSize * kSize);
            GrDeviceReadBackBuffer(device, GR_FORMAT_ARGB_8888, Coord2u{kSize, kSize},
                                   pixels.data());
            const auto t1 = std::chrono::steady_clock::now();
            GrDeviceEndFrame(device);
            printf("one picture: %.2f ms (%u taken)\n",
                   std::chrono::duration<double, std::milli>(t1 - t0).count(),
                   IMdlImpostorTargetCount() - before);
            EXPECT_EQ(IMdlImpostorTargetCount() - before, 1u);
            HandleClose(one);
        }
        // Popped in the reverse of the push order, view before projection, once the last timed
        // block no longer needs them.
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        MdlImpostorShutdown();
        IMdlImpostorReset();
        ModelSetKeepUnused(0);
        ModelShutdown();
        MdlCacheFlush();
    }
    Dx9TestCloseSuiteDevice(device);
}

} // namespace

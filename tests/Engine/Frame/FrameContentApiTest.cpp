/*
 * Checks the content calls that take a frame id: adding models to layers, clearing layers, and
 * sending paint and text messages. Models can be added to a layer while it is being repainted, so
 * Paint hooks the frame's paint-done message and runs the test's calls from there, within Update.
 * The message tests use the same hook to copy what arrives and compare it field by field. The
 * fixture replaces the file procs with stubs whose open fails, so no art is read from disk.
 */
#include "FrameTextTest.h"

#include "Engine/Frame/FrameModel.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gmock/gmock.h>

#include <functional>

namespace {

// Art files are never found: their textures show the placeholder.
void* ContentApiOpen(const char16_t*, uint32_t) {
    return nullptr;
}
bool ContentApiIsReady(void*) {
    return true;
}
const void* ContentApiLock(void*, uint32_t* bytes) {
    *bytes = 0;
    return nullptr;
}
void ContentApiUnlock(void*, const void*) {}
void ContentApiWrite(void*, const void*, uint32_t) {}
void ContentApiClose(void*) {}
// Filled by position, so the entries must keep the member order of GrFileProcs. Static, because
// its address is handed to the file layer.
const GrFileProcs s_contentApiProcs = {ContentApiOpen, ContentApiIsReady, ContentApiLock,
                                       ContentApiUnlock, ContentApiWrite, ContentApiClose};

class FrameContentApiTest : public FrameTextTest {
protected:
    void SetUp() override {
        FrameTextTest::SetUp();
        ImgStartup();
        IGrFileSetProcs(&s_contentApiProcs);
    }
    void TearDown() override {
        // The stubs stay installed while the base fixture is torn down and the art models are
        // released; the null call then takes them out.
        FrameTextTest::TearDown();
        FrameReleaseArtModels();
        IGrFileSetProcs(nullptr);
    }
    // Runs paint on a new frame's first repaint, when every layer is open.
    FrameId Paint(const std::function<void(FrameId)>& paint) {
        FrameId a = MakeAt(0, 0, 0, 200, 200);
        // paint is held by value, but its own captures may be references to the test's locals, so
        // the hook is taken down again before returning.
        g_frameGeomHook = [a, paint](const FrameMsgHdr* hdr, const void*, void*) {
            if (hdr->msgId == FRAME_MSG_PAINT_DONE && hdr->frameId == a)
                paint(a);
        };
        Update();
        g_frameGeomHook = nullptr;
        return a;
    }
};

TEST_F(FrameContentApiTest, ModelsLandInTheirLayers) {
    // empty starts as a non-null dummy so that the later check shows the zero-width call wrote
    // null to it.
    HGrModel kept = nullptr, empty = reinterpret_cast<HGrModel>(uintptr_t(1)), art = nullptr;
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB_8888, 0, 0, {8, 8}, 0);
    uint32_t image = FrameImageListAllocImage(list);
    FrameId a = Paint([&](FrameId id) {
        HGrMaterial material = GrMaterialCreateColor(0xFF00FF00);
        FrameContentAddMaterial(id, {0.4f, 0, 10, 10}, material, {1, 1}, {0, 0}, 1, &kept);
        HandleClose(material);
        FrameContentAddImageListImage(id, {0, 0, 8, 8}, list, image, 2, nullptr);
        FrameContentAddArt(id, {0, 0, 10, 10}, u"a.tga", {128, 64}, {0, 0}, {128, 64}, 2, 0, 3, &art);
        FrameContentAddArt(id, {0, 0, 0, 10}, u"a.tga", {128, 64}, {0, 0}, {128, 64}, 2, 0, 3, &empty);
        FrameContentAddArtBorderThirds(id, {0, 0, 50, 50}, u"a.tga", {64, 64}, 2, 0, 3, nullptr);
        FrameContentAddRect(id, {0.5f, 0.5f, 20.2f, 20}, 0xFFFFFFFF, 0x0F0F0F0F, 4, nullptr);
        // A null array is accepted with a count of zero; with a count of three it asserts, as
        // ContractsAreAsserted shows.
        FrameContentAddModels(id, 0, nullptr, 5);
        FrameContentAddModels(id, 1, &kept, 5);
    });
    EXPECT_EQ(ModelCount(a, 1), 1u);
    EXPECT_EQ(ModelCount(a, 2), 1u);
    EXPECT_EQ(ModelCount(a, 3), 2u); // the empty art rectangle added nothing
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(ModelCount(a, 4), 1u);
    EXPECT_EQ(ModelCount(a, 5), 1u);
    // The caller's model is the layer's, and the layers' references keep it alive.
    EXPECT_EQ(IGrModelFromHandle(kept), IGrModelFromHandle(F(a)->content.m_layers[5][0]));
    HandleClose(kept);
    HandleClose(art);
    // With the caller's handle closed, layers 1 and 5 still resolve to the one shared model.
    EXPECT_EQ(IGrModelFromHandle(F(a)->content.m_layers[1][0]), IGrModelFromHandle(F(a)->content.m_layers[5][0]));
    HandleClose(list);
}

TEST_F(FrameContentApiTest, ClearingAndPaintRequests) {
    FrameId a = Paint([](FrameId) {});
    FrameContentClearLayers(a, 0x30);
    // 0x30 is bits 4 and 5; clearing everything below sets the ten bits 0 to 9, 0x3FF.
    EXPECT_EQ(F(a)->content.m_invalid, 0x30u);
    Update();
    FrameContentClear(a);
    EXPECT_EQ(F(a)->content.m_invalid, 0x3FFu);
    Update();

    std::vector<FramePaintMsg> seen;
    g_frameGeomHook = [&seen](const FrameMsgHdr* hdr, const void* param, void*) {
        if (hdr->msgId == FRAME_MSG_PAINT)
            seen.push_back(*static_cast<const FramePaintMsg*>(param));
    };
    HGrModel out = nullptr;
    // The message is delivered inside the call, with no Update needed. The values differ, so a
    // swapped field would show.
    FrameSendPaint(a, 5, 6, {1, 2, 3, 4}, 7, &out);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, 5u);
    EXPECT_EQ(seen[0].second, 6u);
    EXPECT_EQ(Box(seen[0].rect), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(seen[0].layer, 7u);
    EXPECT_EQ(seen[0].modelOut, &out);
}

TEST_F(FrameContentApiTest, TextMessagesCarryACopyOfTheRequest) {
    FrameId a = MakeG(0);
    std::vector<FrameTextRequest> seen;
    g_frameGeomHook = [&seen](const FrameMsgHdr* hdr, const void* param, void* result) {
        if (hdr->msgId == FRAME_MSG_EX + 3) {
            EXPECT_EQ(result, nullptr);
            seen.push_back(*static_cast<const FrameTextRequest*>(param));
        }
    };
    FrameTextParams params{};
    TArray<HGrModel> models;
    Rect2f rect{1, 2, 3, 4};
    FrameSendTextMessage(a, FRAME_MSG_EX + 3, u"hi", 2, &rect, 0x11, 0x22, 0x33, &params, &models);
    // The sent request holds the rectangle by value, so clearing the source must not alter the
    // first record.
    rect = {};
    // A null rectangle must arrive as zeros.
    FrameSendTextMessage(a, FRAME_MSG_EX + 3, u"", 0, nullptr, 0, 0, 0, nullptr, nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(std::u16string(seen[0].text), u"hi");
    EXPECT_EQ(seen[0].count, 2u);
    EXPECT_EQ(Box(seen[0].rect), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(seen[0].layoutFlags, 0x11u);
    EXPECT_EQ(seen[0].fontFlags, 0x22u);
    EXPECT_EQ(seen[0].unused, 0x33u);
    EXPECT_EQ(seen[0].params, &params);
    EXPECT_EQ(seen[0].models, &models);
    EXPECT_EQ(Box(seen[1].rect), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_DEATH(FrameSendTextMessage(a, FRAME_MSG_EX - 1, u"x", 1, nullptr, 0, 0, 0, nullptr, nullptr),
                 "msgId >= FRAME_MSG_EX");
    EXPECT_DEATH(FrameSendTextMessage(a, FRAME_MSG_EX, nullptr, 0, nullptr, 0, 0, 0, nullptr, nullptr), "text");
    EXPECT_DEATH(FrameSendTextMessage(0, FRAME_MSG_EX, u"x", 1, nullptr, 0, 0, 0, nullptr, nullptr), "frameId");
}

// EXPECT_DEATH runs its statement in a child process, so an assertion ends the child and the next
// check starts from the same frame.
TEST_F(FrameContentApiTest, ContractsAreAsserted) {
    FrameId a = MakeG(0);
    EXPECT_DEATH(FrameContentAddArt(a, {0, 0, 1, 1}, u"a.tga", {64, 128}, {0, 0}, {1, 1}, 2, 0, 3, nullptr),
                 "artDims.x >= artDims.y");
    // 96 is at least 64, so the width check above passes and the power-of-two check is the one
    // that fires.
    EXPECT_DEATH(FrameContentAddArt(a, {0, 0, 1, 1}, u"a.tga", {96, 64}, {0, 0}, {1, 1}, 2, 0, 3, nullptr),
                 "MathIsPow2\\(artDims.x\\)");
    EXPECT_DEATH(FrameContentAddModels(a, 1, nullptr, 3), "!modelCount \\|\\| models");
    EXPECT_DEATH(FrameContentClearLayers(a, 0), "flags");
    // The count itself is the first index out of range.
    EXPECT_DEATH(FrameContentAddRect(a, {0, 0, 1, 1}, 0, 0, FRAME_CONTENT_LAYERS, nullptr),
                 "layer < FRAME_CONTENT_LAYERS");
    EXPECT_DEATH(FrameContentClear(0), "frameId");
}

} // namespace

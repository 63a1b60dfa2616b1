/*
 * Checks how the frame tree is turned into a draw list and then into render commands. The tests
 * create frames, name in g_frameDrawLayers the layers that get a model, run Update and compare
 * short strings with the expected order. Order reads the draw list as it stands, while Commands
 * renders first, because the command list is filled by rendering. Ids are handed out in creation
 * order from 2, with 1 as the root, so moving a MakeAt line changes the expected strings.
 */
#include "FrameDrawTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

class FrameCacheTest : public FrameDrawTest {
protected:
    // "id@level" in drawing order.
    static std::vector<std::string> Order() {
        std::vector<std::string> order;
        for (Frame* frame : DrawList())
            order.push_back(FrameTestFmt("%u@%u", frame->msg.m_id, frame->cache.m_level));
        return order;
    }
    // The command list as "type:frame" (viewports, custom draws) and "models:count".
    static std::vector<std::string> Commands() {
        // Rendering fills the command list; after a content change it is empty until this runs.
        // The 0.016 comes back as the elapsed time in custom draw messages.
        FrameCacheRender(0.016f);
        GrDeviceEndFrame(nullptr);
        std::vector<std::string> out;
        for (const FrameCacheCommand& cmd : FrameCacheGetCommands()) {
            if (cmd.type == FRAME_CACHE_DRAW_MODELS)
                out.push_back(FrameTestFmt("models:%u", cmd.count));
            else
                out.push_back(FrameTestFmt("%u:%u", cmd.type, FrameCacheGetFrames()[cmd.index]->msg.m_id));
        }
        return out;
    }
};

TEST_F(FrameCacheTest, LevelsFollowLayersAndPopupsComeLast) {
    FrameId a = MakeAt(0, 0, 0, 100, 100);     // 2
    FrameId a1 = MakeAt(a, 0, 0, 10, 10);      // 3
    FrameId b = MakeAt(0, 0, 0, 100, 100);     // 4
    FrameId c = MakeAt(0, 0, 0, 100, 100);     // 5
    // Its parent a1 lies inside a, yet with the higher popup layer it is drawn last, after the
    // overlay and popupLow.
    FrameId popupHigh = MakeAt(a1, 0, 0, 10, 10, 1, FRAME_STYLE_POPUP); // 6
    FrameId popupLow = MakeAt(0, 0, 0, 10, 10, 2, FRAME_STYLE_POPUP);   // 7
    FrameId overlay = MakeAt(0, 0, 0, 10, 10, 3, FRAME_STYLE_OVERLAY);  // 8
    FrameId inOverlay = MakeAt(overlay, 0, 0, 5, 5);                    // 9
    FrameSetLayer(c, 1);
    FrameSetLayer(popupHigh, 2);
    FrameSetLayer(popupLow, 1);
    Update();
    // Siblings of one layer share a level; the higher layer starts above everything
    // drawn before it; overlays, then popups by layer, above the tree.
    EXPECT_THAT(Order(), ElementsAre("1@0", "2@1", "4@1", "3@2", "5@3", "8@4", "9@5", "7@6", "6@7"));
    (void)b;
    (void)inOverlay;
    (void)popupLow;

    // A hidden frame leaves with its subtree, and so does a popup under it.
    F(a)->state.Set(F(a), FRAME_STATE_HIDDEN, 0);
    // Read without an Update in between. With frame 3 gone nothing is left at level 2, so frame 5
    // moves down from 3 to 2 and the later levels follow.
    EXPECT_THAT(Order(), ElementsAre("1@0", "4@1", "5@2", "8@3", "9@4", "7@5"));
    F(a)->state.Set(F(a), 0, FRAME_STATE_HIDDEN);
    // Clipped out of the parent.
    FrameMoveTo(a1, {2000, 2000});
    Update();
    EXPECT_THAT(Order(), ElementsAre("1@0", "2@1", "4@1", "5@2", "8@3", "9@4", "7@5"));
}

TEST_F(FrameCacheTest, FramesOfALevelShareBatchesLayerByLayer) {
    FrameId a = MakeAt(0, 0, 0, 100, 100);
    FrameId b = MakeAt(0, 0, 0, 100, 100);
    FrameId child = MakeAt(a, 0, 0, 10, 10);
    g_frameDrawLayers[a] = {0, 6};
    g_frameDrawLayers[b] = {1, 9};
    g_frameDrawLayers[child] = {5};
    Update();
    // Root viewport; level 1: first layers of a and b (0 and 1), then their second ones
    // (6 and 9); level 2: the child.
    EXPECT_THAT(Commands(), ElementsAre("3:1", "models:2", "models:2", "models:1"));
    // The expected handles are gathered in drawing order, layer by layer within level 1 and then
    // the child, so the comparison checks the order behind the counts 2, 2 and 1.
    TArray<HGrModel> expect;
    FrameContentGather(F(a), 0, &expect);
    FrameContentGather(F(b), 1, &expect);
    FrameContentGather(F(a), 6, &expect);
    FrameContentGather(F(b), 9, &expect);
    FrameContentGather(F(child), 5, &expect);
    const TArray<HGrModel>& models = FrameCacheGetModels();
    ASSERT_EQ(models.Count(), expect.Count());
    for (uint32_t i = 0; i < models.Count(); ++i)
        EXPECT_EQ(models[i], expect[i]) << i;
    // Cached while listed.
    EXPECT_EQ(IGrModelFromHandle(models[0])->m_cachedCount, 1u);
}

TEST_F(FrameCacheTest, CustomDrawComesBetweenOuterAndClientLayers) {
    std::vector<std::string> draws;
    FrameId clipped = MakeAt(0, 100, 100, 200, 100, 0, FRAME_STYLE_NORMALIZED_MOUSE);
    g_frameDrawLayers[clipped] = {2, 5};
    g_frameGeomHook = [&draws](const FrameMsgHdr* hdr, const void* param, void* result) {
        FrameDrawPaint(hdr, param, result);
        if (hdr->msgId != FRAME_MSG_DRAW)
            return;
        auto msg = static_cast<const FrameDrawMsg*>(param);
        draws.push_back(FrameTestFmt("%u {%.4f,%.4f,%.4f,%.4f} %.3f", hdr->frameId, double(msg->viewport[0]),
                                     double(msg->viewport[1]), double(msg->viewport[2]),
                                     double(msg->viewport[3]), double(msg->elapsed)));
    };
    Update();
    EXPECT_THAT(Commands(), ElementsAre("3:1", "models:1", "2:2", "1:2", "models:1"));
    // The client in fractions of a 1024 x 768 screen: 100/1024 = 0.0977, 100/768 = 0.1302,
    // 300/1024 = 0.2930 and 200/768 = 0.2604.
    EXPECT_THAT(draws, ElementsAre("2 {0.0977,0.1302,0.2930,0.2604} 0.016"));

    draws.clear();
    F(clipped)->state.Set(F(clipped), FRAME_STATE_NO_CUSTOM_DRAW, 0);
    Commands();
    EXPECT_TRUE(draws.empty());
}

TEST_F(FrameCacheTest, ContentChangesKeepTheDrawList) {
    FrameId a = MakeAt(0, 0, 0, 100, 100);
    g_frameDrawLayers[a] = {0};
    Update();
    EXPECT_THAT(Commands(), ElementsAre("3:1", "models:1"));
    std::vector<Frame*> before = DrawList();
    g_frameDrawLayers[a] = {0, 4};
    // 0x11 opens layers 0 and 4, the two the table now names.
    FrameContentInvalidate(F(a), FRAME_CONTENT_LAYERS_MASK, 0x11);
    Update();
    // The invalidation empties the command list but leaves the draw list alone; the next render
    // builds the commands from it again.
    EXPECT_TRUE(FrameCacheGetCommands().Count() == 0);
    EXPECT_EQ(DrawList(), before);
    EXPECT_THAT(Commands(), ElementsAre("3:1", "models:1", "models:1"));
}

TEST_F(FrameCacheTest, ViewportsReachTheDeviceInDeviceUnits) {
    // 256/1024 and 192/768 give 0.25; the far edges 768/1024 and 576/768 give 0.75.
    FrameId clipped = MakeAt(0, 256, 192, 512, 384, 0, FRAME_STYLE_NORMALIZED_MOUSE);
    g_frameDrawLayers[clipped] = {4};
    Update();
    m_recorder->Clear();
    Commands();
    std::vector<std::string> viewports;
    for (const GrDdiRecordedPacket& packet : m_recorder->PacketsOf(DDI_SET_VIEWPORT)) {
        DdiSetViewport cmd;
        std::memcpy(&cmd, packet.bytes.data(), sizeof(cmd));
        viewports.push_back(FrameTestFmt("%g,%g,%g,%g", double(cmd.x0), double(cmd.y0), double(cmd.x1), double(cmd.y1)));
    }
    // The root's screen, the client, then back to the whole target.
    EXPECT_THAT(viewports, ElementsAre("0,0,1,1", "0.25,0.25,0.75,0.75", "0,0,1,1"));
    EXPECT_EQ(m_recorder->PacketsOf(DDI_DRAW_BATCH).size(), 1u);
}

} // namespace

/*
 * Checks what a frame keeps in its content layers: when layers are repainted, how opacity, focus
 * and a modal backdrop change the models, and where painted rectangles end up. The fixture's hook
 * records paint messages in s_contentPaints and then passes them on, so painting goes on as usual
 * while the test watches. A test changes a frame, runs Update, often with a time step, and then
 * takes the record with Paints. Some tests install a hook of their own, which records nothing
 * there unless it calls ContentTestRecord.
 */
#include "FrameDrawTest.h"

#include "Engine/Gr/GrFrustum.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// "frame:message/layers" of the paint messages, with the paint record's rectangle.
std::vector<std::string> s_contentPaints;

void ContentTestRecord(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        auto paint = static_cast<const FramePaintMsg*>(param);
        s_contentPaints.push_back(FrameTestFmt("%u:paint/%u {%g,%g,%g,%g}", hdr->frameId, paint->layer,
                                               double(paint->rect.x0), double(paint->rect.y0),
                                               double(paint->rect.x1), double(paint->rect.y1)));
    } else if (hdr->msgId == FRAME_MSG_PAINT_DONE) {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        s_contentPaints.push_back(FrameTestFmt("%u:done/%#x {%g,%g} {%g,%g,%g,%g}", hdr->frameId, done->layers,
                                               double(done->width), double(done->height),
                                               double(done->client.x0), double(done->client.y0),
                                               double(done->client.x1), double(done->client.y1)));
    }
    // Passing the message on is what adds the models that g_frameDrawLayers asks for; the counts
    // checked later depend on it.
    FrameDrawPaint(hdr, param, result);
}

class FrameContentTest : public FrameDrawTest {
protected:
    void SetUp() override {
        FrameDrawTest::SetUp();
        s_contentPaints.clear();
        g_frameGeomHook = ContentTestRecord;
    }
    static std::vector<std::string> Paints() {
        std::vector<std::string> paints;
        // The swap empties the record, so a call returns the messages since the one before, and
        // unread ones would leak into the next check.
        paints.swap(s_contentPaints);
        return paints;
    }
};

TEST_F(FrameContentTest, NewFramesArePaintedOnceAndOnlyTheInvalidLayersAgain) {
    FrameId a = MakeAt(0, 10, 20, 100, 50);
    g_frameGeom[a].insets = {2, 3, 4, 5};
    g_frameDrawLayers[a] = {0, 6};
    Update();
    // Client from the insets: x from 2 to 100 - 4 = 96, y from 3 to 50 - 5 = 45. A first repaint
    // reports the full mask.
    EXPECT_THAT(Paints(), ElementsAre("2:paint/0 {2,3,96,45}", "2:done/0xffffffff {100,50} {2,3,96,45}"));
    EXPECT_EQ(ModelCount(a, 0), 1u);
    EXPECT_EQ(ModelCount(a, 6), 1u);
    Update();
    EXPECT_TRUE(Paints().empty());

    // Only layer 6: no layer-0 paint, layer 0 keeps its model.
    FrameContentInvalidate(F(a), FRAME_CONTENT_LAYERS_MASK, 0x40);
    FrameContentInvalidate(F(a), FRAME_CONTENT_LAYERS_MASK, 0x40);
    Update();
    EXPECT_THAT(Paints(), ElementsAre("2:done/0x40 {100,50} {2,3,96,45}"));
    EXPECT_EQ(ModelCount(a, 0), 1u);
    EXPECT_EQ(ModelCount(a, 6), 1u);

    // A move re-binds without repainting; a resize repaints everything.
    FrameMoveTo(a, {30, 40});
    Update();
    EXPECT_TRUE(Paints().empty());
    FrameSetSize(a, {60, 50});
    Update();
    EXPECT_THAT(Paints(), ElementsAre("2:paint/0 {2,3,56,45}", "2:done/0xffffffff {60,50} {2,3,56,45}"));
}

TEST_F(FrameContentTest, HiddenFramesHoldNoModelsUntilShown) {
    FrameId parent = MakeAt(0, 0, 0, 200, 200);
    FrameId child = MakeAt(parent, 10, 10, 50, 50);
    g_frameDrawLayers[parent] = {3};
    g_frameDrawLayers[child] = {3};
    Update();
    Paints();
    F(parent)->state.Set(F(parent), FRAME_STATE_HIDDEN, 0);
    Update();
    EXPECT_TRUE(Paints().empty());
    // Hiding the parent releases the child's models too, although the child's own state was not
    // set.
    EXPECT_EQ(ModelCount(parent, 3), 0u);
    EXPECT_EQ(ModelCount(child, 3), 0u);

    FrameId late = MakeAt(0, 0, 0, 20, 20, 0, FRAME_STYLE_HIDDEN);
    Update();
    EXPECT_TRUE(Paints().empty());
    F(parent)->state.Set(F(parent), 0, FRAME_STATE_HIDDEN);
    F(late)->state.Set(F(late), 0, FRAME_STATE_HIDDEN);
    Update();
    // Shown again, the two older frames get the full mask because their models were dropped. The
    // parent is painted before its child.
    EXPECT_THAT(Paints(), ElementsAre("2:paint/0 {0,0,200,200}", "2:done/0xffffffff {200,200} {0,0,200,200}",
                                      "3:paint/0 {0,0,50,50}", "3:done/0xffffffff {50,50} {0,0,50,50}",
                                      "4:paint/0 {0,0,20,20}", "4:done/0xffffffff {20,20} {0,0,20,20}"));
    EXPECT_EQ(ModelCount(child, 3), 1u);
}

TEST_F(FrameContentTest, ModelOutGivesTheCallerItsOwnReference) {
    FrameId a = MakeAt(0, 0, 0, 100, 100);
    HGrModel kept = nullptr;
    g_frameGeomHook = [&kept](const FrameMsgHdr* hdr, const void* param, void*) {
        if (hdr->msgId == FRAME_MSG_PAINT_DONE)
            FrameDrawAddQuad(hdr->frameId, 4, &kept);
    };
    FrameContentInvalidate(F(a), FRAME_CONTENT_LAYERS_MASK, 0x10);
    Update();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(IGrModelFromHandle(F(a)->content.m_layers[4][0]), IGrModelFromHandle(kept));
    HandleClose(kept);
    // The layer's reference keeps it alive.
    GrModelSetAlpha(F(a)->content.m_layers[4][0], 0x80);
    EXPECT_EQ(Alpha(a, 4), 0x80u);
}

// A class over the layer-colour class that asks it to paint one more layer.
uint32_t s_contentColorLayer;
HGrModel s_contentColorOut;

// Answers the class query with FrameLayerColorProc as its base, so FrameDefProc leads there. On a
// paint-done message it sends a paint message down that path for the chosen layer, and the base
// puts the new model in s_contentColorOut.
int ContentColorProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *static_cast<const FrameClassQuery*>(param)->baseProc = FrameLayerColorProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_PAINT_DONE && s_contentColorLayer) {
        FramePaintMsg paint{0, 0, {0, 0, 10, 10}, s_contentColorLayer, &s_contentColorOut};
        FrameMsgHdr down = *hdr;
        down.msgId = FRAME_MSG_PAINT;
        return FrameDefProc(&down, &paint, nullptr);
    }
    return FrameDefProc(hdr, param, result);
}

TEST_F(FrameContentTest, LayerColorProcPaintsThePaintRectInItsLayer) {
    s_contentColorLayer = 0;
    FrameId a = FrameCreate(0, 0, 0, ContentColorProc, nullptr, nullptr);
    FrameSetRect(a, {0, 0}, {64, 32});
    Update();
    // The layer-0 paint of the repaint.
    ASSERT_EQ(ModelCount(a, 0), 1u);
    for (uint32_t layer : {3u, 8u}) {
        s_contentColorLayer = layer;
        s_contentColorOut = nullptr;
        FrameContentInvalidate(F(a), FRAME_CONTENT_LAYERS_MASK, 1u << layer);
        Update();
        ASSERT_EQ(ModelCount(a, layer), 1u) << layer;
        EXPECT_EQ(IGrModelFromHandle(F(a)->content.m_layers[layer][0]), IGrModelFromHandle(s_contentColorOut));
        HandleClose(s_contentColorOut);
    }
    s_contentColorLayer = 0;
}

TEST_F(FrameContentTest, FadeReachesItsTargetAndFlagOneDestroysAfterwards) {
    FrameId a = MakeAt(0, 0, 0, 100, 100);
    FrameId child = MakeAt(a, 0, 0, 10, 10);
    g_frameDrawLayers[a] = {2};
    g_frameDrawLayers[child] = {2};
    Update();
    // From 1 to 0 in half a second. The Update that reaches 0 stops the drawing, and the next one
    // destroys the frame with its child, so its content can still be read in between.
    FrameContentFade(F(a), 1, 0, 0.5f, FRAME_FADE_DESTROY);
    Update(0.25f);
    EXPECT_FLOAT_EQ(F(a)->content.m_opacity, 0.5f);
    // Half opacity is 0.5 * 255 = 127.5, rounded up to 128; the child's model takes on the
    // parent's opacity as well.
    EXPECT_EQ(Alpha(a, 2), 128u);
    EXPECT_EQ(Alpha(child, 2), 128u);
    Update(0.25f);
    EXPECT_EQ(F(a)->content.m_opacity, 0.0f);
    EXPECT_TRUE(F(a)->state.Test(FRAME_STATE_TRANSPARENT));
    EXPECT_FALSE(Drawn(a));
    EXPECT_FALSE(Drawn(child));
    Update(0.01f);
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_FALSE(FrameIsValid(child));
}

TEST_F(FrameContentTest, FadeTimingFollowsTheCurrentOpacity) {
    FrameId a = MakeAt(0, 0, 0, 100, 100);
    // The target is the current opacity: ends at the next update.
    FrameContentFade(F(a), 0, 1, 2.0f, 0);
    EXPECT_TRUE(F(a)->content.m_fadeLink.IsLinked());
    Update(0.01f);
    EXPECT_FALSE(F(a)->content.m_fadeLink.IsLinked());

    // Setting the opacity midway continues from the new value at the same rate.
    FrameContentFade(F(a), 1, 0, 1.0f, FRAME_FADE_FROM_SOURCE);
    Update(0.25f);
    EXPECT_FLOAT_EQ(F(a)->content.m_opacity, 0.75f);
    FrameContentSetOpacity(F(a), 0.5f);
    Update(0.25f);
    EXPECT_FLOAT_EQ(F(a)->content.m_opacity, 0.25f);
}

TEST_F(FrameContentTest, EffectiveOpacityStopsAtTheFirstPopup) {
    FrameId a = MakeAt(0, 0, 0, 100, 100);
    FrameId child = MakeAt(a, 0, 0, 10, 10);
    FrameId grandChild = MakeAt(child, 0, 0, 5, 5);
    FrameId popup = MakeAt(child, 0, 0, 5, 5, 1, FRAME_STYLE_POPUP);
    FrameId inPopup = MakeAt(popup, 0, 0, 5, 5);
    FrameContentSetOpacity(F(a), 0.5f);
    FrameContentSetOpacity(F(child), 0.5f);
    FrameContentSetOpacity(F(popup), 0.8f);
    // The chain multiplies: 1 * 0.5 * 0.5 = 0.25. Under the popup the product ends with the
    // popup's own 0.8, leaving out child and a.
    EXPECT_FLOAT_EQ(FrameContentGetOpacity(F(grandChild)), 0.25f);
    EXPECT_FLOAT_EQ(FrameContentGetOpacity(F(inPopup)), 0.8f);
}

TEST_F(FrameContentTest, TheFocusLayerBlinksOnlyOnTheFocusedFrame) {
    FrameId a = MakeAt(0, 0, 0, 100, 100);
    FrameId b = MakeAt(0, 0, 0, 100, 100);
    g_frameDrawLayers[a] = {7};
    g_frameDrawLayers[b] = {7};
    Update();
    auto visible = [](FrameId id) { return Submodel(F(id)->content.m_layers[7][0]).visible; };
    EXPECT_EQ(visible(a), 0u);
    F(a)->state.Set(F(a), FRAME_STATE_KEY_FOCUS, 0);
    // Visible at once on gaining focus, with no Update needed. The expected states fit a switch
    // every half second: on at 0.3, off at 0.6, on again at 1.11.
    EXPECT_EQ(visible(a), 1u);
    Update(0.3f);
    EXPECT_EQ(visible(a), 1u);
    Update(0.3f);
    EXPECT_EQ(visible(a), 0u);
    Update(0.51f);
    EXPECT_EQ(visible(a), 1u);
    EXPECT_EQ(visible(b), 0u);
    F(a)->state.Set(F(a), 0, FRAME_STATE_KEY_FOCUS);
    EXPECT_EQ(visible(a), 0u);
    Update(0.51f);
    EXPECT_EQ(visible(a), 0u);
}

TEST_F(FrameContentTest, ModalBackdropFadesInOverAQuarterSecond) {
    FrameId modal = MakeAt(0, 0, 0, 100, 100, 0, FRAME_STYLE_MODAL);
    Update();
    FrameBackdrop* backdrop = F(modal)->content.m_backdrop;
    ASSERT_NE(backdrop, nullptr);
    ASSERT_NE(backdrop->model, nullptr);
    TArray<HGrModel> gathered;
    // No layer was requested for this frame, so the one model gathered from layer 0 is the
    // backdrop.
    EXPECT_EQ(FrameContentGather(F(modal), 0, &gathered), 1u);
    ASSERT_EQ(gathered.Count(), 1u);
    EXPECT_EQ(gathered[0], backdrop->model);
    EXPECT_EQ(Submodel(backdrop->model).color >> 24, 0u);
    Update(0.125f);
    // The top byte is alpha. Half the time gives 38, about three quarters of the final 51 = 0.2 *
    // 255, so the rise slows toward the end.
    EXPECT_EQ(Submodel(backdrop->model).color >> 24, 38u);
    Update(0.125f);
    EXPECT_EQ(Submodel(backdrop->model).color >> 24, 51u);
    Update(1.0f);
    EXPECT_EQ(Submodel(backdrop->model).color >> 24, 51u);
}

TEST_F(FrameContentTest, SelfInvalidationIsLoggedAndCappedPerUpdate) {
    CLogCapture log;
    FrameId a = MakeAt(0, 0, 0, 100, 100);
    Update();
    Paints();
    // A repaint asks for the same layer again from within its own done message, so the frame would
    // never settle without a cap.
    g_frameGeomHook = [](const FrameMsgHdr* hdr, const void* param, void* result) {
        ContentTestRecord(hdr, param, result);
        if (hdr->msgId == FRAME_MSG_PAINT_DONE)
            FrameContentInvalidate(FrameFromId(hdr->frameId), FRAME_CONTENT_LAYERS_MASK, 0x40);
    };
    FrameContentInvalidate(F(a), FRAME_CONTENT_LAYERS_MASK, 0x40);
    log.Take();
    Update();
    // The requested repaint plus the allowed repeats, one record for each, because layer 0 is not
    // reopened and sends no paint message.
    EXPECT_EQ(Paints().size(), 1u + FRAME_CONTENT_REPEATS);
    std::string text = log.Take();
    EXPECT_THAT(text, HasSubstr("Perf: Frame: Cyclical model invalidation detected (layers:64)"));
    // The next update goes on with it.
    Update();
    EXPECT_EQ(Paints().size(), 1u + FRAME_CONTENT_REPEATS);
    g_frameGeomHook = ContentTestRecord;
    // The request left over at the cap still causes one last repaint; the hook now asks for no
    // more, so the following Update is quiet.
    Update();
    EXPECT_EQ(Paints().size(), 1u);
    Update();
    EXPECT_TRUE(Paints().empty());
}

using FrameContentDeathTest = FrameContentTest;

TEST_F(FrameContentDeathTest, ModelsGoOnlyIntoLayersBeingRepainted) {
    FrameId a = MakeAt(0, 0, 0, 100, 100);
    Update();
    g_frameGeomHook = [](const FrameMsgHdr* hdr, const void*, void*) {
        if (hdr->msgId == FRAME_MSG_PAINT_DONE)
            FrameDrawAddQuad(hdr->frameId, 3);
    };
    FrameContentInvalidate(F(a), FRAME_CONTENT_LAYERS_MASK, 0x40);
    EXPECT_DEATH(Update(), "s_layerInvalid & 1 << layer");
    EXPECT_DEATH(FrameContentInvalidate(F(a), FRAME_CONTENT_LAYERS_MASK, 0), "layerFlags");
    EXPECT_DEATH(FrameContentInvalidate(F(a), 5, 1), "No valid case for switch variable 'element'");
    EXPECT_DEATH(FrameContentFade(F(a), 0, 1.5f, 1, 0), "targetOpacity <= 1.0f");
}

TEST_F(FrameContentTest, InsetFramesDrawTheirPaintRectanglesWhereTheyLie) {
    // A frame at (10, 20), 100 x 50, insets {2, 3, 4, 5}: client (12, 23) to (106, 65).
    FrameId a = MakeAt(0, 10, 20, 100, 50);
    g_frameGeom[a].insets = {2, 3, 4, 5};
    struct Quad {
        uint32_t layer;
        Rect2f rect;   // as painted
        Rect2f screen; // where it must land
    };
    std::vector<Quad> quads;
    g_frameGeomHook = [&quads](const FrameMsgHdr* hdr, const void* param, void*) {
        if (hdr->msgId != FRAME_MSG_PAINT_DONE)
            return;
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // The client size moved to the origin: 96 - 2 = 94 by 45 - 3 = 42. Layer 4 counts from the
        // client corner, layers 0, 1 and 9 from the frame corner.
        const Rect2f client{0, 0, done->client.x1 - done->client.x0, done->client.y1 - done->client.y0};
        quads = {
            {1, done->frame, {10, 20, 110, 70}},   // outer layer over the frame rectangle
            {0, done->client, {12, 23, 106, 65}},  // outer layer over the client
            {9, done->client, {12, 23, 106, 65}},
            {4, client, {12, 23, 106, 65}},        // client layer over the client
        };
        HGrMaterial material = GrMaterialCreateColor(0xFF00FF00);
        for (const Quad& q : quads)
            FrameContentAddQuad(FrameFromId(hdr->frameId), q.rect, material, {0, 0}, {1, 1}, q.layer, nullptr);
        HandleClose(material);
    };
    // 0x213 is bits 0, 1, 4 and 9, the layers of the four quads.
    FrameContentInvalidate(F(a), FRAME_CONTENT_LAYERS_MASK, 0x213);
    auto check = [&](float dx, float dy) {
        ASSERT_EQ(quads.size(), 4u);
        for (const Quad& q : quads) {
            SCOPED_TRACE(q.layer);
            ASSERT_EQ(ModelCount(a, q.layer), 1u);
            // The model's view matrix takes painted coordinates to the screen: the layer 4 corner
            // (0, 0) and the layer 9 corner (2, 3) both land on (12, 23).
            const GrMatrix& view = IGrModelFromHandle(F(a)->content.m_layers[q.layer][0])->m_frustum->m_view;
            Coord3f lo = GrMatrixTransformPoint(view, {q.rect.x0, q.rect.y0, 0});
            Coord3f hi = GrMatrixTransformPoint(view, {q.rect.x1, q.rect.y1, 0});
            EXPECT_EQ(lo.x, q.screen.x0 + dx);
            EXPECT_EQ(lo.y, q.screen.y0 + dy);
            EXPECT_EQ(hi.x, q.screen.x1 + dx);
            EXPECT_EQ(hi.y, q.screen.y1 + dy);
        }
    };
    Update();
    check(0, 0);
    // A move binds the layers again without a repaint: they follow.
    FrameMoveTo(a, {30, 40});
    Update();
    // From (10, 20) to (30, 40) is 20 on both axes. quads still holds the first repaint's values,
    // so the shift comes from the view alone.
    check(20, 20);
}

} // namespace

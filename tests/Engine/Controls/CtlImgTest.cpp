/*
 * Creates image controls as children of a logging parent and checks what they put on screen and
 * what they answer. A test makes an image, lets Update build its content, and then reads the
 * quad's vertices back from the model on the image layer, or sends the control mapping, measuring
 * and transform messages. Notifications travel the other way, from the control to the parent,
 * which writes their ids to a file-level log that SetUp empties. Reading the model before an
 * Update would show the state from before the last change.
 */
#include "Engine/Frame/FrameDrawTest.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameModel.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"

#include <string>
#include <vector>

namespace {

// A parent that logs the notifications of its image child.
std::vector<uint32_t> s_ctlImgNotes;

// Keeps just the id of a notification, in order of arrival, and still hands the message to the
// default procedure, so logging does not change how the parent behaves.
int CtlImgTestParent(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY)
        s_ctlImgNotes.push_back(static_cast<const FrameNotifyMsg*>(param)->notifyId);
    return FrameDefProc(hdr, param, result);
}

// A class over the default control procedure that asks for an element on each rebuild.
int CtlDefTestSkin(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY)
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefProc;
    // The request goes through the frame's whole class chain, so it can reach the classes below
    // this one. The last but one test looks for the resulting model on layer 6, the number given
    // here.
    if (hdr->msgId == FRAME_MSG_PAINT_DONE) {
        FramePaintMsg element{1, 0, {0, 0, 8, 8}, 6, nullptr};
        FrameMsgSendToClasses(FrameFromId(hdr->frameId), FRAME_MSG_PAINT, &element, nullptr);
    }
    return FrameDefProc(hdr, param, result);
}

// The rectangle is in the frame's client coordinates with y upward. The texture pair holds the
// smaller and the larger coordinates, with t running downward, so texPos belongs to the upper left
// corner.
struct CtlImgTestQuad {
    Rect2f rect;
    Coord2f texPos, texEnd;
};

} // namespace

// Images of 100 x 100 texels in frames of 200 x 100 (frame aspect 2, image aspect 1).
class CtlImgTest : public FrameDrawTest {
protected:
    void SetUp() override {
        FrameDrawTest::SetUp();
        // The log outlives a test, so notes from an earlier one would otherwise show up in this
        // one's comparison.
        s_ctlImgNotes.clear();
        m_material = GrMaterialCreateColor(0xFF336699);
        m_parent = FrameCreate(0, 0, 0, CtlImgTestParent, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1024, 768});
    }
    void TearDown() override {
        HandleClose(m_material);
        FrameDrawTest::TearDown();
    }
    FrameId MakeImage(uint32_t style, Coord2f size = {200, 100}) {
        // The record gives the texture extent, its start and then the image size. CtlImgSetImage
        // takes the same values with the size first.
        CtlImgSetRecord set{m_material, {1, 1}, {0, 0}, {100, 100}};
        FrameId id = FrameCreate(m_parent, style, 0, CtlImgProc, &set, nullptr);
        FrameSetRect(id, {100, 100}, size);
        Update();
        return id;
    }
    // Null stands for an image layer that is absent or does not hold exactly one model. The layer
    // count is tested first because the layer array may not reach that far.
    static HGrModel ImageModel(FrameId id) {
        const CFrameContent& content = F(id)->content;
        if (content.m_layerCount <= CTL_IMG_LAYER || content.m_layers[CTL_IMG_LAYER].Count() != 1)
            return nullptr;
        return content.m_layers[CTL_IMG_LAYER][0];
    }
    static CtlImgTestQuad Quad(FrameId id) {
        HGrModel model = ImageModel(id);
        EXPECT_NE(model, nullptr);
        // EXPECT_NE lets the test run on after a failure, so a missing model has to end here
        // before it is dereferenced.
        if (!model)
            return {};
        auto geoset = static_cast<CIGrGeoset*>(IGrModelGetSubmodelGeometry(IGrModelFromHandle(model), 0));
        auto v = reinterpret_cast<const FrameModelVertex*>(geoset->m_data->m_vertices);
        // Vertex 0 is the lower left corner and vertex 3 the upper right. As t runs against y, the
        // smaller t comes from vertex 3: a stretched image has t = 1 at vertex 0 and t = 0 at
        // vertex 3.
        return {{v[0].x, v[0].y, v[3].x, v[3].y}, {v[0].s, v[3].t}, {v[3].s, v[0].t}};
    }
    static Coord2f Map(FrameId id, uint32_t msgId, Coord2f point) {
        // Starting from (-1, -1) keeps an unanswered message apart from a real answer of (0, 0),
        // which one test expects.
        Coord2f out{-1, -1};
        CtlImgMapMsg msg{point.x, point.y, &out};
        FrameSendMessage(id, msgId, &msg, nullptr);
        return out;
    }

    HGrMaterial m_material = nullptr;
    FrameId m_parent = 0;
};

// Fit keeps the height of 100 and needs a width of 100, centred at x 50 to 150, so client x 0 lies
// at (0 - 50) / 100 = -0.5 in the image. Cover scales the image to 200 x 200 and shows 100 of it,
// t 0.25 to 0.75. With both flags set, cover wins.
TEST_F(CtlImgTest, AspectStylesPlaceTheQuadAndCropTheTexture) {
    const struct {
        uint32_t style;
        CtlImgTestQuad quad;
        Coord2f bottomLeftInImage; // where the frame's client corner (0, 0) lies in the image
    } cases[] = {
        {0, {{0, 0, 200, 100}, {0, 0}, {1, 1}}, {0, 1}},
        // Fit: the middle half of the frame's width.
        {CTL_IMG_STYLE_FIT, {{50, 0, 150, 100}, {0, 0}, {1, 1}}, {-0.5f, 1}},
        // Cover: the whole frame, the middle half of the image's height.
        {CTL_IMG_STYLE_COVER, {{0, 0, 200, 100}, {0, 0.25f}, {1, 0.75f}}, {0, 0.75f}},
        {CTL_IMG_STYLE_COVER | CTL_IMG_STYLE_FIT, {{0, 0, 200, 100}, {0, 0.25f}, {1, 0.75f}}, {0, 0.75f}},
        // Cover from the origin: the top half, cropped at the bottom.
        {CTL_IMG_STYLE_COVER_ORIGIN, {{0, 0, 200, 100}, {0, 0}, {1, 0.5f}}, {0, 0.5f}},
    };
    for (const auto& c : cases) {
        FrameId id = MakeImage(c.style);
        CtlImgTestQuad q = Quad(id);
        EXPECT_EQ(q.rect, c.quad.rect) << c.style;
        EXPECT_EQ(q.texPos, c.quad.texPos) << c.style;
        EXPECT_EQ(q.texEnd, c.quad.texEnd) << c.style;
        EXPECT_EQ(Map(id, CTL_IMG_MSG_FRAME_TO_IMAGE, {0, 0}), c.bottomLeftInImage) << c.style;
        // The two mappings are inverse.
        Coord2f mid = Map(id, CTL_IMG_MSG_IMAGE_TO_FRAME, {0.25f, 0.75f});
        // For the fit case (0.25, 0.75) goes to frame point (75, 25) and comes back as (75 - 50) /
        // 100 = 0.25 and 1 - 25 / 100 = 0.75.
        Coord2f back = Map(id, CTL_IMG_MSG_FRAME_TO_IMAGE, mid);
        EXPECT_FLOAT_EQ(back.x, 0.25f) << c.style;
        EXPECT_FLOAT_EQ(back.y, 0.75f) << c.style;
        FrameDestroy(id);
    }
}

TEST_F(CtlImgTest, TheQuadCornersMapToTheImageCornersAndAnEmptyQuadToZero) {
    FrameId id = MakeImage(CTL_IMG_STYLE_FIT);
    // The quad's lower left corner is the image's (0, 1), because image y counts down from the top
    // while frame y counts up.
    EXPECT_EQ(Map(id, CTL_IMG_MSG_FRAME_TO_IMAGE, {50, 0}), (Coord2f{0, 1}));
    EXPECT_EQ(Map(id, CTL_IMG_MSG_FRAME_TO_IMAGE, {150, 100}), (Coord2f{1, 0}));
    EXPECT_EQ(Map(id, CTL_IMG_MSG_IMAGE_TO_FRAME, {0.5f, 0.5f}), (Coord2f{100, 50}));

    // Never drawn (no material): zero extent maps to (0, 0).
    CtlImgSetRecord none{nullptr, {1, 1}, {0, 0}, {100, 100}};
    FrameId blank = FrameCreate(m_parent, 0, 0, CtlImgProc, &none, nullptr);
    FrameSetRect(blank, {0, 0}, {50, 50});
    Update();
    EXPECT_EQ(ImageModel(blank), nullptr);
    EXPECT_EQ(Map(blank, CTL_IMG_MSG_FRAME_TO_IMAGE, {10, 10}), (Coord2f{0, 0}));

    // An image without a size is stretched, not divided by zero.
    FrameId sizeless = MakeImage(CTL_IMG_STYLE_COVER);
    // Cover needs the image's aspect, which a size of 0 x 0 cannot give, so the result equals that
    // of style 0.
    CtlImgSetImage(sizeless, m_material, {0, 0}, {1, 1}, {0, 0});
    Update();
    CtlImgTestQuad q = Quad(sizeless);
    EXPECT_EQ(q.rect, (Rect2f{0, 0, 200, 100}));
    EXPECT_EQ(q.texEnd, (Coord2f{1, 1}));
}

TEST_F(CtlImgTest, SetImageReplacesTheMaterialAndTheMeasureKeepsTheAspect) {
    FrameId id = MakeImage(0);
    HGrMaterial other = GrMaterialCreateColor(0xFFFF0000);
    // The texture part starts at 0.25 and is 0.5 wide, hence s from 0.25 to 0.75 and t from 0 to
    // 0.5.
    CtlImgSetImage(id, other, {40, 20}, {0.5f, 0.5f}, {0.25f, 0});
    HandleClose(other); // the frame keeps its own reference
    Update();
    CtlImgTestQuad q = Quad(id);
    EXPECT_EQ(q.texPos, (Coord2f{0.25f, 0}));
    EXPECT_EQ(q.texEnd, (Coord2f{0.75f, 0.5f}));

    // The natural size is 40 x 20, and a zero puts no limit on its axis. For (30, 12) the width
    // limit gives 30 x 15, and the height limit then brings that down to 24 x 12.
    const struct {
        Coord2f available, expected;
    } cases[] = {
        {{0, 0}, {40, 20}},     // unlimited
        {{20, 0}, {20, 10}},    // narrower
        {{100, 5}, {10, 5}},    // lower
        {{30, 12}, {24, 12}},   // both: width first, then height
        {{100, 100}, {40, 20}}, // never enlarged
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameMeasure(id, c.available), c.expected) << c.available;

    CtlImgSetImage(id, nullptr, {0, 0}, {1, 1}, {0, 0});
    Update();
    EXPECT_EQ(ImageModel(id), nullptr) << "no material: nothing drawn";
}

TEST_F(CtlImgTest, TextureTransformsReachTheQuadByLayer) {
    FrameId id = MakeImage(0);
    // A record names its texture layer and gives three rows of four values, with the offset in the
    // last column.
    CtlImgTexTransform records[2] = {
        {0, {{1, 0, 0, 0.5f}, {0, 1, 0, 0.25f}, {0, 0, 1, 0}}},
        {1, {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 0}}},
    };
    CtlImgTexTransformsMsg msg{2, records};
    FrameSendMessage(id, CTL_IMG_MSG_SET_TEX_TRANSFORMS, &msg, nullptr);
    records[0].rows[0][3] = 9; // the control keeps its own copy
    Update();
    uint32_t count = 0;
    const GrMatrix* transforms = IGrModelGetTextureTransforms(IGrModelFromHandle(ImageModel(id)), &count);
    // This must be an ASSERT, since the lines below index two transforms.
    ASSERT_GE(count, 2u);
    EXPECT_FLOAT_EQ(transforms[0].m[0][3], 0.5f);
    EXPECT_FLOAT_EQ(transforms[0].m[1][3], 0.25f);
    EXPECT_FLOAT_EQ(transforms[1].m[0][0], 2.0f);
}

TEST_F(CtlImgTest, PointerEventsBecomeNotificationsAndTheBaseProcedureIsTheDefault) {
    FrameId id = MakeImage(0);
    // Drops whatever creating and drawing the image may have sent, so the comparison covers the
    // three messages below alone.
    s_ctlImgNotes.clear();
    uint32_t entered = 1;
    FrameMsgSendToClasses(F(id), FRAME_MSG_HOVER, &entered, nullptr);
    FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_DOWN, &entered, nullptr);
    FrameMsgSendToClasses(F(id), FRAME_MSG_DRAG_END, nullptr, nullptr);
    EXPECT_EQ(s_ctlImgNotes, (std::vector<uint32_t>{CTL_IMG_NOTIFY_HOVER, CTL_IMG_NOTIFY_MOUSE_DOWN,
                                                    CTL_IMG_NOTIFY_DRAG_END}));
    EXPECT_FALSE(FrameHasClass(id, CtlDefProc)) << "the image names no base";

    // The default control draws nothing itself; an element request reaches the plain painter.
    FrameId control = FrameCreate(m_parent, 0, 0, CtlDefTestSkin, nullptr, nullptr);
    FrameSetRect(control, {0, 0}, {50, 50});
    Update();
    EXPECT_TRUE(FrameHasClass(control, CtlDefProc));
    EXPECT_TRUE(FrameHasClass(control, FrameLayerColorProc));
    for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
        EXPECT_EQ(ModelCount(control, layer), layer == 6 ? 1u : 0u) << layer;
}

TEST_F(CtlImgTest, TheGamepadIndicatorIsAnImageControlOnceLent) {
    // The startup has to come before the indicator is set, as the test expects the overlay to be
    // built from the image control.
    CtlStartup();
    FrameSetGamepadFocusImage(u"Missing\\Focus.tga", {32, 16}, {4, 2});
    TArray<Frame*> overlays;
    FrameOverlayEnum(&overlays);
    ASSERT_EQ(overlays.Count(), 1u);
    FrameId indicator = FrameGetId(overlays[0]);
    EXPECT_TRUE(FrameHasClass(indicator, CtlImgProc));
    // The control measures its image: the indicator's picture arrived.
    Coord2f natural = FrameMeasure(indicator, {64, 64});
    // The picture was given as 32 x 16, so the measured width must be twice the height.
    EXPECT_EQ(natural.x, 2 * natural.y);
    // Neither setting belongs to a frame of this test, so both are reset for the tests that
    // follow.
    FrameSetGamepadFocusImage(nullptr, {0, 0}, {0, 0});
    FrameSetImageControl(nullptr, nullptr);
}

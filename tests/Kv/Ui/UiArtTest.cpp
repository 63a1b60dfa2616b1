// The art routines on the recording back end: what each adds to which layer and where,
// and the start menu icon's quad read back from its geoset.
#include "Kv/Ui/UiArt.h"

#include "../../Engine/Frame/FrameDrawTest.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameModel.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrFvf.h"

#include <gtest/gtest.h>

#include <vector>

#include "Kv/Ui/Controls/UiCtlContent.h"

// What the art routines add, as the controls' content tap reports it.
enum : uint32_t {
    // The values are those of the controls' tap, so SetUp can copy a record's kind over without
    // translating it.
    UI_ART_CONTENT_BORDER = UI_CTL_CONTENT_BORDER,
    UI_ART_CONTENT_ART = UI_CTL_CONTENT_ART,
    UI_ART_CONTENT_IMAGE = UI_CTL_CONTENT_IMAGE,
};
// The test's own copy of the tap's record, with the equality and printing that whole-vector
// comparisons need. Comparing the vector also catches an extra record or a wrong order.
struct UiArtContentRecord {
    uint32_t kind;
    FrameId frameId;
    uint32_t art;
    uint32_t index;
    Rect2f rect;
    uint32_t layer;
    Coord2u artDims;
};

inline bool operator==(const UiArtContentRecord& a, const UiArtContentRecord& b) {
    return a.kind == b.kind && a.frameId == b.frameId && a.art == b.art && a.index == b.index &&
           a.rect == b.rect && a.layer == b.layer && a.artDims.x == b.artDims.x &&
           a.artDims.y == b.artDims.y;
}
// The hex flag stays set on a stream, so dec has to follow the art number or the index, layer and
// sizes would print in hex too.
inline std::ostream& operator<<(std::ostream& os, const UiArtContentRecord& r) {
    return os << "{kind " << r.kind << ", frame " << r.frameId << ", art 0x" << std::hex << r.art
              << std::dec << ", index " << r.index << ", " << r.rect << ", layer " << r.layer
              << ", art " << r.artDims.x << " x " << r.artDims.y << "}";
}

namespace {

// Art files are never found: their textures show the placeholder.
void* UiArtOpen(const char16_t*, uint32_t) {
    return nullptr;
}
bool UiArtIsReady(void*) {
    return true;
}
const void* UiArtLock(void*, uint32_t* bytes) {
    *bytes = 0;
    return nullptr;
}
void UiArtUnlock(void*, const void*) {}
void UiArtWrite(void*, const void*, uint32_t) {}
void UiArtClose(void*) {}
const GrFileProcs s_uiArtProcs = {UiArtOpen,   UiArtIsReady, UiArtLock,
                                  UiArtUnlock, UiArtWrite,   UiArtClose};

// The tap lambda captures nothing, so what it hears goes through this global. SetUp and Repaint
// empty it, and a test that paints several times clears it itself.
std::vector<UiArtContentRecord> g_uiArtRecords;

class UiArtTest : public FrameDrawTest {
protected:
    void SetUp() override {
        FrameDrawTest::SetUp();
        ImgStartup();
        IGrFileSetProcs(&s_uiArtProcs);
        g_uiArtRecords.clear();
        UiCtlTestSetContentTap([](const UiCtlContentRecord& r) {
            g_uiArtRecords.push_back({r.kind, r.frameId, r.art, r.index, r.rect, r.layer, r.artDims});
        });
    }
    // The order matters: the tap goes first so that teardown records nothing, and the check image
    // list can only be tested for null after the base has destroyed the last frame, because the
    // list lives as long as the frame system has frames.
    void TearDown() override {
        UiCtlTestSetContentTap(nullptr);
        FrameDrawTest::TearDown();
        EXPECT_EQ(UiArtTestGetCheckImageList(), nullptr);
        FrameReleaseArtModels();
        IGrFileSetProcs(nullptr);
    }
    // A 100 x 40 frame with the class on top; its first repaint has run. Its outer layers
    // count from the frame's bottom-left corner.
    FrameId MakeWith(FrameProc proc) {
        // The frame spans 10..110 by 20..60. ClientOf results carry that offset, while recorded
        // rectangles start at 0, 0.
        FrameId id = MakeAt(0, 10, 20, 100, 40);
        // Added before the first Update, so the class already takes part in the first repaint.
        FrameAddClass(id, proc, 0u);
        Update();
        return id;
    }
    // Runs paint on a new frame's first repaint, when every layer is open.
    FrameId Paint(const std::function<void(FrameId)>& paint) {
        FrameId a = MakeAt(0, 0, 0, 200, 200);
        // The id check keeps other frames' repaints from running paint, and the hook is dropped
        // after this one Update so a later repaint cannot run it again.
        g_frameGeomHook = [a, paint](const FrameMsgHdr* hdr, const void*, void*) {
            if (hdr->msgId == FRAME_MSG_PAINT_DONE && hdr->frameId == a)
                paint(a);
        };
        Update();
        g_frameGeomHook = nullptr;
        return a;
    }
    // Records are emptied before the update, so afterwards they hold this repaint's additions
    // alone.
    static void Repaint(FrameId id) {
        g_uiArtRecords.clear();
        FrameContentClear(id);
        Update();
    }
};

TEST_F(UiArtTest, HighlightArtByStateAroundTheGrownRectangle) {
    struct Case {
        bool highlighted, selected;
        // Whether the call also asks for the model it adds. Only a case with a state may ask; the
        // death test below covers asking without one.
        bool request;
        uint32_t art; // 0: nothing
    };
    static const Case cases[] = {
        {true, false, false, UI_ART_HIGHLIGHT},
        {false, true, false, UI_ART_SELECTED},
        {true, true, true, UI_ART_HIGHLIGHT_SELECTED},
        {false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.highlighted << c.selected);
        g_uiArtRecords.clear();
        HGrModel model = nullptr;
        FrameId a = Paint([&](FrameId id) {
            UiArtAddHighlight(id, {10, 20, 50, 30}, c.highlighted, c.selected, 3,
                              c.request ? &model : nullptr);
        });
        if (!c.art) {
            EXPECT_TRUE(g_uiArtRecords.empty());
            EXPECT_EQ(ModelCount(a, 3), 0u);
        } else {
            // The border stands 2 units outside the given rectangle on each side: {10, 20, 50, 30}
            // becomes {8, 18, 52, 32}.
            EXPECT_EQ(g_uiArtRecords,
                      (std::vector<UiArtContentRecord>{
                          {UI_ART_CONTENT_BORDER, a, c.art, 0, {8, 18, 52, 32}, 3, {32, 32}}}));
            EXPECT_EQ(ModelCount(a, 3), 1u);
        }
        // The model comes back only when asked for, so the handle is still null in three of the
        // four cases and is closed only if valid.
        EXPECT_EQ(model != nullptr, c.request);
        HandleCloseIfValid(model);
        FrameDestroy(a);
    }
}

TEST_F(UiArtTest, BannerIs64HighAtTheOrigin) {
    // The width follows the rectangle, 5 to 305, but its height of 200 is ignored: the top is 6 +
    // 64 = 70.
    FrameId a = Paint([](FrameId id) { UiArtAddBanner(id, {5, 6, 305, 206}, 2); });
    EXPECT_EQ(g_uiArtRecords,
              (std::vector<UiArtContentRecord>{
                  {UI_ART_CONTENT_ART, a, UI_ART_BANNER, 0, {5, 6, 305, 70}, 2, {256, 64}}}));
    EXPECT_EQ(ModelCount(a, 2), 1u);
}

TEST_F(UiArtTest, MarkerAtTheRightEndAroundTheReferenceLine) {
    // The 16-wide art ends at the frame's right edge, so it starts at 100 - 16 = 84. Vertically it
    // runs from -4 to 12, partly below the frame's bottom edge.
    FrameId a = MakeWith(UiArtMarkerProc);
    EXPECT_EQ(g_uiArtRecords,
              (std::vector<UiArtContentRecord>{
                  {UI_ART_CONTENT_ART, a, UI_ART_MARKER, 0, {84, -4, 100, 12}, 0, {16, 16}}}));
    EXPECT_EQ(ModelCount(a, 0), 1u);
    // Only the repaint of layer 0 adds it.
    g_uiArtRecords.clear();
    // Clears layer 1 alone. The class must leave that repaint without adding a second marker to
    // layer 0, whose content still stands.
    FrameContentClearLayers(a, 1u << 1);
    Update();
    EXPECT_TRUE(g_uiArtRecords.empty());
}

TEST_F(UiArtTest, BulletAtTheLeftEndWithTheTextPastIt) {
    // Same art as the marker, but at the left end, where it takes 16 units from the client area:
    // the left edge moves from 10 to 26 and the other three stay.
    FrameId a = MakeWith(UiArtBulletProc);
    EXPECT_EQ(g_uiArtRecords,
              (std::vector<UiArtContentRecord>{
                  {UI_ART_CONTENT_ART, a, UI_ART_MARKER, 0, {0, -4, 16, 12}, 0, {16, 16}}}));
    FrameInsets insets{};
    FrameMsgSendToClasses(F(a), FRAME_MSG_GET_INSETS, nullptr, &insets);
    EXPECT_EQ((Rect2f{insets.left, insets.bottom, insets.right, insets.top}),
              (Rect2f{16, 0, 0, 0}));
    EXPECT_EQ(ClientOf(a), (Rect2f{26, 20, 110, 60}));
}

TEST_F(UiArtTest, PanelInsetsAndBorder) {
    FrameId a = MakeWith(UiArtPanelProc);
    FrameInsets insets{};
    FrameMsgSendToClasses(F(a), FRAME_MSG_GET_INSETS, nullptr, &insets);
    EXPECT_EQ((Rect2f{insets.left, insets.bottom, insets.right, insets.top}),
              (Rect2f{8, 14, 16, 10}));
    // The insets applied to 10..110 by 20..60: left 10 + 8, bottom 20 + 14, right 110 - 16, top 60
    // - 10.
    EXPECT_EQ(ClientOf(a), (Rect2f{18, 34, 94, 50}));
    // The border covers the whole frame, the insets included.
    ASSERT_EQ(g_uiArtRecords.size(), 1u);
    EXPECT_EQ(g_uiArtRecords[0],
              (UiArtContentRecord{
                  UI_ART_CONTENT_BORDER, a, UI_ART_PANEL, 0, {0, 0, 100, 40}, 0, {128, 128}}));
    EXPECT_EQ(ModelCount(a, 0), 1u);
}

TEST_F(UiArtTest, CheckImagesByStateMeasureAndTheSharedList) {
    // No list exists until the first frame with the check class is made.
    EXPECT_EQ(UiArtTestGetCheckImageList(), nullptr);
    uintptr_t ticked = 0, latched = 0;
    // Stands in for the button's answers. It captures both values by reference, so each case below
    // changes the reply by assignment, and a zero leaves the result as it was.
    g_frameGeomHook = [&](const FrameMsgHdr* hdr, const void*, void* result) {
        if (hdr->msgId == CTL_BTN_MSG_GET_CHECK && ticked)
            *static_cast<uintptr_t*>(result) = ticked;
        if (hdr->msgId == CTL_BTN_MSG_GET_PUSHED && latched)
            *static_cast<uintptr_t*>(result) = latched;
    };
    FrameId a = MakeWith(UiArtCheckProc);
    HFrameImageList list = UiArtTestGetCheckImageList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(FrameImageListGetImageDims(list), (Coord2f{32, 16}));
    // A 64 x 32 page has room for four 32 x 16 images; the cases below use indices 0 to 2.
    EXPECT_EQ(FrameImageListFromHandle(list, "list")->m_pageDims.x, 64u);
    EXPECT_EQ(FrameImageListFromHandle(list, "list")->m_pageDims.y, 32u);
    FrameId b = MakeWith(UiArtCheckProc);
    EXPECT_EQ(UiArtTestGetCheckImageList(), list); // one list for the class

    // The measure is one image's size, not the 500 x 500 offered or the frame's own 100 x 40.
    EXPECT_EQ(FrameMeasure(a, {500, 500}), (Coord2f{32, 16}));

    struct Case {
        bool disabled, hovered;
        uintptr_t ticked, latched;
        uint32_t image;
    };
    // Disabled wins over everything and gives image 2. Otherwise hovered, ticked or latched each
    // suffice for image 1, and image 0 is left for none of them.
    static const Case cases[] = {
        {false, false, 0, 0, 0}, {false, true, 0, 0, 1}, {false, false, 1, 0, 1},
        {false, false, 0, 1, 1}, {true, true, 1, 1, 2},  {true, false, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.disabled << c.hovered << c.ticked << c.latched);
        FrameEnable(a, !c.disabled);
        // Sets or clears the hover bit in every case, so no case inherits it from the one before.
        F(a)->state.Set(F(a), c.hovered ? FRAME_STATE_HOVER : 0, c.hovered ? 0 : FRAME_STATE_HOVER);
        ticked = c.ticked;
        latched = c.latched;
        Repaint(a);
        ASSERT_EQ(g_uiArtRecords.size(), 1u);
        // The image is given the whole frame as its rectangle, and the art size reported is the
        // page's 64 x 32, not the single image's.
        EXPECT_EQ(
            g_uiArtRecords[0],
            (UiArtContentRecord{
                UI_ART_CONTENT_IMAGE, a, UI_ART_CHECK, c.image, {0, 0, 100, 40}, 0, {64, 32}}));
        EXPECT_EQ(ModelCount(a, 0), 1u);
    }
    ticked = latched = 0;
    F(a)->state.Set(F(a), 0, FRAME_STATE_HOVER);

    // The class stays in use while the frame system has frames; the fixture's end, which
    // destroys the last frame, sees the list released.
    FrameDestroy(a);
    FrameDestroy(b);
    Update();
    EXPECT_EQ(UiArtTestGetCheckImageList(), list);
}

using UiArtDeathTest = UiArtTest;

TEST_F(UiArtDeathTest, AHighlightRequestWithoutAStateIsAsserted) {
    Paint([](FrameId id) {
        HGrModel model = nullptr;
        EXPECT_DEATH(UiArtAddHighlight(id, {0, 0, 10, 10}, false, false, 3, &model), "highlighted");
    });
}

} // namespace

TEST(UiArtQuad, CornersTakeEachLayersOriginAndSize) {
    // This test has no fixture, so it brings its own property context and puts the previous one
    // back before destroying it.
    PropContext* previous = PropContextGet();
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    // The two layers differ in every number, so swapped layers or axes show up. All values are
    // exact in binary, which lets the vertices be compared with plain equality.
    const Coord2f sizes[2] = {{0.5f, 0.25f}, {1.0f, 2.0f}};
    const Coord2f origins[2] = {{0.125f, 0.5f}, {3.0f, 4.0f}};
    HGrGeoset geoset = UiArtBuildQuad({32.0f, 16.0f}, 2, sizes, origins);
    const CIGrGeoset* object = IGrGeosetFromHandle(geoset);
    uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(2);
    EXPECT_EQ(IGrGeosetGetFvf(object), fvf);
    // These counts must hold before the append below, which writes into buffers sized for exactly
    // 4 vertices and 6 indices.
    ASSERT_EQ(IGrGeosetGetVertexCount(object), 4u);
    ASSERT_EQ(IGrGeosetGetIndexCount(object), 6u);

    // Seven floats a vertex: three for the position and two for each of the two texture layers.
    std::vector<float> vertices(4 * 7);
    std::vector<uint16_t> indices(6);
    uint32_t vertexOffset = 0, indexOffset = 0;
    IGrGeosetAppend(object, vertices.data(), fvf, indices.data(), nullptr, nullptr, &vertexOffset,
                    &indexOffset);
    // Two triangles sharing the diagonal from top right to bottom left, both wound clockwise with
    // y up. The offsets start at 0, so the indices are the quad's own.
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 1, 3, 2}));
    // x, y, z, then u, v of each layer.
    EXPECT_EQ(vertices, (std::vector<float>{
                            0, 16, 0, 0.125f, 0.5f, 3, 4,          // top left: the origins
                            32, 16, 0, 0.625f, 0.5f, 4, 4,         // top right: + width
                            0, 0, 0, 0.125f, 0.75f, 3, 6,          // bottom left: + height
                            32, 0, 0, 0.625f, 0.75f, 4, 6,         // bottom right: + both
                        }));
    HandleClose(geoset);
    PropContextSet(previous);
    PropContextDestroy(context);
}

#include "FrameGeomTest.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;

using FrameLayoutTest = FrameGeomTest;

constexpr uint32_t CONTAINER = FRAME_LAYOUT_CONTAINER;
constexpr float GAP = 14; // the built-in font's line height at one unit per pixel

// A 200 x 100 container at (100, 100) with children of codes 1.. measured as given.
class FrameAnchorTest : public FrameLayoutTest {
protected:
    void SetUp() override {
        FrameLayoutTest::SetUp();
        m_box = MakeAt(0, 100, 100, 200, 100, 99);
        FrameLayoutRun();
    }
    FrameId Child(int32_t code, float w, float h, uint32_t style = 0) {
        FrameId id = MakeG(m_box, code, style);
        g_frameGeom[id].measure = {w, h};
        return id;
    }
    // The child's rectangle in the container's frame coordinates.
    Rect2f In(FrameId id) {
        Rect2f r = FrameRectOf(id);
        return {r.x0 - 100, r.y0 - 100, r.x1 - 100, r.y1 - 100};
    }
    FrameId m_box = 0;
};

TEST_F(FrameAnchorTest, ContainerAnchorsPlaceChildrenAtTheEdgesCentredVertically) {
    FrameId left = Child(1, 40, 20);
    FrameId right = Child(2, 30, 10);
    FrameAddAnchor(m_box, 1, 0x100, -1); // the first anchor is relative to the container anyway
    FrameAddAnchor(m_box, 2, 0xA00, -1);
    FrameLayoutRun();
    EXPECT_EQ(In(left), (Rect2f{0, 40, 40, 60}));
    EXPECT_EQ(In(right), (Rect2f{170, 45, 200, 55}));
    // Measured children relayout their container when their size changes.
    EXPECT_EQ(FrameGetStyle(left) & 0x300, 0x300u);
    EXPECT_EQ(FrameGetStyle(right) & 0x300, 0x300u);
    FramePosition pos;
    FrameGetPosition(left, &pos);
    EXPECT_EQ(pos.flags, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    g_frameGeom[left].measure = {60, 20};
    FrameInvalidateSize(left);
    EXPECT_TRUE(FrameGetState(m_box) & FRAME_STATE_LAYOUT_DIRTY);
    Log();
    FrameLayoutRun();
    EXPECT_EQ(In(left), (Rect2f{0, 40, 60, 60}));
    EXPECT_THAT(Log(), ElementsAre(FrameTestFmt("G%u:51", m_box), FrameTestFmt("G%u:51", left),
                                   FrameTestFmt("G%u:48", left)));
}

TEST_F(FrameAnchorTest, SiblingsStackBesideAndAboveWithTheTextGap) {
    const struct {
        uint32_t flags;
        Rect2f expected; // beside a 40 x 20 child at the container's bottom-left corner
    } cases[] = {
        {0x2, {40, 0, 70, 10}},                    // right of, bottom row: the region's own row
        {0x2 | 0x20, {40 + GAP, 0, 70 + GAP, 10}}, // with the line gap
        {0x1, {0, 20, 30, 30}},                    // above
        {0x1 | 0x20, {0, 20 + GAP, 30, 30 + GAP}},
        {0x2 | 0x40, {40, 0, 70, 10}},     // right of, aligned with its bottom
        {0x2 | 0x400, {40, 10, 70, 20}},   // right of, aligned with its top
        {0x2 | 0x80, {40, 5, 70, 15}},     // right of, centred on it
        {0x1 | 0x200, {10, 20, 40, 30}},   // above, aligned right
        {0x2 | 0x100000, {40, 0, 70, 20}}, // matches its height
        {0x1 | 0x100000, {0, 20, 40, 30}}, // matches its width
        {0x2 | 0x20000, {40, 0, 70, 100}}, // the whole available height
        {0x2 | 0x10000, {40, 0, 200, 10}}, // the whole width right of it
    };
    for (const auto& c : cases) {
        FrameId base = Child(1, 40, 20);
        FrameId next = Child(2, 30, 10);
        FrameAddAnchor(m_box, 1, CONTAINER | 0x100 | 0x40, -1);
        FrameAddAnchor(m_box, 2, c.flags, -1);
        FrameLayoutRun();
        EXPECT_EQ(In(base), (Rect2f{0, 0, 40, 20})) << std::hex << c.flags;
        EXPECT_EQ(In(next), c.expected) << std::hex << c.flags;
        // Anchors stay as long as their frame: a fresh container for each case.
        FrameDestroy(m_box);
        m_box = MakeAt(0, 100, 100, 200, 100, 99);
        FrameLayoutRun();
    }
}

// The room a filling child gets beside its sibling is what lies between the sibling and the
// container's edge, less the line gap.
TEST_F(FrameAnchorTest, FillingBesideASiblingLeavesTheGap) {
    const struct {
        uint32_t baseFlags, flags;
        Rect2f expected; // beside a 40 x 20 child in one of the container's corners
    } cases[] = {
        {0x200 | 0x40, 0x4 | 0x20 | 0x10000, {0, 0, 160 - GAP, 10}},        // left of
        {0x100 | 0x40, 0x2 | 0x20 | 0x10000, {40 + GAP, 0, 200, 10}},       // right of
        {0x100 | 0x40, 0x1 | 0x20 | 0x20000, {0, 20 + GAP, 30, 100}},       // above
        {0x100 | 0x400, 0x8 | 0x20 | 0x20000, {0, 0, 30, 80 - GAP}},        // below
        {0x200 | 0x40, 0x4 | 0x10000, {0, 0, 160, 10}},                     // left of, no gap
    };
    for (const auto& c : cases) {
        FrameId base = Child(1, 40, 20);
        FrameId next = Child(2, 30, 10);
        FrameAddAnchor(m_box, 1, CONTAINER | c.baseFlags, -1);
        FrameAddAnchor(m_box, 2, c.flags, -1);
        FrameLayoutRun();
        EXPECT_EQ(In(base).x1 - In(base).x0, 40) << std::hex << c.flags;
        EXPECT_EQ(In(next), c.expected) << std::hex << c.flags;
        FrameDestroy(m_box);
        m_box = MakeAt(0, 100, 100, 200, 100, 99);
        FrameLayoutRun();
    }
}

TEST_F(FrameAnchorTest, HiddenChildrenTakeSpaceUnlessTheAnchorSaysOtherwise) {
    for (uint32_t skip : {0u, FRAME_LAYOUT_SKIP_INVISIBLE}) {
        FrameId a = Child(1, 40, 20);
        Child(2, 30, 10, FRAME_STYLE_HIDDEN);
        FrameId c = Child(3, 20, 10);
        FrameAddAnchor(m_box, 1, CONTAINER | 0x100 | 0x40, -1);
        FrameAddAnchor(m_box, 2, 0x2 | skip, -1);
        FrameAddAnchor(m_box, 3, 0x2, -1);
        FrameLayoutRun();
        EXPECT_EQ(In(a), (Rect2f{0, 0, 40, 20}));
        EXPECT_EQ(In(c).x0, skip ? 40 : 70) << skip;
        FrameDestroy(m_box);
        m_box = MakeAt(0, 100, 100, 200, 100, 99);
        FrameLayoutRun();
    }
}

TEST_F(FrameAnchorTest, UnknownSiblingsAndMissingChildrenStillRecordAPlace) {
    FrameId centred = Child(1, 40, 20);
    FrameId keyed = Child(3, 10, 10);
    FrameAddAnchor(m_box, 7, CONTAINER | 0x100 | 0x40, -1); // no child of code 7: a zero rectangle
    FrameAddAnchor(m_box, 1, 0, 42);                        // no entry of key 42: centred
    FrameAddAnchor(m_box, 3, 0x1, 7);                       // above the missing child's place
    FrameLayoutRun();
    EXPECT_EQ(In(centred), (Rect2f{80, 40, 120, 60}));
    EXPECT_EQ(In(keyed), (Rect2f{0, 0, 10, 10}));
}

TEST_F(FrameAnchorTest, ChildrenAreKeptInsideTheContainerButPopupsAreNot) {
    FrameId wide = Child(1, 50, 20);
    FrameId popup = Child(2, 30, 10, FRAME_STYLE_POPUP);
    FrameAddAnchor(m_box, 1, CONTAINER | 0x200 | 0x400, -1);
    FrameAddAnchor(m_box, 2, 0x2, -1); // right of a child at the right edge
    FrameLayoutRun();
    EXPECT_EQ(In(wide), (Rect2f{150, 80, 200, 100}));
    // Popups measure in a 1 x 1 space and may sit outside; the screen keeps them on it.
    ASSERT_FALSE(g_frameSeen[popup].measured.empty());
    EXPECT_EQ(g_frameSeen[popup].measured.back().availWidth, 1);
    EXPECT_EQ(In(popup), (Rect2f{200, 90, 230, 100}));
    FrameId inner = Child(3, 30, 10);
    FrameAddAnchor(m_box, 3, 0x2 | 0x400, 1);
    FrameLayoutRun();
    EXPECT_EQ(In(inner), (Rect2f{170, 90, 200, 100}));
}

TEST_F(FrameAnchorTest, BandsTakeTheWholeColumnOfTheSiblingsRegion) {
    Child(1, 80, 20);
    FrameId low = Child(2, 30, 10);
    FrameId beside = Child(3, 20, 10);
    FrameAddAnchor(m_box, 1, CONTAINER | 0x100 | 0x400, -1); // left column, top
    FrameAddAnchor(m_box, 2, CONTAINER | 0x100 | 0x40, -1);  // left column, bottom
    FrameAddAnchor(m_box, 3, 0x2 | 0x10, -1);                // right of the left column's band
    FrameLayoutRun();
    EXPECT_EQ(In(low), (Rect2f{0, 0, 30, 10}));
    EXPECT_EQ(In(beside), (Rect2f{80, 0, 100, 10}));
}

TEST_F(FrameAnchorTest, PointsLimitAndRaiseSizesAndGiveMargins) {
    FrameId a = Child(1, 40, 20);
    FrameId b = Child(2, 100, 5);
    FrameId c = Child(3, 0, 0);
    FrameLayoutAddAnchor(F(m_box), 1, CONTAINER | 0x100 | 0x40 | FRAME_LAYOUT_MARGIN, -1, {5, 7},
                         {0, 0});
    FrameLayoutAddAnchor(F(m_box), 2, 0x2 | FRAME_LAYOUT_AVAIL_LIMIT, -1, {60, 0}, {0, 0});
    FrameLayoutAddAnchor(F(m_box), 3, 0x1, 1, {25, 15}, {0, 0}); // an explicit size
    FrameLayoutRun();
    EXPECT_EQ(In(a), (Rect2f{5, 7, 45, 27}));
    ASSERT_FALSE(g_frameSeen[b].measured.empty());
    EXPECT_EQ(g_frameSeen[b].measured.back().availWidth, 60);
    EXPECT_EQ(In(b).x0, 45);
    EXPECT_EQ(In(c), (Rect2f{0, 27, 25, 42}));
    EXPECT_EQ(FrameGetStyle(c) & 0x300, 0u); // never measured by its container
}

TEST_F(FrameAnchorTest, MeasuringAddsUpTheRegions) {
    g_frameGeom[m_box].insets = {1, 2, 3, 4};
    const struct {
        uint32_t flags1, flags2;
        Coord2f natural;
    } cases[] = {
        {0x900, 0xA00, {40 + GAP + 30 + 4, 20 + 6}},     // left and right in the middle row
        {0x940, 0xD00, {40 + 4, 20 + GAP + 10 + 6}},     // bottom and top in the left column
        {0x800, 0x900, {40 + 2 * 30 + GAP + 4, 20 + 6}}, // a centred middle with a side
        {0x940, 0x2, {40 + 30 + 4, 20 + 6}},             // beside it: the bottom-left region grows
        {0x800,
         0x802,
         {2 * (GAP + 40) + 40 + 4, 20 + 6}},      // a container anchor beside a centred one
        {0x940, 0x80000 | 0x2, {40 + 4, 20 + 6}}, // its width does not count
    };
    for (const auto& c : cases) {
        Child(1, 40, 20);
        Child(2, 30, 10);
        Child(3, 30, 10, FRAME_STYLE_POPUP); // ignored when measuring
        FrameAddAnchor(m_box, 1, c.flags1, -1);
        FrameAddAnchor(m_box, 2, c.flags2, -1);
        FrameAddAnchor(m_box, 3, 0x800, -1);
        EXPECT_EQ(FrameGetNaturalSize(m_box), c.natural) << std::hex << c.flags1 << " " << c.flags2;
        FrameDestroy(m_box);
        m_box = MakeAt(0, 100, 100, 200, 100, 99);
        g_frameGeom[m_box].insets = {1, 2, 3, 4};
        FrameLayoutRun();
    }
    // A container without anchors, classes or form measures nothing.
    EXPECT_EQ(FrameGetNaturalSize(m_box), (Coord2f{4, 6}));
}

TEST_F(FrameAnchorTest, AChildKillingItsContainerWhileMeasuredStopsThePlacement) {
    FrameId first = Child(1, 40, 20);
    FrameId killer = Child(2, 0, 0);
    FrameId never = Child(3, 10, 10);
    FrameAddAnchor(m_box, 1, CONTAINER | 0x100, -1);
    FrameAddAnchor(m_box, 2, 0x2, -1);
    FrameAddAnchor(m_box, 3, 0x2, -1);
    FrameId box = m_box;
    // Only when its container's anchor measures it (right of the first child).
    g_frameGeomHook = [&](const FrameMsgHdr* hdr, const void* param, void*) {
        if (hdr->msgId == FRAME_MSG_MEASURE && hdr->frameId == killer &&
            static_cast<const FrameMeasureMsg*>(param)->availWidth == 160)
            FrameDestroy(box);
    };
    FrameLayoutRun();
    EXPECT_FALSE(FrameIsValid(box));
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_FALSE(FrameIsValid(never));
    m_box = MakeAt(0, 100, 100, 200, 100, 99);
}

} // namespace

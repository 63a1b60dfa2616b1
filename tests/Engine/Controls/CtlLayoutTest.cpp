// The layout helper over real frames: children of class 'G' answer measuring from a
// table, and a 200 x 100 box at (100, 100) is the frame whose children are placed.
#include "Engine/Frame/FrameGeomTest.h"

#include "Engine/Controls/CtlLayout.h"

#include <gtest/gtest.h>

namespace {

using Ui::CLayout;

class CtlLayoutTest : public FrameGeomTest {
protected:
    // The box gets its place from a layout run before the helper is tied to it, so later runs only
    // have the children to settle.
    void SetUp() override {
        FrameGeomTest::SetUp();
        m_box = MakeAt(0, 100, 100, 200, 100, 99);
        FrameLayoutRun();
        m_layout.SetFrame(m_box);
    }
    void TearDown() override {
        // The nodes are dropped while the box still exists, before the base fixture takes the
        // frames down.
        m_layout.Clear();
        FrameGeomTest::TearDown();
    }
    // The code is what AddFrame looks the child up by, and the table entry is the size it answers
    // when measured.
    FrameId Child(int32_t code, float w, float h, uint32_t style = 0) {
        FrameId id = MakeG(m_box, code, style);
        g_frameGeom[id].measure = {w, h};
        return id;
    }
    // Arranges in the box's client and gives the child's rectangle in the box's coordinates.
    void Arrange(Rect2f rect = {0, 0, 200, 100}) {
        m_layout.Arrange(rect);
        // Arranging alone is not enough for the checks: the rectangles are read after the frames'
        // own layout run.
        FrameLayoutRun();
    }
    Rect2f In(FrameId id) {
        Rect2f r = FrameRectOf(id);
        return {r.x0 - 100, r.y0 - 100, r.x1 - 100, r.y1 - 100};
    }
    FrameId m_box = 0;
    CLayout m_layout;
};

// Placement 0 is left or top, 1 centred, 2 right or bottom, 3 fill. A centred axis takes no space
// even when asked to: (1, 2, 1) keeps the vertical bit alone and (1, 1, 1) keeps neither.
TEST(CtlLayoutFlags, PlacementPairsBecomeMarginFlags) {
    const struct {
        uint32_t h, v, takes, flags;
    } cases[] = {
        {0, 0, 0, CLayout::LEFT | CLayout::TOP},
        {2, 2, 0, CLayout::RIGHT | CLayout::BOTTOM},
        {3, 3, 0, CLayout::FILL_H | CLayout::FILL_V},
        {1, 1, 0, CLayout::CENTER},
        {0, 2, 1, 0x4 | 0x1 | 0x80 | 0x100},
        {1, 2, 1, CLayout::CENTER | CLayout::BOTTOM | CLayout::TAKES_SPACE_V},
        {3, 1, 1, CLayout::FILL_H | CLayout::CENTER | CLayout::TAKES_SPACE_H},
        {1, 1, 1, CLayout::CENTER},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CtlLayoutPlacementFlags(c.h, c.v, c.takes), c.flags) << c.h << c.v << c.takes;
        CtlLayoutValidateFlags(c.flags);
    }
    // Only what takes space on an axis keeps a spacer's bits of that axis.
    CLayout layout;
    // Bit 0x80 lets 0x4 through and 0x100 lets 0x1 through. A placement bit without its partner is
    // dropped, so 0x2 alone gives 0.
    EXPECT_EQ(layout.FilterSpacerFlags(0x4 | 0x1 | 0x80), 0x80u | 0x4u);
    EXPECT_EQ(layout.FilterSpacerFlags(0x4 | 0x1 | 0x100), 0x100u | 0x1u);
    EXPECT_EQ(layout.FilterSpacerFlags(0x2), 0u);
}

TEST(CtlLayoutFlags, DimsKindsAndTheUnlimitedMaximum) {
    CLayout layout;
    layout.SetFrame(1);
    CLayout::SizeNode* node = layout.BeginColumn(0, 0, 0);
    // A builder's node starts unlimited.
    EXPECT_EQ(node->m_dims.x, 100000.0f);
    EXPECT_EQ(node->m_dims.y, 100000.0f);
    EXPECT_EQ(node->m_dimsFlags, CLayout::DIMS_FLAG_MAX);
    // Keeping space is independent of the kind of dims: the later SetDims calls replace the kind
    // and leave this flag set.
    node->SetKeepSpace(1);
    node->SetDims({0, 30}, CLayout::DIMS_MAX);
    EXPECT_EQ(node->m_dims.x, 100000.0f);
    EXPECT_EQ(node->m_dims.y, 30.0f);
    node->SetDims({0, 0}, CLayout::DIMS_MIN);
    EXPECT_EQ(node->m_dims.x, 0.0f) << "only the maximum reads zero as unlimited";
    EXPECT_EQ(node->m_dimsFlags, CLayout::DIMS_FLAG_MIN | CLayout::DIMS_FLAG_KEEP_SPACE);
    node->SetDims({5, 6}, CLayout::DIMS_FIXED);
    EXPECT_EQ(node->m_dimsFlags, CLayout::DIMS_FLAG_FIXED | CLayout::DIMS_FLAG_KEEP_SPACE);
    EXPECT_EQ(layout.NodeCount(), 1u);
    layout.End();
    // Closing a group adds a node of its own, so an empty column counts two.
    EXPECT_EQ(layout.NodeCount(), 2u);
    layout.Clear();
    EXPECT_EQ(layout.NodeCount(), 0u);
    EXPECT_EQ(layout.Measure({10, 10}), (Coord2f{0, 0})) << "an empty layout";
}

// The width is 4 + 100 + 4 = 108 and the height 4 + 20 + 4 = 28; the child's own 50 x 20 plays no
// part. From the top at y 100 the margin leaves 96, and the height of 20 ends at 76.
TEST_F(CtlLayoutTest, AFixedNodeWithMarginsMeasuresItsSizePlusTheMargins) {
    FrameId a = Child(1, 50, 20);
    m_layout.BeginColumn(0, 0, 1);
    CLayout::SizeNode* node = m_layout.AddFrame(1, 0, 0, 1);
    node->SetMargins({4, 4, 4, 4});
    node->SetDims({100, 20}, CLayout::DIMS_FIXED);
    m_layout.End();
    EXPECT_EQ(m_layout.Measure({0, 0}), (Coord2f{108, 28}));
    EXPECT_TRUE(g_frameSeen[a].measured.empty()) << "a fixed size asks nothing";
    Arrange();
    EXPECT_EQ(In(a), (Rect2f{4, 76, 104, 96}));
}

TEST_F(CtlLayoutTest, MarginsAcrossTheGroupDoNotEatTheNextChildsSpace) {
    FrameId a = Child(1, 50, 20), b = Child(2, 30, 10);
    m_layout.BeginColumn(0, 0, 1);
    // Margins are given as left, bottom, right, top. The width becomes 10 + 50 + 6 = 66 and the
    // height 2 + 20 + 3 + 10 = 35, so b starts 3 below a, at y 75.
    m_layout.AddFrame(1, 0, 0, 1)->SetMargins({10, 3, 6, 2});
    m_layout.AddFrame(2, 0, 0, 1);
    m_layout.End();
    EXPECT_EQ(m_layout.Measure({200, 100}), (Coord2f{66, 35}));
    Arrange();
    EXPECT_EQ(In(a), (Rect2f{10, 78, 60, 98}));
    // Below a's bottom margin, back at the left edge.
    EXPECT_EQ(In(b), (Rect2f{0, 65, 30, 75}));
}

// Zero stands for no limit and becomes 100000 before the margins come off: 1 + 3 = 4 across and 2
// + 4 = 6 in height. The child still gets measured, and its 50 x 20 grows by the same margins.
TEST_F(CtlLayoutTest, AZeroAvailableSizeMeasuresAgainstTheUnlimitedExtent) {
    FrameId a = Child(1, 50, 20);
    m_layout.BeginColumn(0, 0, 1);
    m_layout.AddFrame(1, 0, 0, 1)->SetMargins({1, 2, 3, 4});
    m_layout.End();
    EXPECT_EQ(m_layout.Measure({0, 0}), (Coord2f{54, 26}));
    ASSERT_FALSE(g_frameSeen[a].measured.empty());
    EXPECT_EQ(g_frameSeen[a].measured.back().availWidth, 100000.0f - 4);
    EXPECT_EQ(g_frameSeen[a].measured.back().availHeight, 100000.0f - 6);
}

TEST_F(CtlLayoutTest, ARowOfFramesTakingSpaceSitsSideBySide) {
    FrameId a = Child(1, 50, 20), b = Child(2, 50, 30), c = Child(3, 50, 10);
    CLayout::SizeNode* row = m_layout.BeginRow(0, 2, 1);
    // The row's own margins shift the children by 5 and 6 and add 12 and 14 to the measured size.
    // The height comes from the tallest child, 30.
    row->SetMargins({5, 6, 7, 8});
    for (int32_t code = 1; code <= 3; ++code)
        m_layout.AddFrame(code, 0, 2, 1);
    m_layout.End();
    EXPECT_EQ(m_layout.Measure({200, 100}), (Coord2f{150 + 12, 30 + 14}));
    Arrange();
    EXPECT_EQ(In(a), (Rect2f{5, 6, 55, 26}));
    EXPECT_EQ(In(b), (Rect2f{55, 6, 105, 36}));
    EXPECT_EQ(In(c), (Rect2f{105, 6, 155, 16}));
    // From the right edge the order runs right to left.
    m_layout.Clear();
    m_layout.BeginRow(2, 2, 1);
    for (int32_t code = 1; code <= 3; ++code)
        m_layout.AddFrame(code, 2, 2, 1);
    m_layout.End();
    Arrange();
    EXPECT_EQ(In(a), (Rect2f{150, 0, 200, 20}));
    EXPECT_EQ(In(c), (Rect2f{50, 0, 100, 10}));
}

// The column is 40 wide from a and 10 + 10 = 20 high from b and c. In the box a is centred at x
// (200 - 40) / 2 = 80 and y (100 - 20) / 2 = 40, while b takes the top 10 and leaves c the 90
// below, overlapping a.
TEST_F(CtlLayoutTest, ACentredNodeTakesNoSpaceAndAFillTakesTheRest) {
    FrameId a = Child(1, 40, 20), b = Child(2, 30, 10), c = Child(3, 10, 10);
    m_layout.BeginColumn(3, 3, 1);
    m_layout.AddFrame(1, 1, 1, 1); // centred on both axes, takes nothing
    m_layout.AddFrame(2, 0, 0, 1);
    m_layout.AddFrame(3, 3, 3, 1);
    m_layout.End();
    // The centred node adds nothing to the column's height, only to its width.
    EXPECT_EQ(m_layout.Measure({200, 100}), (Coord2f{40, 20}));
    Arrange();
    EXPECT_EQ(In(a), (Rect2f{80, 40, 120, 60}));
    EXPECT_EQ(In(b), (Rect2f{0, 90, 30, 100}));
    EXPECT_EQ(In(c), (Rect2f{0, 0, 200, 90}));
}

TEST_F(CtlLayoutTest, ASpacerTakesItsExtentAlongItsGroupOnly) {
    FrameId a = Child(1, 40, 20), b = Child(2, 30, 10);
    const struct {
        bool row;
        Coord2f size;
        Rect2f b;
    } cases[] = {
        {true, {40 + 15 + 30, 20}, {55, 90, 85, 100}},
        {false, {40, 20 + 15 + 10}, {0, 55, 30, 65}},
    };
    for (const auto& c : cases) {
        m_layout.Clear();
        if (c.row)
            m_layout.BeginRow(0, 0, 1);
        else
            m_layout.BeginColumn(0, 0, 1);
        m_layout.AddFrame(1, 0, 0, 1);
        // The returned number is the node's index: the group is 0 and the first frame 1. In the
        // row b then starts at x 40 + 15 = 55; in the column its top is at y 100 - 20 - 15 = 65.
        EXPECT_EQ(m_layout.AddSpace(15, 0, 0), 2u);
        m_layout.AddFrame(2, 0, 0, 1);
        m_layout.End();
        EXPECT_EQ(m_layout.Measure({200, 100}), c.size) << c.row;
        Arrange();
        EXPECT_EQ(In(a), (Rect2f{0, 80, 40, 100})) << c.row;
        EXPECT_EQ(In(b), c.b) << c.row;
    }
}

// With the space kept the width is 40 + 30 + 20 = 90 and the last child starts at 70; without it
// 60 and 40. Code 7 finds no child and adds nothing in either case.
TEST_F(CtlLayoutTest, AHiddenChildTakesSpaceOnlyWithKeepSpaceAndAMissingOneIsSkipped) {
    Child(1, 40, 20);
    FrameId hidden = Child(2, 30, 10, FRAME_STYLE_HIDDEN);
    FrameId last = Child(3, 20, 10);
    for (uint32_t keep : {0u, 1u}) {
        m_layout.Clear();
        m_layout.BeginRow(0, 0, 1);
        m_layout.AddFrame(1, 0, 0, 1);
        m_layout.AddFrame(2, 0, 0, 1)->SetKeepSpace(keep);
        m_layout.AddFrame(7, 0, 0, 1); // no such child
        m_layout.AddFrame(3, 0, 0, 1);
        m_layout.End();
        EXPECT_EQ(m_layout.Measure({200, 100}).x, keep ? 90.0f : 60.0f) << keep;
        Arrange();
        EXPECT_EQ(In(last).x0, keep ? 70.0f : 40.0f) << keep;
    }
    // Arranging a hidden child, even with its space kept, does not show it.
    EXPECT_FALSE(FrameIsShown(hidden));
}

// A maximum of 30 limits the offer and the placed width, yet the measured size stays at the 50 the
// child answers. A minimum leaves the offer at 200 and raises a smaller answer, 50 to 80. A fixed
// width of 70 with a zero height takes the height of 20 from the child.
TEST_F(CtlLayoutTest, DimsBoundWhatTheChildIsOfferedAndWhereItIsPlaced) {
    FrameId a = Child(1, 50, 20);
    const struct {
        uint32_t kind;
        Coord2f dims;
        float offered;
        Coord2f size;
        float width;
    } cases[] = {
        {CLayout::DIMS_MAX, {30, 0}, 30, {50, 20}, 30},
        {CLayout::DIMS_MIN, {80, 0}, 200, {80, 20}, 80},
        {CLayout::DIMS_MIN, {10, 40}, 200, {50, 40}, 50},
        {CLayout::DIMS_FIXED, {70, 0}, 70, {70, 20}, 70},
    };
    for (const auto& c : cases) {
        m_layout.Clear();
        m_layout.BeginColumn(0, 0, 1);
        m_layout.AddFrame(1, 0, 0, 1)->SetDims(c.dims, c.kind);
        m_layout.End();
        EXPECT_EQ(m_layout.Measure({200, 100}), c.size) << c.kind;
        ASSERT_FALSE(g_frameSeen[a].measured.empty());
        EXPECT_EQ(g_frameSeen[a].measured.back().availWidth, c.offered) << c.kind;
        Arrange();
        EXPECT_EQ(In(a).x1 - In(a).x0, c.width) << c.kind;
    }
}

using CtlLayoutDeathTest = CtlLayoutTest;

// The death statements run in child processes, so the layout here changes only through the plain
// calls between them, and their order matters.
TEST_F(CtlLayoutDeathTest, StructuralErrorsAssert) {
    Child(1, 40, 20);
    EXPECT_DEATH(m_layout.AddFrame(1, 0, 0, 1), "m_nodes.Count\\(\\) != 0");
    EXPECT_DEATH(m_layout.End(), "m_nodes.Count\\(\\)");
    EXPECT_DEATH(CtlLayoutPlacementFlags(4, 0, 0), "No valid case for switch variable 'hPlace'");
    m_layout.BeginColumn(0, 0, 1);
    m_layout.AddFrame(1, 0, 0, 1);
    // The column is still open, so the walk over the nodes runs out before it meets the closing
    // node.
    EXPECT_DEATH(m_layout.Measure({200, 100}), "node == NULL");
    EXPECT_DEATH(m_layout.Arrange({0, 0, 200, 100}), "node == NULL");
    EXPECT_DEATH(m_layout.AddSpace(5, 3, 0), "FILL_H \\| FILL_V");
    m_layout.End();
    // One End too many: the column closes at index 2 while the list goes on to index 3, which
    // breaks the rule that the outermost group ends with the last node.
    m_layout.End();
    EXPECT_DEATH(m_layout.Measure({200, 100}), "index == m_nodes.Count\\(\\) - 1");
    EXPECT_DEATH(m_layout.Arrange({10, 0, 0, 100}), "MathRectIsValid\\(rect\\)");
    // The first two entries lack a placement on one axis, the next two name opposite edges, and
    // the last two combine a fill with an edge of the same axis. The texts are regular
    // expressions, hence the escaped brackets and bars.
    const struct {
        uint32_t flags;
        const char* text;
    } invalid[] = {
        {CLayout::TOP, "marginFlags & HORIZONTAL_MASK"},
        {CLayout::LEFT, "marginFlags & VERTICAL_MASK"},
        {CLayout::LEFT | CLayout::RIGHT | CLayout::TOP,
         "!\\(\\(\\(marginFlags\\) & \\(LEFT\\)\\) && \\(\\(marginFlags\\) & \\(RIGHT\\)\\)\\)"},
        {CLayout::LEFT | CLayout::BOTTOM | CLayout::TOP,
         "!\\(\\(\\(marginFlags\\) & \\(BOTTOM\\)\\) && \\(\\(marginFlags\\) & \\(TOP\\)\\)\\)"},
        {CLayout::FILL_H | CLayout::LEFT | CLayout::TOP,
         "!\\(\\(\\(marginFlags\\) & \\(FILL_H\\)\\) && \\(\\(marginFlags\\) & \\(LEFT \\| "
         "RIGHT\\)\\)\\)"},
        {CLayout::FILL_V | CLayout::TOP | CLayout::LEFT,
         "!\\(\\(\\(marginFlags\\) & \\(FILL_V\\)\\) && \\(\\(marginFlags\\) & \\(BOTTOM \\| "
         "TOP\\)\\)\\)"},
    };
    for (const auto& c : invalid)
        EXPECT_DEATH(CtlLayoutValidateFlags(c.flags), c.text) << c.flags;
}

} // namespace

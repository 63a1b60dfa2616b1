#include "FrameGeomTest.h"

#include "Engine/Gr/GrTransform.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>

#include <cstring>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using FrameRectTest = FrameGeomTest;

constexpr uint32_t L = FRAME_ANCHOR_LEFT, B = FRAME_ANCHOR_BOTTOM, R = FRAME_ANCHOR_RIGHT,
                   T = FRAME_ANCHOR_TOP;

TEST_F(FrameRectTest, AnchorRectFollowsTheFlagsOfEachAxis) {
    FrameId parent = MakeAt(0, 100, 100, 200, 100);
    FrameId child = MakeG(parent);
    FrameLayoutRun();
    const struct {
        uint32_t flags;
        float left, bottom, right, top;
        Rect2f expected;
    } cases[] = {
        {L | R | B | T, 10, 5, 20, 15, {10, 5, 180, 85}},
        {L | R | B | T, 150, 60, 80, 50, {150, 60, 150, 60}}, // narrower than the offsets: zero
                                                              // extent
        {L | B, 10, 5, 50, 25, {10, 5, 50, 25}},
        {R | T, 50, 40, 10, 5, {150, 60, 190, 95}},
        {0, 30, 20, 40, 10, {70, 30, 140, 60}},
        {FRAME_ANCHOR_FORM, 0, 0, 0, 0, {100, 50, 100, 50}},
        {L | T, 10, 40, 50, 5, {10, 60, 50, 95}},
    };
    for (const auto& c : cases) {
        FramePosition pos{c.flags, c.left, c.bottom, c.right, c.top};
        FrameSetPosition(child, &pos);
        EXPECT_EQ(FrameRectGetAnchorRect(F(child)), c.expected) << c.flags << " " << c.left;
        FramePosition back;
        FrameGetPosition(child, &back);
        EXPECT_EQ(std::memcmp(&back, &pos, sizeof(pos)), 0);
    }
    EXPECT_EQ(FrameRectGetAnchorRect(FrameGetRoot()), (Rect2f{0, 0, 1024, 768}));
}

TEST_F(FrameRectTest, PlacementsFollowTheirAnchoredEdgesWhenTheParentResizes) {
    FrameId parent = MakeAt(0, 0, 0, 200, 100);
    FrameId child = MakeG(parent);
    FrameLayoutRun();
    const struct {
        uint32_t flags;
        Rect2f grown; // after the parent grows by 100 x 50
    } cases[] = {
        {L | B, {10, 20, 40, 60}},    {L | R | B | T, {10, 20, 140, 110}},
        {R | T, {110, 70, 140, 110}}, {0, {60, 45, 90, 85}},
        {L | T, {10, 70, 40, 110}},   {R | B, {110, 20, 140, 60}},
    };
    for (const auto& c : cases) {
        FrameSetSize(parent, {200, 100});
        FrameLayoutRun();
        FrameSetAnchoredRect(child, {10, 20}, {30, 40}, c.flags);
        EXPECT_EQ(FrameRectGetAnchorRect(F(child)), (Rect2f{10, 20, 40, 60})) << c.flags;
        FrameSetSize(parent, {300, 150});
        FrameLayoutRun();
        EXPECT_EQ(FrameRectGetAnchorRect(F(child)), c.grown) << c.flags;
    }
    // The root has no parent to place it in.
    FramePosition before;
    FrameGetPosition(1, &before);
    FrameSetRect(1, {5, 5}, {5, 5});
    FramePosition after;
    FrameGetPosition(1, &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
}

TEST_F(FrameRectTest, ExtentChangesKeepTheAnchoredEdge) {
    FrameId parent = MakeAt(0, 0, 0, 200, 100);
    FrameId child = MakeG(parent);
    FrameLayoutRun();
    const struct {
        uint32_t flags;
        float width, height;
        Rect2f expected; // from (10, 20) size 30 x 40
    } cases[] = {
        {L | B, 50, 10, {10, 20, 60, 30}},
        {R | T, 50, 10, {-10, 50, 40, 60}},
        {0, 50, 10, {0, 35, 50, 45}},              // the centre stays
        {L | R | B | T, 50, 10, {10, 20, 40, 60}}, // follows the parent only
        {L | B, -5, -5, {10, 20, 11, 21}},         // negative extents are 1
    };
    for (const auto& c : cases) {
        FrameSetAnchoredRect(child, {10, 20}, {30, 40}, c.flags);
        FrameSetWidth(child, c.width);
        FrameSetHeight(child, c.height);
        EXPECT_EQ(FrameRectGetAnchorRect(F(child)), c.expected) << c.flags;
    }
    // Moving keeps the size and anchors left and bottom; moving by the top measures down.
    FrameSetAnchoredRect(child, {10, 20}, {30, 40}, R | T);
    FrameMoveTo(child, {50, 5});
    FramePosition pos;
    FrameGetPosition(child, &pos);
    EXPECT_EQ(pos.flags, L | B);
    EXPECT_EQ(FrameRectGetAnchorRect(F(child)), (Rect2f{50, 5, 80, 45}));
    FrameRectMoveToTop(F(child), {7, 10});
    FrameGetPosition(child, &pos);
    EXPECT_EQ(pos.flags, L | T);
    EXPECT_EQ(FrameRectGetAnchorRect(F(child)), (Rect2f{7, 50, 37, 90}));
    FrameLayoutRun();
    EXPECT_EQ(FrameRectGetTopLeftOffset(F(child)), (Coord2f{7, 10}));
}

TEST_F(FrameRectTest, ANewFrameTakesItsSizeFromMeasuringAgainstTheScreen) {
    FrameId parent = MakeAt(0, 0, 0, 300, 200);
    FrameLayoutRun();
    FrameId child = MakeG(parent);
    FramePosition pos;
    FrameGetPosition(child, &pos);
    EXPECT_EQ(pos.flags, FRAME_ANCHOR_FORM);
    EXPECT_TRUE(FrameRectIsQueued(F(child)));
    g_frameGeom[child].insets = {1, 2, 3, 4};
    g_frameGeom[child].measure = {50, 20};
    FrameLayoutRun();
    // The screen less the insets is offered, not the parent's size.
    ASSERT_EQ(g_frameSeen[child].measured.size(), 1u);
    EXPECT_EQ(g_frameSeen[child].measured[0].availWidth, 1020);
    EXPECT_EQ(g_frameSeen[child].measured[0].availHeight, 762);
    EXPECT_EQ(FrameRectOf(child),
              (Rect2f{0, 0, 54, 26})); // form flag without a form: at the origin
    EXPECT_EQ(ClientOf(child), (Rect2f{1, 2, 51, 22}));

    // Unlimited space is 100,000; the minimum raises a smaller offer.
    g_frameSeen.clear();
    FrameGetNaturalSize(child);
    FrameSetMinSize(child, {500, 0});
    FrameMeasure(child, {100, -1});
    ASSERT_EQ(g_frameSeen[child].measured.size(), 2u);
    EXPECT_EQ(g_frameSeen[child].measured[0].availWidth, 100000 - 4);
    EXPECT_EQ(g_frameSeen[child].measured[1].availWidth, 500 - 4);
    EXPECT_EQ(g_frameSeen[child].measured[1].availHeight, 100000 - 6);
    // A measured size below the minimum is raised; one axis given keeps its value.
    g_frameSeen.clear();
    FrameSetAnchoredRect(child, {0, 0}, {0, 30}, L | B);
    FrameLayoutRun();
    EXPECT_EQ(g_frameSeen[child].measured[0].availHeight, 30 - 6);
    EXPECT_EQ(FrameRectOf(child), (Rect2f{0, 0, 500, 30}));
}

TEST_F(FrameRectTest, ATopAnchoredFrameWithoutHeightGrowsDown) {
    FrameId parent = MakeAt(0, 0, 0, 300, 200);
    FrameId child = MakeG(parent);
    g_frameGeom[child].measure = {40, 25};
    FramePosition pos{L | T, 10, 0, 50, 20}; // top edge 20 below the parent's top, no height
    FrameSetPosition(child, &pos);
    FrameLayoutRun();
    EXPECT_EQ(FrameRectOf(child), (Rect2f{10, 155, 50, 180}));
}

TEST_F(FrameRectTest, PopupsStayOnTheScreenAndModalPopupsAreCentred) {
    FrameId owner =
        MakeAt(0, 0, 0, 100, 100, 0, FRAME_STYLE_NORMALIZED_MOUSE); // clips its children
    FrameId popup = MakeG(owner, 0, FRAME_STYLE_POPUP);
    FrameSetRect(popup, {1024 - 150, 10}, {200, 100}); // 50 off the right edge
    FrameLayoutRun();
    EXPECT_EQ(FrameRectOf(popup), (Rect2f{824, 10, 1024, 110}));
    FrameSetRect(popup, {-10, -20}, {2000, 100}); // wider than the screen: shifted, then cut
    FrameLayoutRun();
    EXPECT_EQ(FrameRectOf(popup), (Rect2f{0, 0, 1024, 100}));
    // A popup is neither clipped by its owner nor clips its children to it.
    EXPECT_FALSE(FrameGetState(popup) & FRAME_STATE_CLIPPED_OUT);
    EXPECT_EQ(ClipOf(popup), (Rect2f{0, 0, 1024, 768}));
    // One that clips its own children clips them to itself on the screen, not to its owner.
    FrameId clipping = MakeG(owner, 3, FRAME_STYLE_POPUP | FRAME_STYLE_NORMALIZED_MOUSE);
    FrameSetRect(clipping, {200, 300}, {50, 40});
    FrameLayoutRun();
    EXPECT_EQ(ClipOf(clipping), (Rect2f{200, 300, 250, 340}));

    FrameId modal = MakeG(owner, 1, FRAME_STYLE_POPUP | FRAME_STYLE_MODAL);
    FrameSetRect(modal, {5, 5}, {100, 50});
    FrameLayoutRun();
    EXPECT_EQ(FrameRectOf(modal), (Rect2f{462, 359, 562, 409}));
    // Modal alone is no popup: it stays where its record says.
    FrameId modalOnly = MakeG(owner, 2, FRAME_STYLE_MODAL);
    FrameSetRect(modalOnly, {5, 5}, {10, 10});
    FrameLayoutRun();
    EXPECT_EQ(FrameRectOf(modalOnly), (Rect2f{5, 5, 15, 15}));
}

TEST_F(FrameRectTest, MovedAndResizedAreSentOnRealChangesOnly) {
    FrameId atOrigin = MakeAt(0, 0, 0, 300, 200, 1);
    FrameId parent = MakeAt(0, 100, 100, 300, 200, 2);
    FrameLayoutRun();
    Log();
    // The first layout of a frame with a parent always moves it, even to where it was.
    FrameId empty = MakeG(atOrigin);
    FrameLayoutRun();
    EXPECT_THAT(Log(), ElementsAre(FrameTestFmt("G%u:48", empty)));
    EXPECT_EQ(FrameRectOf(empty), (Rect2f{0, 0, 0, 0}));

    FrameId child = MakeG(parent, 1);
    g_frameGeom[child].insets = {2, 3, 4, 5};
    FrameSetRect(child, {10, 20}, {50, 40});
    FrameLayoutRun();
    EXPECT_THAT(Log(), ElementsAre(FrameTestFmt("G%u:51", child), FrameTestFmt("G%u:48", child)));
    const FrameResizedMsg& resized = g_frameSeen[child].resized.back();
    EXPECT_EQ(resized.clientWidth, 44);
    EXPECT_EQ(resized.clientHeight, 32);
    EXPECT_EQ(resized.x0, -2);
    EXPECT_EQ(resized.y0, -3);
    EXPECT_EQ(resized.x1, 48);
    EXPECT_EQ(resized.y1, 37);
    const FrameMovedMsg& moved = g_frameSeen[child].moved.back();
    EXPECT_EQ(moved.x, 10);
    EXPECT_EQ(moved.y, 20);
    EXPECT_EQ(moved.width, 50);
    EXPECT_EQ(moved.height, 40);
    EXPECT_EQ(moved.parentWidth, 300);
    EXPECT_EQ(moved.parentHeight, 200);

    FrameSetRect(child, {10.05f, 20.09f}, {50, 40}); // below the tolerance
    FrameLayoutRun();
    EXPECT_THAT(Log(), ElementsAre());
    FrameSetRect(child, {10.2f, 20}, {50, 40});
    FrameLayoutRun();
    EXPECT_THAT(Log(), ElementsAre(FrameTestFmt("G%u:48", child)));
    FrameSetRect(child, {10.2f, 20}, {50.3f, 40});
    FrameLayoutRun();
    EXPECT_THAT(Log(), ElementsAre(FrameTestFmt("G%u:51", child), FrameTestFmt("G%u:48", child)));
    // A marked relayout resizes once even without a change.
    FrameInvalidateLayout(child, 1);
    FrameLayoutRun();
    EXPECT_THAT(Log(), ElementsAre(FrameTestFmt("G%u:51", child)));
    FrameInvalidateLayout(child, 0);
    FrameLayoutRun();
    EXPECT_THAT(Log(), ElementsAre());
    EXPECT_FALSE(FrameGetState(child) & FRAME_STATE_LAYOUT_DIRTY);
}

TEST_F(FrameRectTest, HitTestTakesLeftAndBottomEdgesAndLeavesRightAndTop) {
    FrameId frame = MakeAt(0, 10, 20, 30, 40);
    g_frameGeom[frame].insets = {5, 5, 5, 5};
    FrameLayoutRun();
    const struct {
        Coord2f point;
        uint32_t hit;
    } cases[] = {
        {{10, 20}, 1}, {{39.99f, 59.99f}, 1}, {{40, 30}, 0},
        {{20, 60}, 0}, {{9.99f, 30}, 0},      {{20, 19.99f}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameRectHitTest(F(frame), c.point), c.hit) << c.point;

    // The classes see the point relative to the rectangle and may change the answer;
    // the client test follows only a hit.
    std::vector<FrameHitTestMsg> seen;
    uint32_t answer = 1;
    g_frameGeomHook = [&](const FrameMsgHdr* hdr, const void* param, void*) {
        if (hdr->msgId == FRAME_MSG_HIT_TEST || hdr->msgId == FRAME_MSG_HIT_TEST_CLIENT) {
            auto msg = static_cast<const FrameHitTestMsg*>(param);
            seen.push_back(*msg);
            if (hdr->msgId == FRAME_MSG_HIT_TEST)
                *msg->result = answer;
        }
    };
    EXPECT_EQ(FrameRectHitTest(F(frame), {12, 26}), 1u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].x, 2);
    EXPECT_EQ(seen[0].y, 6);
    EXPECT_EQ(seen[0].width, 30);
    EXPECT_EQ(seen[1].x, -3); // client coordinates
    EXPECT_EQ(seen[1].height, 30);
    seen.clear();
    answer = 7;
    EXPECT_EQ(FrameRectHitTest(F(frame), {12, 26}), 7u);
    EXPECT_EQ(seen.size(), 1u);
    // Outside the parent's clip nothing is hit, whatever the frame's rectangle says.
    FrameId clipper = MakeAt(0, 100, 100, 50, 50, 1, FRAME_STYLE_NORMALIZED_MOUSE);
    FrameId inside = MakeAt(clipper, 40, 0, 30, 10);
    FrameLayoutRun();
    seen.clear();
    answer = 1;
    EXPECT_EQ(FrameRectHitTest(F(inside), {145, 105}), 1u);
    EXPECT_EQ(FrameRectHitTest(F(inside), {155, 105}), 0u);
    EXPECT_EQ(seen.size(), 2u); // the miss outside the clip asks nobody
}

TEST_F(FrameRectTest, ClipRectanglesAndTheClippedOutState) {
    FrameId clipper = MakeAt(0, 100, 100, 100, 100, 1, FRAME_STYLE_NORMALIZED_MOUSE);
    g_frameGeom[clipper].insets = {10, 10, 10, 10};
    FrameId child = MakeAt(clipper, 150, 10, 20, 20);
    FrameId grandchild = MakeAt(child, 0, 0, 5, 5);
    FrameLayoutRun();
    EXPECT_EQ(ClipOf(clipper), (Rect2f{110, 110, 190, 190}));
    EXPECT_EQ(ClipOf(child), ClipOf(clipper)); // without the bits: the parent's clip
    EXPECT_TRUE(FrameGetState(child) & FRAME_STATE_CLIPPED_OUT);
    EXPECT_TRUE(FrameGetState(grandchild) & FRAME_STATE_CLIPPED_OUT);
    FrameMoveTo(child, {80, 10}); // touches the clip's edge: still out
    FrameLayoutRun();
    EXPECT_TRUE(FrameGetState(child) & FRAME_STATE_CLIPPED_OUT);
    FrameMoveTo(child, {79, 10});
    FrameLayoutRun();
    EXPECT_FALSE(FrameGetState(child) & FRAME_STATE_CLIPPED_OUT);

    // A child offset moves the children and makes the frame clip them.
    FrameId plain = MakeAt(0, 0, 0, 50, 50, 2);
    FrameId kid = MakeAt(plain, 10, 10, 5, 5);
    FrameLayoutRun();
    EXPECT_EQ(ClipOf(plain), (Rect2f{0, 0, 1024, 768}));
    Log();
    FrameSetChildOffset(plain, {5.7f, -3.2f});
    FrameLayoutRun();
    EXPECT_TRUE(FrameGetState(plain) & FRAME_STATE_CHILD_OFFSET);
    EXPECT_EQ(ClipOf(plain), (Rect2f{0, 0, 50, 50}));
    EXPECT_EQ(FrameRectOf(kid), (Rect2f{15, 7, 20, 12}));
    EXPECT_THAT(Log(), ElementsAre(FrameTestFmt("G%u:48", kid)));
    FrameSetChildOffset(plain, {5.2f, -3.9f}); // the same whole units: nothing to do
    EXPECT_FALSE(FrameRectIsQueued(F(kid)));
}

TEST_F(FrameRectTest, SizeChangesReachTheParentThroughTheNotificationStyles) {
    g_frameLogOnly = {FRAME_MSG_NOTIFY, FRAME_MSG_NOTIFY_SELF};
    FrameId parent = MakeAt(0, 0, 0, 100, 100);
    FrameId sized = MakeAt(parent, 0, 0, 10, 10, 1);
    FrameLayoutRun();
    Log();
    // A child with the styles relays its arrival to the parent's parent and marks the
    // parent for a resize message.
    FrameId child = MakeG(parent, 2, FRAME_STYLE_PARENT_RESIZE | FRAME_STYLE_PARENT_RELAYOUT);
    EXPECT_THAT(Log(),
                ElementsAre(FrameTestFmt("G%u:47/4", parent), FrameTestFmt("G%u:47/2", child),
                            FrameTestFmt("G%u:46/2", parent)));
    EXPECT_TRUE(FrameGetState(parent) & FRAME_STATE_LAYOUT_DIRTY);
    FrameLayoutRun();

    FrameInvalidateSize(child);
    EXPECT_THAT(Log(),
                ElementsAre(FrameTestFmt("G%u:47/4", parent), FrameTestFmt("G%u:47/4", child),
                            FrameTestFmt("G%u:46/4", parent)));
    EXPECT_TRUE(FrameRectIsQueued(F(parent)));
    EXPECT_TRUE(FrameRectIsQueued(F(child))); // sizes to its content
    FrameLayoutRun();
    FrameInvalidateSize(sized); // a fixed size: only the notification
    EXPECT_THAT(Log(),
                ElementsAre(FrameTestFmt("G%u:47/4", sized), FrameTestFmt("G%u:46/4", parent)));
    EXPECT_FALSE(FrameRectIsQueued(F(sized)));
    EXPECT_FALSE(FrameRectIsQueued(F(parent)));

    // Leaving tells the parent too.
    FrameDestroy(child);
    Log();
    EXPECT_TRUE(FrameGetState(parent) & FRAME_STATE_LAYOUT_DIRTY);
    EXPECT_TRUE(FrameRectIsQueued(F(parent)));

    // The parent hears of a new child once it is created: a parent that dies of the news
    // takes the child with it.
    g_frameGeomHook = [&](const FrameMsgHdr* hdr, const void* param, void*) {
        if (hdr->msgId == FRAME_MSG_NOTIFY_SELF && hdr->frameId == parent &&
            static_cast<const FrameNotifyMsg*>(param)->notifyId == FRAME_NOTIFY_CHILD_SIZE)
            FrameDestroy(parent);
    };
    child = MakeG(parent, 3, FRAME_STYLE_PARENT_RESIZE);
    EXPECT_FALSE(FrameIsValid(child));
    EXPECT_FALSE(FrameIsValid(parent));
}

TEST_F(FrameRectTest, ChildrenWaitForTheirParentsFirstLayout) {
    g_frameLogOnly = {FRAME_MSG_MOVED};
    FrameId parent = MakeAt(0, 10, 10, 100, 100);
    FrameId child = MakeAt(parent, 5, 5, 10, 10);
    FrameSetRect(parent, {20, 20}, {100, 100}); // the parent now queues behind its child
    FrameLayoutRun();
    EXPECT_THAT(Log(), ElementsAre(FrameTestFmt("G%u:48", parent), FrameTestFmt("G%u:48", child)));
    EXPECT_EQ(FrameRectOf(child), (Rect2f{25, 25, 35, 35}));

    // A full relayout starts from scratch, parents first and siblings before cousins.
    FrameId other = MakeAt(0, 300, 300, 10, 10, 1);
    FrameId child2 = MakeAt(parent, 50, 50, 10, 10, 1);
    FrameLayoutRun();
    Log();
    FrameRelayoutAll();
    EXPECT_FALSE(FrameGetState(child) & FRAME_STATE_LAID_OUT);
    EXPECT_EQ(FrameRectOf(child), (Rect2f{0, 0, 0, 0}));
    FrameLayoutRun();
    EXPECT_THAT(Log(), ElementsAre(FrameTestFmt("G%u:48", parent), FrameTestFmt("G%u:48", other),
                                   FrameTestFmt("G%u:48", child), FrameTestFmt("G%u:48", child2)));
    EXPECT_EQ(FrameRectOf(child), (Rect2f{25, 25, 35, 35}));
}

TEST_F(FrameRectTest, FramesDyingDuringTheirLayoutLeaveThePassGoing) {
    FrameId parent = MakeAt(0, 0, 0, 100, 100);
    FrameId doomed = MakeAt(parent, 0, 0, 10, 10, 1);
    FrameId sibling = MakeAt(parent, 20, 0, 10, 10, 2);
    FrameId queuedThenGone = MakeAt(parent, 40, 0, 10, 10, 3);
    FrameDestroy(queuedThenGone); // leaves the queue with its part
    g_frameGeomHook = [&](const FrameMsgHdr* hdr, const void*, void*) {
        if (hdr->msgId == FRAME_MSG_RESIZED && hdr->frameId == doomed)
            FrameDestroy(doomed);
    };
    FrameLayoutRun();
    EXPECT_FALSE(FrameIsValid(doomed));
    EXPECT_TRUE(FrameGetState(sibling) & FRAME_STATE_LAID_OUT);
    EXPECT_EQ(g_frameSeen[doomed].moved.size(), 0u);

    // A measure handler that destroys its own parent.
    FrameId victim = MakeAt(0, 200, 0, 100, 100, 1);
    FrameId killer = MakeG(victim);
    FrameId after = MakeAt(0, 400, 0, 10, 10, 2);
    g_frameGeomHook = [&](const FrameMsgHdr* hdr, const void*, void*) {
        if (hdr->msgId == FRAME_MSG_MEASURE && hdr->frameId == killer)
            FrameDestroy(victim);
    };
    FrameLayoutRun();
    EXPECT_FALSE(FrameIsValid(victim));
    EXPECT_FALSE(FrameIsValid(killer));
    EXPECT_TRUE(FrameGetState(after) & FRAME_STATE_LAID_OUT);
}

// A class that marks its layout dirty from its own resize handler asks for layout
// without end: the pass lays it out a bounded number of times, finishes the rest of the
// queue, and leaves the frame for the next pass.
TEST_F(FrameRectTest, AFrameThatKeepsAskingForLayoutLeavesThePassGoing) {
    FrameId parent = MakeAt(0, 0, 0, 100, 100);
    FrameId restless = MakeAt(parent, 0, 0, 10, 10, 1);
    FrameId sibling = MakeAt(parent, 20, 0, 10, 10, 2);
    uint32_t resized = 0;
    bool settle = false;
    g_frameGeomHook = [&](const FrameMsgHdr* hdr, const void*, void*) {
        // Bounded here too, so that a pass that never ends fails instead of hanging.
        if (hdr->msgId == FRAME_MSG_RESIZED && hdr->frameId == restless && ++resized < 1000 &&
            !settle)
            FrameInvalidateLayout(restless, 1);
    };
    CLogCapture log;
    for (uint32_t pass = 1; pass <= 2; ++pass) {
        FrameLayoutRun();
        EXPECT_EQ(resized, pass * FRAME_LAYOUTS_PER_PASS_MAX) << pass;
        EXPECT_TRUE(FrameRectIsQueued(F(restless))) << pass;
    }
    EXPECT_NE(log.Take().find("keeps asking for layout"), std::string::npos);
    EXPECT_TRUE(FrameGetState(sibling) & FRAME_STATE_LAID_OUT);
    EXPECT_FALSE(FrameRectIsQueued(F(sibling)));
    settle = true;
    FrameLayoutRun();
    EXPECT_EQ(resized, 2 * FRAME_LAYOUTS_PER_PASS_MAX + 1);
    EXPECT_FALSE(FrameRectIsQueued(F(restless)));
}

TEST_F(FrameRectTest, CoordinateConversions) {
    FrameId a = MakeAt(0, 10, 20, 200, 100);
    FrameId b = MakeAt(0, 100, 50, 20, 20, 1);
    FrameLayoutRun();
    EXPECT_EQ(FrameNormalizedToPoint(a, {-1, -1}), (Coord2f{0, 0}));
    EXPECT_EQ(FrameNormalizedToPoint(a, {1, 1}), (Coord2f{200, 100}));
    EXPECT_EQ(FrameNormalizedToPoint(a, {0, 0.5f}), (Coord2f{100, 75}));
    EXPECT_EQ(FramePointToNormalized(a, {100, 75}), (Coord2f{0, 0.5f}));
    EXPECT_EQ(FrameMapPoint(a, {1, 2}, b), (Coord2f{-89, -28}));
    EXPECT_EQ(FrameMapPoint(a, {1, 2}, 0), (Coord2f{11, 22}));
    EXPECT_EQ(FrameMapPoint(0, {1, 2}, b), (Coord2f{-99, -48}));
}

TEST_F(FrameRectTest, DrawingTransformsMapTheClipRectangleOntoTheUnitSquare) {
    FrameId frame = MakeAt(0, 100, 100, 200, 100, 0, FRAME_STYLE_NORMALIZED_MOUSE);
    g_frameGeom[frame].insets = {10, 0, 0, 0};
    FrameLayoutRun();
    auto toScreen = [](Coord3f p) {
        GrTransformPoints(GR_TRANSFORM_VIEW, 0, 1, &p);
        GrTransformPoints(GR_TRANSFORM_PROJECTION, 0, 1, &p);
        return Coord2f{p.x / p.z, p.y / p.z};
    };
    // Client space: the clip is the client rectangle here.
    FrameRectSetClientTransforms(F(frame));
    Coord2f lo = toScreen({0, 0, 0}), hi = toScreen({190, 100, 0});
    EXPECT_NEAR(lo.x, -1, 1e-5);
    EXPECT_NEAR(lo.y, -1, 1e-5);
    EXPECT_NEAR(hi.x, 1, 1e-5);
    EXPECT_NEAR(hi.y, 1, 1e-5);
    // Frame space: the projection covers the parent's clip, the screen; the origin is
    // the frame rectangle's corner, the inset not added.
    FrameRectSetFrameTransforms(F(frame));
    lo = toScreen({-100, -100, 0});
    EXPECT_NEAR(lo.x, -1, 1e-5);
    EXPECT_NEAR(lo.y, -1, 1e-5);

    // A perspective needs a clip area; without one the projection stays the identity.
    FrameSetPerspective(frame, 1.0f, 100.0f, GR_PERSPECTIVE_VERTICAL);
    float scale[2];
    GrTransformGetProjectionScale(scale);
    EXPECT_NEAR(scale[0] / scale[1], 190.0f / 100.0f, 1e-4);
    FrameId empty = MakeAt(0, 0, 0, 0, 0, 1, FRAME_STYLE_NORMALIZED_MOUSE);
    FrameLayoutRun();
    FrameSetPerspective(empty, 1.0f, 100.0f, 0);
    EXPECT_EQ(std::memcmp(GrTransformGetMatrix(GR_TRANSFORM_PROJECTION), &GR_MATRIX_IDENTITY,
                          sizeof(GrMatrix)),
              0);
    IGrTransformReset();
}

using FrameRectDeathTest = FrameRectTest;

TEST_F(FrameRectDeathTest, Preconditions) {
    auto exits = ::testing::ExitedWithCode(1);
    FrameId frame = MakeAt(0, 0, 0, 10, 10);
    EXPECT_EXIT(FrameSetRect(0, {0, 0}, {1, 1}), exits, HasSubstr("Assertion: frameId"));
    EXPECT_EXIT(FrameGetPosition(frame, nullptr), exits, HasSubstr("Assertion: position"));
    EXPECT_EXIT(FrameMapPoint(frame, {0, 0}, frame), exits,
                HasSubstr("Assertion: srcFrameId != dstFrameId"));
    EXPECT_EXIT(FrameSetPerspective(frame, 0, 1, 0), exits, HasSubstr("Assertion: fov > 0.0f"));
    EXPECT_EXIT(FrameSetPerspective(frame, 1, -1, 0), exits, HasSubstr("Assertion: zFar > 0.0f"));
}

} // namespace

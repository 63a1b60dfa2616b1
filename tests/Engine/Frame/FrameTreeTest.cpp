#include "FrameTestLog.h"

#include "Engine/Frame/FrameObject.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using FrameTreeTest = FrameTest;

TEST_F(FrameTreeTest, CreationRegistersTheChainAndCreatesTheMostBasicClassFirst) {
    FrameId parent = Make(0, FrameTestProc<'P'>);
    ASSERT_EQ(parent, 2u); // the root is 1
    Log();
    struct Seen {
        uint32_t flags, reserved;
        uintptr_t cp;
    };
    std::vector<Seen> creates;
    int cpValue = 0;
    g_frameHook = [&](char cls, const FrameMsgHdr* hdr, const void* param, void*) {
        if (hdr->msgId == FRAME_MSG_CLASS_QUERY && cls == 'C') {
            auto query = static_cast<const FrameClassQuery*>(param);
            EXPECT_EQ(query->parentId, 2u);
            EXPECT_EQ(query->createParam, &cpValue);
            *query->style |= 0x10000; // a class may change the style while registering
            *query->baseCreateParam = reinterpret_cast<const void*>(uintptr_t(0x77));
        }
        if (hdr->msgId == FRAME_MSG_CREATE)
            creates.push_back({hdr->flags, hdr->reserved, reinterpret_cast<uintptr_t>(*static_cast<const void* const*>(param))});
        return 0;
    };
    FrameId frame = FrameCreate(parent, 0, 5, FrameTestProc<'C'>, &cpValue, nullptr);
    EXPECT_THAT(Log(), ElementsAre("C0:5", "C0:4", "B0:5", "B0:4", "A0:5", "A0:4", "A3:9", "B3:9", "C3:9",
                                   "C3:47/2", "P2:46/2", "C3:10"));
    // Header flags are the flags before the dispatchable bit; each base gets the
    // flags and create parameter that the class above it gave.
    ASSERT_EQ(creates.size(), 3u);
    EXPECT_EQ(creates[0].flags, 0x3u);
    EXPECT_EQ(creates[1].flags, 0x5u);
    EXPECT_EQ(creates[2].flags, 0x0u);
    for (const Seen& s : creates)
        EXPECT_EQ(s.reserved, 0u);
    EXPECT_EQ(creates[2].cp, reinterpret_cast<uintptr_t>(&cpValue));
    EXPECT_EQ(creates[1].cp, 0x77u);
    EXPECT_EQ(creates[0].cp, 0x77u); // B gave none of its own: it passes its own on
    EXPECT_EQ(FrameGetStyle(frame) & 0x10000, 0x10000u);
    EXPECT_EQ(FrameGetState(frame), FRAME_STATE_INITIAL | FRAME_STATE_CREATED);

    // Known procedures are not initialised again.
    g_frameHook = nullptr;
    Make(parent, FrameTestProc<'C'>);
    EXPECT_THAT(Log(), ElementsAre("C0:4", "B0:4", "A0:4", "A4:9", "B4:9", "C4:9", "C4:47/2", "P2:46/2", "C4:10"));
}

TEST_F(FrameTreeTest, StyleBitsSetTheStartingStateQuietly) {
    const struct {
        uint32_t style, state;
    } cases[] = {
        {0, FRAME_STATE_INITIAL},
        {FRAME_STYLE_HIDDEN, FRAME_STATE_INITIAL | FRAME_STATE_HIDDEN},
        {FRAME_STYLE_DISABLED, FRAME_STATE_INITIAL | FRAME_STATE_DISABLED},
        {FRAME_STYLE_HIDDEN | FRAME_STYLE_DISABLED, FRAME_STATE_INITIAL | FRAME_STATE_HIDDEN | FRAME_STATE_DISABLED},
    };
    for (const auto& c : cases) {
        FrameId frame = Make(0, FrameTestProc<'A'>, 0, c.style);
        EXPECT_EQ(FrameGetState(frame), c.state | FRAME_STATE_CREATED) << c.style;
    }
    // A frame without classes: messages reach nobody and answer 0.
    FrameId bare = Make(0, nullptr);
    EXPECT_EQ(FrameSendMessage(bare, FRAME_MSG_EX, nullptr, nullptr), 0);
    EXPECT_FALSE(FrameHasClass(bare, FrameTestProc<'A'>));
}

TEST_F(FrameTreeTest, DestructionGoesLastChildFirstAndTopClassFirst) {
    FrameId parent = Make(0, FrameTestProc<'P'>);
    FrameId a = Make(parent, FrameTestProc<'A'>);
    FrameId b = Make(parent, FrameTestProc<'B'>);
    FrameId c = Make(parent, FrameTestProc<'Q'>);
    ASSERT_EQ(c, 5u);
    (void)a;
    (void)b;
    Log();
    FrameDestroy(parent);
    EXPECT_THAT(Log(), ElementsAre("P2:47/3", "Q5:47/3", "P2:46/3", "Q5:11", "B4:47/3", "P2:46/3", "B4:11",
                                   "A4:11", "A3:47/3", "P2:46/3", "A3:11", "P2:11"));
    EXPECT_FALSE(FrameIsValid(parent));
    FrameDestroy(parent); // a stale id is ignored
    FrameDestroyChildren(parent);
}

TEST_F(FrameTreeTest, DestroyChildrenKeepsTheFrame) {
    FrameId parent = Make(0, FrameTestProc<'P'>);
    FrameId a = Make(parent, FrameTestProc<'A'>);
    FrameId b = Make(parent, FrameTestProc<'Q'>);
    g_frameLogOnly = {FRAME_MSG_DESTROY};
    Log();
    FrameDestroyChildren(parent);
    EXPECT_THAT(Log(), ElementsAre("Q4:11", "A3:11"));
    EXPECT_TRUE(FrameIsValid(parent));
    EXPECT_FALSE(FrameIsValid(a) || FrameIsValid(b));
    EXPECT_EQ(FrameGetRelative(parent, FRAME_RELATION_FIRST, 0), 0u);
}

TEST_F(FrameTreeTest, AFrameDestroyedAgainByItsParentsNotificationIsDestroyedOnce) {
    FrameId parent = Make(0, FrameTestProc<'P'>);
    FrameId child = Make(parent, FrameTestProc<'A'>);
    FrameId grandchild = Make(child, FrameTestProc<'Q'>);
    g_frameHook = [&](char cls, const FrameMsgHdr* hdr, const void* param, void*) {
        if (cls == 'P' && hdr->msgId == FRAME_MSG_NOTIFY)
            FrameDestroy(static_cast<const FrameNotifyMsg*>(param)->frameId);
        return 0;
    };
    g_frameLogOnly = {FRAME_MSG_DESTROY};
    Log();
    FrameDestroy(child);
    EXPECT_THAT(Log(), ElementsAre("Q4:11", "A3:11"));
    EXPECT_FALSE(FrameIsValid(child) || FrameIsValid(grandchild));
}

TEST_F(FrameTreeTest, AHandlerMayDestroyItsOwnFrameOrAnAncestorAnywhereInTheSequence) {
    // Each case: which class destroys which frame on which message.
    const struct {
        char cls;
        uint32_t msg;
        int victim; // 0 grandparent, 1 parent, 2 child
    } cases[] = {
        {'Q', FRAME_MSG_NOTIFY_SELF, 2}, {'Q', FRAME_MSG_NOTIFY_SELF, 0}, {'A', FRAME_MSG_NOTIFY, 0},
        {'Q', FRAME_MSG_CREATED, 2},     {'Q', FRAME_MSG_CREATED, 1},     {'Q', FRAME_MSG_DESTROY, 2},
        {'Q', FRAME_MSG_DESTROY, 0},
    };
    for (const auto& c : cases) {
        FrameId ids[3] = {};
        ids[0] = Make(0, FrameTestProc<'P'>);
        ids[1] = Make(ids[0], FrameTestProc<'A'>);
        bool armed = true;
        g_frameHook = [&](char cls, const FrameMsgHdr* hdr, const void*, void*) {
            if (armed && cls == c.cls && hdr->msgId == c.msg) {
                armed = false;
                // The child's id is known to its own handlers before FrameCreate returns.
                FrameDestroy(c.victim == 2 ? hdr->frameId : ids[c.victim]);
            }
            return 0;
        };
        ids[2] = Make(ids[1], FrameTestProc<'Q'>);
        FrameDestroy(ids[0]);
        EXPECT_FALSE(armed) << c.cls << c.msg;
        for (FrameId id : ids)
            EXPECT_FALSE(FrameIsValid(id));
        g_frameHook = nullptr;
    }
}

TEST_F(FrameTreeTest, AFrameInItsLastReleasesTakesNoNewChild) {
    // A modal frame gives the key focus back after its children are gone: a child made by
    // the handler of that would outlive it.
    FrameId saved = Make(0, FrameTestProc<'A'>);
    ASSERT_EQ(FrameSetKeyFocus(saved), 1);
    FrameId modal = Make(0, FrameTestProc<'P'>, 0, FRAME_STYLE_MODAL);
    FrameId late = 1;
    g_frameHook = [&](char, const FrameMsgHdr* hdr, const void* param, void*) {
        if (hdr->msgId == FRAME_MSG_KEY_FOCUS && hdr->frameId == saved && param)
            late = Make(modal, FrameTestProc<'Q'>);
        return 0;
    };
    FrameDestroy(modal);
    EXPECT_EQ(late, 0u);
    EXPECT_FALSE(FrameIsValid(modal));
    EXPECT_EQ(FrameGetKeyFocus(), saved);
}

TEST_F(FrameTreeTest, CloseAsksTheClassesThenTheParent) {
    const struct {
        uint32_t classAnswer, parentAnswer;
        bool destroyed;
        const char* lastEntry;
    } cases[] = {
        {0, 0, true, "A3:11"},
        {1, 0, false, "A3:7"},    // refused by the class: the parent is not asked
        {0, 1, false, "P2:46/1"}, // refused by the parent
    };
    for (const auto& c : cases) {
        FrameId parent = Make(0, FrameTestProc<'P'>);
        FrameId frame = Make(parent, FrameTestProc<'A'>);
        g_frameHook = [&](char cls, const FrameMsgHdr* hdr, const void* param, void* result) {
            if (hdr->msgId == FRAME_MSG_CLOSE_QUERY && c.classAnswer)
                *static_cast<uint32_t*>(result) = c.classAnswer;
            if (cls == 'P' && hdr->msgId == FRAME_MSG_NOTIFY) {
                auto msg = static_cast<const FrameNotifyMsg*>(param);
                if (msg->notifyId == FRAME_NOTIFY_CLOSE && c.parentAnswer)
                    *static_cast<uint32_t*>(msg->result) = c.parentAnswer;
            }
            return 0;
        };
        g_frameLogOnly = {FRAME_MSG_CLOSE_QUERY, FRAME_MSG_NOTIFY_SELF, FRAME_MSG_NOTIFY, FRAME_MSG_DESTROY};
        Log();
        EXPECT_EQ(FrameCloseObject(FrameFromId(frame)), c.destroyed ? 1 : 0);
        FrameLog log = Log();
        EXPECT_EQ(log[0], "A3:7");
        if (c.destroyed) {
            EXPECT_EQ(log[1], "A3:47/1");
        }
        EXPECT_EQ(log.back(), c.lastEntry);
        EXPECT_EQ(FrameIsValid(frame), !c.destroyed);
        g_frameHook = nullptr;
        FrameDestroy(parent);
        FrameIdReleasePending();
    }
    // A frame that vanishes during the question counts as closed.
    FrameId frame = Make(0, FrameTestProc<'A'>);
    g_frameHook = [&](char, const FrameMsgHdr* hdr, const void*, void*) {
        if (hdr->msgId == FRAME_MSG_CLOSE_QUERY)
            FrameDestroy(hdr->frameId);
        return 0;
    };
    EXPECT_EQ(FrameCloseObject(FrameFromId(frame)), 1);
    EXPECT_FALSE(FrameIsValid(frame));
}

TEST_F(FrameTreeTest, RelativesInBothOrders) {
    FrameId parent = Make(0, nullptr);
    FrameId a = Make(parent, nullptr);
    FrameId b = Make(parent, nullptr);
    FrameId c = Make(parent, nullptr);
    FrameSetLayer(a, 2); // layer order: b, c, a
    const struct {
        uint32_t relation;
        FrameId sibling, expected;
    } cases[] = {
        {0, 0, b}, {1, 0, a}, {2, b, c}, {2, a, 0}, {3, 0, c}, {4, c, b},
        {4, b, 0}, {5, a, b}, {5, c, 0}, {6, b, a}, {6, a, 0}, {7, 0, a},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameGetRelative(parent, c.relation, c.sibling), c.expected) << c.relation << " " << c.sibling;
    EXPECT_EQ(FrameGetRelative(a, 0, 0), 0u);
    EXPECT_EQ(FrameGetParent(a), parent);
    EXPECT_EQ(FrameGetParent(parent), 1u);
    EXPECT_EQ(FrameGetParent(1), 0u);
    EXPECT_TRUE(FrameIsAncestorOf(parent, a));
    EXPECT_TRUE(FrameIsAncestorOf(a, a));
    EXPECT_FALSE(FrameIsAncestorOf(a, parent));
    EXPECT_FALSE(FrameIsAncestorOf(a, 0));
    int changed = -1;
    EXPECT_EQ(FrameRelationStepLayer(2, FrameFromId(c), &changed), FrameFromId(a));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(FrameRelationStepLayer(2, FrameFromId(b), &changed), FrameFromId(c));
    EXPECT_EQ(changed, 0);
}

TEST_F(FrameTreeTest, LayersInsertBehindEqualLayers) {
    FrameId parent = Make(0, nullptr);
    FrameId f[4];
    for (FrameId& id : f)
        id = Make(parent, nullptr);
    auto depthOrder = [&] {
        std::vector<FrameId> order;
        for (FrameId id = FrameGetRelative(parent, 0, 0); id; id = FrameGetRelative(parent, 2, id))
            order.push_back(id);
        return order;
    };
    FrameSetLayer(f[0], 1);
    FrameSetLayer(f[1], -1);
    EXPECT_THAT(depthOrder(), ElementsAre(f[1], f[2], f[3], f[0]));
    FrameSetLayer(f[3], 1); // behind f[0], already in layer 1
    EXPECT_THAT(depthOrder(), ElementsAre(f[1], f[2], f[0], f[3]));
    FrameSetLayer(f[0], 1); // unchanged: stays where it is
    EXPECT_THAT(depthOrder(), ElementsAre(f[1], f[2], f[0], f[3]));
    FrameId late = Make(parent, nullptr); // layer 0, behind f[2]
    EXPECT_THAT(depthOrder(), ElementsAre(f[1], f[2], late, f[0], f[3]));
    EXPECT_EQ(FrameGetRelative(parent, 1, 0), f[0]); // child order untouched
}

TEST_F(FrameTreeTest, ReorderMovesOnlyTheChildOrder) {
    FrameId parent = Make(0, nullptr);
    FrameId a = Make(parent, nullptr), b = Make(parent, nullptr), c = Make(parent, nullptr);
    auto childOrder = [&] {
        std::vector<FrameId> order;
        for (FrameId id = FrameGetRelative(parent, 1, 0); id; id = FrameGetRelative(parent, 5, id))
            order.push_back(id);
        return order;
    };
    const struct {
        FrameId frame;
        uint32_t where;
        FrameId sibling;
        std::vector<FrameId> expected;
    } cases[] = {
        {c, 0, 0, {c, a, b}}, {c, 1, 0, {a, b, c}}, {a, 0, b, {b, a, c}},
        {c, 1, b, {c, b, a}}, {a, 7, 0, {c, b, a}},
    };
    for (const auto& cs : cases) {
        FrameReorder(cs.frame, cs.where, cs.sibling);
        EXPECT_EQ(childOrder(), cs.expected) << cs.frame << " " << cs.where << " " << cs.sibling;
    }
    EXPECT_EQ(FrameGetRelative(parent, 0, 0), a); // layer order untouched
}

TEST_F(FrameTreeTest, ChildCodesAndNames) {
    FrameId parent = Make(0, nullptr);
    FrameId first = Make(parent, nullptr, 7, 0, u"Button");
    FrameId second = Make(parent, nullptr, 7, 0, u"BUTTON");
    FrameId other = Make(0, nullptr, 7, 0, u"button");
    EXPECT_EQ(FrameGetChild(parent, 7), first);
    EXPECT_EQ(FrameGetChild(0, 7), other);
    EXPECT_EQ(FrameGetChild(parent, 8), 0u);
    EXPECT_EQ(FrameGetChildCode(second), 7);
    EXPECT_EQ(FrameFindChildByName(FrameFromId(parent), u"button"), FrameFromId(first));
    EXPECT_EQ(FrameFindChildByName(FrameGetRoot(), u"Button"), FrameFromId(other));
    FrameDestroy(first);
    EXPECT_EQ(FrameGetChild(parent, 7), second);
    EXPECT_EQ(FrameFindChildByName(FrameFromId(parent), u"button"), nullptr); // the first won
    EXPECT_EQ(FrameGetChild(0, FRAME_CODE_TOOLTIP), 0u);
    FrameId tip = Make(0, nullptr, FRAME_CODE_TOOLTIP);
    EXPECT_EQ(FrameGetChild(0, FRAME_CODE_TOOLTIP), tip);
}

TEST_F(FrameTreeTest, IdsOfDeadFramesWaitForTheNextTurnAndComeBackLastFirst) {
    FrameId a = Make(0, nullptr);
    FrameId b = Make(0, nullptr);
    FrameDestroy(a);
    FrameId c = Make(0, nullptr);
    EXPECT_NE(c, a); // a is pending for the rest of the turn
    EXPECT_FALSE(FrameIsValid(a));
    FrameDestroy(b);
    FrameIdReleasePending();
    EXPECT_EQ(Make(0, nullptr), b);
    EXPECT_EQ(Make(0, nullptr), a);
    EXPECT_EQ(Make(0, nullptr), c + 1);
}

TEST_F(FrameTreeTest, MarkerWalkSurvivesTheDestructionOfWhatItPasses) {
    FrameId parent = Make(0, nullptr);
    FrameId f[4];
    for (FrameId& id : f)
        id = Make(parent, nullptr);
    Frame* parentFrame = FrameFromId(parent);
    FrameRelNode marker;
    std::vector<FrameId> seen;
    for (Frame* frame = FrameRelationStep(parentFrame, 1, &marker); frame;
         frame = FrameRelationStep(parentFrame, 5, &marker)) {
        FrameId id = FrameGetId(frame);
        seen.push_back(id);
        FrameDestroy(id); // also the next one, once
        if (id == f[1])
            FrameDestroy(f[2]);
    }
    EXPECT_THAT(seen, ElementsAre(f[0], f[1], f[3]));
    // Markers are invisible to the other walks, and backward walks work alike.
    FrameId g[3];
    for (FrameId& id : g)
        id = Make(parent, nullptr);
    seen.clear();
    for (Frame* frame = FrameRelationStep(parentFrame, 7, &marker); frame;
         frame = FrameRelationStep(parentFrame, 4, &marker)) {
        seen.push_back(FrameGetId(frame));
        EXPECT_EQ(FrameGetRelative(parent, 7, 0), g[2]);
    }
    EXPECT_THAT(seen, ElementsAre(g[2], g[1], g[0]));
    EXPECT_EQ(FrameGetRelative(parent, 6, g[0]), 0u);
}

TEST(FrameKeys, TheWholeParentPointerTakesPart) {
    if (sizeof(void*) < 8)
        GTEST_SKIP();
    // Parents 4 GiB apart: a key that kept only the low half would mix them up.
    const uintptr_t low = 0x1000, high = low + (uintptr_t(1) << (sizeof(void*) == 8 ? 32 : 0));
    FrameCodeKey a, b;
    a.m_parent = reinterpret_cast<const Frame*>(low);
    b.m_parent = reinterpret_cast<const Frame*>(high);
    a.m_code = b.m_code = 3;
    EXPECT_FALSE(a == b);
    EXPECT_NE(a.GetHash(), b.GetHash());
    FrameNameKey c, d;
    c.m_parent = a.m_parent;
    d.m_parent = b.m_parent;
    c.m_nameHash = d.m_nameHash = 0x1234;
    EXPECT_FALSE(c == d);
    EXPECT_NE(c.GetHash(), d.GetHash());
}

using FrameTreeDeathTest = FrameTreeTest;

TEST_F(FrameTreeDeathTest, Preconditions) {
    auto exits = ::testing::ExitedWithCode(1);
    FrameId frame = Make(0, nullptr);
    FrameId gone = Make(0, nullptr);
    FrameDestroy(gone);
    EXPECT_EXIT(FrameGetParent(0), exits, HasSubstr("Assertion: frameId"));
    EXPECT_EXIT(FrameGetChild(gone, 1), exits, HasSubstr("Assertion: Validate(id)"));
    EXPECT_EXIT(FrameGetRelative(frame, 8, 0), exits,
                HasSubstr("Assertion: No valid case for switch variable 'relation'"));
    EXPECT_EXIT(Make(0, nullptr, 0, FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY), exits,
                HasSubstr("Assertion: A frame cannot be both a popup and an overlay."));
    FrameId other = Make(frame, nullptr);
    EXPECT_EXIT(FrameReorder(other, 0, frame), exits,
                HasSubstr("Assertion: !sibling || sibling->relation.GetParent() == parent"));
}

} // namespace

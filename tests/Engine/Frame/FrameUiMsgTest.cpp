#include "FrameTestLog.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr uint32_t UI_PING = UI_MSG + 1;

// Subscribers A, B, C in that order, each logging only the broadcast.
class FrameBroadcastTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        a = Make(0, FrameTestProc<'A'>);
        b = Make(0, FrameTestProc<'B'>);
        c = Make(0, FrameTestProc<'C'>);
        for (FrameId id : {a, b, c})
            FrameSubscribe(id, UI_PING);
        g_frameLogOnly = {UI_PING};
        Log();
    }
    FrameId a = 0, b = 0, c = 0;
};

TEST_F(FrameBroadcastTest, SubscribersInOrderOncePerFrame) {
    FrameSubscribe(a, UI_PING);
    FrameBroadcast(UI_PING, nullptr, nullptr);
    EXPECT_THAT(Log(), ElementsAre("A2:268435457", "B3:268435457", "C4:268435457"));
    FrameUnsubscribe(b, UI_PING);
    FrameUnsubscribe(b, UI_PING);
    FrameBroadcast(UI_PING, nullptr, nullptr);
    FrameBroadcast(UI_PING + 1, nullptr, nullptr); // nobody listens
    EXPECT_THAT(Log(), ElementsAre("A2:268435457", "C4:268435457"));
}

TEST_F(FrameBroadcastTest, ASubscriberDestroyedOrUnsubscribedBeforeItsTurnIsSkipped) {
    for (int unsubscribe = 0; unsubscribe < 2; ++unsubscribe) {
        std::vector<FrameId> called;
        g_frameHook = [&](char, const FrameMsgHdr* hdr, const void*, void*) {
            if (hdr->msgId != UI_PING)
                return 0;
            called.push_back(hdr->frameId);
            if (hdr->frameId == b) {
                if (unsubscribe)
                    FrameUnsubscribe(c, UI_PING);
                else
                    FrameDestroy(c);
            }
            return 0;
        };
        FrameBroadcast(UI_PING, nullptr, nullptr);
        EXPECT_THAT(called, ElementsAre(a, b)) << unsubscribe;
        g_frameHook = nullptr;
        if (!unsubscribe)
            c = Make(0, FrameTestProc<'C'>);
        FrameSubscribe(c, UI_PING);
    }
}

TEST_F(FrameBroadcastTest, ALateSubscriberIsServedFromTheNextBroadcastAtItsPlace) {
    FrameId d = Make(0, FrameTestProc<'D'>);
    std::vector<FrameId> called;
    g_frameHook = [&](char, const FrameMsgHdr* hdr, const void*, void*) {
        if (hdr->msgId != UI_PING)
            return 0;
        called.push_back(hdr->frameId);
        if (hdr->frameId == a)
            FrameSubscribe(d, UI_PING);
        return 0;
    };
    FrameBroadcast(UI_PING, nullptr, nullptr);
    EXPECT_THAT(called, ElementsAre(a, b, c));
    called.clear();
    FrameBroadcast(UI_PING, nullptr, nullptr);
    EXPECT_THAT(called, ElementsAre(a, d, b, c)); // behind those called, ahead of those pending
}

TEST_F(FrameBroadcastTest, ANestedBroadcastReachesOnlyThoseAlreadyCalled) {
    std::vector<std::string> called;
    int depth = 0;
    g_frameHook = [&](char, const FrameMsgHdr* hdr, const void*, void*) {
        called.push_back(FrameTestFmt("%d:%u", depth, hdr->frameId));
        if (hdr->frameId == b && depth == 0) {
            ++depth;
            FrameBroadcast(UI_PING, nullptr, nullptr);
            --depth;
        }
        return 0;
    };
    FrameBroadcast(UI_PING, nullptr, nullptr);
    EXPECT_THAT(called, ElementsAre("0:2", "0:3", "1:2", "1:3", "0:4"));
    called.clear();
    depth = 1;
    FrameBroadcast(UI_PING, nullptr, nullptr);
    EXPECT_THAT(called, ElementsAre("1:2", "1:3", "1:4")); // the former order
}

TEST_F(FrameBroadcastTest, TheResultIsShared) {
    int result = 10;
    FrameUnsubscribe(a, UI_PING);
    FrameUnsubscribe(b, UI_PING);
    FrameUnsubscribe(c, UI_PING);
    FrameBroadcast(UI_PING, nullptr, &result);
    EXPECT_EQ(result, 10);
    FrameSubscribe(a, UI_PING);
    FrameSubscribe(b, UI_PING);
    std::vector<int> seen;
    int data = 7;
    g_frameHook = [&](char, const FrameMsgHdr* hdr, const void* param, void* out) {
        EXPECT_EQ(param, &data);
        seen.push_back(*static_cast<int*>(out));
        if (hdr->frameId == a)
            *static_cast<int*>(out) = 4;
        return 0;
    };
    FrameBroadcast(UI_PING, &data, &result);
    EXPECT_THAT(seen, ElementsAre(10, 4));
    EXPECT_EQ(result, 4);
}

TEST_F(FrameBroadcastTest, FramesWithoutADispatchableClassAreSkipped) {
    // One still pushing its classes (it subscribes in its base's create handler),
    // one without classes, one whose classes were destroyed.
    FrameId bare = Make(0, nullptr);
    FrameSubscribe(bare, UI_PING);
    std::vector<std::string> called;
    g_frameHook = [&](char cls, const FrameMsgHdr* hdr, const void*, void*) {
        if (hdr->msgId == FRAME_MSG_CREATE && cls == 'A') {
            FrameSubscribe(hdr->frameId, UI_PING);
            FrameBroadcast(UI_PING, nullptr, nullptr);
        }
        if (hdr->msgId == FRAME_MSG_DESTROY)
            FrameBroadcast(UI_PING, nullptr, nullptr);
        if (hdr->msgId == UI_PING)
            called.push_back(FrameTestFmt("%c%u", cls, hdr->frameId));
        return 0;
    };
    FrameId derived = Make(0, FrameTestProc<'B'>); // frame 6: its B is not created yet
    EXPECT_THAT(called, ElementsAre("A2", "B3", "C4", "A6"));
    called.clear();
    FrameDestroy(derived);
    // A class stays dispatchable through its own destroy message.
    EXPECT_THAT(called, ElementsAre("A2", "B3", "C4", "B6", "A2", "B3", "C4", "A6"));
    called.clear();
    FrameBroadcast(UI_PING, nullptr, nullptr);
    EXPECT_THAT(called, ElementsAre("A2", "B3", "C4"));
}

TEST_F(FrameBroadcastTest, SubscriptionsGoWithTheFrame) {
    FrameDestroy(b);
    FrameIdReleasePending();
    FrameId again = Make(0, FrameTestProc<'D'>);
    ASSERT_EQ(again, b); // same id, new frame: not subscribed
    FrameBroadcast(UI_PING, nullptr, nullptr);
    EXPECT_THAT(Log(), ElementsAre("A2:268435457", "C4:268435457"));
}

using FrameBroadcastDeathTest = FrameBroadcastTest;

TEST_F(FrameBroadcastDeathTest, Preconditions) {
    auto exits = ::testing::ExitedWithCode(1);
    EXPECT_EXIT(FrameBroadcast(FRAME_MSG_UPDATE, nullptr, nullptr), exits,
                HasSubstr("Assertion: msgId >= FRAME_MSG_EX"));
    EXPECT_EXIT(FrameSubscribe(0, UI_PING), exits, HasSubstr("Assertion: frameId"));
    EXPECT_EXIT(FrameSubscribe(99, UI_PING), exits, HasSubstr("Assertion: Validate(id)"));
}

} // namespace

// The camera swipe zone: its trackers' bounds (3 pixels, 0.2 seconds), and the zone's
// notifications per button as its parent hears them.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Ui/Game/CameraSwipeZone.h"

#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameObject.h"

#include <gtest/gtest.h>

#include <vector>

TEST(SwipeTrackerTest, ThreePixelsOrAFifthOfASecondMakeADrag) {
    const struct {
        Coord2f to;
        bool drags;
    } moves[] = {
        {{3, 0}, true}, {{0, -3}, true}, {{2.99f, 0}, false}, {{2, 2}, false}, {{2.2f, 2.1f}, true},
    };
    for (const auto& m : moves) {
        SwipeTracker tracker = {};
        SwipeTrackerBegin(&tracker, 2, {10, 20});
        EXPECT_EQ(SwipeTrackerMove(&tracker, {10 + m.to.x, 20 + m.to.y}), m.drags)
            << m.to.x << "," << m.to.y;
        EXPECT_EQ(tracker.state, m.drags ? uint32_t(SWIPE_DRAGGING) : uint32_t(SWIPE_PRESSED));
        if (m.drags) {
            EXPECT_FALSE(SwipeTrackerMove(&tracker, {100, 100})) << "only once";
        }
    }
    SwipeTracker tracker = {};
    SwipeTrackerBegin(&tracker, 0, {0, 0});
    EXPECT_FALSE(SwipeTrackerTick(&tracker, 0.1f));
    EXPECT_FALSE(SwipeTrackerTick(&tracker, 0.0999f));
    EXPECT_TRUE(SwipeTrackerTick(&tracker, 0.0001f) || tracker.state == SWIPE_DRAGGING);
    EXPECT_EQ(tracker.state, uint32_t(SWIPE_DRAGGING));
    EXPECT_FALSE(SwipeTrackerTick(&tracker, 1)) << "already dragging";
    SwipeTrackerBegin(&tracker, 0, {0, 0});
    EXPECT_TRUE(SwipeTrackerTick(&tracker, 0.2f)) << "exactly 0.2 s";
    SwipeTrackerReset(&tracker);
    EXPECT_EQ(tracker.state, uint32_t(SWIPE_IDLE));
    EXPECT_FALSE(SwipeTrackerTick(&tracker, 5));
}

namespace {

struct SwipeHeard {
    uint32_t id, button;
    Coord2f point;
    bool operator==(const SwipeHeard& o) const {
        return id == o.id && button == o.button && point.x == o.point.x && point.y == o.point.y;
    }
};
std::vector<SwipeHeard> s_swipeHeard;

int SwipeParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        const auto* record = static_cast<const SwipeZoneNotify*>(notify->data);
        if (record)
            s_swipeHeard.push_back({notify->notifyId, record->button, record->point});
    }
    return FrameDefProc(hdr, param, result);
}

std::ostream& operator<<(std::ostream& out, const SwipeHeard& h) {
    return out << "{" << h.id << " b" << h.button << " " << h.point.x << "," << h.point.y << "}";
}

} // namespace

class CameraSwipeZoneTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        s_swipeHeard.clear();
        m_holder = FrameCreate(m_parent, 0, 0, SwipeParentProc, nullptr, nullptr);
        m_zone =
            FrameCreate(m_holder, 0, 12, CameraSwipeZoneFrameProc, nullptr, u"CameraSwipeZone");
    }
    void TearDown() override {
        if (FrameIsValid(m_holder))
            FrameDestroy(m_holder);
        UiKitTest::TearDown();
    }
    void Mouse(uint32_t msg, int32_t button, Coord2f at, uint32_t held) {
        FrameMouseMsg mouse = {};
        mouse.button = button;
        mouse.x = at.x;
        mouse.y = at.y;
        mouse.buttonState = held;
        FrameMsgSendToClasses(FrameFromId(m_zone), msg, &mouse, nullptr);
    }
    void Tick(float seconds) {
        const FrameUpdateMsg update = {seconds, seconds};
        FrameMsgSendToClasses(FrameFromId(m_zone), FRAME_MSG_UPDATE, &update, nullptr);
    }
    FrameId m_holder = 0, m_zone = 0;
};

// A press released at once is a click; one moved 3 pixels a drag with its motion and an
// end; one held 0.2 s a drag from the press point. Two buttons keep trackers of their own.
TEST_F(CameraSwipeZoneTest, ClicksAndDragsPerButton) {
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, {10, 10}, 1);
    Mouse(FRAME_MSG_MOUSE_MOVE, 0, {11, 11}, 1);
    Mouse(FRAME_MSG_MOUSE_UP, 0, {11, 11}, 0);
    EXPECT_EQ(s_swipeHeard, (std::vector<SwipeHeard>{{6, 0, {10, 10}}, {7, 0, {10, 10}}}));

    s_swipeHeard.clear();
    Mouse(FRAME_MSG_MOUSE_DOWN, 2, {50, 50}, 4);
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, {20, 20}, 5);
    Mouse(FRAME_MSG_MOUSE_MOVE, -1, {53, 50}, 4); // the left button is no longer held
    Mouse(FRAME_MSG_MOUSE_DELTA, -1, {3, 0}, 4);
    Tick(0.2f); // the left press, held: a drag from its press point
    Mouse(FRAME_MSG_MOUSE_DELTA, -1, {-1, 2}, 5);
    Mouse(FRAME_MSG_MOUSE_UP, 2, {53, 50}, 1);
    Mouse(FRAME_MSG_MOUSE_UP, 0, {20, 20}, 0);
    EXPECT_EQ(s_swipeHeard,
              (std::vector<SwipeHeard>{{6, 2, {50, 50}},
                                       {6, 0, {20, 20}},
                                       {8, 2, {53, 50}}, // moved 3 pixels: the current point
                                       {9, 2, {3, 0}},
                                       {8, 0, {20, 20}}, // held 0.2 s: the press point
                                       {9, 0, {-1, 2}},
                                       {9, 2, {-1, 2}},
                                       {10, 2, {50, 50}},
                                       {10, 0, {20, 20}}}));
    // Held still within 3 pixels, the drag starts from the press point; motion counts only
    // for a button still held.
    s_swipeHeard.clear();
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, {30, 30}, 1);
    Mouse(FRAME_MSG_MOUSE_MOVE, -1, {31, 31}, 1);
    Tick(0.1f);
    Tick(0.1f);
    Mouse(FRAME_MSG_MOUSE_DELTA, -1, {5, 5}, 0);
    Mouse(FRAME_MSG_MOUSE_UP, 0, {31, 31}, 0);
    EXPECT_EQ(s_swipeHeard,
              (std::vector<SwipeHeard>{{6, 0, {30, 30}}, {8, 0, {30, 30}}, {10, 0, {30, 30}}}));
    // A release of an idle button says nothing; buttons past the trackers are not tracked.
    s_swipeHeard.clear();
    Mouse(FRAME_MSG_MOUSE_UP, 1, {0, 0}, 0);
    Mouse(FRAME_MSG_MOUSE_DOWN, 5, {0, 0}, 0);
    Mouse(FRAME_MSG_MOUSE_UP, 5, {0, 0}, 0);
    Mouse(FRAME_MSG_MOUSE_DOWN, -1, {0, 0}, 0);
    EXPECT_TRUE(s_swipeHeard.empty());
}

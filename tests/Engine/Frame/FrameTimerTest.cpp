/*
 * Sets timers on frames, moves time on by hand with FrameTimerAdvance and checks which
 * FRAME_MSG_TIMER messages arrive, in what order and with what elapsed time. TimerTestProc records
 * each one in s_timerFired and then runs s_timerOnFire, through which a test changes frames or
 * timers in the middle of an advance. Fired takes the record and empties it, so each check covers
 * only the advances since the last one.
 */
#include "FrameTestLog.h"

#include "Engine/Frame/FrameObject.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using ::testing::ElementsAre;

// "frame:code@seconds" of every FRAME_MSG_TIMER.
std::vector<std::string> s_timerFired;
std::function<void(const FrameMsgHdr*, const FrameTimerMsg&)> s_timerOnFire;

int TimerTestProc(const FrameMsgHdr* hdr, const void* param, void*) {
    if (hdr->msgId != FRAME_MSG_TIMER)
        return 0;
    const FrameTimerMsg& msg = *static_cast<const FrameTimerMsg*>(param);
    // Recorded before the hook runs, because the hook may destroy this very frame.
    s_timerFired.push_back(FrameTestFmt("%u:%u@%.2f", hdr->frameId, msg.code, double(msg.seconds)));
    if (s_timerOnFire)
        s_timerOnFire(hdr, msg);
    return 0;
}

class FrameTimerTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        s_timerFired.clear();
        s_timerOnFire = nullptr;
    }
    void TearDown() override {
        s_timerOnFire = nullptr;
        FrameTest::TearDown();
        // Checked after the shutdown: no destroyed frame may stay on the program-wide timer list.
        EXPECT_EQ(FrameTimerGetFrameCount(), 0u);
    }
    static std::vector<std::string> Fired() {
        std::vector<std::string> fired;
        fired.swap(s_timerFired);
        return fired;
    }
    static FrameId MakeTimed() { return Make(0, TimerTestProc); }
};

TEST_F(FrameTimerTest, FiresInTheTurnWhoseSumReachesThePeriod) {
    FrameId a = MakeTimed();
    FrameSetTimer(a, 1, 0.5f);
    FrameSetTimer(a, 2, 0.0f);
    FrameSetTimer(a, 3, 0.4f);
    FrameTimerAdvance(0.2f);
    // A period of 0 still waits for an advance. The message carries the time summed since the
    // timer was set, not its period.
    EXPECT_THAT(Fired(), ElementsAre("2:2@0.20"));
    // Reaching the period exactly is enough.
    FrameTimerAdvance(0.2f);
    EXPECT_THAT(Fired(), ElementsAre("2:3@0.40"));
    FrameTimerAdvance(0.2f);
    // The sums run 0.2, 0.4, 0.6, so the 0.5 s timer is first due in the third turn and reports
    // 0.60.
    EXPECT_THAT(Fired(), ElementsAre("2:1@0.60"));
    // A frame without timers leaves the program-wide list.
    EXPECT_EQ(FrameTimerGetFrameCount(), 0u);
    FrameTimerAdvance(1.0f);
    // A timer fires once and is gone unless it is set again.
    EXPECT_TRUE(Fired().empty());
}

TEST_F(FrameTimerTest, KillRemovesEveryTimerOfTheCode) {
    FrameId a = MakeTimed();
    FrameSetTimer(a, 7, 0.1f);
    FrameSetTimer(a, 8, 0.1f);
    FrameSetTimer(a, 7, 0.3f);
    FrameKillTimer(a, 7);
    FrameKillTimer(a, 9); // no such timer
    FrameTimerAdvance(1.0f);
    // One message, though 1.0 s covers the 0.1 s period ten times. Both timers of code 7 are gone,
    // including the one set after code 8.
    EXPECT_THAT(Fired(), ElementsAre("2:8@1.00"));
    FrameSetTimer(a, 7, 0.1f);
    FrameKillTimer(a, 7);
    // Killing the last timer takes the frame off the list at once, without an advance.
    EXPECT_EQ(FrameTimerGetFrameCount(), 0u);
}

TEST_F(FrameTimerTest, FrameDestroyedInItsHandlerGetsNoMoreMessages) {
    FrameId a = MakeTimed();
    FrameId b = MakeTimed();
    FrameSetTimer(a, 1, 0.1f);
    FrameSetTimer(a, 2, 0.1f);
    FrameSetTimer(b, 3, 0.1f);
    s_timerOnFire = [](const FrameMsgHdr* hdr, const FrameTimerMsg& msg) {
        if (msg.code == 1)
            FrameDestroy(hdr->frameId);
    };
    FrameTimerAdvance(0.1f);
    // Timer 2 was due in the same advance but its frame is gone; b, later in the list, must still
    // get its turn.
    EXPECT_THAT(Fired(), ElementsAre("2:1@0.10", "3:3@0.10"));
    EXPECT_FALSE(FrameIsValid(a));
}

TEST_F(FrameTimerTest, TimersSetDuringAnAdvanceWaitForTheNextOne) {
    FrameId a = MakeTimed();
    FrameId b = MakeTimed();
    // A 0 s timer that sets itself again, and one that arms a frame already advanced.
    s_timerOnFire = [a, b](const FrameMsgHdr* hdr, const FrameTimerMsg& msg) {
        if (msg.code == 1)
            FrameSetTimer(hdr->frameId, 1, 0.0f);
        if (msg.code == 2)
            FrameSetTimer(a, 3, 0.0f);
        (void)b;
    };
    FrameSetTimer(a, 1, 0.0f);
    FrameSetTimer(b, 2, 0.0f);
    FrameTimerAdvance(0.1f);
    EXPECT_THAT(Fired(), ElementsAre("2:1@0.10", "3:2@0.10"));
    FrameTimerAdvance(0.1f);
    // Code 1 was set again and code 3 was added during the first advance, so both fire only now,
    // in the order they were set.
    EXPECT_THAT(Fired(), ElementsAre("2:1@0.10", "2:3@0.10"));
    FrameKillTimer(a, 1);
}

using FrameTimerDeathTest = FrameTimerTest;

// Zero is allowed, as the tests above use it. Infinity fails because the upper bound is strict.
TEST_F(FrameTimerDeathTest, PeriodsMustBeFiniteAndNotNegative) {
    FrameId a = MakeTimed();
    EXPECT_DEATH(FrameSetTimer(a, 1, -0.01f), "seconds >= 0");
    EXPECT_DEATH(FrameSetTimer(a, 1, INFINITY), "seconds < \\(float\\)HUGE_VAL");
    EXPECT_DEATH(FrameSetTimer(0, 1, 1.0f), "frameId");
}

} // namespace

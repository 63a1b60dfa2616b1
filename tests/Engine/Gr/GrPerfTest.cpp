#include "Engine/Gr/GrPerf.h"

#include "Engine/Gr/Img/ImgFmt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using ::testing::HasSubstr;
const auto kPerfExits = ::testing::ExitedWithCode(1);

// The counters are program-wide: each test measures against the newest snapshot's
// time and compares differences, whatever ran before it.
uint32_t s_perfClock;

void PerfFrameAt(uint32_t ms) {
    s_perfClock = ms;
    IGrPerfEndFrameAt(ms);
}

// Ends frames a second apart so that the list holds only the newest snapshot before.
void PerfSettle() {
    PerfFrameAt(s_perfClock + 5000);
    PerfFrameAt(s_perfClock + 5000);
}

TEST(GrPerf, AddCounterAcceptsOnlyTheBackEndCounters) {
    const uint32_t allowed[] = {2, 6, 7, 14, 15, 16, 17};
    for (uint32_t c : allowed) {
        uint32_t before = GrPerfGetCounter(c, GR_PERIOD_CURRENT);
        GrPerfAddCounter(c, 3);
        EXPECT_EQ(GrPerfGetCounter(c, GR_PERIOD_CURRENT), before + 3) << c;
    }
    for (uint32_t c : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 10u, 13u})
        EXPECT_EXIT(GrPerfAddCounter(c, 1), kPerfExits, HasSubstr("GR_COUNTER_VIDMEM_TOTAL")) << c;
    EXPECT_EXIT(GrPerfGetCounter(GR_COUNTERS, 0), kPerfExits, HasSubstr("counter < GR_COUNTERS"));
    EXPECT_EXIT(GrPerfGetCounter(0, GR_PERIODS), kPerfExits, HasSubstr("period < GR_PERIODS"));
    EXPECT_EXIT(IGrPerfAdd(GR_COUNTER_FRAMES, 1), kPerfExits, HasSubstr("GR_COUNTER_FRAMES"));
}

TEST(GrPerf, PeriodsOverTheFrameList) {
    PerfSettle();
    const uint32_t c = GR_COUNTER_TRIANGLES;
    // Four frames adding 1, 2, 3, 4: a total of 10 over 4 frames. The first comes a
    // second after the settled tail, which then becomes the head.
    for (uint32_t i = 1; i <= 4; ++i) {
        IGrPerfAdd(c, i);
        PerfFrameAt(s_perfClock + (i == 1 ? 1000 : 10));
    }
    EXPECT_EQ(GrPerfGetCounter(c, GR_PERIOD_TOTAL), 10u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL), 4u);
    EXPECT_EQ(GrPerfGetCounter(c, GR_PERIOD_AVERAGE), 3u); // (10 + 2) / 4
    EXPECT_EQ(GrPerfGetCounter(c, GR_PERIOD_LAST_FRAME), 4u);
    uint32_t running = GrPerfGetCounter(c, GR_PERIOD_RUNNING);
    IGrPerfAdd(c, 7);
    EXPECT_EQ(GrPerfGetCounter(c, GR_PERIOD_CURRENT), 7u);
    EXPECT_EQ(GrPerfGetCounter(c, GR_PERIOD_RUNNING), running);

    PerfSettle();
    uint32_t step = 1000;
    for (uint32_t amount : {1u, 2u, 3u, 3u}) { // 9 over 4 frames rounds to 2
        IGrPerfAdd(c, amount);
        PerfFrameAt(s_perfClock + step);
        step = 10;
    }
    EXPECT_EQ(GrPerfGetCounter(c, GR_PERIOD_AVERAGE), 2u);
}

TEST(GrPerf, ListKeepsAboutOneSecondAndReusesRecords) {
    PerfSettle();
    uint32_t frames, spares;
    IGrPerfGetListCounts(&frames, &spares);
    EXPECT_EQ(frames, 2u);

    // About 60 frames a second for two seconds: the head is the newest snapshot at
    // least a second before the tail, 63 frames of 16 ms back.
    for (int i = 0; i < 120; ++i) {
        IGrPerfAdd(GR_COUNTER_MODELS, 2);
        PerfFrameAt(s_perfClock + 16);
    }
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL), 63u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_MODELS, GR_PERIOD_LAST_FRAME), 2u);
    uint32_t steadyFrames, steadySpares;
    IGrPerfGetListCounts(&steadyFrames, &steadySpares);
    // A steady rate takes every new record from the spares.
    for (int i = 0; i < 60; ++i)
        PerfFrameAt(s_perfClock + 16);
    IGrPerfGetListCounts(&frames, &spares);
    EXPECT_EQ(frames + spares, steadyFrames + steadySpares);

    // A pause of two seconds leaves the snapshot before it and the new tail.
    PerfFrameAt(s_perfClock + 2000);
    IGrPerfGetListCounts(&frames, &spares);
    EXPECT_EQ(frames, 2u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL), 1u);
    // The snapshot after the head at 999 ms keeps the head; at exactly 1000 ms it goes.
    PerfFrameAt(s_perfClock + 999);
    IGrPerfGetListCounts(&frames, &spares);
    EXPECT_EQ(frames, 3u);
    PerfFrameAt(s_perfClock + 1);
    IGrPerfGetListCounts(&frames, &spares);
    EXPECT_EQ(frames, 3u);
}

TEST(GrPerf, MissingBlitterText) {
    char text[256];
    IGrFormatMissingBlitter(text, sizeof(text), "Depalettize()", GR_FORMAT_ARGB_8888,
                            GR_FORMAT_ARGB_8888, 0);
    std::string name;
    for (const char16_t* p = ImgFmtGetName(GR_FORMAT_ARGB_8888); *p; ++p)
        name += char(*p);
    EXPECT_EQ(std::string(text),
              "Depalettize(): No direct blitter for conversion from " + name + " to " + name);
    IGrFormatMissingBlitter(text, sizeof(text), "x", 0, 0, 7);
    EXPECT_THAT(text, testing::EndsWith(" (blending) (preserve rgb) (preserve alpha)"));
    IGrFormatMissingBlitter(text, sizeof(text), "x", 0, 0, 2);
    EXPECT_THAT(text, testing::EndsWith(name + " (preserve alpha)"));
    IGrReportMissingBlitter(__FILE__, __LINE__, "x", 0, 0, 1); // goes nowhere
}

} // namespace

// The page-turning book's turn animation under Wine: each frame of a turn is one update
// tick of the book (the spring, the page step, both sheets laid out and, when a page
// changes, its halves rebuilt) and one layout pass. The thread's CPU clock under Wine ticks
// in 10 ms steps, so the CPU time is taken over all frames of 240 turns (the mean frame,
// budget 1 ms); single frames are timed on the wall clock (an upper bound on a shared
// machine): their median, 99th percentile and worst are shown.
#include "BenchUtil.h"

#include "Kv/Ui/Game/Book/BkFeedTest.h"

#include "Engine/Frame/FrameObject.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr double BK_BENCH_LIMIT_MS = 1.0;
constexpr uint32_t BK_BENCH_BOOK = 20;
ConstItemBookPage s_bkBenchPages[14];

class BkBookBench : public BkMainTest {};

TEST_F(BkBookBench, TurnAnimationFrame) {
    for (uint32_t i = 0; i < std::size(s_bkBenchPages); ++i)
        s_bkBenchPages[i] = {i % 2 ? BK_T_PAGE_MODEL : BK_PAGE_MODEL_NONE, i, 5, 0};
    s_bkBooks[BK_BENCH_BOOK] = {
        BK_BENCH_BOOK, 0, 3, 77031, 0, s_bkBenchPages, s_bkBenchPages + std::size(s_bkBenchPages)};
    FrameComputeScale(1024, 768);
    BookItem(70, BK_BENCH_BOOK, 0b1010101);
    Open(70);
    ASSERT_TRUE(IsOpen());
    FrameSetRect(m_window, {0, 0}, {512, 450});
    FrameLayoutRun();
    BkTurner* turner = BkBookGetTurner(Book());
    ASSERT_TRUE(turner);

    using Clock = std::chrono::steady_clock;
    // Twelve turns (six forward, six back), twenty times over: enough CPU clock ticks.
    const int turns = bench::Short() ? 2 : 240;
    std::vector<double> walls;
    const double c0 = bench::ThreadSeconds();
    uint32_t frames = 0;
    for (int turn = 0; turn < turns; ++turn) {
        // Forward through the pages and back: every frame is a turn frame.
        const int32_t page =
            turn % 12 < 6 || bench::Short() ? turner->m_pageFront + 1 : turner->m_pageFront - 1;
        const uint32_t word = uint32_t(page);
        FrameNotifyParent(FrameGetChild(Book(), 0), BK_SHEET_NOTIFY_GO, &word, nullptr);
        for (int i = 0;
             i < 600 && (turner->m_pageFront != page || turner->m_position != turner->m_target);
             ++i) {
            const auto w0 = Clock::now();
            const FrameUpdateMsg update = {1.0f / 60, 1.0f / 60};
            FrameMsgBroadcast(FRAME_MSG_UPDATE, &update, nullptr);
            FrameLayoutRun();
            walls.push_back(std::chrono::duration<double>(Clock::now() - w0).count());
            ++frames;
        }
        ASSERT_EQ(turner->m_pageFront, page);
    }
    const double total = bench::ThreadSeconds() - c0;
    ASSERT_GT(frames, 0u);
    std::sort(walls.begin(), walls.end());
    const double meanMs = total * 1e3 / frames;
    std::printf("Book turn animation: %u frames over %d turns, mean %.4f ms CPU a frame; wall: "
                "median %.4f ms, 99th percentile %.4f ms, worst %.4f ms (limit %.1f ms)\n",
                frames, turns, meanMs, walls[walls.size() / 2] * 1e3,
                walls[walls.size() * 99 / 100] * 1e3, walls.back() * 1e3, BK_BENCH_LIMIT_MS);
    if (!bench::Short()) {
        EXPECT_LT(meanMs, BK_BENCH_LIMIT_MS);
    }
}

} // namespace

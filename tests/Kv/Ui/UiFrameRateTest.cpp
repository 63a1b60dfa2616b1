#include "Kv/Ui/UiFrameRate.h"

#include <gtest/gtest.h>

namespace {

TEST(UiFrameRate, RequestLimitDisplayAndOption) {
    struct Case {
        uint32_t rate;
        int32_t fpsLimit;
        uint32_t refresh;
        bool vsync;
        uint32_t fps;
        uint32_t want;
    } const cases[] = {
        {0, 0, 0, false, 0, 90},   // 0 asks for the most
        {60, 0, 0, false, 0, 60},  // unfocused
        {0, 1, 144, false, 0, 30}, // limits 30, 60, the display
        {0, 2, 144, false, 0, 60}, {0, 3, 75, false, 0, 75},
        {0, 3, 0, false, 0, 60},                           // a display without a rate counts as 60
        {5, 0, 0, false, 0, 15},                           // kept within 15..90
        {200, 0, 0, false, 0, 90}, {0, 0, 60, true, 0, 0}, // the display's wait paces
        {30, 0, 60, true, 0, 30},  {0, 0, 144, true, 0, 90},
        {0, 3, 0, true, 0, 0},     {0, 1, 60, true, 120, 120}, // the option replaces everything
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiFrameRateCompute(c.rate, c.fpsLimit, c.refresh, c.vsync, c.fps), c.want)
            << c.rate << " " << c.fpsLimit << " " << c.refresh << " " << c.vsync << " " << c.fps;
}

} // namespace

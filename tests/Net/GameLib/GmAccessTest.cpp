// Widening of the access flags by the all-access bit and the account kind.
#include "Net/GameLib/GmAccess.h"

#include <gtest/gtest.h>

namespace {

TEST(GmAccess, WideningFollowsTheAllAccessBitAndTheKind) {
    struct Case {
        uint64_t a, b;
        uint32_t kind;
        uint64_t wideA, wideB;
    };
    const uint64_t all = GM_ACCESS_ALL_BIT;
    const Case cases[] = {
        {0x100, 0x7, 1, 0x100, 0x7}, // no bit: unchanged
        {all, 0, 10, all | 0x2D, 0}, // kinds 10 and 12: A only
        {all | 0x40, 0x1, 12, all | 0x6D, 0x1},
        {all, 0, 11, all | 0x3F, 0x20000 | (uint64_t(1) << 32)}, // others: A and B
        {all | 0x3F, 0x20000, 0, all | 0x3F, 0x20000 | (uint64_t(1) << 32)},
    };
    for (const Case& c : cases) {
        uint64_t wideA = 0, wideB = 0;
        GmAccessFlagsWiden(c.a, c.b, c.kind, &wideA, &wideB);
        EXPECT_EQ(wideA, c.wideA) << c.kind;
        EXPECT_EQ(wideB, c.wideB) << c.kind;
    }
}

} // namespace

/*
 * Counts coverage levels over a run of packed glyph records and picks a peak or percentile level
 * within a range of them.
 */
#include "FntHist.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "FntRle.h"

bool FntHistBuild(uint32_t* hist, const uint8_t* first, const uint8_t* last) {
    MemZero(hist, FNT_HIST_LEVELS * sizeof(uint32_t));
    while (first < last) {
        CFntRle rle;
        if (!rle.Init(first, last))
            return false;
        uint8_t level;
        uint32_t count;
        while (rle.ReadRun(&level, &count))
            hist[level] += count;
        // ReadRun returns false both at the end of a record and on bad data; only Failed tells
        // them apart.
        if (rle.Failed())
            return false;
        first = rle.End();
    }
    return true;
}

uint32_t FntHistMode(const uint32_t* hist, uint32_t first, uint32_t last) {
    ASSERT_MSG(first <= last, "first <= last");
    ASSERT_MSG(last < FNT_HIST_LEVELS, "last < FNT_HIST_LEVELS");
    uint32_t best = first;
    // Ties keep the lowest level.
    for (uint32_t level = first + 1; level <= last; ++level)
        if (hist[level] > hist[best])
            best = level;
    return best;
}

uint32_t FntHistPercentile(const uint32_t* hist, uint32_t first, uint32_t last, uint32_t percent) {
    ASSERT_MSG(first <= last, "first <= last");
    ASSERT_MSG(last < FNT_HIST_LEVELS, "last < FNT_HIST_LEVELS");
    // Summed in 64 bits: 256 counts of up to 2^32 each overflow 32 bits.
    uint64_t total = 0;
    for (uint32_t level = first; level <= last; ++level)
        total += hist[level];
    if (!total)
        return first;
    uint64_t target = uint64_t(percent) * total / 100;
    uint32_t level = first;
    // Counts 10, 30, 60 at 50 percent: target 50 falls to 40, then 10, which is below 60, so the
    // third level wins. Empty levels are passed over.
    while (target >= hist[level]) {
        target -= hist[level];
        if (++level > last)
            return last;
    }
    return level;
}

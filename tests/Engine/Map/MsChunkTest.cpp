#include "Engine/Map/MsChunk.h"
#include "Engine/Map/MsProgress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using ::testing::HasSubstr;

// A Raw/Bloated header: tag, then the length little-endian.
std::vector<uint8_t> MsTestHeader(uint8_t tag, uint32_t length) {
    return {tag, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
            uint8_t(length >> 24)};
}

TEST(MsChunk, ReadTagBoundsAndCursor) {
    struct Case {
        const char* what;
        uint32_t stage;
        std::vector<uint8_t> data;
        uint32_t tag;
        bool ok;
        ptrdiff_t cursorAfter;
    } cases[] = {
        // Four bytes are no header: false, cursor kept.
        {"4 bytes", MAP_STAGE_RAW, {7, 0, 0, 0}, 7, false, 0},
        // Wrong tag: false, but past the header.
        {"wrong tag", MAP_STAGE_BLOAT, MsTestHeader(8, 0), 7, false, 5},
        // The payload reaches `end` exactly.
        {"to end", MAP_STAGE_BLOAT, {7, 2, 0, 0, 0, 1, 2}, 7, true, 5},
        // One byte more than there is: false, cursor at the payload.
        {"past end", MAP_STAGE_BLOAT, {7, 3, 0, 0, 0, 1, 2}, 7, false, 5},
        // A length near 2^32 never wraps the comparison.
        {"huge length", MAP_STAGE_RAW, {7, 0xff, 0xff, 0xff, 0xff, 1}, 7, false, 5},
        {"empty payload", MAP_STAGE_RAW, MsTestHeader(7, 0), 7, true, 5},
        {"stripped tag", MAP_STAGE_STRIP, {7}, 7, true, 1},
        {"stripped other", MAP_STAGE_STRIP, {6, 7}, 7, false, 1},
        {"stripped empty", MAP_STAGE_STRIP, {}, 7, false, 0},
    };
    for (const Case& c : cases) {
        const uint8_t* begin = c.data.data();
        const uint8_t* cursor = begin;
        uint32_t bytes = 0xdead;
        bool ok = MsChunkReadTag(c.stage, &cursor, begin + c.data.size(), c.tag,
                                 c.stage == MAP_STAGE_STRIP ? nullptr : &bytes);
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_EQ(cursor - begin, c.cursorAfter) << c.what;
        if (c.ok && c.stage != MAP_STAGE_STRIP) {
            EXPECT_EQ(bytes, uint32_t(c.data.size() - 5)) << c.what;
        }
    }
}

TEST(MsChunk, ReadAnyTagAndSkip) {
    std::vector<uint8_t> data = MsTestHeader(9, 2);
    data.push_back(1);
    data.push_back(2);
    std::vector<uint8_t> second = MsTestHeader(4, 1);
    data.insert(data.end(), second.begin(), second.end());
    const uint8_t* begin = data.data();
    const uint8_t* end = begin + data.size();

    const uint8_t* cursor = begin;
    uint32_t tag = 0, bytes = 0;
    EXPECT_TRUE(MsChunkReadAnyTag(MAP_STAGE_BLOAT, &cursor, end, &tag, &bytes));
    EXPECT_EQ(tag, 9u);
    EXPECT_EQ(bytes, 2u);

    cursor = begin;
    EXPECT_TRUE(MsChunkSkip(MAP_STAGE_BLOAT, &cursor, end));
    EXPECT_EQ(cursor - begin, 7);
    // The second sub-chunk's byte is missing: the tag is still told, the skip fails at
    // `end` and goes no further.
    const uint8_t* second0 = cursor;
    EXPECT_FALSE(MsChunkReadAnyTag(MAP_STAGE_BLOAT, &cursor, end, &tag, &bytes));
    EXPECT_EQ(tag, 4u);
    cursor = second0;
    EXPECT_FALSE(MsChunkSkip(MAP_STAGE_BLOAT, &cursor, end));
    EXPECT_EQ(cursor, end);
    // Four bytes left: nothing moves.
    cursor = end - 4;
    EXPECT_FALSE(MsChunkSkip(MAP_STAGE_RAW, &cursor, end));
    EXPECT_EQ(cursor, end - 4);

    // Stripped: any byte is a tag and the length out is left alone.
    uint8_t one = 200;
    cursor = &one;
    bytes = 77;
    EXPECT_TRUE(MsChunkReadAnyTag(MAP_STAGE_STRIP, &cursor, &one + 1, &tag, &bytes));
    EXPECT_EQ(tag, 200u);
    EXPECT_EQ(bytes, 77u);
    EXPECT_EQ(cursor, &one + 1);
    EXPECT_FALSE(MsChunkReadAnyTag(MAP_STAGE_STRIP, &cursor, &one + 1, &tag, &bytes));
}

TEST(MsChunk, WriteBeginEndPatchesTheLength) {
    const uint8_t payload[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    TArray<uint8_t> out;
    out.Add(0xAA); // something before, so the position is not 1 by chance
    uint32_t outer = 0, inner = 0;
    MsChunkWriteBegin(MAP_STAGE_RAW, 3, 0, &outer, &out);
    EXPECT_EQ(outer, 2u);
    out.Add(payload, 12);
    MsChunkWriteEnd(MAP_STAGE_RAW, outer, &out);
    ASSERT_EQ(out.Count(), 18u);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[2], 12);
    EXPECT_EQ(out[3] | out[4] | out[5], 0);

    // Nested: the inner sub-chunk closes first and the outer counts it whole.
    out.Shrink(0);
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 1, 0, &outer, &out);
    MsChunkWriteBegin(MAP_STAGE_BLOAT, 2, 0, &inner, &out);
    out.Add(payload, 12);
    MsChunkWriteEnd(MAP_STAGE_BLOAT, inner, &out);
    MsChunkWriteEnd(MAP_STAGE_BLOAT, outer, &out);
    EXPECT_EQ(out[6], 12);
    EXPECT_EQ(out[1], 17);
    const uint8_t* cursor = out.Ptr();
    uint32_t bytes = 0;
    EXPECT_TRUE(MsChunkReadTag(MAP_STAGE_BLOAT, &cursor, out.end(), 1, &bytes));
    EXPECT_TRUE(MsChunkReadTag(MAP_STAGE_BLOAT, &cursor, out.end(), 2, &bytes));
    EXPECT_EQ(bytes, 12u);

    // Stripped: just the tag before the payload; the length is ignored.
    out.Shrink(0);
    MsChunkWriteBegin(MAP_STAGE_STRIP, 5, 99, nullptr, &out);
    out.Add(payload, 12);
    EXPECT_EQ(out.Count(), 13u);
    EXPECT_EQ(out[0], 5);
    // A known length written up front.
    out.Shrink(0);
    MsChunkWriteBegin(MAP_STAGE_RAW, 255, 0x01020304, nullptr, &out);
    EXPECT_EQ(out.Count(), 5u);
    EXPECT_EQ(out[1], 4);
    EXPECT_EQ(out[4], 1);
}

TEST(MsChunkDeathTest, CallerErrorsAssert) {
    uint8_t data[8] = {};
    const uint8_t* cursor = data;
    uint32_t bytes = 0;
    TArray<uint8_t> out;
    EXPECT_EXIT(MsChunkReadTag(MAP_STAGE_RAW, &cursor, data + 8, 256, &bytes),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: tag < 256"));
    EXPECT_EXIT(MsChunkWriteBegin(MAP_STAGE_RAW, 256, 0, nullptr, &out),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: tag < 256"));
    EXPECT_EXIT(MsChunkReadTag(MAP_STAGE_STRIP, &cursor, data + 8, 1, &bytes),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: bytes == NULL"));
    EXPECT_EXIT(MsChunkSkip(MAP_STAGE_STRIP, &cursor, data + 8), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: stage != MAP_STAGE_STRIP"));
    EXPECT_EXIT(MsChunkWriteEnd(MAP_STAGE_STRIP, 0, &out), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: stage != MAP_STAGE_STRIP"));
}

struct MsTestReports {
    std::vector<float> values;
    static void Proc(void* user, float done) {
        static_cast<MsTestReports*>(user)->values.push_back(done);
    }
};

TEST(MsProgress, NestedRangesFillTheParent) {
    static_assert(sizeof(MsProgress::m_userData) == sizeof(void*));
    MsTestReports reports;
    MsProgress progress;
    MapProgressInit(&progress, &MsTestReports::Proc, &reports);
    ASSERT_EQ(progress.m_tasks.Count(), 1u);
    EXPECT_GE(progress.m_tasks.Alloc(), 4u);

    progress.Push(0.5f);
    EXPECT_EQ(progress.m_tasks.Top()->start, 0.0f);
    EXPECT_EQ(progress.m_tasks.Top()->end, 0.5f);
    progress.Pop();
    progress.Push(0.5f);
    EXPECT_EQ(progress.m_tasks.Top()->start, 0.5f);
    EXPECT_EQ(progress.m_tasks.Top()->end, 1.0f);
    // Children of the second half: a quarter of it each.
    progress.Push(0.25f);
    EXPECT_EQ(progress.m_tasks.Top()->start, 0.5f);
    EXPECT_EQ(progress.m_tasks.Top()->end, 0.625f);
    progress.Pop();
    // Cost 0: an empty range at the base; its pop reports the unchanged base.
    progress.Push(0.0f);
    EXPECT_EQ(progress.m_tasks.Top()->start, progress.m_tasks.Top()->end);
    progress.Pop();
    progress.Pop();
    EXPECT_EQ(progress.m_tasks.Count(), 1u);
    EXPECT_THAT(reports.values, ::testing::ElementsAre(0.5f, 0.625f, 0.625f, 1.0f));
    EXPECT_EQ(progress.m_reported, 1.0f);
    EXPECT_EQ(progress.m_current, 1.0f);

    // Reporting inside the top range leaves it open.
    MapProgressInit(&progress, &MsTestReports::Proc, &reports);
    reports.values.clear();
    progress.Push(0.5f);
    progress.Report(0.5f);
    EXPECT_THAT(reports.values, ::testing::ElementsAre(0.25f));
    EXPECT_EQ(progress.m_tasks.Count(), 2u);
    // Without a callback nothing is reported.
    MsProgress quiet;
    MapProgressInit(&quiet, nullptr, nullptr);
    quiet.Push(1.0f);
    quiet.Pop();
    EXPECT_EQ(quiet.m_current, 1.0f);
    EXPECT_EQ(quiet.m_reported, 0.0f);
}

TEST(MsProgressDeathTest, CallerErrorsAssert) {
    MsProgress progress;
    MapProgressInit(&progress, nullptr, nullptr);
    EXPECT_EXIT(progress.Push(1.0001f), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: cost <= 1.0f"));
    EXPECT_EXIT(progress.Pop(), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: m_tasks.Count() > 1"));
    MsProgress empty;
    EXPECT_EXIT(empty.Push(0.5f), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: m_tasks.Count()"));
}

} // namespace

/*
 * Builds small chunk files in memory and checks how they are opened, read, changed and saved. An
 * image is the four letters ffmh, one type byte, then chunks of id, byte count and data without
 * padding. Reads and writes of a chunk are bracketed by a begin and an end call, and the death
 * tests show which combinations of open flags and locks assert. A last test covers the walker over
 * lists of zero-terminated strings.
 */
#include "Base/Services/Riff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/LogCapture.h"

#include <string>

namespace {

using ::testing::HasSubstr;

std::string IRiffTestImage(uint8_t type, std::initializer_list<std::pair<uint32_t, std::string>> chunks) {
    std::string image("ffmh");
    image += char(type);
    for (const auto& [id, data] : chunks) {
        // The id and byte count are appended in the machine's own byte order, with no alignment
        // between chunks.
        uint32_t hdr[2] = {id, uint32_t(data.size())};
        image.append(reinterpret_cast<const char*>(hdr), 8);
        image += data;
    }
    return image;
}

std::string IRiffTestSave(HRiff riff) {
    TArray<uint8_t> out;
    RiffSave(riff, &out);
    return std::string(reinterpret_cast<const char*>(out.Ptr()), out.Count());
}

std::string IRiffTestRead(HRiff riff, uint32_t id) {
    // Starts at a value no result should have, to show that a failed read sets the count to 0.
    uint32_t bytes = 99;
    auto* data = static_cast<const char*>(RiffChunkRead(riff, id, &bytes));
    if (!data) {
        EXPECT_EQ(bytes, 0u);
        return "<none>";
    }
    std::string out(data, bytes);
    RiffChunkReadEnd(riff, id);
    return out;
}

// Five bytes are enough for an answer. Types 0 and 9 give 0, as do a missing type byte and a wrong
// signature.
TEST(Riff, GetTypeChecksHeaderOnly) {
    struct {
        std::string image;
        uint32_t type;
    } const cases[] = {
        {"ffmh\x07", 7}, {"ffmh\x08", 8}, {"ffmh\x09", 0}, {std::string("ffmh\0", 5), 0},
        {"ffmh", 0},     {"ffmX\x01", 0}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RiffGetType(uint32_t(c.image.size()), c.image.data()), c.type) << c.image;
}

TEST(Riff, OpenDropsTruncatedAndZeroByteChunksAndKeepsTheLaterOfRepeatedIds) {
    std::string image = IRiffTestImage(7, {{1, "one"}, {2, ""}, {3, "three"}, {1, "uno!"}});
    std::string truncated = image;
    // With 57 bytes ahead of its data, this count would wrap in 32 bits to 57 - 16 = 41, which
    // looks as if it fitted in the 61-byte image.
    uint32_t hdr[2] = {9, 0xFFFFFFF0u}; // a byte count near 2^32
    truncated.append(reinterpret_cast<const char*>(hdr), 8);
    truncated += "tail";
    CLogCapture log;
    for (uint32_t flags : {0u, RIFF_OPEN_IN_PLACE}) {
        HRiff riff = RiffOpen(flags, uint32_t(truncated.size()), truncated.data());
        EXPECT_EQ(RiffGetFileType(riff), 7u);
        EXPECT_EQ(IRiffTestRead(riff, 1), "uno!");
        EXPECT_EQ(IRiffTestRead(riff, 2), "<none>");
        EXPECT_EQ(IRiffTestRead(riff, 3), "three");
        EXPECT_EQ(IRiffTestRead(riff, 9), "<none>");
        // The repeated id 1 keeps its first place but takes the later data.
        EXPECT_EQ(IRiffTestSave(riff), IRiffTestImage(7, {{1, "uno!"}, {3, "three"}}));
        HandleClose(riff);
    }
    EXPECT_THAT(log.Take(), HasSubstr("Riff: Discarding zero byte chunk 2"));

    std::string header = IRiffTestImage(5, {});
    // Five bytes are the bare header: a valid file with no chunks.
    HRiff empty = RiffOpen(0, 5, header.data());
    EXPECT_EQ(IRiffTestSave(empty), header);
    HandleClose(empty);
}

TEST(Riff, WritesKeepPlacesAndEmptyChunksLeaveTheFile) {
    std::string image = IRiffTestImage(2, {{10, "a"}, {20, "bb"}, {30, "ccc"}});
    HRiff riff = RiffOpen(RIFF_CREATE_WRITE, uint32_t(image.size()), image.data());
    // The buffer starts empty, so the result is AAAA and not aAAAA.
    TArray<uint8_t>* buffer = RiffChunkWrite(riff, 10);
    buffer->Add(reinterpret_cast<const uint8_t*>("AAAA"), 4);
    RiffChunkWriteEnd(riff, 10);
    // Ending a write with nothing added removes chunk 20 from the saved file, while the untouched
    // chunk 30 stays.
    RiffChunkWrite(riff, 20);
    RiffChunkWriteEnd(riff, 20);
    buffer = RiffChunkWrite(riff, 40);
    buffer->Add(uint8_t('d'));
    RiffChunkWriteEnd(riff, 40);
    EXPECT_EQ(IRiffTestSave(riff), IRiffTestImage(2, {{10, "AAAA"}, {30, "ccc"}, {40, "d"}}));
    HandleClose(riff);

    HRiff created = RiffCreate(8);
    buffer = RiffChunkWrite(created, 5);
    buffer->Add(uint8_t('x'));
    RiffChunkWriteEnd(created, 5);
    EXPECT_EQ(IRiffTestSave(created), IRiffTestImage(8, {{5, "x"}}));
    HandleClose(created);
}

TEST(RiffDeathTest, LockViolationsAssert) {
    std::string image = IRiffTestImage(2, {{10, "a"}});
    HRiff riff = RiffOpen(RIFF_CREATE_APPEND, uint32_t(image.size()), image.data());
    // Append mode takes new ids only, and 10 already exists.
    EXPECT_DEATH(RiffChunkWrite(riff, 10), "RIFF_CREATE_APPEND");
    // Left open on purpose so that the read below meets the write lock. The death check runs in a
    // child process, so the lock still has to be ended here.
    RiffChunkWrite(riff, 11);
    uint32_t bytes;
    EXPECT_DEATH(RiffChunkRead(riff, 11, &bytes), "CHUNK_FLAG_WRITE_LOCK");
    RiffChunkWriteEnd(riff, 11);
    HandleClose(riff);
    HRiff readOnly = RiffOpen(0, uint32_t(image.size()), image.data());
    EXPECT_DEATH(RiffChunkWrite(readOnly, 12), "RIFF_CREATE_WRITE");
    HandleClose(readOnly);
    EXPECT_DEATH(RiffCreate(9), "RIFF_TYPES");
}

TEST(StrList, WalksTerminatedTexts) {
    const char list[] = {'a', 'b', 0, 'c', 'd', 0};
    const char* cursor = list;
    EXPECT_STREQ(StrListNext(&cursor, list + 6), "ab");
    EXPECT_STREQ(StrListNext(&cursor, list + 6), "cd");
    EXPECT_EQ(StrListNext(&cursor, list + 6), nullptr);
    const char open[] = {'a', 'b'};
    cursor = open;
    // Text without a terminator is not returned, and the cursor stays at its start.
    EXPECT_EQ(StrListNext(&cursor, open + 2), nullptr);
    EXPECT_EQ(cursor, open);
    const char16_t wide[] = {u'x', 0, u'y'};
    const char16_t* wcursor = wide;
    EXPECT_EQ(std::u16string(StrListNext(&wcursor, wide + 3)), u"x");
    EXPECT_EQ(StrListNext(&wcursor, wide + 3), nullptr);
}

} // namespace

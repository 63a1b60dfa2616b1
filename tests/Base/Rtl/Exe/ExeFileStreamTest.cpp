/*
 * Checks the stored form of a file's bytes: the data, optionally followed by a trailer of tagged
 * records whose length is kept apart from the stream. One test encodes buffers and, where
 * compression was used, parses and expands the result back to the same bytes. The other hands
 * built trailers to the parser and checks which are accepted. Parsing has to come before
 * expanding, since it fills the view that the expansion works from.
 */
#include "Base/Rtl/Exe/ExeFileStream.h"

#include "Base/Rtl/Exe/ExeArchiveFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Appends one 8-byte record: its length, its tag and a 32-bit value. The length is stored as
// given, even if it is not 8, which lets the cases below describe broken records.
std::vector<uint8_t> IStreamTestTrailer(std::vector<uint8_t> data, uint16_t recordBytes,
                                        uint16_t tag, uint32_t value) {
    uint8_t t[8];
    memcpy(t, &recordBytes, 2);
    memcpy(t + 2, &tag, 2);
    memcpy(t + 4, &value, 4);
    data.insert(data.end(), t, t + 8);
    return data;
}

TEST(ExeFileStream, EncodesOnlyWhenCompressionPaysForItsTrailer) {
    for (uint32_t bytes : {0u, 7u, 8u, 12u, 64u, 1000u, 100000u}) {
        SCOPED_TRACE(bytes);
        std::vector<uint8_t> content(bytes, 0);
        // The output is no larger than the input, so the encoder has to manage within that space,
        // trailer included.
        std::vector<uint8_t> out(bytes);
        uint32_t total = 1, extra = 1;
        bool compressed = ExeFileStreamEncode(out.data(), content.data(), bytes, &total, &extra);
        if (!compressed) {
            EXPECT_EQ(total, bytes);
            EXPECT_EQ(extra, 0u);
            continue;
        }
        EXPECT_EQ(extra, 8u);
        EXPECT_LE(total + 8 - 8, bytes - 8 + 8);
        // total - extra is the compressed data alone. It must save at least the 8 bytes of the
        // trailer: 1000 bytes may shrink to 992 at most, which gives a total of 1000 again.
        EXPECT_GE(bytes - (total - extra), 8u);
        ExeFileStreamView view;
        ASSERT_TRUE(ExeFileStreamParse(out.data(), total, extra, &view));
        ASSERT_TRUE(view.compressed);
        EXPECT_EQ(view.uncompressedBytes, bytes);
        std::vector<uint8_t> back(bytes, 0xAA);
        ASSERT_TRUE(ExeFileStreamExpand(view, back.data()));
        EXPECT_EQ(back, content);
    }
    // 1,000 zero bytes compress; noise does not.
    std::vector<uint8_t> zeros(1000, 0), out(1000);
    uint32_t total, extra;
    EXPECT_TRUE(ExeFileStreamEncode(out.data(), zeros.data(), 1000, &total, &extra));
    std::vector<uint8_t> noise(1000);
    // The fixed seed produces the same noise on each run, so the result does not vary.
    uint32_t seed = 5;
    for (uint8_t& b : noise)
        b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    EXPECT_FALSE(ExeFileStreamEncode(out.data(), noise.data(), 1000, &total, &extra));
    EXPECT_EQ(total, 1000u);
    EXPECT_EQ(extra, 0u);
}

// With the 64-byte payload, a compression record (tag 0x8001) may state an uncompressed size from
// 64 up to the cap. Unknown tag 0x0001 is skipped, but 0x8002 makes the parse fail. A record of 12
// bytes in a trailer of 8 runs past its end, and a length below 4 does not even cover its own
// length and tag.
TEST(ExeFileStream, DamagedTrailersAreCorrupt) {
    std::vector<uint8_t> payload(64, 'p');
    struct Case {
        const char* what;
        std::vector<uint8_t> stored;
        // Trailer length passed to the parser, counted back from the end of stored; 65 exceeds the
        // 64 bytes there are.
        uint32_t extra;
        bool ok;
        bool compressed;
    } const cases[] = {
        {"no trailer", payload, 0, true, false},
        {"above the cap", IStreamTestTrailer(payload, 8, 0x8001, EXE_FILE_STREAM_MAX_UNCOMPRESSED + 1), 8, false, false},
        {"at the cap", IStreamTestTrailer(payload, 8, 0x8001, EXE_FILE_STREAM_MAX_UNCOMPRESSED), 8, true, true},
        {"below the compressed bytes", IStreamTestTrailer(payload, 8, 0x8001, 63), 8, false, false},
        {"equal to the compressed bytes", IStreamTestTrailer(payload, 8, 0x8001, 64), 8, true, true},
        {"record below 4 bytes", IStreamTestTrailer(payload, 3, 0x0001, 0), 8, false, false},
        {"record of 0 bytes", IStreamTestTrailer(payload, 0, 0x0001, 0), 8, false, false},
        {"not ending exactly", IStreamTestTrailer(payload, 12, 0x0001, 0), 8, false, false},
        {"compression record of 12", IStreamTestTrailer(payload, 12, 0x8001, 0), 8, false, false},
        {"unknown required tag", IStreamTestTrailer(payload, 8, 0x8002, 0), 8, false, false},
        {"unknown tag skipped", IStreamTestTrailer(payload, 8, 0x0001, 0), 8, true, false},
        {"trailer longer than the stream", payload, 65, false, false},
        {"trailer of 3 bytes", payload, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExeFileStreamView view;
        bool ok = ExeFileStreamParse(c.stored.data(), uint32_t(c.stored.size()), c.extra, &view);
        EXPECT_EQ(ok, c.ok);
        if (!ok)
            continue;
        EXPECT_EQ(view.compressed, c.compressed);
        // The trailer is not part of the data: 72 stored bytes with a trailer of 8 leave 64.
        EXPECT_EQ(view.dataBytes, uint32_t(c.stored.size()) - c.extra);
    }
    // A compression record over bytes that do not decode.
    std::vector<uint8_t> bad = IStreamTestTrailer(payload, 8, 0x8001, 1000);
    ExeFileStreamView view;
    // The parse accepts this because 1000 lies between 64 and the cap; it does not try the data.
    // The damage shows when the bytes are expanded, so callers have to check both results.
    ASSERT_TRUE(ExeFileStreamParse(bad.data(), uint32_t(bad.size()), 8, &view));
    std::vector<uint8_t> out(1000);
    EXPECT_FALSE(ExeFileStreamExpand(view, out.data()));
}

} // namespace

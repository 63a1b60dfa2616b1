#include "Kv/Download/DnBloat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DnBloatCase {
    const char* name;
    std::string bytes;
    uint32_t kind;
    uint32_t flags;
    uint32_t failed;
};

std::string DnBloatRiff(char type) {
    return std::string("ffmh") + type + std::string("\x10\0\0\0\4\0\0\0abcd", 12);
}

TEST(DnBloat, KindsByContentAndWhatTheirExpansionGives) {
    const DnBloatCase cases[] = {
        {"empty", "", DN_BLOAT_KIND_NONE, 0, 0},
        {"plain bytes", "hello world", DN_BLOAT_KIND_NONE, 0, 0},
        {"texture", "ATEX\1\2\3\4", DN_BLOAT_KIND_TEXTURE, 0, 0},
        {"texture magic alone", "ATEX", DN_BLOAT_KIND_TEXTURE, 0, 0},
        {"magic cut short", "ATE", DN_BLOAT_KIND_NONE, 0, 0},
        {"terrain texture", "ATTX\0\0", DN_BLOAT_KIND_TERRAIN_TEXTURE, 0, 0},
        {"server map", DnBloatRiff(1), DN_BLOAT_KIND_SERVER_MAP, 0, 1},
        {"model", DnBloatRiff(2), DN_BLOAT_KIND_MODEL, 0, 0},
        {"map", DnBloatRiff(3), DN_BLOAT_KIND_MAP, 3, 0},
        {"chunk type 4", DnBloatRiff(4), DN_BLOAT_KIND_INVALID, 0, 1},
        {"animation", DnBloatRiff(5), DN_BLOAT_KIND_ANIMATION, 0, 0},
        {"chunk type 6", DnBloatRiff(6), DN_BLOAT_KIND_INVALID, 0, 1},
        {"chunk type 7", DnBloatRiff(7), DN_BLOAT_KIND_INVALID, 0, 1},
        {"plain chunks", DnBloatRiff(8), DN_BLOAT_KIND_PLAIN_CHUNKS, 0, 0},
        // Not a chunk file: a type out of range or a header cut short.
        {"chunk type 9", DnBloatRiff(9), DN_BLOAT_KIND_NONE, 0, 0},
        {"chunk type 0", DnBloatRiff(0), DN_BLOAT_KIND_NONE, 0, 0},
        {"signature alone", "ffmh", DN_BLOAT_KIND_NONE, 0, 0},
    };
    for (const DnBloatCase& c : cases) {
        const auto bytes = uint32_t(c.bytes.size());
        EXPECT_EQ(DnBloatGetFileType(bytes, c.bytes.data()), c.kind) << c.name;
        EXPECT_EQ(DnBloatGetFlags(bytes, c.bytes.data()), c.flags) << c.name;
        // A bad kind fails (dropped and asked for again), never ends the program; the
        // rest is stored as it came.
        TArray<uint8_t> newData;
        newData.Add(uint8_t(7));
        uint32_t failed = 9;
        DnBloatState* state = nullptr;
        DnBloat(0x1234, bytes, c.bytes.data(), &failed, &newData, &state);
        EXPECT_EQ(failed, c.failed) << c.name;
        EXPECT_EQ(newData.Count(), 0u) << c.name;
        EXPECT_EQ(state, nullptr) << c.name;
        failed = 9;
        DnBloat(0x1234, bytes, c.bytes.data(), &failed, &newData, nullptr);
        EXPECT_EQ(failed, c.failed) << c.name;
    }
}

} // namespace

#include "Kv/Download/DnBloat.h"

#include "Engine/Gr/Img/ImgAtex.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Model/MdlBloat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

// The model bloat's store here has nowhere to write (its own tests check its output):
// it records the streams asked for and refuses them.
std::vector<std::pair<uint32_t, uint8_t>> s_dnBloatWrites;
void* DnBloatTestOpenWrite(uint32_t fileId, uint8_t stream) {
    s_dnBloatWrites.emplace_back(fileId, stream);
    return nullptr;
}
const MdlBloatStore s_dnBloatStore = {
    DnBloatTestOpenWrite, nullptr, nullptr, nullptr, nullptr, nullptr};

TEST(DnBloat, KindsByContentAndWhatTheirExpansionGives) {
    MdlBloatSetStore(&s_dnBloatStore);
    s_dnBloatWrites.clear();
    const DnBloatCase cases[] = {
        {"empty", "", DN_BLOAT_KIND_NONE, 0, 0},
        {"plain bytes", "hello world", DN_BLOAT_KIND_NONE, 0, 0},
        // A texture that does not decode cannot be rebuilt.
        {"broken texture", "ATEX\1\2\3\4", DN_BLOAT_KIND_TEXTURE, 0, 1},
        {"texture magic alone", "ATEX", DN_BLOAT_KIND_TEXTURE, 0, 1},
        {"magic cut short", "ATE", DN_BLOAT_KIND_NONE, 0, 0},
        {"terrain texture", "ATTX\0\0", DN_BLOAT_KIND_TERRAIN_TEXTURE, 0, 0},
        {"server map", DnBloatRiff(1), DN_BLOAT_KIND_SERVER_MAP, 0, 1},
        {"model", DnBloatRiff(2), DN_BLOAT_KIND_MODEL, 0, 0},
        // A map whose conversion fails (it has no Header chunk) is dropped.
        {"map", DnBloatRiff(3), DN_BLOAT_KIND_MAP, 3, 1},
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
        DnBloatFile(0x1234, bytes, c.bytes.data(), &failed, &newData, &state);
        EXPECT_EQ(failed, c.failed) << c.name;
        EXPECT_EQ(newData.Count(), 0u) << c.name;
        EXPECT_EQ(state, nullptr) << c.name;
        failed = 9;
        DnBloatFile(0x1234, bytes, c.bytes.data(), &failed, &newData, nullptr);
        EXPECT_EQ(failed, c.failed) << c.name;
    }
    // Models and animations went to the model bloat (twice each), which asked for stream 2.
    const std::vector<std::pair<uint32_t, uint8_t>> writes(4, {0x1234u, uint8_t(2)});
    EXPECT_EQ(s_dnBloatWrites, writes);
    MdlBloatSetStore(nullptr);
}

// A texture with its base level only, as the servers send it.
void DnBloatStrippedTexture(TArray<uint8_t>* file) {
    uint8_t level0[4 * 8] = {};
    for (uint32_t i = 0; i < sizeof(level0); ++i)
        level0[i] = uint8_t(i * 37);
    uint8_t* bits[1] = {level0};
    ASSERT_EQ(ImgAtexEncode(bits, GR_FORMAT_DXT1, Coord2u{8, 8}, 1, ATEX_MAGIC, file), 1u);
}

TEST(DnBloat, TextureIsRebuiltWholeOrOverSeveralCalls) {
    ImgStartup();
    TArray<uint8_t> stripped;
    DnBloatStrippedTexture(&stripped);
    uint32_t format = 0, levels = 0;
    Coord2u dims{};

    TArray<uint8_t> whole;
    uint32_t failed = 9;
    DnBloatFile(7, stripped.Count(), stripped.Ptr(), &failed, &whole, nullptr);
    EXPECT_EQ(failed, 0u);
    ASSERT_EQ(ImgAtexReadHeader(whole.Ptr(), whole.Count(), &format, &dims, &levels), 1u);
    EXPECT_EQ(levels, 4u);

    // An unfinished step is neither failure nor success; the caller's data is kept.
    TArray<uint8_t> stepped;
    DnBloatState* state = nullptr;
    uint32_t calls = 0;
    do {
        failed = 9;
        DnBloatFile(7, stripped.Count(), stripped.Ptr(), &failed, &stepped, &state);
        EXPECT_EQ(failed, 0u);
        ++calls;
    } while (state && calls < 100);
    EXPECT_EQ(state, nullptr);
    EXPECT_GT(calls, 2u);
    ASSERT_EQ(stepped.Count(), whole.Count());
    EXPECT_EQ(std::memcmp(stepped.Ptr(), whole.Ptr(), whole.Count()), 0);
}

} // namespace

// Shader chunks; every file here is made by tools/gen/dx9s.py.
#include "Engine/Gr/Dx9/Dx9Dx9s.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrTestFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads a whole chunk from the source tree. A file that cannot be opened is reported as a failure
// and gives an empty vector, and the caller goes on.
std::vector<uint8_t> Dx9sTestLoad(const char* name) {
    std::string path =
        std::string(KV_SOURCE_DIR) + "/tests/Engine/Gr/Dx9/data/dx9s-" + name + ".bin";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Dx9sCheck takes the number of bytes after the first 8, not the file size. The chunk must hold at
// least 8 bytes: with fewer the subtraction wraps, to 0xFFFFFFF8 for an empty one.
uint32_t Dx9sTestBytes(const std::vector<uint8_t>& chunk) {
    return uint32_t(chunk.size() - 8);
}

constexpr Dx9sDevice DX9S_TEST_DEVICE = {3, 0x300, 0x300, 0};

} // namespace

TEST(Dx9Dx9s, GoodChunksPassAndEveryBrokenRuleFails) {
    for (const char* name : {"hml", "hhh", "name", "aniso"}) {
        std::vector<uint8_t> chunk = Dx9sTestLoad(name);
        EXPECT_TRUE(Dx9sCheck(chunk.data(), Dx9sTestBytes(chunk))) << name;
    }
    for (const char* name : {"bad-table",   "bad-before",   "bad-count",        "bad-tag",
                             "bad-name",    "bad-pixel",    "bad-pixel-kind",   "bad-vertex-kind",
                             "bad-sampler", "bad-samplers", "bad-texgen",       "bad-vector",
                             "bad-render",  "bad-block",    "bad-record",       "bad-end",
                             "bad-length",  "bad-register", "bad-register-end", "bad-const-name"}) {
        std::vector<uint8_t> chunk = Dx9sTestLoad(name);
        // A missing or nearly empty file would be refused too and hide a rule that is not checked,
        // so the size is tested first.
        ASSERT_GT(chunk.size(), 32u) << name;
        EXPECT_FALSE(Dx9sCheck(chunk.data(), Dx9sTestBytes(chunk))) << name;
    }
    // Every item must end inside the chunk: no shorter size passes.
    std::vector<uint8_t> chunk = Dx9sTestLoad("hml");
    for (uint32_t cut = 0; cut < Dx9sTestBytes(chunk); ++cut) {
        // The prefix gets a buffer of its own, 8 bytes plus the size under test, so the bytes cut
        // off do not lie behind it.
        std::vector<uint8_t> copy(chunk.begin(), chunk.begin() + 8 + cut);
        EXPECT_FALSE(Dx9sCheck(copy.data(), cut)) << cut;
    }
    EXPECT_FALSE(Dx9sCheck(nullptr, 0));
}

TEST(Dx9Dx9s, TechniqueByQualityAndVersions) {
    CGrLogCapture log;
    std::vector<uint8_t> hml = Dx9sTestLoad("hml"); // h needs 3.0, m 2.0, l 1.1
    std::vector<uint8_t> hhh = Dx9sTestLoad("hhh"); // h1 2.0, h2 2.0, h3 3.0
    // The first technique whose letter and shader versions both fit is taken. If versions fit but
    // no letter does, hhh falls back to the last one supported: 2 at quality 1, or 1 when version
    // 3.0 is missing. Quality 0 gives hml none, although its versions fit; 0xFFFFFFFF stands for
    // none.
    struct Case {
        const std::vector<uint8_t>* chunk;
        Dx9sDevice device;
        uint32_t technique;
    } cases[] = {
        {&hml, {3, 0x300, 0x300, 0}, 0},
        {&hml, {2, 0x300, 0x300, 0}, 1},
        {&hml, {1, 0x300, 0x300, 0}, 2},
        {&hml, {0, 0x300, 0x300, 0}, 0xFFFFFFFF},
        {&hml, {3, 0x200, 0x300, 0}, 1}, // pixel version rules out h
        {&hml, {3, 0x300, 0x200, 0}, 1}, // vertex version rules out h
        {&hml, {3, 0x100, 0x300, 0}, 0xFFFFFFFF},
        {&hml, {3, 0xFFFF0200, 0xFFFE0200, 0}, 1}, // only the low halves count
        {&hhh, {1, 0x300, 0x300, 0}, 2},           // no letter allowed: the last supported
        {&hhh, {1, 0x200, 0x200, 0}, 1},
        {&hhh, {3, 0x200, 0x200, 0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dx9sChooseTechnique(c.chunk->data(), c.device, 7), c.technique)
            << c.device.quality << " " << c.device.psVersion;
    // Ending without a technique is not logged either.
    EXPECT_TRUE(log.Messages().empty());

    std::vector<uint8_t> name = Dx9sTestLoad("name"); // "x", then "low"
    // The letter x is no quality, so a message with the caller's number 42 is logged, yet
    // technique 0 is still chosen.
    EXPECT_EQ(Dx9sChooseTechnique(name.data(), DX9S_TEST_DEVICE, 42), 0u);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_NE(log.Messages()[0].find("Invalid shader technique name for 42."), std::string::npos);
}

TEST(Dx9Dx9s, PassesTakeCullLayersTransformsAndKeyFlags) {
    std::vector<uint8_t> chunk = Dx9sTestLoad("hml");
    ASSERT_TRUE(Dx9sCheck(chunk.data(), Dx9sTestBytes(chunk)));
    const uint32_t map[2] = {0x21, 0x35};
    // Without material flags the techniques keep their own modes: CCW, CW and none. In these rows
    // 0x4 gives CCW, 0x8 gives CW and 0x10 gives none; where 0x10 comes together with one of the
    // others, the other decides.
    struct Case {
        uint32_t technique, materialFlags, cull;
    } culls[] = {
        {0, 0, DX9S_CULL_CCW},    {1, 0, DX9S_CULL_CW},    {2, 0, DX9S_CULL_NONE},
        {1, 0x4, DX9S_CULL_CCW},  {0, 0x8, DX9S_CULL_CW},  {0, 0x10, DX9S_CULL_NONE},
        {0, 0x14, DX9S_CULL_CCW}, {1, 0x18, DX9S_CULL_CW},
    };
    for (const Case& c : culls) {
        TArray<uint32_t> words;
        Dx9sPass pass;
        Dx9sBuildPass(chunk.data(), c.technique, 0, c.materialFlags, 2, map, 0, &pass, &words);
        EXPECT_EQ(pass.cullMode, c.cull) << c.technique << " " << c.materialFlags;
    }

    // The passes built from here on share this array. Dx9sBuildPass must append to it and not
    // clear it, since a pass keeps positions in it and the words of high are read after medium is
    // built.
    TArray<uint32_t> words;
    Dx9sPass high, medium;
    Dx9sBuildPass(chunk.data(), 0, 0, 0x1000, 2, map, 0, &high, &words);
    Dx9sBuildPass(chunk.data(), 1, 0, 0, 2, map, 0, &medium, &words);
    // The high pass has its own vertex shader; the medium one is generated.
    EXPECT_NE(high.vertexShader, 0u);
    EXPECT_EQ(medium.vertexShader, 0u);
    // Shader fields are byte offsets from the start of the chunk, and 0 means that the chunk has
    // no such shader.
    EXPECT_EQ(MemRead32(chunk.data() + high.pixelShader + 8), 5u); // token count
    // The word 12 bytes into the shader record is an offset counted from that word itself, so its
    // position is added back to reach the tokens. A Direct3D vertex shader starts with a version
    // token whose high half is 0xFFFE.
    EXPECT_EQ(MemRead32(chunk.data() + MemRead32(chunk.data() + high.vertexShader + 12) +
                        high.vertexShader + 12) >>
                  16,
              0xFFFEu);
    EXPECT_EQ(high.keyFlags, 0x1u | 0x10u);
    EXPECT_EQ(medium.keyFlags, 0x1u);
    // Two mask words and one value for each set bit: three bits make 2 + 3 = 5 words.
    EXPECT_EQ(high.renderCount, 5u);
    EXPECT_EQ(words[high.renderWords], 1u << 19 | 1u << 20 | 1u << 27);
    EXPECT_EQ(medium.renderCount, 2u); // no states: two empty masks
    EXPECT_EQ(words[medium.renderWords], 0u);
    EXPECT_EQ(words[medium.renderWords + 1], 0u);
    ASSERT_EQ(medium.samplerCount, 3u);
    EXPECT_EQ(medium.texLayer[0], 1u);
    EXPECT_EQ(medium.texLayer[1], 0u);
    EXPECT_EQ(medium.texLayer[2], 2u);
    ASSERT_EQ(medium.texGenCount, 3u);
    EXPECT_EQ(medium.texGen[1], 0x8001u);
    // Entry 0 selects map[1] and adds 0x100 to it, entry 1 selects map[0] unchanged, and entry 2
    // has no transform.
    EXPECT_EQ(medium.texTransform[0], 0x35u | 0x100u);
    EXPECT_EQ(medium.texTransform[1], 0x21u);
    EXPECT_EQ(medium.texTransform[2], 0xFFFFFFFFu);
    // An index past the material's map gives no transform.
    Dx9sPass shortMap;
    // A count of 1 leaves just map[0] readable, so entry 0 loses its transform and entry 1 keeps
    // it.
    Dx9sBuildPass(chunk.data(), 1, 0, 0, 1, map, 0, &shortMap, &words);
    EXPECT_EQ(shortMap.texTransform[0], 0xFFFFFFFFu);
    EXPECT_EQ(shortMap.texTransform[1], 0x21u);

    EXPECT_EQ(Dx9sGetPassCount(chunk.data(), 2), 2u);
    Dx9sPass low1;
    Dx9sBuildPass(chunk.data(), 2, 1, 0, 2, map, 0, &low1, &words);
    EXPECT_EQ(low1.samplerCount, 0u);
    EXPECT_EQ(Dx9sFogColor(low1.passFlags, 0xFF102030), 0xFFFFFFFFu);
}

TEST(Dx9Dx9s, FogColourByPassFlags) {
    EXPECT_EQ(Dx9sFogColor(0, 0xFF102030), 0xFF102030u);
    EXPECT_EQ(Dx9sFogColor(0x80, 0xFF102030), 0u);
    EXPECT_EQ(Dx9sFogColor(0x100, 0xFF102030), 0xFF7F7F7Fu);
    EXPECT_EQ(Dx9sFogColor(0x200, 0xFF102030), 0xFFFFFFFFu);
    // With all three fog bits set 0x80 wins, and the line after shows that bits outside 0x380
    // change nothing.
    EXPECT_EQ(Dx9sFogColor(0x380, 0xFF102030), 0u);
    EXPECT_EQ(Dx9sFogColor(0x1 | 0x2 | 0x40, 0xFF102030), 0xFF102030u);
}

TEST(Dx9Dx9s, AnisotropyIsMergedSamplerBySampler) {
    // The highest flag decides, and a first argument of 0 or 2 gives 0 whatever the flags.
    EXPECT_EQ(Dx9sAnisotropy(1, 0x2 | 0x4 | 0x8), 16u);
    EXPECT_EQ(Dx9sAnisotropy(1, 0x2 | 0x4), 8u);
    EXPECT_EQ(Dx9sAnisotropy(1, 0x2), 4u);
    EXPECT_EQ(Dx9sAnisotropy(1, 0), 0u);
    EXPECT_EQ(Dx9sAnisotropy(0, 0xE), 0u);
    EXPECT_EQ(Dx9sAnisotropy(2, 0xE), 0u);

    std::vector<uint8_t> chunk = Dx9sTestLoad("aniso");
    ASSERT_TRUE(Dx9sCheck(chunk.data(), Dx9sTestBytes(chunk)));
    // Copies each sampler's block out, because words and pass end with the call.
    auto blocks = [&chunk](uint32_t maxAnisotropy) {
        TArray<uint32_t> words;
        Dx9sPass pass;
        Dx9sBuildPass(chunk.data(), 0, 0, 0, 0, nullptr, maxAnisotropy, &pass, &words);
        std::vector<std::vector<uint32_t>> out;
        for (uint32_t i = 0; i < pass.samplerCount; ++i) {
            uint32_t count;
            const uint32_t* block = Dx9sSamplerBlock(words, pass, i, &count);
            out.emplace_back(block, block + count);
        }
        return out;
    };
    // Sampler blocks: point minification; nothing; linear with 4; no mip filter;
    // clamp u with 16.
    std::vector<std::vector<uint32_t>> none = {
        {0x40, 1}, {0}, {0x440, 2, 4}, {0x80, 0}, {0x402, 3, 16}};
    EXPECT_EQ(blocks(0), none);
    // 0x4C0 sets bits 6, 7 and 10 to 3, 2 and 8. The empty and the linear sampler take them; the
    // others stay as they were, the last because its own 16 is above 8.
    std::vector<std::vector<uint32_t>> eight = {
        {0x40, 1}, {0x4C0, 3, 2, 8}, {0x4C0, 3, 2, 8}, {0x80, 0}, {0x402, 3, 16}};
    EXPECT_EQ(blocks(8), eight);
    // The limit now equals the last sampler's own 16, so that one is merged too: 0x402 and 0x4C0
    // join to 0x4C2, with the clamp value still first as bit 1.
    std::vector<std::vector<uint32_t>> sixteen = {
        {0x40, 1}, {0x4C0, 3, 2, 16}, {0x4C0, 3, 2, 16}, {0x80, 0}, {0x4C2, 3, 3, 2, 16}};
    EXPECT_EQ(blocks(16), sixteen);
}

#if !defined(_WIN32)
// The committed chunks are what the generator makes.
TEST(Dx9Dx9sFixtures, AreCurrent) {
    // Runs an empty Python program. A result other than zero means that python3 cannot be used,
    // and the test is skipped instead of failed.
    if (std::system("python3 -c '' 2>/dev/null"))
        GTEST_SKIP() << "no python3";
    const std::string cmd = "python3 " + std::string(KV_SOURCE_DIR) +
                            "/tools/gen/dx9s.py --check " + KV_SOURCE_DIR +
                            "/tests/Engine/Gr/Dx9/data";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << "run tools/gen/dx9s.py on the stale files";
}
#endif

#include "Base/Rtl/Crc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#ifndef _WIN32
#include <zlib.h>
#endif

namespace {

using ::testing::HasSubstr;

// One bit at a time, straight from the definition: the oracle for both fast paths.
uint32_t CrcBitwise(uint32_t previous, const uint8_t* p, size_t bytes) {
    uint32_t reg = ~previous;
    while (bytes--) {
        reg ^= *p++;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg >> 1) ^ ((reg & 1) ? 0xEDB88320u : 0);
    }
    return ~reg;
}

struct Path {
    const char* name;
    uint32_t (*fn)(uint32_t, const void*, size_t);
};

// Every implementation this CPU can run, and the dispatcher itself.
std::vector<Path> Paths() {
    std::vector<Path> paths = {{"CrcCompute", CrcCompute}, {"table", ICrcComputeTable}};
    if (ICrcClmulAvailable())
        paths.push_back({"clmul", ICrcComputeClmul});
    if (ICrcWideClmulAvailable())
        paths.push_back({"wide clmul", ICrcComputeWideClmul});
    return paths;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(gen());
    return v;
}

TEST(Crc, CheckValues) {
    struct Case {
        const char* text;
        uint32_t crc;
    } cases[] = {
        {"", 0},
        {"a", 0xE8B7BE43},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    // 64 zero bytes and 64 x 0xFF reach the folding path.
    std::vector<uint8_t> zeros(64, 0), ones(64, 0xFF);
    for (const Path& path : Paths()) {
        for (const Case& c : cases)
            EXPECT_EQ(path.fn(0, c.text, std::strlen(c.text)), c.crc) << path.name << " " << c.text;
        EXPECT_EQ(path.fn(0, zeros.data(), zeros.size()), 0x758D6336u) << path.name;
        EXPECT_EQ(path.fn(0, ones.data(), ones.size()), 0x0F6187BAu) << path.name;
        EXPECT_EQ(path.fn(0x12345678, nullptr, 0), 0x12345678u) << path.name;
    }
}

// Each start alignment with every tail length, and lengths around the fold's block
// sizes, from a non-zero previous value.
TEST(Crc, PathsMatchReferenceAtEveryAlignmentAndLength) {
    std::vector<uint8_t> data = RandomBytes(8192, 1);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    for (size_t n : {511, 512, 513, 1023, 1024, 1025, 4095, 4096, 4097, 8000})
        lengths.push_back(n);
    for (const Path& path : Paths()) {
        for (size_t offset = 0; offset < 16; ++offset) {
            for (size_t n : lengths) {
                uint32_t previous = static_cast<uint32_t>(n * 0x9E3779B9u + offset);
                ASSERT_EQ(path.fn(previous, data.data() + offset, n),
                          CrcBitwise(previous, data.data() + offset, n))
                    << path.name << " offset " << offset << " length " << n;
            }
        }
    }
}

// Continuing from the CRC of a prefix gives the CRC of the whole, at every split.
TEST(Crc, ChainingEqualsOnePassAtEverySplit) {
    std::vector<uint8_t> data = RandomBytes(1500, 2);
    const uint8_t* p = data.data();
    const size_t n = data.size();
    const uint32_t whole = CrcBitwise(0, p, n);
#ifndef _WIN32
    ASSERT_EQ(whole, crc32(0, p, static_cast<uInt>(n)));
#endif
    for (const Path& path : Paths()) {
        for (size_t split = 0; split <= n; ++split) {
            ASSERT_EQ(path.fn(path.fn(0, p, split), p + split, n - split), whole)
                << path.name << " split " << split;
#ifndef _WIN32
            ASSERT_EQ(path.fn(0, p, split), crc32(0, p, static_cast<uInt>(split)))
                << path.name << " prefix " << split;
#endif
        }
    }
}

// Megabytes, several pieces of uneven size, all three oracles.
TEST(Crc, LargeBuffersAgree) {
    std::vector<uint8_t> data = RandomBytes((3 << 20) + 64, 3);
    std::mt19937 gen(4);
    for (size_t n : {size_t(1) << 16, (size_t(1) << 20) + 7, (size_t(3) << 20) + 13}) {
        size_t offset = gen() % 64;
        const uint8_t* p = data.data() + offset;
        uint32_t expected = CrcBitwise(0, p, n);
#ifndef _WIN32
        EXPECT_EQ(crc32(0, p, static_cast<uInt>(n)), expected) << n;
#endif
        for (const Path& path : Paths()) {
            EXPECT_EQ(path.fn(0, p, n), expected) << path.name << " " << n;
            size_t a = gen() % n, b = a + gen() % (n - a);
            uint32_t crc = path.fn(0, p, a);
            crc = path.fn(crc, p + a, b - a);
            EXPECT_EQ(path.fn(crc, p + b, n - b), expected) << path.name << " " << n;
        }
    }
}

#ifndef _WIN32
// Random sizes and previous values against the system's zlib.
TEST(Crc, MatchesZlibOnRandomInput) {
    std::mt19937 gen(5);
    std::vector<uint8_t> data = RandomBytes(70000, 6);
    for (int i = 0; i < 2000; ++i) {
        size_t n = (i % 4 == 0) ? gen() % 70000 : gen() % 600;
        size_t offset = gen() % (data.size() - n + 1);
        uint32_t previous = i % 3 ? gen() : 0;
        uLong expected = crc32(previous, data.data() + offset, static_cast<uInt>(n));
        for (const Path& path : Paths())
            ASSERT_EQ(path.fn(previous, data.data() + offset, n), expected)
                << path.name << " length " << n << " offset " << offset;
    }
}
#endif

TEST(Crc, ReportsWhenTheCpuCanFold) {
#if defined(__x86_64__)
    // Every x64 machine we run on has carry-less multiply; losing the path silently
    // would only show as a slow-down.
    EXPECT_TRUE(ICrcClmulAvailable());
#else
    GTEST_SKIP() << "folding path optional here";
#endif
}

TEST(CrcDeathTest, NullDataWithBytes) {
    EXPECT_EXIT(CrcCompute(0, nullptr, 1), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: data || !bytes"));
}

} // namespace

/*
 * Pins the byte hash and its inlined 32-bit variant to fixed results, so that a changed table or
 * step shows up at once. Table entries are checked first, then hashes of whole byte strings, then
 * values hashed both as four bytes and through MemHashU32. The last test sets those two routes
 * against each other and needs no expected numbers.
 */
#include "Base/Rtl/MemHash.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace {

TEST(MemHash, TableIsFixedAndDistinct) {
    EXPECT_EQ(g_memHashTable[0], 0x2EB3C21Du);
    EXPECT_EQ(g_memHashTable[1], 0xA6F1D482u);
    EXPECT_EQ(g_memHashTable[2], 0xBE24628Fu);
    EXPECT_EQ(g_memHashTable[3], 0x35699E30u);
    EXPECT_EQ(g_memHashTable[255], 0xFE23282Bu);
    // A set drops duplicates, so a size of 256 means that no two entries are equal.
    EXPECT_EQ(std::set<uint32_t>(g_memHashTable, g_memHashTable + 256).size(), 256u);
}

// Expected values come from a separate Python rendering of the same rule over the
// committed table.
TEST(MemHash, KnownValues) {
    uint8_t all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = uint8_t(i);
    const uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t zero[1] = {0};
    struct Case {
        // Carries its own length, so a case can contain zero bytes, as the one-byte zero and the 0
        // to 255 cases do.
        std::string bytes;
        uint32_t expected;
    } cases[] = {
        {"", 0x325D1EAE},
        {"a", 0x5929E789},
        {"abc", 0xAE8385C4},
        {std::string(reinterpret_cast<const char*>(zero), 1), 0x1B552376},
        {std::string(reinterpret_cast<const char*>(ff), 4), 0xD217CE3C},
        {"The quick brown fox", 0x1B115CF2},
        {std::string(reinterpret_cast<const char*>(all), 256), 0xCCE6C0A2},
    };
    for (const Case& c : cases) {
        uint32_t record = 0;
        EXPECT_EQ(MemHash(&record, c.bytes.data(), c.bytes.size()), &record);
        EXPECT_EQ(record, c.expected) << c.bytes.size() << " bytes";
    }
}

TEST(MemHash, OfAValueIsOverItsBytesLeastSignificantFirst) {
    struct Case {
        uint32_t value, expected;
    } cases[] = {
        {0, 0x1D6AD148},          {1, 0x4612727E},    {0x12345678, 0x3C4CEC63},
        {0xFFFFFFFF, 0xD217CE3C}, {1000, 0xFCA69AA6},
    };
    for (const Case& c : cases) {
        // Shifting fixes the byte order whatever the host uses: 0x12345678 becomes 78 56 34 12.
        const uint8_t bytes[4] = {uint8_t(c.value), uint8_t(c.value >> 8), uint8_t(c.value >> 16),
                                  uint8_t(c.value >> 24)};
        uint32_t record;
        MemHash(&record, bytes, 4);
        EXPECT_EQ(record, c.expected) << c.value;
        EXPECT_EQ(MemHashU32(c.value), c.expected) << c.value;
    }
}

// The inlined value hash takes its first two steps from a derived table: it must
// agree with the byte-by-byte rule everywhere.
TEST(MemHash, ValueHashAgreesWithTheByteRule) {
    std::mt19937 rng(1);
    for (int i = 0; i < 100000; ++i) {
        // The first 65536 values hold the same 16-bit number in both halves, 0x1234 giving
        // 0x12341234, so each half takes every 16-bit pattern. The rest come from a generator with
        // a fixed seed.
        uint32_t value = i < 65536 ? uint32_t(i) * 0x10001u : uint32_t(rng());
        const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                  uint8_t(value >> 24)};
        uint32_t record;
        MemHash(&record, bytes, 4);
        ASSERT_EQ(MemHashU32(value), record) << value;
    }
}

} // namespace

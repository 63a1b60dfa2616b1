#include "Net/Msg/MsgUtil.h"

#include "Base/Crypt/CptApi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#ifndef _WIN32
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rc4.h>
#endif

TEST(MsgCipher, KeySetUpAndStream) {
    uint8_t key[20];
    for (int k = 0; k < 20; ++k)
        key[k] = uint8_t(0xa0 + k);
    std::vector<uint8_t> data(3000);
    for (size_t k = 0; k < data.size(); ++k)
        data[k] = uint8_t(k * 7);

    MsgCipherState whole;
    MsgCipherInit(&whole, 20, key);
    EXPECT_EQ(whole.i, 0u);
    EXPECT_EQ(whole.j, 0u);
    std::vector<uint8_t> once(data.size());
    MsgCipherProcess(&whole, uint32_t(data.size()), data.data(), once.data());
    EXPECT_NE(once, data);

    // In place and in pieces of any size: the same stream.
    MsgCipherState pieces;
    MsgCipherInit(&pieces, 20, key);
    std::vector<uint8_t> inPlace = data;
    for (size_t at = 0, step = 1; at < inPlace.size(); at += step, step = step * 3 % 17 + 1) {
        size_t n = std::min(step, inPlace.size() - at);
        MsgCipherProcess(&pieces, uint32_t(n), inPlace.data() + at, inPlace.data() + at);
    }
    EXPECT_EQ(inPlace, once);

    // A short key is the same key padded with zeros.
    uint8_t padded[20] = {1, 2, 3, 4, 5};
    MsgCipherState shortKey, padKey;
    MsgCipherInit(&shortKey, 5, padded);
    MsgCipherInit(&padKey, 20, padded);
    EXPECT_EQ(std::memcmp(&shortKey, &padKey, sizeof(shortKey)), 0);

    // The key is mixed before the schedule: not plain RC4 of the key bytes.
    uint8_t mixed[20];
    std::memcpy(mixed, key, 20);
    ICryptKeyMix(mixed);
    EXPECT_NE(std::memcmp(mixed, key, 20), 0);
#ifndef _WIN32
    // RC4 over the mixed key, by OpenSSL.
    RC4_KEY peer;
    RC4_set_key(&peer, 20, mixed);
    std::vector<uint8_t> expected(data.size());
    RC4(&peer, data.size(), data.data(), expected.data());
    EXPECT_EQ(once, expected);
#endif
}

TEST(MsgBitReader, ReadsResumeAcrossData) {
    MsgBitReader reader = {};
    const uint8_t first[] = {0x11, 0x22, 0x33};
    const uint8_t second[] = {0x44, 0x55, 0x66, 0x77};
    MsgBitReaderSetData(&reader, first, 2);
    uint32_t value = 0;
    ASSERT_TRUE(MsgBitReaderRead(&reader, 8, 0xff, &value, 4));
    EXPECT_EQ(value, 0x11u);
    EXPECT_FALSE(MsgBitReaderRead(&reader, 32, 0xffffffff, &value, 4));
    EXPECT_TRUE(MsgBitReaderHasData(&reader));
    MsgBitReaderSetData(&reader, first + 2, 1);
    EXPECT_FALSE(MsgBitReaderRead(&reader, 32, 0xffffffff, &value, 4));
    MsgBitReaderSetData(&reader, second, 4);
    ASSERT_TRUE(MsgBitReaderRead(&reader, 32, 0xffffffff, &value, 4));
    EXPECT_EQ(value, 0x55443322u);
    EXPECT_FALSE(MsgBitReaderRead(&reader, 24, 0xffffff, &value, 4));
    MsgBitReaderSetData(&reader, second, 1);
    ASSERT_TRUE(MsgBitReaderRead(&reader, 24, 0xffff, &value, 4));
    EXPECT_EQ(value, 0x7766u); // masked
    EXPECT_FALSE(MsgBitReaderHasData(&reader));
    uint8_t out[4] = {};
    MsgBitReaderSetData(&reader, second, 4);
    EXPECT_EQ(MsgBitReaderCopy(&reader, out, 3), 3u);
    EXPECT_EQ(MsgBitReaderCopy(&reader, out + 3, 3), 1u);
    EXPECT_EQ(std::memcmp(out, second, 4), 0);
}

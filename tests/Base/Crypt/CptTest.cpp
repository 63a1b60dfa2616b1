/*
 * Checks SHA-1 and SHA-256 hashing, the RC4 stream cipher and key derivation against published
 * vectors, OpenSSL and fixed values. Small helpers wrap the calls and return hex strings or byte
 * vectors, so most tests come down to comparing two results. Random input comes from generators
 * with fixed seeds, so a failure can be repeated. Some tests go below the public calls, to the
 * block functions and the key mixing step. The OpenSSL comparisons are built only outside Windows,
 * and wrong arguments are tested last, by their exit code and message.
 */
#include "Base/Crypt/CptApi.h"
#include "Base/Crypt/CptSha.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/rc4.h>
#endif

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// The standard fixes the mt19937 sequence, so a seed names the same bytes in every run and on
// every platform.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(gen());
    return v;
}

std::string Hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t k = 0; k < n; ++k) {
        s += digits[p[k] >> 4];
        s += digits[p[k] & 15];
    }
    return s;
}

// SHA-1 in standard byte order: each digest word most significant byte first.
std::string Sha1Hex(const void* data, size_t bytes) {
    uint32_t words[5];
    CryptHashV(CRYPT_ALGORITHM_SHA1, words, uint32_t(bytes), data);
    uint8_t standard[20];
    // Shifting takes the bytes by value, so the result does not depend on the machine's byte
    // order: 0xda39a3ee gives da 39 a3 ee.
    for (int k = 0; k < 5; ++k)
        for (int b = 0; b < 4; ++b)
            standard[4 * k + b] = uint8_t(words[k] >> (24 - 8 * b));
    return Hex(standard, 20);
}

// Unlike SHA-1, this digest comes back as bytes already in standard order, so it needs no
// conversion.
std::string Sha256Hex(const void* data, size_t bytes) {
    uint8_t digest[32];
    CryptHashV(CRYPT_ALGORITHM_SHA256, digest, uint32_t(bytes), data);
    return Hex(digest, 32);
}

// FIPS 180-4 examples, including the two-block messages whose padding spills into a
// second block and the million a's.
TEST(CryptHash, StandardVectors) {
    // The 56-byte text is an edge case: with the marker byte and the 8-byte length it needs 65
    // bytes, one more than a block.
    struct Case {
        std::string text;
        const char* sha1;
        const char* sha256;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
         "mnopqrsmnopqrstnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sha1Hex(c.text.data(), c.text.size()), c.sha1) << c.text.size();
        EXPECT_EQ(Sha256Hex(c.text.data(), c.text.size()), c.sha256) << c.text.size();
    }
}

// Sha1Hex relies on this: the words are right by value, so on a little-endian machine their bytes
// in memory are not in the usual SHA-1 order. The test also pins down that a null buffer is
// accepted for 0 bytes.
TEST(CryptHash, Sha1DigestWordsAreInMachineOrder) {
    uint32_t words[5];
    CryptHashV(CRYPT_ALGORITHM_SHA1, words, 0, nullptr);
    EXPECT_EQ(words[0], 0xda39a3eeu);
    EXPECT_EQ(words[4], 0xafd80709u);
}

// The list form hashes the concatenation, wherever the buffers split it, and
// across the buffered-block boundaries of the update step.
TEST(CryptHash, BufferListsEqualOneBuffer) {
    std::vector<uint8_t> data = RandomBytes(300, 1);
    for (uint32_t algorithm : {CRYPT_ALGORITHM_SHA1, CRYPT_ALGORITHM_SHA256}) {
        // SHA-1 fills only 20 of the 32 bytes, so comparing more would read bytes that no hash
        // wrote.
        const size_t size = algorithm == CRYPT_ALGORITHM_SHA1 ? 20 : 32;
        uint8_t whole[32], split[32];
        const char* ab = "ab";
        const char* c = "c";
        const uint32_t abcBytes[] = {2, 1};
        const void* abcData[] = {ab, c};
        CryptHash(algorithm, split, 2, abcBytes, abcData);
        CryptHashV(algorithm, whole, 3, "abc");
        EXPECT_EQ(0, std::memcmp(whole, split, size)) << algorithm;

        CryptHashV(algorithm, whole, uint32_t(data.size()), data.data());
        for (uint32_t a = 0; a <= data.size(); a += 7) {
            for (uint32_t b = a; b <= data.size(); b += 29) {
                // The four lengths add up to 300 for any split. The third piece is null with
                // length 0 and must be passed over; a = b makes the second empty as well.
                const uint32_t bytes[] = {a, b - a, 0, uint32_t(data.size()) - b};
                const void* ptrs[] = {data.data(), data.data() + a, nullptr, data.data() + b};
                // Without this, a call that wrote nothing would pass on the digest left by the
                // split before.
                std::memset(split, 0, sizeof(split));
                CryptHash(algorithm, split, 4, bytes, ptrs);
                ASSERT_EQ(0, std::memcmp(whole, split, size)) << algorithm << " " << a << " " << b;
            }
        }
    }
}

// The instruction path against the portable reference, from random states over
// one and several blocks.
TEST(CryptHash, InstructionPathMatchesPortable) {
    // Running the SHA instructions on a CPU without them would crash the test program, not just
    // fail one test.
    if (!IShaNiAvailable())
        GTEST_SKIP() << "no SHA instructions on this CPU";
    std::mt19937 gen(2);
    std::vector<uint8_t> data = RandomBytes(64 * 40, 3);
    for (int round = 0; round < 200; ++round) {
        size_t blocks = 1 + gen() % 40;
        // Both paths start from the same random state. SHA-1 has five state words and SHA-256
        // eight, hence 20 and 32 bytes below; the spare words are not compared for SHA-1.
        uint32_t a[8], b[8];
        for (int k = 0; k < 8; ++k)
            a[k] = b[k] = gen();
        IShaBlocksPortable(a, data.data(), blocks);
        IShaBlocksNi(b, data.data(), blocks);
        ASSERT_EQ(0, std::memcmp(a, b, 20)) << "SHA-1 blocks " << blocks;
        for (int k = 0; k < 8; ++k)
            a[k] = b[k] = gen();
        ISha256BlocksPortable(a, data.data(), blocks);
        ISha256BlocksNi(b, data.data(), blocks);
        ASSERT_EQ(0, std::memcmp(a, b, 32)) << "SHA-256 blocks " << blocks;
    }
}

TEST(CryptHash, ReportsTheInstructionPathWhereTheCpuHasIt) {
#if defined(__x86_64__) && !defined(_WIN32)
    // Read the flag the way the kernel sees it, so a broken check shows as a failure
    // rather than a silent slow-down.
    bool cpuHasSha = __builtin_cpu_supports("sha");
    // InstructionPathMatchesPortable skips itself when IShaNiAvailable says no, so without this a
    // check that is wrongly false would go unseen.
    EXPECT_EQ(IShaNiAvailable(), cpuHasSha);
#else
    GTEST_SKIP() << "checked on the host";
#endif
}

#ifndef _WIN32
// Hashes the first n bytes. The buffer starts at OpenSSL's largest digest size and is cut to the
// length it reports.
std::vector<uint8_t> OpensslDigest(const EVP_MD* md, const std::vector<uint8_t>& data, size_t n) {
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned len = 0;
    EVP_Digest(data.data(), n, out.data(), &len, md, nullptr);
    out.resize(len);
    return out;
}

TEST(CryptHash, MatchesOpensslOnRandomInput) {
    std::mt19937 gen(4);
    std::vector<uint8_t> data = RandomBytes(20000, 5);
    for (int i = 0; i < 500; ++i) {
        // The first 200 rounds take each length from 0 to 199, crossing the 64-byte block and
        // padding edges; the rest draw lengths up to 19999.
        size_t n = i < 200 ? size_t(i) : gen() % data.size();
        std::vector<uint8_t> sha1 = OpensslDigest(EVP_sha1(), data, n);
        std::vector<uint8_t> sha256 = OpensslDigest(EVP_sha256(), data, n);
        ASSERT_EQ(Sha1Hex(data.data(), n), Hex(sha1.data(), sha1.size())) << n;
        ASSERT_EQ(Sha256Hex(data.data(), n), Hex(sha256.data(), sha256.size())) << n;
    }
}
#endif

// RC4 XORs its keystream into the data, so encrypting zeros yields the keystream itself, from its
// first byte.
std::vector<uint8_t> Rc4Stream(const std::vector<uint8_t>& key, size_t n) {
    HCryptKey h = CryptKeyCreate(CRYPT_ALGORITHM_RC4, uint32_t(key.size()), key.data());
    std::vector<uint8_t> zeros(n);
    TArray<uint8_t> out;
    CryptProcess(h, &out, uint32_t(n), zeros.data());
    HandleClose(h);
    return std::vector<uint8_t>(out.begin(), out.end());
}

// RFC 6229 keystreams of the keys 01 02 03 ... for four key lengths, at offsets
// from the start to past 4 KB.
TEST(CryptRc4, Rfc6229Keystreams) {
    struct Case {
        size_t keyBytes;
        size_t offset;
        const char* stream;
    } cases[] = {
        {5, 0, "b2396305f03dc027ccc3524a0a1118a8"},
        {5, 16, "6982944f18fc82d589c403a47a0d0919"},
        {5, 240, "28cb1132c96ce286421dcaadb8b69eae"},
        {5, 4080, "068326a2118416d21f9d04b2cd1ca050"},
        {5, 4096, "ff25b58995996707e51fbdf08b34d875"},
        {8, 0, "97ab8a1bf0afb96132f2f67258da15a8"},
        {8, 1520, "1fe8986713f07c3d9ae1c163ff8cf9d3"},
        {8, 4096, "3fb46e2c8f0f068edce8cdcd7dfc5862"},
        {16, 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
        {16, 256, "d39d566bc6bce3010768151549f3873f"},
        {16, 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
        {32, 0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
        {32, 1520, "40f250b26d1f096a4afd4c340a588815"},
        {32, 4096, "f3e4c0a2e02d1d01f7f0a74618af2b48"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> key(c.keyBytes);
        for (size_t k = 0; k < key.size(); ++k)
            key[k] = uint8_t(k + 1);
        // The stream is made from the start each time, since the key only moves forward, and its
        // last 16 bytes are compared.
        std::vector<uint8_t> stream = Rc4Stream(key, c.offset + 16);
        EXPECT_EQ(Hex(stream.data() + c.offset, 16), c.stream) << c.keyBytes << " @" << c.offset;
    }
}

// The key's position carries over between calls of every length, and processing
// twice with fresh keys of the same bytes restores the data.
TEST(CryptRc4, PositionCarriesOverAndTwiceRestores) {
    std::vector<uint8_t> key = {'S', 'e', 'c', 'r', 'e', 't'};
    const char* plain = "Attack at dawn";
    HCryptKey h = CryptKeyCreate(CRYPT_ALGORITHM_RC4, uint32_t(key.size()), key.data());
    TArray<uint8_t> out;
    CryptProcess(h, &out, 14, plain);
    EXPECT_EQ(Hex(out.Ptr(), out.Count()), "45a01f645fc35b383552544b9bf5");
    HandleClose(h);

    std::vector<uint8_t> data = RandomBytes(1000, 6);
    std::vector<uint8_t> whole = Rc4Stream(key, data.size());
    h = CryptKeyCreate(CRYPT_ALGORITHM_RC4, uint32_t(key.size()), key.data());
    std::vector<uint8_t> pieces;
    std::mt19937 gen(7);
    for (size_t at = 0; at < data.size();) {
        // Pieces run from 0 to 19 bytes, so calls of length 0 can occur and must not move the
        // position.
        size_t n = std::min<size_t>(gen() % 20, data.size() - at);
        CryptProcess(h, &out, uint32_t(n), data.data() + at);
        // XOR with the input leaves the keystream. out is reused and read from index 0, so each
        // call has to replace its content, not append.
        for (uint32_t k = 0; k < n; ++k)
            pieces.push_back(out[k] ^ data[at + k]);
        at += n;
    }
    HandleClose(h);
    EXPECT_EQ(pieces, whole);

    // In place, twice.
    HCryptKey enc = CryptKeyCreate(CRYPT_ALGORITHM_RC4, 5, "abcde");
    // Each handle has its own position, so decrypting takes a second key; going on with enc would
    // apply a later part of the stream.
    HCryptKey dec = CryptKeyCreate(CRYPT_ALGORITHM_RC4, 5, "abcde");
    TArray<uint8_t> buffer;
    buffer.Add(data.data(), uint32_t(data.size()));
    // Source and destination are the same array here, so CryptProcess must not lose the input
    // while it prepares the output.
    CryptProcess(enc, &buffer, buffer.Count(), buffer.Ptr());
    EXPECT_NE(0, std::memcmp(buffer.Ptr(), data.data(), data.size()));
    CryptProcess(dec, &buffer, buffer.Count(), buffer.Ptr());
    EXPECT_EQ(0, std::memcmp(buffer.Ptr(), data.data(), data.size()));
    HandleClose(enc);
    HandleClose(dec);
}

#ifndef _WIN32
TEST(CryptRc4, MatchesOpensslOnRandomKeys) {
    std::mt19937 gen(8);
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> key = RandomBytes(1 + gen() % 256, gen());
        std::vector<uint8_t> data = RandomBytes(gen() % 3000, gen());
        RC4_KEY ref;
        RC4_set_key(&ref, int(key.size()), key.data());
        std::vector<uint8_t> expected(data.size());
        // OpenSSL is not called for empty data, but CryptProcess still gets a call of length 0 and
        // must return an empty array.
        if (!data.empty())
            RC4(&ref, data.size(), data.data(), expected.data());
        HCryptKey h = CryptKeyCreate(CRYPT_ALGORITHM_RC4, uint32_t(key.size()), key.data());
        TArray<uint8_t> out;
        CryptProcess(h, &out, uint32_t(data.size()), data.data());
        HandleClose(h);
        ASSERT_EQ(out.Count(), expected.size());
        ASSERT_EQ(0, std::memcmp(out.Ptr(), expected.data(), expected.size()))
            << "key " << key.size() << " data " << data.size();
    }
}
#endif

std::vector<uint8_t> Derive(const std::vector<uint8_t>& material) {
    TArray<uint8_t> out;
    CryptKeyDerive(CRYPT_ALGORITHM_RC4, 0, uint32_t(material.size()), material.data(), &out);
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Takes its argument by value, so the in-place mix works on a copy. ICryptKeyMix gets a bare
// pointer, so the vector must hold the full 20 bytes.
std::vector<uint8_t> Mixed(std::vector<uint8_t> folded) {
    ICryptKeyMix(folded.data());
    return folded;
}

// Short material repeats, long material folds onto the first 20 bytes.
TEST(CryptKeyDerive, RepeatsShortAndFoldsLongMaterial) {
    std::vector<uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two full repeats and the first four bytes make 20.
    EXPECT_EQ(Derive(eight), Mixed({1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4}));

    std::vector<uint8_t> thirty = RandomBytes(30, 9);
    std::vector<uint8_t> folded(thirty.begin(), thirty.begin() + 20);
    for (int k = 0; k < 10; ++k)
        folded[k] ^= thirty[20 + k];
    EXPECT_EQ(Derive(thirty), Mixed(folded));

    std::vector<uint8_t> twenty = RandomBytes(20, 10);
    EXPECT_EQ(Derive(twenty), Mixed(twenty));
    std::vector<uint8_t> fortyOne = RandomBytes(41, 11);
    folded.assign(fortyOne.begin(), fortyOne.begin() + 20);
    // Byte 40 wraps round a second time: position 0 ends up as bytes 0, 20 and 40 XORed together.
    for (int k = 20; k < 41; ++k)
        folded[k % 20] ^= fortyOne[k];
    EXPECT_EQ(Derive(fortyOne), Mixed(folded));
}

// The mixing step is part of the encrypted data's format: these values must never
// change. Every input bit moves many output bits.
TEST(CryptKeyDerive, MixingStepIsFixed) {
    std::vector<uint8_t> zeros(20, 0);
    std::vector<uint8_t> counting(20);
    for (int k = 0; k < 20; ++k)
        counting[k] = uint8_t(k);
    EXPECT_EQ(Hex(Mixed(zeros).data(), 20), "605a4b762172f86df654db88d09ab406cc0327f1");
    EXPECT_EQ(Hex(Mixed(counting).data(), 20), "ceb0193a1adfa9f9d14f0e45d60a6fe5021136e8");
    std::vector<uint8_t> base = Mixed(zeros);
    // Sets each of the 160 input bits in turn and counts the output bits that differ from the
    // result for all zeros. An ideal mix would change about 80; 30 is a loose floor.
    for (int bit = 0; bit < 160; ++bit) {
        std::vector<uint8_t> in(20, 0);
        in[bit / 8] = uint8_t(1 << (bit % 8));
        std::vector<uint8_t> out = Mixed(in);
        int changed = 0;
        for (int k = 0; k < 20; ++k)
            changed += __builtin_popcount(out[k] ^ base[k]);
        EXPECT_GE(changed, 30) << "bit " << bit;
    }
}

// Each call runs in a child process that must exit with code 1 and print the message to stderr, so
// the test program itself survives.
TEST(CryptDeathTest, BadArguments) {
    uint8_t digest[32];
    TArray<uint8_t> out;
    EXPECT_EXIT(CryptHashV(3, digest, 0, nullptr), ExitedWithCode(1),
                HasSubstr("No valid case for switch variable 'algorithm'"));
    // SHA-1 is a valid algorithm for hashing but not for a key.
    EXPECT_EXIT(CryptKeyCreate(CRYPT_ALGORITHM_SHA1, 1, "k"), ExitedWithCode(1),
                HasSubstr("No valid case for switch variable 'algorithm'"));
    EXPECT_EXIT(CryptKeyCreate(CRYPT_ALGORITHM_RC4, 0, "k"), ExitedWithCode(1),
                HasSubstr("Assertion: bytes"));
    EXPECT_EXIT(CryptKeyDerive(CRYPT_ALGORITHM_RC4, 0, 0, "k", &out), ExitedWithCode(1),
                HasSubstr("Assertion: bytes"));
    // Null fails only together with a nonzero length; Sha1DigestWordsAreInMachineOrder hashes null
    // with 0 bytes.
    EXPECT_EXIT(CryptHashV(CRYPT_ALGORITHM_SHA1, digest, 1, nullptr), ExitedWithCode(1),
                HasSubstr("Assertion: buffer || !bytes"));
}

} // namespace

// The stream layer: frame search, formats, frame sizes, the destination check,
// reopening and the reservoir; and the decoding steps against their float models.
#include "Mp3TestFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace {

class Mp3Api : public ::testing::Test {
protected:
    void SetUp() override { Mp3Startup(); }
    std::unique_ptr<Mp3Stream> m_mp = std::make_unique<Mp3Stream>();
};

TEST_F(Mp3Api, FormatAndFrameBytesPerStream) {
    struct Case {
        const char* name;
        uint32_t avgBytes, block, frameBytes;
    };
    const Case cases[] = {
        {"Mono44Cbr", 88200, 2, 2304},
        {"Joint22Cbr", 88200, 4, 2304},
        {"Stereo48Cbr", 192000, 4, 4608},
        {"Mono8Cbr", 16000, 2, 1152},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mp3TestFixture& f = Mp3TestFixtureNamed(c.name);
        SndWaveFormat format = {};
        ASSERT_TRUE(Mp3Open(m_mp.get(), f.data, f.bytes, &format));
        EXPECT_EQ(format.formatTag, SND_WAVE_FORMAT_PCM);
        EXPECT_EQ(format.channels, f.channels);
        EXPECT_EQ(format.samplesPerSec, f.rate);
        EXPECT_EQ(format.avgBytesPerSec, c.avgBytes);
        EXPECT_EQ(format.blockAlign, c.block);
        EXPECT_EQ(format.bitsPerSample, 16);
        EXPECT_EQ(Mp3GetFrameBytes(f.rate, f.channels, 2), c.frameBytes);
        uint8_t buffer[MP3_PCM_BYTES];
        uint8_t* dst = buffer;
        uint32_t room = sizeof(buffer);
        ASSERT_EQ(Mp3Decode(m_mp.get(), &dst, &room), 1);
        EXPECT_EQ(uint32_t(dst - buffer), c.frameBytes);
        EXPECT_EQ(room, sizeof(buffer) - c.frameBytes);
    }
}

TEST_F(Mp3Api, ShortDestinationDropsOneFrame) {
    const Mp3TestFixture& f = Mp3TestFixtureNamed("Mono44Cbr");
    std::vector<int16_t> all = Mp3TestDecodeAll(m_mp.get(), f.data, f.bytes);
    ASSERT_TRUE(Mp3Open(m_mp.get(), f.data, f.bytes, nullptr));
    uint8_t buffer[2304];
    uint8_t* dst = buffer;
    uint32_t room = 2303;
    EXPECT_EQ(Mp3Decode(m_mp.get(), &dst, &room), -2);
    EXPECT_EQ(dst, buffer);
    EXPECT_EQ(room, 2303u);
    room = 2304;
    EXPECT_EQ(Mp3Decode(m_mp.get(), &dst, &room), 1);
    EXPECT_EQ(room, 0u);
    EXPECT_EQ(std::memcmp(buffer, all.data() + 1152, 2304), 0); // the second frame
}

TEST_F(Mp3Api, ReopeningRestartsAndTheEndReturnsZero) {
    const Mp3TestFixture& f = Mp3TestFixtureNamed("Joint44Vbr");
    uint32_t frames1 = 0, frames2 = 0;
    std::vector<int16_t> first = Mp3TestDecodeAll(m_mp.get(), f.data, f.bytes, &frames1);
    uint8_t buffer[MP3_PCM_BYTES];
    uint8_t* dst = buffer;
    uint32_t room = sizeof(buffer);
    EXPECT_EQ(Mp3Decode(m_mp.get(), &dst, &room), 0);
    std::vector<int16_t> second = Mp3TestDecodeAll(m_mp.get(), f.data, f.bytes, &frames2);
    EXPECT_GT(frames1, 10u);
    EXPECT_EQ(frames1, frames2);
    EXPECT_EQ(first, second);
}

// A header whose last byte is 4,096 bytes past the start is found; one byte later not.
TEST_F(Mp3Api, SearchWindowBound) {
    const Mp3TestFixture& f = Mp3TestFixtureNamed("Mono44Cbr");
    for (uint32_t skip : {0u, 4092u, 4093u}) {
        SCOPED_TRACE(skip);
        std::vector<uint8_t> data(skip, 0xFF); // sync bits with an invalid remainder
        for (uint32_t i = 0; i < skip; i += 2)
            data[i] = 0;
        data.insert(data.end(), f.data, f.data + f.bytes);
        uint32_t frames = 0;
        Mp3TestDecodeAll(m_mp.get(), data.data(), uint32_t(data.size()), &frames);
        EXPECT_EQ(Mp3Open(m_mp.get(), data.data(), uint32_t(data.size()), nullptr), skip <= 4092);
        EXPECT_EQ(frames > 0, skip <= 4092);
    }
}

TEST_F(Mp3Api, OtherLayersAndForeignRatesAreSkipped) {
    const Mp3TestFixture& f = Mp3TestFixtureNamed("Mono44Cbr");
    std::vector<uint8_t> data(f.data, f.data + f.bytes);
    for (uint8_t layerBits : {uint8_t(0x06), uint8_t(0x04), uint8_t(0x00)}) { // I, II, reserved
        std::vector<uint8_t> other = data;
        for (size_t i = 0; i + 1 < other.size(); ++i)
            if (other[i] == 0xFF && (other[i + 1] & 0xE0) == 0xE0)
                other[i + 1] = uint8_t((other[i + 1] & ~0x06) | layerBits);
        EXPECT_FALSE(Mp3Open(m_mp.get(), other.data(), uint32_t(other.size()), nullptr));
    }
    // A 24 kHz stream after the 44.1 kHz one: only the first one's frames decode.
    const Mp3TestFixture& g = Mp3TestFixtureNamed("Mono24Cbr");
    uint32_t framesF = 0, framesBoth = 0;
    Mp3TestDecodeAll(m_mp.get(), f.data, f.bytes, &framesF);
    data.insert(data.end(), g.data, g.data + g.bytes);
    std::vector<int16_t> both =
        Mp3TestDecodeAll(m_mp.get(), data.data(), uint32_t(data.size()), &framesBoth);
    uint32_t framesG = 0;
    Mp3TestDecodeAll(m_mp.get(), g.data, g.bytes, &framesG);
    // A false sync inside the other stream's data may pass as one more frame.
    EXPECT_GE(framesBoth, framesF);
    EXPECT_LE(framesBoth, framesF + 1);
    EXPECT_GT(framesG, 2u);
}

TEST_F(Mp3Api, TruncatedLastFrameAndMissingReservoir) {
    const Mp3TestFixture& f = Mp3TestFixtureNamed("Joint44Cbr");
    uint32_t frames = 0, cutFrames = 0;
    std::vector<int16_t> all = Mp3TestDecodeAll(m_mp.get(), f.data, f.bytes, &frames);
    // Cut inside the last frame's main data: that frame still decodes, zero-filled.
    std::vector<int16_t> cut = Mp3TestDecodeAll(m_mp.get(), f.data, f.bytes - 100, &cutFrames);
    EXPECT_EQ(cutFrames, frames);
    EXPECT_TRUE(std::equal(cut.begin(), cut.end() - 2304, all.begin()));
    // Started at a frame whose data began in earlier frames: it gives nothing.
    const uint8_t* mid = f.data + 2000;
    while (!(mid[0] == 0xFF && (mid[1] & 0xE0) == 0xE0 && (mid[4] << 1 | mid[5] >> 7)))
        ++mid;
    ASSERT_TRUE(Mp3Open(m_mp.get(), mid, uint32_t(f.data + f.bytes - mid), nullptr));
    uint8_t buffer[MP3_PCM_BYTES];
    uint8_t* dst = buffer;
    uint32_t room = sizeof(buffer);
    EXPECT_EQ(Mp3Decode(m_mp.get(), &dst, &room), 0);
    EXPECT_EQ(room, sizeof(buffer));
}

TEST(Mp3Bits, ReadsPastTheEndGiveZeros) {
    const uint8_t data[3] = {0xA5, 0xFF, 0x81};
    struct Case {
        uint32_t at, count, want;
    };
    const Case cases[] = {
        {0, 8, 0xA5}, {4, 8, 0x5F}, {16, 8, 0x81}, {23, 1, 1},        {23, 2, 0x2},
        {24, 1, 0},   {24, 24, 0},  {1000, 13, 0}, {0, 24, 0xA5FF81},
    };
    for (const Case& c : cases) {
        Mp3Bits bits;
        Mp3BitsInit(&bits, data, 3);
        bits.bitPos = c.at;
        EXPECT_EQ(Mp3BitsGet(&bits, c.count), c.want) << c.at << " " << c.count;
        EXPECT_EQ(bits.bitPos, c.at + c.count);
    }
}

class Mp3Steps : public ::testing::Test {
protected:
    void SetUp() override { Mp3Startup(); }
};

// Every code word of every table decodes to its own value and length.
TEST_F(Mp3Steps, EveryHuffmanCodeDecodes) {
    // Tables and their sizes; tables 16-23 and 24-31 share codes.
    const uint32_t tables[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 24};
    const uint32_t dims[] = {2, 3, 3, 4, 4, 6, 6, 6, 8, 8, 8, 16, 16, 16, 16};
    for (uint32_t t = 0; t < 15; ++t) {
        // Decode every 19-bit pattern's first code and check that the patterns of one
        // value agree: a complete prefix code maps each pattern to exactly one value.
        uint32_t seen[256] = {};
        for (uint32_t pattern = 0; pattern < (1u << 19); ++pattern) {
            uint8_t bytes[3] = {uint8_t(pattern >> 11), uint8_t(pattern >> 3),
                                uint8_t(pattern << 5)};
            Mp3Bits bits;
            Mp3BitsInit(&bits, bytes, 3);
            uint32_t x = 99, y = 99;
            ASSERT_TRUE(Mp3HuffmanPair(tables[t], &bits, &x, &y));
            ASSERT_LT(x, dims[t]);
            ASSERT_LT(y, dims[t]);
            ASSERT_GE(bits.bitPos, 1u);
            ASSERT_LE(bits.bitPos, 19u);
            seen[x * 16 + y] = 1;
        }
        uint32_t values = 0;
        for (uint32_t v : seen)
            values += v;
        EXPECT_EQ(values, dims[t] * dims[t]) << "table " << tables[t];
    }
    Mp3Bits bits;
    uint32_t x, y;
    for (uint32_t t : {0u, 4u, 14u})
        EXPECT_FALSE(Mp3HuffmanPair(t, &bits, &x, &y));
}

TEST_F(Mp3Steps, SynthesisMatchesTheFloatModelAndClips) {
    for (uint32_t level : {0u, 1u, 2u}) {
        uint32_t was = Mp3SetVectorLevel(level);
        std::mt19937 gen(3);
        std::uniform_real_distribution<float> dist(-0.05f, 0.05f);
        auto state = std::make_unique<Mp3ChannelState>();
        std::memset(state.get(), 0, sizeof(*state));
        float history[1024] = {};
        int maxDiff = 0;
        for (uint32_t slot = 0; slot < 64; ++slot) {
            float in[32], ref[32];
            int16_t out[32];
            for (float& v : in)
                // The last slots overflow 16 bits, the very last even 32 bits once scaled.
                v = dist(gen) * (slot >= 56 ? 1e7f : slot >= 48 ? 200.0f : 1.0f);
            Mp3Synthesize(state.get(), in, out, 1);
            Mp3SynthesizeReference(history, in, ref);
            for (uint32_t j = 0; j < 32; ++j) {
                float r =
                    std::fmax(-32768.0f, std::fmin(32767.0f, std::nearbyint(ref[j] * 32768.0f)));
                int d = std::abs(int(out[j]) - int(r));
                maxDiff = d > maxDiff ? d : maxDiff;
            }
        }
        Mp3SetVectorLevel(was);
        EXPECT_LE(maxDiff, 1) << level;
    }
}

// The vector forms of the transforms and the window do the portable forms' operations in
// the same order: every stream decodes to the same samples with each.
TEST_F(Mp3Steps, VectorFormsMatchThePortableOnes) {
    auto mp = std::make_unique<Mp3Stream>();
    for (uint32_t i = 0; i < g_mp3TestFixtureCount; ++i) {
        const Mp3TestFixture& f = g_mp3TestFixtures[i];
        SCOPED_TRACE(f.name);
        uint32_t was = Mp3SetVectorLevel(0);
        std::vector<int16_t> portable = Mp3TestDecodeAll(mp.get(), f.data, f.bytes);
        ASSERT_GT(portable.size(), 1000u);
        for (uint32_t level : {1u, 2u}) {
            Mp3SetVectorLevel(level);
            EXPECT_TRUE(Mp3TestDecodeAll(mp.get(), f.data, f.bytes) == portable) << level;
        }
        Mp3SetVectorLevel(was);
    }
}

// Mixed blocks are not alias-reduced at all; long blocks are.
TEST_F(Mp3Steps, AliasReductionSkipsMixedBlocks) {
    struct Case {
        uint32_t windowSwitching, blockType, mixed;
        bool changes;
    };
    const Case cases[] = {{0, 0, 0, true}, {1, 1, 0, true}, {1, 2, 1, false}, {1, 2, 0, false}};
    for (const Case& c : cases) {
        Mp3GranuleInfo gi = {};
        gi.windowSwitching = c.windowSwitching, gi.blockType = c.blockType, gi.mixedBlock = c.mixed;
        float xr[576];
        for (uint32_t i = 0; i < 576; ++i)
            xr[i] = float(i % 19) - 9.0f;
        float before[576];
        std::memcpy(before, xr, sizeof(xr));
        Mp3AliasReduce(xr, gi, 32);
        EXPECT_EQ(std::memcmp(before, xr, sizeof(xr)) != 0, c.changes) << c.blockType << c.mixed;
        EXPECT_EQ(xr[17] != before[17], c.changes); // between subbands 0 and 1
    }
}

// Intensity position 7 leaves a band as it is, in MPEG-1 and MPEG-2; other positions
// take their ratios.
TEST_F(Mp3Steps, IntensityPositionSevenIsUntouched) {
    struct Case {
        bool mpeg1;
        int32_t pos;
        float wantLeft, wantRight;
    };
    const float k = std::exp2(-0.25f);
    const Case cases[] = {
        {true, 7, 1.0f, 0.0f},  {false, 7, 1.0f, 0.0f},
        {true, 0, 0.0f, 1.0f},  {true, 6, 1.0f, 0.0f},
        {false, 0, 1.0f, 1.0f}, {false, 1, k, 1.0f},
        {false, 2, 1.0f, k},    {false, 15, k * k * k * k * k * k * k * k, 1.0f},
    };
    for (const Case& c : cases) {
        Mp3FrameParams params = {c.mpeg1, 2, c.mpeg1 ? 0u : 3u, 1, 1};
        Mp3GranuleInfo right = {};
        int32_t sfLong[22];
        int32_t sfShort[13][3] = {};
        for (int32_t& v : sfLong)
            v = c.pos;
        float xr[2][576] = {};
        for (uint32_t i = 0; i < 576; ++i)
            xr[0][i] = 1.0f;
        Mp3JointStereo(xr, params, right, sfLong, sfShort, 0, 576);
        EXPECT_NEAR(xr[0][100], c.wantLeft, 1e-5) << c.mpeg1 << " " << c.pos;
        EXPECT_NEAR(xr[1][100], c.wantRight, 1e-5) << c.mpeg1 << " " << c.pos;
    }
}

// MPEG-2.5 at 8 kHz has band boundaries of its own; read with the 16 kHz ones the
// streams decode to noise. The expected PCM is libmpg123's, kept by the generator.
TEST_F(Mp3Steps, EightKilohertzStreamsMatchAnOutsideDecoder) {
    uint32_t checked = 0;
    auto mp = std::make_unique<Mp3Stream>();
    for (uint32_t i = 0; i < g_mp3TestFixtureCount; ++i) {
        const Mp3TestFixture& f = g_mp3TestFixtures[i];
        if (!f.peerPcm)
            continue;
        SCOPED_TRACE(f.name);
        ++checked;
        ASSERT_TRUE(Mp3Open(mp.get(), f.data, f.bytes, nullptr));
        EXPECT_EQ(mp->header.mpeg25, 1u);
        EXPECT_EQ(mp->header.rateIndex, 2u);
        std::vector<int16_t> pcm = Mp3TestDecodeAll(mp.get(), f.data, f.bytes);
        ASSERT_EQ(pcm.size(), f.peerSamples);
        int maxDiff = 0;
        double sq = 0;
        for (size_t s = 0; s < pcm.size(); ++s) {
            int d = std::abs(int(pcm[s]) - int(f.peerPcm[s]));
            maxDiff = d > maxDiff ? d : maxDiff;
            sq += double(d) * d;
        }
        EXPECT_LE(maxDiff, 2);
        EXPECT_LE(std::sqrt(sq / double(pcm.size())), 0.5);
    }
    EXPECT_EQ(checked, 2u);
}

} // namespace

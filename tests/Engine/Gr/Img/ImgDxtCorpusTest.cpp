// The same corpus must encode to the same bytes in every build (host and Windows):
// texture files are re-created from stripped ones by the encoder, so a different
// rounding anywhere (a fused multiply-add, x87 precision, a library call) would make
// re-created files differ from the originals. The digests below are shared by the
// host and Windows runs of this test.
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgTestRandom.h"

#include "Base/Rtl/Crc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct CorpusFormat {
    const char* name;
    uint32_t alphaEnc, mode;
    uint32_t encoded, decoded; // CRC-32 of the blocks and of their decoded pixels
};

const CorpusFormat s_corpusFormats[] = {
    {"DXT1", 1, 0, 0x83DB61D7, 0x2DBF5856}, {"DXT2", 2, 1, 0x60BFEE50, 0x9B2E9B07},
    {"DXT3", 2, 0, 0x07E22C5A, 0x555CAE1F}, {"DXT4", 3, 1, 0xE531385C, 0x60513D16},
    {"DXT5", 3, 0, 0x4077C059, 0x1E39C3D1}, {"DXTA", 3, 3, 0xCAFAE777, 0xA2F00E2B},
    {"DXTL", 3, 2, 0x1D81B6E9, 0x55EBC6C2},
};

// Photo-like blocks: smooth gradients with noise, edges, few-colour blocks, and alpha
// that is flat, ramped or cut out.
std::vector<uint32_t> CorpusPixels(uint32_t blocks) {
    ImgTestRandom rnd{0x2545F491};
    auto next = [&rnd] { return rnd.Next(); };
    std::vector<uint32_t> pixels;
    pixels.reserve(blocks * 16);
    for (uint32_t n = 0; n < blocks; ++n) {
        uint32_t a = next(), b = next(), kind = n % 6;
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t r = next(), px = 0;
            uint32_t t = (i % 4) * 85 * (kind == 3 ? 0 : 1) + (i / 4) * 20;
            t = t > 255 ? 255 : t;
            for (int s = 0; s < 32; s += 8) {
                uint32_t x = (a >> s) & 0xFF, y = (b >> s) & 0xFF;
                px |= ((x * (255 - t) + y * t) / 255) << s;
            }
            switch (kind) {
            case 0:
                px = r;
                break; // noise
            case 1:
                px ^= r & 0x07070707;
                break; // gradient with noise
            case 2:
                px = (r & 1) ? a : b;
                break; // two colours
            case 3:
                px = (px & 0xFFFFFF) | (r & 0xFF000000);
                break; // random alpha
            case 4:
                px = (px & 0xFFFFFF) | ((r & 3) ? 0xFF000000 : 0);
                break;
            default:
                px = (px & 0x00FFFFFF) | (a & 0xFF000000);
                break; // flat alpha
            }
            pixels.push_back(px);
        }
    }
    return pixels;
}

// Run with the SSE2 palette match (where the build has it) and the portable one.
class ImgDxtCorpus : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ImgDxtTestSetPortable(GetParam()); }
    void TearDown() override { ImgDxtTestSetPortable(false); }
};

TEST_P(ImgDxtCorpus, SameBytesOnEveryBuild) {
    std::vector<uint32_t> pixels = CorpusPixels(3000);
    for (const CorpusFormat& format : s_corpusFormats) {
        std::vector<uint8_t> encoded;
        std::vector<uint32_t> decoded;
        for (size_t block = 0; block < pixels.size(); block += 16) {
            uint32_t work[16], words[4], count = 0;
            for (int i = 0; i < 16; ++i)
                work[i] = pixels[block + i];
            ImgDxtEncodeBlock(words, &count, work, format.alphaEnc, format.mode);
            uint8_t bytes[16];
            for (uint32_t i = 0; i < 4 * count; ++i)
                bytes[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
            encoded.insert(encoded.end(), bytes, bytes + 4 * count);
            uint32_t out[16];
            ImgDxtDecodeBlock(out, bytes, format.alphaEnc, format.mode);
            decoded.insert(decoded.end(), out, out + 16);
        }
        // Solid blocks of every grey and a spread of colours, both forms.
        for (uint32_t v = 0; v < 256; ++v) {
            for (bool dxt1 : {true, false}) {
                uint32_t words[2];
                ImgDxtEncodeColorBlock(words, v * 0x010101u ^ (v * 0x9E3779B1u & 0xFFFFFF), dxt1);
                for (uint32_t i = 0; i < 8; ++i)
                    encoded.push_back(uint8_t(words[i / 4] >> (8 * (i % 4))));
            }
        }
        std::vector<uint8_t> decodedBytes;
        for (uint32_t p : decoded) {
            for (int s = 0; s < 32; s += 8)
                decodedBytes.push_back(uint8_t(p >> s));
        }
        uint32_t encodedCrc = CrcCompute(0, encoded.data(), encoded.size());
        uint32_t decodedCrc = CrcCompute(0, decodedBytes.data(), decodedBytes.size());
        EXPECT_EQ(encodedCrc, format.encoded)
            << format.name << std::hex << " encoded 0x" << encodedCrc;
        EXPECT_EQ(decodedCrc, format.decoded)
            << format.name << std::hex << " decoded 0x" << decodedCrc;
    }
}

INSTANTIATE_TEST_SUITE_P(Match, ImgDxtCorpus, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Portable" : "Fast";
                         });

} // namespace

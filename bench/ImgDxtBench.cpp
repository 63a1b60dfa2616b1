// bench-libs: Img squish
// DXT1 and DXT5 block encoding against libsquish (range fit and cluster fit) and
// stb_dxt (normal and high quality) on the same synthetic photo-like image: speed in
// megapixels per second and the root-mean-square error of the decoded image, side by
// side. Every result is decoded by the same decoder (ours; the block formats are the
// same), so the errors compare the encoders only.
#include "BenchUtil.h"
#include "Engine/Gr/Img/ImgDxt.h"

#include <squish.h>

#include <cstring> // stb_dxt uses memcpy without including it
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Encodes one generated image with several block compressors, then decodes each result to see how
// far it strays from the source. Pixels are stored block by block from the start, so an encoder
// gets a plain pointer to its 16 pixels and no gathering is timed. Thin wrappers give all the
// compressors one signature, and DxtBenchRun handles each of them the same way. DXT1 runs use an
// opaque copy of the image, DXT5 runs the one with alpha.
const uint32_t DXT_BENCH_SIDE = bench::Size(1024u, 128u);
// Whole blocks only, so the side must be a multiple of 4: 1,024 gives 65,536 blocks and 128 gives
// 1,024.
const uint32_t DXT_BENCH_BLOCKS = (DXT_BENCH_SIDE / 4) * (DXT_BENCH_SIDE / 4);

// Smooth shading, texture-like noise, hard edges and an alpha channel with a soft
// falloff and cut-outs, in ARGB words, already gathered block by block.
std::vector<uint32_t> DxtBenchImage() {
    std::vector<uint32_t> image(DXT_BENCH_SIDE * DXT_BENCH_SIDE);
    uint32_t state = 12345;
    auto noise = [&state] {
        state = state * 1664525 + 1013904223;
        // The top five bits give 0 to 31, shifted to -16..15. The cast to int comes first so that
        // the result can go below zero.
        return int(state >> 27) - 16;
    };
    for (uint32_t y = 0; y < DXT_BENCH_SIDE; ++y) {
        for (uint32_t x = 0; x < DXT_BENCH_SIDE; ++x) {
            double fx = x / 64.0, fy = y / 64.0;
            double r = 128 + 90 * std::sin(fx * 0.9 + std::sin(fy * 0.7) * 2);
            double g = 120 + 80 * std::sin(fy * 1.3 + fx * 0.4);
            double b = 110 + 70 * std::cos(fx * 0.5 - fy * 1.1);
            if (((x / 96) + (y / 80)) % 5 == 0) { // hard-edged shapes
                r = 255 - r;
                b = b * 0.3;
            }
            int n = noise();
            double dx = fx - 8, dy = fy - 8;
            // Alpha falls by 20 for each 64 pixels away from pixel (512, 512): 320 pixels out it
            // is 255 - 100 = 155.
            double a = 255 - 20 * std::sqrt(dx * dx + dy * dy);
            if ((x / 40 + y / 56) % 7 == 0)
                a = 0;
            // Limits the value while it is still a double, because converting a negative double to
            // an unsigned integer is undefined.
            auto clamp = [](double v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            // Alpha gets half the noise, -8 to 7, and it is added after the cut-outs were set, so
            // their alpha ends between 0 and 7.
            uint32_t argb =
                clamp(a + n / 2) << 24 | clamp(r + n) << 16 | clamp(g + n) << 8 | clamp(b + n);
            // Block order: block index, then pixel within the block.
            uint32_t block = (y / 4) * (DXT_BENCH_SIDE / 4) + x / 4;
            // At side 1,024 the pixel x = 5, y = 6 is in block 257 and goes to 257 * 16 + 2 * 4 +
            // 1 = 4,121.
            image[block * 16 + (y % 4) * 4 + x % 4] = argb;
        }
    }
    return image;
}

// One compressor. encode gets the same 16 pixels twice, as ARGB words and as RGBA bytes, reads the
// form it needs and writes blockBytes bytes to out.
struct DxtBenchCodec {
    const char* name;
    uint32_t blockBytes;
    void (*encode)(const uint32_t* argb, const uint8_t* rgba, uint8_t* out);
};

// Opaque copies of the pixels for DXT1 (the same image without its alpha).
void DxtBenchOurs1(const uint32_t* argb, const uint8_t*, uint8_t* out) {
    // The encoder is given a copy, so it can't alter the image that later runs share. The copy is
    // part of our timed cost.
    uint32_t work[16], words[4], count;
    std::memcpy(work, argb, sizeof(work));
    ImgDxtEncodeBlock(words, &count, work, 1, 0);
    std::memcpy(out, words, 8);
}
void DxtBenchOurs5(const uint32_t* argb, const uint8_t*, uint8_t* out) {
    uint32_t work[16], words[4], count;
    std::memcpy(work, argb, sizeof(work));
    ImgDxtEncodeBlock(words, &count, work, 3, 0);
    std::memcpy(out, words, 16);
}
void DxtBenchStb1(const uint32_t*, const uint8_t* rgba, uint8_t* out) {
    // With the alpha argument at 0 stb_dxt writes an 8-byte block; with 1, as in the DXT5
    // wrappers, it writes 16 bytes.
    stb_compress_dxt_block(out, rgba, 0, STB_DXT_NORMAL);
}
void DxtBenchStb1Hq(const uint32_t*, const uint8_t* rgba, uint8_t* out) {
    stb_compress_dxt_block(out, rgba, 0, STB_DXT_HIGHQUAL);
}
void DxtBenchStb5(const uint32_t*, const uint8_t* rgba, uint8_t* out) {
    stb_compress_dxt_block(out, rgba, 1, STB_DXT_NORMAL);
}
void DxtBenchStb5Hq(const uint32_t*, const uint8_t* rgba, uint8_t* out) {
    stb_compress_dxt_block(out, rgba, 1, STB_DXT_HIGHQUAL);
}
void DxtBenchSquish1Range(const uint32_t*, const uint8_t* rgba, uint8_t* out) {
    // Range fit is squish's quick method; the cluster fit used by the next wrapper searches more
    // and runs slower.
    squish::Compress(rgba, out, squish::kDxt1 | squish::kColourRangeFit);
}
void DxtBenchSquish1Cluster(const uint32_t*, const uint8_t* rgba, uint8_t* out) {
    squish::Compress(rgba, out, squish::kDxt1 | squish::kColourClusterFit);
}
void DxtBenchSquish5Range(const uint32_t*, const uint8_t* rgba, uint8_t* out) {
    squish::Compress(rgba, out, squish::kDxt5 | squish::kColourRangeFit);
}
void DxtBenchSquish5Cluster(const uint32_t*, const uint8_t* rgba, uint8_t* out) {
    squish::Compress(rgba, out, squish::kDxt5 | squish::kColourClusterFit);
}

// rmse is in channel steps on the 0 to 255 scale.
struct DxtBenchResult {
    double mpixPerSecond, rmse;
};

DxtBenchResult DxtBenchRun(const DxtBenchCodec& codec, const std::vector<uint32_t>& argb,
                           const std::vector<uint8_t>& rgba, bool withAlpha) {
    std::vector<uint8_t> out(size_t(DXT_BENCH_BLOCKS) * codec.blockBytes);
    double seconds = bench::BestSeconds([&] {
        // Blocks are 16 words apart in argb and 64 bytes apart in rgba: block 2 starts at word 32
        // and byte 128.
        for (uint32_t b = 0; b < DXT_BENCH_BLOCKS; ++b)
            codec.encode(&argb[b * 16], &rgba[b * 64], &out[size_t(b) * codec.blockBytes]);
        bench::Keep(out[0]);
    });
    double sum = 0;
    // Measures the output left by the last timed run; decoding is not part of the speed.
    for (uint32_t b = 0; b < DXT_BENCH_BLOCKS; ++b) {
        uint32_t px[16];
        ImgDxtDecodeBlock(px, &out[size_t(b) * codec.blockBytes], withAlpha ? 3 : 1, 0);
        for (int i = 0; i < 16; ++i) {
            // Visits blue, green and red, and alpha only when it was encoded. Both values become
            // doubles before the subtraction, since unsigned ones would wrap: 100 against 103 adds
            // 9 to the sum.
            for (int s = 0; s < (withAlpha ? 32 : 24); s += 8) {
                double d = double((px[i] >> s) & 0xFF) - double((argb[b * 16 + i] >> s) & 0xFF);
                sum += d * d;
            }
        }
    }
    // One sample per channel compared: 65,536 blocks without alpha make 3,145,728.
    double samples = double(DXT_BENCH_BLOCKS) * 16 * (withAlpha ? 4 : 3);
    return {double(DXT_BENCH_SIDE) * DXT_BENCH_SIDE / seconds / 1e6, std::sqrt(sum / samples)};
}

} // namespace

int main() {
    std::vector<uint32_t> image = DxtBenchImage();
    // The opaque image for DXT1, and both as RGBA bytes for the peers.
    std::vector<uint32_t> opaque(image.size());
    for (size_t i = 0; i < image.size(); ++i)
        opaque[i] = image[i] | 0xFF000000;
    // Shifts fix the byte order on any machine: 0x80FF2010 becomes FF, 20, 10, 80.
    auto toRgba = [](const std::vector<uint32_t>& argb) {
        std::vector<uint8_t> rgba(argb.size() * 4);
        for (size_t i = 0; i < argb.size(); ++i) {
            rgba[4 * i] = uint8_t(argb[i] >> 16);
            rgba[4 * i + 1] = uint8_t(argb[i] >> 8);
            rgba[4 * i + 2] = uint8_t(argb[i]);
            rgba[4 * i + 3] = uint8_t(argb[i] >> 24);
        }
        return rgba;
    };
    std::vector<uint8_t> opaqueRgba = toRgba(opaque), imageRgba = toRgba(image);

    const DxtBenchCodec ours1 = {"ours", 8, DxtBenchOurs1}, ours5 = {"ours", 16, DxtBenchOurs5};
    const DxtBenchCodec peers1[] = {{"stb_dxt", 8, DxtBenchStb1},
                                    {"stb_dxt highqual", 8, DxtBenchStb1Hq},
                                    {"squish range fit", 8, DxtBenchSquish1Range},
                                    {"squish cluster fit", 8, DxtBenchSquish1Cluster}};
    const DxtBenchCodec peers5[] = {{"stb_dxt", 16, DxtBenchStb5},
                                    {"stb_dxt highqual", 16, DxtBenchStb5Hq},
                                    {"squish range fit", 16, DxtBenchSquish5Range},
                                    {"squish cluster fit", 16, DxtBenchSquish5Cluster}};

    std::printf("\nDXT block encoding, %ux%u synthetic image (speed: higher is better; RMSE of "
                "the decoded image: lower is better)\n",
                DXT_BENCH_SIDE, DXT_BENCH_SIDE);
    std::printf("%-28s %10s %10s %7s %9s %9s %7s\n", "case (peer)", "ours MP/s", "peer MP/s",
                "speed", "ours RMSE", "peer RMSE", "RMSE");
    for (int alpha = 0; alpha < 2; ++alpha) {
        const std::vector<uint32_t>& argb = alpha ? image : opaque;
        const std::vector<uint8_t>& rgba = alpha ? imageRgba : opaqueRgba;
        DxtBenchResult ours = DxtBenchRun(alpha ? ours5 : ours1, argb, rgba, alpha);
        // The conditional can pick a whole array only because both lists have the same type and
        // length, so a peer added to one needs a counterpart in the other.
        for (const DxtBenchCodec& peer : alpha ? peers5 : peers1) {
            DxtBenchResult theirs = DxtBenchRun(peer, argb, rgba, alpha);
            // A speed ratio above 1 means ours is faster; an RMSE ratio below 1 means ours is
            // closer to the source.
            std::printf("%-28s %10.1f %10.1f %6.2fx %9.3f %9.3f %6.3fx\n",
                        (std::string(alpha ? "DXT5 vs " : "DXT1 vs ") + peer.name).c_str(),
                        ours.mpixPerSecond, theirs.mpixPerSecond,
                        ours.mpixPerSecond / theirs.mpixPerSecond, ours.rmse, theirs.rmse,
                        ours.rmse / theirs.rmse);
            // Shows each row as soon as it is ready, since the next one may take a while.
            std::fflush(stdout);
        }
    }
    return 0;
}

// bench-libs: Img squish
// DXT1 and DXT5 decoding to 32-bit pixels on a 1024 x 1024 image against libsquish's
// DecompressImage, and image flips against a memcpy of the same bytes, in megapixels
// per second.
#include "BenchUtil.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFlip.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <squish.h>

#include <cstring>
#include <vector>

namespace {

// Measures two kinds of work on square images: unpacking DXT blocks to 32-bit pixels, and flipping
// images in place. For decoding, a synthetic picture is first compressed by ImgBltLevels, and the
// same blocks then go to both decoders, which write to one shared pixel buffer. Flips run on
// pseudo-random bytes instead. Compression and filling stay outside the timed lambdas.
constexpr uint32_t DXB_BENCH_SIDE = 1024;

// Smooth gradients with noise and an alpha ramp, compressed by our own writer.
std::vector<uint8_t> DxbBenchBlocks(uint32_t format) {
    std::vector<uint32_t> image(size_t(DXB_BENCH_SIDE) * DXB_BENCH_SIDE);
    uint32_t state = 7;
    for (uint32_t y = 0; y < DXB_BENCH_SIDE; ++y) {
        for (uint32_t x = 0; x < DXB_BENCH_SIDE; ++x) {
            state = state * 1664525 + 1013904223;
            uint32_t noise = state >> 28;
            // Noise is 0 to 15, so red and green can pass 255 and wrap: at x = 1,023, 255 + 15
            // gives 14, a hard jump amid the gradient. Blue peaks at 2,046 / 8 = 255 and never
            // wraps.
            uint32_t r = (x / 4 + noise) & 0xFF, g = (y / 4 + noise) & 0xFF, b = ((x + y) / 8) & 0xFF;
            uint32_t a = (x * 255 / DXB_BENCH_SIDE) & 0xFF;
            image[size_t(y) * DXB_BENCH_SIDE + x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    // Bits per pixel decide the size: DXT1 at 4 bits takes 512 KB, DXT5 at 8 bits takes 1 MB.
    std::vector<uint8_t> blocks(size_t(DXB_BENCH_SIDE) * DXB_BENCH_SIDE *
                                ImgFmtGetBitCount(format) / 8);
    uint8_t* to[1] = {blocks.data()};
    const uint8_t* from[1] = {reinterpret_cast<const uint8_t*>(image.data())};
    // The compressed format is passed as the destination here; main makes the same call with the
    // two formats exchanged to decode.
    ImgBltLevels(to, nullptr, format, nullptr, from, nullptr, GR_FORMAT_ARGB_8888, nullptr,
                 {DXB_BENCH_SIDE, DXB_BENCH_SIDE}, 1, 0, nullptr);
    return blocks;
}

} // namespace

int main() {
    ImgStartup();
    double mpix = double(DXB_BENCH_SIDE) * DXB_BENCH_SIDE / 1e6;
    std::vector<uint8_t> pixels(size_t(DXB_BENCH_SIDE) * DXB_BENCH_SIDE * 4);

    bench::Table decode("DXT decoding to 32-bit pixels against libsquish (MPix/s)", "MPix/s",
                        "squish");
    const struct {
        const char* name;
        uint32_t format;
        int flags;
    } formats[] = {{"ARGB 8888 <- DXT1", GR_FORMAT_DXT1, squish::kDxt1},
                   {"ARGB 8888 <- DXT5", GR_FORMAT_DXT5, squish::kDxt5}};
    for (const auto& f : formats) {
        std::vector<uint8_t> blocks = DxbBenchBlocks(f.format);
        uint8_t* to[1] = {pixels.data()};
        const uint8_t* from[1] = {blocks.data()};
        double ours = bench::BestSeconds([&] {
            ImgBltLevels(to, nullptr, GR_FORMAT_ARGB_8888, nullptr, from, nullptr, f.format, nullptr,
                         {DXB_BENCH_SIDE, DXB_BENCH_SIDE}, 1, 0, nullptr);
            bench::Keep(pixels[0]);
        });
        double peer = bench::BestSeconds([&] {
            // squish writes bytes in R, G, B, A order, unlike our ARGB words, so the two outputs
            // are not comparable byte for byte; only the time is used.
            squish::DecompressImage(pixels.data(), int(DXB_BENCH_SIDE), int(DXB_BENCH_SIDE),
                                    blocks.data(), f.flags);
            bench::Keep(pixels[0]);
        });
        decode.Row(f.name, mpix / ours, mpix / peer);
    }

    bench::Table flips("Image flips in place against memcpy of the image's bytes (MPix/s)", "MPix/s",
                       "memcpy");
    const struct {
        const char* name;
        uint32_t format, flipX, flipY;
    } cases[] = {{"ARGB 8888 horizontal", GR_FORMAT_ARGB_8888, 1, 0},
                 {"ARGB 8888 vertical", GR_FORMAT_ARGB_8888, 0, 1},
                 {"ARGB 8888 both", GR_FORMAT_ARGB_8888, 1, 1},
                 {"RGB 565 horizontal", GR_FORMAT_RGB_565, 1, 0},
                 {"DXT1 horizontal", GR_FORMAT_DXT1, 1, 0},
                 {"DXT1 vertical", GR_FORMAT_DXT1, 0, 1},
                 {"DXT5 both", GR_FORMAT_DXT5, 1, 1}};
    for (const auto& c : cases) {
        size_t bytes = size_t(DXB_BENCH_SIDE) * DXB_BENCH_SIDE * ImgFmtGetBitCount(c.format) / 8;
        std::vector<uint8_t> image(bytes, 0x5A), copy(bytes);
        // Every byte becomes bits 24 to 31 of its index times the multiplier: index 1 gives 0x9E.
        for (size_t i = 0; i < bytes; ++i)
            image[i] = uint8_t(i * 2654435761u >> 24);
        uint8_t* levels[1] = {image.data()};
        double ours = bench::BestSeconds([&] {
            // The flip works in place, so each run starts from what the last one left.
            ImgFlip(levels, c.format, DXB_BENCH_SIDE, DXB_BENCH_SIDE, 1, c.flipX, c.flipY);
            bench::Keep(image[0]);
        });
        double peer = bench::BestSeconds([&] {
            std::memcpy(copy.data(), image.data(), bytes);
            bench::Keep(copy[0]);
        });
        // Rates are per pixel, not per byte. A DXT1 pixel takes half a byte against four for ARGB
        // 8888, so at equal copying speed its memcpy figure is eight times higher.
        flips.Row(c.name, mpix / ours, mpix / peer);
    }
    return 0;
}

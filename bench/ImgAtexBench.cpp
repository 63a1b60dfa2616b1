// bench-libs: Img
// ATEX textures: decoding whole mip chains in megabytes of image per second against
// memcpy of the same bytes, and rebuilding a stripped DXT5 texture (base level only)
// at 256 x 256 and 1,024 x 1,024 against the same pipeline built from stb_image_resize
// (halving each level in RGBA) and stb_dxt (compressing the new levels). Both sides
// start from the decoded base level's pixels; ours also writes the ATEX file.
#include "BenchUtil.h"
#include "Engine/Gr/Img/ImgAtex.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace {

// Photo-like ARGB pixels with flat areas (solid colour and fully transparent patches),
// so that every pass has work.
std::vector<uint32_t> AtexBenchPixels(uint32_t side) {
    std::vector<uint32_t> pixels(size_t(side) * side);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            // Coordinates are scaled to 0..64 whatever the side, so each mip level shows the same
            // picture: x = 512 of 1,024 and x = 128 of 256 both give 32.
            double fx = x * 64.0 / side, fy = y * 64.0 / side;
            // The swings stay inside a byte: red runs from 28 to 228, so the conversion to
            // unsigned never meets a negative value.
            uint32_t r = uint32_t(128 + 100 * std::sin(fx * 0.3 + std::sin(fy * 0.2)));
            uint32_t g = uint32_t(128 + 90 * std::cos(fy * 0.25));
            uint32_t b = uint32_t(128 + 80 * std::sin((fx + fy) * 0.15));
            uint32_t a = 255;
            // Numbers the cells of an 8 x 8 grid from 0 to 63: at side 1,024, x = 300 and y = 500
            // give 2 + 3 * 8 = 26. A 1 x 1 level has only cell 0, which is solid.
            uint32_t cell = (x * 8 / side) + (y * 8 / side) * 8;
            if (cell % 5 == 0)
                r = 40, g = 90, b = 160; // solid
            // Tested after the solid case so that it wins where both hold: cell 10 ends up
            // transparent black.
            if (cell % 7 == 3)
                a = 0, r = g = b = 0; // cut out
            pixels[size_t(y) * side + x] = a << 24 | r << 16 | g << 8 | b;
        }
    return pixels;
}

// A DXT5 image of levels levels, each level compressed from its own resampling.
uint8_t** AtexBenchImage(uint32_t side, uint32_t levels, uint32_t alphaEnc, uint32_t format) {
    // The caller owns the returned image and releases it with one MemFree.
    uint8_t** image = ImgMemAlloc(format, {side, side}, levels, nullptr);
    for (uint32_t level = 0; level < levels; ++level) {
        uint32_t s = ImgCalcLevelSide(side, level);
        std::vector<uint32_t> pixels = AtexBenchPixels(s);
        // Rounds up, because levels of side 2 and 1 still take one whole block. The block size
        // follows alphaEnc, which therefore has to agree with format.
        uint32_t blocks = (s + 3) / 4, blockBytes = alphaEnc == 1 ? 8 : 16;
        for (uint32_t by = 0; by < blocks; ++by)
            for (uint32_t bx = 0; bx < blocks; ++bx) {
                uint32_t block[16], words[4], count = 0;
                for (uint32_t i = 0; i < 16; ++i) {
                    // Levels narrower than a block repeat their last row and column: at s = 2 the
                    // four x positions read pixels 0, 1, 1, 1.
                    uint32_t x = std::min(bx * 4 + i % 4, s - 1), y = std::min(by * 4 + i / 4, s - 1);
                    block[i] = pixels[size_t(y) * s + x];
                }
                // The encoder reports its output in 32-bit words, hence the 4 * count bytes copied
                // below; two words fill an 8-byte block and four a 16-byte one.
                ImgDxtEncodeBlock(words, &count, block, alphaEnc, 0);
                std::memcpy(image[level] + (size_t(by) * blocks + bx) * blockBytes, words, 4 * count);
            }
    }
    return image;
}

// Size of the image data over all levels, the common measure for both sides of the decode table. A
// DXT5 chain from 1,024 down to 1 comes to 1,398,128 bytes, about 1.33 MB.
uint64_t AtexBenchImageBytes(uint32_t format, uint32_t side, uint32_t levels) {
    uint64_t total = 0;
    for (uint32_t level = 0; level < levels; ++level)
        total += ImgCalcFormatLevelSize(format, {side, side}, level);
    return total;
}

// Encodes a full chain once, outside the timing, then times decoding that file into a second image
// of the same shape. The rate counts the bytes of the decoded image, not those of the file.
void AtexBenchDecode(bench::Table& table, const char* name, uint32_t format, uint32_t alphaEnc) {
    const uint32_t side = 1024, levels = ImgCalcLevelCount({side, side});
    uint8_t** image = AtexBenchImage(side, levels, alphaEnc, format);
    TArray<uint8_t> file;
    ImgAtexEncode(image, format, {side, side}, levels, ATEX_MAGIC, &file);
    uint8_t** out = ImgMemAlloc(format, {side, side}, levels, nullptr);
    double mb = double(AtexBenchImageBytes(format, side, levels)) / (1 << 20);
    double ours = bench::BestSeconds([&] {
        ImgAtexDecode(file.Ptr(), file.Count(), format, {side, side}, levels, out, nullptr);
        bench::Keep(out[0][0]);
    });
    std::vector<uint8_t> copy(size_t(mb * (1 << 20)));
    double peer = bench::BestSeconds([&] {
        // Copies the whole chain starting from the smallest level, so it relies on the levels
        // lying one after another in memory with the smallest at the lowest address.
        std::memcpy(copy.data(), image[levels - 1], copy.size());
        bench::Keep(copy[0]);
    });
    char label[96];
    std::snprintf(label, sizeof(label), "%s 1024^2 chain (file %.0f%%)", name,
                  100.0 * file.Count() / (mb * (1 << 20)));
    table.Row(label, mb / ours, mb / peer);
    MemFree(out);
    MemFree(image);
}

// The peer's rebuild: halve each level with stb_image_resize from the previous one,
// compress the new levels with stb_dxt.
void AtexBenchStbBloat(const std::vector<uint32_t>& base, uint32_t side, std::vector<uint8_t>* out) {
    std::vector<uint32_t> prev = base, next;
    uint32_t s = side;
    out->clear();
    // Ends once the 1 x 1 level has been made. A side of 256 yields eight new levels, 128 to 1, or
    // 1,367 blocks and 21,872 bytes; the base level itself is not compressed again.
    while (s > 1) {
        uint32_t t = s / 2;
        next.resize(size_t(t) * t);
        // A stride of 0 means tightly packed rows. All four channels are filtered alike, so their
        // order has no effect on the resize.
        stbir_resize_uint8(reinterpret_cast<const unsigned char*>(prev.data()), int(s), int(s), 0,
                           reinterpret_cast<unsigned char*>(next.data()), int(t), int(t), 0, 4);
        uint32_t blocks = (t + 3) / 4;
        for (uint32_t by = 0; by < blocks; ++by)
            for (uint32_t bx = 0; bx < blocks; ++bx) {
                uint32_t block[16];
                for (uint32_t i = 0; i < 16; ++i) {
                    uint32_t x = std::min(bx * 4 + i % 4, t - 1), y = std::min(by * 4 + i / 4, t - 1);
                    block[i] = next[size_t(y) * t + x];
                }
                unsigned char dxt[16];
                stb_compress_dxt_block(dxt, reinterpret_cast<const unsigned char*>(block), 1, STB_DXT_NORMAL);
                out->insert(out->end(), dxt, dxt + 16);
            }
        // The new level becomes the source of the next one, and the old buffer is reused for
        // output.
        prev.swap(next);
        s = t;
    }
}

// Ours is given the one-level file, the peer the pixels decoded from the same blocks. That
// decoding happens once, before either side is timed.
void AtexBenchBloat(bench::Table& table, uint32_t side) {
    uint8_t** image = AtexBenchImage(side, 1, 3, GR_FORMAT_DXT5);
    TArray<uint8_t> file;
    ImgAtexEncode(image, GR_FORMAT_DXT5, {side, side}, 1, ATEX_MAGIC, &file);
    std::vector<uint32_t> base(size_t(side) * side);
    // There is no rounding up here, so side must be a multiple of 4, as 256 and 1,024 are.
    uint32_t blocks = side / 4;
    for (uint32_t b = 0; b < blocks * blocks; ++b) {
        uint32_t pixels[16];
        ImgDxtDecodeBlock(pixels, image[0] + size_t(b) * 16, 3, 0);
        // Puts pixels from block order into rows. At side 256 there are 64 blocks in a row, so
        // block 65 is at row 1, column 1, and its pixel 6 lands at x = 6, y = 5, index 1,286.
        for (uint32_t i = 0; i < 16; ++i)
            base[size_t((b / blocks) * 4 + i / 4) * side + (b % blocks) * 4 + i % 4] = pixels[i];
    }
    TArray<uint8_t> whole;
    double ours = bench::BestSeconds([&] {
        ImgAtexBloat(file.Count(), file.Ptr(), &whole, nullptr);
        bench::Keep(whole.Ptr()[0]);
    });
    std::vector<uint8_t> peerOut;
    double peer = bench::BestSeconds([&] {
        AtexBenchStbBloat(base, side, &peerOut);
        bench::Keep(peerOut[0]);
    });
    char label[64];
    // The label carries milliseconds for both sides while the row takes textures per second: 2 ms
    // becomes 500.
    std::snprintf(label, sizeof(label), "bloat DXT5 %u^2 (ms: %.2f / %.2f)", side, ours * 1e3, peer * 1e3);
    table.Row(label, 1.0 / ours, 1.0 / peer);
    MemFree(image);
}

} // namespace

int main() {
    // Runs before any image is built or converted.
    ImgStartup();
    {
        bench::Table table("ATEX decode of a 1024 x 1024 mip chain", "MB/s", "memcpy");
        AtexBenchDecode(table, "DXT1", GR_FORMAT_DXT1, 1);
        AtexBenchDecode(table, "DXT5", GR_FORMAT_DXT5, 3);
    }
    {
        bench::Table table("ImgAtexBloat: base level to the full chain", "tex/s", "stbir+stb_dxt");
        AtexBenchBloat(table, 256);
        AtexBenchBloat(table, 1024);
    }
    return 0;
}

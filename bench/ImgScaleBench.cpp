// bench-libs: Img
// bench-pkgs: libswscale libavutil vips
// Image scaling against libswscale (SWS_BICUBIC) and libvips (vips_resize with the
// cubic kernel), all single-threaded: the 2:1 reduction and a general reduction, in
// source megapixels per second. Then mip-chain generation in megapixels per second
// (ARGB 8888 against a chain of libswscale SWS_AREA halvings; DXT on its own), and the
// inverse-palette build against a brute-force search of all 256 entries per colour.
#include "BenchUtil.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPrec.h"
#include "Engine/Gr/Img/ImgScale.h"
#include "Engine/Gr/Img/ImgStartup.h"

extern "C" {
#include <libswscale/swscale.h>
}
#include <vips/vips.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Photo-like pixels with a soft alpha edge and cut-outs, ARGB words (BGRA bytes).
std::vector<uint32_t> ScaleBenchImage(uint32_t w, uint32_t h, bool opaque = false) {
    std::vector<uint32_t> image(size_t(w) * h);
    // The fixed seed gives the same pixels for the same size and opacity, so the image rebuilt for
    // the second table equals the one our own figures were measured on.
    uint32_t state = 2024;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            state = state * 1664525 + 1013904223;
            // The top four bits give 0 to 15, so the noise runs from -8 to 7; one value is shared
            // by all channels of the pixel.
            int n = int(state >> 28) - 8;
            double fx = x / 50.0, fy = y / 50.0;
            // The clamp must come before the cast, because converting a negative double to an
            // unsigned integer is undefined: blue can fall to 110 - 70 - 8 = 32, but the alpha
            // expression plus noise can pass 255.
            auto c = [n](double v) { return uint32_t(std::fmin(255, std::fmax(0, v + n))); };
            uint32_t r = c(128 + 90 * std::sin(fx + std::sin(fy))),
                     g = c(120 + 80 * std::sin(fy * 1.3 + fx * 0.4)),
                     b = c(110 + 70 * std::cos(fx * 0.5 - fy));
            // Cells of 64 by 48 pixels whose column and row add up to a multiple of 6 are cut out,
            // without noise, so their alpha is exactly 0. Elsewhere alpha drops by 4 for every 50
            // pixels between x and y: at x = 500, y = 0 it is 255 - 40 = 215, plus the noise.
            uint32_t a = opaque                      ? 255
                         : ((x / 64 + y / 48) % 6 == 0) ? 0
                                                         : c(255 - std::fabs(fx - fy) * 4);
            // Colour is stored as it is, not multiplied by alpha, and stays in the cut-out pixels
            // too.
            image[size_t(y) * w + x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    return image;
}

double ScaleBenchOurs(const std::vector<uint32_t>& source, uint32_t sw, uint32_t sh, uint32_t dw,
                      uint32_t dh) {
    // Allocated before the timing, so the figure covers the scaling alone.
    std::vector<uint32_t> dest(size_t(dw) * dh);
    return bench::BestSeconds([&] {
        ImgScale(dest.data(), {dw, dh}, source.data(), {sw, sh}, 1.0f);
        bench::Keep(dest[0]);
    });
}

double ScaleBenchSwscale(const std::vector<uint32_t>& source, uint32_t sw, uint32_t sh, uint32_t dw,
                         uint32_t dh, int flags) {
    // Building the context works out the filter tables, so it stays outside the timed part; flags
    // selects the filter.
    SwsContext* ctx = sws_getContext(int(sw), int(sh), AV_PIX_FMT_BGRA, int(dw), int(dh),
                                     AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    std::vector<uint32_t> dest(size_t(dw) * dh);
    // swscale takes up to four planes; BGRA is packed, so only the first pointer and stride are
    // set. Strides are in bytes, hence the 4 per pixel.
    const uint8_t* in[4] = {reinterpret_cast<const uint8_t*>(source.data()), nullptr, nullptr,
                            nullptr};
    int inStride[4] = {int(sw * 4), 0, 0, 0};
    uint8_t* out[4] = {reinterpret_cast<uint8_t*>(dest.data()), nullptr, nullptr, nullptr};
    int outStride[4] = {int(dw * 4), 0, 0, 0};
    double s = bench::BestSeconds([&] {
        sws_scale(ctx, in, inStride, 0, int(sh), out, outStride);
        bench::Keep(dest[0]);
    });
    sws_freeContext(ctx);
    return s;
}

// There is no target height: the one scale factor serves both axes, so a case must shrink width
// and height by the same ratio, as 617 / 1000 = 0.617 does for both.
double ScaleBenchVips(const std::vector<uint32_t>& source, uint32_t sw, uint32_t sh, uint32_t dw) {
    double scale = double(dw) / sw;
    return bench::BestSeconds([&] {
        // libvips reads the caller's pixels in place instead of copying them, so source has to
        // outlive this image.
        VipsImage* in = vips_image_new_from_memory(source.data(), source.size() * 4, int(sw),
                                                   int(sh), 4, VIPS_FORMAT_UCHAR);
        VipsImage* out = nullptr;
        if (vips_resize(in, &out, scale, "kernel", VIPS_KERNEL_CUBIC, nullptr) == 0) {
            size_t bytes = 0;
            // libvips evaluates lazily: vips_resize mostly sets up the pipeline, and the pixels
            // are computed when they are written out here. Without this call the timing would miss
            // the real work.
            void* pixels = vips_image_write_to_memory(out, &bytes);
            bench::Keep(bytes);
            // The caller owns the written buffer as well as its references to both images, so all
            // three are released within the run.
            g_free(pixels);
            g_object_unref(out);
        }
        g_object_unref(in);
    });
}

void ScaleBenchTables() {
    struct Case {
        const char* name;
        uint32_t sw, sh, dw, dh;
        bool opaque;
    } cases[] = {{"1024^2 -> 512^2 2:1, opaque", 1024, 1024, 512, 512, true},
                 {"1024^2 -> 512^2 2:1, soft alpha", 1024, 1024, 512, 512, false},
                 {"1000^2 -> 617^2 general, opaque", 1000, 1000, 617, 617, true},
                 {"1000^2 -> 617^2 general, soft alpha", 1000, 1000, 617, 617, false}};
    bench::Table swsTable("ImgScale against libswscale SWS_BICUBIC (source MPix/s)", "MPix/s",
                          "swscale");
    // Keeps our figures by case index, so the second table shows the same numbers without
    // measuring again; both loops must walk the cases in the same order.
    std::vector<double> ours;
    for (const Case& c : cases) {
        std::vector<uint32_t> source = ScaleBenchImage(c.sw, c.sh, c.opaque);
        double mpix = double(c.sw) * c.sh / 1e6;
        ours.push_back(mpix / ScaleBenchOurs(source, c.sw, c.sh, c.dw, c.dh));
        swsTable.Row(c.name, ours.back(),
                     mpix / ScaleBenchSwscale(source, c.sw, c.sh, c.dw, c.dh, SWS_BICUBIC));
    }
    bench::Table vipsTable("ImgScale against libvips vips_resize cubic (source MPix/s)", "MPix/s",
                           "vips");
    for (size_t i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        std::vector<uint32_t> source = ScaleBenchImage(c.sw, c.sh, c.opaque);
        double mpix = double(c.sw) * c.sh / 1e6;
        vipsTable.Row(c.name, ours[i], mpix / ScaleBenchVips(source, c.sw, c.sh, c.dw));
    }
}

void MipBenchTable() {
    constexpr uint32_t SIDE = 1024;
    std::vector<uint32_t> source = ScaleBenchImage(SIDE, SIDE);
    double mpix = double(SIDE) * SIDE / 1e6;
    bench::Table table("Mip chain of a 1024x1024 image (base MPix/s)", "MPix/s", "swscale AREA");

    uint8_t** image = ImgMemAlloc(GR_FORMAT_ARGB_8888, {SIDE, SIDE}, 0, nullptr);
    std::memcpy(image[0], source.data(), source.size() * 4);
    // Halving 1024 down to 1 gives 11 levels, indexed 0 to 10; the later loops and the last-level
    // reads depend on this count.
    uint32_t levels = ImgCalcLevelCount({SIDE, SIDE});
    double ours = bench::BestSeconds([&] {
        ImgMipGenerate(image, GR_FORMAT_ARGB_8888, {SIDE, SIDE}, nullptr, 1, levels);
        bench::Keep(image[levels - 1][0]);
    });
    // The same chain through swscale's box reduction, one halving at a time.
    std::vector<SwsContext*> ctxs;
    // The context that makes a level sits at index level - 1: the first takes 1024 to 512, the
    // last 2 to 1.
    for (uint32_t level = 1; level < levels; ++level) {
        uint32_t s = SIDE >> (level - 1), d = SIDE >> level;
        ctxs.push_back(sws_getContext(int(s), int(s), AV_PIX_FMT_BGRA, int(d), int(d),
                                      AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr));
    }
    std::vector<std::vector<uint32_t>> chain(levels);
    for (uint32_t level = 0; level < levels; ++level)
        chain[level].resize(size_t(SIDE >> level) * (SIDE >> level));
    chain[0] = source;
    double peer = bench::BestSeconds([&] {
        // Levels must go in ascending order, since each one reads what the previous pass has just
        // written.
        for (uint32_t level = 1; level < levels; ++level) {
            uint32_t s = SIDE >> (level - 1), d = SIDE >> level;
            const uint8_t* in[4] = {reinterpret_cast<const uint8_t*>(chain[level - 1].data())};
            int inStride[4] = {int(s * 4)};
            uint8_t* out[4] = {reinterpret_cast<uint8_t*>(chain[level].data())};
            int outStride[4] = {int(d * 4)};
            sws_scale(ctxs[level - 1], in, inStride, 0, int(s), out, outStride);
        }
        bench::Keep(chain[levels - 1][0]);
    });
    for (SwsContext* ctx : ctxs)
        sws_freeContext(ctx);
    // Both rates count only the base level's 1.05 megapixels, not the third or so that the smaller
    // levels add.
    table.Row("ARGB 8888, 11 levels", mpix / ours, mpix / peer);
    MemFree(image);

    for (uint32_t format : {GR_FORMAT_DXT1, GR_FORMAT_DXT5}) {
        uint8_t** dxt = ImgMemAlloc(format, {SIDE, SIDE}, 0, nullptr);
        uint32_t alphaEnc = format == GR_FORMAT_DXT1 ? 1 : 3;
        uint32_t blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16;
        // The base level is encoded block by block before the timing, so the figure covers only
        // the making of the chain.
        for (uint32_t by = 0; by < SIDE / 4; ++by) {
            for (uint32_t bx = 0; bx < SIDE / 4; ++bx) {
                uint32_t px[16], words[4], count;
                // Row t / 4 and column t % 4 inside the block: t = 6 is the third pixel of the
                // second row.
                for (uint32_t t = 0; t < 16; ++t)
                    px[t] = source[size_t(by * 4 + t / 4) * SIDE + bx * 4 + t % 4];
                ImgDxtEncodeBlock(words, &count, px, alphaEnc, 0);
                // Blocks lie row by row, 256 to a row, so for DXT1 the block at by = 1, bx = 0
                // starts at byte 2048. The four words hold a 16-byte DXT5 block; DXT1 copies only
                // the first two.
                std::memcpy(dxt[0] + (size_t(by) * (SIDE / 4) + bx) * blockBytes, words,
                            blockBytes);
            }
        }
        double s = bench::BestSeconds([&] {
            ImgMipGenerate(dxt, format, {SIDE, SIDE}, nullptr, 1, levels);
            bench::Keep(dxt[levels - 1][0]);
        });
        // Printed by hand because there is no peer figure to give the table; a dash fills that
        // column.
        std::printf("%-34s %14.1f %14s\n", format == GR_FORMAT_DXT1 ? "DXT1, 11 levels (ours only)"
                                                                    : "DXT5, 11 levels (ours only)",
                    mpix / s, "-");
        MemFree(dxt);
    }
}

void PalBenchTable() {
    uint32_t palette[256];
    uint32_t state = 7;
    for (uint32_t& e : palette) {
        state = state * 1664525 + 1013904223;
        e = 0xFF000000 | (state >> 8);
    }
    std::vector<uint8_t> brute(65536);
    double ours = bench::BestSeconds([&] {
        // Building and freeing are both timed, while the brute-force table is allocated once
        // outside.
        uint8_t* inverse = ImgPalCreateInverse(palette);
        bench::Keep(inverse[12345]);
        ImgPalFreeInverse(inverse);
    });
    double peer = bench::BestSeconds([&] {
        // The key packs 5 bits of red, 6 of green and 5 of blue: 12345 splits into 6, 1 and 25.
        // They are widened to 8 bits to compare with the palette's bytes.
        for (uint32_t k = 0; k < 65536; ++k) {
            int r = int(EQ_UP(8, 5, k >> 11)), g = int(EQ_UP(8, 6, (k >> 5) & 63)),
                b = int(EQ_UP(8, 5, k & 31));
            uint32_t best = 0, bestDist = 0xFFFFFFFF;
            for (uint32_t i = 0; i < 256; ++i) {
                int dr = int((palette[i] >> 16) & 0xFF) - r, dg = int((palette[i] >> 8) & 0xFF) - g,
                    db = int(palette[i] & 0xFF) - b;
                // The sum is at most 3 * 255 * 255 = 195075, so it cannot overflow and is always
                // below the starting bestDist.
                uint32_t dist = uint32_t(dr * dr + dg * dg + db * db);
                // The strict comparison leaves a tie with the lowest index.
                if (dist < bestDist) {
                    bestDist = dist;
                    best = i;
                }
            }
            brute[k] = uint8_t(best);
        }
        bench::Keep(brute[12345]);
    });
    bench::Table table("Inverse palette build (tables per second)", "builds/s", "brute force");
    // Seconds per build are inverted into builds per second, so higher is better here as in the
    // other tables.
    table.Row("256 opaque entries, 65,536 colours", 1 / ours, 1 / peer);
}

} // namespace

int main(int, char** argv) {
    ImgStartup();
    if (VIPS_INIT(argv[0]))
        return 1;
    vips_concurrency_set(1);
    // Turns off the operation cache, so a repeated run cannot be answered with an earlier result
    // instead of being computed.
    vips_cache_set_max(0);
    ScaleBenchTables();
    MipBenchTable();
    PalBenchTable();
    vips_shutdown();
    return 0;
}

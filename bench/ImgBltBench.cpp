// bench-libs: Img
// bench-pkgs: libswscale libavutil
// Blit converters on a 1024 x 1024 image, in megapixels per second: ours against
// libswscale's conversion of the same pixel formats where it has one, and against a
// memcpy of the destination's bytes (the physical limit of a pass over memory).
#include "BenchUtil.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

namespace {

// Times each pixel conversion of a case list on one random image and reports it in two tables. The
// case list drives everything: for each entry main makes a source, times our converter, then times
// swscale if the entry names formats for it. Our rates are kept in case order, because the second
// table sets the same numbers beside a plain copy.
constexpr uint32_t BLT_BENCH_SIDE = 1024;

struct BltBenchCase {
    const char* name;
    uint32_t dest, source, flags;
    int swsDest, swsSource; // AV_PIX_FMT_NONE: no peer
    bool sprite = false;    // source alpha in runs of clear and opaque, soft edges
};

double BltBenchOurs(const BltBenchCase& c, const std::vector<uint8_t>& source,
                    std::vector<uint8_t>& dest, const uint32_t* palette) {
    // A single level is converted, so the level arrays have one entry each. Nothing resets dest
    // between runs, so a blend works over the result of the run before it.
    uint8_t* destLevels[1] = {dest.data()};
    const uint8_t* sourceLevels[1] = {source.data()};
    return bench::BestSeconds([&] {
        ImgBltLevels(destLevels, palette, c.dest, nullptr, sourceLevels, palette, c.source, nullptr,
                     {BLT_BENCH_SIDE, BLT_BENCH_SIDE}, 1, c.flags, nullptr);
        bench::Keep(dest[0]);
    });
}

double BltBenchSwscale(const BltBenchCase& c, const std::vector<uint8_t>& source,
                       std::vector<uint8_t>& dest) {
    // Zero stands for no peer time, here and when the context can't be made; main checks for it
    // before dividing.
    if (c.swsDest == AV_PIX_FMT_NONE)
        return 0;
    int side = int(BLT_BENCH_SIDE);
    // Source and destination have the same size, so only the pixel format changes. The context is
    // made before the timing starts and freed after it ends.
    SwsContext* ctx = sws_getContext(side, side, AVPixelFormat(c.swsSource), side, side,
                                     AVPixelFormat(c.swsDest), SWS_POINT, nullptr, nullptr, nullptr);
    if (!ctx)
        return 0;
    const uint8_t* in[4] = {source.data()};
    // Strides are in bytes: 1,024 pixels at 32 bits make 4,096, and at 16 bits 2,048.
    int inStride[4] = {int(BLT_BENCH_SIDE * ImgFmtGetBitCount(c.source) / 8)};
    uint8_t* out[4] = {dest.data()};
    int outStride[4] = {int(BLT_BENCH_SIDE * ImgFmtGetBitCount(c.dest) / 8)};
    double s = bench::BestSeconds([&] {
        sws_scale(ctx, in, inStride, 0, side, out, outStride);
        bench::Keep(dest[0]);
    });
    sws_freeContext(ctx);
    return s;
}

} // namespace

int main() {
    ImgStartup();
    const BltBenchCase cases[] = {
        {"ARGB 8888 -> RGB 565", GR_FORMAT_RGB_565, GR_FORMAT_ARGB_8888, 0, AV_PIX_FMT_RGB565LE,
         AV_PIX_FMT_BGRA},
        {"ARGB 8888 -> ARGB 4444", GR_FORMAT_ARGB_4444, GR_FORMAT_ARGB_8888, 0, AV_PIX_FMT_RGB444LE,
         AV_PIX_FMT_BGRA},
        {"RGB 565 -> ARGB 8888", GR_FORMAT_ARGB_8888, GR_FORMAT_RGB_565, 0, AV_PIX_FMT_BGRA,
         AV_PIX_FMT_RGB565LE},
        {"ARGB 8888 -> P 8", GR_FORMAT_P_8, GR_FORMAT_ARGB_8888, 0, AV_PIX_FMT_NONE, 0},
        {"blend ARGB 8888 over ARGB 8888", GR_FORMAT_ARGB_8888, GR_FORMAT_ARGB_8888, GR_BLT_BLEND,
         AV_PIX_FMT_NONE, 0},
        {"blend ARGB 8888 over RGB 565", GR_FORMAT_RGB_565, GR_FORMAT_ARGB_8888, GR_BLT_BLEND,
         AV_PIX_FMT_NONE, 0},
        {"blend sprite over ARGB 8888", GR_FORMAT_ARGB_8888, GR_FORMAT_ARGB_8888, GR_BLT_BLEND,
         AV_PIX_FMT_NONE, 0, true},
    };
    std::vector<uint32_t> palette(256);
    uint32_t state = 99;
    for (uint32_t& e : palette) {
        state = state * 1664525 + 1013904223;
        // The top byte is forced to 0xFF, so every palette entry is opaque; the other 24 bits are
        // random.
        e = 0xFF000000 | state >> 8;
    }
    double mpix = double(BLT_BENCH_SIDE) * BLT_BENCH_SIDE / 1e6;
    bench::Table sws("Blit converters against libswscale (MPix/s)", "MPix/s", "swscale");
    std::vector<double> ours;
    for (const BltBenchCase& c : cases) {
        // Four bytes per pixel fit the largest format in the list; an RGB 565 source uses just the
        // first half.
        std::vector<uint8_t> source(size_t(BLT_BENCH_SIDE) * BLT_BENCH_SIDE * 4);
        for (uint8_t& b : source) {
            state = state * 1664525 + 1013904223;
            b = uint8_t(state >> 24);
        }
        if (c.sprite) {
            // Within each run of 64 pixels the first 4 keep their random alpha as a soft edge, and
            // the rest are all clear or all opaque by turns. Pixel 10 becomes 0x00, pixel 70
            // becomes 0xFF and pixel 66 keeps its noise.
            for (size_t i = 0; i < source.size() / 4; ++i) {
                if (i % 64 >= 4)
                    source[4 * i + 3] = (i / 64) % 2 ? 0xFF : 0x00;
            }
        }
        std::vector<uint8_t> dest(source.size());
        ours.push_back(mpix / BltBenchOurs(c, source, dest, palette.data()));
        double peer = BltBenchSwscale(c, source, dest);
        sws.Row(c.name, ours.back(), peer > 0 ? mpix / peer : 0);
    }
    bench::Table copy("Blit converters against memcpy of the destination bytes (MPix/s)", "MPix/s",
                      "memcpy");
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Sized by the destination format alone, so the limit differs by case: 4 MB for ARGB 8888,
        // 2 MB for RGB 565.
        size_t bytes = size_t(BLT_BENCH_SIDE) * BLT_BENCH_SIDE * ImgFmtGetBitCount(cases[i].dest) / 8;
        std::vector<uint8_t> a(bytes, 1), b(bytes);
        double s = bench::BestSeconds([&] {
            std::memcpy(b.data(), a.data(), bytes);
            bench::Keep(b[0]);
        });
        copy.Row(cases[i].name, ours[i], mpix / s);
    }
    return 0;
}

// bench-libs: Map z
// Terrain codecs against zlib's raw inflate on the same information. Heights: 1,024 x
// 1,024 cells coded by our height encoder, and raw deflate (level 9) of the heights our
// decoder gives back, as 16-bit integers, so both streams carry the same heights;
// throughput in coded megabytes and in cells per second. Shadows: 272 x 272-bit chunk
// bitmaps with round shadows, our run-length code against deflate of the same bitmap,
// in megabytes of bitmap per second.
#include "BenchUtil.h"
#include "Engine/Map/Terrain/TrnCodecHeight.h"
#include "Engine/Map/Terrain/TrnCodecShadow.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Raw deflate, no checksum: the terrain streams carry none either.
Bytes TrnBenchDeflate(const void* data, size_t bytes) {
    // Zeroing matters: zlib reads the allocator fields during init, and null selects its default
    // ones. The negative window size asks for a raw stream, and TrnBenchInflate must pass the same
    // -15.
    z_stream z = {};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // The bound is asked for after init because it depends on the stream's settings. With that
    // much room, one Z_FINISH call completes the stream, and the resize below cuts the buffer to
    // the bytes written.
    Bytes out(deflateBound(&z, uLong(bytes)));
    z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    z.avail_in = uInt(bytes);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Succeeds only if the stream ends and fills the output exactly. A longer stream runs out of room
// before its end, and a shorter one fails the size test.
bool TrnBenchInflate(const Bytes& in, void* out, size_t bytes) {
    z_stream z = {};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = static_cast<Bytef*>(out);
    z.avail_out = uInt(bytes);
    int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END && z.total_out == bytes;
}

// Heights in chunk order: rolling hills (amplitude in units), with noise of the given size.
std::vector<float> TrnBenchHeights(uint32_t side, double amplitude, int noise, uint32_t seed) {
    // The generator's sequence is fixed by the C++ standard, so a seed gives the same noise on
    // each run.
    std::mt19937 rng(seed);
    std::vector<float> h(size_t(side) * side);
    uint32_t chunks = side / 32;
    for (uint32_t c = 0; c < chunks * chunks; ++c)
        for (uint32_t i = 0; i < 1024; ++i) {
            // Cells of a 32 x 32 chunk lie together, so side must be a multiple of 32. With side
            // 1024, c = 33 and i = 70 give x = 32 + 6 = 38 and y = 32 + 2 = 34, stored at 33 *
            // 1024 + 70.
            double x = (c % chunks) * 32 + i % 32, y = (c / chunks) * 32 + i / 32;
            double v = amplitude * (std::sin(x * 0.013) * std::cos(y * 0.017) + 0.5 * std::sin((x + y) * 0.041));
            if (noise)
                v += int(rng() % (2 * noise + 1)) - noise;
            // Whole numbers only. The largest case stays within 1.5 * 3000 + 40 = 4540 either way,
            // so the heights fit the 16-bit integers used for zlib.
            h[size_t(c) * 1024 + i] = float(std::floor(v));
        }
    return h;
}

// Index 0 is measured against each codec's own coded size, so a tighter code shows fewer MB/s at
// equal speed; index 1 compares the two directly.
struct TrnBenchRow {
    std::string label;
    double ours[2], peer[2]; // coded MB/s, million cells/s
};

// A failure prints a message and adds no row, so main goes on with the other cases.
void TrnBenchHeightCase(std::vector<TrnBenchRow>* rows, const char* name, const std::vector<float>& heights,
                        uint32_t side) {
    TArray<uint8_t> coded;
    if (!TrnHeightEncode(side, side, heights.data(), &coded)) {
        std::fprintf(stderr, "%s: encode failed\n", name);
        return;
    }
    TArray<uint8_t> out;
    const uint8_t* cursor = coded.Ptr();
    if (!TrnHeightDecode(side, side, &cursor, coded.Ptr() + coded.Count(), &out)) {
        std::fprintf(stderr, "%s: decode failed\n", name);
        return;
    }
    size_t cells = size_t(side) * side;
    std::vector<int16_t> ints(cells);
    for (size_t i = 0; i < cells; ++i) {
        float f;
        // The decoder's output is a byte array with 4 bytes per cell; copying avoids reading
        // floats through a byte pointer.
        std::memcpy(&f, out.Ptr() + 4 * i, 4);
        ints[i] = int16_t(f);
    }
    Bytes z = TrnBenchDeflate(ints.data(), cells * 2);
    std::vector<int16_t> back(cells);
    // Checked once here because the timed lambda ignores the result.
    if (!TrnBenchInflate(z, back.data(), cells * 2) || back != ints) {
        std::fprintf(stderr, "%s: zlib round trip failed\n", name);
        return;
    }
    double ours = bench::BestSeconds([&] {
        // Each run starts from an emptied array and a fresh cursor, since the decoder receives
        // both by address.
        out.Shrink(0);
        const uint8_t* c = coded.Ptr();
        TrnHeightDecode(side, side, &c, coded.Ptr() + coded.Count(), &out);
        bench::Keep(out.Ptr()[4 * cells - 1]);
    });
    double peer = bench::BestSeconds([&] {
        TrnBenchInflate(z, back.data(), cells * 2);
        bench::Keep(back[cells - 1]);
    });
    char label[96];
    std::snprintf(label, sizeof(label), "%s (%.2f / %.2f B/cell)", name, double(coded.Count()) / cells,
                  double(z.size()) / cells);
    rows->push_back({label, {coded.Count() / ours / 1e6, cells / ours / 1e6},
                     {z.size() / peer / 1e6, cells / peer / 1e6}});
}

// Shadow bitmaps with round shadows of several sizes, one per chunk of a row.
Bytes TrnBenchShadow(uint32_t blobs, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes bitmap(TRN_SHADOW_BYTES, 0);
    for (uint32_t b = 0; b < blobs; ++b) {
        // The centre may lie near an edge, so the loops below clip the disc to the bitmap. Radii
        // run from 4 to 43.
        int cx = int(rng() % 272), cy = int(rng() % 272), r = 4 + int(rng() % 40);
        for (int y = std::max(0, cy - r); y < std::min(272, cy + r); ++y)
            for (int x = std::max(0, cx - r); x < std::min(272, cx + r); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r)
                    bitmap[y * 34 + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    return bitmap;
}

} // namespace

int main() {
    const uint32_t side = 1024;
    struct HeightCase {
        const char* name;
        double amplitude;
        int noise;
    } heightCases[] = {{"smooth hills", 2000, 0}, {"hills, noise +-3", 2000, 3}, {"rough, noise +-40", 3000, 40}};
    std::vector<TrnBenchRow> rows;
    for (const HeightCase& c : heightCases)
        TrnBenchHeightCase(&rows, c.name, TrnBenchHeights(side, c.amplitude, c.noise, 1), side);
    {
        // The inner block ends this table before the next one is created; the rows were gathered
        // first so that both can use them.
        bench::Table bytesTable("height decode, coded MB/s (B/cell: ours / zlib)", "MB/s", "zlib");
        for (const TrnBenchRow& r : rows)
            bytesTable.Row(r.label, r.ours[0], r.peer[0]);
    }
    bench::Table cellsTable("height decode, million cells/s", "Mc/s", "zlib");
    for (const TrnBenchRow& r : rows)
        cellsTable.Row(r.label, r.ours[1], r.peer[1]);

    bench::Table shadowTable("shadow decode, MB/s of bitmap (272 x 272 bits)", "MB/s", "zlib");
    struct ShadowCase {
        const char* name;
        uint32_t blobs;
    } shadowCases[] = {{"no shadow", 0}, {"few shadows", 6}, {"many shadows", 60}};
    for (const ShadowCase& c : shadowCases) {
        Bytes bitmap = TrnBenchShadow(c.blobs, 2);
        // Sized generously for the encoder, then cut to the length it returns, which the decoder
        // and the label both use.
        Bytes coded(TRN_SHADOW_SIDE * (TRN_SHADOW_SIDE + 1));
        coded.resize(TrnShadowEncode(bitmap.data(), TRN_SHADOW_SIDE, TRN_SHADOW_PITCH, TRN_SHADOW_SIDE,
                                     coded.data(), uint32_t(coded.size())));
        Bytes z = TrnBenchDeflate(bitmap.data(), bitmap.size());
        Bytes out(TRN_SHADOW_BYTES);
        // Unlike a failed height case, a mismatch here ends the program, before this bitmap is
        // timed.
        if (!TrnShadowDecode(coded.data(), uint32_t(coded.size()), out.data(), TRN_SHADOW_SIDE,
                             TRN_SHADOW_PITCH, TRN_SHADOW_SIDE) ||
            out != bitmap) {
            std::fprintf(stderr, "%s: shadow round trip failed\n", c.name);
            return 1;
        }
        // One bitmap is only about 9 KB, so a timed run decodes it 64 times, and the rates below
        // multiply by the same count.
        const int reps = 64;
        double ours = bench::BestSeconds([&] {
            for (int i = 0; i < reps; ++i)
                TrnShadowDecode(coded.data(), uint32_t(coded.size()), out.data(), TRN_SHADOW_SIDE,
                                TRN_SHADOW_PITCH, TRN_SHADOW_SIDE);
            bench::Keep(out[0]);
        });
        double peer = bench::BestSeconds([&] {
            for (int i = 0; i < reps; ++i)
                TrnBenchInflate(z, out.data(), out.size());
            bench::Keep(out[0]);
        });
        char label[96];
        std::snprintf(label, sizeof(label), "%s (%zu / %zu B)", c.name, coded.size(), z.size());
        // Both rates count bitmap bytes rather than coded bytes, so the columns compare directly
        // whatever the compressed sizes.
        shadowTable.Row(label, reps * bitmap.size() / ours / 1e6, reps * bitmap.size() / peer / 1e6);
    }
    return 0;
}

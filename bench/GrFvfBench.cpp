// Vertex conversions: three fast paths (a palette transform, tangent-frame packing and
// a copy that adds a zero normal) and a conversion without a fast path, in GB/s of
// destination bytes, beside a memcpy of the same destination bytes and beside the
// general path doing the same conversion.
// bench-libs: Gr
#include "Engine/Gr/GrFvf.h"

#include "BenchUtil.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Converts the same random vertices through ConvertFvf and through IGrFvfConvertGeneral, and
// copies as many bytes with memcpy for scale. Each case names a destination and a source format,
// from which the buffer sizes follow. Rates go by destination bytes, so all three figures of a
// case can be compared directly. They are kept in two vectors until the first table has its rows,
// and then fill the second.
constexpr uint32_t BENCH_VERTICES = 16384;
constexpr uint32_t BENCH_PALETTE = 32;

struct BenchCase {
    const char* name;
    // Two vertex format codes and the transform argument, which is 1 only in the palette case.
    uint32_t dest, source, transform;
};

// Fills whole vertices with random floats, four bytes at a time, whatever each word means in the
// format. Good enough for timing, as no result is checked.
std::vector<uint8_t> BenchVertices(uint32_t fvf, std::mt19937& rng) {
    const GrFvfLayout layout = GrFvfGetLayout(fvf);
    std::vector<uint8_t> bytes(size_t(layout.size) * BENCH_VERTICES);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (uint32_t i = 0; i < BENCH_VERTICES; ++i) {
        uint8_t* at = bytes.data() + size_t(i) * layout.size;
        for (uint32_t w = 0; w < layout.size / 4; ++w) {
            float f = unit(rng);
            std::memcpy(at + 4 * w, &f, 4);
        }
        // A negative offset means the format has no group. The index has to be written after the
        // floats, or their bits would be read as a group far outside the 32 matrices.
        if (layout.group >= 0) {
            uint32_t group = rng() % BENCH_PALETTE;
            std::memcpy(at + layout.group, &group, 4);
        }
    }
    return bytes;
}

} // namespace

int main() {
    std::mt19937 rng(5);
    std::vector<GrMatrix> palette(BENCH_PALETTE);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (GrMatrix& m : palette) {
        for (auto& row : m.m)
            for (float& v : row)
                v = unit(rng);
        m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
    }
    // The case without a fast path must stay last, because the second table leaves out the last
    // entry.
    const BenchCase cases[] = {
        {"fast 8: 0x105 <- 0x107 palette", 0x0105, 0x0107, 1},
        {"fast 35: 0x141 <- 0x135 pack", 0x0141, 0x0135, 0},
        {"fast 2: 0x5 <- 0x1 add normal", 0x0005, 0x0001, 0},
        {"general: 0x109 <- 0x9", 0x0109, 0x0009, 0},
    };
    bench::Table vsCopy("Vertex conversion vs memcpy of the destination bytes", "GB/s", "memcpy");
    std::vector<double> fastRates, generalRates;
    for (const BenchCase& c : cases) {
        std::vector<uint8_t> source = BenchVertices(c.source, rng);
        const uint32_t destSize = GrFvfGetVertexSize(c.dest);
        // A 24-byte destination vertex makes 24 * 16,384 = 393,216 bytes; done in 40 us, that is
        // about 9.8 GB/s.
        const double bytes = double(destSize) * BENCH_VERTICES;
        std::vector<uint8_t> dest(size_t(destSize) * BENCH_VERTICES);
        std::vector<uint8_t> copySource(dest.size(), 1);
        double ours = bench::BestSeconds([&] {
            ConvertFvf(dest.data(), 0, c.dest, source.data(), c.source, BENCH_VERTICES,
                       palette.data(), BENCH_PALETTE, c.transform);
            bench::Keep(dest[0]);
        });
        double copy = bench::BestSeconds([&] {
            std::memcpy(dest.data(), copySource.data(), dest.size());
            bench::Keep(dest[0]);
        });
        // Takes the same source, palette and transform as the run above and writes to the same
        // buffer, so only the path differs.
        double general = bench::BestSeconds([&] {
            IGrFvfConvertGeneral(dest.data(), c.dest, source.data(), c.source, BENCH_VERTICES,
                                 palette.data(), BENCH_PALETTE, c.transform);
            bench::Keep(dest[0]);
        });
        vsCopy.Row(c.name, bytes / ours / 1e9, bytes / copy / 1e9);
        fastRates.push_back(bytes / ours / 1e9);
        generalRates.push_back(bytes / general / 1e9);
    }
    bench::Table vsGeneral("The same conversions vs the general path", "GB/s", "general");
    // Stops one short of the end: the last case takes the general path already, and would be
    // measured against itself.
    for (size_t i = 0; i + 1 < std::size(cases); ++i)
        vsGeneral.Row(cases[i].name, fastRates[i], generalRates[i]);
    return 0;
}

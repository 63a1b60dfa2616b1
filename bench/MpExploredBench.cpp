// bench-sources: src/Kv/Ui/Game/Map/MpExplored.cpp
// The world map's explored alpha: the DXT3 alpha rewrite of a whole satellite layer
// (the largest world, 1024 x 2048 texels) and of the part a one-block change makes
// dirty (16-texel margin, power-of-two sides), in Mtexel/s beside a memset of the same
// DXT3 bytes.
#include "BenchUtil.h"
#include "Kv/Ui/Game/Map/MpExplored.h"

#include <cstdio>
#include <cstring>
#include <vector>

int main() {
    // The largest world: 256 x 512 explored blocks, four texels a block side.
    const Coord2u dims{bench::Size(256u, 32u), bench::Size(512u, 32u)};
    std::vector<uint32_t> words(size_t(dims.y) * (dims.x / 32));
    // Explored ground in broad patches with ragged edges, as a played character has.
    uint32_t state = 99;
    for (uint32_t by = 0; by < dims.y; ++by) {
        for (uint32_t bx = 0; bx < dims.x; ++bx) {
            state = state * 1664525 + 1013904223;
            const bool inside = ((bx / 24 + by / 24) % 3) != 0;
            if (inside != ((state >> 28) == 0))
                words[size_t(by) * (dims.x / 32) + bx / 32] |= 1u << (bx % 32);
        }
    }
    const GmMapExploredBits bits{words.data(), uint32_t(words.size()), dims};
    const Coord2u total{dims.x * DXT_BLOCK_SIZE, dims.y * DXT_BLOCK_SIZE};
    const uint32_t tile = total.x / 2;

    bench::Table table(
        "Explored alpha into DXT3 blocks against memset of the same bytes (Mtexel/s)", "Mtexel/s",
        "memset");
    double measured = 0;

    {
        const size_t blocks = size_t(dims.x) * dims.y;
        std::vector<uint8_t> image(blocks * GM_MAP_DXT3_BLOCK_BYTES);
        const double mtex = double(total.x) * total.y / 1e6;
        const double ours = bench::BestCpuSeconds([&] {
            GmMapExploredWriteDxt3Alpha(bits, 0, 0, dims.x, dims.y, image.data());
            bench::Keep(image[0]);
        });
        // What was measured is the alpha: every block's word as the reference arithmetic
        // gives it.
        for (uint32_t by = 0; by < dims.y; ++by) {
            for (uint32_t bx = 0; bx < dims.x; ++bx) {
                uint64_t word;
                std::memcpy(&word, &image[(size_t(by) * dims.x + bx) * GM_MAP_DXT3_BLOCK_BYTES], 8);
                if (word != GmMapExploredBlockAlpha(GmMapExploredNeighbourhood(bits, bx, by))) {
                    std::printf("alpha of block (%u, %u) differs from the reference\n", bx, by);
                    return 1;
                }
            }
        }
        const double peer = bench::BestCpuSeconds([&] {
            std::memset(image.data(), 0x5A, image.size());
            bench::Keep(image[0]);
        });
        table.Row("whole world " + std::to_string(total.x) + " x " + std::to_string(total.y),
                  mtex / ours, mtex / peer);
        measured += ours;
    }

    {
        // One block explored inside the world (8 map pixels a texel): its texels and 16
        // more on every side, in power-of-two parts on the tiles they touch, as the
        // satellite layer rewrites them on the tick the bit arrives.
        const float x = float(dims.x) * 32 * 0.37f, y = float(dims.y) * 32 * 0.61f;
        GmMapRangeU chunks, texels;
        if (!GmMapExploredDirtyRanges({x, y, x + 32, y + 32}, 8, &chunks, &texels))
            return 1;
        std::vector<uint8_t> image(size_t(tile) * tile);
        uint64_t texelCount = 0;
        std::vector<GmMapSatellitePart> parts;
        for (uint32_t ty = 0; ty < total.y; ty += tile) {
            for (uint32_t tx = 0; tx < total.x; tx += tile) {
                GmMapSatellitePart part;
                if (GmMapSatellitePartForTile(texels, tx, ty, tile, total, &part)) {
                    parts.push_back(part);
                    texelCount += uint64_t(part.width) * part.height;
                }
            }
        }
        const uint32_t repeat = bench::Size(2000u, 2u);
        const double mtex = double(texelCount) * repeat / 1e6;
        const double ours = bench::BestCpuSeconds([&] {
            for (uint32_t n = 0; n < repeat; ++n) {
                for (const GmMapSatellitePart& part : parts) {
                    GmMapExploredWriteDxt3Alpha(bits, part.left / 4, part.top / 4, part.width / 4,
                                                part.height / 4, image.data());
                    bench::Keep(image[0]);
                }
            }
        });
        const double peer = bench::BestCpuSeconds([&] {
            for (uint32_t n = 0; n < repeat; ++n) {
                for (const GmMapSatellitePart& part : parts) {
                    std::memset(image.data(), 0x5A, size_t(part.width) * part.height);
                    bench::Keep(image[0]);
                }
            }
        });
        table.Row("+-16-texel change", mtex / ours, mtex / peer);
        std::printf("+-16-texel change: %zu part(s), %llu texels, %.2f us a change (%.3f %% of an "
                    "11.1 ms frame)\n",
                    parts.size(), (unsigned long long)texelCount, ours / repeat * 1e6,
                    ours / repeat * 1e3 / 11.1 * 100);
        measured += ours;
    }
    return measured > 0 ? 0 : 1;
}

// bench-libs: Map
// The terrain's chunk texturing on a chunk of three blended tile kinds. Colour bake:
// our bake composes and encodes in the DXT domain (layers blended block by block, then
// the block encoder); the peer is stb_dxt encoding the same pixels (the decoded level
// 0 of our bake, so that both produce the same image) to DXT1, normal and high quality.
// Megapixels of level 0 per second; ratio = our throughput / the peer's. Then the light
// texture (DXT5, all levels) against stb_dxt's DXT5 encoding of the same light values,
// and the milliseconds each texture of a chunk takes at each texture level.
#include "BenchUtil.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Terrain/TrnTask.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Terrain/TrnTex.h"

#include <cstring> // stb_dxt uses memcpy without including it
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

namespace {

using namespace ITerrain;

// Low tiles of three kinds: textured colours, and pieces whose alpha is opaque, clear
// or a soft edge, as blend pieces are.
struct TrnBenchTiles {
    // One entry per kind and level, at index t * TILE_LEVELS + b, holding that level's encoded
    // blocks for all 16 pieces.
    std::vector<std::vector<uint8_t>> levels;

    // Replaces the set's contents with count kinds. The tiles are synthesised pixel by pixel,
    // encoded into levels and then copied into images, so the set does not point into this struct.
    void Make(TrnTileSet* set, TArray<uint16_t>* colours, uint32_t count) {
        // The blank terrain's solid tile gives way to these.
        set->Destroy();
        set->Init(colours);
        uint32_t state = 99;
        auto noise = [&state] {
            state = state * 1664525 + 1013904223;
            // The top four bits give 0 to 15, so the noise runs from -8 to 7. The fixed seed makes
            // each run of the bench draw the same tiles.
            return int(state >> 28) - 8;
        };
        levels.resize(count * TILE_LEVELS);
        for (uint32_t t = 0; t < count; ++t) {
            for (uint32_t b = 0; b < TILE_LEVELS; ++b) {
                // Blocks along one side of a piece: 8 at level 0, then 4, then 2.
                const uint32_t n = 8 >> b;
                std::vector<uint8_t>& level = levels[t * TILE_LEVELS + b];
                level.resize(16 * n * n * 16);
                // Each bit of p adds a ramp rising toward one side of the piece: bit 0 toward x =
                // 0, bit 1 toward the far x, bits 2 and 3 likewise for y. Piece 0 is clear; piece
                // 15 sums to 2, halved to full alpha; piece 1 falls from 127 at x = 0 toward 0.
                for (uint32_t p = 0; p < 16; ++p) {
                    for (uint32_t k = 0; k < n * n; ++k) {
                        uint32_t pixels[16], words[4], wordCount;
                        for (uint32_t i = 0; i < 16; ++i) {
                            const uint32_t x = (k % n) * 4 + i % 4, y = (k / n) * 4 + i / 4;
                            const double fx = x / (4.0 * n), fy = y / (4.0 * n);
                            // Coverage grows toward the piece's corners.
                            double a = 255 *
                                       ((p & 1 ? 1 - fx : 0) + (p & 2 ? fx : 0) +
                                        (p & 4 ? 1 - fy : 0) + (p & 8 ? fy : 0)) /
                                       2;
                            a = a > 255 ? 255 : a;
                            auto c = [&](double v) {
                                // Clamped before the cast, because a negative double converted to
                                // an unsigned integer is undefined and a value above 255 would
                                // spill into the next channel of the packed pixel.
                                return uint32_t(std::fmin(255, std::fmax(0, v + noise())));
                            };
                            const uint32_t r = c(90 + 60 * t + 30 * std::sin(x * 0.7 + t));
                            const uint32_t g = c(110 + 40 * std::cos(y * 0.5 + t));
                            const uint32_t bl = c(70 + 50 * t + 20 * std::sin((x + y) * 0.3));
                            pixels[i] = uint32_t(a) << 24 | r << 16 | g << 8 | bl;
                        }
                        ImgDxtEncodeBlock(words, &wordCount, pixels, 2, 0);
                        // Blocks lie piece after piece, row by row within each piece, 16 bytes
                        // apiece: at level 0, piece 3 and block 5 land at (3 * 64 + 5) * 16 =
                        // 3152.
                        std::memcpy(&level[(p * n * n + k) * 16], words, 16);
                    }
                }
            }
            auto* tile = new (MemAlloc(sizeof(TrnTile), MEM_FLAG_ZERO)) TrnTile();
            tile->name = StrDup(u"BenchTile");
            tile->lowTile = GrImageAllocate(GR_FORMAT_DXT3, {LTILE_TEXEL_CX, LTILE_TEXEL_CX}, TILE_LEVELS, nullptr);
            for (uint32_t b = 0; b < TILE_LEVELS; ++b)
                MemCopy(tile->lowTile[b], levels[t * TILE_LEVELS + b].data(), levels[t * TILE_LEVELS + b].size());
            set->tiles.Add(tile);
        }
    }
};

// One chunk of 32 x 32 cells. The kinds are set while the terrain still has its own tiles; Make
// then swaps in the bench's three. The caller destroys the terrain.
TrnTerrain* TrnBenchTerrain(TrnBenchTiles* tiles) {
    TrnTerrain* terrain = TrnCreate({0, 0, 3072, 3072}, 0);
    const uint8_t kinds[3] = {0, 1, 2};
    TrnSetTileKinds(terrain, 3, kinds);
    tiles->Make(&terrain->tex.tileSet, &terrain->tex.tileColours, 3);
    uint32_t state = 7;
    // The bound is inclusive because the grids hold cell corners: 32 cells need 33 corners a side,
    // and the last cell reads corner (32, 32).
    for (uint32_t y = 0; y <= 32; ++y) {
        for (uint32_t x = 0; x <= 32; ++x) {
            state = state * 1103515245 + 12345;
            // Patches of each kind, with mixed corners along their borders.
            const double v = std::sin(x * 0.31) + std::cos(y * 0.23) + (state >> 30) * 0.2;
            // The state's top two bits add 0 to 0.6 of jitter, which roughens the borders. Corner
            // (0, 0) starts at sin 0 + cos 0 = 1, so it is kind 2 whatever the jitter.
            terrain->mapMgr.tiles.At(x, y) = uint8_t(v < -0.4 ? 0 : v < 0.6 ? 1 : 2);
            // The sine keeps the light between 28 and 228, so the byte cannot wrap.
            terrain->mapMgr.light.At(x, y) = uint8_t(128 + 100 * std::sin(x * 0.2 + y * 0.1));
        }
    }
    return terrain;
}

// Runs the phases from `phase` until the chunk leaves `last`.
void TrnBenchRun(TrnTerrain* terrain, TextureTask* task, uint32_t phase, uint32_t last) {
    // The steps themselves move phase and cursor on; this loop only picks the step for the current
    // phase. It therefore ends only once a step has carried the phase past last.
    task->phase = phase;
    task->cursor = 0;
    while (task->phase <= last) {
        // Renewed on every turn, since the steps take it by pointer and may use it up.
        int32_t allowance = 1 << 30;
        switch (task->phase) {
        case 1:
            TrnTexShadowStep(terrain, task, &allowance);
            break;
        case 2:
            TrnTexLightStep(terrain, task, &allowance);
            break;
        case 3:
            TrnTexBakeStep(terrain, task, &allowance);
            break;
        default:
            TrnTexBakeMips(terrain, task, &allowance);
            break;
        }
    }
}

// Decodes 8-byte blocks into 64 bytes of RGBA each, kept in block order rather than in image rows,
// because the peer's encoder takes 16 consecutive pixels per block.
void TrnBenchRgba(const uint8_t* dxt1, uint32_t blocks, std::vector<uint8_t>* rgba) {
    rgba->resize(size_t(blocks) * 64);
    for (uint32_t b = 0; b < blocks; ++b) {
        uint32_t px[16];
        ImgDxtDecodeBlock(px, dxt1 + b * 8, 1, 0);
        for (uint32_t i = 0; i < 16; ++i) {
            uint8_t* o = &(*rgba)[(size_t(b) * 16 + i) * 4];
            // The decoded pixel has red in bits 16 to 23 and blue in the lowest byte, while the
            // peer wants the bytes in the order R, G, B, A.
            o[0] = uint8_t(px[i] >> 16), o[1] = uint8_t(px[i] >> 8), o[2] = uint8_t(px[i]),
            o[3] = 255;
        }
    }
}

} // namespace

int main() {
    TrnBenchTiles tiles;
    TrnTerrain* terrain = TrnBenchTerrain(&tiles);
    TrnChunk* chunk = terrain->chunkMgr.GetOrCreate({0, 0});
    TextureTask task{};
    task.x = task.y = 0;
    uint32_t mixed = 0;
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            const TMapGrid<uint8_t>& t = terrain->mapMgr.tiles;
            const uint8_t k = t.At(x, y);
            // The comparisons are joined with a logical or, so a cell adds 1 at most, however many
            // of its corners differ from the first.
            mixed += t.At(x + 1, y) != k || t.At(x, y + 1) != k || t.At(x + 1, y + 1) != k;
        }
    }
    std::printf("\n%u of 1,024 cells have corners of more than one kind (blended blocks)\n", mixed);

    bench::Table bake(
        "Colour bake of one chunk, level 0 (1,024 x 1,024), DXT domain vs stb_dxt DXT1 of the "
        "same pixels",
        "Mpix/s", "stb_dxt");
    for (int32_t level : {0, 2}) {
        chunk->buildTexLevel = level;
        // Level 0 has a side of 1,024 and 65,536 blocks; level 2 has a side of 256 and 4,096
        // blocks.
        const uint32_t side = 1024u >> level, blocks = (side / 4) * (side / 4);
        // Level `level` only: the bake step of that level, without the smaller ones.
        double ours = bench::BestSeconds([&] {
            // Freed at the start of a run, not at its end, so the last run's buffer is still there
            // to be decoded for the peer below.
            terrain->tex.FreeChunkBuffers();
            task.phase = 3;
            task.cursor = 0;
            // The upper half of the cursor leaves 0 when the bake goes on to the next level; the
            // phase test ends the loop if there is none.
            while ((task.cursor >> 16) == 0 && task.phase == 3) {
                int32_t allowance = 1 << 30;
                TrnTexBakeStep(terrain, &task, &allowance);
            }
            bench::Keep(terrain->tex.loResBuffer[0][0]);
        });
        std::vector<uint8_t> rgba, out(size_t(blocks) * 8);
        TrnBenchRgba(terrain->tex.loResBuffer[0], blocks, &rgba);
        for (int mode : {STB_DXT_NORMAL, STB_DXT_HIGHQUAL}) {
            double peer = bench::BestSeconds([&] {
                // The alpha argument of 0 selects DXT1, hence 8 bytes out for every 64 in.
                for (uint32_t b = 0; b < blocks; ++b)
                    stb_compress_dxt_block(&out[size_t(b) * 8], &rgba[size_t(b) * 64], 0, mode);
                bench::Keep(out[0]);
            });
            char name[64];
            std::snprintf(name, sizeof(name), "bake %u x %u vs %s", side, side,
                          mode == STB_DXT_NORMAL ? "normal" : "highqual");
            bake.Row(name, double(side) * side / ours / 1e6, double(side) * side / peer / 1e6);
        }
        terrain->tex.FreeChunkBuffers();
    }

    // Light: the DXT5 light texture, every level, from the light image in the scratch.
    bench::Table light(
        "Light texture of one chunk, level 0 (256 x 256 and its levels), ours vs stb_dxt DXT5 of "
        "the same values",
        "Mpix/s", "stb_dxt");
    {
        chunk->buildTexLevel = 0;
        // Runs the shadow phase alone, so that the light steps below start from its result.
        TrnBenchRun(terrain, &task, 1, 1);
        task.cursor = 0;
        for (int i = 0; i < 2; ++i) {
            int32_t allowance = 1 << 30;
            TrnTexLightStep(terrain, &task, &allowance);
        }
        // A private copy of the 256 x 256 bytes, because the encoder is handed a writable buffer
        // and both contestants must start from the same values.
        std::vector<uint8_t> image(terrain->tex.lightScratch, terrain->tex.lightScratch + 65536);
        uint8_t* levels[9];
        // Blocks per level from 256 down to 8, then one block each for sides 4, 2 and 1: 5,463
        // blocks, or 87,408 bytes.
        std::vector<uint8_t> map(size_t(4096 + 1024 + 256 + 64 + 16 + 4 + 3) * 16);
        for (uint32_t n = 0, at = 0; n < 9; ++n) {
            levels[n] = map.data() + at;
            const uint32_t s = 256u >> n;
            // Level 1 starts at byte 65,536 and level 2 at 81,920. Sides below 4 still take a
            // whole block, which s / 4 would count as none.
            at += (s >= 4 ? (s / 4) * (s / 4) : 1) * 16;
        }
        std::vector<uint8_t> scratch(65536);
        double ours = bench::BestSeconds([&] {
            // Restored for each run, as the encoder may have changed the scratch. The peer copies
            // the image inside its timing too, so both pay for it.
            std::memcpy(scratch.data(), image.data(), 65536);
            TrnTexLightEncode(0, scratch.data(), 0x1234, levels);
            bench::Keep(map[0]);
        });
        // The peer: the same 256 x 256 values as alpha, each level box-filtered first.
        std::vector<uint8_t> rgba(65536 * 4), out(4096 * 16);
        double peer = bench::BestSeconds([&] {
            uint32_t at = 0;
            std::vector<uint8_t> values(image);
            for (uint32_t s = 256; s; s >>= 1) {
                // Rounded up, so that sides 2 and 1 still give one block.
                for (uint32_t by = 0; by < (s + 3) / 4; ++by) {
                    for (uint32_t bx = 0; bx < (s + 3) / 4; ++bx) {
                        uint8_t px[64];
                        for (uint32_t i = 0; i < 16; ++i) {
                            uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                            // Repeats the edge pixel where the level is smaller than a block: at s
                            // = 2 the columns read are 0, 1, 1, 1.
                            x = x < s ? x : s - 1;
                            y = y < s ? y : s - 1;
                            px[4 * i] = px[4 * i + 1] = 0;
                            px[4 * i + 2] = 255;
                            // The alpha is the inverse of the light value: 28 becomes 227.
                            px[4 * i + 3] = uint8_t(255 - values[y * 256 + x]);
                        }
                        // The index wraps because out holds only level 0's 4,096 blocks: the first
                        // block of level 1 overwrites block 0. Only the encoding time matters
                        // here, not the stored result.
                        stb_compress_dxt_block(&out[(at++ % 4096) * 16], px, 1, STB_DXT_NORMAL);
                    }
                }
                // Halves the image in place, with the row stride staying 256. This is sound
                // because each target lies at or before its four sources in scan order, so no
                // pixel is overwritten before it is read. The shift rounds down: 10, 11, 11, 11
                // give 10.
                for (uint32_t y = 0; y < s / 2; ++y)
                    for (uint32_t x = 0; x < s / 2; ++x)
                        values[y * 256 + x] =
                            uint8_t((values[2 * y * 256 + 2 * x] + values[2 * y * 256 + 2 * x + 1] +
                                     values[(2 * y + 1) * 256 + 2 * x] +
                                     values[(2 * y + 1) * 256 + 2 * x + 1]) >>
                                    2);
            }
            bench::Keep(out[0]);
        });
        // Both rates count level 0's 65,536 pixels only, although both times cover all nine
        // levels; the ratio is unaffected.
        light.Row("light 256 x 256 + levels", 65536 / ours / 1e6, 65536 / peer / 1e6);
        terrain->tex.FreeChunkBuffers();
    }

    std::printf(
        "\nms per chunk texture (no peer): shadow + light (phases 1-2), colour bake and its levels "
        "(phases 3-4)\n%-8s %12s %12s %12s\n",
        "level", "light ms", "colour ms", "total ms");
    for (int32_t level : {0, 1, 2, 3}) {
        chunk->buildTexLevel = level;
        // The buffers go before each run, so that every repetition starts without the textures of
        // the one before.
        double lightSeconds = bench::BestSeconds([&] {
            terrain->tex.FreeChunkBuffers();
            TrnBenchRun(terrain, &task, 1, 2);
        });
        // Starts directly at phase 3 with the light buffers freed, so this time holds the colour
        // work alone.
        double colourSeconds = bench::BestSeconds([&] {
            terrain->tex.FreeChunkBuffers();
            TrnBenchRun(terrain, &task, 3, 4);
        });
        std::printf("%-8d %12.3f %12.3f %12.3f\n", level, lightSeconds * 1e3, colourSeconds * 1e3,
                    (lightSeconds + colourSeconds) * 1e3);
        terrain->tex.FreeChunkBuffers();
    }
    TrnDestroy(terrain);
    return 0;
}

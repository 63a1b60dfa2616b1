/*
 * Runs the steps that turn a chunk's tile, light and shadow grids into a light texture and a baked
 * colour texture, and checks their costs, texels and preconditions. A task carries the progress:
 * the shadow step moves phase 1 to 2, the light step goes on to 3, or to 5 for high detail, the
 * bake leads to 4 and the mips to 5. The fake tiles carry their own tile, piece and block number
 * as colour, so a baked block tells where it came from. Results stay in the terrain's shared
 * buffers, which have to be freed or handed over before the next chunk is built. The last part
 * makes real textures of the light data and queries them by map position.
 */
#include "Engine/Map/Terrain/TrnTex.h"

#include "../../Gr/GrTestFixture.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Terrain/TrnTexLayers.h"
#include "TrnTexTestTiles.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace ITerrain;
using testing::HasSubstr;

namespace {

// A DXT3 block: opaque or transparent, both colours `code`, indices 0.
void MakeBlock(uint8_t* out, bool opaque, uint16_t code) {
    // The first eight bytes are the alpha half, four bits a texel, so 0xFF makes two texels
    // opaque.
    for (uint32_t k = 0; k < 8; ++k)
        out[k] = opaque ? 0xFF : 0;
    // Little-endian, and the same value twice, so any index would decode to this one colour.
    out[8] = out[10] = uint8_t(code);
    out[9] = out[11] = uint8_t(code >> 8);
    out[12] = out[13] = out[14] = out[15] = 0;
}

uint16_t Code(uint32_t tile, uint32_t piece, uint32_t block) {
    // Six bits for the block (0 to 63), four for the piece (0 to 15), the rest for the tile.
    // Code(1, 6, 0) is 1024 + 384 = 1408.
    return uint16_t(tile << 10 | piece << 6 | block);
}

uint16_t Colour0(const uint8_t* block) {
    // Expects the start of a colour block. For DXT5 data the caller must first skip the eight
    // alpha bytes.
    return uint16_t(block[0] | block[1] << 8);
}

// A terrain of chunksX x chunksY chunks with its own fake low tiles: block k of piece p
// of tile t carries the colour Code(t, p, k), opaque where opaque(t, p) says.
class TrnTexSteps : public testing::Test {
protected:
    void Make(uint32_t chunksX, uint32_t chunksY, uint32_t tileCount,
              bool (*opaque)(uint32_t, uint32_t), const Coord2f* origins = nullptr) {
        // A chunk is 3072 units wide and has 32 cells a side, so a cell measures 96 units.
        m_terrain = TrnCreate({0, 0, 3072.0f * chunksX, 3072.0f * chunksY}, 0);
        std::vector<uint8_t> kinds(tileCount);
        // Kind and tile index are the same number here, which lets the tests write kinds straight
        // into the tile grid.
        for (uint32_t t = 0; t < tileCount; ++t)
            kinds[t] = uint8_t(t);
        TrnSetTileKinds(m_terrain, tileCount, kinds.data());
        // Kept in the fixture, so the level data outlives this call, and sized once, so the
        // buffers stay where they are while the loop fills them.
        m_low.resize(tileCount * TILE_LEVELS);
        for (uint32_t t = 0; t < tileCount; ++t) {
            const uint8_t* levels[TILE_LEVELS];
            for (uint32_t b = 0; b < TILE_LEVELS; ++b) {
                // Blocks per piece at this level: 64, 16, 4 and 1. At level 0 the 16 pieces take
                // 16 * 64 * 16 = 16384 bytes.
                const uint32_t n = (8 >> b) * (8 >> b);
                std::vector<uint8_t>& level = m_low[t * TILE_LEVELS + b];
                level.resize(16 * n * 16);
                for (uint32_t p = 0; p < 16; ++p)
                    for (uint32_t k = 0; k < n; ++k)
                        MakeBlock(&level[(p * n + k) * 16], opaque(t, p), Code(t, p, k));
                levels[b] = level.data();
            }
            TrnTexTestAddTile(m_terrain, levels, origins ? origins[t] : Coord2f{0, 0});
        }
        TrnCellBits& bits = m_terrain->mapMgr.cellBits;
        bits.dims = m_terrain->dims;
        // Two bits a cell, four cells a byte: a single chunk of 32 x 32 cells needs 256 bytes.
        // Zero means that the cell's variant is not fixed and is drawn by the generator.
        bits.bits.SetCount(bits.dims.x * bits.dims.y / 4);
        MemZero(bits.bits.Ptr(), bits.bits.Count());
    }
    void TearDown() override {
        // The pointer is null when a test has already destroyed its terrain, as the mip test does.
        if (m_terrain)
            TrnDestroy(m_terrain);
    }
    // Also points m_task at the chunk and rewinds it to phase 1. The flags are added to those
    // already there, so a test that reuses a chunk has to clear them itself.
    TrnChunk* Chunk(uint32_t x, uint32_t y, int32_t level, uint32_t flags = 0) {
        TrnChunk* chunk = m_terrain->chunkMgr.GetOrCreate({x, y});
        chunk->buildTexLevel = level;
        chunk->flags |= flags;
        m_task.x = x, m_task.y = y, m_task.phase = 1, m_task.cursor = 0;
        return chunk;
    }
    void SetVariant(uint32_t x, uint32_t y, uint32_t v) {
        TrnCellBits& bits = m_terrain->mapMgr.cellBits;
        uint8_t& byte = bits.bits[y * (bits.dims.x / 4) + x / 4];
        // Clears the cell's two bits before setting them. Cell x = 35 in row 0 lies in byte 8,
        // bits 6 and 7. The value is not masked, so v must be 0 to 3.
        byte = uint8_t((byte & ~(3u << (2 * (x % 4)))) | v << (2 * (x % 4)));
    }
    // Runs the bake to phase 4; returns its step count.
    uint32_t Bake() {
        uint32_t steps = 0;
        // Jumps straight to the bake; the colour texture does not need the shadow and light steps
        // to have run.
        m_task.phase = 3;
        m_task.cursor = 0;
        while (m_task.phase == 3) {
            // A refill before each step, which is expected to use up the full 1000.
            int32_t allowance = 1000;
            EXPECT_TRUE(TrnTexBakeStep(m_terrain, &m_task, &allowance));
            EXPECT_EQ(allowance, 0);
            ++steps;
        }
        return steps;
    }
    // Block (bx, by) of a level of the baked texture.
    const uint8_t* Baked(uint32_t level, uint32_t bx, uint32_t by) const {
        // The level argument counts from the chunk's own build level, and the chunk is the one
        // m_task points at. With build level 2, level 1 is 128 texels wide and has 32 blocks a
        // row. Sides below 4 texels still take one whole block.
        const uint32_t base =
            uint32_t(m_terrain->chunkMgr.Get({m_task.x, m_task.y})->buildTexLevel);
        const uint32_t s = (1024 >> base) >> level, blocks = s >= 4 ? s / 4 : 1;
        return m_terrain->tex.loResBuffer[level] + (by * blocks + bx) * 8;
    }

    TrnTerrain* m_terrain = nullptr;
    TextureTask m_task{};
    std::vector<std::vector<uint8_t>> m_low;
};

bool AllOpaque(uint32_t, uint32_t) {
    return true;
}

TEST_F(TrnTexSteps, ShadowAndLightStepsPayTheirCostsAndAdvance) {
    // The light cost is paid once per sub-step: level 0 is lit in two halves, so it pays 1000
    // twice before the encode cost. A high-detail chunk needs no baked colours and goes from the
    // light step to phase 5.
    struct Case {
        int32_t level;
        uint32_t flags;
        uint32_t lightCost, subSteps, encodeCost, nextPhase;
    };
    const Case cases[] = {
        {0, 0, 1000, 2, 1000, 3}, {0, CHUNK_FLAG_HIGH_DETAIL, 1000, 2, 1000, 5},
        {1, 0, 1000, 1, 601, 3},  {2, 0, 210, 1, 151, 3},
        {3, 0, 125, 1, 38, 3},
    };
    Make(1, 1, 1, AllOpaque);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Chunk(0, 0, c.level, c.flags);
        // The shadow step costs 300 at every level tried here; with 299 it must leave the
        // allowance and the phase alone.
        int32_t allowance = 299;
        EXPECT_FALSE(TrnTexShadowStep(m_terrain, &m_task, &allowance));
        EXPECT_EQ(allowance, 299);
        EXPECT_EQ(m_task.phase, 1u);
        allowance = 300;
        EXPECT_TRUE(TrnTexShadowStep(m_terrain, &m_task, &allowance));
        EXPECT_EQ(allowance, 0);
        EXPECT_EQ(m_task.phase, 2u);
        EXPECT_EQ(m_task.cursor, 0u);
        // The cursor names the half to do next, and a refused call must not move it.
        for (uint32_t s = 0; s < c.subSteps; ++s) {
            allowance = int32_t(c.lightCost) - 1;
            EXPECT_FALSE(TrnTexLightStep(m_terrain, &m_task, &allowance));
            EXPECT_EQ(m_task.cursor, s);
            allowance = int32_t(c.lightCost);
            EXPECT_TRUE(TrnTexLightStep(m_terrain, &m_task, &allowance));
            EXPECT_EQ(allowance, 0);
        }
        EXPECT_EQ(m_task.cursor, TRN_LIGHT_STEP_ENCODE);
        allowance = int32_t(c.encodeCost) - 1;
        EXPECT_FALSE(TrnTexLightStep(m_terrain, &m_task, &allowance));
        // The refusal comes before the allocation, so there is no half-made light map to release.
        EXPECT_EQ(m_terrain->tex.lightMap, nullptr);
        allowance = int32_t(c.encodeCost);
        EXPECT_TRUE(TrnTexLightStep(m_terrain, &m_task, &allowance));
        EXPECT_EQ(allowance, 0);
        EXPECT_EQ(m_task.phase, c.nextPhase);
        EXPECT_EQ(m_task.cursor, 0u);
        ASSERT_NE(m_terrain->tex.lightMap, nullptr);
        // The encode step asserts that no light map is held, so this one has to go before the next
        // case.
        m_terrain->tex.FreeChunkBuffers();
        // Needed because Chunk only adds flags: the high-detail bit of the second case would
        // otherwise send the third to phase 5 as well.
        m_terrain->chunkMgr.Get({0, 0})->flags = 0;
    }
}

TEST_F(TrnTexSteps, LightTextureFromTheGridTheCellMaskAndBothHalves) {
    Make(2, 2, 1, AllOpaque);
    // Chunk (1, 1): its samples start at (32, 32); sample (32 + 20, 32 + 24) is dark.
    TrnMapMgr& mgr = m_terrain->mapMgr;
    // Two chunks of 32 cells have 65 samples a side, because the last cell needs a sample on its
    // far edge too.
    for (uint32_t y = 0; y <= 64; ++y)
        for (uint32_t x = 0; x <= 64; ++x)
            mgr.light.At(x, y) = 200;
    mgr.light.At(52, 56) = 0;
    // A mask row is 4 bytes, one bit a cell with the first cell in the highest bit, so bit 0 of
    // byte 3 is cell 31.
    mgr.shadows.Get(1, 1).mask[31 * 4 + 3] = 0x01; // cell (31, 31) in full shadow
    m_terrain->tex.shadowColour = 0x1234 * 0x10001u;
    Chunk(1, 1, 0);
    int32_t allowance = 100000;
    ASSERT_TRUE(TrnTexShadowStep(m_terrain, &m_task, &allowance));
    // The phase stays 2 through both halves and the encode, so this loop runs all three.
    while (m_task.phase == 2)
        ASSERT_TRUE(TrnTexLightStep(m_terrain, &m_task, &allowance));
    uint8_t** levels = m_terrain->tex.lightMap;
    ASSERT_NE(levels, nullptr);
    // Level 0 is 256 x 256 (64 blocks a row); alpha = 255 - light.
    auto alpha = [&](uint32_t x, uint32_t y) {
        uint32_t texels[16] = {};
        // A DXT5 block is 16 bytes, and the decoder leaves alpha in the top byte of a texel. Texel
        // (160, 192) is in block 48 * 64 + 40 = 3112.
        ImgDxtDecodeAlpha8(texels, levels[0] + ((y / 4) * 64 + x / 4) * 16);
        return texels[(y % 4) * 4 + x % 4] >> 24;
    };
    EXPECT_EQ(alpha(0, 0), 55u);
    // There are 8 texels to a cell: sample (20, 24) lands on texel (160, 192), and row 192 is past
    // the middle at 128.
    EXPECT_EQ(alpha(160, 192), 255u); // the dark sample, in the second half
    EXPECT_EQ(alpha(255, 255), 255u); // the shadowed cell
    // The last texel of cell (30, 30), right beside the shadowed cell, which starts at 248. It
    // must keep 255 - 200 = 55.
    EXPECT_EQ(alpha(247, 247), 55u);
    // The colour half of every block is the shadow colour.
    EXPECT_EQ(Colour0(levels[0] + 8), 0x1234u);
    // Level 8 is the single-texel level, 256 >> 8 = 1. Offset 10 reads the block's second end
    // colour, so both ends are checked between these two lines.
    EXPECT_EQ(Colour0(levels[8] + 10), 0x1234u);
}

TEST_F(TrnTexSteps, BadShadowDataLightsWithoutShadows) {
    Make(1, 1, 1, AllOpaque);
    // One coded byte cannot fill 272 rows.
    std::vector<uint8_t> record = {1, 0, 0, 0, 5};
    record.resize(record.size() + TRN_SHADOW_MASK_BYTES, 0);
    const uint8_t* cursor = record.data();
    // Reading accepts the record; the bad data shows up later, when the shadow step unpacks it.
    ASSERT_TRUE(TrnShadowRead(&m_terrain->mapMgr.shadows, &cursor, record.data() + record.size()));
    Chunk(0, 0, 3);
    // Filled with ones beforehand, so the zeros found afterwards must have been written by the
    // step and cannot be leftovers.
    std::fill(std::begin(m_terrain->tex.shadowBits), std::end(m_terrain->tex.shadowBits),
              uint8_t(0xFF));
    CLogCapture log;
    int32_t allowance = 300;
    ASSERT_TRUE(TrnTexShadowStep(m_terrain, &m_task, &allowance));
    EXPECT_EQ(log.Take(), "Error: Shadow decompression failure\n");
    for (uint8_t byte : m_terrain->tex.shadowBits)
        ASSERT_EQ(byte, 0);
    // The failure is logged and not fatal: the step still succeeds and the task moves on to
    // lighting.
    EXPECT_EQ(m_task.phase, 2u);
}

TEST_F(TrnTexSteps, BakePlacesEachCellsPieceBlocksAtEveryLevel) {
    struct Case {
        int32_t level;
        uint32_t steps; // {1, 4, 16, 32} rows a step from this level to level 3
    };
    // The 32 cell rows are divided by the rows a step takes at each level: from level 0 that is 32
    // + 8 + 2 + 1 = 43 steps.
    const Case cases[] = {{0, 32 + 8 + 2 + 1}, {2, 2 + 1}, {3, 1}};
    Make(2, 1, 1, AllOpaque);
    // Fixed variants 1..3: base pieces 2, 5, 8.
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 32; x < 64; ++x)
            SetVariant(x, y, (x + 2 * y) % 3 + 1);
    // Indexed by variant. Entry 0 is not reached in this test, since every cell of the chunk has a
    // fixed variant.
    static const uint32_t pieces[4] = {12, 2, 5, 8};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Chunk(1, 0, c.level);
        EXPECT_EQ(Bake(), c.steps);
        EXPECT_EQ(m_task.phase, 4u);
        EXPECT_EQ(m_task.cursor, 0u);
        for (uint32_t b = uint32_t(c.level); b < TILE_LEVELS; ++b) {
            // Blocks along a cell's side: 8 at tile level 0 down to 1 at level 3.
            const uint32_t n = 8 >> b;
            for (uint32_t cy = 0; cy < 32; ++cy) {
                for (uint32_t cx = 0; cx < 32; ++cx) {
                    const uint32_t piece = pieces[(32 + cx + 2 * cy) % 3 + 1];
                    for (uint32_t k = 0; k < n * n; ++k) {
                        // The blocks of a piece are laid out row by row. At build level 0, block 9
                        // of cell (2, 1) must appear in column 2 * 8 + 1 = 17 and row 8 + 1 = 9.
                        const uint8_t* block =
                            Baked(b - uint32_t(c.level), cx * n + k % n, cy * n + k / n);
                        ASSERT_EQ(Colour0(block), Code(0, piece, k))
                            << b << " " << cx << "," << cy << " " << k;
                    }
                }
            }
        }
        m_terrain->tex.FreeChunkBuffers();
    }
}

bool OnlyPieceSixOfTileOne(uint32_t tile, uint32_t piece) {
    // Tile 0 covers fully with any piece. Tile 1 covers with piece 6 alone, so wherever another of
    // its pieces is laid the base stays visible.
    return tile == 0 || piece == 6;
}

TEST_F(TrnTexSteps, BakeLayersVariantsAndTheGeneratorRestartEachLevel) {
    Make(2, 2, 2, OnlyPieceSixOfTileOne);
    // Cell (5, 7) of chunk (1, 1): corners 1 and 2 of tile 1 (kinds (0, 1, 1, 0): mask 6,
    // opaque, so the group's block is copied). Its left neighbour has tile 1 at corner 3
    // only (mask 8, transparent): the base shows.
    TrnMapMgr& mgr = m_terrain->mapMgr;
    mgr.tiles.At(32 + 6, 32 + 7) = 1;
    mgr.tiles.At(32 + 5, 32 + 8) = 1;
    SetVariant(32 + 3, 32 + 0, 3); // fixed: piece 8, and the generator still advances
    // Build level 2 bakes two levels, with 2 and then 1 block along a cell's side.
    Chunk(1, 1, 2);
    Bake();
    CRandom random;
    // Shifts bind tighter than ^, so the seed for chunk (1, 1) is 0x10001.
    const uint32_t seed = 1u << 16 ^ 1u;
    static const uint32_t pieces[4] = {12, 2, 5, 8};
    for (uint32_t level = 0; level < 2; ++level) {
        // Seeded anew for each level, so a cell gets the same variant at both levels and its mips
        // match.
        random.Seed(seed);
        for (uint32_t cy = 0; cy < 32; ++cy) {
            for (uint32_t cx = 0; cx < 32; ++cx) {
                // One draw per cell in row order, taken before the fixed variant is looked at.
                // Skipping it for cell (3, 0) would shift the variants of all later cells.
                const uint32_t drawn = random.Get() & 3;
                const uint32_t v = cx == 3 && cy == 0 ? 3 : drawn;
                const uint32_t n = 2 >> level;
                const uint16_t got = Colour0(Baked(level, cx * n, cy * n));
                if (cx == 5 && cy == 7)
                    ASSERT_EQ(got, Code(1, 6, 0)) << level;
                else
                    ASSERT_EQ(got, Code(0, pieces[v], 0)) << level << " " << cx << "," << cy;
            }
        }
    }
    m_terrain->tex.FreeChunkBuffers();
}

TEST_F(TrnTexSteps, FourKindsInACellBakeTheirFirstThreeLayers) {
    Make(1, 1, 4, AllOpaque);
    // Cell (0, 0): corners of kinds 0, 1, 2, 3; the group of kind 3 has no layer left,
    // so the opaque kind-2 layer (corner 2: mask 4) is the top one.
    TrnMapMgr& mgr = m_terrain->mapMgr;
    mgr.tiles.At(1, 0) = 1, mgr.tiles.At(0, 1) = 2, mgr.tiles.At(1, 1) = 3;
    // At build level 3 a cell is a single block, so block (0, 0) shows the whole cell. The tiles
    // are opaque, so it carries the top layer's code and nothing of those below.
    Chunk(0, 0, 3);
    Bake();
    EXPECT_EQ(Colour0(Baked(0, 0, 0)), Code(2, 4, 0));
    m_terrain->tex.FreeChunkBuffers();
}

TEST_F(TrnTexSteps, MipsAverageTheLevelAboveDownToOneTexel) {
    for (int32_t level : {3, 0}) {
        SCOPED_TRACE(level);
        // Black pieces, white piece 8; only cell (31, 0) takes variant 3: the levels
        // hold two colours a block, so they are exact and can be compared to plain
        // 2 x 2 averages of the level above.
        Make(1, 1, 1, AllOpaque);
        // The blocks are rewritten in place inside the tile, after Make has filled them with
        // codes.
        for (uint32_t p = 0; p < 16; ++p)
            for (uint32_t b = 0; b < TILE_LEVELS; ++b)
                for (uint32_t k = 0; k < (64u >> (2 * b)); ++k)
                    MakeBlock(m_terrain->tex.tileSet.tiles[0]->lowTile[b] + (p * (64u >> (2 * b)) + k) * 16, true,
                              p == 8 ? 0xFFFF : 0);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                SetVariant(x, y, x == 31 && y == 0 ? 3 : 1);
        Chunk(0, 0, level);
        Bake();
        // The mips cost 265 in one go, from either build level.
        int32_t allowance = 264;
        EXPECT_FALSE(TrnTexBakeMips(m_terrain, &m_task, &allowance));
        allowance = 265;
        ASSERT_TRUE(TrnTexBakeMips(m_terrain, &m_task, &allowance));
        EXPECT_EQ(allowance, 0);
        EXPECT_EQ(m_task.phase, 5u);
        const uint32_t side = 1024u >> level, count = GrImageCalcLevelCount({side, side});
        // Unpacks a level into plain rows of texels. The 2 x 2 and 1 x 1 levels come from the
        // top-left corner of their single block.
        auto decode = [&](uint32_t m) {
            const uint32_t s = side >> m, blocks = s >= 4 ? s / 4 : 1;
            std::vector<TrnTexel> texels(s * s);
            for (uint32_t y = 0; y < s; ++y) {
                for (uint32_t x = 0; x < s; ++x) {
                    TrnTexel block[16];
                    TrnTexDecodeColourBlock(
                        m_terrain->tex.loResBuffer[m] + ((y / 4) * blocks + x / 4) * 8, block);
                    texels[y * s + x] = block[(y % 4) * 4 + x % 4];
                }
            }
            return texels;
        };
        // The last baked level is 128 texels wide for both build levels: index 0 when starting at
        // 3, index 3 when starting at 0.
        std::vector<TrnTexel> above = decode(3 - uint32_t(level));
        // The white cell is the top-right one at the last baked level.
        EXPECT_EQ(above[127].r, 31);
        EXPECT_EQ(above[123].r, 0);
        // Begins at the first level that the bake did not write and ends at the 1 x 1 level.
        for (uint32_t m = 4 - uint32_t(level); m < count; ++m) {
            const uint32_t s = side >> m;
            std::vector<TrnTexel> got = decode(m);
            for (uint32_t y = 0; y < s; ++y) {
                for (uint32_t x = 0; x < s; ++x) {
                    // The level above is 2 * s wide, so texel (x, y) averages the four texels from
                    // column 2x and row 2y on.
                    const TrnTexel* a = &above[2 * y * 2 * s + 2 * x];
                    const TrnTexel& b = a[1];
                    const TrnTexel& c = a[2 * s];
                    const TrnTexel& d = a[2 * s + 1];
                    const TrnTexel& t = got[y * s + x];
                    // The average is cut off, not rounded. When the white cell has shrunk to one
                    // texel, the next level gets (31 + 0 + 0 + 0) >> 2 = 7, and the one after that
                    // 1.
                    ASSERT_EQ(t.r, (a->r + b.r + c.r + d.r) >> 2) << m << " " << x << "," << y;
                    ASSERT_EQ(t.g, (a->g + b.g + c.g + d.g) >> 2) << m << " " << x << "," << y;
                    ASSERT_EQ(t.b, (a->b + b.b + c.b + d.b) >> 2) << m << " " << x << "," << y;
                }
            }
            // Each level is compared with the decoded data of the one above, so an error cannot
            // hide behind a separately computed chain.
            above = got;
        }
        EXPECT_EQ(above.size(), 1u);
        m_terrain->tex.FreeChunkBuffers();
        TrnDestroy(m_terrain);
        // Make builds a new terrain on each pass, so the old one is destroyed here, and the null
        // pointer keeps TearDown from destroying it again.
        m_terrain = nullptr;
    }
}

TEST_F(TrnTexSteps, BlendOrderTableIsBuiltOncePerChunk) {
    Make(2, 1, 4, AllOpaque);
    TrnMapMgr& mgr = m_terrain->mapMgr;
    // Cell (3, 2) of chunk (1, 0): kinds (1, 1, 1, 0) -> 3, 1, 2, 0.
    mgr.tiles.At(35, 2) = 1, mgr.tiles.At(36, 2) = 1, mgr.tiles.At(35, 3) = 1;
    TrnTex& tex = m_terrain->tex;
    TrnTex::BeginChunk(m_terrain, {1, 0});
    // Two bits a place with the first corner lowest: 3 + 4 + 32 + 0 = 39. The three corners of
    // equal kind come out as 1, 2, 0 and not in rising order, and this order is part of what is
    // checked.
    EXPECT_EQ(tex.blendOrder[2 * 32 + 3], 3 | 1 << 2 | 2 << 4 | 0 << 6);
    EXPECT_EQ(tex.blendOrder[2 * 32 + 4], 1 | 2 << 2 | 3 << 4 | 0 << 6); // (1, 0, 0, 0)
    EXPECT_EQ(tex.blendOrder[0], 0 | 1 << 2 | 2 << 4 | 3 << 6);
    // Held: a change of the grid is not seen until another chunk was built.
    mgr.tiles.At(35, 3) = 0;
    TrnTex::BeginChunk(m_terrain, {1, 0});
    EXPECT_EQ(tex.blendOrder[2 * 32 + 3], 3 | 1 << 2 | 2 << 4 | 0 << 6);
    // Building another chunk replaces the held table, so the next call for (1, 0) has to read the
    // changed grid.
    TrnTex::BeginChunk(m_terrain, {0, 0});
    TrnTex::BeginChunk(m_terrain, {1, 0});
    EXPECT_EQ(tex.blendOrder[2 * 32 + 3], 2 | 3 << 2 | 0 << 4 | 1 << 6); // (1, 1, 0, 0)
}

TEST_F(TrnTexSteps, CellLayersGiveAtlasCoordinates) {
    const Coord2f origins[3] = {{0.5f, 0.0f}, {0.0f, 0.5f}, {0.5f, 0.5f}};
    Make(1, 1, 3, AllOpaque, origins);
    const TrnTexTestAtlas atlas = {{{0.01f, 0.02f}, {0.26f, 0.02f}, {0.01f, 0.27f}, {0.26f, 0.27f}},
                                   {0.125f, 0.0625f},
                                   {0.25f, 0.125f},
                                   {1.0f / 512, 1.0f / 256}};
    TrnTexTestSetAtlas(m_terrain, atlas);
    struct Quad {
        float u0, v0, u1, v1;
        bool rotated;
    };
    auto piece = [&](uint32_t tile, uint32_t q, bool rotated) {
        // Tile origin plus quadrant offset gives the first corner. Quadrant 3 of tile 1 starts at
        // (0.26, 0.5 + 0.27) and reaches 0.125 by 0.0625 further.
        const Coord2f o = origins[tile], off = atlas.quadOffset[q];
        return Quad{o.x + off.x, o.y + off.y, o.x + off.x + 0.125f, o.y + off.y + 0.0625f, rotated};
    };
    // A layer without a piece still needs coordinates; it gets this small rectangle of the atlas.
    const Quad empty = {0.25f, 0.125f, 0.25f + 1.0f / 512, 0.125f + 1.0f / 256, false};
    struct Case {
        uint32_t tiles[4];
        uint32_t variantBits;
        Quad layers[3];
    };
    const Case cases[] = {
        // One kind: the base alone, quadrant = variant.
        {{0, 0, 0, 0}, 3, {piece(0, 3, false), empty, empty}},
        // (0, 1, 1, 0): mask 6 = quadrant 1 turned, then quadrant 1.
        {{0, 1, 1, 0}, 2, {piece(0, 2, false), piece(1, 1, true), piece(1, 1, false)}},
        // (1, 0, 0, 2): base corner 1; groups kind 1 (mask 1: 3 R), kind 2 (mask 8: 3).
        {{1, 0, 0, 2}, 1, {piece(0, 1, false), piece(1, 3, true), piece(2, 3, false)}},
        // (0, 1, 1, 2): mask 6 takes two layers; the kind-2 group has none left.
        {{0, 1, 1, 2}, 1, {piece(0, 1, false), piece(1, 1, true), piece(1, 1, false)}},
    };
    for (const Case& c : cases) {
        TrnHighVertex vertices[4] = {};
        const uint32_t kinds[4] = {c.tiles[0], c.tiles[1], c.tiles[2], c.tiles[3]};
        const uint8_t order = TrnTexBlendOrder(kinds[0], kinds[1], kinds[2], kinds[3]);
        // Starts the generator afresh for each case, so the state check below sees this cell's
        // draw and not an earlier one's. The draw happens even though all these variants are
        // fixed.
        TrnTexSeedChunk(m_terrain, {0, 0});
        TrnTexCellLayers(m_terrain, c.tiles, order, c.variantBits, vertices);
        EXPECT_NE(m_terrain->tex.random.GetState(), CRandom::DEFAULT_SEED); // drawn once
        for (uint32_t i = 0; i < 3; ++i) {
            const Quad& q = c.layers[i];
            // Vertices run left to right, then down: bit 0 of k picks the u side and bit 1 the v
            // side.
            const float u[4] = {q.u0, q.u1, q.u0, q.u1}, v[4] = {q.v0, q.v0, q.v1, q.v1};
            for (uint32_t k = 0; k < 4; ++k) {
                // A half turn reverses the vertex order, so vertex 0 takes the coordinates of
                // vertex 3, (u1, v1).
                const uint32_t from = q.rotated ? 3 - k : k;
                EXPECT_FLOAT_EQ(vertices[k].tex[i][0], u[from])
                    << c.tiles[1] << c.tiles[3] << " layer " << i << " v" << k;
                EXPECT_FLOAT_EQ(vertices[k].tex[i][1], v[from])
                    << c.tiles[1] << c.tiles[3] << " layer " << i << " v" << k;
            }
        }
    }
}

TEST_F(TrnTexSteps, Preconditions) {
    Make(1, 1, 1, AllOpaque);
    Chunk(0, 0, 0);
    int32_t allowance = 100000;
    m_task.phase = 2;
    // Level 0 has the halves 0 and 1, so cursor 2 is neither a half nor the encode step.
    m_task.cursor = 2;
    EXPECT_DEATH(TrnTexLightStep(m_terrain, &m_task, &allowance),
                 HasSubstr("No valid case for switch variable 'task->step'"));
    m_task.cursor = TRN_LIGHT_STEP_ENCODE;
    // Any pointer that is not null will do: the encode step refuses to overwrite a light map that
    // is still held.
    uint8_t* fake[1] = {};
    m_terrain->tex.lightMap = fake;
    EXPECT_DEATH(TrnTexLightStep(m_terrain, &m_task, &allowance), HasSubstr("!m_lightMap"));
    m_terrain->tex.lightMap = nullptr;
    // Done last, as the terrain has no tile kinds from here on.
    TrnSetTileKinds(m_terrain, 0, nullptr);
    EXPECT_DEATH(TrnTex::BeginChunk(m_terrain, {0, 0}), HasSubstr("tileTypes"));
}

// ---- The light texture and its query ----

class TrnTexLightQuery : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
    }
    void TearDown() override {
        // The terrain holds textures, so it goes before the graphics set-up is taken down.
        if (m_terrain)
            TrnDestroy(m_terrain);
        GrTest::TearDown();
    }
    TrnTerrain* m_terrain = nullptr;
};

TEST_F(TrnTexLightQuery, FullAlphaOnlyWhereTheChunkIsDark) {
    // Two chunks across, map rectangle from (1000, 2000); chunk (1, 0) gets a light
    // texture whose top-left cell is in full shadow, chunk (0, 0) none.
    m_terrain = TrnCreate({1000, 2000, 1000 + 6144, 2000 + 3072}, 0);
    const Rect2f r = m_terrain->rect;
    for (int32_t level : {0, 1, 2, 3}) {
        SCOPED_TRACE(level);
        MemZero(m_terrain->mapMgr.shadows.Get(1, 0).mask, TRN_SHADOW_MASK_BYTES);
        // The two highest bits of the first byte are the first two cells of the top row.
        m_terrain->mapMgr.shadows.Get(1, 0).mask[0] = 0xC0; // cells (0, 0) and (1, 0)
        m_terrain->mapMgr.light.At(32 + 10, 10) = 0;        // one dark sample
        TrnChunk* chunk = m_terrain->chunkMgr.GetOrCreate({1, 0});
        chunk->buildTexLevel = level;
        TextureTask task{};
        task.x = 1, task.y = 0, task.phase = 1;
        int32_t allowance = 100000;
        ASSERT_TRUE(TrnTexShadowStep(m_terrain, &task, &allowance));
        while (task.phase == 2)
            ASSERT_TRUE(TrnTexLightStep(m_terrain, &task, &allowance));
        const uint32_t side = 256u >> level;
        // The texture takes over the level data without a copy. The terrain's pointer is therefore
        // cleared below, both to avoid a second release and because the next encode asserts that
        // it is null.
        HHandle texture =
            GrTextureCreate(m_terrain->tex.lightMap, GR_FORMAT_DXT5, {side, side},
                            GrImageCalcLevelCount({side, side}), GR_TEXTURE_TRANSFER_OWNERSHIP);
        m_terrain->tex.lightMap = nullptr;
        chunk->SetTexture(texture);
        // The chunk holds its own reference, so the local handle can be closed at once.
        HandleClose(texture);

        // A value that is not a level, so that level 0 is seen to have been written.
        uint32_t got = 99;
        // Cell (63, 31) is the last one of chunk (1, 0). The handle returned belongs to the
        // caller, who closes it.
        HHandle dup = TrnGetChunkLightTexture(m_terrain, {32 + 31, 31}, &got);
        EXPECT_NE(dup, nullptr);
        EXPECT_EQ(got, uint32_t(level));
        HandleClose(dup);
        // Cell (31, 0) is in chunk (0, 0), just left of the border, and that chunk has no texture
        // to hand out.
        EXPECT_EQ(TrnGetChunkLightTexture(m_terrain, {31, 0}, &got), nullptr);

        const float x1 = r.x0 + 3072; // chunk (1, 0) starts here
        // The dark cells span 192 units at the top of the chunk; cell (2, 0) is lit.
        EXPECT_TRUE(TrnQueryLightAlphaIsFull(m_terrain, {x1 + 10, r.y1 - 10}));
        // Rows run down from y1 while y grows upwards: 150 units in and 60 down is cell (1, 0), as
        // 150 / 96 is 1 and 60 / 96 is 0.
        EXPECT_TRUE(TrnQueryLightAlphaIsFull(m_terrain, {x1 + 150, r.y1 - 60}));
        EXPECT_FALSE(TrnQueryLightAlphaIsFull(m_terrain, {x1 + 96 * 2 + 60, r.y1 - 10}));
        EXPECT_FALSE(TrnQueryLightAlphaIsFull(m_terrain, {x1 + 1500, r.y1 - 1500}));
        // The dark sample's own texel is 0 at levels 0 and 1, but the query reads the
        // 64 x 64 level, whose texel there averages it with lit ones.
        const float at = 80.5f / 255 * 3072;
        EXPECT_FALSE(TrnQueryLightAlphaIsFull(m_terrain, {x1 + at, r.y1 - at}));
        // Chunk (0, 0) has no texture; outside the rectangle nothing is dark.
        EXPECT_FALSE(TrnQueryLightAlphaIsFull(m_terrain, {r.x0 + 10, r.y1 - 10}));
        // Ten units further down the same column is dark, so the false here shows that y1 itself
        // is outside. The same holds for x1 on the next line.
        EXPECT_FALSE(TrnQueryLightAlphaIsFull(m_terrain, {x1 + 10, r.y1}));
        EXPECT_FALSE(TrnQueryLightAlphaIsFull(m_terrain, {r.x1, r.y1 - 10}));
        EXPECT_FALSE(TrnQueryLightAlphaIsFull(m_terrain, {x1 + 10, r.y0 - 1}));
        // The bottom and right edges belong to the last chunk row and column.
        EXPECT_FALSE(TrnQueryLightAlphaIsFull(m_terrain, {x1 + 10, r.y0}));
        // The largest float below x1 is still inside, and must fall in the last column and not in
        // one past the end.
        EXPECT_FALSE(TrnQueryLightAlphaIsFull(m_terrain, {std::nextafter(r.x1, 0.0f), r.y1 - 10}));
    }
}

} // namespace

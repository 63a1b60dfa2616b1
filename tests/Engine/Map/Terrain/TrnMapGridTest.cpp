#include "Engine/Map/Terrain/TrnCodecShadow.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include <set>
#include <vector>

namespace {

TEST(TrnMapGrid, TilesAndPackedBorder) {
    TMapGrid<float> g;
    ASSERT_TRUE(g.Init(64, 64));
    EXPECT_EQ(g.TilesX(), 3u);
    EXPECT_EQ(g.TilesY(), 3u);
    // The border cells are in the border tiles: tile column 2 of row 0, row 2 of column 0.
    struct Case {
        uint32_t x, y, tx, ty, element;
    } cases[] = {{64, 10, 2, 0, 320}, {10, 64, 0, 2, 10}, {64, 64, 2, 2, 0}, {63, 63, 1, 1, 1023}};
    for (const Case& c : cases)
        EXPECT_EQ(&g.At(c.x, c.y), g.Tile(c.tx, c.ty) + c.element) << c.x << "," << c.y;
    // Every cell of every shape has its own place, and the border starts zeroed.
    struct Dims {
        uint32_t x, y;
    } dims[] = {{32, 32}, {64, 64}, {1024, 64}, {96, 1056}, {2048, 1024}, {0, 64}, {64, 0}};
    for (const Dims& d : dims) {
        TMapGrid<uint8_t> b;
        ASSERT_TRUE(b.Init(d.x, d.y));
        std::set<const uint8_t*> seen;
        for (uint32_t y = 0; y <= d.y; ++y) {
            for (uint32_t x = 0; x <= d.x; ++x) {
                ASSERT_TRUE(seen.insert(&b.At(x, y)).second) << d.x << "x" << d.y << " " << x << "," << y;
                if (x == d.x || y == d.y) {
                    ASSERT_EQ(b.At(x, y), 0) << x << "," << y;
                }
                b.At(x, y) = 1; // ASan: inside the block
            }
        }
    }
    struct Bad {
        uint32_t x, y;
        bool ok;
    } limits[] = {{4096, 4096, true}, {4096, 4128, false}, {33, 32, false}, {32, 48, false}};
    for (const Bad& l : limits) {
        TMapGrid<uint8_t> b;
        EXPECT_EQ(b.Init(l.x, l.y), l.ok) << l.x << "x" << l.y;
    }
}

TEST(TrnMapGrid, CursorWalksRunsRowByRow) {
    TMapGrid<uint8_t> g;
    ASSERT_TRUE(g.Init(128, 64));
    MapIter<uint8_t> it;
    it.Init(&g, {30, 5, 70, 7});
    std::vector<uint32_t> runs;
    std::vector<std::pair<uint32_t, uint32_t>> cells;
    do {
        runs.push_back(it.RunLength());
        ASSERT_EQ(it.RunLast(), it.Cell() + it.RunLength() - 1);
    } while (it.NextRun());
    EXPECT_THAT(runs, testing::ElementsAre(2, 32, 6, 2, 32, 6));
    it.Init(&g, {30, 5, 70, 7});
    do {
        ASSERT_EQ(it.Cell(), &g.At(it.X(), it.Y()));
        cells.push_back({it.X(), it.Y()});
    } while (it.Advance());
    ASSERT_EQ(cells.size(), 80u);
    EXPECT_EQ(cells[0], std::make_pair(30u, 5u));
    EXPECT_EQ(cells[39], std::make_pair(69u, 5u));
    EXPECT_EQ(cells[40], std::make_pair(30u, 6u));
    // The border column is one cell long per row.
    it.Init(&g, {120, 0, 129, 1});
    EXPECT_EQ(it.RunLength(), 8u);
    ASSERT_TRUE(it.NextRun());
    EXPECT_EQ(it.RunLength(), 1u);
    EXPECT_EQ(it.Cell(), &g.At(128, 0));
    // A seek outside the tile table lands on (0, 0).
    it.Seek(0, 97);
    EXPECT_EQ(it.Cell(), &g.At(0, 0));
    it.Seek(200, 0);
    EXPECT_EQ(it.Cell(), &g.At(0, 0));
    it.Seek(128, 64);
    EXPECT_EQ(it.Cell(), &g.At(128, 64));
}

class TrnTerrainTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_terrain.dims = {64, 32};
        ASSERT_TRUE(m_terrain.mapMgr.Init(64, 32));
        for (uint32_t y = 0; y <= 32; ++y)
            for (uint32_t x = 0; x <= 64; ++x)
                m_terrain.mapMgr.heights.At(x, y) = float(x + 100 * y);
    }
    TrnTerrain m_terrain;
};

TEST_F(TrnTerrainTest, HeightsRangesAndBounds) {
    TrnMapMgr& m = m_terrain.mapMgr;
    EXPECT_EQ(m.chunkRanges.Count(), 4u);
    EXPECT_EQ(m.chunkRanges[0], 0.0f); // zeroed at creation
    m.heights.At(32, 0) = -5; // shared by chunks 0 and 1
    m.heights.At(64, 32) = 9999;  // the corner: chunk 1's only
    TrnComputeAllChunkRanges(&m);
    EXPECT_THAT(std::vector<float>(m.chunkRanges.begin(), m.chunkRanges.end()),
                testing::ElementsAre(-5, 3232, -5, 9999));
    TrnChunkBox box = TrnChunkBounds(m, {-100, -200, 6044, 2872}, 1, 0);
    EXPECT_THAT((std::vector<float>{box.x0, box.y0, box.x1, box.y1, box.minHeight, box.maxHeight}),
                testing::ElementsAre(2972, -200, 6044, 2872, -5, 9999));
    uint32_t w, h;
    TArray<float> copy;
    TrnCopyHeights(&m_terrain, &w, &h, &copy);
    ASSERT_EQ(w, 64u);
    ASSERT_EQ(h, 32u);
    ASSERT_EQ(copy.Count(), 64u * 32);
    EXPECT_EQ(copy[0], 0);
    EXPECT_EQ(copy[63], 63);
    EXPECT_EQ(copy[64], 100);
    EXPECT_EQ(copy[64 * 32 - 1], 63 + 3100);
    MapIter<float> it;
    TrnGridCursorInit(&it, &m_terrain, {64, 32, 65, 33});
    EXPECT_EQ(*it.Cell(), 9999);
}

TEST_F(TrnTerrainTest, TileTablesAndCursorChecks) {
    const uint32_t values[] = {7, 8, 9};
    const uint8_t kinds[] = {1, 2};
    TrnSetTileValues(&m_terrain, 3, values);
    TrnSetTileKinds(&m_terrain, 2, kinds);
    EXPECT_EQ(m_terrain.mapMgr.GetTileCount(), 2u);
    m_terrain.mapMgr.tiles.At(5, 6) = 1;
    EXPECT_EQ(TrnGetTileValue(&m_terrain, 5, 6), 8u);
    uint32_t count = 0;
    EXPECT_EQ(TrnGetTileValues(&m_terrain, &count)[2], 9u);
    EXPECT_EQ(count, 3u);
    MapIter<uint8_t> tileIt;
    TrnTileCursorInit(&tileIt, &m_terrain, {0, 0, 65, 33}); // at the limit
    m_terrain.mapMgr.tiles.At(5, 6) = 2;
    EXPECT_EXIT(TrnGetTileValue(&m_terrain, 5, 6), testing::ExitedWithCode(1),
                testing::HasSubstr("tileId < terrain->mapMgr.GetTileCount()"));
    struct Case {
        MapGridRect rect;
        const char* text;
    } bad[] = {{{0, 0, 66, 1}, "rect.x1 <= terrain->dims.x + 1"},
               {{0, 0, 1, 34}, "rect.y1 <= terrain->dims.y + 1"},
               {{2, 0, 1, 1}, "rect.x0 <= rect.x1"},
               {{0, 2, 1, 1}, "rect.y0 <= rect.y1"}};
    for (const Case& c : bad)
        EXPECT_EXIT(TrnTileCursorInit(&tileIt, &m_terrain, c.rect), testing::ExitedWithCode(1),
                    testing::HasSubstr(c.text));
}

TEST_F(TrnTerrainTest, ShadowRecordsDefaultsWriteRead) {
    TrnShadowRecords& s = m_terrain.mapMgr.shadows;
    TrnShadowDefaults(&s);
    EXPECT_EQ(s.Get(0, 0).bytes, 544u);
    EXPECT_EQ(s.Get(1, 0).data, s.Get(0, 0).data);
    std::vector<uint8_t> bitmap(TRN_SHADOW_BYTES, 0xCC);
    ASSERT_TRUE(TrnShadowDecodeChunk(s, 1, 0, bitmap.data()));
    EXPECT_THAT(bitmap, testing::Each(0));

    // Chunk 1 gets a bitmap of its own and a mask.
    std::vector<uint8_t> own(TRN_SHADOW_BYTES, 0);
    own[5] = 0x81;
    std::vector<uint8_t> coded(TRN_SHADOW_SIDE * (TRN_SHADOW_SIDE + 1));
    uint32_t n = TrnShadowEncode(own.data(), TRN_SHADOW_SIDE, TRN_SHADOW_PITCH, TRN_SHADOW_SIDE,
                                 coded.data(), uint32_t(coded.size()));
    // The layout: per chunk u32 length, the coded bytes, the mask.
    std::vector<uint8_t> fileBytes = {0x20, 0x02, 0, 0}; // 544
    fileBytes.insert(fileBytes.end(), s.Get(0, 0).data, s.Get(0, 0).data + 544);
    fileBytes.insert(fileBytes.end(), TRN_SHADOW_MASK_BYTES, 0);
    fileBytes.insert(fileBytes.end(), {uint8_t(n), uint8_t(n >> 8), 0, 0});
    fileBytes.insert(fileBytes.end(), coded.begin(), coded.begin() + n);
    for (uint32_t i = 0; i < TRN_SHADOW_MASK_BYTES; ++i)
        fileBytes.push_back(uint8_t(i));
    const uint8_t* end = fileBytes.data() + fileBytes.size();
    // One byte short of the last record: refused, records unchanged.
    const uint8_t* cursor = fileBytes.data();
    EXPECT_FALSE(TrnShadowRead(&s, &cursor, end - 1));
    EXPECT_EQ(cursor, fileBytes.data());
    EXPECT_EQ(s.Get(1, 0).bytes, 544u);
    // A length past everything.
    std::vector<uint8_t> huge = fileBytes;
    huge[0] = huge[1] = huge[2] = huge[3] = 0xFF;
    cursor = huge.data();
    EXPECT_FALSE(TrnShadowRead(&s, &cursor, huge.data() + huge.size()));
    cursor = fileBytes.data();
    ASSERT_TRUE(TrnShadowRead(&s, &cursor, end));
    EXPECT_EQ(cursor, end);
    ASSERT_TRUE(TrnShadowDecodeChunk(s, 1, 0, bitmap.data()));
    EXPECT_EQ(bitmap, own);
    EXPECT_EQ(s.Get(1, 0).mask[127], 127);
    EXPECT_EQ(s.Get(0, 0).mask[127], 0);
    TArray<uint8_t> again;
    TrnShadowWrite(s, &again);
    EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.end()), fileBytes);
    EXPECT_EXIT(s.Get(2, 0), testing::ExitedWithCode(1), testing::HasSubstr("cx < m_chunks[0]"));
}

TEST_F(TrnTerrainTest, CellBitsFromChunkOrder) {
    TrnCellBits& bits = m_terrain.mapMgr.cellBits;
    // 2 chunks of 32 rows of 8 bytes; byte k of row r of chunk c is (256c + 8r + k) mod 256.
    std::vector<uint8_t> file(64 * 32 / 4 + 1);
    for (uint32_t i = 0; i < file.size(); ++i)
        file[i] = uint8_t(i);
    const uint8_t* cursor = file.data();
    EXPECT_FALSE(TrnCellBitsRead(&bits, &cursor, file.data() + 511));
    EXPECT_EQ(cursor, file.data());
    ASSERT_TRUE(TrnCellBitsRead(&bits, &cursor, file.data() + 512));
    EXPECT_EQ(cursor, file.data() + 512);
    // Row-major: row r holds chunk 0's row r, then chunk 1's.
    EXPECT_EQ(bits.bits[0], 0);
    EXPECT_EQ(bits.bits[8], 256 % 256);
    EXPECT_EQ(bits.bits[16], 8);
    EXPECT_EQ(bits.bits[31 * 16 + 15], uint8_t(256 + 31 * 8 + 7));
}

} // namespace

namespace {

// Every chunk's range against its 33 x 33 samples read one by one, on a grid whose
// middle chunk takes its right column, bottom row and corner from interior tiles.
TEST(TrnChunkRanges, MatchTheSamples) {
    TrnMapMgr m;
    ASSERT_TRUE(m.Init(96, 96));
    uint32_t state = 5;
    for (uint32_t y = 0; y <= 96; ++y) {
        for (uint32_t x = 0; x <= 96; ++x) {
            state = state * 1664525u + 1013904223u;
            m.heights.At(x, y) = float(int32_t(state >> 16) - 32768);
        }
    }
    // Extremes on each edge a chunk takes from its neighbours' tiles.
    m.heights.At(64, 40) = -70000; // right column of chunk (1, 1)
    m.heights.At(50, 64) = 70000;  // bottom row of chunk (1, 1)
    m.heights.At(64, 64) = 80000;  // corner of chunk (1, 1)
    m.heights.At(96, 0) = -90000;  // corner of the grid's border
    // Not-a-number samples never enter a range: every eighth cell of chunk (2, 2).
    for (uint32_t y = 64; y < 96; ++y)
        for (uint32_t x = 67; x < 96; x += 8)
            m.heights.At(x, y) = std::numeric_limits<float>::quiet_NaN();
    TrnComputeAllChunkRanges(&m);
    for (uint32_t cy = 0; cy < 3; ++cy) {
        for (uint32_t cx = 0; cx < 3; ++cx) {
            float lo = 1e30f, hi = -1e30f;
            for (uint32_t y = 0; y <= 32; ++y) {
                for (uint32_t x = 0; x <= 32; ++x) {
                    float v = m.heights.At(32 * cx + x, 32 * cy + y);
                    lo = v < lo ? v : lo;
                    hi = v > hi ? v : hi;
                }
            }
            EXPECT_EQ(m.chunkRanges[2 * (3 * cy + cx)], lo) << cx << "," << cy;
            EXPECT_EQ(m.chunkRanges[2 * (3 * cy + cx) + 1], hi) << cx << "," << cy;
        }
    }
    EXPECT_EQ(m.chunkRanges[2 * 4], -70000);
    EXPECT_EQ(m.chunkRanges[2 * 4 + 1], 80000);
    EXPECT_EQ(m.chunkRanges[2 * 2], -90000);
}

// A destroyed manager's grid blocks serve the next one of the same size, with the
// border cleared again; another size gets blocks of its own.
TEST(TrnSpareGrids, ReusedForTheSameSize) {
    TrnReleaseSpareGrids();
    const float* first;
    {
        TrnMapMgr m;
        ASSERT_TRUE(m.Init(64, 64));
        first = m.heights.Tile(0, 0);
        m.heights.At(64, 10) = 5;
        m.light.At(3, 64) = 7;
        m.tiles.At(64, 64) = 9;
    }
    TrnMapMgr other;
    ASSERT_TRUE(other.Init(32, 64));
    EXPECT_NE(other.heights.Tile(0, 0), first);
    TrnMapMgr again;
    ASSERT_TRUE(again.Init(64, 64));
    EXPECT_EQ(again.heights.Tile(0, 0), first);
    EXPECT_EQ(again.heights.At(64, 10), 0.0f);
    EXPECT_EQ(again.light.At(3, 64), 0);
    EXPECT_EQ(again.tiles.At(64, 64), 0);
    TrnReleaseSpareGrids();
}

} // namespace

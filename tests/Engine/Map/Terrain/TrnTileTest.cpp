/*
 * Builds a synthetic DXT3 texture, runs it through the terrain tile code and compares the results
 * block by block with the source image. TrnTileTest bloats one such file for each test; the tests
 * on it read the bloated layout, decode it into low-tile pieces, and damage copies of it to see
 * them refused. TrnTileSetTest adds an in-memory file store behind the graphics core's file
 * procedures, so that loading by name, writing back and atlas placement run without a disk. That
 * store is global state, so its SetUp empties it before each test.
 */
#include "Engine/Map/Terrain/TrnTile.h"

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Bytes in one DXT3 block of 4 x 4 texels: 8 of alpha, two 16-bit colours, then 4 of indices.
constexpr uint32_t BLOCK = 16;

// Blocks along one side of a level. A level smaller than 4 texels still takes one whole block:
// side 256 gives 64 at level 0, 16 at level 2, and 1 at levels 6, 7 and 8.
uint32_t LevelBlocks(uint32_t side, uint32_t level) {
    uint32_t s = side >> level;
    s = s < 4 ? 1 : s / 4;
    return s;
}

// A 256 x 256 DXT3 file with all 9 levels; every block's bytes differ, the 1 x 1 level's
// block shows the palette entry (2 c0 + c1) / 3 of pure red and pure blue in texel 0.
std::vector<uint8_t> TileFile(uint32_t levels = 9, uint32_t side = 256, uint32_t format = GR_FORMAT_DXT3) {
    uint8_t** bits = GrImageAllocate(format, {side, side}, levels, nullptr);
    uint32_t seed = 12345;
    for (uint32_t l = 0; l < levels; ++l) {
        uint32_t n = LevelBlocks(side, l) * LevelBlocks(side, l) * (format == GR_FORMAT_DXT1 ? 8 : 16);
        for (uint32_t i = 0; i < n; ++i) {
            // The multiplication wraps at 32 bits by design. Bits 16 to 23 are taken because the
            // low bits of such a generator repeat after very few steps. The seed runs on across
            // levels and starts from a constant, so each call with the same arguments gives the
            // same bytes.
            seed = seed * 1103515245 + 12345;
            bits[l][i] = uint8_t(seed >> 16);
        }
    }
    if (levels == 9 && side == 256) {
        uint8_t* b = bits[8];
        b[8] = 0x00, b[9] = 0xF8, b[10] = 0x1F, b[11] = 0x00, b[12] = 0xFE;
    }
    TArray<uint8_t> out;
    EXPECT_TRUE(GrImageSave(&out, "dds", bits, nullptr, format, {side, side}, levels));
    GrImageFree(bits);
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

// The caller owns the returned level array and releases it with GrImageFree. A failed load is only
// recorded as a test failure.
uint8_t** LoadLevels(const std::vector<uint8_t>& file) {
    uint8_t** bits = nullptr;
    uint32_t format, levels;
    Coord2u dims;
    EXPECT_TRUE(GrImageLoadFromMemory(uint32_t(file.size()), file.data(), &bits, nullptr, &format, &dims, &levels));
    return bits;
}

// Blocks lie row by row, so the row stride is the level's own block count. In a 256 side, block
// (15, 7) of level 2 is number 7 * 16 + 15 = 127. Holds for 16-byte formats only.
const uint8_t* Block(uint8_t* const* bits, uint32_t side, uint32_t level, uint32_t x, uint32_t y) {
    return bits[level] + (y * LevelBlocks(side, level) + x) * BLOCK;
}

// Texel (x, y)'s alpha nibble and colour index, read from the block as the format lays them out.
uint32_t Alpha(const uint8_t* b, uint32_t x, uint32_t y) {
    // Each row of four texels takes two bytes, the even texel in the low nibble: texel (3, 1) is
    // the high nibble of byte 3.
    return b[y * 2 + x / 2] >> (4 * (x & 1)) & 0xF;
}
uint32_t Index(const uint8_t* b, uint32_t x, uint32_t y) {
    // One byte per row follows the 8 alpha and 4 colour bytes, two bits per texel with texel 0
    // lowest.
    return b[12 + y] >> (2 * x) & 3;
}

// Assembles the word from its lowest byte up, so the result does not depend on the host's byte
// order or on the alignment of p.
uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Keeps the unbloated file and its bloated form side by side, so tests can compare decoded blocks
// with the blocks they came from. Tests that damage a file work on copies.
class TrnTileTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = TileFile();
        TArray<uint8_t> out;
        ASSERT_TRUE(TrnTileBloat(uint32_t(source.size()), source.data(), &out));
        bloated.assign(out.Ptr(), out.Ptr() + out.Count());
    }
    std::vector<uint8_t> source, bloated;
};

// Proves the piece table by adding up the corners its pieces cover: a mask must get its own
// corners and no others. Mask 0 is the exception and must be covered in full, as 15 is.
TEST(TrnTileMasks, EachRowCoversItsCorners) {
    // Unrotated quadrants serve masks 12, 2, 5 and 8; a turn maps corner k to 3 - k.
    const uint32_t serves[4] = {12, 2, 5, 8};
    // Moves bit k to bit 3 - k, a half turn of the quadrant: mask 12 (corners 2 and 3) becomes 3,
    // and mask 5 becomes 10.
    auto turn = [](uint32_t m) {
        uint32_t r = 0;
        for (uint32_t k = 0; k < 4; ++k)
            if (m >> k & 1)
                r |= 1u << (3 - k);
        return r;
    };
    for (uint32_t mask = 0; mask < 16; ++mask) {
        uint32_t covered = 0;
        for (uint32_t p : s_tileMasks[mask]) {
            if (p == TRN_TILE_NO_PIECE)
                continue;
            // An entry may hold only a quadrant number and the rotated bit. Stray bits would be
            // lost in the p & 3 below and the row would still seem right.
            ASSERT_EQ(p & ~(TRN_TILE_ROTATED | 3u), 0u) << mask;
            uint32_t m = serves[p & 3];
            covered |= p & TRN_TILE_ROTATED ? turn(m) : m;
        }
        EXPECT_EQ(covered, mask ? mask : 15u) << mask;
    }
    EXPECT_EQ(s_tileMasks[5][0], 2u);
    EXPECT_EQ(s_tileMasks[5][1], TRN_TILE_NO_PIECE);
    // Two pieces make the full tile: quadrant 2 serves mask 5, its half turn serves 10, and 5 | 10
    // = 15.
    EXPECT_EQ(s_tileMasks[15][0], 2u | TRN_TILE_ROTATED);
    EXPECT_EQ(s_tileMasks[15][1], 2u);
}

TEST_F(TrnTileTest, BloatedFileLayout) {
    const uint8_t* end = bloated.data() + bloated.size();
    // The file ends in a 12-byte trailer of three words, read here from the back: the tag, a zero,
    // and the offset at which the chunk file starts. That offset is also the length of part 1.
    EXPECT_EQ(Read32(end - 4), 0x41545458u);
    EXPECT_EQ(Read32(end - 8), 0u);
    uint32_t offset = Read32(end - 12);
    ASSERT_LT(offset, bloated.size());
    // Part 1 is an ATTX file of the whole chain.
    EXPECT_EQ(std::memcmp(bloated.data(), "ATTX", 4), 0);
    uint8_t** high = nullptr;
    uint32_t format, levels;
    Coord2u dims;
    ASSERT_TRUE(GrImageLoadFromMemory(offset, bloated.data(), &high, nullptr, &format, &dims, &levels));
    EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT3));
    EXPECT_EQ(dims.x, 256u);
    EXPECT_EQ(levels, 9u);
    GrImageFree(high);
    // The chunk file fills the space between part 1 and the trailer, so both are taken off the
    // total.
    uint32_t riffBytes = uint32_t(bloated.size()) - offset - 12;
    ASSERT_EQ(RiffGetType(riffBytes, bloated.data() + offset), 7u);
    HRiff riff = RiffOpen(0, riffBytes, bloated.data() + offset);
    uint32_t bytes = 0;
    const uint8_t* colour = static_cast<const uint8_t*>(RiffChunkRead(riff, 2, &bytes));
    ASSERT_EQ(bytes, 2u);
    // Red and blue expanded to 8 bits, (2 x 255 + 0 + 1) / 3 = 170 red and 85 blue,
    // converted back: R5 (170 - 5 + 4) / 8 = 21, B5 (85 - 2 + 4) / 8 = 10.
    EXPECT_EQ(colour[0] | colour[1] << 8, 21 << 11 | 10);
    RiffChunkReadEnd(riff, 2);
    const void* low = RiffChunkRead(riff, 1, &bytes);
    ASSERT_TRUE(low);
    uint8_t** lowBits = nullptr;
    ASSERT_TRUE(GrImageLoadFromMemory(bytes, low, &lowBits, nullptr, &format, &dims, &levels));
    EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT3));
    // 128 texels are 32 blocks, which hold 4 x 4 = 16 pieces of 8 x 8 blocks. Four levels take a
    // piece from 8 blocks a side down to 1.
    EXPECT_EQ(dims.x, 128u);
    EXPECT_EQ(levels, 4u);
    GrImageFree(lowBits);
    RiffChunkReadEnd(riff, 1);
    HandleClose(riff);
    // The same bytes on every build (portable arithmetic only).
    EXPECT_EQ(CrcCompute(0, bloated.data(), bloated.size()), 856020108u) << bloated.size();
}

TEST_F(TrnTileTest, LowTilePiecesFromLevelTwo) {
    uint8_t** src = LoadLevels(source);
    TrnTile tile;
    ASSERT_TRUE(TrnTileDecode(uint32_t(bloated.size()), bloated.data(), &tile));
    // Mask 12: quadrant 0 as it stands, at low levels 0 (8 x 8 blocks) and 1 (4 x 4).
    for (uint32_t level = 0; level < 2; ++level) {
        uint32_t side = 8 >> level;
        const uint8_t* piece = tile.LowPiece(level, 12);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                ASSERT_EQ(std::memcmp(piece + (y * side + x) * BLOCK, Block(src, 256, 2 + level, x, y), BLOCK), 0)
                    << level << " " << x << "," << y;
    }
    // Mask 8: quadrant 3, mask 2: quadrant 1 (the next pieces in the stored order).
    EXPECT_EQ(std::memcmp(tile.LowPiece(0, 8), Block(src, 256, 2, 8, 8), BLOCK), 0);
    // Block 63 is the last of the 8 x 8 piece, at (7, 7). Quadrant 1 starts at block (8, 0), which
    // makes it source block (15, 7).
    EXPECT_EQ(std::memcmp(tile.LowPiece(0, 2) + 63 * BLOCK, Block(src, 256, 2, 15, 7), BLOCK), 0);
    // Mask 1: quadrant 3 turned: block (x, y) is block (15 - x, 15 - y) with texel
    // (i, j) from (3 - i, 3 - j), its colours kept.
    const uint8_t* turned = tile.LowPiece(0, 1);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const uint8_t* out = turned + (y * 8 + x) * BLOCK;
            const uint8_t* in = Block(src, 256, 2, 15 - x, 15 - y);
            // The two colours must keep their order, because each index picks its palette entry by
            // that order. Only the alpha and index bits are turned.
            ASSERT_EQ(std::memcmp(out + 8, in + 8, 4), 0);
            for (uint32_t j = 0; j < 4; ++j)
                for (uint32_t i = 0; i < 4; ++i) {
                    ASSERT_EQ(Alpha(out, i, j), Alpha(in, 3 - i, 3 - j)) << x << "," << y;
                    ASSERT_EQ(Index(out, i, j), Index(in, 3 - i, 3 - j)) << x << "," << y;
                }
        }
    EXPECT_EQ(tile.colour, 21 << 11 | 10);
    ASSERT_TRUE(tile.highBits && tile.highBits[8]);
    GrImageFree(src);
    GrImageFree(tile.lowTile);
    GrImageFree(tile.highBits);
}

TEST_F(TrnTileTest, OnlyDxt3Of256Bloats) {
    TArray<uint8_t> out;
    // Missing levels are made from level 0.
    std::vector<uint8_t> one = TileFile(1);
    // The result stays in out, so the first refusal below also shows that a failed call leaves the
    // array empty rather than holding earlier output.
    EXPECT_TRUE(TrnTileBloat(uint32_t(one.size()), one.data(), &out));
    struct Case {
        std::vector<uint8_t> file;
        const char* what;
    } cases[] = {
        {TileFile(8, 128), "128 x 128"},
        {TileFile(9, 256, GR_FORMAT_DXT1), "DXT1"},
        {std::vector<uint8_t>(source.begin(), source.begin() + 100), "cut short"},
        {{}, "empty"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(TrnTileBloat(uint32_t(c.file.size()), c.file.data(), &out)) << c.what;
        EXPECT_EQ(out.Count(), 0u) << c.what;
    }
}

TEST_F(TrnTileTest, DecodeRefusesBrokenFiles) {
    auto put32 = [](std::vector<uint8_t>& f, size_t at, uint32_t v) {
        for (uint32_t i = 0; i < 4; ++i)
            f[at + i] = uint8_t(v >> (8 * i));
    };
    const size_t n = bloated.size();
    const uint32_t offset = Read32(bloated.data() + n - 12);
    std::vector<uint8_t> farPast = bloated, past = bloated, atEnd = bloated, notZero = bloated, shortColour = bloated,
                         noType = bloated, image = source;
    put32(farPast, n - 12, uint32_t(n) + 100);
    // The trailer starts at n - 12, so n - 11 would make the chunk file's length negative, or huge
    // in unsigned arithmetic. The next case, n - 12 itself, leaves a length of zero.
    put32(past, n - 12, uint32_t(n) - 11); // offset one past the trailer's start
    put32(atEnd, n - 12, uint32_t(n) - 12);
    put32(notZero, n - 8, 1);
    // The chunk file's type is the word at its offset 4, which is 7 in a good file.
    noType[offset + 4] = 6;
    // Chunk 2's size word grown by one: its data then runs into the trailer... and is cut.
    size_t colourSize = n - 12 - 2 - 4;
    put32(shortColour, colourSize, 3);
    struct Case {
        const std::vector<uint8_t>& file;
        const char* what;
    } cases[] = {{farPast, "offset past the file"}, {past, "offset past"}, {atEnd, "no chunk file"}, {notZero, "second word"},
                 {noType, "chunk type 6"}, {shortColour, "colour size 3"}, {image, "unbloated"}};
    for (const Case& c : cases) {
        TrnTile tile;
        EXPECT_FALSE(TrnTileDecode(uint32_t(c.file.size()), c.file.data(), &tile)) << c.what;
        // A refused file must leave no low tile behind, since the test frees nothing here.
        EXPECT_EQ(tile.lowTile, nullptr) << c.what;
    }
    // The check needs the full 12 bytes of trailer and looks no further: the trailer alone passes,
    // although its offset points outside those 12 bytes.
    EXPECT_FALSE(TrnTileIsBloated(11, bloated.data() + n - 11));
    EXPECT_TRUE(TrnTileIsBloated(12, bloated.data() + n - 12));
}

// Tile files in memory behind the graphics core's file procedures.
struct FakeFile {
    std::string name;
    bool writable;
};
std::map<std::string, std::vector<uint8_t>> s_files;
std::map<std::string, bool> s_readOnly;
uint32_t s_writes = 0;

std::string Narrow(const char16_t* s) {
    return LogTestNarrow(s);
}

// The entries are matched by position. Names are compared exactly as given, case included, and
// opening a read-only file for writing fails as a missing file does. Read hands out a pointer into
// the stored vector, which a later write to that name replaces.
const GrFileProcs s_fakeProcs = {
    [](const char16_t* path, uint32_t flags) -> void* {
        std::string name = Narrow(path);
        if (!s_files.count(name) || ((flags & FILE_OPEN_WRITE) && s_readOnly[name]))
            return nullptr;
        return new FakeFile{name, (flags & FILE_OPEN_WRITE) != 0};
    },
    [](void*) { return true; },
    [](void* file, uint32_t* bytes) -> const void* {
        std::vector<uint8_t>& d = s_files[static_cast<FakeFile*>(file)->name];
        *bytes = uint32_t(d.size());
        return d.data();
    },
    [](void*, const void*) {},
    [](void* file, const void* data, uint32_t bytes) {
        auto* f = static_cast<FakeFile*>(file);
        ASSERT_TRUE(f->writable);
        ++s_writes;
        auto* p = static_cast<const uint8_t*>(data);
        s_files[f->name].assign(p, p + bytes);
    },
    [](void* file) { delete static_cast<FakeFile*>(file); },
};

class TrnTileSetTest : public TrnTileTest {
protected:
    void SetUp() override {
        TrnTileTest::SetUp();
        s_files.clear();
        s_readOnly.clear();
        s_writes = 0;
        IGrFileSetProcs(&s_fakeProcs);
        set.Init(&colours);
    }
    void TearDown() override {
        // The set is torn down while the fake procedures are still installed; they are removed
        // only afterwards.
        set.Destroy();
        IGrFileSetProcs(nullptr);
    }
    TrnTileSet set;
    TArray<uint16_t> colours;
};

TEST_F(TrnTileSetTest, UnbloatedFilesAreBloatedOnceAndWrittenBack) {
    s_files["a.dds"] = source;
    s_files["b.dds"] = source;
    s_readOnly["b.dds"] = true;
    s_files["c.dds"] = bloated;
    CLogCapture log;
    // "A.DDS" is not in the store under that spelling, so it can only be served by the record
    // already loaded for "a.dds". Opening it would add an error line to the expected log.
    const char16_t* names[] = {u"a.dds", u"b.dds", u"c.dds", u"A.DDS", u"missing.dds"};
    set.SetNames(5, names);
    EXPECT_EQ(log.Take(), "Perf: Bloating terrain texture: 'a.dds'\n"
                          "Perf: Bloating terrain texture: 'b.dds'\n"
                          "Error: Terrain texture 'missing.dds' failed to load.Solid texture substituted.\n");
    EXPECT_EQ(s_writes, 1u);
    EXPECT_EQ(s_files["a.dds"], bloated);
    EXPECT_EQ(s_files["b.dds"], source); // open for reading only: used from memory
    ASSERT_EQ(set.Count(), 5u);
    EXPECT_EQ(set.tiles[0], set.tiles[3]); // one record for both spellings
    EXPECT_NE(set.tiles[0], set.tiles[1]);
    EXPECT_EQ(set.Find(u"C.dds"), set.tiles[2]);
    ASSERT_EQ(colours.Count(), 5u);
    EXPECT_EQ(colours[1], 21 << 11 | 10);
    EXPECT_EQ(colours[4], 0xFFFF);
    // The solid tile: opaque white blocks in every piece.
    const uint8_t* solid = set.tiles[4]->LowPiece(3, 15);
    // Full alpha in the first 8 bytes, then colour 0 as 0xFFFF and colour 1 as 0. All indices are
    // 0, so each texel shows colour 0.
    const uint8_t white[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(solid, white, 16), 0);
    // Tile i takes slot i + 1 of the 4 x 2 slots; the repeated name is copied again.
    EXPECT_EQ(set.tiles[1]->origin.x, 0.5f);
    EXPECT_EQ(set.tiles[1]->origin.y, 0.0f);
    EXPECT_EQ(set.tiles[4]->origin.x, 0.25f);
    EXPECT_EQ(set.tiles[4]->origin.y, 0.5f);
    // Five tiles after the reserved slot 0 leave slot 6 next, which is column 2 of row 1 in a grid
    // 4 across.
    EXPECT_EQ(set.advTilePos.x, 2u);
    EXPECT_EQ(set.advTilePos.y, 1u);

    // Again: the records are kept by name, nothing bloats, the atlas is rebuilt.
    const char16_t* again[] = {u"c.dds", u"a.dds"};
    set.SetNames(2, again);
    EXPECT_EQ(log.Take(), "");
    EXPECT_EQ(s_writes, 1u);
    EXPECT_EQ(set.tiles[0]->origin.x, 0.5f);
    EXPECT_EQ(set.tiles[1]->origin.y, 0.5f);
    EXPECT_EQ(set.Find(u"b.dds"), nullptr); // no longer named: gone
}

// One slot is reserved, so the grid must hold tiles + 1 in powers of two, widening before
// deepening: 4 tiles need 5 slots and get 4 x 2, 8 need 9 and get 4 x 4.
TEST_F(TrnTileSetTest, AtlasLayout) {
    struct Case {
        uint32_t tiles, across, down;
    } cases[] = {{1, 2, 1}, {3, 2, 2}, {4, 4, 2}, {7, 4, 2}, {8, 4, 4}, {63, 8, 8}};
    for (const Case& c : cases) {
        TrnAtlasCreate(&set, c.tiles);
        EXPECT_EQ(set.tileDims.x, c.across) << c.tiles;
        EXPECT_EQ(set.tileDims.y, c.down) << c.tiles;
        float w = 256.0f * float(c.across), h = 256.0f * float(c.down);
        EXPECT_FLOAT_EQ(set.quadOffset[0].x, 8.5f / w);
        EXPECT_FLOAT_EQ(set.quadOffset[3].x, 0.5f / float(c.across) + 8.5f / w);
        EXPECT_FLOAT_EQ(set.quadOffset[2].y, 0.5f / float(c.down) + 8.5f / h);
        // A quadrant is 128 texels and loses 8.5 at each edge, leaving 111. In a grid 4 across, w
        // is 1024, so quadrant 0 starts at 8.5 / 1024 and quadrant 3 at 136.5 / 1024.
        EXPECT_FLOAT_EQ(set.quadSize.x * w, 128.0f - 17.0f) << c.tiles;
        EXPECT_FLOAT_EQ(set.quadSize.y * h, 128.0f - 17.0f) << c.tiles;
        EXPECT_FLOAT_EQ(set.filler.x, 0.5f / float(c.across));
        EXPECT_EQ(set.advTilePos.x, 1u);
        EXPECT_EQ(set.advTilePos.y, 0u);
    }
}

// With slot 0 reserved, 63 tiles fill the 8 x 8 grid and 64 are refused. A grid made for one tile
// is 2 x 1, so the first add takes its last slot and the second finds no row left. Each statement
// dies in a child process, so the set here stays untouched.
TEST(TrnTileSetDeathTest, TooManyTilesOrSlots) {
    TrnTileSet set;
    EXPECT_DEATH(TrnAtlasCreate(&set, 64), "count <= MAP_TILE_MAX_COUNT");
    EXPECT_DEATH(
        {
            TrnAtlasCreate(&set, 1);
            TrnAtlasAdd(&set, TrnTile::InitSolid());
            TrnAtlasAdd(&set, TrnTile::InitSolid());
        },
        "m_advTilePos.y < m_tileDims.y");
}

} // namespace
